// The stream of a workbook the engine creates, and the substreams of sheets inserted and
// deleted later: a new workbook starts as a BIFF8 stream written from fixed templates (the
// globals, three BOUNDSHEETs, then one default worksheet substream per sheet); an inserted
// sheet gets a BOUNDSHEET in the globals and a default substream, a deleted one loses both.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct xls_pool;
struct xls_locale;

/// WINDOW2 option flags of the first sheet of a new workbook (selected, shown) and of others.
constexpr uint16_t kXlsWindow2FirstSheet = 0x06B6;
constexpr uint16_t kXlsWindow2OtherSheet = 0x00B6;

/// Sheet kinds of the substream writers.
enum : uint32_t { XLS_KIND_WORKSHEET = 0, XLS_KIND_CHART = 2 };

/// Writes the stream of a new workbook at position 0 of io (the stack of gdw_io_stack_create),
/// with the locale's three default sheet names, or "Sheet1" to "Sheet3".
OSTX_NODISCARD ResultCode xls_create_empty_workbook(const xls_pool* pool, const xls_locale* locale,
                                                    uint8_t* buffer, const zuv_io* io);
/// Inserts through the overlay, at position, the default substream of a new sheet (117 bytes
/// for a worksheet, 24 for a chart sheet, nothing for another kind). Each out may be null.
OSTX_NODISCARD ResultCode xls_write_default_substream(const xls_pool* pool, const zuv_io* io,
                                                      uint8_t* buffer, uint32_t position,
                                                      uint16_t window2_flags, uint32_t* size,
                                                      uint32_t* index_position,
                                                      uint32_t* window2_position, uint32_t kind);
/// Inserts a BOUNDSHEET (name cut to 255 characters) at boundsheet_position and a default
/// substream for it at substream_position (a position before the BOUNDSHEET is inserted),
/// reporting each insertion.
OSTX_NODISCARD ResultCode xls_insert_worksheet(const xls_pool* pool, const zuv_io* io,
                                               uint8_t* buffer, uint32_t boundsheet_position,
                                               uint32_t substream_position,
                                               uint32_t* new_substream_position,
                                               uint32_t* index_position, uint32_t* window2_position,
                                               const uint16_t* name, uint32_t name_length,
                                               xls_shift_cb shift, void* context, uint32_t kind);
/// Deletes the substream the BOUNDSHEET at boundsheet_position points at (embedded substreams
/// included), then the BOUNDSHEET, reporting each deletion. kErrFailed (nothing deleted) when it
/// does not point at a BOF or the substream has no closing EOF.
OSTX_NODISCARD ResultCode xls_delete_worksheet(const xls_pool* pool, const zuv_io* io,
                                               uint32_t boundsheet_position, xls_shift_cb shift,
                                               void* context);
