// Helpers shared by the picture tests and the BMP fuzzer: pictures held in memory streams, a
// bitmap canvas with scan-line access for the raster renderer, and reference decodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/picture.h"
#include "platform/draw-image.h"

namespace picturetest {

using Bytes = std::vector<uint8_t>;

/// Everything left to read from `f`.
inline Bytes ReadRest(FILE* f) {
    Bytes data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    return data;
}

/// A file's bytes; empty when it cannot be opened.
inline Bytes ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return {};
    Bytes data = ReadRest(f);
    std::fclose(f);
    return data;
}

/// A heap stream over bytes owned by the holder (which must outlive the stream's users).
struct MemoryStream {
    Bytes data;
    DPointerStream* stream = new DPointerStream;
    explicit MemoryStream(Bytes bytes) : data(std::move(bytes)) {
        static uint8_t empty = 0;
        (void)stream->Init( // over memory it fails only for null data, which `empty` rules out
            data.empty() ? &empty : data.data(), unsigned(data.size()));
    }
    ~MemoryStream() { stream->ReleaseStream(); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

/// A 32-bit bitmap canvas whose pixels the raster renderer can read and write row by row, and
/// which copies rectangles within itself through the same pixels.
class ScanLineCanvas : public DCanvasQuartzBitmap {
public:
    ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                     DRGBValue* pixels) override {
        uint32_t* row = Row(y);
        if (row == nullptr || count == nullptr || x >= Width())
            return kErrIndexPastEnd;
        *count = std::min(*count, Width() - x);
        for (unsigned i = 0; i < *count; ++i) {
            uint32_t p = row[x + i];
            pixels[i] = DRGBValue{0, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        }
        return kResultOk;
    }
    ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                     DRGBValue* pixels) override {
        uint32_t* row = Row(y);
        if (row == nullptr || x >= Width())
            return kErrIndexPastEnd;
        count = std::min(count, Width() - x);
        for (unsigned i = 0; i < count; ++i)
            row[x + i] =
                (uint32_t(pixels[i].red) << 16) | (uint32_t(pixels[i].green) << 8) | pixels[i].blue;
        return kResultOk;
    }
    ResultCode CopyRect(ICanvas* source, DRect* from, DPoint* to) override {
        if (source != this || from == nullptr || to == nullptr)
            return kErrNotImplemented;
        std::vector<uint32_t> copy(Pixels(), Pixels() + size_t(Width()) * Height());
        for (int y = 0; y < from->height; ++y) {
            for (int x = 0; x < from->width; ++x) {
                int sx = from->x + x, sy = from->y + y, dx = to->x + x, dy = to->y + y;
                if (sx < 0 || sy < 0 || dx < 0 || dy < 0 || unsigned(sx) >= Width() ||
                    unsigned(dx) >= Width() || unsigned(sy) >= Height() || unsigned(dy) >= Height())
                    continue;
                Pixels()[size_t(dy) * Width() + dx] = copy[size_t(sy) * Width() + sx];
            }
        }
        return kResultOk;
    }

    uint32_t* Pixels() {
        void* p = nullptr;
        (void)GetCanvasData(&p, nullptr); // answers 0 whenever given somewhere to answer
        return static_cast<uint32_t*>(p);
    }
    unsigned Width() {
        DRect r = {};
        (void)GetCanvasSize(&r); // answers 0 whenever given somewhere to answer
        return unsigned(r.width);
    }
    unsigned Height() {
        DRect r = {};
        (void)GetCanvasSize(&r); // answers 0 whenever given somewhere to answer
        return unsigned(r.height);
    }
    uint32_t At(unsigned x, unsigned y) { return Pixels()[size_t(y) * Width() + x] & 0xFFFFFF; }
    void Fill(uint32_t rgb) { std::fill(Pixels(), Pixels() + size_t(Width()) * Height(), rgb); }

private:
    uint32_t* Row(unsigned y) {
        if (y >= Height())
            return nullptr;
        return Pixels() + size_t(y) * Width();
    }
};

/// A picture decoded by the platform decoders (PNG or JPEG file): straight RGBA bytes.
struct Rgba {
    int width = 0, height = 0;
    Bytes pixels;
    bool ok = false;
};

inline Rgba DecodeReference(const std::string& path) {
    Rgba out;
    pf::Image* image = pf::CreateImageFromFile(path.c_str());
    if (image == nullptr)
        return out;
    pf::GetImageSize(image, &out.width, &out.height);
    out.pixels.resize(size_t(out.width) * out.height * 4);
    out.ok = pf::CopyImageRGBA(image, out.pixels.data());
    pf::ReleaseImage(image);
    return out;
}

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace picturetest
