// The worksheet writer of a package save: the part written from a sheet opened from a small
// package (merging with its old part) or made new, checked as text, and read back through the
// package reader where the model must come back as it was.
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/formats/xlx-write-sheet.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_xlx_save_sheet {

namespace {

using xlxtest::Book;
using xlxtest::BookSheet;
using xlxtest::Opened;
using xlxtest::Parts;

// Plain-text cells take index 7 of the shared strings.
uint32_t FixedSstIndex(void*, const xls_cell_t*) {
    // Ignoring both arguments lets the expected texts be fixed strings: the inline text "a&b" in
    // A1 must come out as <c r="A1" t="s"><v>7</v></c>, whatever the table of shared strings would
    // hold.
    return 7;
}

// The part of sheet `index` as the writer gives it, merged with its old part (or new).
std::string Written(Opened& book, uint32_t index = 0, bool with_old = true, bool* ok = nullptr) {
    // The env only points at this buffer, so it has to outlive the writer's call and is released
    // here, after its bytes are copied into the returned string.
    string_builder_t buffer{};
    gdw_xlx_sheet_write_env_t env{};
    env.buffer = &buffer;
    env.sst_index = FixedSstIndex;
    xls_sheet_t* sheet = gdw_sheet_handle(book.wb, index);
    const gdw_sheet_ident_t* ident = gdw_sheet_get_ident(sheet);
    // With with_old false both the package and the part name are null, which asks for a whole new
    // part. With it true the name comes from the sheet's ident, and stays null for a sheet that
    // has none.
    const ResultCode rc = gdw_xlx_write_sheet_part(&env, sheet, with_old ? book.package() : nullptr,
                                                   with_old && ident ? ident->part_name : nullptr);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that returns a string. After a failure the caller still gets whatever text was
    // written.
    EXPECT_EQ(kResultOk, rc);
    if (ok)
        *ok = rc == kResultOk;
    // A std::string cannot be built from a null pointer, so a buffer that never got any data is
    // read as the empty literal. The copy must be made before sb_free.
    std::string out(buffer.data ? buffer.data : "", buffer.length);
    sb_free(&buffer);
    return out;
}

// Returns the text from the first `from` up to the next `to`, both markers included. In
// "xx<a>1</a>yy" with <a> and </a>, a is 2 and b is 6, so 6 + 4 - 2 = 8 characters are taken:
// "<a>1</a>". Without `to` the rest of the text comes back. Without `from` a short note does, so
// that a failed comparison says what was missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    if (a == std::string::npos)
        return "(no " + from + ")";
    const size_t b = text.find(to, a);
    return b == std::string::npos ? text.substr(a) : text.substr(a, b + to.size() - a);
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". The callers pass the start of a tag without its closing bracket, so that
// elements with and without attributes are both counted.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One frozen row: the lower pane starts at A2 and holds the selection at B3. The attributes stand
// in the order the writer uses, so the same text serves as input and as a pattern for the output.
const char kFrozenRow[] =
    "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
    "activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\" "
    "activeCell=\"B3\" sqref=\"B3\"/></sheetView></sheetViews>";

// One input package and what its written sheet must and must not hold. The fragments are looked up
// one by one, so their order in the list does not matter. To check that two elements are
// neighbours, put both in one fragment. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct FragmentCase {
    const char* name;
    Parts parts;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
};

// Holds no state: it ties the cases below to the test body, and each case opens its own book.
class SheetWriterFragments : public ::testing::TestWithParam<FragmentCase> {};

// Opens the case's package, writes its first sheet merged with the old part, and searches the
// result for the fragments as plain text. Attribute order, number format and escaping therefore
// all count.
TEST_P(SheetWriterFragments, WritesTheModelsElements) {
    Opened book(GetParam().parts);
    // Fatal, because the next step goes through the opened sheet.
    ASSERT_EQ(kResultOk, book.rc);
    // Every row counts as edited, so that the rows come from the model rather than being
    // copied from the old part.
    gdw_cell_cache_mark_all_edited(&book.sheet()->cells);
    const std::string out = Written(book);
    // These checks do not stop at the first failure, so one run reports every fragment that is
    // missing, each with the whole output.
    for (const std::string& e : GetParam().expected)
        EXPECT_NE(std::string::npos, out.find(e)) << e << "\nin " << out;
    for (const std::string& a : GetParam().absent)
        EXPECT_EQ(std::string::npos, out.find(a)) << a << "\nin " << out;
}

// The expected texts hold the writer's own forms, not those of the input: height 15 becomes
// 15.00000, width 20.5 becomes 20.50000 and the column gains a style attribute, and 1E20 becomes
// 1e+20. In the unparsed group, HEX2DEC(A2) is what B2 would hold if the first cell's formula were
// copied one row down, so it must be absent. The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetWriterFragments,
    ::testing::Values(
        FragmentCase{"EmptySheet", Book(), {"<dimension ref=\"A1\"/>", "<sheetData/>"}, {"<row"}},
        FragmentCase{"CustomHeight",
                     Book("<row r=\"1\" ht=\"15\" customHeight=\"1\"/>"),
                     {"<row r=\"1\" ht=\"15.00000\" customHeight=\"1\"/>"},
                     {}},
        FragmentCase{"NumbersInShortestForm",
                     Book("<row r=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\"><v>1E20</v></c>"
                          "<c r=\"C1\"><v>-42</v></c></row>"),
                     {"<c r=\"A1\"><v>0.1</v></c>", "<c r=\"B1\"><v>1e+20</v></c>",
                      "<c r=\"C1\"><v>-42</v></c>", "<dimension ref=\"A1:C1\"/>"},
                     {}},
        FragmentCase{"FrozenFirstRow",
                     BookSheet("<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>", kFrozenRow),
                     {"<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                      "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"B3\" "
                      "sqref=\"B3\"/></sheetView>"},
                     {"xSplit"}},
        FragmentCase{"ViewsAddedWhenTheOldPartHasNone",
                     Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
                     {"<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\">"
                      "<selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
                      "<sheetData>"},
                     {}},
        FragmentCase{"OtherChildrenKeptInPlace",
                     BookSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "",
                               "<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId3\"/></hyperlinks>"
                               "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                               "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
                               "<tableParts count=\"1\"><tablePart r:id=\"rId2\"/></tableParts>"),
                     {"</sheetData><hyperlinks><hyperlink ref=\"A1\" r:id=\"rId3\"/></hyperlinks>"
                      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                      "header=\"0.3\" footer=\"0.3\"/><tableParts count=\"1\"><tablePart "
                      "r:id=\"rId2\"/></tableParts></worksheet>"},
                     {}},
        FragmentCase{"SharedFormulaGroup",
                     Book("<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f t=\"shared\" "
                          "ref=\"B1:B3\" si=\"0\">A1*2</f><v>4</v></c></row>"
                          "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><f t=\"shared\" "
                          "si=\"0\"/><v>6</v></c></row>"
                          "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"),
                     {"<c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2</f><v>4</v></c>",
                      "<c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>6</v></c>",
                      "<c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>0</v></c>"},
                     {}},
        // A function the engine does not compute leaves the group's text unparsed: the group
        // stays a group, not one copy of the first cell's text per cell.
        FragmentCase{
            "UnparsedSharedFormulaGroup",
            Book("<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">"
                 "HEX2DEC(A1)</f><v>0</v></c></row><row r=\"2\"><c r=\"B2\"><f "
                 "t=\"shared\" si=\"0\"/><v>0</v></c></row>"),
            {"<c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">HEX2DEC(A1)</f><v>0</v></c>",
             "<c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>0</v></c>"},
            {"HEX2DEC(A2)"}},
        // Only the first cell of an array formula carries it, with the array's range.
        FragmentCase{"ArrayFormula",
                     Book("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">{1;2}</f>"
                          "<v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"),
                     {"<c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">{1;2}</f><v>1</v></c>",
                      "<c r=\"A2\"><v>2</v></c>"},
                     {}},
        FragmentCase{
            "TextsAndFormulaResults",
            Book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c>"
                 "<c r=\"B1\" t=\"str\"><f>A1&amp;\"&lt;x&gt;\"</f><v>a&amp;b&lt;x&gt;</v>"
                 "</c><c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"e\"><v>#DIV/0!</v>"
                 "</c><c r=\"E1\" s=\"0\"/></row>"),
            {"<c r=\"A1\" t=\"s\"><v>7</v></c>",
             "<c r=\"B1\" t=\"str\"><f>A1&amp;\"&lt;x&gt;\"</f><v>a&amp;b&lt;x&gt;</v></c>",
             "<c r=\"C1\" t=\"b\"><v>1</v></c>", "<c r=\"D1\" t=\"e\"><v>#DIV/0!</v></c>"},
            {}},
        FragmentCase{"MergedRangesAndColumns",
                     BookSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                               "<cols><col min=\"2\" max=\"3\" width=\"20.5\" customWidth=\"1\" "
                               "hidden=\"1\"/></cols>",
                               "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>"),
                     {"<cols><col min=\"2\" max=\"3\" width=\"20.50000\" style=\"0\" hidden=\"1\" "
                      "customWidth=\"1\"/></cols><sheetData>",
                      "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/>"
                      "</mergeCells></worksheet>"},
                     {}}),
    [](const ::testing::TestParamInfo<FragmentCase>& info) { return info.param.name; });

