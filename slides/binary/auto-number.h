// The text in front of a numbered paragraph of a presentation: an ordinal in one of the
// [MS-PPT] TextAutoNumberSchemeEnum schemes (3., (iv), B) ...), built as Windows-1252 text.
#pragma once

#include <cstdint>

#include "core/result.h"

class VString;

namespace Brommel_Ostrane_Stagewell {

/// The highest scheme; higher ones are drawn as Arabic with a period.
constexpr unsigned kPptLastAutoNumberScheme = 15;

class DAutoNumberUtils {
public:
    /// Appends the whole auto-number to `text`, which keeps what it held when any step fails.
    OSTX_NODISCARD static ResultCode ConcatOneAutoNumber(unsigned number, unsigned scheme,
                                                         VString* text);
    /// Appends the Roman numeral (nothing for 0).
    OSTX_NODISCARD static ResultCode ConvertToRoman(unsigned number, bool upper, VString* text);
    /// Appends the letter form: 1 a, 26 z, 27 aa; 0 counts as 1.
    OSTX_NODISCARD static ResultCode ConvertToLetter(unsigned number, bool upper, VString* text);
    /// Sets `text` to the decimal digits.
    OSTX_NODISCARD static ResultCode ConvertToArabic(unsigned number, VString* text);
};

} // namespace Brommel_Ostrane_Stagewell
