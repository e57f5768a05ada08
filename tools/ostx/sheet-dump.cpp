// ostx sheet dump FILE... [--password P] [--formats] [--layout]: what opening a binary workbook
// reads, without cell values: the date system, protection and encryption, counts of fonts,
// number formats, XFs, styles and shared strings, the defined names (parsed or kept raw), each
// sheet with the stream positions of its BOF, BOUNDSHEET, INDEX and WINDOW2 and its row index,
// and the cells whose formulas the engine cannot compute. --formats adds each cell's effective
// format (font, fill, borders, alignment, protection, number format); --layout each worksheet's
// rows, columns, panes, window settings and selection. Several files: each after a
// "==> FILE <==" line, a refused one reported and the next one read. A package workbook that
// left cells out past the engine's edge is noted on standard error as the other verbs note it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "sheet-book.h"
#include "sheet-package.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-comments.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xls-workbook.h"

namespace {

// Turns a workbook opened for reading into tab-separated text lines. RunSheetDump hands paths to
// DumpFile, which opens the file and the workbook over it, lets Dump build the text, closes both
// and only then writes. Dump puts the workbook-wide lines and the list of sheets first, then lets
// DumpLayout and DumpFormats append to the same string for the worksheets. Values that cannot be
// read mostly become "?" or a skipped line, so that one bad record does not end the dump. The text
// must be complete before xls_close, because it is built from the workbook's own structures.
constexpr const char* kUsage = "sheet dump";

// A null text gives an empty string and a failed conversion gives "?". The converted copy belongs
// to this function, and freeing a null one does nothing.
std::string Utf8(const uint16_t* text) {
    if (!text)
        return "";
    char* s = dup2utf8(text);
    std::string out = s ? s : "?";
    std::free(s);
    return EscapeName(out, false);
}

std::string Hex(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// Column and row are zero-based. The letters are digits 1 to 26 with no zero, hence the c - 1 in
// both steps: column 27 starts as c = 28, gives 'B', then c = 1 gives 'A', so row 0 reads "AB1".
std::string CellName(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// The result ends in a zero unit even when the conversion fails, so it is never an empty vector.
// DumpFile relies on this to tell a given password from a missing option.
std::vector<uint16_t> Utf16(const std::string& text) {
    std::vector<uint16_t> out;
    uint16_t* wide = dup2ucs2(text.c_str());
    for (const uint16_t* p = wide; p && *p; ++p)
        out.push_back(*p);
    std::free(wide);
    out.push_back(0);
    return out;
}

/// The INDEX record's rows and DBCELL count, or "-" without INDEX.
std::string RowIndex(const xls_book_t* book, const xls_sheet_book_t* sb) {
    // Position 0 stands for a sheet without an INDEX record; DumpLayout tests it the same way.
    if (!sb->index_pos)
        return "-";
    std::vector<uint8_t> record(kBiffRecordBuffer);
    if (gdw_read_record(book->io, sb->index_pos, record.data(), kBiffReadWhole) != kResultOk)
        return "?";
    uint32_t length = xls_rec_length(record.data());
    // The fixed part of the record is 16 bytes, followed by one 4-byte position per DBCELL. A
    // shorter record would make length - 16 wrap round, as it is unsigned.
    if (length < 16)
        return "?";
    // Skips the 4-byte record header. With a length of 24 the count below is (24 - 16) / 4 = 2.
    // The second row number is one past the last row, which is how DumpLayout uses it.
    const uint8_t* d = record.data() + 4;
    return "rows=" + std::to_string(xls_le32(d + 4)) + ".." + std::to_string(xls_le32(d + 8)) +
           " dbcells=" + std::to_string((length - 16) / 4);
}

// The colour sits in bytes 1 to 3 and byte 0 is left out. Six hex digits and the terminator fit
// the buffer.
std::string Rgb(const uint8_t c[4]) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c[1], c[2], c[3]);
    return buffer;
}

std::string ColourOf(xls_file* wb, uint32_t index) {
    uint32_t count = 0;
    const uint8_t(*palette)[4] = xls_get_color_palette(wb, &count);
    uint8_t c[4] = {};
    xls_resolve_color_index(palette, count, index, c);
    return Rgb(c);
}

/// One cell's effective format in words.
std::string CellFormat(xls_file* wb, xls_sheet_t* sheet, uint32_t col, uint32_t row, uint16_t xf) {
    biff_xf f{};
    ResultCode rc = xls_get_parent_xf(sheet, xf, col, row, &f);
    if (rc != kResultOk)
        return "error=" + Hex(rc);
    // The format above is looked up with the cell's own index, but a cell without one prints the
    // index its row or column supplies.
    const uint16_t shown = xf == kXlsNoXf ? xls_row_or_col_xf(sheet, col, row) : xf;
    std::string text = "xf=" + std::to_string(shown);
    // BIFF font numbers leave out 4, so numbers above it are one ahead of the table: font 5 is
    // entry 4, while font 3 stays entry 3.
    const uint32_t entry = f.font > 4 ? f.font - 1u : f.font;
    if (wb->book && entry < wb->book->font_info.count) {
        const biff_font& font = wb->book->fonts[entry].font;
        text += "\tfont=" + Utf8(font.name) + "," + std::to_string(font.height) + "," +
                std::to_string(font.weight) + "," +
                std::to_string((font.flags & BIFF_FONT_ITALIC) ? 1 : 0) + "," +
                std::to_string(font.underline) + "," + ColourOf(wb, font.color_index);
    } else {
        text += "\tfont=?";
    }
    // The fill pattern is the top six bits of border2; the two colours are packed seven bits each
    // in fill. A fill of 0x20C0 gives 0x40 = 64 for the first and 0x41 = 65 for the second.
    text += "\tfill=" + std::to_string(f.border2 >> 26) + "," + ColourOf(wb, f.fill & 0x7F) + "," +
            ColourOf(wb, (f.fill >> 7) & 0x7F);
    // Four line styles of four bits each, lowest first: left, right, top, bottom. A low half of
    // 0x1021 prints "1,2,0,1".
    text += "\tborders=" + std::to_string(f.border1 & 0x0F) + "," +
            std::to_string((f.border1 >> 4) & 0x0F) + "," +
            std::to_string((f.border1 >> 8) & 0x0F) + "," +
            std::to_string((f.border1 >> 12) & 0x0F);
    // Bits 0 to 2 are the horizontal alignment, bit 3 the wrap flag and bits 4 to 6 the vertical
    // alignment: 0x28 prints "align=0,2" and "wrap=1".
    text += "\talign=" + std::to_string(f.align & 0x07) + "," +
            std::to_string((f.align >> 4) & 0x07) + "\twrap=" + std::to_string((f.align >> 3) & 1) +
            "\tlocked=" + std::to_string(f.type_prot & XLS_XF_LOCKED) +
            "\thidden=" + std::to_string((f.type_prot & XLS_XF_HIDDEN) ? 1 : 0);
    const uint16_t* format = xls_get_number_format(wb, f.format, nullptr);
    // When the format's text is not found, the text of format 0 is shown instead, still beside the
    // XF's own format number.
    if (!format)
        format = xls_get_number_format(wb, 0, nullptr);
    text += "\tformat=" + std::to_string(f.format) + "," + Utf8(format);
    return text;
}

void DumpFormats(xls_file* wb, uint32_t index, std::string& out) {
    xls_sheet_t* sheet = wb->sheets[index];
    gdw_cell_cache_t* cells = &sheet->cells;
    const uint32_t count = gdw_cell_cache_count(cells);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t col = 0, row = 0;
        // Cells are visited by their place in the cache; a place that yields no key is passed
        // over.
        if (!gdw_cell_cache_key_at(cells, i, &col, &row))
            continue;
        ResultCode rc = kResultOk;
        uint16_t xf = kXlsNoXf;
        {
            // The cell handle lives only in this block, so it is gone before CellFormat runs. Only
            // the XF index is carried out, and it stays kXlsNoXf when no cell is obtained, which
            // makes CellFormat show the row's or column's index.
            auto_value_t cell(gdw_cell_cache_find_cell(cells, col, row, &rc));
            if (cell)
                xf = cell->xf;
        }
        out += "cell\t" + std::to_string(index) + "\t" + CellName(col, row) + "\t" +
               CellFormat(wb, sheet, col, row, xf) + "\n";
    }
}

