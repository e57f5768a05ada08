// The tiled scroll view: which tiles the data source is asked for after a reload, a scroll and
// a zoom; the offset's clamp and bounce limits on every path that scrolls; the zoom end's
// re-tiling (and the small zoom that changes nothing); the live zoom's steps reported to the
// delegate; the delegate's events from the wheel,
// the keys, drags and their coasting; content taller than Qt's widget limit painted where it belongs; hit
// testing, invalidation and a swapped container.
#include "app/views/tiled-scroll-view.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tiled_scroll_view_test {

using grid::Tile;
using grid::TiledScrollView;
using grid::TilePtr;

// Red comes from the row and blue stays at 200, with green from the column, so neighbouring tiles
// differ and a pixel in a grab tells which tile painted it. Tile (1, 1), for instance, is (37, 59,
// 200). Rows repeat only after 256, as 37 and 256 share no factor; negative indexes would give an
// invalid colour.
QColor ColourOf(int row, int col) { return QColor((row * 37) % 256, (col * 59) % 256, 200); }

// Row and column stay -1 until the source assigns them. The counters are not cleared when a tile
// is reused, so a test that wants a fresh count has to zero it itself.
struct CountingTile : Tile {
    int row = -1, col = -1;
    int resets = 0, refreshes = 0, paints = 0;
    void paint(QPainter& p, const QRectF&) override {
        ++paints;
        p.fillRect(frame(), ColourOf(row, col));
    }
    void resetForReuse() override { ++resets; }
    void refresh() override { ++refreshes; }
};

// Each request is logged before a tile is found for it, so the log shows what the view wanted
// whether the tile was new or reused. Comparing made before and after a step shows whether reuse
// sufficed.
struct Source : grid::TiledScrollViewDataSource {
    std::vector<std::tuple<int, int, float>> asked;
    int made = 0;
    bool answersSize = false;
    QSizeF sizeAnswer;
    TilePtr tileForRow(TiledScrollView& view, int row, int col, float scale) override {
        asked.emplace_back(row, col, scale);
        TilePtr tile = view.dequeReusableTile();
        if (!tile) {
            tile = std::make_shared<CountingTile>();
            ++made;
        }
        // The downcast holds because this source creates every tile it can get back from the view.
        // The old row and column must be overwritten, since a reused tile still carries those of
        // its former place.
        auto* t = static_cast<CountingTile*>(tile.get());
        t->row = row;
        t->col = col;
        return tile;
    }
    bool respondsToContentSizeForScale() const override { return answersSize; }
    QSizeF contentSizeForScale(TiledScrollView&, float) override { return sizeAnswer; }
    // Drops the scale, the order and any repeats. A check that a tile was asked for just once
    // therefore needs the size of the raw log as well.
    std::set<std::pair<int, int>> cells() const {
        std::set<std::pair<int, int>> out;
        for (auto& [r, c, s] : asked)
            out.insert({r, c});
        return out;
    }
};

struct Delegate : grid::TiledScrollViewDelegate {
    std::vector<std::string> events;
    bool allowTop = true;
    void tiledScrollViewDidScrollToTop(TiledScrollView&) override { events.push_back("top"); }
    bool tiledScrollViewShouldScrollToTop(TiledScrollView&) override { return allowTop; }
    void tiledScrollViewDidEndZooming(TiledScrollView&, float s) override {
        events.push_back("zoomEnd:" + std::to_string(s));
    }
    void tiledScrollViewDidEndScrollingAnimation(TiledScrollView&) override {
        events.push_back("animEnd");
    }
    void tiledScrollViewDidEndDecelerating(TiledScrollView&) override {
        events.push_back("decelEnd");
    }
    void tiledScrollViewDidEndDragging(TiledScrollView&, bool decel) override {
        events.push_back(decel ? "dragEnd:decel" : "dragEnd");
    }
    void tiledScrollViewWillBeginDragging(TiledScrollView&) override {
        events.push_back("dragBegin");
    }
    void tiledScrollViewDidScroll(TiledScrollView&) override {
        // A run of scroll reports is kept as one entry, so the expected lists fix the order of
        // events without depending on how many steps a movement took. A scroll after any other
        // event starts a new entry.
        if (events.empty() || events.back() != "scroll")
            events.push_back("scroll");
    }
};

