// Locations and hit testing over the stored layout: where a CP lies, which CP lies under a point,
// the rectangles of a range, the cell under an x, the widest content of a vertical span. Nothing
// is laid out here; positions inside a line come from the measuring render engine.
//
// A position never falls between the two halves of a surrogate pair: a caret or an edit there
// would split the character. The render engine places and hits positions inside a line only at
// whole characters; a range handed in with an edge inside a pair is widened to the whole pair.
#include <algorithm>

#include "core/utf16.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/store/small-props.h"

namespace {
// The same number as kErrLayoutEmpty, and kTooManyRects is the same as kErrViewIndex, so a caller
// cannot tell these cases apart by the code alone.
constexpr ResultCode kRangeNotLaidOut = 0x0737090B;
constexpr ResultCode kTooManyRects = 0x07370906;
// Steps of the walks over blocks, lines and merged rows: far beyond any real layout.
constexpr uint32_t kMaxLocateSteps = 1u << 24;

// The first column past the rectangle, not its last one.
int32_t Right(const ost_rect& r) {
    return r.x + r.width;
}
} // namespace

// Whether `cp` lies between the halves of a surrogate pair of the story.
static bool SplitsSurrogatePair(IDataProvider* provider, DomainType domain, uint32_t cp) {
    // CP 0 has no character before it, and cp - 1 would wrap.
    if (!provider || cp == 0)
        return false;
    VString pair;
    // A failed read, or fewer than two characters at the end of the story, counts as no pair. With
    // a pair at 4 and 5, CP 5 reads both halves and gives true; CP 4 reads 3 and 4, CP 6 reads 5
    // and 6, and both give false.
    if (provider->GetText(domain, cp - 1, 2, &pair) != kResultOk || pair.GetNumChars() < 2)
        return false;
    return IsHighSurrogate(pair.GetUCharAt(0)) && IsLowSurrogate(pair.GetUCharAt(1));
}

ResultCode DPagination::GetLineInfoForChar(pgw_view_mode view, uint32_t cp, DLineInfo* info) {
    DLineManager* lines = GetLineManager(view);
    if (!lines || !info)
        return kErrBadArgument;
    return lines->GetLineInfo(cp, info, nullptr);
}

// Only the upward step is checked. Downwards the index may run past the last block, so the caller
// must test it against the list. Other directions leave it as it is.
ResultCode DPagination::AdjustBlockIndexByDirection(Direction direction, uint32_t* index) {
    if (!index)
        return kErrBadArgument;
    if (direction == kDirectionUp) {
        if (*index == 0)
            return kErrPgwNoBlockAbove;
        --*index;
    } else if (direction == kDirectionDown) {
        ++*index;
    }
    return kResultOk;
}

