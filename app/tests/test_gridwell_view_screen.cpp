// The screen's view half over real workbooks: selections sent to the engine and drawn from its
// answer (backwards ranges, whole rows, ranges clamped to the sheet), freezing from a split
// past the view or in the first cell, scrolling to cells of each frozen region, the stored
// zoom, dropping the cached tiles an edit covers, and a corpus workbook with frozen panes whose
// grid area shows exactly what `ostx sheet render` draws of the same region, at zoom 1 and 2;
// a locked workbook's padlock and the exit button reach the screen.
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/sheet/grid/selection-view.h"
#include "app/views/tile-job-queue.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-grid-tile.h"
#include "core/rect.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "testsupport/corpus.h"
#include "testsupport/run.h"

namespace gridwell_view_screen_test {

namespace fs = std::filesystem;

/// Tile reports held until the test delivers them, as the main loop would.
struct HeldPosts {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
    }
};

class GridwellViewScreen : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        m_dir = fs::temp_directory_path() / ("gridwell-view-screen-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        m_queue.cancelAllOperations();
        m_queue.waitUntilAllOperationsAreFinished();
        m_posts.runAll();
        // The view half lets go of the grid view before the grid view goes, as the screen does.
        m_screen.reset();
        delete m_widget;
        m_widget = nullptr;
        if (m_file)
            (void)m_file->closeFile();
        m_file.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    /// Opens `path` (the sample workbook when empty) and builds the view half at `viewScale`.
    void Open(const std::string& source = {}, double viewScale = 1.0, QSize size = {320, 416}) {
        m_path = (m_dir / (source.empty() ? "sample.xls" : fs::path(source).filename())).string();
        if (source.empty())
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(m_path));
        else
            fs::copy_file(source, m_path, fs::copy_options::overwrite_existing);
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(m_path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
        GridwellDocumentViewServices services;
        services.scheduler = &m_scheduler;
        services.center = &m_center;
        services.defaults = &m_defaults;
        services.tileQueue = &m_queue;
        services.viewScale = viewScale;
        if (m_tweak)
            m_tweak(services);
        m_screen = std::make_unique<GridwellDocumentView>(m_file, services);
        m_widget = m_screen->newGridwellView(QRect(QPoint(0, 0), size), nullptr);
        // Shown, so that the scroll views' viewports take the sizes of their frames.
        m_widget->show();
        ASSERT_EQ(kResultOk, m_screen->setSheet(0));
    }
    /// The engine's bounds of a cell, in points at the current zoom.
    QRectF Bounds(int row, int column) {
        std::lock_guard<GridwellFile> lock(*m_file);
        EXPECT_EQ(kResultOk, gdw_set_dpi(m_file->file(),
                                         GridwellDpi(m_widget->zoomScale(), m_screen->viewScale())));
        gdw_cell_reference cell{column, row};
        int32_t x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(kResultOk, gdw_get_cell_bounds_from_reference(m_file->file(), 0, &cell, &x, &y,
                                                                &w, &h));
        const double s = m_screen->viewScale();
        return QRectF(x / s, y / s, w / s, h / s);
    }
    void Selection(int32_t* r1, int32_t* c1, int32_t* r2, int32_t* c2) {
        ASSERT_EQ(kResultOk, m_screen->getSelectionFromRow(r1, c1, r2, c2));
    }

    fs::path m_dir;
    std::string m_path;
    ManualScheduler m_scheduler;
    NotificationCenter m_center;
    MemoryUserDefaults m_defaults;
    HeldPosts m_posts;
    grid::TileJobQueue m_queue{m_posts.poster()};
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<GridwellDocumentView> m_screen;
    GridwellView* m_widget = nullptr;
    /// Changes the view half's services before Open builds it.
    std::function<void(GridwellDocumentViewServices&)> m_tweak;
};

