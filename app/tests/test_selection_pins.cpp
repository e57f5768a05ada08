// The selection view's outline, pins, hit test and pin flip; the pins' drag; the two loupes'
// geometry and what they draw of an observed view; the caret's blink; where the loupes go on
// the screen.
#include "appbase/scheduler.h"
#include "app/views/outline-loupe-view.h"
#include "app/views/pin-view.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/text-selection-view.h"
#include "qt-test-env.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace selection_pins_test {

// Checks selection and loupe geometry through tables of worked cases, and the widgets by setting
// their state and reading back frames, log lines or rendered pixels. Rectangles go in as tile
// container points and come back relative to the view's frame, so the tests place the frame before
// handing over the rectangles. Animations run on a hand-stepped clock, so each phase is exact and
// a leftover timer shows as a pending entry. Points are turned into text to make whole paths
// comparable and failures readable.
std::string Str(QPointF p) {
    return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
}

// Points are joined in order, so a missing, extra or swapped corner makes the strings differ.
// Coordinates are compared to the six decimals std::to_string prints.
std::string Str(const std::vector<QPointF>& v) {
    std::string out;
    for (QPointF p : v)
        out += Str(p);
    return out;
}

/// Rectangles in the tile container as an engine reports a selection: the first line's part
/// from x 120 to the margin, full lines, the last line's part from the margin.
struct OutlineCase {
    const char* name;
    std::vector<QRectF> rects;
    // Each rectangle adds four points, so there are 4, 8 or 12. The path starts at the first
    // line's bottom left, runs up, across and down the right side, then back up the left. Corners
    // that coincide are kept twice, such as {280, 18} where the first line meets the middle block.
    std::vector<QPointF> outline; // view coordinates (frame origin subtracted)
    QRectF startPin, endPin;      // view coordinates
};

TEST(SelectionPins, OutlineFrameAndPinsForOneTwoAndThreeRectangles) {
    app_test::EnsureQtApp();
    const OutlineCase cases[] = {
        {"inside one line",
         {{120, 40, 60, 18}},
         {{0, 18}, {0, 0}, {60, 0}, {60, 18}},
         {0, 0, 2, 18},
         {58, 0, 2, 18}},
        {"two lines, no middle block",
         {{120, 40, 180, 18}, {20, 58, 50, 20}},
         {{100, 18}, {100, 0}, {280, 0}, {280, 18}, {50, 18}, {50, 38}, {0, 38}, {0, 18}},
         {100, 0, 2, 18},
         {48, 18, 2, 20}},
        {"three",
         {{120, 40, 180, 18}, {20, 58, 280, 36}, {20, 94, 70, 18}},
         {{100, 18},
          {100, 0},
          {280, 0},
          {280, 18},
          {280, 18},
          {280, 54},
          {70, 54},
          {70, 72},
          {0, 72},
          {0, 54},
          {0, 54},
          {0, 18}},
         {100, 0, 2, 18},
         {68, 54, 2, 18}},
    };
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextSelectionView view(QRectF(), nullptr);
        // The union is built here independently to check UnionOf. For the two-line case it runs
        // from (20, 40) to (300, 78), so the first line's x of 120 becomes 100 in the view.
        QRectF frame;
        for (const QRectF& r : c.rects)
            frame = frame.isNull() ? r : frame.united(r);
        EXPECT_EQ(caret_tracking::UnionOf(c.rects), frame);
        view.setFrame(frame);
        // The second argument changes its meaning with the count: with two rectangles it is the
        // last line, with three it is the middle block and the last line comes third.
        if (c.rects.size() == 1)
            view.setWithRect(c.rects[0]);
        else if (c.rects.size() == 2)
            view.setWithTopRect(c.rects[0], c.rects[1]);
        else
            view.setWithTopRect(c.rects[0], c.rects[1], c.rects[2]);
        EXPECT_EQ(view.numRects(), int(c.rects.size()));
        EXPECT_EQ(Str(view.createPathForRects()), Str(c.outline));
        EXPECT_EQ(view.startPin()->frame(), c.startPin);
        EXPECT_EQ(view.endPin()->frame(), c.endPin);
        EXPECT_FALSE(view.startPin()->flipped());
        EXPECT_TRUE(view.endPin()->flipped());
        // Unused rectangles are zero ones moved like the others.
        if (c.rects.size() < 3)
            EXPECT_EQ(view.middle().size(), QSizeF(0, 0));
    }
}

