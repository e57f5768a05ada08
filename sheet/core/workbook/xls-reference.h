// Reference text: reading A1-style references ('$' anchors, whole rows and columns, sheet
// prefixes quoted or not, sheet ranges, the deleted-reference text "#REF!"), printing cells and
// ranges, the sheet-name check and two small rectangle operations.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"

#include <cstdint>

struct xls_file;

/// Sheet names that fail xls_check_sheet_name.
constexpr ResultCode kErrSheetNameEmpty = 0x0737170A;
constexpr ResultCode kErrSheetNameUsed = 0x0737170B;
constexpr ResultCode kErrSheetNameBadChar = 0x0737170C;
constexpr ResultCode kErrSheetNameTooLong = 0x0737170D;

/// Longest sheet name in units.
constexpr int32_t kXlsSheetNameMax = 31;
/// Last row and column.
constexpr int32_t kXlsMaxRow = 65535;
constexpr int32_t kXlsMaxCol = 255;

/// xls_reference::kind.
enum : uint32_t {
    XLS_REF_NO_SHEET = 0,
    XLS_REF_DELETED_SHEET = 1,
    XLS_REF_ONE_SHEET = 2,
    XLS_REF_SHEET_RANGE = 3,
};

/// Bits of xls_reference_cell::flags.
enum : uint8_t {
    XLS_REFCELL_DELETED = 0x01,
    XLS_REFCELL_COL_REL = 0x02,
    XLS_REFCELL_ROW_REL = 0x04,
};

/// A sheet named by a prefix: found in the workbook (name_length 0, index set) or kept as
/// written (name_length units of name, malloc, owned).
struct xls_reference_sheet {
    int32_t name_length;
    uint16_t* name;
    int32_t index;
};

struct xls_reference_cell {
    uint16_t row;
    uint8_t col;
    uint8_t flags;
};

struct xls_reference {
    uint32_t kind;
    xls_reference_sheet first_sheet;
    /// XLS_REF_SHEET_RANGE only.
    xls_reference_sheet last_sheet;
    xls_reference_cell first;
    /// Bit 0: two corners were given.
    uint8_t range;
    xls_reference_cell last;
};

/// A range of packed positions.
struct xls_urange {
    xls_apos first;
    xls_apos last;
};

/// Reads a reference at the start of text (length units, or -1 up to the terminator). *consumed
/// counts the sheet prefix and the cell part; with a prefix and no cell part it is the prefix
/// alone and *is_ref false. Malformed text is never an error: it is no reference. kErrNoMemory
/// when a kept sheet name cannot be copied (the record then owns nothing). Free the record with
/// xls_free_reference whatever the answer.
OSTX_NODISCARD ResultCode xls_parse_reference(xls_file* wb, const uint16_t* text, int32_t length,
                                              int32_t* consumed, bool* is_ref, xls_reference* out);
/// Frees the kept sheet names.
void xls_free_reference(xls_reference* ref);

/// Column letters of a column 0-255 ("A" to "IV"), terminated; answers the letters written.
uint32_t xls_printf_col(uint16_t* buffer, uint32_t col);
/// Column letters and 1-based row, terminated (buffer of at least 8 units); answers the units
/// written.
uint32_t xls_printf_apos(uint16_t* buffer, const xls_apos* pos);
/// A1:B5, whole rows 3:5 or whole columns A:C, a single cell alone; no anchors, no sheet
/// (buffer of at least 16 units). Answers the units written.
uint32_t xls_printf_range(uint16_t* buffer, const xls_urange* range);

/// 0, kErrSheetNameEmpty, kErrSheetNameTooLong (more than 31 units), or kErrSheetNameBadChar
/// (a leading or trailing apostrophe, or any of \ : * ? / [ ]).
OSTX_NODISCARD ResultCode xls_check_sheet_name(const uint16_t* text, int32_t length);

/// The columns span 0 to 255 (either way round).
bool xls_selection_is_entire_row(const cell_rect_t* rect);
/// The rows span 0 to 65535 (either way round).
bool xls_selection_is_entire_column(const cell_rect_t* rect);
/// The larger firsts and the smaller lasts; empty when a first ends up after its last.
cell_rect_t* range_intersection(cell_rect_t* result, const cell_rect_t* a, const cell_rect_t* b);
