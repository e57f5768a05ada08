/*
 * Shows a scrolling list of thumbnails while holding item objects only for the part in sight.
 * reloadData asks the data source for the count and sizes and stores one rectangle per item;
 * layoutSubviews compares those with the visible area, recycles items that left and requests those
 * that came in; paintContent draws the result. Frames are kept in content coordinates, and
 * m_offset links them to the viewport: painting subtracts it and taps add it. Scrolling by wheel,
 * drag, bar or animation changes m_offset and ends in another layoutSubviews pass.
 */
#include "app/slides/pdf/thumbnail-view.h"

#include "app/controls/caret-views.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QRectF ThumbRectToQt(const RectF& r) {
    return {r.x, r.y, r.width, r.height};
}

/// The content view: reports taps as a controls::TouchDetectingView does and paints the list.
class ThumbnailContainer : public controls::TouchDetectingView {
public:
    // Starts with an empty rectangle; the list sizes the container to its viewport and supplies
    // the painting as a callback.
    ThumbnailContainer(IScheduler& scheduler, std::function<void(QPainter&, const QRectF&)> paint,
                       QWidget* parent)
        : controls::TouchDetectingView(QRect(), scheduler, parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        m_paint(painter, QRectF(event->rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> m_paint;
};

/// The textured background of a scrolling list.
const QColor kListBackground(0x4F, 0x55, 0x5E);

} // namespace

ThumbnailView::ThumbnailView(IScheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), m_scheduler(scheduler), m_scrollAnimation(scheduler) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The items' scale is of the whole width: no bar takes room from it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_labelFont = QApplication::font();
    // Measured once on a sample string and rounded up, so all labels share one height whatever
    // their titles.
    m_metrics.labelFontHeight =
        std::ceil(QFontMetricsF(m_labelFont).boundingRect("yyIIjjAA").height());
    auto* container = new ThumbnailContainer(
        scheduler,
        [this](QPainter& painter, const QRectF& exposed) { paintContent(painter, exposed); },
        viewport());
    m_container = container;
    m_container->setGeometry(viewport()->rect());
    // The container does not move when the list scrolls, so a tap arrives in viewport coordinates;
    // adding the offset turns it into the content coordinates of m_rects.
    m_tapDelegate.gotSingleTapAtPoint = [this](controls::TouchDetectingView*, QPointF at) {
        gotSingleTapAtPoint(at + m_offset);
    };
    m_container->setDelegate(&m_tapDelegate);
    m_reusable.reserve(5);
}

ThumbnailView::~ThumbnailView() {
    // The pending task's callback holds this, so it must not run after the view is gone.
    if (m_reloadTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_reloadTask);
}

void ThumbnailView::setDataSource(ThumbnailViewDataSource* source) {
    m_dataSource = source;
    delayedReload();
}

void ThumbnailView::delayedReload() {
    // Cancelling first leaves at most one reload pending and restarts the wait: requests at 0 and
    // 6 ms give a single reload at 16 ms.
    if (m_reloadTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_reloadTask);
    m_reloadTask = m_scheduler.After(thumbs::kDelayedReloadMs, [this] {
        // Cleared before the reload, so that reloadData does not try to cancel the task that is
        // running it.
        m_reloadTask = IScheduler::kNoTask;
        reloadData();
    });
}

// The pool takes its own shared reference, so a caller may erase the item from m_items right
// afterwards. layoutSubviews sets a new tag and frame when the item is used again.
void ThumbnailView::recycle(const ThumbnailItemPtr& item) {
    item->resetForReuse();
    m_reusable.push_back(item);
}

void ThumbnailView::reloadData() {
    // A direct reload makes the pending one needless.
    if (m_reloadTask != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_reloadTask);
        m_reloadTask = IScheduler::kNoTask;
    }
    if (m_dataSource == nullptr) {
        m_rects.clear();
        m_hasRects = false;
        return;
    }
    // Empty the container; the lowest item shown is kept at the top afterwards.
    m_labels.clear();
    m_shadows.clear();
    int lowest = -1;
    for (const ThumbnailItemPtr& item : m_items) {
        const int index = thumbs::IndexOfItemTag(item->tag());
        // The items are not kept in index order after scrolling back up, so the lowest index has
        // to be searched for.
        if (lowest < 0 || index < lowest)
            lowest = index;
        recycle(item);
    }
    m_items.clear();

