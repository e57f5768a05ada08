// The spreadsheet grid's tiles over a real workbook: a cached key shows at once, a refresh keeps
// the picture on screen until the new one comes, a failed render is neither shown nor cached, a
// reused tile's late job gives its surface back, and a tile's pixels are those of
// `ostx sheet render` for the same area.
#include "app/sheet/sheet-grid-tile.h"
#include "app/sheet/tile-cache.h"
#include "app/sheet/tile-operation.h"
#include "gridwell-driver.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "testsupport/run.h"

namespace sheet_tile_test {

namespace fs = std::filesystem;

/// Completions held until the test runs them, as the main thread's loop would.
struct HeldPosts {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    int runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
        return int(now.size());
    }
};

class SheetTile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("sheet-tile-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        m_path = (m_dir / "sample.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(m_path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
    }
    void TearDown() override {
        m_queue.cancelAllOperations();
        m_queue.waitUntilAllOperationsAreFinished();
        m_posts.runAll();
        if (m_file)
            (void)m_file->closeFile();
        m_file.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    /// Runs the queued jobs and delivers their reports.
    void Drain() {
        m_queue.waitUntilAllOperationsAreFinished();
        m_posts.runAll();
    }
    std::shared_ptr<SheetGridTile> MakeTile(float side = 384) {
        return SheetGridTile::initWithFrame(QRectF(0, 0, side, side), m_file, &m_queue);
    }

    fs::path m_dir;
    std::string m_path;
    std::shared_ptr<GridwellFile> m_file;
    HeldPosts m_posts;
    grid::TileJobQueue m_queue{m_posts.poster()};
};

/// Whether every pixel of the surface is white.
bool AllWhite(SheetTileSurface* surface) {
    DRect size{};
    int rowBytes = 0;
    const auto* pixels = static_cast<const uint8_t*>(surface->GetPixels32(&rowBytes));
    if (pixels == nullptr || surface->GetCanvasSize(&size) != kResultOk)
        return false;
    for (int y = 0; y < size.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * rowBytes);
        for (int x = 0; x < size.width; ++x)
            if ((row[x] & 0xFFFFFFu) != 0xFFFFFFu)
                return false;
    }
    return true;
}

TEST_F(SheetTile, ARenderedKeyComesBackFromTheCacheWithoutAJob) {
    auto tile = MakeTile();
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    EXPECT_TRUE(tile->isDirty());
    EXPECT_EQ(0.0, tile->alpha());
    ASSERT_EQ(1, tile->rendersQueued());
    Drain();
    ASSERT_NE(nullptr, tile->pBackingCanvas());
    EXPECT_FALSE(tile->isDirty());
    EXPECT_FALSE(AllWhite(tile->pBackingCanvas())); // the sample's table and grid lines
    SheetTileSurface* picture = tile->pBackingCanvas();

    tile->resetForReuse();
    EXPECT_EQ(-1, tile->sheetNumber());
    EXPECT_EQ(nullptr, tile->pBackingCanvas());
    // Back at the same key: the same picture at once, no job, no fade.
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    EXPECT_EQ(picture, tile->pBackingCanvas());
    EXPECT_FALSE(tile->isDirty());
    EXPECT_EQ(1.0, tile->alpha());
    EXPECT_EQ(1, tile->rendersQueued());
    EXPECT_EQ(nullptr, tile->currentOp());
}

TEST_F(SheetTile, ARefreshKeepsThePictureUntilTheNewOneArrives) {
    auto tile = MakeTile();
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    Drain();
    SheetTileSurface* before = tile->pBackingCanvas();
    ASSERT_NE(nullptr, before);
    m_queue.setSuspended(true);
    tile->refresh();
    // Still shown, not blanked (and not cached as clean meanwhile).
    EXPECT_EQ(before, tile->pBackingCanvas());
    EXPECT_GT(tile->alpha(), 0.0);
    EXPECT_TRUE(tile->isDirty());
    EXPECT_EQ(1u, m_queue.operationCount());
    m_queue.setSuspended(false);
    Drain();
    EXPECT_NE(nullptr, tile->pBackingCanvas());
    EXPECT_FALSE(tile->isDirty());
    // The old picture went to the spares.
    EXPECT_EQ(1, tile->cache()->invalidTileCount());
}

TEST_F(SheetTile, AFailedRenderShowsAClearedSurfaceAndIsNeverCached) {
    // The engine draws part of the tile, then fails.
    SheetTileRenderCalls calls;
    calls.renderSheet = [](gdw_file* handle, int32_t sheet, int32_t x, int32_t y) -> ResultCode {
        (void)gdw_render_sheet(handle, sheet, x, y);
        return kErrFailed;
    };
    auto tile = MakeTile();
    tile->setRenderCalls(calls);
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    Drain();
    ASSERT_NE(nullptr, tile->pBackingCanvas());
    EXPECT_TRUE(AllWhite(tile->pBackingCanvas()));
    EXPECT_TRUE(tile->isDirty());
    tile->resetForReuse();
    EXPECT_FALSE(tile->cache()->findCachedTileForSheet(0, SheetTilePoint{0, 0}, 1.0f));

    // The next render of a good engine call shows the sheet again.
    tile->setRenderCalls(SheetTileRenderCalls{});
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    EXPECT_EQ(2, tile->rendersQueued());
    Drain();
    EXPECT_FALSE(tile->isDirty());
    EXPECT_FALSE(AllWhite(tile->pBackingCanvas()));
}

