/*
 * Shows a list of fixed-height rows with a few reused cells, and turns mouse, keyboard and menu
 * input into calls on the controller it owns. Row content is pulled through rowAt(), and the
 * controller answers by calling back into the view methods, often before the screen's own call has
 * returned. LayoutCells() maps the scroll bar's value to rows, moves cells between m_visible and
 * m_pool and places the one shared Delete button. Drag, Delete key and menu meet in StepDelete(),
 * with m_swipe holding the revealed row. Rows are plain indexes, so changed data needs
 * ReloadRows().
 */
#include "app/ui/file-browser-screen.h"

#include "app/ui/device-profile.h"
#include "app/ui/file-cell.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/ui-utils.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// The controller must not be null, as it is used without a check. The confirm button has to exist
// before ReloadRows(), because layout ends in PlaceConfirmButton(), which dereferences it.
FileBrowserScreen::FileBrowserScreen(std::unique_ptr<FileBrowserViewController> controller,
                                     QWidget* parent)
    : QAbstractScrollArea(parent), m_controller(std::move(controller)) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UIUtils::styleListScrollBar(verticalScrollBar());
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    const FixedDeviceProfile phone;
    m_confirm = RecessedRoundedButton::create(RecessedRoundedButton::Style::Delete, QRect(), phone,
                                              viewport());
    m_confirm->setTitleForState(
        QString::fromStdString(m_controller->titleForDeleteConfirmationButton()), 0);
    m_confirm->setCornerRadius(5);
    m_confirm->hide();
    // The row is read from m_swipe at the click and not captured, since one button serves
    // whichever row is revealed. A step on that row confirms the deletion.
    connect(m_confirm, &QAbstractButton::clicked, this, [this] {
        if (const auto revealed = m_swipe.Revealed())
            StepDelete(revealed->row);
    });
    m_controller->SetView(this);
    ReloadRows();
}

FileBrowserScreen::~FileBrowserScreen() {
    m_controller->SetView(nullptr);
}

QRect FileBrowserScreen::RowRect(int row) const {
    return QRect(0, row * kRowHeight - verticalScrollBar()->value(), viewport()->width(),
                 kRowHeight);
}

std::optional<int> FileBrowserScreen::RowAtPoint(const QPoint& point) const {
    const int y = point.y() + verticalScrollBar()->value();
    // Integer division truncates toward zero, so without this check a y of -10 would give row 0.
    if (y < 0)
        return std::nullopt;
    const int row = y / kRowHeight;
    return row < m_rowCount ? std::optional<int>(row) : std::nullopt;
}

FileCell* FileBrowserScreen::CellForRow(int row) const {
    const auto it = m_visible.find(row);
    return it == m_visible.end() ? nullptr : it->second;
}

// Full edit mode puts the edit control on every row. m_editing is also set during a swipe, so
// inSwipeEditMode() tells the two apart; in a swipe only the revealed row gets a non-zero mask.
int FileBrowserScreen::StateMaskFor(int row) const {
    if (m_editing && !m_controller->inSwipeEditMode())
        return FileCell::kShowingEditControl;
    const auto revealed = m_swipe.Revealed();
    return revealed && revealed->row == row ? FileCell::kShowingDeleteConfirmation : 0;
}

// Cells are reused, so a missing size or badge image is written as empty; otherwise the previous
// row's content could stay on the cell.
void FileBrowserScreen::Configure(FileCell* cell, int row) {
    const FileRow data = m_controller->rowAt(row);
    FileCellView* view = cell->fileCellView();
    view->imageView()->setImage(FileListImage(data.icon));
    view->titleLabel()->setText(QString::fromStdString(data.title));
    view->setDateLabelWithDate(
        data.date
            ? QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 data.date->time_since_epoch())
                                                 .count())
            : QDateTime());
    // The second line shares the date label, so it has to be written after the date.
    if (data.secondLine)
        view->dateLabel()->setText(QString::fromStdString(*data.secondLine));
    if (data.size)
        view->setSizeLabelWithSize(*data.size);
    else
        view->sizeLabel()->setText(QString());
    cell->setAccessory(
        data.accessory == FileRowAccessory::DetailButton ? FileCell::Accessory::DetailButton
        : data.accessory == FileRowAccessory::None       ? FileCell::Accessory::None
                                                   : FileCell::Accessory::DisclosureIndicator);
    if (data.markable)
        cell->setCellSelected(data.marked);
    FadingImageView* badges[4] = {view->topLeftBadge(), view->topRightBadge(),
                                  view->bottomLeftBadge(), view->bottomRightBadge()};
    for (size_t b = 0; b < 4; ++b) {
        badges[b]->setImage(data.badgeImages[b].empty() ? QImage()
                                                        : FileListImage(data.badgeImages[b]));
        badges[b]->sizeToFit();
        badges[b]->setAlpha(data.badgeShown[b] ? 1 : 0);
    }
    cell->setEditing(m_editing && !m_controller->inSwipeEditMode(), false);
    const int mask = StateMaskFor(row);
    if (mask != cell->cellStateMask()) {
        cell->willTransitionToState(mask);
        cell->didTransitionToState(mask);
    }
    cell->setHighlighted(m_selected && *m_selected == row);
    cell->layoutSubviews();
}

