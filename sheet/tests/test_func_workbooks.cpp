// The worksheet functions against the values that real workbooks hold: Apache POI lists each
// function workbook's cells, defined names and formulas with their cached results (as the
// program that saved them computed them); laid out in a binary workbook of this engine, every
// formula whose functions all have an implementation gives its cached value, doubles to 1e-9
// relative and everything else exactly, or the difference is one of the few that this engine's
// own rules explain, listed below with the reason.
#include "poi-dump.h"

#include "sheet/core/cell-cache.h"
#include "sheet/core/cell-read.h"
#include "sheet/core/xls-eval.h"
#include "sheet/core/xls-ptg.h"
#include "sheet/core/xls-recalc-env.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cells.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "value-test-support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace poidump;

namespace {

const char* const kWorkbooks[] = {
    "BooleanFunctionsTestCaseData.xls",
    "DGet.xls",
    "DStar.xls",
    "IndexFunctionTestCaseData.xls",
    "IrrNpvTestCaseData.xls",
    "MatchFunctionTestCaseData.xls",
    "RowFunctionTestCaseData.xls",
    "countifExamples.xls",
    "countblankExamples.xls",
    "sumifformula.xls",
    "SUBSTITUTE.xls",
    "StringFormulas.xls",
    "IfFormulaTest.xls",
    "SimpleWithChoose.xls",
    "27349-vlookupAcrossSheets.xls",
};

/// Formulas whose cached value this engine does not give, and why: file, sheet index, cells.
struct Deviation {
    const char* file;
    int sheet;
    const char* cells;
    const char* reason;
};
const Deviation kDeviations[] = {
    {"BooleanFunctionsTestCaseData.xls", 1, "B19 B22 B29",
     "a missing argument arrives empty, and AND and OR pass over empty values"},
    {"BooleanFunctionsTestCaseData.xls", 1, "B31",
     "VLOOKUP of a cell without a record stays empty inside another function; AND passes over "
     "it"},
    {"DGet.xls", 1, "B18 B52",
     "a criterion text TRUE or FALSE (after its operator) is the boolean, not the text"},
    {"DGet.xls", 1, "B23 B27 B31 B32 B33 B34 B36 B37 B38 B39 B40 B42 B43",
     "a text criterion compares whole texts: no wildcards, no 'begins with'"},
    {"DGet.xls", 1, "B46 B47 B48 B49",
     "a computed criterion is its cell's value for every record, not evaluated per record"},
    {"DGet.xls", 1, "B76 B77",
     "a criterion of the empty text, or '=' alone, matches only cells holding the empty text"},
    {"DGet.xls", 1, "B99 B124", "a number in a header row is no field named by its digits"},
    {"IndexFunctionTestCaseData.xls", 1,
     "B9 B26 B50 B71 B103 B105 B106 B107 B109 B110 B117 B119 B120",
     "a reference as a cell's result keeps its first cell, without implicit intersection"},
    {"IndexFunctionTestCaseData.xls", 1, "B13 B18 B19 B20 B28 B29",
     "INDEX without a column takes column 1, a one-row range too"},
    {"IndexFunctionTestCaseData.xls", 1, "B89 B91",
     "a name whose reference was deleted is an error value; INDEX checks its row first"},
    {"MatchFunctionTestCaseData.xls", 1,
     "B5 B6 B7 B8 B9 B10 B13 B14 B15 B16 B17 B18 B19 B22 B23 B24 B25 B26 B27 B30 B31 B32 B33 "
     "B34 B35 B36 B40 B41 B42 B43 B44 B48 B49 B50 B51 B52 B53 B56",
     "MATCH takes no wildcards, and searches unsorted data linearly where the saving program "
     "halved the range"},
    {"countifExamples.xls", 0, "C16 C18 C19 C20 C24 C33 C34 C35 C36 C39 C40 C52",
     "COUNTIF takes no wildcards, and an empty criterion or an operator alone compares with the "
     "empty text, never with a cell without a record"},
    {"countifExamples.xls", 2, "A9 A10 A11 A12 A14", "as above"},
};

/// A constant or cached result of the dump (kind n, s, b or e) as a plain value.
bool ValueOf(const std::string& kind, const std::string& text, xls_basic_value_t* out) {
    *out = xls_basic_value_t{};
    if (kind == "n") {
        const uint64_t bits = std::stoull(text, nullptr, 16);
        out->kind = XLS_BASIC_DOUBLE;
        std::memcpy(&out->number, &bits, sizeof bits);
    } else if (kind == "s") {
        out->kind = XLS_BASIC_STRING;
        out->string = valuetest::Dup(Wide(text));
    } else if (kind == "b") {
        out->kind = XLS_BASIC_BOOL;
        out->boolean = text == "1";
    } else if (kind == "e") {
        out->kind = XLS_BASIC_ERROR;
        out->error = uint32_t(std::stoul(text));
    } else {
        return false;
    }
    return true;
}

std::string A1(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

bool Same(const xls_basic_value_t* got, const xls_basic_value_t* want) {
    const bool gotNumber = got->kind == XLS_BASIC_INTEGER || got->kind == XLS_BASIC_DOUBLE;
    const bool wantNumber = want->kind == XLS_BASIC_INTEGER || want->kind == XLS_BASIC_DOUBLE;
    if (gotNumber || wantNumber) {
        if (!gotNumber || !wantNumber)
            return false;
        const double a = xls_basic_value_todouble(got), b = xls_basic_value_todouble(want);
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
    }
    if (got->kind != want->kind)
        return false;
    switch (got->kind) {
    case XLS_BASIC_STRING:
        return ucs2_cmp(got->string ? got->string : xls_empty_str,
                        want->string ? want->string : xls_empty_str) == 0;
    case XLS_BASIC_BOOL:
        return (got->boolean != 0) == (want->boolean != 0);
    case XLS_BASIC_ERROR:
        return got->error == want->error;
    default:
        return true;
    }
}

struct FormulaCell {
    int sheet = 0;
    int row = 0;
    int col = 0;
    std::string text;
    bool computable = false;
};

struct Tally {
    int formulas = 0;
    int checked = 0;
    int agreeing = 0;
    int notComputable = 0;
    int volatileSkipped = 0;
    std::map<std::string, std::string> differing; // where -> what
    /// OSTX_FUNC_VALUES=path lists every checked formula there: where, text, value, cached.
    FILE* values = nullptr;
};

/// One workbook as the dump lists it.
struct Workbook {
    PoiBook pb;
    std::string file;
    std::vector<FormulaCell> formulas;
    uint32_t names = 0;

    void Store(int sheet, int row, int col, xls_value_t* value) {
        ASSERT_EQ(kResultOk, xls_sheet_store_cell(pb.book->sheet(sheet), uint32_t(col),
                                                  uint32_t(row), kXlsDefaultXf, value));
        xls_value_empty(value);
    }

    void Line(const std::vector<std::string>& f) {
        const std::string& kind = f[0];
        if (kind == "N" && LayOut(pb, f)) {
            ++names;
        } else if (kind == "D" && f.size() >= 3 && names > 0) {
            xls_name_entry* name = xls_named_get_by_index(pb.book->wb, names);
            xls_packed_expr_t expr{};
            bool notComputable = false;
            if (name && Decode(0, 0, 0, f[1], f[2], &expr, &notComputable)) {
                expr_free(&name->expr, 1);
                name->expr = expr;
            }
        } else if (kind == "V" && f.size() >= 6) {
            xls_value_t v;
            xls_value_empty(&v);
            if (ValueOf(f[4], f[5], &v.basic))
                Store(std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), &v);
        } else if (kind == "F" && f.size() >= 7) {
            FormulaCell cell{std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), f[6], false};
            xls_packed_expr_t expr{};
            bool notComputable = true;
            xls_value_t v;
            xls_value_empty(&v);
            if (Decode(cell.sheet, cell.row, cell.col, f[4], f[5], &expr, &notComputable)) {
                xls_create_expr_value(&v, &expr, nullptr);
                cell.computable = !notComputable;
            }
            Store(cell.sheet, cell.row, cell.col, &v);
            formulas.push_back(cell);
        } else if (kind == "R" && f.size() >= 6) {
            xls_basic_value_t cached;
            if (!ValueOf(f[4], f[5], &cached))
                return;
            xls_cell_t* c = nullptr;
            ASSERT_EQ(kResultOk, xls_cell_fetch(pb.book->sheet(std::stoi(f[1])), std::stoi(f[3]),
                                                std::stoi(f[2]), &c));
            ASSERT_NE(nullptr, c);
            xls_basic_value_t* slot =
                c->value.kind == XLS_VALUE_FORMULA ? &c->value.formula.cached : &c->value.basic;
            xls_free_basic_value(slot);
            *slot = cached;
            xls_cell_release(c);
        } else {
            LayOut(pb, f);
        }
    }

