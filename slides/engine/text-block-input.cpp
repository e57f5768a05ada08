// The text block's input side: what lies under a point, presses, drags and releases (with the
// taps on a slide box or note icon that switch the view), the arrow keys, word bounds, and the
// answers a block gives when the tree asks whether a selection shows and how far to move to
// show it. A character beyond U+FFFF is two UTF-16 positions here: no move, tap or drag leaves
// an end between them.
#include <algorithm>
#include <new>

#include "slides/binary/flattener.h"
#include "slides/binary/model-interface.h"
#include "slides/engine/app-state.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/text-block.h"
#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace text_block_input {

// The unknown marker recast as signed, for int32_t fields such as desiredX, scrollResult and
// jumpLinePixels, where it means that no value is set.
constexpr int32_t kUnknown = int32_t(kViewUnknown);
/// Lines an extending vertical move tries past one that does not move the end.
constexpr int kExtendTries = 5;

// High and low halves of a UTF-16 surrogate pair. U+1F600, for example, is stored as 0xD83D
// followed by 0xDE00: the first passes IsHigh, the second IsLow.
bool IsHigh(uint16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(uint16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace text_block_input

// Press, drag, release and arrow keys hand state to each other through this record, so each of
// them must fetch it here. When the helpers carry a viewRecord, that one is used and the block's
// own stays untouched; the cast requires viewRecord to point at a ViewGestureRecord.
ViewGestureRecord* DTextBlock::Gesture() {
    if (m_helpers && m_helpers->viewRecord)
        return static_cast<ViewGestureRecord*>(m_helpers->viewRecord);
    return &m_ownGesture;
}

// Reads the selection in the offsets this block uses. With a flattener the first call's result is
// final, failures included. Without one, the model's slide, block and offset are converted by
// adding the block's start: offset 5 in a block that starts at 100 becomes 105.
ResultCode DTextBlock::ModelSelection(PptCharOffsetSelection* selection) {
    const ResultCode rc = GetModelCharOffsetSelection(selection);
    if (rc == kResultOk || m_flattener)
        return rc;
    // Without a flattener only a selection in this block can be read.
    PptSelection sel{};
    OSTX_TRY(m_helpers->model->GetSelection(&sel));
    RenderBlock own{};
    OSTX_TRY(m_domain->GetBlock(m_start, &own));
    // Only this block's start is known here, so an end that lies in another block cannot be
    // converted and the call is refused.
    if (!IsValidSelection(sel) || sel.start.slide != own.slide || sel.start.block != own.block ||
        sel.end.slide != own.slide || sel.end.block != own.block)
        return kErrSlideViewBadArgument;
    selection->start = own.start + sel.start.offset;
    selection->end = own.start + sel.end.offset;
    return kResultOk;
}

// Writes a selection to the model after forcing both ends to legal places in this block. With
// m_start 100 and m_end 120, an end of 125 becomes 119 and is stored as block offset 19. The ends
// are not sorted, so a start greater than the end keeps its direction.
ResultCode DTextBlock::SetModelSelection(uint32_t start, uint32_t end) {
    using text_block_input::IsHigh;
    using text_block_input::IsLow;
    RenderBlock own{};
    OSTX_TRY(m_domain->GetBlock(m_start, &own));
    uint32_t ends[2] = {start, end};
    for (uint32_t& at : ends) {
        // The closing mark is no position of its own: an end there is pulled back.
        at = std::clamp(at, m_start, m_end - 1);
        // At m_start no earlier character belongs to the block. For later positions the clamp
        // above keeps both units read, at - 1 and at, below m_end.
        if (at > m_start) {
            uint16_t pair[2] = {0, 0};
            OSTX_TRY(m_domain->GetText(at - 1, 2, pair));
            if (IsHigh(pair[0]) && IsLow(pair[1]))
                --at;
        }
    }
    const PptSelection sel{PptOffset{own.slide, own.block, ends[0] - own.start},
                           PptOffset{own.slide, own.block, ends[1] - own.start}};
    return m_helpers->model->SetSelection(&sel);
}

// Walks down the lines from the first on screen to the one under point.y, then lets the render
// engine find the character in it. A point above or below the shown area returns kResultOk with
// *offset still kViewUnknown, so callers must test the offset as well as the result. All outputs
// but offset may be null.
ResultCode DTextBlock::GetCharacterAtPosition(const DPoint& point, bool snap, uint32_t* offset,
                                              uint32_t* lineStart, uint32_t* tapKind,
                                              bool* atLineEnd) {
    if (!offset)
        return kErrSlideViewBadArgument;
    *offset = kViewUnknown;
    DLineInfo line{};
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    // With no lines on screen there is nothing to walk, so the line at the top offset, or at the
    // block's start, is used whatever the point's y is.
    if (first == kViewUnknown) {
        OSTX_TRY(PrepareLineManager(
            m_onscreen.topOffset == kViewUnknown ? m_start : m_onscreen.topOffset, true, &line));
    } else {
        const int32_t y = point.y - m_onscreen.y;
        if (y < 0 || y >= m_onscreen.height)
            return kResultOk;
        OSTX_TRY(m_lines->GetLineInfo(first, &line));
        int32_t bottom = int32_t(line.height) - m_onscreen.topLinePixels;
        while (bottom <= y) {
            // Stepping a copy keeps `line` on the last good line when none follows. A point in the
            // space under the text then counts as a hit on that last line.
            DLineInfo next = line;
            const ResultCode rc = ForceGetNextLineInfo(&next);
            if (rc == kErrSlideViewNoSuchLine)
                break;
            OSTX_TRY(rc);
            line = next;
            bottom += int32_t(line.height);
        }
    }
    // From view to document column: the block's left edge is taken off and the horizontal scroll
    // position added.
    int32_t x = point.x - m_onscreen.x + m_onscreen.documentX;
    uint32_t at = kViewUnknown;
    uint32_t kind = kTapText;
    OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x, snap, nullptr,
                                                   nullptr, &kind, nullptr));
    // The slide box stands beside the title's first line only.
    if (kind == kTapSlideBox && line.start != m_start)
        kind = kTapText;
    *offset = std::min(at, m_end - 1);
    if (lineStart)
        *lineStart = line.start;
    if (tapKind)
        *tapKind = kind;
    // The end of a wrapped line and the start of the next share one offset, and this flag tells
    // which was hit. It uses the offset before clamping, and an empty line does not set it.
    if (atLineEnd)
        *atLineEnd = at == line.end && at > line.start;
    return kResultOk;
}

