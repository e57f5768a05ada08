// The commands that change how cells look: formats of cells, rows and columns, row heights and
// column widths, hidden rows and columns, frozen panes; each with its inverse.
#include "sheet/engine/cmd.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/cmd-imp.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstring>

namespace cmd_format {

using cmd_exec::kLastCol;
using cmd_exec::kLastRow;

// A row has to be fitted again only after a change of font, font size or wrapping. An empty font
// name and a size of 0 both mean that nothing was asked for, and bold, colours, alignment or
// locking alone do not trigger a refit.
bool ChangesHeight(const xls_cmd_format_changes& c) {
    return (c.font && c.font[0]) || c.font_size != 0 || c.set_wrap || c.clear_wrap;
}

// Corners in either order, made first <= last.
void Corners(const xls_orange& r, uint32_t* c0, uint32_t* r0, uint32_t* c1, uint32_t* r1) {
    *c0 = std::min<uint32_t>(r.first_col, r.last_col);
    *c1 = std::min<uint32_t>(std::max<uint32_t>(r.first_col, r.last_col), kLastCol);
    *r0 = std::min<uint32_t>(r.first_row, r.last_row);
    *r1 = std::max<uint32_t>(r.first_row, r.last_row);
}

// The cell's XF, or -1 when the position has no cell (undo then empties what the format made).
// A lookup that fails is passed on: recording it as "no cell" would make undo erase the cell.
ResultCode CellXf(xls_sheet_t* sheet, uint32_t col, uint32_t row, int32_t* xf) {
    auto_value_t cell;
    OSTX_TRY(xls_get_cell_value(sheet, col, row, &cell));
    *xf = cell ? int32_t(cell->xf) : -1;
    return kResultOk;
}

// Whether the position holds a cell, in either form of workbook.
ResultCode CellPresent(xls_sheet_t* sheet, uint32_t col, uint32_t row, bool* exists) {
    auto_value_t cell;
    OSTX_TRY(xls_get_cell_value(sheet, col, row, &cell));
    *exists = bool(cell);
    return kResultOk;
}

// Walks the range row by row and leaves in *done the number of cells formatted before the first
// failure. RestoreCells and the recorded XF list use the same order, so the caller can treat *done
// as an index into that list.
ResultCode FormatRangeCells(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& range,
                            const xls_format_cell_p& request, uint64_t* done) {
    uint32_t c0, r0, c1, r1;
    Corners(range, &c0, &r0, &c1, &r1);
    const int32_t index = xls_sheet_index(sheet);
    *done = 0;
    // The counters are wider than the 16-bit row they are cast to, so the loop still ends when the
    // last row is the largest 16-bit value.
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col) {
            OSTX_TRY(xls_format_cell(cmd->workbook,
                                     xls_sheet_apos{uint32_t(index), uint16_t(row), uint8_t(col)},
                                     &request));
            // Reached only after a successful call, so a cell that fails is not counted and *done
            // is then its index.
            ++*done;
        }
    return kResultOk;
}

// Gives the first `count` cells of the range (row by row) their recorded XFs back.
ResultCode RestoreCells(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& range,
                        const log_int_list& xfs, uint64_t count) {
    uint32_t c0, r0, c1, r1;
    Corners(range, &c0, &r0, &c1, &r1);
    uint64_t i = 0;
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col, ++i) {
            // Either limit ends the restore early: count stops it after the cells that were
            // touched, and xfs.count keeps the index inside the recorded list even when count is
            // larger.
            if (i >= count || i >= xfs.count)
                return kResultOk;
            const int32_t xf = xfs.items[i];
            // CellXf recorded -1 for a position without a cell, so going back means removing the
            // cell rather than giving it another format.
            if (xf < 0) {
                OSTX_TRY(xls_clear_cell(sheet, col, row, cmd->params.locale, true, true));
                continue;
            }
            // Only the XF flag is raised, so the write asks for a change of format and carries no
            // new contents.
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_XF;
            info.xf = uint16_t(xf);
            OSTX_TRY(xls_write_cell(sheet, col, row, &info, cmd->params.locale));
        }
    return kResultOk;
}

// Both corners are inclusive: columns 2..4 and rows 1..2 give (4 - 2 + 1) * (2 - 1 + 1) = 6. The
// apply and undo functions compare this with the length of the recorded list before they index
// into it.
uint64_t CellCount(const xls_orange& range) {
    uint32_t c0, r0, c1, r1;
    Corners(range, &c0, &r0, &c1, &r1);
    return uint64_t(c1 - c0 + 1) * (r1 - r0 + 1);
}

