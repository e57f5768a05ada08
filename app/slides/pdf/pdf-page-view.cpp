#include "app/slides/pdf/pdf-page-view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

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
    if (m_tiles != nullptr)
        m_tiles->cancelOwner(m_owner);
}

void PDFPageView::setTiles(std::shared_ptr<pdf::PDFTiles> tiles, pdf::TileConfig config,
                           double pixelRatio) {
    if (m_tiles != nullptr)
        m_tiles->cancelOwner(m_owner);
    m_tiles = std::move(tiles);
    m_owner = m_tiles != nullptr ? m_tiles->newOwner() : 0;
    m_config = config;
    m_pixelRatio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
}

void PDFPageView::setFile(std::shared_ptr<PDFFile> file) {
    if (m_tiles != nullptr)
        m_tiles->cancelOwner(m_owner);
    m_file = std::move(file);
}

void PDFPageView::setPageNumber(int pageNumber) {
    if (pageNumber == m_pageNumber)
        return;
    if (m_tiles != nullptr)
        m_tiles->cancelOwner(m_owner);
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
    if (m_tiles != nullptr)
        m_tiles->cancelOwner(m_owner);
}

pdf::TileKey PDFPageView::tileKey(int level, int32_t column, int32_t row) const {
    pdf::LevelSize size = pdf::LevelPixelSize(m_bounds, level, m_pixelRatio);
    return pdf::TileKey{
        m_pageNumber, pdf::NormalizeRotation(m_rotation), level, column, row, size.width,
        size.height};
}

void PDFPageView::paint(QPainter& painter, RectF area, double zoom) {
    RectF shown = Intersect(area, RectF{0, 0, m_bounds.width, m_bounds.height});
    if (shown.width <= 0)
        return;
    painter.fillRect(ToQt(shown), Qt::white);
    if (m_tiles == nullptr || m_pageNumber < 1)
        return;
    int level = levelForZoom(zoom);
    pdf::TileSpan span = pdf::TilesMeeting(m_config, m_bounds, level, m_pixelRatio, shown);
    if (span.empty())
        return;
    int64_t tiles =
        int64_t{span.lastColumn - span.firstColumn + 1} * (span.lastRow - span.firstRow + 1);
    if (tiles > kMaxTilesPerPaint)
        return;
    painter.save();
    painter.setClipRect(ToQt(shown), Qt::IntersectClip);
    for (int32_t row = span.firstRow; row <= span.lastRow; ++row) {
        for (int32_t column = span.firstColumn; column <= span.lastColumn; ++column) {
            pdf::TileKey key = tileKey(level, column, row);
            if (drawTile(painter, key))
                continue;
            requestTile(key);
            drawFromCoarser(painter, level, column, row);
        }
    }
    painter.restore();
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
    m_tiles->requestTile(m_file, request, m_owner, [self]() {
        if (std::shared_ptr<PDFPageView*> view = self.lock())
            (*view)->setNeedsDisplay();
    });
}