// Both ends are included: Cells(0, 2, 0, 2) is nine pairs and Cells(3, 3, 0, 2) is row 3 alone. An
// end below its start gives the empty set.
std::set<std::pair<int, int>> Cells(int r0, int r1, int c0, int c1) {
    std::set<std::pair<int, int>> out;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            out.insert({r, c});
    return out;
}

class TiledScrollViewTest : public ::testing::Test {
protected:
    // Leaves the view at offset 0 with its first nine tiles placed and both logs empty, so a test
    // sees only what it causes itself. Coasting is off, which makes drags end at once; the fling
    // test turns it on again.
    void SetUp() override {
        app_test::EnsureQtApp();
        root.resize(600, 600);
        view = new TiledScrollView(clock, &root);
        view->setKineticScrolling(false);
        view->setShowsVerticalScrollIndicator(false);
        view->setShowsHorizontalScrollIndicator(false);
        // The expected numbers rest on this size, with the scroll indicators off so that they take
        // no room. With content 1000 high, for example, the largest vertical offset is 1000 - 250
        // = 750.
        view->setGeometry(0, 0, 300, 250);
        view->setDataSource(&source);
        view->setTiledDelegate(&delegate);
        view->setContentSize(QSizeF(1000, 1000));
        root.show();
        // The show and resize events have to be handled before the layout and the clearing below,
        // or their effects would land in the first test's log.
        QApplication::processEvents();
        view->layoutTiles();
        source.asked.clear();
        delegate.events.clear();
    }
    // Sends the event straight to the viewport, at (100, 100), which is also where a Ctrl zoom
    // happens. One notch is 120 units and scrolls 60 points; a positive angle scrolls up, so +240
    // takes 120 off the offset.
    void Wheel(int angleY, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF at(100, 100);
        QWheelEvent ev(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angleY),
                       Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &ev);
    }

    QApplication* app = app_test::EnsureQtApp(); // before any widget
    // Time stands still until a test calls Advance or RunDue, so timed ends and coasting give the
    // same result on every run. It is declared before root because members are destroyed in
    // reverse order, and the view goes with root, its parent.
    ManualScheduler clock;
    QWidget root;
    TiledScrollView* view = nullptr;
    Source source;
    Delegate delegate;
};

TEST_F(TiledScrollViewTest, ReloadAsksEveryVisibleTileOnceAndReusesTheOldOnes) {
    const int madeBefore = source.made;
    view->reloadData();
    // The reload only takes the tiles away; the requests come with the next layout. Until then no
    // tile is visible.
    EXPECT_EQ(view->visibleTiles().size(), 0u);
    view->layoutTiles();
    // 300 x 250 over 100-point tiles: rows 0-2, columns 0-2, each once, rows outer.
    ASSERT_EQ(source.asked.size(), 9u);
    EXPECT_EQ(source.cells(), Cells(0, 2, 0, 2));
    EXPECT_EQ(std::get<0>(source.asked[1]), 0);
    EXPECT_EQ(std::get<1>(source.asked[1]), 1);
    EXPECT_EQ(source.made, madeBefore) << "the reload's tiles were reused";
    for (const TilePtr& t : view->visibleTiles()) {
        EXPECT_LT(t->tag(), 0);
        auto* ct = static_cast<CountingTile*>(t.get());
        // Frames are in content points at the tile's own place: row 1, column 2 lies at (200,
        // 100).
        EXPECT_EQ(t->frame(), QRectF(ct->col * 100, ct->row * 100, 100, 100));
    }
    source.asked.clear();
    view->layoutTiles();
    EXPECT_TRUE(source.asked.empty()) << "a layout without movement asks for nothing";
}

TEST_F(TiledScrollViewTest, ScrollAsksOnlyForTheNewlyExposedRowOrColumn) {
    struct Case {
        QPointF to;
        std::set<std::pair<int, int>> asked;
    };
    // The cases run in order on one view, each starting where the last one stopped. At (99, 51)
    // the view reaches to x 399 and y 301, so column 3 is needed for rows 0-3, while one point of
    // column 0 still shows. That is why going back to (0, 0) asks for nothing.
    const Case cases[] = {
        {{0, 40}, {}},                    // short of the boundary below row 2
        {{0, 50}, {}},                    // bottom edge exactly on the boundary
        {{0, 51}, Cells(3, 3, 0, 2)},     // one past it: row 3 only
        {{99, 51}, Cells(0, 3, 3, 3)},    // sideways: column 3 of every placed row
        {{99, 51}, {}},                   // standing still
        {{0, 0}, {}},                     // back inside what is placed
    };
    for (const Case& c : cases) {
        source.asked.clear();
        // Setting the offset lays out the tiles at once; no layoutTiles call is needed before the
        // log is read.
        view->setContentOffset(c.to);
        EXPECT_EQ(source.cells(), c.asked) << c.to.x() << "," << c.to.y();
    }
    // The tiles that left the visible area went to the reuse set, reset.
    EXPECT_GT(view->reusableTileCount(), 0u);
}

