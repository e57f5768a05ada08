// The container-moving scroll view driven by touch records with exact timestamps: taps that
// reach the content, drags held at the top, releases that do or do not flick and the paths they
// follow, catching a flick, pinches inside and outside the delegate's range, bringing a rectangle
// into view, and the bars' places and thumbs.
#include "app/controls/bm-scroll-view.h"
#include "qt-test-env.h"

#include <QMouseEvent>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bm_scroll_test {

/// Records what the content is handed.
class Content : public QWidget {
public:
    std::vector<std::pair<QEvent::Type, QPoint>> events;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        events.emplace_back(e->type(), e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        events.emplace_back(e->type(), e->position().toPoint());
    }
};

struct Delegate : BmScrollViewDelegate {
    float toolbarHeight() override { return toolbar; }
    float minZoomPct() override { return 50; }
    float maxZoomPct() override { return 200; }
    float currentZoomPct() override { return 100; }
    void scrollViewDidEndZoomWithScale(float scale, QPointF anchor) override {
        zooms.emplace_back(scale, anchor);
    }
    bool atTopOfDoc() override { return top; }
    bool atBottomOfDoc(float& limit) override {
        limit = bottomLimit;
        return bottom;
    }
    void scrollViewDidEndFlickScroll(BmScrollView&, float pixels) override {
        flicks.push_back(pixels);
    }
    void scrollViewDidEndDragging(BmScrollView&, float pixels, bool decelerate) override {
        drags.push_back(pixels);
        EXPECT_FALSE(decelerate);
    }
    void scrollViewTapTouchesEnded(BmScrollView&) override { ++taps; }
    std::optional<Thumb> scrollViewGetVerticalScrollBarPosition(BmScrollView&) override {
        return Thumb{100, 200};
    }
    float toolbar = 0;
    bool top = false;
    bool bottom = false;
    float bottomLimit = 0;
    int taps = 0;
    std::vector<float> flicks;
    std::vector<float> drags;
    std::vector<std::pair<float, QPointF>> zooms;
};

struct ScrollView : ::testing::Test {
    ScrollView() {
        app_test::EnsureQtApp();
        view = std::make_unique<BmScrollView>(QRect(0, 0, 320, 480));
        view->setDelegate(&delegate);
        view->setupScrollbars();
        content = new Content;
        content->setGeometry(0, 0, 320, 5000);
        view->setContentView(content);
    }
    BmTouch T(double x, double y, double time, int id = 0) { return {id, QPointF(x, y), time}; }
    void Down(const BmTouch& t) { view->touchesBegan({t}, {t}); }
    void Move(const BmTouch& t) { view->touchesMoved({t}, {t}); }
    void Up(const BmTouch& t) { view->touchesEnded({t}, {t}); }
    /// A vertical drag of `steps` moves 1/64 s apart at `speed` points per second (times and
    /// places exact in binary), released where the last move ended unless `release` is false.
    void Drag(double speed, int steps, bool release = true) {
        double y = 240;
        double time = 1.0;
        Down(T(100, y, time));
        for (int i = 0; i < steps; ++i) {
            y += speed / 64;
            time += 1.0 / 64;
            Move(T(100, y, time));
        }
        if (release)
            Up(T(100, y, time));
    }
    Delegate delegate;
    std::unique_ptr<BmScrollView> view;
    Content* content = nullptr;
};

TEST_F(ScrollView, ATapReachesTheContentAtTheLift) {
    view->setContentOffset(-300);
    Down(T(50, 60, 1.0));
    Move(T(55, 64, 1.05)); // under the slop
    EXPECT_TRUE(content->events.empty());
    Up(T(55, 64, 1.1));
    EXPECT_EQ(delegate.taps, 1);
    ASSERT_EQ(content->events.size(), 2u);
    EXPECT_EQ(content->events[0].first, QEvent::MouseButtonPress);
    // The press is where the touch went down, in the content's coordinates.
    EXPECT_EQ(content->events[0].second, QPoint(50, 360));
    EXPECT_EQ(content->events[1].first, QEvent::MouseButtonRelease);
    EXPECT_EQ(view->getContentOffset(), -300);
}

TEST_F(ScrollView, DragsStopAtTheTopButMoveInside) {
    Drag(1000, 10, false); // down from the top: held
    EXPECT_EQ(view->mode(), BmScrollView::kModeScrolling);
    EXPECT_EQ(view->getContentOffset(), 0);
    Up(T(100, 240, 2.0));
    // That release flicked; let it end.
    ASSERT_TRUE(view->animationInFlight());
    view->flickAnimation()->setCurrentTime(view->flickAnimation()->duration());
    view->setContentOffset(-200);
    delegate.drags.clear();
    // Up, slowly: three moves inside the slop, then seven of 3 points.
    Drag(-192, 10);
    EXPECT_EQ(view->getContentOffset(), -221);
    ASSERT_EQ(delegate.drags.size(), 1u);
    EXPECT_EQ(delegate.drags[0], -21);
    EXPECT_EQ(view->mode(), BmScrollView::kModeTouchDown);
}

