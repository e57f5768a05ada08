// Aligning the composed line (centre, right, justify, distribute) and the position queries that
// read the aligned line: hit testing, the x of a CP, the caret's height and what was tapped.
#include <algorithm>
#include <new>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/render-engine.h"

namespace {
bool IsLowSurrogateUnit(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
} // namespace

// Runs once per composed line. The shifts below are added to the stored x values, so a second pass
// would move the text twice; `justified` is therefore set before any early return, left-aligned
// lines included.
void DRenderEngine::ApplyJustification(int32_t width) {
    if (justified)
        return;
    justified = true;
    const uint32_t jc = paraFormat.jc;
    if (jc == 0 || pageBreakLine || charCount == 0)
        return;
    // The x at `visibleCount` is where the visible text ends, so trailing spaces don't count as
    // used width. With width 500, right indent 20 and visible text ending at 380, 100 is free:
    // centring shifts by 50, right alignment by 100.
    const int32_t freeSpace = width - rightIndent - charInfo[visibleCount].x;
    if (jc == 1 || jc == 2) {
        const int32_t shift = jc == 1 ? freeSpace / 2 : freeSpace;
        // The entry at `charCount` is the right edge of the last character. It must move too,
        // since hit testing and drawing read the x after a character as its end.
        for (uint32_t i = 0; i <= charCount; ++i)
            charInfo[i].x += shift;
        numberX += shift;
    } else if (jc == 3 || jc == 4) {
        // Plain justification leaves the paragraph's last line alone, while distribution (4)
        // spreads that one as well. Neither ever squeezes a line that is already full.
        if (freeSpace > 0 && (jc == 4 || !endsPara))
            ApplySpacedOutJustification(freeSpace, jc == 4);
    } else {
        return;
    }
    TrimLine(charCount);
}

// Works in two passes: it first collects the indices in front of which space may be added, then
// walks the positions once with a growing offset. The caller guarantees that `freeSpace` is
// positive.
void DRenderEngine::ApplySpacedOutJustification(int32_t freeSpace, bool distribute) {
    // Only the text after the line's last tab is spread.
    uint32_t from = 0;
    // Moving anything up to the last tab would pull text away from its tab stop.
    for (uint32_t i = 0; i < visibleCount; ++i)
        if (charInfo[i].charType == IDataProvider::ctTab)
            from = i + 1;
    std::vector<uint32_t> gaps;
    try {
        // For "a b", distribution opens gaps before the space and before "b", while justification
        // opens one only before "b". Nothing is opened before the first text character, so the
        // line's left edge stays put.
        bool seenText = false, afterSpace = false;
        for (uint32_t i = from; i < visibleCount; ++i) {
            if (IsLowSurrogateUnit(lineText.GetUCharAt(i)))
                continue; // the second half of a pair moves with the first
            const bool space = charInfo[i].charType == IDataProvider::ctSpace;
            if (distribute) {
                if (seenText)
                    gaps.push_back(i);
                if (!space)
                    seenText = true;
                continue;
            }
            if (space) {
                // Spaces ahead of the first word don't make a gap; otherwise that word would be
                // pushed off the left edge.
                afterSpace = seenText;
                continue;
            }
            if (afterSpace)
                gaps.push_back(i);
            afterSpace = false;
            seenText = true;
        }
    } catch (const std::bad_alloc&) {
        return; // nothing moves
    }
    const uint32_t g = uint32_t(gaps.size());
    if (g == 0)
        return;
    // Whole pixels are shared equally and the remainder is strewn over the gaps. With 14 pixels
    // and 6 gaps, `each` is 2, `extra` is 2 and `step` is 3, so gaps 0 and 3 get 3 pixels and the
    // others 2: 3+2+2+3+2+2 = 14.
    const int32_t each = freeSpace / int32_t(g);
    const uint32_t extra = uint32_t(freeSpace) % g;
    const uint32_t step = extra ? g / extra : 0;
    int32_t added = 0;
    uint32_t extraGiven = 0;
    size_t next = 0;
    // Runs through `charCount`, so that trailing spaces and the line's right edge move by the full
    // free space.
    for (uint32_t i = from; i <= charCount; ++i) {
        while (next < gaps.size() && gaps[next] == i) {
            added += each;
            if (extraGiven < extra && step && next % step == 0) {
                added += 1;
                ++extraGiven;
            }
            ++next;
        }
        charInfo[i].x += added;
    }
    // Each piece between gap points draws at its own offset.
    for (uint32_t gap : gaps)
        if (SplitRunAt(gap) != 0)
            break;
}

// Line indices count characters run after run, so CPs skipped between two runs use up no index.
// With runs 100-105 and 110-113, index 6 gives 111, and index 5 gives 110 rather than 105. An
// index past the last character gives the last run's end.
ResultCode DRenderEngine::MapLineCharIndexToDomainCharOffset(uint32_t index, uint32_t* cp) const {
    if (!cp)
        return kErrLayoutBadArgument;
    if (runs.empty()) {
        *cp = lineStart;
        return 0;
    }
    uint32_t k = 0;
    for (const TextRun& r : runs) {
        const uint32_t len = r.endCp - r.startCp;
        if (index < k + len) {
            *cp = r.startCp + (index - k);
            return 0;
        }
        k += len;
    }
    *cp = runs.back().endCp;
    return 0;
}

// `index` must be a valid entry of `charInfo`; it isn't checked here. The first match decides: a
// picture without a data stream, then the reference types, then the icon, then the flag.
ResultCode DRenderEngine::GetTapCharType(uint32_t index, TapCharType* tap) const {
    if (!tap)
        return kErrLayoutBadArgument;
    *tap = kTapOrdinary;
    const LineCharInfo& info = charInfo[index];
    if (info.charType == IDataProvider::ctPicture) {
        for (const GraphicInfo& g : graphics)
            if (g.charIndex == index && !g.graphic.dataStream)
                *tap = kTapMissingPicture;
        if (*tap != kTapOrdinary)
            return 0;
    }
    switch (info.charType) {
    case IDataProvider::ctFootnoteReference:
        *tap = kTapFootnoteReference;
        return 0;
    case IDataProvider::ctEndnoteReference:
        *tap = kTapEndnoteReference;
        return 0;
    case IDataProvider::ctAnnotationReference:
        *tap = kTapCommentReference;
        return 0;
    default:
        break;
    }
    if (info.iconId == 1)
        *tap = kTapTextBoxIcon;
    else if (info.iconId == 2)
        *tap = kTapUnsupportedIcon;
    else if (info.displayFlags & 0x2)
        *tap = kTapFlagged;
    return 0;
}

// `x` is both input and output: it arrives as the wanted position and leaves as the x of the
// chosen caret position. `tapCp` is written only when something other than ordinary text was hit.
ResultCode DRenderEngine::GetClosestOffsetFromPosition(int32_t* x, bool keepAfterBreak,
                                                       uint32_t* cp, TapCharType* tap,
                                                       uint32_t* tapCp) {
    if (!x || !cp)
        return kErrLayoutBadArgument;
    uint32_t count = 0;
    for (const TextRun& r : runs)
        count += r.endCp - r.startCp;
    // The bound keeps `charInfo[i + 1]` within the entries up to `charCount`.
    count = std::min(count, charCount);
    // These defaults stand when x lies beyond the last character: the caret goes to the end and
    // nothing counts as tapped. An x left of the line still hits character 0.
    uint32_t pos = count;
    int32_t hit = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (charInfo[i + 1].x > *x) {
            hit = int32_t(i);
            // The caret goes to the nearer edge. For a character from 40 to 50 the middle is 45,
            // so 44 gives its left side and 45 its right.
            const int32_t middle = charInfo[i].x + (charInfo[i + 1].x - charInfo[i].x) / 2;
            pos = *x >= middle ? i + 1 : i;
            break;
        }
    }
    // Never between the halves of a surrogate pair.
    if (pos > 0 && pos < count && IsLowSurrogateUnit(lineText.GetUCharAt(pos)))
        pos += 1;
    // Unless the caller asks otherwise, the caret stays in front of the mark that ends the line.
    if (!keepAfterBreak && pos > 0 && (charInfo[pos - 1].breakFlags & (kBreakHardEnd | kBreakPage)))
        pos -= 1;
    *x = charInfo[pos].x;
    ResultCode rc = MapLineCharIndexToDomainCharOffset(pos, cp);
    if (rc != 0)
        return rc;
    if (tap)
        *tap = kTapOrdinary;
    // The tap uses the character under x, not the caret position: a tap on the right half of a
    // footnote reference puts the caret behind it but still reports the reference.
    if (hit >= 0 && tap) {
        TapCharType type = kTapOrdinary;
        rc = GetTapCharType(uint32_t(hit), &type);
        if (rc != 0)
            return rc;
        if (type != kTapOrdinary) {
            *tap = type;
            if (tapCp)
                rc = MapLineCharIndexToDomainCharOffset(uint32_t(hit), tapCp);
        }
    }
    return rc;
}

