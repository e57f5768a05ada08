// Cell writes and clears of binary workbooks: dependents recalculated, circular formulas refused
// before anything changes, copied formulas whose references leave the sheet, new cells with the
// format their position shows and a ROW record, the quote prefix and a result's date format in
// the cell's XF, shared- and array-formula cells, clearing with and without the format reset,
// comments on cells, and every allocation failing in turn. The stream checker runs after each
// change.
#include "xls-edit-book.h"
#include "xls-notes-fixture.h"

#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace test_xls_cell_write {

namespace {

using xlsbook::Bytes;
using xlsbook::Cat;
using xlsbook::CellHead;
using xlsbook::Rec;
using xlsbook::U16;
using xlsbook::U32;
using xlsedit::At;
using xlsedit::EditBook;

// Rows that have a ROW record in the stream.
std::set<uint32_t> RowRecords(const Bytes& stream) {
    std::set<uint32_t> rows;
    for (const auto& r : xlsnotes::OfType(stream, 0x0208))
        rows.insert(get_ule16(&stream[r.pos + 4]));
    return rows;
}

// A layout with four fonts, cell XFs 16 (format 2, "0.00") and 17 (format 10, "0.00%"), style
// XF 18 (a user style without parent) and 19 (a cell XF whose type word carries the quote
// prefix), row 4 formatted with XF 16 and column C with XF 17.
xlsbook::BookLayout Formatted() {
    xlsbook::BookLayout l = xlsedit::WithFourFonts();
    xlsbook::XfSpec f16;
    f16.format = 2;
    f16.parent = 0;
    f16.used = XLS_XF_USED_FORMAT;
    xlsbook::XfSpec f17 = f16;
    f17.format = 10;
    xlsbook::XfSpec s18;
    s18.style = true;
    s18.format = 0;
    l.after = {};
    l.cells = {{xlsbook::Row(3, 300, 0x0080, 16), xlsbook::ColInfo(2, 2, 2560, 17)}};
    // The XFs beyond the default 16 go after the BOUNDSHEETs: the reader takes XFs in order
    // wherever the globals hold them.
    l.after.push_back(xlsbook::XfRec(f16));
    l.after.push_back(xlsbook::XfRec(f17));
    l.after.push_back(xlsbook::XfRec(s18));
    // XF 15 of the layout with the quote prefix.
    l.after.push_back(Rec(0x00E0, Cat({U16(0), U16(0), U16(0x0009), Bytes(14, 0)})));
    return l;
}

TEST(XlsCellWrite, FormulasFollowTheirCellsAndCirclesChangeNothing) {
    EditBook book;
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"2"));
    ASSERT_EQ(kResultOk, book.Put("A3", u"=(A1+A2)*2"));
    EXPECT_EQ(6, book.Num("A3"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"10"));
    EXPECT_EQ(24, book.Num("A3"));
    EXPECT_EQ("", book.Problem());

    // A formula that refers to its own cell, directly, through a range or through another
    // formula, is refused and leaves the workbook as it was, stream included.
    const struct {
        const char* at;
        const char16_t* text;
    } circles[] = {
        {"A1", u"=A1+1"}, {"A1", u"=A3"}, {"A2", u"=SUM(A1:A3)"}, {"B7", u"=B7*2"}, {"A3", u"=A3"},
    };
    for (const auto& c : circles) {
        const Bytes before = book.Stream();
        const uint32_t cells = book.CellCount();
        const double value = book.Num(c.at);
        const int64_t kind = book.Kind(c.at);
        EXPECT_EQ(kErrCircularReference, book.Put(c.at, c.text)) << c.at;
        EXPECT_EQ(before, book.Stream()) << c.at;
        EXPECT_EQ(cells, book.CellCount()) << c.at;
        EXPECT_EQ(kind, book.Kind(c.at)) << c.at;
        if (!std::isnan(value)) {
            EXPECT_EQ(value, book.Num(c.at)) << c.at;
        }
    }
    // The list still works: A3 follows A2, and stops following once it holds a value.
    ASSERT_EQ(kResultOk, book.Put("A2", u"5"));
    EXPECT_EQ(30, book.Num("A3"));
    ASSERT_EQ(kResultOk, book.Put("A3", u"7"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"0"));
    EXPECT_EQ(7, book.Num("A3"));
    // A formula written before its operand exists picks it up later, on another sheet too.
    ASSERT_EQ(kResultOk, book.Put("C1", u"=D9*3"));
    ASSERT_EQ(kResultOk, book.Put("D9", u"4"));
    EXPECT_EQ(12, book.Num("C1"));
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellWrite, AFormulaWhoseDependentStandsBeforeItsOperandsRebuildsTheList) {
    EditBook book;
    // A1 uses B1, a plain cell, so it stands first; D1 comes after it.
    ASSERT_EQ(kResultOk, book.Put("A1", u"=B1+1"));
    ASSERT_EQ(kResultOk, book.Put("D1", u"=5*2"));
    // B1 now uses D1: its dependent A1 stands before D1, so the list is built anew.
    ASSERT_EQ(kResultOk, book.Put("B1", u"=D1+1"));
    EXPECT_EQ(12, book.Num("A1"));
    ASSERT_EQ(kResultOk, book.Put("D1", u"=7*2"));
    EXPECT_EQ(15, book.Num("B1"));
    EXPECT_EQ(16, book.Num("A1"));
    // And a circle through the rebuilt list is still seen.
    EXPECT_EQ(kErrCircularReference, book.Put("D1", u"=A1"));
    EXPECT_EQ(16, book.Num("A1"));
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellWrite, CopiedFormulasWhoseReferencesLeaveTheSheetBecomeRef) {
    struct Case {
        const char* parsedAt;
        const char16_t* text;
        const char* writtenAt;
        int32_t colOffset, rowOffset; // with XLS_WRITE_SHIFT_REFS when not both 0
        bool ref;
        double value;
    } cases[] = {
        {"A1", u"B1", "IV1", 0, 0, true, 0},          {"A1", u"A2", "A65536", 0, 0, true, 0},
        {"A1", u"$B$1", "IV1", 0, 0, false, 7},       {"A1", u"SUM(B1:C1)", "IU1", 0, 0, true, 0},
        {"A1", u"SUM(B1:C1)", "IT1", 0, 0, false, 0}, {"B2", u"A1", "C3", -1, -1, false, 7},
        {"B2", u"A1", "B2", -1, 0, true, 0},          {"B2", u"A1", "B5", 1, 0, false, 7},
        {"A2", u"A1", "A1", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        EditBook book;
        ASSERT_EQ(kResultOk, book.Put("A1", u"7"));
        ASSERT_EQ(kResultOk, book.Put("B1", u"7"));
        ASSERT_EQ(kResultOk, book.Put("B4", u"7"));
        const cell_t to = At(c.writtenAt);
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_VALUE;
        if (c.colOffset || c.rowOffset)
            info.flags |= XLS_WRITE_SHIFT_REFS;
        info.col_offset = c.colOffset;
        info.row_offset = c.rowOffset;
        xls_packed_expr_t packed = book.Parse(c.text, At(c.parsedAt));
        xls_create_expr_value(&info.value, &packed, nullptr);
        ASSERT_EQ(kResultOk,
                  xls_write_cell(book.sheet(), uint32_t(to.col), uint32_t(to.row), &info, nullptr))
            << formulatest::N(c.text) << " at " << c.writtenAt;
        xls_free_value(&info.value);
        if (c.ref) {
            EXPECT_EQ(BIFF_ERR_REF, book.Error(c.writtenAt))
                << formulatest::N(c.text) << " at " << c.writtenAt;
        } else {
            EXPECT_EQ(c.value, book.Num(c.writtenAt))
                << formulatest::N(c.text) << " at " << c.writtenAt;
        }
        EXPECT_EQ("", book.Problem());
    }
}

TEST(XlsCellWrite, NewCellsTakeTheFormatTheirPositionShowsAndGetARowRecord) {
    EditBook book(Formatted());
    ASSERT_EQ(book.XfCount(), 20u);
    EXPECT_EQ(std::set<uint32_t>{3}, RowRecords(book.Stream()));
    const struct {
        const char* at;
        int32_t xf;
    } cases[] = {
        {"C4", 16},                 // the row's own format goes before the column's
        {"A4", 16},     {"C6", 17}, // the column's
        {"E6", 15},                 // neither
        {"E65536", 15},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(kResultOk, book.Put(c.at, u"1")) << c.at;
        EXPECT_EQ(c.xf, book.Xf(c.at)) << c.at;
        // New and changed: the save writes it and looks its text up anew.
        EXPECT_EQ(XLS_CELL_NEW_TEXT | XLS_CELL_CHANGED, book.Flags(c.at) & 0x0E) << c.at;
        EXPECT_EQ("", book.Problem()) << c.at;
    }
    EXPECT_EQ((std::set<uint32_t>{3, 5, 65535}), RowRecords(book.Stream()));
    xls_orange used{};
    ASSERT_EQ(kResultOk, xls_sheet_dimensions(book.sheet(), &used));
    EXPECT_EQ(65535u, used.last_row);
    EXPECT_EQ(4u, used.last_col);
    EXPECT_EQ(20u, book.XfCount());
    // A second write into the same row adds no ROW record.
    const Bytes before = book.Stream();
    ASSERT_EQ(kResultOk, book.Put("B6", u"x"));
    EXPECT_EQ(RowRecords(before), RowRecords(book.Stream()));
}

TEST(XlsCellWrite, WritesOutsideTheSheetOrWithAMissingXfChangeNothing) {
    EditBook book;
    const Bytes before = book.Stream();
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_XF;
    info.xf = 400;
    EXPECT_EQ(kErrFailed, xls_write_cell(book.sheet(), 1, 1, &info, nullptr));
    xls_value_double(&info.value, 1);
    info.flags = XLS_WRITE_VALUE;
    EXPECT_EQ(kErrBadArgument, xls_write_cell(book.sheet(), 256, 0, &info, nullptr));
    EXPECT_EQ(kErrBadArgument, xls_write_cell(book.sheet(), 0, 65536, &info, nullptr));
    EXPECT_EQ(0u, book.CellCount());
    EXPECT_EQ(before, book.Stream());
    // A valid XF alone makes the cell, empty, with that XF.
    info.flags = XLS_WRITE_XF;
    info.xf = 15;
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 1, 1, &info, nullptr));
    EXPECT_EQ(15, book.Xf("B2"));
    EXPECT_EQ(XLS_VALUE_PLAIN, book.Kind("B2"));
    xls_free_value(&info.value);
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellWrite, TheQuotePrefixGoesIntoTheCellXfAndComesOutAgain) {
    EditBook book(Formatted());
    const uint32_t xfs = book.XfCount();
    // Text typed with the prefix into a General cell: the equal prefixed XF 19 is found.
    ASSERT_EQ(kResultOk, book.PutText("B2", u"12", XLS_WRITE_QUOTE_PREFIX));
    EXPECT_EQ(19, book.Xf("B2"));
    EXPECT_TRUE(book.Read("B2", XLS_READ_ALIGN).protection & XLS_XF_QUOTE_PREFIX);
    // Plain text over it takes the prefix away again: back to XF 15.
    ASSERT_EQ(kResultOk, book.PutText("B2", u"abc"));
    EXPECT_EQ(15, book.Xf("B2"));
    // A number over a prefixed cell leaves its XF alone.
    ASSERT_EQ(kResultOk, book.PutText("B3", u"12", XLS_WRITE_QUOTE_PREFIX));
    ASSERT_EQ(kResultOk, book.Put("B3", u"5"));
    EXPECT_EQ(19, book.Xf("B3"));
    EXPECT_EQ(xfs, book.XfCount());
    // Into a cell of the "0.00" row the prefix makes a new cell XF that keeps the format.
    ASSERT_EQ(kResultOk, book.PutText("D4", u"7", XLS_WRITE_QUOTE_PREFIX));
    const biff_xf d4 = book.XfRecord(uint32_t(book.Xf("D4")));
    EXPECT_EQ(xfs, uint32_t(book.Xf("D4")));
    EXPECT_EQ(2u, d4.format);
    EXPECT_EQ(XLS_XF_QUOTE_PREFIX, d4.type_prot & (XLS_XF_QUOTE_PREFIX | XLS_XF_STYLE));
    EXPECT_EQ("0.00", book.NumberFormat("D4"));

    // A cell whose XF is a style gets a cell XF of its own under that style: locked, prefixed,
    // everything else from the style.
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_XF;
    info.xf = 18;
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 5, 5, &info, nullptr));
    ASSERT_EQ(kResultOk, book.PutText("F6", u"9", XLS_WRITE_QUOTE_PREFIX));
    const biff_xf f6 = book.XfRecord(uint32_t(book.Xf("F6")));
    EXPECT_EQ((18 << 4) | 9, f6.type_prot);
    EXPECT_EQ(0x20, f6.align);
    EXPECT_EQ(0x20C0, f6.fill);
    EXPECT_EQ(0, f6.used);
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellWrite, AResultsDateFormatGoesIntoAGeneralCellOnly) {
    EditBook book(Formatted());
    const std::string date = xlsbook::Narrow(xls_get_number_format(book.wb(), 14, nullptr));
    ASSERT_FALSE(date.empty());
    ASSERT_EQ(kResultOk, book.Put("A1", u"=TODAY()"));
    EXPECT_EQ(date, book.NumberFormat("A1"));
    const biff_xf a1 = book.XfRecord(uint32_t(book.Xf("A1")));
    EXPECT_EQ(14u, a1.format);
    EXPECT_TRUE(a1.used & XLS_XF_USED_FORMAT);
    EXPECT_GT(book.Num("A1"), 40000);
    // A second date formula in another General cell shares that XF.
    ASSERT_EQ(kResultOk, book.Put("A2", u"=TODAY()"));
    EXPECT_EQ(book.Xf("A1"), book.Xf("A2"));
    // A cell that already shows a date keeps its own; a formula without a suggested format
    // leaves the XF alone.
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE | XLS_WRITE_NUMFMT;
    xls_value_double(&info.value, 1);
    info.numfmt = reinterpret_cast<const uint16_t*>(u"d-mmm-yy");
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 0, 2, &info, nullptr));
    const int32_t a3 = book.Xf("A3");
    EXPECT_EQ(15u, book.XfRecord(uint32_t(a3)).format); // the built-in "D-MMM-YY"
    ASSERT_EQ(kResultOk, book.Put("A3", u"=TODAY()"));
    EXPECT_EQ(a3, book.Xf("A3"));
    ASSERT_EQ(kResultOk, book.Put("B1", u"=1+1"));
    EXPECT_EQ(15, book.Xf("B1"));
    // A number format by text the workbook lacks becomes the first custom format; by index
    // without a text, that index.
    info.numfmt = reinterpret_cast<const uint16_t*>(u"0.000");
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 1, 2, &info, nullptr));
    EXPECT_EQ(164u, book.XfRecord(uint32_t(book.Xf("B3"))).format);
    info.flags = XLS_WRITE_NUMFMT;
    info.numfmt = nullptr;
    info.numfmt_id = 10;
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 1, 2, &info, nullptr));
    EXPECT_EQ("0.00%", book.NumberFormat("B3"));
    xls_free_value(&info.value);
    EXPECT_EQ("", book.Problem());
}

