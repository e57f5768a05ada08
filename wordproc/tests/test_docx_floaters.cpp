// Range markers of a story ("floaters": bookmark, comment-range and other range starts and
// ends) around removals and insertions, and the bookmark operations that write, find, rename
// and delete bookmark markers. Each edit is checked byte for byte, undone and redone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docx-edit-fixture.h"
#include "docx-package-fixture.h"
#include "docx-story-edit-fixture.h"
#include "wordproc/store/domain-manager.h"

namespace test_docx_floaters {

namespace {

using namespace storyedit;
using storytest::StoryRig;

// One row of a table-driven test: the edit runs on a story made from the first body and must give
// the second. Both are body XML, so the way the text is split into runs and the exact place of
// each marker count as much as the characters.
struct EditCase {
    const char* name;
    std::string before;
    std::string after;
    Edit edit;
};

// The rows share nothing, so the order in a table is free; the trace puts the row's name into the
// message of a failure inside the helper.
void RunCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEdit(c.before, c.after, c.edit);
    }
}

// The end is exclusive: 2 to 4 on "abcdef" takes out "cd". Markers hold no position of their own,
// so one between b and c sits at 2, the same number as c. The bounds are captured by value because
// the edit runs after this call has returned.
Edit Remove(uint32_t from, uint32_t to) {
    return [=](StoryRig& rig) { return rig.main.RemoveText(from, to); };
}

// Text "abcdef" and a mark: a0 b1 c2 d3 e4 f5.
TEST(DocxFloaters, RemovalKeepsOrDropsTheMarkersAroundIt) {
    // In the expected bodies Rp stands for what is left of a run that was cut inside, R for a run
    // left whole. The edge cases differ by where both ends lie. With the start between c and d and
    // the end at 4, removing 2 to 4 would leave a pair around nothing, so it goes; a bookmark that
    // was already empty at 4 lies wholly behind the removed text and stays.
    RunCases({
        {"a word holding a whole bookmark takes it along",
         P(R("ab") + BS(0, "w") + R("cd") + BE(0) + R("ef")), P(R("ab") + R("ef")), Remove(2, 4)},
        {"the first half of bookmarked text: the start stays before the rest",
         P(R("ab") + BS(0, "w") + R("cdef") + BE(0)), P(R("ab") + BS(0, "w") + Rp("ef") + BE(0)),
         Remove(2, 4)},
        {"the start inside, the end just after: both go",
         P(R("ab") + R("c") + BS(0, "w") + R("d") + BE(0) + R("ef")), P(R("ab") + R("ef")),
         Remove(2, 4)},
        {"a range around the removed text stays",
         P(R("a") + CS(3) + R("bcd") + R("e") + CE(3) + R("f")),
         P(R("a") + CS(3) + Rp("b") + R("e") + CE(3) + R("f")), Remove(2, 4)},
        {"the end of a range inside, its start before: the end follows the removal",
         P(R("a") + CS(3) + R("bc") + CE(3) + R("def")),
         P(R("a") + CS(3) + Rp("b") + CE(3) + Rp("ef")), Remove(2, 4)},
        {"at the start of the story the markers before the text count as inside",
         P(BS(1, "s") + R("ab") + BE(1) + R("cd")), P(R("cd")), Remove(0, 2)},
        {"a start at the story's start that outlives the text moves to what follows",
         P(BS(1, "s") + R("ab") + R("cd") + BE(1)), P(BS(1, "s") + R("cd") + BE(1)), Remove(0, 2)},
        {"a collapsed bookmark right after the removed text stays",
         P(R("ab") + R("cd") + BS(0, "w") + BE(0) + R("ef")),
         P(R("ab") + BS(0, "w") + BE(0) + R("ef")), Remove(2, 4)},
        {"a collapsed bookmark at the paragraph's end stays",
         P(R("abcd") + R("ef") + BS(0, "w") + BE(0)), P(R("abcd") + BS(0, "w") + BE(0)),
         Remove(4, 6)},
    });
}

