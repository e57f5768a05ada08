// Canvas text: choosing the font, drawing characters glyph by glyph with the text anchor
// applied, and measuring them exactly as they are drawn.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/font-quartz.h"
#include "platform/context.h"

namespace {

/// A size in twips under the canvas's scaling, worked out in floating point so that ratios
/// below 1 shrink text instead of losing it. A ratio that is not positive leaves the size.
int ScaledTwips(uint32_t twips, DRatio scaling) {
    // A double holds every uint32_t exactly, so nothing is lost before the ratio is applied. At
    // 3/4, 240 twips give 180; at 1/2, 241 twips give 120.5, which the cast below cuts to 120.
    double size = twips;
    if (scaling.numerator > 0 && scaling.denominator > 0)
        size = size * scaling.numerator / scaling.denominator;
    // A request can reach 4294967295, more than an int holds, and converting an out-of-range
    // double to int is undefined, so large sizes stop at INT_MAX.
    return size >= INT_MAX ? INT_MAX : int(size);
}

// Names with the same encoding and byte length are decided by their bytes alone, without IsEqual;
// only other pairs go to IsEqual. Two empty names count as equal before either pointer is looked
// at.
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
    // The conversion is done on the caller's own string, and the pointer answered is taken from
    // it, so the units must be used before the text is changed again. The count is in UTF-16
    // units: a character outside the basic plane counts as two.
    OSTX_TRY(text->Convert(VString::kEncodeUTF16LE));
    *units = text->GetWideStringPointer();
    *count = text->GetNumBytes() / 2;
    return kResultOk;
}

} // namespace

// Caches the offset that DrawGlyph and DrawCharsAt add to y, so it must be refreshed after the
// font or its size changes. It is rounded down: 9.7 becomes 9 and -2.3 becomes -3. Without a font
// or state, or when the font reports an error, the offset is 0.
void DCanvasQuartz::UpdateAnchorAdvance() {
    float advance = 0.0f;
    if (m_currentFont != nullptr && m_state != nullptr &&
        m_currentFont->GetVerticalAdvanceForAlignment(m_state->textAnchor, &advance) == 0)
        m_anchorAdvance = std::floor(advance);
    else
        m_anchorAdvance = 0.0f;
}

// Gives back the current font, if there is one, and leaves the canvas without any. Calling it
// twice is harmless, because the pointer is cleared.
ResultCode DCanvasQuartz::ReleaseFont() {
    if (m_currentFont != nullptr)
        m_currentFont->ReleaseFont();
    m_currentFont = nullptr;
    return kResultOk;
}

ResultCode DCanvasQuartz::SetFont(const DFontSpec& request, bool* exact) {
    DFontSpec twips = request;
    // A point is 20 twips, so 12 points become 240. Sizes above UINT32_MAX / 20 would wrap round
    // to a small number when multiplied, so they are pinned to the largest value.
    twips.size = request.size > UINT32_MAX / 20 ? UINT32_MAX : request.size * 20;
    return SetFontInTwips(twips, exact);
}

