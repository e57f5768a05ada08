// PNG decoding with libpng. libpng reports errors by longjmp: the decoding runs in a C-style
// function whose frame holds no object with a destructor, and every resource it makes is kept
// in a plain record that the caller releases afterwards, whichever way the decoding ended.
#include "platform/image-png.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace pf {
namespace {

struct PngJob {
    const SequentialDataProviderCallbacks* provider;
    void* providerInfo;
    bool headerOnly;
    png_structp png;
    png_infop info;
    Image* image;
    png_bytep* rows;
    int width;
    int height;
    int bitsPerPixel;
    bool hasAlpha;
};

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        size_t got = job->provider->getBytes(job->providerInfo, data + done, length - done);
        if (got == 0 || got > length - done)
            png_error(png, "truncated");
        done += got;
    }
}

[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

/// Packs straight R, G, B, A bytes (in place) into premultiplied native words.
void PackRow(uint8_t* row, int width, bool alpha) {
    auto* out = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + 4 * x;
        uint32_t r = p[0], g = p[1], b = p[2], a = alpha ? p[3] : 255;
        if (a != 255) {
            auto mul = [a](uint32_t c) {
                uint32_t t = c * a + 0x80;
                return ((t >> 8) + t) >> 8;
            };
            r = mul(r);
            g = mul(g);
            b = mul(b);
        }
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// Returns true when the job completed. Everything it allocates is recorded in `job`.
bool RunPng(PngJob* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (job->png == nullptr)
        return false;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr)
        return false;
    if (setjmp(png_jmpbuf(job->png)))
        return false;

    png_set_read_fn(job->png, job, PngRead);
    png_set_user_limits(job->png, kMaxImageSide, kMaxImageSide);
    png_read_info(job->png, job->info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr,
                 nullptr);
    if (int64_t(width) * height > kMaxImagePixels)
        return false;
    job->width = int(width);
    job->height = int(height);
    job->bitsPerPixel = png_get_channels(job->png, job->info) * bitDepth;
    if (job->headerOnly)
        return true;

    bool hasTrns = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
    job->hasAlpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job->png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(job->png);
    if (hasTrns)
        png_set_tRNS_to_alpha(job->png);
    if (bitDepth == 16)
        png_set_scale_16(job->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job->png);
    if (!job->hasAlpha)
        png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    if (png_get_rowbytes(job->png, job->info) != size_t(width) * 4)
        return false;

    job->image = CreateImage(job->width, job->height, !job->hasAlpha);
    if (job->image == nullptr)
        return false;
    int stride = 0;
    uint32_t* pixels = GetImagePixels(job->image, &stride);
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (job->rows == nullptr)
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        job->rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * stride);
    png_read_image(job->png, job->rows);
    // The chunks after the image data are not needed; a file cut after them still draws.
    for (png_uint_32 y = 0; y < height; ++y)
        PackRow(job->rows[y], job->width, job->hasAlpha);
    ImagePixelsChanged(job->image);
    return true;
}

bool Decode(PngJob* job) {
    bool ok = RunPng(job);
    if (job->png != nullptr)
        png_destroy_read_struct(&job->png, job->info != nullptr ? &job->info : nullptr, nullptr);
    std::free(job->rows);
    job->rows = nullptr;
    if (!ok && job->image != nullptr) {
        ReleaseImage(job->image);
        job->image = nullptr;
    }
    return ok;
}

} // namespace

Image* CreateImageFromPNG(const SequentialDataProviderCallbacks* provider, void* info) {
    if (provider == nullptr || provider->getBytes == nullptr)
        return nullptr;
    PngJob job = {provider, info, false, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, false};
    if (!Decode(&job))
        return nullptr;
    SetImageBitsPerPixel(job.image, job.bitsPerPixel);
    return job.image;
}

bool GetPNGInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                int* height, int* bitsPerPixel) {
    if (provider == nullptr || provider->getBytes == nullptr)
        return false;
    PngJob job = {provider, info, true, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, false};
    if (!Decode(&job))
        return false;
    if (width != nullptr)
        *width = job.width;
    if (height != nullptr)
        *height = job.height;
    if (bitsPerPixel != nullptr)
        *bitsPerPixel = job.bitsPerPixel;
    return true;
}

} // namespace pf
