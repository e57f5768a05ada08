// IF, AND, OR, NOT and the information functions, with ranges standing for the cell of
// implicit intersection in the formula's row.
#include "func-cases.h"

namespace test_func_logic {

using namespace evaltest;
using functest::RunTable;
using valuetest::Bool;
using valuetest::Empty;
using valuetest::Err;
using valuetest::Int;
using valuetest::Str;

namespace {

/// A1 "x", A2 1, A3 0, A4 #DIV/0!, A5 (no cell), A6 "", A8 "1", A9 TRUE;
/// C1:C9 numbers but C7 #N/A; D1:D9 no cells; E1 the internal error of an unsupported
/// function; F1 a formula without a result, F2 1;
/// G1 a formula without a result, G2 "x"; arrays G3 {1,"a"}, G4 {1,0}, G5 {"a",empty}.
struct LogicBook : EvalBook {
    explicit LogicBook(CellStore mode) : EvalBook(mode) {
        Set("A1", Str(u"x"));
        Set("A2", Int(1));
        Set("A3", Int(0));
        Set("A4", Err(BIFF_ERR_DIV0));
        Set("A6", Str(u""));
        Set("A8", Str(u"1"));
        Set("A9", Bool(true));
        for (int r = 1; r <= 9; ++r)
            Set("C" + std::to_string(r), r == 7 ? Err(BIFF_ERR_NA) : Int(r));
        Set("E1", Err(XLS_ERR_UNSUPPORTED));
        Set("F1", valuetest::Formula(Empty()));
        Set("F2", Int(1));
        Set("G1", valuetest::Formula(Empty()));
        Set("G2", Str(u"x"));
        Set("G3", functest::Array(1, 2, {Int(1), Str(u"a")}));
        Set("G4", functest::Array(1, 2, {Int(1), Int(0)}));
        Set("G5", functest::Array(1, 2, {Str(u"a"), Empty()}));
        Squeeze();
    }
};

class Logic : public functest::Stores {};

TEST_P(Logic, InformationFunctionsOnValues) {
    LogicBook book(GetParam());
    RunTable(book, {
                       {u"ISBLANK(A5)", "TRUE"},
                       {u"ISBLANK(A6)", "FALSE"},
                       {u"ISNONTEXT(A5)", "TRUE"},
                       {u"ISNONTEXT(A1)", "FALSE"},
                       {u"ISTEXT(A1)", "TRUE"},
                       {u"ISTEXT(A6)", "TRUE"},
                       {u"ISNUMBER(A8)", "FALSE"},
                       {u"ISNUMBER(A2)", "TRUE"},
                       {u"ISNUMBER(1.5)", "TRUE"},
                       {u"ISLOGICAL(A9)", "TRUE"},
                       {u"ISLOGICAL(1)", "FALSE"},
                       {u"ISNA(NA())", "TRUE"},
                       {u"ISNA(A4)", "FALSE"},
                       {u"ISERR(NA())", "FALSE"},
                       {u"ISERR(A4)", "TRUE"},
                       {u"ISERROR(A4)", "TRUE"},
                       {u"ISERROR(A1)", "FALSE"},
                       // The engine's own error of an unsupported function is an error too.
                       {u"ISERROR(E1)", "TRUE"},
                       {u"ISERR(E1)", "TRUE"},
                       {u"ERROR.TYPE(E1)", "error 42"},
                       {u"ERROR.TYPE(A4)", "int 2"},
                       {u"ERROR.TYPE(NA())", "int 7"},
                       {u"ERROR.TYPE(1)", "error 42"},
                       {u"N(TRUE)", "int 1"},
                       {u"N(FALSE)", "int 0"},
                       {u"N(\"7\")", "int 0"},
                       {u"N(2.5)", "2.5"},
                       {u"N(A4)", "error 7"},
                       {u"N(A5)", "int 0"},
                       {u"NOT(A5)", "TRUE"},
                       {u"NOT(\"TRUE\")", "error 15"},
                       {u"NOT(2)", "FALSE"},
                       {u"NOT(FALSE)", "TRUE"},
                       {u"NOT(A4)", "error 7"},
                       {u"TRUE()", "TRUE"},
                       {u"FALSE()", "FALSE"},
                       {u"NA()", "error 42"},
                   });
}

// In row 7: C1:C9 meets C7 (#N/A), C1:C5 misses the row, C1:D9 is two columns wide, and D1:D9
// meets a position without a cell.
TEST_P(Logic, RangesByImplicitIntersection) {
    LogicBook book(GetParam());
    RunTable(book, {
                       {u"ISNA(C1:C9)", "TRUE", "H7"},
                       {u"ISERR(C1:C9)", "FALSE", "H7"},
                       {u"ISERROR(C1:C9)", "TRUE", "H7"},
                       {u"ISNUMBER(C1:C9)", "TRUE", "H3"},
                       {u"ISERR(C1:C5)", "TRUE", "H7"},
                       {u"ISERROR(C1:C5)", "TRUE", "H7"},
                       {u"ISNA(C1:C5)", "FALSE", "H7"},
                       {u"ISNONTEXT(C1:C5)", "TRUE", "H7"},
                       {u"ISBLANK(C1:C5)", "FALSE", "H7"},
                       {u"ISERR(C1:D9)", "TRUE", "H7"},
                       {u"ISBLANK(D1:D9)", "TRUE", "H7"},
                       {u"ISNONTEXT(D1:D9)", "TRUE", "H7"},
                       {u"ISTEXT(D1:D9)", "FALSE", "H7"},
                       {u"ISERROR(D1:D9)", "FALSE", "H7"},
                       {u"NOT(D1:D9)", "TRUE", "H7"},
                       {u"NOT(C1:C5)", "error 15", "H7"},
                       {u"N(D1:D9)", "int 0", "H7"},
                       {u"N(C1:C5)", "int 0", "H7"},
                       {u"N(C1:C9)", "int 3", "H3"},
                       {u"ERROR.TYPE(C1:C9)", "int 7", "H7"},
                       {u"ERROR.TYPE(C1:C5)", "error 42", "H7"},
                       {u"IF(C1:C9,1,2)", "error 42", "H7"},
                       {u"IF(C1:C9,1,2)", "int 1", "H3"},
                       {u"IF(C1:C5,1,2)", "error 15", "H7"},
                       {u"IF(D1:D9,1,2)", "int 2", "H7"},
                   });
}

TEST_P(Logic, IfAndOr) {
    LogicBook book(GetParam());
    RunTable(book, {
                       {u"IF(A8,1,2)", "error 15"}, // text is not read as a number
                       {u"IF(A2,\"a\",\"b\")", "\"a\""},
                       {u"IF(A3,\"a\",\"b\")", "\"b\""},
                       {u"IF(0,1)", "FALSE"},
                       {u"IF(A4,1,2)", "error 7"},
                       {u"IF(A9,1,2)", "int 1"},
                       {u"IF(A5,1,2)", "int 2"},
                       {u"IF(1,A5)", "int 0"},
                       {u"IF(1,A1:A3)", "range"},
                       {u"SUM(IF(1,A2:A3))", "1"},
                       {u"IF(1,1/0,2)", "error 7"},
                       {u"IF(0,1/0,2)", "int 2"},
                       {u"AND(1,A1,TRUE)", "TRUE"},
                       {u"AND(A1)", "error 15"},
                       {u"AND(A1,A6)", "error 15"},
                       {u"AND(1,0,A4)", "FALSE"},
                       {u"AND(A4,0)", "error 7"},
                       {u"AND(A1:A3)", "FALSE"},
                       {u"AND(A2,A9)", "TRUE"},
                       {u"AND(G3)", "TRUE"},
                       {u"AND(G4)", "FALSE"},
                       {u"OR(G5)", "error 15"},
                       {u"OR(0,0)", "FALSE"},
                       {u"OR(0,2)", "TRUE"},
                       {u"OR(D1:D3)", "error 15"},
                       {u"OR(A1:A3)", "TRUE"},
                       {u"OR(A3,A4)", "error 7"},
                       {u"OR(A2,A4)", "TRUE"},
                       // A formula without a result ends AND, and OR passes over it.
                       {u"AND(F1:F2)", "FALSE"},
                       {u"OR(F1:F2)", "TRUE"},
                       {u"OR(G1:G2)", "error 15"},
                   });
}

INSTANTIATE_TEST_SUITE_P(Stores, Logic, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         functest::StoreName);

// N and VALUE give plain numbers: a date's format suggested by an inner call does not reach the
// cell.
TEST(LogicFormats, NAndValueSuggestNoFormat) {
    xls_func_library_install();
    EvalBook book;
    const uint16_t* format = nullptr;
    EXPECT_EQ("43831", book.Eval(u"DATE(2020,1,1)", "H1", 0, &format));
    EXPECT_NE(nullptr, format);
    EXPECT_EQ("43831", book.Eval(u"N(DATE(2020,1,1))", "H1", 0, &format));
    EXPECT_EQ(nullptr, format);
    EXPECT_EQ("43831", book.Eval(u"VALUE(DATE(2020,1,1))", "H1", 0, &format));
    EXPECT_EQ(nullptr, format);
}

} // namespace

} // namespace test_func_logic
