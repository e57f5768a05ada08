// Writing a command record as its journal line.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/journal.h"

#include <charconv>

namespace journal_line {

// Units a writer with a journal holds before it writes them out: a sort's line holds every cell
// of its range (tens of megabytes), which is never held whole.
constexpr size_t kSpillUnits = 16384;

// Builds one journal line from chained calls: most methods append to line and return the writer,
// so a record reads as a sequence of literals and values. The list methods call Spill after each
// item; with a sink this moves finished text out to the journal and keeps line short, without one
// it does nothing. Since line may have just been emptied, no method may look back into it or
// derive a position from its size.
class LineWriter {
public:
    // UTF-16 text not yet written out; without a sink, the whole line so far.
    std::u16string line;
    /// When set, Spill writes what line holds at `at` and empties it; the first failure stays in
    /// error and ends the writing.
    xls_log* sink = nullptr;
    // Byte offset in the journal of the next write, two per unit. It moves on only after a full
    // write, so once everything is spilled without error it is the end of the line.
    uint32_t at = 0;
    ResultCode error = 0;

    // Called between the items of a list, and with force at the line's end.
    void Spill(bool force = false) {
        // After an error each later call returns here, so nothing is written behind a gap and the
        // first code is kept.
        if (!sink || error != 0 || (!force && line.size() < kSpillUnits))
            return;
        // Must hold an even number of bytes so that a unit is never split between two writes. 1024
        // bytes take 512 units, so a spill of exactly 16384 units goes out in 32 writes.
        uint8_t bytes[1024];
        for (size_t i = 0; i < line.size();) {
            uint32_t n = 0;
            for (; i < line.size() && n + 2 <= sizeof bytes; ++i) {
                // Low byte first: the journal holds UTF-16 little-endian whatever the byte order
                // of the machine.
                bytes[n++] = uint8_t(line[i]);
                bytes[n++] = uint8_t(line[i] >> 8);
            }
            ResultCode rc = 0;
            const uint32_t written = ioc_write(sink->cache, bytes, n, at, &rc);
            if (written != n) {
                // A short write counts as a failure even when no code was reported; without the
                // substitute, error would stay 0 and the cut line would pass as written.
                error = rc != 0 ? rc : kErrFileDiskFull;
                return;
            }
            at += n;
        }
        // Reached only when every piece went out; units left in line would be written a second
        // time by the next spill.
        line.clear();
    }

