// The commands that record an edit: each reads what it needs to reverse the edit, applies the
// record and appends it to the journal; and the start and replay of the journal at open.
#include "sheet/engine/cmd.h"

#include "sheet/engine/cmd-imp.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cmd_record {

using cmd_exec::kLastCol;
using cmd_exec::kLastRow;

// Kinds whose change the executor cannot take back: their line is written first and cut off
// again when the change fails.
bool WrittenFirst(int32_t kind) {
    // Record asks this to pick its order of steps. A kind listed here gets no XF mark and no call
    // to xls_cmd_execute_inverse, so a new kind without a working inverse has to be added here.
    return kind == log_cmd_delete_sheet || kind == log_cmd_insert_cells ||
           kind == log_cmd_delete_cells;
}

// The texts and lists of a record built here (all malloc), freed on every way out.
struct Built {
    // The destructor goes by kind to decide which arrays to free, so kind has to be set before a
    // record's array pointers are filled in.
    log_cmd cmd{};
    std::vector<void*> owned;
    ~Built() {
        for (void* p : owned)
            std::free(p);
        // These arrays are not in owned. A return before they are allocated is harmless, because
        // the pointers start as null and free ignores null.
        if (cmd.kind == log_cmd_clear_cells)
            std::free(cmd.clear_cells.cells.items);
        if (cmd.kind == log_cmd_delete_cells) {
            std::free(cmd.delete_cells.size_array);
            std::free(cmd.delete_cells.values.items);
        }
    }
    // Null passes straight through, so a caller can wrap an allocation in Keep and test just the
    // result. From here on the text belongs to this object, and the caller must not free it.
    uint16_t* Keep(uint16_t* text) {
        if (text)
            owned.push_back(text);
        return text;
    }
};

// The formula-bar text of a cell read with its value, format and alignment (the empty text
// when it has none) into *out (malloc). Text typed with a leading apostrophe keeps it, whether
// the cell (a package's) or its XF (a binary workbook's) holds the mark, so that entering the
// text again makes text, not a number.
ResultCode FormulaBarText(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                          const xls_read_cell_info& info, uint16_t** out) {
    *out = nullptr;
    // The caller must have found info.value to be set, since the cell is dereferenced below. The
    // read also needs the value, format and alignment flags, as all three parts are used here.
    const auto_value_t& cell = info.value;
    xls_formula_bar_params bar{};
    bar.sheet = sheet;
    bar.row = int32_t(row);
    bar.col = int32_t(col);
    bar.value = cell.value();
    bar.format = info.format_text;
    bar.locale = cmd->params.locale;
    if (xls_1904_dates(cmd->workbook))
        bar.flags |= XLS_BAR_1904;
    const bool text =
        cell->value.kind == XLS_VALUE_PLAIN && cell->value.basic.kind == XLS_BASIC_STRING;
    // The cell's own flag counts for a value of any kind, but the XF's mark counts only for a
    // plain string. A number in a cell whose XF carries the mark is therefore shown without an
    // apostrophe.
    if ((cell->flags & XLS_CELL_QUOTE_PREFIX) || (text && (info.protection & XLS_XF_QUOTE_PREFIX)))
        bar.flags |= XLS_BAR_QUOTE_TEXT;
    OSTX_TRY(xls_create_formula_bar_str(&bar, false));
    // Success without a text is turned into one zero unit, so on kResultOk the caller holds a
    // non-null block. xls_do_edit_cell relies on this: a null from means that there was no cell,
    // an empty from that the cell had no text.
    if (!bar.text) {
        bar.text = static_cast<uint16_t*>(std::calloc(1, sizeof(uint16_t)));
        if (!bar.text)
            return kErrNoMemory;
    }
    *out = bar.text;
    return kResultOk;
}

// Shared entry check of the commands that act on the selection. *sheet can be null after a
// failure, so it may be used only on kResultOk.
ResultCode ActiveSheet(xls_cmd* cmd, xls_sheet_t** sheet) {
    if (!cmd)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    *sheet = cmd->workbook ? xls_get_active_sheet(cmd->workbook) : nullptr;
    return *sheet ? kResultOk : kErrFailed;
}

// The record needs its own copy because the command may change or remove the sheet's name while
// the record is still in use: a rename runs first and its line, with the old name, is written
// afterwards.
ResultCode CopyName(const xls_sheet_t* sheet, Built* b, uint16_t** out) {
    const uint16_t* name = xls_sheet_name(sheet);
    if (!name)
        return kErrFailed;
    *out = b->Keep(ucs2_dup(name));
    return *out ? kResultOk : kErrNoMemory;
}

