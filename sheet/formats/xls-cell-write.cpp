// Writing and clearing one cell of a binary worksheet. The cell lives in the sheet's cell store
// (written out by the save); a new cell's row gets its ROW record in the stream at once, so that
// the row grid and the writer see it. Every write keeps the dependency list right and
// recalculates the cell and what depends on it; the number format a formula's result suggests
// (a date for TODAY()) and the quote prefix of text typed as text go into the cell's XF.
#include "sheet/formats/xls-cell-edit.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-ref-adjust.h"
#include "sheet/formats/xls-row-blocks.h"

namespace xlscellwrite {

constexpr uint32_t kWriteMaxCol = 255;
constexpr uint32_t kWriteMaxRow = 65535;

bool WriteIsParsedFormula(const xls_value_t& v) {
    return v.kind == XLS_VALUE_FORMULA && v.formula.expr.flags == 0;
}

bool WriteIsPlainText(const xls_value_t& v) {
    return v.kind == XLS_VALUE_PLAIN && v.basic.kind == XLS_BASIC_STRING;
}

// A value change: the record is marked changed (0x04 set, 0x08 cleared) and its text is no
// longer the old shared string.
void MarkValueChanged(xls_cell_t* cell) {
    cell->flags |= XLS_CELL_NEW_TEXT;
    gdw_cell_mark_changed(cell);
}

void SetCellXf(xls_cell_t* cell, uint16_t xf) {
    if (cell->xf == xf)
        return;
    cell->xf = xf;
    gdw_cell_mark_changed(cell);
}

// The ROW record's home: a worksheet substream with an INDEX. A sheet built in memory has none
// and keeps its rows implicit.
bool HasRowRecords(const xls_sheet_t* sheet) {
    const xls_sheet_book_t* sb = sheet->book;
    const xls_book_t* book = sheet->workbook ? sheet->workbook->book : nullptr;
    return sb && book && book->io && sb->has_substream && sb->index_pos &&
           sb->bof.type == kBiffBofWorksheet;
}

// Cells belong to worksheets: a chart sheet or another substream kind holds none.
bool HoldsCells(const xls_sheet_t* sheet) {
    const xls_sheet_book_t* sb = sheet->book;
    return !sb || !sb->has_substream || sb->bof.type == kBiffBofWorksheet;
}

// The cell at (col, row), made when missing: with the format its position shows, an empty
// value, a ROW record for its row and a place in the used range.
ResultCode FindOrMakeCell(xls_sheet_t* sheet, uint32_t col, uint32_t row, auto_value_t* out,
                          uint32_t* pos, bool* inserted) {
    gdw_cell_cache_t* cache = &sheet->cells;
    ResultCode rc = kResultOk;
    *inserted = false;
    *pos = gdw_cell_cache_find_pos(cache, col, row, &rc);
    OSTX_TRY(rc);
    uint32_t atCol = 0, atRow = 0;
    if (gdw_cell_cache_key_at(cache, *pos, &atCol, &atRow) && atCol == col && atRow == row) {
        out->adopt(gdw_cell_cache_access(cache, *pos, &rc));
        OSTX_TRY(rc);
        return *out ? kResultOk : kErrFailed;
    }
    xls_file* wb = sheet->workbook;
    if (HasRowRecords(sheet)) {
        xls_book_t* book = wb->book;
        book->row_cache_valid = 0;
        OSTX_TRY(xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io,
                                  sheet->book->index_pos, row, nullptr, xls_shift_offsets, wb));
    }
    xls_cell_t cell{};
    cell.col = col;
    cell.row = row;
    cell.xf = xls_row_or_col_xf(sheet, col, row);
    cell.flags = XLS_CELL_NEW_TEXT;
    xls_value_empty(&cell.value);
    OSTX_TRY(gdw_cell_cache_insert(cache, *pos, &cell));
    *inserted = true;
    OSTX_TRY(xls_update_sheet_dimensions(sheet, col, row));
    out->adopt(gdw_cell_cache_access(cache, *pos, &rc));
    OSTX_TRY(rc);
    return *out ? kResultOk : kErrFailed;
}

