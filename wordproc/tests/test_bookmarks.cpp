// Bookmarks through text edits, additions, renames and removals, each undone and redone: starts,
// ends and names stay in step, and the starts' ibkl keep naming their own ends.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "plex-fixture.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/sttbf.h"

namespace test_bookmarks {

using storetest::Plc;
using storetest::StoreRig;

namespace {

using Marks = std::vector<std::tuple<std::string, unsigned, unsigned>>;

// Builds the name table: FF FF, the count in two bytes, two zero bytes, then for each name a
// 16-bit length and its characters at two bytes each. {"D"} gives FF FF 01 00 00 00 01 00 44 00.
// The length's high byte is fixed at zero, so names must stay under 256 characters.
std::vector<uint8_t> Names(const std::vector<std::string>& names) {
    std::vector<uint8_t> out = {0xFF, 0xFF, 0, 0, 0, 0};
    put_le16(uint16_t(names.size()), out.data() + 2);
    for (const std::string& n : names) {
        out.push_back(uint8_t(n.size()));
        out.push_back(0);
        for (char c : n) {
            out.push_back(uint8_t(c));
            out.push_back(0);
        }
    }
    return out;
}

// Writes the positions first, then four bytes for each bookmark: its ibkl, low byte first, and two
// zero bytes. cps needs one entry more than ibkl, because the last position closes the table and
// starts no bookmark.
std::vector<uint8_t> Starts(const std::vector<uint32_t>& cps, const std::vector<int16_t>& ibkl) {
    std::vector<uint8_t> out = Plc(cps);
    for (int16_t i : ibkl) {
        out.push_back(uint8_t(i));
        out.push_back(uint8_t(uint16_t(i) >> 8));
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// Keeps the low byte of each character, which is enough for the plain ASCII names used here.
std::string Narrow(const VString& s) {
    std::string out;
    for (unsigned i = 0; i < s.GetNumChars(); ++i)
        out += char(s.GetUCharAt(i));
    return out;
}

VString Text(const char* s) {
    VString v;
    EXPECT_EQ(v.Copy(s, VString::kEncodeWindows1252), kResultOk);
    return v;
}

/// Main text of 50 characters; bookmarks D [0,0], A [2,5], E [3,25], B [10,10], C [12,20]
/// (ends in CP order: D A B C E).
struct BookmarkDoc {
    // With empty set, none of the three tables is added, so the manager loads without any
    // bookmark.
    explicit BookmarkDoc(bool empty = false) {
        rig.SetCounts({50});
        if (!empty) {
            rig.AddStructure(21, Names({"D", "A", "E", "B", "C"}));
            // Each ibkl is the index of the bookmark's end in the table below. E is third by start
            // but has ibkl 4, which leads to 25. B has 2, which leads to 10, and C has 3, which
            // leads to 20.
            rig.AddStructure(22, Starts({0, 2, 3, 10, 12, 52}, {0, 1, 4, 2, 3}));
            rig.AddStructure(23, Plc({0, 5, 10, 20, 25, 52}));
        }
        EXPECT_EQ(rig.Build(), kResultOk);
        // Regions that move in the table stream are followed by the FIB and every object.
        rig.params.listenerManager = rig.cm.listeners.get();
        EXPECT_EQ(rig.cm.listeners->RegisterListener(WordChannel::kStreamNotify, &rig.fib),
                  kResultOk);
        EXPECT_EQ(
            rig.cm.listeners->RegisterListener(WordChannel::kStreamNotify, rig.cm.messenger.get()),
            kResultOk);
        EXPECT_EQ(mgr.Load(&rig.params, nullptr), kResultOk);
        rig.cm.slots[DataSlot::kBookmarks] = &mgr;
    }
    // The slot holds a plain pointer to mgr. Members are destroyed in reverse order, so mgr goes
    // before rig, and the slot must be cleared while both still exist.
    ~BookmarkDoc() { rig.cm.slots[DataSlot::kBookmarks] = nullptr; }

    Marks List() {
        Marks out;
        for (unsigned i = 0; i < mgr.GetCount(); ++i) {
            unsigned s = 0, e = 0;
            VString name;
            EXPECT_EQ(mgr.GetBookmarkRange(i, &s, &e), kResultOk);
            EXPECT_EQ(mgr.GetBookmarkName(i, &name), kResultOk);
            out.emplace_back(Narrow(name), s, e);
        }
        // Checked on each listing: a name left over or lost in an edit fails the test even when
        // all ranges are right.
        EXPECT_EQ(mgr.GetNames()->GetCount(), mgr.GetCount());
        return out;
    }
    /// One change that removes [start, end) from the main text.
    ResultCode Remove(unsigned start, unsigned end) {
        // The log entry and the manager's own update run inside one Change, so one Undo in the
        // tests takes back the whole removal.
        return rig.Change([&] {
            rig.cm.log->RemoveText(DGenericChange::kNoTextBox, start, end);
            return mgr.RemoveText(start, end);
        });
    }
    // No characters are stored: only the position and the count matter to the bookmarks.
    ResultCode Type(unsigned cp, unsigned count) {
        return rig.Change([&] {
            rig.cm.log->AddText(DGenericChange::kNoTextBox, cp, count);
            return mgr.AddText(cp, int(count));
        });
    }

    // Declared before mgr because mgr is loaded from the rig's params and has to be destroyed
    // first.
    StoreRig rig;
    DBkmkMgr mgr;
};

// In start order, as List() returns it: E comes before B and C although it ends after both.
const Marks kOriginal = {{"D", 0, 0}, {"A", 2, 5}, {"E", 3, 25}, {"B", 10, 10}, {"C", 12, 20}};

// A bookmark with text goes when the removal covers all of it; one that is only partly covered
// shrinks. Removing 2 to 5 drops A, while E's start falls back from 3 to 2 and its end from 25 to
// 22. A collapsed bookmark at the removal's start stays, as B does at 10, except at the story's
// start, where D goes.
TEST(Bookmarks, RemovingTextRemovesWhatItHoldsAndUndoes) {
    struct Case {
        const char* name;
        unsigned start, end;
        Marks after;
    } cases[] = {
        {"exactly a bookmark's text", 2, 5, {{"D", 0, 0}, {"E", 2, 22}, {"B", 7, 7}, {"C", 9, 17}}},
        {"a collapsed bookmark at the story's start",
         0,
         2,
         {{"A", 0, 3}, {"E", 1, 23}, {"B", 8, 8}, {"C", 10, 18}}},
        {"a collapsed bookmark at the removal's start",
         10,
         12,
         {{"D", 0, 0}, {"A", 2, 5}, {"E", 3, 23}, {"B", 10, 10}, {"C", 10, 18}}},
        {"several, ends out of start order", 9, 21, {{"D", 0, 0}, {"A", 2, 5}, {"E", 3, 13}}},
        {"everything", 0, 30, {}},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, so that no case starts from the undo history of the one
        // before.
        BookmarkDoc doc;
        ASSERT_EQ(doc.List(), kOriginal);
        ASSERT_EQ(doc.Remove(c.start, c.end), kResultOk) << c.name;
        EXPECT_EQ(doc.List(), c.after) << c.name;
        ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk) << c.name;
        EXPECT_EQ(doc.List(), kOriginal) << c.name;
        // Redo has to reach the same list as the first removal, including which bookmarks were
        // dropped.
        ASSERT_EQ(doc.rig.cm.driver->Redo(), kResultOk) << c.name;
        EXPECT_EQ(doc.List(), c.after) << c.name;
    }
}

// Positions greater than cp move by count, and those equal to it stay. Typing 3 characters at 2
// keeps A's start and moves its end from 5 to 8. Typing at 5 leaves A's end alone, and typing at 0
// leaves the collapsed D at 0.
TEST(Bookmarks, TypingAtAStartExtendsAndAtAnEndDoesNot) {
    struct Case {
        unsigned cp, count;
        Marks after;
    } cases[] = {
        {2, 3, {{"D", 0, 0}, {"A", 2, 8}, {"E", 6, 28}, {"B", 13, 13}, {"C", 15, 23}}},
        {5, 1, {{"D", 0, 0}, {"A", 2, 5}, {"E", 3, 26}, {"B", 11, 11}, {"C", 13, 21}}},
        {0, 1, {{"D", 0, 0}, {"A", 3, 6}, {"E", 4, 26}, {"B", 11, 11}, {"C", 13, 21}}},
    };
    for (const Case& c : cases) {
        BookmarkDoc doc;
        ASSERT_EQ(doc.Type(c.cp, c.count), kResultOk);
        EXPECT_EQ(doc.List(), c.after) << c.cp;
        ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk);
        EXPECT_EQ(doc.List(), kOriginal) << c.cp;
    }
}

TEST(Bookmarks, AddRenameRemoveKeepTheNamesInStep) {
    BookmarkDoc doc;
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.AddBookmark(11, 11, Text("N")); }), kResultOk);
    // W starts fourth but ends last, at 30, so its places among the starts and among the ends
    // differ and the ibkl links have to follow.
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.AddBookmark(4, 30, Text("W")); }), kResultOk);
    const Marks added = {{"D", 0, 0},   {"A", 2, 5},   {"E", 3, 25}, {"W", 4, 30},
                         {"B", 10, 10}, {"N", 11, 11}, {"C", 12, 20}};
    EXPECT_EQ(doc.List(), added);
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.RenameBookmark(1, Text("Alpha")); }), kResultOk);
    unsigned index = 0;
    ASSERT_EQ(doc.mgr.GetBookmarkIndexByName(Text("Alpha"), &index), kResultOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(doc.mgr.GetBookmarkIndexByName(Text("A"), &index), kErrBookmarkNameNotFound);
    // Index 2 is E in the current order. Its name must go with it, or the names after it would
    // each belong to the wrong bookmark.
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.RemoveBookmark(2); }), kResultOk);
    EXPECT_EQ(doc.List(), (Marks{{"D", 0, 0},
                                 {"Alpha", 2, 5},
                                 {"W", 4, 30},
                                 {"B", 10, 10},
                                 {"N", 11, 11},
                                 {"C", 12, 20}}));
    // Four changes were made: two additions, a rename and a removal. The two redos below bring
    // back only the additions, so A has its old name again and E is present.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(doc.List(), kOriginal);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(doc.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(doc.List(), added);
}