// Executes the record, appends its line and moves the current position to the journal's end.
// The workbook and the journal agree on every way out: a line that cannot be written takes the
// change back, a change that fails cuts its line off again. (A new sheet is recorded by
// xls_do_insert_sheet itself, since its line carries the name the sheet was given.)
ResultCode Record(xls_cmd* cmd, const log_cmd* r, xls_parser_error_t* error,
                  const xls_locale* locale) {
    xls_log* log = cmd->journal;
    // Taken before anything is written, end is both where the new line goes and where the journal
    // is cut if the command fails. It is the journal's end, not current_pos, which can lie
    // earlier.
    const uint32_t end = xls_get_eof_pos(log);
    if (WrittenFirst(r->kind)) {
        ResultCode rc = xls_write_log(log, end, r);
        if (rc == kResultOk)
            rc = xls_cmd_execute(cmd, r, error, locale);
        if (rc != kResultOk) {
            (void)xls_log_discard(log, end);
            return rc;
        }
    } else {
        // The mark has to be set before the change runs, since the change may add XFs. It is keyed
        // by the position the line is about to get, and the same position is passed when a failed
        // change or a failed write drops it.
        xls_cmd_note_xfs(cmd, end);
        ResultCode rc = xls_cmd_execute(cmd, r, error, locale);
        if (rc != kResultOk) {
            xls_cmd_drop_xfs_since(cmd, end);
            return rc;
        }
        // The executor can return kResultOk and still report a parse error through error, so the
        // code is tested separately. The command ends here with no line written.
        if (error && error->code != 0)
            return xls_cmd_parse_error_code(error->code);
        rc = xls_write_log(log, end, r);
        if (rc != kResultOk) {
            (void)xls_log_discard(log, end);
            (void)xls_cmd_execute_inverse(cmd, r);
            xls_cmd_drop_xfs_since(cmd, end);
            return rc;
        }
    }
    cmd->current_pos = xls_get_eof_pos(log);
    return kResultOk;
}

} // namespace cmd_record

// Builds an edit record for the first cell of the selection: the old text and format for undoing,
// the new text for doing. A length of 0 is accepted and records an empty text. Record then runs it
// and writes the line.
ResultCode xls_do_edit_cell(xls_cmd* cmd, const uint16_t* text, int32_t length,
                            xls_parser_error_t* error) {
    using namespace cmd_record;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveSheet(cmd, &sheet));
    if (!text || length < 0)
        return kErrMissingObject;
    int32_t col = 0, row = 0, other_col = 0, other_row = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &col, &row, &other_col, &other_row));
    if (col < 0 || row < 0 || uint32_t(col) > kLastCol || uint32_t(row) > kLastRow)
        return kErrFailed;
    Built b;
    b.cmd.kind = log_cmd_edit_cell;
    log_cmd_edit_cell_t& e = b.cmd.edit_cell;
    OSTX_TRY(CopyName(sheet, &b, &e.sheet));
    e.col = col;
    e.row = row;
    {
        xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
        OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, cmd->params.locale));
        // When the cell holds no value, from stays null and format stays 0, which tells an absent
        // cell from one with an empty text.
        if (info.value) {
            uint16_t* from = nullptr;
            OSTX_TRY(FormulaBarText(cmd, sheet, uint32_t(col), uint32_t(row), info, &from));
            e.from = b.Keep(from);
            e.format = info.format_index;
        }
    }
    e.to = b.Keep(ucs2_ndup(text, size_t(length)));
    if (!e.to)
        return kErrNoMemory;
    e.to_len = length;
    // Record can see a parse error only through this object. The local one stands in when the
    // caller passes null, so that a bad formula still comes back as a result code instead of being
    // written to the journal.
    xls_parser_error_t local{};
    xls_parser_error_t* out = error ? error : &local;
    *out = xls_parser_error_t{};
    return Record(cmd, &b.cmd, out, nullptr);
}

