// The style model of package workbooks: shared fonts, XFs and fills, number format ids, the
// palette and theme colours, effective formats of cells without records, exact font sizes and
// the BIFF conversions.
#include "package-book.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/wb-rows-cols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace test_wb_styles {

namespace {

using packagetest::PackageBook;
using packagetest::W;

// Colours are stored as four bytes with red, green and blue in positions 1 to 3. Byte 0 is printed
// last, after the slash, so {255, 0xFF, 0xFF, 0} becomes "FFFF00/FF". The text takes nine
// characters and its terminator, well within the buffer.
std::string Rgb(const uint8_t c[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X/%02X", c[1], c[2], c[3], c[0]);
    return text;
}

// Fields left at zero ask for no change, which is how a bold request keeps the cell's font size,
// italics and number format. Turning bold off therefore needs an explicit weight of 400.
xls_format_cell_p Bold() {
    xls_format_cell_p request{};
    request.weight = 700;
    return request;
}

TEST(WbStyles, BoldTwiceMakesOneFontAndOneXf) {
    PackageBook book;
    // A new book already has fonts and XFs, so the test compares with these starting counts and
    // not with fixed numbers.
    const uint32_t fonts = book.cache()->fonts.count, xfs = book.cache()->cell_xfs.count;
    ASSERT_EQ(kResultOk, book.Format("A1", Bold()));
    EXPECT_EQ(fonts + 1, book.cache()->fonts.count);
    EXPECT_EQ(xfs + 1, book.cache()->cell_xfs.count);
    // Again on the same cell and on another: both found, nothing added.
    ASSERT_EQ(kResultOk, book.Format("A1", Bold()));
    ASSERT_EQ(kResultOk, book.Format("C7", Bold()));
    EXPECT_EQ(fonts + 1, book.cache()->fonts.count);
    EXPECT_EQ(xfs + 1, book.cache()->cell_xfs.count);
    EXPECT_EQ(book.CellXf("A1"), book.CellXf("C7"));

    xls_read_cell_info info(XLS_READ_FONT);
    // gdw_read_cell takes the column before the row, both from zero, so (2, 6) is C7.
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 2, 6, &info));
    ASSERT_NE(nullptr, info.font);
    EXPECT_EQ(700, info.font->weight);
    EXPECT_EQ(BIFF_FONT_BOLD, info.font->flags & BIFF_FONT_BOLD);
    EXPECT_EQ(220, info.font->height); // Calibri 11 kept
    // Bold off finds the first font again.
    xls_format_cell_p plain{};
    plain.weight = 400;
    ASSERT_EQ(kResultOk, book.Format("C7", plain));
    xls_read_cell_info back(XLS_READ_FONT);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 2, 6, &back));
    EXPECT_EQ(400, back.font->weight);
    // The count stays at one more than at the start: the request for weight 400 led back to the
    // font the book began with, and the bold font was not removed.
    EXPECT_EQ(fonts + 1, book.cache()->fonts.count);
}

TEST(WbStyles, SolidFillsAreSharedAndGradientsNever) {
    PackageBook book;
    const uint32_t fills = book.cache()->fills.count;
    xls_format_cell_p yellow{};
    // fill_index is read only as part of a fill request, which fill_set announces. Index 13 of the
    // default palette is the yellow FFFF00 checked below.
    yellow.fill_set = 1;
    yellow.fill_index = 13;
    ASSERT_EQ(kResultOk, book.Format("B2", yellow));
    ASSERT_EQ(kResultOk, book.Format("D9", yellow));
    EXPECT_EQ(fills + 1, book.cache()->fills.count);
    EXPECT_EQ(book.CellXf("B2"), book.CellXf("D9"));

    xls_read_cell_info info(XLS_READ_FILL | XLS_READ_ALIGN);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 3, 8, &info));
    EXPECT_EQ(1, info.fill_pattern);
    // A solid fill's foreground is what the cell shows as its background.
    EXPECT_EQ("FFFF00/FF", Rgb(info.fill_color));

    // Both passes ask for an identical gradient, and each gets a new index, fills + 1 and then
    // fills + 2. Callers that request the same gradient repeatedly therefore make the table grow.
    for (int i = 0; i < 2; ++i) {
        gdw_cache_fill_t gradient{};
        gradient.pattern = GDW_FILL_GRADIENT;
        uint32_t index = 0;
        ASSERT_EQ(kResultOk, gdw_find_or_create_fill(book.wb, &index, &gradient));
        EXPECT_EQ(fills + 1 + uint32_t(i), index);
    }
}

