// Cut, copy and paste. The clipboard is only a reference to a sheet and range; a paste reads the
// source cells as formula-bar texts, re-enters them at the destination, and records the cells it
// overwrites and, for a cut, the formulas elsewhere whose references it rewrites.
#include "sheet/engine/cmd.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd-imp.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace cmd_paste {

using cmd_exec::kLastCol;
using cmd_exec::kLastRow;

// A range covering rows 0 to 65535 stands for entire columns. Such a range also carries column
// formats in the record, and it is tested before WholeRows, so a whole-sheet range is handled as
// columns.
bool WholeColumns(const xls_orange& r) {
    return r.first_row == 0 && r.last_row == kLastRow;
}
bool WholeRows(const xls_orange& r) {
    return r.first_col == 0 && r.last_col == kLastCol;
}

// Widening to 32 bits matters mostly for Height: entire columns give 65535 - 0 + 1 = 65536, which
// no longer fits in 16 bits. Both ends are inclusive, so a valid range measures at least 1 and can
// be used as a divisor.
uint32_t Width(const xls_orange& r) {
    return uint32_t(r.last_col) - r.first_col + 1;
}
uint32_t Height(const xls_orange& r) {
    return uint32_t(r.last_row) - r.first_row + 1;
}

// Width and Height are only meaningful once this holds, because a reversed range would wrap around
// in their unsigned arithmetic. Rows need no upper check, as kLastRow is already the largest
// 16-bit value.
bool Valid(const xls_orange& r) {
    return r.first_row <= r.last_row && r.first_col <= r.last_col && r.last_col <= kLastCol;
}

// Checks a recorded list against the range its indexes count over. In a range 3 wide and 4 high,
// indexes 0 to 11 are accepted. Requiring each index to exceed the one before also rejects
// duplicates. The size is computed in 64 bits before the comparison.
bool CellsValid(const log_fbar_xf_cells& cells, const xls_orange& range) {
    const uint64_t size = uint64_t(Width(range)) * Height(range);
    int64_t last = -1;
    for (uint32_t i = 0; i < cells.count; ++i) {
        const int32_t idx = cells.items[i].idx;
        // Ascending, as they are recorded: the lookups below search them.
        if (idx < 0 || uint64_t(idx) >= size || idx <= last)
            return false;
        last = idx;
    }
    return true;
}

// Binary search by index, valid only on a list that CellsValid accepts. Returns null when the
// position was not recorded, which callers read as a cell that was blank when the list was made.
const log_fbar_xf_cell* FindCell(const log_fbar_xf_cells& cells, int32_t idx) {
    const log_fbar_xf_cell* begin = cells.items;
    const log_fbar_xf_cell* end = begin + cells.count;
    const log_fbar_xf_cell* at = std::lower_bound(
        begin, end, idx, [](const log_fbar_xf_cell& c, int32_t i) { return c.idx < i; });
    return at != end && at->idx == idx ? at : nullptr;
}

// A selection can run from any corner to the opposite one, so each axis is ordered before use.
// Columns 5 to 2 and rows 9 to 3 become columns 2 to 5 and rows 3 to 9. Clamping comes before the
// narrowing casts, so a negative or too large coordinate ends at the sheet's edge instead of
// wrapping.
xls_orange Normalised(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    xls_orange r{};
    r.first_col = uint16_t(std::clamp<int32_t>(std::min(c0, c1), 0, kLastCol));
    r.last_col = uint16_t(std::clamp<int32_t>(std::max(c0, c1), 0, kLastCol));
    r.first_row = uint16_t(std::clamp<int32_t>(std::min(r0, r1), 0, kLastRow));
    r.last_row = uint16_t(std::clamp<int32_t>(std::max(r0, r1), 0, kLastRow));
    return r;
}

// The two rectangle types differ in layout: cell_rect_t is filled here as row, column, row,
// column, so the order of these four values matters.
cell_rect_t Rect(const xls_orange& r) {
    return cell_rect_t{r.first_row, r.first_col, r.last_row, r.last_col};
}

// ---- Reference rewrites ----

// Where a cut moves cells: from the source range on S to the paste range on D.
struct Move {
    xls_sheet_t* src_sheet;
    xls_orange src;
    xls_sheet_t* dst_sheet;
    xls_orange paste;
    // One offset serves every cell, because xls_calc_paste_range never tiles a cut and the paste
    // range then has exactly the source's size. A cut from row 2 to row 7 gives 5, and a move
    // upwards or to the left gives a negative offset.
    int32_t rows() const { return int32_t(paste.first_row) - src.first_row; }
    int32_t cols() const { return int32_t(paste.first_col) - src.first_col; }
};

bool Inside(const xls_orange& r, const cell_t& p) {
    return p.row >= r.first_row && p.row <= r.last_row && p.col >= r.first_col &&
           p.col <= r.last_col;
}

// The corners p and q may come in either order, since the two ends of a range reference are
// resolved separately. Taking the minimum and maximum on each axis makes the test independent of
// that order. One shared cell is enough to meet.
bool Meets(const xls_orange& r, const cell_t& p, const cell_t& q) {
    return std::max(p.row, q.row) >= r.first_row && std::min(p.row, q.row) <= r.last_row &&
           std::max(p.col, q.col) >= r.first_col && std::min(p.col, q.col) <= r.last_col;
}

