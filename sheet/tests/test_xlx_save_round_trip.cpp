// Every corpus package that opens is saved twice through the module interface: once as it was
// opened and once after a script of edits (a row and a column inserted, a text, a formula and a
// number typed, a cell made bold, a row deleted, the first sheet renamed, a sheet inserted and
// another deleted, a comment added and one removed). Each saved file opens here again into the
// model that was saved (the checker reports where not); then one Python process
// (check_xlsx_round_trip.py) checks them all against the originals with outside readers: unzip, an
// XML parser, openpyxl and one LibreOffice run over every edited file.
#include "core/zip.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace test_xlx_save_round_trip {

namespace xlx_round_trip_test {

namespace fs = std::filesystem;

std::u16string Units(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
const uint16_t* U16(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// JSON string text of UTF-8.
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The model as the tests compare it: one line per sheet, cell, merged range, pane and comment.
std::vector<std::string> Snapshot(xls_file* wb) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < gdw_sheet_count(wb); i++) {
        xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        gdw_xls_sheet_t* s = gdw_sheet(sheet);
        lines.push_back("sheet " + xlxtest::Utf8(gdw_sheet_name(sheet)) + " state " +
                        std::to_string(gdw_sheet_get_state(sheet)) + " type " +
                        std::to_string(gdw_sheet_type(sheet)));
        if (!s)
            continue;
        const uint32_t count = gdw_cell_cache_count(&s->cells);
        for (uint32_t k = 0; k < count; k++) {
            ResultCode rc = kResultOk;
            auto_cell_t cell(gdw_cell_cache_access(&s->cells, k, &rc));
            if (!cell)
                break;
            xls_formula_bar_params p{};
            p.sheet = sheet;
            p.value = &cell->value;
            p.row = int32_t(cell->row);
            p.col = int32_t(cell->col);
            std::string text = "?";
            if (xls_create_formula_bar_str(&p, false) == kResultOk)
                text = xlxtest::Utf8(p.text);
            std::free(p.text);
            lines.push_back("  " + std::to_string(cell->col) + "," + std::to_string(cell->row) +
                            " xf " + std::to_string(cell->xf) + " " + text);
        }
        for (uint32_t k = 0; k < s->merged_cells.count; k++) {
            const auto* r = static_cast<const cell_rect_t*>(xls_array_access(&s->merged_cells, k));
            lines.push_back("  merged " + std::to_string(r->first_col) + "," +
                            std::to_string(r->first_row) + ":" + std::to_string(r->last_col) + "," +
                            std::to_string(r->last_row));
        }
        lines.push_back("  pane " + std::to_string(s->pane.x) + "," + std::to_string(s->pane.y) +
                        " " + std::to_string(s->pane.left_col) + "," +
                        std::to_string(s->pane.top_row));
        for (uint32_t k = 0; k < s->comments.count; k++) {
            const auto* c =
                static_cast<const gdw_cache_comment_t*>(xls_array_access(&s->comments, k));
            lines.push_back("  comment " + std::to_string(c->col) + "," + std::to_string(c->row) +
                            " " + xlxtest::Utf8(c->text));
        }
    }
    return lines;
}

// "" when the models are the same, else the first line that differs on either side.
std::string FirstDifference(const std::vector<std::string>& saved,
                            const std::vector<std::string>& reopened) {
    for (size_t i = 0; i < std::max(saved.size(), reopened.size()); i++) {
        const std::string a = i < saved.size() ? saved[i] : "(none)";
        const std::string b = i < reopened.size() ? reopened[i] : "(none)";
        if (a != b)
            return "saved " + a + " | reopened " + b;
    }
    return "";
}

// A module handle over its own scratch folder.
struct Handle {
    std::string folder;
    gdw_file* h = nullptr;
    explicit Handle(const std::string& scratch) : folder(scratch) {
        EXPECT_EQ(0, ::mkdir(folder.c_str(), 0700));
        EXPECT_EQ(kResultOk, gdw_get_file_instance(nullptr, U16(Units(folder)), &h));
    }
    ~Handle() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ResultCode Open(const std::string& path) {
        return gdw_open_file(h, U16(Units(path)), nullptr, nullptr);
    }
    ResultCode SaveAs(const std::string& path) {
        return gdw_save_file_as(h, U16(Units(path)), nullptr);
    }
};

ResultCode Type(gdw_file* h, int32_t col, int32_t row, const std::u16string& text) {
    gdw_cell_reference at{col, row};
    OSTX_TRY(gdw_select_cell(h, &at));
    int32_t error[2] = {};
    return gdw_set_cell_contents(h, U16(text), int32_t(text.size()), error);
}

ResultCode Bold(gdw_file* h) {
    gdw_cell_format* format = nullptr;
    OSTX_TRY(gdw_get_cell_format(h, &format));
    ResultCode rc = gdw_cell_format_set_boolean_value(format, GDW_FMT_BOLD, true);
    if (rc == kResultOk)
        rc = gdw_set_cell_format(h, format);
    (void)gdw_release_cell_format(&format);
    return rc;
}

// What the script did, for the checker: each step's code (0 done).
struct Edits {
    std::string renamed;
    std::string inserted;
    std::string deleted;
    bool typed = false;
    bool comment = false;
    std::string removed_comment;
};

// The script runs on the first sheet when it is a worksheet; a step the engine refuses (a
// protected sheet) leaves it out of what is checked.
Edits RunScript(gdw_file* h) {
    Edits e;
    xls_file* wb = h->workbook;
    bool chart = true;
    if (gdw_set_active_sheet(h, 0) != kResultOk ||
        gdw_chart_is_chart_sheet(h, 0, &chart) != kResultOk || chart)
        return e;
    xls_sheet_t* first = gdw_sheet_handle(wb, 0);
    const uint32_t sheets = gdw_sheet_count(wb);
    const std::string deleted =
        sheets >= 2 ? xlxtest::Utf8(gdw_sheet_name(gdw_sheet_handle(wb, sheets - 1))) : "";
    // A comment the file had goes; its cell is what the checker looks at.
    if (gdw_sheet(first) && gdw_sheet(first)->comments.count > 0) {
        const auto* c = static_cast<const gdw_cache_comment_t*>(
            xls_array_access(&gdw_sheet(first)->comments, 0));
        const uint32_t col = c->col, row = c->row;
        if (gdw_delete_cell_comment(first, col, row) == kResultOk)
            e.removed_comment = std::to_string(col) + "," + std::to_string(row);
    }
    if (gdw_insert_rows(h, 0, 2) != kResultOk || gdw_insert_cols(h, 0, 1) != kResultOk ||
        gdw_delete_rows(h, 1, 1) != kResultOk)
        return e;
    e.typed = Type(h, 0, 0, u"ostx & typed") == kResultOk && Bold(h) == kResultOk &&
              Type(h, 1, 0, u"=1+2") == kResultOk && Type(h, 2, 0, u"0.1") == kResultOk;
    e.comment = gdw_set_cell_comment(first, 3, 0, U16(u"ostx note & more")) == kResultOk;
    if (gdw_rename_sheet(h, 0, U16(u"Ed&it")) == kResultOk)
        e.renamed = "Ed&it";
    if (gdw_insert_sheet(h, int32_t(sheets)) == kResultOk) {
        e.inserted = xlxtest::Utf8(gdw_sheet_name(gdw_sheet_handle(wb, sheets)));
        if (gdw_set_active_sheet(h, int32_t(sheets)) != kResultOk ||
            Type(h, 0, 0, u"new sheet") != kResultOk)
            e.inserted.clear();
    }
    // The last sheet the file had goes, unless it was the first.
    if (!deleted.empty() && gdw_delete_sheet(h, int32_t(sheets) - 1) == kResultOk)
        e.deleted = deleted;
    (void)gdw_set_active_sheet(h, 0);
    return e;
}

// The corpus's packages in shards, each with its own checker and LibreOffice run, so that each
// stays within a minute on two cores. A package's cost follows the size of its parts unpacked
// (the cells' XML: read here three times, by openpyxl three times and by LibreOffice), so the
// shards are dealt by it: the largest package left goes to the shard with the fewest bytes so
// far. Every fifth package by name made one shard of large ones twice as long as the next; the
// largest package (bug62181.xlsx, 7 MB unpacked) still makes most of its shard's time.
constexpr unsigned kRoundTripShards = 12;

uintmax_t UnpackedSize(const std::string& path) {
    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    if (!zip)
        return fs::file_size(path);
    uintmax_t total = 0;
    for (int err = unzGoToFirstFile(zip); err == ZipOk; err = unzGoToNextFile(zip)) {
        ZipEntryInfo info{};
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != ZipOk)
            break;
        total += info.uncompressedSize;
    }
    unzClose(zip);
    return total;
}