TEST(SelectionPins, TouchWithinFifteenPointsOfAPinTakesItSixteenReachesTheDocument) {
    app_test::EnsureQtApp();
    TextSelectionView view(QRectF(), nullptr);
    // A hidden selection takes no touches, as the final check shows, so without this every row of
    // the table would come out as "document".
    view.show();
    // Scrolled: the frame is in content points, the widget shows 300 points higher.
    view.setSuperviewOffset(QPointF(0, 300));
    // Frame, rectangles and touches are all in content points. The scroll offset of 300 must not
    // leak into the hit test, or every touch below would miss.
    view.setFrame(QRectF(20, 400, 200, 40));
    view.setWithTopRect(QRectF(120, 400, 100, 20), QRectF(20, 420, 80, 20));
    // Start pin bar: x 120..122, y 400..420 in the superview; end pin: x 98..100, y 420..440.
    struct Touch {
        // The limits are inclusive on all sides. The start bar grows to x 105..137 and y 385..435,
        // the end bar to x 83..115 and y 405..455. The touches come in pairs, one on a limit and
        // one a point beyond it.
        QPointF at;
        const char* takes; // "start", "end", "document"
    } touches[] = {
        {{105, 395}, "start"},
        {{104, 395}, "document"},
        {{137, 395}, "start"},
        {{138, 395}, "document"},
        {{121, 385}, "start"},
        {{121, 384}, "document"},
        {{115, 450}, "end"},
        {{116, 450}, "document"},
        {{99, 455}, "end"},
        {{99, 456}, "document"},
        {{99, 440}, "end"},
        // Where both grown bars meet, the start pin wins.
        {{110, 425}, "start"},
    };
    for (const Touch& t : touches) {
        SCOPED_TRACE(Str(t.at));
        PinView* pin = view.hitTestInSuperview(t.at);
        // The start pin is compared first and a null pin means the touch is left to the document.
        // A "?" would mean a pin belonging to neither end.
        const std::string got = pin == view.startPin() ? "start"
                                : pin == view.endPin() ? "end"
                                : pin == nullptr       ? "document"
                                                       : "?";
        EXPECT_EQ(got, t.takes);
    }
    view.hide();
    EXPECT_EQ(view.hitTestInSuperview({121, 410}), nullptr) << "a hidden selection takes nothing";
}

TEST(SelectionPins, PinFlipSwapsRolesOnceAndTwiceRestores) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    TextSelectionView view(QRectF(0, 0, 300, 40), &clock);
    view.setWithTopRect(QRectF(100, 0, 200, 20), QRectF(0, 20, 50, 20));
    // The objects are remembered because a flip exchanges the roles of these same two pins and
    // creates none. Afterwards startPin() returns what was the end pin.
    PinView* first = view.startPin();
    PinView* second = view.endPin();
    const QRectF startFrame = first->frame();
    const QRectF endFrame = second->frame();

    view.animatePinFlip();
    EXPECT_EQ(view.startPin(), second);
    EXPECT_EQ(view.endPin(), first);
    EXPECT_FALSE(view.startPin()->flipped());
    EXPECT_TRUE(view.endPin()->flipped());
    // Frames follow the role, not the object: the pin that has become the start takes over the old
    // start's place at once, and only the rotation is animated.
    EXPECT_EQ(view.startPin()->frame(), startFrame);
    EXPECT_EQ(view.endPin()->frame(), endFrame);
    // Each head is where its new orientation puts it: above the start, below the end.
    EXPECT_LT(view.startPin()->pinIconFrame().bottom(), 0.001);
    // The head's frame is relative to its pin, so "below" means at or past the pin's height, not
    // past its bottom edge in the view.
    EXPECT_GE(view.endPin()->pinIconFrame().top(), endFrame.height());
    // The half-turn runs from upside down to upright on the clock.
    EXPECT_DOUBLE_EQ(first->rotation(), std::numbers::pi);
    clock.Advance(TextSelectionView::kPinFlipMs / 2);
    EXPECT_GT(first->rotation(), 0.0);
    EXPECT_LT(first->rotation(), std::numbers::pi);
    // Together with the first half this runs the clock to one and a half times the duration. The
    // rotation must stop at exactly 0 and not swing past it.
    clock.Advance(TextSelectionView::kPinFlipMs);
    EXPECT_EQ(first->rotation(), 0.0);
    EXPECT_EQ(clock.Pending(), 0u) << "the animation ends";

    view.animatePinFlip();
    EXPECT_EQ(view.startPin(), first);
    EXPECT_EQ(view.endPin(), second);
    EXPECT_FALSE(first->flipped());
    EXPECT_TRUE(second->flipped());
    EXPECT_EQ(first->frame(), startFrame);
    EXPECT_EQ(second->frame(), endFrame);
}

