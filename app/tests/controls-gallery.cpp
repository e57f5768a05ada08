/*
 * Builds every shown control once, in the constructor, at fixed places on one content panel that
 * fills the window. Regions names those places, and the constructor looks its frames up there by
 * index, so a picture and its control stay together. A separate toolbar at the bottom is there for
 * clicks: its delegate and item actions write to the log callback, and the point methods tell
 * where to press. Lists in the picture toolbars open through OpenToolbarLists after layout, and
 * CloseShownLists must clear them away before the clicks. WatchList adds the opening and closing
 * of the clickable toolbar's list to the same log.
 */
#include "controls-gallery.h"

#include "app/controls/caret-views.h"
#include "app/controls/control-cells.h"
#include "app/controls/info-bubble.h"
#include "app/controls/popup-list.h"
#include "app/ui/ui-images.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace app_test {

namespace controls_gallery {

using namespace controls;

/// A flat panel of one colour with a caption, standing for a document surface.
class Panel : public QWidget {
public:
    Panel(const QRect& frame, const QColor& colour, QWidget* parent)
        : QWidget(parent), m_colour(colour) {
        setGeometry(frame);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
        painter.setPen(QColor(150, 150, 150));
        // A one-pixel outline is drawn one pixel past the rectangle's width and height, so both
        // shrink by one to keep the right and bottom edges inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor m_colour;
};

/// Three entry buttons as the toolbar makes them.
std::vector<QWidget*> Entries(const char* first) {
    // The buttons have no parent yet; the caller passes them on to a popup list.
    std::vector<QWidget*> out;
    for (const char* title : {first, "Italic", "Underline"}) {
        auto* entry = new PopupToolbarButton();
        entry->setText(QStringLiteral("  ") + QString::fromUtf8(title));
        entry->setContentInsets(QMargins(0, 5, 0, 5));
        entry->sizeToFit();
        out.push_back(entry);
    }
    return out;
}

// Builds a group whose entries get tags from the group's own: group 1 has entries 10, 11 and 12,
// and group 2 has 20, 21 and 22. The logged number therefore tells both the group and the entry.
// The action keeps its own copy of `log`, because it runs long after this call has returned.
std::shared_ptr<BMPopupToolbarGroupItem> Group(int tag, const char* image, QObject* target,
                                               const std::function<void(const std::string&)>& log) {
    auto group = std::make_shared<BMPopupToolbarGroupItem>();
    group->setTag(tag);
    group->setImage(UiImage(image));
    std::vector<PopupToolbarItemPtr> subs;
    const char* titles[] = {"Bold", "Italic", "Underline"};
    for (int k = 0; k < 3; ++k) {
        auto sub = std::make_shared<BMPopupToolbarItem>(
            QString::fromUtf8(titles[k]), QImage(), target,
            [log](BMPopupToolbarItem* item) { log("action " + std::to_string(item->tag())); });
        sub->setTag(tag * 10 + k);
        subs.push_back(sub);
    }
    subs[1]->setState(1); // in effect: listed dimmed
    group->setItems(subs);
    return group;
}

} // namespace controls_gallery

using namespace controls;
using controls_gallery::Panel;

// The order matters: the constructor takes entries 1 and 2 for the toolbars, 3 and 4 for the
// bubbles, 5 for the selection list and 6 for the grab points. A new region belongs at the end, or
// those indices must change with it.
std::vector<ControlsGallery::Region> ControlsGallery::Regions() {
    return {
        {"popup-lists", QRect(0, 0, 440, 360)},        {"toolbar-phone", QRect(450, 10, 320, 200)},
        {"toolbar-tablet", QRect(450, 220, 320, 200)}, {"bubble-down", QRect(0, 370, 220, 185)},
        {"bubble-up", QRect(230, 370, 220, 185)},      {"selection-list", QRect(780, 10, 110, 230)},
        {"grab-points", QRect(780, 250, 110, 170)},
    };
}

ControlsGallery::ControlsGallery(IScheduler& scheduler, std::function<void(const std::string&)> log)
    : m_log(std::move(log)) {
    m_tablet.SetIdiom(InterfaceIdiom::Tablet);
    setWindowTitle(QStringLiteral("Controls gallery"));
    setFixedSize(kWidth, kHeight);
    // The content widget the popup lists float in.
    auto* content = new Panel(rect(), QColor(214, 218, 224), this);

    // Popup lists in the four directions, each anchored on a grey square.
    struct Anchor {
        QRect rect;
        int direction;
        const char* first;
    };
    // The arrow points from the list to its anchor, so a list with its arrow down floats above the
    // square. The first entry's title names the side on which the list should appear.
    const Anchor anchors[] = {
        {QRect(100, 150, 30, 30), kArrowDown, "Above"},
        {QRect(300, 20, 30, 30), kArrowUp, "Below"},
        {QRect(190, 265, 30, 30), kArrowRight, "Left"},
        {QRect(230, 265, 30, 30), kArrowLeft, "Right"},
    };
    for (const Anchor& a : anchors) {
        auto* square = new Panel(a.rect, QColor(120, 120, 120), content);
        auto* list = new BMPopupList(scheduler, controls_gallery::Entries(a.first));
        list->setArrowDirection(a.direction);
        list->setParent(content); // the content owns it
        // The rectangle is in the square's own coordinates, so it starts at 0,0 and not at the
        // anchor's place in the window.
        list->presentPopupListFromRect(QRectF(square->rect()), square, false);
        m_shownLists.push_back(list);
    }

    // The popup toolbar with an open list, phone and tablet.
    const IDeviceProfile* looks[] = {&m_phone, &m_tablet};
    for (int i = 0; i < 2; ++i) {
        // Look i belongs to region 1 + i: the phone to "toolbar-phone", the tablet to
        // "toolbar-tablet".
        const QRect frame = Regions()[size_t(1 + i)].rect;
        auto* view = new BMPopupToolbarView(frame, scheduler, *looks[i], content);
        view->setView(new Panel(QRect(), QColor(250, 250, 250), nullptr));
        auto format = controls_gallery::Group(1, "sort.png", this, m_log);
        auto send = std::make_shared<BMPopupToolbarItem>(
            std::nullopt, UiImage("send_unselected.png"), this, nullptr);
        auto done =
            std::make_shared<BMPopupToolbarItem>(QStringLiteral("Done"), QImage(), this, nullptr);
        done->setBordered(true);
        // The group must stay at index 1, because OpenToolbarLists selects the item at that index.
        view->toolbar()->setItems({send, format, done});
        // The gallery holds its own reference to each item, so the items live as long as it does.
        m_keep.insert(m_keep.end(), {format, send, done});
        view->layoutSubviews();
        m_shownToolbars.push_back(view);
    }

    // The bubble with its arrow down and up.
    for (int i = 0; i < 2; ++i) {
        const QRect frame = Regions()[size_t(3 + i)].rect;
        auto* surface = new Panel(frame, QColor(250, 250, 250), content);
        auto* layer =
            new InfoBubbleLayerView(QRect(0, 0, frame.width(), frame.height()), scheduler, surface);
        // The surface is 185 high. The first bubble points at y 160, near the bottom, which leaves
        // room for it above; the second points at y 25, which leaves room below.
        layer->displayLabelWithTitle(
            QStringLiteral("Footnote"), QStringLiteral("Footnotes are shown as an icon here."),
            QStringLiteral("OK"), i == 0 ? QPointF(110, 160) : QPointF(110, 25));
    }

    // A selection list.
    auto* list = new SelectionList(content);
    list->setGeometry(Regions()[5].rect);
    // Index 2 selects "12".
    list->setList({"8", "10", "12", "14", "18"}, 2);
    list->WillAppear();

    // Both grab points on a text surface with a selected band.
    const QRect grabFrame = Regions()[6].rect;
    auto* text = new Panel(grabFrame, QColor(250, 250, 250), content);
    auto* band = new Panel(QRect(30, 60, 52, 48), QColor(190, 210, 240), text);
    (void)band;
    auto* start = new SelectionGrabPointView(true, text);
    // The grab points sit on the band's opposite corners. The start one begins at the top left,
    // 30,60. The end one stands at x 30 + 52 = 82 and reaches down to 90 + 18 = 108, which is the
    // band's bottom, 60 + 48.
    start->setGrabRect(QRectF(30, 60, 2, 18), QRectF(0, 0, grabFrame.width(), grabFrame.height()));
    start->show();
    auto* end = new SelectionGrabPointView(false, text);
    end->setGrabRect(QRectF(82, 90, 2, 18), QRectF(0, 0, grabFrame.width(), grabFrame.height()));
    end->show();

    // The toolbar the clicks go to.
    m_clickable = new BMPopupToolbarView(QRect(460, 430, 300, 120), scheduler, m_phone, content);
    m_clickable->setView(new Panel(QRect(), QColor(240, 240, 240), nullptr));
    // The context argument is left untouched, and the two later callbacks ignore the one they get.
    m_delegate.beginUpdateOfGroupItem = [this](BMPopupToolbar*, BMPopupToolbarGroupItem* g,
                                               void**) {
        m_log("begin " + std::to_string(g->tag()));
    };
    m_delegate.updateStateForItem = [this](BMPopupToolbar*, BMPopupToolbarItem* item, void*) {
        m_log("update " + std::to_string(item->tag()));
    };
    m_delegate.endUpdateOfGroupItem = [this](BMPopupToolbar*, BMPopupToolbarGroupItem* g, void*) {
        m_log("end " + std::to_string(g->tag()));
    };
    // The toolbar is given a pointer, so the delegate is a member and not a local of this
    // constructor.
    m_clickable->toolbar()->setDelegate(&m_delegate);
    auto group = controls_gallery::Group(2, "sort.png", this, m_log);
    auto plain = std::make_shared<BMPopupToolbarItem>(
        QStringLiteral("Undo"), QImage(), this,
        [this](BMPopupToolbarItem* item) { m_log("action " + std::to_string(item->tag())); });
    plain->setTag(5);
    // GroupButtonPoint and PlainButtonPoint rely on this order: the group is bar button 0, the
    // plain item is bar button 1.
    m_clickable->toolbar()->setItems({group, plain});
    m_keep.insert(m_keep.end(), {group, plain});
    m_clickable->layoutSubviews();
}

ControlsGallery::~ControlsGallery() = default;

// The point is worked out at each call from where the button is now, in the gallery's coordinates,
// so ask for it after the window has been laid out.
QPoint ControlsGallery::GroupButtonPoint() const {
    QWidget* button = m_clickable->toolbar()->barButton(0);
    return button->mapTo(this, button->rect().center());
}

QPoint ControlsGallery::PlainButtonPoint() const {
    QWidget* button = m_clickable->toolbar()->barButton(1);
    return button->mapTo(this, button->rect().center());
}

// The view starts at 460,430, so this is 740,440 in the window: still on the clickable view, near
// its top right corner.
QPoint ControlsGallery::OutsidePoint() const {
    return m_clickable->mapTo(this, QPoint(280, 10));
}

void ControlsGallery::OpenToolbarLists() {
    for (BMPopupToolbarView* view : m_shownToolbars)
        view->toolbar()->baseItemSelected(1);
}

void ControlsGallery::CloseShownLists() {
    for (BMPopupToolbarView* view : m_shownToolbars)
        view->toolbar()->dismissPopupAnimated(false);
    for (BMPopupList* list : m_shownLists)
        list->dismissPopupListAnimated(false);
}

// Looks at the toolbar every 20 ms and logs a change from the last known state. A list that opens
// and closes between two looks goes unlogged. The known state starts as closed, so a list that is
// already open is logged at the first look. The timer is a child of the gallery and ends with it.
void ControlsGallery::WatchList() {
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
        const bool open = m_clickable->toolbar()->popupList() != nullptr;
        if (open != m_listOpen) {
            m_listOpen = open;
            m_log(open ? "list open" : "list closed");
        }
    });
    timer->start(20);
}

} // namespace app_test
