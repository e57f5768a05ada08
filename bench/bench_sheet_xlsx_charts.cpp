#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "bench-memory.h"
#include "core/xml-tokenizer.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xlx-charts.h"

// Reading a package chart part of 10 series, each with its reference and a number cache of N
// points (N = 100, 1,000, 10,000), from memory:
//   BM_SheetXlsxChartRead/points:N      the chart reader into the chart model
//                                       (gdw_xlx_get_chart_file_sgw): formulas parsed, every
//                                       cached point kept as a number
//   BM_SheetXlsxChartTokenize/points:N  the floor: the same bytes through DXMLTokenizer, every
//                                       item read, nothing kept
// Heap peaks come from the memory manager beside each figure (the part texts are made once and
// kept outside them); the reader's peak should be the model's values (16 bytes a point) above
// the tokenizer's buffers.

namespace {

constexpr int kSeries = 10;

std::string ChartPart(int points) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/"
                      "chart\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                      "<c:chart><c:plotArea><c:layout/><c:lineChart><c:grouping "
                      "val=\"standard\"/>";
    for (int s = 0; s < kSeries; s++) {
        const char column = char('B' + s);
        xml += "<c:ser><c:idx val=\"" + std::to_string(s) + "\"/><c:order val=\"" +
               std::to_string(s) + "\"/><c:val><c:numRef><c:f>Sheet1!$" + column + "$2:$" + column +
               "$" + std::to_string(points + 1) +
               "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
               std::to_string(points) + "\"/>";
        for (int p = 0; p < points; p++)
            xml += "<c:pt idx=\"" + std::to_string(p) + "\"><c:v>" + std::to_string(p * 0.25 + s) +
                   "</c:v></c:pt>";
        xml += "</c:numCache></c:numRef></c:val></c:ser>";
    }
    xml += "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart><c:catAx><c:axId val=\"1\"/>"
           "</c:catAx><c:valAx><c:axId val=\"2\"/></c:valAx></c:plotArea></c:chart>"
           "</c:chartSpace>";
    return xml;
}

// Made once per size and kept, so that building the text does not count in the heap peaks.
const std::string& Part(int points) {
    static std::map<int, std::string> parts;
    auto it = parts.find(points);
    if (it == parts.end())
        it = parts.emplace(points, ChartPart(points)).first;
    return it->second;
}

struct Memory {
    const std::string* bytes;
    size_t at;
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* m = static_cast<Memory*>(context);
        const size_t n = std::min(size_t(max), m->bytes->size() - m->at);
        std::memcpy(buffer, m->bytes->data() + m->at, n);
        m->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

void Counters(benchmark::State& state, const std::string& part) {
    state.counters["points"] = double(state.range(0)) * kSeries;
    state.counters["part_KiB"] = double(part.size()) / 1024;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(part.size()));
}

void BM_SheetXlsxChartRead(benchmark::State& state) {
    const std::string& part = Part(int(state.range(0)));
    xls_pool pool{};
    BenchCheck(gdw_os_get_mem(&pool.mem), "memory callbacks");
    for (auto _ : state) {
        Memory source{&part, 0};
        gdw_chart_t chart;
        BenchCheck(gdw_xlx_get_chart_file_sgw(&chart, Memory::Read, &source, &pool, nullptr),
                   "gdw_xlx_get_chart_file_sgw");
        benchmark::DoNotOptimize(chart.series.count);
        xls_free_chart(&chart);
    }
    Counters(state, part);
}

void BM_SheetXlsxChartTokenize(benchmark::State& state) {
    const std::string& part = Part(int(state.range(0)));
    for (auto _ : state) {
        Memory source{&part, 0};
        DXMLTokenizer tokenizer;
        BenchCheck(tokenizer.Initialize(Memory::Read, &source), "tokenizer");
        DXMLTokenizerItem item{};
        unsigned code = 0;
        uint32_t items = 0;
        while ((code = tokenizer.ParseItem(&item)) == kXMLOk)
            ++items;
        if (code != kXMLEndOfInput)
            BenchCheck(code, "tokenizing");
        benchmark::DoNotOptimize(items);
    }
    Counters(state, part);
}

BENCHMARK(BM_SheetXlsxChartRead)
    ->ArgName("points")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetXlsxChartTokenize)
    ->ArgName("points")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

} // namespace
