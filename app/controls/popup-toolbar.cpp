/*
 * Builds a toolbar widget, the popup lists its group buttons open, and a container that lays out
 * and fades the toolbar with a content view. setItems turns items into evenly spaced bar widgets;
 * a click goes by item index to baseItemSelected, which runs a plain item's action or has the
 * delegate update a group's sub-items and presents them in a list. A choice in the list goes to
 * popupItemPressed, which runs the action and then closes the list. Items own their custom views,
 * so these are detached before a bar or list holding them is destroyed.
 */
#include "app/controls/popup-toolbar.h"

#include "appbase/console-log.h"
#include "app/controls/control-geometry.h"
#include "app/ui/device-profile.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/ui-utils.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QToolBar>
#include <QWidgetAction>

#include <cmath>

namespace controls {

namespace popup_toolbar {

/// The toolkit's label font size, in points.
constexpr int kLabelFontSize = 17;
/// The bar's height whatever it holds.
constexpr int kBarHeight = 44;

QFont LabelFont(bool bold) {
    QFont font;
    font.setPointSize(kLabelFontSize);
    font.setBold(bold);
    return font;
}

QColor DarkGray() {
    return QColor::fromRgbF(0.333f, 0.333f, 0.333f, 1);
}

/// Holds a custom view on the bar, so that rebuilding the bar never deletes the item's view.
class CustomViewHolder : public QWidget {
public:
    // Reparenting makes the view a Qt child of the holder, so deleting the holder would delete the
    // view too. Whoever takes the bar down must therefore call Detach on the view first, as
    // setItems and the toolbar's destructor do.
    CustomViewHolder(QWidget* view, QWidget* parent) : QWidget(parent), m_view(view) {
        QSize size = view->size();
        // A view with a zero width or height is given its size hint. The holder is then fixed to
        // the same size, so the bar's layout cannot stretch or squeeze it.
        if (size.isEmpty())
            size = view->sizeHint();
        view->setParent(this);
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->show();
        setFixedSize(size);
    }
    QWidget* view() const { return m_view; }

private:
    QPointer<QWidget> m_view;
};

/// Gives a shown custom view back to its item.
void Detach(QWidget* view) {
    // Clearing the parent is what hands ownership back: the item's destructor deletes a view only
    // when it has no parent. The view is hidden first so that it does not remain marked as shown
    // once it becomes a top-level widget.
    if (view == nullptr)
        return;
    view->hide();
    view->setParent(nullptr);
}

} // namespace popup_toolbar

// --- Items ---

BMPopupToolbarItem::BMPopupToolbarItem(std::optional<QString> title, QImage image, QObject* target,
                                       Action action)
    : m_title(std::move(title)), m_image(std::move(image)), m_target(target),
      m_action(std::move(action)) {}

BMPopupToolbarItem::BMPopupToolbarItem(QWidget* customView) : m_customView(customView) {}

// The view is held by QPointer, so one already destroyed elsewhere reads as null here. A view that
// still has a parent is left to that parent, which prevents a double delete.
BMPopupToolbarItem::~BMPopupToolbarItem() {
    // A view that is not shown anywhere is the item's to delete.
    if (m_customView != nullptr && m_customView->parent() == nullptr)
        delete m_customView;
}

// The target is only tested for null, not passed on; the action receives the item itself. An item
// made from a custom view has no target by default, so performing it does nothing.
void BMPopupToolbarItem::perform() {
    if (m_target != nullptr && m_action)
        m_action(this);
}

// --- PopupToolbarButton ---

PopupToolbarButton::PopupToolbarButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(popup_toolbar::LabelFont(false));
}

void PopupToolbarButton::setTitleColor(const QColor& normal, const QColor& highlighted) {
    m_titleNormal = normal;
    m_titleHighlighted = highlighted;
    update();
}

void PopupToolbarButton::setTitleShadow(const QColor& colour, QPointF offset) {
    m_shadow = colour;
    m_shadowOffset = offset;
    update();
}

void PopupToolbarButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// Image and title sit side by side, so their widths add up while the taller one sets the height;
// the insets go on top. The image is measured in device-independent units: 40 pixels wide at ratio
// 2 counts as 20, and with side insets of 20 each and no title the button is 60 wide.
QSize PopupToolbarButton::sizeHint() const {
    const QSizeF image = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    const QFontMetrics metrics(font());
    const int titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int titleHeight = text().isEmpty() ? 0 : metrics.height();
    const int w = int(std::ceil(image.width())) + titleWidth + m_insets.left() + m_insets.right();
    const int h =
        std::max(int(std::ceil(image.height())), titleHeight) + m_insets.top() + m_insets.bottom();
    return QSize(w, h);
}

// Paints from back to front: the selected plate, the glow, the image, then the title shadow and
// the title.
void PopupToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect().marginsRemoved(m_insets);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 60));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -4), 5, 5);
    }
    const bool held = isDown();
    if (held) {
        // The glow of a touched button.
        QRadialGradient glow(QPointF(rect().center()), std::min(width(), height()) / 2.0);
        glow.setColorAt(0, QColor(255, 255, 255, 180));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        // The radius is half the shorter side, 22 on a 60 by 44 button. Beyond it the gradient
        // goes on with its last, fully transparent colour, so the glow stays a circle although the
        // ellipse covers the whole button.
        painter.drawEllipse(rect());
    }
    const QSizeF image = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    const QFontMetrics metrics(font());
    const int titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // Image and title are centred as one block. In a content width of 100, an image of 20 and a
    // title of 40 leave 40 over, so the image starts 20 in and the title, after x moves past the
    // image, 40 in.
    double x = content.x() + (content.width() - image.width() - titleWidth) / 2;
    if (!m_image.isNull()) {
        double alpha = 1;
        // Being disabled takes precedence over being held, and each dimming applies only if its
        // flag was switched on.
        if (!isEnabled() && m_adjustWhenDisabled)
            alpha = 0.35;
        else if (held && m_adjustWhenHighlighted)
            alpha = 0.6;
        painter.setOpacity(alpha);
        painter.drawImage(QPointF(x, content.y() + (content.height() - image.height()) / 2),
                          m_image);
        // Opacity acts on everything painted afterwards, so it is restored before the title, which
        // has its own dimming through the ink's alpha.
        painter.setOpacity(1);
        x += image.width();
    }
    if (!text().isEmpty()) {
        const QRectF box(x, content.y(), titleWidth, content.height());
        if (m_shadow.alpha() > 0) {
            painter.setPen(m_shadow);
            painter.drawText(box.translated(m_shadowOffset), Qt::AlignVCenter | Qt::AlignLeft,
                             text());
        }
        QColor ink = held ? m_titleHighlighted : m_titleNormal;
        if (!isEnabled())
            ink.setAlphaF(ink.alphaF() * 0.45f);
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// --- BMPopupToolbar ---

BMPopupToolbar::BMPopupToolbar(const QRect& frame, IScheduler& scheduler,
                               const IDeviceProfile& device, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_device(device) {
    setGeometry(frame);
    m_toolbar = new QToolBar(this);
    m_toolbar->setGeometry(QRect(QPoint(0, 0), frame.size()));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    m_toolbar->setStyleSheet(
        Tablet() ? QStringLiteral("QToolBar { border: 0; spacing: 0; padding: 0; background: "
                                  "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e6e8eb, "
                                  "stop:1 #b4b9c1); }")
                 : QStringLiteral("QToolBar { border: 0; spacing: 0; padding: 0; background: "
                                  "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6d7b8d, "
                                  "stop:1 #3f4d5f); }"));
    m_items.reserve(5);
    // The delegate object is a member handed to each list by pointer, so a list must have its
    // delegate cleared before the toolbar goes away.
    m_listDelegate.didDismissAnimated = [this](BMPopupList* list, bool animated) {
        popupListDidDismiss(list, animated);
    };
    // Even with no items this puts one flexible space on the bar, so barEntries() starts with a
    // single entry tagged -1.
    setItems({}, false);
}

// Runs before Qt deletes the child widgets, which is the last chance to get custom views out of
// the list and the bar. Items may be shared with other owners, and without this they would lose
// their views along with the toolbar.
BMPopupToolbar::~BMPopupToolbar() {
    if (m_popupList != nullptr) {
        BMPopupList* list = m_popupList;
        // Cleared before the list is torn down, so a dismissal reported meanwhile no longer
        // matches in popupListDidDismiss and is ignored.
        m_popupList = nullptr;
        for (const PopupToolbarItemPtr& sub : m_popupListItems)
            if (sub->customView() != nullptr && sub->customView()->parent() == list) {
                list->forgetView(sub->customView());
                popup_toolbar::Detach(sub->customView());
            }
        list->setDelegate(nullptr);
        delete list;
    }
    for (const PopupToolbarItemPtr& item : m_items)
        if (item->customView() != nullptr)
            popup_toolbar::Detach(item->customView());
}

bool BMPopupToolbar::Tablet() const {
    return m_device.IsTablet();
}

QImage BMPopupToolbar::engravedImageFromAlphaImage(const QImage& image) const {
    return engravedImageFromAlphaImage(image, Tablet());
}

// Stamps the glyph twice, one point apart, onto a bitmap one point taller than the image. A 40 by
// 40 pixel image at ratio 2 has a step of 2 pixels and gives 40 by 42 pixels, or 20 by 21 points.
// In both looks the edge is drawn first and the glyph second, so the glyph covers all but a
// one-point rim of it.
QImage BMPopupToolbar::engravedImageFromAlphaImage(const QImage& image, bool tablet) {
    if (image.isNull())
        return QImage();
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    const int step = std::max(1, int(std::lround(scale))); // one point, in pixels
    QImage mask = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // All the drawing below is in pixels. With its own ratio left on, a mask at ratio 2 would be
    // painted at half size.
    mask.setDevicePixelRatio(1);
    QImage out = UIUtils::newBitmapContext(mask.width(), mask.height() + step);
    if (out.isNull())
        return QImage();
    const auto fillThroughMask = [&](const QColor& colour, int dy) {
        QImage glyph(mask.size(), QImage::Format_ARGB32_Premultiplied);
        glyph.fill(colour);
        QPainter tint(&glyph);
        // DestinationIn keeps the solid fill only in proportion to the mask's alpha, so the source
        // image's own colours have no effect.
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, mask);
        tint.end();
        QPainter onto(&out);
        onto.drawImage(0, dy, glyph);
    };
    if (tablet) {
        // A grey glyph over a white edge one point below it.
        fillThroughMask(Qt::white, step);
        fillThroughMask(QColor::fromRgbF(0.424f, 0.451f, 0.478f, 1), 0);
    } else {
        // A white glyph under a dark edge one point above it.
        fillThroughMask(QColor::fromRgbF(0, 0, 0, 0.5f), 0);
        fillThroughMask(Qt::white, step);
    }
    out.setDevicePixelRatio(scale > 1 ? scale : 1);
    return out;
}

// An image wins over a title when an item has both. A bordered item with neither falls through to
// the plain, empty button. Only the unavailable state is applied here; the look of an item in
// effect comes from refreshItemsState.
QWidget* BMPopupToolbar::MakeBarButton(BMPopupToolbarItem& item, int index) {
    QAbstractButton* made = nullptr;
    const bool hasImage = !item.image().isNull();
    const bool hasTitle = item.title().has_value();
    if (item.bordered() && (hasImage || hasTitle)) {
        auto* button = RecessedRoundedButton::create(RecessedRoundedButton::Style::DefaultBar,
                                                     QRect(), m_device, nullptr);
        if (hasImage)
            button->setImageForState(QPixmap::fromImage(engravedImageFromAlphaImage(item.image())),
                                     0);
        else
            button->setTitleForState(*item.title(), 0);
        button->setAdjustsImageWhenDisabled(true);
        button->setEnabledState(item.state() != BMPopupToolbarItem::kStateUnavailable);
        button->sizeToFit();
        made = button;
    } else {
        auto* button = new PopupToolbarButton();
        if (hasImage) {
            button->setImage(engravedImageFromAlphaImage(item.image()));
            button->setContentInsets(QMargins(20, 0, 20, 0));
        } else {
            // A title, or (an item with nothing to show) an empty button.
            if (hasTitle)
                button->setText(*item.title());
            button->setFont(popup_toolbar::LabelFont(true));
            button->setContentInsets(QMargins(5, 0, 5, 0));
        }
        button->setAdjustsImageWhenHighlighted(true);
        button->setEnabled(item.state() != BMPopupToolbarItem::kStateUnavailable);
        button->sizeToFit();
        made = button;
    }
    made->setProperty("popupToolbarTag", index);
    if (!m_buttonsTakeClickFocus)
        made->setFocusPolicy(Qt::TabFocus);
    // The click carries the item's index, not its tag, so tags need not be unique for clicks to
    // work. The index holds because setItems remakes the buttons whenever the items are replaced.
    connect(made, &QAbstractButton::clicked, this, [this, index] { baseItemSelected(index); });
    return made;
}

void BMPopupToolbar::setItems(const std::vector<PopupToolbarItemPtr>& items, bool) {
    // Custom views go back to their items before the old bar is taken down.
    for (const PopupToolbarItemPtr& item : m_items)
        if (item->customView() != nullptr)
            popup_toolbar::Detach(item->customView());
    // Clearing the tool bar removes its actions without deleting them, and afterwards it no longer
    // lists them, so they are collected first and deleted by hand.
    const QList<QAction*> old = m_toolbar->actions();
    m_toolbar->clear();
    for (QAction* action : old)
        delete action; // and the widget it shows
    m_bar.clear();
    m_buttons.clear();
    // Old items without another owner are destroyed here. Their views were detached above, so the
    // items delete them; an item present in both sets keeps its view for the new holder.
    m_items = items;

    // Spaces go before, between and after the items and share the spare width, which spreads the
    // buttons evenly. Three items give four spaces and seven bar entries, with item i at m_bar[2 *
    // i + 1]; m_buttons has no spaces and is indexed by i directly.
    const auto addSpace = [this] {
        auto* space = new QWidget();
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolbar->addWidget(space);
        m_bar.push_back(BarEntry{-1, space, true});
    };
    addSpace();
    for (size_t i = 0; i < m_items.size(); ++i) {
        BMPopupToolbarItem& item = *m_items[i];
        QWidget* shown = nullptr;
        if (item.customView() != nullptr) {
            if (item.isGroup())
                ConsoleLog("Unsupported use of custom view in group popup toolbar item!");
            shown = new popup_toolbar::CustomViewHolder(item.customView(), nullptr);
            // The null keeps m_buttons in step with m_items, so one index serves both.
            m_buttons.push_back(nullptr);
        } else {
            shown = MakeBarButton(item, int(i));
            m_buttons.push_back(shown);
        }
        m_toolbar->addWidget(shown);
        m_bar.push_back(BarEntry{item.tag(), shown, false});
        addSpace();
    }
}

QWidget* BMPopupToolbar::barButton(int index) const {
    if (index < 0 || index >= int(m_buttons.size()))
        return nullptr;
    return m_buttons[size_t(index)];
}

// Returns the item's own custom view, without a holder, or a new button with no parent. The caller
// must therefore detach custom views before the list that takes them is destroyed.
QWidget* BMPopupToolbar::controlForItem(BMPopupToolbarItem& item) {
    if (QWidget* custom = item.customView()) {
        custom->resize(custom->sizeHint());
        return custom;
    }
    auto* button = new PopupToolbarButton();
    if (!item.image().isNull())
        button->setImage(engravedImageFromAlphaImage(item.image()));
    // The two leading spaces are the gap between image and title, since the button itself puts
    // none between them.
    if (item.title())
        button->setText(QStringLiteral("  ") + *item.title());
    button->setFont(popup_toolbar::LabelFont(false));
    button->setAdjustsImageWhenDisabled(true);
    button->setContentInsets(QMargins(0, 5, 0, 5));
    // Dark text suits the light fill that baseItemSelected gives the tablet list. The shadow falls
    // on the same side as in the engraved images: white below on the tablet, dark above otherwise.
    if (Tablet()) {
        button->setTitleColor(popup_toolbar::DarkGray(), Qt::black);
        button->setTitleShadow(Qt::white, QPointF(0, 1));
    } else {
        button->setTitleColor(Qt::white, Qt::gray);
        button->setTitleShadow(QColor::fromRgbF(0, 0, 0, 0.5f), QPointF(0, -1));
    }
    button->sizeToFit();
    return button;
}

// Closes the list from the toolbar's side; popupListDidDismiss is the counterpart for a list that
// closes itself.
void BMPopupToolbar::ReleaseList(bool animated) {
    // The guarded pointer also reads null if the list was destroyed elsewhere, so the leftover
    // items and index are still reset.
    if (m_popupList == nullptr) {
        m_popupListItems.clear();
        m_popupItemIndex = -1;
        return;
    }
    BMPopupList* list = m_popupList;
    // Both this and clearing the delegate come before the dismissal, so the close is not reported
    // back and cleaned up a second time. The release comes last because the list is used until
    // then.
    m_popupList = nullptr;
    for (const PopupToolbarItemPtr& sub : m_popupListItems)
        if (sub->customView() != nullptr && sub->customView()->parent() == list) {
            // The list may live on for its fade: it must not reach the view after this.
            list->forgetView(sub->customView());
            popup_toolbar::Detach(sub->customView());
        }
    m_popupListItems.clear();
    m_popupItemIndex = -1;
    list->setDelegate(nullptr);
    list->dismissPopupListAnimated(animated);
    list->release();
}

void BMPopupToolbar::dismissPopupAnimated(bool animated) {
    if (m_popupList != nullptr)
        ReleaseList(animated);
}

// Does the same cleanup as ReleaseList but does not dismiss, as the list is already closing. A
// list the toolbar has let go of, or replaced, fails the first test and changes nothing.
void BMPopupToolbar::popupListDidDismiss(BMPopupList* list, bool) {
    if (list != m_popupList)
        return;
    m_popupList = nullptr;
    for (const PopupToolbarItemPtr& sub : m_popupListItems)
        if (sub->customView() != nullptr && sub->customView()->parent() == list) {
            // The list may live on for its fade: it must not reach the view after this.
            list->forgetView(sub->customView());
            popup_toolbar::Detach(sub->customView());
        }
    m_popupListItems.clear();
    m_popupItemIndex = -1;
    list->setDelegate(nullptr);
    list->release();
}

void BMPopupToolbar::baseItemSelected(int buttonTag) {
    if (buttonTag < 0 || buttonTag >= int(m_items.size()))
        return;
    // The copied pointer keeps the item alive while its action runs, even if that action replaces
    // the toolbar's items.
    const PopupToolbarItemPtr item = m_items[size_t(buttonTag)];
    if (!item->isGroup()) {
        item->perform(); // an open list stays open
        return;
    }
    if (m_popupList != nullptr) {
        // Worked out before ReleaseList, which resets the index to -1. With the list of button 2
        // open, tapping 2 closes it with animation and stops; tapping 3 closes it without
        // animation and goes on to open the list of 3.
        const bool same = m_popupItemIndex == buttonTag;
        ReleaseList(same);
        if (same)
            return; // a second tap closes the group's list
    }
    // The cast relies on isGroup() being true only for BMPopupToolbarGroupItem and classes derived
    // from it.
    auto* group = static_cast<BMPopupToolbarGroupItem*>(item.get());
    std::vector<QWidget*> entries;
    entries.reserve(5);
    // Stays null if the delegate has no begin operation or that operation sets nothing, so the
    // update and end operations must accept null.
    void* context = nullptr;
    if (m_delegate != nullptr && m_delegate->beginUpdateOfGroupItem)
        m_delegate->beginUpdateOfGroupItem(this, group, &context);
    // Copied after the begin call, so the delegate may still change the group's sub-items there.
    // The same copy later resolves the entry indices, so changing the group while its list is open
    // does not shift them.
    const std::vector<PopupToolbarItemPtr> subs = group->items();
    for (size_t k = 0; k < subs.size(); ++k) {
        // The state is updated before the control is built, so a title, image or state changed by
        // the delegate shows in this very list.
        if (m_delegate != nullptr && m_delegate->updateStateForItem)
            m_delegate->updateStateForItem(this, subs[k].get(), context);
        QWidget* entry = controlForItem(*subs[k]);
        entry->setProperty("popupToolbarTag", int(k));
        // Stricter than on the bar: here a sub-item in effect is disabled as well, while a bar
        // button is disabled only when unavailable.
        entry->setEnabled(subs[k]->state() == BMPopupToolbarItem::kStateNormal);
        // A custom view handles its own input and need not be a button. For other sub-items
        // controlForItem returns a PopupToolbarButton, which makes the cast below valid.
        if (subs[k]->customView() == nullptr) {
            if (!m_buttonsTakeClickFocus)
                entry->setFocusPolicy(Qt::TabFocus);
            const int index = int(k);
            connect(static_cast<QAbstractButton*>(entry), &QAbstractButton::clicked, this,
                    [this, index] { popupItemPressed(index); });
        }
        entries.push_back(entry);
    }
    if (m_delegate != nullptr && m_delegate->endUpdateOfGroupItem)
        m_delegate->endUpdateOfGroupItem(this, group, context);

    m_popupItemIndex = buttonTag;
    m_popupListItems = subs;
    auto* list = new BMPopupList(m_scheduler, std::move(entries));
    list->setArrowDirection(kArrowUp | kArrowDown);
    // Switching groups and closing with a second tap both depend on presses on the bar reaching
    // its buttons while the list is open.
    list->setPassthroughViews({this});
    list->setDelegate(&m_listDelegate);
    if (Tablet()) {
        list->setFillColor(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1));
        list->setStrokeColor(popup_toolbar::DarkGray());
    }
    // Set before presenting, because popupListDidDismiss recognises the list by this pointer.
    m_popupList = list;
    QWidget* button = m_buttons[size_t(buttonTag)];
    list->presentPopupListFromRect(QRectF(button->rect()), button, true);
}

