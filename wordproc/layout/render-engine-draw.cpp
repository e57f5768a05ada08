// Drawing the render engine's current line: selection marks, backgrounds, text, pictures,
// underlines, strikethrough, tab leaders, the auto number and page-break bars. Every x comes
// from the composed line's character positions and every y from its four height parts; drawing
// never changes the layout.
#include <algorithm>

#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/render-engine.h"
#include "wordproc/store/selection.h"

namespace {

// Replaces the run's own text colour for footnote and endnote references.
constexpr DRGBValue kReferenceBlue{0, 0, 0, 255};
// Replaces the run's own background behind annotation references.
constexpr DRGBValue kCommentYellow{0, 255, 255, 0};

// Compares the colour channels only; the structure's remaining field takes no part.
bool SameRGB(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
bool IsWhite(const DRGBValue& c) {
    return c.red == 255 && c.green == 255 && c.blue == 255;
}

// The remainder operator keeps the sign of the dividend, so -3 % 7 is -3; this gives 4. Pattern
// phases need that when a span starts left of the line's origin.
int32_t PositiveMod(int64_t v, int32_t m) {
    const int64_t r = v % m;
    return int32_t(r < 0 ? r + m : r);
}

// Underline kinds of the character format.
enum : uint32_t {
    kUlSingle = 1,
    kUlWords = 2,
    kUlDouble = 3,
    kUlDotted = 4,
    kUlThick = 5,
    kUlDash = 6,
    kUlDotDash = 7,
    kUlDotDotDash = 8,
    kUlWave = 9,
    kUlDottedHeavy = 10,
    kUlDashHeavy = 11,
    kUlDotDashHeavy = 12,
    kUlDotDotDashHeavy = 13,
    kUlWaveHeavy = 14,
    kUlLongDash = 15,
    kUlDoubleWave = 16,
    kUlLongDashHeavy = 17,
};

// Pixel lengths that alternate between drawn and blank, starting with drawn. Each pattern needs an
// even number of entries, because `DrawPatternUnderline` tells the two apart by the index's
// parity.
constexpr int32_t kDotted[] = {2, 2};
constexpr int32_t kDash[] = {5, 2};
constexpr int32_t kDotDash[] = {2, 2, 5, 2};
constexpr int32_t kDotDotDash[] = {2, 2, 2, 2, 5, 2};
constexpr int32_t kLongDash[] = {8, 5};

uint32_t UnderlineOf(const DRenderEngine::CharFormat& f) {
    return (f.attributes & DRenderEngine::kUnderlineMask) >> DRenderEngine::kUnderlineShift;
}

} // namespace

// ---- Selection marks ----

ResultCode DRenderEngine::SplitTextRunByOffset(uint32_t cp) {
    // Cuts the run that holds `cp` strictly inside it: 10-20 cut at 14 becomes 10-14, marked with
    // `kRunSplitLeft`, and 14-20. A CP on a run boundary or outside the runs needs no cut and
    // succeeds.
    for (size_t r = 0; r < runs.size(); ++r) {
        if (cp <= runs[r].startCp || cp >= runs[r].endCp)
            continue;
        // Copied before the left piece is changed, so the copy keeps the format, the selection bit
        // and any earlier split bit. It also holds the original end and flags that the failure
        // path puts back.
        TextRun right = runs[r];
        right.startCp = cp;
        runs[r].endCp = cp;
        runs[r].runFlags |= kRunSplitLeft;
        try {
            runs.insert(runs.begin() + long(r) + 1, right);
        } catch (const std::bad_alloc&) {
            // Undo the cut so the runs stay whole.
            runs[r].endCp = right.endCp;
            runs[r].runFlags = right.runFlags;
            return kErrLayoutNoMemory;
        }
        return 0;
    }
    return 0;
}

// Undoes the cuts of `SplitTextRunByOffset`. `r` doesn't advance after a join, so the pieces
// 10-12, 12-16 and 16-20 of one run fold into 10-16 and then into 10-20.
void DRenderEngine::CombineTextRuns() {
    for (size_t r = 0; r + 1 < runs.size();) {
        if ((runs[r].runFlags & kRunSplitLeft) == 0) {
            ++r;
            continue;
        }
        // The joined run keeps the right piece's split bit, so a chain of pieces joins whole.
        runs[r].endCp = runs[r + 1].endCp;
        runs[r].runFlags =
            (runs[r].runFlags & ~kRunSplitLeft) | (runs[r + 1].runFlags & kRunSplitLeft);
        runs.erase(runs.begin() + long(r) + 1);
    }
    // The last run has no right neighbour to be joined with, so its bit would have no meaning.
    if (!runs.empty())
        runs.back().runFlags &= ~kRunSplitLeft;
}

// The selection bits are cleared on every piece before the joining, because a joined run takes its
// other flags from the left piece: a selected left piece would otherwise mark the whole run.
void DRenderEngine::UnmarkSelectedCharacters() {
    bool split = false;
    for (TextRun& r : runs) {
        split = split || (r.runFlags & kRunSplitLeft) != 0;
        r.runFlags &= ~kRunSelected;
    }
    if (split)
        CombineTextRuns();
}

// Marks whole runs, after cutting at both ends of the range: run 10-20 with range 13-17 becomes
// 10-13, 13-17 and 17-20, with the middle one marked. A range that reaches beyond the line is
// marked up to the line's ends.
ResultCode DRenderEngine::MarkCharactersAsSelected(uint32_t a, uint32_t b) {
    if (runs.empty() || a >= b)
        return 0;
    if (a >= runs.back().endCp || b <= runs.front().startCp)
        return 0;
    // A mark never cuts a surrogate pair: drawn in two pieces it would show two broken halves.
    if (SplitsSurrogatePair(a))
        --a;
    // The range is widened, not narrowed, so a half-covered character is marked whole.
    if (SplitsSurrogatePair(b))
        ++b;
    OSTX_TRY(SplitTextRunByOffset(a));
    OSTX_TRY(SplitTextRunByOffset(b));
    for (TextRun& r : runs)
        if (r.startCp >= a && r.endCp <= b && r.startCp < r.endCp)
            r.runFlags |= kRunSelected;
    return 0;
}

// `k` is the line index of the run's first character, needed because `lineText` is indexed by line
// position and not by CP. Only CPs strictly inside a run are tested, which also keeps `i - 1` from
// going below zero.
bool DRenderEngine::SplitsSurrogatePair(uint32_t cp) const {
    uint32_t k = 0;
    for (const TextRun& r : runs) {
        const uint32_t n = r.endCp - r.startCp;
        if (cp > r.startCp && cp < r.endCp) {
            const uint32_t i = k + (cp - r.startCp);
            const uint16_t before = lineText.GetUCharAt(i - 1), at = lineText.GetUCharAt(i);
            return before >= 0xD800 && before <= 0xDBFF && at >= 0xDC00 && at <= 0xDFFF;
        }
        k += n;
    }
    return false;
}

// Selections and find results set the same run bit, so both are drawn alike. Marks are only added
// here; `UnmarkSelectedCharacters` takes them away.
ResultCode DRenderEngine::MarkSelectedCharacters() {
    if (!dataProvider)
        return kErrLayoutBadArgument;
    uint32_t count = 0;
    DSelection* selections = nullptr;
    OSTX_TRY(dataProvider->GetSelection(domain, &count, &selections));
    for (uint32_t i = 0; selections && i < count; ++i) {
        // The two ends may come in either order, and `MarkCharactersAsSelected` ignores a range
        // whose start isn't below its end.
        const uint32_t a = std::min(selections[i].start, selections[i].end);
        const uint32_t b = std::max(selections[i].start, selections[i].end);
        OSTX_TRY(MarkCharactersAsSelected(a, b));
    }
    DVector<pgw_find_result>* results = nullptr;
    OSTX_TRY(dataProvider->GetMultiFindResults(&results));
    if (!results)
        return 0;
    for (unsigned i = 0; i < results->GetCount(); ++i) {
        pgw_find_result found{};
        OSTX_TRY(results->GetItem(i, &found));
        // Results from the other views carry CPs of a different domain, which would mark unrelated
        // text here.
        if (MapViewModeToDomain(found.view) != domain)
            continue;
        OSTX_TRY(MarkCharactersAsSelected(std::min(found.start, found.end),
                                          std::max(found.start, found.end)));
    }
    return 0;
}

// ---- The line ----

ResultCode DRenderEngine::DrawLineOffScreen(const DrawSettings& draw) {
    if (!canvasManager || !draw.destRect)
        return kErrLayoutBadArgument;
    DRect area = *draw.destRect;
    // `yOffset` is the part of the line that lies above the area. Line parts of 10, 20, 5 and 5
    // with an offset of 15 leave 25 rows, so backgrounds don't run past the line's bottom into a
    // taller destination.
    const int32_t visible = spaceAbove + maxAscent + maxDescent + spaceBelow - draw.yOffset;
    area.height = std::min(area.height, visible);
    DRect saved{};
    // The caller's clip is kept so that it can be put back once the line is drawn.
    OSTX_TRY(canvasManager->GetClippingRegion(&saved));
    OSTX_TRY(canvasManager->SetClippingRegion(area));

    bool bar = false;
    if (firstLineOfPara && paraFormat.fPageBreakBefore) {
        OSTX_TRY(DrawBreakLine(draw, area, 0));
        bar = true;
    }
    if (pageBreakLine) {
        // When a page-break-before bar was drawn too, this bar moves down by one reference text
        // height so the two don't coincide.
        const int32_t extra = spaceAbove + (bar ? canvasManager->metrics.refFontHeight : 0);
        OSTX_TRY(DrawBreakLine(draw, area, extra));
        return canvasManager->SetClippingRegion(saved);
    }
    if (firstLineProper && numbered && paraFormat.ilfo > 0 && !runs.empty())
        OSTX_TRY(DrawAutoNumber(draw));
    // Runs hold CPs while `charInfo` and `lineText` are indexed by line position, so the index is
    // carried along from run to run.
    uint32_t k = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        OSTX_TRY(DrawRun(draw, area, r, k));
        k += runs[r].endCp - runs[r].startCp;
    }
    return canvasManager->SetClippingRegion(saved);
}

