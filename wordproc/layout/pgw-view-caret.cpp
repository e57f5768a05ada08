// Keyboard movement of the caret and of the active end of the selection: left and right by
// character or word, up and down by line or paragraph, home and end by line or story, each with
// or without extending. Lines the layout does not show, hidden runs and non-editable ranges are
// crossed in one move; inside tables an extending move selects whole cells, then whole rows.
//
// A caret never stops between the halves of a surrogate pair or between a letter and its
// combining marks: typing or deleting there would split one character in two.
#include <algorithm>

#include "core/vstring.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/layout/text-stops.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {
// Callers combine these bits in the flags argument. The larger unit is the word for left and
// right, the paragraph for up and down, and the story for home and end.
constexpr uint32_t kLargerUnit = 0x1;
constexpr uint32_t kExtend = 0x2;
/// Bound of every walk over lines, runs and repeated steps: far beyond any real story.
constexpr uint32_t kMaxCaretSteps = 1u << 24;

// The comparison is by position and not by covered text. The start is the anchor and the end is
// the active side, so {5, 9} and {9, 5} count as different selections.
bool SameSelection(const DSelection& a, const DSelection& b) {
    return a.start == b.start && a.end == b.end;
}
} // namespace

// ---- Shared helpers ----

ResultCode DPGWView::IsRangeHidden(DomainType domain, uint32_t from, uint32_t to, bool* hidden) {
    if (!hidden || !m_provider)
        return kErrBadArgument;
    *hidden = true;
    // An empty or reversed range is tested as the single character at its start, so from = to = 10
    // asks about character 10. Without this the loop would not run and the answer would be hidden.
    if (to <= from)
        to = from + 1;
    uint32_t cp = from;
    // The walk goes run by run and stops at the first shown one, so a range counts as hidden when
    // no run in it is shown. Reaching the step bound also leaves the answer at hidden.
    for (uint32_t steps = 0; cp < to && steps < kMaxCaretSteps; ++steps) {
        uint32_t s = 0, e = 0;
        uint8_t shown = 0;
        OSTX_TRY(m_provider->GetDisplayableRange(domain, cp, &s, &e, &shown, nullptr));
        if (shown) {
            *hidden = false;
            return kResultOk;
        }
        // A run end at or before the current position would otherwise repeat the same query up to
        // the step bound. The +1 forces progress.
        cp = std::max(e, cp + 1);
    }
    return kResultOk;
}

// Keeps one range, the last one asked for, so neighbouring positions are answered without asking
// the provider again. The hit test is half-open: with [10, 20) cached, 19 is a hit and 20 is a new
// query. Callers read the answer from m_editableCache right after the call, before another query
// replaces it.
ResultCode DPGWView::SetEditableRangeCache(DomainType domain, uint32_t cp) {
    if (!m_provider)
        return kErrBadArgument;
    if (m_editableCache.domain == domain && cp >= m_editableCache.start && cp < m_editableCache.end)
        return kResultOk;
    uint32_t s = 0, e = 0;
    uint8_t editable = 1;
    OSTX_TRY(m_provider->GetEditableRange(domain, cp, &s, &e, &editable));
    if (e <= s || cp < s || cp >= e) {
        // An answer that does not hold the CP is kept for that CP alone.
        s = cp;
        e = cp + 1;
    }
    m_editableCache = {domain, s, e, editable != 0};
    return kResultOk;
}

// Moves a position out of the inside of a non-editable range, to the range's start or its end.
// With a non-editable range [10, 20), positions 10 and 20 stay, while 15 goes to 10 when moving
// toward the start and to 20 otherwise. The end may equal the end of the story, so callers clamp
// the result afterwards.
ResultCode DPGWView::SlideToEditableOffset(DomainType domain, uint32_t* cp, bool towardStart,
                                           bool* moved) {
    if (!cp)
        return kErrBadArgument;
    if (moved)
        *moved = false;
    // A caret at either edge of a non-editable range sits outside it: only positions strictly
    // inside move, so that both edges stay reachable from both sides.
    if (*cp == 0)
        return kResultOk;
    // The character before the caret decides. For 20 in the example, character 19 still finds the
    // range [10, 20), and the edge test then leaves the caret in place. Position 0 has no
    // character before it and returned earlier, so the subtraction cannot wrap.
    OSTX_TRY(SetEditableRangeCache(domain, *cp - 1));
    if (m_editableCache.editable || *cp >= m_editableCache.end || *cp <= m_editableCache.start)
        return kResultOk;
    *cp = towardStart ? m_editableCache.start : m_editableCache.end;
    if (moved)
        *moved = true;
    return kResultOk;
}

// Tells whether the caret may stop in the cell that holds cp at the given table level. Outside
// tables the answer is yes. It uses m_provider without a check of its own, so the provider must be
// set before the call, as BeginMove ensures for the moves.
ResultCode DPGWView::IsValidCell(DomainType domain, uint32_t level, uint32_t cp, bool* valid) {
    *valid = true;
    if (level == 0)
        return kResultOk;
    uint32_t rs = 0, re = 0, index = 0;
    wdSmallTAP tap{};
    OSTX_TRY(m_provider->GetRowFormat(domain, cp, level, &rs, &re, &tap));
    OSTX_TRY(m_provider->GetCellIndex(domain, cp, level, &index));
    // The index must lie within both the fixed array and the row's own cell count before the entry
    // is read. A cell beyond either limit stays valid. Within them, a cell is refused when bits 5
    // and 6 of its first entry hold exactly 0x20; 0, 0x40 and 0x60 are accepted.
    if (index < 64 && int32_t(index) < tap.itcMac)
        *valid = (tap.rgtc[index][0] & 0x60) != 0x20;
    return kResultOk;
}

