// The grpprls of format changes: an edited DCharFormat or DParaFormat turned into the sprms that
// give each changed attribute.
#include <algorithm>
#include <cstring>

#include "core/byte-order.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"

namespace {

/// Appends sprms to a caller's buffer, failing (once, sticky) instead of passing its capacity.
class SprmWriter {
public:
    SprmWriter(uint8_t* out, uint16_t capacity) : m_out(out), m_capacity(capacity) {}
    void Byte(uint16_t code, unsigned v) {
        uint8_t b = uint8_t(v);
        Put(code, &b, 1);
    }
    void Word(uint16_t code, unsigned v) {
        uint8_t b[2];
        put_le16(uint16_t(v), b);
        Put(code, b, 2);
    }
    void Put(uint16_t code, const uint8_t* operand, unsigned n) {
        // The code takes 2 bytes besides the operand. With 6 of 10 bytes used, a Word fits exactly
        // and a Byte after it fails. Nothing is written for a sprm that does not fit, and shorter
        // ones after it are refused too.
        if (!m_ok || m_length + 2u + n > m_capacity) {
            m_ok = false;
            return;
        }
        put_le16(code, m_out + m_length);
        std::memcpy(m_out + m_length + 2, operand, n);
        m_length = uint16_t(m_length + 2 + n);
    }
    bool ok() const { return m_ok; }
    uint16_t length() const { return m_length; }

private:
    uint8_t* m_out;
    uint16_t m_capacity;
    uint16_t m_length = 0;
    bool m_ok = true;
};

// Does not check for room: the caller's list must hold one code for a character format and two for
// a paragraph format.
void AddRemove(uint16_t* list, uint16_t* count, uint16_t code) {
    if (list && count)
        list[(*count)++] = code;
}

} // namespace

// Writes sprms for the changed attributes and also edits the format itself: the size is clamped
// and a found font is stored in it. A failed font lookup does not stop the work, so an error can
// come back together with a filled buffer and its length.
ResultCode ComputeGrpprl(DCharFormat* f, ISprmInfoProvider* provider, uint8_t* out,
                         uint16_t* outLength, uint16_t outCapacity, uint16_t* removeList,
                         uint16_t* removeCount) {
    using A = DCharFormat;
    *outLength = 0;
    if (removeCount)
        *removeCount = 0;
    SprmWriter w(out, outCapacity);
    ResultCode result = 0;
    if (f->GetAttributeChange(A::kStyle))
        w.Word(Sprm::kCIstd, provider ? provider->GetIstdFromStyleIndex(f->m_style) : 10);
    // Must come before the kFont test below, because a name that is found sets that flag and the
    // font sprm is then written in this same call.
    if (f->GetAttributeChange(A::kFontName)) {
        VString name;
        result = name.Copy(f->m_fontName);
        unsigned index = 0;
        if (result == 0)
            result = provider ? provider->FindFont(&name, &index) : kErrMissingObject;
        if (result == 0) {
            f->m_font = uint16_t(index);
            f->SetAttributeChange(A::kFont, true);
        }
    }
    if (f->GetAttributeChange(A::kSize)) {
        // Sizes are in half-points, so the smallest value, 2, is one point.
        f->m_size = std::clamp<uint32_t>(f->m_size, 2, 3276);
        w.Word(Sprm::kCHps, f->m_size);
    }
    if (f->GetAttributeChange(A::kFont)) {
        w.Word(Sprm::kCRgFtc0, f->m_font);
        if (f->m_allScripts) {
            w.Word(Sprm::kCRgFtc2, f->m_font);
            w.Byte(Sprm::kCIdctHint, 0);
        }
    }
    if (f->GetAttributeChange(A::kBold))
        w.Byte(Sprm::kCFBold, f->m_bold);
    if (f->GetAttributeChange(A::kItalic))
        w.Byte(Sprm::kCFItalic, f->m_italic);
    if (f->GetAttributeChange(A::kStrike))
        w.Byte(Sprm::kCFStrike, f->m_strike);
    if (f->GetAttributeChange(A::kSmallCaps))
        w.Byte(Sprm::kCFSmallCaps, f->m_smallCaps);
    if (f->GetAttributeChange(A::kCaps))
        w.Byte(Sprm::kCFCaps, f->m_caps);
    if (f->GetAttributeChange(A::kDoubleStrike))
        w.Byte(Sprm::kCFDStrike, f->m_doubleStrike);
    // Both flags share one sprm. A position other than 1 or 2 is written as 0, which turns a
    // raised or lowered run back to normal.
    if (f->GetAttributeChange(A::kSuperscript) || f->GetAttributeChange(A::kSubscript)) {
        const int v = f->m_verticalPosition;
        w.Byte(Sprm::kCIss, v == 1 || v == 2 ? unsigned(v) : 0);
    }
    if (f->GetAttributeChange(A::kUnderline))
        w.Byte(Sprm::kCKul, f->m_underline);
    if (f->GetAttributeChange(A::kColor)) {
        // Sprms apply in order, so the palette index goes first and the full colour after it has
        // the last word.
        w.Byte(Sprm::kCIco, RGB2WdColorIdx(f->m_color));
        uint8_t ref[4];
        ColorRefFromRgb(f->m_color, ref);
        w.Put(Sprm::kCCv, ref, 4);
    }
    if (f->GetAttributeChange(A::kBackground)) {
        // No highlight is expressed by asking the caller to remove the sprm. A caller that passes
        // no list gets no sign of it in the output.
        if (f->m_highlight != A::kNoHighlight)
            w.Byte(Sprm::kCHighlight, RGB2WdColorIdx(f->m_highlight));
        else
            AddRemove(removeList, removeCount, Sprm::kCHighlight);
        const unsigned fore = RGB2WdColorIdx(f->m_shadingForeground);
        const unsigned back = RGB2WdColorIdx(f->m_shadingBackground);
        // Packs 5 bits of foreground, 5 of background and 6 of pattern: foreground 1, background 7
        // and pattern 2 give 1 + 224 + 2048 = 2273.
        w.Word(Sprm::kCShd80,
               (fore & 0x1F) | ((back & 0x1F) << 5) | ((f->m_shadingPattern & 0x3Fu) << 10));
        uint8_t shd[11];
        // The operand's first byte counts the bytes after it: two colours of 4 and a pattern of 2.
        shd[0] = 10;
        ColorRefFromRgb(f->m_shadingForeground, shd + 1);
        ColorRefFromRgb(f->m_shadingBackground, shd + 5);
        put_le16(f->m_shadingPattern, shd + 9);
        w.Put(Sprm::kCShd, shd, 11);
    }
    // After an overflow the length stays 0, although the buffer may hold the sprms that did fit.
    // This error also takes the place of a font error.
    if (!w.ok())
        return kErrNoRoom;
    *outLength = w.length();
    return result;
}

