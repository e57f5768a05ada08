// Format snapshots of the selection through the module handle: reading with mixed attributes,
// the accessors' set and clear flags, and applying the change through the format command, on
// workbooks made in memory.
#include "gdw-book.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/formats/xls-sheet-edit.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace test_gdw_formats {

namespace {

using namespace gdwtest;

// Takes a format snapshot of a selected area, edits it through typed accessors and applies it to
// whatever is selected at that moment. Reading selects the area first, so a read followed by an
// apply works on the same cells unless another read or selection comes between. The tests then
// read the cells back, undo and redo, or rebuild the workbook from its journal to see that the
// change held. The smart pointer owns each snapshot and releases it through this deleter, which
// hands over the address of its own copy of the pointer.
struct FreeFormat {
    void operator()(gdw_cell_format* f) const { (void)gdw_release_cell_format(&f); }
};
using Snapshot = std::unique_ptr<gdw_cell_format, FreeFormat>;

struct FormatBook : GdwBook {
    // Arguments run column before row, zero-based, so (0, 4, 0, 4) is A5. The corners are passed
    // on in the order given, without sorting, which lets the tests drag a selection upwards or
    // leftwards.
    ResultCode Select(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        const gdw_cell_reference a{c0, r0}, b{c1, r1};
        return gdw_select_area(h, &a, &b);
    }
    // Leaves the area selected as a side effect, and the tests rely on that: a later
    // gdw_set_cell_format takes no area of its own and acts on the last selection. The caller owns
    // the returned snapshot.
    Snapshot Read(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        EXPECT_EQ(kResultOk, Select(c0, r0, c1, r1));
        gdw_cell_format* f = nullptr;
        EXPECT_EQ(kResultOk, gdw_get_cell_format(h, &f));
        return Snapshot(f);
    }
    /// Sets a yes/no attribute of the selection through a snapshot and the format command.
    ResultCode SetBoolean(int32_t c0, int32_t r0, int32_t c1, int32_t r1, uint32_t attribute,
                          uint8_t value) {
        // This read also selects the area that the apply below acts on, so nothing may move the
        // selection between the two.
        Snapshot f = Read(c0, r0, c1, r1);
        OSTX_TRY(gdw_cell_format_set_boolean_value(f.get(), attribute, value));
        return gdw_set_cell_format(h, f.get());
    }
};

/// The boolean attribute's answer: 0 or 1, or the error code.
int64_t ReadBoolean(const gdw_cell_format* f, uint32_t attribute) {
    // The filler is neither 0 nor 1, so a call that reports success without writing its answer
    // comes out as 238 and fails the comparison. The wide return type carries either the flag or
    // an error code in a single value.
    uint8_t v = 0xEE;
    const ResultCode rc = gdw_cell_format_get_boolean_value(f, attribute, &v);
    return rc == kResultOk ? int64_t(v) : int64_t(rc);
}

TEST(GdwFormats, YesNoAttributesMixedSetClearedAndApplied) {
    // A new workbook for each attribute keeps the cells and the undo history of one round out of
    // the next.
    for (uint32_t attribute : {GDW_FMT_BOLD, GDW_FMT_ITALIC, GDW_FMT_LOCKED, GDW_FMT_WRAP}) {
        SCOPED_TRACE(attribute);
        FormatBook b;
        // A fresh cell's value: locked by default, the rest off.
        const int64_t fresh = attribute == GDW_FMT_LOCKED ? 1 : 0;
        // The temporary snapshot lives until the end of the full expression, so the raw pointer
        // stays valid while ReadBoolean uses it. Storing that pointer for a later statement would
        // leave it dangling.
        EXPECT_EQ(fresh, ReadBoolean(b.Read(0, 0, 0, 0).get(), attribute));
        // Writes the opposite of the fresh value, 0 for locked and 1 for the others. Writing the
        // same value would leave A1 equal to A2, and the mixed reads below would fail.
        ASSERT_EQ(kResultOk, b.SetBoolean(0, 0, 0, 0, attribute, uint8_t(!fresh)));
        // A1 differs from A2 now, whichever way the selection is dragged.
        EXPECT_EQ(kErrMixedAttribute, ReadBoolean(b.Read(0, 0, 0, 1).get(), attribute));
        // Kept in a variable because it is edited and applied further down. The selection stays on
        // A1:A2 from here until that apply, so the change reaches both cells.
        Snapshot up = b.Read(0, 1, 0, 0);
        EXPECT_EQ(kErrMixedAttribute, ReadBoolean(up.get(), attribute));
        // Set then cleared in one snapshot: reads the cleared value, and the command clears.
        ASSERT_EQ(kResultOk, gdw_cell_format_set_boolean_value(up.get(), attribute, 1));
        // The same snapshot read as mixed a moment ago; giving it a value ends the mixed state at
        // once, before anything is applied to the workbook.
        EXPECT_EQ(1, ReadBoolean(up.get(), attribute));
        ASSERT_EQ(kResultOk, gdw_cell_format_set_boolean_value(up.get(), attribute, 0));
        EXPECT_EQ(0, ReadBoolean(up.get(), attribute));
        // Clears both cells although only one of them had the attribute on, since a value chosen
        // in the snapshot goes to the whole selection.
        ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, up.get()));
        EXPECT_EQ(0, ReadBoolean(b.Read(0, 0, 0, 1).get(), attribute));
        // And set on both.
        ASSERT_EQ(kResultOk, b.SetBoolean(0, 1, 0, 0, attribute, 1));
        EXPECT_EQ(1, ReadBoolean(b.Read(0, 0, 0, 1).get(), attribute));
        // Undone, A1:A2 reads cleared again.
        ASSERT_EQ(kResultOk, gdw_undo(b.h));
        // One undo takes back the whole two-cell change, not one cell of it, and uncovers the 0
        // applied just before.
        EXPECT_EQ(0, ReadBoolean(b.Read(0, 0, 0, 1).get(), attribute));
    }
}