// The whole run is drawn by the type, icon and break flags of its first character, so a special
// character must have a run of its own. The order matters: the highlight first, then the content,
// then the lines over it.
ResultCode DRenderEngine::DrawRun(const DrawSettings& draw, const DRect& area, size_t r,
                                  uint32_t k) {
    const TextRun& run = runs[r];
    const uint32_t n = run.endCp - run.startCp;
    // The x after the run's last character is read below, so `k + n` must not exceed `charCount`.
    if (n == 0 || k + n > charCount)
        return 0;
    const LineCharInfo& info = charInfo[k];
    const uint32_t formatIndex = run.runFlags >> kRunFormatShift;
    if (formatIndex >= charFormats.size())
        return kErrLayoutBadArgument;
    const CharFormat& format = charFormats[formatIndex];
    const bool selected = (run.runFlags & kRunSelected) && canvasManager->showSelection;
    const ResolutionMetrics& m = canvasManager->metrics;

    // Stays null when no graphic belongs to this character; the run is then measured with the font
    // and no picture is drawn.
    GraphicInfo* picture = nullptr;
    if (info.charType == IDataProvider::ctPicture)
        for (GraphicInfo& g : graphics)
            if (g.charIndex == k)
                picture = &g;

    // Both the font height below and the later text drawing depend on the font applied here.
    OSTX_TRY(ApplyFontInfo(format, false));
    int32_t ascent = 0, raise = 0, drop = 0;
    if (picture) {
        int w = 0, h = 0;
        // Uses the same width limit as the drawing call, so the height measured here fits the
        // picture drawn later. The limit is kept at 1 or more.
        OSTX_TRY(canvasManager->GetGraphicDimensions(&picture->graphic,
                                                     std::max(1, maxDrawableWidth), &w, &h));
        ascent = h;
    } else if (info.iconId != 0) {
        int w = 0, h = 0;
        OSTX_TRY(canvasManager->GetIconDimensions(DCanvasManager::IconID(info.iconId), &w, &h));
        // An icon reaches one line unit below the baseline, unlike a picture, which stands on it.
        ascent = h - m.lineUnit;
    } else {
        int height = 0, descent = 0;
        OSTX_TRY(canvasManager->GetFontHeight(&height, &descent));
        ascent = height - descent;
        if (format.attributes & kAttrSuperscript)
            raise = ascent / 2;
        else if (format.attributes & kAttrSubscript)
            drop = ascent / 2;
    }

    DRGBValue text = format.textColor, back = format.backColor;
    if (info.charType == IDataProvider::ctFootnoteReference ||
        info.charType == IDataProvider::ctEndnoteReference)
        text = kReferenceBlue;
    else if (info.charType == IDataProvider::ctAnnotationReference)
        back = kCommentYellow;

    const int32_t x0 = charInfo[k].x, x1 = charInfo[k + n].x;
    // Trailing spaces and the closing mark get no highlight unless they are selected.
    if (selected || k < visibleCount)
        OSTX_TRY(DrawHighlight(draw, area, x0, x1, back, selected));

    // The canvas x of the line's own x 0; adding any `charInfo` x gives the drawing position.
    const int32_t origin = area.x - draw.xScroll;
    const int32_t x = origin + x0;
    // Puts every run on one baseline, whatever its font. With the area at 100, 4 above, a line
    // ascent of 20 and a run ascent of 12, the top is 112 and the baseline 124; superscript raises
    // the top by 6 to 106.
    const int32_t y = area.y + spaceAbove + maxAscent - ascent + drop - raise - draw.yOffset;
    const IDataProvider::DCharType type = info.charType;
    // The icon is tested before the type, so it takes the place of whatever character it stands
    // for.
    if (info.iconId != 0) {
        OSTX_TRY(canvasManager->DrawIconImage(DCanvasManager::IconID(info.iconId), DPoint{x, y}));
    } else if (type == IDataProvider::ctPicture) {
        if (picture)
            OSTX_TRY(canvasManager->DrawGraphic(&picture->graphic, DPoint{x, y}, selected,
                                                std::max(1, maxDrawableWidth)));
    } else if (type == IDataProvider::ctTab || type == IDataProvider::ctAbsoluteTab ||
               type == IDataProvider::ctOptionalHyphen || (info.breakFlags & kBreakHardEnd) ||
               (info.breakFlags & kBreakPage)) {
        // Nothing to show.
    } else {
        OSTX_TRY(canvasManager->SetTextColor(selected ? canvasManager->selectedTextColor : text));
        if (type == IDataProvider::ctFootnoteReference ||
            type == IDataProvider::ctEndnoteReference ||
            type == IDataProvider::ctAnnotationReference) {
            // The shown text of a reference isn't in `lineText`; it is made from the reference's
            // type and CP.
            VString reference;
            OSTX_TRY(GetReferenceString(type, run.startCp, &reference));
            if (reference.GetNumChars() > 0)
                OSTX_TRY(canvasManager->DrawChars(&reference, 0, reference.GetNumChars(), x, y));
        } else {
            OSTX_TRY(canvasManager->DrawChars(&lineText, k, n, x, y));
        }
    }

    // Runs that begin in the trailing spaces get no underline or strikethrough.
    if (k < visibleCount) {
        OSTX_TRY(DrawLineFormatting(origin, x0, x1, format, y, ascent,
                                    IsSharedUnderlinedSuperscript(r), k, n, selected));
    }

    const uint32_t leader = (run.runFlags >> kRunLeaderShift) & 3;
    if (type == IDataProvider::ctTab && leader != 0) {
        CharFormat plain = format;
        // The tab's own underline and strikethrough were drawn just above; the leader must not
        // repeat them.
        plain.attributes = 0;
        // `DrawLineFormatting` places its line by the ascent, so a smaller value lifts the leader.
        // With an ascent of 15, dots sit 2 pixels higher and dashes at (15 + 1) / 2 = 8, about
        // mid-height; leader 3 stays a plain line at the underline's place.
        int32_t a = ascent;
        uint32_t kind = kUlSingle;
        if (leader == 1) {
            kind = kUlDotted;
            if (a > 2)
                a -= 2;
        } else if (leader == 2) {
            kind = kUlDash;
            a = (a + 1) / 2;
        }
        plain.attributes = kind << kUnderlineShift;
        // Two pixels are left free at each end so that the leader doesn't touch the text beside
        // it.
        OSTX_TRY(DrawLineFormatting(origin, x0 + 2, x1 - 2, plain, y, a, false, k, 0, selected));
    }
    return 0;
}

