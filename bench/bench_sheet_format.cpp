#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet/core/format-print.h"

// Printing doubles through a mix of number formats, beside std::to_chars of the same doubles.

namespace {

const std::vector<std::u16string>& Formats() {
    static const std::vector<std::u16string> formats = {
        u"General", u"#,##0.00;[Red]-#,##0.00", u"0.0%",     u"0.00E+00",
        u"# ?/?",   u"d mmm yyyy h:mm",         u"[h]:mm:ss"};
    return formats;
}

/// Values that suit every format of the mix: positive and negative amounts, small fractions
/// and date serials.
std::vector<double> Values(size_t n) {
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> serial(1, 80000);
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = serial(random) * ((i % 5 == 0) ? -1 : 1) / ((i % 3 == 0) ? 1000 : 1);
    return values;
}

void BM_FormatPrint(benchmark::State& state) {
    const std::vector<double> values = Values(size_t(state.range(0)));
    const auto& formats = Formats();
    uint16_t out[kXlsFormattedMax + 1];
    size_t units = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i) {
            const std::u16string& f = formats[i % formats.size()];
            DRGBValue colour;
            units += xls_print_formatted_number(values[i], false, nullptr,
                                                reinterpret_cast<const uint16_t*>(f.c_str()), out,
                                                &colour);
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(units);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatPrint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// General fitted to a 64-pixel column in Arial 10.
void BM_FormatPrintFitted(benchmark::State& state) {
    const std::vector<double> values = Values(size_t(state.range(0)));
    static const uint16_t kArial[] = {'A', 'r', 'i', 'a', 'l', 0};
    biff_font font{};
    font.height = 200;
    font.weight = 400;
    font.name = kArial;
    uint16_t out[kXlsFormattedMax + 1];
    size_t units = 0;
    for (auto _ : state) {
        for (double v : values) {
            DRGBValue colour;
            // Magnitudes spread over the whole range so that every fitting step is taken.
            units += xls_print_formatted_number(v * v * v * 1e-3, false, 64, &font, nullptr,
                                                nullptr, out, &colour);
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(units);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatPrintFitted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ToChars(benchmark::State& state) {
    const std::vector<double> values = Values(size_t(state.range(0)));
    char out[64];
    size_t chars = 0;
    for (auto _ : state) {
        for (double v : values) {
            const auto r = std::to_chars(out, out + sizeof out, v);
            chars += size_t(r.ptr - out);
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ToChars)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
