/*
 * Gives pinned access to single cells of a sheet's store, together with formats and sheet
 * positions. A position off the grid or a marker sheet is answered like an empty cell with result
 * 0, not as an error, so references can be passed on unchecked. A fetched cell carries one pin
 * that the caller must return through xls_cell_release.
 */
#include "sheet/core/cell-read.h"

#include "sheet/core/wb-forms.h"

namespace {
constexpr int32_t kMaxRow = 65535;
constexpr int32_t kMaxCol = 255;
} // namespace

ResultCode xls_cell_fetch(xls_sheet_t* sheet, int32_t col, int32_t row, xls_cell_t** out) {
    *out = nullptr;
    if (!sheet || xls_sheet_is_marker(sheet) || col < 0 || row < 0 || col > kMaxCol ||
        row > kMaxRow)
        return kResultOk;
    // The handle returns its pin on leaving this function, so the caller's pin has to be added
    // while the handle still lives.
    auto_value_t cell;
    OSTX_TRY(xls_get_cell_value(sheet, uint32_t(col), uint32_t(row), &cell));
    *out = cell.get();
    gdw_cell_pin(*out); // the caller's pin; the handle gives back its own
    return kResultOk;
}

void xls_cell_release(xls_cell_t* cell) {
    gdw_cell_unpin(cell);
}

ResultCode xls_cell_number_format(xls_sheet_t* sheet, int32_t col, int32_t row,
                                  const xls_locale* locale, uint32_t* index,
                                  const uint16_t** text) {
    *index = 0;
    *text = nullptr;
    if (!sheet || xls_sheet_is_marker(sheet) || col < 0 || row < 0 || col > kMaxCol ||
        row > kMaxRow)
        return kResultOk;
    xls_read_cell_info info(XLS_READ_FORMAT);
    // The outputs are set after success; a failure leaves index 0 and a null text.
    OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, locale));
    *index = info.format_index;
    *text = info.format_text;
    return kResultOk;
}

ResultCode xls_used_rect(xls_sheet_t* sheet, cell_rect_t* out) {
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    *out = {used.first_row, used.first_col, used.last_row, used.last_col};
    return kResultOk;
}

int32_t xls_sheet_position(const xls_sheet_t* sheet) {
    if (!sheet || xls_sheet_is_marker(sheet))
        return -1;
    return xls_sheet_index(sheet);
}

xls_sheet_t* xls_sheet_at(xls_file* wb, int32_t position) {
    return xls_sheet_handle(wb, position);
}
