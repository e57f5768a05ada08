// The spreadsheet screen's content view: the formula bar with its two buttons and two editors,
// the column and row headers with their backgrounds, the tiled cell grid, the corner box, the
// resize handle, two scroll bars, the exit-full-screen button, and the views of frozen panes.
// Frames come from LayOutGridwellView (gridwell-view-layout.h), assigned only when they
// change. The view keeps the panes and the headers in step with the main grid, reports button
// presses, scrolling and zooming to its delegate and posts kSheetZoomChangedNotification after
// a zoom. Main thread only.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/caret-views.h"
#include "app/controls/fade.h"
#include "app/sheet/grid/gridwell-view-layout.h"
#include "app/sheet/grid/header-scroll-view.h"
#include "app/views/tiled-scroll-view.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IDeviceProfile;
class NotificationCenter;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QLabel;
class GridwellView;
class ResizeView;

/// Name of the notification posted (object: the grid view) after every completed zoom.
inline constexpr char kSheetZoomChangedNotification[] = "kSheetZoomChangedNotification";

/// Tags of the grid view's parts.
enum GridwellViewTag : int {
    kGridwellViewTagGrid = 1000,
    kGridwellViewTagColumnHeader = 1001,
    kGridwellViewTagRowHeader = 1002,
    kGridwellViewTagRowHeaderBack = 1003,
    kGridwellViewTagColumnHeaderBack = 1004,
    kGridTouchViewTag = 1005,
    kRowTouchViewTag = 1006,
    kColTouchViewTag = 1007,
    kGridwellViewTagInsertFunction = 1009,
    kGridwellViewTagSheetSwitcher = 1010,
    kGridwellViewTagResizeHandle = 1011,
    kGridwellViewTagVerticalScrollbar = 1012,
    kGridwellViewTagHorizontalScrollbar = 1013,
    kGridwellViewTagCornerBox = 1014,
    kFreezePane1GridTouchViewTag = 1015,
    kFreezePane2GridTouchViewTag = 1016,
    kFreezePane3GridTouchViewTag = 1017,
    kFreezePane1ColTouchViewTag = 1018,
    kFreezePane1RowTouchViewTag = 1019,
    kGridwellViewTagPane1 = 1020,
    kGridwellViewTagPane2 = 1021,
    kGridwellViewTagPane3 = 1022,
    kGridwellViewTagFrozenColumnHeader = 1023,
    kGridwellViewTagFrozenColumnHeaderBack = 1024,
    kGridwellViewTagFrozenRowHeader = 1025,
    kGridwellViewTagFrozenRowHeaderBack = 1026,
    kGridwellViewTagVerticalBorder = 1027,
    kGridwellViewTagHorizontalBorder = 1028,
};

/// A view's tag (0 when none).
int GridwellTagOf(const QWidget* view);
void SetGridwellTag(QWidget* view, int tag);
/// The first descendant of `root` (or `root` itself) with `tag`, or null.
QWidget* GridwellViewWithTag(QWidget* root, int tag);

/// Named animations through one runner, so that a test can finish every running one at once.
/// An animation steps a value from 0 to 1 on the scheduler; its end applies 1 and runs `done`.
class GridwellAnimations {
public:
    /// The toolkit's default animation length.
    static constexpr int64_t kDefaultMs = 200;
    explicit GridwellAnimations(IScheduler& scheduler) : m_scheduler(scheduler) {}
    /// Starts `name`, replacing one of that name (which jumps to its end first).
    void run(const std::string& name, int64_t durationMs, std::function<void(double)> apply,
             std::function<void()> done = {});
    bool running(const std::string& name) const;
    std::vector<std::string> runningNames() const;
    /// Every running animation jumps to its end.
    void finishAll();
    /// The animation `name`, when running, jumps to its end.
    void finish(const std::string& name);
    /// Names started so far, in order (tests read which blocks ran).
    const std::vector<std::string>& started() const { return m_started; }

private:
    struct Entry {
        std::unique_ptr<controls::ScheduledAnimation> animation;
        std::function<void(double)> apply;
        std::function<void()> done;
    };
    IScheduler& m_scheduler;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_started;
};

