/*
 * Draws and drives a scrolling list of sections and rows supplied by an ITableSource. ReloadData
 * asks the source for titles, counts and heights and stores rows and headers with their tops in
 * content coordinates; lookups, painting and scrolling work from that layout, while cells are
 * fetched afresh at each paint. A content position minus the scroll bar's value is a viewport
 * position. The Delete key, the edit control and the menu go through StepDelete, which first
 * reveals the Delete button and deletes on the second step. After a change of the swipe state,
 * PlaceDeleteButton must run to move or hide the button.
 */
#include "app/ui/table-screen.h"

#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/rounded-corner-button.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace table_screen {

constexpr int kMargin = 10;
constexpr int kAccessoryWidth = 30;
// Used both to shift a row's content when editing and to hit-test the minus, so the drawn and the
// touched area stay together.
constexpr int kEditControlWidth = 36;
constexpr int kDeleteButtonWidth = 72;

// Orders by section, then row: section 0 row 9 comes before section 1 row 0. RowSlot's binary
// search needs this to match the order in which ReloadData appends rows.
bool Before(const TableIndex& a, const TableIndex& b) {
    return a.section != b.section ? a.section < b.section : a.row < b.row;
}

// Draws around the centre of the box. The painter's state is saved and restored because the caller
// goes on to draw text and separator lines with its own pen and without antialiasing.
void DrawAccessory(QPainter& painter, const QRect& box, TableCell::Accessory accessory) {
    const QPointF c = QRectF(box).center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (accessory) {
    case TableCell::Accessory::None:
        break;
    case TableCell::Accessory::DisclosureIndicator: {
        painter.setPen(QPen(QColor(128, 128, 128), 2.5));
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-3, -6));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-3, 6));
        painter.drawPath(chevron);
        break;
    }
    case TableCell::Accessory::DetailDisclosureButton: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(36, 105, 222));
        painter.drawEllipse(c, 10, 10);
        painter.setPen(QPen(Qt::white, 2.5));
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-2, -5));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-2, 5));
        // drawPath fills as well as strokes, so the disc's brush has to be removed before the open
        // chevron is drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(chevron);
        break;
    }
    case TableCell::Accessory::Checkmark: {
        painter.setPen(QPen(QColor(50, 79, 133), 3));
        QPainterPath tick;
        tick.moveTo(c + QPointF(-6, 0));
        tick.lineTo(c + QPointF(-2, 5));
        tick.lineTo(c + QPointF(7, -7));
        painter.drawPath(tick);
        break;
    }
    }
    painter.restore();
}

} // namespace table_screen

TableScreen::TableScreen(std::string title, ITableSource* source, QWidget* parent)
    : QAbstractScrollArea(parent), m_title(std::move(title)), m_source(source) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    UIUtils::styleListScrollBar(verticalScrollBar());
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // The Delete button of a revealed row, in the delete style; a phone's device profile gives
    // the style's colours, which do not depend on the idiom.
    const FixedDeviceProfile phone;
    // The viewport is the parent, so the button takes the same coordinates that RowRect returns
    // and lies above the painted rows.
    m_deleteButton = RecessedRoundedButton::create(RecessedRoundedButton::Style::Delete, QRect(),
                                                   phone, viewport());
    m_deleteButton->setTitleForState(QString::fromStdString(Localized("Delete")), 0);
    m_deleteButton->setCornerRadius(5);
    m_deleteButton->hide();
    // A click confirms whichever row is revealed at that moment. Confirm clears the state as it
    // answers, so a second click finds nothing to delete.
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (const auto index = m_swipe.Confirm())
            CommitDelete(*index);
    });
}

// Defers the first questions to the source until a lookup, a show, a paint or a resize needs the
// layout. The const_cast lets const lookups such as RowAt fill it in.
void TableScreen::EnsureLoaded() const {
    if (!m_loaded)
        const_cast<TableScreen*>(this)->ReloadData();
}

void TableScreen::showEvent(QShowEvent* event) {
    EnsureLoaded();
    QAbstractScrollArea::showEvent(event);
}

