// The stream of a new workbook, inserting and deleting sheet substreams, and the small record
// codecs.
#include "biff-stream.h"
#include "sheet/formats/xls-codecs.h"
#include "sheet/formats/xls-new-workbook.h"
#include "sheet/formats/xls-sst.h"

#include <gtest/gtest.h>

namespace test_xls_new_workbook {

namespace {

using biff::Bytes;
using biff::Put16;

// at is the start of the BOUNDSHEET record: the character count is at byte 10, after the header,
// the 4-byte offset and two option bytes, and the text starts at byte 12. It reads one byte a
// character, so the name must be stored that way.
std::u16string BoundsheetName(const Bytes& s, uint32_t at) {
    const uint8_t count = s[at + 10];
    std::u16string out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(s[at + 12 + i]);
    return out;
}

TEST(XlsNewWorkbook, StreamHasTheTemplateRecordsAndThreeSheets) {
    biff::Stack s;
    uint8_t buffer[kBiffRecordBuffer];
    ASSERT_EQ(xls_create_empty_workbook(&s.pool, nullptr, buffer, s.io), 0u);
    Bytes bytes = s.Contents();
    // 1503 is 1152 bytes of globals and three worksheet substreams of 117 bytes.
    EXPECT_EQ(bytes.size(), 1503u);
    auto recs = biff::Walk(bytes);
    std::vector<biff::RecordAt> sheets;
    uint32_t globals_end = 0;
    int eofs = 0;
    std::vector<uint16_t> window2_flags;
    for (auto& r : recs) {
        if (r.type == kBiffRecBoundsheet)
            sheets.push_back(r);
        // The first EOF closes the globals. It has no data, so the first sheet's BOF follows 4
        // bytes after its start.
        if (r.type == kBiffRecEof && ++eofs == 1)
            globals_end = r.position + 4;
        if (r.type == kBiffRecWindow2)
            window2_flags.push_back(get_ule16(&bytes[r.position + 4]));
    }
    // A BOUNDSHEET with a six-letter name takes 4 + 8 + 6 = 18 bytes, and there are three of them.
    EXPECT_EQ(globals_end, 1068u + 3 * 18 + 30);
    ASSERT_EQ(sheets.size(), 3u);
    const char16_t* names[] = {u"Sheet1", u"Sheet2", u"Sheet3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(BoundsheetName(bytes, sheets[size_t(i)].position), names[i]);
        const uint32_t bof = get_ule32(&bytes[sheets[size_t(i)].position + 4]);
        // The offset field must lead to the sheet's own BOF: 1152, 1269 and 1386.
        EXPECT_EQ(bof, globals_end + 117u * uint32_t(i));
        EXPECT_EQ(get_ule16(&bytes[bof]), kBiffRecBof);
        EXPECT_EQ(get_ule16(&bytes[bof + 6]), kBiffBofWorksheet);
    }
    // Only the first sheet carries the bits 0x0600; the other flags are the same in the three
    // sheets.
    EXPECT_EQ(window2_flags, (std::vector<uint16_t>{0x06B6, 0x00B6, 0x00B6}));
    EXPECT_EQ(eofs, 4);
}

TEST(XlsNewWorkbook, InsertingSheetsOfEachKind) {
    // Kind 7 is neither worksheet nor chart: it gets a BOUNDSHEET but no substream. Only a
    // worksheet has INDEX and WINDOW2 positions to hand back.
    struct Case {
        uint32_t kind;
        uint32_t substream;
        bool positions;
    } cases[] = {{XLS_KIND_WORKSHEET, 117, true}, {XLS_KIND_CHART, 24, false}, {7, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        biff::Stack s;
        uint8_t buffer[kBiffRecordBuffer];
        ASSERT_EQ(xls_create_empty_workbook(&s.pool, nullptr, buffer, s.io), 0u);
        const Bytes before = s.Contents();
        // The sum below is 46, the number of records up to and including the three BOUNDSHEETs, so
        // recs[46] is the record right behind them.
        auto recs = biff::Walk(before);
        // After the last BOUNDSHEET, and at the end of the stream.
        const uint32_t boundsheet_at = recs[size_t(3 + 1 + 4 + 8 + 21 + 6 + 3)].position;
        const uint32_t end = s.Size();
        std::u16string name = u"New";
        biff::Shifts shifts;
        // index and window2 start at 1 so that the zeros expected for the other kinds prove that
        // the call writes them.
        uint32_t bof = 0, index = 1, window2 = 1;
        ASSERT_EQ(xls_insert_worksheet(&s.pool, s.io, buffer, boundsheet_at, end, &bof, &index,
                                       &window2, biff::P(name), 3, biff::Shifts::Cb, &shifts,
                                       c.kind),
                  0u);
        Bytes after = s.Contents();
        // The new BOUNDSHEET takes 4 + 8 + 3 = 15 bytes for the name "New".
        EXPECT_EQ(after.size(), before.size() + 15 + c.substream);
        // The BOUNDSHEET goes in ahead of the old end and pushes it back, so the substream starts
        // at end + 15. The position returned is the one in the finished stream.
        EXPECT_EQ(bof, end + 15);
        EXPECT_EQ(get_ule32(&after[boundsheet_at + 4]), bof);
        EXPECT_EQ(after[boundsheet_at + 9], c.kind);
        EXPECT_EQ(BoundsheetName(after, boundsheet_at), u"New");
        if (c.positions) {
            EXPECT_EQ(get_ule16(&after[index]), kBiffRecIndex);
            EXPECT_EQ(get_ule16(&after[window2]), kBiffRecWindow2);
            EXPECT_EQ(get_ule16(&after[window2 + 4]), 0x00B6);
        } else {
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(window2, 0u);
        }
        // The receiver hears of the BOUNDSHEET first and then of the substream at its already
        // moved position; kind 7 adds no second call.
        std::vector<std::pair<uint32_t, int32_t>> want = {{boundsheet_at, 15}};
        if (c.substream)
            want.push_back({bof, int32_t(c.substream)});
        EXPECT_EQ(shifts.calls, want);
    }
}

TEST(XlsNewWorkbook, DeletingASheetTakesItsEmbeddedChartWithIt) {
    // Rec returns the position of the record it appends. The sheets' positions are known only
    // after the globals are written, so the offset fields are filled in afterwards.
    biff::Stream st;
    st.Rec(kBiffRecBof, Bytes(16));
    const uint32_t bs1 = st.Rec(kBiffRecBoundsheet, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 'A'});
    const uint32_t bs2 = st.Rec(kBiffRecBoundsheet, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 'B'});
    st.Rec(kBiffRecEof, {});
    const uint32_t sheet1 = st.Rec(kBiffRecBof, Bytes(16));
    st.Rec(0x0001, Bytes(3));
    // The chart's BOF and EOF sit inside the sheet's pair. The deletion has to count the nesting:
    // stopping at the first EOF would leave the sheet's own EOF behind.
    st.Rec(kBiffRecBof, Bytes(16)); // embedded chart
    st.Rec(0x0002, Bytes(5));
    st.Rec(kBiffRecEof, {});
    st.Rec(kBiffRecEof, {});
    const uint32_t sheet2 = st.Rec(kBiffRecBof, Bytes(16));
    st.Rec(kBiffRecEof, {});
    put_le32(sheet1, &st.bytes[bs1 + 4]);
    put_le32(sheet2, &st.bytes[bs2 + 4]);
    biff::Stack s(st.bytes);
    biff::Shifts shifts;
    ASSERT_EQ(xls_delete_worksheet(&s.pool, s.io, bs1, biff::Shifts::Cb, &shifts), 0u);
    // The first sheet's substream is 20 + 7 + 20 + 9 + 4 + 4 = 64 bytes, the chart included.
    const uint32_t removed = sheet2 - sheet1;
    ASSERT_EQ(shifts.calls.size(), 2u);
    // A deletion is reported at the first byte behind the removed ones, with a negative delta. The
    // substream goes before the BOUNDSHEET, which lies earlier in the stream, so bs2 still holds
    // when the second call names it.
    EXPECT_EQ(shifts.calls[0], std::make_pair(sheet2, -int32_t(removed)));
    EXPECT_EQ(shifts.calls[1], std::make_pair(bs2, -13));
    Bytes after = s.Contents();
    EXPECT_EQ(after.size(), st.bytes.size() - removed - 13);
    auto recs = biff::Walk(after);
    // Left are the globals' BOF, the BOUNDSHEET of B, EOF, and the second sheet's BOF and EOF.
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[1].type, kBiffRecBoundsheet);
    EXPECT_EQ(recs[3].type, kBiffRecBof);

