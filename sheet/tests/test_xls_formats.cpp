// Cell formats, fonts and colours of binary workbooks: the effective format from a parent
// style, number formats found or added, format changes finding or adding fonts, the palette and
// colour matching, write protection and summary information. Workbooks are made from records.
#include "xls-layout-records.h"

#include "core/byte-order.h"
#include "core/docprops.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-cell-info.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-format-ops.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <array>

namespace test_xls_formats {

namespace {

using namespace xlsbook;

/// A workbook with 4 fonts (1: bold, 2: red italic), the 16 default XFs and then extra XFs.
struct FormatBook : Opened {
    static Bytes Make(const std::vector<XfSpec>& extra, std::vector<Bytes> globals = {}) {
        BookLayout layout;
        layout.xfs = false;
        layout.before = std::move(globals);
        layout.before.push_back(Font(200, 0, 0x7FFF, 400));
        layout.before.push_back(Font(200, 0x0001, 0x7FFF, 700));
        layout.before.push_back(Font(200, 0x0002, 10, 400));
        layout.before.push_back(Font(240, 0, 0x7FFF, 400, "Courier New"));
        for (int i = 0; i < 16; ++i) {
            XfSpec x;
            x.style = i < 15;
            x.parent = i < 15 ? 0xFFF : 0;
            layout.before.push_back(XfRec(x));
        }
        for (const XfSpec& x : extra)
            layout.before.push_back(XfRec(x));
        return Workbook(Stream(layout));
    }
    explicit FormatBook(const std::vector<XfSpec>& extra = {}, std::vector<Bytes> globals = {})
        : Opened(Make(extra, std::move(globals))) {}
    xls_sheet_t* sheet() { return wb->sheets[0]; }
};

TEST(XlsFormats, EffectiveFormatTakesEachGroupFromTheParentOnlyWhereItMay) {
    // Style 16: bold font, borders (thin all round, colours 10 and 12 in the second word),
    // no fill flag, so it gives font, borders and fill to its cells.
    XfSpec style;
    style.style = true;
    style.font = 1;
    style.border1 = 0x1111;
    style.border2 = 0x0000050A | (0u << 26);
    style.fill = 0x20C0;
    // 17: a cell of style 16 stating nothing itself.
    XfSpec plain;
    plain.parent = 16;
    // 18: a cell of style 16 with its own font (Courier).
    XfSpec ownFont;
    ownFont.parent = 16;
    ownFont.font = 3;
    ownFont.used = XLS_XF_USED_FONT;
    // 19: a cell of style 16 with its own solid yellow fill.
    XfSpec ownFill;
    ownFill.parent = 16;
    ownFill.used = XLS_XF_USED_FILL;
    ownFill.border2 = 1u << 26;
    ownFill.fill = 0x2000 | 13;
    // 20: a style with a solid fill and no borders; 21 a cell of it with its own borders
    // coloured 10 and 12.
    XfSpec fillStyle;
    fillStyle.style = true;
    fillStyle.border2 = 1u << 26;
    fillStyle.fill = 0x2000 | 13;
    XfSpec ownBorders;
    ownBorders.parent = 20;
    ownBorders.used = XLS_XF_USED_BORDER;
    ownBorders.border1 = 0x2222;
    ownBorders.border2 = 0x0000050A;
    FormatBook b({style, plain, ownFont, ownFill, fillStyle, ownBorders});
    ASSERT_EQ(b.rc, 0u);

    struct Case {
        uint16_t xf;
        uint16_t font;
        uint32_t border1;
        uint32_t border2;
        uint16_t fill;
    } cases[] = {
        {17, 1, 0x1111, 0x0000050A, 0x20C0},
        {18, 3, 0x1111, 0x0000050A, 0x20C0},
        // The cell's own fill stays under the style's borders.
        {19, 1, 0x1111, 0x0000050A | (1u << 26), 0x2000 | 13},
        // The cell's own border colours stay under the style's fill pattern.
        {21, 0, 0x2222, 0x0000050A | (1u << 26), 0x2000 | 13},
    };
    for (const Case& c : cases) {
        biff_xf xf{};
        ASSERT_EQ(xls_get_parent_xf(b.sheet(), c.xf, 0, 0, &xf), 0u) << c.xf;
        EXPECT_EQ(xf.font, c.font) << c.xf;
        EXPECT_EQ(xf.border1, c.border1) << c.xf;
        EXPECT_EQ(xf.border2, c.border2) << std::hex << c.xf;
        EXPECT_EQ(xf.fill, c.fill) << c.xf;
    }
    // Through the font look-up the bold style font shows.
    const biff_font* font = nullptr;
    biff_xf xf{};
    ASSERT_EQ(xls_get_parent_xf(b.sheet(), 17, 0, 0, &xf), 0u);
    ASSERT_EQ(xls_get_xf_biff_font(b.sheet(), 16, &font), 0u);
    EXPECT_EQ(font->weight, 700);
}

TEST(XlsFormats, NumberFormatsAreFoundOrAddedFrom164) {
    struct Case {
        const char* name;
        std::vector<Bytes> globals;
        const char* text;
        uint16_t index;
    } cases[] = {
        {"built-in", {}, "0.00", 2},
        {"case ignored", {}, "GENERAL", 0},
        {"index 2 redefined", {Format(2, "0.0")}, "0.00", 164},
        {"new", {}, "0.000", 164},
        {"164 taken", {Format(164, "#,##0.0")}, "0.000", 165},
        {"workbook's own", {Format(170, "0.000")}, "0.000", 170},
    };
    for (const Case& c : cases) {
        FormatBook b({}, c.globals);
        ASSERT_EQ(b.rc, 0u) << c.name;
        const std::u16string text = Wide(c.text);
        uint16_t index = 0;
        ASSERT_EQ(xls_find_or_create_number_format(b.wb, P16(text), &index, nullptr), 0u);
        EXPECT_EQ(index, c.index) << c.name;
        // Asked again, the same index (a new format is added once).
        uint16_t again = 0;
        ASSERT_EQ(xls_find_or_create_number_format(b.wb, P16(text), &again, nullptr), 0u);
        EXPECT_EQ(again, c.index) << c.name;
    }
}

TEST(XlsFormats, XfInfoOfAnUndefinedFormatAbove49GivesFormat0sText) {
    XfSpec undefinedFormat;
    undefinedFormat.format = 50;
    undefinedFormat.align = 0x2A;
    XfSpec custom;
    custom.format = 170;
    FormatBook b({undefinedFormat, custom}, {Format(170, "0.0%")});
    ASSERT_EQ(b.rc, 0u);
    xls_xf_info info{};
    ASSERT_EQ(xls_get_xf_info(b.wb, 16, &info, nullptr), 0u);
    EXPECT_EQ(Narrow(info.numfmt), "General");
    EXPECT_EQ(info.align, 0x2A);
    ASSERT_EQ(xls_get_xf_info(b.wb, 17, &info, nullptr), 0u);
    EXPECT_EQ(Narrow(info.numfmt), "0.0%");
    EXPECT_EQ(xls_get_xf_info(b.wb, 18, &info, nullptr), kErrFailed);
}

TEST(XlsFormats, FormatChangesFindOrAddFontsAndSetTheirGroups) {
    FormatBook b;
    ASSERT_EQ(b.rc, 0u);
    const uint32_t fontsBefore = b.wb->book->font_info.count;

    // Colour 10 on font 0 gives font 2's colour but not its italic: a new font. Italic as well
    // matches font 2 exactly: reused.
    biff_xf xf{};
    ASSERT_EQ(xls_get_xf(b.wb, 15, &xf), 0u);
    xls_format_cell_p colour{};
    colour.color_set = 1;
    colour.color_index = 10;
    colour.font_flags = XLS_FMT_ITALIC_ON;
    ASSERT_EQ(apply_changes_to_xf(b.wb, &colour, &xf), 0u);
    EXPECT_EQ(xf.font, 2);
    EXPECT_TRUE(xf.used & XLS_XF_USED_FONT);
    EXPECT_EQ(b.wb->book->font_info.count, fontsBefore);

    // A height nobody has: the fifth font, written as font index 5 (4 is never used).
    ASSERT_EQ(xls_get_xf(b.wb, 15, &xf), 0u);
    xls_format_cell_p height{};
    height.height = 400;
    ASSERT_EQ(apply_changes_to_xf(b.wb, &height, &xf), 0u);
    EXPECT_EQ(xf.font, 5);
    ASSERT_EQ(b.wb->book->font_info.count, fontsBefore + 1);
    EXPECT_EQ(b.wb->book->fonts[4].font.height, 400);
    EXPECT_EQ(Narrow(b.wb->book->fonts[4].font.name), "Arial");
    // And the XF reads that font back through its index.
    uint32_t added = 0;
    ASSERT_EQ(xls_find_or_create_xf_index(b.wb, &xf, &added), 0u);
    const biff_font* font = nullptr;
    ASSERT_EQ(xls_get_xf_biff_font(b.wb->sheets[0], added, &font), 0u);
    EXPECT_EQ(font->height, 400);

    // A fill colour on an XF without a pattern makes it solid in that colour.
    ASSERT_EQ(xls_get_xf(b.wb, 15, &xf), 0u);
    xls_format_cell_p fill{};
    fill.fill_set = 1;
    fill.fill_index = 13;
    ASSERT_EQ(apply_changes_to_xf(b.wb, &fill, &xf), 0u);
    EXPECT_EQ(xf.border2 >> 26, 1u);
    EXPECT_EQ(xf.fill & 0x7F, 13);
    EXPECT_TRUE(xf.used & XLS_XF_USED_FILL);

    // Bold, wrap, unlock and alignment land in their fields with their flags.
    ASSERT_EQ(xls_get_xf(b.wb, 15, &xf), 0u);
    xls_format_cell_p rest{};
    rest.weight = 700;
    rest.align_set = 1;
    rest.halign = 2;
    rest.prot_wrap = XLS_FMT_WRAP_ON | XLS_FMT_LOCKED_OFF;
    ASSERT_EQ(apply_changes_to_xf(b.wb, &rest, &xf), 0u);
    EXPECT_EQ(xf.font, 1); // the bold font there is
    EXPECT_EQ(xf.align & 0x0F, 0x08 | 2);
    EXPECT_EQ(xf.type_prot & XLS_XF_LOCKED, 0);
    EXPECT_EQ(xf.used & 0x98, 0x98);

    // A font that does not exist refuses the change.
    xf.font = 40;
    EXPECT_EQ(apply_changes_to_xf(b.wb, &height, &xf), kErrFailed);
}

TEST(XlsFormats, EqualXfsAreFoundAndOthersAppended) {
    FormatBook b;
    ASSERT_EQ(b.rc, 0u);
    biff_xf xf{};
    ASSERT_EQ(xls_get_xf(b.wb, 15, &xf), 0u);
    uint32_t index = 0;
    ASSERT_EQ(xls_find_or_create_xf_index(b.wb, &xf, &index), 0u);
    EXPECT_EQ(index, 15u);
    xf.rotation = 90; // a field the display comparison also reads
    ASSERT_EQ(xls_find_or_create_xf_index(b.wb, &xf, &index), 0u);
    EXPECT_EQ(index, 16u);
    bool equal = true;
    ASSERT_EQ(xls_xf_equal_except_protection(b.sheet(), 15, 16, &equal), 0u);
    EXPECT_FALSE(equal);
    xf.rotation = 0;
    xf.type_prot = 0; // unlocked: differs only in protection
    ASSERT_EQ(xls_find_or_create_xf_index(b.wb, &xf, &index), 0u);
    EXPECT_EQ(index, 17u);
    ASSERT_EQ(xls_xf_equal_except_protection(b.sheet(), 15, 17, &equal), 0u);
    EXPECT_TRUE(equal);
    EXPECT_EQ(xls_xf_equal_except_protection(b.sheet(), 15, 99, &equal), kErrFailed);
}

TEST(XlsFormats, FontIndex4ReadsAsTheEntryBeforeIt) {
    XfSpec four;
    four.font = 4;
    FormatBook b({four});
    ASSERT_EQ(b.rc, 0u);
    const biff_font* font = nullptr;
    ASSERT_EQ(xls_get_xf_biff_font(b.sheet(), 16, &font), 0u);
    EXPECT_EQ(Narrow(font->name), "Courier New"); // entry 3
}

TEST(XlsColours, ColourIndexesAndMatching) {
    FormatBook b;
    ASSERT_EQ(b.rc, 0u);
    struct Match {
        std::array<uint8_t, 3> rgb;
        uint32_t index;
    } matches[] = {
        {{255, 0, 0}, 2},     // a fixed colour
        {{250, 0, 0}, 10},    // nearest of the default palette
        {{0, 0, 0}, 0},       // black is fixed 0 before palette 8
        {{128, 0, 0}, 16},    // exact palette entry
        {{51, 51, 51}, 63},   // the palette's last entry
        {{200, 200, 200}, 22} // nearest grey
    };
    for (const Match& m : matches) {
        const uint8_t colour[4] = {0xFF, m.rgb[0], m.rgb[1], m.rgb[2]};
        uint32_t index = 99;
        ASSERT_EQ(xls_palette_color_index(b.wb, colour, &index), 0u);
        EXPECT_EQ(index, m.index) << int(m.rgb[0]) << "," << int(m.rgb[1]) << "," << int(m.rgb[2]);
    }
    struct Resolve {
        uint32_t index;
        std::array<uint8_t, 4> argb;
    } resolves[] = {
        {64, {0xFF, 0, 0, 0}},      {65, {0xFF, 255, 255, 255}}, {2, {0xFF, 255, 0, 0}},
        {10, {0xFF, 255, 0, 0}},    {22, {0xFF, 192, 192, 192}}, {63, {0xFF, 51, 51, 51}},
        {64 + 56, {0xFF, 0, 0, 0}},
    };
    for (const Resolve& r : resolves) {
        uint8_t out[4] = {};
        xls_resolve_color_index(nullptr, 0, r.index, out);
        EXPECT_EQ((std::array<uint8_t, 4>{out[0], out[1], out[2], out[3]}), r.argb) << r.index;
    }
    // The palette's entries by position; none past its end.
    uint8_t out[4] = {};
    ASSERT_EQ(xls_get_indexed_color(b.wb, 2, out), 0u);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(xls_get_indexed_color(b.wb, 56, out), kErrFailed);
}

TEST(XlsColours, AWorkbooksPaletteReplacesTheDefaultOne) {
    FormatBook b({}, {Palette({{1, 2, 3}, {250, 0, 0}})});
    ASSERT_EQ(b.rc, 0u);
    uint32_t count = 0;
    ASSERT_NE(xls_get_color_palette(b.wb, &count), nullptr);
    EXPECT_EQ(count, 2u);
    const uint8_t exact[4] = {0xFF, 250, 0, 0};
    uint32_t index = 0;
    ASSERT_EQ(xls_palette_color_index(b.wb, exact, &index), 0u);
    EXPECT_EQ(index, 9u);
    const uint8_t near[4] = {0xFF, 0, 0, 10};
    ASSERT_EQ(xls_palette_color_index(b.wb, near, &index), 0u);
    EXPECT_EQ(index, 8u); // the nearer of the workbook's two colours
    const uint8_t grey[4] = {0xFF, 10, 10, 10};
    ASSERT_EQ(xls_palette_color_index(b.wb, grey, &index), 0u);
    EXPECT_EQ(index, 8u);
    const uint8_t(*palette)[4] = xls_get_color_palette(b.wb, &count);
    uint8_t out[4] = {};
    xls_resolve_color_index(palette, count, 10, out); // past this palette: black
    EXPECT_EQ(out[1] | out[2] | out[3], 0);
    xls_resolve_color_index(palette, count, 8, out);
    EXPECT_EQ(out[3], 3);
}

// Each side's border colour is its own palette index: left and right in the first border word,
// top and bottom in the second; a workbook's PALETTE changes what an index means.
TEST(XlsColours, BorderColoursComeFromTheirPaletteIndexes) {
    biff_xf xf{};
    xf.used = XLS_XF_USED_BORDER;
    // Left, right and top thin, bottom medium; left red (10), right blue (12), top automatic
    // (64), bottom teal (49).
    xf.border1 = 0x2111u | (10u << 16) | (12u << 23);
    xf.border2 = 64u | (49u << 7);
    std::vector<std::array<uint8_t, 3>> own(42, {0, 0, 0});
    own[10 - 8] = {255, 0, 0};
    own[12 - 8] = {0, 0, 255};
    own[49 - 8] = {1, 2, 3};
    struct Case {
        std::vector<Bytes> globals;
        std::array<uint8_t, 3> bottom;
    } cases[] = {{{}, {51, 204, 204}}, {{Palette(own)}, {1, 2, 3}}};
    for (const Case& c : cases) {
        FormatBook b({}, c.globals);
        ASSERT_EQ(b.rc, 0u);
        xls_read_cell_info info(XLS_READ_ALIGN);
        ASSERT_EQ(kResultOk, xls_fill_cell_info(b.wb, &info, &xf, 16, nullptr));
        EXPECT_EQ((std::array<uint8_t, 4>{1, 1, 1, 2}),
                  (std::array<uint8_t, 4>{info.borders[0], info.borders[2], info.borders[3],
                                          info.borders[1]}));
        const auto colour = [&](int side) {
            const uint8_t* a = info.border_colors[side];
            return std::array<uint8_t, 4>{a[0], a[1], a[2], a[3]};
        };
        EXPECT_EQ((std::array<uint8_t, 4>{0xFF, 0, 0, 0}), colour(0));
        EXPECT_EQ((std::array<uint8_t, 4>{0xFF, c.bottom[0], c.bottom[1], c.bottom[2]}), colour(1));
        EXPECT_EQ((std::array<uint8_t, 4>{0xFF, 255, 0, 0}), colour(2));
        EXPECT_EQ((std::array<uint8_t, 4>{0xFF, 0, 0, 255}), colour(3));
    }
}

TEST(XlsWorkbookState, WriteProtectionAndPropertiesWithoutTheirStreams) {
    FormatBook plain;
    ASSERT_EQ(plain.rc, 0u);
    EXPECT_FALSE(xls_file_is_write_protected(plain.wb));
    FormatBook locked({}, {Rec(0x0086, {})});
    ASSERT_EQ(locked.rc, 0u);
    EXPECT_TRUE(xls_file_is_write_protected(locked.wb));
    EXPECT_FALSE(xls_file_is_write_protected(nullptr));

    // No summary-information stream: empty texts, zero times, success.
    doc_props_t props{};
    props.created = 5;
    ASSERT_EQ(props.title.SetString("stale", 5, VString::kEncodeWindows1252), 0u);
    EXPECT_EQ(xls_get_summary_information(plain.wb, &props), 0u);
    EXPECT_EQ(props.title.GetNumChars(), 0u);
    EXPECT_EQ(props.created, 0);
    EXPECT_EQ(props.modified, 0);
}

TEST(XlsWorkbookState, SummaryInformationIsReadFromItsStream) {
    // A property set with a title (PIDSI_TITLE 2, VT_LPSTR) in code page 1252 ([MS-OLEPS]).
    Bytes section = Cat({U32(0), U32(2), U32(1), U32(24), U32(2), U32(32)});
    Bytes codepage = Cat({U16(2), U16(0), U16(1252), U16(0)});
    Bytes title = Cat({U16(30), U16(0), U32(7), Bytes{'B', 'u', 'd', 'g', 'e', 't', 0, 0}});
    Bytes body = Cat({section, codepage, title});
    // Section size first.
    put_le32(uint32_t(body.size()), body.data());
    const Bytes fmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                         0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    Bytes set = Cat({U16(0xFFFE), U16(0), U32(0x00020006), Bytes(16, 0), U32(1), fmtid, U32(48)});
    set = Cat({set, body});
    BookLayout layout;
    Opened b(Compound({{u"Workbook", Stream(layout)}, {u"\x05SummaryInformation", set}}));
    ASSERT_EQ(b.rc, 0u);
    doc_props_t props{};
    ASSERT_EQ(xls_get_summary_information(b.wb, &props), 0u);
    ASSERT_EQ(props.title.GetNumChars(), 6u);
    EXPECT_EQ(props.title.GetUCharAt(0), u'B');
    EXPECT_EQ(props.title.GetUCharAt(5), u't');
}

} // namespace

} // namespace test_xls_formats
