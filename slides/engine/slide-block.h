// One slide of the outline: a block manager whose children are the text blocks of the slide's
// title and other outline text.
#pragma once

#include <cstdint>

#include "slides/engine/text-block.h"
#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

class IRenderDomain;

/// Initialises a new child of a block manager over [start, end) clipped to the parent's range,
/// with document height unknown, and hands it out; the child is deleted when that fails and
/// kErrSlideViewNoMemory stands for a child that could not be made.
OSTX_NODISCARD ResultCode InitViewBlockChild(DViewBlock* child, uint32_t start, uint32_t end,
                                             uint32_t parentStart, uint32_t parentEnd,
                                             int32_t width, uint32_t flags, ViewHelpers* helpers,
                                             IRenderCanvas* canvas, IMidBlockShifter* parent,
                                             DPowerPointFlattener* flattener, IParentWindow* window,
                                             DViewBlock** out);

/// The off-screen place that goes with an on-screen one in the window the block is drawn in:
/// a block manager derives its children's off-screen place from its own while one of its
/// borders is moving, so that a child placed then would land beside its pixels.
void KeepOffscreenInStep(IParentWindow* window, const DViewBlock::BlockLocation& onscreen,
                         DViewBlock::BlockLocation* offscreen);

/// A text block of the outline or notes window, placed in step with the window.
class DWindowTextBlock : public DTextBlock {
public:
    using DTextBlock::DTextBlock;
    OSTX_NODISCARD ResultCode SetLocation(const BlockLocation& onscreen,
                                          const BlockLocation& offscreen) override;
    /// A top border asked to move further up than the block's text reaches draws its new rows
    /// while its off-screen place still stands where it was asked to go: they are drawn again
    /// once both places agree.
    OSTX_NODISCARD ResultCode ShiftBothWindowBorders(uint32_t border, int32_t* amount,
                                                     int32_t requested) override;
};

class DSlideBlock : public DViewBlockManager {
public:
    explicit DSlideBlock(IRenderDomain* domain) : m_domain(domain) {}

    OSTX_NODISCARD ResultCode SetLocation(const BlockLocation& onscreen,
                                          const BlockLocation& offscreen) override;

    /// Passes the request to the parent, then keeps its own record of the shift.
    /// kErrSlideViewBadArgument without a child or a parent.
    OSTX_NODISCARD ResultCode ShiftPixelsBelowLine(int32_t lineY, int32_t amount, int32_t* lost,
                                                   DViewBlock* child) override;

protected:
    /// A text block over the slide's text block at `offset`, clipped to this block's range.
    OSTX_NODISCARD ResultCode CreateViewBlock(uint32_t offset, DViewBlock** block) override;

private:
    IRenderDomain* m_domain;
};

} // namespace Brommel_Ostrane_Stagewell