// Rewrites the references of a formula at (home sheet `home`, cell base) for a cut. A reference
// without a sheet names `named_default` (the formula's own sheet, or for a formula re-entered at
// the destination, the source sheet). A reference lying wholly inside the source follows the
// move (to D); otherwise, with mark_overwritten, one that meets the paste range on D becomes
// #REF!; every other reference keeps its target (gaining the source sheet's name when a
// re-entered formula left it). Returns whether anything changed.
bool RewriteRefs(xls_packed_expr_t* packed, xls_sheet_t* home, xls_sheet_t* named_default,
                 cell_t base, const Move& m, bool mark_overwritten) {
    if (!packed || !xls_is_parsed_expr(packed) || !packed->nodes)
        return false;
    bool changed = false;
    // The sheet a reference ends up naming: none when that is the formula's own sheet and it
    // named none before.
    auto retarget = [&](xls_cell_ref_t* ref, xls_sheet_t* target) {
        // A reference that named no sheet and ends up on the formula's own sheet stays nameless,
        // so a formula cut together with the cells it refers to keeps its short form. A reference
        // that did name a sheet keeps a name, even if it is now the home sheet's.
        xls_sheet_t* want = (target == home && !ref->sheet) ? nullptr : target;
        if (want == home && ref->sheet == nullptr)
            return;
        if (ref->sheet != want) {
            ref->sheet = want;
            changed = true;
        }
    };
    for (uint16_t i = 0; i < packed->count; ++i) {
        xls_expr_t* node = &packed->nodes[i];
        xls_cell_ref_t* first = nullptr;
        xls_cell_ref_t* last = nullptr;
        if (node->op == XLS_OP_CELLREF) {
            first = &node->u.cellref;
        } else if (node->op == XLS_OP_CONSTANT && node->u.value.kind == XLS_VALUE_RANGE &&
                   node->u.value.range) {
            xls_range_ref_t* r = node->u.value.range;
            if (r->last.sheet && r->last.sheet != r->first.sheet)
                continue; // 3-D ranges keep their targets
            first = &r->first;
            last = &r->last;
        } else {
            continue;
        }
        // A reference to a deleted sheet has no target to follow, and the marker must not be used
        // as a sheet pointer, so it is passed over before the target is worked out.
        if (first->sheet == XLS_SHEET_DELETED)
            continue;
        xls_sheet_t* target = first->sheet ? first->sheet : named_default;
        cell_t p, q;
        // Positions are made absolute against the formula's cell, because the ranges in the move
        // are absolute. A single cell is treated as a range whose two corners coincide, so the
        // tests below need no separate case.
        expr_abs_pos(&p, first, &base);
        q = p;
        if (last)
            expr_abs_pos(&q, last, &base);
        // This test comes before the overwrite test, which matters when the source and paste
        // ranges overlap. With A1:A3 cut to A2:A4, a reference to A2 lies in both; it follows the
        // move to A3 and does not become #REF!. A range with only one corner in the source does
        // not move, because half of it would be left behind.
        if (target == m.src_sheet && Inside(m.src, p) && Inside(m.src, q)) {
            for (xls_cell_ref_t* ref : {first, last}) {
                if (!ref)
                    continue;
                ref->row += m.rows();
                ref->col += m.cols();
            }
            retarget(first, m.dst_sheet);
            if (last && last->sheet)
                last->sheet = first->sheet; // a one-sheet range names its sheet at both ends
            changed = changed || m.rows() != 0 || m.cols() != 0;
            continue;
        }
        // Only formulas staying where they are get here with mark_overwritten set. The cells they
        // referred to are replaced by the cut, so the entire node turns into an error, even if a
        // range reference only touches the paste range at one cell.
        if (mark_overwritten && target == m.dst_sheet && Meets(m.paste, p, q)) {
            expr_replace_with_ref_err(node);
            changed = true;
            continue;
        }
        // Keeps its target: a re-entered formula's sheet-less reference names the source.
        if (!first->sheet && target != home) {
            first->sheet = target;
            changed = true;
        }
    }
    return changed;
}

// ---- Recording ----

ResultCode BarText(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                   const xls_value_t* value, const uint16_t* format, bool quote, uint16_t** out) {
    *out = nullptr;
    if (value) {
        xls_formula_bar_params bar{};
        bar.sheet = sheet;
        bar.row = int32_t(row);
        bar.col = int32_t(col);
        bar.value = value;
        bar.format = format;
        bar.locale = cmd->params.locale;
        if (xls_1904_dates(cmd->workbook))
            bar.flags |= XLS_BAR_1904;
        if (quote)
            bar.flags |= XLS_BAR_QUOTE_TEXT;
        OSTX_TRY(xls_create_formula_bar_str(&bar, true));
        *out = bar.text;
    }
    if (!*out) {
        *out = static_cast<uint16_t*>(std::calloc(1, sizeof(uint16_t)));
        if (!*out)
            return kErrNoMemory;
    }
    return kResultOk;
}

// Frees what xls_do_paste's record owns.
struct PasteRecord {
    log_cmd cmd{};
    // Runs on every way out of xls_do_paste, including the early error returns, so members not yet
    // filled in must still be null with a count of zero. Each nested text is freed before the
    // array that holds it.
    ~PasteRecord() {
        log_cmd_paste& p = cmd.paste;
        std::free(p.src_sheet);
        std::free(p.dst_sheet);
        cmd_exec::FreeCells(&p.src_cells);
        cmd_exec::FreeCells(&p.dst_cells);
        std::free(p.src_line_formats.items);
        std::free(p.dst_line_formats.items);
        for (uint32_t i = 0; i < p.saved.count; ++i) {
            std::free(p.saved.items[i].sheet);
            std::free(p.saved.items[i].fbar);
        }
        std::free(p.saved.items);
    }
};

// Lists one XF per column or row of the range, with 0 standing for a line that has no format of
// its own; SetLines turns 0 back into a cleared format. The array and its count are set before the
// loop, so a failure part-way leaves them with the record, which frees them.
ResultCode LineFormats(xls_sheet_t* sheet, const xls_orange& r, bool columns, log_int_list* out) {
    const uint32_t first = columns ? r.first_col : r.first_row;
    const uint32_t last = columns ? r.last_col : r.last_row;
    const uint32_t n = last - first + 1;
    out->items = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    if (!out->items)
        return kErrNoMemory;
    out->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t xf = 0;
        if (columns) {
            bool none = true;
            OSTX_TRY(xls_get_col_xf(sheet, first + i, &xf, &none));
            if (none)
                xf = 0;
        } else if (xls_get_row_xf(sheet, first + i, &xf)) {
            xf = 0;
        }
        out->items[i] = int32_t(xf);
    }
    return kResultOk;
}

