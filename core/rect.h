// Small shared records: rectangles, points, scaling ratios and colours.
#pragma once

#include <cstdint>

struct DRect {
    int32_t x, y, width, height;
};
/// The rectangle of the module interfaces: the same four integers.
struct ost_rect {
    int32_t x, y, width, height;
};
struct DPoint {
    int32_t x, y;
};
/// A scale factor numerator / denominator.
struct DRatio {
    int32_t numerator, denominator;
};
/// A colour: an extra byte first (in raster pictures a transparency: 0 opaque, 255 transparent,
/// or a marker), then red, green, blue. Comparisons look at the last three bytes.
struct DRGBValue {
    uint8_t extra, red, green, blue;
};

/// Converts a double to int32_t towards zero, saturating outside the range (NaN gives 0):
/// coordinates computed from a file's values may lie anywhere.
int32_t ClampToInt32(double v);

void DRectSetRectangle(DRect* r, int32_t x, int32_t y, int32_t width, int32_t height);
void DRectCopyRectangle(DRect* r, const DRect& from);
void DRectGetUnion(const DRect& a, const DRect& b, DRect* out);
void DRectGetIntersection(const DRect& a, const DRect& b, DRect* out);
void DRectNormalizeRectangle(DRect* r);
bool DRectPointInRectangle(int32_t x, int32_t y, const DRect& r);
void OstRectSetRectangle(ost_rect* r, int32_t x, int32_t y, int32_t width, int32_t height);
void OstRectCopyRectangle(ost_rect* r, const ost_rect& from);
void OstRectGetUnion(const ost_rect& a, const ost_rect& b, ost_rect* out);
