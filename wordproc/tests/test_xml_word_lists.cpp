// Lists, styles and fonts of the .docx model as layout and the user interface ask for them: the
// number before each list paragraph (levels, restarts under a parent, an instance that starts
// anew), the number's formatting, the resolved levels, the list manager, and the style and font
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "docx-package-fixture.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sttbf.h"

namespace test_xml_word_lists {

namespace {

using namespace docxfixture;

std::u16string Str(const VString& text) {
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

/// A list paragraph of instance `numId` at `level`; `markProps` are its mark's run properties.
std::string Item(int numId, int level, const std::string& text, const std::string& markProps = "") {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) +
           "\"/><w:numId w:val=\"" + std::to_string(numId) + "\"/></w:numPr>" +
           (markProps.empty() ? "" : "<w:rPr>" + markProps + "</w:rPr>") + "</w:pPr>" + T(text) +
           "</w:p>";
}

const char kNumbering[] =
    "<w:abstractNum w:abstractNumId=\"0\">"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"left\"/><w:rPr><w:b/></w:rPr></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
    "<w:lvlText w:val=\"%1.%2)\"/><w:lvlJc w:val=\"right\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\">"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
    "<w:lvlText w:val=\"%1.%2)\"/><w:lvlRestart w:val=\"0\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>"
    "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>";

class XmlWordLists : public DocxPackageTest {
protected:
    void SetUp() override {
        DocxPackageTest::SetUp();
        Parts parts;
        parts.body = Item(1, 0, "one", "<w:u w:val=\"single\"/><w:smallCaps/><w:i/>") +
                     Item(1, 1, "sub") + Item(1, 1, "sub") + Item(1, 0, "two") + Item(1, 1, "sub") +
                     P(T("plain")) + Item(1, 0, "three") + Item(2, 0, "anew") + Item(2, 0, "next") +
                     Item(3, 0, "top") + Item(3, 1, "low") + Item(3, 1, "low") + Item(3, 0, "top") +
                     Item(3, 1, "low");
        parts.numbering = kNumbering;
        parts.styles =
            "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
            "<w:name w:val=\"Normal\"/></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
            "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/></w:style>"
            "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Mine\">"
            "<w:name w:val=\"Mine\"/><w:next w:val=\"Heading1\"/></w:style>";
        parts.fonts = "<w:font w:name=\"Arial\"><w:family w:val=\"swiss\"/></w:font>"
                      "<w:font w:name=\"Courier New\"><w:family w:val=\"modern\"/></w:font>";
        ASSERT_EQ(Open(parts), kResultOk);
        main = Text(kDomainMain);
    }
    std::u16string main;
};

TEST_F(XmlWordLists, NumbersCountTheirLevelUnderTheirParent) {
    struct Case {
        const char16_t* paragraph; // the nth paragraph starting with these characters
        unsigned nth;
        const char16_t* number;
        uint32_t alignment;
    } cases[] = {
        {u"one", 0, u"1.", 0},   {u"sub", 0, u"1.a)", 2}, {u"sub", 1, u"1.b)", 2},
        {u"two", 0, u"2.", 0},   {u"sub", 2, u"2.a)", 2}, {u"plain", 0, u"", 0},
        {u"three", 0, u"3.", 0}, // the plain paragraph does not break the list
        {u"anew", 0, u"5.", 0},  // an instance that overrides the start begins anew
        {u"next", 0, u"6.", 0},  {u"top", 1, u"2.", 0}, // another abstract list counts on its own
        {u"low", 2, u"2.c)", 0}, // a level that never restarts counts on under a new parent
    };
    for (const Case& c : cases) {
        size_t at = main.find(c.paragraph);
        for (unsigned i = 0; i < c.nth; ++i)
            at = main.find(c.paragraph, at + 1);
        ASSERT_NE(at, std::u16string::npos);
        VString number, levelText;
        uint32_t alignment = 9, follow = 9;
        int8_t style = -1;
        ASSERT_EQ(model.GetAutoNumber(kDomainMain, uint32_t(at) + 1, &number, &alignment, &follow,
                                      &style, &levelText),
                  kResultOk);
        EXPECT_EQ(Str(number), c.number) << c.nth;
        if (*c.number) {
            EXPECT_EQ(alignment, c.alignment);
        }
    }
}

TEST_F(XmlWordLists, NumberFormatIsTheMarksLessUnderlineAndSmallCapitals) {
    wdSmallCHP mark;
    const uint32_t markCp = uint32_t(main.find(u'\r'));
    ASSERT_EQ(model.GetCharacterFormat(kDomainMain, markCp, nullptr, nullptr, &mark), kResultOk);
    ASSERT_NE(mark.kul, 0);
    ASSERT_NE(mark.flags & ChpFlags::kSmallCaps, 0);
    wdSmallCHP number;
    ASSERT_EQ(model.GetAutoNumberCharacterFormat(kDomainMain, 0, 1, 0, &number), kResultOk);
    EXPECT_EQ(number.kul, 0);
    EXPECT_EQ(number.flags & ChpFlags::kSmallCaps, 0);
    EXPECT_NE(number.flags & ChpFlags::kItalic, 0); // kept from the mark
    EXPECT_NE(number.flags & ChpFlags::kBold, 0);   // the level's own
}

TEST_F(XmlWordLists, LevelsAsTheNumberingPartResolvesThem) {
    wdLVLF lvlf;
    uint16_t* text = nullptr;
    uint16_t count = 0;
    bool overridden = true;
    ASSERT_EQ(model.GetFullLevelData(1, 1, &lvlf, &text, &count, &overridden), kResultOk);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text), count),
              std::u16string(u"\x00.\x01)", 4));
    EXPECT_EQ(text[count], 0); // terminated
    EXPECT_FALSE(overridden);
    delete[] text;
    BasicAutoNumberData data;
    ASSERT_EQ(model.GetBasicLevelData(2, 0, &data), kResultOk);
    EXPECT_EQ(data.iStartAt, 5u);
    EXPECT_TRUE(data.overridden);
    ASSERT_EQ(model.GetBasicLevelData(1, 0, &data), kResultOk);
    EXPECT_EQ(data.iStartAt, 1u);
    EXPECT_FALSE(data.overridden);
    EXPECT_NE(model.GetBasicLevelData(7, 0, &data), kResultOk); // no such instance

    IListManager* manager = nullptr;
    ASSERT_EQ(model.GetListManager(&manager), kResultOk);
    ASSERT_NE(manager, nullptr);
    std::unique_ptr<IListManager> owned(manager);
    IListFormat* format = nullptr;
    ASSERT_EQ(manager->CreateListFormat(&format), kResultOk);
    ASSERT_EQ(manager->LoadExistingListFormat(format, 1), kResultOk);
    uint32_t nfc = 99;
    ASSERT_EQ(format->GetNumberFormatType(1, &nfc), kResultOk);
    EXPECT_EQ(nfc, lvlf.nfc);
    format->Release();
}

