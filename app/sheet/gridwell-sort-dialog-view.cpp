/*
 * Shows the sort dialog as a table whose rows come from a CellSorting model, with a header-row
 * switch, one direction control per sort level and an add button laid over the rows. These
 * controls are children of the viewport and not part of the rows, so they are placed again after
 * each reload, scroll or resize. User actions change the model first, then Relayout brings table
 * and controls into line with it. Adding or deleting a level also reports a new popover size after
 * a delay.
 */
#include "app/sheet/gridwell-sort-dialog-view.h"

#include "appbase/scheduler.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/gridwell-dialog-images.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

#include <QCheckBox>
#include <QResizeEvent>
#include <QToolButton>

#include <cmath>

CellSortingViewController::CellSortingViewController(std::shared_ptr<GridwellFile> file,
                                                     IScheduler* scheduler,
                                                     const GridwellDialogCalls* calls,
                                                     QWidget* parent)
    : TableScreen(std::string(), static_cast<gridwell_dialog_table::Source*>(this), parent),
      m_model(std::make_unique<CellSorting>(std::move(file), calls)), m_scheduler(scheduler),
      m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("CellSortingView"));
    sections = [] { return CellSorting::sectionCount(); };
    rows = [this](int section) { return m_model->rowCount(section); };
    cell = [this](const TableIndex& index) { return m_model->cell(index); };
    canDelete = [this](const TableIndex& index) {
        return m_model->editingStyle(index) == CellSorting::EditStyle::kDelete;
    };
    commitDelete = [this](const TableIndex& index) { deleteLevelAtRow(index.row); };
    deleteTitle = [](const TableIndex&) { return Localized("Delete Level"); };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    SetEditing(true);
    m_switch = new QCheckBox(viewport());
    m_switch->setObjectName(QStringLiteral("HasHeaderRowSwitch"));
    // Set before the signal is connected, so that the starting state is not taken for a flip by
    // the user.
    m_switch->setChecked(m_model->hasHeaderRow());
    QObject::connect(m_switch, &QCheckBox::toggled, m_switch,
                     [this](bool on) { hasHeaderRowSwitchFlipped(on); });
    // All the direction controls are made at once and each is tied to a level's position;
    // PlaceHosted hides those not in use.
    for (int level = 0; level < CellSorting::kMaxLevels; ++level) {
        auto* order = new controls::SegmentedControl(2, viewport());
        order->setImageForSegment(0, GridwellDialogImage("sort_ascending.png"));
        order->setImageForSegment(1, GridwellDialogImage("sort_descending.png"));
        order->setSelectedSegmentIndex(0);
        order->valueChanged = [this, level](controls::SegmentedControl* c) {
            m_model->setLevelAscending(level, c->selectedSegmentIndex() == 0);
        };
        m_order[level] = order;
    }
    // The insert control of the "Add Level" row.
    auto* add = new QToolButton(viewport());
    add->setObjectName(QStringLiteral("AddLevelControl"));
    add->setText(QStringLiteral("+"));
    add->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: #34a853; border-radius: 10px; font-weight: bold; }"));
    QObject::connect(add, &QToolButton::clicked, add, [this] { insertRows(); });
    m_addButton = add;
    // The answer belongs to the level noted in PushList. Clearing the note afterwards keeps a
    // further answer from changing that level.
    m_listDelegate.selectedRow = [this](controls::SelectionList* list, int row) {
        (void)list;
        if (m_listLevel >= 0)
            m_model->setLevelIndex(m_listLevel, row);
        m_listLevel = -1;
        if (Navigator() != nullptr)
            Navigator()->Pop(true);
        Relayout();
    };
    Relayout();
}

CellSortingViewController::~CellSortingViewController() {
    *m_alive = false;
}

std::string CellSortingViewController::ScreenTitle() const {
    return Localized("Sort");
}

std::vector<BarItem> CellSortingViewController::LeftBarItems() const {
    // The bar items are asked for through a const method, but their actions change the dialog when
    // pressed later. They hold a bare pointer, so the dialog must outlive them.
    auto* self = const_cast<CellSortingViewController*>(this);
    return {BarItem::Button(Localized("Cancel"), [self] { self->cancel(); })};
}

std::vector<BarItem> CellSortingViewController::RightBarItems() const {
    auto* self = const_cast<CellSortingViewController*>(this);
    return {BarItem::Button(Localized("Sort"), [self] { self->sort(); })};
}

void CellSortingViewController::cancel() {
    if (cellSortingCancelled)
        cellSortingCancelled(*this);
}

// The result is passed on even when the sort failed; closing the dialog and reporting an error are
// left to the callback.
void CellSortingViewController::sort() {
    const ResultCode code = m_model->sort();
    if (cellSortingFinished)
        cellSortingFinished(*this, code);
}

// When called with a state the box does not show, it sets the box first. The toggled signal then
// calls it again with both equal, so the model is told once.
void CellSortingViewController::hasHeaderRowSwitchFlipped(bool on) {
    if (m_switch->isChecked() != on) {
        m_switch->setChecked(on); // runs this again through the switch
        return;
    }
    m_model->hasHeaderRowSwitchFlipped(on);
    Relayout();
}

