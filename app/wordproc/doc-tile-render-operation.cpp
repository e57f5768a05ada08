#include "app/wordproc/doc-tile-render-operation.h"

#include <mutex>

#include "app/wordproc/pagewell-file.h"

DocTileRenderOperation::DocTileRenderOperation(Params params) : m_params(std::move(params)) {}

DocTileRenderOperation::~DocTileRenderOperation() {
    // A job dropped with a canvas never delivered (the tile went away first) keeps it in use.
    if (m_params.canvas && m_params.canvasCache)
        m_params.canvasCache->surrenderCanvasForReuse(std::move(m_params.canvas));
}

bool DocTileRenderOperation::main() {
    if (isCancelled() || !m_params.file) {
        if (m_params.canvasCache)
            m_params.canvasCache->surrenderCanvasForReuse(std::move(m_params.canvas));
        return false;
    }
    // The file lock first, then (inside the cache's calls) the cache's own.
    std::lock_guard<PagewellFile> hold(*m_params.file);
    // Tested under the lock: whoever cancels while holding it (a new layout replacing this
    // one) knows the job will not touch the old layout afterwards.
    if (isCancelled()) {
        if (m_params.canvasCache)
            m_params.canvasCache->surrenderCanvasForReuse(std::move(m_params.canvas));
        return false;
    }
    const int32_t width = ClampToInt32(m_params.canvasSize.width);
    const int32_t height = ClampToInt32(m_params.canvasSize.height);
    if (!m_params.canvas && m_params.canvasCache)
        m_params.canvas = m_params.canvasCache->canvasForRenderingAtSize(width, height);
    TileCanvas* canvas = m_params.canvas ? m_params.canvas->pCanvas() : nullptr;
    if (canvas == nullptr) {
        // No canvas could be made: nothing is drawn and the tile keeps showing white.
        m_params.canvas.reset();
        return true;
    }
    // A spare canvas still shows another place of the document; whatever the render leaves
    // undrawn must be white, not that.
    (void)ClearTileCanvas(canvas);
    if (m_params.file->fileOpen() && m_params.render) {
        m_renderResult = m_params.render(
            m_params.pagination, pgw_view_mode(m_params.viewMode), ClampToInt32(m_params.offset.x),
            ClampToInt32(m_params.offset.y), static_cast<ICanvas*>(canvas), width, height, nullptr);
        // A render that failed part way may have drawn some of the tile: show none of it.
        if (m_renderResult != kResultOk)
            (void)ClearTileCanvas(canvas);
    }
    return true;
}
