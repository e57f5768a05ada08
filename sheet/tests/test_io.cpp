// The engine's byte stores: the VFile adapter, value transfers, copying, the page cache and the
// edit overlay, each checked against a plain byte vector.
#include "core/byte-order.h"
#include "counting-mem.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/core/workbook/zuv-io.h"

#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace test_io {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// A byte store in memory with every callback, for layering without a file.
struct VectorStore {
    Bytes bytes;
    zuv_io io{};
    explicit VectorStore(Bytes b = {}) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<VectorStore*>(ctx)->bytes;
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len && err)
                *err = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode*) {
            auto& v = static_cast<VectorStore*>(ctx)->bytes;
            if (v.size() < size_t(off) + len)
                v.resize(size_t(off) + len);
            std::memcpy(v.data() + off, data, len);
            return len;
        };
        io.get_size = [](void* ctx) {
            return uint32_t(static_cast<VectorStore*>(ctx)->bytes.size());
        };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<VectorStore*>(ctx)->bytes.resize(size);
            return kResultOk;
        };
        io.ctx = this;
    }
};

Bytes ReadWhole(const zuv_io& io) {
    Bytes out(io.get_size(io.ctx));
    ResultCode err = 0;
    if (!out.empty()) {
        EXPECT_EQ(io.read(io.ctx, out.data(), uint32_t(out.size()), 0, &err), out.size());
    }
    EXPECT_EQ(err, 0u);
    return out;
}

struct Ext {
    uint32_t start, length;
    bool memory;
    uint32_t baseOffset; // for base extents
    bool operator==(const Ext&) const = default;
};

// The table is copied into one buffer kept from call to call, valid until the next call: the
// long edit runs copy a table of thousands of extents after every step, and a new allocation of
// that size each time (mapped and unmapped under ASan) made one test take over a minute.
const std::vector<iod_extent>& Table(const io_diff* d) {
    static std::vector<iod_extent> table;
    table.resize(d->count);
    EXPECT_EQ(iod_copy_extents(d, table.data(), uint32_t(table.size())), table.size());
    return table;
}

void ExtentsOf(const std::vector<iod_extent>& table, std::vector<Ext>& out) {
    out.clear();
    for (const iod_extent& e : table) {
        const bool mem = (e.length & kIodExtentInMemory) != 0;
        out.push_back({e.start, e.length & kIodExtentMaxLength, mem, mem ? 0 : e.base_offset});
    }
}

void ExtentsInto(const io_diff* d, std::vector<Ext>& out) {
    ExtentsOf(Table(d), out);
}

std::vector<Ext> Extents(const io_diff* d) {
    std::vector<Ext> out;
    ExtentsInto(d, out);
    return out;
}

void PrintTo(const Ext& e, std::ostream* os) {
    *os << "{" << e.start << "," << e.length << "," << (e.memory ? "mem" : "base") << ","
        << e.baseOffset << "}";
}

// An overlay over a vector store, with its own io.
struct Overlay {
    CountingMem mem;
    VectorStore base;
    io_diff* diff = nullptr;
    zuv_io io{};
    explicit Overlay(Bytes b) : base(std::move(b)) {
        iod_open_params p{base.io, {}, &mem.mem};
        EXPECT_EQ(iod_open(&p, &diff), 0u);
        iod_get_io(diff, &io);
    }
    ~Overlay() {
        iod_discard(&diff);
        EXPECT_EQ(mem.live, 0) << "an overlay buffer leaked";
    }
};

TEST(IoDiff, ExtentsAfterSmallEdits) {
    const Bytes base = Pattern(100, 1);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    {
        Overlay o(base);
        ResultCode err = 0;
        ASSERT_EQ(iod_insert(o.diff, five, 5, 40, &err), 5u);
        EXPECT_EQ(Extents(o.diff),
                  (std::vector<Ext>{{0, 40, false, 0}, {40, 5, true, 0}, {45, 60, false, 40}}));
        EXPECT_EQ(iod_get_size(o.diff), 105u);
        uint8_t got[10];
        ASSERT_EQ(iod_read(o.diff, got, 10, 38, &err), 10u);
        const Bytes want = {base[38], base[39], 1, 2, 3, 4, 5, base[40], base[41], base[42]};
        EXPECT_EQ(Bytes(got, got + 10), want);
        ASSERT_EQ(iod_delete(o.diff, 40, 5), 0u);
        EXPECT_EQ(Extents(o.diff), (std::vector<Ext>{{0, 40, false, 0}, {40, 60, false, 40}}));
        EXPECT_EQ(ReadWhole(o.io), base);
    }
    {
        Overlay o(base);
        ResultCode err = 0;
        const Bytes ten(10, 0xAB);
        ASSERT_EQ(iod_write(o.diff, ten.data(), 10, 95, &err), 10u);
        EXPECT_EQ(Extents(o.diff), (std::vector<Ext>{{0, 95, false, 0}, {95, 10, true, 0}}));
        EXPECT_EQ(iod_get_size(o.diff), 105u);
    }
    {
        Overlay o({});
        ResultCode err = 0;
        const uint8_t four[4] = {9, 9, 9, 9};
        ASSERT_EQ(iod_write(o.diff, four, 4, 10, &err), 4u);
        EXPECT_EQ(Extents(o.diff), (std::vector<Ext>{{0, 14, true, 0}}));
        Bytes want(14, 0);
        std::fill(want.begin() + 10, want.end(), 9);
        EXPECT_EQ(ReadWhole(o.io), want);
    }
    for (uint32_t newSize : {120u, 50u}) {
        Overlay o(base);
        ASSERT_EQ(iod_change_size(o.diff, newSize), 0u);
        Bytes want = base;
        want.resize(newSize, 0);
        EXPECT_EQ(ReadWhole(o.io), want);
        if (newSize == 120)
            EXPECT_EQ(Extents(o.diff), (std::vector<Ext>{{0, 100, false, 0}, {100, 20, true, 0}}));
        else
            EXPECT_EQ(Extents(o.diff), (std::vector<Ext>{{0, 50, false, 0}}));
    }
}

// Every extent begins where the previous one ends and none is empty; the chunks' own
// bookkeeping agrees.
void ExpectTableSound(const io_diff* d) {
    ASSERT_TRUE(iod_table_is_sound(d));
    const std::vector<iod_extent>& table = Table(d);
    uint32_t at = 0;
    for (uint32_t i = 0; i < table.size(); ++i) {
        const uint32_t length = table[i].length & kIodExtentMaxLength;
        // The assertions only where the plain test fails: called after every step of the long
        // runs, a gtest assertion per extent cost more than the edits themselves.
        if (table[i].start != at || length == 0) {
            ASSERT_EQ(table[i].start, at) << "extent " << i;
            ASSERT_GT(length, 0u) << "extent " << i;
        }
        at += length;
    }
    ASSERT_EQ(at, iod_get_size(const_cast<io_diff*>(d)));
}

