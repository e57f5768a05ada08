// The evaluator over formulas parsed into cells of a binary workbook made in memory.
#include "eval-fixture.h"

#include "sheet/core/base/engine-clock.h"
#include "sheet/core/workbook/format-infer.h"
#include "sheet/core/workbook/func-helpers.h"
#include "sheet/engine/func-datetime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_eval {

using namespace evaltest;
using valuetest::Bool;
using valuetest::Err;
using valuetest::Int;
using valuetest::Num;
using valuetest::Str;

namespace {

/// Sheet1: A1:A5 = 1..5, B1 "3", B2 "abc", B3 TRUE, B4 #DIV/0!, B5 empty (no record), C1 0.5;
/// Sheet2: A1 10, A2 20.
struct Cells : EvalBook {
    explicit Cells(CellStore mode) : EvalBook(mode) {
        for (int i = 1; i <= 5; ++i)
            Set("A" + std::to_string(i), Int(i));
        Set("B1", Str(u"3"));
        Set("B2", Str(u"abc"));
        Set("B3", Bool(true));
        Set("B4", Err(BIFF_ERR_DIV0));
        Set("C1", Num(0.5));
        Set("C2", Str(u""));
        Set("A1", Int(10), 0, 1);
        Set("A2", Int(20), 0, 1);
        Squeeze();
    }
};

/// Every table runs over a plain store and over pages of which only two stay in memory.
class EvalModes : public ::testing::TestWithParam<CellStore> {};

struct Case {
    const char16_t* text;
    const char* at;
    const char* want;
};

void RunTable(EvalBook& book, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(c.want, book.Eval(c.text, c.at)) << formulatest::N(c.text) << " at " << c.at;
}

} // namespace

TEST_P(EvalModes, EmptyCellsAndOperators) {
    Cells book(GetParam());
    RunTable(book, {
                       {u"B5", "H1", "int 0"},   // empty at the top becomes 0
                       {u"B5=C2", "H1", "TRUE"}, // but stays empty inside a comparison (C2 "")
                       {u"B5=0", "H1", "TRUE"},
                       {u"B5+1", "H1", "1"},
                       {u"B5&\"x\"", "H1", "\"x\""},
                       {u"A1+B1", "H1", "4"}, // numeric text counts as a number
                       {u"A1+B2", "H1", "error 15"},
                       {u"B3+1", "H1", "2"},
                       {u"-B1", "H1", "-3"},
                       {u"-B2", "H1", "error 15"},
                       {u"-B3", "H1", "-1"},
                       {u"50%", "H1", "0.5"},
                       {u"B1%", "H1", "0.029999999999999999"},
                       {u"-A2", "H1", "int -2"},
                       {u"+B2", "H1", "\"abc\""},
                       {u"2^3^2", "H1", "64"},
                       {u"-2^2", "H1", "4"},
                       {u"B4+1", "H1", "error 7"},
                       {u"1/0", "H1", "error 7"},
                       {u"B4=1", "H1", "error 7"},
                       {u"B4&\"x\"", "H1", "error 7"},
                       {u"\"a\"&1&TRUE", "H1", "\"a1TRUE\""},
                       {u"A1&C1", "H1", "\"10.5\""},
                   });
    if (GetParam() == CellStore::Paged) {
        EXPECT_GT(book.PagesRead(), 0u); // the cells came back from the swap file
    }
}