// The model works with offsets inside its own block, so the offset is converted on the way in and
// the bounds on the way out. With the block at 100, offset 107 is asked as 7, and an answer of 5
// to 9 comes back as 105 to 109. The result is in order and excludes the closing mark. A block
// holding only that mark gives an empty range at the offset.
ResultCode DTextBlock::GetVisibleWordBounds(uint32_t offset, uint32_t* start, uint32_t* end) {
    if (!start || !end)
        return kErrSlideViewBadArgument;
    RenderBlock own{};
    OSTX_TRY(m_domain->GetBlock(std::clamp(offset, m_start, m_end - 1), &own));
    *start = *end = offset;
    if (own.end - own.start <= 1)
        return kResultOk; // only the closing mark
    uint32_t s = 0, e = 0;
    OSTX_TRY(m_helpers->model->GetVisibleWordBounds(own.slide, own.block, offset - own.start, true,
                                                    &s, &e));
    *start = std::clamp(own.start + s, m_start, m_end - 1);
    *end = std::clamp(own.start + e, m_start, m_end - 1);
    if (*end < *start)
        std::swap(*start, *end);
    return kResultOk;
}

// Turns a tap on a slide box or note icon into a broadcast view switch. Other kinds are refused
// before a message is created. The slide shown is the one that holds lineStart.
ResultCode DTextBlock::ActivateTapChar(uint32_t kind, uint32_t lineStart) {
    uint32_t mode = 0;
    if (kind == kTapSlideBox)
        mode = kPresSlideView;
    else if (kind == kTapNoteIcon)
        mode = kPresNoteView;
    else
        return kErrSlideViewBadArgument;
    if (!AreViewHelpersValid(m_helpers))
        return kErrSlideViewBadArgument;
    RenderBlock own{};
    OSTX_TRY(m_domain->GetBlock(lineStart, &own));
    auto* message = new (std::nothrow) DSwitchViewMessage();
    if (!message)
        return kErrSlideViewNoMemory;
    message->viewMode = mode;
    message->slide = own.slide;
    const ResultCode rc =
        m_helpers->extender->GetListenerManager()->BroadcastMessage(kViewBlockChannel, message);
    // The message is released whether or not the broadcast succeeded, so the result is kept in rc
    // and the message must not be touched after this.
    message->Release();
    return rc;
}

namespace text_block_input {

/// The range a press or drag takes at `offset` for the drag unit.
ResultCode UnitRange(DTextBlock* block, uint32_t unit, uint32_t offset, uint32_t* start,
                     uint32_t* end) {
    // Unit 1 is the word around the offset and unit 2 the whole block without its closing mark.
    // Other values give an empty range, which makes a plain caret or a drag by characters.
    if (unit == 1)
        return block->GetVisibleWordBounds(offset, start, end);
    if (unit == 2) {
        *start = block->GetStart();
        *end = block->GetEnd() - 1;
        return kResultOk;
    }
    *start = *end = offset;
    return kResultOk;
}

} // namespace text_block_input

// Starts a gesture. It stores the anchor, the unit and whether a tap is pending, which MouseMove
// and MouseUp read later, and then sets the selection. Only button 0 is handled, and a press that
// hits nothing returns an error with *handled false.
ResultCode DTextBlock::MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                 const DPoint& point, bool* handled) {
    (void)flags;
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    ViewGestureRecord* g = Gesture();
    g->mouseDown = point;
    uint32_t at = kViewUnknown, lineStart = kViewUnknown, kind = kTapText;
    bool atLineEnd = false;
    ResultCode rc = GetCharacterAtPosition(point, false, &at, &lineStart, &kind, &atLineEnd);
    // A miss comes back as success with an unknown offset. Making it an error here lets both kinds
    // of failure share the reset below.
    if (rc == kResultOk && at == kViewUnknown)
        rc = kErrSlideViewNoHit;
    if (rc != kResultOk) {
        g->desiredX = text_block_input::kUnknown;
        g->dragUnit = 0;
        return rc;
    }
    *handled = true;
    // A press places the caret anew, so the column remembered for up and down moves no longer
    // applies.
    g->desiredX = text_block_input::kUnknown;
    // A press on a box or icon only arms the tap; the view switches in MouseUp. The caret goes to
    // the block's start meanwhile, and MouseMove does nothing while tapPending is set.
    if (kind == kTapSlideBox || kind == kTapNoteIcon) {
        g->tapPending = true;
        g->tappedLine = lineStart;
        g->caretAtLineEnd = false;
        g->dragAnchor = m_start;
        g->dragUnit = 0;
        return SetModelSelection(m_start, m_start);
    }
    g->tapPending = false;
    // One tap drags by character (0), two by word (1), three or more by whole block (2).
    g->dragUnit = taps <= 1 ? 0 : taps == 2 ? 1 : 2;
    g->caretAtLineEnd = atLineEnd;
    g->dragAnchor = at;
    uint32_t s = 0, e = 0;
    // The first selection already covers the whole unit: a double tap at 107 in a word from 105 to
    // 109 selects 105 to 109.
    OSTX_TRY(text_block_input::UnitRange(this, g->dragUnit, at, &s, &e));
    return SetModelSelection(s, e);
}

