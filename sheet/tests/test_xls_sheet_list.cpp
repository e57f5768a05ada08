// The sheet list of binary workbooks: generated names, renaming, inserting worksheets and chart
// sheets into the stream (checked by the stream checker, refused insertions and failed
// allocations leaving stream and list as they were), and the active sheet.
#include "xls-layout-records.h"

#include "sheet/core/base/xls-locale.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

namespace test_xls_sheet_list {

namespace {

using namespace xlsbook;

// A workbook built in memory and opened by the base class, with two helpers that look at it from
// different sides: Names() asks the library's sheet list, ActiveTab() reads the stream itself.
struct ListBook : Opened {
    // Static because it runs in the initializer of the base class, before a ListBook exists.
    static Bytes Make(const std::vector<std::string>& names, uint16_t activeTab) {
        BookLayout layout;
        layout.sheets = names;
        // The layout's own WINDOW1 is switched off, since the record pushed next takes its place
        // and carries the wanted active tab.
        layout.window1 = false;
        layout.before.push_back(Rec(0x003D, Cat({U16(0), U16(0), U16(0), U16(0), U16(0x38),
                                                 U16(activeTab), U16(0), U16(1), U16(600)})));
        layout.before.push_back(Font(200, 0, 0x7FFF, 400));
        return Workbook(Stream(layout));
    }
    explicit ListBook(const std::vector<std::string>& names, uint16_t activeTab = 0)
        : Opened(Make(names, activeTab)) {}
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < xls_sheet_count(wb); ++i)
            out.push_back(Narrow(xls_sheet_name(wb, int32_t(i))));
        return out;
    }
    // Reads the active tab from the WINDOW1 bytes, so a test sees what was written and not a
    // cached value.
    uint16_t ActiveTab() {
        uint16_t tab = 0;
        // The tab is the sixth 16-bit field of the record: 4 header bytes plus 5 * 2 bytes give
        // offset 14, which must agree with the order of fields in Make().
        EXPECT_EQ(io_read_le16(wb->book->io, wb->book->window1_pos + 14, &tab), 0u);
        return tab;
    }
};

// The number is the lowest one free, not one above the highest: with "Sheet1" and "Sheet3" present
// it is 2. "SHEET1" and "sheet2" block 1 and 2 just as well, which leaves 3.
TEST(XlsSheetList, GeneratedNamesTakeTheFirstFreeNumberWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> sheets;
        std::string base;
        std::string name;
    } cases[] = {
        {{"Sheet1", "Sheet3"}, "Sheet", "Sheet2"},
        {{"sheet1"}, "Sheet", "Sheet2"},
        {{"SHEET1", "sheet2", "Other"}, "Sheet", "Sheet3"},
        {{"Chart1"}, "Chart", "Chart2"},
        // A base of 31 characters gives way to the number.
        {{"Sheet1"}, std::string(31, 'x'), std::string(30, 'x') + "1"},
        {{"Sheet1", std::string(30, 'x') + "1"}, std::string(40, 'x'), std::string(30, 'x') + "2"},
    };
    // Every case opens a fresh book, so only the names listed in the case take up numbers.
    for (const Case& c : cases) {
        ListBook b(c.sheets);
        ASSERT_EQ(b.rc, 0u);
        const std::u16string base = Wide(c.base);
        // Room for 31 characters and the terminating zero.
        uint16_t out[32] = {};
        ASSERT_EQ(xls_autogen_name(b.wb, P16(base), out), 0u);
        EXPECT_EQ(Narrow(out), c.name);
        // The generated name has to pass the name rules by itself. No workbook is passed here, so
        // this does not look for duplicates.
        EXPECT_EQ(xls_check_sheet_name(out, -1), 0u);
    }
}

