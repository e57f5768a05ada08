#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/zuv-io.h"

// The spreadsheet engine's byte stores: random insertions into the edit overlay over a 10 MB
// base followed by one full read (beside the same extents in a std::map), and streams read
// through the page cache, each beside a plain read of the same file in the same run.

namespace {

// Files of a given size, made once per run in a folder that goes when the program ends.
class StreamFiles {
public:
    StreamFiles() {
        char tmpl[] = "/tmp/ostx-bench-sheetio-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr)
            m_folder = tmpl;
    }
    ~StreamFiles() {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    // The path of a file of `size` bytes, made on first use; empty when it cannot be made.
    std::string Get(unsigned size) {
        const std::string path = m_folder + "/s" + std::to_string(size) + ".bin";
        if (m_folder.empty())
            return {};
        if (std::filesystem::exists(path))
            return path;
        VFile f;
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 37 + (i >> 11));
        if (f.Init(path.c_str()) != 0 || f.Create() != 0 || f.Open(VFile::kReadWrite) != 0)
            return {};
        for (unsigned done = 0; done < size;) {
            const unsigned n = std::min<unsigned>(size - done, unsigned(block.size()));
            BenchCheck(f.Write(n, block.data()), "writing a stream file");
            done += n;
        }
        return f.Close() == 0 ? path : std::string();
    }

private:
    std::string m_folder;
};

StreamFiles& Files() {
    static StreamFiles files;
    return files;
}

constexpr unsigned kOverlayBase = 10u << 20;

bool OpenFile(benchmark::State& state, VFile& f, unsigned size, zuv_io* io) {
    const std::string path = Files().Get(size);
    if (path.empty() || f.Init(path.c_str()) != 0 || f.Open(VFile::kRead) != 0) {
        state.SkipWithError("cannot make the stream file");
        return false;
    }
    (void)zuv_io_get_from_vfile(&f, io); // the mode is kRead, as opened
    return true;
}

void ReadAllThrough(const zuv_io& io, std::vector<uint8_t>& buffer, unsigned chunk) {
    const uint32_t size = io.get_size(io.ctx);
    buffer.resize(size);
    for (uint32_t at = 0; at < size;) {
        const uint32_t n = std::min<uint32_t>(chunk ? chunk : size, size - at);
        ResultCode err = 0;
        if (io.read(io.ctx, buffer.data() + at, n, at, &err) != n)
            BenchCheck(err ? err : kErrFailed, "a read");
        at += n;
    }
}

// Bytes the overlay's extent table asks for: chunks in use and the spare, and the directory.
size_t TableBytes(const io_diff* diff) {
    const size_t chunks = diff->chunk_count + (diff->spare ? 1 : 0);
    return chunks * sizeof(iod_chunk) +
           size_t(diff->chunk_capacity) * (sizeof(iod_chunk*) + sizeof(uint32_t)) +
           sizeof(uint32_t);
}

// N random insertions of 1 to 16 bytes anywhere in the stream, then the whole stream read at once.
void BM_SheetOverlayInsertsThenRead(benchmark::State& state) {
    VFile f;
    zuv_io fileIo{};
    if (!OpenFile(state, f, kOverlayBase, &fileIo))
        return;
    zuv_mem mem{};
    BenchCheck(gdw_os_get_mem(&mem));
    const int inserts = int(state.range(0));
    std::vector<uint8_t> buffer;
    uint32_t extents = 0;
    size_t tableBytes = 0;
    for (auto _ : state) {
        io_diff* diff = nullptr;
        iod_open_params p{fileIo, {}, &mem};
        BenchCheck(iod_open(&p, &diff), "iod_open");
        std::mt19937 rng(42);
        const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (int i = 0; i < inserts; ++i) {
            const uint32_t size = iod_get_size(diff);
            const uint32_t n = 1 + rng() % 16;
            ResultCode err = 0;
            if (iod_insert(diff, data, n, rng() % size, &err) != n)
                BenchCheck(err, "an insertion");
        }
        zuv_io io{};
        iod_get_io(diff, &io);
        ReadAllThrough(io, buffer, 0);
        benchmark::DoNotOptimize(buffer.data());
        extents = diff->count;
        tableBytes = TableBytes(diff);
        iod_discard(&diff);
    }
    state.counters["extents"] = double(extents);
    state.counters["table_B_per_extent"] = extents ? double(tableBytes) / extents : 0;
    BenchCheck(f.Close());
}
BENCHMARK(BM_SheetOverlayInsertsThenRead)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The floor for the overlay: the same insertions into a std::map of extents keyed by a random
// position, so that nothing after an insertion moves (the map cannot find a byte offset; it
// only costs what any ordered table of these extents must), then the same full read: the base
// stretches read from the file in order, the inserted buffers copied. Each insertion adds a
// buffer extent and a base stretch, as an insertion into the middle of a base extent does.
struct FloorExtent {
    uint32_t length; // memory extents; a base stretch gets its share of the base at the read
    uint8_t* bytes;  // null for a base stretch
};

void BM_SheetOverlayMapFloor(benchmark::State& state) {
    VFile f;
    zuv_io fileIo{};
    if (!OpenFile(state, f, kOverlayBase, &fileIo))
        return;
    const int inserts = int(state.range(0));
    std::vector<uint8_t> buffer;
    size_t extents = 0;
    for (auto _ : state) {
        std::map<uint64_t, FloorExtent> table;
        table.emplace(0, FloorExtent{0, nullptr});
        std::mt19937 rng(42);
        std::mt19937_64 keys(7);
        const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint32_t size = kOverlayBase;
        uint32_t stretches = 1;
        for (int i = 0; i < inserts; ++i) {
            const uint32_t n = 1 + rng() % 16;
            (void)(rng() % size); // the overlay's offset draw, so that both see the same lengths
            auto* bytes = static_cast<uint8_t*>(std::malloc(n));
            std::memcpy(bytes, data, n);
            const uint64_t key = keys() | 1;
            table.emplace(key, FloorExtent{n, bytes});
            table.emplace(key + 1, FloorExtent{0, nullptr});
            size += n;
            ++stretches;
        }
        buffer.resize(size);
        uint32_t at = 0, baseAt = 0, stretch = 0;
        for (const auto& [key, e] : table) {
            if (e.bytes) {
                std::memcpy(buffer.data() + at, e.bytes, e.length);
                at += e.length;
                continue;
            }
            const uint32_t n =
                ++stretch == stretches ? kOverlayBase - baseAt : kOverlayBase / stretches;
            ResultCode err = 0;
            if (fileIo.read(fileIo.ctx, buffer.data() + at, n, baseAt, &err) != n)
                BenchCheck(err ? err : kErrFailed, "a base read");
            at += n;
            baseAt += n;
        }
        benchmark::DoNotOptimize(buffer.data());
        extents = table.size();
        for (auto& [key, e] : table)
            std::free(e.bytes);
    }
    state.counters["extents"] = double(extents);
    BenchCheck(f.Close());
}
BENCHMARK(BM_SheetOverlayMapFloor)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same 10 MB read at once straight from the file: the peer of the overlay's full read.
void BM_SheetOverlayBaseRead(benchmark::State& state) {
    VFile f;
    zuv_io fileIo{};
    if (!OpenFile(state, f, kOverlayBase, &fileIo))
        return;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        ReadAllThrough(fileIo, buffer, 0);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kOverlayBase);
    BenchCheck(f.Close());
}
BENCHMARK(BM_SheetOverlayBaseRead)->Unit(benchmark::kMillisecond);

