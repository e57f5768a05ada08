#include "sheet/core/cell-read.h"

#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

namespace {
constexpr int32_t kMaxRow = 65535;
constexpr int32_t kMaxCol = 255;
} // namespace

ResultCode xls_cell_fetch(xls_sheet_t* sheet, int32_t col, int32_t row, xls_cell_t** out) {
    *out = nullptr;
    if (!sheet || xls_sheet_is_marker(sheet) || col < 0 || row < 0 || col > kMaxCol ||
        row > kMaxRow)
        return kResultOk;
    gdw_cell_cache_t* cache = xls_sheet_cell_info_array(sheet);
    if (!cache)
        return kResultOk;
    ResultCode rc = kResultOk;
    *out = gdw_cell_cache_find_cell(cache, uint32_t(col), uint32_t(row), &rc);
    return rc;
}

void xls_cell_release(xls_cell_t* cell) {
    gdw_cell_unpin(cell);
}

ResultCode xls_cell_number_format(xls_sheet_t* sheet, int32_t col, int32_t row,
                                  const xls_locale* locale, uint32_t* index,
                                  const uint16_t** text) {
    *index = 0;
    xls_cell_t* cell = nullptr;
    OSTX_TRY(xls_cell_fetch(sheet, col, row, &cell));
    *index = xls_interim_cell_number_format(cell);
    xls_cell_release(cell);
    *text = xls_get_number_format(xls_wb_from_sheet(sheet), *index, locale);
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
