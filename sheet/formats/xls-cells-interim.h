// Interim cell access for the evaluator and the dependency list while the paged cell store is
// being built: the same record and calls, over a plain sorted table per sheet. Goes away when
// the cell store arrives.
#pragma once

#include "core/result.h"
#include "sheet/core/xls-expr-pos.h"
#include "sheet/core/xls-value.h"

#include <cstdint>

struct xls_file;
struct xls_sheet_t;
struct xls_locale;

struct xls_cell_link_t {
    xls_sheet_t* sheet;
    uint32_t position;
};

/// One cell.
struct xls_cell_t {
    uint32_t col;
    uint32_t row;
    uint16_t xf;
    uint8_t flags;
    uint8_t pin;
    /// Formula list link (next formula, or a plain cell's first parent).
    xls_cell_link_t link;
    xls_value_t value;
};

/// Flag bits of xls_cell_t::flags.
enum : uint8_t { XLS_CELL_CHANGED = 0x04, XLS_CELL_WRITTEN = 0x08 };

struct gdw_cell_cache_t;
struct gdw_cell_cache_it_t {
    gdw_cell_cache_t* cache;
    int32_t position;
};

gdw_cell_cache_t* xls_sheet_cell_info_array(xls_sheet_t* sheet);
uint32_t gdw_cell_cache_count(gdw_cell_cache_t* cache);
uint32_t gdw_cell_cache_find_pos(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                 ResultCode* error);
xls_cell_t* gdw_cell_cache_find_cell(gdw_cell_cache_t* cache, uint32_t col, uint32_t row,
                                     ResultCode* error);
xls_cell_t* gdw_cell_cache_access(gdw_cell_cache_t* cache, uint32_t pos, ResultCode* error);
OSTX_NODISCARD ResultCode gdw_cell_cache_insert(gdw_cell_cache_t* cache, uint32_t pos,
                                                const xls_cell_t* cell);
OSTX_NODISCARD ResultCode gdw_cell_cache_remove(gdw_cell_cache_t* cache, uint32_t pos);
void gdw_cell_cache_init_it(gdw_cell_cache_t* cache, gdw_cell_cache_it_t* it);
xls_cell_t* gdw_cell_cache_next_cell(gdw_cell_cache_it_t* it, ResultCode* error);
xls_cell_t* gdw_cell_cache_prior_cell(gdw_cell_cache_it_t* it);
/// Frees every sheet table of the workbook (the interim store's end of a workbook).
void xls_interim_cells_release(xls_file* wb);

inline bool gdw_cell_pin(xls_cell_t* cell) {
    if (!cell || cell->pin == 255)
        return false;
    ++cell->pin;
    return true;
}
inline void gdw_cell_unpin(xls_cell_t* cell) {
    if (cell && cell->pin > 1)
        --cell->pin;
}
inline void gdw_cell_mark_changed(xls_cell_t* cell) {
    cell->flags = uint8_t((cell->flags | XLS_CELL_CHANGED) & ~XLS_CELL_WRITTEN);
}

/// Used area of a sheet; an empty sheet gives first > last.
OSTX_NODISCARD ResultCode xls_sheet_dimensions(xls_sheet_t* sheet, cell_rect_t* out);

/// The number-format index of a cell: interim, the XF index stands for it.
uint16_t xls_interim_cell_number_format(const xls_cell_t* cell);

/// Unsupported cells of a workbook.
OSTX_NODISCARD ResultCode xls_add_unsupported_cell(xls_file* wb, xls_apos_sheet where);
const xls_apos_sheet* xls_unsupported_cells(xls_file* wb, uint32_t* count);

/// Number formats (built-in ids below 164; the workbook's own from 164).
const uint16_t* xls_get_number_format(xls_file* wb, uint32_t index, const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_find_or_create_number_format(xls_file* wb, const uint16_t* text,
                                                           uint32_t* index,
                                                           const xls_locale* locale);
