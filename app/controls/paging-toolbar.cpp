/*
 * Turns a list of items into controls, lays them out on swipeable pages and adds a tooltip, a
 * popup panel and a full-screen mode. setItems() builds one control per item, and layoutSubviews()
 * spreads them over page widgets inside the strip. Button signals come back through
 * touchDownInButton(), touchLeftButton() and buttonPressed(), which find the item by the control's
 * tag and tell the delegate or open the panel. m_items and m_controls run in parallel by index.
 * Whatever shows, hides or moves a visible part must end in UpdateMask(), since the widget's mask
 * decides what is drawn and pressed.
 */
#include "app/controls/paging-toolbar.h"

#include "appbase/console-log.h"
#include "app/controls/toolbar-popup-view.h"
#include "app/ui/button-states.h"
#include "app/ui/localized.h"
#include "app/ui/rounded-corner-button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace controls {

namespace paging_toolbar {

/// The toolkit's standard duration of hiding or showing a bar.
constexpr int64_t kBarDurationMs = 350;
/// The toolkit's default durations of a view animation and of a layer animation.
constexpr int64_t kViewAnimationMs = 200;
constexpr int64_t kLayerAnimationMs = 250;
constexpr int64_t kTooltipMs = 300;
// The dynamic property that ties a control to its item's identifier; ControlTag() reads it.
constexpr char kTagProperty[] = "pagingToolbarTag";

QColor Grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white), 1);
}

RectF ToRectF(const QRect& r) {
    return RectF{double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

// The origin is rounded down and the size to the nearest: x 10.7 and width 40.5 become 10 and 41.
// The right edge is therefore not rounded by itself.
QRect ToRect(const RectF& r) {
    return QRect(int(std::floor(r.x)), int(std::floor(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

// Interpolates position and size separately: t 0 gives `a` and t 1 gives `b`. A y going from 100
// to 75 is 88 at t 0.5, as 87.5 rounds away from zero.
QRect Mix(const QRect& a, const QRect& b, double t) {
    const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QRect(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
                 mix(a.height(), b.height()));
}

/// The bar's background: a vertical gradient, light grey to dark grey over the top half, then
/// black.
class GradientView : public QWidget {
public:
    explicit GradientView(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0.0, Grey(0.39));
        gradient.setColorAt(0.5, Grey(0.13));
        // So close to the stop at 0.5 that the grey ends in a visible edge rather than fading into
        // black.
        gradient.setColorAt(0.51, Qt::black);
        gradient.setColorAt(1.0, Qt::black);
        painter.fillRect(rect(), gradient);
    }
};

/// Whether the walks treat `control` as a button, and whether it has a title.
PagingControl Kind(const QWidget* control) {
    // Starts out as a button without a title, which is what the layout treats as an icon button;
    // the branches below correct that. An empty title counts as none.
    PagingControl kind;
    kind.size = SizeF{double(control->width()), double(control->height())};
    if (const auto* rounded = dynamic_cast<const RoundedCornerButton*>(control)) {
        const auto title = rounded->titleForState(ui::kControlStateNormal);
        kind.hasTitle = title && !title->isEmpty();
    } else if (const auto* icon = dynamic_cast<const ToolbarIconButton*>(control)) {
        kind.hasTitle = !icon->text().isEmpty();
    } else {
        kind.isButton = false;
    }
    return kind;
}

} // namespace paging_toolbar

// --- Items ---

ToolbarItem::ToolbarItem(int itemId, QString label, QImage normalIcon, QImage selectedIcon,
                         QImage disabledIcon)
    : m_itemId(itemId), m_label(std::move(label)), m_normalIcon(std::move(normalIcon)),
      m_selectedIcon(std::move(selectedIcon)), m_disabledIcon(std::move(disabledIcon)) {}

ToolbarItem::~ToolbarItem() = default;

TextToolbarItem::TextToolbarItem(int itemId, QString label, double maxWidth)
    : ToolbarItem(itemId, std::move(label), QImage()), m_maxWidth(maxWidth) {
    regenerateIcon();
}

// Paints just the translucent rounded plate, sized after the label; the text itself is not drawn
// into the image.
void TextToolbarItem::regenerateIcon() {
    QFont font;
    font.setBold(true);
    // QFont takes no point size of zero or less, hence the floor of 1.
    font.setPointSizeF(std::max(1.0, m_fontSize));
    const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, label());
    // The limit applies to the text alone, so the plate can be wider than m_maxWidth by the two
    // margins.
    const double w = std::min(m_maxWidth, text.width()) + 2 * m_horizontalMargins;
    const double h = text.height() + 2 * m_verticalMargins;
    // A QImage with a side of zero is null and could not be painted on, so each side is at least
    // 1.
    QImage icon(std::max(1, int(std::ceil(w))), std::max(1, int(std::ceil(h))),
                QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double r = 4;
    path.moveTo(0, r);
    path.quadTo(0, 0, r, 0);
    path.lineTo(w - r, 0);
    path.quadTo(w, 0, w, r);
    path.lineTo(w, h - r);
    path.quadTo(w, h, w - r, h);
    path.lineTo(r, h);
    path.quadTo(0, h, 0, h - r);
    path.closeSubpath();
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.2f));
    // Painting has to be finished before the image is passed on, as copies of a QImage share their
    // pixels.
    painter.end();
    setNormalIcon(icon);
}

// Custom items all carry the same identifier, so looking one up by identifier cannot tell two of
// them apart.
CustomControlToolbarItem::CustomControlToolbarItem(QWidget* control)
    : ToolbarItem(kCustomControlItemId, QString(), QImage()), m_control(control) {}

CustomControlToolbarItem::~CustomControlToolbarItem() {
    // A control that no toolbar shows is the item's to delete.
    if (m_control != nullptr && m_control->parent() == nullptr)
        delete m_control;
}

// --- ToolbarIconButton ---

ToolbarIconButton::ToolbarIconButton(QWidget* parent) : QAbstractButton(parent) {}

// The size hint depends on the normal icon, so the layout system is told; the button's actual size
// changes when someone calls sizeToFit().
void ToolbarIconButton::setIcons(QImage normal, QImage selected, QImage disabled) {
    m_normal = std::move(normal);
    m_selectedImage = std::move(selected);
    m_disabled = std::move(disabled);
    updateGeometry();
    update();
}

void ToolbarIconButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// Disabled wins over selected, and a held button looks like a selected one. A state without an
// image of its own falls back to the normal icon, which may itself be null.
QImage ToolbarIconButton::currentImage() const {
    if (!isEnabled() && !m_disabled.isNull())
        return m_disabled;
    if ((m_selected || isDown()) && !m_selectedImage.isNull())
        return m_selectedImage;
    return m_normal;
}

// Measured in device-independent pixels, so an image 44 wide at a ratio of 2 counts as 22. The
// selected and disabled icons have no influence on the size.
QSize ToolbarIconButton::sizeHint() const {
    const QSizeF image = m_normal.isNull() ? QSizeF() : m_normal.deviceIndependentSize();
    return QSize(int(std::ceil(image.width())) + m_insets.left() + m_insets.right(),
                 int(std::ceil(image.height())) + m_insets.top() + m_insets.bottom());
}

void ToolbarIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        // The glow of a held button.
        QRadialGradient glow(QPointF(rect().center()), std::min(width(), height()) / 2.0);
        glow.setColorAt(0, QColor(255, 255, 255, 160));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect());
    }
    const QImage image = currentImage();
    if (image.isNull())
        return;
    // Without an image of their own, disabled and held looks dim the normal one.
    if (!isEnabled() && m_disabled.isNull())
        painter.setOpacity(0.35);
    else if (isDown() && m_selectedImage.isNull())
        painter.setOpacity(0.6);
    // Centring inside the insets keeps the icon in place when the layout has widened the button to
    // one side. The opacity set above dims the image but not the glow, which is already painted.
    const QRectF content = QRectF(rect()).marginsRemoved(m_insets.toMarginsF());
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QPointF(std::floor(content.x() + (content.width() - size.width()) / 2),
                              std::floor(content.y() + (content.height() - size.height()) / 2)),
                      image);
}

