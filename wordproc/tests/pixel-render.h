// Rendering documents through the module interface into canvases whose pixels tests can read:
// a document opened and laid out (all of it, or as far as a strip needs) and any area of a view
// drawn into a fresh off-screen canvas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"

namespace pixelrender {

/// An off-screen canvas of its own size whose pixels can be read.
class PixelCanvas : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

/// Pixels as 0x00RRGGBB, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const Picture&) const = default;
};

/// Pixels darker than mid-grey in the rectangle.
inline int InkIn(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            const uint32_t c = p.At(x, y);
            if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128)
                ++n;
        }
    return n;
}

/// One open document with one pagination of the views in `mask`.
class Document {
public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (pagination)
            (void)pgw_release_pagination(&pagination);
        if (file)
            (void)pgw_file_close_file(file);
        pgw_release_file_instance(&file);
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }

    /// Opens and makes the pagination (wrap and table width `width`, margin 5, `dpi`).
    ResultCode Open(const std::string& path, int32_t width = 1024, int32_t mask = 1,
                    int32_t dpi = 96, uint32_t chunk = 5000) {
        OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &file));
        const std::string absolute = std::filesystem::absolute(path).string();
        const std::u16string wide(absolute.begin(), absolute.end());
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        OSTX_TRY(pgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                    &signature, &format));
        pgw_pagination_settings s{};
        s.kind = 0;
        s.table_width = width;
        s.view_mask = mask;
        s.view_height = 768;
        s.wrap_width = width;
        s.margin = 5;
        s.resolution = dpi;
        OSTX_TRY(pgw_file_initialize_word_wrap_pagination(file, &s, int32_t(chunk), &pagination));
        fonts = new DFontManagerQuartz;
        return fonts->Init();
    }
    /// Chunks until the layout is complete.
    ResultCode LayOutAll() {
        for (;;) {
            uint32_t percent = 0;
            const ResultCode rc = pgw_pagination_process_chunk(pagination, &percent);
            if (rc == kErrPgwPaginationComplete)
                return kResultOk;
            OSTX_TRY(rc);
        }
    }
    int32_t Height(pgw_view_mode view = pgw_view_mode(0)) {
        int32_t h = 0;
        EXPECT_EQ(pgw_pagination_get_view_height(pagination, view, &h), 0u);
        return h;
    }
    /// The area of the view with its top left at (x, y), w x h, drawn into a new canvas.
    Picture Render(int32_t x, int32_t y, int w, int h, pgw_view_mode view = pgw_view_mode(0),
                   ResultCode* result = nullptr) {
        Picture out;
        auto* canvas = new PixelCanvas;
        EXPECT_EQ(canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, w, h}, fonts), 0u);
        const ResultCode rc = pgw_pagination_render(pagination, view, x, y, canvas, w, h, nullptr);
        if (result)
            *result = rc;
        else
            EXPECT_EQ(rc, 0u);
        int rowBytes = 0;
        const auto* data = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
        if (data) {
            out.width = w;
            out.height = h;
            out.pixels.resize(size_t(w) * size_t(h));
            for (int row = 0; row < h; ++row) {
                const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(row) * rowBytes);
                for (int col = 0; col < w; ++col)
                    out.pixels[size_t(row) * size_t(w) + size_t(col)] = px[col] & 0xFFFFFF;
            }
        }
        (void)canvas->ReleaseCanvas();
        return out;
    }

    pgw_file* file = nullptr;
    pgw_pagination* pagination = nullptr;
    DFontManagerQuartz* fonts = nullptr;
};

} // namespace pixelrender
