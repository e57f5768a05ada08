// MATCH, VLOOKUP, HLOOKUP, INDEX, CHOOSE, ROW, ROWS and COLUMNS over cells of a workbook made in
// memory, and the shared comparison and linear search beneath the lookups.
#include "func-cases.h"

#include "sheet/engine/func-lookup.h"

namespace test_func_lookup {

using namespace evaltest;
using functest::RunTable;
using valuetest::Bool;
using valuetest::Int;
using valuetest::Str;

namespace {

/// Sheet1:
///   A1:A3 1, 2, 3          B1:B3 x, y, z        D1:D3 A, B, C     E1:E2 a, c
///   F1 1, F2 "x"           G1 "x"               J1 (no cell), J2 5, J3 0
///   A5:C5 10, 20, 30       A6:C6 p, q, r
///   arrays: M1 {7,3,9}, M2 {3,2,1}, M3 {1,"x",TRUE}, M4 {"1",TRUE,1}, M5 {1,2;3,4},
///   M6 {1,"a";2,"b"}, M7 {1,2;"a","b"}, M8 {7}, M9 {1,2;3,4;5,6}
struct LookupBook : EvalBook {
    explicit LookupBook(CellStore mode) : EvalBook(mode) {
        const char16_t* letters[] = {u"x", u"y", u"z"};
        const char16_t* upper[] = {u"A", u"B", u"C"};
        for (int i = 0; i < 3; ++i) {
            const std::string row = std::to_string(i + 1);
            Set("A" + row, Int(i + 1));
            Set("B" + row, Str(letters[i]));
            Set("D" + row, Str(upper[i]));
        }
        Set("E1", Str(u"a"));
        Set("E2", Str(u"c"));
        Set("F1", Int(1));
        Set("F2", Str(u"x"));
        Set("G1", Str(u"x"));
        Set("J2", Int(5));
        Set("J3", Int(0));
        const char16_t* pqr[] = {u"p", u"q", u"r"};
        for (int i = 0; i < 3; ++i) {
            const std::string col(1, char('A' + i));
            Set(col + "5", Int(10 * (i + 1)));
            Set(col + "6", Str(pqr[i]));
        }
        using functest::Array;
        Set("M1", Array(1, 3, {Int(7), Int(3), Int(9)}));
        Set("M2", Array(1, 3, {Int(3), Int(2), Int(1)}));
        Set("M3", Array(1, 3, {Int(1), Str(u"x"), Bool(true)}));
        Set("M4", Array(1, 3, {Str(u"1"), Bool(true), Int(1)}));
        Set("M5", Array(2, 2, {Int(1), Int(2), Int(3), Int(4)}));
        Set("M6", Array(2, 2, {Int(1), Str(u"a"), Int(2), Str(u"b")}));
        Set("M7", Array(2, 2, {Int(1), Int(2), Str(u"a"), Str(u"b")}));
        Set("M8", Array(1, 1, {Int(7)}));
        Set("M9", Array(3, 2, {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6)}));
        Squeeze();
    }
};

class Lookup : public functest::Stores {};

TEST_P(Lookup, MatchTypesOverMixedKinds) {
    LookupBook book(GetParam());
    RunTable(book, {
                       // Ascending: 7 is passed over with no result yet, 3 is kept, 9 ends.
                       {u"MATCH(5,M1,1)", "int 2"},
                       {u"MATCH(5,M1)", "int 2"},
                       {u"MATCH(2,A1:A3,1)", "int 2"},
                       {u"MATCH(2.5,A1:A3,1)", "int 2"},
                       {u"MATCH(0.5,A1:A3,1)", "error 42"},
                       // Descending: the smallest entry not below the key.
                       {u"MATCH(2.5,M2,-1)", "int 1"},
                       {u"MATCH(2,M2,-1)", "int 2"},
                       {u"MATCH(4,M2,-1)", "error 42"},
                       // Texts ignore case; numbers sort before texts, texts before booleans.
                       {u"MATCH(\"b\",D1:D3,0)", "int 2"},
                       {u"MATCH(\"b\",E1:E2,1)", "int 1"},
                       {u"MATCH(TRUE,F1:F2,1)", "int 1"},
                       {u"MATCH(TRUE,G1:G2,1)", "error 42"},
                       {u"MATCH(\"x\",M3,0)", "int 2"},
                       {u"MATCH(TRUE,M3,0)", "int 3"},
                       {u"MATCH(1,M4,0)", "int 3"},
                       // An empty cell compares with nothing, but as the key it is 0.
                       {u"MATCH(0,J1:J2,0)", "error 42"},
                       {u"MATCH(J1,J1:J3,0)", "int 3"},
                       // A row as the vector; neither a row nor a column.
                       {u"MATCH(20,A5:C5,0)", "int 2"},
                       {u"MATCH(1,A1:B2,0)", "error 42"},
                       {u"MATCH(1,M5,0)", "error 42"},
                       // What the arguments may not be.
                       {u"MATCH(A1:A2,A1:A3,0)", "error 15"},
                       {u"MATCH(1/0,A1:A3,0)", "error 7"},
                       {u"MATCH(1,\"abc\",0)", "error 15"},
                       {u"MATCH(1,NA(),0)", "error 42"},
                       {u"MATCH(1,A1:A3,\"x\")", "error 15"},
                   });
}

TEST_P(Lookup, VlookupAndHlookupOnRangesAndArrays) {
    LookupBook book(GetParam());
    RunTable(book, {
                       {u"VLOOKUP(2,A1:B3,2,FALSE)", "\"y\""},
                       {u"VLOOKUP(2.5,A1:B3,2)", "\"y\""},
                       {u"VLOOKUP(2.5,A1:B3,2,0)", "error 42"},
                       {u"VLOOKUP(0,A1:B3,2)", "error 42"},
                       {u"VLOOKUP(2,A1:B3,1,FALSE)", "int 2"},
                       {u"VLOOKUP(\"Y\",B1:B3,1,FALSE)", "\"y\""},
                       {u"VLOOKUP(2,A1:B3,3,FALSE)", "error 23"},
                       {u"VLOOKUP(2,A1:B3,0,FALSE)", "error 15"},
                       {u"VLOOKUP(2,A1:B3,,FALSE)", "error 15"},
                       {u"VLOOKUP(J1,A1:B3,2)", "error 42"},
                       {u"VLOOKUP(1/0,A1:B3,2)", "error 7"},
                       {u"VLOOKUP(2,\"table\",2)", "error 15"},
                       // Found in the first column, the cell beside has no record: 0 at the top.
                       {u"VLOOKUP(2,A1:K3,11,FALSE)", "int 0"},
                       {u"VLOOKUP(2,M6,2,FALSE)", "\"b\""},
                       {u"VLOOKUP(3,M6,2,FALSE)", "error 42"},
                       {u"VLOOKUP(2,M6,3,FALSE)", "error 23"},
                       {u"HLOOKUP(2,M7,2,FALSE)", "\"b\""},
                       {u"HLOOKUP(20,A5:C6,2,FALSE)", "\"q\""},
                       {u"HLOOKUP(25,A5:C6,2)", "\"q\""},
                       {u"HLOOKUP(20,A5:C6,3,FALSE)", "error 23"},
                       {u"HLOOKUP(20,A5:C6,1,FALSE)", "int 20"},
                   });
}

TEST_P(Lookup, IndexReferenceAndArrayForms) {
    LookupBook book(GetParam());
    RunTable(book, {
                       {u"INDEX(A1:C3,2,2)", "\"y\""},
                       {u"INDEX(A1:C3,3,1)", "int 3"},
                       {u"INDEX(A1:A3,2)", "int 2"},
                       {u"INDEX(J1:J3,1,1)", "int 0"}, // no cell there
                       // Row or column 0: a reference to the whole column or row.
                       {u"SUM(INDEX(A1:C3,0,1))", "6"},
                       {u"ROWS(INDEX(A1:C3,0,2))", "int 3"},
                       {u"COLUMNS(INDEX(A5:C6,2,0))", "int 3"},
                       {u"INDEX(A1:C3,0,2)", "range"},
                       {u"INDEX(A1:C3,4,1)", "error 23"},
                       {u"INDEX(A1:C3,1,4)", "error 23"},
                       {u"INDEX(A1:C3,1,1,2)", "error 23"},
                       {u"INDEX(A1:C3,1,1,0)", "error 15"},
                       {u"INDEX(A1:C3,-1,1)", "error 15"},
                       {u"INDEX(A1:C3,1,-1)", "error 15"},
                       {u"INDEX(M5,2,1)", "int 3"},
                       {u"INDEX(M5,0,2)", "{int 2;int 4}"},
                       {u"INDEX(M5,2)", "{int 3,int 4}"},
                       {u"INDEX(M5,0,0)", "{int 1,int 2;int 3,int 4}"},
                       {u"INDEX(M5,3,1)", "error 23"},
                       {u"INDEX(M5,1,3)", "error 23"},
                       {u"INDEX(M5,-1,1)", "error 15"},
                       {u"INDEX(M8,1,1)", "int 7"},
                       {u"INDEX(5,1,1)", "int 5"},
                       {u"INDEX(5,2)", "error 23"},
                       {u"INDEX(5,1,2)", "error 23"},
                       {u"INDEX(5,1,1,2)", "error 23"},
                   });
}

TEST_P(Lookup, ChooseRowsColumnsAndRow) {
    LookupBook book(GetParam());
    RunTable(book, {
                       {u"CHOOSE(2,\"a\",\"b\",\"c\")", "\"b\""},
                       {u"CHOOSE(1.9,\"a\",\"b\")", "\"a\""},
                       {u"CHOOSE(4,\"a\",\"b\",\"c\")", "error 15"},
                       {u"CHOOSE(0,\"a\")", "error 15"},
                       {u"CHOOSE(1/0,\"a\")", "error 7"},
                       {u"CHOOSE(J1,\"a\")", "error 15"},
                       {u"SUM(CHOOSE(2,A1:A2,A1:A3))", "6"}, // the reference is kept
                       {u"ROWS(C5:D9)", "int 5"},
                       {u"COLUMNS(C5:D9)", "int 2"},
                       {u"ROWS(ROW(C5:D7))", "int 3"}, // an array
                       {u"ROWS(M9)", "int 1"},         // a reference to one cell
                       {u"COLUMNS(ROW(C5:D7))", "int 2"},
                       {u"ROWS(\"x\")", "int 1"},
                       {u"COLUMNS(\"x\")", "error 15"},
                       {u"COLUMNS(7)", "int 1"},
                       // A cell reference meeting a range stands for its position.
                       {u"ROWS(A1:C3 B2)", "int 1"},
                       {u"INDEX(A1:C3 B2,1,1)", "\"y\""},
                       {u"INDEX(B2 A1:C3,1,1)", "\"y\""},
                       {u"SUM(A2 A2)", "2"},
                       // ROW() is the formula's own row; ROW of a number stays refused.
                       {u"ROW()", "int 7", "H7"},
                       {u"ROW()", "int 1", "A1"},
                       {u"ROW(5)", "error 15"},
                       {u"ROW(C5:D6)", "{int 5,int 5;int 6,int 6}"},
                   });
}

INSTANTIATE_TEST_SUITE_P(Stores, Lookup, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         functest::StoreName);

// The search on its own: entries that compare with nothing never end or decide it, and the
// step walks the first column of an array.
TEST(LookupSearch, PassesOverEntriesNotComparable) {
    auto num = [](double d) {
        xls_basic_value_t b{};
        b.kind = XLS_BASIC_DOUBLE;
        b.number = d;
        return b;
    };
    xls_basic_value_t error{};
    error.kind = XLS_BASIC_ERROR;
    error.error = BIFF_ERR_NA;
    const xls_basic_value_t empty{};
    const xls_basic_value_t v[] = {num(1), error, num(2), empty, num(5), num(9)};
    const xls_basic_value_t key = num(4);
    EXPECT_EQ(2, xls_lookup_search(v, &key, 6, 1, 1));
    EXPECT_EQ(-1, xls_lookup_search(v, &key, 6, 0, 1));
    // Every second entry: 1, 2, 5.
    EXPECT_EQ(1, xls_lookup_search(v, &key, 3, 1, 2));
    const xls_basic_value_t five = num(5);
    EXPECT_EQ(4, xls_lookup_search(v, &five, 6, 0, 1));
    // An empty key looks for 0.
    const xls_basic_value_t zero[] = {num(3), num(0)};
    EXPECT_EQ(1, xls_lookup_search(zero, &empty, 2, 0, 1));
}

} // namespace

} // namespace test_func_lookup
