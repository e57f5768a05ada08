// Selections and the selection stores: the list's bounds and traversal, the store's records,
// searching them from either side, keeping step with the change log through undo and redo, and
// damaged stores.
#include <gtest/gtest.h>

#include <unistd.h>

#include "change-model.h"
#include "core/byte-order.h"
#include "testsupport/files.h"

namespace test_selection {

using storetest::ChangeModel;

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies the list out with GetAt's last argument false, so each pair keeps the direction in which
// it was added and a backwards selection isn't hidden by sorting.
Pairs Held(const DSelectionManager& s) {
    Pairs out;
    for (unsigned i = 0; i < s.GetCount(); ++i) {
        DSelection one;
        EXPECT_EQ(s.GetAt(i, &one, false), 0u);
        out.push_back({one.start, one.end});
    }
    return out;
}

// Builds the expected bytes of one record: change, count, the pairs, then count and change again.
// The mirrored tail lets a reader start from either end. The size is 16 + 8 per selection, so one
// selection takes 24 bytes and two take 32.
std::vector<uint8_t> StoreRecord(uint32_t change, const Pairs& sels) {
    std::vector<uint8_t> r(16 + 8 * sels.size());
    put_le32(change, r.data());
    put_le32(static_cast<uint32_t>(sels.size()), r.data() + 4);
    for (size_t i = 0; i < sels.size(); ++i) {
        put_le32(sels[i].first, r.data() + 8 + 8 * i);
        put_le32(sels[i].second, r.data() + 12 + 8 * i);
    }
    put_le32(static_cast<uint32_t>(sels.size()), r.data() + r.size() - 8);
    put_le32(change, r.data() + r.size() - 4);
    return r;
}

TEST(Selection, ManagerBoundsOrderingAndTraversal) {
    DSelectionManager s;
    DSelection out;
    EXPECT_EQ(s.GetAt(0, &out, false), kErrSelectionIndex);
    EXPECT_EQ(s.GetAllCombined(&out), kErrSelectionIndex);
    ASSERT_EQ(s.Add(5, 9), 0u);
    // A selection may run backwards and is stored as given. GetAt's last argument decides whether
    // the caller sees it sorted, (10, 30), or as stored, (30, 10).
    ASSERT_EQ(s.Add(30, 10), 0u);
    ASSERT_EQ(s.Add(20, 12), 0u);
    ASSERT_EQ(s.GetAt(1, &out, true), 0u);
    EXPECT_EQ(std::make_pair(out.start, out.end), std::make_pair(10u, 30u));
    ASSERT_EQ(s.GetAt(1, &out, false), 0u);
    EXPECT_EQ(std::make_pair(out.start, out.end), std::make_pair(30u, 10u));
    // The result joins the first selection's start and the last one's end, each in sorted order.
    // It isn't the widest extent: the 30 of the middle selection has no effect.
    ASSERT_EQ(s.GetAllCombined(&out), 0u); // first (5, 9) and last (12, 20)
    EXPECT_EQ(std::make_pair(out.start, out.end), std::make_pair(5u, 20u));
    // The list holds three selections, so 3 is one past the end; SetAt replaces and doesn't
    // append.
    EXPECT_EQ(s.SetAt(3, &out), kErrSelectionIndex);

    EXPECT_EQ(s.TraverseNext(&out), kErrSelectionNoTraversal);
    EXPECT_EQ(s.ResetTraversal(DSelectionManager::kNone), kErrSelectionNoTraversal);
    // Traversal gives sorted pairs in both directions, so the stored (20, 12) is seen as (12, 20).
    for (auto direction : {DSelectionManager::kBackwards, DSelectionManager::kForwards}) {
        ASSERT_EQ(s.ResetTraversal(direction), 0u);
        Pairs seen;
        ResultCode rc;
        while ((rc = s.TraverseNext(&out)) == 0)
            seen.push_back({out.start, out.end});
        // The end is reported once and also ends the traversal. Another call then gives the
        // no-traversal error until ResetTraversal picks a direction again.
        EXPECT_EQ(rc, kErrSelectionTraversalEnd);
        Pairs expected{{5, 9}, {10, 30}, {12, 20}};
        if (direction == DSelectionManager::kBackwards)
            expected = {{12, 20}, {10, 30}, {5, 9}};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(s.TraverseNext(&out), kErrSelectionNoTraversal); // the direction was reset
    }

    s.ClearAll();
    for (unsigned i = 0; i < DSelectionManager::kMaxSelections; ++i)
        ASSERT_EQ(s.Add(i, i), 0u);
    // The list is full at 1000, and a refused Add leaves the count as it was.
    EXPECT_EQ(s.Add(1, 1), kErrSelectionIndex);
    EXPECT_EQ(s.GetCount(), 1000u);
    DSelection* copy = nullptr;
    unsigned count = 0;
    ASSERT_EQ(s.GetCopy(&copy, &count), 0u);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(copy[999].start, 999u);
    // GetCopy hands over a new array, which the caller has to free with delete[].
    delete[] copy;
}

TEST(Selection, StoreWritesOneRecordPerChange) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    ASSERT_EQ(m.undoStore->Store(0), 0u); // no selections: nothing, not even a file
    // The file is made with the first real record, so a session without selections leaves no
    // selection file behind.
    EXPECT_FALSE(m.undoStore->HasFile());
    EXPECT_EQ(m.extender.Files(), (std::vector<std::string>{"42GChange.zuv", "42SavedState.zuv"}));
    ASSERT_EQ(m.selections.Add(3, 8), 0u);
    ASSERT_EQ(m.selections.Add(20, 11), 0u);
    ASSERT_EQ(m.undoStore->Store(4), 0u);
    ASSERT_EQ(m.undoStore->Store(4), 0u); // the same change again: kept once
    ASSERT_EQ(m.undoStore->Store(DSelectionChange::kCurrentChange), 0u); // change 0
    // The test reads the file by its path, so what the store still buffers has to be written out
    // first.
    ASSERT_EQ(m.undoStore->FlushChangeFile(), 0u);
    std::vector<uint8_t> expected = StoreRecord(4, {{3, 8}, {20, 11}});
    EXPECT_EQ(expected.size(), 32u);
    // Records lie in the order they were stored, here change 4 before change 0; the store doesn't
    // sort them.
    const auto second = StoreRecord(0, {{3, 8}, {20, 11}});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(testsupport::ReadAll(m.Path(kSelectionChangeFileName)), expected);
}