TEST(WbStyles, NumberFormatIdsFollowTheLargest) {
    PackageBook book;
    // The record is put into the cache by hand with id 170, above the usual start, and holds its
    // own copy of the text. New ids must then continue from 171.
    gdw_cache_numfmt_t own{170, ucs2_dup(W(u"0.0000"))};
    ASSERT_EQ(kResultOk, xls_array_insert(&book.cache()->numfmts, 0, &own));
    // The cases build on one another, so their order matters. "0.000" is new and gets 170 + 1 =
    // 171, and is found again under that id later. "0.00", "General" and "mm:ss" are built in and
    // keep 2, 0 and 45 without adding a record. "MM:SS" differs from the built-in text in capitals
    // alone and still becomes a new format, 173.
    struct Case {
        const char16_t* text;
        uint32_t id;
        uint32_t count; // formats the workbook holds afterwards
    } cases[] = {
        {u"0.000", 171, 2},    {u"0.00", 2, 2},    {u"0.0000", 170, 2}, {u"0.000", 171, 2},
        {u"[Red]0.0", 172, 3}, {u"General", 0, 3}, {u"mm:ss", 45, 3},   {u"MM:SS", 173, 4},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        ASSERT_EQ(kResultOk, gdw_cache_set_num_format(book.wb, &id, W(c.text)));
        EXPECT_EQ(c.id, id) << formulatest::N(c.text);
        EXPECT_EQ(c.count, book.cache()->numfmts.count) << formulatest::N(c.text);
    }
    // The first own format of a book without any gets 164; the cell read reports it.
    PackageBook fresh;
    xls_format_cell_p request{};
    request.numfmt = W(u"0.0%");
    ASSERT_EQ(kResultOk, fresh.Format("A1", request));
    xls_read_cell_info info(XLS_READ_FORMAT);
    ASSERT_EQ(kResultOk, gdw_read_cell(fresh.sheet(), 0, 0, &info));
    EXPECT_EQ(164, info.format_index);
    EXPECT_EQ(0, ucs2_cmp(info.format_text, W(u"0.0%")));
}