// Puts back the format of one whole column or row. DoFormatLines records 0 for a line without a
// format of its own, so zero clears the line's format instead of assigning XF 0.
ResultCode SetLine(xls_sheet_t* sheet, bool cols, uint32_t line, int32_t xf) {
    if (xf <= 0)
        return cols ? xls_clear_column_format(sheet, line) : xls_clear_row_format(sheet, line);
    return cols ? xls_set_col_xf(sheet, line, uint32_t(xf))
                : xls_set_row_xf(sheet, line, uint32_t(xf));
}

// Checks a record's bounds and list lengths against each other, so that RestoreLines can index
// both lists without further tests. For columns 2..4 with used rows 0..9 it demands 3 line entries
// and 3 * 10 = 30 cell entries.
bool LinesValid(const log_cmd_format_cols_rows_t& c) {
    const int32_t limit = c.is_col ? int32_t(kLastCol) : int32_t(kLastRow);
    const int32_t span_limit = c.is_col ? int32_t(kLastRow) : int32_t(kLastCol);
    if (c.start < 0 || c.end < c.start || c.end > limit)
        return false;
    if (c.line_xf.count != uint32_t(c.end - c.start + 1))
        return false;
    // With no usable span there is nothing the cell entries could refer to, so the record passes
    // only if it holds none.
    if (c.used_first < 0 || c.used_second < c.used_first || c.used_second > span_limit)
        return c.cell_xf.count == 0;
    return uint64_t(c.cell_xf.count) ==
           uint64_t(c.end - c.start + 1) * uint64_t(c.used_second - c.used_first + 1);
}

// Lines start..start+count-1 and their cells back as recorded.
ResultCode RestoreLines(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_format_cols_rows_t& c,
                        uint32_t count) {
    const bool cols = c.is_col != 0;
    for (uint32_t i = 0; i < count; ++i)
        OSTX_TRY(SetLine(sheet, cols, uint32_t(c.start) + i, c.line_xf.items[i]));
    // A span of 0 means that no cells were recorded. The loop below is then skipped, and the pass
    // at the end starts from position 0 instead.
    const uint32_t span = c.cell_xf.count ? uint32_t(c.used_second - c.used_first + 1) : 0;
    for (uint32_t i = 0; i < count && span; ++i)
        for (uint32_t k = 0; k < span; ++k) {
            // Entries are grouped by line, in the order DoFormatLines pushed them. With a span of
            // 10, the second line (i = 1) at k = 3 is entry 13.
            const int32_t xf = c.cell_xf.items[i * span + k];
            // The span runs across the lines: it counts rows when columns are restored and columns
            // when rows are restored, hence the swap.
            const uint32_t line = uint32_t(c.start) + i, across = uint32_t(c.used_first) + k;
            const uint32_t col = cols ? line : across, row = cols ? across : line;
            if (xf < 0) {
                // A cell the format made: emptied with its format reset.
                bool exists = false;
                OSTX_TRY(CellPresent(sheet, col, row, &exists));
                if (exists)
                    OSTX_TRY(xls_clear_cell(sheet, col, row, nullptr, true, false));
                continue;
            }
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_XF;
            info.xf = uint16_t(xf);
            OSTX_TRY(xls_write_cell(sheet, col, row, &info, cmd->params.locale));
        }
    // Cells now beyond the recorded span were made by the format.
    xls_orange used{};
    // The dimensions are read again because formatting may have made cells past the used area that
    // was recorded, and the record has no entries for those.
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    // If used rows 0..9 were recorded and the sheet now reaches row 12, rows 10, 11 and 12 of each
    // restored column are looked at. When the used area has not grown, the inner loop does not
    // run.
    const uint32_t beyond = span ? uint32_t(c.used_second) + 1 : 0;
    const uint32_t present = cols ? used.last_row : used.last_col;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t k = beyond; k <= present; ++k) {
            const uint32_t line = uint32_t(c.start) + i;
            const uint32_t col = cols ? line : k, row = cols ? k : line;
            bool exists = false;
            OSTX_TRY(CellPresent(sheet, col, row, &exists));
            if (exists)
                OSTX_TRY(xls_clear_cell(sheet, col, row, nullptr, true, false));
        }
    return kResultOk;
}

// A font or wrap change in a column can alter the height of any row that crosses it, so the column
// case goes through all rows and passes the columns as the range. The row case fits just the
// formatted rows, over their full width.
ResultCode FitLines(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_format_cols_rows_t& c) {
    if (c.is_col)
        return xls_cmd_fit_all_rows(cmd, sheet, false, true, uint32_t(c.start), uint32_t(c.end));
    return xls_cmd_fit_rows(cmd, sheet, true, 0, uint32_t(c.start), kLastCol, uint32_t(c.end));
}