TEST(Selection, SearchesStopNextToTheRecordOfAChange) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    for (uint32_t change : {0u, 2u, 5u}) {
        m.selections.ClearAll();
        // The selection starts at the change number, so the start read back later shows which
        // record was read.
        ASSERT_EQ(m.selections.Add(change, change + 1), 0u);
        ASSERT_EQ(m.undoStore->Store(change), 0u);
    }
    // Records of 24 bytes at 0, 24 and 48; the file ends at 72.
    struct Case {
        unsigned from;
        bool backward;
        unsigned change;
        bool found;
        unsigned position;
    };
    // A backward search stops at the end of the matching record and a forward one at its start, so
    // a read in the same direction takes that record. Going back from 72 to change 2 passes the
    // record of 5 and stops at 48. Looking for 3 also stops at 48, because the record before it is
    // already smaller, and reports nothing found. Going on from 0 to 9 runs to the end at 72.
    const Case cases[] = {
        {72, true, 5, true, 72},  {72, true, 3, false, 48}, {72, true, 2, true, 48},
        {72, true, 0, true, 24},  {48, true, 1, false, 24}, {0, false, 2, true, 24},
        {0, false, 3, false, 48}, {0, false, 9, false, 72}, {24, false, 0, false, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.backward ? " back to " : " on to ") +
                     std::to_string(c.change));
        // Seeking to change 0 gives position 0. Seeking to 1, which has no record, gives 24, in
        // front of the record of 2, and seeking to 9 gives the end.
        ASSERT_EQ(m.undoStore->SeekToChange(c.from == 0 ? 0 : c.from == 24 ? 1 : 9), 0u);
        // Starting from the opposite value shows that the search really writes its result.
        bool found = !c.found;
        ASSERT_EQ(m.undoStore->CheckSelectionStorage(c.backward, c.change, &found), 0u);
        EXPECT_EQ(found, c.found);
        unsigned position = 0;
        ASSERT_EQ(m.undoStore->Tell(&position), 0u);
        EXPECT_EQ(position, c.position);
        if (c.found) {
            // The read has to go the same way as the search, or it would take the neighbouring
            // record.
            ASSERT_EQ(m.undoStore->ReadStoredSelection(c.backward), 0u);
            unsigned count = 0;
            DSelection* sels = nullptr;
            ASSERT_EQ(m.undoStore->GetStoredSelection(&count, &sels), 0u);
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(sels[0].start, c.change);
        }
    }
    m.undoStore->ClearStoredSelection();
    unsigned count = 0;
    DSelection* sels = nullptr;
    EXPECT_EQ(m.undoStore->GetStoredSelection(&count, &sels), kErrBadArgument);
}

