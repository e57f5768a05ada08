// Raster pictures kept decoded between drawings: a document that shows one picture on many
// pages or slides (a master's background) decodes it once per size it is decoded at. Bounded by
// the bytes of the images it keeps, least recently used first out; its owner empties it when
// memory runs short or the document closes. Safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace pf {
struct Image;
}

class DDecodedPictureCache {
public:
    /// Enough for a few dozen full-screen photographs.
    static constexpr size_t kDefaultBudget = size_t(96) << 20;

    explicit DDecodedPictureCache(size_t budget = kDefaultBudget) : m_budget(budget) {}
    ~DDecodedPictureCache() { Clear(); }
    DDecodedPictureCache(const DDecodedPictureCache&) = delete;
    DDecodedPictureCache& operator=(const DDecodedPictureCache&) = delete;

    /// The image kept for a picture (`key`, the owner's name for the picture's bytes) decoded
    /// at `width` x `height` (the size asked of the decoder; 0 x 0 for its own size), retained
    /// for the caller; null when none is kept.
    pf::Image* Find(uint64_t key, int width, int height);
    /// Keeps `image` (taking a reference of its own) under that key. The least recently used
    /// images go to keep within the budget; one larger than the whole budget is not kept.
    void Add(uint64_t key, int width, int height, pf::Image* image);
    /// Lets every kept image go.
    void Clear();
    size_t Bytes() const;
    unsigned Count() const;

private:
    struct Entry {
        uint64_t key;
        int width, height;
        pf::Image* image;
        size_t bytes;
    };
    void TrimLocked(size_t room);

    mutable std::mutex m_lock;
    std::list<Entry> m_entries; // most recently used first
    size_t m_bytes = 0;
    size_t m_budget;
};

/// Raster pictures (JPEG, PNG, GIF) decoded by canvases in this process so far: tests and
/// benchmarks count the decoding a drawing costs.
uint64_t RasterPictureDecodes();
