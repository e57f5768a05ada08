// The word screen's canvas cache, its tile keys and the render job: keys read back exactly,
// the cache keeps six canvases newest first and recycles the rest, and a job's canvas shows
// only what this job drew (white elsewhere, white after a failed draw).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-render-operation.h"
#include "tile-test-support.h"

namespace test_canvas_cache {

using namespace tile_test_support;

constexpr uint32_t kWhite = 0xFFFFFF;

TEST(DocTileKey, ReadsBackWhatItWrites) {
    const struct {
        uint64_t id;
        int32_t view;
        TilePoint offset;
        TileSize size;
    } cases[] = {
        {1, 0, {0, 0}, {384, 384}},
        {std::numeric_limits<uint64_t>::max(), 5, {-1, -1}, {100, 100}},
        // Fractions that a fixed number of decimals would round.
        {42, 0, {0.1, 1e-7}, {383.999999, 1.0 / 3}},
        {7, 4, {123456789.25, 2048}, {0.5, 0}},
    };
    for (const auto& c : cases) {
        const std::string key = DocTileKey(c.id, c.view, c.offset, c.size);
        TileRect rect;
        uint64_t id = 0;
        int32_t view = -9;
        ASSERT_TRUE(DocTileKeyParse(key, &rect, &id, &view)) << key;
        EXPECT_EQ(id, c.id) << key;
        EXPECT_EQ(view, c.view) << key;
        EXPECT_EQ(rect, (TileRect{c.offset.x, c.offset.y, c.size.width, c.size.height})) << key;
    }
    // Two layouts' tiles at the same place never share a key.
    EXPECT_NE(DocTileKey(NewDocLayoutId(), 0, {0, 0}, {10, 10}),
              DocTileKey(NewDocLayoutId(), 0, {0, 0}, {10, 10}));
}

TEST(DocTileKey, AMalformedKeyWritesNothing) {
    const std::string good = DocTileKey(9, 0, {1, 2}, {3, 4});
    const std::string cases[] = {
        "",
        "9\t\t0\t\t{1, 2}",                     // three fields
        good + "\t\t{5, 6}",                    // five fields
        "9\t0\t{1, 2}\t{3, 4}",                 // one tab between fields
        "x\t\t0\t\t{1, 2}\t\t{3, 4}",           // layout not a number
        "-9\t\t0\t\t{1, 2}\t\t{3, 4}",          // layout ids are not negative
        "9\t\t0\t\t1, 2\t\t{3, 4}",             // no braces
        "9\t\t0\t\t{1,2}\t\t{3, 4}",            // not the pair notation
        "9\t\t0\t\t{1, 2}\t\t{3, nan}",         // not a finite number
        "9\t\t0\t\t{1, 2}\t\t{3, 4} ",          // trailing text
        "9\t\t99999999999\t\t{1, 2}\t\t{3, 4}", // view out of range
    };
    for (const std::string& key : cases) {
        TileRect rect{7, 7, 7, 7};
        uint64_t id = 77;
        int32_t view = 777;
        EXPECT_FALSE(DocTileKeyParse(key, &rect, &id, &view)) << key;
        EXPECT_EQ(rect, (TileRect{7, 7, 7, 7})) << key;
        EXPECT_EQ(id, 77u) << key;
        EXPECT_EQ(view, 777) << key;
    }
    // Outputs may be left out.
    TileRect rect;
    EXPECT_TRUE(DocTileKeyParse(good, &rect, nullptr, nullptr));
    EXPECT_EQ(rect, (TileRect{1, 2, 3, 4}));
}

TEST(DocTileKey, RectanglesTruncateTowardZero) {
    const struct {
        TileRect in;
        ost_rect out;
    } cases[] = {
        {{10.9, -0.5, 3.99, 2.0}, {10, 0, 3, 2}},
        {{-3.7, -2.2, 1.5, 1.5}, {-3, -2, 1, 1}},
        // A rectangle given with a negative extent is turned round first.
        {{10, 10, -4.5, -2}, {5, 8, 4, 2}},
        // Far outside the integers: saturated, not undefined.
        {{1e12, -1e12, 1e12, 0}, {INT32_MAX, INT32_MIN, INT32_MAX, 0}},
    };
    for (const auto& c : cases) {
        const ost_rect r = OstFromCg(c.in);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}

struct CanvasCacheTest : ::testing::Test {
    CanvasCache cache;
    void SetUp() override { cache.setCanvasMaker(&MakeCountedCanvas); }
    std::unique_ptr<CanvasContainer> Make(int32_t w = 8, int32_t h = 8) {
        return cache.canvasForRenderingAtSize(w, h);
    }
    /// A canvas of its own, not taken from the cache.
    std::unique_ptr<CanvasContainer> Fresh() {
        TileCanvas* made = MakeCountedCanvas(8, 8, cache.pFontManager());
        auto container = CanvasContainer::containerForCanvas(made);
        (void)made->ReleaseCanvas();
        return container;
    }
    static std::string Key(int i) { return DocTileKey(1, 0, {0, 100.0 * i}, {100, 100}); }
};

TEST_F(CanvasCacheTest, KeepsTheSixNewestAndRecyclesTheRest) {
    const int before = g_liveCanvases.load();
    std::vector<TileCanvas*> made;
    for (int i = 0; i < 8; ++i) {
        auto canvas = Fresh();
        made.push_back(canvas->pCanvas());
        cache.setCanvas(std::move(canvas), Key(i));
        EXPECT_LE(cache.count(), 6u);
    }
    EXPECT_EQ(cache.keys(),
              (std::vector<std::string>{Key(7), Key(6), Key(5), Key(4), Key(3), Key(2)}));
    EXPECT_EQ(cache.reusableCount(), 2u);
    EXPECT_EQ(cache.canvasForKey(Key(0)), nullptr);
    // Taking a canvas hands over the very canvas stored, and removes it.
    auto taken = cache.canvasForKey(Key(4));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->pCanvas(), made[4]);
    EXPECT_EQ(cache.canvasForKey(Key(4)), nullptr);
    EXPECT_EQ(cache.count(), 5u);

    // Storing under a key again spares the older canvas instead of keeping both.
    cache.setCanvas(std::move(taken), Key(5));
    EXPECT_EQ(cache.count(), 5u);
    EXPECT_EQ(cache.reusableCount(), 3u);
    EXPECT_EQ(cache.canvasForKey(Key(5))->pCanvas(), made[4]);

    cache.removeCanvasForKey(Key(7));
    EXPECT_EQ(cache.count(), 3u);
    cache.invalidateCache();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.reusableCount(), 7u);
    // Nothing was lost on the way: seven spares and the one taken out above (now gone).
    EXPECT_EQ(g_liveCanvases.load(), before + 7);
}