// Finds where a CP stands in the view. It goes from the level 0 block down through rows and cells,
// adding up offsets in x0 and top, then walks to the line and asks the measuring engine for the x
// inside it. `trailing` places the CP at the end of what comes before it rather than at the start
// of what follows. Every output is optional.
ResultCode DPagination::GetLocationOfCharOffset(pgw_view_mode view, uint32_t c, bool trailing,
                                                int32_t* outX, int32_t* outLineTop,
                                                int32_t* outLineHeight, int32_t* outCaretTop,
                                                int32_t* outCaretHeight, uint32_t* outLineStart,
                                                uint32_t* outLevel) {
    OSTX_TRY(IsViewValid(view));
    const DomainType domain = MapViewModeToDomain(view);
    if (!IsOffsetPaginated(domain, c))
        return kErrViewNotShown;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    DLineManager* lines = GetLineManager(view);
    if (!blocks || !lines || !m_measuringEngine)
        return kErrBadArgument;
    uint32_t count = 0;
    OSTX_TRY(blocks->GetNumBlocks(0, &count));
    if (count == 0)
        return kErrLayoutEmpty;
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(0, c, &index, true));
    // A CP behind the last block has a place only as the end of that block, so it is refused
    // unless trailing is set.
    if (index >= count) {
        if (!trailing)
            return kErrViewIndex;
        index = count - 1;
    }
    uint32_t bs = 0, be = 0;
    int32_t bh = 0;
    ViewBlockType type = kViewBlockFiller;
    OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, &bs, &be, &bh, nullptr, &type));
    // With blocks 0..10 and 10..20, CP 10 with trailing belongs to the end of the first block;
    // without it, to the start of the second.
    if (trailing && c == bs && index > 0) {
        --index;
        OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, &bs, &be, &bh, nullptr, &type));
    }
    int32_t top = 0;
    OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &top));
    int32_t width = type == kViewBlockTableRow ? m_settings.table_width : m_settings.wrap_width;
    int32_t x0 = 0;
    uint32_t level = 0;
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();

    // Each round enters one row and one of its cells. The walk at the end of the round loads the
    // block found in the cell, and if that is a row again, the next round goes one level deeper.
    for (uint32_t steps = 0; type == kViewBlockTableRow; ++steps) {
        // Tables nest at most 255 deep (the model's level is a byte).
        if (steps > 255)
            return kErrViewIndex;
        ++level;
        // A CP at the row's end (the caret after the row) is placed by the row's last character.
        const uint32_t q = std::min(c, be - 1);
        DFittedRow row;
        uint32_t rs = 0, re = 0;
        OSTX_TRY(GetFittedRow(domain, q, level, width, &rs, &re, &row));
        if (row.cellCount == 0)
            return kErrViewIndex;
        // The last character of a row lies in no cell. Without trailing it is placed at the row's
        // right edge with a caret height of 0, and the line reported is the row's height less the
        // upper gap and line.
        if (q == re - 1 && !trailing) {
            if (outX)
                *outX = x0 + TableTwipsToPixels(row.boundaries[row.cellCount]);
            if (outLineTop)
                *outLineTop = top + gap + border;
            if (outLineHeight)
                *outLineHeight = bh - gap - border;
            if (outCaretTop)
                *outCaretTop = top;
            if (outCaretHeight)
                *outCaretHeight = 0;
            if (outLineStart)
                *outLineStart = q;
            if (outLevel)
                *outLevel = level;
            return kResultOk;
        }
        // With trailing, the end of the row means the end of its last cell, so the cell lookup
        // uses the character before. The test against rs keeps a row of one character from
        // stepping out of itself.
        const uint32_t cellCp = q == re - 1 && q > rs ? q - 1 : q;
        uint32_t cell = 0, cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellIndex(domain, cellCp, level, &cell));
        OSTX_TRY(m_provider->GetCellRangeFromCellIndex(domain, cell, level, rs, &cs, &ce));
        // A trailing CP at the start of a cell belongs to the end of the cell on its left, as it
        // does for blocks.
        if (trailing && c == cs && cell > 0) {
            --cell;
            OSTX_TRY(m_provider->GetCellRangeFromCellIndex(domain, cell, level, rs, &cs, &ce));
        }
        // The stored cell index may be higher than the fitted row allows; the cap keeps the read
        // of boundaries[cell + 1] inside the fitted edges.
        cell = std::min(cell, row.cellCount - 1);
        const int32_t left = TableTwipsToPixels(row.boundaries[cell]);
        const int32_t right = TableTwipsToPixels(row.boundaries[cell + 1]);
        // The same insets as DrawRow uses. For edges 100 and 300, a line of 1 and a gap of 5, x0
        // grows by 106 and the width is 189. If the two differed, carets would not stand on the
        // drawn text.
        x0 += gap + left + border;
        width = std::max(0, right - left - 2 * gap - border);
        top += gap + border;
        OSTX_TRY(blocks->GetIndexForCharOffset(level, cs, &index, false));
        for (uint32_t walk = 0; walk < kMaxLocateSteps; ++walk) {
            OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &bs, &be, &bh, nullptr, &type));
            // With blocks 10..15 and 15..20, CP 15 moves on to the second block, but stays in the
            // first with trailing. The cell's last block is taken in any case.
            const bool beyond = c > be || (c == be && !trailing);
            if (!beyond || be >= ce)
                break;
            if (bh != kUnknownHeight)
                top += bh;
            ++index;
        }
    }

    // A paragraph: the line holding c (with trailing, a CP at a line's end stays on that line).
    DLineInfo line{};
    uint32_t li = 0;
    OSTX_TRY(lines->GetLineInfo(bs, &line, &li));
    for (uint32_t walk = 0; walk < kMaxLocateSteps; ++walk) {
        // The paragraph's last line takes whatever is left, so the walk does not run into the next
        // paragraph.
        if (c < line.end || (trailing && c == line.end) || line.end >= be)
            break;
        top += line.height;
        DLineInfo next{};
        if (lines->GetLineInfoByIdx(li + 1, &next) != kResultOk)
            break;
        line = next;
        ++li;
    }
    DRenderEngine::RenderSettings settings{};
    OSTX_TRY(InitRenderParams(&settings, domain, level != 0, line.start, be, width));
    // GetPointInfo works in both directions. Here the CP goes in and x comes out;
    // GetCharOffsetAtPoint passes kNoLineCp and an x instead.
    uint32_t at = c;
    int32_t x = 0, caretHeight = 0, caretOffset = 0;
    DRenderEngine::TapCharType tap = DRenderEngine::kTapOrdinary;
    uint32_t tapCp = 0;
    OSTX_TRY(m_measuringEngine->GetPointInfo(settings, &at, &x, trailing, &caretHeight,
                                             &caretOffset, &tap, &tapCp));
    // Keeps the caret inside the text width. The inner max is needed because std::clamp requires
    // its lower bound not to exceed the upper one.
    x = std::clamp(x, 0, std::max(0, width));
    if (outX)
        *outX = x0 + x;
    if (outLineTop)
        *outLineTop = top;
    if (outLineHeight)
        *outLineHeight = line.height;
    if (outCaretTop)
        *outCaretTop = top + caretOffset;
    if (outCaretHeight)
        *outCaretHeight = caretHeight;
    if (outLineStart)
        *outLineStart = line.start;
    if (outLevel)
        *outLevel = level;
    return kResultOk;
}

