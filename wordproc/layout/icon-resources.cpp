/*
 * Icons are computed pixel by pixel, with no stored image data. MakeIconBmp writes the two BMP
 * headers and then asks IconPixel for the colour of each pixel, appending everything to the
 * caller's vector through the little-endian Put helpers. IconResourceName doubles as the test for
 * a known id: MakeIconBmp fails and IconDimensions yields 0 where it returns null. ScreenScale
 * reads the environment at each call, and its result is meant for IconDimensions; the bitmap
 * itself is not scaled.
 */
#include "wordproc/layout/icon-resources.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

/// The colour of pixel (x, y), y from the top.
Rgb IconPixel(uint32_t icon, unsigned x, unsigned y) {
    constexpr unsigned last = kIconSizePoints - 1;
    const bool border = x == 0 || y == 0 || x == last || y == last;
    if (border)
        return {0x40, 0x40, 0x40};
    // Any id other than the text box falls through to the cross, so the caller has to reject
    // unknown ids first.
    if (icon == kIconTextBox) {
        // Three lines of "text" in a white box, the last one shorter.
        const bool line = (y == 4 || y == 7 || y == 10) && x >= 3 && x <= (y == 10 ? 9u : 12u);
        return line ? Rgb{0x60, 0x60, 0x60} : Rgb{0xFF, 0xFF, 0xFF};
    }
    // A red cross on grey: something is here that cannot be shown.
    const bool cross = (x == y || x + y == last) && x >= 3 && x <= last - 3;
    return cross ? Rgb{0xD0, 0x20, 0x20} : Rgb{0xE0, 0xE0, 0xE0};
}

} // namespace

const char* IconResourceName(uint32_t icon) {
    switch (icon) {
    case kIconTextBox:
        return "textBoxBmp";
    case kIconUnsupported:
        return "unsupportedFeatureBmp";
    default:
        return nullptr;
    }
}

bool MakeIconBmp(uint32_t icon, std::vector<uint8_t>* bmp) {
    if (!bmp || !IconResourceName(icon))
        return false;
    constexpr unsigned side = kIconSizePoints;
    // With a side of 16 a row is 48 bytes, already a multiple of 4; the file is then 54 + 48 * 16
    // = 822 bytes.
    constexpr unsigned rowBytes = (side * 3 + 3) / 4 * 4; // rows are padded to 4 bytes
    constexpr unsigned pixelOffset = 14 + 40;
    constexpr unsigned fileSize = pixelOffset + rowBytes * side;
    bmp->clear();
    bmp->reserve(fileSize);
    // BITMAPFILEHEADER
    bmp->push_back('B');
    bmp->push_back('M');
    Put32(bmp, fileSize);
    Put32(bmp, 0);
    Put32(bmp, pixelOffset);
    // BITMAPINFOHEADER: bottom-up rows, 24 bits, uncompressed, 72 dpi (2835 pixels a metre).
    Put32(bmp, 40);
    Put32(bmp, side);
    Put32(bmp, side);
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, rowBytes * side);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (unsigned row = 0; row < side; ++row) {
        // The file's first row is the picture's bottom one: row 0 takes y = 15.
        const unsigned y = side - 1 - row;
        for (unsigned x = 0; x < side; ++x) {
            const Rgb c = IconPixel(icon, x, y);
            bmp->push_back(c.b);
            bmp->push_back(c.g);
            bmp->push_back(c.r);
        }
        for (unsigned pad = side * 3; pad < rowBytes; ++pad)
            bmp->push_back(0);
    }
    return true;
}

unsigned ScreenScale() {
    const char* text = std::getenv("OSTX_SCREEN_SCALE");
    if (!text)
        return 1;
    unsigned scale = 0;
    const char* end = text + std::strlen(text);
    // The whole string must be digits: "2" gives 2, while "2x", "+2", an empty string, "0" and "9"
    // all give 1.
    const auto [at, ec] = std::from_chars(text, end, scale);
    return ec == std::errc() && at == end && scale >= 1 && scale <= 8 ? scale : 1;
}

void IconDimensions(uint32_t icon, unsigned scale, int* width, int* height) {
    const int side = IconResourceName(icon) ? int(kIconSizePoints * scale) : 0;
    if (width)
        *width = side;
    if (height)
        *height = side;
}
