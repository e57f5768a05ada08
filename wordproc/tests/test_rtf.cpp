// The RTF clipboard codec on its own: the bytes the writer puts down for each kind of piece, its
// header in front of any body whatever the font names, and the reader's tokens and tables,
// read back from what the writer made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "fake-model.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/model/rtf-generator.h"
#include "wordproc/model/rtf-parser.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/sttbf.h"

namespace test_rtf {

namespace {

/// A provider with a font table of given names.
class FontProvider : public FakeModel {
public:
    // The position in this list is the font number a piece carries in m_font. It isn't the number
    // in the RTF: the writer numbers fonts by its own table, so Arial, 2 here, comes out as \f1
    // when it is the first font used besides font 0.
    std::vector<std::string> names{"Times New Roman", "Symbol", "Arial"};
    ResultCode GetFont(uint32_t index, wdSmallFFN* font) override {
        // An index past the list is an error rather than a substitute font, so a writer that asks
        // for a font no piece named shows up as a failed result.
        if (index >= names.size())
            return kErrBadArgument;
        return font->name.SetString(names[index].data(), unsigned(names[index].size()),
                                    VString::kEncodeWindows1252);
    }
};

// Binary mode and the stream buffer iterators give the bytes exactly as they lie in the file.
// Formatted reading would skip white space and spoil comparisons that go byte by byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is flushed and closed when the function returns, so a VFile opened on the same path
// afterwards sees all the bytes.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// One run of text with the paragraph and character formats in force for it. Generate gives each
// piece its own RTF group, so no format carries over into the next piece.
struct Piece {
    DParaFormat para;
    DCharFormat chars;
    std::u16string text;
};

/// The writer's document for `pieces`, as bytes.
std::string Generate(const testsupport::ScopedDir& dir, IDataProvider* provider,
                     const std::vector<Piece>& pieces) {
    const std::string path = dir / "out.rtf";
    VFile file;
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which doesn't compile in a function that returns a string.
    EXPECT_EQ(file.Init(path.c_str()), kResultOk);
    EXPECT_EQ(file.Create(), kResultOk);
    EXPECT_EQ(file.Open(VFile::kReadWrite), kResultOk);
    DRTFGenerator writer;
    EXPECT_EQ(writer.Init(&file, provider), kResultOk);
    // The order inside the group shows in the output: paragraph words after \pard, then character
    // words after \plain, then the text in a group of its own. Default formats still leave
    // \pard\plain.
    for (const Piece& p : pieces) {
        EXPECT_EQ(writer.OpenGroup(), kResultOk);
        EXPECT_EQ(writer.WriteParaFormat(p.para), kResultOk);
        EXPECT_EQ(writer.WriteCharFormat(p.chars), kResultOk);
        EXPECT_EQ(writer.WriteText(p.text.data(), unsigned(p.text.size())), kResultOk);
        EXPECT_EQ(writer.CloseGroup(), kResultOk);
    }
    // The header is asked for last though it stands first in the file. Its font and colour tables
    // list what the pieces used, and that is known only once every piece has been written.
    EXPECT_EQ(writer.WriteHeader(), kResultOk);
    // Closed before reading back, since ReadAll opens the same path through a separate stream.
    EXPECT_EQ(file.Close(), kResultOk);
    return ReadAll(path);
}

// The header opens the document's group and leaves it open, so expected outputs add one more
// closing brace after the body. The lone semicolon in the colour table is entry 0, the automatic
// colour, which is why real colours start at \cf1.
const std::string kHeaderOneFont =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New Roman;}}{\\colortbl;}";

} // namespace

// ---- Writer ----

