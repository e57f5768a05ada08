// The package XML services: the path selector, skipping, writing items back, decoding and
// escaping text, A1 references, numbers, booleans, colours and the XF list reader.
#include "counting-mem.h"
#include "formula-fixture.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace test_xlx_xml {

namespace {

/// A tokenizer over a text in memory.
struct Xml {
    // The tokenizer source points into this string, so it has to live as long as the source and
    // must not be changed after construction. Copying an Xml would leave the copy's source
    // pointing at the first object's text.
    std::string text;
    XMLMemorySource source{};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};

    explicit Xml(std::string t) : text(std::move(t)) {
        // The last member is the read position, which starts at 0. XlxSelect.PathsAndPredicates
        // reads it back to tell whether a call consumed any input.
        source = {text.data(), text.size(), 0};
        EXPECT_EQ(tokenizer.Initialize(XMLMemoryRead, &source), 0u);
    }
    /// The next start or empty-element tag.
    void NextTag() {
        // Text, end tags and other items are passed over. At the end of input ParseItem returns a
        // non-zero code, so the assertion leaves this function instead of looping on. It ends only
        // this helper, and the calling test carries on with whatever item holds.
        do {
            ASSERT_EQ(tokenizer.ParseItem(&item), 0u);
        } while (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag);
    }
    // The name is taken with its length because it is a slice of the input and not a string of its
    // own. It serves end tags too, where it is the bare element name: "a" for </a>.
    std::string Name() const { return std::string(item.name, item.length); }
    // A missing attribute becomes a visible text instead of a null pointer, which std::string
    // could not be built from, and a comparison then fails with a readable message.
    std::string Attr(const char* name) const {
        const char* v = item.GetXMLAttrValue(name);
        return v ? v : "(none)";
    }
};

// A stack string can hold narrow or wide text. When it has no narrow form the marker is returned,
// so a test that expected UTF-8 fails on the comparison.
std::string Utf8(zuv_stack_str_t* s) {
    const char* t = zuv_stack_utf8(s);
    return t ? t : "(not narrow)";
}

// ---- The selector ----

const char kSelectDoc[] = "<root>\n"
                          "  <a id=\"9\"/>\n"
                          "  <a id=\"10\" n=\"x\"><b>t</b></a>\n"
                          "  <skip><a id=\"99\"/></skip>\n"
                          "  <c>text &amp; more</c>\n"
                          "  <a id=\"11\"/>\n"
                          "</root>";

struct SelectCase {
    // The kind has to agree with the directives in the path: the selector takes its values as
    // variadic arguments and reads them as the path tells it to. n1 and n2 serve %d, s serves %s.
    const char* path;
    int kind; // 0 no values, 1 one number, 2 two numbers, 3 one text
    unsigned n1, n2;
    const char* s;
    ResultCode rc;
    const char* id; // the found element's id, or the found text
    int equal;      // -1 not checked
};

TEST(XlxSelect, PathsAndPredicates) {
    // A predicate with two comparisons, traced: for [@id>=%d and @id<%d] with 10 and 11, id 9
    // fails the first comparison, then id 10 passes both and equals the first bound, so equal is
    // true. With [@id<=%d] and 100, the first element, id 9, already matches, and equal is false
    // because 9 is below the bound.
    const SelectCase cases[] = {
        // %d compares numbers, %s texts: "10" is above 9 as a number and below "9" as a text.
        {"/root/a[@id>%d]", 1, 9, 0, nullptr, 0, "10", -1},
        {"/root/a[@id>%s]", 3, 0, 0, "9", kErrCannotHandle, nullptr, -1},
        {"/root/a[@id<%s]", 3, 0, 0, "9", 0, "10", -1},
        // position() counts the step's elements from 0; a nested one (in skip) is not met.
        {"/root/a[position()=%d]", 1, 0, 0, nullptr, 0, "9", -1},
        {"/root/a[position()=%d]", 1, 2, 0, nullptr, 0, "11", -1},
        {"/root/a[position()>=%d]", 1, 3, 0, nullptr, kErrCannotHandle, nullptr, -1},
        // A candidate without the attribute is passed over.
        {"/root/a[@n=%s]", 3, 0, 0, "x", 0, "10", -1},
        // Two comparisons; the equal flag follows "=", "<=" and ">=".
        {"/root/a[@id>=%d and @id<%d]", 2, 10, 11, nullptr, 0, "10", 1},
        {"/root/a[@id>=%d]", 1, 11, 0, nullptr, 0, "11", 1},
        {"/root/a[@id>=%d]", 1, 0, 0, nullptr, 0, "9", 0},
        {"/root/a[@id<=%d]", 1, 100, 0, nullptr, 0, "9", 0},
        {"/root/a[@id=%d]/b/text()", 1, 10, 0, nullptr, 0, "t", -1},
        {"/root/c/text()", 0, 0, 0, nullptr, 0, "text &amp; more", -1},
        {"/root/a/text()", 0, 0, 0, nullptr, kErrCannotHandle, nullptr, -1},
        {"/root/missing", 0, 0, 0, nullptr, kErrCannotHandle, nullptr, -1},
        {"/other", 0, 0, 0, nullptr, kErrCannotHandle, nullptr, -1},
        // Malformed paths are refused before anything is read.
        {"/root/a[@id~%d]", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[@id=%x]", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[@id=%d", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[id=%d]", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[@=%d]", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[position()=%s]", 3, 0, 0, "1", kErrFailed, nullptr, -1},
        {"/root/a[@id=%d or @id=%d]", 2, 1, 2, nullptr, kErrFailed, nullptr, -1},
        {"/root//a", 0, 0, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/text()/a", 0, 0, 0, nullptr, kErrFailed, nullptr, -1},
        {"/root/a[@id=%d]x", 1, 1, 0, nullptr, kErrFailed, nullptr, -1},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The tokenizer only moves forward, so each case starts over with a fresh one on the same
        // document.
        Xml x(kSelectDoc);
        bool equal = false;
        ResultCode rc = 0;
        // A variadic call cannot be given its arguments from a table, so each shape of argument
        // list has its own call. The default branch takes kind 3, the single text.
        switch (c.kind) {
        case 0:
            rc = gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, &equal, c.path);
            break;
        case 1:
            rc = gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, &equal, c.path, c.n1);
            break;
        case 2:
            rc = gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, &equal, c.path, c.n1, c.n2);
            break;
        default:
            rc = gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, &equal, c.path, c.s);
        }
        EXPECT_EQ(rc, c.rc);
        // kErrFailed marks a malformed path and kErrCannotHandle a well-formed one that matches
        // nothing. Only the first promises an untouched input, so a caller may still read the
        // document from its start after it.
        if (c.rc == kErrFailed) {
            EXPECT_EQ(x.source.position, 0u) << "a malformed path must not consume input";
        }
        // After a failed search the item is not a match, so there is nothing to compare.
        if (rc != 0 || !c.id)
            continue;
        // A path that ends in text() leaves the item on the raw text, with references still
        // undecoded: the case for c expects "&amp;" and not "&". Other paths leave it on the
        // element found, which is told by its id.
        if (x.item.type == XMLItemText) {
            EXPECT_EQ(std::string(x.item.name, x.item.length), c.id);
        } else {
            EXPECT_EQ(x.Attr("id"), c.id);
        }
        // A case with -1 leaves the flag unchecked, as its path is there to test something else.
        if (c.equal >= 0) {
            EXPECT_EQ(equal, c.equal == 1);
        }
    }
}