// Finds the CP under a point by the same way down as GetLocationOfCharOffset, choosing the cell by
// x and the blocks and lines by y. On the way x becomes relative to the cell's content, while y
// and top stay in view pixels. A point over nothing is no error: the result is kResultOk with cp
// at kPaginationNoCp.
ResultCode DPagination::GetCharOffsetAtPoint(pgw_view_mode view, int32_t x, int32_t y,
                                             bool preferTrailing, SelectionInfo* info) {
    if (!info)
        return kErrBadArgument;
    OSTX_TRY(IsViewValid(view));
    const DomainType domain = MapViewModeToDomain(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    DLineManager* lines = GetLineManager(view);
    if (!blocks || !lines || !m_measuringEngine)
        return kErrBadArgument;
    int32_t total = 0;
    OSTX_TRY(GetViewHeight(view, &total));
    if (total <= 0)
        return kErrLayoutEmpty;
    // A point above or below the view hits the first or last pixel row, so dragging out of the
    // view still finds text.
    y = std::clamp(y, 0, total - 1);
    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForPixelPosAtLevelZero(y, &index));
    int32_t top = 0;
    OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &top));
    uint32_t bs = 0, be = 0;
    int32_t bh = 0;
    ViewBlockType type = kViewBlockFiller;
    OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, &bs, &be, &bh, nullptr, &type));
    int32_t width = type == kViewBlockTableRow ? m_settings.table_width : m_settings.wrap_width;
    uint32_t level = 0;
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();
    // The cell the walk is in (none at level 0).
    uint32_t cellEnd = 0;
    bool inCell = false;

    // Preset to "no hit", because several returns below leave at once. mergedRowTop is not among
    // these: a caller that wants to read it must set it beforehand, as
    // FindValidCharOffsetNearPoint does.
    info->cp = info->cp2 = kPaginationNoCp;
    info->level = 0;
    info->trailing = false;
    info->tapCp = kPaginationNoCp;
    info->tapType = DRenderEngine::kTapOrdinary;

    for (uint32_t steps = 0; steps < kMaxLocateSteps; ++steps) {
        if (top >= total) {
            info->level = level;
            return kResultOk;
        }
        if (type == kViewBlockTableRow) {
            bool shown = false;
            OSTX_TRY(IsRangeAtAllDisplayable(domain, bs, be, &shown));
            // A hidden row takes no pixels, so the walk goes to the next block of the same level
            // and leaves top unchanged.
            if (!shown) {
                if (blocks->GetBlockInfoForIndex(level, index + 1, &bs, &be, &bh, nullptr, &type) !=
                    kResultOk) {
                    info->level = level;
                    return kResultOk;
                }
                ++index;
                continue;
            }
            ++level;
            DFittedRow row;
            uint32_t rs = 0, re = 0;
            OSTX_TRY(GetFittedRow(domain, bs, level, width, &rs, &re, &row));
            if (row.cellCount == 0)
                return kErrViewIndex;
            // cellCount stands for "none found". With edges 10, 100 and 200, x = 5 then falls to
            // cell 0 and x = 250 to cell 1, so a click beside the table lands in its nearest outer
            // cell.
            uint32_t cell = row.cellCount;
            for (uint32_t i = 0; i < row.cellCount; ++i)
                if (TableTwipsToPixels(row.boundaries[i]) <= x &&
                    x < TableTwipsToPixels(row.boundaries[i + 1])) {
                    cell = i;
                    break;
                }
            if (cell == row.cellCount)
                cell = x < TableTwipsToPixels(row.boundaries[0]) ? 0 : row.cellCount - 1;
            // Leaves the row's top for FindValidCharOffsetNearPoint, which uses it to step out of
            // the merged cell. It must be stored before top moves on to the cell's content.
            if (row.IsMergeContinuation(cell))
                info->mergedRowTop = top;
            uint32_t cs = 0, ce = 0;
            OSTX_TRY(m_provider->GetCellRangeFromCellIndex(domain, cell, level, rs, &cs, &ce));
            const int32_t left = TableTwipsToPixels(row.boundaries[cell]);
            // From here x counts from the cell's content edge, as the edges of a nested row and
            // the engine's line positions do. It can be negative for a point in the gap.
            x -= left + gap + border;
            width =
                std::max(0, TableTwipsToPixels(row.boundaries[cell + 1]) - left - 2 * gap - border);
            top += border + gap;
            // A point on the upper line or in the gap is moved to the content's top, so that it
            // hits the first line.
            y = std::max(y, top);
            cellEnd = ce;
            inCell = true;
            OSTX_TRY(blocks->GetIndexForCharOffset(level, cs, &index, false));
            for (uint32_t walk = 0; walk < kMaxLocateSteps; ++walk) {
                OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &bs, &be, &bh, nullptr, &type));
                const int32_t h = bh == kUnknownHeight ? 0 : bh;
                // Passes blocks that end above y and blocks without height; the cell's last block
                // is kept even when y lies below it, so the walk stays in the cell.
                if (be >= ce || !(y >= top + h || h == 0))
                    break;
                top += h;
                ++index;
            }
            continue;
        }
        // Row blocks were handled above, so what is left here is a filler or a paragraph.
        if (type != kViewBlockParagraph) {
            // A filler (text not laid out): no hit.
            info->level = level;
            return kResultOk;
        }
        // A paragraph: the line under y.
        DLineInfo line{};
        uint32_t li = 0;
        OSTX_TRY(lines->GetLineInfo(bs, &line, &li));
        for (uint32_t walk = 0; walk < kMaxLocateSteps; ++walk) {
            // The paragraph's last line is kept for a y below it; the test for cell text further
            // down relies on that.
            if (y < top + line.height || line.end >= be)
                break;
            DLineInfo next{};
            if (lines->GetLineInfoByIdx(li + 1, &next) != kResultOk || next.start >= be)
                break;
            top += line.height;
            line = next;
            ++li;
        }
        info->level = level;
        // In a row 100 high whose cell holds one line of 20, a point 60 below the content's top
        // gives cellEnd - 1, not a position in the line above it. Only the cell's last block can
        // lead here.
        if (inCell && be >= cellEnd && y >= top + line.height) {
            // Below the text of the cell: its end mark.
            info->cp = info->cp2 = cellEnd - 1;
            info->trailing = false;
            return kResultOk;
        }
        DRenderEngine::RenderSettings settings{};
        OSTX_TRY(InitRenderParams(&settings, domain, level != 0, line.start, be, width));
        // On the last line of the view there is no following line to tell apart, so the wish for
        // trailing is dropped there.
        const bool lastLine = line.end >= lines->GetNumChars();
        const bool trailing = preferTrailing && !lastLine;
        uint32_t cp = kNoLineCp;
        int32_t px = x, caretHeight = 0, caretOffset = 0;
        DRenderEngine::TapCharType tap = DRenderEngine::kTapOrdinary;
        uint32_t tapCp = kNoLineCp;
        OSTX_TRY(m_measuringEngine->GetPointInfo(settings, &cp, &px, trailing, &caretHeight,
                                                 &caretOffset, &tap, &tapCp));
        info->cp = info->cp2 = cp;
        // A CP at the line's end is also the start of the next line. The flag tells them apart:
        // handed to GetLocationOfCharOffset as trailing, it keeps the caret on the line that was
        // hit.
        info->trailing = cp == line.end;
        info->tapCp = tapCp;
        info->tapType = tap;
        return kResultOk;
    }
    return kErrViewIndex;
}

