// Rows, columns, panes and sheets: inserting and deleting rows and columns at the selection,
// hiding and unhiding them, freezing panes at the scroll position, going to a typed cell and
// deleting a sheet. Each keeps the frozen extent, the selection, the header caches and the
// tiles in step with the changed sheet.
#include "app/sheet/gridwell-commands.h"

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-file.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <mutex>

// ---- Insert and delete ----

ResultCode GridwellCommands::Insert(bool rows) {
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    ResultCode rc = m_view.getSelection(&r1, &c1, &r2, &c2);
    int32_t first = 0, count = 0;
    if (rc == kResultOk) {
        first = rows ? std::min(r1, r2) : std::min(c1, c2);
        count = (rows ? std::abs(r2 - r1) : std::abs(c2 - c1)) + 1;
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = rows ? gdw_insert_rows(m_file->file(), first, count)
                  : gdw_insert_cols(m_file->file(), first, count);
    }
    bool restored = false;
    if (rc == kResultOk) {
        rc = m_view.setSelection(r1, c1, r2, c2);
        restored = rc == kResultOk;
    }
    m_view.invalidateWorkbook();
    (void)m_view.resetFormulaBarTextAndKeyboard();
    if (!restored)
        return rc;
    // Rows or columns inserted inside the frozen block widen it.
    gdw_cell_reference extent = m_view.frozenExtentCellRef();
    int32_t& edge = rows ? extent.row : extent.column;
    if (edge <= first)
        return kResultOk;
    edge += count;
    m_view.setFrozenExtentCellRef(extent);
    return m_view.refreshFreezePanes();
}

void GridwellCommands::insertRows() {
    if (refuseWhenLocked())
        return;
    Report(Insert(true));
    m_view.clearLabelInfoCaches();
}

void GridwellCommands::insertColumns() {
    if (refuseWhenLocked())
        return;
    Report(Insert(false));
    m_view.clearLabelInfoCaches();
}

ResultCode GridwellCommands::Delete(bool rows) {
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    ResultCode rc = m_view.getSelection(&r1, &c1, &r2, &c2);
    if (rc != kResultOk) {
        (void)m_view.resetFormulaBarTextAndKeyboard();
        return rc;
    }
    const int32_t first = rows ? std::min(r1, r2) : std::min(c1, c2);
    const int32_t count = (rows ? std::abs(r2 - r1) : std::abs(c2 - c1)) + 1;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = rows ? gdw_delete_rows(m_file->file(), first, count)
                  : gdw_delete_cols(m_file->file(), first, count);
    }
    if (rc == kResultOk)
        rc = m_view.setSelection(r1, c1, r2, c2);
    if (rc == kResultOk) {
        gdw_cell_reference extent = m_view.frozenExtentCellRef();
        int32_t& edge = rows ? extent.row : extent.column;
        if (first < edge) {
            // Deleting past the frozen block's edge takes the whole block, never below 0.
            edge = std::max(edge - count, 0);
            m_view.setFrozenExtentCellRef(extent);
            rc = m_view.refreshFreezePanes();
        }
    }
    (void)m_view.resetFormulaBarTextAndKeyboard();
    return rc;
}

ResultCode GridwellCommands::deleteRow() {
    if (refuseWhenLocked())
        return kResultOk;
    return Delete(true);
}

ResultCode GridwellCommands::deleteColumn() {
    if (refuseWhenLocked())
        return kResultOk;
    return Delete(false);
}

void GridwellCommands::performCurrentDelayedAction(int action) {
    ResultCode rc = kResultOk;
    switch (action) {
    case kGridwellDelayedDeleteColumn:
        rc = deleteColumn();
        break;
    case kGridwellDelayedDeleteRow:
        rc = deleteRow();
        break;
    case kGridwellDelayedDeleteSheet:
        rc = deleteSheet(m_view.sheetNumber());
        break;
    default:
        ConsoleLog("performCurrentDelayedAction called with no action to perform");
        m_view.invalidateWorkbook();
        return;
    }
    m_view.invalidateWorkbook();
    // The headers' labels moved with the rows or columns.
    m_view.clearLabelInfoCaches();
    Report(rc);
}

// ---- Hide and unhide ----

void GridwellCommands::hideUnhide(int item) {
    const bool rows = item == 20 || item == 21;
    const bool unhide = item == 21 || item == 23;
    if (item < 20 || item > 23)
        return;
    // A locked workbook refuses these in the engine too; the user hears why first.
    if (refuseWhenLocked())
        return;
    gdw_cell_reference start{}, end{};
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_file* engine = m_file->file();
        rc = SetDpi();
        if (rc == kResultOk)
            rc = gdw_get_selection(engine, &start, &end);
        if (rc == kResultOk) {
            // One row (column) selected: the one above (left) is unhidden with it, as a hidden
            // row can only be reached from its neighbours.
            if (rows && unhide && start.row == end.row)
                start.row = std::max(start.row - 1, 0);
            if (!rows && unhide && start.column == end.column)
                start.column = std::max(start.column - 1, 0);
            if (rows)
                rc = unhide ? gdw_unhide_rows(engine, start.row, end.row)
                            : gdw_hide_rows(engine, start.row, end.row);
            else
                rc = unhide ? gdw_unhide_columns(engine, start.column, end.column)
                            : gdw_hide_columns(engine, start.column, end.column);
        }
    }
    const GridwellViewRect s = m_view.selectionRect();
    if (rows)
        m_view.invalidateRect({0, s.y, FLT_MAX, FLT_MAX});
    else
        m_view.invalidateRect({s.x, 0, FLT_MAX, FLT_MAX});
    if (rc != kResultOk) {
        Report(rc);
        m_view.clearLabelInfoCaches();
        return;
    }
    const gdw_cell_reference extent = m_view.frozenExtentCellRef();
    const int32_t first = rows ? std::min(start.row, end.row) : std::min(start.column, end.column);
    if (first < (rows ? extent.row : extent.column))
        Report(m_view.refreshFreezePanes());
    m_view.clearLabelInfoCaches();
}

