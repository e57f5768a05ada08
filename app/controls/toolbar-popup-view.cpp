/*
 * Shows a popup item's sub-items as a row of controls in a panel joined to a tab around the item's
 * own control. setPopupItem fetches the controls, layoutSubviews measures and places those that
 * fit, and the list of placed controls then shapes the outline that is painted and the mask that
 * decides which points the panel receives. Presses in the tab's band that miss a control are
 * passed to the widget beneath. Measuring, painting and hit testing share bodyBottom as the border
 * between body and tab.
 */
#include "app/controls/toolbar-popup-view.h"

#include "appbase/console-log.h"
#include "app/controls/outline-path.h"
#include "app/controls/paging-toolbar.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/ui-utils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace controls {

namespace toolbar_popup_view {

/// The panel measures its controls the way the bar does: a button at its fitting size with no
/// content insets.
PagingControl MeasurePanelControl(QWidget* control) {
    PagingControl kind;
    if (auto* icon = dynamic_cast<ToolbarIconButton*>(control)) {
        // Insets left by the last layout are cleared first; otherwise they would count towards the
        // fitting size and the measured width would depend on earlier passes.
        icon->setContentInsets(QMargins());
        icon->sizeToFit();
    } else if (auto* rounded = dynamic_cast<RoundedCornerButton*>(control)) {
        rounded->sizeToFit();
    } else {
        kind.isButton = false;
        // A control that already has a size keeps it; only an empty one takes its size hint.
        if (control->size().isEmpty())
            control->resize(control->sizeHint());
    }
    kind.size = SizeF{double(control->width()), double(control->height())};
    return kind;
}

} // namespace toolbar_popup_view

ToolbarPopupView::ToolbarPopupView(const QRect& frame, const IDeviceProfile& device,
                                   QWidget* parent)
    : QWidget(parent), m_device(device) {
    setGeometry(frame);
}

ToolbarPopupView::~ToolbarPopupView() {
    // This must come before the QWidget destructor, which deletes remaining children and would
    // take the custom items' own controls with them.
    ReleaseControls();
}

// A control that belongs to a custom item is hidden and unparented, while others were made for
// this panel and are deleted. Telling them apart needs the item, so m_controls is matched by index
// with the item's list, null entries included.
void ToolbarPopupView::ReleaseControls() {
    const auto release = [](QWidget* control, const ToolbarItem* item) {
        if (control == nullptr)
            return;
        const auto* custom = dynamic_cast<const CustomControlToolbarItem*>(item);
        if (custom != nullptr && custom->control() == control) {
            control->hide();
            control->setParent(nullptr); // the item's again
            return;
        }
        delete control;
    };
    if (m_popupItem) {
        release(m_popupItemControl, m_popupItem.get());
        for (size_t i = 0; i < m_controls.size() && i < m_popupItem->items().size(); ++i)
            release(m_controls[i], m_popupItem->items()[i].get());
    }
    m_popupItemControl = nullptr;
    m_controls.clear();
    m_shown.clear();
}

void ToolbarPopupView::setPopupItem(std::shared_ptr<PopupToolbarItem> item) {
    // The old controls are released while m_popupItem still names the old item, because
    // ReleaseControls looks up their owners through it.
    ReleaseControls();
    m_popupItem = std::move(item);
    if (!m_popupItem || m_parent == nullptr)
        return;
    const auto adopt = [this](QWidget* control) {
        if (control != nullptr) {
            control->setParent(this);
            control->hide();
        }
        return control;
    };
    m_popupItemControl = adopt(m_parent->getControlForItem(*m_popupItem));
    for (const ToolbarItemPtr& sub : m_popupItem->items())
        m_controls.push_back(adopt(m_parent->getControlForItem(*sub)));
}

// Only the painting follows at once; the tab control's place and the mask take the new anchor in
// layoutSubviews.
void ToolbarPopupView::setAnchorRect(const QRect& anchor) {
    m_anchor = anchor;
    update();
}

bool ToolbarPopupView::hasButtonForId(int itemId) const {
    if (!m_popupItem)
        return false;
    return std::any_of(m_popupItem->items().begin(), m_popupItem->items().end(),
                       [itemId](const ToolbarItemPtr& sub) { return sub->itemId() == itemId; });
}

