// ostx sheet parts FILE [--password P]: the package's entries, one a line with the part type
// "[Content_Types].xml" gives it, then each sheet with its part and kind; and the package form
// of ostx sheet dump.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "sheet-package.h"
#include "sheet/core/utf8.h"
#include "sheet/core/wb-cache.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/zuv-io.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

namespace {

constexpr const char* kUsage = "sheet parts";

const char* const kTypeNames[] = {"styles",     "workbook",    "sharedStrings", "calcChain",
                                  "worksheet",  "chartsheet",  "dialogsheet",   "theme",
                                  "comments",   "vmlDrawing",  "chart",         "drawing",
                                  "chartshapes", "other"};

std::string Utf8(const uint16_t* text) {
    if (!text)
        return "";
    char* s = dup2utf8(text);
    std::string out = s ? s : "?";
    std::free(s);
    return EscapeName(out, false);
}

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
    if (gdw_xlx_open_part(p, "[Content_Types].xml", &source) != kResultOk)
        return;
    DXMLTokenizerItem item{};
    while (p->tokenizer->ParseItem(&item) == kXMLOk) {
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
    if (!p)
        return out;
    std::map<std::string, uint32_t> byName, byExt;
    ReadTypes(p, &byName, &byExt);
    for (uint32_t i = 0; i < p->entries.count; i++) {
        const auto* e = static_cast<const gdw_xlx_entry_t*>(xls_array_access(&p->entries, i));
        const std::string name = e->name;
        uint32_t type = GDW_PART_OTHER;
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
        out += "sheet\t" + std::to_string(i) + "\t" + Utf8(gdw_sheet_name(sheet)) +
               "\tkind=" + std::to_string(gdw_sheet_type(sheet)) + "\tpart=" +
               (ident && ident->part_name ? EscapeName(ident->part_name, false) : "-") + "\n";
    }
    return out;
}

std::string CellName(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

} // namespace

std::string SheetPackageDump(xls_file* wb) {
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key + "\t" + value + "\n";
    };
    uint32_t strings = 0;
    xls_array* offsets = nullptr;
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
    for (uint32_t i = 0; i < names->count; i++) {
        const auto* n = static_cast<const gdw_named_expr_t*>(xls_array_access(names, i));
        line("name", std::to_string(i + 1) + "\t" + (n->parsed ? "parsed" : "text") + "\t" +
                         Utf8(n->name) + "\t" +
                         (n->scope ? "sheet " + std::to_string(n->scope - 1)
                                   : std::string("workbook")));
    }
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
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 1)
        return FailUsage(kUsage, "sheet parts needs one FILE");
    const std::string& path = args[0];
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
    zuv_io_get_from_vfile(&file, &pool.io);
    std::vector<uint16_t> password;
    if (options.Has("--password")) {
        uint16_t* wide = dup2ucs2(options.Value("--password").c_str());
        for (const uint16_t* q = wide; q && *q; ++q)
            password.push_back(*q);
        std::free(wide);
        password.push_back(0);
    }
    xls_file* wb = nullptr;
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                  password.empty() ? nullptr : password.data());
    if (rc == kResultOk && !gdw_xlx_package(wb)) {
        xls_close(wb);
        rc = kErrXlxNotWorkbook;
    }
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    std::string text = Parts(wb);
    xls_close(wb);
    (void)file.Close();
    ByteSink out;
    return out.Write(text) ? 0 : 1;
}