TEST(SelectionPins, TopLeftAndBottomRightInclusiveFillOnlyWhatIsAsked) {
    app_test::EnsureQtApp();
    TextSelectionView view(QRectF(10, 10, 100, 20), nullptr);
    view.setWithRect(QRectF(10, 10, 100, 20));
    // -7 is a value the call would not produce, so a result that was never written shows up. The
    // corner is inclusive: a 100 by 20 selection ends at (99, 19) in view coordinates.
    QPointF bottomRight(-7, -7);
    view.getTopLeft(nullptr, &bottomRight);
    EXPECT_EQ(bottomRight, QPointF(99, 19));
    QPointF topLeft(-7, -7);
    view.getTopLeft(&topLeft, nullptr);
    EXPECT_EQ(topLeft, QPointF(0, 0));
}

class RecordingSelectionDelegate : public TextSelectionViewDelegate {
public:
    void textSelectionViewDidBeginDraggingPin(TextSelectionView*, PinView* pin) override {
        // The pin is named by its flipped state, which is false for the start and true for the
        // end. "begin end" is therefore the end pin being picked up, while a bare "end" closes a
        // drag of either pin.
        log.push_back(std::string("begin ") + (pin->flipped() ? "end" : "start"));
    }
    void textSelectionViewDidDragSelectionPin(TextSelectionView*, PinView*, QPointF p) override {
        log.push_back("drag " + Str(p));
    }
    void textSelectionViewDidEndDraggingPin(TextSelectionView*) override { log.push_back("end"); }
    std::vector<std::string> log;
};

TEST(SelectionPins, PinDragReachesTheDelegateInTileContainerPointsOnTheLine) {
    app_test::EnsureQtApp();
    TextSelectionView view(QRectF(), nullptr);
    view.setSuperviewOffset(QPointF(0, 500));
    view.setFrame(QRectF(20, 600, 200, 40));
    view.setWithTopRect(QRectF(120, 600, 100, 20), QRectF(20, 620, 80, 20));
    // Without a delegate nothing is reported (and nothing breaks).
    view.beginPinTouch(view.endPin(), 1);
    view.movePinTouch(view.endPin(), {90, 650}, 1);
    view.endPinTouch(view.endPin());

    RecordingSelectionDelegate delegate;
    view.setDelegate(&delegate);
    // Two fingers at once: the pin ignores them.
    view.beginPinTouch(view.startPin(), 2);
    // The finger count is passed to the move as well as to the beginning, and both have to be
    // ignored, since either one would leave a log entry.
    view.movePinTouch(view.startPin(), {130, 590}, 2);
    EXPECT_TRUE(delegate.log.empty());

    // The start pin's head stands above the line: the point moves half a line down.
    view.beginPinTouch(view.startPin(), 1);
    // The line is 20 high, so y 590 is reported as 600. x is passed on unchanged, and the scroll
    // offset of 500 does not enter into it.
    view.movePinTouch(view.startPin(), {130, 590}, 1);
    view.endPinTouch(view.startPin());
    // The end pin's head stands below: half a line up.
    view.beginPinTouch(view.endPin(), 1);
    view.movePinTouch(view.endPin(), {90, 650}, 1);
    // A cancelled touch is sent through the pin itself and must reach the delegate as the same
    // "end" as a normal release; otherwise the delegate would think the drag was still going on.
    view.endPin()->touchesCancelled();
    const std::vector<std::string> expected = {
        "begin start", "drag " + Str({130, 600}), "end",
        "begin end",   "drag " + Str({90, 640}),  "end",
    };
    EXPECT_EQ(delegate.log, expected);
}