TEST(RtfWriter, PiecesAreWrittenAsTheFixedSubset) {
    struct Case {
        const char* name;
        Piece piece;
        std::string header; // empty: the one-font header without colours
        std::string body;
    };
    Piece red{{}, {}, u"R"};
    // Colours are held as 0xRRGGBB: 0xFF0000 gives \red255\green0\blue0, and the text refers to it
    // as \cf1.
    red.chars.m_color = 0xFF0000;
    Piece arial{{}, {}, u"A"};
    // The only font used is number 2, yet the expected table has two entries: font 0 is listed as
    // \f0 in any case, and Arial follows as \f1.
    arial.chars.m_font = 2;
    Piece hanging{{}, {}, u"H"};
    // RTF measures \li to the body of the paragraph and \fi from there, so the two parts are added
    // for the first word and the hanging part negated for the second: 360 + 360 gives \li720, then
    // \fi-360.
    hanging.para.m_leftIndent = 360; // the format keeps the hanging part apart
    hanging.para.m_hangingIndent = 360;
    Piece shaped{{}, {}, u"S"};
    shaped.para.m_alignment = 1;
    shaped.para.m_spaceBefore = 120;
    shaped.para.SetLineSpacing(360, false, false);
    shaped.chars.m_bold = shaped.chars.m_italic = 1;
    // The size goes out unchanged as \fs32. RTF counts \fs in half points, so this is 16 point
    // text.
    shaped.chars.m_size = 32;
    shaped.chars.m_underline = 1;
    shaped.chars.m_verticalPosition = 1;
    // Special characters inside the text each get a small group, so no space is needed to end the
    // control word. In the control character case 0x01 becomes a space, 0x02 vanishes, 0x0B is a
    // line break and 0x0C a page break. Its literal is split after each escape because b and c are
    // hex digits and would otherwise be read as part of the number.
    const Case cases[] = {
        {"default text", {{}, {}, u"plain"}, "", "{\\pard\\plain{plain}}"},
        {"a brace in the text",
         {{}, {}, u"a{b}"},
         "",
         "{\\pard\\plain{a{\\startbrace}b{\\endbrace}}}"},
        {"a paragraph end, tab and backslash",
         {{}, {}, u"a\tb\\c\r"},
         "",
         "{\\pard\\plain{a{\\tab}b{\\\\}c{\\par}}}"},
        {"red text and its colour table", red,
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New "
         "Roman;}}{\\colortbl;\\red255\\green0\\blue0;}",
         "{\\pard\\plain\\cf1{R}}"},
        {"a second font", arial,
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0\\fprq0 Times New "
         "Roman;}{\\f1\\fnil\\fcharset0\\fprq0 Arial;}}{\\colortbl;}",
         "{\\pard\\plain\\f1{A}}"},
        {"a hanging indent", hanging, "", "{\\pard\\li720\\fi-360\\plain{H}}"},
        {"alignment, spacing and character attributes", shaped, "",
         "{\\pard\\qc\\sb120\\sl360\\simult1\\plain\\b\\i\\ul1\\fs32\\up{S}}"},
        {"control characters",
         {{},
          {},
          std::u16string(u"a\x01"
                         u"b\x02"
                         u"c\x0B\x0C")},
         "",
         "{\\pard\\plain{a{ }b{}c{\\line}{\\page}}}"},
        {"an emoji as one 4-byte sequence",
         {{}, {}, u"\U0001F600"},
         "",
         "{\\pard\\plain{\xF0\x9F\x98\x80}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        FontProvider fonts;
        const std::string header = c.header.empty() ? kHeaderOneFont : c.header;
        // The last brace closes the document's group that the header opened. Comparing the whole
        // file also proves that nothing lies between header and body.
        EXPECT_EQ(Generate(dir, &fonts, {c.piece}), header + c.body + "}");
    }
}

TEST(RtfWriter, ColoursAndFontsAreListedOnceInOrderOfFirstUse) {
    testsupport::ScopedDir dir;
    FontProvider fonts;
    // The pieces have no text, so each leaves an empty {} after its format words, and the searches
    // below can match across neighbouring pieces.
    std::vector<Piece> pieces(3);
    pieces[0].chars.m_color = 0x00FF00;
    pieces[0].chars.m_font = 2;
    pieces[1].chars.m_color = 0x0000FF;
    pieces[1].chars.SetSimpleTextBackground(0x00FF00); // shares the first colour
    pieces[2].chars.m_color = 0x00FF00;
    pieces[2].chars.m_font = 2;
    const std::string out = Generate(dir, &fonts, pieces);
    // The double brace after Arial ends the font table, so the second use of font 2 in the third
    // piece has added no further entry.
    EXPECT_NE(out.find("{\\f1\\fnil\\fcharset0\\fprq0 Arial;}}"), std::string::npos);
    EXPECT_NE(out.find("{\\colortbl;\\red0\\green255\\blue0;\\red0\\green0\\blue255;}"),
              std::string::npos);
    // Green is entry 1 and blue entry 2. The middle piece writes \cf2 for its blue text and \cb1
    // for its green background, and has no \f word because it keeps font 0.
    EXPECT_NE(out.find("\\plain\\cf1\\f1{}}{\\pard\\plain\\cf2\\cb1{}}{\\pard\\plain\\cf1\\f1"),
              std::string::npos);
}

// A font name longer than the room a fixed reserve leaves must not let the header run into
// the body: the body reads back whole after any number of such names.
TEST(RtfWriter, HeaderFitsBeforeTheBodyWhateverTheFontNames) {
    for (size_t length : {10u, 225u, 226u, 300u, 2000u}) {
        SCOPED_TRACE(length);
        testsupport::ScopedDir dir;
        FontProvider fonts;
        // Both names end up in the table though the piece uses only font 1, as font 0 is listed
        // too. The header therefore grows by twice the length, by 4000 characters in the longest
        // case.
        fonts.names = {std::string(length, 'F'), std::string(length, 'G')};
        Piece p{{}, {}, u"body text stays whole"};
        p.chars.m_font = 1;
        p.chars.m_color = 0x123456;
        const std::string out = Generate(dir, &fonts, {p});
        // The tail must still be the closing braces of the piece and of the document, which a body
        // cut short or overwritten at its end would lack.
        EXPECT_EQ(out.substr(out.size() - 2), "}}");
        WriteAll(dir / "in.rtf", out);
        VFile file;
        ASSERT_EQ(file.Init((dir / "in.rtf").c_str()), kResultOk);
        ASSERT_EQ(file.Open(VFile::kRead), kResultOk);
        DRTFParser reader;
        ASSERT_EQ(reader.Init(&file), kResultOk);
        std::string text;
        DRTFParser::Token token;
        ResultCode rc = kResultOk;
        // The caller must parse a table as soon as its token turns up. Otherwise the font names
        // inside it would come through as text tokens and be added to the body text.
        while ((rc = reader.GetNextToken(&token, nullptr)) == kResultOk) {
            if (token.kind == DRTFParser::kTokenFontTable) {
                ASSERT_EQ(reader.ParseFontTable(), kResultOk);
            } else if (token.kind == DRTFParser::kTokenColorTable) {
                ASSERT_EQ(reader.ParseColorTable(), kResultOk);
            } else if (token.kind == DRTFParser::kTokenText) {
                text += token.text;
            }
        }
        // The loop stops on any result but success, so this tells a clean end of file from a read
        // that failed halfway.
        EXPECT_EQ(rc, kErrFileEnd);
        EXPECT_EQ(text, "body text stays whole");
        ASSERT_EQ(reader.GetNumFonts(), 2u);
        const std::string* name = nullptr;
        ASSERT_EQ(reader.GetFontName(1, &name), kResultOk);
        // The full length is compared, so a name cut to some fixed size would fail here.
        EXPECT_EQ(*name, std::string(length, 'G'));
        uint32_t rgb = 0;
        // Entry 0 is the automatic colour, so the piece's colour is entry 1. 0x123456 travels as
        // \red18\green52\blue86 and must be put together again in the same order.
        ASSERT_EQ(reader.GetRGBColor(1, &rgb), kResultOk);
        EXPECT_EQ(rgb, 0x123456u);
        EXPECT_EQ(file.Close(), kResultOk);
    }
}

// ---- Reader ----

namespace {

// A token reduced to what the tests compare. The defaults let an expected token without a number
// be written as kind and text alone, and hasParameter keeps \b apart from \b0, whose number is
// also 0.
struct Read {
    DRTFParser::RTFToken kind;
    std::string text;
    bool hasParameter = false;
    int32_t parameter = 0;
    bool operator==(const Read&) const = default;
};

std::vector<Read> Tokens(const std::string& bytes, ResultCode* last = nullptr) {
    testsupport::ScopedDir dir;
    WriteAll(dir / "t.rtf", bytes);
    VFile file;
    EXPECT_EQ(file.Init((dir / "t.rtf").c_str()), kResultOk);
    EXPECT_EQ(file.Open(VFile::kRead), kResultOk);
    DRTFParser reader;
    EXPECT_EQ(reader.Init(&file), kResultOk);
    std::vector<Read> out;
    DRTFParser::Token t;
    ResultCode rc = kResultOk;
    // The limit ends the loop if the reader stops advancing. The last result is then still
    // success, so a caller that expects the end of the file fails instead of hanging.
    while ((rc = reader.GetNextToken(&t, nullptr)) == kResultOk && out.size() < 1000)
        out.push_back({t.kind, t.text, t.hasParameter, t.parameter});
    if (last)
        *last = rc;
    EXPECT_EQ(file.Close(), kResultOk);
    return out;
}

} // namespace

TEST(RtfReader, TokensOfTheWritersSubset) {
    using P = DRTFParser;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Read> tokens;
    };
    const Case cases[] = {
        {"keywords with and without numbers",
         "\\pard\\li-360\\fs32\\b0\\plain",
         {{P::kTokenPard, ""},
          {P::kTokenLeftIndent, "", true, -360},
          {P::kTokenFontSize, "", true, 32},
          {P::kTokenBold, "", true, 0},
          {P::kTokenPlain, ""}}},
        {"the first keyword of the same length wins",
         "\\f1\\fs20\\fi7\\strikedl\\strike",
         {{P::kTokenFont, "", true, 1},
          {P::kTokenFontSize, "", true, 20},
          {P::kTokenFirstIndent, "", true, 7},
          {P::kTokenDoubleStrike, ""},
          {P::kTokenStrike, ""}}},
        {"braces, escapes and text",
         "{a{\\\\}b}",
         {{P::kTokenOpenGroup, ""},
          {P::kTokenText, "a"},
          {P::kTokenOpenGroup, ""},
          {P::kTokenBackslash, ""},
          {P::kTokenCloseGroup, ""},
          {P::kTokenText, "b"},
          {P::kTokenCloseGroup, ""}}},
        {"a space ends a control word and belongs to it",
         "\\fprq0 Times;\\b text",
         {{P::kTokenUnknown, ""},
          {P::kTokenText, "Times"},
          {P::kTokenText, ";"},
          {P::kTokenBold, ""},
          {P::kTokenText, "text"}}},
        {"a semicolon always begins a text token",
         "a;b;",
         {{P::kTokenText, "a"}, {P::kTokenText, ";b"}, {P::kTokenText, ";"}}},
        {"unknown words and escapes are unknown tokens, up to a brace or backslash",
         "\\u8364?\\'e9\\xyz12{",
         {{P::kTokenUnknown, ""},
          {P::kTokenUnknown, ""},
          {P::kTokenUnknown, ""},
          {P::kTokenOpenGroup, ""}}},
        {"raw UTF-8 stays one text token",
         "\xC3\xA9\xF0\x9F\x98\x80",
         {{P::kTokenText, "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {"a number of many digits saturates",
         "\\fs99999999999999\\li-99999999999",
         {{P::kTokenFontSize, "", true, INT32_MAX}, {P::kTokenLeftIndent, "", true, INT32_MIN}}},
        {"a lone minus is no number", "\\li-", {{P::kTokenLeftIndent, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultCode last = kResultOk;
        EXPECT_EQ(Tokens(c.bytes, &last), c.tokens);
        EXPECT_EQ(last, kErrFileEnd);
    }
}

TEST(RtfReader, TablesAndTheirLookups) {
    testsupport::ScopedDir dir;
    WriteAll(dir / "t.rtf",
             "{\\fonttbl{\\f0\\fnil Times;}{\\f1 Arial;}}{\\colortbl;\\red255\\green0"
             "\\blue0;\\red1\\green2\\blue3;}X");
    VFile file;
    ASSERT_EQ(file.Init((dir / "t.rtf").c_str()), kResultOk);
    ASSERT_EQ(file.Open(VFile::kRead), kResultOk);
    DRTFParser reader;
    ASSERT_EQ(reader.Init(&file), kResultOk);
    DRTFParser::Token t;
    std::vector<DRTFParser::RTFToken> after;
    // The kind is recorded before the table is parsed, so the list below holds only what the main
    // loop saw. Words and names inside a table must not appear in it.
    while (reader.GetNextToken(&t, nullptr) == kResultOk) {
        after.push_back(t.kind);
        if (t.kind == DRTFParser::kTokenFontTable) {
            ASSERT_EQ(reader.ParseFontTable(), kResultOk);
        }
        if (t.kind == DRTFParser::kTokenColorTable) {
            ASSERT_EQ(reader.ParseColorTable(), kResultOk);
        }
    }
    // Each table leaves its closing brace to the caller.
    EXPECT_EQ(after, (std::vector<DRTFParser::RTFToken>{
                         DRTFParser::kTokenOpenGroup, DRTFParser::kTokenFontTable,
                         DRTFParser::kTokenCloseGroup, DRTFParser::kTokenOpenGroup,
                         DRTFParser::kTokenColorTable, DRTFParser::kTokenCloseGroup,
                         DRTFParser::kTokenText}));
    const std::string* name = nullptr;
    ASSERT_EQ(reader.GetFontName(1, &name), kResultOk);
    EXPECT_EQ(*name, "Arial");
    // Two fonts were listed, so 2 is the first index past the end.
    EXPECT_EQ(reader.GetFontName(2, &name), kErrIndexPastEnd);
    uint32_t rgb = 0;
    // The empty entry before the first semicolon counts as a colour of its own, read as automatic.
    // That makes three entries, with 3 the first index past the end.
    ASSERT_EQ(reader.GetRGBColor(0, &rgb), kResultOk);
    EXPECT_EQ(rgb, DRTFParser::kAutoColor);
    ASSERT_EQ(reader.GetRGBColor(2, &rgb), kResultOk);
    // \red1\green2\blue3 packs as 1 * 65536 + 2 * 256 + 3.
    EXPECT_EQ(rgb, 0x010203u);
    EXPECT_EQ(reader.GetRGBColor(3, &rgb), kErrIndexPastEnd);
    EXPECT_EQ(file.Close(), kResultOk);
}

TEST(RtfReader, LastTokenOfAnUnclosedFileIsKept) {
    ResultCode last = kResultOk;
    // Nothing follows the text to end it but the end of the file. The token is still delivered as
    // a success, and only the call after it reports the end.
    EXPECT_EQ(Tokens("{tail", &last), (std::vector<Read>{{DRTFParser::kTokenOpenGroup, ""},
                                                         {DRTFParser::kTokenText, "tail"}}));
    EXPECT_EQ(last, kErrFileEnd);
}

// ---- Plain text ----

namespace {

std::string PlainText(const std::string& bytes, ResultCode* rc = nullptr) {
    testsupport::ScopedDir dir;
    WriteAll(dir / "p.rtf", bytes);
    VFile file;
    EXPECT_EQ(file.Init((dir / "p.rtf").c_str()), kResultOk);
    EXPECT_EQ(file.Open(VFile::kRead), kResultOk);
    DRTFParser reader;
    EXPECT_EQ(reader.Init(&file), kResultOk);
    std::string text;
    const ResultCode got = reader.ReadPlainText(&text);
    // Without rc a failed read fails the test. The damaged inputs below are read this way, so they
    // must succeed with whatever text could be saved.
    if (rc)
        *rc = got;
    else
        EXPECT_EQ(got, kResultOk);
    EXPECT_EQ(file.Close(), kResultOk);
    return text;
}

} // namespace

TEST(RtfPlainText, DestinationsAreSkippedAndEscapesDecoded) {
    struct Case {
        const char* rtf;
        const char* text;
    } cases[] = {
        {R"({\rtf1\ansi{\fonttbl{\f0\froman Times;}}{\colortbl;\red255\green0\blue0;}Hello\par})",
         "Hello\n"},
        {R"({\rtf1{\info{\title Secret}{\author Me}}{\*\generator Writer;}Body})", "Body"},
        {R"({\rtf1{\*\unknowndest hidden {nested} text}shown})", "shown"},
        {R"({\rtf1{\stylesheet{\s1 Heading 1;}}{\header Head}{\footer Foot}Main})", "Main"},
        // \' in the ANSI code page, and in another one given.
        {R"({\rtf1\ansi caf\'e9 \'80})", "caf\xC3\xA9 \xE2\x82\xAC"},
        {R"({\rtf1\mac caf\'8e})", "caf\xC3\xA9"},
        // \u with its fallback dropped, \uc changing the fallback's length in its group only.
        {R"({\rtf1 \u8364?\u233 e{\uc2\u20013 ab}\u20013?x})",
         "\xE2\x82\xAC\xC3\xA9\xE4\xB8\xAD\xE4\xB8\xADx"},
        // A character outside the BMP as a surrogate pair; a lone half shows as U+FFFD.
        {R"({\rtf1 \u-10179?\u-8704?\u-10179?z})", "\xF0\x9F\x98\x80\xEF\xBF\xBDz"},
        // A fallback given as an \' escape counts as one character.
        {R"({\rtf1 \u233\'e9 x})", "\xC3\xA9 x"},
        // Field instructions are skipped, their results kept.
        {R"({\rtf1{\field{\*\fldinst HYPERLINK "http://a"}{\fldrslt link}}})", "link"},
        {R"({\rtf1 a\tab b\line c\~d\emdash e\{\}\\})", "a\tb\nc\xC2\xA0"
                                                        "d\xE2\x80\x94"
                                                        "e{}\\"},
        // Binary data is skipped by its length.
        {"{\\rtf1 {\\pict\\bin4 }}{x}after}", "after"},
        {"{\\rtf1 a\\bin3 xyzb}", "ab"},
        // Text after the document's group is not the document's.
        {R"({\rtf1 in}out)", "in"},
        // Damaged: a cut escape, a cut control word, an unclosed group.
        {R"({\rtf1 ab\'4)", "ab"},
        {R"({\rtf1 ab\'zz)", "abzz"},
        {R"({\rtf1 ab{\b cd)", "abcd"},
        {R"({\rtf1 x\u)", "x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlainText(c.rtf), c.text) << c.rtf;
}

TEST(RtfPlainText, HostileNestingAndNumbersCostNothing) {
    // A million open groups, then text: read in one pass, no stack beyond the bound.
    std::string deep = "{\\rtf1 ";
    deep.append(1000000, '{');
    deep += "deep";
    deep.append(1000000, '}');
    deep += "after}";
    // Getting "after" as well shows that closing braces are still matched beyond the nesting
    // bound. A lost count would end the document early and drop the word as text outside its
    // group.
    EXPECT_EQ(PlainText(deep), "deepafter");
    // Skipping inside a deep group still ends with that group.
    std::string skipped = "{\\rtf1 ";
    skipped.append(300, '{');
    skipped += "{\\*\\x hidden}shown";
    skipped.append(300, '}');
    skipped += "}";
    EXPECT_EQ(PlainText(skipped), "shown");
    EXPECT_EQ(PlainText(R"({\rtf1 \uc99999999999 \u65 ABCDEFGH})"), "A");
    // A length beyond the end of the file skips what there is and still counts as a successful
    // read.
    EXPECT_EQ(PlainText(R"({\rtf1 \bin99999999999 abc})"), "");
    // A control word of any length is one unknown word. The space ends it and is not text, so only
    // x remains.
    EXPECT_EQ(PlainText("{\\rtf1 \\" + std::string(5000, 'a') + " x}"), "x");
}

} // namespace test_rtf
