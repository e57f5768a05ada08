/*
 * Converts colours between RGB bytes and hue, saturation and luminance, and builds tinting,
 * shading and blending on top. A tint goes through rgb_to_hsl, moves the luminance and comes back
 * through hsl_to_rgb, whereas negative shades and blends work on the red, green and blue bytes
 * directly. The functions share no state. Results are truncated, not rounded, so a round trip can
 * lower a channel by one.
 */
#include "sheet/formats/xlx-colors.h"

namespace {

// One channel of the HSL to RGB conversion. The constants are the decimals the format's
// producers use, not exact thirds and sixths, so that colours come out byte for byte the same.
uint8_t HslChannel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    double v;
    if (t < 0.16667)
        v = (p + (q - p) * 6 * t) * 255;
    else if (t < 0.5)
        v = q * 255;
    else if (t < 0.6667)
        v = (p + (q - p) * (0.6667 - t) * 6) * 255;
    else
        v = p * 255;
    // Truncated to the low byte; a value outside what a byte holds (only from a hue or
    // luminance outside its range) must not reach an out-of-range conversion.
    if (!(v >= 0) || v >= 4294967296.0)
        return 0;
    return uint8_t(uint32_t(v));
}

// Clamps, unlike HslChannel: anything not above 0, NaN included, gives 0, and 255 or more gives
// 255.
uint8_t ColourChannel(double v) {
    if (!(v > 0))
        return 0;
    return v >= 255 ? 255 : uint8_t(v);
}

} // namespace

void rgb_to_hsl(DHSLValue* out, const DRGBValue& colour) {
    const double r = colour.red / 255.0, g = colour.green / 255.0, b = colour.blue / 255.0;
    double max = r, min = r;
    if (g > max)
        max = g;
    if (b > max)
        max = b;
    if (g < min)
        min = g;
    if (b < min)
        min = b;
    const double d = max - min;
    double hue = 0;
    if (max != min) {
        // With red largest and blue above green the angle is negative, so a full turn is added:
        // red 1, green 0, blue 0.5 gives -30 + 360 = 330.
        if (max == r)
            hue = (g - b) * 60 / d + (g < b ? 360 : 0);
        else if (max == g)
            hue = (b - r) * 60 / d + 120;
        else
            hue = (r - g) * 60 / d + 240;
    }
    const double lum = (max + min) * 0.5;
    double sat = 0;
    // Greys skip the division; this covers white, whose divisor would be 0.
    if (lum != 0 && max != min)
        sat = d / (lum < 0.5 ? 2 * lum : 2 - 2 * lum);
    *out = DHSLValue{hue, sat, lum};
}

void hsl_to_rgb(DRGBValue* out, const DHSLValue& hsl) {
    const double lum = hsl.luminance, sat = hsl.saturation;
    if (sat == 0) {
        const double v = lum * 255;
        const uint8_t c = (v >= 0 && v < 256) ? uint8_t(int32_t(v)) : 0;
        out->red = out->green = out->blue = c;
        return;
    }
    const double q = lum < 0.5 ? lum * (1 + sat) : lum + sat - lum * sat;
    const double p = 2 * lum - q;
    const double h = hsl.hue / 360;
    out->extra = 255;
    out->red = HslChannel(p, q, h + 0.3333);
    out->green = HslChannel(p, q, h);
    out->blue = HslChannel(p, q, h - 0.3333);
}

// With n = 7, step 1 gives about -0.2 and step 7 gives 1.
double calc_shade_tint_percent(int32_t i, int32_t n) {
    if (i == 0 || n == 0)
        return 0;
    return i * 1.4 / n - 0.4;
}

DRGBValue tint_color(DRGBValue colour, double x) {
    DHSLValue hsl;
    rgb_to_hsl(&hsl, colour);
    // From luminance 0.5, x = 0.4 gives 0.7 and x = -0.4 gives 0.3.
    hsl.luminance = x >= 0 ? hsl.luminance * (1 - x) + x : hsl.luminance * (1 + x);
    DRGBValue out = colour;
    hsl_to_rgb(&out, hsl);
    // hsl_to_rgb may have set the leading byte to 255.
    out.extra = colour.extra;
    return out;
}

DRGBValue shade_or_tint_color(DRGBValue colour, double x) {
    if (x < 0) {
        colour.red = ColourChannel(colour.red * (1 + x));
        colour.green = ColourChannel(colour.green * (1 + x));
        colour.blue = ColourChannel(colour.blue * (1 + x));
        return colour;
    }
    if (x > 0)
        return tint_color(colour, x);
    return colour;
}

DRGBValue blend_colors(DRGBValue colour, DRGBValue other, double w) {
    colour.red = ColourChannel(other.red * w + colour.red * (1 - w));
    colour.green = ColourChannel(other.green * w + colour.green * (1 - w));
    colour.blue = ColourChannel(other.blue * w + colour.blue * (1 - w));
    return colour;
}
