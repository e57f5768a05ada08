/*
 * Turns a tile's place in a layout into pixels on screen. The setters only record what changed and
 * ask for a repaint; drawRect decides what to do about it: take a stored canvas from the cache,
 * queue a render job, or paint the canvas in hand. A finished job comes back through JobFinished
 * to tileDrawOperationWithKey, which installs its canvas if it still matches the tile and asks for
 * the repaint that shows it. The key from currentKey ties the three together, and m_invalidated,
 * m_wantsRender and m_renderFailed decide whether a paint may start another job.
 */
#include "app/wordproc/doc-tile-view.h"

#include <algorithm>
#include <mutex>

#include <QImage>
#include <QPainter>

#include "appbase/console-log.h"
#include "app/wordproc/pagewell-file.h"

namespace doc_tile_view {

bool SameSize(const QRectF& a, const QRectF& b) {
    return a.width() == b.width() && a.height() == b.height();
}

QRectF ToQRect(const TileRect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

TileRect FromQRect(const QRectF& r) {
    return TileRect{r.x(), r.y(), r.width(), r.height()};
}

} // namespace doc_tile_view

DocTileView::DocTileView(const QRectF& frame) : m_self(std::make_shared<DocTileView*>(this)) {
    setFrame(frame);
}

DocTileView::~DocTileView() {
    // A job under way owns the canvas QueueRender moved into it and gives that one back itself, so
    // only a canvas the tile still holds is surrendered below.
    CancelRender();
    if (m_canvas && m_canvasCache)
        m_canvasCache->surrenderCanvasForReuse(std::move(m_canvas));
}

void DocTileView::setContentsScale(double scale) {
    // Zero and negative scales are ignored, since the scale multiplies every pixel size sent to a
    // job and becomes the image's device pixel ratio.
    if (scale <= 0 || scale == m_contentsScale)
        return;
    m_contentsScale = scale;
    // A canvas of the old pixel size no longer fits the tile.
    if (m_canvas && m_canvasCache)
        m_canvasCache->surrenderCanvasForReuse(std::move(m_canvas));
    // Matters when there is no cache: the canvas was not moved away above and is simply freed.
    m_canvas.reset();
    m_invalidated = true;
    m_renderFailed = false;
    SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
}

// The outdated canvas stays in hand on purpose of reuse: the next paint passes it to the job as
// the surface to draw on. Setting an equal layout again costs no render.
void DocTileView::setPagination(DocTileLayout layout) {
    if (layout == m_layout)
        return;
    m_layout = layout;
    m_invalidated = true;
    m_renderFailed = false;
    SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
}

void DocTileView::setOffset(TilePoint offset) {
    // A new tile asked for row 0, column 0 already has offset (0, 0) and returns here; it still
    // gets drawn because it starts out invalidated.
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_invalidated = true;
    m_renderFailed = false;
    SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
}

// Called at each paint, because nothing here is told when the frame changes. Dropping the canvas
// is enough to get a new one: drawRect renders for a missing canvas even when m_invalidated is
// false.
void DocTileView::DropCanvasOfAnotherSize() {
    const QSizeF size = frame().size();
    if (size == m_canvasFrameSize)
        return;
    m_canvasFrameSize = size;
    if (m_canvas) {
        if (m_canvasCache)
            m_canvasCache->surrenderCanvasForReuse(std::move(m_canvas));
        m_canvas.reset();
        m_renderFailed = false;
    }
}

void DocTileView::refresh() {
    m_invalidated = true;
    // A new offset changes the key, which is enough for drawRect to replace a pending job. A
    // refresh leaves the key as it was, so this flag has to force the replacement.
    m_wantsRender = true;
    m_renderFailed = false;
    SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
}

void DocTileView::refreshRegion(const TileRect& rect) {
    if (!m_canvas) {
        ConsoleLog("Attempting to refresh an undrawn PGW Tile!");
        return;
    }
    // Regions asked for between two paints grow into their bounding rectangle, so one engine call
    // repairs them: (10, 10, 20, 20) and (50, 10, 10, 10) become (10, 10, 50, 20).
    if (m_invalidRect.isZero()) {
        m_invalidRect = rect;
    } else {
        m_invalidRect = doc_tile_view::FromQRect(
            doc_tile_view::ToQRect(m_invalidRect).united(doc_tile_view::ToQRect(rect)));
    }
    SetNeedsDisplayIn(doc_tile_view::ToQRect(m_invalidRect));
}

// Made from points, not pixels. A job keeps the key it was made with, and comparing that with this
// one shows whether the tile has moved on since.
std::string DocTileView::currentKey() const {
    return DocTileKey(m_layout.id, m_viewMode, m_offset,
                      TileSize{frame().width(), frame().height()});
}

// Worked out from the clock at each call: 50 ms into a 200 ms fade gives 0.25. A fade time of zero
// answers 1 before the division.
double DocTileView::alpha() const {
    if (!m_shown)
        return 0;
    if (!m_fading || m_fadeInTime.count() <= 0)
        return 1;
    const auto elapsed = std::chrono::steady_clock::now() - m_fadeStart;
    const double t = std::chrono::duration<double>(elapsed).count() /
                     std::chrono::duration<double>(m_fadeInTime).count();
    return std::clamp(t, 0.0, 1.0);
}

void DocTileView::paint(QPainter& painter, const QRectF& exposed) {
    const QPointF origin = frame().topLeft();
    painter.save();
    painter.translate(origin);
    // The exposed part arrives in the container's coordinates: for a tile at (512, 256), (520,
    // 260) becomes (8, 4).
    drawRect(painter, exposed.translated(-origin));
    painter.restore();
}

void DocTileView::drawRect(QPainter& painter, const QRectF& dirty) {
    const QRectF bounds(0, 0, frame().width(), frame().height());
    const QRectF area = dirty.intersected(bounds);
    // Must come before the cache lookup: it may drop the canvas, and the lookup then uses a key
    // with the new frame size.
    DropCanvasOfAnotherSize();
    if (!m_canvas && m_canvasCache) {
        // Tried at each paint while the tile has no canvas, so a hit can also overtake a job still
        // under way, which is then cancelled.
        m_canvas = m_canvasCache->canvasForKey(currentKey());
        if (m_canvas) {
            // Shown at once: no white, no fade, no render.
            m_invalidated = false;
            m_renderFailed = false;
            m_shown = true;
            m_fading = false;
            CancelRender();
        }
    }
    // With the file closed no job is queued, and a canvas still in hand is painted as it stands.
    const bool open = m_file && m_file->fileOpen();
    // m_renderFailed breaks a loop: a failed job leaves the tile invalidated and asks for a
    // repaint, which would otherwise queue the same failing render again.
    if (open && (m_invalidated || !m_canvas) && !m_renderFailed) {
        // White where the tile has shown before; a tile that never has stays transparent
        // until its first canvas fades in.
        if (m_shown)
            painter.fillRect(area, Qt::white);
        // Qt repaints visible tiles on every scroll; a job already on its way for this key is
        // left alone instead of being cancelled and queued again each time.
        if (!m_currentRenderOperation || m_wantsRender || m_currentRenderOperation->isCancelled() ||
            m_currentRenderOperation->key() != currentKey())
            QueueRender();
        // The new canvas is painted by the repaint that its delivery asks for, even when the job
        // has already run inside QueueRender for want of a queue.
        return;
    }
    if (!m_canvas) {
        // A tile whose render could not deliver stays white.
        if (open && m_renderFailed)
            painter.fillRect(area, Qt::white);
        return;
    }
    // Done before the pixels are read, so that the edited region shows in this same paint.
    RepairInvalidRect();
    TileCanvas* canvas = m_canvas->pCanvas();
    int rowBytes = 0;
    const void* pixels = canvas ? canvas->GetPixels32(&rowBytes) : nullptr;
    DRect size{};
    if (pixels == nullptr || canvas->GetCanvasSize(&size) != kResultOk) {
        painter.fillRect(area, Qt::white);
        return;
    }
    // The canvas's words are 0x00RRGGBB: QImage reads them in place, no copy.
    QImage image(static_cast<const uchar*>(pixels), size.width, size.height, rowBytes,
                 QImage::Format_RGB32);
    // A canvas 512 pixels wide at scale 2 then covers 256 points, the tile's own width.
    image.setDevicePixelRatio(m_contentsScale);
    const double opacity = alpha();
    painter.save();
    painter.setClipRect(area);
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
    // No timer drives the fade: each paint below full opacity asks for the next one, until alpha()
    // reaches 1.
    if (m_fading) {
        if (opacity < 1)
            SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
        else
            m_fading = false;
    }
}

void DocTileView::RepairInvalidRect() {
    if (m_invalidRect.isZero())
        return;
    const TileRect rect = m_invalidRect;
    // Cleared before any of the returns below, so a region is tried once and not at every paint.
    m_invalidRect = TileRect{};
    TileCanvas* canvas = m_canvas ? m_canvas->pCanvas() : nullptr;
    if (canvas == nullptr || !m_file)
        return;
    const double s = m_contentsScale;
    ost_rect area = OstFromCg(TileRect{rect.x * s, rect.y * s, rect.width * s, rect.height * s});
    DRect size{};
    if (canvas->GetCanvasSize(&size) != kResultOk)
        return;
    // The engine refuses an area reaching outside the canvas; a region rounded past the tile's
    // edge is cut to it.
    const int32_t left = std::max(area.x, 0), top = std::max(area.y, 0);
    // The far edge is taken from the uncut origin: x = -1 with width 10 ends at 9, leaving 9
    // pixels from 0.
    const int32_t right = std::min(area.x + area.width, size.width);
    const int32_t bottom = std::min(area.y + area.height, size.height);
    if (right <= left || bottom <= top)
        return;
    area = ost_rect{left, top, right - left, bottom - top};
    // Render jobs hold the same lock while they draw, so this waits for one under way and the
    // engine is not entered from both threads.
    std::lock_guard<PagewellFile> hold(*m_file);
    if (!m_file->fileOpen() || m_render == nullptr)
        return;
    (void)m_render(m_layout.pagination, pgw_view_mode(m_viewMode), ClampToInt32(m_offset.x * s),
                   ClampToInt32(m_offset.y * s), static_cast<ICanvas*>(canvas), size.width,
                   size.height, &area);
}

void DocTileView::QueueRender() {
    CancelRender();
    const double s = m_contentsScale;
    DocTileRenderOperation::Params params;
    params.file = m_file;
    params.canvasCache = m_canvasCache;
    params.pagination = m_layout.pagination;
    params.viewMode = m_viewMode;
    // The engine works in pixels: at scale 2 the offset (256, 512) is sent as (512, 1024).
    params.offset = TilePoint{m_offset.x * s, m_offset.y * s};
    params.canvasSize = TileSize{frame().width() * s, frame().height() * s};
    // From here until delivery the tile holds no canvas; m_currentRenderOperation is what tells
    // drawRect that one is coming.
    params.canvas = std::move(m_canvas);
    params.key = currentKey();
    params.render = m_render;
    auto operation = std::make_shared<DocTileRenderOperation>(std::move(params));
    // Set before submitting: without a queue the completion runs inside SubmitToQueue, and
    // JobFinished compares the job with this member.
    m_currentRenderOperation = operation;
    m_wantsRender = false;
    ++m_rendersQueued;
    std::weak_ptr<DocTileView*> self = m_self;
    // Weak both ways: the job keeps its completion, so a strong hold on the job would keep it
    // (and the cache) alive for ever.
    std::weak_ptr<DocTileRenderOperation> job = operation;
    auto completion = [self, job](bool drew) {
        const std::shared_ptr<DocTileView*> tile = self.lock();
        const std::shared_ptr<DocTileRenderOperation> finished = job.lock();
        if (!tile || !finished)
            return; // the job gives its canvas to the spares as it goes
        (*tile)->JobFinished(finished.get(), drew);
    };
    if (m_submit) {
        m_submit(operation, std::move(completion));
        return;
    }
    SubmitToQueue(operation, std::move(completion));
}

void DocTileView::JobFinished(DocTileRenderOperation* operation, bool drew) {
    if (!drew) {
        // Cancelled: by this tile (it has a newer job or none) or by the whole queue being
        // cancelled, after which the tile asks again at its next paint.
        if (operation == m_currentRenderOperation.get()) {
            m_currentRenderOperation.reset();
            m_wantsRender = true;
            SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
        }
        return;
    }
    tileDrawOperationWithKey(operation->key(), operation->takeCanvas(), operation);
}

void DocTileView::tileDrawOperationWithKey(const std::string& key,
                                           std::unique_ptr<CanvasContainer> canvas,
                                           const DocTileRenderOperation* operation) {
    // A null operation counts as current, leaving the key alone to decide whether the canvas is
    // shown.
    const bool current = operation == nullptr || operation == m_currentRenderOperation.get();
    if (!current || key != currentKey()) {
        if (canvas && m_canvasCache)
            m_canvasCache->surrenderCanvasForReuse(std::move(canvas));
        if (current) {
            // The tile moved since: its next paint asks for its new place.
            m_currentRenderOperation.reset();
            SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
        }
        return;
    }
    m_currentRenderOperation.reset();
    const bool failed = !canvas || (operation && operation->renderResult() != kResultOk);
    if (m_canvas && m_canvasCache)
        m_canvasCache->surrenderCanvasForReuse(std::move(m_canvas));
    m_canvas = std::move(canvas);
    // A failed render shows white (its canvas was cleared) and is not kept as this key's
    // content; the tile asks again once something invalidates it.
    m_invalidated = failed;
    m_renderFailed = failed;
    // Only the first content fades in. A later canvas replaces the old one at full opacity, and a
    // first render that failed shows its white at once.
    if (!m_shown) {
        m_shown = true;
        m_fading = !failed;
        m_fadeStart = std::chrono::steady_clock::now();
    }
    SetNeedsDisplayIn(QRectF(QPointF(0, 0), frame().size()));
}

void DocTileView::resetForReuse() {
    if (m_canvas) {
        // An invalidated canvas must not be stored under the key, or scrolling back would show
        // outdated content.
        if (m_invalidated || !m_canvasCache) {
            if (m_canvasCache)
                m_canvasCache->surrenderCanvasForReuse(std::move(m_canvas));
        } else {
            // Has to precede the resets below, which change the offset, layout and view mode the
            // key is made from.
            m_canvasCache->setCanvas(std::move(m_canvas), currentKey());
        }
        m_canvas.reset();
    }
    CancelRender();
    m_invalidated = true;
    m_wantsRender = false;
    m_renderFailed = false;
    m_shown = false;
    m_fading = false;
    m_invalidRect = TileRect{};
    m_offset = kReusedOffset;
    m_layout = DocTileLayout{};
    m_viewMode = kNoViewMode;
}

// Does not wait for the worker. Forgetting the job here is what makes a late result harmless to
// the tile: JobFinished ignores a cancelled one, and the canvas of one that had already drawn goes
// to the spares.
void DocTileView::CancelRender() {
    if (!m_currentRenderOperation)
        return;
    m_currentRenderOperation->cancel();
    m_currentRenderOperation.reset();
}

void DocTileView::SetNeedsDisplayIn(const QRectF& rect) {
    // The container expects content coordinates, so the tile's origin is added; the needsDisplay
    // hook gets tile coordinates unchanged.
    if (grid::TileContainer* shown = container())
        shown->updateContentRect(rect.translated(frame().topLeft()));
    else if (needsDisplay)
        needsDisplay(rect);
}

void DocTileView::SubmitToQueue(const std::shared_ptr<DocTileRenderOperation>& operation,
                                std::function<void(bool drew)> completion) {
    if (m_queue == nullptr) {
        // Without a queue the job runs here and now.
        completion(operation->main());
        return;
    }
    operation->setCompletion(std::move(completion));
    m_queue->addOperation(operation);
}

std::shared_ptr<DocTileView> DocTileForRowColumn(grid::TiledScrollView& view, int row, int column,
                                                 float /*scale*/, const DocTileSupply& supply) {
    const QSizeF tileSize = view.tileSize();
    std::shared_ptr<DocTileView> tile =
        std::dynamic_pointer_cast<DocTileView>(view.dequeReusableTile());
    if (!tile)
        tile = std::make_shared<DocTileView>(QRectF(QPointF(0, 0), tileSize));
    tile->setPagination(supply.layout);
    // With tiles of 256 by 256 points, row 3, column 2 starts at (512, 768).
    tile->setOffset(TilePoint{column * tileSize.width(), row * tileSize.height()});
    tile->setFile(supply.file);
    tile->setRenderOperationQueue(supply.renderOperationQueue);
    tile->setJobSubmit(supply.submit);
    tile->setRenderCall(supply.render);
    tile->setViewMode(kPgwViewMain);
    tile->setCanvasCache(supply.canvasCache);
    tile->setContentsScale(supply.contentsScale);
    tile->setNeedsDisplay();
    return tile;
}
