// The paragraph cache: table, text and row bounds (nested tables, limits, the last range's two
// extra CPs), and the list-start rules as paragraphs are deleted, split and given lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "core/ref.h"
#include "table-fixture.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/paragraph-cache.h"

namespace test_paragraph_cache {

using storetest::Put16;
using storetest::Put32;
using storetest::TableStore;

namespace {

// A paragraph starts where the one before it ends, so only the end is given. Note that ilfo comes
// before lsid here.
struct Para {
    unsigned end;
    uint8_t depth;
    uint8_t flags;
    uint16_t ilfo;
    uint32_t lsid;
};

/// The cache's PLC (file form: depth, flags, lsid, ilfo) after two leading bytes; the last
/// paragraph is stored 2 CPs longer.
std::vector<uint8_t> Plc(const std::vector<Para>& paras) {
    // The two bytes put the structure at offset 2 instead of 0, so code that ignores the stored
    // position reads the wrong data. Cache sets the position and length to match.
    std::vector<uint8_t> v = {0xAA, 0xAA};
    Put32(v, 0);
    // With the starting 0 this gives one CP more than there are paragraphs. The last is stored 2
    // higher: an end of 80 is written as 82.
    for (size_t i = 0; i < paras.size(); ++i)
        Put32(v, paras[i].end + (i + 1 == paras.size() ? 2 : 0));
    // A record takes 8 bytes: depth, flags, four bytes of lsid and two of ilfo. The list id is
    // written before ilfo, the reverse of their order in Para.
    for (const Para& p : paras) {
        v.push_back(p.depth);
        v.push_back(p.flags);
        Put32(v, p.lsid);
        Put16(v, p.ilfo);
    }
    return v;
}

// Loads a cache from the given paragraphs, with its store beside it. The cache is loaded with a
// pointer to the store's params, so s is declared first and outlives lvc. The constructor uses
// EXPECT_EQ because the ASSERT macros return from the function, which a constructor doesn't allow.
struct Cache {
    explicit Cache(const std::vector<Para>& paras) {
        const auto bytes = Plc(paras);
        EXPECT_EQ(s.Open(bytes), 0u);
        s.fib.SetDataPos(IFib::kParaListCache, 2);
        s.fib.SetDataLength(IFib::kParaListCache, static_cast<uint32_t>(bytes.size() - 2));
        EXPECT_EQ(lvc.Load(&s.params, IFib::kParaListCache), 0u);
        s.Put(DataSlot::kListCache, &lvc);
    }
    LvcEntry At(unsigned i) {
        LvcEntry e;
        EXPECT_EQ(lvc.GetRangeByIndex(i, nullptr, nullptr, &e), 0u);
        return e;
    }
    // Gives the indexes of the paragraphs that carry the list-start flag, in ascending order.
    // Indexes count from 0 and shift when paragraphs are removed or split, so expected values
    // refer to the state after the edit.
    std::vector<unsigned> Starts() {
        std::vector<unsigned> out;
        for (unsigned i = 0; i < lvc.GetCount(); ++i)
            if (At(i).ListStart())
                out.push_back(i);
        return out;
    }
    TableStore s;
    DLvc lvc;
};

// Depth 0 is body text, 1 the outer table and 2 the nested one. A row ends at the kRowEnd
// paragraph of its own depth, so the nested row end at CP 60 doesn't close row 2 of the outer
// table.
const std::vector<Para> kTables = {
    {10, 0, 0, 0, 0},                 // body
    {20, 1, 0, 0, 0},                 // row 1, cell 1
    {30, 1, LvcEntry::kRowEnd, 0, 0}, // row 1 end
    {40, 1, 0, 0, 0},                 // row 2, cell 1
    {50, 2, 0, 0, 0},                 // a nested table in row 2
    {60, 2, LvcEntry::kRowEnd, 0, 0}, // its row end
    {70, 1, LvcEntry::kRowEnd, 0, 0}, // row 2 end
    {80, 0, 0, 0, 0},                 // body, the last paragraph
};

TEST(ParagraphCache, BoundsOfTablesRowsAndText) {
    Cache c(kTables);
    constexpr unsigned kNo = DLvc::kNoLimit;
    struct Case {
        // The table cases use all four inputs, the text cases ignore depth, and the row cases
        // ignore the limits. With limits of 20 and 50, the outer table [10, 70) is cut to [20,
        // 50).
        const char* what;
        int kind; // 0 table, 1 text, 2 row
        unsigned cp, depth, lower, upper;
        unsigned start, end;
    };
    const Case cases[] = {
        {"outer table", 0, 15, 1, kNo, kNo, 10, 70},
        {"outer table from the nested one", 0, 45, 1, kNo, kNo, 10, 70},
        {"nested table", 0, 45, 2, kNo, kNo, 40, 60},
        {"table within limits", 0, 25, 1, 20, 50, 20, 50},
        {"body text", 1, 5, 0, kNo, kNo, 0, 10},
        {"last paragraph ends at the text's end", 1, 75, 0, kNo, kNo, 70, 80},
        {"cell text", 1, 45, 0, kNo, kNo, 40, 60},
        {"first row", 2, 15, 1, kNo, kNo, 10, 30},
        {"second row steps over the nested rows", 2, 35, 1, kNo, kNo, 30, 70},
        {"second row from inside the nested table", 2, 55, 1, kNo, kNo, 30, 70},
        {"nested row", 2, 45, 2, kNo, kNo, 40, 60},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        unsigned start = 0, end = 0;
        if (k.kind == 0)
            ASSERT_EQ(c.lvc.GetTableBounds(k.cp, k.depth, k.lower, k.upper, &start, &end), 0u);
        else if (k.kind == 1)
            ASSERT_EQ(c.lvc.GetTextBounds(k.cp, k.lower, k.upper, &start, &end), 0u);
        else
            ASSERT_EQ(c.lvc.GetRowBounds(k.cp, k.depth, &start, &end), 0u);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(end, k.end);
    }
    unsigned end = 0;
    // The last range is stored as ending at 82 but must be reported as ending at 80, the end of
    // the text.
    ASSERT_EQ(c.lvc.GetRangeByIndex(7, nullptr, &end, nullptr), 0u);
    EXPECT_EQ(end, 80u);
}

constexpr uint8_t kStart = LvcEntry::kListStart;
// List 7 (ilfo 1) in paragraphs 1, 2 and 4; list 9 (ilfo 2) in paragraph 3.
const std::vector<Para> kLists = {
    {10, 0, 0, 0, 0},      {20, 0, kStart, 1, 7}, {30, 0, 0, 1, 7},
    {40, 0, kStart, 2, 9}, {50, 0, 0, 1, 7},      {60, 0, 0, 0, 0},
};

TEST(ParagraphCache, DeletingTheFirstParagraphOfAListMovesItsStart) {
    Cache c(kLists);
    ASSERT_EQ(c.s.Change([&] {
        // The text removal is logged in the same change as the cache edit, so a single Undo or
        // Redo below covers both.
        c.s.changes.log->RemoveText(DGenericChange::kNoTextBox, 10, 20);
        return c.lvc.RemoveText(10, 20);
    }),
              0u);
    EXPECT_EQ(c.lvc.GetCount(), 5u);
    // Paragraph 1 is gone, so the old paragraph 2 is now at index 1 and has taken over the flag of
    // list 7. List 9 has moved from index 3 to 2 and keeps its own.
    EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 2})); // the old paragraph 2, and list 9
    EXPECT_EQ(c.At(1).lsid, 7u);
    ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(c.lvc.GetCount(), 6u);
    EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 3}));
    ASSERT_EQ(c.s.changes.driver->Redo(), 0u);
    EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 2}));
}

