/*
 * Turns a criteria range into lists of tests and collects the numbers of the database rows that
 * pass them. Parsing maps each criteria header to a database column, then stores a test, an
 * operand and that column for each cell below it. Collecting walks the database rows, drops values
 * by kind according to the flags, and asks the matcher about those left. The parsed list owns its
 * memory, so it must outlive the matching and then be freed as a whole. Both ranges may span
 * several sheets, and a deleted reference is refused before any rectangle is computed from it.
 */
#include "sheet/core/text/db-criteria.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-eval.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Either end may carry a marker in place of a real sheet. Callers test this first, because the
// resolving code goes on to use the sheet handles.
bool IsDeleted(const xls_range_ref_t* r) {
    return xls_sheet_is_marker(r->first.sheet) || xls_sheet_is_marker(r->last.sheet);
}

/// Sheets (positions), rectangle and workbook of a range; false when a sheet is unknown.
bool Resolve(const xls_range_ref_t* range, xls_recalc_env* env, int32_t* first, int32_t* last,
             cell_rect_t* rect, xls_file** wb) {
    xls_sheet_t* a = nullptr;
    xls_sheet_t* b = nullptr;
    expr_range_to_rect(range, &env->cell, env->sheet, rect, &a, &b);
    *first = xls_sheet_position(a);
    *last = xls_sheet_position(b);
    // A negative position means that the sheet was not found, which callers report as a deleted
    // reference.
    if (*first < 0 || *last < 0)
        return false;
    // Callers loop upwards from first to last, so a range written backwards, say positions 3 to 1,
    // becomes 1 to 3 instead of giving no sheets.
    if (*first > *last)
        std::swap(*first, *last);
    *wb = xls_wb_from_sheet(a);
    return true;
}

// Reduces an array to its first element and passes other values through. The result is null for a
// null input or an array without elements, so callers must test it; it points into the value given
// and is not to be freed.
const xls_basic_value_t* FirstOf(const xls_basic_value_t* b) {
    if (b && b->kind == XLS_BASIC_ARRAY)
        return (b->array.rows > 0 && b->array.columns && b->array.elements) ? &b->array.elements[0]
                                                                            : nullptr;
    return b;
}

// Each operand is a separate allocation that may own further data, so its contents go first, then
// the operand, then the array. Only the first count entries are read.
void FreeConditions(xls_database_condition_t* conditions, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        xls_free_value(conditions[i].operand);
        std::free(conditions[i].operand);
    }
    std::free(conditions);
}

} // namespace

ResultCode xls_find_col_of_field(const xls_range_ref_t* database, const xls_value_t* field,
                                 int32_t* column, xls_recalc_env* env) {
    *column = -1;
    const xls_basic_value_t* fb = nullptr;
    // Numbers and booleans select by position; a field of another kind is turned into text and
    // compared with the headers.
    if (xls_basic_value(field, &fb) == kResultOk && fb &&
        (fb->kind == XLS_BASIC_INTEGER || fb->kind == XLS_BASIC_DOUBLE ||
         fb->kind == XLS_BASIC_BOOL)) {
        if (IsDeleted(database))
            return kErrXlsDeletedRef;
        const int64_t n = xls_basic_value_tolong(fb);
        cell_rect_t rect;
        // Positions count from the left edge of the range: with first_col 2, field 3 gives column
        // 2 + 3 - 1 = 4. Zero, negative numbers and those above 256 give -1 with a success code.
        expr_range_to_rect(database, &env->cell, env->sheet, &rect, nullptr, nullptr);
        // The n-th column of the database range, as the database functions count fields.
        *column = n >= 1 && n <= 256 ? int32_t(rect.first_col + n - 1) : -1;
        return kResultOk;
    }
    uint16_t* text = xls_value_tostring(field, env->locale);
    if (!text)
        return kErrNoMemory;
    ResultCode rc = kResultOk;
    int32_t first = 0, last = 0;
    cell_rect_t rect;
    xls_file* wb = nullptr;
    // The text is already allocated here, so this exit has to free it as well.
    if (IsDeleted(database) || !Resolve(database, env, &first, &last, &rect, &wb)) {
        std::free(text);
        return kErrXlsDeletedRef;
    }
    // The search does not stop at a match. A later equal header overwrites the column, also one on
    // a later sheet of the range.
    for (int32_t s = first; s <= last && rc == kResultOk; ++s)
        for (int32_t c = rect.first_col; c <= rect.last_col && rc == kResultOk; ++c) {
            xls_cell_t* cell = nullptr;
            rc = xls_cell_fetch(xls_sheet_at(wb, s), c, rect.first_row, &cell);
            if (!cell)
                continue;
            const xls_basic_value_t* b = nullptr;
            if (xls_basic_value(&cell->value, &b) == kResultOk) {
                b = FirstOf(b);
                if (b && b->kind == XLS_BASIC_STRING &&
                    ucs2_cmpi(b->string ? b->string : xls_empty_str, text) == 0)
                    *column = c;
            }
            xls_cell_release(cell);
        }
    std::free(text);
    return rc;
}