// The formulas a cut may rewrite: those with a reference meeting the source on S or the paste
// range on D, outside both ranges, each once, with their texts as they are now.
ResultCode SavedFormulas(xls_cmd* cmd, const Move& m, log_fbar_apos_sheet_cells_t* out) {
    // The first pass looks for references into the source, which will follow the move, and the
    // second for references into the paste range, which will be overwritten. The results of both
    // passes are merged before any text is read.
    std::vector<xls_apos_sheet> found;
    for (int pass = 0; pass < 2; ++pass) {
        xls_simple_array hits{};
        OSTX_TRY(xls_find_references_meeting(cmd->workbook, &hits,
                                             pass == 0 ? m.src_sheet : m.dst_sheet,
                                             Rect(pass == 0 ? m.src : m.paste)));
        const auto* items = static_cast<const xls_apos_sheet*>(hits.data);
        found.insert(found.end(), items, items + hits.count);
        std::free(hits.data);
    }
    auto key = [](const xls_apos_sheet& a) {
        return std::make_tuple(xls_sheet_index(a.sheet), a.pos.row, a.pos.col);
    };
    // A formula referring to both ranges is found by both passes. It must be listed once, because
    // Paste rewrites the live formula once per entry: with A1:A5 cut two rows down, a doubled
    // entry would take A1 to A3 and then on to A5. Sorting first puts equal keys side by side, as
    // unique requires.
    std::sort(found.begin(), found.end(),
              [&](const xls_apos_sheet& a, const xls_apos_sheet& b) { return key(a) < key(b); });
    found.erase(std::unique(found.begin(), found.end(),
                            [&](const xls_apos_sheet& a, const xls_apos_sheet& b) {
                                return key(a) == key(b);
                            }),
                found.end());
    std::vector<log_fbar_apos_sheet_cell> saved;
    auto free_saved = [&] {
        for (auto& s : saved) {
            std::free(s.sheet);
            std::free(s.fbar);
        }
    };
    for (const xls_apos_sheet& at : found) {
        const cell_t p{at.pos.row, at.pos.col};
        // Formulas in the source are moved as source cells and have their references rewritten on
        // re-entry, while those in the paste range are replaced. Undo restores both kinds from the
        // cell lists, so listing them here would handle them twice.
        if ((at.sheet == m.src_sheet && Inside(m.src, p)) ||
            (at.sheet == m.dst_sheet && Inside(m.paste, p)))
            continue;
        xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
        ResultCode rc = xls_read_cell(at.sheet, at.pos.col, at.pos.row, &info, cmd->params.locale);
        // The entry owns its text and sheet name only until push_back succeeds; from then on they
        // belong to the saved list. Each failure therefore frees the current entry's two strings
        // and then those of the entries already stored.
        log_fbar_apos_sheet_cell entry{at.pos.col, at.pos.row, nullptr, nullptr};
        if (rc == kResultOk)
            rc = BarText(cmd, at.sheet, at.pos.col, at.pos.row,
                         info.value ? info.value.value() : nullptr, info.format_text, false,
                         &entry.fbar);
        if (rc == kResultOk) {
            entry.sheet = ucs2_dup(xls_sheet_name(at.sheet));
            if (!entry.sheet)
                rc = kErrNoMemory;
        }
        if (rc == kResultOk) {
            try {
                saved.push_back(entry);
            } catch (...) {
                rc = kErrNoMemory;
            }
        }
        if (rc != kResultOk) {
            std::free(entry.fbar);
            std::free(entry.sheet);
            free_saved();
            return rc;
        }
    }
    if (!saved.empty()) {
        out->items = static_cast<log_fbar_apos_sheet_cell*>(
            std::malloc(saved.size() * sizeof(log_fbar_apos_sheet_cell)));
        if (!out->items) {
            free_saved();
            return kErrNoMemory;
        }
        // The strings are not copied: their pointers move into the malloc array, and from here on
        // the record owns them. The local vector has no destructor work for them, so free_saved
        // must not be called after this point.
        std::memcpy(out->items, saved.data(), saved.size() * sizeof(log_fbar_apos_sheet_cell));
        out->count = uint32_t(saved.size());
    }
    return kResultOk;
}

// Cut and copy differ only in the record kind. The selection of the active sheet is recorded by
// sheet name and range, and no cell contents are read here. The duplicated name lives just long
// enough for the Record call and is freed whether or not that succeeds.
ResultCode RecordClip(xls_cmd* cmd, int32_t kind) {
    xls_sheet_t* sheet = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &sheet));
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(sheet, &c0, &r0, &c1, &r1));
    log_cmd r{};
    r.kind = kind;
    r.clip.sheet = ucs2_dup(xls_sheet_name(sheet));
    if (!r.clip.sheet)
        return kErrNoMemory;
    r.clip.range = Normalised(c0, r0, c1, r1);
    const ResultCode rc = cmd_record::Record(cmd, &r, nullptr, nullptr);
    std::free(r.clip.sheet);
    return rc;
}

// ---- Writing ----

// Re-enters one recorded text at a cell under the number format of its XF, with that XF.
// For a paste, `adjust` rewrites the value before it is written.
template <typename Adjust>
ResultCode WriteRecorded(xls_cmd* cmd, xls_sheet_t* sheet, uint32_t col, uint32_t row,
                         const log_fbar_xf_cell& cell, ResultCode parse_failure,
                         xls_write_cell_info* info, Adjust adjust) {
    // The number format is taken from the recorded XF and not from the target cell, since the text
    // was produced under that format and could be interpreted differently under another one.
    xls_xf_info xf{};
    OSTX_TRY(xls_get_xf_info(cmd->workbook, cell.xf_idx, &xf, cmd->params.locale));
    cmd_exec::Typed typed;
    const uint16_t* text = cell.fbar;
    OSTX_TRY(cmd_exec::Interpret(cmd, sheet, col, row, xf.numfmt, text,
                                 text ? int32_t(ucs2_len(text)) : 0, &typed));
    // A text that cannot be interpreted stops the operation before anything is written. The caller
    // chooses the code: a paste reports kErrTypedInvalid, whereas a restore reports kErrFailed.
    if (typed.result.error.code != 0)
        return parse_failure;
    adjust(&typed.result.value);
    // The flag is added to those already in info, so the reference shift a copy asks for survives
    // alongside the XF.
    info->flags |= XLS_WRITE_XF;
    info->xf = cell.xf_idx;
    return cmd_exec::WriteTyped(cmd, sheet, col, row, &typed, info);
}