ResultCode DCanvasQuartz::SetFontInTwips(const DFontSpec& request, bool* exact) {
    if (m_state == nullptr)
        return kErrBadArgument;
    DGraphicsState& s = *m_state;
    // The comparison is with the request as stored, before scaling. A request without a face name
    // never counts as unchanged and goes through font mapping again.
    const bool unchanged =
        m_currentFont != nullptr && request.charSet == s.charSet && request.family == s.family &&
        request.size == s.size && request.bold == s.bold && request.italic == s.italic &&
        request.horizontalScale == s.horizontalScale && request.faceName != nullptr &&
        s.faceName != nullptr && SameName(*request.faceName, *s.faceName);
    if (unchanged) {
        // The font stays; its attributes may have been changed by another user of it.
        OSTX_TRY(m_currentFont->SetBold(request.bold));
        OSTX_TRY(m_currentFont->SetItalics(request.italic));
        OSTX_TRY(m_currentFont->SetHorizontalScaleFactor(request.horizontalScale));
        // The size is set again even though the request is equal, because the canvas's scaling may
        // differ from when the font was loaded.
        OSTX_TRY(m_currentFont->SetSizeInTwips(ScaledTwips(request.size, s.scaling)));
        UpdateAnchorAdvance();
        return kResultOk;
    }

    if (exact == nullptr)
        return kErrBadArgument;
    *exact = false;
    if (m_fontManager == nullptr)
        return kErrFontCreate;
    unsigned index = kNoFontIndex;
    // A font that cannot be mapped is replaced by the one at index 0, so an unknown name still
    // gives text. Other errors are handed up, but only if an index was delivered with them.
    ResultCode rc = m_fontManager->MapFont(request, &index, exact);
    if (rc == kErrFontNotFound || index == kNoFontIndex)
        index = 0;
    else if (rc != 0)
        return rc;

    // The old font goes before the new one is loaded. If loading fails, the canvas has no font,
    // and the null pointer makes the next equal request load again instead of taking the short
    // path above.
    OSTX_TRY(ReleaseFont());
    IZuvFont* font = nullptr;
    OSTX_TRY(m_fontManager->LoadFontFamily(index, &font));
    if (font == nullptr)
        return kErrFontCreate;
    m_currentFont = static_cast<DFontQuartz*>(font);

    if (request.faceName == nullptr) {
        if (s.faceName != nullptr)
            OSTX_TRY(s.faceName->SetString("", 0, VString::kEncodeWindows1252));
    } else {
        if (s.faceName == nullptr) {
            s.faceName = new (std::nothrow) VString;
            if (s.faceName == nullptr)
                return kErrCanvasPlatform;
        }
        // The state keeps its own copy of the name, so the comparison above does not depend on the
        // caller's string living on.
        OSTX_TRY(s.faceName->Copy(*request.faceName));
    }

    s.family = request.family;
    // The state records the requested size and the font receives the scaled one; storing the
    // scaled size would break the comparison with later requests and scale the text twice.
    s.size = request.size;
    OSTX_TRY(m_currentFont->SetSizeInTwips(ScaledTwips(request.size, s.scaling)));
    s.bold = request.bold;
    OSTX_TRY(m_currentFont->SetBold(request.bold));
    s.italic = request.italic;
    OSTX_TRY(m_currentFont->SetItalics(request.italic));
    s.horizontalScale = request.horizontalScale;
    OSTX_TRY(m_currentFont->SetHorizontalScaleFactor(request.horizontalScale));
    s.charSet = request.charSet;
    UpdateAnchorAdvance();
    return kResultOk;
}

// Selects a font directly by its font manager index, without the name mapping of SetFontInTwips.
// The font description in the state is not touched.
ResultCode DCanvasQuartz::SetFontAndAttributes(unsigned fontIndex, unsigned char, bool bold,
                                               bool italic) {
    if (m_fontManager == nullptr)
        return kErrFontCreate;
    OSTX_TRY(ReleaseFont());
    IZuvFont* font = nullptr;
    OSTX_TRY(m_fontManager->LoadFontFamily(fontIndex, &font));
    if (font == nullptr)
        return kErrFontCreate;
    m_currentFont = static_cast<DFontQuartz*>(font);
    OSTX_TRY(m_currentFont->SetBold(bold));
    OSTX_TRY(m_currentFont->SetItalics(italic));
    // The baseline offset belongs to the font now in use.
    UpdateAnchorAdvance();
    return kResultOk;
}

// Each output pointer may be null to skip that value. The description comes from the state and the
// metrics from the font, so under scaling the size answered is the requested one while ascent,
// descent and height are those of the scaled font.
ResultCode DCanvasQuartz::GetCurrentFontPropertiesInTwips(DFontSpec* request,
                                                          unsigned short* ascent,
                                                          unsigned short* descent,
                                                          unsigned short* height, bool* scalable) {
    if (m_state == nullptr)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    if (request != nullptr) {
        // The caller's string object is filled, not replaced. The stored name comes first, and the
        // font's own name serves only when the state has no name object.
        if (request->faceName != nullptr) {
            VString* name = request->faceName;
            name->Clear();
            if (m_state->faceName != nullptr) {
                rc = name->Copy(*m_state->faceName);
            } else if (m_currentFont != nullptr) {
                VString* fontName = nullptr;
                rc = m_currentFont->GetName(&fontName);
                if (rc == 0)
                    rc = name->Copy(*fontName);
                // GetName hands over a string that must be deleted here. This also runs after a
                // failure, where deleting a null pointer does nothing.
                delete fontName;
            }
            if (rc == 0 && name->GetNumBytes() == 0)
                rc = name->SetString("", 0, VString::kEncodeWindows1252);
        }
        request->family = m_state->family;
        request->size = m_state->size;
        request->bold = m_state->bold;
        request->italic = m_state->italic;
        request->horizontalScale = m_state->horizontalScale;
    }
    const bool wantsMetrics =
        scalable != nullptr || ascent != nullptr || descent != nullptr || height != nullptr;
    // The description can be read without a font; only the metrics need one. This check guards the
    // four font calls below.
    if (rc == 0 && wantsMetrics && m_currentFont == nullptr)
        rc = kErrBadArgument;
    if (rc == 0 && scalable != nullptr)
        rc = m_currentFont->GetIsScalable(scalable);
    if (rc == 0 && ascent != nullptr)
        rc = m_currentFont->GetAscent(ascent);
    if (rc == 0 && descent != nullptr)
        rc = m_currentFont->GetDescent(descent);
    if (rc == 0 && height != nullptr)
        rc = m_currentFont->GetAdvanceVert(height);
    return rc;
}

