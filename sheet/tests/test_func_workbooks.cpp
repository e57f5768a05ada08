// The worksheet functions against the values that real workbooks hold: Apache POI lists each
// function workbook's cells, defined names and formulas with their cached results (as the
// program that saved them computed them); laid out in a binary workbook of this engine, every
// formula whose functions all have an implementation gives its cached value, doubles to 1e-9
// relative and everything else exactly, or the difference is one of the few that this engine's
// own rules explain, listed below with the reason.
#include "poi-dump.h"

#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cells.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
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

namespace test_func_workbooks {

using namespace poidump;

namespace {

// Both tests pass these names on in this order, and the number of workbooks in the dump is
// compared with the size of this list. Adding a file here makes all its computable formulas
// subject to the checks.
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
/// libreoffice: the side LibreOffice's own recalculation takes: 'c' the cached value, 'o' this
/// engine's, 'n' neither.
struct Deviation {
    // Must equal the bare file name in kWorkbooks, since it becomes part of the key that
    // differences are looked up by.
    const char* file;
    // Counted from 0, as in the dump.
    int sheet;
    // Cell names separated by blanks. Where the text is spread over several literals, each piece
    // but the last has to end in a blank, or the names on either side of the join would fuse into
    // one.
    const char* cells;
    char libreoffice;
    const char* reason;
};
// The list is held to from both sides: a difference not listed fails, and so does a listed cell
// that agrees. A cell belongs in one entry only, because a second entry for it would replace the
// first in the map.
const Deviation kDeviations[] = {
    {"BooleanFunctionsTestCaseData.xls", 1, "B19 B22 B29", 'c',
     "a missing argument arrives empty, and AND and OR pass over empty values"},
    {"BooleanFunctionsTestCaseData.xls", 1, "B31", 'c',
     "VLOOKUP of a cell without a record stays empty inside another function; AND passes over "
     "it"},
    {"DGet.xls", 1, "B18", 'o', "a criterion text =TRUE is the boolean TRUE, not the text"},
    {"DGet.xls", 1, "B52", 'c', "a criterion text FALSE is the boolean FALSE, not the text"},
    {"DGet.xls", 1, "B23", 'o', "a text criterion compares whole texts: no 'begins with'"},
    {"DGet.xls", 1, "B27 B31 B32 B33 B34 B36 B37 B38 B39 B40 B42 B43", 'c',
     "a text criterion takes no wildcards"},
    {"DGet.xls", 1, "B46 B47 B48 B49", 'o',
     "a computed criterion is its cell's value for every record, not evaluated per record"},
    {"DGet.xls", 1, "B76 B77", 'c',
     "a criterion of the empty text, or '=' alone, matches only cells holding the empty text"},
    {"DGet.xls", 1, "B99 B124", 'c', "a number in a header row is no field named by its digits"},
    {"IndexFunctionTestCaseData.xls", 1,
     "B9 B26 B50 B71 B103 B105 B106 B107 B109 B110 B117 B119 B120", 'c',
     "a reference as a cell's result keeps its first cell, without implicit intersection"},
    {"IndexFunctionTestCaseData.xls", 1, "B13 B18 B19 B20", 'n',
     "INDEX of a two-dimensional range without a column takes column 1"},
    {"IndexFunctionTestCaseData.xls", 1, "B28 B29", 'c',
     "INDEX of one row with a single number takes it as the row"},
    {"IndexFunctionTestCaseData.xls", 1, "B89 B91", 'c',
     "a name whose reference was deleted is an error value; INDEX checks its row first"},
    {"IrrNpvTestCaseData.xls", 0, "C10 C11 C12 C13 C14 C15 C17 C18", 'n',
     "NPV at the rate IRR found is a residual near zero, set by the rate's last digits: IRR "
     "stops within its tolerance at another point than the saving program did"},
    {"MatchFunctionTestCaseData.xls", 1,
     "B5 B6 B7 B8 B9 B10 B13 B14 B15 B16 B17 B18 B19 B22 B23 B24 B25 B26 B27 B30 B31 B32 B33 "
     "B34 B35 B36 B40 B41 B42 B43 B44 B48 B49 B50 B51 B52 B53 B56",
     'c',
     "MATCH takes no wildcards, and searches unsorted data linearly where the saving program "
     "halved the range"},
    {"countifExamples.xls", 0, "C16 C19 C20 C34 C35 C36", 'o',
     "COUNTIF takes no wildcards; an empty criterion never matches a cell without a record"},
    {"countifExamples.xls", 0, "C18 C24 C33 C39 C40 C52", 'c',
     "COUNTIF takes no wildcards; '=', '<=' or '>=' alone compare with the empty text"},
    {"countifExamples.xls", 2, "A9 A10 A11 A12 A14", 'c',
     "COUNTIF takes no wildcards; an empty criterion never matches a cell without a record"},
};

/// The deviations by cell ("file sheet!A1").
std::map<std::string, const Deviation*> Explained() {
    // The pointers lead into the static table, so the map can be returned and kept. Its keys must
    // be spelled exactly as Workbook::Check spells them, for example "DGet.xls 1!B18".
    std::map<std::string, const Deviation*> out;
    for (const Deviation& d : kDeviations) {
        std::istringstream cells(d.cells);
        for (std::string cell; cells >> cell;)
            out[std::string(d.file) + " " + std::to_string(d.sheet) + "!" + cell] = &d;
    }
    return out;
}

/// A constant or cached result of the dump (kind n, s, b or e) as a plain value.
bool ValueOf(const std::string& kind, const std::string& text, xls_basic_value_t* out) {
    *out = xls_basic_value_t{};
    if (kind == "n") {
        // The number arrives as the hexadecimal bits of the double, so the cached value is taken
        // over exactly, without rounding through decimal digits.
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
        // For an unknown kind the output is already reset, so callers have to go by the return
        // value: a constant is then not stored, and a formula keeps the cached value it has.
        return false;
    }
    return true;
}

// Row and column count from 0. Column letters have no zero digit, which is why 1 is taken off
// before each division: column 25 gives Z, and column 26 starts with c = 27, gives A, goes on with
// c = 1 and gives A again, so AA.
std::string A1(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Integers and doubles count as one kind here, so an integer 4 agrees with a cached 4.0, while a
// number against a text or a boolean differs.
bool Same(const xls_basic_value_t* got, const xls_basic_value_t* want) {
    const bool gotNumber = got->kind == XLS_BASIC_INTEGER || got->kind == XLS_BASIC_DOUBLE;
    const bool wantNumber = want->kind == XLS_BASIC_INTEGER || want->kind == XLS_BASIC_DOUBLE;
    if (gotNumber || wantNumber) {
        if (!gotNumber || !wantNumber)
            return false;
        const double a = xls_basic_value_todouble(got), b = xls_basic_value_todouble(want);
        // The plain equality also covers equal infinities, whose difference is not a number. The
        // tolerance is relative to the larger value, so it shrinks near zero: against a cached 0
        // only 0 will do, and two tiny residuals such as 1e-9 and 3e-9 differ.
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
    }
    if (got->kind != want->kind)
        return false;
    switch (got->kind) {
    case XLS_BASIC_STRING:
        // A null string pointer counts as the empty text.
        return ucs2_cmp(got->string ? got->string : xls_empty_str,
                        want->string ? want->string : xls_empty_str) == 0;
    case XLS_BASIC_BOOL:
        return (got->boolean != 0) == (want->boolean != 0);
    case XLS_BASIC_ERROR:
        return got->error == want->error;
    default:
        // Kinds without a case here have nothing further to compare once the kinds are equal.
        return true;
    }
}

/// A value as the LibreOffice script prints it: n<TAB>number, s<TAB>text (UTF-8, escaped as
/// the dumps are), b<TAB>0|1, e<TAB>code, or none.
std::string Normal(const xls_basic_value_t* b) {
    char number[40];
    switch (b->kind) {
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        // Seventeen significant digits bring back the same double when SameNormal parses the text.
        // Integers take this path too, so 4 and 4.0 print alike.
        std::snprintf(number, sizeof number, "n\t%.17g", xls_basic_value_todouble(b));
        return number;
    case XLS_BASIC_STRING: {
        std::string out = "s\t";
        // Tabs and line breaks are escaped because the tab separates the fields and the output is
        // read line by line. Other units are written as UTF-8: 0xE9 gives the two bytes 0xC3 and
        // 0xA9.
        for (const uint16_t* p = b->string; p && *p; ++p) {
            const uint16_t u = *p;
            if (u == '\\' || u == '\t' || u == '\n' || u == '\r')
                out += std::string("\\") + (u == '\\'   ? '\\'
                                            : u == '\t' ? 't'
                                            : u == '\n' ? 'n'
                                                        : 'r');
            else if (u < 0x80)
                out += char(u);
            else if (u < 0x800)
                out += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
            else
                out += {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)),
                        char(0x80 | (u & 0x3F))};
        }
        return out;
    }
    case XLS_BASIC_BOOL:
        return std::string("b\t") + (b->boolean ? "1" : "0");
    case XLS_BASIC_ERROR:
        return "e\t" + std::to_string(b->error);
    default:
        return "none";
    }
}

/// Two Normal forms alike: numbers to 1e-9 relative, everything else exactly.
bool SameNormal(const std::string& a, const std::string& b) {
    // Only when both sides are numbers does the tolerance apply; a number against a text, an error
    // or "none" falls through to the plain comparison and differs. The offset of 2 skips the
    // letter and the tab.
    if (a.rfind("n\t", 0) == 0 && b.rfind("n\t", 0) == 0) {
        const double x = std::strtod(a.c_str() + 2, nullptr),
                     y = std::strtod(b.c_str() + 2, nullptr);
        return x == y || std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
    }
    return a == b;
}

// Holds the position rather than a pointer to the cell, because the cell is fetched again when the
// whole workbook has been laid out.
struct FormulaCell {
    int sheet = 0;
    int row = 0;
    int col = 0;
    // Used for reports and for spotting volatile functions; what gets evaluated is the expression
    // decoded from the tokens.
    std::string text;
    // Stays false when the tokens could not be decoded or a function in them has no
    // implementation.
    bool computable = false;
};

// Sums over all workbooks. Each formula is counted in formulas and then in exactly one of checked,
// notComputable and volatileSkipped; a checked one is either counted in agreeing or described in
// differing.
struct Tally {
    int formulas = 0;
    int checked = 0;
    int agreeing = 0;
    int notComputable = 0;
    int volatileSkipped = 0;
    std::map<std::string, std::string> differing; // where -> what
    /// Every checked formula: where -> this engine's value and the cached one (Normal form).
    std::map<std::string, std::pair<std::string, std::string>> outcomes;
};

/// One workbook as the dump lists it.
struct Workbook {
    PoiBook pb;
    std::string file;
    std::vector<FormulaCell> formulas;
    // The number of names laid out so far, which is also the index of the latest one, as names are
    // looked up from 1.
    uint32_t names = 0;