ResultCode ComputeGrpprl(DParaFormat* f, uint8_t* out, uint16_t* outLength, uint16_t outCapacity,
                         uint16_t* removeList, uint16_t* removeCount) {
    using A = DParaFormat;
    *outLength = 0;
    if (removeCount)
        *removeCount = 0;
    // The limit in twips is 22 inches either way.
    auto clampIndent = [](int32_t v) { return std::clamp<int32_t>(v, -31680, 31680); };
    SprmWriter w(out, outCapacity);
    // An alignment above 4 is skipped without an error.
    if (f->GetAttributeChange(A::kAlignment) && f->m_alignment <= 4) {
        w.Byte(Sprm::kPJc80, f->m_alignment);
        w.Byte(Sprm::kPJc, f->m_alignment);
    }
    if (f->GetAttributeChange(A::kRightIndent)) {
        f->m_rightIndent = clampIndent(f->m_rightIndent);
        w.Word(Sprm::kPDxaRight80, uint16_t(f->m_rightIndent));
        w.Word(Sprm::kPDxaRight, uint16_t(f->m_rightIndent));
    }
    if (f->GetAttributeChange(A::kLeftIndent) || f->GetAttributeChange(A::kHangingIndent)) {
        // The left indent is where the lines after the first begin. With left 720 and hanging 360
        // this gives 1080, and the first-line value below is -360, so the first line starts at
        // 720. A change of the hanging indent therefore has to write both values.
        const int32_t left = clampIndent(f->m_leftIndent + f->m_hangingIndent);
        w.Word(Sprm::kPDxaLeft80, uint16_t(left));
        w.Word(Sprm::kPDxaLeft, uint16_t(left));
    }
    if (f->GetAttributeChange(A::kHangingIndent) || f->GetAttributeChange(A::kFirstLineIndent)) {
        // A hanging indent other than 0 takes precedence over the first-line indent.
        const int32_t first =
            clampIndent(f->m_hangingIndent != 0 ? -f->m_hangingIndent : f->m_firstLineIndent);
        w.Word(Sprm::kPDxaLeft180, uint16_t(first));
        w.Word(Sprm::kPDxaLeft1, uint16_t(first));
    }
    if (f->GetAttributeChange(A::kSpaceBefore)) {
        f->m_spaceBefore = std::min<uint32_t>(f->m_spaceBefore, 31680);
        w.Word(Sprm::kPDyaBefore, f->m_spaceBefore);
        // Automatic spacing left on the paragraph would override the value just written, so its
        // sprm has to go. The same holds for the space after.
        AddRemove(removeList, removeCount, Sprm::kPFDyaBeforeAuto);
    }
    if (f->GetAttributeChange(A::kSpaceAfter)) {
        f->m_spaceAfter = std::min<uint32_t>(f->m_spaceAfter, 31680);
        w.Word(Sprm::kPDyaAfter, f->m_spaceAfter);
        AddRemove(removeList, removeCount, Sprm::kPFDyaAfterAuto);
    }
    if (f->GetAttributeChange(A::kLineSpacing)) {
        const int v = int(std::clamp<uint32_t>(f->m_lineSpacing, 2, 31680));
        uint8_t lspd[4];
        // A negative height means exact, and a second word of 1 means a multiple of the line. For
        // 240 the pairs are (-240, 0) for exact, (240, 0) for at least and (240, 1) for neither;
        // exact wins when both flags are set.
        put_le16(uint16_t(f->m_exact ? -v : v), lspd);
        put_le16(f->m_exact || f->m_atLeast ? 0 : 1, lspd + 2);
        w.Put(Sprm::kPDyaLine, lspd, 4);
    }
    if (f->GetAttributeChange(A::kListLevel)) {
        // Levels run from 1 to 9 in the format and from 0 to 8 in the sprm: 0 is raised to 1 and
        // written as 0, while 12 is lowered to 9 and written as 8.
        if (f->m_listLevel == 0)
            f->m_listLevel = 1;
        if (f->m_listLevel > 9)
            f->m_listLevel = 9;
        w.Byte(Sprm::kPIlvl, f->m_listLevel - 1u);
    }
    if (f->GetAttributeChange(A::kList))
        w.Word(Sprm::kPIlfo, f->m_list);
    if (!w.ok())
        return kErrNoRoom;
    *outLength = w.length();
    return 0;
}
