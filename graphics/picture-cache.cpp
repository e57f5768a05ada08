// The decoded-picture cache.
#include "graphics/picture-cache.h"

#include "platform/draw-image.h"

pf::Image* DDecodedPictureCache::Find(uint64_t key, int width, int height) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key && it->width == width && it->height == height) {
            // Splicing relinks the node at the front without copying it; TrimLocked evicts from
            // the back, so this order decides what goes first.
            m_entries.splice(m_entries.begin(), m_entries, it);
            // Retained while the lock is held, so a trim on another thread cannot drop the cache's
            // reference first.
            return pf::RetainImage(it->image);
        }
    }
    return nullptr;
}

void DDecodedPictureCache::Add(uint64_t key, int width, int height, pf::Image* image) {
    if (image == nullptr)
        return;
    int w = 0, h = 0;
    pf::GetImageSize(image, &w, &h);
    // Measured from the image itself, since the key's size may be 0 x 0; 1920 x 1080 counts as
    // 8,294,400 bytes.
    const size_t bytes = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 4;
    std::lock_guard<std::mutex> hold(m_lock);
    // Tested before trimming, or an oversized image would empty the cache for nothing.
    if (bytes > m_budget)
        return;
    for (const Entry& e : m_entries)
        if (e.key == key && e.width == width && e.height == height)
            return; // another drawing kept it first
    TrimLocked(bytes);
    m_entries.push_front(Entry{key, width, height, pf::RetainImage(image), bytes});
    m_bytes += bytes;
}

// The caller must already hold m_lock, which is not recursive.
void DDecodedPictureCache::TrimLocked(size_t room) {
    while (!m_entries.empty() && m_bytes + room > m_budget) {
        m_bytes -= m_entries.back().bytes;
        pf::ReleaseImage(m_entries.back().image);
        m_entries.pop_back();
    }
}

void DDecodedPictureCache::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Releases the references first; clear() alone would drop only the raw pointers.
    TrimLocked(m_budget + 1);
    m_entries.clear();
    m_bytes = 0;
}

size_t DDecodedPictureCache::Bytes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
}

unsigned DDecodedPictureCache::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return unsigned(m_entries.size());
}
