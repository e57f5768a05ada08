// The master-background cache: a canvas that can save its pixels puts a drawn background in,
// another canvas takes it back; one image at a time, keyed by master and size; the item's
// buffer growing, reading in place and seeking.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/canvas-bitmap.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/rendering-cache.h"

namespace rendering_cache_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DPowerPointSlideRenderingCache;
using bos::PowerPointBackgroundCacheItem;

/// A bitmap canvas that saves its pixels into a cache item and loads them back, row by row as
/// a platform canvas would.
class SavingCanvas : public DCanvasQuartzBitmap {
public:
    ResultCode SaveToCache(ICanvasCacheItem* item) override {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        DRect size{};
        OSTX_TRY(GetCanvasSize(&size));
        for (int y = 0; y < size.height; ++y)
            OSTX_TRY(item->Write(static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes, rowBytes));
        return kResultOk;
    }
    ResultCode LoadFromCache(ICanvasCacheItem* item) override {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        OSTX_TRY(GetCanvasData(&pixels, &rowBytes));
        DRect size{};
        OSTX_TRY(GetCanvasSize(&size));
        for (int y = 0; y < size.height; ++y) {
            void* row = static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes;
            uint32_t length = rowBytes;
            OSTX_TRY(item->Read(&row, &length));
            if (length != rowBytes)
                return kErrCannotHandle;
        }
        return kResultOk;
    }
};

