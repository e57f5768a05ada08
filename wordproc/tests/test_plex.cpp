// Plexes of points and ranges: how entries follow insertions and deletions, how a change's
// entries are undone and redone, the record forms, and what loading makes of damaged lengths and
// change files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plex-fixture.h"
#include "testsupport/files.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/range-plex.h"

namespace test_plex {

using storetest::Plc;
using storetest::StoreRig;

namespace {

// What the tests compare a plex by. A plex of n entries has n + 1 CPs, the last being the final
// CP, and n records; the story plexes here have CPs and no records.
struct State {
    std::vector<uint32_t> cps;
    std::vector<uint16_t> records;
    bool operator==(const State&) const = default;
};

// Copies the plex out through Snapshot and joins the record bytes in pairs as little-endian 16-bit
// numbers, so a state is readable only for structures whose records are two bytes long or absent.
State StateOf(const DPlex& plex) {
    State s;
    std::vector<uint8_t> bytes;
    plex.Snapshot(&s.cps, &bytes);
    // The second condition is the stricter one: a pair is read only if both its bytes are there.
    // An odd last byte is left out, and an empty vector is not indexed at all.
    for (size_t i = 0; i + 1 < bytes.size() + 1 && i + 2 <= bytes.size(); i += 2)
        s.records.push_back(get_ule16(&bytes[i]));
    return s;
}

// Gives failure messages readable numbers; gtest would print a struct without a stream operator as
// raw bytes.
std::string Show(const State& s) {
    std::string out = "cps";
    for (auto cp : s.cps)
        out += " " + std::to_string(cp);
    out += " / records";
    for (auto r : s.records)
        out += " " + std::to_string(r);
    return out;
}

/// One edit of a plex, played in one change; the log is told what text it inserted or removed.
struct EditCase {
    const char* name;
    unsigned structure;
    // Chooses the class under test: DPointPlex if true, DRangePlex if false. The two treat an
    // insertion at one of their CPs differently.
    bool points;
    State before;
    // Runs inside one change. An edit that moves text must also tell the log, which Insert and
    // Remove do; CreateNewRange and EditRangeData move no text and leave the log alone.
    std::function<ResultCode(DPlex&, DGenericChange&)> edit;
    State after;
    /// Domain current while editing (story plexes count from their own domain).
    DomainType domain = kDomainMain;
    // Entry count at which an edited plex counts as empty; it is handed to SetMinimumCount before
    // the edit.
    unsigned minimum = 0;
    /// Insert and delete entries carry the entry's index (bookmarks, headers).
    bool carryIndex = false;
};

// Gives the plex and the log the same CP, which fits only a plex that counts from the start of the
// document. A story plex needs two different CPs, so its cases call both by hand. The count must
// not be negative, because the log takes it as unsigned.
ResultCode Insert(DPlex& p, DGenericChange& log, unsigned cp, int count) {
    // A point at the insertion CP moves with the text: {10, 20, 30} with 5 inserted at 10 becomes
    // {15, 25, 35}. A range start at that CP stays and its range grows: {0, 10, 20} with 4
    // inserted at 10 becomes {0, 10, 24}. At the final CP the last range grows.
    OSTX_TRY(p.AddText(cp, count));
    log.AddText(DGenericChange::kNoTextBox, cp, unsigned(count));
    return kResultOk;
}

// Removes the half-open span from cp up to end, so 12 to 15 takes three characters. Like Insert,
// it is for plexes whose CPs are document CPs.
ResultCode Remove(DPlex& p, DGenericChange& log, unsigned cp, unsigned end) {
    // Points inside the span go, and one standing at end survives: removing 10 to 25 from {10, 20,
    // 25, 40} leaves {10, 25} with record 3. Ranges cut by the span merge and keep the later
    // record: removing 15 to 35 from {0, 10, 20, 30, 40, 50} leaves {0, 10, 20, 30} with records
    // 1, 4 and 5.
    OSTX_TRY(p.RemoveText(cp, end));
    log.RemoveText(DGenericChange::kNoTextBox, cp, end);
    return kResultOk;
}

// The fixture holds nothing: the test body builds a new rig for each case, so the cases share no
// state.
class PlexEdits : public ::testing::TestWithParam<EditCase> {};

// Loads the starting state, plays the edit as one change, then goes back and forth through the
// driver and compares the whole state at every stop. At the end the flushed data is read by a
// second plex.
TEST_P(PlexEdits, EditThenUndoAndRedoRestoreEachState) {
    const EditCase& c = GetParam();
    StoreRig rig;
    // Main text of 100 characters and footnotes of 30, so footnote CPs start at document CP 100.
    rig.SetCounts({100, 30});
    rig.AddStructure(c.structure, Plc(c.before.cps, c.before.records));
    ASSERT_EQ(rig.Build(), kResultOk);
    DPointPlex points;
    DRangePlex ranges;
    // Both plexes exist, but only the chosen one is loaded; the rest of the test works through the
    // base class.
    DPlex& plex = c.points ? static_cast<DPlex&>(points) : static_cast<DPlex&>(ranges);
    ASSERT_EQ(plex.Load(&rig.params, c.structure), kResultOk);
    plex.SetMinimumCount(c.minimum);
    plex.SetEntriesCarryIndex(c.carryIndex);
    // Undo and Redo below are called on the driver and not on the plex, so the plex has to sit in
    // a slot before the change starts. The spelling slot serves here for every structure.
    rig.cm.slots[DataSlot::kSpelling] = &plex;
    bool changed = false;
    rig.domains->SetCurrentDomain(c.domain, &changed);
    // Shows that loading alone alters nothing, so a later difference comes from the edit.
    ASSERT_EQ(StateOf(plex), c.before);

    ASSERT_EQ(rig.Change([&] { return c.edit(plex, *rig.cm.log); }), kResultOk);
    EXPECT_EQ(StateOf(plex), c.after) << Show(StateOf(plex));
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(StateOf(plex), c.before) << "after undo: " << Show(StateOf(plex));
    ASSERT_EQ(rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(StateOf(plex), c.after) << "after redo: " << Show(StateOf(plex));
    // The working copy holds what the plex reads once flushed.
    ASSERT_EQ(plex.Flush(), kResultOk);
    // A new plex of the same kind reads the flushed bytes back, so the check covers what was
    // stored and not only what the first plex holds in memory.
    DRangePlex reread;
    DPointPlex rereadPoints;
    DPlex& again = c.points ? static_cast<DPlex&>(rereadPoints) : static_cast<DPlex&>(reread);
    // A copy, so that clearing the prefix leaves the rig's own parameters as they were.
    DataLoadParams params = rig.params;
    params.namePrefix = nullptr; // no change file for the second reader
    again.SetEntriesCarryIndex(c.carryIndex);
    ASSERT_EQ(again.Load(&params, c.structure), kResultOk);
    EXPECT_EQ(StateOf(again), c.after);
}

// Expected states are worked out by hand. Where a case makes two edits, the CPs of the second are
// those left by the first.
const EditCase kEditCases[] = {
    // Changes whose log record cannot say how the plex moved: two removals in one record, a
    // removal then typing elsewhere, a story's plex edited in a record of the main text. Each
    // plex undoes the shifts it recorded itself.
    {"TwoRemovalsInOneRecord",
     55,
     false,
     {{0, 10, 20, 30}, {1, 2, 3}},
     [](DPlex& p, DGenericChange& l) {
         // The first removal turns 20 and 30 into 17 and 27; the second lies beyond 17 and turns
         // 27 into 25. The two shifts start at different entries, so undo needs both.
         OSTX_TRY(Remove(p, l, 12, 15));
         return Remove(p, l, 22, 24);
     },
     {{0, 10, 17, 25}, {1, 2, 3}}},
    {"RemovalAcrossARangeThenAnEarlierOne",
     55,
     false,
     {{0, 10, 20, 30}, {1, 2, 3}},
     [](DPlex& p, DGenericChange& l) {
         // CP 20 falls inside the first removal and goes along with record 2, leaving {0, 10, 20}.
         // The second then moves 10 and 20 down by 2. Undo must take back the later shift before
         // it restores the deleted entry.
         OSTX_TRY(Remove(p, l, 15, 25));
         return Remove(p, l, 2, 4);
     },
     {{0, 8, 18}, {1, 3}}},
    {"RemovalThenTypingElsewhere",
     2,
     true,
     {{10, 20, 30}, {1, 2}},
     [](DPlex& p, DGenericChange& l) {
         // The removal gives {7, 17, 27}. CP 25 then lies past the second point, so only the final
         // CP moves, to 30.
         OSTX_TRY(Remove(p, l, 5, 8));
         return Insert(p, l, 25, 3);
     },
     {{7, 17, 30}, {1, 2}}},
    {"StoryPlexInAMainTextRecord",
     3,
     false,
     {{0, 5, 8, 12}, {}},
     [](DPlex& p, DGenericChange& l) {
         // The plex loses one character while the log is told of five elsewhere. Undoing by the
         // log's numbers would move 7 and 11 by the wrong amount.
         OSTX_TRY(p.RemoveText(6, 7));
         l.RemoveText(DGenericChange::kNoTextBox, 40, 45);
         return kResultOk;
     },
     {{0, 5, 7, 11}, {}}},
    {"InsertAtPointMovesIt",
     2,
     true,
     {{10, 20, 30}, {1, 2}},
     [](DPlex& p, DGenericChange& l) { return Insert(p, l, 10, 5); },
     {{15, 25, 35}, {1, 2}}},
    {"InsertBetweenPointsMovesOnlyLaterOnes",
     2,
     true,
     {{10, 20, 30}, {1, 2}},
     [](DPlex& p, DGenericChange& l) { return Insert(p, l, 11, 4); },
     {{10, 24, 34}, {1, 2}}},
    {"DeleteAcrossPointsKeepsThePointAtEnd",
     2,
     true,
     {{10, 20, 25, 40}, {1, 2, 3}},
     [](DPlex& p, DGenericChange& l) { return Remove(p, l, 10, 25); },
     {{10, 25}, {3}}},
    {"TwoInsertionsAtOneCpAddUp",
     2,
     true,
     {{10, 20, 30}, {1, 2}},
     [](DPlex& p, DGenericChange& l) {
         // After the first insertion the point reads as 12, which is still the first entry at or
         // after 10. The second insertion therefore starts at the same index, and the deltas add
         // up to 5.
         OSTX_TRY(Insert(p, l, 10, 2));
         OSTX_TRY(Insert(p, l, 10, 3));
         // One pending shift, nothing written to the array yet.
         unsigned raw = 0;
         // The raw CP is the stored number without the pending shift, so it still reads 10 here.
         OSTX_TRY(p.GetRawCp(0, &raw));
         // The lambda has to return a ResultCode, so a mismatch is reported as an error code for
         // the assertion around rig.Change to catch.
         if (raw != 10 || p.GetPendingIndex() != 0 || p.GetPendingDelta() != 5)
             return kErrBadArgument;
         return kResultOk;
     },
     {{15, 25, 35}, {1, 2}}},
    {"PointsAtOneCpComeBackAtTheirIndex",
     2,
     true,
     {{10, 20, 20, 20, 40}, {1, 2, 3, 4}},
     [](DPlex& p, DGenericChange& l) { return Remove(p, l, 15, 25); },
     {{10, 30}, {1}},
     kDomainMain,
     0,
     true},
    {"DeleteAcrossRangesKeepsTheLaterRecord",
     55,
     false,
     {{0, 10, 20, 30, 40, 50}, {1, 2, 3, 4, 5}},
     [](DPlex& p, DGenericChange& l) { return Remove(p, l, 15, 35); },
     {{0, 10, 20, 30}, {1, 4, 5}}},
    {"DeleteInsideOneRangeShrinksIt",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange& l) { return Remove(p, l, 12, 15); },
     {{0, 10, 17}, {1, 2}}},
    {"DeleteAWholeRange",
     55,
     false,
     {{0, 10, 20, 30}, {1, 2, 3}},
     [](DPlex& p, DGenericChange& l) { return Remove(p, l, 10, 20); },
     {{0, 10, 20}, {1, 3}}},
    {"InsertGrowsTheRangeHoldingTheCp",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange& l) { return Insert(p, l, 10, 4); },
     {{0, 10, 24}, {1, 2}}},
    {"InsertAtTheFinalCpGrowsTheLastRange",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange& l) { return Insert(p, l, 20, 4); },
     {{0, 10, 24}, {1, 2}}},
    {"CreateNewRangeAtARangeStartMakesAnEmptyRange",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange&) { return static_cast<DRangePlex&>(p).CreateNewRange(10); },
     {{0, 10, 10, 20}, {1, 2, 2}}},
    {"CreateNewRangeInsideARangeSplitsIt",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange&) { return static_cast<DRangePlex&>(p).CreateNewRange(15); },
     {{0, 10, 15, 20}, {1, 2, 2}}},
    {"EditRangeDataRecordsOldAndNew",
     55,
     false,
     {{0, 10, 20}, {1, 2}},
     [](DPlex& p, DGenericChange&) {
         // Two bytes wide, like the records of this structure. The edit changes the record of the
         // second range from 2 to 9 and leaves the CPs alone.
         uint16_t value = 9;
         return static_cast<DRangePlex&>(p).EditRangeData(1, 0, &value, false);
     },
     {{0, 10, 20}, {1, 9}}},
    {"StoryPlexCountsFromItsDomain",
     3,
     false,
     {{0, 5, 12}, {}},
     [](DPlex& p, DGenericChange& l) {
         // CP 2 lies in the range from 0 to 5, so that range grows to 8 and the final CP goes from
         // 12 to 15.
         OSTX_TRY(p.AddText(2, 3)); // footnote CP 2 is document CP 102
         l.AddText(DGenericChange::kNoTextBox, 102, 3);
         return kResultOk;
     },
     {{0, 8, 15}, {}},
     kDomainFootnotes,
     1},
};

