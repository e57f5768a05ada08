// The caret's blink on the fake clock, the touch view driven by mouse and touch events through
// its table of gestures, and the grab point's frame and one-time picture.
#include "app/controls/caret-views.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>

#include <gtest/gtest.h>

namespace caret_touch_test {

using namespace controls;

// Time moves here only through Advance, so Pending() counts the caret's timers exactly and a tick
// falls only where the test puts it.
TEST(CaretBlink, OneTimerAtMostAndHidingStopsIt) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    Cursor caret(QRect(10, 10, 50, 50), clock);
    EXPECT_EQ(caret.geometry().size(), QSize(0, 0)) << "the frame argument is not used";
    EXPECT_EQ(caret.alpha(), 0);
    caret.setLocation(QRectF(20, 30, 2, 18));
    EXPECT_EQ(caret.geometry(), QRect(20, 30, 2, 18));

    // The second show() meets a caret that is already blinking. A second timer here would make
    // Pending() 2, and a hide() that cancels just one would leave the other ticking.
    caret.show();
    caret.show();
    EXPECT_EQ(clock.Pending(), 1u);
    EXPECT_EQ(caret.alpha(), 1);
    // The blink follows the clock: the first tick may keep the caret visible.
    const std::vector<double> phases = {1, 0, 1, 0};
    for (double expected : phases) {
        clock.Advance(Cursor::kBlinkMs);
        EXPECT_EQ(caret.alpha(), expected) << clock.NowMs();
    }
    caret.start();
    EXPECT_EQ(clock.Pending(), 1u);

    caret.hide();
    EXPECT_EQ(clock.Pending(), 0u);
    EXPECT_FALSE(caret.hasTimer());
    EXPECT_EQ(caret.alpha(), 0);
    // Five periods give a timer that survived hide() the chance to turn the caret visible again.
    clock.Advance(5 * Cursor::kBlinkMs);
    EXPECT_EQ(caret.alpha(), 0);

    // The owner's redraw pattern keeps one timer.
    for (int i = 0; i < 5; ++i) {
        // hide() must cancel what show() scheduled: nothing is pending before the loop, so a timer
        // leaked on each pass would leave five at the end instead of one.
        caret.hide();
        caret.setLocation(QRectF(20 + i, 30, 2, 18));
        caret.show();
    }
    EXPECT_EQ(clock.Pending(), 1u);
}

// Feeds the view real Qt events and turns each delegate call into a line of text, so a test
// compares the whole log, order included. The clock is declared before the view that uses it, so
// it is destroyed after the view.
class TouchViewTest : public ::testing::Test {
protected:
    // GestureTable also calls this by hand for each row, so it must work when repeated: it empties
    // the log and replaces the view, which drops any half-finished gesture. The clock is not
    // reset; scripts use only delays relative to the current time.
    void SetUp() override {
        app_test::EnsureQtApp();
        log.clear();
        view = std::make_unique<TouchDetectingView>(QRect(0, 0, 300, 300), clock);
        view->setTapInterval(400);
        delegate.gotSingleTapAtPoint = [this](TouchDetectingView*, QPointF p) {
            log.push_back("single " + Pt(p));
        };
        delegate.gotDoubleTapAtPoint = [this](TouchDetectingView*, QPointF p) {
            log.push_back("double " + Pt(p));
        };
        delegate.gotTapDragFromPoint = [this](TouchDetectingView*, QPointF a, QPointF b) {
            log.push_back("tapdrag " + Pt(a) + ">" + Pt(b));
        };
        delegate.gotHoverDragFromPoint = [this](TouchDetectingView*, QPointF a, QPointF b) {
            log.push_back("hover " + Pt(a) + ">" + Pt(b));
        };
        delegate.didStopDragging = [this](TouchDetectingView*) { log.push_back("stop"); };
        delegate.didSetNewTransform = [this](TouchDetectingView*) { log.push_back("transform"); };
        view->setDelegate(&delegate);
        view->show();
    }

    // Cuts the fractions off, so the log tells points apart only by whole coordinates.
    static std::string Pt(QPointF p) {
        return std::to_string(int(p.x())) + "," + std::to_string(int(p.y()));
    }

    void Press(QPoint p) { QTest::mousePress(view.get(), Qt::LeftButton, {}, p); }
    void Release(QPoint p) { QTest::mouseRelease(view.get(), Qt::LeftButton, {}, p); }
    // A drag's move event has no button of its own but reports the left one as held. sendEvent
    // delivers at once, so anything the view reports directly is in the log when this returns.
    void Move(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
    }

    /// Runs a script: d down, m move, u up (at the point), a advance (ms in x).
    void Run(const std::vector<std::pair<char, QPoint>>& script) {
        // Events and waits run strictly in script order. An advance reads only x and ignores y,
        // and any letter other than d, m or u counts as one.
        for (const auto& [op, p] : script) {
            switch (op) {
            case 'd':
                Press(p);
                break;
            case 'm':
                Move(p);
                break;
            case 'u':
                Release(p);
                break;
            default:
                clock.Advance(p.x());
                break;
            }
        }
    }