TEST(XlxSelect, RelativeSearchStaysInsideTheOpenElement) {
    // One tokenizer runs through the searches below, so their order matters: each starts where the
    // one before it stopped. A relative path, without a leading slash, searches from the current
    // item, and the equal flag may be null when the caller has no use for it.
    Xml x(kSelectDoc);
    ASSERT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "/root/a[@id=%d]", 10u),
              0u);
    // Inside <a id="10"> there is a b but no c: the search ends at </a> and reads no further.
    EXPECT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "c"), kErrCannotHandle);
    // A search that fails stops on the end tag of the element it searched, with that tag already
    // consumed. The next relative search therefore runs in the parent, which is how the search for
    // c below reaches root's children.
    EXPECT_EQ(x.item.type, XMLItemEndTag);
    EXPECT_EQ(x.Name(), "a");
    // Back in root's scope: c, then (once c is read to its end) the next a after "skip",
    // whose nested a is skipped, is id 11.
    ASSERT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "c"), 0u);
    // From the start tag of c the scope is c itself.
    EXPECT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "a"), kErrCannotHandle);
    // The failed search for an a inside c has moved on to </c>, so the same call repeated on the
    // next line now searches the rest of root and finds id 11.
    EXPECT_EQ(x.Name(), "c");
    ASSERT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "a"), 0u);
    EXPECT_EQ(x.Attr("id"), "11");
    // The current item is the empty element with id 11. It has no inside and no end tag to stop
    // at, so the search covers what is left of root and ends on </root>.
    EXPECT_EQ(gdw_xlx_xml_select(nullptr, &x.tokenizer, &x.item, nullptr, "a"), kErrCannotHandle);
    EXPECT_EQ(x.Name(), "root");
    // An empty element matched before the last step has nothing to search inside.
    Xml e("<r><v/><v><w/></v></r>");
    // The step v matches the first <v/>, which is empty, and the search fails there. It does not
    // go back to try the second v, although that one holds a w.
    EXPECT_EQ(gdw_xlx_xml_select(nullptr, &e.tokenizer, &e.item, nullptr, "/r/v/w"),
              kErrCannotHandle);
}

TEST(XlxSelect, SkipToEndPassesNestedElementsOfTheSameName) {
    Xml x("<r><x><y><x>in</x></y>tail</x><z/></r>");
    x.NextTag(); // r
    x.NextTag(); // x
    // The item stands on the start tag of the outer x, and the skip reads through its end tag, so
    // z is the next tag. An inner element of the same name has to be counted, as its end tag looks
    // the same as the outer one.
    ASSERT_EQ(gdw_xlx_xml_skip_to_end(nullptr, &x.tokenizer, &x.item, "x"), 0u);
    x.NextTag();
    EXPECT_EQ(x.Name(), "z");
    // A leading slash in the name is accepted. The item is the empty z here, so the skip runs to
    // the end of r, which encloses it.
    ASSERT_EQ(gdw_xlx_xml_skip_to_end(nullptr, &x.tokenizer, &x.item, "/r"), 0u);
    EXPECT_EQ(x.item.type, XMLItemEndTag);
    // The item is already the end tag of r and no other r follows, so the skip runs out of input
    // and says so with kErrCannotHandle.
    EXPECT_EQ(gdw_xlx_xml_skip_to_end(nullptr, &x.tokenizer, &x.item, "r"), kErrCannotHandle);

    Xml two("<a><b><c/></b><d/></a>");
    two.NextTag();
    two.NextTag();
    two.NextTag(); // c
    // Several names are listed from the inside out: starting at c, the skip reads to the end of b
    // and then to the end of a, passing d on the way. The order is the reverse of a selector path.
    ASSERT_EQ(gdw_xlx_xml_skip_to_end(nullptr, &two.tokenizer, &two.item, "b/a"), 0u);
    EXPECT_EQ(two.Name(), "a");
}

