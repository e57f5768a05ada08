// The whole function table through the evaluator: which numbers compute, that argument counts
// outside a row's range are refused before anything runs, that every other number shows as the
// internal error, and that functions using only a reference's position are no circular
// reference on their own cell.
#include "func-test-support.h"

#include "sheet/core/base/func-table.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/engine/func-library.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

namespace test_func_calls {

using namespace evaltest;

namespace {

/// The BIFF8 numbers of the worksheet functions this engine computes.
const std::set<int> kImplemented = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   10,  11,  12,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  27,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,
    43,  44,  45,  46,  47,  56,  57,  58,  59,  60,  62,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  76,  77,  97,  98,  99,  100, 101, 102, 109, 112, 113, 114, 115, 116, 117, 118,
    119, 120, 124, 126, 127, 128, 129, 130, 131, 142, 143, 144, 169, 183, 184, 189, 190, 193, 194,
    195, 196, 197, 198, 199, 221, 235, 261, 279, 298, 336, 337, 342, 343, 345, 346, 347,
};

/// Evaluates function `number` called with `count` arguments, each the constant 1, at H1.
std::string Call(EvalBook& book, int number, int count) {
    // The call is built node by node because the parser refuses wrong argument counts itself, and
    // the evaluator's own check would never be reached.
    dynamic_expr_t d;
    expr_d_init(&d);
    std::vector<uint16_t> params;
    for (int i = 0; i < count; ++i) {
        uint16_t index = 0;
        EXPECT_EQ(kResultOk, expr_d_create(&d, XLS_OP_CONSTANT, &index));
        expr_set_ptg_int(expr_d_from_idx(&d, index), 1);
        // The function node names its arguments by index, so they are created first and their
        // indices collected.
        params.push_back(index);
    }
    uint16_t call = 0;
    EXPECT_EQ(kResultOk, expr_d_create(&d, XLS_OP_FUNC, &call));
    // The extra element keeps the size above zero for a call without arguments, where malloc might
    // otherwise return null.
    auto* heap = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * (params.size() + 1)));
    std::copy(params.begin(), params.end(), heap);
    EXPECT_EQ(kResultOk, expr_set_func_family(expr_d_from_idx(&d, call), number, &heap, count));
    // The pointer was passed by address, so this frees whatever is left in it; null would do no
    // harm.
    std::free(heap);
    xls_packed_expr_t packed{};
    EXPECT_EQ(kResultOk, expr_d_to_packed_expr(&packed, &d));
    xls_recalc_env env = book.Env("H1");
    xls_value_t out;
    // Gives out a valid empty value up front, so that it can be freed below even when the
    // evaluation fails.
    xls_value_empty(&out);
    const ResultCode rc = expr_evaluate(&env, &packed, expr_root_expr(&packed), &out, 0);
    std::string described = rc == kResultOk ? Describe(&out) : "code " + std::to_string(rc);
    // An error result gets its display text as well, as in "error 15 #VALUE!", so the tests check
    // the number and what a user sees together.
    if (rc == kResultOk && out.kind == XLS_VALUE_PLAIN && out.basic.kind == XLS_BASIC_ERROR) {
        uint16_t* text = xls_value_tostring(&out, nullptr);
        described += " ";
        for (const uint16_t* p = text; p && *p; ++p)
            described += char(*p);
        std::free(text);
    }
    xls_free_value(&out);
    expr_free(&packed, 1);
    return described;
}

// A global, because Spy is a plain function pointer in the table and has nowhere else to keep a
// count.
std::atomic<int> g_calls{0};

// Ignores its arguments and answers 7, a value that cannot be mistaken for the error of a refused
// call.
xls_value_t Spy(xls_recalc_env*, xls_value_t*, int) {
    ++g_calls;
    xls_value_t v;
    xls_value_long(&v, 7);
    return v;
}

// Fills every row, also those without an implementation in the library.
consteval xls_func_impls_t SpyTable() {
    xls_func_impls_t t{};
    for (int i = 0; i < xls_func_table_count; ++i)
        t.by_number[i] = Spy;
    return t;
}
// Has static storage, so the pointer stays valid for as long as the table is installed.
constexpr xls_func_impls_t kSpies = SpyTable();

/// Every row answers through Spy while it lives; the library comes back afterwards.
class SpiesInstalled {
public:
    // Installing a table returns the one it replaces. The setting is shared by the whole process,
    // so the destructor must put it back even when an ASSERT leaves the test early.
    SpiesInstalled() : m_saved(xls_func_set_implementations(&kSpies)) {}
    ~SpiesInstalled() { (void)xls_func_set_implementations(m_saved); }
    // A copy would restore the saved table a second time, perhaps while the spies are still
    // wanted.
    SpiesInstalled(const SpiesInstalled&) = delete;
    SpiesInstalled& operator=(const SpiesInstalled&) = delete;

private:
    const xls_func_impls_t* m_saved;
};

} // namespace

