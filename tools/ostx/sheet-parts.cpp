// ostx sheet parts FILE [--password P] [--plan]: the package's entries, one a line with the part
// type "[Content_Types].xml" gives it, then each sheet with its part and kind (or, with --plan,
// the parts a save of the workbook as opened would write); and the package form of ostx sheet
// dump.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "sheet-book.h"
#include "sheet-package.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-write-book.h"
#include "sheet/formats/xlx-write.h"

namespace {

// Prints what the engine holds of a package workbook, as text lines built from its package and its
// caches. RunSheetParts opens the file, makes sure it is a package, and prints either Parts, which
// joins the zip entries with their declared types, or Plan, which runs the preparation of a save
// without writing anything. SheetPackageDump is a separate entry for a workbook that its caller
// has opened; it lists the workbook-wide facts and then calls DumpLayout and DumpFormats for each
// worksheet. The helpers between them turn engine values into text and change nothing in the
// workbook.
constexpr const char* kUsage = "sheet parts";

// Indexed by part type, so the order must follow the GDW_PART values; a new type needs its name at
// the same place.
const char* const kTypeNames[] = {
    "styles", "workbook", "sharedStrings", "calcChain", "worksheet", "chartsheet",  "dialogsheet",
    "theme",  "comments", "vmlDrawing",    "chart",     "drawing",   "chartshapes", "other"};

// Null text gives an empty string and a failed conversion gives "?", so a line keeps its number of
// fields. The converted copy is freed here before the escaped text is returned.
std::string Utf8(const uint16_t* text) {
    if (!text)
        return "";
    char* s = dup2utf8(text);
    std::string out = s ? s : "?";
    std::free(s);
    return EscapeName(out, false);
}

// Changes only ASCII letters; the bytes of other UTF-8 characters stay as they are. Part names and
// extensions are lowered both when stored and when looked up, so "Sheet1.XML" finds "sheet1.xml".
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Part types by part name (Override) and by extension (Default), from "[Content_Types].xml".
void ReadTypes(gdw_zfile_ident_t* p, std::map<std::string, uint32_t>* byName,
               std::map<std::string, uint32_t>* byExt) {
    gdw_xlx_part_source_t source{};
    // When the part cannot be opened both maps stay empty, and Parts then lists every entry with
    // its default type.
    if (gdw_xlx_open_part(p, "[Content_Types].xml", &source) != kResultOk)
        return;
    DXMLTokenizerItem item{};
    while (p->tokenizer->ParseItem(&item) == kXMLOk) {
        // Both forms of the tag are taken, since an entry may be written as an empty element or as
        // a start tag with a separate end.
        if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag)
            continue;
        const std::string name(item.name, item.length);
        const char* ct = item.GetXMLAttrValue("ContentType");
        if (!ct)
            continue;
        const uint32_t type =
            gdw_xlx_content_type_to_part_type(ct, uint32_t(std::string(ct).size()));
        if (name == "Override") {
            const char* part = item.GetXMLAttrValue("PartName");
            // Part names are stored without their leading slash, because the entry names they are
            // compared with are written without one: "/xl/workbook.xml" is kept as
            // "xl/workbook.xml".
            if (part)
                (*byName)[Lower(part[0] == '/' ? part + 1 : part)] = type;
        } else if (name == "Default") {
            const char* ext = item.GetXMLAttrValue("Extension");
            if (ext)
                (*byExt)[Lower(ext)] = type;
        }
    }
}

std::string Parts(xls_file* wb) {
    gdw_zfile_ident_t* p = gdw_xlx_package(wb);
    std::string out;
    // A workbook without a package gives empty text, not an error.
    if (!p)
        return out;
    std::map<std::string, uint32_t> byName, byExt;
    ReadTypes(p, &byName, &byExt);
    for (uint32_t i = 0; i < p->entries.count; i++) {
        const auto* e = static_cast<const gdw_xlx_entry_t*>(xls_array_access(&p->entries, i));
        const std::string name = e->name;
        uint32_t type = GDW_PART_OTHER;
        // A type given to the part by name wins over the one for its extension. The extension is
        // what follows the last dot, so "xl/media/a.b.png" is looked up as "png"; an entry found
        // in neither map stays "other".
        if (auto it = byName.find(Lower(name)); it != byName.end()) {
            type = it->second;
        } else if (size_t dot = name.rfind('.'); dot != std::string::npos) {
            if (auto ext = byExt.find(Lower(name.substr(dot + 1))); ext != byExt.end())
                type = ext->second;
        }
        out += "part\t" + EscapeName(name, false) + "\t" + kTypeNames[type] + "\n";
    }
    for (uint32_t i = 0; i < gdw_sheet_count(wb); i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
        // Sheets are numbered from 0 here. A sheet with no known part shows "-", so the field is
        // there in any case.
        out += "sheet\t" + std::to_string(i) + "\t" + Utf8(gdw_sheet_name(sheet)) +
               "\tkind=" + std::to_string(gdw_sheet_type(sheet)) +
               "\tpart=" + (ident && ident->part_name ? EscapeName(ident->part_name, false) : "-") +
               "\n";
    }
    return out;
}

