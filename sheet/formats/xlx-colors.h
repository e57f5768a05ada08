// Colour conversions and arithmetic shared by the package readers, the chart builders and the
// chart renderer: RGB to hue, saturation and luminance and back, and the tint, shade and blend
// steps that theme colours and chart styles are made of. Only the three colour bytes of a
// DRGBValue take part; the leading byte is left as it was unless a function says otherwise.
#pragma once

#include "core/rect.h"

#include <cstdint>

/// Hue in degrees (0 to 360), saturation and luminance from 0 to 1.
struct DHSLValue {
    double hue;
    double saturation;
    double luminance;
};

void rgb_to_hsl(DHSLValue* out, const DRGBValue& colour);
/// With saturation 0 only the three colour bytes are set; otherwise the leading byte becomes
/// 255. Channels are truncated to their low byte, so values outside 0..1 wrap rather than trap.
void hsl_to_rgb(DRGBValue* out, const DHSLValue& hsl);

/// The shade (below 0) or tint (above 0) for step i of n: i x 1.4 / n - 0.4, and 0 when i or n
/// is 0, so that n steps run from -0.4 up towards 1.
double calc_shade_tint_percent(int32_t i, int32_t n);
/// Moves the luminance towards white by x (0 to 1), or towards black for x below 0.
DRGBValue tint_color(DRGBValue colour, double x);
/// x below 0 scales each channel by 1 + x; x above 0 tints; 0 leaves the colour.
DRGBValue shade_or_tint_color(DRGBValue colour, double x);
/// Each channel becomes other x w + colour x (1 - w), truncated.
DRGBValue blend_colors(DRGBValue colour, DRGBValue other, double w);