// Font size, alignment and underline share one accessor pair but are kept differently: the size is
// converted to twips, the alignment is spread over several flags. The test checks both the answers
// and the stored change record.
TEST(GdwFormats, SizeAlignmentAndUnderlineThroughTheUintAccessors) {
    FormatBook b;
    Snapshot f = b.Read(1, 1, 1, 1);
    uint32_t v = 0;
    ASSERT_EQ(kResultOk, gdw_cell_format_get_uint_value(f.get(), GDW_FMT_HALIGN, &v));
    EXPECT_EQ(0u, v);
    // Font size 11 is kept as 220 twips and reads back as 11.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_FONT_SIZE, 11));
    // A point is 20 twips, so 11 * 20 = 220. The change record holds twips, while the snapshot's
    // own font_size, checked further down, holds points.
    EXPECT_EQ(220, f->changes.font_size);
    ASSERT_EQ(kResultOk, gdw_cell_format_get_uint_value(f.get(), GDW_FMT_FONT_SIZE, &v));
    EXPECT_EQ(11u, v);
    // Alignment 2 then 1: the later one holds, one flag raised.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_HALIGN, 2));
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_HALIGN, 1));
    ASSERT_EQ(kResultOk, gdw_cell_format_get_uint_value(f.get(), GDW_FMT_HALIGN, &v));
    EXPECT_EQ(1u, v);
    // The flags are summed because they exclude each other: choosing 2 and then 1 must lower the
    // first flag when it raises the second. A sum of 2 would mean that two alignments were asked
    // for at once.
    EXPECT_EQ(1, f->changes.halign_left + f->changes.halign_center + f->changes.halign_general +
                     f->changes.halign_right);
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_UNDERLINE, 1));
    // Replaces the 11 set earlier in the same snapshot, so the apply writes only the last choice
    // and the cell reads back as 14.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_FONT_SIZE, 14));
    ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, f.get()));

    Snapshot back = b.Read(1, 1, 1, 1);
    EXPECT_EQ(14, back->font_size);
    EXPECT_EQ(1u, back->halign);
    EXPECT_EQ(1, back->underline);
    // Beside an untouched cell each of the three reads mixed.
    Snapshot mixed = b.Read(0, 1, 1, 1);
    for (uint32_t attribute : {GDW_FMT_FONT_SIZE, GDW_FMT_HALIGN, GDW_FMT_UNDERLINE}) {
        // A2 is untouched while B2 has size 14, alignment 1 and an underline, so the two cells
        // disagree on each attribute in the list.
        EXPECT_EQ(kErrMixedAttribute, gdw_cell_format_get_uint_value(mixed.get(), attribute, &v))
            << attribute;
        // Setting the attribute lowers its mixed flag.
        ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(mixed.get(), attribute, 1));
        EXPECT_EQ(kResultOk, gdw_cell_format_get_uint_value(mixed.get(), attribute, &v));
    }
}