ResultCode DRenderEngine::GetVerticalCursorPosition(uint32_t cp, int32_t* height, int32_t* top) {
    int32_t h = 0, t = spaceAbove;
    if (pageBreakLine) {
        h = canvasManager->metrics.refFontHeight;
    } else if (runs.empty() || charFormats.empty()) {
        h = maxAscent + maxDescent;
    } else {
        size_t r = 0;
        // At a boundary the left run wins: with runs 10-15 and 15-20, CP 15 takes the first run's
        // format, and only CP 16 takes the second's.
        while (r + 1 < runs.size() && runs[r + 1].startCp < cp)
            ++r;
        const uint32_t f = std::min<uint32_t>(runs[r].runFlags >> kRunFormatShift,
                                              uint32_t(charFormats.size() - 1));
        CharFormat format = charFormats[f];
        format.hScale = 1.0f;
        // The font height query takes no format, so the run's font has to be applied first.
        ResultCode rc = ApplyFontInfo(format, false);
        if (rc != 0)
            return rc;
        int fontHeight = 0, descent = 0;
        rc = canvasManager->GetFontHeight(&fontHeight, &descent);
        if (rc != 0)
            return rc;
        const int32_t ascent = fontHeight - descent;
        h = fontHeight;
        // Stands the caret on the shared baseline. With 4 above, a line ascent of 20 and a font
        // ascent of 12, the top is 12; subscript lowers it by 6 to 18, as the text itself is
        // drawn.
        t = spaceAbove + maxAscent - ascent;
        if (format.attributes & kAttrSubscript)
            t += ascent / 2;
        else if (format.attributes & kAttrSuperscript)
            t -= ascent / 2;
    }
    if (height)
        *height = h;
    if (top)
        *top = t;
    return 0;
}

