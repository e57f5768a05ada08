// The font table part over a working stream: indexes by name, the common fonts added at load,
// the default font, theme fonts, and damaged parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/store/sttbf.h"
#include "xml-part-fixture.h"

namespace test_xml_fonts_part {

namespace {

// The root element is left open: each test adds its fonts and the end tag, or leaves the tag out
// to make a truncated part.
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                              "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/"
                              "wordprocessingml/2006/main\">";

struct LoadedFonts {
    // The result of Load is kept instead of asserted, so that tests of damaged parts can look at
    // the fonts after a failure. A null major or minor means that no theme font is given.
    explicit LoadedFonts(const std::string& xml, const char* major = nullptr,
                         const char* minor = nullptr) {
        stream = files.MakeStream("XMLFontsPart.xml", xml);
        params = files.Params(stream, 0, true);
        rc = fonts.Load(&params, major, minor);
    }
    // Unloading has to succeed after a failed load too. It runs before the members are destroyed,
    // while the stream is still there.
    ~LoadedFonts() { EXPECT_EQ(fonts.UnLoad(true), kResultOk); }
    // Flush comes first, because the stream's contents are read directly and must include what the
    // part still holds.
    std::string Part() {
        EXPECT_EQ(fonts.Flush(), kResultOk);
        return xmltest::Contents(stream);
    }
    // The names come in index order, which is the sorted order and not the order in the file.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < fonts.GetNumFonts(); ++i)
            names.push_back(fonts.GetFontItem(i)->name);
        return names;
    }