TEST_F(CanvasCacheTest, AnEditDropsOnlyTheCanvasesItTouches) {
    // Tiles of 100 x 100 points in a column, for two layouts.
    const uint64_t portrait = NewDocLayoutId(), landscape = NewDocLayoutId();
    auto key = [](uint64_t layout, int row) {
        return DocTileKey(layout, 0, {0, 100.0 * row}, {100, 100});
    };
    const struct {
        TileRect area;
        std::vector<int> dropped; // rows of the portrait layout
    } cases[] = {
        {{0, 150, 320, 10}, {1}},         {{0, 100, 320, 0}, {}}, // an empty area
        {{0, 200, 320, 1}, {2}},          // an edge shared with row 1 is no overlap
        {{50, 199.5, 1, 101}, {1, 2, 3}}, // a fraction of a point counts
        {{0, 250, 320, 1e9}, {2, 3, 4}},  // from the new end of the text downwards
    };
    for (const auto& c : cases) {
        cache.invalidateCache();
        for (int row = 0; row < 5; ++row)
            cache.setCanvas(Make(), key(portrait, row));
        cache.setCanvas(Make(), key(landscape, 2));
        EXPECT_EQ(cache.removeCanvasesIntersecting(portrait, 0, c.area), c.dropped.size());
        EXPECT_EQ(cache.removeCanvasesIntersecting(portrait, 1, c.area), 0u); // another view
        for (int row = 0; row < 5; ++row) {
            const bool dropped =
                std::find(c.dropped.begin(), c.dropped.end(), row) != c.dropped.end();
            const std::vector<std::string> keys = cache.keys();
            EXPECT_EQ(std::find(keys.begin(), keys.end(), key(portrait, row)) == keys.end(),
                      dropped)
                << "row " << row;
        }
        // The other layout's tile at the same place stays.
        EXPECT_NE(cache.canvasForKey(key(landscape, 2)), nullptr);
    }
}

TEST_F(CanvasCacheTest, ARenderTakesASpareThenTheOldestThenMakesOne) {
    const int before = g_liveCanvases.load();
    // No spare, list not full: a new canvas.
    auto first = Make(10, 20);
    TileCanvas* a = first->pCanvas();
    EXPECT_EQ(g_liveCanvases.load(), before + 1);
    cache.surrenderCanvasForReuse(std::move(first));
    // The spare is taken, resized to what is asked.
    auto again = Make(30, 40);
    EXPECT_EQ(again->pCanvas(), a);
    DRect size{};
    ASSERT_EQ(again->pCanvas()->GetCanvasSize(&size), 0);
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(size.height, 40);
    cache.setCanvas(std::move(again), Key(0));
    for (int i = 1; i < 6; ++i)
        cache.setCanvas(Make(), Key(i));
    // Full list, no spare: the least recently stored canvas serves.
    EXPECT_EQ(Make()->pCanvas(), a);
    EXPECT_EQ(cache.count(), 5u);
    EXPECT_EQ(cache.canvasForKey(Key(0)), nullptr);
}