// Works in both directions: with `*cp` equal to `kNoLineCp` it finds the CP from `x`, otherwise it
// finds `x` from the CP. The height and top are then taken for the resulting CP.
ResultCode DRenderEngine::GetPointInfo(const RenderSettings& settings, uint32_t* cp, int32_t* x,
                                       bool keepAfterBreak, int32_t* height, int32_t* top,
                                       TapCharType* tap, uint32_t* tapCp) {
    if (!cp || !x || settings.lineStart == kNoLineCp)
        return kErrLayoutBadArgument;
    // A line that is already composed is reused when domain and start match.
    if (settings.domain != domain || settings.lineStart != lineStart) {
        ResultCode rc = PreRenderLine(settings);
        if (rc != 0)
            return rc;
    }
    // Must come before any x is read, or the answers would be those of the unaligned line.
    if (!justified)
        ApplyJustification(settings.width);
    ResultCode rc = 0;
    if (*cp == kNoLineCp) {
        rc = GetClosestOffsetFromPosition(x, keepAfterBreak, cp, tap, tapCp);
    } else {
        // The character index of the CP through the runs.
        uint32_t index = 0;
        bool inside = false;
        for (const TextRun& r : runs) {
            // A CP that falls between two runs takes the start of the later one, and a CP behind
            // the last run takes the line's end. In both cases `inside` stays false and no tap
            // type is looked up.
            if (*cp < r.startCp)
                break;
            if (*cp < r.endCp) {
                index += *cp - r.startCp;
                inside = true;
                break;
            }
            index += r.endCp - r.startCp;
        }
        index = std::min(index, charCount);
        *x = charInfo[index].x;
        if (tapCp)
            *tapCp = *cp;
        if (tap) {
            *tap = kTapOrdinary;
            if (inside)
                rc = GetTapCharType(index, tap);
        }
    }
    if (rc == 0 && (height || top))
        rc = GetVerticalCursorPosition(*cp, height, top);
    return rc;
}