// --- PagingStrip ---

PagingStrip::PagingStrip(IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_content(new QWidget(this)), m_settle(scheduler) {}

// The content is at least as high as the strip, whose height is read here, so the strip's geometry
// has to be set first.
void PagingStrip::setContentSize(QSize size) {
    m_contentSize = size;
    m_content->resize(size.width(), std::max(size.height(), height()));
}

// The strip scrolls by moving its content the other way: an offset of 320 puts the content at x
// -320, and the strip clips the rest.
void PagingStrip::setContentOffsetX(double x) {
    m_content->move(-int(std::lround(x)), 0);
}

// Rounds up: content 700 wide in a strip of 320 makes 3 pages. A strip without width counts as one
// page, which avoids a division by zero.
int PagingStrip::PageCount() const {
    return width() > 0 ? std::max(1, (m_content->width() + width() - 1) / width()) : 1;
}

// Pages out of range are clamped, so a swipe beyond either end settles back on the end page. Both
// ways of scrolling finish with didEndDecelerating, through which the toolbar moves the page
// indicator.
void PagingStrip::scrollToPage(int page, bool animated) {
    page = std::clamp(page, 0, PageCount() - 1);
    const double target = double(page) * width();
    if (!animated) {
        // A settling animation still running would overwrite the offset set next.
        m_settle.Stop();
        setContentOffsetX(target);
        if (didEndDecelerating)
            didEndDecelerating();
        return;
    }
    const double from = contentOffsetX();
    m_settle.Start(
        {from, target}, paging_toolbar::kLayerAnimationMs, 0,
        [this](double x) { setContentOffsetX(x); },
        [this] {
            if (didEndDecelerating)
                didEndDecelerating();
        });
}

// Catches a strip that is still settling. The offset is taken after the stop, since the drag moves
// the content relative to where it stood at the press.
void PagingStrip::mousePressEvent(QMouseEvent* event) {
    m_settle.Stop();
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position().toPoint();
    m_pressOffset = contentOffsetX();
}

void PagingStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    // Movement under 10 pixels is not yet a drag. Once past that, m_dragging stays set, so moving
    // back towards the start still scrolls.
    const int dx = event->position().toPoint().x() - m_pressAt.x();
    if (!m_dragging && std::abs(dx) < 10)
        return;
    // willBeginDragging is called once for each drag, at the moment the threshold is passed.
    if (!m_dragging) {
        m_dragging = true;
        if (willBeginDragging)
            willBeginDragging();
    }
    // The content cannot be pulled past its first or last page; the limit is 0 when it is narrower
    // than the strip.
    const double limit = std::max(0, m_content->width() - width());
    setContentOffsetX(std::clamp(m_pressOffset - dx, 0.0, limit));
}

void PagingStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!m_dragging || width() <= 0)
        return;
    m_dragging = false;
    const int dx = event->position().toPoint().x() - m_pressAt.x();
    // Counted from the page at the press, not from the dragged position. In a strip of 320 pressed
    // at offset 320, a drag of -60 passes the limit of 53 and goes from page 1 to page 2; one of
    // -40 returns to page 1.
    int page = int(std::lround(m_pressOffset / width()));
    // A swipe over a sixth of the strip turns the page.
    if (dx < -width() / 6)
        ++page;
    else if (dx > width() / 6)
        --page;
    scrollToPage(page, true);
}

// A horizontal step wins over a vertical one, and a negative step leads to the next page. The
// strip counts this as a drag too, so the toolbar closes its popup panel.
void PagingStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    if (step == 0 || width() <= 0)
        return;
    if (willBeginDragging)
        willBeginDragging();
    const int page = int(std::lround(contentOffsetX() / width()));
    scrollToPage(step < 0 ? page + 1 : page - 1, true);
}

// --- PageIndicator ---

