// The cell ranges behind charts: the cells each series of a chart request covers, whether two
// ranges are the same, which linked formulas can be read as chart data, the one range behind an
// existing chart, and adding the values a linked formula names to a series.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_file;

/// A request's series would cover more than kChartMaxRequestCells cells, or it asks for more
/// than kChartMaxSeries series; or a linked formula names more than kChartMaxSeriesValues cells.
constexpr ResultCode kErrChartRangeTooLarge = 0x07371735;
/// Most cells one series of a request covers, and most series a request makes.
constexpr uint32_t kChartMaxRequestCells = 32000;
constexpr uint32_t kChartMaxSeries = 255;
/// Most values one list of a series holds when read from the cells: a whole column of a
/// package sheet. A formula naming more (several columns, or a hostile file's) is refused
/// rather than read into memory.
constexpr uint32_t kChartMaxSeriesValues = 1u << 20;

/// The number of columns (series in columns) or rows (series in rows) of range.
uint32_t gdw_chart_series_range_width(const xls_range_ref_t* range, int32_t series_in_columns);
/// The cells of series n for role (0 values, 1 categories) of request, absolute (relative flags
/// clear), on the request's first sheet. A scatter chart wider than one series keeps its first
/// column (row) for the X values: categories come from there and values from column n + 1.
void gdw_chart_get_series_range(const gdw_xls_write_chart_data_t* request, xls_range_ref_t* out,
                                uint32_t n, uint16_t role);
/// True when both ranges cover the same cells of the same sheets.
bool ranges_equal(const xls_range_ref_t* a, const xls_range_ref_t* b);
/// Whether the formula under node can be read as chart data: nothing in it names a deleted
/// sheet. A null formula or node is not.
bool valid_ai_expression(const xls_packed_expr_t* packed, const xls_expr_t* node);
/// The one range the chart's value formulas cover (a scatter chart's X column included) and the
/// direction of its series (1 columns, 0 rows). *not_simple is set when the series do not form
/// one range on one sheet. Answers 0; kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode gdw_chart_get_chart_data_range(const gdw_chart_t* chart,
                                                         xls_range_ref_t* out,
                                                         int32_t* series_in_columns,
                                                         bool* not_simple);
/// Adds what value holds to series under role: a plain value or a formula's cached result as
/// it is; a range cell by cell, column by column (an empty cell as an empty value); anything
/// else one empty value. Role 2 sets the series' name instead. Cell-reading failures and
/// kErrNoMemory as they come; kErrChartRangeTooLarge past kChartMaxSeriesValues values.
OSTX_NODISCARD ResultCode add_value_to_chart(xls_file* wb, xls_sheet_t* sheet, gdw_chart_t* chart,
                                             const xls_value_t* value, gdw_chart_series_t* series,
                                             uint16_t role);
/// Adds the value of the cell ref names (on the chart's sheet when the reference has none);
/// an empty cell, or a cell on a deleted sheet, adds nothing.
OSTX_NODISCARD ResultCode add_cell_ref_to_chart(xls_file* wb, xls_sheet_t* sheet,
                                                gdw_chart_t* chart, const xls_cell_ref_t* ref,
                                                gdw_chart_series_t* series, uint16_t role);
