// The word screen's store of rendered tile canvases: a small most-recently-stored list of
// canvases under tile keys, plus a set of spare canvases that the next render takes whatever
// they show. One cache per open document; it also owns the document's font manager, which every
// canvas it makes draws with.
//
// The cache is used from the main thread (paint, completion, reuse) and from the render
// worker (a canvas to render into), so every operation takes the cache's own lock. A caller
// that also holds the document's file lock takes that one first.
//
// No toolkit here: the tiles (doc-tile-view.h) paint the canvases' pixels through QImage.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/rect.h"
#include "core/result.h"
#include "graphics/canvas-quartz.h"

class DFontManagerQuartz;
struct pgw_pagination;

/// A tile's off-screen canvas; its pixels (32-bit words, unused byte most significant, then
/// red, green, blue) are what the tile paints.
class TileCanvas : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

/// A point and a size in points: the tile's place in the layout at zoom 1.
struct TilePoint {
    double x = 0, y = 0;
    bool operator==(const TilePoint&) const = default;
};
struct TileSize {
    double width = 0, height = 0;
    bool operator==(const TileSize&) const = default;
};
struct TileRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TileRect&) const = default;
    bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
};

/// The rectangle's minimum x and y, width and height (of the rectangle with a negative extent
/// turned round), each truncated toward zero.
ost_rect OstFromCg(const TileRect& rect);

/// A layout as the tiles name it: the engine's handle and an id of its own. The id is never
/// handed out twice in the process, so a key made for a released layout never matches a new
/// layout that the allocator placed at the same address.
struct DocTileLayout {
    pgw_pagination* pagination = nullptr;
    uint64_t id = 0;
    bool operator==(const DocTileLayout&) const = default;
};
/// A new layout id (from 1 up; 0 names no layout).
uint64_t NewDocLayoutId();

/// The key of one tile rectangle of one layout and view: four fields joined by two tabs --
/// the layout id, the view mode, "{x, y}" and "{width, height}" in points, numbers written so
/// that they read back exactly.
std::string DocTileKey(uint64_t layoutId, int32_t viewMode, TilePoint offset, TileSize size);
/// Reads a key back. Unless it splits into four fields that all read, nothing is written and
/// the answer is false; otherwise each non-null output gets its field.
bool DocTileKeyParse(std::string_view key, TileRect* rect, uint64_t* layoutId, int32_t* viewMode);

/// Holds one reference to a canvas, so that a canvas can sit in lists and move between owners;
/// whoever holds the container holds the canvas.
class CanvasContainer {
public:
    CanvasContainer() = default;
    ~CanvasContainer();
    CanvasContainer(const CanvasContainer&) = delete;
    CanvasContainer& operator=(const CanvasContainer&) = delete;

    /// A new container with its own reference on `canvas` (null: none).
    static std::unique_ptr<CanvasContainer> containerForCanvas(TileCanvas* canvas);
    TileCanvas* pCanvas() const { return m_canvas; }
    /// Takes a reference on `canvas` and gives back the one held so far.
    void setPCanvas(TileCanvas* canvas);

private:
    TileCanvas* m_canvas = nullptr;
};

class CanvasCache {
public:
    static constexpr int kCacheLimit = 6;

    /// Makes a canvas of width x height pixels drawing with `fonts`, or null. Tests replace it
    /// to make the creation fail.
    using CanvasMaker =
        std::function<TileCanvas*(int32_t width, int32_t height, DFontManagerQuartz* fonts)>;

    /// With the document's new font manager (its Init's failure leaves fewer substitutions,
    /// nothing worse).
    CanvasCache();
    ~CanvasCache();
    CanvasCache(const CanvasCache&) = delete;
    CanvasCache& operator=(const CanvasCache&) = delete;

    /// The canvas stored under `key`, taken out of the list (the caller owns it); null when
    /// there is none.
    std::unique_ptr<CanvasContainer> canvasForKey(const std::string& key);
    /// Stores `canvas` first under `key`; an older one under the key and those beyond the
    /// limit become spare.
    void setCanvas(std::unique_ptr<CanvasContainer> canvas, const std::string& key);
    /// The canvas under `key`, if any, becomes spare.
    void removeCanvasForKey(const std::string& key);
    /// The canvases stored for tiles of `layoutId` and `viewMode` whose rectangle meets `area`
    /// (points; an empty rectangle meets nothing) become spare: what an edit made stale. The
    /// number dropped.
    size_t removeCanvasesIntersecting(uint64_t layoutId, int32_t viewMode, const TileRect& area);
    /// Every stored canvas becomes spare.
    void invalidateCache();
    void surrenderCanvasForReuse(std::unique_ptr<CanvasContainer> canvas);
    /// A canvas of width x height pixels to render into: a spare one, else the oldest stored
    /// one once the list is full, resized when its size differs (a resized canvas is blank),
    /// else a new one. What it shows is not defined: the renderer clears it. Null (and `rc`
    /// set) when no canvas could be made or resized.
    std::unique_ptr<CanvasContainer> canvasForRenderingAtSize(int32_t width, int32_t height,
                                                              ResultCode* rc = nullptr);

    /// The stored keys, newest first.
    std::vector<std::string> keys() const;
    /// Calls `visit` with each stored key and canvas, newest first, under the cache's lock
    /// (`visit` must not call the cache).
    void forEachEntry(const std::function<void(const std::string& key,
                                               const CanvasContainer& canvas)>& visit) const;
    size_t count() const;
    size_t reusableCount() const;
    int cacheLimit() const;
    void setCacheLimit(int limit);
    DFontManagerQuartz* pFontManager() const { return m_fontManager; }
    void setCanvasMaker(CanvasMaker maker);

private:
    struct Entry {
        std::string key;
        std::unique_ptr<CanvasContainer> canvas;
    };
    void TrimLocked();
    /// Moves the canvases stored under `key` to the spares (the lock held).
    void RemoveKeyLocked(const std::string& key);

    mutable std::mutex m_lock;
    std::deque<Entry> m_cache;
    std::vector<std::unique_ptr<CanvasContainer>> m_reusable;
    int m_cacheLimit = kCacheLimit;
    DFontManagerQuartz* m_fontManager = nullptr;
    CanvasMaker m_maker;
};

/// Makes the tiles' canvases: off-screen, of width x height pixels, drawing with `fonts`,
/// text anchored at the top; null when it cannot be made.
TileCanvas* NewTileCanvas(int32_t width, int32_t height, DFontManagerQuartz* fonts);
/// Paints the whole canvas opaque white (whatever clip a previous render left).
ResultCode ClearTileCanvas(TileCanvas* canvas);
