// Field information of the .docx model: hyperlinks by relationship and by anchor, simple and
// complex fields, page references and a table of contents, links to missing bookmarks, and the
// field type written into the field table on first use.
#include <gtest/gtest.h>

#include <string>

#include "core/vstring.h"
#include "docx-package-fixture.h"
#include "wordproc/store/fields.h"

namespace test_xml_word_fields {

namespace {

using namespace docxfixture;

// The five pieces sit in runs of their own: begin mark, instruction, separator, result, end mark.
// The instruction goes in unescaped, so callers write a quote as &quot;.
std::string Complex(const std::string& instruction, const std::string& result) {
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
           "xml:space=\"preserve\">" +
           instruction + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
           T(result) + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Here the instruction lands inside a double-quoted attribute, so a raw quote in it would end the
// attribute early; callers must pass &quot;.
std::string Simple(const std::string& instruction, const std::string& result) {
    return "<w:fldSimple w:instr=\"" + instruction + "\">" + T(result) + "</w:fldSimple>";
}

// The order of the fields matters: the tests address them by position, 0 for the relationship link
// up to 6 for the date. Adding or moving one shifts the `nth` values in both tests. The second
// link carries an anchor and a relationship together, and the tests expect the anchor to win.
Parts FieldParts() {
    Parts parts;
    parts.body =
        P("<w:hyperlink r:id=\"rId9\">" + T("ext") + "</w:hyperlink>") +
        P("<w:bookmarkStart w:id=\"0\" w:name=\"mark\"/>" + T("target") +
          "<w:bookmarkEnd w:id=\"0\"/><w:hyperlink w:anchor=\"mark\" r:id=\"rId9\">" + T("int") +
          "</w:hyperlink>") +
        P(Simple(" HYPERLINK \\l &quot;mark&quot; ", "simple")) +
        P(Complex(" PAGEREF mark \\h ", "3")) + P(Complex(" TOC \\o &quot;1-3&quot; \\h ", "toc")) +
        P(Simple(" HYPERLINK \\l &quot;nothere&quot; ", "missing")) + P(Simple(" DATE ", "today"));
    parts.relationships = Rel("rId9", "hyperlink", "http://x.test/a?b=1", true);
    return parts;
}

// Each test gets a fresh fixture and so a newly opened model, which is why the field types written
// back by one test cannot show up in another.
class XmlWordFields : public DocxPackageTest {
protected:
    void SetUp() override {
        DocxPackageTest::SetUp();
        ASSERT_EQ(Open(FieldParts()), kResultOk);
        main = Text(kDomainMain);
    }
    /// The CP of the nth field begin.
    uint32_t Begin(unsigned nth) const {
        // U+0013 opens a field in the story text, U+0014 separates instruction from result and
        // U+0015 closes it. `nth` counts from zero, so 0 returns the first match without entering
        // the loop.
        size_t at = main.find(u'\x13');
        for (unsigned i = 0; i < nth; ++i)
            at = main.find(u'\x13', at + 1);
        EXPECT_NE(at, std::u16string::npos);
        return uint32_t(at);
    }
    /// The type byte of the field begin at `cp` in the main text's field table.
    uint8_t TypeByte(uint32_t cp) {
        DFld* fields = model.GetFieldPlex(kDomainMain);
        bool found = false;
        unsigned index = 0;
        // The table is read in two steps, position to index and then index to entry; `found`
        // confirms that an entry lies exactly at `cp`.
        EXPECT_EQ(fields->GetPointIndex(cp, &found, &index), kResultOk);
        EXPECT_TRUE(found);
        wdFLD mark{};
        EXPECT_EQ(fields->GetPointByIndex(index, nullptr, &mark), kResultOk);
        return mark.typeOrFlags;
    }
    std::u16string main;
};

TEST_F(XmlWordFields, KindsTargetsAndWrittenBackTypes) {
    struct Case {
        const char* what;
        unsigned nth;
        DFieldInfo::FieldType type;
        const char16_t* target; // external links
        // The byte expected once the field has been asked about. It can be set although no type is
        // reported: the link to a missing bookmark gets 88 but stays kNone.
        uint8_t typeByte;
    } cases[] = {
        {"hyperlink by relationship", 0, DFieldInfo::kExternalHyperlink, u"http://x.test/a?b=1",
         88},
        {"hyperlink by anchor", 1, DFieldInfo::kInternalHyperlink, nullptr, 88},
        {"simple field link to a bookmark", 2, DFieldInfo::kInternalHyperlink, nullptr, 88},
        {"page reference", 3, DFieldInfo::kPageRef, nullptr, 37},
        {"table of contents", 4, DFieldInfo::kTableOfContents, nullptr, 13},
        {"link to a missing bookmark", 5, DFieldInfo::kNone, nullptr, 88},
        {"date", 6, DFieldInfo::kNone, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t begin = Begin(c.nth);
        EXPECT_EQ(TypeByte(begin), 1u); // not classified by the first pass
        // The first round makes the model classify the field; the second meets the byte already
        // written and must give the same answer.
        for (int round = 0; round < 2; ++round) {
            DFieldInfo info;
            // Asked from inside the result: the field around the position answers.
            ASSERT_EQ(model.GetFieldInformation(kDomainMain, begin + 3, &info), kResultOk);
            EXPECT_EQ(info.m_type, c.type);
            EXPECT_EQ(TypeByte(begin), c.typeByte);
            if (c.target) {
                VString target;
                bool found = false;
                ASSERT_EQ(info.GetExternalHyperlinkData(&target, &found), kResultOk);
                EXPECT_TRUE(found);
                std::u16string got;
                for (unsigned i = 0; i < target.GetNumChars(); ++i)
                    got.push_back(char16_t(target.GetUCharAt(i)));
                EXPECT_EQ(got, c.target);
            }
            // Starts at a value no case expects, so the 0 checked below has to come from the call.
            uint32_t bookmark = 9;
            if (c.type == DFieldInfo::kInternalHyperlink) {
                ASSERT_TRUE(info.GetInternalHyperlinkData(&bookmark));
                EXPECT_EQ(bookmark, 0u);
            }
            if (c.type == DFieldInfo::kPageRef) {
                ASSERT_TRUE(info.GetPageRefData(&bookmark));
                EXPECT_EQ(bookmark, 0u);
            }
            if (c.type != DFieldInfo::kNone) {
                EXPECT_EQ(info.m_beginCp, begin);
                // The first end mark after `begin` is this field's own because no field here
                // contains another. With begin at 10, separator at 20 and a three-letter result,
                // the result starts at 21, the end mark is at 24 and m_endCp is 25, one past it.
                const uint32_t end = uint32_t(main.find(u'\x15', begin));
                EXPECT_EQ(info.m_endMarkCp, end);
                EXPECT_EQ(info.m_endCp, end + 1);
                EXPECT_EQ(info.m_resultCp, uint32_t(main.find(u'\x14', begin)) + 1);
                EXPECT_FALSE(info.m_nested);
            }
        }
    }
}

TEST_F(XmlWordFields, PositionsOutsideFieldsAndScans) {
    DFieldInfo info;
    // This word is the bookmarked text, which stands before the anchor link in the same paragraph;
    // its position also serves as the expected bookmark start below.
    const uint32_t outside = uint32_t(main.find(u"target")); // between the fields
    ASSERT_EQ(model.GetFieldInformation(kDomainMain, outside, &info), kResultOk);
    EXPECT_EQ(info.m_type, DFieldInfo::kNone);
    struct Case {
        DFieldInfo::FieldType type;
        unsigned nth;
    } cases[] = {{DFieldInfo::kTableOfContents, 4},
                 {DFieldInfo::kPageRef, 3},
                 {DFieldInfo::kInternalHyperlink, 1},
                 {DFieldInfo::kExternalHyperlink, 0}};
    for (const Case& c : cases) {
        uint32_t cp = 0;
        ASSERT_EQ(model.ScanForFieldType(kDomainMain, 0, uint32_t(main.size()), c.type, &cp),
                  kResultOk);
        EXPECT_EQ(cp, Begin(c.nth)) << c.type;
    }
    // A range holding no such field finds none.
    uint32_t cp = 0;
    // The range starts at field 5, beyond the sole page reference at 3. Finding nothing still
    // returns kResultOk; the position alone tells the caller.
    ASSERT_EQ(model.ScanForFieldType(kDomainMain, Begin(5), uint32_t(main.size()),
                                     DFieldInfo::kPageRef, &cp),
              kResultOk);
    EXPECT_EQ(cp, 0x7FFE7FFEu);
    // A bookmark's range in its story's CPs.
    DomainType domain = kDomainFootnotes;
    // Domain and range start with wrong values so that the call must fill them in.
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model.GetBookmarkRange(0, &domain, &start, &end), kResultOk);
    EXPECT_EQ(domain, kDomainMain);
    EXPECT_EQ(start, outside);
    // The end is exclusive: the bookmark covers the six letters of its text.
    EXPECT_EQ(end, outside + 6);
}

} // namespace

} // namespace test_xml_word_fields