// Writes a recorded range back: every listed cell re-entered, every other cell that exists now
// (the `extra` positions, relative to the range) cleared with its format reset.
ResultCode CellsToSheet(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& range,
                        const log_fbar_xf_cells& cells, const std::vector<int32_t>& extra) {
    const uint32_t width = Width(range);
    // Newest first: a formula that went to the head of the dependency list is found there at
    // once (one that went to its end, through the list's memory of the last removal).
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
        // Positions with a recorded cell are skipped, because the loop below overwrites them
        // anyway. An index counts row by row: in a range 3 wide, index 7 is column offset 7 % 3 =
        // 1 and row offset 7 / 3 = 2.
        const int32_t idx = *it;
        if (FindCell(cells, idx))
            continue;
        OSTX_TRY(xls_clear_cell(sheet, range.first_col + uint32_t(idx) % width,
                                range.first_row + uint32_t(idx) / width, cmd->params.locale, true,
                                true));
    }
    for (uint32_t i = 0; i < cells.count; ++i) {
        const log_fbar_xf_cell& c = cells.items[i];
        xls_write_cell_info info{};
        OSTX_TRY(WriteRecorded(cmd, sheet, range.first_col + uint32_t(c.idx) % width,
                               range.first_row + uint32_t(c.idx) / width, c, kErrFailed, &info,
                               [](xls_value_t*) {}));
    }
    return kResultOk;
}

// The source cells in the order a paste writes them: column by column, as the source is read.
std::vector<uint32_t> WriteOrder(const log_cmd_paste& p) {
    const uint32_t w = Width(p.src_range);
    std::vector<uint32_t> order(p.src_cells.count);
    for (uint32_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // The list arrives row by row, so sorting on the column alone is enough as long as the sort is
    // stable: rows stay ascending within a column. In a source 2 wide and 2 high, indexes 0, 1, 2,
    // 3 are written as 0, 2, 1, 3.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return uint32_t(p.src_cells.items[a].idx) % w < uint32_t(p.src_cells.items[b].idx) % w;
    });
    return order;
}

// The paste range's positions (as indexes over it) that the paste writes, in the order it writes
// them.
std::vector<int32_t> WrittenPositions(const log_cmd_paste& p, const xls_orange& paste) {
    const uint32_t w = Width(p.src_range), h = Height(p.src_range);
    // Both divisions are exact, because xls_calc_paste_range only makes paste ranges that are
    // whole multiples of the source.
    const uint32_t across = Width(paste) / w, down = Height(paste) / h;
    const uint32_t pw = Width(paste);
    std::vector<int32_t> out;
    out.reserve(size_t(p.src_cells.count) * across * down);
    for (uint32_t k : WriteOrder(p)) {
        const uint32_t i = uint32_t(p.src_cells.items[k].idx) % w;
        const uint32_t j = uint32_t(p.src_cells.items[k].idx) / w;
        // The nesting must match the write loops in Paste, as CellsToSheet walks this list
        // backwards to undo the newest write first. With a source 1 wide and 2 high pasted into 2
        // wide and 4 high, source index 1 lands on 2, 6, 3 and 7: down the first column of tiles,
        // then down the second.
        for (uint32_t a = 0; a < across; ++a)
            for (uint32_t b = 0; b < down; ++b)
                out.push_back(int32_t((j + b * h) * pw + i + a * w));
    }
    return out;
}

ResultCode SetLines(xls_sheet_t* sheet, bool columns, uint32_t first, uint32_t count,
                    const log_int_list& xfs) {
    // An empty list means that no line formats were recorded and the lines are left alone.
    // Returning here also keeps the modulo below from dividing by zero.
    if (xfs.count == 0)
        return kResultOk;
    for (uint32_t i = 0; i < count; ++i) {
        // The list repeats when the paste range holds several copies of the source: two column
        // formats over six columns are used as 0, 1, 0, 1, 0, 1. Restoring passes a count equal to
        // the list's length, so each format is then used once.
        const int32_t xf = xfs.items[i % xfs.count];
        const uint32_t line = first + i;
        if (xf <= 0)
            OSTX_TRY(columns ? xls_clear_column_format(sheet, line)
                             : xls_clear_row_format(sheet, line));
        else
            OSTX_TRY(columns ? xls_set_col_xf(sheet, line, uint32_t(xf))
                             : xls_set_row_xf(sheet, line, uint32_t(xf)));
    }
    return kResultOk;
}

// The list is ascending and counts row by row, so its last entry lies in the lowest recorded row.
// In a range 3 wide, a last index of 7 gives row offset 2. An empty list gives 0.
uint32_t LastRowOffset(const log_fbar_xf_cells& cells, uint32_t width) {
    return cells.count ? uint32_t(cells.items[cells.count - 1].idx) / width : 0;
}

// The record names its sheets by text, so the pointers are looked up again for every apply and
// undo instead of being kept in the record.
struct Sides {
    xls_sheet_t* src;
    xls_sheet_t* dst;
    xls_orange paste;
};

ResultCode Resolve(xls_cmd* cmd, const log_cmd& r, Sides* out) {
    const log_cmd_paste& p = r.paste;
    const bool cut = r.kind == log_cmd_paste_cut;
    out->src = cmd_exec::FindSheet(cmd, p.src_sheet);
    out->dst = cmd_exec::FindSheet(cmd, p.dst_sheet);
    if (!out->src || !out->dst || !Valid(p.src_range) || !Valid(p.dst_range))
        return kErrFailed;
    // The paste range is not stored but recalculated from the record, so apply and undo arrive at
    // the same cells. It has to be known before the destination list can be checked, since that
    // list's indexes count over it.
    OSTX_TRY(xls_calc_paste_range(cut, &p, &out->paste));
    if (!CellsValid(p.src_cells, p.src_range) || !CellsValid(p.dst_cells, out->paste))
        return kErrFailed;
    // Line formats may only accompany entire columns or rows, one entry per line. If the range is
    // both, the column count is the one that must match, in agreement with how xls_do_paste
    // records them.
    const bool cols = WholeColumns(p.src_range), rows = WholeRows(p.src_range);
    if (p.src_line_formats.count &&
        p.src_line_formats.count != (cols ? Width(p.src_range) : Height(p.src_range)))
        return kErrFailed;
    if (p.dst_line_formats.count &&
        p.dst_line_formats.count != (cols ? Width(out->paste) : Height(out->paste)))
        return kErrFailed;
    if ((p.src_line_formats.count || p.dst_line_formats.count) && !cols && !rows)
        return kErrFailed;
    return kResultOk;
}

