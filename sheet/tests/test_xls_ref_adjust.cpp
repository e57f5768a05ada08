// Formulas of a binary workbook following rows, columns and sheets that go or come: the texts
// the formulas read as afterwards (from the edited sheet, from below and above the band, from
// another sheet, through a name) and their recalculated values.
#include "eval-fixture.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-notes.h"
#include "sheet/formats/xls-ref-adjust.h"
#include "sheet/formats/xls-sheet-edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_xls_ref_adjust {

namespace xlsrefadjust {

using evaltest::At;
using evaltest::CellStore;
using evaltest::EvalBook;
using valuetest::Int;

// The formula of a cell as typed; "none" without a cell, "plain" for a value.
std::u16string Text(EvalBook& book, const std::string& a1, int sheetIndex = 0) {
    const cell_t at = At(a1);
    xls_cell_t* cell = nullptr;
    EXPECT_EQ(kResultOk, xls_cell_fetch(book.sheet(sheetIndex), at.col, at.row, &cell));
    if (!cell)
        return u"none";
    auto_value_t held(cell);
    if (held.value()->kind != XLS_VALUE_FORMULA)
        return u"plain";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(book.sheet(sheetIndex), at.row, at.col, &held.value()->formula.expr,
                              &text, nullptr) != kResultOk)
        return u"rc";
    std::u16string s(reinterpret_cast<const char16_t*>(text));
    std::free(text);
    return s;
}

std::u16string NameText(EvalBook& book, uint32_t number) {
    xls_name_entry* name = xls_named_get_by_index(book.wb, number);
    if (!name)
        return u"none";
    uint16_t* text = nullptr;
    if (xls_expr_to_input_str(book.sheet(0), 0, 0, &name->expr, &text, nullptr) != kResultOk)
        return u"rc";
    std::u16string s(reinterpret_cast<const char16_t*>(text));
    std::free(text);
    return s;
}

void Numbers(EvalBook& book, int sheetIndex, int rows) {
    for (int r = 0; r < rows; ++r)
        book.Set("A" + std::to_string(r + 1), Int(r + 1), 0, sheetIndex);
}

struct Case {
    const char* where; // the formula's cell
    int sheet;         // 0 Sheet1 (the edited one), 1 Sheet2
    std::u16string formula;
    const char* after; // the formula's cell after the edit
    std::u16string text;
    const char* value;
};

class XlsRefAdjust : public ::testing::TestWithParam<CellStore> {};

} // namespace xlsrefadjust

using namespace xlsrefadjust;

// Rows 5 to 7 deleted: references into them become #REF!, those above stay, those below move
// up, areas keep exactly their cells outside the band; alike from above and below the band on
// the edited sheet and from another sheet.
TEST_P(XlsRefAdjust, DeletedRowsFiveToSeven) {
    const std::vector<Case> cases = {
        {"C20", 0, u"A6", "C17", u"=#REF!", "error 23"},
        {"C21", 0, u"A4", "C18", u"=A4", "int 4"},
        {"C22", 0, u"A10", "C19", u"=A7", "int 10"},
        {"C23", 0, u"SUM(A2:A6)", "C20", u"=SUM(A2:A4)", "9"},
        {"C24", 0, u"SUM(A6:A10)", "C21", u"=SUM(A5:A7)", "27"},
        {"C25", 0, u"SUM($A$2:$A$6)", "C22", u"=SUM($A$2:$A$4)", "9"},
        {"C2", 0, u"A10+A4", "C2", u"=A7+A4", "14"},
        {"C3", 0, u"SUM(A6:A10)", "C3", u"=SUM(A5:A7)", "27"},
        {"C1", 1, u"Sheet1!A6", "C1", u"=#REF!", "error 23"},
        {"C2", 1, u"Sheet1!A4", "C2", u"='Sheet1'!A4", "int 4"},
        {"C3", 1, u"Sheet1!A10", "C3", u"='Sheet1'!A7", "int 10"},
        {"C4", 1, u"SUM(Sheet1!A2:A6)", "C4", u"=SUM('Sheet1'!A2:A4)", "9"},
        {"C5", 1, u"SUM(Sheet1!A6:A10)", "C5", u"=SUM('Sheet1'!A5:A7)", "27"},
        {"C6", 1, u"SUM(A6:A10)", "C6", u"=SUM(A6:A10)", "0"},
        {"C4", 0, u"SUM(A5:A7)", "C4", u"=SUM(#REF!)", "error 23"},
        {"C1", 0, u"SUM(A:A)", "C1", u"=SUM(A:A)", ""},
    };
    EvalBook book(GetParam());
    Numbers(book, 0, 12);
    for (const Case& c : cases)
        book.Formula(c.where, c.formula, 0, c.sheet);
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(book.sheet(0), 4, 3, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + formulatest::N(c.formula));
        EXPECT_EQ(c.text, Text(book, c.after, c.sheet));
        if (c.value[0]) {
            EXPECT_EQ(c.value, book.Get(c.after, c.sheet));
        }
    }
    // SUM(A:A) over what is left: 1+2+3+4 and 8 to 12, and the formulas of column C are not in A.
    EXPECT_EQ("60", book.Get("C1"));
    EXPECT_EQ("int 8", book.Get("A5"));
    EXPECT_EQ("none", book.Get("A10"));
}

