// A scroll view that moves a container holding the content instead of scrolling a viewport: it
// decides between horizontal and vertical drags, continues a fast vertical release along a
// deceleration path computed once and played by an animation, shows thin rounded bars only while
// scrolling, scales the content with a two-finger pinch between limits its delegate gives, and
// tells its delegate how far every finished movement went, in points.
//
// Touches arrive as touch events (two fingers pinch) or as the mouse (one touch); the touch
// handlers take plain touch records too, so that tests drive them with exact timestamps. A tap
// and a pass-through touch reach the content as mouse presses and releases.
#pragma once

#include <QEvent>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QPropertyAnimation;

/// One velocity sample of a drag.
struct BmTimingInterval {
    double timestamp = 0; // seconds
    float yPosition = 0;  // the touch's y in the scroll view
};

/// One touch as the handlers see it.
struct BmTouch {
    int id = 0;
    QPointF location;     // in the scroll view
    double timestamp = 0; // seconds
};

class BmScrollView;

/// What the scroll view asks and tells. The thumb queries answer none when the delegate does not
/// place the bars; every other query has an answer.
class BmScrollViewDelegate {
public:
    virtual ~BmScrollViewDelegate() = default;
    virtual float toolbarHeight() { return 0; }
    virtual float minZoomPct() { return 100; }
    virtual float maxZoomPct() { return 100; }
    virtual float currentZoomPct() { return 100; }
    virtual void scrollViewDidEndZoomWithScale(float /*scale*/, QPointF /*anchorPoint*/) {}
    struct Thumb {
        int position = 0; // thousandths of the bar
        int size = 0;
    };
    virtual std::optional<Thumb> scrollViewGetVerticalScrollBarPosition(BmScrollView&) {
        return std::nullopt;
    }
    virtual std::optional<Thumb> scrollViewGetHorizontalScrollBarPosition(BmScrollView&) {
        return std::nullopt;
    }
    virtual bool scrollViewCanHScroll(BmScrollView&) { return false; }
    virtual bool atTopOfDoc() { return false; }
    /// Whether the document's end is in reach; `limit` is then how much of it must stay seen.
    virtual bool atBottomOfDoc(float& /*limit*/) { return false; }
    virtual void scrollViewDidEndFlickScroll(BmScrollView&, float /*pixelsScrolled*/) {}
    virtual void scrollViewDidEndDragging(BmScrollView&, float /*pixelsScrolled*/,
                                          bool /*willDecelerate*/) {}
    virtual void scrollViewDidHScroll(BmScrollView&, float /*pixelsScrolled*/) {}
    virtual void scrollViewTapTouchesEnded(BmScrollView&) {}
};

/// One bar: its thumb starts at `value` and is `size` long, in thousandths of the bar.
class BmScrollBar : public QWidget {
public:
    enum Type { kHorizontal = 0, kVertical = 1 };
    static constexpr int kThickness = 6;

    BmScrollBar(const QRect& frame, int type, QWidget* parent);
    /// Takes the bar's place along the right (vertical) or bottom (horizontal) edge of `frame`.
    void setFrameLocation(const QRect& frame);
    void setValue(int value) { m_value = value; }
    void setSize(int size) { m_size = size; }
    int value() const { return m_value; }
    int size() const { return m_size; }
    int type() const { return m_type; }
    /// The thumb's outline for an area of `area` (the straight part plus round caps).
    QPainterPath thumbPath(const QSizeF& area) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
    int m_size = 0;
    int m_type = kVertical;
};

/// The moved container: white behind the content.
class BmScrollContainer : public QWidget {
public:
    explicit BmScrollContainer(QWidget* parent);
    void setContentView(QWidget* view);
    QWidget* getContentView() const { return m_content; }
    /// The content's scale while a pinch runs (1: none); the container then draws a picture of
    /// the content taken at the pinch's first step, scaled.
    void setContentScale(float scale);
    float contentScale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QWidget* m_content = nullptr;
    float m_scale = 1;
    QPixmap m_snapshot;
};

class BmScrollView : public QWidget {
public:
    enum Mode { kModeTouchDown = 0, kModeScrolling = 1, kModePassThrough = 2, kModePinch = 3 };
    enum ScrollType { kScrollUndecided = 0, kScrollHorizontal = 1, kScrollVertical = 2 };
    static constexpr int kTag = 1011;
    static constexpr int kContainerTag = 5002;
    static constexpr int kVerticalBarTag = 5000;
    static constexpr int kHorizontalBarTag = 5001;
    static constexpr int kContentTag = 1000;
    /// Movement before a touch counts as a drag, and the pinch's smallest step, in points.
    static constexpr float kSlop = 10;
    static constexpr float kFlickVelocity = 500;
    static constexpr float kMaxVelocity = 1700;
    static constexpr float kDeceleration = 3000;
    static constexpr double kPathStep = 0.02;
    static constexpr int kPathSteps = 50;
    static constexpr float kBoundedTravel = 100;

