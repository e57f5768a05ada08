// The line store and the block lists of a view: lookups, updates, deltas, invalidation, the
// level-0 vertical placement and total height, and the stored form read back (with damaged
// records refused before anything is allocated).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "fake-model.h"
#include "core/vfile.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/view-blocks.h"

namespace {

// Copies the lines out by index, in store order. A failed lookup is recorded as a test failure,
// but the loop goes on and pushes a zeroed entry, so the result has one element per line either
// way.
std::vector<DLineInfo> Lines(DLineManager& m) {
    std::vector<DLineInfo> out;
    for (uint32_t i = 0; i < m.GetNumLines(); ++i) {
        DLineInfo info{};
        EXPECT_EQ(m.GetLineInfoByIdx(i, &info), kResultOk);
        out.push_back(info);
    }
    return out;
}

// Lines [0,10) 10, [10,20) 11, [20,30) 12, [30,40) 13 of a 40-character view.
void FourLines(DLineManager& m) {
    // The heights 10 to 13 all differ, so a reported height change shows which lines were dropped
    // and not just how many.
    m.SetNumChars(40);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(m.AddLineHeight(i * 10, i * 10 + 10, int32_t(10 + i), nullptr), kResultOk);
}

// The reported change is the new line's height less the heights of the lines it removes. A line
// goes when its start lies in the new range, even if it ends later: adding [5, 35) removes the
// lines at 10, 20 and 30, although the last one ends at 40, and gives 7 - 11 - 12 - 13 = -29. A
// line that starts before the new one stays, and its height is not counted.
TEST(LineManager, AddReplacesAndRemovesCoveredLines) {
    struct Case {
        const char* name;
        uint32_t start, end;
        int32_t height;
        int32_t change;
        std::vector<uint32_t> starts;
    } cases[] = {
        {"same start, same end", 10, 20, 15, 15 - 11, {0, 10, 20, 30}},
        {"same start swallowing the next line", 10, 30, 20, 20 - 11 - 12, {0, 10, 30}},
        {"new start inside a line", 15, 20, 5, 5, {0, 10, 15, 20, 30}},
        {"new start covering two lines", 5, 35, 7, 7 - 11 - 12 - 13, {0, 5}},
        {"appended after the last", 45, 50, 9, 9, {0, 10, 20, 30, 45}},
    };
    // Each case starts from a fresh store, so no case sees lines left by an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DLineManager m;
        FourLines(m);
        int32_t change = 0;
        ASSERT_EQ(m.AddLineHeight(c.start, c.end, c.height, &change), kResultOk);
        EXPECT_EQ(change, c.change);
        std::vector<uint32_t> starts;
        for (const DLineInfo& l : Lines(m))
            starts.push_back(l.start);
        EXPECT_EQ(starts, c.starts);
    }
}

// Covers both ways of finding a line, then replacement by index, which follows the same removal
// rule as adding a line.
TEST(LineManager, LookupByCpAndIndex) {
    DLineManager m;
    DLineInfo info{};
    uint32_t index = 99;
    EXPECT_EQ(m.GetLineInfo(5, &info, &index), kErrViewIndex) << "no lines";
    FourLines(m);
    // Walk forwards, backwards and repeat: the cached line must never answer for another CP.
    const uint32_t cps[] = {0, 9, 10, 39, 25, 20, 20, 3, 35, 100};
    const uint32_t want[] = {0, 0, 1, 3, 2, 2, 2, 0, 3, 3};
    for (size_t k = 0; k < std::size(cps); ++k) {
        ASSERT_EQ(m.GetLineInfo(cps[k], &info, &index), kResultOk);
        EXPECT_EQ(index, want[k]) << "cp " << cps[k];
        EXPECT_EQ(info.start, want[k] * 10);
        EXPECT_EQ(info.end, want[k] * 10 + 10);
        EXPECT_EQ(info.height, int32_t(10 + want[k]));
    }
    EXPECT_EQ(m.GetLineInfoByIdx(4, &info), kErrViewIndex);
    EXPECT_EQ(m.GetLineInfoByIdx(0, nullptr), kErrBadArgument);
    int32_t change = 0;
    // Replacing by index insists on somewhere to put the height change, whereas AddLineHeight
    // accepts null there, as FourLines() shows.
    EXPECT_EQ(m.SetLineInfoByIdx(0, 0, 10, 1, nullptr), kErrBadArgument);
    EXPECT_EQ(m.SetLineInfoByIdx(0, 0, 25, 1, &change), kResultOk);
    EXPECT_EQ(change, 1 - 10 - 11 - 12) << "lines starting before the new end go";
    EXPECT_EQ(m.GetNumLines(), 2u);
}