/// The input surface of a grid tile container: a touch-detecting view over the whole container.
/// Presses and releases go on to the scroll view as well, so that a move the view does not
/// report (a plain drag) still scrolls; a drag it reports (after a double tap or a hold) does not.
class GridTouchView : public controls::TouchDetectingView {
public:
    GridTouchView(int tag, IScheduler& scheduler, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

/// The tile container of a grid scroll view; the selection rectangles ride in it as items of its
/// own, and its touch view (same tag) takes the touches. Until the gesture layer sets a delegate
/// the touch view reports nothing.
class GridTileContainer : public grid::TileContainer {
public:
    GridTileContainer(int tag, IScheduler& scheduler, QWidget* parent = nullptr);
    GridTouchView* touchView() const { return m_touch; }
    /// Whether a drag of the touch view (after a double tap or a hold) is under way.
    bool dragging() const { return m_touch->dragging(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GridTouchView* m_touch;
};

/// All required; each is sent only while a delegate is set.
class GridwellViewDelegate {
public:
    virtual ~GridwellViewDelegate() = default;
    virtual void gridwellViewDidZoom(GridwellView& view) = 0;
    virtual void gridwellViewDidPressSwitchSheet(GridwellView& view) = 0;
    virtual void gridwellViewDidPressInsertFunction(GridwellView& view) = 0;
    virtual void gridwellViewDidEndScrolling(GridwellView& view) = 0;
    virtual void gridwellViewDidBeginScrolling(GridwellView& view) = 0;
};

class GridwellView : public QWidget, public grid::TiledScrollViewDelegate {
public:
    /// The absolute zoom limits of the grid scroll views.
    static constexpr double kMaximumZoom = 4.0;
    static constexpr double kMinimumZoom = 0.5;
    /// The scroll bars' alpha while shown.
    static constexpr double kScrollbarShownAlpha = 0.6;

    /// `scheduler` (animations, wheel gestures) must outlive the view; `center` may be null
    /// (no zoom notification), `device` too (the phone's bar colour).
    GridwellView(const QRect& frame, IScheduler& scheduler, NotificationCenter* center,
                 const IDeviceProfile* device, QWidget* parent = nullptr);
    ~GridwellView() override;

    GridwellViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(GridwellViewDelegate* delegate) { m_delegate = delegate; }
    double keyboardHeight() const { return m_keyboardHeight; }
    /// Stores only; the next layout uses it.
    void setKeyboardHeight(double height) { m_keyboardHeight = height; }
    QSizeF dataSize() const { return m_dataSize; }
    void setDataSize(const QSizeF& size) { m_dataSize = size; }
    bool isFreezingPanes() const { return m_freezing; }
    QPointF freezePane1ContentOffset() const { return m_freezeContent; }
    QPointF freezePane1ExtentOffset() const { return m_freezeExtent; }

    grid::TiledScrollView* gridScrollView() const { return m_grid; }
    grid::TiledScrollView* freezePane1GridScrollView() const { return m_panes[0]; }
    grid::TiledScrollView* freezePane2GridScrollView() const { return m_panes[1]; }
    grid::TiledScrollView* freezePane3GridScrollView() const { return m_panes[2]; }
    HeaderScrollView* rowHeaderView() const { return m_rowHeader; }
    HeaderScrollView* columnHeaderView() const { return m_columnHeader; }
    HeaderScrollView* freezePane1ColumnHeaderView() const { return m_frozenColumnHeader; }
    HeaderScrollView* freezePane1RowHeaderView() const { return m_frozenRowHeader; }
    QLineEdit* formulaTextField() const { return m_textField; }
    QPlainTextEdit* formulaTextView() const { return m_textView; }
    QToolButton* exitFullScreenButton() const { return m_exitButton; }
    /// The padlock of a locked workbook at the formula text field's left end, always shown;
    /// made at the first call. Null until then.
    QAction* lockButton();
    QAction* existingLockButton() const { return m_lockButton; }
    QToolButton* sheetSwitcherButton() const;
    QToolButton* insertFunctionButton() const;
    QWidget* formulaBar() const { return m_formulaBar; }
    double formulaBarHeight() const { return m_formulaBarHeight; }
    /// Whether `view` is in the grid view's tree now (frozen-pane views come and go).
    bool inViewTree(const QWidget* view) const;
    GridwellAnimations& animations() { return m_animations; }
    /// The view's own alpha of a part (buttons, scroll bars, handle, editors).
    double alphaOf(const QWidget* view) const;

    bool formulaBarExpanded() const { return m_expanded; }
    void setFormulaBarExpanded(bool expanded);
    void setFormulaButtonHidden(bool hidden, bool animated);
    void setSheetButtonHidden(bool hidden, bool animated);
    void setExitFullScreenButtonHidden(bool hidden, bool animated);
    void didPressFormulaButton();
    void didPressSheetButton();

    /// The grid's drawing scale (not the live zoom of a pinch).
    double zoomScale() const { return m_grid->currentScale(); }
    QSizeF contentSize() const { return m_grid->contentSize(); }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_grid->contentOffset(); }
    void setContentOffset(const QPointF& offset) { m_grid->setContentOffset(offset); }
    void setContentOffset(const QPointF& offset, bool animated) {
        m_grid->setContentOffset(offset, animated);
    }
    void scrollRectToVisible(const QRectF& rect, bool animated) {
        m_grid->scrollRectToVisible(rect, animated);
    }
    void reloadDataWithNewContentSize(const QSizeF& size);
    void reloadData();
    void invalidateRect(const QRectF& rect);
    void refreshHeadersInRect(const QRectF& rect);

    /// Places every part (frames from LayOutGridwellView); frames that did not change are left.
    void layoutSubviews();
    /// The input the last layout used.
    GridwellLayoutInput layoutInput() const;
    /// Frames assigned by layout passes so far.
    int framesAssigned() const { return m_framesAssigned; }
    /// The frame last assigned to the part with `tag` (the formula bar and editors: see below).
    QRectF assignedFrame(const QWidget* view) const;

    // Frozen panes.
    void setupFreezePanesAt(const QPointF& contentOffset, const QPointF& extentOffset);
    void unfreezePanes();
    void showScrollbars();
    void fadeScrollbars();
    QWidget* verticalScrollbar() const { return m_verticalScrollbar; }
    QWidget* horizontalScrollbar() const { return m_horizontalScrollbar; }

    // The resize handle.
    void showResizeViewAt(double position, bool vertical, bool animated);
    void slideResizeView(double distance);
    void hideResizeView(bool animated);
    ResizeView* resizeView() const { return m_resizeView; }
    bool resizeViewVertical() const { return m_resizeVertical; }

    // grid::TiledScrollViewDelegate, for the four grid scroll views.
    void tiledScrollViewDidScroll(grid::TiledScrollView& view) override;
    void tiledScrollViewWillBeginDragging(grid::TiledScrollView& view) override;
    void tiledScrollViewDidEndDragging(grid::TiledScrollView& view, bool decelerate) override;
    void tiledScrollViewDidEndDecelerating(grid::TiledScrollView& view) override;
    void tiledScrollViewDidEndScrollingAnimation(grid::TiledScrollView& view) override;
    bool tiledScrollViewShouldScrollToTop(grid::TiledScrollView&) override { return true; }
    void tiledScrollViewDidScrollToTop(grid::TiledScrollView& view) override;
    void tiledScrollViewDidEndZooming(grid::TiledScrollView& view, float scale) override;
    /// A live zoom step of a grid scroll view: its container's touch view takes the live scale
    /// as its transform (whose delegate, the screen, stretches the headers to it) and the
    /// headers' offsets follow the main grid.
    void tiledScrollViewDidZoom(grid::TiledScrollView& view) override;
    bool shouldCancelTouchesForContentView(grid::TiledScrollView& view,
                                           QWidget* content) override;

    /// Whether the user may scroll a grid scroll view (switched off on the others while one
    /// is dragged without a delegate).
    bool userScrollingEnabled(const grid::TiledScrollView* view) const;
    void setUserScrollingEnabled(grid::TiledScrollView* view, bool on);

    /// One device pixel in points.
    double devicePixel() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    grid::TiledScrollView* MakeGridScrollView(int tag, int containerTag);
    HeaderScrollView* MakeHeader(bool horizontal, int tag, int containerTag, QWidget* parent);
    void Assign(QWidget* view, const QRectF& frame);
    /// Frames assigned between these two move from where their views stand to the new frames
    /// in the animation `name`; `step` (optional) runs with each step's progress as well.
    void BeginFrameBlock();
    void CommitFrameBlock(const std::string& name, std::function<void(double)> step = {});
    /// A view placed directly leaves any frame animation that still moves it.
    void StopMoving(const QWidget* view);
    /// The resize handle's frame scaled across its line by `scale` about its middle.
    QRectF GrowInFrame(double scale) const;
    void SetAlpha(QWidget* view, double alpha);
    void RevealOrHide(const std::string& name, QWidget* button, double alpha, const QRectF& view,
                      const QRectF& field, bool animated);
    void InsertAbove(QWidget* view, QWidget* below);
    void RemoveFromTree(QWidget* view);
    void AnimateAlpha(const std::string& name, std::vector<QWidget*> views, double to,
                      bool animated);
    void SyncHeadersToGrid(double zoom);
    bool AnyZooming() const;
    bool IsPane(const grid::TiledScrollView& view) const;
    void ReportEndScrolling(grid::TiledScrollView& view);
    void ReenableUserScrolling(grid::TiledScrollView& view);

    IScheduler& m_scheduler;
    NotificationCenter* m_center;
    GridwellViewDelegate* m_delegate = nullptr;
    GridwellAnimations m_animations;
    grid::TiledScrollView* m_grid = nullptr;
    grid::TiledScrollView* m_panes[3] = {nullptr, nullptr, nullptr};
    HeaderScrollView* m_rowHeader = nullptr;
    HeaderScrollView* m_columnHeader = nullptr;
    HeaderScrollView* m_frozenColumnHeader = nullptr;
    HeaderScrollView* m_frozenRowHeader = nullptr;
    QLabel* m_rowHeaderBack = nullptr;
    QLabel* m_columnHeaderBack = nullptr;
    QLabel* m_frozenColumnHeaderBack = nullptr;
    QLabel* m_frozenRowHeaderBack = nullptr;
    QWidget* m_formulaBar = nullptr;
    QToolButton* m_insertButton = nullptr;
    QToolButton* m_sheetButton = nullptr;
    QLineEdit* m_textField = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QWidget* m_cornerBox = nullptr;
    ResizeView* m_resizeView = nullptr;
    QWidget* m_verticalScrollbar = nullptr;
    QWidget* m_horizontalScrollbar = nullptr;
    QWidget* m_verticalBorder = nullptr;
    QWidget* m_horizontalBorder = nullptr;
    QToolButton* m_exitButton = nullptr;
    QAction* m_lockButton = nullptr;
    /// Views made here that may be out of the tree (deleted with the view either way).
    std::vector<QWidget*> m_detachable;
    std::map<const QWidget*, QRectF> m_frames;
    struct FrameMove {
        QWidget* view;
        QRectF from, to;
    };
    bool m_collectingFrames = false;
    std::vector<FrameMove> m_pendingMoves;
    /// The frame moves of each running frame animation, by name.
    std::map<std::string, std::vector<FrameMove>> m_frameMoves;
    std::map<const QWidget*, double> m_alpha;
    std::map<const grid::TiledScrollView*, bool> m_userScrolling;
    /// The grid scroll views by their viewports (the event filter's lookup).
    std::map<const QObject*, grid::TiledScrollView*> m_viewports;
    double m_formulaBarHeight = 0;
    bool m_expanded = false;
    double m_keyboardHeight = 0;
    QSizeF m_dataSize;
    bool m_freezing = false;
    QPointF m_freezeContent, m_freezeExtent;
    bool m_resizeVertical = false;
    int m_framesAssigned = 0;
    IScheduler::TaskId m_fadeTask = IScheduler::kNoTask;
};