    // A BOUNDSHEET that does not lead to a BOF deletes nothing.
    put_le32(bs2, &st.bytes[bs1 + 4]);
    biff::Stack t(st.bytes);
    EXPECT_EQ(xls_delete_worksheet(&t.pool, t.io, bs1, nullptr, nullptr), kErrFailed);
    EXPECT_EQ(t.Contents(), st.bytes);
}

TEST(XlsCodecs, WritersBuildTheirRecords) {
    biff::Stack s;
    uint8_t buffer[kBiffRecordBuffer];
    uint32_t at = 0;
    biff_bof_v8 bof = xls_default_bof(kBiffBofWorksheet);
    // Each writer appends at the position in at and moves it past its record, so the calls below
    // chain without further bookkeeping.
    ASSERT_EQ(xls_write_BOF_v8(&bof, buffer, s.io, &at), 0u);
    EXPECT_EQ(at, 20u);
    std::u16string text = u"0.00%";
    biff_format_v4 format{10, biff::P(text)};
    ASSERT_EQ(xls_write_FORMAT_v4(&s.pool, &format, buffer, s.io, &at), 0u);
    // FORMAT takes 4 bytes of header, 2 of index, 3 of text length and flag, and 5 characters,
    // ending at 34.
    EXPECT_EQ(at, 20u + 4 + 2 + 3 + 5);
    for (uint16_t last : {uint16_t(255), uint16_t(254)}) {
        biff_colinfo info{0, last, 2048, 15, 1, 2};
        ASSERT_EQ(xls_write_COLINFO(&s.pool, &info, buffer, s.io, &at), 0u);
    }
    Bytes b = s.Contents();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 20),
              (Bytes{0x09, 0x08, 16,   0,    0x00, 0x06, 0x10, 0,    0x75, 0x27,
                     0xCD, 0x07, 0xC1, 0x80, 0,    0,    0x06, 0x02, 0,    0}));
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 34),
              (Bytes{0x1E, 0x04, 10, 0, 10, 0, 5, 0, 0, '0', '.', '0', '0', '%'}));
    EXPECT_EQ(get_ule16(&b[34 + 6]), 256); // last column 255 written as 256
    // Each COLINFO is 16 bytes long, so the second starts at 50. Its last column, 254, is written
    // unchanged.
    EXPECT_EQ(get_ule16(&b[50 + 6]), 254);
    EXPECT_EQ(b.size(), 66u);
}

