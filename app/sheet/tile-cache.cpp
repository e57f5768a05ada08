/*
 * Keeps drawn sheet tiles for reuse and lends out surfaces to draw on. A drawing starts with
 * getDrawingSurface and ends with either cacheTileDrawing, which files the picture under sheet,
 * origin and scale, or returnSurfaceToCache, which files it as a spare. The list holds pictures
 * first, newest at the front, and spares (sheet -1) behind them, with m_invalidTileCount counting
 * the spares; the reuse of the last entry depends on that order. Surfaces are reference counted,
 * and the counts are changed under GdwFontUse.
 */
#include "app/sheet/tile-cache.h"

#include <algorithm>
#include <new>

#include "graphics/font-manager-quartz.h"
#include "sheet/core/base/gdw-os.h"

// --- Rectangles ---------------------------------------------------------------------------------

bool SheetTileRect::intersects(const SheetTileRect& other) const {
    if (width <= 0 || height <= 0 || other.width <= 0 || other.height <= 0)
        return false;
    // Edges that only touch do not intersect: a tile from 0 to 256 and one starting at 256 give
    // 256 < 256, which is false.
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
           other.y < y + height;
}

// --- SurfaceRef ---------------------------------------------------------------------------------

SurfaceRef SurfaceRef::share(SheetTileSurface* surface) {
    if (surface != nullptr) {
        // Reference counts are plain integers that the engine's drawing changes too (under
        // GdwFontUse): every count change takes it.
        GdwFontUse use;
        (void)surface->AddRefCanvas();
    }
    return SurfaceRef(surface);
}

// The reference changes hands without touching the new surface's count. The self check matters,
// since reset would otherwise release the very surface being assigned.
SurfaceRef& SurfaceRef::operator=(SurfaceRef&& other) noexcept {
    if (this != &other) {
        reset();
        m_surface = other.m_surface;
        other.m_surface = nullptr;
    }
    return *this;
}

void SurfaceRef::reset() {
    if (m_surface == nullptr)
        return;
    // The last release deletes the surface, which lets go of the shared fonts it holds.
    GdwFontUse use;
    (void)m_surface->ReleaseCanvas();
    m_surface = nullptr;
}

// --- CachedTile ---------------------------------------------------------------------------------

CachedTile::CachedTile(SheetTileSurface* canvas, int32_t sheet, SheetTilePoint origin, float scale)
    : sheetNumberValue(sheet), originValue(origin), scaleValue(scale), m_canvas(canvas) {
    // The entry holds a reference of its own, so the surface outlives the caller's and stays until
    // the entry is destroyed.
    if (m_canvas != nullptr) {
        GdwFontUse use;
        (void)m_canvas->AddRefCanvas();
    }
}

CachedTile::~CachedTile() {
    if (m_canvas == nullptr)
        return;
    GdwFontUse use;
    (void)m_canvas->ReleaseCanvas();
}

// The size comes from the canvas, not from the key. When it cannot be read the frame is empty, and
// invalidateRect then finds no overlap with it.
SheetTileRect CachedTile::frame() const {
    DRect size{};
    if (m_canvas == nullptr || m_canvas->GetCanvasSize(&size) != kResultOk)
        return SheetTileRect{originValue.x, originValue.y, 0, 0};
    return SheetTileRect{originValue.x, originValue.y, static_cast<float>(size.width),
                         static_cast<float>(size.height)};
}

// --- Surfaces -----------------------------------------------------------------------------------

SheetTileSurface* NewSheetTileSurface(int32_t width, int32_t height, DFontManagerQuartz* fonts) {
    // The caller owns the reference the new surface comes with and must release it; null means a
    // bad size, no memory or a failed setup.
    if (width <= 0 || height <= 0)
        return nullptr;
    GdwFontUse use;
    auto* canvas = new (std::nothrow) SheetTileSurface;
    if (canvas == nullptr)
        return nullptr;
    ResultCode rc = canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, width, height}, fonts);
    // The grid renderer places text by its baseline.
    if (rc == kResultOk)
        rc = canvas->SetTextAnchorPoint(kAnchorBaseline);
    if (rc != kResultOk) {
        (void)canvas->ReleaseCanvas();
        return nullptr;
    }
    return canvas;
}

