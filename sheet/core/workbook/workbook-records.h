// The records behind a workbook handle and a sheet handle. Both forms of each start with a
// 32-bit form word: 0 binary (BIFF8), 1 package (SpreadsheetML). The binary records are laid out
// here with the fields read so far (the engine context, the sheet list, the defined names, the
// table of references between sheets and each sheet's shared and array formulas); the package
// record holds its model (wb-cache.h). What each form answers is reached through its table of
// operations (wb-forms.h), never by casting at the caller.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-array.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

/// Form words.
enum : uint32_t { XLS_FORM_BIFF = 0, XLS_FORM_PACKAGE = 1 };

/// The engine context copied into every workbook: its memory callbacks (the record, its lists
/// and name texts are allocated through them) and the scratch folder.
struct xls_pool {
    zuv_mem mem;
    /// Zero-terminated UCS-2, borrowed; may be null.
    const uint16_t* temp_folder;
    /// The swap file's I/O made by the document handle, borrowed; null: a workbook that pages
    /// its cells makes its own swap file in temp_folder.
    const struct zuv_io* swap_io;
    /// The document's bytes (borrowed callbacks); no read callback: no document.
    zuv_io io;
    /// The password tried on a workbook encrypted without a user password (zero-terminated
    /// UCS-2, borrowed); null: the one the binary format defines.
    const uint16_t* default_password;
};

/// Kinds of xls_name_entry.
enum : uint32_t { XLS_NAME_RAW = 0, XLS_NAME_PARSED = 1 };

/// A defined name (numbered from 1 in record order).
struct xls_name_entry {
    uint32_t kind;
    union {
        /// Parsed: the sheet of a sheet-level name, null for a workbook-level name.
        xls_sheet_t* sheet;
        /// Kept raw: the stream position of its NAME record.
        uint32_t record_pos;
    };
    /// NAME option flags (0x0020 built-in).
    uint32_t options;
    /// Zero-terminated UCS-2 allocated through the workbook's callbacks; may be null (a built-in
    /// name of an unknown code).
    uint16_t* text;
    /// Owned.
    xls_packed_expr_t expr;
};

/// Bits of xls_shared_expr::kind.
enum : uint32_t { XLS_SHARED_IS_ARRAY = 0x01 };

/// A shared (SHRFMLA) or array (ARRAY) formula of a sheet: the expression common to every cell
/// of its range (relative parts being offsets, one expression serves every cell).
struct xls_shared_expr {
    /// XLS_SHARED_IS_ARRAY for an array formula; clear for a shared formula.
    uint32_t kind;
    /// Owned.
    xls_packed_expr_t expr;
    uint16_t first_row;
    uint8_t first_col;
    uint16_t last_row;
    uint8_t last_col;
    /// Shared formulas: cells using it.
    uint8_t use_count;
    /// The formula cell whose record introduced it (the target of its tExp token).
    uint16_t host_row;
    uint8_t host_col;
};

/// Workbook record; form XLS_FORM_BIFF is laid out here.
struct xls_file {
    uint32_t form;
    uint8_t write_protected;
    xls_pool pool;
    /// The pool's callbacks as given at creation, put back at close.
    zuv_mem saved_mem;
    /// Sheet record pointers in sheet index order.
    xls_sheet_t** sheets;
    xls_array_info sheet_info;
    /// Defined names in record order. Nodes refer to entries by address: after names are added,
    /// bind expressions again with packed_expr_update_named_expr_pointers.
    xls_name_entry* names;
    xls_array_info name_info;
    /// The names by text for look-ups, made at the first and extended as names are added
    /// (owned; null until then).
    struct xls_name_index* name_index;
    /// DATEMODE: dates count from 1904.
    uint8_t dates_1904;
    /// EXTERNSHEET table, C heap, in record order.
    struct xls_externsheet_entry* externsheets;
    xls_array_info externsheet_info;
    /// SUPBOOK records seen, and the index of the one naming this workbook's own sheets.
    uint16_t supbook_count;
    uint16_t own_supbook;
    uint8_t has_own_supbook;
    /// Set when the EXTERNSHEET table gained an entry the file does not hold yet.
    uint8_t externsheets_changed;
    /// The dependency list's globals, made on first use (xls_dep_global); owned.
    struct dep_global_t* dep_global;
    /// Cell pages, swap file, cell formats and unsupported cells (sheet/formats/xls-cells.h);
    /// null until the first sheet is added.
    struct xls_wb_cells_t* cells;
    /// The workbook stream and globals of a workbook read from a file (sheet/formats/
    /// xls-book-state.h); null for one built in memory.
    struct xls_book_t* book;
};

/// Sheet visibility and type as BOUNDSHEET gives them.
enum : uint8_t { XLS_SHEET_VISIBLE = 0, XLS_SHEET_HIDDEN = 1, XLS_SHEET_VERY_HIDDEN = 2 };
enum : uint8_t {
    XLS_SHEET_WORKSHEET = 0,
    XLS_SHEET_MACRO = 1,
    XLS_SHEET_CHART = 2,
    XLS_SHEET_MODULE = 6
};

/// Sheet record; form XLS_FORM_BIFF is laid out here.
struct xls_sheet_t {
    uint32_t form;
    xls_file* workbook;
    uint8_t visibility;
    uint8_t type;
    /// Zero-terminated UCS-2 allocated through the workbook's callbacks; owned.
    uint16_t* name;
    /// xls_shared_expr entries in record order, in blocks of 1,000 that never move: expression
    /// nodes point at them.
    xls_array shared_exprs;
    /// The sheet's cells.
    gdw_cell_cache_t cells;
    /// Column formats and the used range (sheet/formats/xls-cells.h); null until cells are
    /// attached.
    struct xls_sheet_cells_t* cell_data;
    /// Stream positions and substream settings (sheet/formats/xls-book-state.h); null until read.
    struct xls_sheet_book_t* book;
};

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

/// The open package behind a package workbook (sheet/formats/xlx-file.h).
struct gdw_zfile_ident_t;
struct gdw_wb_cache_t;

/// The package workbook record. Its first three fields are laid out as those of xls_file.
struct gdw_xlx_file_t {
    uint32_t form;
    uint8_t write_protected;
    xls_pool pool;
    /// The open package (with its sheet-id and chart-id counters).
    gdw_zfile_ident_t* package;
    gdw_wb_cache_t* cache;
};
