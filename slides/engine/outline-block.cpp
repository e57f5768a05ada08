/*
 * Finds the slide block for a character offset: the flattener maps the offset to a slide, then
 * maps that slide back to its start and end.
 */
#include "slides/engine/outline-block.h"

#include <new>

#include "slides/binary/flatteners.h"
#include "slides/engine/slide-block.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DOutlineBlock::CreateViewBlock(uint32_t offset, DViewBlock** block) {
    if (!block)
        return kErrSlideViewBadArgument;
    // The cast is unchecked, so whoever sets m_flattener must supply a DCharacterBlockFlattener.
    auto* flattener = static_cast<DCharacterBlockFlattener*>(m_flattener);
    if (!flattener || !m_domain)
        return kErrSlideViewBadArgument;
    uint16_t slide = 0;
    OSTX_TRY(flattener->MapCharOffsetToSlideId(offset, &slide, nullptr, nullptr));
    uint32_t start = 0, end = 0;
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, &start, &end));
    return InitViewBlockChild(new (std::nothrow) DSlideBlock(m_domain), start, end, m_start, m_end,
                              m_width, m_flags, m_helpers, m_canvas, this, m_flattener, m_window,
                              block);
}

} // namespace Brommel_Ostrane_Stagewell
