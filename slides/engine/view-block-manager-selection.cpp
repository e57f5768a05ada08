// The block tree's selection side: which block holds the model's selection, whether it shows,
// how far to scroll (or where to jump) to show it, the rectangles that cover it, caret moves
// that cross blocks, and pointer input routed to the block under the pointer. Blocks that are
// not laid out are made for the moment and deleted again.
#include <algorithm>
#include <memory>

#include "slides/binary/flattener.h"
#include "slides/binary/model-interface.h"
#include "slides/engine/app-state.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/render-canvas.h"
#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace view_block_selection {

// The kViewUnknown marker as a signed value, for pixel fields such as scrollResult and
// jumpLinePixels. Character offsets are compared with kViewUnknown itself.
constexpr int32_t kUnknown = int32_t(kViewUnknown);

// Half-open: the offset at a block's end belongs to the block after it. The end of the whole text
// is therefore held by no block, which is why callers clamp to m_end - 1 before they search.
bool Holds(const DViewBlock* block, uint32_t offset) {
    return offset >= block->GetStart() && offset < block->GetEnd();
}

/// The first and last children that show any rows: a child scrolled wholly out of the area
/// may linger with no height, and its place says nothing about the screen.
DViewBlock* FirstShown(const DViewBlockList& children) {
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; children.GetBlockFromIndex(i, &child) == kResultOk; ++i)
        if (child->GetOnscreen().height > 0)
            return child;
    return nullptr;
}

DViewBlock* LastShown(const DViewBlockList& children) {
    DViewBlock* child = nullptr;
    // Counts down with i - 1 as the index, so the unsigned counter stops at 0 instead of wrapping,
    // and an empty list falls through to null.
    for (uint32_t i = children.GetCount(); i > 0; --i)
        if (children.GetBlockFromIndex(i - 1, &child) == kResultOk &&
            child->GetOnscreen().height > 0)
            return child;
    return nullptr;
}

/// The child showing rows that holds the offset, or none.
DViewBlock* ShownHolding(const DViewBlockList& children, uint32_t offset) {
    DViewBlock* child = nullptr;
    uint32_t index = 0;
    // The child pointer may be read only once the lookup has succeeded, so the height test has to
    // stay second.
    if (children.GetBlockFromCharOffset(offset, &child, &index) != kResultOk ||
        child->GetOnscreen().height <= 0)
        return nullptr;
    return child;
}

} // namespace view_block_selection

// ---- What every block answers unless it knows better

