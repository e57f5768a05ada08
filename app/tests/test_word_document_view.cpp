// The word screen's document view and its parts: the scrollbar's thumb and drags (the 300, 400
// and 4,000-point case), the keyboard strip, the find-options panel's three positions and its
// arrangement, and the busy overlay that swallows every input and never appears when hidden
// within half a second.
#include "app/controls/activity-indicator.h"
#include "app/controls/fade.h"
#include "app/views/tiled-scroll-view.h"
#include "app/views/find-options-view.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/scrollbar-view.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace word_document_view_test {

struct BarDelegate : ScrollbarViewDelegate {
    std::vector<float> positions;
    std::vector<std::string> events;
    ScrollbarView* feedBack = nullptr;
    void scrollbarViewDraggedThumbToPosition(ScrollbarView&, float position) override {
        positions.push_back(position);
        // As the screen does: the document scrolls and its offset comes back to the bar.
        if (feedBack)
            feedBack->setCurrentScrollPosition(position);
    }
    void scrollbarViewDidBeginDraggingThumb(ScrollbarView&) override {
        events.push_back("begin");
    }
    void scrollbarViewDidEndDraggingThumb(ScrollbarView&) override { events.push_back("end"); }
};

/// Counts the clicks that reach it.
struct Backdrop : QWidget {
    int presses = 0;
    using QWidget::QWidget;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(ScrollbarView, ThumbFromTheThreeNumbers) {
    app_test::EnsureQtApp();
    struct Case {
        float view, content, position;
        QRectF thumb;
        double scale;
    };
    // Bar 20 x 300 with margins 5 and 2: travel 296.
    const Case cases[] = {
        {400, 4000, 1800, {5, 128, 10, 44}, 252.0 / 3600},   // ratio 0.1: 29 raised to 44
        {400, 4000, 5000, {5, 254, 10, 44}, 252.0 / 3600},   // clamped to 3,600: at the end
        {400, 4000, -30, {5, 2, 10, 44}, 252.0 / 3600},      // clamped to 0
        {400, 400, 0, {5, 2, 10, 296}, 0},                   // no taller than the view
        {400, 200, 50, {5, 2, 10, 296}, 0},                  // shorter: nothing to scroll
        {400, 1e7, 0, {5, 2, 10, 44}, 252.0 / (1e7 - 400)},  // very long: never below 44
        {400, 800, 200, {5, 76, 10, 148}, 148.0 / 400},      // half: 148 tall
    };
    for (const Case& c : cases) {
        ScrollbarView bar(QRect(0, 0, 20, 300));
        bar.setViewHeight(c.view, c.content, c.position);
        EXPECT_EQ(bar.thumbFrame(), c.thumb) << c.view << "/" << c.content << "@" << c.position;
        EXPECT_NEAR(bar.scrollScale(), c.scale, 1e-12);
        EXPECT_GE(bar.currentScrollPosition(), 0.0f);
    }
}

TEST(ScrollbarView, DragsAskForPositionsInsideTheDocument) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(200, 300);
    auto* backdrop = new Backdrop(&window);
    backdrop->setGeometry(0, 0, 200, 300);
    auto* bar = new ScrollbarView(QRect(180, 0, 20, 300), &window);
    BarDelegate delegate;
    bar->setDelegate(&delegate);
    bar->setViewHeight(400, 4000, 1800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Through the window, as a real click is routed: beside the thumb it reaches the backdrop.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 20));
    EXPECT_EQ(backdrop->presses, 1);
    EXPECT_TRUE(delegate.events.empty());

    // On the thumb (y 128 to 172): a drag of 7 points asks for 1,800 + 7 / 0.07 = 1,900.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 150));
    QTest::mouseMove(window.windowHandle(), QPoint(190, 157));
    ASSERT_EQ(delegate.positions.size(), 1u);
    EXPECT_NEAR(delegate.positions[0], 1900, 1e-3);
    // Past the end: the last position, content less view.
    QTest::mouseMove(window.windowHandle(), QPoint(190, 290));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 290));
    ASSERT_EQ(delegate.positions.size(), 2u);
    EXPECT_FLOAT_EQ(delegate.positions[1], 3600);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(backdrop->presses, 1);

    // Movement is measured from the position the document reports back, step by step.
    delegate.positions.clear();
    delegate.feedBack = bar;
    bar->setCurrentScrollPosition(1800);
    bar->panBegan();
    bar->panChanged(7);
    bar->panChanged(7);
    bar->panEnded();
    ASSERT_EQ(delegate.positions.size(), 2u);
    EXPECT_NEAR(delegate.positions[1], 2000, 1e-3);

    // A document no taller than the view sends nothing.
    delegate.positions.clear();
    bar->setViewHeight(400, 400, 0);
    bar->panChanged(20);
    EXPECT_TRUE(delegate.positions.empty());
}

class PagewellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        window.resize(320, 460);
        view = new PagewellView(QRect(0, 0, 320, 460), clock, nullptr, &window);
        window.show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Never leave the application deaf for the next test.
        view->setSpinnerViewShown(false, false);
    }
    bool OverlayVisible() const {
        return controls::WidgetAlpha(view->spinnerContainer()) > 0;
    }

    QApplication* app = app_test::EnsureQtApp(); // before any widget
    ManualScheduler clock;
    QWidget window;
    PagewellView* view = nullptr;
};

