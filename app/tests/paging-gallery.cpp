/*
 * Shows three paging toolbars side by side, each over a coloured child view, for tests that
 * photograph them and send them presses. The constructor fills the bars and gives them one shared
 * delegate, which fixes the item states by identifier. Presses on items and on the child views go
 * to the same log function, so a test can tell which of the two received a press.
 * OpenPanelAndHoldTooltip brings up the popup panel and a held button, and Release undoes both;
 * they pick buttons by position, so they depend on the item order set in the constructor.
 */
#include "paging-gallery.h"

#include "app/controls/toolbar-popup-view.h"

#include <QMouseEvent>
#include <QPainter>

namespace app_test {

namespace paging_gallery {

/// A flat, drawn icon: a white figure on transparent, different for each identifier.
QImage Icon(int id) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before the figure is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    // The figures repeat every four identifiers: 1, 5 and 21 all get the rectangle, while 20 gets
    // the circle.
    switch (id % 4) {
    case 0:
        painter.drawEllipse(QRectF(4, 4, 16, 16));
        break;
    case 1:
        painter.drawRect(QRectF(5, 5, 14, 14));
        break;
    case 2:
        painter.drawPolygon(QPolygonF({{12, 3}, {21, 20}, {3, 20}}));
        break;
    default:
        painter.drawLine(QPointF(4, 12), QPointF(20, 12));
        painter.drawLine(QPointF(12, 4), QPointF(12, 20));
        break;
    }
    return image;
}

controls::ToolbarItemPtr Item(int id, const char* label) {
    return std::make_shared<controls::ToolbarItem>(id, QString::fromLatin1(label), Icon(id));
}

/// A child view in a plain colour that logs the presses it gets.
class Backdrop : public QWidget {
public:
    Backdrop(QColor colour, int index, std::function<void(const std::string&)> log)
        : m_colour(colour), m_index(index), m_log(std::move(log)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }
    // The logged line carries the view's index, for example "behind 0", and shows that the press
    // reached the view rather than the toolbar over it. An empty log function is allowed.
    void mousePressEvent(QMouseEvent*) override {
        if (m_log)
            m_log("behind " + std::to_string(m_index));
    }

private:
    QColor m_colour;
    int m_index;
    std::function<void(const std::string&)> m_log;
};

} // namespace paging_gallery

// Serves all three toolbars and ignores which one is asking, so an identifier has the same state
// wherever it appears.
struct PagingGallery::Delegate : controls::PagingToolbarDelegate {
    void toolbarWillGetItemStateForMultipleItems(controls::PagingToolbar*) override {}
    int toolbarItemState(controls::PagingToolbar*, int itemId) override {
        // Item 3 is the selected one, in the first and second bars; item 4 is the disabled one, in
        // the first and third.
        return itemId == 3 ? 2 : itemId == 4 ? 1 : 0; // one selected, one disabled
    }
    void toolbarDidGetItemStateForMultipleItems(controls::PagingToolbar*) override {}
    void toolbarItemPressed(controls::PagingToolbar*, int itemId) override {
        if (log)
            log("pressed " + std::to_string(itemId));
    }
    std::function<void(const std::string&)> log;
};

PagingGallery::PagingGallery(IScheduler& scheduler, std::function<void(const std::string&)> log)
    : m_delegate(std::make_unique<Delegate>()) {
    m_delegate->log = log;
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    setPalette(palette);
    const QColor colours[] = {QColor(70, 110, 160), QColor(90, 140, 90), QColor(150, 90, 90)};
    // Regions repeats this placement, so a change here must be made there too or the named areas
    // will miss their toolbars.
    for (int i = 0; i < 3; ++i) {
        auto* host = new controls::PagingToolbarView(
            QRect(10 + i * (kHostWidth + 10), 10, kHostWidth, kHostHeight), scheduler, m_phone,
            this);
        // Each backdrop gets its own copy of the log function.
        host->setChildView(new paging_gallery::Backdrop(colours[i], i, log));
        host->toolbar()->setDelegate(m_delegate.get());
        m_hosts.push_back(host);
    }
    const char* labels[] = {"Open", "Save", "Bold", "Italic", "Underline", "Print",
                            "Mail", "Find", "Zoom", "Undo",   "Redo"};
    std::vector<controls::ToolbarItemPtr> many;
    // Identifiers start at 1 and labels at index 0, hence the `id - 1`: item 3 is "Bold".
    for (int id = 1; id <= 8; ++id)
        many.push_back(paging_gallery::Item(id, labels[id - 1]));
    m_hosts[0]->toolbar()->setItems(many);
    auto popup = std::make_shared<controls::PopupToolbarItem>(20, QStringLiteral("Format"),
                                                              paging_gallery::Icon(20));
    popup->setItems({paging_gallery::Item(21, "Left"), paging_gallery::Item(22, "Centre"),
                     paging_gallery::Item(23, "Right")});
    // The popup item must stay second, because OpenPanelAndHoldTooltip presses the control at
    // index 1 of this bar.
    m_hosts[1]->toolbar()->setItems(
        {paging_gallery::Item(1, "Open"), popup, paging_gallery::Item(3, "Bold")});
    // "Underline" is placed second as the button to be held; its state is 0, unlike the disabled
    // "Italic" after it.
    m_hosts[2]->toolbar()->setItems({paging_gallery::Item(1, "Open"),
                                     paging_gallery::Item(5, "Underline"),
                                     paging_gallery::Item(4, "Italic")});
}

PagingGallery::~PagingGallery() = default;

std::vector<PagingGallery::Region> PagingGallery::Regions() {
    std::vector<Region> regions;
    const char* names[] = {"two-pages", "panel", "tooltip"};
    for (int i = 0; i < 3; ++i)
        regions.push_back(
            Region{names[i], QRect(10 + i * (kHostWidth + 10), 10, kHostWidth, kHostHeight)});
    return regions;
}

// Calls the toolbars' handlers directly instead of sending mouse events, so the result does not
// depend on where the pointer is. The items must already be set, since index 1 is read without a
// check.
void PagingGallery::OpenPanelAndHoldTooltip() {
    controls::PagingToolbar* panelBar = m_hosts[1]->toolbar();
    panelBar->buttonPressed(panelBar->controls()[1]);
    controls::PagingToolbar* tipBar = m_hosts[2]->toolbar();
    tipBar->touchDownInButton(tipBar->controls()[1]);
}

// Call it after OpenPanelAndHoldTooltip: it closes the second bar's panel and tells the third bar
// that the touch has left the same button that was pressed down.
void PagingGallery::Release() {
    m_hosts[1]->toolbar()->hidePopupToolbar();
    controls::PagingToolbar* tipBar = m_hosts[2]->toolbar();
    tipBar->touchLeftButton(tipBar->controls()[1]);
}

// Half across and a third down the first host, in the gallery's own coordinates, for a press away
// from the second host's panel.
QPoint PagingGallery::OutsidePoint() const {
    return m_hosts[0]->mapTo(this, QPoint(kHostWidth / 2, kHostHeight / 3));
}

// The centre of the first bar's first button, mapped from the button's coordinates to the
// gallery's so that a test can send a mouse event there.
QPoint PagingGallery::BarButtonPoint() const {
    const QWidget* button = m_hosts[0]->toolbar()->controls()[0];
    return button->mapTo(this, button->rect().center());
}

} // namespace app_test