ResultCode DViewBlock::DetermineSelectionVisibility(PptCharOffsetSelection,
                                                    const ShowSelectionParams&, int32_t, int32_t,
                                                    SelectionVisibility* visibility) {
    // The answer is filled in even though the call fails, so a caller that looks at it finds "not
    // visible" rather than an unset value.
    if (visibility)
        *visibility = kSelectionNotVisible;
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::LocateSelectionVertically(PptCharOffsetSelection, const ShowSelectionParams&,
                                                 LocateSelectionVertParams*) {
    return kErrSlideViewBadArgument;
}

// Succeeds without adding a rectangle. The manager stops its walk over the children at the first
// error, so a block that has nothing to mark must not report one.
ResultCode DViewBlock::GetRegionForCharacterRange(uint32_t, uint32_t, DRect**, uint32_t*, int32_t*,
                                                  int32_t*) {
    return kResultOk;
}

ResultCode DViewBlock::MouseDown(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::MouseUp(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::MouseMove(uint32_t, uint32_t, uint32_t, const DPoint&, bool* handled) {
    if (handled)
        *handled = false;
    return kErrSlideViewBadArgument;
}

// Notifications answer kResultOk here, while requests that need a real result fail. A block that
// has nothing to update can thus be told of a change without ending the caller's loop.
ResultCode DViewBlock::MouseOver(const DPoint&) {
    return kResultOk;
}

ResultCode DViewBlock::MoveInsertionPoint(uint32_t, uint32_t, bool* moved) {
    if (moved)
        *moved = false;
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::UpdateAfterSelectionChange(uint32_t, uint32_t) {
    return kResultOk;
}

ResultCode DViewBlock::UpdateAfterCursorChange(uint32_t) {
    return kResultOk;
}

ResultCode DViewBlock::MeasureContentAboveTop(uint32_t, uint32_t*) {
    return kErrSlideViewBadArgument;
}

ResultCode DViewBlock::MeasureContentBelowBottom(uint32_t, uint32_t*) {
    return kErrSlideViewBadArgument;
}

// With `order` set, a backward selection is turned round: 9 to 4 becomes 4 to 9. Without it the
// direction survives, and that matters to code which treats `end` as the moving end.
void DViewBlock::GetDesiredSelection(PptCharOffsetSelection source, bool order,
                                     PptCharOffsetSelection* destination) {
    if (!destination)
        return;
    *destination = source;
    if (order && destination->end < destination->start)
        std::swap(destination->start, destination->end);
}

// Turns the model's selection, given as slide, block and offset within the block, into flat
// offsets. Each end is the flat start of its block plus its own offset: offset 7 in a block laid
// out at 120 to 150 gives 127.
ResultCode DViewBlock::GetModelCharOffsetSelection(PptCharOffsetSelection* selection) {
    if (!selection || !m_helpers || !m_helpers->model || !m_flattener)
        return kErrSlideViewBadArgument;
    PptSelection sel{};
    OSTX_TRY(m_helpers->model->GetSelection(&sel));
    if (!IsValidSelection(sel))
        return kErrSlideViewBadArgument;
    uint32_t flat[2] = {0, 0};
    const PptOffset* ends[2] = {&sel.start, &sel.end};
    for (int i = 0; i < 2; ++i) {
        uint32_t start = 0, end = 0;
        // The mapping must succeed before `start` and `end` mean anything, so it is tested first.
        // An offset equal to the block's length passes, because a caret may stand behind the last
        // character; one more is refused.
        if (m_flattener->MapSlideIdToCharOffset(ends[i]->slide, ends[i]->block, &start, &end) !=
                kResultOk ||
            ends[i]->offset > end - start)
            return kErrSlideViewBadArgument;
        flat[i] = start + ends[i]->offset;
    }
    // Written after both ends have been mapped, so a failed call leaves the caller's selection as
    // it was.
    selection->start = flat[0];
    selection->end = flat[1];
    return kResultOk;
}

// ---- The manager

ResultCode DViewBlockManager::GetCharOffsetSelection(PptCharOffsetSelection* selection) {
    return GetModelCharOffsetSelection(selection);
}

// Picks the one character that matters most when not everything fits. For a selection from 10 to
// 20, end 0 gives 10 and end 1 gives 19, the last character inside. Any other value follows the
// moving end: 19 for 10 to 20, but 10 for 20 to 10. A caret gives its own offset.
uint32_t DViewBlockManager::GetImportantSelectionOffset(PptCharOffsetSelection selection,
                                                        const ShowSelectionParams& params) {
    const uint32_t low = std::min(selection.start, selection.end);
    const uint32_t high = std::max(selection.start, selection.end);
    switch (params.end) {
    case 0:
        return low;
    case 1:
        return high > low ? high - 1 : high;
    default:
        if (selection.end >= selection.start)
            return selection.end > selection.start ? selection.end - 1 : selection.end;
        return selection.end;
    }
}

// Manner 2 looks at the important character alone, and manner 0 at the whole selection. Manner 1
// takes the whole selection when the answer is kSelectionShowWhole and falls back to the important
// character when nothing is visible. If manner 1 finds the selection shown, `*selection` is not
// written, so callers must check `*mustShow` before reading it.
ResultCode DViewBlockManager::GetSelectionToShow(const ShowSelectionParams& params,
                                                 PptCharOffsetSelection* selection,
                                                 bool* mustShow) {
    if (!selection || !mustShow || params.manner > 2)
        return kErrSlideViewBadArgument;
    *mustShow = false;
    PptCharOffsetSelection sel{};
    OSTX_TRY(GetCharOffsetSelection(&sel));
    const uint32_t important = GetImportantSelectionOffset(sel, params);
    // An empty selection at the important character, so that the same visibility and locating code
    // can be asked about a single position.
    const PptCharOffsetSelection single{important, important};
    SelectionVisibility v = kSelectionNotVisible;
    if (params.manner == 2) {
        OSTX_TRY(DetermineSelectionVisibility(single, params, m_onscreen.y, m_onscreen.height, &v));
        *selection = single;
        *mustShow = v != kSelectionShown;
        return kResultOk;
    }
    OSTX_TRY(DetermineSelectionVisibility(sel, params, m_onscreen.y, m_onscreen.height, &v));
    if (params.manner == 0 || v == kSelectionShowWhole) {
        *selection = sel;
        *mustShow = v != kSelectionShown;
    } else if (v == kSelectionNotVisible) {
        *selection = single;
        *mustShow = true;
    }
    return kResultOk;
}

ResultCode DViewBlockManager::ShowSelection(const ShowSelectionParams& params) {
    PptCharOffsetSelection sel{};
    bool must = false;
    OSTX_TRY(GetSelectionToShow(params, &sel, &must));
    return must ? ShowCharOffsetSelection(sel, params) : kResultOk;
}

// Works in two steps: the locator fills `record` with either a scroll distance or a jump target,
// and then the view is moved accordingly. It does not check whether the selection already shows;
// ShowSelection does that first.
ResultCode DViewBlockManager::ShowCharOffsetSelection(PptCharOffsetSelection selection,
                                                      const ShowSelectionParams& params) {
    using view_block_selection::kUnknown;
    if (params.manner > 2)
        return kErrSlideViewBadArgument;
    LocateSelectionVertParams record{0, 0, 0, m_onscreen.height, 1, kViewUnknown, kUnknown, 0};
    if (m_onscreen.height > 0) {
        // One pixel less than the height, so that a scroll within this limit keeps at least one
        // row of the present picture. For an area of 300 pixels that is 299.
        record.pixels = m_onscreen.height - 1;
    } else if (m_onscreen.topOffset == m_start && m_onscreen.topLinePixels == 0) {
        // An area with no height has no shown child to search from, so the direction follows from
        // where its top stands. At the very start of the text there is nothing above, and the
        // search goes down.
        record.direction = 1;
    } else if (m_onscreen.topOffset == kViewUnknown) {
        record.direction = 2;
    }
    OSTX_TRY(LocateSelectionVertically(selection, params, &record));
    // An unknown scroll result means the distance was not given as a scroll. Then the jump offset
    // decides, and if that is unknown too, the view stays where it is and the call still succeeds.
    if (record.scrollResult == kUnknown) {
        if (record.jumpOffset == kViewUnknown)
            return kResultOk;
        // The target is clamped to an existing character, since m_end itself lies in no block. An
        // unknown line part counts as 0, which hides nothing of the target line.
        return JumpVertically(std::clamp(record.jumpOffset, m_start, m_end - 1),
                              record.jumpLinePixels == kUnknown ? 0 : record.jumpLinePixels);
    }
    if (record.scrollResult == 0)
        return kResultOk;
    int32_t pixels = record.scrollResult;
    return Scroll(0, &pixels);
}

// Unless the manner is 1, the child showing the important character decides alone. For manner 1
// the ends of the selection are matched against the shown children. A child is asked when the
// selection lies inside it or reaches the screen only through it; wider cases are settled here.
ResultCode DViewBlockManager::DetermineSelectionVisibility(PptCharOffsetSelection selection,
                                                           const ShowSelectionParams& params,
                                                           int32_t top, int32_t height,
                                                           SelectionVisibility* visibility) {
    using view_block_selection::Holds;
    if (!visibility)
        return kErrSlideViewBadArgument;
    *visibility = kSelectionNotVisible;
    using view_block_selection::ShownHolding;
    DViewBlock* front = view_block_selection::FirstShown(m_children);
    DViewBlock* back = view_block_selection::LastShown(m_children);
    if (!front)
        return kResultOk;
    if (params.manner != 1) {
        const uint32_t important = GetImportantSelectionOffset(selection, params);
        DViewBlock* child = ShownHolding(m_children, important);
        if (!child)
            return kResultOk;
        return child->DetermineSelectionVisibility(selection, params, top, height, visibility);
    }
    PptCharOffsetSelection sel = selection;
    OSTX_TRY(ConvertSelectionLeftToRight(&sel));
    const uint32_t first = front->GetStart();
    const uint32_t last = back->GetEnd();
    // For example, with characters 100 to 400 on screen, a selection from 50 to 450 fills the
    // screen and counts as shown, although neither end can be seen.
    if (sel.start < first && sel.end >= last) {
        *visibility = kSelectionShown; // more than the screen holds
        return kResultOk;
    }
    // Leaves when the selection lies wholly below or above. With the first shown character at 100,
    // a selection from 40 to 100 ends before it and is above, but a caret at 100 stands on screen
    // and must go on.
    if (sel.start >= last || (sel.end <= first && !(sel.start == sel.end && sel.end == first)))
        return kResultOk;
    DViewBlock* startChild = ShownHolding(m_children, sel.start);
    // The end is exclusive, so the last selected character is looked up instead. Otherwise a
    // selection that stops exactly at a block's end would be credited to the next block.
    const uint32_t lastChar = sel.end > sel.start ? sel.end - 1 : sel.end;
    DViewBlock* endChild = ShownHolding(m_children, lastChar);
    // Passes the caller's `selection` and not the ordered copy, because the child may need its
    // direction to find the important end.
    if (startChild && startChild == endChild)
        return startChild->DetermineSelectionVisibility(selection, params, top, height, visibility);
    if (startChild && endChild) {
        *visibility = kSelectionShown; // spread over several blocks on screen
        return kResultOk;
    }
    // One end is off screen from here on. If the selection begins in the last shown block, just
    // that block's part can be visible, so the block decides; the next test does the same for the
    // first block. With blocks 100 to 200 and 200 to 300 shown, a selection from 150 to 500 passes
    // both tests and counts as shown, since it covers the whole second block.
    if (startChild == back && Holds(back, sel.start))
        return back->DetermineSelectionVisibility(selection, params, top, height, visibility);
    if (endChild == front && Holds(front, lastChar))
        return front->DetermineSelectionVisibility(selection, params, top, height, visibility);
    *visibility = kSelectionShown;
    return kResultOk;
}

// A child that shows the important character handles the request itself, provided the caller has
// set no direction. Otherwise the search goes to the blocks below (direction 1) or above
// (direction 2) the area.
ResultCode DViewBlockManager::LocateSelectionVertically(PptCharOffsetSelection selection,
                                                        const ShowSelectionParams& params,
                                                        LocateSelectionVertParams* record) {
    if (!record)
        return kErrSlideViewBadArgument;
    uint32_t important = GetImportantSelectionOffset(selection, params);
    // A caret at the very end of the text is moved onto the last character, because a block lookup
    // at m_end would find nothing.
    important = std::clamp(important, m_start, m_end - 1);
    DViewBlock* child = view_block_selection::ShownHolding(m_children, important);
    if (record->direction == 0 && child)
        return child->LocateSelectionVertically(selection, params, record);
    if (record->direction == 0) {
        const DViewBlock* back = view_block_selection::LastShown(m_children);
        // The first offset that counts as below the screen. If nothing is shown, the area's top
        // offset stands in for it. If that is unknown as well, m_start makes each clamped offset
        // count as below.
        const uint32_t edge =
            back ? back->GetEnd()
                 : (m_onscreen.topOffset == kViewUnknown ? m_start : m_onscreen.topOffset);
        record->direction = important >= edge ? 1 : 2;
    }
    if (record->direction == 1)
        return LocateSelectionBelowScreen(selection, params, record);
    return LocateSelectionAboveScreen(selection, params, record);
}

namespace view_block_selection {

/// A locate request for a child lying `distance` beyond the area in `direction`.
DViewBlock::LocateSelectionVertParams ChildRecord(const DViewBlock::LocateSelectionVertParams& r,
                                                  uint32_t direction, uint64_t distance) {
    // Starts from a copy, so that a child inherits the caller's settings while the caller's own
    // record stays untouched until there is an answer.
    DViewBlock::LocateSelectionVertParams child = r;
    child.direction = direction;
    // The child may use just the pixels left after the way to it. With 300 allowed and the child
    // 120 away, 180 remain; at 300 or more, none do. The comparison is made in 64 bits, so a large
    // distance is not cut down before it is tested. Without the flag there is no limit, and the
    // pixels pass through unchanged.
    if (r.flag)
        child.pixels =
            distance >= uint64_t(std::max(0, r.pixels)) ? 0 : r.pixels - int32_t(distance);
    // Results are reset so that a leftover value from the parent's record can't be taken for the
    // child's answer.
    child.scrollResult = kUnknown;
    child.jumpOffset = kViewUnknown;
    child.jumpLinePixels = kUnknown;
    child.jumpHeight = 0;
    return child;
}

} // namespace view_block_selection

// Adds up the pixels between the area's bottom and the selection: the hidden rest of the last
// shown block, each whole block after it, and the way into the block that holds the target. With
// 40, 200 and 30 the answer is a scroll of 270. If the limit is 250, the result is a jump offset
// instead.
ResultCode DViewBlockManager::LocateSelectionBelowScreen(PptCharOffsetSelection selection,
                                                         const ShowSelectionParams& params,
                                                         LocateSelectionVertParams* record) {
    using view_block_selection::ChildRecord;
    using view_block_selection::Holds;
    using view_block_selection::kUnknown;
    if (!record)
        return kErrSlideViewBadArgument;
    const uint32_t important =
        std::clamp(GetImportantSelectionOffset(selection, params), m_start, m_end - 1);
    // A negative pixel count is treated as 0, since converting it directly to unsigned would give
    // a huge limit.
    const uint32_t limit = record->flag ? uint32_t(std::max(0, record->pixels)) : kViewUnknown;
    uint64_t distance = 0;
    uint32_t offset = m_start;
    if (DViewBlock* back = view_block_selection::LastShown(m_children)) {
        uint32_t below = 0;
        OSTX_TRY(back->MeasureContentBelowBottom(limit, &below));
        distance = below;
        // The last shown block's rest is already in `distance`, so the walk begins with the block
        // after it. If nothing is shown, it begins at m_start with a distance of 0.
        offset = back->GetEnd();
    }
    bool tooFar = limit != kViewUnknown && distance > limit;
    while (offset < m_end) {
        // Past the limit only the block of the selection matters: it gives the jump.
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(tooFar ? important : offset, &made));
        std::unique_ptr<DViewBlock> block(made);
        // Each block has to end beyond the current offset. Without this check a block that brings
        // no progress would keep the loop running forever.
        if (!block || block->GetEnd() <= offset)
            return kErrSlideViewNoBlock;
        if (Holds(block.get(), important)) {
            LocateSelectionVertParams sub =
                ChildRecord(*record, 1, tooFar ? uint64_t(kViewUnknown) : distance);
            OSTX_TRY(block->LocateSelectionVertically(selection, params, &sub));
            if (sub.scrollResult != kUnknown && !tooFar) {
                const uint64_t total = distance + uint32_t(std::max(0, sub.scrollResult));
                // The distance up to this block was within the limit, but the way into it can
                // still pass the limit, so the total is tested again.
                if (limit == kViewUnknown || total <= limit) {
                    record->scrollResult = int32_t(total);
                    record->jumpOffset = kViewUnknown;
                    record->jumpLinePixels = kUnknown;
                    record->jumpHeight = 0;
                    return kResultOk;
                }
            }
            if (sub.scrollResult != kUnknown || sub.jumpOffset == kViewUnknown) {
                // Measured but beyond the limit: ask again for a jump.
                sub = ChildRecord(*record, 1, uint64_t(kViewUnknown));
                // Both fields are set by hand because ChildRecord reduces the pixels only when the
                // flag is set. A caller without a limit would otherwise pass its old pixel count
                // on to this second request.
                sub.flag = 1;
                sub.pixels = 0;
                OSTX_TRY(block->LocateSelectionVertically(selection, params, &sub));
            }
            record->scrollResult = kUnknown;
            record->jumpOffset = sub.jumpOffset;
            record->jumpLinePixels = sub.jumpLinePixels;
            record->jumpHeight = sub.jumpHeight;
            // What the block could not fill above the selection comes from the blocks above.
            uint32_t before = block->GetStart();
            // Walks back until the wanted height is covered or the text's start is reached, and
            // each step replaces the jump target with an earlier line. With 200 pixels to fill, a
            // block of 80 leaves 120, and a block of 150 before it covers the rest. The jump then
            // goes to the line reached in that block, with the part of it above the area in
            // jumpLinePixels.
            while (record->jumpHeight > 0 && before > m_start) {
                DViewBlock* prev = nullptr;
                OSTX_TRY(CreateViewBlock(before - 1, &prev));
                std::unique_ptr<DViewBlock> above(prev);
                // The earlier block must end exactly where the later one starts. A gap or an
                // overlap would make the covered height wrong, and with it the jump target.
                if (!above || above->GetEnd() != before)
                    return kErrSlideViewNoBlock;
                uint32_t at = 0;
                int32_t linePixels = 0;
                OSTX_TRY(
                    above->ProjectJumpOffsetsFromBottom(&record->jumpHeight, &at, &linePixels));
                record->jumpOffset = at;
                record->jumpLinePixels = linePixels;
                before = above->GetStart();
            }
            return kResultOk;
        }
        uint32_t height = 0;
        // Asked without a limit, because a block between the screen and the target counts in full.
        // The sum is kept in 64 bits so that many tall blocks can't wrap it.
        OSTX_TRY(block->CalculateDocHeight(&height, kViewUnknown));
        distance += height;
        tooFar = limit != kViewUnknown && distance > limit;
        offset = block->GetEnd();
    }
    // Reached when no block from the screen to the end of the text holds the target, as when a
    // preset direction points away from it. With both results unknown, ShowCharOffsetSelection
    // moves nothing.
    record->scrollResult = kUnknown;
    record->jumpOffset = kViewUnknown;
    return kResultOk;
}

// The mirror of the search below: it walks from the first shown block towards the start and adds
// heights in the same way, but returns the distance as a negative scroll. With 25 pixels hidden
// above, a block of 100 and 10 more inside the target's block, the result is -135.
ResultCode DViewBlockManager::LocateSelectionAboveScreen(PptCharOffsetSelection selection,
                                                         const ShowSelectionParams& params,
                                                         LocateSelectionVertParams* record) {
    using view_block_selection::ChildRecord;
    using view_block_selection::Holds;
    using view_block_selection::kUnknown;
    if (!record)
        return kErrSlideViewBadArgument;
    const uint32_t important =
        std::clamp(GetImportantSelectionOffset(selection, params), m_start, m_end - 1);
    const uint32_t limit = record->flag ? uint32_t(std::max(0, record->pixels)) : kViewUnknown;
    uint64_t distance = 0;
    uint32_t before = m_end;
    if (DViewBlock* front = view_block_selection::FirstShown(m_children)) {
        uint32_t above = 0;
        OSTX_TRY(front->MeasureContentAboveTop(limit, &above));
        distance = above;
        before = front->GetStart();
    }
    bool tooFar = limit != kViewUnknown && distance > limit;
    while (before > m_start) {
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(tooFar ? important : before - 1, &made));
        std::unique_ptr<DViewBlock> block(made);
        // The block must start before the current position, or the walk towards m_start would
        // never end.
        if (!block || block->GetStart() >= before)
            return kErrSlideViewNoBlock;
        if (Holds(block.get(), important)) {
            LocateSelectionVertParams sub =
                ChildRecord(*record, 2, tooFar ? uint64_t(kViewUnknown) : distance);
            if (tooFar) {
                sub.flag = 1;
                sub.pixels = 0;
            }
            OSTX_TRY(block->LocateSelectionVertically(selection, params, &sub));
            if (sub.scrollResult != kUnknown) {
                // The child reports upward moves as negative numbers, so the sign is turned before
                // adding to the positive distance. A positive answer counts as 0.
                const uint64_t total = distance + uint32_t(std::max(0, -sub.scrollResult));
                if (!tooFar && (limit == kViewUnknown || total <= limit)) {
                    record->scrollResult = -int32_t(total);
                    record->jumpOffset = kViewUnknown;
                    record->jumpLinePixels = kUnknown;
                    record->jumpHeight = 0;
                    return kResultOk;
                }
                // The distance is known but too long to scroll, so the child is asked a second
                // time with no pixels to spend, to get a jump target.
                sub = ChildRecord(*record, 2, uint64_t(kViewUnknown));
                sub.flag = 1;
                sub.pixels = 0;
                OSTX_TRY(block->LocateSelectionVertically(selection, params, &sub));
            }
            record->scrollResult = kUnknown;
            record->jumpOffset = sub.jumpOffset;
            record->jumpLinePixels = sub.jumpLinePixels;
            // Unlike the search below, this one walks no earlier blocks to fill space above the
            // selection, so no height is left over for the caller.
            record->jumpHeight = 0;
            return kResultOk;
        }
        uint32_t height = 0;
        OSTX_TRY(block->CalculateDocHeight(&height, kViewUnknown));
        distance += height;
        tooFar = limit != kViewUnknown && distance > limit;
        before = block->GetStart();
    }
    record->scrollResult = kUnknown;
    record->jumpOffset = kViewUnknown;
    return kResultOk;
}

// Sums the hidden part of the first shown block and the full heights of the blocks before it. With
// a limit of 500, parts of 60 and 300 give 360; another block of 200 makes 560, and the answer
// becomes kViewUnknown. A sum equal to the limit is still given as a number. If nothing is shown,
// the height of the whole content is returned.
ResultCode DViewBlockManager::MeasureContentAboveTop(uint32_t limit, uint32_t* pixels) {
    if (!pixels)
        return kErrSlideViewBadArgument;
    DViewBlock* front = view_block_selection::FirstShown(m_children);
    if (!front)
        return CalculateDocHeight(pixels, limit);
    uint32_t above = 0;
    OSTX_TRY(front->MeasureContentAboveTop(limit, &above));
    // Held in 64 bits so that a child's kViewUnknown can be added to without wrapping and is still
    // recognised at the end.
    uint64_t sum = above;
    for (uint32_t before = front->GetStart(); before > m_start && sum < kViewUnknown;) {
        // Once the limit is passed the exact sum no longer matters, so no more blocks are made and
        // measured.
        if (limit != kViewUnknown && sum > limit)
            break;
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(before - 1, &made));
        std::unique_ptr<DViewBlock> block(made);
        if (!block || block->GetStart() >= before)
            return kErrSlideViewNoBlock;
        uint32_t height = 0;
        OSTX_TRY(block->CalculateDocHeight(&height, kViewUnknown));
        sum += height;
        before = block->GetStart();
    }
    *pixels = sum >= kViewUnknown || (limit != kViewUnknown && sum > limit) ? kViewUnknown
                                                                            : uint32_t(sum);
    return kResultOk;
}

// The same sum in the other direction, from the hidden rest of the last shown block to m_end. The
// two methods share their rules for the limit and for kViewUnknown, so a change to one belongs in
// the other too.
ResultCode DViewBlockManager::MeasureContentBelowBottom(uint32_t limit, uint32_t* pixels) {
    if (!pixels)
        return kErrSlideViewBadArgument;
    DViewBlock* back = view_block_selection::LastShown(m_children);
    if (!back)
        return CalculateDocHeight(pixels, limit);
    uint32_t below = 0;
    OSTX_TRY(back->MeasureContentBelowBottom(limit, &below));
    uint64_t sum = below;
    for (uint32_t offset = back->GetEnd(); offset < m_end && sum < kViewUnknown;) {
        if (limit != kViewUnknown && sum > limit)
            break;
        DViewBlock* made = nullptr;
        OSTX_TRY(CreateViewBlock(offset, &made));
        std::unique_ptr<DViewBlock> block(made);
        if (!block || block->GetEnd() <= offset)
            return kErrSlideViewNoBlock;
        uint32_t height = 0;
        OSTX_TRY(block->CalculateDocHeight(&height, kViewUnknown));
        sum += height;
        offset = block->GetEnd();
    }
    *pixels = sum >= kViewUnknown || (limit != kViewUnknown && sum > limit) ? kViewUnknown
                                                                            : uint32_t(sum);
    return kResultOk;
}

// ---- Regions

ResultCode DViewBlockManager::GetSelectionRegion(DRect** region, uint32_t* count) {
    // `*count` is read as well as written: rectangles are added behind those already counted. A
    // caller that starts with an empty region must therefore set it to 0.
    if (!region || !count)
        return kErrSlideViewBadArgument;
    PptCharOffsetSelection sel{};
    OSTX_TRY(GetCharOffsetSelection(&sel));
    OSTX_TRY(ConvertSelectionLeftToRight(&sel));
    // Unknown edges ask GetRegionForCharacterRange to fill in the borders of the text area.
    int32_t left = view_block_selection::kUnknown;
    int32_t right = view_block_selection::kUnknown;
    return GetRegionForCharacterRange(sel.start, sel.end, region, count, &left, &right);
}

ResultCode DViewBlockManager::GetRegionForCharacterRange(uint32_t start, uint32_t end,
                                                         DRect** region, uint32_t* count,
                                                         int32_t* left, int32_t* right) {
    using view_block_selection::kUnknown;
    if (!region || !count || !left || !right)
        return kErrSlideViewBadArgument;
    if (end < start)
        std::swap(start, end);
    const int32_t padding = m_canvas->GetMetrics().margin;
    // The text begins one margin inside the area and moves left by the horizontal scroll. With x
    // at 20, documentX at 50 and a margin of 5, the left edge is -25.
    const int32_t textLeft = m_onscreen.x - m_onscreen.documentX + padding;
    const int32_t textRight = m_onscreen.x - m_onscreen.documentX + m_onscreen.width - 2 * padding;
    // Lines the range enters from above, or leaves below, reach the text's edges.
    if (*left == kUnknown)
        *left = textLeft;
    if (*right == kUnknown)
        *right = textRight;
    // Remembers how many rectangles the caller already had, so that the padding at the end touches
    // just those added here.
    const uint32_t first = *count;
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
        const uint32_t cs = child->GetStart(), ce = child->GetEnd();
        // A child that holds either end must work out its lines itself. For a child from 100 to
        // 200, the ranges 50 to 150 and 100 to 200 are passed on. The range 50 to 200 holds
        // neither end inside the child and takes the whole-block branch instead.
        const bool holdsStart = start >= cs && start < ce;
        const bool holdsEnd = end >= cs && end < ce;
        if (holdsStart || holdsEnd) {
            OSTX_TRY(child->GetRegionForCharacterRange(start, end, region, count, left, right));
        } else if (start < cs && end >= ce) {
            // A block covered from edge to edge needs no line measuring: one rectangle as wide as
            // the text and as high as its visible part is enough. Children without height are
            // skipped, so they leave no empty rectangle behind.
            const BlockLocation& l = child->GetOnscreen();
            if (l.height <= 0)
                continue;
            const DRect whole{textLeft, l.y, textRight - textLeft, l.height};
            bool merged = false;
            OSTX_TRY(AddRectangleToRegion(&whole, region, count, &merged));
        }
    }
    // Padding is applied to one, two or three new rectangles; a larger group is left as it was
    // added. The call may change their number, so the total is rebuilt from `n` afterwards.
    if (*count > first && *count - first <= 3) {
        DRect* mine = *region + first;
        uint32_t n = *count - first;
        OSTX_TRY(PadRectanglesOut(&mine, &n, *left, *right));
        *count = first + n;
    }
    return kResultOk;
}

