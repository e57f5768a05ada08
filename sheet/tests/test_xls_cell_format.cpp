// Format changes of binary workbooks' cells, rows and columns: a change that leaves the XF as
// it was writes nothing, equal formats share one XF, a style XF becomes a cell XF under that
// style, missing cells are made only where a crossing line has a format of its own, and a line
// takes its changed format. The stream checker runs after each change.
#include "xls-edit-book.h"

#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <string>

namespace test_xls_cell_format {

namespace {

using xlsbook::Bytes;
using xlsedit::At;
using xlsedit::EditBook;

xls_format_cell_p Bold() {
    xls_format_cell_p p{};
    p.weight = 700;
    return p;
}

xls_sheet_apos Pos(const std::string& a1, uint32_t sheet = 0) {
    const cell_t at = At(a1);
    return xls_sheet_apos{sheet, uint16_t(at.row), uint8_t(at.col)};
}

uint16_t Weight(EditBook& book, const std::string& a1) {
    const xls_read_cell_info info = book.Read(a1, XLS_READ_FONT);
    return info.font ? info.font->weight : 0;
}

// Four fonts; cell XF 16 with format 2 ("0.00"); style XF 17 whose font is the second one
// (italic, 12 point); column C formatted with XF 16; row 6 formatted with XF 16; cells A2
// (NUMBER, XF 15), B2 (NUMBER, XF 17: a style, as some writers leave it) and A6 (XF 15).
xlsbook::BookLayout Layout() {
    xlsbook::BookLayout l;
    l.before = {xlsbook::Font(200, 0, 0x7FFF, 400), xlsbook::Font(240, 0x0002, 0x7FFF, 400),
                xlsbook::Font(200, 0, 0x7FFF, 400), xlsbook::Font(200, 0, 0x7FFF, 400)};
    xlsbook::XfSpec f16;
    f16.format = 2;
    f16.parent = 0;
    f16.used = XLS_XF_USED_FORMAT;
    xlsbook::XfSpec s17;
    s17.style = true;
    s17.font = 1;
    s17.used = XLS_XF_USED_FONT;
    l.after = {xlsbook::XfRec(f16), xlsbook::XfRec(s17)};
    Bytes b2 = xlsbook::Number(1, 1, 5);
    b2[4 + 4] = 17;
    l.cells = {{xlsbook::Row(5, 300, 0x0080, 16), xlsbook::ColInfo(2, 2, 2560, 16),
                xlsbook::Number(1, 0, 1), b2, xlsbook::Number(5, 0, 3)}};
    return l;
}

TEST(XlsCellFormat, ARequestThatChangesNothingWritesNothing) {
    EditBook book(Layout());
    const xls_format_cell_p none{};
    xls_format_cell_p normal{};
    normal.weight = 400; // already so
    for (const xls_format_cell_p& request : {none, normal}) {
        const Bytes before = book.Stream();
        const uint32_t xfs = book.XfCount();
        const int32_t flags = book.Flags("A2");
        EXPECT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("A2"), &request));
        // A missing cell whose position shows the same format is not made.
        EXPECT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("E9"), &request));
        // Row 9 crosses column C, column D row 6: both with formats of their own, which the
        // missing cells there show already.
        EXPECT_EQ(kResultOk, xls_format_row(book.sheet(), 8, &request));
        EXPECT_EQ(kResultOk, xls_format_column(book.sheet(), 3, &request));
        EXPECT_EQ(15, book.Xf("A2"));
        EXPECT_EQ(flags, book.Flags("A2")) << "not marked changed";
        EXPECT_EQ(-1, book.Xf("E9"));
        EXPECT_EQ(xfs, book.XfCount());
        EXPECT_EQ(before, book.Stream());
    }
}