// count is preset to 7, which tells a field left alone from one set to 0: a damaged record must
// leave it at 7. The fixed part is 9 bytes and a reference 6, so a count of 9 asks for 54 bytes
// where 6 follow.
TEST(XlsCodecs, SelectionDecodingChecksItsCount) {
    struct Case {
        const char* name;
        Bytes data;
        ResultCode rc;
        uint16_t count;
    } cases[] = {
        {"one reference", {3, 5, 0, 2, 0, 0, 0, 1, 0, 5, 0, 7, 0, 2, 4}, 0, 1},
        {"no reference", {3, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"count past the record", {3, 0, 0, 0, 0, 0, 0, 9, 0, 1, 0, 1, 0, 1, 1}, kErrXlsDamaged, 7},
        {"fixed part cut", {3, 0, 0}, kErrXlsDamaged, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        biff::Stack s;
        uint8_t buffer[kBiffRecordBuffer];
        xls_rec_set_header(buffer, kBiffRecSelection, uint16_t(c.data.size()));
        std::copy(c.data.begin(), c.data.end(), buffer + 4);
        biff_selection sel{};
        sel.count = 7;
        ASSERT_EQ(xls_read_SELECTION(&s.pool, &sel, buffer), c.rc);
        EXPECT_EQ(sel.count, c.count);
        if (c.rc == 0 && c.count == 1) {
            EXPECT_EQ(sel.pane, 3);
            EXPECT_EQ(sel.active_row, 5);
            EXPECT_EQ(sel.active_col, 2);
            // A reference stores its rows as two words and then its columns as single bytes: 5, 7,
            // 2, 4.
            EXPECT_EQ(sel.refs[0].first_row, 5);
            EXPECT_EQ(sel.refs[0].last_row, 7);
            EXPECT_EQ(sel.refs[0].first_col, 2);
            EXPECT_EQ(sel.refs[0].last_col, 4);
        }
        xls_selection_free(&s.pool, &sel);
    }
}

TEST(XlsCodecs, FilepassDecoding) {
    // RC4 needs three words and 48 bytes, 54 in all, so 40 is cut short. For XOR, 6 bytes are
    // enough. CryptoAPI, told by its major version 2, is accepted here without its contents being
    // checked.
    struct Case {
        const char* name;
        uint16_t type, major, minor;
        uint32_t length;
        ResultCode rc;
    } cases[] = {
        {"standard RC4", 1, 1, 1, 54, 0},
        {"RC4 cut short", 1, 1, 1, 40, kErrXlsDamaged},
        {"CryptoAPI", 1, 2, 2, 200, 0},
        {"XOR", 0, 0x1234, 0x5678, 6, 0},
        {"type word only", 1, 0, 0, 2, kErrXlsDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[kBiffRecordBuffer] = {};
        xls_rec_set_header(buffer, 0x002F, uint16_t(c.length));
        put_le16(c.type, buffer + 4);
        put_le16(c.major, buffer + 6);
        put_le16(c.minor, buffer + 8);
        // The bytes are filled in whatever the length says, so only the length in the header can
        // make the reader refuse a short record.
        for (int i = 0; i < 48; ++i)
            buffer[10 + i] = uint8_t(i);
        filepass_t fp{};
        uint16_t type = 9, minor = 9;
        ASSERT_EQ(gdw_xls_read_FILEPASS(buffer, &fp, &type, &minor), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(type, c.type);
        if (c.type == 1 && c.minor == 1) {
            EXPECT_EQ(minor, 1);
            // The filler counts up from byte 10: the salt gets 0 to 15, the verifier 16 to 31 and
            // its hash 32 to 47.
            EXPECT_EQ(fp.salt[0], 0);
            EXPECT_EQ(fp.verifier[0], 16);
            EXPECT_EQ(fp.verifier_hash[15], 47);
        }
    }
}

} // namespace

} // namespace test_xls_new_workbook
