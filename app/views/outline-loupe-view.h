// The two magnifiers shown over engine text while a finger is down: the round loupe that
// follows the finger as the caret is placed, and the wide line loupe that shows one text line
// enlarged while a selection end is dragged. Both draw the observed view (the document's tile
// container, or the outline view) by rendering it, scaled and clipped, so they work over any
// view; the observed view must not contain the loupe.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

/// The round magnifier.
class OutlineLoupeView : public QWidget {
public:
    static constexpr double kDefaultMagnification = 1.2;

    /// A loupe with a zero frame observing `view` (may be null); focal point (0, 0).
    explicit OutlineLoupeView(QWidget* view, QWidget* parent = nullptr);
    ~OutlineLoupeView() override;

    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    /// The point of the observed view, in its coordinates, shown at the loupe's centre.
    void setFocalPoint(QPointF point);
    QPointF focalPoint() const { return m_focalPoint; }
    void setMagnification(double magnification) { m_magnification = magnification; }
    double magnification() const { return m_magnification; }
    /// Keeps the origin and takes the artwork's size.
    void sizeToFit();
    /// The frame artwork ("loupe.png"): a ring with a shadow, clear inside.
    static const QImage& Artwork();

    /// What maps the observed view's coordinates into the loupe's: the focal point lands on
    /// the centre of `bounds`, enlarged `magnification` times.
    static QTransform ContentTransform(QSizeF bounds, QPointF focal, double magnification);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_view;
    QPointF m_focalPoint;
    double m_magnification = kDefaultMagnification;
};

/// The line magnifier: one text line fills 21 of the lens's 31 points of height.
class OutlineSelectionLoupeView : public QWidget {
public:
    /// The clear window of the artwork, in the loupe's coordinates.
    static constexpr QRectF kLens{4, 5, 129, 31};

    explicit OutlineSelectionLoupeView(QWidget* view, QWidget* parent = nullptr);
    ~OutlineSelectionLoupeView() override;

    void setView(QWidget* view);
    QWidget* view() const { return m_view; }
    /// The text line to show, in the observed view's coordinates (an engine line: positive
    /// height).
    void setFocalLine(const QRectF& line);
    QRectF focalLine() const { return m_focalLine; }
    /// The horizontal position in the observed view shown at the lens centre.
    void setFocalX(double x);
    double focalX() const { return m_focalX; }
    void sizeToFit();
    /// The frame artwork ("selectionLoupe.png"): a rounded frame whose lens window is clear.
    static const QImage& Artwork();

    /// The enlargement for a line of `lineHeight` points (lines above ten lens heights are
    /// drawn at the scale for ten).
    static double LineScale(double lineHeight);
    /// What maps the observed view into the loupe: `focalX` on the middle of `line` lands on
    /// the lens centre.
    static QTransform ContentTransform(const QRectF& line, double focalX);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_view;
    QRectF m_focalLine;
    double m_focalX = 0;
};
