/*
 * Turns page areas of a PDF into tile images on a worker and keeps the finished ones in a
 * byte-bounded cache. requestTile passes over keys already cached or pending, then queues a job
 * that calls RenderTile; the job's completion stores the image and runs the caller's callback.
 * Images the cache drops go to a small pool, where RenderTile looks for its next canvas. The cache
 * is shared by both threads under its own mutex, while the pending map has no lock and belongs to
 * the main thread.
 */
#include "app/slides/pdf/pdf-tiles.h"

#include <QPainter>

#include <algorithm>
#include <utility>

#include "app/slides/pdf/pdf-file.h"

namespace pdf {

namespace {

size_t ImageBytes(const QImage& image) {
    return image.isNull() ? 0 : static_cast<size_t>(image.sizeInBytes());
}

} // namespace

// Equal keys must hash equally, so a field mixed in here must also count in TileKey's comparison.
size_t TileKeyHash::operator()(const TileKey& key) const {
    uint64_t h = 1469598103934665603ull;
    for (int32_t v : {key.page, key.rotation, key.level, key.column, key.row, key.levelWidth,
                      key.levelHeight, key.scale}) {
        // The cast to unsigned keeps a negative field from sign-extending into the upper 32 bits.
        h ^= static_cast<uint32_t>(v);
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

// ---- The cache.

TileImageCache::TileImageCache(size_t byteLimit, size_t poolLimit)
    : m_limit(byteLimit), m_poolLimit(poolLimit) {}

QImage TileImageCache::imageForKey(const TileKey& key) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end())
        return {};
    // splice relinks the node without copying it, so the iterators held in m_index stay valid.
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return it->second->second;
}

// Leaves the order of use alone: asking does not save a tile from being dropped.
bool TileImageCache::contains(const TileKey& key) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_index.count(key) != 0;
}

void TileImageCache::setImage(const TileKey& key, QImage image) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_index.find(key);
    if (it != m_index.end())
        EraseLocked(it->second);
    size_t bytes = ImageBytes(image);
    // Any older image under the key is already gone here, so a null or oversized image leaves the
    // key empty.
    if (image.isNull() || bytes > m_limit) {
        PoolLocked(std::move(image));
        return;
    }
    m_lru.emplace_front(key, std::move(image));
    m_index[key] = m_lru.begin();
    m_bytes += bytes;
    TrimLocked();
    // Taken after the trim, so the brief excess while inserting does not count.
    m_peak = std::max(m_peak, m_bytes);
}

void TileImageCache::removeImagesForPage(int32_t page) {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        // The successor is fetched first because EraseLocked invalidates `it`.
        auto next = std::next(it);
        if (page < 0 || it->first.page == page)
            EraseLocked(it);
        it = next;
    }
}

void TileImageCache::clear() {
    // Dropped images may still move to the pool, so their memory is not necessarily freed.
    removeImagesForPage(-1);
}

QImage TileImageCache::takeReusableImage(int32_t width, int32_t height) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
            if (it->width() == width && it->height() == height) {
                QImage image = std::move(*it);
                m_pool.erase(it);
                return image;
            }
        }
    }
    // Allocated after the mutex is released, so other threads need not wait for it.
    return QImage(width, height, QImage::Format_RGB32);
}

// Counts the tiles under keys only; pooled images come on top.
size_t TileImageCache::byteCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_bytes;
}

size_t TileImageCache::byteLimit() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_limit;
}

void TileImageCache::setByteLimit(size_t bytes) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_limit = bytes;
    TrimLocked();
}

size_t TileImageCache::count() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lru.size();
}

size_t TileImageCache::poolCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pool.size();
}

size_t TileImageCache::peakByteCount() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_peak;
}

// With a 32 MiB limit and 512 x 512 tiles at 4 bytes a pixel (1 MiB each), the 33rd tile pushes
// out the oldest one.
void TileImageCache::TrimLocked() {
    while (m_bytes > m_limit && !m_lru.empty())
        EraseLocked(std::prev(m_lru.end()));
}

void TileImageCache::PoolLocked(QImage image) {
    // Only images nobody else holds are worth keeping: a painter may still show a shared one.
    if (image.isNull() || m_pool.size() >= m_poolLimit || !image.isDetached())
        return;
    m_pool.push_back(std::move(image));
}