    bool Decode(int sheet, int row, int col, const std::string& tokens, const std::string& extra,
                xls_packed_expr_t* out, bool* notComputable) {
        Bytes all = FromHex(tokens);
        const uint32_t tokenLength = uint32_t(all.size());
        const Bytes more = FromHex(extra);
        all.insert(all.end(), more.begin(), more.end());
        if (all.empty())
            return false;
        xls_ptg_source src{all.data(), tokenLength, uint32_t(more.size()), {row, col}, false};
        dynamic_expr_t work{};
        const ResultCode rc =
            expr_read_formula(pb.book->wb, pb.book->sheet(sheet), &src, &work, out, notComputable);
        expr_read_formula_done(&work);
        return rc == kResultOk;
    }

    /// Evaluates every formula one by one against the cached values of the cells it reads.
    void Check(Tally* tally) {
        for (const FormulaCell& fc : formulas) {
            ++tally->formulas;
            if (!fc.computable) {
                ++tally->notComputable;
                continue;
            }
            if (fc.text.find("NOW(") != std::string::npos ||
                fc.text.find("TODAY(") != std::string::npos) {
                ++tally->volatileSkipped;
                continue;
            }
            ++tally->checked;
            xls_sheet_t* sheet = pb.book->sheet(fc.sheet);
            xls_cell_t* c = nullptr;
            ASSERT_EQ(kResultOk, xls_cell_fetch(sheet, fc.col, fc.row, &c));
            ASSERT_NE(nullptr, c);
            xls_recalc_env env{&pb.book->pool.mem, nullptr, sheet, {fc.row, fc.col}, nullptr};
            xls_value_t out;
            xls_value_empty(&out);
            const ResultCode rc = expr_evaluate(&env, &c->value.formula.expr,
                                                expr_root_expr(&c->value.formula.expr), &out, 0);
            const std::string where =
                file + " " + std::to_string(fc.sheet) + "!" + A1(fc.row, fc.col);
            // A reference as the result keeps the value of its first cell, as the
            // recalculation does.
            auto_value_t corner;
            if (rc == kResultOk && out.kind == XLS_VALUE_RANGE) {
                const ResultCode cr =
                    xls_get_value_from_range_by_row_col(&corner, out.range, 0, 0, &env);
                xls_free_value(&out);
                if (cr != kResultOk || !corner)
                    xls_value_error(&out, cr == kErrXlsDeletedRef ? BIFF_ERR_REF : BIFF_ERR_VALUE);
                else if (xls_value_copy(&out, corner.value()) != kResultOk)
                    xls_value_error(&out, XLS_ERR_NO_MEMORY);
            }
            if (tally->values) {
                xls_value_t cached{};
                cached.kind = XLS_VALUE_PLAIN;
                cached.basic = c->value.formula.cached;
                std::fprintf(tally->values, "%s\t%s\t%s\t%s\n", where.c_str(), fc.text.c_str(),
                             valuetest::Describe(&out).c_str(),
                             valuetest::Describe(&cached).c_str());
            }
            const xls_basic_value_t* got = nullptr;
            if (rc == kResultOk && xls_basic_value(&out, &got) == kResultOk &&
                Same(got, &c->value.formula.cached)) {
                ++tally->agreeing;
            } else {
                xls_value_t cached{};
                cached.kind = XLS_VALUE_PLAIN;
                cached.basic = c->value.formula.cached;
                tally->differing[where] =
                    "=" + fc.text + ": gives " +
                    (rc == kResultOk ? valuetest::Describe(&out) : "code " + std::to_string(rc)) +
                    ", cached " + valuetest::Describe(&cached);
            }
            xls_free_value(&out);
            xls_cell_release(c);
        }
    }
};

