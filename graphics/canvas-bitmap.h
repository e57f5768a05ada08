// The canvas whose pixels can be read back: it draws into a pixel buffer of its own.
#pragma once

#include <cstdint>

#include "graphics/canvas-quartz.h"

class DCanvasQuartzBitmap : public DCanvasQuartz {
public:
    /// 0: 32 bits per pixel, a native 32-bit word per pixel with the unused byte most
    /// significant, then red, green, blue (memory order blue, green, red, unused).
    /// Any other value: 16 bits per pixel, unused bit 15, then 5 bits each of red, green, blue.
    enum BitDepth : uint32_t { kDepth32 = 0, kDepth16 = 1 };

    DCanvasQuartzBitmap();

    OSTX_NODISCARD ResultCode Init(DRect* rect, BitDepth depth, DFontManagerQuartz* fonts);
    /// The pixels, rows from the top of the canvas down with no padding, and the length of a
    /// row in bytes. Either pointer may be null. The buffer stays valid until the next
    /// SetCanvasSize or the canvas's destruction. A 16-bit buffer is brought up to date with
    /// the drawing by this call.
    OSTX_NODISCARD ResultCode GetCanvasData(void** pixels, unsigned* rowBytes);

    OSTX_NODISCARD ResultCode SetCanvasSize(DRect* rect) override;
    /// Copies pixels from this or another bitmap canvas, clipped to both canvases; a copy
    /// within this canvas reads every source pixel before it is overwritten, whatever the
    /// overlap. Other canvases: kErrCanvasNotImplemented.
    OSTX_NODISCARD ResultCode CopyRect(ICanvas* source, DRect* sourceRect,
                                       DPoint* destination) override;
    pf::Context* GetContext() override;
    const void* GetPixels32(int* rowBytes) override;
    ~DCanvasQuartzBitmap() override;

    OSTX_NODISCARD virtual ResultCode InitializeBackingData(DRect* rect);
    OSTX_NODISCARD virtual ResultCode ReleaseBackingData();

private:
    void FreeBuffers();
    unsigned BytesPerPixel() const { return m_depth == kDepth32 ? 4 : 2; }

    BitDepth m_depth = kDepth32;
    void* m_pixels = nullptr; // owned, C allocator
    pf::Context* m_bitmapContext = nullptr;
    // The platform draws 32-bit pixels only: a 16-bit canvas draws here and converts into
    // m_pixels when they are asked for.
    void* m_drawBuffer = nullptr;
};