ResultCode DRenderEngine::DrawHighlight(const DrawSettings& draw, const DRect& area, int32_t left,
                                        int32_t right, const DRGBValue& colour, bool selected) {
    // A selection fills the area's full height, paragraph spacing included; only the ordinary
    // background is narrowed to the text band below.
    DRect fill{area.x + left - draw.xScroll, area.y, right - left, area.height};
    DRGBValue use = colour;
    if (selected) {
        // Text whose background already has the selection colour gets the alternative one, or its
        // selection wouldn't show.
        use = SameRGB(colour, canvasManager->selectionColor) ? canvasManager->altSelectionColor
                                                             : canvasManager->selectionColor;
    } else {
        // White counts as having no background, so nothing is painted.
        if (IsWhite(colour))
            return 0;
        // Only the text band: never the paragraph spacing above or below.
        const int32_t top = area.y + spaceAbove - draw.yOffset;
        const int32_t bottom = top + maxAscent + maxDescent;
        // A band that starts above the area is cut at the area's top. With the area at 100, 4
        // above, an offset of 10 and a text height of 25, the band 94-119 becomes 100-119.
        fill.y = std::max(top, area.y);
        fill.height = bottom - fill.y;
    }
    if (fill.width <= 0 || fill.height <= 0)
        return 0;
    OSTX_TRY(canvasManager->SetForeColor(use));
    return canvasManager->DrawFullRect(fill);
}

