// The handle shown over a row or column boundary while the user resizes a row or a column:
// two arrow heads and a dashed line whose dashes march along the boundary. The grid view places
// it over the headers and the grid, shows and hides it; its geometry is a pure function of its
// size and direction.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QVariantAnimation;

/// Where the handle's parts go in a handle of `size` points.
struct ResizeHandleGeometry {
    /// The centres of the decrease and increase arrows.
    QPointF decArrowCentre;
    QPointF incArrowCentre;
    /// The arrows are turned a quarter (pointing up and down) on a vertical handle.
    double arrowRotation = 0;
    /// The dashed line, across the band's middle.
    QPointF lineFrom;
    QPointF lineTo;
};

/// `vertical`: the handle moves vertically (a row boundary; the arrows at the top and bottom
/// ends, the line level), otherwise horizontally (a column boundary; the arrows at the left and
/// right ends, the line upright).
ResizeHandleGeometry ResizeHandleLayout(const QSizeF& size, bool vertical);

class ResizeView : public QWidget {
public:
    /// The arrow layers' side, in points.
    static constexpr double kArrowSide = 30.0;
    /// The dash pattern's period and the dash animation's duration.
    static constexpr double kDashLength = 5.0;
    static constexpr int kDashAnimationMs = 200;

    /// The handle's extent across the boundary: 120 points.
    static double preferredThickness() { return 120.0; }

    explicit ResizeView(const QRect& frame = {}, QWidget* parent = nullptr);
    ~ResizeView() override;

    bool vertical() const { return m_vertical; }
    /// Lays the handle out again when the value changes; the same value does nothing.
    void setVertical(bool vertical);
    /// The geometry the last layout used.
    const ResizeHandleGeometry& geometry() const { return m_geometry; }
    /// Lays the parts out for the current size and direction, and starts the dash animation
    /// again. How many layouts ran (what a test reads).
    void layoutHandle();
    int layoutCount() const { return m_layouts; }

    /// The decrease arrow (pointing left before any rotation) in a 30-point square; the
    /// increase arrow is it mirrored.
    static QPainterPath decArrowPath();
    static QPainterPath incArrowPath();

    /// The shadow's offset (the grid view passes UIUtils' offset for (0, 4)).
    void setShadowOffset(const QSizeF& offset) { m_shadowOffset = offset; }
    /// The dashes' phase, animated from 0 to -10 while the handle shows.
    double lineDashPhase() const { return m_phase; }
    bool dashAnimationRunning() const;

    /// The handle's opacity; 0 hides it (and stops the dashes).
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_vertical = false;
    ResizeHandleGeometry m_geometry;
    int m_layouts = 0;
    QSizeF m_shadowOffset{0, 4};
    double m_phase = 0;
    double m_alpha = 1.0;
    QVariantAnimation* m_dashes = nullptr;
};