    // A negative count is treated as an empty list, and the upper limit keeps indexes within what
    // a tag can hold.
    const int n = std::clamp(m_dataSource->thumbnailViewNumberOfItems(*this), 0, thumbs::kMaxItems);
    const QSize bounds = viewport()->size();
    std::vector<SizeF> sizes;
    sizes.reserve(n);
    for (int i = 0; i < n; ++i)
        sizes.push_back(m_dataSource->thumbnailViewSizeOfItemAtIndex(*this, i));
    thumbs::Layout layout =
        thumbs::LayOut(sizes, SizeF{double(bounds.width()), double(bounds.height())}, m_metrics);
    m_rects = std::move(layout.itemRects);
    m_hasRects = true;
    m_contentSize = QSizeF(layout.contentSize.width, layout.contentSize.height);
    // The item's new top becomes the offset, since its old position may mean nothing under the new
    // scale. If the list has become too short to contain it, the old offset is kept as far as the
    // new content allows.
    if (lowest >= 0 && lowest < static_cast<int>(m_rects.size()))
        m_offset = clampOffset(QPointF(0, m_rects[lowest].y));
    else
        m_offset = clampOffset(m_offset);
    syncBars();
    layoutSubviews();
}

ThumbnailItemPtr ThumbnailView::dequeReusableView() {
    if (m_reusable.empty())
        return nullptr;
    // The item recycled last is handed out first. layoutSubviews fills the pool before it asks for
    // new items, so one that just scrolled out can serve for one coming in.
    ThumbnailItemPtr item = m_reusable.back();
    m_reusable.pop_back();
    return item;
}

int ThumbnailView::itemIndexForYPosition(double y) const {
    return thumbs::ItemIndexForYPosition(m_rects, y);
}

double ThumbnailView::gapOf(int index) const {
    return thumbs::GapAfter(index, static_cast<int>(m_rects.size()), m_metrics);
}

QRectF ThumbnailView::visibleBounds() const {
    return QRectF(m_offset, QSizeF(viewport()->size()));
}

QPointF ThumbnailView::clampOffset(QPointF offset) const {
    // Content 1000 high in a viewport of 400 allows offsets from 0 to 600. Content shorter than
    // the viewport allows only 0, and the outer max keeps the clamp's limits in order.
    const double maxY = std::max(0.0, m_contentSize.height() - viewport()->height());
    return QPointF(0, std::clamp(offset.y(), 0.0, maxY));
}

void ThumbnailView::setContentOffset(QPointF offset) {
    const QPointF clamped = clampOffset(offset);
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    syncBars();
    layoutSubviews();
}

void ThumbnailView::syncBars() {
    // Changing the bar calls scrollContentsBy, which would read the rounded bar value back into
    // m_offset: an offset of 10.4 would become 10. The flag suppresses that.
    m_syncingBars = true;
    QScrollBar* bar = verticalScrollBar();
    // Rounded up so that a fractional end can be reached; clampOffset trims the excess.
    bar->setRange(0, std::max(0, int(std::ceil(m_contentSize.height() - viewport()->height()))));
    bar->setPageStep(viewport()->height());
    bar->setValue(int(std::lround(m_offset.y())));
    m_syncingBars = false;
}

void ThumbnailView::scrollContentsBy(int, int) {
    if (m_syncingBars)
        return;
    // Reached when something other than syncBars moves the bar. The bar's whole-number maximum can
    // lie just past the content's end, hence the clamp.
    m_offset = clampOffset(QPointF(0, verticalScrollBar()->value()));
    layoutSubviews();
}

void ThumbnailView::wheelEvent(QWheelEvent* event) {
    // Pixel deltas are used as they are; otherwise one wheel notch, 120 angle units, counts as 60
    // pixels. A positive delta lowers the offset, so one notch up at offset 100 gives 40.
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                    : event->angleDelta().y() / 120.0 * 60.0;
    // Otherwise the next animation step would overwrite the user's scrolling.
    m_scrollAnimation.Stop();
    setContentOffset(m_offset - QPointF(0, dy));
    event->accept();
}

void ThumbnailView::mouseMoveEvent(QMouseEvent* event) {
    // Drags the container's taps leave to the list scroll it.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        return;
    }
    const QPointF at = event->position();
    // The first move of a drag only records where it is, as there is no earlier point to measure
    // from. More than 200 ms without a move also counts as a new start, so a stale point from an
    // earlier drag cannot make the list jump.
    if (!m_dragging || event->timestamp() - m_dragTime > 200) {
        m_dragging = true;
    } else {
        m_scrollAnimation.Stop();
        // The content follows the pointer: moving from y 120 to 100 raises the offset by 20.
        setContentOffset(m_offset - QPointF(0, at.y() - m_dragLast.y()));
    }
    m_dragLast = at;
    m_dragTime = event->timestamp();
    event->accept();
}

