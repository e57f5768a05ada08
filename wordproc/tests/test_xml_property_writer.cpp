// Writing property elements: the buffer helpers, escaping, `w:rPr` and `w:pPr` texts from the
// formats, and the round trip of every written attribute through the readers (alone and in
// pairs), checked also by python3-lxml as XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "xml-part-fixture.h"

namespace test_xml_property_writer {

namespace {

/// A malloc'd text buffer, freed at the end of the scope.
struct Buffer {
    // Freeing null does nothing, so a buffer that was not filled, or that a failed insertion has
    // set to null, needs no special case here.
    ~Buffer() { std::free(data); }
    // The test is on the pointer and not on the length, because a failed insertion leaves `data`
    // null while `length` keeps its old value.
    std::string Text() const { return data ? std::string(data, length) : std::string(); }
    char* data = nullptr;
    unsigned length = 0;
};

// One buffer is carried through the first steps, so each expected text contains the results of the
// steps before it and their order matters.
TEST(XmlPropertyWriter, BufferHelpers) {
    Buffer b;
    // The first insertion starts from a null pointer and length 0; the helper allocates the block
    // itself.
    ASSERT_EQ(InsertToBuffer(0, "<a/>", 4, &b.data, &b.length), kResultOk);
    // Position 1 lies just behind the `<`, so `<a/>` becomes `<w:a/>`.
    ASSERT_EQ(InsertToBuffer(1, "w:", 2, &b.data, &b.length), kResultOk);
    ASSERT_EQ(InsertToBuffer(99, "!", 1, &b.data, &b.length), kResultOk); // clamped to the end
    EXPECT_EQ(b.Text(), "<w:a/>!");
    // Null text is accepted when its length is 0 and refused when a length claims there is
    // something to copy. Neither call changes the text, as the next comparison shows.
    ASSERT_EQ(InsertToBuffer(3, nullptr, 0, &b.data, &b.length), kResultOk);
    EXPECT_EQ(InsertToBuffer(3, nullptr, 2, &b.data, &b.length), kErrBadArgument);
    ASSERT_EQ(PrependAndAppendToBuffer("<x>", 3, "</x>", 4, &b.data, &b.length), kResultOk);
    EXPECT_EQ(b.Text(), "<x><w:a/>!</x>");
    // The name length leaves out the terminator: 3 for `w:b`, 5 for `w:iCs`. A property that is
    // off is spelled out as `false` and not left out, so that it can override a style that turns
    // it on.
    ASSERT_EQ(AppendOnOffPropertyToBuffer("w:b", 3, true, &b.data, &b.length), kResultOk);
    ASSERT_EQ(AppendOnOffPropertyToBuffer("w:iCs", 5, false, &b.data, &b.length), kResultOk);
    EXPECT_EQ(b.Text(), "<x><w:a/>!</x><w:b w:val=\"true\"/><w:iCs w:val=\"false\"/>");

    // A buffer that cannot grow is given up, and the length left as it was.
    Buffer full;
    ASSERT_EQ(InsertToBuffer(0, "abcd", 4, &full.data, &full.length), kResultOk);
    // 4 + 0xFFFFFFFE does not fit in 32 bits and would wrap to 2. The source holds a single
    // character, so the call has to fail before it copies anything.
    EXPECT_EQ(InsertToBuffer(0, "x", 0xFFFFFFFEu, &full.data, &full.length), 0x073703FDu);
    EXPECT_EQ(full.data, nullptr);
    EXPECT_EQ(full.length, 4u);

    // Wrapping nothing is allowed: with a null buffer the result is just the prefix followed by
    // the suffix.
    Buffer empty;
    ASSERT_EQ(PrependAndAppendToBuffer("<x>", 3, "</x>", 4, &empty.data, &empty.length), kResultOk);
    EXPECT_EQ(empty.Text(), "<x></x>");

    // Values are padded with zeros to six upper-case digits, so 0x1F gives `00001F`. Larger values
    // are not cut: 0x1234567 takes seven digits and 0xFFFFFFFF eight, which with the terminator
    // makes the nine characters of `text`.
    const struct {
        uint32_t value;
        const char* text;
    } colors[] = {{0, "000000"},           {0xFF0000, "FF0000"}, {0x00ab0c, "00AB0C"},
                  {0x1F, "00001F"},        {0xFFFFFF, "FFFFFF"}, {0x1234567, "1234567"},
                  {0xFFFFFFFF, "FFFFFFFF"}};
    for (const auto& c : colors) {
        // The filler makes a missing terminator visible: after six digits, leftover `x` characters
        // would follow and the comparison would fail.
        char text[9] = "xxxxxxxx";
        ASSERT_EQ(GenerateColorValueString(text, c.value), kResultOk);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(GenerateColorValueString(nullptr, 1), kErrBadArgument);
}

TEST(XmlPropertyWriter, EscapeXmlChar) {
    // `c` and `next` are UTF-16 units, with `next` 0 when nothing follows. `quotes` asks for both
    // kinds of quote to be escaped, as an attribute value needs. `consumed` is how many units the
    // output stands for. The control characters in the table, tab among them, come out as an
    // underscore. For a pair, 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    const struct {
        uint16_t c;
        uint16_t next;
        bool quotes;
        const char* text;
        unsigned consumed;
    } cases[] = {
        {'&', 0, false, "&amp;", 1},
        {'<', 0, false, "&lt;", 1},
        {'>', 0, false, "&gt;", 1},
        {'"', 0, true, "&quot;", 1},
        {'"', 0, false, "\"", 1},
        {'\'', 0, true, "&apos;", 1},
        {'\'', 0, false, "'", 1},
        {'\t', 0, true, "_", 1},
        {0, 0, true, "_", 1},
        {0x1F, 0, true, "_", 1},
        {'A', 0, true, "A", 1},
        {0xE9, 0, true, "\xC3\xA9", 1},
        {0x20AC, 0, true, "\xE2\x82\xAC", 1},
        // U+1F600 as its pair: one 4-byte sequence.
        {0xD83D, 0xDE00, true, "\xF0\x9F\x98\x80", 2},
        {0xDBFF, 0xDFFF, true, "\xF4\x8F\xBF\xBF", 2},
        // Not characters: the replacement character, one unit at a time.
        {0xD83D, 'A', true, "\xEF\xBF\xBD", 1},
        {0xD83D, 0, true, "\xEF\xBF\xBD", 1},
        {0xDE00, 0xDE00, true, "\xEF\xBF\xBD", 1},
        {0xFFFE, 0, true, "\xEF\xBF\xBD", 1},
        {0xFFFF, 0, true, "\xEF\xBF\xBD", 1},
        {0xFFFD, 0, true, "\xEF\xBF\xBD", 1},
    };
    for (const auto& c : cases) {
        char out[kEscapeXmlCharRoom];
        // Both start at a value that no case expects, so a call that leaves one of them unset
        // fails the checks below.
        unsigned count = 99, consumed = 99;
        ASSERT_EQ(EscapeXmlChar(c.c, out, &count, c.quotes, c.next, &consumed), kResultOk);
        EXPECT_STREQ(out, c.text) << std::hex << c.c;
        // The count leaves out the terminator, which is written all the same, as the string
        // comparison above relies on it.
        EXPECT_EQ(count, std::strlen(c.text)) << std::hex << c.c;
        EXPECT_EQ(consumed, c.consumed) << std::hex << c.c;
    }
    char out[kEscapeXmlCharRoom];
    EXPECT_EQ(EscapeXmlChar('&', out, nullptr, false), kResultOk); // the count is optional
    EXPECT_STREQ(out, "&amp;");
    // Unlike the count, the output buffer is required.
    EXPECT_EQ(EscapeXmlChar('&', nullptr, nullptr, false), kErrBadArgument);
}

// Writes one format into a fresh buffer, because `CreateRpr` refuses one that already holds text.
// `fonts` may stay null unless the format marks a font index. The result is checked with EXPECT
// since gtest's ASSERT macros cannot be used in a function that returns a value.
std::string Rpr(const DCharFormat& format, const DXmlFontsPart* fonts = nullptr) {
    Buffer b;
    EXPECT_EQ(CreateRpr(&format, fonts, &b.data, &b.length), kResultOk);
    return b.Text();
}

// The paragraph counterpart of `Rpr`. `styles` may stay null for formats that do not refer to a
// style.
std::string Ppr(const DParaFormat& format, const DXmlStylesPart* styles = nullptr) {
    Buffer b;
    EXPECT_EQ(CreatePpr(&format, styles, &b.data, &b.length), kResultOk);
    return b.Text();
}

// Builds a format from a lambda, so that a whole format can be written as one expression inside a
// table row.
DCharFormat Char(const std::function<void(DCharFormat&)>& set) {
    DCharFormat f;
    set(f);
    return f;
}

DParaFormat Para(const std::function<void(DParaFormat&)>& set) {
    DParaFormat f;
    set(f);
    return f;
}

TEST(XmlPropertyWriter, RunPropertyTexts) {
    using A = DCharFormat;
    // Setting a field is not enough to have it written: the attribute must also be marked with
    // `SetAttributeChange`. A marked attribute is written even at its default, as the lone `kBold`
    // shows. An empty expected text means that the `w:rPr` wrapper is left out as well.
    const struct {
        DCharFormat format;
        const char* xml;
    } cases[] = {
        {Char([](A&) {}), ""},
        {Char([](A& f) { f.SetAttributeChange(A::kBold, true); }),
         "<w:rPr><w:b w:val=\"false\"/></w:rPr>"},
        {Char([](A& f) {
             // The attributes are marked in the order caps, bold, italic but come out as bold,
             // italic, caps: the writer's order of elements is fixed and does not follow the
             // marking.
             f.m_bold = f.m_caps = 1;
             f.SetAttributeChange(A::kCaps, true);
             f.SetAttributeChange(A::kBold, true);
             f.SetAttributeChange(A::kItalic, true);
         }),
         "<w:rPr><w:b w:val=\"true\"/><w:i w:val=\"false\"/><w:caps w:val=\"true\"/></w:rPr>"},
        // Vertical position: back to the baseline is written too.
        {Char([](A& f) {
             f.m_verticalPosition = 0;
             f.SetAttributeChange(A::kSuperscript, true);
         }),
         "<w:rPr><w:vertAlign w:val=\"baseline\"/></w:rPr>"},
        {Char([](A& f) {
             // 3 is a position without a text, so no element is written, and with nothing inside
             // it the wrapper goes too.
             f.m_verticalPosition = 3;
             f.SetAttributeChange(A::kSubscript, true);
         }),
         ""},
        {Char([](A& f) {
             f.m_verticalPosition = 2;
             f.SetAttributeChange(A::kSubscript, true);
         }),
         "<w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr>"},
        {Char([](A& f) {
             // Both marks refer to the one position field. They must give a single `w:vertAlign`,
             // and the value 1 decides that it says superscript.
             f.m_verticalPosition = 1;
             f.SetAttributeChange(A::kSuperscript, true);
             f.SetAttributeChange(A::kSubscript, true);
         }),
         "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"},
        {Char([](A& f) {
             // No underline is written as `none`, which is needed to take away an underline that
             // comes from a style.
             f.m_underline = 0;
             f.SetAttributeChange(A::kUnderline, true);
         }),
         "<w:rPr><w:u w:val=\"none\"/></w:rPr>"},
        {Char([](A& f) {
             // A kind without a text, here 5 and below 56, is left out in silence and the call
             // still succeeds.
             f.m_underline = 5;
             f.SetAttributeChange(A::kUnderline, true);
         }),
         ""},
        {Char([](A& f) {
             f.m_underline = 56;
             f.SetAttributeChange(A::kUnderline, true);
         }),
         ""},
        {Char([](A& f) {
             // The size goes out as the field holds it. `w:sz` counts half-points, so 28 means 14
             // points.
             f.m_color = 0xFF0000;
             f.m_size = 28;
             f.SetAttributeChange(A::kColor, true);
             f.SetAttributeChange(A::kSize, true);
         }),
         "<w:rPr><w:color w:val=\"FF0000\"/><w:sz w:val=\"28\"/></w:rPr>"},
        {Char([](A& f) {
             f.SetSimpleTextBackground(0x00FF00);
             f.SetAttributeChange(A::kBackground, true);
         }),
         "<w:rPr><w:shd w:fill=\"00FF00\"/></w:rPr>"},
        {Char([](A& f) {
             f.SetAttributeChange(A::kStyle, true); // not written
         }),
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rpr(c.format), c.xml);

    // Font names are UTF-8 with the attribute's special characters escaped, whatever the
    // encoding they are held in.
    DCharFormat named;
    // Eight UTF-16 units: two Chinese characters, `&`, `<`, a quote and `x`, then a surrogate
    // pair. The pair must come out as one 4-byte UTF-8 sequence, and the same name is written for
    // both `w:ascii` and `w:hAnsi`.
    const uint16_t wide[] = {0x5B8B, 0x4F53, '&', '<', '"', 'x', 0xD83D, 0xDE00};
    ASSERT_EQ(named.m_fontName.SetString(wide, 8, VString::kEncodeUTF16LE), kResultOk);
    named.SetAttributeChange(A::kFontName, true);
    EXPECT_EQ(Rpr(named), "<w:rPr><w:rFonts w:ascii=\"\xE5\xAE\x8B\xE4\xBD\x93&amp;&lt;&quot;x"
                          "\xF0\x9F\x98\x80\" w:hAnsi=\"\xE5\xAE\x8B\xE4\xBD\x93&amp;&lt;&quot;x"
                          "\xF0\x9F\x98\x80\"/></w:rPr>");

    // The buffer must be empty on entry; a font index needs the fonts part.
    Buffer b;
    ASSERT_EQ(InsertToBuffer(0, "x", 1, &b.data, &b.length), kResultOk);
    EXPECT_EQ(CreateRpr(&named, nullptr, &b.data, &b.length), kErrBadArgument);
    DCharFormat indexed;
    // The named format above was written without a fonts part because it carries its own name. An
    // index can be turned into a name only through the part, so the call fails instead of dropping
    // the font.
    indexed.SetAttributeChange(A::kFont, true);
    Buffer c;
    EXPECT_EQ(CreateRpr(&indexed, nullptr, &c.data, &c.length), kErrMissingObject);
}

TEST(XmlPropertyWriter, ParagraphPropertyTexts) {
    using A = DParaFormat;
    // As with runs, only marked attributes are written, and an empty expected text means no
    // `w:pPr` at all. The rows with several attributes also fix the order in which the elements
    // and their attributes appear.
    const struct {
        DParaFormat format;
        const char* xml;
    } cases[] = {
        {Para([](A&) {}), ""},
        {Para([](A& f) {
             f.m_alignment = 1;
             f.m_spaceAfter = 120;
             f.SetAttributeChange(A::kAlignment, true);
             f.SetAttributeChange(A::kSpaceAfter, true);
         }),
         "<w:pPr><w:jc w:val=\"center\"/><w:spacing w:after=\"120\"/></w:pPr>"},
        {Para([](A& f) {
             // The round trip below covers the alignments 0 to 4. 5 is the first value past them
             // and writes nothing.
             f.m_alignment = 5;
             f.SetAttributeChange(A::kAlignment, true);
         }),
         ""},
        {Para([](A& f) {
             // The format's left indent is where the first line starts, while `w:left` is where
             // the other lines start. The writer therefore adds the hanging part: 720 + 240 = 960,
             // and the first line begins at 960 - 240 = 720.
             f.m_leftIndent = 720;
             f.m_hangingIndent = 240;
             f.SetAttributeChange(A::kLeftIndent, true);
             f.SetAttributeChange(A::kHangingIndent, true);
         }),
         "<w:pPr><w:ind w:left=\"960\" w:hanging=\"240\"/></w:pPr>"},
        {Para([](A& f) {
             // A hanging indent forces `w:left` even though the left indent is not marked: 0 + 240
             // = 240. Without it the first line would start 240 to the left of the indent that the
             // format means. Negative indents are written with their sign.
             f.m_rightIndent = -100;
             f.m_hangingIndent = 240;
             f.SetAttributeChange(A::kRightIndent, true);
             f.SetAttributeChange(A::kHangingIndent, true);
             f.SetAttributeChange(A::kFirstLineIndent, true); // 0: not written
         }),
         "<w:pPr><w:ind w:right=\"-100\" w:hanging=\"240\" w:left=\"240\"/></w:pPr>"},
        {Para([](A& f) {
             // Levels count from 1 in the format and from 0 in `w:ilvl`, so 1 is written as 0. The
             // list number goes out unchanged.
             f.m_listLevel = 1;
             f.m_list = 4;
             f.SetAttributeChange(A::kListLevel, true);
             f.SetAttributeChange(A::kList, true);
         }),
         "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/></w:numPr></w:pPr>"},
        // Out of a list: the level element still names a level that exists.
        {Para([](A& f) {
             f.m_listLevel = 0;
             f.SetAttributeChange(A::kListLevel, true);
         }),
         "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>"},
        // Exact spacing as the format defines it; multiple spacing says so too.
        {Para([](A& f) {
             // The arguments are the value, then the exact flag, then the at-least flag. With
             // neither flag the spacing is a multiple.
             f.SetLineSpacing(300, true, false);
             f.SetAttributeChange(A::kLineSpacing, true);
         }),
         "<w:pPr><w:spacing w:line=\"300\" w:lineRule=\"exact\"/></w:pPr>"},
        {Para([](A& f) {
             // Space before and line spacing share one `w:spacing` element; a second element for
             // the same property must not appear.
             f.SetLineSpacing(300, false, true);
             f.m_spaceBefore = 60;
             f.SetAttributeChange(A::kSpaceBefore, true);
             f.SetAttributeChange(A::kLineSpacing, true);
         }),
         "<w:pPr><w:spacing w:before=\"60\" w:line=\"300\" w:lineRule=\"atLeast\"/></w:pPr>"},
        {Para([](A& f) {
             // With the rule `auto` the value counts 240ths of a line, so 360 stands for one and a
             // half lines.
             f.SetLineSpacing(360, false, false);
             f.SetAttributeChange(A::kLineSpacing, true);
         }),
         "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/></w:pPr>"},
        {Para([](A& f) { f.SetAttributeChange(A::kKeepCharStyle, true); }), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ppr(c.format), c.xml);

    // A style index is written as the style's id, which needs the styles part; without the part
    // the call fails.
    DParaFormat styled;
    styled.SetAttributeChange(A::kIstd, true);
    Buffer b;
    EXPECT_EQ(CreatePpr(&styled, nullptr, &b.data, &b.length), kErrMissingObject);
}

// ---- Round trip ----

/// Fonts with names that need care, and a styles part with a few styles.
class CodecParts {
public:
    // The fonts part is loaded first because loading the styles takes it as an argument. Both
    // loads must succeed for the round trips to mean anything.
    CodecParts() {
        // One plain name, one outside ASCII, and one with an ampersand, an angle bracket and
        // quotes, so that a name which is escaped wrongly cannot be found again.
        const std::string fontsXml =
            "<w:fonts xmlns:w=\"x\"><w:font w:name=\"Cambria\"/><w:font w:name=\"\xE5\xAE\x8B"
            "\xE4\xBD\x93\"/><w:font w:name=\"A&amp;B &lt;&quot;C&quot;\"/></w:fonts>";
        fontParams = files.Params(files.MakeStream("XMLFontsPart.xml", fontsXml), 0, true);
        EXPECT_EQ(fonts.Load(&fontParams, nullptr, "Calibri"), kResultOk);
        // `Normal` is the default style, `Heading1` is based on it and `Quote` stands alone. The
        // tests below look these styles up by id.
        const std::string stylesXml =
            "<w:styles xmlns:w=\"x\"><w:style w:type=\"paragraph\" w:default=\"1\" "
            "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
            "<w:basedOn w:val=\"Normal\"/></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/>"
            "</w:style></w:styles>";
        styleParams = files.Params(files.MakeStream("XMLStylesPart.xml", stylesXml), 0, true);
        EXPECT_EQ(styles.Load(&styleParams, &fonts), kResultOk);
    }
    // The parts are unloaded in the reverse order of loading, the styles before the fonts they
    // were loaded with.
    ~CodecParts() {
        EXPECT_EQ(styles.UnLoad(true), kResultOk);
        EXPECT_EQ(fonts.UnLoad(true), kResultOk);
    }

    // Members are destroyed in reverse order of declaration, so `files`, which made the streams,
    // outlives the parts that were loaded from them.
    xmltest::PartFiles files;
    XmlDataLoadParams fontParams, styleParams;
    DXmlFontsPart fonts;
    DXmlStylesPart styles;
};

/// One written attribute: sets it on a format, and tells whether the format read back holds
/// the same value. Attributes of one group write the same element and are not combined.
struct CharAttribute {
    // More than a name for messages: the combined test picks out entries by comparing this text,
    // so renaming a label changes what that test covers.
    const char* label;
    int group;
    std::function<void(DCharFormat&, const CodecParts&)> set;
    std::function<bool(const DCharFormat& written, const DCharFormat& read)> same;
};

// Lists the values to try for each run attribute. Font indexes are looked up in `parts` while the
// list is built, so the list must be used with that same object.
std::vector<CharAttribute> CharAttributes(const CodecParts& parts) {
    using A = DCharFormat;
    std::vector<CharAttribute> list;
    // The member pointers let one pair of lambdas serve all six toggles. The lambdas outlive this
    // table, so they capture their row by value.
    const struct {
        const char* label;
        unsigned attribute;
        uint8_t A::*field;
    } toggles[] = {{"bold", A::kBold, &A::m_bold},
                   {"italic", A::kItalic, &A::m_italic},
                   {"strike", A::kStrike, &A::m_strike},
                   {"dstrike", A::kDoubleStrike, &A::m_doubleStrike},
                   {"smallCaps", A::kSmallCaps, &A::m_smallCaps},
                   {"caps", A::kCaps, &A::m_caps}};
    int group = 0;
    for (const auto& t : toggles) {
        // Off is tried as well as on, since a toggle that is off is written explicitly and must be
        // read back that way.
        for (uint8_t on = 0; on < 2; ++on) {
            list.push_back({t.label, group,
                            [t, on](A& f, const CodecParts&) {
                                f.*t.field = on;
                                f.SetAttributeChange(t.attribute, true);
                            },
                            [t](const A& w, const A& r) { return w.*t.field == r.*t.field; }});
        }
        ++group;
    }
    // Shared by the three entries below: the position field is compared, whichever of the two
    // marks caused it to be written.
    const auto vertical = [](const A& w, const A& r) {
        return w.m_verticalPosition == r.m_verticalPosition;
    };
    list.push_back({"superscript", group,
                    [](A& f, const CodecParts&) {
                        f.m_verticalPosition = 1;
                        f.SetAttributeChange(A::kSuperscript, true);
                    },
                    vertical});
    list.push_back({"baseline", group,
                    [](A& f, const CodecParts&) {
                        f.m_verticalPosition = 0;
                        f.SetAttributeChange(A::kSuperscript, true);
                    },
                    vertical});
    // `group++` hands the current number to this entry and then moves on, closing the group of
    // vertical positions.
    list.push_back({"subscript", group++,
                    [](A& f, const CodecParts&) {
                        f.m_verticalPosition = 2;
                        f.SetAttributeChange(A::kSubscript, true);
                    },
                    vertical});
    for (uint32_t color : {0x000000u, 0xFF0000u, 0x1F4E79u, 0xFFFFFFu}) {
        list.push_back({"color", group,
                        [color](A& f, const CodecParts&) {
                            f.m_color = color;
                            f.SetAttributeChange(A::kColor, true);
                        },
                        [](const A& w, const A& r) { return w.m_color == r.m_color; }});
    }
    ++group;
    for (uint32_t fill : {0x000000u, 0xFFFF00u, 0x123456u}) {
        list.push_back({"background", group,
                        [fill](A& f, const CodecParts&) {
                            f.SetSimpleTextBackground(fill);
                            f.SetAttributeChange(A::kBackground, true);
                        },
                        [](const A& w, const A& r) {
                            return w.GetSimpleTextBackground() == r.GetSimpleTextBackground();
                        }});
    }
    ++group;
    // In half-points, so these are 1, 12, 72 and 1638 points.
    for (uint32_t size : {2u, 24u, 144u, 3276u}) {
        list.push_back({"size", group,
                        [size](A& f, const CodecParts&) {
                            f.m_size = size;
                            f.SetAttributeChange(A::kSize, true);
                        },
                        [](const A& w, const A& r) { return w.m_size == r.m_size; }});
    }
    ++group;
    // The numbering has gaps. A kind without a text, such as 5, would write nothing and could not
    // be read back, so it must not be added here.
    for (uint8_t kind : {0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 20, 23, 25, 26, 27, 39, 43, 55}) {
        list.push_back({"underline", group,
                        [kind](A& f, const CodecParts&) {
                            f.m_underline = kind;
                            f.SetAttributeChange(A::kUnderline, true);
                        },
                        [](const A& w, const A& r) { return w.m_underline == r.m_underline; }});
    }
    ++group;
    const auto sameFont = [](const A& w, const A& r) { return w.m_font == r.m_font; };
    // These are the names as they read after unescaping, so finding them also shows that the part
    // decoded its XML. If a lookup failed, the entries below would test a meaningless index.
    for (const char* name : {"Cambria", "\xE5\xAE\x8B\xE4\xBD\x93", "A&B <\"C\""}) {
        const unsigned index = parts.fonts.FindFont(name);
        EXPECT_NE(index, DXmlFontsPart::kNoFont) << name;
        list.push_back({"font index", group,
                        [index](A& f, const CodecParts&) {
                            f.m_font = uint16_t(index);
                            f.SetAttributeChange(A::kFont, true);
                        },
                        sameFont});
        // By name: what is read back is the index of that name.
        list.push_back({"font name", group,
                        [name, index](A& f, const CodecParts&) {
                            EXPECT_EQ(f.m_fontName.SetString(name, unsigned(std::strlen(name)),
                                                             VString::kEncodeUTF8),
                                      kResultOk);
                            // The index is set but not marked, so it is not written. It is there
                            // for `sameFont`, which expects the reader to have turned the written
                            // name back into this index.
                            f.m_font = uint16_t(index);
                            f.SetAttributeChange(A::kFontName, true);
                        },
                        sameFont});
    }
    return list;
}

/// The text read back the way formatting is resolved: the stated properties over defaults.
ResultCode ReadBackChar(const std::string& xml, const CodecParts& parts, DCharFormat* format) {
    // The source points into `xml` without copying it, so the string must live as long as the
    // tokenizer is in use.
    XMLMemorySource source{xml.data(), xml.size(), 0};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};
    // The first item, the start of the property element, is taken here before the tokenizer is
    // handed to the property parser.
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk ||
        tokenizer.ParseItem(&item) != kXMLOk)
        return kErrFailed;
    // `stated` receives the values found in the text, `used` tells which of them were present, and
    // `resolved` starts from the defaults and takes over only those.
    wdSmallCHP stated, used, resolved;
    // Without this, leftover marks could make properties that the text does not mention count as
    // stated.
    ClearUsedRecord(&used);
    OSTX_TRY(ParseCharacterProperties(&tokenizer, &parts.styles, &parts.fonts, &stated, &used,
                                      nullptr, nullptr));
    ApplyUsedCharacterProperties(&resolved, stated, used);
    ConvertChpToCharFormat(&resolved, format, false, nullptr);
    return kResultOk;
}

// Works like `ReadBackChar`, but `pap` is both input and output: what the caller has put there is
// the base, and the stated properties are laid over it. A caller can thus play the part of a
// style, or pass a fresh record to start from defaults.
ResultCode ReadBackPara(const std::string& xml, const CodecParts& parts, wdSmallPAP* pap,
                        DParaFormat* format) {
    XMLMemorySource source{xml.data(), xml.size(), 0};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk ||
        tokenizer.ParseItem(&item) != kXMLOk)
        return kErrFailed;
    wdSmallPAP stated, used;
    ClearUsedRecord(&used);
    OSTX_TRY(ParseParagraphProperties(&tokenizer, &parts.styles, &parts.fonts, &stated, &used,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ApplyUsedParagraphProperties(pap, stated, used);
    ConvertPapToParaFormat(pap, format, false, nullptr);
    return kResultOk;
}

struct ParaAttribute {
    const char* label;
    int group;
    std::function<void(DParaFormat&)> set;
    // Also gets the resolved record, because the list level, list number and style index are
    // compared there and not on the converted format.
    std::function<bool(const DParaFormat& written, const DParaFormat& read, const wdSmallPAP&)>
        same;
};

// Lists the values to try for each paragraph attribute. Style indexes come from `parts`, so the
// list belongs to that object.
std::vector<ParaAttribute> ParaAttributes(const CodecParts& parts) {
    using A = DParaFormat;
    std::vector<ParaAttribute> list;
    int group = 0;
    for (uint32_t alignment = 0; alignment < 5; ++alignment) {
        list.push_back({"alignment", group,
                        [alignment](A& f) {
                            f.m_alignment = alignment;
                            f.SetAttributeChange(A::kAlignment, true);
                        },
                        [](const A& w, const A& r, const wdSmallPAP&) {
                            return w.m_alignment == r.m_alignment;
                        }});
    }
    ++group;
    // The indents write one element together; their combinations are cases of their own.
    const auto indents = [](const A& w, const A& r, const wdSmallPAP&) {
        return w.m_leftIndent == r.m_leftIndent && w.m_rightIndent == r.m_rightIndent &&
               w.m_firstLineIndent == r.m_firstLineIndent && w.m_hangingIndent == r.m_hangingIndent;
    };
    // The flags say which indents are marked. An indent that is not marked must be 0 here, since
    // it is not written and reads back as the default.
    const struct {
        int32_t left, right, first, hanging;
        bool l, r, f, h;
    } indentCases[] = {
        {720, 0, 0, 0, true, false, false, false},  {-360, 0, 0, 0, true, false, false, false},
        {0, 1440, 0, 0, false, true, false, false}, {0, -144, 0, 0, false, true, false, false},
        {0, 0, 360, 0, false, false, true, false},  {0, 0, 0, 240, false, false, false, true},
        {720, 0, 0, 240, true, false, false, true}, {720, 200, 360, 0, true, true, true, false},
        {1080, 72, 0, 360, true, true, true, true},
    };
    for (const auto& c : indentCases) {
        list.push_back({"indents", group,
                        [c](A& f) {
                            f.m_leftIndent = c.left;
                            f.m_rightIndent = c.right;
                            f.m_firstLineIndent = c.first;
                            f.m_hangingIndent = c.hanging;
                            f.SetAttributeChange(A::kLeftIndent, c.l);
                            f.SetAttributeChange(A::kRightIndent, c.r);
                            f.SetAttributeChange(A::kFirstLineIndent, c.f);
                            f.SetAttributeChange(A::kHangingIndent, c.h);
                        },
                        indents});
    }
    ++group;
    for (uint32_t before : {0u, 120u, 480u}) {
        list.push_back({"before", group,
                        [before](A& f) {
                            f.m_spaceBefore = before;
                            f.SetAttributeChange(A::kSpaceBefore, true);
                        },
                        [](const A& w, const A& r, const wdSmallPAP&) {
                            return w.m_spaceBefore == r.m_spaceBefore;
                        }});
    }
    for (uint32_t after : {0u, 200u}) {
        // Given a group of its own, although it shares the `w:spacing` element with the space
        // before. The pairs then check that several attributes are merged into one element.
        list.push_back({"after", group + 1,
                        [after](A& f) {
                            f.m_spaceAfter = after;
                            f.SetAttributeChange(A::kSpaceAfter, true);
                        },
                        [](const A& w, const A& r, const wdSmallPAP&) {
                            return w.m_spaceAfter == r.m_spaceAfter;
                        }});
    }
    group += 2;
    // Two values each for multiple, exact and at-least spacing. The flags are compared along with
    // the value, because the same number means different things under each rule.
    const struct {
        uint32_t value;
        bool exact, atLeast;
    } lines[] = {{240, false, false}, {360, false, false}, {300, true, false},
                 {12, true, false},   {300, false, true},  {1000, false, true}};
    for (const auto& l : lines) {
        list.push_back({"line", group,
                        [l](A& f) {
                            f.SetLineSpacing(l.value, l.exact, l.atLeast);
                            f.SetAttributeChange(A::kLineSpacing, true);
                        },
                        [](const A& w, const A& r, const wdSmallPAP&) {
                            return w.m_lineSpacing == r.m_lineSpacing && w.m_exact == r.m_exact &&
                                   w.m_atLeast == r.m_atLeast;
                        }});
    }
    ++group;
    // A list is read back only with its number: the level alone is checked on the record.
    for (uint8_t level : {1, 2, 9}) {
        list.push_back({"list level", group,
                        [level](A& f) {
                            f.m_listLevel = level;
                            f.SetAttributeChange(A::kListLevel, true);
                        },
                        [](const A& w, const A&, const wdSmallPAP& pap) {
                            // The record counts levels from 0 and the format from 1, so level 9 is
                            // read back as 8.
                            return pap.ilvl + 1 == w.m_listLevel;
                        }});
    }
    for (uint16_t number : {1, 7, 300}) {
        // A separate group from the level, so that pairs put both elements into one `w:numPr`.
        list.push_back(
            {"list", group + 1,
             [number](A& f) {
                 f.m_list = number;
                 f.SetAttributeChange(A::kList, true);
             },
             [](const A& w, const A&, const wdSmallPAP& pap) { return pap.ilfo == w.m_list; }});
    }
    group += 2;
    for (const char* id : {"Normal", "Heading1", "Quote"}) {
        const uint32_t istd = parts.styles.GetIndexFromId(id);
        list.push_back({"style index", group,
                        [istd](A& f) {
                            f.m_istd = istd;
                            f.SetAttributeChange(A::kIstd, true);
                        },
                        [istd](const A&, const A&, const wdSmallPAP& pap) {
                            // Checked on the record, which holds the index that the reader found
                            // for the written id.
                            return uint32_t(pap.istd) == istd;
                        }});
    }
    return list;
}

/// Calls `fn` for each attribute alone and each pair of attributes of different groups.
template <typename Attribute, typename Fn>
void ForEachPair(const std::vector<Attribute>& list, const Fn& fn) {
    // Starting `j` at `i` gives the case of an attribute alone: it is passed twice, and setting it
    // a second time changes nothing. Beyond that, each pair is visited once, with the earlier
    // entry first.
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i; j < list.size(); ++j) {
            if (j == i || list[i].group != list[j].group)
                fn(list[i], list[j]);
        }
    }
}

TEST(XmlPropertyRoundTrip, CharacterFormatsReadBackAloneAndInPairs) {
    CodecParts parts;
    const std::vector<CharAttribute> attributes = CharAttributes(parts);
    // A failed ASSERT inside the lambda leaves only that one call, so the loop goes on. The
    // counter shows how many pairs got to the end.
    unsigned checked = 0;
    ForEachPair(attributes, [&](const CharAttribute& a, const CharAttribute& b) {
        DCharFormat written;
        a.set(written, parts);
        b.set(written, parts);
        const std::string xml = Rpr(written, &parts.fonts);
        DCharFormat read;
        ASSERT_EQ(ReadBackChar(xml, parts, &read), kResultOk) << xml;
        // Both comparisons are needed: one attribute may come through intact while the other is
        // lost or overwritten.
        EXPECT_TRUE(a.same(written, read)) << a.label << ": " << xml;
        EXPECT_TRUE(b.same(written, read)) << b.label << ": " << xml;
        ++checked;
    });
    // All together.
    DCharFormat all;
    // Font names are left out so that the font is given by index alone. With subscript left out
    // too, the last position set is the baseline.
    for (const CharAttribute& a : attributes) {
        if (std::strcmp(a.label, "font name") != 0 && std::strcmp(a.label, "subscript") != 0)
            a.set(all, parts); // the last of each group stays
    }
    Buffer b;
    ASSERT_EQ(CreateRpr(&all, &parts.fonts, &b.data, &b.length), kResultOk);
    DCharFormat read;
    ASSERT_EQ(ReadBackChar(b.Text(), parts, &read), kResultOk);
    for (const CharAttribute& a : attributes) {
        if (std::strcmp(a.label, "font name") != 0 && std::strcmp(a.label, "subscript") != 0 &&
            std::strcmp(a.label, "font index") != 0) {
            // The comparison is against `all` and not against the entry's own value, so entries
            // that a later one replaced hold as well: each colour entry compares the last colour,
            // 0xFFFFFF.
            EXPECT_TRUE(a.same(all, read)) << a.label << ": " << b.Text();
        }
    }
    // Guards against a list that has shrunk or pairs that broke off early. The 50 entries give 50
    // single cases and 1225 pairs, less 192 pairs within a group, which makes 1083.
    EXPECT_GT(checked, 1000u);
}

TEST(XmlPropertyRoundTrip, ParagraphFormatsReadBackAloneAndInPairs) {
    CodecParts parts;
    const std::vector<ParaAttribute> attributes = ParaAttributes(parts);
    ForEachPair(attributes, [&](const ParaAttribute& a, const ParaAttribute& b) {
        DParaFormat written;
        a.set(written);
        b.set(written);
        const std::string xml = Ppr(written, &parts.styles);
        // A new record for each pair, so that nothing read for an earlier pair can stand in for a
        // property that is missing from this text.
        wdSmallPAP pap;
        DParaFormat read;
        ASSERT_EQ(ReadBackPara(xml, parts, &pap, &read), kResultOk) << xml;
        EXPECT_TRUE(a.same(written, read, pap)) << a.label << ": " << xml;
        EXPECT_TRUE(b.same(written, read, pap)) << b.label << ": " << xml;
    });
}

TEST(XmlPropertyRoundTrip, MultipleSpacingOverAnExactStyleStaysMultiple) {
    // A style's exact spacing under direct multiple spacing: the written rule must override.
    CodecParts parts;
    wdSmallPAP pap;
    // A negative line value with the multiple flag off is exact spacing in the record.
    // `ReadBackPara` keeps this as the base under the direct formatting.
    pap.dyaLine = -300;
    pap.fMultLinespace = 0;
    DParaFormat direct;
    direct.SetLineSpacing(360, false, false);
    direct.SetAttributeChange(DParaFormat::kLineSpacing, true);
    DParaFormat read;
    ASSERT_EQ(ReadBackPara(Ppr(direct, &parts.styles), parts, &pap, &read), kResultOk);
    // Had the text given the line value without its rule, the record could have kept the flag of
    // the style. Both fields must change.
    EXPECT_EQ(pap.dyaLine, 360);
    EXPECT_EQ(pap.fMultLinespace, 1);
}

TEST(XmlPropertyRoundTrip, BaselineOverARaisedStyleIsBaseline) {
    DCharFormat direct;
    direct.m_verticalPosition = 0;
    direct.SetAttributeChange(DCharFormat::kSuperscript, true);
    const std::string xml = Rpr(direct);
    // The parsing is spelled out here because `ReadBackChar` resolves over defaults, while this
    // case needs a base that is already raised.
    XMLMemorySource source{xml.data(), xml.size(), 0};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};
    ASSERT_EQ(tokenizer.Initialize(XMLMemoryRead, &source), kXMLOk);
    ASSERT_EQ(tokenizer.ParseItem(&item), kXMLOk);
    wdSmallCHP stated, used, resolved;
    ClearUsedRecord(&used);
    resolved.issIco = 1; // superscript from the style
    ASSERT_EQ(
        ParseCharacterProperties(&tokenizer, nullptr, nullptr, &stated, &used, nullptr, nullptr),
        kResultOk);
    ApplyUsedCharacterProperties(&resolved, stated, used);
    // Only the low three bits are compared; the rest of the field does not matter here.
    EXPECT_EQ(resolved.issIco & 7, 0);
}

