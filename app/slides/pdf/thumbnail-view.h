// A vertical list of items, one below the other and centred, each drawn by an item object that
// a data source supplies, with its title under it, a soft shadow behind it and one selected item
// marked by a blue rounded rectangle. Only the items in sight exist; those that scroll away go
// to a pool the data source takes them from again. Taps reach the list through its content view
// (a controls::TouchDetectingView) and a tap on an item is reported to the delegate. The arithmetic
// is thumbnail-layout.h's.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/caret-views.h"
#include "app/controls/fade.h"
#include "app/slides/pdf/thumbnail-layout.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class ThumbnailView;

/// One item's view: an object the list paints, never a widget.
class ThumbnailItem {
public:
    virtual ~ThumbnailItem() = default;
    /// Paints the item into `frame` (viewport coordinates); `exposed` is the part to repaint.
    virtual void paint(QPainter& painter, const QRectF& frame, const QRectF& exposed) = 0;
    /// The item goes to the pool.
    virtual void resetForReuse() {}
    int32_t tag() const { return m_tag; }
    void setTag(int32_t tag) { m_tag = tag; }
    /// In content coordinates.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }

private:
    int32_t m_tag = 0;
    QRectF m_frame;
};
using ThumbnailItemPtr = std::shared_ptr<ThumbnailItem>;

class ThumbnailViewDataSource {
public:
    virtual ~ThumbnailViewDataSource() = default;
    virtual int thumbnailViewNumberOfItems(ThumbnailView& view) = 0;
    virtual SizeF thumbnailViewSizeOfItemAtIndex(ThumbnailView& view, int index) = 0;
    /// The item's view; it may come from dequeReusableView.
    virtual ThumbnailItemPtr thumbnailViewViewForItemAtIndex(ThumbnailView& view, int index) = 0;
    virtual QString thumbnailViewTitleForItemAtIndex(ThumbnailView& view, int index) = 0;
};

class ThumbnailViewDelegate {
public:
    virtual ~ThumbnailViewDelegate() = default;
    virtual void thumbnailViewItemTappedAtIndex(ThumbnailView& view, int index) = 0;
};

class ThumbnailView : public QAbstractScrollArea {
public:
    /// A label or shadow in the container: its tag, frame (content coordinates) and text.
    struct Decoration {
        int32_t tag = 0;
        QRectF frame;
        QString text;
    };

    /// `scheduler` times the coalesced reloads and the selection's animation.
    explicit ThumbnailView(IScheduler& scheduler, QWidget* parent = nullptr);
    ~ThumbnailView() override;

    ThumbnailViewDataSource* dataSource() const { return m_dataSource; }
    /// Stores it and asks for a delayed reload.
    void setDataSource(ThumbnailViewDataSource* source);
    ThumbnailViewDelegate* thumbDelegate() const { return m_delegate; }
    void setThumbDelegate(ThumbnailViewDelegate* delegate) { m_delegate = delegate; }

    void reloadData();
    /// Cancels a reload asked for earlier and asks for one 0.01 s from now.
    void delayedReload();
    bool reloadPending() const { return m_reloadTask != IScheduler::kNoTask; }
    /// An item taken out of the pool, or null.
    ThumbnailItemPtr dequeReusableView();
    size_t reusableCount() const { return m_reusable.size(); }
    int itemIndexForYPosition(double y) const;
    void scrollItemToVisible(int index, bool animated);
    void setSelectedItem(int index, bool scrollOnScreen, bool animated);
    int selectedItem() const { return m_selected; }
    /// The selection mark's frame (content coordinates) and alpha.
    QRectF selectionFrame() const { return m_selectionFrame; }
    double selectionAlpha() const { return m_selectionAlpha; }

    double thumbGap() const { return m_metrics.thumbGap; }
    void setThumbGap(double gap);
    double topBottomPadding() const { return m_metrics.topBottomPadding; }
    void setTopBottomPadding(double padding);
    double leftRightPadding() const { return m_metrics.leftRightPadding; }
    void setLeftRightPadding(double padding);
    QFont labelFont() const { return m_labelFont; }
    void setLabelFont(const QFont& font);
    double labelFontHeight() const { return m_metrics.labelFontHeight; }

    /// One rectangle per item, top to bottom; empty before the first reload.
    const std::vector<RectF>& itemRects() const { return m_rects; }
    bool hasItemRects() const { return m_hasRects; }
    QSizeF contentSize() const { return m_contentSize; }
    QPointF contentOffset() const { return m_offset; }
    void setContentOffset(QPointF offset);
    /// The visible area in content coordinates.
    QRectF visibleBounds() const;
    /// The item views, labels and shadows in the container.
    const std::vector<ThumbnailItemPtr>& itemViews() const { return m_items; }
    const std::vector<Decoration>& labels() const { return m_labels; }
    const std::vector<Decoration>& shadows() const { return m_shadows; }
    /// Whether the container has a view (item, label or shadow) with that tag.
    bool hasViewWithTag(int32_t tag) const;
    /// The content view that reports taps.
    controls::TouchDetectingView* tileContainerView() const { return m_container; }
    /// A single tap at `at` (content coordinates), as the container reports it.
    void gotSingleTapAtPoint(QPointF at);
    /// The layout pass: recycles what left the visible area, adds what came in.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void recycle(const ThumbnailItemPtr& item);
    void removeDecorations(int index);
    void syncBars();
    void paintContent(QPainter& painter, const QRectF& exposed);
    QPointF clampOffset(QPointF offset) const;
    void scrollRectToVisible(const RectF& rect, bool animated);
    double gapOf(int index) const;

    IScheduler& m_scheduler;
    controls::TouchDetectingView* m_container = nullptr;
    controls::TouchDetectingViewDelegate m_tapDelegate;
    ThumbnailViewDataSource* m_dataSource = nullptr;
    ThumbnailViewDelegate* m_delegate = nullptr;
    thumbs::Metrics m_metrics;
    QFont m_labelFont;
    std::vector<RectF> m_rects;
    bool m_hasRects = false;
    QSizeF m_contentSize;
    QPointF m_offset;
    std::vector<ThumbnailItemPtr> m_items;
    std::vector<Decoration> m_labels;
    std::vector<Decoration> m_shadows;
    std::vector<ThumbnailItemPtr> m_reusable;
    int m_selected = -1;
    QRectF m_selectionFrame;
    double m_selectionAlpha = 0;
    IScheduler::TaskId m_reloadTask = IScheduler::kNoTask;
    controls::ScheduledAnimation m_scrollAnimation;
    bool m_syncingBars = false;
    bool m_dragging = false;
    QPointF m_dragLast;
    uint64_t m_dragTime = 0;
};
