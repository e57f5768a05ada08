#include "sheet/formats/xls-chart-write.h"

ResultCode xls_fix_chart_references(const xls_pool* pool, const zuv_io* io, uint8_t* buffer,
                                    uint8_t* buffer2, uint32_t chart_bof,
                                    const xls_ref_edit_t* request, xls_sheet_t* sheet,
                                    xls_shift_cb shift, void* context) {
    (void)pool, (void)io, (void)buffer, (void)buffer2, (void)chart_bof, (void)request;
    (void)sheet, (void)shift, (void)context;
    return kResultOk;
}
