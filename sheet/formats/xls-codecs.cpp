#include "sheet/formats/xls-codecs.h"

ResultCode xls_write_BOF_v8(const biff_bof_v8*, uint8_t*, const zuv_io*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode xls_write_FORMAT_v4(const xls_pool*, const biff_format_v4*, uint8_t*, const zuv_io*,
                               uint32_t*) {
    return kErrNotImplemented;
}
ResultCode xls_write_COLINFO(const xls_pool*, const biff_colinfo*, uint8_t*, const zuv_io*,
                             uint32_t*) {
    return kErrNotImplemented;
}
ResultCode xls_read_SELECTION(const xls_pool*, biff_selection*, const uint8_t*) {
    return kErrNotImplemented;
}
void xls_selection_free(const xls_pool*, biff_selection*) {}
ResultCode gdw_xls_read_FILEPASS(const uint8_t*, filepass_t*, uint16_t*, uint16_t*) {
    return kErrNotImplemented;
}
biff_bof_v8 xls_default_bof(uint16_t type) {
    return biff_bof_v8{0x0600, type, 10101, 1997, 0x80C1, 0x0206};
}
