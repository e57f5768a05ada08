// The spreadsheet grid's store of drawing surfaces: rendered tile pictures under their keys
// (sheet, origin, scale), most recently cached first, and spare surfaces that the next render
// takes whatever they show. One cache serves the whole process (every open workbook's tiles and
// the sheet picker's thumbnails) and lives while anything holds it; it owns the font manager
// that all its surfaces draw with.
//
// Every instance operation runs under the cache's monitor (recursive). A render job that holds a
// workbook's file lock takes the monitor inside it; nothing holds the monitor while waiting for
// a file lock. Surfaces made here, and every reference added or dropped, hold GdwFontUse: they
// share fonts with the engine's drawing on other threads, and the engine counts references on
// them too.
//
// No toolkit here: the tiles (sheet-grid-tile.h) show a surface's pixels through QImage.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/result.h"
#include "graphics/canvas-quartz.h"

class DFontManagerQuartz;

/// An off-screen surface of the tile cache; its pixels (32-bit words 0x00RRGGBB) are what a tile
/// shows.
class SheetTileSurface : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

/// A point and rectangle in device pixels of the whole sheet at some zoom.
struct SheetTilePoint {
    float x = 0, y = 0;
    bool operator==(const SheetTilePoint&) const = default;
};
struct SheetTileSize {
    float width = 0, height = 0;
    bool operator==(const SheetTileSize&) const = default;
};
struct SheetTileRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SheetTileRect&) const = default;
    /// Whether the two rectangles share an area (touching edges do not count; an empty
    /// rectangle meets nothing).
    bool intersects(const SheetTileRect& other) const;
};

/// Holds one reference to a surface; moves between owners, releases it (under GdwFontUse) when
/// it goes.
class SurfaceRef {
public:
    SurfaceRef() = default;
    /// Takes over a reference the caller owns.
    static SurfaceRef adopt(SheetTileSurface* surface) { return SurfaceRef(surface); }
    /// Adds a reference of its own.
    static SurfaceRef share(SheetTileSurface* surface);
    SurfaceRef(SurfaceRef&& other) noexcept : m_surface(other.m_surface) { other.m_surface = nullptr; }
    SurfaceRef& operator=(SurfaceRef&& other) noexcept;
    SurfaceRef(const SurfaceRef&) = delete;
    SurfaceRef& operator=(const SurfaceRef&) = delete;
    ~SurfaceRef() { reset(); }

    SheetTileSurface* get() const { return m_surface; }
    explicit operator bool() const { return m_surface != nullptr; }
    void reset();

private:
    explicit SurfaceRef(SheetTileSurface* surface) : m_surface(surface) {}
    SheetTileSurface* m_surface = nullptr;
};

/// One entry of the cache: a surface (one reference owned) and its key. Sheet -1 marks a spare.
class CachedTile {
public:
    /// Adds a reference to `canvas`.
    CachedTile(SheetTileSurface* canvas, int32_t sheet, SheetTilePoint origin, float scale);
    ~CachedTile();
    CachedTile(const CachedTile&) = delete;
    CachedTile& operator=(const CachedTile&) = delete;

    SheetTileSurface* pCachedCanvas() const { return m_canvas; }
    int32_t sheetNumber() const { return sheetNumberValue; }
    SheetTilePoint origin() const { return originValue; }
    float scale() const { return scaleValue; }
    /// The origin with the surface's size.
    SheetTileRect frame() const;

    int32_t sheetNumberValue;
    SheetTilePoint originValue;
    float scaleValue;

private:
    SheetTileSurface* m_canvas;
};

class TileCache {
public:
    /// A new surface is made only while the cache holds at most this many entries and no spare.
    static constexpr size_t kNewSurfaceLimit = 5;

    /// Makes a surface of width x height pixels drawing with `fonts` (one reference for the
    /// caller), or null. Tests replace it to make the creation fail.
    using SurfaceMaker = SheetTileSurface* (*)(int32_t width, int32_t height,
                                               DFontManagerQuartz* fonts);

    /// The shared cache, made when there is none; it lives while any holder keeps it.
    static std::shared_ptr<TileCache> tileCache();
    /// The shared cache if one exists now (nothing is made).
    static std::shared_ptr<TileCache> existingTileCache();
    /// When a shared cache exists: its invalidateAll / invalidateRect under its monitor.
    static void invalidateAllShared();
    static void invalidateRectShared(const SheetTileRect& rect, int32_t sheet, float rectScale);

    TileCache();
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    /// The monitor: every operation takes it; a caller may hold it around several.
    std::recursive_mutex& monitor() { return m_monitor; }

    /// A surface of the size (device pixels, truncated) for the caller: a new one while the
    /// cache is small and has no spare, otherwise the last entry's (a spare first, else the
    /// least recently cached picture), resized only when its size differs. Null when no surface
    /// can be made.
    SurfaceRef getDrawingSurface(SheetTileSize size);
    /// Keeps the surface as a spare (a reference of the cache's own).
    void returnSurfaceToCache(SheetTileSurface* surface);
    /// Keeps the picture under the key, first; nothing when the key is cached already.
    void cacheTileDrawing(SheetTileSurface* surface, int32_t sheet, SheetTilePoint point,
                          float scale);
    /// The picture under the key, taken out of the cache; null when not cached.
    SurfaceRef findCachedTileForSheet(int32_t sheet, SheetTilePoint point, float scale);
    /// Every picture of `sheet` whose frame meets `rect` becomes a spare, moved behind all other
    /// entries. `rect` is in device pixels at zoom `rectScale`; each entry's frame is compared
    /// with the rectangle converted to that entry's own zoom.
    void invalidateRect(const SheetTileRect& rect, int32_t sheet, float rectScale);
    /// Every picture becomes a spare in place.
    void invalidateAll();

    DFontManagerQuartz* pFontManager() const { return m_fontManager; }

    // Read by the tests and the thumbnails' accounting.
    const std::vector<std::unique_ptr<CachedTile>>& cachedTiles() const { return m_cachedTiles; }
    int invalidTileCount() const { return m_invalidTileCount; }
    /// Surfaces made since the cache was.
    int surfacesMade() const { return m_surfacesMade; }
    void setSurfaceMaker(SurfaceMaker maker) { m_maker = maker; }

private:
    std::recursive_mutex m_monitor;
    std::vector<std::unique_ptr<CachedTile>> m_cachedTiles;
    int m_invalidTileCount = 0;
    int m_surfacesMade = 0;
    DFontManagerQuartz* m_fontManager = nullptr;
    SurfaceMaker m_maker;
};

/// The cache's own maker: an off-screen surface anchoring text at the baseline.
SheetTileSurface* NewSheetTileSurface(int32_t width, int32_t height, DFontManagerQuartz* fonts);
/// Paints the whole surface white. kErrBadArgument for none.
ResultCode ClearSheetTileSurface(SheetTileSurface* surface);
