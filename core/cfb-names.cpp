/*
 * Gives directory names one order that ignores case, using fixed code ranges and no locale or
 * shared state. CompareNames settles unequal lengths first, then folds both names through
 * UpperCaseUnit one unit at a time. The first folded difference decides.
 */
#include "core/cfb-names.h"

namespace cfb {

uint16_t UpperCaseUnit(uint16_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? static_cast<uint16_t>(c - 0x20) : c;
    if (c == 0xB5)
        return 0x39C;
    // 0xF7 is the division sign; subtracting 0x20 would make it equal to the multiplication sign,
    // 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<uint16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    // Latin Extended-A pairs: upper case even in 0x100-0x137 and 0x14A-0x177, odd in
    // 0x139-0x148 and 0x179-0x17E.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c & 1) ? static_cast<uint16_t>(c - 1) : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c : static_cast<uint16_t>(c - 1);
    if (c == 0x17F)
        return 'S';
    // Greek.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return static_cast<uint16_t>(c - 0x20);
    // Final sigma shares its capital with 0x3C3; subtracting 0x20 would give the unassigned 0x3A2.
    if (c == 0x3C2)
        return 0x3A3;
    if (c == 0x3AC)
        return 0x386;
    if (c >= 0x3AD && c <= 0x3AF)
        return static_cast<uint16_t>(c - 0x25);
    if (c == 0x3CC)
        return 0x38C;
    if (c == 0x3CD || c == 0x3CE)
        return static_cast<uint16_t>(c - 0x3F);
    // Cyrillic.
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<uint16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<uint16_t>(c - 0x50);
    // 0x4C0-0x4CF stays unfolded: its pairs have odd capitals, so this parity rule would be wrong
    // there.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return (c & 1) ? static_cast<uint16_t>(c - 1) : c;
    // Full-width Latin.
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<uint16_t>(c - 0x20);
    // Surrogate halves also end here, so characters beyond 0xFFFF match only exactly.
    return c;
}

int CompareNames(const uint16_t* a, uint32_t an, const uint16_t* b, uint32_t bn) {
    // Length outranks content: "b" sorts before "aa". Past this point one index is valid for both
    // names.
    if (an != bn)
        return an < bn ? -1 : 1;
    for (uint32_t i = 0; i < an; ++i) {
        uint16_t ua = UpperCaseUnit(a[i]);
        uint16_t ub = UpperCaseUnit(b[i]);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return 0;
}

} // namespace cfb
