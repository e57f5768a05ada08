/*
 * Searches the cells held in each sheet's cell cache, either for text as it is displayed or for
 * formulas that refer to given cells. Both searches go through FindWalkCells, which pins one cell
 * at a time and hands it to a callback that can end the walk. The text search formats each value,
 * compares it with the search text and records matches until the end position or a limit is
 * reached. The reference search resolves references in parsed formulas to absolute corners and
 * lets a predicate decide whether they count.
 */
#include "sheet/core/text/sheet-find.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"

#include <algorithm>
#include <cstdlib>

namespace {

// All four bounds are inclusive, so a rectangle with equal first and last values holds one cell.
bool FindInside(const cell_rect_t& r, int32_t row, int32_t col) {
    return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

// Walks the cells of `sheet` at cache positions [from, to), calling visit(cell) on each pinned
// cell; a nonzero code ends the walk with it.
template <typename Visit>
ResultCode FindWalkCells(gdw_cell_cache_t* cache, uint32_t from, uint32_t to, Visit visit) {
    for (uint32_t pos = from; pos < to; ++pos) {
        // An access can yield no cell without setting a code. That becomes kErrFailed, so the walk
        // never reports success after passing over a position.
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_access(cache, pos, &rc));
        if (!cell)
            return rc != kResultOk ? rc : kErrFailed;
        // Setting stop ends the walk with success, unlike an error code from visit. The caller
        // needs its own flag to tell an early stop from a finished walk.
        bool stop = false;
        OSTX_TRY(visit(cell, &stop));
        if (stop)
            break;
    }
    return kResultOk;
}

} // namespace

ResultCode gdw_format_value_text(xls_file* wb, const xls_locale* locale, const xls_value_t* value,
                                 const uint16_t* format, uint16_t** text) {
    // The output is cleared before formatting, so a failure leaves null. On success the caller
    // owns the text and releases it with std::free.
    if (!text || !value)
        return kErrMissingObject;
    *text = nullptr;
    xls_format_cell_params params{};
    params.value = value;
    params.format = format;
    // The same serial number is a different day in the 1904 date system, so the formatter has to
    // be told which one the workbook uses.
    params.flags = xls_1904_dates(wb) ? 1 : 0;
    params.locale = locale;
    OSTX_TRY(xls_format_cell(&params));
    *text = params.text;
    return kResultOk;
}

uint32_t gdw_find_substring(const uint16_t* text, const uint16_t* search, uint32_t length,
                            bool* found, gdw_find_compare_fn compare) {
    *found = false;
    // This length is also the result when nothing matches, so callers must look at found rather
    // than at the position.
    uint32_t n = text ? uint32_t(ucs2_len(text)) : 0;
    if (!search || !compare)
        return n;
    // The bound keeps each comparison inside the text. With banana and nan, n is 6 and length is
    // 3, so positions 0 to 3 are tried and 2 is returned.
    for (uint32_t at = 0; at + length <= n; ++at) {
        if (compare(text + at, search, length) == 0) {
            *found = true;
            return at;
        }
    }
    return n;
}

ResultCode gdw_find_is_equal_by_formatting_with_flags(
    xls_file* wb, const xls_locale* locale, const auto_value_t* cell, const uint16_t* format,
    const uint16_t* search, uint32_t length, bool match_case, bool whole_cell, bool* found) {
    if (!found || !cell || !search)
        return kErrMissingObject;
    *found = false;
    const xls_value_t* value = cell->value();
    // Values that cannot match leave found false and return success, so one such cell does not end
    // a search over many.
    if (!value || value->kind == XLS_VALUE_RANGE)
        return kResultOk;
    const xls_basic_value_t* basic = nullptr;
    if (xls_basic_value(value, &basic) != kResultOk || !basic)
        return kResultOk;
    // Only numbers and strings are searched by their text. Booleans, errors and arrays do not
    // match, even if their displayed text would contain the search text.
    if (basic->kind != XLS_BASIC_INTEGER && basic->kind != XLS_BASIC_DOUBLE &&
        basic->kind != XLS_BASIC_STRING)
        return kResultOk;
    uint16_t* text = nullptr;
    OSTX_TRY(gdw_format_value_text(wb, locale, value, format, &text));
    gdw_find_compare_fn compare = match_case ? ucs2_ncmp : ucs2_ncmpi;
    // The length test is needed because compare looks at only the first length characters: without
    // it, a search for apple would accept applesauce as a whole cell. A null text is not found in
    // either branch.
    if (whole_cell) {
        *found = text && ucs2_len(text) == length && compare(text, search, length) == 0;
    } else {
        (void)gdw_find_substring(text, search, length, found, compare); // position not needed
    }
    std::free(text);
    return kResultOk;
}

