// Writes and insertions put aside by the edit overlay: the bytes go to the second store through
// the spill callback and are read back from there, every later edit (write, insert, delete, cut)
// over them keeps the stream right, and a failed spill or allocation changes nothing. Each case
// is checked against a plain byte vector.
#include "counting-mem.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/zuv-io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace test_io_aside {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

struct Store {
    Bytes bytes;
    zuv_io io{};
    explicit Store(Bytes b = {}) : bytes(std::move(b)) {
        io.read = [](void* ctx, void* buf, uint32_t len, uint32_t off, ResultCode* err) {
            auto& v = static_cast<Store*>(ctx)->bytes;
            uint32_t n = off >= v.size() ? 0 : uint32_t(std::min<size_t>(len, v.size() - off));
            if (n)
                std::memcpy(buf, v.data() + off, n);
            if (n < len && err)
                *err = kErrFileEnd;
            return n;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes.size()); };
        io.ctx = this;
    }
};

// The second store: spilled bytes are appended; a spill can be made to fail.
struct Aside {
    Store store;
    bool fail = false;
    int spills = 0;
    static ResultCode Spill(void* ctx, const void* data, uint32_t length, uint32_t* position) {
        auto* self = static_cast<Aside*>(ctx);
        if (self->fail)
            return kErrFileDiskFull;
        ++self->spills;
        *position = uint32_t(self->store.bytes.size());
        const auto* p = static_cast<const uint8_t*>(data);
        self->store.bytes.insert(self->store.bytes.end(), p, p + length);
        return kResultOk;
    }
};

struct Overlay {
    CountingMem mem;
    Store base;
    Aside aside;
    io_diff* diff = nullptr;
    Bytes model;
    // Over `with` when given (callbacks that count bytes), else over the counting `mem`.
    explicit Overlay(size_t size, const zuv_mem* with = nullptr)
        : base(Pattern(size, 7)), model(base.bytes) {
        iod_open_params params{};
        params.base = base.io;
        params.mem = with ? with : &mem.mem;
        EXPECT_EQ(iod_open(&params, &diff), 0u);
        iod_set_spill(diff, Aside::Spill, &aside, &aside.store.io);
    }
    ~Overlay() { iod_discard(&diff); }
    Bytes Read() {
        Bytes out(iod_get_size(diff));
        ResultCode err = 0;
        if (!out.empty()) {
            EXPECT_EQ(iod_read(diff, out.data(), uint32_t(out.size()), 0, &err), out.size());
        }
        EXPECT_EQ(err, 0u);
        return out;
    }
    void WriteAside(uint32_t at, const Bytes& data) {
        ResultCode err = 0;
        ASSERT_EQ(iod_write_aside(diff, data.data(), uint32_t(data.size()), at, &err), data.size());
        std::copy(data.begin(), data.end(), model.begin() + at);
    }
    void Write(uint32_t at, const Bytes& data) {
        ResultCode err = 0;
        ASSERT_EQ(iod_write(diff, data.data(), uint32_t(data.size()), at, &err), data.size());
        if (model.size() < at + data.size())
            model.resize(at + data.size());
        std::copy(data.begin(), data.end(), model.begin() + at);
    }
    void Insert(uint32_t at, const Bytes& data) {
        ResultCode err = 0;
        ASSERT_EQ(iod_insert(diff, data.data(), uint32_t(data.size()), at, &err), data.size());
        model.insert(model.begin() + at, data.begin(), data.end());
    }
    void InsertAside(uint32_t at, const Bytes& data) {
        ResultCode err = 0;
        ASSERT_EQ(iod_insert_aside(diff, data.data(), uint32_t(data.size()), at, &err),
                  data.size());
        model.insert(model.begin() + at, data.begin(), data.end());
    }
    void Delete(uint32_t at, uint32_t n) {
        ASSERT_EQ(iod_delete(diff, at, n), 0u);
        model.erase(model.begin() + at, model.begin() + at + n);
    }
    // Bytes the overlay holds in memory.
    uint64_t InMemory() const {
        std::vector<iod_extent> table(diff->count);
        iod_copy_extents(diff, table.data(), uint32_t(table.size()));
        uint64_t n = 0;
        for (const iod_extent& e : table)
            if (e.length & kIodExtentInMemory)
                n += e.length & kIodExtentMaxLength;
        return n;
    }
};

struct AsideCase {
    const char* name;
    std::function<void(Overlay&)> edits;
};