ResultCode xls_do_clear_cells(xls_cmd* cmd) {
    using namespace cmd_record;
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(ActiveSheet(cmd, &sheet));
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    // The selection's two corners can come in either order, so columns 5 and 2 become first 2 and
    // last 5. Clamping happens before the cast because a value of -1 would otherwise turn into
    // 65535 as a uint16_t.
    xls_orange range{};
    range.first_col = uint16_t(std::clamp<int32_t>(std::min(c0, c1), 0, kLastCol));
    range.last_col = uint16_t(std::clamp<int32_t>(std::max(c0, c1), 0, kLastCol));
    range.first_row = uint16_t(std::clamp<int32_t>(std::min(r0, r1), 0, kLastRow));
    range.last_row = uint16_t(std::clamp<int32_t>(std::max(r0, r1), 0, kLastRow));
    Built b;
    b.cmd.kind = log_cmd_clear_cells;
    log_cmd_clear_cells_t& c = b.cmd.clear_cells;
    OSTX_TRY(CopyName(sheet, &b, &c.sheet));
    c.range = range;
    // Only the stored area can hold cells.
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    // The width is that of the whole selection, not of the part clipped to the stored area, so a
    // cell's index depends on the recorded range alone. With columns 2 to 5 and first row 10 the
    // width is 4, and the cell at row 11, column 3 gets index 1 * 4 + 1 = 5.
    const uint32_t width = uint32_t(range.last_col) - range.first_col + 1;
    std::vector<log_fbar_cell> cells;
    // If the selection starts beyond the stored area, the loops do not run and the record is
    // written with its range and no cells.
    const uint32_t last_row = std::min<uint32_t>(range.last_row, used.last_row);
    const uint32_t last_col = std::min<uint32_t>(range.last_col, used.last_col);
    for (uint32_t row = range.first_row; row <= last_row; ++row)
        for (uint32_t col = range.first_col; col <= last_col; ++col) {
            xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
            OSTX_TRY(xls_read_cell(sheet, col, row, &info, cmd->params.locale));
            if (!info.value)
                continue;
            uint16_t* fbar = nullptr;
            OSTX_TRY(FormulaBarText(cmd, sheet, col, row, info, &fbar));
            // The list only borrows the text. Handing it to b at once means that a failed read of
            // a later cell still frees it.
            b.Keep(fbar);
            cells.push_back(log_fbar_cell{
                int32_t((row - range.first_row) * width + (col - range.first_col)), fbar});
        }
    if (!cells.empty()) {
        // The list is copied out of the vector into a malloc block because ~Built releases it with
        // free. With no cells, items stays null and count 0.
        c.cells.items =
            static_cast<log_fbar_cell*>(std::malloc(cells.size() * sizeof(log_fbar_cell)));
        if (!c.cells.items)
            return kErrNoMemory;
        std::memcpy(c.cells.items, cells.data(), cells.size() * sizeof(log_fbar_cell));
        c.cells.count = uint32_t(cells.size());
    }
    return Record(cmd, &b.cmd, nullptr, nullptr);
}

// Works on the given sheet, which need not be the active one. Both names go into the record, so it
// can be applied in either direction. The new name is checked here only for null.
ResultCode xls_do_rename_sheet(xls_cmd* cmd, xls_sheet_t* sheet, const uint16_t* name) {
    using namespace cmd_record;
    if (!cmd || !sheet || !name)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    Built b;
    b.cmd.kind = log_cmd_rename_sheet;
    OSTX_TRY(CopyName(sheet, &b, &b.cmd.rename_sheet.from));
    b.cmd.rename_sheet.to = b.Keep(ucs2_dup(name));
    if (!b.cmd.rename_sheet.to)
        return kErrNoMemory;
    return Record(cmd, &b.cmd, nullptr, nullptr);
}