TEST_F(PagewellViewTest, KeyboardStripShortensScrollViewAndScrollbar) {
    for (float k : {0.0f, 216.0f, 0.0f}) {
        view->setKeyboardHeight(k, true);
        const int bottom = 460 - int(k);
        EXPECT_EQ(view->docScrollView()->geometry(), QRect(0, 0, 320, bottom)) << k;
        EXPECT_EQ(view->verticalScrollbarView()->geometry(), QRect(300, 0, 20, bottom)) << k;
        const QRect button = view->lowerKeyboardButton()->geometry();
        EXPECT_EQ(button.right() + 1, 320);
        EXPECT_EQ(button.bottom() + 1, bottom);
        EXPECT_EQ(view->exitFullScreenButton()->geometry(), button);
    }
}

TEST_F(PagewellViewTest, ScrollbarFollowsTheScrollViewsHeights) {
    view->docScrollView()->setContentSize(QSizeF(320, 4000));
    view->docScrollView()->setContentOffset(QPointF(0, 500));
    view->layoutSubviews();
    ScrollbarView* bar = view->verticalScrollbarView();
    EXPECT_FLOAT_EQ(bar->viewHeight(), 460);
    EXPECT_FLOAT_EQ(bar->scrollableHeight(), 4000);
    EXPECT_FLOAT_EQ(bar->currentScrollPosition(), 500);
    EXPECT_EQ(bar->horizontalMargins(), 2);
    EXPECT_EQ(bar->verticalMargins(), 2);
    view->setKeyboardHeight(200, false);
    EXPECT_FLOAT_EQ(bar->viewHeight(), 260);
}

TEST_F(PagewellViewTest, FindOptionsPanelPositions) {
    FindOptionsView* panel = view->findOptionsView();
    const int h = panel->sizeThatFits(view->size()).height();
    const int buttonHeight = panel->showHideButton()->height();
    EXPECT_EQ(panel->geometry(), QRect(0, -h, 320, h));
    view->setFindOptionsViewShown(true, true);
    clock.Advance(PagewellView::kPanelAnimationMs);
    EXPECT_EQ(panel->geometry(), QRect(0, buttonHeight - h, 320, h));
    view->setFindOptionsViewOpen(true, false);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, h));
    // The same value again does not move it, animated or not.
    panel->move(0, 7);
    view->setFindOptionsViewOpen(true, true);
    clock.Advance(1000);
    EXPECT_EQ(panel->y(), 7);
    view->setFindOptionsViewShown(false, false);
    EXPECT_EQ(panel->y(), -h);

    // Wider than tall: the panel is told, and its height is the one-row one.
    window.resize(480, 300);
    view->resize(480, 300);
    EXPECT_TRUE(panel->landscape());
    EXPECT_EQ(panel->height(), panel->sizeThatFits(QSize(480, 300)).height());
    view->resize(300, 480);
    EXPECT_FALSE(panel->landscape());
}

TEST_F(PagewellViewTest, OverlayHiddenWithinHalfASecondNeverAppears) {
    view->setSpinnerViewShown(true, true, true);
    clock.Advance(PagewellView::kSpinnerDelayMs - 100);
    EXPECT_FALSE(OverlayVisible());
    EXPECT_FALSE(PagewellView::applicationIgnoringInput());
    view->setSpinnerViewShown(false, true);
    clock.Advance(5000);
    EXPECT_FALSE(OverlayVisible());
    EXPECT_FALSE(view->spinner()->isAnimating());
    EXPECT_FALSE(PagewellView::applicationIgnoringInput());

    // Left alone, it appears after half a second, faded in, and takes the input.
    view->setSpinnerViewShown(true, true, true);
    clock.Advance(PagewellView::kSpinnerDelayMs);
    EXPECT_TRUE(PagewellView::applicationIgnoringInput());
    EXPECT_TRUE(view->spinner()->isAnimating());
    clock.Advance(PagewellView::kPanelAnimationMs);
    EXPECT_DOUBLE_EQ(controls::WidgetAlpha(view->spinnerContainer()), 1.0);
    view->setSpinnerViewShown(false, false);
    EXPECT_FALSE(OverlayVisible());
    EXPECT_FALSE(PagewellView::applicationIgnoringInput());
}

