// The paging toolbar, its popup panel and its container as widgets on the offscreen platform,
// with a recording delegate and the fake clock: pages and the indicator, a change of height,
// the full-screen button, item lookup, tooltips, the panel's open and close rules, the state
// refresh, presses passing through to the widget behind, and the container's hiding and showing.
#include "appbase/console-log.h"
#include "app/controls/paging-toolbar-view.h"
#include "app/controls/paging-toolbar.h"
#include "app/controls/toolbar-popup-view.h"
#include "app/ui/button-states.h"
#include "app/ui/device-profile.h"
#include "app/ui/rounded-corner-button.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace paging_toolbar_test {

using namespace controls;

QImage Square(int size = 24) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

ToolbarItemPtr Plain(int id, const char* label = "Item") {
    return std::make_shared<ToolbarItem>(id, QString::fromLatin1(label), Square());
}

std::shared_ptr<PopupToolbarItem> Popup(int id, std::vector<ToolbarItemPtr> subs) {
    auto item = std::make_shared<PopupToolbarItem>(id, QStringLiteral("More"), Square());
    item->setItems(std::move(subs));
    return item;
}

class Recorder : public PagingToolbarDelegate {
public:
    void toolbarWillGetItemStateForMultipleItems(PagingToolbar*) override { log.push_back("will"); }
    int toolbarItemState(PagingToolbar*, int itemId) override {
        log.push_back("state " + std::to_string(itemId));
        const auto it = states.find(itemId);
        return it != states.end() ? it->second : 0;
    }
    void toolbarDidGetItemStateForMultipleItems(PagingToolbar*) override { log.push_back("did"); }
    void toolbarItemPressed(PagingToolbar*, int itemId) override {
        log.push_back("pressed " + std::to_string(itemId));
    }
    std::vector<std::string> log;
    std::map<int, int> states;
};

/// What lies behind the toolbar: takes every press it gets.
class Behind : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class PagingToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        window.resize(320, 480);
        behind = new Behind(&window);
        behind->setGeometry(0, 0, 320, 480);
        toolbar = new PagingToolbar(QRect(0, 0, 320, 480), clock, phone, &window);
        toolbar->setDelegate(&recorder);
        window.show();
        QCoreApplication::sendPostedEvents();
    }

    void SetItems(std::vector<ToolbarItemPtr> items) {
        toolbar->setItems(std::move(items));
        QCoreApplication::sendPostedEvents();
    }

    QWidget* ControlFor(int id) const {
        for (QWidget* c : toolbar->controls())
            if (PagingToolbar::ControlTag(c) == id)
                return c;
        return nullptr;
    }

    QWidget* PanelControlFor(int id) const {
        for (QWidget* c : toolbar->popupToolbar()->controls())
            if (PagingToolbar::ControlTag(c) == id)
                return c;
        return nullptr;
    }

    /// Where `w`'s centre lies in the window.
    QPoint CentreInWindow(const QWidget* w) const { return w->mapTo(&window, w->rect().center()); }

    /// The widget a press at `p` (in the window) goes to, as the platform finds it.
    QWidget* Target(QPoint p) const { return window.childAt(p); }

    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(recorder.log);
        return out;
    }

    // The clock outlives the widgets, the application precedes them.
    ManualScheduler clock;
    FixedDeviceProfile phone;
    bool m_app = (app_test::EnsureQtApp(), true);
    QWidget window;
    Behind* behind = nullptr;
    Recorder recorder;
    PagingToolbar* toolbar = nullptr;
};

TEST_F(PagingToolbarTest, ItemsAskTheirStatesAndFitOnePage) {
    recorder.states = {{1, 1}, {2, 2}};
    SetItems({Plain(1), Plain(2), Plain(3)});
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"will", "state 1", "state 2", "state 3", "did"}));
    auto* disabled = dynamic_cast<ToolbarIconButton*>(ControlFor(1));
    auto* selected = dynamic_cast<ToolbarIconButton*>(ControlFor(2));
    ASSERT_TRUE(disabled && selected);
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_FALSE(disabled->isSelected());
    EXPECT_TRUE(selected->isEnabled());
    EXPECT_TRUE(selected->isSelected());
    ASSERT_EQ(toolbar->pages().size(), 1u);
    // The one page fills the strip, and the bar lies along the bottom: 24 + 2·5 + 7 high.
    EXPECT_EQ(toolbar->pages()[0]->geometry(), QRect(QPoint(0, 0), toolbar->scrollView()->size()));
    EXPECT_EQ(toolbar->backgroundView()->geometry(), QRect(0, 439, 320, 41));
    EXPECT_EQ(toolbar->getToolbarRect(), QRect(0, 439, 320, 41));
    EXPECT_EQ(toolbar->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(toolbar->scrollView()->contentSize(), toolbar->scrollView()->size());
}