// Puts back what the paste changed: line formats, the paste range, for a cut the source and the
// rewritten formulas. Used by undo and to take back a paste stopped part-way.
ResultCode Restore(xls_cmd* cmd, const log_cmd& r, const Sides& s) {
    const log_cmd_paste& p = r.paste;
    const bool cut = r.kind == log_cmd_paste_cut;
    const bool cols = WholeColumns(p.src_range);
    // Only a cut clears the source's line formats, so after a copy they are left untouched. Where
    // the source and paste lines overlap, both lists hold the formats from before the paste, so
    // the second call does not undo the first.
    if (p.src_line_formats.count && cut)
        OSTX_TRY(SetLines(s.src, cols, cols ? p.src_range.first_col : p.src_range.first_row,
                          p.src_line_formats.count, p.src_line_formats));
    if (p.dst_line_formats.count)
        OSTX_TRY(SetLines(s.dst, cols, cols ? s.paste.first_col : s.paste.first_row,
                          p.dst_line_formats.count, p.dst_line_formats));
    OSTX_TRY(CellsToSheet(cmd, s.dst, s.paste, p.dst_cells, WrittenPositions(p, s.paste)));
    // The source comes back after the paste range. No extra positions are passed: whatever the
    // paste wrote into an overlap was already cleared or replaced by the call above.
    if (cut) {
        OSTX_TRY(CellsToSheet(cmd, s.src, p.src_range, p.src_cells, {}));
        for (uint32_t i = 0; i < p.saved.count; ++i) {
            const log_fbar_apos_sheet_cell& f = p.saved.items[i];
            xls_sheet_t* sheet = cmd_exec::FindSheet(cmd, f.sheet);
            if (!sheet)
                return kErrFailed;
            // The saved formulas stayed in place and only their references changed, so the record
            // holds no XF for them. The text is interpreted under the cell's present number
            // format, and info carries no flags, so no XF is requested for the cell.
            xls_read_cell_info info(XLS_READ_FORMAT);
            OSTX_TRY(xls_read_cell(sheet, f.col, f.row, &info, cmd->params.locale));
            cmd_exec::Typed typed;
            OSTX_TRY(cmd_exec::Interpret(cmd, sheet, f.col, f.row, info.format_text, f.fbar,
                                         f.fbar ? int32_t(ucs2_len(f.fbar)) : 0, &typed));
            if (typed.result.error.code != 0)
                return kErrFailed;
            xls_write_cell_info w{};
            OSTX_TRY(cmd_exec::WriteTyped(cmd, sheet, f.col, f.row, &typed, &w));
        }
    }
    return kResultOk;
}

ResultCode FitAfter(xls_cmd* cmd, const log_cmd& r, const Sides& s, bool cut_pending) {
    const log_cmd_paste& p = r.paste;
    // The rows to refit are counted down to the last recorded source cell and not over the range's
    // full height, which for entire columns would be 65536 rows. The sum is capped at the sheet's
    // last row.
    const uint32_t span = LastRowOffset(p.src_cells, Width(p.src_range));
    OSTX_TRY(xls_cmd_fit_rows(cmd, s.dst, false, s.paste.first_col, s.paste.first_row,
                              s.paste.last_col,
                              std::min<uint32_t>(s.paste.first_row + span, kLastRow)));
    if (cut_pending)
        OSTX_TRY(xls_cmd_fit_rows(cmd, s.src, false, p.src_range.first_col, p.src_range.first_row,
                                  p.src_range.last_col,
                                  std::min<uint32_t>(p.src_range.first_row + span, kLastRow)));
    return kResultOk;
}