TEST(LineManager, CharacterDeltas) {
    {
        SCOPED_TRACE("deleting [12, 31) swallows the lines at 20 and 30");
        DLineManager m;
        FourLines(m);
        int32_t change = 0;
        // The line at 10 starts before the deletion, so it survives with its height and takes in
        // what is left of the text: its end becomes 40 - 19 = 21. The line at 30 starts inside
        // [12, 31) and goes as a whole, although most of its characters remain.
        ASSERT_EQ(m.ApplyCharacterDelta(12, -19, &change), kResultOk);
        EXPECT_EQ(change, -12 - 13);
        auto lines = Lines(m);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].start, 10u);
        EXPECT_EQ(lines[1].end, 21u);
    }
    {
        SCOPED_TRACE("inserting shifts the later lines only");
        DLineManager m;
        FourLines(m);
        int32_t change = 0;
        // CP 15 is inside [10, 20), so that line keeps its start and the next one moves from 20 to
        // 25. No line goes, hence a height change of 0.
        ASSERT_EQ(m.ApplyCharacterDelta(15, 5, &change), kResultOk);
        EXPECT_EQ(change, 0);
        auto lines = Lines(m);
        EXPECT_EQ(lines[1].start, 10u);
        EXPECT_EQ(lines[2].start, 25u);
        EXPECT_EQ(lines[3].end, 45u);
    }
    {
        SCOPED_TRACE("deleting the whole text leaves no lines");
        DLineManager m;
        FourLines(m);
        int32_t change = 0;
        // Here the line that starts exactly at the deletion point goes too, unlike in the block
        // relayout case below.
        ASSERT_EQ(m.ApplyCharacterDelta(0, -40, &change), kResultOk);
        EXPECT_EQ(change, -10 - 11 - 12 - 13);
        EXPECT_EQ(m.GetNumLines(), 0u);
        EXPECT_EQ(m.ApplyCharacterDelta(41, 1, &change), kErrViewIndex);
    }
    {
        SCOPED_TRACE("block relayout: a line at the deletion point stays");
        DLineManager m;
        FourLines(m);
        // Deletes [10, 25): the line at 10 stays, the one at 20 goes and the one at 30 moves to
        // 15. The character count drops along with it, from 40 to 25.
        ASSERT_EQ(m.InvalidateLines(10, -15), kResultOk);
        std::vector<uint32_t> starts;
        for (const DLineInfo& l : Lines(m))
            starts.push_back(l.start);
        EXPECT_EQ(starts, (std::vector<uint32_t>{0, 10, 15}));
        EXPECT_EQ(m.GetNumChars(), 25u);
    }
}

