// The text functions: cutting and joining, searching and replacing, re-casing, VALUE, and the
// bound on the length of every text result.
#include "func-cases.h"

#include <string>

namespace test_func_text {

using namespace evaltest;
using functest::RunTable;
using valuetest::Bool;
using valuetest::Err;
using valuetest::Int;
using valuetest::Num;
using valuetest::Str;

namespace {

/// A1 12.5, A2 TRUE, A3 #DIV/0!, A4 (no cell), A5 "3.5", A6 16384 copies of "ab".
struct TextBook : EvalBook {
    // A4 is left unset on purpose: LEN(A4) giving 0, VALUE(A4) giving 0 and CONCATENATE passing
    // over it all depend on there being no cell.
    explicit TextBook(CellStore mode) : EvalBook(mode) {
        // Read as text this is the four characters 12.5, so LEN(A1) gives 4 just as LEN(12.5)
        // does.
        Set("A1", Num(12.5));
        Set("A2", Bool(true));
        // The tables show this error as code 7, which tells an error handed through from an
        // argument apart from code 15, the one the text functions raise for their own bad
        // arguments.
        Set("A3", Err(BIFF_ERR_DIV0));
        // A text that looks like a number, so VALUE(A5) has to parse it.
        Set("A5", Str(u"3.5"));
        // 8192 rounds of two units make 16384, one more than half of 32768 less one. Two copies
        // reach 32768 and are refused, while LEFT(A6,16383) joined to A6 makes 32767 and still
        // fits. Changing the length breaks the sums in ResultsAreBounded.
        std::u16string half;
        for (int i = 0; i < 8192; ++i)
            half += u"ab";
        Set("A6", Str(half));
        Squeeze();
    }
};

class Text : public functest::Stores {};

// Counts beyond the end are cut to the text, and MID starting just past the end gives the empty
// text, but a start of 0 or a negative count is error 15. The expected strings also tell kinds
// apart: an integer result has the prefix int, a text has quotes.
TEST_P(Text, MeasuringAndCutting) {
    TextBook book(GetParam());
    RunTable(book, {
                       {u"LEN(12.5)", "int 4"},
                       {u"LEN(A1)", "int 4"},
                       {u"LEN(TRUE)", "int 4"},
                       {u"LEN(A3)", "error 7"},
                       {u"LEN(A4)", "int 0"},
                       {u"LEN(\"\")", "int 0"},
                       {u"LEFT(\"abc\")", "\"a\""},
                       {u"LEFT(\"abc\",2)", "\"ab\""},
                       {u"LEFT(\"abc\",9)", "\"abc\""},
                       {u"LEFT(\"abc\",-1)", "error 15"},
                       {u"RIGHT(\"abc\")", "\"c\""},
                       {u"RIGHT(\"abc\",2)", "\"bc\""},
                       {u"RIGHT(\"abc\",0)", "\"\""},
                       {u"RIGHT(\"abc\",-1)", "error 15"},
                       {u"MID(\"abcdef\",2,3)", "\"bcd\""},
                       {u"MID(\"abc\",2,9)", "\"bc\""},
                       {u"MID(\"abc\",4,1)", "\"\""},
                       {u"MID(\"abc\",0,1)", "error 15"},
                       {u"MID(\"abc\",1,-1)", "error 15"},
                       {u"MID(A3,1,1)", "error 7"},
                       {u"MID(\"abc\",1/0,1)", "error 7"},
                       {u"T(\"x\")", "\"x\""},
                       {u"T(5)", "\"\""},
                       {u"T(TRUE)", "\"\""},
                       {u"T(A3)", "error 7"},
                       {u"EXACT(\"a\",\"a\")", "TRUE"},
                       {u"EXACT(\"a\",\"A\")", "FALSE"},
                       {u"EXACT(1,\"1\")", "TRUE"},
                   });
}

// FIND returns positions counted from the start of the text, not from the start argument:
// searching abcb for b from 3 gives 4. An empty search text is found at the start position itself,
// even at 99 in a text of three characters.
TEST_P(Text, FindSubstituteReplace) {
    TextBook book(GetParam());
    // SUBSTITUTE counts in two ways. Without an instance number it moves on past each match, so
    // aaaa with aa replaced by x becomes xx. With one, overlapping matches count, so instance 2
    // starts at the second letter and the result is axa. REPLACE with a start past the end
    // appends.
    RunTable(book, {
                       {u"FIND(\"\",\"abc\",99)", "int 99"},
                       {u"FIND(\"b\",\"abcb\")", "int 2"},
                       {u"FIND(\"b\",\"abcb\",3)", "int 4"},
                       {u"FIND(\"a\",\"bab\",3)", "error 15"},
                       {u"FIND(\"A\",\"a\")", "error 15"},
                       {u"FIND(\"a\",\"a\",0)", "error 15"},
                       {u"FIND(\"a\",\"a\",2)", "error 15"},
                       {u"FIND(\"cd\",\"abc\")", "error 15"},
                       {u"SUBSTITUTE(\"aaa\",\"a\",\"b\")", "\"bbb\""},
                       {u"SUBSTITUTE(\"aaa\",\"a\",\"b\",2)", "\"aba\""},
                       {u"SUBSTITUTE(\"aaa\",\"a\",\"b\",5)", "\"aaa\""},
                       {u"SUBSTITUTE(\"aaa\",\"a\",\"b\",-1)", "\"aaa\""},
                       {u"SUBSTITUTE(\"aaa\",\"\",\"b\")", "\"aaa\""},
                       {u"SUBSTITUTE(\"aaaa\",\"aa\",\"x\")", "\"xx\""},
                       {u"SUBSTITUTE(\"aaaa\",\"aa\",\"x\",2)", "\"axa\""},
                       {u"SUBSTITUTE(\"abab\",\"ab\",\"\",1)", "\"ab\""},
                       {u"SUBSTITUTE(\"\",\"a\",1/0)", "\"\""}, // new is not read
                       {u"SUBSTITUTE(\"a\",\"a\",1/0)", "error 7"},
                       {u"REPLACE(\"abcdef\",3,2,\"X\")", "\"abXef\""},
                       {u"REPLACE(\"abcdef\",10,2,\"X\")", "\"abcdefX\""},
                       {u"REPLACE(\"abcdef\",3,0,\"X\")", "\"abXcdef\""},
                       {u"REPLACE(\"abcdef\",1,99,\"X\")", "\"X\""},
                       {u"REPLACE(\"abc\",0,1,\"X\")", "error 15"},
                       {u"REPLACE(\"abc\",1,-1,\"X\")", "error 15"},
                       {u"CONCATENATE(\"a\",1,TRUE,A4,12.5)", "\"a1TRUE12.5\""},
                       {u"CONCATENATE(\"a\",A3,1/0)", "error 7"},
                   });
}

// PROPER raises a letter that follows anything but a letter, hence O'Neil and 2Nd. TRIM drops
// outer spaces and shrinks inner runs to one, but leaves a tab alone.
TEST_P(Text, CaseTrimAndValue) {
    TextBook book(GetParam());
    // VALUE depends on the kind of its argument: a number passes through, an unset cell counts as
    // 0, a boolean is refused, and a text must parse to a finite number.
    RunTable(book, {
                       {u"UPPER(\"abc d\xe9\")", "\"ABC D\xe9\""}, // accented letters unchanged
                       {u"LOWER(\"ABC D\xc9\")", "\"abc d\xc9\""},
                       {u"PROPER(\"o'neil 2nd\")", "\"O'Neil 2Nd\""},
                       {u"PROPER(\"hELLO wORLD\")", "\"Hello World\""},
                       {u"TRIM(\"  a   b \")", "\"a b\""},
                       {u"TRIM(\"a\tb\")", "\"a\tb\""},
                       {u"TRIM(\"   \")", "\"\""},
                       {u"VALUE(\"3.5\")", "3.5"},
                       {u"VALUE(A5)", "3.5"},
                       {u"VALUE(\"50%\")", "0.5"},
                       {u"VALUE(\"=1\")", "error 15"},
                       {u"VALUE(\"abc\")", "error 15"},
                       {u"VALUE(\"1e400\")", "error 15"}, // no cell holds an infinity
                       {u"VALUE(TRUE)", "error 15"},
                       {u"VALUE(A4)", "0"},
                       {u"VALUE(7)", "7"},
                       {u"VALUE(A3)", "error 7"},
                   });
}

// Text results stop at what a cell can hold: REPT always did, and joining (by CONCATENATE or
// &), substituting and replacing now do too, so that a chain of formulas in a hostile workbook
// cannot grow a text without limit while the workbook is recalculated at open.
TEST_P(Text, ResultsAreBounded) {
    TextBook book(GetParam());
    // Replacing each of the 8192 letters a in A6 by aa adds 8192 units, giving 24576; replacing by
    // aaa adds 16384, giving 32768, one too many. In the nested case the inner SUBSTITUTE is
    // already over the bound, so its error passes through the outer one. LEN around the calls
    // keeps the expected values short.
    RunTable(book, {
                       {u"LEN(REPT(\"ab\",16383))", "int 32766"},
                       {u"REPT(\"ab\",16384)", "error 15"},
                       {u"REPT(\"\",100000)", "\"\""},
                       {u"REPT(\"x\",0)", "\"\""},
                       {u"REPT(\"x\",-1)", "error 15"},
                       {u"LEN(A6)", "int 16384"},
                       {u"LEN(CONCATENATE(A6,A6))", "error 15"}, // A6 is 16384 units
                       {u"LEN(CONCATENATE(A6,A6,\"x\"))", "error 15"},
                       {u"LEN(CONCATENATE(LEFT(A6,16383),A6))", "int 32767"},
                       {u"LEN(SUBSTITUTE(A6,\"a\",\"aa\"))", "int 24576"},
                       {u"LEN(SUBSTITUTE(A6,\"a\",\"aaa\"))", "error 15"},
                       {u"LEN(SUBSTITUTE(A6,\"a\",\"aa\",1))", "int 16385"},
                       {u"LEN(REPLACE(A6,1,0,A6))", "error 15"},
                       {u"LEN(REPLACE(A6,1,1,LEFT(A6,16383)))", "int 32766"},
                       {u"LEN(SUBSTITUTE(SUBSTITUTE(A6,\"a\",A6),\"b\",A6))", "error 15"},
                       // The & operator holds to the same bound.
                       {u"LEN(A6&A6)", "error 15"},
                       {u"LEN(LEFT(A6,16383)&A6)", "int 32767"},
                       {u"LEN(A6&A6&\"x\")", "error 15"},
                   });
}

// Each test above runs once per cell store, and both must give the same results.
INSTANTIATE_TEST_SUITE_P(Stores, Text, ::testing::Values(CellStore::Plain, CellStore::Paged),
                         functest::StoreName);

} // namespace

} // namespace test_func_text