// Selects whole lines from edge to edge. The initialisers of xls_orange run first row, first
// column, last row, last column, whereas the selection calls take the column first.
ResultCode SelectLines(xls_cmd* cmd, xls_sheet_t* sheet, bool cols, int32_t first, int32_t last) {
    xls_orange r{};
    if (cols) {
        r = xls_orange{0, uint16_t(first), uint16_t(kLastRow), uint16_t(last)};
    } else {
        r = xls_orange{uint16_t(first), 0, uint16_t(last), uint16_t(kLastCol)};
    }
    return cmd_exec::SelectRange(cmd, sheet, r);
}

// Owns the copies a format record holds.
struct FormatRecord {
    log_cmd cmd{};
    // Everything in this list is released with std::free, so only memory that std::free may
    // release belongs here. A FormatRecord must not be copied, because both copies would free the
    // same pointers.
    std::vector<void*> owned;
    ~FormatRecord() {
        for (void* p : owned)
            std::free(p);
    }
    ResultCode CopyChanges(const xls_cmd_format_changes& in, xls_cmd_format_changes* out) {
        *out = in;
        // The struct assignment has just copied the caller's pointers. They are cleared before
        // anything can fail, so that the record never keeps strings it does not own.
        out->number_format = nullptr;
        out->font = nullptr;
        if (in.number_format) {
            out->number_format = ucs2_dup(in.number_format);
            if (!out->number_format)
                return kErrNoMemory;
            owned.push_back(out->number_format);
        }
        if (in.font) {
            out->font = ucs2_dup(in.font);
            if (!out->font)
                return kErrNoMemory;
            owned.push_back(out->font);
        }
        return kResultOk;
    }
    ResultCode Name(xls_sheet_t* sheet, uint16_t** out) {
        *out = ucs2_dup(xls_sheet_name(sheet));
        if (!*out)
            return kErrNoMemory;
        owned.push_back(*out);
        return kResultOk;
    }
    ResultCode List(const std::vector<int32_t>& in, log_int_list* out) {
        out->count = 0;
        out->items = nullptr;
        // An empty list is a valid result with null items. Calling malloc with size 0 may return
        // null, which would be taken for a lack of memory.
        if (in.empty())
            return kResultOk;
        out->items = static_cast<int32_t*>(std::malloc(in.size() * sizeof(int32_t)));
        if (!out->items)
            return kErrNoMemory;
        owned.push_back(out->items);
        std::memcpy(out->items, in.data(), in.size() * sizeof(int32_t));
        out->count = uint32_t(in.size());
        return kResultOk;
    }
};

// Gathers what undo will need (sheet name, line range, used span, line and cell XFs) and a copy of
// the changes, then hands the record to cmd_record::Record. This function only reads the sheet;
// the formatting is done by ApplyFormatLines from such a record.
ResultCode DoFormatLines(xls_cmd* cmd, const xls_cmd_format_changes* changes, bool cols) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    if (!changes)
        return kErrMissingObject;
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    FormatRecord b;
    b.cmd.kind = log_cmd_format_cols_rows;
    log_cmd_format_cols_rows_t& f = b.cmd.format_lines;
    OSTX_TRY(b.Name(sheet, &f.sheet));
    f.is_col = cols ? 1 : 0;
    const int32_t limit = cols ? int32_t(kLastCol) : int32_t(kLastRow);
    // The selection may have been drawn in either direction and may reach past the sheet. Columns
    // 5 to 2 become start 2 and end 5, and both ends are held within 0..limit.
    f.start = std::clamp(cols ? std::min(c0, c1) : std::min(r0, r1), 0, limit);
    f.end = std::clamp(cols ? std::max(c0, c1) : std::max(r0, r1), 0, limit);
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    // The span is kept in the record because the used area may have changed by the time of undo,
    // and the cell list can be read only with the span it was built from.
    f.used_first = cols ? used.first_row : used.first_col;
    f.used_second = cols ? used.last_row : used.last_col;
    std::vector<int32_t> lines, cells;
    // The line is the outer loop and the span the inner one, which fixes the layout RestoreLines
    // relies on. For columns 2..3 with used rows 0..9, the cell in column 3, row 4 becomes entry 1
    // * 10 + 4 = 14.
    for (int32_t line = f.start; line <= f.end; ++line) {
        uint32_t xf = 0;
        if (cols) {
            bool none = true;
            OSTX_TRY(xls_get_col_xf(sheet, uint32_t(line), &xf, &none));
            if (none)
                xf = 0;
        } else if (xls_get_row_xf(sheet, uint32_t(line), &xf)) {
            xf = 0;
        }
        // One entry is added for each line even when it has no format, since LinesValid requires
        // the count to match the range.
        lines.push_back(int32_t(xf));
        // Positions without a cell are recorded too, as -1, which keeps the index arithmetic
        // regular and tells undo which cells the format made.
        for (int32_t k = f.used_first; k <= f.used_second; ++k) {
            int32_t xf_k = -1;
            OSTX_TRY(cols ? CellXf(sheet, uint32_t(line), uint32_t(k), &xf_k)
                          : CellXf(sheet, uint32_t(k), uint32_t(line), &xf_k));
            cells.push_back(xf_k);
        }
    }
    OSTX_TRY(b.List(lines, &f.line_xf));
    OSTX_TRY(b.List(cells, &f.cell_xf));
    OSTX_TRY(b.CopyChanges(*changes, &f.changes));
    return cmd_record::Record(cmd, &b.cmd, nullptr, nullptr);
}

} // namespace cmd_format

