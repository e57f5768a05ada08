// The command object and the executor: one record applied to the workbook, each kind either in
// full or not at all, and its inverse for undo.
#include "sheet/engine/cmd.h"

#include "sheet/engine/cmd-imp.h"

#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/engine/cmd-chart.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cmd_exec {

// The wrap bit in the alignment byte that a read with XLS_READ_ALIGN returns; FitCell tests it.
constexpr uint8_t kAlignWrap = 0x08;

// Gives null for a missing workbook, a missing name and an unknown sheet alike, so callers need a
// single test.
xls_sheet_t* FindSheet(xls_cmd* cmd, const uint16_t* name) {
    if (!cmd->workbook || !name)
        return nullptr;
    return xls_find_sheet_by_name(cmd->workbook, name, -1);
}

// Ends a pending cut or copy, after which xls_cmd_nothing_to_paste answers 1. The commands here
// call it only after their work has succeeded, so a failed one leaves the pending cut or copy in
// place.
void ClearClipboard(xls_cmd* cmd) {
    cmd->cut_pending = 0;
    cmd->copy_pending = 0;
}

// Both ends count: columns 2 to 4 make 3. Reversed columns would wrap round, so EntriesValid
// checks the range before it asks for the width.
uint32_t RangeWidth(const xls_orange& r) {
    return uint32_t(r.last_col) - r.first_col + 1;
}

bool RangeValid(const xls_orange& r) {
    return r.first_row <= r.last_row && r.first_col <= r.last_col && r.last_col <= kLastCol;
}

// Works out what typing the text into the cell would give, without writing it. Text that does not
// parse still returns kResultOk and sets out->result.error, so a caller must test both. A null
// text is read as an empty one.
ResultCode Interpret(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                     const uint16_t* format, const uint16_t* text, int32_t length, Typed* out) {
    static const uint16_t kEmpty[1] = {0};
    if (!text) {
        text = kEmpty;
        length = 0;
    }
    return xls_autoformat_edit_string(sheet, int32_t(col), int32_t(row), format, text, length,
                                      cmd->params.locale, &out->result, nullptr);
}

// Writes the interpreted value (taken from typed) with its quote-prefix flag and the extra
// flags of info.
ResultCode WriteTyped(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row, Typed* typed,
                      xls_write_cell_info* info) {
    info->flags |= XLS_WRITE_VALUE;
    if (typed->result.flags & XLS_AUTOFORMAT_FORCED_TEXT)
        info->flags |= XLS_WRITE_QUOTE_PREFIX;
    info->value = typed->result.value;
    // The value now belongs to info and is freed below, whether the write succeeds or not.
    // Emptying typed here keeps the value from having two owners.
    xls_value_empty(&typed->result.value);
    const ResultCode rc = xls_write_cell(sheet, col, row, info, cmd->params.locale);
    xls_free_value(&info->value);
    return rc;
}

// Only a wrapped cell can need a taller row here. Shrinking is not allowed, since other cells of
// the row may need its present height.
ResultCode FitCell(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row, uint8_t align) {
    if (!(align & kAlignWrap))
        return kResultOk;
    return xls_cmd_fit_rows(cmd, sheet, false, col, row, col, row);
}

// Re-enters the recorded texts of entries [0, end) of a clear, each under the cell's present
// format. Used by the undo of a clear and to reverse a clear stopped part-way.
ResultCode Reenter(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_clear_cells_t& c, uint32_t end,
                   uint32_t* done);
ResultCode ClearEntries(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_clear_cells_t& c,
                        uint32_t end, uint32_t* done);

// Entries are numbered row by row within the range. In C5:E9 (first column 2, first row 4, width
// 3) index 7 gives column 2 + 7 % 3 = 3 and row 4 + 7 / 3 = 6, which is D7.
void EntryCell(const log_cmd_clear_cells_t& c, uint32_t i, uint32_t* col, uint32_t* row) {
    const uint32_t width = RangeWidth(c.range);
    const uint32_t idx = uint32_t(c.cells.items[i].idx);
    *col = c.range.first_col + idx % width;
    *row = c.range.first_row + idx / width;
}

// Checks each index before a clear or its undo touches the workbook, so EntryCell cannot point
// outside the range.
bool EntriesValid(const log_cmd_clear_cells_t& c) {
    if (!RangeValid(c.range))
        return false;
    // Multiplied in 64 bits, since the cell count of a large range may not fit in 32.
    const uint64_t cells =
        uint64_t(RangeWidth(c.range)) * (uint64_t(c.range.last_row) - c.range.first_row + 1);
    for (uint32_t i = 0; i < c.cells.count; ++i)
        if (c.cells.items[i].idx < 0 || uint64_t(c.cells.items[i].idx) >= cells)
            return false;
    return true;
}

