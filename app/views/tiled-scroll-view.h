// A zoomable scroll view that shows a very large content area as a grid of equal tiles. Only
// the tiles that meet the visible area exist on screen; the data source is asked for the
// missing ones as the view scrolls, tiles that leave the screen go to a reuse set, and when a
// zoom ends the zoom is turned into a new drawing scale so that tiles are drawn again sharply
// instead of being stretched.
//
// Qt caps a widget at 16,777,215 pixels, far less than a long document at a high scale, so the
// content is virtual: there is no widget of the content's size. Tiles are plain objects that
// know their frame (in container coordinates at the drawing scale) and paint themselves into
// the container's painter; the container is one widget over the viewport that maps content
// coordinates to the screen through the content offset and the live zoom.
//
// The delegate hears every change of the live zoom (tiledScrollViewDidZoom), so that views
// beside the content can follow it while the gesture lasts, and the zoom end once re-tiled.
//
// Input: mouse drags (with momentum when kinetic scrolling is on), the wheel and the keys (arrows,
// Page Up/Down, Home/End) move the content offset and give the scroll delegate its events; a
// pinch or Ctrl+wheel scales live, and its end (the pinch released, or a quiet interval after
// the last wheel step, timed on the scheduler) is the zoom end. Main thread only.
#pragma once

#include "appbase/scheduler.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace grid {

class TileContainer;

/// One tile: an object the container paints, never a widget.
class Tile {
public:
    virtual ~Tile();
    /// Bit 31 of the tag marks a tile the scroll view manages; the other bits are the owner's.
    int32_t tag() const { return m_tag; }
    void setTag(int32_t tag) { m_tag = tag; }
    /// In container coordinates at the drawing scale.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    /// The container showing the tile, or null while it is off screen.
    TileContainer* container() const { return m_container; }

    /// Paints the tile. The painter is in container coordinates (the tile's frame is where it
    /// lands) with the live zoom applied; `exposed` is the part of the container to repaint.
    virtual void paint(QPainter& painter, const QRectF& exposed) = 0;
    /// The tile left the screen for the reuse set.
    virtual void resetForReuse() {}
    /// Something the tile covers changed.
    virtual void refresh() {}

    /// Asks the container showing the tile to repaint it (nothing while off screen).
    void setNeedsDisplay();

private:
    friend class TileContainer;
    friend class TiledScrollView;
    int32_t m_tag = 0;
    int m_annotation = 0;
    QRectF m_frame;
    TileContainer* m_container = nullptr;
};

using TilePtr = std::shared_ptr<Tile>;

/// The one widget that holds the tiles, over the scroll view's viewport. Owners may install a
/// subclass of their own (setTileContainerView) to draw above the tiles or to take input.
class TileContainer : public QWidget {
public:
    explicit TileContainer(QWidget* parent = nullptr);
    ~TileContainer() override;

    /// The content's frame at the drawing scale: (0, 0, content size), set by setContentSize.
    QRectF contentFrame() const { return m_frame; }
    void setContentFrame(const QRectF& frame);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& colour);

    /// Where the content stands: the offset of the scroll view and the live zoom.
    QPointF contentOffset() const { return m_offset; }
    double zoomScale() const { return m_zoom; }
    void setPlacement(const QPointF& offset, double zoom);
    /// Container (content) coordinates to this widget's and back.
    QPointF mapFromContent(const QPointF& p) const;
    QPointF mapToContent(const QPointF& p) const;
    QRectF mapRectFromContent(const QRectF& r) const;

    /// The tiles in stacking order, back first.
    const std::vector<TilePtr>& tiles() const { return m_tiles; }
    /// Adds `tile` behind every other tile.
    void addTileAtBack(const TilePtr& tile);
    void removeTile(const Tile* tile);
    /// Repaints the part of the screen that `r` (content coordinates) covers.
    void updateContentRect(const QRectF& r);

    /// Whether touches may reach the tiles (the container has recognizers of its own);
    /// otherwise they all go to the container.
    bool hasGestureRecognizers() const { return m_recognizers; }
    void setHasGestureRecognizers(bool on) { m_recognizers = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Drawn above the tiles, with the painter in content coordinates.
    virtual void paintOverlay(QPainter& painter, const QRectF& exposed);

private:
    QRectF m_frame;
    QColor m_background;
    QPointF m_offset;
    double m_zoom = 1.0;
    std::vector<TilePtr> m_tiles;
    bool m_recognizers = false;
};

class TiledScrollView;

class TiledScrollViewDataSource {
public:
    virtual ~TiledScrollViewDataSource() = default;
    /// The tile to show at (row, column), drawn at `scale`. Never null.
    virtual TilePtr tileForRow(TiledScrollView& view, int row, int column, float scale) = 0;
    /// Whether contentSizeForScale answers; without it a zoom end keeps the current size.
    virtual bool respondsToContentSizeForScale() const { return false; }
    virtual QSizeF contentSizeForScale(TiledScrollView& view, float scale);
};

