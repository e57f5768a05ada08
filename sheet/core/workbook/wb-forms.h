// The accessors through which formulas, cells and the module reach a workbook of either form, and
// the table of operations each form supplies behind them. A handle's form word picks the table:
// the package form's lives here with its model; the binary form's lives with the binary records
// (sheet/formats) and is registered there before the first binary handle is made, so that every
// handle that exists has its table. A null handle or a form without a table answers none.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdint>

struct xls_locale;

/// What reads of the stored cells of one sheet in a row share (xls_read_stored_cell): the number
/// format each XF index met resolves to, so that a walk over a sheet resolves each distinct XF
/// once. It holds for one sheet while the workbook's XFs and number formats stand: a read on
/// another sheet starts it afresh; a caller that changes formats between reads clears it.
struct xls_read_memo {
    static constexpr uint32_t kSlots = 64;
    const xls_sheet_t* sheet = nullptr;
    /// Per slot (the XF index modulo kSlots): the index plus one, 0 for none.
    uint32_t key[kSlots] = {};
    const uint16_t* format_text[kSlots] = {};
    uint16_t format_index[kSlots] = {};
    /// The protection bits the XF alone gives (what a read of the value and format sets).
    uint16_t protection[kSlots] = {};

    void clear() {
        sheet = nullptr;
        for (uint32_t& k : key)
            k = 0;
    }
    /// Whether a read asking `request` (XLS_READ_* bits) is one the memo answers: the format,
    /// with or without the value, and nothing else.
    static bool serves(uint8_t request) {
        constexpr uint8_t kAnswered = XLS_READ_VALUE | XLS_READ_FORMAT;
        return (request & XLS_READ_FORMAT) && !(request & ~kAnswered);
    }
    /// Whether the XF's format is held for `s` (the memo starts afresh on another sheet).
    bool holds(const xls_sheet_t* s, uint16_t xf) {
        if (sheet != s) {
            clear();
            sheet = s;
        }
        return key[xf % kSlots] == uint32_t(xf) + 1;
    }
    /// Keeps what a full read of a cell with this XF found.
    void keep(uint16_t xf, const xls_read_cell_info& info) {
        const uint32_t slot = xf % kSlots;
        key[slot] = uint32_t(xf) + 1;
        format_text[slot] = info.format_text;
        format_index[slot] = info.format_index;
        protection[slot] = info.protection;
    }
    /// Answers a read of a cell whose XF the memo holds: the format kept, the value when asked.
    void give(uint16_t xf, uint8_t request, const auto_value_t& cell,
              xls_read_cell_info* info) const {
        const uint32_t slot = xf % kSlots;
        info->flags |= XLS_READ_EXISTS;
        if (request & XLS_READ_VALUE)
            info->value = cell;
        info->format_text = format_text[slot];
        info->format_index = format_index[slot];
    }
};

/// What one form of a workbook answers. Each entry gets a handle of its own form, never null.
struct xls_form_ops {
    // ---- Workbook ----
    xls_pool* (*pool)(xls_file* wb);
    uint32_t (*sheet_count)(const xls_file* wb);
    /// The sheet at a position below the count, else null.
    xls_sheet_t* (*sheet_at)(xls_file* wb, uint32_t index);
    /// The position of the first sheet named name (length units, -1: to the terminator; not
    /// null), case ignored; -1 when none.
    int32_t (*sheet_find)(const xls_file* wb, const uint16_t* name, int32_t length);
    xls_name_entry* (*name_by_number)(xls_file* wb, uint32_t number);
    /// text is not null.
    xls_name_entry* (*name_by_text)(xls_file* wb, const uint16_t* text, uint32_t* index);
    ResultCode (*externsheet_readref)(xls_file* wb, uint32_t index, xls_sheet_t** first,
                                      xls_sheet_t** last);
    ResultCode (*externsheet_refindex)(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last,
                                       uint16_t* index);
    ResultCode (*externsheet_addref)(xls_file* wb, xls_sheet_t* first, xls_sheet_t* last);
    bool (*dates_1904)(const xls_file* wb);
    bool (*is_sst_str)(const xls_file* wb, const uint16_t* text);
    const uint16_t* (*number_format)(xls_file* wb, uint32_t index, const xls_locale* locale);
    ResultCode (*find_or_create_number_format)(xls_file* wb, const uint16_t* text, uint16_t* index,
                                               const xls_locale* locale);
    const xls_apos_sheet* (*unsupported_cells)(xls_file* wb, uint32_t* count);
    ResultCode (*add_unsupported_cell)(xls_file* wb, xls_apos_sheet cell);