// Rows wider than a page of cells, of mixed kinds, under ranges that start and end inside
// them: the range walks hand out a page's cells a run at a time (held by the run's first pin;
// the paged store keeps two pages in memory), and every cell must count once, in its kind.
TEST_P(EvalModes, RangesOverRowsWiderThanAPageCountEachCellOnce) {
    EvalBook book(GetParam());
    book.spread = false; // the cells side by side, pages of them
    const auto a1 = [](int col, int row) {
        std::string name;
        if (col >= 26)
            name += char('A' + col / 26 - 1);
        name += char('A' + col % 26);
        return name + std::to_string(row);
    };
    constexpr int kCols = 250, kRows = 3;
    // Per row and over all: the numbers' sum and count, and the non-empty cells.
    double sums[kRows + 1] = {};
    int numbers[kRows + 1] = {}, filled[kRows + 1] = {};
    double inner = 0; // B2:IO3
    for (int row = 1; row <= kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            const int k = (row * kCols + col) % 19;
            if (k == 18)
                continue; // no record
            if (k == 17)
                book.Set(a1(col, row), Str(u"x"));
            else if (k == 16)
                book.Set(a1(col, row), Bool(true));
            else {
                const double v = row * 1000 + col + 0.5;
                book.Set(a1(col, row), Num(v));
                for (int r : {0, row}) {
                    sums[r] += v;
                    ++numbers[r];
                }
                if (row >= 2 && col >= 1 && col <= kCols - 2)
                    inner += v;
            }
            ++filled[0];
            ++filled[row];
        }
    book.Squeeze();
    const std::string last = a1(kCols - 1, kRows);
    const auto u = [](const std::string& t) { return std::u16string(t.begin(), t.end()); };
    const auto check = [&](const std::string& formula) {
        EXPECT_EQ("TRUE", book.Eval(u(formula), "IV10")) << formula;
    };
    check("SUM(A1:" + last + ")=" + std::to_string(sums[0]));
    check("COUNT(A1:" + last + ")=" + std::to_string(numbers[0]));
    check("COUNTA(A1:" + last + ")=" + std::to_string(filled[0]));
    check("SUM(B2:" + a1(kCols - 2, kRows) + ")=" + std::to_string(inner));
    for (int row = 1; row <= kRows; ++row) {
        const std::string range = "A" + std::to_string(row) + ":" + a1(kCols - 1, row);
        check("SUM(" + range + ")=" + std::to_string(sums[row]));
        check("COUNTA(" + range + ")=" + std::to_string(filled[row]));
        check("ABS(AVERAGE(" + range + ")-" + std::to_string(sums[row]) + "/" +
              std::to_string(numbers[row]) + ")<1E-9");
    }
    EXPECT_EQ(book.Pinned(), std::vector<std::string>{});
}

TEST_P(EvalModes, ComparisonOrder) {
    Cells book(GetParam());
    RunTable(book, {
                       {u"\"abc\"<\"abd\"", "H1", "TRUE"},
                       {u"\"B\"=\"b\"", "H1", "TRUE"},
                       {u"\"a\"<\"B\"", "H1", "TRUE"},
                       {u"1<\"0\"", "H1", "TRUE"},    // numbers sort before texts
                       {u"\"z\"<TRUE", "H1", "TRUE"}, // texts before booleans
                       {u"FALSE<TRUE", "H1", "TRUE"},
                       {u"A1<>B1", "H1", "TRUE"}, // 1 and "3" are of different kinds
                       {u"A3=B1", "H1", "FALSE"}, // 3 and "3" too
                       {u"2>=2", "H1", "TRUE"},
                       {u"2<=1.9999", "H1", "FALSE"},
                   });
    EXPECT_EQ(std::vector<std::string>{}, book.Pinned()); // every pin given back
}

// A value no formula text spells any more, but a file or a function can hold.
TEST(EvalCompare, InfinityComparesWithoutADigitCount) {
    valuetest::Val inf, n;
    Num(INFINITY)(&inf.v);
    Num(224422)(&n.v);
    EXPECT_GT(xls_value_compare(&inf.v, &n.v), 0);
    EXPECT_LT(xls_value_compare(&n.v, &inf.v), 0);
    EXPECT_EQ(0, xls_value_compare(&inf.v, &inf.v));
}

TEST_P(EvalModes, RangesAndIntersections) {
    Cells book(GetParam());
    RunTable(book,
             {
                 {u"SUM(A1:A5)", "H1", "15"},
                 {u"SUM(A1:A5,B1:B3)", "H1", "15"},      // text and booleans in cells are skipped
                 {u"SUM(A1:B5)", "H1", "error 7"},       // an error cell is the result
                 {u"SUM(A1:A3 A2:A5)", "H1", "5"},       // intersection A2:A3
                 {u"SUM(A1:A2 A4:A5)", "H1", "error 0"}, // #NULL!
                 {u"SUM(Sheet2!A1:A2)", "H1", "30"},
                 {u"SUM(Sheet1:Sheet2!A1:A2)", "H1", "33"},
                 {u"A1:A3+1", "H1", "{2;3;4}"},
                 {u"A1:B1*2", "H1", "{2,6}"},           // numeric text counts
                 {u"A1:B2*2", "H1", "error 15"},        // "abc" does not
                 {u"B5:B6+1", "H1", "{1;1}"},           // missing cells are empty: 0
                 {u"Sheet1!A1:A2+1", "H1", "error 23"}, // a sheet-qualified range in arithmetic
                 {u"-A1:A3", "H1", "error 15"},         // a range is no operand of unary minus
                 {u"SUM(A1:A5 A3)", "H1", "3"}, // a cell reference meets a range by its position
             });
}