// Rows that stay in sight keep their content unless reconfigureAll is set, so pass true when row
// data, marks or edit state may have changed. Scrolling and resizing only move cells.
void FileBrowserScreen::LayoutCells(bool reconfigureAll) {
    QScrollBar* bar = verticalScrollBar();
    const int contentHeight = m_rowCount * kRowHeight;
    // A smaller range can clamp the value, which makes Qt call scrollContentsBy() and run this
    // method again inside the call. The scroll value is therefore read only afterwards.
    bar->setRange(0, std::max(0, contentHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
    const int scroll = bar->value();
    const int first = std::max(0, scroll / kRowHeight);
    // Scrolled by 100 with a height of 440 and 20 rows, first is 100 / 44 = 2 and last is 540 / 44
    // = 12. An empty list gives last = -1, so every cell is pooled and none is placed.
    const int last = std::min(m_rowCount - 1, (scroll + viewport()->height()) / kRowHeight);
    // Cells of rows out of sight go back to the pool.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first < first || it->first > last) {
            it->second->hide();
            m_pool.push_back(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        FileCell* cell = CellForRow(row);
        const bool fresh = cell == nullptr;
        if (fresh) {
            if (!m_pool.empty()) {
                cell = m_pool.back();
                m_pool.pop_back();
                cell->prepareForReuse();
            } else {
                cell = new FileCell(viewport());
            }
            m_visible[row] = cell;
        }
        cell->setGeometry(RowRect(row));
        // A cell new to its row needs content even on a plain scroll, because a pooled one was
        // last filled for another row.
        if (fresh || reconfigureAll)
            Configure(cell, row);
        cell->show();
    }
    PlaceConfirmButton();
}

// Takes the new count, then drops a selection or revealed button past the end. Both are indexes,
// so one still in range keeps its position even if another file is there now.
void FileBrowserScreen::ReloadRows() {
    m_rowCount = m_controller->numberOfRows(m_controller->filesSectionNumber());
    if (m_selected && *m_selected >= m_rowCount)
        m_selected.reset();
    if (const auto revealed = m_swipe.Revealed(); revealed && revealed->row >= m_rowCount)
        m_swipe.Cancel();
    LayoutCells(true);
}

void FileBrowserScreen::DeleteRows(const std::vector<int>&, bool) {
    // Rows go without an animation here; the rest of the list moves up at once.
    ReloadRows();
}

void FileBrowserScreen::ReplaceRows(const std::vector<int>&) {
    ReloadRows();
}

std::vector<int> FileBrowserScreen::VisibleRows() const {
    std::vector<int> rows;
    for (const auto& [row, cell] : m_visible)
        rows.push_back(row);
    return rows;
}

// Reads the label and not the controller, so right after a sort it still gives the old title.
// actionSheetDidDismiss() relies on that to find changed rows. Empty for a row without a cell.
std::string FileBrowserScreen::ShownTitle(int row) const {
    const FileCell* cell = CellForRow(row);
    return cell != nullptr ? cell->fileCellView()->titleLabel()->text().toStdString()
                           : std::string();
}

void FileBrowserScreen::ShowMark(int row, bool marked) {
    if (FileCell* cell = CellForRow(row))
        cell->setCellSelected(marked);
}

void FileBrowserScreen::ClearVisibleMarks() {
    for (const auto& [row, cell] : m_visible)
        cell->setCellSelected(false);
}

void FileBrowserScreen::DeselectRow(int row, bool) {
    if (m_selected && *m_selected == row)
        SelectRow(std::nullopt);
}

// Scrolls by the least amount that shows the whole row: at scroll 0 and height 440, row 12 ends at
// 528 + 44 = 572, so the value becomes 132. An index outside the list clears the selection.
void FileBrowserScreen::SelectRow(std::optional<int> row) {
    if (m_selected)
        if (FileCell* cell = CellForRow(*m_selected))
            cell->setHighlighted(false);
    // Set before scrolling, because the scroll lays out cells and Configure() reads m_selected to
    // highlight one that comes into view.
    m_selected = row && *row >= 0 && *row < m_rowCount ? row : std::nullopt;
    if (m_selected) {
        QScrollBar* bar = verticalScrollBar();
        const int top = *m_selected * kRowHeight;
        if (top < bar->value())
            bar->setValue(top);
        else if (top + kRowHeight > bar->value() + viewport()->height())
            bar->setValue(top + kRowHeight - viewport()->height());
        if (FileCell* cell = CellForRow(*m_selected))
            cell->setHighlighted(true);
    }
}

void FileBrowserScreen::EditingChanged(bool editing, bool) {
    // The flag is stored, and on leaving the swipe is cancelled, before the loop, because
    // StateMaskFor() reads both.
    m_editing = editing;
    if (!editing)
        m_swipe.Cancel();
    for (const auto& [row, cell] : m_visible) {
        cell->setEditing(editing && !m_controller->inSwipeEditMode(), true);
        const int mask = StateMaskFor(row);
        cell->willTransitionToState(mask);
        cell->didTransitionToState(mask);
    }
    PlaceConfirmButton();
}

void FileBrowserScreen::BarsChanged(bool) {
    // The bars are rebuilt after the event that changed them: the button that was pressed may
    // be among the ones replaced.
    if (m_barsPending)
        return;
    m_barsPending = true;
    // The call is tied to this screen, so Qt drops it if the screen is destroyed first.
    // m_barsPending folds several changes into one rebuild.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_barsPending = false;
            INavigator* navigator = Navigator();
            if (navigator == nullptr || navigator->Top() != this)
                return;
            navigator->SetToolbarHidden(!m_controller->editable(), false);
            navigator->RefreshBars(this);
        },
        Qt::QueuedConnection);
}

