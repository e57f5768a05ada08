// Random edits of binary workbooks for the edit-save-reopen tests: cell writes, clears,
// formats, comments, row, column and sheet insertions and deletions, each checked for the
// formulas it must leave alone (those none of whose cells went keep their values), and a
// workbook's model as one text (cells, names, sheets, merged ranges, row heights, comments).
#pragma once

#include "xls-save-fixture.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/xls-expr.h"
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
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace xlsrandom {

using xlssave_test::Narrow;
using xlssave_test::Snapshot;

/// What the snapshot of cells leaves out: each worksheet's merged ranges, the heights of its
/// first rows and the texts of its cells' comments.
inline std::string Layout(xls_file* wb) {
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
                       std::to_string(r[i].first_col) + ":" + std::to_string(r[i].last_row) + "," +
                       std::to_string(r[i].last_col) + "\n";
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

inline std::string Model(xls_file* wb) {
    return Snapshot(wb) + Layout(wb);
}

/// The formula results of a sheet by position.
inline std::map<std::pair<uint32_t, uint32_t>, std::string> Results(xls_sheet_t* sheet) {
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

/// A formula cell with its result and the cells it reads. A formula whose reads cannot be told
/// from its tokens alone (names, shared formulas, 3-D ranges, functions that read positions or
/// change by themselves) is opaque: no edit is expected to keep its value.
struct FormulaReads {
    xls_sheet_t* sheet = nullptr;
    uint32_t row = 0;
    uint32_t col = 0;
    std::string value;
    std::vector<std::pair<xls_sheet_t*, cell_rect_t>> reads;
    bool opaque = false;
};

inline bool ReadsPositions(int32_t number) {
    // ROW, COLUMN, RAND, NOW, OFFSET, CELL, INDIRECT, TODAY, INFO.
    static const int32_t kNumbers[] = {8, 9, 63, 74, 78, 125, 148, 221, 244};
    return std::find(std::begin(kNumbers), std::end(kNumbers), number) != std::end(kNumbers);
}

inline void CollectReads(const xls_packed_expr_t* packed, cell_t base, FormulaReads* f) {
    if (!packed || !xls_is_parsed_expr(packed) || !packed->nodes) {
        f->opaque = true;
        return;
    }
    for (uint16_t i = 0; i < packed->count; ++i) {
        const xls_expr_t* node = expr_from_idx(packed, i);
        switch (expr_op(node)) {
        case XLS_OP_CELLREF: {
            const xls_cell_ref_t* ref = expr_cellref(node);
            if (xls_sheet_is_marker(ref->sheet))
                break; // reads as #REF! whatever happens
            cell_t at{};
            expr_abs_pos(&at, ref, &base);
            f->reads.push_back(
                {ref->sheet ? ref->sheet : f->sheet, cell_rect_t{at.row, at.col, at.row, at.col}});
            break;
        }
        case XLS_OP_CONSTANT: {
            const xls_value_t* v = expr_constant(node);
            if (!v || v->kind != XLS_VALUE_RANGE || !v->range)
                break;
            cell_rect_t rect{};
            xls_sheet_t* first = nullptr;
            xls_sheet_t* last = nullptr;
            expr_range_to_rect(v->range, &base, f->sheet, &rect, &first, &last);
            if (first != last || xls_sheet_is_marker(first))
                f->opaque = true;
            else
                f->reads.push_back({first, rect});
            break;
        }
        case XLS_OP_FUNC:
            if (ReadsPositions(node->u.func.number))
                f->opaque = true;
            break;
        case XLS_OP_NAME:
        case XLS_OP_EXTERN_NAME:
        case XLS_OP_SHARED:
        case XLS_OP_ARRAY:
        case XLS_OP_RANGE:
        case XLS_OP_ISECT:
        case XLS_OP_UNKNOWN:
            f->opaque = true;
            break;
        default:
            break;
        }
    }
}

/// Every formula of the workbook's worksheets with what it reads.
inline std::vector<FormulaReads> Formulas(xls_file* wb) {
    std::vector<FormulaReads> out;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET)
            continue;
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            if (cell->value.kind != XLS_VALUE_FORMULA)
                continue;
            FormulaReads f;
            f.sheet = sheet;
            f.row = cell->row;
            f.col = cell->col;
            f.value = xlssave_test::BasicText(cell->value.formula.cached);
            CollectReads(&cell->value.formula.expr, cell_t{int32_t(cell->row), int32_t(cell->col)},
                         &f);
            out.push_back(std::move(f));
        }
    }
    return out;
}