TEST(WbStyles, PaletteIndicesAndColours) {
    PackageBook book;
    // An exact match takes the first index that has the colour, so pure red gives 2 and black
    // gives 0. A colour without an exact match goes to the nearest entry from 8 up: FA0505 gives
    // 10, the second red, and C1C1C1 gives 22.
    struct Case {
        uint8_t r, g, b;
        uint32_t index;
    } nearest[] = {
        {0xFF, 0x00, 0x00, 2},  {0xFA, 0x05, 0x05, 10}, {0x00, 0x00, 0x00, 0},
        {0xFF, 0xFF, 0xFF, 1},  {0x99, 0x33, 0x66, 25}, {0x96, 0x96, 0x96, 55},
        {0x33, 0x33, 0x33, 63}, {0x00, 0x00, 0x81, 18}, {0xC1, 0xC1, 0xC1, 22},
    };
    for (const Case& c : nearest) {
        // Byte 0 is 0 here, while the palette's entries carry FF there. The exact matches below
        // show that only red, green and blue are compared.
        const uint8_t colour[4] = {0, c.r, c.g, c.b};
        EXPECT_EQ(c.index, gdw_palette_color_index(book.wb, colour)) << Rgb(colour);
    }
    // Index 8 repeats the black of index 0. Past the 64 palette entries, 64 reads as black and 65
    // as white, and anything unknown, such as 66, comes back with all four bytes zero.
    struct Indexed {
        uint32_t index;
        const char* rgb;
    } indexed[] = {
        {2, "FF0000/FF"},  {8, "000000/FF"},  {16, "800000/FF"}, {24, "9999FF/FF"},
        {40, "00CCFF/FF"}, {55, "969696/FF"}, {63, "333333/FF"}, {64, "000000/FF"},
        {65, "FFFFFF/FF"}, {66, "000000/00"},
    };
    for (const Indexed& c : indexed) {
        uint8_t out[4];
        gdw_get_indexed_color(book.wb, c.index, out);
        EXPECT_EQ(c.rgb, Rgb(out)) << c.index;
    }
    // The palette the charts draw with is the same table.
    uint32_t count = 0;
    // This table begins at colour index 8, so it holds 64 - 8 = 56 entries of four bytes each.
    // Index 8 is at byte 0 and index 63 at byte 4 * 55 = 220.
    const uint8_t* palette = gdw_get_color_palette(book.wb, &count);
    ASSERT_EQ(56u, count);
    for (uint32_t i = 8; i < 64; ++i) {
        uint8_t out[4];
        gdw_get_indexed_color(book.wb, i, out);
        EXPECT_EQ(Rgb(palette + 4 * (i - 8)), Rgb(out)) << i;
    }
    // A palette of the workbook's own replaces the defaults.
    gdw_wb_cache_t* cache = book.cache();
    const uint8_t own[2][4] = {{255, 0x12, 0x34, 0x56}, {255, 0xFF, 0x00, 0x00}};
    // The array's bookkeeping and its data pointer are separate fields of the cache. The push gets
    // the address of the pointer so that it can set it when it allocates storage.
    for (const auto& c : own)
        ASSERT_EQ(kResultOk, xls_array_push(&cache->palette_info,
                                            reinterpret_cast<void**>(&cache->palette), c));
    uint8_t out[4];
    gdw_get_indexed_color(book.wb, 0, out);
    EXPECT_EQ("123456/FF", Rgb(out));
    // With two entries of its own, the workbook has no index 8 any more, and the answer is the
    // all-zero colour where the default palette gave opaque black. The eight leading default
    // colours are gone too, so index 0 is the workbook's first entry.
    gdw_get_indexed_color(book.wb, 8, out);
    EXPECT_EQ("000000/00", Rgb(out));
    // Red is now found at position 1 of the workbook's palette and no longer at the default index
    // 2.
    EXPECT_EQ(1u, gdw_palette_color_index(book.wb, own[1]));
}

TEST(WbStyles, ThemeColoursByName) {
    PackageBook book;
    // Names are compared with their capitals: "Accent1" is as unknown as "nothing", and both give
    // opaque black and no error.
    struct Case {
        const char* name;
        const char* rgb;
    } cases[] = {
        {"accent1", "4F81BD/FF"}, {"dk2", "1F497D/FF"},     {"folHlink", "800080/FF"},
        {"bg2", "EEECE1/FF"},     {"Accent1", "000000/FF"}, {"nothing", "000000/FF"},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        gdw_get_theme_color_by_name(out, book.wb, c.name);
        EXPECT_EQ(c.rgb, Rgb(out)) << c.name;
    }
    // The name is a heap copy because the record goes into the cache, and the workbook's other
    // records hold their own text in the same way. The entry takes the place of the default
    // accent1.
    gdw_cache_theme_color_t mine{{255, 0x01, 0x02, 0x03}, strdup("accent1")};
    ASSERT_EQ(kResultOk, xls_array_insert(&book.cache()->theme_colors, 0, &mine));
    uint8_t out[4];
    gdw_get_theme_color_by_name(out, book.wb, "accent1");
    EXPECT_EQ("010203/FF", Rgb(out));
}

