#include "app/sheet/tile-operation.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "appbase/console-log.h"
#include "app/sheet/gridwell-file.h"
#include "sheet/core/base/gdw-os.h"

int32_t SheetTileDpi(float scale, float contentsScale) {
    const double dpi = static_cast<double>(scale) * kGridwellBaseDPI * contentsScale;
    if (!(dpi >= 1) || dpi > 1e6)
        return 0;
    return static_cast<int32_t>(dpi);
}

TileOperation::TileOperation(Params params) : m_params(std::move(params)) {
    setQueuePriority(kQueuePriorityHigh);
}

TileOperation::~TileOperation() {
    if (!m_params.canvas)
        return;
    // Never reported: the surface is a spare for the next render.
    if (const std::shared_ptr<TileCache> cache = TileCache::existingTileCache())
        cache->returnSurfaceToCache(m_params.canvas.get());
}

void TileOperation::main() {
    if (!m_params.file)
        return;
    {
        std::lock_guard<GridwellFile> hold(*m_params.file);
        gdw_file* engine = m_params.file->file();
        if (m_params.file->fileOpen() && engine != nullptr && !isCancelled()) {
            // The cache's monitor is taken inside the file lock, never the other way round.
            const std::shared_ptr<TileCache> cache = TileCache::tileCache();
            if (!m_params.canvas) {
                m_params.canvas = cache->getDrawingSurface(
                    SheetTileSize{m_params.boundsSize.width * m_params.contentsScale,
                                  m_params.boundsSize.height * m_params.contentsScale});
            }
            if (!m_params.canvas) {
                m_renderResult = kErrNoMemory;
                ConsoleLog("GDW::Error rendering chart (0x%lx)",
                           static_cast<unsigned long>(m_renderResult));
            } else {
                SheetTileSurface* surface = m_params.canvas.get();
                DRect size{};
                ResultCode rc = surface->GetCanvasSize(&size);
                // A recycled surface still shows another tile: a render that fails part way
                // must not leave that picture here.
                if (rc == kResultOk) {
                    GdwFontUse use;
                    rc = ClearSheetTileSurface(surface);
                }
                if (rc == kResultOk)
                    rc = m_params.calls.setDpi(
                        engine, SheetTileDpi(m_params.scale, m_params.contentsScale));
                if (rc == kResultOk)
                    rc = m_params.calls.setCanvasBuffer(engine, surface, size.width, size.height);
                if (rc == kResultOk)
                    rc = m_params.calls.renderSheet(engine, m_params.sheetNumber,
                                                    static_cast<int32_t>(m_params.origin.x),
                                                    static_cast<int32_t>(m_params.origin.y));
                m_renderResult = rc;
                if (rc != kResultOk) {
                    ConsoleLog("GDW::Error rendering chart (0x%lx)",
                               static_cast<unsigned long>(rc));
                    // What the engine drew before it failed is not shown: the tile gets a
                    // clear surface.
                    GdwFontUse use;
                    (void)ClearSheetTileSurface(surface);
                } else {
                    m_rendered = true;
                }
            }
        }
    }
    // The queue reports on the main thread, also when nothing was rendered (unless cancelled).
}

void TileOperation::finished() {
    if (m_params.view)
        m_params.view(*this);
}
