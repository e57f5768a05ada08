// A 1024x768 screen drawn through the module handle (gdw_render_sheet: the sheet activated, the
// table's rectangle and offset set, the drawing, the offset put back) beside the grid renderer's
// own drawing of the same screen with the same table and canvas (gdw_draw_table), on the
// benchmark workload opened in a handle under its 32 MiB cell budget, at 12,500, 25,000 and
// 50,001 rows. Aim: within 1 ms of the floor, the same at every size, and no heap beyond the
// floor's: the handle, its workbook and the canvas are made outside the measured runs (kept
// between them), so heap_peak_KiB is the screen's own.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bench-memory.h"
#include "core/ref.h"
#include "graphics/canvas.h"
#include "sheet-workload.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "sheet/engine/grid-draw-params.h"

namespace {

using namespace sheet_workload;

constexpr int kWidth = 1024, kHeight = 768;

ResultCode ReadWorkload(void* context, gdw_file* handle, xls_file** out) {
    OSTX_TRY(gdw_read_new_workbook(nullptr, handle, out));
    // The sizes a sheet without size settings shows, as the grid's benchmark gives them.
    const uint32_t sheets = gdw_sheet_count(*out);
    for (uint32_t i = 0; i < sheets; ++i) {
        gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(*out, i));
        s->default_row_height = 300;
        s->default_col_width = 8;
    }
    const uint32_t rows = *static_cast<uint32_t*>(context);
    WorkloadBook filler(0);
    filler.FillRows(xls_sheet_handle(*out, 0), rows);
    OSTX_TRY(dep_init_master(*out));
    return dep_recalc_all_expressions(*out, nullptr);
}

/// A handle with the workload open and a 1024x768 screen canvas handed to it.
struct ViewWorkload {
    std::string folder;
    gdw_file* h = nullptr;
    Ref<ICanvas> canvas;
    uint32_t rows;

    explicit ViewWorkload(uint32_t n) : rows(n) {
        char name[] = "/tmp/bench-gdw-view-XXXXXX";
        folder = ::mkdtemp(name) ? name : "/tmp";
        const std::u16string wide(folder.begin(), folder.end());
        BenchCheck(
            gdw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(wide.c_str()), &h),
            "handle");
        gdw_file_signature signature{};
        BenchCheck(gdw_open_document(h, reinterpret_cast<const uint16_t*>(u"/bench/v.xlsx"), 1,
                                     nullptr, 0, ReadWorkload, &rows, &signature),
                   "open");
        const DRect rect{0, 0, kWidth, kHeight};
        BenchCheck(gdw_os_get_canvas(&rect, 32, canvas.out()), "canvas");
        BenchCheck(gdw_set_canvas_buffer(h, canvas.get(), kWidth, kHeight), "screen canvas");
        // The first render sets the table's rectangle to the screen.
        BenchCheck(gdw_render_sheet(h, 0, 0, 0), "first screen");
    }
    ~ViewWorkload() {
        gdw_close_file(h);
        canvas.reset();
        gdw_release_file_instance(&h);
        ::rmdir(folder.c_str());
    }
};

/// One workload at a time, kept between the runs of a benchmark (the memory manager's included).
ViewWorkload& Keep(uint32_t rows) {
    static std::unique_ptr<ViewWorkload> kept;
    if (!kept || kept->rows != rows) {
        kept.reset();
        kept = std::make_unique<ViewWorkload>(rows);
    }
    return *kept;
}

// floor 0: gdw_render_sheet; floor 1: the grid renderer's drawing of the same screen, table and
// canvas (gdw_draw_table). Each workload is made once for both.
void BM_SheetViewScreen(benchmark::State& state) {
    ViewWorkload& w = Keep(uint32_t(state.range(0)));
    if (state.range(1) == 0) {
        for (auto _ : state)
            BenchCheck(gdw_render_sheet(w.h, 0, 0, 0), "render");
    } else {
        GdwCallScope scope(w.h);
        for (auto _ : state)
            BenchCheck(gdw_draw_table(gdw_file_draw_params(w.h)), "draw");
    }
    state.counters["screens_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SheetViewScreen)
    ->ArgsProduct({{kRows250k, kRows500k, kRows1M}, {0, 1}})
    ->ArgNames({"rows", "floor"})
    ->Unit(benchmark::kMillisecond);

} // namespace