void BMPopupToolbar::popupItemPressed(int entryTag) {
    if (entryTag < 0 || entryTag >= int(m_popupListItems.size()))
        return;
    // Keeps the sub-item alive through its own action, since closing the list inside the action
    // clears m_popupListItems.
    const PopupToolbarItemPtr sub = m_popupListItems[size_t(entryTag)];
    // Remembered so that a different list opened by the action is not closed afterwards. The check
    // that the toolbar is still alive must come first, as the other tests read its members.
    BMPopupList* open = m_popupList;
    const QPointer<BMPopupToolbar> alive(this);
    sub->perform(); // before the list goes
    // The action may have closed the screen, toolbar and all, or closed the list itself.
    if (alive != nullptr && m_popupList != nullptr && m_popupList == open)
        ReleaseList(true);
}

// Asks the delegate about the bar's items, groups included, with a null context because there is
// no begin call here. Items with custom views are skipped entirely, and the entries of an open
// list are not updated.
void BMPopupToolbar::refreshItemsState() {
    if (m_delegate == nullptr || !m_delegate->updateStateForItem)
        return;
    for (size_t i = 0; i < m_items.size(); ++i) {
        BMPopupToolbarItem& item = *m_items[i];
        if (item.customView() != nullptr)
            continue;
        m_delegate->updateStateForItem(this, &item, nullptr);
        QWidget* button = i < m_buttons.size() ? m_buttons[i] : nullptr;
        const bool enabled = item.state() != BMPopupToolbarItem::kStateUnavailable;
        const bool selected = item.state() == BMPopupToolbarItem::kStateInEffect;
        // The two button classes set the enabled state through different methods, so each needs
        // its own branch. An item in effect is both enabled and selected.
        if (auto* plain = dynamic_cast<PopupToolbarButton*>(button)) {
            plain->setEnabled(enabled);
            plain->setSelected(selected);
        } else if (auto* bordered = dynamic_cast<RecessedRoundedButton*>(button)) {
            bordered->setEnabledState(enabled);
            bordered->setSelected(selected);
        }
    }
}