// The number format a write asks for: a text (found or added among the workbook's formats) or
// an index. False when the write leaves the number format alone.
ResultCode WantedNumberFormat(xls_file* wb, const xls_write_cell_info* info,
                              const uint16_t* proposed, const xls_locale* locale, bool* wanted,
                              uint16_t* index) {
    *wanted = false;
    const bool numfmt = info->flags & XLS_WRITE_NUMFMT;
    const uint16_t* text = nullptr;
    if (numfmt && !(info->flags & XLS_WRITE_VALUE) && info->numfmt)
        text = info->numfmt;
    else if (proposed)
        text = proposed;
    else if (numfmt)
        text = info->numfmt;
    if (text) {
        OSTX_TRY(xls_find_or_create_number_format(wb, text, index, locale));
        *wanted = true;
    } else if (numfmt) {
        *index = info->numfmt_id;
        *wanted = true;
    }
    return kResultOk;
}

// The XF of a written cell: its current one with the number format and the quote prefix the
// write asks for, found among the workbook's XFs or added. A cell whose XF is a style gets a
// cell XF of its own under that (changed) style, since a cell record must name a cell XF.
ResultCode NewCellXf(xls_file* wb, uint16_t current, bool setFormat, uint16_t format, bool prefix,
                     bool text, uint32_t* out) {
    biff_xf xf;
    OSTX_TRY(xls_get_xf(wb, current, &xf));
    const bool style = xf.type_prot & XLS_XF_STYLE;
    if (setFormat) {
        xf.format = format;
        // A cell XF states its format; a style leaves it to its cells.
        if (style)
            xf.used &= uint8_t(~XLS_XF_USED_FORMAT);
        else
            xf.used |= XLS_XF_USED_FORMAT;
    }
    if (!style) {
        if (prefix)
            xf.type_prot |= XLS_XF_QUOTE_PREFIX;
        else if (text)
            xf.type_prot &= uint16_t(~XLS_XF_QUOTE_PREFIX);
        return xls_find_or_create_xf_index(wb, &xf, out);
    }
    uint32_t parent = 0;
    OSTX_TRY(xls_find_or_create_xf_index(wb, &xf, &parent));
    if (parent >= kXlsXfNoParent)
        return kErrFailed; // a parent field holds 12 bits
    biff_xf cell{};
    cell.type_prot = uint16_t((parent << XLS_XF_PARENT_SHIFT) | XLS_XF_LOCKED |
                              (prefix ? XLS_XF_QUOTE_PREFIX : 0));
    cell.align = 0x20;
    cell.fill = 0x20C0;
    return xls_find_or_create_xf_index(wb, &cell, out);
}

// Step 6 of a write: the XF given, or one worked out from the result's format, the requested
// number format and the quote prefix. A number format the cell already shows changes nothing:
// every sum of General cells suggests General, which must not make an XF per cell.
ResultCode ApplyWriteFormat(xls_sheet_t* sheet, xls_cell_t* cell, const xls_write_cell_info* info,
                            const uint16_t* proposed, const xls_locale* locale) {
    xls_file* wb = sheet->workbook;
    if (info->flags & XLS_WRITE_XF) {
        SetCellXf(cell, info->xf);
        return kResultOk;
    }
    const bool wroteValue = info->flags & XLS_WRITE_VALUE;
    // A format the result suggests belongs to a value written now.
    if (!wroteValue)
        proposed = nullptr;
    const bool text = wroteValue && WriteIsPlainText(cell->value);
    const bool prefix = text && (info->flags & XLS_WRITE_QUOTE_PREFIX);
    biff_xf current;
    OSTX_TRY(xls_get_xf(wb, cell->xf, &current));
    const bool cellXf = !(current.type_prot & XLS_XF_STYLE);
    const bool unprefix = text && !prefix && cellXf && (current.type_prot & XLS_XF_QUOTE_PREFIX);
    if (!proposed && !(info->flags & XLS_WRITE_NUMFMT) && !prefix && !unprefix)
        return kResultOk;
    bool setFormat = false;
    uint16_t format = 0;
    OSTX_TRY(WantedNumberFormat(wb, info, proposed, locale, &setFormat, &format));
    if (setFormat) {
        biff_xf shown;
        OSTX_TRY(xls_get_parent_xf(sheet, cell->xf, cell->col, cell->row, &shown));
        setFormat = shown.format != format;
    }
    if (!setFormat && !prefix && !unprefix)
        return kResultOk;
    uint32_t index = 0;
    OSTX_TRY(NewCellXf(wb, cell->xf, setFormat, format, prefix, text, &index));
    SetCellXf(cell, uint16_t(index));
    return kResultOk;
}

} // namespace xlscellwrite