// Random writes, inserts, deletes and resizes; after each, random reads agree with the model.
void RandomOverlayEdits(io_diff* diff, Bytes& model, std::mt19937& rng, int ops) {
    for (int step = 0; step < ops; ++step) {
        const uint32_t size = uint32_t(model.size());
        const int kind = int(rng() % 10);
        const uint32_t off = uint32_t(rng() % (size + 50));
        const uint32_t len = 1 + uint32_t(rng() % (rng() % 8 == 0 ? 3000 : 40));
        const Bytes data = Pattern(len, rng());
        ResultCode err = 0;
        if (kind < 3) { // write
            ASSERT_EQ(iod_write(diff, data.data(), len, off, &err), len);
            if (model.size() < size_t(off) + len)
                model.resize(size_t(off) + len, 0);
            std::copy(data.begin(), data.end(), model.begin() + off);
        } else if (kind < 6) { // insert
            ASSERT_EQ(iod_insert(diff, data.data(), len, off, &err), len);
            if (off >= size) {
                model.resize(off, 0);
                model.insert(model.end(), data.begin(), data.end());
            } else {
                model.insert(model.begin() + off, data.begin(), data.end());
            }
        } else if (kind < 9) { // delete
            ASSERT_EQ(iod_delete(diff, off, len), 0u);
            if (off < size)
                model.erase(model.begin() + off, model.begin() + std::min(size, off + len));
        } else { // resize
            const uint32_t n = uint32_t(rng() % (size + 200));
            ASSERT_EQ(iod_change_size(diff, n), 0u);
            model.resize(n, 0);
        }
        ASSERT_EQ(iod_get_size(diff), model.size()) << "after step " << step;
        ASSERT_NO_FATAL_FAILURE(ExpectTableSound(diff));
        if (!model.empty()) {
            const uint32_t roff = uint32_t(rng() % model.size());
            const uint32_t rlen = 1 + uint32_t(rng() % 200);
            Bytes got(rlen);
            err = 0;
            const uint32_t n = iod_read(diff, got.data(), rlen, roff, &err);
            const uint32_t want = std::min<uint32_t>(rlen, uint32_t(model.size()) - roff);
            ASSERT_EQ(n, want) << "after step " << step;
            EXPECT_EQ(err, want < rlen ? kErrFileEnd : 0u);
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + roff))
                << "read [" << roff << ", +" << rlen << ") after step " << step;
        }
    }
}

TEST(IoDiff, RandomEditsAgreeWithAVectorAlsoAfterWritingOut) {
    testsupport::ScopedDir dir;
    const Bytes base = Pattern(20000, 7);
    testsupport::WriteAll(dir / "base.bin", base);
    VFile file;
    ASSERT_EQ(file.Init((dir / "base.bin").c_str()), 0u);
    ASSERT_EQ(file.Open(VFile::kRead), 0u);
    zuv_io fileIo{};
    ASSERT_EQ(zuv_io_get_from_vfile(&file, &fileIo), uint32_t(VFile::kRead));

    CountingMem mem;
    io_diff* diff = nullptr;
    iod_open_params p{fileIo, {}, &mem.mem};
    ASSERT_EQ(iod_open(&p, &diff), 0u);
    zuv_io io{};
    iod_get_io(diff, &io);
    Bytes model = base;
    std::mt19937 rng(12345);
    ASSERT_NO_FATAL_FAILURE(RandomOverlayEdits(diff, model, rng, 10000));
    ASSERT_EQ(ReadWhole(io), model);

    // Written out to a new file and based on it, the overlay holds the same bytes in one extent.
    VFile out;
    ASSERT_EQ(out.Init((dir / "out.bin").c_str()), 0u);
    ASSERT_EQ(out.Create(), 0u);
    ASSERT_EQ(out.Open(VFile::kReadWrite), 0u);
    zuv_io outIo{};
    ASSERT_EQ(zuv_io_get_from_vfile(&out, &outIo), uint32_t(VFile::kReadWrite));
    ASSERT_EQ(copy_data(&outIo, &io, &mem.mem), 0u);
    iod_reset_to_new_base(diff, &outIo);
    EXPECT_LE(diff->count, 1u);
    EXPECT_EQ(ReadWhole(io), model);
    ASSERT_EQ(out.Close(), 0u);
    EXPECT_EQ(testsupport::ReadAll(dir / "out.bin"), model);
    iod_discard(&diff);
    EXPECT_EQ(mem.live, 0);
    ASSERT_EQ(file.Close(), 0u);
}

// Logical offsets at which the overlay's chunks begin, the first excluded.
std::vector<uint32_t> ChunkStarts(const io_diff* d) {
    std::vector<uint32_t> starts;
    uint32_t at = 0;
    for (uint32_t c = 0; c < d->chunk_count; ++c) {
        if (c > 0)
            starts.push_back(at);
        const iod_chunk* ch = d->chunks[c];
        const iod_extent& last = ch->extents[ch->count - 1];
        at += last.start + (last.length & kIodExtentMaxLength);
    }
    return starts;
}

// An edit on the overlay and on the model; length 0 means a size change to off.
enum class Edit { kWrite, kInsert, kDelete, kResize };

void Apply(io_diff* diff, Bytes& model, Edit edit, uint32_t off, const Bytes& data) {
    const uint32_t len = uint32_t(data.size());
    ResultCode err = 0;
    switch (edit) {
    case Edit::kWrite:
        ASSERT_EQ(iod_write(diff, data.data(), len, off, &err), len);
        if (model.size() < size_t(off) + len)
            model.resize(size_t(off) + len, 0);
        std::copy(data.begin(), data.end(), model.begin() + off);
        break;
    case Edit::kInsert:
        ASSERT_EQ(iod_insert(diff, data.data(), len, off, &err), len);
        if (off > model.size())
            model.resize(off, 0);
        model.insert(model.begin() + off, data.begin(), data.end());
        break;
    case Edit::kDelete:
        ASSERT_EQ(iod_delete(diff, off, len), 0u);
        if (off < model.size())
            model.erase(model.begin() + off,
                        model.begin() + std::min<size_t>(model.size(), size_t(off) + len));
        break;
    case Edit::kResize:
        ASSERT_EQ(iod_change_size(diff, off), 0u);
        model.resize(off, 0);
        break;
    }
}

void ExpectReadAgrees(io_diff* diff, const Bytes& model, uint32_t off, uint32_t len) {
    Bytes got(len);
    ResultCode err = 0;
    const uint32_t n = iod_read(diff, got.data(), len, off, &err);
    const uint32_t want = off >= model.size() ? 0 : std::min<uint32_t>(len, model.size() - off);
    ASSERT_EQ(n, want) << "read [" << off << ", +" << len << ")";
    EXPECT_EQ(err, want < len ? kErrFileEnd : 0u);
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + off))
        << "read [" << off << ", +" << len << ")";
}

