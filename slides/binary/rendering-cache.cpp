/*
 * Keeps canvas images in growable byte buffers and finds them again by master id, width and
 * height. To save, SaveRendering makes an item, lets the canvas write itself into it and hands it
 * to the list; to load, the item is looked up, rewound and given to the canvas. Writing, reading
 * and seeking share one position per item, which is why a lookup rewinds first. The list owns its
 * items, so a pointer from FindRenderingInCache lasts until that image is evicted or purged.
 */
#include "slides/binary/rendering-cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Brommel_Ostrane_Stagewell {

PowerPointBackgroundCacheItem::~PowerPointBackgroundCacheItem() {
    std::free(m_buffer);
}

ResultCode PowerPointBackgroundCacheItem::Init(uint32_t size) {
    // The size is reserved, not taken: the first write takes it, so that a canvas that cannot
    // save itself (it writes nothing) costs no canvas-sized buffer on every drawing.
    std::free(m_buffer);
    m_buffer = nullptr;
    // The capacity is set with no buffer behind it; Write takes the null buffer as its sign to
    // allocate.
    m_capacity = size;
    m_written = 0;
    m_position = 0;
    return kResultOk;
}

ResultCode PowerPointBackgroundCacheItem::Write(const void* bytes, uint32_t length) {
    if (length == 0)
        return kResultOk;
    if (!bytes)
        return kErrBadArgument;
    // Added in 64 bits, because a 32-bit sum could wrap to a small end and pass the capacity test
    // below.
    uint64_t end = uint64_t(m_position) + length;
    if (end > UINT32_MAX)
        return kErrNoMemory;
    if (!m_buffer || end > m_capacity) {
        uint64_t wanted = m_capacity;
        // With a capacity of 100000, a write of 2000 bytes at position 99000 ends at 101000, so
        // 133768 bytes are asked for. A first write that fits takes exactly the reserved capacity.
        if (end > m_capacity)
            wanted = std::min<uint64_t>(end + kPptCacheItemGrowth, UINT32_MAX);
        auto* buffer =
            static_cast<uint8_t*>(std::realloc(m_buffer, size_t(std::max<uint64_t>(wanted, 1))));
        // A failed realloc leaves the old block valid, so m_buffer is replaced only after this
        // test.
        if (!buffer)
            return kErrNoMemory;
        m_buffer = buffer;
        m_capacity = uint32_t(wanted);
    }
    std::memcpy(m_buffer + m_position, bytes, length);
    m_position = uint32_t(end);
    // A write after a seek back overwrites; what lies beyond it stays written.
    m_written = std::max(m_written, m_position);
    return kResultOk;
}

ResultCode PowerPointBackgroundCacheItem::Read(void** buffer, uint32_t* length) {
    if (!buffer || !length)
        return kErrBadArgument;
    // The subtraction cannot wrap: Seek clamps to m_written, Write raises m_written to at least
    // the position, and Read advances by no more than what is left.
    uint32_t count = std::min(*length, m_written - m_position);
    // A caller's buffer receives a copy; a null one is pointed into the item's own storage, which
    // stays valid until the item reallocates or is deleted.
    if (*buffer) {
        if (count)
            std::memcpy(*buffer, m_buffer + m_position, count);
    } else {
        *buffer = m_buffer ? m_buffer + m_position : nullptr;
    }
    *length = count;
    m_position += count;
    return kResultOk;
}

ResultCode PowerPointBackgroundCacheItem::Seek(uint32_t position) {
    // Clamping keeps a later write from leaving a gap of unset bytes below m_written.
    m_position = std::min(position, m_written);
    return kResultOk;
}

ResultCode PowerPointBackgroundCacheItem::MinimizeMemoryUsage() {
    if (m_written == m_capacity)
        return kResultOk;
    // At least one byte is asked for, since a realloc to size 0 may free the block and return
    // null, which would look like a failure here.
    auto* buffer = static_cast<uint8_t*>(std::realloc(m_buffer, std::max<uint32_t>(m_written, 1)));
    if (!buffer)
        return kErrNoMemory;
    m_buffer = buffer;
    m_capacity = m_written;
    return kResultOk;
}

DPowerPointSlideRenderingCache::~DPowerPointSlideRenderingCache() {
    PurgeRenderingCache();
}

