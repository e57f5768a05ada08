// The active cell's contents and value, text entry, and the edit operations through the module
// handle: clipboards, undo and redo, clearing, inserting and deleting rows and columns.
#include "sheet/engine/gdw.h"

#include "core/vfile.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Sheet type that ActiveCellSheet turns away, since the calls here that go through it need a sheet
// with cells.
constexpr uint32_t kGdwCellsChartSheet = 2;
constexpr uint16_t kGdwQuotePrefix = 0x0008;

// Lets unique_ptr release text with free() rather than delete. Text handed back by the formatting
// calls and by ucs2_dupl goes into GdwOwnedText, so each early return through OSTX_TRY still
// releases it.
struct GdwFreeText {
    void operator()(uint16_t* p) const { std::free(p); }
};
using GdwOwnedText = std::unique_ptr<uint16_t, GdwFreeText>;

// Gives the active sheet, or kErrBadArgument when there is none or it is a chart sheet. *out is
// written only on success, so callers must check the result before using it.
ResultCode ActiveCellSheet(gdw_file* h, xls_sheet_t** out) {
    xls_sheet_t* sheet = xls_get_active_sheet(h->workbook);
    if (!sheet || xls_sheet_type(sheet) == kGdwCellsChartSheet)
        return kErrBadArgument;
    *out = sheet;
    return kResultOk;
}

// Selection corners as column and row pairs. The a corner is the cell that the single-cell calls
// read and edit; the b corner is the opposite one and may lie above or left of it, so code that
// walks the range has to order them first.
struct GdwCorners {
    int32_t ac, ar, bc, br;
};

ResultCode GdwSelectionOf(xls_sheet_t* sheet, GdwCorners* c) {
    return xls_sheet_get_sel(sheet, &c->ac, &c->ar, &c->bc, &c->br);
}

// Turns the yes or no of the permission query into a result code, so that a refusal passes through
// OSTX_TRY like any other error. A failure of the query itself is returned unchanged.
ResultCode GdwCellsPermitted(xls_sheet_t* sheet, uint32_t action) {
    bool ok = true;
    OSTX_TRY(xls_is_action_permitted(sheet, action, &ok));
    return ok ? kResultOk : kErrNotPermitted;
}

/// The display text of a cell read with its value and number format; null when it has none.
ResultCode GdwDisplayText(gdw_file* h, xls_read_cell_info& info, GdwOwnedText* out) {
    // A cell that does not exist or has no value is not an error: *out keeps its null pointer and
    // callers treat that as empty text.
    if (!(info.flags & XLS_READ_EXISTS) || !info.value)
        return kResultOk;
    xls_format_cell_params p{};
    p.value = info.value.value();
    p.format = info.format_text;
    p.flags = xls_1904_dates(h->workbook) ? 1 : 0;
    p.locale = h->locale;
    OSTX_TRY(xls_format_cell(&p));
    // The formatted text now belongs to *out, which frees it.
    out->reset(p.text);
    return kResultOk;
}