ResultCode xls_format_changes_to_params(xls_cmd* cmd, xls_format_cell_p* out,
                                        const xls_cmd_format_changes* c) {
    if (!cmd || !out || !c)
        return kErrMissingObject;
    *out = xls_format_cell_p{};
    out->numfmt = c->number_format;
    out->font_name = c->font;
    out->height = uint16_t(c->font_size);
    // If both flags are set, setting wins over clearing, here and for italic. With neither flag
    // the field keeps its zero value, which is distinct from the explicit 400 for clearing.
    if (c->set_bold)
        out->weight = 700;
    else if (c->clear_bold)
        out->weight = 400;
    if (c->set_italic)
        out->font_flags |= XLS_FMT_ITALIC_ON;
    else if (c->clear_italic)
        out->font_flags |= XLS_FMT_ITALIC_OFF;
    // Underline needs a flag beside the value, because a value of 0 alone could not tell removing
    // the underline from leaving it as it is.
    if (c->set_underline || c->clear_underline) {
        out->font_flags |= XLS_FMT_SET_UNDERLINE;
        out->underline = c->set_underline ? 1 : 0;
    }
    // Cell formats refer to colours by palette index, so the colour is looked up in the workbook
    // first. A failed lookup ends the conversion, and the callers convert before they format any
    // cell.
    if (c->cell_color_changed) {
        const uint8_t colour[4] = {c->cell_color.lead, c->cell_color.red, c->cell_color.green,
                                   c->cell_color.blue};
        uint32_t index = 0;
        OSTX_TRY(xls_palette_color_index(cmd->workbook, colour, &index));
        out->fill_set = 1;
        out->fill_index = uint8_t(index);
    }
    if (c->text_color_changed) {
        const uint8_t colour[4] = {c->text_color.lead, c->text_color.red, c->text_color.green,
                                   c->text_color.blue};
        uint32_t index = 0;
        OSTX_TRY(xls_palette_color_index(cmd->workbook, colour, &index));
        out->color_set = 1;
        out->color_index = uint16_t(index);
    }
    // Unlike bold and italic, locking and wrapping test each flag separately, so a request with
    // both flags set carries both bits.
    if (c->set_locked)
        out->prot_wrap |= XLS_FMT_LOCKED_ON;
    if (c->clear_locked)
        out->prot_wrap |= XLS_FMT_LOCKED_OFF;
    if (c->set_wrap)
        out->prot_wrap |= XLS_FMT_WRAP_ON;
    if (c->clear_wrap)
        out->prot_wrap |= XLS_FMT_WRAP_OFF;
    // The position in this array is the alignment value that is stored: general 0, left 1, centre
    // 2, right 3. The first flag set wins, and align_set is what distinguishes a request for
    // general from no request.
    const uint8_t aligns[4] = {c->halign_general, c->halign_left, c->halign_center,
                               c->halign_right};
    for (uint8_t i = 0; i < 4; ++i)
        if (aligns[i]) {
            out->align_set = 1;
            out->halign = i;
            break;
        }
    return kResultOk;
}

