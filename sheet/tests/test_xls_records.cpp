// The record layer: the io stack over a compound-file stream, and record framing on it.
#include "biff-stream.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/formats/xls-records.h"

#include <gtest/gtest.h>

namespace test_xls_records {

namespace {

using biff::Bytes;
using biff::Put16;
using biff::Put32;

/// A compound file in memory with a "Workbook" stream of the given bytes.
struct OleWorkbook {
    CountingMem ole_mem;
    Bytes file;
    zuv_io io{};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    ole_stream* stream = nullptr;
    explicit OleWorkbook(const Bytes& data) {
        // Returns the number of bytes it could copy and reports kErrFileEnd through err when that
        // is less than len. A read that crosses the end therefore still delivers its head,
        // together with the error.
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = *static_cast<Bytes*>(ctx);
            // The test on off comes first because v.size() - off is unsigned and would wrap to a
            // huge count for an offset past the end.
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = *static_cast<Bytes*>(ctx);
            // The sum is taken in size_t so that a high 32-bit offset cannot wrap. A write past
            // the end grows the file, and resize fills any gap with zeros.
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Bytes*>(ctx)->size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<Bytes*>(ctx)->resize(size);
            return 0;
        };
        // The callbacks reach the bytes through this pointer into the object itself, so the
        // fixture has to stay at one address while the compound file is open.
        io.ctx = &file;
        ole_open_params params{io, ole_mem.mem, 1};
        EXPECT_EQ(ole_open(&params, &ole, &root), 0u);
        std::u16string name = biff::U("Workbook");
        EXPECT_EQ(ole_create_stream(root, biff::P(name), &stream), 0u);
        // With no data the stream is created but nothing is written, which leaves it at length 0
        // for the empty-stream test.
        if (!data.empty()) {
            ResultCode err = 0;
            EXPECT_EQ(ole_write_stream(stream, data.data(), uint32_t(data.size()), 0, &err),
                      data.size());
        }
    }
    // Closes from the inside out: stream, storage, file. The members are destroyed only after this
    // body, so file and ole_mem still exist if closing needs them.
    ~OleWorkbook() {
        ole_close_stream(stream);
        ole_close_storage(root);
        ole_close(ole);
    }
};

TEST(XlsIoStack, OpensOverAStreamAndTakesEveryLayerApart) {
    // With this size the stream decides the cache's page count: 70,000 + 32,767 = 102,767 bytes,
    // less than the 209,715 that a fifth of 1 MiB allows.
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    OleWorkbook wb(data);
    // Separate from wb.ole_mem, so live can be expected to reach 0 while the compound file is
    // still open.
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    zuv_io* io = nullptr;
    ASSERT_EQ(gdw_io_stack_open(&pool, wb.stream, uint32_t(data.size()), nullptr, &io), 0u);
    ASSERT_NE(io, nullptr);
    // Top down: overlay, encryption layer, cache.
    EXPECT_NE(gdw_io_stack_overlay(io), nullptr);
    EXPECT_NE(gdw_io_stack_io_enc(io), nullptr);
    const zuv_io* cache_io = gdw_io_stack_io_cache(io);
    ASSERT_NE(cache_io, nullptr);
    // A fifth of 1 MiB, capped by the stream's size plus 32,767: three pages.
    EXPECT_EQ(static_cast<io_cache*>(cache_io->ctx)->page_count, 3u);
    Bytes back(data.size());
    ResultCode err = 0;
    // One read of the whole stream through the top io, so the data has to come up intact through
    // every layer and across the cache's pages.
    ASSERT_EQ(io->read(io->ctx, back.data(), uint32_t(back.size()), 0, &err), back.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(gdw_io_do_encryption(&pool, io), 0u); // plain layer: nothing to do
    gdw_io_stack_discard(&io);
    EXPECT_EQ(io, nullptr);
    EXPECT_EQ(mem.live, 0);
    gdw_io_stack_discard(&io); // a null io does nothing
}

// The cache still gets one page when there is nothing to hold, and the stack reports a size of 0
// instead of failing to open.
TEST(XlsIoStack, EmptyStreamGetsOnePage) {
    OleWorkbook wb({});
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    zuv_io* io = nullptr;
    ASSERT_EQ(gdw_io_stack_open(&pool, wb.stream, 0, nullptr, &io), 0u);
    EXPECT_EQ(static_cast<io_cache*>(gdw_io_stack_io_cache(io)->ctx)->page_count, 1u);
    EXPECT_EQ(io->get_size(io->ctx), 0u);
    gdw_io_stack_discard(&io);
    EXPECT_EQ(mem.live, 0);
}

TEST(XlsIoStack, FailedAllocationLeavesNothingBehind) {
    OleWorkbook wb(Bytes(100, 1));
    // Each round lets the allocations fail one step later, so every partly built stack has to be
    // unwound once. The loop ends at the first n for which opening succeeds.
    for (int n = 1;; ++n) {
        CountingMem mem;
        mem.FailFrom(n);
        xls_pool pool{};
        pool.mem = mem.mem;
        zuv_io* io = nullptr;
        ResultCode rc = gdw_io_stack_open(&pool, wb.stream, 100, nullptr, &io);
        if (rc == 0) {
            gdw_io_stack_discard(&io);
            EXPECT_EQ(mem.live, 0);
            break;
        }
        EXPECT_EQ(rc, kErrNoMemory) << n;
        EXPECT_EQ(io, nullptr);
        // Checked without a discard: a failed open must free its own layers, since it hands the
        // caller no io to release.
        EXPECT_EQ(mem.live, 0) << "allocation " << n;
        // Bounds the loop, which would otherwise never end if opening kept failing.
        ASSERT_LT(n, 100);
    }
}

// With no stream underneath, the getters for the encryption and cache layers return null, and
// callers have to expect that. gdw_io_do_encryption accepts such a stack and returns 0.
TEST(XlsIoStack, NewWorkbookStackHasOnlyTheOverlay) {
    biff::Stack s;
    EXPECT_NE(s.Overlay(), nullptr);
    EXPECT_EQ(gdw_io_stack_io_enc(s.io), nullptr);
    EXPECT_EQ(gdw_io_stack_io_cache(s.io), nullptr);
    EXPECT_EQ(gdw_io_do_encryption(&s.pool, s.io), 0u);
    EXPECT_EQ(s.Size(), 0u);
}

TEST(XlsFraming, ReadRecordTakesLengthsUpToTheLimit) {
    struct Case {
        uint16_t length;
        uint16_t count;
        ResultCode rc;
        uint32_t data_read; // bytes of data expected in the buffer
    } cases[] = {
        {8224, kBiffReadWhole, 0, 8224},
        {8225, kBiffReadWhole, kErrFailed, 0},
        {0, kBiffReadWhole, 0, 0},
        {100, 8, 0, 8}, // the head of a long record only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        biff::Stream st;
        Bytes data(c.length);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i + 1);
        st.Rec(0x1234, data);
        biff::Stack s(st.bytes);
        // The 0xEE fill shows how far a read wrote: the byte right after the expected data must
        // still hold it.
        std::vector<uint8_t> buffer(kBiffRecordBuffer, 0xEE);
        EXPECT_EQ(gdw_read_record(s.io, 0, buffer.data(), c.count), c.rc);
        if (c.rc != 0) {
            // The length is refused before anything is stored, the header included.
            EXPECT_EQ(buffer[0], 0xEE); // untouched
            continue;
        }
        EXPECT_EQ(xls_rec_type(buffer.data()), 0x1234);
        // The header keeps the record's full length even if fewer bytes were asked for. In the
        // last case it says 100, while only buffer[4] to buffer[11] are filled and buffer[12] is
        // still 0xEE.
        EXPECT_EQ(xls_rec_length(buffer.data()), c.length);
        EXPECT_TRUE(std::equal(buffer.begin() + 4, buffer.begin() + 4 + c.data_read, data.begin()));
        if (4 + c.data_read < buffer.size()) {
            EXPECT_EQ(buffer[4 + c.data_read], 0xEE);
        }
    }
}

TEST(XlsFraming, ShortHeaderReportsTheStreamEnd) {
    // Two of the four header bytes exist here. A partial header and an offset past the end give
    // the same error.
    biff::Stack s(Bytes{0x0A, 0x00});
    uint16_t type = 0;
    EXPECT_EQ(gdw_read_header(s.io, 0, &type, nullptr), kErrFileEnd);
    EXPECT_EQ(gdw_read_header(s.io, 100, nullptr, nullptr), kErrFileEnd);
}

TEST(XlsFraming, ReplaceRecordOverwritesOrMovesAndCountsTheDelta) {
    biff::Stream st;
    st.Rec(0x0001, Bytes{1, 2});
    const uint32_t at = st.Rec(0x0002, Bytes{3, 4});
    st.Rec(kBiffRecEof, {});
    biff::Stack s(st.bytes);
    uint8_t buffer[kBiffRecordBuffer];
    xls_rec_set_header(buffer, 0x0002, 2);
    buffer[4] = 9;
    buffer[5] = 9;
    int32_t delta = 0;
    ASSERT_EQ(xls_replace_record(s.io, at, buffer, 2, &delta), 0u);
    EXPECT_EQ(delta, 0);
    // The new length comes from the header in the buffer, while the argument 2 is the length of
    // the data being replaced. Going from 2 to 5 bytes moves the rest of the stream by 3, so the
    // EOF lands at at + 4 + 5.
    xls_rec_set_header(buffer, 0x0002, 5);
    ASSERT_EQ(xls_replace_record(s.io, at, buffer, 2, &delta), 0u);
    EXPECT_EQ(delta, 3);
    auto recs = biff::Walk(s.Contents());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].length, 5);
    EXPECT_EQ(recs[2].type, kBiffRecEof);
    EXPECT_EQ(recs[2].position, at + 9);
}

