// A checker of a workbook stream's stored positions against a re-scan of its records: the
// positions a workbook keeps (WINDOW1, SST and its bookmarks, each sheet's BOUNDSHEET, BOF,
// INDEX, WINDOW2 and first NOTE) and the positions the stream keeps in itself (BOUNDSHEET
// lbPlyPos, INDEX entries, DBCELL distances). Every in-place edit must leave it clean; tests and
// the fuzz targets run it after each edit.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

struct xls_pool;
struct xls_sst_table;

/// What a workbook keeps of one sheet; a 0 field is not compared (but the stream's own
/// positions are checked regardless).
struct xls_check_sheet {
    uint32_t boundsheet;
    uint32_t bof;
    uint32_t index;
    uint32_t window2;
    uint32_t first_note;
};

/// What a workbook keeps; null or 0 fields are not compared.
struct xls_check_expect {
    uint32_t window1;
    const xls_sst_table* sst;
    const xls_check_sheet* sheets;
    uint32_t sheet_count;
};

/// The first problem found, in words.
struct xls_check_report {
    char problem[200];
};

/// 0 when the stream agrees with itself and with `expect` (which may be null); kErrFailed with
/// the first disagreement described in report (when given); read errors as the io gives them.
OSTX_NODISCARD ResultCode xls_check_stream(const xls_pool* pool, const zuv_io* io,
                                           const xls_check_expect* expect,
                                           xls_check_report* report);