// The mixed answer has a second meaning here. A single cell can't disagree with itself, so the
// error says that its alignment is none of the values 0 to 3 that the accessors take.
TEST(GdwFormats, AnAlignmentTheDialogLacksReadsAsMixedEvenAlone) {
    FormatBook b;
    // Centred across the selection (kind 6) on B2 alone.
    gdw_cache_xf_t xf{};
    ASSERT_EQ(kResultOk, gdw_get_cell_xf(b.Sheet(0), 1, 1, &xf));
    // Written straight into the cell's format record, because the snapshot setter refuses
    // alignments from 4 up and could not produce this state.
    xf.halign = 6;
    ASSERT_EQ(kResultOk, gdw_set_cell_xf(b.Sheet(0), 1, 1, &xf));
    Snapshot f = b.Read(1, 1, 1, 1);
    uint32_t v = 9;
    EXPECT_EQ(kErrMixedAttribute, gdw_cell_format_get_uint_value(f.get(), GDW_FMT_HALIGN, &v));
    // The field falls back to 0, which is also what an unaligned cell gives. Only the accessor's
    // error tells the two apart, so code that reads the field directly must not take 0 as proof.
    EXPECT_EQ(0u, f->halign);
    // Choosing an alignment replaces it.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_uint_value(f.get(), GDW_FMT_HALIGN, 3));
    ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, f.get()));
    ASSERT_EQ(kResultOk,
              gdw_cell_format_get_uint_value(b.Read(1, 1, 1, 1).get(), GDW_FMT_HALIGN, &v));
    EXPECT_EQ(3u, v);
}