// ---- Caret

ResultCode DViewBlockManager::ChildOrTemporary(uint32_t offset, DViewBlock** block,
                                               std::unique_ptr<DViewBlock>* temporary) {
    // A laid-out child stays owned by the list, and `temporary` is left alone. A block made here
    // belongs to `temporary`, so the caller must keep that alive for as long as it uses `*block`.
    uint32_t index = 0;
    if (m_children.GetBlockFromCharOffset(offset, block, &index) == kResultOk)
        return kResultOk;
    DViewBlock* made = nullptr;
    OSTX_TRY(CreateViewBlock(offset, &made));
    // Ownership is taken before the checks, so a block that turns out not to hold the offset is
    // still deleted on the error path.
    temporary->reset(made);
    if (!made || !view_block_selection::Holds(made, offset))
        return kErrSlideViewNoBlock;
    *block = made;
    return kResultOk;
}

ResultCode DViewBlockManager::MoveInsertionPoint(uint32_t direction, uint32_t flags, bool* moved) {
    if (!moved)
        return kErrSlideViewBadArgument;
    *moved = false;
    // Up and left share one path because both go on in the preceding block when the current one
    // has no room for the move. Down and right go on in the following block.
    if (direction == kMoveUp || direction == kMoveLeft)
        return MoveInsertionPointUp(direction, flags, moved);
    if (direction == kMoveDown || direction == kMoveRight)
        return MoveInsertionPointDown(direction, flags, moved);
    // 4 and 5 name no move the text can make; anything else is no direction at all.
    return kResultOk;
}