TEST(XmlPropertyRoundTrip, StyleIdsReadAsTheirIndexes) {
    CodecParts parts;
    // Written by hand, since `CreateRpr` does not write a character style. The nested `w:rPr`
    // holds the properties of the paragraph mark and goes into a record of its own.
    const std::string xml = "<w:pPr><w:pStyle w:val=\"Quote\"/><w:rPr><w:rStyle "
                            "w:val=\"Heading1\"/></w:rPr></w:pPr>";
    XMLMemorySource source{xml.data(), xml.size(), 0};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};
    ASSERT_EQ(tokenizer.Initialize(XMLMemoryRead, &source), kXMLOk);
    ASSERT_EQ(tokenizer.ParseItem(&item), kXMLOk);
    wdSmallPAP pap;
    wdSmallCHP mark;
    // Null is passed for the used record, so the values are checked directly in `pap` and `mark`,
    // with no resolving step.
    ASSERT_EQ(ParseParagraphProperties(&tokenizer, &parts.styles, &parts.fonts, &pap, nullptr,
                                       &mark, nullptr, nullptr, nullptr, nullptr, nullptr),
              kResultOk);
    // Makes the next comparison meaningful: with an index of 0, a record that was merely zeroed
    // would pass.
    EXPECT_NE(parts.styles.GetIndexFromId("Quote"), 0u);
    EXPECT_EQ(uint32_t(pap.istd), parts.styles.GetIndexFromId("Quote"));
    EXPECT_EQ(mark.istd, parts.styles.GetIndexFromId("Heading1"));
}