TEST_F(PagingToolbarTest, ManyItemsMakeTwoPagesAndTheIndicatorFollowsTheStrip) {
    std::vector<ToolbarItemPtr> items;
    for (int id = 1; id <= 8; ++id)
        items.push_back(Plain(id));
    SetItems(items);
    ASSERT_EQ(toolbar->pages().size(), 2u);
    EXPECT_EQ(toolbar->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(toolbar->scrollView()->contentSize(), QSize(640, 24));
    EXPECT_EQ(toolbar->pages()[1]->geometry(), QRect(320, 5, 320, 24));
    // A swipe to the left settles on the second page.
    PagingStrip* strip = toolbar->scrollView();
    const QPoint gap(strip->width() - 2, strip->height() - 2);
    QTest::mousePress(strip, Qt::LeftButton, {}, gap);
    QTest::mouseMove(strip, gap - QPoint(150, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, gap - QPoint(150, 0));
    clock.Advance(1000);
    EXPECT_EQ(strip->contentOffsetX(), 320);
    EXPECT_EQ(toolbar->pageControl()->currentPage(), 1);
}

TEST_F(PagingToolbarTest, AChangeOfHeightAloneMovesTheBarAndKeepsThePages) {
    std::vector<ToolbarItemPtr> items;
    for (int id = 1; id <= 8; ++id)
        items.push_back(Plain(id));
    SetItems(items);
    toolbar->setEnableHideToolbar(true);
    toolbar->setItems(items); // a full layout with the button
    QCoreApplication::sendPostedEvents();
    const std::vector<QWidget*> pages = toolbar->pages();
    QWidget* button = toolbar->hideToolbarControl();
    const QRect strip = toolbar->scrollView()->geometry();
    const QRect indicator = toolbar->pageControl()->geometry();
    const QRect bar = toolbar->backgroundView()->geometry();
    const QRect hide = button->geometry();
    const QRect divider = toolbar->toolbarDivider()->geometry();
    window.resize(320, 520);
    toolbar->resize(320, 520);
    EXPECT_EQ(toolbar->pages(), pages);
    EXPECT_EQ(toolbar->scrollView()->geometry(), strip.translated(0, 40));
    EXPECT_EQ(toolbar->pageControl()->geometry(), indicator.translated(0, 40));
    EXPECT_EQ(toolbar->backgroundView()->geometry(), bar.translated(0, 40));
    EXPECT_EQ(button->geometry(), hide.translated(0, 40));
    EXPECT_EQ(toolbar->toolbarDivider()->geometry(), divider.translated(0, 40));
    // A change of width is a full layout: new pages.
    toolbar->resize(300, 520);
    EXPECT_NE(toolbar->pages(), pages);
}

TEST_F(PagingToolbarTest, APageWithoutRoomLogsAndKeepsTheEarlierPages) {
    auto* wide = new QWidget();
    wide->resize(400, 20);
    ConsoleCapture capture;
    SetItems({Plain(1), std::make_shared<CustomControlToolbarItem>(wide), Plain(3)});
    EXPECT_EQ(toolbar->pages().size(), 1u);
    const auto lines = capture.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPagingNoRoomMessage), 1);
}

TEST_F(PagingToolbarTest, ACustomItemWithoutAControlTakesNoRoom) {
    SetItems({Plain(1), std::make_shared<CustomControlToolbarItem>(nullptr), Plain(2)});
    ASSERT_EQ(toolbar->pages().size(), 1u);
    EXPECT_EQ(toolbar->controls()[1], nullptr);
    SetItems({});
}