// A plain model of the block list's derived quantities: tops by prefix sums of the known heights.
void CheckAgainstPlainModel(DViewBlockListManager& mgr) {
    // The cast is unchecked and relies on level 0 being the vertical list, the one that can answer
    // pixel positions. A failing ASSERT leaves only this helper, so callers that loop must check
    // for it themselves.
    auto* list = static_cast<DVerticalBlockList*>(mgr.GetList(0));
    ASSERT_NE(list, nullptr);
    int64_t top = 0;
    std::vector<int64_t> tops;
    for (uint32_t i = 0; i < list->GetNumBlocks(); ++i) {
        const DViewBlock* b = list->BlockAt(i);
        if (i > 0) {
            ASSERT_LT(list->BlockAt(i - 1)->start, b->start) << "sorted, unique starts";
        }
        // The top is stored before the block's own height is added, and an unknown height adds
        // nothing. Heights of 20, unknown and 30 give tops 0, 20 and 20 and a total of 50, so an
        // unknown block shares its top with the next one.
        tops.push_back(top);
        if (b->height != kUnknownHeight)
            top += b->height;
    }
    int32_t total = -1;
    ASSERT_EQ(mgr.GetMaxPixelHeight(&total), kResultOk);
    ASSERT_EQ(total, top) << "total height = sum of the known heights";
    // Lookups in a scattered order, so the cache walks both ways.
    const uint32_t n = list->GetNumBlocks();
    for (uint32_t k = 0; k < n; ++k) {
        // With ten blocks the order is 3, 0, 7, 4, 1, 8, 5, 2, 9, 6, which mixes steps forwards
        // and backwards.
        uint32_t i = (k * 7 + 3) % n;
        int32_t at = -1;
        ASSERT_EQ(list->GetBlockLocationForIndex(i, &at), kResultOk);
        ASSERT_EQ(at, tops[i]) << "block " << i;
        const DViewBlock* b = list->BlockAt(i);
        // At a block's start both settings of the flag must give the same index. They may differ
        // at the end CP, which EndOfLevelZeroAndUnknownHeights checks.
        uint32_t byCp = 0, byCache = 0;
        ASSERT_EQ(list->GetIndexForCharOffset(b->start, false, &byCp), kResultOk);
        ASSERT_EQ(list->GetIndexForCharOffset(b->start, true, &byCache), kResultOk);
        ASSERT_EQ(byCp, i);
        ASSERT_EQ(byCache, i);
        // Blocks of zero or unknown height own no pixel row, so no position could answer them. For
        // the others the last row is the tightest check: with top 20 and height 30 it is 49, and
        // 50 already belongs to a later block.
        if (b->height != kUnknownHeight && b->height > 0) {
            uint32_t byY = 0;
            ASSERT_EQ(list->GetIndexForPixelPos(int32_t(tops[i]) + b->height - 1, &byY),
                      kResultOk);
            ASSERT_EQ(byY, i) << "last pixel row of block " << i;
        }
    }
}

