// What a .docx story part answers about one character or paragraph: character types and break
// classes, the elements around a character, final character, paragraph and section formats,
// row marks of deleted and hidden rows, and the stretches drawn in one piece around fields and
// hidden text.
#include <gtest/gtest.h>

#include <string>

#include "story-fixture.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/small-props.h"

namespace test_xml_domain_formats {

namespace {

using storytest::Document;
using storytest::StoryRig;

std::string P(const std::string& content) {
    return "<w:p>" + content + "</w:p>";
}
std::string R(const std::string& content) {
    return "<w:r>" + content + "</w:r>";
}

TEST(XmlDomainFormats, CharacterTypesAndBreakClasses) {
    StoryRig rig;
    // a, space, tab, page break, line break, positioned tab, soft hyphen, row mark, mark.
    ASSERT_EQ(rig.OpenMain(Document(
                  P(R("<w:t xml:space=\"preserve\">a \tb</w:t><w:br w:type=\"page\"/><w:br/>"
                      "<w:ptab w:alignment=\"right\"/><w:softHyphen/>")) +
                  "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/>")),
              0u);
    ASSERT_EQ(rig.MainText(), u"a \tb\x0C\x0B\x19\x1F\r\r\x07\r");
    const struct {
        uint32_t cp;
        IDataProvider::DCharType type;
        uint32_t breakClass;
    } cases[] = {
        {0, IDataProvider::ctNormal, 0},
        {1, IDataProvider::ctSpace, 2},
        {2, IDataProvider::ctTab, 2},
        {4, IDataProvider::ctPageBreak, 4},
        {5, IDataProvider::ctLineBreak, 3},
        {6, IDataProvider::ctAbsoluteTab, 2},
        {7, IDataProvider::ctOptionalHyphen, 0},
        {8, IDataProvider::ctParagraphEnd, 3},
        {10, IDataProvider::ctCellEnd, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        IDataProvider::DCharType type = IDataProvider::ctNone;
        uint32_t cls = 99;
        ASSERT_EQ(rig.main.GetCharType(c.cp, &type, &cls), 0u);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(cls, c.breakClass);
    }
    // Past the story: the failure with the ordinary type still stored.
    IDataProvider::DCharType type = IDataProvider::ctNone;
    uint32_t cls = 99;
    EXPECT_NE(rig.main.GetCharType(500, &type, &cls), 0u);
    EXPECT_EQ(type, IDataProvider::ctNormal);
    EXPECT_EQ(cls, 0u);
}

TEST(XmlDomainFormats, CharacterInformation) {
    const std::string xml =
        Document(P("<w:ins w:id=\"1\" w:author=\"A\">" + R("<w:t>in</w:t>") + "</w:ins>") +
                 "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/>");
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(xml), 0u);
    ASSERT_EQ(rig.MainText(), u"in\r\r\x07\r");
    CharInfoCacheItem info;
    // A character inside w:ins: its run and text, in a revision.
    ASSERT_EQ(rig.main.GetCharacterInfo(1, &info), 0u);
    EXPECT_TRUE(info.inRevision);
    EXPECT_EQ(info.run.kind, DXmlElement::kRun);
    EXPECT_EQ(info.text.kind, DXmlElement::kText);
    EXPECT_EQ(info.byteOffset, xml.find("in</w:t>") + 1);
    EXPECT_EQ(info.charType, uint32_t(IDataProvider::ctNormal));
    // The paragraph mark: the paragraph only, its bytes the w:p end tag.
    ASSERT_EQ(rig.main.GetCharacterInfo(2, &info), 0u);
    EXPECT_EQ(info.paragraph.kind, DXmlElement::kParagraph);
    EXPECT_EQ(info.run.startTagBegin, 0u);
    EXPECT_EQ(info.text.startTagBegin, 0u);
    EXPECT_EQ(info.byteOffset, xml.find("</w:p>"));
    EXPECT_EQ(info.charType, uint32_t(IDataProvider::ctParagraphEnd));
    // The row mark: type 5, the w:tr end tag's bytes.
    ASSERT_EQ(rig.main.GetCharacterInfo(4, &info), 0u);
    EXPECT_EQ(info.charType, uint32_t(IDataProvider::ctCellEnd));
    EXPECT_EQ(info.byteOffset, xml.find("</w:tr>"));
}

TEST(XmlDomainFormats, DirectFormatsOfRunsParagraphsAndSections) {
    const std::string body =
        P("<w:pPr><w:jc w:val=\"center\"/><w:ind w:left=\"720\"/></w:pPr>" +
          R("<w:rPr><w:b/></w:rPr><w:t>bold</w:t>") + R("<w:t>plain</w:t>") +
          R("<w:rPr><w:i/><w:vanish/></w:rPr><w:t>gone</w:t>")) +
        P("<w:pPr><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr></w:pPr>" +
          R("<w:t>x</w:t>"));
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body + "<w:p/>")), 0u);
    ASSERT_EQ(rig.MainText(), u"boldplaingone\rx\r\r");
    const struct {
        uint32_t cp, first, end;
        bool bold, italic, hidden;
    } runs[] = {
        {0, 0, 4, true, false, false},
        {6, 4, 9, false, false, false},
        {12, 9, 13, false, true, true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.cp);
        rig.main.ClearCache();
        uint32_t first = 0, end = 0;
        wdSmallCHP chp;
        ASSERT_EQ(rig.main.GetCharacterFormat(r.cp, &rig.fields, &first, &end, &chp), 0u);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(end, r.end);
        EXPECT_EQ((chp.flags & ChpFlags::kBold) != 0, r.bold);
        EXPECT_EQ((chp.flags & ChpFlags::kItalic) != 0, r.italic);
        EXPECT_EQ((chp.flags & ChpFlags::kVanish) != 0, r.hidden);
    }
    // Paragraph formats, from any CP of the paragraph (cached under its first CP).
    for (uint32_t cp : {0u, 7u, 13u}) {
        wdSmallPAP pap;
        ASSERT_EQ(rig.main.GetParagraphFormat(cp, &pap), 0u);
        EXPECT_EQ(pap.jc, 1);
        EXPECT_EQ(pap.dxaLeft, 720);
    }
    wdSmallPAP pap;
    ASSERT_EQ(rig.main.GetParagraphFormat(14, &pap), 0u);
    EXPECT_EQ(pap.jc, 0);
    // The section properties of the paragraph that carries them.
    wdSmallSEP sep;
    ASSERT_EQ(rig.main.GetSectionProperties(14, &sep), 0u);
    EXPECT_EQ(sep.xaPage, 16838);
    EXPECT_EQ(sep.yaPage, 11906);
    // Hidden text is not displayable; ordinary text is, in one stretch with its run.
    uint32_t first = 0, end = 0, flags = 99;
    bool shown = false;
    ASSERT_EQ(rig.main.GetDisplayableRange(10, &rig.fields, nullptr, nullptr, false, &first, &end,
                                           &shown, &flags),
              0u);
    EXPECT_FALSE(shown);
    EXPECT_EQ(flags, 8u);
    EXPECT_EQ(first, 9u);
    EXPECT_EQ(end, 13u);
    ASSERT_EQ(rig.main.GetDisplayableRange(5, &rig.fields, nullptr, nullptr, false, &first, &end,
                                           &shown, &flags),
              0u);
    EXPECT_TRUE(shown);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(end, 9u);
}

