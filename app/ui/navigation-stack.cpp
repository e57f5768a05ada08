/*
 * Shows a stack of screens under a navigation bar and above a toolbar, both filled from the top
 * screen. Push and Pop change the stack, make the appear and disappear calls around the change,
 * and go through ShowTop, which rebuilds the bars, and FocusTop, which places the keyboard focus.
 * Modals and popovers are nested NavigationStack objects, so their screens get bars and calls in
 * the same way. Screens must also be widgets: once pushed they are owned through the Qt parent
 * tree, and m_stack only records their order.
 */
#include "app/ui/navigation-stack.h"

#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-images.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace navigation_stack {

constexpr int kBarHeight = 44;
constexpr int kToolbarHeight = 44;
constexpr int kPopoverWidth = 320;
constexpr int kPopoverHeight = 400;

// Draws a bar's background: a vertical gradient from a lighter shade down to the colour itself,
// closed by a darker line. The line sits at height - 1, the last visible row, which is y = 43 for
// a bar 44 high.
void PaintBar(QWidget* widget, const QColor& colour) {
    QPainter painter(widget);
    QLinearGradient gradient(0, 0, 0, widget->height());
    gradient.setColorAt(0, colour.lighter(125));
    gradient.setColorAt(1, colour);
    painter.fillRect(widget->rect(), gradient);
    painter.setPen(colour.darker(150));
    painter.drawLine(0, widget->height() - 1, widget->width(), widget->height() - 1);
}