// Finds a raised run whose underline should join that of the plain text next to it. Only the
// directly adjacent runs count, and they must have the same underline kind and be neither raised
// nor lowered.
bool DRenderEngine::IsSharedUnderlinedSuperscript(size_t r) const {
    if (r >= runs.size())
        return false;
    auto formatOf = [&](size_t i) -> const CharFormat* {
        const uint32_t f = runs[i].runFlags >> kRunFormatShift;
        return f < charFormats.size() ? &charFormats[f] : nullptr;
    };
    const CharFormat* self = formatOf(r);
    if (!self || !(self->attributes & kAttrSuperscript))
        return false;
    const uint32_t kind = UnderlineOf(*self);
    if (kind == 0)
        return false;
    auto plainNeighbour = [&](size_t i) {
        const CharFormat* f = formatOf(i);
        return f && UnderlineOf(*f) == kind &&
               (f->attributes & (kAttrSuperscript | kAttrSubscript)) == 0;
    };
    return (r > 0 && plainNeighbour(r - 1)) || (r + 1 < runs.size() && plainNeighbour(r + 1));
}

// ---- Underline and strikethrough ----

ResultCode DRenderEngine::DrawLineFormatting(int32_t origin, int32_t x0, int32_t x1,
                                             const CharFormat& format, int32_t top, int32_t ascent,
                                             bool sharedSuperscript, uint32_t first, uint32_t count,
                                             bool selected) {
    // The span is cut at the canvas's left edge, but `lineOrigin` keeps the uncut origin, so the
    // cut doesn't shift a dash pattern or wave.
    const int32_t left = std::max(0, origin + x0);
    const int32_t right = std::max(0, origin + x1);
    if (right <= left)
        return 0;
    const uint32_t kind = UnderlineOf(format);
    const bool strike = (format.attributes & kAttrStrike) != 0;
    // Single strikethrough wins when both bits are set.
    const bool doubleStrike = !strike && (format.attributes & kAttrDoubleStrike) != 0;
    if (kind == 0 && !strike && !doubleStrike)
        return 0;
    OSTX_TRY(canvasManager->SetForeColor(selected ? canvasManager->selectedTextColor
                                                  : format.textColor));
    const int32_t u = std::max(1, canvasManager->metrics.lineUnit);
    // The baseline of this run's text; all underlines are placed from it.
    int32_t b = top + ascent;
    // Cancels the superscript's raise. With a line baseline of 124 and an ascent of 12, the raised
    // run's baseline is 118, and adding 6 brings the underline back to the neighbour's level.
    if (sharedSuperscript)
        b += ascent / 2;
    // Patterns and waves are phased on the line's own x, so that they join across runs and a
    // tile drawn at any offset shows the same pixels as one large drawing.
    lineOrigin = origin;
    switch (kind) {
    case 0:
        break;
    case kUlSingle:
        OSTX_TRY(DrawSingleUnderline(left, right, b + u, u));
        break;
    case kUlThick:
        OSTX_TRY(DrawSingleUnderline(left, right, b + u, 2 * u));
        break;
    case kUlDouble:
        OSTX_TRY(DrawDoubleUnderline(left, right, b));
        break;
    case kUlWords:
        // A count of 0 means that the span has no characters of this line behind it, as for the
        // auto number, so there are no words to look for and the line is drawn solid.
        if (count == 0)
            OSTX_TRY(DrawSingleUnderline(left, right, b + u, u));
        else
            OSTX_TRY(DrawWordsOnlyUnderline(origin, first, count, left, right, b + u));
        break;
    case kUlDotted:
    case kUlDottedHeavy:
        OSTX_TRY(
            DrawPatternUnderline(left, right, b + u, kind == kUlDotted ? u : 2 * u, kDotted, 2));
        break;
    case kUlDash:
    case kUlDashHeavy:
        OSTX_TRY(DrawPatternUnderline(left, right, b + u, kind == kUlDash ? u : 2 * u, kDash, 2));
        break;
    case kUlDotDash:
    case kUlDotDashHeavy:
        OSTX_TRY(
            DrawPatternUnderline(left, right, b + u, kind == kUlDotDash ? u : 2 * u, kDotDash, 4));
        break;
    case kUlDotDotDash:
    case kUlDotDotDashHeavy:
        OSTX_TRY(DrawPatternUnderline(left, right, b + u, kind == kUlDotDotDash ? u : 2 * u,
                                      kDotDotDash, 6));
        break;
    case kUlLongDash:
    case kUlLongDashHeavy:
        OSTX_TRY(DrawPatternUnderline(left, right, b + u, kind == kUlLongDash ? u : 2 * u,
                                      kLongDash, 2));
        break;
    case kUlWave:
        OSTX_TRY(DrawWavyUnderline(left, right, b + u));
        break;
    case kUlWaveHeavy:
    case kUlDoubleWave:
        OSTX_TRY(DrawWavyUnderline(left, right, b + u));
        // The second wave lies 1 pixel lower for the heavy kind, which thickens the stroke, and 2
        // pixels lower for the double kind.
        OSTX_TRY(DrawWavyUnderline(left, right, b + u + (kind == kUlWaveHeavy ? 1 : 2)));
        break;
    default:
        // A kind outside the list still shows as a plain underline.
        OSTX_TRY(DrawSingleUnderline(left, right, b + u, u));
        break;
    }
    if (strike)
        OSTX_TRY(DrawStrikethrough(left, right, top, ascent));
    else if (doubleStrike)
        OSTX_TRY(DrawDoubleStrikethrough(left, right, top, ascent));
    return 0;
}