// Returns the bounds of the first cell that is both valid and not entirely hidden, or kNoCp in
// both outputs when the row has none. ApplyTableExtension uses the kNoCp answer to refuse a whole
// row.
ResultCode DPGWView::FindFirstValidCellInRow(DomainType domain, uint32_t level, uint32_t rowStart,
                                             uint32_t rowEnd, uint32_t* cellStart,
                                             uint32_t* cellEnd) {
    *cellStart = *cellEnd = kNoCp;
    uint32_t cp = rowStart;
    // The last position of the row is left out of the walk. For a row [20, 31) the last position
    // tried is 29, so 30 is never looked up as a cell of its own.
    for (uint32_t steps = 0; cp + 1 < rowEnd && steps < kMaxCaretSteps; ++steps) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(domain, cp, level, &cs, &ce));
        bool valid = false, hidden = false;
        OSTX_TRY(IsValidCell(domain, level, cp, &valid));
        OSTX_TRY(IsRangeHidden(domain, cs, ce, &hidden));
        if (valid && !hidden) {
            *cellStart = cs;
            *cellEnd = ce;
            return kResultOk;
        }
        cp = std::max(ce, cp + 1);
    }
    return kResultOk;
}

// Walks forward through the row like the search for the first cell, but keeps going after a match.
// A later match overwrites an earlier one, so the outputs end on the last cell that qualifies.
ResultCode DPGWView::FindLastValidCellInRow(DomainType domain, uint32_t level, uint32_t rowStart,
                                            uint32_t rowEnd, uint32_t* cellStart,
                                            uint32_t* cellEnd) {
    *cellStart = *cellEnd = kNoCp;
    uint32_t cp = rowStart;
    for (uint32_t steps = 0; cp + 1 < rowEnd && steps < kMaxCaretSteps; ++steps) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(domain, cp, level, &cs, &ce));
        bool valid = false, hidden = false;
        OSTX_TRY(IsValidCell(domain, level, cp, &valid));
        OSTX_TRY(IsRangeHidden(domain, cs, ce, &hidden));
        if (valid && !hidden) {
            *cellStart = cs;
            *cellEnd = ce;
        }
        cp = std::max(ce, cp + 1);
    }
    return kResultOk;
}

// The anchor becomes the start and the active position the end, even when the end is the smaller
// number. Later moves read the direction back from this order, so the two must not be sorted.
ResultCode DPGWView::SetMovedSelection(DomainType domain, uint32_t anchor, uint32_t active,
                                       SelectionSourceType source) {
    if (!m_selectionChanger)
        return kErrPgwBadLayoutArgument;
    DSelection selection{anchor, active};
    return m_selectionChanger->SetSelection(domain, 1, &selection, source, kNoCp, kNoCp);
}

// The table level of the layout at `cp` (0 outside tables).
static ResultCode LevelAt(DPagination* pagination, pgw_view_mode view, uint32_t cp,
                          uint32_t* level) {
    return pagination->GetMaxCommonTableLevelOfRegion(view, cp, cp, level, false);
}

// Fixes the anchor for a series of extending moves. Once set it is kept, because
// MoveInsertionPoint clears it only after a move that does not extend. The first move of a series
// therefore takes it from the start of the selection.
ResultCode DPGWView::FindValidStartOffset(DPagination* pagination, const MoveStart& move) {
    if (m_state.anchor != kNoCp)
        return kResultOk;
    m_state.anchor = move.start;
    // A selection on a line the layout does not show collapses onto the first shown line at or
    // after its end, or else onto the last character of the nearest shown line before it.
    const uint32_t end = std::min(std::max(move.start, move.end), move.rangeEnd - 1);
    DLineInfo line{};
    OSTX_TRY(pagination->GetLineInfoForChar(move.view, end, &line));
    if (line.height != 0)
        return kResultOk;
    // The search forward goes line by line from the end of the last line found, and gives up when
    // a line reaches the end of the story.
    DLineInfo probe = line;
    for (uint32_t steps = 0;
         steps < kMaxCaretSteps && probe.height == 0 && probe.end < move.rangeEnd; ++steps)
        OSTX_TRY(pagination->GetLineInfoForChar(move.view, probe.end, &probe));
    uint32_t target = kNoCp;
    if (probe.height != 0) {
        target = probe.start;
    } else {
        // The backward search restarts from the original line, because the forward one has run to
        // the end of the story. If no line is shown on that side either, the start of the story is
        // the fallback.
        probe = line;
        for (uint32_t steps = 0;
             steps < kMaxCaretSteps && probe.height == 0 && probe.start > move.rangeStart; ++steps)
            OSTX_TRY(pagination->GetLineInfoForChar(move.view, probe.start - 1, &probe));
        target = probe.height != 0 && probe.end > probe.start ? probe.end - 1 : move.rangeStart;
    }
    OSTX_TRY(SetMovedSelection(move.domain, target, target, kSelectionByCaret));
    // The anchor was set to the old start above. It has to follow the collapsed selection, or a
    // later extension would grow from a position on a line that is not shown.
    m_state.anchor = target;
    return kResultOk;
}

