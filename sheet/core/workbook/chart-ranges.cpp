/*
 * Translates between cell ranges and chart series in both directions. For a chart being made, it
 * works out which row or column each series takes and copies cell values into the series' lists or
 * name. For an existing chart, it checks the linked formulas and joins their ranges into one
 * covering block. Values arrive through add_value_to_chart or add_cell_ref_to_chart, and both end
 * in RangesAddOne, which owns the rules on copying, limits and text categories. A failure part-way
 * through a range leaves the values already added in the series.
 */
#include "sheet/core/workbook/chart-ranges.h"

#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Formulas nest a handful of levels; a file can claim any depth. Deeper walks are refused.
constexpr int kRangesMaxDepth = 256;

// The deleted mark is a special pointer value, not a sheet, so it has to be recognised by
// comparison before a reference's sheet is used.
bool RangesOnDeletedSheet(const xls_cell_ref_t& ref) {
    return ref.sheet == XLS_SHEET_DELETED;
}

// The range with its corners ordered (first row and column the smaller).
xls_range_ref_t RangesOrdered(const xls_range_ref_t& r) {
    // Rows and columns are ordered separately, so B5:A2 and A5:B2 both become A2:B5. The sheets
    // are copied unchanged, even when the corners swap.
    xls_range_ref_t out = r;
    out.first.row = std::min(r.first.row, r.last.row);
    out.last.row = std::max(r.first.row, r.last.row);
    out.first.col = std::min(r.first.col, r.last.col);
    out.last.col = std::max(r.first.col, r.last.col);
    return out;
}

// The last sheet of a range: its own when it names one, else the first corner's.
xls_sheet_t* RangesLastSheet(const xls_range_ref_t& r) {
    return r.last.sheet ? r.last.sheet : r.first.sheet;
}

// Accepts a formula when each node can be reached and no reference is to a deleted sheet. A
// constant passes if it holds a range, so a plain number is refused wherever it stands, even as a
// function's argument. The root has depth 0, so depth 256 still passes and 257 is refused.
bool RangesValidNode(const xls_packed_expr_t* packed, const xls_expr_t* node, int depth) {
    if (!packed || !node || depth > kRangesMaxDepth)
        return false;
    if (expr_is_binary(node))
        return RangesValidNode(packed, expr_binary_left(packed, node), depth + 1) &&
               RangesValidNode(packed, expr_binary_right(packed, node), depth + 1);
    switch (node->op) {
    case XLS_OP_FUNC: {
        const int32_t count = expr_func_param_count(node);
        // A function without parameters passes, as there is nothing in it to refuse.
        for (int32_t i = 0; i < count; ++i)
            if (!RangesValidNode(packed, expr_func_param(packed, node, i), depth + 1))
                return false;
        return true;
    }
    case XLS_OP_CONSTANT: {
        const xls_value_t* value = expr_constant(node);
        return value && value->kind == XLS_VALUE_RANGE && value->range &&
               !RangesOnDeletedSheet(value->range->first) &&
               !RangesOnDeletedSheet(value->range->last);
    }
    case XLS_OP_CELLREF: {
        const xls_cell_ref_t* ref = expr_cellref(node);
        return ref && !RangesOnDeletedSheet(*ref);
    }
    case XLS_OP_UMINUS:
    case XLS_OP_UPLUS:
    case XLS_OP_PERCENT:
        return RangesValidNode(packed, expr_unary(packed, node), depth + 1);
    // Arrays and external names carry a packed expression of their own, and their nodes must be
    // resolved against that one, not the outer one. The depth carries on instead of restarting, so
    // nesting through them stays under the same limit.
    case XLS_OP_ARRAY: {
        const xls_packed_expr_t* nested = expr_array(node);
        return nested && RangesValidNode(nested, expr_root_expr(nested), depth + 1);
    }
    case XLS_OP_EXTERN_NAME: {
        const xls_packed_expr_t* own = expr_name_x_expr(node);
        return own && RangesValidNode(own, expr_root_expr(own), depth + 1);
    }
    default:
        return true;
    }
}

// The range a series' formula of role names when it is one range constant, else null.
const xls_range_ref_t* RangesConstantRange(const xls_expr_t* root) {
    if (!root || root->op != XLS_OP_CONSTANT)
        return nullptr;
    const xls_value_t* value = expr_constant(root);
    return value && value->kind == XLS_VALUE_RANGE ? value->range : nullptr;
}