// B1:B3 share the formula A*2 of their row (anchored at B1).
xlsbook::BookLayout Shared() {
    xlsbook::BookLayout l = xlsedit::WithFourFonts();
    const Bytes exp0 = Cat({Bytes{0x01}, U16(0), U16(1)});
    // tRefN A(same row): row offset 0, column offset -1, both relative; times 2.
    const Bytes shared = Cat({Bytes{0x4C}, U16(0), U16(0xC0FF), xlsbook::TokInt(2), Bytes{0x05}});
    l.cells = {{
        xlsbook::Number(0, 0, 1),
        xlsbook::Number(1, 0, 2),
        xlsbook::Number(2, 0, 3),
        xlsbook::Formula(0, 1, xlsbook::ResultNumber(2), exp0),
        Rec(0x04BC, Cat({U16(0), U16(2), Bytes{1, 1, 0, 3}, U16(uint32_t(shared.size())), shared})),
        xlsbook::Formula(1, 1, xlsbook::ResultNumber(4), exp0),
        xlsbook::Formula(2, 1, xlsbook::ResultNumber(6), exp0),
    }};
    return l;
}

TEST(XlsCellWrite, WritingOneCellOfASharedFormulaLeavesTheOthersTheirOwn) {
    EditBook book(Shared());
    ASSERT_EQ(4, book.Num("B2"));
    ASSERT_EQ(kResultOk, book.Put("B2", u"100"));
    // The other members keep their formula, each now its own, and follow their operands.
    ASSERT_EQ(kResultOk, book.Put("A3", u"10"));
    EXPECT_EQ(20, book.Num("B3"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"4"));
    EXPECT_EQ(8, book.Num("B1"));
    EXPECT_EQ(100, book.Num("B2"));
    // Clearing a member works the same way.
    EditBook other(Shared());
    ASSERT_EQ(kResultOk, xls_clear_cell(other.sheet(), 1, 0, nullptr, true, true));
    ASSERT_EQ(kResultOk, other.Put("A3", u"1"));
    EXPECT_EQ(2, other.Num("B3"));
    ASSERT_EQ(kResultOk, other.Put("A2", u"5"));
    EXPECT_EQ(10, other.Num("B2"));
    EXPECT_EQ(XLS_BASIC_EMPTY, [&] {
        auto_value_t cell;
        EXPECT_EQ(kResultOk, xls_get_cell_value(other.sheet(), 1, 0, &cell));
        return cell ? cell->value.basic.kind : 99u;
    }());
    EXPECT_EQ("", book.Problem());
    EXPECT_EQ("", other.Problem());
}