void ThumbnailView::removeDecorations(int index) {
    const int32_t label = thumbs::LabelTag(index);
    const int32_t shadow = thumbs::ShadowTag(index);
    std::erase_if(m_labels, [&](const Decoration& d) { return d.tag == label; });
    std::erase_if(m_shadows, [&](const Decoration& d) { return d.tag == shadow; });
}

// One search can cover all three lists because item, label and shadow tags never overlap.
bool ThumbnailView::hasViewWithTag(int32_t tag) const {
    for (const ThumbnailItemPtr& item : m_items)
        if (item->tag() == tag)
            return true;
    for (const Decoration& d : m_labels)
        if (d.tag == tag)
            return true;
    for (const Decoration& d : m_shadows)
        if (d.tag == tag)
            return true;
    return false;
}

void ThumbnailView::layoutSubviews() {
    const QRectF qv = visibleBounds();
    const RectF visible{qv.x(), qv.y(), qv.width(), qv.height()};
    // What left the visible area goes to the pool, with its label and shadow.
    for (auto it = m_items.begin(); it != m_items.end();) {
        const QRectF f = (*it)->frame();
        if (!thumbs::RectsMeet(RectF{f.x(), f.y(), f.width(), f.height()}, visible)) {
            removeDecorations(thumbs::IndexOfItemTag((*it)->tag()));
            recycle(*it);
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    // Set again below only if the selected item is in range. An empty frame keeps paintContent
    // from drawing the mark, while m_selected survives for when the item scrolls back.
    m_selectionFrame = QRectF();
    const int n = static_cast<int>(m_rects.size());
    if (n > 0 && m_dataSource != nullptr) {
        const thumbs::Range range = thumbs::VisibleRange(m_rects, visible);
        for (int i = range.first; i <= range.last; ++i) {
            const RectF& r = m_rects[i];
            // Items still in place keep their object, label and shadow; the data source is asked
            // only for those that are absent.
            if (!hasViewWithTag(thumbs::ItemTag(i))) {
                ThumbnailItemPtr item = m_dataSource->thumbnailViewViewForItemAtIndex(*this, i);
                // Without an item there is no label or shadow either, and as no tag is recorded
                // the next pass asks again.
                if (!item)
                    continue;
                item->setFrame(ThumbRectToQt(r));
                item->setTag(thumbs::ItemTag(i));
                m_items.push_back(item);
                const RectF label =
                    thumbs::LabelFrame(r, visible, gapOf(i), m_metrics.labelFontHeight);
                m_labels.push_back({thumbs::LabelTag(i), ThumbRectToQt(label),
                                    m_dataSource->thumbnailViewTitleForItemAtIndex(*this, i)});
                m_shadows.push_back({thumbs::ShadowTag(i), ThumbRectToQt(r), {}});
            }
            if (i == m_selected) {
                // This also brings out a selection made before its rectangle existed, which
                // setSelectedItem could only store.
                m_selectionAlpha = 1;
                m_selectionFrame = ThumbRectToQt(thumbs::SelectionFrame(r));
            }
        }
    }
    m_container->setGeometry(viewport()->rect());
    m_container->update();
}

void ThumbnailView::scrollRectToVisible(const RectF& rect, bool animated) {
    const double viewHeight = viewport()->height();
    double y = m_offset.y();
    if (rect.y < y)
        y = rect.y;
    else if (rect.y + rect.height > y + viewHeight)
        y = std::min(rect.y, rect.y + rect.height - viewHeight);
    const QPointF target = clampOffset(QPointF(0, y));
    if (!animated || target == m_offset) {
        m_scrollAnimation.Stop();
        setContentOffset(target);
        return;
    }
    const double from = m_offset.y();
    // The callback blends between two fixed ends: from 100 to 300, t = 0.5 gives 200. Each step
    // goes through setContentOffset, so items are recycled and requested along the way.
    m_scrollAnimation.Start({0.0, 1.0}, thumbs::kSelectionAnimationMs, 0,
                            [this, from, target](double t) {
                                setContentOffset(QPointF(0, from + (target.y() - from) * t));
                            });
}

void ThumbnailView::scrollItemToVisible(int index, bool animated) {
    if (index < 0 || index >= static_cast<int>(m_rects.size()))
        return;
    scrollRectToVisible(
        thumbs::ScrollTarget(m_rects[index], gapOf(index), m_metrics.labelFontHeight), animated);
}

void ThumbnailView::setSelectedItem(int index, bool scrollOnScreen, bool animated) {
    m_selected = index;
    // Zero alpha is enough to hide the mark, so its frame can stay.
    if (index < 0) {
        m_selectionAlpha = 0;
        m_container->update();
        return;
    }
    // The index is already stored, so a later layout pass marks the item once a reload has given
    // it a rectangle.
    if (index >= static_cast<int>(m_rects.size()))
        return;
    m_selectionAlpha = 1;
    m_selectionFrame = ThumbRectToQt(thumbs::SelectionFrame(m_rects[index]));
    if (scrollOnScreen)
        scrollItemToVisible(index, animated);
    m_container->update();
}

void ThumbnailView::setThumbGap(double gap) {
    m_metrics.thumbGap = gap;
    if (!m_hasRects)
        delayedReload();
}

// The common scale depends on this padding, so existing rectangles cannot just be moved and a
// reload is needed.
void ThumbnailView::setLeftRightPadding(double padding) {
    m_metrics.leftRightPadding = padding;
    delayedReload();
}

void ThumbnailView::setTopBottomPadding(double padding) {
    const double change = padding - m_metrics.topBottomPadding;
    m_metrics.topBottomPadding = padding;
    if (!m_hasRects) {
        delayedReload();
        return;
    }
    // The scale does not depend on this padding, so everything is shifted without asking the data
    // source. Going from 10 to 15 moves each frame down by 5 and makes the content 10 higher, 5 at
    // each end.
    for (RectF& r : m_rects)
        r.y += change;
    for (const ThumbnailItemPtr& item : m_items)
        item->setFrame(item->frame().translated(0, change));
    for (Decoration& d : m_labels)
        d.frame.translate(0, change);
    for (Decoration& d : m_shadows)
        d.frame.translate(0, change);
    m_contentSize.setHeight(m_contentSize.height() + 2 * change);
    syncBars();
    layoutSubviews();
}

void ThumbnailView::setLabelFont(const QFont& font) {
    m_labelFont = font;
    m_metrics.labelFontHeight = std::ceil(QFontMetricsF(font).boundingRect("yyIIjjAA").height());
    if (!m_hasRects)
        delayedReload();
}

void ThumbnailView::gotSingleTapAtPoint(QPointF at) {
    if (m_delegate == nullptr)
        return;
    // Needs the rectangles of the last reload. The tap does not change the selection; that is left
    // to the delegate.
    const int index = thumbs::TappedItem(m_rects, {at.x(), at.y()});
    if (index < 0)
        return;
    m_delegate->thumbnailViewItemTappedAtIndex(*this, index);
}

void ThumbnailView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_container->setGeometry(viewport()->rect());
    // The items' scale depends on the view's size.
    if (m_dataSource != nullptr && event->oldSize() != event->size())
        reloadData();
}

bool ThumbnailView::viewportEvent(QEvent* event) {
    return QAbstractScrollArea::viewportEvent(event);
}

void ThumbnailView::paintContent(QPainter& painter, const QRectF& exposed) {
    painter.fillRect(exposed, kListBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF shift = -m_offset;
    // Shadows at the back, then the selection mark, then the items and labels.
    for (const Decoration& d : m_shadows) {
        const QRectF f = d.frame.translated(shift);
        // Five translucent layers, drawn from the widest inwards and all moved 4 down, build up a
        // soft edge: the first reaches 4 beyond the sides with alpha 21, the last has the item's
        // size and alpha 63.
        for (int i = 5; i >= 1; --i) {
            QColor shade(0, 0, 0, int(0.5 * 255 / (i + 1)));
            painter.fillRect(f.adjusted(-i + 1, -i + 1 + 4, i - 1, i - 1 + 4), shade);
        }
        // Covers the shadow within the item's own frame, so it does not show through where the
        // item paints nothing.
        painter.fillRect(f, Qt::white);
    }
    if (m_selectionAlpha > 0 && !m_selectionFrame.isEmpty()) {
        QPainterPath path;
        // This fills the whole rounded area; an item that paints its full frame on top leaves only
        // the outset visible as a border.
        path.addRoundedRect(m_selectionFrame.translated(shift), 5, 5);
        QColor blue(0, 0, 255);
        blue.setAlphaF(float(m_selectionAlpha));
        painter.fillPath(path, blue);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ThumbnailItemPtr& item : m_items) {
        const QRectF f = item->frame().translated(shift);
        if (f.intersects(exposed))
            item->paint(painter, f, exposed);
    }
    painter.setFont(m_labelFont);
    painter.setPen(Qt::white);
    for (const Decoration& d : m_labels)
        painter.drawText(d.frame.translated(shift), Qt::AlignCenter, d.text);
}