TEST_F(PagingToolbarTest, FullScreenButtonAndDividerOnlyWithItems) {
    toolbar->setEnableHideToolbar(true);
    SetItems({});
    EXPECT_TRUE(toolbar->hideToolbarControl()->isHidden());
    EXPECT_TRUE(toolbar->toolbarDivider()->isHidden());
    SetItems({Plain(1), Plain(2)});
    QWidget* button = toolbar->hideToolbarControl();
    QWidget* divider = toolbar->toolbarDivider();
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(divider->isHidden());
    // The pages end where the divider starts; the button is centred right of it.
    EXPECT_EQ(toolbar->scrollView()->width(), divider->x());
    EXPECT_EQ(divider->x(), 320 - (button->width() + 30));
    const int from = divider->geometry().right() + 1;
    EXPECT_LE(std::abs((button->x() - from) - (320 - button->geometry().right() - 1)), 1);
    EXPECT_EQ(toolbar->getToolbarItemForId(kHideToolbarItemId)->label(), "Full Screen");
    // Its press reaches the delegate with the reserved identifier.
    TakeLog();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed -2"});
    toolbar->setEnableHideToolbar(false);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(divider->isHidden());
    EXPECT_EQ(toolbar->getToolbarItemForId(kHideToolbarItemId), nullptr);
}

TEST_F(PagingToolbarTest, ItemLookupSearchesSubItemsRightAfterTheirPopupItem) {
    auto inPopup = Plain(5, "inside");
    auto later = Plain(5, "later");
    SetItems({Plain(1), Popup(2, {Plain(4), inPopup}), later});
    EXPECT_EQ(toolbar->getToolbarItemForId(5), inPopup.get());
    EXPECT_EQ(toolbar->getToolbarItemForId(2)->label(), "More");
    EXPECT_EQ(toolbar->getToolbarItemForId(9), nullptr);
    EXPECT_EQ(toolbar->getToolbarItemForId(kHideToolbarItemId), nullptr);
}

TEST_F(PagingToolbarTest, TooltipShowsAfterTheDelayAboveTheBarAndEndsWithThePress) {
    SetItems({Plain(1, "Bold"), Plain(2)});
    QWidget* control = ControlFor(1);
    QTest::mousePress(control, Qt::LeftButton);
    EXPECT_TRUE(toolbar->tooltipPending());
    clock.Advance(999);
    EXPECT_TRUE(toolbar->tooltipLabel()->isHidden());
    clock.Advance(1);
    EXPECT_FALSE(toolbar->tooltipLabel()->isHidden());
    EXPECT_EQ(toolbar->tooltipAnimation(), "TooltipReveal");
    clock.Advance(300);
    QLabel* label = toolbar->tooltipLabel();
    EXPECT_EQ(label->text(), "Bold");
    EXPECT_DOUBLE_EQ(WidgetAlpha(label), 1.0);
    EXPECT_EQ(label->geometry().bottom() + 1, toolbar->scrollView()->y() - 5);
    // Centred on the control.
    const QRect held = toolbar->getButtonRectRelativeToToolbarView(control);
    EXPECT_LE(std::abs(label->geometry().center().x() - held.center().x()), 1);
    TakeLog();
    QTest::mouseRelease(control, Qt::LeftButton);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed 1"});
    EXPECT_EQ(toolbar->tooltipAnimation(), "TooltipHide");
    clock.Advance(300);
    EXPECT_TRUE(label->isHidden());
}

TEST_F(PagingToolbarTest, LeavingTheControlOrPressingBeforeTheDelayShowsNoTooltip) {
    SetItems({Plain(1, "Bold"), Plain(2)});
    QWidget* control = ControlFor(1);
    QTest::mousePress(control, Qt::LeftButton);
    QTest::mouseMove(control, QPoint(-30, -30));
    EXPECT_FALSE(toolbar->tooltipPending());
    EXPECT_EQ(toolbar->tooltipItem(), nullptr);
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(-30, -30));
    clock.Advance(2000);
    EXPECT_TRUE(toolbar->tooltipLabel()->isHidden());

    TakeLog();
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed 1"});
    EXPECT_FALSE(toolbar->tooltipPending());
    clock.Advance(2000);
    EXPECT_TRUE(toolbar->tooltipLabel()->isHidden());
}