// A workbook locked by unsupported functions shows a padlock at the formula field's left end;
// pressing it asks for the list of those cells. The exit-full-screen button reaches the screen.
TEST_F(GridwellViewScreen, PadlockOfALockedWorkbookAndTheExitButtonReachTheScreen) {
    int lists = 0, exits = 0;
    m_tweak = [&](GridwellDocumentViewServices& services) {
        services.hasUnsupportedFormulas = true;
        services.showUnsupportedFormulasView = [&] { ++lists; };
        services.exitFullscreenMode = [&] { ++exits; };
    };
    Open();
    QAction* lock = m_widget->existingLockButton();
    ASSERT_NE(nullptr, lock);
    EXPECT_TRUE(m_widget->formulaTextField()->actions().contains(lock));
    EXPECT_FALSE(lock->icon().isNull());
    EXPECT_TRUE(lock->isVisible());
    lock->trigger();
    EXPECT_EQ(1, lists);
    m_widget->exitFullScreenButton()->click();
    EXPECT_EQ(1, exits);
    EXPECT_EQ(1, lists);
}

TEST_F(GridwellViewScreen, SelectionsReachTheEngineAndAreDrawnFromItsCells) {
    Open({}, 2.0);
    // Row 2, column 5 back to column 1: one rectangle over columns 1 to 5, column 5 active.
    ASSERT_EQ(kResultOk, m_screen->setSelectionFromRow(2, 5, 2, 1));
    int32_t r1 = -1, c1 = -1, r2 = -1, c2 = -1;
    Selection(&r1, &c1, &r2, &c2);
    EXPECT_EQ(2, r1);
    EXPECT_EQ(5, c1);
    EXPECT_EQ(2, r2);
    EXPECT_EQ(1, c2);
    const QRectF col1 = Bounds(2, 1), col5 = Bounds(2, 5);
    EXPECT_EQ(QRectF(col1.left(), col1.top(), col5.right() - col1.left(), col1.height()),
              m_screen->selectionRect());
    EXPECT_EQ(col5, m_screen->activeCell());
    const SelectionView* blue = m_screen->selectionView(kSelectionViewTag);
    ASSERT_NE(nullptr, blue);
    EXPECT_EQ(m_screen->selectionRect(), blue->frame());
    EXPECT_EQ(QRectF(col5.left() - col1.left(), 0, col5.width(), col5.height()),
              blue->activeCell());
    EXPECT_EQ(blue->frame(), m_screen->selectionView(kFreezePane3SelectionViewTag)->frame());
    EXPECT_TRUE(m_screen->selectionView(kCellRefViewTag)->isHidden());

    // A tap on the row header: the whole of row 4, to the right edge of the last column.
    const QRectF row4 = Bounds(4, 0);
    const QSizeF content = m_widget->contentSize();
    ASSERT_EQ(kResultOk, m_screen->setSelectionAtXYWH(-1, int32_t(row4.top() * 2 + 2), 0, 0));
    Selection(&r1, &c1, &r2, &c2);
    EXPECT_EQ(4, r1);
    EXPECT_EQ(4, r2);
    EXPECT_EQ(0, c1);
    EXPECT_EQ(GridwellFile::maxColumns - 1, c2);
    EXPECT_EQ(QRectF(0, row4.top(), content.width(), row4.height()), m_screen->selectionRect());

    // A range reaching past the sheet stops at its last column.
    const QRectF far = Bounds(10, 250);
    ASSERT_EQ(kResultOk, m_screen->setSelectionAtXYWH(int32_t(far.left() * 2 + 1),
                                                      int32_t(far.top() * 2 + 1), 1000000, 1));
    Selection(&r1, &c1, &r2, &c2);
    EXPECT_EQ(250, c1);
    EXPECT_EQ(GridwellFile::maxColumns - 1, c2);
    EXPECT_EQ(content.width(), m_screen->selectionRect().right());

    // In formula mode the red rectangle moves and the engine's selection stays.
    m_screen->setFormulaMode(true);
    const QRectF b2 = Bounds(1, 1);
    ASSERT_EQ(kResultOk, m_screen->setSelectionAtXYWH(int32_t(b2.left() * 2 + 1),
                                                      int32_t(b2.top() * 2 + 1), 0, 0));
    EXPECT_EQ(b2, m_screen->cellRefSelectionRect());
    EXPECT_FALSE(m_screen->selectionView(kCellRefViewTag)->isHidden());
    Selection(&r1, &c1, &r2, &c2);
    EXPECT_EQ(250, c1);
}