ResultCode gdw_find_with_flags(xls_file* wb, const xls_locale* locale, const uint16_t* search,
                               const gdw_find_replace_params_t* params, xls_apos_sheet* stop,
                               gdw_cache_search_stop_t* reason, xls_array* matches) {
    if (!wb || !search || !params || !stop || !reason || !matches)
        return kErrMissingObject;
    *matches = xls_array{};
    matches->mem = &wb->pool.mem;
    matches->element_size = sizeof(xls_apos_sheet);
    matches->steps_per_block = 100;
    int32_t first = xls_sheet_index(params->first_sheet);
    int32_t last = xls_sheet_index(params->last_sheet);
    // Looking the index up again confirms that first_sheet belongs to this workbook, not just that
    // it has a plausible index in another.
    if (first < 0 || last < first || xls_sheet_handle(wb, first) != params->first_sheet)
        return kErrBadArgument;
    uint32_t length = uint32_t(ucs2_len(search));
    // Counts across all sheets, so cell_limit bounds the whole call and not each sheet.
    uint32_t examined = 0;
    *reason = GDW_SEARCH_END;
    *stop = {params->first_sheet, {params->start_row, params->start_col}};
    bool match_case = (params->flags & GDW_FIND_MATCH_CASE) != 0;
    bool whole_cell = (params->flags & GDW_FIND_WHOLE_CELL) != 0;
    for (int32_t index = first; index <= last; ++index) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, index);
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
        if (!cache)
            continue;
        // The start position applies only to the first sheet and the end position only to the
        // last; sheets between them are walked in full. If both are the same sheet, both bounds
        // apply. The position found for the end cell is itself excluded.
        uint32_t from = index == first ? gdw_cell_cache_find_pos(cache, params->start_col,
                                                                 params->start_row, nullptr)
                                       : 0;
        uint32_t to = index == last ? gdw_cell_cache_find_pos(cache, params->end_col,
                                                              params->end_row, nullptr)
                                    : gdw_cell_cache_count(cache);
        bool done = false;
        // halt ends the walk of the current sheet and done ends the loop over sheets, so a limit
        // has to set both.
        OSTX_TRY(FindWalkCells(cache, from, to, [&](auto_value_t& cell, bool* halt) -> ResultCode {
            uint32_t col = cell->col;
            uint32_t row = cell->row;
            xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
            OSTX_TRY(xls_read_cell(sheet, col, row, &info, locale));
            bool found = false;
            OSTX_TRY(gdw_find_is_equal_by_formatting_with_flags(wb, locale, &info.value,
                                                                info.format_text, search, length,
                                                                match_case, whole_cell, &found));
            *stop = {sheet, {uint16_t(row), uint8_t(col)}};
            // stop was set just above, before the match test. It therefore names the last cell
            // examined, matching or not, and the same value is what gets stored as a match.
            if (found) {
                OSTX_TRY(xls_array_insert(matches, matches->count, stop));
                // A limit of zero means no limit. The match limit is tested first and returns at
                // once, so it is the reason reported when one cell reaches both limits.
                if (params->match_limit && matches->count == params->match_limit) {
                    *reason = GDW_SEARCH_MATCHES;
                    *halt = done = true;
                    return kResultOk;
                }
            }
            ++examined;
            if (params->cell_limit && examined >= params->cell_limit) {
                *reason = GDW_SEARCH_CELL_LIMIT;
                *halt = done = true;
            }
            return kResultOk;
        }));
        if (done)
            break;
    }
    return kResultOk;
}