TEST_F(PagingToolbarTest, TextItemsAreTitledButtonsWithoutTooltips) {
    auto text = std::make_shared<TextToolbarItem>(7, QStringLiteral("A rather long caption"), 40);
    // The icon is the label's box, at most the greatest width, within 5 on every side.
    EXPECT_EQ(text->normalIcon().width(), 40 + 2 * 5);
    text->setMaxWidth(1000);
    text->regenerateIcon();
    EXPECT_GT(text->normalIcon().width(), 60);
    SetItems({text, Plain(1)});
    auto* button = dynamic_cast<RecessedRoundedButton*>(ControlFor(7));
    ASSERT_TRUE(button != nullptr);
    EXPECT_EQ(button->titleForState(ui::kControlStateNormal),
              QStringLiteral("A rather long caption"));
    // Titled: the page's first control starts after the margin, with no content insets.
    EXPECT_EQ(button->x(), 20);
    QTest::mousePress(button, Qt::LeftButton);
    clock.Advance(1500);
    EXPECT_TRUE(toolbar->tooltipLabel()->isHidden());
    TakeLog();
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed 7"});
}

TEST_F(PagingToolbarTest, PanelOpensAboveItsButtonAndClosesByTheRules) {
    recorder.states = {{21, 1}};
    SetItems({Plain(1), Popup(2, {Plain(21), Plain(22)}), Plain(3)});
    TakeLog();
    QWidget* popupButton = ControlFor(2);
    QTest::mouseClick(popupButton, Qt::LeftButton);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"will", "state 2", "state 21", "state 22", "did"}));
    ToolbarPopupView* panel = toolbar->popupToolbar();
    EXPECT_TRUE(toolbar->popupVisible());
    EXPECT_EQ(toolbar->popupAnimation(), "ZoomPopupBounds");
    clock.Advance(250);
    EXPECT_EQ(toolbar->popupAnimation(), "");
    // The panel is as wide as the toolbar, its bottom on the toolbar's; the tab's control sits
    // over the bar's button and is shown selected.
    EXPECT_EQ(panel->geometry().bottom(), toolbar->rect().bottom());
    EXPECT_EQ(panel->width(), toolbar->width());
    auto* tab = dynamic_cast<ToolbarIconButton*>(panel->popupItemControl());
    ASSERT_TRUE(tab != nullptr);
    EXPECT_TRUE(tab->isSelected());
    const auto* barButton = dynamic_cast<ToolbarIconButton*>(popupButton);
    const QRect icon =
        QRect(popupButton->mapTo(toolbar, QPoint(barButton->contentInsets().left(), 0)),
              QSize(popupButton->width() - barButton->contentInsets().left() -
                        barButton->contentInsets().right(),
                    popupButton->height()));
    EXPECT_EQ(tab->geometry().translated(panel->pos()), icon);
    EXPECT_FALSE(PanelControlFor(21)->isEnabled());
    EXPECT_EQ(toolbar->getAbsoluteTop(), panel->y());

    // A second tap closes it.
    QTest::mouseClick(popupButton, Qt::LeftButton);
    EXPECT_EQ(toolbar->popupAnimation(), "PopupFadeOut");
    clock.Advance(200);
    EXPECT_FALSE(toolbar->popupVisible());
    EXPECT_TRUE(panel->isHidden());

    // A sub-item's press reaches the delegate and closes it.
    QTest::mouseClick(popupButton, Qt::LeftButton);
    clock.Advance(250);
    TakeLog();
    QTest::mouseClick(PanelControlFor(22), Qt::LeftButton);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed 22"});
    clock.Advance(200);
    EXPECT_FALSE(toolbar->popupVisible());

    // A touch-down on a control outside closes it; so does a drag of the strip, at once.
    QTest::mouseClick(popupButton, Qt::LeftButton);
    clock.Advance(250);
    QTest::mousePress(ControlFor(3), Qt::LeftButton);
    clock.Advance(200);
    EXPECT_FALSE(toolbar->popupVisible());
    QTest::mouseRelease(ControlFor(3), Qt::LeftButton, {}, QPoint(-50, -50));
    QTest::mouseClick(popupButton, Qt::LeftButton);
    clock.Advance(250);
    toolbar->scrollViewWillBeginDragging();
    EXPECT_FALSE(toolbar->popupVisible());
}

TEST_F(PagingToolbarTest, TooltipOverAnOpenPanelShowsAboveThePanel) {
    SetItems({Plain(1), Popup(2, {Plain(21, "Underline"), Plain(22)})});
    QTest::mouseClick(ControlFor(2), Qt::LeftButton);
    clock.Advance(250);
    QWidget* sub = PanelControlFor(21);
    QTest::mousePress(sub, Qt::LeftButton);
    EXPECT_TRUE(toolbar->popupVisible()); // a control of the panel keeps it open
    clock.Advance(1300);
    QLabel* label = toolbar->tooltipLabel();
    EXPECT_EQ(label->text(), "Underline");
    EXPECT_EQ(label->geometry().bottom() + 1, toolbar->popupToolbar()->y() - 5);
    QTest::mouseRelease(sub, Qt::LeftButton);
    clock.Advance(300);
}