TEST(XlsCellWrite, CellsOfAnArrayFormulaRefuseWrites) {
    // D1:D2 hold the array formula {5}.
    xlsbook::BookLayout l = xlsedit::WithFourFonts();
    const Bytes arrayExp = Cat({Bytes{0x01}, U16(0), U16(3)});
    l.cells = {{
        xlsbook::Formula(0, 3, xlsbook::ResultNumber(5), arrayExp),
        Rec(0x0221, Cat({U16(0), U16(1), Bytes{3, 3}, U16(0), U32(0), U16(3), xlsbook::TokInt(5)})),
        xlsbook::Formula(1, 3, xlsbook::ResultNumber(5), arrayExp),
    }};
    EditBook book(l);
    const Bytes before = book.Stream();
    EXPECT_EQ(kErrArrayFormulaCell, book.Put("D2", u"1"));
    EXPECT_EQ(kErrArrayFormulaCell, book.PutText("D1", u"x"));
    EXPECT_EQ(5, book.Num("D1"));
    EXPECT_EQ(5, book.Num("D2"));
    EXPECT_EQ(before, book.Stream());
}

TEST(XlsCellClear, ClearingEmptiesTheCellAndResetsItsFormatWhenAsked) {
    const struct {
        const char* at;
        bool reset;
        int32_t xf; // the XF after the clear
    } cases[] = {
        {"B4", true, 16},  // a formatted row
        {"C7", true, 17},  // a formatted column
        {"E7", true, 15},  // neither
        {"E8", false, 10}, // without the reset the cell keeps its own
        {"C4", false, 10},
    };
    for (const auto& c : cases) {
        EditBook book(Formatted());
        ASSERT_EQ(kResultOk, book.Put("A9", u"3"));
        const std::string at = c.at;
        ASSERT_EQ(kResultOk, book.Put(at, u"3"));
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_XF;
        info.xf = 10;
        const cell_t p = At(at);
        ASSERT_EQ(kResultOk,
                  xls_write_cell(book.sheet(), uint32_t(p.col), uint32_t(p.row), &info, nullptr));
        ASSERT_EQ(kResultOk, book.Put("A10", u"=A9+" + std::u16string(at.begin(), at.end())));
        EXPECT_EQ(6, book.Num("A10"));
        ASSERT_EQ(kResultOk, xls_clear_cell(book.sheet(), uint32_t(p.col), uint32_t(p.row), nullptr,
                                            c.reset, true));
        EXPECT_EQ(c.xf, book.Xf(at)) << at;
        auto_value_t cell;
        ASSERT_EQ(kResultOk,
                  xls_get_cell_value(book.sheet(), uint32_t(p.col), uint32_t(p.row), &cell));
        ASSERT_TRUE(cell) << "the record stays";
        EXPECT_EQ(XLS_VALUE_PLAIN, cell->value.kind);
        EXPECT_EQ(XLS_BASIC_EMPTY, cell->value.basic.kind);
        EXPECT_EQ(XLS_CELL_NEW_TEXT | XLS_CELL_CHANGED, cell->flags & 0x0E);
        cell.reset();
        EXPECT_EQ(3, book.Num("A10")) << "dependents recalculated";
        EXPECT_EQ("", book.Problem());
    }
}