// Collects what the moves share: domain, view, story range and clamped selection, plus the
// remembered anchor, table level and goal column. The domain is filled in late, so an early
// successful return leaves kDomainNone, which callers take as nothing to move.
ResultCode DPGWView::BeginMove(DPagination* pagination, bool vertical, MoveStart* move) {
    if (!m_provider || !pagination)
        return kErrPgwBadLayoutArgument;
    *move = MoveStart{kDomainNone, kPgwViewMain, 0, 0, 0, 0};
    DomainType domain = kDomainNone;
    OSTX_TRY(m_provider->GetSelectionDomain(&domain));
    if (domain == kDomainNone || MapDomainToViewMode(domain) > kPgwViewTextBoxes)
        return kResultOk; // nothing selected: nothing moves
    uint32_t count = 0;
    DSelection* selections = nullptr;
    const ResultCode read = m_provider->GetSelection(domain, &count, &selections);
    if (read == kResultOk && (count == 0 || !selections))
        return kResultOk;
    const uint32_t first = read == kResultOk ? selections[0].start : 0;
    if (domain == kDomainTextBoxes || read != kResultOk) {
        // A failed read enters this branch so that its error is returned here. For text boxes the
        // range is that of the one box holding the lower edge of the selection, which keeps the
        // caret from walking into another box.
        OSTX_TRY(read);
        OSTX_TRY(m_provider->GetTextboxRangeByOffset(domain, std::min(first, selections[0].end),
                                                     &move->rangeStart, &move->rangeEnd));
    } else {
        OSTX_TRY(m_provider->GetDomainRange(domain, &move->rangeStart, &move->rangeEnd));
    }
    // An empty range has to leave before the clamps below: std::clamp needs a lower limit that is
    // not above the upper one, and rangeEnd - 1 would break that.
    if (move->rangeEnd <= move->rangeStart)
        return kResultOk;
    move->domain = domain;
    move->view = MapDomainToViewMode(domain);
    // Both ends are held to existing characters. In a story [0, 100), a selection from 20 to 100
    // is handled as 20 to 99, so later line and table lookups do not ask beyond the last
    // character.
    move->start = std::clamp(selections[0].start, move->rangeStart, move->rangeEnd - 1);
    move->end = std::clamp(selections[0].end, move->rangeStart, move->rangeEnd - 1);
    OSTX_TRY(FindValidStartOffset(pagination, *move));
    // The collapse of a hidden selection changed it: read it again.
    OSTX_TRY(m_provider->GetSelection(domain, &count, &selections));
    if (count > 0 && selections) {
        move->start = std::clamp(selections[0].start, move->rangeStart, move->rangeEnd - 1);
        move->end = std::clamp(selections[0].end, move->rangeStart, move->rangeEnd - 1);
    }
    if (m_state.anchorUnitEnd == kNoCp)
        m_state.anchorUnitEnd = move->end;
    // The level is looked up once per series and must come after FindValidStartOffset, which may
    // have moved the anchor.
    if (m_state.anchorTableLevel == kNoCp)
        OSTX_TRY(LevelAt(pagination, move->view, m_state.anchor, &m_state.anchorTableLevel));
    // Moves by line keep the column of the first one. Starting at x = 300 and passing a short line
    // that ends at 100, the next long line is again entered near 300. Sideways, home, end and
    // paragraph moves pass false here and so forget the column.
    if (!vertical) {
        m_state.goalX = kNoX;
    } else if (m_state.goalX == kNoX) {
        const uint32_t active =
            move->start < move->end ? move->end - 1 : move->end; // the active position
        int32_t x = 0;
        OSTX_TRY(pagination->GetLocationOfCharOffset(move->view, active, m_state.anchorTrailing, &x,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr));
        m_state.goalX = x;
    }
    return kResultOk;
}

// ---- Left and right ----