// Like GetCharOffsetAtPoint, but when the point falls in a cell that continues a vertical merge,
// it moves up or down row by row until it finds another place. Without a vertical direction the
// first hit is returned as it is.
ResultCode DPagination::FindValidCharOffsetNearPoint(pgw_view_mode view, int32_t x, int32_t y,
                                                     bool preferTrailing, Direction direction,
                                                     SelectionInfo* info) {
    if (!info)
        return kErrBadArgument;
    // Must be set before the call, since the hit test writes it only for a merged cell; an old
    // value would look like a merged hit.
    info->mergedRowTop = int32_t(kPaginationNoCp);
    OSTX_TRY(GetCharOffsetAtPoint(view, x, y, preferTrailing, info));
    if (direction != kDirectionUp && direction != kDirectionDown)
        return kResultOk;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    int32_t total = 0;
    OSTX_TRY(GetViewHeight(view, &total));
    for (uint32_t steps = 0; steps < kMaxLocateSteps; ++steps) {
        if (info->mergedRowTop == int32_t(kPaginationNoCp) || info->level == 0)
            return kResultOk;
        // Step past the row that holds the merged cell: rows of height 0 take no pixels, so
        // the point just beyond the row lies in the next row shown (or past the table).
        uint32_t index = 0;
        int32_t h = 0;
        // The row is a block of the level above the cell's content, hence level - 1; level 0 has
        // already returned, so this cannot wrap.
        OSTX_TRY(blocks->GetIndexForCharOffset(info->level - 1, info->cp, &index, false));
        OSTX_TRY(blocks->GetBlockInfoForIndex(info->level - 1, index, nullptr, nullptr, &h, nullptr,
                                              nullptr));
        const int32_t rowTop = info->mergedRowTop;
        // For a row at 200 that is 30 high, the next try is at 199 going up and at 231 going down.
        y = direction == kDirectionUp ? rowTop - 1 : rowTop + std::max(0, h) + 1;
        // Nothing lies above the first row, so the move ends at CP 0.
        if (y < 0) {
            uint32_t start = 0, end = 0;
            OSTX_TRY(m_provider->GetDomainRange(MapViewModeToDomain(view), &start, &end));
            info->cp = info->cp2 = 0;
            info->trailing = false;
            info->mergedRowTop = int32_t(kPaginationNoCp);
            return kResultOk;
        }
        // Below the last row the move ends on the last character of the view's last block, outside
        // any table. The test on `end` keeps an empty block at CP 0 from wrapping.
        if (y >= total) {
            uint32_t count = 0, end = 0;
            OSTX_TRY(blocks->GetNumBlocks(0, &count));
            OSTX_TRY(blocks->GetBlockInfoForIndex(0, count - 1, nullptr, &end, nullptr, nullptr,
                                                  nullptr));
            info->cp = info->cp2 = end > 0 ? end - 1 : 0;
            info->trailing = false;
            info->level = 0;
            info->mergedRowTop = int32_t(kPaginationNoCp);
            return kResultOk;
        }
        // Cleared for the next round, so that the loop ends as soon as a hit is not in a merged
        // cell.
        info->mergedRowTop = int32_t(kPaginationNoCp);
        OSTX_TRY(GetCharOffsetAtPoint(view, x, y, preferTrailing, info));
    }
    return kResultOk;
}