// Two rows inserted at row 3: a reference below moves with its cells, a relative one from a
// formula that moves keeps naming the cell above the band, and the bottom rows clip or fail.
TEST_P(XlsRefAdjust, InsertedRowsAtThree) {
    const std::vector<Case> cases = {
        {"C1", 0, u"A5", "C1", u"=A7", "int 5"},
        {"C10", 0, u"A1", "C12", u"=A1", "int 1"},
        {"C11", 0, u"$A$5+A2", "C13", u"=$A$7+A2", "7"},
        {"C12", 0, u"SUM(A1:A5)", "C14", u"=SUM(A1:A7)", "15"},
        {"C13", 0, u"A65536", "C15", u"=#REF!", "error 23"},
        {"C14", 0, u"SUM(A65530:A65536)", "C16", u"=SUM(A65532:A65536)", "0"},
        {"C15", 0, u"SUM(A65535:A65536)", "C17", u"=SUM(#REF!)", "error 23"},
        {"C1", 1, u"Sheet1!A5*2", "C1", u"='Sheet1'!A7*2", "10"},
        {"C2", 1, u"A5", "C2", u"=A5", "int 0"},
    };
    EvalBook book(GetParam());
    Numbers(book, 0, 6);
    for (const Case& c : cases)
        book.Formula(c.where, c.formula, 0, c.sheet);
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(0), 2, 2, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + formulatest::N(c.formula));
        EXPECT_EQ(c.text, Text(book, c.after, c.sheet));
        EXPECT_EQ(c.value, book.Get(c.after, c.sheet));
    }
    EXPECT_EQ("none", book.Get("A3"));
    EXPECT_EQ("int 3", book.Get("A5"));
}

// Columns follow the same rules as rows.
TEST_P(XlsRefAdjust, ColumnsInsertedAndDeleted) {
    EvalBook book(GetParam());
    for (int c = 0; c < 6; ++c)
        book.Set(std::string(1, char('A' + c)) + "1", Int(c + 1));
    book.Formula("A3", u"SUM(B1:E1)");
    book.Formula("H3", u"D1*10");
    book.Formula("A1", u"Sheet1!IV1", 0, 1);
    ASSERT_EQ(kResultOk, xls_sheet_insertcols(book.sheet(0), 2, 3, nullptr));
    EXPECT_EQ(u"=SUM(B1:H1)", Text(book, "A3"));
    EXPECT_EQ(u"=G1*10", Text(book, "K3"));
    EXPECT_EQ("40", book.Get("K3"));
    EXPECT_EQ(u"=#REF!", Text(book, "A1", 1));
    ASSERT_EQ(kResultOk, xls_sheet_deletecols(book.sheet(0), 1, 4, nullptr)); // B to E
    EXPECT_EQ(u"=SUM(B1:D1)", Text(book, "A3"));
    EXPECT_EQ(u"=C1*10", Text(book, "G3"));
    EXPECT_EQ("12", book.Get("A3"));
    EXPECT_EQ("40", book.Get("G3"));
}

// A name used by three formulas is adjusted once, by the edit's pass over the names.
TEST_P(XlsRefAdjust, NameUsedByThreeFormulasMovesOnce) {
    EvalBook book(GetParam());
    Numbers(book, 0, 12);
    book.AddName(u"Data");
    book.DefineName(1, u"Sheet1!$A$10");
    for (const char* at : {"C1", "C2", "C3"})
        book.Formula(at, u"Data*2");
    book.AddName(u"Band");
    book.DefineName(2, u"Sheet1!$A$2:$A$6");
    book.Formula("D1", u"SUM(Band)");
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(0), 2, 2, nullptr));
    EXPECT_EQ(u"='Sheet1'!$A$12", NameText(book, 1));
    EXPECT_EQ(u"='Sheet1'!$A$2:$A$8", NameText(book, 2));
    for (const char* at : {"C1", "C2", "C5"})
        EXPECT_EQ("20", book.Get(at)) << at;
    EXPECT_EQ("20", book.Get("D1"));
    ASSERT_EQ(kResultOk, xls_sheet_deleterows(book.sheet(0), 0, 1, nullptr));
    EXPECT_EQ(u"='Sheet1'!$A$11", NameText(book, 1));
    EXPECT_EQ(u"='Sheet1'!$A$1:$A$7", NameText(book, 2));
    EXPECT_EQ("20", book.Get("C1"));
}