// Blank text between the children stays where it stood; owned elements standing out of
// their order are not written a second time.
TEST(SheetWriter, KeepsBlankTextAndWritesEachOwnedElementOnce) {
    Parts parts = Book();
    // Only the sheet's part is replaced, the rest of the package stays as Book gives it. The line
    // breaks and the misplaced second dimension and mergeCells have to be spelled out here, as the
    // checks below depend on exactly where they stand.
    parts["xl/worksheets/sheet1.xml"] =
        std::string("<?xml version=\"1.0\"?>\n<worksheet xmlns=\"") + xlxtest::kMainNs +
        "\" xmlns:r=\"" + xlxtest::kRelNs +
        "\">\n  <dimension ref=\"A1\"/>\n  <sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c>"
        "</row></sheetData>\n  <pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" "
        "header=\"0\" footer=\"0\"/>\n  <dimension ref=\"A1:Z9\"/>\n  <mergeCells count=\"1\">"
        "<mergeCell ref=\"C3:D4\"/></mergeCells>\n</worksheet>\n";
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    const std::string out = Written(book);
    // The input has two dimension elements and no sheetViews; the output must have one of each.
    EXPECT_EQ(1u, Count(out, "<dimension")) << out;
    EXPECT_EQ(1u, Count(out, "<sheetData")) << out;
    EXPECT_EQ(1u, Count(out, "<sheetViews")) << out;
    EXPECT_EQ(1u, Count(out, "<mergeCells")) << out;
    // The first dimension's place takes the range A1:Z9, which only the later element names. The
    // line break and indent that stood before sheetData now come before the inserted sheetViews.
    EXPECT_NE(std::string::npos, out.find("\">\n  <dimension ref=\"A1:Z9\"/>\n  <sheetViews>"))
        << out;
    // The ranges go to their place in the order, before the page margins.
    EXPECT_NE(std::string::npos, out.find("</sheetData>\n  <mergeCells count=\"1\"><mergeCell "
                                          "ref=\"C3:D4\"/></mergeCells><pageMargins"))
        << out;
    // Dropping the late dimension and mergeCells leaves the blank text around them: a line break
    // with two spaces before each, then the last line break before the end tag.
    EXPECT_NE(std::string::npos, out.find("/>\n  \n  \n</worksheet>")) << out;
}