// The other line helpers, except the wave, draw through this one. An empty span is accepted and
// draws nothing, so they may pass spans that clipping has emptied.
ResultCode DRenderEngine::DrawSingleUnderline(int32_t left, int32_t right, int32_t y,
                                              int32_t height) {
    if (right <= left || height <= 0)
        return 0;
    return canvasManager->DrawFullRect(DRect{left, y, right - left, height});
}

// Starts on the baseline itself, not one unit below as the other kinds do. With a unit of 1 it
// fills rows y and y + 2 and leaves one row between them.
ResultCode DRenderEngine::DrawDoubleUnderline(int32_t left, int32_t right, int32_t y) {
    const int32_t u = std::max(1, canvasManager->metrics.lineUnit);
    OSTX_TRY(DrawSingleUnderline(left, right, y, u));
    return DrawSingleUnderline(left, right, y + 2 * u, u);
}

ResultCode DRenderEngine::DrawPatternUnderline(int32_t left, int32_t right, int32_t y,
                                               int32_t height, const int32_t* pattern,
                                               unsigned count) {
    int32_t period = 0;
    for (unsigned i = 0; i < count; ++i)
        period += pattern[i];
    // A period of zero would make the remainder below divide by zero.
    if (period <= 0 || right <= left)
        return 0;
    // Find the segment the span's start falls in.
    int32_t phase = PositiveMod(int64_t(left) - lineOrigin, period);
    unsigned seg = 0;
    // Ends because the phase is smaller than the period. For {5, 2} and a start 13 pixels from the
    // origin, the phase is 13 mod 7 = 6; taking off the dash of 5 leaves 1 in the blank segment,
    // so one blank pixel comes before the next dash.
    while (phase >= pattern[seg]) {
        phase -= pattern[seg];
        seg = (seg + 1) % count;
    }
    int32_t at = left;
    int32_t remaining = pattern[seg] - phase;
    while (at < right) {
        const int32_t end = std::min(right, at + remaining);
        // Even segments are the drawn ones.
        if (seg % 2 == 0)
            OSTX_TRY(DrawSingleUnderline(at, end, y, height));
        at = end;
        seg = (seg + 1) % count;
        remaining = pattern[seg];
    }
    return 0;
}