ResultCode xls_do_insert_sheet(xls_cmd* cmd, uint32_t position, const xls_locale* locale) {
    using namespace cmd_record;
    if (!cmd)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    if (!cmd->workbook)
        return kErrFailed;
    Built b;
    b.cmd.kind = log_cmd_insert_sheet;
    // A position at or past the sheet count leaves before null, so the record names no sheet to
    // insert in front of.
    if (position < xls_sheet_count(cmd->workbook))
        OSTX_TRY(CopyName(xls_sheet_handle(cmd->workbook, int32_t(position)), &b,
                          &b.cmd.insert_sheet.before));
    // The sheet is made first so that its line can carry the name it was given: a replay under
    // another locale (or none) names it alike.
    xls_log* log = cmd->journal;
    const uint32_t end = xls_get_eof_pos(log);
    // Remembered because executing the record makes the new sheet active: the next call to
    // xls_get_active_sheet is how the new sheet is found. The way out on failure needs the old one
    // to restore the selection of sheets.
    xls_sheet_t* active = xls_get_active_sheet(cmd->workbook);
    // A failure here can return directly, since no line has been written yet.
    OSTX_TRY(xls_cmd_execute(cmd, &b.cmd, nullptr, locale));
    xls_sheet_t* added = xls_get_active_sheet(cmd->workbook);
    ResultCode rc = CopyName(added, &b, &b.cmd.insert_sheet.name);
    if (rc == kResultOk)
        rc = xls_write_log(log, end, &b.cmd);
    // Takes back by hand what Record would otherwise undo: the line first, then the new sheet,
    // then the active sheet as it was before.
    if (rc != kResultOk) {
        (void)xls_log_discard(log, end);
        (void)xls_sheet_delete(cmd->workbook, added, cmd->params.locale);
        if (active)
            (void)xls_set_active_sheet(cmd->workbook, active);
        return rc;
    }
    cmd->current_pos = xls_get_eof_pos(log);
    return kResultOk;
}

// Only the sheet's name is recorded, not its contents. Record therefore writes the line before the
// sheet is deleted and cuts it off if the deletion fails.
ResultCode xls_do_delete_sheet(xls_cmd* cmd, xls_sheet_t* sheet) {
    using namespace cmd_record;
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    Built b;
    b.cmd.kind = log_cmd_delete_sheet;
    OSTX_TRY(CopyName(sheet, &b, &b.cmd.delete_sheet.sheet));
    return Record(cmd, &b.cmd, nullptr, nullptr);
}

ResultCode xls_do_insert_cells(xls_cmd* cmd, xls_sheet_t* sheet, int32_t row, int32_t col,
                               int32_t count) {
    using namespace cmd_record;
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    // Exactly one of row and col must be -1, and the other one says where to insert. Row 3 with
    // col -1 passes and means rows; both -1, or both set, is refused.
    if ((row == -1) == (col == -1))
        return kErrFailed;
    Built b;
    b.cmd.kind = log_cmd_insert_cells;
    OSTX_TRY(CopyName(sheet, &b, &b.cmd.insert_cells.sheet));
    b.cmd.insert_cells.row = row;
    b.cmd.insert_cells.col = int16_t(col);
    b.cmd.insert_cells.count = count;
    return Record(cmd, &b.cmd, nullptr, nullptr);
}