TEST_P(EvalModes, ArraysUnderUnaryOperators) {
    Cells book(GetParam());
    // D5 holds the array {1, "2", TRUE, empty, "x", #N/A}: each element on its own.
    book.Set("D5", [](xls_value_t* v) {
        ASSERT_EQ(kResultOk, xls_value_array(v, 1, 6));
        xls_basic_value_t* e = v->basic.array.elements;
        e[0].kind = XLS_BASIC_INTEGER;
        e[0].integer = 1;
        e[1].kind = XLS_BASIC_STRING;
        e[1].string = valuetest::Dup(u"2");
        e[2].kind = XLS_BASIC_BOOL;
        e[2].boolean = 1;
        e[4].kind = XLS_BASIC_STRING;
        e[4].string = valuetest::Dup(u"x");
        e[5].kind = XLS_BASIC_ERROR;
        e[5].error = BIFF_ERR_NA;
    });
    RunTable(book, {
                       {u"-D5", "H1", "{int -1,-2,-1,0,error 15,error 42}"},
                       {u"D5%", "H1", "{0.01,0.02,0.01,0,error 15,error 42}"},
                       {u"+D5", "H1", "{int 1,\"2\",TRUE,empty,\"x\",error 42}"},
                   });
}

TEST_P(EvalModes, ImplicitIntersectionInConversions) {
    Cells book(GetParam());
    // DATE converts its arguments: a one-column range meets the formula's row.
    RunTable(book, {
                       {u"DATE(A1:A5,1,1)", "H3", "1097"}, // A3 = 3: 1 January 1903
                       {u"DATE(A1:A5,1,1)", "H7", "error 15"},
                       {u"DATE(A1:B5,1,1)", "H3", "error 15"},
                       {u"TIME(A1:A5,0,0)", "H2", "0.083333333333333329"},
                   });
}

TEST_P(EvalModes, ArgumentCountsAndMissingFunctions) {
    Cells book(GetParam());
    // Hand-made calls: the parser refuses wrong counts before the evaluator sees them.
    const struct {
        int32_t number;
        int32_t count;
        const char* want;
    } cases[] = {
        {65, 2, "error 15"},   // DATE with two arguments
        {65, 4, "error 15"},   // and with four
        {74, 1, "error 15"},   // NOW with one
        {9, 1, "error 259"},   // COLUMN has no implementation
        {400, 0, "error 259"}, // a number past the table
        {4, 13, "13"},         // SUM of thirteen ones: parameters past the inline twelve
    };
    for (const auto& c : cases) {
        dynamic_expr_t d;
        expr_d_init(&d);
        std::vector<uint16_t> params;
        for (int32_t i = 0; i < c.count; ++i) {
            uint16_t index = 0;
            ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_CONSTANT, &index));
            expr_set_ptg_int(expr_d_from_idx(&d, index), 1);
            params.push_back(index);
        }
        uint16_t call = 0;
        ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_FUNC, &call));
        uint16_t* heap =
            static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (params.size() + 1)));
        std::copy(params.begin(), params.end(), heap);
        ASSERT_EQ(kResultOk,
                  expr_set_func_family(expr_d_from_idx(&d, call), c.number, &heap, c.count));
        std::free(heap);
        xls_packed_expr_t packed{};
        ASSERT_EQ(kResultOk, expr_d_to_packed_expr(&packed, &d));
        xls_recalc_env env = book.Env("H1");
        xls_value_t out;
        xls_value_empty(&out);
        ASSERT_EQ(kResultOk, expr_evaluate(&env, &packed, expr_root_expr(&packed), &out, 0));
        EXPECT_EQ(c.want, Describe(&out)) << c.number << "/" << c.count;
        xls_free_value(&out);
        expr_free(&packed, 1);
    }
}