ResultCode ClearSheetTileSurface(SheetTileSurface* surface) {
    if (surface == nullptr)
        return kErrBadArgument;
    DRect whole{};
    // A reused surface may still carry the clip of its last drawing, so the clip is set to the
    // whole canvas before clearing.
    OSTX_TRY(surface->GetCanvasSize(&whole));
    OSTX_TRY(surface->SetClipRect(&whole));
    return surface->Clear(DRGBValue{0, 255, 255, 255});
}

// --- The shared instance ------------------------------------------------------------------------

namespace tile_cache_shared {

// Held while the shared pointer is checked and filled, so two first callers cannot each make a
// cache.
std::mutex g_sharedLock; // the class's monitor
// Being weak, this does not keep the cache alive: when the last holder lets go, the tiles go too,
// and the next tileCache() starts with an empty one.
std::weak_ptr<TileCache> g_shared;

} // namespace tile_cache_shared

std::shared_ptr<TileCache> TileCache::tileCache() {
    std::lock_guard<std::mutex> hold(tile_cache_shared::g_sharedLock);
    std::shared_ptr<TileCache> cache = tile_cache_shared::g_shared.lock();
    if (!cache) {
        cache = std::make_shared<TileCache>();
        tile_cache_shared::g_shared = cache;
    }
    return cache;
}

// Does not create a cache, so invalidating when there is none costs nothing. The pointer returned
// keeps the cache alive through the caller's work, after g_sharedLock is released.
std::shared_ptr<TileCache> TileCache::existingTileCache() {
    std::lock_guard<std::mutex> hold(tile_cache_shared::g_sharedLock);
    return tile_cache_shared::g_shared.lock();
}

void TileCache::invalidateAllShared() {
    if (const std::shared_ptr<TileCache> cache = existingTileCache())
        cache->invalidateAll();
}

void TileCache::invalidateRectShared(const SheetTileRect& rect, int32_t sheet, float rectScale) {
    if (const std::shared_ptr<TileCache> cache = existingTileCache())
        cache->invalidateRect(rect, sheet, rectScale);
}

// --- TileCache ----------------------------------------------------------------------------------

TileCache::TileCache() : m_maker(&NewSheetTileSurface) {
    m_cachedTiles.reserve(kNewSurfaceLimit);
    GdwFontUse use;
    // The cache keeps one reference on the font manager until its destructor, and passes the
    // manager to each surface it has made.
    m_fontManager = new DFontManagerQuartz;
    // A failed Init leaves fewer font substitutions, nothing worse.
    (void)m_fontManager->Init();
}

TileCache::~TileCache() {
    // The surfaces hold their own references on the font manager.
    m_cachedTiles.clear();
    GdwFontUse use;
    (void)m_fontManager->ReleaseFontManager();
}

SurfaceRef TileCache::getDrawingSurface(SheetTileSize size) {
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    const auto width = static_cast<int32_t>(size.width);
    const auto height = static_cast<int32_t>(size.height);
    // A new surface is made only while there are no spares and the list is within its limit.
    // Surfaces out on loan are not in the list and so do not count. If making one fails, the
    // result is empty and no cached picture is given up for it.
    if (m_cachedTiles.size() <= kNewSurfaceLimit && m_invalidTileCount <= 0) {
        SheetTileSurface* made = m_maker ? m_maker(width, height, m_fontManager) : nullptr;
        if (made != nullptr)
            ++m_surfacesMade;
        return SurfaceRef::adopt(made);
    }
    if (m_cachedTiles.empty())
        return {};
    // The last entry: a spare when there is one, else the least recently cached picture.
    SheetTileSurface* surface = m_cachedTiles.back()->pCachedCanvas();
    if (m_invalidTileCount > 0)
        --m_invalidTileCount;
    DRect current{};
    // Resized only when the size differs. The old picture is not cleared here; that is left to the
    // caller, through ClearSheetTileSurface.
    if (surface != nullptr && surface->GetCanvasSize(&current) == kResultOk &&
        (static_cast<float>(current.width) != size.width ||
         static_cast<float>(current.height) != size.height)) {
        DRect wanted{0, 0, width, height};
        GdwFontUse use;
        (void)surface->SetCanvasSize(&wanted);
    }
    // Shared before the entry is removed: the entry's destructor releases its reference, which
    // could be the last one.
    SurfaceRef out = SurfaceRef::share(surface);
    m_cachedTiles.pop_back();
    return out;
}