// Mostly small insertions, as typing into a stream makes them, so that the table runs to
// thousands of extents over many chunks; overwrites, deletions (some across many chunks) and
// size changes between them; reads at random places after each edit and whole reads now and
// then.
TEST(IoDiff, ManyEditsOverManyChunksAgreeWithAVector) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Overlay o(Pattern(300000, seed));
        Bytes model = o.base.bytes;
        std::mt19937 rng(seed);
        uint32_t mostExtents = 0, mostChunks = 0;
        for (int step = 0; step < 12000; ++step) {
            const uint32_t size = uint32_t(model.size());
            const uint32_t roll = rng() % 100;
            const uint32_t off = uint32_t(rng() % (size + 30));
            const uint32_t len = 1 + uint32_t(rng() % 16);
            if (roll < 70) {
                ASSERT_NO_FATAL_FAILURE(
                    Apply(o.diff, model, Edit::kInsert, off, Pattern(len, rng())));
            } else if (roll < 85) {
                const uint32_t n = rng() % 20 == 0 ? 1 + rng() % 2000 : len;
                ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kWrite, off, Pattern(n, rng())));
            } else if (roll < 99) {
                // Now and then a wide deletion, through whole chunks.
                const uint32_t n = rng() % 10 == 0 ? 1 + rng() % 3000 : len;
                ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kDelete, off, Bytes(n)));
            } else {
                const uint32_t n = size - std::min(size, uint32_t(rng() % 3000)) +
                                   (rng() % 2 ? uint32_t(rng() % 3000) : 0);
                ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kResize, n, {}));
            }
            ASSERT_EQ(iod_get_size(o.diff), model.size()) << "after step " << step;
            mostExtents = std::max(mostExtents, o.diff->count);
            mostChunks = std::max(mostChunks, o.diff->chunk_count);
            for (int k = 0; k < 2; ++k)
                ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model,
                                                         uint32_t(rng() % (model.size() + 10)),
                                                         1 + uint32_t(rng() % 300)))
                    << "after step " << step;
            if (step % 1000 == 999) {
                ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff)) << "after step " << step;
                ASSERT_EQ(ReadWhole(o.io), model) << "after step " << step;
            }
        }
        EXPECT_GT(mostExtents, 3000u);
        EXPECT_GT(mostChunks, 30u);
        // Deleting most of the stream in small bites leaves no trail of near-empty chunks.
        while (model.size() > 20000) {
            const uint32_t off = uint32_t(rng() % model.size());
            ASSERT_NO_FATAL_FAILURE(
                Apply(o.diff, model, Edit::kDelete, off, Bytes(1 + rng() % 400)));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff));
        EXPECT_LE(o.diff->chunk_count, 2 * o.diff->count / kIodMergeBelow + 2)
            << o.diff->count << " extents";
        ASSERT_EQ(ReadWhole(o.io), model);
    }
}

// Edits that begin or end exactly where a chunk begins: the extent before the boundary lives
// in another chunk than the one after it.
TEST(IoDiff, EditsAtChunkBoundariesAgreeWithAVector) {
    const Edit edits[] = {Edit::kInsert, Edit::kWrite, Edit::kDelete};
    for (Edit edit : edits) {
        for (int32_t shift : {-3, -1, 0, 1}) {
            SCOPED_TRACE("edit " + std::to_string(int(edit)) + " shift " + std::to_string(shift));
            Overlay o(Pattern(40000, 5));
            Bytes model = o.base.bytes;
            // Memory extents between base stretches: every other extent is in memory.
            for (uint32_t at = 39000; at >= 100; at -= 100)
                ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kInsert, at, Pattern(3, at)));
            ASSERT_GT(o.diff->chunk_count, 3u);
            std::mt19937 rng(7);
            for (int round = 0; round < 3; ++round) {
                for (uint32_t start : ChunkStarts(o.diff)) {
                    const uint32_t off = uint32_t(int32_t(start) + shift);
                    const uint32_t len = edit == Edit::kDelete ? 1 + rng() % 8 : 2 + rng() % 5;
                    ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, edit, off, Pattern(len, off)));
                }
                ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff));
                ASSERT_EQ(ReadWhole(o.io), model);
            }
        }
    }
}

// Reads that follow one another, as records are read, start where the last read ended; an
// edit right there, or anywhere before it, must not leave a later read on the old place.
TEST(IoDiff, ReadsInStreamOrderAndEditsBetweenThem) {
    Overlay o(Pattern(30000, 9));
    Bytes model = o.base.bytes;
    for (uint32_t at = 29000; at >= 50; at -= 50)
        ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kInsert, at, Pattern(2, at)));
    ASSERT_GT(o.diff->chunk_count, 3u);
    std::mt19937 rng(11);
    uint32_t off = 0;
    for (int step = 0; off < model.size(); ++step) {
        const uint32_t len = 1 + rng() % 60;
        ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model, off, len));
        // Now and then an edit where the last read ended, before it, or a step back.
        switch (step % 7) {
        case 2:
            ASSERT_NO_FATAL_FAILURE(
                Apply(o.diff, model, Edit::kInsert, off + len / 2, Pattern(3, off)));
            break;
        case 4:
            ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kDelete, off / 2, Pattern(5, 0)));
            break;
        case 5:
            ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kWrite, off, Pattern(4, off)));
            break;
        case 6:
            ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model, off / 3, len));
            break;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model, off, len));
        off += len;
    }
    // Shrunk to below the last read, then read again at the end and past it.
    const uint32_t cut = uint32_t(model.size() / 2);
    ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, Edit::kResize, cut, {}));
    ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model, cut - 10, 30));
    ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff));
    ASSERT_EQ(ReadWhole(o.io), model);
}