PageIndicator::PageIndicator(QWidget* parent) : QWidget(parent) {
    // Presses on the dots go to what lies beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A shorter list pulls the current page back into range. The inner max keeps the clamp's upper
// bound from falling below 0 when there are no pages.
void PageIndicator::setNumberOfPages(int pages) {
    m_pages = std::max(0, pages);
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    update();
}

void PageIndicator::setCurrentPage(int page) {
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    update();
}

void PageIndicator::paintEvent(QPaintEvent*) {
    if (m_pages <= 1)
        return; // hides itself for a single page
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double pitch = 16, dot = 6;
    // Each dot sits in the middle of a cell 16 wide, and the row of cells is centred. Three pages
    // in a width of 320 start at 160 - 24 + 5 = 141, followed by 157 and 173.
    double x = width() / 2.0 - pitch * m_pages / 2 + (pitch - dot) / 2;
    for (int i = 0; i < m_pages; ++i, x += pitch) {
        painter.setBrush(i == m_current ? QColor(255, 255, 255) : QColor(255, 255, 255, 80));
        painter.drawEllipse(QRectF(x, (height() - dot) / 2, dot, dot));
    }
}

// --- PagingToolbar ---

PagingToolbar::PagingToolbar(const QRect& frame, IScheduler& scheduler,
                             const IDeviceProfile& device, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_tooltipAnimation(scheduler),
      m_popupAnimation(scheduler), m_transition(scheduler) {
    setGeometry(frame);
    m_tooltipLabel = new QLabel(this);
    m_tooltipLabel->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 242); color: white; }"));
    m_tooltipLabel->setAlignment(Qt::AlignCenter);
    m_tooltipLabel->setWordWrap(true);
    m_tooltipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetWidgetAlpha(m_tooltipLabel, 0);
    m_tooltipLabel->hide();
    m_background = new paging_toolbar::GradientView(this);
    // Empty until the first layout, so that the background claims no part of the mask before then.
    m_background->setGeometry(QRect());
    m_strip = new PagingStrip(scheduler, this);
    // The strip knows nothing of the toolbar: these two callbacks close the panel when a drag
    // begins and update the indicator when a page has settled.
    m_strip->willBeginDragging = [this] { scrollViewWillBeginDragging(); };
    m_strip->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
    m_pageControl = new PageIndicator(this);
    m_popup = new ToolbarPopupView(QRect(), device, this);
    m_popup->setParentToolbar(this);
    SetWidgetAlpha(m_popup, 0);
    m_popup->hide();
    // Beneath its siblings, so that the tooltip appears to rise from behind the bar.
    m_tooltipLabel->lower();
    UpdateMask();
}

PagingToolbar::~PagingToolbar() {
    // The timer's task and the animations' callbacks capture `this`, so they are stopped before
    // anything they touch goes away.
    if (m_tooltipTimer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_tooltipTimer);
    m_tooltipAnimation.Stop();
    m_popupAnimation.Stop();
    m_transition.Stop();
    // The panel's controls first (they may be items' custom controls), then the bar's.
    m_popup->setPopupItem(nullptr);
    ClearPages();
    // Items are shared and can outlive the toolbar. A custom control left as a child would be
    // deleted with the toolbar, although it belongs to its item; the built buttons do stay
    // children and are deleted that way.
    for (size_t i = 0; i < m_controls.size(); ++i) {
        auto* custom = dynamic_cast<CustomControlToolbarItem*>(m_items[i].get());
        if (custom != nullptr && custom->control() == m_controls[i] && m_controls[i] != nullptr)
            m_controls[i]->setParent(nullptr); // the item's again
    }
}

// Null and untagged controls both give 0.
int PagingToolbar::ControlTag(const QWidget* control) {
    return control != nullptr ? control->property(paging_toolbar::kTagProperty).toInt() : 0;
}