// Indexed by the state of a plan entry; Plan prints "?" for a state beyond the last name.
const char* const kStateNames[] = {"new", "merge", "drop", "copy"};

// The writer of an entry in words.
const char* WriterName(gdw_xlx_writer_fn w) {
    static const struct {
        gdw_xlx_writer_fn fn;
        const char* name;
    } kWriters[] = {
        {gdw_xlx_write_copy, "copy"},
        {gdw_xlx_write_content_types, "contentTypes"},
        {gdw_xlx_write_package_rels, "packageRels"},
        {gdw_xlx_write_workbook_rels, "workbookRels"},
        {gdw_xlx_write_sheet_rels, "sheetRels"},
        {gdw_xlx_write_chartsheet_rels, "chartsheetRels"},
        {gdw_xlx_write_drawing_rels, "drawingRels"},
        {gdw_xlx_write_workbook, "workbook"},
        {gdw_xlx_write_shared_strings, "sharedStrings"},
        {gdw_xlx_write_calc_chain, "calcChain"},
        {gdw_xlx_write_styles, "styles"},
        {gdw_xlx_write_worksheet, "worksheet"},
        {gdw_xlx_write_chartsheet, "chartsheet"},
        {gdw_xlx_write_comments, "comments"},
        {gdw_xlx_write_vml_drawing, "vmlDrawing"},
        {gdw_xlx_write_drawing, "drawing"},
        {gdw_xlx_write_chart, "chart"},
    };
    for (const auto& w2 : kWriters)
        if (w2.fn == w)
            return w2.name;
    return "-";
}

// The save plan, one entry a line: name, kind, state, content type, writer.
ResultCode Plan(xls_file* wb, std::string* out) {
    gdw_zfile_ident_t* p = gdw_xlx_package(wb);
    if (!p)
        return kErrMissingObject;
    // The context is initialised before the preparation fills its plan and is freed below whether
    // or not that worked, so there must be no return in between.
    gdw_xlx_write_ctx ctx;
    gdw_xlx_write_ctx_init(&ctx, wb, p);
    const ResultCode rc = gdw_xlx_prepare_save(&ctx, wb, p);
    // The result code is part of the loop condition, so a failed preparation adds no lines from a
    // half-made plan.
    for (uint32_t i = 0; rc == kResultOk && i < ctx.plan.count; ++i) {
        const auto* e = static_cast<const gdw_xlx_part_entry*>(xls_array_access(&ctx.plan, i));
        // An entry in state 3 is copied whatever its kind's writer.
        const gdw_xlx_writer_fn writer = e->state == GDW_PLAN_COPY ? gdw_xlx_write_copy : e->writer;
        *out += "plan\t" + EscapeName(e->name, false) + "\t" +
                kTypeNames[e->kind <= GDW_PART_OTHER ? e->kind : GDW_PART_OTHER] + "\t" +
                (e->state < 4 ? kStateNames[e->state] : "?") + "\t" +
                (e->content_type ? e->content_type : "-") + "\t" +
                (e->state == GDW_PLAN_LEAVE_OUT ? "-" : WriterName(writer)) + "\n";
    }
    gdw_xlx_write_ctx_free(&ctx);
    return rc;
}

// Turns a column and row counted from 0 into an A1 name. Letters have no zero digit, hence the c -
// 1 in each step: column 27 starts with c = 28, gives B, goes on with c = 1, gives A, and ends as
// "AB". Column 25 gives "Z" and column 26 "AA".
std::string CellName(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Byte 0 of the colour is left out and the other three are printed as hex, so FF 12 AB 00 gives
// "12AB00". Six digits and the closing zero fit the buffer.
std::string Rgb(const uint8_t c[4]) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c[1], c[2], c[3]);
    return buffer;
}

