// OfficeArt records of binary workbooks: headers, counting drawings, anchors walked out of a
// sheet drawing, the default drawing group, and a drawing group that runs over CONTINUE records
// read whole and written back split.
#include "biff-stream.h"
#include "xls-notes-fixture.h"

#include "sheet/formats/xls-open.h"

#include <gtest/gtest.h>

namespace test_xls_drawing {

namespace {

using namespace xlsnotes;
using xlsbook::BookLayout;
using xlsbook::Opened;
using xlsbook::StreamProblem;

TEST(XlsDrawing, HeadersDecodeFromTheStreamAndFromBuffers) {
    // Thirteen properties of 6 bytes each make the 78 bytes of data. The version nibble is 3, and
    // only 0xF marks a container, so the flag must turn from true to false.
    const Bytes rec = Esc(3, 13, 0xF00B, Bytes(78, 0));
    biff::Stack st(rec);
    uint16_t type = 0;
    uint32_t length = 0;
    bool container = true;
    ASSERT_EQ(kResultOk, gdw_read_escher_header(st.io, 0, &type, &length, &container));
    EXPECT_EQ(type, 0xF00Bu);
    EXPECT_EQ(length, 78u);
    EXPECT_FALSE(container);
    EXPECT_EQ(kResultOk, gdw_read_escher_header(st.io, 0, nullptr, nullptr, nullptr));
    // Only four of the header's eight bytes are left at this offset.
    EXPECT_EQ(kErrFailed,
              gdw_read_escher_header(st.io, uint32_t(rec.size()) - 4, &type, &length, &container));

    const Bytes c = EscC(0xF004, Bytes(4, 0));
    ASSERT_EQ(kResultOk, xls_escher_header_from_buffer(c.data(), uint32_t(c.size()), 0, &type,
                                                       &length, &container));
    EXPECT_EQ(type, 0xF004u);
    EXPECT_TRUE(container);
    // The buffer is 12 bytes long, so offset 5 leaves 7, one too few for a header.
    EXPECT_EQ(kErrFailed, xls_escher_header_from_buffer(c.data(), uint32_t(c.size()), 5, &type,
                                                        &length, &container));
    EXPECT_EQ(kErrFailed, xls_escher_header_from_buffer(c.data(), 4, 0, nullptr, nullptr, nullptr));
}

TEST(XlsDrawing, DrawingsAreCountedByTheirFdgs) {
    // The FDG takes 16 bytes with its header; with the outer header and an empty group container,
    // dg takes 32.
    const Bytes fdg = Esc(0, 1, 0xF008, Cat({U32(2), U32(1025)}));
    const Bytes dg = EscC(0xF002, Cat({fdg, EscC(0xF003, {})}));
    const Bytes two = Cat({dg, EscC(0xF002, fdg)});
    biff::Stack st(two);
    // Starts at 9 to show that the count is set, not added to.
    uint32_t count = 9;
    ASSERT_EQ(kResultOk, count_drawings_in_record(st.io, 0, uint32_t(two.size()), &count));
    EXPECT_EQ(count, 2u);
    // A range that ends inside the second drawing counts what it holds.
    ASSERT_EQ(kResultOk, count_drawings_in_record(st.io, 0, uint32_t(dg.size()) + 10, &count));
    // The range is 32 + 10 = 42 bytes: the whole first drawing, then the second one's container
    // header and two bytes of its FDG's header, too little to count.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(kErrMissingObject, count_drawings_in_record(st.io, 0, 8, nullptr));

    // Through BIFF records: FDGs of every MSODRAWING before the end, plus one.
    biff::Stream s;
    s.Rec(0x00EC, dg);
    s.Rec(0x005D, Bytes(26, 0));
    // Rec's result serves as the end of a range: it stops just before this record, so only the
    // first FDG is counted and the id is 1 + 1 = 2. Up to the stream's end there are two FDGs,
    // giving 3. The record between the drawings adds nothing.
    const uint32_t second = s.Rec(0x00EC, dg);
    s.Rec(0x000A, {});
    biff::Stack records(s.bytes);
    uint32_t id = 0;
    ASSERT_EQ(kResultOk, gdw_xls_get_drawing_group_id_from_offset(records.io, 0, second, &id));
    EXPECT_EQ(id, 2u);
    ASSERT_EQ(kResultOk, gdw_xls_get_drawing_group_id_from_offset(records.io, 0, s.size(), &id));
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(kErrMissingObject,
              gdw_xls_get_drawing_group_id_from_offset(records.io, 0, s.size(), nullptr));
}

TEST(XlsDrawing, TheLastAnchorOfTheWalkWinsAndTheBytesLeftBoundIt) {
    // The arguments are column, offset, row, offset for the first corner, then the same for the
    // last. Distinct numbers in the two anchors show which one filled the shape.
    const Bytes a1 = Anchor(1, 10, 2, 20, 3, 30, 4, 40);
    const Bytes a2 = Anchor(5, 0, 6, 0, 7, 0, 8, 256);
    const Bytes sp1 = EscC(0xF004, a1);
    const Bytes sp2 = EscC(0xF004, a2);
    const Bytes data = EscC(0xF002, EscC(0xF003, Cat({sp1, sp2})));
    biff::Stack st(data);
    gdw_shape_info_t shape{};
    uint32_t left = uint32_t(data.size());
    ASSERT_EQ(kResultOk, gdw_xls_parse_drawing_layer(nullptr, st.io, 0, 0, uint32_t(data.size()),
                                                     &left, &shape));
    EXPECT_EQ(shape.anchor_kind, 3u);
    EXPECT_EQ(shape.first_col, 5u);
    EXPECT_EQ(shape.last_row, 8u);
    EXPECT_EQ(shape.last_row_offset, 256u * 635);
    // The count of bytes left is updated by the walk, and nothing remains once the whole drawing
    // is read.
    EXPECT_EQ(left, 0u);

    // Bytes left that end inside the second shape leave the first anchor.
    shape = {};
    // Counts the two outer headers, the whole first shape, the second shape's header and 10 bytes
    // of its anchor, which is therefore cut.
    left = uint32_t(8 + 8 + sp1.size() + 8 + 10);
    ASSERT_EQ(kResultOk, gdw_xls_parse_drawing_layer(nullptr, st.io, 0, 0, uint32_t(data.size()),
                                                     &left, &shape));
    EXPECT_EQ(shape.first_col, 1u);
    EXPECT_EQ(shape.first_row_offset, 20u * 635);

    // Containers claiming more than the record holds are cut at its end; nesting deeper than
    // any drawing is damage.
    Bytes deep = a1;
    for (int i = 0; i < 20; ++i)
        deep = EscC(0xF004, deep, 1000);
    biff::Stack st2(deep);
    // A megabyte left keeps this bound out of play, so that the nesting alone makes the walk fail.
    left = 1u << 20;
    EXPECT_EQ(kErrFailed, gdw_xls_parse_drawing_layer(nullptr, st2.io, 0, 0, uint32_t(deep.size()),
                                                      &left, &shape));
    Bytes claims = EscC(0xF002, EscC(0xF004, a2, 5000), 70000);
    biff::Stack st3(claims);
    // Cleared so that the column checked below can only come from this walk.
    shape = {};
    left = 1u << 20;
    ASSERT_EQ(kResultOk, gdw_xls_parse_drawing_layer(nullptr, st3.io, 0, 0, uint32_t(claims.size()),
                                                     &left, &shape));
    EXPECT_EQ(shape.first_col, 5u);
}

TEST(XlsDrawing, TheDefaultGroupIs94BytesAndReported) {
    biff::Stream s;
    s.Rec(0x00FC, Bytes(8, 0));
    biff::Stack st(s.bytes);
    biff::Shifts shifts;
    ASSERT_EQ(kResultOk, insert_document_drawing_group(st.io, 0, biff::Shifts::Cb, &shifts));
    // A single shift is reported, at position 0: a 4-byte record header and 90 bytes of data now
    // stand before the 12-byte record that was there.
    EXPECT_EQ(shifts.calls, (std::vector<std::pair<uint32_t, int32_t>>{{0, 94}}));
    const Bytes out = st.Contents();
    ASSERT_EQ(out.size(), 94u + 12u);
    EXPECT_EQ(get_ule16(&out[0]), 0x00EBu);
    EXPECT_EQ(get_ule16(&out[2]), 90u);
    // In order: spidMax 1026 (1024 + 2), cidcl 2 for one cluster, 2 shapes, 1 drawing, then the
    // cluster itself, owned by drawing 1 with 2 ids used.
    EXPECT_EQ(Fdgg(out), (std::vector<uint32_t>{1026, 2, 2, 1, 1, 2}));
    // FOPT and SplitMenuColors follow the FDGG as a new workbook's group has them.
    EXPECT_EQ(get_ule32(&out[4 + 4]), 82u);
    // Offsets count from the record's data. The container header (8), the FDGG header (8) and its
    // 24 bytes put the FOPT at 40. Three properties of 6 bytes follow its header, so
    // SplitMenuColors starts at 40 + 8 + 18 = 66, and the last of its four colours, at 66 + 8 + 12
    // = 86, ends the 90 bytes.
    EXPECT_EQ(get_ule32(&out[4 + 40]), 0xF00B0033u);
    EXPECT_EQ(get_ule32(&out[4 + 48 + 2]), 0x00080008u);
    EXPECT_EQ(get_ule32(&out[4 + 66]), 0xF11E0040u);
    EXPECT_EQ(get_ule32(&out[4 + 86]), 0x100000F7u);
}

TEST(XlsDrawing, AGroupOverContinueRecordsIsReadWholeAndSplitAgain) {
    BookLayout l;
    l.after = {Sst()};
    l.cells = {{xlsbook::Number(0, 0, 1.0)}};
    const Bytes group = DrawingGroupData(9000);
    for (const Bytes& r : GroupRecords(group))
        l.before.push_back(r);
    Opened o(xlsbook::Workbook(xlsbook::Stream(l)));
    ASSERT_EQ(o.rc, kResultOk);
    // The group must start out split in two, or the edit would not have to join it.
    ASSERT_EQ(OfType(Contents(o.wb), 0x003C).size(), 1u);

    ASSERT_EQ(kResultOk, SetComment(o.wb->sheets[0], 1, 1, u"x"));
    EXPECT_EQ(StreamProblem(o.wb), "");
    const Bytes after = Contents(o.wb);
    const auto g = OfType(after, 0x00EB);
    ASSERT_EQ(g.size(), 1u);
    // The first record is filled to 8224 bytes, the most a BIFF8 record's data may hold, before
    // the rest goes into a CONTINUE.
    EXPECT_EQ(g[0].length, 8224u);
    // The next record continues the group: the data grew by the new cluster's 8 bytes.
    const auto records = Records(after);
    size_t i = 0;
    // Ends without a bounds check because the position was taken from this same stream.
    while (records[i].pos != g[0].pos)
        ++i;
    ASSERT_EQ(records[i + 1].type, 0x003Cu);
    EXPECT_EQ(records[i + 1].length, group.size() + 8 - 8224);
    // The picture store passes through unchanged, and the new drawing has its own cluster.
    EXPECT_EQ(after[g[0].pos + 4 + 16], 0x5A);
    // Two clusters give cidcl 3. The second starts at id 2 * 1024 = 2048 and has two ids used,
    // 2048 and 2049, so spidMax is 2050.
    EXPECT_EQ(Fdgg(after), (std::vector<uint32_t>{2050, 3, 4, 2, 1, 2, 2, 2}));
    // The sheet had no drawing of its own, yet id 1 is taken in the group, so the new drawing gets
    // 2.
    EXPECT_EQ(Drawings(after)[0].id, 2u);
    EXPECT_EQ(Drawings(after)[0].last, 2049u);
}

TEST(XlsDrawing, DamagedGroupsAndDrawingsAreRefusedWithTheStreamUnchanged) {
    // The globals go before the sheets' records, the sheet's records after its one cell. An FDGG
    // needs 16 fixed bytes and 8 per cluster: 24 is a sound one, which leaves the type or the
    // container's claim as the damage, while 12 cuts into the fixed part.
    struct Case {
        const char* what;
        std::vector<Bytes> globals;
        std::vector<Bytes> sheet;
    } cases[] = {
        {"group that is no container", {Rec(0x00EB, Esc(0, 0, 0xF006, Bytes(24, 0)))}, {}},
        {"group whose FDGG is cut",
         {Rec(0x00EB, EscC(0xF000, Esc(0, 0, 0xF006, Bytes(12, 0))))},
         {}},
        {"group claiming more than its records",
         {Rec(0x00EB, EscC(0xF000, Esc(0, 0, 0xF006, Bytes(24, 0)), 4000))},
         {}},
        {"drawing without FDG", {}, {Rec(0x00EC, EscC(0xF002, EscC(0xF003, Bytes(40, 0))))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BookLayout l;
        l.after = {Sst()};
        l.before = c.globals;
        l.cells = {{xlsbook::Number(0, 0, 1.0)}};
        for (const Bytes& r : c.sheet)
            l.cells[0].push_back(r);
        Opened o(xlsbook::Workbook(xlsbook::Stream(l)));
        // Opening succeeds with each kind of damage; it is the edit that has to notice it.
        ASSERT_EQ(o.rc, kResultOk);
        const Bytes before = Contents(o.wb);
        EXPECT_EQ(kErrFailed, SetComment(o.wb->sheets[0], 3, 3, u"x"));
        EXPECT_EQ(StreamProblem(o.wb), "");
        // Starts true, so the check below holds only if the call really stores false.
        bool has = true;
        EXPECT_EQ(kResultOk, gdw_xls_cell_has_note(o.wb->sheets[0], 3, 3, &has));
        EXPECT_FALSE(has);
        // Only the cell the comment was for may have come (with its row).
        EXPECT_LE(Contents(o.wb).size(), before.size() + 20);
    }
}

} // namespace

} // namespace test_xls_drawing
