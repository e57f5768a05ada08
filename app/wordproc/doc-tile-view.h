// One tile of the word screen: a rectangle of one layout, painted from a canvas that a render
// job drew off the main thread. A tile shows white until its job delivers, then fades in; a
// tile leaving the screen stores its canvas in the document's cache under its key, so that
// scrolling back shows it at once. Only the small region an edit touched is drawn on the main
// thread, into the canvas the tile already holds.
//
// Tiles are painted by the tiled scroll view's container; everything here runs on the main
// thread except the jobs' work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QRectF>

#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-render-operation.h"

class PagewellFile;
class QPainter;

/// Runs a job's main() on the document's render worker, then `completion` on the main thread
/// (a queue may drop the completion of a cancelled job; one that calls it passes false).
using DocTileJobSubmit = std::function<void(std::shared_ptr<DocTileRenderOperation> operation,
                                            std::function<void(bool drew)> completion)>;

/// What the screen hands every tile it supplies.
struct DocTileSupply {
    std::shared_ptr<PagewellFile> file;
    std::shared_ptr<CanvasCache> canvasCache;
    /// The document's serial render queue (one worker).
    grid::TileJobQueue* renderOperationQueue = nullptr;
    /// The active layout.
    DocTileLayout layout;
    /// Device pixels per point (the window's device pixel ratio).
    double contentsScale = 1.0;
    /// The engine's drawing call; tests replace it.
    DocTileRenderCall render = &pgw_pagination_render;
    /// Empty: the jobs go to `renderOperationQueue`.
    DocTileJobSubmit submit;
};

class DocTileView : public grid::Tile {
public:
    /// A reused tile's place and view mode.
    static constexpr TilePoint kReusedOffset{-1, -1};
    static constexpr int32_t kNoViewMode = kPgwViewNone;
    /// How long a tile takes to fade in once its first canvas arrives.
    static constexpr std::chrono::milliseconds kFadeInTime{200};

    /// Blank: no layout, offset (0, 0), invalidated, transparent.
    explicit DocTileView(const QRectF& frame = QRectF());
    ~DocTileView() override;
    DocTileView(const DocTileView&) = delete;
    DocTileView& operator=(const DocTileView&) = delete;

    // Configuration by the tile supply.
    void setFile(std::shared_ptr<PagewellFile> file) { m_file = std::move(file); }
    void setCanvasCache(std::shared_ptr<CanvasCache> cache) { m_canvasCache = std::move(cache); }
    void setRenderOperationQueue(grid::TileJobQueue* queue) { m_queue = queue; }
    void setJobSubmit(DocTileJobSubmit submit) { m_submit = std::move(submit); }
    void setRenderCall(DocTileRenderCall render) { m_render = render; }
    void setContentsScale(double scale);
    /// How long the first canvas takes to fade in (0: shown at once).
    void setFadeInTime(std::chrono::milliseconds time) { m_fadeInTime = time; }
    /// A new layout or place invalidates the tile and asks for a redraw.
    void setPagination(DocTileLayout layout);
    void setOffset(TilePoint offset);
    void setViewMode(int32_t viewMode) { m_viewMode = viewMode; }

    /// The whole tile must be drawn again.
    void refresh() override;
    /// `rect` (tile coordinates, points) is drawn again at the next paint, on the main thread.
    void refreshRegion(const TileRect& rect);
    /// grid::Tile: drawRect of the exposed part, in the tile's own coordinates.
    void paint(QPainter& painter, const QRectF& exposed) override;
    /// Paints the tile, its top left at the painter's origin, within `dirty` (tile coordinates).
    /// A tile whose frame changed size since its canvas was drawn gives the canvas to the
    /// cache's spares first.
    void drawRect(QPainter& painter, const QRectF& dirty);
    /// A job of this tile finished (main thread): its canvas is shown when the job is still the
    /// tile's newest and the tile still shows the job's key; otherwise it becomes spare.
    void tileDrawOperationWithKey(const std::string& key, std::unique_ptr<CanvasContainer> canvas,
                                  const DocTileRenderOperation* operation);
    /// The tile left the screen: a valid canvas is stored under its key, an invalid one spared;
    /// a pending job is cancelled.
    void resetForReuse() override;

    /// Reads a key back (see DocTileKeyParse).
    static bool getRect(TileRect* rect, uint64_t* layoutId, int32_t* viewMode,
                        std::string_view key) {
        return DocTileKeyParse(key, rect, layoutId, viewMode);
    }
    /// The key of what the tile should show now.
    std::string currentKey() const;

    // Read by the screen and the tests.
    DocTileLayout pagination() const { return m_layout; }
    TilePoint offset() const { return m_offset; }
    int32_t viewMode() const { return m_viewMode; }
    bool invalidated() const { return m_invalidated; }
    bool hasCanvas() const { return m_canvas != nullptr; }
    const CanvasContainer* canvas() const { return m_canvas.get(); }
    TileRect invalidRect() const { return m_invalidRect; }
    bool renderPending() const { return m_currentRenderOperation != nullptr; }
    /// 0 until the first canvas shows, then rising to 1 over the fade-in time.
    double alpha() const;
    /// How many render jobs the tile has queued (tests tell a cached paint from a rendered one).
    int rendersQueued() const { return m_rendersQueued; }

    /// For a tile held inside another tile object (not itself in a container): asked to
    /// repaint `rect` (tile coordinates).
    std::function<void(const QRectF& rect)> needsDisplay;

private:
    /// Repaints `rect` (tile coordinates) through the container showing the tile.
    void SetNeedsDisplayIn(const QRectF& rect);
    void DropCanvasOfAnotherSize();
    void QueueRender();
    void CancelRender();
    void RepairInvalidRect();
    void JobFinished(DocTileRenderOperation* operation, bool drew);
    void SubmitToQueue(const std::shared_ptr<DocTileRenderOperation>& operation,
                       std::function<void(bool drew)> completion);

    std::shared_ptr<PagewellFile> m_file;
    std::shared_ptr<CanvasCache> m_canvasCache;
    grid::TileJobQueue* m_queue = nullptr;
    DocTileJobSubmit m_submit;
    DocTileRenderCall m_render = &pgw_pagination_render;
    std::unique_ptr<CanvasContainer> m_canvas;
    bool m_invalidated = true;
    /// Render again even though a job for the current key is on its way (refresh after an edit).
    bool m_wantsRender = false;
    /// The last job delivered nothing usable: white until the tile is invalidated again.
    bool m_renderFailed = false;
    TilePoint m_offset;
    DocTileLayout m_layout;
    int32_t m_viewMode = kPgwViewMain;
    TileRect m_invalidRect;
    std::shared_ptr<DocTileRenderOperation> m_currentRenderOperation;
    double m_contentsScale = 1.0;
    bool m_shown = false;
    bool m_fading = false;
    std::chrono::steady_clock::time_point m_fadeStart;
    std::chrono::milliseconds m_fadeInTime = kFadeInTime;
    int m_rendersQueued = 0;
    /// The frame's size when the canvas was asked for.
    QSizeF m_canvasFrameSize;
    /// Completions hold a weak reference: a tile destroyed first is not reached.
    std::shared_ptr<DocTileView*> m_self;
};

/// The screen's tile supply (the tiled scroll view's data source): a reused tile of `view` or a
/// new one of the view's tile size, configured for `row` and `column` of the active layout and
/// asked to draw. The scale is not used: tile places are points of the layout at zoom 1.
std::shared_ptr<DocTileView> DocTileForRowColumn(grid::TiledScrollView& view, int row, int column,
                                                 float scale, const DocTileSupply& supply);