ResultCode xls_biff_write_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                               xls_write_cell_info* info, const xls_locale* locale) {
    using namespace xlscellwrite;
    if (!sheet || !info || !sheet->workbook || !sheet->cell_data)
        return kErrMissingObject;
    if (col > kWriteMaxCol || row > kWriteMaxRow || !HoldsCells(sheet))
        return kErrBadArgument;
    xls_file* wb = sheet->workbook;
    // Checked before anything changes: a cell never names an XF the workbook does not have.
    if ((info->flags & XLS_WRITE_XF) && info->xf >= (wb->cells ? wb->cells->xf_info.count : 0))
        return kErrFailed;
    const bool writeValue = info->flags & XLS_WRITE_VALUE;
    xls_value_t* value = &info->value;
    const bool newParsed = writeValue && WriteIsParsedFormula(*value);
    bool rebuild = false;
    if (newParsed) {
        xls_packed_expr_t* expr = &value->formula.expr;
        if (info->flags & XLS_WRITE_SHIFT_REFS)
            gdw_shift_relative_refs(expr, info->col_offset, info->row_offset);
        // References moved off the sheet become #REF! before the cycle test, which would
        // otherwise see them wrapped round onto other cells.
        gdw_check_expr_bounds(wb, xls_apos{uint16_t(row), uint8_t(col)}, expr);
        bool circular = false;
        OSTX_TRY(dep_check_for_circle(wb, xls_apos_sheet{sheet, {uint16_t(row), uint8_t(col)}},
                                      value, &circular, &rebuild));
        if (circular)
            return kErrCircularReference;
    }

    auto_value_t cell;
    uint32_t pos = 0;
    bool inserted = false;
    OSTX_TRY(FindOrMakeCell(sheet, col, row, &cell, &pos, &inserted));
    bool needsLink = false;
    if (inserted) {
        if (!rebuild)
            OSTX_TRY(dep_cell_inserted(wb, sheet, pos));
        needsLink = true;
    }

    if (writeValue) {
        if (expr_is_array(&cell->value))
            return kErrArrayFormulaCell;
        if (WriteIsParsedFormula(cell->value)) {
            OSTX_TRY(xls_break_shared_formula(sheet, cell.get()));
            if (!rebuild)
                OSTX_TRY(dep_remove_expression_from_list(wb, sheet, cell.get()));
            needsLink = true;
        }
        cell.set(value);
        xls_value_empty(value); // the cell owns it now
        MarkValueChanged(cell.get());
        if (newParsed) {
            if (rebuild)
                OSTX_TRY(dep_init_master(wb));
            else
                OSTX_TRY(dep_insert_expression_into_list(wb, sheet, cell.get(), pos));
            needsLink = false;
        }
    }
    if (needsLink)
        OSTX_TRY(dep_link_cell_to_first_parent_expr(wb, sheet, cell.get()));
    const uint16_t* proposed = nullptr;
    {
        xls_cell_ptr ptr;
        ptr.sheet = sheet;
        ptr.cell = cell;
        OSTX_TRY(dep_recalc(&ptr, &proposed, locale));
    }
    return ApplyWriteFormat(sheet, cell.get(), info, proposed, locale);
}

ResultCode xls_biff_clear_cell(xls_sheet_t* sheet, uint32_t col, uint32_t row,
                               const xls_locale* locale, bool reset_format, bool recalc) {
    using namespace xlscellwrite;
    if (!sheet || !sheet->workbook)
        return kErrMissingObject;
    xls_file* wb = sheet->workbook;
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(wb, &unsupported); // only the count is wanted
    if (unsupported)
        return kErrXlsUnsupported;
    if (xls_biff_cell_locked(sheet, col, row))
        return kErrLockedCell;
    ResultCode rc = kResultOk;
    auto_value_t cell(gdw_cell_cache_find_cell(&sheet->cells, col, row, &rc));
    OSTX_TRY(rc);
    if (!cell)
        return kResultOk;
    if (expr_is_array(&cell->value))
        return kErrArrayFormulaCell;
    const bool wasParsed = WriteIsParsedFormula(cell->value);
    if (wasParsed) {
        OSTX_TRY(xls_break_shared_formula(sheet, cell.get()));
        OSTX_TRY(dep_remove_expression_from_list(wb, sheet, cell.get()));
    }
    cell.set();
    MarkValueChanged(cell.get());
    if (reset_format)
        SetCellXf(cell.get(), xls_row_or_col_xf(sheet, col, row));
    if (wasParsed)
        OSTX_TRY(dep_link_cell_to_first_parent_expr(wb, sheet, cell.get()));
    if (recalc) {
        xls_cell_ptr ptr;
        ptr.sheet = sheet;
        ptr.cell = cell;
        OSTX_TRY(dep_recalc(&ptr, nullptr, locale));
    }
    return kResultOk;
}