void TableScreen::SetTitle(std::string title) {
    m_title = std::move(title);
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

void TableScreen::ReloadData() {
    // Set first because RowSlot, called further down, goes through EnsureLoaded; with the flag
    // still false that would start another reload without end.
    m_loaded = true;
    m_rows.clear();
    m_headers.clear();
    int top = 0;
    const int sections = m_source != nullptr ? m_source->SectionCount() : 0;
    for (int s = 0; s < sections; ++s) {
        // A section without a title gets no header and takes no space for one.
        if (const std::string title = m_source->SectionTitle(s); !title.empty()) {
            const int height = HeaderHeight(title);
            m_headers.push_back(Header{s, top, height});
            top += height;
        }
        const int rows = m_source->RowCount(s);
        for (int r = 0; r < rows; ++r) {
            const TableIndex index{s, r};
            // Heights are rounded to whole pixels, 43.5 becoming 44, and a height of 0 becomes 1.
            // The minimum keeps the row tops strictly increasing, which the searches by position
            // rely on.
            const int height = std::max(1, int(m_source->RowHeight(index) + 0.5));
            m_rows.push_back(Row{index, top, height});
            top += height;
        }
    }
    m_contentHeight = top;
    // The selection and the revealed row are kept by index, so they survive a reload only while a
    // row with that index exists.
    if (m_selected && RowSlot(*m_selected) < 0)
        m_selected.reset();
    if (const auto revealed = m_swipe.Revealed(); revealed && RowSlot(*revealed) < 0)
        m_swipe.Cancel();
    // The range comes before the button: a shorter table can lower the scroll value, and the
    // button's position is computed from it.
    UpdateScrollBar();
    PlaceDeleteButton();
    viewport()->update();
}

// Switching the mode also puts a revealed Delete button away, so no half-finished deletion carries
// over.
void TableScreen::SetEditing(bool editing) {
    m_editing = editing;
    m_swipe.Cancel();
    PlaceDeleteButton();
    viewport()->update();
}

// An index that has no row clears the selection. The source is not told here; the mouse and the
// Return key call DidSelect themselves.
void TableScreen::SelectRow(const std::optional<TableIndex>& index) {
    m_selected = index && RowSlot(*index) >= 0 ? index : std::nullopt;
    if (m_selected)
        ScrollToRow(*m_selected);
    viewport()->update();
}

// Scrolls no further than needed to bring the row in at the nearer edge. With a viewport 400 high
// at scroll 0, a row at 420 with height 44 ends at 464, so the value becomes 64.
void TableScreen::ScrollToRow(const TableIndex& index) {
    const int slot = RowSlot(index);
    if (slot < 0)
        return;
    const Row& row = m_rows[size_t(slot)];
    QScrollBar* bar = verticalScrollBar();
    if (row.top < bar->value())
        bar->setValue(row.top);
    else if (row.top + row.height > bar->value() + viewport()->height())
        bar->setValue(row.top + row.height - viewport()->height());
}

// Gives the row's position in m_rows, or -1 when there is no such row. The search stops at the
// first row not before the index, which may be a later one, hence the equality check.
int TableScreen::RowSlot(const TableIndex& index) const {
    EnsureLoaded();
    const auto it = std::lower_bound(
        m_rows.begin(), m_rows.end(), index,
        [](const Row& row, const TableIndex& i) { return table_screen::Before(row.index, i); });
    if (it == m_rows.end() || !(it->index == index))
        return -1;
    return int(it - m_rows.begin());
}

std::optional<TableIndex> TableScreen::RowAt(const QPoint& point) const {
    EnsureLoaded();
    const int y = point.y() + verticalScrollBar()->value();
    // Finds the first row that starts below y and steps back to the one that starts at or above
    // it. With rows at 30 and 74, each 44 high, y = 80 gives the second, y = 10 gives none, and y
    // = 120 lies past the second row's end at 118.
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), y,
                               [](int value, const Row& row) { return value < row.top; });
    if (it == m_rows.begin())
        return std::nullopt;
    --it;
    if (y >= it->top + it->height)
        return std::nullopt; // a section header
    return it->index;
}

