// The grid view as widgets on the offscreen platform: its parts by tag in their stacking order,
// the frames the layout function gives (and a second pass assigning none), the formula bar's
// expansion and button reveal, frozen panes put in and taken out with their clamping, the panes
// and headers kept in step while scrolling, the scroll and zoom reports, the touch rule and the
// tile containers' touch views, the named animations (frames moving over a block's length,
// finished at once), and the resize handle with its grow-in.
#include "appbase/notifications.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/grid/resize-view.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gridwell_view_test {

/// Plain tiles: the grid view's tests need scroll views with content, not pictures.
class BlankTile : public grid::Tile {
public:
    void paint(QPainter&, const QRectF&) override {}
};

class BlankSource : public grid::TiledScrollViewDataSource {
public:
    grid::TilePtr tileForRow(grid::TiledScrollView& view, int, int, float) override {
        if (grid::TilePtr tile = view.dequeReusableTile())
            return tile;
        return std::make_shared<BlankTile>();
    }
};

class RecordingDelegate : public GridwellViewDelegate {
public:
    void gridwellViewDidZoom(GridwellView&) override { log.push_back("zoom"); }
    void gridwellViewDidPressSwitchSheet(GridwellView&) override { log.push_back("sheet"); }
    void gridwellViewDidPressInsertFunction(GridwellView&) override { log.push_back("function"); }
    void gridwellViewDidEndScrolling(GridwellView&) override { log.push_back("end"); }
    void gridwellViewDidBeginScrolling(GridwellView&) override { log.push_back("begin"); }
    std::vector<std::string> log;
};

class GridwellViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        m_view = std::make_unique<GridwellView>(QRect(0, 0, 320, 416), m_scheduler, &m_center,
                                                nullptr);
        for (grid::TiledScrollView* v : ScrollViews()) {
            v->setTileSize(QSizeF(384, 384));
            v->setDataSource(&m_source);
        }
        m_view->setContentSize(QSizeF(6000, 8000));
        m_view->layoutSubviews();
    }
    void TearDown() override {
        for (grid::TiledScrollView* v : ScrollViews())
            v->setDataSource(nullptr);
        m_view.reset();
    }
    std::vector<grid::TiledScrollView*> ScrollViews() const {
        return {m_view->gridScrollView(), m_view->freezePane1GridScrollView(),
                m_view->freezePane2GridScrollView(), m_view->freezePane3GridScrollView()};
    }
    QWidget* Tag(int tag) { return GridwellViewWithTag(m_view.get(), tag); }

    ManualScheduler m_scheduler;
    NotificationCenter m_center;
    BlankSource m_source;
    std::unique_ptr<GridwellView> m_view;
};

TEST_F(GridwellViewTest, PartsByTagInStackingOrder) {
    // From the back: grid, backgrounds, headers, corner box, bar, text view, handle, scroll bars,
    // exit button (the exit button has no tag of its own).
    const std::vector<QWidget*> expected = {
        Tag(kGridwellViewTagGrid),          Tag(kGridwellViewTagColumnHeaderBack),
        Tag(kGridwellViewTagRowHeaderBack), Tag(kGridwellViewTagColumnHeader),
        Tag(kGridwellViewTagRowHeader),     Tag(kGridwellViewTagCornerBox),
        m_view->formulaBar(),               m_view->formulaTextView(),
        Tag(kGridwellViewTagResizeHandle),  Tag(kGridwellViewTagVerticalScrollbar),
        Tag(kGridwellViewTagHorizontalScrollbar), m_view->exitFullScreenButton()};
    std::vector<QWidget*> shown;
    for (QObject* child : m_view->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            shown.push_back(w);
    }
    ASSERT_EQ(expected.size(), shown.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(nullptr, expected[i]) << i;
        EXPECT_EQ(expected[i], shown[i]) << i;
    }
    EXPECT_EQ(m_view->insertFunctionButton(), Tag(kGridwellViewTagInsertFunction));
    EXPECT_EQ(m_view->sheetSwitcherButton(), Tag(kGridwellViewTagSheetSwitcher));
    EXPECT_EQ(m_view->formulaBar(), m_view->sheetSwitcherButton()->parentWidget());
    EXPECT_EQ(kGridTouchViewTag, GridwellTagOf(m_view->gridScrollView()->tileContainerView()));
    // The bar is the taller button plus 16 points; the frozen-pane views are not in the tree.
    EXPECT_EQ(45, m_view->formulaBarHeight());
    for (int tag = kGridwellViewTagPane1; tag <= kGridwellViewTagHorizontalBorder; ++tag)
        EXPECT_EQ(nullptr, Tag(tag)) << tag;
    EXPECT_EQ(0, m_view->alphaOf(m_view->exitFullScreenButton()));
    EXPECT_EQ(1, m_view->alphaOf(m_view->sheetSwitcherButton()));
    EXPECT_EQ(4.0, m_view->gridScrollView()->maximumZoomScale());
    EXPECT_EQ(0.5, m_view->gridScrollView()->minimumZoomScale());
    EXPECT_FALSE(m_view->gridScrollView()->bounces());
}