// Each value is checked in up to three places: in the edited snapshot, in its change record, and
// in a new snapshot after the apply. That separates an accessor error from an error in the format
// command.
TEST(GdwFormats, ColoursAndTextsThroughTheirAccessors) {
    FormatBook b;
    Snapshot f = b.Read(0, 0, 0, 0);
    // Red in the low byte.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_rgb_value(f.get(), GDW_FMT_TEXT_COLOR, 0x0000FF));
    // With red in the low byte, blue is the high one: 0xFF0000 is pure blue and comes back as the
    // bytes 0, 0, 255.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_rgb_value(f.get(), GDW_FMT_FILL_COLOR, 0xFF0000));
    uint8_t rgb[3] = {};
    ASSERT_EQ(kResultOk, gdw_cell_format_get_rgb_value(f.get(), GDW_FMT_TEXT_COLOR, rgb));
    EXPECT_EQ((std::array<uint8_t, 3>{255, 0, 0}),
              (std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}));
    // The fill is kept in cell_color with named channels, so this catches a swap of red and blue
    // that a set and get pair with matching mistakes would hide.
    EXPECT_EQ(0, f->changes.cell_color.lead);
    EXPECT_EQ(255, f->changes.cell_color.blue);
    const std::u16string face = u"Courier New";
    ASSERT_EQ(kResultOk, gdw_cell_format_set_string_value(f.get(), GDW_FMT_FONT_NAME, W(face),
                                                          uint16_t(face.size())));
    const std::u16string percent = u"0.0%";
    ASSERT_EQ(kResultOk, gdw_cell_format_set_string_value(f.get(), GDW_FMT_NUMBER_FORMAT,
                                                          W(percent), uint16_t(percent.size())));
    // The copy-out capacity does not count the terminator.
    uint16_t buffer[8];
    // The filler shows how far the copy writes: a cell of the buffer that still holds '#' was not
    // touched.
    std::fill(std::begin(buffer), std::end(buffer), uint16_t('#'));
    // The length goes in as the capacity and comes out as the full length of the text. Capacity 3
    // gives "Cou" at indexes 0 to 2 and the terminator at index 3, while 11 is reported for
    // "Courier New", so index 4 keeps its '#'. A buffer therefore needs one unit more than the
    // capacity passed.
    uint16_t length = 3;
    ASSERT_EQ(kResultOk,
              gdw_cell_format_get_string_value(f.get(), GDW_FMT_FONT_NAME, buffer, &length));
    EXPECT_EQ("Cou", cmdtest::Narrow(buffer));
    EXPECT_EQ(11, length);
    EXPECT_EQ('#', buffer[4]);
    ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, f.get()));

    Snapshot back = b.Read(0, 0, 0, 0);
    EXPECT_EQ(
        (std::array<uint8_t, 3>{255, 0, 0}),
        (std::array<uint8_t, 3>{back->text_color[0], back->text_color[1], back->text_color[2]}));
    EXPECT_EQ(
        (std::array<uint8_t, 3>{0, 0, 255}),
        (std::array<uint8_t, 3>{back->fill_color[0], back->fill_color[1], back->fill_color[2]}));
    EXPECT_EQ("Courier New", cmdtest::Narrow(back->font_name));
    EXPECT_EQ("0.0%", cmdtest::Narrow(back->number_format));
    // Beside A2 every one of them reads mixed.
    Snapshot mixed = b.Read(0, 0, 0, 1);
    EXPECT_EQ(kErrMixedAttribute,
              gdw_cell_format_get_rgb_value(mixed.get(), GDW_FMT_TEXT_COLOR, rgb));
    EXPECT_EQ(kErrMixedAttribute,
              gdw_cell_format_get_rgb_value(mixed.get(), GDW_FMT_FILL_COLOR, rgb));
    // The earlier call left 11 here, more than the buffer has room for. It is set again to 7, the
    // 8 units less one for the terminator.
    length = 7;
    EXPECT_EQ(kErrMixedAttribute,
              gdw_cell_format_get_string_value(mixed.get(), GDW_FMT_FONT_NAME, buffer, &length));
    EXPECT_EQ(kErrMixedAttribute, gdw_cell_format_get_string_value(
                                      mixed.get(), GDW_FMT_NUMBER_FORMAT, buffer, &length));
}