// The cases run in order on one sheet, so each starts from the name the previous one left.
TEST(XlsSheetList, RenamingChecksTheNameAgainstTheOthers) {
    ListBook b({"Sheet1", "Data"});
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* s = xls_sheet_handle(b.wb, 0);
    struct Case {
        std::string name;
        ResultCode rc;
        // The sheet's name once the case has run. A refused name leaves "SHEET1" from the first
        // case in place.
        std::string after;
    } cases[] = {
        {"SHEET1", 0, "SHEET1"}, // its own name in capitals
        {"data", kErrSheetNameUsed, "SHEET1"},
        {"", kErrSheetNameEmpty, "SHEET1"},
        {"a:b", kErrSheetNameBadChar, "SHEET1"},
        {std::string(32, 'n'), kErrSheetNameTooLong, "SHEET1"},
        {"Summary", 0, "Summary"},
    };
    for (const Case& c : cases) {
        const std::u16string name = Wide(c.name);
        EXPECT_EQ(xls_set_sheet_name(s, P16(name)), c.rc) << c.name;
        EXPECT_EQ(Narrow(xls_sheet_name(s)), c.after);
    }
    // The BOUNDSHEET no longer holds the name: the writer rewrites it.
    EXPECT_EQ(s->book->name_length, 0u);
    // A null name gives the same error as an empty one.
    EXPECT_EQ(xls_set_sheet_name(s, nullptr), kErrSheetNameEmpty);
}

TEST(XlsSheetList, InsertedSheetsGetABoundsheetAndASubstream) {
    // The second name is in lower case and its sheet is active, so the test covers both the
    // case-blind numbering and the shifting of the active tab.
    ListBook b({"Sheet1", "sheet2"}, 1);
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* added = nullptr;
    // At the end.
    ASSERT_EQ(xls_sheet_insertnew(b.wb, nullptr, &added, XLS_SHEET_WORKSHEET, nullptr), 0u);
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"Sheet1", "sheet2", "Sheet3"}));
    EXPECT_EQ(StreamProblem(b.wb), "");
    // Indexes count from 0, so the third sheet has index 2.
    EXPECT_EQ(xls_sheet_index(added), 2);
    // Before the active sheet: the active tab follows it.
    ASSERT_EQ(
        xls_sheet_insertnew(b.wb, xls_sheet_handle(b.wb, 1), &added, XLS_SHEET_WORKSHEET, nullptr),
        0u);
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"Sheet1", "Sheet4", "sheet2", "Sheet3"}));
    // The new sheet takes index 1 and pushes "sheet2" from 1 to 2. Without the adjustment the
    // stored tab would point at "Sheet4".
    EXPECT_EQ(b.ActiveTab(), 2);
    EXPECT_EQ(StreamProblem(b.wb), "");
    // A chart sheet before the first.
    ASSERT_EQ(
        xls_sheet_insertnew(b.wb, xls_sheet_handle(b.wb, 0), &added, XLS_SHEET_CHART, nullptr), 0u);
    // Chart sheets are numbered under their own base name, so the worksheets "Sheet1" to "Sheet4"
    // do not use up the 1.
    EXPECT_EQ(b.Names().front(), "Chart1");
    EXPECT_EQ(xls_sheet_type(added), uint32_t(XLS_SHEET_CHART));
    EXPECT_EQ(b.ActiveTab(), 3); // still on "sheet2"
    EXPECT_EQ(StreamProblem(b.wb), "");
    // The new worksheet has rows: default ones.
    xls_sheet_t* sheet4 = xls_find_sheet_by_name(b.wb, P16(u"Sheet4"), -1);
    ASSERT_NE(sheet4, nullptr);
    uint32_t height = 0, top = 0;
    ASSERT_EQ(xls_get_row_height(sheet4, 100, &height, &top), 0u);
    // Rows 0 to 99 all have the default height, so row 100 starts at exactly 100 times that
    // height.
    EXPECT_EQ(top, 100 * height);
    // Giving one row its own height edits the new substream, which must stay well formed
    // afterwards.
    ASSERT_EQ(xls_set_row_height(sheet4, 3, 500, true), 0u);
    EXPECT_EQ(StreamProblem(b.wb), "");
}