    ManualScheduler clock;
    std::unique_ptr<TouchDetectingView> view;
    TouchDetectingViewDelegate delegate;
    std::vector<std::string> log;
};

TEST_F(TouchViewTest, GestureTable) {
    // b lies 2 and 1 points from a, near enough to pair with it as a double tap; far is 70 and 80
    // points away and begins a tap of its own.
    const QPoint a(50, 60), b(52, 61), far(120, 140);
    const QPoint ms100(100, 0), ms149(149, 0), ms1(1, 0), ms300(300, 0), ms400(400, 0),
        ms1000(1000, 0);
    struct Row {
        const char* what;
        bool hover;
        std::vector<std::pair<char, QPoint>> script;
        std::vector<std::string> expected;
    };
    // Two delays meet in these rows. A lone tap is reported 150 ms after the lift (149 gives
    // nothing, 1 more gives it), while a second tap still pairs within the 400 ms tap interval. So
    // a gap of 100 ms gives only the double, but one of 300 ms gives the single at 150 and then
    // the double as well. With hover dragging on, 400 ms of holding starts a drag, first reported
    // from the point to itself.
    const Row rows[] = {
        {"one tap: a single tap 0.15 s after the lift",
         false,
         {{'d', a}, {'u', a}, {'a', ms149}},
         {}},
        {"one tap, then the delay passes",
         false,
         {{'d', a}, {'u', a}, {'a', ms149}, {'a', ms1}},
         {"single 50,60"}},
        {"two quick taps: a double tap only",
         false,
         {{'d', a}, {'u', a}, {'a', ms100}, {'d', b}, {'u', b}, {'a', ms1000}},
         {"double 52,61"}},
        {"two slow taps still counted: single, then double",
         false,
         {{'d', a}, {'u', a}, {'a', ms300}, {'d', b}, {'u', b}, {'a', ms1000}},
         {"single 50,60", "double 52,61"}},
        {"two taps, the second dragged",
         false,
         {{'d', a},
          {'u', a},
          {'a', ms100},
          {'d', b},
          {'m', far},
          {'m', QPoint(130, 150)},
          {'u', QPoint(130, 150)},
          {'a', ms1000}},
         {"tapdrag 52,61>120,140", "tapdrag 52,61>130,150", "stop"}},
        {"hold and move",
         true,
         {{'d', a}, {'a', ms400}, {'m', far}, {'u', far}, {'a', ms1000}},
         {"hover 50,60>50,60", "hover 50,60>120,140", "stop"}},
        {"hold and lift without moving",
         true,
         {{'d', a}, {'a', ms400}, {'u', a}, {'a', ms1000}},
         {"hover 50,60>50,60", "stop", "single 50,60"}},
        {"a move before the hold: one single tap at the touch-down point",
         true,
         {{'d', a}, {'a', ms100}, {'m', far}, {'a', ms1000}, {'u', far}, {'a', ms1000}},
         {"single 50,60"}},
        {"no hover dragging: holding still reports nothing until the lift",
         false,
         {{'d', a}, {'a', ms1000}, {'u', a}, {'a', ms1000}},
         {"single 50,60"}},
        {"two distant taps are two single taps, the first reported as the second begins",
         false,
         {{'d', a}, {'u', a}, {'a', ms100}, {'d', far}, {'u', far}, {'a', ms1000}},
         {"single 50,60", "single 120,140"}},
    };
    for (const Row& row : rows) {
        SetUp();
        view->setSupportHoverDragging(row.hover);
        Run(row.script);
        EXPECT_EQ(log, row.expected) << row.what;
        // Whatever the script did, the last lift must end the drag, even in rows that log "stop".
        EXPECT_FALSE(view->dragging()) << row.what;
    }
}

TEST_F(TouchViewTest, DisabledViewReportsNothing) {
    view->setSupportHoverDragging(true);
    view->setEnabled(false);
    // 500 ms outlasts both the 400 ms hold and the 150 ms tap delay, so neither timer may report.
    Run({{'d', QPoint(5, 5)}, {'a', QPoint(500, 0)}, {'u', QPoint(5, 5)}, {'a', QPoint(500, 0)}});
    EXPECT_TRUE(log.empty());
}