/// Writes the selection as UTF-16LE text: tabs between columns, a line feed after each row, up
/// to the used extent. The corners are taken in order, whichever way the selection was made.
ResultCode WriteTextClipboard(gdw_file* h, xls_sheet_t* sheet, const uint16_t* path) {
    if (!path)
        return kErrBadArgument;
    std::unique_ptr<char, decltype(&std::free)> name(dup2utf8(path), &std::free);
    if (!name)
        return kErrNoMemory;
    GdwCorners c{};
    OSTX_TRY(GdwSelectionOf(sheet, &c));
    uint32_t rows = 0, cols = 0;
    OSTX_TRY(xls_sheet_row_count(sheet, &rows));
    OSTX_TRY(xls_sheet_col_count(sheet, &cols));
    const int32_t first_row = std::min(c.ar, c.br), first_col = std::min(c.ac, c.bc);
    // The used extent is a count, so its last index is one less: with 20 used rows, a selection of
    // rows 0 to 65535 stops at row 19. With no used rows last_row becomes -1, the loop does not
    // run and an empty file is written.
    const int32_t last_row = std::min(std::max(c.ar, c.br), int32_t(rows) - 1);
    const int32_t last_col = std::min(std::max(c.ac, c.bc), int32_t(cols) - 1);
    // The whole text is gathered before the file is touched, so a cell that fails to read or
    // format leaves the earlier clipboard in place.
    std::vector<uint16_t> units;
    for (int32_t row = first_row; row <= last_row; ++row) {
        for (int32_t col = first_col; col <= last_col; ++col) {
            xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
            OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, h->locale));
            GdwOwnedText text;
            OSTX_TRY(GdwDisplayText(h, info, &text));
            if (text)
                units.insert(units.end(), text.get(), text.get() + ucs2_len(text.get()));
            // An empty cell still gets its tab, which keeps later columns aligned. Cells A, empty,
            // C give A, tab, tab, C and a line feed.
            if (col < last_col)
                units.push_back(9);
        }
        units.push_back(10);
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    // Low byte first whatever the byte order of the machine: U+20AC is stored as AC 20. No byte
    // order mark is put in front.
    for (uint16_t u : units) {
        bytes.push_back(uint8_t(u & 0xFF));
        bytes.push_back(uint8_t(u >> 8));
    }
    // A clipboard left by an earlier copy is replaced; the new one is private to the user.
    ::unlink(name.get());
    // CreateExclusive refuses an existing file, which is why the unlink has to come first. The
    // result of the unlink is ignored because there may be nothing to remove.
    VFile file;
    OSTX_TRY(file.Init(name.get()));
    OSTX_TRY(file.CreateExclusive());
    zuv_io io{};
    if (zuv_io_get_from_vfile(&file, &io) != VFile::kReadWrite)
        return kErrFileBadMode;
    ResultCode rc = kResultOk;
    const uint32_t written =
        bytes.empty() ? 0 : io.write(io.ctx, bytes.data(), uint32_t(bytes.size()), 0, &rc);
    // A short write that reports no error of its own is taken as a full disk.
    if (rc == kResultOk && written != bytes.size())
        rc = kErrFileDiskFull;
    // The file is closed even after a failed write, and the write error takes precedence over the
    // result of closing.
    const ResultCode closed = file.Close();
    return rc != kResultOk ? rc : closed;
}

// Shared body of the four row and column calls; rows picks the axis and insert the direction. The
// edit lock, the sheet type, the range and the sheet's permission are all checked before the
// command runs, so a refusal from any of them changes nothing.
ResultCode GdwRowsCols(gdw_file* h, int32_t first, int32_t count, bool rows, bool insert) {
    if (!h || !h->workbook)
        return kErrMissingObject;
    GdwCallScope scope(h);
    OSTX_TRY(gdw_edit_lock(h));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(h, &sheet));
    uint32_t max_col = 0, max_row = 0;
    xls_sheet_max_dimensions(sheet, &max_col, &max_row);
    // The maximum dimensions are treated as the highest valid indexes, so first may equal them.
    // Testing first < 0 beforehand keeps a negative index from turning into a huge unsigned one.
    if (first < 0 || uint32_t(first) > (rows ? max_row : max_col) || count < 1)
        return kErrBadArgument;
    const uint32_t action = insert ? (rows ? XLS_PERMIT_INSERT_ROWS : XLS_PERMIT_INSERT_COLUMNS)
                                   : (rows ? XLS_PERMIT_DELETE_ROWS : XLS_PERMIT_DELETE_COLUMNS);
    OSTX_TRY(GdwCellsPermitted(sheet, action));
    // The command tells rows from columns by which index is not -1: inserting at row 5 passes row
    // 5 and column -1.
    const int32_t row = rows ? first : -1, col = rows ? -1 : first;
    const ResultCode rc = insert ? xls_do_insert_cells(h->command, sheet, row, col, count)
                                 : xls_do_delete_cells(h->command, sheet, row, col, count);
    // Cached results are marked stale only when the command succeeded.
    if (rc == kResultOk)
        h->cache_stale = 1;
    return rc;
}

// Serves each clipboard entry in order: type 0 goes through the command object's own clipboard,
// type 1 writes a UTF-16 text file, and other types are passed over. The first failure ends the
// call, leaving what earlier entries produced. A count of 0 needs no array but still requires a
// cell sheet to be active.
ResultCode GdwCopyOrCut(gdw_file* h, uint32_t count, const gdw_clipboard* clips, bool cut) {
    if (!h)
        return kErrMissingObject;
    if (!h->workbook)
        return kErrNoWorkbook;
    if (count && !clips)
        return kErrMissingObject;
    GdwCallScope scope(h);
    // What is copied carries computed results.
    OSTX_TRY(gdw_file_finish_open(h, nullptr));
    // Only a cut asks for the edit lock, so copying does not depend on editing being allowed.
    if (cut)
        OSTX_TRY(gdw_edit_lock(h));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(h, &sheet));
    for (uint32_t i = 0; i < count; ++i) {
        if (clips[i].type == 0)
            OSTX_TRY(cut ? xls_do_cut(h->command) : xls_do_copy(h->command));
        else if (clips[i].type == 1)
            OSTX_TRY(WriteTextClipboard(h, sheet, clips[i].filepath));
    }
    return kResultOk;
}

} // namespace