// The rectangle is in viewport coordinates and may lie outside the visible area when the row is
// scrolled away. An unknown row gives an empty rectangle.
QRect TableScreen::RowRect(const TableIndex& index) const {
    const int slot = RowSlot(index);
    if (slot < 0)
        return QRect();
    const Row& row = m_rows[size_t(slot)];
    return QRect(0, row.top - verticalScrollBar()->value(), viewport()->width(), row.height);
}

QRect TableScreen::EditControlRect(const QRect& row) const {
    return QRect(row.left(), row.top(), table_screen::kEditControlWidth, row.height());
}

void TableScreen::UpdateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // The largest value puts the end of the content at the viewport's bottom edge; content shorter
    // than the viewport gives a range of 0, so nothing scrolls.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
}

// Brings the button in line with the swipe state and the scroll position, so it runs after a
// change to either and after a reload or resize.
void TableScreen::PlaceDeleteButton() {
    const auto revealed = m_swipe.Revealed();
    if (!revealed) {
        m_deleteButton->hide();
        return;
    }
    const QRect row = RowRect(*revealed);
    // At most 30 high, with 4 pixels free above and below in low rows: a row of 44 gives a button
    // of 30 placed 7 down, a row of 30 gives one of 22 placed 4 down.
    const int h = std::min(30, row.height() - 8);
    const std::string title = m_source != nullptr ? m_source->DeleteTitle(*revealed) : std::string();
    // Set at each placement because the source may name the action differently for each row; an
    // empty answer falls back to the general word.
    m_deleteButton->setTitleForState(
        QString::fromStdString(title.empty() ? Localized("Delete") : title), 0);
    m_deleteButton->setGeometry(
        row.right() - table_screen::kMargin - table_screen::kDeleteButtonWidth,
        row.top() + (row.height() - h) / 2, table_screen::kDeleteButtonWidth, h);
    m_deleteButton->show();
}

// An index without a row, or one the source will not delete, counts as not deletable, and Step
// then cancels whatever was revealed.
void TableScreen::StepDelete(const TableIndex& index) {
    const bool deletable = m_source != nullptr && RowSlot(index) >= 0 && m_source->CanDelete(index);
    if (const auto confirmed = m_swipe.Step(index, deletable))
        CommitDelete(*confirmed);
    PlaceDeleteButton();
    viewport()->update();
}

void TableScreen::CommitDelete(const TableIndex& index) {
    // The swipe state and the selection are cleared before the source deletes, because afterwards
    // the same index can name the row that moved up, and ReloadData would keep it.
    m_swipe.Cancel();
    if (m_selected && *m_selected == index)
        m_selected.reset();
    m_source->CommitDelete(index);
    ReloadData();
}

// The entries follow the two steps of StepDelete: Delete while the row is not revealed, then
// Confirm Delete or Cancel once it is.
QStringList TableScreen::MenuEntries(const TableIndex& index) const {
    if (m_source == nullptr || RowSlot(index) < 0 || !m_source->CanDelete(index))
        return {};
    const auto revealed = m_swipe.Revealed();
    if (revealed && *revealed == index)
        return {QString::fromStdString(Localized("Confirm Delete")),
                QString::fromStdString(Localized("Cancel"))};
    return {QString::fromStdString(Localized("Delete"))};
}

void TableScreen::ChooseMenuEntry(const TableIndex& index, const QString& entry) {
    // Entries are recognised by their localized text, so this has to be the same string that
    // MenuEntries offers. Other entries advance the deletion by one step.
    if (entry == QString::fromStdString(Localized("Cancel"))) {
        m_swipe.Cancel();
        PlaceDeleteButton();
        viewport()->update();
        return;
    }
    StepDelete(index);
}

