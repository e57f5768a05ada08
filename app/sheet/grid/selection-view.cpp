/*
 * Paints a selection's shade and border inside a tile container. SelectionShadeFrames works out
 * the shaded rectangles in the view's own coordinates; layoutSubviews stores them in m_shades when
 * the frame or the active cell changes, and paint fills them before drawing the border on top. A
 * setter that changes something ends with repaint, which hands the frame's area to the container
 * and does nothing without one.
 */
#include "app/sheet/grid/selection-view.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

// Bounds of 300 x 60 with the active cell at (200, 40), sized 100 x 20, give (0, 40, 200, 20)
// beside it and (0, 0, 300, 40) above it. In a range one column wide the first shade has zero
// width, and paint skips it.
std::pair<QRectF, QRectF> SelectionShadeFrames(const QRectF& bounds, const QRectF& active) {
    // The active cell is the selection's anchor and so lies in a corner of the range: the shade
    // is at most the rest of its band plus the other rows.
    if (active == bounds)
        return {QRectF(), QRectF()};
    const double restX = active.x() == 0 ? active.right() : 0;
    const double restW = bounds.width() - active.width();
    if (active.height() == bounds.height())
        return {QRectF(restX, 0, restW, active.height()), QRectF()};
    const double othersY = active.y() == 0 ? active.bottom() : 0;
    return {QRectF(restX, active.y(), restW, active.height()),
            QRectF(0, othersY, bounds.width(), bounds.height() - active.height())};
}

QRectF SelectionVisibleFrame(const QRectF& r, double borderWidth) {
    return QRectF(r.x(), r.y(), std::max(r.width(), borderWidth),
                  std::max(r.height(), borderWidth));
}

// m_shade starts as a copy of m_border, so m_border must stay declared before it in the class.
SelectionView::SelectionView(const QRectF& frame)
    : m_border(Qt::blue), m_shade(m_border), m_active(QPointF(0, 0), frame.size()) {
    m_shade.setAlphaF(0.2f);
    grid::Tile::setFrame(frame);
    layoutSubviews();
}

void SelectionView::repaint() {
    if (container() != nullptr) {
        // The border's width lies inside the frame; a little margin covers rounding.
        const QRectF f = frame().adjusted(-1, -1, 1, 1);
        container()->updateContentRect(f);
    }
}

void SelectionView::setFrame(const QRectF& frame) {
    if (frame == this->frame())
        return;
    // This must come before the new frame is stored, since repaint reads frame(): here it covers
    // the old place, below the new one. The active cell is kept as it was, so a range of another
    // size may need setActiveCell as well.
    repaint();
    grid::Tile::setFrame(frame);
    layoutSubviews();
    repaint();
}

void SelectionView::setBorderColor(const QColor& colour) {
    m_border = colour;
    repaint();
}

void SelectionView::setShadeColor(const QColor& colour) {
    m_shade = colour;
    repaint();
}

void SelectionView::setActiveCell(const QRectF& cell) {
    m_active = cell;
    layoutSubviews();
    repaint();
}

void SelectionView::setHidden(bool hidden) {
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    repaint();
}

QRectF SelectionView::shadeFrame(int tag) const {
    if (tag == kShadeTag1)
        return m_shades[0];
    if (tag == kShadeTag2)
        return m_shades[1];
    return {};
}

void SelectionView::layoutSubviews() {
    const auto [first, second] =
        SelectionShadeFrames(QRectF(QPointF(0, 0), frame().size()), m_active);
    m_shades[0] = first;
    m_shades[1] = second;
}

void SelectionView::paint(QPainter& painter, const QRectF&) {
    if (m_hidden)
        return;
    const QRectF f = frame();
    painter.save();
    painter.translate(f.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF& shade : m_shades) {
        if (!shade.isEmpty())
            painter.fillRect(shade, m_shade);
    }
    // A layer's border: drawn inside the bounds, above the content.
    const QRectF inner(0, 0, f.width(), f.height());
    const double b = kBorderWidth;
    // Across 4 points or less, opposite strips would meet or overlap, so the whole rectangle takes
    // the border colour. The 2-point line that SelectionVisibleFrame makes of a zero-width range
    // is drawn this way.
    if (inner.width() <= 2 * b || inner.height() <= 2 * b) {
        painter.fillRect(inner, m_border);
    } else {
        painter.fillRect(QRectF(0, 0, inner.width(), b), m_border);
        painter.fillRect(QRectF(0, inner.height() - b, inner.width(), b), m_border);
        // The side strips run between the top and bottom ones, so a translucent border colour is
        // not laid twice in the corners.
        painter.fillRect(QRectF(0, b, b, inner.height() - 2 * b), m_border);
        painter.fillRect(QRectF(inner.width() - b, b, b, inner.height() - 2 * b), m_border);
    }
    painter.restore();
}