// ---- Panes ----

void GridwellCommands::toggleFreezePanes() {
    if (refuseWhenLocked())
        return;
    const ResultCode rc =
        m_view.isFreezingPanes() ? m_view.unfreezePanesAndClearPref(true) : freezePanes();
    m_view.invalidateFullRect();
    Report(rc);
    m_view.clearLabelInfoCaches();
}

ResultCode GridwellCommands::freezePanes() {
    if (refuseWhenLocked())
        return kResultOk;
    const GridwellPoint o = m_view.contentOffset();
    const GridwellViewRect active = m_view.activeCell();
    const double scale = m_view.viewScale();
    int32_t x = 0, y = 0;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_file* engine = m_file->file();
        OSTX_TRY(SetDpi());
        gdw_cell_reference topLeft{};
        OSTX_TRY(gdw_get_cell_reference_at_location(
            engine, m_view.sheetNumber(), int32_t(scale * o.x), int32_t(scale * o.y), &topLeft));
        OSTX_TRY(gdw_get_cell_bounds_from_reference(engine, m_view.sheetNumber(), &topLeft, &x, &y,
                                                    nullptr, nullptr));
    }
    // The scroll position snaps to the top left visible cell's corner.
    const GridwellPoint offset{x / scale, y / scale};
    m_view.setContentOffset(offset);
    // The active cell in the first column freezes rows only; in the first row, columns only.
    GridwellPoint extent{active.x, active.y};
    if (active.x == 0)
        extent = {offset.x, active.y};
    else if (active.y == 0)
        extent = {active.x, offset.y};
    return m_view.freezePanesAtContentOffset(offset, extent, true);
}

// ---- Go to cell ----

bool GridwellCommands::parseCellReference(const std::string& text, int32_t* column, int32_t* row) {
    // Both stop growing once past the sheet's limit, so that no length of text wraps them
    // round to another cell.
    int64_t col = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int letter = 0;
        if (c >= 'a' && c <= 'z')
            letter = c - 'a' + 1;
        else if (c >= 'A' && c <= 'Z')
            letter = c - 'A' + 1;
        else
            break;
        if (col <= GridwellFile::maxColumns)
            col = col * 26 + letter;
    }
    int64_t r = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9')
            break;
        if (r <= GridwellFile::maxRows)
            r = r * 10 + (c - '0');
    }
    if (col == 0 || r == 0 || col > GridwellFile::maxColumns || r > GridwellFile::maxRows)
        return false;
    *column = int32_t(col);
    *row = int32_t(r);
    return true;
}

ResultCode GridwellCommands::goToCell(const std::string& reference) {
    int32_t column = 0, row = 0;
    if (!parseCellReference(reference, &column, &row)) {
        if (m_services.alerts != nullptr)
            m_services.alerts->Show(GridwellAlerts::invalidCellRef(), {});
        return kGridwellInvalidCellRef;
    }
    const gdw_cell_reference cell{column - 1, row - 1};
    int32_t x = 0, y = 0, width = 0, height = 0;
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = SetDpi();
        if (rc == kResultOk)
            rc = gdw_get_cell_bounds_from_reference(m_file->file(), m_view.sheetNumber(), &cell, &x,
                                                    &y, &width, &height);
    }
    if (rc != kResultOk)
        return rc;
    if (width < 1 || height < 1) {
        // A hidden row or column: the selection stays where it is.
        if (m_services.alerts != nullptr)
            m_services.alerts->Show(GridwellAlerts::gotoCellNotVisible(), {});
        return kResultOk;
    }
    (void)m_view.setSelection(cell.row, cell.column, cell.row, cell.column);
    m_view.scrollCellToVisible(cell, true);
    return kResultOk;
}

// ---- Sheets ----

ResultCode GridwellCommands::deleteSheet(int index) {
    if (refuseWhenLocked())
        return kResultOk;
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    uint32_t count = 0;
    ResultCode rc = gdw_get_sheet_count(engine, &count);
    int worksheets = 0;
    for (uint32_t i = 0; rc == kResultOk && i < count && worksheets < 2; ++i) {
        bool chart = false;
        rc = gdw_chart_is_chart_sheet(engine, int32_t(i), &chart);
        if (rc == kResultOk && !chart)
            ++worksheets;
    }
    if (rc != kResultOk)
        return rc;
    if (worksheets < 2)
        return kGridwellLastDataSheet;
    rc = gdw_delete_sheet(engine, index);
    // The engine's search ended with the sheet list; a sheet it refused still rebuilt the list.
    if (m_services.sheetsChanged)
        m_services.sheetsChanged();
    if (rc != kResultOk)
        return rc;
    m_view.setSheet(m_view.findDisplayableSheetNear(m_view.sheetNumber()));
    m_view.invalidateWorkbook();
    return kResultOk;
}