// Each accessor takes only the attribute numbers of its own kind, so a number that is valid for
// one is refused by another. A wrong number or value gives kErrBadArgument, a null pointer
// kErrMissingObject.
TEST(GdwFormats, AccessorsRefuseOtherAttributesAndNulls) {
    FormatBook b;
    Snapshot f = b.Read(0, 0, 0, 0);
    uint8_t byte = 0;
    uint32_t v = 0;
    uint8_t rgb[3];
    uint16_t buffer[4];
    uint16_t length = 3;
    const std::u16string t = u"x";
    struct Case {
        const char* name;
        ResultCode got;
        ResultCode want;
    };
    // The calls run while the table is being built, in order and mostly on the one snapshot f, so
    // the loop below only compares results. The oversized font size fails because 0x7FFFFFFF * 20
    // is about 43 thousand million, far beyond 32 bits.
    const Case cases[] = {
        {"boolean 2", gdw_cell_format_get_boolean_value(f.get(), 2, &byte), kErrBadArgument},
        {"boolean 11", gdw_cell_format_set_boolean_value(f.get(), 11, 1), kErrBadArgument},
        {"uint 0", gdw_cell_format_get_uint_value(f.get(), 0, &v), kErrBadArgument},
        {"uint 7", gdw_cell_format_set_uint_value(f.get(), 7, 1), kErrBadArgument},
        {"alignment 4", gdw_cell_format_set_uint_value(f.get(), GDW_FMT_HALIGN, 4),
         kErrBadArgument},
        {"size past twips", gdw_cell_format_set_uint_value(f.get(), GDW_FMT_FONT_SIZE, 0x7FFFFFFF),
         kErrBadArgument},
        {"rgb 9", gdw_cell_format_get_rgb_value(f.get(), 9, rgb), kErrBadArgument},
        {"rgb 6", gdw_cell_format_set_rgb_value(f.get(), 6, 0), kErrBadArgument},
        {"string 4", gdw_cell_format_get_string_value(f.get(), 4, buffer, &length),
         kErrBadArgument},
        {"string 0", gdw_cell_format_set_string_value(f.get(), 0, W(t), 1), kErrBadArgument},
        {"null snapshot", gdw_cell_format_get_boolean_value(nullptr, 0, &byte), kErrMissingObject},
        {"null out", gdw_cell_format_get_uint_value(f.get(), 4, nullptr), kErrMissingObject},
        {"null buffer", gdw_cell_format_get_string_value(f.get(), 3, nullptr, &length),
         kErrMissingObject},
        {"null text", gdw_cell_format_set_string_value(f.get(), 3, nullptr, 1), kErrMissingObject},
        {"null apply", gdw_set_cell_format(b.h, nullptr), kErrMissingObject},
        {"null handle", gdw_get_cell_format(nullptr, nullptr), kErrMissingObject},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got) << c.name;
    // Nothing was changed by the refusals.
    EXPECT_EQ(0, f->changes.font_size);
    // Alignment 4 was refused before any flag was raised. A refusal that had already changed the
    // record would show here and would reach the cells with the next apply.
    EXPECT_EQ(0, f->changes.halign_right);
    // Releasing a null snapshot succeeds, which lets callers release without a check after a
    // failed read.
    gdw_cell_format* none = nullptr;
    EXPECT_EQ(kResultOk, gdw_release_cell_format(&none));
}