namespace cmd_exec {

using namespace cmd_format;

ResultCode ApplyFormatCells(xls_cmd* cmd, const log_cmd_format_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    // The column tests stand before CellCount on purpose. Corners limits only the last column, so
    // a range lying wholly past the sheet would give a first column greater than the last and a
    // wrapped count.
    if (!sheet || c.range.first_col > kLastCol || c.range.last_col > kLastCol ||
        c.old_xf.count != CellCount(c.range))
        return kErrFailed;
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(xls_sheet_set_sel(sheet, c.range.first_col, c.range.first_row, c.range.last_col,
                               c.range.last_row));
    xls_format_cell_p request{};
    OSTX_TRY(xls_format_changes_to_params(cmd, &request, &c.changes));
    // From here on errors are kept in rc instead of being returned at once, because cells may
    // already have changed and must be put back first.
    uint64_t done = 0;
    ResultCode rc = FormatRangeCells(cmd, sheet, c.range, request, &done);
    uint32_t c0, r0, c1, r1;
    Corners(c.range, &c0, &r0, &c1, &r1);
    if (rc == kResultOk && ChangesHeight(c.changes))
        rc = xls_cmd_fit_rows(cmd, sheet, false, c0, r0, c1, r1);
    // The count passed is done + 1, so the cell on which formatting stopped is restored as well.
    // If the fourth of six cells fails, done is 3 and four cells go back. If only the fitting
    // failed, done is 6 and the end of the range stops the restore. Errors during the restore are
    // dropped so that the caller gets the first one.
    if (rc != kResultOk) {
        // Stopped part-way: the cells formatted so far get their formats back.
        (void)RestoreCells(cmd, sheet, c.range, c.old_xf, done + 1);
        if (ChangesHeight(c.changes))
            (void)xls_cmd_fit_rows(cmd, sheet, false, c0, r0, c1, r1);
        return rc;
    }
    // Reached only when both the formatting and the fitting succeeded; a command that was rolled
    // back leaves the clipboard alone.
    ClearClipboard(cmd);
    return kResultOk;
}

// Restores the whole recorded range rather than a part of it, using the same checks as
// ApplyFormatCells. There is no rollback here: an error is returned as soon as it occurs.
ResultCode UndoFormatCells(xls_cmd* cmd, const log_cmd_format_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || c.range.first_col > kLastCol || c.range.last_col > kLastCol ||
        c.old_xf.count != CellCount(c.range))
        return kErrFailed;
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(xls_sheet_set_sel(sheet, c.range.first_col, c.range.first_row, c.range.last_col,
                               c.range.last_row));
    OSTX_TRY(RestoreCells(cmd, sheet, c.range, c.old_xf, c.old_xf.count));
    if (!ChangesHeight(c.changes))
        return kResultOk;
    // The fitting comes after the restore, so the heights are worked out from the old fonts and
    // wrapping.
    uint32_t c0, r0, c1, r1;
    Corners(c.range, &c0, &r0, &c1, &r1);
    return xls_cmd_fit_rows(cmd, sheet, false, c0, r0, c1, r1);
}

ResultCode ApplyFormatLines(xls_cmd* cmd, const log_cmd_format_cols_rows_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || !LinesValid(c))
        return kErrFailed;
    const bool cols = c.is_col != 0;
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(SelectLines(cmd, sheet, cols, c.start, c.end));
    xls_format_cell_p request{};
    OSTX_TRY(xls_format_changes_to_params(cmd, &request, &c.changes));
    ResultCode rc = kResultOk;
    // The loop's increment also runs after a failing call, so done includes the line that failed.
    // If the second of three columns fails, done is 2 and both columns touched are restored. It
    // cannot exceed the number of recorded lines.
    uint32_t done = 0;
    for (int32_t line = c.start; line <= c.end && rc == kResultOk; ++line, ++done)
        rc = cols ? xls_format_column(sheet, uint32_t(line), &request)
                  : xls_format_row(sheet, uint32_t(line), &request);
    if (rc == kResultOk && ChangesHeight(c.changes))
        rc = FitLines(cmd, sheet, c);
    // The line formats and cells go back first and the heights are fitted afterwards, since the
    // fit depends on the restored formats.
    if (rc != kResultOk) {
        (void)RestoreLines(cmd, sheet, c, done);
        if (ChangesHeight(c.changes))
            (void)FitLines(cmd, sheet, c);
        return rc;
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// Repeats the checks and the selection of ApplyFormatLines, then restores every recorded line.
// Rows are fitted again only if the original change could have altered their height.
ResultCode UndoFormatLines(xls_cmd* cmd, const log_cmd_format_cols_rows_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || !LinesValid(c))
        return kErrFailed;
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(SelectLines(cmd, sheet, c.is_col != 0, c.start, c.end));
    OSTX_TRY(RestoreLines(cmd, sheet, c, c.line_xf.count));
    return ChangesHeight(c.changes) ? FitLines(cmd, sheet, c) : kResultOk;
}

// Serves both directions: the inverse flag picks the old or the new size from the same record. A
// size of 0 is accepted only for the inverse, where it makes a row follow its contents again.
ResultCode ApplyCellSize(xls_cmd* cmd, const log_cmd_change_cell_size_t& c, bool inverse) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    const int32_t size = inverse ? c.old_size : c.new_size;
    // An old size of 0 is the workbook's answer for a line that has no size of its own.
    if (!sheet || c.index < 0 || size < 0 || (size == 0 && !inverse) ||
        c.index > (c.is_col ? int32_t(kLastCol) : int32_t(kLastRow)))
        return kErrFailed;
    if (!c.is_col) {
        const uint32_t row = uint32_t(c.index);
        // A size change leaves a hidden row hidden (hiding is a command of its own).
        bool hidden = false;
        OSTX_TRY(xls_is_row_hidden(sheet, row, &hidden));
        // The default height is set as not hard before the fit, so the row no longer counts as
        // having a height of its own when it is measured.
        if (size == 0) {
            // Back to a height that follows the contents.
            OSTX_TRY(xls_set_row_height(sheet, row, kGdwRowDefaultHeight, false));
            OSTX_TRY(xls_cmd_fit_rows(cmd, sheet, false, 0, row, kLastCol, row));
        } else {
            OSTX_TRY(xls_set_row_height(sheet, row, uint32_t(size), c.is_hard_size != 0));
        }
        return hidden ? xls_hide_row(sheet, row, true) : kResultOk;
    }
    OSTX_TRY(xls_set_col_width(sheet, uint32_t(c.index), double(size)));
    // The row heights depend on a callback supplied with the command object. Without one the new
    // width stands and the rows keep their heights.
    if (!cmd->row_height)
        return kResultOk;
    return xls_fit_all_existing_rows_to_contents(sheet, uint32_t(c.index), cmd->row_height,
                                                 cmd->row_height_context);
}

