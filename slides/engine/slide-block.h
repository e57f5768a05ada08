// One slide of the outline: a block manager whose children are the text blocks of the slide's
// title and other outline text.
#pragma once

#include <cstdint>

#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

class IRenderDomain;

class DSlideBlock : public DViewBlockManager {
public:
    explicit DSlideBlock(IRenderDomain* domain) : m_domain(domain) {}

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
