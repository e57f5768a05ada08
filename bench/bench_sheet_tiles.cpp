// A 1920 x 1080 point screenful of spreadsheet grid tiles (384-point squares: 5 x 3 of them)
// rendered by the tile jobs into surfaces of the shared tile cache, at 1 and 2 pixels per point,
// beside the floor: gdw_render_sheet of the same area (the tiles' 1920 x 1152 points) into one
// canvas at the same resolution. The workload is bench/gen_sheet_workload.py's .xlsx at 12,501,
// 25,001 and 50,001 rows (`ninja sheet_bench_xlsx`), opened through the file object outside the
// measured runs. Aim: the tile path within 10% of the floor; the surfaces' heap the same at
// every size (the cache recycles them between screens).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/sheet/gridwell-file.h"
#include "app/sheet/tile-cache.h"
#include "app/sheet/tile-operation.h"
#include "bench-memory.h"
#include "core/ref.h"
#include "graphics/canvas.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/engine/gdw.h"

namespace bench_sheet_tiles {

constexpr int kColumns = 5, kRows = 3;
constexpr float kTile = 384;

std::string XlsxPath(int rows) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-xlsx/workload-" + std::to_string(rows) +
           ".xlsx";
}

/// One workbook open at a time, kept between the runs.
std::shared_ptr<GridwellFile> Keep(int rows) {
    static std::shared_ptr<GridwellFile> kept;
    static int keptRows = 0;
    if (!kept || keptRows != rows) {
        if (kept)
            (void)kept->closeFile();
        kept = GridwellFile::initWithFile(XlsxPath(rows));
        BenchCheck(kept ? kept->instanceResult() : kErrNoMemory, "file object");
        BenchCheck(kept->openFile(nullptr), "open");
        keptRows = rows;
    }
    return kept;
}

void BM_SheetTileScreen(benchmark::State& state) {
    const int rows = int(state.range(0));
    const float contentsScale = float(state.range(1));
    if (!std::filesystem::exists(XlsxPath(rows))) {
        state.SkipWithError((XlsxPath(rows) + " is missing: run ninja sheet_bench_xlsx").c_str());
        return;
    }
    const std::shared_ptr<GridwellFile> file = Keep(rows);
    const std::shared_ptr<TileCache> cache = TileCache::tileCache();
    const float side = kTile * contentsScale;
    if (state.range(2) == 0) {
        for (auto _ : state) {
            for (int r = 0; r < kRows; ++r) {
                for (int c = 0; c < kColumns; ++c) {
                    TileOperation::Params params;
                    params.file = file;
                    params.sheetNumber = 0;
                    params.origin = SheetTilePoint{c * side, r * side};
                    params.scale = 1.0f;
                    params.boundsSize = SheetTileSize{kTile, kTile};
                    params.contentsScale = contentsScale;
                    TileOperation job(std::move(params));
                    job.main();
                    BenchCheck(job.rendered() ? 0 : job.renderResult() | 1u, "tile");
                    // The tile leaves the screen: its picture goes to the cache.
                    SurfaceRef surface = job.takeCanvas();
                    cache->cacheTileDrawing(surface.get(), 0, job.origin(), job.scale());
                }
            }
            // The next screen renders the same tiles again.
            cache->invalidateAll();
        }
    } else {
        const int width = int(kColumns * side), height = int(kRows * side);
        const DRect rect{0, 0, width, height};
        Ref<ICanvas> canvas;
        BenchCheck(gdw_os_get_canvas(&rect, 32, canvas.out()), "canvas");
        std::lock_guard<GridwellFile> hold(*file);
        BenchCheck(gdw_set_dpi(file->file(), SheetTileDpi(1.0f, contentsScale)), "dpi");
        BenchCheck(gdw_set_canvas_buffer(file->file(), canvas.get(), width, height), "canvas");
        for (auto _ : state)
            BenchCheck(gdw_render_sheet(file->file(), 0, 0, 0), "render");
    }
    state.counters["screens_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetTileScreen)
    ->ArgsProduct({{12501, 25001, 50001}, {1, 2}, {0, 1}})
    ->ArgNames({"rows", "pixels_per_point", "floor"})
    ->Unit(benchmark::kMillisecond);

} // namespace bench_sheet_tiles
