#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/xml-tokenizer.h"
#include "core/zip.h"

namespace test_xml_tokenizer {

namespace {

struct Tok {
    DXMLTokenizerItemType type;
    uint32_t start, end;
    int32_t depth;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
};

// A source that hands out at most `chunk` bytes per call, so that item boundaries fall on
// every possible refill boundary.
struct ChunkSource {
    const std::string* data;
    size_t chunk;
    size_t position = 0;
};

unsigned ChunkRead(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    auto* s = static_cast<ChunkSource*>(context);
    size_t n = std::min({s->chunk, size_t(maxBytes), s->data->size() - s->position});
    std::memcpy(buffer, s->data->data() + s->position, n);
    s->position += n;
    *delivered = unsigned(n);
    return 0;
}

Tok ToTok(const DXMLTokenizerItem& it) {
    Tok t{it.type, it.start, it.end, it.depth, std::string(it.name, it.length), {}};
    EXPECT_EQ(it.name[it.length], '\0');
    if (it.type != XMLItemStartTag && it.type != XMLItemEmptyTag) {
        EXPECT_EQ(it.attributes, nullptr);
        EXPECT_EQ(it.attributeCount, 0u);
    }
    for (uint32_t i = 0; i < it.attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = it.attributes[i];
        EXPECT_EQ(a.name[a.nameLength], '\0');
        EXPECT_EQ(a.value[a.valueLength], '\0');
        t.attrs.emplace_back(std::string(a.name, a.nameLength),
                             std::string(a.value, a.valueLength));
    }
    return t;
}

// Tokenizes all of `xml`; returns the items and stores the code that ended the scan.
std::vector<Tok> Tokenize(const std::string& xml, unsigned* last = nullptr, size_t chunk = 1024) {
    DXMLTokenizer tok;
    ChunkSource src{&xml, chunk};
    EXPECT_EQ(tok.Initialize(ChunkRead, &src), kXMLOk);
    std::vector<Tok> out;
    DXMLTokenizerItem it;
    unsigned rc;
    while ((rc = tok.ParseItem(&it)) == kXMLOk)
        out.push_back(ToTok(it));
    if (last)
        *last = rc;
    return out;
}

TEST(XmlTokenizer, DeclarationThenRootSpansTheSkippedLineBreak) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<r/>";
    unsigned rc;
    auto t = Tokenize(xml, &rc);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].type, XMLItemProcessingInstruction);
    EXPECT_EQ(t[0].text, "xml version=\"1.0\"");
    EXPECT_EQ(t[0].depth, 0);
    EXPECT_EQ(t[0].start, 0u);
    EXPECT_EQ(t[0].end, 21u);
    EXPECT_EQ(t[1].type, XMLItemEmptyTag);
    EXPECT_EQ(t[1].text, "r");
    EXPECT_EQ(t[1].start, 21u); // the line break lies inside the tag's span
    EXPECT_EQ(t[1].end, 26u);
    EXPECT_EQ(t[1].depth, 0);
    EXPECT_EQ(rc, kXMLEndOfInput);
}

// A part that ends inside markup is cut short; one that ends between items (after the
// declaration alone, or after a closed tag) simply holds no more. Every refill boundary is tried,
// so that the answer does not depend on where a read ended.
TEST(XmlTokenizer, TellsAnEndInsideMarkupFromAnEndBetweenItems) {
    const struct {
        const char* xml;
        bool inside;
    } cases[] = {
        {"<?xml version=\"1.0\"?>", false},
        {"<?xml version=\"1.0\"?>\n", false},
        {"<a></a>", false},
        {"<a>text", false}, // inside an element, between items: the open element tells
        {"<", true},
        {"<?xml version=\"1.0\"?><root xmlns=\"u\"", true},
        {"<root a='1' ", true},
        {"<root a='1'/", true},
        {"<a></a", true},
        {"<a><!-- note", true},
        {"<?xml version", true},
    };
    for (const auto& c : cases) {
        const std::string xml = c.xml;
        for (size_t chunk = 1; chunk <= xml.size(); ++chunk) {
            SCOPED_TRACE(xml + " in chunks of " + std::to_string(chunk));
            DXMLTokenizer tok;
            ChunkSource src{&xml, chunk};
            ASSERT_EQ(tok.Initialize(ChunkRead, &src), kXMLOk);
            DXMLTokenizerItem it;
            unsigned rc;
            while ((rc = tok.ParseItem(&it)) == kXMLOk) {
            }
            EXPECT_EQ(rc, kXMLEndOfInput);
            EXPECT_EQ(tok.EndedInsideMarkup(), c.inside);
        }
    }
}

