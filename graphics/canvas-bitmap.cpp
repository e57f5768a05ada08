// The bitmap canvas, and the stream callbacks through which image decoders read pictures.
#include "graphics/canvas-bitmap.h"

#include <cstdlib>

#include "core/stream.h"
#include "graphics/font-manager-quartz.h"

namespace {

// Larger canvases than the platform's surfaces allow are refused rather than attempted.
constexpr int32_t kMaxSide = 32767;

} // namespace

DCanvasQuartzBitmap::DCanvasQuartzBitmap() = default;

DCanvasQuartzBitmap::~DCanvasQuartzBitmap() {
    FreeBuffers();
}

void DCanvasQuartzBitmap::FreeBuffers() {
    pf::ReleaseContext(bitmapContext_);
    bitmapContext_ = nullptr;
    std::free(pixels_);
    pixels_ = nullptr;
    std::free(drawBuffer_);
    drawBuffer_ = nullptr;
}

pf::Context* DCanvasQuartzBitmap::GetContext() {
    return bitmapContext_;
}

ResultCode DCanvasQuartzBitmap::InitializeBackingData(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    FreeBuffers();
    const int32_t w = rect->width, h = rect->height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return kErrCanvasPlatform;
    const size_t pixelCount = size_t(w) * size_t(h);
    pixels_ = std::malloc(pixelCount * BytesPerPixel());
    void* target = pixels_;
    if (pixels_ != nullptr && depth_ != kDepth32) {
        drawBuffer_ = std::malloc(pixelCount * 4);
        target = drawBuffer_;
    }
    if (target != nullptr)
        bitmapContext_ = pf::CreateBitmapContext(target, w, h, w * 4);
    if (bitmapContext_ == nullptr) {
        FreeBuffers();
        return kErrCanvasPlatform;
    }
    canvasRect_ = *rect;
    return kResultOk;
}

ResultCode DCanvasQuartzBitmap::ReleaseBackingData() {
    while (savedStates_.GetCount() > 0)
        delete savedStates_.Pop();
    FreeBuffers();
    return kResultOk;
}

ResultCode DCanvasQuartzBitmap::Init(DRect* rect, BitDepth depth, DFontManagerQuartz* fonts) {
    depth_ = depth;
    ResultCode rc = InitializeBackingData(rect);
    HoldFontManager(fonts);
    canvasType_ = kCanvasOffscreen;
    if (rc != 0)
        return rc;
    OSTX_TRY(DCanvasQuartz::Init());
    // Our bitmap contexts are top-down already: canvas coordinates hold without a flip.
    baseSaved_ = false;
    const float* m = state_->textMatrix;
    pf::SetTextMatrix(bitmapContext_, {m[0], m[1], m[2], m[3], m[4], m[5]});
    pf::SetTextDrawingModeFill(bitmapContext_);
    PrepareContext(bitmapContext_);
    return SetClipRect(rect);
}

ResultCode DCanvasQuartzBitmap::SetCanvasSize(DRect* rect) {
    OSTX_TRY(InitializeBackingData(rect));
    baseSaved_ = false;
    if (state_ != nullptr) {
        const float* m = state_->textMatrix;
        pf::SetTextMatrix(bitmapContext_, {m[0], m[1], m[2], m[3], m[4], m[5]});
    }
    pf::SetTextDrawingModeFill(bitmapContext_);
    PrepareContext(bitmapContext_);
    return SetClipRect(rect);
}

ResultCode DCanvasQuartzBitmap::CopyRect(ICanvas*, DRect*, DPoint*) {
    return kErrCanvasNotImplemented;
}

ResultCode DCanvasQuartzBitmap::GetCanvasData(void** pixels, unsigned* rowBytes) {
    const unsigned width = pixels_ != nullptr ? unsigned(canvasRect_.width) : 0;
    if (bitmapContext_ != nullptr) {
        pf::FlushContext(bitmapContext_);
        if (depth_ != kDepth32) {
            const auto* from = static_cast<const uint32_t*>(drawBuffer_);
            auto* to = static_cast<uint16_t*>(pixels_);
            const size_t n = size_t(canvasRect_.width) * size_t(canvasRect_.height);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t p = from[i];
                to[i] = uint16_t(((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 |
                                 ((p >> 3) & 0x1F));
            }
        }
    }
    if (pixels != nullptr)
        *pixels = pixels_;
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
    const uint64_t remaining = position < size ? size - position : 0;
    uint64_t n = uint64_t(count);
    if (n >= (uint64_t(1) << 32) || n > remaining)
        n = remaining;
    if (stream->Seek(unsigned(n), IZuvStream::kFromCurrent) != 0)
        return 0;
    return int64_t(n);
}

void DCanvasQuartz::ImageDataProviderRewind(void* info) {
    if (auto* stream = static_cast<IZuvStream*>(info))
        stream->Seek(0, IZuvStream::kFromStart);
}

void DCanvasQuartz::ImageDataProviderReleaseInfo(void*) {}