void TableScreen::paintEvent(QPaintEvent* event) {
    EnsureLoaded();
    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const QRect visible = event->rect();
    // The damaged band in content coordinates, to compare with the stored row tops.
    const int first = visible.top() + scroll, last = visible.bottom() + scroll;
    const int width = viewport()->width();
    const QPalette& pal = palette();

    // Only the rows that meet the visible band.
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), first,
                               [](int value, const Row& row) { return value < row.top; });
    // The search lands on the first row starting below the band's top, so the row before it may
    // still reach into the band.
    if (it != m_rows.begin())
        --it;
    const QFontMetrics metrics(font());
    QFont small = font();
    // pixelSize() is -1 for a font set in points, so the 85 percent is applied to whichever unit
    // is in use: 20 pixels become 17.
    if (small.pixelSize() > 0)
        small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));
    else
        small.setPointSizeF(small.pointSizeF() * 0.85);
    for (; it != m_rows.end() && it->top <= last; ++it) {
        const QRect rect(0, it->top - scroll, width, it->height);
        const TableCell cell = m_source->Cell(it->index);
        const bool selected = m_selected && *m_selected == it->index;
        painter.fillRect(rect,
                         selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        painter.setPen(pal.color(QPalette::Midlight));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        // x moves right past the edit control and the image, and right moves left past the
        // accessory; the text gets what remains. In a viewport 320 wide, an editing row with an
        // accessory and no image has text from 46 to 280.
        int x = table_screen::kMargin;
        if (m_editing && m_source->CanDelete(it->index)) {
            // The round red minus that reveals the Delete button.
            const QRectF control = QRectF(EditControlRect(rect)).adjusted(8, 0, 0, 0);
            // The centre is 18 pixels from the row's left edge, so the disc of radius 10 spans 8
            // to 28 within the 36 reserved.
            const QPointF c(control.left() + 10, control.center().y());
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(204, 0, 0));
            painter.drawEllipse(c, 10, 10);
            painter.fillRect(QRectF(c.x() - 5, c.y() - 1.5, 10, 3), Qt::white);
            painter.restore();
            x += table_screen::kEditControlWidth;
        }
        if (!cell.image.empty()) {
            const QImage image = UiImage(cell.image);
            if (!image.isNull()) {
                painter.drawImage(QPoint(x, rect.top() + (rect.height() - image.height()) / 2),
                                  image);
                x += image.width() + table_screen::kMargin;
            }
        }
        int right = width - table_screen::kMargin;
        if (cell.accessory != TableCell::Accessory::None) {
            right -= table_screen::kAccessoryWidth;
            table_screen::DrawAccessory(
                painter, QRect(right, rect.top(), table_screen::kAccessoryWidth, rect.height()),
                cell.accessory);
        }
        const QColor ink =
            selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        painter.setPen(ink);
        // The width is held at 0 when a wide image leaves no room between x and right.
        const QRect textBox(x, rect.top(), std::max(0, right - x), rect.height());
        // A cell's own font is used just for single-line cells with a positive size. The text is
        // shortened with that font's metrics, and the table's font is put back for the next row.
        if (cell.detail.empty() && cell.fontPointSize > 0) {
            QFont own(QString::fromStdString(cell.fontFamily));
            own.setPointSizeF(cell.fontPointSize);
            own.setBold(cell.fontBold);
            painter.setFont(own);
            painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetrics(own).elidedText(QString::fromStdString(cell.text),
                                                          Qt::ElideRight, textBox.width()));
            painter.setFont(font());
        } else if (cell.detail.empty()) {
            painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(QString::fromStdString(cell.text), Qt::ElideRight,
                                                textBox.width()));
        } else {
            // With a detail, the text sits at the bottom of the upper half and the detail at the
            // top of the lower half, so the two lines meet at the row's middle.
            const QRect upper(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2);
            const QRect lower(textBox.left(), upper.bottom(), textBox.width(),
                              textBox.height() - upper.height());
            painter.drawText(upper, Qt::AlignBottom | Qt::AlignLeft,
                             QString::fromStdString(cell.text));
            painter.setFont(small);
            painter.setPen(selected ? ink : pal.color(QPalette::PlaceholderText));
            painter.drawText(lower, Qt::AlignTop | Qt::AlignLeft,
                             QString::fromStdString(cell.detail));
            painter.setFont(font());
        }
    }
    for (const Header& header : m_headers) {
        const QRect rect(0, header.top - scroll, width, header.height);
        if (!rect.intersects(visible))
            continue;
        painter.fillRect(rect, QColor(229, 232, 236));
        painter.setPen(QColor(76, 86, 108));
        // Bold font, side margins and word wrap must match what HeaderHeight measures, or a
        // wrapped title would not fit its band.
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(rect.adjusted(table_screen::kMargin, 0, -table_screen::kMargin, 0),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                         QString::fromStdString(m_source->SectionTitle(header.section)));
        painter.setFont(font());
    }
}