TEST_F(PagingToolbarTest, RefreshAsksForEveryControlAndAppliesTheStates) {
    auto* custom = new QWidget();
    custom->resize(20, 20);
    SetItems({Plain(1), std::make_shared<CustomControlToolbarItem>(custom),
              Popup(2, {Plain(21), Plain(22)})});
    QTest::mouseClick(ControlFor(2), Qt::LeftButton);
    clock.Advance(250);
    TakeLog();
    recorder.states = {{1, 1}, {22, 2}};
    toolbar->refreshToolbar();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"will", "state 21", "state 22", "state 1",
                                                   "state -1", "state 2", "did"}));
    EXPECT_FALSE(ControlFor(1)->isEnabled());
    EXPECT_TRUE(dynamic_cast<ToolbarIconButton*>(PanelControlFor(22))->isSelected());
    // A state back to normal enables and deselects.
    recorder.states.clear();
    toolbar->refreshToolbar();
    EXPECT_TRUE(ControlFor(1)->isEnabled());
    EXPECT_FALSE(dynamic_cast<ToolbarIconButton*>(PanelControlFor(22))->isSelected());
}

TEST_F(PagingToolbarTest, PressesOutsideTheBarPanelAndButtonReachTheWidgetBehind) {
    toolbar->setEnableHideToolbar(true);
    SetItems({Plain(1), Popup(2, {Plain(21), Plain(22), Plain(23)}), Plain(3)});
    EXPECT_EQ(Target(QPoint(160, 100)), behind);
    EXPECT_EQ(Target(QPoint(160, 430)), behind); // just above the bar
    EXPECT_EQ(Target(CentreInWindow(ControlFor(1))), ControlFor(1));
    EXPECT_EQ(Target(CentreInWindow(toolbar->hideToolbarControl())), toolbar->hideToolbarControl());
    // Through the window, as the platform delivers them.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(behind->presses, 1);
    TakeLog();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, CentreInWindow(ControlFor(1)));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"pressed 1"});
    EXPECT_EQ(behind->presses, 1);

    // With the panel open: between two of its controls is the panel's; beside the tab's
    // control, over the bar, the bar's own button beneath answers.
    QTest::mouseClick(ControlFor(2), Qt::LeftButton);
    clock.Advance(250);
    ToolbarPopupView* panel = toolbar->popupToolbar();
    const QRect a = PanelControlFor(21)->geometry(), b = PanelControlFor(22)->geometry();
    ASSERT_EQ(a.right() + 1, b.left()); // buttons touch: their contents are the spacing apart
    const QPoint aboveRow = panel->mapTo(&window, QPoint(a.right(), a.top() - 3));
    EXPECT_EQ(Target(aboveRow), panel);
    EXPECT_EQ(Target(panel->mapTo(&window, a.center())), PanelControlFor(21));
    EXPECT_EQ(Target(CentreInWindow(ControlFor(3))), ControlFor(3));
    EXPECT_EQ(Target(CentreInWindow(ControlFor(1))), ControlFor(1));
    EXPECT_EQ(Target(panel->mapTo(&window, QPoint(5, 5))), panel);
    EXPECT_EQ(Target(QPoint(160, panel->y() - 5)), behind);

    // A press in the tab's band just beside its control goes to the bar's button beneath: a
    // second tap on the popup item, which closes the panel.
    const QRect anchor = panel->anchorRect();
    const QPoint besideTab = panel->mapTo(&window, QPoint(anchor.left() - 4, anchor.center().y()));
    ASSERT_TRUE(ControlFor(2)->geometry().contains(
        ControlFor(2)->parentWidget()->mapFrom(&window, besideTab)));
    EXPECT_EQ(Target(besideTab), panel); // the panel draws the tab's edge there
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, besideTab);
    clock.Advance(200);
    EXPECT_FALSE(toolbar->popupVisible());
    EXPECT_EQ(behind->presses, 1);
    QTest::mouseClick(ControlFor(2), Qt::LeftButton);
    clock.Advance(250);

    // Full-screen mode: only the button.
    toolbar->scrollViewWillBeginDragging();
    toolbar->enterFullscreenMode();
    EXPECT_EQ(Target(CentreInWindow(ControlFor(1))), behind);
    EXPECT_EQ(Target(QPoint(160, 470)), behind);
    toolbar->showFullscreenModeButtons();
    EXPECT_EQ(Target(CentreInWindow(toolbar->hideToolbarControl())), toolbar->hideToolbarControl());
}