TEST_F(TiledScrollViewTest, OffsetLimits) {
    struct Case {
        bool clamped, bounces;
        QPointF in, out;
    };
    // The clamp is a lower limit for each axis on its own: (10, 300) has only x raised to 120, and
    // (200, 10) only y raised to 40. Without a clamp the lower limit is 0, and bouncing lets
    // negative offsets through. In the last case both are in force and the clamp, being the higher
    // limit, decides.
    const Case cases[] = {
        {true, true, {10, 300}, {120, 300}},
        {true, true, {200, 10}, {200, 40}},
        {false, false, {-5, -7}, {0, 0}},
        {false, true, {-5, -7}, {-5, -7}},
        {true, false, {-5, -7}, {120, 40}},
    };
    for (const Case& c : cases) {
        view->setIsClamped(c.clamped);
        view->setClampOffset(QPointF(120, 40));
        view->setBounces(c.bounces);
        view->setContentOffset(c.in);
        EXPECT_EQ(view->contentOffset(), c.out) << c.in.x() << "," << c.in.y();
    }
}

TEST_F(TiledScrollViewTest, ClampHoldsForWheelKeysAndDrags) {
    view->setIsClamped(true);
    view->setClampOffset(QPointF(0, 40));
    // Each way of scrolling starts again from 100, since a view already resting at 40 could not
    // show that the movement was stopped there.
    view->setContentOffset(QPointF(0, 100));
    Wheel(+240); // up by 120
    EXPECT_EQ(view->contentOffset(), QPointF(0, 40));
    view->setContentOffset(QPointF(0, 100));
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(view->contentOffset(), QPointF(0, 40));
    view->setContentOffset(QPointF(0, 100));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    // The pointer goes down by 150, which alone would put the offset at 100 - 150 = -50; the clamp
    // holds it at 40.
    QTest::mouseMove(view->viewport(), QPoint(50, 200));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(50, 200));
    EXPECT_EQ(view->contentOffset(), QPointF(0, 40));
}

TEST_F(TiledScrollViewTest, SmallZoomChangesNothing) {
    view->setMinimumZoomScale(0.5);
    view->setMaximumZoomScale(4);
    view->setZoomScale(1.005);
    source.asked.clear();
    // Ending at 1.005 is too close to 1 to be worth new tiles, so nothing is folded into the
    // current scale, the limits stay as set and no end is reported.
    view->didEndZooming(1.005);
    EXPECT_FLOAT_EQ(view->currentScale(), 1.0f);
    EXPECT_DOUBLE_EQ(view->maximumZoomScale(), 4);
    EXPECT_DOUBLE_EQ(view->minimumZoomScale(), 0.5);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1.005) << "the small live zoom simply stays";
    view->layoutTiles();
    EXPECT_TRUE(source.asked.empty());
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(TiledScrollViewTest, ZoomByTwoRedrawsEveryTileAtTheNewScale) {
    view->setMinimumZoomScale(0.5);
    view->setMaximumZoomScale(4);
    // While the zoom is live the content already measures twice as much, though the tiles are
    // still those drawn at scale 1. The logs are cleared after this step so that the checks below
    // see only the end of the zoom.
    view->setZoomScale(2.0);
    EXPECT_EQ(view->contentSize(), QSizeF(2000, 2000));
    const QPointF offset = view->contentOffset();
    source.asked.clear();
    delegate.events.clear();
    view->didEndZooming(2.0);
    EXPECT_FLOAT_EQ(view->currentScale(), 2.0f);
    // The end moves the live factor into the current scale and returns the live zoom to 1. The
    // limits apply to the live zoom, so they are divided by the same factor: 4 / 2 = 2 and 0.5 / 2
    // = 0.25. The total reach stays the same, as 2 x 2 is again 4.
    EXPECT_DOUBLE_EQ(view->maximumZoomScale(), 2);
    EXPECT_DOUBLE_EQ(view->minimumZoomScale(), 0.25);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1.0);
    EXPECT_EQ(view->contentOffset(), offset);
    EXPECT_EQ(view->contentSize(), QSizeF(2000, 2000)) << "no answer from the source: as zoomed";
    EXPECT_EQ(delegate.events, std::vector<std::string>{"zoomEnd:2.000000"});
    view->layoutTiles();
    EXPECT_EQ(source.cells(), Cells(0, 2, 0, 2));
    for (auto& [r, c, s] : source.asked)
        EXPECT_FLOAT_EQ(s, 2.0f);

    // A source that knows the size at a scale is asked for it.
    source.answersSize = true;
    source.sizeAnswer = QSizeF(700, 5000);
    // The live zoom counts from the current scale, so 0.5 on top of 2 gives 1. The source's odd
    // size of 700 x 5000 could not come from scaling 2000 x 2000, which proves that its answer was
    // used.
    view->setZoomScale(0.5);
    view->didEndZooming(0.5);
    EXPECT_FLOAT_EQ(view->currentScale(), 1.0f);
    EXPECT_EQ(view->contentSize(), QSizeF(700, 5000));
}

