#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-records.h"

// Reading a binary workbook's chart substream into the chart model: a clustered column chart of
// 10 series with 100, 1,000 and 10,000 cached values each (one NUMBER record a value, as Excel
// writes them after the series), held in an io stack over memory as an open workbook's stream is:
//   BM_SheetXlsChartRead/points:N       gdw_xls_read_chart_records, then the model freed
//   BM_SheetXlsChartReadFloor/points:N  the floor: every record header walked through the same
//                                       io stack, nothing decoded
// Aim: linear in the values, within 3 times the floor; 10 x 1,000 under 2 ms; heap peak the
// model's values (heap_peak_KiB) and nothing that grows with the stream.

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBenchChartSeries = 10;

void ChartRec(Bytes& out, uint16_t type, const Bytes& data) {
    uint8_t head[4];
    put_le16(type, head);
    put_le16(uint16_t(data.size()), head + 2);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), data.begin(), data.end());
}

Bytes ChartData16(std::initializer_list<uint16_t> values) {
    Bytes d;
    for (uint16_t v : values) {
        d.push_back(uint8_t(v));
        d.push_back(uint8_t(v >> 8));
    }
    return d;
}

/// The records after the chart's BOF, up to and including its EOF.
Bytes ChartRecords(uint32_t points) {
    Bytes out;
    ChartRec(out, 0x1002, Bytes(16, 0)); // CHART
    ChartRec(out, 0x1033, {});           // BEGIN
    ChartRec(out, 0x1014, Bytes(20, 0)); // CHARTFORMAT
    ChartRec(out, 0x1033, {});
    ChartRec(out, 0x1017, ChartData16({0, 150, 0})); // BAR
    ChartRec(out, 0x1034, {});
    for (uint16_t axis : {0, 1}) {
        ChartRec(out, 0x101D, ChartData16({axis, 0, 0, 0, 0, 0, 0, 0, 0}));
        ChartRec(out, 0x1033, {});
        ChartRec(out, 0x1021, ChartData16({0}));
        ChartRec(out, 0x1007, ChartData16({0, 0, 0, 0, 0x9, 8}));
        ChartRec(out, 0x1034, {});
    }
    for (uint32_t s = 0; s < kBenchChartSeries; ++s) {
        ChartRec(out, 0x1003, ChartData16({1, 1, uint16_t(points), uint16_t(points), 1, 0}));
        ChartRec(out, 0x1033, {});
        Bytes text = ChartData16({0});
        text.insert(text.end(), {6, 0, 'S', 'e', 'r', 'i', 'e', 's'});
        ChartRec(out, 0x100D, text);
        ChartRec(out, 0x1006, ChartData16({0xFFFF, uint16_t(s), uint16_t(s), 0}));
        ChartRec(out, 0x1033, {});
        ChartRec(out, 0x100A, ChartData16({0, 0, 0, 0, 1, 0, 8, 9}));
        ChartRec(out, 0x1034, {});
        ChartRec(out, 0x1034, {});
    }
    ChartRec(out, 0x1034, {});
    ChartRec(out, 0x1065, ChartData16({1})); // SIINDEX: values
    for (uint32_t s = 0; s < kBenchChartSeries; ++s) {
        for (uint32_t p = 0; p < points; ++p) {
            Bytes number = ChartData16({uint16_t(p), uint16_t(s), 15});
            uint8_t value[8];
            put_le_float64(double(p) * 0.5 + s, value);
            number.insert(number.end(), value, value + 8);
            ChartRec(out, 0x0203, number);
        }
    }
    ChartRec(out, 0x000A, {});
    return out;
}

/// A pool on the platform's memory and an overlay-only io stack holding the records.
struct ChartStream {
    xls_pool pool{};
    zuv_io* io = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBiffRecordBuffer);
    explicit ChartStream(const Bytes& records) {
        BenchCheck(gdw_os_get_mem(&pool.mem), "memory");
        BenchCheck(gdw_io_stack_create(&pool, &io), "io stack");
        ResultCode err = 0;
        if (io->write(io->ctx, records.data(), uint32_t(records.size()), 0, &err) != records.size())
            BenchCheck(err ? err : 1, "stream");
    }
    ~ChartStream() { gdw_io_stack_discard(&io); }
};

void BM_SheetXlsChartRead(benchmark::State& state) {
    const uint32_t points = uint32_t(state.range(0));
    ChartStream stream(ChartRecords(points));
    for (auto _ : state) {
        gdw_chart_t chart{};
        BenchCheck(gdw_xls_read_chart_records(nullptr, &stream.pool, stream.io, 0,
                                              stream.buffer.data(), &chart),
                   "chart read");
        benchmark::DoNotOptimize(chart.series.count);
        xls_free_chart(&chart);
    }
    state.counters["values"] = double(points) * kBenchChartSeries;
    state.counters["ns_per_value"] = benchmark::Counter(
        double(points) * kBenchChartSeries,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsChartRead)
    ->ArgName("points")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_SheetXlsChartReadFloor(benchmark::State& state) {
    const uint32_t points = uint32_t(state.range(0));
    ChartStream stream(ChartRecords(points));
    for (auto _ : state) {
        uint32_t position = 0;
        uint32_t records = 0;
        for (;;) {
            uint16_t type = 0, length = 0;
            BenchCheck(gdw_read_header(stream.io, position, &type, &length), "header");
            ++records;
            if (type == 0x000A)
                break;
            position += kBiffRecordHeader + length;
        }
        benchmark::DoNotOptimize(records);
    }
    state.counters["values"] = double(points) * kBenchChartSeries;
    state.counters["ns_per_value"] = benchmark::Counter(
        double(points) * kBenchChartSeries,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SheetXlsChartReadFloor)
    ->ArgName("points")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