TEST(XmlTokenizer, OffsetsDepthsAndAttributes) {
    const std::string xml = "<a><b x='1' y = \"2\"/></a>";
    unsigned rc;
    auto t = Tokenize(xml, &rc);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].type, XMLItemStartTag);
    EXPECT_EQ(t[0].start, 0u);
    EXPECT_EQ(t[0].end, 3u);
    EXPECT_EQ(t[0].depth, 0);
    EXPECT_EQ(t[1].type, XMLItemEmptyTag);
    EXPECT_EQ(t[1].depth, 1);
    EXPECT_EQ(t[1].start, 3u);
    EXPECT_EQ(t[1].end, 21u);
    using A = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(t[1].attrs, (A{{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(t[2].type, XMLItemEndTag);
    EXPECT_EQ(t[2].text, "a");
    EXPECT_EQ(t[2].depth, 0);
    EXPECT_EQ(t[2].end, 25u);
    EXPECT_EQ(rc, kXMLEndOfInput);
}

TEST(XmlTokenizer, TextBetweenTagsEndsAtTheNextTag) {
    const std::string xml = "<a>\n  <b/>\n</a>";
    auto t = Tokenize(xml);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[1].type, XMLItemText);
    EXPECT_EQ(t[1].text, "\n  ");
    EXPECT_EQ(t[1].depth, 0);
    EXPECT_EQ(t[1].start, 3u);
    EXPECT_EQ(t[1].end, 6u);
    EXPECT_EQ(t[2].start, 6u);
    EXPECT_EQ(t[2].depth, 1);
    EXPECT_EQ(t[3].type, XMLItemText);
    EXPECT_EQ(t[3].end, t[4].start);
}

// One case: the input, the expected (type, text) of the items, and the final code.
struct ItemCase {
    const char* name;
    std::string xml;
    std::vector<std::pair<DXMLTokenizerItemType, std::string>> items;
    unsigned last;
};

void PrintTo(const ItemCase& c, std::ostream* os) {
    *os << c.name;
}

class XmlTokenizerItems : public testing::TestWithParam<ItemCase> {};

TEST_P(XmlTokenizerItems, YieldsTheseItems) {
    const ItemCase& c = GetParam();
    // The same items whatever the size of the reads.
    for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(1024)}) {
        unsigned rc;
        auto t = Tokenize(c.xml, &rc, chunk);
        std::vector<std::pair<DXMLTokenizerItemType, std::string>> got;
        for (const Tok& x : t)
            got.emplace_back(x.type, x.text);
        EXPECT_EQ(got, c.items) << "chunk " << chunk;
        EXPECT_EQ(rc, c.last) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlTokenizerItems,
    testing::Values(
        ItemCase{"EntitiesStayRaw",
                 "<p>x &amp; y</p>",
                 {{XMLItemStartTag, "p"}, {XMLItemText, "x &amp; y"}, {XMLItemEndTag, "p"}},
                 kXMLEndOfInput},
        ItemCase{
            "LineBreakBeforeAttribute", "<a\n b=\"1\">", {{XMLItemStartTag, "a"}}, kXMLEndOfInput},
        ItemCase{"UnquotedValue", "<a b=1>", {}, kXMLBadAttribute},
        ItemCase{"EndTagKeepsItsSpace",
                 "<a></a >",
                 {{XMLItemStartTag, "a"}, {XMLItemEndTag, "a "}},
                 kXMLEndOfInput},
        ItemCase{"Comment",
                 "<!-- note --><r/>",
                 {{XMLItemDeclaration, "-- note --"}, {XMLItemEmptyTag, "r"}},
                 kXMLEndOfInput},
        ItemCase{"CommentRunsToItsClose",
                 "<!-- a > b --><r/>",
                 {{XMLItemDeclaration, "-- a > b --"}, {XMLItemEmptyTag, "r"}},
                 kXMLEndOfInput},
        ItemCase{"CommentedOutMarkupStaysInTheComment",
                 "<a><!-- <b x=\"[1]\"></b> --></a>",
                 {{XMLItemStartTag, "a"},
                  {XMLItemDeclaration, "-- <b x=\"[1]\"></b> --"},
                  {XMLItemEndTag, "a"}},
                 kXMLEndOfInput},
        ItemCase{
            "ShortestComments",
            "<!----><!--->--><r/>",
            {{XMLItemDeclaration, "----"}, {XMLItemDeclaration, "--->--"}, {XMLItemEmptyTag, "r"}},
            kXMLEndOfInput},
        ItemCase{"Doctype",
                 "<!DOCTYPE r [<!ENTITY e \"v\">]><r/>",
                 {{XMLItemDeclaration, "DOCTYPE r [<!ENTITY e \"v\">"}, {XMLItemEmptyTag, "r"}},
                 kXMLEndOfInput},
        ItemCase{
            "CData",
            "<a><![CDATA[x<y>]>z]]></a>",
            {{XMLItemStartTag, "a"}, {XMLItemDeclaration, "[CDATA[x<y>]>z"}, {XMLItemEndTag, "a"}},
            kXMLEndOfInput},
        ItemCase{"TextAfterCDataIsText",
                 "<a><![CDATA[]]>t</a>",
                 {{XMLItemStartTag, "a"},
                  {XMLItemDeclaration, "[CDATA["},
                  {XMLItemText, "t"},
                  {XMLItemEndTag, "a"}},
                 kXMLEndOfInput},
        ItemCase{
            "EmptyNames", "<></>", {{XMLItemStartTag, ""}, {XMLItemEndTag, ""}}, kXMLEndOfInput},
        ItemCase{"SlashAfterSpaceMakesEmptyTag", "<a />", {{XMLItemEmptyTag, "a"}}, kXMLEndOfInput},
        ItemCase{"SlashInValueDoesNot", "<a b=\"/\">", {{XMLItemStartTag, "a"}}, kXMLEndOfInput},
        ItemCase{"QuestionMarkInsidePI",
                 "<?p a>b?><r/>",
                 {{XMLItemProcessingInstruction, "p a>b"}, {XMLItemEmptyTag, "r"}},
                 kXMLEndOfInput},
        ItemCase{"TextBeforeRootIsSkipped", "junk<r>t", {{XMLItemStartTag, "r"}}, kXMLEndOfInput},
        // Inside an element, text after a comment or processing instruction is text, as after
        // CDATA; outside the root it is skipped.
        ItemCase{"TextAfterCommentIsText",
                 "<a><!--c-->kept</a>",
                 {{XMLItemStartTag, "a"},
                  {XMLItemDeclaration, "--c--"},
                  {XMLItemText, "kept"},
                  {XMLItemEndTag, "a"}},
                 kXMLEndOfInput},
        ItemCase{"TextAfterInstructionIsText",
                 "<a>x<?p?>y</a><!--c-->skip",
                 {{XMLItemStartTag, "a"},
                  {XMLItemText, "x"},
                  {XMLItemProcessingInstruction, "p"},
                  {XMLItemText, "y"},
                  {XMLItemEndTag, "a"},
                  {XMLItemDeclaration, "--c--"}},
                 kXMLEndOfInput},
        ItemCase{"EndsInsideTag", "<a><b c=\"", {{XMLItemStartTag, "a"}}, kXMLEndOfInput},
        ItemCase{"Empty", "", {}, kXMLEndOfInput}),
    [](const testing::TestParamInfo<ItemCase>& i) { return std::string(i.param.name); });

struct AttrCase {
    std::string xml;
    std::vector<std::pair<std::string, std::string>> attrs;
};

TEST(XmlTokenizer, AttributeNamesAndValues) {
    const AttrCase cases[] = {
        {"<a b c=\"1\">", {{"bc", "1"}}}, // white space inside a name is dropped
        {"<a b>", {}},                    // a name without `=` is no attribute
        {"<a b='say \"hi\"' c=\"it's\">", {{"b", "say \"hi\""}, {"c", "it's"}}},
        {"<a b=\"x>y\"/>", {{"b", "x>y"}}},
        {"<a\tb\r\n=\n'1'\t/>", {{"b", "1"}}},
        {"<w:r w:val=\"00A1\" r:id=\"\">", {{"w:val", "00A1"}, {"r:id", ""}}},
    };
    for (const AttrCase& c : cases) {
        auto t = Tokenize(c.xml);
        ASSERT_EQ(t.size(), 1u) << c.xml;
        EXPECT_EQ(t[0].attrs, c.attrs) << c.xml;
    }
}

TEST(XmlTokenizer, GetXMLAttrValueMatchesWholeQualifiedNames) {
    const std::string xml = "<w:p w:val=\"1\" val=\"2\" w:val=\"3\">";
    XMLMemorySource src{xml.data(), xml.size(), 0};
    DXMLTokenizer tok;
    tok.Initialize(XMLMemoryRead, &src);
    DXMLTokenizerItem it;
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
    EXPECT_STREQ(it.GetXMLAttrValue("w:val"), "1"); // the first of duplicates
    EXPECT_STREQ(it.GetXMLAttrValue("val"), "2");
    EXPECT_EQ(it.GetXMLAttrValue("w:va"), nullptr);
    EXPECT_EQ(it.GetXMLAttrValue("W:VAL"), nullptr);
}

TEST(XmlTokenizer, LargeTagStaysValidAcrossGrowth) {
    // Many attributes and more than 4,096 bytes of them: the pointers recorded before each
    // growth of the buffers must still be right when the item comes back.
    std::string xml = "<big";
    for (int i = 0; i < 300; ++i)
        xml += " a" + std::to_string(i) + "=\"" + std::string(30, char('a' + i % 26)) + "\"";
    xml += "/><next/>";
    for (size_t chunk : {size_t(3), size_t(1024)}) {
        auto t = Tokenize(xml, nullptr, chunk);
        ASSERT_EQ(t.size(), 2u);
        ASSERT_EQ(t[0].attrs.size(), 300u);
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(t[0].attrs[i].first, "a" + std::to_string(i));
            EXPECT_EQ(t[0].attrs[i].second, std::string(30, char('a' + i % 26)));
        }
        EXPECT_EQ(t[1].start, xml.size() - 7);
    }
}