TEST_P(EvalModes, FunctionArgumentsKeepEmptiness) {
    Cells book(GetParam());
    book.Formula("D1", u"B5"); // cached result stays empty
    RunTable(book,
             {
                 {u"SUM(D1)", "H1", "0"},
                 {u"SUM(B5)", "H1", "0"},
                 {u"SUM(TRUE,\"3\",1)", "H1", "1"}, // booleans and text given directly are skipped
                 {u"SUM(0.1,0.2,0.3)", "H1", "0.59999999999999998"},
             });
    EXPECT_EQ(0.6, std::stod(book.Eval(u"SUM(0.1,0.2,0.3)")));
}

TEST_P(EvalModes, TheFiveFunctions) {
    Cells book(GetParam());
    struct tm moment {};
    moment.tm_year = 124; // 15 March 2024, 18:00:00
    moment.tm_mon = 2;
    moment.tm_mday = 15;
    moment.tm_hour = 18;
    XlsClockScope clock(moment);
    RunTable(book, {
                       {u"DATE(2000,1,65537)", "H1", "102062"}, // the whole day count: 7 June 2179
                       {u"DATE(2008,14,1)", "H1", "39845"},
                       {u"DATE(2008,1,0)", "H1", "39447"},
                       {u"DATE(2008,0,1)", "H1", "39417"},
                       {u"DATE(99,1,1)", "H1", "36161"},
                       {u"DATE(1900,2,29)", "H1", "60"},
                       {u"DATE(1900,3,1)", "H1", "61"},
                       {u"DATE(10000,1,1)", "H1", "error 36"},
                       {u"DATE(9999,12,31)", "H1", "2958465"},
                       {u"DATE(9999,12,32)", "H1", "error 36"},
                       {u"DATE(9999,13,1)", "H1", "error 36"},
                       {u"DATE(-1,1,1)", "H1", "error 36"},
                       {u"DATE(2000,1,1e300)", "H1", "error 36"},
                       {u"DATE(2000,B2,1)", "H1", "error 15"},
                       {u"DATE(2000,B4,1)", "H1", "error 7"},
                       {u"TIME(25,0,0)", "H1", "0.041666666666666664"},
                       {u"TIME(0,120,0)", "H1", "0.083333333333333329"},
                       {u"TIME(-1,0,0)", "H1", "error 36"},
                       {u"TIME(0,32768,0)", "H1", "error 36"},
                       {u"ROW(C5)", "H1", "int 5"},
                       {u"ROW(C5:C5)", "H1", "int 5"},
                       {u"ROW(C5:D6)", "H1", "{int 5,int 5;int 6,int 6}"},
                       {u"ROW(5)", "H1", "error 15"},
                       {u"NOW()", "H1", "45366.75"},
                   });
}

TEST_P(EvalModes, SelfReferringNames) {
    Cells book(GetParam());
    book.AddName(u"Loop");
    book.AddName(u"Ping");
    book.AddName(u"Pong");
    book.AddName(u"Fine");
    book.DefineName(1, u"Loop+1");
    book.DefineName(2, u"Pong*2");
    book.DefineName(3, u"Ping+1");
    book.DefineName(4, u"$A$2*3");
    RunTable(book, {
                       {u"Loop", "H1", "error 29"},
                       {u"Ping", "H1", "error 29"},
                       {u"Fine+Fine", "H1", "12"}, // the same name twice on one path is no cycle
                   });
    // The dependency list walks such names once per path and the workbook opens.
    book.Formula("D1", u"Loop+A1");
    book.Formula("D2", u"Ping");
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_EQ("error 29", book.Get("D1"));
}