TEST_F(TiledScrollViewTest, CtrlWheelZoomsLiveAndEndsAfterAQuietInterval) {
    view->setMinimumZoomScale(0.25);
    view->setMaximumZoomScale(4);
    Wheel(120, Qt::ControlModifier);
    Wheel(120, Qt::ControlModifier);
    // Each notch multiplies the live zoom by 1.1, so two make 1.21 and the third below makes
    // 1.331.
    EXPECT_NEAR(view->zoomScale(), 1.21, 1e-9);
    EXPECT_TRUE(view->isZooming());
    clock.Advance(TiledScrollView::kWheelZoomEndMs - 1);
    EXPECT_FLOAT_EQ(view->currentScale(), 1.0f) << "still zooming";
    Wheel(120, Qt::ControlModifier); // a later step restarts the quiet interval
    clock.Advance(TiledScrollView::kWheelZoomEndMs - 1);
    EXPECT_FLOAT_EQ(view->currentScale(), 1.0f);
    clock.Advance(1);
    // The tolerance is wider than for the live zoom because the current scale is held as a float.
    EXPECT_NEAR(view->currentScale(), 1.331, 1e-5);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1.0);
    EXPECT_FALSE(view->isZooming());
    int ends = 0;
    for (const std::string& e : delegate.events)
        ends += e.rfind("zoomEnd:", 0) == 0;
    EXPECT_EQ(ends, 1);
    // Only the first digits are compared, as the printed float may differ from 1.331 in its last
    // places.
    EXPECT_EQ(delegate.events.back().rfind("zoomEnd:1.33", 0), 0u);
}

// Every change of the live zoom reaches the delegate with the scale it stands at; a step the
// limits refuse reports nothing; the end reports the return to 1 before the zoom's end, and a
// zoom too small to re-tile reports no end (its live scale simply stays).
TEST_F(TiledScrollViewTest, TheDelegateHearsEachLiveZoomStepAndTheReturnToOne) {
    // Adds the zoom steps to the events it inherits, in the same list, so their order relative to
    // the zoom's end can be checked. Four decimals keep the text stable against rounding.
    struct Live : Delegate {
        void tiledScrollViewDidZoom(TiledScrollView& view) override {
            char text[32];
            std::snprintf(text, sizeof text, "live:%.4f", view.zoomScale());
            events.push_back(text);
        }
    } live;
    view->setTiledDelegate(&live);
    view->setMinimumZoomScale(0.25);
    view->setMaximumZoomScale(1.25);
    Wheel(120, Qt::ControlModifier);
    Wheel(120, Qt::ControlModifier);
    // Three notches would give 1.331, above the maximum of 1.25.
    Wheel(120, Qt::ControlModifier); // past the limit: held at 1.25
    Wheel(120, Qt::ControlModifier); // at the limit already: no change, no report
    clock.Advance(TiledScrollView::kWheelZoomEndMs);
    const auto zooms = [&] {
        std::vector<std::string> out;
        for (const std::string& e : live.events) {
            // Zooming around a point away from the origin also moves the offset, so scroll reports
            // mix with the zoom reports and are left out here.
            if (e != "scroll")
                out.push_back(e);
        }
        return out;
    };
    EXPECT_EQ(zooms(), (std::vector<std::string>{"live:1.1000", "live:1.2100", "live:1.2500",
                                               "live:1.0000", "zoomEnd:1.250000"}));

    live.events.clear();
    // The end just before divided the limits by 1.25, which left a maximum of 1. It must be raised
    // first, or there would be no room for a live zoom of 1.005.
    view->setMaximumZoomScale(4);
    view->setZoomScale(1.005);
    view->didEndZooming(1.005);
    EXPECT_EQ(zooms(), (std::vector<std::string>{"live:1.0050"}));
    // The local delegate dies with this function while the view lives until the fixture is torn
    // down, so the view must not go on pointing at it.
    view->setTiledDelegate(&delegate);
}

