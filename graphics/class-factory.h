// IZuvClassFactory: the platform's maker of objects that the portable engines cannot make
// themselves (fonts, canvases, streams, the compound-file functions), by four-character class
// identifier, and of off-screen canvases.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "graphics/canvas.h"

/// Four characters packed into a class identifier, the first in the high byte.
constexpr uint32_t ZuvClassId(const char (&id)[5]) {
    return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 |
           uint32_t(uint8_t(id[2])) << 8 | uint32_t(uint8_t(id[3]));
}

class IZuvClassFactory {
public:
    virtual ~IZuvClassFactory() = default;
    /// A new object (or a shared one with a reference added) of the class `id` in `*out`.
    OSTX_NODISCARD virtual ResultCode GetInstance(uint32_t id, void** out) = 0;
    /// A new canvas of `type` on the platform's `layer` (may be null) covering `rect`.
    OSTX_NODISCARD virtual ResultCode GetCanvasInstance(ICanvas** out, CanvasType type,
                                                        const DRect& rect, uint16_t bitDepth,
                                                        void* layer, DRGBValue* background) = 0;
    virtual uint16_t GetOffscreenCanvasBitDepth() = 0;
};