// Adds one piece to a region of a few rectangles. Empty pieces are dropped, so callers may pass
// bands that turn out to have no height. `isNew` asks for a rectangle of its own; otherwise the
// piece may be united with the last one.
ResultCode DPagination::AddRectangleToRegion(const ost_rect& rect, bool isNew, bool flag,
                                             ost_rect rects[kRegionMaxRects], uint32_t* count) {
    if (!rects || !count)
        return kErrBadArgument;
    if (rect.width <= 0 || rect.height <= 0)
        return kResultOk;
    if (*count > 0 && !isNew) {
        ost_rect& last = rects[*count - 1];
        // Pieces on the same band join: 0..100 and 100..150 at the same y and height become
        // 0..150. On another band the piece is kept apart only while there is one rectangle and
        // `flag` is set, which means the first line starts further right than the rest.
        const bool sameBand = last.y == rect.y && last.height == rect.height;
        if (sameBand || *count >= 2 || !flag) {
            OstRectGetUnion(last, rect, &last);
            return kResultOk;
        }
    }
    if (*count >= kRegionMaxRects)
        return kTooManyRects;
    rects[(*count)++] = rect;
    return kResultOk;
}

// Gives the rectangles the shape of a text selection: the first reaches to the right edge, the
// last starts at the left edge, and a middle one spans both. Then neighbours of equal x and width
// are united. A single rectangle keeps its size, as `right` is then its own edge.
void DPagination::PadRectanglesOut(ost_rect rects[kRegionMaxRects], uint32_t* count, int32_t left,
                                   int32_t right) {
    if (!rects || !count || *count == 0)
        return;
    rects[0].width = right - rects[0].x;
    if (*count >= 2) {
        ost_rect& last = rects[*count - 1];
        // The width must grow before x is changed, since it uses the old x: with x = 40, width 60
        // and left = 0 the result is 0..100, and the right end stays put.
        last.width += last.x - left;
        last.x = left;
    }
    if (*count == 3)
        rects[1] = ost_rect{left, rects[1].y, right - left, rects[1].height};
    // A range starting at the left edge gives a first line as wide as the middle band, and the two
    // become one. The entries behind are moved up, so the array has no hole.
    auto uniteIfAligned = [&](uint32_t i) {
        if (i + 1 < *count && rects[i].x == rects[i + 1].x &&
            rects[i].width == rects[i + 1].width) {
            OstRectGetUnion(rects[i], rects[i + 1], &rects[i]);
            for (uint32_t j = i + 1; j + 1 < *count; ++j)
                rects[j] = rects[j + 1];
            --*count;
        }
    };
    uniteIfAligned(0);
    // Uses the count left by the first call: if 3 became 2, this compares the united rectangle
    // with the last one.
    if (*count >= 2)
        uniteIfAligned(*count - 2);
}