// Adds one value to the list of the role, or replaces the series name. A null value counts as an
// empty one and still takes a place in the list, which keeps later values at the same position as
// their categories.
ResultCode RangesAddOne(gdw_chart_t* chart, const xls_basic_value_t* value,
                        gdw_chart_series_t* series, uint16_t role) {
    static const xls_basic_value_t kEmpty{};
    if (!value)
        value = &kEmpty;
    if (role == GDW_CHART_ROLE_SERIES_NAME) {
        // The new text is made before the old one is freed, so running out of memory leaves the
        // previous name in place. The title owns the result.
        uint16_t* text = xls_basic_value_tostring(value, nullptr);
        if (!text)
            return kErrNoMemory;
        std::free(series->title.text);
        series->title.text = text;
        return kResultOk;
    }
    gdw_chart_data_t* data = find_data_from_role(series, role);
    if (!data && !(data = add_data_role(series, role)))
        return kErrNoMemory;
    // Checked against the whole list, so several ranges added to one role share the limit.
    if (data->values.count >= kChartMaxSeriesValues)
        return kErrChartRangeTooLarge;
    // The list gets its own copy, because the source belongs to the cell or formula. When the
    // insertion fails, the copy has no owner yet and is freed here.
    xls_basic_value_t copy{};
    OSTX_TRY(xls_copy_basic_value(&copy, value));
    const ResultCode rc = xls_array_insert(&data->values, data->values.count, &copy);
    if (rc != kResultOk) {
        xls_free_basic_value(&copy);
        return rc;
    }
    // One text category is enough to mark the whole series, and nothing here clears the mark
    // again. Scatter charts are left out.
    if (value->kind == XLS_BASIC_STRING && role == GDW_CHART_ROLE_CATEGORIES &&
        chart->kind != GDW_CHART_FAMILY_SCATTER)
        series->category_text = 1;
    return kResultOk;
}

// The sheet references without one stand for.
xls_sheet_t* RangesHomeSheet(xls_sheet_t* sheet, const gdw_chart_t* chart) {
    // The chart's own sheet wins over the one passed in, which serves a chart that has none.
    return chart->sheet ? chart->sheet : sheet;
}

// Walks sheet by sheet, then column by column, then down the rows, so A1:B2 is added as A1, A2,
// B1, B2. For the series name each cell replaces the one before, and the last cell walked decides
// the text.
ResultCode RangesAddRange(xls_file* wb, xls_sheet_t* sheet, gdw_chart_t* chart,
                          const xls_range_ref_t& range, gdw_chart_series_t* series, uint16_t role) {
    // A range on a deleted sheet still contributes one empty value.
    if (RangesOnDeletedSheet(range.first) || RangesOnDeletedSheet(range.last))
        return RangesAddOne(chart, nullptr, series, role);
    xls_sheet_t* home = RangesHomeSheet(sheet, chart);
    if (!wb)
        wb = xls_wb_from_sheet(range.first.sheet ? range.first.sheet : home);
    const int32_t first = xls_sheet_index(range.first.sheet ? range.first.sheet : home);
    // Without a sheet of its own, the last corner stays on the first corner's sheet, and the walk
    // covers one sheet.
    const int32_t last = range.last.sheet ? xls_sheet_index(range.last.sheet) : first;
    const xls_range_ref_t r = RangesOrdered(range);
    // Negative starts are raised to 0 because the cell reader takes unsigned positions. The 64-bit
    // loop variables can also step past the largest 32-bit row or column and end the loop.
    const int64_t r0 = std::max(r.first.row, 0), c0 = std::max(r.first.col, 0);
    if (first < 0)
        return kResultOk; // a sheet that is not in the workbook: nothing to walk
    // Every cell adds a value (or replaces the name), so the walk stops where a value list
    // would: a hostile formula can name far more cells than a sheet holds values.
    uint32_t walked = 0;
    if (role != GDW_CHART_ROLE_SERIES_NAME) {
        // A new list grows once to the range's size rather than step by step.
        auto span = [](int64_t from, int64_t to) {
            // Each extent is cut to the limit before the three are multiplied, which bounds the
            // product; a reversed or empty extent counts as 0.
            return std::clamp<int64_t>(to - from + 1, 0, kChartMaxSeriesValues);
        };
        const int64_t cells = span(c0, r.last.col) * span(r0, r.last.row) * span(first, last);
        gdw_chart_data_t* data = find_data_from_role(series, role);
        if (!data && !(data = add_data_role(series, role)))
            return kErrNoMemory;
        // B2:B11 on one sheet gives 1 * 10 * 1 cells, so the step becomes 10. A list that already
        // has room keeps its step.
        if (data->values.capacity == 0 && cells > 0)
            data->values.step = uint32_t(std::min<int64_t>(cells, kChartMaxSeriesValues));
    }
    for (int32_t s = first; s <= last; ++s) {
        xls_sheet_t* at = xls_sheet_handle(wb, s);
        if (!at)
            break;
        for (int64_t col = c0; col <= r.last.col; ++col) {
            for (int64_t row = r0; row <= r.last.row; ++row) {
                // Counted over all sheets of the range and tested before the cell is read. It also
                // ends the walk for a series name, which has no list whose size could stop it.
                if (++walked > kChartMaxSeriesValues)
                    return kErrChartRangeTooLarge;
                xls_read_cell_info info(0x01);
                OSTX_TRY(xls_read_cell(at, uint32_t(col), uint32_t(row), &info, nullptr));
                const xls_value_t* cell = info.value.value();
                const xls_basic_value_t* basic = nullptr;
                // A cell without a basic value is added as empty rather than skipped, so the cells
                // after it keep their positions.
                if (cell && xls_basic_value(cell, &basic) != kResultOk)
                    basic = nullptr;
                OSTX_TRY(RangesAddOne(chart, basic, series, role));
            }
        }
    }
    return kResultOk;
}

} // namespace

