// One cell of a header strip: up to a fixed number of consecutive row or column headers with
// their texts, separator lines and selection backgrounds. A cell is a painted item, not a
// widget: the strip that shows it paints it into its own painter and learns through the cell's
// repaint requests which part of it needs drawing again.
#pragma once

#include <QFont>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class QImage;
class QPainter;

class HeaderLabel {
public:
    /// Row headers are stacked from the top, column headers side by side from the left.
    enum Type { kRowHeaders = 0, kColumnHeaders = 1 };

    /// A cell with no capacity, no headers and the default font, as big as `frame`.
    explicit HeaderLabel(const QRectF& frame = {});

    /// In the strip's content coordinates (points).
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

    int maxNumHeaders() const { return m_max; }
    /// Reallocates the header arrays, zeroed, when `n` differs from the capacity; the held
    /// count stays as it is, so callers reset before adding again.
    void setMaxNumHeaders(int n);
    int numHeaders() const { return m_count; }

    /// Appends a header (0-based row or column number, size along the axis in points, and
    /// background: kNoDrawImage() for none). False, and nothing added, when the cell is full.
    bool addHeaderWithIndex(int index, float size, const QImage* background);
    /// Drops every header; the arrays stay allocated.
    void resetHeaders();
    /// Reads header `i` into the pointers that are not null. A header at or past numHeaders is
    /// refused (false) and nothing is read or written.
    bool getHeaderAt(int i, int* index, float* size, const QImage** background) const;
    /// Replaces header `i`'s background; false, changing nothing, when it is out of range.
    bool setBackgroundImageAtIndex(int i, const QImage* background);

    /// Draws the headers that meet `dirty` (cell coordinates) into `painter`, whose origin is the
    /// cell's top-left corner; `contentsScale` is the device pixels per point of the surface.
    /// Returns how many headers were drawn.
    int drawRect(QPainter& painter, const QRectF& dirty, double contentsScale = 1.0);
    /// Headers drawn by the last drawRect, in order (what a test reads).
    const std::vector<int>& lastDrawnHeaders() const { return m_lastDrawn; }

    /// The whole cell needs drawing again.
    void setNeedsDisplay();
    /// The part `r` (cell coordinates) needs drawing again.
    void setNeedsDisplayInRect(const QRectF& r);
    /// What waits to be drawn (cell coordinates), empty when nothing does.
    QRectF needsDisplayRect() const { return m_dirty; }
    /// The strip painted the cell: nothing waits any more.
    void clearNeedsDisplay() { m_dirty = QRectF(); }
    /// Told of each repaint request with the cell's rectangle to repaint; the strip showing the
    /// cell sets it.
    std::function<void(HeaderLabel&, const QRectF&)> displayRequested;

    /// The cell left the strip's screen for its reuse set.
    void resetForReuse();

private:
    QRectF m_frame;
    int m_type = kRowHeaders;
    QFont m_font;
    int m_max = 0;
    int m_count = 0;
    std::unique_ptr<int[]> m_indexes;
    std::unique_ptr<float[]> m_sizes;
    std::vector<const QImage*> m_backgrounds;
    QRectF m_dirty;
    std::vector<int> m_lastDrawn;
};

using HeaderLabelPtr = std::shared_ptr<HeaderLabel>;