// *done counts the entries finished so far: a failure at entry 3 leaves 3, and UndoClear then
// clears just entries 0 to 2 again.
ResultCode Reenter(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_clear_cells_t& c, uint32_t end,
                   uint32_t* done) {
    *done = 0;
    for (uint32_t i = 0; i < end; ++i) {
        uint32_t col, row;
        EntryCell(c, i, &col, &row);
        // The format is read afresh for each cell, because the same text can give another value
        // under another format.
        xls_read_cell_info current(XLS_READ_FORMAT);
        OSTX_TRY(xls_read_cell(sheet, col, row, &current, cmd->params.locale));
        Typed typed;
        const uint16_t* text = c.cells.items[i].fbar;
        OSTX_TRY(Interpret(cmd, sheet, col, row, current.format_text, text,
                           text ? int32_t(ucs2_len(text)) : 0, &typed));
        // A recorded text that no longer parses ends the loop as a failure, and the caller
        // reverses what was done.
        if (typed.result.error.code != 0)
            return kErrFailed;
        xls_write_cell_info info{};
        OSTX_TRY(WriteTyped(cmd, sheet, col, row, &typed, &info));
        *done = i + 1;
    }
    return kResultOk;
}

// The counterpart of Reenter with the same *done count, so that each of the two can reverse the
// other when it stops part-way.
ResultCode ClearEntries(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_clear_cells_t& c,
                        uint32_t end, uint32_t* done) {
    *done = 0;
    for (uint32_t i = 0; i < end; ++i) {
        uint32_t col, row;
        EntryCell(c, i, &col, &row);
        OSTX_TRY(xls_clear_cell(sheet, col, row, cmd->params.locale, false, true));
        *done = i + 1;
    }
    return kResultOk;
}

// Fits the rows of the wrapped cells among the entries.
ResultCode FitEntries(xls_cmd* cmd, xls_sheet_t* sheet, const log_cmd_clear_cells_t& c) {
    // With no measuring callback no row can be fitted, so the cells are not read either.
    if (!cmd->row_height)
        return kResultOk;
    for (uint32_t i = 0; i < c.cells.count; ++i) {
        uint32_t col, row;
        EntryCell(c, i, &col, &row);
        xls_read_cell_info info(XLS_READ_ALIGN);
        OSTX_TRY(xls_read_cell(sheet, col, row, &info, cmd->params.locale));
        OSTX_TRY(FitCell(cmd, sheet, col, row, info.alignment));
    }
    return kResultOk;
}

ResultCode SelectRange(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& r) {
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    return xls_sheet_set_sel(sheet, r.first_col, r.first_row, r.last_col, r.last_row);
}

// Clears first and fits the rows afterwards, as the heights depend on the cleared cells.
ResultCode ApplyClear(xls_cmd* cmd, const log_cmd_clear_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || !EntriesValid(c))
        return kErrFailed;
    OSTX_TRY(SelectRange(cmd, sheet, c.range));
    uint32_t done = 0;
    ResultCode rc = ClearEntries(cmd, sheet, c, c.cells.count, &done);
    if (rc == kResultOk)
        rc = FitEntries(cmd, sheet, c);
    if (rc != kResultOk) {
        // Puts back just the entries that were cleared. The result of this is dropped, so the
        // caller gets the code of the first failure.
        uint32_t back = 0;
        (void)Reenter(cmd, sheet, c, done, &back);
        return rc;
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// Mirrors ApplyClear with the two loops exchanged: it re-enters the texts, fits the rows, and on
// failure clears the entries it had restored. The clipboard flags are left alone.
ResultCode UndoClear(xls_cmd* cmd, const log_cmd_clear_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || !EntriesValid(c))
        return kErrFailed;
    OSTX_TRY(SelectRange(cmd, sheet, c.range));
    uint32_t done = 0;
    ResultCode rc = Reenter(cmd, sheet, c, c.cells.count, &done);
    if (rc == kResultOk)
        rc = FitEntries(cmd, sheet, c);
    if (rc != kResultOk) {
        uint32_t back = 0;
        (void)ClearEntries(cmd, sheet, c, done, &back);
    }
    return rc;
}

// True for an integer or a double held directly, false for a formula whatever it evaluates to.
// ApplyEdit uses it to tell numbers from text.
bool IsPlainNumber(const xls_value_t& v) {
    return v.kind == XLS_VALUE_PLAIN &&
           (v.basic.kind == XLS_BASIC_DOUBLE || v.basic.kind == XLS_BASIC_INTEGER);
}

