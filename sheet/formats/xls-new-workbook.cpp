#include "sheet/formats/xls-new-workbook.h"

ResultCode xls_create_empty_workbook(const xls_pool*, const xls_locale*, uint8_t*, const zuv_io*) {
    return kErrNotImplemented;
}
ResultCode xls_write_default_substream(const xls_pool*, const zuv_io*, uint8_t*, uint32_t,
                                       uint16_t, uint32_t*, uint32_t*, uint32_t*, uint32_t) {
    return kErrNotImplemented;
}
ResultCode xls_insert_worksheet(const xls_pool*, const zuv_io*, uint8_t*, uint32_t, uint32_t,
                                uint32_t*, uint32_t*, uint32_t*, const uint16_t*, uint32_t,
                                xls_shift_cb, void*, uint32_t) {
    return kErrNotImplemented;
}
ResultCode xls_delete_worksheet(const xls_pool*, const zuv_io*, uint32_t, xls_shift_cb, void*) {
    return kErrNotImplemented;
}