ResultCode xls_do_delete_cells(xls_cmd* cmd, xls_sheet_t* sheet, int32_t row, int32_t col,
                               int32_t count) {
    using namespace cmd_record;
    if (!cmd || !sheet)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    // The same rule for row and col as in xls_do_insert_cells. A count of 0 is allowed and gives a
    // record without sizes or cells; the upper bound limits the size array to 65535 entries.
    if ((row == -1) == (col == -1) || count < 0 || count > 0xFFFF)
        return kErrFailed;
    Built b;
    b.cmd.kind = log_cmd_delete_cells;
    log_cmd_delete_cells_t& d = b.cmd.delete_cells;
    OSTX_TRY(CopyName(sheet, &b, &d.sheet));
    d.row = row;
    d.col = int16_t(col);
    d.count = count;
    const bool rows = col == -1;
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    d.count_len = rows ? int32_t(used.last_col) + 1 : int32_t(used.last_row) + 1;
    // The sizes of the deleted rows or columns, as the workbook reports them.
    std::vector<int32_t> sizes;
    const int32_t first = rows ? row : col;
    const int32_t limit = rows ? int32_t(kLastRow) : int32_t(kLastCol);
    // Stops at the sheet's last row or column, so sizes can end up shorter than count.
    for (int32_t i = 0; i < count && first + i <= limit; ++i) {
        if (rows) {
            uint32_t height = 0;
            OSTX_TRY(xls_get_row_height(sheet, uint32_t(first + i), &height, nullptr));
            sizes.push_back(int32_t(height));
        } else {
            double width = 0;
            OSTX_TRY(xls_get_col_width(sheet, uint32_t(first + i), &width, nullptr, nullptr));
            sizes.push_back(int32_t(width));
        }
    }
    // A single size is stored in the record itself, and only a larger count needs an array.
    if (count == 1 && !sizes.empty()) {
        d.size_one = sizes[0];
    } else if (count > 1) {
        // Pads with zeros so that the array has exactly count entries. Deleting 5 rows from the
        // last but one reads 2 heights and adds 3 zeros.
        sizes.resize(size_t(count), 0);
        d.size_array = static_cast<int32_t*>(std::malloc(sizes.size() * sizeof(int32_t)));
        if (!d.size_array)
            return kErrNoMemory;
        std::memcpy(d.size_array, sizes.data(), sizes.size() * sizeof(int32_t));
    }
    // The deleted cells, with their formats.
    std::vector<log_fbar_xf_cell> values;
    // The block read is the full used width of the deleted rows, or the full used height of the
    // deleted columns, cut off at the used area in the other direction.
    const uint32_t r0 = rows ? uint32_t(row) : 0;
    const uint32_t r1 = rows
                            ? std::min<uint32_t>(uint32_t(row) + uint32_t(count) - 1, used.last_row)
                            : used.last_row;
    const uint32_t c0 = rows ? 0 : uint32_t(col);
    const uint32_t c1 =
        rows ? used.last_col
             : std::min<uint32_t>(uint32_t(col) + uint32_t(count) - 1, used.last_col);
    // The test of count is needed because the last row or column is computed as start + count - 1
    // in unsigned arithmetic: with start 0 and count 0 it would wrap round, and the clip would
    // then leave the whole used area to be read.
    for (uint32_t r = r0; count > 0 && r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) {
            xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
            OSTX_TRY(xls_read_cell(sheet, c, r, &info, cmd->params.locale));
            if (!info.value)
                continue;
            uint16_t* fbar = nullptr;
            OSTX_TRY(FormulaBarText(cmd, sheet, c, r, info, &fbar));
            b.Keep(fbar);
            // The index counts cells from the start of the deleted block. When rows 4 and 5 go and
            // the last used column is 7, count_len is 8 and the cell at row 5, column 2 gets 1 * 8
            // + 2 = 10. The XF index is stored too, which a clear does not do.
            values.push_back(log_fbar_xf_cell{int32_t((r - r0) * uint32_t(d.count_len) + (c - c0)),
                                              fbar, info.xf_index});
        }
    if (!values.empty()) {
        d.values.items =
            static_cast<log_fbar_xf_cell*>(std::malloc(values.size() * sizeof(log_fbar_xf_cell)));
        if (!d.values.items)
            return kErrNoMemory;
        std::memcpy(d.values.items, values.data(), values.size() * sizeof(log_fbar_xf_cell));
        d.values.count = uint32_t(values.size());
    }
    return Record(cmd, &b.cmd, nullptr, nullptr);
}