TEST_P(EvalModes, DepthIsBounded) {
    Cells book(GetParam());
    // Unary minus nested far deeper than any formula: #VALUE!, not a stack overflow.
    for (const int depth : {10, 900, 5000}) {
        dynamic_expr_t d;
        expr_d_init(&d);
        uint16_t index = 0;
        ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_CONSTANT, &index));
        expr_set_ptg_int(expr_d_from_idx(&d, index), 1);
        const int nodes = depth;
        for (int i = 0; i < nodes; ++i) {
            uint16_t next = 0;
            ASSERT_EQ(kResultOk, expr_d_create(&d, XLS_OP_UMINUS, &next));
            expr_set_ptg_unary_family(expr_d_from_idx(&d, next), XLS_OP_UMINUS, index);
            index = next;
        }
        xls_packed_expr_t packed{};
        ASSERT_EQ(kResultOk, expr_d_to_packed_expr(&packed, &d));
        xls_recalc_env env = book.Env("H1");
        xls_value_t out;
        xls_value_empty(&out);
        ASSERT_EQ(kResultOk, expr_evaluate(&env, &packed, expr_root_expr(&packed), &out, 0));
        EXPECT_EQ(nodes < kXlsEvalMaxDepth ? (nodes % 2 ? "int -1" : "int 1") : "error 15",
                  Describe(&out))
            << depth;
        xls_free_value(&out);
        expr_free(&packed, 1);
    }
}

TEST_P(EvalModes, RangeResultsStoreTheirCorner) {
    Cells book(GetParam());
    book.Formula("D1", u"A2:A3");
    book.Formula("D2", u"B5:B6");
    book.Formula("D3", u"Sheet2!A2:A5");
    book.Formula("D4", u"A1:A3+1");
    for (const char* a1 : {"D1", "D2", "D3", "D4"})
        ASSERT_EQ(kResultOk, book.Recalc(a1));
    EXPECT_EQ("int 2", book.Get("D1"));
    EXPECT_EQ("error 15", book.Get("D2"));
    EXPECT_EQ("int 20", book.Get("D3"));
    EXPECT_EQ("{2;3;4}", book.Get("D4"));
}

TEST_P(EvalModes, ValueInRangeAndByOffset) {
    Cells book(GetParam());
    xls_range_ref_t column{{nullptr, 0, 0, 0, 0}, {nullptr, 9, 0, 0, 0}};
    xls_range_ref_t wide{{nullptr, 0, 0, 0, 0}, {nullptr, 9, 1, 0, 0}};
    xls_recalc_env env = book.Env("H5");
    xls_value_t v;
    xls_value_empty(&v);
    auto_value_t cell;
    ASSERT_EQ(kResultOk, xls_get_value_in_range(&v, &cell, &column, &env));
    ASSERT_TRUE(cell);
    EXPECT_EQ("int 5", Describe(cell.value()));
    EXPECT_EQ(kErrXlsValueRefused, xls_get_value_in_range(&v, &cell, &wide, &env));
    EXPECT_EQ("error 15", Describe(&v));
    xls_free_value(&v);

    // Across sheets: column offset 1 of a one-column 3-D range is the second sheet's column.
    xls_range_ref_t three{{book.sheet(0), 0, 0, 0, 0}, {book.sheet(1), 4, 0, 0, 0}};
    ASSERT_EQ(kResultOk, xls_get_value_from_range_by_row_col(&cell, &three, 1, 1, &env));
    ASSERT_TRUE(cell);
    EXPECT_EQ("int 20", Describe(cell.value()));
    EXPECT_EQ(kErrXlsValueRefused, xls_get_value_from_range_by_row_col(&cell, &three, 2, 0, &env));
    EXPECT_EQ(kErrXlsValueRefused, xls_get_value_from_range_by_row_col(&cell, &three, 0, 5, &env));
    xls_range_ref_t gone{{XLS_SHEET_DELETED, 0, 0, 0, 0}, {XLS_SHEET_DELETED, 1, 0, 0, 0}};
    EXPECT_EQ(kErrXlsDeletedRef, xls_get_value_from_range_by_row_col(&cell, &gone, 0, 0, &env));
}