TEST(XmlTokenizer, LargeInputComesInBigBlocksAndTokenizesAsInSmallOnes) {
    std::string xml = "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"u\"><w:body>";
    for (int i = 0; xml.size() < (1u << 20); ++i)
        xml += "<w:p w:rsidR=\"00" + std::to_string(i) + "\"><w:r><w:t xml:space=\"preserve\">" +
               std::string(size_t(i % 97), char('a' + i % 26)) + "</w:t></w:r></w:p>";
    xml += "</w:body></w:document>";
    struct Counted {
        ChunkSource source;
        int calls = 0;
        unsigned smallestAsk = ~0u;
    } counted{{&xml, size_t(-1)}};
    auto read = [](void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
        auto* c = static_cast<Counted*>(context);
        ++c->calls;
        c->smallestAsk = std::min(c->smallestAsk, maxBytes);
        return ChunkRead(&c->source, maxBytes, buffer, delivered);
    };
    DXMLTokenizer tok;
    ASSERT_EQ(tok.Initialize(read, &counted), kXMLOk);
    std::vector<Tok> big;
    DXMLTokenizerItem it;
    unsigned rc;
    while ((rc = tok.ParseItem(&it)) == kXMLOk)
        big.push_back(ToTok(it));
    EXPECT_EQ(rc, kXMLEndOfInput);
    // The whole input in 64 KiB blocks, plus the call that finds the end.
    EXPECT_GE(counted.smallestAsk, 65536u);
    EXPECT_LE(counted.calls, int(xml.size() / 65536) + 2);
    ASSERT_FALSE(big.empty());
    EXPECT_EQ(big.back().end, xml.size());
    // Items that straddle a block boundary come out as they do from a trickle of input.
    unsigned smallRc;
    const std::vector<Tok> small = Tokenize(xml, &smallRc, 1000);
    EXPECT_EQ(smallRc, kXMLEndOfInput);
    ASSERT_EQ(big.size(), small.size());
    for (size_t i = 0; i < big.size(); ++i) {
        const Tok& a = big[i];
        const Tok& b = small[i];
        ASSERT_TRUE(a.type == b.type && a.start == b.start && a.end == b.end &&
                    a.depth == b.depth && a.text == b.text && a.attrs == b.attrs)
            << "item " << i << " at " << a.start;
    }
}