TEST(XlsCellClear, ClearingAFormulaTakesItOutOfTheListAndAMissingCellIsLeftMissing) {
    EditBook book;
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, book.Put("A2", u"=A1+1"));
    ASSERT_EQ(kResultOk, book.Put("A3", u"=A2*2"));
    EXPECT_EQ(4, book.Num("A3"));
    ASSERT_EQ(kResultOk, xls_clear_cell(book.sheet(), 0, 1, nullptr, true, true));
    EXPECT_EQ(0, book.Num("A3"));
    ASSERT_EQ(kResultOk, book.Put("A1", u"5"));
    EXPECT_EQ(0, book.Num("A3"));
    // Without the recalculation the dependent keeps its old result until the next change.
    ASSERT_EQ(kResultOk, book.Put("A2", u"4"));
    EXPECT_EQ(8, book.Num("A3"));
    ASSERT_EQ(kResultOk, xls_clear_cell(book.sheet(), 0, 1, nullptr, true, false));
    EXPECT_EQ(8, book.Num("A3"));

    const Bytes before = book.Stream();
    const uint32_t cells = book.CellCount();
    EXPECT_EQ(kResultOk, xls_clear_cell(book.sheet(), 7, 7, nullptr, true, true));
    EXPECT_EQ(cells, book.CellCount());
    EXPECT_EQ(-1, book.Xf("H8"));
    EXPECT_EQ(before, book.Stream());
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellClear, LockedCellsAndUncomputedWorkbooksAreRefused) {
    EditBook book;
    ASSERT_EQ(kResultOk, book.Put("A1", u"1"));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(book.sheet(), 1));
    EXPECT_EQ(kErrLockedCell, xls_clear_cell(book.sheet(), 0, 0, nullptr, true, true));
    EXPECT_EQ(1, book.Num("A1"));
    ASSERT_EQ(kResultOk, xls_sheet_setprotect(book.sheet(), 0));
    ASSERT_EQ(kResultOk, xls_add_unsupported_cell(book.wb(), xls_apos_sheet{book.sheet(), {5, 5}}));
    EXPECT_EQ(kErrXlsUnsupported, xls_clear_cell(book.sheet(), 0, 0, nullptr, true, true));
    EXPECT_EQ(1, book.Num("A1"));
}