// The cast is unchecked, so T must be the type the array was filled with. A null from
// xls_array_access is passed on, and callers whose index comes from the workbook test for it.
template <typename T> const T* At(xls_array* a, uint32_t i) {
    return static_cast<const T*>(xls_array_access(a, i));
}

// The workbook's own formats are searched first, so one of them wins over a built-in format of the
// same id. An id found in neither place is shown as "General".
std::string FormatText(xls_file* wb, uint32_t id) {
    xls_array* list = gdw_cache_nf(wb);
    for (uint32_t i = 0; i < list->count; i++)
        if (At<gdw_cache_numfmt_t>(list, i)->id == id)
            return Utf8(At<gdw_cache_numfmt_t>(list, i)->text);
    const uint16_t* builtin = xls_default_format_by_index(id, nullptr);
    return builtin ? Utf8(builtin) : std::string("General");
}

/// One cell's format in the words of the binary dump.
std::string CellFormat(xls_file* wb, uint32_t xfIndex) {
    // The cell's index leads to an XF, and the XF holds further indexes into the font, fill and
    // border lists. Each lookup is checked on its own, so one bad index prints "?" for that part
    // and the other fields still appear.
    const auto* xf = At<gdw_cache_xf_t>(gdw_cache_cell_xfs(wb), xfIndex);
    if (!xf)
        return "xf=" + std::to_string(xfIndex) + "	missing";
    std::string text = "xf=" + std::to_string(xfIndex);
    if (const auto* font = At<gdw_cache_font_t>(gdw_cache_fonts(wb), xf->font)) {
        // Boldness is printed as a weight, 700 or 400, and italics as 1 or 0.
        text += "\tfont=" + Utf8(font->name) + "," + std::to_string(font->size_twips) + "," +
                std::to_string((font->flags & GDW_FONT_BOLD) ? 700 : 400) + "," +
                std::to_string((font->flags & GDW_FONT_ITALIC) ? 1 : 0) + "," +
                std::to_string(font->underline) + "," + Rgb(font->color);
    } else {
        text += "\tfont=?";
    }
    if (const auto* fill = At<gdw_cache_fill_t>(gdw_cache_fills(wb), xf->fill))
        text +=
            "\tfill=" + std::to_string(fill->pattern) + "," + Rgb(fill->fg) + "," + Rgb(fill->bg);
    else
        text += "\tfill=?";
    if (const auto* b = At<gdw_cache_border_t>(gdw_cache_borders(wb), xf->border))
        text += "\tborders=" + std::to_string(b->style[0]) + "," + std::to_string(b->style[1]) +
                "," + std::to_string(b->style[2]) + "," + std::to_string(b->style[3]);
    else
        text += "\tborders=?";
    text += "\talign=" + std::to_string(xf->halign) + "," + std::to_string(xf->valign) +
            "\twrap=" + std::to_string((xf->align_flags & GDW_XF_WRAP) ? 1 : 0) +
            "\tlocked=" + std::to_string((xf->flags & GDW_XF_LOCKED) ? 1 : 0) +
            "\thidden=" + std::to_string((xf->flags & GDW_XF_HIDDEN) ? 1 : 0) +
            "\tformat=" + std::to_string(xf->numfmt_id) + "," + FormatText(wb, xf->numfmt_id);
    return text;
}

void DumpFormats(xls_file* wb, uint32_t index, std::string& out) {
    gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, index));
    const uint32_t count = gdw_cell_cache_count(&s->cells);
    for (uint32_t i = 0; i < count; ++i) {
        ResultCode rc = kResultOk;
        xls_cell_t* cell = gdw_cell_cache_access(&s->cells, i, &rc);
        // A cell that cannot be had is passed over and the listing goes on with the next.
        if (!cell)
            continue;
        // Copied out before the cell is unpinned, because the pointer must not be used once the
        // cache is free to drop the cell.
        const uint32_t col = cell->col, row = cell->row, xf = cell->xf;
        gdw_cell_unpin(cell);
        out += "cell\t" + std::to_string(index) + "\t" + CellName(col, row) + "\t" +
               CellFormat(wb, xf) + "\n";
    }
}

