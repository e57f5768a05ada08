// Small packages zipped from XML texts, opened through the model: what the first pass records
// for bookmarks, comments with their initials and ranges, notes out of reference order, tracked
// changes in runs, marks and rows, content controls and an emoji.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "recognition-fixture.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/track-changes.h"

namespace test_xml_story_fixtures {

namespace {

namespace fs = std::filesystem;
using recognition::Entries;

// Builds small Word packages from XML strings, opens them through the document model and checks
// the text and the position tables that opening leaves behind. A test makes the scratch folder,
// composes a body from paragraph and run helpers, opens the package, then reads the text of a
// domain and asks the model's tables for ranges. The expected numbers are UTF-16 positions counted
// along the main text, where a paragraph mark, a note reference and a comment reference each take
// one.
constexpr char kRelsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Goes inside the root tag of each part built here; without it the w prefix in the snippets would
// be undeclared.
constexpr char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The type is just the last segment, appended to the common prefix: footnotes gives a type ending
// in /relationships/footnotes.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelsNs + type + "\" Target=\"" + target +
           "\"/>";
}

// Owns one temporary folder, one platform extender and one model for each test, as gtest creates a
// new fixture object every time. Open may fail, and the open flag then keeps TearDown from closing
// a model that has no file.
class StoryPackage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ext.Init(nullptr), kResultOk); }
    void TearDown() override {
        if (open) {
            EXPECT_EQ(model.CloseFile(), kResultOk);
        }
    }

    /// Opens a package of `body`, with footnotes and comments parts when given.
    ResultCode Open(const std::string& body, const std::string& footnotes = "",
                    const std::string& comments = "") {
        // The minimal package is taken as a template, and its third entry is the main document
        // part whose text is replaced. This depends on the order in which MinimalPackage lists its
        // entries.
        Entries entries = recognition::MinimalPackage("word/document.xml", recognition::kDocxMain);
        entries[2].second =
            std::string("<w:document ") + kNs + "><w:body>" + body + "</w:body></w:document>";
        // The relationship for a part is added together with the part itself, so neither is
        // present without the other. The relationships part is written even when it stays empty.
        std::string rels;
        if (!footnotes.empty()) {
            rels += Rel("rId1", "footnotes", "footnotes.xml");
            entries.push_back({"word/footnotes.xml", std::string("<w:footnotes ") + kNs + ">" +
                                                         footnotes + "</w:footnotes>"});
        }
        if (!comments.empty()) {
            rels += Rel("rId2", "comments", "comments.xml");
            entries.push_back({"word/comments.xml", std::string("<w:comments ") + kNs + ">" +
                                                        comments + "</w:comments>"});
        }
        entries.push_back({"word/_rels/document.xml.rels",
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "relationships\">" +
                               rels + "</Relationships>"});
        const std::string path = dir / "doc.docx";
        recognition::WritePackage(path, entries);
        VFile file;
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros; the caller asserts on the returned code instead.
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        uint32_t flags = 0;
        const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
        open = rc == kResultOk;
        return rc;
    }

    // Returns the text of one domain. The domain is made current first, since both the conversion
    // of its position 0 to a document position and the size refer to the current domain. It stays
    // current after the call.
    std::u16string Text(DomainType domain) {
        DXmlDomainPart* part = model.GetDomainPart(domain);
        DDomainManager* domains = part->GetDomainManager();
        domains->SetCurrentDomain(domain, nullptr);
        uint32_t first = 0;
        domains->DomainCP2DocumentCP(0, &first);
        std::vector<uint16_t> units;
        EXPECT_EQ(part->GetTextUnits(first, domains->GetCurrentDomainSize(), &units), 0u);
        return std::u16string(units.begin(), units.end());
    }

    // The order of these members matters: the extender's scratch path is built from dir, and in
    // reverse order the model is destroyed first and the folder last.
    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir / "scratch"};
    DXmlWordModel model;
    bool open = false;
};

std::string P(const std::string& runs) {
    return "<w:p>" + runs + "</w:p>";
}
// The text is not escaped, so it must not hold markup characters.
std::string T(const std::string& text) {
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}

TEST_F(StoryPackage, BookmarksAndCommentRanges) {
    fs::create_directories(dir / "scratch");
    // Positions in the result: ab is 0 and 1, cd is 2 and 3, ef is 4 and 5, the comment reference
    // is 6 and the mark is 7. The bookmark and the comment range overlap, and the last two ends,
    // with ids 77 and 9, have no start.
    const std::string body =
        P(T("ab") + "<w:bookmarkStart w:id=\"5\" w:name=\"mark\"/>" + T("cd") +
          "<w:commentRangeStart w:id=\"0\"/>" + T("ef") + "<w:bookmarkEnd w:id=\"5\"/>" +
          "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>" +
          "<w:bookmarkEnd w:id=\"77\"/><w:commentRangeEnd w:id=\"9\"/>");
    const std::string comments = "<w:comment w:id=\"0\" w:author=\"A\" "
                                 "w:initials=\"ABCDEFGHIJKL\"><w:p>" +
                                 T("note") + "</w:p></w:comment>";
    ASSERT_EQ(Open(body, "", comments), kResultOk);
    EXPECT_EQ(Text(kDomainMain), u"abcdef\x12\r");
    DBkmkMgr* bookmarks = model.GetBookmarkManagerPointer();
    ASSERT_EQ(bookmarks->GetCount(), 1u); // the end without a start is ignored
    unsigned start = 0, end = 0;
    ASSERT_EQ(bookmarks->GetBookmarkRange(0, &start, &end), kResultOk);
    // Ends are exclusive: the bookmark covers cd and ef, so it runs from 2 to 6, and the comment
    // range covers ef, from 4 to 6.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 6u);
    DAndRef* refs = model.GetCommentRefs();
    ASSERT_EQ(refs->GetCount(), 1u);
    bool found = false;
    ASSERT_EQ(refs->GetCommentRange(0, &found, &start, &end), kResultOk);
    EXPECT_TRUE(found);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 6u);
    // The initials are cut to nine characters.
    uint8_t record[DPlex::kMaxRecordSize] = {};
    unsigned cp = 0;
    ASSERT_EQ(refs->GetPointByIndex(0, &cp, record), kResultOk);
    // The record starts with the number of characters, and the characters follow from byte 2 at
    // two bytes each, low byte first. The ninth, I, is at index 8 and so at byte 2 + 16.
    EXPECT_EQ(record[0], 9u);
    EXPECT_EQ(record[2], 'A');
    EXPECT_EQ(record[2 + 16], 'I');
    EXPECT_EQ(Text(kDomainComments), u"note\r");
}