// Builds one condition array per row and hands it over to the list once complete. After a failure
// the rows already added stay in the list for the caller to free; only the unfinished row is freed
// here.
ResultCode xls_parse_criteria_range(xls_array_info* info, xls_database_criteria_t** list,
                                    const int32_t* columnMap, xls_sheet_t* sheet, int32_t firstCol,
                                    int32_t firstRow, int32_t lastCol, int32_t lastRow,
                                    const xls_locale* locale) {
    static const xls_value_t kEmptyValue{};
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        xls_database_condition_t* conditions = nullptr;
        xls_array_info ci{sizeof(xls_database_condition_t), 0, 0};
        ResultCode rc = kResultOk;
        for (int32_t c = firstCol; c <= lastCol && rc == kResultOk; ++c) {
            xls_cell_t* cell = nullptr;
            rc = xls_cell_fetch(sheet, c, r, &cell);
            if (rc != kResultOk)
                break;
            auto* operand = static_cast<xls_value_t*>(std::malloc(sizeof(xls_value_t)));
            if (!operand) {
                xls_cell_release(cell);
                rc = kErrNoMemory;
                break;
            }
            // The map is indexed from the left edge of the criteria range, not by sheet column.
            const int32_t field = columnMap[c - firstCol];
            xls_database_condition_t cond{nullptr, operand, field};
            // A blank criteria cell still yields a condition, parsed from an empty value, so each
            // row has one condition per column. Whether the header named a field is passed on to
            // the criteria parser.
            xls_parse_criteria(cell ? &cell->value : &kEmptyValue, &cond.test, operand, locale,
                               field != -1, true);
            xls_cell_release(cell);
            void* data = conditions;
            rc = xls_array_push(&ci, &data, &cond);
            conditions = static_cast<xls_database_condition_t*>(data);
            if (rc != kResultOk) {
                // The operand has not joined the array, so the cleanup below would miss it.
                xls_free_value(operand);
                std::free(operand);
            }
        }
        if (rc != kResultOk) {
            FreeConditions(conditions, ci.count);
            return rc;
        }
        // A row without conditions is left out, since the matcher would accept every database row
        // for it.
        if (ci.count == 0) {
            std::free(conditions);
            continue;
        }
        const xls_database_criteria_t row{conditions, ci.count};
        void* data = *list;
        rc = xls_array_push(info, &data, &row);
        *list = static_cast<xls_database_criteria_t*>(data);
        if (rc != kResultOk) {
            FreeConditions(conditions, ci.count);
            return rc;
        }
    }
    return kResultOk;
}

ResultCode xls_parse_database_criteria(const xls_range_ref_t* database,
                                       const xls_range_ref_t* criteria,
                                       xls_database_criteria_t** list, uint32_t* rows,
                                       xls_recalc_env* env) {
    *list = nullptr;
    *rows = 0;
    if (IsDeleted(criteria))
        return kErrXlsDeletedRef;
    int32_t first = 0, last = 0;
    cell_rect_t rect;
    xls_file* wb = nullptr;
    if (!Resolve(criteria, env, &first, &last, &rect, &wb))
        return kErrXlsDeletedRef;
    const int32_t columns = rect.last_col - rect.first_col + 1;
    auto* map = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(columns)));
    if (!map)
        return kErrNoMemory;
    // One descriptor serves all sheets, so their criteria rows end up in a single list of
    // alternatives.
    xls_array_info info{sizeof(xls_database_criteria_t), 0, 0};
    ResultCode rc = kResultOk;
    for (int32_t s = first; s <= last && rc == kResultOk; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(wb, s);
        for (int32_t c = 0; c < columns && rc == kResultOk; ++c) {
            // The map is reused for each sheet and must be reset; a blank header keeps -1.
            map[c] = -1;
            xls_cell_t* header = nullptr;
            rc = xls_cell_fetch(sheet, rect.first_col + c, rect.first_row, &header);
            if (rc != kResultOk || !header)
                continue;
            const xls_basic_value_t* b = nullptr;
            if (xls_basic_value(&header->value, &b) == kResultOk && b && b->kind != XLS_BASIC_EMPTY)
                rc = xls_find_col_of_field(database, &header->value, &map[c], env);
            xls_cell_release(header);
        }
        // Conditions start below the header. For a range of rows 0 to 2 these are rows 1 and 2; a
        // range of the header alone adds none, and an empty list matches nothing.
        if (rc == kResultOk)
            rc = xls_parse_criteria_range(&info, list, map, sheet, rect.first_col,
                                          rect.first_row + 1, rect.last_col, rect.last_row,
                                          env->locale);
    }
    std::free(map);
    *rows = info.count;
    return rc;
}