/// What a deletion takes away: a band of rows or columns of one sheet, or the whole sheet.
struct Removal {
    xls_sheet_t* sheet = nullptr;
    enum Kind { kRows, kCols, kSheet } kind = kRows;
    uint32_t first = 0;
    uint32_t count = 0;

    bool Touches(xls_sheet_t* s, const cell_rect_t& r) const {
        if (s != sheet)
            return false;
        const uint32_t end = first + count;
        switch (kind) {
        case kRows:
            return uint32_t(r.last_row) >= first && uint32_t(r.first_row) < end;
        case kCols:
            return uint32_t(r.last_col) >= first && uint32_t(r.first_col) < end;
        default:
            return true;
        }
    }
    /// Where a cell that stays goes; false for a cell that went.
    bool Moves(xls_sheet_t* s, uint32_t* row, uint32_t* col) const {
        if (s != sheet)
            return true;
        if (kind == kSheet)
            return false;
        uint32_t& at = kind == kRows ? *row : *col;
        if (at >= first + count)
            at -= count;
        else if (at >= first)
            return false;
        return true;
    }
};

/// The formulas an edit must leave at their values: none of whose cells went, directly or
/// through another formula, and none opaque.
inline std::vector<const FormulaReads*> Untouched(const std::vector<FormulaReads>& formulas,
                                                  const Removal& removal) {
    std::vector<bool> touched(formulas.size());
    for (size_t i = 0; i < formulas.size(); ++i) {
        const FormulaReads& f = formulas[i];
        const cell_rect_t own{int32_t(f.row), int32_t(f.col), int32_t(f.row), int32_t(f.col)};
        touched[i] = f.opaque || removal.Touches(f.sheet, own) ||
                     std::any_of(f.reads.begin(), f.reads.end(),
                                 [&](const auto& r) { return removal.Touches(r.first, r.second); });
    }
    // Whatever reads a touched formula is touched too, until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < formulas.size(); ++i) {
            if (touched[i])
                continue;
            for (size_t j = 0; j < formulas.size() && !touched[i]; ++j) {
                if (!touched[j])
                    continue;
                const FormulaReads& g = formulas[j];
                for (const auto& [sheet, r] : formulas[i].reads)
                    if (sheet == g.sheet && int32_t(g.row) >= r.first_row &&
                        int32_t(g.row) <= r.last_row && int32_t(g.col) >= r.first_col &&
                        int32_t(g.col) <= r.last_col) {
                        touched[i] = true;
                        changed = true;
                        break;
                    }
            }
        }
    }
    std::vector<const FormulaReads*> out;
    for (size_t i = 0; i < formulas.size(); ++i)
        if (!touched[i])
            out.push_back(&formulas[i]);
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

    /// After a deletion: every formula that read nothing of what went shows the value it had,
    /// where its cell went.
    void ExpectKept(const std::vector<FormulaReads>& before, const Removal& removal) {
        std::map<std::tuple<xls_sheet_t*, uint32_t, uint32_t>, std::string> after;
        for (const FormulaReads& f : Formulas(wb))
            after[{f.sheet, f.row, f.col}] = f.value;
        for (const FormulaReads* f : Untouched(before, removal)) {
            uint32_t row = f->row, col = f->col;
            if (!removal.Moves(f->sheet, &row, &col))
                continue;
            auto found = after.find({f->sheet, row, col});
            if (found == after.end()) {
                ADD_FAILURE() << "formula at " << f->row << "," << f->col << " gone after "
                              << trace;
                continue;
            }
            EXPECT_EQ(found->second, f->value)
                << "formula at " << f->row << "," << f->col << " after " << trace;
        }
    }

    // One random edit; refusals (protected sheets, cells pushed off the sheet...) are fine,
    // the workbook is checked either way.
    void Step() {
        xls_sheet_t* s = Worksheet();
        if (!s)
            return;
        const uint32_t col = Pick(12), row = Pick(60);
        const uint32_t op = Pick(11);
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
        case 8: {
            const auto before = Formulas(wb);
            Removal removal;
            removal.sheet = s;
            removal.kind = op == 7 ? Removal::kRows : Removal::kCols;
            removal.first = op == 7 ? row : col;
            removal.count = 1 + Pick(op == 7 ? 3 : 2);
            const ResultCode rc =
                op == 7 ? xls_sheet_deleterows(s, row, uint16_t(removal.count), nullptr)
                        : xls_sheet_deletecols(s, col, uint16_t(removal.count), nullptr);
            if (rc == 0)
                ExpectKept(before, removal);
            break;
        }
        case 9:
            if (wb->sheet_info.count > 1 && Pick(3) == 0) {
                const auto before = Formulas(wb);
                Removal removal;
                removal.sheet = s;
                removal.kind = Removal::kSheet;
                if (xls_sheet_delete(wb, s, nullptr) == 0)
                    ExpectKept(before, removal);
            } else {
                (void)xls_set_row_height(s, row, 300 + Pick(400), true);
            }
            break;
        case 10: {
            // A new worksheet before a random sheet or at the end: nothing is removed.
            const auto before = Formulas(wb);
            const uint32_t at = Pick(wb->sheet_info.count + 1);
            xls_sheet_t* added = nullptr;
            if (xls_sheet_insertnew(wb, at < wb->sheet_info.count ? wb->sheets[at] : nullptr,
                                    &added, GDW_SHEET_WORKSHEET, nullptr) == 0)
                ExpectKept(before, Removal{});
            break;
        }
        }
    }
};