// Draws the toolbar's images in code, chosen by name; an unknown name gives a null image.
QImage PagingToolbar::ToolbarImage(const QString& name) {
    if (name == QLatin1String("divDottedLine.png")) {
        QImage image(2, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // One pixel in every third row of the left column: rows 0, 3 and so on to 33, twelve dots
        // in all.
        for (int y = 0; y < image.height(); y += 3)
            image.setPixelColor(0, y, QColor(255, 255, 255, 140));
        return image;
    }
    const bool enter = name == QLatin1String("fullscreenEnter.png");
    if (!enter && name != QLatin1String("fullscreenExit.png"))
        return QImage();
    // Four corner marks, pointing outwards to enter and inwards to leave.
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const double a = 3, b = 9, c = 19, d = 13;
    // Swapping the inner and outer coordinates turns the marks around. The top left one runs
    // (3,9), (3,3), (9,3) to enter and (9,3), (9,9), (3,9) to leave.
    const double in = enter ? a : b, out = enter ? b : a;
    const double in2 = enter ? c : d, out2 = enter ? d : c;
    painter.drawPolyline(QPolygonF({{in, out}, {in, in}, {out, in}}));
    painter.drawPolyline(QPolygonF({{out2, in}, {in2, in}, {in2, out}}));
    painter.drawPolyline(QPolygonF({{in, out2}, {in, in2}, {out, in2}}));
    painter.drawPolyline(QPolygonF({{out2, in2}, {in2, in2}, {in2, out2}}));
    return image;
}

// State 1 disables, 2 selects, and any other value means enabled and unselected. A refresh has to
// apply that plain state too, since the control may still show an earlier one. Controls that are
// neither kind of button take the enabled flag alone.
void PagingToolbar::ApplyState(QWidget* control, int state, bool refreshing) {
    if (state != 1 && state != 2 && !refreshing)
        return; // a fresh control keeps its enabled, unselected look
    const bool enabled = state != 1, selected = state == 2;
    if (auto* rounded = dynamic_cast<RoundedCornerButton*>(control)) {
        rounded->setEnabledState(enabled);
        rounded->setSelected(selected);
    } else if (auto* icon = dynamic_cast<ToolbarIconButton*>(control)) {
        icon->setEnabled(enabled);
        icon->setSelected(selected);
    } else {
        control->setEnabled(enabled);
    }
}

// Builds the control that fits the item's type, or takes over a custom item's own. New buttons
// come back without a parent, so the caller has to adopt them. The result is null for a custom
// item without a control.
QWidget* PagingToolbar::getControlForItem(ToolbarItem& item) {
    QWidget* control = nullptr;
    if (auto* text = dynamic_cast<TextToolbarItem*>(&item)) {
        auto* button = new RecessedRoundedButton(QRect(), nullptr);
        QFont font = button->titleLabel()->font();
        font.setBold(true);
        font.setPointSizeF(std::max(1.0, text->fontSize()));
        button->titleLabel()->setFont(font);
        button->setTitleForState(item.label(), ui::kControlStateNormal);
        button->setTitleColorForState(Qt::white, ui::kControlStateNormal);
        button->setNormalStartColor(paging_toolbar::Grey(0.49));
        button->setNormalEndColor(paging_toolbar::Grey(0.23));
        button->setHighlightedStartColor(paging_toolbar::Grey(0.39));
        button->setHighlightedEndColor(paging_toolbar::Grey(0.13));
        button->updateState();
        button->sizeToFit();
        control = button;
    } else if (auto* custom = dynamic_cast<CustomControlToolbarItem*>(&item)) {
        control = custom->control();
        // A custom control that already has a size keeps it.
        if (control != nullptr && control->size().isEmpty())
            control->resize(control->sizeHint());
    } else {
        auto* button = new ToolbarIconButton(nullptr);
        button->setIcons(item.normalIcon(), item.selectedIcon(), item.disabledIcon());
        button->sizeToFit();
        control = button;
    }
    if (control == nullptr)
        return nullptr;
    // Custom controls get no tag, signals or event filter: their presses do not pass through this
    // toolbar's handlers.
    if (auto* button = dynamic_cast<QAbstractButton*>(control);
        button != nullptr && dynamic_cast<CustomControlToolbarItem*>(&item) == nullptr) {
        button->setProperty(paging_toolbar::kTagProperty, item.itemId());
        connect(button, &QAbstractButton::clicked, this, [this, button] { buttonPressed(button); });
        connect(button, &QAbstractButton::pressed, this,
                [this, button] { touchDownInButton(button); });
        // Drag-exit, touch-up-outside and cancel have no signal of their own.
        button->installEventFilter(this);
    }
    // Asked by the item's identifier, so the new control starts out in the state the delegate
    // reports. Without a delegate it stays enabled and unselected.
    if (m_delegate != nullptr)
        ApplyState(control, m_delegate->toolbarItemState(this, item.itemId()), false);
    return control;
}

bool PagingToolbar::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        layoutSubviews();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void PagingToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Moves the controls out before the page widgets are deleted, because deleting a page would delete
// its children too. A control counts as paged when its grandparent is the strip's content, so
// those held by the popup panel are left alone.
void PagingToolbar::ClearPages() {
    for (QWidget* control : m_controls) {
        if (control != nullptr && control->parentWidget() != nullptr &&
            control->parentWidget()->parentWidget() == m_strip->content()) {
            control->hide();
            control->setParent(this);
        }
    }
    for (QWidget* page : m_pages)
        delete page;
    m_pages.clear();
}

// Works in a fixed order: close and empty the panel, free the old controls, swap the items, then
// build new controls. The old m_items must stay until the old controls are gone, because the index
// pairs tell which of them belong to custom items.
void PagingToolbar::setItems(std::vector<ToolbarItemPtr> items) {
    // Without this, the next layout in an unchanged rectangle would return early and leave the new
    // controls unplaced.
    m_lastLayoutRect.reset();
    if (m_popupAlpha > 0) {
        m_popupAnimation.Stop();
        SetPopupAlpha(0);
    }
    // The panel may hold controls that belong to the outgoing items, so it lets go of them first.
    m_popup->setPopupItem(nullptr);
    ClearPages();
    for (size_t i = 0; i < m_controls.size(); ++i) {
        auto* custom = dynamic_cast<CustomControlToolbarItem*>(m_items[i].get());
        if (custom != nullptr && custom->control() == m_controls[i] && m_controls[i] != nullptr) {
            m_controls[i]->hide();
            // Without a parent the control is its item's to keep or delete; the other controls
            // were built here and are deleted here.
            m_controls[i]->setParent(nullptr);
        } else {
            delete m_controls[i];
        }
    }
    m_controls.clear();
    // It may point to a control that has just been deleted.
    m_tooltipItem = nullptr;
    m_items = std::move(items);
    // The two delegate calls bracket the state queries made in getControlForItem(), so a delegate
    // can prepare once for the whole batch.
    if (m_delegate != nullptr)
        m_delegate->toolbarWillGetItemStateForMultipleItems(this);
    for (const ToolbarItemPtr& item : m_items) {
        QWidget* control = getControlForItem(*item);
        if (control != nullptr) {
            control->setParent(this);
            control->hide();
        }
        // Null is stored as well, to keep the index in step with m_items.
        m_controls.push_back(control);
    }
    if (m_delegate != nullptr)
        m_delegate->toolbarDidGetItemStateForMultipleItems(this);
    SetNeedsLayout(this);
}

// The first match wins: items in order, each popup item's own entries right after it, then the
// full-screen item while that button is enabled. The pointer is borrowed, and for the toolbar's
// items it may dangle after the next setItems().
ToolbarItem* PagingToolbar::getToolbarItemForId(int itemId) const {
    for (const ToolbarItemPtr& item : m_items) {
        if (item->itemId() == itemId)
            return item.get();
        if (auto* popup = dynamic_cast<PopupToolbarItem*>(item.get()))
            for (const ToolbarItemPtr& sub : popup->items())
                if (sub->itemId() == itemId)
                    return sub.get();
    }
    if (m_enableHideToolbar && m_hideToolbarItem && itemId == kHideToolbarItemId)
        return m_hideToolbarItem.get();
    return nullptr;
}

// Controls without a widget are passed over, and an empty toolbar gives 0.
int PagingToolbar::getMaxItemHeight() const {
    int m = 0;
    for (const QWidget* control : m_controls)
        if (control != nullptr)
            m = std::max(m, control->height());
    return m;
}

// Buttons are fitted again before they are measured. The insets of the last layout are cleared
// first: an icon of 30 with insets of 20 would otherwise measure 70 and grow with each layout.
std::vector<PagingControl> PagingToolbar::Measure(const std::vector<QWidget*>& controls) const {
    std::vector<PagingControl> out;
    for (QWidget* control : controls) {
        if (auto* icon = dynamic_cast<ToolbarIconButton*>(control)) {
            icon->setContentInsets(QMargins());
            icon->sizeToFit();
        } else if (auto* rounded = dynamic_cast<RoundedCornerButton*>(control)) {
            rounded->sizeToFit();
        }
        // A custom item without a control takes no room.
        out.push_back(control != nullptr ? paging_toolbar::Kind(control)
                                         : PagingControl{SizeF{}, false, false});
    }
    return out;
}

// The divider is found by its tag rather than kept in a member, so repeated calls create just one.
// It stays hidden until a layout has placed it.
void PagingToolbar::addToolbarDivider() {
    if (toolbarDivider() != nullptr)
        return;
    auto* divider = new QLabel(this);
    divider->setPixmap(QPixmap::fromImage(ToolbarImage(QStringLiteral("divDottedLine.png"))));
    divider->setProperty(paging_toolbar::kTagProperty, kToolbarDividerTag);
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    divider->adjustSize();
    divider->hide();
}

// Searches direct children only, which is where addToolbarDivider() puts it.
QWidget* PagingToolbar::toolbarDivider() const {
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && ControlTag(widget) == kToolbarDividerTag)
            return widget;
    }
    return nullptr;
}