    xmltest::PartFiles files;
    IZuvShiftStream* stream = nullptr;
    XmlDataLoadParams params;
    DXmlFontsPart fonts;
    ResultCode rc = 0;
};

TEST(XmlFontsPart, MissingCommonFontsAreInsertedBeforeTheEndTagInOrder) {
    // The w:x element inside w:sig is unknown content that the reader has to pass over without
    // losing its place or changing a byte.
    const std::string cambria =
        "<w:font w:name=\"Cambria\"><w:panose1 w:val=\"02040503050406030204\"/>"
        "<w:family w:val=\"roman\"/><w:sig w:usb0=\"1\"><w:x/></w:sig>"
        "</w:font>";
    LoadedFonts f(std::string(kHead) + cambria + "</w:fonts>");
    ASSERT_EQ(f.rc, kResultOk);
    // Cambria is listed already, and what was there stays unchanged in front of the new fonts. In
    // the file Cambria is therefore first, while by index it is third, after Arial and Calibri.
    const std::string inserted =
        "<w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"
        "<w:font w:name=\"Calibri\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"
        "<w:font w:name=\"Courier New\"><w:charset w:val=\"00\"/><w:family w:val=\"modern\"/>"
        "</w:font>"
        "<w:font w:name=\"Symbol\"><w:charset w:val=\"02\"/><w:family w:val=\"roman\"/></w:font>"
        "<w:font w:name=\"Times New Roman\"><w:charset w:val=\"00\"/><w:family w:val=\"roman\"/>"
        "</w:font>"
        "<w:font w:name=\"Wingdings\"><w:charset w:val=\"02\"/><w:family w:val=\"auto\"/>"
        "</w:font>";
    EXPECT_EQ(f.Part(), std::string(kHead) + cambria + inserted + "</w:fonts>");
    const std::vector<std::string> expected = {
        "Arial", "Calibri", "Cambria", "Courier New", "Symbol", "Times New Roman", "Wingdings"};
    EXPECT_EQ(f.Names(), expected);
    // In index order: swiss gives 2, roman 1, modern 3 and auto 0.
    const uint32_t families[] = {2, 2, 1, 3, 1, 1, 0};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(f.fonts.GetFontItem(i)->family, families[i]) << i;
    EXPECT_EQ(f.fonts.GetDefaultFontIndex(), 1u); // Calibri, with no theme font given
    // Reading the part again finds the same fonts, not twice as many.
    unsigned endOffset = 0;
    ASSERT_EQ(f.fonts.ParseFontsPart(&endOffset), kResultOk);
    EXPECT_EQ(f.Names(), expected);
    // The end offset is where the end tag begins, the place new fonts go in.
    EXPECT_EQ(endOffset, f.Part().size() - std::strlen("</w:fonts>"));
    // Inserting is part of the opening, not an edit: nothing to undo.
    EXPECT_TRUE(f.files.ReadFile("xmlFontsPart.zuv").empty());
}

TEST(XmlFontsPart, FontsAlreadyListedAreNotAddedAgain) {
    // The fonts are out of order and written both as empty elements and with an end tag. The part
    // must come back byte for byte, so neither sorting nor rewriting may reach the stream.
    const std::string all =
        std::string(kHead) +
        "<w:font w:name=\"Wingdings\"/><w:font w:name=\"Times New Roman\"></w:font>"
        "<w:font w:name=\"Symbol\"/><w:font w:name=\"Courier New\"/><w:font w:name=\"Calibri\"/>"
        "<w:font w:name=\"Arial\"/></w:fonts>";
    LoadedFonts f(all);
    ASSERT_EQ(f.rc, kResultOk);
    EXPECT_EQ(f.Part(), all);
    EXPECT_EQ(f.fonts.GetNumFonts(), 6u);
}

TEST(XmlFontsPart, DefaultAndThemeFonts) {
    // Calibri is missing here and is added at load. Indexes are looked up by name below because
    // the added fonts shift them.
    const std::string xml =
        std::string(kHead) + "<w:font w:name=\"Cambria\"/><w:font w:name=\"Aptos\"/></w:fonts>";
    {
        // A minor font the table lacks: Calibri is the default, and stands for that name.
        LoadedFonts f(xml, "Cambria", "Nowhere Sans");
        ASSERT_EQ(f.rc, kResultOk);
        const unsigned calibri = f.fonts.FindFont("Calibri");
        EXPECT_EQ(f.fonts.GetDefaultFontIndex(), calibri);
        EXPECT_EQ(f.fonts.GetIndexFromName("Nowhere Sans"), calibri);
        EXPECT_EQ(f.fonts.GetMinorFontIndex(), calibri);
        EXPECT_EQ(f.fonts.GetMajorFontIndex(), f.fonts.FindFont("Cambria"));
        // Names starting with "minor" give the minor font and "majorBidi" the major one. The
        // comparison minds case: "Minor" is not taken as minor and gets the major font, as null
        // does.
        EXPECT_EQ(f.fonts.GetIndexFromThemeName("minorEastAsia"), calibri);
        EXPECT_EQ(f.fonts.GetIndexFromThemeName("majorBidi"), f.fonts.FindFont("Cambria"));
        EXPECT_EQ(f.fonts.GetIndexFromThemeName("minorHAnsi"), calibri);
        EXPECT_EQ(f.fonts.GetIndexFromThemeName("Minor"), f.fonts.FindFont("Cambria"));
        EXPECT_EQ(f.fonts.GetIndexFromThemeName(nullptr), f.fonts.FindFont("Cambria"));
    }
    {
        LoadedFonts f(xml, nullptr, "Aptos");
        ASSERT_EQ(f.rc, kResultOk);
        EXPECT_EQ(f.fonts.GetDefaultFontIndex(), f.fonts.FindFont("Aptos"));
        EXPECT_EQ(f.fonts.GetMajorFontIndex(), 0u); // not given: stays at its start value
    }
    {
        // A part without its end tag gets nothing inserted; Calibri is still had, in memory.
        const std::string truncated = std::string(kHead) + "<w:font w:name=\"Cambria\"/>";
        // Cambria Math is not in the table, and a name that only begins like it does not count as
        // a match, so the default falls to Calibri.
        LoadedFonts f(truncated, nullptr, "Cambria Math");
        ASSERT_EQ(f.rc, kResultOk);
        EXPECT_EQ(f.Part(), truncated);
        // Calibri sorts before Cambria, which puts the font held in memory at index 0, and it has
        // the swiss family 2 like the one written to a part.
        const std::vector<std::string> expected = {"Calibri", "Cambria"};
        EXPECT_EQ(f.Names(), expected);
        EXPECT_EQ(f.fonts.GetDefaultFontIndex(), 0u);
        EXPECT_EQ(f.fonts.GetFontItem(0)->family, 2u);
    }
}

TEST(XmlFontsPart, NamesAreUtf8SortedByBytesAndReadBack) {
    // Song Ti, MS Mincho in katakana, a name with an entity reference, two equal names.
    const std::string songti = "\xE5\xAE\x8B\xE4\xBD\x93";
    const std::string mincho = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D";
    LoadedFonts f(std::string(kHead) + "<w:font w:name=\"" + songti +
                  "\"><w:family w:val=\"script\"/></w:font><w:font w:name=\"" + mincho +
                  "\"/><w:font w:name=\"Q&amp;A &#x41;\"/>"
                  "<w:font w:name=\"Dup\"><w:family w:val=\"modern\"/></w:font>"
                  "<w:font w:name=\"Dup\"><w:family w:val=\"roman\"/></w:font>"
                  "<w:font><w:family w:val=\"swiss\"/></w:font></w:fonts>");
    ASSERT_EQ(f.rc, kResultOk);
    const std::vector<std::string> names = f.Names();
    // std::string compares chars as unsigned bytes, so names outside ASCII come after all the
    // ASCII ones.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // FindFont gives the first of several equal names; the second follows directly at dup + 1.
    const unsigned dup = f.fonts.FindFont("Dup");
    ASSERT_NE(dup, DXmlFontsPart::kNoFont);
    EXPECT_EQ(f.fonts.GetFontItem(dup)->family, 3u); // equal names keep their order
    EXPECT_EQ(f.fonts.GetFontItem(dup + 1)->family, 1u);
    // The entity and the character reference are decoded before the name is stored, so the lookup
    // uses the plain text.
    EXPECT_NE(f.fonts.FindFont("Q&A A"), DXmlFontsPart::kNoFont);
    EXPECT_EQ(f.fonts.FindFont(""), 0u); // a font without a name sorts first
    // Null is not treated as an empty name: it finds nothing, even though a nameless font is
    // present.
    EXPECT_EQ(f.fonts.FindFont(nullptr), DXmlFontsPart::kNoFont);

    wdSmallFFN font;
    ASSERT_EQ(f.fonts.GetFont(f.fonts.FindFont(songti.c_str()), &font), kResultOk);
    EXPECT_EQ(font.family, 4);
    // GetFont converts the name to UTF-16, so the six bytes become two characters.
    ASSERT_EQ(font.name.GetNumChars(), 2u);
    EXPECT_EQ(font.name.GetUCharAt(0), 0x5B8B);
    EXPECT_EQ(font.name.GetUCharAt(1), 0x4F53);
    // Past the end: the default font.
    ASSERT_EQ(f.fonts.GetFont(f.fonts.GetNumFonts(), &font), kResultOk);
    char narrow[32] = {};
    ASSERT_EQ(font.name.GetString(narrow, sizeof narrow, VString::kEncodeUTF8), kResultOk);
    EXPECT_STREQ(narrow, "Calibri");
    EXPECT_EQ(font.family, 2);
}

TEST(XmlFontsPart, LongNamesAreCutAtACharacterBoundary) {
    // "AB" and two bytes per letter make 254 bytes with 126 letters. A cut at 255 would keep half
    // of the next letter, so the name ends at 254.
    std::string name = "AB";
    while (name.size() < 300)
        name += "\xC3\xA9"; // é: the 255th byte falls inside one
    LoadedFonts f(std::string(kHead) + "<w:font w:name=\"" + name + "\"/></w:fonts>");
    ASSERT_EQ(f.rc, kResultOk);
    // The name sorts before Arial, since B comes before r, and so has index 0.
    const std::string& kept = f.fonts.GetFontItem(0)->name;
    EXPECT_EQ(kept, name.substr(0, 254));
}

TEST(XmlFontsPart, DamagedPartsKeepWhatWasRead) {
    {
        // The value without quotes stops the reading with an error, but Cambria was complete
        // before it and is kept.
        LoadedFonts f(std::string(kHead) + "<w:font w:name=\"Cambria\"/><w:font w:name=Bad/>");
        EXPECT_NE(f.rc, kResultOk);
        EXPECT_NE(f.fonts.FindFont("Cambria"), DXmlFontsPart::kNoFont);
        // The indexes handed out still name fonts.
        EXPECT_NE(f.fonts.GetFontItem(f.fonts.GetIndexFromName("Nowhere")), nullptr);
        // Calibri is added even after the failure, so the default index always has a font behind
        // it.
        EXPECT_EQ(f.fonts.GetFontItem(f.fonts.GetDefaultFontIndex())->name, "Calibri");
    }
    {
        // An empty part is no error. It has no end tag to insert before, so Calibri exists only in
        // memory and the stream stays empty.
        LoadedFonts f("");
        ASSERT_EQ(f.rc, kResultOk);
        EXPECT_EQ(f.fonts.GetNumFonts(), 1u); // Calibri, the default
        EXPECT_EQ(f.Part(), "");
    }
    {
        // No stream at all.
        DXmlFontsPart fonts;
        XmlDataLoadParams params;
        // Cambria is not in the table and is not added just because the theme names it; Calibri is
        // the one font, at index 0.
        ASSERT_EQ(fonts.Load(&params, "Cambria", "Calibri"), kResultOk);
        EXPECT_EQ(fonts.GetNumFonts(), 1u);
        EXPECT_EQ(fonts.GetMinorFontIndex(), 0u);
        wdSmallFFN font;
        // Index 5 is past the single font, and the default is given instead of an error.
        EXPECT_EQ(fonts.GetFont(5, &font), kResultOk);
    }
}

} // namespace

} // namespace test_xml_fonts_part