TEST_P(EvalModes, Collectors) {
    Cells book(GetParam());
    xls_recalc_env env = book.Env("H1");
    xls_value_t v;
    xls_value_empty(&v);
    const struct {
        int32_t lastRow;
        int32_t lastCol;
        uint16_t flags;
        const char* want;
    } cases[] = {
        {6, 0, 0x0000, "1 2 3 4 5 0 0"}, // missing cells count as 0
        {6, 0, XLS_CVT_SKIP_EMPTY, "1 2 3 4 5"},
        {2, 1, XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_EMPTY, "1 2 3 1"}, // TRUE counts as 1
    };
    for (const auto& c : cases) {
        xls_range_ref_t r{{nullptr, 0, 0, 0, 0}, {nullptr, c.lastRow, c.lastCol, 0, 0}};
        double* numbers = nullptr;
        xls_array_info info{sizeof(double), 0, 0};
        ASSERT_EQ(kResultOk, xls_range_collect_num(&v, &r, &numbers, &info, &env, c.flags));
        std::string got;
        for (uint32_t i = 0; i < info.count; ++i)
            got += (i ? " " : "") + formulatest::Number(numbers[i]);
        EXPECT_EQ(c.want, got);
        std::free(numbers);
    }
    // An error under XLS_CVT_PROPAGATE_ERROR stops the walk with the error in the value.
    {
        xls_range_ref_t r{{nullptr, 0, 1, 0, 0}, {nullptr, 4, 1, 0, 0}};
        double* numbers = nullptr;
        xls_array_info info{sizeof(double), 0, 0};
        EXPECT_EQ(kErrXlsErrorPassedOn,
                  xls_range_collect_num(&v, &r, &numbers, &info, &env,
                                        XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL |
                                            XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY));
        EXPECT_EQ("error 7", Describe(&v));
        std::free(numbers);
        xls_free_value(&v);
    }
    // Basic values: clipped to the used area; wholly outside it, nothing and no allocation.
    {
        xls_range_ref_t r{{nullptr, 0, 0, 0, 0}, {nullptr, 65535, 255, 0, 0}};
        xls_basic_value_t* values = nullptr;
        xls_array_info info{};
        ASSERT_EQ(kResultOk, xls_range_collect_basic_value(&v, &r, &values, &info, &env));
        EXPECT_EQ(15u, info.count); // A1:C5
        for (uint32_t i = 0; i < info.count; ++i)
            xls_free_basic_value(&values[i]);
        std::free(values);
        xls_range_ref_t outside{{nullptr, 100, 100, 0, 0}, {nullptr, 200, 200, 0, 0}};
        ASSERT_EQ(kResultOk, xls_range_collect_basic_value(&v, &outside, &values, &info, &env));
        EXPECT_EQ(0u, info.count);
        EXPECT_EQ(nullptr, values);
    }
}

