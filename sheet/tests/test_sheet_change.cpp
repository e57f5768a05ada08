// Reference rewriting for structural changes: formulas parsed, rewritten for an inserted or
// deleted block of rows or columns (or a deleted sheet), and rendered again from the cell where
// the formula lands.
#include "formula-fixture.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/sheet-change.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_sheet_change {

using namespace formulatest;

namespace {

struct Parsed {
    xls_packed_expr_t packed{};
    Parsed(const std::u16string& text, xls_sheet_t* sheet, int32_t col, int32_t row) {
        xls_parser_error_t error{};
        EXPECT_EQ(kResultOk, xls_parser(U(text).data(), nullptr, sheet, col, row, &error, &packed));
        EXPECT_EQ(0u, error.code) << N(text);
    }
    ~Parsed() { expr_free(&packed, 1); }
};

std::u16string Render(const xls_packed_expr_t* packed, xls_sheet_t* sheet, int32_t col,
                      int32_t row) {
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(sheet, row, col, packed, &text, nullptr) != kResultOk)
        return u"rc";
    std::u16string s = S(text);
    std::free(text);
    return s;
}

struct Change {
    uint32_t kind;
    int first;
    int count;
};

// Where a cell of the changed sheet lands (deleted cells are not asked about).
void Move(const Change& c, int* col, int* row) {
    int* at = (c.kind == GDW_CHANGE_INSERT_ROWS || c.kind == GDW_CHANGE_DELETE_ROWS) ? row : col;
    if (c.kind == GDW_CHANGE_INSERT_ROWS || c.kind == GDW_CHANGE_INSERT_COLS) {
        if (*at >= c.first)
            *at += c.count;
    } else if (c.kind != GDW_CHANGE_DELETE_SHEET && *at >= c.first + c.count) {
        *at -= c.count;
    }
}

// Rewrites the formula of (col, row) on formula_sheet for a change of changed, renders it at the
// cell's new place.
std::u16string Rewrite(const std::u16string& text, xls_sheet_t* formula_sheet, int col, int row,
                       xls_sheet_t* changed, const Change& c) {
    Parsed p(text, formula_sheet, col, row);
    gdw_sheet_change_t change{};
    change.kind = c.kind;
    change.sheet = changed;
    change.position = {formula_sheet, {uint16_t(row), uint8_t(col)}};
    change.visiting = formula_sheet;
    change.first = uint32_t(c.first);
    change.count = uint16_t(c.count);
    ResultCode rc = gdw_adjust_expr_for_change(&change, &p.packed, nullptr);
    if (rc != kResultOk)
        return u"refused";
    if (formula_sheet == changed)
        Move(c, &col, &row);
    return Render(&p.packed, formula_sheet, col, row);
}

constexpr Change InsRows(int first, int count) {
    return {GDW_CHANGE_INSERT_ROWS, first, count};
}
constexpr Change DelRows(int first, int count) {
    return {GDW_CHANGE_DELETE_ROWS, first, count};
}
constexpr Change InsCols(int first, int count) {
    return {GDW_CHANGE_INSERT_COLS, first, count};
}
constexpr Change DelCols(int first, int count) {
    return {GDW_CHANGE_DELETE_COLS, first, count};
}

} // namespace

