// Rows and columns of binary worksheets: heights and tops through the block totals and the
// row-top window against a plain sum, in any order of lookups and after heights change, hidden
// rows, ROW writes checked by the stream checker, row and column formats of cells without
// records, column widths, the used range, selection, panes and the drawing cache.
#include "xls-layout-records.h"

#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

namespace test_xls_rows {

namespace {

using namespace xlsbook;

constexpr uint32_t kDefault = 255;

/// A worksheet whose rows have the given ROW records (row -> height word, flags); the rest are
/// default rows.
struct RowBook : Opened {
    std::map<uint32_t, std::pair<uint16_t, uint16_t>> rows;
    static Bytes Make(const std::map<uint32_t, std::pair<uint16_t, uint16_t>>& rows,
                      std::vector<Bytes> extra) {
        BookLayout layout;
        layout.before.push_back(Font(200, 0, 0x7FFF, 400));
        std::vector<Bytes> records = {DefaultRowHeight(kDefault)};
        records.insert(records.end(), extra.begin(), extra.end());
        for (const auto& [row, hf] : rows)
            records.push_back(Row(row, hf.first, hf.second));
        layout.cells = {records};
        return Workbook(Stream(layout));
    }
    explicit RowBook(std::map<uint32_t, std::pair<uint16_t, uint16_t>> r,
                     std::vector<Bytes> extra = {})
        : Opened(Make(r, std::move(extra))), rows(std::move(r)) {}
    xls_sheet_t* sheet() { return wb->sheets[0]; }

    /// What the top of a row must be: the plain sum of the heights above it.
    uint32_t Height(uint32_t row, uint32_t byDefault = kDefault) const {
        auto it = rows.find(row);
        if (it == rows.end())
            return byDefault;
        if (it->second.second & 0x20)
            return 0;
        return (it->second.first & 0x8000) ? byDefault : it->second.first;
    }
    uint32_t Top(uint32_t row) const {
        uint32_t top = 0;
        for (uint32_t r = 0; r < row; ++r)
            top += Height(r);
        return top;
    }
    void ExpectRow(uint32_t row) {
        uint32_t height = 0, top = 0;
        ASSERT_EQ(xls_get_row_height(sheet(), row, &height, &top), 0u) << row;
        EXPECT_EQ(height, Height(row)) << row;
        EXPECT_EQ(top, Top(row)) << row;
    }
};

std::map<uint32_t, std::pair<uint16_t, uint16_t>> VariedRows() {
    std::map<uint32_t, std::pair<uint16_t, uint16_t>> rows;
    for (uint32_t r = 0; r < 1200; r += 3)
        rows[r] = {uint16_t(100 + (r * 7) % 500), 0x0140};
    rows[10] = {400, 0x0020};  // hidden
    rows[600] = {0x8000, 0};   // default height by its bit
    rows[65535] = {700, 0x40}; // the last row
    return rows;
}

TEST(XlsRows, TopsAgreeWithThePlainSumInAnyOrderOfLookups) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    std::vector<uint32_t> order = {0,   1,   2,    255,   256,   257,   600, 0,  1199, 300,
                                   301, 299, 1000, 40000, 65534, 65535, 10,  11, 9,    512};
    std::mt19937 rng(52);
    for (int i = 0; i < 60; ++i)
        order.push_back(rng() % 1300);
    for (uint32_t row : order)
        b.ExpectRow(row);
}

TEST(XlsRows, HidingRow300MovesLaterTopsWhateverWasAskedBefore) {
    // Lookups made before the change (so that the window holds tops around it) and after it in
    // several orders: each time row 301's top drops by row 300's height, row 0 after 600 works.
    const std::vector<std::vector<uint32_t>> before = {{}, {301}, {600, 0}, {299, 300, 301, 555}};
    const std::vector<std::vector<uint32_t>> after = {{301}, {0, 301}, {600, 0, 301}, {555, 301}};
    for (size_t k = 0; k < before.size(); ++k) {
        RowBook b(VariedRows());
        ASSERT_EQ(b.rc, 0u);
        for (uint32_t row : before[k])
            b.ExpectRow(row);
        const uint32_t hidden = b.Height(300);
        uint32_t oldTop = 0;
        ASSERT_EQ(xls_get_row_height(b.sheet(), 301, nullptr, &oldTop), 0u);
        ASSERT_EQ(xls_hide_row(b.sheet(), 300, true), 0u);
        b.rows[300].second |= 0x20;
        for (uint32_t row : after[k])
            b.ExpectRow(row);
        uint32_t newTop = 0;
        ASSERT_EQ(xls_get_row_height(b.sheet(), 301, nullptr, &newTop), 0u);
        EXPECT_EQ(newTop, oldTop - hidden) << k;
        bool isHidden = false;
        ASSERT_EQ(xls_is_row_hidden(b.sheet(), 300, &isHidden), 0u);
        EXPECT_TRUE(isHidden);
        EXPECT_EQ(StreamProblem(b.wb), "");
        // The block totals agree too: rows past the block are found where they now lie.
        uint32_t found = 0;
        ASSERT_EQ(xls_find_row(b.sheet(), b.Top(1000), &found), 0u);
        EXPECT_EQ(found, 1000u) << k;
    }
}

TEST(XlsRows, HidingAHiddenRowOrShowingAShownOneWritesNothing) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    const Bytes stream = StreamBytes(b.wb);
    ASSERT_EQ(xls_hide_row(b.sheet(), 10, true), 0u);  // hidden already
    ASSERT_EQ(xls_hide_row(b.sheet(), 11, false), 0u); // shown, no ROW record
    ASSERT_EQ(xls_hide_row(b.sheet(), 12, false), 0u); // shown, with one
    EXPECT_EQ(StreamBytes(b.wb), stream);
    b.ExpectRow(11);
    // Showing row 10 again gives its 400 twips back.
    ASSERT_EQ(xls_hide_row(b.sheet(), 10, false), 0u);
    b.rows[10].second = 0;
    b.ExpectRow(10);
    b.ExpectRow(11);
    EXPECT_EQ(StreamProblem(b.wb), "");
}

