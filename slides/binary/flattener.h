// What the model base asks of the outline and notes flatteners: where a slide's text, or one
// block of it, lies in the flattened text of the view. The flatteners are reference counted;
// the concrete model creates them after an open and the model base releases them.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

/// An offset or block that the flattening does not hold.
constexpr ResultCode kErrPptFlattenerNoSuchText = 0x07372A02;
/// A view the flatteners do not serve (the slide view).
constexpr ResultCode kErrPptFlattenerWrongView = 0x07372B01;

class DPowerPointFlattener {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    /// The flattened range [start, end) of one block of a slide (kPptNoteBlock: its note).
    OSTX_NODISCARD virtual ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t block,
                                                             uint32_t* start, uint32_t* end) = 0;
    /// The flattened range of a whole slide (its whole notes in the notes flattening).
    OSTX_NODISCARD virtual ResultCode MapSlideIdToCharOffset(uint32_t slide, uint32_t* start,
                                                             uint32_t* end) = 0;
    /// The length of the flattened text.
    OSTX_NODISCARD virtual ResultCode GetEndCharOffset(uint32_t* end) = 0;

protected:
    virtual ~DPowerPointFlattener() = default;
};

} // namespace Brommel_Ostrane_Stagewell