TEST(Selection, StoresKeepStepWithTheLogThroughUndoAndRedo) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    // Each run starts with the caret where the previous one left it and moves it on.
    auto typeAt = [&](uint32_t cp, uint32_t count) {
        m.selections.ClearAll();
        EXPECT_EQ(m.selections.Add(cp, cp), 0u);
        EXPECT_EQ(m.driver->Start(2), 0u);
        m.log->AddText(DGenericChange::kNoTextBox, cp, count);
        m.selections.ClearAll();
        EXPECT_EQ(m.selections.Add(cp + count, cp + count), 0u);
        EXPECT_EQ(m.driver->End(), 0u);
    };
    typeAt(0, 3);
    typeAt(3, 2);
    typeAt(5, 4);
    auto positions = [&] {
        unsigned u = 0, r = 0;
        EXPECT_EQ(m.undoStore->Tell(&u), 0u);
        EXPECT_EQ(m.redoStore->Tell(&r), 0u);
        return std::make_pair(u, r);
    };
    // Three runs put one 24-byte record each into both stores, so both stand at 72.
    EXPECT_EQ(positions(), std::make_pair(72u, 72u));
    struct Step {
        bool undo;
        Pairs selection;
        unsigned position;
    };
    // Undo shows the caret from before the run and Redo the one from after it. The first undo
    // takes back the run at 5, so the caret is 5 and both stores step back to 48; the last redo
    // repeats that run and gives 9. Both stores move on each step, although each step takes its
    // selection from one of them.
    const Step steps[] = {
        {true, {{5, 5}}, 48}, {true, {{3, 3}}, 24},  {false, {{5, 5}}, 48}, {true, {{3, 3}}, 24},
        {true, {{0, 0}}, 0},  {false, {{3, 3}}, 24}, {false, {{5, 5}}, 48}, {false, {{9, 9}}, 72},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(steps[i].undo ? m.driver->Undo() : m.driver->Redo(), 0u);
        EXPECT_EQ(Held(m.selections), steps[i].selection);
        EXPECT_EQ(positions(), std::make_pair(steps[i].position, steps[i].position));
    }
    // A new run after two undos cuts both stores' redo tails.
    ASSERT_EQ(m.driver->Undo(), 0u);
    ASSERT_EQ(m.driver->Undo(), 0u);
    // Two undos leave both stores at 24. The new run becomes the second record, so they end at 48
    // and the old second and third records are gone.
    typeAt(3, 1);
    EXPECT_EQ(positions(), std::make_pair(48u, 48u));
    EXPECT_EQ(testsupport::ReadAll(m.Path(kRedoSelectionChangeFileName)).size(), 48u);
    ASSERT_EQ(m.driver->Undo(), 0u);
    EXPECT_EQ(Held(m.selections), (Pairs{{3, 3}}));
}