// The first entry with the tag wins, so items left at the default tag 0 all resolve to the first
// of them. An item tagged -1 matches the leading space and gets the zero rectangle. For a custom
// view the result is its holder's rectangle.
QRectF BMPopupToolbar::popupToolbarItemRectInView(const BMPopupToolbarItem& item,
                                                  QWidget* view) const {
    for (const BarEntry& entry : m_bar) {
        if (entry.tag != item.tag())
            continue;
        if (entry.flexibleSpace || entry.view == nullptr || view == nullptr)
            return QRectF();
        // Going through global coordinates means the two widgets need not share an ancestor.
        const QPoint origin = view->mapFromGlobal(entry.view->mapToGlobal(QPoint(0, 0)));
        return QRectF(QPointF(origin), QSizeF(entry.view->size()));
    }
    return QRectF();
}

QSize BMPopupToolbar::sizeThatFits(QSize size) const {
    return QSize(size.width(), popup_toolbar::kBarHeight);
}

void BMPopupToolbar::sizeToFit() {
    const QSize fitted = sizeThatFits(size());
    m_toolbar->resize(fitted);
    resize(fitted);
}

void BMPopupToolbar::layoutSubviews() {
    if (m_toolbar->geometry() != rect())
        m_toolbar->setGeometry(rect());
}

void BMPopupToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// --- BMPopupToolbarView ---

BMPopupToolbarView::BMPopupToolbarView(const QRect& frame, IScheduler& scheduler,
                                       const IDeviceProfile& device, QWidget* parent)
    : QWidget(parent), m_animation(scheduler) {
    setGeometry(frame);
    // The toolbar starts out as large as the whole frame; layoutSubviews cuts it down to the bar's
    // height.
    m_toolbar = new BMPopupToolbar(QRect(QPoint(0, 0), frame.size()), scheduler, device, this);
}

void BMPopupToolbarView::setView(QWidget* view) {
    // Without this return, setting the current view again would delete the very view being set.
    // Passing null just removes the content.
    if (view == m_view)
        return;
    delete m_view;
    m_view = view;
    if (m_view != nullptr) {
        m_view->setParent(this);
        m_view->lower(); // behind the toolbar
        m_view->show();
    }
    SetNeedsLayout(this);
}

// Records the final alpha at once, even when the fade has only begun; layoutSubviews compares
// against this value and so does not cut a fade short.
void BMPopupToolbarView::SetToolbarAlpha(double alpha, bool animated, int64_t delayMs) {
    m_toolbarAlpha = alpha;
    if (!animated) {
        // A fade still running would otherwise overwrite the alpha set on the next line.
        m_animation.Stop();
        SetWidgetAlpha(m_toolbar, alpha);
        return;
    }
    // Starts from the alpha now on screen, so a reversal causes no jump: a hide interrupted at 0.4
    // turns into a fade from 0.4 to 1.
    m_animation.Start({WidgetAlpha(m_toolbar), alpha}, kBarHideShowDurationMs, delayMs,
                      [this](double a) { SetWidgetAlpha(m_toolbar, a); });
}

