// The root of the outline view's block tree: one slide block per slide of the flattened
// outline text.
#pragma once

#include <cstdint>

#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

class IRenderDomain;

class DOutlineBlock : public DViewBlockManager {
public:
    /// `domain` is the outline text the slide blocks' text blocks lay out.
    explicit DOutlineBlock(IRenderDomain* domain) : m_domain(domain) {}

protected:
    /// A slide block over the slide at `offset`, clipped to this block's range.
    OSTX_NODISCARD ResultCode CreateViewBlock(uint32_t offset, DViewBlock** block) override;

private:
    IRenderDomain* m_domain;
};

} // namespace Brommel_Ostrane_Stagewell
