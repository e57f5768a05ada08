// A one-line label that, when pressed while too narrow for its text, scrolls the text left
// step by step until its end has passed, then comes back to rest (centred, the scroll offset
// kept where it ended). A press while it scrolls brings it to rest at once.
#pragma once

#include "appbase/scheduler.h"

#include <QFont>
#include <QWidget>

class QLabel;

namespace controls {

class MarqueeLabel : public QWidget {
public:
    static constexpr int64_t kStepMs = 100;
    static constexpr double kStepPoints = 5;
    enum LabelState : int32_t { kIdle = 0, kScrolling = 1 };

    MarqueeLabel(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~MarqueeLabel() override;

    void setText(const QString& text);
    void setFont(const QFont& font);
    void setTextColor(const QColor& colour);
    void setTextAlignment(Qt::Alignment alignment);
    /// Elides the text at `mode`'s end while at rest.
    void setLineBreakMode(Qt::TextElideMode mode) { m_elide = mode; }
    Qt::TextElideMode lineBreakMode() const { return m_elide; }
    void setEnabled(bool enabled);
    void setFrame(const QRect& frame);

    void startScrollingLabel();
    void scrollLabel();
    void stopScrollingLabel();
    void resetLabel();
    /// A press: starts scrolling when idle and the text does not fit, stops when scrolling.
    void touchDown();

    int32_t labelState() const { return m_labelState; }
    double contentOffsetX() const { return m_offsetX; }
    QSizeF contentSize() const { return m_contentSize; }
    QSizeF textSize() const { return m_textSize; }
    QLabel* theLabel() const { return m_label; }
    bool hasTimer() const { return m_timer != IScheduler::kNoTask; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void PlaceLabel();

    IScheduler& m_scheduler;
    QLabel* m_label;
    QSizeF m_textSize;
    QSizeF m_contentSize;
    double m_offsetX = 0;
    IScheduler::TaskId m_timer = IScheduler::kNoTask;
    int32_t m_labelState = kIdle;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

} // namespace controls
