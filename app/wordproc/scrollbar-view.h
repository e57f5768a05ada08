// The word screen's vertical scrollbar: a narrow bar with one translucent rounded thumb that the
// user drags to move through a long document quickly. It knows three numbers (visible height,
// scrollable height, scroll position, all in points), draws the thumb from them and reports
// drags to its delegate as a new scroll position; it scrolls nothing itself. Only the thumb
// takes the mouse: the bar's mask is the thumb, so a click beside it reaches the document.
#pragma once

#include <QRectF>
#include <QWidget>

class ScrollbarView;

class ScrollbarViewDelegate {
public:
    virtual ~ScrollbarViewDelegate() = default;
    virtual void scrollbarViewDraggedThumbToPosition(ScrollbarView& bar, float position) = 0;
    virtual void scrollbarViewDidBeginDraggingThumb(ScrollbarView&) {}
    virtual void scrollbarViewDidEndDraggingThumb(ScrollbarView&) {}
};

class ScrollbarView : public QWidget {
public:
    /// The thumb is never shorter than this.
    static constexpr double kMinimumThumbHeight = 44.0;

    explicit ScrollbarView(const QRect& frame, QWidget* parent = nullptr);
    ~ScrollbarView() override;

    void setViewHeight(float viewHeight, float scrollableHeight, float currentPosition);
    void scrollToPosition(float position, bool animated);
    void setCurrentScrollPosition(float position) { scrollToPosition(position, false); }
    float currentScrollPosition() const { return m_position; }
    float viewHeight() const { return m_viewHeight; }
    float scrollableHeight() const { return m_scrollableHeight; }
    float horizontalMargins() const { return m_hMargins; }
    void setHorizontalMargins(float m) { m_hMargins = m; }
    float verticalMargins() const { return m_vMargins; }
    void setVerticalMargins(float m) { m_vMargins = m; }
    ScrollbarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollbarViewDelegate* d) { m_delegate = d; }
    /// Thumb points per content point, as the last thumb computation found it.
    double scrollScale() const { return m_scrollScale; }

    /// 0 below zero, else at most scrollableHeight - viewHeight.
    float positionInsideView(float position) const;
    /// Computes the thumb (and scrollScale) from the bar's size and the three numbers.
    QRectF thumbRect();
    /// The thumb as it stands.
    QRectF thumbFrame() const { return m_thumb; }

    /// The thumb drag, by the vertical movement since the last step (tests call these directly).
    void panBegan();
    void panChanged(double translationY);
    void panEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setThumbFrame(const QRectF& r);

    QRectF m_thumb;
    float m_viewHeight = 0, m_scrollableHeight = 1, m_position = 0;
    float m_hMargins = 5, m_vMargins = 2;
    double m_scrollScale = 0;
    ScrollbarViewDelegate* m_delegate = nullptr;
    bool m_panning = false;
    double m_lastY = 0;
};