// The order matters: the size is read before the image is moved out, and the index entry goes
// before the list node that holds its key. Moving the image into a local leaves no extra
// reference, so PoolLocked can see it as unshared.
void TileImageCache::EraseLocked(std::list<Entry>::iterator it) {
    m_bytes -= ImageBytes(it->second);
    m_index.erase(it->first);
    QImage image = std::move(it->second);
    m_lru.erase(it);
    PoolLocked(std::move(image));
}

// ---- One tile.

QImage RenderTile(PDFFile* file, const TileRequest& request, TileImageCache* pool) {
    const TileKey& key = request.key;
    const double k = KeyPixelsPerPoint(key, request.pixelRatio);
    PixelRect area = TilePixelRectAt(request.config, request.bounds, k, key.column, key.row);
    if (area.empty())
        return {};
    QImage tile = pool != nullptr ? pool->takeReusableImage(area.width, area.height)
                                  : QImage(area.width, area.height, QImage::Format_RGB32);
    if (tile.isNull())
        return {};
    // A pooled image still holds an earlier tile's pixels; the fill covers them even when nothing
    // is drawn afterwards.
    tile.fill(Qt::white);
    if (file == nullptr)
        return tile;
    QImage drawn;
    {
        // The box and the render under one hold of the lock: a close cannot come between them.
        std::lock_guard<PDFFile> guard(*file);
        if (file->document() == nullptr)
            return tile;
        PageBox box = file->pageBox(key.page);
        RenderResolution resolution = RenderResolutionAt(box, key.rotation, request.bounds, k);
        drawn = file->renderPage(key.page, key.rotation, resolution, area);
    }
    if (!drawn.isNull()) {
        QPainter painter(&tile);
        // `drawn` covers just `area`, so it goes at the tile's own origin, not at its place on the
        // page.
        painter.drawImage(0, 0, drawn);
    }
    return tile;
}

// ---- The document's tiles.

PDFTiles::PDFTiles(grid::MainThreadPost post, size_t cacheBytes)
    : m_cache(std::make_shared<TileImageCache>(cacheBytes)), m_queue(std::move(post)) {}

PDFTiles::~PDFTiles() {
    m_queue.cancelAllOperations();
}

uint64_t PDFTiles::newOwner() {
    return m_nextOwner++;
}

void PDFTiles::requestTile(const std::shared_ptr<PDFFile>& file, const TileRequest& request,
                           uint64_t owner, std::function<void()> drawn) {
    const TileKey key = request.key;
    // `drawn` is dropped here, not called: a caller must look in the cache itself, and a second
    // owner asking for a pending key gets no callback.
    if (m_pending.count(key) != 0 || m_cache->contains(key))
        return;
    // The job keeps the file, the cache and its result; the completion runs only while the
    // queue (and so this object) exists.
    auto result = std::make_shared<QImage>();
    // Written by the worker and read by the completion; it stays false unless the document was
    // open for the render.
    auto stored = std::make_shared<bool>(false);
    std::shared_ptr<TileImageCache> cache = m_cache;
    auto job = grid::MakeTileJob(
        [file, request, cache, result, stored](const grid::TileJob& self) {
            if (self.isCancelled())
                return;
            bool open = false;
            {
                // Held across the check and the render, so `open` describes the same document
                // state the tile was drawn from. RenderTile locks the file again on this thread,
                // so the lock must be re-entrant.
                std::lock_guard<PDFFile> guard(*file);
                open = file->document() != nullptr;
                *result = RenderTile(file.get(), request, cache.get());
            }
            *stored = open;
        },
        [this, key, result, stored, drawn = std::move(drawn)]() {
            // Removed before `drawn` runs, so the callback can ask for the same key again.
            m_pending.erase(key);
            ++m_rendered;
            if (*stored && !result->isNull())
                m_cache->setImage(key, std::move(*result));
            if (drawn)
                drawn();
        });
    // Recorded before the job is queued, because the next line moves `job` away and the completion
    // expects to find the entry.
    m_pending[key] = Pending{owner, job};
    m_queue.addOperation(std::move(job));
}

void PDFTiles::cancelOwner(uint64_t owner) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.owner == owner) {
            // The entry goes at once, without waiting for the job to stop, so a new request for
            // the key is accepted straight away.
            it->second.job->cancel();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pdf
