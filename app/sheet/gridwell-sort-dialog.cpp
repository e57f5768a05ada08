/*
 * Works out what the sort dialog shows and turns the user's choices into one engine call. The
 * constructor reads the selection once, then derives the header guess, the range text and the
 * column entries, in that order because the range text depends on the guess. Reading cells or
 * formats means selecting them in the engine, so each probe holds the file lock and a guard that
 * selects the saved range again. The result of the latest restore is kept, and a failed one blocks
 * the sort. Table rows, edit styles and sort keys are computed on request from the level slots and
 * their count.
 */
#include "app/sheet/gridwell-sort-dialog.h"

#include "app/sheet/grid/header-helper.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-file.h"
#include "app/ui/localized.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

/// Selects the saved range again when it goes, so that whatever a probe did to the engine's
/// selection is undone before the file lock that it is made under is released.
class SelectionRestorer {
public:
    SelectionRestorer(const GridwellDialogCalls& calls, gdw_file* engine,
                      const gdw_cell_reference& start, const gdw_cell_reference& end,
                      ResultCode* result)
        : m_calls(calls), m_engine(engine), m_start(start), m_end(end), m_result(result) {}
    // Writes through the pointer given at construction, so the outcome can be read only after this
    // object's scope has closed, and the target has to outlive it.
    ~SelectionRestorer() { *m_result = m_calls.selectArea(m_engine, &m_start, &m_end); }
    // A copy would select the range a second time and overwrite the stored result.
    SelectionRestorer(const SelectionRestorer&) = delete;
    SelectionRestorer& operator=(const SelectionRestorer&) = delete;

private:
    const GridwellDialogCalls& m_calls;
    gdw_file* m_engine;
    gdw_cell_reference m_start, m_end;
    ResultCode* m_result;
};

/// Releases a snapshot when it goes.
struct SnapshotHolder {
    gdw_cell_format* format = nullptr;
    ~SnapshotHolder() { (void)gdw_release_cell_format(&format); }
};

// A null snapshot or a failed read counts as not bold; the underline and fill tests below treat
// both the same way.
bool ShowsBold(const gdw_cell_format* f) {
    uint8_t value = 0;
    return f != nullptr && gdw_cell_format_get_boolean_value(f, GDW_FMT_BOLD, &value) == kResultOk &&
           value != 0;
}

bool ShowsUnderline(const gdw_cell_format* f) {
    uint32_t value = 0;
    return f != nullptr &&
           gdw_cell_format_get_uint_value(f, GDW_FMT_UNDERLINE, &value) == kResultOk && value != 0;
}

bool ShowsFill(const gdw_cell_format* f) {
    // Preset to white, which counts as no fill. One differing channel is enough: 255, 255, 204 is
    // a fill, 255, 255, 255 is not.
    uint8_t rgb[3] = {255, 255, 255};
    if (f == nullptr || gdw_cell_format_get_rgb_value(f, GDW_FMT_FILL_COLOR, rgb) != kResultOk)
        return false;
    return !(rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255);
}

} // namespace

CellSorting::CellSorting(std::shared_ptr<GridwellFile> file, const GridwellDialogCalls* calls)
    : m_file(std::move(file)), m_calls(calls != nullptr ? calls : &GridwellEngineDialogCalls()) {
    {
        // The lock is held for this read alone; the steps below take it again for themselves.
        std::lock_guard<GridwellFile> hold(*m_file);
        m_selectionResult = m_calls->getSelection(m_file->file(), &m_start, &m_end);
    }
    if (m_selectionResult != kResultOk)
        m_start = m_end = gdw_cell_reference{0, 0};
    m_header = checkHasHeaderRow();
    m_range = getRangeText();
    const int columns = span();
    // The levels start on the first, second and third column. A level the range is too narrow for
    // starts on the first: two columns give 0, 1, 0.
    m_index = {0, columns >= 2 ? 1 : 0, columns >= 3 ? 2 : 0};
    setupSortByLists();
}

int CellSorting::span() const {
    // Either corner may be the left one, so the sign is dropped: columns 4 and 2 give 3.
    return std::abs(m_end.column - m_start.column) + 1;
}