void BMPopupToolbarView::setToolbarHidden(bool hidden, bool animated) {
    if (hidden == m_toolbarHidden)
        return;
    m_toolbarHidden = hidden;
    // A hide begins at once and takes 350 ms. A show waits 350 ms and then fades for 350 ms, so it
    // is complete after 700 ms.
    SetToolbarAlpha(hidden ? 0 : 1, animated, hidden ? 0 : kBarHideShowDurationMs);
    SetNeedsLayout(this);
}

QString BMPopupToolbarView::runningAnimation() const {
    return m_animation.Running() ? QStringLiteral("ShowHIdeTOolbar") : QString();
}

// Places the toolbar and the content from one computed pair of frames, so both follow the same bar
// height, alignment and hidden flag. Fractions are cut off in the conversion to whole pixels.
void BMPopupToolbarView::layoutSubviews() {
    const int h = m_toolbar->sizeThatFits(size()).height();
    const BarAndContent frames = LayOutPopupToolbarView(
        RectF{0, 0, double(width()), double(height())}, h, m_alignTop, m_toolbarHidden);
    const QRect bar(int(frames.toolbar.x), int(frames.toolbar.y), int(frames.toolbar.width),
                    int(frames.toolbar.height));
    if (m_toolbar->geometry() != bar)
        m_toolbar->setGeometry(bar);
    // The alpha as set: a fade under way keeps running towards it.
    const double wanted = m_toolbarHidden ? 0 : 1;
    // setToolbarHidden changes the flag and the recorded alpha together, so an ordinary layout
    // pass finds them equal and leaves the alpha alone.
    if (m_toolbarAlpha != wanted)
        SetToolbarAlpha(wanted, false, 0);
    if (m_view != nullptr) {
        const QRect content(int(frames.content.x), int(frames.content.y), int(frames.content.width),
                            int(frames.content.height));
        // The content is asked to lay itself out only when its frame really changes, so repeated
        // passes cause no extra work.
        if (m_view->geometry() != content) {
            m_view->setGeometry(content);
            SetNeedsLayout(m_view);
        }
    }
}

// The view arranges its children itself instead of through a QLayout, so it has to answer layout
// requests here.
bool BMPopupToolbarView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void BMPopupToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

} // namespace controls