std::string RangeName(const biff_selection_ref& r) {
    return CellName(r.first_col, r.first_row) + ":" + CellName(r.last_col, r.last_row);
}

void DumpLayout(xls_file* wb, uint32_t index, std::string& out) {
    xls_sheet_t* sheet = wb->sheets[index];
    const xls_sheet_book_t* sb = sheet->book;
    // Dump has already chosen by sheet type; this also requires the BOF to say worksheet, since
    // the fields read below come from the sheet's book data.
    if (!sb || sb->bof.type != kBiffBofWorksheet)
        return;
    const std::string at = std::to_string(index) + "\t";
    // Column 256 is one past the last column of the loop further down; its width is what is
    // printed as the default.
    out += "layout\t" + at + "default_row_height=" + std::to_string(sb->default_row_height) +
           "\tdefault_col_width=" + std::to_string(xls_col_width_twips(sheet, 256)) + "\n";
    uint32_t rwMac = 0;
    // The row limit is the field RowIndex reads at d + 8, here 4 header bytes plus 8 from the
    // record's start. Without INDEX it stays 0 and no row lines appear.
    if (sb->index_pos)
        (void)io_read_le32(wb->book->io, sb->index_pos + 12, &rwMac);
    // The second bound keeps a damaged row limit from running past the 65,536 rows a BIFF8 sheet
    // can have.
    for (uint32_t row = 0; row < rwMac && row < 65536; ++row) {
        biff_row_v2 r{};
        uint8_t isDefault = 1;
        // Rows that cannot be read and rows reported as default are both left out, so the lines
        // show only rows with settings of their own.
        if (xls_read_ROW_v2(&wb->pool, wb->book->io, sb->index_pos, row, &r, &isDefault) !=
                kResultOk ||
            isDefault)
            continue;
        uint32_t height = 0, top = 0;
        if (xls_get_row_height(sheet, row, &height, &top) != kResultOk)
            continue;
        // The ROW flags 0x20, 0x40 and 0x80 mean hidden, height set by hand and XF in use. Without
        // the last the index has no meaning and "-" is printed. The index is the low 12 bits:
        // 0xF00F gives 15.
        out += "row\t" + at + std::to_string(row + 1) + "\theight=" + std::to_string(height) +
               "\ttop=" + std::to_string(top) +
               "\thidden=" + std::to_string((r.flags & 0x20) ? 1 : 0) +
               "\tcustom=" + std::to_string((r.flags & 0x40) ? 1 : 0) +
               "\txf=" + ((r.flags & 0x80) ? std::to_string(r.xf & 0x0FFF) : std::string("-")) +
               "\n";
    }
    for (uint32_t col = 0; col < 256; ++col) {
        const xls_col_entry& c = sb->columns[col];
        if (!c.present)
            continue;
        // CellName with row 0 ends in the single digit 1, so dropping one character leaves the
        // letters: "AB1" becomes "AB".
        std::string name = CellName(col, 0);
        name.pop_back();
        out += "col\t" + at + name + "\twidth=" + std::to_string(xls_col_width_twips(sheet, col)) +
               "\tunits=" + std::to_string(c.width) + "\txf=" + std::to_string(c.xf) +
               "\thidden=" + std::to_string(c.options & XLS_COL_HIDDEN) + "\n";
    }
    const biff_window2& w = sb->window2;
    out += "window2\t" + at + "options=" + Hex(w.options) +
           "\tfrozen=" + std::to_string((w.options & BIFF_WINDOW2_FROZEN) ? 1 : 0) +
           "\tselected=" + std::to_string((w.options & BIFF_WINDOW2_SELECTED) ? 1 : 0) +
           "\ttop=" + CellName(w.left_col, w.top_row) + "\tzoom=" + std::to_string(w.zoom_normal) +
           "\n";
    const biff_pane& p = sb->pane;
    out += "pane\t" + at + "x=" + std::to_string(p.x) + "\ty=" + std::to_string(p.y) +
           "\ttopleft=" + CellName(p.left_col, p.top_row) +
           "\tactive=" + std::to_string(p.active_pane) + "\n";
    // The mask keeps the index within 0 to 3, one for each possible pane, whatever number the PANE
    // data holds.
    const biff_selection& sel = sb->selections[p.active_pane & 3];
    std::string ranges;
    for (uint32_t i = 0; i < sel.count; ++i) {
        if (i)
            ranges += ' ';
        ranges += RangeName(sel.refs[i]);
    }
    out += "selection\t" + at + "active=" + CellName(sel.active_col, sel.active_row) +
           "\tranges=" + (ranges.empty() ? std::string("-") : ranges) + "\n";

    xls_simple_array merged{};
    if (xls_get_merged_cells(sheet, &merged) == kResultOk) {
        const auto* rects = static_cast<const cell_rect_t*>(merged.data);
        for (uint32_t i = 0; i < merged.count; ++i)
            out += "merged\t" + at +
                   CellName(uint32_t(rects[i].first_col), uint32_t(rects[i].first_row)) + ":" +
                   CellName(uint32_t(rects[i].last_col), uint32_t(rects[i].last_row)) + "\n";
    }
    // Freed outside the test so that it happens on both outcomes; the zeroed start makes this
    // harmless when nothing was allocated.
    std::free(merged.data);

    xls_note_entry* notes = nullptr;
    uint32_t noteCount = 0;
    if (sb->index_pos && xls_list_notes(&wb->pool, wb->book->io, wb->book->rec[0], sb->index_pos,
                                        &notes, &noteCount) == kResultOk) {
        for (uint32_t i = 0; i < noteCount; ++i) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            std::string words = "?";
            // A comment whose text cannot be read still gets its line, with "?" for the words, and
            // the loop goes on. The text is a fresh allocation for each note and is freed within
            // the round.
            if (xls_read_note_text(&wb->pool, wb->book->io, wb->book->rec[0], sb->index_pos,
                                   notes[i].obj_id, &text, &length) == kResultOk)
                words = Utf8(text);
            std::free(text);
            out += "comment\t" + at + CellName(notes[i].col, notes[i].row) + "\t" + words + "\n";
        }
    }
    std::free(notes);

    bool isProtected = false;
    // The options come from a record that may be absent even when the protection state is known;
    // "-" tells that apart from options of 0.
    if (xls_is_sheet_protected(sheet, &isProtected) == kResultOk)
        out += "protection\t" + at + "protected=" + std::to_string(isProtected ? 1 : 0) +
               "\toptions=" +
               (sb->protection_present ? Hex(sb->protection_options) : std::string("-")) + "\n";
}

