// Finding cells by the text they show, in bounded steps that a caller resumes, and finding the
// formula cells whose references point into given rectangles of a sheet.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"

#include <cstdint>

struct xls_file;
struct xls_locale;
struct xls_sheet_t;

/// Bits of gdw_find_replace_params_t::flags.
enum : uint8_t { GDW_FIND_MATCH_CASE = 0x01, GDW_FIND_WHOLE_CELL = 0x02 };

/// One search request: from the start cell of the first sheet (included) to the end cell of the
/// last sheet (excluded).
struct gdw_find_replace_params_t {
    xls_sheet_t* first_sheet;
    uint16_t start_row;
    uint8_t start_col;
    xls_sheet_t* last_sheet;
    uint16_t end_row;
    uint8_t end_col;
    /// Cells to examine in this call at most; 0: no limit.
    uint32_t cell_limit;
    /// Matches after which to stop; 0: no limit.
    uint32_t match_limit;
    uint8_t flags;
};

/// Why a search returned.
enum gdw_cache_search_stop_t : uint32_t {
    GDW_SEARCH_MATCHES = 0,
    GDW_SEARCH_END = 1,
    GDW_SEARCH_CELL_LIMIT = 2,
};

/// The value's display text under a number format (malloc UCS-2 in *text, the caller frees it),
/// dates counted as the workbook counts them. kErrMissingObject for a null text place or value;
/// kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_format_value_text(xls_file* wb, const xls_locale* locale,
                                                const xls_value_t* value, const uint16_t* format,
                                                uint16_t** text);

/// Compares `length` units of search at every position of text with compare (0 = equal); sets
/// *found at the first equal position and answers it, else answers the length of text.
using gdw_find_compare_fn = int (*)(const uint16_t* a, const uint16_t* b, size_t n);
uint32_t gdw_find_substring(const uint16_t* text, const uint16_t* search, uint32_t length,
                            bool* found, gdw_find_compare_fn compare);

/// Whether the cell's shown text holds (or, whole_cell, is) the search text. Only numbers and
/// texts, plain or a formula's result, take part. kErrMissingObject for null out-pointers;
/// kErrNoMemory.
OSTX_NODISCARD ResultCode gdw_find_is_equal_by_formatting_with_flags(
    xls_file* wb, const xls_locale* locale, const auto_value_t* cell, const uint16_t* format,
    const uint16_t* search, uint32_t length, bool match_case, bool whole_cell, bool* found);

/// Searches the span of params for search. The matches array is set up here (through wb's memory
/// callbacks; the caller frees it with xls_array_free) and receives {sheet, row, column} of each
/// match. *stop is the last match when the wanted number was reached, else the last cell
/// examined. A failing read or comparison ends the search with its code. kErrMissingObject,
/// kErrBadArgument for sheets not of wb or a last sheet before the first.
OSTX_NODISCARD ResultCode gdw_find_with_flags(xls_file* wb, const xls_locale* locale,
                                              const uint16_t* search,
                                              const gdw_find_replace_params_t* params,
                                              xls_apos_sheet* stop, gdw_cache_search_stop_t* reason,
                                              xls_array* matches);

/// The formula cells of every sheet (outside both rectangles) with a reference or range on
/// sheet lying wholly inside `a` or wholly inside `b`, each once, in sheet and cell order, as
/// {sheet, row, column} in *hits (set up here, C heap, the caller frees data). On failure the
/// array is freed and empty.
OSTX_NODISCARD ResultCode gdw_find_references(xls_file* wb, xls_simple_array* hits,
                                              xls_sheet_t* sheet, cell_rect_t a, cell_rect_t b);
/// The formula cells of every sheet with a reference or range on sheet that shares at least one
/// cell with r (wherever the formula lies), as gdw_find_references gives them.
OSTX_NODISCARD ResultCode gdw_find_references_meeting(xls_file* wb, xls_simple_array* hits,
                                                      xls_sheet_t* sheet, cell_rect_t r);
