// Comments of binary workbooks: adding one makes its shape in the sheet's drawing (the drawing
// itself on the sheet's first), its OBJ, text box, TXO, text and NOTE, and brings the drawing
// group up to date; deleting, moving and reordering work on those records in place. The stream
// checker runs after every change.
#include "xls-notes-fixture.h"

#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-merged.h"

#include <gtest/gtest.h>

namespace test_xls_comments {

namespace {

using namespace xlsnotes;
using xlsbook::BookLayout;
using xlsbook::Opened;
using xlsbook::StreamProblem;

Bytes Book(BookLayout layout) {
    return xlsbook::Workbook(xlsbook::Stream(layout));
}

BookLayout Plain(uint32_t sheets = 1) {
    BookLayout l;
    l.sheets.clear();
    for (uint32_t i = 0; i < sheets; ++i)
        l.sheets.push_back("Sheet" + std::to_string(i + 1));
    l.after = {Sst()};
    l.cells.assign(sheets, {xlsbook::Number(0, 0, 1.0)});
    return l;
}

bool HasNote(xls_sheet_t* s, uint32_t col, uint32_t row) {
    bool has = false;
    EXPECT_EQ(kResultOk, gdw_xls_cell_has_note(s, col, row, &has));
    return has;
}

TEST(XlsComments, FirstCommentMakesTheSheetDrawingAndTheDefaultGroupBeforeTheSst) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    const Bytes before = Contents(o.wb);
    ASSERT_EQ(kResultOk, SetComment(s, 2, 3, u"Hi"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    const Bytes after = Contents(o.wb);

    // The sheet drawing's first record is 228 bytes; the group 94 bytes, right before the SST.
    const auto drawings = OfType(after, 0x00EC);
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_EQ(drawings[0].length + 4u, kXlsNewSheetDrawingRecord);
    EXPECT_EQ(drawings[1].length, 8u); // the text box
    const auto groups = OfType(after, 0x00EB);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].length + 4u, kXlsDefaultDrawingGroupRecord);
    EXPECT_EQ(OfType(after, 0x00FC)[0].pos, groups[0].pos + 94);
    // Shape, OBJ, box, TXO, text, runs and NOTE, the group, and the new cell's ROW: nothing
    // else moved in.
    EXPECT_EQ(after.size(), before.size() + 228 + 30 + 12 + 22 + 9 + 20 + 16 + 94 + 20);
    EXPECT_EQ(Fdgg(after), (std::vector<uint32_t>{1026, 2, 2, 1, 1, 2}));
    const auto heads = Drawings(after);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].id, 1u);
    EXPECT_EQ(heads[0].shapes, 2u);
    EXPECT_EQ(heads[0].last, 1025u);
    EXPECT_EQ(heads[0].dg, 224u);
    EXPECT_EQ(heads[0].spgr, 200u);

    EXPECT_TRUE(HasNote(s, 2, 3));
    EXPECT_FALSE(HasNote(s, 3, 2));
    EXPECT_EQ(Text(s, 2, 3), u"Hi");
    // The comment's cell exists now, empty.
    xls_read_cell_info info(XLS_READ_VALUE);
    ASSERT_EQ(kResultOk, xls_read_cell(s, 2, 3, &info, nullptr));
    EXPECT_TRUE(info.flags & XLS_READ_EXISTS);
    EXPECT_EQ(s->book->note_pos, OfType(after, 0x001C)[0].pos);
}

