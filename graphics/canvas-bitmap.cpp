// The bitmap canvas, and the stream callbacks through which image decoders read pictures.
#include "graphics/canvas-bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "graphics/font-manager-quartz.h"
#include "platform/context.h"

namespace {

// Larger canvases than the platform's surfaces allow are refused rather than attempted.
constexpr int32_t kMaxSide = 32767;

} // namespace

DCanvasQuartzBitmap::DCanvasQuartzBitmap() = default;

DCanvasQuartzBitmap::~DCanvasQuartzBitmap() {
    FreeBuffers();
}

// Frees the context before the memory it draws into: m_pixels for a 32-bit canvas, m_drawBuffer
// otherwise. Every pointer is set to null because this runs again on each resize, after a failed
// allocation and in the destructor.
void DCanvasQuartzBitmap::FreeBuffers() {
    pf::ReleaseContext(m_bitmapContext);
    m_bitmapContext = nullptr;
    std::free(m_pixels);
    m_pixels = nullptr;
    std::free(m_drawBuffer);
    m_drawBuffer = nullptr;
}

// Null until the backing data has been set up, and again after a failed resize or
// ReleaseBackingData.
pf::Context* DCanvasQuartzBitmap::GetContext() {
    return m_bitmapContext;
}

// The rows have 4 bytes a pixel at either depth, so a canvas 100 wide gives 400. Without a context
// the result is null and `rowBytes` is left unwritten.
const void* DCanvasQuartzBitmap::GetPixels32(int* rowBytes) {
    if (m_bitmapContext == nullptr)
        return nullptr;
    pf::FlushContext(m_bitmapContext);
    if (rowBytes != nullptr)
        *rowBytes = m_canvasRect.width * 4;
    // A 16-bit canvas draws in 32 bits first: that buffer holds what was drawn.
    return m_depth == kDepth32 ? m_pixels : m_drawBuffer;
}

ResultCode DCanvasQuartzBitmap::InitializeBackingData(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    // The old buffers go before the new size is checked, so a refused size leaves the canvas with
    // no pixels at all; only a null `rect` leaves it as it was.
    FreeBuffers();
    const int32_t w = rect->width, h = rect->height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return kErrCanvasPlatform;
    // With both sides at most 32767, four bytes a pixel come to 4294705156 at most, which still
    // fits 32 bits.
    const size_t pixelCount = size_t(w) * size_t(h);
    m_pixels = std::malloc(pixelCount * BytesPerPixel());
    void* target = m_pixels;
    if (m_pixels != nullptr && m_depth != kDepth32) {
        m_drawBuffer = std::malloc(pixelCount * 4);
        target = m_drawBuffer;
    }
    if (target != nullptr)
        m_bitmapContext = pf::CreateBitmapContext(target, w, h, w * 4);
    // One test covers all failures: if either allocation fails, `target` is null and no context
    // was made.
    if (m_bitmapContext == nullptr) {
        FreeBuffers();
        return kErrCanvasPlatform;
    }
    m_canvasRect = *rect;
    return kResultOk;
}

ResultCode DCanvasQuartzBitmap::ReleaseBackingData() {
    while (m_savedStates.GetCount() > 0)
        delete m_savedStates.Pop();
    FreeBuffers();
    return kResultOk;
}

ResultCode DCanvasQuartzBitmap::Init(DRect* rect, BitDepth depth, DFontManagerQuartz* fonts) {
    // The depth must be set first, since it decides whether InitializeBackingData allocates a
    // second buffer.
    m_depth = depth;
    ResultCode rc = InitializeBackingData(rect);
    HoldFontManager(fonts);
    m_canvasType = kCanvasOffscreen;
    if (rc != 0)
        return rc;
    OSTX_TRY(DCanvasQuartz::Init());
    // Our bitmap contexts are top-down already: canvas coordinates hold without a flip.
    m_baseSaved = false;
    const float* m = m_state->textMatrix;
    pf::SetTextMatrix(m_bitmapContext, {m[0], m[1], m[2], m[3], m[4], m[5]});
    pf::SetTextDrawingModeFill(m_bitmapContext);
    PrepareContext(m_bitmapContext);
    return SetClipRect(rect);
}

// What was drawn is lost. The new context knows nothing of the old one's text matrix, text mode or
// clip, so they are set again here; m_state may still be null if this is called before Init.
ResultCode DCanvasQuartzBitmap::SetCanvasSize(DRect* rect) {
    OSTX_TRY(InitializeBackingData(rect));
    m_baseSaved = false;
    if (m_state != nullptr) {
        const float* m = m_state->textMatrix;
        pf::SetTextMatrix(m_bitmapContext, {m[0], m[1], m[2], m[3], m[4], m[5]});
    }
    pf::SetTextDrawingModeFill(m_bitmapContext);
    PrepareContext(m_bitmapContext);
    return SetClipRect(rect);
}