ResultCode DPGWView::StepHorizontally(DPagination* pagination, const MoveStart& move, uint32_t from,
                                      bool forward, bool byWord, uint32_t* cp) {
    *cp = from;
    // Looks for the next place to stop in one direction. A candidate that is not acceptable
    // becomes the new pos and the search goes on from there. The output changes only when a stop
    // is found, so callers read cp == from as no move possible.
    const uint32_t last = move.rangeEnd - 1;
    uint32_t pos = from;
    for (uint32_t steps = 0; steps < kMaxCaretSteps; ++steps) {
        if (forward ? pos >= last : pos <= move.rangeStart)
            return kResultOk;
        uint32_t cand = forward ? pos + 1 : pos - 1;
        // Lines the layout does not show are crossed to the nearest shown line.
        DLineInfo line{};
        OSTX_TRY(pagination->GetLineInfoForChar(move.view, cand, &line));
        if (line.height == 0) {
            if (forward) {
                for (uint32_t s = 0;
                     s < kMaxCaretSteps && line.height == 0 && line.end < move.rangeEnd; ++s)
                    OSTX_TRY(pagination->GetLineInfoForChar(move.view, line.end, &line));
                if (line.height == 0)
                    return kResultOk;
                // The candidate goes to the start of the shown line found, but never back before
                // the position already reached.
                cand = std::max(line.start, cand);
            } else {
                for (uint32_t s = 0;
                     s < kMaxCaretSteps && line.height == 0 && line.start > move.rangeStart; ++s)
                    OSTX_TRY(pagination->GetLineInfoForChar(move.view, line.start - 1, &line));
                cand = line.height != 0 && line.end > line.start ? std::min(line.end - 1, cand)
                                                                 : move.rangeStart;
            }
        }
        uint32_t level = 0;
        // Read after hidden lines were crossed, since the candidate may by then be in another
        // table or outside one. The same level limits the word search and picks the cell to test.
        OSTX_TRY(LevelAt(pagination, move.view, std::min(cand, last), &level));
        if (byWord && !forward) {
            // Spaces before the caret belong to the word before them.
            for (uint32_t s = 0; s < kMaxCaretSteps && cand > move.rangeStart; ++s) {
                // Only the plain space is skipped. In "foo  bar" with the caret before the b at 5,
                // the candidate goes from 4 over 3 to 2, so the word lookup starts on the last
                // letter of foo.
                VString c;
                OSTX_TRY(m_provider->GetText(move.domain, cand, 1, &c));
                if (c.GetNumChars() == 0 || c.GetUCharAt(0) != u' ')
                    break;
                --cand;
            }
        }
        if (byWord) {
            uint32_t ws = 0, we = 0;
            OSTX_TRY(GetRestrictedVisibleWordBounds(m_provider, move.domain, level,
                                                    std::min(cand, last), forward, &ws, &we));
            // The word boundary is taken only if it lies beyond pos in the direction of the move.
            // Otherwise the candidate already found stands, so a word that ends at pos does not
            // block the caret.
            if (forward && we > pos)
                cand = we;
            else if (!forward && ws < pos)
                cand = ws;
        }
        // The order matters. Leaving a non-editable range may land on a position that is not a
        // text stop, so snapping follows, and the clamp comes last to bring the result back into
        // the story. Both adjustments work in the direction of travel.
        OSTX_TRY(SlideToEditableOffset(move.domain, &cand, !forward, nullptr));
        OSTX_TRY(SnapToTextStop(m_provider, move.domain, &cand, forward, move.rangeStart, last));
        cand = std::clamp(cand, move.rangeStart, last);
        if (cand == pos)
            return kResultOk; // no progress
        if (level > 0) {
            bool valid = true;
            OSTX_TRY(IsValidCell(move.domain, level, cand, &valid));
            if (!valid) {
                pos = cand;
                continue;
            }
        }
        bool hidden = false;
        // Tests the characters just passed. If none is shown the caret would seem to stand still,
        // so the step repeats. With characters 5 to 7 hidden and single-character stops, moving
        // right from 4 stops at 5, and the next move crosses to 9: three hidden characters and one
        // shown.
        OSTX_TRY(IsRangeHidden(move.domain, std::min(pos, cand), std::max(pos, cand), &hidden));
        if (hidden) {
            pos = cand;
            continue;
        }
        *cp = cand;
        return kResultOk;
    }
    return kResultOk;
}