// Stops at the first failing condition of a row and at the first row that holds entirely. A
// condition without a column, or whose cell cannot be fetched, is tested against an empty value.
int xls_database_match_criteria(xls_sheet_t* sheet, int32_t row,
                                const xls_database_criteria_t* list, uint32_t rows) {
    static const xls_value_t kEmptyValue{};
    for (uint32_t r = 0; r < rows; ++r) {
        bool all = true;
        for (uint32_t i = 0; i < list[r].count && all; ++i) {
            const xls_database_condition_t& cond = list[r].conditions[i];
            xls_cell_t* cell = nullptr;
            if (cond.column >= 0 && xls_cell_fetch(sheet, cond.column, row, &cell) != kResultOk)
                cell = nullptr;
            all = cond.test(cell ? &cell->value : &kEmptyValue, cond.operand) != 0;
            xls_cell_release(cell);
        }
        if (all)
            return 1;
    }
    return 0;
}

// Numbers found before a failure stay in the vector, which remains the caller's to free.
ResultCode xls_database_find_values(const xls_range_ref_t* database, int32_t column,
                                    const xls_database_criteria_t* list, uint32_t rows,
                                    xls_recalc_env* env, double** vector, xls_array_info* info,
                                    uint16_t flags) {
    if (IsDeleted(database))
        return kErrXlsDeletedRef;
    int32_t first = 0, last = 0;
    cell_rect_t rect;
    xls_file* wb = nullptr;
    if (!Resolve(database, env, &first, &last, &rect, &wb))
        return kErrXlsDeletedRef;
    static const xls_value_t kEmptyValue{};
    for (int32_t s = first; s <= last; ++s) {
        xls_sheet_t* sheet = xls_sheet_at(wb, s);
        for (int32_t r = rect.first_row + 1; r <= rect.last_row; ++r) {
            xls_cell_t* cell = nullptr;
            OSTX_TRY(xls_cell_fetch(sheet, column, r, &cell));
            if (!cell && (flags & XLS_CVT_SKIP_EMPTY))
                continue;
            const xls_value_t* v = cell ? &cell->value : &kEmptyValue;
            const xls_basic_value_t* b = nullptr;
            bool counted = xls_basic_value(v, &b) == kResultOk && b;
            // An array counts through its first element only, and that element's kind must then
            // pass the flags below too.
            if (counted && b->kind == XLS_BASIC_ARRAY) {
                counted = !(flags & XLS_CVT_SKIP_ARRAY);
                b = FirstOf(b);
                counted = counted && b;
            }
            if (counted) {
                switch (b->kind) {
                case XLS_BASIC_EMPTY:
                    counted = !(flags & XLS_CVT_SKIP_EMPTY);
                    break;
                case XLS_BASIC_STRING:
                    counted = !(flags & XLS_CVT_SKIP_TEXT);
                    break;
                case XLS_BASIC_BOOL:
                    counted = !(flags & XLS_CVT_SKIP_BOOL);
                    break;
                case XLS_BASIC_ERROR:
                    counted = !(flags & XLS_CVT_SKIP_ERROR);
                    break;
                default:
                    break;
                }
            }
            ResultCode rc = kResultOk;
            // The kind filter runs first, so criteria are evaluated only for cells that could
            // contribute.
            if (counted && xls_database_match_criteria(sheet, r, list, rows)) {
                xls_value_t plain{};
                plain.kind = XLS_VALUE_PLAIN;
                // This copy borrows what the cell's value holds. Only the scratch value is freed,
                // and the cell is released after the conversion.
                plain.basic = *b;
                xls_value_t scratch;
                xls_value_empty(&scratch);
                double d = 0;
                rc = xls_value_todouble(&plain, &scratch, &d, env, flags);
                xls_free_value(&scratch);
                if (rc == kResultOk) {
                    void* data = *vector;
                    rc = xls_array_push(info, &data, &d);
                    *vector = static_cast<double*>(data);
                }
            }
            // The result is checked only after the release, so that a failed conversion does not
            // keep the cell held.
            xls_cell_release(cell);
            OSTX_TRY(rc);
        }
    }
    return kResultOk;
}

void xls_free_database_criteria(xls_database_criteria_t* list, uint32_t rows) {
    if (!list)
        return;
    for (uint32_t r = 0; r < rows; ++r)
        FreeConditions(list[r].conditions, list[r].count);
    std::free(list);
}
