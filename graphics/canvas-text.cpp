// Canvas text: choosing the font, drawing characters glyph by glyph with the text anchor
// applied, and measuring them exactly as they are drawn.
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/font-quartz.h"

namespace {

/// A size in twips under the canvas's scaling, worked out in floating point so that ratios
/// below 1 shrink text instead of losing it. A ratio that is not positive leaves the size.
int ScaledTwips(uint32_t twips, DRatio scaling) {
    double size = twips;
    if (scaling.numerator > 0 && scaling.denominator > 0)
        size = size * scaling.numerator / scaling.denominator;
    return size >= INT_MAX ? INT_MAX : int(size);
}

bool SameName(const VString& a, const VString& b) {
    if (a.GetEncoding() == b.GetEncoding() && a.GetNumBytes() == b.GetNumBytes()) {
        const char *an = nullptr, *bn = nullptr;
        const uint16_t *aw = nullptr, *bw = nullptr;
        a.GetStringPointer(&an, &aw);
        b.GetStringPointer(&bn, &bw);
        const void* ap = an != nullptr ? static_cast<const void*>(an) : aw;
        const void* bp = bn != nullptr ? static_cast<const void*>(bn) : bw;
        return a.GetNumBytes() == 0 ||
               (ap != nullptr && bp != nullptr && std::memcmp(ap, bp, a.GetNumBytes()) == 0);
    }
    return a.IsEqual(b, true);
}

/// Brings a text to UTF-16 and answers its units.
ResultCode WideUnits(VString* text, const uint16_t** units, unsigned* count) {
    OSTX_TRY(text->Convert(VString::kEncodeUTF16LE));
    *units = text->GetWideStringPointer();
    *count = text->GetNumBytes() / 2;
    return kResultOk;
}

} // namespace

void DCanvasQuartz::UpdateAnchorAdvance() {
    float advance = 0.0f;
    if (currentFont_ != nullptr && state_ != nullptr &&
        currentFont_->GetVerticalAdvanceForAlignment(state_->textAnchor, &advance) == 0)
        anchorAdvance_ = std::floor(advance);
    else
        anchorAdvance_ = 0.0f;
}

