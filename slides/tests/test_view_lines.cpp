// The line store of a text block against a plain vector through wrapped rings, its growth and
// shedding, and the views' geometry helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "slides/binary/flatteners.h"
#include "slides/binary/ppt-messages.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/view-utils.h"
#include "test_model_base_fake.h"

namespace view_lines_test {

namespace bos = Brommel_Ostrane_Stagewell;

// A line keeps no end of its own: it runs to the next line's start, and the last one to a running
// `end` held beside the vector.
struct Line {
    uint32_t start;
    uint32_t height;
};

// The store's view of its lines must match the plain model exactly.
void ExpectSame(const bos::DLineManager& store, const std::vector<Line>& model, uint32_t end) {
    // An ASSERT here leaves only this helper, so the random test wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(store.GetCount(), model.size());
    // With no lines the end offset is not compared, and the reads of model[0] below would be out
    // of range.
    if (model.empty())
        return;
    EXPECT_EQ(store.GetEndOffset(), end);
    for (uint32_t i = 0; i < model.size(); ++i) {
        bos::DLineInfo info{};
        ASSERT_EQ(store.GetLineInfo(i, &info), kResultOk);
        EXPECT_EQ(info.start, model[i].start) << "line " << i;
        EXPECT_EQ(info.height, model[i].height) << "line " << i;
        EXPECT_EQ(info.end, i + 1 < model.size() ? model[i + 1].start : end) << "line " << i;
        // Every line's own characters map back to it.
        EXPECT_EQ(store.GetLineIdxOfChar(info.start), i);
        // In a line of one character the last character is the first, which was just looked up.
        if (info.end > info.start + 1)
            EXPECT_EQ(store.GetLineIdxOfChar(info.end - 1), i);
    }
    // The end is exclusive, so it belongs to no line. The lookup one before the first line needs a
    // first start above zero, or the subtraction would wrap.
    EXPECT_EQ(store.GetLineIdxOfChar(end), bos::kViewUnknown);
    EXPECT_EQ(store.GetLineIdxOfChar(model[0].start - 1), bos::kViewUnknown);
}

// The fixed seed makes every run take the same steps. A draw whose condition fails falls on to the
// later branches: with 1800 lines held, an append draw becomes the ignored push, and with none
// held, draws from 45 to 83 end in Normalize.
TEST(LineStore, RandomOperationsAgreeWithAVector) {
    std::mt19937 rng(83);
    bos::DLineManager store;
    ASSERT_EQ(store.Init(), kResultOk);
    std::vector<Line> model;
    // Starting this high leaves room below for merged lines. A merge takes at most 30 * 3 = 90
    // offsets, so even 6000 of them would use 540,000 and no start could wrap below zero.
    const uint32_t origin = 10'000'000;
    uint32_t end = origin;
    uint32_t lowest = origin; // the next merged lines go below this
    bool sawWrap = false, sawMerge = false, sawInsert = false;
    for (int step = 0; step < 6000; ++step) {
        const int op = int(rng() % 100);
        // The cap keeps appends away from the 2500 lines at which the next test sees lines shed,
        // which this model does not imitate.
        if (op < 45 && model.size() < 1800) {
            const uint32_t start = model.empty() ? end : end;
            const uint32_t len = 1 + rng() % 60;
            const bos::DLineInfo info{start, start + len, uint32_t(10 + rng() % 20), 0};
            ASSERT_EQ(store.PushBack(info, start + len, false), kResultOk);
            model.push_back({start, info.height});
            end = start + len;
        } else if (op < 50 && !model.empty()) {
            // A line that starts before the end is taken as held already.
            const bos::DLineInfo info{end - 1, end + 5, 99, 0};
            // The model is left alone here, so a store that took the line would fail the next
            // comparison by its count.
            ASSERT_EQ(store.PushBack(info, end + 5, false), kResultOk);
        } else if (op < 65 && !model.empty()) {
            // The count is 1 to 4 but at most the lines held, so a pop may empty the store but
            // never asks for more than it has.
            const uint32_t n = 1 + rng() % std::min<uint32_t>(uint32_t(model.size()), 4);
            store.PopFront(n);
            model.erase(model.begin(), model.begin() + std::min<size_t>(n, model.size()));
        } else if (op < 70 && !model.empty()) {
            const uint32_t n = 1 + rng() % std::min<uint32_t>(uint32_t(model.size()), 4);
            const size_t keep = model.size() > n ? model.size() - n : 0;
            // Read before the resize drops it. Since n is at least 1, `keep` is a valid index.
            // This start becomes the new end: popping the last of 100..110 and 110..130 leaves the
            // end at 110.
            const uint32_t removedStart = model[keep].start;
            store.PopBack(n, bos::kViewUnknown);
            model.resize(keep);
            end = removedStart;
        } else if (op < 80 && model.size() >= 1) {
            // Split a line of at least two characters.
            const uint32_t i = uint32_t(rng() % model.size());
            const uint32_t lineEnd = i + 1 < model.size() ? model[i + 1].start : end;
            // One character cannot make two lines. Nothing has changed yet, so skipping the
            // comparison loses nothing.
            if (lineEnd - model[i].start < 2)
                continue;
            // The split falls strictly inside the line, so neither half is empty: for 100..110 it
            // is 1 + 0..8 past the start, 101 to 109.
            const uint32_t at = model[i].start + 1 + rng() % (lineEnd - model[i].start - 1);
            // The last field is the index the new line takes, right after the line it splits. The
            // upper half keeps its height, and its end moves to `at` by itself because ends come
            // from the next start.
            const bos::DLineInfo info{at, lineEnd, 7, i + 1};
            ASSERT_EQ(store.InsertLine(info), kResultOk);
            model.insert(model.begin() + i + 1, Line{at, 7});
            sawInsert = true;
        } else if (op < 82 && !model.empty()) {
            // Lines composed above the first one, merged in front.
            lowest = std::min(lowest, model.front().start);
            bos::DLineManager above;
            ASSERT_EQ(above.Init(), kResultOk);
            const uint32_t n = 1 + rng() % 30;
            std::vector<Line> lines;
            // The n lines of three characters end exactly at `lowest`: with n = 4 and 10,000,000
            // they start at 9,999,988, 9,999,991, 9,999,994 and 9,999,997.
            uint32_t s = lowest - n * 3;
            for (uint32_t k = 0; k < n; ++k, s += 3)
                lines.push_back({s, 5 + k % 7});
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(above.PushBack({lines[k].start, lines[k].start + 3, lines[k].height, 0},
                                         lines[k].start + 3, false),
                          kResultOk);
            // `above` is destroyed at the end of this branch, before the comparison, so the merged
            // lines must by then belong to `store`.
            ASSERT_EQ(store.MergeLinesFront(&above), kResultOk);
            model.insert(model.begin(), lines.begin(), lines.end());
            lowest = model.front().start;
            sawMerge = true;
        } else if (op < 84) {
            // Only the layout of the ring may change: the model is not touched, so the comparison
            // below checks that each line kept its index and contents.
            ASSERT_EQ(store.Normalize(bos::kViewUnknown), kResultOk);
            EXPECT_FALSE(store.IsWrapped());
        } else if (op < 97 && !model.empty()) {
            // The shift is -3 to 3, zero included.
            const int32_t delta = int32_t(rng() % 7) - 3;
            const uint32_t i = uint32_t(rng() % model.size());
            const uint32_t lineEnd = i + 1 < model.size() ? model[i + 1].start : end;
            const uint32_t prevStart = i > 0 ? model[i - 1].start : 0;
            // A shift back by up to 3 must leave the starts strictly rising. With the previous
            // line at 100, a start of 104 may drop to 101, but 103 could drop to 100 and leave the
            // previous line empty.
            if (delta < 0 && (model[i].start - prevStart <= 3 || lineEnd - model[i].start <= 3))
                continue;
            // The line at `i` moves too, not just those after it, which is why the model's loop
            // starts at `i`.
            store.AdjustCharIndexForLinesBelow(i, delta);
            for (size_t k = i; k < model.size(); ++k)
                model[k].start += uint32_t(delta);
            // A negative delta works through unsigned wrap: adding uint32_t(-3) takes 3 away.
            end += uint32_t(delta);
        } else if (!model.empty()) {
            const uint32_t i = uint32_t(rng() % model.size());
            const uint32_t lineEnd = i + 1 < model.size() ? model[i + 1].start : end;
            ASSERT_EQ(store.SetLineInfo({model[i].start, lineEnd, 42, i}), kResultOk);
            model[i].height = 42;
        }
        // Gathered after every step, because a later Normalize undoes the wrap.
        sawWrap = sawWrap || store.IsWrapped();
        // ExpectSame does not check the end of an empty store, so the model adopts the store's
        // own. The next append starts there; one that started lower would be ignored as already
        // held.
        if (model.empty())
            end = store.GetEndOffset();
        ASSERT_NO_FATAL_FAILURE(ExpectSame(store, model, end)) << "step " << step;
    }
    // These guard the test itself: had the seed never reached a wrapped ring, a merge or a split,
    // the agreement above would prove little.
    EXPECT_TRUE(sawWrap) << model.size() << " lines, capacity " << store.GetCapacity();
    EXPECT_TRUE(sawMerge);
    EXPECT_TRUE(sawInsert);
}

TEST(LineStore, GrowsThroughTheCapacitiesThenShedsLinesAboveTheScreen) {
    bos::DLineManager store;
    ASSERT_EQ(store.Init(), kResultOk);
    std::vector<uint32_t> capacities{store.GetCapacity()};
    for (uint32_t i = 0; i < 2500; ++i) {
        // Line i covers offsets 2i and 2i + 1, so 2500 lines end at 5000 and an index can be told
        // from its start.
        ASSERT_EQ(store.PushBack({i * 2, i * 2 + 2, 14, 0}, i * 2 + 2, false), kResultOk);
        if (store.GetCapacity() != capacities.back())
            capacities.push_back(store.GetCapacity());
    }
    // The capacity doubles from 15 to 1920, then stops at 2500 instead of reaching 3840.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{15, 30, 60, 120, 240, 480, 960, 1920, 2500}));
    ASSERT_EQ(store.GetCount(), 2500u);
    // The store is full and 2000 lines lie above the screen. The next push drops 1000 of them,
    // which leaves 2500 - 1000 + 1 = 1501 lines and moves the screen from 2000..2040 to
    // 1000..1040.
    store.SetOnScreenLines(2000, 2040);
    ASSERT_EQ(store.PushBack({5000, 5002, 14, 0}, 5002, false), kResultOk);
    EXPECT_EQ(store.GetCapacity(), 2500u);
    // Half of the lines above the screen go; the screen's lines keep their places.
    EXPECT_EQ(store.GetCount(), 1501u);
    EXPECT_EQ(store.GetFirstOnScreenLine(), 1000u);
    EXPECT_EQ(store.GetLastOnScreenLine(), 1040u);
    bos::DLineInfo info{};
    ASSERT_EQ(store.GetLineInfo(1000, &info), kResultOk);
    EXPECT_EQ(info.start, 4000u);
    EXPECT_EQ(store.GetLineIdxOfChar(5002), bos::kViewUnknown);
    EXPECT_EQ(store.GetLineIdxOfChar(5001), 1500u);
}

TEST(LineStore, LookupsOutsideTheLinesAndBadIndices) {
    bos::DLineManager store;
    ASSERT_EQ(store.Init(), kResultOk);
    EXPECT_EQ(store.GetLineIdxOfChar(0), bos::kViewUnknown);
    ASSERT_EQ(store.PushBack({100, 110, 14, 0}, 110, false), kResultOk);
    ASSERT_EQ(store.PushBack({110, 130, 16, 0}, 130, false), kResultOk);
    EXPECT_EQ(store.GetLineIdxOfChar(99), bos::kViewUnknown);
    EXPECT_EQ(store.GetLineIdxOfChar(130), bos::kViewUnknown);
    EXPECT_EQ(store.GetLineIdxOfChar(129), 1u);
    bos::DLineInfo info{};
    EXPECT_EQ(store.GetLineInfo(2, &info), bos::kErrSlideViewNoSuchLine);
    EXPECT_EQ(store.GetLineInfo(bos::kViewUnknown, &info), bos::kErrSlideViewNoSuchLine);
    EXPECT_EQ(store.GetLineInfo(0, nullptr), bos::kErrSlideViewBadArgument);
    ASSERT_EQ(store.GetLineInfo(0, &info), kResultOk);
    EXPECT_EQ(store.GetPrevLineInfo(&info), bos::kErrSlideViewNoSuchLine);
    ASSERT_EQ(store.GetNextLineInfo(&info), kResultOk);
    EXPECT_EQ(info.start, 110u);
    EXPECT_EQ(info.end, 130u);
    EXPECT_EQ(store.GetNextLineInfo(&info), bos::kErrSlideViewNoSuchLine);
    // Popping the back gives the end to the first line removed.
    store.PopBack(1, bos::kViewUnknown);
    EXPECT_EQ(store.GetEndOffset(), 110u);
}

// ---- geometry helpers

TEST(ViewGeometry, ConvertFraction) {
    // The result is part / whole * scale rounded down, as in 0x500 / 0x800 * 0x1000 = 0xA00. It is
    // 0 for a zero whole or a part above the whole. Rows such as 500 * 0x40000000 have a product
    // beyond 32 bits. The last row pins 499 where exact arithmetic gives 500, so callers cannot
    // count on the exact quotient.
    struct Case {
        uint32_t part, whole, scale, want;
    } cases[] = {
        {1, 2, 100, 50},
        {3, 2, 100, 0},
        {0x500, 0x800, 0x1000, 0xA00},
        {5, 0, 100, 0},
        {5, 10, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 1000, 1000},
        {0x7FFFFFFF, 0xFFFFFFFF, 1000, 499},
        {500, 1000, 0x40000000, 0x20000000},
        {3000000, 6000000, 1000, 499},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bos::ConvertFraction(c.part, c.whole, c.scale), c.want)
            << c.part << "/" << c.whole << "*" << c.scale;
}

TEST(ViewGeometry, PadRectanglesOut) {
    // Rectangles are x, y, width, height, and the margins are 0 and 100. In the first case a start
    // at 40 leaves a width of 100 - 40 = 60.
    struct Case {
        std::vector<DRect> in;
        std::vector<DRect> want;
    } cases[] = {
        // One line: reaches the right margin.
        {{{40, 0, 10, 14}}, {{40, 0, 60, 14}}},
        // Two lines both padded to full width become one.
        {{{0, 0, 10, 14}, {30, 14, 70, 14}}, {{0, 0, 100, 28}}},
        // Two lines: first to the right, last from the left.
        {{{40, 0, 10, 14}, {30, 14, 20, 14}}, {{40, 0, 60, 14}, {0, 14, 50, 14}}},
        // Three lines: the middle spans the margins, the first merges into nothing, the last
        // stays short.
        {{{40, 0, 10, 14}, {5, 14, 5, 28}, {50, 42, 10, 14}},
         {{40, 0, 60, 14}, {0, 14, 100, 28}, {0, 42, 60, 14}}},
        // Three lines starting at the margin: the first two merge, then the last is short.
        {{{0, 0, 10, 14}, {5, 14, 5, 28}, {50, 42, 10, 14}}, {{0, 0, 100, 42}, {0, 42, 60, 14}}},
    };
    for (const Case& c : cases) {
        std::vector<DRect> rects = c.in;
        DRect* p = rects.data();
        uint32_t count = uint32_t(rects.size());
        // The work is done in place: the results are read back from `rects`, and `count` can
        // shrink when neighbours merge.
        ASSERT_EQ(bos::PadRectanglesOut(&p, &count, 0, 100), kResultOk);
        ASSERT_EQ(count, c.want.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(rects[i].x, c.want[i].x) << i;
            EXPECT_EQ(rects[i].y, c.want[i].y) << i;
            EXPECT_EQ(rects[i].width, c.want[i].width) << i;
            EXPECT_EQ(rects[i].height, c.want[i].height) << i;
        }
    }
}

TEST(ViewGeometry, AddRectangleToRegionKeepsOrderAndMerges) {
    // The function allocates the array and may replace it as it grows, so the pointer goes in by
    // address and the caller frees it with delete[].
    DRect* region = nullptr;
    uint32_t count = 0;
    bool merged = true;
    const DRect a{0, 20, 50, 10}, b{10, 60, 20, 10}, above{0, 0, 5, 5}, overlap{40, 25, 30, 10},
        column{10, 100, 20, 4};
    ASSERT_EQ(bos::AddRectangleToRegion(&a, &region, &count, &merged), kResultOk);
    EXPECT_FALSE(merged);
    ASSERT_EQ(bos::AddRectangleToRegion(&b, &region, &count, &merged), kResultOk);
    ASSERT_EQ(bos::AddRectangleToRegion(&above, &region, &count, &merged), kResultOk);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(region[0].y, 0); // inserted first
    EXPECT_EQ(region[1].y, 20);
    EXPECT_EQ(region[2].y, 60);
    ASSERT_EQ(bos::AddRectangleToRegion(&overlap, &region, &count, &merged), kResultOk);
    EXPECT_TRUE(merged);
    EXPECT_EQ(count, 3u);
    // The union of x 0..50 with 40..70 and of y 20..30 with 25..35 is 70 wide and 15 high.
    EXPECT_EQ(region[1].width, 70);
    EXPECT_EQ(region[1].height, 15);
    // Same x and width merges even without touching.
    ASSERT_EQ(bos::AddRectangleToRegion(&column, &region, &count, &merged), kResultOk);
    EXPECT_TRUE(merged);
    EXPECT_EQ(count, 3u);
    // The merged rectangle spans the gap: from y 60 to 100 + 4 is 44.
    EXPECT_EQ(region[2].height, 44);
    delete[] region;
}

TEST(ViewGeometry, AFullRegionIsLeftAsItWas) {
    uint32_t count = 0;
    DRect* region = nullptr;
    // Disjoint rectangles in distinct columns until the region stops growing.
    ResultCode rc = kResultOk;
    int32_t i = 0;
    // The bound ends the loop if the region never fills, and the check of `rc` then fails.
    for (; rc == kResultOk && i < 5000; ++i) {
        // Each rectangle has its own x and leaves a row free below the one before, so neither
        // overlap nor a shared column can merge them.
        const DRect r{i, i * 2, 1, 1};
        rc = bos::AddRectangleToRegion(&r, &region, &count, nullptr);
    }
    ASSERT_EQ(rc, bos::kErrSlideViewRegionNoMemory);
    const uint32_t full = count;
    const DRect* before = region;
    const DRect last = region[count - 1];
    // This one sorts before all the others. Had the refused call shifted the entries before
    // finding no room, the last entry would now hold its neighbour's x.
    const DRect r{-5, -5, 1, 1};
    EXPECT_EQ(bos::AddRectangleToRegion(&r, &region, &count, nullptr), bos::kErrSlideViewRegionNoMemory);
    EXPECT_EQ(count, full);
    EXPECT_EQ(region, before);
    EXPECT_EQ(region[count - 1].x, last.x);
    delete[] region;
}

// A flattening of a fake model's blocks, one character block per text block.
class BlockFlattener : public bos::DCharacterBlockFlattener {
public:
    BlockFlattener() : DCharacterBlockFlattener(bos::kPptOutlineFlattener) {}
    ResultCode Add(uint16_t slide, uint16_t block, uint32_t length) {
        return AddToList(256u + slide, slide, block, bos::kViewUnknown, length);
    }
    // The provider is ignored, so the list holds just what Add put there until the function under
    // test changes it.
    ResultCode Initialize(bos::IDataProvider*) override { return kResultOk; }
    ResultCode InitializeBruteForce(bos::IDataProvider*) override { return kResultOk; }
    ResultCode MapCharOffsetToParaStartOffset(uint32_t, uint32_t*) override {
        return bos::kErrPptFlattenerNoParagraphs;
    }
};

TEST(ViewGeometry, FlattenedDataChange) {
    struct Case {
        const char* what;
        uint32_t oldStart, oldEnd, newStart, newEnd, lengthChange;
        bos::FlattenedDataChange want;
    } cases[] = {
        // The body (flat 6..10 before, 6..12 after) got two characters at 2.
        {"a range the flattener agrees with", 2, 2, 2, 4, 2, {8, 8, 8, 10, 2, 0}},
        {"a length change the flattener disagrees with: the whole block",
         2,
         2,
         2,
         4,
         3,
         {6, 9, 6, 11, 2, 0}},
        {"no range: the whole block, ends inclusive",
         0x7FFF7FFF,
         0x7FFF7FFF,
         0x7FFF7FFF,
         0x7FFF7FFF,
         0x7FFF7FFF,
         {6, 9, 6, 11, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        slides_fake::FakeModel model;
        model.slides.resize(1);
        // The model already holds the text after the edit while the flattener still has the old
        // length 3. The difference between them, 2, is what the message's length change is
        // measured against.
        model.slides[0].blocks = {{bos::kPptTextTitle, u"Hello", 0}, {1, u"abXYc", 0}};
        auto* flattener = new BlockFlattener();
        ASSERT_EQ(flattener->Add(0, 0, 5), kResultOk);
        ASSERT_EQ(flattener->Add(0, 1, 3), kResultOk); // "abc" before the edit
        auto* message = new bos::DPowerPointDataChangeMessage();
        message->slide = 0;
        message->block = 1;
        message->oldStart = c.oldStart;
        message->oldEnd = c.oldEnd;
        message->newStart = c.newStart;
        message->newEnd = c.newEnd;
        message->lengthChange = c.lengthChange;
        message->flags = 0x100; // only the low byte is the flag
        bos::FlattenedDataChange got{};
        ASSERT_EQ(
            bos::UpdateFlattenerAndCreateFlattenedDataChange(&model, flattener, message, &got),
            kResultOk);
        EXPECT_EQ(got.oldStart, c.want.oldStart);
        EXPECT_EQ(got.oldEnd, c.want.oldEnd);
        EXPECT_EQ(got.newStart, c.want.newStart);
        EXPECT_EQ(got.newEnd, c.want.newEnd);
        EXPECT_EQ(got.delta, c.want.delta);
        EXPECT_EQ(got.flag, 0);
        uint32_t end = 0;
        // The call also brought the flattener up to date: (5 + 1) + (5 + 1) = 12, where it was 10
        // before.
        ASSERT_EQ(flattener->GetEndCharOffset(&end), kResultOk);
        EXPECT_EQ(end, 12u);
        EXPECT_EQ(bos::UpdateFlattenerAndCreateFlattenedDataChange(&model, nullptr, message, &got),
                  bos::kErrSlideViewBadArgument);
        message->Release();
        flattener->Release();
    }
}

} // namespace view_lines_test