TEST_F(TiledScrollViewTest, TouchpadPinchZoomsLiveAndEndsAtRelease) {
    view->setMinimumZoomScale(0.25);
    view->setMaximumZoomScale(4);
    const auto send = [this](Qt::NativeGestureType type, double value) {
        // Pinching at the origin keeps the offset at 0, which is why rows and columns 0-2 are the
        // ones redrawn at the end.
        const QPointF at(0, 0);
        QNativeGestureEvent ev(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                               view->viewport()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(view->viewport(), &ev);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.5);
    // Gesture values are increments, each multiplying the zoom by 1 + value: 1.5 x 4/3 = 2.
    send(Qt::ZoomNativeGesture, 1.0 / 3);
    EXPECT_NEAR(view->zoomScale(), 2.0, 1e-12);
    EXPECT_FLOAT_EQ(view->currentScale(), 1.0f);
    source.asked.clear();
    // Lifting the fingers ends the zoom at once, without the quiet interval the wheel needs; the
    // clock is never advanced here.
    send(Qt::EndNativeGesture, 0);
    EXPECT_FLOAT_EQ(view->currentScale(), 2.0f);
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1.0);
    EXPECT_EQ(delegate.events.back(), "zoomEnd:2.000000");
    view->layoutTiles();
    EXPECT_EQ(source.cells(), Cells(0, 2, 0, 2));
}

TEST_F(TiledScrollViewTest, InputGivesTheScrollDelegateItsEvents) {
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(view->contentOffset(), QPointF(0, 120));
    // Wheel steps have no press or release, so the first one counts as the beginning of a drag and
    // a quiet interval as its end. The second step falls within that interval and starts nothing
    // new.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"dragBegin", "scroll"}));
    clock.Advance(TiledScrollView::kWheelScrollEndMs);
    EXPECT_EQ(delegate.events.back(), "dragEnd");

    delegate.events.clear();
    QTest::keyClick(view, Qt::Key_PageDown);
    // A page is the viewport's height less one line step, so a strip of the old content stays in
    // view.
    EXPECT_EQ(view->contentOffset(), QPointF(0, 120 + 250 - TiledScrollView::kLineStep));
    clock.RunDue();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"scroll", "animEnd"}));

    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->contentOffset(), QPointF(0, 750));
    // A key's animation end arrives through the scheduler. Running it before the log is cleared
    // keeps it out of the next check.
    clock.RunDue();
    delegate.events.clear();
    QTest::keyClick(view, Qt::Key_Down); // at the end: nothing moves, nothing is reported
    clock.RunDue();
    EXPECT_TRUE(delegate.events.empty());

    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(delegate.events.back(), "top");

    delegate.events.clear();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 200));
    QTest::mouseMove(view->viewport(), QPoint(140, 100));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(140, 100));
    // The content follows the pointer, so the offset moves the opposite way: 10 to the left and
    // 100 up gives (10, 100).
    EXPECT_EQ(view->contentOffset(), QPointF(10, 100));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"dragBegin", "scroll", "dragEnd"}));
}