// On entry *length is the buffer's capacity including the terminator; on return it is the full
// text length without it, capped at 65535. A capacity of 4 with the six units of "Budget" stores
// "Bud" and a zero and returns 6, which tells the caller to retry with at least 7. A null buffer
// only asks for the length. Text may be null when units is 0.
void gdw_copy_out(const uint16_t* text, uint32_t units, uint16_t* buffer, uint16_t* length) {
    if (!length)
        return;
    const uint32_t capacity = *length;
    if (buffer && capacity > 0) {
        const uint32_t n = std::min(units, capacity - 1);
        for (uint32_t i = 0; i < n; ++i)
            buffer[i] = text[i];
        buffer[n] = 0;
    }
    *length = uint16_t(std::min<uint32_t>(units, 0xFFFF));
}

// Gives the active cell's text as the formula bar shows it, where gdw_get_cell_value gives the
// formatted display text. A cell without a value yields empty text, and the buffer follows the
// rules of gdw_copy_out.
ResultCode gdw_get_cell_contents(gdw_file* handle, uint16_t* buffer, uint16_t* length) {
    if (!handle || !handle->workbook || !length)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(handle, &sheet));
    GdwCorners c{};
    OSTX_TRY(GdwSelectionOf(sheet, &c));
    xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(c.ac), uint32_t(c.ar), &info, handle->locale));
    GdwOwnedText text;
    if ((info.flags & XLS_READ_EXISTS) && info.value) {
        xls_formula_bar_params p{};
        p.sheet = sheet;
        p.row = c.ar;
        p.col = c.ac;
        p.value = info.value.value();
        p.format = info.format_text;
        p.locale = handle->locale;
        // The formula bar text depends on the workbook's date system and on whether the cell
        // carries the quote prefix, so both are passed along as flags.
        p.flags = (xls_1904_dates(handle->workbook) ? uint32_t(XLS_BAR_1904) : 0u) |
                  ((info.protection & kGdwQuotePrefix) ? uint32_t(XLS_BAR_QUOTE_TEXT) : 0u);
        OSTX_TRY(xls_create_formula_bar_str(&p, false));
        text.reset(p.text);
    }
    gdw_copy_out(text.get(), text ? uint32_t(ucs2_len(text.get())) : 0, buffer, length);
    return kResultOk;
}

// Reads the same cell as gdw_get_cell_contents but runs it through its number format, so a
// formatted number comes back as displayed.
ResultCode gdw_get_cell_value(gdw_file* handle, uint16_t* buffer, uint16_t* length) {
    if (!handle || !handle->workbook || !length)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(handle, &sheet));
    GdwCorners c{};
    OSTX_TRY(GdwSelectionOf(sheet, &c));
    xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(c.ac), uint32_t(c.ar), &info, handle->locale));
    GdwOwnedText text;
    OSTX_TRY(GdwDisplayText(handle, info, &text));
    gdw_copy_out(text.get(), text ? uint32_t(ucs2_len(text.get())) : 0, buffer, length);
    return kResultOk;
}

// Whether the cells of a rectangle may be edited. An unprotected sheet answers at once without
// visiting cells; otherwise a single locked cell, or one whose lock state cannot be read, makes
// the whole answer false.
bool gdw_cells_unlocked(xls_sheet_t* sheet, int32_t col1, int32_t row1, int32_t col2,
                        int32_t row2) {
    bool is_protected = false;
    if (xls_is_sheet_protected(sheet, &is_protected) != kResultOk || !is_protected)
        return true;
    // The corners in order: a selection dragged up or left covers the same cells.
    for (int32_t row = std::min(row1, row2); row <= std::max(row1, row2); ++row)
        for (int32_t col = std::min(col1, col2); col <= std::max(col1, col2); ++col) {
            bool locked = false;
            if (xls_cell_locked(sheet, uint32_t(col), uint32_t(row), &locked) != kResultOk ||
                locked)
                return false;
        }
    return true;
}