TEST(XmlDomainFormats, RowMarksOfDeletedAndHiddenRows) {
    const std::string rows =
        "<w:tbl><w:tr><w:trPr><w:del w:id=\"3\" w:author=\"A\"/></w:trPr><w:tc><w:p/></w:tc>"
        "</w:tr><w:tr><w:trPr><w:hidden/></w:trPr><w:tc><w:p/></w:tc></w:tr>"
        "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/>";
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(rows)), 0u);
    ASSERT_EQ(rig.MainText(), u"\r\x07\r\x07\r\x07\r");
    const struct {
        uint32_t cp;
        uint16_t flags;
    } marks[] = {{1, ChpFlags::kRMarkDel}, {3, ChpFlags::kVanish}, {5, 0}};
    for (const auto& m : marks) {
        SCOPED_TRACE(m.cp);
        uint32_t first = 0, end = 0;
        wdSmallCHP chp;
        ASSERT_EQ(rig.main.GetCharacterFormat(m.cp, &rig.fields, &first, &end, &chp), 0u);
        EXPECT_EQ(first, m.cp);
        EXPECT_EQ(end, m.cp + 1);
        EXPECT_EQ(chp.flags & (ChpFlags::kRMarkDel | ChpFlags::kVanish), m.flags);
    }
}

TEST(XmlDomainFormats, FieldsSplitTheDisplayableStretches) {
    // A complex field (instruction, result) and a hyperlink whose marks lie outside its runs.
    const std::string body =
        P(R("<w:t>ab</w:t>") + R("<w:fldChar w:fldCharType=\"begin\"/>") +
          R("<w:instrText> PAGE </w:instrText>") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
          R("<w:t>7</w:t>") + R("<w:fldChar w:fldCharType=\"end\"/>") + R("<w:t>cd</w:t>") +
          "<w:hyperlink w:anchor=\"x\">" + R("<w:t>ln</w:t>") + "</w:hyperlink>");
    StoryRig rig;
    ASSERT_EQ(rig.OpenMain(Document(body)), 0u);
    // ab, begin, PAGE, separator, 7, end, cd, begin, separator, ln, end, mark.
    ASSERT_EQ(rig.MainText(), u"ab\x13PAGE\x14"
                              u"7\x15"
                              u"cd\x13\x14ln\x15\r");
    const struct {
        uint32_t cp;
        bool shown;
        uint32_t flags, first, end;
    } cases[] = {
        {0, true, 0, 0, 2},     // before the field
        {2, false, 1, 2, 3},    // the field begin
        {4, false, 1, 3, 7},    // the instruction
        {8, true, 2, 8, 9},     // the result
        {10, true, 0, 10, 12},  // after the field
        {12, false, 1, 12, 13}, // the hyperlink's begin, outside its runs
        {14, true, 2, 14, 16},  // the link text
        {16, false, 1, 16, 17}, // its end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        uint32_t first = 0, end = 0, flags = 99;
        bool shown = !c.shown;
        ASSERT_EQ(rig.main.GetDisplayableRange(c.cp, &rig.fields, nullptr, nullptr, false, &first,
                                               &end, &shown, &flags),
                  0u);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(end, c.end);
    }
    // A CP of no run and no field character.
    wdSmallCHP chp;
    EXPECT_EQ(rig.main.GetCharacterFormat(12, nullptr, nullptr, nullptr, &chp),
              kErrXmlDomainPastEnd);
}

} // namespace

} // namespace test_xml_domain_formats
