// The slide renderer's fonts: a model's font id to a loaded font, and a character run's
// attributes onto the canvas.
#include <algorithm>
#include <cstdlib>

#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/font.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-records.h"
#include "slides/engine/slide-rendering-text-imp.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_rendering_fonts {

/// The first name buffer asked for; grown while the model reports a cut name.
constexpr uint32_t kFirstNameBytes = 68;
/// The most a model's 16-bit buffer size can say.
constexpr uint32_t kMostNameBytes = 0xFFFE;
/// The code of a name cut to the buffer (both models use it).
constexpr ResultCode kNameCut = 0x07372CFC;
/// Sizes beyond this are drawn at it: no slide shows larger text, and a damaged size must not
/// make the canvas build a face thousands of pixels high.
constexpr uint32_t kMostPixelSize = 2048;

} // namespace slide_rendering_fonts

uint32_t PptRunPixelSize(const PowerPointCharFormat& format, DRatio ratio) {
    if (!(format.mask & kPptCharSize) || ratio.denominator <= 0 || ratio.numerator < 0)
        return 12;
    const int64_t pixels = int64_t(format.size) * 8 * ratio.numerator / ratio.denominator;
    if (pixels < 1)
        return 1;
    return uint32_t(std::min<int64_t>(pixels, slide_rendering_fonts::kMostPixelSize));
}

int32_t PptScaleLength(int64_t value, DRatio ratio) {
    if (ratio.denominator == 0)
        return 0;
    const int64_t v = value * ratio.numerator / ratio.denominator;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

ResultCode DPowerPointSlideRendering::FetchFontName(uint16_t fontId, VString* name,
                                                    uint16_t* kind) {
    using namespace slide_rendering_fonts;
    name->Clear();
    *kind = 0;
    if (!m_provider)
        return kErrCannotHandle;
    // Names have no fixed bound (a package may carry any typeface name), so the buffer grows
    // until the whole name fits instead of handing a cut name to the font manager.
    uint32_t bytes = kFirstNameBytes;
    for (;;) {
        auto* buffer = static_cast<uint16_t*>(std::calloc(bytes / 2, sizeof(uint16_t)));
        if (!buffer)
            return kErrNoMemory;
        uint16_t charSet = 0, pitch = 0, family = 0;
        const ResultCode rc =
            m_provider->GetFontInfo(fontId, &charSet, &pitch, &family, buffer, uint16_t(bytes));
        if (rc == kNameCut && bytes < kMostNameBytes) {
            std::free(buffer);
            bytes = std::min(bytes * 4, kMostNameBytes);
            continue;
        }
        if (rc != kResultOk && rc != kNameCut) {
            std::free(buffer);
            return rc;
        }
        uint32_t units = 0;
        while (units < bytes / 2 && buffer[units] != 0)
            ++units;
        const ResultCode set = name->SetString(buffer, units, VString::kEncodeUTF16LE);
        std::free(buffer);
        *kind = GetFontKindFromPptFontFamily(family);
        return set;
    }
}

ResultCode DPowerPointSlideRendering::GetFontByPptID(uint16_t fontId, IZuvFont** font,
                                                     bool* substituted) {
    if (!font || !substituted)
        return kErrBadArgument;
    *font = nullptr;
    *substituted = true;
    auto fallBack = [&]() -> ResultCode {
        if (!m_defaultFont)
            return kErrFontNotFound;
        m_defaultFont->AddRefFont();
        *font = m_defaultFont;
        *substituted = true;
        return kResultOk;
    };
    VString name;
    uint16_t kind = 0;
    if (!m_fontManager || FetchFontName(fontId, &name, &kind) != kResultOk || name.IsEmpty())
        return fallBack();
    DFontSpec spec{&name, IZuvFontManager::kWestern, int32_t(kind), 10, false, false, 1.0f};
    unsigned index = 0;
    bool exact = false;
    if (m_fontManager->MapFont(spec, &index, &exact) != kResultOk)
        return fallBack();
    IZuvFont* loaded = nullptr;
    if (m_fontManager->LoadFontFamily(index, &loaded) != kResultOk || !loaded)
        return fallBack();
    *font = loaded;
    *substituted = !exact;
    return kResultOk;
}

ResultCode DPowerPointSlideRendering::SetCharAttsGivenCharFmt(const PowerPointCharFormat* format,
                                                              IZuvFontManager::CharacterSet charSet,
                                                              DRatio ratio) {
    if (!format)
        return kErrBadArgument;
    if (!m_canvas)
        return kErrCannotHandle;
    const uint16_t fontId = (format->mask & kPptCharFont) ? format->font : 0;
    // A block's runs share a few fonts: their names are fetched once per block.
    VString own;
    VString* name = &own;
    uint16_t kind = 0;
    bool found = false;
    PrvFontName* kept = nullptr;
    if (m_textPass) {
        for (PrvFontName& entry : m_textPass->fontNames)
            if (entry.fontId == fontId)
                kept = &entry;
        if (!kept) {
            PrvFontName entry{fontId, 0, false, VString()};
            entry.found = FetchFontName(fontId, &entry.name, &entry.kind) == kResultOk;
            m_textPass->fontNames.push_back(std::move(entry));
            kept = &m_textPass->fontNames.back();
        }
        name = &kept->name;
        kind = kept->kind;
        found = kept->found;
    } else {
        found = FetchFontName(fontId, &own, &kind) == kResultOk;
    }
    const bool style = (format->mask & kPptCharStyle) != 0;
    DFontSpec spec{found && !name->IsEmpty() ? name : nullptr,
                   charSet,
                   int32_t(kind),
                   PptRunPixelSize(*format, ratio),
                   style && (format->style & 0x1) != 0,
                   style && (format->style & 0x2) != 0,
                   1.0f};
    if (format->mask & kPptCharColour) {
        DRGBValue colour{};
        if (m_canvas->GetForegroundColor(&colour) == kResultOk) {
            ISlide* slide = m_textPass ? m_textPass->slide : m_slide;
            const ShapeRenderData* shape = m_textPass ? m_textPass->shape : nullptr;
            // A colour that cannot be resolved leaves the canvas's colour as it was.
            if (slide &&
                GetColor(slide, shape, format->colour, kPptPropLineColor, &colour) == kResultOk)
                (void)m_canvas->SetForegroundColor(&colour);
        }
    }
    bool exact = false;
    return m_canvas->SetFont(spec, &exact);
}

} // namespace Brommel_Ostrane_Stagewell