// The steps depend on their order: line formats first, then the emptying of source and
// destination, then the cell writes, and finally the formulas elsewhere. Everything is written
// from the texts in the record, so cells can be cleared before they are pasted. An error returns
// at once and leaves the work half done; ApplyPaste then takes it back.
ResultCode Paste(xls_cmd* cmd, const log_cmd& r, const Sides& s) {
    const log_cmd_paste& p = r.paste;
    const bool cut = r.kind == log_cmd_paste_cut;
    const bool cols = WholeColumns(p.src_range);
    OSTX_TRY(cmd_exec::SelectRange(cmd, s.dst, p.dst_range));
    if (p.src_line_formats.count) {
        OSTX_TRY(SetLines(s.dst, cols, cols ? s.paste.first_col : s.paste.first_row,
                          cols ? Width(s.paste) : Height(s.paste), p.src_line_formats));
        if (cut) {
            const uint32_t first = cols ? p.src_range.first_col : p.src_range.first_row;
            for (uint32_t i = 0; i < p.src_line_formats.count; ++i) {
                // A line the paste just formatted keeps its new format.
                const bool pasted = cols ? (s.src == s.dst && first + i >= s.paste.first_col &&
                                            first + i <= s.paste.last_col)
                                         : (s.src == s.dst && first + i >= s.paste.first_row &&
                                            first + i <= s.paste.last_row);
                if (!pasted)
                    OSTX_TRY(cols ? xls_clear_column_format(s.src, first + i)
                                  : xls_clear_row_format(s.src, first + i));
            }
        }
    }
    const uint32_t w = Width(p.src_range), h = Height(p.src_range);
    // The source is emptied before anything is written, because the two ranges may overlap. With
    // A1:A3 cut to A2:A4, clearing afterwards would erase the newly pasted A2 and A3.
    if (cut)
        for (uint32_t k = 0; k < p.src_cells.count; ++k) {
            const uint32_t idx = uint32_t(p.src_cells.items[k].idx);
            OSTX_TRY(xls_clear_cell(s.src, p.src_range.first_col + idx % w,
                                    p.src_range.first_row + idx / w, cmd->params.locale, true,
                                    true));
        }
    // Destination cells that no source cell replaces are emptied.
    const std::vector<int32_t> written = WrittenPositions(p, s.paste);
    {
        std::vector<int32_t> sorted = written;
        // The write order runs by columns and tiles and is not ascending, while binary_search
        // needs sorted input, so a sorted copy is used.
        std::sort(sorted.begin(), sorted.end());
        const uint32_t pw = Width(s.paste);
        for (uint32_t k = 0; k < p.dst_cells.count; ++k) {
            const int32_t idx = p.dst_cells.items[k].idx;
            if (std::binary_search(sorted.begin(), sorted.end(), idx))
                continue;
            OSTX_TRY(xls_clear_cell(s.dst, s.paste.first_col + uint32_t(idx) % pw,
                                    s.paste.first_row + uint32_t(idx) / pw, cmd->params.locale,
                                    true, true));
        }
    }
    const uint32_t across = Width(s.paste) / w, down = Height(s.paste) / h;
    const Move move{s.src, p.src_range, s.dst, s.paste};
    for (uint32_t k : WriteOrder(p)) {
        const log_fbar_xf_cell& c = p.src_cells.items[k];
        const uint32_t i = uint32_t(c.idx) % w, j = uint32_t(c.idx) / w;
        for (uint32_t a = 0; a < across; ++a)
            for (uint32_t b = 0; b < down; ++b) {
                const uint32_t col = s.paste.first_col + i + a * w;
                const uint32_t row = s.paste.first_row + j + b * h;
                xls_write_cell_info info{};
                // A copy shifts relative references by the distance from each source cell to its
                // own destination, so every tile gets its own offsets: from column 1, row 1 to
                // column 3, row 4 they are 2 and 3. A cut asks for no shift; its references are
                // adjusted by RewriteRefs instead.
                if (!cut) {
                    info.flags |= XLS_WRITE_SHIFT_REFS;
                    info.col_offset = int32_t(col) - int32_t(p.src_range.first_col + i);
                    info.row_offset = int32_t(row) - int32_t(p.src_range.first_row + j);
                }
                OSTX_TRY(WriteRecorded(
                    cmd, s.dst, col, row, c, kErrTypedInvalid, &info, [&](xls_value_t* v) {
                        if (!cut || v->kind != XLS_VALUE_FORMULA)
                            return;
                        // The formula is now at home on the destination sheet, but its nameless
                        // references were written on the source sheet, hence the two different
                        // sheets. Marking is off, so a moved formula that refers to the paste
                        // range keeps that target and does not turn into #REF!.
                        RewriteRefs(&v->formula.expr, s.dst, s.src,
                                    cell_t{int32_t(row), int32_t(col)}, move, false);
                    }));
            }
    }
    if (cut)
        for (uint32_t k = 0; k < p.saved.count; ++k) {
            const log_fbar_apos_sheet_cell& f = p.saved.items[k];
            xls_sheet_t* sheet = cmd_exec::FindSheet(cmd, f.sheet);
            if (!sheet)
                return kErrFailed;
            auto_value_t cell;
            OSTX_TRY(xls_get_cell_value(sheet, f.col, f.row, &cell));
            // The record listed this cell because it held a formula. If it no longer does, the
            // record does not fit the workbook and the paste fails.
            if (!cell || cell.value()->kind != XLS_VALUE_FORMULA)
                return kErrFailed;
            // A copy standing alone (a shared formula's own expression copied out).
            xls_packed_expr_t copy{};
            OSTX_TRY(expr_copy(&copy, &cell.value()->formula.expr));
            cell.reset();
            // The formula has not moved, so its own sheet is both home and the default for
            // nameless references. When nothing changes, the copy is freed and the cell is not
            // written at all.
            if (!RewriteRefs(&copy, sheet, sheet, cell_t{f.row, f.col}, move, true)) {
                expr_free(&copy, 1);
                continue;
            }
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_VALUE;
            xls_create_expr_value(&info.value, &copy, nullptr);
            // The result is kept aside so that the value, which now holds the copied expression,
            // is freed on failure as well; only then is the error passed on.
            const ResultCode rc = xls_write_cell(sheet, f.col, f.row, &info, cmd->params.locale);
            xls_free_value(&info.value);
            OSTX_TRY(rc);
        }
    return FitAfter(cmd, r, s, cut);
}

} // namespace cmd_paste