// Handles a drag beyond the top or bottom edge. It works out how far to scroll, extends the
// selection into the line about to appear, and then sends the scroll messages. The selection is
// set first, so a failure there sends no scroll.
ResultCode DTextBlock::DoDragScroll(const DPoint& point) {
    ViewGestureRecord* g = Gesture();
    const int32_t h = m_canvas->GetMetrics().lineHeight;
    const BlockLocation& l = m_onscreen;
    int32_t hAmount = 0;
    int32_t x = 0;
    // hAmount is positive for both sides. x is the document column probed in the new line, one
    // line height past the edge and kept within 0 to m_width. With h 20, documentX 50 gives 30 on
    // the left, and documentX 10 gives 0.
    if (point.x < l.x) {
        hAmount = h;
        x = std::max(l.documentX - h, 0);
    } else if (point.x >= l.x + l.width) {
        hAmount = h;
        x = std::min(l.documentX + l.width + h, m_width);
    } else {
        // Without a sideways move, an upward drag probes the left edge and a downward drag the
        // right edge, so the selection takes in all of the line that shows.
        x = point.y < l.y ? l.documentX : l.documentX + l.width;
    }
    int32_t vAmount = 0;
    DLineInfo line{};
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    if (first == kViewUnknown || last == kViewUnknown)
        return kResultOk;
    if (point.y < l.y) {
        OSTX_TRY(m_lines->GetLineInfo(first, &line));
        // A partly hidden top line is brought out first: with 7 pixels hidden, the scroll is 7.
        // Only when it shows fully is the line before it taken, or one standard line height if
        // there is none.
        if (l.topLinePixels > 0) {
            vAmount = l.topLinePixels;
        } else {
            DLineInfo prev = line;
            const ResultCode rc = ForceGetPrevLineInfo(&prev);
            if (rc != kResultOk && rc != kErrSlideViewNoSuchLine)
                return rc;
            vAmount = rc == kResultOk ? int32_t(prev.height) : h;
            if (rc == kResultOk)
                line = prev;
        }
    } else {
        // The bottom line, and how much of it lies below the edge.
        int32_t y = -l.topLinePixels;
        // Leaves `line` on the bottom line and y at its top edge. With 5 pixels hidden, three
        // lines of 20 and an area of 50, y is -5 + 40 = 35, so 35 + 20 - 50 = 5 pixels lie below
        // the edge.
        for (uint32_t i = first; i <= last; ++i) {
            OSTX_TRY(m_lines->GetLineInfo(i, &line));
            if (i < last)
                y += int32_t(line.height);
        }
        const int32_t below = y + int32_t(line.height) - l.height;
        if (below > 0) {
            vAmount = below;
        } else {
            DLineInfo next = line;
            const ResultCode rc = ForceGetNextLineInfo(&next);
            if (rc != kResultOk && rc != kErrSlideViewNoSuchLine)
                return rc;
            vAmount = rc == kResultOk ? int32_t(next.height) : h;
            if (rc == kResultOk)
                line = next;
        }
    }
    // Keeps one very tall line from making the view leap. With h 20, an amount of 45 is cut to 20,
    // while 40 is left alone.
    if (vAmount > 2 * h)
        vAmount = h;
    uint32_t at = kViewUnknown;
    OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x, true, nullptr,
                                                   nullptr, nullptr, nullptr));
    at = std::min(at, m_end - 1);
    uint32_t as = 0, ae = 0, cs = 0, ce = 0;
    const uint32_t anchor = std::clamp(g->dragAnchor, m_start, m_end - 1);
    OSTX_TRY(text_block_input::UnitRange(this, g->dragUnit, anchor, &as, &ae));
    OSTX_TRY(text_block_input::UnitRange(this, g->dragUnit, at, &cs, &ce));
    OSTX_TRY(SetModelSelection(std::min(as, cs), std::max(ae, ce)));
    return SendDragScrollMessages(point, hAmount, vAmount);
}

// Extends the selection from the anchor that MouseDown stored. Past the top or bottom edge it
// scrolls if there is more to show; otherwise the point is moved into the block and the selection
// runs to the character there. A pending tap or the view-only edit mode leaves the event
// unhandled.
ResultCode DTextBlock::MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                 const DPoint& point, bool* handled) {
    (void)taps;
    (void)flags;
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    ViewGestureRecord* g = Gesture();
    if (g->tapPending ||
        (m_helpers->appState && m_helpers->appState->GetAppEditMode() == kAppEditModeView))
        return kResultOk;
    *handled = true;
    const BlockLocation& l = m_onscreen;
    if (ShouldPointTriggerDragScroll(point)) {
        bool scroll = false;
        const uint32_t first = m_lines->GetFirstOnScreenLine();
        const uint32_t last = m_lines->GetLastOnScreenLine();
        if (point.y < l.y) {
            DLineInfo top{};
            // Going up, there is nothing left to scroll to once the block's first line is on top
            // with no pixels hidden.
            scroll = first != kViewUnknown && m_lines->GetLineInfo(first, &top) == kResultOk &&
                     !(top.start == m_start && l.topLinePixels == 0);
        } else if (point.y >= l.y + l.height) {
            DLineInfo bottom{};
            if (l.height > 0 && last != kViewUnknown &&
                m_lines->GetLineInfo(last, &bottom) == kResultOk) {
                uint32_t bottomEnd = 0;
                OSTX_TRY(GetBottomVerticalScrollLocation(&bottomEnd));
                int32_t y = -l.topLinePixels;
                DLineInfo line{};
                for (uint32_t i = first; i <= last; ++i) {
                    OSTX_TRY(m_lines->GetLineInfo(i, &line));
                    y += int32_t(line.height);
                }
                // Going down, scrolling makes sense while text follows the last shown line or that
                // line sticks out. With 5 pixels hidden, three lines of 20 and an area of 50, y is
                // 55, so the last line is still cut off.
                scroll = bottom.end < m_end || y > l.height;
            }
        }
        // A point that is out only to the left or right leaves `scroll` false and falls through to
        // the ordinary selection below.
        if (scroll) {
            const ResultCode rc = DoDragScroll(point);
            // Running out of lines during a drag just means the block's edge was reached, so it is
            // not passed on as an error.
            return rc == kErrSlideViewNoSuchLine ? kResultOk : rc;
        }
    }
    // GetCharacterAtPosition finds nothing outside the shown area, so the point is first moved
    // inside. This lets a drag go on beyond the block's edges.
    DPoint inside = point;
    OSTX_TRY(RestrictPointToViewBlock(&inside, this, nullptr));
    uint32_t at = kViewUnknown;
    OSTX_TRY(GetCharacterAtPosition(inside, true, &at, nullptr, nullptr, nullptr));
    if (at == kViewUnknown)
        return kErrSlideViewNoHit;
    uint32_t as = 0, ae = 0, cs = 0, ce = 0;
    // The anchor dates from an earlier press, so it is brought into the block's present range
    // before it is used.
    const uint32_t anchor = std::clamp(g->dragAnchor, m_start, m_end - 1);
    OSTX_TRY(text_block_input::UnitRange(this, g->dragUnit, anchor, &as, &ae));
    OSTX_TRY(text_block_input::UnitRange(this, g->dragUnit, at, &cs, &ce));
    // The unit at the anchor and the unit under the point are joined, so the first word stays
    // selected whichever way the drag goes. With the anchor word at 105 to 109, dragging back to a
    // word at 90 to 95 selects 90 to 109.
    return SetModelSelection(std::min(as, cs), std::max(ae, ce));
}