TEST(ToolbarPopupView, EmptyWithoutAnItemAndLogsOncePerLayoutWhenTooWide) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    FixedDeviceProfile phone;
    QWidget window;
    window.resize(320, 480);
    PagingToolbar toolbar(QRect(0, 0, 320, 480), clock, phone, &window);
    ToolbarPopupView* panel = toolbar.popupToolbar();
    EXPECT_EQ(panel->sizeThatFits(QSize(320, 480)), QSize(320, 0));
    std::vector<ToolbarItemPtr> subs;
    for (int id = 10; id < 20; ++id)
        subs.push_back(Plain(id));
    auto popup = Popup(2, subs);
    toolbar.setItems({popup});
    QCoreApplication::sendPostedEvents();
    ConsoleCapture capture;
    toolbar.showPopupToolbar(toolbar.controls()[0]);
    panel->layoutSubviews();
    clock.Advance(1000);
    const auto lines = capture.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kPopupNoRoomMessage), 2); // two layouts
    size_t shown = 0;
    for (QWidget* c : panel->controls())
        shown += c->isHidden() ? 0 : 1;
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, subs.size());
}

/// The panel's pixels around the tab's left join, with the popup item first or third in the bar.
class PopupOutlineProbe : public ::testing::TestWithParam<bool> {};

TEST_P(PopupOutlineProbe, TheTabJoinsTheBodyAsItsPlaceAllows) {
    const bool flush = GetParam();
    app_test::EnsureQtApp();
    ManualScheduler clock;
    FixedDeviceProfile phone;
    QWidget window;
    window.resize(320, 480);
    PagingToolbar toolbar(QRect(0, 0, 320, 480), clock, phone, &window);
    // In the middle of the bar, three sub-items reach past the tab on both sides; first in the
    // bar, one sub-item's row starts where the tab does.
    if (flush)
        toolbar.setItems({Popup(2, {Plain(21)}), Plain(3), Plain(4)});
    else
        toolbar.setItems({Plain(3), Popup(2, {Plain(21), Plain(22), Plain(23)}), Plain(4)});
    window.show();
    QCoreApplication::sendPostedEvents();
    toolbar.showPopupToolbar(toolbar.controls()[flush ? 0 : 1]);
    clock.Advance(1000);
    ToolbarPopupView* panel = toolbar.popupToolbar();
    const QImage picture = panel->grab().toImage();
    const QRect anchor = panel->anchorRect();
    const int tl = anchor.left() - 10, bb = panel->bodyBottom();
    const auto dark = [&](int x, int y) {
        const QColor c = picture.pixelColor(x, y);
        return c.alpha() > 150 && c.red() < 60;
    };
    // Inside the tab, just below the body: always the panel's fill.
    EXPECT_TRUE(dark(tl + 5, bb + 10));
    // Left of the tab just below the body: outside the outline where an inner corner turns,
    // part of one straight edge where the tab starts with the body.
    const auto steps = panel->outline();
    if (flush) {
        EXPECT_EQ(steps.size(), 15u);
        EXPECT_TRUE(dark(tl + 5, bb - 2));
    } else {
        EXPECT_EQ(steps.size(), 17u);
        EXPECT_FALSE(dark(tl - 6, bb + 10));
        EXPECT_TRUE(dark(tl - 6, bb - 6));
    }
}

INSTANTIATE_TEST_SUITE_P(Joins, PopupOutlineProbe, ::testing::Values(false, true));

class PagingToolbarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        view = new PagingToolbarView(QRect(0, 0, 320, 480), clock, phone);
        child = new QWidget();
        view->setChildView(child);
        view->toolbar()->setItems({Plain(1), Plain(2)});
        view->show();
        QCoreApplication::sendPostedEvents();
        bar = view->toolbar()->getToolbarRect().height();
    }
    void TearDown() override {
        clock.Advance(5000);
        delete view;
    }
    ManualScheduler clock;
    FixedDeviceProfile phone;
    PagingToolbarView* view = nullptr;
    QWidget* child = nullptr;
    int bar = 0;
};

