// COUNTIF, SUMIF and COUNTBLANK over the criteria forms, and the database functions over a
// database range and criteria ranges.
#include "func-cases.h"

namespace test_func_database {

using namespace evaltest;
using functest::RunTable;
using valuetest::Bool;
using valuetest::Err;
using valuetest::Int;
using valuetest::Str;

namespace {

/// Criteria: A1:A4 5, 10, "20", 15; B1:B4 APPLE, Apple, a*, banana; C1 5, C2 "x", C3 none;
/// D1 "", D2 "x", D3 none; E1:E3 TRUE, "TRUE", FALSE; F1:F3 1, "2", TRUE; G5:G8 100, 200,
/// 400, 800; H1 1, H2 #N/A; Z20 {1,2};
/// Sheet2 A1:A4 1, 20, 3, 40.
/// Database J1:L5 (Name, Age, Score): (a, 30, 1), (b, 40, "x"), (a, 50, 2), (c, 30, none).
/// Criteria ranges: N1:N2 Name=a; O1:O2 Age>=30; P1:P2 Name=zzz; Q1:Q2 Name=b; R1:R2 Name=c;
/// S1:S2 and T1:T2 computed (a header naming no field) holding 1 and 0.
struct DatabaseBook : EvalBook {
    explicit DatabaseBook(CellStore mode) : EvalBook(mode) {
        Set("A1", Int(5));
        Set("A2", Int(10));
        Set("A3", Str(u"20"));
        Set("A4", Int(15));
        Set("B1", Str(u"APPLE"));
        Set("B2", Str(u"Apple"));
        Set("B3", Str(u"a*"));
        Set("B4", Str(u"banana"));
        Set("C1", Int(5));
        Set("C2", Str(u"x"));
        Set("D1", Str(u""));
        Set("D2", Str(u"x"));
        Set("E1", Bool(true));
        Set("E2", Str(u"TRUE"));
        Set("E3", Bool(false));
        Set("F1", Int(1));
        Set("F2", Str(u"2"));
        Set("F3", Bool(true));
        for (int i = 0; i < 4; ++i)
            Set("G" + std::to_string(5 + i), Int(100 << i));
        Set("H1", Int(1));
        Set("H2", Err(BIFF_ERR_NA));
        Set("Z20", functest::Array(1, 2, {Int(1), Int(2)}));
        const int sheet2[] = {1, 20, 3, 40};
        for (int i = 0; i < 4; ++i)
            Set("A" + std::to_string(i + 1), Int(sheet2[i]), 0, 1);

        Set("J1", Str(u"Name"));
        Set("K1", Str(u"Age"));
        Set("L1", Str(u"Score"));
        const char16_t* names[] = {u"a", u"b", u"a", u"c"};
        const int ages[] = {30, 40, 50, 30};
        for (int i = 0; i < 4; ++i) {
            const std::string row = std::to_string(i + 2);
            Set("J" + row, Str(names[i]));
            Set("K" + row, Int(ages[i]));
        }
        Set("L2", Int(1));
        Set("L3", Str(u"x"));
        Set("L4", Int(2));
        Criteria("N", u"Name", Str(u"a"));
        Criteria("O", u"Age", Str(u">=30"));
        Criteria("P", u"Name", Str(u"zzz"));
        Criteria("Q", u"Name", Str(u"b"));
        Criteria("R", u"Name", Str(u"c"));
        Criteria("S", u"Calc", Int(1));
        Criteria("T", u"Calc", Int(0));
        // U1:U4 a database of huge numbers, V1:V2 and W1:W2 criteria on it.
        Set("U1", Str(u"Big"));
        Set("U2", valuetest::Num(1e308));
        Set("U3", valuetest::Num(-1e308));
        Set("U4", valuetest::Num(1e308));
        Criteria("V", u"Big", Str(u">0"));
        Criteria("W", u"Big", Str(u"<>0"));
        Squeeze();
    }
    void Criteria(const std::string& col, const char16_t* header, const valuetest::Maker& m) {
        Set(col + "1", Str(header));
        Set(col + "2", m);
    }
};

class Database : public functest::Stores {};

TEST_P(Database, CountifOverTheCriteriaForms) {
    DatabaseBook book(GetParam());
    RunTable(book, {
                       // A text cell never satisfies an ordered comparison with a number...
                       {u"COUNTIF(A1:A4,\">=10\")", "int 2"},
                       // ...but equality reads it as a number.
                       {u"COUNTIF(A1:A4,\"=20\")", "int 1"},
                       {u"COUNTIF(A1:A4,20)", "int 1"},
                       {u"COUNTIF(A1:A4,\"<10\")", "int 1"},
                       {u"COUNTIF(A1:A4,\"<>10\")", "int 2"}, // 5 and 15: "20" is of another kind
                                                              // Texts ignore case; no wildcards.
                       {u"COUNTIF(B1:B4,\"apple\")", "int 2"},
                       {u"COUNTIF(B1:B4,\"a*\")", "int 1"},
                       {u"COUNTIF(B1:B4,\">b\")", "int 1"},
                       // A text is of another kind, and a position without a cell is not tested.
                       {u"COUNTIF(C1:C3,\"<>5\")", "int 0"},
                       {u"COUNTIF(D1:D3,\"\")", "int 1"},
                       {u"COUNTIF(D1:D3,D3)", "int 0"},
                       // TRUE, given as a boolean or as its text, counts booleans only.
                       {u"COUNTIF(E1:E3,TRUE)", "int 1"},
                       {u"COUNTIF(E1:E3,\"TRUE\")", "int 1"},
                       {u"COUNTIF(E1:E3,\"<>FALSE\")", "int 1"},
                       {u"COUNTIF(H1:H2,NA())", "int 1"},
                       {u"COUNTIF(H1:H2,\"#N/A\")", "int 1"},
                       {u"COUNTIF(Sheet1:Sheet2!A1:A4,\">=10\")", "int 4"},
                       {u"COUNTIF(5,5)", "error 15"},
                       // A reference to one cell is a range of one cell.
                       {u"COUNTIF(A2,10)", "int 1"},
                       {u"COUNTIF(A2,5)", "int 0"},
                       {u"COUNTBLANK(Z30)", "int 1"},
                   });
}

TEST_P(Database, SumifAndCountblank) {
    DatabaseBook book(GetParam());
    RunTable(book, {
                       {u"SUMIF(F1:F3,\">0\")", "1"}, // text and boolean add nothing
                       {u"SUMIF(A1:A4,\">=10\")", "25"},
                       // The sum range counts from its first cell, whatever its size.
                       {u"SUMIF(A1:A4,\">=10\",G5:G6)", "1000"},
                       {u"SUMIF(A1:A4,\">=10\",G5:G8)", "1000"},
                       // A single cell is a range too; a single value is added when the
                       // range's first cell matches.
                       {u"SUMIF(A1:A4,10,G5)", "200"},
                       {u"SUMIF(A1:A4,5,100)", "100"},
                       {u"SUMIF(A1:A4,10,100)", "0"},
                       {u"SUMIF(A2,10,G5)", "100"},
                       // A sum range on another sheet is read there.
                       {u"SUMIF(A1:A4,\">=10\",Sheet2!A1:A2)", "60"},
                       {u"SUMIF(H1:H2,\">0\")", "1"},
                       {u"SUMIF(H1:H2,\"<>0\")", "1"},
                       {u"SUMIF(A1:A2,\">0\",H1:H2)", "error 42"},
                       {u"SUMIF(F1:F2,1,H1:H2)", "1"},
                       {u"SUMIF(5,\">1\")", "5"},
                       {u"SUMIF(5,\">1\",7)", "7"},
                       {u"SUMIF(5,\">1\",G6:G8)", "200"},
                       {u"SUMIF(5,\"<1\",7)", "0"},
                       {u"SUMIF(ROW(A1:A2),\">0\")", "error 15"},
                       {u"SUMIF(A1:A4,\">0\",ROW(A1:A2))", "error 15"},
                       {u"SUMIF(Z20,\">0\")", "1"}, // a cell holding an array: its first element
                       {u"COUNTBLANK(C1:C3)", "int 1"},
                       {u"COUNTBLANK(D1:D3)", "int 2"},
                       {u"COUNTBLANK(A1:A4)", "int 0"},
                       {u"COUNTBLANK(Z1:Z10)", "int 10"},
                       {u"COUNTBLANK(A1:B65536)", "int 131064"},
                       {u"COUNTBLANK(\"\")", "int 1"},
                       {u"COUNTBLANK(1)", "int 0"},
                   });
}

TEST_P(Database, StatisticalDatabaseFunctions) {
    DatabaseBook book(GetParam());
    RunTable(book, {
                       {u"DSUM(J1:L5,\"Score\",N1:N2)", "3"},
                       {u"DSUM(J1:L5,3,N1:N2)", "3"},
                       {u"DSUM(J1:L5,\"score\",O1:O2)", "3"}, // 1, the text x, 2
                       {u"DCOUNT(J1:L5,\"Score\",O1:O2)", "2"},
                       {u"DCOUNTA(J1:L5,\"Score\",O1:O2)", "3"},
                       {u"DAVERAGE(J1:L5,\"Score\",O1:O2)", "1.5"},
                       {u"DMIN(J1:L5,\"Score\",O1:O2)", "1"},
                       {u"DMAX(J1:L5,\"Score\",O1:O2)", "2"},
                       {u"DPRODUCT(J1:L5,\"Score\",O1:O2)", "2"},
                       {u"DVAR(J1:L5,\"Score\",O1:O2)", "0.5"},
                       {u"DVARP(J1:L5,\"Score\",O1:O2)", "0.25"},
                       {u"DSTDEV(J1:L5,\"Score\",O1:O2)", "0.70710678118654757"},
                       {u"DSTDEVP(J1:L5,\"Score\",O1:O2)", "0.5"},
                       {u"DSUM(J1:L5,\"Age\",O1:O2)", "150"},
                       {u"DSUM(J1:L5,\"Age\",P1:P2)", "0"},
                       {u"DAVERAGE(J1:L5,\"Age\",P1:P2)", "error 7"},
                       {u"DVAR(J1:L5,\"Age\",Q1:Q2)", "error 7"},
                       {u"DMAX(J1:L5,\"Age\",P1:P2)", "0"},
                       // A computed criterion decides for every record.
                       {u"DCOUNT(J1:L5,\"Age\",S1:S2)", "4"},
                       {u"DCOUNT(J1:L5,\"Age\",T1:T2)", "0"},
                       // The arguments' checks.
                       {u"DSUM(J1:L5,\"Score\",N1:N1)", "error 15"},
                       {u"DSUM(J1:L1,\"Score\",N1:N2)", "error 15"},
                       {u"DSUM(J1:L5,\"Nope\",N1:N2)", "error 15"},
                       {u"DSUM(J1:L5,4,N1:N2)", "error 15"},
                       {u"DSUM(J1:L5,J1:K1,N1:N2)", "error 15"},
                       {u"DSUM(J1:L5,1/0,N1:N2)", "error 7"},
                       {u"DSUM(1,\"Age\",N1:N2)", "error 15"},
                       {u"DSUM(J1:L5,\"Age\",1)", "error 15"},
                       // Cells hold finite numbers: an overflowing result is #NUM!.
                       {u"DSUM(U1:U4,\"Big\",V1:V2)", "error 36"},
                       {u"DSUM(U1:U4,\"Big\",W1:W2)", "1e+308"},
                       {u"DVAR(U1:U4,\"Big\",W1:W2)", "error 36"},
                       {u"DPRODUCT(U1:U4,\"Big\",W1:W2)", "error 36"},
                       {u"SUMIF(U2:U4,\">0\")", "error 36"},
                       // An empty field is the only column of a one-column database.
                       {u"DSUM(K1:K5,Z9,O1:O2)", "150"},
                       {u"DSUM(J1:L5,Z9,O1:O2)", "error 15"},
                   });
}

TEST_P(Database, Dget) {
    DatabaseBook book(GetParam());
    RunTable(book, {
                       {u"DGET(J1:L5,\"Score\",Q1:Q2)", "\"x\""},
                       {u"DGET(J1:L5,\"Age\",R1:R2)", "int 30"},
                       {u"DGET(J1:L5,\"Age\",N1:N2)", "error 36"},   // two records
                       {u"DGET(J1:L5,\"Score\",R1:R2)", "error 15"}, // its field is empty
                       {u"DGET(J1:L5,\"Age\",P1:P2)", "error 15"},
                       {u"DGET(J1:L5,Z9,Q1:Q2)", "error 15"},
                       {u"DGET(J1:L5,1/0,Q1:Q2)", "error 7"},
                   });
}

INSTANTIATE_TEST_SUITE_P(Stores, Database, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         functest::StoreName);

} // namespace

} // namespace test_func_database