TEST(SheetWriter, DropsMergeCellsWithTheLastRange) {
    Opened book(
        BookSheet("", "", "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>"));
    ASSERT_EQ(kResultOk, book.rc);
    // Shows that the range was read from the old part, so its absence later comes from the
    // removal. It also makes sure there is an item 0 to remove.
    ASSERT_EQ(1u, book.sheet()->merged_cells.count);
    xls_array_remove(&book.sheet()->merged_cells, 0);
    // The singular name is also the start of mergeCells, so one search rules out both the list and
    // its items.
    EXPECT_EQ(std::string::npos, Written(book).find("mergeCell"));
}

// The old protection, with its password hash and options, stays while the model's protection
// is what the file gave; a change rewrites or drops it.
TEST(SheetWriter, SheetProtectionKeptUnlessChanged) {
    // Kept in one string so that the first block can ask for it back character for character, in
    // its place right after the cell data.
    const std::string hashed =
        "<sheetProtection algorithmName=\"SHA-512\" hashValue=\"q+3Xx/Ab==\" "
        "saltValue=\"c2FsdA==\" spinCount=\"100000\" sheet=\"1\" objects=\"1\" "
        "scenarios=\"1\" formatColumns=\"0\"/>";
    {
        // Each block opens a book of its own, so a change to the protection in one does not reach
        // the next.
        Opened book(BookSheet("", "", hashed));
        ASSERT_EQ(kResultOk, book.rc);
        const std::string out = Written(book);
        EXPECT_NE(std::string::npos, out.find("<sheetData/>" + hashed)) << out;
    }
    {
        Opened book(BookSheet("", "", hashed));
        ASSERT_EQ(kResultOk, book.rc);
        // The old part still holds the element at this point. The writer has to follow the model
        // and leave it out instead of copying it.
        ASSERT_EQ(kResultOk, gdw_sheet_set_protected(gdw_sheet_handle(book.wb, 0), false));
        EXPECT_EQ(std::string::npos, Written(book).find("sheetProtection"));
    }
    {
        Opened book(Book());
        ASSERT_EQ(kResultOk, book.rc);
        // Protection switched on where the file had none gives the bare element, with no hash or
        // options.
        ASSERT_EQ(kResultOk, gdw_sheet_set_protected(gdw_sheet_handle(book.wb, 0), true));
        const std::string out = Written(book);
        EXPECT_NE(std::string::npos,
                  out.find("<sheetData/><sheetProtection sheet=\"1\"/></worksheet>"))
            << out;
    }
}

