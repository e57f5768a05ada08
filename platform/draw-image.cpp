// Images as Cairo image surfaces.
#include "platform/draw-image.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/context-imp.h"
#include "platform/image-jpeg.h"
#include "platform/image-png.h"

namespace pf {

struct Image {
    std::atomic<int> refs{1};
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    bool opaque = false;
    int bitsPerPixel = 32;
};

Image* CreateImage(int width, int height, bool opaque) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        int64_t(width) * height > kMaxImagePixels)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(
        opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto* image = new (std::nothrow) Image;
    if (image == nullptr) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    image->surface = s;
    image->width = width;
    image->height = height;
    image->opaque = opaque;
    image->bitsPerPixel = opaque ? 24 : 32;
    return image;
}

Image* RetainImage(Image* image) {
    if (image != nullptr)
        image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void ReleaseImage(Image* image) {
    if (image == nullptr || image->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    cairo_surface_destroy(image->surface);
    delete image;
}

void GetImageSize(const Image* image, int* width, int* height) {
    if (width != nullptr)
        *width = image != nullptr ? image->width : 0;
    if (height != nullptr)
        *height = image != nullptr ? image->height : 0;
}

bool IsImageOpaque(const Image* image) {
    return image != nullptr && image->opaque;
}

int GetImageBitsPerPixel(const Image* image) {
    return image != nullptr ? image->bitsPerPixel : 0;
}

void SetImageBitsPerPixel(Image* image, int bits) {
    if (image != nullptr)
        image->bitsPerPixel = bits;
}

uint32_t* GetImagePixels(Image* image, int* stride) {
    if (image == nullptr)
        return nullptr;
    cairo_surface_flush(image->surface);
    if (stride != nullptr)
        *stride = cairo_image_surface_get_stride(image->surface) / 4;
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image->surface));
}

void ImagePixelsChanged(Image* image) {
    if (image != nullptr)
        cairo_surface_mark_dirty(image->surface);
}

bool CopyImageRGBA(const Image* image, uint8_t* rgba) {
    if (image == nullptr || rgba == nullptr)
        return false;
    cairo_surface_flush(image->surface);
    const auto* data = cairo_image_surface_get_data(image->surface);
    int stride = cairo_image_surface_get_stride(image->surface);
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image->width; ++x) {
            uint32_t p = row[x];
            uint32_t a = image->opaque ? 255 : p >> 24;
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 255 && a != 0) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            uint8_t* out = rgba + (size_t(y) * image->width + x) * 4;
            out[0] = uint8_t(r);
            out[1] = uint8_t(g);
            out[2] = uint8_t(b);
            out[3] = uint8_t(a);
        }
    }
    return true;
}

namespace {

/// Paints the image scaled to width x height at (x, y); beyond it the image extends as
/// `extend` says, over the clip (or only the rectangle, when `clipToRect`).
void PaintImage(Context* ctx, Image* image, double x, double y, double width, double height,
                bool clipToRect, cairo_extend_t extend) {
    if (ctx == nullptr || image == nullptr || width <= 0 || height <= 0)
        return;
    cairo_t* cr = ctx->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    if (clipToRect) {
        cairo_rectangle(cr, x, y, width, height);
        cairo_clip(cr);
    }
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / image->width, height / image->height);
    cairo_set_source_surface(cr, image->surface, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, extend);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

void DrawImageInRect(Context* ctx, Image* image, double x, double y, double width, double height) {
    // Edge pixels extend outwards so that a scaled picture does not fade at its border.
    PaintImage(ctx, image, x, y, width, height, true, CAIRO_EXTEND_PAD);
}

void DrawTiledImage(Context* ctx, Image* image, double x, double y, double width, double height) {
    PaintImage(ctx, image, x, y, width, height, false, CAIRO_EXTEND_REPEAT);
}

void CopyLayerAt(Context* ctx, Layer* layer, double x, double y) {
    if (ctx == nullptr || layer == nullptr)
        return;
    cairo_surface_flush(layer->surface);
    cairo_save(ctx->cr);
    cairo_set_operator(ctx->cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(ctx->cr, layer->surface, x, y);
    cairo_paint(ctx->cr);
    cairo_restore(ctx->cr);
}

void GetDeviceScale(Context* ctx, double* sx, double* sy) {
    double x = 1, y = 1;
    if (ctx != nullptr) {
        cairo_matrix_t m;
        cairo_get_matrix(ctx->cr, &m);
        x = std::hypot(m.xx, m.yx);
        y = std::hypot(m.xy, m.yy);
    }
    if (sx != nullptr)
        *sx = x;
    if (sy != nullptr)
        *sy = y;
}

namespace {

struct FileSource {
    FILE* file;
};

size_t FileGetBytes(void* info, void* buffer, size_t count) {
    return std::fread(buffer, 1, count, static_cast<FileSource*>(info)->file);
}
int64_t FileSkip(void* info, int64_t count) {
    FILE* f = static_cast<FileSource*>(info)->file;
    return std::fseek(f, long(count), SEEK_CUR) == 0 ? count : 0;
}
void FileRewind(void* info) {
    std::rewind(static_cast<FileSource*>(info)->file);
}
void FileRelease(void*) {}

} // namespace

Image* CreateImageFromFile(const char* path) {
    if (path == nullptr)
        return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    unsigned char magic[8] = {};
    size_t got = std::fread(magic, 1, sizeof magic, f);
    std::rewind(f);
    FileSource source = {f};
    const SequentialDataProviderCallbacks callbacks = {0, FileGetBytes, FileSkip, FileRewind,
                                                       FileRelease};
    Image* image = nullptr;
    if (got == 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        image = CreateImageFromPNG(&callbacks, &source);
    else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        image = CreateImageFromJPEG(&callbacks, &source, 0, 0);
    std::fclose(f);
    return image;
}

} // namespace pf