TEST(XmlPropertyRoundTrip, StyleFromTheSortedListIsWrittenById) {
    CodecParts parts;
    // Styles have two numberings: the index that `GetIndexFromId` returns, and the position in the
    // sorted list. `m_style` holds the latter, so the index is converted first. The text must name
    // the id and neither number.
    unsigned heading = 0;
    ASSERT_TRUE(
        parts.styles.GetStyleIndexFromIstd(parts.styles.GetIndexFromId("Heading1"), &heading));
    DParaFormat f;
    f.m_style = heading;
    f.SetAttributeChange(DParaFormat::kStyle, true);
    EXPECT_EQ(Ppr(f, &parts.styles), "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>");
    f.m_style = DXmlStylesPart::kNormalListIndex;
    EXPECT_EQ(Ppr(f, &parts.styles), "<w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>");
}

TEST(XmlPropertyWriterPeer, WrittenTextsAreWellFormedXml) {
    CodecParts parts;
    std::string all;
    ForEachPair(CharAttributes(parts), [&](const CharAttribute& a, const CharAttribute& b) {
        DCharFormat f;
        a.set(f, parts);
        b.set(f, parts);
        // The character `'\0'` is appended as a separator; a string literal `"\0"` would add
        // nothing. The script splits at these bytes and drops the empty piece behind the last one.
        all += Rpr(f, &parts.fonts) + '\0';
    });
    // Added to the same string, so one Python process checks the run and paragraph texts together.
    ForEachPair(ParaAttributes(parts), [&](const ParaAttribute& a, const ParaAttribute& b) {
        DParaFormat f;
        a.set(f);
        b.set(f);
        all += Ppr(f, &parts.styles) + '\0';
    });
    testsupport::ScopedDir dir;
    const std::string path = dir / "texts.xml";
    testsupport::WriteAll(path, all);
    // Each text inside an element that declares the prefix, parsed by lxml, must give back
    // the element it was written as.
    const char* script = R"(
import sys
from lxml import etree
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
texts = open(sys.argv[1], "rb").read().split(b"\0")[:-1]
bad = 0
for t in texts:
    if not t:
        continue
    try:
        root = etree.fromstring(b'<w:r xmlns:w="' + W.encode() + b'">' + t + b'</w:r>')
        assert len(root) == 1 and root[0].tag in ("{%s}rPr" % W, "{%s}pPr" % W)
    except Exception as e:
        bad += 1
        print("BAD", t.decode("utf-8", "replace"), e)
print("parsed", len(texts) - bad, "bad", bad)
)";
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", script, path}, 120);
    // A malformed text does not change the exit status, as the script catches the exception. A
    // status of 0 shows that Python ran and could import lxml.
    ASSERT_EQ(r.status, 0) << r.err;
    // The count of bad texts decides the result. The newline belongs to the pattern, so it matches
    // the end of the script's closing line; texts that failed are listed in the output.
    EXPECT_NE(r.out.find(" bad 0\n"), std::string::npos) << r.out;
}

} // namespace

} // namespace test_xml_property_writer