void ClearLayout(QHBoxLayout* layout) {
    // takeAt only detaches the item, and deleting a layout item leaves its widget alone, so the
    // two are deleted separately. Spacers have no widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

/// Catches clicks around a popover and closes it.
class PopoverShade : public QWidget {
public:
    PopoverShade(NavigationStack* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent*) override { m_owner->DismissPopover(); }

private:
    NavigationStack* m_owner;
};

/// The dimmed layer behind a page or form sheet: what lies under it shows through and takes no
/// clicks while the sheet is up.
class ModalShade : public QWidget {
public:
    explicit ModalShade(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An alpha of 102 out of 255 is 40 percent black.
        painter.fillRect(rect(), QColor(0, 0, 0, 102));
    }
    // QWidget's own handler ignores a press, which would pass it on to the parent; accepting it
    // ends it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace navigation_stack

// --- Bars -------------------------------------------------------------------------------------

NavigationBarWidget::NavigationBarWidget(const QColor& colour, QWidget* parent)
    : QWidget(parent), m_colour(colour) {
    setFixedHeight(navigation_stack::kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_left = new QHBoxLayout;
    m_right = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(palette);
    row->addWidget(m_back);
    row->addLayout(m_left);
    // Only the title has a stretch factor, so it takes the width that the back button and the item
    // rows leave over.
    row->addWidget(m_title, 1);
    row->addLayout(m_right);
}

// Puts a screen's own view in place of the title label, or brings the label back for null. The
// label stays in the row, merely hidden, because its index marks where a view is inserted. A
// replaced view is hidden and not deleted.
void NavigationBarWidget::setTitleView(QWidget* view) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The same view is set again at each bar refresh; returning here spares it being taken out,
    // hidden and shown once more.
    if (m_titleView == view) {
        m_title->setVisible(view == nullptr);
        return;
    }
    if (m_titleView != nullptr) {
        row->removeWidget(m_titleView);
        m_titleView->hide();
    }
    m_titleView = view;
    if (view != nullptr) {
        view->setParent(this);
        row->insertWidget(row->indexOf(m_title), view, 1);
        view->show();
    }
    m_title->setVisible(view == nullptr);
}

void NavigationBarWidget::paintEvent(QPaintEvent*) {
    navigation_stack::PaintBar(this, m_colour);
}

BottomToolbarWidget::BottomToolbarWidget(const QColor& colour, QWidget* parent)
    : QWidget(parent), m_colour(colour) {
    setFixedHeight(navigation_stack::kToolbarHeight);
    m_items = new QHBoxLayout(this);
    m_items->setContentsMargins(6, 0, 6, 0);
}

void BottomToolbarWidget::paintEvent(QPaintEvent*) {
    navigation_stack::PaintBar(this, m_colour);
}

// --- The stack --------------------------------------------------------------------------------

NavigationStack::NavigationStack(const IDeviceProfile& device, QWidget* parent)
    : QWidget(parent), m_device(device) {
    // Both bars take the same device-dependent colour, and the pages between them get all the
    // height that is left. The last call, ShowTop, runs on an empty stack and so starts with a
    // blank title, no back button and no toolbar.
    const QColor colour = OSTSharedColors::defaultNavigationBarColor(device);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new NavigationBarWidget(colour, this);
    m_pages = new QStackedWidget(this);
    m_toolbar = new BottomToolbarWidget(colour, this);
    column->addWidget(m_bar);
    column->addWidget(m_pages, 1);
    column->addWidget(m_toolbar);
    connect(m_bar->backButton(), &QToolButton::clicked, this, [this] { Pop(true); });
    ShowTop();
}

NavigationStack::~NavigationStack() {
    // The screens go with their widgets; tell them first, top down.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
        (*it)->SetNavigator(nullptr);
}

QWidget* NavigationStack::AsWidget(Screen* screen) {
    return dynamic_cast<QWidget*>(screen);
}

// Takes the screen over and makes it the top one. The animation flag is ignored here, as it is in
// Pop. A screen that is not a widget is refused before anything changes, and the unique_ptr, still
// the owner, deletes it.
void NavigationStack::Push(std::unique_ptr<Screen> screen, bool) {
    QWidget* widget = AsWidget(screen.get());
    if (widget == nullptr) {
        qWarning("A screen that is not a widget cannot be shown.");
        return;
    }
    if (Screen* old = Top())
        old->WillDisappear();
    // Ownership leaves the unique_ptr here and passes to the page widget at addWidget, which makes
    // the screen its child.
    Screen* added = screen.release();
    added->SetNavigator(this);
    // The screen has its navigator by now but is not yet on m_stack, so a RefreshBars call it
    // makes from WillAppear is ignored; ShowTop reads its bar items a few lines later.
    added->WillAppear();
    m_stack.push_back(added);
    m_pages->addWidget(widget);
    // Must follow addWidget, since the page widget can only switch to a widget it holds.
    ShowTop();
    if (m_stack.size() > 1)
        m_stack[m_stack.size() - 2]->DidDisappear();
    added->DidAppear();
    FocusTop();
}

// Takes the top screen off and deletes it. The root screen stays: with fewer than two screens
// nothing happens and the answer is false, which is also what ends the loop in PopToRoot.
bool NavigationStack::Pop(bool) {
    if (m_stack.size() < 2)
        return false;
    Screen* leaving = m_stack.back();
    leaving->WillDisappear();
    m_stack.pop_back();
    // The uncovered screen is already the top one here, so bar changes it reports from WillAppear
    // take effect.
    m_stack.back()->WillAppear();
    QWidget* widget = AsWidget(leaving);
    // removeWidget takes the page out without deleting it, so the leaving screen can still receive
    // its last calls.
    m_pages->removeWidget(widget);
    ShowTop();
    leaving->DidDisappear();
    // Cleared after DidDisappear, so the screen still has its navigator during that call.
    leaving->SetNavigator(nullptr);
    // The pop may come from the leaving screen's own button: delete it once that call is over.
    widget->hide();
    widget->deleteLater();
    m_stack.back()->DidAppear();
    FocusTop();
    return true;
}

// Goes down one screen at a time, so each one in between appears and disappears on the way: from
// A, B, C, screen B gets its appear calls before it is popped itself.
void NavigationStack::PopToRoot(bool animated) {
    while (Pop(animated)) {
    }
}

void NavigationStack::PresentModal(std::unique_ptr<Screen> screen, bool animated) {
    PresentModalWithStyle(std::move(screen), ModalPresentationStyle::FullScreen, animated);
}

void NavigationStack::PresentModalWithStyle(std::unique_ptr<Screen> screen,
                                            ModalPresentationStyle style, bool animated) {
    // A stack holds one modal at a time, so a new one replaces the old. A modal over a modal has
    // to be presented by the nested stack.
    DismissModal(false);
    m_modalStyle = style;
    QWidget* parent = this;
    if (style != ModalPresentationStyle::FullScreen) {
        m_modalShade = new navigation_stack::ModalShade(this);
        // A sheet's stack is a child of its shade, so hiding or deleting the shade takes the sheet
        // with it. A full-screen modal has no shade and is a direct child.
        parent = m_modalShade;
    }
    m_modal = new NavigationStack(m_device, parent);
    m_modal->setAutoFillBackground(true);
    // Placed before the push, so the screen appears in a stack that already has its final size.
    PlaceModal();
    m_modal->Push(std::move(screen), animated);
    m_modal->show();
    QWidget* top = m_modalShade != nullptr ? m_modalShade.data() : m_modal.data();
    top->show();
    top->raise();
    // Asked for again after showing, because FocusTop passes over a screen that is not visible
    // yet, as during the push.
    m_modal->FocusTop();
}

void NavigationStack::DismissModal(bool) {
    if (m_modal == nullptr)
        return;
    // The outermost widget goes: the shade when there is one, else the modal stack. Deletion is
    // deferred because the request may come from a button inside the modal.
    QWidget* top = m_modalShade != nullptr ? m_modalShade.data() : m_modal.data();
    top->hide();
    top->deleteLater();
    // Both pointers are cleared before FocusTop, which would otherwise send the focus to the modal
    // that is leaving.
    m_modal = nullptr;
    m_modalShade = nullptr;
    FocusTop();
}

void NavigationStack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A screen pushed before its window was shown (the document named at start) gets the keys
    // now: else nothing in the window has them, and its keys never reach their commands.
    FocusTop();
}

// Gives the keys to the screen in front. An open modal comes first, and its stack does the same in
// turn, down to the innermost one. Focus that already lies inside the screen is left where it is,
// so the repeated calls from Push, Pop and showEvent do not move it.
void NavigationStack::FocusTop() {
    if (m_modal != nullptr) {
        m_modal->FocusTop();
        return;
    }
    QWidget* screen = AsWidget(Top());
    if (screen == nullptr || !screen->isVisible())
        return;
    // The window's own focus, which it keeps while another window is active.
    const QWidget* focused = screen->window()->focusWidget();
    if (focused != nullptr && (focused == screen || screen->isAncestorOf(focused)))
        return;
    // The widget inside the screen that had the keys last, else the screen itself when it takes
    // them, else the first of its widgets that does.
    QWidget* target = screen->focusWidget();
    // The remembered widget may be hidden by now or no longer inside the screen; then the search
    // goes on.
    if (target == nullptr || !target->isVisible() || !screen->isAncestorOf(target))
        target = nullptr;
    if (target == nullptr && screen->focusPolicy() != Qt::NoFocus)
        target = screen;
    if (target == nullptr) {
        // The focus chain is a ring through the whole window, so the walk ends on leaving the
        // screen or on coming back to it. The TabFocus bit leaves out widgets that take focus by
        // click alone.
        for (QWidget* next = screen->nextInFocusChain(); next != nullptr && next != screen;
             next = next->nextInFocusChain()) {
            if (!screen->isAncestorOf(next))
                break;
            if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
                target = next;
                break;
            }
        }
    }
    if (target != nullptr)
        target->setFocus(Qt::OtherFocusReason);
}

