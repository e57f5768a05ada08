// Writing and patching the chart substreams of a binary workbook ([MS-XLS] 2.1.7.20 chart sheet
// substream, 2.4 chart records): a new chart sheet's records built from a chart request, the
// in-place edits of an existing chart (type records, 3-D, axes, series links, titles, cached
// values) and the follow-up of a chart's links after rows or columns were deleted. Records are
// built in a whole-record buffer and inserted or deleted through the io stack's overlay at a
// running position; every change of layout is reported through an xls_shift_cb.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct xls_pool;
struct xls_sheet_t;
// The structural edit a formula follows (rows or columns inserted or deleted, a sheet deleted);
// defined with the formula adjustment.
struct xls_ref_edit_t;

// ---- Chart references after structural edits ----

/// After rows or columns of request's sheet were deleted: the chart whose substream's BOF is
/// at chart_bof (a chart sheet's own or one embedded in sheet) has its series that lay in the
/// deleted band cut to one placeholder point, and every worksheet link of its AI records
/// adjusted like any formula. Other kinds of edit leave the chart alone. buffer and buffer2 are
/// whole-record buffers. kErrFailed for a record longer than 8,224 bytes; read, decode, encode
/// and write failures as they come.
OSTX_NODISCARD ResultCode xls_fix_chart_references(const xls_pool* pool, const zuv_io* io,
                                                   uint8_t* buffer, uint8_t* buffer2,
                                                   uint32_t chart_bof,
                                                   const xls_ref_edit_t* request,
                                                   xls_sheet_t* sheet, xls_shift_cb shift,
                                                   void* context);