// Takes one format snapshot of the top row and one of the top two rows, then compares them. Bold
// in the first and not in the second makes a header row; bold in both does not.
bool CellSorting::checkHasHeaderRow() {
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    const int32_t top = std::min(m_start.row, m_end.row);
    const int32_t c0 = std::min(m_start.column, m_end.column);
    const int32_t c1 = std::max(m_start.column, m_end.column);
    SnapshotHolder row, rows;
    bool probed = false;
    {
        // The inner scope has to end before the outcome is tested: the guard's destructor fills
        // m_restoreResult, and the check below would otherwise see the older value.
        SelectionRestorer restore(*m_calls, engine, m_start, m_end, &m_restoreResult);
        const gdw_cell_reference first{c0, top};
        const gdw_cell_reference rowEnd{c1, top};
        const gdw_cell_reference twoRowEnd{c1, top + 1};
        // The chain stops at the first failure, since a snapshot describes what is selected and
        // would be of the wrong cells after a failed select.
        probed = m_calls->selectArea(engine, &first, &rowEnd) == kResultOk &&
                 m_calls->getCellFormat(engine, &row.format) == kResultOk &&
                 m_calls->selectArea(engine, &first, &twoRowEnd) == kResultOk &&
                 m_calls->getCellFormat(engine, &rows.format) == kResultOk;
    }
    if (!probed || m_restoreResult != kResultOk)
        return false;
    return (ShowsBold(row.format) && !ShowsBold(rows.format)) ||
           (ShowsUnderline(row.format) && !ShowsUnderline(rows.format)) ||
           (ShowsFill(row.format) && !ShowsFill(rows.format));
}

std::string CellSorting::getRangeText() {
    // These limits stay in force when the active sheet's own dimensions cannot be read.
    gdw_cell_reference largest{GridwellFile::maxColumns - 1, GridwellFile::maxRows - 1};
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        uint32_t sheet = 0;
        if (gdw_get_active_sheet(m_file->file(), &sheet) == kResultOk)
            (void)gdw_get_sheet_dimensions(m_file->file(), int32_t(sheet), nullptr, &largest);
    }
    // Copies, because only the text leaves the header row out; the saved corners still name the
    // range to sort. Rows 0 to 9 of columns A to C with a header move the upper corner to row 1
    // and read A2:C10. In a selection made upwards, end is the upper corner and is the one moved.
    gdw_cell_reference start = m_start, end = m_end;
    if (m_header) {
        // The header row is not part of the range shown.
        if (start.row < end.row)
            ++start.row;
        else
            ++end.row;
    }
    // Tested on the saved rows, not on the trimmed copies: full columns with a header row still
    // begin at row 0 here and read A:C.
    const bool wholeColumns = std::min(m_start.row, m_end.row) == 0 &&
                              std::max(m_start.row, m_end.row) == largest.row;
    const bool wholeRows = std::min(m_start.column, m_end.column) == 0 &&
                           std::max(m_start.column, m_end.column) == largest.column;
    const std::string a = HeaderHelper::columnLabel(start.column);
    const std::string b = HeaderHelper::columnLabel(end.column);
    if (wholeColumns)
        return a + ":" + b;
    if (wholeRows)
        return std::to_string(start.row + 1) + ":" + std::to_string(end.row + 1);
    return a + std::to_string(start.row + 1) + ":" + b + std::to_string(end.row + 1);
}

void CellSorting::setupSortByLists() {
    m_main.clear();
    m_secondary.clear();
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    const int32_t top = std::min(m_start.row, m_end.row);
    const int32_t c0 = std::min(m_start.column, m_end.column);
    const int32_t c1 = std::max(m_start.column, m_end.column);
    // Declared after the lock and so destroyed before it: the saved range is selected again while
    // the file is still held, also when the loop breaks off.
    SelectionRestorer restore(*m_calls, engine, m_start, m_end, &m_restoreResult);
    const std::string column = Localized("Column");
    for (int32_t c = c0; c <= c1; ++c) {
        const gdw_cell_reference cell{c, top};
        // A failure ends the loop with the entries read so far. Both lists stay equally long, and
        // levelEntry() gives empty text for the columns beyond them.
        if (m_calls->selectCell(engine, &cell) != kResultOk)
            break;
        uint16_t length = 0;
        // The first call passes no buffer and only learns the length; the second one fetches the
        // text.
        if (m_calls->getCellValue(engine, nullptr, &length) != kResultOk)
            break;
        std::vector<uint16_t> buffer(size_t(length) + 1, 0);
        // The count has 16 bits. A length of 5 asks for 6 units, but 65535 plus one would wrap to
        // 0, so the plain length is passed in that case. The buffer is sized in size_t and has the
        // extra unit either way.
        uint16_t read = uint16_t(length + 1);
        if (length == 0xFFFF)
            read = length;
        if (m_calls->getCellValue(engine, buffer.data(), &read) != kResultOk)
            break;
        const std::string text = GridwellDialogUtf8(buffer.data(), length);
        const std::string letters = HeaderHelper::columnLabel(c);
        m_main.push_back(text.empty() ? "(" + column + " " + letters + ")" : text);
        m_secondary.push_back(column + " " + letters);
    }
}