TEST_F(GridwellViewTest, FramesComeFromTheLayoutFunctionAndASecondPassAssignsNone) {
    const GridwellLayout l = LayOutGridwellView(m_view->layoutInput());
    EXPECT_EQ(l.grid, m_view->assignedFrame(m_view->gridScrollView()));
    EXPECT_EQ(l.rowHeader, m_view->assignedFrame(m_view->rowHeaderView()));
    EXPECT_EQ(l.columnHeader, m_view->assignedFrame(m_view->columnHeaderView()));
    EXPECT_EQ(l.formulaBar, m_view->assignedFrame(m_view->formulaBar()));
    EXPECT_EQ(QRect(35, 70, 286, 347), m_view->gridScrollView()->geometry());
    const int before = m_view->framesAssigned();
    m_view->layoutSubviews();
    EXPECT_EQ(before, m_view->framesAssigned());
    // A keyboard changes the row header, the grid, the exit button and the scroll bars only.
    m_view->setKeyboardHeight(216);
    m_view->layoutSubviews();
    EXPECT_EQ(QRectF(0, 70, 35, 131), m_view->assignedFrame(m_view->rowHeaderView()));
    EXPECT_LE(m_view->framesAssigned() - before, 6);
}

TEST_F(GridwellViewTest, ExpandingCarriesTheTextAndTwiceChangesNothing) {
    m_view->formulaTextField()->setText("=SUM(A1:A4)");
    m_view->setFormulaBarExpanded(true);
    EXPECT_EQ("=SUM(A1:A4)", m_view->formulaTextView()->toPlainText().toStdString());
    EXPECT_EQ(1, m_view->alphaOf(m_view->formulaTextView()));
    EXPECT_EQ(0, m_view->alphaOf(m_view->formulaTextField()));
    EXPECT_EQ(QRectF(34, 90, 286, 25), m_view->assignedFrame(m_view->columnHeaderView()));
    const int assigned = m_view->framesAssigned();
    m_view->setFormulaBarExpanded(true);
    EXPECT_EQ(assigned, m_view->framesAssigned());
    m_view->formulaTextView()->setPlainText("=SUM(A1:A5)");
    m_view->setFormulaBarExpanded(false);
    EXPECT_EQ("=SUM(A1:A5)", m_view->formulaTextField()->text().toStdString());
    EXPECT_EQ(QRectF(34, 45, 286, 25), m_view->assignedFrame(m_view->columnHeaderView()));
}

TEST_F(GridwellViewTest, ButtonsRevealAndHideWhereTheLayoutPutsTheEditors) {
    QLineEdit* field = m_view->formulaTextField();
    EXPECT_EQ(QRectF(37, 4, 238, 37), m_view->assignedFrame(field));
    m_view->setSheetButtonHidden(false, true); // already shown: nothing moves
    EXPECT_EQ(QRectF(37, 4, 238, 37), m_view->assignedFrame(field));
    m_view->setSheetButtonHidden(true, true);
    EXPECT_EQ(QRectF(37, 4, 279, 37), m_view->assignedFrame(field));
    m_view->setFormulaButtonHidden(true, false);
    EXPECT_EQ(QRectF(4, 4, 312, 37), m_view->assignedFrame(field));
    // A layout with the same button states keeps them there.
    GridwellLayoutInput in = m_view->layoutInput();
    EXPECT_EQ(QRectF(4, 4, 312, 37), LayOutGridwellView(in).formulaTextField);
    m_view->setFormulaButtonHidden(false, false);
    m_view->setSheetButtonHidden(false, false);
    EXPECT_EQ(QRectF(37, 4, 238, 37), m_view->assignedFrame(field));
}

