// The pixel checksum that `--no-write` renders print: what a PNG decoder hands out of the same
// picture, so a test can compare it with a decoded file.
#pragma once

#include <cstdint>

/// CRC-32 of 32-bit pixels (0x00RRGGBB) as red, green, blue bytes row by row; 0 without pixels.
uint32_t RgbPixelCrc(const void* pixels, int rowBytes, int width, int height);