TEST(XlsRows, FindRowByPositionAndPixel) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    struct Case {
        uint32_t position;
        uint32_t row;
    } cases[] = {
        {0, 0},
        {b.Height(0) - 1, 0},
        {b.Height(0), 1},
        {b.Top(11), 11}, // row 10 is hidden: its top is row 11's
        {b.Top(257) + 1, 257},
        {b.Top(40000), 40000},
        {b.Top(65534) + kDefault - 1, 65534},
        {b.Top(65535), 0xFFFF}, // past row 65,534
        {0xFFFFFFFFu, 0xFFFF},
    };
    for (const Case& c : cases) {
        uint32_t row = 0;
        ASSERT_EQ(xls_find_row(b.sheet(), c.position, &row), 0u);
        EXPECT_EQ(row, c.row) << c.position;
    }
    // Pixels at 20 twips each.
    auto toPixels = [](void*, uint32_t twips) { return twips / 20; };
    uint32_t row = 0;
    ASSERT_EQ(xls_find_row_by_pixel(b.sheet(), b.Top(700) / 20 + 1, toPixels, nullptr, &row), 0u);
    EXPECT_EQ(row, 700u);
    ASSERT_EQ(xls_find_row_by_pixel(b.sheet(), 5, nullptr, nullptr, &row), 0u);
    EXPECT_EQ(row, 0u);
}

