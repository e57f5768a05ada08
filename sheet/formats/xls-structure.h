// Structural edits of a binary workbook: rows and columns inserted or deleted in a worksheet and
// sheets deleted. The public operations (xls_sheet_insertrows ... in xls-notes.h,
// xls_sheet_delete in xls-sheet-edit.h) refuse what they cannot do before anything changes; the
// common walk here then moves the column settings, names, panes, used range, cells, formulas
// and charts, and rebuilds the dependency graph with every formula recalculated.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/formats/xls-ref-adjust.h"

#include <cstdint>

struct xls_file;
struct xls_locale;

/// The binary branches of xls_sheet_insertrows ... (xls-notes.h) and xls_sheet_delete
/// (xls-sheet-edit.h). Refusals come before anything changes: kErrNotPermitted,
/// kErrCellsOffSheet, kErrXlsUnsupported (a workbook with formulas the engine does not compute,
/// whose results a recalculation would lose), kErrOnlySheet, kErrLastVisibleWorksheet, and
/// kErrFailed when a formula the edit would adjust cannot be (an array formula, a malformed
/// tree), and the reader's code (0x073700FF) for a chart the edit would rewrite that does not
/// read.
OSTX_NODISCARD ResultCode xls_biff_sheet_insertrows(xls_sheet_t* sheet, uint32_t first,
                                                    uint32_t count, const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_biff_sheet_insertcols(xls_sheet_t* sheet, uint32_t first,
                                                    uint32_t count, const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_biff_sheet_deleterows(xls_sheet_t* sheet, uint32_t first,
                                                    uint32_t count, const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_biff_sheet_deletecols(xls_sheet_t* sheet, uint32_t first,
                                                    uint32_t count, const xls_locale* locale);
OSTX_NODISCARD ResultCode xls_biff_sheet_delete(xls_file* wb, xls_sheet_t* sheet,
                                                const xls_locale* locale);

/// The common part of the five structural edits, in order: column entries, defined names (each
/// adjusted once here), frozen panes, used range, the cells of every sheet with their formulas
/// and charts, then the dependency graph rebuilt and every formula recalculated. The request's
/// position is the walk's own (the one given is not used). A failure ends the walk with the
/// work done so far.
OSTX_NODISCARD ResultCode xls_shift_cells(const xls_ref_edit_t* request, const xls_locale* locale);

/// Inserts, at cache position end (before the cell found there), for each new row k of the
/// request an empty cell under each cell of the row above (cache positions first to end - 1),
/// in row request->first + k with that cell's insertion XF.
OSTX_NODISCARD ResultCode xls_fill_inserted_rows(xls_file* wb, xls_sheet_t* sheet, uint32_t first,
                                                 uint32_t end, const xls_ref_edit_t* request);
