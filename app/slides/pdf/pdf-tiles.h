// The PDF viewer's tiles: a tile's key, the byte-bounded store of rendered tile images with its
// pool of images for reuse, the render of one tile, and the per-document tile context that runs
// renders on the serial tile job queue and hands finished tiles to the main thread.
//
// Threads: renders run on the queue's worker, each under the file object's lock; the cache has
// a lock of its own (taken after the file's, never around a render); everything else here runs
// on the main thread.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/views/tile-job-queue.h"
#include "app/slides/pdf/pdf-geometry.h"

class PDFFile;

namespace pdf {

/// Rendered tiles by key, the least recently used dropped once the images' bytes exceed the
/// limit; dropped images wait in a small pool (by size) for the next render to reuse. Safe from
/// any thread.
class TileImageCache {
public:
    /// 32 MiB of tiles: two screens' worth of 512-pixel tiles at every level a flick passes.
    static constexpr size_t kDefaultByteLimit = size_t{32} << 20;
    static constexpr size_t kDefaultPoolLimit = 8;

    explicit TileImageCache(size_t byteLimit = kDefaultByteLimit,
                            size_t poolLimit = kDefaultPoolLimit);
    TileImageCache(const TileImageCache&) = delete;
    TileImageCache& operator=(const TileImageCache&) = delete;

    /// The image under `key` (marked as most recently used), or a null image.
    QImage imageForKey(const TileKey& key);
    bool contains(const TileKey& key) const;
    /// Stores `image` under `key` as the most recently used (replacing an older one), then
    /// drops the least recently used until the bytes fit the limit. An image larger than the
    /// limit on its own is not kept.
    void setImage(const TileKey& key, QImage image);
    /// Drops every tile of `page` (all pages for -1).
    void removeImagesForPage(int32_t page);
    void clear();

    /// An image of width x height (RGB32) to render into: a pooled one of that size, else a
    /// new one. Its pixels are left as they were: the renderer paints all of them.
    QImage takeReusableImage(int32_t width, int32_t height);

    size_t byteCount() const;
    size_t byteLimit() const;
    /// A lower limit drops tiles at once.
    void setByteLimit(size_t bytes);
    size_t count() const;
    size_t poolCount() const;
    /// The largest byte count ever held (what a benchmark reports against the limit).
    size_t peakByteCount() const;

private:
    using Entry = std::pair<TileKey, QImage>;
    void TrimLocked();
    void PoolLocked(QImage image);
    void EraseLocked(std::list<Entry>::iterator it);

    mutable std::mutex m_mutex;
    std::list<Entry> m_lru; // most recent first
    std::unordered_map<TileKey, std::list<Entry>::iterator, TileKeyHash> m_index;
    std::vector<QImage> m_pool;
    size_t m_bytes = 0;
    size_t m_peak = 0;
    size_t m_limit;
    size_t m_poolLimit;
};

/// What a render needs of its page view, copied when the render is asked for.
struct TileRequest {
    TileKey key;
    TileConfig config;
    SizeF bounds; ///< the page view's bounds in points
    double pixelRatio = 1;
};

/// Renders one tile: fills it white, then, under the file's lock and with a document open,
/// draws the page part into it (page `key.page` at `key.rotation`, less the page's own
/// rotation, at the level's resolution). With no file, no document, a page that cannot be given
/// or a tile outside the view, the tile stays white (a null image for a tile outside the view).
/// `pool` (optional) gives the image to render into.
QImage RenderTile(PDFFile* file, const TileRequest& request, TileImageCache* pool = nullptr);

/// One document's tile machinery: the cache and the serial queue, shared by the page views of
/// one screen (the full page and the thumbnails). Main thread, except where said.
class PDFTiles {
public:
    /// `post` hands completions to the main thread (grid::QtMainThreadPost() in the app).
    explicit PDFTiles(grid::MainThreadPost post,
                      size_t cacheBytes = TileImageCache::kDefaultByteLimit);
    /// Cancels every render and waits for the running one; completions still queued do nothing.
    ~PDFTiles();
    PDFTiles(const PDFTiles&) = delete;
    PDFTiles& operator=(const PDFTiles&) = delete;

    TileImageCache& cache() { return *m_cache; }
    grid::TileJobQueue& queue() { return m_queue; }

    /// A new owner id for a page view (never 0, never handed out twice).
    uint64_t newOwner();
    /// Queues the render of `request` for `owner` unless its key is cached or already queued.
    /// When the render ends (not cancelled) its image is stored in the cache and `drawn` runs
    /// on the main thread; renders of a closed document give white tiles that are not stored.
    void requestTile(const std::shared_ptr<PDFFile>& file, const TileRequest& request,
                     uint64_t owner, std::function<void()> drawn);
    /// Cancels the queued and running renders of `owner` (a page change, a view going away).
    void cancelOwner(uint64_t owner);
    /// Renders asked for and not yet finished.
    size_t pendingCount() const { return m_pending.size(); }
    /// Renders that ran to the end (for tests and benchmarks).
    uint64_t renderedCount() const { return m_rendered; }

private:
    struct Pending {
        uint64_t owner;
        std::shared_ptr<grid::TileJob> job;
    };
    std::shared_ptr<TileImageCache> m_cache;
    std::unordered_map<TileKey, Pending, TileKeyHash> m_pending;
    uint64_t m_nextOwner = 1;
    uint64_t m_rendered = 0;
    grid::TileJobQueue m_queue; // last: dies first, so no job outlives the members above
};

} // namespace pdf