TEST(IoAside, WritesPutAsideReadBackUnderLaterEdits) {
    const Bytes a = Pattern(3000, 1), b = Pattern(500, 2), c = Pattern(40, 3);
    const std::vector<AsideCase> cases = {
        {"over the base", [&](Overlay& o) { o.WriteAside(100, a); }},
        {"the whole stream", [&](Overlay& o) { o.WriteAside(0, Pattern(8000, 4)); }},
        {"inside one memory extent, cut on both sides",
         [&](Overlay& o) {
             o.Write(1000, a);
             o.WriteAside(1200, b);
         }},
        {"from inside one memory extent into the next",
         [&](Overlay& o) {
             o.Write(1000, b);
             o.Insert(1600, c);
             o.Write(1640, b);
             o.WriteAside(1300, Pattern(600, 5));
         }},
        {"at the start of a memory extent, keeping its tail",
         [&](Overlay& o) {
             o.Write(2000, a);
             o.WriteAside(2000, b);
         }},
        {"over an aside stretch, then edits inside it",
         [&](Overlay& o) {
             o.WriteAside(100, a);
             o.WriteAside(600, b);
             o.Write(700, c);
             o.Insert(1500, c);
             o.Delete(2000, 300);
             o.WriteAside(90, c);
         }},
        {"overlapping stretches as a renumbering pass writes them",
         [&](Overlay& o) {
             for (uint32_t at = 0; at + 1000 <= 7000; at += 990)
                 o.WriteAside(at, Pattern(1000, at));
         }},
        {"inserted inside the base and at its start",
         [&](Overlay& o) {
             o.InsertAside(1234, a);
             o.InsertAside(0, b);
         }},
        {"inserted inside a memory extent, cut on both sides",
         [&](Overlay& o) {
             o.Write(1000, a);
             o.InsertAside(1500, b);
             o.Write(1400, c);
         }},
        {"inserted at the start of a memory extent and inside an aside stretch",
         [&](Overlay& o) {
             o.Write(2000, b);
             o.InsertAside(2000, c);
             o.InsertAside(2010, a);
             o.InsertAside(2500, b);
         }},
        {"blocks replaced one after another as a save writes them",
         [&](Overlay& o) {
             for (uint32_t at = 100; at + 700 < o.model.size(); at += 900) {
                 o.Delete(at, 600);
                 o.InsertAside(at, Pattern(800, at));
             }
             o.Delete(50, 2000);
         }},
    };
    for (const AsideCase& k : cases) {
        SCOPED_TRACE(k.name);
        Overlay o(8000);
        k.edits(o);
        EXPECT_TRUE(iod_table_is_sound(o.diff));
        EXPECT_EQ(o.Read(), o.model);
        // Reads in small pieces (through the overlay's cache of the second store) agree.
        Bytes pieces;
        for (uint32_t at = 0; at < o.model.size(); at += 7) {
            uint8_t piece[7];
            ResultCode err = 0;
            const uint32_t n = uint32_t(std::min<size_t>(7, o.model.size() - at));
            ASSERT_EQ(iod_read(o.diff, piece, n, at, &err), n);
            pieces.insert(pieces.end(), piece, piece + n);
        }
        EXPECT_EQ(pieces, o.model);
        // Cutting and growing keep what lies before the cut.
        ASSERT_EQ(iod_change_size(o.diff, 5000), 0u);
        o.model.resize(5000);
        ASSERT_EQ(iod_change_size(o.diff, 5100), 0u);
        o.model.resize(5100, 0);
        EXPECT_EQ(o.Read(), o.model);
        EXPECT_TRUE(iod_table_is_sound(o.diff));
    }
}

TEST(IoAside, PutAsideBytesLeaveMemory) {
    Overlay o(200000);
    for (uint32_t at = 0; at + 65536 <= 200000; at += 65536)
        o.WriteAside(at, Pattern(65536, at));
    for (uint32_t at = 1000; at < 150000; at += 50000)
        o.InsertAside(at, Pattern(20000, at));
    EXPECT_EQ(o.InMemory(), 0u);
    EXPECT_EQ(o.aside.spills, 6);
    EXPECT_EQ(o.Read(), o.model);
}