TEST(XlxSelect, ItemTestsAndSectionOrders) {
    Xml x("<styleSheet><fonts/> \r\n\t<cellXfs>x</cellXfs></styleSheet>");
    x.NextTag();
    x.NextTag();
    // Names are compared whole, so "font" does not match although it is a prefix of "fonts".
    EXPECT_TRUE(gdw_xlx_item_is_element(&x.item, "fonts"));
    EXPECT_FALSE(gdw_xlx_item_is_element(&x.item, "font"));
    bool found = false;
    // The item is fonts: index 1 is fonts (found); index 0 names numFmts, which is missing.
    EXPECT_TRUE(gdw_xlx_styles_section_at(&x.item, 0, "numFmts", &found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(gdw_xlx_styles_section_at(&x.item, 1, "fonts", &found));
    EXPECT_TRUE(found);
    // The return value tells whether the index and the name belong together, and found tells
    // whether the item is that section. Here extLst is not the section at index 6, so the answer
    // is false, whereas the missing numFmts at index 0 gave true with found false.
    EXPECT_FALSE(gdw_xlx_styles_section_at(&x.item, 6, "extLst", &found));
    ASSERT_EQ(x.tokenizer.ParseItem(&x.item), 0u);
    // The text between the two sections is a space, a carriage return, a line feed and a tab, and
    // the four count as blank. A reader can pass over such text without taking it for content.
    EXPECT_TRUE(gdw_xlx_item_is_blank_text(&x.item));
    x.NextTag();
    ASSERT_EQ(x.tokenizer.ParseItem(&x.item), 0u);
    EXPECT_FALSE(gdw_xlx_item_is_blank_text(&x.item));

    Xml w("<mergeCells/>");
    w.NextTag();
    EXPECT_TRUE(gdw_xlx_worksheet_section_at(&w.item, 14, "mergeCells", &found));
    EXPECT_TRUE(found);
    EXPECT_TRUE(gdw_xlx_worksheet_section_at(&w.item, 37, "extLst", &found));
    EXPECT_FALSE(found);
    // mergeCells is at index 14 of the worksheet order, so asking for it at 13 or 38 is a mismatch
    // and gives false, even though the item really is mergeCells.
    EXPECT_FALSE(gdw_xlx_worksheet_section_at(&w.item, 13, "mergeCells", &found));
    EXPECT_FALSE(gdw_xlx_worksheet_section_at(&w.item, 38, "mergeCells", &found));
    // The list has no count of its own: the null at its end stops the search for a name that is
    // not in it.
    const char* const list[] = {"sz", "b", nullptr};
    EXPECT_TRUE(gdw_xlx_name_in_list("b", list));
    EXPECT_FALSE(gdw_xlx_name_in_list("bb", list));
}

// ---- Text ----

struct DecodeCase {
    const char* raw;
    uint32_t options;
    const char* text;
};

TEST(XlxText, DecodingTable) {
    // Two orders of work show here. References are resolved before the _xHHHH_ escapes are looked
    // for, so "&#95;x0041_" becomes "_x0041_" and then "A". The result of an escape is not scanned
    // again, so "_x005F_x0041_" gives "_x0041_" and stops. Line ends are normalised in the raw
    // text alone, which is why "&#13;&#10;" keeps both characters even with GDW_XLX_LF_TO_SPACE.
    const DecodeCase cases[] = {
        {"a&amp;b", 0, "a&b"},
        {"&lt;&gt;&quot;&apos;", 0, "<>\"'"},
        // Numeric references become their characters; names are matched whole.
        {"&#65;&#x42;&#x00e9;", 0, "AB\xC3\xA9"},
        {"&#x1F600;", 0, "\xF0\x9F\x98\x80"},
        {"&ampx;&amp", 0, "&ampx;&amp"},
        {"&#0;&#xD800;&#;&#x;&#12a;", 0, "&#0;&#xD800;&#;&#x;&#12a;"},
        {"x & y", 0, "x & y"},
        // Line ends as XML reads them; the flag turns line feeds into blanks.
        {"a\r\nb\rc\nd", 0, "a\nb\nc\nd"},
        {"a\r\nb\rc\nd", GDW_XLX_LF_TO_SPACE, "a b c d"},
        {"a&#13;&#10;b", GDW_XLX_LF_TO_SPACE, "a\r\nb"},
        // SpreadsheetML escapes, only when asked for.
        {"_x000D_", 0, "_x000D_"},
        {"1_x000D_2", GDW_XLX_X_ESCAPES, "1\r2"},
        {"_x005F_x0041_", GDW_XLX_X_ESCAPES, "_x0041_"},
        {"_xD83D__xDE00_", GDW_XLX_X_ESCAPES, "\xF0\x9F\x98\x80"},
        {"_x0000__xD83D_x_x12G4_", GDW_XLX_X_ESCAPES, "_x0000__xD83D_x_x12G4_"},
        {"&#95;x0041_", GDW_XLX_X_ESCAPES, "A"},
        {"_x00e9", GDW_XLX_X_ESCAPES, "_x00e9"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.raw);
        zuv_stack_str_t s;
        zuv_stack_init(&s);
        // The length is passed because the tokenizer's texts are slices of the input. The last
        // argument asks for narrow text, which Utf8 reads back; the next test passes false and
        // reads UTF-16 units instead.
        ASSERT_EQ(gdw_xlx_decode_text(c.raw, std::strlen(c.raw), &s, c.options, true), 0u);
        EXPECT_EQ(Utf8(&s), c.text);
        zuv_stack_free(&s);
    }
}

TEST(XlxText, Utf16AndElementText) {
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    const char raw[] = "&#x1F600;_xD83D__xDE00_&#xe9;";
    ASSERT_EQ(gdw_xlx_decode_text(raw, std::strlen(raw), &s, GDW_XLX_X_ESCAPES, false), 0u);
    // Five UTF-16 units are expected: the two forms of U+1F600 give the surrogate pair D83D DE00
    // each, and U+00E9 gives one unit. The pair written as two escapes has to be joined just as
    // the single reference is split.
    const std::u16string expected = u"\U0001F600\U0001F600\u00e9";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(zuv_stack_ucs2(&s))), expected);

    // The same stack string takes the results of the reads below, so each read has to replace the
    // old contents. The empty <t></t> shows it: "a<b" from the first read must not remain.
    Xml x("<r><t>a&lt;b</t><t/><t></t><t><![CDATA[<x>&amp;]]></t><t><u/></t></r>");
    x.NextTag();
    x.NextTag();
    ASSERT_EQ(gdw_xlx_read_element_text(&x.tokenizer, &x.item, &s, 0, true), 0u);
    EXPECT_EQ(Utf8(&s), "a<b");
    x.NextTag(); // the empty <t/>
    x.NextTag();
    ASSERT_EQ(gdw_xlx_read_element_text(&x.tokenizer, &x.item, &s, 0, true), 0u);
    EXPECT_EQ(Utf8(&s), "");
    x.NextTag();
    ASSERT_EQ(gdw_xlx_read_element_text(&x.tokenizer, &x.item, &s, 0, true), 0u);
    // In a CDATA section the characters stand for themselves, so "&amp;" stays five characters
    // long and is not decoded.
    EXPECT_EQ(Utf8(&s), "<x>&amp;");
    x.NextTag();
    // The element holds a child element where text is expected. The reader reports it with
    // kErrCannotHandle and does not answer with an empty text.
    EXPECT_EQ(gdw_xlx_read_element_text(&x.tokenizer, &x.item, &s, 0, true), kErrCannotHandle);

    Xml a("<c name=\"R&amp;D &#x1F600;\"/>");
    a.NextTag();
    bool present = false;
    ASSERT_EQ(gdw_xlx_read_attr(&a.item, "name", &s, true, &present), 0u);
    EXPECT_TRUE(present);
    EXPECT_EQ(Utf8(&s), "R&D \xF0\x9F\x98\x80");
    // An absent attribute is not an error: the call succeeds, present is false and the string is
    // emptied, so the value of the attribute read before does not leak into this one.
    ASSERT_EQ(gdw_xlx_read_attr(&a.item, "other", &s, false, &present), 0u);
    EXPECT_FALSE(present);
    EXPECT_EQ(ucs2_len(zuv_stack_ucs2(&s)), 0u);
    zuv_stack_free(&s);
}

TEST(XlxText, EscapingReadsBackAsWritten) {
    // A text that already looks like an escape has its underscore escaped, so "_x0041_" is written
    // "_x005F_x0041_" and reads back as itself and not as "A". The plain "_x" at the end of that
    // text has no four hex digits after it and stays as it is.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"a<b>&c", "a&lt;b&gt;&amp;c"}, {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"bell\x07!", "bell_x0007_!"},  {"_x0041_ and _x", "_x005F_x0041_ and _x"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        string_builder_t b{};
        ASSERT_EQ(gdw_xlx_write_escaped_text(&b, c.text), 0u);
        // The builder's data can be null when nothing was written, and its length is what bounds
        // the text.
        const std::string written(b.data ? b.data : "", b.length);
        EXPECT_EQ(written, c.written);
        // Read back as a shared string is read, the text is what was written.
        zuv_stack_str_t s;
        zuv_stack_init(&s);
        ASSERT_EQ(gdw_xlx_decode_text(written.data(), written.size(), &s, GDW_XLX_X_ESCAPES, true),
                  0u);
        std::string expected = c.text;
        // A lone carriage return comes back as the line feed XML makes of it.
        for (char& ch : expected)
            if (ch == '\r')
                ch = '\n';
        EXPECT_EQ(Utf8(&s), expected);
        zuv_stack_free(&s);
        sb_free(&b);
    }
    zuv_stack_str_t s;
    zuv_stack_init(&s);
    // In an attribute both kinds of quote are escaped as well, so the value can stand between
    // either.
    ASSERT_EQ(gdw_xlx_escape_attr("a\"b'c<&>", &s), 0u);
    EXPECT_EQ(Utf8(&s), "a&quot;b&apos;c&lt;&amp;&gt;");
    zuv_stack_free(&s);
}