// Adds the part of the range a..b that lies in one paragraph block. `c` is where that part begins,
// so c == a marks the block in which the range starts. `y` and `blockHeight` place the block, `x`
// and `width` its column. `flag` is set in the first block and handed on to the later ones.
ResultCode DPagination::GetRegionForCharRangeInParagraph(pgw_view_mode view, uint32_t c, uint32_t a,
                                                         uint32_t b, uint32_t blockEnd,
                                                         int32_t blockHeight, int32_t y, int32_t x,
                                                         int32_t width, bool* flag,
                                                         ost_rect rects[kRegionMaxRects],
                                                         uint32_t* count) {
    int32_t x1 = 0, top1 = 0, h1 = 0;
    int32_t x2 = 0, top2 = 0, h2 = 0;
    const uint32_t last = std::min(b, blockEnd);
    const bool endsHere = b <= blockEnd;
    if (c == a)
        OSTX_TRY(GetLocationOfCharOffset(view, a, false, &x1, &top1, &h1, nullptr, nullptr, nullptr,
                                         nullptr));
    // Asked with trailing, so that a range ending exactly at a line's end stays on that line
    // instead of reaching to the start of the next.
    if (c == a || endsHere)
        OSTX_TRY(GetLocationOfCharOffset(view, last, true, &x2, &top2, &h2, nullptr, nullptr,
                                         nullptr, nullptr));
    if (c == a) {
        // Start and end lie on one line: a single rectangle between the two x positions is enough.
        if (endsHere && top1 == top2) {
            *flag = true;
            return AddRectangleToRegion(ost_rect{x1, top1, x2 - x1, h1}, true, *flag, rects, count);
        }
        *flag = x1 != x;
        // The first line runs from the start to the right edge. When it begins at the column's
        // left edge, `flag` is false and the full-width pieces that follow are united with it.
        OSTX_TRY(AddRectangleToRegion(ost_rect{x1, top1, x + width - x1, h1}, true, *flag, rects,
                                      count));
        // With the block at 100, 60 high, and a first line of 20, the rest is 40 pixels from 120.
        // For a paragraph of one line the height is 0 and the piece is dropped.
        if (!endsHere) {
            // The rest of the block, whole.
            const int32_t below = top1 + h1;
            return AddRectangleToRegion(ost_rect{x, below, width, y + blockHeight - below}, false,
                                        *flag, rects, count);
        }
        // The whole lines between the first and the last one; when those two are neighbours the
        // height is 0 and nothing is added.
        const int32_t bandTop = top1 + h1;
        OSTX_TRY(AddRectangleToRegion(ost_rect{x, bandTop, width, top2 - bandTop}, false, *flag,
                                      rects, count));
        // A last line that fills the column may join the band above it; a shorter one needs its
        // own rectangle, or the union would cover text outside the range.
        const bool fullWidth = x2 >= x + width;
        return AddRectangleToRegion(ost_rect{x, top2, x2 - x, h2}, !fullWidth, *flag, rects, count);
    }
    if (!endsHere)
        return AddRectangleToRegion(ost_rect{x, y, width, blockHeight}, false, *flag, rects, count);
    // The range began in an earlier block and ends in this one: first the whole lines above the
    // last, then the last line up to the range's end.
    OSTX_TRY(AddRectangleToRegion(ost_rect{x, y, width, top2 - y}, false, *flag, rects, count));
    return AddRectangleToRegion(ost_rect{x, top2, x2 - x, h2}, true, *flag, rects, count);
}