// Turns a plain extension from the anchor to active into what a table allows: characters within
// the anchor's cell, whole cells within its row, whole rows beyond that. An output of kNoCp means
// that active is no place to stop. It changes no selection itself; callers pass the result to
// SetMovedSelection.
ResultCode DPGWView::ApplyTableExtension(DPagination* pagination, const MoveStart& move,
                                         uint32_t active, bool forward, DSelection* out) {
    const uint32_t anchor = m_state.anchor;
    const uint32_t anchorLevel = m_state.anchorTableLevel;
    *out = {anchor, active};
    uint32_t activeLevel = 0;
    OSTX_TRY(LevelAt(pagination, move.view, std::min(active, move.rangeEnd - 1), &activeLevel));
    const uint32_t level = std::min(anchorLevel + 1, activeLevel);
    // When active equals the anchor the positions give no direction, so the direction of the move
    // decides which side is widened.
    const bool ahead = active > anchor || (active == anchor && forward);
    if (anchorLevel == 0) {
        if (level == 0)
            return kResultOk;
        // Entering a table from outside selects its rows whole.
        uint32_t rs = 0, re = 0;
        // With an outermost row [20, 35), going forward from anchor 10 to 22 selects {10, 35}.
        // Going backward from anchor 50 to 22 selects {50, 20}. The anchor itself stays, since it
        // lies outside the table.
        OSTX_TRY(m_provider->GetRowFormat(move.domain, active, 1, &rs, &re, nullptr));
        out->end = ahead ? re : rs;
        return kResultOk;
    }
    uint32_t acs = 0, ace = 0, ars = 0, are = 0;
    OSTX_TRY(m_provider->GetCellRange(move.domain, anchor, anchorLevel, &acs, &ace));
    OSTX_TRY(m_provider->GetRowFormat(move.domain, anchor, anchorLevel, &ars, &are, nullptr));
    // Rule 1: inside the anchor's cell (up to before its mark) characters are selected.
    if (active >= acs && active < ace)
        return kResultOk;
    bool sameTable = false;
    // An active position at a shallower level than the anchor has left the anchor's table, so the
    // lookup is skipped and the answer stays false.
    if (activeLevel >= anchorLevel)
        OSTX_TRY(pagination->AreOffsetsInSameTable(
            move.domain, anchorLevel, anchor, std::min(active, move.rangeEnd - 1), &sameTable));
    if (!sameTable) {
        // Rule 4: out of the table; the anchor's side covers its whole row.
        *out = {ahead ? ars : are, active};
        return kResultOk;
    }
    if (active >= ars && active < are) {
        // Rule 2: whole cells of the anchor's row, never ending in a cell that is not valid.
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(move.domain, active, anchorLevel, &cs, &ce));
        bool valid = true;
        OSTX_TRY(IsValidCell(move.domain, anchorLevel, active, &valid));
        // A range that reaches the end of the row is refused along with cells that are not valid.
        // For cells [20, 25) and [25, 30) in a row ending at 31, anchor 22 and active 26 give {20,
        // 30}; with the two swapped the result is {30, 20}.
        if (!valid || ce >= are) {
            out->start = out->end = kNoCp; // not a place to stop
            return kResultOk;
        }
        *out = ahead ? DSelection{acs, ce} : DSelection{ace, cs};
        return kResultOk;
    }
    // Rule 3: whole rows; a row without any valid cell is no place to stop.
    uint32_t rs = 0, re = 0;
    OSTX_TRY(m_provider->GetRowFormat(move.domain, active, anchorLevel, &rs, &re, nullptr));
    uint32_t vs = 0, ve = 0;
    // Only whether a cell was found matters here; its bounds are not used. With rows [20, 31) and
    // [31, 42), extending down from the first into the second gives {20, 42}, and the reverse
    // gives {42, 20}.
    OSTX_TRY(FindFirstValidCellInRow(move.domain, anchorLevel, rs, re, &vs, &ve));
    if (vs == kNoCp) {
        out->start = out->end = kNoCp;
        return kResultOk;
    }
    *out = ahead ? DSelection{ars, re} : DSelection{are, rs};
    return kResultOk;
}

ResultCode DPGWView::MoveInsertionPointLeft(DPagination* pagination, uint32_t flags) {
    return MoveInsertionPointSideways(pagination, flags, false);
}

ResultCode DPGWView::MoveInsertionPointRight(DPagination* pagination, uint32_t flags) {
    return MoveInsertionPointSideways(pagination, flags, true);
}

ResultCode DPGWView::MoveInsertionPointSideways(DPagination* pagination, uint32_t flags,
                                                bool forward) {
    MoveStart move{};
    OSTX_TRY(BeginMove(pagination, false, &move));
    if (move.domain == kDomainNone)
        return kResultOk;
    const bool byWord = (flags & kLargerUnit) != 0;
    if ((flags & kExtend) == 0) {
        // A selection collapses to its edge on the side of the move.
        if (move.start != move.end) {
            // Collapsing is the whole move: {5, 9} goes to 9 on a move right and to 5 on a move
            // left, with no further step, and the word flag has no effect on it.
            const uint32_t edge =
                forward ? std::max(move.start, move.end) : std::min(move.start, move.end);
            return SetMovedSelection(move.domain, edge, edge, kSelectionByCaret);
        }
        uint32_t cp = move.end;
        OSTX_TRY(StepHorizontally(pagination, move, move.end, forward, byWord, &cp));
        if (cp == move.end)
            return kResultOk;
        return SetMovedSelection(move.domain, cp, cp, kSelectionByCaret);
    }
    const DSelection current{move.start, move.end};
    uint32_t pos = move.end;
    // One step may leave the widened selection unchanged, so stepping goes on until it differs.
    // Take cells [20, 25) and [25, 30), anchor 22 and selection {20, 30}. Moving left, positions
    // 29 to 25 all give {20, 30} again; 24 lies in the anchor's cell and gives {22, 24}.
    for (uint32_t steps = 0; steps < kMaxCaretSteps; ++steps) {
        uint32_t cp = pos;
        OSTX_TRY(StepHorizontally(pagination, move, pos, forward, byWord, &cp));
        if (cp == pos)
            return kResultOk;
        DSelection next{};
        OSTX_TRY(ApplyTableExtension(pagination, move, cp, forward, &next));
        if (next.start != kNoCp && !SameSelection(next, current))
            return SetMovedSelection(move.domain, next.start, next.end, kSelectionByCaret);
        pos = cp;
    }
    return kResultOk;
}

// ---- Up and down ----

