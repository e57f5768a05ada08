// Reading cells of binary workbooks for display (fonts, colours, fills, the XF an empty cell
// shows), the protection questions that rest on those reads, and fitting row heights to what
// the cells need.
#include "xls-book-fixture.h"

#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-row-blocks.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <string>

namespace test_xls_cell_info {

namespace {

using namespace xlsbook;

// A FONT record of height 200 twips. Colour 0x7FFF is the automatic colour, which the tests read
// back as black text.
Bytes Font(const std::string& face, uint16_t color = 0x7FFF, uint16_t weight = 400) {
    return Rec(0x0031, Cat({U16(200), U16(0), U16(color), U16(weight), U16(0), Bytes{0, 2, 0, 0},
                            Str(face, true)}));
}
// The top six bits of border2 hold the fill pattern. In fill, the low seven bits are the
// foreground colour index and the next seven the background, so 0x20C0 is 64 over 65, the
// automatic pair. The byte used says which attribute groups the XF sets itself.
Bytes XfRec(uint16_t font, uint16_t type_prot, uint8_t align, uint8_t used, uint32_t border2,
            uint16_t fill) {
    return Rec(0x00E0, Cat({U16(font), U16(0), U16(type_prot), Bytes{align, 0, 0, used}, U32(0),
                            U32(border2), U16(fill)}));
}
// Takes the row before the column, as the record stores them, while xls_read_cell and
// xls_cell_locked take the column first.
Bytes Num(uint32_t row, uint32_t col, uint16_t xf) {
    Bytes d = CellHead(row, col, xf);
    PutDouble(d, 1.0);
    return Rec(0x0203, d);
}
// Height is in twips. Bit 0x0040 of flags marks a height set by the user, so 0x0140 gives a custom
// height and 0x0100 an automatic one.
Bytes Row(uint32_t row, uint16_t height, uint16_t flags) {
    return Rec(0x0208,
               Cat({U16(row), U16(0), U16(2), U16(height), U16(0), U16(0), U16(flags), U16(15)}));
}

// XFs after the sixteen every workbook has.
enum : uint16_t {
    // BIFF skips font index 4, so indices 0 to 3 name the first four records and 5 names the
    // fifth.
    kXfBoldFont = 16, // font index 5: the fifth FONT record
    kXfSolidYellow = 17,
    kXfRedOverBlue = 18, // pattern 2, red over a blue background
    kXfWrapUnlocked = 19,
    kXfMissingFont = 20,
};

// One sheet shared by most tests here. The XFs must be pushed in the order of the enum above,
// because an XF's index is its place among the XF records.
BookLayout Layout() {
    BookLayout l;
    l.xfs = false;
    l.before = {Font("Arial"), Font("Arial"), Font("Arial"), Font("Arial"),
                Font("Bold face", 10, 700)};
    // Passes true for XFs 0 to 14 and false for 15, the cell XF that plain cells and the ROW
    // records use.
    for (int i = 0; i < 16; ++i)
        l.before.push_back(Xf(i < 15));
    l.before.push_back(XfRec(5, 0x0001, 0x20, 0x08, 0, 0x20C0));
    // Pattern 1 is solid, so the cell shows the foreground, index 5, as its fill colour.
    l.before.push_back(XfRec(0, 0x0001, 0x20, 0x40, 1u << 26, uint16_t(5 | (64 << 7))));
    l.before.push_back(XfRec(0, 0x0001, 0x20, 0x40, 2u << 26, uint16_t(10 | (12 << 7))));
    // The protection bits are 0, so the cell is unlocked, and alignment 0x28 includes the wrap bit
    // 0x08.
    l.before.push_back(XfRec(0, 0x0000, 0x28, 0x10 | 0x80, 0, 0x20C0));
    // Five FONT records give the indices 0 to 3 and 5, so 7 names no font.
    l.before.push_back(XfRec(7, 0x0001, 0x20, 0x08, 0, 0x20C0));
    // Rows default to 255 twips, and column 7 takes the wrapping, unlocked XF without having any
    // cell. Row 0 has a custom height, both cells of row 1 wrap, and the one cell of row 2 does
    // not; the fitting test depends on these differences.
    l.cells = {{Rec(0x0225, Cat({U16(0), U16(255)})),
                Rec(0x007D, Cat({U16(7), U16(7), U16(2304), U16(kXfWrapUnlocked), U16(0), U16(0)})),
                Row(0, 500, 0x0140), Row(1, 300, 0x0100), Row(2, 300, 0x0100),
                Num(0, 0, kXfBoldFont), Num(0, 1, kXfSolidYellow), Num(0, 2, kXfRedOverBlue),
                Num(0, 3, kXfWrapUnlocked), Num(0, 4, 15), Num(0, 5, kXfMissingFont),
                Num(1, 0, kXfWrapUnlocked), Num(1, 1, kXfWrapUnlocked), Num(2, 0, 15)}};
    return l;
}

// Leaves out c[0], which the colour test checks separately for text as 0xFF.
std::string Rgb(const uint8_t c[4]) {
    char b[16];
    std::snprintf(b, sizeof b, "%02X%02X%02X", c[1], c[2], c[3]);
    return b;
}

// With a solid pattern the foreground becomes the fill colour. With pattern 2 the background,
// index 12, is the fill and the foreground, index 10, is the pattern colour, hence 0000FF and
// FF0000 for column 2.
TEST(XlsCellInfo, FontsAndColoursOfEachCell) {
    Opened o(Workbook(Stream(Layout())));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    struct Case {
        uint32_t col;
        const char16_t* face;
        uint16_t weight;
        const char *text, *fill, *pattern;
        uint8_t pattern_kind;
    } cases[] = {
        {0, u"Bold face", 700, "FF0000", "FFFFFF", "000000", 0},
        {1, u"Arial", 400, "000000", "FFFF00", "000000", 1},
        {2, u"Arial", 400, "000000", "0000FF", "FF0000", 2},
        {4, u"Arial", 400, "000000", "FFFFFF", "000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        xls_read_cell_info info(XLS_READ_FONT | XLS_READ_FILL | XLS_READ_ALIGN);
        ASSERT_EQ(kResultOk, xls_read_cell(s, c.col, 0, &info, nullptr));
        // Fatal, because the checks that follow dereference the font.
        ASSERT_NE(info.font, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.font->name)), c.face);
        EXPECT_EQ(info.font->weight, c.weight);
        EXPECT_EQ(Rgb(info.text_color), c.text);
        EXPECT_EQ(info.text_color[0], 0xFF);
        EXPECT_EQ(Rgb(info.fill_color), c.fill);
        EXPECT_EQ(Rgb(info.pattern_color), c.pattern);
        EXPECT_EQ(info.fill_pattern, c.pattern_kind);
    }
    // A font that does not exist is malformed; what is not asked for is not looked at.
    xls_read_cell_info bad(XLS_READ_FONT);
    // Column 5 uses the XF with font 7. The second read of the same cell succeeds because it asks
    // for alignment alone.
    EXPECT_EQ(kErrFailed, xls_read_cell(s, 5, 0, &bad, nullptr));
    xls_read_cell_info other(XLS_READ_ALIGN);
    EXPECT_EQ(kResultOk, xls_read_cell(s, 5, 0, &other, nullptr));
}

TEST(XlsCellInfo, AnEmptyCellShowsItsColumnsXfElseTheDefault) {
    Opened o(Workbook(Stream(Layout())));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    xls_read_cell_info info(XLS_READ_ALIGN | XLS_READ_VALUE);
    // Row 40 has no cells, so the XF comes from the COLINFO of column 7. Column 8 has no COLINFO
    // and falls back to XF 15.
    ASSERT_EQ(kResultOk, xls_read_cell(s, 7, 40, &info, nullptr));
    EXPECT_FALSE(info.flags & XLS_READ_EXISTS);
    EXPECT_EQ(info.xf_index, kXfWrapUnlocked);
    EXPECT_EQ(info.alignment & 0x08, 0x08);
    xls_read_cell_info plain(XLS_READ_ALIGN);
    ASSERT_EQ(kResultOk, xls_read_cell(s, 8, 40, &plain, nullptr));
    EXPECT_EQ(plain.xf_index, 15u);
}

// The actions are a mask, and every bit in it must be permitted for a true answer. A failed call
// is reported by the EXPECT, and the test carries on.
bool Permitted(xls_sheet_t* s, uint32_t actions) {
    bool ok = false;
    EXPECT_EQ(kResultOk, xls_is_action_permitted(s, actions, &ok));
    return ok;
}
bool Locked(xls_sheet_t* s, uint32_t col, uint32_t row) {
    bool out = false;
    EXPECT_EQ(kResultOk, xls_cell_locked(s, col, row, &out));
    return out;
}
// The rectangle reads first row, first column, last row, last column, so {5, 7, 9, 7} is rows 5 to
// 9 of column 7.
bool Selectable(xls_sheet_t* s, cell_rect_t r) {
    bool out = false;
    EXPECT_EQ(kResultOk, xls_can_select_range(s, &r, &out));
    return out;
}

TEST(XlsCellInfo, ProtectionFollowsProtectAndItsOptions) {
    {
        Opened o(Workbook(Stream(Layout())));
        ASSERT_EQ(o.rc, kResultOk);
        xls_sheet_t* s = o.wb->sheets[0];
        EXPECT_TRUE(Permitted(s, 0x0004 | 0x0200));
        // XF 15 has its lock bit set, but that counts for nothing until the sheet is protected;
        // the same cell is locked after xls_sheet_setprotect.
        EXPECT_FALSE(Locked(s, 4, 0));
        // Starts as true so that the false answer must have been written by the call.
        bool on = true;
        ASSERT_EQ(kResultOk, xls_is_sheet_protected(s, &on));
        EXPECT_FALSE(on);
        ASSERT_EQ(kResultOk, xls_sheet_setprotect(s, 1));
        ASSERT_EQ(kResultOk, xls_is_sheet_protected(s, &on));
        EXPECT_TRUE(on);
        EXPECT_EQ(s->book->obj_protect, 1u);
        EXPECT_EQ(s->book->scen_protect, 1u);
        EXPECT_TRUE(Locked(s, 4, 0));
    }
    {
        // Protected without SHEETPROTECTION: selecting only.
        BookLayout l = Layout();
        // PROTECT with value 1, put before the sheet's other records.
        l.cells[0].insert(l.cells[0].begin(), Rec(0x0012, U16(1)));
        Opened o(Workbook(Stream(l)));
        ASSERT_EQ(o.rc, kResultOk);
        xls_sheet_t* s = o.wb->sheets[0];
        EXPECT_FALSE(Permitted(s, 0x0004));
        EXPECT_FALSE(Permitted(s, 0x0040));
        // 0x4400 joins 0x0400, selecting locked cells, with 0x4000, selecting unlocked ones.
        EXPECT_TRUE(Permitted(s, 0x4400));
        EXPECT_TRUE(Selectable(s, {0, 0, 10, 10}));
        EXPECT_TRUE(Locked(s, 4, 0));
        EXPECT_FALSE(Locked(s, 3, 0));
        EXPECT_FALSE(Locked(s, 7, 99)); // the column's unlocked XF
    }
    {
        // Unlocked cells only may be selected, and rows inserted.
        BookLayout l = Layout();
        l.cells[0].insert(l.cells[0].begin(), Rec(0x0012, U16(1)));
        // SHEETPROTECTION: 19 bytes come before the option bits. 0x4000 lets unlocked cells be
        // selected and 0x0040 lets rows be inserted; 0x0400 is left out, so locked cells may not
        // be selected.
        l.tail = {{Rec(0x0867, Cat({Bytes(19, 0), U16(0x4000 | 0x0040), U16(0)}))}};
        Opened o(Workbook(Stream(l)));
        ASSERT_EQ(o.rc, kResultOk);
        xls_sheet_t* s = o.wb->sheets[0];
        EXPECT_TRUE(Permitted(s, 0x0040));
        // One forbidden bit, 0x0004, refuses the whole mask although 0x0040 is allowed.
        EXPECT_FALSE(Permitted(s, 0x0040 | 0x0004));
        EXPECT_TRUE(Selectable(s, {0, 3, 0, 3}));
        // Column 4 has XF 15, which is locked, and one locked cell is enough to refuse the range.
        EXPECT_FALSE(Selectable(s, {0, 3, 0, 4}));
        EXPECT_FALSE(Selectable(s, {0, 4, 0, 3})); // corners in either order
        EXPECT_TRUE(Selectable(s, {5, 7, 9, 7}));
    }
}

// Stands in for the text measurer: it answers with a fixed height and counts how often it is
// asked, which shows whether a row was measured at all.
struct Measure {
    uint32_t height;
    uint32_t calls = 0;
    static ResultCode Cb(void* data, xls_sheet_t*, uint32_t, uint32_t, uint32_t, uint32_t* h) {
        auto* m = static_cast<Measure*>(data);
        ++m->calls;
        *h = m->height;
        return kResultOk;
    }
};

// Gives 0 for a row that has no ROW record of its own, so a missing record cannot pass for one of
// the expected heights.
uint16_t RowHeight(Opened& o, uint32_t row) {
    biff_row_v2 r{};
    uint8_t is_default = 0;
    EXPECT_EQ(kResultOk, xls_read_ROW_v2(&o.wb->pool, o.wb->book->io,
                                         o.wb->sheets[0]->book->index_pos, row, &r, &is_default));
    return is_default ? 0 : r.height;
}

TEST(XlsCellInfo, FittingLeavesCustomHeightsAndFollowsWrappedCells) {
    Opened o(Workbook(Stream(Layout())));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    // This entry follows the sum of the heights in the first row block, so it must move by the
    // same amount as a fitted row.
    const uint32_t block0 = s->book->row_blocks[0];
    Measure m{900};
    auto fit = [&](uint32_t row, bool below, bool wrapped) {
        return xls_fit_row_to_contents(s, row, 0, 1, below, wrapped, Measure::Cb, &m);
    };
    // Even a fit not limited to wrapped cells leaves row 0 alone, since its height is custom, and
    // the measurer is never called.
    ASSERT_EQ(kResultOk, fit(0, false, false));
    EXPECT_EQ(RowHeight(o, 0), 500u);
    EXPECT_EQ(m.calls, 0u);

    m.height = 600;
    ASSERT_EQ(kResultOk, fit(1, false, true));
    EXPECT_EQ(RowHeight(o, 1), 600u);
    // Row 1 went from 300 to 600, so the block total grew by 300.
    EXPECT_EQ(s->book->row_blocks[0], block0 + 300);
    m.height = 100;
    // The measured 100 is below the sheet's default of 255, and with below false the row stops at
    // the default. The next fit passes true and reaches 100, 200 less than the first height.
    ASSERT_EQ(kResultOk, fit(1, false, true));
    EXPECT_EQ(RowHeight(o, 1), 255u);
    ASSERT_EQ(kResultOk, fit(1, true, true));
    EXPECT_EQ(RowHeight(o, 1), 100u);
    EXPECT_EQ(s->book->row_blocks[0], block0 - 200);

    // Row 2 has a cell that does not wrap: only an unconditional fit changes it.
    m.height = 700;
    ASSERT_EQ(kResultOk, fit(2, false, true));
    EXPECT_EQ(RowHeight(o, 2), 300u);
    ASSERT_EQ(kResultOk, fit(2, false, false));
    EXPECT_EQ(RowHeight(o, 2), 700u);
    EXPECT_EQ(StreamProblem(o.wb), "");
    // The fitted heights stay automatic: the user has not set them.
    biff_row_v2 r{};
    uint8_t d = 0;
    ASSERT_EQ(kResultOk,
              xls_read_ROW_v2(&o.wb->pool, o.wb->book->io, s->book->index_pos, 2, &r, &d));
    EXPECT_EQ(r.flags & 0x0040, 0);
}

TEST(XlsCellInfo, OnePassFitsAtMostAThousandRows) {
    BookLayout l;
    l.cells = {{}};
    // The rows start at 300 with automatic heights, so one that reads 400 afterwards was fitted by
    // this pass.
    for (uint32_t row = 0; row < 1500; ++row)
        l.cells[0].push_back(Row(row, 300, 0x0100));
    // The only cell is in the last row, so nearly all of the rows that get fitted are empty.
    l.cells[0].push_back(Num(1499, 0, 15));
    Opened o(Workbook(Stream(l)));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    Measure m{400};
    ASSERT_EQ(kResultOk, xls_fit_all_rows_to_contents(s, 0, 0, false, false, Measure::Cb, &m));
    uint32_t changed = 0;
    for (uint32_t row = 0; row < 1500; ++row)
        changed += RowHeight(o, row) == 400;
    EXPECT_EQ(changed, 1000u);
    EXPECT_EQ(m.calls, 1000u);
    EXPECT_EQ(StreamProblem(o.wb), "");
    // Wrapped cells only, one column: no cell wraps here, so nothing is measured.
    m.calls = 0;
    ASSERT_EQ(kResultOk, xls_fit_all_existing_rows_to_contents(s, 0, Measure::Cb, &m));
    EXPECT_EQ(m.calls, 0u);
}

} // namespace

} // namespace test_xls_cell_info