TEST_F(GridwellViewTest, AnimationsFinishAtOnce) {
    m_view->setExitFullScreenButtonHidden(false, true);
    m_view->showScrollbars();
    EXPECT_TRUE(m_view->animations().running("ShowHideExitFullscreenButton"));
    EXPECT_TRUE(m_view->animations().running("kFadeScrollbarAnimation"));
    m_view->animations().finishAll();
    EXPECT_TRUE(m_view->animations().runningNames().empty());
    EXPECT_EQ(1, m_view->alphaOf(m_view->exitFullScreenButton()));
    EXPECT_EQ(0.6, m_view->alphaOf(m_view->verticalScrollbar()));
    // A fade begun from the shown state ends hidden, also when left to the clock.
    m_view->fadeScrollbars();
    m_scheduler.Advance(1000);
    EXPECT_EQ(0, m_view->alphaOf(m_view->horizontalScrollbar()));
}

// A part faded out completely is hidden too: the collapsed bar's editor (taller than the bar,
// over the grid's first row) left shown at alpha 0 kept its opaque viewport in front of the grid,
// and the grid's first row showed stale pixels there. Every state of the bar, the scroll bars
// and the exit button: a part is shown exactly when its alpha is above 0.
TEST_F(GridwellViewTest, FullyTransparentPartsAreHidden) {
    const std::vector<QWidget*> faded = {
        m_view->formulaTextView(),      m_view->formulaTextField(),
        m_view->verticalScrollbar(),    m_view->horizontalScrollbar(),
        m_view->exitFullScreenButton(), m_view->insertFunctionButton(),
        m_view->sheetSwitcherButton()};
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (QWidget* part : faded) {
            const QWidget* parent = part->parentWidget();
            ASSERT_NE(nullptr, parent);
            EXPECT_EQ(m_view->alphaOf(part) > 0, part->isVisibleTo(parent))
                << part->metaObject()->className() << " alpha " << m_view->alphaOf(part);
        }
    };
    check("collapsed");
    EXPECT_FALSE(m_view->formulaTextView()->isVisibleTo(m_view.get()));
    EXPECT_TRUE(
        m_view->formulaTextView()->geometry().intersects(m_view->gridScrollView()->geometry()))
        << "the case that matters: the hidden editor reaches over the grid";
    m_view->setFormulaBarExpanded(true);
    m_view->animations().finishAll();
    check("expanded");
    m_view->setFormulaBarExpanded(false);
    m_view->animations().finishAll();
    check("collapsed again");
    m_view->showScrollbars();
    m_view->setExitFullScreenButtonHidden(false, true);
    m_view->animations().finishAll();
    check("scroll bars and exit button shown");
    m_view->fadeScrollbars();
    m_view->setExitFullScreenButtonHidden(true, false);
    m_view->setFormulaButtonHidden(true, false);
    m_scheduler.Advance(1000);
    m_view->animations().finishAll();
    check("faded again");
}

