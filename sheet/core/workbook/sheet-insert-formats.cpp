// Formats carried into inserted rows and columns, and fitting a row's height to its contents.
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/sheet-structure.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"

#include <algorithm>
#include <vector>

namespace {

// The code below takes any other kind as a column insertion, which is why gdw_copy_row_formats
// turns the remaining kinds away first.
bool InsertRowsKind(const gdw_sheet_change_t* change) {
    return change->kind == GDW_CHANGE_INSERT_ROWS;
}

} // namespace

// Works out the format of an inserted cell from cell, the one just before the inserted block. It
// is the cell's own format, except that a border edge survives only where the cell beyond the
// block has the same one. The block must already be in place, since that far cell is looked up at
// its shifted position.
ResultCode gdw_inserted_cell_xf(const gdw_sheet_change_t* change, const xls_cell_t* cell,
                                uint32_t* xf) {
    if (!change || !cell || !xf || !change->sheet)
        return kErrMissingObject;
    xls_sheet_t* sheet = change->sheet;
    xls_file* wb = gdw_wb_from_sheet(sheet);
    gdw_cache_xf_t own{};
    OSTX_TRY(gdw_get_cell_xf(sheet, cell->col, cell->row, &own));
    gdw_cache_border_t border{};
    OSTX_TRY(gdw_get_border(wb, own.border, &border));
    // With no border line on the cell there is nothing to compare, and its own format index serves
    // as it is.
    if (!std::any_of(std::begin(border.style), std::end(border.style),
                     [](uint32_t s) { return s != 0; })) {
        *xf = cell->xf;
        return kResultOk;
    }
    // The neighbour the inserted block now separates from the cell.
    const uint64_t farCol =
        InsertRowsKind(change) ? cell->col : uint64_t(cell->col) + change->count + 1;
    // With the source in row 4 and 3 rows inserted, the former row 5 is read at 4 + 3 + 1 = 8. The
    // 64-bit sum cannot wrap before the grid check.
    const uint64_t farRow =
        InsertRowsKind(change) ? uint64_t(cell->row) + change->count + 1 : cell->row;
    // Stays zeroed when the far position lies outside the grid, so an edge with a line style then
    // finds no match and is dropped.
    gdw_cache_border_t farBorder{};
    if (farCol < kGdwPackageCols && farRow < kGdwPackageRows) {
        gdw_cache_xf_t far{};
        OSTX_TRY(gdw_get_cell_xf(sheet, uint32_t(farCol), uint32_t(farRow), &far));
        OSTX_TRY(gdw_get_border(wb, far.border, &farBorder));
    }
    gdw_cache_border_t kept{};
    for (int edge = 0; edge < 4; ++edge) {
        if (border.style[edge] == farBorder.style[edge] &&
            border.edge[edge].kind == farBorder.edge[edge].kind) {
            kept.style[edge] = border.style[edge];
            kept.edge[edge] = border.edge[edge];
        }
    }
    // Only the border index is replaced; every other property of the cell's format carries over.
    OSTX_TRY(gdw_find_or_create_border_index(wb, &kept, &own.border));
    return gdw_find_or_create_xf_index(wb, &own, xf);
}

// Works in two passes over the store positions [first, end): it collects the formatted cells of
// the row or column before the block, then creates empty cells with their formats inside it. An
// insertion at index 0 has no such row or column and copies nothing.
ResultCode gdw_copy_row_formats(gdw_cell_cache_t* cache, uint32_t first, uint32_t end,
                                const gdw_sheet_change_t* change) {
    if (!cache || !change || !change->sheet)
        return kErrMissingObject;
    if ((change->kind != GDW_CHANGE_INSERT_ROWS && change->kind != GDW_CHANGE_INSERT_COLS) ||
        change->first == 0 || change->count == 0)
        return kResultOk;
    const bool rows = InsertRowsKind(change);
    const uint32_t source = change->first - 1;
    struct Source {
        uint32_t col, row, xf;
    };
    // Filled before any cell is created, so that the walk by position is over when the store
    // starts to grow.
    std::vector<Source> sources;
    end = std::min(end, gdw_cell_cache_count(cache));
    for (uint32_t pos = first; pos < end; ++pos) {
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
        if (!cell)
            return rc != kResultOk ? rc : kErrFailed;
        if (cell->xf == 0 || (rows ? cell->row : cell->col) != source)
            continue;
        uint32_t xf = 0;
        OSTX_TRY(gdw_inserted_cell_xf(change, cell.get(), &xf));
        sources.push_back({cell->col, cell->row, xf});
    }
    for (uint32_t i = 0; i < change->count; ++i) {
        for (const Source& s : sources) {
            const uint32_t col = rows ? s.col : s.col + i + 1;
            // For a block of 2 rows at row 5 the source is row 4, and i = 0 and 1 give rows 5 and
            // 6.
            const uint32_t row = rows ? s.row + i + 1 : s.row;
            if (col >= kGdwPackageCols || row >= kGdwPackageRows)
                continue;
            xls_value_t empty;
            xls_value_empty(&empty);
            uint32_t pos = 0;
            auto_value_t cell;
            bool inserted = false;
            OSTX_TRY(
                gdw_find_or_insert_cell(change->sheet, col, row, &empty, &pos, &cell, &inserted));
            // A cell that was already there keeps its format.
            if (inserted && cell) {
                cell->xf = uint16_t(s.xf);
                gdw_cell_mark_changed(cell.get());
            }
        }
    }
    return kResultOk;
}

ResultCode gdw_fit_row_to_contents(xls_sheet_t* sheet, bool allow_shrink, bool wrapped_only,
                                   uint32_t row, uint32_t first_col, uint32_t last_col,
                                   gdw_row_measure_fn measure, void* data) {
    if (!gdw_sheet(sheet) || !measure)
        return kErrMissingObject;
    bool hard = false;
    OSTX_TRY(gdw_sheet_row_height_is_hard(sheet, row, &hard));
    if (hard)
        return kResultOk;
    if (wrapped_only) {
        // One cell without wrapping is enough to leave the row's height alone.
        for (uint32_t col = first_col; col <= last_col && col < kGdwPackageCols; ++col) {
            gdw_cache_xf_t xf{};
            OSTX_TRY(gdw_get_cell_xf(sheet, col, row, &xf));
            if (!(xf.align_flags & GDW_XF_WRAP))
                return kResultOk;
        }
    }
    uint32_t needed = 0;
    OSTX_TRY(measure(data, sheet, row, first_col, last_col, &needed));
    // The floor is the sheet's default height: a measured 200 with a default of 255 gives 255.
    if (!allow_shrink)
        needed = std::max(needed, gdw_sheet_default_row_height(sheet));
    uint32_t height = 0;
    OSTX_TRY(gdw_sheet_get_row_height(sheet, row, &height, nullptr));
    // A measure of 0 means no height to set, and an equal height needs no write.
    if (needed == 0 || needed == height)
        return kResultOk;
    // Height only: a hidden row stays hidden, and the height stays a fitted one.
    return gdw_sheet_set_row_info(sheet, row, true, needed, false, 0, false, 0);
}
