/*
 * Collects the values behind a series' formula by recursing over its expression tree; nothing is
 * calculated. xls_read_series_expr checks its arguments, settles the sheet and starts a
 * SeriesWalk, whose fields stay fixed while Walk descends and hands constants and cell references
 * to the chart model's add functions. The first failure ends the walk, and values added before it
 * are not taken back here.
 */
#include "sheet/formats/xls-charts.h"

#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-forms.h"

namespace {

// Formulas nest a handful of levels; names can refer to themselves. Deeper walks are refused.
constexpr int kSeriesExprMaxDepth = 256;

struct SeriesWalk {
    xls_file* wb;
    xls_sheet_t* sheet;
    gdw_chart_t* chart;
    gdw_chart_series_t* series;
    uint16_t role;

    // packed must be the expression that holds node, because child lookups go through it. The root
    // is depth 0, so 256 is the last depth accepted.
    ResultCode Walk(const xls_packed_expr_t* packed, const xls_expr_t* node, int depth) {
        if (!packed || !node || depth > kSeriesExprMaxDepth)
            return kErrFailed;
        // Operators are not applied: A1+B1 adds both cells' values, the left one first, instead of
        // their sum.
        if (expr_is_binary(node)) {
            OSTX_TRY(Walk(packed, expr_binary_left(packed, node), depth + 1));
            return Walk(packed, expr_binary_right(packed, node), depth + 1);
        }
        switch (node->op) {
        case XLS_OP_FUNC: {
            const int32_t count = expr_func_param_count(node);
            for (int32_t i = 0; i < count; ++i)
                OSTX_TRY(Walk(packed, expr_func_param(packed, node, i), depth + 1));
            return kResultOk;
        }
        case XLS_OP_CONSTANT:
            return add_value_to_chart(wb, sheet, chart, expr_constant(node), series, role);
        case XLS_OP_CELLREF: {
            const xls_cell_ref_t* ref = expr_cellref(node);
            if (ref->sheet == XLS_SHEET_DELETED)
                return kErrFailed;
            return add_cell_ref_to_chart(wb, sheet, chart, ref, series, role);
        }
        case XLS_OP_UMINUS:
        case XLS_OP_UPLUS:
        case XLS_OP_PERCENT:
            return Walk(packed, expr_unary(packed, node), depth + 1);
        case XLS_OP_ARRAY: {
            const xls_packed_expr_t* nested = expr_array(node);
            return nested ? Walk(nested, expr_root_expr(nested), depth + 1) : kResultOk;
        }
        case XLS_OP_NAME: {
            // A name's expression is a separate packed one, so both arguments change, but depth
            // carries on; a name that refers to itself therefore ends in a failure instead of
            // endless recursion.
            const xls_packed_expr_t* own = expr_name_expr(node);
            return own ? Walk(own, expr_root_expr(own), depth + 1) : kResultOk;
        }
        case XLS_OP_EXTERN_NAME: {
            const xls_packed_expr_t* own = expr_name_x_expr(node);
            return own ? Walk(own, expr_root_expr(own), depth + 1) : kResultOk;
        }
        default:
            return kResultOk;
        }
    }
};

} // namespace

ResultCode xls_read_series_expr(gdw_chart_t* chart, xls_sheet_t* sheet,
                                const xls_packed_expr_t* packed, const xls_expr_t* node,
                                gdw_chart_series_t* series, uint16_t role) {
    if (!chart || !series)
        return kErrMissingObject;
    if (!sheet)
        sheet = chart->sheet;
    SeriesWalk walk{xls_wb_from_sheet(sheet), sheet, chart, series, role};
    return walk.Walk(packed, node, 0);
}