/// Every method optional; the defaults answer as if the delegate did not implement it.
class TiledScrollViewDelegate {
public:
    virtual ~TiledScrollViewDelegate() = default;
    virtual bool shouldCancelTouchesForContentView(TiledScrollView&, QWidget*) { return true; }
    virtual void tiledScrollViewDidScrollToTop(TiledScrollView&) {}
    virtual bool tiledScrollViewShouldScrollToTop(TiledScrollView&) { return true; }
    virtual void tiledScrollViewDidEndZooming(TiledScrollView&, float /*scale*/) {}
    /// The live zoom (zoomScale) changed: at each step of a pinch or a Ctrl+wheel zoom, and
    /// back to 1 when the zoom's end turns it into the drawing scale (sent then before
    /// tiledScrollViewDidEndZooming). Views that follow the content, such as headers, stretch
    /// to it until the end.
    virtual void tiledScrollViewDidZoom(TiledScrollView&) {}
    virtual void tiledScrollViewDidEndScrollingAnimation(TiledScrollView&) {}
    virtual void tiledScrollViewDidEndDecelerating(TiledScrollView&) {}
    virtual void tiledScrollViewWillBeginDecelerating(TiledScrollView&) {}
    virtual void tiledScrollViewDidEndDragging(TiledScrollView&, bool /*willDecelerate*/) {}
    virtual void tiledScrollViewWillBeginDragging(TiledScrollView&) {}
    virtual void tiledScrollViewDidScroll(TiledScrollView&) {}
};

class TiledScrollView : public QAbstractScrollArea {
public:
    /// The empty placed range.
    static constexpr int kEmptyFirst = 2147483647;
    static constexpr int kEmptyLast = -2147483647 - 1;
    /// Bit 31 of a managed tile's tag.
    static constexpr uint32_t kManagedTileBit = 0x80000000u;
    /// The quiet time after the last Ctrl+wheel step that ends a wheel zoom, and after the
    /// last wheel step that ends a wheel scroll.
    static constexpr int64_t kWheelZoomEndMs = 300;
    static constexpr int64_t kWheelScrollEndMs = 150;
    /// One arrow key's step, in points.
    static constexpr double kLineStep = 40.0;

    /// `scheduler` times the ends of wheel gestures; it must outlive the view.
    explicit TiledScrollView(IScheduler& scheduler, QWidget* parent = nullptr);
    ~TiledScrollView() override;

    TiledScrollViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(TiledScrollViewDataSource* source) { m_dataSource = source; }
    TiledScrollViewDelegate* tiledDelegate() const { return m_delegate; }
    void setTiledDelegate(TiledScrollViewDelegate* delegate) { m_delegate = delegate; }
    QSizeF tileSize() const { return m_tileSize; }
    void setTileSize(const QSizeF& size) { m_tileSize = size; }
    float currentScale() const { return m_currentScale; }
    void setCurrentScale(float scale) { m_currentScale = scale; }
    bool isClamped() const { return m_clamped; }
    void setIsClamped(bool clamped) { m_clamped = clamped; }
    QPointF clampOffset() const { return m_clampOffset; }
    void setClampOffset(const QPointF& offset) { m_clampOffset = offset; }

    /// The container; the view owns it.
    TileContainer* tileContainerView() const { return m_container; }
    /// Installs `container` (the view takes it); the old one's tiles go to the reuse set.
    void setTileContainerView(TileContainer* container);

    /// A tile from the reuse set (taken out of it), or null.
    TilePtr dequeReusableTile();
    size_t reusableTileCount() const { return m_reusable.size(); }
    /// Every tile to the reuse set; the next layout asks for every visible tile again.
    void reloadData();
    void reloadDataWithNewContentSize(const QSizeF& size);
    /// The tiles on screen, back first.
    std::vector<TilePtr> visibleTiles() const;
    /// `refresh` to every tile whose frame meets `r` (container coordinates).
    void invalidateRect(const QRectF& r);