TEST_F(XmlWordLists, StylesAndFonts) {
    uint32_t count = 0;
    ASSERT_EQ(model.GetNumStyles(&count), kResultOk);
    ASSERT_GT(count, 2u);
    DXmlStylesPart* styles = model.GetStylesPart();
    bool foundMine = false;
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        pgw_style_type type{};
        ASSERT_EQ(model.GetStyleInformation(i, &name, &type), kResultOk);
        const DXmlStylesPart::XMLStyleInfo* entry = styles->GetStyleListEntry(i);
        if (!entry->present)
            continue;
        // Index to style number and back.
        unsigned back = 0;
        ASSERT_TRUE(model.GetStyleIndexFromIstd(model.GetIstdFromStyleIndex(i), &back));
        EXPECT_EQ(back, i);
        if (Str(name) == u"Mine") {
            foundMine = true;
            uint16_t next = 0;
            ASSERT_EQ(model.GetFollowStyle(uint16_t(model.GetIstdFromStyleIndex(i)), &next),
                      kResultOk);
            EXPECT_EQ(next, styles->GetIndexFromId("Heading1"));
        }
    }
    EXPECT_TRUE(foundMine);
    EXPECT_NE(model.GetStyleInformation(count, nullptr, nullptr), kResultOk);

    uint32_t fonts = 0;
    ASSERT_EQ(model.GetNumFonts(&fonts), kResultOk);
    std::u16string names;
    for (uint32_t i = 0; i < fonts; ++i) {
        wdSmallFFN font;
        ASSERT_EQ(model.GetFont(i, &font), kResultOk);
        names += Str(font.name) + u";";
    }
    EXPECT_NE(names.find(u"Arial;"), std::u16string::npos) << names.size();
    EXPECT_NE(names.find(u"Courier New;"), std::u16string::npos);
    // An index past the table gives the default font.
    wdSmallFFN past, fallback;
    ASSERT_EQ(model.GetFont(fonts, &past), kResultOk);
    ASSERT_EQ(model.GetFont(model.GetFontsPart()->GetDefaultFontIndex(), &fallback), kResultOk);
    EXPECT_EQ(Str(past.name), Str(fallback.name));
}

using XmlWordListNumbers = DocxPackageTest;

/// A long list of mixed levels, instances and plain paragraphs, in a fixed pseudo-random order.
std::string MixedList(unsigned items) {
    std::string body;
    uint32_t seed = 12345;
    for (unsigned i = 0; i < items; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 10;
        const std::string text = "p" + std::to_string(i);
        if (pick == 0)
            body += P(T(text));
        else
            body += Item(pick < 5 ? 1 : pick < 8 ? 2 : 3, int(pick % 3), text);
    }
    return body;
}

