// The two icons the layout draws in place of content it cannot show: a text box, and an
// unsupported object. They are small bitmaps made here, as BMP files (Windows DIB, 24 bits
// per pixel), of a fixed size in points; on the screen they take that size times the screen
// scale.
#pragma once

#include <cstdint>
#include <vector>

/// The icons by the identifiers the canvas manager uses.
enum LayoutIcon : uint32_t {
    kIconTextBox = 1,
    kIconUnsupported = 2,
};

/// The side of each (square) icon in points.
constexpr unsigned kIconSizePoints = 16;

/// The icon's resource name ("textBoxBmp", "unsupportedFeatureBmp"), or null for another id.
const char* IconResourceName(uint32_t icon);
/// The icon as the bytes of a BMP file; false (nothing written) for another id.
bool MakeIconBmp(uint32_t icon, std::vector<uint8_t>* bmp);
/// The screen's scale factor (device pixels per point) from the configuration: the
/// environment variable OSTX_SCREEN_SCALE, a whole number from 1 to 8; 1 when unset or invalid.
unsigned ScreenScale();
/// The icon's size in device pixels at `scale`; each output may be null. 0 for another id.
void IconDimensions(uint32_t icon, unsigned scale, int* width, int* height);
