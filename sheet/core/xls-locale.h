// The locale record as far as values read it: the decimal character and the texts of errors and
// booleans. The localization loader fills it; a null text (or a zero decimal character) means
// the engine's default.
#pragma once

#include <cstdint>

struct xls_locale {
    /// The decimal character of printed numbers; 0 reads as '.'.
    uint16_t decimal_char;
    /// Error texts in ERROR.TYPE order: #NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A.
    const uint16_t* error_text[7];
    const uint16_t* true_text;
    const uint16_t* false_text;
};