// Which permission counts depends on the shape of the selection: rows 0 to 65535 make it whole
// columns, columns 0 to 255 make it whole rows, and anything else is cells. Every shape is tried
// with its corners in either order.
TEST(GdwFormats, ProtectionAndTheEditingLockRefuseTheChange) {
    struct Case {
        const char* name;
        int32_t c0, r0, c1, r1;
        uint32_t forbidden;
        ResultCode want;
    };
    constexpr uint32_t kCells = XLS_PERMIT_FORMAT_CELLS, kColumns = XLS_PERMIT_FORMAT_COLUMNS,
                       kRows = XLS_PERMIT_FORMAT_ROWS;
    const Case cases[] = {
        {"cells, all forbidden", 0, 0, 1, 1, kCells | kColumns | kRows, kErrNotPermitted},
        {"cells, only columns and rows forbidden", 1, 1, 0, 0, kColumns | kRows, kResultOk},
        {"columns need format columns", 0, 0, 1, 65535, kColumns, kErrNotPermitted},
        {"columns, cells forbidden", 1, 65535, 0, 0, kCells | kRows, kResultOk},
        {"rows need format rows", 0, 2, 255, 3, kRows, kErrNotPermitted},
        {"rows, cells forbidden", 255, 3, 0, 2, kCells | kColumns, kResultOk},
    };
    for (const Case& c : cases) {
        FormatBook b;
        ASSERT_EQ(kResultOk, xls_sheet_setprotect(b.Sheet(0), 1));
        // A set bit forbids the action. The mask only holds back the change itself: the snapshot
        // is still read on the protected sheet.
        gdw_sheet(b.Sheet(0))->protected_actions = c.forbidden;
        EXPECT_EQ(c.want, b.SetBoolean(c.c0, c.r0, c.c1, c.r1, GDW_FMT_BOLD, 1)) << c.name;
        bool more = false;
        ASSERT_EQ(kResultOk, gdw_more_to_undo(b.h, &more));
        // A refused change must leave no undo step behind, and an accepted one must leave one.
        EXPECT_EQ(c.want == kResultOk, more) << c.name;
        uint8_t possible = 9;
        // Asked while the area from SetBoolean is still selected, so the answer is about the same
        // cells and must agree with what the command just did.
        ASSERT_EQ(kResultOk, gdw_file_is_edit_type_possible(b.h, GDW_EDIT_FORMAT, &possible));
        EXPECT_EQ(c.want == kResultOk ? 1 : 0, possible) << c.name;
    }
    FormatBook b;
    // A rectangle of millions of cells that are not whole rows or columns is refused; whole
    // columns take the columns' formats and pass.
    EXPECT_EQ(kErrEngineLimits, b.SetBoolean(0, 0, 254, 65534, GDW_FMT_BOLD, 1));
    // Starts as true, the opposite of the expected answer, so a call that writes nothing can't
    // pass.
    bool more = true;
    ASSERT_EQ(kResultOk, gdw_more_to_undo(b.h, &more));
    EXPECT_FALSE(more);
    EXPECT_EQ(kResultOk, b.SetBoolean(0, 0, 254, 65535, GDW_FMT_BOLD, 1));
    // The unsupported cell is recorded on sheet 1 while the refused edit is on sheet 0: one such
    // cell locks editing in the whole workbook.
    ASSERT_EQ(kResultOk,
              gdw_cache_add_unsupported_cell(b.h->workbook, xls_apos_sheet{b.Sheet(1), {}}));
    EXPECT_EQ(kErrUnsupportedFormula, b.SetBoolean(0, 0, 0, 0, GDW_FMT_BOLD, 1));
    // Reading still works under the lock, and A1 keeps the bold it got from the whole-column
    // change.
    EXPECT_EQ(1, ReadBoolean(b.Read(0, 0, 0, 0).get(), GDW_FMT_BOLD));
}

TEST(GdwFormats, WholeColumnsReadOnlyTheRowsThatDiffer) {
    FormatBook b;
    // A5 bold, and row 100 (past the cells) italic through its row format.
    ASSERT_EQ(kResultOk, b.SetBoolean(0, 4, 0, 4, GDW_FMT_BOLD, 1));
    // Columns 0 to 255 make this a whole row, so the italic goes to the row's format and not to
    // 256 separate cells.
    ASSERT_EQ(kResultOk, b.SetBoolean(0, 99, 255, 99, GDW_FMT_ITALIC, 1));
    // Columns A to D hold a single bold cell and a single italic row among 65,536 rows. Both must
    // be noticed, while wrap, which nobody set, still reads as a plain 0.
    Snapshot column = b.Read(0, 0, 3, 65535);
    EXPECT_EQ(kErrMixedAttribute, ReadBoolean(column.get(), GDW_FMT_BOLD));
    EXPECT_EQ(kErrMixedAttribute, ReadBoolean(column.get(), GDW_FMT_ITALIC));
    EXPECT_EQ(0, ReadBoolean(column.get(), GDW_FMT_WRAP));
    // Rows 101 on read as the columns do: only row 100 is italic there.
    EXPECT_EQ(0, ReadBoolean(b.Read(0, 100, 3, 65535).get(), GDW_FMT_ITALIC));
    // The cells of row 100 were never typed into, so their italic can only come from the row's
    // format.
    EXPECT_EQ(1, ReadBoolean(b.Read(2, 99, 0, 99).get(), GDW_FMT_ITALIC));
}