TEST(XlsRows, SettingHeightsWritesTheRowAndMovesWhatIsBelow) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    b.ExpectRow(2000);
    struct Case {
        uint32_t row;
        uint32_t height;
        bool hard;
        uint16_t word;
        bool custom;
    } cases[] = {
        {5, 600, true, 600, true},         // a row without ROW record gets one
        {6, 300, false, 300, false},       // soft
        {3, 0x8000, true, 0x8000, false},  // back to the default
        {10, 900, true, 900, true},        // hidden: stays hidden, takes no room
        {1500, 70000, true, 0x7FFF, true}, // bit 15 stays the default's
        {65535, 100, true, 100, true},     // the last row
    };
    for (const Case& c : cases) {
        ASSERT_EQ(xls_set_row_height(b.sheet(), c.row, c.height, c.hard), 0u) << c.row;
        uint16_t flags = 0, word = 0;
        ASSERT_EQ(xls_biff_row_flags(b.sheet(), c.row, &flags, &word), 0u);
        EXPECT_EQ(word, c.word) << c.row;
        EXPECT_EQ((flags & 0x40) != 0, c.custom) << c.row;
        bool hard = false;
        ASSERT_EQ(xls_row_height_is_hard(b.sheet(), c.row, &hard), 0u);
        EXPECT_EQ(hard, c.custom);
        bool byDefault = false;
        ASSERT_EQ(xls_row_uses_default_height(b.sheet(), c.row, &byDefault), 0u);
        EXPECT_EQ(byDefault, c.word == 0x8000);
        b.rows[c.row] = {c.word, uint16_t(b.rows.count(c.row) ? b.rows[c.row].second : 0)};
        for (uint32_t row : {c.row, c.row + 1 > 65535 ? 65535u : c.row + 1, 0u, 2000u, 65535u})
            b.ExpectRow(row);
        EXPECT_EQ(StreamProblem(b.wb), "") << c.row;
    }
}

TEST(XlsRows, DefaultRowHeightRebuildsTheGrid) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    b.ExpectRow(5000);
    ASSERT_EQ(xls_set_default_row_height(b.sheet(), 300), 0u);
    uint32_t height = 0, top = 0;
    ASSERT_EQ(xls_get_default_row_height(b.sheet(), &height), 0u);
    EXPECT_EQ(height, 300u);
    ASSERT_EQ(xls_get_row_height(b.sheet(), 5000, &height, &top), 0u);
    EXPECT_EQ(height, 300u);
    uint32_t expected = 0;
    for (uint32_t r = 0; r < 5000; ++r)
        expected += b.Height(r, 300);
    EXPECT_EQ(top, expected);
}