TEST(SheetChange, FormulasOnTheChangedSheetFollowTheirCells) {
    Book book({u"S1", u"S2"});
    xls_sheet_t* s1 = book.sheet(0);
    struct Case {
        const char16_t* text;
        int col, row;
        Change change;
        const char16_t* want;
    } cases[] = {
        // Two rows inserted at row 5: the formula of row 10 lands on row 12.
        {u"A4+A5", 1, 9, InsRows(4, 2), u"=A4+A7"},
        {u"$A$4+$A$5", 1, 9, InsRows(4, 2), u"=$A$4+$A$7"},
        {u"A4+A5", 1, 1, InsRows(4, 2), u"=A4+A7"},
        // Rows 3 to 5 deleted.
        {u"A4", 1, 19, DelRows(2, 3), u"=#REF!"},
        {u"SUM(A1:A10)", 1, 19, DelRows(2, 3), u"=SUM(A1:A7)"},
        {u"SUM($A$1:$A$10)", 1, 0, DelRows(2, 3), u"=SUM($A$1:$A$7)"},
        // A range losing its lower end stops before the block, one losing its upper end starts
        // after it; both ends inside: an area error.
        {u"SUM(A1:A4)", 1, 19, DelRows(2, 3), u"=SUM(A1:A2)"},
        {u"SUM(A4:A10)", 1, 19, DelRows(2, 3), u"=SUM(A3:A7)"},
        {u"SUM(A3:A5)", 1, 19, DelRows(2, 3), u"=SUM(#REF!)"},
        {u"SUM(A4:A10)", 1, 0, DelRows(2, 3), u"=SUM(A3:A7)"},
        {u"SUM(A1:A4)", 1, 0, DelRows(2, 3), u"=SUM(A1:A2)"},
        // Whole columns stay whole; whole rows under row changes move.
        {u"SUM(A:A)", 1, 9, InsRows(0, 3), u"=SUM(A:A)"},
        {u"SUM(2:2)", 0, 9, InsRows(0, 3), u"=SUM(5:5)"},
        // Off the bottom of the grid.
        {u"A65535", 1, 0, InsRows(10, 2), u"=#REF!"},
        {u"SUM(A1:A65535)", 1, 0, InsRows(0, 2), u"=SUM(A3:A65536)"},
        {u"SUM(A65535:A65536)", 1, 0, InsRows(0, 2), u"=SUM(#REF!)"},
        // Columns.
        {u"A1+C1", 3, 0, InsCols(1, 1), u"=A1+D1"},
        {u"SUM(A1:E1)", 7, 0, DelCols(1, 2), u"=SUM(A1:C1)"},
        {u"B1", 7, 0, DelCols(1, 2), u"=#REF!"},
        {u"IV1", 0, 3, InsCols(0, 1), u"=#REF!"},
        // References to the other sheet do not move with a change of this one.
        {u"S2!A10+A10", 1, 0, InsRows(4, 2), u"='S2'!A10+A12"},
        {u"S2!A10+A10", 1, 20, InsRows(4, 2), u"='S2'!A10+A12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, Rewrite(c.text, s1, c.col, c.row, s1, c.change))
            << N(c.text) << " kind " << c.change.kind;
}

TEST(SheetChange, FormulasOnOtherSheetsFollowOnlyNamedReferences) {
    Book book({u"S1", u"S2"});
    xls_sheet_t* s1 = book.sheet(0);
    xls_sheet_t* s2 = book.sheet(1);
    struct Case {
        const char16_t* text;
        Change change;
        const char16_t* want;
    } cases[] = {
        {u"S1!A10+A10", InsRows(4, 2), u"='S1'!A12+A10"},
        {u"S1!A3+A3", InsRows(4, 2), u"='S1'!A3+A3"},
        {u"SUM(S1!A1:A10)", DelRows(2, 3), u"=SUM('S1'!A1:A7)"},
        {u"S1!A4", DelRows(2, 3), u"=#REF!"},
        {u"S1!$C$1", DelCols(0, 1), u"='S1'!$B$1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, Rewrite(c.text, s2, 2, 5, s1, c.change)) << N(c.text);
}

TEST(SheetChange, DeletingASheetNarrowsThreeDRangesAndBreaksItsReferences) {
    Book book({u"S1", u"S2", u"S3"});
    xls_sheet_t* s1 = book.sheet(0);
    xls_sheet_t* s2 = book.sheet(1);
    xls_sheet_t* s3 = book.sheet(2);
    Change del{GDW_CHANGE_DELETE_SHEET, 0, 0};
    EXPECT_EQ(u"=SUM('S2:S3'!A1)", Rewrite(u"SUM(S1:S3!A1)", s2, 0, 0, s1, del));
    EXPECT_EQ(u"=SUM('S1:S2'!A1)", Rewrite(u"SUM(S1:S3!A1)", s2, 0, 0, s3, del));
    EXPECT_EQ(u"=SUM('S1:S3'!A1)", Rewrite(u"SUM(S1:S3!A1)", s1, 0, 0, s2, del));
    EXPECT_EQ(u"=SUM(#REF!)", Rewrite(u"SUM(S1!A1:B2)", s2, 0, 0, s1, del));
    EXPECT_EQ(u"=#REF!+A1", Rewrite(u"S1!A1+A1", s2, 0, 0, s1, del));
}

namespace {

// A three-node expression: a reference to A1, `other`, and their sum.
struct Hand {
    xls_expr_t nodes[3]{};
    xls_packed_expr_t packed{};
    explicit Hand(xls_expr_op_t other) {
        nodes[0].op = XLS_OP_CELLREF;
        nodes[0].u.cellref = {nullptr, 0, 0, 0, 0};
        nodes[1].op = other;
        nodes[2].op = XLS_OP_ADD;
        nodes[2].u.binary = {0, 1};
        packed.count = 3;
        packed.nodes = nodes;
    }
};

} // namespace

TEST(SheetChange, ARewriteThatCannotBeMadeTouchesNothing) {
    Book book({u"S1"});
    gdw_sheet_change_t change{
        GDW_CHANGE_INSERT_ROWS, book.sheet(0), {book.sheet(0), {5, 0}}, book.sheet(0), 0, 2};
    for (xls_expr_op_t op : {XLS_OP_EXTERN_NAME, XLS_OP_SHARED}) {
        Hand hand(op);
        EXPECT_TRUE(gdw_expr_rewrite_refused(&hand.packed));
        EXPECT_EQ(kErrFailed, gdw_adjust_expr_for_change(&change, &hand.packed, nullptr));
        EXPECT_EQ(0, hand.nodes[0].u.cellref.row) << "op " << op;
    }
    Hand fine(XLS_OP_MISSING_ARG);
    EXPECT_FALSE(gdw_expr_rewrite_refused(&fine.packed));
    EXPECT_EQ(kResultOk, gdw_adjust_expr_for_change(&change, &fine.packed, nullptr));
    EXPECT_EQ(2, fine.nodes[0].u.cellref.row);

    // A child at or above its parent, or a call whose parameters lie elsewhere, is malformed.
    Hand loop(XLS_OP_MISSING_ARG);
    loop.nodes[2].u.binary = {0, 2};
    EXPECT_EQ(kErrFailed, gdw_adjust_expr_for_change(&change, &loop.packed, nullptr));
    EXPECT_EQ(0, loop.nodes[0].u.cellref.row);
    Hand call(XLS_OP_MISSING_ARG);
    call.nodes[2].op = XLS_OP_FUNC;
    call.nodes[2].u.func.number = 4;
    call.nodes[2].u.func.count = 40;
    call.nodes[2].u.func.params = nullptr;
    EXPECT_EQ(kErrFailed, gdw_adjust_expr_for_change(&change, &call.packed, nullptr));
}

TEST(SheetChange, ReferenceSearchThroughNamesEndsOnSelfReference) {
    Book book({u"S1", u"S2", u"S3"});
    xls_sheet_t* s1 = book.sheet(0);
    xls_sheet_t* s3 = book.sheet(2);
    gdw_sheet_change_t change{GDW_CHANGE_INSERT_ROWS, s1, {s3, {0, 0}}, s3, 0, 1};

    // A name whose formula is itself, twice: the walk must neither loop nor blow up.
    xls_name_entry self{};
    xls_expr_t self_nodes[3]{};
    self_nodes[0].op = XLS_OP_EXTERN_NAME;
    self_nodes[0].u.extern_name.record = &self;
    self_nodes[1] = self_nodes[0];
    self_nodes[2].op = XLS_OP_ADD;
    self_nodes[2].u.binary = {0, 1};
    self.kind = XLS_NAME_PARSED;
    self.expr.count = 3;
    self.expr.nodes = self_nodes;
    EXPECT_FALSE(gdw_expr_refers_to_sheet(&change, &self.expr, nullptr, s1));

    // The same through a name that reaches S1 at the end of a chain.
    Parsed target(u"S1!B2", s3, 0, 0);
    xls_name_entry far{};
    far.kind = XLS_NAME_PARSED;
    far.expr = target.packed;
    self_nodes[1].u.extern_name.record = &far;
    EXPECT_TRUE(gdw_expr_refers_to_sheet(&change, &self.expr, nullptr, s1));
    EXPECT_FALSE(gdw_expr_refers_to_sheet(&change, &self.expr, nullptr, book.sheet(1)));

    struct Case {
        const char16_t* text;
        bool refers;
    } cases[] = {
        {u"A1+S2!A1", false}, {u"SUM(S1:S2!A1)", true}, {u"SUM(S2:S3!A1)", false},
        {u"S1!A1", true},     {u"SUM(S1!A1:B3)", true},
    };
    for (const auto& c : cases) {
        Parsed p(c.text, s3, 0, 0);
        EXPECT_EQ(c.refers, gdw_expr_refers_to_sheet(&change, &p.packed, nullptr, s1)) << N(c.text);
    }
}

} // namespace test_sheet_change