TEST(XlsSheetList, ARefusedOrFailedInsertionLeavesNothingBehind) {
    // A locale whose base name cannot be a sheet name: refused before the stream changes.
    {
        ListBook b({"Sheet1"});
        ASSERT_EQ(b.rc, 0u);
        // A full copy of the bytes, to show later that the refused call changed none of them.
        const Bytes stream = StreamBytes(b.wb);
        xls_locale locale{};
        std::u16string bad = u"Bad:";
        locale.new_sheet_name = const_cast<uint16_t*>(P16(bad));
        // A non-null marker that is never dereferenced. It shows that the call itself sets the
        // result to null when it fails.
        xls_sheet_t* added = reinterpret_cast<xls_sheet_t*>(1);
        EXPECT_EQ(xls_sheet_insertnew(b.wb, nullptr, &added, XLS_SHEET_WORKSHEET, &locale),
                  kErrSheetNameBadChar);
        EXPECT_EQ(added, nullptr);
        EXPECT_EQ(xls_sheet_count(b.wb), 1u);
        EXPECT_EQ(StreamBytes(b.wb), stream);
    }
    // Each allocation through the workbook's callbacks failing in turn, and every one after it:
    // taking back a half-made insertion needs no memory.
    for (int n = 1; n < 200; ++n) {
        ListBook b({"Sheet1", "Sheet2"});
        ASSERT_EQ(b.rc, 0u);
        const Bytes stream = StreamBytes(b.wb);
        // Opening the book has already allocated, so the counter restarts here and n counts the
        // insertion's allocations only.
        b.mem.calls = 0;
        b.mem.failAt = n;
        b.mem.persistent = true;
        xls_sheet_t* added = nullptr;
        ResultCode rc = xls_sheet_insertnew(b.wb, xls_sheet_handle(b.wb, 1), &added,
                                            XLS_SHEET_WORKSHEET, nullptr);
        // Failures are switched off before the results are examined.
        b.mem.failAt = 0;
        if (rc == 0) {
            EXPECT_EQ(b.Names(), (std::vector<std::string>{"Sheet1", "Sheet3", "Sheet2"}));
            EXPECT_EQ(StreamProblem(b.wb), "");
            break;
        }
        EXPECT_EQ(xls_sheet_count(b.wb), 2u) << n << " rc " << rc;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both streams in full.
        EXPECT_TRUE(StreamBytes(b.wb) == stream) << n << " rc " << rc;
        EXPECT_EQ(StreamProblem(b.wb), "") << n;
    }
}

TEST(XlsSheetList, UnsupportedCellsRefuseNamesAndNewSheets) {
    ListBook b({"Sheet1"});
    ASSERT_EQ(b.rc, 0u);
    xls_apos_sheet cell{};
    cell.sheet = xls_sheet_handle(b.wb, 0);
    // One such cell blocks the list of the whole workbook: the insertion below is refused although
    // it would go to the end, away from the cell's sheet.
    ASSERT_EQ(xls_add_unsupported_cell(b.wb, cell), 0u);
    xls_sheet_t* added = nullptr;
    EXPECT_EQ(xls_sheet_insertnew(b.wb, nullptr, &added, 0, nullptr), kErrXlsUnsupported);
    EXPECT_EQ(xls_set_sheet_name(cell.sheet, P16(u"Other")), kErrXlsUnsupported);
}

TEST(XlsSheetList, TheActiveSheetFollowsWindow1AndTheSelectedFlags) {
    ListBook b({"Sheet1", "Sheet2", "Sheet3"}, 0);
    ASSERT_EQ(b.rc, 0u);
    xls_sheet_t* first = xls_sheet_handle(b.wb, 0);
    xls_sheet_t* third = xls_sheet_handle(b.wb, 2);
    // The flag is set by hand so that the test can see xls_set_active_sheet take it away from the
    // old sheet and give it to the new one.
    first->book->window2.options |= BIFF_WINDOW2_SELECTED;
    EXPECT_EQ(xls_get_active_sheet(b.wb), first);
    ASSERT_EQ(xls_set_active_sheet(b.wb, third), 0u);
    // The change reaches the WINDOW1 bytes in the stream as well as the flags in memory.
    EXPECT_EQ(b.ActiveTab(), 2);
    EXPECT_EQ(xls_get_active_sheet(b.wb), third);
    EXPECT_FALSE(first->book->window2.options & BIFF_WINDOW2_SELECTED);
    EXPECT_TRUE(third->book->window2.options & BIFF_WINDOW2_SELECTED);
    // With the drawing cache the answer is kept; a change of the active sheet replaces it.
    ASSERT_EQ(xls_enable_drawing_cache(b.wb), 0u);
    EXPECT_EQ(xls_get_active_sheet(b.wb), third);
    ASSERT_EQ(xls_set_active_sheet(b.wb, first), 0u);
    EXPECT_EQ(xls_get_active_sheet(b.wb), first);
    ASSERT_EQ(xls_disable_drawing_cache(b.wb), 0u);
    // With the cache off, the answer must still agree with the last change, which was made while
    // the cache was on.
    EXPECT_EQ(xls_get_active_sheet(b.wb), first);
    EXPECT_EQ(xls_get_active_sheet(nullptr), nullptr);
}

} // namespace

} // namespace test_xls_sheet_list