TEST(GdwFormats, UndoGivesAFormulaCellItsOwnNumberFormatBack) {
    FormatBook b;
    // The fatal assertions need a function that returns nothing, which these lambdas do. A failure
    // leaves only the lambda, and the test goes on.
    auto type = [&](int32_t col, const std::u16string& text) {
        ASSERT_EQ(kResultOk, b.Select(col, 0, col, 0));
        ASSERT_EQ(kResultOk, gdw_set_cell_contents(b.h, W(text), int32_t(text.size()), nullptr));
    };
    // Works on C1, the formula cell, whatever was selected before. Each call is one undo step.
    auto number_format = [&](const std::u16string& text) {
        Snapshot f = b.Read(2, 0, 2, 0);
        ASSERT_EQ(kResultOk, gdw_cell_format_set_string_value(f.get(), GDW_FMT_NUMBER_FORMAT,
                                                              W(text), uint16_t(text.size())));
        ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, f.get()));
    };
    // An arithmetic formula's result takes the cell's own format; taking a later format back
    // must leave the cell the format it had, not the one it is leaving.
    type(0, u"4");
    type(2, u"=A1*2");
    number_format(u"0.000");
    number_format(u"0.0%");
    EXPECT_EQ("0.0%", cmdtest::Narrow(b.Read(2, 0, 2, 0)->number_format));
    // Takes back only the second format, so C1 must return to "0.000" and not to the format it had
    // before either change.
    ASSERT_EQ(kResultOk, gdw_undo(b.h));
    EXPECT_EQ("0.000", cmdtest::Narrow(b.Read(2, 0, 2, 0)->number_format));
    ASSERT_EQ(kResultOk, gdw_redo(b.h));
    EXPECT_EQ("0.0%", cmdtest::Narrow(b.Read(2, 0, 2, 0)->number_format));
}

/// The whole workbook with every format attribute of a fixed area of each sheet.
std::string FullState(xls_file* wb) {
    std::string out = cmdtest::Snapshot(wb);
    for (uint32_t si = 0; si < xls_sheet_count(wb); ++si) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(si));
        // The random edits select columns 0 to 4 and rows 0 to 11, so 6 by 14 covers every cell
        // they can select with a margin. Widening the random ranges means widening this area too,
        // or differences outside it go unseen.
        for (uint32_t r = 0; r < 14; ++r)
            for (uint32_t c = 0; c < 6; ++c) {
                xls_read_cell_info info(XLS_READ_FORMAT | XLS_READ_FONT | XLS_READ_ALIGN |
                                        XLS_READ_FILL);
                EXPECT_EQ(kResultOk, xls_read_cell(sheet, c, r, &info, nullptr));
                // Bytes 1 to 3 of each colour are packed into one number and byte 0 is left out,
                // so a difference in that byte alone doesn't count as a different state.
                out += " " + std::to_string(info.alignment) + "/" +
                       std::to_string(info.protection) + "/" +
                       std::to_string(info.text_color[1] | info.text_color[2] << 8 |
                                      info.text_color[3] << 16) +
                       "/" +
                       std::to_string(info.fill_color[1] | info.fill_color[2] << 8 |
                                      info.fill_color[3] << 16);
                if (const biff_font* f = info.font)
                    out += "/" + std::to_string(f->flags) + "," + std::to_string(f->underline) +
                           "," + cmdtest::Narrow(f->name);
            }
    }
    return out;
}