TEST_F(GridwellViewTest, FreezingRowsOnlyAddsPaneTwoAndTheRowParts) {
    m_view->setupFreezePanesAt(QPointF(0, 200), QPointF(0, 260));
    EXPECT_TRUE(m_view->isFreezingPanes());
    EXPECT_TRUE(m_view->inViewTree(m_view->freezePane2GridScrollView()));
    EXPECT_TRUE(m_view->inViewTree(m_view->freezePane1RowHeaderView()));
    EXPECT_NE(nullptr, Tag(kGridwellViewTagHorizontalBorder));
    EXPECT_FALSE(m_view->inViewTree(m_view->freezePane1GridScrollView()));
    EXPECT_FALSE(m_view->inViewTree(m_view->freezePane3GridScrollView()));
    EXPECT_FALSE(m_view->inViewTree(m_view->freezePane1ColumnHeaderView()));
    EXPECT_EQ(nullptr, Tag(kGridwellViewTagVerticalBorder));
    EXPECT_TRUE(m_view->gridScrollView()->isClamped());
    EXPECT_EQ(QPointF(0, 200), m_view->gridScrollView()->clampOffset());
    // Whatever is asked, the main grid stays at or below the frozen rows' first point.
    m_view->setContentOffset(QPointF(10, 0));
    EXPECT_EQ(QPointF(10, 200), m_view->contentOffset());
    m_view->unfreezePanes();
    EXPECT_FALSE(m_view->isFreezingPanes());
    EXPECT_FALSE(m_view->gridScrollView()->isClamped());
    for (int tag = kGridwellViewTagPane1; tag <= kGridwellViewTagHorizontalBorder; ++tag)
        EXPECT_EQ(nullptr, Tag(tag)) << tag;
    const int assigned = m_view->framesAssigned();
    m_view->unfreezePanes(); // not frozen: nothing
    EXPECT_EQ(assigned, m_view->framesAssigned());
}

TEST_F(GridwellViewTest, PanesAndHeadersKeepInStep) {
    m_view->setupFreezePanesAt(QPointF(0, 0), QPointF(100, 60));
    ASSERT_TRUE(m_view->inViewTree(m_view->freezePane1GridScrollView()));
    grid::TiledScrollView* pane2 = m_view->freezePane2GridScrollView();
    grid::TiledScrollView* pane3 = m_view->freezePane3GridScrollView();
    EXPECT_EQ(QPointF(100, 0), pane2->contentOffset());
    EXPECT_EQ(QPointF(0, 60), pane3->contentOffset());
    // Pane 2 scrolled sideways by 40 moves the grid and the column header; it keeps its y.
    pane2->setContentOffset(QPointF(140, 0));
    EXPECT_EQ(QPointF(40, 0), m_view->contentOffset());
    EXPECT_EQ(QPointF(40, 0), m_view->columnHeaderView()->contentOffset());
    EXPECT_EQ(QPointF(140, 0), pane2->contentOffset());
    // The grid scrolled down moves pane 3 and the row header; pane 2 keeps its own y.
    m_view->setContentOffset(QPointF(40, 300));
    EXPECT_EQ(QPointF(0, 360), pane3->contentOffset());
    EXPECT_EQ(QPointF(140, 0), pane2->contentOffset());
    EXPECT_EQ(QPointF(0, 300), m_view->rowHeaderView()->contentOffset());
    // Pane 1 moves nothing.
    m_view->freezePane1GridScrollView()->setContentOffset(QPointF(30, 30));
    EXPECT_EQ(QPointF(40, 300), m_view->contentOffset());
}

TEST_F(GridwellViewTest, ScrollReportsAndUserScrollingSwitches) {
    RecordingDelegate delegate;
    grid::TiledScrollView* grid = m_view->gridScrollView();
    grid::TiledScrollView* pane2 = m_view->freezePane2GridScrollView();
    // Without a delegate a drag of the grid stops the panes until it ends.
    m_view->tiledScrollViewWillBeginDragging(*grid);
    EXPECT_FALSE(m_view->userScrollingEnabled(pane2));
    m_view->tiledScrollViewDidEndDragging(*grid, false);
    EXPECT_TRUE(m_view->userScrollingEnabled(pane2));
    EXPECT_FALSE(m_view->userScrollingEnabled(m_view->freezePane1GridScrollView()));
    m_view->setDelegate(&delegate);
    m_view->tiledScrollViewWillBeginDragging(*grid);
    m_view->tiledScrollViewDidEndDragging(*grid, true); // decelerating: no end yet
    m_view->tiledScrollViewDidEndDecelerating(*grid);
    m_view->tiledScrollViewDidEndScrollingAnimation(*grid);
    EXPECT_EQ((std::vector<std::string>{"begin", "end", "end"}), delegate.log);
    m_view->setDelegate(nullptr);
}