TEST(XmlTokenizer, LongTextComesWhole) {
    const std::string body(100000, 'x');
    auto t = Tokenize("<a>" + body + "</a>", nullptr, 1024);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].text, body);
    EXPECT_EQ(t[2].start, 100003u);
}

TEST(XmlTokenizer, DepthsOfEveryItemKind) {
    const std::string xml = "<?pi?><a><!--c--><b>t</b><c/></a>";
    auto t = Tokenize(xml);
    std::vector<int32_t> depths;
    for (const Tok& x : t)
        depths.push_back(x.depth);
    // pi, a, comment, b, t, /b, c, /a
    EXPECT_EQ(depths, (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 1, 0}));
}

TEST(XmlTokenizer, CallbackCodesPassThrough) {
    struct Failing {
        static unsigned Read(void*, unsigned, char*, unsigned* delivered) {
            *delivered = 0;
            return 0x07370104;
        }
    };
    DXMLTokenizer tok;
    ASSERT_EQ(tok.Initialize(Failing::Read, nullptr), kXMLOk);
    DXMLTokenizerItem it;
    EXPECT_EQ(tok.ParseItem(&it), 0x07370104u);
    EXPECT_EQ(it.end, 0u);
}

TEST(XmlTokenizer, ItemSizeIsBounded) {
    // An endless text: the tokenizer gives up with code 1 once the item passes its bound
    // instead of growing its buffer without limit.
    struct Endless {
        static unsigned Read(void* ctx, unsigned max, char* buffer, unsigned* delivered) {
            auto* first = static_cast<bool*>(ctx);
            std::memset(buffer, 'x', max);
            if (*first) {
                buffer[0] = '<';
                buffer[1] = 'a';
                buffer[2] = '>';
                *first = false;
            }
            *delivered = max;
            return 0;
        }
    };
    bool first = true;
    DXMLTokenizer tok;
    tok.Initialize(Endless::Read, &first);
    DXMLTokenizerItem it;
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
    EXPECT_EQ(tok.ParseItem(&it), kXMLOutOfMemory);
    EXPECT_GT(it.end, kXMLMaxItemBytes - 2048);
    EXPECT_LE(it.end, kXMLMaxItemBytes + 2048);
}

