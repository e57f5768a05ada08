#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sst.h"

// Shared strings are read on demand from the stream: random lookups by index in tables of
// 10,000 and 100,000 strings (whose bookmarks a first pass has filled) beside one read of
// every string in order, in the same run. A lookup should cost the same in both tables: it
// never steps over more than one bookmark step.

namespace {

// An SST of n strings of 6 to 40 characters, a tenth of them UTF-16, in an overlay-only
// stack (kept for the whole run).
struct SstStream {
    xls_pool pool{};
    zuv_io* io = nullptr;
    uint32_t count = 0;
    explicit SstStream(uint32_t n) : count(n) {
        BenchCheck(gdw_os_get_mem(&pool.mem));
        BenchCheck(gdw_io_stack_create(&pool, &io), "gdw_io_stack_create");
        std::vector<uint8_t> record(kBiffRecordBuffer);
        xls_rec_set_header(record.data(), kBiffRecSst, 8);
        put_le32(n, record.data() + 4);
        put_le32(n, record.data() + 8);
        uint32_t position = 0;
        std::mt19937 rng(n);
        std::vector<uint16_t> text;
        for (uint32_t i = 0; i < n; ++i) {
            text.clear();
            const uint32_t length = 6 + rng() % 35;
            const bool wide = rng() % 10 == 0;
            for (uint32_t k = 0; k < length; ++k)
                text.push_back(uint16_t((wide ? 0x4E00 : 'a') + (rng() % 26)));
            text.push_back(0);
            biff_string s{};
            s.text = text.data();
            BenchCheck(xls_append_string_to_rec(&pool, record.data(), io, nullptr, &position,
                                                kBiffRecordData, false, &s),
                       "xls_append_string_to_rec");
        }
        BenchCheck(gdw_write_record(io, position, record.data()), "gdw_write_record");
    }
    ~SstStream() { gdw_io_stack_discard(&io); }
};

SstStream& Stream(uint32_t n) {
    static SstStream small(10000);
    static SstStream large(100000);
    return n == 10000 ? small : large;
}

void BM_SheetSstLookupRandom(benchmark::State& state) {
    SstStream& s = Stream(uint32_t(state.range(0)));
    xls_sst_table table{};
    table.count = s.count;
    biff_string out{};
    // The first pass fills the bookmarks (what lookups in order would do over time).
    BenchCheck(xls_sst_lookup(&s.pool, s.io, &table, s.count - 1, &out, XLS_STR_TEXT));
    std::mt19937 rng(7);
    std::vector<uint32_t> order(4096);
    for (auto& i : order)
        i = rng() % s.count;
    size_t k = 0;
    for (auto _ : state) {
        BenchCheck(
            xls_sst_lookup(&s.pool, s.io, &table, order[k++ % order.size()], &out, XLS_STR_TEXT),
            "xls_sst_lookup");
        benchmark::DoNotOptimize(out.text);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["step"] = table.step;
    state.counters["bookmark_bytes"] = double(sizeof(xls_sst_bookmark) * kXlsSstMaxBookmarks);
    biff_string_free(&s.pool, &out);
    xls_sst_free(&s.pool, &table);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetSstLookupRandom)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The floor: every string read once, in order (per string).
void BM_SheetSstReadInOrder(benchmark::State& state) {
    SstStream& s = Stream(uint32_t(state.range(0)));
    std::vector<uint8_t> scratch(kBiffRecordBuffer);
    biff_string out{};
    for (auto _ : state) {
        uint16_t length = 0;
        BenchCheck(gdw_read_header(s.io, 0, nullptr, &length));
        uint32_t at = 12;
        uint32_t left = length - 8u;
        for (uint32_t i = 0; i < s.count; ++i) {
            BenchCheck(xls_read_string(&s.pool, s.io, &at, &left, nullptr, scratch.data(), &out,
                                       XLS_STR_TEXT),
                       "xls_read_string");
            benchmark::DoNotOptimize(out.text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.count);
    biff_string_free(&s.pool, &out);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetSstReadInOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
