// The spreadsheet grid's tile cache: when a surface is made and when one is recycled, which
// entries a lookup or an invalidation reaches (across zooms too), and the shared instance's life.
#include "app/sheet/tile-cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sheet_tile_cache_test {

/// Caches `count` pictures of `sheet` in a row along x at `scale` (tile side `side` pixels).
void CacheRow(TileCache& cache, int count, int32_t sheet, float scale, float side) {
    // Pictures sit side by side from x 0 with y 0: three of side 32 land at x 0, 32 and 64. A
    // request made while six pictures are cached recycles the oldest, so a longer row would lose
    // its first pictures.
    for (int i = 0; i < count; ++i) {
        SurfaceRef ref = cache.getDrawingSurface(SheetTileSize{side, side});
        // A failed ASSERT leaves only this helper, so the calling test would go on with a shorter
        // row.
        ASSERT_TRUE(ref);
        cache.cacheTileDrawing(ref.get(), sheet, SheetTilePoint{i * side, 0}, scale);
    }
}

std::string Keys(const TileCache& cache) {
    std::string out;
    for (const auto& entry : cache.cachedTiles()) {
        if (!out.empty())
            out += " ";
        out += std::to_string(entry->sheetNumber()) + "@" +
               std::to_string(int(entry->origin().x)) + "x" + std::to_string(entry->scale());
    }
    return out;
}