// Applies random edits to level 0 and compares the list with the plain model after each one, so an
// edit that leaves a stale cached position or total is caught at the step that caused it.
TEST(ViewBlocks, RandomEditsAgreeWithPlainModel) {
    FakeModel provider;
    // The fixed seed makes the sequence the same on each run, so the round and step in a failure
    // message are enough to reproduce it.
    std::mt19937 rng(33);
    for (int round = 0; round < 20; ++round) {
        DViewBlockListManager mgr;
        ASSERT_EQ(mgr.Init(&provider), kResultOk);
        // Lay out paragraphs of 1 to 20 characters over [0, 400).
        uint32_t cp = 0;
        while (cp < 400) {
            // Lengths run from 1 to 20, so no block is empty. The last paragraph may pass 400: one
            // starting at 399 can end at 419.
            uint32_t end = cp + 1 + rng() % 20;
            ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, cp, end, int32_t(rng() % 50),
                                          300),
                      kResultOk);
            cp = end;
        }
        CheckAgainstPlainModel(mgr);
        // Fetched once and used through all 60 steps, so the edits have to change this list in
        // place and not swap it for another.
        DViewBlockList* list = mgr.GetList(0);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // Read again at each step because insertions and deletions move the end. An empty list
            // gives position 0, which also avoids a modulo by zero.
            const uint32_t end = list->GetEndCp();
            const uint32_t at = end ? uint32_t(rng() % end) : 0;
            switch (rng() % 4) {
            case 0: { // relay a paragraph: replaces the block at its start
                uint32_t index = 0;
                // The lookup can succeed with an index equal to the block count, which names no
                // block, so the index is checked as well as the result.
                if (list->GetIndexForCharOffset(at, true, &index) != kResultOk ||
                    index >= list->GetNumBlocks())
                    break;
                uint32_t s = 0, e = 0;
                ASSERT_EQ(list->GetBlockInfoForIndex(index, &s, &e, nullptr, nullptr, nullptr),
                          kResultOk);
                ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, s, e, int32_t(rng() % 50),
                                              300),
                          kResultOk);
                break;
            }
            case 1: { // an insertion or a deletion
                // Ranges from -15 to 14. A deletion that would pass the end is cut back to it: at
                // CP 95 of 100, -15 becomes -5. The comparison is done in 64 bits so that mixing
                // signed and unsigned values cannot wrap.
                int32_t delta = int32_t(rng() % 30) - 15;
                if (delta < 0 && int64_t(at) - delta > end)
                    delta = -int32_t(end - at);
                ASSERT_EQ(mgr.InvalidateViewBlocks(at, delta), kResultOk);
                break;
            }
            case 2: { // heights unknown over a range
                uint32_t outEnd = 0;
                // The range may be empty or run past the last block; both must be accepted.
                ASSERT_EQ(mgr.InvalidateViewBlockHeights(kDomainMain, at, at + rng() % 40, end,
                                                         &outEnd, false),
                          kResultOk);
                break;
            }
            // The block is picked at random, so its height may be known already. The total then
            // has to lose the old height as it gains the new one.
            default: { // a block laid out again after being marked unknown
                if (list->GetNumBlocks() == 0)
                    break;
                uint32_t index = rng() % list->GetNumBlocks();
                ASSERT_EQ(list->SetViewBlockHeight(index, int32_t(rng() % 50)), kResultOk);
            }
            }
            CheckAgainstPlainModel(mgr);
            // The model check's ASSERTs return only from the helper, so without this test the
            // loops would go on with a list already known to be wrong.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(ViewBlocks, ParagraphInsideFillerSplitsIt) {
    FakeModel provider;
    DViewBlockListManager mgr;
    ASSERT_EQ(mgr.Init(&provider), kResultOk);
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockTableRow, 0, 100, 40, 500), kResultOk);
    // The new level starts out as filler over the table row's range, [0, 100), which the paragraph
    // at [30, 50) then cuts into three.
    ASSERT_EQ(mgr.CreateViewBlockList(1, true), kResultOk);
    // Level 2 does not exist at this point, so level 3 is refused: levels have to be added without
    // a gap. The last check of this test confirms that the attempt did not create level 2 either.
    ASSERT_EQ(mgr.CreateViewBlockList(3, true), ResultCode(0x07370902));
    ASSERT_EQ(mgr.UpdateViewBlock(1, kViewBlockParagraph, 30, 50, 12, 200), kResultOk);
    struct Want {
        uint32_t start, end;
        ViewBlockType type;
    } want[] = {{0, 30, kViewBlockFiller}, {30, 50, kViewBlockParagraph}, {50, 100, kViewBlockFiller}};
    uint32_t count = 0;
    ASSERT_EQ(mgr.GetNumBlocks(1, &count), kResultOk);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t s = 0, e = 0;
        ViewBlockType t{};
        ASSERT_EQ(mgr.GetBlockInfoForIndex(1, i, &s, &e, nullptr, nullptr, &t), kResultOk);
        EXPECT_EQ(s, want[i].start);
        EXPECT_EQ(e, want[i].end);
        EXPECT_EQ(t, want[i].type);
    }
    EXPECT_EQ(mgr.GetNumBlocks(2, &count), kErrViewIndex);
}

TEST(ViewBlocks, EndOfLevelZeroAndUnknownHeights) {
    FakeModel provider;
    DViewBlockListManager mgr;
    ASSERT_EQ(mgr.Init(&provider), kResultOk);
    int32_t h = 0;
    EXPECT_EQ(mgr.GetMaxPixelHeight(&h), kErrLayoutEmpty);
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, 0, 10, 20, 300), kResultOk);
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, 10, 25, 30, 300), kResultOk);
    uint32_t index = 0;
    // The flag decides what the end CP means: with true it answers one past the last block, with
    // false it is an error. Callers that pass true must compare the index with the count before
    // using it.
    ASSERT_EQ(mgr.GetIndexForCharOffset(0, 25, &index, true), kResultOk);
    EXPECT_EQ(index, 2u) << "a CP at the end answers the block count";
    EXPECT_EQ(mgr.GetBlockInfoForIndex(0, index, nullptr, nullptr, nullptr, nullptr, nullptr),
              kErrViewIndex);
    EXPECT_EQ(mgr.GetIndexForCharOffset(0, 25, &index, false), kErrLayoutEmpty);

    uint32_t outEnd = 0;
    // [10, 12) covers only part of the second block, yet the block's whole height of 30 leaves the
    // total, which falls from 50 to 20.
    ASSERT_EQ(mgr.InvalidateViewBlockHeights(kDomainMain, 10, 12, 25, &outEnd, false), kResultOk);
    EXPECT_EQ(outEnd, 25u);
    ASSERT_EQ(mgr.GetMaxPixelHeight(&h), kResultOk);
    EXPECT_EQ(h, 20) << "an unknown height leaves the total";
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, 10, 25, 31, 300), kResultOk);
    ASSERT_EQ(mgr.GetMaxPixelHeight(&h), kResultOk);
    EXPECT_EQ(h, 51) << "and comes back when the block is laid out again";
}