TEST_F(TiledScrollViewTest, AFlungDragCoastsToAStopOnTheClock) {
    view->setKineticScrolling(true);
    view->setContentSize(QSizeF(300, 20000));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 240));
    // Five moves of 20 points, 10 ms apart, make 100 points at two points a millisecond. The clock
    // has to advance between them, as the speed at release depends on its time.
    for (int y = 220; y >= 140; y -= 20) {
        clock.Advance(10);
        QTest::mouseMove(view->viewport(), QPoint(150, y));
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(150, 140));
    EXPECT_EQ(view->contentOffset(), QPointF(0, 100));
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"dragBegin", "scroll", "dragEnd:decel"}));
    EXPECT_TRUE(view->isDecelerating());
    clock.Advance(5000);
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(delegate.events.back(), "decelEnd");
    // Two points a millisecond, kept 0.95 a step: about 2 x 16 x 0.95 / 0.05 = 608 further.
    EXPECT_GT(view->contentOffset().y(), 500);
    EXPECT_LT(view->contentOffset().y(), 800);

    // A press while coasting stops it where it stands; a slow drag does not coast.
    delegate.events.clear();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 240));
    for (int y = 220; y >= 140; y -= 20) {
        clock.Advance(10);
        QTest::mouseMove(view->viewport(), QPoint(150, y));
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(150, 140));
    clock.Advance(50);
    // Taken in mid-coast, to be compared after the press and a further second.
    const double coasting = view->contentOffset().y();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 100));
    EXPECT_FALSE(view->isDecelerating());
    EXPECT_EQ(delegate.events.back(), "decelEnd");
    clock.Advance(1000);
    EXPECT_EQ(view->contentOffset().y(), coasting);
    clock.Advance(1000);
    QTest::mouseMove(view->viewport(), QPoint(150, 90));
    // The pause before release lets the drag's speed die away, so the view stays where it was let
    // go.
    clock.Advance(200);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(150, 90));
    EXPECT_EQ(delegate.events.back(), "dragEnd");
    EXPECT_FALSE(view->isDecelerating());

    // Coasting stops at the end of the content.
    view->setContentOffset(QPointF(0, 20000 - 250 - 30));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 240));
    for (int y = 220; y >= 140; y -= 20) {
        clock.Advance(10);
        QTest::mouseMove(view->viewport(), QPoint(150, y));
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(150, 140));
    clock.Advance(5000);
    EXPECT_EQ(view->contentOffset().y(), 20000 - 250);
    EXPECT_FALSE(view->isDecelerating());
}

// Two separate conditions guard the jump: the delegate's consent and the view's own switch. Each
// is refused once while the other allows it.
TEST_F(TiledScrollViewTest, ScrollToTopAsksTheDelegate) {
    view->setContentOffset(QPointF(0, 300));
    delegate.allowTop = false;
    view->scrollToTop();
    EXPECT_EQ(view->contentOffset(), QPointF(0, 300));
    delegate.allowTop = true;
    view->setScrollsToTop(false);
    view->scrollToTop();
    EXPECT_EQ(view->contentOffset(), QPointF(0, 300));
    view->setScrollsToTop(true);
    view->scrollToTop();
    EXPECT_EQ(view->contentOffset(), QPointF(0, 0));
}

TEST_F(TiledScrollViewTest, ContentBeyondQtsWidgetLimitPaintsWhereItBelongs) {
    // Fifty million points: no widget can be that tall, so only the offset carries it.
    view->setContentSize(QSizeF(300, 50'000'000));
    QTest::keyClick(view, Qt::Key_End);
    // The offset has to be a double. Near fifty million a float can hold only multiples of 4, and
    // 49,999,750 is not one.
    const double y = view->contentOffset().y();
    EXPECT_EQ(y, 50'000'000 - 250);
    view->layoutTiles();
    // 49,999,750 / 100 is 499,997.5, so the viewport's top edge cuts tile row 499,997 in half.
    const int firstRow = int(y / 100);
    EXPECT_EQ(view->firstVisibleRow(), firstRow);
    const QImage shot = view->viewport()->grab().toImage();
    // The first pixel row shows tile row firstRow; 50 points lower lies the next row.
    EXPECT_EQ(shot.pixelColor(10, 0), ColourOf(firstRow, 0));
    // Gives 49,999,800 - 49,999,750 = 50; the pixels just above and below that line must come from
    // different rows.
    const int nextTop = int((firstRow + 1) * 100 - y);
    EXPECT_EQ(shot.pixelColor(150, nextTop + 1), ColourOf(firstRow + 1, 1));
    EXPECT_EQ(shot.pixelColor(150, nextTop - 1), ColourOf(firstRow, 1));
}