int TableScreen::HeaderHeight(const std::string& title) const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QString text = QString::fromStdString(title);
    const int width = std::max(1, viewport()->width() - 2 * table_screen::kMargin);
    // A title that fits on one line and has no line break gets the standard height; otherwise the
    // wrapped text is measured and 8 pixels are added. The height of 100000 merely leaves the
    // measurement unbounded downwards.
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width)
        return kSectionHeaderHeight;
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    return std::max(kSectionHeaderHeight, needed.height() + 8);
}

void TableScreen::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    EnsureLoaded();
    // Wrapped headers take the new width's line count.
    for (const Header& header : m_headers) {
        if (m_source != nullptr &&
            HeaderHeight(m_source->SectionTitle(header.section)) != header.height) {
            // ReloadData rebuilds m_headers, the list being walked, so the loop has to stop here.
            // One reload measures all headers again anyway.
            ReloadData();
            break;
        }
    }
    UpdateScrollBar();
    PlaceDeleteButton();
}

// Nothing is shifted on screen: rows are repainted at the new scroll value, and the button, being
// a widget, is moved separately.
void TableScreen::scrollContentsBy(int, int) {
    PlaceDeleteButton();
    viewport()->update();
}

void TableScreen::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const auto index = RowAt(point);
    // While a button is revealed, the press does nothing but put it away; it neither selects the
    // row beneath nor starts another deletion.
    if (m_swipe.Revealed()) {
        // A touch anywhere but on the Delete button puts it away.
        m_swipe.Cancel();
        PlaceDeleteButton();
        viewport()->update();
        return;
    }
    if (!index)
        return;
    // The edit control is tested before selectability, so a row that cannot be selected can still
    // be deleted in editing mode.
    if (m_editing && m_source->CanDelete(*index) &&
        EditControlRect(RowRect(*index)).contains(point)) {
        StepDelete(*index);
        return;
    }
    if (!m_source->Cell(*index).selectable)
        return;
    SelectRow(index);
    m_source->DidSelect(*index);
}

void TableScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // A revealed row has priority over the selection, so pressing the key twice on a selected
        // row reveals the button and then deletes.
        if (const auto revealed = m_swipe.Revealed())
            StepDelete(*revealed);
        else if (m_selected)
            StepDelete(*m_selected);
        return;
    case Qt::Key_Escape:
        m_swipe.Cancel();
        PlaceDeleteButton();
        viewport()->update();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (RowCount() == 0)
            return;
        // With no selection the slot is -1, so both Down and Up go to row 0. The result is held
        // within the first and last rows, and arrows move the selection without calling DidSelect.
        int slot = m_selected ? RowSlot(*m_selected) : -1;
        slot = event->key() == Qt::Key_Down ? slot + 1 : std::max(0, slot - 1);
        SelectRow(m_rows[size_t(std::min(slot, int(m_rows.size()) - 1))].index);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selected)
            m_source->DidSelect(*m_selected);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TableScreen::contextMenuEvent(QContextMenuEvent* event) {
    const auto index = RowAt(event->pos());
    if (!index)
        return;
    const QStringList entries = MenuEntries(*index);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    for (const QString& entry : entries)
        menu.addAction(entry);
    // exec waits until the menu closes and returns null when it is dismissed without a choice,
    // which leaves the deletion state as it was.
    if (QAction* chosen = menu.exec(event->globalPos()))
        ChooseMenuEntry(*index, chosen->text());
}
