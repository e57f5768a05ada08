#include "sheet/formats/xls-row-blocks.h"

bool xls_is_cell_record(uint16_t type) {
    switch (type) {
    case kBiffRecBlank:
    case kBiffRecNumber:
    case kBiffRecLabel:
    case kBiffRecBoolErr:
    case kBiffRecRk:
    case kBiffRecMulRk:
    case kBiffRecMulBlank:
    case kBiffRecLabelSst:
    case kBiffRecRString:
    case kBiffRecFormula:
    case kBiffRecFormulaOld:
    case kBiffRecFormulaOld4:
        return true;
    default:
        return false;
    }
}

bool xls_ends_cell_table(uint16_t type) {
    switch (type) {
    case kBiffRecMsoDrawing:
    case kBiffRecWindow2:
    case kBiffRecDcon:
    case kBiffRecSxView:
    case kBiffRecSxVd:
    case kBiffRecPivotEnd:
        return true;
    default:
        return false;
    }
}

ResultCode xls_read_ROW_v2(const xls_pool*, const zuv_io*, uint32_t, uint32_t, biff_row_v2*,
                           uint8_t*) {
    return kErrNotImplemented;
}
ResultCode xls_read_height_grid(const xls_pool*, const zuv_io*, uint8_t*, uint8_t*, uint32_t,
                                uint16_t, uint32_t[256]) {
    return kErrNotImplemented;
}
ResultCode xls_verify_INDEX(const xls_pool*, const zuv_io*, uint8_t*, uint8_t*, uint32_t, uint32_t*,
                            xls_shift_cb, void*) {
    return kErrNotImplemented;
}
ResultCode xls_write_ROW_v2(const xls_pool*, uint8_t*, uint8_t*, const zuv_io*, uint32_t, uint32_t,
                            const biff_row_v2*, xls_shift_cb, void*) {
    return kErrNotImplemented;
}
ResultCode xls_insert_ROW_v2(const xls_pool*, const zuv_io*, uint8_t*, uint8_t*, uint32_t, uint32_t,
                             uint32_t, xls_shift_cb, void*) {
    return kErrNotImplemented;
}
ResultCode xls_delete_ROW_v2(const xls_pool*, const zuv_io*, uint8_t*, uint8_t*, uint32_t, uint32_t,
                             uint32_t, xls_shift_cb, void*) {
    return kErrNotImplemented;
}
ResultCode xls_write_cells(xls_file*, xls_sheet_t*, const xls_pool*, uint8_t*, gdw_cell_cache_t*,
                           const zuv_io*, uint32_t, xls_shift_cb, void*,
                           const xls_write_cells_params*) {
    return kErrNotImplemented;
}
ResultCode xls_rebuild_row_blocks(const xls_pool*, uint8_t*, const zuv_io*, uint32_t, uint32_t,
                                  uint32_t**, uint32_t*, uint32_t*, int32_t*) {
    return kErrNotImplemented;
}
ResultCode xls_shift_row_numbers(const xls_pool*, const zuv_io*, uint32_t, uint32_t, int32_t) {
    return kErrNotImplemented;
}