TEST(SelectionPins, PinViewHeadMovesToItsSideOnlyAtTheNextFrame) {
    app_test::EnsureQtApp();
    PinView pin(QRectF(50, 50, 2, 20));
    const double size = PinView::kIconSize;
    // The head is centred on the bar, whose middle is at 1, and rounded down to a whole pixel. Its
    // bottom edge sits at 0, the top of the bar.
    EXPECT_EQ(pin.pinIconFrame(), QRectF(std::floor(1 - size / 2), -size, size, size));
    // Flipping only records the side. The head moves when the next frame is set, so a caller has
    // to flip first and set the frame afterwards, even if the frame stays the same.
    pin.setFlipped(true);
    EXPECT_EQ(pin.pinIconFrame().top(), -size) << "no frame set yet";
    pin.setFrame(QRectF(50, 50, 2, 30));
    EXPECT_EQ(pin.pinIconFrame().top(), 30);
}

// The loupes.

/// A 200 x 100 observed view: red left half, blue right half.
class TwoColours : public QWidget {
public:
    // The size fixes the colour border at x 100 and the view's edges, which the pixel checks below
    // are measured from.
    TwoColours() { resize(200, 100); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(0, 0, 100, 100, Qt::red);
        p.fillRect(100, 0, 100, 100, Qt::blue);
    }
};