// The entries need no rebuild: both lists are already filled, and activeEntries() picks one by
// m_header.
void CellSorting::hasHeaderRowSwitchFlipped(bool on) {
    m_header = on;
    m_range = getRangeText();
}

// An unknown level is ignored. The index is stored unchecked and keys() adds it to the first
// column, so callers have to pass 0 to span() - 1.
void CellSorting::setLevelIndex(int level, int index) {
    if (level >= 0 && level < kMaxLevels)
        m_index[size_t(level)] = index;
}

void CellSorting::setLevelAscending(int level, bool ascending) {
    if (level >= 0 && level < kMaxLevels)
        m_ascending[size_t(level)] = ascending;
}

std::string CellSorting::levelEntry(int level) const {
    if (level < 0 || level >= kMaxLevels)
        return {};
    const std::vector<std::string>& entries = activeEntries();
    const int index = m_index[size_t(level)];
    return index >= 0 && size_t(index) < entries.size() ? entries[size_t(index)] : std::string();
}

int CellSorting::rowCount(int section) const {
    if (section == 0)
        return 2;
    // One level gives two rows and two give three, the last row being the one that adds a level.
    // Three levels give three rows, as no more can be added.
    if (section == 1)
        return std::min(m_levels + 1, kMaxLevels);
    return 0;
}

int CellSorting::levelForRow(const TableIndex& index) const {
    if (index.section != 1 || index.row < 0 || index.row >= m_levels)
        return -1;
    return index.row;
}

TableCell CellSorting::cell(const TableIndex& index) const {
    TableCell cell;
    if (index.section == 0) {
        cell.selectable = false;
        if (index.row == 0) {
            cell.text = Localized("Sort Range");
            cell.detail = m_range;
        } else if (index.row == 1) {
            cell.text = Localized("Has Header Row");
        }
        return cell;
    }
    if (index.section != 1)
        return cell;
    const int level = levelForRow(index);
    if (level >= 0) {
        cell.text = Localized(level == 0 ? "Sort By" : "Then By");
        cell.detail = levelEntry(level);
    } else if (index.row == m_levels && m_levels < kMaxLevels) {
        cell.text = Localized("Add Level");
    }
    return cell;
}

CellSorting::EditStyle CellSorting::editingStyle(const TableIndex& index) const {
    if (index.section != 1)
        return EditStyle::kNone;
    if (index.row == 0)
        return EditStyle::kNone;
    if (index.row < m_levels)
        return EditStyle::kDelete;
    if (index.row == m_levels && m_levels < kMaxLevels)
        return EditStyle::kInsert;
    return EditStyle::kNone;
}

bool CellSorting::canEditRow(const TableIndex& index) const {
    return index.section == 1 && index.row > 0;
}

bool CellSorting::insertRows() {
    if (m_levels >= kMaxLevels)
        return false;
    // Only the count grows; the new level takes what its slot holds, which is the constructor's
    // column or, after deleteLevel() has reset it, the first column ascending.
    ++m_levels;
    return true;
}

bool CellSorting::deleteLevel(int row) {
    if (m_levels < 2 || row < 1 || row >= m_levels)
        return false;
    const int before = m_levels;
    --m_levels;
    // The last level moves into the gap: column indexes 0, 4, 2 become 0, 2, and the freed slot is
    // reset.
    if (row == 1 && before == 3) {
        m_index[1] = m_index[2];
        m_ascending[1] = m_ascending[2];
        m_index[2] = 0;
        m_ascending[2] = true;
    } else if (row == 1) {
        m_index[1] = 0;
        m_ascending[1] = true;
    } else {
        // Only the last of three levels gets here, so nothing has to move up.
        m_index[2] = 0;
        m_ascending[2] = true;
    }
    return true;
}

std::array<int16_t, 3> CellSorting::keys() const {
    // Level indexes count from the leftmost column, keys from the sheet's first. Two levels with
    // indexes 0 and 1 on a range that begins at column C give 2, 3 and -1.
    const int c = std::min(m_start.column, m_end.column);
    return {int16_t(c + m_index[0]), int16_t(m_levels >= 2 ? c + m_index[1] : -1),
            int16_t(m_levels >= 3 ? c + m_index[2] : -1)};
}

ResultCode CellSorting::sort() {
    // The engine sorts its current selection: a probe that could not put the saved range back
    // must not let another range be sorted.
    if (m_restoreResult != kResultOk)
        return m_restoreResult;
    const std::array<int16_t, 3> k = keys();
    std::lock_guard<GridwellFile> hold(*m_file);
    return m_calls->sortSelection(m_file->file(), k[0], m_ascending[0] ? 1 : 0, k[1],
                                  m_ascending[1] ? 1 : 0, k[2], m_ascending[2] ? 1 : 0,
                                  m_header ? 1 : 0);
}