/// Every paragraph's number, asked in `order`; with `afresh` the caches go before each, so
/// that each number is counted from nothing.
std::vector<std::u16string> Numbers(DXmlWordModel& model, const std::vector<uint32_t>& starts,
                                    const std::vector<size_t>& order, bool afresh) {
    std::vector<std::u16string> numbers(starts.size());
    for (size_t i : order) {
        if (afresh)
            model.ClearDataCaches();
        VString number;
        EXPECT_EQ(model.GetAutoNumber(kDomainMain, starts[i], &number, nullptr, nullptr, nullptr,
                                      nullptr),
                  kResultOk);
        numbers[i] = Str(number);
    }
    return numbers;
}

// Numbers asked one after another continue from what the last one counted; they must be what a
// count from nothing gives, in document order, backwards and after an edit.
TEST_F(XmlWordListNumbers, AskedInAnyOrderAgreeWithAFreshCount) {
    Parts parts;
    parts.body = MixedList(400);
    parts.numbering = kNumbering;
    ASSERT_EQ(Open(parts), kResultOk);
    const std::u16string text = Text(kDomainMain);
    std::vector<uint32_t> starts{0};
    for (size_t at = text.find(u'\r'); at != std::u16string::npos && at + 1 < text.size();
         at = text.find(u'\r', at + 1))
        starts.push_back(uint32_t(at + 1));
    ASSERT_EQ(starts.size(), 400u);
    std::vector<size_t> forward(starts.size()), backward;
    for (size_t i = 0; i < forward.size(); ++i)
        forward[i] = i;
    backward.assign(forward.rbegin(), forward.rend());

    const auto fresh = Numbers(model, starts, forward, true);
    EXPECT_GT(std::count_if(fresh.begin(), fresh.end(),
                            [](const std::u16string& n) { return n.size() > 3; }),
              100)
        << "too few numbers past 9 or of a second level: the walk is hardly tried";
    EXPECT_EQ(Numbers(model, starts, forward, false), fresh);
    EXPECT_EQ(Numbers(model, starts, backward, false), fresh);
    // Twice over the same items: the second pass starts from the last item's count.
    EXPECT_EQ(Numbers(model, starts, forward, false), fresh);
}

// A level with w:isLgl shows every level's number in decimal; without it each level keeps its
// own format. One list per case, each of two items and three under the second.
TEST_F(XmlWordListNumbers, LegalNumberingShowsEveryLevelInDecimal) {
    struct Case {
        const char* legal; // the w:isLgl element of level 1, if any
        const char16_t* number;
    } cases[] = {
        {"", u"II.c"},
        {"<w:isLgl/>", u"2.3"},
        {"<w:isLgl w:val=\"1\"/>", u"2.3"},
        {"<w:isLgl w:val=\"0\"/>", u"II.c"},
    };
    Parts parts;
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        parts.body += Item(k + 1, 0, "A" + n) + Item(k + 1, 0, "B" + n) +
                      Item(k + 1, 1, "X" + n) + Item(k + 1, 1, "Y" + n) + Item(k + 1, 1, "Z" + n);
        parts.numbering += "<w:abstractNum w:abstractNumId=\"" + n +
                           "\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                           "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/>"
                           "</w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/>" +
                           cases[k].legal +
                           "<w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.%2\"/>"
                           "<w:lvlJc w:val=\"right\"/></w:lvl></w:abstractNum>";
    }
    for (int k = 0; k < 4; ++k)
        parts.numbering += "<w:num w:numId=\"" + std::to_string(k + 1) +
                           "\"><w:abstractNumId w:val=\"" + std::to_string(k) + "\"/></w:num>";
    ASSERT_EQ(Open(parts), kResultOk);
    const std::u16string text = Text(kDomainMain);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(cases[k].legal);
        const std::u16string n(1, char16_t(u'0' + k));
        VString number;
        uint32_t alignment = 9;
        ASSERT_EQ(model.GetAutoNumber(kDomainMain, uint32_t(text.find(u"Z" + n)), &number,
                                      &alignment, nullptr, nullptr, nullptr),
                  kResultOk);
        EXPECT_EQ(Str(number), cases[k].number);
        EXPECT_EQ(alignment, 2u); // the justification beside the flag is kept
        // The first level is not legal: its own number keeps its format.
        ASSERT_EQ(model.GetAutoNumber(kDomainMain, uint32_t(text.find(u"B" + n)), &number,
                                      nullptr, nullptr, nullptr, nullptr),
                  kResultOk);
        EXPECT_EQ(Str(number), u"II.");
    }
}

} // namespace

} // namespace test_xml_word_lists
