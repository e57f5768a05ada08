// Small sheets drawn into a bitmap with the project's fonts and compared with pictures kept
// beside the tests (sheet/tests/data/grid): any change to the drawing shows as pixels that
// differ. OSTX_UPDATE_GOLDEN=1 rewrites the pictures; look at them before keeping them.
#include "grid-fixture.h"

#include "testsupport/graphics/golden-png.h"

#include <filesystem>

namespace test_grid_golden {

namespace {

using namespace gridtest;

// Compares what b.canvas holds now, so Draw must have run before. The two fatal assertions keep a
// missing picture or one of another size from being judged by its pixel count. They return from
// Check alone, so a failure at zoom 100 still lets the caller's loop go on to zoom 50.
void Check(GridBook& b, const std::string& name) {
    const std::string golden = std::string(OSTX_SHEET_TESTS_DIR) + "/data/grid/" + name + ".png";
    const std::string out = (std::filesystem::current_path() / "grid-golden-out").string();
    const testsupport::GoldenResult r = testsupport::CompareWithGolden(b.canvas, golden, out);
    ASSERT_TRUE(r.found) << golden;
    ASSERT_TRUE(r.sameSize) << golden;
    EXPECT_EQ(0, r.differences) << name << ": first at " << r.firstX << "," << r.firstY
                                << "; drawn: " << r.written;
}

void Fill(GridBook& b, const std::string& a1, uint32_t index) {
    ASSERT_EQ(kResultOk, b.Style(a1, [&](xls_format_cell_p& r) {
        r.fill_set = 1;
        r.fill_index = index;
    }));
}

// Sizes are in twentieths of a point: 240 is 12 pt, 200 is 10 pt. A call that leaves out the last
// two arguments still writes weight 400 and flags 0.
void Font(GridBook& b, const std::string& a1, const char16_t* face, uint16_t twips,
          uint16_t weight = 400, uint8_t flags = 0) {
    ASSERT_EQ(kResultOk, b.Style(a1, [&](xls_format_cell_p& r) {
        r.font_name = W(face);
        r.height = twips;
        r.weight = weight;
        r.font_flags = flags;
    }));
}

// Numbers, a long text over empty neighbours, fills, borders and three faces.
void NumbersAndFills(GridBook& b) {
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(kResultOk, xls_set_col_width(s, 0, 1000));
    // The width was set on the sheet itself, not through b, so the layout has to be renewed before
    // the sheet is used further.
    b.Relayout();
    const char* numbers[] = {"A1", "A2", "A3", "A4", "A5"};
    // The sum in A5 comes to 4134.75 (1 + 22.5 - 333 + 4444.25).
    const char16_t* values[] = {u"1", u"22.5", u"-333", u"4444.25", u"=SUM(A1:A4)"};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kResultOk, b.Put(numbers[i], values[i]));
    // C2 and the cells after it must stay empty, or the text would lose the room it runs into.
    ASSERT_EQ(kResultOk, b.Put("B2", u"A long text that runs over its empty neighbours"));
    ASSERT_EQ(kResultOk, b.Put("B4", u"Arial"));
    Font(b, "B4", u"Arial", 240, 700);
    ASSERT_EQ(kResultOk, b.Put("C4", u"Times"));
    Font(b, "C4", u"Times New Roman", 240, 400, XLS_FMT_ITALIC_ON);
    ASSERT_EQ(kResultOk, b.Put("D4", u"Courier"));
    Font(b, "D4", u"Courier New", 200);
    // Row and column indexes count from 0, so 3 is the row of B4, C4 and D4.
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 3, 400, true));
    b.Relayout();
    Fill(b, "B6", 10);
    Fill(b, "C6", 11);
    Fill(b, "D6", 12);
    Fill(b, "E6", 13);
    ASSERT_EQ(kResultOk, b.Put("C6", u"on green"));
    // A comparison and a division by zero, so that a logical value and an error value are drawn
    // too.
    ASSERT_EQ(kResultOk, b.Put("F7", u"=1=1"));
    ASSERT_EQ(kResultOk, b.Put("F8", u"=1/0"));
    // Together the three calls frame B8:D8 as one box: the outer cells add its ends, and C8 has
    // only the long sides.
    b.Borders("B8", true, false, true, true);
    b.Borders("C8", false, false, true, true);
    b.Borders("D8", false, true, true, true);
    ASSERT_EQ(kResultOk, b.Put("C8", u"boxed"));
    ASSERT_EQ(kResultOk, b.Style("C8", [](xls_format_cell_p& r) {
        r.align_set = 1;
        r.halign = 2;
    }));
}