    // ---- Sheet ----
    xls_file* (*wb_from_sheet)(const xls_sheet_t* sheet);
    int32_t (*sheet_index)(const xls_sheet_t* sheet);
    const uint16_t* (*sheet_name)(const xls_sheet_t* sheet);
    xls_shared_expr* (*shared_expr)(xls_apos_sheet where);
    gdw_cell_cache_t* (*cell_store)(xls_sheet_t* sheet);
    ResultCode (*read_cell)(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                            xls_read_cell_info* info, const xls_locale* locale);
    ResultCode (*dimensions)(xls_sheet_t* sheet, xls_orange* out);
    /// read_cell of a cell the caller holds already (cell, pinned, at col and row; null: none
    /// there), with the memo when given (null: none).
    ResultCode (*read_stored_cell)(xls_sheet_t* sheet, const auto_value_t& cell, uint32_t col,
                                   uint32_t row, xls_read_cell_info* info,
                                   const xls_locale* locale, xls_read_memo* memo);
};

/// Installs the table of a form (XLS_FORM_BIFF, XLS_FORM_PACKAGE); may be called again with the
/// same table from any thread. Tables are constant and live as long as the program.
void xls_form_register(uint32_t form, const xls_form_ops* ops);
/// The table of a form, or null when the form is unknown or its table not installed.
const xls_form_ops* xls_form_ops_for(uint32_t form);
/// The package form's table (installed from the start).
extern const xls_form_ops kXlsPackageFormOps;

// ---- Workbook accessors ----

/// The workbook that owns the sheet; null for null or a sheet without one.
xls_file* xls_wb_from_sheet(const xls_sheet_t* sheet);
/// The workbook's copy of the engine context; null for null or a workbook without one.
xls_pool* xls_pool_from_wb(xls_file* wb);
/// Name number (1-based) when it exists and is parsed; else null.
xls_name_entry* xls_named_get_by_index(xls_file* wb, uint32_t number);
/// The first parsed name whose text equals text without regard to case, with its 1-based
/// number in *index (when given); null when none.
xls_name_entry* xls_named_get_by_name(xls_file* wb, const uint16_t* text, uint32_t* index);
/// The first of the sheet's shared formulas, in record order, that is an array formula starting
/// at the position or whose host cell is the position; null when none.
xls_shared_expr* xls_shared_expr_get(xls_apos_sheet where);
/// Whether text lies in the workbook's shared-string storage (false for null arguments).
bool xls_is_sst_str(const xls_file* wb, const uint16_t* text);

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

/// The sheets of entry index (sheet records or the markers). kErrFailed for an index beyond
/// the table, kErrXlsOtherWorkbook for an entry of another workbook, kErrMissingObject for
/// null arguments or a package workbook.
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

/// True when the workbook counts dates from 1904.
bool xls_1904_dates(const xls_file* wb);

// ---- Cell accessors ----

/// The sheet's cell store; null for null or a sheet without one.
gdw_cell_cache_t* xls_sheet_cell_info_array(xls_sheet_t* sheet);
/// *out holds the cell, pinned, or nothing when there is none (0). kErrMissingObject for a null
/// sheet or out; a page that cannot come back gives its code.
OSTX_NODISCARD ResultCode xls_get_cell_value(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                             auto_value_t* out);
/// Reads one cell: its value (request 0x01) and the parts of its format asked for; result bit
/// XLS_READ_EXISTS tells whether it has a record. A cell without a record reads the format its
/// position shows (its column's, else 15) as it stands. kErrFailed for an XF that does not
/// exist; the cell store's codes.
OSTX_NODISCARD ResultCode xls_read_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                        xls_read_cell_info* info, const xls_locale* locale);
/// xls_read_cell's read of a cell the caller holds (`cell`, pinned, found at col and row; empty:
/// none stored there), as a walk over the sheet's store in order has it: no search for it again.
/// With a memo, a read that asks for the value and the number format alone takes the format of
/// an XF index met before from the memo (xls_read_memo says how long it holds).
OSTX_NODISCARD ResultCode xls_read_stored_cell(xls_sheet_t* sheet, const auto_value_t& cell,
                                               uint32_t col, uint32_t row,
                                               xls_read_cell_info* info, const xls_locale* locale,
                                               xls_read_memo* memo);
/// The text of a number format: the workbook's entry (with a locale, the system long date and
/// time formats become the locale's), else for 0 to 49 the built-in one; null otherwise.
const uint16_t* xls_get_number_format(xls_file* wb, uint32_t index, const xls_locale* locale);
/// The index of a format with that text (case ignored): the workbook's, else a built-in one no
/// entry overrides, else a new entry from 164 up. kErrFailed when no index is free,
/// kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode xls_find_or_create_number_format(xls_file* wb, const uint16_t* text,
                                                           uint16_t* index,
                                                           const xls_locale* locale);
/// The used area from (0, 0): last row and column of the cells stored (0 when none).
/// kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode xls_sheet_dimensions(xls_sheet_t* sheet, xls_orange* out);
/// The recorded cells whose formulas the engine does not compute, null when none; *count (when
/// given) their number.
const xls_apos_sheet* xls_unsupported_cells(xls_file* wb, uint32_t* count);
/// Records one (a cell already recorded is not added again). kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode xls_add_unsupported_cell(xls_file* wb, xls_apos_sheet cell);