TEST(XlxText, ItemsWrittenBack) {
    // In a replacement list a value replaces the attribute of that name and a null value drops it.
    // In the first case s changes from 3 to 5, t disappears, and r, which is not listed, is copied
    // in its old place.
    struct Case {
        const char* xml;
        std::vector<gdw_xlx_attr_replacement_t> replace;
        const char* written;
        ResultCode rc;
    } cases[] = {
        {"<c r=\"A1\" s=\"3\" t=\"n\"/>", {{"s", "5"}, {"t", nullptr}}, "<c r=\"A1\" s=\"5\"/>", 0},
        // Unmatched entries are appended in list order; a null one writes nothing.
        {"<c r=\"A1\">",
         {{"x", "1"}, {"y", nullptr}, {"z", "a&b\""}},
         "<c r=\"A1\" x=\"1\" z=\"a&amp;b&quot;\">",
         0},
        // Source values stand as read, but a double quote from single quotes is escaped.
        {"<a v='say \"hi\" &amp; go'/>", {}, "<a v=\"say &quot;hi&quot; &amp; go\"/>", 0},
        {"<?xml version=\"1.0\"?>", {}, "<?xml version=\"1.0\"?>", 0},
        {"<!-- note -->", {}, "", kErrNotImplemented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        Xml x(c.xml);
        ASSERT_EQ(x.tokenizer.ParseItem(&x.item), 0u);
        std::vector<gdw_xlx_attr_replacement_t> list = c.replace;
        // The entry with a null name ends the list; the writer is given no count, so it must be
        // there even when there is nothing to replace.
        list.push_back({nullptr, nullptr});
        string_builder_t b{};
        EXPECT_EQ(gdw_xlx_xml_write_item(&x.item, &b, list.data()), c.rc);
        EXPECT_EQ(std::string(b.data ? b.data : "", b.length), c.written);
        sb_free(&b);
    }
    // Text and end tags come back unchanged.
    Xml x("<t>a &amp; b</t>");
    string_builder_t b{};
    // The loop ends when ParseItem returns a non-zero code at the end of the input. A null list is
    // accepted and means no replacements.
    while (x.tokenizer.ParseItem(&x.item) == 0)
        ASSERT_EQ(gdw_xlx_xml_write_item(&x.item, &b, nullptr), 0u);
    EXPECT_EQ(std::string(b.data, b.length), "<t>a &amp; b</t>");
    sb_free(&b);
}

// ---- References and numbers ----

TEST(XlxRefs, ParsingTable) {
    // The range holds first row, first column, last row and last column, 0-based, so C5 is {4, 2,
    // 4, 2}. Corners given in reverse are put in order, and a reference to whole columns or rows
    // is filled out to the sheet's limits: B:D runs over rows 0 to 1048575 and $2:$7 over columns
    // 0 to 16383. XFD is the last column, so XFE is refused.
    struct Case {
        const char* text;
        ResultCode rc;
        gdw_xlx_range_t range;
    } cases[] = {
        {"C5", 0, {4, 2, 4, 2}},
        {"A1:C5", 0, {0, 0, 4, 2}},
        {"$C$5:$a$1", 0, {0, 0, 4, 2}},
        {"XFD1048576", 0, {1048575, 16383, 1048575, 16383}},
        {"IW65537", 0, {65536, 256, 65536, 256}},
        {"B:D", 0, {0, 1, 1048575, 3}},
        {"$2:$7", 0, {1, 0, 6, 16383}},
        {"A1 B2", 0, {0, 0, 0, 0}},
        {"XFE1", kErrFailed, {}},
        {"A0", kErrFailed, {}},
        {"A1048577", kErrFailed, {}},
        {"A", kErrFailed, {}},
        {"1", kErrFailed, {}},
        {"A1:", kErrFailed, {}},
        {"A1:B", kErrFailed, {}},
        {"A:2", kErrFailed, {}},
        {"A1B", kErrFailed, {}},
        {":A1", kErrFailed, {}},
        {"", kErrFailed, {}},
        {"$", kErrFailed, {}},
        {"A$", kErrFailed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from -1 makes a field that the parser leaves unset show up as a mismatch.
        gdw_xlx_range_t r{-1, -1, -1, -1};
        EXPECT_EQ(gdw_xlx_parse_ref(c.text, &r), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(r.first_row, c.range.first_row);
        EXPECT_EQ(r.first_col, c.range.first_col);
        EXPECT_EQ(r.last_row, c.range.last_row);
        EXPECT_EQ(r.last_col, c.range.last_col);
    }
    uint32_t used = 0;
    gdw_xlx_range_t r{};
    ASSERT_EQ(gdw_xlx_parse_ref("A1:B2 D4", &r, &used), 0u);
    // Parsing stops at the blank and reports the five characters of "A1:B2", so a caller can step
    // through a list of references separated by blanks.
    EXPECT_EQ(used, 5u);

    // The attribute has to name one cell, and its failures stay distinct: a missing attribute, a
    // range where a cell is wanted, and text that is no reference each have their own code.
    struct AttrCase {
        const char* xml;
        ResultCode rc;
    } attrs[] = {{"<c r=\"B3\"/>", 0},
                 {"<c/>", kErrCannotHandle},
                 {"<c r=\"A1:B2\"/>", kErrNotImplemented},
                 {"<c r=\"zz\"/>", kErrFailed}};
    for (const auto& a : attrs) {
        Xml x(a.xml);
        x.NextTag();
        EXPECT_EQ(gdw_xlx_read_cell_ref_attr(&x.item, &r), a.rc) << a.xml;
    }
}

TEST(XlxRefs, WritingTable) {
    // The formatters write into the caller's buffer and return it, so each result has to be
    // compared before the next call overwrites it. Arguments are column first and then row, the
    // opposite of the field order in gdw_xlx_range_t.
    char b[kGdwXlxRefBufferSize];
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 255, 0), "IV1");
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 0, 0), "A1");
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 25, 9), "Z10");
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 26, 9), "AA10");
    // Column letters count in base 26 without a zero digit: ZZ is 26 * 26 + 26 = 702, which is
    // index 701, and the next index needs a third letter.
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 701, 1), "ZZ2");
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 702, 1), "AAA2");
    EXPECT_STREQ(gdw_xlx_format_cell_ref(b, 16383, 1048575), "XFD1048576");
    EXPECT_STREQ(gdw_xlx_format_row_number(b, 0), "1");
    // A range over columns 0 to 16383 is written as whole rows, and one over rows 0 to 1048575 as
    // whole columns. The next call gives the columns in reverse and must still be seen as full
    // width.
    EXPECT_STREQ(gdw_xlx_format_range_ref(b, 0, 2, 16383, 4), "3:5");
    EXPECT_STREQ(gdw_xlx_format_range_ref(b, 16383, 2, 0, 4), "3:5");
    EXPECT_STREQ(gdw_xlx_format_range_ref(b, 1, 0, 3, 1048575), "B:D");
    EXPECT_STREQ(gdw_xlx_format_range_ref(b, 2, 4, 2, 4), "C5");
    EXPECT_STREQ(gdw_xlx_format_range_ref(b, 0, 0, 2, 4), "A1:C5");
    // What is written parses back to the same range.
    gdw_xlx_range_t r{};
    ASSERT_EQ(gdw_xlx_parse_ref(gdw_xlx_format_range_ref(b, 255, 65535, 300, 70000), &r), 0u);
    EXPECT_EQ(r.first_col, 255);
    EXPECT_EQ(r.last_col, 300);
    EXPECT_EQ(r.first_row, 65535);
    EXPECT_EQ(r.last_row, 70000);
    EXPECT_STREQ(gdw_xlx_format_int(b, 5, 0), "5");
    EXPECT_STREQ(gdw_xlx_format_int(b, -3, 0), "-3");
    // Null means there is no text to write: the value 0 given with 0 as the last argument has
    // none, while 5 and -3 with the same argument do.
    EXPECT_EQ(gdw_xlx_format_int(b, 0, 0), nullptr);
    // The search goes backwards from the given index, and an index past the end, such as 100,
    // starts at the end. From 5 the slash at 13 lies ahead and the one at 2 is found. A path
    // without a slash gives 0.
    EXPECT_EQ(gdw_xlx_last_slash("xl/worksheets/sheet1.xml", 100), 13u);
    EXPECT_EQ(gdw_xlx_last_slash("xl/worksheets/sheet1.xml", 5), 2u);
    EXPECT_EQ(gdw_xlx_last_slash("sheet1.xml", 9), 0u);
}