ResultCode xls_do_open_file(xls_cmd* cmd, const uint16_t* path, uint32_t checksum,
                            bool match_by_checksum) {
    // First decides whether the journal belongs to this file, then loads the workbook, and then
    // either starts the journal afresh or replays it. The workbook must be loaded before the
    // replay, as the recorded edits are applied to it.
    if (!cmd || !path)
        return kErrMissingObject;
    xls_log* log = cmd->journal;
    if (!log)
        return kErrBadArgument;
    bool belongs = false;
    if (xls_get_eof_pos(log) > 0) {
        log_cmd first{};
        // A first line that cannot be read, or is not an open command, counts as another file's
        // journal. It is then started again from position 0, not treated as an error.
        if (xls_read_log(log, 0, &first, nullptr) == kResultOk) {
            belongs = first.kind == log_cmd_open_file &&
                      (match_by_checksum
                           ? first.open_file.checksum == checksum
                           : first.open_file.name && ucs2_cmp(first.open_file.name, path) == 0);
            // Freed only after the comparison, which still reads the name held by the record.
            xls_log_free_cmd(log, &first);
        }
    }
    cmd->current_pos = 0;
    if (belongs) {
        uint32_t next = 0;
        // Steps over the open line, so that the replay starts behind it. If no line follows that
        // position can be found, the journal is treated as not belonging.
        if (xls_get_next_pos(log, &next) == kResultOk)
            cmd->current_pos = next;
        else
            belongs = false;
    }
    log_cmd open{};
    open.kind = log_cmd_open_file;
    // The record borrows the caller's path. It is a plain log_cmd, not a Built, so nothing frees
    // the path.
    open.open_file.name = const_cast<uint16_t*>(path);
    open.open_file.checksum = checksum;
    ResultCode rc = xls_cmd_execute(cmd, &open, nullptr, nullptr);
    if (rc != kResultOk) {
        (void)xls_log_discard(log, cmd->current_pos);
        return rc;
    }
    // Counted after the file is loaded and before any replay, so that XFs added by replayed edits
    // lie above the floor. Marks left from earlier work are dropped at the same time.
    cmd->xf_floor = xls_cell_xf_count(cmd->workbook);
    cmd->xf_mark_count = 0;
    if (!belongs) {
        cmd->current_pos = 0;
        // The open line has to stand at position 0, because that is where the next open looks to
        // see whether the journal belongs to its file.
        rc = xls_write_log(log, 0, &open);
        uint32_t next = 0;
        if (rc == kResultOk)
            rc = xls_get_next_pos(log, &next);
        if (rc != kResultOk) {
            (void)xls_log_discard(log, 0);
            return rc;
        }
        cmd->current_pos = next;
        return kResultOk;
    }
    // Replay: the commands in force after the first line, each once, in journal order.
    std::vector<uint32_t> lines;
    rc = xls_log_find_commands_in_force(log, cmd->current_pos, &lines);
    for (size_t i = 0; rc == kResultOk && i < lines.size(); ++i) {
        log_cmd r{};
        rc = xls_read_log(log, lines[i], &r, nullptr);
        if (rc != kResultOk)
            break;
        xls_parser_error_t error{};
        // Marked under the line's own position, as Record does when the edit is first made.
        xls_cmd_note_xfs(cmd, lines[i]);
        rc = xls_cmd_execute(cmd, &r, &error, nullptr);
        // A parse error stops the replay just like a failed command, since the executor may return
        // kResultOk along with it.
        if (rc == kResultOk && error.code != 0)
            rc = kErrFailed;
        // Freed before rc is tested, so a failed command releases its record too.
        xls_log_free_cmd(log, &r);
        if (rc != kResultOk)
            break;
        uint32_t next = lines[i];
        rc = xls_get_next_pos(log, &next);
        if (rc == kErrFileEnd) {
            // A last line without its line feed: nothing follows it.
            next = xls_get_eof_pos(log);
            rc = kResultOk;
        }
        // Moves on only after a line has been applied. If the lines in force are at 40, 90 and 130
        // and the one at 90 fails, current_pos is still just behind the line at 40, and the
        // journal is cut there below.
        if (rc == kResultOk)
            cmd->current_pos = next;
    }
    if (rc != kResultOk)
        (void)xls_log_discard(log, cmd->current_pos);
    return rc;
}

// Puts an open line with the saved file's path and checksum at the start of the journal, so that a
// later open of that file recognises it. The workbook is not touched, and current_pos keeps its
// old value if either call fails.
ResultCode xls_flash_log_after_save(xls_cmd* cmd, const uint16_t* path, uint32_t checksum) {
    if (!cmd || !path)
        return kErrMissingObject;
    if (!cmd->journal)
        return kErrBadArgument;
    log_cmd open{};
    open.kind = log_cmd_open_file;
    open.open_file.name = const_cast<uint16_t*>(path);
    open.open_file.checksum = checksum;
    OSTX_TRY(xls_write_log(cmd->journal, 0, &open));
    uint32_t next = 0;
    OSTX_TRY(xls_get_next_pos(cmd->journal, &next));
    cmd->current_pos = next;
    return kResultOk;
}

int xls_was_doc_changed(xls_cmd* cmd) {
    // Without a journal there is nothing to compare with, and the answer is 0. Later failures to
    // read the journal answer 1, so that doubt counts as a change.
    if (!cmd || !cmd->journal)
        return 0;
    uint32_t pos = cmd->current_pos;
    for (;;) {
        // Starting found at pos means that a search which leaves it alone reads as nothing
        // earlier.
        uint32_t found = pos;
        if (xls_backward_find_first_command_at_higher_stage(cmd->journal, pos, &found) != kResultOk)
            return 1;
        if (found >= pos)
            return 0;
        int32_t kind = -1;
        if (xls_read_log_kind(cmd->journal, found, &kind) != kResultOk)
            return 1;
        // Open and copy2 lines do not count as changes, and the search goes on before them; a
        // command of another kind settles the answer.
        if (kind != log_cmd_open_file && kind != log_cmd_copy2)
            return 1;
        // found is below pos here, so pos falls on each round and the loop ends. With only the
        // open line at 0, the next round starts at 0, and nothing can lie before that.
        pos = found;
    }
}
