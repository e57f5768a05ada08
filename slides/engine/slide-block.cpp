/*
 * Lays out a slide as a run of text blocks and keeps their on-screen and off-screen places
 * matched. CreateViewBlock turns a character offset into a text block's range and leaves
 * allocation failure, clipping and cleanup to InitViewBlockChild. Both SetLocation overrides
 * correct the off-screen place before their base class stores it. A height change in a child goes
 * up through ShiftPixelsBelowLine to the parent first, and only then are this block's height and
 * later children updated.
 */
#include "slides/engine/slide-block.h"

#include <algorithm>
#include <new>

#include "slides/binary/flatteners.h"
#include "slides/engine/render-canvas.h"
#include "slides/engine/window.h"

namespace Brommel_Ostrane_Stagewell {

/// Initialises a new child over [start, end) clipped to the parent's range and hands it out;
/// the child is deleted when that fails.
ResultCode InitViewBlockChild(DViewBlock* child, uint32_t start, uint32_t end, uint32_t parentStart,
                              uint32_t parentEnd, int32_t width, uint32_t flags,
                              ViewHelpers* helpers, IRenderCanvas* canvas, IMidBlockShifter* parent,
                              DPowerPointFlattener* flattener, IParentWindow* window,
                              DViewBlock** out) {
    if (!child)
        return kErrSlideViewNoMemory;
    // A child range of 10 to 50 under a parent range of 20 to 40 is initialised as 20 to 40.
    start = std::max(start, parentStart);
    end = std::min(end, parentEnd);
    const ResultCode rc = child->Init(start, end, width, int32_t(kViewUnknown), flags, helpers,
                                      canvas, parent, flattener, window);
    // The caller's pointer is written only on success, so a failed Init leaves *out as it was.
    if (rc != kResultOk) {
        delete child;
        return rc;
    }
    *out = child;
    return kResultOk;
}

void KeepOffscreenInStep(IParentWindow* window, const DViewBlock::BlockLocation& onscreen,
                         DViewBlock::BlockLocation* offscreen) {
    // With an offset of 300, an on-screen y of 40 gives 340. Only y is replaced, and a null window
    // or another window type keeps the caller's value.
    if (const auto* owner = dynamic_cast<const DWindow*>(window))
        offscreen->y = onscreen.y + owner->GetOffscreenOffset();
}

ResultCode DWindowTextBlock::SetLocation(const BlockLocation& onscreen,
                                         const BlockLocation& offscreen) {
    BlockLocation off = offscreen;
    KeepOffscreenInStep(m_window, onscreen, &off);
    return DTextBlock::SetLocation(onscreen, off);
}

ResultCode DWindowTextBlock::ShiftBothWindowBorders(uint32_t border, int32_t* amount,
                                                    int32_t requested) {
    // A local takes the result because the test below needs it even when the caller passes a null
    // amount.
    int32_t moved = 0;
    OSTX_TRY(DTextBlock::ShiftBothWindowBorders(border, &moved, requested));
    if (amount)
        *amount = moved;
    // A request of -50 that moved -30 redraws; a full -50 or no movement does not.
    if (border == kBorderTop && requested < 0 && moved != requested && moved != 0)
        OSTX_TRY(DrawVisibleLines());
    return kResultOk;
}

ResultCode DSlideBlock::SetLocation(const BlockLocation& onscreen, const BlockLocation& offscreen) {
    BlockLocation off = offscreen;
    KeepOffscreenInStep(m_window, onscreen, &off);
    return DViewBlockManager::SetLocation(onscreen, off);
}

ResultCode DSlideBlock::CreateViewBlock(uint32_t offset, DViewBlock** block) {
    if (!block)
        return kErrSlideViewBadArgument;
    // The cast is unchecked: m_flattener must really be a DCharacterBlockFlattener.
    auto* flattener = static_cast<DCharacterBlockFlattener*>(m_flattener);
    if (!flattener || !m_domain)
        return kErrSlideViewBadArgument;
    uint16_t slide = 0, textBlock = 0;
    // Mapping to ids and back widens the offset to its whole text block.
    OSTX_TRY(flattener->MapCharOffsetToSlideId(offset, &slide, &textBlock, nullptr));
    uint32_t start = 0, end = 0;
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, textBlock, &start, &end));
    return InitViewBlockChild(new (std::nothrow) DWindowTextBlock(m_domain), start, end, m_start,
                              m_end, m_width, m_flags, m_helpers, m_canvas, this, m_flattener,
                              m_window, block);
}

ResultCode DSlideBlock::ShiftPixelsBelowLine(int32_t lineY, int32_t amount, int32_t* lost,
                                             DViewBlock* child) {
    if (!child || !m_parent)
        return kErrSlideViewBadArgument;
    // The pixels move in the root's area; this block's later children move with them.
    OSTX_TRY(m_parent->ShiftPixelsBelowLine(lineY, amount, lost, this));
    // This block ends where its changed child now ends: the parent has moved what follows.
    m_onscreen.height = m_offscreen.height = std::max(0, m_onscreen.height + amount);
    DViewBlock* next = nullptr;
    bool after = false;
    for (uint32_t i = 0; GetChildren().GetBlockFromIndex(i, &next) == kResultOk; ++i) {
        if (after) {
            OSTX_TRY(next->UpdateAfterShift(kDrawOnscreen, 0, amount));
            OSTX_TRY(next->UpdateAfterShift(kDrawOffscreen, 0, amount));
        }
        // Set after the test above, so the changed child itself is not shifted: with children A,
        // B, C and a change in B, only C moves.
        after = after || next == child;
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