TEST_F(StoryPackage, NotesOutOfOrderAndTrackedChanges) {
    fs::create_directories(dir / "scratch");
    // Main text positions: x is 0, the first reference 1, new is 2 to 4, old is 5 to 7, the second
    // reference 8 and the mark 9; cc is 10 and 11 with its mark at 12; the emoji takes 13 and 14,
    // z is 15 and the last mark 16. Deleted text stays in the text and keeps its positions.
    const std::string body =
        P("<w:pPr><w:rPr><w:ins w:id=\"8\" w:author=\"Mark\"/></w:rPr></w:pPr>" + T("x") +
          "<w:r><w:footnoteReference w:id=\"1\"/></w:r>" +
          "<w:ins w:id=\"2\" w:author=\"Ann\" w:date=\"2021-01-02T03:04:00Z\">" + T("new") +
          "</w:ins><w:del w:id=\"3\" w:author=\"Bo\"><w:r><w:delText>old</w:delText></w:r>"
          "</w:del><w:r><w:footnoteReference w:id=\"2\"/></w:r>") +
        "<w:sdt><w:sdtContent>" + P(T("cc")) + "</w:sdtContent></w:sdt>" +
        P(T("\xF0\x9F\x98\x80z"));
    // The part holds note 2 before note 1, while the body refers to 1 first. The separator has no
    // reference in the body and adds nothing to the footnote text.
    const std::string notes = "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
                              "<w:separator/></w:r></w:p></w:footnote>"
                              "<w:footnote w:id=\"2\"><w:p>" +
                              T("two") + "</w:p></w:footnote><w:footnote w:id=\"1\"><w:p>" +
                              T("one") + "</w:p></w:footnote>";
    ASSERT_EQ(Open(body, notes), kResultOk);
    EXPECT_EQ(Text(kDomainMain), u"x\x10newold\x10\rcc\r\U0001F600z\r");
    // Notes in reference order: note 1's text first.
    EXPECT_EQ(Text(kDomainFootnotes), u"one\rtwo\r");
    // Tracked ranges: the insertion "new", the deletion "old", the inserted paragraph mark.
    DTrackInsertPlex* ins = model.GetTrackedInsertions();
    DTrackDeletePlex* del = model.GetTrackedDeletions();
    struct Expect {
        DRangePlex* plex;
        unsigned cp, first, end;
    };
    // The third row is the paragraph mark at 9, which is tracked through the ins element in the
    // paragraph's own run properties and is a range of its own, apart from the insertion at 2 to
    // 5.
    const Expect cases[] = {{ins, 2, 2, 5}, {del, 5, 5, 8}, {ins, 9, 9, 10}};
    for (const Expect& e : cases) {
        unsigned index = 0, first = 0, end = 0;
        ASSERT_EQ(e.plex->GetRangeIndex(e.cp, &index), kResultOk) << e.cp;
        ASSERT_EQ(e.plex->GetRangeByIndex(index, &first, &end, nullptr), kResultOk);
        EXPECT_EQ(first, e.first) << e.cp;
        EXPECT_EQ(end, e.end) << e.cp;
        bool tracked = false;
        // The cast down from the base class holds because the table lists just the insertion and
        // deletion tables; a row with another kind of range table would make it invalid.
        ASSERT_EQ(static_cast<DTrackChangePlex*>(e.plex)->IsTracked(index, &tracked), kResultOk);
        EXPECT_TRUE(tracked) << e.cp;
    }
    // The content control is not editable; the emoji's paragraph keeps its own positions.
    bool editable = true;
    // Position 10 is the first character inside the content control.
    ASSERT_EQ(model.GetEditablePlex()->IsEditable(10, &editable), kResultOk);
    EXPECT_FALSE(editable);
    unsigned index = 0, first = 0, end = 0;
    ASSERT_EQ(model.GetLvcPointer()->GetRangeIndex(13, &index), kResultOk);
    ASSERT_EQ(model.GetLvcPointer()->GetRangeByIndex(index, &first, &end, nullptr), kResultOk);
    EXPECT_EQ(first, 13u);
    EXPECT_EQ(end, 17u); // two halves, z, mark
}

} // namespace

} // namespace test_xml_story_fixtures