// Where a vertical move by paragraph lands.
static ResultCode ParagraphTarget(IDataProvider* provider, DPagination* pagination,
                                  const pgw_view_mode view, DomainType domain, uint32_t rangeStart,
                                  uint32_t rangeEnd, uint32_t from, bool down, uint32_t* target) {
    uint32_t ps = 0, pe = 0;
    OSTX_TRY(provider->GetVisibleParagraphBounds(domain, from, &ps, &pe));
    // Downward the target is the start of the next paragraph with a shown line, or the last
    // position of the story if there is none. The clamp at the end keeps the target from falling
    // before the end of the paragraph being left.
    if (down) {
        uint32_t t = pe;
        if (t >= rangeEnd) {
            *target = rangeEnd - 1;
            return kResultOk;
        }
        DLineInfo line{};
        OSTX_TRY(pagination->GetLineInfoForChar(view, t, &line));
        for (uint32_t steps = 0; steps < kMaxCaretSteps && line.height == 0 && line.end < rangeEnd;
             ++steps)
            OSTX_TRY(pagination->GetLineInfoForChar(view, line.end, &line));
        if (line.height == 0) {
            *target = rangeEnd - 1;
            return kResultOk;
        }
        OSTX_TRY(provider->GetVisibleParagraphBounds(domain, std::max(t, line.start), &ps, &pe));
        *target = std::clamp(ps, t, rangeEnd - 1);
        return kResultOk;
    }
    // Upward the first press goes to the start of the current paragraph. Only from exactly there
    // does the next one go to the paragraph before.
    if (from != ps) {
        *target = std::max(ps, rangeStart);
        return kResultOk;
    }
    if (ps <= rangeStart) {
        *target = rangeStart;
        return kResultOk;
    }
    DLineInfo line{};
    OSTX_TRY(pagination->GetLineInfoForChar(view, ps - 1, &line));
    for (uint32_t steps = 0; steps < kMaxCaretSteps && line.height == 0 && line.start > rangeStart;
         ++steps)
        OSTX_TRY(pagination->GetLineInfoForChar(view, line.start - 1, &line));
    // If the line holding ps - 1 is shown, that position is kept. If hidden lines were crossed,
    // the last character of the shown line found is used, so the bounds asked for belong to a
    // visible paragraph.
    const uint32_t t = line.height != 0 ? std::min(ps - 1, line.end - 1) : rangeStart;
    OSTX_TRY(provider->GetVisibleParagraphBounds(domain, t, &ps, &pe));
    *target = std::max(ps, rangeStart);
    return kResultOk;
}

ResultCode DPGWView::MoveInsertionPointUp(DPagination* pagination, uint32_t flags) {
    MoveStart move{};
    OSTX_TRY(BeginMove(pagination, (flags & kLargerUnit) == 0, &move));
    if (move.domain == kDomainNone)
        return kResultOk;
    const bool extend = (flags & kExtend) != 0;
    // Without extending, the move leaves from the upper edge of the selection in reading order,
    // whichever side is active. Extending leaves from the active end.
    const uint32_t from = extend ? move.end : std::min(move.start, move.end);
    uint32_t target = kNoCp;
    if ((flags & kLargerUnit) != 0) {
        OSTX_TRY(ParagraphTarget(m_provider, pagination, move.view, move.domain, move.rangeStart,
                                 move.rangeEnd, from, false, &target));
    } else {
        DLineInfo current{};
        OSTX_TRY(pagination->GetLineInfoForChar(move.view, from, &current));
        if (current.start <= move.rangeStart) {
            target = move.rangeStart;
        } else {
            DPagination::VerticalMove vm{};
            DPagination::VerticalTarget found{};
            uint32_t activeLevel = 0;
            OSTX_TRY(LevelAt(pagination, move.view, from, &activeLevel));
            vm.goalX = m_state.goalX;
            // The active level is capped at one below the anchor's in nesting. With the anchor
            // outside tables (0) and the active end in a nested table (2), it becomes 1, so the
            // cell and row bounds that follow are those of the outer table.
            vm.anchorLevel = extend ? m_state.anchorTableLevel : activeLevel;
            vm.activeLevel = std::min(vm.anchorLevel + 1, activeLevel);
            vm.cellStart = vm.cellEnd = vm.rowStart = vm.rowEnd = kPaginationNoCp;
            if (vm.activeLevel > 0) {
                OSTX_TRY(m_provider->GetCellRange(move.domain, from, vm.activeLevel, &vm.cellStart,
                                                  &vm.cellEnd));
                OSTX_TRY(m_provider->GetRowFormat(move.domain, from, vm.activeLevel, &vm.rowStart,
                                                  &vm.rowEnd, nullptr));
            }
            vm.selectionStart = std::min(move.start, move.end);
            vm.selectionEnd = std::max(move.start, move.end);
            OSTX_TRY(pagination->GetOffsetInPrevLineAboveX(move.view, extend, vm, move.rangeStart,
                                                           current, &found));
            target = found.cp;
        }
        if (target != kNoCp && target < move.rangeEnd)
            OSTX_TRY(SlideToEditableOffset(move.domain, &target, true, nullptr));
    }
    // No usable line above leaves the selection as it is. On the first line the target was already
    // set to the start of the story, so that case still moves.
    if (target == kNoCp || target >= move.rangeEnd)
        return kResultOk;
    OSTX_TRY(SnapToTextStop(m_provider, move.domain, &target, false, move.rangeStart,
                            move.rangeEnd - 1));
    if (!extend)
        return SetMovedSelection(move.domain, target, target, kSelectionByCaret);
    DSelection next{};
    OSTX_TRY(ApplyTableExtension(pagination, move, target, false, &next));
    // A refused target ends the move without change; unlike the sideways moves, up and down do not
    // look for another one.
    if (next.start == kNoCp)
        return kResultOk;
    return SetMovedSelection(move.domain, next.start, next.end, kSelectionByCaret);
}