TEST_F(PagewellViewTest, OverlayTakesEveryInput) {
    grid::TiledScrollView* scroll = view->docScrollView();
    scroll->setKineticScrolling(false);
    scroll->setContentSize(QSizeF(320, 4000));
    int clicks = 0;
    QObject::connect(view->exitFullScreenButton(), &QPushButton::clicked, [&] { ++clicks; });
    view->setExitFullScreenButtonHidden(false, false);

    view->setSpinnerViewShown(true, false);
    QTest::keyClick(scroll, Qt::Key_PageDown);
    QTest::mouseClick(view->exitFullScreenButton(), Qt::LeftButton);
    QTest::mousePress(scroll->viewport(), Qt::LeftButton, {}, QPoint(50, 300));
    QTest::mouseMove(scroll->viewport(), QPoint(50, 100));
    QTest::mouseRelease(scroll->viewport(), Qt::LeftButton, {}, QPoint(50, 100));
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(clicks, 0);

    view->setSpinnerViewShown(false, false);
    QTest::keyClick(scroll, Qt::Key_PageDown);
    QTest::mouseClick(view->exitFullScreenButton(), Qt::LeftButton);
    EXPECT_GT(scroll->contentOffset().y(), 0);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PagewellViewTest, OverlayShownTwiceIsLiftedByOneHide) {
    view->setSpinnerViewShown(true, false);
    view->setSpinnerViewShown(true, true);
    view->setSpinnerViewShown(false, false);
    EXPECT_FALSE(PagewellView::applicationIgnoringInput());
    // A delayed show without animation still shows, at once when it falls due.
    view->setSpinnerViewShown(true, false, true);
    clock.Advance(PagewellView::kSpinnerDelayMs);
    EXPECT_TRUE(OverlayVisible());
    EXPECT_TRUE(PagewellView::applicationIgnoringInput());
}

TEST_F(PagewellViewTest, ButtonsAtAlphaZeroTakeNoClicks) {
    int clicks = 0;
    QObject::connect(view->lowerKeyboardButton(), &QPushButton::clicked, [&] { ++clicks; });
    const QPoint at = view->lowerKeyboardButton()->geometry().center();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, view->mapTo(&window, at));
    EXPECT_EQ(clicks, 0);
    view->setLowerKeyboardButtonHidden(false, true);
    clock.Advance(PagewellView::kDefaultAnimationMs);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, view->mapTo(&window, at));
    EXPECT_EQ(clicks, 1);
}

TEST(FindOptionsView, ArrangementAndHeight) {
    app_test::EnsureQtApp();
    FindOptionsView panel(QRect(0, 0, 320, 200));
    const int sw = panel.caseSensitiveSwitch()->width();
    const int sh = panel.caseSensitiveSwitch()->height();
    const int bh = panel.showHideButton()->height();
    EXPECT_EQ(panel.sizeThatFits(QSize(480, 300)), QSize(480, sh + 50 + bh));
    EXPECT_EQ(panel.sizeThatFits(QSize(320, 460)), QSize(320, 2 * sh + 67 + bh));
    EXPECT_EQ(FindOptionsView::tagOf(panel.caseSensitiveSwitch()),
              kFindOptionsViewCaseSensitiveSwitchTag);
    EXPECT_EQ(FindOptionsView::tagOf(panel.replaceField()), kFindOptionsViewReplaceFieldTag);

    // Narrow: two rows of switches.
    EXPECT_EQ(panel.replaceField()->geometry(), QRect(5, 5, 310, 32));
    EXPECT_EQ(panel.caseSensitiveLabel()->geometry(), QRect(5, 47, 320 - sw - 10, sh));
    EXPECT_EQ(panel.caseSensitiveSwitch()->pos(), QPoint(320 - sw - 10 + 5, 47));
    EXPECT_EQ(panel.wholeWordsSwitch()->pos(), QPoint(320 - sw - 10 + 5, 47 + sh + 10));
    EXPECT_EQ(panel.showHideButton()->pos(), QPoint(0, 47 + sh + 10 + sh + 10));

    // Wide: one row.
    panel.setLandscape(true);
    panel.resize(480, 200);
    panel.layoutSubviews();
    EXPECT_EQ(panel.replaceField()->geometry(), QRect(5, 5, 470, 25));
    EXPECT_EQ(panel.caseSensitiveLabel()->geometry(), QRect(5, 40, 240 - sw - 5, sh));
    EXPECT_EQ(panel.wholeWordsLabel()->geometry(), QRect(245, 40, 240 - sw - 10, sh));
    EXPECT_EQ(panel.wholeWordsSwitch()->y(), panel.caseSensitiveSwitch()->y());
    EXPECT_EQ(panel.showHideButton()->pos(), QPoint(0, 40 + sh + 10));
}

TEST(FindOptionsView, BelowTheBandOnlyTheButtonTakesClicks) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(320, 400);
    auto* backdrop = new Backdrop(&window);
    backdrop->setGeometry(0, 0, 320, 400);
    auto* panel = new FindOptionsView(QRect(0, 0, 320, 200), nullptr, &window);
    panel->resize(panel->sizeThatFits(QSize(320, 400)));
    int toggles = 0;
    QObject::connect(panel->showHideButton(), &QPushButton::toggled, [&](bool) { ++toggles; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect button = panel->showHideButton()->geometry();
    // Beside the button, below the band: the document behind gets it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      QPoint(button.right() + 30, button.center().y()));
    EXPECT_EQ(backdrop->presses, 1);
    // In the band: the panel takes it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(160, 42));
    EXPECT_EQ(backdrop->presses, 1);
    // On the button: it toggles (selected while open).
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(panel->showHideButton()->isChecked());
}

} // namespace word_document_view_test
