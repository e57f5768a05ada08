// The outline's scroll view: a content area of a fixed size (2,000,000 points tall for the
// outline) that exists only as numbers, with one content widget placed in it by its frame in
// content coordinates. Drags (the moves the content widget leaves unhandled), the wheel and the
// keys move the content offset and report as a scroll view's delegate hears them: a drag's
// begin and end, and the end of a scroll after a quiet interval following the last wheel or key
// step. Animated offset changes are dropped unless allowSetContentOffset is on: the screen
// switches it on only around its own scrolling of the outline. Main thread only.
#pragma once

#include "appbase/scheduler.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>

class LockableScrollView;

/// Every slot optional.
struct LockableScrollViewDelegate {
    std::function<void(LockableScrollView*)> willBeginDragging;
    std::function<void(LockableScrollView*, bool willDecelerate)> didEndDragging;
    std::function<void(LockableScrollView*)> didEndDecelerating;
    std::function<void(LockableScrollView*)> didEndScrollingAnimation;
    std::function<void(LockableScrollView*)> didScroll;
    /// Empty: allowed.
    std::function<bool(LockableScrollView*)> shouldScrollToTop;
    std::function<void(LockableScrollView*)> didScrollToTop;
};

class LockableScrollView : public QAbstractScrollArea {
public:
    /// The quiet time after the last wheel or key step that ends that scroll.
    static constexpr int64_t kWheelScrollEndMs = 150;
    /// One wheel notch and one arrow key, in points.
    static constexpr double kWheelStep = 40.0;

    /// `scheduler` must outlive the view.
    explicit LockableScrollView(IScheduler& scheduler, QWidget* parent = nullptr);
    ~LockableScrollView() override;

    void setDelegate(LockableScrollViewDelegate delegate) { m_delegate = std::move(delegate); }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    /// Moves the content at once (clamped to the content), as the toolkit's plain setter.
    void setContentOffset(const QPointF& offset);
    /// Animated: dropped unless allowSetContentOffset is on; the end of the move is reported
    /// (didEndScrollingAnimation) on the next turn of the loop.
    void setContentOffset(const QPointF& offset, bool animated);
    bool allowSetContentOffset() const { return m_allowSetContentOffset; }
    void setAllowSetContentOffset(bool allow) { m_allowSetContentOffset = allow; }
    /// Scrolls the least that brings `rect` (content coordinates) into view; animated as above.
    void scrollRectToVisible(const QRectF& rect, bool animated);
    /// A tap on the status bar: asks the delegate, then scrolls to the top.
    void scrollToTop();
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool on) { m_scrollsToTop = on; }

    /// The view that scrolls with the content (owned by the viewport), placed at its frame.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }
    /// The content view's frame in content coordinates.
    QRectF contentViewFrame() const { return m_contentFrame; }
    void setContentViewFrame(const QRectF& frame);

    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointF Clamp(const QPointF& offset) const;
    void Apply(const QPointF& offset);
    void PlaceContent();
    void SyncBars();
    void StepScroll(double dy);
    void EndStepScroll();
    void BeginDrag(QPointF at);
    void DragTo(QPointF at);
    void EndDrag();

    IScheduler& m_scheduler;
    LockableScrollViewDelegate m_delegate;
    int m_tag = 0;
    QSizeF m_contentSize;
    QPointF m_offset;
    bool m_allowSetContentOffset = false;
    bool m_scrollsToTop = true;
    QPointer<QWidget> m_content;
    QRectF m_contentFrame;
    bool m_syncing = false;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_dragLast;
    IScheduler::TaskId m_stepEnd = IScheduler::kNoTask;
    IScheduler::TaskId m_animationEnd = IScheduler::kNoTask;
};
