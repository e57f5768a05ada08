// The workbook and sheet records of a binary (BIFF8) workbook, with the fields read so far: the
// engine context, the sheet list, the defined names and each sheet's shared and array formulas,
// and the workbook-level accessors over them. Both forms of a workbook and of a sheet start with
// a 32-bit form word: 0 binary (these records), 1 package (its model comes later; until then the
// accessors answer none for it, as they do for a null handle or an unknown form).
#pragma once

#include "core/result.h"
#include "sheet/core/cell-cache.h"
#include "sheet/core/xls-array.h"
#include "sheet/core/xls-expr-pos.h"
#include "sheet/core/xls-value.h"
#include "sheet/core/zuv-mem.h"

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
    /// DATEMODE: dates count from 1904.
    uint8_t dates_1904;
    /// EXTERNSHEET table (xls-sheets.h), C heap, in record order.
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
    /// Cell pages, swap file, cell formats and unsupported cells (xls-cells.h); null until the
    /// first sheet is added.
    struct xls_wb_cells_t* cells;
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
    /// The sheet's cells (xls-cells.h).
    gdw_cell_cache_t cells;
    /// Column formats and the used range (xls-cells.h); null until cells are attached.
    struct xls_sheet_cells_t* cell_data;
};

// ---- Building the records in memory ----

/// A zeroed binary workbook allocated through pool's callbacks, holding a copy of the pool.
/// kErrMissingObject for null arguments, kErrNoMemory (and *out null).
OSTX_NODISCARD ResultCode xls_wb_create(const xls_pool* pool, xls_file** out);
/// Releases a binary workbook: its sheets with their names and shared formulas, its names with
/// their texts and expressions, then the record. A package workbook with a model is closed with
/// it (gdw_xlx_close); null, and a package record without a model, are ignored.
void xls_close(xls_file* wb);
/// Sets up a new sheet record of wb with the defaults (visible worksheet, no name, no shared
/// formulas).
void xls_sheet_init(xls_file* wb, xls_sheet_t* sheet);
/// Frees what a sheet owns (its name, every shared formula's expression and the list); the
/// caller frees the record.
void xls_sheet_destroy(xls_file* wb, xls_sheet_t* sheet);
/// Appends a new sheet named name (copied; may be null) and gives it. kErrNoMemory leaves the
/// workbook unchanged.
OSTX_NODISCARD ResultCode xls_wb_add_sheet(xls_file* wb, const uint16_t* name,
                                           xls_sheet_t** out);
/// Appends a defined name. The entry's text (allocated through wb's callbacks) and expression
/// are taken over on success only. kErrNoMemory leaves the workbook unchanged.
OSTX_NODISCARD ResultCode xls_wb_add_name(xls_file* wb, const xls_name_entry* entry);
/// Appends a shared or array formula to the sheet; its expression is taken over on success only.
/// *out (when given) receives the stored record, whose address stays valid until the sheet is
/// destroyed. kErrNoMemory leaves the sheet unchanged.
OSTX_NODISCARD ResultCode xls_sheet_add_shared_expr(xls_sheet_t* sheet,
                                                    const xls_shared_expr* entry,
                                                    xls_shared_expr** out);

// ---- Workbook-level accessors ----

/// The workbook that owns the sheet; null for null or another form.
xls_file* xls_wb_from_sheet(const xls_sheet_t* sheet);
/// The workbook's copy of the engine context; null for null or another form.
xls_pool* xls_pool_from_wb(xls_file* wb);
/// Name number (1-based) when it exists and is parsed; else null.
xls_name_entry* xls_named_get_by_index(xls_file* wb, uint32_t number);
/// The first of the sheet's shared formulas, in record order, that is an array formula starting
/// at the position or whose host cell is the position; null when none.
xls_shared_expr* xls_shared_expr_get(xls_apos_sheet where);
/// Whether text lies in the workbook's shared-string storage: a binary workbook keeps none in
/// memory, so false (also for null arguments).
bool xls_is_sst_str(const xls_file* wb, const uint16_t* text);