void NavigationStack::PlaceModal() {
    if (m_modal == nullptr)
        return;
    if (m_modalShade == nullptr) {
        m_modal->setGeometry(rect());
        return;
    }
    m_modalShade->setGeometry(rect());
    // A page sheet is as wide as the portrait screen and stands at full height; a form sheet is
    // centred. Both stay inside the stack when it is smaller.
    const bool form = m_modalStyle == ModalPresentationStyle::FormSheet;
    const int w = std::min(form ? kFormSheetWidth : kPageSheetWidth, width());
    const int h = form ? std::min(kFormSheetHeight, height()) : height();
    // Half of the spare room goes on each side. A page sheet has h equal to the stack's height, so
    // its y is 0.
    m_modal->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void NavigationStack::PresentPopover(std::unique_ptr<Screen> screen, const RectF& anchor) {
    DismissPopover();
    auto* shade = new navigation_stack::PopoverShade(this, this);
    shade->setGeometry(rect());
    m_popoverStack = new NavigationStack(m_device, shade);
    // Pushed before measuring: the screen may settle its content size, or hide the bar, while it
    // appears.
    m_popoverStack->Push(std::move(screen), false);
    // Below the anchor when there is room, else above it; kept inside the stack.
    // The size the screen asks for (asked when it appeared), under the bar; else the default.
    const auto wanted = m_popoverStack->Top() != nullptr
                            ? m_popoverStack->Top()->PopoverContentSize()
                            : std::pair<double, double>{0, 0};
    // Reads the recorded hidden flag, since the popover is not shown yet. A wanted height of 200.5
    // under a visible bar gives 201 + 44 = 245.
    const int bar = m_popoverStack->NavigationBar().hidden ? 0 : navigation_stack::kBarHeight;
    const int w = std::min(
        wanted.first > 0 ? int(std::ceil(wanted.first)) : navigation_stack::kPopoverWidth, width());
    const int h = std::min(wanted.second > 0 ? int(std::ceil(wanted.second)) + bar
                                             : navigation_stack::kPopoverHeight,
                           height());
    // Centred below the anchor first. In a stack of 1024 by 768, a 320 by 400 popover for an
    // anchor at (10, 700) sized 40 by 30 gets x = 30 - 160 = -130, clamped to 0. Its y of 730
    // would end at 1130, so it moves above the anchor, to 700 - 400 = 300.
    int x = int(anchor.x + anchor.width / 2) - w / 2;
    int y = int(anchor.y + anchor.height);
    if (y + h > height())
        y = int(anchor.y) - h;
    x = std::clamp(x, 0, std::max(0, width() - w));
    y = std::clamp(y, 0, std::max(0, height() - h));
    m_popoverStack->setGeometry(x, y, w, h);
    m_popoverStack->setAutoFillBackground(true);
    m_popover = shade;
    shade->show();
    shade->raise();
}

void NavigationStack::DismissPopover() {
    if (m_popover == nullptr)
        return;
    m_popover->hide();
    // Deferred because a click on the shade arrives here from the shade's own event handler.
    m_popover->deleteLater();
    m_popover = nullptr;
    m_popoverStack = nullptr;
}

Screen* NavigationStack::Top() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

Screen* NavigationStack::Modal() const {
    return m_modal != nullptr ? m_modal->Top() : nullptr;
}

Screen* NavigationStack::Popover() const {
    return m_popover != nullptr && m_popoverStack != nullptr ? m_popoverStack->Top() : nullptr;
}

// Screens call this when their bar items change. Calls from a covered screen do nothing; its items
// are read afresh when it comes to the top.
void NavigationStack::RefreshBars(Screen* screen) {
    if (screen != nullptr && screen == Top())
        ShowTop();
}

void NavigationStack::SetToolbarHidden(bool hidden, bool) {
    m_toolbarHidden = hidden;
    // Goes through ShowTop because the toolbar shows only if the top screen wants one as well.
    ShowTop();
}

void NavigationStack::SetNavigationBarHidden(bool hidden, bool) {
    m_barHidden = hidden;
    m_bar->setVisible(!hidden);
}

NavigationBarInfo NavigationStack::NavigationBar() const {
    NavigationBarInfo info;
    info.hidden = m_barHidden;
    info.x = m_bar->x();
    info.height = m_bar->height();
    return info;
}

void NavigationStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceModal();
    // The shade keeps covering the whole stack, so clicks anywhere around the popover still reach
    // it.
    if (m_popover != nullptr)
        m_popover->setGeometry(rect());
}