namespace cmd_exec {

ResultCode CellList::Take(log_fbar_xf_cells* out) {
    out->count = 0;
    out->items = nullptr;
    if (cells.empty())
        return kResultOk;
    out->items =
        static_cast<log_fbar_xf_cell*>(std::malloc(cells.size() * sizeof(log_fbar_xf_cell)));
    if (!out->items)
        return kErrNoMemory;
    std::memcpy(out->items, cells.data(), cells.size() * sizeof(log_fbar_xf_cell));
    out->count = uint32_t(cells.size());
    // The texts now belong to out. Clearing the vector without freeing them keeps the destructor
    // from freeing them a second time. If the allocation above fails, the entries stay here and
    // the destructor still frees them.
    cells.clear();
    return kResultOk;
}

// Leaves an empty list behind, so a second call on the same list does nothing.
void FreeCells(log_fbar_xf_cells* cells) {
    for (uint32_t i = 0; i < cells->count; ++i)
        std::free(cells->items[i].fbar);
    std::free(cells->items);
    cells->items = nullptr;
    cells->count = 0;
}

ResultCode RecordRange(xls_cmd* cmd, xls_sheet_t* sheet, const xls_orange& range, bool blanks,
                       CellList* out) {
    using namespace cmd_paste;
    xls_orange used{};
    OSTX_TRY(xls_sheet_dimensions(sheet, &used));
    // The width is that of the full range even though the scan stops at the used area, because
    // CellsValid and the writers decode each index with the full width.
    const uint32_t width = Width(range);
    // Limiting the scan to the sheet's used area keeps entire columns or rows from being read
    // position by position to the sheet's end. Positions beyond it are not recorded, even when
    // blanks are requested. If the range starts past the used area, the loops do not run and the
    // list stays empty.
    const uint32_t last_row = std::min<uint32_t>(range.last_row, used.last_row);
    const uint32_t last_col = std::min<uint32_t>(range.last_col, used.last_col);
    for (uint32_t row = range.first_row; row <= last_row; ++row)
        for (uint32_t col = range.first_col; col <= last_col; ++col) {
            // The alignment request is what reads the cell's own XF.
            xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT | XLS_READ_ALIGN);
            OSTX_TRY(xls_read_cell(sheet, col, row, &info, cmd->params.locale));
            uint16_t xf = 0;
            if (info.flags & XLS_READ_EXISTS) {
                xf = info.xf_index;
            } else {
                if (!blanks)
                    continue;
                uint32_t line = 0;
                // A nonzero return means the row has no format, and only then is the column asked,
                // so a row format wins over a column format. With neither, the position is left
                // out and a restore treats it as blank.
                if (xls_get_row_xf(sheet, row, &line)) {
                    bool none = true;
                    OSTX_TRY(xls_get_col_xf(sheet, col, &line, &none));
                    if (none)
                        continue;
                }
                xf = uint16_t(line);
            }
            uint16_t* text = nullptr;
            const bool quote = info.value && (info.value->flags & XLS_CELL_QUOTE_PREFIX);
            OSTX_TRY(BarText(cmd, sheet, col, row, info.value ? info.value.value() : nullptr,
                             info.format_text, quote, &text));
            // The list owns the text only once push_back has succeeded. If growing the vector
            // throws, the text is freed here and the exception becomes an error code.
            try {
                out->cells.push_back(log_fbar_xf_cell{
                    int32_t((row - range.first_row) * width + (col - range.first_col)), text, xf});
            } catch (...) {
                std::free(text);
                return kErrNoMemory;
            }
        }
    return kResultOk;
}

ResultCode ApplyClip(xls_cmd* cmd, const log_cmd& r) {
    xls_sheet_t* sheet = FindSheet(cmd, r.clip.sheet);
    if (!sheet || !cmd_paste::Valid(r.clip.range))
        return kErrFailed;
    cmd->clip_sheet = sheet;
    cmd->clip_range = r.clip.range;
    // Setting one flag always clears the other, so the latest cut or copy replaces whatever was
    // pending. The cells stay untouched, and a later paste reads them as they are at that time.
    cmd->cut_pending = r.kind == log_cmd_cut2 ? 1 : 0;
    cmd->copy_pending = r.kind == log_cmd_copy2 ? 1 : 0;
    return kResultOk;
}

// Only the pending flag goes. The sheet and range stay behind, but xls_do_paste refuses to run
// while both flags are zero and never looks at them.
ResultCode UndoClip(xls_cmd* cmd, const log_cmd& r) {
    if (r.kind == log_cmd_cut2)
        cmd->cut_pending = 0;
    else
        cmd->copy_pending = 0;
    return kResultOk;
}

ResultCode ApplyPaste(xls_cmd* cmd, const log_cmd& r) {
    using namespace cmd_paste;
    Sides s{};
    OSTX_TRY(Resolve(cmd, r, &s));
    // The clipboard state is saved before the paste starts, so that a failed one can be tried
    // again from the same clipboard.
    const uint8_t cut = cmd->cut_pending, copy = cmd->copy_pending;
    xls_sheet_t* clip_sheet = cmd->clip_sheet;
    const xls_orange clip_range = cmd->clip_range;
    const ResultCode rc = Paste(cmd, r, s);
    if (rc != kResultOk) {
        // Stopped part-way: the workbook goes back to what the journal says.
        (void)Restore(cmd, r, s);
        (void)FitAfter(cmd, r, s, r.kind == log_cmd_paste_cut);
        cmd->cut_pending = cut;
        cmd->copy_pending = copy;
        cmd->clip_sheet = clip_sheet;
        cmd->clip_range = clip_range;
        return rc;
    }
    // A cut can be pasted once, since its source is now empty. A copy stays available for further
    // pastes unless this one wrote over part of its own source, which then no longer holds what
    // was copied.
    if (r.kind == log_cmd_paste_cut) {
        cmd->cut_pending = 0;
    } else if (s.src == s.dst && xls_range_overlap(r.paste.src_range, s.paste)) {
        cmd->copy_pending = 0;
    }
    return kResultOk;
}

ResultCode UndoPaste(xls_cmd* cmd, const log_cmd& r) {
    using namespace cmd_paste;
    Sides s{};
    OSTX_TRY(Resolve(cmd, r, &s));
    OSTX_TRY(Restore(cmd, r, s));
    const bool cut = r.kind == log_cmd_paste_cut;
    // The clipboard is rebuilt from the record and not from remembered state: the source range is
    // pending again as a cut or a copy, so the same paste can be repeated. The selection also
    // returns to the source.
    cmd->cut_pending = cut ? 1 : 0;
    cmd->copy_pending = cut ? 0 : 1;
    cmd->clip_sheet = s.src;
    cmd->clip_range = r.paste.src_range;
    OSTX_TRY(SelectRange(cmd, s.src, r.paste.src_range));
    return FitAfter(cmd, r, s, cut);
}

} // namespace cmd_exec

// Bounds are inclusive, so ranges sharing a single row and column overlap: rows 1 to 3 meet rows 3
// to 5 but not rows 4 to 5. Sheets are not compared; the caller must know that both ranges lie on
// the same one.
int xls_range_overlap(const xls_orange& a, const xls_orange& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
                   b.first_col <= a.last_col
               ? 1
               : 0;
}

