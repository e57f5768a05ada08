// Merged ranges of binary worksheets: read from the MERGEDCELLS records after WINDOW2, moved,
// cut or dropped in place when rows or columns come or go, and insertions that would push a
// range off the sheet refused. The stream checker runs after every change.
#include "xls-notes-fixture.h"

#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/formats/xls-merged.h"
#include "sheet/formats/xls-open.h"

#include <gtest/gtest.h>

namespace test_xls_merged {

namespace {

using namespace xlsnotes;
using xlsbook::BookLayout;
using xlsbook::Opened;
using xlsbook::StreamProblem;

// Corners are inclusive and run row, column, row, column, so {2, 1, 5, 2} covers rows 2 to 5 of
// columns 1 and 2.
struct R {
    uint32_t r1, c1, r2, c2;
    bool operator==(const R&) const = default;
};

Bytes Merged(std::initializer_list<R> ranges) {
    // A 2-byte count comes first, then 8 bytes a range: first row, last row, first column, last
    // column, which is not the order of R's fields.
    Bytes d = U16(uint32_t(ranges.size()));
    for (const R& r : ranges)
        d = Cat({d, U16(r.r1), U16(r.r2), U16(r.c1), U16(r.c2)});
    return Rec(0x00E5, d);
}

Bytes Book(std::vector<Bytes> tail) {
    BookLayout l;
    l.cells = {{xlsbook::Number(0, 0, 1.0)}};
    l.tail = {std::move(tail)};
    return xlsbook::Workbook(xlsbook::Stream(l));
}

// Without rc a failed read fails the test; with rc the caller judges the code itself. The array
// handed back belongs to the caller, so it is copied out and then freed.
std::vector<R> Ranges(xls_sheet_t* s, ResultCode* rc = nullptr) {
    xls_simple_array a{};
    const ResultCode got = xls_get_merged_cells(s, &a);
    if (rc)
        *rc = got;
    else
        EXPECT_EQ(got, kResultOk);
    std::vector<R> out;
    for (uint32_t i = 0; i < a.count; ++i) {
        const auto& c = static_cast<const cell_rect_t*>(a.data)[i];
        out.push_back(R{uint32_t(c.first_row), uint32_t(c.first_col), uint32_t(c.last_row),
                        uint32_t(c.last_col)});
    }
    std::free(a.data);
    return out;
}

// A negative delta deletes -delta rows or columns from first on, a positive one inserts that many
// at first. The walk starts at the sheet's WINDOW2, and the workbook is handed to
// xls_shift_offsets so that its stored positions follow when the record changes size.
ResultCode InsDel(Opened& o, uint32_t first, int32_t delta, xls_merged_axis axis) {
    xls_sheet_t* s = o.wb->sheets[0];
    return xls_MERGEDCELLS_insdel_colrow(&o.wb->pool, o.wb->book->io, o.wb->book->rec[0],
                                         s->book->window2_pos, first, delta, axis,
                                         xls_shift_offsets, o.wb);
}

TEST(XlsMerged, RangesAreReadFromEveryRecordInOrder) {
    Opened o(Book({Merged({{2, 1, 5, 2}, {0, 4, 0, 6}}), Merged({{9, 0, 9, 255}})}));
    ASSERT_EQ(o.rc, kResultOk);
    EXPECT_EQ(Ranges(o.wb->sheets[0]),
              (std::vector<R>{{2, 1, 5, 2}, {0, 4, 0, 6}, {9, 0, 9, 255}}));
}

TEST(XlsMerged, RowsAndColumnsComingAndGoingMoveCutOrDropARange) {
    // The range is {2, 1, 5, 2} throughout. Deleting rows 0 to 2 takes its row 2 and moves rows 3
    // to 5 up by three, giving 0 to 2. Inserting two rows at row 2, its start, moves it whole to 4
    // to 7, while inserting at row 3 moves only its end, giving 2 to 7. An empty want means the
    // range is gone.
    struct Case {
        const char* what;
        uint32_t first;
        int32_t delta;
        bool rows;
        std::vector<R> want;
    } cases[] = {
        {"delete row 3 inside", 3, -1, true, {{2, 1, 4, 2}}},
        {"delete rows 2 to 5, the range", 2, -4, true, {}},
        {"delete rows 0 to 9 around it", 0, -10, true, {}},
        {"delete rows 0 to 2 over its start", 0, -3, true, {{0, 1, 2, 2}}},
        {"delete rows 4 to 7 over its end", 4, -4, true, {{2, 1, 3, 2}}},
        {"delete row 0 above it", 0, -1, true, {{1, 1, 4, 2}}},
        {"delete rows below it", 6, -2, true, {{2, 1, 5, 2}}},
        {"insert 2 rows inside", 3, 2, true, {{2, 1, 7, 2}}},
        {"insert 2 rows at its start", 2, 2, true, {{4, 1, 7, 2}}},
        {"delete column 1, its first", 1, -1, false, {{2, 1, 5, 1}}},
        {"insert a column before it", 0, 1, false, {{2, 2, 5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0x0862 record behind the merged one is a witness: it must still be found once after
        // the bytes before it shrink or stay.
        Opened o(Book({Merged({{2, 1, 5, 2}}), Rec(0x0862, Bytes(4, 0))}));
        ASSERT_EQ(o.rc, kResultOk);
        const size_t size = Contents(o.wb).size();
        ASSERT_EQ(kResultOk, InsDel(o, c.first, c.delta, c.rows ? kXlsMergedRows : kXlsMergedCols));
        EXPECT_EQ(StreamProblem(o.wb), "");
        EXPECT_EQ(Ranges(o.wb->sheets[0]), c.want);
        // The record goes with its last range; a record keeping its ranges keeps its size.
        const auto records = OfType(Contents(o.wb), 0x00E5);
        EXPECT_EQ(records.size(), c.want.empty() ? 0u : 1u);
        // 14 bytes are a whole record of one range: 4 of header, 2 of count and 8 of range.
        EXPECT_EQ(Contents(o.wb).size(), c.want.empty() ? size - 14 : size);
        EXPECT_EQ(OfType(Contents(o.wb), 0x0862).size(), 1u);
    }
}

TEST(XlsMerged, ARecordLosingOneOfItsRangesShrinks) {
    Opened o(Book({Merged({{2, 1, 5, 2}, {8, 0, 9, 0}, {20, 3, 21, 3}})}));
    ASSERT_EQ(o.rc, kResultOk);
    const size_t size = Contents(o.wb).size();
    // Rows 8 and 9 are the whole of the second range, so it drops out, and the third moves from
    // rows 20 and 21 to 18 and 19. The record stays with two ranges and loses 8 bytes.
    ASSERT_EQ(kResultOk, InsDel(o, 8, -2, kXlsMergedRows));
    EXPECT_EQ(StreamProblem(o.wb), "");
    EXPECT_EQ(Ranges(o.wb->sheets[0]), (std::vector<R>{{2, 1, 5, 2}, {18, 3, 19, 3}}));
    EXPECT_EQ(Contents(o.wb).size(), size - 8);
}

TEST(XlsMerged, InsertionsPushingARangeOffTheSheetAreRefused) {
    Opened o(Book({Merged({{0, 250, 3, 254}, {65530, 0, 65533, 1}})}));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    auto check = [&](uint32_t first, uint32_t count, xls_merged_axis axis) {
        return xls_MERGEDCELLS_check_insert(&o.wb->pool, o.wb->book->io, o.wb->book->rec[0],
                                            s->book->window2_pos, first, count, axis);
    };
    // The last column is 255: a range ending at 254 can move by one but not by two, which would
    // put it at 256.
    EXPECT_EQ(kErrCellsOffSheet, check(250, 2, kXlsMergedCols));
    EXPECT_EQ(kResultOk, check(250, 1, kXlsMergedCols));
    // Column 255 lies behind the range's last column, 254, so nothing moves and even ten columns
    // are accepted.
    EXPECT_EQ(kResultOk, check(255, 10, kXlsMergedCols));
    // Rows end at 65535, and the second range ends at 65533: three more rows give 65536, two give
    // exactly 65535.
    EXPECT_EQ(kErrCellsOffSheet, check(0, 3, kXlsMergedRows));
    EXPECT_EQ(kResultOk, check(0, 2, kXlsMergedRows));
    // Applied anyway, the insertion changes nothing.
    const Bytes before = Contents(o.wb);
    // The edit answers kErrFailed, not kErrCellsOffSheet; the specific reason comes from the
    // check.
    EXPECT_EQ(kErrFailed, InsDel(o, 250, 2, kXlsMergedCols));
    EXPECT_EQ(Contents(o.wb), before);
}

TEST(XlsMerged, RecordsThatCannotHoldTheirRangesAreMalformed) {
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"count past the record", Rec(0x00E5, Cat({U16(3), U16(1), U16(2), U16(0), U16(1)}))},
        {"no count", Rec(0x00E5, Bytes(1, 0))},
        {"last row before first", Merged({{5, 0, 4, 0}})},
        {"last column before first", Merged({{0, 5, 0, 4}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(Book({c.record}));
        // Opening does not look into MERGEDCELLS, so the workbook opens and the error shows only
        // when the ranges are read or edited.
        ASSERT_EQ(o.rc, kResultOk);
        ResultCode rc = 0;
        EXPECT_TRUE(Ranges(o.wb->sheets[0], &rc).empty());
        EXPECT_EQ(rc, kErrFailed);
        const Bytes before = Contents(o.wb);
        EXPECT_EQ(kErrFailed, InsDel(o, 0, -1, kXlsMergedRows));
        EXPECT_EQ(Contents(o.wb), before);
    }
}

} // namespace

} // namespace test_xls_merged