// Hides or shows a run of rows or columns, or puts each line back to its own recorded state. The
// saved list must hold exactly one entry per line, because it is indexed by the offset from the
// first line.
ResultCode ApplyHide(xls_cmd* cmd, const log_cmd_hide_unhide_t& c, bool inverse) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    const bool rows = (c.flags & log_hide_flag_rows) != 0;
    const int32_t limit = rows ? int32_t(kLastRow) : int32_t(kLastCol);
    if (!sheet || c.first < 0 || c.last < c.first || c.last > limit ||
        c.saved.count != uint32_t(c.last - c.first + 1))
        return kErrFailed;
    const bool hide = (c.flags & log_hide_flag_hide) != 0;
    auto set = [&](uint32_t i, bool on) {
        const uint32_t line = uint32_t(c.first) + i;
        return rows ? xls_hide_row(sheet, line, on) : xls_hide_col(sheet, line, on);
    };
    for (uint32_t i = 0; i < c.saved.count; ++i) {
        // Going forward, all lines get the same state; going back, each gets its own, so a line
        // that was hidden before the command stays hidden after undo.
        const ResultCode rc = set(i, inverse ? c.saved.items[i] != 0 : hide);
        // The state before this call depends on the direction: the saved flags when applying, the
        // command's own state when undoing. If hiding rows 3..6 fails at row 5, i is 2 and rows 3
        // and 4 return to their saved flags.
        if (rc != kResultOk) {
            // Lines changed so far go back to the state before this call.
            for (uint32_t k = 0; k < i; ++k)
                (void)set(k, inverse ? hide : c.saved.items[k] != 0);
            return rc;
        }
    }
    // Only undo activates the sheet and selects the lines; applying the command leaves the
    // selection where it is.
    if (!inverse)
        return kResultOk;
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    return SelectLines(cmd, sheet, !rows, c.first, c.last);
}

// Freezes or unfreezes the panes by changing three pieces of sheet state that must agree: the
// pane, the window options and the frozen hidden area. All of them are read before the first is
// written, so a refused position changes nothing.
ResultCode ApplyFreeze(xls_cmd* cmd, const log_cmd_freeze_t& c, bool inverse) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet)
        return kErrFailed;
    const int32_t top = inverse ? c.old_row_from : c.new_row_from;
    const int32_t left = inverse ? c.old_col_from : c.new_col_from;
    const int32_t split_row = inverse ? c.old_row_to : c.new_row_to;
    const int32_t split_col = inverse ? c.old_col_to : c.new_col_to;
    biff_pane pane{};
    biff_window2 window{};
    int32_t area_col = -1, area_row = -1;
    OSTX_TRY(xls_sheet_get_pane(sheet, &pane));
    OSTX_TRY(xls_sheet_get_WINDOW2(sheet, &window));
    OSTX_TRY(xls_get_frozen_hidden_area(sheet, &area_col, &area_row));
    const biff_pane old_pane = pane;
    const biff_window2 old_window = window;
    // A split of -1 in either direction means no frozen panes, both for a new request and for an
    // old state recorded by xls_do_freeze_unfreeze_range.
    if (split_row == -1 || split_col == -1) {
        window.options &= uint16_t(~BIFF_WINDOW2_FROZEN);
        window.top_row = 0;
        window.left_col = 0;
        pane.x = pane.y = pane.top_row = pane.left_col = 0;
        area_col = area_row = -1;
    } else {
        // The split may not lie before the first visible line, because the differences taken below
        // are stored unsigned and would wrap.
        if (top < 0 || left < 0 || split_row < top || split_col < left ||
            split_row > int32_t(kLastRow) || split_col > int32_t(kLastCol))
            return kErrFailed;
        window.options |= BIFF_WINDOW2_FROZEN;
        window.top_row = uint16_t(top);
        window.left_col = uint16_t(left);
        // The pane stores the size of the frozen part, not its end. With top 5 and split row 8, y
        // is 3 and the scrolling part starts at row 8.
        pane.x = uint16_t(split_col - left);
        pane.y = uint16_t(split_row - top);
        pane.top_row = uint16_t(split_row);
        pane.left_col = uint16_t(split_col);
        area_col = left;
        area_row = top;
    }
    // area_col and area_row already hold the new values, so the current ones are read again for
    // the rollback. Nothing has been written to the sheet yet.
    int32_t prev_col = -1, prev_row = -1;
    OSTX_TRY(xls_get_frozen_hidden_area(sheet, &prev_col, &prev_row));
    // This is the first write, so its failure can be returned directly; the two writes after it
    // need the rollback below.
    OSTX_TRY(xls_sheet_set_pane(sheet, &pane));
    ResultCode rc = xls_sheet_set_WINDOW2(sheet, &window);
    if (rc == kResultOk)
        rc = xls_set_frozen_hidden_area(sheet, area_col, area_row);
    if (rc != kResultOk) {
        (void)xls_sheet_set_pane(sheet, &old_pane);
        (void)xls_sheet_set_WINDOW2(sheet, &old_window);
        (void)xls_set_frozen_hidden_area(sheet, prev_col, prev_row);
    }
    return rc;
}

} // namespace cmd_exec

