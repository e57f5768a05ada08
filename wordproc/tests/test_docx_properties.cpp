// Run and paragraph property elements of the body part: where a character's w:rPr and a
// paragraph's w:pPr are found, and what their copies hold with and without hidden and tracked
// marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "docx-edit-fixture.h"
#include "docx-package-fixture.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/store/stream-buffer.h"

namespace test_docx_properties {

namespace {

using docxfixture::DocxPackageTest;

/// The part's working stream, whole.
std::string PropertyTestStream(DXmlDomainPart* part) {
    DStreamBuffer* stream = part->GetStreamBuffer();
    const unsigned length = stream->GetLength();
    std::string bytes(length, '\0');
    EXPECT_EQ(stream->SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
    EXPECT_EQ(stream->ReadData(bytes.data(), length), kResultOk);
    return bytes;
}

/// A property text handed out by the part, taken over and freed.
std::string TakePropertyText(char* buffer, unsigned length) {
    std::string text(buffer ? buffer : "", buffer ? length : 0);
    std::free(buffer);
    return text;
}

// Paragraph by paragraph, with the CPs of their characters:
//  0 "ab" hidden italic run, "cd" plain run, mark 4 bold (in a w:pPr with w:jc)
//  5 "e" in a run without w:rPr, mark 6 in a paragraph without w:pPr
//  7 "f" whose w:rPr has attributes, a size, a format change and an insertion mark; mark 8
//  9 "g" hidden; its w:pPr holds only a format change; mark 10
// 11 "h" in a paragraph written as w:p with attributes and a w:pPr with w:spacing; mark 12
// 13 "i" in a table cell; mark 14 ends the cell paragraph, 15 the row
// 16 the last paragraph's mark (an empty w:p)
const char kBody[] =
    "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr>"
    "<w:r><w:rPr><w:i/><w:vanish/></w:rPr><w:t>ab</w:t></w:r><w:r><w:t>cd</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>e</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:rPr><w:color w:val=\"FF0000\"/></w:rPr></w:pPr>"
    "<w:r><w:rPr w:rsidR=\"00AB\"><w:sz w:val=\"20\"/>"
    "<w:rPrChange w:id=\"1\" w:author=\"x\"><w:rPr><w:b/></w:rPr></w:rPrChange>"
    "<w:ins w:id=\"2\" w:author=\"x\" w:date=\"2020-01-01T00:00:00Z\"/></w:rPr>"
    "<w:t>f</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:pPrChange w:id=\"3\" w:author=\"x\"><w:pPr/></w:pPrChange></w:pPr>"
    "<w:r><w:rPr>\n  <w:vanish/>\n</w:rPr><w:t>g</w:t></w:r></w:p>"
    "<w:p w:rsidR=\"00C1\"><w:pPr w:x=\"1\"><w:spacing w:after=\"0\"/></w:pPr>"
    "<w:r><w:t>h</w:t></w:r></w:p>"
    "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>"
    "<w:p><w:r><w:rPr><w:caps/></w:rPr><w:t>i</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:p/>";

class DocxPropertiesTest : public DocxPackageTest {
protected:
    void SetUp() override {
        DocxPackageTest::SetUp();
        docxfixture::Parts parts;
        parts.body = kBody;
        ASSERT_EQ(Open(parts), kResultOk);
        ASSERT_EQ(Text(kDomainMain), std::u16string(u"abcd\re\rf\rg\rh\ri\r\a\r"));
        part = model.GetDomainPart(kDomainMain);
        ASSERT_NE(part, nullptr);
        xml = PropertyTestStream(part);
    }
    /// The offset of the n-th occurrence of `text` in the part.
    uint32_t At(const std::string& text, int n = 0) const {
        size_t at = xml.find(text);
        while (at != std::string::npos && n-- > 0)
            at = xml.find(text, at + 1);
        EXPECT_NE(at, std::string::npos) << text;
        return uint32_t(at);
    }
    DXmlDomainPart* part = nullptr;
    std::string xml;
};

TEST_F(DocxPropertiesTest, FindRprAndFindPprPointAtTheElementOrWhereItWouldGo) {
    struct Case {
        uint32_t cp;
        bool paragraph;     // FindPpr, else FindRpr
        const char* before; // the text the offset points at ("" for offset 0)
        int occurrence;
        int after; // bytes past the text's start
        bool found;
    };
    const Case cases[] = {
        {0, false, "<w:rPr><w:i/>", 0, 0, true},
        {1, false, "<w:rPr><w:i/>", 0, 0, true},
        // A run without w:rPr: right after its start tag.
        {2, false, "<w:r><w:t>cd", 0, 5, false},
        // A paragraph end: the w:rPr inside the w:pPr.
        {4, false, "<w:rPr><w:b/></w:rPr></w:pPr>", 0, 0, true},
        {5, false, "<w:r><w:t>e", 0, 5, false},
        // A paragraph end without w:pPr: nothing.
        {6, false, "", 0, 0, false},
        {7, false, "<w:rPr w:rsidR", 0, 0, true},
        // A w:pPr without w:rPr: where the schema puts one, before w:pPrChange or at the end.
        {10, false, "<w:pPrChange", 0, 0, false},
        {12, false, "</w:pPr><w:r><w:t>h", 0, 0, false},
        {13, false, "<w:rPr><w:caps/>", 0, 0, true},
        // The row mark and the empty last paragraph: nothing.
        {15, false, "", 0, 0, false},
        {16, false, "", 0, 0, false},
        {0, true, "<w:pPr><w:jc", 0, 0, true},
        {3, true, "<w:pPr><w:jc", 0, 0, true},
        {5, true, "<w:p><w:r><w:t>e", 0, 5, false},
        {11, true, "<w:pPr w:x", 0, 0, true},
        {13, true, "<w:p><w:r><w:rPr><w:caps/>", 0, 5, false},
        {15, true, "", 0, 0, false},
        {16, true, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cp " << c.cp << (c.paragraph ? " pPr" : " rPr"));
        uint32_t offset = 77;
        bool found = !c.found;
        ASSERT_EQ(c.paragraph ? part->FindPpr(c.cp, &offset, &found)
                              : part->FindRpr(c.cp, &offset, &found),
                  kResultOk);
        const uint32_t expected = *c.before ? At(c.before, c.occurrence) + c.after : 0;
        EXPECT_EQ(offset, expected);
        EXPECT_EQ(found, c.found);
    }
    // Every output may be left out.
    EXPECT_EQ(part->FindRpr(0, nullptr, nullptr), kResultOk);
    EXPECT_EQ(part->FindPpr(0, nullptr, nullptr), kResultOk);
}

TEST_F(DocxPropertiesTest, GetRprCopiesWithTheDropRules) {
    struct Case {
        uint32_t cp;
        bool dropHidden;
        bool dropTracked;
        const char* expected;
    };
    const Case cases[] = {
        {0, false, false, "<w:rPr><w:i/><w:vanish/></w:rPr>"},
        {1, true, false, "<w:rPr><w:i/></w:rPr>"},
        {0, true, true, "<w:rPr><w:i/></w:rPr>"},
        {2, true, true, ""},
        {4, true, true, "<w:rPr><w:b/></w:rPr>"},
        // The start tag's attributes are kept; the tracked format change and insertion mark go
        // with dropTracked, and the nested w:rPr of the change is never taken for the run's.
        {7, false, false,
         "<w:rPr w:rsidR=\"00AB\"><w:sz w:val=\"20\"/>"
         "<w:rPrChange w:id=\"1\" w:author=\"x\"><w:rPr><w:b/></w:rPr></w:rPrChange>"
         "<w:ins w:id=\"2\" w:author=\"x\" w:date=\"2020-01-01T00:00:00Z\"/></w:rPr>"},
        {7, false, true, "<w:rPr w:rsidR=\"00AB\"><w:sz w:val=\"20\"/></w:rPr>"},
        {8, false, false, "<w:rPr><w:color w:val=\"FF0000\"/></w:rPr>"},
        {15, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cp " << c.cp << " hidden " << c.dropHidden
                                        << " tracked " << c.dropTracked);
        char* buffer = nullptr;
        unsigned length = 0;
        ASSERT_EQ(part->GetRpr(c.cp, &buffer, &length, 0, c.dropHidden, c.dropTracked), kResultOk);
        EXPECT_EQ(TakePropertyText(buffer, length), c.expected);
    }
}

TEST_F(DocxPropertiesTest, GetRprInsertsAtThePositionAndDropsAnElementLeftEmpty) {
    // Inside an existing text, as a new run's properties go right after "<w:r>".
    char* buffer = static_cast<char*>(std::malloc(11));
    std::memcpy(buffer, "<w:r></w:r>", 11);
    unsigned length = 11;
    ASSERT_EQ(part->GetRpr(1, &buffer, &length, 5, true, true), kResultOk);
    EXPECT_EQ(TakePropertyText(buffer, length), "<w:r><w:rPr><w:i/></w:rPr></w:r>");

    // Only left-out children (and the white space between them): the text stays as it was.
    buffer = static_cast<char*>(std::malloc(3));
    std::memcpy(buffer, "abc", 3);
    length = 3;
    ASSERT_EQ(part->GetRpr(9, &buffer, &length, 1, true, true), kResultOk);
    EXPECT_EQ(TakePropertyText(buffer, length), "abc");
    buffer = nullptr;
    length = 0;
    ASSERT_EQ(part->GetRpr(9, &buffer, &length, 0, false, true), kResultOk);
    EXPECT_EQ(TakePropertyText(buffer, length), "<w:rPr>\n  <w:vanish/>\n</w:rPr>");

    // The raw format keeps every child (a format change with its own w:rPr too), appended at
    // the end.
    buffer = static_cast<char*>(std::malloc(1));
    buffer[0] = '#';
    length = 1;
    ASSERT_EQ(part->GetRawCharFormat(7, &buffer, &length), kResultOk);
    EXPECT_EQ(TakePropertyText(buffer, length),
              "#<w:rPr w:rsidR=\"00AB\"><w:sz w:val=\"20\"/>"
              "<w:rPrChange w:id=\"1\" w:author=\"x\"><w:rPr><w:b/></w:rPr></w:rPrChange>"
              "<w:ins w:id=\"2\" w:author=\"x\" w:date=\"2020-01-01T00:00:00Z\"/></w:rPr>");
}

TEST_F(DocxPropertiesTest, GetPprEndsWithTheMarksRunProperties) {
    struct Case {
        uint32_t cp;
        bool dropTracked;
        const char* expected;
    };
    const Case cases[] = {
        // The mark's w:rPr is moved to the end, after the other children.
        {4, false, "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr>"},
        // A character's cp gives that character's run properties to the copy.
        {1, true, "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/><w:vanish/></w:rPr></w:pPr>"},
        {6, false, ""},
        // A w:pPr holding only the mark's properties is made again around them.
        {8, false, "<w:pPr><w:rPr><w:color w:val=\"FF0000\"/></w:rPr></w:pPr>"},
        // Only a format change: nothing with dropTracked, and the change kept without.
        {10, true, ""},
        {10, false, "<w:pPr><w:pPrChange w:id=\"3\" w:author=\"x\"><w:pPr/></w:pPrChange></w:pPr>"},
        {12, false, "<w:pPr w:x=\"1\"><w:spacing w:after=\"0\"/></w:pPr>"},
        {16, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cp " << c.cp << " tracked " << c.dropTracked);
        char* buffer = nullptr;
        unsigned length = 0;
        ASSERT_EQ(part->GetPpr(c.cp, &buffer, &length, false, c.dropTracked), kResultOk);
        EXPECT_EQ(TakePropertyText(buffer, length), c.expected);
    }
}

TEST_F(DocxPropertiesTest, ReadingLeavesThePartAsItWas) {
    char* buffer = nullptr;
    unsigned length = 0;
    for (uint32_t cp = 0; cp <= 16; ++cp) {
        ASSERT_EQ(part->GetPpr(cp, &buffer, &length, true, true), kResultOk);
        ASSERT_EQ(part->GetRawCharFormat(cp, &buffer, &length), kResultOk);
    }
    std::free(buffer);
    EXPECT_EQ(PropertyTestStream(part), xml);
    EXPECT_EQ(Text(kDomainMain), std::u16string(u"abcd\re\rf\rg\rh\ri\r\a\r"));
}

// ---- Removing and replacing, each one linked change undone and redone ----

struct ReplaceCase {
    const char* name;
    std::string body;
    std::function<ResultCode(DXmlDomainPart*)> edit;
    std::string expected;
};

TEST(DocxPropertyEdits, ReplacingAndRemovingPropertyElements) {
    const std::string tail = "<w:p><w:r><w:t>z</w:t></w:r></w:p>";
    const std::string bold = "<w:rPr><w:b/></w:rPr>";
    const ReplaceCase cases[] = {
        {"SetRpr on part of a run splits it; the rest keeps its properties",
         "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>abcd</w:t></w:r></w:p>",
         [&](DXmlDomainPart* p) { return p->SetRpr(0, 2, bold.data(), unsigned(bold.size())); },
         "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>ab</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
         "<w:t xml:space=\"preserve\">cd</w:t></w:r></w:p>"},
        {"SetRpr with no text takes the run properties away, the mark's too",
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:rPr><w:i/>"
         "</w:rPr><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->SetRpr(0, 3, nullptr, 0); },
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"SetRpr gives a mark without properties a w:rPr at the end of its w:pPr",
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>ab</w:t></w:r></w:p>",
         [&](DXmlDomainPart* p) { return p->SetRpr(2, 3, bold.data(), unsigned(bold.size())); },
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>ab</w:t>"
         "</w:r></w:p>"},
        {"SetPpr keeps the mark's run properties when the new text has none",
         "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:t>ab</w:t>"
         "</w:r></w:p>",
         [](DXmlDomainPart* p) {
             const std::string ppr = "<w:pPr><w:ind w:left=\"720\"/></w:pPr>";
             return p->SetPpr(0, 1, ppr.data(), unsigned(ppr.size()));
         },
         "<w:p><w:pPr><w:ind w:left=\"720\"/><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:t>ab</w:t>"
         "</w:r></w:p>"},
        {"SetPpr on an empty paragraph element makes it a pair first", "<w:p/>",
         [](DXmlDomainPart* p) {
             const std::string ppr = "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
             return p->SetPpr(0, 1, ppr.data(), unsigned(ppr.size()));
         },
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:p>"},
        {"RemovePpr and RemoveRpr",
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>ab</w:t>"
         "</w:r></w:p>",
         [](DXmlDomainPart* p) {
             OSTX_TRY(p->RemovePpr(1));
             return p->RemoveRpr(1);
         },
         "<w:p><w:r><w:t>ab</w:t></w:r></w:p>"},
        {"ReplaceEOPRpr gives the mark the character's properties without hidden or tracked marks",
         "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:rPr><w:i/><w:vanish/></w:rPr>"
         "<w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->ReplaceEOPRpr(1); },
         "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:rPr><w:i/><w:vanish/></w:rPr>"
         "<w:t>ab</w:t></w:r></w:p>"},
        {"ReplaceEOPRpr makes a w:pPr for the mark when there is none",
         "<w:p><w:r><w:rPr><w:sz w:val=\"30\"/></w:rPr><w:t>ab</w:t></w:r></w:p>",
         [](DXmlDomainPart* p) { return p->ReplaceEOPRpr(0); },
         "<w:p><w:pPr><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:pPr><w:r><w:rPr><w:sz "
         "w:val=\"30\"/></w:rPr><w:t>ab</w:t></w:r></w:p>"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        docxedit::EditSession s;
        docxfixture::Parts parts;
        parts.body = c.body + tail;
        ASSERT_EQ(s.Open(parts), kResultOk);
        s.UseDomain(kDomainMain);
        DXmlDomainPart* part = s.Part(kDomainMain);
        const docxedit::State before = s.Capture();
        ASSERT_EQ(s.Edit([&] { return c.edit(part); }), kResultOk);
        const docxedit::State after = s.Capture();
        EXPECT_EQ(docxedit::Body(after.parts[DXmlWordModel::kMainDocPart]), c.expected + tail);
        EXPECT_EQ(after.texts, before.texts);
        s.ExpectUndoRedo(before, after);
        docxedit::ExpectAsFreshlyOpened(after, parts);
    }
}

TEST(DocxPropertyEdits, TheModelCopiesRawRunPropertiesFromOneRunToAnother) {
    docxedit::EditSession s;
    docxfixture::Parts parts;
    parts.body = "<w:p><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:t>ab</w:t></w:r>"
                 "<w:r><w:t>cd</w:t></w:r></w:p>";
    ASSERT_EQ(s.Open(parts), kResultOk);
    s.UseDomain(kDomainMain);
    uint8_t bytes[64];
    uint16_t length = 3;
    // Too small: nothing copied, the size needed told.
    EXPECT_EQ(s.model.GetRawCharFormat(0, bytes, &length), kErrNoRoom);
    const std::string raw = "<w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr>";
    EXPECT_EQ(length, raw.size());
    length = 0;
    EXPECT_EQ(s.model.GetRawCharFormat(0, nullptr, &length), kResultOk);
    EXPECT_EQ(length, raw.size());
    length = sizeof bytes;
    ASSERT_EQ(s.model.GetRawCharFormat(1, bytes, &length), kResultOk);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes), length), raw);
    length = sizeof bytes;
    ASSERT_EQ(s.model.GetRawCharFormat(2, bytes + 40, &length), kResultOk);
    EXPECT_EQ(length, 0u);

    length = uint16_t(raw.size());
    const docxedit::State before = s.Capture();
    ASSERT_EQ(s.Edit([&] { return s.model.SetRawCharFormat(2, 4, bytes, length); }), kResultOk);
    const docxedit::State after = s.Capture();
    EXPECT_EQ(docxedit::Body(after.parts[DXmlWordModel::kMainDocPart]),
              "<w:p><w:r>" + raw + "<w:t>ab</w:t></w:r><w:r>" + raw + "<w:t>cd</w:t></w:r></w:p>");
    s.ExpectUndoRedo(before, after);
    uint16_t copied = sizeof bytes;
    uint8_t again[64];
    ASSERT_EQ(s.model.GetRawCharFormat(3, again, &copied), kResultOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), copied), raw);
}

} // namespace

} // namespace test_docx_properties
