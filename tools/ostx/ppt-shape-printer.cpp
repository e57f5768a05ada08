/*
 * Prints a shape as one tab-separated line, then one line for each property slot whose kPptPropSet
 * flag is on. The shape must not be null, while the parent and the origin may be.
 */
#include "ppt-shape-printer.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace ostx_ppt {

namespace bos = Brommel_Ostrane_Stagewell;

void PutShapeRecord(const char* call, const bos::ShapeRenderData* parent,
                    const bos::ShapeRenderData* s, const char* origin) {
    std::printf("%s\t%" PRIu32 "\t%u\t0x%03" PRIX32 "\t%s\t%d,%d,%d,%d\t%d,%d,%d,%d\t"
                "%" PRIu32 ",%u,%u\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t0x%04X",
                call, s->shapeId, unsigned(s->shapeType), s->shapeFlags,
                parent ? std::to_string(parent->shapeId).c_str() : "-", s->anchor.top,
                s->anchor.left, s->anchor.right, s->anchor.bottom, s->groupRect.top,
                s->groupRect.left, s->groupRect.right, s->groupRect.bottom, s->placeholderPosition,
                unsigned(s->placeholderType), unsigned(s->placeholderSize), s->outlineTextIndex,
                s->textType, s->exObjId, s->textBlock, unsigned(s->recordFlags));
    // Without an origin the line ends one column earlier, with no trailing tab.
    if (origin)
        std::printf("\t%s", origin);
    std::printf("\n");
    for (unsigned i = 0; i < bos::kPptPropertySlots; ++i) {
        const bos::PptShapeProperty& p = s->props[i];
        if (!(p.flags & bos::kPptPropSet))
            continue;
        // Slots from kPptBinaryPropertySlots up are not looked up in kPptPropertySlotIds and print
        // 0x0000 as their id.
        std::printf("prop\t%u\t0x%04X\t0x%02X\t0x%08" PRIX32 "\t0x%08" PRIX32 "\n", i,
                    i < bos::kPptBinaryPropertySlots ? unsigned(bos::kPptPropertySlotIds[i]) : 0u,
                    unsigned(p.flags), p.value, p.mask);
    }
}

} // namespace ostx_ppt
