// Unsuspending a binary workbook through the module handle: the file opened again and its
// journal replayed, with journals of 100, 1,000 and 10,000 typed cells, beside the open of the
// same file alone (the floor: what an unsuspend costs before its first edit).
//   BM_SheetGdwOpenFile             gdw_open_file (read, recalculation at open, first screen)
//   BM_SheetGdwUnsuspend/edits:N    gdw_file_unsuspend_file over a journal of N typed cells
// The workbook (1,000 rows: an id, nine numbers and their SUM a row) is made once per run through
// the handle itself and saved as .xls. The close and the suspension between iterations are not
// timed. Aim: linear in N, under 1 ms an edit above the open.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xls-open.h"

namespace {

constexpr int32_t kRows = 1000;
constexpr int32_t kNumbers = 9;

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

ResultCode NewBinaryBook(void*, gdw_file* handle, xls_file** out) {
    return xls_open(&handle->pool, out, XLS_OPEN_READ_SHEETS, handle->locale, GDW_FORMAT_BIFF,
                    nullptr);
}

void Type(gdw_file* h, int32_t col, int32_t row, const std::u16string& text) {
    const gdw_cell_reference cell{col, row};
    BenchCheck(gdw_select_cell(h, &cell), "select");
    BenchCheck(gdw_set_cell_contents(h, W(text), int32_t(text.size()), nullptr), "typing");
}

/// The benchmark's folder, document and a handle over a scratch folder of its own.
struct UnsuspendEnv {
    std::string folder;
    std::string doc;
    std::u16string docW;
    gdw_file* h = nullptr;

    UnsuspendEnv() {
        char name[] = "/tmp/bench-gdw-unsuspend-XXXXXX";
        folder = ::mkdtemp(name) ? name : "/tmp";
        const std::string scratch = folder + "/scratch";
        ::mkdir(scratch.c_str(), 0700);
        doc = folder + "/book.xls";
        docW = Wide(doc);
        BenchCheck(gdw_get_file_instance(nullptr, W(Wide(scratch)), &h), "handle");
        // The document, made through the handle: typed, then saved under its name.
        gdw_file_signature sig{};
        BenchCheck(
            gdw_open_document(h, W(u"/bench/new.xls"), 1, nullptr, 0, NewBinaryBook, nullptr, &sig),
            "new workbook");
        for (int32_t r = 0; r < kRows; ++r) {
            const std::u16string row = Wide(std::to_string(r + 1));
            Type(h, 0, r, row);
            for (int32_t c = 1; c <= kNumbers; ++c)
                Type(h, c, r, Wide(std::to_string((r * 37 + c * 11) % 1000) + ".25"));
            Type(h, kNumbers + 1, r, u"=SUM(B" + row + u":J" + row + u")");
        }
        BenchCheck(gdw_save_file_as(h, W(docW), &sig), "save as");
        gdw_close_file(h);
    }
    ~UnsuspendEnv() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

UnsuspendEnv& Env() {
    static UnsuspendEnv env;
    return env;
}

void BM_SheetGdwOpenFile(benchmark::State& state) {
    UnsuspendEnv& env = Env();
    for (auto _ : state) {
        gdw_file_signature sig{};
        BenchCheck(gdw_open_file(env.h, W(env.docW), nullptr, &sig), "open");
        state.PauseTiming();
        gdw_close_file(env.h);
        state.ResumeTiming();
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetGdwOpenFile)->Unit(benchmark::kMillisecond);

void BM_SheetGdwUnsuspend(benchmark::State& state) {
    UnsuspendEnv& env = Env();
    const int32_t edits = int32_t(state.range(0));
    gdw_file_signature sig{};
    BenchCheck(gdw_open_file(env.h, W(env.docW), nullptr, &sig), "open");
    // Cells beside the table, none of them read by a formula.
    for (int32_t i = 0; i < edits; ++i)
        Type(env.h, 12 + i / kRows, i % kRows, Wide(std::to_string(i)));
    BenchCheck(gdw_file_suspend_file(env.h), "suspend");
    for (auto _ : state) {
        BenchCheck(gdw_file_unsuspend_file(env.h, W(env.docW), uint32_t(env.docW.size()), nullptr,
                                           0, &sig),
                   "unsuspend");
        state.PauseTiming();
        BenchCheck(gdw_file_suspend_file(env.h), "suspend");
        state.ResumeTiming();
    }
    // The last edit must have come back.
    BenchCheck(
        gdw_file_unsuspend_file(env.h, W(env.docW), uint32_t(env.docW.size()), nullptr, 0, &sig),
        "unsuspend");
    const gdw_cell_reference last{12 + (edits - 1) / kRows, (edits - 1) % kRows};
    BenchCheck(gdw_select_cell(env.h, &last), "select");
    uint16_t buffer[32];
    uint16_t length = 31;
    BenchCheck(gdw_get_cell_value(env.h, buffer, &length), "value");
    const std::u16string expected = Wide(std::to_string(edits - 1));
    if (std::u16string(reinterpret_cast<const char16_t*>(buffer), length) != expected)
        BenchCheck(kErrFailed, "the replayed edits");
    gdw_close_file(env.h);
    state.counters["edits"] = double(edits);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetGdwUnsuspend)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("edits")
    ->Unit(benchmark::kMillisecond);

} // namespace