/// The corpus workbooks small enough for many edits, saves and reopens each.
inline std::vector<std::string> SmallCorpusWorkbooks() {
    std::vector<std::string> out;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls" &&
            entry.file_size() < 96 * 1024)
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

/// One corpus workbook opened, edited at random (seeded by its name) and saved after every
/// edit; each save reopened and compared with the model before it.
struct RandomlyEdited {
    /// Every saved file stays with the workbook, which goes on on it (and goes first: members
    /// are destroyed last to first).
    std::vector<std::unique_ptr<xlsbook::MemStore>> files;
    std::unique_ptr<xlsbook::Opened> book;
    std::string trace;
};

/// False (and nothing checked) when the workbook does not open or holds formulas the engine
/// cannot compute. Without compare, the reopened saves are not compared with the model (a run
/// that only wants the edited files: the randomized test compares them).
inline bool EditAtRandom(const std::string& path, int steps, RandomlyEdited* out,
                         bool compare = true) {
    using xlsbook::MemStore;
    using xlsbook::Opened;
    out->book = std::make_unique<Opened>(testsupport::ReadAll(path));
    xls_file* wb = out->book->wb;
    if (out->book->rc != 0)
        return false;
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(wb, &unsupported);
    if (unsupported)
        return false;
    Editor editor{wb,
                  std::mt19937(uint32_t(
                      std::hash<std::string>()(std::filesystem::path(path).filename().string()))),
                  {}};
    // A first save puts the sheets' records in the order the writer keeps: the edits start
    // from it. Each check ends the workbook's run at its first failure.
    auto saveAndReopen = [&](const std::string& before, bool layout) {
        out->files.push_back(std::make_unique<MemStore>());
        const ResultCode rc = xls_save_as(wb, &out->files.back()->io, XLS_SAVE_SWITCH);
        if (rc != 0) {
            ADD_FAILURE() << "save: " << rc << " after " << editor.trace;
            return false;
        }
        const std::string problem = xlsbook::StreamProblem(wb);
        if (!problem.empty()) {
            ADD_FAILURE() << problem << " after the save, " << editor.trace;
            return false;
        }
        if (!compare)
            return true;
        Opened again(out->files.back()->bytes);
        if (again.rc != 0) {
            ADD_FAILURE() << "reopen: " << again.rc << " after " << editor.trace;
            return false;
        }
        const std::string reopened = layout ? Model(again.wb) : Snapshot(again.wb);
        const std::string kept = layout ? Model(wb) : Snapshot(wb);
        EXPECT_EQ(reopened, before) << editor.trace;
        EXPECT_EQ(kept, before) << editor.trace;
        return reopened == before && kept == before;
    };
    if (!saveAndReopen(compare ? Snapshot(wb) : std::string(), false))
        return true;
    for (int step = 0; step < steps; ++step) {
        editor.Step();
        out->trace = editor.trace;
        const std::string problem = xlsbook::StreamProblem(wb);
        if (!problem.empty()) {
            ADD_FAILURE() << problem << " after " << editor.trace;
            return true;
        }
        if (!saveAndReopen(compare ? Model(wb) : std::string(), true))
            return true;
    }
    return true;
}

} // namespace xlsrandom