// Records a format change for the selection and chooses the form of the record. Whole columns or
// rows go to DoFormatLines, and anything else is stored cell by cell.
ResultCode xls_do_format_cells(xls_cmd* cmd, const xls_cmd_format_changes* changes) {
    using namespace cmd_format;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    if (!changes)
        return kErrMissingObject;
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    const cell_rect_t rect{std::min(r0, r1), std::min(c0, c1), std::max(r0, r1), std::max(c0, c1)};
    // The cell form keeps one XF for each position, used or not, which would be very long for
    // whole lines; the line form records only the used span. The column test comes first, so a
    // selection that passes both tests is treated as columns.
    if (xls_selection_is_entire_column(&rect))
        return DoFormatLines(cmd, changes, true);
    if (xls_selection_is_entire_row(&rect))
        return DoFormatLines(cmd, changes, false);
    FormatRecord b;
    b.cmd.kind = log_cmd_format_cells;
    log_cmd_format_cells_t& f = b.cmd.format_cells;
    OSTX_TRY(b.Name(sheet, &f.sheet));
    auto clampc = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, kLastCol)); };
    auto clampr = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, kLastRow)); };
    // The corners are clamped but stay in the order of the selection; Corners sorts them wherever
    // the range is walked.
    f.range = xls_orange{clampr(r0), clampc(c0), clampr(r1), clampc(c1)};
    uint32_t nc0, nr0, nc1, nr1;
    Corners(f.range, &nc0, &nr0, &nc1, &nr1);
    std::vector<int32_t> xfs;
    // An entry is stored for each position, row by row, with -1 where there is no cell. For
    // columns 1..3 and rows 0..1, the cell in column 2, row 1 is entry 3 + 1 = 4.
    for (uint32_t row = nr0; row <= nr1; ++row)
        for (uint32_t col = nc0; col <= nc1; ++col) {
            int32_t xf = -1;
            OSTX_TRY(CellXf(sheet, col, row, &xf));
            xfs.push_back(xf);
        }
    OSTX_TRY(b.List(xfs, &f.old_xf));
    OSTX_TRY(b.CopyChanges(*changes, &f.changes));
    return cmd_record::Record(cmd, &b.cmd, nullptr, nullptr);
}

// Takes the rows that the selection touches and formats them in full, even if the selection covers
// only some of their columns.
ResultCode xls_do_format_rows(xls_cmd* cmd, const xls_cmd_format_changes* changes) {
    return cmd_format::DoFormatLines(cmd, changes, false);
}

// The counterpart for columns: the rows of the selection do not matter, only its first and last
// column.
ResultCode xls_do_format_columns(xls_cmd* cmd, const xls_cmd_format_changes* changes) {
    return cmd_format::DoFormatLines(cmd, changes, true);
}

