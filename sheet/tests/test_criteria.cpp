// Criteria: the test and operand chosen for a criterion value, the comparisons, and the
// database criteria over ranges of a workbook made in memory.
#include "eval-fixture.h"

#include "sheet/core/text/db-criteria.h"
#include "sheet/core/text/func-criteria.h"

#include <gtest/gtest.h>

namespace test_criteria {

using namespace evaltest;
using valuetest::Bool;
using valuetest::Empty;
using valuetest::Err;
using valuetest::Int;
using valuetest::Num;
using valuetest::Str;
using valuetest::Val;

namespace {

/// Whether value satisfies the criterion (parsed with the field flag set unless said).
bool Matches(const Maker& criterion, const Maker& value, bool field = true,
             bool emptyMatchesAll = false) {
    // Each Val owns what its maker or the parser puts into it. The test reads c, v and operand
    // through pointers, so the three must stay alive until it has returned.
    Val c, v, operand;
    criterion(&c.v);
    value(&v.v);
    xls_criteria_fn test = nullptr;
    // The parser only chooses: it hands back a comparison function and the operand to compare
    // with, so ">=10" should give an ordered test and the number 10. The comparison happens in the
    // call below, with the cell value on the left and the operand on the right; swapping the two
    // would turn ">=" round.
    xls_parse_criteria(&c.v, &test, &operand.v, nullptr, field, emptyMatchesAll);
    return test(&v.v, &operand.v) != 0;
}

} // namespace

// The criteria are parsed here with the field flag set and emptyMatchesAll off. The operand's kind
// is settled while parsing: the text "TRUE" becomes a boolean, so it meets Bool(true) and no
// longer meets the text "TRUE". An ordered test then needs a value of the operand's own kind,
// while eq also reads a numeric text as a number, which is why "20" fails ">=10" but passes "=20".
TEST(Criteria, ComparisonsOfOneKind) {
    const struct {
        Maker criterion;
        Maker value;
        bool want;
        const char* why;
    } cases[] = {
        {Str(u">=10"), Int(10), true, "numbers"},
        {Str(u">=10"), Num(9.5), false, "numbers"},
        {Str(u">=10"), Str(u"20"), false, "a text never meets an ordered number test"},
        {Str(u"=20"), Str(u"20"), true, "eq reads a numeric text as its number"},
        {Str(u"20"), Num(20), true, "no operator: eq"},
        {Str(u"apple"), Str(u"APPLE"), true, "texts ignore case"},
        {Str(u"a*"), Str(u"abc"), false, "no wildcards"},
        {Str(u"a*"), Str(u"a*"), true, "no wildcards"},
        {Str(u"<b"), Str(u"Apple"), true, "texts ordered ignoring case"},
        {Str(u">b"), Str(u"Apple"), false, "texts ordered ignoring case"},
        {Str(u"<>5"), Int(5), false, "ne"},
        {Str(u"<>5"), Str(u"x"), false, "ne over different kinds"},
        {Str(u"<>5"), Empty(), true, "ne: only one side missing"},
        {Str(u"<>"), Empty(), true, "ne: the empty text is there, the value is missing"},
        {Str(u""), Str(u""), true, "an empty text matches an empty text"},
        {Str(u""), Empty(), false, "but not an empty cell"},
        {Empty(), Empty(), false, "an empty criterion matches nothing here"},
        {Bool(true), Bool(true), true, "booleans"},
        {Bool(true), Str(u"TRUE"), false, "the text TRUE is no boolean"},
        {Str(u"TRUE"), Bool(true), true, "the criterion text TRUE becomes the boolean"},
        {Str(u"TRUE"), Str(u"TRUE"), false, "so it no longer matches the text"},
        {Str(u">FALSE"), Bool(true), true, "booleans ordered FALSE < TRUE"},
        {Str(u"#N/A"), Err(BIFF_ERR_NA), true, "errors by their text"},
        {Str(u"<#N/A"), Err(BIFF_ERR_DIV0), true, "errors in ERROR.TYPE order"},
        {Str(u">=#DIV/0!"), Err(BIFF_ERR_NULL), false, "errors in ERROR.TYPE order"},
        {Err(BIFF_ERR_REF), Err(BIFF_ERR_REF), true, "an error criterion"},
        {Str(u">0"), Bool(true), false, "a boolean is no number"},
        {Str(u"<=2.5"), Int(2), true, "integers and doubles alike"},
    };
    // The reason is printed on failure because the makers in a row have no readable form of their
    // own.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, Matches(c.criterion, c.value)) << c.why;
}

// With the field flag off the criterion is a condition in itself and the value is not looked at:
// 1, TRUE and the text "TRUE" accept, 0 and FALSE refuse. An empty criterion accepts only when
// emptyMatchesAll is set.
TEST(Criteria, WithoutAFieldTheCriterionDecides) {
    const struct {
        Maker criterion;
        bool emptyMatchesAll;
        bool want;
    } cases[] = {
        {Int(1), false, true},       {Num(0), false, false},      {Bool(true), false, true},
        {Bool(false), false, false}, {Str(u"TRUE"), false, true}, {Empty(), true, true},
        {Empty(), false, false},
    };
    // A number and a text are both tried against each criterion, since the answer must be the same
    // whatever the value is.
    for (const auto& c : cases)
        for (const Maker& value : {Int(7), Str(u"x")})
            EXPECT_EQ(c.want, Matches(c.criterion, value, false, c.emptyMatchesAll));
}

namespace {

/// Database A1:C6 with headers Name, Qty, Price; criteria ranges from E1.
struct Db : EvalBook {
    // The Qty column mixes numbers, a text and an empty cell, and two names differ only in case.
    // The tests below rest on these rows: changing one changes the expected lists.
    Db() {
        Set("A1", Str(u"Name"));
        Set("B1", Str(u"Qty"));
        Set("C1", Str(u"Price"));
        const struct {
            const char16_t* name;
            Maker qty;
            double price;
        } rows[] = {
            {u"apple", Int(1), 0.5}, {u"pear", Str(u"x"), 0.75}, {u"Apple", Int(2), 0.25},
            {u"plum", Int(10), 1.0}, {u"fig", Empty(), 2.0},
        };
        // Row 1 holds the headers, so the five records fill rows 2 to 6, the end of A1:C6.
        int r = 2;
        for (const auto& row : rows) {
            Set("A" + std::to_string(r), Str(row.name));
            Set("B" + std::to_string(r), row.qty);
            Set("C" + std::to_string(r), Num(row.price));
            ++r;
        }
    }
    // Turns two A1-style addresses into a range with zero-based corners, so A1:C6 runs from row 0,
    // column 0 to row 5, column 2. The sheet pointers stay null, unlike the XLS_SHEET_DELETED
    // ranges the tests build by hand, and the calls that take such a range also get the
    // environment.
    xls_range_ref_t Range(const std::string& from, const std::string& to) {
        const cell_t a = At(from), b = At(to);
        return {{nullptr, a.row, a.col, 0, 0}, {nullptr, b.row, b.col, 0, 0}};
    }
    /// The numbers of field over the database for the criteria range, as text.
    std::string Find(const Maker& field, const std::string& critFrom, const std::string& critTo,
                     uint16_t flags = 0x0309) {
        xls_recalc_env env = Env("H1");
        xls_range_ref_t db = Range("A1", "C6");
        xls_range_ref_t crit = Range(critFrom, critTo);
        Val f;
        field(&f.v);
        int32_t column = -1;
        // An unknown field is not a failure: the call still returns kResultOk and reports it as
        // column -1, which is why the column is tested again before the search.
        EXPECT_EQ(kResultOk, xls_find_col_of_field(&db, &f.v, &column, &env));
        xls_database_criteria_t* list = nullptr;
        uint32_t rows = 0;
        EXPECT_EQ(kResultOk, xls_parse_database_criteria(&db, &crit, &list, &rows, &env));
        double* numbers = nullptr;
        // The count starts at 0 and numbers at null, so when the search is skipped the loop below
        // does nothing and the result is an empty text.
        xls_array_info info{sizeof(double), 0, 0};
        std::string out;
        if (rows && column >= 0) {
            const ResultCode rc =
                xls_database_find_values(&db, column, list, rows, &env, &numbers, &info, flags);
            // An error code becomes part of the text, so a failed search cannot pass for an empty
            // list of numbers.
            if (rc != kResultOk)
                out = "code " + std::to_string(rc);
        }
        for (uint32_t i = 0; i < info.count; ++i)
            out += (i ? " " : "") + formulatest::Number(numbers[i]);
        // The two results are released differently: the numbers are one plain block for std::free,
        // while the criteria list has its own function, which needs the row count.
        std::free(numbers);
        xls_free_database_criteria(list, rows);
        return out;
    }
};

} // namespace

TEST(DatabaseCriteria, FieldColumns) {
    Db book;
    book.Set("D1", Str(u"qty")); // a second header of the same name, to the right
    xls_recalc_env env = book.Env("H1");
    xls_range_ref_t db = book.Range("A1", "D6");
    // A text field is looked up among the headers, a number counts columns from 1, and the result
    // counts from 0. So 2 gives 1, 1.9 is cut to 1 and gives 0, TRUE counts as 1, and 0 names no
    // column.
    const struct {
        Maker field;
        int32_t want;
    } cases[] = {
        {Str(u"QTY"), 3}, // case ignored; the later of two equal headers wins
        {Str(u"price"), 2}, {Str(u"none"), -1}, {Int(2), 1}, // the second column of the database
        {Num(1.9), 0},      {Int(0), -1},       {Bool(true), 0},
    };
    for (const auto& c : cases) {
        Val f;
        c.field(&f.v);
        // 99 is neither a column of this database nor the -1 for "not found", so a call that left
        // the result unset would show.
        int32_t column = 99;
        EXPECT_EQ(kResultOk, xls_find_col_of_field(&db, &f.v, &column, &env));
        EXPECT_EQ(c.want, column) << valuetest::Describe(&f.v);
    }
    // A numeric field counts from the database's first column, wherever it starts.
    xls_range_ref_t shifted = book.Range("B1", "C6");
    Val two;
    Int(2)(&two.v);
    int32_t column = -1;
    EXPECT_EQ(kResultOk, xls_find_col_of_field(&shifted, &two.v, &column, &env));
    // The result is a column of the sheet, not an offset into the range: the second column of
    // B1:C6 is C, index 2, where an offset would be 1.
    EXPECT_EQ(2, column);
    // The corners here are ordinary cells; the deleted mark in place of the sheet is what makes
    // the range refused.
    xls_range_ref_t gone{{XLS_SHEET_DELETED, 0, 0, 0, 0}, {XLS_SHEET_DELETED, 5, 2, 0, 0}};
    EXPECT_EQ(kErrXlsDeletedRef, xls_find_col_of_field(&gone, &two.v, &column, &env));
}

// Runs whole searches through Find. Conditions side by side must hold together and the rows below
// one another are alternatives, so the shape of the criteria range matters as much as its cells:
// E1:F3 leaves out the apple with Qty 1, while E1:E2 has no Qty column and takes both apples.
TEST(DatabaseCriteria, RowsAreAlternativesAndConditionsMustAllHold) {
    Db book;
    // E1:F3: Name | Qty ; apple | >=2 ; plum | (empty): (apple and qty >= 2) or plum.
    book.Set("E1", Str(u"Name"));
    book.Set("F1", Str(u"Qty"));
    book.Set("E2", Str(u"apple"));
    book.Set("F2", Str(u">=2"));
    book.Set("E3", Str(u"plum"));
    // G1:G2 without a header: a computed criterion.
    book.Set("G2", Int(1));
    // The header cell H1 stays empty too, so the 0 is judged by itself and refuses every record,
    // the counterpart of the 1 in G2.
    book.Set("H2", Int(0));
    // I1:I3 Qty with <>5 on two rows to count every non-empty.
    book.Set("I1", Str(u"Qty"));
    // A missing value meets <>5 but a value of another kind does not, so fig's empty Qty is
    // selected and pear's "x" is not. Whether the selected empty cell then yields a number depends
    // on the flags: 0x0000 returns it as 0, the other two values leave it out.
    book.Set("I2", Str(u"<>5"));
    const struct {
        Maker field;
        const char* from;
        const char* to;
        uint16_t flags;
        const char* want;
    } cases[] = {
        {Str(u"Price"), "E1", "F3", 0x0309, "0.25 1"},   // Apple (2) and plum
        {Str(u"Price"), "E1", "E2", 0x0309, "0.5 0.25"}, // apple, Apple
        {Str(u"Qty"), "E1", "E2", 0x0309, "1 2"},
        {Str(u"Qty"), "I1", "I2", 0x0309, "1 2 10"},       // text and empty skipped
        {Str(u"Qty"), "I1", "I2", 0x0282, "1 2 10"},       // "x" is of another kind than 5
        {Str(u"Qty"), "I1", "I2", 0x0000, "1 2 10 0"},     // the empty cell counts as 0
        {Int(3), "G1", "G2", 0x0309, "0.5 0.75 0.25 1 2"}, // 1: every record
        {Int(3), "H1", "H2", 0x0309, ""},                  // 0: none
    };
    // The expected lists also fix the order: numbers come back in the order of the records on the
    // sheet.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, book.Find(c.field, c.from, c.to, c.flags)) << c.from << ":" << c.to;
}

// Looks at the parsed list itself. The criteria range E1:G3 has a proper header in E1, none in F1,
// and in G1 one that the database lacks; both rows below have only their first cell filled.
TEST(DatabaseCriteria, CriteriaListShape) {
    Db book;
    book.Set("E1", Str(u"Name"));
    book.Set("G1", Str(u"Nope"));
    book.Set("E2", Str(u"fig"));
    book.Set("E3", Str(u"pear"));
    xls_recalc_env env = book.Env("H1");
    xls_range_ref_t db = book.Range("A1", "C6");
    xls_range_ref_t crit = book.Range("E1", "G3");
    xls_database_criteria_t* list = nullptr;
    uint32_t rows = 0;
    ASSERT_EQ(kResultOk, xls_parse_database_criteria(&db, &crit, &list, &rows, &env));
    ASSERT_EQ(2u, rows);
    // A column without a usable header still gets its condition, so the count is the width of the
    // range and a condition's index is its column offset in it.
    ASSERT_EQ(3u, list[0].count);
    EXPECT_EQ(0, list[0].conditions[0].column);  // Name
    EXPECT_EQ(-1, list[0].conditions[1].column); // empty header
    EXPECT_EQ(-1, list[0].conditions[2].column); // a header naming no field
    // The row argument is a zero-based sheet row, so 5 is A6. One matching criteria row is enough:
    // fig meets the first and pear the second, and the empty cells beside them do not stand in the
    // way.
    EXPECT_EQ(1, xls_database_match_criteria(book.sheet(0), 5, list, rows)); // fig
    EXPECT_EQ(1, xls_database_match_criteria(book.sheet(0), 2, list, rows)); // pear
    EXPECT_EQ(0, xls_database_match_criteria(book.sheet(0), 1, list, rows)); // apple
    xls_free_database_criteria(list, rows);
    xls_range_ref_t gone{{XLS_SHEET_DELETED, 0, 4, 0, 0}, {XLS_SHEET_DELETED, 2, 6, 0, 0}};
    // Before this call list still holds the pointer just released. The failing parse must set it
    // to null, or a caller that frees after an error would free it twice.
    EXPECT_EQ(kErrXlsDeletedRef, xls_parse_database_criteria(&db, &gone, &list, &rows, &env));
    EXPECT_EQ(nullptr, list);
}

} // namespace test_criteria