ResultCode DViewBlockManager::MoveInsertionPointUp(uint32_t direction, uint32_t flags,
                                                   bool* moved) {
    if (!moved)
        return kErrSlideViewBadArgument;
    *moved = false;
    PptCharOffsetSelection sel{};
    OSTX_TRY(GetCharOffsetSelection(&sel));
    // `search` is one past the character to look up. A caret at 12 gives 13 and asks the block
    // holding 12. In a text ending at 50, a caret at 50 stays at 50 and asks the block holding 49.
    uint32_t search = std::min(sel.start + 1, m_end);
    while (!*moved && search > m_start) {
        DViewBlock* block = nullptr;
        std::unique_ptr<DViewBlock> temporary;
        OSTX_TRY(ChildOrTemporary(search - 1, &block, &temporary));
        OSTX_TRY(block->MoveInsertionPoint(direction, flags, moved));
        // If the block could not make the move, the next round looks up the character just before
        // its start, the last one of the preceding block. The start has to be read here, because a
        // temporary block is deleted when the round ends.
        search = block->GetStart();
        // An extending move stays in the block that holds the selection.
        if (flags & kMoveExtend)
            break;
    }
    return kResultOk;
}

ResultCode DViewBlockManager::MoveInsertionPointDown(uint32_t direction, uint32_t flags,
                                                     bool* moved) {
    if (!moved)
        return kErrSlideViewBadArgument;
    *moved = false;
    PptCharOffsetSelection sel{};
    OSTX_TRY(GetCharOffsetSelection(&sel));
    // A caret at m_end skips the loop altogether, so `*moved` stays false and the call still
    // succeeds.
    uint32_t search = std::max(sel.start, m_start);
    while (!*moved && search < m_end) {
        DViewBlock* block = nullptr;
        std::unique_ptr<DViewBlock> temporary;
        OSTX_TRY(ChildOrTemporary(search, &block, &temporary));
        OSTX_TRY(block->MoveInsertionPoint(direction, flags, moved));
        // A block's end is the first offset of the next block, so no step of one is needed here as
        // there is in the upward search.
        search = block->GetEnd();
        // An extending move stays in the block that holds the selection.
        if (flags & kMoveExtend)
            break;
    }
    return kResultOk;
}