ResultCode DCanvasQuartz::ReleaseFont() {
    if (currentFont_ != nullptr)
        currentFont_->ReleaseFont();
    currentFont_ = nullptr;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetFont(const DFontSpec& request, bool* exact) {
    DFontSpec twips = request;
    twips.size = request.size > UINT32_MAX / 20 ? UINT32_MAX : request.size * 20;
    return SetFontInTwips(twips, exact);
}

ResultCode DCanvasQuartz::SetFontInTwips(const DFontSpec& request, bool* exact) {
    if (state_ == nullptr)
        return kErrBadArgument;
    DGraphicsState& s = *state_;
    const bool unchanged =
        currentFont_ != nullptr && request.charSet == s.charSet && request.family == s.family &&
        request.size == s.size && request.bold == s.bold && request.italic == s.italic &&
        request.horizontalScale == s.horizontalScale && request.faceName != nullptr &&
        s.faceName != nullptr && SameName(*request.faceName, *s.faceName);
    if (unchanged) {
        // The font stays; its attributes may have been changed by another user of it.
        OSTX_TRY(currentFont_->SetBold(request.bold));
        currentFont_->SetItalics(request.italic);
        currentFont_->SetHorizontalScaleFactor(request.horizontalScale);
        currentFont_->SetSizeInTwips(ScaledTwips(request.size, s.scaling));
        UpdateAnchorAdvance();
        return kResultOk;
    }

    if (exact == nullptr)
        return kErrBadArgument;
    *exact = false;
    if (fontManager_ == nullptr)
        return kErrFontCreate;
    unsigned index = kNoFontIndex;
    ResultCode rc = fontManager_->MapFont(request, &index, exact);
    if (rc == kErrFontNotFound || index == kNoFontIndex)
        index = 0;
    else if (rc != 0)
        return rc;

    ReleaseFont();
    IZuvFont* font = nullptr;
    OSTX_TRY(fontManager_->LoadFontFamily(index, &font));
    if (font == nullptr)
        return kErrFontCreate;
    currentFont_ = static_cast<DFontQuartz*>(font);

    if (request.faceName == nullptr) {
        if (s.faceName != nullptr)
            OSTX_TRY(s.faceName->SetString("", 0, VString::kEncodeWindows1252));
    } else {
        if (s.faceName == nullptr) {
            s.faceName = new (std::nothrow) VString;
            if (s.faceName == nullptr)
                return kErrCanvasPlatform;
        }
        OSTX_TRY(s.faceName->Copy(*request.faceName));
    }

    s.family = request.family;
    s.size = request.size;
    OSTX_TRY(currentFont_->SetSizeInTwips(ScaledTwips(request.size, s.scaling)));
    s.bold = request.bold;
    OSTX_TRY(currentFont_->SetBold(request.bold));
    s.italic = request.italic;
    OSTX_TRY(currentFont_->SetItalics(request.italic));
    s.horizontalScale = request.horizontalScale;
    OSTX_TRY(currentFont_->SetHorizontalScaleFactor(request.horizontalScale));
    s.charSet = request.charSet;
    UpdateAnchorAdvance();
    return kResultOk;
}

ResultCode DCanvasQuartz::SetFontAndAttributes(unsigned fontIndex, unsigned char, bool bold,
                                               bool italic) {
    if (fontManager_ == nullptr)
        return kErrFontCreate;
    ReleaseFont();
    IZuvFont* font = nullptr;
    OSTX_TRY(fontManager_->LoadFontFamily(fontIndex, &font));
    if (font == nullptr)
        return kErrFontCreate;
    currentFont_ = static_cast<DFontQuartz*>(font);
    OSTX_TRY(currentFont_->SetBold(bold));
    OSTX_TRY(currentFont_->SetItalics(italic));
    // The baseline offset belongs to the font now in use.
    UpdateAnchorAdvance();
    return kResultOk;
}

ResultCode DCanvasQuartz::GetCurrentFontPropertiesInTwips(DFontSpec* request,
                                                          unsigned short* ascent,
                                                          unsigned short* descent,
                                                          unsigned short* height, bool* scalable) {
    if (state_ == nullptr)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    if (request != nullptr) {
        if (request->faceName != nullptr) {
            VString* name = request->faceName;
            name->Clear();
            if (state_->faceName != nullptr) {
                rc = name->Copy(*state_->faceName);
            } else if (currentFont_ != nullptr) {
                VString* fontName = nullptr;
                rc = currentFont_->GetName(&fontName);
                if (rc == 0)
                    rc = name->Copy(*fontName);
                delete fontName;
            }
            if (rc == 0 && name->GetNumBytes() == 0)
                rc = name->SetString("", 0, VString::kEncodeWindows1252);
        }
        request->family = state_->family;
        request->size = state_->size;
        request->bold = state_->bold;
        request->italic = state_->italic;
        request->horizontalScale = state_->horizontalScale;
    }
    const bool wantsMetrics =
        scalable != nullptr || ascent != nullptr || descent != nullptr || height != nullptr;
    if (rc == 0 && wantsMetrics && currentFont_ == nullptr)
        rc = kErrBadArgument;
    if (rc == 0 && scalable != nullptr)
        rc = currentFont_->GetIsScalable(scalable);
    if (rc == 0 && ascent != nullptr)
        rc = currentFont_->GetAscent(ascent);
    if (rc == 0 && descent != nullptr)
        rc = currentFont_->GetDescent(descent);
    if (rc == 0 && height != nullptr)
        rc = currentFont_->GetAdvanceVert(height);
    return rc;
}

ResultCode DCanvasQuartz::GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                                   unsigned short* descent, unsigned short* height,
                                                   bool* scalable) {
    ResultCode rc = GetCurrentFontPropertiesInTwips(request, ascent, descent, height, scalable);
    if (rc == 0 && request != nullptr)
        request->size = request->size / 20 + (request->size % 20 > 9 ? 1 : 0);
    return rc;
}