TEST(XlxRefs, NumbersAndBooleans) {
    // The integer reader takes blanks around the number and a sign, but no point or exponent, so
    // "1E3" is a number for the double reader alone. Twenty nines exceed the range of int64_t and
    // are refused as an integer instead of wrapping, yet they still read as the double 1e20.
    struct Case {
        const char* text;
        bool isInt;
        int64_t i;
        bool isDouble;
        double d;
    } cases[] = {
        {"12  ", true, 12, true, 12},   {" +7", true, 7, true, 7},
        {"-3", true, -3, true, -3},     {"1E3", false, 0, true, 1000},
        {"10.5", false, 0, true, 10.5}, {"-0.25", false, 0, true, -0.25},
        {".5", false, 0, true, 0.5},    {"inf", false, 0, false, 0},
        {"nan", false, 0, false, 0},    {"", false, 0, false, 0},
        {"0x10", false, 0, false, 0},   {"1,5", false, 0, false, 0},
        {"+-1", false, 0, false, 0},    {"99999999999999999999", false, 0, true, 1e20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t i = 0;
        double d = 0;
        EXPECT_EQ(gdw_xlx_parse_int(c.text, std::strlen(c.text), &i), c.isInt);
        // On failure only the return value is checked, as the output has no defined meaning then.
        if (c.isInt) {
            EXPECT_EQ(i, c.i);
        }
        EXPECT_EQ(gdw_xlx_parse_double(c.text, std::strlen(c.text), &d), c.isDouble);
        if (c.isDouble) {
            EXPECT_DOUBLE_EQ(d, c.d);
        }
    }
    Xml x("<b a=\"1\" b=\"true\" c=\" true \" d=\"0\" e=\"false\" f=\"yes\"/>");
    x.NextTag();
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(gdw_xlx_attr_bool(&x.item, name, false)) << name;
    for (const char* name : {"d", "e"})
        EXPECT_FALSE(gdw_xlx_attr_bool(&x.item, name, true)) << name;
    // The third argument answers for a missing attribute and the fourth for a value that is
    // neither true nor false. "yes" therefore follows the fourth argument in both calls, whatever
    // the third one is.
    EXPECT_TRUE(gdw_xlx_attr_bool(&x.item, "f", false, true));
    EXPECT_FALSE(gdw_xlx_attr_bool(&x.item, "f", true, false));
    EXPECT_TRUE(gdw_xlx_attr_bool(&x.item, "val", true)); // <b/>: a flag without val is set
}

// Every decimal a package may hold reads as the C library's strtod reads it, to the bit: the
// short forms taken without a full conversion and the long ones, near 2^53, with 22 places and
// past, negative zero, exponents.
TEST(XlxRefs, DecimalsReadAsStrtodReadsThem) {
    // The fixed texts sit on the limits of exact arithmetic: 2^53 is 9007199254740992, above which
    // not every integer is a double, and 10^22 is the largest power of ten a double holds exactly.
    // Past either limit, digits divided by a power of ten may be rounded twice and miss the
    // nearest double by a bit.
    std::vector<std::string> texts = {
        "0", "-0", "0.0", "-0.0", "1.", ".5", "-.5", "007.250", "9007199254740992",
        "9007199254740993", "90071992547409.93", "9007199254740991.5", "0.1", "0.3",
        "8263.559999999999", "123456789012345678", "1234567890123456789", "12345678901234567890",
        "0.0000000000000000000001", "0.00000000000000000000001", "1.0000000000000000000001",
        "4.35", "1e22", "1E-5", "2.2250738585072014e-308", "1.7976931348623157e308",
        "4.9e-324", "0.1e1"};
    // The seed is fixed, so a run produces the same texts each time and a failure can be repeated.
    std::mt19937_64 random(71);
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = random();
        switch (i % 4) {
        case 0: { // up to 17 digits with a point somewhere
            const int digits = 1 + int(bits % 17);
            uint64_t m = random() % 100000000000000000ull;
            std::string d = std::to_string(m);
            // The number can have fewer digits than were asked for; substr then takes what there
            // is, and the place of the point below is computed from the real length.
            d = d.substr(0, size_t(digits));
            // The position may be 0 or the full length, so texts such as ".5" and "5." come up as
            // well. The length, the point and the sign are drawn from different bits of the same
            // random value.
            const size_t at = size_t((bits >> 8) % (d.size() + 1));
            d.insert(at, ".");
            texts.push_back((bits >> 20 & 1 ? "-" : "") + d);
            break;
        }
        case 1: // two places, as most sheets hold them
            std::snprintf(buffer, sizeof buffer, "%.2f", double(bits % 100000000) / 7.0);
            texts.push_back(buffer);
            break;
        case 2: { // the shortest text a writer gives a random double
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            // An exponent with its 11 bits set, about one pattern in 2048, is an infinity or a
            // NaN. Its text would be "inf" or "nan", which the parser refuses by design, so the
            // pattern is left out.
            if (!std::isfinite(d))
                continue;
            // Seventeen significant digits are enough to identify any double, so the text leads
            // back to exactly the bits drawn.
            std::snprintf(buffer, sizeof buffer, "%.17g", d);
            texts.push_back(buffer);
            break;
        }
        default: // fifteen significant digits of a value a sum gives
            std::snprintf(buffer, sizeof buffer, "%.15g", double(bits % 1000000000) / 1000.0 * 3.1);
            texts.push_back(buffer);
            break;
        }
    }
    size_t mismatches = 0;
    for (const std::string& t : texts) {
        double got = 0;
        const bool read = gdw_xlx_parse_double(t.data(), t.size(), &got);
        char* end = nullptr;
        const double want = std::strtod(t.c_str(), &end);
        EXPECT_TRUE(read) << t;
        // The bytes are compared because == would take -0 and 0 for equal. The increment runs for
        // each mismatch, but only the first nine are printed, so a broad failure does not flood
        // the log; the total is checked after the loop.
        if (read && std::memcmp(&got, &want, sizeof got) != 0 && ++mismatches < 10)
            ADD_FAILURE() << t << " read as " << got << ", strtod " << want;
    }
    EXPECT_EQ(mismatches, 0u);
}

// ---- Colours ----

TEST(XlxColors, IndexedPackedAndParsed) {
    // The extra byte of the colour is its alpha and goes to the top, so a colour compares as one
    // number in AARRGGBB order.
    auto argb = [](const DRGBValue& c) {
        return uint32_t(c.extra) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    };
    DRGBValue c{};
    struct Case {
        uint32_t index;
        uint32_t argb;
    } defaults[] = {{0, 0xFF000000},  {1, 0xFFFFFFFF},  {2, 0xFFFF0000},  {7, 0xFF00FFFF},
                    {8, 0xFF000000},  {10, 0xFFFF0000}, {16, 0xFF800000}, {63, 0xFF333333},
                    {64, 0xFF000000}, {65, 0xFFFFFFFF}, {66, 0},          {1000, 0}};
    for (const auto& d : defaults) {
        // Without workbook data the built-in palette answers. Indexes 64 and 65 lie past its last
        // entry, 63, and stand for black and white; from 66 on the colour is 0, fully transparent.
        gdw_xlx_indexed_color(nullptr, d.index, &c);
        EXPECT_EQ(argb(c), d.argb) << d.index;
    }
    // A palette of the workbook's own replaces every index it has; 64 and 65 stay.
    uint8_t own[3][4] = {{0xFF, 1, 2, 3}, {0xFF, 4, 5, 6}, {0xFF, 7, 8, 9}};
    uint8_t* palette = &own[0][0];
    xls_array_info info{4, 3, 3};
    gdw_wb_cache_data_t data{};
    data.palette = &palette;
    data.palette_info = &info;
    // Index 1 is the second row of the workbook's palette, {0xFF, 4, 5, 6}, in the order alpha,
    // red, green, blue. Index 8 lies past its three entries and gives 0; the built-in palette's
    // black for 8 is not used to fill the gap.
    gdw_xlx_indexed_color(&data, 1, &c);
    EXPECT_EQ(argb(c), 0xFF040506u);
    gdw_xlx_indexed_color(&data, 8, &c);
    EXPECT_EQ(argb(c), 0u);
    gdw_xlx_indexed_color(&data, 65, &c);
    EXPECT_EQ(argb(c), 0xFFFFFFFFu);

    gdw_xlx_argb_to_color(0x80123456, &c);
    // Alpha is kept on the way in but not on the way out: 0x80123456 is stored with 0x80, and
    // gdw_xlx_color_to_argb gives 0xFF123456.
    EXPECT_EQ(argb(c), 0x80123456u);
    EXPECT_EQ(gdw_xlx_color_to_argb(c), 0xFF123456u);
    // Hex digits may be in either case. Eight digits carry their own alpha, even 00, and six
    // digits are taken as opaque. Other lengths are refused, here 0, 5 and 9 digits, as are
    // characters that are not hex.
    EXPECT_TRUE(gdw_xlx_parse_argb("ff336699", &c));
    EXPECT_EQ(argb(c), 0xFF336699u);
    EXPECT_TRUE(gdw_xlx_parse_argb("00336699", &c));
    EXPECT_EQ(argb(c), 0x00336699u);
    EXPECT_TRUE(gdw_xlx_parse_argb("112233", &c));
    EXPECT_EQ(argb(c), 0xFF112233u);
    for (const char* bad : {"33669", "GG336699", "", "FF3366990"})
        EXPECT_FALSE(gdw_xlx_parse_argb(bad, &c)) << bad;
}