// In a table of many chunks, a failed allocation (for a split's chunk, a grown directory or a
// buffer) leaves stream and table as they were, and later edits go on from there.
TEST(IoDiff, FailedAllocationsInAManyChunkTableChangeNothing) {
    Overlay o(Pattern(100000, 8));
    Bytes model = o.base.bytes;
    std::mt19937 rng(31);
    for (int step = 0; step < 4000; ++step) {
        const Edit edit = step % 4 == 3 ? Edit::kWrite : Edit::kInsert;
        ASSERT_NO_FATAL_FAILURE(Apply(o.diff, model, edit, uint32_t(rng() % model.size()),
                                      Pattern(1 + rng() % 8, rng())));
    }
    ASSERT_GT(o.diff->chunk_count, 20u);
    int failed = 0;
    // The table before each edit is kept as it is copied out (one block copy); only a failed
    // edit's is turned into extents for the comparison.
    std::vector<iod_extent> tableBefore;
    std::vector<Ext> before, after;
    for (int step = 0; step < 3000; ++step) {
        const Edit edit = Edit(rng() % 3);
        const uint32_t off = uint32_t(rng() % (model.size() + 20));
        const Bytes data = Pattern(1 + rng() % 12, rng());
        o.mem.failAt = o.mem.calls + 1 + int(rng() % 3); // one of the next allocations fails
        o.mem.persistent = false;
        tableBefore = Table(o.diff);
        ResultCode err = 0;
        bool ok = true;
        if (edit == Edit::kDelete) {
            const ResultCode rc = iod_delete(o.diff, off, uint32_t(data.size()));
            ok = rc == 0;
            if (!ok) {
                EXPECT_EQ(rc, kErrNoMemory);
            }
        } else {
            const uint32_t n =
                edit == Edit::kWrite
                    ? iod_write(o.diff, data.data(), uint32_t(data.size()), off, &err)
                    : iod_insert(o.diff, data.data(), uint32_t(data.size()), off, &err);
            ok = n == data.size();
            if (!ok) {
                EXPECT_EQ(n, 0u);
                EXPECT_EQ(err, kErrNoMemory);
            }
        }
        o.mem.failAt = 0;
        if (!ok) {
            ++failed;
            ExtentsOf(tableBefore, before);
            ExtentsInto(o.diff, after);
            ASSERT_EQ(after, before) << "a failed edit changed the table at " << step;
        } else if (edit == Edit::kWrite) {
            if (model.size() < off + data.size())
                model.resize(off + data.size(), 0);
            std::copy(data.begin(), data.end(), model.begin() + off);
        } else if (edit == Edit::kInsert) {
            if (off > model.size())
                model.resize(off, 0);
            model.insert(model.begin() + off, data.begin(), data.end());
        } else if (off < model.size()) {
            model.erase(model.begin() + off,
                        model.begin() + std::min(model.size(), off + data.size()));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff)) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(ExpectReadAgrees(o.diff, model, off > 50 ? off - 50 : 0, 120));
    }
    EXPECT_GT(failed, 100);
    ASSERT_EQ(ReadWhole(o.io), model);
}

// A checkpoint puts the stream back after edits of every kind over many chunks (in-place writes
// into edited bytes among them), frees what it kept when released instead, and taking one
// under each failing allocation changes nothing and keeps nothing.
TEST(IoDiff, ACheckpointPutsTheStreamBackOrIsReleased) {
    Overlay o(Pattern(60000, 4));
    Bytes model = o.base.bytes;
    std::mt19937 rng(17);
    auto randomEdits = [&](int n, Bytes& m) {
        for (int step = 0; step < n; ++step) {
            const uint32_t off = uint32_t(rng() % (m.size() + 10));
            const Edit edit = Edit(rng() % 3);
            const Bytes data = Pattern(1 + rng() % 40, rng());
            ASSERT_NO_FATAL_FAILURE(Apply(o.diff, m, edit, off, data));
        }
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(randomEdits(800, model));
        const long liveBefore = o.mem.live;
        iod_checkpoint kept{};
        ASSERT_EQ(kResultOk, iod_checkpoint_take(o.diff, &kept));
        Bytes edited = model;
        ASSERT_NO_FATAL_FAILURE(randomEdits(round % 2 ? 3 : 900, edited));
        if (round % 3 == 2) {
            iod_checkpoint_release(o.diff, &kept);
            model = edited;
        } else {
            iod_checkpoint_restore(o.diff, &kept);
        }
        EXPECT_EQ(nullptr, kept.chunks);
        ASSERT_NO_FATAL_FAILURE(ExpectTableSound(o.diff));
        ASSERT_EQ(ReadWhole(o.io), model);
        if (round % 3 != 2) {
            // The table and bytes of the abandoned edits are freed with it.
            EXPECT_LE(o.mem.live, liveBefore + 1);
        }
    }
    for (int n = 1;; ++n) {
        const long liveBefore = o.mem.live;
        o.mem.failAt = o.mem.calls + n;
        iod_checkpoint kept{};
        const ResultCode rc = iod_checkpoint_take(o.diff, &kept);
        const bool reached = o.mem.calls >= o.mem.failAt;
        o.mem.failAt = 0;
        if (!reached) {
            ASSERT_EQ(kResultOk, rc);
            iod_checkpoint_release(o.diff, &kept);
            EXPECT_EQ(liveBefore, o.mem.live);
            EXPECT_GT(n, 10);
            break;
        }
        ASSERT_EQ(kErrNoMemory, rc) << n;
        EXPECT_EQ(nullptr, kept.chunks);
        EXPECT_EQ(liveBefore, o.mem.live) << n;
    }
    ASSERT_EQ(ReadWhole(o.io), model);
}

TEST(IoDiff, FailedAllocationsLeaveTheStreamUnchanged) {
    Overlay o(Pattern(5000, 3));
    Bytes model = o.base.bytes;
    std::mt19937 rng(99);
    ASSERT_NO_FATAL_FAILURE(RandomOverlayEdits(o.diff, model, rng, 300));
    o.mem.FailFrom(o.mem.calls + 1); // every allocation from here on fails
    for (int step = 0; step < 300; ++step) {
        const uint32_t off = uint32_t(rng() % (model.size() + 20));
        const Bytes data = Pattern(1 + rng() % 50, rng());
        ResultCode err = 0;
        const uint32_t n =
            (step % 3 == 0)   ? iod_write(o.diff, data.data(), uint32_t(data.size()), off, &err)
            : (step % 3 == 1) ? iod_insert(o.diff, data.data(), uint32_t(data.size()), off, &err)
                              : uint32_t(iod_change_size(o.diff, uint32_t(model.size() + 30)));
        if (step % 3 != 2 && n == 0) {
            EXPECT_EQ(err, kErrNoMemory);
        }
        if (step % 3 == 2 && n != 0) {
            EXPECT_EQ(n, kErrNoMemory);
        }
        if ((step % 3 != 2 && n == 0) || (step % 3 == 2 && n != 0)) {
            ASSERT_EQ(ReadWhole(o.io), model) << "a failed edit changed the stream";
            continue;
        }
        // An edit that needed no memory (inside one buffer) went through: follow it.
        if (step % 3 == 0) {
            if (model.size() < off + data.size())
                model.resize(off + data.size(), 0);
            std::copy(data.begin(), data.end(), model.begin() + off);
        } else if (step % 3 == 1) {
            model.insert(model.begin() + std::min<size_t>(off, model.size()), data.begin(),
                         data.end());
        } else {
            model.resize(model.size() + 30, 0);
        }
        ASSERT_EQ(ReadWhole(o.io), model);
    }
}