// Wrapped cells, merged ranges, centred, right-aligned and underlined text.
void WrapAndMerge(GridBook& b) {
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(kResultOk, xls_set_row_height(s, 1, 1000, true));
    ASSERT_EQ(kResultOk, xls_set_col_width(s, 1, 1200));
    b.Relayout();
    ASSERT_EQ(kResultOk, b.Put("B2", u"Several words wrapped inside one narrow cell"));
    ASSERT_EQ(kResultOk,
              b.Style("B2", [](xls_format_cell_p& r) { r.prot_wrap = XLS_FMT_WRAP_ON; }));
    // One word without spaces, so wrapping finds no gap between words to break at.
    ASSERT_EQ(kResultOk, b.Put("C2", u"Supercalifragilisticexpialidocious"));
    ASSERT_EQ(kResultOk,
              b.Style("C2", [](xls_format_cell_p& r) { r.prot_wrap = XLS_FMT_WRAP_ON; }));
    ASSERT_EQ(kResultOk, b.Put("D2", u"Merged and centred"));
    ASSERT_EQ(kResultOk, b.Style("D2", [](xls_format_cell_p& r) {
        r.align_set = 1;
        r.halign = 2;
        r.fill_set = 1;
        r.fill_index = 44;
    }));
    b.Merge("D2", "F3");
    ASSERT_EQ(kResultOk, b.Put("A5", u"right"));
    ASSERT_EQ(kResultOk, b.Style("A5", [](xls_format_cell_p& r) {
        r.align_set = 1;
        r.halign = 3;
    }));
    ASSERT_EQ(kResultOk, b.Put("B5", u"underlined"));
    ASSERT_EQ(kResultOk, b.Style("B5", [](xls_format_cell_p& r) {
        r.font_flags = XLS_FMT_SET_UNDERLINE;
        r.underline = 1;
    }));
    ASSERT_EQ(kResultOk, b.Put("B7", u"A merged block"));
    b.Merge("B7", "C8");
    // The frame of the merged block B7:C8 is split over its opposite corners: B7 gives the left
    // and top edges, C8 the right and bottom.
    b.Borders("B7", true, false, true, false);
    b.Borders("C8", false, true, false, true);
    // Text growing leftwards from E7 has only D7 free before it meets the merged block.
    ASSERT_EQ(kResultOk, b.Put("E7", u"Right-aligned overflow to the left"));
    ASSERT_EQ(kResultOk, b.Style("E7", [](xls_format_cell_p& r) {
        r.align_set = 1;
        r.halign = 3;
    }));
}

TEST(GridGolden, NumbersFillsBordersAndFaces) {
    for (uint32_t zoom : {100u, 50u}) {
        GridBook b(480, 160);
        NumbersAndFills(b);
        b.Draw(zoom);
        Check(b, "numbers-fills-" + std::to_string(zoom));
    }
}

TEST(GridGolden, WrappedTextAndMergedRanges) {
    for (uint32_t zoom : {100u, 50u}) {
        // A new book for each zoom, so both pictures start from the same sheet and nothing carries
        // over from the earlier drawing.
        GridBook b(480, 160);
        WrapAndMerge(b);
        b.Draw(zoom);
        Check(b, "wrap-merge-" + std::to_string(zoom));
    }
}

} // namespace

} // namespace test_grid_golden
