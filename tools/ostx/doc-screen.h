// A document open in the engine as a screen shows it: one view laid out to the end at a wrap
// width, the update commands and redraw rectangles the engine hands over kept as they arrive,
// and an off-screen canvas the view is drawn into.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "wordproc/layout/pgw.h"

class DFontManagerQuartz;

namespace doccmd {

class ScreenCanvas;

class DocScreen {
public:
    DocScreen() = default;
    DocScreen(const DocScreen&) = delete;
    DocScreen& operator=(const DocScreen&) = delete;
    /// Releases the pagination (before the engine closes the document) and the canvas.
    ~DocScreen();

    /// Registers the screen callbacks on `file`, lays the main view out to the end at `width`
    /// pixels (margin 5, 96 dots per inch) and makes a canvas of `canvasWidth` by
    /// `canvasHeight`.
    ResultCode Open(pgw_file* file, uint32_t width, int32_t canvasWidth, int32_t canvasHeight);

    /// Draws the view rows [top, top + canvas height) into the whole canvas.
    ResultCode Render(int32_t top);
    /// Draws the part of the view that `rect` (view coordinates) covers, with the canvas
    /// showing the view from row `top`; nothing when it lies off the canvas.
    ResultCode RenderRect(int32_t top, const ost_rect& rect);
    /// Draws every redraw rectangle of the commands received since the last Take.
    ResultCode RenderRedraws(int32_t top);
    ResultCode WritePng(const std::string& path);

    /// The commands received since the last call, in arrival order; `lists` counts the
    /// callback calls they came in.
    std::vector<pgw_update_command> Take(unsigned* lists = nullptr);

    pgw_pagination* Pagination() const { return m_pagination; }

private:
    static void OnCommands(pgw_pagination* pagination, const pgw_update_command* commands,
                           uint32_t count, const void* context);

    pgw_file* m_file = nullptr;
    pgw_pagination* m_pagination = nullptr;
    DFontManagerQuartz* m_fonts = nullptr;
    ScreenCanvas* m_canvas = nullptr;
    int32_t m_width = 0, m_height = 0;
    std::vector<pgw_update_command> m_commands;
    unsigned m_lists = 0;
};

/// One command as a line: "shift DISTANCE X Y W H" or "redraw X Y W H".
std::string DescribeCommand(const pgw_update_command& command);

} // namespace doccmd
