#include "app/sheet/sheet-grid-tile.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <QImage>
#include <QPainter>

#include "app/sheet/gridwell-file.h"

std::shared_ptr<SheetGridTile> SheetGridTile::initWithFrame(const QRectF& frame,
                                                            std::shared_ptr<GridwellFile> file,
                                                            grid::TileJobQueue* tileQueue) {
    return std::shared_ptr<SheetGridTile>(new SheetGridTile(frame, std::move(file), tileQueue));
}

SheetGridTile::SheetGridTile(const QRectF& frame, std::shared_ptr<GridwellFile> file,
                             grid::TileJobQueue* tileQueue)
    : m_file(std::move(file)), m_tileQueue(tileQueue), m_cache(TileCache::tileCache()) {
    setFrame(frame);
}

SheetGridTile::~SheetGridTile() {
    CancelCurrentOp();
    // The picture's reference goes before the cache's.
    m_backing.reset();
}

SheetTileSize SheetGridTile::BoundsSize() const {
    return SheetTileSize{static_cast<float>(frame().width()),
                         static_cast<float>(frame().height())};
}

void SheetGridTile::CancelCurrentOp() {
    if (!m_currentOp)
        return;
    // A job that has not begun its engine work renders nothing; its surface goes to the spares
    // when the queue lets it go.
    m_currentOp->cancel();
    m_currentOp.reset();
}

void SheetGridTile::QueueRender(SurfaceRef surface) {
    CancelCurrentOp();
    TileOperation::Params params;
    params.file = m_file;
    params.sheetNumber = m_sheetNumber;
    params.origin = m_origin;
    params.scale = m_scale;
    params.view = [tile = weak_from_this()](TileOperation& operation) {
        if (const std::shared_ptr<SheetGridTile> self = tile.lock())
            self->tileOperationFinished(operation);
    };
    params.boundsSize = BoundsSize();
    params.contentsScale = m_contentsScale;
    params.canvas = std::move(surface);
    params.calls = m_calls;
    auto operation = std::make_shared<TileOperation>(std::move(params));
    operation->setQueuePriority(kRenderPriority);
    m_currentOp = operation;
    ++m_rendersQueued;
    if (m_tileQueue != nullptr)
        m_tileQueue->addOperation(operation);
}

void SheetGridTile::setTileSheet(int32_t sheet, SheetTilePoint origin, float scale) {
    std::lock_guard<std::recursive_mutex> hold(m_cache->monitor());
    m_alpha = 0.0;
    m_fading = false;
    m_isDirty = true;
    m_sheetNumber = sheet;
    m_origin = origin;
    m_scale = scale;
    SurfaceRef found = m_cache->findCachedTileForSheet(sheet, origin, scale);
    if (found) {
        m_isDirty = false;
        m_alpha = 1.0;
        m_backing = std::move(found);
        // A job for an earlier key has nothing left to deliver.
        CancelCurrentOp();
    } else {
        m_backing.reset();
        QueueRender(SurfaceRef());
    }
    setNeedsDisplay();
}

void SheetGridTile::refresh() {
    // The tile keeps showing its picture until the new one arrives; the job draws into a
    // surface of its own, so the picture on screen is never drawn over while it is painted.
    m_isDirty = true;
    QueueRender(SurfaceRef());
}

void SheetGridTile::resetForReuse() {
    CancelCurrentOp();
    if (!m_isDirty && m_backing && m_sheetNumber != -1) {
        std::lock_guard<std::recursive_mutex> hold(m_cache->monitor());
        m_cache->cacheTileDrawing(m_backing.get(), m_sheetNumber, m_origin, m_scale);
    }
    m_backing.reset();
    m_sheetNumber = -1;
    m_origin = SheetTilePoint{-1, -1};
    m_scale = 0;
    m_fading = false;
}

void SheetGridTile::tileOperationFinished(TileOperation& operation) {
    if (&operation != m_currentOp.get()) {
        // Cancelled or replaced: its surface is a spare.
        if (SurfaceRef surface = operation.takeCanvas())
            m_cache->returnSurfaceToCache(surface.get());
        return;
    }
    // The picture shown so far (kept during a refresh) makes room for the new one.
    if (m_backing)
        m_cache->returnSurfaceToCache(m_backing.get());
    m_backing = operation.takeCanvas();
    // A failed render shows the cleared surface and is never cached: the tile stays dirty.
    m_isDirty = !operation.rendered();
    if (m_alpha < 1.0) {
        m_fading = true;
        m_fadeStart = std::chrono::steady_clock::now();
    }
    m_alpha = 1.0;
    m_currentOp.reset();
    setNeedsDisplay();
}

double SheetGridTile::alpha() const {
    if (!m_fading)
        return m_alpha;
    const auto elapsed = std::chrono::steady_clock::now() - m_fadeStart;
    const double t = std::chrono::duration<double>(elapsed).count() /
                     std::chrono::duration<double>(kFadeInTime).count();
    return std::clamp(t, 0.0, 1.0) * m_alpha;
}

void SheetGridTile::paint(QPainter& painter, const QRectF& exposed) {
    const QRectF area = frame().intersected(exposed);
    if (area.isEmpty() || !m_backing)
        return;
    const double opacity = alpha();
    painter.save();
    painter.setClipRect(area);
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(frame().topLeft());
    drawRect(painter, QRectF(QPointF(0, 0), frame().size()));
    painter.restore();
    if (m_fading) {
        if (opacity < 1.0)
            setNeedsDisplay();
        else
            m_fading = false;
    }
}

void SheetGridTile::drawRect(QPainter& painter, const QRectF& rect) {
    SheetTileSurface* surface = m_backing.get();
    if (surface == nullptr)
        return;
    int rowBytes = 0;
    const void* pixels = surface->GetPixels32(&rowBytes);
    DRect size{};
    if (pixels == nullptr || surface->GetCanvasSize(&size) != kResultOk || size.width <= 0 ||
        size.height <= 0)
        return;
    // The surface's words are 0x00RRGGBB: QImage reads them in place, no copy.
    const QImage image(static_cast<const uchar*>(pixels), size.width, size.height, rowBytes,
                       QImage::Format_RGB32);
    // The tile is always drawn whole.
    painter.drawImage(QRectF(rect.topLeft(), frame().size()), image);
}
