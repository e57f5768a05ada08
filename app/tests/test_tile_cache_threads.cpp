// The canvas cache used at once by a render worker (jobs taking and drawing canvases under the
// file lock) and by the main thread (taking, storing, removing, invalidating): at every moment
// at most six canvases are stored, and at the end every canvas ever made is in exactly one
// place -- none lost, none in two places. The ThreadSanitizer build runs this test too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-render-operation.h"
#include "tile-test-support.h"

namespace test_tile_cache_threads {

using namespace tile_test_support;

std::string KeyFor(unsigned n) {
    // Two tile sizes, so that recycled canvases get resized too.
    const double side = n % 2 ? 96 : 64;
    return DocTileKey(1 + n % 3, 0, {0, side * (n % 11)}, {side, side});
}

TEST(TileCacheThreads, EveryCanvasStaysInOnePlace) {
    OpenFile open;
    auto cache = std::make_shared<CanvasCache>();
    cache->setCanvasMaker(&MakeCountedCanvas);
    const int liveBefore = g_liveCanvases.load();
    std::atomic<bool> tooMany{false};
    std::atomic<bool> workerDone{false};
    auto checkLimit = [&] {
        if (cache->count() > size_t(CanvasCache::kCacheLimit))
            tooMany = true;
    };
    constexpr int kSteps = 1500;

    // The render worker: jobs with or without a canvas of their own, stored or held after.
    std::thread worker([&] {
        std::mt19937 random(1);
        std::vector<std::unique_ptr<CanvasContainer>> held;
        for (int i = 0; i < kSteps; ++i) {
            const unsigned n = random();
            DocTileRenderOperation::Params p;
            p.file = open.file();
            p.canvasCache = cache;
            p.offset = {0, double(n % 1000)};
            p.canvasSize = n % 2 ? TileSize{96, 96} : TileSize{64, 64};
            p.key = KeyFor(n);
            p.render = &FakeRender;
            if (!held.empty() && n % 3 == 0) {
                p.canvas = std::move(held.back());
                held.pop_back();
            }
            DocTileRenderOperation job(std::move(p));
            if (n % 17 == 0)
                job.cancel();
            if (!job.main())
                continue;
            auto canvas = job.takeCanvas();
            if (!canvas)
                continue;
            if (n % 4 == 0 && held.size() < 3)
                held.push_back(std::move(canvas));
            else if (n % 4 == 1)
                cache->surrenderCanvasForReuse(std::move(canvas)); // a stale completion
            else
                cache->setCanvas(std::move(canvas), job.key());
            checkLimit();
        }
        for (auto& canvas : held)
            cache->surrenderCanvasForReuse(std::move(canvas));
        workerDone = true;
    });

    // The main thread: what painting, completion, reuse and edits do to the cache, for as long
    // as the worker runs.
    std::mt19937 random(2);
    std::vector<std::unique_ptr<CanvasContainer>> shown;
    for (int i = 0; i < kSteps || !workerDone; ++i) {
        const unsigned n = random();
        switch (n % 6) {
        case 0:
        case 1:
            if (auto canvas = cache->canvasForKey(KeyFor(n >> 3)))
                shown.push_back(std::move(canvas));
            break;
        case 2:
            if (!shown.empty()) {
                cache->setCanvas(std::move(shown.back()), KeyFor(n >> 3));
                shown.pop_back();
            }
            break;
        case 3:
            cache->removeCanvasForKey(KeyFor(n >> 3));
            break;
        case 4:
            if (n % 7 == 0)
                cache->invalidateCache();
            else if (!shown.empty()) {
                cache->surrenderCanvasForReuse(std::move(shown.back()));
                shown.pop_back();
            }
            break;
        default: {
            size_t entries = 0;
            cache->forEachEntry([&](const std::string&, const CanvasContainer& canvas) {
                EXPECT_NE(canvas.pCanvas(), nullptr);
                ++entries;
            });
            EXPECT_LE(entries, size_t(CanvasCache::kCacheLimit));
        }
        }
        checkLimit();
    }
    worker.join();
    for (auto& canvas : shown)
        cache->surrenderCanvasForReuse(std::move(canvas));

    EXPECT_FALSE(tooMany.load());
    // Gather every canvas: the stored ones, then the spares (taken one by one).
    std::set<TileCanvas*> seen;
    size_t places = 0;
    cache->forEachEntry([&](const std::string&, const CanvasContainer& canvas) {
        seen.insert(canvas.pCanvas());
        ++places;
    });
    std::vector<std::unique_ptr<CanvasContainer>> spares;
    while (cache->reusableCount() > 0) {
        spares.push_back(cache->canvasForRenderingAtSize(8, 8));
        ASSERT_NE(spares.back(), nullptr);
        seen.insert(spares.back()->pCanvas());
        ++places;
    }
    EXPECT_EQ(seen.size(), places) << "a canvas in two places";
    EXPECT_EQ(int(places), g_liveCanvases.load() - liveBefore) << "a canvas lost or leaked";
    EXPECT_GT(places, 0u);
}

} // namespace test_tile_cache_threads