std::optional<int> FileBrowserScreen::RevealedRow() const {
    const auto revealed = m_swipe.Revealed();
    return revealed ? std::optional<int>(revealed->row) : std::nullopt;
}

void FileBrowserScreen::PlaceConfirmButton() {
    const auto revealed = m_swipe.Revealed();
    if (!revealed) {
        m_confirm->hide();
        return;
    }
    const QRect row = RowRect(revealed->row);
    const int h = std::min(30, row.height() - 8);
    const int w = 72;
    // For a row 320 wide and 44 high, h is min(30, 36) = 30 with 7 above it, and x is 319 - 10 -
    // 72 = 237, as QRect::right() is the last pixel inside.
    m_confirm->setGeometry(row.right() - 10 - w, row.top() + (row.height() - h) / 2, w, h);
    m_confirm->show();
    m_confirm->raise();
}

// Compares the revealed row before and after the step to learn what happened. On an idle list the
// first call reveals the row and starts the controller's swipe editing; a second on the same row
// confirms, so the item is deleted and editing ends. A reveal that goes away unconfirmed only ends
// the editing.
void FileBrowserScreen::StepDelete(int row) {
    const int section = m_controller->filesSectionNumber();
    const bool deletable = row >= 0 && row < m_rowCount && m_controller->canEditRow(section, row) &&
                           !(m_editing && !m_controller->inSwipeEditMode());
    const auto before = m_swipe.Revealed();
    const auto confirmed = m_swipe.Step(TableIndex{section, row}, deletable);
    const auto after = m_swipe.Revealed();
    if (confirmed) {
        m_controller->commitDeleteRow(section, confirmed->row);
        m_controller->didEndEditingRow(section, confirmed->row);
    } else if (after && !before) {
        m_controller->willBeginEditingRow(section, after->row);
    } else if (!after && before) {
        m_controller->didEndEditingRow(section, before->row);
    } else if (after && before && !(*after == *before)) {
        // The button moved to another row: the table's editing follows it.
        LayoutCells(true);
    }
    LayoutCells(true);
}

