// UTF-16 code unit classes, for code that walks text a unit at a time.
#pragma once

#include <cstdint>

/// The first unit of a surrogate pair.
constexpr bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
/// The second unit of a surrogate pair.
constexpr bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
/// Either half of a pair (never a character on its own).
constexpr bool IsSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
/// Combining marks that attach to the letter before them: the general diacritics and their
/// supplements and extension, and the half marks.
constexpr bool IsCombiningMark(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}