// Passes the width through and works out the height. Although const, it resizes the controls and
// clears icon insets through MeasurePanelControl, so a layout has to follow to put them back.
// Rounding up keeps a fractional height from cutting off the last pixel row.
QSize ToolbarPopupView::sizeThatFits(QSize size) const {
    if (!m_popupItem || m_popupItemControl == nullptr)
        return QSize(size.width(), 0);
    std::vector<SizeF> sizes;
    for (QWidget* control : m_controls)
        if (control != nullptr)
            sizes.push_back(toolbar_popup_view::MeasurePanelControl(control).size);
    const double h = PopupPanelHeight(sizes, m_popupItemControl->height(), m_spacing);
    return QSize(size.width(), int(std::ceil(h)));
}

int ToolbarPopupView::bodyBottom() const {
    const int tab = m_popupItemControl != nullptr ? m_popupItemControl->height() : 0;
    return int(std::floor(PopupBodyBottom(height(), tab, m_spacing)));
}

void ToolbarPopupView::layoutSubviews() {
    // All controls from the last pass are hidden first, so one that no longer fits does not stay
    // visible.
    for (QWidget* view : m_shown)
        view->hide();
    m_shown.clear();
    // Both lists skip null controls together, so row.controls[i] belongs to present[i] and not to
    // m_controls[i]. With controls A, null, B, index 1 means B.
    std::vector<QWidget*> present;
    std::vector<PagingControl> measured;
    for (QWidget* control : m_controls) {
        if (control == nullptr)
            continue;
        present.push_back(control);
        measured.push_back(toolbar_popup_view::MeasurePanelControl(control));
    }
    const double tab = m_popupItemControl != nullptr ? m_popupItemControl->height() : 0;
    const RectF anchor{double(m_anchor.x()), double(m_anchor.y()), double(m_anchor.width()),
                       double(m_anchor.height())};
    const PopupRowLayout row =
        LayOutPopupRow(measured, SizeF{double(width()), double(height())}, anchor, tab, m_spacing);
    if (row.logged)
        ConsoleLog("%s", kPopupNoRoomMessage);
    for (size_t i = 0; i < row.fitted; ++i) {
        QWidget* control = present[i];
        const PlacedControl& placed = row.controls[i];
        control->setGeometry(QRect(int(placed.frame.x), int(placed.frame.y),
                                   int(std::lround(placed.frame.width)),
                                   int(std::lround(placed.frame.height))));
        if (auto* icon = dynamic_cast<ToolbarIconButton*>(control))
            icon->setContentInsets(QMargins(int(std::lround(placed.leftInset)), 0,
                                            int(std::lround(placed.rightInset)), 0));
        // While the panel is zooming, only its painted outline is scaled; child widgets would
        // appear at full size, so they wait for a zoom of 1.
        control->setVisible(m_zoom >= 1);
        m_shown.push_back(control);
    }
    if (m_popupItemControl != nullptr) {
        if (auto* icon = dynamic_cast<ToolbarIconButton*>(m_popupItemControl))
            icon->setSelected(true);
        else if (auto* rounded = dynamic_cast<RoundedCornerButton*>(m_popupItemControl))
            rounded->setSelected(true);
        m_popupItemControl->setGeometry(m_anchor);
        m_popupItemControl->setVisible(m_zoom >= 1);
        m_popupItemControl->raise();
        m_shown.push_back(m_popupItemControl);
    }
    // Points beside the tab's control pass through to the bar beneath.
    const QRegion taken = takenRegion();
    // Qt takes an empty region as no mask at all, which would make the whole widget take clicks. A
    // single pixel outside the widget masks everything instead.
    setMask(taken.isEmpty() ? QRegion(-2, -2, 1, 1) : taken);
    update();
}

bool ToolbarPopupView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