TEST(XlsFraming, SkipSubstreamPassesNestedSubstreams) {
    biff::Stream st;
    const uint32_t bof = st.Rec(kBiffRecBof, Bytes(16));
    st.Rec(0x0001, Bytes(3));
    st.Rec(kBiffRecBof, Bytes(16)); // an embedded chart
    st.Rec(kBiffRecEof, {});
    st.Rec(0x0002, Bytes(1));
    st.Rec(kBiffRecEof, {});
    const uint32_t end = st.size();
    st.Rec(0x0003, Bytes(2));
    biff::Stack s(st.bytes);
    uint32_t length = 0;
    // The 20 is the BOF record itself, 4 header bytes plus 16 of data, so the walk starts behind
    // it. Stopping at the first EOF would give 51; the inner BOF has to be matched first, which
    // gives 60.
    ASSERT_EQ(xls_skip_substream(s.io, bof, 20, &length), 0u);
    EXPECT_EQ(length, end);

    // The only EOF closes the inner substream, so the outer one runs into the end of the stream.
    // That is kErrFailed, not kErrFileEnd.
    biff::Stream cut; // the closing EOF is missing
    cut.Rec(kBiffRecBof, Bytes(16));
    cut.Rec(kBiffRecBof, Bytes(16));
    cut.Rec(kBiffRecEof, {});
    biff::Stack t(cut.bytes);
    EXPECT_EQ(xls_skip_substream(t.io, 0, 20, &length), kErrFailed);
}