TEST_F(GridwellViewScreen, RefreshRebuildsTheSelectionAtANewZoom) {
    Open();
    ASSERT_EQ(kResultOk, m_screen->setSelectionFromRow(1, 1, 3, 2));
    const QRectF atOne = m_screen->selectionRect();
    for (grid::TiledScrollView* v :
         {m_widget->gridScrollView(), m_widget->freezePane1GridScrollView(),
          m_widget->freezePane2GridScrollView(), m_widget->freezePane3GridScrollView()})
        v->setCurrentScale(2.0f);
    ASSERT_EQ(kResultOk, m_screen->refreshSelection());
    const QRectF atTwo = m_screen->selectionRect();
    EXPECT_NEAR(atOne.left() * 2, atTwo.left(), 2);
    EXPECT_NEAR(atOne.width() * 2, atTwo.width(), 2);
    EXPECT_EQ(Bounds(1, 1), m_screen->activeCell());
}

TEST_F(GridwellViewScreen, FreezingFromASplitPastTheViewOrInTheFirstCell) {
    Open();
    // In the first cell: nothing frozen, no error.
    const QRectF a1 = Bounds(0, 0);
    EXPECT_EQ(kResultOk, m_screen->freezePanesAtContentOffset(
                             QPointF(0, 0), QPointF(a1.width() / 2, a1.height() / 2), true));
    EXPECT_FALSE(m_widget->isFreezingPanes());
    // Past the view's width: the scroll position moves so the frozen columns take at most half.
    const QRectF split = Bounds(3, 12);
    const double gridWidth = m_widget->gridScrollView()->width();
    ASSERT_GT(split.left(), gridWidth);
    ASSERT_EQ(kResultOk,
              m_screen->freezePanesAtContentOffset(QPointF(0, 0), split.topLeft(), true));
    ASSERT_TRUE(m_widget->isFreezingPanes());
    const QPointF c = m_widget->freezePane1ContentOffset();
    EXPECT_GT(c.x(), 0);
    EXPECT_LE(split.left() - c.x(), gridWidth * 0.5 + Bounds(3, 0).width());
    EXPECT_EQ(12, m_screen->frozenExtentCellRef().column);
    EXPECT_EQ(3, m_screen->frozenExtentCellRef().row);
    // Saved in the workbook: a restore gives the same split.
    ASSERT_EQ(kResultOk, m_screen->unfreezePanesAndClearPref(false));
    EXPECT_FALSE(m_widget->isFreezingPanes());
    ASSERT_EQ(kResultOk, m_screen->restoreFreezePaneInfo());
    EXPECT_TRUE(m_widget->isFreezingPanes());
    EXPECT_EQ(split.topLeft(), m_widget->freezePane1ExtentOffset());
    // Cleared from the workbook: a restore unfreezes.
    ASSERT_EQ(kResultOk, m_screen->unfreezePanesAndClearPref(true));
    ASSERT_EQ(kResultOk, m_screen->restoreFreezePaneInfo());
    EXPECT_FALSE(m_widget->isFreezingPanes());
}

TEST_F(GridwellViewScreen, ScrollingToCellsOfEachFrozenRegion) {
    Open();
    const QRectF split = Bounds(3, 2);
    ASSERT_EQ(kResultOk,
              m_screen->freezePanesAtContentOffset(QPointF(0, 0), split.topLeft(), false));
    ASSERT_TRUE(m_widget->inViewTree(m_widget->freezePane1GridScrollView()));
    grid::TiledScrollView* pane2 = m_widget->freezePane2GridScrollView();
    grid::TiledScrollView* pane3 = m_widget->freezePane3GridScrollView();
    // The frozen corner: nothing moves.
    m_screen->scrollCellToVisible({1, 1}, false);
    EXPECT_EQ(QPointF(0, 0), m_widget->contentOffset());
    // A frozen row far right: pane 2 (and with it the grid) scrolls sideways only.
    m_screen->scrollCellToVisible({40, 1}, false);
    EXPECT_GT(pane2->contentOffset().x(), split.left());
    EXPECT_EQ(0, m_widget->contentOffset().y());
    EXPECT_EQ(0, pane2->contentOffset().y());
    EXPECT_EQ(pane2->contentOffset().x() - split.left(), m_widget->contentOffset().x());
    // A frozen column far down: pane 3 and the grid scroll down only.
    const double x = m_widget->contentOffset().x();
    m_screen->scrollCellToVisible({0, 200}, false);
    EXPECT_GT(pane3->contentOffset().y(), split.top());
    EXPECT_EQ(x, m_widget->contentOffset().x());
    // A cell hidden under the frozen rows: the grid scrolls so that it starts just after them.
    const QRectF hidden = Bounds(150, 40);
    m_screen->scrollCellToVisible({40, 150}, false);
    // The panes sit at the frames the layout gave them.
    EXPECT_EQ(m_widget->assignedFrame(pane3).size(), QSizeF(pane3->size()));
    EXPECT_EQ(hidden.top() - split.top(), m_widget->contentOffset().y());
}

