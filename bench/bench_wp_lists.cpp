#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "core/ref.h"
#include "core/stream.h"
#include "core/vfile.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/working-file.h"

// The paragraph cache as layout asks it, for every line: the table, row and text bounds around
// a CP, over generated documents of 1,000, 10,000 and 100,000 paragraphs (eight body
// paragraphs in a list, then a table of three rows of three cells, repeated). A query near the
// previous one should stay under 2 us and flat in the count; a random one should grow with the
// logarithm of the count and stay within 10 times of std::lower_bound over the same CPs in
// memory, measured in the same run. List-start searches read entries in order: their time is
// reported per paragraph walked, beside a loop over the same entries in memory. Peak heap under
// 1 MiB at every size (the cache lives in the table stream's working file).

namespace {

constexpr unsigned kBody = 8;
constexpr unsigned kRows = 3;
constexpr unsigned kCells = 3;
constexpr unsigned kBlock = kBody + kRows * (kCells + 1);
constexpr unsigned kParaLength = 40;

class Folder : public IPlatformExtender {
public:
    Folder() {
        char tmpl[] = "/tmp/ostx-bench-lvc-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr)
            m_path = tmpl;
    }
    ~Folder() override {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_path + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

private:
    std::string m_path;
};

LvcEntry EntryOf(unsigned i) {
    LvcEntry e;
    const unsigned k = i % kBlock;
    if (k < kBody) {
        e.ilfo = 1;
        e.lsid = 7;
        if (i == 0)
            e.flags = LvcEntry::kListStart;
    } else {
        e.depth = 1;
        if ((k - kBody) % (kCells + 1) == kCells)
            e.flags = LvcEntry::kRowEnd;
    }
    return e;
}

/// A cache of `count` paragraphs loaded from a table stream of its own.
struct Document {
    explicit Document(unsigned count) : paragraphs(count) {
        // Written in pieces, so that the benchmark's own heap stays small beside the cache's.
        std::vector<uint8_t> plc;
        for (unsigned i = 0; i <= count; ++i) {
            uint8_t cp[4];
            put_le32(i * kParaLength + (i == count ? 2 : 0), cp);
            plc.insert(plc.end(), cp, cp + 4);
        }
        for (unsigned i = 0; i < count; ++i) {
            const LvcEntry e = EntryOf(i);
            uint8_t r[8] = {e.depth, e.flags};
            put_le32(e.lsid, r + 2);
            put_le16(e.ilfo, r + 6);
            plc.insert(plc.end(), r, r + 8);
        }
        char prefix[] = "b";
        wordDocument = Ref<DStream>::Adopt(new DStream);
        table = Ref<DStream>::Adopt(new DStream);
        BenchCheck(OpenWorkingFile(&folder, wordDocument->GetFile(), "WdDoc.zuv", prefix, true));
        BenchCheck(OpenWorkingFile(&folder, table->GetFile(), "Table.zuv", prefix, true));
        const std::vector<uint8_t> block(wdFIB::kBlockSize, 0);
        unsigned written = 0;
        BenchCheck(wordDocument->Write(unsigned(block.size()), block.data(), &written));
        BenchCheck(table->Write(unsigned(plc.size()), plc.data(), &written));
        const unsigned plcSize = unsigned(plc.size());
        std::vector<uint8_t>().swap(plc);
        BenchCheck(fib.Read(wordDocument.get(), 0));
        fib.SetDataPos(IFib::kParaListCache, 0);
        fib.SetDataLength(IFib::kParaListCache, plcSize);
        DataLoadParams params;
        params.fib = &fib;
        params.platformExtender = &folder;
        params.tableStream = table.get();
        params.namePrefix = prefix;
        BenchCheck(lvc.Load(&params, IFib::kParaListCache), "loading the cache");
    }
    ~Document() { (void)lvc.UnLoad(true); } // the folder goes with everything in it

    /// The bounds layout asks for at `cp`: text bounds, and table and row bounds in a table.
    void Bounds(unsigned cp) {
        unsigned start = 0, end = 0;
        BenchCheck(lvc.GetTextBounds(cp, DLvc::kNoLimit, DLvc::kNoLimit, &start, &end));
        if (EntryOf(cp / kParaLength).depth > 0) {
            BenchCheck(lvc.GetTableBounds(cp, 1, DLvc::kNoLimit, DLvc::kNoLimit, &start, &end));
            BenchCheck(lvc.GetRowBounds(cp, 1, &start, &end));
        }
        benchmark::DoNotOptimize(start + end);
    }

    unsigned paragraphs;
    Folder folder;
    Ref<DStream> wordDocument;
    Ref<DStream> table;
    DFib fib;
    DLvc lvc;
};

std::vector<unsigned> RandomCps(unsigned count) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<unsigned> pick(0, count * kParaLength - 1);
    std::vector<unsigned> out(4096);
    for (unsigned& cp : out)
        cp = pick(rng);
    return out;
}

void BM_WpLvcBoundsNear(benchmark::State& state) {
    Document d(unsigned(state.range(0)));
    unsigned cp = 0;
    for (auto _ : state) {
        d.Bounds(cp);
        cp += kParaLength / 4; // the next line: a quarter of a paragraph further
        if (cp >= d.paragraphs * kParaLength)
            cp = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WpLvcBoundsNear)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_WpLvcBoundsRandom(benchmark::State& state) {
    Document d(unsigned(state.range(0)));
    const std::vector<unsigned> cps = RandomCps(d.paragraphs);
    size_t i = 0;
    for (auto _ : state) {
        d.Bounds(cps[i]);
        i = (i + 1) % cps.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WpLvcBoundsRandom)->Arg(1000)->Arg(10000)->Arg(100000);

// The peer of the random queries: the paragraph of each CP found by std::lower_bound over the
// same CPs held in memory.
void BM_WpLowerBoundRandom(benchmark::State& state) {
    const unsigned count = unsigned(state.range(0));
    std::vector<unsigned> starts(count);
    for (unsigned i = 0; i < count; ++i)
        starts[i] = i * kParaLength;
    const std::vector<unsigned> cps = RandomCps(count);
    size_t i = 0;
    for (auto _ : state) {
        auto it = std::upper_bound(starts.begin(), starts.end(), cps[i]);
        benchmark::DoNotOptimize(it);
        i = (i + 1) % cps.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WpLowerBoundRandom)->Arg(1000)->Arg(10000)->Arg(100000);

// From the last paragraph back to the list's start at paragraph 0: every entry is read.
void BM_WpLvcListStartSearch(benchmark::State& state) {
    Document d(unsigned(state.range(0)));
    for (auto _ : state) {
        unsigned found = 0;
        BenchCheck(d.lvc.SearchBackwardForListStart(7, d.paragraphs - 1, true, &found));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * d.paragraphs);
}
BENCHMARK(BM_WpLvcListStartSearch)->Arg(1000)->Arg(10000)->Arg(100000);

// The peer: the same backward walk over the same entries in memory.
void BM_WpListStartSearchInMemory(benchmark::State& state) {
    const unsigned count = unsigned(state.range(0));
    std::vector<LvcEntry> entries;
    for (unsigned i = 0; i < count; ++i)
        entries.push_back(EntryOf(i));
    for (auto _ : state) {
        unsigned found = 0x7FFF7FFF;
        for (unsigned i = count; i-- > 0;) {
            const LvcEntry& e = entries[i];
            if (e.ilfo != 0 && e.lsid == 7 && (e.flags & LvcEntry::kListStart)) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_WpListStartSearchInMemory)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace
