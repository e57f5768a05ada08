/*
 * Holds a strip cell's headers in parallel arrays and paints them one after another along the
 * cell's axis. The held count never exceeds the capacity, and the background list is as long as
 * the count, so reads and writes by index check the count alone. A new cell has no capacity, so
 * setMaxNumHeaders must run before the first header is added. Changing headers or backgrounds
 * requests no repaint; setNeedsDisplay does, through displayRequested.
 */
#include "app/sheet/grid/header-label.h"

#include "app/sheet/grid/header-helper.h"
#include "app/ui/no-draw-image.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "appbase/console-log.h"
#include <algorithm>
#include <cmath>

HeaderLabel::HeaderLabel(const QRectF& frame) : m_frame(frame) {
    m_backgrounds.reserve(5);
}

void HeaderLabel::setFrame(const QRectF& frame) {
    if (frame == m_frame)
        return;
    m_frame = frame;
    setNeedsDisplay();
}

// Shrinking keeps a count but not the values: 8 headers cut to a capacity of 5 leave a count of 5
// over fresh arrays of zeros.
void HeaderLabel::setMaxNumHeaders(int n) {
    if (n == m_max)
        return;
    if (n <= 0) {
        m_indexes.reset();
        m_sizes.reset();
        m_max = 0;
    } else {
        m_indexes = std::make_unique<int[]>(size_t(n));
        m_sizes = std::make_unique<float[]>(size_t(n));
        m_max = n;
    }
    // Headers held past the new capacity cannot be read any more.
    m_count = std::min(m_count, m_max);
    if (m_backgrounds.size() > size_t(m_count))
        m_backgrounds.resize(size_t(m_count));
}

bool HeaderLabel::addHeaderWithIndex(int index, float size, const QImage* background) {
    if (m_count >= m_max)
        return false;
    m_indexes[size_t(m_count)] = index;
    m_sizes[size_t(m_count)] = size;
    // Null becomes the kNoDrawImage() marker. The cell keeps a bare pointer, so the image must
    // outlive its use here.
    m_backgrounds.push_back(background != nullptr ? background : kNoDrawImage());
    ++m_count;
    return true;
}

void HeaderLabel::resetHeaders() {
    m_backgrounds.clear();
    m_count = 0;
}

bool HeaderLabel::getHeaderAt(int i, int* index, float* size, const QImage** background) const {
    if (i < 0 || i >= m_count)
        return false;
    if (index != nullptr)
        *index = m_indexes[size_t(i)];
    if (size != nullptr)
        *size = m_sizes[size_t(i)];
    if (background != nullptr)
        *background = m_backgrounds[size_t(i)];
    return true;
}

bool HeaderLabel::setBackgroundImageAtIndex(int i, const QImage* background) {
    if (i < 0 || i >= m_count)
        return false;
    m_backgrounds[size_t(i)] = background != nullptr ? background : kNoDrawImage();
    return true;
}

void HeaderLabel::setNeedsDisplay() {
    setNeedsDisplayInRect(QRectF(QPointF(0, 0), m_frame.size()));
}

void HeaderLabel::setNeedsDisplayInRect(const QRectF& r) {
    if (r.isEmpty())
        return;
    // The waiting area is one bounding rectangle: x 0 to 10 joined with 50 to 60 waits as 0 to 60.
    // The strip is told only of the new part.
    m_dirty = m_dirty.isEmpty() ? r : m_dirty.united(r);
    if (displayRequested)
        displayRequested(*this, r);
}

// Headers, font and frame survive, so whoever reuses the cell must reset and fill it.
void HeaderLabel::resetForReuse() {
    m_dirty = QRectF();
}

int HeaderLabel::drawRect(QPainter& painter, const QRectF& dirty, double contentsScale) {
    m_lastDrawn.clear();
    const double w = m_frame.width();
    const double h = m_frame.height();
    const bool rows = m_type == kRowHeaders;
    double x = 0;
    double y = 0;
    painter.save();
    for (int i = 0; i < m_count; ++i) {
        const double size = m_sizes[size_t(i)];
        const QRectF header = rows ? QRectF(x, y, w, size) : QRectF(x, y, size, h);
        // x or y holds the start of the next header, so skipped headers must advance it too. With
        // rows 20 high and a dirty span of 25 to 30, header 0 is skipped and header 1 is drawn
        // from 20.
        const auto advance = [&] {
            if (rows)
                y += size;
            else
                x += size;
        };
        if (!header.intersects(dirty)) {
            advance();
            continue;
        }
        m_lastDrawn.push_back(i);
        const int index = m_indexes[size_t(i)];
        const QString text = rows ? QString::number(index + 1)
                                  : QString::fromStdString(HeaderHelper::columnLabel(index));
        QFont font = m_font;
        QFontMetricsF metrics(font);
        double tw = metrics.horizontalAdvance(text);
        double th = metrics.height();
        if ((tw > header.width() || th > header.height()) && tw > 0 && th > 0) {
            // A number wider than its header (65536 in a narrow strip at a small zoom) is
            // shrunk until it fits both ways.
            const double factor = std::min(header.width() / tw, header.height() / th);
            // QFontInfo yields a point size even for a font set in pixels. Text 40 wide in a 30
            // wide header, with height to spare, gives a factor of 0.75, so 10 points become 7.5.
            const double points = QFontInfo(m_font).pointSizeF() * factor;
            if (points > 0) {
                font.setPointSizeF(points);
                metrics = QFontMetricsF(font);
                tw = metrics.horizontalAdvance(text);
                th = metrics.height();
            } else {
                ConsoleLog("HeaderLabel::drawRect fontToUse = nil %g %g", header.width() / tw,
                           header.height() / th);
            }
        }
        const QImage* background = m_backgrounds[size_t(i)];
        if (background != kNoDrawImage() && background != nullptr && !background->isNull())
            painter.drawImage(header, *background);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double tx = std::floor(header.x() + header.width() / 2 - tw / 2);
        const double ty = std::floor(header.y() + header.height() / 2 - th / 2);
        painter.drawText(QPointF(tx, ty + metrics.ascent()), text);
        // Separator lines sit on pixel boundaries: drawn without smoothing they stay one
        // crisp grey pixel wide at every zoom.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(Qt::gray), 1.0));
        if (rows)
            painter.drawLine(QPointF(x, y), QPointF(x + w, y));
        else
            painter.drawLine(QPointF(x, y), QPointF(x, y + h));
        // Advancing between the two lines puts the second on the header's far edge. Neighbours
        // share that line and each draws it, so it survives when only one of them is redrawn.
        advance();
        if (rows)
            painter.drawLine(QPointF(x, y), QPointF(x + w, y));
        else
            painter.drawLine(QPointF(x, y), QPointF(x, y + h));
    }
    // Set again because the loop may have drawn no header, leaving the caller's pen and hints in
    // place.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(Qt::gray), 1.0));
    if (rows) {
        // One device pixel inside the right edge, along the grid.
        const double edge = w - 1.0 / (contentsScale > 0 ? contentsScale : 1.0);
        // At 2 device pixels per point, a cell 50 wide gets this line at 49.5.
        painter.drawLine(QPointF(edge, 0), QPointF(edge, h));
    } else {
        // Along the bottom edge: a line on the edge itself would fall one pixel outside the
        // cell, where the strip clips it away.
        const double edge = h - 1.0 / (contentsScale > 0 ? contentsScale : 1.0);
        painter.drawLine(QPointF(0, edge), QPointF(w, edge));
    }
    painter.restore();
    return int(m_lastDrawn.size());
}