TEST_F(ScrollView, ReleaseSpeeds) {
    struct Case {
        double speed;
        int steps;
        bool flicks;
        float velocity;
    };
    const Case cases[] = {
        {-400, 10, false, -400}, {-800, 10, true, -800}, {-3000, 10, true, -1700},
        {-3000, 3, false, 0}, // fewer than five samples never flick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        view->cancelAllAnimations();
        view->setContentOffset(-1000);
        delegate.flicks.clear();
        delegate.drags.clear();
        Drag(c.speed, c.steps);
        EXPECT_NEAR(view->computeFinalVelocity(), c.velocity, 0.5);
        EXPECT_EQ(view->animationInFlight(), c.flicks);
        EXPECT_EQ(delegate.drags.size(), c.flicks ? 0u : 1u);
        if (c.flicks) {
            // The animation ends at the path's end and reports the distance from the start.
            QPropertyAnimation* animation = view->flickAnimation();
            ASSERT_NE(animation, nullptr);
            EXPECT_EQ(animation->duration(), 1000);
            const float end = float(view->containerFrame().y());
            animation->setCurrentTime(animation->duration());
            EXPECT_FALSE(view->animationInFlight());
            EXPECT_FALSE(view->flickScrollInProgress());
            ASSERT_EQ(delegate.flicks.size(), 1u);
            EXPECT_LT(delegate.flicks[0], 0);
            EXPECT_EQ(view->getScrollContainer()->pos().y(), std::lround(end));
        }
    }
}

TEST_F(ScrollView, CancellingAFlickLeavesItIdle) {
    view->setContentOffset(-1000);
    Drag(-800, 10);
    ASSERT_TRUE(view->animationInFlight());
    ASSERT_TRUE(view->flickScrollInProgress());
    view->cancelAllAnimations();
    EXPECT_FALSE(view->animationInFlight());
    EXPECT_FALSE(view->flickScrollInProgress());
}

TEST_F(ScrollView, SamplesAtOneInstantHaveNoVelocity) {
    view->setContentOffset(-1000);
    Down(T(100, 240, 1.0));
    for (int i = 1; i <= 6; ++i)
        Move(T(100, 240 - 20 * i, 1.0));
    EXPECT_EQ(view->eventIntervals().size(), 6u);
    EXPECT_EQ(view->computeFinalVelocity(), 0);
    Up(T(100, 120, 1.0));
    EXPECT_FALSE(view->animationInFlight());
}

TEST_F(ScrollView, TheFastestFlickMovesForAboutAHalfSecondPlayedOverOne) {
    const BmScrollView::DecelerationPath path =
        view->generateDecelerationPath(1700, QPointF(0, -3000));
    // y = y0 + 1700 t - 1500 t^2 turns back after t = 0.56.
    ASSERT_EQ(path.points.size(), 29u);
    EXPECT_NEAR(path.finalY, -3000 + 1700 * 0.56 - 1500 * 0.56 * 0.56, 0.01);
    EXPECT_EQ(path.duration, 1.0);
    // At the top of the document a downward flick travels at most 100 points.
    delegate.top = true;
    const BmScrollView::DecelerationPath bounded =
        view->generateDecelerationPath(1700, QPointF(0, 0));
    // 1700 t - 1500 t^2 is 96.6 at t = 0.06 and past 100 at the next step.
    EXPECT_NEAR(bounded.finalY, 96.6, 0.01);
    EXPECT_NEAR(bounded.duration, 0.08, 1e-9);
    // Near the bottom an upward flick that would show too little is refused.
    delegate.bottom = true;
    delegate.bottomLimit = 10;
    EXPECT_EQ(view->generateDecelerationPath(-1700, QPointF(0, -3000)).duration, 0);
    view->setContentOffset(-3000);
    Drag(-3000, 10);
    EXPECT_FALSE(view->animationInFlight());
    ASSERT_EQ(delegate.flicks.size(), 1u);
    EXPECT_EQ(delegate.flicks[0], 0);
}

TEST_F(ScrollView, ATouchCatchesAFlickWhereItIsShown) {
    view->setContentOffset(-2000);
    Drag(-1000, 10);
    ASSERT_TRUE(view->animationInFlight());
    view->flickAnimation()->setCurrentTime(300);
    const int shown = view->getScrollContainer()->pos().y();
    EXPECT_GT(shown, int(view->containerFrame().y())); // on its way, not at the end
    Down(T(100, 200, 5.0));
    EXPECT_EQ(view->mode(), BmScrollView::kModeScrolling);
    EXPECT_FALSE(view->animationInFlight());
    EXPECT_TRUE(view->flickScrollInProgress());
    EXPECT_EQ(int(view->getContentOffset()), shown);
    // It scrolls at once, and past the top while the flick counts as running.
    view->setContentOffset(-5);
    double y = 200;
    for (int i = 0; i < 8; ++i)
        Move(T(100, y += 30, 5.0 + (i + 1) / 64.0));
    EXPECT_GT(view->getContentOffset(), 0);
    delegate.drags.clear();
    Up(T(100, y, 5.0 + 8 / 64.0));
    // A fast release ends the drag without a new flick.
    EXPECT_FALSE(view->animationInFlight());
    EXPECT_EQ(delegate.drags.size(), 1u);
    EXPECT_FALSE(view->flickScrollInProgress());
}