/// Simulates typing of one character right after the run of its previous character: a run
/// of its own, then the markers of the old gap are put in their places.
Edit TypeRunAfter(uint32_t cp, const std::string& runBefore) {
    // The capture copies the run's text although the parameter is a reference; callers pass a
    // temporary that is gone by the time the edit runs.
    return [=](StoryRig& rig) -> ResultCode {
        const std::string bytes = Bytes(rig);
        // The first match is taken, so the run's XML has to occur first at the place meant; each
        // body here holds its runs once.
        const size_t at = bytes.find(runBefore);
        // Without the run there is no offset to insert at, and the edit fails instead of writing
        // to a wrong place.
        if (at == std::string::npos)
            return kErrBadArgument;
        const std::string run = R("X");
        // The new run goes directly behind the previous one, ahead of all markers in the gap. In
        // ab, start, cd that gives ab, X, start, cd: already right for a comment range, but a
        // bookmark's start still has to move in front of X.
        OSTX_TRY(rig.main.InsertAndTrack(cp, uint32_t(at + runBefore.size()), run.data(),
                                         unsigned(run.size())));
        // The character table and the domain's size take in the new character before the markers
        // are handled, because the call after them names that character by its position and
        // length.
        OSTX_TRY(rig.lvc.AddText(cp, 1));
        rig.domains->UpdateDomainSize(1);
        return rig.main.HandleFloatersAfterInsert(cp, 1);
    };
}

// The start of a range decides by kind: a comment range leaves text typed there outside, a
// bookmark takes it in. At the end both kinds leave it outside. An empty comment range is the
// exception to the first rule: its start stays before the text together with its end, or the range
// would be turned inside out or grow.
TEST(DocxFloaters, TypingAtTheEdgesOfRanges) {
    RunCases({
        {"at the start of a comment range the text goes before it",
         P(R("ab") + CS(2) + R("cd") + CE(2)), P(R("ab") + R("X") + CS(2) + R("cd") + CE(2)),
         TypeRunAfter(2, R("ab"))},
        {"at the start of a bookmark the text goes inside it",
         P(R("ab") + BS(2, "k") + R("cd") + BE(2)),
         P(R("ab") + BS(2, "k") + R("X") + R("cd") + BE(2)), TypeRunAfter(2, R("ab"))},
        {"at the end of a comment range the text goes after it",
         P(R("ab") + CS(2) + R("cd") + CE(2) + R("ef")),
         P(R("ab") + CS(2) + R("cd") + CE(2) + R("X") + R("ef")), TypeRunAfter(4, R("cd"))},
        {"at the end of a bookmark the text goes after it",
         P(BS(2, "k") + R("cd") + BE(2) + R("ef")),
         P(BS(2, "k") + R("cd") + BE(2) + R("X") + R("ef")), TypeRunAfter(2, R("cd"))},
        {"into an empty range: a start whose end is also there stays before the text",
         P(R("ab") + CS(2) + CE(2) + R("cd")), P(R("ab") + CS(2) + CE(2) + R("X") + R("cd")),
         TypeRunAfter(2, R("ab"))},
    });
}

TEST(DocxFloaters, BookmarkOperations) {
    // Three separate runs put positions 2 and 4 on run borders, so adding a marker there splits
    // nothing. The same body is the result of the deletions, which shows that taking a bookmark
    // out leaves no trace in the bytes.
    const std::string body = P(R("ab") + R("cd") + R("ef"));
    RunCases({
        {"added around whole runs", body, P(R("ab") + BS(7, "mark") + R("cd") + BE(7) + R("ef")),
         [](StoryRig& rig) { return rig.main.AddBookmark(2, 4, "mark", "7"); }},
        {"on an empty range the end follows the start", body,
         P(R("ab") + BS(7, "mark") + BE(7) + R("cd") + R("ef")),
         [](StoryRig& rig) { return rig.main.AddBookmark(2, 2, "mark", "7"); }},
        {"up to the paragraph mark", body, P(R("ab") + R("cd") + BS(7, "mark") + R("ef") + BE(7)),
         [](StoryRig& rig) { return rig.main.AddBookmark(4, 6, "mark", "7"); }},
        {"a name the user typed is escaped", body,
         P(BS(9, "a&amp;b&lt;&quot;") + R("ab") + BE(9) + R("cd") + R("ef")),
         [](StoryRig& rig) { return rig.main.AddBookmark(0, 2, "a&b<\"", "9"); }},
        {"renamed: id and place kept", P(R("ab") + BS(3, "old") + R("cd") + BE(3) + R("ef")),
         P(R("ab") + BS(3, "new&amp;") + R("cd") + BE(3) + R("ef")),
         [](StoryRig& rig) { return rig.main.RenameBookmark(2, 4, "old", "new&"); }},
        {"deleted: both markers go", P(R("ab") + BS(3, "old") + R("cd") + BE(3) + R("ef")), body,
         [](StoryRig& rig) { return rig.main.DeleteBookmark(2, 4, "old"); }},
        {"deleting an empty one", P(R("ab") + BS(3, "e") + BE(3) + R("cd") + R("ef")), body,
         [](StoryRig& rig) { return rig.main.DeleteBookmark(2, 2, "e"); }},
    });
}

