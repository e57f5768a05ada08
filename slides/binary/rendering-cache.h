// The drawn backgrounds of slide masters, kept per target size so that the next slide on the
// same master loads the pixels back instead of drawing the master again. Each image is a
// growable byte buffer the canvas writes itself into (SaveToCache) and reads back from
// (LoadFromCache). The cache keeps one image: slides on one master come in runs, and the
// pixels of a full-screen slide are large.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "graphics/canvas-cache-item.h"
#include "graphics/canvas.h"
#include "graphics/picture-cache.h"

namespace Brommel_Ostrane_Stagewell {

/// Room added beyond a write that does not fit, so that a canvas writing row by row does not
/// reallocate for every row.
constexpr uint32_t kPptCacheItemGrowth = 32768;

class PowerPointBackgroundCacheItem final : public ICanvasCacheItem {
public:
    PowerPointBackgroundCacheItem() = default;
    ~PowerPointBackgroundCacheItem();
    PowerPointBackgroundCacheItem(const PowerPointBackgroundCacheItem&) = delete;
    PowerPointBackgroundCacheItem& operator=(const PowerPointBackgroundCacheItem&) = delete;

    /// Empties the item and reserves `size` bytes, taken at the first write (so an item that
    /// is never written holds no buffer).
    OSTX_NODISCARD ResultCode Init(uint32_t size);

    /// Grows the buffer to the end of the write plus kPptCacheItemGrowth when it does not fit
    /// (kErrNoMemory, the item unchanged, when that fails or the end passes 4 GiB).
    OSTX_NODISCARD ResultCode Write(const void* bytes, uint32_t length) override;
    /// kErrBadArgument for a null argument.
    OSTX_NODISCARD ResultCode Read(void** buffer, uint32_t* length) override;
    OSTX_NODISCARD ResultCode Seek(uint32_t position) override;
    OSTX_NODISCARD ResultCode MinimizeMemoryUsage() override;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetWrittenCount() const { return m_written; }
    uint32_t GetPosition() const { return m_position; }

private:
    uint32_t m_capacity = 0;
    uint8_t* m_buffer = nullptr; // owned, C allocator
    uint32_t m_written = 0;
    uint32_t m_position = 0;
};

class DPowerPointSlideRenderingCache {
public:
    /// One kept image: the master's id and the size it was drawn at.
    struct PrvRendCacheElement {
        uint32_t masterId;
        uint16_t width;
        uint16_t height;
        PowerPointBackgroundCacheItem* item; // owned
    };

    static constexpr unsigned kCapacity = 1;

    /// The count starts at 1, held by the creator.
    DPowerPointSlideRenderingCache() = default;
    DPowerPointSlideRenderingCache(const DPowerPointSlideRenderingCache&) = delete;
    DPowerPointSlideRenderingCache& operator=(const DPowerPointSlideRenderingCache&) = delete;

    int32_t AddRef() { return ++m_refCount; }
    /// At 0 every image is freed and the cache deletes itself.
    int32_t Release();

    /// The index of the image of that key, or -1.
    int32_t FindRenderingIndexInCache(uint32_t masterId, uint16_t width, uint16_t height);
    /// The image of that key rewound to its start (still the cache's); kErrCannotHandle and
    /// `*item` null when there is none.
    OSTX_NODISCARD ResultCode FindRenderingInCache(uint32_t masterId, uint16_t width,
                                                   uint16_t height,
                                                   PowerPointBackgroundCacheItem** item);
    /// A new item of `size` bytes for the caller; kErrBadArgument for a null out,
    /// kErrNoMemory when it cannot be had.
    OSTX_NODISCARD static ResultCode CreateCacheItem(PowerPointBackgroundCacheItem** item,
                                                     uint32_t size);
    /// Takes the item over on success: kErrAlreadyPresent (the item still the caller's) for
    /// a key already kept, else the oldest images go to make room. kErrBadArgument for a null
    /// item.
    OSTX_NODISCARD ResultCode AddRenderingToCache(uint32_t masterId, uint16_t width,
                                                  uint16_t height,
                                                  PowerPointBackgroundCacheItem* item);
    OSTX_NODISCARD ResultCode FreeRenderingCacheElement(unsigned index);
    /// Keeps what `canvas` shows as the background of that key: the canvas saves itself into a
    /// new item of `sizeHint` bytes, which the cache takes. A canvas that cannot save itself
    /// (the platform canvas answers kErrCanvasNotImplemented) leaves the cache as it was; its
    /// code is returned and the item freed.
    OSTX_NODISCARD ResultCode SaveRendering(ICanvas* canvas, uint32_t masterId, uint16_t width,
                                            uint16_t height, uint32_t sizeHint);
    /// Loads the kept background of that key into `canvas`: kErrCannotHandle when none is
    /// kept, the canvas's code when it cannot load it.
    OSTX_NODISCARD ResultCode LoadRendering(ICanvas* canvas, uint32_t masterId, uint16_t width,
                                            uint16_t height);
    /// Frees every image, oldest first, and the decoded pictures.
    void PurgeRenderingCache();
    /// The deck's pictures kept decoded between slides (a master's background is decoded once,
    /// not once a slide), under the model's picture index + 1.
    DDecodedPictureCache& Pictures() { return m_pictures; }

    unsigned GetCount() const { return m_elements.GetCount(); }

private:
    ~DPowerPointSlideRenderingCache();

    int32_t m_refCount = 1;
    DList<PrvRendCacheElement> m_elements; // oldest first
    DDecodedPictureCache m_pictures;
};

} // namespace Brommel_Ostrane_Stagewell