// An error the format has no text for is written as the .xls writer writes it.
TEST(SheetWriter, InternalErrorWrittenAsNotAvailable) {
    Opened book(Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    ASSERT_EQ(kResultOk, book.rc);
    // Zeroed first, so that the fields the test does not set have known values; the flag then
    // marks the value as what is to be written.
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_error(&info.value, biff_error_t(XLS_ERR_INTERNAL));
    // The column comes before the row and both count from zero: 1, 0 is B1, the cell looked for
    // below.
    ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(book.wb, 0), 1, 0, &info, nullptr));
    const std::string out = Written(book);
    EXPECT_NE(std::string::npos, out.find("<c r=\"B1\" t=\"e\"><v>#N/A</v></c>")) << out;
    EXPECT_EQ(std::string::npos, out.find("#ERR!")) << out;
}

// An active pane number with no name in the format leaves activePane unsaid.
TEST(SheetWriter, ActivePaneAboveThreeNotWritten) {
    Opened book(BookSheet("", kFrozenRow));
    ASSERT_EQ(kResultOk, book.rc);
    // Set in the model after reading, as the file names the active pane by a word and not by a
    // number.
    book.sheet()->pane.active_pane = 5;
    const std::string out = Written(book);
    // The selection loses its pane attribute too, since it would need the same missing name. The
    // rest of the pane element stays.
    EXPECT_NE(std::string::npos,
              out.find("<pane ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\"/><selection "
                       "activeCell=\"B3\" sqref=\"B3\"/>"))
        << out;
}