TEST(SheetTileCache, SurfacesAreMadeOnlyWhileTheCacheIsSmallAndHasNoSpare) {
    struct Case {
        const char* name;
        int cached;   // pictures cached first
        int returned; // spares returned after them
        bool makesNew;
    };
    const Case cases[] = {
        {"empty", 0, 0, true},
        {"five pictures", 5, 0, true},
        {"six pictures: the oldest is sacrificed", 6, 0, false},
        {"one spare", 0, 1, false},
        {"pictures and a spare", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileCache cache;
        CacheRow(cache, c.cached, 0, 1.0f, 16);
        // Each round would take the previous round's spare back out before returning it, so this
        // loop leaves at most one spare, whatever the count.
        for (int i = 0; i < c.returned; ++i) {
            SurfaceRef spare = cache.getDrawingSurface(SheetTileSize{16, 16});
            cache.returnSurfaceToCache(spare.get());
        }
        // Counted after the setup, which makes surfaces of its own; only the request under test
        // may raise it.
        const int made = cache.surfacesMade();
        const size_t entries = cache.cachedTiles().size();
        // New pictures go to the front, so the back is the oldest picture, or the spare if there
        // is one. It must be read before the request, which takes that entry out of the list.
        SheetTileSurface* expected =
            entries > 0 ? cache.cachedTiles().back()->pCachedCanvas() : nullptr;
        // Neither side is 16 and the two differ, so a recycled surface that kept its old size, or
        // had width and height swapped, would fail the size checks.
        SurfaceRef got = cache.getDrawingSurface(SheetTileSize{24, 20});
        ASSERT_TRUE(got);
        EXPECT_EQ(c.makesNew, cache.surfacesMade() == made + 1);
        if (!c.makesNew) {
            // The last entry's surface, taken out, resized to the new size.
            EXPECT_EQ(expected, got.get());
            EXPECT_EQ(entries - 1, cache.cachedTiles().size());
        }
        DRect size{};
        ASSERT_EQ(kResultOk, got.get()->GetCanvasSize(&size));
        EXPECT_EQ(24, size.width);
        EXPECT_EQ(20, size.height);
        // The request used up the spare where there was one, and a sacrificed picture goes
        // straight to the caller without being counted as a spare.
        EXPECT_EQ(0, cache.invalidTileCount());
    }
}

TEST(SheetTileCache, LookupsMatchTheWholeKeyExactlyAndTakeTheEntryOut) {
    TileCache cache;
    SurfaceRef picture = cache.getDrawingSurface(SheetTileSize{16, 16});
    cache.cacheTileDrawing(picture.get(), 2, SheetTilePoint{384, 768}, 1.5f);
    // A second caching of the same key is ignored, whatever the surface.
    SurfaceRef other = cache.getDrawingSurface(SheetTileSize{16, 16});
    cache.cacheTileDrawing(other.get(), 2, SheetTilePoint{384, 768}, 1.5f);
    ASSERT_EQ(1u, cache.cachedTiles().size());

    struct Case {
        int32_t sheet;
        SheetTilePoint point;
        float scale;
    };
    // Each key differs from the cached one in a single part, down to half a pixel in x and 0.0001
    // in zoom, so a lookup with any such tolerance would fail here.
    const Case misses[] = {
        {1, {384, 768}, 1.5f},     {2, {384.5f, 768}, 1.5f}, {2, {384, 767}, 1.5f},
        {2, {384, 768}, 1.5001f}, {-1, {384, 768}, 1.5f},
    };
    for (const Case& c : misses)
        EXPECT_FALSE(cache.findCachedTileForSheet(c.sheet, c.point, c.scale));
    // Also shows that the misses above left the entry in place.
    SurfaceRef hit = cache.findCachedTileForSheet(2, SheetTilePoint{384, 768}, 1.5f);
    EXPECT_EQ(picture.get(), hit.get());
    EXPECT_TRUE(cache.cachedTiles().empty());
    // The hit handed the surface over to its holder; the key is found again only after the picture
    // is cached once more.
    EXPECT_FALSE(cache.findCachedTileForSheet(2, SheetTilePoint{384, 768}, 1.5f));
    // A returned spare is never found under its placeholder key.
    cache.returnSurfaceToCache(other.get());
    EXPECT_FALSE(cache.findCachedTileForSheet(-1, SheetTilePoint{0, 0}, 0.0f));
}

TEST(SheetTileCache, InvalidationSparesOnlyTheSheetsEntriesThatMeetTheRectangle) {
    // Entries: sheet 0 at x 0, 100, 200 and sheet 1 at x 0 (100 x 100 pixels, zoom 1). After
    // the invalidation, the order: untouched entries first, then the new spares in their order.
    struct Case {
        const char* name;
        SheetTileRect rect;
        int32_t sheet;
        const char* keys;
        int spares;
    };
    // Tiles span 100 pixels with the far edge excluded: x 90 to 110 meets the tiles at 0 and 100,
    // while a rectangle starting at x 300 misses the tile that ends there. The empty rectangle
    // lies within the tile at 0 and still reaches nothing.
    const Case cases[] = {
        {"inside one", {110, 10, 20, 20}, 0, "0@200x1.000000 1@0x1.000000 0@0x1.000000 -1@-1x-1.000000", 1},
        {"over two", {90, 10, 20, 20}, 0, "0@200x1.000000 1@0x1.000000 -1@-1x-1.000000 -1@-1x-1.000000", 2},
        {"touching an edge only", {300, 0, 50, 50}, 0, "0@200x1.000000 0@100x1.000000 1@0x1.000000 0@0x1.000000", 0},
        {"another sheet", {0, 0, 50, 50}, 1, "0@200x1.000000 0@100x1.000000 0@0x1.000000 -1@-1x-1.000000", 1},
        {"below every tile", {0, 100, 400, 50}, 0, "0@200x1.000000 0@100x1.000000 1@0x1.000000 0@0x1.000000", 0},
        {"empty rectangle", {50, 50, 0, 0}, 0, "0@200x1.000000 0@100x1.000000 1@0x1.000000 0@0x1.000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileCache cache;
        // The caching order fixes the expected keys: the newest comes first, so an untouched list
        // reads 200, 100, sheet 1, then 0.
        CacheRow(cache, 1, 0, 1.0f, 100);
        CacheRow(cache, 1, 1, 1.0f, 100);
        for (float x : {100.0f, 200.0f}) {
            SurfaceRef ref = cache.getDrawingSurface(SheetTileSize{100, 100});
            cache.cacheTileDrawing(ref.get(), 0, SheetTilePoint{x, 0}, 1.0f);
        }
        cache.invalidateRect(c.rect, c.sheet, 1.0f);
        EXPECT_EQ(c.keys, Keys(cache));
        EXPECT_EQ(c.spares, cache.invalidTileCount());
    }
}

TEST(SheetTileCache, InvalidationComparesInEachEntrysOwnZoom) {
    // Pictures of the same sheet cached at zooms 1 and 2: the cell area at x 300..320 (zoom-1
    // pixels) lies in the zoom-1 tile at 256 and in the zoom-2 tile at 512 (600..640 there).
    struct Case {
        const char* name;
        SheetTileRect rect;
        float rectScale;
        const char* keys;
    };
    // All three name the same area. The last, x 150 to 160 at zoom 0.5, becomes 300 to 320 at zoom
    // 1 and 600 to 640 at zoom 2. Compared unscaled, it would hit the two tiles at x 0 instead.
    const Case cases[] = {
        {"given at zoom 1", {300, 10, 20, 20}, 1.0f,
         "0@0x2.000000 0@0x1.000000 -1@-1x-1.000000 -1@-1x-1.000000"},
        {"given at zoom 2", {600, 20, 40, 40}, 2.0f,
         "0@0x2.000000 0@0x1.000000 -1@-1x-1.000000 -1@-1x-1.000000"},
        {"given at zoom 0.5", {150, 5, 10, 10}, 0.5f,
         "0@0x2.000000 0@0x1.000000 -1@-1x-1.000000 -1@-1x-1.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileCache cache;
        for (const auto& [x, scale] : {std::pair{0.0f, 1.0f}, std::pair{256.0f, 1.0f},
                                       std::pair{0.0f, 2.0f}, std::pair{512.0f, 2.0f}}) {
            SurfaceRef ref = cache.getDrawingSurface(SheetTileSize{256, 256});
            ASSERT_TRUE(ref);
            cache.cacheTileDrawing(ref.get(), 0, SheetTilePoint{x, 0}, scale);
        }
        cache.invalidateRect(c.rect, 0, c.rectScale);
        EXPECT_EQ(c.keys, Keys(cache));
        EXPECT_EQ(2, cache.invalidTileCount());
    }
}

TEST(SheetTileCache, AfterInvalidateAllNothingHitsAndSparesAreUsedBeforeNewSurfaces) {
    TileCache cache;
    CacheRow(cache, 3, 0, 1.0f, 32);
    CacheRow(cache, 1, 4, 1.0f, 32);
    cache.invalidateAll();
    EXPECT_EQ(4, cache.invalidTileCount());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(cache.findCachedTileForSheet(0, SheetTilePoint{i * 32.0f, 0}, 1.0f));
    EXPECT_FALSE(cache.findCachedTileForSheet(4, SheetTilePoint{0, 0}, 1.0f));
    const int made = cache.surfacesMade();
    // Nothing is returned to the cache between the calls, so each one uses up another of the four
    // spares.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(cache.getDrawingSurface(SheetTileSize{32, 32}));
    EXPECT_EQ(made, cache.surfacesMade());
    EXPECT_EQ(0, cache.invalidTileCount());
    // With no spare and no picture left to recycle, the fifth request has to make a surface.
    EXPECT_TRUE(cache.getDrawingSurface(SheetTileSize{32, 32}));
    EXPECT_EQ(made + 1, cache.surfacesMade());
}

TEST(SheetTileCache, NoSurfaceWhenNoneCanBeMade) {
    TileCache cache;
    cache.setSurfaceMaker([](int32_t, int32_t, DFontManagerQuartz*) -> SheetTileSurface* {
        return nullptr;
    });
    // The cache is empty, so there is nothing to recycle either, and the maker's null reaches the
    // caller as an empty reference.
    EXPECT_FALSE(cache.getDrawingSurface(SheetTileSize{384, 384}));
    EXPECT_EQ(0, cache.surfacesMade());
}

TEST(SheetTileCache, TheSharedCacheLivesWhileHeldAndIsMadeAgainOnDemand) {
    // Holds only if nothing else in the process still keeps the shared cache alive when this test
    // starts.
    EXPECT_FALSE(TileCache::existingTileCache());
    // Without a shared cache the class operations do nothing.
    TileCache::invalidateAllShared();
    TileCache::invalidateRectShared(SheetTileRect{0, 0, 10, 10}, 0, 1.0f);
    std::shared_ptr<TileCache> first = TileCache::tileCache();
    EXPECT_EQ(first, TileCache::tileCache());
    CacheRow(*first, 1, 0, 1.0f, 8);
    TileCache::invalidateAllShared();
    EXPECT_EQ(1, first->invalidTileCount());
    // This is the last holder, so the cache goes here together with its spare.
    first.reset();
    // Asking for the existing cache does not create one; only tileCache() does.
    EXPECT_FALSE(TileCache::existingTileCache());
    std::shared_ptr<TileCache> second = TileCache::tileCache();
    EXPECT_TRUE(second->cachedTiles().empty());
}

} // namespace sheet_tile_cache_test