/// The numbers a range yields over sparse rows: positions without a record between, left and
/// right of stored cells, past the last stored cell, whole columns and rows, 3-D ranges and
/// other sheets. Zeros that follow one another print as "0xN". In the paged store every cell
/// sits on a page of its own and two pages stay in memory, so each range crosses pages that
/// went out.
TEST_P(EvalModes, RangeCollectionOverSparseRows) {
    EvalBook book(GetParam());
    book.Set("A1", Int(1));
    book.Set("C1", Int(2));
    book.Set("F1", Int(3));
    book.Set("B3", Str(u"x"));
    book.Set("D3", Bool(true));
    book.Set("A4", Err(BIFF_ERR_DIV0));
    book.Set("E4", Num(4.5));
    book.Set("C6", valuetest::Formula(valuetest::Empty())); // not yet recalculated
    book.Set("D6", valuetest::Formula(Num(2.5)));
    book.Set("B7", valuetest::Arr(1, 2, {8, 9}));
    book.Set("F12", Int(7)); // the sheet's last stored cell
    book.Set("A1", Int(10), 0, 1);
    book.Set("C1", Int(20), 0, 1);
    book.Set("B3", Int(30), 0, 1);
    book.Squeeze();

    // Every position counts: empty, text and errors as 0, TRUE as 1.
    constexpr uint16_t kAll = XLS_CVT_TEXT_ZERO | XLS_CVT_ERROR_ZERO;
    // Numbers only (what counting numbers asks).
    constexpr uint16_t kNumbers =
        XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_SKIP_ERROR | XLS_CVT_SKIP_EMPTY;
    // Numbers with an error passed on (what a sum asks).
    constexpr uint16_t kSum =
        XLS_CVT_SKIP_TEXT | XLS_CVT_SKIP_BOOL | XLS_CVT_PROPAGATE_ERROR | XLS_CVT_SKIP_EMPTY;
    const struct {
        int firstSheet, lastSheet;
        const char* first;
        const char* last;
        uint16_t flags;
        ResultCode rc;
        const char* want;
    } cases[] = {
        {0, 0, "B1", "D3", kAll, kResultOk, "0 2 0x6 1"},
        {0, 0, "B1", "D3", kNumbers, kResultOk, "2"},
        // A formula not yet recalculated counts as 0 even where empty cells are skipped.
        {0, 0, "A1", "F12", kNumbers, kResultOk, "1 2 3 4.5 0 2.5 8 7"},
        {0, 0, "B6", "D7", kNumbers | XLS_CVT_SKIP_ARRAY, kResultOk, "0 2.5"},
        // The error stops the walk; the numbers before it are collected.
        {0, 0, "A1", "F12", kSum, kErrXlsErrorPassedOn, "1 2 3"},
        {0, 0, "B1", "B12", kAll, kResultOk, "0x6 8 0x5"},
        // A row whose last cell is inside the range, the next one starting left of it.
        {0, 0, "B3", "E4", kAll, kResultOk, "0x2 1 0x4 4.5"},
        {0, 0, "B3", "E4", kSum, kResultOk, "4.5"},
        // Past the last stored cell, and wholly below it.
        {0, 0, "E10", "H20", kAll, kResultOk, "0x9 7 0x34"},
        {0, 0, "E10", "H20", kNumbers, kResultOk, "7"},
        {0, 0, "A20", "B30", kAll, kResultOk, "0x22"},
        {0, 0, "A20", "B30", kNumbers, kResultOk, ""},
        // A whole column and a whole row.
        {0, 0, "C1", "C65536", kAll, kResultOk, "2 0x65535"},
        {0, 0, "C1", "C65536", kNumbers, kResultOk, "2 0"},
        {0, 0, "A1", "IV1", kNumbers, kResultOk, "1 2 3"},
        {0, 0, "F1", "IV1", kAll, kResultOk, "3 0x250"},
        // Another sheet, and sheet after sheet.
        {1, 1, "B1", "C3", kNumbers, kResultOk, "20 30"},
        {0, 1, "A1", "C3", kNumbers, kResultOk, "1 2 10 20 30"},
        {0, 1, "A1", "C3", kAll, kResultOk, "1 0 2 0x6 10 0 20 0x4 30 0"},
    };
    for (const auto& c : cases) {
        const cell_t first = At(c.first), last = At(c.last);
        xls_sheet_t* lastSheet = c.lastSheet == c.firstSheet ? nullptr : book.sheet(c.lastSheet);
        xls_range_ref_t range{{book.sheet(c.firstSheet), first.row, first.col, 0, 0},
                              {lastSheet, last.row, last.col, 0, 0}};
        xls_recalc_env env = book.Env("H1");
        xls_value_t v;
        xls_value_empty(&v);
        double* numbers = nullptr;
        xls_array_info info{sizeof(double), 0, 0};
        EXPECT_EQ(c.rc, xls_range_collect_num(&v, &range, &numbers, &info, &env, c.flags))
            << c.first << ":" << c.last;
        EXPECT_EQ(kResultOk, env.cell_failure);
        std::string got;
        for (uint32_t i = 0; i < info.count;) {
            uint32_t run = 1;
            while (numbers[i] == 0 && i + run < info.count && numbers[i + run] == 0)
                ++run;
            got += got.empty() ? "" : " ";
            got += run > 1 ? "0x" + std::to_string(run) : formulatest::Number(numbers[i]);
            i += run;
        }
        EXPECT_EQ(c.want, got) << "sheets " << c.firstSheet << "-" << c.lastSheet << " " << c.first
                               << ":" << c.last << " flags " << c.flags;
        std::free(numbers);
        xls_free_value(&v);
        EXPECT_TRUE(book.Pinned().empty()) << c.first << ":" << c.last;
    }
}

