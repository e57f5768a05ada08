// Merged ranges of a BIFF8 worksheet ([MS-XLS] 2.4.168 MergeCells): MERGEDCELLS records after
// the sheet's WINDOW2, each a count and that many 8-byte ranges (first row, last row, first
// column, last column). They stay in the stream: read when asked for, and moved, cut or dropped
// in place when rows or columns are inserted or deleted.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

constexpr uint16_t kBiffRecMergedCells = 0x00E5;

struct xls_sheet_book_t;

/// One range as the merged-cell list holds it.
struct xls_merged_range {
    uint32_t first_row;
    uint32_t first_col;
    uint32_t last_row;
    uint32_t last_col;
};

/// An edit of rows or of columns, told by where a range's first and last fields lie in its
/// 8 bytes and where the sheet ends.
struct xls_merged_axis {
    uint32_t first_offset;
    uint32_t last_offset;
    uint32_t limit;
};
constexpr xls_merged_axis kXlsMergedRows = {0, 2, 65536};
constexpr xls_merged_axis kXlsMergedCols = {4, 6, 256};

/// Where the walks below start for a worksheet: its WINDOW2, or its first record after the BOF
/// when the sheet holds MERGEDCELLS before WINDOW2. 0 when it has neither (no merged ranges).
OSTX_NODISCARD ResultCode xls_MERGEDCELLS_start(const zuv_io* io, const xls_sheet_book_t* sb,
                                                uint32_t* start);
/// Appends the ranges of every MERGEDCELLS from start to the sheet's EOF to *ranges (elements
/// xls_merged_range, step 10; the array is set up when empty). kErrFailed for a range whose last
/// lies before its first or a count the record cannot hold; kErrNoMemory.
OSTX_NODISCARD ResultCode xls_MERGEDCELLS_read(const xls_pool* pool, const zuv_io* io,
                                               uint8_t* buffer, uint32_t start,
                                               xls_simple_array* ranges);
/// kErrCellsOffSheet when inserting count rows or columns at first would push a range off the
/// sheet.
OSTX_NODISCARD ResultCode xls_MERGEDCELLS_check_insert(const xls_pool* pool, const zuv_io* io,
                                                       uint8_t* buffer, uint32_t start,
                                                       uint32_t first, uint32_t count,
                                                       xls_merged_axis axis);
/// Applies an insertion (delta > 0) or deletion (delta < 0) at first to every range: moved,
/// grown, cut or removed; a record left without ranges goes.
OSTX_NODISCARD ResultCode xls_MERGEDCELLS_insdel_colrow(const xls_pool* pool, const zuv_io* io,
                                                        uint8_t* buffer, uint32_t start,
                                                        uint32_t first, int32_t delta,
                                                        xls_merged_axis axis, xls_shift_cb shift,
                                                        void* context);
