/*
 * Computes zlib's CRC-32 over a picture's colour bytes alone: each row is packed to three bytes
 * per pixel first, so neither row padding nor a pixel's top byte affects the result.
 */
#include "pixel-crc.h"

#include <zlib.h>

#include <cstddef>
#include <vector>

uint32_t RgbPixelCrc(const void* pixels, int rowBytes, int width, int height) {
    if (!pixels || width <= 0 || height <= 0)
        return 0;
    const auto* data = static_cast<const uint8_t*>(pixels);
    std::vector<uint8_t> row(size_t(width) * 3);
    uLong crc = crc32(0, nullptr, 0);
    for (int y = 0; y < height; ++y) {
        // rowBytes is the distance between row starts in bytes, whatever the width.
        const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(rowBytes));
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = uint8_t(px[x] >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(px[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(px[x]);
        }
        crc = crc32(crc, row.data(), uInt(row.size()));
    }
    return uint32_t(crc);
}