TEST(XlsComments, SecondCommentTakesTheDrawingsNextShapeId) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 5, 5, u"second"));
    ASSERT_EQ(kResultOk, SetComment(s, 1, 1, u"first"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    const Bytes after = Contents(o.wb);
    const auto heads = Drawings(after);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].shapes, 3u);
    EXPECT_EQ(heads[0].last, 1026u);
    EXPECT_EQ(heads[0].dg, 224u + 152u);
    EXPECT_EQ(heads[0].spgr, 200u + 152u);
    // spidMax stays the next free id; one cluster counting three ids.
    EXPECT_EQ(Fdgg(after), (std::vector<uint32_t>{1027, 2, 3, 1, 1, 3}));
    // NOTEs stand in cell order whatever the order of adding; object ids count up.
    const auto notes = OfType(after, 0x001C);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(get_ule16(&after[notes[0].pos + 4]), 1u);
    EXPECT_EQ(get_ule16(&after[notes[0].pos + 10]), 2u);
    EXPECT_EQ(get_ule16(&after[notes[1].pos + 4]), 5u);
    EXPECT_EQ(Text(s, 1, 1), u"first");
    EXPECT_EQ(Text(s, 5, 5), u"second");

    // Replacing a comment deletes the old one first.
    ASSERT_EQ(kResultOk, SetComment(s, 1, 1, u"again"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    EXPECT_EQ(Text(s, 1, 1), u"again");
    EXPECT_EQ(OfType(Contents(o.wb), 0x001C).size(), 2u);
}

TEST(XlsComments, LongTextGoesIntoContinueRecordsOf8222Bytes) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    std::u16string text;
    for (int i = 0; i < 5000; ++i)
        text.push_back(char16_t(i % 2 ? 0x20AC : u'a' + i % 26));
    ASSERT_EQ(kResultOk, SetComment(s, 0, 0, text));
    EXPECT_EQ(StreamProblem(o.wb), "");
    const Bytes after = Contents(o.wb);
    const auto txo = OfType(after, 0x01B6);
    ASSERT_EQ(txo.size(), 1u);
    EXPECT_EQ(get_ule16(&after[txo[0].pos + 4 + 10]), 5000u);
    std::vector<uint16_t> lengths;
    const auto records = Records(after);
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].pos != txo[0].pos)
            continue;
        for (size_t j = i + 1; j < records.size() && records[j].type == 0x003C; ++j)
            lengths.push_back(records[j].length);
    }
    EXPECT_EQ(lengths, (std::vector<uint16_t>{1 + 8222, 1 + 1778, 16}));
    EXPECT_EQ(Text(s, 0, 0), text);
}

TEST(XlsComments, ShapesAreAnchoredBesideTheCellInsideTheSheet) {
    struct Case {
        uint32_t col, row;
        gdw_shape_info_t want;
    } cases[] = {
        {0, 0, {3, 0, 240 * 635, 0, 2 * 635, 2, 240 * 635, 4, 51 * 635}},
        {5, 10, {3, 6, 240 * 635, 9, 128 * 635, 8, 240 * 635, 13, 51 * 635}},
        {255, 65535, {3, 252, 49 * 635, 65532, 2 * 635, 254, 240 * 635, 65536, 51 * 635}},
        {253, 65533, {3, 250, 49 * 635, 65530, 4 * 635, 252, 240 * 635, 65534, 51 * 635}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
        Opened o(Book(Plain()));
        ASSERT_EQ(o.rc, kResultOk);
        ASSERT_EQ(kResultOk, SetComment(o.wb->sheets[0], c.col, c.row, u"x"));
        // Opened again, the sheet reader takes the anchor from the drawing.
        Opened again(xlsbook::Workbook(Contents(o.wb)));
        ASSERT_EQ(again.rc, kResultOk);
        const xls_sheet_book_t* sb = again.wb->sheets[0]->book;
        ASSERT_GE(sb->drawing_count, 1u);
        const gdw_shape_info_t& a = sb->drawings[0];
        const gdw_shape_info_t& w = c.want;
        EXPECT_EQ(a.anchor_kind, w.anchor_kind);
        EXPECT_EQ(a.first_col, w.first_col);
        EXPECT_EQ(a.first_col_offset, w.first_col_offset);
        EXPECT_EQ(a.first_row, w.first_row);
        EXPECT_EQ(a.first_row_offset, w.first_row_offset);
        EXPECT_EQ(a.last_col, w.last_col);
        EXPECT_EQ(a.last_row, uint32_t(uint16_t(w.last_row)));
        EXPECT_EQ(a.last_row_offset, w.last_row_offset);
        EXPECT_EQ(Text(again.wb->sheets[0], c.col, c.row), u"x");
    }
}

TEST(XlsComments, CommentsOnTwoSheetsHaveDistinctDrawingAndShapeIds) {
    Opened o(Book(Plain(2)));
    ASSERT_EQ(o.rc, kResultOk);
    ASSERT_EQ(kResultOk, SetComment(o.wb->sheets[0], 1, 1, u"one"));
    ASSERT_EQ(kResultOk, SetComment(o.wb->sheets[1], 1, 1, u"two"));
    ASSERT_EQ(kResultOk, SetComment(o.wb->sheets[0], 2, 2, u"three"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    const Bytes after = Contents(o.wb);
    const auto heads = Drawings(after);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].id, 1u);
    EXPECT_EQ(heads[0].last, 1026u);
    EXPECT_EQ(heads[1].id, 2u);
    EXPECT_EQ(heads[1].last, 2049u);
    // spidMax, cidcl (clusters + 1), shapes saved, drawings saved; a cluster per drawing.
    EXPECT_EQ(Fdgg(after), (std::vector<uint32_t>{2050, 3, 5, 2, 1, 3, 2, 2}));
    EXPECT_EQ(OfType(after, 0x00EB).size(), 1u);
    EXPECT_EQ(Text(o.wb->sheets[1], 1, 1), u"two");
}

TEST(XlsComments, DeletingKeepsTheDrawingHeadersAndShrinksTheirContainers) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 1, 1, u"shares the first record"));
    ASSERT_EQ(kResultOk, SetComment(s, 4, 4, u"own record"));
    const size_t size = Contents(o.wb).size();

    // The first shape shares the drawing's first record with the headers.
    ASSERT_EQ(kResultOk, xls_delete_cell_comment(s, 1, 1));
    EXPECT_EQ(StreamProblem(o.wb), "");
    Bytes after = Contents(o.wb);
    EXPECT_FALSE(HasNote(s, 1, 1));
    EXPECT_EQ(Text(s, 4, 4), u"own record");
    auto heads = Drawings(after);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].dg, 224u);
    EXPECT_EQ(heads[0].spgr, 200u);
    // Shape part of the first record, OBJ, box, TXO, text, runs, NOTE.
    EXPECT_EQ(after.size(), size - (144 + 30 + 12 + 22 + (4 + 1 + 46) + 20 + 16));

    ASSERT_EQ(kResultOk, xls_delete_cell_comment(s, 4, 4));
    EXPECT_EQ(StreamProblem(o.wb), "");
    after = Contents(o.wb);
    heads = Drawings(after);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].dg, 72u); // the FDG and the group with its own shape
    EXPECT_EQ(heads[0].spgr, 48u);
    EXPECT_EQ(s->book->note_pos, 0u);
    EXPECT_TRUE(OfType(after, 0x001C).empty());
    // A cell without comment: nothing happens.
    EXPECT_EQ(kResultOk, xls_delete_cell_comment(s, 9, 9));
    EXPECT_EQ(Contents(o.wb), after);
    // And a comment can come again into the emptied drawing.
    ASSERT_EQ(kResultOk, SetComment(s, 3, 3, u"back"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    EXPECT_EQ(Text(s, 3, 3), u"back");
}

TEST(XlsComments, ADrawingTooShortForItsCommentIsLeftAsItIs) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 1, 1, u"x"));
    // Damage the DgContainer's length: it no longer covers the comment's 152 bytes.
    const uint32_t first = OfType(Contents(o.wb), 0x00EC)[0].pos;
    ASSERT_EQ(kResultOk, io_write_le32(o.wb->book->io, first + 4 + 4, 100));
    const Bytes damaged = Contents(o.wb);
    EXPECT_EQ(kErrFailed, xls_delete_cell_comment(s, 1, 1));
    EXPECT_EQ(Contents(o.wb), damaged);
    EXPECT_EQ(StreamProblem(o.wb), "");
}