// ---- Comments ----

TEST(XlsCellComment, ACommentOnAnEmptyPositionMakesACellAndReplacingKeepsOne) {
    EditBook book(Formatted());
    ASSERT_EQ(kResultOk, xlsnotes::SetComment(book.sheet(), 2, 8, u"first"));
    // The comment's cell: empty, in the column's format, new and changed, its row recorded.
    EXPECT_EQ(17, book.Xf("C9"));
    EXPECT_EQ(XLS_VALUE_PLAIN, book.Kind("C9"));
    EXPECT_EQ(XLS_CELL_NEW_TEXT | XLS_CELL_CHANGED, book.Flags("C9") & 0x0E);
    EXPECT_TRUE(RowRecords(book.Stream()).count(8));
    // A cell with a value keeps it under its comment.
    ASSERT_EQ(kResultOk, book.Put("D2", u"42"));
    ASSERT_EQ(kResultOk, xlsnotes::SetComment(book.sheet(), 3, 1, u"on a value"));
    EXPECT_EQ(42, book.Num("D2"));
    ASSERT_EQ(kResultOk, xlsnotes::SetComment(book.sheet(), 2, 8, u"second"));
    EXPECT_EQ(u"second", xlsnotes::Text(book.sheet(), 2, 8));
    const Bytes s = book.Stream();
    EXPECT_EQ(2u, xlsnotes::OfType(s, 0x001C).size());
    EXPECT_EQ(2u, xlsnotes::OfType(s, 0x01B6).size()); // one TXO each
    EXPECT_EQ("", book.Problem());
}