// Returns the rectangles that cover a range. GetSelectionRules first decides whether the range
// stands for text, whole cells or whole rows; then either the cells of one row or the blocks one
// after another are added, and PadRectanglesOut gives the result its shape. A range with nothing
// visible gives kResultOk and a count of 0.
ResultCode DPagination::GetRegionForCharacterRange(pgw_view_mode view, uint32_t a, uint32_t b,
                                                   bool moveToDisplayable,
                                                   ost_rect rects[kRegionMaxRects],
                                                   uint32_t* count) {
    if (!rects || !count)
        return kErrBadArgument;
    *count = 0;
    for (uint32_t i = 0; i < kRegionMaxRects; ++i)
        rects[i] = ost_rect{0, 0, 0, 0};
    OSTX_TRY(IsViewValid(view));
    const DomainType domain = MapViewModeToDomain(view);
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks || !m_provider)
        return kErrBadArgument;
    // An empty range stands for the character behind it: 7..7 becomes 7..8. This comes before the
    // exchange and before b - 1 is used, so b is greater than a in what follows.
    if (a == b)
        b = a + 1;
    if (a > b)
        std::swap(a, b);
    if (!IsOffsetPaginated(domain, b - 1))
        return kRangeNotLaidOut;
    // Range edges never split a surrogate pair.
    if (SplitsSurrogatePair(m_provider, domain, a))
        --a;
    // Both edges move outwards, so the range can only grow.
    if (SplitsSurrogatePair(m_provider, domain, b))
        ++b;

    bool shown = false;
    OSTX_TRY(IsRangeAtAllDisplayable(domain, a, b, &shown));
    // Moves the start past hidden text, one stretch at a time. For 5..8 in text hidden up to 20, a
    // becomes 20 and b becomes 21, so at least one character is looked at.
    if (!shown && moveToDisplayable) {
        uint32_t domainStart = 0, domainEnd = 0;
        OSTX_TRY(m_provider->GetDomainRange(domain, &domainStart, &domainEnd));
        for (uint32_t steps = 0; steps < kMaxLocateSteps && a < domainEnd; ++steps) {
            uint32_t s = 0, e = 0, reasons = 0;
            uint8_t visible = 0;
            OSTX_TRY(m_provider->GetDisplayableRange(domain, a, &s, &e, &visible, &reasons));
            if (visible)
                break;
            // A stretch that does not reach past `a` would keep the loop in place.
            if (e <= a)
                break;
            a = e;
        }
        b = std::max(b, a + 1);
        OSTX_TRY(IsRangeAtAllDisplayable(domain, a, b, &shown));
    }
    if (!shown)
        return kResultOk;

    uint32_t level = 0, rowStart = 0, rowEnd = 0;
    bool sameTable = false, wholeCells = false, wholeRows = false;
    OSTX_TRY(GetSelectionRules(view, a, b, &level, &sameTable, &wholeCells, &wholeRows, &rowStart,
                               &rowEnd));
    // Rows are blocks of the level above their cells, so whole rows are handled there, starting at
    // the start of the first row.
    if (wholeRows) {
        --level;
        a = rowStart;
    }
    // The level of the cell that surrounds the selected pieces; 0 means they stand directly in the
    // view. Whole cells of level 1 belong to a row with no cell around it, hence one less.
    const uint32_t cellLevel = wholeCells ? level - 1 : level;
    // Leaves out the row's last character, which is in no cell: with rowEnd = 30, b becomes 29,
    // and the lookup of the last cell uses 28.
    if (wholeCells && b == rowEnd)
        --b;
    const int32_t border = TableBorderThickness();
    const int32_t gap = TableCellGap();

    uint32_t index = 0;
    OSTX_TRY(blocks->GetIndexForCharOffset(level, a, &index, level == 0));
    uint32_t bs = 0, be = 0;
    int32_t bh = 0, bw = 0;
    ViewBlockType type = kViewBlockFiller;
    OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &bs, &be, &bh, &bw, &type));
    int32_t y = 0;
    uint32_t locLevel = 0;
    const uint32_t anchor = wholeRows || wholeCells ? rowStart : bs;
    OSTX_TRY(GetLocationOfCharOffset(view, anchor, false, nullptr, &y, nullptr, nullptr, nullptr,
                                     nullptr, &locLevel));
    // The location found is that of text inside the innermost cell, and each level entered added
    // one line and one gap. For a row at level 0 whose first cell holds plain text, one such step
    // is taken back, which gives the row's top.
    if (locLevel > cellLevel)
        y -= (border + gap) * int32_t(locLevel - cellLevel);

    if (wholeCells) {
        // The cells of one row from a's to b's, at the row's height.
        int32_t x = 0, w = m_settings.table_width;
        if (cellLevel > 0)
            OSTX_TRY(GetCellHorizontalLocationAndWidth(view, rowStart, cellLevel, &x, &w));
        if (cellLevel > 0) {
            // A nested table is fitted into the content of its cell, so the outer cell's line and
            // gaps come off before the row is fitted.
            x += gap + border;
            w -= border + 2 * gap;
        }
        DFittedRow row;
        OSTX_TRY(GetFittedRow(domain, a, level, w, nullptr, nullptr, &row));
        uint32_t first = 0, lastCell = 0;
        OSTX_TRY(m_provider->GetCellIndex(domain, a, level, &first));
        OSTX_TRY(m_provider->GetCellIndex(domain, std::max(a, b - 1), level, &lastCell));
        int32_t rowHeight = 0;
        uint32_t rowIndex = 0;
        // The row is looked up in the list one level up, so the last argument is true for level 1,
        // just as it is for level 0 in the lookup of `a` above.
        OSTX_TRY(blocks->GetIndexForCharOffset(level - 1, rowStart, &rowIndex, level == 1));
        OSTX_TRY(blocks->GetBlockInfoForIndex(level - 1, rowIndex, nullptr, nullptr, &rowHeight,
                                              nullptr, nullptr));
        for (uint32_t cell = first; cell <= lastCell && cell < row.cellCount; ++cell)
            OSTX_TRY(GetRegionForCell(row, cell, x, y, rowHeight, rects, count));
    } else {
        bool flag = false;
        // Equal to `a` only for the first block; afterwards it is the previous block's end, which
        // tells GetRegionForCharRangeInParagraph that the range began earlier.
        uint32_t c = a;
        uint32_t blockCount = 0;
        OSTX_TRY(blocks->GetNumBlocks(level, &blockCount));
        for (; index < blockCount && bs < b; ++index) {
            OSTX_TRY(blocks->GetBlockInfoForIndex(level, index, &bs, &be, &bh, &bw, &type));
            if (bs >= b)
                break;
            const int32_t h = bh == kUnknownHeight ? 0 : bh;
            int32_t x = 0, w = 0;
            if (cellLevel == 0) {
                w = type == kViewBlockParagraph ? m_settings.wrap_width : m_settings.table_width;
            } else {
                OSTX_TRY(GetCellHorizontalLocationAndWidth(view, bs, cellLevel, &x, &w));
            }
            // A block without content width or height adds no rectangle, but y still moves by its
            // height.
            if (type == kViewBlockParagraph && bw > 0 && h > 0) {
                OSTX_TRY(GetRegionForCharRangeInParagraph(view, c, a, b, be, h, y, x, w, &flag,
                                                          rects, count));
            } else if (type == kViewBlockTableRow && h > 0) {
                OSTX_TRY(
                    AddRectangleToRegion(ost_rect{x, y, bw, h}, *count == 0, flag, rects, count));
            }
            y += h;
            c = be;
        }
    }
    if (*count == 0)
        return kResultOk;
    // The outer edges of all the rectangles found; the padding stretches to these and not to the
    // width of the view.
    int32_t left = rects[0].x, right = Right(rects[0]);
    for (uint32_t i = 1; i < *count; ++i) {
        left = std::min(left, rects[i].x);
        right = std::max(right, Right(rects[i]));
    }
    PadRectanglesOut(rects, count, left, right);
    return kResultOk;
}

