// The word screen's tiles over a stand-in render queue that the test runs by hand: a tile
// shows white until its job delivers, shows the cached canvas at once when it comes back within
// six tiles, never shows a stale job's canvas, stays white after a failed render, and repairs
// an edited region on the main thread without a job.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>

#include "appbase/console-log.h"
#include "appbase/scheduler.h"
#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-view.h"
#include "qt-test-env.h"
#include "tile-test-support.h"

namespace test_doc_tile_view {

using namespace tile_test_support;

constexpr uint32_t kWhite = 0xFFFFFF;
/// What lies under a tile that paints nothing (it has never shown a canvas).
constexpr uint32_t kUnder = 0x000000;
constexpr double kTile = 40;

/// Jobs wait here until the test runs them, in order, as the one render worker would.
struct ManualQueue {
    std::vector<std::pair<std::shared_ptr<DocTileRenderOperation>, std::function<void(bool)>>> jobs;
    DocTileJobSubmit Submit() {
        return [this](std::shared_ptr<DocTileRenderOperation> op, std::function<void(bool)> done) {
            jobs.emplace_back(std::move(op), std::move(done));
        };
    }
    /// Runs every waiting job and then its completion.
    void RunAll() {
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& [op, done] : now)
            done(op->main());
    }
};

struct DocTileViewTest : ::testing::Test {
    OpenFile open;
    std::shared_ptr<CanvasCache> cache = std::make_shared<CanvasCache>();
    ManualQueue queue;
    DocTileLayout layout{reinterpret_cast<pgw_pagination*>(&g_engineToken), NewDocLayoutId()};
    double scale = 1;

    void SetUp() override {
        app_test::EnsureQtApp();
        g_renders = 0;
        g_renderAnswer = 0;
    }
    void TearDown() override { g_renderAnswer = 0; }

    std::unique_ptr<DocTileView> MakeTile() {
        auto tile = std::make_unique<DocTileView>(QRectF(0, 0, kTile, kTile));
        tile->setFadeInTime(std::chrono::milliseconds(0));
        return tile;
    }
    /// What the tile supply does for row `row` of column 0.
    void Configure(DocTileView& tile, int row) {
        tile.setFrame(QRectF(0, row * kTile, kTile, kTile));
        tile.setPagination(layout);
        tile.setOffset(TilePoint{0, row * kTile});
        tile.setFile(open.file());
        tile.setJobSubmit(queue.Submit());
        tile.setRenderCall(&FakeRender);
        tile.setViewMode(kPgwViewMain);
        tile.setCanvasCache(cache);
        tile.setContentsScale(scale);
    }
    /// The tile painted over black.
    QImage Paint(DocTileView& tile) {
        QImage image(int(kTile * scale), int(kTile * scale), QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter painter(&image);
        tile.drawRect(painter, QRectF(0, 0, kTile, kTile));
        return image;
    }
    static uint32_t At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    static bool All(const QImage& image, uint32_t colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(image, x, y) != colour)
                    return false;
        return true;
    }
    uint32_t RowColour(int row) const { return PlaceColour(0, int32_t(row * kTile * scale)); }
};

TEST_F(DocTileViewTest, WhiteUntilItsJobDeliversThenItsPlace) {
    for (const double s : {1.0, 2.0}) {
        scale = s;
        auto tile = MakeTile();
        Configure(*tile, 3);
        EXPECT_EQ(tile->alpha(), 0);
        EXPECT_TRUE(All(Paint(*tile), kUnder));
        // Painting again while the job is on its way (every scroll does) queues nothing more.
        (void)Paint(*tile);
        EXPECT_EQ(queue.jobs.size(), 1u);
        queue.RunAll();
        EXPECT_EQ(tile->alpha(), 1);
        EXPECT_FALSE(tile->invalidated());
        const QImage shown = Paint(*tile);
        EXPECT_TRUE(All(shown, RowColour(3))) << "scale " << s;
        // The canvas is the tile's size in device pixels.
        DRect size{};
        ASSERT_EQ(tile->canvas()->pCanvas()->GetCanvasSize(&size), 0);
        EXPECT_EQ(size.width, int(kTile * s));
        EXPECT_EQ(size.height, int(kTile * s));
        tile->resetForReuse();
        cache->invalidateCache();
    }
}