ResultCode DPGWView::MoveInsertionPointDown(DPagination* pagination, uint32_t flags) {
    MoveStart move{};
    OSTX_TRY(BeginMove(pagination, (flags & kLargerUnit) == 0, &move));
    if (move.domain == kDomainNone)
        return kResultOk;
    const bool extend = (flags & kExtend) != 0;
    const uint32_t last = move.rangeEnd - 1;
    // Mirrors the upward move: a selection that is not extended is left from its later edge.
    const uint32_t from = extend ? move.end : std::max(move.start, move.end);
    uint32_t target = kNoCp;
    if ((flags & kLargerUnit) != 0) {
        OSTX_TRY(ParagraphTarget(m_provider, pagination, move.view, move.domain, move.rangeStart,
                                 move.rangeEnd, from, true, &target));
    } else {
        DLineInfo current{};
        OSTX_TRY(pagination->GetLineInfoForChar(move.view, from, &current));
        if (current.end >= move.rangeEnd) {
            target = last;
        } else {
            DPagination::VerticalMove vm{};
            DPagination::VerticalTarget found{};
            uint32_t activeLevel = 0;
            OSTX_TRY(LevelAt(pagination, move.view, from, &activeLevel));
            vm.goalX = m_state.goalX;
            vm.anchorLevel = extend ? m_state.anchorTableLevel : activeLevel;
            vm.activeLevel = std::min(vm.anchorLevel + 1, activeLevel);
            vm.cellStart = vm.cellEnd = vm.rowStart = vm.rowEnd = kPaginationNoCp;
            if (vm.activeLevel > 0) {
                OSTX_TRY(m_provider->GetCellRange(move.domain, from, vm.activeLevel, &vm.cellStart,
                                                  &vm.cellEnd));
                OSTX_TRY(m_provider->GetRowFormat(move.domain, from, vm.activeLevel, &vm.rowStart,
                                                  &vm.rowEnd, nullptr));
            }
            vm.selectionStart = std::min(move.start, move.end);
            vm.selectionEnd = std::max(move.start, move.end);
            OSTX_TRY(pagination->GetOffsetInNextLineBelowX(move.view, extend, vm, move.rangeEnd,
                                                           current, &found));
            // A search that finds no line below falls back to the last position of the story,
            // whereas the upward move stays where it is.
            target = found.cp == kNoCp ? last : found.cp;
        }
        if (target < move.rangeEnd)
            OSTX_TRY(SlideToEditableOffset(move.domain, &target, false, nullptr));
    }
    // Sliding may have put the target at the end of a non-editable range that closes the story,
    // which is one past the last position. It must come back before snapping.
    target = std::min(target, last);
    OSTX_TRY(SnapToTextStop(m_provider, move.domain, &target, true, move.rangeStart, last));
    if (!extend)
        return SetMovedSelection(move.domain, target, target, kSelectionByCaret);
    DSelection next{};
    OSTX_TRY(ApplyTableExtension(pagination, move, target, true, &next));
    if (next.start == kNoCp)
        return kResultOk;
    return SetMovedSelection(move.domain, next.start, next.end, kSelectionByCaret);
}

// ---- Home and end ----

ResultCode DPGWView::MoveInsertionPointHome(DPagination* pagination, uint32_t flags) {
    MoveStart move{};
    OSTX_TRY(BeginMove(pagination, false, &move));
    if (move.domain == kDomainNone)
        return kResultOk;
    const bool extend = (flags & kExtend) != 0;
    const uint32_t active = move.start < move.end ? move.end - 1 : move.end;
    if ((flags & kLargerUnit) != 0) {
        if (!extend)
            return SetMovedSelection(move.domain, move.rangeStart, move.rangeStart,
                                     kSelectionByCaret);
        uint32_t activeLevel = 0, common = 0;
        OSTX_TRY(LevelAt(pagination, move.view, active, &activeLevel));
        // The common level of the stretch from the story's start to the active position is above 0
        // only if both lie in one table. Then the far side is the end of the active row: with a
        // row [30, 45) and active 33 the selection runs from 45 back to the start.
        if (activeLevel > 0)
            OSTX_TRY(pagination->GetMaxCommonTableLevelOfRegion(move.view, move.rangeStart, active,
                                                                &common, false));
        uint32_t other = m_state.anchor;
        if (common > 0) {
            // The story starts in the same table: whole rows up to the active one.
            uint32_t rs = 0, re = 0;
            OSTX_TRY(m_provider->GetRowFormat(move.domain, active, common, &rs, &re, nullptr));
            other = re;
        }
        return SetMovedSelection(move.domain, other, move.rangeStart, kSelectionByCaret);
    }
    if (extend && m_state.anchorTableLevel > 0) {
        // Extending across cells keeps the selection as it is.
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(move.domain, m_state.anchor, m_state.anchorTableLevel,
                                          &cs, &ce));
        if (active < cs || active >= ce)
            return kResultOk;
    }
    const uint32_t from = extend ? active : std::min(move.start, move.end);
    DLineInfo line{};
    OSTX_TRY(pagination->GetLineInfoForChar(move.view, from, &line));
    uint32_t target = std::max(line.start, move.rangeStart);
    // A line that starts inside a non-editable range puts the caret at that range's end. The range
    // may reach past the line or to the end of the story, hence the limit on the next line.
    OSTX_TRY(SlideToEditableOffset(move.domain, &target, false, nullptr));
    target = std::min(target, move.rangeEnd - 1);
    // The start of a wrapped line has the same CP as the end of the line before it. Clearing the
    // flag makes the caret belong to this line.
    m_state.anchorTrailing = false;
    return SetMovedSelection(move.domain, extend ? m_state.anchor : target, target,
                             kSelectionByCaret);
}

