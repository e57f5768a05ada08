// A floating panel showing a column of entries (buttons or other controls) beside an anchor,
// inside a rounded outline whose arrow points at the anchor. It floats over the window's content
// widget, fades in, takes every press outside itself (those on its passthrough views excepted)
// and closes itself with a fade when one comes.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/control-geometry.h"
#include "app/controls/fade.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace controls {

class BMPopupList;

/// Told only when the list closes itself on an outside press; either slot may stay empty.
struct BMPopupListDelegate {
    std::function<void(BMPopupList* list, bool animated)> willDismissAnimated;
    std::function<void(BMPopupList* list, bool animated)> didDismissAnimated;
};

class BMPopupList : public QWidget {
public:
    /// The entries become the list's children. `scheduler` must outlive the list.
    BMPopupList(IScheduler& scheduler, std::vector<QWidget*> views);
    ~BMPopupList() override;

    void setDelegate(BMPopupListDelegate* delegate) { m_delegate = delegate; }
    BMPopupListDelegate* delegate() const { return m_delegate; }
    /// Replaces the entries; the old ones are deleted.
    void setViews(std::vector<QWidget*> views);
    const std::vector<QWidget*>& views() const { return m_views; }
    /// Takes `view` out of the list without deleting it: a view its owner takes back.
    void forgetView(QWidget* view);
    /// Views that keep their presses while the list is shown; not owned.
    void setPassthroughViews(const std::vector<QWidget*>& views);
    std::vector<QWidget*> passthroughViews() const;
    void setArrowDirection(int mask) { m_arrowDirection = mask; }
    int arrowDirection() const { return m_arrowDirection; }
    /// Taken over by the outline at the first presentation only.
    void setFillColor(const QColor& colour) { m_fillColor = colour; }
    QColor fillColor() const { return m_fillColor; }
    void setStrokeColor(const QColor& colour) { m_strokeColor = colour; }
    QColor strokeColor() const { return m_strokeColor; }
    void setLineWidth(double width) { m_lineWidth = width; }
    double lineWidth() const { return m_lineWidth; }

    /// Shows the list anchored on `rect` (in `view`'s coordinates) in the content widget of
    /// `view`'s window. A list without entries is not shown.
    void presentPopupListFromRect(const QRectF& rect, QWidget* view, bool animated);
    /// Closes the list: faded over 0.3 s when animated. The delegate hears of it only when the
    /// list closes itself.
    void dismissPopupListAnimated(bool animated);
    /// The owner lets go: the list is deleted once it has left the host.
    void release();

    /// Chooses the direction and the tip and answers the frame in the host.
    QRectF rectForItemsAndArrowDirection();
    int actualArrowDirection() const { return m_actualArrowDirection; }
    QPointF targetPoint() const { return m_targetPoint; }
    QRectF targetRect() const { return m_targetRect; }
    const QPainterPath& shapePath() const { return m_shapePath; }
    /// The host the list was last presented in, while it is there.
    QWidget* host() const { return m_host; }
    bool isShown() const { return m_host != nullptr; }
    bool isClosing() const { return m_closing; }
    /// The window's content widget: its first child widget, or the window itself.
    static QWidget* HostFor(QWidget* view);

    void layoutSubviews();

    static constexpr int64_t kFadeInMs = 200;
    static constexpr int64_t kFadeOutMs = 300;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillOutShapePath();
    void RemoveFromHost();
    void SetAlpha(double alpha);
    /// Whether a press at `p` (in the host) belongs to a passthrough view.
    bool PassesThrough(const QPoint& hostPoint) const;

    ScheduledAnimation m_fade;
    BMPopupListDelegate* m_delegate = nullptr;
    std::vector<QWidget*> m_views;
    std::vector<QPointer<QWidget>> m_passthrough;
    int m_arrowDirection = kArrowAny;
    QColor m_fillColor = QColor::fromRgbF(0.537f, 0.627f, 0.745f, 1);
    QColor m_strokeColor = Qt::white;
    double m_lineWidth = 2.0;
    // The outline's look, fixed at the first presentation.
    bool m_shapeMade = false;
    QColor m_shapeFill, m_shapeStroke;
    double m_shapeLineWidth = 2.0;
    QPainterPath m_shapePath;
    bool m_notifyDelegateOfDismissal = false;
    int m_actualArrowDirection = kArrowDown;
    QRectF m_targetRect;
    QPointF m_targetPoint;
    QPointer<QWidget> m_host;
    // The outline's shadow reaches past the list's bounds: a sibling under the list in the host.
    QPointer<QWidget> m_shadow;
    bool m_closing = false;
    bool m_released = false;
    bool m_swallowRelease = false;
};

} // namespace controls
