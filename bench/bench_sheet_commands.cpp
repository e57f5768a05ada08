#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/vfile.h"
#include "sheet-bench-env.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-cell-edit.h"
#include "sheet/formats/xls-sheet-view.h"
#include "sheet/formats/xlx-file.h"

// The command layer on a package workbook made in memory, its journal in a file in the scratch
// folder, at 1,000, 10,000 and 100,000 commands:
// - SheetCommandsType: one number typed into each cell by its own command (typed input, the
//   write, one journal line), beside SheetCommandsFloor, the same numbers written straight with
//   xls_write_cell; the difference per cell is the commands' and journal's share.
// - SheetCommandsReplay: reopening the journal of SheetCommandsType onto a fresh workbook.
// - SheetCommandsUndoRedo: one undo and one redo at the end of that journal.
// Workbooks and journals are made outside the timing; the heap peak is the measured part's.

namespace {

constexpr uint32_t kRowsPerColumn = 50000;

struct CommandBench {
    SheetBenchEnv env{"commands", 0, false};
    xls_file* wb = nullptr;
    VFile file;
    zuv_io io{};
    xls_cmd* cmd = nullptr;
    std::u16string path = u"/bench/book.xlsx";

    // A fresh workbook; the journal file is kept as it is (empty when new).
    explicit CommandBench(const std::string& journal) {
        BenchCheck(gdw_xlx_create(&env.pool, nullptr, &wb), "workbook");
        BenchCheck(file.Init(journal.c_str()), "journal name");
        if (!std::filesystem::exists(journal))
            BenchCheck(file.Create(), "journal");
        BenchCheck(file.Open(VFile::kReadWrite), "journal open");
        zuv_io_get_from_vfile(&file, &io);
    }
    ~CommandBench() {
        xls_cmd_close(cmd);
        (void)file.Close();
        gdw_xlx_close(&wb);
    }
    void Open() {
        xls_cmd_params params{};
        params.journal_io = io;
        BenchCheck(gdw_os_get_mem(&params.mem), "memory");
        BenchCheck(xls_cmd_open(&params, &cmd, nullptr, nullptr), "command");
        xls_cmd_connect(cmd, wb);
        BenchCheck(xls_do_open_file(cmd, reinterpret_cast<const uint16_t*>(path.c_str()), 1, true),
                   "journal start");
    }
    xls_sheet_t* sheet() { return gdw_sheet_handle(wb, 0); }
};

std::string JournalPath(const char* name, int64_t n) {
    return (std::filesystem::temp_directory_path() /
            ("ostx-bench-journal-" + std::string(name) + "-" + std::to_string(n)))
        .string();
}

void TypeCells(CommandBench& b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const auto col = int32_t(i / kRowsPerColumn);
        const auto row = int32_t(i % kRowsPerColumn);
        BenchCheck(xls_sheet_set_sel(b.sheet(), col, row, col, row), "select");
        const std::u16string text = std::u16string(u"1") + char16_t(u'0' + i % 10) + u".5";
        BenchCheck(xls_do_edit_cell(b.cmd, reinterpret_cast<const uint16_t*>(text.c_str()),
                                    int32_t(text.size()), nullptr),
                   "typing");
    }
}

// A journal of n typed cells, made once per length and kept for the replay and undo runs.
std::string TypedJournal(int64_t n) {
    const std::string path = JournalPath("typed", n);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    CommandBench b(path);
    b.Open();
    TypeCells(b, n);
    return path;
}

void SheetCommandsType(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string path = JournalPath("type", n);
    uint32_t journal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        {
            CommandBench b(path);
            b.Open();
            state.ResumeTiming();
            TypeCells(b, n);
            state.PauseTiming();
            journal = xls_get_eof_pos(b.cmd->journal);
        }
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.counters["journal_KiB"] = double(journal) / 1024.0;
    state.counters["time_per_cmd"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SheetCommandsFloor(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            SheetBenchEnv env{"commands-floor", 0, false};
            xls_file* wb = nullptr;
            BenchCheck(gdw_xlx_create(&env.pool, nullptr, &wb), "workbook");
            xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
            state.ResumeTiming();
            for (int64_t i = 0; i < n; ++i) {
                xls_write_cell_info info{};
                info.flags = XLS_WRITE_VALUE;
                xls_value_double(&info.value, 10.5 + double(i % 10));
                BenchCheck(xls_write_cell(sheet, uint32_t(i / kRowsPerColumn),
                                          uint32_t(i % kRowsPerColumn), &info, nullptr),
                           "write");
                xls_free_value(&info.value);
            }
            state.PauseTiming();
            gdw_xlx_close(&wb);
        }
        state.ResumeTiming();
    }
    state.counters["time_per_cmd"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SheetCommandsReplay(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string path = TypedJournal(n);
    for (auto _ : state) {
        state.PauseTiming();
        {
            CommandBench b(path);
            state.ResumeTiming();
            b.Open();
            state.PauseTiming();
            xls_orange used{};
            BenchCheck(xls_sheet_dimensions(b.sheet(), &used), "dimensions");
            if (uint32_t(used.last_row) + 1 != std::min<uint32_t>(uint32_t(n), kRowsPerColumn))
                BenchCheck(1, "replay");
        }
        state.ResumeTiming();
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.counters["time_per_cmd"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SheetCommandsUndoRedo(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string path = TypedJournal(n);
    {
        CommandBench b(path);
        b.Open();
        for (auto _ : state) {
            BenchCheck(xls_undo(b.cmd), "undo");
            BenchCheck(xls_redo_undo(b.cmd), "redo");
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

BENCHMARK(SheetCommandsFloor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SheetCommandsType)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SheetCommandsReplay)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// A fixed number of pairs: each pair adds two lines that the next redo's forward walk reads.
BENCHMARK(SheetCommandsUndoRedo)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
