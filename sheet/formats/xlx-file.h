// The package (SpreadsheetML) workbook: making and closing its record (a workbook handle whose
// first word is 1 and whose model is a gdw_wb_cache_t; sheet/core/workbook-records.h), with the
// two constant driver tables the model calls back through.
// This first cut makes new books in memory: sheet idents, drawings and chart ids are served here;
// reading and writing package parts answer kErrNotImplemented until the package reader exists.
#pragma once

#include "core/result.h"
#include "sheet/core/wb-cache.h"
#include "sheet/core/workbook-records.h"

#include <cstdint>

/// The package-side record of one sheet (owned by the sheet driver).
struct gdw_sheet_ident_t {
    xls_sheet_t* sheet;
    gdw_zfile_ident_t* package;
    uint32_t sheet_id;
    /// 0 worksheet, 2 chart sheet.
    uint32_t kind;
    /// Set once a drawing part was added for the sheet (bit 0 drawing, bit 1 comments).
    uint32_t drawings;
    uint32_t relationship_counter;
};

/// The open package: the counters the idents and charts are numbered from.
struct gdw_zfile_ident_t {
    uint32_t next_sheet_id;
    uint32_t next_chart_id;
};

extern const gdw_wb_cache_driver_t kGdwXlxWorkbookDriver;
extern const gdw_sheet_cache_driver_t kGdwXlxSheetDriver;

/// A new package workbook without a document: three sheets named by the locale. *out receives
/// the handle (close it with gdw_xlx_close). kErrMissingObject, kErrNoMemory, construction codes.
OSTX_NODISCARD ResultCode gdw_xlx_create(const xls_pool* pool, const xls_locale* locale,
                                         xls_file** out);
/// Tears down the model, the package and the record; clears the pointer. Null does nothing.
void gdw_xlx_close(xls_file** wb);