// Sheet2 deleted: a 3-D range losing its end keeps the rest, a range of that sheet alone and a
// plain reference to it become #REF!, names scoped to it are marked deleted.
TEST_P(XlsRefAdjust, SheetDeletedFromThreeDimensionalRanges) {
    EvalBook book(GetParam());
    for (int s = 0; s < 3; ++s)
        book.Set("A1", Int(10 * (s + 1)), 0, s);
    book.Formula("B1", u"SUM(Sheet1:Sheet2!A1)");
    book.Formula("B2", u"Sheet2!A1");
    book.Formula("B3", u"SUM(Sheet2:Sheet3!A1)");
    book.Formula("B4", u"SUM(Sheet2:Sheet2!A1)");
    book.Formula("B5", u"Sheet3!A1+1");
    book.Formula("B1", u"SUM(Sheet1:Sheet3!A1)", 0, 2);
    book.AddName(u"Local");
    book.wb->names[0].sheet = book.sheet(1);
    book.DefineName(1, u"Sheet2!$A$1");
    ASSERT_EQ(kResultOk, xls_sheet_delete(book.wb, book.sheet(1), nullptr));
    ASSERT_EQ(2u, xls_sheet_count(book.wb));
    EXPECT_EQ(u"=SUM('Sheet1'!A1)", Text(book, "B1"));
    EXPECT_EQ("10", book.Get("B1"));
    EXPECT_EQ(u"=#REF!", Text(book, "B2"));
    EXPECT_EQ("error 23", book.Get("B2"));
    EXPECT_EQ(u"=SUM('Sheet3'!A1)", Text(book, "B3"));
    EXPECT_EQ("30", book.Get("B3"));
    EXPECT_EQ(u"=SUM(#REF!)", Text(book, "B4"));
    EXPECT_EQ("31", book.Get("B5"));
    // A range across the deleted sheet keeps both ends.
    EXPECT_EQ(u"=SUM('Sheet1:Sheet3'!A1)", Text(book, "B1", 1));
    EXPECT_EQ("40", book.Get("B1", 1));
    EXPECT_EQ(XLS_SHEET_DELETED, book.wb->names[0].sheet);
}

TEST_P(XlsRefAdjust, RefusedEditsChangeNothing) {
    EvalBook book(GetParam());
    Numbers(book, 0, 3);
    book.Formula("B3", u"A3+A1");
    // An array formula's cell: its shared record cannot become the cell's own.
    xls_shared_expr record{};
    record.kind = XLS_SHARED_IS_ARRAY;
    record.expr = book.Parse(u"A1*2", "C5");
    record.first_row = record.last_row = 4;
    record.first_col = record.last_col = 2;
    record.host_row = 4;
    record.host_col = 2;
    xls_shared_expr* stored = nullptr;
    ASSERT_EQ(kResultOk, xls_sheet_add_shared_expr(book.sheet(0), &record, &stored));
    xls_expr_t* node = expr_create_shared_expr(stored);
    ASSERT_NE(nullptr, node);
    xls_packed_expr_t packed{};
    packed.count = 1;
    packed.nodes = node;
    xls_value_t v;
    xls_create_expr_value(&v, &packed, nullptr);
    book.Store(book.sheet(0), At("C5"), &v);
    for (uint32_t kind : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(kind);
        const ResultCode rc = kind == 1   ? xls_sheet_insertrows(book.sheet(0), 0, 1, nullptr)
                              : kind == 2 ? xls_sheet_insertcols(book.sheet(0), 0, 1, nullptr)
                              : kind == 3 ? xls_sheet_deleterows(book.sheet(0), 1, 1, nullptr)
                                          : xls_sheet_deletecols(book.sheet(0), 0, 1, nullptr);
        EXPECT_EQ(kErrFailed, rc);
        EXPECT_EQ(u"=A3+A1", Text(book, "B3"));
        EXPECT_EQ("int 2", book.Get("A2"));
    }
    // Another sheet's edit that the array formula does not name goes through.
    EXPECT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(1), 0, 1, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Stores, XlsRefAdjust,
                         ::testing::Values(CellStore::Plain, CellStore::Paged));

