// The environment of one formula evaluation, built by the caller for one formula cell.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"

#include <cstdint>

struct zuv_mem;
struct xls_locale;
struct xls_sheet_t;

struct xls_recalc_env {
    /// The workbook's memory callbacks.
    zuv_mem* mem;
    /// Separators, error and boolean texts, localized names; may be null.
    const xls_locale* locale;
    /// The formula's sheet: a reference without a sheet means this one.
    xls_sheet_t* sheet;
    /// The formula's cell (relative references, implicit intersection).
    cell_t cell;
    /// Output: a number-format text the evaluation suggests for the result, or null.
    uint16_t* result_format;
    /// Output: the first failure to reach a cell of a range (a page that cannot come back for
    /// lack of memory) met by the range walks functions call. A function can only answer an
    /// error value; expr_recalc then reports the failure instead of storing that answer.
    ResultCode cell_failure = 0;
};