// ---- Pointer

ResultCode DViewBlockManager::GetClosestBlockToLocation(const DPoint& point, DViewBlock** block,
                                                        bool* created) {
    // Gives the first child whose bottom lies below the point, or else the last child. With
    // children at 0 to 100 and 100 to 250, y 100 and y 300 both give the second, and a point above
    // them gives the first. This relies on the children being listed from top to bottom.
    if (!block || !created)
        return kErrSlideViewBadArgument;
    *block = nullptr;
    *created = false;
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
        const BlockLocation& l = child->GetOnscreen();
        *block = child;
        if (l.y + l.height > point.y)
            return kResultOk;
    }
    if (*block)
        return kResultOk;
    // Nothing laid out: the first block when the area starts at the text's start, else the
    // block of the last character.
    const bool atStart = m_onscreen.height == 0 &&
                         ((m_onscreen.topOffset == m_start && m_onscreen.topLinePixels == 0) ||
                          m_onscreen.pixelsAbove == 0);
    DViewBlock* made = nullptr;
    OSTX_TRY(CreateViewBlock(atStart ? m_start : m_end - 1, &made));
    // Holds the new block until it has been placed, so a failed placement deletes it. After
    // success the caller owns it, which `*created` tells; a child from the list must not be
    // deleted.
    std::unique_ptr<DViewBlock> owned(made);
    if (!owned)
        return kErrSlideViewNoBlock;
    // A block at the start of the text is placed with 0 pixels above, so its first line comes
    // first. Otherwise that number is unknown, because the block ends at the area and its content
    // lies above.
    if (atStart)
        OSTX_TRY(SetViewBlockLocation(owned.get(), m_onscreen.y + m_onscreen.height, 0,
                                      kViewUnknown, view_block_selection::kUnknown));
    else
        OSTX_TRY(SetViewBlockLocation(owned.get(), m_onscreen.y, view_block_selection::kUnknown,
                                      kViewUnknown, view_block_selection::kUnknown));
    *block = owned.release();
    *created = true;
    return kResultOk;
}

