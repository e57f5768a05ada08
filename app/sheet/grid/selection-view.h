// The selection rectangle: a coloured border around the selected range with a translucent
// shade over every cell of it except the active cell. It rides in a grid's tile container as
// an item of the container's own (not a managed tile), in content coordinates, and stays above
// the tiles since the scroll view adds every new tile behind the others.
#pragma once

#include "app/views/tiled-scroll-view.h"

#include <QColor>
#include <QRectF>

#include <utility>

/// The two shades of a selection with bounds `bounds` (the view's own coordinates, origin at
/// (0, 0)) and active cell `active` (a corner of the range, same coordinates): first the shade
/// over the rest of the active cell's band (tag 100), then the one over the other rows (tag
/// 101). An empty rectangle for a shade that is not needed.
std::pair<QRectF, QRectF> SelectionShadeFrames(const QRectF& bounds, const QRectF& active);

/// The frame that shows a selection of `r` (content coordinates): width and height raised to at
/// least the border's width, so that a selection of hidden rows or columns stays visible as a
/// line.
QRectF SelectionVisibleFrame(const QRectF& r, double borderWidth);

class SelectionView : public grid::Tile {
public:
    static constexpr int kShadeTag1 = 100;
    static constexpr int kShadeTag2 = 101;
    /// The border's width in points.
    static constexpr double kBorderWidth = 2.0;

    /// Blue border, blue shade at alpha 0.2; the active cell is `frame` itself (relative to the
    /// frame's origin: (0, 0, frame size)), so nothing is shaded.
    explicit SelectionView(const QRectF& frame = {});

    /// The frame in content coordinates; lays the shades out again and repaints the old and
    /// the new place. (Hides the tile's own setter, which only stores.)
    void setFrame(const QRectF& frame);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& colour);
    QColor shadeColor() const { return m_shade; }
    void setShadeColor(const QColor& colour);
    /// In the view's own coordinates (relative to the frame's origin).
    QRectF activeCell() const { return m_active; }
    void setActiveCell(const QRectF& cell);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double borderWidth() const { return kBorderWidth; }

    /// The shade with tag 100 or 101 as the last layout left it (view coordinates).
    QRectF shadeFrame(int tag) const;
    /// Places the shades from the bounds and the active cell.
    void layoutSubviews();

    void paint(QPainter& painter, const QRectF& exposed) override;

private:
    void repaint();

    QColor m_border;
    QColor m_shade;
    QRectF m_active;
    QRectF m_shades[2];
    bool m_hidden = false;
};
