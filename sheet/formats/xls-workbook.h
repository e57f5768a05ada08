// Building and releasing the records of a binary (BIFF8) workbook (sheet/core/workbook/workbook-records.h)
// in memory, and the binary form's table of operations behind the accessors of
// sheet/core/workbook/wb-forms.h, which every binary workbook made here has installed.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/workbook-records.h"

#include <cstdint>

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

/// The binary form's table of operations (installed by xls_wb_create and xls_sheet_init).
extern const xls_form_ops kXlsBiffFormOps;
