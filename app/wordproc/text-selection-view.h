// The word screen's selection highlight: one translucent outline over up to three rectangles
// (the first line's part from the selection's start, the block of full lines, the last line's
// part up to the end) with a pin at each end. It lives in the tile container; the caret
// tracking gives it its frame and rectangles, the gesture handling asks it which pin a touch
// takes and feeds that pin's drag, which comes back through the delegate in tile-container
// points.
//
// The widget never takes pointer events (the touches go to the document below); its widget
// rectangle reaches kMargin beyond its frame so that the pin heads outside the frame show.
#pragma once

#include "app/views/pin-view.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <vector>

class IScheduler;
class TextSelectionView;

/// Points are in the selection view's superview (the tile container).
class TextSelectionViewDelegate {
public:
    virtual ~TextSelectionViewDelegate() = default;
    virtual void textSelectionViewDidBeginDraggingPin(TextSelectionView* view, PinView* pin) = 0;
    virtual void textSelectionViewDidDragSelectionPin(TextSelectionView* view, PinView* pin,
                                                      QPointF pointInSuperview) = 0;
    virtual void textSelectionViewDidEndDraggingPin(TextSelectionView* view) = 0;
};

class TextSelectionView : public QWidget, private PinViewDelegate {
public:
    /// The highlight's colour; the shape is drawn at kSelectionOpacity.
    static QColor SelectionColor() { return QColor::fromRgbF(0.376f, 0.651f, 0.918f, 1.0f); }
    static constexpr double kSelectionOpacity = 0.3;
    /// A touch this far beside a pin's bar still takes the pin.
    static constexpr double kPinTouchSlop = 15;
    static constexpr double kPinWidth = 2;
    /// How far the widget reaches beyond the frame (pin heads, their overhang).
    static constexpr double kMargin = PinView::kOverhang + 2;
    /// The length of the pins' half-turn when they swap ends.
    static constexpr int64_t kPinFlipMs = 250;

    /// `frame` in the superview's coordinates; `scheduler` (may be null: no animation) plays
    /// the pin flip and must outlive the view.
    TextSelectionView(const QRectF& frame, IScheduler* scheduler, QWidget* parent = nullptr);
    ~TextSelectionView() override;

    /// The rectangle the selection occupies in the superview (set before the rectangles).
    void setFrame(const QRectF& frame);
    QRectF frame() const { return m_frame; }

    // The rectangles, in the superview's coordinates; stored in the view's own (the frame's
    // origin subtracted) and laid out at once.
    void setWithRect(const QRectF& r);
    void setWithTopRect(const QRectF& t, const QRectF& b);
    void setWithTopRect(const QRectF& t, const QRectF& m, const QRectF& b);
    int numRects() const { return m_numRects; }
    QRectF top() const { return m_top; }
    QRectF middle() const { return m_middle; }
    QRectF bottom() const { return m_bottom; }

    /// Rebuilds the outline and places the pins.
    void layoutSubviews();
    /// The outline's vertices in order (view coordinates): four for one rectangle, eight for
    /// two, twelve for three.
    std::vector<QPointF> createPathForRects() const;
    static std::vector<QPointF> OutlineFor(int numRects, const QRectF& top, const QRectF& middle,
                                           const QRectF& bottom);

    /// Which pin a touch at `point` (the view's own coordinates, which may lie outside the
    /// frame) takes: the start pin's bar grown by kPinTouchSlop, then the end pin's; null:
    /// the touch goes to the document.
    PinView* hitTest(QPointF point) const;
    /// The same for a point in the superview.
    PinView* hitTestInSuperview(QPointF point) const;

    /// Top left of the start pin's frame; bottom right inclusive of the end pin's. Either
    /// pointer may be null.
    void getTopLeft(QPointF* topLeft, QPointF* bottomRightInclusive) const;

    /// The pins swap roles (the new start upright, the new end flipped, each at the other's
    /// old frame) and each turns half a turn into its new orientation.
    void animatePinFlip();
    PinView* startPin() const { return m_startPin; }
    PinView* endPin() const { return m_endPin; }

    void setDelegate(TextSelectionViewDelegate* delegate) { m_delegate = delegate; }
    TextSelectionViewDelegate* delegate() const { return m_delegate; }

    // The pin drag as the gesture routing feeds it (touch counts as the pointer gives them).
    void beginPinTouch(PinView* pin, int touchCount);
    /// `pointInSuperview` in the tile container.
    void movePinTouch(PinView* pin, QPointF pointInSuperview, int touchCount);
    void endPinTouch(PinView* pin);

    /// Where the superview's coordinates stand in its widget (a scrolled tile container draws
    /// content point p at p - offset); the widget follows, the frame stays.
    void setSuperviewOffset(QPointF offset);
    QPointF superviewOffset() const { return m_offset; }

    /// A view point in the superview and back.
    QPointF toSuperview(QPointF p) const { return p + m_frame.topLeft(); }
    QPointF fromSuperview(QPointF p) const { return p - m_frame.topLeft(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pinViewDidBeginDragging(PinView* pin) override;
    void pinViewDidDragToPoint(PinView* pin, QPointF point) override;
    void pinViewDidEndDragging(PinView* pin) override;
    void SetRects(int count, QRectF t, QRectF m, QRectF b);
    void PlaceWidget();
    void SetPinFrame(PinView* pin, const QRectF& frame);

    IScheduler* m_scheduler = nullptr;
    QRectF m_frame;
    QPointF m_offset;
    int m_numRects = 1;
    QRectF m_top, m_middle, m_bottom;
    std::vector<QPointF> m_outline;
    PinView* m_startPin = nullptr;
    PinView* m_endPin = nullptr;
    TextSelectionViewDelegate* m_delegate = nullptr;
};
