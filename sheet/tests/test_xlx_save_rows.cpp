// The rows of a worksheet saved over its old part: a row nothing changed since the part was
// read keeps its bytes as they stand (attributes the writer would not write, blanks and line
// ends between rows, comments), a changed or new row comes from the model in its place.
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xlx-write-sheet.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_xlx_save_rows {

namespace {

using xlxtest::Opened;

// The part of the first sheet as the writer gives it over its old part (texts inline).
std::string Written(Opened& book) {
    string_builder_t buffer{};
    gdw_xlx_sheet_write_env_t env{};
    env.buffer = &buffer;
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
    const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
    EXPECT_EQ(kResultOk, gdw_xlx_write_sheet_part(&env, sheet, book.package(),
                                                  ident ? ident->part_name : nullptr));
    std::string out(buffer.data ? buffer.data : "", buffer.length);
    sb_free(&buffer);
    return out;
}

// The sheetData of the sheet as a new part would hold it: every row from the model.
std::string FromModel(Opened& book) {
    string_builder_t buffer{};
    gdw_xlx_sheet_write_env_t env{};
    env.buffer = &buffer;
    EXPECT_EQ(kResultOk, gdw_xlx_write_sheet_data(&env, gdw_sheet_handle(book.wb, 0)));
    std::string out(buffer.data ? buffer.data : "", buffer.length);
    sb_free(&buffer);
    return out;
}

std::string SheetData(const std::string& part) {
    const size_t a = part.find("<sheetData");
    const size_t b = part.find("</sheetData>");
    if (a == std::string::npos || b == std::string::npos)
        return "(no sheetData in " + part + ")";
    return part.substr(a, b + 12 - a);
}

void SetNumber(Opened& book, uint32_t col, uint32_t row, double number) {
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_double(&info.value, number);
    ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(book.wb, 0), col, row, &info, nullptr));
}

// Old rows the writer would write otherwise (spans, t="n", a comment holding "</row>"),
// CRLF and blanks between them; row 3 missing.
const std::string kRow1 = "<row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"n\"><v>1</v></c>"
                          "<c r=\"B1\"><v>10</v></c></row>";
const std::string kRow2 = "<row r=\"2\" spans=\"1:2\"><c r=\"A2\" t=\"n\"><v>2</v></c>"
                          "<c r=\"B2\"><v>20</v></c></row>";
const std::string kRow4 = "<row r=\"4\" spans=\"1:2\" ><!-- </row> --><c r=\"A4\" t=\"n\">"
                          "<v>4</v></c></row >";
const std::string kRow5 =
    "<row r=\"5\" ht=\"30\" customHeight=\"1\"><c r=\"A5\" t=\"n\"><v>5</v></c></row>";
const std::string kRows =
    "\r\n  " + kRow1 + "\r\n  " + kRow2 + "\r\n\t" + kRow4 + "\r\n  " + kRow5 + "\r\n";

struct RowCase {
    const char* name;
    std::function<void(Opened&)> edit;
    std::string expected; // the sheetData written
};

class SavedRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(SavedRows, UnchangedRowsKeepTheirBytes) {
    const RowCase& c = GetParam();
    Opened book(xlxtest::Book(kRows));
    ASSERT_EQ(kResultOk, book.rc);
    c.edit(book);
    EXPECT_EQ(c.expected, SheetData(Written(book)));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, SavedRows,
    ::testing::Values(
        RowCase{"Unchanged", [](Opened&) {}, "<sheetData>" + kRows + "</sheetData>"},
        RowCase{"MiddleRow", [](Opened& b) { SetNumber(b, 1, 1, 99); },
                "<sheetData>\r\n  " + kRow1 +
                    "\r\n  <row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><v>99</v></c></row>"
                    "\r\n\t" +
                    kRow4 + "\r\n  " + kRow5 + "\r\n</sheetData>"},
        RowCase{"FirstRow", [](Opened& b) { SetNumber(b, 0, 0, 7); },
                "<sheetData>\r\n  <row r=\"1\"><c r=\"A1\"><v>7</v></c><c r=\"B1\"><v>10</v></c>"
                "</row>\r\n  " +
                    kRow2 + "\r\n\t" + kRow4 + "\r\n  " + kRow5 + "\r\n</sheetData>"},
        RowCase{"LastRowKeepsItsHeight", [](Opened& b) { SetNumber(b, 1, 4, 8); },
                "<sheetData>\r\n  " + kRow1 + "\r\n  " + kRow2 + "\r\n\t" + kRow4 +
                    "\r\n  <row r=\"5\" ht=\"30.00000\" customHeight=\"1\"><c r=\"A5\"><v>5</v>"
                    "</c><c r=\"B5\"><v>8</v></c></row>\r\n</sheetData>"},
        RowCase{"RowBetweenOldRows", [](Opened& b) { SetNumber(b, 0, 2, 3); },
                "<sheetData>\r\n  " + kRow1 + "\r\n  " + kRow2 +
                    "\r\n\t<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>" + kRow4 + "\r\n  " +
                    kRow5 + "\r\n</sheetData>"},
        RowCase{"RowAfterTheLast", [](Opened& b) { SetNumber(b, 2, 8, 9); },
                "<sheetData>" + kRows +
                    "<row r=\"9\"><c r=\"C9\"><v>9</v></c></row></sheetData>"},
        RowCase{"RowHeightChanged",
                [](Opened& b) {
                    ASSERT_EQ(kResultOk,
                              gdw_sheet_set_row_height(gdw_sheet_handle(b.wb, 0), 1, 400, true));
                },
                "<sheetData>\r\n  " + kRow1 +
                    "\r\n  <row r=\"2\" ht=\"20.00000\" customHeight=\"1\"><c r=\"A2\"><v>2</v>"
                    "</c><c r=\"B2\"><v>20</v></c></row>\r\n\t" +
                    kRow4 + "\r\n  " + kRow5 + "\r\n</sheetData>"},
        RowCase{"RowEmptied",
                [](Opened& b) {
                    ASSERT_EQ(kResultOk, gdw_clear_cell(gdw_sheet_handle(b.wb, 0), 0, 3, nullptr,
                                                        true, true));
                },
                "<sheetData>\r\n  " + kRow1 + "\r\n  " + kRow2 +
                    "\r\n\t<row r=\"4\"><c r=\"A4\"/></row>\r\n  " + kRow5 +
                    "\r\n</sheetData>"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// Rows without r count on from the row before, in the old part as in the copy.
TEST(SavedRows, RowsWithoutNumbersFollowTheRowBefore) {
    const std::string rows = "<row><c><v>1</v></c></row>\n<row><c><v>2</v></c></row>\n"
                             "<row r=\"5\"><c><v>5</v></c></row>\n<row><c><v>6</v></c></row>";
    Opened book(xlxtest::Book(rows));
    ASSERT_EQ(kResultOk, book.rc);
    SetNumber(book, 1, 1, 22);
    SetNumber(book, 1, 5, 66);
    EXPECT_EQ("<sheetData><row><c><v>1</v></c></row>\n"
              "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><v>22</v></c></row>\n"
              "<row r=\"5\"><c><v>5</v></c></row>\n"
              "<row r=\"6\"><c r=\"A6\"><v>6</v></c><c r=\"B6\"><v>66</v></c></row></sheetData>",
              SheetData(Written(book)));
}

// The old rows name shared formulas by the part's own group numbers: an edit in the rows of a
// group writes every row from the model, one outside them keeps the group's rows.
TEST(SavedRows, SharedFormulaRowsCopiedOnlyWhenNoRowOfTheirGroupChanged) {
    const std::string group =
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"4\">"
        "A1*2</f><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"4\"/><v>4</v></c>"
        "</row>"
        "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"4\"/><v>6</v></c>"
        "</row>";
    const std::string rows = group + "<row r=\"6\"><c r=\"A6\" t=\"n\"><v>6</v></c></row>";
    {
        Opened book(xlxtest::Book(rows));
        ASSERT_EQ(kResultOk, book.rc);
        SetNumber(book, 2, 5, 1);
        EXPECT_EQ("<sheetData>" + group +
                      "<row r=\"6\"><c r=\"A6\"><v>6</v></c><c r=\"C6\"><v>1</v></c></row>"
                      "</sheetData>",
                  SheetData(Written(book)));
    }
    for (uint32_t row : {0u, 1u, 2u}) {
        SCOPED_TRACE(row);
        Opened book(xlxtest::Book(rows));
        ASSERT_EQ(kResultOk, book.rc);
        SetNumber(book, 3, row, 1);
        const std::string out = SheetData(Written(book));
        EXPECT_EQ(FromModel(book), out);
        EXPECT_EQ(std::string::npos, out.find("si=\"4\"")) << out;
    }
}

// A formula's number result stands in the worksheet XML as fifteen significant digits: the open's
// recalculation finding a result that only differs past them leaves the row's bytes valid, one
// that differs within them has its row written from the model.
TEST(SavedRows, ResultsDifferingPastTheirWrittenDigitsKeepTheirRows) {
    struct Case {
        const char* formula;
        const char* held; // the result the XML holds
        bool kept;
    };
    const Case cases[] = {
        {"A1/B1", "0.333333333333333", true},    // 0.3333333333333333
        {"0.1+0.2", "0.3", true},                // 0.30000000000000004
        {"A1/B1", "0.333333333333334", false},   // the last written digit differs
        {"A1/B1", "0.3333333333333333", true},   // the result to the last bit
        {"A1/B1", "0.33333333333333337", false}, // one bit off, held in seventeen digits
        {"A1*3", "3", true},                     // exact
        {"A1*3", "3.00000000000001", false},     // a stale result
        {"1/0", "#DIV/0!", true},                // an error result, kept as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " held as " + c.held);
        const bool error = c.held[0] == '#';
        const std::string row2 = std::string("<row r=\"2\" spans=\"1:3\"><c r=\"C2\"") +
                                 (error ? " t=\"e\"" : "") + "><f>" + c.formula + "</f><v>" +
                                 c.held + "</v></c></row>";
        const std::string rows = "<row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c>"
                                 "<c r=\"B1\"><v>3</v></c></row>" +
                                 row2 + "<row r=\"3\"><c r=\"A3\"><v>5</v></c></row>";
        Opened book(xlxtest::Book(rows));
        ASSERT_EQ(kResultOk, book.rc);
        SetNumber(book, 0, 2, 6); // an edit elsewhere: the sheet is written over its old XML
        const std::string out = SheetData(Written(book));
        EXPECT_EQ(c.kept, out.find(row2) != std::string::npos) << out;
        EXPECT_NE(std::string::npos, out.find("<row r=\"3\"><c r=\"A3\"><v>6</v></c></row>"))
            << out;
    }
}

// A save moves the workbook onto the saved package: its rows are what a later save compares
// with. A height changed, saved and set back as read is written back, not copied from the
// first save.
TEST(SavedRows, SecondSaveComparesWithTheFirstSavesRows) {
    Opened book(xlxtest::Book(kRows));
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, 0);
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(sheet, 4, 800, true));
    xlxsavetest::SavedFile first(book.wb, "first.xlsx");
    ASSERT_EQ(kResultOk, first.rc);
    const auto first_parts = first.Parts();
    const std::string* part = xlxsavetest::Find(first_parts, "xl/worksheets/sheet1.xml");
    ASSERT_NE(nullptr, part);
    EXPECT_NE(std::string::npos, SheetData(*part).find("<row r=\"5\" ht=\"40.00000\"")) << *part;
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_height(sheet, 4, 600, true));
    xlxsavetest::SavedFile second(book.wb, "second.xlsx");
    ASSERT_EQ(kResultOk, second.rc);
    const auto second_parts = second.Parts();
    part = xlxsavetest::Find(second_parts, "xl/worksheets/sheet1.xml");
    ASSERT_NE(nullptr, part);
    const std::string data = SheetData(*part);
    EXPECT_NE(std::string::npos, data.find("<row r=\"5\" ht=\"30.00000\"")) << data;
    EXPECT_EQ(std::string::npos, data.find("ht=\"40")) << data;
    EXPECT_NE(std::string::npos, data.find(kRow2)) << data;
}