// Builds 16 fixed bytes, with the row range in the second and third fields, followed by one 4-byte
// stream position per row block. limit is one past the last row.
Bytes IndexData(uint32_t first, uint32_t limit, const std::vector<uint32_t>& dbcells) {
    Bytes d;
    Put32(d, 0);
    Put32(d, first);
    Put32(d, limit);
    Put32(d, 0);
    for (uint32_t p : dbcells)
        Put32(d, p);
    return d;
}

TEST(XlsFraming, CellTableEnd) {
    // A row block covers up to 32 rows. Rows 5 to 69 are 65 rows and need three blocks, so the
    // third entry, 600, is the result. Rows 0 to 69 also need three, and a single entry is then an
    // error.
    struct Case {
        const char* name;
        uint32_t first, limit;
        std::vector<uint32_t> dbcells;
        ResultCode rc;
        int expect; // -1: the INDEX itself, else the DBCELL entry
    } cases[] = {
        {"no rows", 0, 0, {}, 0, -1},
        {"one block", 0, 10, {500}, 0, 0},
        {"three blocks", 5, 70, {300, 400, 600}, 0, 2},
        {"entries missing", 0, 70, {300}, kErrFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        biff::Stream st;
        st.Rec(kBiffRecBof, Bytes(16));
        const uint32_t index = st.Rec(kBiffRecIndex, IndexData(c.first, c.limit, c.dbcells));
        biff::Stack s(st.bytes);
        uint8_t buffer[kBiffRecordBuffer];
        uint32_t end = 0;
        // The positions in the table lie past the end of this short stream, so the result has to
        // come from the INDEX entries alone, without a record being read there.
        ASSERT_EQ(xls_cell_table_end(s.io, buffer, index, &end), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(end, c.expect < 0 ? index : c.dbcells[size_t(c.expect)]);
        }
    }
}

TEST(XlsFraming, CopyUntilEofStopsAfterTheEof) {
    biff::Stream st;
    // Puts the BOF at offset 5, so source and target offsets differ and a mix-up of the two would
    // show.
    st.Rec(0x0099, Bytes{7});
    const uint32_t bof = st.Rec(kBiffRecBof, Bytes(16, 2));
    st.Rec(0x0001, Bytes(30, 3));
    st.Rec(kBiffRecEof, {});
    const uint32_t end = st.size();
    st.Rec(0x0002, Bytes{4});
    biff::Stack src(st.bytes);
    biff::Stack dst(Bytes{0xAA, 0xBB});
    uint8_t buffer[kBiffRecordBuffer];
    uint32_t from = bof;
    uint32_t to = 2;
    ASSERT_EQ(xls_copy_until_EOF(&src.pool, src.io, &from, buffer, dst.io, &to), 0u);
    // Both offsets are advanced past the copied EOF: from goes from 5 to 63 and to from 2 to 60,
    // 58 bytes each.
    EXPECT_EQ(from, end);
    EXPECT_EQ(to, 2 + end - bof);
    // The whole target is compared, so a copy that ran on into the 0x0002 record would make it too
    // long.
    Bytes out = dst.Contents();
    EXPECT_EQ(Bytes(out.begin() + 2, out.end()),
              Bytes(st.bytes.begin() + bof, st.bytes.begin() + end));

    biff::Stream open; // no EOF at all
    open.Rec(kBiffRecBof, Bytes(16));
    biff::Stack src2(open.bytes);
    from = 0;
    to = 0;
    EXPECT_EQ(xls_copy_until_EOF(&src2.pool, src2.io, &from, buffer, dst.io, &to), kErrFailed);
}

} // namespace

} // namespace test_xls_records