// ---- The XF list ----

const char kXfList[] =
    "<cellXfs count=\"4\">"
    "<xf numFmtId=\"14\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"3\" borderId=\"0\" xfId=\"1\" applyFill=\"true\" "
    "applyFont=\"0\" quotePrefix=\"1\">"
    "<alignment horizontal=\"centerContinuous\" wrapText=\"true\" indent=\"2\" "
    "textRotation=\"90\"/><protection hidden=\"1\"/></xf>"
    "<xf fontId=\"1\"><alignment horizontal=\"bogus\" vertical=\"top\"/>"
    "<extLst><ext><alignment horizontal=\"right\"/></ext></extLst></xf>"
    "<xf applyAlignment=\"0\"><alignment horizontal=\"left\"/><protection locked=\"0\"/></xf>"
    "</cellXfs><after/>";

TEST(XlxXfList, FieldsAndApplyFlags) {
    // The flag decides whether an attribute or child element that is present without its apply
    // attribute also sets the matching apply bit. An apply attribute that is written wins in both
    // modes. The list is the same in both passes, so only these bits may differ.
    for (bool recordGiven : {false, true}) {
        SCOPED_TRACE(recordGiven ? "record-given" : "as written");
        CountingMem mem;
        xls_array xfs{};
        xfs.mem = &mem.mem;
        // The reader appends whole records, so the allocator and the element size have to be set
        // before the call.
        xfs.element_size = sizeof(gdw_cache_xf_t);
        Xml x(kXfList);
        x.NextTag();
        ASSERT_EQ(gdw_xlx_read_xf_list(&x.tokenizer, &x.item, recordGiven, "cellXfs", &xfs), 0u);
        ASSERT_EQ(xfs.count, 4u);
        // The record is returned by value, so the checks below work on a copy and do not hold a
        // pointer into the array.
        auto xf = [&](uint32_t i) {
            return *static_cast<gdw_cache_xf_t*>(xls_array_access(&xfs, i));
        };

        const gdw_cache_xf_t a = xf(0);
        EXPECT_EQ(a.numfmt_id, 14u);
        EXPECT_EQ(a.font, 2u);
        EXPECT_EQ(a.border, 1u);
        EXPECT_EQ(a.flags2 & GDW_XF_APPLY_NUMFMT, GDW_XF_APPLY_NUMFMT);
        const uint8_t given = GDW_XF_APPLY_FONT | GDW_XF_APPLY_FILL | GDW_XF_APPLY_BORDER;
        // The first record names a font, a fill and a border without their apply attributes. The
        // fill counts as given although its id is 0: what matters is that the attribute is there,
        // not its value.
        EXPECT_EQ(a.flags & given, recordGiven ? given : 0);
        EXPECT_EQ(a.flags & GDW_XF_LOCKED, GDW_XF_LOCKED);
        EXPECT_EQ(a.valign, 2u); // bottom, as the schema defaults it

        const gdw_cache_xf_t b = xf(1);
        EXPECT_EQ(b.fill, 3u);
        EXPECT_EQ(b.style, 1u);
        EXPECT_TRUE(b.flags & GDW_XF_APPLY_FILL) << "applyFill=\"true\" is true";
        EXPECT_FALSE(b.flags & GDW_XF_APPLY_FONT) << "applyFont=\"0\" wins over fontId";
        EXPECT_TRUE(b.flags & GDW_XF_QUOTE_PREFIX);
        EXPECT_EQ(b.halign, 6u);
        EXPECT_EQ(b.align_flags, GDW_XF_WRAP);
        EXPECT_EQ(b.indent, 2u);
        EXPECT_EQ(b.rotation, 90u);
        // The alignment element has no vertical attribute, so the default of bottom stays even
        // though the element itself was read.
        EXPECT_EQ(b.valign, 2u);
        EXPECT_TRUE(b.flags & GDW_XF_HIDDEN);
        EXPECT_TRUE(b.flags & GDW_XF_LOCKED) << "protection without locked keeps the default";
        // This record has neither applyAlignment nor applyProtection. Its alignment and protection
        // children set the two bits, and do so only when given values are recorded.
        EXPECT_EQ(bool(b.flags & GDW_XF_APPLY_ALIGN), recordGiven);
        EXPECT_EQ(bool(b.flags & GDW_XF_APPLY_PROT), recordGiven);

        const gdw_cache_xf_t c = xf(2);
        EXPECT_EQ(c.halign, 0u) << "an unknown value is general; extLst is not read";
        // An explicit top is 0 and replaces the default of 2, so a reader of this field cannot
        // take 0 to mean that nothing was set.
        EXPECT_EQ(c.valign, 0u);

        const gdw_cache_xf_t d = xf(3);
        EXPECT_EQ(d.halign, 1u);
        EXPECT_FALSE(d.flags & GDW_XF_APPLY_ALIGN) << "applyAlignment=\"0\" is kept";
        EXPECT_FALSE(d.flags & GDW_XF_LOCKED);
        EXPECT_EQ(bool(d.flags & GDW_XF_APPLY_PROT), recordGiven);

        // The reader must stop on </cellXfs>, so that the next tag is the element after the list.
        x.NextTag();
        EXPECT_EQ(x.Name(), "after");
        xls_array_free(&xfs);
        EXPECT_EQ(mem.live, 0);
    }
    // A list cut short ends with the input's code.
    CountingMem mem;
    xls_array xfs{};
    xfs.mem = &mem.mem;
    xfs.element_size = sizeof(gdw_cache_xf_t);
    Xml cut("<cellXfs><xf><alignment/>");
    cut.NextTag();
    EXPECT_EQ(gdw_xlx_read_xf_list(&cut.tokenizer, &cut.item, true, "cellXfs", &xfs),
              kErrCannotHandle);
    // The array is freed after a failure too: the caller owns whatever was stored before the input
    // ran out.
    xls_array_free(&xfs);
}