// Ends a gesture: it completes a tap on a box or icon, or puts the cursor at an empty selection.
// If the selection cannot be read, no cursor is placed and the call still succeeds.
ResultCode DTextBlock::MouseUp(uint32_t button, uint32_t taps, uint32_t flags, const DPoint& point,
                               bool* handled) {
    (void)taps;
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    *handled = true;
    ViewGestureRecord* g = Gesture();
    // The pending tap is copied and cleared before the hit test, so an early return cannot leave
    // it armed for the next release.
    const bool pending = g->tapPending;
    const uint32_t tapped = g->tappedLine;
    g->tapPending = false;
    g->tappedLine = kViewUnknown;
    if (pending) {
        uint32_t at = kViewUnknown, lineStart = kViewUnknown, kind = kTapText;
        OSTX_TRY(GetCharacterAtPosition(point, false, &at, &lineStart, &kind, nullptr));
        // The tap counts only if the release is on the pressed line and still on a box or icon,
        // and kMouseFromPointer is not set. The kind under the release, not the one pressed, picks
        // the view.
        if (at != kViewUnknown && lineStart == tapped && kind != kTapText &&
            !(flags & kMouseFromPointer))
            return ActivateTapChar(kind, tapped);
        return kResultOk;
    }
    PptCharOffsetSelection sel{};
    if (ModelSelection(&sel) == kResultOk && sel.start == sel.end)
        return EnableCursorAtOffset(sel.start, g->caretAtLineEnd);
    return kResultOk;
}

ResultCode DTextBlock::MouseOver(const DPoint& point) {
    (void)point;
    return kResultOk;
}

// The offset alone cannot tell a line's end from the start of the next, so the stored flag goes
// along with it.
ResultCode DTextBlock::UpdateAfterCursorChange(uint32_t offset) {
    return EnableCursorAtOffset(offset, Gesture()->caretAtLineEnd);
}

// ---- Arrow keys

ResultCode DTextBlock::MoveInsertionPointRight(uint32_t flags, PptCharOffsetSelection* sel,
                                               bool* moved) {
    using text_block_input::IsHigh;
    // Changes only the selection passed in; MoveInsertionPoint writes it to the model. *moved set
    // to false means the move leaves this block.
    const bool extend = flags & kMoveExtend;
    const bool byWord = flags & kMoveByWord;
    // One step forward from `at`: a word's end, or a character (a pair as one).
    const auto step = [&](uint32_t at, uint32_t* to) -> ResultCode {
        // If the word does not end beyond `at`, the step falls back to one character, so moving by
        // word still gets ahead.
        if (byWord && at < m_end - 1) {
            uint32_t s = 0, e = 0;
            OSTX_TRY(GetVisibleWordBounds(at, &s, &e));
            if (e > at) {
                *to = e;
                return kResultOk;
            }
        }
        uint16_t c = 0;
        *to = at + 1;
        // A high half means the character takes two positions, so a step from 10 lands on 12. If
        // the text cannot be read, the step is one position.
        if (at < m_end && m_domain->GetText(at, 1, &c) == kResultOk && IsHigh(c))
            *to = at + 2;
        return kResultOk;
    };
    // Extending moves only sel->end, and the fixed start must lie in this block. At the last
    // position the end stays put but *moved remains true, so the key counts as used.
    if (extend) {
        *moved = true;
        if (sel->start < m_start || sel->start >= m_end) {
            *moved = false;
            return kResultOk;
        }
        if (sel->end >= m_end - 1)
            return kResultOk;
        uint32_t to = 0;
        OSTX_TRY(step(sel->end, &to));
        sel->end = std::min(to, m_end - 1);
        return kResultOk;
    }
    // Without extending, a selection collapses to its right end and no further step is taken: 105
    // to 109 becomes a caret at 109.
    if (sel->start != sel->end) {
        const uint32_t right = std::max(sel->start, sel->end);
        *moved = right >= m_start && right < m_end;
        sel->start = sel->end = right;
        return kResultOk;
    }
    if (sel->end < m_start) {
        // Coming in from the block before.
        sel->start = sel->end = m_start;
        *moved = true;
        return kResultOk;
    }
    uint32_t to = 0;
    OSTX_TRY(step(sel->end, &to));
    *moved = to < m_end;
    // A step from the last position reaches m_end: with m_end 120, 119 goes to 120. The selection
    // is then left as it was and *moved is false.
    if (*moved)
        sel->start = sel->end = to;
    return kResultOk;
}

// The mirror of MoveInsertionPointRight, with the same meaning for *moved. It steps back one
// character first and only then looks for a word's start.
ResultCode DTextBlock::MoveInsertionPointLeft(uint32_t flags, PptCharOffsetSelection* sel,
                                              bool* moved) {
    using text_block_input::IsLow;
    const bool extend = flags & kMoveExtend;
    const bool byWord = flags & kMoveByWord;
    const auto back = [&](uint32_t at) -> uint32_t {
        // Both uses below pass a position beyond m_start, or handle the block's start themselves,
        // so the subtraction cannot wrap below zero there.
        if (at <= m_start)
            return at - 1; // before the block: the caller continues in the previous one
        uint16_t c = 0;
        // With a pair at 10 and 11, a step back from 12 reads the low half at 11 and returns 10.
        // The test against m_start makes sure that the other half can lie in the block too.
        if (at - 1 > m_start && m_domain->GetText(at - 1, 1, &c) == kResultOk && IsLow(c))
            return at - 2;
        return at - 1;
    };
    // Because it is given the position already stepped back, a caret at a word's start goes on to
    // what lies before it. For a word from 105 to 109, a caret at 109 is stepped to 108 and lands
    // on 105. If the bounds cannot be read, the single step stands.
    const auto toWordStart = [&](uint32_t at) -> uint32_t {
        uint32_t s = at, e = at;
        if (byWord && at >= m_start && at < m_end && GetVisibleWordBounds(at, &s, &e) == kResultOk)
            return s;
        return at;
    };
    if (extend) {
        *moved = true;
        if (sel->start < m_start || sel->start >= m_end) {
            *moved = false;
            return kResultOk;
        }
        const uint32_t from = std::min(sel->end, m_end - 1);
        if (from <= m_start) {
            sel->end = m_start;
            return kResultOk;
        }
        sel->end = std::max(toWordStart(back(from)), m_start);
        return kResultOk;
    }
    uint32_t target = 0;
    // A selection collapses to its left end. A caret after the block enters at the last position,
    // and one at or before m_start has no target here, which reports the move as leaving the
    // block.
    if (sel->start != sel->end)
        target = std::min(sel->start, sel->end);
    else if (sel->end >= m_end)
        target = m_end - 1; // coming in from the block after
    else if (sel->end <= m_start)
        target = kViewUnknown;
    else
        target = toWordStart(back(sel->end));
    *moved = target != kViewUnknown && target >= m_start && target < m_end;
    if (*moved)
        sel->start = sel->end = target;
    return kResultOk;
}