TEST(IoDiff, ReadsPastTheEndAndShortBaseReads) {
    Overlay o(Pattern(100, 5));
    uint8_t buf[64];
    ResultCode err = 0;
    EXPECT_EQ(iod_read(o.diff, buf, 64, 80, &err), 20u);
    EXPECT_EQ(err, kErrFileEnd);
    err = 0;
    EXPECT_EQ(iod_read(o.diff, buf, 10, 100, &err), 0u);
    EXPECT_EQ(err, kErrFileEnd);
    // The base lost bytes under the overlay: the read stops before that extent, with the
    // base's reason.
    const uint8_t one = 7;
    ASSERT_EQ(iod_insert(o.diff, &one, 1, 50, &err), 1u);
    o.base.bytes.resize(60);
    err = 0;
    EXPECT_EQ(iod_read(o.diff, buf, 64, 30, &err), 21u);
    EXPECT_EQ(err, kErrFileEnd);
}

// A page cache over a file, beside the vector it should equal.
struct CacheOverFile {
    testsupport::ScopedDir dir;
    std::string path;
    VFile file;
    zuv_io fileIo{};
    CountingMem mem;
    io_cache* cache = nullptr;
    zuv_io io{};

    CacheOverFile(const Bytes& content, uint32_t pages, bool write_through = false)
        : path(dir / "stream.bin") {
        testsupport::WriteAll(path, content);
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        EXPECT_EQ(file.Open(VFile::kReadWrite), 0u);
        EXPECT_EQ(zuv_io_get_from_vfile(&file, &fileIo), uint32_t(VFile::kReadWrite));
        ioc_open_params p{fileIo, &mem.mem, pages, write_through};
        EXPECT_EQ(ioc_open(&p, &cache), 0u);
        ioc_get_io(cache, &io);
    }
    ~CacheOverFile() {
        ioc_discard(&cache);
        EXPECT_EQ(mem.live, 0);
        (void)file.Close(); // the test has checked what it needed
    }
};

TEST(IoCache, RandomIoThroughOneAndThreePagesAgreesWithAVector) {
    for (uint32_t setup = 0; setup < 4; ++setup) {
        // One or three pages, writes kept in the pages or let through where whole.
        const uint32_t pages = setup % 2 == 0 ? 1u : 3u;
        const bool write_through = setup >= 2;
        SCOPED_TRACE("pages " + std::to_string(pages) + (write_through ? ", through" : ""));
        Bytes model = Pattern(150000, 11);
        CacheOverFile c(model, pages, write_through);
        ASSERT_EQ(c.cache->page_count, pages);
        std::mt19937 rng(pages * 1000 + 1);
        for (int step = 0; step < 10000; ++step) {
            const uint32_t size = uint32_t(model.size());
            const int kind = int(rng() % 20);
            const uint32_t off = uint32_t(rng() % (size + 40000));
            const uint32_t len = 1 + uint32_t(rng() % (rng() % 4 == 0 ? 70000 : 300));
            ResultCode err = 0;
            if (kind < 8) {
                const Bytes data = Pattern(len, rng());
                ASSERT_EQ(ioc_write(c.cache, data.data(), len, off, &err), len);
                if (model.size() < size_t(off) + len)
                    model.resize(size_t(off) + len, 0);
                std::copy(data.begin(), data.end(), model.begin() + off);
            } else if (kind < 19) {
                Bytes got(len);
                const uint32_t n = ioc_read(c.cache, got.data(), len, off, &err);
                const uint32_t want = off >= size ? 0 : std::min(len, size - off);
                ASSERT_EQ(n, want) << "step " << step;
                EXPECT_EQ(err, want < len ? kErrFileEnd : 0u) << "step " << step;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + off))
                    << "read [" << off << ", +" << len << ") at step " << step;
            } else {
                // Shrinking and growing: bytes cut off come back as zeros.
                const uint32_t n = uint32_t(rng() % (size + 100000));
                ASSERT_EQ(ioc_change_size(c.cache, n), 0u);
                model.resize(n, 0);
            }
            ASSERT_EQ(ioc_get_size(c.cache), model.size());
            if (step % 2500 == 2499) {
                ASSERT_EQ(ioc_flush(c.cache), 0u);
                ASSERT_EQ(c.file.FlushBuffer(), 0u);
                ASSERT_EQ(testsupport::ReadAll(c.path), model) << "file after flush " << step;
                ASSERT_EQ(ReadWhole(c.io), model);
            }
        }
        ASSERT_EQ(ioc_flush(c.cache), 0u);
        ASSERT_EQ(c.file.Close(), 0u);
        EXPECT_EQ(testsupport::ReadAll(c.path), model);
    }
}

TEST(IoCache, EdgeCases) {
    const Bytes content = Pattern(100000, 2);
    {
        CacheOverFile c(content, 2);
        uint8_t buf[100];
        ResultCode err = 0;
        EXPECT_EQ(ioc_read(c.cache, buf, 100, 100000 - 40, &err), 40u);
        EXPECT_EQ(err, kErrFileEnd);
        EXPECT_TRUE(std::equal(buf, buf + 40, content.end() - 40));
    }
    {
        // One page: reading at 40,000 evicts page 0, writing it back first when dirty.
        CacheOverFile c(content, 1);
        ResultCode err = 0;
        const uint8_t mark[3] = {0xEE, 0xEF, 0xF0};
        ASSERT_EQ(ioc_write(c.cache, mark, 3, 10, &err), 3u);
        ASSERT_EQ(c.file.FlushBuffer(), 0u);
        EXPECT_EQ(testsupport::ReadAll(c.path), content) << "nothing reaches the file yet";
        uint8_t b;
        ASSERT_EQ(ioc_read(c.cache, &b, 1, 40000, &err), 1u);
        EXPECT_EQ(b, content[40000]);
        ASSERT_EQ(c.file.FlushBuffer(), 0u);
        Bytes want = content;
        std::copy(mark, mark + 3, want.begin() + 10);
        EXPECT_EQ(testsupport::ReadAll(c.path), want);
    }
    {
        // Shrinking drops pages beyond the new size without writing them; the file keeps its
        // size until the flush.
        CacheOverFile c(content, 3);
        ResultCode err = 0;
        const Bytes data(100, 0x55);
        ASSERT_EQ(ioc_write(c.cache, data.data(), 100, 70000, &err), 100u);
        ASSERT_EQ(ioc_change_size(c.cache, 40000), 0u);
        ASSERT_EQ(c.file.FlushBuffer(), 0u);
        EXPECT_EQ(testsupport::ReadAll(c.path), content);
        ASSERT_EQ(ioc_change_size(c.cache, 80000), 0u);
        Bytes want(content.begin(), content.begin() + 40000);
        want.resize(80000, 0);
        EXPECT_EQ(ReadWhole(c.io), want);
        ASSERT_EQ(ioc_flush(c.cache), 0u);
        ASSERT_EQ(c.file.FlushBuffer(), 0u);
        EXPECT_EQ(testsupport::ReadAll(c.path), want);
    }
    {
        // A write far past the end of an empty stream: the gap reads as zeros, not as bytes a
        // page held before.
        CacheOverFile c(content, 1);
        ResultCode err = 0;
        uint8_t b;
        ASSERT_EQ(ioc_read(c.cache, &b, 1, 5, &err), 1u); // page 0 now holds data
        ASSERT_EQ(ioc_change_size(c.cache, 0), 0u);
        const uint8_t x = 0x77;
        ASSERT_EQ(ioc_write(c.cache, &x, 1, 100, &err), 1u);
        Bytes want(101, 0);
        want[100] = 0x77;
        EXPECT_EQ(ReadWhole(c.io), want);
    }
}

