// Format changes of a binary worksheet's cells, rows and columns. A format is never edited in
// place: the XF in use is copied, changed, and looked up among the workbook's XFs, so that equal
// formats share one XF and one is added only when none is equal; a change that leaves the XF as
// it was writes nothing.
#include "sheet/formats/xls-format-ops.h"

#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheet-view.h"

namespace xlscellformat {

// The XF at index with the request applied, found or added. With cellXf a style XF becomes a
// cell XF whose parent is that style: a cell record must name a cell XF, and the style's
// attributes stay in the copy, so the cell looks as it did apart from the change.
ResultCode ChangedXf(xls_file* wb, uint32_t index, const xls_format_cell_p* request, bool cellXf,
                     uint32_t* out) {
    biff_xf xf;
    OSTX_TRY(xls_get_xf(wb, index, &xf));
    OSTX_TRY(apply_changes_to_xf(wb, request, &xf));
    if (cellXf && (xf.type_prot & XLS_XF_STYLE)) {
        xf.type_prot &= uint16_t(~XLS_XF_STYLE);
        if (index < kXlsXfNoParent)
            xf.type_prot = uint16_t((xf.type_prot & 0x000F) | (index << XLS_XF_PARENT_SHIFT));
    }
    return xls_find_or_create_xf_index(wb, &xf, out);
}

// Whether the line crossing a row (column) at index has a format of its own.
bool LineHasOwnXf(xls_sheet_t* sheet, bool rows, uint32_t index) {
    if (rows) {
        uint32_t xf = 0;
        return !xls_get_row_xf(sheet, index, &xf);
    }
    uint32_t xf = 0;
    bool isDefault = true;
    return xls_get_col_xf(sheet, index, &xf, &isDefault) == kResultOk && !isDefault;
}

// The cells a row (column) crosses within the used range: each that exists, or whose crossing
// column (row) has a format of its own, takes the change (a missing cell elsewhere shows the
// line's format).
//
// The cells go first, while the line still has its old format: a missing cell under a column
// format then starts from that column's format, which the line's new format would otherwise
// hide, and keeps it beside the change.
ResultCode FormatCrossedCells(xls_sheet_t* sheet, bool row_line, uint32_t line,
                              const xls_format_cell_p* request) {
    xls_file* wb = sheet->workbook;
    const int32_t sheetIndex = xls_sheet_index(sheet);
    if (sheetIndex < 0)
        return kErrFailed;
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    const uint32_t first = row_line ? used.first_col : used.first_row;
    const uint32_t last = row_line ? used.last_col : used.last_row;
    for (uint32_t i = first; i <= last; ++i) {
        const uint32_t col = row_line ? i : line;
        const uint32_t row = row_line ? line : i;
        ResultCode rc = kResultOk;
        bool exists = false;
        {
            auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, col, row, &rc));
            OSTX_TRY(rc);
            exists = bool(cell);
        }
        if (!exists && !LineHasOwnXf(sheet, !row_line, i))
            continue;
        const xls_sheet_apos where{uint32_t(sheetIndex), uint16_t(row), uint8_t(col)};
        OSTX_TRY(xls_biff_format_cell(wb, where, request));
    }
    return kResultOk;
}

} // namespace xlscellformat

ResultCode xls_biff_format_cell(xls_file* wb, xls_sheet_apos where,
                                const xls_format_cell_p* request) {
    using namespace xlscellformat;
    if (!wb || !request)
        return kErrMissingObject;
    xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(where.sheet));
    if (!sheet || where.sheet > INT32_MAX)
        return kErrFailed;
    const uint32_t col = where.col, row = where.row;
    uint16_t current = 0;
    {
        ResultCode rc = kResultOk;
        auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, col, row, &rc));
        OSTX_TRY(rc);
        current = cell && cell->xf != kXlsNoXf ? cell->xf : xls_row_or_col_xf(sheet, col, row);
    }
    uint32_t index = 0;
    OSTX_TRY(ChangedXf(wb, current, request, true, &index));
    if (index == current)
        return kResultOk;
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_XF;
    info.xf = uint16_t(index);
    return xls_write_cell(sheet, col, row, &info, nullptr);
}

