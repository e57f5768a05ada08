/*
 * Lays out one view of a document in full, draws parts of it into an off-screen canvas and gathers
 * the update commands the engine sends. Open comes first, because the drawing calls use the
 * pagination, canvas and size it stores. The engine reports through OnCommands, which appends to
 * one list. RenderRedraws reads that list and leaves it in place, while Take empties it, so
 * redraws must be drawn before they are taken.
 */
#include "doc-screen.h"

#include <algorithm>

#include "core/safe-save.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"

namespace doccmd {

class ScreenCanvas : public DCanvasQuartz {};

DocScreen::~DocScreen() {
    if (m_pagination)
        (void)pgw_release_pagination(&m_pagination);
    // The registered context is this object, so the registration is overwritten with nulls before
    // the object goes.
    if (m_file)
        (void)pgw_file_register_callback(m_file, kPgwCallbackUpdateCommands, nullptr, nullptr);
    if (m_canvas)
        (void)m_canvas->ReleaseCanvas(); // the last reference
    if (m_fonts)
        (void)m_fonts->ReleaseFontManager();
}

ResultCode DocScreen::Open(pgw_file* file, uint32_t width, int32_t canvasWidth,
                           int32_t canvasHeight) {
    // Each pointer is stored in its member as soon as it exists, so when a later step returns
    // early the destructor still releases what was made.
    m_file = file;
    m_fonts = new DFontManagerQuartz;
    OSTX_TRY(m_fonts->Init());
    m_canvas = new ScreenCanvas;
    m_width = canvasWidth;
    m_height = canvasHeight;
    OSTX_TRY(
        m_canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, canvasWidth, canvasHeight}, m_fonts));
    OSTX_TRY(pgw_file_register_callback(file, kPgwCallbackUpdateCommands,
                                        reinterpret_cast<pgw_callback_function>(&OnCommands),
                                        this));
    pgw_pagination_settings settings{};
    settings.kind = 0;
    settings.table_width = int32_t(width);
    settings.view_mask = 1;
    settings.view_height = canvasHeight;
    settings.wrap_width = int32_t(width);
    settings.margin = 5;
    settings.resolution = 96;
    OSTX_TRY(pgw_file_initialize_word_wrap_pagination(file, &settings, 5000, &m_pagination));
    // Completion arrives as an error code of its own: that code ends the loop, a plain success
    // means another chunk is due, and anything else is a real failure.
    for (;;) {
        uint32_t percent = 0;
        const ResultCode rc = pgw_pagination_process_chunk(m_pagination, &percent);
        if (rc == kErrPgwPaginationComplete)
            break;
        OSTX_TRY(rc);
    }
    // Commands sent during the first layout are dropped, so the first Take holds only what came
    // after Open.
    m_commands.clear();
    m_lists = 0;
    return kResultOk;
}

ResultCode DocScreen::Render(int32_t top) {
    return pgw_pagination_render(m_pagination, kPgwViewMain, 0, top, m_canvas, m_width, m_height,
                                 nullptr);
}

ResultCode DocScreen::RenderRect(int32_t top, const ost_rect& rect) {
    // Rows move from view to canvas coordinates and are clipped to the canvas: with top 100, a
    // rect at y 90 of height 30 gives y0 = 0 and y1 = 20. Columns are only clipped, as the view is
    // drawn from x 0.
    const int32_t y0 = std::max(rect.y - top, 0);
    const int32_t y1 = std::min(rect.y + rect.height - top, m_height);
    const int32_t x0 = std::max(rect.x, 0);
    const int32_t x1 = std::min(rect.x + rect.width, m_width);
    if (y1 <= y0 || x1 <= x0)
        return kResultOk;
    const ost_rect clip{x0, y0, x1 - x0, y1 - y0};
    return pgw_pagination_render(m_pagination, kPgwViewMain, 0, top, m_canvas, m_width, m_height,
                                 &clip);
}

ResultCode DocScreen::RenderRedraws(int32_t top) {
    // Shift commands and other views are passed over.
    for (const pgw_update_command& c : m_commands)
        if (c.type == kPgwUpdateRedraw && c.view == kPgwViewMain)
            OSTX_TRY(RenderRect(top, c.rect));
    return kResultOk;
}

ResultCode DocScreen::WritePng(const std::string& path) {
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str()));
    OSTX_TRY(m_canvas->WritePNG(save.File()));
    return save.Commit();
}

std::vector<pgw_update_command> DocScreen::Take(unsigned* lists) {
    if (lists)
        *lists = m_lists;
    m_lists = 0;
    std::vector<pgw_update_command> out;
    out.swap(m_commands);
    return out;
}

void DocScreen::OnCommands(pgw_pagination*, const pgw_update_command* commands, uint32_t count,
                           const void* context) {
    auto* self = static_cast<DocScreen*>(const_cast<void*>(context));
    ++self->m_lists;
    self->m_commands.insert(self->m_commands.end(), commands, commands + count);
}

std::string DescribeCommand(const pgw_update_command& c) {
    std::string line = c.type == kPgwUpdateShift ? "shift " + std::to_string(c.param) + ' '
                                                 : std::string("redraw ");
    line += std::to_string(c.rect.x) + ' ' + std::to_string(c.rect.y) + ' ' +
            std::to_string(c.rect.width) + ' ' + std::to_string(c.rect.height);
    if (c.view != kPgwViewMain)
        line += " view " + std::to_string(c.view);
    return line;
}

} // namespace doccmd
