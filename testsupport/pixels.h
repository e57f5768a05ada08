// Looking at drawn pixels in tests: a view of a raw 32-bit pixel buffer (each pixel a native
// word 0x??RRGGBB, the top byte ignored; rows top to bottom), colour channels, darkness, the box
// around the ink, and counts of colours and differences. Header-only and free of drawing types,
// so that any library's tests can use it over whatever buffer they draw into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace testsupport {

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
inline uint8_t Red(uint32_t pixel) {
    return uint8_t(pixel >> 16);
}
inline uint8_t Green(uint32_t pixel) {
    return uint8_t(pixel >> 8);
}
inline uint8_t Blue(uint32_t pixel) {
    return uint8_t(pixel);
}

/// The mean of the three channels, 0..255.
inline int Luminance(uint32_t pixel) {
    return (int(Red(pixel)) + Green(pixel) + Blue(pixel)) / 3;
}

/// How dark a pixel is: 0 white, 1 black.
inline double Darkness(uint32_t pixel) {
    return (255.0 - (double(Red(pixel)) + Green(pixel) + Blue(pixel)) / 3.0) / 255.0;
}

/// Pixels of `width` x `height`, `stride` pixels from one row to the next (0: `width`).
struct PixelView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;

    PixelView() = default;
    PixelView(const uint32_t* p, int w, int h, size_t s = 0)
        : pixels(p), width(w), height(h), stride(s != 0 ? s : size_t(w)) {}

    /// The colour at (x, y) without the top byte.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * stride + size_t(x)] & 0xFFFFFF; }
};

/// The box around pixels darker than `threshold` (luminance), right and bottom exclusive;
/// without any, `any` is false and left and top stand at width and height.
struct InkBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

inline InkBox FindInk(const PixelView& view, int threshold = 128) {
    InkBox ink;
    ink.left = view.width;
    ink.top = view.height;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            if (Luminance(view.At(x, y)) >= threshold)
                continue;
            ink.any = true;
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
        }
    }
    return ink;
}

/// Pixels of exactly this colour (top byte ignored).
inline int CountColour(const PixelView& view, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            n += view.At(x, y) == (rgb & 0xFFFFFF);
    return n;
}

/// Pixels that differ between two views over their common area, and the first of them (row by
/// row) in `firstX`, `firstY` (left alone when none differ).
inline int CountDifferences(const PixelView& a, const PixelView& b, int* firstX = nullptr,
                            int* firstY = nullptr) {
    int n = 0;
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (a.At(x, y) == b.At(x, y))
                continue;
            if (n++ == 0) {
                if (firstX != nullptr)
                    *firstX = x;
                if (firstY != nullptr)
                    *firstY = y;
            }
        }
    }
    return n;
}

} // namespace testsupport