TEST(ParagraphCache, ListStartRulesForNewListsAndSplits) {
    {
        Cache c(kLists);
        // Paragraph 0 joins list 7 as its start: paragraph 1 loses the flag.
        LvcEntry e{0, kStart, 1, 7};
        // A list has one start, its first paragraph, so giving the flag to paragraph 0 has to take
        // it from paragraph 1 within the same change.
        ASSERT_EQ(c.s.Change([&] { return c.lvc.EditRangeData(0, 0, &e, false); }), 0u);
        EXPECT_EQ(c.Starts(), (std::vector<unsigned>{0, 3}));
        // Paragraph 0 leaves the list again: the next paragraph of list 7 starts it.
        LvcEntry none{};
        ASSERT_EQ(c.s.Change([&] { return c.lvc.EditRangeData(0, 0, &none, false); }), 0u);
        EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 3}));
        // The two edits were separate changes, so it takes two undos to get back to the beginning.
        ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
        ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
        EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 3}));
        EXPECT_EQ(c.At(0).ilfo, 0u);
    }
    Cache c(kLists);
    // CP 15 splits paragraph 1 into [10, 15) and [15, 20). The first half keeps the flag, the
    // second stays in list 7 without it, and the start of list 9 moves from index 3 to 4.
    ASSERT_EQ(c.s.Change([&] { return c.lvc.CreateNewRange(15); }), 0u);
    EXPECT_EQ(c.lvc.GetCount(), 7u);
    EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(c.At(2).lsid, 7u);
    std::vector<uint16_t> ilfos;
    ASSERT_EQ(c.lvc.CountUniqueLfoEntries(&ilfos), 0u);
    EXPECT_EQ(ilfos, (std::vector<uint16_t>{1, 2}));
    unsigned found = 0;
    // With true, the search passes the unflagged paragraphs of list 7 at 5, 3 and 2 and stops at
    // the flagged one. With false, the nearest paragraph of the list is enough, so from 6 it finds
    // 5.
    ASSERT_EQ(c.lvc.SearchBackwardForListStart(7, 5, true, &found), 0u);
    EXPECT_EQ(found, 1u);
    ASSERT_EQ(c.lvc.SearchBackwardForListStart(7, 6, false, &found), 0u);
    EXPECT_EQ(found, 5u);
    // Paragraphs 2, 3 and 5 belong to list 7 but none is its start, so nothing is found. That is
    // reported through the index, while the call itself succeeds.
    ASSERT_EQ(c.lvc.SearchForwardForListStart(7, 2, &found), 0u);
    EXPECT_EQ(found, DLvc::kNotFound);
}