TEST(WbStyles, EmptyCellsShowTheirRowElseColumnFormat) {
    PackageBook book;
    xls_sheet_t* sheet = book.sheet();
    xls_format_cell_p italic{};
    italic.font_flags = XLS_FMT_ITALIC_ON;
    xls_format_cell_p percent{};
    percent.numfmt = W(u"0%");
    // XFs made from the default one: row 3 italic, column C percent.
    gdw_cache_xf_t rowXf{}, colXf{};
    ASSERT_EQ(kResultOk, gdw_get_merged_xf(book.cache(), 0, &rowXf));
    // The copy is taken before italic is applied to rowXf. Taken afterwards, the column's format
    // would be italic as well and the cases below could not tell the two apart.
    colXf = rowXf;
    ASSERT_EQ(kResultOk, apply_changes_to_xf(book.wb, &italic, &rowXf));
    ASSERT_EQ(kResultOk, apply_changes_to_xf(book.wb, &percent, &colXf));
    uint32_t rowIndex = 0, colIndex = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(book.wb, &rowXf, &rowIndex));
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(book.wb, &colXf, &colIndex));
    ASSERT_EQ(kResultOk, gdw_sheet_set_row_xf(sheet, 2, rowIndex));
    ASSERT_EQ(kResultOk, gdw_sheet_set_col_xf(sheet, 2, colIndex));

    // C3 lies in both the formatted row and the formatted column. It shows the row's XF alone,
    // italic with format 0, and does not pick up the column's percent format 9: the two are not
    // merged.
    struct Case {
        const char* a1;
        bool italic;
        uint16_t format;
    } cases[] = {
        {"C3", true, 0}, {"A3", true, 0}, {"C1", false, 9}, {"C9", false, 9}, {"B2", false, 0},
    };
    for (const Case& c : cases) {
        const cell_t at = packagetest::At(c.a1);
        xls_read_cell_info info(XLS_READ_FONT | XLS_READ_FORMAT);
        ASSERT_EQ(kResultOk, gdw_read_cell(sheet, uint32_t(at.col), uint32_t(at.row), &info));
        // The read succeeds for a cell without a record. The missing XLS_READ_EXISTS flag is how a
        // caller can tell that the format comes from the row, the column or the default.
        EXPECT_EQ(0, info.flags & XLS_READ_EXISTS) << c.a1;
        EXPECT_EQ(c.italic, (info.font->flags & BIFF_FONT_ITALIC) != 0) << c.a1;
        EXPECT_EQ(c.format, info.format_index) << c.a1;
    }
    // A value written into the formatted row takes the row's format with its record.
    ASSERT_EQ(kResultOk, book.Put("C3", u"5"));
    EXPECT_EQ(int32_t(rowIndex), book.CellXf("C3"));
}

TEST(WbStyles, FontSizesKeepHalfPoints) {
    PackageBook book;
    // Set by a request in twips.
    xls_format_cell_p request{};
    // A point is 20 twips, so 210 is 10.5 points. Any rounding to whole points on the way would
    // turn it into 200 or 220.
    request.height = 210;
    ASSERT_EQ(kResultOk, book.Format("A1", request));
    xls_read_cell_info info(XLS_READ_FONT);
    ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 0, 0, &info));
    EXPECT_EQ(210, info.font->height);
    // Read from a file: a font record of 10.5 points used by an XF.
    gdw_cache_font_t font{};
    font.size_twips = 210;
    font.family = 2;
    font.name = const_cast<uint16_t*>(W(u"Arial"));
    uint32_t fontIndex = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_font(book.wb, &fontIndex, &font));
    gdw_cache_xf_t xf{};
    xf.font = fontIndex;
    // The flag states that the XF's own font index is to be used, which matters when the XF is
    // merged with a style.
    xf.flags = GDW_XF_APPLY_FONT;
    uint32_t xfIndex = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(book.wb, &xf, &xfIndex));
    const biff_font* biff = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_xf_biff_font(book.sheet(), xfIndex, &biff));
    EXPECT_EQ(210, biff->height);
    EXPECT_EQ(0, ucs2_cmp(biff->name, W(u"Arial")));
    // A size differing by half a point is another font.
    font.size_twips = 200;
    uint32_t other = 0;
    ASSERT_EQ(kResultOk, gdw_find_or_create_font(book.wb, &other, &font));
    EXPECT_NE(fontIndex, other);
}