// The cells of the first sheet of a package holding those rows, as stored (no recalculation):
// one line each, with its formula's text as the engine renders it and its result to the bit.
std::string StoredCells(const std::string& rows) {
    Opened book(xlxtest::Book(rows), true);
    if (book.rc != kResultOk)
        return "(does not open: " + std::to_string(book.rc) + ")";
    gdw_xls_sheet_t* s = book.sheet();
    std::string out;
    for (uint32_t i = 0; i < gdw_cell_cache_count(&s->cells); ++i) {
        ResultCode rc = kResultOk;
        auto_cell_t cell(gdw_cell_cache_access(&s->cells, i, &rc));
        if (!cell)
            return out + "(no cell " + std::to_string(i) + ")";
        char line[160];
        std::snprintf(line, sizeof line, "%u,%u xf %u: ", cell->col, cell->row, cell->xf);
        out += line;
        const xls_basic_value_t* b = &cell->value.basic;
        if (cell->value.kind == XLS_VALUE_FORMULA) {
            uint16_t* text = nullptr;
            if (xls_expr_to_input_str(gdw_sheet_handle(book.wb, 0), int32_t(cell->row),
                                      int32_t(cell->col), &cell->value.formula.expr, &text,
                                      nullptr) == kResultOk)
                out += xlxtest::Utf8(text) + " -> ";
            std::free(text);
            b = &cell->value.formula.cached;
        }
        switch (b->kind) {
        case XLS_BASIC_DOUBLE:
            std::snprintf(line, sizeof line, "d:%.17g", b->number);
            break;
        case XLS_BASIC_INTEGER:
            std::snprintf(line, sizeof line, "i:%lld", static_cast<long long>(b->integer));
            break;
        case XLS_BASIC_STRING:
            std::snprintf(line, sizeof line, "s:%s", xlxtest::Utf8(b->string).c_str());
            break;
        default:
            std::snprintf(line, sizeof line, "kind %d: %u %u", int(b->kind), b->error,
                          unsigned(b->boolean));
            break;
        }
        out += line;
        out += "\n";
    }
    return out;
}

