// Tracked insertions and deletions: building the plexes from revision runs, revisions across
// ranges, finding the next and previous ones, and edits that never track new text and undo
// through their own shift records.
#include <gtest/gtest.h>

#include <vector>

#include "plex-fixture.h"
#include "wordproc/store/track-changes.h"

namespace test_track_changes {

using storetest::StoreRig;

namespace {

// Lays out a plex as it is stored: all CPs first, four bytes each, then one eight-byte record per
// range with author and date, little-endian. The caller must pass one CP more than records,
// because the last CP only closes the last range. Six CPs and five records give 24 + 40 = 64
// bytes.
std::vector<uint8_t> TrackPlc(const std::vector<uint32_t>& cps,
                              const std::vector<wdTrackData>& data) {
    std::vector<uint8_t> out(cps.size() * 4 + data.size() * 8);
    for (size_t i = 0; i < cps.size(); ++i)
        put_le32(cps[i], &out[i * 4]);
    for (size_t i = 0; i < data.size(); ++i) {
        // The author -1 of an untracked range is stored as 0xFFFFFFFF through this cast.
        put_le32(uint32_t(data[i].author), &out[cps.size() * 4 + i * 8]);
        put_le32(data[i].dttm, &out[cps.size() * 4 + i * 8 + 4]);
    }
    return out;
}

/// The plex's ranges as (start, author) pairs, then the final CP as (cp, 99).
std::vector<std::pair<unsigned, int>> Ranges(DTrackChangePlex& plex) {
    std::vector<std::pair<unsigned, int>> out;
    // Declared outside the loop because the end of the last range is needed after it; a plex
    // without ranges gives just (0, 99).
    unsigned start = 0, end = 0;
    for (unsigned i = 0; i < plex.GetCount(); ++i) {
        wdTrackData d{};
        EXPECT_EQ(plex.GetRangeByIndex(i, &start, &end, &d), kResultOk);
        out.emplace_back(start, d.author);
    }
    out.emplace_back(end, 99);
    return out;
}

// Packed from the top down: year since 1900, month, day, hour and minute, which makes 14 March
// 1905, 9:30. The revision test checks these parts one by one.
constexpr uint32_t kDate = (5u << 20) | (3u << 16) | (14u << 11) | (9u << 6) | 30u;

struct TrackDoc {
    explicit TrackDoc(std::vector<uint8_t> plc) {
        // The text has 20 characters, matching the final CP of the plexes passed in, except for
        // the empty one.
        rig.SetCounts({20});
        // Structure 96 is the engine's own: no pair of the file block holds it.
        rig.tableBytes.assign(StoreRig::kTableLead, 0xEE);
        const auto fc = uint32_t(rig.tableBytes.size());
        // The plex follows the lead bytes, so its offset is their count and not zero; position and
        // length are both zero when there is no plex.
        rig.tableBytes.insert(rig.tableBytes.end(), plc.begin(), plc.end());
        EXPECT_EQ(rig.Build(), kResultOk);
        rig.fib.SetDataPos(IFib::kTrackedInsertions, plc.empty() ? 0 : fc);
        rig.fib.SetDataLength(IFib::kTrackedInsertions, uint32_t(plc.size()));
        EXPECT_EQ(plex.Load(&rig.params, 96), kResultOk);
        // The slot keeps a bare pointer to a member of this object, so a TrackDoc must stay at its
        // address while the rig is in use.
        rig.cm.slots[DataSlot::kTrackedInsertions] = &plex;
    }
    // Members are destroyed in reverse order, plex before rig. Clearing the slot first keeps the
    // rig from holding a pointer to a dead plex.
    ~TrackDoc() { rig.cm.slots[DataSlot::kTrackedInsertions] = nullptr; }
    StoreRig rig;
    DTrackInsertPlex plex;
};

// Returns a temporary directly, which C++17 builds in place in the caller's variable. Going
// through a move or a copy would leave the slot pointing at the old object's plex.
TrackDoc Standard() {
    // [0,2) untracked, [2,5) author 1, [5,8) untracked, [8,12) author 2, [12,20) untracked.
    return TrackDoc(
        TrackPlc({0, 2, 5, 8, 12, 20}, {{-1, 0}, {1, kDate}, {-1, 0}, {2, kDate}, {-1, 0}}));
}

TEST(TrackChanges, BuildingFromRunsFillsGapsAndNests) {
    TrackDoc doc({});
    doc.plex.HandleStart(2, 1, kDate);
    ASSERT_EQ(doc.plex.HandleEnd(5), kResultOk);
    doc.plex.HandleStart(8, 2, 7);
    doc.plex.HandleStart(9, 3, 8); // nested: the outer run's data stays
    ASSERT_EQ(doc.plex.HandleEnd(10), kResultOk);
    // This end belongs to the start at 8 and closes author 2's range [8,12). The start at 9 and
    // the end at 10 leave no border in the result.
    ASSERT_EQ(doc.plex.HandleEnd(12), kResultOk);
    ASSERT_EQ(doc.plex.HandleEnd(13), kResultOk); // an end without a start changes nothing
    doc.plex.HandleStart(12, 4, 0);
    ASSERT_EQ(doc.plex.HandleEnd(12), kResultOk); // empty: nothing
    // The gaps before 2 and between 5 and 8 become ranges of author -1, but nothing is added after
    // the last run: the plex ends at 12, not at the text's end.
    EXPECT_EQ(Ranges(doc.plex),
              (std::vector<std::pair<unsigned, int>>{{0, -1}, {2, 1}, {5, -1}, {8, 2}, {12, 99}}));
}

TEST(TrackChanges, RevisionsSpanRangesOfOneAuthor) {
    // Two ranges of author 3 with different dates, then author 4.
    TrackDoc doc(TrackPlc({0, 4, 6, 9, 20}, {{3, 1}, {3, kDate}, {4, kDate}, {-1, 0}}));
    TrackedRevision r;
    // CP 5 lies in [4,6), and the revision grows backwards over [0,4) because the author is the
    // same, giving start 0 and length 6.
    ASSERT_EQ(doc.plex.GetRevision(5, &r), kResultOk);
    EXPECT_EQ(r.author, 3);
    EXPECT_EQ(r.start, 0u);
    EXPECT_EQ(r.length, 6u);
    // The date comes from the range that holds the asked CP, not from the first range of the
    // revision, whose date value is 1.
    EXPECT_EQ(r.minute, 30u);
    EXPECT_EQ(r.hour, 9u);
    EXPECT_EQ(r.day, 14u);
    EXPECT_EQ(r.month, 3u);
    EXPECT_EQ(r.year, 1905u);
    ASSERT_EQ(doc.plex.GetRevision(7, &r), kResultOk);
    EXPECT_EQ(r.author, 4);
    // Author 4's range carries the same date as the one before it and is still a revision of its
    // own, so only the author decides what is joined.
    EXPECT_EQ(r.start, 6u);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(doc.plex.GetRevision(7, nullptr), kErrBadArgument);
}

TEST(TrackChanges, NextAndPreviousTracked) {
    TrackDoc doc = Standard();
    // Both searches look at the starts of tracked ranges and accept one at the CP itself, so CP 2
    // finds 2 both ways. Inside a range, the previous result is that range's own start: from 3 it
    // is 2, and the next is 8.
    struct Case {
        unsigned cp;
        ResultCode nextRc;
        unsigned next;
        ResultCode prevRc;
        unsigned prev;
    } cases[] = {
        {0, kResultOk, 2, kErrNoTrackedChange, 0}, {2, kResultOk, 2, kResultOk, 2},
        {3, kResultOk, 8, kResultOk, 2},           {6, kResultOk, 8, kResultOk, 2},
        {9, kErrNoTrackedChange, 0, kResultOk, 8}, {15, kErrNoTrackedChange, 0, kResultOk, 8},
    };
    for (const Case& c : cases) {
        unsigned next = 0, prev = 0;
        EXPECT_EQ(doc.plex.GetNextTracked(c.cp, &next), c.nextRc) << c.cp;
        // On failure the position is not compared; the zeros in those table rows are only fillers.
        if (c.nextRc == kResultOk) {
            EXPECT_EQ(next, c.next) << c.cp;
        }
        EXPECT_EQ(doc.plex.GetPreviousTracked(c.cp, &prev), c.prevRc) << c.cp;
        if (c.prevRc == kResultOk) {
            EXPECT_EQ(prev, c.prev) << c.cp;
        }
    }
    bool has = false;
    ASSERT_EQ(doc.plex.HasTrackedChange(&has), kResultOk);
    EXPECT_TRUE(has);
    EXPECT_EQ(doc.plex.GetNextTracked(0, nullptr), kErrBadArgument);
}

TEST(TrackChanges, TypedTextIsNeverTrackedAndUndoes) {
    using R = std::vector<std::pair<unsigned, int>>;
    // Typed text gets author -1 wherever it lands. Inside [2,5) it splits the range: two
    // characters at 3 give [2,3), untracked [3,5) and [5,7). At either edge it joins the untracked
    // neighbour, so no range is added. Later CPs move up by the count.
    struct Case {
        const char* name;
        unsigned cp, count;
        R after;
    } cases[] = {
        {"inside a tracked insertion", 3, 2,
         R{{0, -1}, {2, 1}, {3, -1}, {5, 1}, {7, -1}, {10, 2}, {14, -1}, {22, 99}}},
        {"at a tracked stretch's start", 2, 1,
         R{{0, -1}, {3, 1}, {6, -1}, {9, 2}, {13, -1}, {21, 99}}},
        {"at a tracked stretch's end", 5, 3,
         R{{0, -1}, {2, 1}, {5, -1}, {11, 2}, {15, -1}, {23, 99}}},
        {"in untracked text", 15, 4, R{{0, -1}, {2, 1}, {5, -1}, {8, 2}, {12, -1}, {24, 99}}},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, because the CPs in the table refer to the standard
        // layout.
        TrackDoc doc = Standard();
        const R before = Ranges(doc.plex);
        ASSERT_EQ(doc.rig.Change([&] { return doc.plex.AddText(c.cp, int(c.count)); }), kResultOk);
        EXPECT_EQ(Ranges(doc.plex), c.after) << c.name;
        // A single undo must take back the whole edit, including the two extra borders of a split.
        ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk);
        EXPECT_EQ(Ranges(doc.plex), before) << c.name;
        ASSERT_EQ(doc.rig.cm.driver->Redo(), kResultOk);
        EXPECT_EQ(Ranges(doc.plex), c.after) << c.name;
    }
}

TEST(TrackChanges, RemovingAcrossARangeEndUndoes) {
    using R = std::vector<std::pair<unsigned, int>>;
    TrackDoc doc = Standard();
    const R before = Ranges(doc.plex);
    // From inside author 1's range to inside author 2's.
    ASSERT_EQ(doc.rig.Change([&] { return doc.plex.RemoveText(3, 10); }), kResultOk);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(Ranges(doc.plex), (R{{0, -1}, {2, 1}, {3, 2}, {5, -1}, {13, 99}}));
    ASSERT_EQ(doc.rig.cm.driver->Undo(), kResultOk);
    // The untracked range [5,8) had vanished completely, so undo has to recreate it with its data
    // and not merely shift CPs back.
    EXPECT_EQ(Ranges(doc.plex), before);
    ASSERT_EQ(doc.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(Ranges(doc.plex), (R{{0, -1}, {2, 1}, {3, 2}, {5, -1}, {13, 99}}));
}

} // namespace

} // namespace test_track_changes