void CellSortingViewController::insertRows() {
    if (!m_model->insertRows())
        return;
    Relayout();
    ScheduleSizeReport();
}

void CellSortingViewController::deleteLevelAtRow(int row) {
    if (!m_model->deleteLevel(row))
        return;
    // The controls belong to positions, so after a deletion each one takes the direction of the
    // level now at its position.
    for (int level = 0; level < CellSorting::kMaxLevels; ++level)
        m_order[level]->setSelectedSegmentIndex(m_model->levelAscending(level) ? 0 : 1);
    Relayout();
    ScheduleSizeReport();
}

// Only section 1 holds levels. A level's row opens its list of entries, and the row with the
// insert style adds a level, as its button does.
void CellSortingViewController::didSelectRow(const TableIndex& index) {
    SelectRow(std::nullopt);
    if (index.section != 1)
        return;
    const int level = m_model->levelForRow(index);
    if (level >= 0) {
        PushList(level);
        return;
    }
    if (m_model->editingStyle(index) == CellSorting::EditStyle::kInsert)
        insertRows();
}

void CellSortingViewController::PushList(int level) {
    if (Navigator() == nullptr)
        return;
    auto list = std::make_unique<controls::SelectionList>();
    list->SetTitle(Localized(level == 0 ? "Sort By" : "Then By"));
    list->setTag(level);
    list->setList(m_model->activeEntries(), m_model->levelIndex(level));
    list->setSelectionDelegate(&m_listDelegate);
    // Noted before the push, so that an answer from the list finds its level.
    m_listLevel = level;
    Navigator()->Push(std::move(list), true);
}

// The reload comes first because PlaceHosted takes its positions from the table's rows.
void CellSortingViewController::Relayout() {
    ReloadData();
    PlaceHosted();
    viewport()->update();
}

void CellSortingViewController::PlaceHosted() {
    const QRect switchRow = RowRect(TableIndex{0, 1});
    // Centres the switch in its row: a row with top 40 and height 44 puts it at 40 + (44 - 28) / 2
    // = 48.
    m_switch->setGeometry(switchRow.right() - 70, switchRow.top() + (switchRow.height() - 28) / 2,
                          60, 28);
    m_switch->show();
    for (int level = 0; level < CellSorting::kMaxLevels; ++level) {
        controls::SegmentedControl* order = m_order[level];
        // sortByLevel serves as the number of levels in use: at 2, the controls of rows 0 and 1
        // show and the add button goes to row 2, if the maximum allows a third.
        if (level >= m_model->sortByLevel()) {
            order->hide();
            continue;
        }
        const QRect row = RowRect(TableIndex{1, level});
        order->setGeometry(row.right() - 100, row.top() + 6, 90, row.height() - 12);
        order->show();
    }
    if (m_model->sortByLevel() < CellSorting::kMaxLevels) {
        const QRect row = RowRect(TableIndex{1, m_model->sortByLevel()});
        m_addButton->setGeometry(row.left() + 8, row.top() + (row.height() - 20) / 2, 20, 20);
        m_addButton->show();
    } else {
        m_addButton->hide();
    }
}

void CellSortingViewController::resizeEvent(QResizeEvent* event) {
    TableScreen::resizeEvent(event);
    PlaceHosted();
}

void CellSortingViewController::scrollContentsBy(int dx, int dy) {
    TableScreen::scrollContentsBy(dx, dy);
    PlaceHosted();
}

void CellSortingViewController::ScheduleSizeReport() {
    if (m_scheduler == nullptr)
        return;
    // A weak pointer lets the queued report notice that the dialog is gone. The size is worked out
    // when the report runs, so after several quick changes the last report fits the final rows.
    std::weak_ptr<bool> alive = m_alive;
    m_scheduler->After(kResizeDelayMs, [this, alive] {
        if (alive.expired())
            return;
        setPopoverSize(std::nullopt);
    });
}

// Fractions are rounded up, so 320.2 becomes 321. Clearing the override leaves the widget's size
// as it is, and the popover hears of either change only at the next setPopoverSize.
void CellSortingViewController::setContentSizeOverride(
    std::optional<std::pair<double, double>> size) {
    m_sizeOverride = size;
    if (size)
        resize(int(std::ceil(size->first)), int(std::ceil(size->second)));
    Relayout();
}

// A given size wins over the override, and the override over the table's own height. The stored
// size leaves out the bar, whose height is added only in the report.
void CellSortingViewController::setPopoverSize(std::optional<std::pair<double, double>> size) {
    if (size) {
        m_popoverSize = *size;
    } else if (m_sizeOverride) {
        // A fixed popover keeps its size whatever the levels need: the table scrolls.
        m_popoverSize = *m_sizeOverride;
    } else {
        m_popoverSize = {kPopoverWidth, double(ContentHeight())};
    }
    if (setPopoverSizeAnimated)
        setPopoverSizeAnimated(m_popoverSize.first, m_popoverSize.second + kPopoverBarHeight,
                               true);
}

// Sends the first size report, as the constructor lays out the rows without making one.
void CellSortingViewController::DidAppear() {
    setPopoverSize(std::nullopt);
}