// Draws one line for each stretch of characters that are neither white space nor a break, so "ab
// cd" gets two lines with the space left bare.
ResultCode DRenderEngine::DrawWordsOnlyUnderline(int32_t origin, uint32_t first, uint32_t count,
                                                 int32_t left, int32_t right, int32_t y) {
    const int32_t u = std::max(1, canvasManager->metrics.lineUnit);
    // Keeps `charInfo[j]` readable when a word reaches the end of the line, where `j` equals
    // `end`.
    const uint32_t end = std::min(first + count, charCount);
    uint32_t i = first;
    while (i < end) {
        if (charInfo[i].breakFlags & (kBreakWhiteSpace | kBreakHardEnd | kBreakPage)) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < end &&
               !(charInfo[j].breakFlags & (kBreakWhiteSpace | kBreakHardEnd | kBreakPage)))
            ++j;
        // The character positions are not yet clipped, so each word is cut to the span that the
        // caller already clipped.
        const int32_t a = std::max(left, origin + charInfo[i].x);
        const int32_t b = std::min(right, origin + charInfo[j].x);
        OSTX_TRY(DrawSingleUnderline(a, b, y, u));
        i = j;
    }
    return 0;
}

ResultCode DRenderEngine::DrawWavyUnderline(int32_t left, int32_t right, int32_t y) {
    // Cells end where the line-relative x is 7m + 6; the wave climbs over one cell and falls
    // over the next, 0 to 2 pixels below y, every 14 pixels.
    int32_t start = left;
    while (start < right) {
        const int32_t rel = int32_t(int64_t(start) - lineOrigin);
        // From a relative x of 3 the cell ends 3 pixels on, at 6, and the next one begins at 7.
        // Only the first cell of a span can start partway.
        int32_t end = start + (6 - PositiveMod(rel, 7));
        // The end point is part of the cell, as the next one starts at `end + 1`; so the last
        // pixel that may be used is `right - 1`.
        end = std::min(end, right - 1);
        const int32_t rs = PositiveMod(rel, 14);
        const int32_t re = PositiveMod(int64_t(end) - lineOrigin, 7);
        // Within a cell the offset grows from 0 to 3 * 6 / 7 = 2. A cell cut short at relative x 3
        // ends at 3 * 3 / 7 = 1, on the same slope as the full cell.
        int32_t from = 3 * (rs % 7) / 7, to = 3 * re / 7;
        // The second half of the 14-pixel wave is mirrored and goes from 2 back to 0, so
        // neighbouring cells meet at the same height.
        if (rs >= 7) {
            from = 2 - from;
            to = 2 - to;
        }
        OSTX_TRY(canvasManager->DrawLine(DPoint{start, y + from}, DPoint{end, y + to}));
        start = end + 1;
    }
    return 0;
}