TEST(XlsCellFormat, CellsGivenTheSameChangeShareOneNewXf) {
    EditBook book(Layout());
    const uint32_t xfs = book.XfCount();
    const xls_format_cell_p bold = Bold();
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("A2"), &bold));
    // An empty position is made, empty, with the new XF.
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("E9"), &bold));
    EXPECT_EQ(int32_t(xfs), book.Xf("A2"));
    EXPECT_EQ(int32_t(xfs), book.Xf("E9"));
    EXPECT_EQ(xfs + 1, book.XfCount());
    EXPECT_EQ(700, Weight(book, "A2"));
    EXPECT_EQ(1, book.Num("A2"));
    EXPECT_EQ(XLS_VALUE_PLAIN, book.Kind("E9"));
    EXPECT_EQ(XLS_CELL_CHANGED, book.Flags("A2") & XLS_CELL_CHANGED);
    // The change again finds the XF it made.
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("A2"), &bold));
    EXPECT_EQ(xfs + 1, book.XfCount());
    // A number format by text: a new custom format, then shared.
    xls_format_cell_p money{};
    money.numfmt = reinterpret_cast<const uint16_t*>(u"0.000");
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("A2"), &money));
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("E9"), &money));
    EXPECT_EQ(book.Xf("A2"), book.Xf("E9"));
    EXPECT_EQ("0.000", book.NumberFormat("A2"));
    EXPECT_EQ(700, Weight(book, "E9"));
    EXPECT_EQ(xfs + 2, book.XfCount());
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellFormat, AStyleXfBecomesACellXfUnderThatStyle) {
    EditBook book(Layout());
    ASSERT_EQ(12 * 20, book.Read("B2", XLS_READ_FONT).font->height);
    const xls_format_cell_p bold = Bold();
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("B2"), &bold));
    const biff_xf xf = book.XfRecord(uint32_t(book.Xf("B2")));
    EXPECT_EQ(0, xf.type_prot & XLS_XF_STYLE);
    EXPECT_EQ(17, xf.type_prot >> XLS_XF_PARENT_SHIFT);
    // Bold now, and still the style's italic 12 point.
    const xls_read_cell_info info = book.Read("B2", XLS_READ_FONT);
    EXPECT_EQ(700, info.font->weight);
    EXPECT_EQ(12 * 20, info.font->height);
    EXPECT_TRUE(info.font->flags & 0x0002);
    // Even an empty request gives such a cell a cell XF.
    ASSERT_EQ(kResultOk, book.Put("D4", u"1"));
    xls_write_cell_info info17{};
    info17.flags = XLS_WRITE_XF;
    info17.xf = 17;
    ASSERT_EQ(kResultOk, xls_write_cell(book.sheet(), 3, 3, &info17, nullptr));
    const xls_format_cell_p none{};
    ASSERT_EQ(kResultOk, xls_format_cell(book.wb(), Pos("D4"), &none));
    const biff_xf d4 = book.XfRecord(uint32_t(book.Xf("D4")));
    EXPECT_EQ(0, d4.type_prot & XLS_XF_STYLE);
    EXPECT_EQ(17, d4.type_prot >> XLS_XF_PARENT_SHIFT);
    EXPECT_EQ(12 * 20, book.Read("D4", XLS_READ_FONT).font->height);
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellFormat, ARowTakesItsFormatAndTheCellsWhereColumnsHaveTheirOwn) {
    EditBook book(Layout());
    ASSERT_EQ(kResultOk, book.Put("E2", u"7"));
    const uint32_t xfs = book.XfCount();
    const xls_format_cell_p bold = Bold();
    ASSERT_EQ(kResultOk, xls_format_row(book.sheet(), 1, &bold));
    uint16_t rowXf = 0;
    bool has = false;
    ASSERT_EQ(kResultOk, xls_row_xf_lookup(book.sheet(), 1, &rowXf, &has));
    EXPECT_TRUE(has);
    const biff_font* rowFont = nullptr;
    ASSERT_EQ(kResultOk, xls_get_xf_biff_font(book.sheet(), rowXf, &rowFont));
    EXPECT_EQ(700, rowFont->weight);
    // Existing cells take the change; C2, under column C's own "0.00", is made with both; D2
    // stays missing and shows the row's format.
    EXPECT_EQ(700, Weight(book, "A2"));
    EXPECT_EQ(700, Weight(book, "E2"));
    EXPECT_EQ(7, book.Num("E2"));
    ASSERT_NE(-1, book.Xf("C2"));
    EXPECT_EQ(700, Weight(book, "C2"));
    EXPECT_EQ("0.00", book.NumberFormat("C2"));
    EXPECT_EQ(-1, book.Xf("D2"));
    EXPECT_EQ(700, Weight(book, "D2"));
    EXPECT_EQ(rowXf, book.Read("D2", XLS_READ_ALIGN).xf_index);
    // A1, B2 (style), C2 and the row: at most one new XF per distinct starting XF.
    EXPECT_LE(book.XfCount(), xfs + 3);
    // Formatting it again changes nothing.
    const Bytes before = book.Stream();
    const uint32_t after = book.XfCount();
    ASSERT_EQ(kResultOk, xls_format_row(book.sheet(), 1, &bold));
    EXPECT_EQ(before, book.Stream());
    EXPECT_EQ(after, book.XfCount());
    // A row beyond the used range widens it.
    ASSERT_EQ(kResultOk, xls_format_row(book.sheet(), 40, &bold));
    xls_orange used{};
    ASSERT_EQ(kResultOk, xls_sheet_dimensions(book.sheet(), &used));
    EXPECT_EQ(40u, used.last_row);
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellFormat, AColumnTakesItsFormatAndTheCellsWhereRowsHaveTheirOwn) {
    EditBook book(Layout());
    ASSERT_EQ(kResultOk, book.Put("A9", u"2"));
    const xls_format_cell_p bold = Bold();
    ASSERT_EQ(kResultOk, xls_format_column(book.sheet(), 0, &bold));
    const uint16_t colXf = xls_column_xf(book.sheet(), 0);
    EXPECT_NE(15, colXf);
    EXPECT_EQ(700, Weight(book, "A2"));
    EXPECT_EQ(700, Weight(book, "A9"));
    // A6 exists under row 6's "0.00"; A5 is missing and shows the column's format now.
    EXPECT_EQ(700, Weight(book, "A6"));
    EXPECT_EQ(-1, book.Xf("A5"));
    EXPECT_EQ(700, Weight(book, "A5"));
    // Column C on row 6: made, with the row's "0.00" and bold.
    ASSERT_EQ(kResultOk, xls_format_column(book.sheet(), 2, &bold));
    ASSERT_NE(-1, book.Xf("C6"));
    EXPECT_EQ("0.00", book.NumberFormat("C6"));
    EXPECT_EQ(700, Weight(book, "C6"));
    EXPECT_EQ(-1, book.Xf("C5"));
    EXPECT_EQ("", book.Problem());
}

TEST(XlsCellFormat, BadPositionsAndIndexesAreRefused) {
    EditBook book(Layout());
    const xls_format_cell_p bold = Bold();
    EXPECT_EQ(kErrFailed, xls_format_cell(book.wb(), Pos("A1", 3), &bold));
    EXPECT_EQ(kErrBadArgument, xls_format_row(book.sheet(), 65536, &bold));
    EXPECT_EQ(kErrBadArgument, xls_format_column(book.sheet(), 256, &bold));
    EXPECT_EQ(kErrMissingObject, xls_format_row(book.sheet(), 1, nullptr));
    // A cell naming an XF the workbook lacks (a damaged file) gives the lookup's code.
    xls_format_cell_p font{};
    font.height = 400;
    xlsbook::BookLayout l = Layout();
    Bytes bad = xlsbook::Number(2, 0, 1);
    bad[4 + 4] = 90;
    l.cells[0].push_back(bad);
    EditBook damaged(l);
    EXPECT_EQ(kErrFailed, xls_format_cell(damaged.wb(), Pos("A3"), &font));
}

} // namespace

} // namespace test_xls_cell_format