    // After storing, the value is reset without being freed, because its contents now belong to
    // the stored cell. The caller must not free them either. Note that the sheet functions take
    // the column before the row, the reverse of the order here.
    void Store(int sheet, int row, int col, xls_value_t* value) {
        ASSERT_EQ(kResultOk, xls_sheet_store_cell(pb.book->sheet(sheet), uint32_t(col),
                                                  uint32_t(row), kXlsDefaultXf, value));
        xls_value_empty(value);
    }

    // Takes one split line of the dump and relies on the order of the lines: a definition D
    // applies to the name N before it, and a result R needs its formula F to be stored already.
    // Lines of other kinds go to LayOut.
    void Line(const std::vector<std::string>& f) {
        const std::string& kind = f[0];
        if (kind == "N" && LayOut(pb, f)) {
            ++names;
        } else if (kind == "D" && f.size() >= 3 && names > 0) {
            xls_name_entry* name = xls_named_get_by_index(pb.book->wb, names);
            xls_packed_expr_t expr{};
            bool notComputable = false;
            // The name's old expression is freed only once the new one has been decoded, so a
            // failure leaves the name as it was laid out. The assignment then moves the new
            // expression into the name.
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
            // Starts as true so that a formula counts as computable only if the reader clears the
            // flag.
            bool notComputable = true;
            xls_value_t v;
            xls_value_empty(&v);
            if (Decode(cell.sheet, cell.row, cell.col, f[4], f[5], &expr, &notComputable)) {
                xls_create_expr_value(&v, &expr, nullptr);
                cell.computable = !notComputable;
            }
            // The cell is stored even when decoding failed, then with an empty value. The R line
            // can still put the cached result there, and other formulas that read this cell get
            // the value they were saved with.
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
            // A cell whose formula was not decoded holds no formula value, so its cached result
            // goes in as a plain constant.
            xls_basic_value_t* slot =
                c->value.kind == XLS_VALUE_FORMULA ? &c->value.formula.cached : &c->value.basic;
            // The old value is freed before the new one overwrites it; cached hands its contents
            // over to the cell and is not freed here.
            xls_free_basic_value(slot);
            *slot = cached;
            xls_cell_release(c);
        } else {
            LayOut(pb, f);
        }
    }