int32_t DPowerPointSlideRenderingCache::Release() {
    // The count is kept in a local because the member is gone after the delete.
    int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

int32_t DPowerPointSlideRenderingCache::FindRenderingIndexInCache(uint32_t masterId, uint16_t width,
                                                                  uint16_t height) {
    for (unsigned i = 0; i < m_elements.GetCount(); ++i) {
        PrvRendCacheElement element;
        if (m_elements.GetItem(i, &element) != kResultOk)
            break;
        if (element.masterId == masterId && element.width == width && element.height == height)
            return int32_t(i);
    }
    return -1;
}

ResultCode DPowerPointSlideRenderingCache::FindRenderingInCache(
    uint32_t masterId, uint16_t width, uint16_t height, PowerPointBackgroundCacheItem** item) {
    if (!item)
        return kErrBadArgument;
    *item = nullptr;
    int32_t index = FindRenderingIndexInCache(masterId, width, height);
    if (index < 0)
        return kErrCannotHandle;
    PrvRendCacheElement element;
    OSTX_TRY(m_elements.GetItem(unsigned(index), &element));
    // After a save the position stands behind the last byte written, and a read from there would
    // return nothing.
    OSTX_TRY(element.item->Seek(0));
    *item = element.item;
    return kResultOk;
}

ResultCode DPowerPointSlideRenderingCache::CreateCacheItem(PowerPointBackgroundCacheItem** item,
                                                           uint32_t size) {
    if (!item)
        return kErrBadArgument;
    *item = nullptr;
    auto* made = new (std::nothrow) PowerPointBackgroundCacheItem;
    if (!made)
        return kErrNoMemory;
    ResultCode rc = made->Init(size);
    if (rc != kResultOk) {
        delete made;
        return rc;
    }
    *item = made;
    return kResultOk;
}

ResultCode DPowerPointSlideRenderingCache::AddRenderingToCache(
    uint32_t masterId, uint16_t width, uint16_t height, PowerPointBackgroundCacheItem* item) {
    if (!item)
        return kErrBadArgument;
    // Tested before the eviction below, so that a refused duplicate does not cost a kept image.
    if (FindRenderingIndexInCache(masterId, width, height) >= 0)
        return kErrAlreadyPresent;
    while (m_elements.GetCount() >= kCapacity)
        OSTX_TRY(FreeRenderingCacheElement(0));
    // A failed shrink leaves a larger buffer than needed, which is still a sound image.
    (void)item->MinimizeMemoryUsage();
    return m_elements.AddItem(PrvRendCacheElement{masterId, width, height, item});
}

ResultCode DPowerPointSlideRenderingCache::FreeRenderingCacheElement(unsigned index) {
    PrvRendCacheElement element;
    OSTX_TRY(m_elements.GetItem(index, &element));
    // The row goes before its item, so a failed removal leaves the list pointing at a live item.
    OSTX_TRY(m_elements.DeleteItem(index));
    delete element.item;
    return kResultOk;
}

ResultCode DPowerPointSlideRenderingCache::SaveRendering(ICanvas* canvas, uint32_t masterId,
                                                         uint16_t width, uint16_t height,
                                                         uint32_t sizeHint) {
    if (!canvas)
        return kErrBadArgument;
    // AddRenderingToCache makes the same test, but asking here spares the canvas a save that would
    // be thrown away.
    if (FindRenderingIndexInCache(masterId, width, height) >= 0)
        return kErrAlreadyPresent;
    PowerPointBackgroundCacheItem* item = nullptr;
    OSTX_TRY(CreateCacheItem(&item, sizeHint));
    ResultCode rc = canvas->SaveToCache(item);
    if (rc == kResultOk)
        rc = AddRenderingToCache(masterId, width, height, item);
    // Until the cache has accepted the item it belongs to this method, whether the canvas or the
    // list refused it.
    if (rc != kResultOk)
        delete item;
    return rc;
}

ResultCode DPowerPointSlideRenderingCache::LoadRendering(ICanvas* canvas, uint32_t masterId,
                                                         uint16_t width, uint16_t height) {
    if (!canvas)
        return kErrBadArgument;
    PowerPointBackgroundCacheItem* item = nullptr;
    OSTX_TRY(FindRenderingInCache(masterId, width, height, &item));
    return canvas->LoadFromCache(item);
}

void DPowerPointSlideRenderingCache::PurgeRenderingCache() {
    while (m_elements.GetCount() > 0) {
        if (FreeRenderingCacheElement(0) != kResultOk) {
            m_elements.Clear();
            break;
        }
    }
    m_pictures.Clear();
}

} // namespace Brommel_Ostrane_Stagewell