TEST(WbStyles, BiffXfConversionsAndStyleMerge) {
    struct Case {
        // The first four values are the font, the format, the type and protection bits, and the
        // alignment byte. That byte holds the horizontal alignment in its low three bits, wrap in
        // 0x08 and the vertical alignment from 0x10 up. So 0x2A is 2 + 8 + 2 * 16: horizontal 2,
        // wrap on, vertical 2. Likewise 0x17 is 7 + 16: horizontal 7, wrap off, vertical 1.
        biff_xf in;
        uint8_t halign, valign;
        bool wrap, locked, quote;
    } cases[] = {
        {{3, 10, XLS_XF_LOCKED, 0x2A, 0, 0, 0, 0, 0, 0}, 2, 2, true, true, false},
        {{0, 0, XLS_XF_QUOTE_PREFIX, 0x03, 0, 0, 0, 0, 0, 0}, 3, 0, false, false, true},
        {{0, 0, 0, 0x17, 0, 0, 0, 0, 0, 0}, 7, 1, false, false, false},
    };
    for (const Case& c : cases) {
        gdw_cache_xf_t xf;
        gdw_xf_from_biff_xf(&c.in, &xf);
        EXPECT_EQ(c.halign, xf.halign);
        EXPECT_EQ(c.valign, xf.valign);
        EXPECT_EQ(c.wrap, (xf.align_flags & GDW_XF_WRAP) != 0);
        EXPECT_EQ(c.locked, (xf.flags & GDW_XF_LOCKED) != 0);
        EXPECT_EQ(c.quote, (xf.flags & GDW_XF_QUOTE_PREFIX) != 0);
        // Converting back must restore the four fields compared here, so nothing may get lost in
        // the cached form.
        biff_xf back;
        gdw_xf_to_biff_xf(&xf, &back);
        EXPECT_EQ(c.in.font, back.font);
        EXPECT_EQ(c.in.format, back.format);
        EXPECT_EQ(c.in.type_prot, back.type_prot);
        EXPECT_EQ(c.in.align, back.align);
    }

    PackageBook book;
    // A style giving a font and a number format; the cell XF states its own alignment only.
    gdw_cache_xf_t style{};
    style.font = 0;
    style.numfmt_id = 10;
    style.flags = GDW_XF_APPLY_FONT | GDW_XF_APPLY_ALIGN;
    style.halign = 3;
    style.flags2 = GDW_XF_APPLY_NUMFMT;
    gdw_wb_cache_t* cache = book.cache();
    // Inserting at the current count appends, so the count read beforehand becomes the new
    // record's index. The cell XF below is added in the same way.
    const uint32_t styleIndex = cache->style_xfs.count;
    ASSERT_EQ(kResultOk, xls_array_insert(&cache->style_xfs, styleIndex, &style));
    if (styleIndex == 0) { // style 0 means "none": give the test style another number
        ASSERT_EQ(kResultOk, xls_array_insert(&cache->style_xfs, 1, &style));
    }
    gdw_cache_xf_t cell{};
    cell.style = styleIndex ? styleIndex : 1;
    cell.flags = GDW_XF_APPLY_ALIGN;
    cell.halign = 1;
    const uint32_t cellIndex = cache->cell_xfs.count;
    ASSERT_EQ(kResultOk, xls_array_insert(&cache->cell_xfs, cellIndex, &cell));
    gdw_cache_xf_t merged;
    ASSERT_EQ(kResultOk, gdw_get_merged_xf(cache, cellIndex, &merged));
    // The cell XF does not set GDW_XF_APPLY_NUMFMT, so the style's number format 10 comes through.
    // Alignment is flagged in both records, and there the cell's 1 is kept over the style's 3.
    EXPECT_EQ(10u, merged.numfmt_id);
    EXPECT_EQ(1u, merged.halign); // the cell's own alignment wins
    EXPECT_EQ(GDW_XF_APPLY_FONT, merged.flags & GDW_XF_APPLY_FONT);
    // An index equal to the count is the first one out of range. This function reports it as
    // kErrBadArgument, while gdw_get_xf_info below answers kErrFailed for the same index.
    EXPECT_EQ(kErrBadArgument, gdw_get_merged_xf(cache, cache->cell_xfs.count, &merged));
    bool same = false;
    ASSERT_EQ(kResultOk, gdw_xf_display_equal(cache, 0, 0, &same));
    EXPECT_TRUE(same);
    ASSERT_EQ(kResultOk, gdw_xf_display_equal(cache, 0, cellIndex, &same));
    EXPECT_FALSE(same);
    xls_xf_info xfInfo{};
    ASSERT_EQ(kResultOk, gdw_get_xf_info(book.wb, 0, &xfInfo, nullptr));
    EXPECT_EQ(0, ucs2_cmp(xfInfo.numfmt, W(u"General")));
    EXPECT_EQ(kErrFailed, gdw_get_xf_info(book.wb, cache->cell_xfs.count, &xfInfo, nullptr));
}

