// Writer of DrawingML chart parts (c:chartSpace, ECMA-376 Part 1, 21.2) in a saved package: a
// chart made here is written from its model; a chart read from the package is merged with its
// old part, so that formatting the model does not hold survives. Elements are written in the
// schema's child order (CT_BarChart, CT_BarSer, CT_UpDownBars ...), which strict consumers
// require.
#pragma once

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/formats/xlx-write-notes.h"

#include <cstdint>

struct string_builder_t;
struct xls_sheet_t;

/// The plot element (a type group under c:plotArea) that names the model's family and flags:
/// "c:pieChart", "c:barChart", "c:scatterChart", "c:lineChart", "c:stockChart", "c:areaChart"
/// and their 3-D forms. A line chart is a stock chart only when made as one (stock and up/down
/// bars); null for a family the writer does not make.
const char* gdw_xlx_plot_element(const gdw_chart_t* chart);
/// The plot element a changed chart writes in place of the old one named `old_name`: the old
/// one while the model is still of its family and dimension (a doughnut stays a doughnut, a
/// line chart with high-low lines a line chart), else the model's own.
const char* gdw_xlx_merged_plot_element(const gdw_chart_t* chart, const char* old_name);

/// The DrawingML symbol of a marker number (0 "none" ... 9 "plus"; unknown numbers "auto").
const char* gdw_xlx_marker_symbol(int32_t type);

/// Reads every linked value list and series name of the chart again from the cells of its
/// workbook (references without a sheet stand for `sheet`, or the chart's own sheet when null).
/// Nothing for a chart whose values are fixed. Cell-reading failures as they come.
OSTX_NODISCARD ResultCode gdw_xlx_refresh_chart_values(xls_sheet_t* sheet, gdw_chart_t* chart);

/// The type details that follow the plot element's start tag: c:barDir, c:grouping,
/// c:varyColors as the family takes them.
OSTX_NODISCARD ResultCode gdw_xlx_write_chart_details(string_builder_t* b,
                                                      const gdw_chart_t* chart);
/// Series n of the chart as a new c:ser: its title, with `with_format` its fill, line and
/// marker, then its categories and values (each role that has a formula) with their caches from
/// the model's values. Formula and memory codes.
OSTX_NODISCARD ResultCode gdw_xlx_write_series(string_builder_t* b, gdw_chart_t* chart,
                                               xls_sheet_t* sheet, uint32_t n, bool with_format);
/// The c:axId elements of the plot element (one per axis, val = axis id + 1; 0 for a 3-D chart
/// other than a pie).
OSTX_NODISCARD ResultCode gdw_xlx_write_axis_ids(string_builder_t* b, const gdw_chart_t* chart);
/// The axes of the model of that id (GDW_AXIS_CATEGORY, GDW_AXIS_VALUE) or all (3).
OSTX_NODISCARD ResultCode gdw_xlx_write_axes(string_builder_t* b, gdw_chart_t* chart,
                                             xls_sheet_t* sheet, uint32_t which);

/// A whole new chart part from the model (the values as the model holds them).
OSTX_NODISCARD ResultCode gdw_xlx_write_new_chart(gdw_xlx_part_out_t* out, gdw_chart_t* chart,
                                                  xls_sheet_t* sheet, bool date1904);
/// The old chart part (`old`: a tokenizer at its start) merged with the model. Unchanged
/// (`changed` false): every element is kept but the series' titles, formulas and value caches.
/// Changed: the chart's title and the axes' titles are the model's (the old run formatting
/// kept), the plot element and type details are the model's, deleted series are left out and
/// added ones written after the old ones, 3-D view and axes follow the model.
OSTX_NODISCARD ResultCode gdw_xlx_merge_chart(gdw_xlx_part_out_t* out, DXMLTokenizer* old,
                                              gdw_chart_t* chart, xls_sheet_t* sheet, bool changed);
