/*
 * Translates compact paragraph and character properties into format objects, and provides small
 * helpers for end marks and revision records. Each Convert function either fills the format
 * outright or, when merging, fills a temporary one the same way and marks the attributes in which
 * the two differ as indeterminate. A merge therefore needs a format that an earlier conversion has
 * filled. Style fields are touched only when a style provider is given.
 */
#include "wordproc/store/property-helpers.h"

#include <cstdlib>

#include "wordproc/store/char-format.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/small-props.h"

namespace {

uint32_t StyleIndex(IStyleInfoProvider* styles, unsigned istd) {
    unsigned index = 0;
    return styles->GetStyleIndexFromIstd(istd, &index) ? index : DParaFormat::kNone;
}

/// The colour of an ico, 0 above 16.
uint32_t IcoColor(unsigned ico) {
    return ico <= 16 ? WdColorFromIdx(ico) : 0;
}

void FillPara(const wdSmallPAP* pap, DParaFormat* f, IStyleInfoProvider* styles) {
    f->Clear();
    f->m_alignment = pap->jc;
    f->m_rightIndent = pap->dxaRight;
    f->m_spaceBefore = pap->dyaBefore;
    f->m_spaceAfter = pap->dyaAfter;
    f->m_leftIndent = pap->dxaLeft;
    // A negative first-line offset is a hanging indent, and the left indent is moved to where the
    // first line starts. With dxaLeft 720 and dxaLeft1 -360, both the left and the hanging indent
    // become 360.
    if (pap->dxaLeft1 < 0) {
        f->m_leftIndent = pap->dxaLeft + pap->dxaLeft1;
        f->m_hangingIndent = -pap->dxaLeft1;
    } else if (pap->dxaLeft1 > 0) {
        f->m_firstLineIndent = pap->dxaLeft1;
    }
    // The sign of dyaLine carries the mode, so only its magnitude is passed on: -240 is exactly
    // 240, while 240 is at least 240. With fMultLinespace set the value is a multiple and neither
    // mode applies.
    const uint32_t value = uint32_t(std::abs(int(pap->dyaLine)));
    if (pap->fMultLinespace)
        f->SetLineSpacing(value, false, false);
    else
        f->SetLineSpacing(value, pap->dyaLine < 0, pap->dyaLine >= 0);
    // Levels are stored from 1 because 0 stands for no list; ilvl 0 becomes level 1.
    if (pap->ilfo != 0) {
        f->m_listLevel = uint8_t(pap->ilvl + 1);
        f->m_list = pap->ilfo;
    }
    if (styles) {
        f->m_style = StyleIndex(styles, uint16_t(pap->istd));
        f->m_istd = uint16_t(pap->istd);
    }
}

void FillChar(const wdSmallCHP* chp, DCharFormat* f, IStyleInfoProvider* styles) {
    f->Clear();
    f->m_font = chp->ftcAscii;
    f->m_size = chp->hps;
    f->m_bold = (chp->flags & ChpFlags::kBold) ? 1 : 0;
    f->m_italic = (chp->flags & ChpFlags::kItalic) ? 1 : 0;
    f->m_strike = (chp->flags & ChpFlags::kStrike) ? 1 : 0;
    f->m_doubleStrike = (chp->flags2 & ChpFlags::kDStrike) ? 1 : 0;
    f->m_caps = (chp->flags & ChpFlags::kCaps) ? 1 : 0;
    f->m_smallCaps = (chp->flags & ChpFlags::kSmallCaps) ? 1 : 0;
    // issIco packs two values: the low three bits hold the vertical position (1 superscript, 2
    // subscript, others dropped) and bits 8 to 12 the colour index. 0x0601 is superscript in
    // colour 6.
    const unsigned iss = chp->issIco & 7u;
    f->m_verticalPosition = int8_t(iss == 1 || iss == 2 ? iss : 0);
    f->m_underline = uint8_t(chp->kul);
    const unsigned ico = (chp->issIco >> 8) & 0x1Fu;
    // A full colour value wins; the palette index counts only when cv is 0.
    f->m_color = chp->cv != 0 ? chp->cv : IcoColor(ico);
    // Bit 0x20 says that a highlight is present, and the remaining bits are its colour index. 0x27
    // gives colour 7, 0x21 gives 0, and 0x20 or 0x28 means explicitly no highlight. Without the
    // bit the field stays as Clear left it.
    if (chp->highlight & 0x20) {
        const unsigned h = chp->highlight & ~0x20u;
        f->m_highlight = h == 0 || h == 8 ? DCharFormat::kNoHighlight : h == 1 ? 0 : IcoColor(h);
    }
    const unsigned shd = uint16_t(chp->shd80);
    // The 16-bit shading holds the foreground index in bits 0 to 4, the background in 5 to 9 and
    // the pattern in 10 to 15: 0x04E0 is foreground 0, background 7, pattern 1. Each part is only
    // a fallback for cvFore, cvBack or ipat being 0.
    const unsigned fore = shd & 0x1F, back = (shd >> 5) & 0x1F, pattern = (shd >> 10) & 0x3F;
    if (chp->cvBack != 0)
        f->m_shadingBackground = chp->cvBack;
    else if (back != 0)
        f->m_shadingBackground = IcoColor(back);
    if (chp->cvFore != 0)
        f->m_shadingForeground = chp->cvFore;
    else if (fore != 0)
        f->m_shadingForeground = fore == 1 ? 0 : IcoColor(fore);
    if (chp->ipat != 0)
        f->m_shadingPattern = chp->ipat;
    else if (pattern != 0)
        f->m_shadingPattern = uint16_t(pattern);
    if (styles)
        f->m_style = StyleIndex(styles, chp->istd);
}

} // namespace