// Switching off hides the button and divider but keeps them, and switching on again reuses them.
// They appear once a layout gives them their places.
void PagingToolbar::setEnableHideToolbar(bool enable) {
    if (enable == m_enableHideToolbar)
        return;
    m_enableHideToolbar = enable;
    if (!enable) {
        if (m_hideToolbarControl != nullptr)
            m_hideToolbarControl->hide();
        if (QWidget* divider = toolbarDivider())
            divider->hide();
        UpdateMask();
        return;
    }
    if (!m_hideToolbarItem) {
        m_hideToolbarItem = std::make_unique<ToolbarItem>(
            kHideToolbarItemId, QString::fromStdString(Localized("Full Screen")),
            ToolbarImage(QStringLiteral("fullscreenEnter.png")));
        m_hideToolbarControl = getControlForItem(*m_hideToolbarItem);
        m_hideToolbarControl->setParent(this);
        m_hideToolbarControl->hide();
        if (auto* icon = dynamic_cast<ToolbarIconButton*>(m_hideToolbarControl)) {
            // The icon of 22 with 5 on each side makes a button of 32 by 32.
            icon->setContentInsets(QMargins(5, 5, 5, 5));
            icon->sizeToFit();
        }
    }
    addToolbarDivider();
}

// Three cases: nothing to do for the same rectangle, a plain shift when the height alone has
// changed, and otherwise a full layout that rebuilds the pages and returns to the first one.
// setItems() forces the full one by clearing m_lastLayoutRect.
void PagingToolbar::layoutSubviews() {
    const QRect b = rect();
    if (m_lastLayoutRect && b == *m_lastLayoutRect)
        return;
    if (m_lastLayoutRect && b.topLeft() == m_lastLayoutRect->topLeft() &&
        b.width() == m_lastLayoutRect->width()) {
        // A change of height alone moves the bar and keeps its pages.
        const int dy = b.height() - m_lastLayoutRect->height();
        // The panel was placed against the old bottom edge, so it is closed rather than moved.
        if (m_popupAlpha > 0)
            hidePopupToolbar();
        for (QWidget* view : {static_cast<QWidget*>(m_strip), static_cast<QWidget*>(m_pageControl),
                              m_background, m_hideToolbarControl, toolbarDivider()})
            if (view != nullptr)
                view->move(view->x(), view->y() + dy);
        m_lastLayoutRect = b;
        UpdateMask();
        return;
    }
    if (m_popupAlpha > 0)
        hidePopupToolbar();
    m_lastLayoutRect = b;
    const double m = getMaxItemHeight();
    // This must match the condition in LayOutPagingBar(), item count included: the frames of the
    // button and divider are read below without a check and exist only under it.
    const bool withButton =
        m_enableHideToolbar && m_hideToolbarControl != nullptr && !m_items.empty();
    std::optional<SizeF> buttonSize;
    SizeF dividerSize;
    if (withButton) {
        if (auto* icon = dynamic_cast<ToolbarIconButton*>(m_hideToolbarControl))
            icon->sizeToFit();
        buttonSize =
            SizeF{double(m_hideToolbarControl->width()), double(m_hideToolbarControl->height())};
        addToolbarDivider();
        QWidget* divider = toolbarDivider();
        divider->adjustSize();
        dividerSize = SizeF{double(divider->width()), double(divider->height())};
    }
    const PagingBarLayout bar = LayOutPagingBar(SizeF{double(b.width()), double(b.height())}, m,
                                                m_spacing, m_items.size(), buttonSize, dividerSize);
    if (withButton) {
        QWidget* divider = toolbarDivider();
        m_hideToolbarControl->setGeometry(paging_toolbar::ToRect(*bar.hideButton));
        divider->setGeometry(paging_toolbar::ToRect(*bar.divider));
        // In full-screen mode the places are updated but nothing is shown; exitFullscreenMode()
        // and showFullscreenModeButtons() do that.
        if (!m_fullscreen) {
            m_hideToolbarControl->show();
            divider->show();
            divider->raise();
        }
        m_hideToolbarControl->raise();
    }
    m_background->setGeometry(paging_toolbar::ToRect(bar.bar));
    SetWidgetAlpha(m_background, 1);
    m_strip->setGeometry(paging_toolbar::ToRect(bar.strip));
    // The raises settle the stacking order: the strip above the background, and the indicator
    // above the strip.
    m_strip->raise();
    m_pageControl->setGeometry(paging_toolbar::ToRect(bar.indicator));
    m_pageControl->raise();

    // Controls leave their old pages before they are measured and put on new ones.
    ClearPages();
    const std::vector<PagingControl> measured = Measure(m_controls);
    // The widget's whole-pixel size is used, not the computed one, so that page offsets match the
    // strip's own scrolling steps.
    const QSize stripSize = m_strip->size();
    const PagingPages made = MakePages(
        measured, SizeF{double(stripSize.width()), double(stripSize.height())}, m, m_spacing);
    for (const PagingPage& page : made.pages) {
        auto* view = new QWidget(m_strip->content());
        view->setGeometry(paging_toolbar::ToRect(page.frame));
        for (size_t i = page.start; i < page.end; ++i) {
            QWidget* control = m_controls[i];
            if (control == nullptr)
                continue;
            // page.controls starts at 0 for each page, while `i` counts through the whole toolbar.
            const PlacedControl& placed = page.controls[i - page.start];
            control->setParent(view);
            control->setGeometry(paging_toolbar::ToRect(placed.frame));
            if (auto* icon = dynamic_cast<ToolbarIconButton*>(control))
                icon->setContentInsets(
                    QMargins(int(placed.leftInset), 0, int(placed.rightInset), 0));
            control->show();
        }
        view->show();
        m_pages.push_back(view);
    }
    if (made.noRoom) {
        ConsoleLog("%s", kPagingNoRoomMessage);
        UpdateMask();
        return;
    }
    if (!m_pages.empty()) {
        // Three pages in a strip of 320 give content 960 wide. setContentSize() raises the height
        // to the strip's own if that is larger.
        m_strip->setContentSize(QSize(stripSize.width() * int(m_pages.size()), int(m)));
        // One page holding everything fills the strip.
        if (m_pages.size() == 1 && made.pages[0].end == m_controls.size())
            m_strip->setContentSize(stripSize);
        m_strip->setContentOffsetX(0);
        m_pageControl->setNumberOfPages(int(m_pages.size()));
        m_pageControl->setCurrentPage(0);
    } else {
        m_pageControl->setGeometry(QRect());
    }
    m_pageControl->setVisible(!m_fullscreen);
    UpdateMask();
}