TEST_F(GridwellViewTest, AZoomEndingInAPaneGivesTheGridItsScaleAndIsReported) {
    RecordingDelegate delegate;
    m_view->setDelegate(&delegate);
    int posted = 0;
    const auto id = m_center.AddObserver(kSheetZoomChangedNotification, m_view.get(),
                                         [&](const Notification&) { ++posted; });
    m_view->setupFreezePanesAt(QPointF(0, 0), QPointF(100, 60));
    grid::TiledScrollView* pane3 = m_view->freezePane3GridScrollView();
    pane3->setCurrentScale(2.0f);
    pane3->setMaximumZoomScale(2.0);
    pane3->setMinimumZoomScale(0.25);
    m_view->tiledScrollViewDidEndZooming(*pane3, 2.0f);
    EXPECT_EQ(2.0f, m_view->gridScrollView()->currentScale());
    EXPECT_EQ(2.0, m_view->zoomScale());
    EXPECT_EQ(2.0, m_view->gridScrollView()->maximumZoomScale());
    EXPECT_EQ(0.25, m_view->gridScrollView()->minimumZoomScale());
    EXPECT_EQ(std::vector<std::string>{"zoom"}, delegate.log);
    EXPECT_EQ(1, posted);
    m_center.RemoveObserver(id);
    m_view->setDelegate(nullptr);
}

/// Left-button events sent to `target` at `at` (its coordinates), as the window would deliver
/// them to the widget under the pointer.
void SendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

/// A double press on a container's touch view: the second press starts a tap drag.
void PressTwice(GridTileContainer* container, QPointF at) {
    QWidget* touch = container->touchView();
    SendMouse(touch, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(touch, QEvent::MouseButtonRelease, at, Qt::NoButton);
    SendMouse(touch, QEvent::MouseButtonPress, at, Qt::LeftButton);
}

TEST_F(GridwellViewTest, OnlyATileContainerHoldingADragKeepsTheTouch) {
    grid::TiledScrollView* grid = m_view->gridScrollView();
    auto* container = static_cast<GridTileContainer*>(grid->tileContainerView());
    EXPECT_TRUE(m_view->shouldCancelTouchesForContentView(*grid, container));
    PressTwice(container, QPointF(40, 40));
    ASSERT_TRUE(container->dragging());
    EXPECT_FALSE(m_view->shouldCancelTouchesForContentView(*grid, container));
    // A pane's container counts only while frozen.
    SendMouse(container->touchView(), QEvent::MouseButtonRelease, QPointF(40, 40), Qt::NoButton);
    EXPECT_FALSE(container->dragging());
    auto* pane = static_cast<GridTileContainer*>(
        m_view->freezePane3GridScrollView()->tileContainerView());
    PressTwice(pane, QPointF(10, 10));
    ASSERT_TRUE(pane->dragging());
    EXPECT_TRUE(m_view->shouldCancelTouchesForContentView(*grid, pane));
    m_view->setupFreezePanesAt(QPointF(0, 0), QPointF(100, 60));
    EXPECT_FALSE(m_view->shouldCancelTouchesForContentView(*grid, pane));
}

// Each grid tile container takes its touches through a touch-detecting view with the container's
// tag, over all of it. A plain drag on it still scrolls the grid (the press and the moves it does
// not report reach the scroll view); the drag after a double press is the view's and scrolls
// nothing.
TEST_F(GridwellViewTest, TileContainersTakeTouchesAndPlainDragsStillScroll) {
    const int tags[] = {kGridTouchViewTag, kFreezePane1GridTouchViewTag,
                        kFreezePane2GridTouchViewTag, kFreezePane3GridTouchViewTag};
    m_view->show();
    // Frozen, every pane is in the tree, shown, and its touch view covers its container.
    m_view->setupFreezePanesAt(QPointF(0, 0), QPointF(100, 60));
    QApplication::processEvents();
    const std::vector<grid::TiledScrollView*> views = ScrollViews();
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(tags[i]);
        auto* container = dynamic_cast<GridTileContainer*>(views[i]->tileContainerView());
        ASSERT_NE(nullptr, container);
        controls::TouchDetectingView* touch = container->touchView();
        ASSERT_NE(nullptr, touch);
        EXPECT_EQ(tags[i], GridwellTagOf(container));
        EXPECT_EQ(tags[i], GridwellTagOf(touch));
        EXPECT_TRUE(touch->isVisible());
        EXPECT_FALSE(container->rect().isEmpty());
        EXPECT_EQ(container->rect(), touch->geometry());
    }
    m_view->unfreezePanes();
    m_view->setContentOffset(QPointF(0, 0));
    grid::TiledScrollView* grid = m_view->gridScrollView();
    auto* container = static_cast<GridTileContainer*>(grid->tileContainerView());
    QWidget* touch = container->touchView();
    ASSERT_EQ(QPointF(0, 0), grid->contentOffset());
    SendMouse(touch, QEvent::MouseButtonPress, QPointF(100, 200), Qt::LeftButton);
    SendMouse(touch, QEvent::MouseMove, QPointF(100, 160), Qt::LeftButton);
    SendMouse(touch, QEvent::MouseMove, QPointF(100, 120), Qt::LeftButton);
    SendMouse(touch, QEvent::MouseButtonRelease, QPointF(100, 120), Qt::NoButton);
    EXPECT_EQ(QPointF(0, 80), grid->contentOffset());
    EXPECT_FALSE(container->dragging());

    PressTwice(container, QPointF(200, 250));
    SendMouse(touch, QEvent::MouseMove, QPointF(200, 190), Qt::LeftButton);
    EXPECT_TRUE(container->dragging());
    SendMouse(touch, QEvent::MouseButtonRelease, QPointF(200, 190), Qt::NoButton);
    EXPECT_EQ(QPointF(0, 80), grid->contentOffset());
    EXPECT_FALSE(container->dragging());
}

