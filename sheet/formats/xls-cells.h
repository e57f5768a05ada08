// The cells of a binary workbook and what reading one needs: the sheet's cell store (paged or
// plain, chosen by configuration option 2 when the sheet is added), the workbook's cell formats
// (XFs) and number formats, column formats, the used range, and the list of cells whose
// formulas the engine does not compute. Until ROW records are read, a cell without a record
// takes its column's format.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdint>

struct xls_locale;
struct swap_file_t;
class VFile;

/// A number format of the workbook.
struct xls_num_format_t {
    uint16_t index;
    /// Zero-terminated UCS-2 on the C heap, owned.
    uint16_t* text;
};

/// What a binary workbook keeps for its cells.
struct xls_wb_cells_t {
    /// Null while no sheet pages its cells.
    gdw_cell_cache_master_t* master;
    swap_file_t* swap;
    VFile* swap_file;
    biff_xf* xfs;
    xls_array_info xf_info;
    xls_num_format_t* formats;
    xls_array_info format_info;
    xls_apos_sheet* unsupported;
    xls_array_info unsupported_info;
};

// ---- Cell edits: bits of xls_cell_t::flags a binary workbook's users own ----

/// The cell's text is not (or no longer) the old shared string at its stored index: a cell
/// written or cleared since the workbook was read or saved, or a text the file held in the
/// cell record itself (LABEL); the save looks its text up anew.
constexpr uint8_t XLS_CELL_NEW_TEXT = 0x02;
/// The file's shared string at the cell's stored index (xls_value_t::sst_index) has formatting
/// runs or phonetic data: while XLS_CELL_NEW_TEXT is clear, a save copies that string whole.
/// (0x01 is the package cells' quote prefix, which the engine reads on every cell.)
constexpr uint8_t XLS_CELL_RICH_TEXT = 0x10;

/// What a binary sheet keeps beside its cells.
struct xls_sheet_cells_t {
    uint16_t col_xf[256];
    /// The used range; valid when any cell was stored.
    bool used;
    xls_orange range;
};

// ---- Life cycle (called by the workbook records) ----

/// Gives a new sheet its cell store: paging when configuration option 2 is active (the
/// workbook then makes its master, and its swap file in the pool's scratch folder when it
/// names one: without a folder nothing can go out), plain otherwise. kErrNoMemory, the
/// swap file's creation failures.
OSTX_NODISCARD ResultCode xls_sheet_cells_attach(xls_file* wb, xls_sheet_t* sheet);
/// Frees the sheet's cells and its cell data.
void xls_sheet_cells_detach(xls_sheet_t* sheet);
/// Lets the workbook stream's overlay put long rewrites (row renumbering) aside in the swap
/// file instead of memory, when the workbook pages its cells. Called when the swap file is made
/// and when the workbook moves onto a new stream.
void xls_wb_attach_spill(xls_file* wb);
/// Frees the master (with every page), the swap file (truncated and removed), the formats and
/// the unsupported list. Called after every sheet is gone.
void xls_wb_cells_close(xls_file* wb);

// ---- Building (reading a workbook, tests) ----

/// Appends an XF; *index (when given) receives its index. kErrNoMemory, kErrFailed past
/// 0xFFFE XFs.
OSTX_NODISCARD ResultCode xls_wb_add_xf(xls_file* wb, const biff_xf* xf, uint16_t* index);
/// The 16 XFs a new BIFF8 workbook starts with: 0-14 style XFs, 15 the default cell format.
OSTX_NODISCARD ResultCode xls_wb_add_default_xfs(xls_file* wb);
/// Appends a number format (text copied). kErrNoMemory.
OSTX_NODISCARD ResultCode xls_wb_add_number_format(xls_file* wb, uint16_t index,
                                                   const uint16_t* text);
/// Appends a cell whose formula cannot be computed, as a reader meets them: in stream order,
/// each once, so only the last entry is compared (the accessor's add searches the whole list,
/// which would make a reader quadratic). kErrNoMemory.
OSTX_NODISCARD ResultCode xls_wb_append_unsupported_cell(xls_file* wb, xls_apos_sheet cell);
/// The XF of a column (kXlsDefaultXf unless set). kErrBadArgument past column 255.
OSTX_NODISCARD ResultCode xls_sheet_set_column_xf(xls_sheet_t* sheet, uint32_t col, uint16_t xf);
/// The format of a column of a binary sheet: its column entry (made with the default width when
/// it has none) and, when the sheet holds cells, the column format those cells take.
OSTX_NODISCARD ResultCode xls_biff_set_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t xf);
/// Stores a cell: replaces the value (and XF) of an existing one or inserts it in order, and
/// widens the used range. The value is taken over on success only; flags are the shared-string
/// bits (XLS_CELL_NEW_TEXT, XLS_CELL_RICH_TEXT) the value comes with: by default a value that is
/// no string of the file's table. kErrBadArgument outside 256 columns and 65,536 rows; the cell
/// store's codes.
OSTX_NODISCARD ResultCode xls_sheet_store_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                               uint16_t xf, const xls_value_t* value,
                                               uint8_t flags = XLS_CELL_NEW_TEXT);

/// Widens the sheet's used range to hold (col, row), as storing a cell there would: a package
/// sheet through its model, a binary one in memory. kErrMissingObject without a sheet,
/// kErrBadArgument outside 256 columns and 65,536 rows.
OSTX_NODISCARD ResultCode xls_update_sheet_dimensions(xls_sheet_t* sheet, uint32_t col,
                                                      uint32_t row);

/// Stores a cell that sorts after every cell of the sheet (the order a reader meets them):
/// appended without searching, the used range widened. The value is taken over on success
/// only; flags as for xls_sheet_store_cell. kErrBadArgument outside 256 columns and 65,536 rows;
/// the cell store's codes. The caller makes sure of the order.
OSTX_NODISCARD ResultCode xls_sheet_append_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                                                uint16_t xf, const xls_value_t* value,
                                                uint8_t flags = XLS_CELL_NEW_TEXT);

// ---- Accessors (those over both forms are in sheet/core/workbook/wb-forms.h) ----

/// The format of a cell without a record: the row's (none yet), else the column's, else 15.
uint16_t xls_row_or_col_xf(xls_sheet_t* sheet, uint32_t col, uint32_t row);
/// The effective format of a cell: its XF (kXlsNoXf: the row's, else the column's), completed
/// from its parent style one level up. kErrFailed for an XF that does not exist,
/// kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode xls_get_parent_xf(xls_sheet_t* sheet, uint16_t xf_index, uint32_t col,
                                            uint32_t row, biff_xf* out);

// ---- String cells in ordered arrays (xls_ordered_array_pos over pinned xls_cell_t pointers) ----

/// Orders a string cell by its shared-string index (xls_value_t::sst_index) against the key, a
/// uint32_t: negative, 0 or positive as the index is below, equal to or above it.
int xls_cell_sst_compare(const void* element, const void* key);
/// The same by the hash (ucs2_hash) of the cell's text; the key is a uint32_t hash.
int xls_cell_hash_compare(const void* element, const void* key);
