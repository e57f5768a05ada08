/*
 * Keeps widgets laid over a table's rows. A page registers them through `host`, and each reload,
 * resize or scroll sets their geometry again from the row rectangles.
 */
#include "app/views/attributes-table-page.h"

#include "app/ui/ui-images.h"

#include <QResizeEvent>

// Q_INIT_RESOURCE does not work inside a namespace, so this function stays at global scope.
static void InitTextAttributesImages() {
    Q_INIT_RESOURCE(text_attributes);
    Q_INIT_RESOURCE(word_toolbar);
}

QImage TextAttributesImage(const std::string& name) {
    // A local static runs the registration once, before the first image is looked up.
    static const bool registered = (InitTextAttributesImages(), true);
    (void)registered;
    return UiImage(name);
}

AttributesTablePage::AttributesTablePage(QWidget* parent)
    : TableScreen(std::string(), static_cast<text_attributes_pages::Source*>(this), parent) {}

controls::SelectionList* AttributesTablePage::pushList(const AttributePickList& list) {
    if (Navigator() == nullptr)
        return nullptr;
    auto screen = std::make_unique<controls::SelectionList>();
    screen->SetTitle(list.title);
    screen->setTag(list.tag);
    screen->setList(list.choices, list.selected);
    screen->setSelectionDelegate(&m_listDelegate);
    // The move below empties `screen`, so the pointer is taken first; the caller gets it without
    // ownership.
    controls::SelectionList* shown = screen.get();
    Navigator()->Push(std::move(screen), true);
    return shown;
}

void AttributesTablePage::host(const TableIndex& index, QWidget* view, int rightInset) {
    view->setParent(viewport());
    m_hosted.push_back(Hosted{index, view, rightInset});
}

void AttributesTablePage::unhostAll() {
    for (const Hosted& h : m_hosted) {
        // Deletion waits for the event loop, so the widget is hidden at once.
        h.view->hide();
        h.view->deleteLater();
    }
    m_hosted.clear();
}

void AttributesTablePage::placeHostedViews() {
    for (const Hosted& h : m_hosted) {
        const QRect row = RowRect(h.index);
        // `rightInset` comes on top of the 10-point margin: a row 320 wide with an inset of 40
        // leaves the widget 260.
        h.view->setGeometry(row.adjusted(10, 2, -10 - h.rightInset, -2));
        h.view->show();
    }
}

void AttributesTablePage::reload() {
    ReloadData();
    placeHostedViews();
    viewport()->update();
}

void AttributesTablePage::resizeEvent(QResizeEvent* event) {
    TableScreen::resizeEvent(event);
    placeHostedViews();
}

void AttributesTablePage::scrollContentsBy(int dx, int dy) {
    TableScreen::scrollContentsBy(dx, dy);
    placeHostedViews();
}