TEST(FuncCalls, ExactlyTheComputedNumbersHaveAnImplementation) {
    std::set<int> have;
    for (int n = 0; n < xls_func_table_count; ++n)
        if (xls_func_implementation(n))
            have.insert(n);
    // A set drops duplicates silently, so the size guards the list itself against a number entered
    // twice or lost.
    EXPECT_EQ(112u, kImplemented.size());
    // Comparing whole sets catches both directions: a listed function without an implementation
    // and an implemented one that is not listed.
    EXPECT_EQ(kImplemented, have);
}

TEST(FuncCalls, CountsOutsideTheRowAreRefusedBeforeAnythingRuns) {
    EvalBook book;
    SpiesInstalled spies;
    for (const int n : kImplemented) {
        const xls_func_entry_t* row = xls_func_lookup(n);
        ASSERT_NE(nullptr, row);
        // Reset for each function, since the counts below are per function.
        g_calls = 0;
        EXPECT_EQ("error 15 #VALUE!", Call(book, n, row->max_args + 1)) << n;
        // A function that accepts no arguments at all has no smaller count to try.
        if (row->min_args > 0) {
            EXPECT_EQ("error 15 #VALUE!", Call(book, n, row->min_args - 1)) << n;
        }
        // Must come before the calls within the range, which do raise the counter.
        EXPECT_EQ(0, g_calls.load()) << "function " << n << " ran";
        // Within the range the implementation runs.
        EXPECT_EQ("int 7", Call(book, n, row->min_args)) << n;
        EXPECT_EQ("int 7", Call(book, n, row->max_args)) << n;
        // Two runs are expected even where the smallest and largest counts are equal, because both
        // calls are made.
        EXPECT_EQ(2, g_calls.load()) << n;
    }
}

TEST(FuncCalls, EveryOtherNumberShowsTheInternalError) {
    EvalBook book;
    int others = 0;
    for (int n = 0; n < xls_func_table_count; ++n) {
        if (kImplemented.count(n))
            continue;
        ++others;
        const xls_func_entry_t* row = xls_func_lookup(n);
        // The count is one that the row accepts, so the answer is 259 for the absent
        // implementation and not 15 for a wrong count. A negative minimum is taken as 0.
        const int count = std::max(0, row->min_args);
        EXPECT_EQ("error 259 #ERR!", Call(book, n, count)) << n << " " << count;
    }
    // Together with the 112 computed functions this makes the 380 rows of the table. A newly
    // implemented function moves from one number to the other, and both must be changed.
    EXPECT_EQ(268, others);
    EXPECT_EQ("error 259 #ERR!", Call(book, 9, 1));  // COLUMN
    EXPECT_EQ("error 259 #ERR!", Call(book, 28, 2)); // LOOKUP
}

TEST(FuncCalls, PositionOnlyFunctionsOnTheirOwnCell) {
    EvalBook book;
    book.Set("A1", valuetest::Int(1));
    book.Formula("B2", u"ROW(B2)");
    book.Formula("C3", u"ROWS(C3)");
    book.Formula("D4", u"COLUMNS(D4)");
    // Two rows plus five columns give 7, though both ranges contain E5 itself.
    book.Formula("E5", u"ROWS(E5:E6)+COLUMNS(A5:E5)");
    // The dependency data is set up first, then everything is recalculated. Were a position
    // counted as a use of the value, these cells would be circular.
    ASSERT_EQ(kResultOk, dep_init_master(book.wb));
    ASSERT_EQ(kResultOk, dep_recalc_all_expressions(book.wb, nullptr));
    EXPECT_EQ("int 2", book.Get("B2"));
    EXPECT_EQ("int 1", book.Get("C3"));
    EXPECT_EQ("int 1", book.Get("D4"));
    // Described as "7" and not "int 7": the addition does not keep the integer kind that ROWS and
    // COLUMNS return.
    EXPECT_EQ("7", book.Get("E5"));

    const struct {
        const char* at;
        const char16_t* text;
        bool circular;
    } cases[] = {
        {"A1", u"ROW(A1)", false},     {"A1", u"ROWS(A1)", false},
        {"A1", u"COLUMNS(A1)", false}, {"A1", u"ROWS(A1)+COLUMNS(A1)", false},
        {"A1", u"ROWS(A1)+A1", true}, // the position alone, not the value beside it
        {"A1", u"SUM(A1)", true},      {"A1", u"B2", false},
    };
    for (const auto& c : cases) {
        xls_packed_expr_t packed = book.Parse(c.text, c.at);
        xls_value_t v;
        // From here the formula is handled through v, and only v is released below.
        xls_create_expr_value(&v, &packed, nullptr);
        const cell_t at = At(c.at);
        bool circular = false, late = false;
        // The check is given a formula for a cell without storing it there: A1 keeps its constant
        // 1 throughout. The last case refers to B2, whose formula does not lead back to A1.
        EXPECT_EQ(kResultOk,
                  dep_check_for_circle(
                      book.wb,
                      xls_apos_sheet{book.sheet(0), xls_apos{uint16_t(at.row), uint8_t(at.col)}},
                      &v, &circular, &late));
        xls_free_value(&v);
        EXPECT_EQ(c.circular, circular) << formulatest::N(c.text);
    }
}

} // namespace test_func_calls