    LineWriter& Lit(const char* text) {
        // Widens byte by byte, so it suits ASCII keywords only; nothing is escaped, and text from
        // the workbook must go through Text instead.
        for (; *text; ++text)
            line.push_back(char16_t(uint8_t(*text)));
        return *this;
    }
    LineWriter& Num(int64_t value) {
        char digits[24];
        // Values are written as signed 32-bit decimals, at most 11 characters ("-2147483648"), so
        // the buffer cannot run out. to_chars ignores the locale and adds no terminating zero,
        // hence the loop up to its end pointer.
        auto end = std::to_chars(digits, digits + sizeof digits, int32_t(value)).ptr;
        for (char* c = digits; c != end; ++c)
            line.push_back(char16_t(*c));
        return *this;
    }
    // A journal text: quoted, with line feed, backslash and double quote escaped.
    LineWriter& Text(const uint16_t* text, int64_t length = -1) {
        // A null text comes out as "" just like an empty one; a caller that must tell them apart
        // has to do so itself, as edit_cell does with none.
        line.push_back(u'"');
        Escaped(text, length);
        line.push_back(u'"');
        return *this;
    }
    // Appends text without the surrounding quotes. A negative length reads up to the terminating
    // zero; otherwise exactly length units are taken, zeros included.
    void Escaped(const uint16_t* text, int64_t length) {
        if (!text)
            return;
        for (int64_t i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
            const uint16_t unit = text[i];
            // A raw line feed would end the record early, as it is what closes a journal line; it
            // becomes a backslash and the letter n.
            if (unit == 0x000A) {
                line += u"\\n";
                continue;
            }
            // The backslash is escaped as well as the quote, so that a typed backslash followed by
            // n stays distinct from an escaped line feed: a\n typed as three characters is written
            // a\\n.
            if (unit == u'\\' || unit == u'"')
                line.push_back(u'\\');
            line.push_back(char16_t(unit));
        }
    }
    void A1(const xls_orange& range) {
        // Columns are narrowed to 8 bits here, so they must lie in 0 to 255.
        xls_urange r{{range.first_row, uint8_t(range.first_col)},
                     {range.last_row, uint8_t(range.last_col)}};
        uint16_t buffer[32] = {};
        // The returned length is what gets appended, not the buffer up to a zero.
        const uint32_t n = xls_printf_range(buffer, &r);
        line.append(reinterpret_cast<const char16_t*>(buffer), n);
    }
    LineWriter& Range(const xls_orange& range) {
        line.push_back(u'"');
        A1(range);
        line.push_back(u'"');
        return *this;
    }
    // "Sheet!A1:B2", the sheet between apostrophes (each doubled) when it holds a space or a
    // character that would end or change a reference.
    LineWriter& SheetRange(const uint16_t* sheet, const xls_orange& range) {
        // The apostrophe is in this set, so a name holding one is always quoted and the doubling
        // below always applies to it.
        static constexpr char16_t kSpecial[] = u" !\"#$%&'()+,-;<=>@^`{|}~";
        bool quote = false;
        for (const uint16_t* s = sheet; s && *s; ++s)
            quote = quote ||
                    std::u16string_view(kSpecial).find(char16_t(*s)) != std::u16string_view::npos;
        std::u16string name;
        if (quote)
            name.push_back(u'\'');
        // Built in a separate string because two layers of quoting apply: first the apostrophes of
        // the reference, then the escaping of journal text. The sheet it's with A1:B2 gives
        // "'it''s'!A1:B2"; a plain name such as Data gives "Data!A1:B2".
        for (const uint16_t* s = sheet; s && *s; ++s) {
            name.push_back(char16_t(*s));
            if (quote && *s == u'\'')
                name.push_back(u'\'');
        }
        if (quote)
            name.push_back(u'\'');
        line.push_back(u'"');
        name.push_back(0);
        // The size less one leaves out the zero pushed just above.
        Escaped(reinterpret_cast<const uint16_t*>(name.data()), int64_t(name.size() - 1));
        line.push_back(u'!');
        A1(range);
        line.push_back(u'"');
        return *this;
    }
    // Writes its own parentheses, unlike the cell lists below, whose callers supply them. Null
    // items give () whatever count says.
    LineWriter& Ints(const log_int_list& list) {
        line.push_back(u'(');
        for (uint32_t i = 0; list.items && i < list.count; ++i) {
            // The separator depends on the index, not on what line holds, because a spill after
            // the previous item may have left line empty.
            if (i)
                Lit(", ");
            Num(list.items[i]);
            Spill();
        }
        line.push_back(u')');
        return *this;
    }
    LineWriter& FbarCells(const log_fbar_cells& cells) {
        for (uint32_t i = 0; cells.items && i < cells.count; ++i) {
            if (i)
                Lit(", ");
            Lit("idx ").Num(cells.items[i].idx).Lit(" fbar ").Text(cells.items[i].fbar);
            Spill();
        }
        return *this;
    }
    // The same item layout as FbarCells with the XF index added; used for deleted, pasted and
    // sorted cells.
    LineWriter& XfCells(const log_fbar_xf_cells& cells) {
        for (uint32_t i = 0; cells.items && i < cells.count; ++i) {
            const log_fbar_xf_cell& c = cells.items[i];
            if (i)
                Lit(", ");
            Lit("idx ").Num(c.idx).Lit(" fbar ").Text(c.fbar).Lit(" xf_idx ").Num(c.xf_idx);
            Spill();
        }
        return *this;
    }
    LineWriter& SavedCells(const log_fbar_apos_sheet_cells_t& cells) {
        for (uint32_t i = 0; cells.items && i < cells.count; ++i) {
            const log_fbar_apos_sheet_cell& c = cells.items[i];
            if (i)
                Lit(", ");
            Lit("col ").Num(c.col).Lit(" row ").Num(c.row);
            Lit(" sheet ").Text(c.sheet).Lit(" fbar ").Text(c.fbar);
            Spill();
        }
        return *this;
    }
    // Writes red, green, blue in decimal; the lead byte is left out of the line.
    LineWriter& Rgb(const xls_cmd_color& color) {
        Lit("(").Num(color.red).Lit(", ").Num(color.green).Lit(", ").Num(color.blue);
        return Lit(")");
    }
    // Lists only what changes, in a fixed order with the colours between the two groups of flags.
    // A font size of 240 with set_bold gives "font_size 240, bold"; an all-zero record gives
    // nothing, so the caller's parentheses stay empty.
    LineWriter& Changes(const xls_cmd_format_changes& c) {
        bool first = true;
        // Puts the separator in front of each item but the first; call it exactly once per item,
        // before the item's text.
        auto item = [&]() -> LineWriter& {
            if (!first)
                Lit(", ");
            first = false;
            return *this;
        };
        if (c.number_format)
            item().Lit("number_format ").Text(c.number_format);
        if (c.font)
            item().Lit("font ").Text(c.font);
        if (c.font_size != 0)
            item().Lit("font_size ").Num(c.font_size);
        // Setting and clearing have separate words, so that a property turned off differs from one
        // left alone, which writes no word.
        const std::pair<uint8_t, const char*> flags1[] = {
            {c.set_bold, "bold"},           {c.clear_bold, "no_bold"},
            {c.set_italic, "italic"},       {c.clear_italic, "no_italic"},
            {c.set_underline, "underline"}, {c.clear_underline, "no_underline"}};
        for (const auto& [set, word] : flags1)
            if (set)
                item().Lit(word);
        if (c.cell_color_changed)
            item().Lit("cell_color ").Rgb(c.cell_color);
        if (c.text_color_changed)
            item().Lit("text_color ").Rgb(c.text_color);
        const std::pair<uint8_t, const char*> flags2[] = {{c.set_locked, "locked"},
                                                          {c.clear_locked, "unlocked"},
                                                          {c.set_wrap, "wordwrap_on"},
                                                          {c.clear_wrap, "wordwrap_off"},
                                                          {c.halign_general, "halign_general"},
                                                          {c.halign_left, "halign_left"},
                                                          {c.halign_center, "halign_center"},
                                                          {c.halign_right, "halign_right"}};
        for (const auto& [set, word] : flags2)
            if (set)
                item().Lit(word);
        return *this;
    }
    // Begins with its own space and parentheses, so callers add neither. Titles are separated by a
    // bare comma, unlike the comma and space of the other lists here.
    LineWriter& Titles(const log_text_list& titles) {
        Lit(" series_titles (");
        for (uint32_t i = 0; titles.items && i < titles.count; ++i) {
            if (i)
                Lit(",");
            Text(titles.items[i]);
            Spill();
        }
        return Lit(")");
    }
};

// Shared by both pastes, which differ in the leading word and in the saved list, written for a cut
// only. The adjoining literals leave two spaces after the word, and the two line format lists
// follow directly: )(1, 2)(3).
void WritePaste(LineWriter& w, const log_cmd_paste& p, bool cut) {
    w.Lit(cut ? "paste_cut " : "paste_copy ").Lit(" from ").Text(p.src_sheet).Lit(" ");
    w.Range(p.src_range).Lit(" (").XfCells(p.src_cells).Lit(") into ").Text(p.dst_sheet);
    w.Lit(" ").Range(p.dst_range).Lit(" (").XfCells(p.dst_cells).Lit(")");
    if (cut)
        w.Lit(" saved").Lit(" (").SavedCells(p.saved).Lit(")");
    w.Ints(p.src_line_formats).Ints(p.dst_line_formats);
}

// The common end of insert_chart and edit_chart, kept in one place so that both lines carry the
// same fields in the same order.
void WriteChartTail(LineWriter& w, const log_cmd_chart_t& c) {
    w.Lit(" chart_title ").Text(c.chart_title).Lit(" x_axis_title ").Text(c.x_axis_title);
    w.Lit(" y_axis_title ").Text(c.y_axis_title);
    w.Lit(" series_direction_is_row ").Num(c.series_direction_is_row).Titles(c.series_titles);
}

// Appends the record's text without the closing line feed, which both callers add. The kind
// decides which union member is read, so it must match the member that was filled.
void WriteRecord(LineWriter& w, const log_cmd& cmd) {
    switch (cmd.kind) {
    case log_cmd_open_file:
        w.Lit("open_file name ").Text(cmd.open_file.name).Lit(" checksum ");
        // Goes out as signed: a checksum of 0xFFFFFFFF is written as -1, and a reader has to
        // convert it back to unsigned.
        w.Num(int32_t(cmd.open_file.checksum));
        break;
    case log_cmd_undo:
    case log_cmd_redo_undo:
        w.Lit(cmd.kind == log_cmd_undo ? "undo" : "redo_undo");
        // A single step is the bare word; three steps give "undo 3".
        if (cmd.undo.count > 1)
            w.Lit(" ").Num(cmd.undo.count);
        break;
    case log_cmd_clear_cells: {
        const auto& c = cmd.clear_cells;
        w.Lit("clear_cells sheet ").Text(c.sheet).Lit(" range ").Range(c.range).Lit(" (");
        w.FbarCells(c.cells).Lit(")");
        break;
    }
    case log_cmd_edit_cell: {
        const auto& c = cmd.edit_cell;
        w.Lit("edit_cell sheet ").Text(c.sheet).Lit(" col ").Num(c.col).Lit(" row ").Num(c.row);
        w.Lit(" from ");
        // The bare word none marks a cell that did not exist. It has no quotes, so it differs from
        // a cell whose text was "none" and from an empty one, "".
        if (c.from)
            w.Text(c.from);
        else
            w.Lit("none");
        w.Lit(" format ").Num(c.format).Lit(" to ").Text(c.to, c.to ? c.to_len : 0);
        break;
    }
    case log_cmd_rename_sheet:
        w.Lit("rename_sheet from ").Text(cmd.rename_sheet.from).Lit(" to ");
        w.Text(cmd.rename_sheet.to);
        break;
    case log_cmd_insert_sheet:
        w.Lit("insert_sheet before ").Text(cmd.insert_sheet.before);
        // An absent name is left out with its keyword; writing it through Text would turn null
        // into an empty name.
        if (cmd.insert_sheet.name)
            w.Lit(" name ").Text(cmd.insert_sheet.name);
        break;
    case log_cmd_delete_sheet:
        w.Lit("delete_sheet ").Text(cmd.delete_sheet.sheet);
        break;
    case log_cmd_insert_cells: {
        const auto& c = cmd.insert_cells;
        w.Lit("insert_cells into ").Text(c.sheet).Lit(" col ").Num(c.col).Lit(" row ").Num(c.row);
        w.Lit(" count ").Num(c.count);
        break;
    }
    case log_cmd_delete_cells: {
        const auto& c = cmd.delete_cells;
        w.Lit("delete_cells from ").Text(c.sheet).Lit(" col ").Num(c.col).Lit(" row ").Num(c.row);
        w.Lit(" count ").Num(c.count).Lit(" count_len ").Num(c.count_len).Lit(" size_array (");
        // A single size comes from size_one, as size_array is null then. The loop below covers
        // counts above 1 only, so the two sources never both write.
        if (c.count == 1)
            w.Num(c.size_one);
        for (int32_t i = 0; c.count > 1 && c.size_array && i < c.count; ++i) {
            if (i)
                w.Lit(",");
            w.Num(c.size_array[i]);
            w.Spill();
        }
        w.Lit(")").Lit(" values (").XfCells(c.values).Lit(")");
        break;
    }
    case log_cmd_fit_col: {
        const auto& c = cmd.fit_col;
        w.Lit("fit_col in ").Text(c.sheet).Lit(" col ").Num(c.col).Lit(" from ").Num(c.old_width);
        w.Lit(" to ").Num(c.new_width);
        break;
    }
    case log_cmd_change_cell_size: {
        const auto& c = cmd.cell_size;
        // The flag is stored as the keyword itself, so no separate is_col field follows.
        w.Lit("change_cell_size in ").Text(c.sheet).Lit(c.is_col ? " col " : " row ");
        w.Num(c.index).Lit(" from ").Num(c.old_size).Lit(" to ").Num(c.new_size);
        w.Lit(" is_hard_size ").Num(c.is_hard_size);
        break;
    }
    case log_cmd_insert_comment: {
        const auto& c = cmd.insert_comment;
        w.Lit("insert_comment").Lit(" into ").Text(c.sheet).Lit(" col ").Num(c.col);
        w.Lit(" row ").Num(c.row).Lit(" text ").Text(c.text).Lit(" len ").Num(c.len);
        w.Lit(" from_text ").Text(c.old_text).Lit(" had_comment ").Num(c.had_comment);
        break;
    }
    case log_cmd_delete_comment: {
        const auto& c = cmd.delete_comment;
        w.Lit("delete_comment").Lit(" from ").Text(c.sheet).Lit(" col ").Num(c.col);
        w.Lit(" row ").Num(c.row).Lit(" from_text ").Text(c.text);
        break;
    }
    case log_cmd_cut2:
    case log_cmd_copy2:
        w.Lit(cmd.kind == log_cmd_cut2 ? "cut2 from " : "copy2 from ").Text(cmd.clip.sheet);
        w.Lit(" ").Range(cmd.clip.range);
        break;
    case log_cmd_paste_copy:
    case log_cmd_paste_cut:
        WritePaste(w, cmd.paste, cmd.kind == log_cmd_paste_cut);
        break;
    case log_cmd_format_cells: {
        const auto& c = cmd.format_cells;
        // Here sheet and range form one quoted reference, where most other records write them as
        // separate texts.
        w.Lit("format_cells in ").SheetRange(c.sheet, c.range).Lit(" from xf_index ");
        w.Ints(c.old_xf).Lit(" to (").Changes(c.changes).Lit(")");
        break;
    }
    case log_cmd_format_cols_rows: {
        const auto& c = cmd.format_lines;
        // is_col goes out as a bare number without a keyword, followed by the used_first and
        // used_second pair after dim.
        w.Lit("format_cols_rows in ").Text(c.sheet).Lit(" ").Num(c.is_col).Lit(" dim ");
        w.Num(c.used_first).Lit(" ").Num(c.used_second).Lit(" start ").Num(c.start);
        w.Lit(" end ").Num(c.end).Lit(" from xf_index ").Ints(c.line_xf).Lit(" ");
        w.Ints(c.cell_xf).Lit(" to (").Changes(c.changes).Lit(")");
        break;
    }
    case log_cmd_hide_unhide: {
        const auto& c = cmd.hide_unhide;
        // Both flag bits become words that carry quotes of their own: flags 0x03 give "hide" and
        // "row", flags 0 give "unhide" and "col".
        w.Lit("hide_unhide ").Lit(c.flags & log_hide_flag_hide ? "\"hide\"" : "\"unhide\"");
        w.Lit(" in ").Text(c.sheet).Lit(" type ");
        w.Lit(c.flags & log_hide_flag_rows ? "\"row\"" : "\"col\"");
        w.Lit(" from ").Num(c.first).Lit(" to ").Num(c.last).Lit(" saved").Ints(c.saved);
        break;
    }
    case log_cmd_freeze_unfreeze: {
        const auto& c = cmd.freeze;
        // The short form serves only when both new from values are -1 and holds just the old and
        // new to values. If even one of them is set, the long form with all eight numbers is used.
        if (c.new_row_from == -1 && c.new_col_from == -1) {
            w.Lit("freeze_unfreeze in ").Text(c.sheet).Lit(" type \"row\" from ");
            w.Num(c.old_row_to).Lit(" to ").Num(c.new_row_to).Lit(" type \"col\" from ");
            w.Num(c.old_col_to).Lit(" to ").Num(c.new_col_to);
            break;
        }
        w.Lit("freeze_unfreeze_range in ").Text(c.sheet).Lit(" type \"row\" from_old ");
        w.Num(c.old_row_from).Lit(" to_old ").Num(c.old_row_to).Lit(" from ");
        w.Num(c.new_row_from).Lit(" to ").Num(c.new_row_to).Lit(" type \"col\" from_old ");
        w.Num(c.old_col_from).Lit(" to_old ").Num(c.old_col_to).Lit(" from ");
        w.Num(c.new_col_from).Lit(" to ").Num(c.new_col_to);
        break;
    }
    case log_cmd_protection:
        w.Lit("protection in ").Text(cmd.protection.sheet).Lit(" protect ");
        w.Num(cmd.protection.protect);
        break;
    case log_cmd_sort: {
        const auto& c = cmd.sort;
        // No space separates sheet and range: the closing quote of one meets the opening quote of
        // the other.
        w.Lit("sort ").Text(c.sheet).Range(c.range).Lit(" (").XfCells(c.cells).Lit(") ");
        w.Lit(" count ").Num(c.count).Lit(" into ").Lit("new_order ").Lit(" (");
        // Runs over the list's own count, not the record's count written above, which is a
        // separate field.
        for (uint32_t i = 0; c.new_order.items && i < c.new_order.count; ++i) {
            if (i)
                w.Lit(",");
            w.Num(c.new_order.items[i]);
            w.Spill();
        }
        w.Lit(")");
        break;
    }
    case log_cmd_insert_chart: {
        const auto& c = cmd.chart;
        w.Lit("insert_chart type ").Num(c.type).Lit(" sheet ").Text(c.sheet).Lit(" range ");
        w.Range(c.range);
        WriteChartTail(w, c);
        break;
    }
    case log_cmd_edit_chart: {
        const auto& c = cmd.chart;
        w.Lit("edit_chart ").Lit("sheet_holder ").Text(c.sheet_holder).Lit(" chart_idx ");
        w.Num(c.chart_idx).Lit(" type ").Num(c.type).Lit(" sheet ").Text(c.sheet);
        w.Lit(" range ").Range(c.range);
        WriteChartTail(w, c);
        break;
    }
    default:
        // An unknown kind adds nothing, so its line is the line feed alone.
        break;
    }
}

} // namespace journal_line