// Content handed out untokenized and passed over: tokenizing goes on after it with the
// offsets and depths of the whole input, however the input comes in.
TEST(XmlTokenizer, InputPassedOverUntokenizedLeavesOffsetsAndDepthsWhole) {
    const std::string inner = "\r\n <a x=\"1>\"><b/></a> <!-- </s> --><c>t</c>\r\n";
    const std::string xml = "<r><s>" + inner + "</s><u k=\"v\"/></r>";
    const std::vector<Tok> whole = Tokenize(xml);
    for (size_t chunk : {size_t(1), size_t(2), size_t(7), size_t(1024)}) {
        SCOPED_TRACE(chunk);
        DXMLTokenizer tok;
        ChunkSource src{&xml, chunk};
        ASSERT_EQ(tok.Initialize(ChunkRead, &src), kXMLOk);
        DXMLTokenizerItem it;
        ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
        ASSERT_EQ(tok.ParseItem(&it), kXMLOk); // <s>
        ASSERT_TRUE(tok.BetweenItems());
        // Asked for more than one read gives: the bytes left are kept and more come after.
        const char* bytes = nullptr;
        uint32_t count = 0;
        std::string passed;
        while (passed.size() < inner.size()) {
            const uint32_t want = uint32_t(std::min<size_t>(inner.size() - passed.size(), 5));
            ASSERT_EQ(tok.PeekInput(want, &bytes, &count), kXMLOk);
            ASSERT_GE(count, want);
            passed.append(bytes, want);
            tok.ConsumeInput(want);
            EXPECT_EQ(tok.InputOffset(), 6 + passed.size());
        }
        EXPECT_EQ(passed, inner);
        std::vector<Tok> rest;
        unsigned rc;
        while ((rc = tok.ParseItem(&it)) == kXMLOk)
            rest.push_back(ToTok(it));
        EXPECT_EQ(rc, kXMLEndOfInput);
        // The items after the stretch, as a plain scan of the whole input gives them.
        ASSERT_GE(whole.size(), rest.size());
        const std::vector<Tok> tail(whole.end() - std::ptrdiff_t(rest.size()), whole.end());
        ASSERT_EQ(rest.size(), 3u); // </s>, <u/>, </r>
        for (size_t i = 0; i < rest.size(); ++i) {
            EXPECT_EQ(rest[i].type, tail[i].type) << i;
            EXPECT_EQ(rest[i].start, tail[i].start) << i;
            EXPECT_EQ(rest[i].end, tail[i].end) << i;
            EXPECT_EQ(rest[i].depth, tail[i].depth) << i;
            EXPECT_EQ(rest[i].text, tail[i].text) << i;
            EXPECT_EQ(rest[i].attrs, tail[i].attrs) << i;
        }
    }
}

// The input is handed out only between items inside an element.
TEST(XmlTokenizer, InputHandedOutOnlyBetweenItems) {
    const std::string xml = "<r>text<s/></r>";
    DXMLTokenizer tok;
    ChunkSource src{&xml, 1024};
    ASSERT_EQ(tok.Initialize(ChunkRead, &src), kXMLOk);
    const char* bytes = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(tok.BetweenItems()); // before the root
    EXPECT_NE(tok.PeekInput(1, &bytes, &count), kXMLOk);
    DXMLTokenizerItem it;
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk); // <r>
    EXPECT_TRUE(tok.BetweenItems());
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk); // the text, whose ending '<' is read already
    EXPECT_FALSE(tok.BetweenItems());
    EXPECT_NE(tok.PeekInput(1, &bytes, &count), kXMLOk);
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk); // <s/>
    ASSERT_TRUE(tok.BetweenItems());
    ASSERT_EQ(tok.PeekInput(1, &bytes, &count), kXMLOk);
    EXPECT_EQ(std::string(bytes, count), "</r>");
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk); // </r>
    EXPECT_FALSE(tok.BetweenItems()); // after the root
}

TEST(XmlTokenizer, SkipElementReportsContentAndEnd) {
    const std::string xml = "<a><b><c/></b>t</a><z/>";
    XMLMemorySource src{xml.data(), xml.size(), 0};
    DXMLTokenizer tok;
    tok.Initialize(XMLMemoryRead, &src);
    DXMLTokenizerItem it;
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
    unsigned start = 0, end = 0;
    ASSERT_EQ(tok.SkipElement(&start, &end), kXMLOk);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 19u);
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
    EXPECT_EQ(std::string(it.name), "z");
    EXPECT_EQ(it.start, 19u);
}