// Which page a miss reuses: one that lost its data to a shrink before any that holds data,
// then the least recently used.
TEST(IoCache, ReusesEmptiedPagesThenTheLeastRecentlyUsed) {
    const Bytes content = Pattern(5 * kIoCachePageSize, 4);
    auto cached = [](const CacheOverFile& c) {
        std::string pages;
        for (uint32_t i = 0; i < 5; ++i)
            pages += c.cache->directory[i] ? char('0' + i) : '.';
        return pages;
    };
    auto touch = [](CacheOverFile& c, uint32_t page) {
        uint8_t b;
        ResultCode err = 0;
        ASSERT_EQ(ioc_read(c.cache, &b, 1, page * kIoCachePageSize, &err), 1u);
    };
    {
        CacheOverFile c(content, 3);
        for (uint32_t page : {0u, 1u, 2u, 0u, 3u})
            touch(c, page);
        EXPECT_EQ(cached(c), "0.23.") << "page 1 was the least recently used";
        touch(c, 2);
        touch(c, 4);
        EXPECT_EQ(cached(c), "..234");
    }
    {
        CacheOverFile c(content, 3);
        for (uint32_t page : {0u, 1u, 2u})
            touch(c, page);
        ASSERT_EQ(ioc_change_size(c.cache, 2 * kIoCachePageSize), 0u); // drops page 2
        ASSERT_EQ(ioc_change_size(c.cache, 5 * kIoCachePageSize), 0u);
        touch(c, 4);
        EXPECT_EQ(cached(c), "01..4") << "the emptied page is reused first";
        touch(c, 3);
        EXPECT_EQ(cached(c), ".1.34");
    }
}

TEST(IoCache, AFlushWritesTheDirtyPagesInStreamOrder) {
    // Pages dirtied in a scrambled order (a page in the middle left clean) reach the base as
    // one ascending pass, with the bytes written.
    VectorStore store(Pattern(6 * kIoCachePageSize, 5));
    struct Logged {
        VectorStore* under;
        std::vector<uint32_t> offsets;
    } logged{&store, {}};
    zuv_io io = store.io;
    io.ctx = &logged;
    io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
        auto* l = static_cast<Logged*>(ctx);
        return l->under->io.read(l->under, buf, len, off, err);
    };
    io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode* err) {
        auto* l = static_cast<Logged*>(ctx);
        l->offsets.push_back(off);
        return l->under->io.write(l->under, data, len, off, err);
    };
    io.get_size = [](void* ctx) {
        return static_cast<Logged*>(ctx)->under->io.get_size(static_cast<Logged*>(ctx)->under);
    };
    io.change_size = [](void* ctx, uint32_t size) {
        return static_cast<Logged*>(ctx)->under->io.change_size(static_cast<Logged*>(ctx)->under,
                                                                size);
    };
    CountingMem mem;
    io_cache* cache = nullptr;
    ioc_open_params p{io, &mem.mem, 6};
    ASSERT_EQ(ioc_open(&p, &cache), 0u);
    Bytes want = store.bytes;
    ResultCode err = 0;
    uint8_t b = 0;
    ASSERT_EQ(ioc_read(cache, &b, 1, 2 * kIoCachePageSize, &err), 1u);
    for (uint32_t page : {4u, 0u, 5u, 1u, 3u}) {
        const uint8_t mark[3] = {uint8_t(page), 0xEE, uint8_t(page + 1)};
        const uint32_t at = page * kIoCachePageSize + 100 * page;
        ASSERT_EQ(ioc_write(cache, mark, 3, at, &err), 3u);
        std::copy(mark, mark + 3, want.begin() + at);
    }
    ASSERT_EQ(ioc_flush(cache), 0u);
    const std::vector<uint32_t> ascending = {0, 1 * kIoCachePageSize, 3 * kIoCachePageSize,
                                             4 * kIoCachePageSize, 5 * kIoCachePageSize};
    EXPECT_EQ(logged.offsets, ascending);
    EXPECT_TRUE(store.bytes == want);
    ioc_discard(&cache);
}

// Whole pages not in memory pass between the caller and the base in one call: a stream read or
// written front to back in large pieces costs one base call a piece. Each case starts from a
// stream of eight pages, with the pages given read into a cache of three first.
TEST(IoCache, WholePagesNotInMemoryPassInOneBaseCall) {
    constexpr uint32_t P = kIoCachePageSize;
    struct Case {
        const char* name;
        bool write;
        bool write_through;
        std::vector<uint32_t> touched; // pages read into memory before
        uint32_t shrink_to;            // 0: none; else the stream is cut to this size before
        uint32_t offset;
        uint32_t length;
        std::vector<uint32_t> base_reads;  // lengths of the base reads the call makes
        std::vector<uint32_t> base_writes; // lengths of the base writes the call makes
    };
    const Case cases[] = {
        {"read, cold", false, false, {}, 0, 0, 8 * P, {8 * P}, {}},
        {"read around a page in memory", false, false, {3}, 0, 0, 8 * P, {3 * P, 4 * P}, {}},
        {"read off the boundaries", false, false, {}, 0, P / 2, 4 * P, {P, 3 * P, P}, {}},
        {"read past a shrink", false, false, {}, 2 * P, 0, 2 * P, {2 * P}, {}},
        {"write, through", true, true, {}, 0, 0, 4 * P, {}, {4 * P}},
        {"write, kept in the pages", true, false, {}, 0, 0, 2 * P, {}, {}},
        {"write around a page in memory", true, true, {1}, 0, 0, 4 * P, {}, {P, 2 * P}},
        {"write off the boundaries", true, true, {}, 0, P / 2, 3 * P, {P, P}, {2 * P}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorStore store(Pattern(8 * P, 31));
        struct Logged {
            VectorStore* under;
            std::vector<uint32_t> reads, writes;
            std::vector<uint32_t> cuts;
        } logged{&store, {}, {}, {}};
        zuv_io io{};
        io.ctx = &logged;
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto* l = static_cast<Logged*>(ctx);
            l->reads.push_back(len);
            return l->under->io.read(l->under, buf, len, off, err);
        };
        io.write = [](void* ctx, const void* data, uint32_t len, uint32_t off, ResultCode* err) {
            auto* l = static_cast<Logged*>(ctx);
            l->writes.push_back(len);
            return l->under->io.write(l->under, data, len, off, err);
        };
        io.get_size = [](void* ctx) {
            auto* l = static_cast<Logged*>(ctx);
            return l->under->io.get_size(l->under);
        };
        io.change_size = [](void* ctx, uint32_t size) {
            auto* l = static_cast<Logged*>(ctx);
            l->cuts.push_back(size);
            return l->under->io.change_size(l->under, size);
        };
        CountingMem mem;
        io_cache* cache = nullptr;
        ioc_open_params p{io, &mem.mem, 3, c.write_through};
        ASSERT_EQ(ioc_open(&p, &cache), 0u);
        Bytes model = store.bytes;
        ResultCode err = 0;
        for (uint32_t page : c.touched) {
            uint8_t b = 0;
            ASSERT_EQ(ioc_read(cache, &b, 1, page * P, &err), 1u);
        }
        if (c.shrink_to != 0) {
            // Cut and grown again: the bytes cut off read as zeros, though the base has them.
            ASSERT_EQ(ioc_change_size(cache, c.shrink_to), 0u);
            ASSERT_EQ(ioc_change_size(cache, 8 * P), 0u);
            std::fill(model.begin() + c.shrink_to, model.end(), 0);
        }
        logged.reads.clear();
        logged.writes.clear();
        if (c.write) {
            const Bytes data = Pattern(c.length, 77);
            ASSERT_EQ(ioc_write(cache, data.data(), c.length, c.offset, &err), c.length);
            std::copy(data.begin(), data.end(), model.begin() + c.offset);
        } else {
            Bytes got(c.length);
            ASSERT_EQ(ioc_read(cache, got.data(), c.length, c.offset, &err), c.length);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + c.offset));
        }
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(logged.reads, c.base_reads);
        EXPECT_EQ(logged.writes, c.base_writes);
        zuv_io through{};
        ioc_get_io(cache, &through);
        EXPECT_EQ(ReadWhole(through), model);
        ASSERT_EQ(ioc_flush(cache), 0u);
        EXPECT_TRUE(store.bytes == model);
        ioc_discard(&cache);
    }
}

