// PNG encoding of 32-bit pixels with libpng, at a fast deflate level. libpng reports errors by
// longjmp: the encoding runs in a C-style function whose frame holds no object with a
// destructor, and what it allocates is kept in a plain record that the caller releases.
#include "platform/context.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace pf {
namespace {

// Level 1 with the Up filter on every row. Measured on slides drawn 1024 wide and on
// photographs at 1024x768 against libpng's defaults (level 6, a filter chosen per row): a
// quarter of the time on slides and a seventh on photographs, for files 12-14% larger. Level 1
// with the filter chosen per row takes twice as long for 6% less; levels 2 and 3 add time for
// 2-4%.
constexpr int kDeflateLevel = 1;
constexpr int kFilter = PNG_FILTER_UP;

struct EncodeJob {
    const uint8_t* pixels;
    int width;
    int height;
    int rowBytes;
    std::vector<uint8_t>* out;
    png_structp png;
    png_infop info;
    png_bytep row;
    bool outOfMemory;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        job->out->insert(job->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) {
        job->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void Flush(png_structp) {}

[[noreturn]] void EncodeError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void EncodeWarning(png_structp, png_const_charp) {}

/// Native 0xXXRRGGBB words to R, G, B bytes (the top byte is not looked at).
void RgbRow(const uint32_t* in, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
        out += 3;
    }
}

// True when the whole picture was encoded. Everything it allocates is recorded in `job`.
bool RunEncode(EncodeJob* job) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, EncodeError, EncodeWarning);
    if (job->png == nullptr)
        return false;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr)
        return false;
    job->row = static_cast<png_bytep>(std::malloc(size_t(job->width) * 3));
    if (job->row == nullptr)
        return false;
    if (setjmp(png_jmpbuf(job->png)))
        return false;

    png_set_write_fn(job->png, job, Append, Flush);
    png_set_compression_level(job->png, kDeflateLevel);
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, kFilter);
    png_set_IHDR(job->png, job->info, png_uint_32(job->width), png_uint_32(job->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    for (int y = 0; y < job->height; ++y) {
        RgbRow(reinterpret_cast<const uint32_t*>(job->pixels + size_t(y) * size_t(job->rowBytes)),
               job->width, job->row);
        png_write_row(job->png, job->row);
    }
    png_write_end(job->png, job->info);
    return true;
}

} // namespace

bool EncodePNG(const void* pixels, int width, int height, int rowBytes, std::vector<uint8_t>* png) {
    if (png == nullptr)
        return false;
    png->clear();
    if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes < 0 ||
        size_t(rowBytes) < size_t(width) * 4)
        return false;
    EncodeJob job = {static_cast<const uint8_t*>(pixels),
                     width,
                     height,
                     rowBytes,
                     png,
                     nullptr,
                     nullptr,
                     nullptr,
                     false};
    const bool ok = RunEncode(&job);
    if (job.png != nullptr)
        png_destroy_write_struct(&job.png, job.info != nullptr ? &job.info : nullptr);
    std::free(job.row);
    if (!ok)
        png->clear();
    return ok;
}

bool WritePNG(const char* path, const void* pixels, int width, int height, int rowBytes) {
    if (path == nullptr)
        return false;
    std::vector<uint8_t> png;
    if (!EncodePNG(pixels, width, height, rowBytes, &png))
        return false;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

} // namespace pf