TEST(ParagraphCache, ChangeReportMarksListParagraphsAndWidensDepths) {
    // The store is set up by hand instead of through Cache, because the domain manager and the
    // change message have to be in the params before Load. Both are plain pointers there, so the
    // two objects are declared ahead of lvc.
    TableStore s;
    const auto bytes = Plc(kLists);
    ASSERT_EQ(s.Open(bytes), 0u);
    s.fib.SetDataPos(IFib::kParaListCache, 2);
    s.fib.SetDataLength(IFib::kParaListCache, static_cast<uint32_t>(bytes.size() - 2));
    DDomainManager domains(&s.fib);
    Ref<DDataChangeMessage> report = Ref<DDataChangeMessage>::Adopt(new DDataChangeMessage());
    s.params.domainManager = &domains;
    s.params.dataChangeMessage = report.get();
    DLvc lvc;
    ASSERT_EQ(lvc.Load(&s.params, IFib::kParaListCache), 0u);
    DataChange* change = nullptr;
    ASSERT_EQ(report->AddDataChangeForDomain(kDomainMain, &change), 0u);

    // A body paragraph at depth 2 inserted: depths set, no list flag.
    LvcEntry cell{2, 0, 0, 0};
    ASSERT_EQ(lvc.InsertAt(1, 5, &cell), 0u);
    EXPECT_EQ(change->flags & DataChange::kListCacheChanged, 0u);
    // The first depth reported sets both bounds. Had they started from 0, low would be 0 here and
    // not 2.
    EXPECT_EQ(change->low, 2u);
    EXPECT_EQ(change->high, 2u);
    // Its depth becomes 4: the set depths widen.
    LvcEntry deeper{4, 0, 0, 0};
    ASSERT_EQ(lvc.SetRangeByIndex(0, nullptr, nullptr, &deeper), 0u);
    EXPECT_EQ(change->high, 4u);
    EXPECT_EQ(change->low, 2u);
    // A list paragraph changed: the flag.
    LvcEntry list{0, 0, 1, 7};
    ASSERT_EQ(lvc.SetRangeByIndex(3, nullptr, nullptr, &list), 0u);
    EXPECT_NE(change->flags & DataChange::kListCacheChanged, 0u);
    // An index equal to the count is one past the last range and is refused.
    EXPECT_EQ(lvc.SetRangeByIndex(lvc.GetCount(), nullptr, nullptr, &list), kErrPlexIndex);
}

} // namespace

