/*
 * Builds the number in front of a paragraph from an ordinal and a scheme. The scheme indexes a
 * table that splits it into a style of digits or letters and a punctuation; ConcatOneAutoNumber()
 * puts the two together in a string of its own and appends it to the caller's text as the last
 * step. The Roman and letter converters append to their string while the Arabic one replaces it,
 * which decides the order in which the pieces are put in.
 */
#include "slides/binary/auto-number.h"

#include <charconv>

#include "core/vstring.h"
#include "slides/binary/model-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_auto_number {

enum class Style { kLetterLower, kLetterUpper, kArabic, kRomanLower, kRomanUpper };
enum class Punctuation { kPeriod, kParenRight, kParenBoth, kNone };

struct Scheme {
    Style style;
    Punctuation punctuation;
};

// [MS-PPT] TextAutoNumberSchemeEnum, 0 to 15.
constexpr Scheme kSchemes[kPptLastAutoNumberScheme + 1] = {
    {Style::kLetterLower, Punctuation::kPeriod},    {Style::kLetterUpper, Punctuation::kPeriod},
    {Style::kArabic, Punctuation::kParenRight},     {Style::kArabic, Punctuation::kPeriod},
    {Style::kRomanLower, Punctuation::kParenBoth},  {Style::kRomanLower, Punctuation::kParenRight},
    {Style::kRomanLower, Punctuation::kPeriod},     {Style::kRomanUpper, Punctuation::kPeriod},
    {Style::kLetterLower, Punctuation::kParenBoth}, {Style::kLetterLower, Punctuation::kParenRight},
    {Style::kLetterUpper, Punctuation::kParenBoth}, {Style::kLetterUpper, Punctuation::kParenRight},
    {Style::kArabic, Punctuation::kParenBoth},      {Style::kArabic, Punctuation::kNone},
    {Style::kRomanUpper, Punctuation::kParenBoth},  {Style::kRomanUpper, Punctuation::kParenRight},
};

struct RomanPair {
    unsigned value;
    const char* upper;
    const char* lower;
    // Whether the letters may occur more than once in a row, as in III; false for the subtractive
    // pairs and for D, L and V.
    bool repeats;
};

// Has to stay in falling order of value, with the subtractive pairs in their places, since the
// conversion takes the first entry that fits.
constexpr RomanPair kRoman[] = {
    {1000, "M", "m", true},   {900, "CM", "cm", false}, {500, "D", "d", false},
    {400, "CD", "cd", false}, {100, "C", "c", true},    {90, "XC", "xc", false},
    {50, "L", "l", false},    {40, "XL", "xl", false},  {10, "X", "x", true},
    {9, "IX", "ix", false},   {5, "V", "v", false},     {4, "IV", "iv", false},
    {1, "I", "i", true},
};

} // namespace ppt_auto_number

ResultCode DAutoNumberUtils::ConvertToRoman(unsigned number, bool upper, VString* text) {
    if (!text)
        return kErrBadArgument;
    // Takes the largest value that still fits and carries on with the rest: 1994 gives M (994
    // left), CM (94), XC (4) and IV. There is no upper limit; 4000 becomes MMMM.
    for (const auto& pair : ppt_auto_number::kRoman) {
        const char* letters = upper ? pair.upper : pair.lower;
        while (number >= pair.value) {
            OSTX_TRY(text->Concat(letters, VString::kEncodeWindows1252));
            number -= pair.value;
            if (!pair.repeats)
                break;
        }
    }
    return kResultOk;
}

ResultCode DAutoNumberUtils::ConvertToLetter(unsigned number, bool upper, VString* text) {
    if (!text)
        return kErrBadArgument;
    if (number == 0)
        number = 1;
    // The letter is repeated once more for each full round of the alphabet: 28 gives 27 % 26 = 1,
    // so b, and 27 / 26 + 1 = 2 of them, so bb.
    const char letter = static_cast<char>((upper ? 'A' : 'a') + (number - 1) % 26);
    for (unsigned i = 0; i < (number - 1) / 26 + 1; ++i)
        OSTX_TRY(text->Concat(letter, VString::kEncodeWindows1252));
    return kResultOk;
}

ResultCode DAutoNumberUtils::ConvertToArabic(unsigned number, VString* text) {
    if (!text)
        return kErrBadArgument;
    // A 32-bit number has at most 10 digits, so the conversion cannot run out of room and a place
    // for the terminator is left.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits - 1, number);
    *result.ptr = 0;
    return text->SetString(digits, unsigned(result.ptr - digits), VString::kEncodeWindows1252);
}

ResultCode DAutoNumberUtils::ConcatOneAutoNumber(unsigned number, unsigned scheme, VString* text) {
    using namespace ppt_auto_number;
    if (!text)
        return kErrBadArgument;
    // Entry 3 is Arabic with a period, the form used for schemes beyond the table.
    const Scheme s = kSchemes[scheme > kPptLastAutoNumberScheme ? 3 : scheme];
    VString built;
    // The Arabic form replaces the string's content, so it goes in before any punctuation.
    if (s.style == Style::kArabic)
        OSTX_TRY(ConvertToArabic(number, &built));
    // Digits are already in `built` at this point, letters are not. For 3 in scheme 12 this turns
    // "3" into "(3"; for 4 in scheme 4 it leaves "(", to which the switch adds "iv". The closing
    // parenthesis follows below for both.
    if (s.punctuation == Punctuation::kParenBoth) {
        VString withParen;
        OSTX_TRY(withParen.Copy("(", VString::kEncodeWindows1252));
        OSTX_TRY(withParen.Concat(built));
        built = withParen;
    }
    switch (s.style) {
    case Style::kLetterLower:
    case Style::kLetterUpper:
        OSTX_TRY(ConvertToLetter(number, s.style == Style::kLetterUpper, &built));
        break;
    case Style::kRomanLower:
    case Style::kRomanUpper:
        OSTX_TRY(ConvertToRoman(number, s.style == Style::kRomanUpper, &built));
        break;
    case Style::kArabic:
        break;
    }
    if (s.punctuation == Punctuation::kParenRight || s.punctuation == Punctuation::kParenBoth)
        OSTX_TRY(built.Concat(")", VString::kEncodeWindows1252));
    else if (s.punctuation == Punctuation::kPeriod)
        OSTX_TRY(built.Concat(".", VString::kEncodeWindows1252));
    return text->Concat(built);
}

} // namespace Brommel_Ostrane_Stagewell