std::vector<PathStep> ToolbarPopupView::outline() const {
    std::vector<RectF> frames;
    for (const QWidget* view : m_shown) {
        const QRect r = view->geometry();
        frames.push_back(
            RectF{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    }
    const RectF anchor{double(m_anchor.x()), double(m_anchor.y()), double(m_anchor.width()),
                       double(m_anchor.height())};
    return PopupPanelOutline(SizeF{double(width()), double(height())}, frames, anchor, bodyBottom(),
                             m_spacing);
}

QRegion ToolbarPopupView::takenRegion() const {
    if (!m_popupItem)
        return QRegion();
    // The body's band is the panel's; below it, only the tab (whose outline is drawn there) and
    // the controls.
    QRegion region(0, 0, width(), std::max(0, bodyBottom()));
    const int hM = int(std::ceil(m_spacing.horizontalMargins));
    // With a horizontal margin of 4.5, hM is 5, so an anchor at x = 100 and 40 wide gives a strip
    // from 94 that is 52 wide. The extra pixel on each side leaves room for the outer half of the
    // 2-pixel outline pen.
    region += QRect(m_anchor.x() - hM - 1, bodyBottom(), m_anchor.width() + 2 * hM + 2,
                    height() - bodyBottom());
    for (const QWidget* view : m_shown)
        region += view->geometry();
    return region;
}

void ToolbarPopupView::mousePressEvent(QMouseEvent* event) {
    event->accept(); // the body's band is the panel's
    m_forwardTo = nullptr;
    if (event->position().y() < bodyBottom())
        return;
    // The tab's band beside its control is drawn by the panel but belongs to what lies beneath:
    // the bar, or the views behind the toolbar.
    QWidget* top = window();
    const QPoint at = mapTo(top, event->position().toPoint());
    QWidget* toolbar = parentWidget();
    // childAt skips widgets that are transparent for mouse events, so the panel hides itself this
    // way for the lookup. The attribute is put back before the event is forwarded, or the panel
    // would stop receiving the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* beneath = top->childAt(at);
    const bool throughToolbar = beneath == toolbar && toolbar != nullptr;
    // A hit on the bare toolbar, not on one of its children, is looked up again with the toolbar
    // skipped too. Its attribute can simply go back to false, since childAt could not have found
    // it otherwise.
    if (throughToolbar) {
        toolbar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        beneath = top->childAt(at);
        toolbar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The target is remembered so that the moves and the release of this press reach the same
    // widget; for a press in the body it stays null and they are dropped.
    m_forwardTo = beneath != nullptr ? beneath : top;
    Forward(event);
}

void ToolbarPopupView::mouseMoveEvent(QMouseEvent* event) {
    Forward(event);
}

void ToolbarPopupView::mouseReleaseEvent(QMouseEvent* event) {
    Forward(event);
    m_forwardTo = nullptr;
}

void ToolbarPopupView::Forward(QMouseEvent* event) {
    if (m_forwardTo == nullptr)
        return;
    // Only the local position differs between the two widgets; the scene and global positions are
    // carried over unchanged.
    const QPointF local = m_forwardTo->mapFromGlobal(mapToGlobal(event->position()));
    QMouseEvent copy(event->type(), local, event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(m_forwardTo, &copy);
}

void ToolbarPopupView::setZoom(double scale, QPointF from) {
    m_zoom = scale;
    m_zoomFrom = from;
    // The controls stay in m_shown while hidden, so the outline keeps its shape from their
    // geometry throughout the zoom.
    for (QWidget* view : m_shown)
        view->setVisible(scale >= 1);
    update();
}

void ToolbarPopupView::paintEvent(QPaintEvent*) {
    if (!m_popupItem)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_zoom < 1) {
        const QPointF centre = QRectF(rect()).center();
        // The panel's centre travels from m_zoomFrom at zoom 0 to its real place at 1. From (40,
        // 100) to a centre of (160, 50), a zoom of 0.5 puts it at (100, 75). Scaling happens about
        // that centre.
        const QPointF at = m_zoomFrom + (centre - m_zoomFrom) * m_zoom;
        painter.translate(at);
        painter.scale(m_zoom, m_zoom);
        painter.translate(-centre);
    }
    const QPainterPath path = PainterPathFromSteps(outline());
    const SizeF offset = UIUtils::shadowOffsetWithSize(m_device, SizeF{5, 5});
    // A soft shadow: the outline spread out in fading rings around the offset copy.
    painter.setPen(Qt::NoPen);
    // Strokes 8, 6, 4 and 2 wide reach 4, 3, 2 and 1 pixels beyond the outline. Their faint blacks
    // add up where they overlap, so the shadow darkens towards the edge. The panel itself is drawn
    // last, over the shadow.
    for (int ring = 4; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, 28));
        painter.drawPath(path.translated(offset.width, offset.height));
        QPainterPathStroker stroker;
        stroker.setWidth(2.0 * ring);
        painter.drawPath(stroker.createStroke(path).translated(offset.width, offset.height));
    }
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.8f));
    painter.setPen(
        QPen(QColor::fromRgbF(1, 1, 1, 0.8f), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

} // namespace controls
