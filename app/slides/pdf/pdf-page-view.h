// PDFPageView: one page of a PDFFile, turned by a multiple of 90 degrees, as a model of tiles
// painted into whichever widget shows it (the full-page scroll view or a thumbnail item). It is
// not a widget itself: the widget gives it its bounds, calls paint() for the exposed area at the
// current zoom and repaints when told that tiles arrived.
//
// Tiles missing at the wanted level of detail are asked of the document's PDFTiles and, until
// they arrive, drawn from the next coarser level that is cached (white where none is). Main
// thread only; renders run on the tile queue under the file's lock.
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

private:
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
    std::function<void()> m_needsDisplay;
    /// Shared with the completions of this view's renders, which do nothing once it is gone.
    std::shared_ptr<PDFPageView*> m_self;
};