// A write let through past a shrink: the base is cut to what it holds valid first, so the
// stretch between reads as zeros there too, as after a write-back of those pages.
TEST(IoCache, AWriteLetThroughPastAShrinkLeavesZerosBetween) {
    constexpr uint32_t P = kIoCachePageSize;
    VectorStore store(Pattern(6 * P, 41));
    CountingMem mem;
    io_cache* cache = nullptr;
    ioc_open_params p{store.io, &mem.mem, 2, true};
    ASSERT_EQ(ioc_open(&p, &cache), 0u);
    ASSERT_EQ(ioc_change_size(cache, P), 0u);
    const Bytes data = Pattern(2 * P, 5);
    ResultCode err = 0;
    ASSERT_EQ(ioc_write(cache, data.data(), 2 * P, 3 * P, &err), 2 * P);
    Bytes want(store.bytes.begin(), store.bytes.begin() + P);
    want.resize(3 * P, 0);
    want.insert(want.end(), data.begin(), data.end());
    zuv_io io{};
    ioc_get_io(cache, &io);
    EXPECT_EQ(ReadWhole(io), want);
    // Pages neither in memory nor written read from the base: zeros there, not the old bytes.
    uint8_t b = 0xFF;
    ASSERT_EQ(ioc_read(cache, &b, 1, 2 * P, &err), 1u);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(ioc_flush(cache), 0u);
    EXPECT_TRUE(store.bytes == want);
    ioc_discard(&cache);
}

TEST(IoCache, AFlushFailingAtEachCallSaysSo) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "stream.bin";
    const Bytes content = Pattern(200000, 21);
    Bytes want;
    VFile* file = nullptr;
    zuv_io fileIo{};
    CountingMem mem;
    io_cache* cache = nullptr;
    auto teardown = [&] {
        ioc_discard(&cache);
        if (file)
            (void)
                file->Close(); // may report the failure injected earlier; the next run starts anew
        delete file;
        file = nullptr;
    };
    auto setup = [&] {
        teardown();
        testsupport::WriteAll(path, content);
        file = new VFile;
        ASSERT_EQ(file->Init(path.c_str()), 0u);
        ASSERT_EQ(file->Open(VFile::kReadWrite), 0u);
        zuv_io_get_from_vfile(file, &fileIo);
        ioc_open_params p{fileIo, &mem.mem, 3};
        ASSERT_EQ(ioc_open(&p, &cache), 0u);
        // Dirty pages at the front, in the middle and past the old end, after a shrink.
        want = content;
        ResultCode err = 0;
        const Bytes a(50000, 0xA1), b(10, 0xB2);
        ASSERT_EQ(ioc_write(cache, a.data(), uint32_t(a.size()), 1000, &err), a.size());
        std::copy(a.begin(), a.end(), want.begin() + 1000);
        ASSERT_EQ(ioc_change_size(cache, 150000), 0u);
        want.resize(150000);
        ASSERT_EQ(ioc_write(cache, b.data(), 10, 180000, &err), 10u);
        want.resize(180010, 0);
        std::copy(b.begin(), b.end(), want.begin() + 180000);
    };
    int reported = 0;
    const int points = testsupport::FailEachCall(
        setup,
        [&]() -> ResultCode {
            OSTX_TRY(ioc_flush(cache));
            return file->FlushBuffer();
        },
        [&](int call, ResultCode rc) {
            // A flush reports success only when the file holds the stream (the file may make
            // good a failed call itself: a failed extension is filled with zeros).
            if (rc == 0) {
                EXPECT_EQ(testsupport::ReadAll(path), want) << "a failed flush reported success";
                return;
            }
            ++reported;
            // The cache still holds everything: a flush without faults completes it.
            ASSERT_EQ(ioc_flush(cache), 0u);
            ASSERT_EQ(file->FlushBuffer(), 0u);
            EXPECT_EQ(testsupport::ReadAll(path), want);
            (void)call;
        });
    EXPECT_GT(points, 10);
    EXPECT_GT(reported, points / 2);
    teardown();
    EXPECT_EQ(mem.live, 0);
}

