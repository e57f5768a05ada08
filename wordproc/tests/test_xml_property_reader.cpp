// Reading property elements: small `w:rPr`, `w:pPr` and `w:sectPr` texts into the reduced
// records and their used marks, laying used properties over inherited ones, and the value
// readers with their tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "xml-part-fixture.h"

namespace test_xml_property_reader {

namespace {

/// A tokenizer over `xml`, positioned after its first item (the properties' start tag).
struct Reader {
    // The source points into this object's own `xml`, and the tokenizer is given the address of
    // `source`. A Reader must therefore stay where it was built, because a copied or moved one
    // would still point at the old object's members.
    explicit Reader(std::string text) : xml(std::move(text)) {
        source = XMLMemorySource{xml.data(), xml.size(), 0};
        // EXPECT rather than ASSERT, since a fatal gtest assertion returns from the function and
        // so can't be used in a constructor. A failure here is recorded, but the test body still
        // runs.
        EXPECT_EQ(tokenizer.Initialize(XMLMemoryRead, &source), kXMLOk);
        // The property readers expect the start tag to be consumed already. They read the children
        // from here up to the matching end tag.
        DXMLTokenizerItem item{};
        EXPECT_EQ(tokenizer.ParseItem(&item), kXMLOk);
    }
    std::string xml;
    XMLMemorySource source{};
    DXMLTokenizer tokenizer;
};

// `used` has the same type as `chp`, but its fields hold marks instead of values: 1 for a plain
// field that was stated, and the stated bits themselves for `flags` and `flags2`.
struct RunResult {
    ResultCode rc = 0;
    wdSmallCHP chp;
    wdSmallCHP used;
};

// Wraps `inner` in a `w:rPr` and parses it into fresh records. No styles part and no
// tracked-change records are passed. Without `fonts` the fonts argument is null too.
RunResult ReadRun(const std::string& inner, const DXmlFontsPart* fonts = nullptr) {
    Reader reader("<w:rPr>" + inner + "</w:rPr>");
    RunResult r;
    // Needed because a new wdSmallCHP starts with real defaults, such as hps 20 and istd 10. Left
    // in `used`, those would read as marks for properties nobody stated.
    ClearUsedRecord(&r.used);
    r.rc = ParseCharacterProperties(&reader.tokenizer, nullptr, fonts, &r.chp, &r.used, nullptr,
                                    nullptr);
    return r;
}

// The paragraph counterpart of RunResult. `pap` starts with its own defaults, among them a line
// spacing of 240 with fMultLinespace 1, so an unmarked field can still be non-zero.
struct ParaResult {
    ResultCode rc = 0;
    wdSmallPAP pap;
    wdSmallPAP used;
};

// Only the paragraph record and its marks are passed. The null pointers stand for the styles and
// fonts parts, the paragraph mark's run properties, the section and the tracked changes.
ParaResult ReadPara(const std::string& inner) {
    Reader reader("<w:pPr>" + inner + "</w:pPr>");
    ParaResult r;
    ClearUsedRecord(&r.used);
    r.rc = ParseParagraphProperties(&reader.tokenizer, nullptr, nullptr, &r.pap, &r.used, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    return r;
}

// Masks out the one bit, so the result is 0 or kBold itself. As kBold is 0x0001, callers can
// compare it with 1.
uint32_t Bold(const wdSmallCHP& c) {
    return c.flags & ChpFlags::kBold;
}

// Each row parses one text and looks at one field, through the same accessor for the value and for
// its mark. An element that fills several fields, such as `w:shd`, is repeated in several rows,
// one for each field.
TEST(XmlPropertyReader, RunPropertiesGiveValuesAndUsedMarks) {
    using Field = uint32_t (*)(const wdSmallCHP&);
    // For toggles the mark is the bit itself, so one field can hold many marks. With bold on,
    // italic off and caps on, the values are 0x01 + 0x40 = 0x41 and the marks 0x01 + 0x02 + 0x40 =
    // 0x43. Only the mark tells "off" from "not stated".
    const Field flagsA = [](const wdSmallCHP& c) -> uint32_t { return c.flags; };
    const Field flagsB = [](const wdSmallCHP& c) -> uint32_t { return c.flags2; };
    const Field hps = [](const wdSmallCHP& c) -> uint32_t { return c.hps; };
    const Field kul = [](const wdSmallCHP& c) -> uint32_t { return c.kul; };
    const Field cv = [](const wdSmallCHP& c) -> uint32_t { return c.cv; };
    const Field highlight = [](const wdSmallCHP& c) -> uint32_t { return c.highlight; };
    // The field is compared whole. That works because its other half, the ico, is 0 in a new
    // record and `w:vertAlign` leaves it alone.
    const Field iss = [](const wdSmallCHP& c) -> uint32_t { return c.issIco; };
    const Field ipat = [](const wdSmallCHP& c) -> uint32_t { return c.ipat; };
    const Field cvFore = [](const wdSmallCHP& c) -> uint32_t { return c.cvFore; };
    const Field cvBack = [](const wdSmallCHP& c) -> uint32_t { return c.cvBack; };
    const Field istd = [](const wdSmallCHP& c) -> uint32_t { return c.istd; };
    // A zero in `used` means the element stated nothing, and `value` is then the record's default,
    // as with `<w:sz/>` giving 20. An unknown name still counts as stated: "squiggly" gives
    // underline 0 with the mark set. Highlight adds 0x20 to the index, so yellow is 7 + 0x20 =
    // 0x27 and lightGray is 16 + 0x20 = 0x30.
    const struct {
        const char* xml;
        Field field;
        uint32_t value;
        uint32_t used;
    } cases[] = {
        // Toggles with and without w:val: the bit is marked either way.
        {"<w:b/>", flagsA, 0x0001, 0x0001},
        {"<w:b w:val=\"0\"/>", flagsA, 0, 0x0001},
        {"<w:b w:val=\"false\"/>", flagsA, 0, 0x0001},
        {"<w:b w:val=\"off\"/>", flagsA, 0, 0x0001},
        {"<w:b w:val=\"true\"/>", flagsA, 0x0001, 0x0001},
        {"<w:b w:val=\"1\"/>", flagsA, 0x0001, 0x0001},
        {"<w:i/>", flagsA, 0x0002, 0x0002},
        {"<w:outline/>", flagsA, 0x0008, 0x0008},
        {"<w:smallCaps/>", flagsA, 0x0020, 0x0020},
        {"<w:caps/>", flagsA, 0x0040, 0x0040},
        {"<w:vanish/>", flagsA, 0x0080, 0x0080},
        {"<w:strike/>", flagsA, 0x0400, 0x0400},
        {"<w:shadow/>", flagsA, 0x1000, 0x1000},
        {"<w:b/><w:i w:val=\"0\"/><w:caps/>", flagsA, 0x0041, 0x0043},
        {"<w:emboss/>", flagsB, 0x01, 0x01},
        {"<w:imprint/>", flagsB, 0x02, 0x02},
        {"<w:dstrike/>", flagsB, 0x04, 0x04},
        {"<w:dstrike w:val=\"false\"/>", flagsB, 0, 0x04},
        // Underline: reset to none, then the named kind.
        {"<w:u w:val=\"single\"/>", kul, 1, 1},
        {"<w:u w:val=\"wavyDouble\"/>", kul, 43, 1},
        {"<w:u w:val=\"none\"/>", kul, 0, 1},
        {"<w:u/>", kul, 0, 1},
        {"<w:u w:val=\"squiggly\"/>", kul, 0, 1},
        // Size: only with a value; numbers as attribute values carry them, clamped.
        {"<w:sz w:val=\"24\"/>", hps, 24, 1},
        {"<w:sz/>", hps, 20, 0},
        {"<w:sz w:val=\"24pt\"/>", hps, 24, 1},
        {"<w:sz w:val=\" +7\"/>", hps, 7, 1},
        {"<w:sz w:val=\"99999999999999999999\"/>", hps, 65535, 1},
        {"<w:sz w:val=\"-4\"/>", hps, 0, 1},
        // Colour: upper- and lower-case hexadecimal, "auto" as 0.
        {"<w:color w:val=\"FF0000\"/>", cv, 0xFF0000, 1},
        {"<w:color w:val=\"ff0000\"/>", cv, 0xFF0000, 1},
        {"<w:color w:val=\"1f4E79\"/>", cv, 0x1F4E79, 1},
        {"<w:color w:val=\"auto\"/>", cv, 0, 1},
        {"<w:color w:val=\"red\"/>", cv, 0, 1},
        {"<w:color/>", cv, 0, 0},
        // Highlight: the colour index with 0x20 always added.
        {"<w:highlight w:val=\"none\"/>", highlight, 0x20, 1},
        {"<w:highlight w:val=\"yellow\"/>", highlight, 0x27, 1},
        {"<w:highlight w:val=\"lightGray\"/>", highlight, 0x30, 1},
        {"<w:highlight/>", highlight, 0x20, 1},
        {"<w:vertAlign w:val=\"superscript\"/>", iss, 1, 1},
        {"<w:vertAlign w:val=\"subscript\"/>", iss, 2, 1},
        {"<w:vertAlign w:val=\"baseline\"/>", iss, 0, 1},
        // Shading: pattern, colour ("auto" 0) and fill ("auto" white), each when given.
        {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/>", ipat, 0, 1},
        {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/>", cvFore, 0, 1},
        {"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/>", cvBack, 0xFFFF00, 1},
        {"<w:shd w:val=\"pct37\" w:color=\"00FF00\"/>", ipat, 44, 1},
        {"<w:shd w:val=\"pct37\" w:color=\"00FF00\"/>", cvFore, 0x00FF00, 1},
        {"<w:shd w:val=\"pct37\" w:color=\"00FF00\"/>", cvBack, 0, 0},
        {"<w:shd w:fill=\"auto\"/>", cvBack, 0xFFFFFF, 1},
        {"<w:shd w:fill=\"ffff00\"/>", cvBack, 0xFFFF00, 1},
        {"<w:shd w:fill=\"ffff00\"/>", ipat, 0, 0},
        // Without a styles part every id is style 0; the mark needs a value.
        {"<w:rStyle w:val=\"Strong\"/>", istd, 0, 1},
        {"<w:rStyle/>", istd, 10, 0},
        // Only empty elements carry properties: other elements are skipped whole.
        {"<w:b>text<w:i/></w:b>", flagsA, 0, 0},
        {"<w:rPrChange><w:rPr><w:b/></w:rPr></w:rPrChange><w:i/>", flagsA, 0x0002, 0x0002},
        {"<w:bCs/><w:iCs/><w:szCs w:val=\"30\"/>", flagsA, 0, 0},
    };
    // Every row gets its own reader and records, so no value or mark can leak from one row into
    // the next.
    for (const auto& c : cases) {
        const RunResult r = ReadRun(c.xml);
        EXPECT_EQ(r.rc, kResultOk) << c.xml;
        EXPECT_EQ(c.field(r.chp), c.value) << c.xml;
        EXPECT_EQ(c.field(r.used), c.used) << c.xml;
    }
}

// Inherited properties are gathered by parsing several elements into one `used` record, so the
// parser may add marks but must not clear the record itself. Clearing it is the caller's job,
// once, before the first element.
TEST(XmlPropertyReader, StatedPropertiesAreTheOnlyMarksAndEarlierMarksStay) {
    Reader reader("<w:rPr><w:sz w:val=\"30\"/></w:rPr>");
    wdSmallCHP chp, used;
    ClearUsedRecord(&used);
    used.cv = 1; // a mark from an earlier element of the chain
    ASSERT_EQ(ParseCharacterProperties(&reader.tokenizer, nullptr, nullptr, &chp, &used, nullptr,
                                       nullptr),
              kResultOk);
    // Built from a cleared record plus the two expected marks: the colour mark set beforehand and
    // the size mark that the text adds.
    wdSmallCHP expected;
    ClearUsedRecord(&expected);
    expected.cv = 1;
    expected.hps = 1;
    // Comparing the records as bytes catches a stray mark in any field, including those no row of
    // the table above looks at.
    EXPECT_EQ(std::memcmp(&used, &expected, sizeof used), 0);
    // A null used record is allowed.
    Reader again("<w:rPr><w:b/></w:rPr>");
    // `chp2` is a fresh record, so the bold bit can only have come from this second text.
    wdSmallCHP chp2;
    ASSERT_EQ(ParseCharacterProperties(&again.tokenizer, nullptr, nullptr, &chp2, nullptr, nullptr,
                                       nullptr),
              kResultOk);
    EXPECT_EQ(Bold(chp2), 1u);
}

// The input ends before the closing tag. The caller gets an error code, yet what was read up to
// then stays in the records, so they can't be assumed untouched after a failure.
TEST(XmlPropertyReader, PropertiesCutShortAreADamagedPartWithTheMarksGatheredSoFar) {
    // A result code of the part, never the tokenizer's own (2 would read as an unknown code).
    Reader reader("<w:rPr><w:b/><w:i w:val=\"0\"/>");
    wdSmallCHP chp, used;
    ClearUsedRecord(&used);
    EXPECT_EQ(ParseCharacterProperties(&reader.tokenizer, nullptr, nullptr, &chp, &used, nullptr,
                                       nullptr),
              kErrXmlWordCorruptPackage);
    // Italic was stated as off, so it has a mark here but no bit in the value checked next.
    EXPECT_EQ(used.flags, ChpFlags::kBold | ChpFlags::kItalic);
    EXPECT_EQ(chp.flags, ChpFlags::kBold);

    // An attribute value without quotes makes the tokenizer itself fail, and that must turn into
    // the same package error as running out of input. The records are reused without clearing
    // because only the result code is checked.
    Reader unquoted("<w:rPr><w:sz w:val=24/></w:rPr>");
    EXPECT_EQ(ParseCharacterProperties(&unquoted.tokenizer, nullptr, nullptr, &chp, &used, nullptr,
                                       nullptr),
              kErrXmlWordCorruptPackage);

    // The rows end the input at different depths: among the paragraph's own children, inside
    // `w:numPr`, inside `w:tabs`, inside the mark's `w:rPr`, and inside elements that have
    // children of their own. Each of these levels has to pass the failure up; a level that took
    // the end of input for its end tag would report success.
    const struct {
        const char* xml;
        bool paragraph;
    } cut[] = {
        {"<w:pPr><w:jc w:val=\"center\"/>", true},
        {"<w:pPr><w:numPr><w:ilvl w:val=\"1\"/>", true},
        {"<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/>", true},
        {"<w:pPr><w:rPr><w:b/>", true},
        {"<w:pPr><w:spacing><w:x/>", true},
        {"<w:rPr><w:lang><w:x/>", false},
    };
    for (const auto& c : cut) {
        Reader r(c.xml);
        wdSmallPAP pap;
        wdSmallCHP mark;
        // The paragraph rows pass `mark`, so the nested `w:rPr` is really parsed and not just
        // skipped. The null `used` pointers are allowed for both readers.
        const ResultCode rc =
            c.paragraph
                ? ParseParagraphProperties(&r.tokenizer, nullptr, nullptr, &pap, nullptr, &mark,
                                           nullptr, nullptr, nullptr, nullptr, nullptr)
                : ParseCharacterProperties(&r.tokenizer, nullptr, nullptr, &mark, nullptr, nullptr,
                                           nullptr);
        EXPECT_EQ(rc, kErrXmlWordCorruptPackage) << c.xml;
    }
}

/// A fonts part listing Arial, Cambria, Calibri and a non-Latin name, with the theme's fonts.
class XmlPropertyReaderFonts : public ::testing::Test {
protected:
    // Loads a small font table from memory. One name is UTF-8 text outside Latin, and one contains
    // an entity that has to be decoded before a lookup by its plain name can succeed.
    void SetUp() override {
        const std::string xml =
            "<?xml version=\"1.0\"?><w:fonts xmlns:w=\"x\">"
            "<w:font w:name=\"Cambria\"/><w:font w:name=\"Arial\"/>"
            "<w:font w:name=\"\xE5\xAE\x8B\xE4\xBD\x93\"/><w:font w:name=\"A&amp;B\"/>"
            "</w:fonts>";
        params = files.Params(files.MakeStream("XMLfontTable.zuv", xml), 0, true);
        // The two names serve as the theme's major and minor fonts: the cases below expect
        // "majorHAnsi" to give Cambria and "minorHAnsi" Calibri. Calibri is named only here, not
        // in the XML. The assertion is fatal, so no test body runs against a table that failed to
        // load.
        ASSERT_EQ(fonts.Load(&params, "Cambria", "Calibri"), kResultOk);
    }
    void TearDown() override { EXPECT_EQ(fonts.UnLoad(true), kResultOk); }
    // Gives the font's position in the table, or kNoFont when the name isn't there.
    unsigned Index(const char* name) const { return fonts.FindFont(name); }

    // Members are destroyed in reverse order, so `fonts` goes first and the files and parameters
    // it was loaded from outlive it.
    xmltest::PartFiles files;
    XmlDataLoadParams params;
    DXmlFontsPart fonts;
};

// Run properties store font indexes, not names. `w:ascii` wins over `w:hAnsi` in either order, and
// `w:hAnsi` alone fills the same field. A theme attribute that came first isn't replaced by a
// later `w:hAnsi`: "majorHAnsi" followed by Arial stays Cambria. `w:cs` sets nothing.
TEST_F(XmlPropertyReaderFonts, RunFontsFollowAttributeOrderAndThemes) {
    // The expected indexes are looked up, not written as numbers, so the cases don't depend on the
    // order in which the table stores its fonts.
    const unsigned arial = Index("Arial"), cambria = Index("Cambria"), calibri = Index("Calibri");
    const unsigned songti = Index("\xE5\xAE\x8B\xE4\xBD\x93"), ampersand = Index("A&B");
    // Checked first because a failed lookup gives kNoFont for these names, and the rows below
    // would then compare against that instead of a real index.
    ASSERT_NE(songti, DXmlFontsPart::kNoFont);
    ASSERT_NE(ampersand, DXmlFontsPart::kNoFont);
    // A 0 in `ascii` or `eastAsia` together with a 0 mark means that the field kept its default.
    const struct {
        const char* xml;
        unsigned ascii;
        unsigned eastAsia;
        uint16_t asciiUsed, eastAsiaUsed;
    } cases[] = {
        {"<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Cambria\"/>", arial, 0, 1, 0},
        {"<w:rFonts w:hAnsi=\"Cambria\" w:ascii=\"Arial\"/>", arial, 0, 1, 0},
        {"<w:rFonts w:hAnsi=\"Cambria\"/>", cambria, 0, 1, 0},
        {"<w:rFonts w:asciiTheme=\"majorHAnsi\" w:hAnsi=\"Arial\"/>", cambria, 0, 1, 0},
        {"<w:rFonts w:hAnsiTheme=\"minorHAnsi\"/>", calibri, 0, 1, 0},
        {"<w:rFonts w:eastAsia=\"\xE5\xAE\x8B\xE4\xBD\x93\"/>", 0, songti, 0, 1},
        {"<w:rFonts w:eastAsiaTheme=\"minorEastAsia\"/>", 0, calibri, 0, 1},
        {"<w:rFonts w:ascii=\"A&amp;B\"/>", ampersand, 0, 1, 0},
        // A font the table lacks is the default font.
        {"<w:rFonts w:ascii=\"Nowhere Sans\"/>", calibri, 0, 1, 0},
        {"<w:rFonts w:cs=\"Arial\"/>", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const RunResult r = ReadRun(c.xml, &fonts);
        EXPECT_EQ(r.rc, kResultOk) << c.xml;
        EXPECT_EQ(r.chp.ftcAscii, c.ascii) << c.xml;
        EXPECT_EQ(r.chp.ftcFE, c.eastAsia) << c.xml;
        EXPECT_EQ(r.used.ftcAscii, c.asciiUsed) << c.xml;
        EXPECT_EQ(r.used.ftcFE, c.eastAsiaUsed) << c.xml;
    }
}

// `w:ins` and `w:del` inside run properties go to separate records, and only the attributes
// present are filled in. The deletion here has an id but neither author nor date.
TEST(XmlPropertyReader, TrackedChangesInRunPropertiesFillTheirRecords) {
    Reader reader("<w:rPr><w:ins w:id=\"7\" w:author=\"Ann &amp; Bo\" "
                  "w:date=\"2009-05-14T10:30:00Z\"/><w:del w:id=\"8\"/></w:rPr>");
    wdSmallCHP chp;
    TrackedElement insertion, deletion;
    // A value the parser could not produce from this text, so that finding it again afterwards
    // proves the field was not written.
    deletion.date = 1234;
    ASSERT_EQ(ParseCharacterProperties(&reader.tokenizer, nullptr, nullptr, &chp, nullptr,
                                       &insertion, &deletion),
              kResultOk);
    EXPECT_STREQ(insertion.id, "7");
    EXPECT_STREQ(insertion.author, "Ann &amp; Bo"); // as written
    // The packed date holds the year less 1900 from bit 20, the month from bit 16, the day from
    // bit 11, the hour from bit 6 and the minute below. 2009 becomes 109; the seconds and the "Z"
    // have no place in it.
    EXPECT_EQ(insertion.date, (109u << 20) | (5u << 16) | (14u << 11) | (10u << 6) | 30u);
    EXPECT_STREQ(deletion.id, "8");
    EXPECT_EQ(deletion.author, nullptr);
    EXPECT_EQ(deletion.date, 1234u); // no date: unchanged
}

// Works like the run table, but through int64_t, so that negative indents and line heights compare
// correctly next to the unsigned fields.
TEST(XmlPropertyReader, ParagraphPropertiesGiveValuesAndUsedMarks) {
    using Field = int64_t (*)(const wdSmallPAP&);
    const Field jc = [](const wdSmallPAP& p) -> int64_t { return p.jc; };
    const Field left = [](const wdSmallPAP& p) -> int64_t { return p.dxaLeft; };
    const Field right = [](const wdSmallPAP& p) -> int64_t { return p.dxaRight; };
    // One signed field for both attributes: `w:firstLine` is stored as it is, and `w:hanging` is
    // stored negated.
    const Field first = [](const wdSmallPAP& p) -> int64_t { return p.dxaLeft1; };
    // The line height has to be read together with fMultLinespace. An exact height is stored
    // negative and an at-least height positive, both with fMultLinespace 0; with "auto" the number
    // stays positive and fMultLinespace is 1.
    const Field line = [](const wdSmallPAP& p) -> int64_t { return p.dyaLine; };
    const Field mult = [](const wdSmallPAP& p) -> int64_t { return p.fMultLinespace; };
    const Field before = [](const wdSmallPAP& p) -> int64_t { return p.dyaBefore; };
    const Field after = [](const wdSmallPAP& p) -> int64_t { return p.dyaAfter; };
    const Field pageBreak = [](const wdSmallPAP& p) -> int64_t { return p.fPageBreakBefore; };
    const Field ilvl = [](const wdSmallPAP& p) -> int64_t { return p.ilvl; };
    const Field ilfo = [](const wdSmallPAP& p) -> int64_t { return p.ilfo; };
    const Field istd = [](const wdSmallPAP& p) -> int64_t { return p.istd; };
    const Field tabs = [](const wdSmallPAP& p) -> int64_t { return p.itbdMac; };
    // With the rule after the number, the sign can't be known when `w:line` is read, so it has to
    // be settled once both are in. The next string has the attributes the other way round and must
    // give the same -240.
    const char* exactLine = "<w:spacing w:line=\"240\" w:lineRule=\"exact\"/>";
    const char* exactRuleFirst = "<w:spacing w:lineRule=\"exact\" w:line=\"240\"/>";
    const char* atLeast = "<w:spacing w:lineRule=\"atLeast\" w:line=\"300\"/>";
    const char* hanging = "<w:ind w:left=\"720\" w:hanging=\"360\"/>";
    // Limits apply after the sign. A hanging indent of -2147483648 would negate to 2147483648, one
    // more than 32 bits can hold, and gives 2147483647. An exact line of 99999 is limited to 32767
    // and stored as -32767. A `w:jc` name the reader doesn't know, such as "start", leaves the
    // earlier centre alignment and its mark in place.
    const struct {
        const char* xml;
        Field field;
        int64_t value;
        int64_t used;
    } cases[] = {
        {"<w:jc w:val=\"left\"/>", jc, 0, 1},
        {"<w:jc w:val=\"center\"/>", jc, 1, 1},
        {"<w:jc w:val=\"right\"/>", jc, 2, 1},
        {"<w:jc w:val=\"both\"/>", jc, 3, 1},
        {"<w:jc w:val=\"distribute\"/>", jc, 4, 1},
        {"<w:jc w:val=\"center\"/><w:jc w:val=\"start\"/>", jc, 1, 1},
        {"<w:jc/>", jc, 0, 0},
        {hanging, left, 720, 1},
        {hanging, first, -360, 1},
        {"<w:ind w:right=\"-144\" w:firstLine=\"283\"/>", right, -144, 1},
        {"<w:ind w:right=\"-144\" w:firstLine=\"283\"/>", first, 283, 1},
        {"<w:ind w:right=\"-144\" w:firstLine=\"283\"/>", left, 0, 0},
        {"<w:ind w:hanging=\"-2147483648\"/>", first, 2147483647, 1},
        // Exact and at-least spacing in either attribute order.
        {exactLine, line, -240, 1},
        {exactLine, mult, 0, 1},
        {exactRuleFirst, line, -240, 1},
        {exactRuleFirst, mult, 0, 1},
        {atLeast, line, 300, 1},
        {atLeast, mult, 0, 1},
        {"<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", line, 360, 1},
        {"<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", mult, 1, 1},
        {"<w:spacing w:line=\"276\"/>", mult, 1, 0},
        {"<w:spacing w:line=\"99999\" w:lineRule=\"exact\"/>", line, -32767, 1},
        {"<w:spacing w:before=\"120\" w:after=\"200\"/>", before, 120, 1},
        {"<w:spacing w:before=\"120\" w:after=\"200\"/>", after, 200, 1},
        {"<w:spacing w:before=\"120\" w:after=\"200\"/>", line, 240, 0},
        {"<w:spacing w:after=\"-5\"/>", after, 0, 1},
        {"<w:pageBreakBefore/>", pageBreak, 1, 1},
        {"<w:pageBreakBefore w:val=\"0\"/>", pageBreak, 0, 1},
        {"<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"5\"/></w:numPr>", ilvl, 2, 1},
        {"<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"5\"/></w:numPr>", ilfo, 5, 1},
        {"<w:numPr><w:numId w:val=\"70000\"/></w:numPr>", ilfo, 65535, 1},
        {"<w:numPr><w:numId w:val=\"3\"/></w:numPr>", ilvl, 0, 0},
        {"<w:pStyle w:val=\"Heading1\"/>", istd, 0, 1},
        // Each group holds only its own children.
        {"<w:numPr><w:tab w:pos=\"5\"/><w:numId w:val=\"2\"/></w:numPr>", tabs, 0, 0},
        {"<w:tabs><w:ilvl w:val=\"3\"/><w:tab w:pos=\"5\"/></w:tabs>", ilvl, 0, 0},
        {"<w:tabs><w:ilvl w:val=\"3\"/><w:tab w:pos=\"5\"/></w:tabs>", tabs, 1, 1},
        // Elements other than those named are skipped whole.
        {"<w:pPrChange><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:pPrChange>", jc, 0, 0},
        {"<w:pBdr><w:top w:val=\"single\"/></w:pBdr><w:jc w:val=\"both\"/>", jc, 3, 1},
    };
    for (const auto& c : cases) {
        const ParaResult r = ReadPara(c.xml);
        EXPECT_EQ(r.rc, kResultOk) << c.xml;
        EXPECT_EQ(c.field(r.pap), c.value) << c.xml;
        EXPECT_EQ(c.field(r.used), c.used) << c.xml;
    }
}

// Five tabs are given and four are kept, in document order and unsorted, with negative positions
// allowed. Sorting happens only when the stops are laid over another paragraph's.
TEST(XmlPropertyReader, TabStopsAreKeptInOrderUpTo64) {
    const ParaResult r = ReadPara(
        "<w:tabs><w:tab w:val=\"center\" w:leader=\"dot\" w:pos=\"1440\"/>"
        "<w:tab w:val=\"decimal\" w:pos=\"720\"/><w:tab w:val=\"right\"/>"
        "<w:tab w:val=\"clear\" w:pos=\"360\"/><w:tab w:val=\"bar\" w:leader=\"middleDot\" "
        "w:pos=\"-20\"/></w:tabs>");
    ASSERT_EQ(r.rc, kResultOk);
    ASSERT_EQ(r.pap.itbdMac, 4); // the tab without a position is dropped
    EXPECT_EQ(r.used.itbdMac, 1);
    const int16_t positions[] = {1440, 720, 360, -20};
    // The alignment sits in the low three bits and the leader starts at bit 3. Centre with dots is
    // 1 + (1 << 3) = 9; bar with a middle dot is 4 + (5 << 3) = 44. A "clear" tab is kept as 0x80,
    // because it has to remove an inherited stop later.
    const uint8_t descriptors[] = {1 | 1 << 3, 3, 0x80, 4 | 5 << 3};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(r.pap.rgdxaTab[i], positions[i]) << i;
        // The cast compares bit patterns: as a signed byte, 0x80 would be -128 and not match.
        EXPECT_EQ(uint8_t(r.pap.rgtbd[i]), descriptors[i]) << i;
    }

    std::string many = "<w:tabs>";
    // Positions run from 10 to 650, one more than the record can hold. The 65th is dropped without
    // an error, so the last slot, index 63, must hold 64 * 10 = 640.
    for (int i = 1; i <= 65; ++i)
        many += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(i * 10) + "\"/>";
    many += "</w:tabs><w:jc w:val=\"right\"/>";
    const ParaResult full = ReadPara(many);
    ASSERT_EQ(full.rc, kResultOk);
    EXPECT_EQ(full.pap.itbdMac, 64);
    EXPECT_EQ(full.pap.rgdxaTab[63], 640);
    EXPECT_EQ(full.pap.jc, 2); // reading went on after the group
}

// One text carries paragraph, mark and section properties, and each caller takes only the records
// it passes in.
TEST(XmlPropertyReader, ParagraphMarkAndSectionGoToTheirRecords) {
    // The `w:ind` comes after both nested groups, so it is read only if each nested reader stops
    // exactly at its own end tag. The `w:w` on `w:col` must not be mistaken for the page width.
    const std::string xml = "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/><w:sz w:val=\"28\"/>"
                            "</w:rPr><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/><w:cols>"
                            "<w:col w:w=\"5\"/></w:cols></w:sectPr><w:ind w:left=\"100\"/></w:pPr>";
    {
        // Each block builds its own reader, since parsing uses up the input.
        Reader reader(xml);
        wdSmallPAP pap, used;
        wdSmallCHP mark, markUsed;
        wdSmallSEP sep, sepUsed;
        ClearUsedRecord(&used);
        ClearUsedRecord(&markUsed);
        ClearUsedRecord(&sepUsed);
        ASSERT_EQ(ParseParagraphProperties(&reader.tokenizer, nullptr, nullptr, &pap, &used, &mark,
                                           &markUsed, &sep, &sepUsed, nullptr, nullptr),
                  kResultOk);
        EXPECT_EQ(pap.jc, 1);
        EXPECT_EQ(pap.dxaLeft, 100);
        EXPECT_EQ(mark.flags & ChpFlags::kBold, ChpFlags::kBold);
        EXPECT_EQ(mark.hps, 28);
        EXPECT_EQ(markUsed.hps, 1);
        EXPECT_EQ(sep.xaPage, 16838);
        EXPECT_EQ(sep.yaPage, 11906);
        EXPECT_EQ(sepUsed.xaPage, 1);
        EXPECT_EQ(sepUsed.yaPage, 1);
    }
    {
        // Without the records each part is skipped, and without a pap so is the rest.
        Reader reader(xml);
        // Only the section record is passed, so the mark's `w:rPr` and the paragraph's own
        // elements must be stepped over without being written anywhere.
        wdSmallSEP sep;
        ASSERT_EQ(ParseParagraphProperties(&reader.tokenizer, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, &sep, nullptr, nullptr, nullptr),
                  kResultOk);
        EXPECT_EQ(sep.xaPage, 16838);
        DXMLTokenizerItem item{};
        // The end of input right after the call shows that the closing `w:pPr` was consumed as
        // well. A caller reading on in a document depends on that.
        EXPECT_EQ(reader.tokenizer.ParseItem(&item), kXMLEndOfInput); // all consumed
    }
    {
        // The section reader can also be called directly. The width is limited to 32767, and the
        // height, which isn't stated, keeps its default of 15840 without a mark.
        Reader reader("<w:sectPr><w:pgSz w:w=\"99999\"/></w:sectPr>");
        wdSmallSEP sep, used;
        ClearUsedRecord(&used);
        ASSERT_EQ(ParseSectionProperties(&reader.tokenizer, &sep, &used), kResultOk);
        EXPECT_EQ(sep.xaPage, 32767);
        EXPECT_EQ(sep.yaPage, 15840);
        EXPECT_EQ(used.yaPage, 0);
    }
}

// The stated record holds defaults next to real values, so the marks decide what is copied.
// Copying hps without looking at its mark would replace the inherited 22 with the default 20.
TEST(XmlPropertyReader, ApplyUsedCopiesOnlyWhatIsMarked) {
    wdSmallCHP target;
    target.flags = ChpFlags::kBold | ChpFlags::kCaps;
    target.hps = 22;
    target.cv = 0x123456;
    // The ico lies in the high byte and the subscript code 2 in the low one. Only the low byte may
    // be replaced, which makes 0x0302 from 0x0300.
    target.issIco = 0x0300; // an ico, kept
    const RunResult stated = ReadRun("<w:b w:val=\"0\"/><w:i/><w:vertAlign w:val=\"subscript\"/>"
                                     "<w:shd w:fill=\"000000\"/><w:u w:val=\"double\"/>");
    ASSERT_EQ(stated.rc, kResultOk);
    ApplyUsedCharacterProperties(&target, stated.chp, stated.used);
    // Flags are merged bit by bit: bold is marked and off, so it is cleared; italic is marked and
    // on, so it is set; caps has no mark and stays.
    EXPECT_EQ(target.flags, ChpFlags::kItalic | ChpFlags::kCaps);
    EXPECT_EQ(target.hps, 22);
    EXPECT_EQ(target.cv, 0x123456u);
    EXPECT_EQ(target.issIco, 0x0302);
    EXPECT_EQ(target.kul, 3);
    // This can't show by itself that the fill was applied, since 0 is also the default of cvBack.
    // The check of shd80 below covers that.
    EXPECT_EQ(target.cvBack, 0u);
    EXPECT_EQ(target.shd80, 0x21); // a black fill

    wdSmallPAP pap;
    pap.jc = 2;
    pap.dxaLeft = 50;
    // The inherited paragraph begins with two stops, at 360 and 1000. The stated tabs will clear
    // the first and add one between them.
    InsertTabStop(360, 0, &pap);
    InsertTabStop(1000, 2, &pap);
    const ParaResult para = ReadPara("<w:ind w:firstLine=\"100\"/><w:tabs>"
                                     "<w:tab w:val=\"clear\" w:pos=\"360\"/>"
                                     "<w:tab w:val=\"center\" w:pos=\"720\"/></w:tabs>");
    ASSERT_EQ(para.rc, kResultOk);
    // Tab stops are merged, while plain fields are overwritten. The "clear" at 360 removes that
    // stop and isn't stored itself, and 720 goes in ahead of 1000, so two sorted stops remain.
    ApplyUsedParagraphProperties(&pap, para.pap, para.used);
    EXPECT_EQ(pap.jc, 2);
    EXPECT_EQ(pap.dxaLeft, 50);
    EXPECT_EQ(pap.dxaLeft1, 100);
    ASSERT_EQ(pap.itbdMac, 2);
    EXPECT_EQ(pap.rgdxaTab[0], 720);
    EXPECT_EQ(pap.rgtbd[0], 1);
    EXPECT_EQ(pap.rgdxaTab[1], 1000);
}

// Name lookups are exact and case-sensitive. Unknown shading and highlight names give 0, the same
// code as "clear" and "none", so the result can't tell a caller that a name was unknown.
TEST(XmlPropertyReader, ValueTables) {
    // The codes don't follow the percentages: pct10 is 3 but pct12 is 37, and pct35 is 43 while
    // pct40 is 7. They can't be worked out from the name and have to come from a table.
    const struct {
        const char* name;
        uint16_t code;
    } shading[] = {{"clear", 0},
                   {"solid", 1},
                   {"pct5", 2},
                   {"pct10", 3},
                   {"pct20", 4},
                   {"pct25", 5},
                   {"pct30", 6},
                   {"pct40", 7},
                   {"pct50", 8},
                   {"pct60", 9},
                   {"pct70", 10},
                   {"pct75", 11},
                   {"pct80", 12},
                   {"pct90", 13},
                   {"horzStripe", 14},
                   {"vertStripe", 15},
                   {"diagStripe", 16},
                   {"reverseDiagStripe", 17},
                   {"horzCross", 18},
                   {"diagCross", 19},
                   {"thinHorzStripe", 20},
                   {"thinVertStripe", 21},
                   {"thinDiagStripe", 22},
                   {"thinReverseDiagStripe", 23},
                   {"thinHorzCross", 24},
                   {"thinDiagCross", 25},
                   {"pct12", 37},
                   {"pct15", 38},
                   {"pct35", 43},
                   {"pct37", 44},
                   {"pct45", 46},
                   {"pct55", 49},
                   {"pct62", 51},
                   {"pct65", 52},
                   {"pct85", 57},
                   {"pct87", 58},
                   {"pct95", 60},
                   {"nil", 0},
                   {"Solid", 0}};
    for (const auto& row : shading)
        EXPECT_EQ(ShadingPatternFromName(row.name), row.code) << row.name;

    // The position in this array is the expected code, so its order matters.
    const char* highlights[] = {"none",     "black",     "blue",        "cyan",    "green",
                                "magenta",  "red",       "yellow",      "white",   "darkBlue",
                                "darkCyan", "darkGreen", "darkMagenta", "darkRed", "darkYellow",
                                "darkGray", "lightGray"};
    for (uint16_t i = 0; i < 17; ++i)
        EXPECT_EQ(HighlightColorFromName(highlights[i]), i) << highlights[i];
    EXPECT_EQ(HighlightColorFromName("Yellow"), 0);

    // Checked in both directions, because the codes are sparse and the name for each code must be
    // the one that gives it.
    const struct {
        const char* name;
        uint16_t code;
    } underlines[] = {{"single", 1},           {"words", 2},         {"double", 3},
                      {"dotted", 4},           {"thick", 6},         {"dash", 7},
                      {"dotDash", 9},          {"dotDotDash", 10},   {"wave", 11},
                      {"dottedHeavy", 20},     {"dashedHeavy", 23},  {"dashDotHeavy", 25},
                      {"dashDotDotHeavy", 26}, {"wavyHeavy", 27},    {"dashLong", 39},
                      {"wavyDouble", 43},      {"dashLongHeavy", 55}};
    for (const auto& row : underlines) {
        EXPECT_EQ(UnderlineTypeFromName(row.name), row.code) << row.name;
        EXPECT_STREQ(UnderlineTypeName(row.code), row.name);
    }
    EXPECT_STREQ(UnderlineTypeName(0), "none");
    // Codes without a name, whether in a gap like 5 or beyond the highest one listed here, give
    // null. A caller has to test for that before using the text.
    EXPECT_EQ(UnderlineTypeName(5), nullptr);
    EXPECT_EQ(UnderlineTypeName(56), nullptr);
}

// Integers are read leniently: leading white space and one sign are accepted, and reading stops at
// the first character that isn't a digit. Hexadecimal is strict, so one bad character makes the
// whole value 0.
TEST(XmlPropertyReader, NumbersAndHexadecimal) {
    // The range is applied to the number that was read, so "5000" in 0 to 255 gives 255. The sign
    // must touch the digits: "- 3" has none to read and gives 0. Digit strings too long for 64
    // bits must stop at a limit instead of wrapping, and the sign still decides which limit.
    const struct {
        const char* text;
        int64_t min, max, value;
    } numbers[] = {
        {"120", -100, 1000, 120},
        {"  -42abc", -100, 100, -42},
        {"+7", 0, 10, 7},
        {"", -5, 5, 0},
        {"abc", -5, 5, 0},
        {"5000", 0, 255, 255},
        {"-1", 0, 255, 0},
        {"- 3", -9, 9, 0},
        {"1e5", 0, 1000000, 1},
        {"99999999999999999999999", INT32_MIN, INT32_MAX, INT32_MAX},
        {"-99999999999999999999999", INT32_MIN, INT32_MAX, INT32_MIN},
        {"\t\n12", 0, 100, 12},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(ParseXmlInteger(n.text, n.min, n.max), n.value) << n.text;
    EXPECT_EQ(ParseXmlInteger(nullptr, 0, 10), 0);

    // "12G4" gives 0 and not 0x12. A "0x" prefix or a leading blank counts as a bad character too.
    const struct {
        const char* text;
        uint32_t value;
    } hex[] = {{"FF0000", 0xFF0000},
               {"ff0000", 0xFF0000},
               {"00aBcD", 0x00ABCD},
               {"F", 0xF},
               {"", 0},
               {"12G4", 0},
               {"0x12", 0},
               {" 12", 0},
               {"FFFFFFFFFF", 0xFFFFFFFF}};
    for (const auto& h : hex)
        EXPECT_EQ(ParseHexString(h.text), h.value) << h.text;
    EXPECT_EQ(ParseHexString(nullptr), 0u);
}

// Only "0", "false" and "off" mean false, and blanks around them are ignored. Any other text, even
// "maybe", means true.
TEST(XmlPropertyReader, BooleanAttributes) {
    Reader reader("<w:x a=\"0\" b=\"false\" c=\"off\" d=\"1\" e=\"true\" f=\"on\" g=\"maybe\" "
                  "h=\" false \"/>");
    // The reader consumed the tag; read it again from a fresh tokenizer.
    XMLMemorySource source{reader.xml.data(), reader.xml.size(), 0};
    DXMLTokenizer tokenizer;
    ASSERT_EQ(tokenizer.Initialize(XMLMemoryRead, &source), kXMLOk);
    DXMLTokenizerItem item{};
    ASSERT_EQ(tokenizer.ParseItem(&item), kXMLOk);
    // One entry for each attribute, a to h, in the order written, because the function finds
    // attributes by position and not by name.
    const bool expected[] = {false, false, false, true, true, true, true, false};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(GetXMLBooleanAttrValue(item, i), expected[i]) << i;
    // A missing attribute means true. That is how `<w:b/>` turns bold on without a `w:val`.
    EXPECT_TRUE(GetXMLBooleanAttrValue(item, 8)); // no such attribute
}

TEST(XmlPropertyReader, Dates) {
    // Packs the parts without limiting them, so it suits only values that fit their fields. A year
    // before 1900 would wrap around, which is why the 1899 row below writes its expected value
    // out.
    const auto dttm = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi) {
        return (y - 1900) << 20 | mo << 16 | d << 11 | h << 6 | mi;
    };
    // Parts are placed by the separators around them. In "2009-14" the last number is taken as the
    // day and the month stays 0, and the hour counts only once a ":" follows it. Values too large
    // stop at what their bits can hold: 2500 would be 600 and becomes 511, month 99 becomes 15,
    // day and hour 31, minute 63. Years before 1900 become 0.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"2009-05-14T10:30:00Z", dttm(2009, 5, 14, 10, 30)},
        {"2009-05-14", dttm(2009, 5, 14, 0, 0)},
        {"2009-05-14T10", dttm(2009, 5, 14, 0, 0)},
        {"2009-05-14T10:", dttm(2009, 5, 14, 10, 0)},
        {"2009-14", dttm(2009, 0, 14, 0, 0)},
        {"2009", dttm(2009, 0, 0, 0, 0)},
        {"-2009-01-02T03:04", dttm(2009, 1, 2, 3, 4)},
        {"1899-01-01", 1u << 16 | 1u << 11},
        {"2500-99-99T99:99", 511u << 20 | 15u << 16 | 31u << 11 | 31u << 6 | 63u},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDateTime(c.text, int(std::strlen(c.text))), c.value) << c.text;
    // The length bounds the read: the text need not end there.
    EXPECT_EQ(ParseDateTime("2009-05-14T10:30", 10), dttm(2009, 5, 14, 0, 0));
}

// ResolveEntity returns how many characters it consumed, counting the "&" and the ";", and writes
// one or two UTF-16 units. Whatever it can't resolve becomes a single "_", so the caller can
// always move on.
TEST(XmlPropertyReader, Entities) {
    // Code points above 0xFFFF need a surrogate pair. For 0x1F600, taking off 0x10000 leaves
    // 0xF600; its upper bits give 0xD800 + 0x3D = 0xD83D and its low ten bits 0xDC00 + 0x200 =
    // 0xDE00. Zero, lone surrogates and numbers above 0x10FFFF give "_". A known name that ends
    // with the text, like "&amp", is accepted without its ";".
    const struct {
        const char* text;
        unsigned consumed;
        uint16_t first, second;
        unsigned units;
    } cases[] = {
        {"&amp;rest", 5, '&', 0, 1},
        {"&lt;", 4, '<', 0, 1},
        {"&gt;", 4, '>', 0, 1},
        {"&quot;", 6, '"', 0, 1},
        {"&apos;", 6, '\'', 0, 1},
        {"&nbsp;", 6, ' ', 0, 1},
        {"&#169;", 6, 169, 0, 1},
        {"&#x41;", 6, 'A', 0, 1},
        {"&#X20AC;", 8, 0x20AC, 0, 1},
        {"&#x1F600;", 9, 0xD83D, 0xDE00, 2},
        {"&#128512;", 9, 0xD83D, 0xDE00, 2},
        {"&#x10FFFF;", 10, 0xDBFF, 0xDFFF, 2},
        {"&#x110000;", 10, '_', 0, 1},
        {"&#xD800;", 8, '_', 0, 1},
        {"&#0;", 4, '_', 0, 1},
        {"&#99999999999999999999;", 23, '_', 0, 1},
        {"&#x;", 4, '_', 0, 1},
        {"&foo;", 5, '_', 0, 1},
        {"&a;", 3, '_', 0, 1},
        {"&amp", 4, '&', 0, 1},
    };
    for (const auto& c : cases) {
        // Room for two units, as a pair may be written. Both are reset in each row so an earlier
        // result can't pass for a new one.
        uint16_t out[2] = {0, 0};
        unsigned units = 0;
        EXPECT_EQ(ResolveEntity(c.text, unsigned(std::strlen(c.text)), out, &units), c.consumed)
            << c.text;
        EXPECT_EQ(out[0], c.first) << c.text;
        EXPECT_EQ(units, c.units) << c.text;
        // With a single unit the second slot isn't part of the result, so it is left unchecked.
        if (c.units == 2) {
            EXPECT_EQ(out[1], c.second) << c.text;
        }
    }
    // The length given is all there is: a ';' beyond it is not looked for.
    uint16_t out[2] = {0, 0};
    // With length 3 only "&am" is visible, which is no known name, so all three characters are
    // consumed and "_" comes out. The unit count is optional and left out here.
    EXPECT_EQ(ResolveEntity("&amp;", 3, out), 3u);
    EXPECT_EQ(out[0], '_');
}

} // namespace

} // namespace test_xml_property_reader
