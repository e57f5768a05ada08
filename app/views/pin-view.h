// A selection end drawn over engine text: a thin coloured bar as tall as the text line with a
// round pin head above it (the start of a selection) or below it (the end). The user drags the
// pin to move that end; the touches come from whoever routes the pointer (the document's
// gesture handling), which asks the selection first whether a pin was hit.
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class IScheduler;
class PinView;

/// Receives a pin's drag. Points are in the pin's superview (the view that holds the pin).
class PinViewDelegate {
public:
    virtual ~PinViewDelegate() = default;
    virtual void pinViewDidBeginDragging(PinView* pin) = 0;
    virtual void pinViewDidDragToPoint(PinView* pin, QPointF point) = 0;
    virtual void pinViewDidEndDragging(PinView* pin) = 0;
};

class PinView : public QWidget {
public:
    /// The head's diameter in points: the pin head artwork's size.
    static constexpr double kIconSize = 12;
    /// How far the widget reaches beyond the bar on every side, so that the head (which lies
    /// outside the bar) is not clipped: Qt clips children to their parent's rectangle.
    static constexpr double kOverhang = kIconSize + 2;

    /// A pin whose bar is `frame` (in the superview's coordinates); blue, not flipped, no
    /// delegate. The widget never takes pointer events itself.
    explicit PinView(const QRectF& frame, QWidget* parent = nullptr);
    ~PinView() override;

    /// The bar's rectangle in the superview. The head follows: centred on the bar, above it or,
    /// when flipped, below it.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return m_frame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    /// Where the superview's coordinate origin lies in the parent widget (a superview that
    /// draws beyond its own frame shifts its coordinates); (0, 0) unless set.
    void setParentOrigin(QPointF origin);

    /// Records the flag; the head moves to its new side at the next setFrame.
    void setFlipped(bool flipped);
    bool flipped() const { return m_flipped; }

    void setDelegate(PinViewDelegate* delegate) { m_delegate = delegate; }
    PinViewDelegate* delegate() const { return m_delegate; }

    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    /// The head's rectangle in the pin's own coordinates (the bar's origin at 0,0): it lies
    /// outside the bar, above or below.
    QRectF pinIconFrame() const { return m_icon; }

    // The touch handlers, fed by the gesture routing with the number of touches down.
    void touchesBegan(int touchCount);
    /// `location` is the touch in the pin's superview.
    void touchesMoved(QPointF location, int touchCount);
    void touchesEnded();
    void touchesCancelled();
    /// What every reported drag point's y gets added: half the bar's height towards the line.
    double touchYOffset() const { return m_touchYOffset; }

    /// The half-turn the pin plays when it swaps ends: the head turns from upside down (pi) to
    /// upright over `durationMs` on `scheduler`; null scheduler: it shows upright at once.
    void animateHalfTurn(IScheduler* scheduler, int64_t durationMs);
    /// The current turn in radians (0 at rest).
    double rotation() const { return m_rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceIcon();
    void StopAnimation();

    QRectF m_frame;
    QPointF m_parentOrigin;
    QRectF m_icon;
    QColor m_color{0, 0, 255};
    bool m_flipped = false;
    PinViewDelegate* m_delegate = nullptr;
    double m_touchYOffset = 0;
    double m_rotation = 0;
    IScheduler* m_animationScheduler = nullptr;
    uint64_t m_animation = 0;
    int64_t m_animationStart = 0;
    int64_t m_animationMs = 0;
};
