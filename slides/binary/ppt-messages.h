// Messages of the binary model: the data shift on the model's channel, which every holder of a
// stream position follows, and the data-change and redraw messages to the views.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/messages.h"
#include "slides/binary/view-messages.h"

namespace Brommel_Ostrane_Stagewell {

/// Bytes were inserted (shift > 0) or removed (shift < 0) at `position` of the working stream.
class DPowerPointDataShiftMessage : public DMessage {
public:
    DPowerPointDataShiftMessage() : DMessage(kPptMsgDataShift) {}
    uint32_t position = 0;
    int32_t shift = 0;
};

struct PrvExtParaAtom;

/// A slide's records were replaced (kPptMsgSlideReload: read it again from `slideKey`), its
/// container was (kPptMsgSlideContainerReload), or it was deleted (kPptMsgSlideDelete).
class DPowerPointSlideMessage : public DMessage {
public:
    explicit DPowerPointSlideMessage(uint32_t type) : DMessage(type) {}
    uint32_t slideId = 0;
    uint32_t slideKey = 0;
    DVector<PrvExtParaAtom>* extPara = nullptr; // not owned
};

/// Text of a block changed: old and new range, the block's length change and a flag word.
class DPowerPointDataChangeMessage : public DMessage {
public:
    DPowerPointDataChangeMessage() : DMessage(kPptMsgDataChange) {}
    uint32_t slide = 0x7FFF7FFF;
    uint32_t block = 0x7FFF7FFF;
    uint32_t one = 1;
    uint32_t oldStart = 0x7FFF7FFF;
    uint32_t oldEnd = 0x7FFF7FFF;
    uint32_t newStart = 0x7FFF7FFF;
    uint32_t newEnd = 0x7FFF7FFF;
    uint32_t lengthChange = 0x7FFF7FFF;
    uint32_t flags = 0x7FFF7FFF;
    bool first = false;
    bool second = false;
};

/// Asks the views to redraw everything.
class DPowerPointDataRedrawMessage : public DMessage {
public:
    DPowerPointDataRedrawMessage() : DMessage(kPptMsgRedraw) {}
};

} // namespace Brommel_Ostrane_Stagewell