    // Turns the tokens of one formula into an expression, with row and column as the cell it
    // belongs to. Returns false for an empty formula or when the reader fails, and then the output
    // is not to be used.
    bool Decode(int sheet, int row, int col, const std::string& tokens, const std::string& extra,
                xls_packed_expr_t* out, bool* notComputable) {
        Bytes all = FromHex(tokens);
        // Measured before the extra bytes are appended, since the reader gets the two lengths
        // separately: 7 token bytes and 4 extra ones make a buffer of 11, passed as 7 and 4.
        const uint32_t tokenLength = uint32_t(all.size());
        const Bytes more = FromHex(extra);
        all.insert(all.end(), more.begin(), more.end());
        if (all.empty())
            return false;
        // The source points into the local buffer, which therefore has to stay alive and unchanged
        // until the reader is done.
        xls_ptg_source src{all.data(), tokenLength, uint32_t(more.size()), {row, col}, false};
        dynamic_expr_t work{};
        const ResultCode rc =
            expr_read_formula(pb.book->wb, pb.book->sheet(sheet), &src, &work, out, notComputable);
        // The working expression is released whether or not reading succeeded; the result is in
        // the separate output.
        expr_read_formula_done(&work);
        return rc == kResultOk;
    }

    /// Evaluates every formula one by one against the cached values of the cells it reads.
    void Check(Tally* tally) {
        // Results are not written back to the cells. So the order of the formulas does not matter,
        // and one wrong result does not spread to the formulas that depend on it.
        for (const FormulaCell& fc : formulas) {
            ++tally->formulas;
            // This test must come before the cell's formula is touched: a formula that failed to
            // decode left a cell without an expression to evaluate.
            if (!fc.computable) {
                ++tally->notComputable;
                continue;
            }
            // These depend on the moment of calculation, so the cached value cannot be met. The
            // search is a plain one in the formula text.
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
            // The key under which the outcome is compared with the listed deviations and with
            // LibreOffice's results, so all three must build it alike.
            const std::string where =
                file + " " + std::to_string(fc.sheet) + "!" + A1(fc.row, fc.col);
            // A reference as the result keeps the value of its first cell, as the
            // recalculation does.
            auto_value_t corner;
            // A result of B2:C3, for example, is replaced by the value of B2.
            if (rc == kResultOk && out.kind == XLS_VALUE_RANGE) {
                // The corner has to be read before the result is freed, because the range belongs
                // to the result. After that the result becomes an error or a copy of the corner:
                // #REF! for a deleted reference, #VALUE! when there is no corner value for another
                // reason.
                const ResultCode cr =
                    xls_get_value_from_range_by_row_col(&corner, out.range, 0, 0, &env);
                xls_free_value(&out);
                if (cr != kResultOk || !corner)
                    xls_value_error(&out, cr == kErrXlsDeletedRef ? BIFF_ERR_REF : BIFF_ERR_VALUE);
                else if (xls_value_copy(&out, corner.value()) != kResultOk)
                    xls_value_error(&out, XLS_ERR_NO_MEMORY);
            }
            const xls_basic_value_t* ours = nullptr;
            // A failed evaluation is recorded as "code", which matches no Normal form, so it
            // counts as different from both the cached value and LibreOffice's.
            tally->outcomes[where] = {rc == kResultOk && xls_basic_value(&out, &ours) == kResultOk
                                          ? Normal(ours)
                                          : "code",
                                      Normal(&c->value.formula.cached)};
            const xls_basic_value_t* got = nullptr;
            if (rc == kResultOk && xls_basic_value(&out, &got) == kResultOk &&
                Same(got, &c->value.formula.cached)) {
                ++tally->agreeing;
            } else {
                // A shallow copy made only to describe the value. It shares its string with the
                // cell, so it must not be freed and has to be used before the cell is released.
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

/// Lays out every function workbook as POI lists it and evaluates its formulas.
void EvaluateWorkbooks(Tally* tally, int* workbooks) {
    // Has to come before the first formula is decoded, because decoding is where formulas with
    // functions lacking an implementation are set apart.
    xls_func_library_install();
    const std::filesystem::path folder =
        std::filesystem::path(testsupport::CorpusDir()) / "poi" / "spreadsheet";
    // One Java process dumps all the workbooks into a single output. It is stopped after 300
    // seconds, and killed 5 seconds later if it is still running.
    std::vector<std::string> argv = {
        "/usr/bin/timeout", "-k",     "5", "300", OSTX_JAVA, "-cp", PoiClassPath(),
        "PoiFormulaDump",   "-values"};
    for (const char* name : kWorkbooks)
        argv.push_back((folder / name).string());
    const auto run = testsupport::Run(argv);
    // A failed ASSERT returns from this function only, which is why both tests look at
    // HasFatalFailure after calling it.
    ASSERT_EQ(run.status, 0) << "java with Apache POI (default-jdk-headless, libapache-poi-java) "
                                "is needed: "
                             << run.err.substr(0, 2000);

    std::unique_ptr<Workbook> book;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        if (f[0] == "E")
            ADD_FAILURE() << "POI could not read " << (book ? book->file : "?") << ": " << f[1];
        if (f[0] == "W") {
            // A workbook is evaluated only when the next one begins, because a formula may read
            // cells whose values come later in the dump. The tally keeps text and counts only, so
            // the old book can then be dropped.
            if (book)
                book->Check(tally);
            book = std::make_unique<Workbook>();
            book->pb.book = std::make_unique<Book>(std::initializer_list<std::u16string>{});
            // Needed before any cell arrives, as Store gives each cell the default format.
            ASSERT_EQ(kResultOk, xls_wb_add_default_xfs(book->pb.book->wb));
            book->file = std::filesystem::path(f[1]).filename().string();
            ++*workbooks;
        } else if (book) {
            book->Line(f);
        }
    }
    // The last workbook has no successor to set off its check.
    if (book)
        book->Check(tally);
}

TEST(FuncWorkbooksCorpusPeer, FormulasGiveTheirCachedValues) {
    Tally tally;
    int workbooks = 0;
    EvaluateWorkbooks(&tally, &workbooks);
    if (HasFatalFailure())
        return;
    // Catches a workbook that the dump left out, whose formulas would otherwise just not be
    // counted.
    EXPECT_EQ(int(std::size(kWorkbooks)), workbooks);

    std::map<std::string, std::string> explained;
    for (const auto& [where, d] : Explained())
        explained[where] = d->reason;
    // Collects all unexpected differences, so that one run shows the whole list and not just the
    // first.
    std::string report;
    for (const auto& [where, what] : tally.differing)
        if (!explained.count(where))
            report += "  " + where + " " + what + "\n";
    EXPECT_TRUE(report.empty()) << "formulas that do not give their cached value:\n" << report;
    // Every explained difference is still there: a list entry that no longer applies goes.
    for (const auto& [where, reason] : explained)
        EXPECT_TRUE(tally.differing.count(where)) << where << " now agrees (" << reason << ")";
    // A lower limit, so that the test cannot pass with most formulas skipped as not computable.
    EXPECT_GT(tally.checked, 300);
    std::printf("%d workbooks, %d formulas: %d checked (%d agree), %d with functions without an "
                "implementation, %d volatile\n",
                workbooks, tally.formulas, tally.checked, tally.agreeing, tally.notComputable,
                tally.volatileSkipped);
}

// LibreOffice computes the same workbooks itself. Where it and the cached value agree, this
// engine agrees too, but for the listed rules of its own; each list entry names the side that
// LibreOffice takes, and the counts of where LibreOffice parts from both are printed.
TEST(FuncWorkbooksCorpusPeer, LibreOfficeTakesTheListedSides) {
    // Evaluates everything again instead of using the other test's tally, so each test can run
    // alone.
    Tally tally;
    int workbooks = 0;
    EvaluateWorkbooks(&tally, &workbooks);
    if (HasFatalFailure())
        return;
    // Given to the script as its working folder, and it must live until the script has finished.
    testsupport::ScopedDir scratch;
    const std::filesystem::path folder =
        std::filesystem::path(testsupport::CorpusDir()) / "poi" / "spreadsheet";
    std::vector<std::string> argv = {"/usr/bin/timeout",
                                     "-k",
                                     "5",
                                     "600",
                                     "/usr/bin/python3",
                                     std::string(OSTX_SHEET_TESTS_DIR) +
                                         "/recalc_with_libreoffice.py",
                                     scratch.str()};
    for (const char* name : kWorkbooks)
        argv.push_back((folder / name).string());
    const auto run = testsupport::Run(argv);
    ASSERT_EQ(run.status, 0) << "LibreOffice and python3-openpyxl are needed: "
                             << run.err.substr(0, 2000);
    std::map<std::string, std::string> libreoffice;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const auto f = Fields(line);
        if (f.size() < 4)
            continue;
        // Puts kind and content back together with a tab, the shape that Normal produces. A cell
        // without a value has the kind alone.
        std::string value = f[3];
        if (f.size() > 4)
            value += "\t" + f[4];
        libreoffice[f[0] + " " + f[1] + "!" + f[2]] = value;
    }

    const auto explained = Explained();
    int allThree = 0, libreofficeApart = 0;
    std::string report;
    for (const auto& [where, outcome] : tally.outcomes) {
        const auto found = libreoffice.find(where);
        // A checked formula without a counterpart ends the test, since leaving it out would hide a
        // gap in the script's output.
        ASSERT_NE(found, libreoffice.end()) << where << " has no result from LibreOffice";
        const std::string& lo = found->second;
        const bool oursCached = SameNormal(outcome.first, outcome.second);
        const bool loCached = SameNormal(lo, outcome.second);
        const bool loOurs = SameNormal(lo, outcome.first);
        const auto listed = explained.find(where);
        if (listed == explained.end()) {
            // Each comparison adds 0 or 1. An unlisted formula where this engine misses the cached
            // value enters neither count; the other test reports it.
            allThree += oursCached && loCached;
            libreofficeApart += oursCached && !loCached;
            continue;
        }
        // The cached value is tried first, so 'c' wins if LibreOffice is within the tolerance of
        // both. With 1 cached, 0 from this engine and 0 from LibreOffice, the side is 'o'.
        const char side = loCached ? 'c' : loOurs ? 'o' : 'n';
        if (side != listed->second->libreoffice)
            report += "  " + where + ": LibreOffice gives " + lo + ", this engine " +
                      outcome.first + ", cached " + outcome.second + "\n";
    }
    EXPECT_TRUE(report.empty()) << "LibreOffice takes another side than listed:\n" << report;
    // These counts are for information: LibreOffice differing alone from an agreeing pair does not
    // fail the test.
    std::printf("%zu formulas: %d alike in all three, %d where LibreOffice alone differs, %zu "
                "listed differences\n",
                tally.outcomes.size(), allThree, libreofficeApart, explained.size());
}

} // namespace

} // namespace test_func_workbooks