ResultCode DCanvasQuartz::DrawGlyph(unsigned short ch, DPoint* at, unsigned* width) {
    pf::Context* ctx = GetContext();
    if (ctx == nullptr)
        return kResultOk;
    if (at == nullptr || currentFont_ == nullptr || state_ == nullptr)
        return kErrBadArgument;
    const float* m = state_->textMatrix;
    pf::SetTextMatrix(ctx, {m[0], m[1], m[2], m[3], m[4], m[5]});
    DPoint origin{at->x, int32_t(std::trunc(at->y + anchorAdvance_))};
    ResultCode rc = currentFont_->DrawCharacterAtPoint(ctx, &origin, ch);
    if (rc == 0 && width != nullptr)
        rc = GetUCharPixWidth(ch, width);
    return rc;
}

ResultCode DCanvasQuartz::DrawUCharAt(unsigned short ch, DPoint* at) {
    if (at == nullptr)
        return kErrBadArgument;
    DPoint copy = *at;
    return DrawGlyph(ch, &copy, nullptr);
}

ResultCode DCanvasQuartz::GetGlyphPixWidth(unsigned short ch, unsigned* width) {
    if (width == nullptr || currentFont_ == nullptr)
        return kErrBadArgument;
    return currentFont_->GetHorizontalAdvanceForChar(ch, width);
}

ResultCode DCanvasQuartz::GetUCharPixWidth(unsigned short ch, unsigned* width) {
    if (width == nullptr)
        return kErrBadArgument;
    return GetGlyphPixWidth(ch, width);
}

ResultCode DCanvasQuartz::DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) {
    if (text == nullptr || at == nullptr)
        return kErrBadArgument;
    const uint16_t* units = nullptr;
    unsigned total = 0;
    OSTX_TRY(WideUnits(text, &units, &total));
    if (start > total || count > total - start)
        return kErrBadArgument;
    double sum = at->x;
    int32_t x = at->x;
    for (unsigned i = 0; i < count; ++i) {
        unsigned w = 0;
        DPoint p{x, at->y};
        OSTX_TRY(DrawGlyph(units[start + i], &p, &w));
        sum += w;
        x = int32_t(std::ceil(sum));
    }
    return kResultOk;
}

ResultCode DCanvasQuartz::GetTextCharsBounds(VString* text, unsigned start, unsigned count,
                                             unsigned* width) {
    if (text == nullptr || width == nullptr)
        return kErrBadArgument;
    *width = 0;
    const uint16_t* units = nullptr;
    unsigned total = 0;
    OSTX_TRY(WideUnits(text, &units, &total));
    double sum = 0;
    ResultCode rc = kResultOk;
    for (unsigned i = start; i < total && i - start < count; ++i) {
        unsigned w = 0;
        rc = GetUCharPixWidth(units[i], &w);
        if (rc != 0)
            break;
        sum += w;
    }
    *width = unsigned(std::ceil(sum));
    return rc;
}

ResultCode DCanvasQuartz::GetCharsInWidth(VString* text, unsigned start, unsigned width,
                                          unsigned* count) {
    if (text == nullptr || count == nullptr)
        return kErrBadArgument;
    *count = 0;
    const uint16_t* units = nullptr;
    unsigned total = 0;
    OSTX_TRY(WideUnits(text, &units, &total));
    if (width == 0)
        return kResultOk;
    // Counts every character after which the run is still narrower than width. Widths are
    // never negative, so the count cannot grow once the run has reached the width.
    uint64_t sum = 0;
    for (unsigned i = start; i < total && sum < width; ++i) {
        unsigned w = 0;
        OSTX_TRY(GetUCharPixWidth(units[i], &w));
        sum += w;
        if (sum < width)
            ++*count;
    }
    return kResultOk;
}