void ConvertPapToParaFormat(const wdSmallPAP* pap, DParaFormat* format, bool merge,
                            IStyleInfoProvider* styles) {
    using A = DParaFormat;
    // Without `merge` whatever the format held is overwritten.
    if (!merge) {
        FillPara(pap, format, styles);
        return;
    }
    DParaFormat t;
    FillPara(pap, &t, styles);
    DParaFormat* f = format;
    if (t.m_alignment != f->m_alignment)
        f->SetAttributeIndeterminate(A::kAlignment, true);
    if (t.m_rightIndent != f->m_rightIndent)
        f->SetAttributeIndeterminate(A::kRightIndent, true);
    if (t.m_leftIndent != f->m_leftIndent)
        f->SetAttributeIndeterminate(A::kLeftIndent, true);
    // The two indents come from the same signed value, so a difference in either makes both
    // indeterminate.
    if (t.m_hangingIndent != f->m_hangingIndent || t.m_firstLineIndent != f->m_firstLineIndent) {
        f->SetAttributeIndeterminate(A::kHangingIndent, true);
        f->SetAttributeIndeterminate(A::kFirstLineIndent, true);
    }
    if (t.m_spaceBefore != f->m_spaceBefore)
        f->SetAttributeIndeterminate(A::kSpaceBefore, true);
    if (t.m_spaceAfter != f->m_spaceAfter)
        f->SetAttributeIndeterminate(A::kSpaceAfter, true);
    if (t.m_lineSpacing != f->m_lineSpacing || t.m_exact != f->m_exact ||
        t.m_atLeast != f->m_atLeast)
        f->SetAttributeIndeterminate(A::kLineSpacing, true);
    if (pap->ilfo != 0) {
        if (t.m_listLevel != f->m_listLevel)
            f->SetAttributeIndeterminate(A::kListLevel, true);
        if (t.m_list != f->m_list)
            f->SetAttributeIndeterminate(A::kList, true);
    } else {
        // A paragraph outside any list differs from the format as soon as that holds a level or a
        // list.
        if (f->m_listLevel != 0)
            f->SetAttributeIndeterminate(A::kListLevel, true);
        if (f->m_list != 0)
            f->SetAttributeIndeterminate(A::kList, true);
    }
    if (styles) {
        const uint32_t istd = uint16_t(pap->istd);
        // Styles are compared by istd, not by the provider's index. Once m_style is kNone, further
        // merges leave it so.
        if (f->m_style != A::kNone && f->m_istd != istd)
            f->m_style = A::kNone;
        if (f->m_istd != istd)
            f->m_istd = A::kNone;
    }
}

