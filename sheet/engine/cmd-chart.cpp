/*
 * Turns a journal's chart record into a write request and carries it out on the workbook. The
 * record is checked and its data sheet found before the request is built; the record's kind then
 * decides between inserting a new chart and editing one on a holding sheet. The request borrows
 * the record's texts, so the record must outlive it.
 */
#include "sheet/engine/cmd-chart.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-sheet-view.h"

namespace {

xls_cell_ref_t ChartCorner(xls_sheet_t* sheet, uint16_t row, uint16_t col) {
    xls_cell_ref_t ref{};
    ref.sheet = sheet;
    ref.row = row;
    ref.col = col;
    return ref;
}

} // namespace

gdw_xls_write_chart_data_t xls_cmd_chart_request(const log_cmd_chart_t& c, xls_sheet_t* sheet) {
    const auto type = gdw_chart_type_t(c.type);
    gdw_xls_write_chart_data_t request{};
    request.family = int32_t(gdw_chart_type_to_chart_family(type));
    // One bit per trait of the type: a stacked percentage chart that is neither horizontal nor 3-D
    // gives 0x01 | 0x04 = 0x05.
    request.options = uint8_t((gdw_chart_type_is_stacked(type) ? 0x01 : 0) |
                              (gdw_chart_type_is_horizontal(type) ? 0x02 : 0) |
                              (gdw_chart_type_is_percentage(type) ? 0x04 : 0) |
                              (gdw_chart_type_is_3d(type) ? 0x08 : 0));
    request.stock = uint8_t(gdw_chart_type_stock_chart(type));
    request.range.first = ChartCorner(sheet, c.range.first_row, c.range.first_col);
    request.range.last = ChartCorner(sheet, c.range.last_row, c.range.last_col);
    request.chart_title = c.chart_title;
    request.x_axis_title = c.x_axis_title;
    request.y_axis_title = c.y_axis_title;
    // The record says whether series run in rows, the request whether they run in columns, so the
    // flag is turned round.
    request.series_in_columns = c.series_direction_is_row ? 0 : 1;
    request.series_titles = c.series_titles.items;
    request.series_count = c.series_titles.count;
    request.flags = 0;
    // A new chart sheet takes the chart's title as its name, as far as names allow.
    request.sheet_name = c.chart_title;
    return request;
}

ResultCode xls_cmd_apply_chart(xls_cmd* cmd, const log_cmd& r) {
    const log_cmd_chart_t& c = r.chart;
    if (!cmd->workbook || !c.sheet || c.type < 0 || c.type > int32_t(GDW_CHART_SCATTER))
        return kErrFailed;
    if (c.range.first_row > c.range.last_row || c.range.first_col > c.range.last_col)
        return kErrFailed;
    xls_sheet_t* data = xls_find_sheet_by_name(cmd->workbook, c.sheet, -1);
    if (!data)
        return kErrFailed;
    const gdw_xls_write_chart_data_t request = xls_cmd_chart_request(c, data);
    if (r.kind == log_cmd_insert_chart)
        return xls_insert_new_chart(cmd->workbook, &request, cmd->params.locale);
    // The chart may sit on another sheet than its data, so the holder is looked up by its own
    // name.
    xls_sheet_t* holder =
        c.sheet_holder ? xls_find_sheet_by_name(cmd->workbook, c.sheet_holder, -1) : nullptr;
    if (!holder)
        return kErrFailed;
    // The edit call is given no sheet, only chart_idx, so the holder has to be active first.
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, holder));
    return xls_edit_current_chart(cmd->workbook, &request, c.chart_idx, cmd->params.locale);
}
