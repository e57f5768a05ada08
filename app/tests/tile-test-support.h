// What the tile tests share: a file object whose stand-in engine opens anything, a drawing call
// that paints each tile a colour of its own place (so a test can tell which place a canvas
// shows), and canvases that count how many of them are alive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "testsupport/scoped-dir.h"

namespace tile_test_support {

inline char g_engineToken;

inline ResultCode FakeInstance(const uint16_t*, const uint16_t*, pgw_file** out) {
    *out = reinterpret_cast<pgw_file*>(&g_engineToken);
    return 0;
}
inline void FakeRelease(pgw_file** file) {
    *file = nullptr;
}
inline ResultCode FakeOpen(pgw_file*, const uint16_t*, const uint16_t*, pgw_file_signature* sig,
                           pgw_file_format_type*) {
    *sig = pgw_file_signature{1, 2};
    return 0;
}
inline ResultCode FakeClose(pgw_file*) {
    return 0;
}

inline const PagewellEngineCalls& FakeEngine() {
    static const PagewellEngineCalls calls = [] {
        PagewellEngineCalls c;
        c.getFileInstance = FakeInstance;
        c.releaseFileInstance = FakeRelease;
        c.openFile = FakeOpen;
        c.closeFile = FakeClose;
        return c;
    }();
    return calls;
}

/// An open document as far as the tiles can tell, in a scratch root of its own.
class OpenFile {
public:
    OpenFile() {
        ScratchSetRoot((m_dir / "scratch").c_str());
        PagewellFile::Options options;
        options.engine = &FakeEngine();
        m_file = PagewellFile::initWithFile(m_dir / "a.doc", options);
        EXPECT_EQ(m_file->openFile(nullptr), 0);
    }
    ~OpenFile() {
        if (m_file->fileOpen())
            (void)m_file->closeFile();
        m_file.reset();
        ScratchSetRoot(nullptr);
    }
    const std::shared_ptr<PagewellFile>& file() const { return m_file; }

private:
    testsupport::ScopedDir m_dir;
    std::shared_ptr<PagewellFile> m_file;
};

/// The colour the fake drawing gives the place (x, y) in pixels: never white, never black.
inline uint32_t PlaceColour(int32_t x, int32_t y) {
    const uint32_t r = 0x20 + uint32_t(x / 7) % 0xC0;
    const uint32_t g = 0x20 + uint32_t(y / 7) % 0xC0;
    return (r << 16) | (g << 8) | 0x40;
}

inline std::atomic<int> g_renders{0};
inline std::atomic<ResultCode> g_renderAnswer{0};

/// Paints the canvas (or the area asked for) in PlaceColour of (x, y) and answers
/// g_renderAnswer; a failing draw paints only the top-left corner before it fails, as an engine
/// stopping part way would.
inline ResultCode FakeRender(pgw_pagination*, pgw_view_mode, int32_t x, int32_t y, void* canvas,
                             int32_t width, int32_t height, const ost_rect* area) {
    ++g_renders;
    auto* target = static_cast<TileCanvas*>(static_cast<ICanvas*>(canvas));
    const ResultCode answer = g_renderAnswer.load();
    DRect clip{0, 0, width, height};
    if (area)
        clip = DRect{area->x, area->y, area->width, area->height};
    if (answer != 0)
        clip = DRect{0, 0, std::min(width, 4), std::min(height, 4)};
    (void)target->SetClipRect(&clip);
    const uint32_t c = PlaceColour(x, y);
    (void)target->Clear(DRGBValue{0, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return answer;
}

/// The canvas's pixel at (x, y) as 0x00RRGGBB.
inline uint32_t PixelAt(TileCanvas* canvas, int x, int y) {
    int rowBytes = 0;
    const auto* data = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
    if (data == nullptr)
        return 0xFFFFFFFF;
    return *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(rowBytes) + size_t(x) * 4) &
           0xFFFFFF;
}

/// Whether every pixel of the canvas is `colour`.
inline bool AllPixels(TileCanvas* canvas, uint32_t colour) {
    DRect size{};
    if (canvas->GetCanvasSize(&size) != 0)
        return false;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            if (PixelAt(canvas, x, y) != colour)
                return false;
    return true;
}

/// Canvases that count themselves: how many are alive tells whether one was lost or leaked.
inline std::atomic<int> g_liveCanvases{0};
class CountedCanvas : public TileCanvas {
public:
    CountedCanvas() { ++g_liveCanvases; }
    ~CountedCanvas() override { --g_liveCanvases; }
};

inline TileCanvas* MakeCountedCanvas(int32_t width, int32_t height, DFontManagerQuartz* fonts) {
    auto* canvas = new CountedCanvas;
    if (canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, width, height}, fonts) != 0) {
        (void)canvas->ReleaseCanvas();
        return nullptr;
    }
    return canvas;
}

} // namespace tile_test_support