struct Canvas {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    SavingCanvas* canvas = new SavingCanvas;
    Canvas(int width, int height, DRGBValue colour) {
        EXPECT_EQ(fonts->Init(), 0u);
        DRect r{0, 0, width, height};
        EXPECT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
        EXPECT_EQ(canvas->SetForegroundColor(&colour), 0u);
        EXPECT_EQ(canvas->FillRect(&r, 0), 0u);
    }
    ~Canvas() {
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    /// The pixel at (x, y) as 0xRRGGBB.
    uint32_t Pixel(int x, int y) {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

/// A cache released at the end of the scope, with everything it still holds.
struct Cache {
    DPowerPointSlideRenderingCache* cache = new DPowerPointSlideRenderingCache;
    ~Cache() { EXPECT_EQ(cache->Release(), 0); }
    DPowerPointSlideRenderingCache* operator->() { return cache; }
};

PowerPointBackgroundCacheItem* NewItem(uint32_t size, const std::vector<uint8_t>& bytes = {}) {
    PowerPointBackgroundCacheItem* item = nullptr;
    EXPECT_EQ(DPowerPointSlideRenderingCache::CreateCacheItem(&item, size), 0u);
    if (item && !bytes.empty()) {
        EXPECT_EQ(item->Write(bytes.data(), uint32_t(bytes.size())), 0u);
    }
    return item;
}

TEST(RenderingCache, SavedBackgroundLoadsIntoAnotherCanvas) {
    Canvas drawn(40, 30, DRGBValue{0, 200, 30, 10});
    Cache cache;
    // A small item: the canvas's rows make it grow.
    PowerPointBackgroundCacheItem* item = NewItem(16);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(drawn.canvas->SaveToCache(item), 0u);
    EXPECT_EQ(item->GetWrittenCount(), 40u * 30u * 4u);
    ASSERT_EQ(cache->AddRenderingToCache(7, 40, 30, item), 0u);
    // Kept at its contents' size.
    EXPECT_EQ(item->GetCapacity(), item->GetWrittenCount());

    Canvas blank(40, 30, DRGBValue{0, 255, 255, 255});
    PowerPointBackgroundCacheItem* found = nullptr;
    ASSERT_EQ(cache->FindRenderingInCache(7, 40, 30, &found), 0u);
    ASSERT_EQ(found, item);
    ASSERT_EQ(blank.canvas->LoadFromCache(found), 0u);
    EXPECT_EQ(blank.Pixel(0, 0), drawn.Pixel(0, 0));
    EXPECT_EQ(blank.Pixel(39, 29), 0xC81E0Au);
    // A second hit starts at the beginning again.
    ASSERT_EQ(cache->FindRenderingInCache(7, 40, 30, &found), 0u);
    EXPECT_EQ(found->GetPosition(), 0u);
}

TEST(RenderingCache, HoldsOneImageByMasterAndSize) {
    Cache cache;
    PowerPointBackgroundCacheItem* first = NewItem(4, {1, 2, 3});
    ASSERT_EQ(cache->AddRenderingToCache(7, 800, 600, first), 0u);

    // The same key again: refused, the first image stays and the second is still ours.
    PowerPointBackgroundCacheItem* same = NewItem(4, {9});
    EXPECT_EQ(cache->AddRenderingToCache(7, 800, 600, same), 0x07370008u);
    delete same;
    PowerPointBackgroundCacheItem* found = nullptr;
    ASSERT_EQ(cache->FindRenderingInCache(7, 800, 600, &found), 0u);
    EXPECT_EQ(found, first);

    const struct {
        uint32_t master;
        uint16_t width, height;
    } misses[] = {{7, 800, 601}, {7, 801, 600}, {7, 600, 800}, {8, 800, 600}};
    for (const auto& key : misses) {
        found = first;
        EXPECT_EQ(cache->FindRenderingInCache(key.master, key.width, key.height, &found),
                  0x07370007u);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(cache->FindRenderingIndexInCache(key.master, key.width, key.height), -1);
    }

    // Another master's background takes the place of the first.
    ASSERT_EQ(cache->AddRenderingToCache(8, 800, 600, NewItem(4, {4})), 0u);
    EXPECT_EQ(cache->GetCount(), 1u);
    EXPECT_EQ(cache->FindRenderingIndexInCache(7, 800, 600), -1);
    EXPECT_EQ(cache->FindRenderingIndexInCache(8, 800, 600), 0);

    cache->PurgeRenderingCache();
    EXPECT_EQ(cache->GetCount(), 0u);
    EXPECT_EQ(cache->AddRenderingToCache(8, 800, 600, nullptr), kErrBadArgument);
    EXPECT_EQ(DPowerPointSlideRenderingCache::CreateCacheItem(nullptr, 4), kErrBadArgument);
}

// The platform canvas cannot save itself: the cache stays empty and the slide is drawn in full
// each time. A canvas that saves fills it, and the image loads back through the same key only.
TEST(RenderingCache, KeepsOnlyWhatTheCanvasCanSave) {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    ASSERT_EQ(fonts->Init(), 0u);
    auto* platform = new DCanvasQuartz;
    ASSERT_EQ(platform->InitAsOffscreenCanvas(nullptr, DRect{0, 0, 8, 8}, fonts), 0u);
    Cache cache;
    EXPECT_EQ(cache->SaveRendering(platform, 3, 8, 8, 64), kErrCanvasNotImplemented);
    EXPECT_EQ(cache->GetCount(), 0u);
    EXPECT_EQ(cache->LoadRendering(platform, 3, 8, 8), 0x07370007u);
    (void)platform->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();

    Canvas drawn(8, 8, DRGBValue{0, 1, 2, 3});
    ASSERT_EQ(cache->SaveRendering(drawn.canvas, 3, 8, 8, 64), 0u);
    EXPECT_EQ(cache->SaveRendering(drawn.canvas, 3, 8, 8, 64), 0x07370008u);
    EXPECT_EQ(cache->GetCount(), 1u);
    Canvas blank(8, 8, DRGBValue{0, 255, 255, 255});
    EXPECT_EQ(cache->LoadRendering(blank.canvas, 3, 8, 9), 0x07370007u);
    EXPECT_EQ(blank.Pixel(4, 4), 0xFFFFFFu);
    ASSERT_EQ(cache->LoadRendering(blank.canvas, 3, 8, 8), 0u);
    EXPECT_EQ(blank.Pixel(4, 4), 0x010203u);
}

TEST(RenderingCache, SharedCacheLivesUntilTheLastRelease) {
    auto* cache = new DPowerPointSlideRenderingCache;
    EXPECT_EQ(cache->AddRef(), 2);
    ASSERT_EQ(cache->AddRenderingToCache(1, 10, 10, NewItem(1, {5})), 0u);
    EXPECT_EQ(cache->Release(), 1);
    EXPECT_EQ(cache->FindRenderingIndexInCache(1, 10, 10), 0);
    // The last release frees the image with the cache (the leak checker watches).
    EXPECT_EQ(cache->Release(), 0);
}

TEST(RenderingCacheItem, ReadsInPlaceOrIntoTheCallersBuffer) {
    PowerPointBackgroundCacheItem item;
    ASSERT_EQ(item.Init(2), 0u);
    const uint8_t bytes[] = {10, 11, 12, 13, 14};
    ASSERT_EQ(item.Write(bytes, 5), 0u);
    // Growing past the capacity leaves room beyond the write.
    EXPECT_EQ(item.GetCapacity(), 5u + bos::kPptCacheItemGrowth);
    ASSERT_EQ(item.Seek(1), 0u);

    void* in = nullptr;
    uint32_t length = 100;
    ASSERT_EQ(item.Read(&in, &length), 0u);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(std::memcmp(in, bytes + 1, 4), 0);
    in = nullptr;
    length = 100;
    ASSERT_EQ(item.Read(&in, &length), 0u);
    EXPECT_EQ(length, 0u);

    // Seeking is bounded by what was written; a read into a buffer copies what is left.
    ASSERT_EQ(item.Seek(1000), 0u);
    EXPECT_EQ(item.GetPosition(), 5u);
    ASSERT_EQ(item.Seek(3), 0u);
    uint8_t out[8] = {};
    void* buffer = out;
    length = 8;
    ASSERT_EQ(item.Read(&buffer, &length), 0u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(out[1], 14);
    EXPECT_EQ(buffer, static_cast<void*>(out));

    EXPECT_EQ(item.Read(nullptr, &length), kErrBadArgument);
    EXPECT_EQ(item.Read(&buffer, nullptr), kErrBadArgument);
    ASSERT_EQ(item.MinimizeMemoryUsage(), 0u);
    EXPECT_EQ(item.GetCapacity(), 5u);
}

} // namespace rendering_cache_test
