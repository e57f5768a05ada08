// The package (SpreadsheetML) workbook: opening, opening under a password, making and closing
// its record (a workbook handle whose first word is 1 and whose model is a gdw_wb_cache_t;
// sheet/core/workbook/workbook-records.h), the two constant driver tables the model calls back through,
// and the package-level services of the drivers (sheet idents, document properties, chart ids,
// drawing relationship ids). Saving is the package writer's (xlx-write-book.h).
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xlx-package.h"

#include <cstdint>

extern const gdw_wb_cache_driver_t kGdwXlxWorkbookDriver;
extern const gdw_sheet_cache_driver_t kGdwXlxSheetDriver;

/// A new package workbook without a document: three sheets named by the locale. *out receives
/// the handle (close it with gdw_xlx_close). kErrMissingObject, kErrNoMemory, construction codes.
OSTX_NODISCARD ResultCode gdw_xlx_create(const xls_pool* pool, const xls_locale* locale,
                                         xls_file** out);
/// Opens the package of pool->io: every part read, formulas parsed and, unless some formula
/// cannot be computed, recalculated (with `defer`, the dependency list and the recalculation
/// wait for xls_finish_open). Numbers are read without regard to the process locale,
/// which is left alone. On failure *out is null and nothing is held; the codes of the package,
/// its readers and the model (kErrCannotHandle for a missing required part or element,
/// kErrXlxNotWorkbook, kErrXlxBeyondLimits, kErrXlxZip, kErrFailed ...).
OSTX_NODISCARD ResultCode gdw_xlx_open(const xls_pool* pool, const xls_locale* locale,
                                       xls_file** out, bool defer = false);
/// Opens a package under ECMA-376 standard encryption (a compound file): the password (null:
/// the format's default one) decrypts it into a scratch package in the pool's scratch folder,
/// which is read as gdw_xlx_open does and removed at close or on any failure.
/// kErrXlxWrongPassword, kErrEncryptedPackage (another scheme, or no package inside), the
/// layer's codes; kErrXlxNotWorkbook for content that is no workbook.
OSTX_NODISCARD ResultCode gdw_xlx_open_with_passwd(const xls_pool* pool, const xls_locale* locale,
                                                   const uint16_t* password, xls_file** out,
                                                   bool defer = false);
/// Tears down the model, the package (and the decrypted copy of an encrypted one) and the
/// record; clears the pointer. Null does nothing.
void gdw_xlx_close(xls_file** wb);

/// The package of a package workbook; null for anything else.
gdw_zfile_ident_t* gdw_xlx_package(const xls_file* wb);

/// The driver slots of this layer.
OSTX_NODISCARD ResultCode gdw_xlx_fragment_create_new_ident(void* package,
                                                            gdw_sheet_ident_t** where,
                                                            int chart_sheet);
void gdw_xlx_fragment_assoc_sheet_with_ident(gdw_sheet_ident_t* ident, xls_sheet_t* sheet);
int gdw_xlx_fragment_sheet_ident_equal(const gdw_sheet_ident_t* a, const gdw_sheet_ident_t* b);
/// Reads "docProps/core.xml" (a package without it has empty properties).
OSTX_NODISCARD ResultCode gdw_xlx_fragment_read_doc_props(void* package, doc_props_t* props);
/// Adds one relationship "rId<n>" to the sheet's drawing list (legacy: its VML drawing list)
/// when the list is empty, n being one above the sheet's largest relationship number.
OSTX_NODISCARD ResultCode gdw_xlx_add_drawing(gdw_sheet_ident_t* ident, int legacy);
OSTX_NODISCARD ResultCode gdw_xlx_new_chart_id(xls_sheet_t* sheet, gdw_cache_chart_t* record);
/// Frees both related-part lists of the ident with their texts.
void gdw_xlx_free_drawings_array(gdw_sheet_ident_t* ident);