ResultCode DPGWView::MoveInsertionPointEnd(DPagination* pagination, uint32_t flags) {
    MoveStart move{};
    OSTX_TRY(BeginMove(pagination, false, &move));
    if (move.domain == kDomainNone)
        return kResultOk;
    const bool extend = (flags & kExtend) != 0;
    const uint32_t last = move.rangeEnd - 1;
    const uint32_t active = move.start < move.end ? move.end - 1 : move.end;
    if ((flags & kLargerUnit) != 0) {
        if (!extend)
            return SetMovedSelection(move.domain, last, last, kSelectionByCaret);
        uint32_t activeLevel = 0;
        OSTX_TRY(LevelAt(pagination, move.view, active, &activeLevel));
        uint32_t other = m_state.anchor;
        if (activeLevel > 0) {
            // Whole rows of the outermost table from the active one on.
            uint32_t rs = 0, re = 0;
            // With an outermost row [30, 45) and active 33, the selection starts at 30 and runs to
            // the last position, in place of the remembered anchor.
            OSTX_TRY(m_provider->GetRowFormat(move.domain, active, 1, &rs, &re, nullptr));
            other = rs;
        }
        return SetMovedSelection(move.domain, other, last, kSelectionByCaret);
    }
    if (extend && m_state.anchorTableLevel > 0) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(m_provider->GetCellRange(move.domain, m_state.anchor, m_state.anchorTableLevel,
                                          &cs, &ce));
        // Once the active end has left the anchor's cell, whole cells or rows are selected, and
        // extending to a line end would cut into them. The move is then dropped without an error.
        if (active < cs || active >= ce)
            return kResultOk;
    }
    const uint32_t from = extend ? active : std::max(move.start, move.end);
    DLineInfo line{};
    OSTX_TRY(pagination->GetLineInfoForChar(move.view, from, &line));
    uint32_t target = std::min(line.end, move.rangeEnd);
    // A line that ends in a mark or break keeps the caret before it; a wrapped line's caret
    // stands after its last character, drawn at that line's end.
    bool trailing = false;
    if (target > line.start) {
        VString c;
        OSTX_TRY(m_provider->GetText(move.domain, target - 1, 1, &c));
        // A character that cannot be read counts as a mark, so the caret steps back. For a line
        // [40, 60), a 13 at 59 puts the caret at 59. If 59 holds a letter of a wrapped line, the
        // caret goes to 60 with trailing set, so it is not taken for the start of the next line.
        const uint16_t ch = c.GetNumChars() > 0 ? c.GetUCharAt(0) : 13;
        if (target == move.rangeEnd || ch == 13 || ch == 11 || ch == 7 || ch == 12 || ch == 14)
            --target;
        else
            trailing = true;
    }
    OSTX_TRY(SlideToEditableOffset(move.domain, &target, true, nullptr));
    target = std::min(target, last);
    OSTX_TRY(SnapToTextStop(m_provider, move.domain, &target, false, move.rangeStart, last));
    m_state.anchorTrailing = trailing;
    return SetMovedSelection(move.domain, extend ? m_state.anchor : target, target,
                             kSelectionByCaret);
}

// ---- Dispatch ----

ResultCode DPGWView::MoveInsertionPoint(DPagination* pagination, pgw_move_direction_type direction,
                                        uint32_t flags) {
    if (!pagination)
        return kErrPgwBadLayoutArgument;
    // Values outside the range from up to end are ignored and reported as success. The check
    // relies on those two being the first and last directions in the enumeration.
    if (direction < kPgwMoveUp || direction > kPgwMoveEnd)
        return kResultOk;
    // The trailing state belongs to the caret that End placed, so another direction drops it
    // before moving. End sets its own value when moving by line.
    if (direction != kPgwMoveEnd)
        m_state.anchorTrailing = false;
    ResultCode rc = kResultOk;
    switch (direction) {
    case kPgwMoveUp:
        rc = MoveInsertionPointUp(pagination, flags);
        break;
    case kPgwMoveDown:
        rc = MoveInsertionPointDown(pagination, flags);
        break;
    case kPgwMoveLeft:
        rc = MoveInsertionPointLeft(pagination, flags);
        break;
    case kPgwMoveRight:
        rc = MoveInsertionPointRight(pagination, flags);
        break;
    case kPgwMoveHome:
        rc = MoveInsertionPointHome(pagination, flags);
        break;
    case kPgwMoveEnd:
        rc = MoveInsertionPointEnd(pagination, flags);
        break;
    }
    // A move without extending ends the series, even if it failed, so the next extending move
    // takes its anchor from the selection then present. The goal column is left alone here,
    // because repeated moves up or down need it; BeginMove clears it for the others.
    if ((flags & kExtend) == 0) {
        m_state.anchor = kNoCp;
        m_state.anchorUnitEnd = kNoCp;
        m_state.anchorTableLevel = kNoCp;
    }
    return rc;
}
