// The root of the notes view's block tree: one text block over the shown slide's notes.
#pragma once

#include <cstdint>

#include "slides/engine/view-block-manager.h"

namespace Brommel_Ostrane_Stagewell {

class IRenderDomain;

class DNoteBlock : public DViewBlockManager {
public:
    explicit DNoteBlock(IRenderDomain* domain) : m_domain(domain) {}

protected:
    /// One text block over this block's whole range, whatever the offset.
    OSTX_NODISCARD ResultCode CreateViewBlock(uint32_t offset, DViewBlock** block) override;

private:
    IRenderDomain* m_domain;
};

} // namespace Brommel_Ostrane_Stagewell