void DumpLayout(xls_file* wb, uint32_t index, std::string& out) {
    gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, index));
    const std::string at = std::to_string(index) + "\t";
    out += "layout\t" + at + "default_row_height=" + std::to_string(s->default_row_height) +
           "\tdefault_col_width=" + std::to_string(s->default_col_width) + "\n";
    // Lists just the rows that have an entry of their own; the defaults in the line above hold for
    // the rest. Row numbers are printed from 1, and the XF is shown only if the row's flag says it
    // has one.
    for (uint32_t i = 0; i < s->row_infos.count; i++) {
        const auto* r = At<gdw_row_info_t>(&s->row_infos, i);
        out += "row\t" + at + std::to_string(r->row + 1) + "\theight=" + std::to_string(r->height) +
               "\thidden=" + std::to_string((r->flags & GDW_ROW_HIDDEN) ? 1 : 0) +
               "\tcustom=" + std::to_string((r->flags & GDW_ROW_EXPLICIT) ? 1 : 0) +
               "\txf=" + ((r->flags & GDW_ROW_HAS_XF) ? std::to_string(r->xf) : std::string("-")) +
               "\n";
    }
    for (uint32_t i = 0; i < s->col_infos.count; i++) {
        const auto* c = At<gdw_col_info_t>(&s->col_infos, i);
        // Column letters come from naming the cell in row 0 and cutting off its last character:
        // column 2 gives "C1" and then "C". Row 0 prints as the single digit 1, so one pop_back is
        // enough.
        std::string first = CellName(c->first, 0), last = CellName(c->last, 0);
        first.pop_back();
        last.pop_back();
        char width[32];
        // The stored width is divided by the sheet's character unit. A unit of 0 prints a width of
        // 0, which avoids the division.
        std::snprintf(width, sizeof width, "%.10g",
                      s->char_width_unit ? c->width / s->char_width_unit : 0.0);
        out += "col\t" + at + first + ":" + last + "\twidth=" + width +
               "\txf=" + std::to_string(c->xf) + "\thidden=" + std::to_string(c->hidden) + "\n";
    }
    const biff_window2& w = s->window;
    out += "window2\t" + at +
           "frozen=" + std::to_string((w.options & BIFF_WINDOW2_FROZEN) ? 1 : 0) +
           "\tselected=" + std::to_string((w.options & BIFF_WINDOW2_SELECTED) ? 1 : 0) +
           "\ttop=" + CellName(w.left_col, w.top_row) + "\n";
    // Printed for each worksheet, with or without a pane; the frozen flag in the window2 line
    // tells whether the split is a frozen one.
    const biff_pane& p = s->pane;
    out += "pane\t" + at + "x=" + std::to_string(p.x) + "\ty=" + std::to_string(p.y) +
           "\ttopleft=" + CellName(p.left_col, p.top_row) +
           "\tactive=" + std::to_string(p.active_pane) + "\n";
    out += "selection\t" + at +
           "active=" + CellName(uint32_t(s->sel.active_col), uint32_t(s->sel.active_row)) +
           "\tranges=" + CellName(uint32_t(s->sel.first_col), uint32_t(s->sel.first_row)) + ":" +
           CellName(uint32_t(s->sel.last_col), uint32_t(s->sel.last_row)) + "\n";
    for (uint32_t i = 0; i < s->merged_cells.count; i++) {
        const auto* m = At<cell_rect_t>(&s->merged_cells, i);
        out += "merged\t" + at + CellName(uint32_t(m->first_col), uint32_t(m->first_row)) + ":" +
               CellName(uint32_t(m->last_col), uint32_t(m->last_row)) + "\n";
    }
    for (uint32_t i = 0; i < s->comments.count; i++) {
        const auto* c = At<gdw_cache_comment_t>(&s->comments, i);
        out += "comment\t" + at + CellName(c->col, c->row) + "\t" + Utf8(c->text) + "\n";
    }
    out += "protect\t" + at + std::to_string(s->is_protected) + "\n";
}

} // namespace