void FileBrowserScreen::EndSwipe() {
    if (const auto revealed = m_swipe.Revealed()) {
        m_swipe.Cancel();
        m_controller->didEndEditingRow(revealed->section, revealed->row);
        LayoutCells(true);
    }
}

QStringList FileBrowserScreen::MenuEntries(int row) const {
    if (row < 0 || row >= m_rowCount ||
        !m_controller->canEditRow(m_controller->filesSectionNumber(), row))
        return {};
    const auto revealed = m_swipe.Revealed();
    if (revealed && revealed->row == row)
        return {QString::fromStdString(Localized("Confirm Delete")),
                QString::fromStdString(Localized("Cancel"))};
    return {QString::fromStdString(Localized("Delete"))};
}

void FileBrowserScreen::ChooseMenuEntry(int row, const QString& entry) {
    if (entry == QString::fromStdString(Localized("Cancel"))) {
        EndSwipe();
        return;
    }
    // Delete and Confirm Delete take the same call, since m_swipe knows which of the two steps
    // this is.
    StepDelete(row);
}

void FileBrowserScreen::TapAt(const QPoint& point) {
    if (m_swipe.Revealed()) {
        // A touch anywhere but on the Delete button puts it away.
        EndSwipe();
        return;
    }
    const auto row = RowAtPoint(point);
    if (!row)
        return;
    FileCell* cell = CellForRow(*row);
    // Only the strip of kAccessoryWidth at the right edge acts as the detail button, and only
    // outside editing; in edit mode the same touch goes on to didSelectRow().
    if (!m_editing && cell != nullptr && cell->accessory() == FileCell::Accessory::DetailButton &&
        point.x() >= viewport()->width() - FileCell::kAccessoryWidth) {
        m_controller->detailButtonTapped(*row);
        return;
    }
    SelectRow(row);
    m_controller->didSelectRow(m_controller->filesSectionNumber(), *row);
}

void FileBrowserScreen::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayoutCells(false);
}

void FileBrowserScreen::scrollContentsBy(int, int) {
    LayoutCells(false);
}

void FileBrowserScreen::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position().toPoint();
    m_swiped = false;
}

void FileBrowserScreen::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressAt || m_swiped || m_swipe.Revealed())
        return;
    const QPoint now = event->position().toPoint();
    // A drag to the left across a row reveals its Delete button.
    if (m_pressAt->x() - now.x() > 40 && std::abs(now.y() - m_pressAt->y()) < kRowHeight / 2) {
        // The row is the one pressed, not the one under the pointer now. Unscrolled, a press at
        // (200, 60) dragged to (155, 70) goes 45 left and 10 down, and steps row 60 / 44 = 1.
        if (const auto row = RowAtPoint(*m_pressAt)) {
            // Set before the step so that later moves of this drag are ignored and the release is
            // not taken as a tap, which would put the button away at once.
            m_swiped = true;
            StepDelete(*row);
        }
    }
}

void FileBrowserScreen::mouseReleaseEvent(QMouseEvent* event) {
    const bool swiped = m_swiped;
    m_pressAt.reset();
    m_swiped = false;
    if (!swiped && event->button() == Qt::LeftButton)
        TapAt(event->position().toPoint());
}

void FileBrowserScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The revealed row goes before the selection, so pressing Delete twice on a selected row
        // reveals and then confirms.
        if (const auto revealed = m_swipe.Revealed())
            StepDelete(revealed->row);
        else if (m_selected)
            StepDelete(*m_selected);
        return;
    case Qt::Key_Escape:
        EndSwipe();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (m_rowCount == 0)
            return;
        // With no selection, -1 makes Down give row 0, and Up gives max(0, -2) = 0 as well.
        int row = m_selected ? *m_selected : -1;
        row =
            event->key() == Qt::Key_Down ? std::min(m_rowCount - 1, row + 1) : std::max(0, row - 1);
        SelectRow(row);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selected)
            m_controller->didSelectRow(m_controller->filesSectionNumber(), *m_selected);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void FileBrowserScreen::contextMenuEvent(QContextMenuEvent* event) {
    const auto row = RowAtPoint(event->pos());
    if (!row)
        return;
    const QStringList entries = MenuEntries(*row);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    for (const QString& entry : entries)
        menu.addAction(entry);
    // exec() returns null when the menu is dismissed. Events run while it is open, and
    // StepDelete() checks the row against the count again.
    if (QAction* chosen = menu.exec(event->globalPos()))
        ChooseMenuEntry(*row, chosen->text());
}