// The first old sheetView keeps its attributes and children but for the pane and selections,
// which the model's replace; the selected-tab flag follows the model.
TEST(SheetWriter, OldSheetViewMergedWithTheModel) {
    // Holds something of each kind to be merged: view attributes to keep, a selected flag and a
    // selection that the model overrides, a pivotSelection to carry over, and a second view to
    // leave alone.
    const std::string views =
        "<sheetViews><sheetView showGridLines=\"0\" tabSelected=\"1\" zoomScale=\"85\" "
        "zoomScaleNormal=\"85\" workbookViewId=\"0\"><selection activeCell=\"C4\" sqref=\"C4\"/>"
        "<pivotSelection pane=\"topLeft\"/></sheetView><sheetView workbookViewId=\"1\"/>"
        "</sheetViews>";
    Opened book(BookSheet("", views));
    ASSERT_EQ(kResultOk, book.rc);
    // The complement is computed as an int, so it is cast back to 16 bits before the and. Clearing
    // this bit is what makes tabSelected disappear from the output.
    book.sheet()->window.options &= uint16_t(~BIFF_WINDOW2_SELECTED);
    // Column before row, from zero: 1, 1 is B2 and 2, 3 is C4, so the range is B2:C4 with B2 as
    // the active cell.
    ASSERT_EQ(kResultOk, gdw_sheet_set_sel(gdw_sheet_handle(book.wb, 0), 1, 1, 2, 3));
    const std::string out = Written(book);
    // Compares the whole element, so a leftover C4 selection, a changed order or an added
    // attribute would fail as well.
    EXPECT_EQ("<sheetViews><sheetView showGridLines=\"0\" zoomScale=\"85\" zoomScaleNormal=\"85\" "
              "workbookViewId=\"0\"><selection activeCell=\"B2\" "
              "sqref=\"B2:C4\"/><pivotSelection pane=\"topLeft\"/></sheetView><sheetView "
              "workbookViewId=\"1\"/></sheetViews>",
              Between(out, "<sheetViews>", "</sheetViews>"));
}

// An old root without the relationships prefix gets it, for the drawing references written.
TEST(SheetWriter, RelationshipsPrefixBoundForDrawingReferences) {
    Parts parts = Book();
    // This root declares the main namespace alone; the r prefix is left out on purpose.
    parts["xl/worksheets/sheet1.xml"] =
        std::string("<worksheet xmlns=\"") + xlxtest::kMainNs + "\"><sheetData/></worksheet>";
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // Must come before the writing: it gives the sheet the relationship that the written
    // legacyDrawing refers to as rId1.
    ASSERT_EQ(kResultOk, gdw_xlx_add_drawing(book.sheet()->ident, 1));
    const std::string out = Written(book);
    // Position 0, because the old part has no XML declaration and none is added. The new prefix
    // follows the namespace already there; without it r:id would be unbound and the part not well
    // formed as namespaced XML.
    EXPECT_EQ(0u, out.find(std::string("<worksheet xmlns=\"") + xlxtest::kMainNs + "\" xmlns:r=\"" +
                           xlxtest::kRelNs + "\">"))
        << out;
    EXPECT_NE(std::string::npos, out.find("<legacyDrawing r:id=\"rId1\"/></worksheet>")) << out;
}

// A sheet of a new workbook: a whole part of its own, with the namespaces.
TEST(SheetWriter, NewSheetWrittenWhole) {
    Opened book(Book("<row r=\"2\"><c r=\"C2\"><v>3</v></c></row>"));
    ASSERT_EQ(kResultOk, book.rc);
    // The book does come from a package, but passing false withholds it, so the writer works as it
    // would for a sheet never saved.
    const std::string out = Written(book, 0, false);
    // Compared in full, so every byte counts, the CR LF after the declaration included. The
    // dimension starts at A1 although the only cell is C2.
    EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                          "<worksheet xmlns=\"") +
                  xlxtest::kMainNs + "\" xmlns:r=\"" + xlxtest::kRelNs +
                  "\"><dimension ref=\"A1:C2\"/><sheetViews><sheetView workbookViewId=\"0\">"
                  "<selection activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews>"
                  "<sheetData><row r=\"2\"><c r=\"C2\"><v>3</v></c></row></sheetData></worksheet>",
              out);
}