TEST(WbStyles, FormattingARowReachesItsCellsAndFormattedColumns) {
    PackageBook book;
    xls_sheet_t* sheet = book.sheet();
    ASSERT_EQ(kResultOk, book.Put("A4", u"1"));
    ASSERT_EQ(kResultOk, book.Put("E1", u"1")); // the used columns reach E
    xls_format_cell_p italic{};
    italic.font_flags = XLS_FMT_ITALIC_ON;
    ASSERT_EQ(kResultOk, book.Format("A4", italic));
    xls_format_cell_p percent{};
    percent.numfmt = W(u"0%");
    ASSERT_EQ(kResultOk, gdw_format_column(sheet, 2, &percent));
    const xls_format_cell_p bold = Bold();
    // The order of the three format calls matters. A4 and column C already have formats of their
    // own when the row is made bold, so the call has to combine them with bold and cannot simply
    // set one XF for the whole row. Row 3 counted from zero is row 4 in the cell names.
    ASSERT_EQ(kResultOk, gdw_format_row(sheet, 3, &bold));

    // C4 needs a record because a row's format hides a column's: without one the cell would turn
    // bold but lose its percent format. B4 has no column format to keep, so the row's format is
    // enough and no record is made.
    struct Case {
        const char* a1;
        bool exists, bold, italic;
        uint16_t format;
    } cases[] = {
        {"A4", true, true, true, 0},   // its own format, made bold
        {"B4", false, true, false, 0}, // the row's
        {"C4", true, true, false, 9},  // the column's made bold, in a new record
        {"C9", false, false, false, 9}, {"B9", false, false, false, 0},
    };
    for (const Case& c : cases) {
        const cell_t at = packagetest::At(c.a1);
        xls_read_cell_info info(XLS_READ_FONT | XLS_READ_FORMAT);
        ASSERT_EQ(kResultOk, gdw_read_cell(sheet, uint32_t(at.col), uint32_t(at.row), &info));
        EXPECT_EQ(c.exists, (info.flags & XLS_READ_EXISTS) != 0) << c.a1;
        EXPECT_EQ(c.bold, (info.font->flags & BIFF_FONT_BOLD) != 0) << c.a1;
        EXPECT_EQ(c.italic, (info.font->flags & BIFF_FONT_ITALIC) != 0) << c.a1;
        EXPECT_EQ(c.format, info.format_index) << c.a1;
    }
}

