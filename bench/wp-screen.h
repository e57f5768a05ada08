// A document laid out as a 1024 by 768 screen shows it, with an off-screen canvas: the redraw
// rectangles the update commands name for the main view are kept until DrawRedraws draws them
// at the screen's current top. What the keystroke and navigation benchmarks measure against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wp-bench-env.h"

namespace wpbench {

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;

/// An off-screen canvas of its own size, with a font manager of its own.
struct ScreenCanvas {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartz* canvas = new DCanvasQuartz;
    ScreenCanvas(int w, int h) {
        BenchCheck(fonts->Init(), "font manager");
        BenchCheck(canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, w, h}, fonts), "canvas");
    }
    ~ScreenCanvas() {
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    ScreenCanvas(const ScreenCanvas&) = delete;
    ScreenCanvas& operator=(const ScreenCanvas&) = delete;
};

/// The pagination of the first screen: 1024 pixels wide at 96 dpi, chunks of 5,000 characters.
inline pgw_pagination_settings ScreenSettings() {
    return pgw_pagination_settings{0, 1024, 1, 768, 1024, 5, 96, 0};
}

struct DrawnScreen : LaidOutDocument {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartz* canvas = nullptr;
    std::vector<ost_rect> redraws;
    int32_t top = 0;

    DrawnScreen() = default;
    DrawnScreen(const DrawnScreen&) = delete;
    DrawnScreen& operator=(const DrawnScreen&) = delete;

    bool Open(benchmark::State& state, const std::string& path, const ScratchEnv& env) {
        if (!LaidOutDocument::Open(state, path, env, true,
                                   reinterpret_cast<pgw_callback_function>(&OnCommands), this,
                                   kScreenHeight))
            return false;
        fonts = new DFontManagerQuartz;
        BenchCheck(fonts->Init(), "fonts");
        canvas = new DCanvasQuartz;
        BenchCheck(
            canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, kScreenWidth, kScreenHeight}, fonts),
            "canvas");
        return true;
    }
    ~DrawnScreen() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }

    uint32_t MainChars() {
        uint32_t start = 0, end = 0;
        BenchCheck(pgw_file_get_character_count(engine, kPgwViewMain, &start, &end), "count");
        return end - start;
    }

    /// Draws the rectangles named since the last call.
    void DrawRedraws() {
        for (const ost_rect& r : redraws) {
            const int32_t y0 = std::max(r.y - top, 0);
            const int32_t y1 = std::min(r.y + r.height - top, kScreenHeight);
            if (y1 <= y0)
                continue;
            const ost_rect clip{0, y0, kScreenWidth, y1 - y0};
            BenchCheck(pgw_pagination_render(pagination, kPgwViewMain, 0, top, canvas, kScreenWidth,
                                             kScreenHeight, &clip),
                       "render");
        }
        redraws.clear();
    }

    static void OnCommands(pgw_pagination*, const pgw_update_command* commands, uint32_t count,
                           const void* context) {
        auto* self = static_cast<DrawnScreen*>(const_cast<void*>(context));
        for (uint32_t i = 0; i < count; ++i)
            if (commands[i].type == kPgwUpdateRedraw && commands[i].view == kPgwViewMain)
                self->redraws.push_back(commands[i].rect);
    }
};

} // namespace wpbench