namespace {

// The cache's full content in file form: one CP more than there are ranges, and 8 record bytes for
// each range. Comparing two of these covers every CP and flag, where a count or the list starts
// alone could miss a difference.
struct Stored {
    std::vector<uint32_t> cps;
    std::vector<uint8_t> records;
    bool operator==(const Stored&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the same namespace as Stored. Each record is shown as depth, flags and the low byte of ilfo,
// which is at offset 6.
void PrintTo(const Stored& s, std::ostream* os) {
    *os << "cps";
    for (uint32_t cp : s.cps)
        *os << ' ' << cp;
    *os << " records";
    for (size_t i = 0; i < s.records.size(); i += 8)
        *os << ' ' << int(s.records[i]) << '/' << int(s.records[i + 1]) << '/'
            << int(s.records[i + 6]);
}
/// One text change (kind 2: its CP shifts are undone with it).
ResultCode TextChange(Cache& c, const std::function<ResultCode()>& edit) {
    OSTX_TRY(c.s.changes.driver->Start(2));
    // Whatever the edit records between Start and End belongs to one change, so one Undo takes all
    // of it back.
    OSTX_TRY(edit());
    return c.s.changes.driver->End();
}
Stored Snap(const DLvc& lvc) {
    Stored s;
    lvc.Snapshot(&s.cps, &s.records);
    return s;
}

} // namespace

TEST(ParagraphCache, DeletionsKeepListStartsAndUndoExactly) {
    // The count falls by one for each paragraph end after cp and up to end. Deleting [15, 45)
    // takes the ends 20, 30 and 40, so 6 becomes 3; list 9 disappears, and what is left of
    // paragraphs 1 and 4 becomes one paragraph that starts list 7. Deleting [21, 25) takes no end
    // and leaves the count at 6.
    const struct Case {
        const char* what;
        unsigned cp, end;
        unsigned count;
        std::vector<unsigned> starts;
    } cases[] = {
        {"a list's first paragraph", 10, 20, 5, {1, 2}},
        {"a list's first two paragraphs", 10, 30, 4, {1, 2}},
        {"across both lists from mid-paragraph", 15, 45, 3, {1}},
        {"a paragraph that starts nothing", 45, 50, 5, {1, 3}},
        {"within one paragraph", 21, 25, 6, {1, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cache c(kLists);
        const Stored before = Snap(c.lvc);
        ASSERT_EQ(TextChange(c,
                             [&] {
                                 c.s.changes.log->RemoveText(DGenericChange::kNoTextBox, k.cp,
                                                             k.end);
                                 return c.lvc.RemoveText(k.cp, k.end);
                             }),
                  0u);
        EXPECT_EQ(c.lvc.GetCount(), k.count);
        EXPECT_EQ(c.Starts(), k.starts);
        // Taken before the undo, because the redo has to reproduce exactly this state.
        const Stored after = Snap(c.lvc);
        ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
        EXPECT_EQ(Snap(c.lvc), before);
        ASSERT_EQ(c.s.changes.driver->Redo(), 0u);
        EXPECT_EQ(Snap(c.lvc), after);
    }
}

TEST(ParagraphCache, AParagraphMadeAndDeletedInOneChangeLeavesNoRecord) {
    Cache c(kLists);
    const Stored before = Snap(c.lvc);
    // Earlier changes that stay recorded, so the file is not empty to begin with.
    LvcEntry moved{1, 0, 0, 0};
    ASSERT_EQ(c.s.Change([&] { return c.lvc.EditRangeData(5, 0, &moved, false); }), 0u);
    const std::string path = c.s.changes.Path("lvc.zuv");
    const auto size = std::filesystem::file_size(path);
    const Stored edited = Snap(c.lvc);
    // The list start's paragraph is split (its second half's flag cleared and recorded), and
    // the new paragraph mark deleted again.
    ASSERT_EQ(TextChange(c,
                         [&] {
                             // Paragraph 1 grows from [10, 20) to [10, 21), is split at 16, and
                             // then loses its new mark at CP 15. The net effect is nothing, and
                             // the cache must come back to the state after the earlier edit.
                             c.s.changes.log->AddText(DGenericChange::kNoTextBox, 15, 1);
                             OSTX_TRY(c.lvc.AddText(15, 1));
                             OSTX_TRY(c.lvc.CreateNewRange(16));
                             c.s.changes.log->RemoveText(DGenericChange::kNoTextBox, 15, 16);
                             return c.lvc.RemoveText(15, 16);
                         }),
              0u);
    EXPECT_EQ(Snap(c.lvc), edited);
    EXPECT_EQ(c.Starts(), (std::vector<unsigned>{1, 3}));
    // The change file is flushed before it is measured, so a record still waiting to be written
    // would count in the size.
    ASSERT_EQ(c.lvc.FlushChangeFile(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    // The earlier change still undoes.
    ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
    ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(Snap(c.lvc), before);
}

TEST(ParagraphCache, AnInsertionOfAnotherParagraphIsNotTakenBack) {
    Cache c(kLists);
    const Stored before = Snap(c.lvc);
    // Paragraph 0 split, then the first paragraph of list 7 deleted: the split is the last
    // record but not of the deleted paragraph, so both stay recorded and undo restores both.
    ASSERT_EQ(TextChange(c,
                         [&] {
                             OSTX_TRY(c.lvc.CreateNewRange(5));
                             c.s.changes.log->RemoveText(DGenericChange::kNoTextBox, 10, 20);
                             return c.lvc.RemoveText(10, 20);
                         }),
              0u);
    // One paragraph was added and one removed, so the count is 6 as at the start. Only the
    // snapshots can show that undo and redo handled both steps.
    EXPECT_EQ(c.lvc.GetCount(), 6u);
    const Stored after = Snap(c.lvc);
    ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
    EXPECT_EQ(Snap(c.lvc), before);
    ASSERT_EQ(c.s.changes.driver->Redo(), 0u);
    EXPECT_EQ(Snap(c.lvc), after);
}

TEST(ParagraphCache, DeleteEntriesRemovesRangesAfterThePendingShift) {
    // Entries from first up to but not including last are removed, together with their end CPs:
    // {1, 3} drops 20 and 30. Later CPs don't move, so the entry that follows now begins at 10.
    // Equal indexes remove nothing and succeed; a last beyond the count of 6, or one below first,
    // is refused and changes nothing.
    const struct Case {
        unsigned first, last;
        ResultCode rc;
        std::vector<uint32_t> cps;
    } cases[] = {
        {1, 3, 0, {0, 10, 45, 55, 67}},
        {0, 1, 0, {0, 20, 30, 45, 55, 67}},
        {2, 2, 0, {0, 10, 20, 30, 45, 55, 67}},
        {4, 5, 0, {0, 10, 20, 30, 45, 67}},
        {5, 7, kErrPlexIndex, {0, 10, 20, 30, 45, 55, 67}},
        {3, 2, kErrPlexIndex, {0, 10, 20, 30, 45, 55, 67}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.first << ".." << k.last);
        Cache c(kLists);
        // Text grew by 5 in paragraph 3: the shift is still pending from CP 4 on.
        ASSERT_EQ(c.lvc.AddText(35, 5), 0u);
        Stored s = Snap(c.lvc);
        const unsigned count = c.lvc.GetCount();
        EXPECT_EQ(c.lvc.DeleteEntries(k.first, k.last), k.rc);
        s = Snap(c.lvc);
        EXPECT_EQ(s.cps, k.cps);
        EXPECT_EQ(c.lvc.GetCount(), unsigned(k.cps.size() - 1));
        EXPECT_EQ(s.records.size(), 8u * c.lvc.GetCount());
        if (k.rc == 0 && k.last > k.first) {
            // The entries after the removed ones keep their records.
            EXPECT_EQ(c.lvc.GetCount(), count - (k.last - k.first));
        }
    }
}

TEST(ParagraphCache, PrepareForUpgradeTakesTheOldCacheOutOfTheTable) {
    Cache c(kLists);
    const auto tableBefore = c.s.Table();
    // For these six paragraphs the length is 7 CPs of 4 bytes plus 6 records of 8, so 76 bytes.
    // The table must shrink by exactly that.
    const uint32_t lcb = c.s.fib.GetDataLength(IFib::kParaListCache);
    DLvc fresh;
    // Another structure number changes nothing.
    ASSERT_EQ(fresh.PrepareForUpgrade(&c.s.params, IFib::kPlcfSpl), 0u);
    EXPECT_EQ(c.s.Table(), tableBefore);
    ASSERT_EQ(fresh.PrepareForUpgrade(&c.s.params, IFib::kParaListCache), 0u);
    EXPECT_EQ(fresh.GetStructure(), unsigned(IFib::kNoStructure));
    EXPECT_EQ(c.s.fib.GetDataLength(IFib::kParaListCache), 0u);
    const auto tableAfter = c.s.Table();
    ASSERT_EQ(tableAfter.size() + lcb, tableBefore.size());
    // The two leading bytes must survive, which shows that the cut began at the structure's
    // position and not at the start of the table.
    EXPECT_EQ(std::vector<uint8_t>(tableAfter.begin(), tableAfter.begin() + 2),
              (std::vector<uint8_t>{0xAA, 0xAA}));
    // A second call finds nothing to remove.
    ASSERT_EQ(fresh.PrepareForUpgrade(&c.s.params, IFib::kParaListCache), 0u);
    EXPECT_EQ(c.s.Table().size(), tableAfter.size());
}

TEST(ParagraphCache, RandomDeletionsUndoAndRedoExactly) {
    // Three lists interleaved, each with its start, over twelve paragraphs.
    std::vector<Para> paras;
    const uint32_t lsids[] = {0, 7, 9, 11};
    for (unsigned i = 0; i < 12; ++i) {
        // The index runs 1, 2, 3, 0 and repeats, so neighbouring paragraphs are in different lists
        // and every fourth is in none. The value serves both as ilfo and as the index into lsids.
        const unsigned list = (i * 5 + 1) % 4;
        paras.push_back({10 * (i + 1), 0, 0, uint16_t(list), lsids[list]});
    }
    // Flags just the first paragraph of each list, so the data already meets the rule that is
    // checked after each deletion.
    for (unsigned list = 1; list < 4; ++list)
        for (Para& p : paras)
            if (p.ilfo == list) {
                p.flags = kStart;
                break;
            }
    // The fixed seed gives the same 150 ranges on every run, so a failing range can be reproduced.
    std::mt19937 rng(17);
    for (int k = 0; k < 150; ++k) {
        Cache c(paras);
        const unsigned cp = rng() % 119;
        // The end is at least cp + 1 and at most 119, so a range is never empty and the final
        // paragraph mark, at CP 119 of the 120, is always kept.
        const unsigned end = cp + 1 + rng() % (119 - cp);
        SCOPED_TRACE(testing::Message() << "[" << cp << ", " << end << ")");
        const Stored before = Snap(c.lvc);
        ASSERT_EQ(TextChange(c,
                             [&] {
                                 c.s.changes.log->RemoveText(DGenericChange::kNoTextBox, cp, end);
                                 return c.lvc.RemoveText(cp, end);
                             }),
                  0u);
        // Every list left keeps exactly one start: its first paragraph.
        std::map<uint32_t, unsigned> firsts;
        for (unsigned i = 0; i < c.lvc.GetCount(); ++i) {
            const LvcEntry e = c.At(i);
            if (e.InList() && !firsts.count(e.lsid))
                firsts[e.lsid] = i;
            // The list's first index was recorded just above, so exactly that paragraph must have
            // the flag. For a paragraph in no list the right side is false before the map is
            // touched, so a stray flag there fails as well.
            EXPECT_EQ(e.ListStart(), e.InList() && firsts[e.lsid] == i) << i;
        }
        const Stored after = Snap(c.lvc);
        ASSERT_EQ(c.s.changes.driver->Undo(), 0u);
        // ASSERT_EQ ends the test here, since a redo from a wrongly restored state would tell
        // nothing.
        ASSERT_EQ(Snap(c.lvc), before);
        ASSERT_EQ(c.s.changes.driver->Redo(), 0u);
        ASSERT_EQ(Snap(c.lvc), after);
    }
}

} // namespace test_paragraph_cache