ResultCode DCanvasQuartzBitmap::CopyRect(ICanvas* source, DRect* sourceRect,
                                         DPoint* destination) {
    if (source == nullptr || sourceRect == nullptr || destination == nullptr)
        return kErrBadArgument;
    // Only pixels we can read: this canvas or another bitmap canvas.
    auto* from = dynamic_cast<DCanvasQuartzBitmap*>(source);
    if (from == nullptr)
        return kErrCanvasNotImplemented;
    if (m_bitmapContext == nullptr || from->m_bitmapContext == nullptr)
        return kErrCanvasPlatform;
    // Clip to both canvases, moving source and destination together (64-bit: the caller's
    // rectangle may lie anywhere).
    int64_t sx = sourceRect->x, sy = sourceRect->y;
    int64_t dx = destination->x, dy = destination->y;
    int64_t w = sourceRect->width, h = sourceRect->height;
    const auto clip = [&w](int64_t* a, int64_t* b, int64_t size) {
        if (*a < 0) {
            *b -= *a;
            w += *a;
            *a = 0;
        }
        w = std::min(w, size - *a);
    };
    const auto clipRows = [&h](int64_t* a, int64_t* b, int64_t size) {
        if (*a < 0) {
            *b -= *a;
            h += *a;
            *a = 0;
        }
        h = std::min(h, size - *a);
    };
    // Source -10, destination -30 and width 100 on canvases 200 wide: the first clip gives source
    // 0, destination -20, width 90; the second gives source 20, destination 0, width 70. The
    // second clip moves the source start forward by what it takes off the width, so the source's
    // right edge stays in bounds.
    clip(&sx, &dx, from->m_canvasRect.width);
    clipRows(&sy, &dy, from->m_canvasRect.height);
    clip(&dx, &sx, m_canvasRect.width);
    clipRows(&dy, &sy, m_canvasRect.height);
    if (w <= 0 || h <= 0)
        return kResultOk;

    // Both sides are 32-bit buffers, so canvases of different depths can copy to each other. A
    // 16-bit target's m_pixels follows only at the next GetCanvasData.
    int fromRow = 0, toRow = 0;
    const auto* in = static_cast<const uint8_t*>(from->GetPixels32(&fromRow));
    auto* out = static_cast<uint8_t*>(const_cast<void*>(GetPixels32(&toRow)));
    if (in == nullptr || out == nullptr)
        return kErrCanvasPlatform;
    // Within one canvas rows go in the order that reads each source row before it is
    // overwritten, and memmove handles the overlap inside a row.
    const bool upwards = from == this && dy > sy;
    const size_t bytes = size_t(w) * 4;
    for (int64_t i = 0; i < h; ++i) {
        // Moving 3 rows down by one takes r = 2, 1, 0; counting up would overwrite source row 1
        // before it was read.
        const int64_t r = upwards ? h - 1 - i : i;
        std::memmove(out + size_t(dy + r) * size_t(toRow) + size_t(dx) * 4,
                     in + size_t(sy + r) * size_t(fromRow) + size_t(sx) * 4, bytes);
    }
    pf::MarkContextDirty(m_bitmapContext);
    return kResultOk;
}

// Gives pixels at the canvas's own depth. For a 16-bit canvas they are converted anew on each
// call, so later drawing shows only after another call. Without buffers the result is still
// kResultOk, with null and 0. The memory stays the canvas's and goes with the next resize.
ResultCode DCanvasQuartzBitmap::GetCanvasData(void** pixels, unsigned* rowBytes) {
    const unsigned width = m_pixels != nullptr ? unsigned(m_canvasRect.width) : 0;
    if (m_bitmapContext != nullptr) {
        pf::FlushContext(m_bitmapContext);
        if (m_depth != kDepth32) {
            const auto* from = static_cast<const uint32_t*>(m_drawBuffer);
            auto* to = static_cast<uint16_t*>(m_pixels);
            const size_t n = size_t(m_canvasRect.width) * size_t(m_canvasRect.height);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t p = from[i];
                // Keeps the top 5 bits of each of the three low bytes and drops the highest byte:
                // 0xFFFF8040 gives 0x1F, 0x10 and 0x08, packed as 0x7E08.
                to[i] = uint16_t(((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 |
                                 ((p >> 3) & 0x1F));
            }
        }
    }
    if (pixels != nullptr)
        *pixels = m_pixels;
    if (rowBytes != nullptr)
        *rowBytes = width * BytesPerPixel();
    return kResultOk;
}

// --- Stream image provider ---------------------------------------------------------------------

size_t DCanvasQuartz::ImageDataProviderGetBytes(void* info, void* buffer, size_t count) {
    auto* stream = static_cast<IZuvStream*>(info);
    if (stream == nullptr || buffer == nullptr)
        return 0;
    unsigned read = 0;
    const unsigned want = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(count);
    // A failed read counts as 0 bytes, so the caller cannot tell it from the end of the stream.
    if (stream->Read(want, buffer, &read) != 0)
        return 0;
    return read;
}

int64_t DCanvasQuartz::ImageDataProviderSkipForwardBytes(void* info, int64_t count) {
    auto* stream = static_cast<IZuvStream*>(info);
    if (stream == nullptr || count <= 0)
        return 0;
    unsigned size = 0, position = 0;
    if (stream->GetSize(&size) != 0 || stream->Tell(&position) != 0)
        return 0;
    // A position past the end counts as nothing left; the unsigned subtraction would otherwise
    // wrap.
    const uint64_t remaining = position < size ? size - position : 0;
    uint64_t n = uint64_t(count);
    // Skipping 50 bytes at position 90 of 100 moves 10 and returns 10. `n` never exceeds
    // `remaining`, which comes from 32-bit values, so the cast below loses nothing.
    if (n >= (uint64_t(1) << 32) || n > remaining)
        n = remaining;
    if (stream->Seek(unsigned(n), IZuvStream::kFromCurrent) != 0)
        return 0;
    return int64_t(n);
}

void DCanvasQuartz::ImageDataProviderRewind(void* info) {
    if (auto* stream = static_cast<IZuvStream*>(info))
        (void)stream->Seek(0, IZuvStream::kFromStart); // a failed rewind shows as a short read
}

// The stream is not released here: the callbacks only borrow it, so it must outlive their use.
void DCanvasQuartz::ImageDataProviderReleaseInfo(void*) {}
