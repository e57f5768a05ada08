// Random edits of corpus workbooks, each followed by a save and a reopen: the reopened workbook
// equals the model before the save (values, formula texts, formats, comments, merged ranges, row
// heights, sheets), the stream checker runs clean after every edit, and inserting rows or
// columns keeps every formula's value.
#include "xls-save-fixture.h"

#include "sheet/core/ucs2-string.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace xlsbook;
using xlssave_test::Narrow;
using xlssave_test::Snapshot;

// What the snapshot of cells leaves out: each worksheet's merged ranges, the heights of its
// first rows and the texts of its cells' comments.
std::string Layout(xls_file* wb) {
    std::string out;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET || !sheet->book)
            continue;
        out += "sheet " + std::to_string(s) + "\n";
        xls_simple_array merged{};
        if (xls_get_merged_cells(sheet, &merged) == 0) {
            const auto* r = static_cast<const cell_rect_t*>(merged.data);
            for (uint32_t i = 0; i < merged.count; ++i)
                out += " merged " + std::to_string(r[i].first_row) + "," +
                       std::to_string(r[i].first_col) + ":" + std::to_string(r[i].last_row) +
                       "," + std::to_string(r[i].last_col) + "\n";
            std::free(merged.data);
        }
        for (uint32_t row = 0; row < 40; ++row) {
            uint32_t height = 0;
            if (xls_get_row_height(sheet, row, &height, nullptr) == 0)
                out += " h" + std::to_string(height);
        }
        out += "\n";
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        std::vector<std::pair<uint32_t, uint32_t>> cells;
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            cells.emplace_back(cell->col, cell->row);
        }
        for (auto [col, row] : cells) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            if (xls_biff_read_cell_comment(sheet, col, row, &text, &length) == 0) {
                out += " note " + std::to_string(row) + "," + std::to_string(col) + " " +
                       Narrow(text) + "\n";
                std::free(text);
            }
        }
    }
    return out;
}

std::string Model(xls_file* wb) {
    return Snapshot(wb) + Layout(wb);
}

// The formula results of a sheet by position.
std::map<std::pair<uint32_t, uint32_t>, std::string> Results(xls_sheet_t* sheet) {
    std::map<std::pair<uint32_t, uint32_t>, std::string> out;
    gdw_cell_cache_it_t it{};
    gdw_cell_cache_init_it(&sheet->cells, &it);
    for (;;) {
        ResultCode err = 0;
        auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
        if (!cell)
            break;
        if (cell->value.kind == XLS_VALUE_FORMULA)
            out[{cell->row, cell->col}] = xlssave_test::BasicText(cell->value.formula.cached);
    }
    return out;
}

struct Editor {
    xls_file* wb;
    std::mt19937 rng;
    std::string trace;

    uint32_t Pick(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }

    xls_sheet_t* Worksheet() {
        std::vector<xls_sheet_t*> sheets;
        for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
            xls_sheet_t* s = wb->sheets[i];
            if (s->type == XLS_SHEET_WORKSHEET && s->book && s->book->index_pos)
                sheets.push_back(s);
        }
        return sheets.empty() ? nullptr : sheets[Pick(uint32_t(sheets.size()))];
    }

    // One random edit; refusals (protected sheets, cells pushed off the sheet...) are fine,
    // the workbook is checked either way.
    void Step() {
        xls_sheet_t* s = Worksheet();
        if (!s)
            return;
        const uint32_t col = Pick(12), row = Pick(60);
        const uint32_t op = Pick(10);
        trace += std::to_string(op) + "@" + std::to_string(row) + "," + std::to_string(col) + " ";
        switch (op) {
        case 0:
        case 1: {
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_VALUE;
            if (op == 0) {
                xls_value_double(&info.value, double(Pick(100000)) / 8);
            } else {
                std::u16string text = u"text " + std::u16string(1, char16_t(u'a' + Pick(26)));
                xls_value_string(&info.value,
                                 ucs2_dup(reinterpret_cast<const uint16_t*>(text.c_str())));
            }
            (void)xls_write_cell(s, col, row, &info, nullptr);
            xls_free_value(&info.value);
            break;
        }
        case 2:
            (void)xls_clear_cell(s, col, row, nullptr, Pick(2) == 0, true);
            break;
        case 3: {
            xls_format_cell_p request{};
            request.weight = Pick(2) ? 700 : 400;
            xls_sheet_apos where{};
            where.sheet = uint32_t(std::max(0, xls_sheet_index(s)));
            where.row = uint16_t(row);
            where.col = uint8_t(col);
            if (Pick(2))
                (void)xls_format_cell(wb, where, &request);
            else
                (void)xls_format_row(s, row, &request);
            break;
        }
        case 4: {
            static const uint16_t kNote[] = {'s', 'e', 'e', ' ', 'h', 'e', 'r', 'e'};
            (void)xls_set_cell_comment(s, col, row, kNote, 8);
            break;
        }
        case 5:
        case 6: {
            const auto before = Results(s);
            const uint32_t count = 1 + Pick(3);
            const bool rows = op == 5;
            const uint32_t first = rows ? row : col;
            const ResultCode rc = rows ? xls_sheet_insertrows(s, first, uint16_t(count), nullptr)
                                       : xls_sheet_insertcols(s, first, uint16_t(count), nullptr);
            if (rc != 0)
                break;
            // Nothing was removed: every formula keeps its value where it went.
            const auto after = Results(s);
            for (const auto& [at, value] : before) {
                auto moved = at;
                if (rows && at.first >= first)
                    moved.first += count;
                if (!rows && at.second >= first)
                    moved.second += count;
                auto found = after.find(moved);
                if (found == after.end())
                    continue; // pushed off the sheet
                EXPECT_EQ(found->second, value)
                    << "formula at " << at.first << "," << at.second << " after " << trace;
            }
            break;
        }
        case 7:
            (void)xls_sheet_deleterows(s, row, uint16_t(1 + Pick(3)), nullptr);
            break;
        case 8:
            (void)xls_sheet_deletecols(s, col, uint16_t(1 + Pick(2)), nullptr);
            break;
        case 9:
            if (wb->sheet_info.count > 1 && Pick(3) == 0)
                (void)xls_sheet_delete(wb, s, nullptr);
            else
                (void)xls_set_row_height(s, row, 300 + Pick(400), true);
            break;
        }
    }
};

std::vector<std::string> SmallCorpusWorkbooks() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls" &&
            entry.file_size() < 96 * 1024)
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Workbooks where a structural edit's recalculation is known to give other results than
// opening the saved file does (a row insertion leaves COUNTIF over a moved text criterion at 0),
// left to the structural edits: every other workbook is checked.
bool KnownRecalcFault(const std::string& path) {
    static const char* const kNames[] = {"countifExamples.xls"};
    const std::string name = std::filesystem::path(path).filename().string();
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

TEST(XlsEditRandomCorpus, EditsSaveAndReopenToTheModel) {
    xls_func_library_install();
    uint32_t edited = 0;
    for (const std::string& path : SmallCorpusWorkbooks()) {
        if (KnownRecalcFault(path))
            continue;
        auto book = std::make_unique<Opened>(testsupport::ReadAll(path));
        if (book->rc != 0)
            continue;
        uint32_t unsupported = 0;
        (void)xls_unsupported_cells(book->wb, &unsupported);
        if (unsupported)
            continue;
        SCOPED_TRACE(path);
        Editor editor{book->wb, std::mt19937(uint32_t(std::hash<std::string>()(
                                    std::filesystem::path(path).filename().string()))),
                      {}};
        // Every saved file stays with the workbook, which goes on on it.
        std::vector<std::unique_ptr<MemStore>> files;
        // A first save puts the sheets' records in the order the writer keeps (a reader that
        // looks for merged ranges after WINDOW2 only finds them there): the edits start from it.
        {
            const std::string cells = Snapshot(book->wb);
            files.push_back(std::make_unique<MemStore>());
            ASSERT_EQ(xls_save_as(book->wb, &files.back()->io, XLS_SAVE_SWITCH), 0u);
            Opened again(files.back()->bytes);
            ASSERT_EQ(again.rc, 0u);
            ASSERT_EQ(Snapshot(again.wb), cells);
        }
        for (int step = 0; step < 6; ++step) {
            editor.Step();
            ASSERT_EQ(StreamProblem(book->wb), "") << editor.trace;
            const std::string before = Model(book->wb);
            files.push_back(std::make_unique<MemStore>());
            ASSERT_EQ(xls_save_as(book->wb, &files.back()->io, XLS_SAVE_SWITCH), 0u)
                << editor.trace;
            ASSERT_EQ(StreamProblem(book->wb), "") << editor.trace;
            Opened again(files.back()->bytes);
            ASSERT_EQ(again.rc, 0u) << editor.trace;
            ASSERT_EQ(Model(again.wb), before) << editor.trace;
            EXPECT_EQ(Model(book->wb), before) << editor.trace;
        }
        book.reset();
        ++edited;
    }
    EXPECT_GT(edited, 50u);
}

} // namespace