// The case name becomes part of the test's name, so gtest needs it to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, PlexEdits, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plex keeps one pending shift, an index and a delta. A shift that starts at another entry
// forces the first into the array before it takes its place.
TEST(Plex, AShiftElsewhereInOneChangeAppliesThePendingOneFirst) {
    StoreRig rig;
    rig.AddStructure(IFib::kPlcffndRef, Plc({10, 20, 30}, {1, 2}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DPointPlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcffndRef), kResultOk);
    ASSERT_EQ(plex.AddText(10, 2), kResultOk);
    // With the first shift counted in, the CPs read 12, 22 and 32, so typing at 25 starts at index
    // 2 and not at the pending index 0.
    ASSERT_EQ(plex.AddText(25, 3), kResultOk);
    unsigned raw = 0;
    ASSERT_EQ(plex.GetRawCp(1, &raw), kResultOk);
    EXPECT_EQ(raw, 22u);
    EXPECT_EQ(plex.GetPendingIndex(), 2u);
    // The delta is 3 and not 5: the final CP already took its 2 when the first shift was applied,
    // and ends at 30 + 2 + 3 = 35.
    EXPECT_EQ(plex.GetPendingDelta(), 3);
    ASSERT_EQ(plex.EndChange(), kResultOk);
    EXPECT_EQ(StateOf(plex), (State{{12, 22, 35}, {1, 2}}));
    EXPECT_EQ(plex.GetPendingIndex(), DPlex::kUnset);
}