TEST(XlxContainers, CopyFindAndCompare) {
    CountingMem mem;
    // The lookup is given only the array and a name, so it depends on where the name pointer sits
    // in the element. It is the first member here and has to stay so.
    struct Entry {
        const char* name;
        uint32_t value;
    };
    xls_array src{};
    src.mem = &mem.mem;
    src.element_size = sizeof(Entry);
    src.step = 2;
    const Entry entries[] = {{"xl/Styles.xml", 1}, {"xl/workbook.xml", 2}, {"XL/styles.XML", 3}};
    for (const Entry& e : entries)
        ASSERT_EQ(xls_array_insert(&src, src.count, &e), 0u);
    xls_array dst{};
    ASSERT_EQ(xls_array_copy(&dst, &src), 0u);
    ASSERT_EQ(dst.count, 3u);
    EXPECT_EQ(dst.step, 2u);
    // Names match without regard to case, so "xl/styles.xml" finds "xl/Styles.xml". The third
    // entry would match as well, and the value 1 shows that the search runs from the front.
    const auto* found = static_cast<Entry*>(gdw_xlx_find_by_name(&dst, "xl/styles.xml"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 1u) << "the first match counts";
    EXPECT_EQ(gdw_xlx_find_by_name(&dst, "xl/theme.xml"), nullptr);
    // A failed copy leaves an empty array behind.
    mem.failAt = mem.calls + 1;
    xls_array failed{};
    EXPECT_EQ(xls_array_copy(&failed, &src), kErrNoMemory);
    EXPECT_EQ(failed.count, 0u);
    xls_array_free(&failed);
    xls_array_free(&dst);
    xls_array_free(&src);
    EXPECT_EQ(mem.live, 0);

    const uint32_t five = 5;
    for (uint32_t key : {4u, 5u, 6u}) {
        // The sign is that of the first argument less the second: 5 against 4 gives 1, 5 against 5
        // gives 0 and 5 against 6 gives -1. A sorted search relies on this direction.
        const int expected = key == 5 ? 0 : key < 5 ? 1 : -1;
        EXPECT_EQ(gdw_xlx_compare_key(&five, &key), expected);
    }
}

// ---- Chart text ----

/// A chart text record holding literal text (owned by the test).
struct Title {
    // The record points into this string and does not own it. A copied Title would have a record
    // that still points at the first one's text, so the object has to stay where it was built
    // while the record is in use.
    std::u16string text;
    gdw_chart_text_t record{};
    explicit Title(std::u16string t) : text(std::move(t)) {
        // An empty title is a null pointer in the record, which the writers take as no text.
        record.text = text.empty() ? nullptr : reinterpret_cast<uint16_t*>(text.data());
    }
};

const char kParagraph[] = "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>";
const char kParagraphEnd[] = "</a:t></a:r></a:p>";

// The text goes in as it is, so a caller has to pass it already escaped, as the cases with
// "x&lt;y" do.
std::string Para(const std::string& text) {
    return kParagraph + text + kParagraphEnd;
}

/// Runs a rewrite over the first element of xml; answers what it wrote and checks the
/// tokenizer then stands before <after/>.
template <typename F> std::string Rewrite(const std::string& xml, F&& rewrite) {
    Xml x(xml);
    // This leaves the item on the first start tag, which is the root that the callers wrap around
    // their element. The rewrite given has to move on to its own element from there.
    x.NextTag();
    string_builder_t b{};
    EXPECT_EQ(rewrite(&x.tokenizer, &x.item, &b), 0u);
    std::string out(b.data ? b.data : "", b.length);
    sb_free(&b);
    // A rewrite that read too much would have passed <after/>, and one that left a tag inside its
    // element unread would meet that tag here instead. Either way the name differs.
    x.NextTag();
    EXPECT_EQ(x.Name(), "after") << "the rewrite read past its element";
    return out;
}

TEST(XlxChartText, TitlesWrittenAnew) {
    Title literal(u"S&P 500");
    string_builder_t b{};
    // The last argument chooses the form: false writes a bare c:tx with the plain value, true a
    // whole c:title with rich text. Literal text needs no sheet, so null is passed.
    ASSERT_EQ(gdw_xlx_write_chart_title(&b, nullptr, &literal.record, false), 0u);
    EXPECT_EQ(std::string(b.data, b.length), "<c:tx><c:v>S&amp;P 500</c:v></c:tx>");
    sb_free(&b);
    // A line feed separates paragraphs, so the two lines become two a:p elements and no break is
    // written.
    Title lines(u"One\nTwo");
    ASSERT_EQ(gdw_xlx_write_chart_title(&b, nullptr, &lines.record, true), 0u);
    EXPECT_EQ(std::string(b.data, b.length), "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" +
                                                 Para("One") + Para("Two") +
                                                 "</c:rich></c:tx><c:layout/></c:title>");
    sb_free(&b);
    Title none(u"");
    // No text is not an error: the call succeeds and writes nothing, so no empty title element
    // appears in the chart.
    ASSERT_EQ(gdw_xlx_write_chart_title(&b, nullptr, &none.record, true), 0u);
    EXPECT_EQ(b.length, 0u);
    ASSERT_EQ(gdw_xlx_write_chart_text_value(&none.record, nullptr, &b), 0u);
    EXPECT_EQ(b.length, 0u);
    // The control character is dropped here, unlike in cell text, where gdw_xlx_write_escaped_text
    // writes such a character as an _xHHHH_ escape.
    ASSERT_EQ(gdw_xlx_write_drawingml_paragraph(&b, "a<b\x01"), 0u);
    EXPECT_EQ(std::string(b.data, b.length), Para("a&lt;b"));
    sb_free(&b);

    // A title linked to a cell keeps its formula and its cached text.
    formulatest::Book book({u"Data"});
    Title linked(u"Sales");
    xls_parser_error_t error{};
    // The link is a parsed expression, so the formula has to be compiled against a sheet of a real
    // workbook; writing it back needs that sheet as well. This is why the sheet name comes out
    // quoted, as 'Data', though it went in without quotes.
    ASSERT_EQ(xls_parser(formulatest::U(u"Data!$B$1").data(), nullptr, book.sheet(0), 0, 0, &error,
                         &linked.record.link),
              0u);
    ASSERT_EQ(error.code, 0u);
    linked.record.linked = 1;
    ASSERT_EQ(gdw_xlx_write_chart_title(&b, book.sheet(0), &linked.record, true), 0u);
    EXPECT_EQ(std::string(b.data, b.length),
              "<c:title><c:tx><c:strRef><c:f>'Data'!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/>"
              "<c:pt idx=\"0\"><c:v>Sales</c:v></c:pt></c:strCache></c:strRef></c:tx></c:title>");
    sb_free(&b);
    ASSERT_EQ(gdw_xlx_write_chart_text_value(&linked.record, book.sheet(0), &b), 0u);
    EXPECT_EQ(std::string(b.data, b.length), "'Data'!$B$1");
    sb_free(&b);
    // The parser allocated the expression and Title has no destructor that releases it, so the
    // test does.
    expr_free(&linked.record.link, 1);
}

TEST(XlxChartText, OldTitlesTakeTheNewText) {
    const std::string rich = "<c:title><c:tx><c:rich><a:bodyPr rot=\"0\"/><a:lstStyle/>";
    const std::string oldPara = "<a:p><a:pPr><a:defRPr sz=\"1400\" b=\"1\"/></a:pPr>"
                                "<a:r><a:rPr lang=\"en-US\" sz=\"1400\"/><a:t>Old</a:t></a:r>"
                                "<a:br/><a:r><a:rPr/><a:t> title</a:t></a:r></a:p>";
    // The paragraph's properties and the first run's properties survive, and the new text takes
    // the place of that run's text. The line break and the second run go, or the old " title"
    // would follow the new text.
    const std::string newPara =
        "<a:p><a:pPr><a:defRPr sz=\"1400\" b=\"1\"/></a:pPr>"
        "<a:r><a:rPr lang=\"en-US\" sz=\"1400\"/><a:t>NEW</a:t></a:r></a:p>";
    const std::string tail = "</c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
    // A line of the new text is matched with the old paragraph at the same place. With "NEW\nx<y"
    // and one old paragraph, the first line takes over its format and the second gets a plain
    // paragraph, not a copy of the old one.
    struct Case {
        const char* what;
        std::string old;
        std::u16string text;
        std::string written;
    } cases[] = {
        {"one line keeps the first run's format", rich + oldPara + tail, u"NEW",
         rich + newPara + tail},
        {"lines beyond the old paragraphs are added", rich + oldPara + tail, u"NEW\nx<y",
         rich + newPara + Para("x&lt;y") + tail},
        {"old paragraphs beyond the lines go", rich + oldPara + oldPara + tail, u"NEW",
         rich + newPara + tail},
        {"a paragraph without runs gets one",
         rich + "<a:p><a:endParaRPr lang=\"en-US\"/></a:p>" + tail, u"T",
         rich + "<a:p><a:r><a:t>T</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p>" + tail},
        {"a linked old title becomes rich text",
         "<c:title><c:tx><c:strRef><c:f>Data!$A$1</c:f></c:strRef></c:tx><c:layout/></c:title>",
         u"T",
         "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" + Para("T") +
             "</c:rich></c:tx><c:layout/></c:title>"},
        {"an automatic title gets text before its other children",
         "<c:title><c:overlay val=\"0\"/></c:title>", u"T",
         "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" + Para("T") +
             "</c:rich></c:tx><c:overlay val=\"0\"/></c:title>"},
        {"no text removes the title", rich + oldPara + tail, u"", ""},
        {"an empty element is written anew", "<c:title/>", u"T",
         "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" + Para("T") +
             "</c:rich></c:tx><c:layout/></c:title>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Title title(c.text);
        const std::string out = Rewrite(
            "<root>" + c.old + "<after/></root>",
            [&](DXMLTokenizer* t, DXMLTokenizerItem* item, string_builder_t* b) -> ResultCode {
                // The item still stands on the root when the callback starts, so it reads on to
                // the title. The end of input gives an error here, so a case without a title
                // cannot loop for ever.
                while (!gdw_xlx_item_is_element(item, "c:title"))
                    if (t->ParseItem(item) != 0)
                        return kErrFailed;
                return gdw_xlx_rewrite_chart_title_text(b, nullptr, t, item, &title.record);
            });
        EXPECT_EQ(out, c.written);
        // What was written is well-formed enough to be read again item by item.
        Xml again("<r>" + out + "</r>");
        // Reading the closing tag of the outermost element takes the depth to -1. Starting from 0,
        // the check fails both when a tag was left open and when nothing was read at all.
        int depth = 0;
        while (again.tokenizer.ParseItem(&again.item) == 0)
            depth = again.tokenizer.GetDepth();
        EXPECT_EQ(depth, -1);
    }
}

TEST(XlxChartText, ElementsGetTheirTitle) {
    // These are the elements that may come after a title. In the first case c:axId and c:axPos are
    // not among them and are copied, and the title goes in when c:numFmt is met. The null ends the
    // list.
    const char* const afterTitle[] = {"c:numFmt", "c:majorTickMark", "c:tickLblPos", "c:crossAx",
                                      nullptr};
    Title title(u"Values");
    const std::string newTitle = "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" +
                                 Para("Values") + "</c:rich></c:tx><c:layout/></c:title>";
    // Only a title that is a direct child counts, so the one inside c:x is copied unchanged. A
    // replaced title keeps its own structure, which is why no c:layout appears in the second case,
    // while an inserted one is written whole. An empty element has no inside for a title and is
    // passed on as it is.
    struct Case {
        const char* what;
        std::string old;
        std::string written;
    } cases[] = {
        {"inserted before the first element that follows a title",
         "<c:valAx><c:axId val=\"1\"/><c:axPos val=\"l\"/><c:numFmt formatCode=\"General\"/>"
         "<c:crossAx val=\"2\"/></c:valAx>",
         "<c:valAx><c:axId val=\"1\"/><c:axPos val=\"l\"/>" + newTitle +
             "<c:numFmt formatCode=\"General\"/><c:crossAx val=\"2\"/></c:valAx>"},
        {"an old title replaced, a nested one kept",
         "<c:valAx><c:title><c:tx><c:v>old</c:v></c:tx></c:title><c:x><c:title>keep</c:title>"
         "</c:x></c:valAx>",
         "<c:valAx><c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/>" + Para("Values") +
             "</c:rich></c:tx></c:title><c:x><c:title>keep</c:title></c:x></c:valAx>"},
        {"an empty element stays", "<c:valAx/>", "<c:valAx/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = Rewrite(
            "<root>" + c.old + "<after/></root>",
            [&](DXMLTokenizer* t, DXMLTokenizerItem* item, string_builder_t* b) -> ResultCode {
                // One item is enough here, as the element to rewrite follows directly after the
                // root's start tag.
                if (t->ParseItem(item) != 0)
                    return kErrFailed;
                return gdw_xlx_rewrite_chart_element(b, nullptr, t, item, &title.record, "c:valAx",
                                                     afterTitle);
            });
        EXPECT_EQ(out, c.written);
    }
}

TEST(XlxChartText, SeriesSlotsAndShapeProperties) {
    gdw_chart_series_t series{};
    uint8_t* present = nullptr;
    // Roles 0 to 2 share the chart model's slots; 3 to 7 are the readers' own.
    EXPECT_EQ(gdw_xlx_series_expr_slot(&series, 1, &present),
              gdw_chart_series_expr_slot(&series, 1, &present));
    EXPECT_EQ(present, &series.expr_present[1]);
    EXPECT_EQ(gdw_xlx_series_expr_slot(&series, 7, &present), &series.exprs[7]);
    EXPECT_EQ(present, &series.expr_present[7]);
    // Role 8 is past the last slot. The call gives null and clears present as well, so a caller
    // does not keep the pointer from the call before it.
    EXPECT_EQ(gdw_xlx_series_expr_slot(&series, 8, &present), nullptr);
    EXPECT_EQ(present, nullptr);

    // In the colour bytes green is third and blue fourth, so the two colours give 20 and 3 below.
    // The flags of both formats start at 3 to show that applying the properties clears the lowest
    // bit and leaves the other, giving 2.
    gdw_xlx_shape_props_t props{1, {0, 10, 20, 30}, 2, {0, 1, 2, 3}};
    gdw_chart_area_format_t area{};
    area.flags = 3;
    gdw_chart_line_format_t line{};
    line.flags = 3;
    gdw_xlx_apply_shape_props(&line, &area, &props);
    EXPECT_EQ(area.fill_kind, 2);
    EXPECT_EQ(area.fore.green, 20);
    EXPECT_EQ(area.flags, 2);
    EXPECT_EQ(line.weight, 1u);
    EXPECT_EQ(line.pattern, 2);
    EXPECT_EQ(line.colour.blue, 3);
    EXPECT_EQ(line.flags, 2);
    // Without a fill the area's fill kind goes back to 0, although the call before had set it to
    // 2. The line format may be null when only an area is to be filled in.
    props.fill_present = 0;
    gdw_xlx_apply_shape_props(nullptr, &area, &props);
    EXPECT_EQ(area.fill_kind, 0);
}

} // namespace

} // namespace test_xlx_xml