// ---- Stored form ----

struct TempFile {
    VFile file;
    // EXPECT is used here and in Size() because the ASSERT macros return without a value, which a
    // constructor or a function with a result does not allow.
    TempFile() { EXPECT_EQ(file.OpenTemp(), kResultOk); }
    unsigned Size() {
        unsigned size = 0;
        EXPECT_EQ(file.GetFileSize(&size), kResultOk);
        return size;
    }
};

void Filled(DViewBlockListManager& mgr, DLineManager& lines) {
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockParagraph, 0, 10, 20, 300), kResultOk);
    ASSERT_EQ(mgr.UpdateViewBlock(0, kViewBlockTableRow, 10, 40, 35, 500), kResultOk);
    // Level 1 is not created beforehand; this update brings it into being with filler on either
    // side, three blocks in all. The unknown height is there so that the stored form has to carry
    // that marker too.
    ASSERT_EQ(mgr.UpdateViewBlock(1, kViewBlockParagraph, 12, 20, kUnknownHeight, 120), kResultOk);
    lines.SetNumChars(40);
    ASSERT_EQ(lines.AddLineHeight(0, 5, 10, nullptr), kResultOk);
    ASSERT_EQ(lines.AddLineHeight(5, 10, 10, nullptr), kResultOk);
    ASSERT_EQ(lines.AddLineHeight(10, 40, 35, nullptr), kResultOk);
}

TEST(LayoutStore, ReadBackGivesTheSameLevelsBlocksAndLines) {
    FakeModel provider;
    DViewBlockListManager mgr, back;
    DLineManager lines, linesBack;
    ASSERT_EQ(mgr.Init(&provider), kResultOk);
    ASSERT_EQ(back.Init(&provider), kResultOk);
    Filled(mgr, lines);
    TempFile t;
    ASSERT_EQ(mgr.SerializeOut(&t.file), kResultOk);
    ASSERT_EQ(lines.SerializeOut(&t.file), kResultOk);
    // The level count takes 4 bytes, each of the two levels 8 for its end and block count, and
    // each of the five blocks 16. The line store adds an 8-byte header and 8 bytes per line, 132
    // bytes in total.
    EXPECT_EQ(t.Size(), 4u + 2 * 8 + 16 * (2 + 3) + 8 + 8 * 3);
    ASSERT_EQ(t.file.Seek(0u), kResultOk);
    // Both records lie back to back in one file, so they must be read in the order they were
    // written, and the first read must stop exactly where the lines begin.
    ASSERT_EQ(back.SerializeIn(&t.file), kResultOk);
    ASSERT_EQ(linesBack.SerializeIn(&t.file), kResultOk);
    ASSERT_EQ(back.GetNumLevels(), mgr.GetNumLevels());
    for (uint32_t level = 0; level < mgr.GetNumLevels(); ++level) {
        DViewBlockList* a = mgr.GetList(level);
        DViewBlockList* b = back.GetList(level);
        // Fatal, because the loop below indexes both lists with the same count.
        ASSERT_EQ(a->GetNumBlocks(), b->GetNumBlocks());
        EXPECT_EQ(a->GetEndCp(), b->GetEndCp());
        for (uint32_t i = 0; i < a->GetNumBlocks(); ++i) {
            EXPECT_EQ(a->BlockAt(i)->start, b->BlockAt(i)->start);
            EXPECT_EQ(a->BlockAt(i)->height, b->BlockAt(i)->height);
            EXPECT_EQ(a->BlockAt(i)->width, b->BlockAt(i)->width);
            EXPECT_EQ(a->BlockAt(i)->type, b->BlockAt(i)->type);
        }
    }
    int32_t ha = 0, hb = 0;
    ASSERT_EQ(mgr.GetMaxPixelHeight(&ha), kResultOk);
    ASSERT_EQ(back.GetMaxPixelHeight(&hb), kResultOk);
    EXPECT_EQ(ha, hb);
    EXPECT_EQ(linesBack.GetNumChars(), 40u);
    auto la = Lines(lines), lb = Lines(linesBack);
    ASSERT_EQ(la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i) {
        EXPECT_EQ(la[i].start, lb[i].start);
        EXPECT_EQ(la[i].end, lb[i].end);
        EXPECT_EQ(la[i].height, lb[i].height);
    }
}

