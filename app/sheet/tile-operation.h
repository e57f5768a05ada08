// One spreadsheet tile's render job, run on the screen's tile queue: under the workbook's file
// lock it takes a surface (its own, or one from the tile cache), clears it, sets the engine's
// resolution and canvas and has the engine draw the tile's area of the sheet. The tile learns
// the outcome on the main thread; a job that never reports (cancelled, or its tile gone) gives
// its surface to the cache's spares as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/views/tile-job-queue.h"
#include "app/sheet/gridwell-base-dpi.h"
#include "app/sheet/tile-cache.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

class GridwellFile;

/// The engine calls a render makes; tests replace one to make it fail.
struct SheetTileRenderCalls {
    decltype(&gdw_set_dpi) setDpi = &gdw_set_dpi;
    decltype(&gdw_set_canvas_buffer) setCanvasBuffer = &gdw_set_canvas_buffer;
    decltype(&gdw_render_sheet) renderSheet = &gdw_render_sheet;
};

/// The engine's resolution for a zoom and a screen's pixels per point, truncated.
int32_t SheetTileDpi(float scale, float contentsScale);

class TileOperation : public grid::TileJob {
public:
    struct Params {
        std::shared_ptr<GridwellFile> file;
        int32_t sheetNumber = -1;
        SheetTilePoint origin;
        float scale = 1.0f;
        /// Tells the tile (main thread); the tile holds itself weakly in it, so that a queued
        /// job does not keep a tile that left.
        std::function<void(TileOperation&)> view;
        /// The tile's size in points and its pixels per point (the surface is their product).
        SheetTileSize boundsSize{384, 384};
        float contentsScale = 1.0f;
        /// The surface to render into, or none: the cache supplies one.
        SurfaceRef canvas;
        SheetTileRenderCalls calls;
    };

    explicit TileOperation(Params params);
    /// A surface still held (the job was cancelled or its tile went) becomes a spare.
    ~TileOperation() override;
    TileOperation(const TileOperation&) = delete;
    TileOperation& operator=(const TileOperation&) = delete;

    /// The work, on the tile queue's thread.
    void main();
    // grid::TileJob
    void run() override { main(); }
    void finished() override;

    SheetTileSurface* pCanvas() const { return m_params.canvas.get(); }
    /// Hands the surface over (to the tile), once.
    SurfaceRef takeCanvas() { return std::move(m_params.canvas); }
    int32_t sheetNumber() const { return m_params.sheetNumber; }
    SheetTilePoint origin() const { return m_params.origin; }
    float scale() const { return m_params.scale; }
    /// Whether the engine drew the whole tile (false also when nothing ran).
    bool rendered() const { return m_rendered; }
    /// The first failing code of the render, 0 when none.
    ResultCode renderResult() const { return m_renderResult; }

private:
    Params m_params;
    bool m_rendered = false;
    ResultCode m_renderResult = kResultOk;
};
