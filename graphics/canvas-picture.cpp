// The canvas's pictures: RenderGraphic and GetGraphicInfo dispatch by picture type to the
// platform's image decoders (JPEG, PNG), to the BMP/DIB decoder, or to the vector players.
// Also the canvas's own picture calls: clearing, drawing decoded rows, PNG output.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/stream.h"
#include "core/vfile.h"
#include "graphics/canvas-quartz.h"
#include "graphics/picture-bmp.h"
#include "graphics/picture-cache.h"
#include "graphics/picture.h"
#include "platform/context.h"
#include "platform/draw-image.h"
#include "platform/image-gif.h"
#include "platform/image-jpeg.h"
#include "platform/image-png.h"

namespace {

// Counts JPEG, PNG and GIF decodes started by RenderGraphicUsingCGImage, failed ones included;
// pictures served from the cache and BMP/DIB pictures are not counted. Relaxed ordering is enough
// because no other data is published through the counter.
std::atomic<uint64_t> g_rasterDecodes{0};

/// Releases a platform image at the end of a scope.
struct ImageHolder {
    // The holder owns one reference. Pass the holder by pointer, as CropImage takes it: a copy
    // would release the same image a second time.
    pf::Image* image = nullptr;
    ~ImageHolder() { pf::ReleaseImage(image); }
};

/// Keeps only the part `src` of a raster picture (the crop of DGraphicParams::srcRect, in the
/// picture's own pixels, clamped to it). False when nothing of the picture is left to draw.
bool CropImage(ImageHolder* holder, const DRect* src) {
    // No crop rectangle means the whole picture.
    if (src == nullptr)
        return true;
    int width = 0, height = 0;
    pf::GetImageSize(holder->image, &width, &height);
    // Both edges are clamped rather than the width, so a crop that starts outside loses its outer
    // part: with a picture 100 wide, x = -10 and width = 50 give x0 = 0 and x1 = 40. The sums are
    // made in 64 bits so that x + width cannot overflow, and x0 as the lower bound of x1 turns a
    // negative width into an empty crop.
    const int64_t x0 = std::clamp<int64_t>(src->x, 0, width);
    const int64_t y0 = std::clamp<int64_t>(src->y, 0, height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(src->x) + src->width, x0, width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(src->y) + src->height, y0, height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    // A crop that covers the whole picture needs no copy.
    if (x0 == 0 && y0 == 0 && x1 == width && y1 == height)
        return true;
    pf::Image* part = pf::CreateImage(int(x1 - x0), int(y1 - y0), pf::IsImageOpaque(holder->image));
    if (part == nullptr)
        return true; // the whole picture rather than none
    int inStride = 0, outStride = 0;
    const uint32_t* in = pf::GetImagePixels(holder->image, &inStride);
    uint32_t* out = pf::GetImagePixels(part, &outStride);
    // Without access to the pixels the uncropped picture is drawn, as when the new image cannot be
    // made.
    if (in == nullptr || out == nullptr) {
        pf::ReleaseImage(part);
        return true;
    }
    // Strides count pixels here, not bytes, because both pointers are uint32_t. Source rows start
    // at y0 and x0, target rows at 0.
    for (int64_t y = y0; y < y1; ++y)
        std::copy_n(in + size_t(y) * size_t(inStride) + size_t(x0), size_t(x1 - x0),
                    out + size_t(y - y0) * size_t(outStride));
    pf::ImagePixelsChanged(part);
    // The old image goes only after the copy, since `in` points into its pixels. The crop lands in
    // a new image, so a picture that the cache also keeps stays whole.
    pf::ReleaseImage(holder->image);
    holder->image = part;
    return true;
}

/// Decodes a BMP file stream into an image of its own size, drawn upright.
ResultCode DecodeBitmap(IZuvStream* file, pf::Image** out) {
    *out = nullptr;
    auto* bmp = new (std::nothrow) DBMPGraphicData;
    if (bmp == nullptr)
        return kErrPictureNoMemory;
    bmp->SetRoundedScaling(true);
    // True says that the stream begins with a BMP file header; RenderBitmapUsingCGImage passes
    // false for a bare DIB. From here on each step runs only while rc is good, so that one block
    // at the end cleans up for them all.
    ResultCode rc = bmp->InitHeader(file, true);
    if (rc == kResultOk)
        rc = bmp->InitColorMapFromFile();
    unsigned height = 0, width = 0;
    if (rc == kResultOk)
        rc = bmp->GetSize(&height, &width, nullptr);
    pf::Image* image = nullptr;
    if (rc == kResultOk) {
        // Opaque unless the bitmap carries alpha.
        image = pf::CreateImage(int(width), int(height), !bmp->HasAlpha());
        if (image == nullptr)
            rc = kErrCanvasPlatform;
    }
    if (rc == kResultOk) {
        int stride = 0;
        uint32_t* pixels = pf::GetImagePixels(image, &stride);
        // Rows arrive bottom row first, each right to left.
        for (unsigned k = 0; k < height && rc == kResultOk; ++k) {
            DRGBValue* row = nullptr;
            rc = bmp->GetNextRow(&row, nullptr);
            if (rc == kResultOk && row != nullptr) {
                uint32_t* line = pixels + size_t(height - 1 - k) * stride;
                for (unsigned i = 0; i < width; ++i) {
                    const DRGBValue& p = row[i];
                    // `extra` holds transparency, the reverse of alpha: 0 is opaque and 255 fully
                    // transparent.
                    uint32_t a = 255u - p.extra, r = p.red, g = p.green, b = p.blue;
                    if (a != 255) {
                        // The image takes colours already multiplied by alpha. Adding 127 rounds
                        // to the nearest value: red 200 at alpha 128 gives (25600 + 127) / 255 =
                        // 100.
                        r = (r * a + 127) / 255;
                        g = (g * a + 127) / 255;
                        b = (b * a + 127) / 255;
                    }
                    line[width - 1 - i] = (a << 24) | (r << 16) | (g << 8) | b;
                }
            }
            // GetNextRow hands over a row from the C allocator, to be freed once per pass, also
            // when the call failed.
            std::free(row);
        }
        pf::ImagePixelsChanged(image);
        pf::SetImageBitsPerPixel(image, bmp->Header().biBitCount);
    }
    // Comes after the last use of the header, whose bit count was just stored with the image.
    bmp->Release();
    // A failure part way through drops the half-filled image, and the caller's pointer stays null.
    if (rc != kResultOk) {
        pf::ReleaseImage(image);
        return rc;
    }
    *out = image;
    return kResultOk;
}

} // namespace

// Checks the arguments, whitens the destination, settles the picture type and hands over to the
// renderer for it. A negative destination size is refused, while zero is let through.
ResultCode DCanvasQuartz::RenderGraphic(DGraphicParams* p) {
    if (p == nullptr || p->stream == nullptr || p->destRect == nullptr)
        return kErrBadArgument;
    if (p->destRect->width < 0 || p->destRect->height < 0)
        return kErrCanvasBadDestination;

    // The destination is painted white first (invisible under a hollow brush); the
    // foreground colour stays white afterwards.
    // A stepwise rendering already under way keeps what its earlier steps drew.
    if (!(p->stepwise && p->playerHeld)) {
        DRGBValue white = {255, 255, 255, 255};
        OSTX_TRY(SetForegroundColor(&white));
        OSTX_TRY(FillRect(p->destRect, 0));
    }

    // The detected type is stored in the caller's parameters, so a later step with the same ones
    // need not detect it again.
    if (p->type == kGraphicUnknown)
        p->type = DetectGraphicType(p->stream);
    ResultCode rc;
    switch (p->type) {
    case kGraphicBMP:
    case kGraphicDIB:
        rc = RenderBitmapUsingCGImage(p);
        break;
    case kGraphicJPEG:
    case kGraphicPNG:
    case kGraphicGIF:
        rc = RenderGraphicUsingCGImage(p);
        break;
    case kGraphicWMF:
        // The vector players return directly, past the line that sets percentDone below: they may
        // work in steps, so the progress is left to them.
        return RenderWMFGraphic(p, this);
    case kGraphicEMF:
        return RenderEMFGraphic(p, this);
    case kGraphicPICT:
        return RenderPICTGraphic(p, this);
    default:
        return kErrNotImplemented;
    }
    // Raster pictures are drawn in one call: a caller that asked for steps is done.
    p->percentDone = 100;
    return rc;
}

// One constant table serves all streams, because the stream itself is passed beside it as the
// callbacks' data pointer.
const pf::SequentialDataProviderCallbacks* DCanvasQuartz::StreamProvider() {
    static const pf::SequentialDataProviderCallbacks kProvider = {
        0, &ImageDataProviderGetBytes, &ImageDataProviderSkipForwardBytes, &ImageDataProviderRewind,
        &ImageDataProviderReleaseInfo};
    return &kProvider;
}

ResultCode DCanvasQuartz::RenderGraphicUsingCGImage(DGraphicParams* p) {
    // Detecting the type, or an earlier drawing, may have left the position elsewhere.
    OSTX_TRY(p->stream->Seek(0, IZuvStream::kFromStart));

    pf::Context* ctx = GetContext();
    ImageHolder holder;
    // The size asked of the decoder (0 x 0: the picture's own): a kept image serves only the
    // same request.
    int minWidth = 0, minHeight = 0;
    if (p->type == kGraphicJPEG) {
        // A picture drawn much smaller than it is decodes at a reduced size.
        double sx = 1, sy = 1;
        pf::GetDeviceScale(ctx, &sx, &sy);
        // Device pixels, rounded: a destination 300 wide at scale 2 gives 600.5, cut to 600. The
        // limit is applied while the value is still a double, so that the conversion to int stays
        // in range.
        minWidth = int(std::min(double(pf::kMaxImageSide), p->destRect->width * sx + 0.5));
        minHeight = int(std::min(double(pf::kMaxImageSide), p->destRect->height * sy + 0.5));
        // A crop is given in the picture's own pixels: decode it whole.
        if (p->srcRect != nullptr)
            minWidth = minHeight = pf::kMaxImageSide;
        // A JPEG request is at least 1 x 1, because 0 x 0 stands for the picture's own size.
        minWidth = std::max(minWidth, 1);
        minHeight = std::max(minHeight, 1);
    }
    // A key of 0 means that the caller does not want this picture kept.
    const bool cached = p->cache != nullptr && p->cacheKey != 0;
    if (cached)
        holder.image = p->cache->Find(p->cacheKey, minWidth, minHeight);
    if (holder.image == nullptr) {
        // Counted before decoding, and only when the cache had nothing to offer.
        g_rasterDecodes.fetch_add(1, std::memory_order_relaxed);
        if (p->type == kGraphicJPEG)
            holder.image =
                pf::CreateImageFromJPEG(StreamProvider(), p->stream, minWidth, minHeight);
        else if (p->type == kGraphicGIF)
            holder.image = pf::CreateImageFromGIF(StreamProvider(), p->stream);
        else
            holder.image = pf::CreateImageFromPNG(StreamProvider(), p->stream);
        if (holder.image == nullptr)
            return kErrCanvasPlatform;
        // Added before the crop, so the kept image is the whole picture and can serve other source
        // rectangles. The holder still releases its own reference at the end, so the cache has to
        // hold one of its own.
        if (cached)
            p->cache->Add(p->cacheKey, minWidth, minHeight, holder.image);
    }
    // A crop that lies outside the picture is not an error: the destination just keeps the white
    // laid down by RenderGraphic.
    if (!CropImage(&holder, p->srcRect))
        return kResultOk;
    // The context is tested only after decoding, so a damaged picture is reported even when there
    // is nowhere to draw.
    if (ctx != nullptr) {
        const DRect& d = *p->destRect;
        pf::DrawImageInRect(ctx, holder.image, d.x, d.y, d.width, d.height);
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::RenderBitmapUsingCGImage(DGraphicParams* p) {
    // A DIB gets a file header in front of it, as a BMP file would have; the header's data
    // offset counts the real info header, bit-field masks and palette.
    IZuvStream* file = p->stream;
    // `file` holds a reference of its own in both cases, BMP and DIB, so the release after
    // decoding is the same for the two.
    file->AddRefStream();
    if (p->type == kGraphicDIB) {
        auto* dib = new (std::nothrow) DBMPGraphicData;
        if (dib == nullptr) {
            file->ReleaseStream();
            return kErrCanvasPlatform;
        }
        // This first pass over the header only finds where the pixel data begins; DecodeBitmap
        // later parses the wrapped stream from the start with a fresh object.
        ResultCode rc = dib->InitHeader(p->stream, false);
        uint32_t dataOffset = dib->DibDataOffset();
        dib->Release();
        unsigned size = 0;
        if (rc == kResultOk)
            rc = p->stream->GetSize(&size);
        uint8_t header[14];
        // Runs even when an earlier step failed, but the header is used only if rc is still good.
        MakeBmpFileHeader(size, dataOffset, header);
        IZuvStream* wrapped = nullptr;
        if (rc == kResultOk)
            rc = NewBmpFileStream(p->stream, header, &wrapped);
        // The extra reference to the caller's stream is given up on success and on failure alike;
        // after this `file` stands for the wrapped stream.
        file->ReleaseStream();
        if (rc != kResultOk)
            return kErrCanvasPlatform;
        file = wrapped;
    }

    ImageHolder holder;
    ResultCode rc = DecodeBitmap(file, &holder.image);
    file->ReleaseStream();
    // Whatever went wrong in decoding is reported as the one platform error.
    if (holder.image == nullptr || rc != kResultOk)
        return kErrCanvasPlatform;

    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    const DRect& d = *p->destRect;
    // The source rectangle counts for scaled drawing only. Tiling repeats the whole picture, and
    // other modes draw nothing yet succeed.
    switch (p->renderMode) {
    case kRenderScaled:
        if (!CropImage(&holder, p->srcRect))
            break;
        pf::DrawImageInRect(ctx, holder.image, d.x, d.y, d.width, d.height);
        break;
    case kRenderTiled:
        pf::DrawTiledImage(ctx, holder.image, d.x, d.y, d.width, d.height);
        break;
    default:
        break;
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::GetGraphicInfo(GraphicsType type, IZuvStream* stream, unsigned* width,
                                         unsigned* height, unsigned* depth) {
    if (stream == nullptr)
        return kErrBadArgument;
    switch (type) {
    case kGraphicBMP:
    // Bitmaps are refused here although RenderGraphic draws them, so a caller needs another way to
    // learn their size.
    case kGraphicDIB:
        return kErrCannotHandle;
    case kGraphicJPEG:
    case kGraphicPNG:
    case kGraphicGIF: {
        OSTX_TRY(stream->Seek(0, IZuvStream::kFromStart));
        int w = 0, h = 0, bits = 0;
        bool ok = type == kGraphicJPEG  ? pf::GetJPEGInfo(StreamProvider(), stream, &w, &h, &bits)
                  : type == kGraphicGIF ? pf::GetGIFInfo(StreamProvider(), stream, &w, &h, &bits)
                                        : pf::GetPNGInfo(StreamProvider(), stream, &w, &h, &bits);
        if (!ok)
            return kErrCanvasPlatform;
        // Each output may be null, and none is written when the decoder cannot read the picture.
        if (width != nullptr)
            *width = unsigned(w);
        if (height != nullptr)
            *height = unsigned(h);
        if (depth != nullptr)
            *depth = unsigned(bits);
        return kResultOk;
    }
    case kGraphicWMF:
    case kGraphicEMF:
        // EMF shares the WMF reader, which therefore has to tell the two apart from the stream.
        return GetWMFGraphicInfo(stream, width, height, depth);
    case kGraphicPICT:
        return GetPICTGraphicInfo(stream, width, height, depth);
    default:
        return kErrNotImplemented;
    }
}

ResultCode DCanvasQuartz::RenderIconResourceUsingFilePath(const char* path, DPoint origin) {
    ImageHolder holder;
    holder.image = pf::CreateImageFromFile(path);
    if (holder.image == nullptr)
        return kErrCanvasPlatform;
    // Looked up after loading, so an unreadable file is an error even without a context.
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    int width = 0, height = 0;
    pf::GetImageSize(holder.image, &width, &height);
    // The screen's scale factor is 1 on this platform.
    const double scale = 1.0;
    pf::DrawImageInRect(ctx, holder.image, origin.x, origin.y, width * scale, height * scale);
    return kResultOk;
}

// --- Clearing, pictures drawn by the platform, PNG output ---------------------------------------

ResultCode DCanvasQuartz::Clear(const DRGBValue& colour) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    // The saved state brings back the fill colour in use, so clearing does not disturb later
    // drawing.
    pf::SaveGState(ctx);
    // Components go from 0..255 to 0..1, so 51 becomes 0.2. `extra` is ignored: clearing is
    // opaque.
    pf::SetFillColor(ctx, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1);
    pf::FillRect(ctx, m_canvasRect.x, m_canvasRect.y, m_canvasRect.width, m_canvasRect.height);
    pf::RestoreGState(ctx);
    return kResultOk;
}

// The same test that makes DrawImageRows return kErrCanvasNotImplemented, so a caller can ask
// before it prepares any rows.
bool DCanvasQuartz::CanDrawImageRows() {
    return GetContext() != nullptr;
}

ResultCode DCanvasQuartz::DrawImageRows(IGraphicData* rows, const DRect& destination) {
    if (rows == nullptr)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kErrCanvasNotImplemented;
    unsigned height = 0, width = 0;
    OSTX_TRY(rows->GetSize(&height, &width, nullptr));
    // Nothing to draw counts as success, and no row is fetched.
    if (width == 0 || height == 0 || destination.width <= 0 || destination.height <= 0)
        return kResultOk;
    static_assert(kMaxCanvasImagePixels <= pf::kMaxImagePixels);
    // Multiplied in 64 bits, because 70000 x 70000 no longer fits in 32. The assertion above keeps
    // this limit within what the platform accepts.
    if (int64_t(width) * height > kMaxCanvasImagePixels)
        return kErrPictureUnsupported;
    ImageHolder holder;
    holder.image = pf::CreateImage(int(width), int(height), true);
    if (holder.image == nullptr)
        return kErrPictureNoMemory;
    int stride = 0;
    uint32_t* pixels = pf::GetImagePixels(holder.image, &stride);
    ResultCode rc = kResultOk;
    for (unsigned y = 0; y < height && rc == kResultOk; ++y) {
        DRGBValue* row = nullptr;
        rc = rows->GetNextRow(&row, nullptr);
        if (rc != kResultOk)
            break;
        // Unlike in DecodeBitmap, rows are taken top row first and left to right, so nothing is
        // mirrored.
        uint32_t* line = pixels + size_t(y) * stride;
        for (unsigned x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (uint32_t(row[x].red) << 16) | (uint32_t(row[x].green) << 8) |
                      row[x].blue;
        std::free(row);
    }
    pf::ImagePixelsChanged(holder.image);
    // A picture whose rows broke off is not drawn at all.
    if (rc == kResultOk)
        pf::DrawImageInRect(ctx, holder.image, destination.x, destination.y, destination.width,
                            destination.height);
    return rc;
}

const void* DCanvasQuartz::GetPixels32(int* rowBytes) {
    // An onscreen canvas has no pixels to hand out. On a null return rowBytes is left unset.
    if (m_canvasType != kCanvasOffscreen || m_offscreenLayer == nullptr)
        return nullptr;
    return pf::GetLayerPixels(m_offscreenLayer, rowBytes);
}

ResultCode DCanvasQuartz::EncodePNG(std::vector<uint8_t>* png) {
    if (png == nullptr)
        return kErrBadArgument;
    png->clear();
    int rowBytes = 0;
    // DCanvasQuartzBitmap overrides GetPixels32, so this same method encodes that canvas from its
    // own buffer.
    const void* pixels = GetPixels32(&rowBytes);
    if (pixels == nullptr)
        return kErrCanvasNotOffscreen;
    if (!pf::EncodePNG(pixels, m_canvasRect.width, m_canvasRect.height, rowBytes, png))
        return kErrCanvasPlatform;
    return kResultOk;
}

ResultCode DCanvasQuartz::WritePNG(VFile* file) {
    if (file == nullptr)
        return kErrBadArgument;
    std::vector<uint8_t> png;
    OSTX_TRY(EncodePNG(&png));
    // VFile::Write takes an unsigned length, so a larger size would be cut short by the cast.
    if (png.size() > UINT32_MAX)
        return kErrCanvasPlatform;
    unsigned written = 0;
    OSTX_TRY(file->Write(unsigned(png.size()), png.data(), &written));
    // A write that succeeds but stores fewer bytes is taken as a full disk.
    return written == png.size() ? kResultOk : kErrFileDiskFull;
}

uint64_t RasterPictureDecodes() {
    // The difference between two readings tells how many decodes were started in between.
    return g_rasterDecodes.load(std::memory_order_relaxed);
}