TEST(ZuvIo, ValueTransfersAndTheAdapter) {
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "v.bin", Bytes(16, 0));
    VFile f;
    ASSERT_EQ(f.Init((dir / "v.bin").c_str()), 0u);
    ASSERT_EQ(f.Open(VFile::kReadWrite), 0u);
    zuv_io io{};
    ASSERT_EQ(zuv_io_get_from_vfile(&f, &io), uint32_t(VFile::kReadWrite));
    ASSERT_NE(io.write, nullptr);
    EXPECT_EQ(io.get_base, nullptr);
    ASSERT_EQ(io_write_le16(&io, 0, 0x1234), 0u);
    ASSERT_EQ(io_write_le16(&io, 2, 0xABCD), 0u);
    ASSERT_EQ(io_write_le32(&io, 4, 0xDEADBEEF), 0u);
    uint8_t dbl[8];
    const double pi = 3.25;
    std::memcpy(dbl, &pi, 8); // the test host is little-endian, as the store
    ResultCode err = 0;
    ASSERT_EQ(io.write(io.ctx, dbl, 8, 8, &err), 8u);
    ASSERT_EQ(f.FlushBuffer(), 0u);
    const Bytes raw = testsupport::ReadAll(dir / "v.bin");
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 8),
              (Bytes{0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE, 0xAD, 0xDE}));
    uint16_t a = 0, b = 0;
    uint32_t w = 0;
    double d = 0;
    ASSERT_EQ(io_read_le16(&io, 0, &a), 0u);
    EXPECT_EQ(a, 0x1234);
    ASSERT_EQ(io_read_le16x2(&io, 0, &a, &b), 0u);
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0xABCD);
    ASSERT_EQ(io_read_le32(&io, 4, &w), 0u);
    EXPECT_EQ(w, 0xDEADBEEFu);
    ASSERT_EQ(io_read_le64(&io, 8, &d), 0u);
    EXPECT_EQ(d, 3.25);
    // Short reads at the end report the store's code.
    EXPECT_EQ(io_read_le32(&io, 14, &w), kErrFileEnd);
    EXPECT_EQ(io_read_le64(&io, 12, &d), kErrFileEnd);
    EXPECT_EQ(io_read_le16(&io, 16, &a), kErrFileEnd);
    ASSERT_EQ(f.Close(), 0u);

    // Read-only: no write or change_size, and a write says so.
    ASSERT_EQ(f.Open(VFile::kRead), 0u);
    ASSERT_EQ(zuv_io_get_from_vfile(&f, &io), uint32_t(VFile::kRead));
    EXPECT_EQ(io.write, nullptr);
    EXPECT_EQ(io.change_size, nullptr);
    EXPECT_EQ(io_write_le16(&io, 0, 1), kErrNotImplemented);
    ASSERT_EQ(f.Close(), 0u);
}

TEST(ZuvIo, LayersAnswerTheirKindAndAskTheirBase) {
    CountingMem mem;
    VectorStore store(Pattern(1000, 4));
    io_cache* cache = nullptr;
    ioc_open_params cp{store.io, &mem.mem, 2};
    ASSERT_EQ(ioc_open(&cp, &cache), 0u);
    zuv_io cacheIo{};
    ioc_get_io(cache, &cacheIo);
    io_diff* diff = nullptr;
    iod_open_params dp{cacheIo, {}, &mem.mem};
    ASSERT_EQ(iod_open(&dp, &diff), 0u);
    zuv_io diffIo{};
    iod_get_io(diff, &diffIo);

    EXPECT_EQ(zuv_io_get_layer(&diffIo, zuv_io_kind_diff), &diffIo);
    const zuv_io* c = zuv_io_get_layer(&diffIo, zuv_io_kind_cache);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ctx, cache);
    EXPECT_EQ(zuv_io_get_layer(&diffIo, zuv_io_kind_enc), nullptr);
    EXPECT_EQ(zuv_io_get_layer(&cacheIo, zuv_io_kind_diff), nullptr);
    EXPECT_EQ(zuv_io_get_layer(&store.io, zuv_io_kind_cache), nullptr);
    EXPECT_EQ(ReadWhole(diffIo), store.bytes);

    iod_discard(&diff);
    ioc_discard(&cache);
    EXPECT_EQ(diff, nullptr);
    EXPECT_EQ(cache, nullptr);
    iod_discard(&diff); // nothing for null
    ioc_discard(&cache);
    EXPECT_EQ(mem.live, 0);
}

TEST(ZuvIo, CopyDataThroughEachBufferKind) {
    struct Case {
        size_t available;
        int failFrom; // allocations of the copy buffer that fail from this call on
        uint32_t size;
    };
    const Case cases[] = {
        {1 << 20, 0, 300000}, // a heap buffer of half the available figure, several rounds
        {20000, 0, 300000},   // a buffer of 10,000 bytes
        {1000, 0, 3000},      // below 8,192: the small stack buffer
        {1 << 20, 1, 100000}, // no heap at all: the stack buffer
        {1 << 20, 0, 0},      // an empty source copies nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("available " + std::to_string(k.available) + " size " +
                     std::to_string(k.size));
        CountingMem mem;
        mem.available = k.available;
        mem.FailFrom(k.failFrom);
        VectorStore src(Pattern(k.size, 8)), dst;
        ASSERT_EQ(copy_data(&dst.io, &src.io, &mem.mem), 0u);
        EXPECT_EQ(dst.bytes, src.bytes);
        EXPECT_EQ(mem.live, 0);
    }
    // A short read ends the copy with the source's reason.
    CountingMem mem;
    VectorStore src(Pattern(5000, 9)), dst;
    src.io.get_size = [](void*) { return 6000u; };
    EXPECT_EQ(copy_data(&dst.io, &src.io, &mem.mem), kErrFileEnd);
    EXPECT_EQ(mem.live, 0);
}

} // namespace

// BIFF8 cell references as formula tokens hold them: the row word, then the column word with
// the relative flags, each little-endian; shared encoding keeps relative parts as offsets.
TEST(BiffCellRef, PacksRowAndColumnWords) {
    struct Case {
        const char* what;
        int context;
        int32_t row, col;
        uint8_t rowRel, colRel;
        uint16_t rowWord, colWord;
    } cases[] = {
        {"absolute", 0, 7, 3, 0, 0, 7, 3},
        {"relative row", 0, 2, 3, 1, 0, 12, 0x8003},
        {"relative column", 0, 7, -1, 0, 1, 7, 0x4000 | 4},
        {"both relative", 1, -2, 2, 1, 1, 8, 0xC000 | 7},
        {"shared: offsets kept", 2, -2, -1, 1, 1, 0xFFFE, 0xC000 | 0xFF},
        {"shared: absolute parts as they are", 2, 9, 4, 0, 0, 9, 4},
        {"row beyond 16 bits keeps its low bits", 0, 0x10005, 0, 0, 0, 5, 0},
    };
    const biff_ref_writer_t cell{10, 5, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        biff_ref_writer_t writer = cell;
        writer.context = c.context;
        xls_cell_ref_t ref{nullptr, c.row, c.col, c.rowRel, c.colRel};
        uint8_t col[2] = {0xAA, 0xAA}, row[2] = {0xAA, 0xAA};
        put_biff_cell_ref(&writer, &ref, col, row);
        EXPECT_EQ(get_ule16(row), c.rowWord);
        EXPECT_EQ(get_ule16(col), c.colWord);
    }
}

} // namespace test_io