// Rebuilds a row from scratch: the old widgets are deleted, then one widget or space is added per
// item, in order. In the switch, `continue` finishes a space, while `break` goes on to the button
// code below.
void NavigationStack::FillItems(QHBoxLayout* layout, const std::vector<BarItem>& items) {
    navigation_stack::ClearLayout(layout);
    for (const BarItem& item : items) {
        switch (item.kind) {
        case BarItem::Kind::FlexibleSpace:
            layout->addStretch(1);
            continue;
        case BarItem::Kind::FixedSpace:
            layout->addSpacing(10);
            continue;
        case BarItem::Kind::Button:
            break;
        }
        if (item.deleteStyle) {
            // The red delete button of edit modes: image and title side by side.
            auto* deleteButton = RecessedRoundedButton::create(RecessedRoundedButton::Style::Delete,
                                                               QRect(), m_device, nullptr);
            if (!item.image.empty())
                deleteButton->setImageForState(QPixmap::fromImage(UiImage(item.image)), 0);
            deleteButton->setTitleForState(QString::fromStdString(item.title), 0);
            deleteButton->setEnabled(item.enabled);
            deleteButton->setEnabledState(item.enabled);
            deleteButton->sizeToFit();
            // The size is fixed after image and title are set, so the layout can neither stretch
            // nor squeeze the button.
            deleteButton->setFixedSize(deleteButton->size());
            deleteButton->setProperty("barItemTag", item.tag);
            if (item.action)
                connect(deleteButton, &QAbstractButton::clicked, this,
                        [action = item.action] { action(); });
            layout->addWidget(deleteButton);
            continue;
        }
        auto* button = new QToolButton;
        button->setText(QString::fromStdString(item.title));
        if (!item.image.empty())
            button->setIcon(QPixmap::fromImage(UiImage(item.image)));
        button->setToolButtonStyle(item.image.empty() ? Qt::ToolButtonTextOnly
                                                      : Qt::ToolButtonIconOnly);
        if (!item.image.empty()) {
            // Bar images are drawn for the bar: flat, at their own size.
            button->setAutoRaise(true);
            button->setIconSize(UiImage(item.image).size());
        }
        button->setEnabled(item.enabled);
        button->setProperty("barItemTag", item.tag);
        // The action is copied into the connection, because the items may be temporaries that are
        // gone before the first click.
        if (item.action)
            connect(button, &QToolButton::clicked, this, [action = item.action] { action(); });
        layout->addWidget(button);
    }
}