// Random sequences of typing, format changes, sorts, undos and redos through the interface:
// the journal replayed onto a fresh copy gives the same workbook, formats included.
TEST(GdwFormats, RandomFormatAndSortEditsReplayToTheSameWorkbook) {
    const char16_t* const texts[] = {u"3", u"-1.5", u"pear", u"=A1*2", u"apple", u"10"};
    const char16_t* const formats[] = {u"0.00", u"0%", u"@", u"#,##0;[Red]-#,##0"};
    const char16_t* const faces[] = {u"Arial", u"Courier New"};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        FormatBook b;
        uint32_t state = seed * 2654435761u;
        // A small linear congruential generator: the state is captured by reference and moves on
        // with each call, and unsigned overflow wraps by definition. The low 8 bits are dropped
        // because they repeat after short periods in such a generator. The range must not be 0.
        auto next = [&state](uint32_t range) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % range;
        };
        for (int step = 0; step < 40; ++step) {
            // Declarators are evaluated from left to right, so the column is drawn before the row.
            // The corners are not sorted, so selections are dragged in all directions.
            const int32_t c0 = int32_t(next(5)), r0 = int32_t(next(12));
            const int32_t c1 = int32_t(next(5)), r1 = int32_t(next(12));
            ResultCode rc = b.Select(c0, r0, c1, r1);
            gdw_cell_format* f = nullptr;
            // Out of nine draws, two each go to typing, formatting, sorting and undoing, and one
            // to redoing.
            switch (next(9)) {
            case 0:
            case 1: {
                const std::u16string text = texts[next(6)];
                // Typing needs a single cell, so the random area is narrowed to its first corner.
                rc = b.Select(c0, r0, c0, r0);
                if (rc == kResultOk)
                    rc = gdw_set_cell_contents(b.h, W(text), int32_t(text.size()), nullptr);
                break;
            }
            case 2:
            case 3:
                // If this read fails, f is still null and the release after the block accepts
                // that, so one release covers both outcomes.
                rc = gdw_get_cell_format(b.h, &f);
                if (rc == kResultOk) {
                    (void)gdw_cell_format_set_boolean_value(
                        f, next(2) ? GDW_FMT_BOLD : GDW_FMT_ITALIC, uint8_t(next(2)));
                    (void)gdw_cell_format_set_uint_value(f, GDW_FMT_HALIGN, next(4));
                    (void)gdw_cell_format_set_uint_value(f, GDW_FMT_FONT_SIZE, 8 + next(10));
                    (void)gdw_cell_format_set_rgb_value(
                        f, next(2) ? GDW_FMT_TEXT_COLOR : GDW_FMT_FILL_COLOR,
                        next(2) ? 0x0000FF : 0x00FF00);
                    const std::u16string nf = formats[next(4)];
                    (void)gdw_cell_format_set_string_value(f, GDW_FMT_NUMBER_FORMAT, W(nf),
                                                           uint16_t(nf.size()));
                    const std::u16string face = faces[next(2)];
                    (void)gdw_cell_format_set_string_value(f, GDW_FMT_FONT_NAME, W(face),
                                                           uint16_t(face.size()));
                    (void)gdw_cell_format_set_boolean_value(f, GDW_FMT_WRAP, uint8_t(next(2)));
                    rc = gdw_set_cell_format(b.h, f);
                }
                (void)gdw_release_cell_format(&f);
                break;
            case 4:
            case 5:
                // The key is the selection's leftmost column or the one after it. With a selection
                // one column wide the second choice lies outside and the sort is refused.
                rc = gdw_sort_selection(b.h, int16_t(std::min(c0, c1) + int32_t(next(2))),
                                        uint8_t(next(2)), -1, 1, -1, 1, uint8_t(next(2)));
                break;
            case 6:
            case 7:
                rc = gdw_undo(b.h);
                break;
            default:
                rc = gdw_redo(b.h);
                break;
            }
            // Refusals (a key past the selection, nothing to undo) are part of the sequence.
            (void)rc;
        }
        // Taken after the last step, so the copy has to match the end result, including what undos
        // and redos left behind.
        const std::string expected = FullState(b.h->workbook);
        const std::string journal =
            testsupport::ReadAll<std::string>(b.Path("journal", b.signature.uniqueID));
        EXPECT_NE(std::string::npos, journal.find('1')) << seed;
        GdwBook copy(false);
        // The journal must be in place before Open, since the copy gets its contents from it. It
        // is stored under the id 9 that Open is then given, not under the first workbook's id.
        testsupport::WriteAll(copy.Path("journal", 9), journal);
        ASSERT_EQ(kResultOk, copy.Open(9)) << seed;
        EXPECT_EQ(expected, FullState(copy.h->workbook)) << seed;
    }
}

} // namespace

} // namespace test_gdw_formats