void ConvertChpToCharFormat(const wdSmallCHP* chp, DCharFormat* format, bool merge,
                            IStyleInfoProvider* styles) {
    using A = DCharFormat;
    if (!merge) {
        FillChar(chp, format, styles);
        return;
    }
    DCharFormat t;
    FillChar(chp, &t, styles);
    DCharFormat* f = format;
    if (t.m_font != f->m_font)
        f->SetAttributeIndeterminate(A::kFont, true);
    if (t.m_size != f->m_size)
        f->SetAttributeIndeterminate(A::kSize, true);
    if (t.m_underline != f->m_underline)
        f->SetAttributeIndeterminate(A::kUnderline, true);
    if (t.m_color != f->m_color)
        f->SetAttributeIndeterminate(A::kColor, true);
    // Highlight and shading share one attribute, so a difference in any of the four fields marks
    // the whole background.
    if (t.m_highlight != f->m_highlight || t.m_shadingBackground != f->m_shadingBackground ||
        t.m_shadingForeground != f->m_shadingForeground ||
        t.m_shadingPattern != f->m_shadingPattern)
        f->SetAttributeIndeterminate(A::kBackground, true);
    // A differing switch is also set to 0. If bold is 1 and the next run has 0, it ends as 0 and
    // indeterminate; a third run with 0 then matches, but the mark stays because merging never
    // takes one back.
    auto onOff = [f](uint8_t mine, uint8_t* theirs, unsigned attribute) {
        if (mine != *theirs) {
            f->SetAttributeIndeterminate(attribute, true);
            *theirs = 0;
        }
    };
    onOff(t.m_bold, &f->m_bold, A::kBold);
    onOff(t.m_italic, &f->m_italic, A::kItalic);
    onOff(t.m_strike, &f->m_strike, A::kStrike);
    onOff(t.m_doubleStrike, &f->m_doubleStrike, A::kDoubleStrike);
    onOff(t.m_caps, &f->m_caps, A::kCaps);
    onOff(t.m_smallCaps, &f->m_smallCaps, A::kSmallCaps);
    // Only the positions involved are marked: normal against superscript marks superscript alone,
    // superscript against subscript marks both. The value then falls back to normal.
    if (t.m_verticalPosition != f->m_verticalPosition) {
        if (t.m_verticalPosition == 1 || f->m_verticalPosition == 1)
            f->SetAttributeIndeterminate(A::kSuperscript, true);
        if (t.m_verticalPosition == 2 || f->m_verticalPosition == 2)
            f->SetAttributeIndeterminate(A::kSubscript, true);
        f->m_verticalPosition = 0;
    }
    // kNoStyle is final here: after one mismatch no later run can bring a style back.
    if (styles && f->m_style != A::kNoStyle && f->m_style != t.m_style)
        f->m_style = A::kNoStyle;
}

namespace {

ResultCode SetMark(VString* text, char mark, bool wide) {
    // A null text counts as success, so callers may pass one when they do not want the mark.
    if (text == nullptr)
        return 0;
    if (wide) {
        const uint16_t unit = uint16_t(mark);
        return text->SetString(&unit, 1, VString::kEncodeUTF16LE);
    }
    return text->SetString(&mark, 1, VString::kEncodeWindows1252);
}

} // namespace

ResultCode GetEop(VString* text, bool wide) {
    return SetMark(text, 13, wide);
}

ResultCode GetEoc(VString* text, unsigned depth, bool wide) {
    // A cell of the outermost table ends with character 7, whereas nested cells end with an
    // ordinary paragraph mark, 13. IsEop is therefore true for the end of a nested cell as well.
    return SetMark(text, depth == 1 ? 7 : 13, wide);
}

bool IsEop(const VString* text) {
    if (text == nullptr || text->GetNumChars() != 1)
        return false;
    const char* narrow = nullptr;
    const uint16_t* wide = nullptr;
    text->GetStringPointer(&narrow, &wide);
    // The wide pointer decides when it is set; the narrow one is read only without it.
    if (wide)
        return wide[0] == 13;
    return narrow != nullptr && narrow[0] == 13;
}

ResultCode CopyRevision(const Revision& from, Revision* to) {
    if (to == nullptr)
        return kErrBadArgument;
    to->authorIndex = from.authorIndex;
    to->start = from.start;
    to->length = from.length;
    to->kind = from.kind;
    to->minute = from.minute;
    to->hour = from.hour;
    to->day = from.day;
    to->month = from.month;
    to->year = from.year;
    // The author string is copied last because it is the step that can fail; the numeric fields of
    // `to` have been replaced by then.
    return to->author.Copy(from.author);
}

ResultCode ClearRevision(Revision* r) {
    if (r == nullptr)
        return kErrBadArgument;
    // The author index is reset to -1, while the other numbers go to 0.
    r->authorIndex = -1;
    r->author.Clear();
    r->start = r->length = r->kind = 0;
    r->minute = r->hour = r->day = r->month = 0;
    r->year = 0;
    return 0;
}
