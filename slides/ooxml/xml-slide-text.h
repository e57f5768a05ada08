// Helpers the text reader, the text editor and the flattener of shape tree parts share.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

/// Characters of an "a:t" collect in a staging buffer of this many UTF-16 units before they
/// join a shape's text cache.
constexpr uint32_t kXmlTextStagingUnits = 512;

/// Decodes the character at `bytes` (element text of `length` bytes, references unresolved):
/// one unit, or two for a character beyond U+FFFF; a reference through the core resolver; a
/// five-byte sequence as one "_". `*consumed` bytes were used. kErrPptxBadUtf8 (4) for a
/// stray continuation byte, a lead byte that starts nothing, or a sequence cut short.
OSTX_NODISCARD ResultCode DecodeXmlTextUnit(const char* bytes, uint32_t length, uint16_t units[2],
                                            unsigned* unitCount, unsigned* consumed);

} // namespace Brommel_Ostrane_Stagewell
