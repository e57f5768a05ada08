// A callout explaining something tapped on a document: a dark translucent bubble with a bold
// title, an action button beside it, a separator and a message, and an arrow pointing at the
// spot from below or above. The layer view lies over the whole document, dims it while a bubble
// shows, places and animates the bubble and closes it on a press outside it.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/fade.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QTextEdit;

namespace controls {

class PopupToolbarButton;

class InfoBubbleDelegate {
public:
    virtual ~InfoBubbleDelegate() = default;
    /// The action button was pressed; closing the bubble is the delegate's business.
    virtual void actionSelected() = 0;
};

class InfoBubbleView : public QWidget {
public:
    explicit InfoBubbleView(const QRect& frame, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString getTitle() const;
    void setMessage(const QString& message);
    QString getMessage() const;
    void setButtonText(const QString& text);
    QString getButtonText() const;
    void setArrowUp(bool up);
    bool isArrowUp() const { return m_arrowUp; }
    void setArrowOriginX(double x) {
        m_arrowOriginX = x;
        update();
    }
    double arrowOriginX() const { return m_arrowOriginX; }
    void setDelegate(InfoBubbleDelegate* delegate) { m_delegate = delegate; }
    InfoBubbleDelegate* delegate() const { return m_delegate; }

    /// Lays out the title, the button and the message to fit `rect` and answers the bubble's
    /// frame (arrow down).
    QRectF fitInRect(const QRectF& rect);
    void buttonPressed();

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QTextEdit* messageTextView() const { return m_messageTextView; }
    PopupToolbarButton* actionButton() const { return m_actionButton; }
    /// The zoom the bubble is drawn at (1 at rest).
    void setScale(double scale) {
        m_scale = scale;
        update();
    }
    double scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QTextEdit* m_messageTextView = nullptr;
    PopupToolbarButton* m_actionButton = nullptr;
    bool m_arrowUp = false;
    double m_arrowOriginX = 0;
    double m_scale = 1;
    InfoBubbleDelegate* m_delegate = nullptr;
};

class InfoBubbleLayerView : public QWidget {
public:
    /// `scheduler` must outlive the view.
    InfoBubbleLayerView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);

    void displayLabelWithTitle(const QString& title, const QString& message,
                               const QString& actionText, QPointF focusPoint);
    void dismissBubble();
    bool isShowingBubble() const;
    bool animating() const { return m_animating; }
    InfoBubbleDelegate* getDelegate() const { return m_bubbleView->delegate(); }
    void setDelegate(InfoBubbleDelegate* delegate) { m_bubbleView->setDelegate(delegate); }
    InfoBubbleView* bubbleView() const { return m_bubbleView; }

    static constexpr int64_t kZoomInMs = 500;
    static constexpr int64_t kFadeInMs = 250;
    static constexpr int64_t kZoomOutMs = 250;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    /// Follows its parent's size changes, keeping its margins.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InfoBubbleView* m_bubbleView = nullptr;
    bool m_animating = false;
    QColor m_showingBubbleColor = QColor::fromRgbF(0, 0, 0, 0.25f);
    bool m_dimmed = false;
    ScheduledAnimation m_zoom;
    ScheduledAnimation m_fade;
};

} // namespace controls