// A save rewrites a sheet's row blocks in stream order, each put aside inside what an earlier
// edit left in memory (the ROW records and DBCELLs an insert renumbered): every cut leaves a
// head and a tail of one memory extent. The overlay must hold those bytes once, not the whole
// block again at every cut, or a few hundred blocks fill the workbook's memory budget.
TEST(IoAside, CutsOfAMemoryExtentHoldItsBytesOnce) {
    constexpr uint32_t kSize = 400000, kInMemory = 240000;
    struct WalkCase {
        const char* name;
        std::function<void(Overlay&, uint32_t at)> step;
        uint32_t stride;
    };
    const std::vector<WalkCase> cases = {
        {"a block deleted, its new records inserted aside",
         [](Overlay& o, uint32_t at) {
             o.Delete(at, 300);
             o.InsertAside(at, Pattern(500, at));
         },
         1200},
        {"records inserted aside where none stood",
         [](Overlay& o, uint32_t at) { o.InsertAside(at, Pattern(400, at)); }, 1100},
        {"records written aside over the old ones",
         [](Overlay& o, uint32_t at) { o.WriteAside(at, Pattern(300, at)); }, 700},
    };
    for (const WalkCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Four times what the memory extent needs: one copy of its block per cut used it up
        // after a few cuts.
        gdw_budget_mem_t bm{};
        gdw_budget_mem_init(&bm, 4 * size_t(kInMemory));
        {
            Overlay o(kSize, &bm.mem);
            o.Write(1000, Pattern(kInMemory, 3));
            const size_t held_before = bm.held;
            int steps = 0;
            for (uint32_t at = 1500; at + 1000 < 1000 + kInMemory; at += k.stride, ++steps) {
                k.step(o, at);
                if (HasFatalFailure())
                    return;
            }
            EXPECT_GT(steps, 150);
            EXPECT_TRUE(iod_table_is_sound(o.diff));
            EXPECT_EQ(o.Read(), o.model);
            // The extent's bytes only went down (deleted, or put aside); the table grew by its
            // entries (16 bytes each, in chunks) and the second store's read cache.
            EXPECT_LE(bm.held, held_before + 96 * 1024) << "held " << bm.held;
        }
        EXPECT_EQ(bm.held, 0u);
    }
}

// Memory callbacks that add up the bytes each allocation newly takes: an allocation's size, a
// reallocation's growth. Copying a buffer into a new block shows as its size.
struct TakenMem {
    zuv_mem mem{};
    std::map<void*, size_t> sizes;
    uint64_t taken = 0;
    TakenMem() {
        mem.alloc = [](void* id, size_t size) -> void* {
            auto* self = static_cast<TakenMem*>(id);
            void* block = std::malloc(size);
            self->sizes[block] = size;
            self->taken += size;
            return block;
        };
        mem.free = [](void* id, void* block) {
            static_cast<TakenMem*>(id)->sizes.erase(block);
            std::free(block);
        };
        mem.realloc = [](void* id, void* block, size_t size) -> void* {
            auto* self = static_cast<TakenMem*>(id);
            const size_t had = block ? self->sizes[block] : 0;
            void* moved = std::realloc(block, size);
            self->sizes.erase(block);
            self->sizes[moved] = size;
            self->taken += size > had ? size - had : 0;
            return moved;
        };
        mem.available = [](void*) -> size_t { return size_t(1) << 30; };
        mem.mem_ident = this;
    }
};

// An edit that regroups a sheet's row blocks inserts their records one block after another,
// each right after the last; a save then rewrites the blocks in the same order, cutting what
// the edit left at every block. Each cut may copy only a bounded stretch: when the insertions
// had grown one buffer, every cut copied the rest of it (quadratic: at 600 blocks of 700 bytes
// about 300 times the stretch's size).
TEST(IoAside, BlocksInsertedInOrderAreCutAtACostLinearInTheirLength) {
    constexpr uint32_t kBlock = 700, kBlocks = 600, kFrom = 2000;
    struct CutCase {
        const char* name;
        bool spill;
        std::function<void(Overlay&, uint32_t block_start)> cut;
    };
    const std::vector<CutCase> cases = {
        {"records inserted aside inside each block", true,
         [](Overlay& o, uint32_t at) { o.InsertAside(at + 640, Pattern(500, at)); }},
        {"records inserted inside each block, nothing aside", false,
         [](Overlay& o, uint32_t at) { o.InsertAside(at + 640, Pattern(500, at)); }},
        {"part of each block deleted, records inserted aside", true,
         [](Overlay& o, uint32_t at) {
             o.Delete(at + 600, 60);
             o.InsertAside(at + 600, Pattern(400, at));
         }},
        {"part of each block written aside", true,
         [](Overlay& o, uint32_t at) { o.WriteAside(at + 100, Pattern(300, at)); }},
        {"part of each block written over, nothing aside", false,
         [](Overlay& o, uint32_t at) { o.Write(at + 100, Pattern(300, at)); }},
    };
    for (const CutCase& k : cases) {
        SCOPED_TRACE(k.name);
        TakenMem mem;
        {
            Overlay o(20000, &mem.mem);
            if (!k.spill)
                iod_set_spill(o.diff, nullptr, nullptr, nullptr);
            for (uint32_t b = 0; b < kBlocks; ++b) {
                o.Insert(kFrom + b * kBlock, Pattern(kBlock, b));
                if (HasFatalFailure())
                    return;
            }
            mem.taken = 0;
            // Each step leaves the block longer by what it inserted.
            uint32_t at = kFrom;
            for (uint32_t b = 0; b < kBlocks; ++b) {
                const uint32_t size = iod_get_size(o.diff);
                k.cut(o, at);
                if (HasFatalFailure())
                    return;
                at += kBlock + (iod_get_size(o.diff) - size);
            }
            EXPECT_TRUE(iod_table_is_sound(o.diff));
            EXPECT_EQ(o.Read(), o.model);
            const uint64_t stretch = uint64_t(kBlock) * kBlocks;
            EXPECT_LE(mem.taken, 8 * stretch) << "taken " << mem.taken;
        }
        EXPECT_TRUE(mem.sizes.empty());
    }
}