TEST_F(GridwellViewScreen, ATurnAcrossTheDiagonalLaysTheFrozenPanesOutAgain) {
    Open();
    const QRectF split = Bounds(4, 3);
    ASSERT_EQ(kResultOk,
              m_screen->freezePanesAtContentOffset(QPointF(0, 0), split.topLeft(), false));
    m_widget->setContentOffset(QPointF(64, 100));
    const QPointF offset = m_widget->contentOffset();
    m_screen->windowDidResize(QSize(320, 416));
    m_screen->windowDidResize(QSize(330, 420)); // still portrait
    EXPECT_EQ(0, m_screen->rotations());
    m_widget->resize(416, 320);
    m_screen->windowDidResize(QSize(416, 320));
    EXPECT_EQ(1, m_screen->rotations());
    // The split stays on the same cells and the scroll position does not change.
    EXPECT_TRUE(m_widget->isFreezingPanes());
    EXPECT_EQ(3, m_screen->frozenExtentCellRef().column);
    EXPECT_EQ(4, m_screen->frozenExtentCellRef().row);
    EXPECT_EQ(split.topLeft(), m_widget->freezePane1ExtentOffset());
    EXPECT_EQ(offset, m_widget->contentOffset());
}

TEST_F(GridwellViewScreen, TheStoredZoomOpensTheNextWorkbookWithAbsoluteLimits) {
    m_defaults.Set(kSheetStoredZoomLevel, PropertyValue(2.0));
    Open();
    EXPECT_EQ(2.0, m_widget->zoomScale());
    grid::TiledScrollView* grid = m_widget->gridScrollView();
    EXPECT_EQ(2.0, grid->maximumZoomScale());
    EXPECT_EQ(0.25, grid->minimumZoomScale());
    EXPECT_EQ(0.25, m_widget->freezePane3GridScrollView()->minimumZoomScale());
    EXPECT_EQ(2.0f, m_widget->freezePane2GridScrollView()->currentScale());
    // A zoom's end stores the drawing scale.
    grid->setCurrentScale(3.0f);
    m_center.Post(kSheetZoomChangedNotification, m_widget);
    EXPECT_EQ(3.0, m_defaults.Get(kSheetStoredZoomLevel).AsReal());
}