TEST(Bookmarks, FirstAndLastBookmarkMakeAndDropTheTables) {
    BookmarkDoc doc(true);
    EXPECT_EQ(doc.mgr.GetCount(), 0u);
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.AddBookmark(3, 3, Text("only")); }), kResultOk);
    EXPECT_EQ(doc.List(), (Marks{{"only", 3, 3}}));
    EXPECT_NE(doc.rig.fib.GetDataLength(IFib::kPlcfBkf), 0u);
    ASSERT_EQ(doc.rig.Change([&] { return doc.mgr.RemoveBookmark(0); }), kResultOk);
    EXPECT_EQ(doc.mgr.GetCount(), 0u);
    // The lengths in the FIB are read after Flush, once the last bookmark is gone. All three
    // tables must be dropped together.
    ASSERT_EQ(doc.mgr.Flush(), kResultOk);
    EXPECT_EQ(doc.rig.fib.GetDataLength(IFib::kPlcfBkf), 0u);
    EXPECT_EQ(doc.rig.fib.GetDataLength(IFib::kPlcfBkl), 0u);
    EXPECT_EQ(doc.rig.fib.GetDataLength(IFib::kSttbfBkmk), 0u);
}

TEST(Bookmarks, DamagedEndIndexesAreRefused) {
    StoreRig rig;
    rig.SetCounts({50});
    rig.AddStructure(21, Names({"X", "Y"}));
    // The second bookmark's ibkl is 7, but there are only two ends. Load still succeeds, and the
    // bad index is refused when that bookmark is used.
    rig.AddStructure(22, Starts({1, 4, 52}, {1, 7}));
    rig.AddStructure(23, Plc({2, 6, 52}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DBkmkMgr mgr;
    ASSERT_EQ(mgr.Load(&rig.params, nullptr), kResultOk);
    unsigned s = 0, e = 0;
    // The first bookmark stays readable: its ibkl of 1 leads to the end at 6. Index 2 below fails
    // for another reason, as it is past the last bookmark.
    EXPECT_EQ(mgr.GetBookmarkRange(0, &s, &e), kResultOk);
    EXPECT_EQ(mgr.GetBookmarkRange(1, &s, &e), kErrPlexIndex);
    EXPECT_EQ(mgr.GetBookmarkRange(2, &s, &e), kErrPlexIndex);
    EXPECT_EQ(mgr.RemoveBookmark(1), kErrPlexIndex);
    // Both starts lie inside the removed range, so the edit meets the bad index and has to report
    // an error instead of success.
    EXPECT_NE(mgr.RemoveText(0, 10), kResultOk);
}

} // namespace

} // namespace test_bookmarks