TEST(Selection, DamagedStoresGiveAResultCode) {
    const auto good = StoreRecord(1, {{1, 2}});
    std::vector<uint8_t> countTooBig = StoreRecord(1, {{1, 2}});
    // 0x20000000 pairs of 8 bytes are 2^32, which is 0 in 32 bits. A size worked out that way
    // would look like a tiny record, so the count has to be checked before it is multiplied.
    put_le32(0x20000000, countTooBig.data() + 4);
    std::vector<uint8_t> tailDisagrees = StoreRecord(1, {{1, 2}});
    put_le32(2, tailDisagrees.data() + tailDisagrees.size() - 8);
    std::vector<uint8_t> endCountTooBig = StoreRecord(1, {{1, 2}});
    // The same at the tail: 16 + 8 * 0xFFFFFFFF is 8 in 32 bits, which would pass as a short step
    // back.
    put_le32(0xFFFFFFFF, endCountTooBig.data() + endCountTooBig.size() - 8);
    // This record is well formed and its two ends agree. It is refused because a selection list
    // holds at most 1000.
    std::vector<uint8_t> tooMany = StoreRecord(1, Pairs(1001, {0, 0}));
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ResultCode rc;
    };
    constexpr ResultCode kDamaged = kErrWordChangeFileDamaged;
    const Case cases[] = {
        {"whole", good, 0},
        {"cut short", cut, kDamaged},
        {"count past the file", countTooBig, kDamaged},
        {"ends disagree", tailDisagrees, kDamaged},
        {"end count past the file", endCountTooBig, kDamaged},
        {"more than a list holds", tooMany, kDamaged},
        {"a few bytes", {1, 0, 0}, kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeModel m;
        ASSERT_EQ(m.Open(0, true), 0u);
        ASSERT_EQ(m.Type(0, 1), 0u);
        ASSERT_EQ(m.Type(1, 1), 0u);
        // The store files are replaced while the model is closed, so the next Open meets the
        // test's bytes.
        ASSERT_EQ(m.Close(false), 0u);
        for (const char* name : {kSelectionChangeFileName, kRedoSelectionChangeFileName})
            testsupport::WriteAll(m.Path(name), c.bytes);
        // Resuming after the stored change walks over its record.
        EXPECT_EQ(m.Open(2, false), c.rc);
        ASSERT_EQ(m.Close(false), 0u);

        // Loaded in front of the record, a search or a read over it meets the damage.
        DSelectionChange store;
        // Loading at change 0 reports the damage too, yet the store must stay usable enough for
        // the calls below to return a code.
        EXPECT_EQ(store.Load(DSelectionChange::kUndoStore, m.log.get(), &m.selections, &m.extender,
                             m.prefix, 0),
                  c.rc);
        bool found = false;
        EXPECT_EQ(store.CheckSelectionStorage(false, 9, &found), c.rc);
        if (c.rc == 0) {
            // At the end now: backwards over the record, then read it.
            EXPECT_EQ(store.CheckSelectionStorage(true, 1, &found), 0u);
            EXPECT_TRUE(found);
            EXPECT_EQ(store.ReadStoredSelection(true), 0u);
        } else {
            EXPECT_EQ(store.ReadStoredSelection(false), c.rc);
        }
        // Reading a damaged store must not repair, cut or rewrite it: the bytes on disk stay the
        // same.
        EXPECT_EQ(testsupport::ReadAll(m.Path(kSelectionChangeFileName)), c.bytes);
        EXPECT_EQ(store.UnLoad(false), 0u);
    }
}

} // namespace

} // namespace test_selection