// The frames a named block changes move there over the block's length (the assigned frame is the
// end at once); finishing the block puts every view at its end.
TEST_F(GridwellViewTest, FramesMoveThroughTheirNamedBlocks) {
    struct Case {
        const char* name;
        std::function<QWidget*()> moved;
        std::function<void(bool on)> act;
        std::function<QWidget*()> faded; // a button fading with the move, or none
    };
    const Case cases[] = {
        {"ExpandContractFormulaBar", [this] { return m_view->gridScrollView(); },
         [this](bool on) { m_view->setFormulaBarExpanded(on); }, nullptr},
        {"FormulaButtonRevealHide", [this] { return m_view->formulaTextField(); },
         [this](bool on) { m_view->setFormulaButtonHidden(on, true); },
         [this] { return m_view->insertFunctionButton(); }},
        {"SheetButtonRevealHide", [this] { return m_view->formulaTextField(); },
         [this](bool on) { m_view->setSheetButtonHidden(on, true); },
         [this] { return m_view->sheetSwitcherButton(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* view = c.moved();
        const QRect before = view->geometry();
        c.act(true);
        const QRectF end = m_view->assignedFrame(view);
        ASSERT_NE(QRectF(before), end);
        EXPECT_TRUE(m_view->animations().running(c.name));
        EXPECT_EQ(before, view->geometry()) << "nothing moves before the first step";
        m_scheduler.Advance(GridwellAnimations::kDefaultMs / 2);
        const QRect half = view->geometry();
        EXPECT_NE(before, half);
        EXPECT_NE(end.toRect(), half);
        const auto between = [](int a, int x, int b) {
            return (a <= x && x <= b) || (b <= x && x <= a);
        };
        EXPECT_TRUE(between(before.y(), half.y(), int(end.y())) &&
                    between(before.x(), half.x(), int(end.x())) &&
                    between(before.width(), half.width(), int(end.width())) &&
                    between(before.height(), half.height(), int(end.height())));
        if (c.faded) {
            // Counted hidden at once; what shows fades.
            EXPECT_EQ(0, m_view->alphaOf(c.faded()));
            const double shown = controls::WidgetAlpha(c.faded());
            EXPECT_GT(shown, 0);
            EXPECT_LT(shown, 1);
        }
        m_view->animations().finishAll();
        EXPECT_EQ(end.toRect(), view->geometry());
        if (c.faded)
            EXPECT_EQ(0, m_view->alphaOf(c.faded()));
        c.act(false);
        m_view->animations().finishAll();
        EXPECT_EQ(before, view->geometry());
    }
}

// A frame placed directly while a block moves the view (a keyboard showing during the bar's
// expansion) is where the view stays: the block's later steps leave it.
TEST_F(GridwellViewTest, AFramePlacedDuringABlockIsKept) {
    QWidget* grid = m_view->gridScrollView();
    m_view->setFormulaBarExpanded(true);
    m_scheduler.Advance(GridwellAnimations::kDefaultMs / 4);
    m_view->setKeyboardHeight(216);
    m_view->layoutSubviews();
    const QRectF placed = m_view->assignedFrame(grid);
    EXPECT_EQ(placed.toRect(), grid->geometry());
    m_scheduler.Advance(GridwellAnimations::kDefaultMs / 4);
    EXPECT_EQ(placed.toRect(), grid->geometry());
    m_view->animations().finishAll();
    EXPECT_EQ(placed.toRect(), grid->geometry());
}

TEST_F(GridwellViewTest, ButtonsReportToTheDelegate) {
    RecordingDelegate delegate;
    m_view->insertFunctionButton()->click(); // no delegate: nothing
    m_view->setDelegate(&delegate);
    m_view->insertFunctionButton()->click();
    m_view->sheetSwitcherButton()->click();
    EXPECT_EQ((std::vector<std::string>{"function", "sheet"}), delegate.log);
    m_view->setDelegate(nullptr);
}

TEST_F(GridwellViewTest, ResizeHandleSpansTheHeaderSideAndSlides) {
    const double t = ResizeView::preferredThickness();
    m_view->showResizeViewAt(200, false, false);
    EXPECT_EQ(QRectF(200 - t / 2, 45, t, 416 - 45), m_view->assignedFrame(m_view->resizeView()));
    EXPECT_EQ(1, m_view->alphaOf(m_view->resizeView()));
    m_view->slideResizeView(15);
    EXPECT_EQ(QRectF(215 - t / 2, 45, t, 371), m_view->assignedFrame(m_view->resizeView()));
    m_view->showResizeViewAt(150, true, true);
    EXPECT_TRUE(m_view->animations().running("ResizeViewGrowIn"));
    EXPECT_EQ(QRectF(0, 150 - t / 2, 320, t), m_view->assignedFrame(m_view->resizeView()));
    m_view->slideResizeView(-10);
    EXPECT_EQ(QRectF(0, 140 - t / 2, 320, t), m_view->assignedFrame(m_view->resizeView()));
    m_view->hideResizeView(true);
    m_view->animations().finishAll();
    EXPECT_EQ(0, m_view->alphaOf(m_view->resizeView()));
}

// The handle grows in across its line: a tenth of its thickness, 1.3 times it half-way, then its
// own, about its middle; a level line grows in height, an upright one in width.
TEST_F(GridwellViewTest, ResizeHandleGrowsInAcrossItsLine) {
    const double t = ResizeView::preferredThickness();
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "level line" : "upright line");
        QWidget* handle = m_view->resizeView();
        m_view->showResizeViewAt(150, vertical, true);
        const auto across = [&] {
            return vertical ? handle->geometry().height() : handle->geometry().width();
        };
        const auto middle = [&] {
            const QRectF g(handle->geometry());
            return vertical ? g.center().y() : g.center().x();
        };
        EXPECT_NEAR(0.1 * t, across(), 1.0);
        EXPECT_NEAR(150, middle(), 1.0);
        // About half-way (the last step before it): past its own thickness.
        m_scheduler.Advance(GridwellAnimations::kDefaultMs / 2);
        EXPECT_GT(across(), 1.15 * t);
        EXPECT_LE(across(), 1.3 * t + 1);
        EXPECT_NEAR(150, middle(), 1.0);
        m_view->animations().finishAll();
        EXPECT_EQ(m_view->assignedFrame(handle).toRect(), handle->geometry());
        m_view->hideResizeView(false);
    }
}

} // namespace gridwell_view_test