std::string Dump(xls_file* wb, bool formats, bool layout) {
    // Workbooks with this cache are dumped by the package code. The lines below need wb->book and
    // use it without a null test, so this must come first.
    if (gdw_cache_wb_get(wb))
        return SheetPackageDump(wb, formats, layout);
    const xls_book_t* book = wb->book;
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key + "\t" + value + "\n";
    };
    line("dates", wb->dates_1904 ? "1904" : "1900");
    line("write_protected", std::to_string(wb->write_protected));
    line("encrypted", std::to_string(book->encrypted));
    line("fonts", std::to_string(book->font_info.count));
    // The format and XF tables hang on wb->cells, which may be null; the count is then 0.
    line("formats", std::to_string(wb->cells ? wb->cells->format_info.count : 0));
    line("xfs", std::to_string(wb->cells ? wb->cells->xf_info.count : 0));
    line("styles", std::to_string(book->style_info.count));
    line("strings", std::to_string(book->sst.count));
    line("window1", Hex(book->window1_pos));
    line("sst", Hex(book->sst.position));
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        const xls_name_entry& name = wb->names[i];
        if (name.kind == XLS_NAME_RAW) {
            // A raw name was not parsed, so only its record position can be given. Numbers start
            // at 1 and are the same in the namedef lines, so the two can be matched.
            line("name", std::to_string(i + 1) + "\traw\t" + Hex(name.record_pos));
            continue;
        }
        // A name without a sheet applies to the whole workbook; -1 stands for that here.
        int32_t sheet = name.sheet ? xls_sheet_index(name.sheet) : -1;
        line("name", std::to_string(i + 1) + "\tparsed\t" + Utf8(name.text) + "\t" +
                         (sheet < 0 ? std::string("workbook") : "sheet " + std::to_string(sheet)));
    }
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        const xls_sheet_t* sheet = wb->sheets[i];
        const xls_sheet_book_t* sb = sheet->book;
        std::string text = std::to_string(i) + "\t" + Utf8(sheet->name) +
                           "\ttype=" + std::to_string(sheet->type) +
                           " visibility=" + std::to_string(sheet->visibility);
        if (sb) {
            text += " bof=" + Hex(sb->bof_pos) + " boundsheet=" + Hex(sb->boundsheet_pos) +
                    " substream=" + Hex(sb->bof.type);
            if (sb->bof.type == kBiffBofWorksheet) {
                text += " index=" + Hex(sb->index_pos) + " window2=" + Hex(sb->window2_pos) +
                        " note=" + Hex(sb->note_pos) + " protect=" + std::to_string(sb->protect) +
                        " charts=" + std::to_string(sb->chart_info.count) +
                        " drawings=" + std::to_string(sb->drawing_count) + " " + RowIndex(book, sb);
            }
        }
        line("sheet", text);
    }
    // A second pass, so that all sheet lines stand together before the longer layout and format
    // lines.
    for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
        if (wb->sheets[i]->type != XLS_SHEET_WORKSHEET)
            continue;
        if (layout)
            DumpLayout(wb, i, out);
        if (formats)
            DumpFormats(wb, i, out);
    }
    for (uint32_t i = 0; formats && i < wb->name_info.count; ++i) {
        const xls_name_entry& name = wb->names[i];
        if (name.kind != XLS_NAME_PARSED || wb->sheet_info.count == 0)
            continue;
        uint16_t* formula = nullptr;
        // A formula needs a sheet to be rendered from. A workbook-wide name has none and borrows
        // the first, which is why an empty sheet list was ruled out above. Relative references are
        // written as seen from A1.
        xls_sheet_t* at = name.sheet ? name.sheet : wb->sheets[0];
        // A definition that cannot be rendered is left out without ending the dump; its name line
        // has already been printed.
        if (xls_expr_to_input_str(at, 0, 0, &name.expr, &formula, nullptr) != kResultOk)
            continue;
        line("namedef", std::to_string(i + 1) + "\t" + Utf8(name.text) + "\t" + Utf8(formula));
        std::free(formula);
    }
    if (layout) {
        xls_sheet_t* active = xls_get_active_sheet(wb);
        line("active_sheet", active ? std::to_string(xls_sheet_index(active)) : "-");
    }
    uint32_t count = 0;
    const xls_apos_sheet* cells = xls_unsupported_cells(wb, &count);
    for (uint32_t i = 0; i < count; ++i)
        line("unsupported", std::to_string(xls_sheet_index(cells[i].sheet)) + "\t" +
                                CellName(cells[i].pos.col, cells[i].pos.row));
    return out;
}