std::string SheetPackageDump(xls_file* wb, bool formats, bool layout) {
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key + "\t" + value + "\n";
    };
    uint32_t strings = 0;
    xls_array* offsets = nullptr;
    // Only the number of shared strings is wanted, so the first output is turned down with null.
    // Without an offsets array the count is 0.
    gdw_cache_sst(wb, nullptr, &offsets);
    strings = offsets ? offsets->count : 0;
    line("dates", gdw_wb_use_1904(wb) ? "1904" : "1900");
    line("write_protected", std::to_string(gdw_wb_is_write_protected(wb) ? 1 : 0));
    line("fonts", std::to_string(gdw_cache_fonts(wb)->count));
    line("formats", std::to_string(gdw_cache_nf(wb)->count));
    line("xfs", std::to_string(gdw_cache_cell_xfs(wb)->count));
    line("styles", std::to_string(gdw_cache_style_xfs(wb)->count));
    line("strings", std::to_string(strings));
    const xls_array* names = gdw_cache_named_exprs(wb);
    // Names are numbered from 1, while sheets are numbered from 0. A scope of 0 means the whole
    // workbook and any other value is the sheet number plus 1, so scope 3 prints "sheet 2".
    for (uint32_t i = 0; i < names->count; i++) {
        const auto* n = static_cast<const gdw_named_expr_t*>(xls_array_access(names, i));
        line("name",
             std::to_string(i + 1) + "\t" + (n->parsed ? "parsed" : "text") + "\t" + Utf8(n->name) +
                 "\t" +
                 (n->scope ? "sheet " + std::to_string(n->scope - 1) : std::string("workbook")));
    }
    // The summary of every sheet comes first, of whatever type; the details follow in a second
    // pass that takes worksheets alone.
    for (uint32_t i = 0; i < gdw_sheet_count(wb); i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_xls_sheet_t* s = gdw_sheet(sheet);
        const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
        line("sheet", std::to_string(i) + "\t" + Utf8(gdw_sheet_name(sheet)) +
                          "\ttype=" + std::to_string(s->type) +
                          " visibility=" + std::to_string(s->visibility) + " part=" +
                          (ident && ident->part_name ? EscapeName(ident->part_name, false)
                                                     : std::string("-")) +
                          " used=" + CellName(s->first_col, s->first_row) + ":" +
                          CellName(s->last_col, s->last_row) +
                          " cells=" + std::to_string(gdw_cell_cache_count(&s->cells)) +
                          " protect=" + std::to_string(s->is_protected));
    }
    for (uint32_t i = 0; i < gdw_sheet_count(wb); ++i) {
        if (gdw_sheet_type(gdw_sheet_handle(wb, i)) != GDW_SHEET_WORKSHEET)
            continue;
        // For each worksheet the layout comes before the cell formats, so with both options the
        // lines of one sheet stay together.
        if (layout)
            DumpLayout(wb, i, out);
        if (formats)
            DumpFormats(wb, i, out);
    }
    if (layout) {
        xls_sheet_t* active = gdw_get_active_sheet(wb);
        line("active_sheet", active ? std::to_string(gdw_sheet_index(active)) : "-");
    }
    uint32_t count = 0;
    const xls_apos_sheet* cells = gdw_unsupported_cells(wb, &count);
    for (uint32_t i = 0; i < count; ++i)
        line("unsupported", std::to_string(xls_sheet_index(cells[i].sheet)) + "\t" +
                                CellName(cells[i].pos.col, cells[i].pos.row));
    return out;
}

int RunSheetParts(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--plan", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 1)
        return FailUsage(kUsage, "sheet parts needs one FILE");
    const std::string& path = args[0];
    if (int failed = CheckInputFile(path))
        return failed;
    // The workbook reads through this file by way of the pool's io, so the file has to stay open
    // until xls_close has run. Each way out below keeps that order.
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    if (rc == kResultOk)
        rc = file.Open(VFile::kRead);
    if (rc != kResultOk)
        return FailCode(path, rc);
    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem);
    zuv_io_get_from_vfile(&file, &pool.io);
    std::vector<uint16_t> password;
    if (options.Has("--password")) {
        uint16_t* wide = dup2ucs2(options.Value("--password").c_str());
        // The units are copied up to their zero and a zero is added, since xls_open takes no
        // length. With the option given the vector is therefore not empty even for an empty
        // password, and the reader gets a pointer and not null.
        for (const uint16_t* q = wide; q && *q; ++q)
            password.push_back(*q);
        std::free(wide);
        password.push_back(0);
    }
    xls_file* wb = nullptr;
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                  password.empty() ? nullptr : password.data());
    // The reader may also accept a workbook that is not a package. That one is closed again at
    // once and reported as an error, because both listings need the package.
    if (rc == kResultOk && !gdw_xlx_package(wb)) {
        xls_close(wb);
        rc = kErrXlxNotWorkbook;
    }
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    // Opened with what fits: the note every verb gives.
    SheetNoteLeftOut(path, SheetLeftOutLines(wb));
    std::string text;
    if (options.Has("--plan")) {
        rc = Plan(wb, &text);
    } else {
        text = Parts(wb);
    }
    // The text is complete by now and holds its own copies, so the workbook can go before the
    // result is looked at; a failed plan thus needs no closing of its own.
    xls_close(wb);
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    (void)file.Close();
    // Output starts only after everything has succeeded, so a failure leaves no partial listing
    // behind.
    ByteSink out;
    return out.Write(text) ? 0 : 1;
}
