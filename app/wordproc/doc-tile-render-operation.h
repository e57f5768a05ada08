// One tile's render job: on the document's render worker it takes the file lock, gets a canvas
// (the tile's own, or one from the cache), clears it to white and has the engine draw the tile's
// rectangle of the layout into it. The canvas then goes back to the tile on the main thread;
// a job cancelled before it draws reports nothing and gives its canvas to the cache's spares.
//
// No toolkit here: the job runs on the document's serial tile queue (app/sheet/grid), which
// hands finished() to the main thread; the tile (doc-tile-view.h) says what happens there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/views/tile-job-queue.h"
#include "app/wordproc/canvas-cache.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

class PagewellFile;

/// The engine's drawing call as the jobs make it; tests replace it to make renders fail.
using DocTileRenderCall = decltype(&pgw_pagination_render);

class DocTileRenderOperation : public grid::TileJob {
public:
    struct Params {
        std::shared_ptr<PagewellFile> file;
        std::shared_ptr<CanvasCache> canvasCache;
        pgw_pagination* pagination = nullptr;
        int32_t viewMode = kPgwViewMain;
        /// The tile's top left in the layout and its size, in pixels.
        TilePoint offset;
        TileSize canvasSize;
        /// The tile's canvas, or none: the cache supplies one.
        std::unique_ptr<CanvasContainer> canvas;
        /// The tile's key when the job was made.
        std::string key;
        DocTileRenderCall render = &pgw_pagination_render;
    };

    explicit DocTileRenderOperation(Params params);
    ~DocTileRenderOperation() override;
    DocTileRenderOperation(const DocTileRenderOperation&) = delete;
    DocTileRenderOperation& operator=(const DocTileRenderOperation&) = delete;

    // cancel() from any thread: a job not yet past its check under the file lock will not
    // draw (whoever cancels while holding the lock knows the job is done with the layout).

    /// The work, on the render worker. False when the job was cancelled: it then has no canvas
    /// and must not report back.
    bool main();

    /// Called on the main thread with main()'s answer once the queue delivers the job.
    void setCompletion(std::function<void(bool drew)> completion) {
        m_completion = std::move(completion);
    }
    // grid::TileJob
    void run() override { m_drew = main(); }
    void finished() override {
        if (m_completion)
            m_completion(m_drew);
    }

    /// The drawn canvas (null when none could be made: the tile stays white), taken once.
    std::unique_ptr<CanvasContainer> takeCanvas() { return std::move(m_params.canvas); }
    const std::string& key() const { return m_params.key; }
    pgw_pagination* pagination() const { return m_params.pagination; }
    int32_t viewMode() const { return m_params.viewMode; }
    TilePoint offset() const { return m_params.offset; }
    TileSize canvasSize() const { return m_params.canvasSize; }
    /// The engine's answer to the draw (0 before it ran or when the file was closed).
    ResultCode renderResult() const { return m_renderResult; }

private:
    Params m_params;
    std::function<void(bool drew)> m_completion;
    bool m_drew = false;
    ResultCode m_renderResult = kResultOk;
};
