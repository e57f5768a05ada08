/*
 * Answers each request for a child with a text block spanning the parent's whole range; a null out
 * pointer or a missing render domain is refused before the block is allocated.
 */
#include "slides/engine/note-block.h"

#include <new>

#include "slides/engine/slide-block.h"
#include "slides/engine/text-block.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DNoteBlock::CreateViewBlock(uint32_t, DViewBlock** block) {
    if (!block)
        return kErrSlideViewBadArgument;
    if (!m_domain)
        return kErrSlideViewBadArgument;
    return InitViewBlockChild(new (std::nothrow) DWindowTextBlock(m_domain), m_start, m_end,
                              m_start, m_end, m_width, m_flags, m_helpers, m_canvas, this,
                              m_flattener, m_window, block);
}

} // namespace Brommel_Ostrane_Stagewell