// A bookmark is addressed by its name and both of its ends together; a mismatch in any of them
// counts as success without an edit, not as an error.
TEST(DocxFloaters, BookmarkOperationsOnAnotherNameOrPlaceChangeNothing) {
    ExpectNoChange(P(R("ab") + BS(3, "old") + R("cd") + BE(3) + R("ef")), kResultOk,
                   [](StoryRig& rig) -> ResultCode {
                       // Right range, wrong name.
                       OSTX_TRY(rig.main.DeleteBookmark(2, 4, "other"));
                       // Right name, but the range begins at 0 while the bookmark starts at 2.
                       OSTX_TRY(rig.main.RenameBookmark(0, 4, "old", "x"));
                       // The start fits and the end does not: the bookmark ends at 4.
                       OSTX_TRY(rig.main.DeleteBookmark(2, 5, "old"));
                       // The preset value shows whether the lookup writes to its output. Position
                       // 4 holds the bookmark's end, and an id is found at the start alone.
                       std::string id = "kept";
                       OSTX_TRY(rig.main.GetBookmarkID(4, "old", &id));
                       // An overwritten id is turned into an error code, since the helper expects
                       // success from the edit.
                       return id == "kept" ? kResultOk : kErrBadArgument;
                   });
}

TEST(DocxFloaters, BookmarkIdsAndMarkersAreFoundByName) {
    StoryRig rig;
    // Two bookmarks share one range, so position alone cannot tell them apart, and one name holds
    // an escaped character.
    const std::string body =
        P(R("ab") + BS(12, "one") + BS(40, "t&amp;wo") + R("cd") + BE(40) + BE(12) + R("ef"));
    ASSERT_EQ(rig.OpenMain(storytest::Document(body)), 0u);
    rig.domains->SetCurrentDomain(kDomainMain, nullptr);
    // An empty id means not found. Names are compared unescaped, so "t&wo" matches and its XML
    // spelling does not. The position must be the bookmark's start itself: 3 lies inside the range
    // and still finds nothing.
    struct Case {
        uint32_t cp;
        const char* name;
        const char* id;
    } cases[] = {
        {2, "one", "12"}, {2, "t&wo", "40"}, {2, "t&amp;wo", ""}, {3, "one", ""}, {0, "one", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each case, because a failed lookup leaves the output alone and an
        // earlier id would otherwise show through.
        std::string id;
        ASSERT_EQ(rig.main.GetBookmarkID(c.cp, c.name, &id), 0u);
        EXPECT_EQ(id, c.id);
    }
    const std::string xml = Bytes(rig);
    uint32_t startOffset = 0, startLength = 0, endOffset = 0, endLength = 0;
    ASSERT_EQ(rig.main.FindBookmarkFloaters(2, 4, "t&wo", &startOffset, &startLength, &endOffset,
                                            &endLength),
              0u);
    // Offsets count from the start of the part's bytes and lengths cover the whole tag as written,
    // with the name in its escaped form.
    EXPECT_EQ(startOffset, xml.find(BS(40, "t&amp;wo")));
    EXPECT_EQ(startLength, BS(40, "t&amp;wo").size());
    EXPECT_EQ(endOffset, xml.find(BE(40)));
    EXPECT_EQ(endLength, BE(40).size());
    // Not found: the outputs stay as they were.
    startOffset = endOffset = 99;
    // Position 4 is where "one" ends, not where it starts. The lengths may be null when the caller
    // does not need them.
    ASSERT_EQ(
        rig.main.FindBookmarkFloaters(4, 4, "one", &startOffset, nullptr, &endOffset, nullptr), 0u);
    EXPECT_EQ(startOffset, 99u);
    EXPECT_EQ(endOffset, 99u);
}

TEST(DocxFloaters, ScanListsMarkersAndDropsPairs) {
    StoryRig rig;
    // The gap mixes a complete bookmark pair with other markers between its ends, a comment start
    // and a comment end of different ids, and a bookmark start that has no id.
    const std::string body = P(R("ab") + BS(1, "x") + CS(2) + "<w:permStart w:id=\"5\"/>" + BE(1) +
                               "<w:bookmarkStart w:name=\"noid\"/>" + CE(9) + R("cd"));
    ASSERT_EQ(rig.OpenMain(storytest::Document(body)), 0u);
    rig.domains->SetCurrentDomain(kDomainMain, nullptr);
    const std::string xml = Bytes(rig);
    uint32_t gapStart = 0, gapEnd = 0;
    // The gap before character 2 runs from the end of b's text to the first byte of c's, so it
    // spans the closing and opening run tags as well as the markers.
    ASSERT_EQ(rig.main.FloaterSearchRange(2, &gapStart, &gapEnd), 0u);
    EXPECT_EQ(gapStart, xml.find("</w:t>"));
    EXPECT_EQ(gapEnd, xml.find("cd"));

    std::vector<DXmlFloaterElement> kept;
    ASSERT_EQ(rig.main.ScanForFloaters(gapStart, gapEnd, &kept, true), 0u);
    struct Expected {
        uint32_t kind;
        bool start;
        const char* id;
        std::string xml;
    };
    // Document order, with start and end of a range sharing one kind. The bookmark start without
    // an id is not listed.
    const std::vector<Expected> all = {{1, true, "1", BS(1, "x")},
                                       {2, true, "2", CS(2)},
                                       {5, true, "5", "<w:permStart w:id=\"5\"/>"},
                                       {1, false, "1", BE(1)},
                                       {2, false, "9", CE(9)}};
    ASSERT_EQ(kept.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].kind, all[i].kind);
        EXPECT_EQ(kept[i].start, all[i].start);
        EXPECT_EQ(kept[i].id, all[i].id);
        EXPECT_EQ(kept[i].xml, all[i].xml);
        EXPECT_EQ(kept[i].offset, xml.find(all[i].xml));
        EXPECT_EQ(kept[i].length, all[i].xml.size());
    }
    // Without keeping pairs the bookmark's two ends cancel out.
    std::vector<DXmlFloaterElement> unpaired;
    // Ends cancel when kind and id both agree. Bookmark 1 drops out although other markers stand
    // between its ends; comment start 2 and comment end 9 have the same kind but different ids, so
    // both remain beside the permission start.
    ASSERT_EQ(rig.main.ScanForFloaters(gapStart, gapEnd, &unpaired, false), 0u);
    ASSERT_EQ(unpaired.size(), 3u);
    EXPECT_EQ(unpaired[0].kind, 2u);
    EXPECT_EQ(unpaired[1].kind, 5u);
    EXPECT_EQ(unpaired[2].id, "9");
}