// Kind 4: the typed text under the cell's own format.
ResultCode ApplyEdit(xls_cmd* cmd, const log_cmd& r, xls_parser_error_t* error) {
    const log_cmd_edit_cell_t& e = r.edit_cell;
    xls_sheet_t* sheet = FindSheet(cmd, e.sheet);
    // The signed fields are tested for negative values before the casts to unsigned, where -1
    // would become a huge index.
    if (!sheet || e.col < 0 || e.row < 0 || uint32_t(e.col) > kLastCol ||
        uint32_t(e.row) > kLastRow || e.to_len < 0)
        return kErrFailed;
    const auto col = uint32_t(e.col);
    const auto row = uint32_t(e.row);
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(xls_sheet_set_sel(sheet, e.col, e.row, e.col, e.row));
    xls_read_cell_info current(XLS_READ_FORMAT | XLS_READ_ALIGN);
    OSTX_TRY(xls_read_cell(sheet, col, row, &current, cmd->params.locale));
    Typed typed;
    OSTX_TRY(Interpret(cmd, sheet, col, row, current.format_text, e.to, e.to_len, &typed));
    // A typing error is not a failure of the command: nothing is written to the cell, the code is
    // kResultOk and the details go to error. A caller that passes no error cannot tell this from a
    // successful edit.
    if (typed.result.error.code != 0) {
        if (error)
            *error = typed.result.error;
        return kResultOk;
    }
    if (error)
        error->code = 0;

    xls_nf_parser nf;
    nf.init(current.format_text, cmd->params.locale);
    const uint32_t category = nf.initial.category;
    xls_write_cell_info info{};
    // Chooses between three outcomes. A cell with no format or a General one, or a typed formula,
    // takes the number format that typing suggested, if there is one. A plain number typed into a
    // date or time cell is kept as Interpret read it and the format stays. Anything else is read
    // again under the cell's own format.
    if (!current.format_text || category == kNfGeneral ||
        typed.result.value.kind == XLS_VALUE_FORMULA) {
        if (typed.result.format) {
            info.flags |= XLS_WRITE_NUMFMT;
            // Borrowed from typed, which therefore has to live until WriteTyped has returned.
            info.numfmt = typed.result.format;
        }
    } else if (!(IsPlainNumber(typed.result.value) &&
                 (category == kNfDate || category == kNfTime))) {
        // Read the text again as the cell's own format reads it; text the format cannot read
        // (a word in a number cell) keeps what typing made of it rather than emptying the cell.
        static const uint16_t kNone[1] = {0};
        // The conversion gets a writable, zero-terminated copy, cut to to_len characters; the
        // record's own text stays as it is.
        uint16_t* text = ucs2_ndup(e.to ? e.to : kNone, size_t(e.to ? e.to_len : 0));
        if (!text)
            return kErrNoMemory;
        xls_value_t reread;
        xls_value_empty(&reread);
        const ResultCode rc = xls_formatted_string_to_value(sheet, cmd->params.locale, text,
                                                            current.format_text, &reread);
        // An empty value from text that was not empty means the format could not read it. Empty
        // text counts as read, because an empty cell is then the right result. This looks at
        // text[0], so it must come before the free.
        const bool read =
            !text[0] || reread.kind != XLS_VALUE_PLAIN || reread.basic.kind != XLS_BASIC_EMPTY;
        std::free(text);
        if (rc != kResultOk) {
            xls_free_value(&reread);
            return rc;
        }
        if (read) {
            // The first reading is released before it is replaced; typed then owns reread, and
            // WriteTyped passes it on.
            xls_free_value(&typed.result.value);
            typed.result.value = reread;
        } else if (IsPlainNumber(typed.result.value) && typed.result.format) {
            // A number the cell's format cannot read ("1/2" in a "0.00" cell) shows as typed.
            info.flags |= XLS_WRITE_NUMFMT;
            info.numfmt = typed.result.format;
        }
    }
    OSTX_TRY(WriteTyped(cmd, sheet, col, row, &typed, &info));
    const ResultCode rc = FitCell(cmd, sheet, col, row, current.alignment);
    // The cell is already written at this point, so a failed fit is rolled back through the
    // record's own inverse. The fit's code is returned, not that of the rollback.
    if (rc != kResultOk) {
        (void)xls_cmd_execute_inverse(cmd, &r);
        return rc;
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// A binary workbook keeps the apostrophe's mark in the cell's XF, and a value written over it
// leaves the XF as it is: when the value put back is not text typed with an apostrophe, the cell
// goes back to the XF without the mark (the one it had before the text was typed).
ResultCode DropQuoteMark(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row) {
    if (sheet->form != XLS_FORM_BIFF)
        return kResultOk;
    xls_read_cell_info info(XLS_READ_ALIGN);
    OSTX_TRY(xls_read_cell(sheet, col, row, &info, cmd->params.locale));
    if (!(info.flags & XLS_READ_EXISTS) || !(info.protection & XLS_XF_QUOTE_PREFIX))
        return kResultOk;
    biff_xf xf;
    OSTX_TRY(xls_get_xf(cmd->workbook, info.xf_index, &xf));
    // A style XF is left as it is; only a cell XF is replaced.
    if (xf.type_prot & XLS_XF_STYLE)
        return kResultOk;
    xf.type_prot &= uint16_t(~XLS_XF_QUOTE_PREFIX);
    uint32_t index = 0;
    // Other cells may use the same XF, so the changed copy is looked up or added as a separate one
    // and the old XF is not edited in place.
    OSTX_TRY(xls_find_or_create_xf_index(cmd->workbook, &xf, &index));
    xls_write_cell_info write{};
    // Only the XF is written: without XLS_WRITE_VALUE in the flags, the value just put back is not
    // part of this write.
    write.flags = XLS_WRITE_XF;
    write.xf = uint16_t(index);
    return xls_write_cell(sheet, col, row, &write, cmd->params.locale);
}

// Restores what the cell held before the edit. A null from means that there was no cell, so it is
// cleared; otherwise the old text is entered again with the old number format. The format id must
// fit in 16 bits, hence the check against 0xFFFF.
ResultCode UndoEdit(xls_cmd* cmd, const log_cmd_edit_cell_t& e) {
    xls_sheet_t* sheet = FindSheet(cmd, e.sheet);
    if (!sheet || e.col < 0 || e.row < 0 || uint32_t(e.col) > kLastCol ||
        uint32_t(e.row) > kLastRow || e.format < 0 || e.format > 0xFFFF)
        return kErrFailed;
    const auto col = uint32_t(e.col);
    const auto row = uint32_t(e.row);
    OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
    OSTX_TRY(xls_sheet_set_sel(sheet, e.col, e.row, e.col, e.row));
    xls_read_cell_info current(XLS_READ_FORMAT | XLS_READ_ALIGN);
    OSTX_TRY(xls_read_cell(sheet, col, row, &current, cmd->params.locale));
    if (!e.from) {
        // No cell was there: it goes back to showing its row's or column's format.
        OSTX_TRY(xls_clear_cell(sheet, col, row, cmd->params.locale, true, true));
        return FitCell(cmd, sheet, col, row, current.alignment);
    }
    Typed typed;
    // The old text is interpreted under the format the cell has now, as the recorded format only
    // goes back with the write below.
    OSTX_TRY(Interpret(cmd, sheet, col, row, current.format_text, e.from,
                       e.from ? int32_t(ucs2_len(e.from)) : 0, &typed));
    if (typed.result.error.code != 0)
        return kErrFailed;
    xls_write_cell_info info{};
    // The old number format goes back by its id, in the same write as the value, so the cell is
    // not left with one of them and not the other.
    info.flags = XLS_WRITE_NUMFMT;
    info.numfmt = nullptr;
    info.numfmt_id = uint16_t(e.format);
    const bool marked = typed.result.flags & XLS_AUTOFORMAT_FORCED_TEXT;
    OSTX_TRY(WriteTyped(cmd, sheet, col, row, &typed, &info));
    if (!marked)
        OSTX_TRY(DropQuoteMark(cmd, sheet, col, row));
    return FitCell(cmd, sheet, col, row, current.alignment);
}

// The undo calls this with the two names exchanged, so from is the name that the sheet carries at
// the moment of the call.
ResultCode ApplyRename(xls_cmd* cmd, const uint16_t* from, const uint16_t* to) {
    xls_sheet_t* sheet = FindSheet(cmd, from);
    if (!sheet || !to)
        return kErrFailed;
    return xls_set_sheet_name(sheet, to);
}

// A null or empty before passes no sheet to insert in front of, while a name that is not found is
// an error. The locale given here can affect the name a new sheet first gets, which is why the
// recorded name is compared and set afterwards.
ResultCode ApplyInsertSheet(xls_cmd* cmd, const log_cmd_insert_sheet_t& s,
                            const xls_locale* locale) {
    if (!cmd->workbook)
        return kErrFailed;
    xls_sheet_t* before = nullptr;
    if (s.before && s.before[0]) {
        before = FindSheet(cmd, s.before);
        if (!before)
            return kErrFailed;
    }
    // Remembered before the insert, so that a failure can make this sheet active again.
    xls_sheet_t* active = xls_get_active_sheet(cmd->workbook);
    xls_sheet_t* added = nullptr;
    OSTX_TRY(xls_sheet_insertnew(cmd->workbook, before, &added, GDW_SHEET_WORKSHEET, locale));
    ResultCode rc = kResultOk;
    // The name it was first given, whatever this locale would call it.
    if (s.name && s.name[0] && ucs2_cmp(s.name, xls_sheet_name(added)) != 0)
        rc = xls_set_sheet_name(added, s.name);
    if (rc == kResultOk)
        rc = xls_set_active_sheet(cmd->workbook, added);
    // A sheet that could not be named or activated is deleted again, so a failed command adds
    // none.
    if (rc != kResultOk) {
        (void)xls_sheet_delete(cmd->workbook, added, cmd->params.locale);
        if (active)
            (void)xls_set_active_sheet(cmd->workbook, active);
    }
    return rc;
}

ResultCode ApplyDeleteSheet(xls_cmd* cmd, const uint16_t* name) {
    xls_sheet_t* sheet = FindSheet(cmd, name);
    if (!sheet)
        return kErrFailed;
    OSTX_TRY(xls_sheet_delete(cmd->workbook, sheet, cmd->params.locale));
    // The pointer is only compared here, not followed. A cut or copy taken from the deleted sheet
    // can no longer be pasted, while one from another sheet stays pending.
    if (cmd->clip_sheet == sheet) {
        ClearClipboard(cmd);
        cmd->clip_sheet = nullptr;
    }
    return kResultOk;
}

// A col of -1 selects rows and a row of -1 selects columns: col -1, row 5 and count 2 insert two
// rows at index 5. A record with both set, or with both -1, is refused before anything changes.
// The count must fit in 16 bits.
ResultCode ApplyInsertCells(xls_cmd* cmd, const log_cmd_insert_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || c.count < 0 || c.count > 0xFFFF)
        return kErrFailed;
    const auto count = uint16_t(c.count);
    if (c.col == -1) {
        if (c.row < 0)
            return kErrFailed;
        OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
        OSTX_TRY(xls_sheet_insertrows(sheet, uint32_t(c.row), count, cmd->params.locale));
    } else {
        if (c.row != -1 || c.col < 0)
            return kErrFailed;
        OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
        OSTX_TRY(xls_sheet_insertcols(sheet, uint32_t(c.col), count, cmd->params.locale));
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// Reads col and row as ApplyInsertCells does. Deleting columns also refits the rows, because the
// cells that made a row tall may be gone; deleting rows needs no such step.
ResultCode ApplyDeleteCells(xls_cmd* cmd, const log_cmd_delete_cells_t& c) {
    xls_sheet_t* sheet = FindSheet(cmd, c.sheet);
    if (!sheet || c.count < 0 || c.count > 0xFFFF)
        return kErrFailed;
    const auto count = uint16_t(c.count);
    if (c.col == -1) {
        if (c.row < 0)
            return kErrFailed;
        OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
        OSTX_TRY(xls_sheet_deleterows(sheet, uint32_t(c.row), count, cmd->params.locale));
    } else {
        if (c.row != -1 || c.col < 0)
            return kErrFailed;
        OSTX_TRY(xls_set_active_sheet(cmd->workbook, sheet));
        bool formatted = false;
        // Must run before the delete, while the columns still have their formats. A single column
        // with a format of its own is enough to set formatted, which is handed to the row fit as
        // new_default.
        for (uint32_t i = 0; i < count && uint32_t(c.col) + i <= kLastCol; ++i) {
            uint32_t xf = 0;
            bool is_default = true;
            if (xls_get_col_xf(sheet, uint32_t(c.col) + i, &xf, &is_default) == kResultOk &&
                !is_default)
                formatted = true;
        }
        OSTX_TRY(xls_sheet_deletecols(sheet, uint32_t(c.col), count, cmd->params.locale));
        OSTX_TRY(xls_cmd_fit_all_rows(cmd, sheet, true, formatted, 0, kLastCol));
    }
    ClearClipboard(cmd);
    return kResultOk;
}

// The width is a separate argument so that one function serves both directions: new_width when
// applied, old_width when undone.
ResultCode ApplyFitCol(xls_cmd* cmd, const log_cmd_fit_col_t& f, int32_t width) {
    xls_sheet_t* sheet = FindSheet(cmd, f.sheet);
    if (!sheet || width < 0)
        return kErrFailed;
    return xls_set_col_width(sheet, uint32_t(f.col) & 0xFF, double(width));
}

// Serves the insert and delete commands and their undo: a null text deletes the comment, any other
// text sets it.
ResultCode ApplyComment(xls_cmd* cmd, const uint16_t* name, int32_t col, int32_t row,
                        const uint16_t* text, int32_t len) {
    xls_sheet_t* sheet = FindSheet(cmd, name);
    if (!sheet || col < 0 || row < 0 || uint32_t(col) > kLastCol || uint32_t(row) > kLastRow)
        return kErrFailed;
    if (!text)
        return xls_delete_cell_comment(sheet, uint32_t(col), uint32_t(row));
    // The length may cut the text short but must not reach past its end.
    if (len < 0 || size_t(len) > ucs2_len(text))
        return kErrFailed;
    return xls_set_cell_comment(sheet, uint32_t(col), uint32_t(row), text, uint32_t(len));
}

ResultCode ApplyProtection(xls_cmd* cmd, const uint16_t* name, int32_t protect) {
    xls_sheet_t* sheet = FindSheet(cmd, name);
    if (!sheet)
        return kErrFailed;
    OSTX_TRY(xls_sheet_setprotect(sheet, uint32_t(protect)));
    ClearClipboard(cmd);
    return kResultOk;
}

int32_t TextLength(const uint16_t* text) {
    return text ? int32_t(ucs2_len(text)) : 0;
}

} // namespace cmd_exec

// Parser codes 1 to 12 map in order onto the codes from kErrTypedFirst, so 3 gives kErrTypedFirst
// + 2. Code 13 has its own result, and everything else, 0 included, becomes kErrTypedOther.
ResultCode xls_cmd_parse_error_code(uint32_t parser_code) {
    if (parser_code >= 1 && parser_code <= 12)
        return kErrTypedFirst + ResultCode(parser_code - 1);
    if (parser_code == 13)
        return kErrTypedInvalid;
    return kErrTypedOther;
}

// The command object lives in the caller's allocator, which must therefore stay usable until
// xls_cmd_close. No workbook is attached yet: xls_cmd_connect or an open_file record does that.
ResultCode xls_cmd_open(const xls_cmd_params* params, xls_cmd** out, gdw_row_measure_fn row_height,
                        void* row_height_context) {
    if (!params || !out || !params->mem.alloc || !params->mem.free)
        return kErrMissingObject;
    *out = nullptr;
    auto* cmd = static_cast<xls_cmd*>(params->mem.alloc(params->mem.mem_ident, sizeof(xls_cmd)));
    if (!cmd)
        return kErrNoMemory;
    // Zeroing sets the start state: no workbook, nothing pending on the clipboard, and a null
    // xf_marks that realloc and free both accept.
    std::memset(cmd, 0, sizeof *cmd);
    cmd->params = *params;
    // The journal uses its own allocator if one is given, else the same one as the command.
    const xls_log_params log_params{params->journal_io,
                                    params->journal_mem.alloc ? params->journal_mem : params->mem};
    const ResultCode rc = xls_log_open(&log_params, &cmd->journal);
    if (rc != kResultOk) {
        params->mem.free(params->mem.mem_ident, cmd);
        return rc;
    }
    cmd->row_height = row_height;
    cmd->row_height_context = row_height_context;
    *out = cmd;
    return kResultOk;
}

// The workbook is only borrowed: xls_cmd_close does not close it. A null workbook detaches the
// present one, and sheet commands then fail.
void xls_cmd_connect(xls_cmd* cmd, xls_file* workbook) {
    if (cmd)
        cmd->workbook = workbook;
}

void xls_cmd_close(xls_cmd* cmd) {
    if (!cmd)
        return;
    xls_log_close(cmd->journal);
    // The marks were grown with std::realloc, so they go back through std::free and not through
    // the caller's allocator.
    std::free(cmd->xf_marks);
    // Copied out first, because the allocator is stored in the very block it is about to free.
    const zuv_mem mem = cmd->params.mem;
    mem.free(mem.mem_ident, cmd);
}

// Sends the record to the function for its kind. Only an edit fills in error, and only an inserted
// sheet uses locale; the other kinds take the locale from the command's params.
ResultCode xls_cmd_execute(xls_cmd* cmd, const log_cmd* r, xls_parser_error_t* error,
                           const xls_locale* locale) {
    using namespace cmd_exec;
    if (!cmd || !r)
        return kErrMissingObject;
    switch (r->kind) {
    case log_cmd_open_file:
        // The callback sets cmd->workbook. Without a callback the record just ends a pending cut
        // or copy and succeeds.
        if (cmd->params.open)
            OSTX_TRY(cmd->params.open(cmd->params.open_context, r->open_file.name, &cmd->workbook));
        ClearClipboard(cmd);
        return kResultOk;
    // These cannot be applied as commands of their own, and xls_cmd_execute_inverse refuses them
    // as well.
    case log_cmd_undo:
    case log_cmd_redo_undo:
        return kErrFailed;
    case log_cmd_clear_cells:
        return ApplyClear(cmd, r->clear_cells);
    case log_cmd_edit_cell:
        return ApplyEdit(cmd, *r, error);
    case log_cmd_rename_sheet:
        return ApplyRename(cmd, r->rename_sheet.from, r->rename_sheet.to);
    case log_cmd_insert_sheet:
        return ApplyInsertSheet(cmd, r->insert_sheet, locale);
    case log_cmd_delete_sheet:
        return ApplyDeleteSheet(cmd, r->delete_sheet.sheet);
    case log_cmd_insert_cells:
        return ApplyInsertCells(cmd, r->insert_cells);
    case log_cmd_delete_cells:
        return ApplyDeleteCells(cmd, r->delete_cells);
    case log_cmd_fit_col:
        return ApplyFitCol(cmd, r->fit_col, r->fit_col.new_width);
    case log_cmd_insert_comment:
        return ApplyComment(cmd, r->insert_comment.sheet, r->insert_comment.col,
                            r->insert_comment.row, r->insert_comment.text, r->insert_comment.len);
    case log_cmd_delete_comment:
        return ApplyComment(cmd, r->delete_comment.sheet, r->delete_comment.col,
                            r->delete_comment.row, nullptr, 0);
    case log_cmd_protection:
        return ApplyProtection(cmd, r->protection.sheet, r->protection.protect);
    case log_cmd_cut2:
    case log_cmd_copy2:
        return ApplyClip(cmd, *r);
    case log_cmd_paste_copy:
    case log_cmd_paste_cut:
        return ApplyPaste(cmd, *r);
    case log_cmd_change_cell_size:
        return ApplyCellSize(cmd, r->cell_size, false);
    case log_cmd_format_cells:
        return ApplyFormatCells(cmd, r->format_cells);
    case log_cmd_format_cols_rows:
        return ApplyFormatLines(cmd, r->format_lines);
    case log_cmd_hide_unhide:
        return ApplyHide(cmd, r->hide_unhide, false);
    case log_cmd_freeze_unfreeze:
        return ApplyFreeze(cmd, r->freeze, false);
    case log_cmd_sort:
        return ApplySort(cmd, r->sort);
    case log_cmd_insert_chart:
    case log_cmd_edit_chart:
        return xls_cmd_apply_chart(cmd, *r);
    default:
        // Every kind the journal knows is applied above; others are no command at all.
        return r->kind >= kLogCmdKindCount || r->kind < 0 ? kResultOk : kErrNotImplemented;
    }
}

// Undoes a record from the old state stored in it, so it expects the workbook as the command left
// it. Several kinds share their function with xls_cmd_execute, with names, widths or a flag turned
// round.
ResultCode xls_cmd_execute_inverse(xls_cmd* cmd, const log_cmd* r) {
    using namespace cmd_exec;
    if (!cmd || !r)
        return kErrMissingObject;
    switch (r->kind) {
    case log_cmd_clear_cells:
        return UndoClear(cmd, r->clear_cells);
    case log_cmd_edit_cell:
        return UndoEdit(cmd, r->edit_cell);
    case log_cmd_rename_sheet:
        return ApplyRename(cmd, r->rename_sheet.to, r->rename_sheet.from);
    case log_cmd_fit_col:
        return ApplyFitCol(cmd, r->fit_col, r->fit_col.old_width);
    case log_cmd_insert_comment: {
        const log_cmd_insert_comment_t& c = r->insert_comment;
        // The new comment goes first, then the old one is put back if there was one. If that
        // fails, the new comment is set again, so the cell is as it was before the undo.
        OSTX_TRY(ApplyComment(cmd, c.sheet, c.col, c.row, nullptr, 0));
        if (!c.had_comment || !c.old_text)
            return kResultOk;
        const ResultCode rc =
            ApplyComment(cmd, c.sheet, c.col, c.row, c.old_text, TextLength(c.old_text));
        if (rc != kResultOk && c.text)
            (void)ApplyComment(cmd, c.sheet, c.col, c.row, c.text, c.len);
        return rc;
    }
    case log_cmd_delete_comment: {
        const log_cmd_delete_comment_t& c = r->delete_comment;
        // Without the recorded text there is nothing to put back, and a null text would make
        // ApplyComment delete instead.
        if (!c.text)
            return kErrFailed;
        return ApplyComment(cmd, c.sheet, c.col, c.row, c.text, TextLength(c.text));
    }
    case log_cmd_cut2:
    case log_cmd_copy2:
        return UndoClip(cmd, *r);
    case log_cmd_paste_copy:
    case log_cmd_paste_cut:
        return UndoPaste(cmd, *r);
    case log_cmd_change_cell_size:
        return ApplyCellSize(cmd, r->cell_size, true);
    case log_cmd_format_cells:
        return UndoFormatCells(cmd, r->format_cells);
    case log_cmd_format_cols_rows:
        return UndoFormatLines(cmd, r->format_lines);
    case log_cmd_hide_unhide:
        return ApplyHide(cmd, r->hide_unhide, true);
    case log_cmd_freeze_unfreeze:
        return ApplyFreeze(cmd, r->freeze, true);
    case log_cmd_sort:
        return UndoSort(cmd, r->sort);
    case log_cmd_protection: {
        const int32_t p = r->protection.protect;
        // Turns the switch round: 1 is undone with 0 and 0 with 1, while any value above 1 is
        // undone with 0.
        return ApplyProtection(cmd, r->protection.sheet, p > 1 ? 0 : 1 - p);
    }
    // These kinds have no inverse here; the failure tells the caller that the workbook was not
    // changed.
    case log_cmd_open_file:
    case log_cmd_undo:
    case log_cmd_redo_undo:
    case log_cmd_insert_sheet:
    case log_cmd_delete_sheet:
    case log_cmd_insert_cells:
    case log_cmd_delete_cells:
    case log_cmd_insert_chart:
    case log_cmd_edit_chart:
        return kErrFailed;
    default:
        // An unknown kind counts as done in xls_cmd_execute but as a failure here, since nothing
        // can be reversed for it.
        return r->kind >= kLogCmdKindCount || r->kind < 0 ? kErrFailed : kErrNotImplemented;
    }
}

// Remembers how many cell XFs the workbook has at a journal offset, for xls_cmd_drop_xfs_since to
// return to. An offset has one mark at most: noting it again overwrites the count. The search runs
// from the newest mark backwards.
void xls_cmd_note_xfs(xls_cmd* cmd, uint32_t offset) {
    if (!cmd || !cmd->workbook)
        return;
    const uint32_t count = xls_cell_xf_count(cmd->workbook);
    for (uint32_t i = cmd->xf_mark_count; i-- > 0;)
        if (cmd->xf_marks[i].offset == offset) {
            cmd->xf_marks[i].count = count;
            return;
        }
    if (cmd->xf_mark_count == cmd->xf_mark_capacity) {
        // Room grows from 16 to 32, 64 and so on. The result of realloc is checked before it is
        // stored, so after a failure the old marks are still there.
        const uint32_t grown = cmd->xf_mark_capacity ? cmd->xf_mark_capacity * 2 : 16;
        auto* marks = static_cast<xls_cmd_xf_mark*>(
            std::realloc(cmd->xf_marks, size_t(grown) * sizeof(xls_cmd_xf_mark)));
        if (!marks)
            return; // without the mark the XFs stay: only their indexes may differ on replay
        cmd->xf_marks = marks;
        cmd->xf_mark_capacity = grown;
    }
    cmd->xf_marks[cmd->xf_mark_count++] = xls_cmd_xf_mark{offset, count};
}

// Drops unused XFs at the end of the table, down to the count noted for this offset but not below
// xf_floor: a mark of 40 with a floor of 45 stops at 45. An offset without a mark changes nothing.
void xls_cmd_drop_xfs_since(xls_cmd* cmd, uint32_t offset) {
    if (!cmd || !cmd->workbook)
        return;
    for (uint32_t i = cmd->xf_mark_count; i-- > 0;)
        if (cmd->xf_marks[i].offset == offset) {
            (void)xls_drop_unused_trailing_xfs(cmd->workbook,
                                               std::max(cmd->xf_marks[i].count, cmd->xf_floor));
            return;
        }
}

int xls_cmd_nothing_to_paste(const xls_cmd* cmd) {
    return !cmd || (!cmd->cut_pending && !cmd->copy_pending) ? 1 : 0;
}

// Returns 1 at the first locked cell found, else 0. The corners may come in any order.
int xls_range_has_protected_cell(xls_sheet_t* sheet, int32_t col1, int32_t row1, int32_t col2,
                                 int32_t row2) {
    if (!sheet)
        return 0;
    bool on = false;
    // A package sheet without protection answers 0 at once, and so does one whose protection
    // cannot be read. Other forms go straight on to the cells.
    if (sheet->form == XLS_FORM_PACKAGE && (gdw_sheet_protected(sheet, &on) != kResultOk || !on))
        return 0;
    // Sorted and cut to the sheet: columns 5 and 2 are scanned as 2 to 5, and a negative start
    // becomes 0. A range wholly outside leaves the loops nothing to visit.
    const int32_t c0 = std::max(0, std::min(col1, col2));
    const int32_t c1 = std::min(int32_t(cmd_exec::kLastCol), std::max(col1, col2));
    const int32_t r0 = std::max(0, std::min(row1, row2));
    const int32_t r1 = std::min(int32_t(cmd_exec::kLastRow), std::max(row1, row2));
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            bool locked = false;
            if (xls_cell_locked(sheet, uint32_t(c), uint32_t(r), &locked) == kResultOk && locked)
                return 1;
        }
    return 0;
}

// Fits the rows from first_row to last_row, both included, measuring only the given columns. A
// missing row_height callback counts as success, so commands also work where nothing can be
// measured. The first failure ends the loop and leaves the earlier rows fitted.
ResultCode xls_cmd_fit_rows(xls_cmd* cmd, xls_sheet_t* sheet, bool allow_shrink, uint32_t first_col,
                            uint32_t first_row, uint32_t last_col, uint32_t last_row) {
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->row_height)
        return kResultOk;
    for (uint32_t row = first_row; row <= last_row; ++row)
        OSTX_TRY(xls_fit_row_to_contents(sheet, row, first_col, last_col, allow_shrink, false,
                                         cmd->row_height, cmd->row_height_context));
    return kResultOk;
}

// The same for the rows of the whole sheet, in one call; new_default is passed straight through.
ResultCode xls_cmd_fit_all_rows(xls_cmd* cmd, xls_sheet_t* sheet, bool allow_shrink,
                                bool new_default, uint32_t first_col, uint32_t last_col) {
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->row_height)
        return kResultOk;
    return xls_fit_all_rows_to_contents(sheet, first_col, last_col, allow_shrink, new_default,
                                        cmd->row_height, cmd->row_height_context);
}
