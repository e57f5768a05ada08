// Cells of a package sheet: reading one for display or editing, writing a value or formula into
// it (moving a copied formula's references, refusing a circular one, keeping the dependency list
// and the results of dependents up to date, taking the number format a formula implies),
// clearing it, and the shared- and array-formula lookups those need.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_locale;

/// The cell belongs to an array formula.
constexpr ResultCode kErrArrayFormulaCell = 0x07371714;
/// A locked cell of a protected sheet.
constexpr ResultCode kErrLockedCell = 0x07371719;

/// Bits of xls_cell_t::flags that belong to the cells' users.
enum : uint8_t {
    /// The text was typed as text (a leading apostrophe).
    XLS_CELL_QUOTE_PREFIX = 0x01,
};

/// Bits of xls_write_cell_info::flags.
enum : uint32_t {
    XLS_WRITE_VALUE = 0x01,
    XLS_WRITE_QUOTE_PREFIX = 0x02,
    XLS_WRITE_SHIFT_REFS = 0x04,
    XLS_WRITE_XF = 0x08,
    XLS_WRITE_NUMFMT = 0x10,
};

/// One cell write.
struct xls_write_cell_info {
    uint32_t flags;
    /// XLS_WRITE_VALUE: taken over once the write stores it (the field is then emptied), so the
    /// caller frees what is left in it either way.
    xls_value_t value;
    /// XLS_WRITE_SHIFT_REFS: added to every relative column and row part of the formula.
    int32_t col_offset;
    int32_t row_offset;
    /// XLS_WRITE_XF.
    uint16_t xf;
    /// XLS_WRITE_NUMFMT: the text, or when null the id.
    const uint16_t* numfmt;
    uint16_t numfmt_id;
};

// ---- Lookups ----

/// The cell at (col, row), pinned, or empty when there is none.
OSTX_NODISCARD ResultCode gdw_find_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                        auto_value_t* out);
/// The cell at (col, row), made when missing (with the row's, else the column's format, and
/// the value when given, taken over; the used range widens to it). *pos receives its store
/// position, *inserted (when given) whether it is new. kErrBadArgument outside 256 columns and
/// 65,536 rows; the cell store's codes.
OSTX_NODISCARD ResultCode gdw_find_or_insert_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                  const xls_value_t* value, uint32_t* pos,
                                                  auto_value_t* out, bool* inserted = nullptr);
/// The sheet's cell store; null for a sheet of another form.
gdw_cell_cache_t* gdw_cache_cell_infos(xls_sheet_t* sheet);
/// The sheet's shared formulas (xls_shared_expr).
xls_array* gdw_cache_get_shared_exprs(xls_sheet_t* sheet);
/// The shared formula (newest first), else the array formula, whose range covers the cell.
xls_shared_expr* gdw_find_shared_expr_or_array(xls_sheet_t* sheet, uint32_t col, uint32_t row);
/// The shared formula of the position's sheet that an array-flagged record starts at, or whose
/// anchor is the position; null when none.
xls_shared_expr* gdw_shared_expr_get(xls_apos_sheet where);
/// *index = 1 + the position of the cell's shared formula in the sheet's list, 0 when the cell
/// holds none.
OSTX_NODISCARD ResultCode gdw_cache_get_cell_shared_expr_idx(xls_sheet_t* sheet, uint32_t col,
                                                             uint32_t row, uint32_t* index);
/// Whether first row <= row <= last row and first column <= col <= last column.
bool gdw_cell_in_range(const cell_rect_t* rect, int32_t col, int32_t row);

// ---- Read, write, clear ----

/// Reads a cell: its value (request XLS_READ_VALUE), number format, font, alignment,
/// protection, borders and fill colours as asked. kErrFailed for a number format, font, fill
/// or border the workbook does not have; the cell store's codes.
OSTX_NODISCARD ResultCode gdw_read_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                        xls_read_cell_info* info,
                                        const xls_locale* locale = nullptr);
/// gdw_read_cell of a cell the caller holds (pinned, found at col and row; empty: none there),
/// without searching for it again; with a memo as xls_read_stored_cell says.
OSTX_NODISCARD ResultCode gdw_read_stored_cell(xls_sheet_t* sheet, const auto_value_t& cell,
                                               uint32_t col, uint32_t row,
                                               xls_read_cell_info* info, const xls_locale* locale,
                                               xls_read_memo* memo);
/// Writes a cell. kErrCircularReference (nothing changed), kErrArrayFormulaCell; codes of the
/// cell store, the dependency list and the style records.
OSTX_NODISCARD ResultCode gdw_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                         xls_write_cell_info* info, const xls_locale* locale);
/// Empties a cell (its record stays); with reset_format it takes its row's, else its column's
/// format; with recalc its dependents are recalculated. kErrUnsupportedFormula while the
/// workbook holds formulas it does not compute, kErrLockedCell, kErrArrayFormulaCell.
OSTX_NODISCARD ResultCode gdw_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                         const xls_locale* locale, bool reset_format, bool recalc);
/// Whether the cell is locked: false on an unprotected sheet.
OSTX_NODISCARD ResultCode gdw_cell_locked(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                          bool* out);
/// Gives every cell of the cell's shared formula group a standalone copy of the formula.
OSTX_NODISCARD ResultCode gdw_break_shared_formula(xls_sheet_t* sheet, uint32_t col, uint32_t row);

// ---- Moved formulas ----

/// Turns every reference of the formula at pos whose relative part now points outside the
/// sheet (the columns and rows the engine addresses) into #REF!.
void gdw_check_expr_bounds(xls_file* wb, xls_apos pos, xls_packed_expr_t* packed);
/// Adds the offsets to every relative part of the formula's references (deleted-sheet
/// references stay).
void gdw_shift_relative_refs(xls_packed_expr_t* packed, int32_t col_offset, int32_t row_offset);