// In the coordinates of the toolbar's parent. It covers the strip alone, so beside a full-screen
// button it is narrower than the bar; its height is the bar's full height.
QRect PagingToolbar::getToolbarRect() const {
    return m_strip->geometry().translated(pos());
}

// The top edge of what is showing, from which the tooltip rises: the panel while it is up,
// otherwise the strip.
int PagingToolbar::getAbsoluteTop() const {
    return m_popupAlpha > 0 ? m_popup->y() : m_strip->y();
}

QRect PagingToolbar::getButtonRectRelativeToToolbarView(const QWidget* control) const {
    if (control == nullptr)
        return QRect();
    // Adds up positions on the way to the toolbar but leaves out all that paging adds. On the
    // third page of a strip 320 wide, a control at x 40 counts as 40 and not 680, which is where
    // it appears once that page is scrolled in.
    QRect r = control->geometry();
    for (const QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (up == m_strip->content()) {
            // The content's offset is the strip's scrolling, not a frame.
        } else if (up->parentWidget() == m_strip->content()) {
            r.translate(0, up->y()); // a page counts as if it were at the strip's left edge
        } else {
            r.translate(up->pos());
        }
        if (up == this)
            break;
    }
    return r;
}

bool PagingToolbar::toolbarHidden() const {
    return isHidden() || m_fullscreen;
}

// --- Presses and the tooltip ---

bool PagingToolbar::eventFilter(QObject* watched, QEvent* event) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (control == nullptr)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_heldControl = control;
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Clearing m_heldControl before the call reports the leaving once for each press, however
        // much the pointer moves outside afterwards.
        if (m_heldControl == control && !control->rect().contains(mouse->position().toPoint())) {
            m_heldControl = nullptr;
            touchLeftButton(control);
        }
        if (event->type() == QEvent::MouseButtonRelease)
            m_heldControl = nullptr;
        break;
    }
    default:
        break;
    }
    // Watching only: the button still gets the event and sends its own signals.
    return false;
}

// Starts the wait for the tooltip, replacing one still running. The delay is held in seconds, so
// 0.5 becomes 500 ms.
void PagingToolbar::touchDownInButton(QWidget* control) {
    if (m_tooltipTimer != IScheduler::kNoTask)
        m_scheduler.Cancel(m_tooltipTimer);
    m_tooltipTimer = m_scheduler.After(int64_t(std::lround(m_tooltipDelay * 1000)), [this] {
        m_tooltipTimer = IScheduler::kNoTask;
        showTooltip();
    });
    m_tooltipItem = control;
    const int tag = ControlTag(control);
    // Pressing a button that is neither the panel's opener nor inside the panel closes it at once.
    // The opener is exempt so that buttonPressed() can see the panel still up and close it itself.
    if (m_popupAlpha > 0 && m_popup->popupItem() != nullptr &&
        m_popup->popupItem()->itemId() != tag && !m_popup->hasButtonForId(tag))
        hidePopupToolbar();
}

// Cancels a tooltip still waiting for this control and takes back one already showing. Controls
// are compared by tag, not by pointer.
void PagingToolbar::touchLeftButton(QWidget* control) {
    if (m_tooltipItem != nullptr && ControlTag(m_tooltipItem) == ControlTag(control) &&
        m_tooltipTimer != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_tooltipTimer);
        m_tooltipTimer = IScheduler::kNoTask;
        m_tooltipItem = nullptr;
    }
    hideTooltip();
}

// A popup item whose panel is not showing opens it and leaves it open. Pressed again, it closes
// the panel; any other item is reported to the delegate, and the panel closes after that too.
void PagingToolbar::buttonPressed(QWidget* control) {
    const int tag = ControlTag(control);
    if (m_tooltipItem != nullptr && ControlTag(m_tooltipItem) == tag &&
        m_tooltipTimer != IScheduler::kNoTask) {
        m_scheduler.Cancel(m_tooltipTimer);
        m_tooltipTimer = IScheduler::kNoTask;
    }
    ToolbarItem* item = getToolbarItemForId(tag);
    if (dynamic_cast<PopupToolbarItem*>(item) != nullptr) {
        if (m_popupAlpha <= 0 || m_popup->popupItem() != item) {
            showPopupToolbar(control);
            hideTooltip();
            return;
        }
    } else if (m_delegate != nullptr) {
        // `control` and `item` are not used after this call: a delegate that calls setItems() in
        // response would delete the control and may release the item.
        m_delegate->toolbarItemPressed(this, tag);
    }
    hidePopupToolbar();
    hideTooltip();
}

// Runs when the timer fires. Text items get no tooltip, as their button already shows the label.
void PagingToolbar::showTooltip() {
    m_tooltipTimer = IScheduler::kNoTask;
    if (m_tooltipItem == nullptr)
        return;
    const ToolbarItem* item = getToolbarItemForId(ControlTag(m_tooltipItem));
    if (item == nullptr || dynamic_cast<const TextToolbarItem*>(item) != nullptr)
        return;
    m_tooltipLabel->setText(item->label());
    const int top = getAbsoluteTop();
    // The room is what lies below `top`; the label wraps within it, and PlaceTooltip() adds the
    // padding and finds the place above.
    const QSize room(width(), std::max(0, height() - top));
    const QSize fitted = m_tooltipLabel->fontMetrics()
                             .boundingRect(QRect(QPoint(0, 0), room),
                                           Qt::AlignCenter | Qt::TextWordWrap, item->label())
                             .size();
    const TooltipFrames frames = PlaceTooltip(
        SizeF{double(width()), double(height())},
        SizeF{double(fitted.width()), double(fitted.height())},
        paging_toolbar::ToRectF(getButtonRectRelativeToToolbarView(m_tooltipItem)), top);
    const QRect start = paging_toolbar::ToRect(frames.start);
    const QRect target = paging_toolbar::ToRect(frames.target);
    // Set to the starting look before show(), so that no frame from an earlier tooltip flashes up.
    m_tooltipLabel->setGeometry(start);
    SetWidgetAlpha(m_tooltipLabel, 0);
    m_tooltipLabel->show();
    m_tooltipAnimationName = QStringLiteral("TooltipReveal");
    m_tooltipAnimation.Start(
        {0, 1}, paging_toolbar::kTooltipMs, 0,
        [this, start, target](double t) {
            SetWidgetAlpha(m_tooltipLabel, t);
            m_tooltipLabel->setGeometry(paging_toolbar::Mix(start, target, t));
            UpdateMask();
        },
        [this] { m_tooltipAnimationName.clear(); });
}