TEST_F(SheetTile, ATileReusedWhileItsJobWaitsGivesTheSurfaceBackAsASpare) {
    auto tile = MakeTile();
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    Drain();
    m_queue.setSuspended(true);
    tile->refresh();
    TileOperation* pending = tile->currentOp();
    ASSERT_NE(nullptr, pending);
    tile->resetForReuse();
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_EQ(nullptr, tile->currentOp());
    // The dirty picture was not cached.
    EXPECT_EQ(0u, tile->cache()->cachedTiles().size());
    m_queue.setSuspended(false);
    Drain();
    EXPECT_EQ(nullptr, tile->pBackingCanvas());
}

TEST_F(SheetTile, ALateReportOfAReplacedJobBecomesASpare) {
    auto tile = MakeTile();
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    m_queue.waitUntilAllOperationsAreFinished();
    // The job ran; before its report arrives the tile moves on. The new job is held back
    // until the late report is delivered: had it run meanwhile, its own report would arrive
    // in the same delivery (seen on a busy machine).
    m_queue.setSuspended(true);
    tile->setTileSheet(0, SheetTilePoint{384, 0}, 1.0f);
    m_posts.runAll();
    EXPECT_EQ(nullptr, tile->pBackingCanvas());
    m_queue.setSuspended(false);
    Drain();
    EXPECT_NE(nullptr, tile->pBackingCanvas());
    EXPECT_EQ(384.0f, tile->origin().x);
}

TEST_F(SheetTile, NoSurfaceLeavesTheTileBlankAndDirty) {
    auto tile = MakeTile();
    tile->cache()->setSurfaceMaker(
        [](int32_t, int32_t, DFontManagerQuartz*) -> SheetTileSurface* { return nullptr; });
    tile->setTileSheet(0, SheetTilePoint{0, 0}, 1.0f);
    Drain();
    EXPECT_EQ(nullptr, tile->pBackingCanvas());
    EXPECT_TRUE(tile->isDirty());
    tile->cache()->setSurfaceMaker(&NewSheetTileSurface);
}

TEST_F(SheetTile, PixelsMatchTheCommandLineRenderOfTheSameArea) {
    struct Case {
        const char* name;
        float zoom, contentsScale;
        SheetTilePoint origin;
        int pixels, dpi;
    };
    const Case cases[] = {
        {"zoom 1 on a one-pixel screen", 1.0f, 1.0f, {0, 0}, 384, 96},
        {"zoom 1 on a two-pixel screen", 1.0f, 2.0f, {0, 0}, 768, 192},
        {"zoom 2, second column of tiles", 2.0f, 1.0f, {384, 0}, 384, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = MakeTile(384.0f * (c.pixels / 384.0f) / c.contentsScale);
        tile->setContentsScale(c.contentsScale);
        tile->setTileSheet(0, c.origin, c.zoom);
        Drain();
        SheetTileSurface* surface = tile->pBackingCanvas();
        ASSERT_NE(nullptr, surface);
        DRect size{};
        ASSERT_EQ(kResultOk, surface->GetCanvasSize(&size));
        ASSERT_EQ(c.pixels, size.width);
        ASSERT_EQ(c.pixels, size.height);
        EXPECT_EQ(c.dpi, SheetTileDpi(c.zoom, c.contentsScale));

        const std::string png = (m_dir / "expected.png").string();
        const auto run = testsupport::Run(
            {OSTX_OSTX, "sheet", "render", m_path, png, "--dpi", std::to_string(c.dpi), "--at",
             std::to_string(int(c.origin.x)) + "," + std::to_string(int(c.origin.y)), "--size",
             std::to_string(c.pixels) + "x" + std::to_string(c.pixels)});
        ASSERT_EQ(0, run.status) << run.err;
        QImage expected(QString::fromStdString(png));
        ASSERT_FALSE(expected.isNull());
        expected = expected.convertToFormat(QImage::Format_RGB32);

        // What the tile paints, through a painter as the screen does.
        QImage shown(c.pixels, c.pixels, QImage::Format_RGB32);
        shown.fill(Qt::black);
        {
            QPainter painter(&shown);
            painter.scale(c.contentsScale, c.contentsScale);
            tile->drawRect(painter, QRectF(0, 0, tile->frame().width(), tile->frame().height()));
        }
        int differing = 0;
        for (int y = 0; y < c.pixels; ++y)
            for (int x = 0; x < c.pixels; ++x)
                differing += (shown.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(0, differing);
        tile->resetForReuse();
    }
}

} // namespace sheet_tile_test