std::vector<std::string> ShardOf(const std::vector<std::string>& all, unsigned shard) {
    std::vector<std::pair<uintmax_t, size_t>> by_size;
    for (size_t i = 0; i < all.size(); ++i)
        by_size.emplace_back(UnpackedSize(all[i]), i);
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uintmax_t> load(kRoundTripShards, 0);
    std::vector<size_t> mine;
    for (const auto& [size, i] : by_size) {
        const size_t least = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        load[least] += size;
        if (least == shard)
            mine.push_back(i);
    }
    std::sort(mine.begin(), mine.end());
    std::vector<std::string> files;
    for (size_t i : mine)
        files.push_back(all[i]);
    return files;
}
class XlxSaveRoundTripCorpusPeer : public testing::TestWithParam<unsigned> {};

TEST_P(XlxSaveRoundTripCorpusPeer, SavedPackagesReadAsTheyWereWithTheEdits) {
    testsupport::ScopedDir dir;
    const std::string root = dir.str();
    fs::create_directories(root + "/plain");
    fs::create_directories(root + "/edited");
    std::ofstream manifest(root + "/manifest.jsonl");
    uint32_t n = 0, saved = 0;
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm"))
            all.push_back(entry.path().string());
    }
    std::sort(all.begin(), all.end());
    const std::vector<std::string> files = ShardOf(all, GetParam());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string ext = fs::path(path).extension().string();
        const std::string plain = root + "/plain/" + std::to_string(n) + ext;
        const std::string edited = root + "/edited/" + std::to_string(n) + ext;
        const std::string scratch = root + "/s" + std::to_string(n);
        ++n;
        std::vector<std::string> plain_model, edited_model;
        Edits edits;
        {
            Handle h(scratch + "a");
            if (h.Open(path) != kResultOk)
                continue;
            const ResultCode rc = h.SaveAs(plain);
            // A workbook that left cells past the engine's edge out is never saved: the refusal
            // is its answer, and nothing else refuses.
            if (gdw_wb_left_out_cells(h.h->workbook)) {
                EXPECT_EQ(kErrCellsLeftOut, rc);
                EXPECT_FALSE(fs::exists(plain));
                continue;
            }
            EXPECT_EQ(kResultOk, rc);
            if (rc != kResultOk)
                continue;
            plain_model = Snapshot(h.h->workbook);
            edits = RunScript(h.h);
            const ResultCode edited_rc = h.SaveAs(edited);
            EXPECT_EQ(kResultOk, edited_rc);
            if (edited_rc != kResultOk)
                continue;
            edited_model = Snapshot(h.h->workbook);
        }
        ++saved;
        // The first line where the reopened model differs from the saved one; the checker
        // reports it with the other differences.
        std::string plain_differs, edited_differs;
        {
            Handle again(scratch + "b");
            ASSERT_EQ(kResultOk, again.Open(plain));
            plain_differs = FirstDifference(plain_model, Snapshot(again.h->workbook));
        }
        {
            Handle again(scratch + "c");
            ASSERT_EQ(kResultOk, again.Open(edited));
            edited_differs = FirstDifference(edited_model, Snapshot(again.h->workbook));
        }
        manifest << "{\"source\": " << Json(path) << ", \"plain\": " << Json(plain)
                 << ", \"edited\": " << Json(edited) << ", \"renamed\": " << Json(edits.renamed)
                 << ", \"inserted\": " << Json(edits.inserted)
                 << ", \"deleted\": " << Json(edits.deleted)
                 << ", \"typed\": " << (edits.typed ? "true" : "false")
                 << ", \"comment\": " << (edits.comment ? "true" : "false")
                 << ", \"removed_comment\": " << Json(edits.removed_comment)
                 << ", \"plain_model\": " << Json(plain_differs)
                 << ", \"edited_model\": " << Json(edited_differs) << "}\n";
    }
    manifest.close();
    // The whole list's bound (over 100 saved) in proportion to this shard's share.
    EXPECT_GT(saved * all.size(), 100u * files.size());
    const std::string command = std::string("/usr/bin/python3 ") + OSTX_SHEET_TESTS_DIR +
                                "/check_xlsx_round_trip.py " + root + "/manifest.jsonl " + root +
                                "/lo 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string report;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        report.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(0, status) << report;
    std::printf("%s", report.c_str());
}
INSTANTIATE_TEST_SUITE_P(Shards, XlxSaveRoundTripCorpusPeer, testing::Range(0u, kRoundTripShards));

} // namespace xlx_round_trip_test

} // namespace test_xlx_save_round_trip