TEST(FuncWorkbooksCorpusPeer, FormulasGiveTheirCachedValues) {
    xls_func_library_install();
    const std::filesystem::path folder =
        std::filesystem::path(testsupport::CorpusDir()) / "poi" / "spreadsheet";
    std::vector<std::string> argv = {
        "/usr/bin/timeout", "-k",     "5", "300", OSTX_JAVA, "-cp", PoiClassPath(),
        "PoiFormulaDump",   "-values"};
    for (const char* name : kWorkbooks)
        argv.push_back((folder / name).string());
    const auto run = testsupport::Run(argv);
    ASSERT_EQ(run.status, 0) << "java with Apache POI (default-jdk-headless, libapache-poi-java) "
                                "is needed: "
                             << run.err.substr(0, 2000);

    Tally tally;
    if (const char* path = std::getenv("OSTX_FUNC_VALUES"))
        tally.values = std::fopen(path, "w");
    std::unique_ptr<Workbook> book;
    int workbooks = 0;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        if (f[0] == "E")
            ADD_FAILURE() << "POI could not read " << (book ? book->file : "?") << ": " << f[1];
        if (f[0] == "W") {
            if (book)
                book->Check(&tally);
            book = std::make_unique<Workbook>();
            book->pb.book = std::make_unique<Book>(std::initializer_list<std::u16string>{});
            ASSERT_EQ(kResultOk, xls_wb_add_default_xfs(book->pb.book->wb));
            book->file = std::filesystem::path(f[1]).filename().string();
            ++workbooks;
        } else if (book) {
            book->Line(f);
        }
    }
    if (book)
        book->Check(&tally);
    if (tally.values)
        std::fclose(tally.values);
    EXPECT_EQ(int(std::size(kWorkbooks)), workbooks);

    std::map<std::string, std::string> explained;
    for (const Deviation& d : kDeviations) {
        std::istringstream cells(d.cells);
        for (std::string cell; cells >> cell;)
            explained[std::string(d.file) + " " + std::to_string(d.sheet) + "!" + cell] = d.reason;
    }
    std::string report;
    for (const auto& [where, what] : tally.differing)
        if (!explained.count(where))
            report += "  " + where + " " + what + "\n";
    EXPECT_TRUE(report.empty()) << "formulas that do not give their cached value:\n" << report;
    // Every explained difference is still there: a list entry that no longer applies goes.
    for (const auto& [where, reason] : explained)
        EXPECT_TRUE(tally.differing.count(where)) << where << " now agrees (" << reason << ")";
    EXPECT_GT(tally.checked, 300);
    std::printf("%d workbooks, %d formulas: %d checked (%d agree), %d with functions without an "
                "implementation, %d volatile\n",
                workbooks, tally.formulas, tally.checked, tally.agreeing, tally.notComputable,
                tally.volatileSkipped);
}

} // namespace