// Brings page, title, bars and toolbar in line with the top screen. It also runs for mere bar
// refreshes, so m_topChanged can be called while the top screen is still the same.
void NavigationStack::ShowTop() {
    Screen* top = Top();
    if (top == nullptr) {
        m_bar->setTitleView(nullptr);
        m_bar->titleLabel()->clear();
        m_bar->backButton()->hide();
        FillItems(m_bar->leftItems(), {});
        FillItems(m_bar->rightItems(), {});
        m_toolbar->hide();
        if (m_topChanged)
            m_topChanged();
        return;
    }
    m_pages->setCurrentWidget(AsWidget(top));
    m_bar->titleLabel()->setText(QString::fromStdString(top->ScreenTitle()));
    const std::vector<BarItem> left = top->LeftBarItems();
    const auto* titled = dynamic_cast<const ITitleViewScreen*>(top);
    m_bar->setTitleView(titled != nullptr ? titled->TitleView() : nullptr);
    // The back button needs a screen to go back to, and gives way to the screen's own left items
    // or to a title view screen that hides it. It carries the previous screen's title, or "Back"
    // when that is empty.
    if (m_stack.size() > 1 && left.empty() && (titled == nullptr || !titled->HidesBackButton())) {
        const std::string previous = m_stack[m_stack.size() - 2]->ScreenTitle();
        m_bar->backButton()->setText(
            QString::fromStdString(previous.empty() ? Localized("Back") : previous));
        m_bar->backButton()->show();
    } else {
        m_bar->backButton()->hide();
    }
    FillItems(m_bar->leftItems(), left);
    FillItems(m_bar->rightItems(), top->RightBarItems());
    FillItems(m_toolbar->items(), top->ToolbarItems());
    m_toolbar->setVisible(top->WantsToolbar() && !m_toolbarHidden);
    if (m_topChanged)
        m_topChanged();
}