// The reference rules alone, on one reference seen from a formula's cell.
TEST(XlsRefAdjustRules, AdjustCellReference) {
    EvalBook book;
    xls_sheet_t* s1 = book.sheet(0);
    xls_sheet_t* s2 = book.sheet(1);
    struct Row {
        const char* name;
        uint32_t kind;
        xls_sheet_t* formula_sheet;
        uint16_t formula_row;
        xls_cell_ref_t ref;
        int32_t row_after;
    };
    const std::vector<Row> rows = {
        {"absolute below the band moves", 1, s1, 0, {nullptr, 9, 0, 0, 0}, 11},
        {"absolute above stays", 1, s1, 0, {nullptr, 1, 0, 0, 0}, 1},
        {"relative, both move", 1, s1, 9, {nullptr, -4, 0, 1, 0}, -4},
        {"relative, formula moves alone", 1, s1, 9, {nullptr, -9, 0, 1, 0}, -11},
        {"relative, target moves alone", 1, s1, 0, {nullptr, 9, 0, 1, 0}, 11},
        {"other sheet named from the edited one", 1, s1, 9, {s2, -9, 0, 1, 0}, -11},
        {"edited sheet named from another", 1, s2, 0, {s1, 5, 0, 0, 0}, 7},
        {"unrelated sheet", 1, s2, 0, {s2, 5, 0, 0, 0}, 5},
        {"delete: below the band", 3, s1, 0, {nullptr, 9, 0, 0, 0}, 7},
        {"delete: relative from below", 3, s1, 19, {nullptr, -18, 0, 1, 0}, -16},
        {"delete: both below", 3, s1, 19, {nullptr, -5, 0, 1, 0}, -5},
        {"sheet deletion leaves it", 0, s1, 0, {nullptr, 9, 0, 0, 0}, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        xls_apos_sheet at{r.formula_sheet, {r.formula_row, 0}};
        xls_ref_edit_t request{r.kind, s1, &at, 2, nullptr, 0, 2};
        xls_cell_ref_t ref = r.ref;
        xls_adjust_cell_reference(&ref, &request);
        EXPECT_EQ(r.row_after, ref.row);
        EXPECT_EQ(0, ref.col);
    }
}

TEST(XlsRefAdjustRules, SheetInRange) {
    EvalBook book;
    xls_sheet_t* s[3] = {book.sheet(0), book.sheet(1), book.sheet(2)};
    EXPECT_TRUE(xls_sheet_in_range(book.wb, s[1], s[0], s[2], s[0]));
    EXPECT_TRUE(xls_sheet_in_range(book.wb, s[2], s[2], nullptr, s[0]));
    EXPECT_FALSE(xls_sheet_in_range(book.wb, s[0], s[1], s[2], s[0]));
    EXPECT_TRUE(xls_sheet_in_range(book.wb, s[0], nullptr, nullptr, s[0]));
    EXPECT_FALSE(xls_sheet_in_range(book.wb, s[1], nullptr, nullptr, s[0]));
    EXPECT_FALSE(xls_sheet_in_range(book.wb, s[0], XLS_SHEET_DELETED, XLS_SHEET_DELETED, s[0]));
}

// A formula copied elsewhere: references that would leave the sheet become #REF!.
TEST(XlsRefAdjustRules, CopiedFormulaFallingOffTheSheet) {
    struct Row {
        std::u16string formula;
        const char* from;
        int32_t rows;
        int32_t cols;
        std::u16string text; // as seen from the copy's cell
        const char* to;
    };
    const std::vector<Row> rows = {
        {u"A1+B3", "C3", -2, 0, u"=#REF!+B1", "C1"},
        {u"A1+C2", "C3", 0, -2, u"=#REF!+A2", "A3"},
        {u"$A$1+B3", "C3", -2, 0, u"=$A$1+B1", "C1"},
        {u"SUM(A1:B2)", "C3", -1, 0, u"=SUM(#REF!)", "C2"},
        {u"SUM(A65535:A65536)", "C3", 1, 0, u"=SUM(#REF!)", "C4"},
        {u"IV1", "A1", 0, 1, u"=#REF!", "B1"},
        {u"A2", "A1", 5, 3, u"=D7", "D6"},
    };
    EvalBook book;
    for (const Row& r : rows) {
        SCOPED_TRACE(formulatest::N(r.formula));
        xls_packed_expr_t packed = book.Parse(r.formula, r.from);
        const cell_t from = At(r.from);
        ASSERT_EQ(kResultOk, xls_invalidate_moved_references(
                                 book.wb, xls_apos{uint16_t(from.row), uint8_t(from.col)}, r.rows,
                                 r.cols, &packed, nullptr));
        const cell_t to = At(r.to);
        uint16_t* text = nullptr;
        ASSERT_EQ(kResultOk,
                  xls_expr_to_input_str(book.sheet(0), to.row, to.col, &packed, &text, nullptr));
        EXPECT_EQ(r.text, std::u16string(reinterpret_cast<const char16_t*>(text)));
        std::free(text);
        expr_free(&packed, 1);
    }
}

namespace xlsrefadjust {

// Column B rows 1 to 5 sharing one formula that doubles the cell left of it.
xls_shared_expr* ShareDoubling(EvalBook& book) {
    xls_shared_expr record{};
    record.expr = book.Parse(u"A1*2", "B1");
    record.first_row = 0;
    record.last_row = 4;
    record.first_col = record.last_col = 1;
    record.use_count = 5;
    xls_shared_expr* stored = nullptr;
    EXPECT_EQ(kResultOk, xls_sheet_add_shared_expr(book.sheet(0), &record, &stored));
    for (int r = 0; r < 5; ++r) {
        xls_packed_expr_t packed{};
        packed.count = 1;
        packed.nodes = expr_create_shared_expr(stored);
        xls_value_t v;
        xls_create_expr_value(&v, &packed, nullptr);
        book.Store(book.sheet(0), At("B" + std::to_string(r + 1)), &v);
    }
    return stored;
}

bool Shared(EvalBook& book, const std::string& a1) {
    auto_value_t cell;
    const cell_t at = At(a1);
    EXPECT_EQ(kResultOk,
              xls_get_cell_value(book.sheet(0), uint32_t(at.col), uint32_t(at.row), &cell));
    return cell && expr_is_shared_formula(cell.value());
}

} // namespace xlsrefadjust

// Cells of a shared formula get formulas of their own before they are adjusted, each following
// its own cells.
TEST_P(XlsRefAdjust, SharedFormulasAreBrokenUpAndFollow) {
    EvalBook book(GetParam());
    Numbers(book, 0, 6);
    ShareDoubling(book);
    ASSERT_EQ(kResultOk, xls_sheet_insertrows(book.sheet(0), 2, 1, nullptr));
    const std::vector<std::pair<const char*, std::u16string>> expect = {
        {"B1", u"=A1*2"}, {"B2", u"=A2*2"}, {"B4", u"=A4*2"}, {"B6", u"=A6*2"}};
    for (const auto& [at, text] : expect) {
        EXPECT_FALSE(Shared(book, at)) << at;
        EXPECT_EQ(text, Text(book, at)) << at;
    }
    EXPECT_EQ("10", book.Get("B6"));
    EXPECT_EQ("none", book.Get("B3"));
}

TEST(XlsRefAdjustRules, BreakSharedFormulaGivesEveryUserItsOwn) {
    EvalBook book;
    Numbers(book, 0, 5);
    ShareDoubling(book);
    book.Formula("B7", u"A1+1"); // not a user
    auto_value_t first;
    ASSERT_EQ(kResultOk, xls_get_cell_value(book.sheet(0), 1, 2, &first));
    ASSERT_EQ(kResultOk, xls_break_shared_formula(book.sheet(0), first.get()));
    first.reset();
    for (int r = 1; r <= 5; ++r) {
        const std::string at = "B" + std::to_string(r);
        EXPECT_FALSE(Shared(book, at)) << at;
        EXPECT_EQ(u"=A" + std::u16string(1, char16_t(u'0' + r)) + u"*2", Text(book, at));
    }
    EXPECT_EQ(u"=A1+1", Text(book, "B7"));
}

// A workbook holding formulas the engine cannot compute keeps their cached results only as long
// as nothing recalculates it: structural edits, which recalculate everything, are refused.
TEST(XlsRefAdjustRules, WorkbooksWithUncomputedFormulasRefuseStructuralEdits) {
    EvalBook book;
    Numbers(book, 0, 3);
    ASSERT_EQ(kResultOk, xls_add_unsupported_cell(book.wb, {book.sheet(0), {0, 4}}));
    EXPECT_EQ(kErrXlsUnsupported, xls_sheet_insertrows(book.sheet(0), 0, 1, nullptr));
    EXPECT_EQ(kErrXlsUnsupported, xls_sheet_deletecols(book.sheet(1), 0, 1, nullptr));
    EXPECT_EQ(kErrXlsUnsupported, xls_sheet_delete(book.wb, book.sheet(2), nullptr));
    EXPECT_EQ("int 1", book.Get("A1"));
    EXPECT_EQ(3u, xls_sheet_count(book.wb));
}

} // namespace test_xls_ref_adjust