// Returns the whole line in memory: no sink is set, so the Spill calls inside the lists do
// nothing. A null cmd gives just the line feed.
std::u16string xls_log_line(const log_cmd* cmd) {
    using namespace journal_line;
    LineWriter w;
    if (cmd)
        WriteRecord(w, *cmd);
    w.line.push_back(u'\n');
    // The move is needed because line is a member of a local, which a plain return would copy.
    return std::move(w.line);
}

// Writes the record at the byte offset position and makes its end the end of the journal. Returns
// 0 on success or the first error met; after a failure part of the line may already be in the
// cache, as pieces go out while the record is being made.
ResultCode xls_write_log(xls_log* log, uint32_t position, const log_cmd* cmd) {
    using namespace journal_line;
    // No journal counts as success, so callers need no check of their own; a journal without a
    // cache, or a missing command, is an error reported before anything is written.
    if (!log)
        return 0;
    if (!log->cache || !cmd)
        return kErrMissingObject;
    // Written as it is made, in pieces, so that a long line is never held whole.
    LineWriter w;
    w.sink = log;
    w.at = position;
    WriteRecord(w, *cmd);
    w.line.push_back(u'\n');
    // Forced because the rest of the line is usually below the spill threshold; most records reach
    // the journal only here.
    w.Spill(true);
    // One check is enough for the whole record, since Spill keeps the first error. It comes before
    // the resize because after a failure at is not the end of a complete line.
    if (w.error != 0)
        return w.error;
    // Sets the size to just past the new line, so older lines that reached beyond it do not remain
    // behind it. It relies on the forced spill having brought at up to date.
    const ResultCode rc = ioc_change_size(log->cache, w.at);
    if (rc != 0)
        return rc;
    return ioc_flush(log->cache);
}