TEST_F(CanvasCacheTest, NoCanvasWhenNoneCanBeMade) {
    cache.setCanvasMaker([](int32_t, int32_t, DFontManagerQuartz*) { return nullptr; });
    ResultCode rc = 0;
    EXPECT_EQ(cache.canvasForRenderingAtSize(8, 8, &rc), nullptr);
    EXPECT_NE(rc, 0);
    // The real maker refuses an empty canvas rather than making a broken one.
    EXPECT_EQ(NewTileCanvas(0, 8, cache.pFontManager()), nullptr);
}

struct DocTileRenderTest : CanvasCacheTest {
    OpenFile open;
    void SetUp() override {
        CanvasCacheTest::SetUp();
        g_renders = 0;
        g_renderAnswer = 0;
    }
    void TearDown() override { g_renderAnswer = 0; }
    std::shared_ptr<CanvasCache> shared{std::shared_ptr<CanvasCache>(), &cache};

    DocTileRenderOperation::Params Params(std::unique_ptr<CanvasContainer> canvas = nullptr) {
        DocTileRenderOperation::Params p;
        p.file = open.file();
        p.canvasCache = shared;
        p.offset = {700, 1400};
        p.canvasSize = {16, 12};
        p.canvas = std::move(canvas);
        p.key = Key(0);
        p.render = &FakeRender;
        return p;
    }
    /// A spare canvas of the job's size still showing another place of the document.
    void SpareShowingElsewhere() {
        auto old = Make(16, 12);
        (void)FakeRender(nullptr, kPgwViewMain, 0, 0, static_cast<ICanvas*>(old->pCanvas()), 16, 12,
                         nullptr);
        cache.surrenderCanvasForReuse(std::move(old));
    }
};

TEST_F(DocTileRenderTest, ARecycledCanvasShowsOnlyWhatTheJobDrew) {
    SpareShowingElsewhere();
    // The engine draws only part of the tile (an area).
    auto drawsPart = [](pgw_pagination*, pgw_view_mode, int32_t, int32_t, void* canvas, int32_t,
                        int32_t, const ost_rect*) -> ResultCode {
        const ost_rect corner{0, 0, 2, 2};
        return FakeRender(nullptr, kPgwViewMain, 700, 1400, canvas, 16, 12, &corner);
    };
    auto params = Params();
    params.render = drawsPart;
    DocTileRenderOperation job(std::move(params));
    ASSERT_TRUE(job.main());
    auto canvas = job.takeCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(PixelAt(canvas->pCanvas(), 0, 0), PlaceColour(700, 1400));
    // Where this job drew nothing the tile is white, not the other place's text.
    EXPECT_EQ(PixelAt(canvas->pCanvas(), 15, 11), kWhite);
    EXPECT_EQ(PixelAt(canvas->pCanvas(), 5, 0), kWhite);
}

TEST_F(DocTileRenderTest, AFailedDrawLeavesTheTileWhite) {
    for (const bool recycled : {false, true}) {
        if (recycled)
            SpareShowingElsewhere();
        g_renderAnswer = kErrBadArgument;
        DocTileRenderOperation job(Params());
        ASSERT_TRUE(job.main());
        EXPECT_EQ(job.renderResult(), kErrBadArgument);
        auto canvas = job.takeCanvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(AllPixels(canvas->pCanvas(), kWhite)) << "recycled " << recycled;
    }
}

TEST_F(DocTileRenderTest, DrawsTheTilesPlaceInPixels) {
    DocTileRenderOperation job(Params());
    ASSERT_TRUE(job.main());
    EXPECT_EQ(g_renders.load(), 1);
    auto canvas = job.takeCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(AllPixels(canvas->pCanvas(), PlaceColour(700, 1400)));
}

TEST_F(DocTileRenderTest, ACancelledJobDrawsNothingAndGivesItsCanvasBack) {
    const int live = g_liveCanvases.load();
    auto held = Make(16, 12);
    DocTileRenderOperation job(Params(std::move(held)));
    job.cancel();
    EXPECT_FALSE(job.main());
    EXPECT_EQ(g_renders.load(), 0);
    EXPECT_EQ(job.takeCanvas(), nullptr);
    EXPECT_EQ(cache.reusableCount(), 1u);
    EXPECT_EQ(g_liveCanvases.load(), live + 1);
}

TEST_F(DocTileRenderTest, ClosedFileOrNoCanvasMeansNoDraw) {
    {
        cache.setCanvasMaker([](int32_t, int32_t, DFontManagerQuartz*) { return nullptr; });
        DocTileRenderOperation job(Params());
        EXPECT_TRUE(job.main());
        EXPECT_EQ(job.takeCanvas(), nullptr);
        EXPECT_EQ(g_renders.load(), 0);
        cache.setCanvasMaker(&MakeCountedCanvas);
    }
    ASSERT_EQ(open.file()->closeFile(), 0);
    SpareShowingElsewhere();
    const int before = g_renders.load();
    DocTileRenderOperation job(Params());
    EXPECT_TRUE(job.main());
    EXPECT_EQ(g_renders.load(), before);
    // The canvas still comes back, blank rather than showing elsewhere.
    auto canvas = job.takeCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(AllPixels(canvas->pCanvas(), kWhite));
}

} // namespace test_canvas_cache
