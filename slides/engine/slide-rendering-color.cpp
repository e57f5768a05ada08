// Colours of the models made drawable: plain and scheme colours go through the slide; a system
// colour index names another colour of the same shape, to which the [MS-ODRAW]
// OfficeArtCOLORREF modification (gray, darken, lighten, add, subtract, threshold, invert) is
// applied.
#include "slides/engine/slide-rendering.h"

#include <algorithm>

#include "graphics/canvas.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_rendering_color {

constexpr uint32_t kSchemeColour0 = 0x08000000;
constexpr uint8_t kSchemeFlag = 0x08;

/// Where a system colour index points: the slot, its property id and the colour used when the
/// shape does not give it.
struct SystemColourTarget {
    unsigned slot;
    uint16_t propertyId;
    uint32_t fallback; // 0x00BBGGRR
};

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kGray = 0x00808080;

bool Target(const ShapeRenderData* shape, uint8_t index, SystemColourTarget* out) {
    const SystemColourTarget fill{kPptSlotFillColor, kPptPropFillColor, kWhite};
    const SystemColourTarget line{kPptSlotLineColor, kPptPropLineColor, kBlack};
    switch (index) {
    case 0xF0:
    case 0xF4:
    case 0xF7:
    case 0xFF:
        *out = fill;
        return true;
    case 0xF1: {
        const PptShapeProperty* booleans = shape ? &shape->props[kPptSlotLineBooleans] : nullptr;
        const bool lineOn =
            booleans && (booleans->flags & kPptPropSet) && (booleans->value & 0x8) != 0;
        *out = lineOn ? line : fill;
        return true;
    }
    case 0xF2:
        *out = line;
        return true;
    case 0xF3:
        *out = SystemColourTarget{kPptSlotShadowColor, kPptPropShadowColor, kGray};
        return true;
    case 0xF5:
        *out = SystemColourTarget{kPptSlotFillBackColor, kPptPropFillBackColor, kWhite};
        return true;
    case 0xF6:
        *out = SystemColourTarget{kPptSlotLineBackColor, kPptPropLineBackColor, kWhite};
        return true;
    default:
        return false;
    }
}

uint8_t Modify(uint8_t x, uint32_t function, uint32_t p) {
    switch (function) {
    case 1: // darken
        return uint8_t(x * p / 256);
    case 2: // lighten
        return uint8_t((x * p + (255 - p) * 255) / 256);
    case 3: // add
        return uint8_t(std::min<uint32_t>(x + p, 255));
    case 4: // subtract
        return uint8_t(x > p ? x - p : 0);
    case 5: // reverse subtract
        return uint8_t(p > x ? p - x : 0);
    case 6: // threshold
        return x >= p ? 255 : 0;
    default:
        return x;
    }
}

void ApplyModification(uint32_t colour, DRGBValue* c) {
    if (colour & 0x8000) {
        const uint8_t gray = uint8_t((77u * c->red + 151u * c->green + 28u * c->blue) / 256);
        c->red = c->green = c->blue = gray;
    }
    const uint32_t function = (colour >> 8) & 0xF;
    const uint32_t p = (colour >> 16) & 0xFF;
    c->red = Modify(c->red, function, p);
    c->green = Modify(c->green, function, p);
    c->blue = Modify(c->blue, function, p);
    if (colour & 0x4000) {
        c->red = uint8_t(c->red - 128);
        c->green = uint8_t(c->green - 128);
        c->blue = uint8_t(c->blue - 128);
    }
    if (colour & 0x2000) {
        c->red = uint8_t(255 - c->red);
        c->green = uint8_t(255 - c->green);
        c->blue = uint8_t(255 - c->blue);
    }
}

bool IsSystemIndex(uint32_t colour) {
    const uint8_t high = uint8_t(colour >> 24);
    return high >= 0x01 && high <= 0x1B && (colour & 0x00FFFFFF) != 0 && (high & kSchemeFlag) == 0;
}

/// A plain or scheme colour through the slide; 0 is scheme colour 0 except under the fill back
/// colour, where it is black.
ResultCode ThroughSlide(ISlide* slide, uint32_t colour, uint16_t propertyId, DRGBValue* out) {
    if (colour == 0 && propertyId != kPptPropFillBackColor)
        colour = kSchemeColour0;
    DRGBValue c{};
    OSTX_TRY(slide->GetRGB(colour, &c.extra, &c.red, &c.green, &c.blue));
    *out = c;
    return kResultOk;
}

} // namespace slide_rendering_color

ResultCode DPowerPointSlideRendering::GetColor(ISlide* slide, const ShapeRenderData* shape,
                                               uint32_t colour, uint16_t propertyId,
                                               DRGBValue* out) {
    using namespace slide_rendering_color;
    if (!slide || !out)
        return kErrBadArgument;
    if (!IsSystemIndex(colour))
        return ThroughSlide(slide, colour, propertyId, out);

    DRGBValue found{};
    SystemColourTarget target{};
    if (!Target(shape, uint8_t(colour), &target)) {
        // An index the shape cannot answer: colour 0 under the property asked for.
        OSTX_TRY(ThroughSlide(slide, 0, propertyId, &found));
    } else if (!shape || !(shape->props[target.slot].flags & kPptPropSet)) {
        found = DRGBValue{0, uint8_t(target.fallback), uint8_t(target.fallback >> 8),
                          uint8_t(target.fallback >> 16)};
    } else {
        // One step only: a colour that names another system colour is not followed.
        OSTX_TRY(ThroughSlide(slide, shape->props[target.slot].value, target.propertyId, &found));
    }
    ApplyModification(colour, &found);
    *out = found;
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::SetForeground(ISlide* slide, const ShapeRenderData* shape,
                                                    uint32_t colour, uint16_t propertyId) {
    DRGBValue c{};
    OSTX_TRY(GetColor(slide, shape, colour, propertyId, &c));
    return m_canvas->SetForegroundColor(&c);
}

} // namespace Brommel_Ostrane_Stagewell