// A stream read from start to end in 64 KB requests: through a page cache sized as the
// workbook reader sizes it (range 1 = 0), or with a page for every 32 KB of the stream
// (range 1 = 1); and straight from the file (BM_SheetStreamReadDirect).
constexpr unsigned kReadChunk = 64 * 1024;

void BM_SheetStreamReadCached(benchmark::State& state) {
    const unsigned size = unsigned(state.range(0)) << 20;
    VFile f;
    zuv_io fileIo{};
    if (!OpenFile(state, f, size, &fileIo))
        return;
    zuv_mem mem{};
    BenchCheck(gdw_os_get_mem(&mem));
    uint32_t pages = size / kIoCachePageSize + 1;
    if (state.range(1) == 0) {
        // A fifth of the available figure, or the stream's size hint (1.2 times its size).
        const uint64_t hint = uint64_t(size) * 6 / 5 + 32767;
        const uint64_t bytes = std::min<uint64_t>(mem.available(mem.mem_ident) / 5, hint);
        pages = std::max<uint32_t>(1, uint32_t(bytes / kIoCachePageSize));
    }
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        io_cache* cache = nullptr;
        ioc_open_params p{fileIo, &mem, pages};
        BenchCheck(ioc_open(&p, &cache), "ioc_open");
        zuv_io io{};
        ioc_get_io(cache, &io);
        ReadAllThrough(io, buffer, kReadChunk);
        benchmark::DoNotOptimize(buffer.data());
        ioc_discard(&cache);
    }
    state.counters["pages"] = double(pages);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    BenchCheck(f.Close());
}
BENCHMARK(BM_SheetStreamReadCached)
    ->Args({5, 0})
    ->Args({5, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SheetStreamReadDirect(benchmark::State& state) {
    const unsigned size = unsigned(state.range(0)) << 20;
    VFile f;
    zuv_io fileIo{};
    if (!OpenFile(state, f, size, &fileIo))
        return;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        ReadAllThrough(fileIo, buffer, kReadChunk);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    BenchCheck(f.Close());
}
BENCHMARK(BM_SheetStreamReadDirect)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