// ---- Failures ----

// Runs op on a fresh book with allocation N of the workbook's memory callbacks failing, for
// N = 1, 2, ... until op no longer reaches allocation N. Each failed run must leave the stream
// consistent and the workbook usable: check() passes after the same operation is run again without
// failures. The books' destructors check that nothing leaked.
//
// Stream edits made of several steps (a new row's ROW record and block, a comment's drawing
// records) have a harness of their own (test_xls_edit_failures.cpp); prepare() gives the rows
// their records first.
void EveryAllocationFailing(const std::function<xlsbook::BookLayout()>& layout,
                            const std::function<void(EditBook&)>& prepare,
                            const std::function<ResultCode(EditBook&)>& op,
                            const std::function<void(EditBook&)>& check) {
    for (int n = 1; n < 5000; ++n) {
        EditBook book(layout());
        prepare(book);
        CountingMem& mem = book.opened->mem;
        mem.failAt = mem.calls + n;
        const ResultCode rc = op(book);
        const bool reached = mem.calls >= mem.failAt;
        mem.failAt = 0;
        EXPECT_EQ("", book.Problem()) << "allocation " << n;
        if (!reached) {
            ASSERT_EQ(kResultOk, rc) << "allocation " << n;
            check(book);
            return;
        }
        if (rc == kResultOk) {
            check(book);
            continue; // the failure was absorbed (a cache that could not grow)
        }
        ASSERT_EQ(kResultOk, op(book)) << "again after allocation " << n;
        check(book);
    }
    ADD_FAILURE() << "the operation never ran without a failure";
}

TEST(XlsCellWriteFailures, EveryAllocationFailingLeavesAConsistentUsableWorkbook) {
    // A formula into an existing row: each allocation through the workbook's memory callbacks
    // (the cell store's, the dependency list's) fails in turn.
    const auto layout = [] {
        xlsbook::BookLayout l = Formatted();
        l.cells[0].push_back(xlsbook::Number(0, 0, 2));
        return l;
    };
    const auto rows = [](EditBook& b) {
        ASSERT_EQ(kResultOk, b.Put("A4", u"1"));
        ASSERT_EQ(kResultOk, b.Put("A5", u"1"));
    };
    EveryAllocationFailing(
        layout, rows, [](EditBook& b) { return b.Put("C4", u"=A1*21"); },
        [](EditBook& b) {
            EXPECT_EQ(42, b.Num("C4"));
            EXPECT_EQ(16, b.Xf("C4"));
        });
}

} // namespace

} // namespace test_xls_cell_write
