// ostx sheet dump FILE [--password P]: what opening a binary workbook reads, without cell
// values: the date system, protection and encryption, counts of fonts, number formats, XFs,
// styles and shared strings, the defined names (parsed or kept raw), each sheet with the stream
// positions of its BOF, BOUNDSHEET, INDEX and WINDOW2 and its row index, and the cells whose
// formulas the engine cannot compute.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "sheet-package.h"
#include "core/result-names.h"
#include "core/vfile.h"
#include "sheet/core/cell-text.h"
#include "sheet/core/utf8.h"
#include "sheet/core/wb-cache.h"
#include "sheet/core/wb-forms.h"
#include "sheet/core/zuv-io.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

namespace {

constexpr const char* kUsage = "sheet dump";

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

std::string CellName(uint32_t col, uint32_t row) {
    std::string letters;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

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
    if (!sb->index_pos)
        return "-";
    std::vector<uint8_t> record(kBiffRecordBuffer);
    if (gdw_read_record(book->io, sb->index_pos, record.data(), kBiffReadWhole) != kResultOk)
        return "?";
    uint32_t length = xls_rec_length(record.data());
    if (length < 16)
        return "?";
    const uint8_t* d = record.data() + 4;
    return "rows=" + std::to_string(xls_le32(d + 4)) + ".." + std::to_string(xls_le32(d + 8)) +
           " dbcells=" + std::to_string((length - 16) / 4);
}

std::string Dump(xls_file* wb) {
    if (gdw_cache_wb_get(wb))
        return SheetPackageDump(wb);
    const xls_book_t* book = wb->book;
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        out += key + "\t" + value + "\n";
    };
    line("dates", wb->dates_1904 ? "1904" : "1900");
    line("write_protected", std::to_string(wb->write_protected));
    line("encrypted", std::to_string(book->encrypted));
    line("fonts", std::to_string(book->font_info.count));
    line("formats", std::to_string(wb->cells ? wb->cells->format_info.count : 0));
    line("xfs", std::to_string(wb->cells ? wb->cells->xf_info.count : 0));
    line("styles", std::to_string(book->style_info.count));
    line("strings", std::to_string(book->sst.count));
    line("window1", Hex(book->window1_pos));
    line("sst", Hex(book->sst.position));
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        const xls_name_entry& name = wb->names[i];
        if (name.kind == XLS_NAME_RAW) {
            line("name", std::to_string(i + 1) + "\traw\t" + Hex(name.record_pos));
            continue;
        }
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
    uint32_t count = 0;
    const xls_apos_sheet* cells = xls_unsupported_cells(wb, &count);
    for (uint32_t i = 0; i < count; ++i)
        line("unsupported", std::to_string(xls_sheet_index(cells[i].sheet)) + "\t" +
                                CellName(cells[i].pos.col, cells[i].pos.row));
    return out;
}

} // namespace

int RunSheetDump(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 1)
        return FailUsage(kUsage, "sheet dump needs one FILE");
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
    if (options.Has("--password"))
        password = Utf16(options.Value("--password"));
    xls_file* wb = nullptr;
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                  password.empty() ? nullptr : password.data());
    if (rc != kResultOk) {
        (void)file.Close(); // read only: nothing to lose
        return FailCode(path, rc);
    }
    std::string text = Dump(wb);
    xls_close(wb);
    (void)file.Close();
    ByteSink out;
    if (!out.Write(text))
        return 1;
    return 0;
}