TEST(Plex, EmptiedToItsMinimumIsClearedAndUndoRecreatesIt) {
    StoreRig rig;
    // The footnote story has 8 characters, matching the plex's final CP.
    rig.SetCounts({100, 8});
    rig.AddStructure(IFib::kPlcffndTxt, Plc({0, 5, 8}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DRangePlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcffndTxt), kResultOk);
    plex.SetMinimumCount(1);
    rig.cm.slots[DataSlot::kFootnoteText] = &plex;
    bool changed = false;
    rig.domains->SetCurrentDomain(kDomainFootnotes, &changed);
    // The model keeps the domain's count: -5 after the edit, +5 after its undo.
    rig.cm.driver->afterRecord = [&](uint32_t, bool undo) {
        rig.domains->UpdateDomainSize(undo ? 5 : -5);
        return kResultOk;
    };
    ASSERT_EQ(rig.Change([&] {
        OSTX_TRY(plex.RemoveText(0, 5));
        // The log takes document CPs: footnote CPs 0 to 5 lie at 100 to 105 behind the main text.
        rig.cm.log->RemoveText(DGenericChange::kNoTextBox, 100, 105);
        // The edit lowers the count itself, from 8 to 3; during undo and redo the hook above keeps
        // it in step.
        rig.domains->UpdateDomainSize(-5);
        return kResultOk;
    }),
              kResultOk);
    // Removing 0 to 5 leaves a single range, which is the minimum set above, so the plex gives up
    // its CPs and the flush records a length of 0.
    EXPECT_FALSE(plex.HasCps());
    ASSERT_EQ(plex.Flush(), kResultOk);
    EXPECT_EQ(rig.fib.GetDataLength(IFib::kPlcffndTxt), 0u);
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    // Create writes 0 and max(D + 1, 3) + the shift being undone, D the count before the undo
    // corrects it (3): then the deleted CP comes back.
    EXPECT_EQ(StateOf(plex), (State{{0, 5, 9}, {}})) << Show(StateOf(plex));
    ASSERT_EQ(plex.Flush(), kResultOk);
    // Three CPs of four bytes and no records. The final CP among them is max(3 + 1, 3) + 5 = 9.
    EXPECT_EQ(rig.fib.GetDataLength(IFib::kPlcffndTxt), 12u);
    ASSERT_EQ(rig.cm.driver->Redo(), kResultOk);
    EXPECT_FALSE(plex.HasCps());
}