ResultCode DRenderEngine::DrawStrikethrough(int32_t left, int32_t right, int32_t top,
                                            int32_t ascent) {
    const int32_t u = std::max(1, canvasManager->metrics.lineUnit);
    // Larger text gets its line slightly below half the ascent. With a unit of 1, an ascent of 15
    // gives 7 + 2 = 9 below the top, an ascent of 6 gives 3 + 1 = 4, and an ascent of 4 gives 2.
    const int32_t d = ascent > 8 * u ? 2 * u : ascent > 4 * u ? u : 0;
    return DrawSingleUnderline(left, right, top + ascent / 2 + d, u);
}

ResultCode DRenderEngine::DrawDoubleStrikethrough(int32_t left, int32_t right, int32_t top,
                                                  int32_t ascent) {
    const int32_t u = std::max(1, canvasManager->metrics.lineUnit);
    const int32_t d = ascent > 8 * u ? 2 * u : ascent > 4 * u ? u : 0;
    // The same height as the single strikethrough, with one line on each side of it: for a unit of
    // 1 and an ascent of 15, rows 8 and 10 below the top.
    const int32_t y = top + ascent / 2 + d;
    OSTX_TRY(DrawSingleUnderline(left, right, y - u, u));
    return DrawSingleUnderline(left, right, y + u, u);
}