ResultCode DViewBlockManager::MouseDown(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    const BlockLocation& l = m_onscreen;
    // The usual half-open test would reject every point of an area without height, so there the
    // single row at its y is accepted.
    const bool inside =
        point.x >= l.x && point.x < l.x + l.width &&
        (l.height == 0 ? point.y == l.y : point.y >= l.y && point.y < l.y + l.height);
    if (!inside)
        return kResultOk;
    DViewBlock* block = nullptr;
    bool created = false;
    OSTX_TRY(GetClosestBlockToLocation(point, &block, &created));
    // Takes over a block made for this click alone, and holds nothing when the block is a laid-out
    // child.
    std::unique_ptr<DViewBlock> temporary(created ? block : nullptr);
    DPoint at = point;
    // The closest block may lie above or below the point, so the point is first brought inside it;
    // the block then sees a position it can match to its lines.
    OSTX_TRY(RestrictPointToViewBlock(&at, block, nullptr));
    return block->MouseDown(button, taps, flags, at, handled);
}

ResultCode DViewBlockManager::MouseMove(uint32_t button, uint32_t taps, uint32_t flags,
                                        const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = false;
    if (button != 0)
        return kResultOk;
    // In view mode a move is reported as handled without reaching a block, so dragging changes no
    // selection.
    if (m_helpers && m_helpers->appState &&
        m_helpers->appState->GetAppEditMode() == kAppEditModeView) {
        *handled = true;
        return kResultOk;
    }
    PptCharOffsetSelection sel{};
    OSTX_TRY(GetCharOffsetSelection(&sel));
    DViewBlock* child = nullptr;
    uint32_t index = 0;
    // The move goes to the block holding the start of the selection, not to the one under the
    // pointer, so a drag stays with its block even when the pointer leaves it. If that block is
    // not laid out, the move is left unhandled.
    if (m_children.GetBlockFromCharOffset(sel.start, &child, &index) != kResultOk)
        return kResultOk;
    DPoint at = point;
    OSTX_TRY(RestrictPointToViewBlock(&at, child, this));
    return child->MouseMove(button, taps, flags, at, handled);
}

