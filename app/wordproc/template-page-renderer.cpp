/*
 * Turns a word-processing file into page images without a window. RenderWordTemplatePages checks
 * the size, then OpenAndLayOut opens the file in the engine and runs its pagination to the end.
 * Only then is the total height known, which gives the number of strips. Each strip is drawn on
 * one shared off-screen canvas and copied into its own image. A Session owns the engine handles,
 * the fonts and the canvas, so an early return still releases what was made so far.
 */
#include "app/wordproc/template-page-renderer.h"

#include "app/ui/page-renderers.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw.h"

#include <QDir>

#include <algorithm>
#include <string>

namespace template_page_renderer {

/// Widest and highest strip drawn (the off-screen canvas's own limit in the command line).
constexpr int kMaxSide = 16384;

/// An off-screen canvas whose pixels can be read.
class StripCanvas : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

/// The engine, its pagination, the fonts and the canvas, released in the right order.
struct Session {
    pgw_file* file = nullptr;
    pgw_pagination* pagination = nullptr;
    DFontManagerQuartz* fonts = nullptr;
    StripCanvas* canvas = nullptr;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The pagination goes before the file it was made from, and the canvas before the font manager
    // it was initialised with. An early return can leave later handles null, so each is tested
    // first.
    ~Session() {
        if (pagination)
            (void)pgw_release_pagination(&pagination);
        if (file)
            pgw_release_file_instance(&file);
        if (canvas)
            (void)canvas->ReleaseCanvas();
        if (fonts)
            (void)fonts->ReleaseFontManager();
    }
};

// Each handle is written straight into the session, so when a step fails the caller's Session
// still frees what the earlier steps made.
ResultCode OpenAndLayOut(Session* s, const std::string& path, int width, int height) {
    OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &s->file));
    const std::u16string file = QDir::cleanPath(QString::fromStdString(path)).toStdU16String();
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    OSTX_TRY(pgw_file_open_file(s->file, reinterpret_cast<const uint16_t*>(file.c_str()), nullptr,
                                &signature, &format));
    pgw_pagination_settings settings{};
    settings.kind = 0;
    settings.table_width = width;
    settings.view_mask = 1;
    settings.view_height = height;
    settings.wrap_width = width;
    settings.margin = 5;
    settings.resolution = kTemplatePageDpi;
    OSTX_TRY(pgw_file_initialize_word_wrap_pagination(s->file, &settings, 5000, &s->pagination));
    // The engine steps over a block that does not move the layout on, so this ends.
    for (;;) {
        uint32_t percent = 0;
        const ResultCode rc = pgw_pagination_process_chunk(s->pagination, &percent);
        // Completion arrives as an error code, so it is tested before OSTX_TRY, which would pass
        // it on as a failure.
        if (rc == kErrPgwPaginationComplete)
            return kResultOk;
        OSTX_TRY(rc);
    }
}

} // namespace template_page_renderer

bool RenderWordTemplatePages(const std::string& path, QSize viewSize, size_t maxPages,
                             std::vector<QImage>* pages) {
    namespace tpr = template_page_renderer;
    pages->clear();
    const int width = viewSize.width(), height = viewSize.height();
    if (width < 1 || height < 1 || width > tpr::kMaxSide || height > tpr::kMaxSide || maxPages == 0)
        return false;
    tpr::Session s;
    if (tpr::OpenAndLayOut(&s, path, width, height) != kResultOk)
        return false;
    int32_t total = 0;
    if (pgw_pagination_get_view_height(s.pagination, kPgwViewMain, &total) != kResultOk)
        return false;
    s.fonts = new DFontManagerQuartz;
    if (s.fonts->Init() != kResultOk)
        return false;
    s.canvas = new tpr::StripCanvas;
    if (s.canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, width, height}, s.fonts) != kResultOk)
        return false;
    // Rounds up so that a partly filled last strip counts: a total of 2500 at height 1000 gives
    // (2500 + 999) / 1000 = 3. The sum is 64-bit so that a total near the 32-bit limit does not
    // overflow.
    const int64_t strips =
        std::min<int64_t>((int64_t(total) + height - 1) / height, int64_t(maxPages));
    for (int64_t i = 0; i < strips; ++i) {
        // The offset i * height stays below total, so the cast back to 32 bits loses nothing.
        if (pgw_pagination_render(s.pagination, kPgwViewMain, 0, int32_t(i * height), s.canvas,
                                  width, height, nullptr) != kResultOk) {
            pages->clear();
            return false;
        }
        int rowBytes = 0;
        const void* pixels = s.canvas->GetPixels32(&rowBytes);
        if (!pixels) {
            pages->clear();
            return false;
        }
        // The canvas is drawn over for the next strip: each page keeps its own copy.
        pages->push_back(
            QImage(static_cast<const uchar*>(pixels), width, height, rowBytes, QImage::Format_RGB32)
                .copy());
    }
    // A layout of zero height gives no strips, and that too is reported as false.
    return !pages->empty();
}

void RegisterWordTemplateRenderers(PageRendererRegistry& registry) {
    for (const char* key : {"dot", "dotx"})
        registry.AddSized(key, RenderWordTemplatePages);
}