    explicit BmScrollView(const QRect& frame, QWidget* parent = nullptr);
    ~BmScrollView() override;

    BmScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(BmScrollViewDelegate* delegate) { m_delegate = delegate; }
    /// Makes both bars; called once the delegate is set.
    void setupScrollbars();
    void setContentView(QWidget* view);
    QWidget* getContentView() const;
    /// The container's y.
    void setContentOffset(float y);
    float getContentOffset() const { return float(m_frame.y()); }
    BmScrollContainer* getScrollContainer() const { return m_container; }
    BmScrollBar* getVerticalScrollBar() const { return m_verticalBar; }
    BmScrollBar* getHorizontalScrollBar() const { return m_horizontalBar; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool shows);
    void setShowsHorizontalScrollIndicator(bool shows);

    void scrollRectToVisible(const QRectF& rect, bool animated);
    void cancelPinchZoom();
    void cancelAllAnimations();
    bool pinchZoomInProgress() const { return m_mode == kModePinch; }
    void makeScrollBarsVisible(bool visible);
    void updateScrollBar();
    /// Settles a pending pass-through decision (nothing here schedules it).
    void handleTimerExpired();

    // The touch handlers: `touches` are the changed ones, `all` every touch of the view.
    void touchesBegan(const std::vector<BmTouch>& touches, const std::vector<BmTouch>& all);
    void touchesMoved(const std::vector<BmTouch>& touches, const std::vector<BmTouch>& all);
    void touchesEnded(const std::vector<BmTouch>& touches, const std::vector<BmTouch>& all);

    /// Final velocity of the samples, points per second (0 with fewer than five).
    float computeFinalVelocity() const;
    /// Where a flick of `velocity` from `startY` would come to rest.
    static float decelerationPosition(float velocity, float startY);
    struct DecelerationPath {
        std::vector<QPointF> points;
        float finalY = 0;
        double duration = 0;
    };
    /// The path a flick of `velocity` from `start` follows (asks the delegate for the ends).
    DecelerationPath generateDecelerationPath(float velocity, QPointF start);

    // State the tests read.
    int mode() const { return m_mode; }
    int scrollType() const { return m_scrollType; }
    bool animationInFlight() const { return m_animationInFlight; }
    bool flickScrollInProgress() const { return m_flickInProgress; }
    QPointF pixelsToScroll() const { return m_pixelsToScroll; }
    QPointF pinchZoomAnchorPoint() const { return m_anchor; }
    float lastScalingUsed() const { return m_lastScaling; }
    float currentScaling() const { return m_currentScaling; }
    const std::vector<BmTimingInterval>& eventIntervals() const { return m_samples; }
    /// The container's frame (the animation, while one runs, shows another place).
    QRectF containerFrame() const { return m_frame; }
    QPropertyAnimation* flickAnimation() const { return m_animation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const BmTouch* Tracked(const std::vector<BmTouch>& touches) const;
    void ResetTracking(const BmTouch& touch);
    void SetFrame(const QRectF& frame);
    void StopFlickWhereShown();
    void StartFlick(float velocity);
    void FlickFinished();
    void EndPinch();
    void SendToContent(QEvent::Type type, const BmTouch& touch);
    void SendDeferredTouchesBegan();
    QPointF ContentPoint(QPointF viewPoint) const;
    static float FingerDistance(const std::vector<BmTouch>& all);

    BmScrollViewDelegate* m_delegate = nullptr;
    BmScrollContainer* m_container = nullptr;
    BmScrollBar* m_verticalBar = nullptr;
    BmScrollBar* m_horizontalBar = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QRectF m_frame;
    QPointF m_currentTouchPoint;
    QPointF m_startTouchPoint;
    QPointF m_pixelsToScroll;
    int m_mode = kModeTouchDown;
    int m_scrollType = kScrollUndecided;
    bool m_timerValid = false;
    bool m_showsHorizontal = true;
    bool m_showsVertical = true;
    float m_totalDistance = 0;
    std::optional<BmTouch> m_beginTouch;
    std::vector<BmTimingInterval> m_samples;
    bool m_animationInFlight = false;
    bool m_flickInProgress = false;
    QPointF m_animationStartPoint;
    bool m_inAutoScrollMode = false;
    std::optional<int> m_trackedTouch;
    float m_pinchStartDistance = 0;
    float m_currentScaling = 1;
    float m_lastScaling = 1;
    QPointF m_anchor;
    float m_minZoomPct = 0;
    float m_maxZoomPct = 0;
    float m_currentZoomPct = 0;
    float m_lastPinchDistance = 0;
};