    // The scroll view's own state, in points.
    QSizeF contentSize() const;
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    /// Limited as the clamp and bounce settings say, then applied.
    void setContentOffset(const QPointF& offset);
    void setContentOffset(const QPointF& offset, bool animated);
    /// Scrolls the least that brings `r` (scroll view coordinates) into view.
    void scrollRectToVisible(const QRectF& r, bool animated);
    /// The visible area: origin the content offset, size the viewport's.
    QRectF bounds() const;
    bool bounces() const { return m_bounces; }
    void setBounces(bool on) { m_bounces = on; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool on) { m_scrollsToTop = on; }
    bool directionalLockEnabled() const { return m_directionalLock; }
    void setDirectionalLockEnabled(bool on) { m_directionalLock = on; }
    bool showsVerticalScrollIndicator() const;
    void setShowsVerticalScrollIndicator(bool on);
    bool showsHorizontalScrollIndicator() const;
    void setShowsHorizontalScrollIndicator(bool on);
    /// A drag let go while moving coasts on, slowing down, in steps on the scheduler (on at
    /// creation). Our own rather than QScroller's: its gesture recognizer is never freed once
    /// the view is gone, and the steps on the scheduler let tests drive the coasting.
    void setKineticScrolling(bool on);
    bool kineticScrolling() const { return m_kinetic; }
    bool isDecelerating() const { return m_decelerate != IScheduler::kNoTask; }
    /// Coasting: one step every kDecelerationStepMs, the speed kept by kDecelerationRate each
    /// step, ending below kMinimumCoastSpeed (points per millisecond) or at an edge.
    static constexpr int64_t kDecelerationStepMs = 16;
    static constexpr double kDecelerationRate = 0.95;
    static constexpr double kMinimumCoastSpeed = 0.05;

    // The live zoom.
    double zoomScale() const { return m_zoomScale; }
    /// Sets the live zoom within the limits, keeping `anchor` (viewport coordinates) in place.
    void setZoomScale(double scale, const QPointF& anchor);
    void setZoomScale(double scale) { setZoomScale(scale, {}); }
    double minimumZoomScale() const { return m_minZoom; }
    void setMinimumZoomScale(double s) { m_minZoom = s; }
    double maximumZoomScale() const { return m_maxZoom; }
    void setMaximumZoomScale(double s) { m_maxZoom = s; }
    /// A zoom gesture ended at the live scale `scale`: the re-tiling step.
    void didEndZooming(double scale);
    bool isZooming() const { return m_zooming; }

    /// Scrolls to the top as a tap on the status bar does, when the delegate lets it.
    void scrollToTop();

    /// What a touch at `p` (viewport coordinates) reaches: nothing outside the view, else the
    /// tile under it when the container has recognizers, else the container (null tile).
    enum class HitKind { Nothing, Container, Tile };
    struct Hit {
        HitKind kind = HitKind::Nothing;
        TilePtr tile;
    };
    Hit hitTest(const QPointF& p) const;
    bool touchesShouldCancelInContentView(QWidget* view);

    /// The layout pass: recycles tiles that left the visible area and asks for the missing.
    void layoutTiles();
    int firstVisibleRow() const { return m_firstRow; }
    int firstVisibleColumn() const { return m_firstCol; }
    int lastVisibleRow() const { return m_lastRow; }
    int lastVisibleColumn() const { return m_lastCol; }

    /// Debugging aid: a numbered label on the tile.
    void annotateTile(Tile& tile);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void recycle(const TilePtr& tile);
    void applyOffset(const QPointF& offset);
    void syncBars();
    void placeContainer();
    void requestLayout();
    QPointF maxOffset() const;
    QPointF limitToRange(const QPointF& p) const;
    void userScrollTo(const QPointF& p);
    void wheelScrollStep();
    void endWheelScroll();
    void endWheelZoom();
    void decelerationStep();
    void stopDecelerating();

    IScheduler& m_scheduler;
    TiledScrollViewDataSource* m_dataSource = nullptr;
    TiledScrollViewDelegate* m_delegate = nullptr;
    QSizeF m_tileSize{100, 100};
    TileContainer* m_container = nullptr;
    std::vector<TilePtr> m_reusable;
    float m_currentScale = 1.0f;
    bool m_clamped = false;
    QPointF m_clampOffset;
    int m_firstRow = kEmptyFirst, m_firstCol = kEmptyFirst;
    int m_lastRow = kEmptyLast, m_lastCol = kEmptyLast;

    QSizeF m_contentSize;
    QPointF m_offset;
    bool m_bounces = true;
    bool m_scrollsToTop = true;
    bool m_directionalLock = false;
    double m_zoomScale = 1.0, m_minZoom = 1.0, m_maxZoom = 1.0;
    bool m_zooming = false;
    bool m_syncingBars = false;
    bool m_layoutPending = false;

    bool m_kinetic = true;
    bool m_dragPressed = false, m_dragging = false;
    /// Recent drag positions with their times, for the speed at release.
    std::vector<std::pair<int64_t, QPointF>> m_dragTrail;
    QPointF m_velocity;
    IScheduler::TaskId m_decelerate = IScheduler::kNoTask;
    int m_dragAxis = 0; // 0 free, 1 horizontal, 2 vertical (directional lock)
    QPointF m_dragLast;
    IScheduler::TaskId m_wheelScrollEnd = IScheduler::kNoTask;
    IScheduler::TaskId m_wheelZoomEnd = IScheduler::kNoTask;
    IScheduler::TaskId m_animationEnd = IScheduler::kNoTask;
};

} // namespace grid