// Enters text into the active cell as if typed. When given, error must have room for two values:
// they are zeroed once the arguments pass, and receive the start and end of the parser's error
// range if the edit fails. Null text is accepted only with length 0.
ResultCode gdw_set_cell_contents(gdw_file* handle, const uint16_t* text, int32_t length,
                                 int32_t* error) {
    if (!handle || !handle->workbook || (!text && length > 0) || length < 0)
        return kErrMissingObject;
    if (error)
        error[0] = error[1] = 0;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_edit_lock(handle));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(handle, &sheet));
    GdwCorners c{};
    OSTX_TRY(GdwSelectionOf(sheet, &c));
    // Only the active cell is tested, since the rest of the selection is not edited.
    if (!gdw_cells_unlocked(sheet, c.ac, c.ar, c.ac, c.ar))
        return kErrLockedCell;
    // The command takes a writable buffer, so it works on a private copy and the caller's text
    // stays untouched.
    GdwOwnedText copy(
        ucs2_dupl(text ? text : reinterpret_cast<const uint16_t*>(u""), size_t(length)));
    if (!copy)
        return kErrNoMemory;
    xls_parser_error_t parse{};
    const ResultCode rc = xls_do_edit_cell(handle->command, copy.get(), length, &parse);
    if (rc != kResultOk && error) {
        error[0] = int32_t(parse.start);
        error[1] = int32_t(parse.end);
    }
    return rc;
}

ResultCode gdw_copy(gdw_file* handle, uint32_t count, const gdw_clipboard* clips) {
    return GdwCopyOrCut(handle, count, clips, false);
}

ResultCode gdw_cut(gdw_file* handle, uint32_t count, const gdw_clipboard* clips) {
    return GdwCopyOrCut(handle, count, clips, true);
}

// Pastes from the command object's own clipboard, type 0. Text files, type 1, are reported as not
// implemented, and other types succeed without doing anything. The edit lock and the sheet are
// checked first, so their errors win over the one for the type.
ResultCode gdw_paste(gdw_file* handle, const gdw_clipboard* clip) {
    if (!handle || !clip)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_edit_lock(handle));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(handle, &sheet));
    if (clip->type == 1)
        return kErrNotImplemented;
    if (clip->type != 0)
        return kResultOk;
    const ResultCode rc = xls_do_paste(handle->command);
    if (rc == kResultOk)
        handle->cache_stale = 1;
    return rc;
}

// Opening is completed before the step is undone. The sheet list is rebuilt afterwards because the
// undone step may have changed the workbook's sheets.
ResultCode gdw_undo(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_file_finish_open(handle, nullptr));
    OSTX_TRY(xls_undo(handle->command));
    OSTX_TRY(gdw_file_build_sheet_list(handle));
    handle->cache_stale = 1;
    return kResultOk;
}

// Mirrors gdw_undo, with the same order of steps and the same rebuilding of the sheet list.
ResultCode gdw_redo(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_file_finish_open(handle, nullptr));
    OSTX_TRY(xls_redo_undo(handle->command));
    OSTX_TRY(gdw_file_build_sheet_list(handle));
    handle->cache_stale = 1;
    return kResultOk;
}

ResultCode gdw_clear_cells(gdw_file* handle) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    GdwCallScope scope(handle);
    OSTX_TRY(gdw_edit_lock(handle));
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveCellSheet(handle, &sheet));
    GdwCorners c{};
    OSTX_TRY(GdwSelectionOf(sheet, &c));
    // The entire selection is tested before anything is cleared, so one locked cell refuses the
    // call and no part of the range is cleared.
    if (!gdw_cells_unlocked(sheet, c.ac, c.ar, c.bc, c.br))
        return kErrLockedCell;
    return xls_do_clear_cells(handle->command);
}

ResultCode gdw_insert_rows(gdw_file* handle, int32_t first, int32_t count) {
    return GdwRowsCols(handle, first, count, true, true);
}
ResultCode gdw_insert_cols(gdw_file* handle, int32_t first, int32_t count) {
    return GdwRowsCols(handle, first, count, false, true);
}
ResultCode gdw_delete_rows(gdw_file* handle, int32_t first, int32_t count) {
    return GdwRowsCols(handle, first, count, true, false);
}
ResultCode gdw_delete_cols(gdw_file* handle, int32_t first, int32_t count) {
    return GdwRowsCols(handle, first, count, false, false);
}

// Gives the character that separates function arguments. Unlike gdw_copy_out it writes no
// terminator, so a capacity of 1 is enough; *length becomes 1, or 0 when there is no buffer or no
// room.
ResultCode gdw_get_function_param_delimiter(gdw_file* handle, uint16_t* buffer, uint16_t* length) {
    if (!handle)
        return kErrMissingObject;
    if (!length)
        return kResultOk;
    const uint16_t decimal = handle->locale ? handle->locale->decimal_char : 0;
    // A locale with a decimal comma needs another separator, or the comma in 1,5 could be read as
    // one between arguments. A missing locale or an unset decimal character counts as a point and
    // gives a comma.
    const uint16_t separator = (decimal == 0 || decimal == '.') ? ',' : ';';
    const uint16_t n = buffer && *length > 0 ? 1 : 0;
    if (n)
        buffer[0] = separator;
    *length = n;
    return kResultOk;
}