QImage Draw(QWidget& loupe) {
    QImage image(loupe.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out the window background. Pixels the loupe does not paint keep the
    // transparent fill, which is what lets a test see the shape outside the circle.
    loupe.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(CaretAndLoupes, RoundLoupeFocalPointLandsAtTheCentreEnlarged) {
    struct Case {
        QSizeF bounds;
        QPointF focal;
    } cases[] = {{{120, 120}, {0, 0}}, {{120, 120}, {50.5, 20.25}}, {{100, 80}, {333, 7}}};
    for (const Case& c : cases) {
        const QTransform t = OutlineLoupeView::ContentTransform(c.bounds, c.focal, 1.2);
        const QPointF centre = t.map(c.focal);
        // The tolerance is one observed point at this magnification. The last case has unequal
        // sides and a focal point far to the right, so its centre must be (50, 40) wherever the
        // focus lies.
        EXPECT_NEAR(centre.x(), c.bounds.width() / 2, 1.2) << Str(c.focal);
        EXPECT_NEAR(centre.y(), c.bounds.height() / 2, 1.2) << Str(c.focal);
        EXPECT_DOUBLE_EQ(t.m11(), 1.2);
    }
}

TEST(CaretAndLoupes, RoundLoupeTopLeftCornerShowsAtTheCentreWithWhiteAround) {
    app_test::EnsureQtApp();
    TwoColours observed;
    OutlineLoupeView loupe(&observed);
    loupe.sizeToFit();
    EXPECT_EQ(loupe.size(), OutlineLoupeView::Artwork().size());
    EXPECT_EQ(loupe.magnification(), 1.2);
    loupe.setFocalPoint(QPointF(0, 0));
    const QImage shot = Draw(loupe);
    // Samples lie 8 pixels off the centre, about 6.7 observed points at 1.2 times. With the focus
    // on the corner, one falls inside the red half and the other outside the view.
    const int cx = loupe.width() / 2, cy = loupe.height() / 2;
    EXPECT_EQ(QColor(shot.pixel(cx + 8, cy + 8)), QColor(Qt::red)) << "the corner, enlarged";
    EXPECT_EQ(QColor(shot.pixel(cx - 8, cy - 8)), QColor(Qt::white)) << "outside the view";
    EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0) << "outside the circle nothing is drawn";
    // Over the boundary between the halves: red left of the centre, blue right of it.
    loupe.setFocalPoint(QPointF(100, 50));
    const QImage middle = Draw(loupe);
    EXPECT_EQ(QColor(middle.pixel(cx - 6, cy)), QColor(Qt::red));
    EXPECT_EQ(QColor(middle.pixel(cx + 6, cy)), QColor(Qt::blue));
    // 1.2 times: 20 points right of the focal point land 24 pixels right of the centre.
    EXPECT_EQ(QColor(middle.pixel(cx + 23, cy)), QColor(Qt::blue));
}

TEST(CaretAndLoupes, LineLoupeLineFillsTwentyOneOfTheLensThirtyOnePoints) {
    struct Case {
        // The scale is 21 divided by the line height, so 14 gives 1.5. Heights above 310 are
        // treated as 310, which keeps the scale from shrinking further: 420 gives the same result.
        double height, scale;
    } cases[] = {{14, 1.5}, {21, 1.0}, {42, 0.5}, {310, 21.0 / 310}, {420, 21.0 / 310}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OutlineSelectionLoupeView::LineScale(c.height), c.scale) << c.height;
    const QRectF line(40, 200, 150, 14);
    // The focal x is in the same coordinates as the line, not an offset into it. At 73 it lies 33
    // points from the line's left edge, and that point must land at the lens centre.
    const QTransform t = OutlineSelectionLoupeView::ContentTransform(line, 73);
    const QPointF centre = t.map(QPointF(73, line.center().y()));
    const QPointF lens = OutlineSelectionLoupeView::kLens.center();
    EXPECT_NEAR(centre.x(), lens.x(), 1.5);
    EXPECT_NEAR(centre.y(), lens.y(), 1.5);
    // The line's top and bottom land 5 points inside the lens.
    EXPECT_NEAR(t.map(line.topLeft()).y(), OutlineSelectionLoupeView::kLens.top() + 5, 1.5);
}

TEST(CaretAndLoupes, LineLoupeDrawsTheFocalPositionAtTheLensCentreOnWhite) {
    app_test::EnsureQtApp();
    TwoColours observed;
    OutlineSelectionLoupeView loupe(&observed);
    loupe.sizeToFit();
    const QRectF lens = OutlineSelectionLoupeView::kLens;
    // The lens is given in widget coordinates, so the fitted widget has to reach its right edge or
    // the samples below would miss the picture.
    ASSERT_GE(loupe.width(), lens.right());
    loupe.setFocalLine(QRectF(0, 40, 200, 14));
    loupe.setFocalX(100);
    const QImage shot = Draw(loupe);
    const int cy = int(lens.center().y());
    EXPECT_EQ(QColor(shot.pixel(int(lens.center().x()) - 4, cy)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(int(lens.center().x()) + 4, cy)), QColor(Qt::blue));
    // The focal line is 14 high at 40..54 inside a 100-high view: the whole lens is covered.
    // Near the left edge of the view the lens shows white beyond it.
    loupe.setFocalX(10);
    // A 14-high line is enlarged 1.5 times, so with the focus at 10 the view's left edge lies 15
    // pixels left of the lens centre. The lens reaches further than that and has to fill the rest
    // with white.
    const QImage edge = Draw(loupe);
    EXPECT_EQ(QColor(edge.pixel(int(lens.left()) + 2, cy)), QColor(Qt::white));
    EXPECT_EQ(QColor(edge.pixel(int(lens.center().x()), cy)), QColor(Qt::red));
}

// The caret.

TEST(CaretAndLoupes, CaretBlinkStartsHalfWayDownAndRestartsAtEveryMove) {
    // The opacity moves linearly through a 1000 ms cycle: from one half down to 0 at 250, up to 1
    // at 750 and back to one half. At 125 it is halfway down, 0.25.
    struct Phase {
        int64_t ms;
        double opacity;
    } phases[] = {{0, 0.5}, {125, 0.25}, {250, 0.0}, {500, 0.5}, {750, 1.0}, {1000, 0.5}};
    for (const Phase& p : phases)
        EXPECT_DOUBLE_EQ(CaretView::BlinkOpacity(p.ms), p.opacity) << p.ms;

    app_test::EnsureQtApp();
    ManualScheduler clock;
    CaretView caret(clock);
    caret.restartBlink();
    clock.Advance(250);
    EXPECT_DOUBLE_EQ(caret.opacity(), 0.0);
    // Restarted without a stop in between. The old blink must be replaced, not joined by a second
    // one, and the opacity returns to one half before the clock moves.
    caret.restartBlink();
    EXPECT_DOUBLE_EQ(caret.opacity(), 0.5);
    EXPECT_EQ(clock.Pending(), 1u) << "one blink at a time";
    caret.stopBlink();
    EXPECT_EQ(clock.Pending(), 0u);
}

// Where the loupes go.

TEST(CaretAndLoupes, PlacementLineLoupeStaysOnScreenAndOffTheKeyboardByHalfItsHeight) {
    const QSizeF loupe(137, 47);
    const QRectF screen(0, 0, 320, 460);
    struct Case {
        const char* name;
        bool atStart;
        QRectF line;
        double keyboard;
        // The loupe is centred on the start line's left edge or the end line's right edge and x is
        // rounded down: 100 - 68.5 gives 31. It is then held within 0..183, since 320 - 137 = 183.
        // The lowest y without a keyboard is 460 - 47 = 413.
        QPointF origin;
    } cases[] = {
        {"start pin mid-screen", true, {100, 200, 80, 18}, 0, {31, 143}},
        {"start pin on the first line is pushed down to 0", true, {100, 4, 80, 18}, 0, {31, 0}},
        {"start pin at the left edge", true, {10, 200, 80, 18}, 0, {0, 143}},
        {"start pin at the right margin stays fully on screen",
         true,
         {310, 200, 8, 18},
         0,
         {183, 143}},
        {"end pin mid-screen", false, {100, 200, 80, 18}, 0, {111, 149}},
        {"end pin near the right edge stays fully on screen",
         false,
         {100, 200, 215, 18},
         0,
         {183, 149}},
        {"end pin below the bottom without keyboard", false, {20, 472, 80, 18}, 0, {31, 413}},
        {"end pin at the bottom over the keyboard",
         false,
         {20, 440, 80, 18},
         216,
         {31, 460 - 216 - 23.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF o =
            caret_tracking::SelectionLoupeOrigin(c.atStart, c.line, loupe, screen, c.keyboard);
        EXPECT_EQ(o, c.origin);
        // With a keyboard the loupe may cover it by half its own height at most. At y 220.5 its
        // bottom is at 267.5, which is 23.5 below the keyboard's top at 244.
        if (c.keyboard > 0)
            EXPECT_LE(o.y() + loupe.height() - (screen.bottom() - c.keyboard), loupe.height() / 2);
    }
}

TEST(CaretAndLoupes, PlacementRoundLoupeFloatsAboveTheFingerInsideTheScreen) {
    const QSizeF loupe(120, 120);
    const QRectF screen(0, 0, 320, 460);
    struct Case {
        const char* name;
        // This point is the loupe's centre, so {160, 200} gives an origin of {100, 140}. The
        // origin is then held to 0..200 across and 0..340 down, the screen's size less 120 each
        // way.
        QPointF raised; // already 10 + H/2 above the finger
        // A keyboard of 216 puts its top at 244, and the centre may go no lower than that. The
        // lowest origin is then 184, leaving the lower half of the loupe over the keys.
        double keyboard;
        QRectF frame;
    } cases[] = {
        {"mid-screen", {160, 200}, 0, {100, 140, 120, 120}},
        {"top-left corner", {5, -40}, 0, {0, 0, 120, 120}},
        {"bottom without keyboard", {160, 450}, 0, {100, 340, 120, 120}},
        {"bottom with keyboard", {160, 450}, 216, {100, 460 - 216 - 60, 120, 120}},
        {"left edge", {20, 200}, 0, {0, 140, 120, 120}},
        {"just inside the right edge", {260, 200}, 0, {200, 140, 120, 120}},
        {"right margin", {300, 200}, 0, {200, 140, 120, 120}},
        {"finger at the window's right edge", {320, 200}, 0, {200, 140, 120, 120}},
        {"top-right corner", {318, -40}, 0, {200, 0, 120, 120}},
        {"bottom-right without keyboard", {315, 470}, 0, {200, 340, 120, 120}},
        {"bottom-right with keyboard", {315, 470}, 216, {200, 460 - 216 - 60, 120, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = caret_tracking::RoundLoupeFrame(c.raised, loupe, screen, c.keyboard);
        EXPECT_EQ(frame, c.frame);
        if (c.keyboard == 0)
            EXPECT_TRUE(screen.contains(frame)) << "the loupe stays inside the window";
    }
    // A tablet-wide view: the right edge is its own, not the phone's.
    EXPECT_EQ(caret_tracking::RoundLoupeFrame({760, 200}, loupe, QRectF(0, 0, 768, 1004), 0),
              QRectF(648, 140, 120, 120));
}

} // namespace selection_pins_test