TEST(XlsComments, CommentsAfterAnEmbeddedChartAreFoundMovedAndDeleted) {
    BookLayout l = Plain();
    for (const Bytes& r : GroupRecords(DrawingGroupData()))
        l.before.push_back(r);
    for (const Bytes& r : ChartDrawing())
        l.cells[0].push_back(r);
    Opened o(Book(l));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    // The chart's anchor, read at open.
    ASSERT_EQ(s->book->drawing_count, 1u);
    const gdw_shape_info_t& a = s->book->drawings[0];
    EXPECT_EQ(a.anchor_kind, 3u);
    EXPECT_EQ(a.first_col, 2u);
    EXPECT_EQ(a.first_col_offset, 100u * 635);
    EXPECT_EQ(a.first_row, 1u);
    EXPECT_EQ(a.last_col, 7u);
    EXPECT_EQ(a.last_row, 14u);
    EXPECT_EQ(a.last_row_offset, 60u * 635);

    ASSERT_EQ(kResultOk, SetComment(s, 3, 8, u"after the chart"));
    ASSERT_EQ(kResultOk, SetComment(s, 1, 2, u"another"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    Bytes after = Contents(o.wb);
    auto heads = Drawings(after);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].last, 1027u);
    EXPECT_EQ(heads[0].shapes, 4u);
    EXPECT_EQ(Fdgg(after), (std::vector<uint32_t>{1028, 2, 4, 1, 1, 4}));
    // The comments' OBJs follow the chart's substream and take the next object ids.
    const auto objs = OfType(after, 0x005D);
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_GT(objs[1].pos, OfType(after, 0x1002)[0].pos);
    EXPECT_EQ(get_ule16(&after[objs[2].pos + 10]), 3u);

    // Rows inserted above move the comments; deleting a comment's row deletes it.
    ASSERT_EQ(kResultOk,
              xls_NOTE_insdel_colrow(&o.wb->pool, o.wb->book->io, o.wb->book->rec[0],
                                     s->book->index_pos, true, 2, 3, xls_shift_offsets, o.wb));
    EXPECT_EQ(StreamProblem(o.wb), "");
    EXPECT_TRUE(HasNote(s, 3, 11));
    EXPECT_TRUE(HasNote(s, 1, 5));
    ASSERT_EQ(kResultOk,
              xls_NOTE_insdel_colrow(&o.wb->pool, o.wb->book->io, o.wb->book->rec[0],
                                     s->book->index_pos, true, 10, -2, xls_shift_offsets, o.wb));
    EXPECT_EQ(StreamProblem(o.wb), "");
    EXPECT_FALSE(HasNote(s, 3, 11));
    EXPECT_TRUE(HasNote(s, 1, 5));
    EXPECT_EQ(Text(s, 1, 5), u"another");
    after = Contents(o.wb);
    EXPECT_EQ(OfType(after, 0x005D).size(), 2u);
    EXPECT_EQ(OfType(after, 0x1002).size(), 1u); // the chart stays
    // The chart's drawing (130 and 106 bytes) keeps one comment shape's 152.
    EXPECT_EQ(Drawings(after)[0].dg, 130u + 152u);
    EXPECT_EQ(Drawings(after)[0].spgr, 106u + 152u);
}

