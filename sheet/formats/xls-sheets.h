// Workbook-level accessors of a binary workbook that formulas and typed input need: the sheet
// list by position and by name, defined names by text, the table of references between sheets
// (EXTERNSHEET) and the date system. A package workbook (or a null handle) answers none until
// its model exists.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdint>

/// A reference to a workbook that is not this one.
constexpr ResultCode kErrXlsOtherWorkbook = 0x07371711;

/// One EXTERNSHEET entry. For this workbook's own SUPBOOK the sheets are sheet records or the
/// markers XLS_SHEET_DELETED / XLS_SHEET_WORKBOOK; for another workbook's they are null and the
/// record's sheet numbers are kept.
struct xls_externsheet_entry {
    uint16_t supbook;
    xls_sheet_t* first;
    xls_sheet_t* last;
    uint16_t extern_first;
    uint16_t extern_last;
};

/// Sheets in the workbook; 0 for null.
uint32_t xls_sheet_count(const xls_file* wb);
/// The sheet at index; null when the index is negative or not below the count.
xls_sheet_t* xls_sheet_handle(xls_file* wb, int32_t index);
/// The sheet's position in its workbook's list, or -1 when it is not there.
int32_t xls_sheet_index(const xls_sheet_t* sheet);
/// The position of the first sheet whose name has exactly length units (-1: up to the
/// terminator) and equals name without regard to case; -1 when none.
int32_t xls_sheet_index(const xls_file* wb, const uint16_t* name, int32_t length);
/// That sheet, or null.
xls_sheet_t* xls_find_sheet_by_name(xls_file* wb, const uint16_t* name, int32_t length);
/// The sheet's name (owned by the sheet), null for no sheet.
const uint16_t* xls_sheet_name(const xls_sheet_t* sheet);
const uint16_t* xls_sheet_name(xls_file* wb, int32_t index);

/// The first parsed name whose text equals text without regard to case, with its 1-based
/// number in *index (when given); null when none.
xls_name_entry* xls_named_get_by_name(xls_file* wb, const uint16_t* text, uint32_t* index);

/// The sheets of entry index (sheet records or the markers). kErrFailed for an index beyond
/// the table, kErrXlsOtherWorkbook for an entry of another workbook, kErrMissingObject for
/// null arguments.
OSTX_NODISCARD ResultCode xls_externsheet_readref(xls_file* wb, uint32_t index, xls_sheet_t** first,
                                                  xls_sheet_t** last);
/// The first entry of this workbook with exactly these sheets; kErrFailed when none.
OSTX_NODISCARD ResultCode xls_externsheet_refindex(xls_file* wb, xls_sheet_t* first,
                                                   xls_sheet_t* last, uint16_t* index);
/// Registers the sheet pair when this workbook has no entry for it. Without an own SUPBOOK a
/// table that already holds entries (all of other workbooks) gains nothing; otherwise the own
/// SUPBOOK becomes the next record (the writer adds it). kErrNoMemory leaves the table as it
/// was. A package workbook is left unchanged.
OSTX_NODISCARD ResultCode xls_externsheet_addref(xls_file* wb, xls_sheet_t* first,
                                                 xls_sheet_t* last);
/// Appends an entry as the file's EXTERNSHEET record gives it (the reader, and tests).
OSTX_NODISCARD ResultCode xls_externsheet_append(xls_file* wb, const xls_externsheet_entry* entry);

/// True when the workbook counts dates from 1904.
bool xls_1904_dates(const xls_file* wb);