TEST_F(GridwellViewScreen, InvalidatingPointsDropsTheTilesMeetingItsDevicePixels) {
    TileCache cache;
    // Four pictures at zoom 1 on a two-pixel screen: 384-pixel squares.
    const SheetTilePoint origins[] = {{768, 384}, {1152, 384}, {0, 0}, {1152, 768}};
    for (const SheetTilePoint& o : origins) {
        SurfaceRef ref = cache.getDrawingSurface(SheetTileSize{384, 384});
        ASSERT_TRUE(ref);
        cache.cacheTileDrawing(ref.get(), 0, o, 1.0f);
    }
    // (500, 300, 80, 20) points at scale 2 is (1000, 600, 160, 40) pixels.
    InvalidateCachedTiles(cache, QRectF(500, 300, 80, 20), 0, 2.0, 1.0);
    EXPECT_EQ(2, cache.invalidTileCount());
    const auto cached = [&cache](SheetTilePoint origin) {
        for (const auto& entry : cache.cachedTiles()) {
            if (entry->sheetNumber() == 0 && entry->origin() == origin)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(cached({0, 0}));
    EXPECT_TRUE(cached({1152, 768}));
    EXPECT_FALSE(cached({768, 384}));
    EXPECT_FALSE(cached({1152, 384}));
    // An unbounded rectangle stays unbounded: everything below a row goes.
    InvalidateCachedTiles(cache, QRectF(0, 380, FLT_MAX, FLT_MAX), 0, 2.0, 1.0);
    EXPECT_EQ(3, cache.invalidTileCount());
}

/// Shows the grid until every visible tile of the four scroll views has its picture, faded in.
void RenderAll(GridwellView& view, grid::TileJobQueue& queue, HeldPosts& posts) {
    for (int round = 0; round < 50; ++round) {
        QApplication::processEvents();
        queue.waitUntilAllOperationsAreFinished();
        posts.runAll();
        bool done = true;
        for (grid::TiledScrollView* v :
             {view.gridScrollView(), view.freezePane1GridScrollView(),
              view.freezePane2GridScrollView(), view.freezePane3GridScrollView()}) {
            if (!view.inViewTree(v) && v != view.gridScrollView())
                continue;
            v->layoutTiles();
            for (const grid::TilePtr& t : v->visibleTiles()) {
                auto* tile = static_cast<SheetGridTile*>(t.get());
                done = done && tile->pBackingCanvas() != nullptr && !tile->isDirty();
            }
        }
        if (done)
            break;
    }
    // The pictures fade in over 200 ms of real time.
    std::this_thread::sleep_for(SheetGridTile::kFadeInTime + std::chrono::milliseconds(50));
}

TEST_F(GridwellViewScreen, FrozenCorpusWorkbookShowsWhatTheEngineDraws) {
    const std::string source = testsupport::CorpusDir() + "/poi/spreadsheet/12561-1.xls";
    ASSERT_TRUE(fs::exists(source)) << source;
    Open(source, 1.0, QSize(480, 400));
    ASSERT_EQ(kResultOk, m_screen->restoreFreezePaneInfo());
    ASSERT_TRUE(m_widget->isFreezingPanes());
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        if (zoom != 1.0) {
            for (grid::TiledScrollView* v :
                 {m_widget->gridScrollView(), m_widget->freezePane1GridScrollView(),
                  m_widget->freezePane2GridScrollView(), m_widget->freezePane3GridScrollView()})
                v->setCurrentScale(float(zoom));
            ASSERT_EQ(kResultOk, m_screen->setSheet(0));
            ASSERT_EQ(kResultOk, m_screen->refreshFreezePanes());
            m_widget->reloadData();
        }
        const QPointF c = m_widget->freezePane1ContentOffset();
        const QPointF e = m_widget->freezePane1ExtentOffset();
        const int fw = int(e.x() - c.x()), fh = int(e.y() - c.y());
        // Scrolled away from the split, so that every pane shows a region of its own.
        m_widget->setContentOffset(QPointF(c.x() + 130, c.y() + 170));
        const QPointF o = m_widget->contentOffset();
        ASSERT_EQ(QPointF(c.x() + 130, c.y() + 170), o);
        for (const int tag : {kGridwellViewTagVerticalBorder, kGridwellViewTagHorizontalBorder}) {
            if (QWidget* border = GridwellViewWithTag(m_widget, tag))
                border->hide();
        }
        for (const int tag : {kSelectionViewTag, kFreezePane1SelectionViewTag,
                              kFreezePane2SelectionViewTag, kFreezePane3SelectionViewTag})
            m_screen->selectionView(tag)->setHidden(true);
        RenderAll(*m_widget, m_queue, m_posts);
        const QRect area(35, 70, 480 - 35, 400 - 70);
        const QImage shown =
            m_widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(area.size(), shown.size());

        const int width = int(o.x()) + area.width(), height = int(o.y()) + area.height();
        const std::string png = (m_dir / "expected.png").string();
        const auto run = testsupport::Run(
            {OSTX_OSTX, "sheet", "render", m_path, png, "--dpi",
             std::to_string(GridwellDpi(zoom, 1.0)), "--at", "0,0", "--size",
             std::to_string(width) + "x" + std::to_string(height)});
        ASSERT_EQ(0, run.status) << run.err;
        QImage whole(QString::fromStdString(png));
        ASSERT_FALSE(whole.isNull());
        whole = whole.convertToFormat(QImage::Format_RGB32);
        // The four parts: frozen corner, frozen rows, frozen columns, the scrolled grid.
        int differing = 0;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const int sx = x < fw ? int(c.x()) + x : int(o.x()) + x;
                const int sy = y < fh ? int(c.y()) + y : int(o.y()) + y;
                differing += (shown.pixel(x, y) & 0xFFFFFF) != (whole.pixel(sx, sy) & 0xFFFFFF);
            }
        }
        EXPECT_EQ(0, differing) << "frozen " << fw << "x" << fh << " at " << c.x() << ","
                                << c.y();
    }
}

} // namespace gridwell_view_screen_test