// Finds the caret's line, steps to its neighbour and takes the character nearest the remembered
// column. The column is measured once and kept in the gesture record, so passing a short line does
// not lose it; presses and sideways moves clear it.
ResultCode DTextBlock::MoveInsertionPointVertically(bool down, uint32_t flags,
                                                    PptCharOffsetSelection* sel, bool* moved) {
    ViewGestureRecord* g = Gesture();
    const bool extend = flags & kMoveExtend;
    *moved = false;
    if (extend && (sel->start < m_start || sel->start >= m_end))
        return kResultOk;
    const uint32_t end = sel->end;
    // By word, the move jumps to the block's last or first position. With the block from 100 to
    // 120, down from 107 goes to 119, and a second press leaves *moved false because the caret is
    // already there.
    if (flags & kMoveByWord) {
        const uint32_t target = down ? m_end - 1 : m_start;
        if (end == target || (down ? end > target : end < target))
            return kResultOk;
        sel->end = target;
        if (!extend)
            sel->start = target;
        *moved = true;
        return kResultOk;
    }
    DLineInfo line{};
    bool entering = false;
    // A caret outside the block is entering it, so the line prepared here is itself the target and
    // the loop does not step first. The column is whatever the gesture record holds, or 0 if none
    // is set.
    if (down && end < m_start) {
        OSTX_TRY(PrepareLineManager(m_start, false, &line));
        entering = true;
    } else if (!down && end >= m_end) {
        OSTX_TRY(PrepareLineManager(m_end, true, &line));
        entering = true;
    } else {
        // A caret at a line's end stands on that line, not at the start of the next.
        const bool back = g->caretAtLineEnd && sel->start == sel->end && end > m_start;
        OSTX_TRY(PrepareLineManager(back ? end - 1 : end, true, &line));
        if (g->desiredX == text_block_input::kUnknown) {
            uint32_t at = std::min(end, m_end - 1);
            int32_t x = 0;
            // GetPointInfo is used both ways: given an offset it fills in x, as here, and given
            // kViewUnknown and an x it fills in the offset, as in the loop below.
            OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x, false,
                                                           nullptr, nullptr, nullptr, nullptr));
            g->desiredX = x;
        }
    }
    const int32_t column = g->desiredX == text_block_input::kUnknown ? 0 : g->desiredX;
    // Extending tries up to six lines (0 to 5) until the end really moves. A plain move settles on
    // the first line, by column or by a single character, and so does entering the block.
    for (int tries = 0; tries <= text_block_input::kExtendTries; ++tries) {
        if (!entering || tries > 0) {
            const ResultCode rc = down ? ForceGetNextLineInfo(&line) : ForceGetPrevLineInfo(&line);
            if (rc == kErrSlideViewNoSuchLine)
                return kResultOk; // leaving the block
            OSTX_TRY(rc);
        }
        uint32_t at = kViewUnknown;
        // The engine gets x by address, so a fresh copy is passed each time and the remembered
        // column stays as it was.
        int32_t x = column;
        OSTX_TRY(m_helpers->renderEngine->GetPointInfo(Settings(line.start), &at, &x, false,
                                                       nullptr, nullptr, nullptr, nullptr));
        at = std::min(at, m_end - 1);
        // The new place must lie beyond the old end in the direction of travel: going down from
        // 110, only 111 or more counts.
        const bool beyond = entering || (down ? at > end : at < end);
        if (!beyond) {
            if (extend)
                continue;
            // The column gives no move: one character instead.
            PptCharOffsetSelection one{end, end};
            bool stepped = false;
            OSTX_TRY(down ? MoveInsertionPointRight(0, &one, &stepped)
                          : MoveInsertionPointLeft(0, &one, &stepped));
            if (!stepped)
                return kResultOk;
            at = one.end;
        }
        sel->end = at;
        if (!extend)
            sel->start = at;
        // Recorded for the new line, so that the cursor, and the next vertical move, know whether
        // an offset shared by two lines means the upper one.
        g->caretAtLineEnd = at == line.end && at > line.start;
        *moved = true;
        return kResultOk;
    }
    return kResultOk;
}

// Reads the selection, lets the method for the direction change a copy, and writes it back if it
// differs. Directions 4 and 5 are reported as moved with nothing changed.
ResultCode DTextBlock::MoveInsertionPoint(uint32_t direction, uint32_t flags, bool* moved) {
    if (!moved)
        return kErrSlideViewBadArgument;
    *moved = false;
    if (direction == 4 || direction == 5) {
        *moved = true;
        return kResultOk;
    }
    if (direction > kMoveRight)
        return kErrSlideViewBadArgument;
    PptCharOffsetSelection sel{};
    OSTX_TRY(ModelSelection(&sel));
    const PptCharOffsetSelection before = sel;
    ViewGestureRecord* g = Gesture();
    if (direction == kMoveLeft || direction == kMoveRight) {
        // A sideways move sets a new column, so the next up or down move must measure it again.
        // The line-end flag is kept while extending.
        g->desiredX = text_block_input::kUnknown;
        if (!(flags & kMoveExtend))
            g->caretAtLineEnd = false;
        OSTX_TRY(direction == kMoveLeft ? MoveInsertionPointLeft(flags, &sel, moved)
                                        : MoveInsertionPointRight(flags, &sel, moved));
    } else {
        OSTX_TRY(MoveInsertionPointVertically(direction == kMoveDown, flags, &sel, moved));
    }
    // *moved can be true with nothing changed, as when extending at the block's last position. The
    // model is then not written, but the caller still sees the key as used.
    if (!*moved || (sel.start == before.start && sel.end == before.end))
        return kResultOk;
    return SetModelSelection(sel.start, sel.end);
}