TEST(XmlTokenizer, SkipElementOfEmptyContentStopsAtItsEndTag) {
    const std::string xml = "<r><a></a><b/></r>";
    XMLMemorySource src{xml.data(), xml.size(), 0};
    DXMLTokenizer tok;
    tok.Initialize(XMLMemoryRead, &src);
    DXMLTokenizerItem it;
    tok.ParseItem(&it);
    tok.ParseItem(&it);
    unsigned start = 0, end = 0;
    ASSERT_EQ(tok.SkipElement(&start, &end), kXMLOk);
    EXPECT_EQ(start, 6u);
    EXPECT_EQ(end, 10u);
    EXPECT_EQ(tok.GetDepth(), 0);
    // Input that ends inside the element gives the end-of-input code.
    const std::string cut = "<a><b>";
    XMLMemorySource src2{cut.data(), cut.size(), 0};
    tok.Reset(XMLMemoryRead, &src2);
    tok.ParseItem(&it);
    EXPECT_EQ(tok.SkipElement(nullptr, nullptr), kXMLEndOfInput);
}

TEST(XmlTokenizer, ResetStartsOffsetsAgain) {
    // The first source ends in the middle of a text whose `<` was read: nothing of it may
    // leak into the second source's offsets.
    const std::string one = "<a>text<b/>", two = "<r/>";
    XMLMemorySource s1{one.data(), one.size(), 0}, s2{two.data(), two.size(), 0};
    DXMLTokenizer tok;
    tok.Initialize(XMLMemoryRead, &s1);
    DXMLTokenizerItem it;
    tok.ParseItem(&it);
    ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
    ASSERT_EQ(it.type, XMLItemText);
    for (int reinitialise = 0; reinitialise < 2; ++reinitialise) {
        s2.position = 0;
        if (reinitialise)
            tok.Initialize(XMLMemoryRead, &s2);
        else
            tok.Reset(XMLMemoryRead, &s2);
        ASSERT_EQ(tok.ParseItem(&it), kXMLOk);
        EXPECT_EQ(it.type, XMLItemEmptyTag);
        EXPECT_EQ(it.start, 0u);
        EXPECT_EQ(it.end, 4u);
        EXPECT_EQ(it.depth, 0);
        // Re-arm the pending `<` for the second round.
        s1.position = 0;
        tok.Reset(XMLMemoryRead, &s1);
        tok.ParseItem(&it);
        tok.ParseItem(&it);
    }
}