// A new chart sheet: its own root, a view without a cell selection, no cell data.
TEST(SheetWriter, NewChartSheetHasNoCellElements) {
    Opened book(Book());
    ASSERT_EQ(kResultOk, book.rc);
    xls_sheet_t* chart = nullptr;
    ASSERT_EQ(kResultOk, gdw_sheet_insertnew(book.wb, nullptr, &chart, GDW_SHEET_CHART, nullptr));
    // The chart sheet went in after the sheet of the package, so it has index 1.
    const std::string out = Written(book, 1, false);
    EXPECT_NE(std::string::npos, out.find("\r\n<chartsheet xmlns=\"")) << out;
    EXPECT_NE(std::string::npos,
              out.find("><sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews>"))
        << out;
    EXPECT_NE(std::string::npos, out.find("</chartsheet>")) << out;
    // The names are left open, without a closing bracket, so that an element with attributes is
    // caught as well.
    for (const char* cellular : {"<sheetData", "<dimension", "<selection", "<cols"})
        EXPECT_EQ(std::string::npos, out.find(cellular)) << cellular;
}

// What the writer gives reads back into the model it was written from.
TEST(SheetWriter, WrittenPartReadsBackIntoTheSameModel) {
    // Mixes what could get lost on the way: a custom height, a hidden row, a gap at row 3, a
    // number, a boolean, and formulas with number and text results. D4 lies apart from the others
    // to set the extent.
    const std::string cells =
        "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\"><v>0.1</v></c><c r=\"B1\" s=\"0\">"
        "<f>A1*3</f><v>0.3</v></c></row><row r=\"2\" hidden=\"1\"><c r=\"A2\" t=\"b\"><v>0</v>"
        "</c><c r=\"B2\" t=\"str\"><f>\"x\"&amp;\" y\"</f><v>x y</v></c></row>"
        "<row r=\"4\"><c r=\"D4\"><f>SUM(A1:A2)</f><v>0.1</v></c></row>";
    Parts parts = BookSheet(cells, kFrozenRow,
                            "<mergeCells count=\"1\"><mergeCell ref=\"C5:D6\"/></mergeCells>");
    Opened first(parts);
    ASSERT_EQ(kResultOk, first.rc);
    // Only the sheet's part changes between the two packages, so a difference between the models
    // comes from the written sheet. Unlike in the fragment tests, no row is marked as edited here.
    parts["xl/worksheets/sheet1.xml"] = Written(first);
    Opened second(parts);
    ASSERT_EQ(kResultOk, second.rc);
    const gdw_xls_sheet_t* a = first.sheet();
    const gdw_xls_sheet_t* b = second.sheet();
    // The part read had no dimension; the one written covers the cells.
    EXPECT_EQ(3u, b->last_col);
    // Counted from zero, D4 is column 3 and row 3. The merged range C5:D6 reaches further down but
    // does not extend the last row.
    EXPECT_EQ(3u, b->last_row);
    // Compares the pane byte by byte, so a field added to it later is covered without a change
    // here.
    EXPECT_EQ(0, std::memcmp(&a->pane, &b->pane, sizeof a->pane));
    EXPECT_EQ(a->sel.active_row, b->sel.active_row);
    EXPECT_EQ(a->sel.active_col, b->sel.active_col);
    // Fatal, because the loop uses the first sheet's count to index both arrays.
    ASSERT_EQ(a->row_infos.count, b->row_infos.count);
    for (uint32_t i = 0; i < a->row_infos.count; i++) {
        const auto* ra = static_cast<const gdw_row_info_t*>(xls_array_access(&a->row_infos, i));
        const auto* rb = static_cast<const gdw_row_info_t*>(xls_array_access(&b->row_infos, i));
        EXPECT_EQ(ra->row, rb->row);
        EXPECT_EQ(ra->height, rb->height);
        EXPECT_EQ(ra->flags, rb->flags);
    }
    ASSERT_EQ(1u, b->merged_cells.count);
    // The casts are there because the cache is reached through a const sheet, while the count and
    // access calls work on a non-const cache.
    auto* ca = const_cast<gdw_cell_cache_t*>(&a->cells);
    auto* cb = const_cast<gdw_cell_cache_t*>(&b->cells);
    // Cells are paired by index below, so the counts must agree first. The column and row checks
    // then show that the pairs are the same cells.
    ASSERT_EQ(gdw_cell_cache_count(ca), gdw_cell_cache_count(cb));
    for (uint32_t i = 0; i < gdw_cell_cache_count(ca); i++) {
        ResultCode rc = kResultOk;
        auto_cell_t x(gdw_cell_cache_access(ca, i, &rc));
        auto_cell_t y(gdw_cell_cache_access(cb, i, &rc));
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->col, y->col);
        EXPECT_EQ(x->row, y->row);
        // Only the kind is compared directly; the content is compared through the formula bar text
        // that follows.
        EXPECT_EQ(x->value.kind, y->value.kind) << i;
        xls_formula_bar_params px{}, py{};
        // Each text is made against the sheet of its own book, so a formula is rendered from the
        // model it was read into.
        px.sheet = gdw_sheet_handle(first.wb, 0);
        py.sheet = gdw_sheet_handle(second.wb, 0);
        px.value = &x->value;
        py.value = &y->value;
        px.row = py.row = int32_t(x->row);
        px.col = py.col = int32_t(x->col);
        ASSERT_EQ(kResultOk, xls_create_formula_bar_str(&px, false));
        ASSERT_EQ(kResultOk, xls_create_formula_bar_str(&py, false));
        EXPECT_EQ(xlxtest::Utf8(px.text), xlxtest::Utf8(py.text)) << i;
        // The texts belong to the caller and are released with free, once for each cell compared.
        std::free(px.text);
        std::free(py.text);
    }
}

} // namespace