ResultCode xls_calc_paste_range(bool is_cut, const log_cmd_paste* paste, xls_orange* out) {
    if (!paste || !out)
        return kErrMissingObject;
    const xls_orange& src = paste->src_range;
    const xls_orange& dst = paste->dst_range;
    if (src.last_row < src.first_row || src.last_col < src.first_col)
        return kErrFailed;
    const uint32_t h = uint32_t(src.last_row) - src.first_row + 1;
    const uint32_t w = uint32_t(src.last_col) - src.first_col + 1;
    // A source 2 wide fits at column 254, as 254 + 2 = 256, but one 3 wide does not. Entire
    // columns have a height of 65536 and therefore fit only when the destination starts at row 0;
    // entire rows likewise need column 0.
    if (dst.first_col + w > 256 || dst.first_row + h > 65536)
        return kErrPastePastEnd;
    uint32_t across = 1, down = 1;
    if (!is_cut && dst.last_col >= dst.first_col && dst.last_row >= dst.first_row) {
        const uint32_t dw = uint32_t(dst.last_col) - dst.first_col + 1;
        const uint32_t dh = uint32_t(dst.last_row) - dst.first_row + 1;
        // The source is repeated only if the selection is an exact multiple in both directions. A
        // source 2 wide and 1 high fills a selection 4 wide and 3 high with 2 copies across and 3
        // down. With a selection 5 wide, 5 % 2 leaves 1, so a single copy goes to its top left
        // corner.
        if (dw % w == 0 && dh % h == 0) {
            across = std::max<uint32_t>(1, dw / w);
            down = std::max<uint32_t>(1, dh / h);
        }
    }
    out->first_row = dst.first_row;
    out->first_col = dst.first_col;
    out->last_row = uint16_t(dst.first_row + down * h - 1);
    out->last_col = uint16_t(dst.first_col + across * w - 1);
    return kResultOk;
}

// Nothing leaves the sheet yet: the source cells are cleared only when the cut is pasted.
ResultCode xls_do_cut(xls_cmd* cmd) {
    return cmd_paste::RecordClip(cmd, log_cmd_cut2);
}

ResultCode xls_do_copy(xls_cmd* cmd) {
    return cmd_paste::RecordClip(cmd, log_cmd_copy2);
}

// Builds a complete record before any cell changes: the source contents, the destination contents
// and, for a cut, the formulas it will rewrite. All refusals come first, so a rejected paste
// leaves the workbook and the clipboard as they were. A cut or copy has to be pending, and the
// destination is the active sheet's selection.
ResultCode xls_do_paste(xls_cmd* cmd) {
    using namespace cmd_paste;
    xls_sheet_t* dst = nullptr;
    OSTX_TRY(cmd_record::ActiveSheet(cmd, &dst));
    if (!cmd->cut_pending && !cmd->copy_pending)
        return kErrNothingToPaste;
    xls_sheet_t* src = cmd->clip_sheet;
    const bool cut = cmd->cut_pending != 0;
    int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    OSTX_TRY(xls_sheet_get_sel(dst, &c0, &r0, &c1, &r1));
    PasteRecord b;
    b.cmd.kind = cut ? log_cmd_paste_cut : log_cmd_paste_copy;
    log_cmd_paste& p = b.cmd.paste;
    const uint16_t* src_name = src ? xls_sheet_name(src) : nullptr;
    const uint16_t* dst_name = xls_sheet_name(dst);
    if (!src_name || !dst_name)
        return kErrFailed;
    p.src_sheet = ucs2_dup(src_name);
    p.dst_sheet = ucs2_dup(dst_name);
    if (!p.src_sheet || !p.dst_sheet)
        return kErrNoMemory;
    p.src_range = cmd->clip_range;
    p.dst_range = Normalised(c0, r0, c1, r1);
    xls_orange paste{};
    // The checks below use this calculated range and not the selection, because the paste can
    // reach beyond a small selection: a 3 by 3 source pasted on one selected cell covers nine.
    OSTX_TRY(xls_calc_paste_range(cut, &p, &paste));
    if (xls_range_has_protected_cell(dst, paste.first_col, paste.first_row, paste.last_col,
                                     paste.last_row))
        return kErrLockedCell;
    {
        xls_simple_array merged{};
        // One merged area touching the paste range is enough to refuse. The array is freed before
        // the decision, so both outcomes release it.
        OSTX_TRY(xls_get_merged_cells(dst, &merged));
        bool meets = false;
        const auto* rects = static_cast<const cell_rect_t*>(merged.data);
        for (uint32_t i = 0; i < merged.count && !meets; ++i)
            meets = rects[i].first_row <= paste.last_row && rects[i].last_row >= paste.first_row &&
                    rects[i].first_col <= paste.last_col && rects[i].last_col >= paste.first_col;
        std::free(merged.data);
        if (meets)
            return kErrMergedCells;
    }
    const bool cols = WholeColumns(p.src_range), rows = WholeRows(p.src_range);
    {
        cmd_exec::CellList cells;
        // Blank positions are recorded only for partial ranges, where a row or column format has
        // to be carried by the cells themselves. Entire columns or rows carry their formats in the
        // line format lists instead.
        OSTX_TRY(cmd_exec::RecordRange(cmd, src, p.src_range, !cols && !rows, &cells));
        OSTX_TRY(cells.Take(&p.src_cells));
    }
    {
        cmd_exec::CellList cells;
        OSTX_TRY(cmd_exec::RecordRange(cmd, dst, paste, !cols && !rows, &cells));
        OSTX_TRY(cells.Take(&p.dst_cells));
    }
    // When the source is entire columns, the size check has already forced the paste to start at
    // row 0, so it covers entire columns too; the same goes for rows. One flag can therefore
    // describe both lists.
    if (cols || rows) {
        OSTX_TRY(LineFormats(src, p.src_range, cols, &p.src_line_formats));
        OSTX_TRY(LineFormats(dst, paste, cols, &p.dst_line_formats));
    }
    // A copy changes no formulas outside its paste range, so only a cut needs this list. It must
    // be taken now, while the formulas still have their old references, because undo re-enters
    // these texts.
    if (cut)
        OSTX_TRY(SavedFormulas(cmd, Move{src, p.src_range, dst, paste}, &p.saved));
    return cmd_record::Record(cmd, &b.cmd, nullptr, nullptr);
}