// ---- Showing a selection

namespace text_block_input {

/// Where an offset lies relative to a line: -1 above, 0 on it, 1 below.
int Relation(uint32_t offset, const DLineInfo& line, PptCharOffsetSelection sel, bool atLineEnd) {
    if (offset < line.start)
        return -1;
    if (offset > line.end)
        return 1;
    const bool empty = sel.start == sel.end;
    // This offset also starts the next line. For a caret the flag decides. For a line from 100 to
    // 120, a selection of 110 to 120 ends on it, while 120 to 130 begins on the line below.
    if (offset == line.end) {
        if (empty)
            return atLineEnd ? 0 : 1;
        return sel.start >= offset && sel.end >= offset ? 1 : 0;
    }
    // The mirror case: a caret flagged as at a line's end belongs to the line above, and so does
    // the end of a selection that comes from above, such as 90 to 100 on a line that starts at
    // 100.
    if (offset == line.start) {
        if (empty)
            return atLineEnd && offset > 0 ? -1 : 0;
        return sel.start < line.start || sel.end < line.start ? -1 : 0;
    }
    return 0;
}

} // namespace text_block_input

// Places both ends of the selection relative to the first and last lines on screen, then judges by
// params.manner. The answer is kSelectionNotVisible if both ends are off the same side,
// kSelectionShown if enough shows, and kSelectionShowWhole if it only partly does.
ResultCode DTextBlock::DetermineSelectionVisibility(PptCharOffsetSelection selection,
                                                    const ShowSelectionParams& params, int32_t top,
                                                    int32_t height,
                                                    SelectionVisibility* visibility) {
    using text_block_input::Relation;
    (void)top;
    if (!visibility)
        return kErrSlideViewBadArgument;
    *visibility = kSelectionNotVisible;
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    if (first == kViewUnknown || last == kViewUnknown || m_onscreen.height <= 0)
        return kResultOk;
    // Taken from the selection as passed in, since putting the ends in order below would lose
    // which of them was the start.
    const uint32_t important = DViewBlockManager::GetImportantSelectionOffset(selection, params);
    PptCharOffsetSelection sel{std::clamp(selection.start, m_start, m_end),
                               std::clamp(selection.end, m_start, m_end)};
    OSTX_TRY(ConvertSelectionLeftToRight(&sel));
    const uint32_t imp = std::clamp(important, sel.start, sel.end);
    const uint32_t other = imp == sel.start ? sel.end : sel.start;
    const bool atLineEnd = Gesture()->caretAtLineEnd;

    DLineInfo f{}, l{};
    OSTX_TRY(m_lines->GetLineInfo(first, &f));
    // y becomes the top edge of the last line and sum the height of the lines without the hidden
    // part of the first. With 5 pixels hidden and three lines of 20, y is 35 and sum is 55.
    int32_t y = -m_onscreen.topLinePixels;
    int32_t sum = 0;
    l = f;
    for (uint32_t i = first; i <= last; ++i) {
        OSTX_TRY(m_lines->GetLineInfo(i, &l));
        sum += int32_t(l.height) - (i == first ? m_onscreen.topLinePixels : 0);
        if (i < last)
            y += int32_t(l.height);
    }
    // A line taller than the area can never show entirely, so it counts as whole when its lower
    // part fills the area exactly: a line of 80 with 30 pixels hidden in a height of 50.
    const bool fWhole = m_onscreen.topLinePixels == 0 ||
                        (first == last && sum - 0 >= height && int32_t(f.height) > height &&
                         int32_t(f.height) - m_onscreen.topLinePixels == height);
    const bool lWhole = y + int32_t(l.height) <= m_onscreen.height;
    const bool fill = sum >= height;
    const auto on = [&](uint32_t at, const DLineInfo& line) {
        return Relation(at, line, sel, atLineEnd) == 0;
    };
    const int sf = Relation(sel.start, f, sel, atLineEnd),
              ef = Relation(sel.end, f, sel, atLineEnd);
    const int sl = Relation(sel.start, l, sel, atLineEnd),
              el = Relation(sel.end, l, sel, atLineEnd);
    if ((sf < 0 && ef < 0) || (sl > 0 && el > 0))
        return kResultOk;
    // An end passes if it is not off screen and any edge line it stands on is fully shown. When
    // both pass, the whole selection is in view and the manner no longer matters.
    const bool startOk = sf >= 0 && (!on(sel.start, f) || fWhole) && (!on(sel.start, l) || lWhole);
    const bool endOk = el <= 0 && (!on(sel.end, l) || lWhole) && (!on(sel.end, f) || fWhole);
    if (startOk && endOk) {
        *visibility = kSelectionShown;
        return kResultOk;
    }
    *visibility = kSelectionShowWhole;
    const bool impLow = imp == sel.start;
    const auto between = [&](uint32_t at) {
        return Relation(at, f, sel, atLineEnd) > 0 && Relation(at, l, sel, atLineEnd) < 0;
    };
    bool shown = false;
    // Manner 0 wants the important end on its own edge line, the start on the first or the end on
    // the last. That line must be whole, and either the area is filled or the other end stands
    // whole at the opposite edge.
    if (params.manner == 0) {
        if (impLow)
            shown = on(imp, f) && fWhole && (fill || (on(other, l) && lWhole));
        else
            shown = on(imp, l) && lWhole && (fill || (on(other, f) && fWhole));
    } else if (params.manner == 1) {
        // With a single line, it does not count as shown if it is cut while the area is smaller
        // than the height asked for, or if its top is hidden while space is left beneath it.
        if (first == last) {
            const bool partial = !fWhole || !lWhole;
            shown = !((partial && m_onscreen.height < height) ||
                      (m_onscreen.topLinePixels > 0 && y + int32_t(l.height) < m_onscreen.height));
        } else {
            const auto seen = [&](uint32_t at) {
                return (on(at, f) && fWhole) || (on(at, l) && lWhole) || between(at);
            };
            // One visible end is enough here, and so is a selection that runs from the first line
            // or above to the last line or below, with neither end in full view.
            shown = seen(sel.start) || seen(sel.end) || (sf <= 0 && el >= 0);
        }
    } else {
        // In the remaining manner only the important end counts. On a single line, that line must
        // be whole or its lower part must fill the height.
        if (first == last && on(imp, f))
            shown = int32_t(f.height) - m_onscreen.topLinePixels == height || (fWhole && lWhole);
        else
            shown = between(imp) || (on(imp, f) && fWhole) || (on(imp, l) && lWhole);
    }
    if (shown)
        *visibility = kSelectionShown;
    return kResultOk;
}