void TileCache::returnSurfaceToCache(SheetTileSurface* surface) {
    if (surface == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    // Added at the back, where getDrawingSurface looks first. The caller's own reference is
    // untouched and still has to be released.
    m_cachedTiles.push_back(std::make_unique<CachedTile>(surface, -1, SheetTilePoint{0, 0}, 0.0f));
    ++m_invalidTileCount;
}

void TileCache::cacheTileDrawing(SheetTileSurface* surface, int32_t sheet, SheetTilePoint point,
                                 float scale) {
    if (surface == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    // A picture already filed under the same key stays, and the new surface is not taken in.
    for (const auto& entry : m_cachedTiles) {
        if (entry->sheetNumberValue == sheet && entry->originValue == point &&
            entry->scaleValue == scale)
            return;
    }
    // The front is the newest place, so pictures drift to the back with age and the oldest is
    // reused first.
    m_cachedTiles.insert(m_cachedTiles.begin(),
                         std::make_unique<CachedTile>(surface, sheet, point, scale));
}

SurfaceRef TileCache::findCachedTileForSheet(int32_t sheet, SheetTilePoint point, float scale) {
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    for (auto it = m_cachedTiles.begin(); it != m_cachedTiles.end(); ++it) {
        const CachedTile& entry = **it;
        // A spare (sheet -1) never matches a real sheet's key.
        if (entry.sheetNumberValue == sheet && sheet != -1 && entry.originValue == point &&
            entry.scaleValue == scale) {
            // The entry leaves the cache with the hit, so a caller that wants the tile found again
            // must pass it to cacheTileDrawing, which also makes it the newest. Only pictures
            // match, so the spare count stays as it is.
            SurfaceRef out = SurfaceRef::share(entry.pCachedCanvas());
            m_cachedTiles.erase(it);
            return out;
        }
    }
    return {};
}

void TileCache::invalidateRect(const SheetTileRect& rect, int32_t sheet, float rectScale) {
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    // Written as a negation so that a NaN scale is refused along with zero and negative ones,
    // before it is used as a divisor.
    if (sheet == -1 || !(rectScale > 0))
        return;
    std::vector<std::unique_ptr<CachedTile>> kept, spared;
    kept.reserve(m_cachedTiles.size());
    for (auto& entry : m_cachedTiles) {
        bool stale = false;
        if (entry->sheetNumberValue == sheet && entry->scaleValue > 0) {
            // The rectangle in this entry's own pixels: both are device pixels of the whole
            // sheet, at their own zooms.
            const float k = entry->scaleValue / rectScale;
            // For a rectangle at x 100, width 50, scale 1 and an entry at scale 2, k is 2 and the
            // area becomes 200 to 300, which meets a tile covering 256 to 512.
            const SheetTileRect mine{rect.x * k, rect.y * k, rect.width * k, rect.height * k};
            stale = entry->frame().intersects(mine);
        }
        if (stale) {
            // The surface is kept for reuse; only its key is wiped, so that no lookup finds the
            // outdated picture.
            entry->sheetNumberValue = -1;
            entry->originValue = SheetTilePoint{-1, -1};
            entry->scaleValue = -1;
            ++m_invalidTileCount;
            spared.push_back(std::move(entry));
        } else {
            kept.push_back(std::move(entry));
        }
    }
    // New spares go behind the pictures and the older spares, which keeps the last entry a spare
    // whenever the count is above zero.
    for (auto& entry : spared)
        kept.push_back(std::move(entry));
    m_cachedTiles = std::move(kept);
}

void TileCache::invalidateAll() {
    std::lock_guard<std::recursive_mutex> hold(m_monitor);
    for (auto& entry : m_cachedTiles) {
        // Spares are already counted; counting them again would make the total exceed the list. No
        // reordering is needed, as the whole list consists of spares afterwards.
        if (entry->sheetNumberValue == -1)
            continue;
        entry->sheetNumberValue = -1;
        entry->originValue = SheetTilePoint{-1, -1};
        entry->scaleValue = -1;
        ++m_invalidTileCount;
    }
}