ResultCode DCanvasQuartz::GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                                   unsigned short* descent, unsigned short* height,
                                                   bool* scalable) {
    ResultCode rc = GetCurrentFontPropertiesInTwips(request, ascent, descent, height, scalable);
    // Rounds twips to the nearest point, halves upwards: 249 gives 12 and 250 gives 13.
    if (rc == 0 && request != nullptr)
        request->size = request->size / 20 + (request->size % 20 > 9 ? 1 : 0);
    return rc;
}

ResultCode DCanvasQuartz::DrawGlyph(unsigned short ch, DPoint* at, unsigned* width) {
    pf::Context* ctx = GetContext();
    // A canvas without a context draws nothing and reports success.
    if (ctx == nullptr)
        return kResultOk;
    if (at == nullptr || m_currentFont == nullptr || m_state == nullptr)
        return kErrBadArgument;
    const float* m = m_state->textMatrix;
    pf::SetTextMatrix(ctx, {m[0], m[1], m[2], m[3], m[4], m[5]});
    // The anchor offset moves y to the line the font draws on: y 100 with an offset of 9 draws at
    // 109. The caller's point is left as it was.
    DPoint origin{at->x, int32_t(std::trunc(at->y + m_anchorAdvance))};
    ResultCode rc = m_currentFont->DrawCharacterAtPoint(ctx, &origin, ch);
    // The width is asked for only after the glyph is drawn, so a failed measurement still leaves
    // the glyph on the canvas.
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
    if (width == nullptr || m_currentFont == nullptr)
        return kErrBadArgument;
    return m_currentFont->GetHorizontalAdvanceForChar(ch, width);
}

// DrawGlyph, DrawCharsAt, GetTextCharsBounds and GetCharsInWidth all take their widths from here,
// which keeps measured and drawn text in step.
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
    // Comparing with total - start avoids the wrap that start + count could have. With 10 units
    // and start 8, a count of 2 passes and 3 is refused.
    if (start > total || count > total - start)
        return kErrBadArgument;
    pf::Context* ctx = GetContext();
    if (ctx == nullptr || count == 0)
        return kResultOk;
    if (m_currentFont == nullptr || m_state == nullptr)
        return kErrBadArgument;
    // Positions are those of drawing glyph by glyph: each character starts at the ceiling of
    // the sum of the advances before it. The characters then go to the font in runs, which
    // the platform draws far faster than one glyph per call.
    const int32_t y = ClampToInt32(std::trunc(double(at->y) + m_anchorAdvance));
    const float* m = m_state->textMatrix;
    constexpr unsigned kChunk = 256;
    int32_t xs[kChunk];
    double sum = at->x;
    int32_t x = at->x;
    // The sum and x carry over from one run to the next, so the split does not show: 600
    // characters go out as runs of 256, 256 and 88.
    for (unsigned done = 0; done < count;) {
        const unsigned n = std::min(kChunk, count - done);
        const uint16_t* chars = units + start + done;
        unsigned ready = n;
        ResultCode widthRc = kResultOk;
        for (unsigned k = 0; k < n; ++k) {
            xs[k] = x;
            unsigned w = 0;
            if ((widthRc = GetUCharPixWidth(chars[k], &w)) != kResultOk) {
                ready = k + 1; // this one is drawn before its failure is handed up
                break;
            }
            sum += w;
            x = ClampToInt32(std::ceil(sum));
        }
        // The font scales the context's text matrix for its size: start from the state's.
        pf::SetTextMatrix(ctx, {m[0], m[1], m[2], m[3], m[4], m[5]});
        OSTX_TRY(m_currentFont->DrawCharacterRun(ctx, chars, xs, ready, y));
        // Checked only after the run is drawn, so the characters up to the failing one appear just
        // as they would through DrawGlyph.
        OSTX_TRY(widthRc);
        done += n;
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
    // A range past the end is cut to the text, not refused as in DrawCharsAt. Writing i - start <
    // count cannot overflow, so a count of UINT_MAX measures to the end. After a failure, width
    // holds the sum up to that character.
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
    // With three characters of width 5 and a width of 10, the count is 1: the second brings the
    // run to exactly 10, which is no longer narrower.
    for (unsigned i = start; i < total && sum < width; ++i) {
        unsigned w = 0;
        OSTX_TRY(GetUCharPixWidth(units[i], &w));
        sum += w;
        if (sum < width)
            ++*count;
    }
    return kResultOk;
}