namespace {

// A worksheet whose SpreadsheetML is bound to a prefix (as some writers do) is read, and its
// part is written back in the default namespace: the read cell beside a typed one, and no name
// left under a prefix the written part no longer declares.
TEST(SheetWriter, PrefixedWorksheetReadAndWrittenInTheDefaultNamespace) {
    Parts parts = Book();
    // Every element carries the x prefix and the default namespace is not declared, so a reader
    // that matched bare names would find no cells.
    parts["xl/worksheets/sheet1.xml"] =
        std::string("<x:worksheet xmlns:x=\"") + xlxtest::kMainNs +
        "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>5</x:v></x:c></x:row></x:sheetData>"
        "</x:worksheet>";
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_long(&info.value, 9);
    // Column 1 and row 1 from zero are B2, a row the old part does not have. The output must thus
    // join a row that was read with one that is new.
    ASSERT_EQ(kResultOk, gdw_write_cell(gdw_sheet_handle(book.wb, 0), 1, 1, &info, nullptr));
    const std::string out = Written(book);
    EXPECT_EQ(0u, out.find(std::string("<worksheet xmlns=\"") + xlxtest::kMainNs + "\"")) << out;
    // One search covers start tags and end tags alike, the row read from the old part included.
    EXPECT_EQ(std::string::npos, out.find("x:")) << out;
    EXPECT_NE(std::string::npos,
              out.find("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row><row r=\"2\"><c r=\"B2\">"
                       "<v>9</v></c></row>"))
        << out;
}

// An old part without a root element is written anew.
TEST(SheetWriter, EmptyOldPartWrittenAnew) {
    Parts parts = Book();
    // Nothing but the XML declaration. The book must still open, with the sheet read as empty.
    parts["xl/worksheets/sheet1.xml"] = "<?xml version=\"1.0\"?>";
    Opened book(parts);
    ASSERT_EQ(kResultOk, book.rc);
    // Starts as false, so the check below passes only if Written has set it from a successful
    // result.
    bool ok = false;
    const std::string out = Written(book, 0, true, &ok);
    EXPECT_TRUE(ok);
    // The end tag right after the empty cell data shows that a complete sheet was produced
    // although the old part offered no root to merge with.
    EXPECT_NE(std::string::npos, out.find("<sheetData/></worksheet>")) << out;
}

} // namespace

} // namespace test_xlx_save_sheet
