// What a canvas writes its pixels into (SaveToCache) and reads them back from (LoadFromCache):
// a byte stream with a read/write position. The canvas only uses the item; whoever made it
// deletes it.
#pragma once

#include <cstdint>

#include "core/result.h"

class ICanvasCacheItem {
public:
    /// Appends `length` bytes at the position and moves past them.
    OSTX_NODISCARD virtual ResultCode Write(const void* bytes, uint32_t length) = 0;
    /// With `*buffer` set: copies up to `*length` bytes from the position into it. With
    /// `*buffer` null: points it at the item's own bytes at the position. Either way `*length`
    /// becomes the count delivered and the position moves past them.
    OSTX_NODISCARD virtual ResultCode Read(void** buffer, uint32_t* length) = 0;
    /// Moves the position, at most to the end of what was written.
    OSTX_NODISCARD virtual ResultCode Seek(uint32_t position) = 0;
    /// Gives back the room beyond what was written.
    OSTX_NODISCARD virtual ResultCode MinimizeMemoryUsage() = 0;

protected:
    ~ICanvasCacheItem() = default;
};