/// Aggregates evaluated one after another, each over its own numbers: a small range after one
/// of 5,000 numbers (which crosses pages in the paged store), after a gathering stopped by an
/// error, and calls whose arguments are aggregates themselves.
TEST_P(EvalModes, AggregatesOneAfterAnotherGatherOnlyTheirOwnNumbers) {
    EvalBook book(GetParam());
    for (int i = 1; i <= 5; ++i)
        book.Set("A" + std::to_string(i), Int(i));
    book.Set("E1", Str(u"7"));
    book.Set("E2", Bool(true));
    book.Set("E4", Err(BIFF_ERR_NA));
    book.Set("E5", Num(0.25));
    book.spread = false;
    for (int i = 1; i <= 5000; ++i)
        book.Set("D" + std::to_string(i), Num(i * 0.5));
    // Texts, booleans, errors and gaps among the numbers, down the same rows.
    for (int i = 1; i <= 5000; i += 7) {
        const std::string at = "F" + std::to_string(i);
        if (i % 3 == 0)
            book.Set(at, Str(u"x"));
        else if (i % 3 == 1)
            book.Set(at, Bool(i % 2 == 0));
        else
            book.Set(at, Num(i));
    }
    book.Set("F4999", Err(BIFF_ERR_DIV0));
    book.Squeeze();
    RunTable(book, {
                       {u"SUM(A1:A5)", "H1", "15"},
                       {u"AVERAGE(D1:D5000)", "H1", "1250.25"},
                       {u"SUM(A1:A5)", "H1", "15"},
                       {u"MAX(A2:A4)", "H1", "4"},
                       {u"SUM(A1:A5,E1:E5)", "H1", "error 42"},
                       {u"AVERAGE(A1:A2)", "H1", "1.5"},
                       {u"PRODUCT(A1:A5,E1:E5)", "H1", "error 15"},
                       {u"MIN(A3:A5,E5)", "H1", "0.25"},
                       {u"SUM(F1:F4998)", "H1", "594167"},
                       {u"SUM(F1:F5000)", "H1", "error 7"},
                       {u"AVERAGE(A1:A5)", "H1", "3"},
                       {u"SUM(A1:A5,AVERAGE(A1:A3),MAX(D1:D5000),MIN(D2:D3))", "H1", "2518"},
                       {u"STDEVP(A1:A5)", "H1", "1.4142135623730951"},
                       {u"SUM(A1:A5)", "H1", "15"},
                   });
}

TEST_P(EvalModes, FormatInference) {
    EvalBook book(GetParam());
    book.Set("A1", Num(36526), kXlsFormatShortDate);
    book.Set("B1", Num(36527), kXlsFormatShortDate);
    book.Set("C1", Num(0.5), 21); // h:mm:ss
    book.Set("D1", Num(2), 0);
    book.Set("E1", Num(2), 2); // 0.00
    const auto text = [&](uint32_t index) {
        return formulatest::S(xls_get_number_format(book.wb, index, nullptr));
    };
    const struct {
        const char16_t* formula;
        uint32_t want;
    } cases[] = {
        {u"DATE(2000,1,1)+TIME(12,0,0)", kXlsFormatShortDate},
        {u"NOW()+TIME(1,0,0)", kXlsFormatDateTime},
        {u"TIME(1,0,0)+NOW()", kXlsFormatTimeAmPm},
        {u"A1+1", kXlsFormatShortDate},
        {u"1+A1", kXlsFormatShortDate},
        {u"A1-B1", kXlsFormatGeneral},
        {u"A1+C1", kXlsFormatDateTime},
        {u"C1+A1", kXlsFormatDateTime},
        {u"D1*10%", kXlsFormatPercent},
        {u"E1*10%", kXlsFormatPercent},
        {u"A1*10%", kXlsFormatShortDate},
        {u"(A1+1)+1", kXlsFormatShortDate}, // the nested node's format carries
        {u"D1+1", kXlsFormatGeneral},
    };
    for (const auto& c : cases) {
        const uint16_t* format = nullptr;
        book.Eval(c.formula, "H1", 0, &format);
        EXPECT_EQ(text(c.want), formulatest::S(format)) << formulatest::N(c.formula);
    }
    // A formula cell with a format of its own keeps it.
    book.Set("H2", Int(0), 10);
    const uint16_t* format = nullptr;
    book.Eval(u"A1+1", "H2", 0, &format);
    EXPECT_EQ(text(10), formulatest::S(format));
}

INSTANTIATE_TEST_SUITE_P(Stores, EvalModes, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         [](const ::testing::TestParamInfo<CellStore>& info) {
                             return info.param == CellStore::Plain ? "Plain" : "Paged";
                         });

} // namespace test_eval
