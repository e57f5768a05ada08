// Positions that formulas and the workbook records share: packed cell positions (16-bit row,
// 8-bit column) with and without a sheet, cell rectangles, and the sheet markers a reference may
// hold.
#pragma once

#include <cstdint>

struct xls_sheet_t;

/// Sheet markers that a reference may hold in place of a sheet pointer: a deleted sheet (#REF!)
/// and the workbook as a whole.
inline xls_sheet_t* const XLS_SHEET_DELETED = reinterpret_cast<xls_sheet_t*>(uintptr_t{1});
inline xls_sheet_t* const XLS_SHEET_WORKBOOK = reinterpret_cast<xls_sheet_t*>(uintptr_t{2});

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

/// A rectangle of pixels: left, top, right, bottom.
struct rect_t {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

/// A range of a sheet: first row, first column, last row, last column.
struct xls_orange {
    uint16_t first_row;
    uint16_t first_col;
    uint16_t last_row;
    uint16_t last_col;
};