TEST_F(ScrollView, PinchesKeepToTheDelegatesRange) {
    auto pinch = [&](QPointF a, QPointF b, const std::vector<std::pair<QPointF, QPointF>>& moves) {
        std::vector<BmTouch> all{{1, a, 1.0}, {2, b, 1.0}};
        view->touchesBegan(all, all);
        EXPECT_TRUE(view->pinchZoomInProgress());
        for (const auto& [p, q] : moves) {
            all = {{1, p, 1.1}, {2, q, 1.1}};
            view->touchesMoved(all, all);
        }
        view->touchesEnded(all, all);
    };
    // 100 points apart; 300 would be 300 % (refused), 150 is 150 %.
    view->setContentOffset(50); // above the top: the anchor's y stays at 0
    pinch(QPointF(0, 0), QPointF(100, 0), {{QPointF(0, 0), QPointF(300, 0)}});
    ASSERT_EQ(delegate.zooms.size(), 1u);
    EXPECT_EQ(delegate.zooms[0].first, 1.0f);
    pinch(QPointF(0, 0), QPointF(100, 0), {{QPointF(0, 0), QPointF(150, 0)}});
    ASSERT_EQ(delegate.zooms.size(), 2u);
    EXPECT_FLOAT_EQ(delegate.zooms[1].first, 1.5f);
    EXPECT_EQ(delegate.zooms[1].second.y(), 0);
    EXPECT_EQ(view->currentScaling(), 1);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 320, 5000));
    EXPECT_FALSE(content->isHidden());
    // Fingers that start at one point: an infinite scale, refused.
    const float before = view->lastScalingUsed();
    pinch(QPointF(40, 40), QPointF(40, 40), {{QPointF(20, 40), QPointF(60, 40)}});
    EXPECT_EQ(view->lastScalingUsed(), before);
}

TEST_F(ScrollView, BringingARectangleIntoView) {
    delegate.toolbar = 40; // 440 points are seen
    struct Case {
        float offset;
        QRectF rect;
        float moved; // 0: nothing reported
        float offsetAfter;
    };
    const Case cases[] = {
        {-1000, QRectF(0, 1100, 50, 20), 0, -1000},     // inside
        {-1000, QRectF(0, 950.5, 50, 20), 49, -951},    // above: down by floor(1000 - 950.5)
        {-1000, QRectF(0, 1430, 50, 20), 10, -1010},    // bottom 1450 past 1440: up by 10
        {-1000, QRectF(0, 1420, 50, 20), 0, -1000},     // bottom at 1440 exactly: inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.y());
        view->setContentOffset(c.offset);
        delegate.drags.clear();
        view->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(view->getContentOffset(), c.offsetAfter);
        if (c.moved == 0) {
            EXPECT_TRUE(delegate.drags.empty());
        } else {
            ASSERT_EQ(delegate.drags.size(), 1u);
            EXPECT_EQ(delegate.drags[0], c.moved);
        }
    }
}

TEST_F(ScrollView, BarsPlacesAndThumbs) {
    BmScrollBar* vertical = view->getVerticalScrollBar();
    BmScrollBar* horizontal = view->getHorizontalScrollBar();
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    EXPECT_EQ(vertical->property("tag").toInt(), 5000);
    EXPECT_EQ(horizontal->property("tag").toInt(), 5001);
    vertical->setFrameLocation(QRect(10, 20, 300, 400));
    EXPECT_EQ(vertical->geometry(), QRect(294, 20, 6, 400));
    horizontal->setFrameLocation(QRect(10, 20, 300, 400));
    EXPECT_EQ(horizontal->geometry(), QRect(10, 394, 300, 6));
    // Hidden until a drag, then placed by the delegate.
    EXPECT_TRUE(vertical->isHidden());
    view->makeScrollBarsVisible(true);
    view->updateScrollBar();
    EXPECT_FALSE(vertical->isHidden());
    EXPECT_EQ(vertical->value(), 100);
    EXPECT_EQ(vertical->size(), 200);
    EXPECT_EQ(horizontal->size(), 0); // not answered
    EXPECT_EQ(vertical->thumbPath(QSizeF(6, 1000)).boundingRect(), QRectF(0, 97, 6, 206));
    horizontal->setValue(500);
    horizontal->setSize(100);
    EXPECT_EQ(horizontal->thumbPath(QSizeF(200, 6)).boundingRect(), QRectF(97, 0, 26, 6));
    view->setShowsVerticalScrollIndicator(false);
    EXPECT_TRUE(vertical->isHidden());
    view->makeScrollBarsVisible(true);
    EXPECT_TRUE(vertical->isHidden());
}

} // namespace bm_scroll_test