TEST_F(TiledScrollViewTest, LiveZoomPaintsScaledTilesAroundTheAnchor) {
    view->setMaximumZoomScale(4);
    // With the anchor at the origin the offset stays 0 and the tiles grow to the right and down.
    // The zoom is not ended, so this checks the scaled painting of the old tiles.
    view->setZoomScale(2.0, QPointF(0, 0));
    const QImage shot = view->viewport()->grab().toImage();
    // Tile (0, 0) now covers 200 x 200 screen points; (0, 1) starts at x 200.
    EXPECT_EQ(shot.pixelColor(190, 190), ColourOf(0, 0));
    EXPECT_EQ(shot.pixelColor(210, 10), ColourOf(0, 1));
}

TEST_F(TiledScrollViewTest, HitTestingAndInvalidation) {
    EXPECT_EQ(view->hitTest(QPointF(-1, 5)).kind, TiledScrollView::HitKind::Nothing);
    EXPECT_EQ(view->hitTest(QPointF(150, 150)).kind, TiledScrollView::HitKind::Container);
    // A point inside the view reports the container until the container takes gestures; only then
    // is the tile below the point looked up.
    view->tileContainerView()->setHasGestureRecognizers(true);
    auto hit = view->hitTest(QPointF(150, 150));
    ASSERT_EQ(hit.kind, TiledScrollView::HitKind::Tile);
    EXPECT_EQ(static_cast<CountingTile*>(hit.tile.get())->row, 1);

    // Reads the counters and sets them back to zero, so each call reports only what was refreshed
    // since the one before.
    const auto refreshes = [this] {
        std::set<std::pair<int, int>> out;
        for (const TilePtr& t : view->visibleTiles()) {
            auto* ct = static_cast<CountingTile*>(t.get());
            if (ct->refreshes > 0)
                out.insert({ct->row, ct->col});
            ct->refreshes = 0;
        }
        return out;
    };
    view->invalidateRect(QRectF(500, 500, 10, 10)); // touches no placed tile
    EXPECT_TRUE(refreshes().empty());
    // The area spans x 100-250 and y 50-110. Column 0 ends exactly at 100 and merely shares that
    // edge, which does not count as meeting it.
    view->invalidateRect(QRectF(100, 50, 150, 60)); // meets columns 1-2 of rows 0-1
    EXPECT_EQ(refreshes(), Cells(0, 1, 1, 2));
    source.asked.clear();
    // Invalidating redraws placed tiles where they are; even the whole content brings no request
    // to the source.
    view->invalidateRect(QRectF(0, 0, 1000, 1000));
    EXPECT_TRUE(source.asked.empty());
}

TEST_F(TiledScrollViewTest, SwappedContainerKeepsThePlacedRangeUntilReload) {
    EXPECT_EQ(view->dequeReusableTile(), nullptr);
    // A copy that keeps the tiles alive, so their reset counts can be read after they have left
    // the view.
    const auto old = view->visibleTiles();
    ASSERT_EQ(old.size(), 9u);
    view->setTileContainerView(new grid::TileContainer);
    EXPECT_EQ(view->reusableTileCount(), 9u);
    for (const TilePtr& t : old)
        EXPECT_EQ(static_cast<CountingTile*>(t.get())->resets, 1);
    // The view remembers a range of rows and columns apart from the tiles themselves. The swap
    // empties the container but not that range, so only rows beyond it are requested; reloadData
    // forgets it, and at offset 51 rows 0-3 are then asked for again.
    view->layoutTiles();
    EXPECT_TRUE(source.asked.empty()) << "the range placed before is not asked for again";
    view->setContentOffset(QPointF(0, 51));
    EXPECT_EQ(source.cells(), Cells(3, 3, 0, 2));
    view->reloadData();
    source.asked.clear();
    view->layoutTiles();
    EXPECT_EQ(source.cells(), Cells(0, 3, 0, 2));
}

TEST_F(TiledScrollViewTest, ContentSmallerThanATileStillReachesRowAndColumnOne) {
    view->setContentSize(QSizeF(50, 50));
    view->reloadData();
    view->layoutTiles();
    // Half a tile of content would need only tile (0, 0), but the last row and column reached are
    // never below 1.
    EXPECT_EQ(source.cells(), Cells(0, 1, 0, 1));
}

} // namespace tiled_scroll_view_test
