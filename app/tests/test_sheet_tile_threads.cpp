// Two workbooks' tile jobs render on threads of their own into surfaces of the one shared tile
// cache while the main thread invalidates, recycles and, like the screen, takes a file lock and
// then the cache's monitor. Under ThreadSanitizer (build/tsan) a lock taken in the other order,
// or shared fonts used without GdwFontUse, is reported; in the ordinary build the jobs must
// all render.
#include "app/sheet/gridwell-file.h"
#include "app/sheet/tile-cache.h"
#include "app/sheet/tile-operation.h"
#include "gridwell-driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace sheet_tile_threads_test {

namespace fs = std::filesystem;

TEST(TileCacheThreads, SheetRenderJobsTakeTheFileLockBeforeTheCacheMonitor) {
    const fs::path dir =
        fs::temp_directory_path() / ("sheet-tile-threads-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::shared_ptr<GridwellFile>> files;
    for (int n = 0; n < 2; ++n) {
        const std::string path = (dir / ("book" + std::to_string(n) + ".xls")).string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        files.push_back(gridwell_driver::OpenWorkbook(path, &rc));
        ASSERT_TRUE(files.back());
        ASSERT_EQ(kResultOk, rc);
    }
    const std::shared_ptr<TileCache> cache = TileCache::tileCache();
    constexpr int kJobs = 12;
    std::atomic<int> rendered{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int n = 0; n < 2; ++n) {
        workers.emplace_back([&, n] {
            for (int i = 0; i < kJobs; ++i) {
                TileOperation::Params params;
                params.file = files[size_t(n)];
                params.sheetNumber = 0;
                params.origin = SheetTilePoint{float((i % 3) * 96), 0};
                params.scale = (i % 2) ? 2.0f : 1.0f;
                params.boundsSize = SheetTileSize{96, 96};
                TileOperation job(std::move(params));
                job.main();
                if (job.rendered()) {
                    ++rendered;
                    SurfaceRef surface = job.takeCanvas();
                    cache->cacheTileDrawing(surface.get(), 0, job.origin(), job.scale());
                }
            }
            ++finished;
        });
    }
    // The screen's side: invalidation after an edit, under the file lock first.
    while (finished.load() < 2) {
        {
            std::lock_guard<GridwellFile> file(*files[0]);
            std::lock_guard<std::recursive_mutex> monitor(cache->monitor());
            cache->invalidateRect(SheetTileRect{0, 0, 50, 50}, 0, 1.0f);
        }
        SurfaceRef spare = cache->getDrawingSurface(SheetTileSize{96, 96});
        if (spare)
            cache->returnSurfaceToCache(spare.get());
        TileCache::invalidateAllShared();
        std::this_thread::yield();
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(2 * kJobs, rendered.load());
    for (auto& file : files)
        (void)file->closeFile();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace sheet_tile_threads_test
