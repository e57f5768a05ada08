#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet/core/base/format-print.h"

// Printing doubles through a mix of seven number formats, beside snprintf in the shapes of the
// same formats (the floor) and std::to_chars of the same doubles.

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

/// The floor of BM_FormatPrint: one snprintf per value in the shape of its format of the mix
/// (the same value, the same digits and fields, none of the format language): General's
/// "%.9f" or "%.5E", "%.2f", "%.1f%%", "%.2E", a fraction "%lld %d/%d", a date and time
/// "%d %s %04d %d:%02d" and elapsed time "%lld:%02d:%02d", the fields split with plain integer
/// arithmetic.
void BM_FormatPrintSnprintfFloor(benchmark::State& state) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::vector<double> values = Values(size_t(state.range(0)));
    const size_t shapes = Formats().size();
    char out[kXlsFormattedMax + 1];
    size_t units = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            const double m = v < 0 ? -v : v;
            const long long whole = (long long)m;
            const long long seconds = (long long)((m - double(whole)) * 86400 + 0.5);
            int n = 0;
            switch (i % shapes) {
            case 0:
                n = (m >= 1e-9 && m < 1e11) ? std::snprintf(out, sizeof out, "%.9f", v)
                                            : std::snprintf(out, sizeof out, "%.5E", v);
                break;
            case 1:
                n = std::snprintf(out, sizeof out, "%.2f", v);
                break;
            case 2:
                n = std::snprintf(out, sizeof out, "%.1f%%", v * 100);
                break;
            case 3:
                n = std::snprintf(out, sizeof out, "%.2E", v);
                break;
            case 4:
                n = std::snprintf(out, sizeof out, "%lld %d/%d", whole,
                                  int((m - double(whole)) * 9 + 0.5), 9);
                break;
            case 5:
                n = std::snprintf(out, sizeof out, "%d %s %04d %d:%02d", int(whole % 28 + 1),
                                  kMonths[whole / 30 % 12], int(1900 + whole / 365),
                                  int(seconds / 3600), int(seconds / 60 % 60));
                break;
            default:
                n = std::snprintf(out, sizeof out, "%lld:%02d:%02d", whole * 24 + seconds / 3600,
                                  int(seconds / 60 % 60), int(seconds % 60));
                break;
            }
            units += size_t(n);
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(units);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatPrintSnprintfFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