TEST(XmlTokenizer, Booleans) {
    const struct {
        const char* text;
        bool ok, value;
    } cases[] = {{"1", true, true},  {"true", true, true},   {" false\n", true, false},
                 {"0", true, false}, {"TRUE", false, false}, {"yes", false, false},
                 {"", false, false}, {"10", false, false},   {"on", false, false}};
    for (const auto& c : cases) {
        bool v = !c.value;
        EXPECT_EQ(XMLParseBoolean(c.text, std::strlen(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Checks the two promises the in-place editors rely on: the items' spans cover the input
// from its first byte, back to back (on any input); and on well-formed input, only text (never
// returned) follows the last item and every end tag carries its start tag's depth. Returns
// false when the input shows itself malformed (an end tag that closes another name, input
// ending inside an element or tag).
bool CheckSpansAndDepths(const std::string& xml, const std::string& where) {
    DXMLTokenizer tok;
    XMLMemorySource src{xml.data(), xml.size(), 0};
    EXPECT_EQ(tok.Initialize(XMLMemoryRead, &src), kXMLOk);
    DXMLTokenizerItem it;
    uint32_t next = 0;
    std::vector<std::string> open;
    bool wellFormed = true;
    unsigned rc;
    while ((rc = tok.ParseItem(&it)) == kXMLOk) {
        EXPECT_EQ(it.start, next) << where;
        EXPECT_GT(it.end, it.start) << where;
        if (it.start != next || it.end <= it.start)
            return false;
        next = it.end;
        if (!wellFormed)
            continue;
        if (it.type == XMLItemStartTag) {
            open.emplace_back(it.name, it.length);
            EXPECT_EQ(it.depth, int32_t(open.size()) - 1) << where;
        } else if (it.type == XMLItemEndTag) {
            if (open.empty() || std::string(it.name, it.length) != open.back()) {
                wellFormed = false;
                continue;
            }
            EXPECT_EQ(it.depth, int32_t(open.size()) - 1) << where;
            open.pop_back();
        } else if (it.type == XMLItemEmptyTag) {
            EXPECT_EQ(it.depth, int32_t(open.size())) << where;
        }
    }
    EXPECT_EQ(rc, kXMLEndOfInput) << where;
    EXPECT_LE(next, xml.size()) << where;
    if (!wellFormed || !open.empty() || xml.find('<', next) != std::string::npos)
        return false;
    EXPECT_EQ(tok.GetDepth(), -1) << where;
    return true;
}

bool IsPackage(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".docx" || ext == ".docm" || ext == ".xlsx" || ext == ".xlsm" || ext == ".pptx" ||
           ext == ".ppsx";
}

bool IsXmlPart(const std::string& name) {
    auto ends = [&](const char* s) {
        size_t n = std::strlen(s);
        return name.size() >= n && name.compare(name.size() - n, n, s) == 0;
    };
    return ends(".xml") || ends(".rels") || ends(".vml");
}

TEST(XmlTokenizerCorpus, CorpusPartsAreCoveredExactly) {
    const std::filesystem::path root = std::filesystem::path(OSTX_CORPUS_DIR);
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    size_t packages = 0, parts = 0, malformed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !IsPackage(entry.path()))
            continue;
        UnzipArchive* zip = unzOpen2(entry.path().c_str(), nullptr);
        if (!zip)
            continue; // damaged and encrypted samples are not packages
        ++packages;
        for (int rc = unzGoToFirstFile(zip); rc == ZipOk; rc = unzGoToNextFile(zip)) {
            char name[512];
            ZipEntryInfo info;
            if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                    ZipOk ||
                !IsXmlPart(name) || info.uncompressedSize > (64u << 20))
                continue;
            if (unzOpenCurrentFile(zip) != ZipOk)
                continue;
            std::string xml;
            char buf[65536];
            int n;
            while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
                xml.append(buf, size_t(n));
            const bool complete = n == 0 && unzCloseCurrentFile(zip) == ZipOk;
            if (!complete)
                continue;
            // Only parts that start like XML: some samples store other data under .xml.
            if (xml.find('<') == std::string::npos)
                continue;
            ++parts;
            if (!CheckSpansAndDepths(xml, entry.path().string() + ":" + name)) {
                ++malformed;
                std::printf("malformed: %s:%s\n", entry.path().c_str(), name);
            }
        }
        unzClose(zip);
    }
    EXPECT_GT(packages, 300u);
    EXPECT_GT(parts, 5000u);
    // The corpus holds a few deliberately broken parts, no more.
    EXPECT_LT(malformed, 20u);
}

const XMLPrefixBinding kBindings[] = {{"urn:M", ""}, {"urn:R", "r"}, {nullptr, nullptr}};

// The tags of `xml` as the tokenizer hands them out with kBindings, written back.
std::string Rebound(const std::string& xml, size_t chunk) {
    DXMLTokenizer tok;
    tok.SetPrefixBindings(kBindings);
    ChunkSource src{&xml, chunk};
    EXPECT_EQ(tok.Initialize(ChunkRead, &src), kXMLOk);
    std::string out;
    DXMLTokenizerItem it;
    while (tok.ParseItem(&it) == kXMLOk) {
        const Tok t = ToTok(it);
        if (t.type == XMLItemEndTag) {
            out += "</" + t.text + ">";
        } else if (t.type == XMLItemStartTag || t.type == XMLItemEmptyTag) {
            out += "<" + t.text;
            for (const auto& [name, value] : t.attrs)
                out += " " + name + "=\"" + value + "\"";
            out += t.type == XMLItemEmptyTag ? "/>" : ">";
        } else if (t.type == XMLItemText) {
            out += t.text;
        }
    }
    return out;
}

TEST(XmlTokenizer, PrefixBindingsNameEachNamespaceAsTheReaderAsks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // The main namespace under a prefix becomes the default one, relationships take r.
        {R"(<x:w xmlns:x="urn:M"><x:s n="1" q:id="7" xmlns:q="urn:R"/>t</x:w>)",
         R"(<w xmlns="urn:M"><s n="1" r:id="7" xmlns:r="urn:R"/>t</w>)"},
        // Already so: nothing changes.
        {R"(<w xmlns="urn:M" xmlns:r="urn:R"><s r:id="1"/></w>)",
         R"(<w xmlns="urn:M" xmlns:r="urn:R"><s r:id="1"/></w>)"},
        // Both prefixes bound to the main namespace: names renamed, declarations kept.
        {R"(<w xmlns="urn:M" xmlns:x="urn:M"><x:s/></w>)",
         R"(<w xmlns="urn:M" xmlns:x="urn:M"><s/></w>)"},
        // The default namespace is another one: left as written, here and further in.
        {R"(<x:w xmlns="urn:O" xmlns:x="urn:M"><x:s/><t/></x:w>)",
         R"(<x:w xmlns="urn:O" xmlns:x="urn:M"><x:s/><t/></x:w>)"},
        {R"(<x:w xmlns:x="urn:M"><y xmlns="urn:O"><x:s/></y><x:s/></x:w>)",
         R"(<w xmlns="urn:M"><y xmlns="urn:O"><x:s/></y><s/></w>)"},
        // r bound to another namespace above: ids stay under their own prefix.
        {R"(<w xmlns:r="urn:O"><s q:id="1" xmlns:q="urn:R"/></w>)",
         R"(<w xmlns:r="urn:O"><s q:id="1" xmlns:q="urn:R"/></w>)"},
        // A declaration ends with its element; a prefix never declared stays.
        {R"(<a><x:b xmlns:x="urn:M"/><x:c/><z:d/></a>)",
         R"(<a><b xmlns="urn:M"/><x:c/><z:d/></a>)"},
        // Attributes are never moved into the default namespace.
        {R"(<x:w xmlns:x="urn:M" x:a="1" b="2"/>)", R"(<w xmlns="urn:M" x:a="1" b="2"/>)"},
        // Long prefixes, nested scopes of the same prefix.
        {R"(<main:w xmlns:main="urn:M"><main:v xmlns:main="urn:O"><main:s/></main:v><main:s/></main:w>)",
         R"(<w xmlns="urn:M"><main:v xmlns:main="urn:O"><main:s/></main:v><s/></w>)"},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(1024)})
            EXPECT_EQ(c.out, Rebound(c.in, chunk)) << c.in << " in chunks of " << chunk;
    }
}

// A damaged reply may declare or use an empty prefix ("xmlns:=", "<:s>") before any prefix
// text is held: the lookup compares it without reading.
TEST(XmlTokenizer, EmptyPrefixesAreLookedUpWithoutReading) {
    const char* cases[] = {
        R"(<:w xmlns:="urn:M"><:s/></:w>)",
        R"(<:w><fp1:s>t</D:h></:w>)",
    };
    for (const char* in : cases) {
        for (size_t chunk : {size_t(1), size_t(1024)})
            EXPECT_FALSE(Rebound(in, chunk).empty()) << in << " in chunks of " << chunk;
    }
}

TEST(XmlTokenizer, PrefixBindingsAreOffUnlessAskedAndStartOverWithEachSource) {
    const std::string xml = R"(<x:w xmlns:x="urn:M"><x:s/></x:w>)";
    ASSERT_EQ(3u, Tokenize(xml).size());
    EXPECT_EQ("x:s", Tokenize(xml)[1].text);
    // A source cut off inside a scope leaves nothing behind for the next one.
    DXMLTokenizer tok;
    tok.SetPrefixBindings(kBindings);
    const std::string cut = R"(<x:w xmlns:x="urn:M"><x:s>)";
    const std::string next = R"(<x:s/>)";
    ChunkSource a{&cut, 1024}, b{&next, 1024};
    DXMLTokenizerItem it;
    ASSERT_EQ(kXMLOk, tok.Initialize(ChunkRead, &a));
    while (tok.ParseItem(&it) == kXMLOk) {
    }
    ASSERT_EQ(kXMLOk, tok.Reset(ChunkRead, &b));
    ASSERT_EQ(kXMLOk, tok.ParseItem(&it));
    EXPECT_EQ("x:s", std::string(it.name, it.length));
}

// The package's own parts under any prefix read as under the default namespace, and a writer
// that adds elements beside a renamed tag learns the name it was written with.
TEST(XmlTokenizer, PackagePartsUnderAnyPrefix) {
    const struct {
        const char* in;
        const char* names; // every tag's name as read, then as written
    } cases[] = {
        {R"(<ns0:Types xmlns:ns0="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<ns0:Default Extension="xml"/></ns0:Types>)",
         "Types=ns0:Types Default=ns0:Default Types=ns0:Types "},
        {R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Override PartName="/a"/></Types>)",
         "Types=Types Override=Override Types=Types "},
        {R"(<pr:Relationships xmlns:pr="http://schemas.openxmlformats.org/package/2006/)"
         R"(relationships"><pr:Relationship Id="rId1"></pr:Relationship></pr:Relationships>)",
         "Relationships=pr:Relationships Relationship=pr:Relationship "
         "Relationship=pr:Relationship Relationships=pr:Relationships "},
        // Another namespace under the same local names is not the package's.
        {R"(<ns0:Types xmlns:ns0="urn:other"/>)", "ns0:Types=ns0:Types "},
    };
    for (const auto& c : cases) {
        for (size_t chunk : {size_t(1), size_t(1024)}) {
            const std::string xml = c.in;
            DXMLTokenizer tok;
            tok.SetPrefixBindings(kXMLPackagePartBindings);
            ChunkSource src{&xml, chunk};
            ASSERT_EQ(kXMLOk, tok.Initialize(ChunkRead, &src));
            std::string names;
            DXMLTokenizerItem it;
            while (tok.ParseItem(&it) == kXMLOk) {
                if (it.type == XMLItemText)
                    continue;
                uint32_t length = 0;
                const char* written = tok.WrittenName(it, &length);
                names += std::string(it.name, it.length) + "=" + std::string(written, length) + " ";
            }
            EXPECT_EQ(c.names, names) << c.in << " in chunks of " << chunk;
        }
    }
}

} // namespace

} // namespace test_xml_tokenizer