ResultCode DViewBlockManager::MouseUp(uint32_t button, uint32_t taps, uint32_t flags,
                                      const DPoint& point, bool* handled) {
    if (!handled)
        return kErrSlideViewBadArgument;
    *handled = true;
    if (button != 0)
        return kResultOk;
    PptCharOffsetSelection sel{};
    // A selection that can't be read is ignored here, whereas MouseMove returns the error.
    // `*handled` is already true by then, so the release counts as taken on this path too.
    if (GetCharOffsetSelection(&sel) != kResultOk)
        return kResultOk;
    DViewBlock* child = nullptr;
    uint32_t index = 0;
    if (m_children.GetBlockFromCharOffset(sel.start, &child, &index) != kResultOk)
        return kResultOk; // a selection off screen is no failure
    bool taken = false;
    // The child's own answer goes into `taken` and is dropped, because a release is reported as
    // handled whatever the block does with it.
    OSTX_TRY(child->MouseUp(button, taps, flags, point, &taken));
    return kResultOk;
}

ResultCode DViewBlockManager::MouseOver(const DPoint& point) {
    DViewBlock* child = nullptr;
    bool created = false;
    // Must come before the search: with no children, GetClosestBlockToLocation would make a block
    // that this method would then have to delete. With at least one child it returns a block from
    // the list.
    if (!m_children.GetCount())
        return kResultOk;
    OSTX_TRY(GetClosestBlockToLocation(point, &child, &created));
    const BlockLocation& l = child->GetOnscreen();
    // The closest block need not contain the point, so a pointer beside or beyond the text is not
    // passed on.
    if (point.x >= l.x && point.x < l.x + l.width && point.y >= l.y && point.y < l.y + l.height)
        return child->MouseOver(point);
    return kResultOk;
}