// Height of the text between two offsets. This block's own line list serves if it covers the range
// or if nothing is on screen. Otherwise a temporary block does the measuring, so that the lines
// now on screen are not replaced.
ResultCode DTextBlock::MeasureBetween(uint32_t from, uint32_t to, uint32_t limit,
                                      uint32_t* height) {
    DLineInfo first{};
    if (to <= from || (m_lines->GetLineInfo(0, &first) == kResultOk && from >= first.start &&
                       to <= m_lines->GetEndOffset()))
        return CalculateHeightFromCharOffsets(from, to, limit, height);
    if (m_lines->GetFirstOnScreenLine() == kViewUnknown)
        return CalculateHeightFromCharOffsets(from, to, limit, height);
    DTextBlock measure(m_domain);
    // The temporary block needs the same range, width and flags, or its lines could break
    // elsewhere and the heights would not match.
    OSTX_TRY(measure.Init(m_start, m_end, m_width, text_block_input::kUnknown, m_flags, m_helpers,
                          m_canvas, nullptr, m_flattener, m_window));
    return measure.CalculateHeightFromCharOffsets(from, to, limit, height);
}

// Finds the line holding an offset, choosing between this block and a temporary one as
// MeasureBetween does. The offset is held to the last position, so m_end gives the last line.
ResultCode DTextBlock::LineAt(uint32_t offset, DLineInfo* line) {
    DLineInfo first{};
    const uint32_t at = std::min(offset, m_end - 1);
    if (m_lines->GetFirstOnScreenLine() == kViewUnknown ||
        (m_lines->GetLineInfo(0, &first) == kResultOk && at >= first.start &&
         at < m_lines->GetEndOffset()))
        return PrepareLineManager(at, true, line);
    DTextBlock measure(m_domain);
    OSTX_TRY(measure.Init(m_start, m_end, m_width, text_block_input::kUnknown, m_flags, m_helpers,
                          m_canvas, nullptr, m_flattener, m_window));
    return measure.PrepareLineManager(at, true, line);
}

// Height hidden above the shown area, or that of the whole block when nothing is on screen.
// kViewUnknown as the limit means no limit, and as the result it means the limit was passed.
ResultCode DTextBlock::MeasureContentAboveTop(uint32_t limit, uint32_t* pixels) {
    if (!pixels)
        return kErrSlideViewBadArgument;
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    if (first == kViewUnknown || m_onscreen.topOffset == kViewUnknown)
        return MeasureBetween(m_start, m_end, limit, pixels);
    DLineInfo top{};
    OSTX_TRY(m_lines->GetLineInfo(first, &top));
    uint32_t above = 0;
    OSTX_TRY(MeasureBetween(m_start, top.start, limit, &above));
    // Added in 64 bits so that the sum cannot wrap before it is compared. With 60 above and 5
    // pixels hidden the result is 65, or unknown if the limit is 64.
    const uint64_t sum = uint64_t(above) + uint32_t(std::max(0, m_onscreen.topLinePixels));
    *pixels = above == kViewUnknown || (limit != kViewUnknown && sum > limit) ? kViewUnknown
                                                                              : uint32_t(sum);
    return kResultOk;
}

// Adds the part of the last shown line that sticks out below to the height of the lines after it.
// With y 55, an area of 50 and 40 still to come, the result is 45. The limit works as in
// MeasureContentAboveTop.
ResultCode DTextBlock::MeasureContentBelowBottom(uint32_t limit, uint32_t* pixels) {
    if (!pixels)
        return kErrSlideViewBadArgument;
    const uint32_t first = m_lines->GetFirstOnScreenLine();
    const uint32_t last = m_lines->GetLastOnScreenLine();
    if (first == kViewUnknown || last == kViewUnknown)
        return MeasureBetween(m_start, m_end, limit, pixels);
    DLineInfo line{};
    int32_t y = -m_onscreen.topLinePixels;
    for (uint32_t i = first; i <= last; ++i) {
        OSTX_TRY(m_lines->GetLineInfo(i, &line));
        y += int32_t(line.height);
    }
    uint64_t sum = uint64_t(std::max(0, y - m_onscreen.height));
    uint32_t rest = 0;
    if (line.end < m_end)
        OSTX_TRY(MeasureBetween(line.end, m_end, limit, &rest));
    sum = rest == kViewUnknown ? uint64_t(kViewUnknown) : sum + rest;
    *pixels = limit != kViewUnknown && sum > limit ? kViewUnknown : uint32_t(sum);
    return kResultOk;
}