// The number of columns or rows the range offers as series: A1:C5 gives 3 with series in columns
// and 5 otherwise. The difference is taken in 64 bits since extreme corners would overflow 32, and
// the result is capped to fit.
uint32_t gdw_chart_series_range_width(const xls_range_ref_t* range, int32_t series_in_columns) {
    const xls_range_ref_t r = RangesOrdered(*range);
    const int64_t span =
        series_in_columns ? int64_t(r.last.col) - r.first.col : int64_t(r.last.row) - r.first.row;
    return uint32_t(std::min<int64_t>(span + 1, UINT32_MAX));
}

// Takes the n-th column or row of the requested range for a series. n is not compared with the
// width, so a caller that goes past it gets a range outside the request.
void gdw_chart_get_series_range(const gdw_xls_write_chart_data_t* request, xls_range_ref_t* out,
                                uint32_t n, uint16_t role) {
    *out = xls_range_ref_t{};
    out->first.sheet = out->last.sheet = request->range.first.sheet;
    const xls_range_ref_t r = RangesOrdered(request->range);
    int64_t k = n;
    // A scatter chart gives its first column or row to the shared X values. With A1:C5 in columns,
    // the categories are A1:A5 for any n, and the values of series 0 and 1 are B1:B5 and C1:C5. A
    // range of width 1 has none to spare, so n is used as it is.
    if (request->family == int32_t(GDW_CHART_FAMILY_SCATTER) &&
        gdw_chart_series_range_width(&r, request->series_in_columns) > 1)
        k = role == GDW_CHART_ROLE_CATEGORIES ? 0 : int64_t(n) + 1;
    if (request->series_in_columns) {
        out->first.row = r.first.row;
        out->last.row = r.last.row;
        out->first.col = out->last.col = int32_t(std::min<int64_t>(r.first.col + k, INT32_MAX));
    } else {
        out->first.col = r.first.col;
        out->last.col = r.last.col;
        out->first.row = out->last.row = int32_t(std::min<int64_t>(r.first.row + k, INT32_MAX));
    }
}

// Corner order does not matter, and a last corner without a sheet equals one that names the first
// corner's sheet. A missing first sheet is not resolved, so it differs from a named one.
bool ranges_equal(const xls_range_ref_t* a, const xls_range_ref_t* b) {
    const xls_range_ref_t x = RangesOrdered(*a), y = RangesOrdered(*b);
    return x.first.row == y.first.row && x.last.row == y.last.row && x.first.col == y.first.col &&
           x.last.col == y.last.col && x.first.sheet == y.first.sheet &&
           RangesLastSheet(x) == RangesLastSheet(y);
}

bool valid_ai_expression(const xls_packed_expr_t* packed, const xls_expr_t* node) {
    return RangesValidNode(packed, node, 0);
}

