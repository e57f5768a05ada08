// Helpers of the metafile and PICT tests: little-endian and big-endian record builders, a
// bitmap canvas that records the calls it receives, and rendering a picture into a bitmap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas-fixture.h"
#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/picture.h"
#include "picture-fixture.h"
#include "testsupport/graphics/recording-canvas.h"

namespace mftest {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(unsigned(v) >> 8));
}
inline void Le32(Bytes& b, int64_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
inline void Be16(Bytes& b, int v) {
    b.push_back(uint8_t(unsigned(v) >> 8));
    b.push_back(uint8_t(v));
}
inline void Be32(Bytes& b, int64_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

/// A bitmap canvas that logs the calls it receives (the texts drawn and the saved states
/// among them).
using RecordingCanvas = testsupport::RecordingCanvas;

/// A w x h white canvas that a picture is drawn on.
struct Target {
    testutil::Fonts fonts;
    RecordingCanvas* canvas = new RecordingCanvas;
    int width, height;
    Target(int w, int h) : width(w), height(h) {
        DRect r{0, 0, w, h};
        EXPECT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts.manager), 0u);
        Clear();
    }
    ~Target() { (void)canvas->ReleaseCanvas(); } // the last reference
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    void Clear() {
        void* p = nullptr;
        EXPECT_EQ(canvas->GetCanvasData(&p, nullptr), 0u);
        auto* px = static_cast<uint32_t*>(p);
        std::fill(px, px + size_t(width) * height, 0xFFFFFFu);
        canvas->texts.clear();
    }
    uint32_t At(int x, int y) {
        void* p = nullptr;
        EXPECT_EQ(canvas->GetCanvasData(&p, nullptr), 0u);
        return static_cast<uint32_t*>(p)[size_t(y) * width + x] & 0xFFFFFF;
    }
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(At(x, y));
        return out;
    }
    /// Plays `bytes` as `type` into `dest` (the whole canvas when null), in one call.
    ResultCode Render(const Bytes& bytes, GraphicsType type, DRect* dest = nullptr) {
        picturetest::MemoryStream memory(bytes);
        DRect all{0, 0, width, height};
        DGraphicParams params(type, memory.stream, dest != nullptr ? dest : &all, nullptr, nullptr,
                              kRenderScaled, false, false);
        return canvas->RenderGraphic(&params);
    }
};

} // namespace mftest