// Starts from the present opacity and place, so a reveal cut short fades back without a jump. The
// label slides down by its own height while it fades. A label that is already hidden runs the same
// steps at opacity 0.
void PagingToolbar::hideTooltip() {
    const double alpha = m_tooltipLabel->isHidden() ? 0 : WidgetAlpha(m_tooltipLabel);
    const QRect from = m_tooltipLabel->geometry();
    const QRect to = from.translated(0, from.height());
    m_tooltipAnimationName = QStringLiteral("TooltipHide");
    m_tooltipAnimation.Start(
        {0, 1}, paging_toolbar::kTooltipMs, 0,
        [this, alpha, from, to](double t) {
            SetWidgetAlpha(m_tooltipLabel, alpha * (1 - t));
            m_tooltipLabel->setGeometry(paging_toolbar::Mix(from, to, t));
            UpdateMask();
        },
        [this] {
            m_tooltipLabel->hide();
            m_tooltipAnimationName.clear();
            UpdateMask();
        });
}

QString PagingToolbar::tooltipAnimation() const {
    return m_tooltipAnimation.Running() ? m_tooltipAnimationName : QString();
}

QString PagingToolbar::popupAnimation() const {
    return m_popupAnimation.Running() ? m_popupAnimationName : QString();
}

QString PagingToolbar::transition() const {
    return m_transition.Running() ? m_transitionName : QString();
}

// --- The popup panel ---

void PagingToolbar::SetPopupAlpha(double alpha) {
    // m_popupAlpha is what the other methods ask to learn whether the panel is up, so it changes
    // together with the widget's opacity, its visibility and the mask.
    m_popupAlpha = alpha;
    SetWidgetAlpha(m_popup, alpha);
    m_popup->setVisible(alpha > 0);
    UpdateMask();
}

// Opens the panel for a top-level popup item; any other control is ignored. The panel has to be
// filled before it can be measured, and placed before the anchor can be expressed in its
// coordinates.
void PagingToolbar::showPopupToolbar(QWidget* control) {
    const int tag = ControlTag(control);
    std::shared_ptr<PopupToolbarItem> item;
    for (const ToolbarItemPtr& candidate : m_items)
        if (candidate->itemId() == tag)
            if ((item = std::dynamic_pointer_cast<PopupToolbarItem>(candidate)))
                break;
    if (!item)
        return;
    // Read before SetPopupAlpha(1) below makes the panel count as visible.
    const bool wasHidden = m_popupAlpha <= 0;
    m_popup->raise();
    if (m_delegate != nullptr)
        m_delegate->toolbarWillGetItemStateForMultipleItems(this);
    m_popup->setPopupItem(item);
    if (m_delegate != nullptr)
        m_delegate->toolbarDidGetItemStateForMultipleItems(this);
    const QSize size = m_popup->sizeThatFits(this->size());
    // Against the toolbar's bottom left corner, so that the panel's lower end reaches down over
    // the button.
    m_popup->setGeometry(QRect(0, height() - size.height(), size.width(), size.height()));
    // A fade-out still running would go on lowering the opacity set next.
    m_popupAnimation.Stop();
    m_popup->setZoom(1, QPointF());
    SetPopupAlpha(1);
    // From the button to the toolbar, then from the toolbar to the panel.
    QRect anchor(control->mapTo(this, QPoint(0, 0)) - m_popup->pos(), control->size());
    if (const auto* icon = dynamic_cast<const ToolbarIconButton*>(control)) {
        // The anchor is the icon without its insets: a button 70 wide with 20 on each side gives
        // 30. QRect::setX() moves the left edge and leaves the right one, so the width must be set
        // after it.
        anchor.setX(anchor.x() + icon->contentInsets().left());
        anchor.setWidth(control->width() - icon->contentInsets().left() -
                        icon->contentInsets().right());
    }
    m_popup->setAnchorRect(anchor);
    m_popup->layoutSubviews();
    UpdateMask();
    // A panel that was already up changes its content in place, without the zoom.
    if (!wasHidden)
        return;
    // Zooms out of the button: from a hundredth of its size at the anchor's centre.
    const QPointF from = QRectF(anchor).center();
    m_popupAnimationName = QStringLiteral("ZoomPopupBounds");
    m_popupAnimation.Start(
        {0.01, 1}, paging_toolbar::kLayerAnimationMs, 0,
        [this, from](double scale) { m_popup->setZoom(scale, from); },
        [this] {
            m_popup->setZoom(1, QPointF());
            m_popupAnimationName.clear();
        });
}

// Fades from the present opacity. The panel counts as up until the fade ends, and the zoom is
// reset because the opening animation may have been cut short.
void PagingToolbar::hidePopupToolbar() {
    const double from = m_popupAlpha;
    m_popup->setZoom(1, QPointF());
    m_popupAnimationName = QStringLiteral("PopupFadeOut");
    m_popupAnimation.Start(
        {from, 0}, paging_toolbar::kViewAnimationMs, 0,
        [this](double alpha) {
            // Visibility and mask stay as they are during the fade; SetPopupAlpha(0) at the end
            // takes the panel out of both.
            m_popupAlpha = alpha;
            SetWidgetAlpha(m_popup, alpha);
        },
        [this] {
            m_popupAnimationName.clear();
            if (m_popupAlpha <= 0) {
                SetPopupAlpha(0);
                m_popup->lower();
            }
        });
}

// Closes the panel at once, without a fade. The animation is stopped first, as another step of it
// would set the opacity again.
void PagingToolbar::scrollViewWillBeginDragging() {
    m_popupAnimation.Stop();
    m_popupAnimationName.clear();
    m_popup->setZoom(1, QPointF());
    SetPopupAlpha(0);
}

