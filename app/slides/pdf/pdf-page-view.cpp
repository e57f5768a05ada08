#include "app/slides/pdf/pdf-page-view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-tiles.h"

namespace {

// More tiles than any screen shows at once; a paint asked for a larger area (a caller passing
// a whole page at zoom 8) draws white beyond it rather than queueing thousands of renders.
constexpr int64_t kMaxTilesPerPaint = 1024;

QRectF ToQt(const RectF& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

RectF Intersect(const RectF& a, const RectF& b) {
    double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    double x1 = std::min(a.x + a.width, b.x + b.width);
    double y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

PDFPageView::PDFPageView() : m_self(std::make_shared<PDFPageView*>(this)) {}

PDFPageView::~PDFPageView() {
    cancelRenders();
}

void PDFPageView::cancelRenders() {
    if (m_tiles == nullptr)
        return;
    m_tiles->cancelOwner(m_owner);
    m_tiles->cancelOwner(m_exactOwner);
    m_requestedScale = 0;
}

void PDFPageView::setTiles(std::shared_ptr<pdf::PDFTiles> tiles, pdf::TileConfig config,
                           double pixelRatio) {
    cancelRenders();
    m_tiles = std::move(tiles);
    m_owner = m_tiles != nullptr ? m_tiles->newOwner() : 0;
    m_exactOwner = m_tiles != nullptr ? m_tiles->newOwner() : 0;
    m_settledScale = 0;
    m_config = config;
    m_pixelRatio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
}

void PDFPageView::setFile(std::shared_ptr<PDFFile> file) {
    cancelRenders();
    m_file = std::move(file);
}

void PDFPageView::setPageNumber(int pageNumber) {
    if (pageNumber == m_pageNumber)
        return;
    cancelRenders();
    m_settledScale = 0;
    m_pageNumber = pageNumber;
    setNeedsDisplay();
}

void PDFPageView::setBounds(SizeF bounds) {
    m_bounds = bounds;
    m_shadowPath = RectF{0, 0, bounds.width, bounds.height};
}

void PDFPageView::setNeedsDisplay() {
    if (m_needsDisplay)
        m_needsDisplay();
}

void PDFPageView::resetForReuse() {
    cancelRenders();
}

pdf::TileKey PDFPageView::tileKey(int level, int32_t column, int32_t row) const {
    return tileKey(level, 0, column, row);
}

pdf::TileKey PDFPageView::tileKey(int level, int32_t scale, int32_t column, int32_t row) const {
    pdf::TileKey key{m_pageNumber, pdf::NormalizeRotation(m_rotation), level, column, row, 0, 0};
    key.scale = scale;
    pdf::LevelSize size = pdf::ScaledPixelSize(m_bounds, pdf::KeyPixelsPerPoint(key, m_pixelRatio));
    key.levelWidth = size.width;
    key.levelHeight = size.height;
    return key;
}

void PDFPageView::paint(QPainter& painter, RectF area, double zoom) {
    RectF shown = Intersect(area, RectF{0, 0, m_bounds.width, m_bounds.height});
    if (shown.width <= 0)
        return;
    painter.fillRect(ToQt(shown), Qt::white);
    if (m_tiles == nullptr || m_pageNumber < 1)
        return;
    int level = levelForZoom(zoom);
    painter.save();
    painter.setClipRect(ToQt(shown), Qt::IntersectClip);
    // Tiles of another scale stand in filtered: a scaled image sampled point by point drops
    // whole rows and columns of a thin stroke.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QTransform device = painter.deviceTransform();
    const double s = device.m11();
    if (device.type() <= QTransform::TxScale && s > 0 && std::fabs(device.m22() - s) <= 1e-9 * s &&
        pdf::ExactScaleKey(s) != 0) {
        paintOnPixels(painter, shown, level);
        painter.restore();
        return;
    }
    pdf::TileSpan span = pdf::TilesMeeting(m_config, m_bounds, level, m_pixelRatio, shown);
    int64_t tiles = span.empty() ? 0
                                 : int64_t{span.lastColumn - span.firstColumn + 1} *
                                       (span.lastRow - span.firstRow + 1);
    if (tiles > 0 && tiles <= kMaxTilesPerPaint) {
        for (int32_t row = span.firstRow; row <= span.lastRow; ++row) {
            for (int32_t column = span.firstColumn; column <= span.lastColumn; ++column) {
                pdf::TileKey key = tileKey(level, column, row);
                if (drawTile(painter, key))
                    continue;
                requestTile(key);
                drawFromCoarser(painter, level, column, row);
            }
        }
    }
    painter.restore();
}

void PDFPageView::paintOnPixels(QPainter& painter, RectF shown, int level) {
    const QTransform device = painter.deviceTransform();
    const double s = device.m11();
    // The level's own tiles when the view is shown at the level's scale, else tiles of this scale.
    int32_t scale = pdf::ExactScaleKey(s);
    if (scale == pdf::ExactScaleKey(pdf::LevelPixelsPerPoint(level, m_pixelRatio)))
        scale = 0;
    const pdf::TileKey probe = tileKey(level, scale, 0, 0);
    const double k = pdf::KeyPixelsPerPoint(probe, m_pixelRatio);
    // A pixel more on each side: the view's origin moves by up to half a pixel below.
    const RectF wanted{shown.x - 1 / s, shown.y - 1 / s, shown.width + 2 / s, shown.height + 2 / s};
    pdf::TileSpan span = pdf::TilesMeetingAt(m_config, m_bounds, k, wanted);
    if (span.empty())
        return;
    int64_t tiles =
        int64_t{span.lastColumn - span.firstColumn + 1} * (span.lastRow - span.firstRow + 1);
    if (tiles > kMaxTilesPerPaint)
        return;
    // From here on the painter draws in device pixels, the view's origin on a whole pixel: the
    // tiles then land pixel for pixel, and neighbours meet without a gap or an overlap.
    const double originX = std::round(device.dx());
    const double originY = std::round(device.dy());
    bool ok = false;
    const QTransform toDevice = painter.worldTransform().inverted(&ok) * device;
    const QTransform fromDevice = toDevice.inverted(&ok);
    if (!ok)
        return;
    painter.setWorldTransform(fromDevice);
    if (scale != m_requestedScale) {
        // A new scale: renders asked for at the one shown before are no longer wanted.
        m_tiles->cancelOwner(m_exactOwner);
        m_requestedScale = scale;
    }
    bool whole = true;
    for (int32_t row = span.firstRow; row <= span.lastRow; ++row) {
        for (int32_t column = span.firstColumn; column <= span.lastColumn; ++column) {
            pdf::TileKey key = tileKey(level, scale, column, row);
            pdf::PixelRect px = pdf::TilePixelRectAt(m_config, m_bounds, k, column, row);
            if (px.empty())
                continue;
            const int32_t x = static_cast<int32_t>(originX) + px.x;
            const int32_t y = static_cast<int32_t>(originY) + px.y;
            QImage image = m_tiles->cache().imageForKey(key);
            if (!image.isNull()) {
                painter.drawImage(QPoint(x, y), image);
                continue;
            }
            whole = false;
            requestTile(key);
            drawOtherScales(painter, key, s, originX, originY, x, y, px.width, px.height);
        }
    }
    if (whole && scale != 0)
        m_settledScale = scale;
}

bool PDFPageView::drawOtherScales(QPainter& painter, const pdf::TileKey& wanted,
                                  double pixelsPerPoint, double originX, double originY,
                                  int32_t targetX, int32_t targetY, int32_t targetWidth,
                                  int32_t targetHeight) {
    // What stands in, best first: the exact scale last shown whole, the level serving the zoom
    // (when the wanted tile is not of it), then the coarser levels.
    std::vector<pdf::TileKey> candidates;
    if (m_settledScale != 0 && m_settledScale != wanted.scale)
        candidates.push_back(tileKey(wanted.level, m_settledScale, 0, 0));
    if (wanted.scale != 0)
        candidates.push_back(tileKey(wanted.level, 0, 0, 0));
    for (int coarse = wanted.level - 1; coarse >= pdf::LowestLevel(m_config); --coarse)
        candidates.push_back(tileKey(coarse, 0, 0, 0));
    const RectF place{(targetX - originX) / pixelsPerPoint, (targetY - originY) / pixelsPerPoint,
                      targetWidth / pixelsPerPoint, targetHeight / pixelsPerPoint};
    for (const pdf::TileKey& other : candidates) {
        const double k = pdf::KeyPixelsPerPoint(other, m_pixelRatio);
        pdf::TileSpan span = pdf::TilesMeetingAt(m_config, m_bounds, k, place);
        if (span.empty())
            continue;
        bool drew = false;
        painter.save();
        painter.setClipRect(QRect(targetX, targetY, targetWidth, targetHeight), Qt::IntersectClip);
        // Each stand-in's edges are rounded to device pixels by one rule, so that two of them
        // share the pixel column or row where they meet.
        const double f = pixelsPerPoint / k;
        for (int32_t r = span.firstRow; r <= span.lastRow; ++r) {
            for (int32_t c = span.firstColumn; c <= span.lastColumn; ++c) {
                pdf::TileKey key = tileKey(other.level, other.scale, c, r);
                QImage image = m_tiles->cache().imageForKey(key);
                pdf::PixelRect px = pdf::TilePixelRectAt(m_config, m_bounds, k, c, r);
                if (image.isNull() || px.empty())
                    continue;
                const double left = originX + std::round(px.x * f);
                const double top = originY + std::round(px.y * f);
                const double right = originX + std::round((px.x + px.width) * f);
                const double bottom = originY + std::round((px.y + px.height) * f);
                painter.drawImage(QRectF(left, top, right - left, bottom - top), image);
                drew = true;
            }
        }
        painter.restore();
        if (drew)
            return true;
    }
    return false;
}

bool PDFPageView::drawTile(QPainter& painter, const pdf::TileKey& key) {
    QImage image = m_tiles->cache().imageForKey(key);
    if (image.isNull())
        return false;
    RectF place =
        pdf::TileViewRect(m_config, m_bounds, key.level, m_pixelRatio, key.column, key.row);
    painter.drawImage(ToQt(place), image);
    return true;
}

bool PDFPageView::drawFromCoarser(QPainter& painter, int level, int32_t column, int32_t row) {
    RectF place = pdf::TileViewRect(m_config, m_bounds, level, m_pixelRatio, column, row);
    for (int coarse = level - 1; coarse >= pdf::LowestLevel(m_config); --coarse) {
        pdf::TileSpan span = pdf::TilesMeeting(m_config, m_bounds, coarse, m_pixelRatio, place);
        bool drew = false;
        painter.save();
        painter.setClipRect(ToQt(place), Qt::IntersectClip);
        // A coarser tile covers more of the view, so its span here is at most a tile or two.
        for (int32_t r = span.firstRow; r <= span.lastRow; ++r) {
            for (int32_t c = span.firstColumn; c <= span.lastColumn; ++c)
                drew = drawTile(painter, tileKey(coarse, c, r)) || drew;
        }
        painter.restore();
        if (drew)
            return true;
    }
    return false;
}

void PDFPageView::requestTile(const pdf::TileKey& key) {
    if (m_file == nullptr)
        return;
    pdf::TileRequest request{key, m_config, m_bounds, m_pixelRatio};
    std::weak_ptr<PDFPageView*> self = m_self;
    m_tiles->requestTile(m_file, request, key.scale != 0 ? m_exactOwner : m_owner, [self]() {
        if (std::shared_ptr<PDFPageView*> view = self.lock())
            (*view)->setNeedsDisplay();
    });
}