TEST_F(DocTileViewTest, ComingBackWithinSixTilesShowsTheCanvasWithoutARender) {
    const struct {
        int passed; // tiles rendered between leaving and coming back
        bool cached;
    } cases[] = {{1, true}, {5, true}, {6, false}, {9, false}};
    for (const auto& c : cases) {
        cache->invalidateCache();
        auto tile = MakeTile();
        Configure(*tile, 0);
        (void)Paint(*tile);
        queue.RunAll();
        (void)Paint(*tile);
        // Scrolled on: the same tile object serves the next rows, as the scroll view reuses it.
        for (int row = 1; row <= c.passed; ++row) {
            tile->resetForReuse();
            Configure(*tile, row);
            (void)Paint(*tile);
            queue.RunAll();
            (void)Paint(*tile);
        }
        tile->resetForReuse();
        const int before = g_renders.load();
        Configure(*tile, 0);
        const QImage back = Paint(*tile);
        if (c.cached) {
            EXPECT_TRUE(All(back, RowColour(0))) << c.passed;
            EXPECT_EQ(tile->alpha(), 1) << c.passed;
            EXPECT_TRUE(queue.jobs.empty()) << c.passed;
        } else {
            EXPECT_TRUE(All(back, kUnder)) << c.passed;
            EXPECT_EQ(queue.jobs.size(), 1u) << c.passed;
        }
        queue.RunAll();
        EXPECT_EQ(g_renders.load() - before, c.cached ? 0 : 1) << c.passed;
        EXPECT_TRUE(All(Paint(*tile), RowColour(0))) << c.passed;
        tile->resetForReuse();
    }
}

TEST_F(DocTileViewTest, AStaleJobsCanvasIsNeverShown) {
    for (const bool ranBeforeTheMove : {false, true}) {
        cache->invalidateCache();
        auto tile = MakeTile();
        Configure(*tile, 0);
        (void)Paint(*tile);
        ASSERT_EQ(queue.jobs.size(), 1u);
        auto first = std::move(queue.jobs.front());
        queue.jobs.clear();
        // The job may already be drawing when the tile moves on.
        bool drew = false;
        if (ranBeforeTheMove)
            drew = first.first->main();
        Configure(*tile, 4);
        (void)Paint(*tile);
        if (!ranBeforeTheMove)
            drew = first.first->main();
        EXPECT_EQ(drew, ranBeforeTheMove);
        first.second(drew);
        EXPECT_FALSE(tile->hasCanvas());
        EXPECT_TRUE(All(Paint(*tile), kUnder));
        queue.RunAll();
        EXPECT_TRUE(All(Paint(*tile), RowColour(4))) << ranBeforeTheMove;
        tile->resetForReuse();
    }
    // A tile that goes away with a job on its way is not reached when the job finishes.
    auto tile = MakeTile();
    Configure(*tile, 2);
    (void)Paint(*tile);
    tile.reset();
    queue.RunAll();
}

TEST_F(DocTileViewTest, AFailedRenderLeavesTheTileWhite) {
    // A spare canvas still showing another place is what the job gets.
    {
        auto spare = cache->canvasForRenderingAtSize(int32_t(kTile), int32_t(kTile));
        ASSERT_NE(spare, nullptr);
        (void)FakeRender(nullptr, kPgwViewMain, 0, 280, static_cast<ICanvas*>(spare->pCanvas()),
                         int32_t(kTile), int32_t(kTile), nullptr);
        cache->surrenderCanvasForReuse(std::move(spare));
    }
    g_renderAnswer = kErrBadArgument;
    auto tile = MakeTile();
    Configure(*tile, 1);
    (void)Paint(*tile);
    queue.RunAll();
    EXPECT_EQ(g_renders.load(), 2);
    EXPECT_EQ(cache->reusableCount(), 0u);
    EXPECT_TRUE(All(Paint(*tile), kWhite));
    EXPECT_EQ(tile->alpha(), 1);
    // It does not ask again at every paint; it does once something invalidates it.
    (void)Paint(*tile);
    EXPECT_TRUE(queue.jobs.empty());
    // Its white canvas is not kept as the place's content.
    tile->resetForReuse();
    EXPECT_EQ(cache->count(), 0u);

    g_renderAnswer = 0;
    Configure(*tile, 1);
    (void)Paint(*tile);
    queue.RunAll();
    EXPECT_TRUE(All(Paint(*tile), RowColour(1)));
}

TEST_F(DocTileViewTest, NoCanvasMeansWhite) {
    cache->setCanvasMaker([](int32_t, int32_t, DFontManagerQuartz*) { return nullptr; });
    auto tile = MakeTile();
    Configure(*tile, 0);
    (void)Paint(*tile);
    queue.RunAll();
    EXPECT_FALSE(tile->hasCanvas());
    EXPECT_TRUE(All(Paint(*tile), kWhite));
    EXPECT_TRUE(queue.jobs.empty());
}

