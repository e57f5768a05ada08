// Reading the worksheet substreams of a BIFF8 workbook ([MS-XLS] 2.1.7.20.2): cells into each
// sheet's cell store; column settings, pane, selections, protection, the positions of INDEX,
// WINDOW2 and the first NOTE, embedded charts and drawing anchors into the sheet's state. Rows,
// comments and merged ranges stay in the stream. Then each worksheet's row index is checked and
// its row-height grid built.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-book-state.h"

#include <cstdint>

/// Internal cached-result codes of formula cells: an unreadable cached result, and a string
/// result whose STRING record is missing.
constexpr uint32_t kXlsErrBadCachedResult = 0x101;
constexpr uint32_t kXlsErrNoStringRecord = 0x102;

/// Reads every worksheet's substream (chart sheets: their BOF only). kErrFailed for a BOF that
/// is not a 16-byte BIFF8 BOF or a worksheet without WINDOW2; kErrXlsDamaged for a record that
/// cannot hold what it counts (a column past 255 included); kErrNoMemory; the io's and the
/// formula reader's codes; the row index check's codes.
OSTX_NODISCARD ResultCode xls_read_sheets(xls_file* wb);