void PagingToolbar::scrollViewDidEndDecelerating() {
    // The strip has settled on a page boundary by now: an offset of 640 in a strip of 320 is page
    // 2, counted from 0.
    if (m_strip->width() > 0)
        m_pageControl->setCurrentPage(
            int(std::floor(m_strip->contentOffsetX() / double(m_strip->width()))));
}

// Asks the delegate again for the state of the controls on show, in the panel and on the pages. It
// returns early without a delegate, or when there is neither a panel nor a page.
void PagingToolbar::refreshToolbar() {
    const bool panel = m_popupAlpha > 0;
    if (m_delegate == nullptr || (!panel && m_pages.empty()))
        return;
    m_delegate->toolbarWillGetItemStateForMultipleItems(this);
    if (panel) {
        // The popup item's own control is left out, and so is anything in the panel that is not a
        // button.
        for (QWidget* control : m_popup->controls())
            if (control != m_popup->popupItemControl() &&
                dynamic_cast<QAbstractButton*>(control) != nullptr)
                ApplyState(control, m_delegate->toolbarItemState(this, ControlTag(control)), true);
    }
    for (size_t i = 0; i < m_controls.size(); ++i) {
        QWidget* control = m_controls[i];
        // Controls that found no place on a page are skipped.
        if (control == nullptr || control->parentWidget() == nullptr ||
            control->parentWidget()->parentWidget() != m_strip->content())
            continue;
        // A custom control carries no tag: it is asked for by its item's identifier.
        ApplyState(control, m_delegate->toolbarItemState(this, m_items[i]->itemId()), true);
    }
    m_delegate->toolbarDidGetItemStateForMultipleItems(this);
}

// --- Full-screen mode ---

void PagingToolbar::StartTransition(const char* key, int64_t durationMs) {
    // Moves nothing: the views change at once, and this just keeps a name reported by transition()
    // for the given time.
    m_transitionName = QString::fromLatin1(key);
    m_transition.Start(
        {0, 1}, durationMs, 0, [](double) {}, [this] { m_transitionName.clear(); });
}

// Action 0 shows the mark for entering and 1 the one for leaving; other values change nothing.
void PagingToolbar::updateHideToolbarItemImageForAction(int action) {
    const char* name = action == 0   ? "fullscreenEnter.png"
                       : action == 1 ? "fullscreenExit.png"
                                     : nullptr;
    if (name == nullptr || m_hideToolbarItem == nullptr)
        return;
    // The item and its button hold separate copies of the icon, so both are updated.
    m_hideToolbarItem->setNormalIcon(ToolbarImage(QString::fromLatin1(name)));
    if (auto* icon = dynamic_cast<ToolbarIconButton*>(m_hideToolbarControl))
        icon->setIcons(m_hideToolbarItem->normalIcon(), QImage(), QImage());
}

// Hides the whole bar at once, its full-screen button included; showFullscreenModeButtons() brings
// that button back alone. The transition's name lasts 350 / 2 = 175 ms.
void PagingToolbar::enterFullscreenMode() {
    StartTransition("HideToolbar", paging_toolbar::kBarDurationMs / 2);
    for (QWidget* view :
         {m_background, static_cast<QWidget*>(m_strip), static_cast<QWidget*>(m_pageControl),
          m_hideToolbarControl, toolbarDivider()})
        if (view != nullptr)
            view->hide();
    // takenRegion() reads this flag, so it has to be set before the mask is rebuilt.
    m_fullscreen = true;
    UpdateMask();
}

// Shows again what enterFullscreenMode() hid and returns the button's icon to the entering mark.
void PagingToolbar::exitFullscreenMode() {
    StartTransition("UnhideToolbar", paging_toolbar::kBarDurationMs);
    m_background->show();
    m_strip->show();
    m_pageControl->show();
    // The button and divider only where the layout has placed them.
    if (m_enableHideToolbar && m_hideToolbarControl != nullptr && !m_items.empty()) {
        m_hideToolbarControl->show();
        if (QWidget* divider = toolbarDivider())
            divider->show();
    }
    updateHideToolbarItemImageForAction(0);
    m_fullscreen = false;
    UpdateMask();
}

// To be called after enterFullscreenMode(), which hides this button with the rest. The button is
// now the one part that takes presses, and it carries the leaving mark.
void PagingToolbar::showFullscreenModeButtons() {
    updateHideToolbarItemImageForAction(1);
    if (m_hideToolbarControl != nullptr && m_enableHideToolbar) {
        m_hideToolbarControl->show();
        m_hideToolbarControl->raise();
    }
    StartTransition("ShowFullscreenModeButtons", 150);
    UpdateMask();
}

// Hides the button even if the bar is about to use it; exitFullscreenMode(), called afterwards,
// shows it again in the bar.
void PagingToolbar::hideFullscreenModeButtons() {
    updateHideToolbarItemImageForAction(0);
    if (m_hideToolbarControl != nullptr)
        m_hideToolbarControl->hide();
    StartTransition("HideFullscreenModeButtons", 100);
    UpdateMask();
}

// --- Hit testing ---

QRegion PagingToolbar::takenRegion() const {
    // The parts that take presses, in the toolbar's coordinates. In full-screen mode that is the
    // button alone, or nothing while it is hidden. The strip and the indicator need no entry, as
    // they lie over the background.
    QRegion region;
    const bool button =
        m_enableHideToolbar && m_hideToolbarControl != nullptr && !m_hideToolbarControl->isHidden();
    if (m_fullscreen)
        return button ? QRegion(m_hideToolbarControl->geometry()) : region;
    // The panel gives its region in its own coordinates, hence the shift.
    if (m_popupAlpha > 0)
        region += m_popup->takenRegion().translated(m_popup->pos());
    if (!m_background->isHidden())
        region += m_background->geometry();
    if (button)
        region += m_hideToolbarControl->geometry();
    return region;
}

void PagingToolbar::UpdateMask() {
    // Cuts the widget down to its taken parts, so that presses elsewhere reach the view beneath
    // although the toolbar covers the whole container. It works from the children's present
    // geometry and visibility, so it has to run after those change.
    QRegion region = takenRegion();
    // The tooltip takes no presses, but the mask clips what may be drawn.
    if (!m_tooltipLabel->isHidden())
        region += m_tooltipLabel->geometry();
    // An empty region would lift the mask altogether: an off-bounds pixel takes nothing.
    setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
}

} // namespace controls