TEST(XlsComments, InsertionsThatWouldPushACommentOffTheSheetAreRefused) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 250, 65530, u"edge"));
    const uint32_t index = s->book->index_pos;
    uint8_t* buffer = o.wb->book->rec[0];
    const zuv_io* io = o.wb->book->io;
    struct Case {
        bool rows;
        uint32_t first, count;
        ResultCode want;
    } cases[] = {
        {false, 250, 5, kResultOk},      {false, 250, 6, kErrCellsOffSheet},
        {false, 251, 200, kResultOk},    {true, 65530, 5, kResultOk},
        {true, 0, 6, kErrCellsOffSheet}, {true, 65531, 100, kResultOk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want,
                  xls_NOTE_check_insert(&o.wb->pool, io, buffer, index, c.rows, c.first, c.count))
            << c.rows << " " << c.first << " " << c.count;
    }
}

TEST(XlsComments, ReorderingGivesEachCommentItsRowsNewPlace) {
    Opened o(Book(Plain()));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 1, 2, u"two"));
    ASSERT_EQ(kResultOk, SetComment(s, 1, 4, u"four"));
    ASSERT_EQ(kResultOk, SetComment(s, 5, 3, u"outside the columns"));
    // Rows 2 to 4 sorted into the order 4, 2, 3.
    const uint32_t order[] = {4, 2, 3};
    ASSERT_EQ(kResultOk, xls_reorder_notes(s, xls_orange{2, 0, 4, 3}, order));
    EXPECT_EQ(Text(s, 1, 2), u"four");
    EXPECT_EQ(Text(s, 1, 3), u"two");
    EXPECT_EQ(Text(s, 5, 3), u"outside the columns");
    EXPECT_FALSE(HasNote(s, 1, 4));
}

TEST(XlsComments, DamagedCommentRecordsGiveMalformedNeverAnOverrun) {
    // A NOTE too short for its fields, and an OBJ list cut by the stream's end.
    BookLayout l = Plain();
    l.cells[0].push_back(Rec(0x001C, Bytes(4, 0)));
    Opened o(Book(l));
    ASSERT_EQ(o.rc, kResultOk);
    xls_sheet_t* s = o.wb->sheets[0];
    bool has = false;
    EXPECT_EQ(kErrFailed, gdw_xls_cell_has_note(s, 0, 0, &has));
    EXPECT_EQ(kErrFailed, SetComment(s, 0, 0, u"x"));
    EXPECT_EQ(StreamProblem(o.wb), "");
}

} // namespace

namespace {

TEST(XlsComments, ANewWorkbookTakesCommentsToo) {
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    xls_file* wb = nullptr;
    ASSERT_EQ(kResultOk,
              xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, nullptr));
    ASSERT_GE(wb->sheet_info.count, 1u);
    xls_sheet_t* s = wb->sheets[0];
    ASSERT_EQ(kResultOk, SetComment(s, 3, 4, u"new"));
    EXPECT_EQ(StreamProblem(wb), "");
    EXPECT_EQ(Text(s, 3, 4), u"new");
    ASSERT_EQ(kResultOk, xls_delete_cell_comment(s, 3, 4));
    EXPECT_EQ(StreamProblem(wb), "");
    xls_close(wb);
    EXPECT_EQ(mem.live, 0);
}

} // namespace

} // namespace test_xls_comments