ResultCode DViewBlockManager::UpdateAfterSelectionChange(uint32_t start, uint32_t end) {
    if (end < start)
        std::swap(start, end);
    DViewBlock* child = nullptr;
    for (uint32_t i = 0; m_children.GetBlockFromIndex(i, &child) == kResultOk; ++i) {
        const uint32_t cs = child->GetStart(), ce = child->GetEnd();
        // Each child receives its own part of the range. A change from 150 to 260 reaches a child
        // at 100 to 200 as 150 to 200, and the next one at 200 to 300 as 200 to 260. The end is
        // compared inclusively, so a caret at 200, an empty range, still reaches the block that
        // starts there.
        if (start < ce && end >= cs)
            OSTX_TRY(child->UpdateAfterSelectionChange(std::max(start, cs), std::min(end, ce)));
    }
    return kResultOk;
}

ResultCode DViewBlockManager::UpdateAfterCursorChange(uint32_t offset) {
    DViewBlock* child = nullptr;
    uint32_t index = 0;
    // A caret in a block that is not laid out has nothing on screen to update, so this counts as
    // success.
    if (m_children.GetBlockFromCharOffset(offset, &child, &index) != kResultOk)
        return kResultOk;
    return child->UpdateAfterCursorChange(offset);
}

} // namespace Brommel_Ostrane_Stagewell
