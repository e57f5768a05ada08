// The small records of formulas that the value type and the expression nodes share: the packed
// expression (a flat postfix node array, or the text of an unparsed formula), cell and range
// references and packed cell positions. The nodes themselves and the operations on them are in
// xls-expr.h.
#pragma once

#include <cstdint>

struct xls_expr_t;
struct xls_sheet_t;

/// Bits of xls_packed_expr_t::flags.
enum : uint16_t {
    /// The formula's text is kept instead of nodes.
    XLS_EXPR_UNPARSED = 0x0001,
    /// An unparsed shared formula.
    XLS_EXPR_SHARED = 0x0002,
    /// An unparsed array formula; its text is borrowed and never freed with the expression.
    XLS_EXPR_ARRAY = 0x0004,
};

/// A formula: nodes in postfix order, the root last, children addressed by their index and
/// always below their parent's. A parsed expression with no node is empty.
struct xls_packed_expr_t {
    uint16_t flags;
    union {
        /// Parsed (XLS_EXPR_UNPARSED clear): the number of nodes.
        uint16_t count;
        /// Unparsed: the formula's zero-terminated UCS-2 text (C heap).
        uint16_t* text;
    };
    /// Parsed: the node array (C heap), null when count is 0.
    xls_expr_t* nodes;
};

/// Sheet markers that a reference may hold in place of a sheet pointer.
inline xls_sheet_t* const XLS_SHEET_DELETED = reinterpret_cast<xls_sheet_t*>(uintptr_t{1});
inline xls_sheet_t* const XLS_SHEET_WORKBOOK = reinterpret_cast<xls_sheet_t*>(uintptr_t{2});

/// One corner of a reference. A relative part holds the signed offset from the formula's cell,
/// an absolute part the row or column itself.
struct xls_cell_ref_t {
    /// Null: the formula's own sheet; XLS_SHEET_DELETED: a deleted sheet (#REF!);
    /// XLS_SHEET_WORKBOOK: the workbook as a whole.
    xls_sheet_t* sheet;
    int32_t row;
    int32_t col;
    uint8_t row_relative;
    uint8_t col_relative;
};

/// A range: first and last corner. The last corner's sheet is the last sheet of a 3-D range
/// (null: the first corner's sheet).
struct xls_range_ref_t {
    xls_cell_ref_t first;
    xls_cell_ref_t last;
};

/// A packed cell position: 16-bit row, 8-bit column.
struct xls_apos {
    uint16_t row;
    uint8_t col;
};

/// A packed cell position on a sheet.
struct xls_apos_sheet {
    xls_sheet_t* sheet;
    xls_apos pos;
};

/// First row, first column, last row, last column.
struct cell_rect_t {
    int32_t first_row;
    int32_t first_col;
    int32_t last_row;
    int32_t last_col;
};