// The second block starts at 12 + 16 = 28; writing 0 there repeats the first block's start, and
// starts must rise strictly. A count of 0x10000000 blocks of 16 bytes is exactly 2^32, which a
// 32-bit product would turn into 0, so it tests the size check at its hardest. Cutting at 100
// bytes keeps the lists whole and removes all of the line store.
TEST(LayoutStore, DamagedRecordsAreRefused) {
    // Offsets into the record written by Filled(): levels at 0, level 0's end at 4, its count at
    // 8, its first block at 12 (start, height, width, type); the line store follows the lists.
    struct Case {
        const char* name;
        int offset;        // where to write `value`; -1: truncate to `value` bytes instead
        uint32_t value;
        ResultCode want; // 0: any failure
    } cases[] = {
        {"huge level count", 0, 0xFFFFFFFFu, kErrLayoutDamagedRecord},
        {"block count beyond the file", 8, 0x10000000u, kErrLayoutDamagedRecord},
        {"block type 9", 12 + 12, 9, kErrLayoutDamagedRecord},
        {"starts out of order", 12 + 16, 0, kErrLayoutDamagedRecord},
        {"truncated inside a block", -1, 12 + 20, 0},
        {"truncated before the lines", -1, 4 + 2 * 8 + 16 * 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel provider;
        DViewBlockListManager mgr, back;
        DLineManager lines, linesBack;
        ASSERT_EQ(mgr.Init(&provider), kResultOk);
        ASSERT_EQ(back.Init(&provider), kResultOk);
        Filled(mgr, lines);
        TempFile t;
        ASSERT_EQ(mgr.SerializeOut(&t.file), kResultOk);
        ASSERT_EQ(lines.SerializeOut(&t.file), kResultOk);
        // Damage is written over four bytes in place, so the file keeps its length and only the
        // chosen field is wrong. Truncation leaves the remaining bytes as they were.
        if (c.offset >= 0) {
            ASSERT_EQ(t.file.Seek(unsigned(c.offset)), kResultOk);
            ASSERT_EQ(t.file.WriteUInt32(c.value), kResultOk);
        } else {
            ASSERT_EQ(t.file.SetFileSize(c.value), kResultOk);
        }
        ASSERT_EQ(t.file.Seek(0u), kResultOk);
        // The lines are read only if the lists were accepted, so the result is that of the first
        // record to fail.
        ResultCode rc = back.SerializeIn(&t.file);
        if (rc == kResultOk)
            rc = linesBack.SerializeIn(&t.file);
        if (c.want) {
            EXPECT_EQ(rc, c.want);
        } else {
            EXPECT_NE(rc, kResultOk);
        }
    }
    {
        SCOPED_TRACE("line count beyond the file, lines out of order");
        for (uint32_t damage : {0u, 1u}) {
            DLineManager lines, back;
            lines.SetNumChars(40);
            ASSERT_EQ(lines.AddLineHeight(0, 5, 10, nullptr), kResultOk);
            ASSERT_EQ(lines.AddLineHeight(5, 10, 10, nullptr), kResultOk);
            TempFile t;
            ASSERT_EQ(lines.SerializeOut(&t.file), kResultOk);
            // Offset 4 is the line count; 0x20000000 lines of 8 bytes again come to 2^32. Offset
            // 16 is the second line's start, after the 8-byte header and one line; setting it to 0
            // repeats the first line's start.
            ASSERT_EQ(t.file.Seek(damage == 0 ? 4u : 16u), kResultOk);
            ASSERT_EQ(t.file.WriteUInt32(damage == 0 ? 0x20000000u : 0u), kResultOk);
            ASSERT_EQ(t.file.Seek(0u), kResultOk);
            EXPECT_EQ(back.SerializeIn(&t.file), kErrLayoutDamagedRecord);
            // A refused record must leave the store empty and not holding the lines read before
            // the damage was found.
            EXPECT_EQ(back.GetNumLines(), 0u);
        }
    }
}

} // namespace