namespace {

// The formula cells of every sheet that skip(row, col) lets through with a reference or range on
// sheet whose corners (p, q) satisfy hit(p, q), each once, in sheet and cell order.
template <typename Skip, typename Hit>
ResultCode FindReferencesIf(xls_file* wb, xls_simple_array* hits, xls_sheet_t* sheet, Skip skip,
                            Hit hit) {
    // hits is reset without releasing earlier content. On success the caller owns its data.
    if (!wb || !hits || !sheet)
        return kErrMissingObject;
    *hits = xls_simple_array{sizeof(xls_apos_sheet), 0, 0, 10, nullptr};
    uint32_t sheets = xls_sheet_count(wb);
    ResultCode rc = kResultOk;
    for (uint32_t s = 0; s < sheets && rc == kResultOk; ++s) {
        xls_sheet_t* here = xls_sheet_handle(wb, int32_t(s));
        gdw_cell_cache_t* cache = xls_sheet_cell_info_array(here);
        if (!cache)
            continue;
        rc = FindWalkCells(
            cache, 0, gdw_cell_cache_count(cache), [&](auto_value_t& cell, bool*) -> ResultCode {
                const xls_value_t* value = cell.value();
                if (value->kind != XLS_VALUE_FORMULA || !xls_is_parsed_expr(&value->formula.expr))
                    return kResultOk;
                int32_t row = int32_t(cell->row);
                int32_t col = int32_t(cell->col);
                if (skip(row, col))
                    return kResultOk;
                const xls_packed_expr_t* packed = &value->formula.expr;
                // A shared formula's cell holds a node that leads to the common expression, so the
                // scan moves to that expression's nodes. The base stays this cell's position,
                // which is why relative references resolve differently for each cell sharing it.
                const xls_expr_t* root = expr_root_expr(packed);
                if (root && root->op == XLS_OP_SHARED)
                    packed = expr_shared_expr(root);
                if (!packed || !xls_is_parsed_expr(packed))
                    return kResultOk;
                bool on_sheet = here == sheet;
                // A reference without a sheet means the formula's own sheet, so it counts only
                // when the formula lies on the sheet being searched for.
                auto names_sheet = [&](const xls_sheet_t* named) {
                    return named == sheet || (!named && on_sheet);
                };
                cell_t base{row, col};
                // The nodes are scanned as a flat array, without following the tree, because only
                // the references matter and not where they stand in the formula.
                for (uint16_t i = 0; i < packed->count; ++i) {
                    const xls_expr_t* node = &packed->nodes[i];
                    cell_t p;
                    cell_t q;
                    if (node->op == XLS_OP_CELLREF) {
                        if (!names_sheet(node->u.cellref.sheet))
                            continue;
                        expr_abs_pos(&p, &node->u.cellref, &base);
                        // A single cell is treated as a range with equal corners, so hit needs
                        // only one form.
                        q = p;
                    } else if (node->op == XLS_OP_CONSTANT &&
                               node->u.value.kind == XLS_VALUE_RANGE && node->u.value.range) {
                        const xls_range_ref_t* r = node->u.value.range;
                        // Ranges that span several sheets are left out. A last corner without a
                        // sheet takes the sheet of the first.
                        if (r->last.sheet && r->last.sheet != r->first.sheet)
                            continue;
                        if (!names_sheet(r->first.sheet))
                            continue;
                        expr_abs_pos(&p, &r->first, &base);
                        expr_abs_pos(&q, &r->last, &base);
                    } else {
                        continue;
                    }
                    if (hit(p, q)) {
                        // Returning at the first hit is what keeps a formula with several matching
                        // references from being listed twice. The casts fit a sheet of 65536 rows
                        // and 256 columns.
                        xls_apos_sheet hit{here, {uint16_t(row), uint8_t(col)}};
                        return xls_simple_array_insert(hits, hits->count, &hit);
                    }
                }
                return kResultOk;
            });
    }
    // A failure discards what was collected so far, so the caller never receives a partial list
    // and has nothing to free.
    if (rc != kResultOk) {
        std::free(hits->data);
        *hits = xls_simple_array{sizeof(xls_apos_sheet), 0, 0, 10, nullptr};
    }
    return rc;
}

} // namespace

ResultCode gdw_find_references(xls_file* wb, xls_simple_array* hits, xls_sheet_t* sheet,
                               cell_rect_t a, cell_rect_t b) {
    return FindReferencesIf(
        wb, hits, sheet,
        [&](int32_t row, int32_t col) {
            return FindInside(a, row, col) || FindInside(b, row, col);
        },
        [&](const cell_t& p, const cell_t& q) {
            // Both corners must lie in the same rectangle, which places the whole range inside it.
            // A range from row 3 to row 6 does not count for a rectangle ending at row 4, nor does
            // one with a corner in each rectangle.
            return (FindInside(a, p.row, p.col) && FindInside(a, q.row, q.col)) ||
                   (FindInside(b, p.row, p.col) && FindInside(b, q.row, q.col));
        });
}

ResultCode gdw_find_references_meeting(xls_file* wb, xls_simple_array* hits, xls_sheet_t* sheet,
                                       cell_rect_t r) {
    // No cell is skipped, so formulas inside r are reported too when they refer to it.
    return FindReferencesIf(
        wb, hits, sheet, [](int32_t, int32_t) { return false; },
        [&](const cell_t& p, const cell_t& q) {
            // Overlap is enough here. Relative corners can resolve in either order, hence min and
            // max: rows 8 and 2 against r's rows 5 to 10 give 8 >= 5 and 2 <= 10, a hit, while
            // rows 2 to 4 fail because 4 < 5. Columns must overlap as well.
            return std::max(p.row, q.row) >= r.first_row && std::min(p.row, q.row) <= r.last_row &&
                   std::max(p.col, q.col) >= r.first_col && std::min(p.col, q.col) <= r.last_col;
        });
}