// For story plexes only the final CP is corrected, here 9 to 7 and 6 to 3, and the inner CPs stay.
// A proofing plex is not repaired: {5, 5, 9} is dropped whole with its records, while {0, 5, 9} is
// kept.
TEST(Plex, CheckDataCorrectsStoryAndProofingPlexes) {
    struct Case {
        unsigned structure;
        State before;
        State after;
    } cases[] = {
        {IFib::kPlcffndTxt, {{0, 4, 9}, {}}, {{0, 4, 7}, {}}},
        {IFib::kPlcfandTxt, {{0, 4, 7}, {}}, {{0, 4, 7}, {}}},
        {IFib::kPlcfendTxt, {{0, 6}, {}}, {{0, 3}, {}}},
        {IFib::kPlcfSpl, {{5, 5, 9}, {1, 2}}, {{}, {}}},
        {IFib::kPlcfSpl, {{0, 5, 9}, {1, 2}}, {{0, 5, 9}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        StoreRig rig;
        rig.AddStructure(c.structure, Plc(c.before.cps, c.before.records));
        ASSERT_EQ(rig.Build(), kResultOk);
        DRangePlex plex;
        ASSERT_EQ(plex.Load(&rig.params, c.structure), kResultOk);
        ASSERT_EQ(plex.CheckData(), kResultOk);
        EXPECT_EQ(StateOf(plex), c.after) << Show(StateOf(plex));
    }
}

// The entry count comes from the stored length: (lcb - 4) / 6 for four-byte CPs and two-byte
// records. A length of 19 gives 15 / 6, so 2 entries, and the 3 spare bytes are ignored. Too short
// a length means an empty plex, but one reaching past the stream is an error.
TEST(Plex, LoadTakesWholeEntriesAndRefusesRangesPastTheStream) {
    struct Case {
        const char* name;
        unsigned lcb;
        ResultCode rc;
        unsigned count;
    } cases[] = {
        {"exact", 4 + 2 * 6, kResultOk, 2},
        {"not of the form: rounded down", 4 + 2 * 6 + 3, kResultOk, 2},
        {"below 4 is no plex", 3, kResultOk, 0},
        {"zero", 0, kResultOk, 0},
        {"past the stream", 5000, kErrFibMalformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        rig.AddStructure(IFib::kPlcfSpl, Plc({0, 5, 9}, {1, 2}));
        // Replaces the length that AddStructure noted while the data stays in place. It has to
        // come before Build.
        rig.SetPair(IFib::kPlcfSpl, StoreRig::kTableLead, c.lcb);
        ASSERT_EQ(rig.Build(), kResultOk);
        DRangePlex plex;
        EXPECT_EQ(plex.Load(&rig.params, IFib::kPlcfSpl), c.rc);
        // After a refused load the count is not looked at, so the 0 in that row is only a filler.
        if (c.rc == kResultOk) {
            EXPECT_EQ(plex.GetCount(), c.count);
        }
    }
}

// A change starts with two little-endian 32-bit numbers, its number and its entry count. The first
// file claims 0x0FFFFFF0 entries and then ends; the second claims one entry, whose type byte is 9.
TEST(Plex, DamagedChangeFileCountsAreRefused) {
    // A record whose entry count cannot fit the file, and one whose entry has an unknown type.
    const std::vector<std::vector<uint8_t>> files = {
        {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x0F},
        {0, 0, 0, 0, 1, 0, 0, 0, 9, 9, 1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& bytes : files) {
        StoreRig rig;
        rig.AddStructure(IFib::kPlcfSpl, Plc({0, 5, 9}, {1, 2}));
        ASSERT_EQ(rig.Build(), kResultOk);
        // Written under the name this plex uses for its change file, and before Load, which is the
        // call expected to fail.
        testsupport::WriteAll(rig.cm.Path("spl.zuv"), bytes);
        rig.params.changeNumber = 5;
        // The saved state says 5 changes were made: the file is walked to find change 5.
        DRangePlex plex;
        EXPECT_EQ(plex.Load(&rig.params, IFib::kPlcfSpl), kErrWordChangeFileDamaged);
    }
}

TEST(Plex, AppendRawDataGrowsTheRegionByItsEntries) {
    StoreRig rig;
    rig.AddStructure(IFib::kPlcfSpl, Plc({0, 5, 9}, {1, 2}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DRangePlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcfSpl), kResultOk);
    // Two entries come with three CPs. The first, 9, equals the plex's final CP, so the appended
    // ranges join on without a gap and 9 is not stored twice.
    const unsigned cps[] = {9, 12, 20};
    const uint16_t records[] = {3, 4};
    ASSERT_EQ(plex.AppendRawData(2, cps, records), kResultOk);
    ASSERT_EQ(plex.Flush(), kResultOk);
    EXPECT_EQ(StateOf(plex), (State{{0, 5, 9, 12, 20}, {1, 2, 3, 4}}));
    EXPECT_EQ(rig.fib.GetDataLength(IFib::kPlcfSpl), 16u + 2 * (4 + 2));
    // An empty plex takes the final CP as well: 4 bytes more than its entries.
    DRangePlex empty;
    // The rig was given no such structure, so this plex loads as empty.
    ASSERT_EQ(empty.Load(&rig.params, IFib::kPlcfGram), kResultOk);
    ASSERT_EQ(empty.AppendRawData(2, cps, records), kResultOk);
    ASSERT_EQ(empty.Flush(), kResultOk);
    EXPECT_EQ(StateOf(empty), (State{{9, 12, 20}, {3, 4}}));
    EXPECT_EQ(rig.fib.GetDataLength(IFib::kPlcfGram), 3u * 4 + 2 * 2);
}

// GetRangeFront and GetRangeBack step from the last range found and do not return that range
// again. The data searches are set by index and begin with that very entry.
TEST(Plex, SequentialReadingFromTheLastRangeFound) {
    StoreRig rig;
    rig.AddStructure(IFib::kPlcfSpl, Plc({0, 5, 9, 14, 20}, {1, 2, 3, 4}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DRangePlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcfSpl), kResultOk);
    unsigned start = 0, end = 0;
    ASSERT_EQ(plex.GetRangeFront(&start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 5u);
    // CP 10 lies in the range from 9 to 14, so the next step forward gives the one starting at 14,
    // and the step after that runs off the end.
    ASSERT_EQ(plex.GetRangeByOffset(10, &start, &end, nullptr), kResultOk);
    ASSERT_EQ(plex.GetRangeFront(&start, &end), kResultOk);
    EXPECT_EQ(start, 14u);
    EXPECT_EQ(plex.GetRangeFront(&start, &end), kErrPlexIndex);
    ASSERT_EQ(plex.GetRangeByOffset(10, &start, &end, nullptr), kResultOk);
    ASSERT_EQ(plex.GetRangeBack(&start, &end), kResultOk);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 9u);
    ASSERT_EQ(plex.GetRangeBack(&start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(plex.GetRangeBack(&start, &end), kErrPlexIndex);
    uint16_t record = 0;
    // Reading starts at index 2 itself, so records 3 and 4 follow before the error.
    plex.SetProgressiveDataSearch(2);
    ASSERT_EQ(plex.GetDataFront(&record), kResultOk);
    EXPECT_EQ(record, 3);
    ASSERT_EQ(plex.GetDataFront(&record), kResultOk);
    EXPECT_EQ(record, 4);
    EXPECT_EQ(plex.GetDataFront(&record), kErrPlexIndex);
    // Backwards from index 1: records 2 and 1, then the error.
    plex.SetRegressiveDataSearch(1);
    ASSERT_EQ(plex.GetDataBack(&record), kResultOk);
    EXPECT_EQ(record, 2);
    ASSERT_EQ(plex.GetDataBack(&record), kResultOk);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(plex.GetDataBack(&record), kErrPlexIndex);
}

TEST(Plex, PointLookups) {
    StoreRig rig;
    rig.AddStructure(IFib::kPlcffndRef, Plc({10, 20, 20, 30, 40}, {1, 2, 3, 4}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DPointPlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcffndRef), kResultOk);
    unsigned index = 0;
    bool found = false;
    // A new point goes behind those already at its CP: the points at 20 have indexes 1 and 2, so
    // the answer is 3.
    ASSERT_EQ(plex.GetInsertionIndex(20, &index, &found), kResultOk);
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(found);
    // Searching forward counts a point at the CP itself and gives the first of equals; searching
    // backward looks strictly before the CP and finds the point at 10.
    ASSERT_EQ(plex.FindNextPointForward(20, &found, &index), kResultOk);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(plex.FindNextPointBackward(20, &found, &index), kResultOk);
    EXPECT_EQ(index, 0u);
    unsigned cp = 0;
    // Index 4 is the final CP, which can be asked for although no record belongs to it. Index 5 is
    // past the array.
    ASSERT_EQ(plex.GetPointByIndex(4, &cp, nullptr), kResultOk);
    EXPECT_EQ(cp, 40u);
    EXPECT_EQ(plex.GetPointByIndex(5, &cp, nullptr), kErrPlexIndex);
    EXPECT_EQ(plex.GetPointIndex(45, &found, &index), kErrPlexIndex);
}

TEST(Plex, RecordFormsFollowTheTable) {
    // The cache record swaps its 16- and 32-bit fields in memory; an ATRD keeps its initials.
    const uint8_t lvc[8] = {1, 2, 0x10, 0x20, 0x30, 0x40, 0x55, 0x66};
    uint8_t memory[DPlex::kMaxRecordSize] = {};
    DPlex::RecordToMemory(95, lvc, memory);
    EXPECT_EQ(DPlex::MemoryRecordSize(95), 8u);
    uint16_t word = 0;
    uint32_t dword = 0;
    // Copied out with memcpy because a byte array promises no alignment for wider types. In the
    // file the 32-bit field sits at offset 2 and the 16-bit one at 6; in memory they are at 4 and
    // 2.
    std::memcpy(&word, memory + 2, 2);
    std::memcpy(&dword, memory + 4, 4);
    EXPECT_EQ(word, 0x6655);
    EXPECT_EQ(dword, 0x40302010u);
    uint8_t back[8] = {};
    DPlex::RecordToFile(95, memory, back);
    EXPECT_EQ(std::memcmp(back, lvc, 8), 0);

    // A round trip must return the file's bytes exactly, even where the form in memory has another
    // size. The fill runs 1, 8, 15 and so on, without repeating within 256 bytes, so a swapped or
    // lost byte shows.
    for (unsigned id : {4u, 6u, 40u, 56u, 75u, 89u, 96u}) {
        SCOPED_TRACE(id);
        const unsigned cb = DPlex::FileRecordSize(id);
        std::vector<uint8_t> file(cb), again(cb);
        for (unsigned i = 0; i < cb; ++i)
            file[i] = uint8_t(i * 7 + 1);
        DPlex::RecordToMemory(id, file.data(), memory);
        DPlex::RecordToFile(id, memory, again.data());
        EXPECT_EQ(file, again);
    }
    EXPECT_EQ(DPlex::MemoryRecordSize(6), 16u);
    EXPECT_EQ(DPlex::MemoryRecordSize(4), 32u);
    EXPECT_STREQ(DPlex::ChangeFileBaseName(93), "unkChange");
    EXPECT_STREQ(DPlex::ChangeFileBaseName(58), "hdrtxbxTxt");
}

TEST(Plex, AChangeThatDoesNotTouchThePlexLeavesItsFileAlone) {
    StoreRig rig;
    rig.AddStructure(IFib::kPlcfSpl, Plc({0, 5, 9}, {1, 2}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DRangePlex plex;
    ASSERT_EQ(plex.Load(&rig.params, IFib::kPlcfSpl), kResultOk);
    rig.cm.slots[DataSlot::kSpelling] = &plex;
    // CP 20 is past the final CP 9, so no entry moves and nothing needs recording.
    ASSERT_EQ(rig.Change([&] { return Insert(plex, *rig.cm.log, 20, 3); }), kResultOk);
    EXPECT_FALSE(plex.HasChangeFile());
    // Two removals that move the same CPs: one shift entry, its deltas added up.
    ASSERT_EQ(rig.Change([&] {
        // The CPs go from {0, 5, 9} to {0, 3, 7} and then to {0, 2, 6}. Both shifts start at index
        // 1, so they are stored as one of -3.
        OSTX_TRY(Remove(plex, *rig.cm.log, 1, 3));
        return Remove(plex, *rig.cm.log, 0, 1);
    }),
              kResultOk);
    // CP 2 lies inside the removed span, so it goes with record 1, and the final CP drops from 6
    // to 3. That makes two entries, a deletion and a shift.
    ASSERT_EQ(rig.Change([&] { return Remove(plex, *rig.cm.log, 1, 4); }), kResultOk);
    EXPECT_EQ(StateOf(plex), (State{{0, 3}, {2}})) << Show(StateOf(plex));
    // The file is read from disk next, so what the plex still buffers has to be written first.
    ASSERT_EQ(plex.FlushChangeFile(), kResultOk);
    // Change 1: header, shift (1 + 8 + 1), trailer. Change 2: header, the deletion
    // (1 + 4 + 2 + 1), its shift, trailer.
    const auto bytes = testsupport::ReadAll(rig.cm.Path("spl.zuv"));
    // Headers and trailers are 8 bytes each: 8 + 10 + 8 for the first change and 8 + 8 + 10 + 8
    // for the second, 26 + 34 in all.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(get_ule32(&bytes[0]), 1u);
    EXPECT_EQ(get_ule32(&bytes[4]), 1u);
    EXPECT_EQ(bytes[8], DPlex::kShift);
    EXPECT_EQ(get_ule32(&bytes[9]), 1u);
    // The delta is stored as a 32-bit two's complement number, hence the cast before comparing
    // with -3.
    EXPECT_EQ(int32_t(get_ule32(&bytes[13])), -3);
    EXPECT_EQ(get_ule32(&bytes[18]), 1u);
    EXPECT_EQ(get_ule32(&bytes[22]), 1u);
    EXPECT_EQ(get_ule32(&bytes[26]), 2u);
    EXPECT_EQ(get_ule32(&bytes[30]), 2u);
    EXPECT_EQ(bytes[34], DPlex::kDeleted);
    EXPECT_EQ(bytes[42], DPlex::kShift);
    EXPECT_EQ(get_ule32(&bytes[56]), 2u);
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(StateOf(plex), (State{{0, 2, 6}, {1, 2}})) << Show(StateOf(plex));
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(StateOf(plex), (State{{0, 5, 9}, {1, 2}})) << Show(StateOf(plex));
}

} // namespace

} // namespace test_plex