// Adds one cell at the row's full height. Neighbouring cells share y and height, so they join:
// cells 0..100 and 100..250 give one rectangle 250 wide.
ResultCode DPagination::GetRegionForCell(const DFittedRow& row, uint32_t cell, int32_t x, int32_t y,
                                         int32_t rowHeight, ost_rect rects[kRegionMaxRects],
                                         uint32_t* count) {
    if (cell >= row.cellCount)
        return kErrViewIndex;
    const int32_t left = TableTwipsToPixels(row.boundaries[cell]);
    const int32_t right = TableTwipsToPixels(row.boundaries[cell + 1]);
    return AddRectangleToRegion(ost_rect{x + left, y, right - left, rowHeight}, *count == 0, true,
                                rects, count);
}

// Finds the cell of the row at rowCp that lies under or nearest to x. The range of that cell is
// written even when it continues a merge and *found stays false, so callers must look at *found
// before using it.
ResultCode DPagination::GetCellRangeNearPixelPos(pgw_view_mode view, uint32_t rowCp, int32_t x,
                                                 uint32_t level, bool allowMerged, bool* found,
                                                 uint32_t* cellStart, uint32_t* cellEnd,
                                                 bool* merged) {
    if (!found || !cellStart || !cellEnd || !merged || level == 0 || !m_provider)
        return kErrBadArgument;
    *found = false;
    *merged = false;
    const DomainType domain = MapViewModeToDomain(view);
    int32_t width = m_settings.table_width;
    if (level > 1) {
        // A nested row's boundaries count from its cell's content edge.
        int32_t outerX = 0;
        OSTX_TRY(GetCellHorizontalLocationAndWidth(view, rowCp, level - 1, &outerX, &width));
        width -= TableBorderThickness() + 2 * TableCellGap();
        x -= outerX + TableCellGap() + TableBorderThickness();
    }
    DFittedRow row;
    uint32_t rs = 0;
    OSTX_TRY(GetFittedRow(domain, rowCp, level, width, &rs, nullptr, &row));
    if (row.cellCount == 0)
        return kErrViewIndex;
    // The first cell whose right edge lies beyond x wins, else the last. With edges 0, 100 and
    // 200, x = -5 gives cell 0, x = 100 gives cell 1 and x = 500 gives cell 1.
    uint32_t cell = row.cellCount - 1;
    for (uint32_t i = 0; i < row.cellCount; ++i)
        if (TableTwipsToPixels(row.boundaries[i + 1]) > x) {
            cell = i;
            break;
        }
    OSTX_TRY(m_provider->GetCellRangeFromCellIndex(domain, cell, level, rs, cellStart, cellEnd));
    if (!row.IsMergeContinuation(cell)) {
        *found = true;
        return kResultOk;
    }
    if (!allowMerged)
        return kResultOk;
    *merged = true;
    // Takes the first cell from the left that does not continue a merge, not the one nearest to x.
    // If the whole row continues merges, *found stays false while *merged is true.
    for (uint32_t i = 0; i < row.cellCount; ++i)
        if (!row.IsMergeContinuation(i)) {
            OSTX_TRY(
                m_provider->GetCellRangeFromCellIndex(domain, i, level, rs, cellStart, cellEnd));
            *found = true;
            break;
        }
    return kResultOk;
}

// The widest content among the level 0 blocks that reach into the span. The whole width of a block
// counts, even if only a part of it lies between top and bottom.
ResultCode DPagination::GetMaxRenderedWidthForVerticalSpan(pgw_view_mode view, int32_t top,
                                                           int32_t bottom, int32_t* width) {
    if (!width)
        return kErrBadArgument;
    *width = 0;
    int32_t height = 0;
    OSTX_TRY(GetViewHeight(view, &height));
    // Both ends may equal the view's height, but a span outside the view is an error and not an
    // empty result.
    if (!(0 <= top && top <= bottom && bottom <= height))
        return kErrViewIndex;
    DViewBlockListManager* blocks = GetViewBlockListManager(view);
    if (!blocks || height == 0 || top == height)
        return kResultOk;
    uint32_t index = 0, count = 0;
    OSTX_TRY(blocks->GetIndexForPixelPosAtLevelZero(top, &index));
    OSTX_TRY(blocks->GetNumBlocks(0, &count));
    int32_t at = 0;
    OSTX_TRY(blocks->GetBlockLocationForIndexAtLevelZero(index, &at));
    // `at` starts at the top of the block holding `top`, which can lie above the span. An empty
    // span at 120 therefore still counts a block that starts at 100, while one at 100 does not.
    for (; index < count && at < bottom; ++index) {
        int32_t h = 0, w = 0;
        OSTX_TRY(blocks->GetBlockInfoForIndex(0, index, nullptr, nullptr, &h, &w, nullptr));
        // The unknown marker is also used for widths; taken as a number it would win over every
        // real width.
        if (w != kUnknownHeight)
            *width = std::max(*width, w);
        if (h != kUnknownHeight)
            at += h;
    }
    return kResultOk;
}
