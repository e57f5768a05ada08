// The heap a slide's drawing takes beyond its canvas stays small at a large size: nothing
// canvas-sized is allocated for a background cache that the bitmap canvas cannot fill. Counted
// through the address sanitizer's allocation hooks, so the test exists in sanitizer builds only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTX_RENDER_HEAP_TEST 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTX_RENDER_HEAP_TEST 1
#endif

#if defined(OSTX_RENDER_HEAP_TEST) && __has_include(<sanitizer/allocator_interface.h>)

#include <gtest/gtest.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"

namespace slide_render_heap_test {

std::atomic<bool> gCounting{false};
std::atomic<int64_t> gCurrent{0};
std::atomic<int64_t> gPeak{0};

void OnMalloc(const volatile void*, size_t size) {
    if (!gCounting.load(std::memory_order_relaxed))
        return;
    const int64_t now = gCurrent.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

void OnFree(const volatile void* p) {
    if (gCounting.load(std::memory_order_relaxed) && p != nullptr)
        gCurrent.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)));
}

/// The greatest heap in use, beyond what was in use before, while slide `slide` of `path` is
/// drawn (a second time: fonts and pictures are loaded by the first) into a canvas of
/// `width` x `height`.
int64_t PeakWhileDrawing(const std::string& path, int slide, int width, int height) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) > 0;
    EXPECT_TRUE(installed);
    auto* fonts = new DFontManagerQuartz;
    auto* canvas = new DCanvasQuartzBitmap;
    DRect r{0, 0, width, height};
    sgw_file* file = nullptr;
    const std::u16string wide(path.begin(), path.end());
    int64_t peak = -1;
    if (fonts->Init() == 0 && canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts) == 0 &&
        sgw_get_file_instance(nullptr, nullptr, &file) == 0 &&
        sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr, nullptr,
                           nullptr) == 0) {
        if (Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas) == 0) {
            gCurrent = 0;
            gPeak = 0;
            gCounting = true;
            const ResultCode rc = Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas);
            gCounting = false;
            if (rc == 0)
                peak = gPeak.load();
        }
        sgw_file_close_file(file);
    }
    if (file != nullptr)
        sgw_release_file_instance(&file);
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    return peak;
}

// Both models: the package's slide saves its layout's shapes (a buffer of half the canvas's
// bytes was reserved), the binary slide its master's background (the canvas's bytes).
TEST(SlideRenderHeap, NothingCanvasSizedBeyondTheCanvas) {
    const std::string folder = std::string(OSTX_SOURCE_DIR) + "/slides/tests/data/render/";
    constexpr int64_t kBound = 4 << 20;
    for (const char* deck : {"drawing.pptx", "drawing.ppt"}) {
        const int64_t peak = PeakWhileDrawing(folder + deck, 0, 2560, 1920);
        RecordProperty(deck, std::to_string(peak));
        EXPECT_GE(peak, 0) << deck;
        EXPECT_LT(peak, kBound) << deck << ": " << peak << " bytes";
    }
}

} // namespace slide_render_heap_test

#endif
#undef OSTX_RENDER_HEAP_TEST