TEST_F(PagingToolbarViewTest, TheChildFillsTheRoomAboveTheBar) {
    EXPECT_GT(bar, 0);
    EXPECT_TRUE(view->toolbar()->enableHideToolbar());
    EXPECT_EQ(child->geometry(), QRect(0, 0, 320, 480 - bar));
    // The same value again changes nothing.
    view->setToolbarHidden(false, true);
    EXPECT_EQ(view->toolbar()->transition(), "");
    EXPECT_EQ(child->geometry(), QRect(0, 0, 320, 480 - bar));
    // A hidden or transparent toolbar leaves the child the whole height.
    view->toolbar()->hide();
    view->layoutSubviews();
    EXPECT_EQ(child->height(), 480);
    view->toolbar()->show();
    view->layoutSubviews();
    EXPECT_EQ(child->height(), 480 - bar);
    SetWidgetAlpha(view->toolbar(), 0);
    view->layoutSubviews();
    EXPECT_EQ(child->height(), 480);
    SetWidgetAlpha(view->toolbar(), 1);
    view->layoutSubviews();
    EXPECT_EQ(child->height(), 480 - bar);
}

TEST_F(PagingToolbarViewTest, HidingAndShowingAtOnce) {
    view->setToolbarHidden(true);
    EXPECT_TRUE(view->toolbarHidden());
    EXPECT_TRUE(view->toolbar()->toolbarHidden());
    EXPECT_EQ(child->geometry(), QRect(0, 0, 320, 480));
    EXPECT_FALSE(view->toolbar()->hideToolbarControl()->isHidden());
    EXPECT_TRUE(view->toolbar()->backgroundView()->isHidden());
    view->setToolbarHidden(false);
    EXPECT_FALSE(view->toolbarHidden());
    EXPECT_EQ(child->geometry(), QRect(0, 0, 320, 480 - bar));
    EXPECT_FALSE(view->toolbar()->backgroundView()->isHidden());
    EXPECT_FALSE(view->toolbar()->hideToolbarControl()->isHidden());
}

TEST_F(PagingToolbarViewTest, AnimatedShowingShrinksTheChildAfterTwiceTheBarDuration) {
    view->setToolbarHidden(true, true);
    // The bar leaves in half the bar duration; the button comes in after the whole of it.
    EXPECT_EQ(view->toolbar()->transition(), "HideToolbar");
    EXPECT_TRUE(view->toolbar()->hideToolbarControl()->isHidden());
    clock.Advance(174);
    EXPECT_EQ(view->toolbar()->transition(), "HideToolbar");
    clock.Advance(1);
    EXPECT_EQ(view->toolbar()->transition(), "");
    clock.Advance(174);
    EXPECT_TRUE(view->toolbar()->hideToolbarControl()->isHidden());
    clock.Advance(1);
    EXPECT_FALSE(view->toolbar()->hideToolbarControl()->isHidden());
    EXPECT_EQ(view->toolbar()->transition(), "ShowFullscreenModeButtons");
    clock.Advance(1000);
    view->setToolbarHidden(false, true);
    EXPECT_EQ(view->toolbar()->transition(), "UnhideToolbar");
    EXPECT_TRUE(view->toolbarHidden()); // reported hidden while the bar slides in
    EXPECT_FALSE(view->toolbar()->toolbarHidden());
    clock.Advance(699);
    view->layoutSubviews();
    EXPECT_EQ(child->height(), 480);
    EXPECT_TRUE(view->toolbarHidden());
    clock.Advance(1);
    EXPECT_EQ(child->height(), 480 - bar);
    EXPECT_FALSE(view->toolbarHidden());
}

TEST_F(PagingToolbarViewTest, ShowingSoonAfterHidingDropsTheButtonsDelayedEntrance) {
    view->setToolbarHidden(true, true);
    clock.Advance(100);
    view->setToolbarHidden(false, true);
    clock.Advance(2000);
    // The bar is back with its button inviting full screen, not leaving it.
    auto* button = dynamic_cast<ToolbarIconButton*>(view->toolbar()->hideToolbarControl());
    ASSERT_TRUE(button != nullptr);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->currentImage(),
              PagingToolbar::ToolbarImage(QStringLiteral("fullscreenEnter.png")));
    EXPECT_FALSE(view->toolbarHidden());
    EXPECT_EQ(child->height(), 480 - bar);
}

} // namespace paging_toolbar_test
