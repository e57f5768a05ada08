// JPEG decoding with libjpeg(-turbo). libjpeg reports errors through its error manager, which
// longjmps back here: the decoding runs in a C-style function whose frame holds no object with
// a destructor, and every resource it makes is kept in a plain record that the caller releases
// afterwards, whichever way the decoding ended.
#include "platform/image-jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace pf {
namespace {

constexpr size_t kSourceBufferSize = 4096;
// Progressive files can hold any number of scans; real ones have a dozen or so.
constexpr int kMaxScans = 1000;
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct JpegSource {
    jpeg_source_mgr pub;
    const SequentialDataProviderCallbacks* provider;
    void* providerInfo;
    JOCTET buffer[kSourceBufferSize];
};

struct JpegJob {
    JpegErrorManager error;
    JpegSource source;
    jpeg_progress_mgr progress;
    jpeg_decompress_struct cinfo;
    bool created;
    bool headerOnly;
    int minWidth, minHeight;
    Image* image;
    JSAMPLE* cmykRow;
    int width, height, bitsPerPixel;
    unsigned linesDone;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(error->jump, 1);
}
void JpegOutputMessage(j_common_ptr) {}

void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    size_t got = src->provider->getBytes(src->providerInfo, src->buffer, kSourceBufferSize);
    if (got == 0 || got > kSourceBufferSize) {
        // A cut file: end it here so that what was decoded still draws.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        WARNMS(cinfo, JWRN_JPEG_EOF);
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0)
        return;
    if (size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    int64_t rest = count - int64_t(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    if (src->provider->skipForward != nullptr)
        src->provider->skipForward(src->providerInfo, rest);
}

void SourceTerm(j_decompress_ptr) {}

void Progress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        ERREXIT(cinfo, JERR_NOT_COMPILED);
}

/// CMYK (or YCCK converted to CMYK) to the native words of an opaque image. Adobe writes the
/// components inverted.
void PackCmykRow(const JSAMPLE* in, uint32_t* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x) {
        unsigned c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

bool RunJpeg(JpegJob* job) {
    jpeg_decompress_struct* cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->error.pub);
    job->error.pub.error_exit = JpegErrorExit;
    job->error.pub.output_message = JpegOutputMessage;
    if (setjmp(job->error.jump))
        return job->image != nullptr && job->linesDone == cinfo->output_height &&
               job->linesDone > 0; // failed after the last line: the picture is complete

    jpeg_create_decompress(cinfo);
    job->created = true;
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    job->source.pub.init_source = SourceInit;
    job->source.pub.fill_input_buffer = SourceFill;
    job->source.pub.skip_input_data = SourceSkip;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = SourceTerm;
    job->source.pub.bytes_in_buffer = 0;
    job->source.pub.next_input_byte = nullptr;
    cinfo->src = &job->source.pub;
    job->progress.progress_monitor = Progress;
    cinfo->progress = &job->progress;

    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (cinfo->image_width == 0 || cinfo->image_height == 0 ||
        cinfo->image_width > unsigned(kMaxImageSide) ||
        cinfo->image_height > unsigned(kMaxImageSide) ||
        int64_t(cinfo->image_width) * cinfo->image_height > kMaxImagePixels)
        return false;
    job->width = int(cinfo->image_width);
    job->height = int(cinfo->image_height);
    job->bitsPerPixel = cinfo->num_components * 8;
    if (job->headerOnly)
        return true;

    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
#else
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
    if (job->minWidth > 0 && job->minHeight > 0) {
        for (unsigned denom = 8; denom > 1; denom /= 2) {
            if ((cinfo->image_width + denom - 1) / denom >= unsigned(job->minWidth) &&
                (cinfo->image_height + denom - 1) / denom >= unsigned(job->minHeight)) {
                cinfo->scale_num = 1;
                cinfo->scale_denom = denom;
                break;
            }
        }
    }
    jpeg_start_decompress(cinfo);
    job->image = CreateImage(int(cinfo->output_width), int(cinfo->output_height), true);
    if (job->image == nullptr)
        return false;
    int stride = 0;
    uint32_t* pixels = GetImagePixels(job->image, &stride);
    if (cmyk) {
        job->cmykRow = static_cast<JSAMPLE*>(std::malloc(size_t(cinfo->output_width) * 4));
        if (job->cmykRow == nullptr)
            return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t* out = pixels + size_t(cinfo->output_scanline) * stride;
        JSAMPROW row = cmyk ? job->cmykRow : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (cmyk)
            PackCmykRow(job->cmykRow, out, cinfo->output_width, cinfo->saw_Adobe_marker);
        ++job->linesDone;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool Decode(JpegJob* job) {
    bool ok = RunJpeg(job);
    if (job->created)
        jpeg_destroy_decompress(&job->cinfo);
    std::free(job->cmykRow);
    job->cmykRow = nullptr;
    if (job->image != nullptr) {
        if (ok) {
            ImagePixelsChanged(job->image);
        } else {
            ReleaseImage(job->image);
            job->image = nullptr;
        }
    }
    return ok;
}

JpegJob* NewJob(const SequentialDataProviderCallbacks* provider, void* info, bool headerOnly) {
    // Zeroed: the libjpeg records are plain C structures.
    auto* job = static_cast<JpegJob*>(std::calloc(1, sizeof(JpegJob)));
    if (job == nullptr)
        return nullptr;
    job->source.provider = provider;
    job->source.providerInfo = info;
    job->headerOnly = headerOnly;
    return job;
}

} // namespace

Image* CreateImageFromJPEG(const SequentialDataProviderCallbacks* provider, void* info,
                           int minWidth, int minHeight) {
    if (provider == nullptr || provider->getBytes == nullptr)
        return nullptr;
    JpegJob* job = NewJob(provider, info, false);
    if (job == nullptr)
        return nullptr;
    job->minWidth = minWidth;
    job->minHeight = minHeight;
    Image* image = Decode(job) ? job->image : nullptr;
    if (image != nullptr)
        SetImageBitsPerPixel(image, job->bitsPerPixel);
    std::free(job);
    return image;
}

bool GetJPEGInfo(const SequentialDataProviderCallbacks* provider, void* info, int* width,
                 int* height, int* bitsPerPixel) {
    if (provider == nullptr || provider->getBytes == nullptr)
        return false;
    JpegJob* job = NewJob(provider, info, true);
    if (job == nullptr)
        return false;
    bool ok = Decode(job);
    if (ok) {
        if (width != nullptr)
            *width = job->width;
        if (height != nullptr)
            *height = job->height;
        if (bitsPerPixel != nullptr)
            *bitsPerPixel = job->bitsPerPixel;
    }
    std::free(job);
    return ok;
}

} // namespace pf
