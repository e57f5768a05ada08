// The panel a paging toolbar opens above a popup item's button: a dark translucent rounded body
// holding one row of controls for the item's sub-items, joined by a tab to a selected copy of
// the item's own button that sits exactly over the bar's button. Points between the row's
// controls are the panel's; points in the tab's band beside its control pass through to the bar
// and the views behind.
#pragma once

#include "app/controls/paging-toolbar-layout.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

class IDeviceProfile;

namespace controls {

class PagingToolbar;
class PopupToolbarItem;
class ToolbarItem;

class ToolbarPopupView : public QWidget {
public:
    ToolbarPopupView(const QRect& frame, const IDeviceProfile& device, QWidget* parent = nullptr);
    ~ToolbarPopupView() override;

    PopupToolbarItem* popupItem() const { return m_popupItem.get(); }
    /// Keeps the item and makes its controls through the parent toolbar (so that the delegate's
    /// states apply to them).
    void setPopupItem(std::shared_ptr<PopupToolbarItem> item);
    void setAnchorRect(const QRect& anchor);
    QRect anchorRect() const { return m_anchor; }
    bool hasButtonForId(int itemId) const;
    QSize sizeThatFits(QSize size) const;

    PagingToolbar* parentToolbar() const { return m_parent; }
    void setParentToolbar(PagingToolbar* toolbar) { m_parent = toolbar; }
    const PopupPanelSpacing& spacing() const { return m_spacing; }
    void setSpacing(const PopupPanelSpacing& spacing) { m_spacing = spacing; }

    QWidget* popupItemControl() const { return m_popupItemControl; }
    const std::vector<QWidget*>& controls() const { return m_controls; }
    int bodyBottom() const;
    /// The points the panel takes: the body's band and its subviews.
    QRegion takenRegion() const;
    /// The outline as drawn, in the panel's coordinates.
    std::vector<PathStep> outline() const;

    /// While it zooms open: drawn at `scale`, its centre moved from `from` towards its own; the
    /// row shows at full size only.
    void setZoom(double scale, QPointF from);
    double zoom() const { return m_zoom; }

    void layoutSubviews();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ReleaseControls();
    /// Hands a press (and what follows it) beside the tab's control to the widget beneath.
    void Forward(QMouseEvent* event);

    const IDeviceProfile& m_device;
    std::shared_ptr<PopupToolbarItem> m_popupItem;
    QWidget* m_popupItemControl = nullptr;
    std::vector<QWidget*> m_controls;
    std::vector<QWidget*> m_shown; // the subviews in order: the fitted row, then the tab's control
    PopupPanelSpacing m_spacing;
    QRect m_anchor;
    PagingToolbar* m_parent = nullptr;
    QPointer<QWidget> m_forwardTo; // the widget beneath that took a press in the tab's band
    double m_zoom = 1;
    QPointF m_zoomFrom;
};

} // namespace controls