ResultCode xls_biff_format_row(xls_sheet_t* sheet, uint32_t row, const xls_format_cell_p* request) {
    using namespace xlscellformat;
    if (!sheet || !sheet->workbook || !request)
        return kErrMissingObject;
    if (row > 0xFFFF)
        return kErrBadArgument;
    uint16_t current = kXlsDefaultXf;
    bool has = false;
    OSTX_TRY(xls_row_xf_lookup(sheet, row, &current, &has));
    uint32_t index = 0;
    OSTX_TRY(ChangedXf(sheet->workbook, has ? current : kXlsDefaultXf, request, false, &index));
    OSTX_TRY(FormatCrossedCells(sheet, true, row, request));
    if (index != current)
        OSTX_TRY(xls_set_row_xf(sheet, row, index));
    return xls_update_sheet_dimensions(sheet, 0, row);
}

ResultCode xls_biff_format_column(xls_sheet_t* sheet, uint32_t col,
                                  const xls_format_cell_p* request) {
    using namespace xlscellformat;
    if (!sheet || !sheet->workbook || !request)
        return kErrMissingObject;
    if (col > 255)
        return kErrBadArgument;
    const uint16_t current = xls_column_xf(sheet, col);
    uint32_t index = 0;
    OSTX_TRY(ChangedXf(sheet->workbook, current, request, false, &index));
    OSTX_TRY(FormatCrossedCells(sheet, false, col, request));
    if (index != current)
        OSTX_TRY(xls_set_col_xf(sheet, col, index));
    return xls_update_sheet_dimensions(sheet, col, 0);
}

namespace xlscellformat {

// Border colours, diagonal and its style in the second border word; the fill pattern above.
constexpr uint32_t kBorderWord2Lines = 0x03FFFFFFu;

// The XF as a cell under it shows it: completed from its parent style.
ResultCode ShownXf(xls_file* wb, uint32_t index, biff_xf* out) {
    xls_sheet_t* sheet = xls_sheet_handle(wb, 0);
    if (!sheet || index >= kXlsNoXf)
        return kErrFailed;
    return xls_get_parent_xf(sheet, uint16_t(index), 0, 0, out);
}

bool DrawsBorders(const biff_xf& xf) {
    if (!(xf.used & XLS_XF_USED_BORDER))
        return false;
    const bool sides = (xf.border1 & 0xFFFFu) != 0;
    const bool diagonal = (xf.border1 >> 30) != 0 && ((xf.border2 >> 21) & 0x0Fu) != 0;
    return sides || diagonal;
}

} // namespace xlscellformat

ResultCode xls_biff_xf_has_borders(xls_file* wb, uint32_t xf, bool* out) {
    using namespace xlscellformat;
    biff_xf shown;
    OSTX_TRY(ShownXf(wb, xf, &shown));
    *out = DrawsBorders(shown);
    return kResultOk;
}

ResultCode xls_biff_xf_with_borders(xls_file* wb, uint32_t base, int32_t borders_of,
                                    uint32_t* out) {
    using namespace xlscellformat;
    biff_xf xf;
    OSTX_TRY(xls_get_xf(wb, base, &xf));
    // A cell names a cell XF: a style becomes a cell XF under that style.
    if (xf.type_prot & XLS_XF_STYLE) {
        xf.type_prot &= uint16_t(~XLS_XF_STYLE);
        if (base < kXlsXfNoParent)
            xf.type_prot = uint16_t((xf.type_prot & 0x000F) | (base << XLS_XF_PARENT_SHIFT));
    }
    uint32_t border1 = 0, border2 = 0;
    if (borders_of >= 0) {
        biff_xf from;
        OSTX_TRY(ShownXf(wb, uint32_t(borders_of), &from));
        if (from.used & XLS_XF_USED_BORDER) {
            border1 = from.border1;
            border2 = from.border2 & kBorderWord2Lines;
        }
    }
    // Stated in the XF itself, so that no border of a parent style shows through.
    xf.border1 = border1;
    xf.border2 = (xf.border2 & ~kBorderWord2Lines) | border2;
    xf.used |= XLS_XF_USED_BORDER;
    return xls_biff_find_or_create_xf_index(wb, &xf, out);
}
