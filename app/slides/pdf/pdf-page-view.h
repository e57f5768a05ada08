// PDFPageView: one page of a PDFFile, turned by a multiple of 90 degrees, as a model of tiles
// painted into whichever widget shows it (the full-page scroll view or a thumbnail item). It is
// not a widget itself: the widget gives it its bounds, calls paint() for the exposed area at the
// current zoom and repaints when told that tiles arrived.
//
// Painted upright at a uniform scale (the full page and the thumbnails), the view is cut into tiles
// made at the exact device scale it is shown at, each drawn pixel for pixel at whole device
// pixels from the view's origin (rounded to a pixel), so that no stroke is lost to scaling and no
// seam opens where tiles meet. Under any other transform (a turn being animated) it draws the
// tiles of the level serving the zoom, filtered.
//
// Tiles missing at the wanted scale are asked of the document's PDFTiles and, until they arrive,
// drawn filtered from another scale that is cached: the scale last shown in full, the level
// serving the zoom, then coarser levels (white where none is). Main thread only; renders run on
// the tile queue under the file's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/slides/pdf/pdf-geometry.h"

class PDFFile;
class QPainter;

namespace pdf {
class PDFTiles;
}

class PDFPageView {
public:
    /// No file, page -1, rotation 0, no tiles.
    PDFPageView();
    /// Cancels this view's renders still queued.
    ~PDFPageView();
    PDFPageView(const PDFPageView&) = delete;
    PDFPageView& operator=(const PDFPageView&) = delete;

    /// The document's tile machinery, how this view is cut into tiles, and the device pixels
    /// per point of the screen showing it. Without tiles the view paints white.
    void setTiles(std::shared_ptr<pdf::PDFTiles> tiles, pdf::TileConfig config, double pixelRatio);
    const pdf::TileConfig& tileConfig() const { return m_config; }
    double pixelRatio() const { return m_pixelRatio; }

    void setFile(std::shared_ptr<PDFFile> file);
    const std::shared_ptr<PDFFile>& file() const { return m_file; }

    /// One-based page number; a change drops this view's queued renders and asks for a redraw.
    void setPageNumber(int pageNumber);
    int pageNumber() const { return m_pageNumber; }
    /// Clockwise degrees (360 draws as 0); stored only: the caller asks for the redraw.
    void setRotation(int rotation) { m_rotation = rotation; }
    int rotation() const { return m_rotation; }

    /// The view's size in points (the page's native size for the full page, the item's for a
    /// thumbnail); also renews the shadow path.
    void setBounds(SizeF bounds);
    SizeF bounds() const { return m_bounds; }
    /// The rectangle the shadow is drawn from: the view's bounds.
    RectF shadowPath() const { return m_shadowPath; }
    /// (0, 0, W, H), or (0, 0, H, W) for a quarter turn.
    RectF unrotatedTarget() const { return pdf::UnrotatedTarget(m_bounds, m_rotation); }

    /// Called (main thread) when the view should be painted again: a tile arrived or the page
    /// changed.
    void setNeedsDisplayHandler(std::function<void()> handler) {
        m_needsDisplay = std::move(handler);
    }
    /// Asks for a redraw (the handler, if any).
    void setNeedsDisplay();
    /// The hook the thumbnail view calls before pooling a view: drops queued renders.
    void resetForReuse();

    /// Paints the part `area` of the view (view points; the painter's transform maps view
    /// points to the device) as shown at `zoom` (the widget's scale of the view's points): white
    /// under everything, then the cached tiles of the level serving the zoom, a coarser level's
    /// tiles under those missing; missing tiles are asked for.
    void paint(QPainter& painter, RectF area, double zoom);

    /// The level of detail paint() uses at `zoom`.
    int levelForZoom(double zoom) const { return pdf::LevelForZoom(m_config, zoom); }
    /// The key of tile (column, row) at `level` as this view shows it now.
    pdf::TileKey tileKey(int level, int32_t column, int32_t row) const;
    /// The same at the exact scale `scale` (pdf::ExactScaleKey; 0: the level's own scale).
    pdf::TileKey tileKey(int level, int32_t scale, int32_t column, int32_t row) const;

private:
    /// paint() for a painter that maps view points to device pixels by a uniform scale and a
    /// shift only.
    void paintOnPixels(QPainter& painter, RectF shown, int level);
    /// Draws, filtered, what cached tiles of another scale hold of the device pixels `target`
    /// (the painter in device pixels, the view's origin at `origin`, shown at `pixelsPerPoint`).
    bool drawOtherScales(QPainter& painter, const pdf::TileKey& wanted, double pixelsPerPoint,
                         double originX, double originY, int32_t targetX, int32_t targetY,
                         int32_t targetWidth, int32_t targetHeight);
    void cancelRenders();
    void requestTile(const pdf::TileKey& key);
    /// Draws the cached tile under `key` into its place, or a coarser level's image of that place;
    /// false when nothing was there to draw.
    bool drawTile(QPainter& painter, const pdf::TileKey& key);
    bool drawFromCoarser(QPainter& painter, int level, int32_t column, int32_t row);

    std::shared_ptr<pdf::PDFTiles> m_tiles;
    pdf::TileConfig m_config;
    double m_pixelRatio = 1;
    std::shared_ptr<PDFFile> m_file;
    int m_pageNumber = -1;
    int m_rotation = 0;
    SizeF m_bounds;
    RectF m_shadowPath;
    uint64_t m_owner = 0;
    /// The owner of the renders at an exact scale: those of a scale no longer shown are dropped.
    uint64_t m_exactOwner = 0;
    int32_t m_requestedScale = 0;
    /// The last exact scale whose tiles were all drawn: a stand-in while a new scale renders.
    int32_t m_settledScale = 0;
    std::function<void()> m_needsDisplay;
    /// Shared with the completions of this view's renders, which do nothing once it is gone.
    std::shared_ptr<PDFPageView*> m_self;
};