TEST_F(TouchViewTest, TouchesTwoFingersAndACancelledDrag) {
    const std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice* device = owned.get();
    view->setSupportHoverDragging(true);
    // Two fingers report nothing.
    QTest::touchEvent(view.get(), device).press(0, QPoint(10, 10)).press(1, QPoint(50, 50));
    // Longer than the hold that would start a hover drag with one finger.
    clock.Advance(500);
    // A touch sequence is sent when its temporary object dies at the end of the statement, so both
    // fingers travel in one event.
    QTest::touchEvent(view.get(), device).move(0, QPoint(20, 20)).move(1, QPoint(60, 60));
    QTest::touchEvent(view.get(), device).release(0, QPoint(20, 20)).release(1, QPoint(60, 60));
    clock.Advance(1000);
    EXPECT_TRUE(log.empty());

    // One finger: a hold that turns into a hover drag, then cancelled: no stop.
    QTest::touchEvent(view.get(), device).press(0, QPoint(30, 30));
    clock.Advance(400);
    QTest::touchEvent(view.get(), device).move(0, QPoint(40, 40));
    EXPECT_TRUE(view->dragging());
    QTouchEvent cancel(QEvent::TouchCancel, device);
    QApplication::sendEvent(view.get(), &cancel);
    clock.Advance(1000);
    // An exact match also rules out a "stop" from the cancel and a late single tap in the second
    // that follows.
    EXPECT_EQ(log, (std::vector<std::string>{"hover 30,30>30,30", "hover 30,30>40,40"}));
    // The next touch starts afresh: a move before the hold drags nothing.
    log.clear();
    QTest::touchEvent(view.get(), device).press(0, QPoint(100, 100));
    // A drag flag left over from the cancelled touch would show here, before any movement.
    EXPECT_FALSE(view->dragging());
    clock.Advance(100);
    QTest::touchEvent(view.get(), device).move(0, QPoint(110, 110));
    QTest::touchEvent(view.get(), device).release(0, QPoint(110, 110));
    clock.Advance(1000);
    // The tap is reported where the finger came down, not at 110,110 where it lifted.
    EXPECT_EQ(log, (std::vector<std::string>{"single 100,100"}));
}

TEST_F(TouchViewTest, TransformTellsTheDelegate) {
    view->setTransform(QTransform::fromScale(2, 2));
    EXPECT_EQ(view->transform(), QTransform::fromScale(2, 2));
    EXPECT_EQ(log, (std::vector<std::string>{"transform"}));
}

TEST(GrabPointView, FramesAndAPictureDrawnOnce) {
    app_test::EnsureQtApp();
    SelectionGrabPointView start(true);
    SelectionGrabPointView end(false);
    EXPECT_EQ(start.property("tag").toInt(), 1101);
    EXPECT_EQ(end.property("tag").toInt(), 1102);
    EXPECT_TRUE(start.isHidden());
    EXPECT_EQ(start.geometry(), QRect(0, 0, 32, 44));

    const QRectF visible(0, 0, 320, 480);
    // The height is twice the rectangle's plus 36: 2 x 4 + 36 = 44. The frame's corner lies half
    // its size from the rectangle's: 100 - 16 = 84 and 200 - 22 = 178.
    start.setGrabRect(QRectF(100, 200, 2, 4), visible);
    EXPECT_EQ(start.geometry(), QRect(84, 178, 32, 44));
    // 2 x 400 + 36 would be 836; the frame stops at 640.
    start.setGrabRect(QRectF(100, 200, 2, 400), visible);
    EXPECT_EQ(start.height(), 640);
    // The cursor point is the rectangle's centre: 100 + 1 and 200 + 200.
    EXPECT_EQ(start.getCursorPoint(), QPointF(101, 400));

    end.setGrabRect(QRectF(50, 100, 2, 20), visible);
    end.show();
    const QImage first = end.picture();
    EXPECT_EQ(end.pictureDraws(), 1);
    // The picture has the full 640 height although this frame needs only 2 x 20 + 36 = 76.
    EXPECT_EQ(first.size(), QSize(32, 640));
    // Moves that fire no rule copy the picture; a taller rectangle draws it again.
    for (int i = 1; i <= 5; ++i) {
        end.setGrabRect(QRectF(50 + 10 * i, 100 + 7 * i, 2, 20), visible);
        // grab() forces a paint, so a redraw caused by the move would be counted.
        end.grab();
    }
    EXPECT_EQ(end.pictureDraws(), 1);
    end.setGrabRect(QRectF(50, 100, 2, 30), visible);
    end.grab();
    EXPECT_EQ(end.pictureDraws(), 2);
    // The end handle's knob hangs below the line: blue there, clear above the line.
    const QImage picture = end.picture();
    const int middle = 48; // the frame is 2 x 30 + 36 = 96 high
    EXPECT_EQ(picture.pixelColor(16, middle - 10).alpha(), 0);
    // Column 16 is the middle of the 32 wide frame. Row 48 + 30 + 6 = 84 is past the line's 30
    // points but still inside the 96 high frame.
    EXPECT_GT(picture.pixelColor(16, middle + 30 + 6).blue(), 100);
}

} // namespace caret_touch_test