ResultCode xls_do_change_cell_size(xls_cmd* cmd, xls_sheet_t* sheet, int32_t col, int32_t row,
                                   int32_t width, int32_t height, bool hard) {
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    log_cmd r{};
    r.kind = log_cmd_change_cell_size;
    log_cmd_change_cell_size_t& c = r.cell_size;
    // A width of -1 means that a row is being resized. With any other width the column is used,
    // and the row and height arguments are ignored.
    c.is_col = width != -1 ? 1 : 0;
    c.index = c.is_col ? col : row;
    if (c.index < 0 ||
        c.index > (c.is_col ? int32_t(cmd_exec::kLastCol) : int32_t(cmd_exec::kLastRow)))
        return kErrFailed;
    if (c.is_col) {
        double old = 0;
        OSTX_TRY(xls_get_col_width(sheet, uint32_t(c.index), &old, nullptr, nullptr));
        c.old_size = int32_t(old);
        c.new_size = width;
    } else {
        uint32_t old = 0;
        bool hard_before = false;
        OSTX_TRY(xls_get_row_height(sheet, uint32_t(c.index), &old, nullptr));
        OSTX_TRY(xls_row_height_is_hard(sheet, uint32_t(c.index), &hard_before));
        // A height that only followed the contents is recorded as none: undo lets the row
        // follow its contents again rather than fixing the height it happened to have.
        c.old_size = hard_before ? int32_t(old) : 0;
        c.new_size = height;
    }
    // Zero is kept for old sizes, where it means that the row had no height of its own, so it
    // cannot be asked for as a new size. ApplyCellSize refuses it going forward too.
    if (c.new_size <= 0)
        return 0x07371750;
    c.is_hard_size = hard ? 1 : 0;
    // The name is copied only after the last check, so the earlier returns have nothing to free.
    // After Record it is freed on success and failure alike.
    c.sheet = ucs2_dup(xls_sheet_name(sheet));
    if (!c.sheet)
        return kErrNoMemory;
    const ResultCode rc = cmd_record::Record(cmd, &r, nullptr, nullptr);
    std::free(c.sheet);
    return rc;
}

ResultCode xls_do_hide_unhide(xls_cmd* cmd, int32_t first_row, int32_t last_row, int32_t first_col,
                              int32_t last_col, int hide) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    // Rows are used only if both row arguments are given; otherwise the column arguments count. If
    // those are -1 as well, the range test below refuses the call.
    const bool rows = first_row != -1 && last_row != -1;
    const int32_t first = rows ? first_row : first_col;
    const int32_t last = rows ? last_row : last_col;
    const int32_t limit = rows ? int32_t(cmd_exec::kLastRow) : int32_t(cmd_exec::kLastCol);
    if (first < 0 || last < first || last > limit)
        return kErrFailed;
    cmd_format::FormatRecord b;
    b.cmd.kind = log_cmd_hide_unhide;
    log_cmd_hide_unhide_t& h = b.cmd.hide_unhide;
    OSTX_TRY(b.Name(sheet, &h.sheet));
    h.flags = uint8_t((hide ? log_hide_flag_hide : 0) | (rows ? log_hide_flag_rows : 0));
    h.first = first;
    h.last = last;
    std::vector<int32_t> saved;
    saved.reserve(size_t(last - first + 1));
    // The state is saved line by line because the range may be mixed. Hiding rows 3..6 when row 4
    // is already hidden saves 0, 1, 0, 0, and undo then shows only rows 3, 5 and 6.
    for (int32_t i = first; i <= last; ++i) {
        bool hidden = false;
        OSTX_TRY(rows ? xls_is_row_hidden(sheet, uint32_t(i), &hidden)
                      : xls_is_col_hidden(sheet, uint32_t(i), &hidden));
        saved.push_back(hidden ? 1 : 0);
    }
    OSTX_TRY(b.List(saved, &h.saved));
    return cmd_record::Record(cmd, &b.cmd, nullptr, nullptr);
}

// Records the requested split together with the present one, read from the sheet in the form
// ApplyFreeze expects. The new values are not checked here; ApplyFreeze tests them when it runs
// the record.
ResultCode xls_do_freeze_unfreeze_range(xls_cmd* cmd, int32_t left_col, int32_t top_row,
                                        int32_t split_col, int32_t split_row) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    biff_pane pane{};
    biff_window2 window{};
    int32_t col = -1, row = -1;
    OSTX_TRY(xls_sheet_get_pane(sheet, &pane));
    OSTX_TRY(xls_sheet_get_WINDOW2(sheet, &window));
    OSTX_TRY(xls_get_frozen_hidden_area(sheet, &col, &row));
    log_cmd r{};
    r.kind = log_cmd_freeze_unfreeze;
    log_cmd_freeze_t& f = r.freeze;
    f.new_row_from = top_row;
    f.new_col_from = left_col;
    f.new_row_to = split_row;
    f.new_col_to = split_col;
    f.old_row_from = row;
    f.old_col_from = col;
    // The pane holds only sizes, so the old split is found by adding them to the first visible
    // line, the reverse of the subtraction in ApplyFreeze: row 5 with y 3 gives 8. Without frozen
    // panes -1 is recorded, and undo then unfreezes.
    if (window.options & BIFF_WINDOW2_FROZEN) {
        f.old_row_to = row + pane.y;
        f.old_col_to = col + pane.x;
    } else {
        f.old_row_to = -1;
        f.old_col_to = -1;
    }
    f.sheet = ucs2_dup(xls_sheet_name(sheet));
    if (!f.sheet)
        return kErrNoMemory;
    const ResultCode rc = cmd_record::Record(cmd, &r, nullptr, nullptr);
    std::free(f.sheet);
    return rc;
}