// Works out how to bring the selection into view: no move if it already shows, a scroll distance
// if that can be measured within the limit, or else a jump position. A negative scrollResult means
// upwards, and kUnknown means the jump fields apply.
ResultCode DTextBlock::LocateSelectionVertically(PptCharOffsetSelection selection,
                                                 const ShowSelectionParams& params,
                                                 LocateSelectionVertParams* record) {
    if (!record)
        return kErrSlideViewBadArgument;
    const uint32_t important = DViewBlockManager::GetImportantSelectionOffset(selection, params);
    PptCharOffsetSelection sel{std::clamp(selection.start, m_start, m_end),
                               std::clamp(selection.end, m_start, m_end)};
    OSTX_TRY(ConvertSelectionLeftToRight(&sel));
    if (record->direction == 0) {
        SelectionVisibility v = kSelectionNotVisible;
        OSTX_TRY(DetermineSelectionVisibility(selection, params, 0, record->height, &v));
        if (v == kSelectionShown) {
            record->scrollResult = 0;
            record->jumpOffset = kViewUnknown;
            record->jumpLinePixels = text_block_input::kUnknown;
            record->jumpHeight = 0;
            return kResultOk;
        }
    }
    record->scrollResult = text_block_input::kUnknown;
    // With the flag set, scrolling is limited to record->pixels, and a negative value counts as 0.
    // A longer way turns into a jump.
    const uint32_t limit = record->flag ? uint32_t(std::max(0, record->pixels)) : kViewUnknown;
    // The lines to bring in: the one of the end that matters, or the whole selection when it
    // fits and the manner allows.
    const uint32_t imp = std::clamp(important, m_start, m_end - 1);
    // The selection's end is exclusive, so the last character selected is used. A selection of 100
    // to 120 asks for the line of 119 and does not pull in a line that starts at 120.
    const uint32_t lastChar = sel.end > sel.start ? sel.end - 1 : sel.end;
    uint32_t from = imp, to = imp;
    if (params.manner != 2) {
        uint32_t whole = 0;
        // The height doubles as the limit, so a selection taller than the area comes back as
        // unknown and only the line of the important end is brought in.
        OSTX_TRY(MeasureBetween(sel.start, lastChar + 1, uint32_t(record->height), &whole));
        if (whole != kViewUnknown && int32_t(whole) <= record->height) {
            from = sel.start;
            to = std::min(lastChar, m_end - 1);
        }
    }
    const bool upwards =
        record->direction == 2 || (record->direction == 0 && m_onscreen.topOffset != kViewUnknown &&
                                   from < m_onscreen.topOffset);
    DLineInfo fromLine{}, toLine{};
    OSTX_TRY(LineAt(from, &fromLine));
    OSTX_TRY(LineAt(to, &toLine));
    uint32_t distance = kViewUnknown;
    if (record->direction == 1) {
        // Entering from below: the block's top stands at the area's bottom edge.
        OSTX_TRY(MeasureBetween(m_start, toLine.end, limit, &distance));
    } else if (record->direction == 2) {
        uint32_t h = 0;
        OSTX_TRY(MeasureBetween(fromLine.start, m_end, limit, &h));
        distance = h;
    } else if (upwards) {
        uint32_t above = 0;
        // From the top of the wanted line to the start of the top line on screen, plus that line's
        // hidden pixels: 40 and 5 give 45, stored as -45.
        OSTX_TRY(MeasureBetween(fromLine.start, m_onscreen.topOffset, kViewUnknown, &above));
        const uint64_t d = uint64_t(above) + uint32_t(std::max(0, m_onscreen.topLinePixels));
        distance = limit != kViewUnknown && d > limit ? kViewUnknown : uint32_t(d);
    } else {
        // Down to the bottom of the last line wanted, less what already shows.
        const uint32_t topStart =
            m_onscreen.topOffset == kViewUnknown ? m_start : m_onscreen.topOffset;
        uint32_t h = 0;
        OSTX_TRY(MeasureBetween(topStart, toLine.end, kViewUnknown, &h));
        // Signed, because the line may already lie within the area. With 300 from the top line's
        // start to the wanted bottom, 5 hidden and an area of 200, 95 remain; zero or less means
        // no scroll.
        const int64_t d = int64_t(h) - std::max(0, m_onscreen.topLinePixels) - m_onscreen.height;
        distance = d <= 0 ? 0 : (limit != kViewUnknown && d > limit ? kViewUnknown : uint32_t(d));
    }
    if (distance != kViewUnknown && (limit == kViewUnknown || distance <= limit)) {
        record->scrollResult = upwards ? -int32_t(distance) : int32_t(distance);
        record->jumpOffset = kViewUnknown;
        record->jumpLinePixels = text_block_input::kUnknown;
        record->jumpHeight = 0;
        return kResultOk;
    }
    // from and to differ only when the whole selection was found to fit, and that is what the
    // second argument tells the jump.
    return JumpToSelectionVertically(upwards, from != to, selection, params, record);
}

// Fills the jump fields: jumpOffset is the line to put on top, jumpLinePixels how much of it is
// hidden, and jumpHeight the space left when the block has too few lines to fill the area.
// scrollResult is set to unknown to mark the result as a jump.
ResultCode DTextBlock::JumpToSelectionVertically(bool upwards, bool nearEnd,
                                                 PptCharOffsetSelection selection,
                                                 const ShowSelectionParams& params,
                                                 LocateSelectionVertParams* record) {
    if (!record)
        return kErrSlideViewBadArgument;
    record->jumpHeight = 0;
    record->scrollResult = text_block_input::kUnknown;
    PptCharOffsetSelection sel{std::clamp(selection.start, m_start, m_end),
                               std::clamp(selection.end, m_start, m_end)};
    OSTX_TRY(ConvertSelectionLeftToRight(&sel));
    uint32_t target = DViewBlockManager::GetImportantSelectionOffset(selection, params);
    target = std::clamp(target, m_start, m_end - 1);
    // The end itself is not selected and may start the next line, so the last selected character
    // becomes the target.
    if (sel.end > sel.start && target == sel.end && target > m_start)
        --target;
    // At least 1, so a height of zero or below still gives sensible pixel counts.
    const int32_t area = std::max(1, record->height);
    DLineInfo line{};
    const bool wholeFits = nearEnd && params.manner != 2;
    if (upwards) {
        OSTX_TRY(PrepareLineManager(wholeFits ? sel.start : target, true, &line));
        record->jumpOffset = line.start;
        // A line taller than the area is set to show its lower part: with a line of 80 and an area
        // of 50, 30 pixels are hidden.
        record->jumpLinePixels = int32_t(line.height) > area ? int32_t(line.height) - area : 0;
        return kResultOk;
    }
    // The target's line goes to the bottom of the area: walk back from it.
    OSTX_TRY(
        PrepareLineManager(wholeFits && sel.end > sel.start ? sel.end - 1 : target, true, &line));
    int64_t covered = line.height;
    // Earlier lines are added until the area is full. For an area of 50 and lines of 20, covered
    // goes 20, 40, 60, and the top line then has 10 pixels hidden.
    while (covered < area) {
        DLineInfo prev = line;
        const ResultCode rc = ForceGetPrevLineInfo(&prev);
        if (rc == kErrSlideViewNoSuchLine)
            break;
        OSTX_TRY(rc);
        line = prev;
        covered += line.height;
    }
    record->jumpOffset = line.start;
    if (covered >= area) {
        record->jumpLinePixels = int32_t(covered - area);
    } else {
        record->jumpLinePixels = 0;
        // The block's start came before the area was full: with 40 of 50 covered, 10 pixels are
        // left over.
        record->jumpHeight = int32_t(area - covered);
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
