// Workbook and sheet questions of the module interface, for both forms of a workbook: a package
// workbook answers through its model, a binary one through its records (the summary-information
// stream, the protection records, the dimensions); kErrNotImplemented is left for a handle of
// neither form.
#pragma once

#include "core/result.h"

#include <cstdint>

struct xls_file;
struct xls_sheet_t;
struct doc_props_t;

/// The summary-information stream of a sound compound file holds no property set the reader can
/// take (cut short, another byte order, a length that runs past the stream).
constexpr ResultCode kErrXlsPropertiesDamaged = 0x0737176B;

/// The document's title, author, description and times. kErrMissingObject for null arguments;
/// kErrXlsPropertiesDamaged for a binary workbook whose property set cannot be read; the
/// driver's codes (kErrNotImplemented for a form that keeps none).
OSTX_NODISCARD ResultCode xls_get_summary_information(xls_file* wb, doc_props_t* props);
/// The WRITEPROT flag (package: its model's). False for null.
bool xls_file_is_write_protected(const xls_file* wb);
/// The summary-information stream of a binary workbook's compound file; none gives the
/// properties cleared and 0.
OSTX_NODISCARD ResultCode xls_biff_summary_information(xls_file* wb, doc_props_t* props);
/// Whether the sheet's protection permits every action of the bit set (0x0004 format cells,
/// 0x0008 format columns, 0x0010 format rows, 0x0020 insert columns, 0x0040 insert rows, 0x0100
/// delete columns, 0x0200 delete rows); an unprotected sheet permits everything.
OSTX_NODISCARD ResultCode xls_is_action_permitted(xls_sheet_t* sheet, uint32_t actions, bool* out);
OSTX_NODISCARD ResultCode xls_is_sheet_protected(xls_sheet_t* sheet, bool* out);
/// The number of used rows and columns: one past the last used row or column (0 when empty).
OSTX_NODISCARD ResultCode xls_sheet_row_count(xls_sheet_t* sheet, uint32_t* out);
OSTX_NODISCARD ResultCode xls_sheet_col_count(xls_sheet_t* sheet, uint32_t* out);

/// Protection actions the interface asks about.
enum : uint32_t {
    XLS_PERMIT_FORMAT_CELLS = 0x0004,
    XLS_PERMIT_FORMAT_COLUMNS = 0x0008,
    XLS_PERMIT_FORMAT_ROWS = 0x0010,
    XLS_PERMIT_INSERT_COLUMNS = 0x0020,
    XLS_PERMIT_INSERT_ROWS = 0x0040,
    XLS_PERMIT_DELETE_COLUMNS = 0x0100,
    XLS_PERMIT_DELETE_ROWS = 0x0200,
};