// Joins the value ranges of all usable series into their bounding block. A series that does not
// fit sets not_simple and is left out, yet the call still succeeds, so callers must look at the
// flag as well as the result.
ResultCode gdw_chart_get_chart_data_range(const gdw_chart_t* chart, xls_range_ref_t* out,
                                          int32_t* series_in_columns, bool* not_simple) {
    if (!chart || !out || !series_in_columns || !not_simple)
        return kErrMissingObject;
    *series_in_columns = 1;
    *out = xls_range_ref_t{};
    *not_simple = false;
    bool have = false;
    xls_sheet_t* home = nullptr;
    xls_range_ref_t previous{};
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        auto* series = static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, i));
        xls_packed_expr_t* values = gdw_chart_get_series_expr(series, GDW_CHART_ROLE_VALUES);
        const xls_expr_t* root = expr_root_expr(values);
        // The validity check comes before root->op is read, since it refuses a null root.
        if (!values || !valid_ai_expression(values, root) || root->op != XLS_OP_CONSTANT) {
            *not_simple = true;
            continue;
        }
        const xls_range_ref_t* found = RangesConstantRange(root);
        if (!found)
            continue;
        xls_range_ref_t r = RangesOrdered(*found);
        // The block can lie on one sheet only: the first usable series fixes it, and a range over
        // several sheets or on another one is left out.
        if (RangesLastSheet(r) != r.first.sheet || (have && r.first.sheet != home)) {
            *not_simple = true;
            continue;
        }
        // The X values belong to a scatter chart's data, so a matching column directly to the left
        // or row directly above is taken in: values B1:B5 with categories A1:A5 become A1:B5.
        if (chart->kind == GDW_CHART_FAMILY_SCATTER) {
            xls_packed_expr_t* cats = gdw_chart_get_series_expr(series, GDW_CHART_ROLE_CATEGORIES);
            if (cats) {
                const xls_expr_t* croot = expr_root_expr(cats);
                const xls_range_ref_t* cr = nullptr;
                if (!valid_ai_expression(cats, croot)) {
                    *not_simple = true;
                } else if ((cr = RangesConstantRange(croot)) != nullptr) {
                    const xls_range_ref_t c = RangesOrdered(*cr);
                    if (c.first.sheet != r.first.sheet || RangesLastSheet(c) != r.first.sheet) {
                        *not_simple = true;
                    } else if (c.first.col == c.last.col &&
                               int64_t(c.last.col) == int64_t(r.first.col) - 1 &&
                               c.first.row == r.first.row && c.last.row == r.last.row) {
                        r.first.col = c.first.col;
                    } else if (c.first.row == c.last.row &&
                               int64_t(c.last.row) == int64_t(r.first.row) - 1 &&
                               c.first.col == r.first.col && c.last.col == r.last.col) {
                        r.first.row = c.first.row;
                    }
                }
            }
        }
        if (!have) {
            *out = r;
            home = r.first.sheet;
            have = true;
        } else {
            // Ranges that start below the previous one's end mean series in rows: A1:E1 then A2:E2
            // gives 2 > 1, so 0. B1:B5 then C1:C5 gives 1 > 5, which is false, so 1. The last pair
            // compared decides.
            out->first.row = std::min(out->first.row, r.first.row);
            out->first.col = std::min(out->first.col, r.first.col);
            out->last.row = std::max(out->last.row, r.last.row);
            out->last.col = std::max(out->last.col, r.last.col);
            *series_in_columns = r.first.row > previous.last.row ? 0 : 1;
        }
        previous = r;
    }
    // A lone series has no neighbour to compare with, so a range one row high is read as a series
    // in a row.
    if (have && chart->series.count == 1 && out->first.row == out->last.row)
        *series_in_columns = 0;
    return kResultOk;
}

// Borrows the value and adds copies of it. A formula contributes its cached result without being
// recalculated, and kinds with no single cell value, or a range without its record, add one empty
// value.
ResultCode add_value_to_chart(xls_file* wb, xls_sheet_t* sheet, gdw_chart_t* chart,
                              const xls_value_t* value, gdw_chart_series_t* series, uint16_t role) {
    if (!chart || !series || !value)
        return kErrMissingObject;
    switch (value->kind) {
    case XLS_VALUE_PLAIN:
        return RangesAddOne(chart, &value->basic, series, role);
    case XLS_VALUE_FORMULA:
        return RangesAddOne(chart, &value->formula.cached, series, role);
    case XLS_VALUE_RANGE:
        if (value->range)
            return RangesAddRange(wb, sheet, chart, *value->range, series, role);
        return RangesAddOne(chart, nullptr, series, role);
    default:
        return RangesAddOne(chart, nullptr, series, role);
    }
}

// Unlike a range, a single reference that is deleted, negative or empty adds nothing and still
// succeeds, so a caller cannot count on one more entry per call.
ResultCode add_cell_ref_to_chart(xls_file*, xls_sheet_t* sheet, gdw_chart_t* chart,
                                 const xls_cell_ref_t* ref, gdw_chart_series_t* series,
                                 uint16_t role) {
    if (!chart || !series || !ref)
        return kErrMissingObject;
    if (RangesOnDeletedSheet(*ref))
        return kResultOk;
    xls_sheet_t* at = ref->sheet ? ref->sheet : RangesHomeSheet(sheet, chart);
    // The workbook marker is no real sheet, so it must be turned away before the cell is read.
    if (!at || at == XLS_SHEET_WORKBOOK)
        return kErrMissingObject;
    if (ref->row < 0 || ref->col < 0)
        return kResultOk;
    xls_read_cell_info info(0x01);
    OSTX_TRY(xls_read_cell(at, uint32_t(ref->col), uint32_t(ref->row), &info, nullptr));
    const xls_value_t* cell = info.value.value();
    const xls_basic_value_t* basic = nullptr;
    if (!cell || xls_basic_value(cell, &basic) != kResultOk || basic->kind == XLS_BASIC_EMPTY)
        return kResultOk;
    return RangesAddOne(chart, basic, series, role);
}