// A spill or an allocation that fails leaves the stream and its table as they were; without a
// spill callback the bytes stay in memory as a plain write.
TEST(IoAside, FailuresChangeNothing) {
    const Bytes data = Pattern(300, 9);
    {
        Overlay o(4000);
        o.Write(1000, Pattern(500, 8));
        const Bytes before = o.Read();
        const uint32_t extents = o.diff->count;
        o.aside.fail = true;
        ResultCode err = 0;
        EXPECT_EQ(iod_write_aside(o.diff, data.data(), 300, 1100, &err), 0u);
        EXPECT_EQ(err, kErrFileDiskFull);
        EXPECT_EQ(o.Read(), before);
        EXPECT_EQ(o.diff->count, extents);
        err = 0;
        EXPECT_EQ(iod_insert_aside(o.diff, data.data(), 300, 1100, &err), 0u);
        EXPECT_EQ(err, kErrFileDiskFull);
        EXPECT_EQ(o.Read(), before);
        EXPECT_EQ(o.diff->count, extents);
    }
    for (int fail = 1; fail <= 6; ++fail) {
        SCOPED_TRACE(std::string("insert, allocation ") + std::to_string(fail));
        Overlay o(4000);
        o.Write(1000, Pattern(500, 8));
        const Bytes before = o.Read();
        o.mem.calls = 0;
        o.mem.FailFrom(fail);
        ResultCode err = 0;
        const uint32_t n = iod_insert_aside(o.diff, data.data(), 300, 1100, &err);
        o.mem.failAt = 0;
        if (n == 0) {
            EXPECT_EQ(err, kErrNoMemory);
            EXPECT_EQ(o.Read(), before);
        } else {
            o.model.insert(o.model.begin() + 1100, data.begin(), data.end());
            EXPECT_EQ(o.Read(), o.model);
        }
        EXPECT_TRUE(iod_table_is_sound(o.diff));
    }
    for (int fail = 1; fail <= 6; ++fail) {
        SCOPED_TRACE(fail);
        Overlay o(4000);
        o.Write(1000, Pattern(500, 8));
        const Bytes before = o.Read();
        o.mem.calls = 0;
        o.mem.FailFrom(fail);
        ResultCode err = 0;
        const uint32_t n = iod_write_aside(o.diff, data.data(), 300, 1100, &err);
        o.mem.failAt = 0;
        if (n == 0) {
            EXPECT_EQ(err, kErrNoMemory);
            EXPECT_EQ(o.Read(), before);
        } else {
            std::copy(data.begin(), data.end(), o.model.begin() + 1100);
            EXPECT_EQ(o.Read(), o.model);
        }
        EXPECT_TRUE(iod_table_is_sound(o.diff));
    }
    {
        Overlay o(4000);
        iod_set_spill(o.diff, nullptr, nullptr, nullptr);
        o.WriteAside(100, data);
        EXPECT_EQ(o.aside.spills, 0);
        EXPECT_EQ(o.InMemory(), 300u);
        EXPECT_EQ(o.Read(), o.model);
    }
}

} // namespace

} // namespace test_io_aside