// What a sheetData holds between its tags.
std::string RowsOf(const std::string& data) {
    const size_t a = data.find('>');
    const size_t b = data.rfind("</sheetData>");
    return a == std::string::npos || b == std::string::npos ? data : data.substr(a + 1, b - a - 1);
}

// A row whose cells changed only in formula results keeps its bytes but for those results: the
// formula text as it stood (not as the engine would render it), the other cells, attributes
// and blanks; the new value stands where the old one did, the type follows the new result.
// Written and read back, the row holds what the model's own row would.
TEST(SavedRows, FormulaRowsWithNewResultsKeepTheirBytesButTheResults) {
    struct Case {
        const char* name;
        std::string old_row2, saved_row2;
    };
    const std::string row1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
    const std::string row3 = "<row r=\"3\"><c r=\"A3\"><v>5</v></c></row>";
    const Case cases[] = {
        {"EmptyValue", "<c r=\"C2\"><f>A1+B1</f><v></v></c>",
         "<c r=\"C2\"><f>A1+B1</f><v>3</v></c>"},
        {"NoValue", "<c r=\"C2\"><f>A1+B1</f></c>", "<c r=\"C2\"><f>A1+B1</f><v>3</v></c>"},
        {"FormulaTextAsItStood", "<c r=\"C2\"><f>A1 +  B1</f><v>0</v></c>",
         "<c r=\"C2\"><f>A1 +  B1</f><v>3</v></c>"},
        {"TextResultNowANumber", "<c r=\"C2\" t=\"str\"><f>A1+B1</f><v>x</v></c>",
         "<c r=\"C2\"><f>A1+B1</f><v>3</v></c>"},
        {"NumberNowEscapedText", "<c r=\"C2\"><f>\"a&lt;\"&amp;A1</f><v>0</v></c>",
         "<c r=\"C2\" t=\"str\"><f>\"a&lt;\"&amp;A1</f><v>a&lt;1</v></c>"},
        {"Error", "<c r=\"C2\" t=\"n\"><f>A1/0</f><v>1</v></c>",
         "<c r=\"C2\" t=\"e\"><f>A1/0</f><v>#DIV/0!</v></c>"},
        {"TypeAmongOtherAttributes", "<c r=\"C2\" t=\"str\" cm=\"1\"><f>A1&lt;B1</f><v>x</v></c>",
         "<c r=\"C2\" cm=\"1\" t=\"b\"><f>A1&lt;B1</f><v>1</v></c>"},
        {"DecimalResult", "<c r=\"C2\"><f>B1/3</f><v>1</v></c>",
         "<c r=\"C2\"><f>B1/3</f><v>0.666666666666667</v></c>"},
        {"OtherCellsAndBlanksStay",
         "<c r=\"A2\" t=\"n\"><v>7</v></c>\n <c r=\"C2\"><f>A2*2</f><v>1</v></c> "
         "<c r=\"D2\"><f>A2*3</f><v>21</v></c>",
         "<c r=\"A2\" t=\"n\"><v>7</v></c>\n <c r=\"C2\"><f>A2*2</f><v>14</v></c> "
         "<c r=\"D2\"><f>A2*3</f><v>21</v></c>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old_row = "<row r=\"2\" spans=\"1:4\">" + c.old_row2 + "</row>";
        Opened book(xlxtest::Book(row1 + old_row + row3));
        ASSERT_EQ(kResultOk, book.rc);
        SetNumber(book, 0, 2, 6); // an edit elsewhere
        const std::string out = SheetData(Written(book));
        EXPECT_EQ("<sheetData>" + row1 + "<row r=\"2\" spans=\"1:4\">" + c.saved_row2 +
                      "</row><row r=\"3\"><c r=\"A3\"><v>6</v></c></row></sheetData>",
                  out);
        EXPECT_EQ(StoredCells(RowsOf(FromModel(book))), StoredCells(RowsOf(out)));
    }
}

// Rows the results alone do not account for come from the model whole: another edit in the row,
// a formula cell edited otherwise, start tags that do not begin with the cell's reference,
// comments or other markup among the cells.
TEST(SavedRows, RowsChangedOtherwiseComeFromTheModel) {
    struct Case {
        const char* name;
        std::string old_row2;
        std::function<void(Opened&)> edit;
    };
    const auto none = [](Opened&) {};
    const std::string formulas = "<c r=\"C2\"><f>A1+B1</f></c><c r=\"D2\"><f>A1*B1</f></c>";
    const Case cases[] = {
        {"NumberTypedInTheRow", "<c r=\"A2\"><v>4</v></c>" + formulas,
         [](Opened& b) { SetNumber(b, 0, 1, 8); }},
        {"FormulaReplacedAfterItsNewResult", formulas,
         [](Opened& b) {
             // After the open's recalculation, D2 takes C2's formula as a copy would give it.
             ResultCode rc = kResultOk;
             xls_value_t copy;
             {
                 auto_cell_t from(gdw_cell_cache_find_cell(&b.sheet()->cells, 2, 1, &rc));
                 ASSERT_TRUE(from);
                 ASSERT_EQ(kResultOk, xls_value_copy(&copy, &from->value));
             }
             auto_value_t cell(gdw_cell_cache_find_cell(&b.sheet()->cells, 3, 1, &rc));
             ASSERT_TRUE(cell);
             cell.set(&copy);
         }},
        {"ReferenceNotFirst", "<c t=\"n\" r=\"C2\"><f>A1+B1</f></c>", none},
        {"WithoutReferences", "<c><v>4</v></c><c/><c><f>A1+B1</f></c>", none},
        {"CommentAmongCells", "<c r=\"C2\"><f>A1+B1</f></c><!-- </row> -->", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened book(xlxtest::Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                                  "</row><row r=\"2\">" +
                                  c.old_row2 + "</row>"));
        ASSERT_EQ(kResultOk, book.rc);
        c.edit(book);
        EXPECT_EQ(FromModel(book), SheetData(Written(book)));
    }
}

// The sheet of a generated workload (an id, numbers, a row's SUM, AVERAGE, a text and an error
// formula) as this writer writes it, saved again after its results went stale (as a file whose
// inputs another program changed without recalculating): every formula row takes the new
// results in place, to the same bytes as the model's rows.
TEST(SavedRows, StaleResultsOfThisWritersRowsTakeTheModelsBytes) {
    std::string rows;
    for (int r = 1; r <= 120; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
        for (int c = 0; c < 5; ++c)
            rows += "<c r=\"" + std::string(1, char('B' + c)) + n + "\"><v>" +
                    std::to_string((r * 37 + c * 101) % 997) + "." + std::to_string(c * 7 % 10) +
                    "1</v></c>";
        rows += "<c r=\"G" + n + "\"><f>SUM(B" + n + ":F" + n + ")</f></c><c r=\"H" + n +
                "\"><f>AVERAGE(B" + n + ":F" + n + ")</f></c><c r=\"I" + n + "\"><f>IF(B" + n +
                "&gt;500,\"big\",\"small &amp; &lt;\")</f></c><c r=\"J" + n + "\"><f>B" + n +
                "/(C" + n + "-C" + n + ")</f></c></row>";
    }
    // Written by this writer with right results, then every result made stale: numbers to 0,
    // the text and error types dropped.
    std::string written;
    {
        Opened book(xlxtest::Book(rows));
        ASSERT_EQ(kResultOk, book.rc);
        written = RowsOf(FromModel(book));
    }
    std::string stale;
    for (size_t at = 0;;) {
        const size_t f = written.find("</f><v>", at);
        if (f == std::string::npos) {
            stale += written.substr(at);
            break;
        }
        const size_t v_end = written.find("</v>", f);
        ASSERT_NE(std::string::npos, v_end);
        stale += written.substr(at, f - at) + "</f><v>0</v>";
        at = v_end + 4;
    }
    for (const char* type : {" t=\"str\"", " t=\"e\""})
        for (size_t p = stale.find(type); p != std::string::npos; p = stale.find(type))
            stale.erase(p, std::strlen(type));
    ASSERT_NE(stale, written);
    Opened book(xlxtest::Book(stale));
    ASSERT_EQ(kResultOk, book.rc);
    SetNumber(book, 1, 1, 1); // B2 typed
    // The formula cells' new results are told apart from edits (else nothing is in place).
    uint32_t new_results = 0;
    gdw_xls_sheet_t* s = book.sheet();
    for (uint32_t i = 0; i < gdw_cell_cache_count(&s->cells); ++i) {
        auto_cell_t cell(gdw_cell_cache_access(&s->cells, i, nullptr));
        ASSERT_TRUE(cell);
        new_results += (cell->flags & XLS_CELL_NEW_RESULT) ? 1 : 0;
    }
    EXPECT_EQ(120u * 4, new_results);
    EXPECT_EQ(FromModel(book), SheetData(Written(book)));
}

} // namespace

} // namespace test_xlx_save_rows
