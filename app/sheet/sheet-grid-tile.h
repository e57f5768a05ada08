// One tile of the spreadsheet grid: a square of one sheet at one zoom, shown from a surface the
// engine drew on the screen's tile queue. A key found in the tile cache shows at once; otherwise
// the tile is blank until its job reports, then fades in. A refresh keeps the last picture on
// screen until the new one arrives. A tile leaving the screen puts a clean picture in the cache.
//
// Painted by the tiled scroll view's container; everything here runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QRectF>

#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/tile-cache.h"
#include "app/sheet/tile-operation.h"

class GridwellFile;
class QPainter;

class SheetGridTile : public grid::Tile, public std::enable_shared_from_this<SheetGridTile> {
public:
    /// How long a rendered picture takes to fade in ("TileFadeIn").
    static constexpr std::chrono::milliseconds kFadeInTime{200};
    /// The queue priority of render jobs.
    static constexpr int kRenderPriority = grid::TileJob::kQueuePriorityHigh;

    /// Key (-1, (0, 0), 1.0), no picture; takes the shared cache.
    static std::shared_ptr<SheetGridTile> initWithFrame(const QRectF& frame,
                                                        std::shared_ptr<GridwellFile> file,
                                                        grid::TileJobQueue* tileQueue);
    ~SheetGridTile() override;
    SheetGridTile(const SheetGridTile&) = delete;
    SheetGridTile& operator=(const SheetGridTile&) = delete;

    /// Device pixels per point of the tile's layer (the window's device pixel ratio).
    void setContentsScale(float scale) { m_contentsScale = scale; }
    float contentsScale() const { return m_contentsScale; }
    /// The engine calls of the tile's jobs; tests replace them.
    void setRenderCalls(const SheetTileRenderCalls& calls) { m_calls = calls; }

    /// Shows the picture for a key: the cached one at once, else a render job.
    void setTileSheet(int32_t sheet, SheetTilePoint origin, float scale);
    /// Renders the current key again, showing the last picture meanwhile.
    void refresh() override;
    /// Leaves the key; a clean picture goes to the cache.
    void resetForReuse() override;
    /// A job of this tile reported (main thread).
    void tileOperationFinished(TileOperation& operation);

    /// grid::Tile: the picture over the tile's frame.
    void paint(QPainter& painter, const QRectF& exposed) override;
    /// Paints the picture with its top left at the painter's origin (no fade applied).
    void drawRect(QPainter& painter, const QRectF& rect);

    // Read by the screen and the tests.
    int32_t sheetNumber() const { return m_sheetNumber; }
    SheetTilePoint origin() const { return m_origin; }
    float scale() const { return m_scale; }
    bool isDirty() const { return m_isDirty; }
    SheetTileSurface* pBackingCanvas() const { return m_backing.get(); }
    TileOperation* currentOp() const { return m_currentOp.get(); }
    const std::shared_ptr<TileCache>& cache() const { return m_cache; }
    const std::shared_ptr<GridwellFile>& file() const { return m_file; }
    /// 0 while blank, 1 once shown, rising over kFadeInTime after a render.
    double alpha() const;
    /// Render jobs queued so far (tests tell a cached picture from a rendered one).
    int rendersQueued() const { return m_rendersQueued; }

private:
    SheetGridTile(const QRectF& frame, std::shared_ptr<GridwellFile> file,
                  grid::TileJobQueue* tileQueue);
    void CancelCurrentOp();
    void QueueRender(SurfaceRef surface);
    SheetTileSize BoundsSize() const;

    std::shared_ptr<GridwellFile> m_file;
    grid::TileJobQueue* m_tileQueue;
    std::shared_ptr<TileCache> m_cache;
    int32_t m_sheetNumber = -1;
    SheetTilePoint m_origin{0, 0};
    float m_scale = 1.0f;
    SurfaceRef m_backing;
    bool m_isDirty = false;
    std::shared_ptr<TileOperation> m_currentOp;
    float m_contentsScale = 1.0f;
    SheetTileRenderCalls m_calls;
    double m_alpha = 0.0;
    bool m_fading = false;
    std::chrono::steady_clock::time_point m_fadeStart;
    int m_rendersQueued = 0;
};