TEST(WbStyles, RecordsOutOfRangeAreRefused) {
    // An XF whose font, fill, border and number format point past what the workbook holds, as
    // a damaged file can give: each read that needs one is refused, and nothing else.
    PackageBook book;
    gdw_wb_cache_t* cache = book.cache();
    // Each case breaks one reference and asks for the part that needs it. The fill appears twice
    // because a read of the alignment also looks up the fill, and it needs the border as well.
    struct Case {
        uint32_t font, fill, border, numfmt;
        uint8_t request;
    } cases[] = {
        {99, 0, 0, 0, XLS_READ_FONT},    {0, 99, 0, 0, XLS_READ_FILL},
        {0, 99, 0, 0, XLS_READ_ALIGN},   {0, 0, 99, 0, XLS_READ_ALIGN},
        {0, 0, 0, 999, XLS_READ_FORMAT},
    };
    for (const Case& c : cases) {
        gdw_cache_xf_t xf{};
        xf.font = c.font;
        xf.fill = c.fill;
        xf.border = c.border;
        xf.numfmt_id = c.numfmt;
        xf.flags = GDW_XF_APPLY_FONT;
        xf.flags2 = GDW_XF_APPLY_NUMFMT;
        uint32_t index = 0;
        // The XF is stored although it refers to missing records, so those references are checked
        // when a cell is read and not when the XF is added.
        ASSERT_EQ(kResultOk, gdw_find_or_create_xf_index(book.wb, &xf, &index));
        xls_write_cell_info write{};
        write.flags = XLS_WRITE_XF;
        write.xf = uint16_t(index);
        // This write is accepted because the XF index itself exists; it is the records behind it
        // that are missing. Every pass overwrites the same cell, B2, with that pass's XF.
        ASSERT_EQ(kResultOk, gdw_write_cell(book.sheet(), 1, 1, &write, nullptr));
        xls_read_cell_info bad(c.request);
        EXPECT_EQ(kErrFailed, gdw_read_cell(book.sheet(), 1, 1, &bad)) << int(c.request);
        xls_read_cell_info value(XLS_READ_VALUE);
        // The same cell still gives its value, because a read of the value needs none of the
        // broken records.
        EXPECT_EQ(kResultOk, gdw_read_cell(book.sheet(), 1, 1, &value)) << int(c.request);
    }
    // A write never stores an XF the workbook lacks; one that a damaged file left in a cell
    // fails the reads of that cell.
    xls_write_cell_info write{};
    write.flags = XLS_WRITE_XF | XLS_WRITE_VALUE;
    // The count is the smallest index the workbook does not have, so this also checks the boundary
    // of the range test.
    write.xf = uint16_t(cache->cell_xfs.count);
    xls_value_long(&write.value, 4);
    EXPECT_EQ(kErrFailed, gdw_write_cell(book.sheet(), 2, 2, &write, nullptr));
    // CellXf answers -1 for a cell without a record. The refused write also carried a value, so
    // this shows that it left nothing behind, not even a cell holding the 4.
    EXPECT_EQ(-1, book.CellXf("C3"));
    ASSERT_EQ(kResultOk, book.Put("C3", u"4"));
    {
        // The index is changed directly in the cell's record, since gdw_write_cell would refuse
        // it. The block ends the handle's life before the cell is read again.
        auto_value_t cell;
        ASSERT_EQ(kResultOk, gdw_find_cell(book.sheet(), 2, 2, &cell));
        cell->xf = uint16_t(cache->cell_xfs.count);
    }
    xls_read_cell_info info(XLS_READ_VALUE);
    // Here even the value cannot be read, unlike in the cases above: the cell's XF index is itself
    // out of range, so the read fails before any single part is looked up.
    EXPECT_EQ(kErrFailed, gdw_read_cell(book.sheet(), 2, 2, &info));
    gdw_cache_xf_t out;
    EXPECT_EQ(kErrFailed, gdw_get_parent_xf(book.sheet(), cache->cell_xfs.count, 0, 0, &out));
    const biff_font* font = nullptr;
    EXPECT_EQ(kErrFailed, gdw_get_xf_biff_font(book.sheet(), cache->cell_xfs.count, &font));
    xls_format_cell_p bold{};
    bold.weight = 700;
    // Formatting starts from the cell's present XF, so a request that is valid by itself fails too
    // when that XF does not exist.
    EXPECT_EQ(kErrFailed, book.Format("C3", bold));
}

TEST(WbStyles, LockedAndWrapRequests) {
    PackageBook book;
    // The cases are applied in turn to the same cell and build up. The second asks only for wrap,
    // so the cell stays unlocked from the first; the third then reverses both settings in one
    // request.
    struct Case {
        uint8_t flags;
        bool locked, wrap;
    } cases[] = {
        {XLS_FMT_LOCKED_OFF, false, false},
        {XLS_FMT_WRAP_ON, false, true},
        {XLS_FMT_LOCKED_ON | XLS_FMT_WRAP_OFF, true, false},
    };
    for (const Case& c : cases) {
        xls_format_cell_p request{};
        request.prot_wrap = c.flags;
        ASSERT_EQ(kResultOk, book.Format("B2", request));
        xls_read_cell_info info(XLS_READ_ALIGN);
        ASSERT_EQ(kResultOk, gdw_read_cell(book.sheet(), 1, 1, &info));
        EXPECT_EQ(c.locked, (info.protection & XLS_XF_LOCKED) != 0) << int(c.flags);
        // 0x08 is the wrap bit of the alignment byte, which info.alignment holds together with the
        // horizontal and vertical alignment.
        EXPECT_EQ(c.wrap, (info.alignment & 0x08) != 0) << int(c.flags);
    }
    xls_format_cell_p bad{};
    bad.align_set = 1;
    // The horizontal alignment has three bits, 0 to 7, so 8 is the first value that does not fit.
    // It is refused and not cut down to 0.
    bad.halign = 8;
    EXPECT_EQ(kErrBadArgument, book.Format("B2", bad));
}

} // namespace

} // namespace test_wb_styles