/// One workbook's dump onto `out`; the exit status of a run on it alone.
int DumpFile(const std::string& path, const Options& options, ByteSink* out) {
    if (int failed = CheckInputFile(path))
        return failed;
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    if (rc == kResultOk)
        rc = file.Open(VFile::kRead);
    if (rc != kResultOk)
        return FailCode(path, rc);
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem);
    // The workbook reads through this VFile, so the file must stay open until after xls_close.
    zuv_io_get_from_vfile(&file, &pool.io);
    std::vector<uint16_t> password;
    if (options.Has("--password"))
        password = Utf16(options.Value("--password"));
    xls_file* wb = nullptr;
    // An absent option passes a null password, which differs from passing a text of no characters.
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                  password.empty() ? nullptr : password.data());
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    // Opened with what fits: the same note the verbs that open through the engine print.
    SheetNoteLeftOut(path, SheetLeftOutLines(wb));
    // The whole dump is held in memory, so a failed write is met only after the workbook and file
    // are closed and needs no cleanup.
    std::string text = Dump(wb, options.Has("--formats"), options.Has("--layout"));
    xls_close(wb);
    (void)file.Close();
    if (!out->Write(text))
        return FailStdout(out->Error());
    return 0;
}

} // namespace

int RunSheetDump(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--formats", false}, {"--layout", false}},
                       &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "sheet dump needs FILE");
    ByteSink out;
    const int status = ForEachFile(
        args, &out, [&](const std::string& path) { return DumpFile(path, options, &out); });
    // A failed write gives status 1 whatever the files themselves returned.
    return out.Failed() ? 1 : status;
}
