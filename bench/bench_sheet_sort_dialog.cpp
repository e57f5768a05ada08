#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-sort-dialog.h"
#include "bench-memory.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

// Sorting the workload (bench/gen_sheet_workload.py: 20 columns, a header row) by two keys,
// descending n01 then ascending n02, keeping the header row, at 1,000, 10,000 and 50,000 rows,
// in .xlsx and in .xls as LibreOffice saves it:
//   BM_SheetSortDialog/rows:N/xls:X   the sort dialog's path: the dialog made over the selection
//                                     (its header probes and column entries), the header switch
//                                     turned on, a second level added, then its sort
//   BM_SheetSortFloor/rows:N/xls:X    the floor: gdw_select_area and gdw_sort_selection alone
//   BM_SheetSortDialogSetup/rows:N/xls:X  what the dialog adds on its own: the same dialog made
//                                     and set up as above without its sort (no undo needed, so
//                                     it runs many times where a sort of the larger sizes
//                                     runs once and the difference of the two above is noise)
// Each sort is undone outside the timing, so every iteration sorts the same rows. The files are
// made on first use in the build folder (python3-openpyxl; LibreOffice for .xls).

namespace {

std::string WorkloadPath(int64_t rows, bool xls) {
    const std::string folder = std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-sort";
    const std::string name = "workload-" + std::to_string(rows + 1);
    const std::string path = folder + "/" + name + (xls ? ".xls" : ".xlsx");
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(folder);
    const std::string source = OSTX_BENCH_SOURCE_DIR;
    const std::string command =
        xls ? "/usr/bin/python3 " + source + "/gen_sheet_workload_xls.py " + folder + " " +
                  std::to_string(rows + 1)
            : "/usr/bin/python3 " + source + "/gen_sheet_workload.py " + std::to_string(rows + 1) +
                  " " + path;
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path))
        return {};
    return path;
}

/// The workload opened through the screen's file object, from a copy of its own.
struct OpenWorkload {
    explicit OpenWorkload(benchmark::State& state) {
        const int64_t rows = state.range(0);
        const bool xls = state.range(1) != 0;
        const std::string source = WorkloadPath(rows, xls);
        if (source.empty()) {
            state.SkipWithError("the workload file could not be made");
            return;
        }
        copy = std::filesystem::temp_directory_path() /
               ("ostx-sort-bench-" + std::to_string(rows) + (xls ? ".xls" : ".xlsx"));
        std::filesystem::copy_file(source, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        file = GridwellFile::initWithFile(copy.string());
        BenchCheck(file ? file->instanceResult() : 0x07370001, "the engine instance");
        BenchCheck(file->openFile(nullptr), "the open");
        last = gdw_cell_reference{19, int32_t(rows)};
    }
    ~OpenWorkload() {
        if (file)
            (void)file->closeFile();
        file.reset();
        std::error_code ec;
        std::filesystem::remove(copy, ec);
    }
    void SelectAll() {
        const gdw_cell_reference first{0, 0};
        std::lock_guard<GridwellFile> hold(*file);
        BenchCheck(gdw_select_area(file->file(), &first, &last), "the selection");
    }
    void Undo() {
        std::lock_guard<GridwellFile> hold(*file);
        BenchCheck(gdw_undo(file->file()), "the undo");
    }

    std::filesystem::path copy;
    std::shared_ptr<GridwellFile> file;
    gdw_cell_reference last{};
};

// As a person would set the dialog: a header row, column B descending, then a second level on
// column C.
void ChooseTwoKeys(CellSorting& dialog) {
    dialog.hasHeaderRowSwitchFlipped(true);
    dialog.setLevelIndex(0, 1);
    dialog.setLevelAscending(0, false);
    (void)dialog.insertRows();
    dialog.setLevelIndex(1, 2);
}

void BM_SheetSortDialog(benchmark::State& state) {
    OpenWorkload book(state);
    if (!book.file)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        book.SelectAll();
        state.ResumeTiming();
        CellSorting dialog(book.file);
        ChooseTwoKeys(dialog);
        BenchCheck(dialog.sort(), "the dialog's sort");
        state.PauseTiming();
        book.Undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportPeakRss(state);
}

void BM_SheetSortDialogSetup(benchmark::State& state) {
    OpenWorkload book(state);
    if (!book.file)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        book.SelectAll();
        state.ResumeTiming();
        CellSorting dialog(book.file);
        ChooseTwoKeys(dialog);
        benchmark::DoNotOptimize(dialog.keys());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportPeakRss(state);
}

void BM_SheetSortFloor(benchmark::State& state) {
    OpenWorkload book(state);
    if (!book.file)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        book.SelectAll();
        state.ResumeTiming();
        {
            std::lock_guard<GridwellFile> hold(*book.file);
            BenchCheck(gdw_sort_selection(book.file->file(), 1, 0, 2, 1, -1, 1, 1), "the sort");
        }
        state.PauseTiming();
        book.Undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ReportPeakRss(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "xls"});
    for (int64_t xls : {0, 1})
        for (int64_t rows : {1000, 10000, 50000})
            b->Args({rows, xls});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_SheetSortDialog)->Apply(Sizes);
BENCHMARK(BM_SheetSortFloor)->Apply(Sizes);
BENCHMARK(BM_SheetSortDialogSetup)->Apply(Sizes);
