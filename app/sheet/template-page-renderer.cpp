/*
 * Draws a spreadsheet template as a single page image for the page renderer registry. The file is
 * opened, a surface is borrowed from the shared tile cache, the engine paints the first sheet that
 * is not a chart into it, and the pixels are copied out before the surface goes back. A result
 * code is carried through the drawing steps, so the first failure skips the rest while the surface
 * and the file are still given back.
 */
#include "app/sheet/template-page-renderer.h"

#include <algorithm>
#include <mutex>

#include "app/sheet/gridwell-file.h"
#include "app/sheet/tile-cache.h"
#include "app/sheet/tile-operation.h"
#include "app/ui/page-renderers.h"
#include "sheet/core/base/gdw-os.h"

namespace {

/// The largest page side drawn, in pixels (a window larger than this is drawn in part).
constexpr int kMaxPageSide = 8192;

/// The first sheet that is not a chart sheet, or -1.
int32_t FirstDisplayableSheet(gdw_file* engine) {
    // A sheet whose kind cannot be read is passed over like a chart sheet: with a chart, an
    // unreadable sheet and a grid, the result is 2.
    uint32_t count = 0;
    if (gdw_get_sheet_count(engine, &count) != kResultOk)
        return -1;
    for (uint32_t n = 0; n < count; ++n) {
        bool chart = false;
        if (gdw_chart_is_chart_sheet(engine, int32_t(n), &chart) == kResultOk && !chart)
            return int32_t(n);
    }
    return -1;
}

} // namespace

bool RenderSheetTemplatePages(const std::string& path, QSize viewSize, size_t maxPages,
                              std::vector<QImage>* pages) {
    // Emptied first, so that each early return below leaves no pages.
    pages->clear();
    const int width = std::min(viewSize.width(), kMaxPageSide);
    const int height = std::min(viewSize.height(), kMaxPageSide);
    if (maxPages == 0 || width <= 0 || height <= 0)
        return false;
    std::shared_ptr<GridwellFile> file = GridwellFile::initWithFile(path);
    if (!file || file->instanceResult() != kResultOk || file->openFile(nullptr) != kResultOk)
        return false;
    const std::shared_ptr<TileCache> cache = TileCache::tileCache();
    bool drawn = false;
    {
        // The engine is used under the file's lock, which ends with this block, before the file is
        // closed.
        std::lock_guard<GridwellFile> hold(*file);
        gdw_file* engine = file->file();
        const int32_t sheet = FirstDisplayableSheet(engine);
        SurfaceRef surface = sheet >= 0 ? cache->getDrawingSurface(SheetTileSize{
                                              float(width), float(height)})
                                        : SurfaceRef();
        // An empty surface means either no displayable sheet or no surface to be had; the code
        // only has to stop the steps below, as the caller just sees false.
        ResultCode rc = surface ? kResultOk : kErrNoMemory;
        if (rc == kResultOk) {
            // The surface may be a reused one that still shows an old tile, so it is cleared
            // first. The font guard covers the clearing only and is released before the engine
            // draws.
            GdwFontUse use;
            rc = ClearSheetTileSurface(surface.get());
        }
        if (rc == kResultOk)
            rc = gdw_set_dpi(engine, SheetTileDpi(1.0f, 1.0f));
        if (rc == kResultOk)
            rc = gdw_set_canvas_buffer(engine, surface.get(), width, height);
        if (rc == kResultOk)
            rc = gdw_render_sheet(engine, sheet, 0, 0);
        int rowBytes = 0;
        // The surface reports its own row length, which the image needs to find the start of each
        // row.
        const void* pixels = rc == kResultOk ? surface.get()->GetPixels32(&rowBytes) : nullptr;
        if (pixels != nullptr) {
            // The surface goes back to the cache: the page keeps its own copy.
            pages->push_back(QImage(static_cast<const uchar*>(pixels), width, height, rowBytes,
                                    QImage::Format_RGB32)
                                 .copy());
            drawn = true;
        }
        // Reached after a failed drawing too. The cache entry takes its own reference, and the
        // local one is released when the block ends.
        if (surface)
            cache->returnSurfaceToCache(surface.get());
    }
    (void)file->closeFile();
    return drawn;
}

void RegisterSheetTemplateRenderers(PageRendererRegistry& registry) {
    for (const char* key : {"xlt", "xltx"})
        registry.AddSized(key, RenderSheetTemplatePages);
}
