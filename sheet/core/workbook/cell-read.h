// How the evaluator, the dependency list and the database criteria reach cells: one place that
// fetches a cell pinned, gives the pin back and reads a cell's number format, over the sheet's
// cell store.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cstdint>

struct xls_locale;

/// The cell at (col, row) of sheet, pinned, or null when it has no record (result 0). Positions
/// outside the sheet's grid have no record.
OSTX_NODISCARD ResultCode xls_cell_fetch(xls_sheet_t* sheet, int32_t col, int32_t row,
                                         xls_cell_t** out);
/// Gives back the pin of a fetched cell (null is ignored).
void xls_cell_release(xls_cell_t* cell);

/// A walk over the stored cells of a rectangle of one sheet, row by row and column by column:
/// for each row it finds where the row's cells inside the rectangle begin and end in the store
/// (two searches of the keys, none for a row the rectangle holds no cell of), then hands out
/// the positions between, so that empty cells cost nothing, no page is reached for a cell
/// outside the rectangle, and every cell's page is reached once per walk. The cells it hands out
/// are those xls_cell_fetch would give for the same positions (nothing outside the sheet's grid).
/// The store must not gain or lose cells while the walk lasts.
struct xls_rect_walk_t {
    gdw_cell_cache_t* cache = nullptr;
    uint32_t position = 0;
    /// The end of the run of positions from position on that lie inside the rectangle: they
    /// are handed out without reading their keys.
    uint32_t run_end = 0;
    uint32_t first_col = 0;
    uint32_t last_col = 0;
    uint32_t last_row = 0;
    /// Nothing left (an empty rectangle, a marker sheet, or past the last cell).
    bool done = true;
};

/// Starts a walk over rect of sheet. A sheet without a cell store fails as xls_cell_fetch does
/// (unless the rectangle holds no position of the grid).
OSTX_NODISCARD ResultCode xls_rect_walk_begin(xls_sheet_t* sheet, const cell_rect_t& rect,
                                              xls_rect_walk_t* walk);
/// The next stored cell of the walk, pinned (give it back with xls_cell_release), or null at the
/// end (result 0). A page that cannot come back gives its code.
OSTX_NODISCARD ResultCode xls_rect_walk_next(xls_rect_walk_t* walk, xls_cell_t** out);
/// xls_rect_walk_next, with a cell of the current run handed out in line: for walks that take
/// each cell's value and little else (a SUM over a row's cells).
[[gnu::always_inline]] OSTX_NODISCARD inline ResultCode xls_rect_walk_step(xls_rect_walk_t* walk,
                                                                           xls_cell_t** out) {
    if (walk->done || walk->position >= walk->run_end)
        return xls_rect_walk_next(walk, out);
    ResultCode rc = kResultOk;
    *out = gdw_cell_cache_access(walk->cache, walk->position, &rc);
    if (rc != kResultOk) {
        *out = nullptr;
        return rc;
    }
    ++walk->position;
    return kResultOk;
}
/// The next stored cells of the walk as a run (gdw_cell_cache_access_run): *first pinned (give
/// it back with xls_cell_release once done with all of them), (*first)[i] for i below *count
/// the cells that follow it in the walk. Null and 0 at the end (result 0); a page that cannot
/// come back gives its code.
OSTX_NODISCARD ResultCode xls_rect_walk_run(xls_rect_walk_t* walk, xls_cell_t** first,
                                            uint32_t* count);
/// The number-format index and text of the cell at (col, row) (index 0 and General's text for a
/// cell without record).
OSTX_NODISCARD ResultCode xls_cell_number_format(xls_sheet_t* sheet, int32_t col, int32_t row,
                                                 const xls_locale* locale, uint32_t* index,
                                                 const uint16_t** text);
/// The used area of a sheet as a rectangle (from A1 to its last row and column).
OSTX_NODISCARD ResultCode xls_used_rect(xls_sheet_t* sheet, cell_rect_t* out);

/// While one lives, xls_used_rect on this thread answers each sheet from its first answer for
/// as long as the sheet's store holds as many cells as it did then: for walks that add, remove
/// and move no cell and change no selection (the list build, a recalculation of the list),
/// which ask once per reference. A .xls sheet's used area is read from the stream each time.
/// One made while another lives leaves the outer one in charge.
class xls_used_rect_memo {
public:
    xls_used_rect_memo();
    ~xls_used_rect_memo();
    xls_used_rect_memo(const xls_used_rect_memo&) = delete;
    xls_used_rect_memo& operator=(const xls_used_rect_memo&) = delete;
    /// Sheets answered from memory at once.
    static constexpr uint32_t kSheets = 8;
    struct Entry {
        xls_sheet_t* sheet = nullptr;
        uint32_t cells = 0;
        cell_rect_t used{};
    };
    Entry entries[kSheets];
    uint32_t next = 0;
    /// Answers from memory (for measurement and tests).
    uint64_t hits = 0;

private:
    bool m_active = false;
};
/// Narrows rect to the sheet's used area (it may come out empty: first past last).
OSTX_NODISCARD ResultCode xls_clip_to_used(xls_sheet_t* sheet, cell_rect_t* rect);
/// Position of a sheet in its workbook, -1 for null, a marker or a sheet not in it.
int32_t xls_sheet_position(const xls_sheet_t* sheet);
/// The sheet at a position of a workbook, or null.
xls_sheet_t* xls_sheet_at(xls_file* wb, int32_t position);
/// True for the deleted-sheet and workbook markers that a reference may hold.
inline bool xls_sheet_is_marker(const xls_sheet_t* sheet) {
    return sheet == XLS_SHEET_DELETED || sheet == XLS_SHEET_WORKBOOK;
}