// ---- Auto number and page-break bars ----

ResultCode DRenderEngine::DrawAutoNumber(const DrawSettings& draw) {
    // Works on a copy; the fitted format is stored in `numberFormat` only after the fitting has
    // succeeded, so a later drawing starts from the size already found.
    CharFormat format = numberFormat;
    OSTX_TRY(ApplyFontInfo(format, false));
    if (numberStyle != -1) {
        // Capitals must be in place before measuring, since they change the width.
        if (format.attributes & kAttrAllCaps)
            OSTX_TRY(numberText.ToUpper());
        OSTX_TRY(canvasManager->GetStringWidth(&numberText, &numberTextWidth));
        // Condense first (in tenths, down to half width), then make smaller, never below the
        // smallest number size.
        int tenths = int(format.hScale * 10.0f + 0.5f);
        // At full width `tenths` goes from 10 down to 5, and only then does the point size fall.
        // The loop also stops at the smallest size, so the text may still be wider than its box.
        while (numberTextWidth > numberWidth &&
               format.pointSize > canvasManager->minNumberFontSize) {
            if (tenths > 5) {
                --tenths;
                format.hScale = float(tenths) / 10.0f;
            } else {
                --format.pointSize;
            }
            // The width is measured with the applied font, so the font must be set again after
            // every change. The last one applied also serves for the height and the drawing below.
            OSTX_TRY(ApplyFontInfo(format, false));
            OSTX_TRY(canvasManager->GetStringWidth(&numberText, &numberTextWidth));
        }
        numberFormat = format;
    }
    int32_t x = numberX;
    int32_t from = numberX;
    if (numberAlign == 1) {
        // With the box at 10, 40 wide, and text 24 wide, centred text starts at 10 + 20 - 12 = 18
        // and right-aligned text at 10 + 40 - 24 = 26.
        x += numberWidth / 2 - numberTextWidth / 2;
    } else if (numberAlign == 2) {
        x = numberX + numberWidth - numberTextWidth;
        // Background and underline start at the right-aligned text. If the text is wider than its
        // box, they start at the box's edge instead.
        from = std::max(x, numberX);
    }
    const int32_t to = numberX + numberWidth;
    DRect area = *draw.destRect;
    area.height =
        std::min(area.height, spaceAbove + maxAscent + maxDescent + spaceBelow - draw.yOffset);
    OSTX_TRY(DrawHighlight(draw, area, from, to, format.backColor, false));

    int height = 0, descent = 0;
    OSTX_TRY(canvasManager->GetFontHeight(&height, &descent));
    const int32_t ascent = height - descent;
    const int32_t raise = (format.attributes & kAttrSuperscript) ? ascent / 2 : 0;
    const int32_t drop = (format.attributes & kAttrSubscript) ? ascent / 2 : 0;
    const int32_t origin = area.x - draw.xScroll;
    // The same baseline rule as in `DrawRun`, so the number lines up with the line's text.
    const int32_t y = area.y + spaceAbove + maxAscent - ascent + drop - raise - draw.yOffset;
    OSTX_TRY(canvasManager->SetTextColor(format.textColor));
    if (numberText.GetNumChars() > 0)
        OSTX_TRY(canvasManager->DrawChars(&numberText, 0, numberText.GetNumChars(), origin + x, y));
    // The count of 0 says that no characters of the line belong to this span.
    return DrawLineFormatting(origin, from, to, format, y, ascent, false, 0, 0, false);
}

ResultCode DRenderEngine::DrawBreakLine(const DrawSettings& draw, const DRect& area,
                                        int32_t extra) {
    const ResolutionMetrics& m = canvasManager->metrics;
    const int32_t u = std::max(1, m.lineUnit);
    // Centres the bar in one reference text height: with a height of 21 and a unit of 1 it lies 10
    // rows down, before `extra` and the scroll offset.
    const DRect bar{area.x, area.y + (m.refFontHeight - u) / 2 + extra - draw.yOffset, area.width,
                    u};
    return canvasManager->DrawBlackRect(bar);
}