TEST(DocxFloaters, ValidOffsetsByCharacter) {
    StoryRig rig;
    const std::string body = P("<w:smartTag w:element=\"x\">" + R("ab") + "</w:smartTag>" +
                               "<w:hyperlink w:anchor=\"h\">" + R("c") + "</w:hyperlink>") +
                             "<w:tbl><w:tr><w:tc>" + P(R("d")) + "</w:tc></w:tr></w:tbl>" + P("");
    // a0 b1 (smart tag), the hyperlink's 19 at 2 and 20 at 3, c4, 21 at 5, mark 6, d7, the
    // cell's mark 8, row mark 9, mark 10.
    ASSERT_EQ(rig.OpenMain(storytest::Document(body)), 0u);
    rig.domains->SetCurrentDomain(kDomainMain, nullptr);
    const std::string xml = Bytes(rig);
    // The offset is where a marker for that position may be written. At 0 this is before the smart
    // tag, not before the run inside it; at 4 it is inside the hyperlink, which already began at
    // 2. Zero means that there is no such place.
    struct Case {
        const char* name;
        uint32_t cp;
        size_t offset;
    } cases[] = {
        {"a smart tag beginning at cp", 0, xml.find("<w:smartTag")},
        {"a field begin outside runs", 2, xml.find("<w:hyperlink")},
        {"a field separator: nowhere", 3, 0},
        {"a run beginning at cp", 4, xml.find("<w:r><w:t>c")},
        {"a field end outside runs", 5, xml.find("</w:hyperlink>")},
        {"a paragraph mark", 6, xml.find("</w:p>", xml.find("</w:hyperlink>"))},
        {"a row mark", 9, xml.find("</w:tr>")},
        {"the end of the story: after the last mark", 11, xml.find("</w:body>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no case expects, so the 0 of the field separator must have been
        // written by the call.
        uint32_t offset = 1;
        ASSERT_EQ(rig.main.ValidFloaterOffset(c.cp, &offset), 0u);
        EXPECT_EQ(offset, c.offset);
    }
}

} // namespace

namespace {

// The model's largest bookmark id comes from the markers of every story, read by name at each
// bookmark's start, so that a new bookmark gets an id above all of them.
TEST(DocxFloatersModel, LargestBookmarkIdIsReadFromTheMarkersOfEveryStory) {
    docxfixture::Parts parts;
    // The larger id, 17, is in the footnote, so a scan of the main story alone would give 3.
    parts.body = docxfixture::P(storyedit::BS(3, "a") + docxfixture::T("ab") + storyedit::BE(3) +
                                "<w:r><w:footnoteReference w:id=\"1\"/></w:r>");
    parts.footnotes =
        "<w:footnote w:id=\"1\">" +
        docxfixture::P(storyedit::BS(17, "f") + docxfixture::T("note") + storyedit::BE(17)) +
        "</w:footnote>";
    docxedit::EditSession s;
    ASSERT_EQ(s.Open(parts), kResultOk);
    ASSERT_NE(s.model.GetMaxIntegerId(), nullptr);
    EXPECT_STREQ(s.model.GetMaxIntegerId(), "17");

    // The footnote's bookmark is written again with a larger id: only its marker knows it.
    s.UseDomain(kDomainFootnotes);
    DXmlDomainPart* notes = s.Part(kDomainFootnotes);
    std::vector<uint16_t> units;
    const uint32_t first = s.Cp(0);
    uint32_t n = first;
    // The note's text need not begin at the story's first position, so its first letter is
    // searched for; the bound ends the test instead of letting the search run on.
    for (;; ++n) {
        ASSERT_EQ(notes->GetTextUnits(n, 1, &units), kResultOk);
        if (units[0] == u'n')
            break;
        ASSERT_LT(n, first + 10);
    }
    // Deleting and adding form one edit. The four characters from n are "note", the range the
    // bookmark had before, so the deletion matches and the name comes back under the new id.
    ASSERT_EQ(s.Edit([&] {
        OSTX_TRY(notes->DeleteBookmark(n, n + 4, "f"));
        return notes->AddBookmark(n, n + 4, "f", "250");
    }),
              kResultOk);
    std::string id;
    ASSERT_EQ(notes->GetBookmarkID(n, "f", &id), kResultOk);
    EXPECT_EQ(id, "250");

    s.UseDomain(kDomainMain);
    // Reading the footnote's markers involves another story; the caller's current domain must be
    // the same afterwards, or later edits would go to the wrong one.
    ASSERT_EQ(s.model.DetermineMaxBookmarkID(), kResultOk);
    EXPECT_STREQ(s.model.GetMaxIntegerId(), "250");
    EXPECT_EQ(s.model.GetDomainManager()->GetCurrentDomain(), kDomainMain);
}

} // namespace

} // namespace test_docx_floaters