TEST(XlsRows, CellsWithoutRecordsTakeTheirRowsOrColumnsFormat) {
    // Column 2 has XF 16, row 4 XF 17 (own-format flag), row 5 an XF but no flag.
    BookLayout layout;
    layout.before.push_back(Font(200, 0, 0x7FFF, 400));
    layout.xfs = false;
    for (int i = 0; i < 18; ++i) {
        XfSpec x;
        x.style = i < 15;
        x.parent = i < 15 ? 0xFFF : 0;
        x.format = i >= 16 ? uint16_t(i - 6) : 0;
        layout.before.push_back(XfRec(x));
    }
    layout.cells = {{ColInfo(2, 2, 3000, 16), Row(4, 255, 0x80, 17), Row(5, 255, 0, 16)}};
    Opened b(Workbook(Stream(layout)));
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = b.wb->sheets[0];
    struct Case {
        uint32_t col, row;
        uint16_t xf;
    } cases[] = {{0, 0, 15}, {2, 0, 16}, {0, 4, 17}, {2, 4, 17}, {2, 5, 16}, {0, 5, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(xls_row_or_col_xf(s, c.col, c.row), c.xf) << c.col << "," << c.row;
        xls_read_cell_info info(XLS_READ_ALIGN);
        ASSERT_EQ(xls_read_cell(s, c.col, c.row, &info, nullptr), 0u);
        EXPECT_EQ(info.xf_index, c.xf) << c.col << "," << c.row;
    }
    uint32_t xf = 0;
    EXPECT_FALSE(xls_get_row_xf(s, 4, &xf));
    EXPECT_EQ(xf, 17u);
    EXPECT_TRUE(xls_get_row_xf(s, 5, &xf));
    EXPECT_EQ(xf, 15u);

    // Writing row formats: 15 clears the flag.
    ASSERT_EQ(xls_set_row_xf(s, 9, 16), 0u);
    EXPECT_EQ(xls_row_or_col_xf(s, 0, 9), 16);
    ASSERT_EQ(xls_clear_row_format(s, 4), 0u);
    EXPECT_EQ(xls_row_or_col_xf(s, 0, 4), 15);
    EXPECT_EQ(xls_row_or_col_xf(s, 2, 4), 16);
    EXPECT_EQ(StreamProblem(b.wb), "");
    // The INDEX's last row counts in the used range though no cell lies there.
    xls_orange used{};
    ASSERT_EQ(xls_sheet_dimensions(s, &used), 0u);
    EXPECT_EQ(used.last_row, 9);
    uint32_t rowCount = 0;
    ASSERT_EQ(xls_sheet_row_count(s, &rowCount), 0u);
    EXPECT_EQ(rowCount, 10u);
}

TEST(XlsColumns, WidthsInTwips) {
    // Digit width: what the workbook measured; widths are 1/256 of it.
    RowBook b({}, {ColInfo(1, 1, 3, 15), ColInfo(2, 3, 1024, 15), ColInfo(4, 4, 2560, 15, 1),
                   Rec(0x0055, U16(10))});
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = b.sheet();
    const uint32_t digit = b.wb->book->digit_width;
    ASSERT_GT(digit, 0u);
    auto twips = [&](uint32_t units) { return uint32_t(uint64_t(units) * digit / 256); };
    struct Case {
        uint32_t col;
        uint32_t width;
    } cases[] = {
        {0, twips(2560)},   // absent: the default (10 characters)
        {1, twips(2560)},   // under 4 units: the default
        {2, twips(1024)},   //
        {4, 0},             // hidden
        {300, twips(2560)}, // past the last column
    };
    for (const Case& c : cases)
        EXPECT_EQ(xls_col_width_twips(s, c.col), c.width) << c.col;
    double width = 0;
    uint32_t left = 0, right = 0;
    ASSERT_EQ(xls_get_col_width(s, 3, &width, &left, &right), 0u);
    EXPECT_EQ(left, twips(2560) * 2 + twips(1024));
    EXPECT_EQ(right, left + twips(1024));
    EXPECT_EQ(width, double(twips(1024)));

    // Setting: twips back to units; too wide for 16 bits is 0xFFFF; hiding an absent column
    // makes it present, showing one does nothing.
    ASSERT_EQ(xls_set_col_width(s, 7, double(twips(1280))), 0u);
    EXPECT_NEAR(double(s->book->columns[7].width), 1280.0, 256.0 / digit + 1);
    EXPECT_EQ(s->book->columns[7].xf, 15);
    ASSERT_EQ(xls_set_col_width(s, 8, 1e9), 0u);
    EXPECT_EQ(s->book->columns[8].width, 0xFFFF);
    ASSERT_EQ(xls_hide_col(s, 9, false), 0u);
    EXPECT_FALSE(s->book->columns[9].present);
    ASSERT_EQ(xls_hide_col(s, 9, true), 0u);
    bool hidden = false;
    ASSERT_EQ(xls_is_col_hidden(s, 9, &hidden), 0u);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(xls_col_width_twips(s, 9), 0u);
    ASSERT_EQ(xls_set_col_xf(s, 10, 15), 0u);
    EXPECT_EQ(s->book->columns[10].width, s->book->default_col_width);
    EXPECT_EQ(xls_set_col_width(s, 256, 100), kErrBadArgument);
}

TEST(XlsView, SelectionPanesAndTheUsedRange) {
    RowBook b({});
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(xls_sheet_set_sel(s, 5, 9, 2, 3), 0u);
    int32_t ac = 0, ar = 0, oc = 0, orow = 0;
    ASSERT_EQ(xls_sheet_get_sel(s, &ac, &ar, &oc, &orow), 0u);
    EXPECT_EQ((std::vector<int32_t>{ac, ar, oc, orow}), (std::vector<int32_t>{5, 9, 2, 3}));
    ASSERT_EQ(xls_sheet_set_sel(s, 1, 1, 4, 6), 0u);
    ASSERT_EQ(xls_sheet_get_sel(s, &ac, &ar, &oc, &orow), 0u);
    EXPECT_EQ((std::vector<int32_t>{ac, ar, oc, orow}), (std::vector<int32_t>{1, 1, 4, 6}));
    // The used range reaches the selection.
    xls_orange used{};
    ASSERT_EQ(xls_sheet_dimensions(s, &used), 0u);
    EXPECT_EQ(used.last_row, 6);
    EXPECT_EQ(used.last_col, 4);
    EXPECT_EQ(xls_sheet_set_sel(s, -1, 0, 0, 0), kErrBadArgument);

    // Freezing rows: the selection goes to the bottom-left pane, which becomes active.
    biff_window2 w{};
    ASSERT_EQ(xls_sheet_get_WINDOW2(s, &w), 0u);
    w.options |= BIFF_WINDOW2_FROZEN;
    ASSERT_EQ(xls_sheet_set_WINDOW2(s, &w), 0u);
    biff_pane pane{0, 2, 2, 0, 3};
    ASSERT_EQ(xls_sheet_set_pane(s, &pane), 0u);
    ASSERT_EQ(xls_sheet_get_pane(s, &pane), 0u);
    EXPECT_EQ(pane.active_pane, 2);
    ASSERT_EQ(xls_sheet_get_sel(s, &ac, &ar, &oc, &orow), 0u);
    EXPECT_EQ((std::vector<int32_t>{ac, ar, oc, orow}), (std::vector<int32_t>{1, 1, 4, 6}));
    EXPECT_EQ(s->book->selections[3].count, 0);
    // Rows and columns frozen: pane 0.
    pane = biff_pane{1, 2, 2, 1, 2};
    ASSERT_EQ(xls_sheet_set_pane(s, &pane), 0u);
    ASSERT_EQ(xls_sheet_get_pane(s, &pane), 0u);
    EXPECT_EQ(pane.active_pane, 0);
    ASSERT_EQ(xls_sheet_get_sel(s, &ac, &ar, &oc, &orow), 0u);
    EXPECT_EQ(ac, 1);

    int32_t fc = 0, fr = 0;
    ASSERT_EQ(xls_get_frozen_hidden_area(s, &fc, &fr), 0u);
    EXPECT_EQ(fc, -1);
    ASSERT_EQ(xls_set_frozen_hidden_area(s, 3, 4), 0u);
    ASSERT_EQ(xls_get_frozen_hidden_area(s, &fc, &fr), 0u);
    EXPECT_EQ(fr, 4);
}

TEST(XlsView, UpdatingTheDimensionsWidensTheUsedColumns) {
    RowBook b({});
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(xls_update_sheet_dimensions(s, 20, 3), 0u);
    xls_orange used{};
    ASSERT_EQ(xls_sheet_dimensions(s, &used), 0u);
    EXPECT_EQ(used.last_col, 20);
    // A narrower cell leaves the range as it is.
    ASSERT_EQ(xls_update_sheet_dimensions(s, 2, 1), 0u);
    ASSERT_EQ(xls_sheet_dimensions(s, &used), 0u);
    EXPECT_EQ(used.last_col, 20);
    EXPECT_EQ(xls_update_sheet_dimensions(s, 256, 0), kErrBadArgument);
    EXPECT_EQ(xls_update_sheet_dimensions(s, 0, 0x10000), kErrBadArgument);
    EXPECT_EQ(xls_update_sheet_dimensions(nullptr, 0, 0), kErrMissingObject);
}

TEST(XlsView, TheDrawingCacheNeverAnswersAStaleRow) {
    RowBook b(VariedRows());
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = b.sheet();
    ASSERT_EQ(xls_enable_drawing_cache(b.wb), 0u);
    bool hidden = true;
    ASSERT_EQ(xls_is_row_hidden(s, 12, &hidden), 0u);
    EXPECT_FALSE(hidden);
    ASSERT_EQ(xls_hide_row(s, 12, true), 0u);
    ASSERT_EQ(xls_is_row_hidden(s, 12, &hidden), 0u);
    EXPECT_TRUE(hidden);
    ASSERT_EQ(xls_set_row_xf(s, 12, 15), 0u);
    uint32_t xf = 0;
    EXPECT_TRUE(xls_get_row_xf(s, 12, &xf));
    ASSERT_EQ(xls_disable_drawing_cache(b.wb), 0u);
    ASSERT_EQ(xls_is_row_hidden(s, 12, &hidden), 0u);
    EXPECT_TRUE(hidden);
}

} // namespace

} // namespace test_xls_rows