// The engine's partial redraw after an edit paints blue where it is asked to.
ResultCode BlueArea(pgw_pagination*, pgw_view_mode, int32_t, int32_t, void* canvas, int32_t width,
                    int32_t height, const ost_rect* area) {
    auto* target = static_cast<TileCanvas*>(static_cast<ICanvas*>(canvas));
    if (area == nullptr || area->x < 0 || area->y < 0 || area->x + area->width > width ||
        area->y + area->height > height)
        return 0x07370902;
    DRect clip{area->x, area->y, area->width, area->height};
    (void)target->SetClipRect(&clip);
    return target->Clear(DRGBValue{0, 0, 0, 255});
}

TEST_F(DocTileViewTest, AnEditedRegionIsRedrawnInPlaceWithoutAJob) {
    scale = 2;
    auto tile = MakeTile();
    {
        ConsoleCapture log;
        tile->refreshRegion(TileRect{1, 1, 2, 2});
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"Attempting to refresh an undrawn PGW Tile!"});
    }
    Configure(*tile, 2);
    (void)Paint(*tile);
    queue.RunAll();
    tile->setRenderCall(&BlueArea);
    // Two regions join; the second reaches past the tile's edge, which is cut off.
    tile->refreshRegion(TileRect{5, 5, 2, 2});
    tile->refreshRegion(TileRect{30, 30, 20, 20});
    EXPECT_EQ(tile->invalidRect(), (TileRect{5, 5, 45, 45}));
    const QImage image = Paint(*tile);
    EXPECT_TRUE(queue.jobs.empty());
    EXPECT_TRUE(tile->invalidRect().isZero());
    EXPECT_EQ(At(image, 10, 10), 0x0000FFu);  // (5, 5) points at scale 2
    EXPECT_EQ(At(image, 79, 79), 0x0000FFu);  // the tile's last pixel
    EXPECT_EQ(At(image, 9, 9), RowColour(2)); // outside the region
}

/// Completions of the real queue, held until the test hands them to the "main thread".
struct PostedTasks {
    std::mutex lock;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost Post() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> hold(lock);
            tasks.push_back(std::move(task));
        };
    }
    void RunAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};

TEST_F(DocTileViewTest, RendersOnTheDocumentsQueueAndAsksAgainAfterACancelAll) {
    PostedTasks posted;
    grid::TileJobQueue renderQueue(posted.Post());
    auto tile = MakeTile();
    Configure(*tile, 1);
    tile->setJobSubmit({});
    tile->setRenderOperationQueue(&renderQueue);
    {
        // A new layout cancels every job while holding the file lock: a job waiting for the
        // lock then finds itself cancelled and draws nothing.
        std::lock_guard<PagewellFile> hold(*open.file());
        EXPECT_TRUE(All(Paint(*tile), kUnder));
        renderQueue.cancelAllOperations();
    }
    renderQueue.waitUntilAllOperationsAreFinished();
    posted.RunAll();
    EXPECT_EQ(g_renders.load(), 0);
    EXPECT_FALSE(tile->hasCanvas());
    // The tile's job was cancelled under it: the next paint asks again.
    EXPECT_TRUE(All(Paint(*tile), kUnder));
    renderQueue.waitUntilAllOperationsAreFinished();
    posted.RunAll();
    EXPECT_EQ(g_renders.load(), 1);
    EXPECT_TRUE(All(Paint(*tile), RowColour(1)));
    EXPECT_EQ(tile->rendersQueued(), 2);
}

TEST_F(DocTileViewTest, TheSupplyConfiguresATileForItsRowAndColumn) {
    ManualScheduler scheduler;
    grid::TiledScrollView view(scheduler);
    view.setTileSize(QSizeF(384, 200));
    DocTileSupply supply;
    supply.file = open.file();
    supply.canvasCache = cache;
    supply.layout = layout;
    supply.contentsScale = 2;
    supply.submit = queue.Submit();
    supply.render = &FakeRender;
    const std::shared_ptr<DocTileView> tile = DocTileForRowColumn(view, 3, 1, 1.0f, supply);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->offset(), (TilePoint{384, 600}));
    EXPECT_EQ(tile->pagination(), layout);
    EXPECT_EQ(tile->viewMode(), kPgwViewMain);
    EXPECT_TRUE(tile->invalidated());
    EXPECT_EQ(tile->frame().size(), QSizeF(384, 200));
    // Its job draws the place in device pixels.
    QImage image(768, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    tile->drawRect(painter, QRectF(0, 0, 384, 200));
    ASSERT_EQ(queue.jobs.size(), 1u);
    EXPECT_EQ(queue.jobs[0].first->offset(), (TilePoint{768, 1200}));
    EXPECT_EQ(queue.jobs[0].first->canvasSize(), (TileSize{768, 400}));
}

} // namespace test_doc_tile_view
