// Number rendering and the list presets.
#include "wordproc/store/auto-number.h"

#include <string>

namespace {

// Ordered from largest to smallest, with the subtractive pairs such as 900 and 4 as entries of
// their own, so ConvertToRoman only ever subtracts. Both numeral tables below share these indexes,
// so an entry changed here has to change there too.
constexpr uint32_t kRomanValues[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
constexpr const char* kRomanUpper[13] = {"M",  "CM", "D",  "CD", "C",  "XC", "L",
                                         "XL", "X",  "IX", "V",  "IV", "I"};
constexpr const char* kRomanLower[13] = {"m",  "cm", "d",  "cd", "c",  "xc", "l",
                                         "xl", "x",  "ix", "v",  "iv", "i"};

constexpr const char* kSymbol = "Symbol";
constexpr const char* kWingdings = "Wingdings";
constexpr const char* kCourierNew = "Courier New";

// Guards the indexing of the five-entry preset tables and nine-entry level tables below. The
// arguments are unsigned, so a negative value converted by a caller becomes huge and is rejected
// as well.
bool Valid(uint32_t preset, uint32_t level) {
    return preset < DAutoNumberUtils::kPresetCount && level < DAutoNumberUtils::kLevelCount;
}

/// Level n's number followed by `after` (and preceded by `before` when given).
void Placeholder(uint32_t level, const char* before, const char* after, uint16_t* text,
                 uint16_t* length) {
    // Writes no terminator; the length alone delimits the text. Level 3 with "(" and ")" gives the
    // units 0x28, 3, 0x29 and length 3.
    uint16_t n = 0;
    for (const char* c = before; c && *c; ++c)
        text[n++] = static_cast<uint8_t>(*c);
    // The raw level index, not a digit character: the unit for level 1 is 0x0001, not '1'.
    text[n++] = static_cast<uint16_t>(level);
    for (const char* c = after; c && *c; ++c)
        text[n++] = static_cast<uint8_t>(*c);
    *length = n;
}

/// nfc and jc of numbered levels 1 to 8 (and of outline preset 0): a cycle of three.
void CycleFormat(uint32_t level, uint8_t* nfc, uint8_t* jc) {
    // Levels 1, 4 and 7 get letters, 2, 5 and 8 roman numerals, 3 and 6 arabic digits. The jc
    // follows from the format chosen: 2 for roman, 0 otherwise.
    switch (level % 3) {
    case 0:
        *nfc = kNfcArabic;
        break;
    case 1:
        *nfc = kNfcLowerLetter;
        break;
    default:
        *nfc = kNfcLowerRoman;
        break;
    }
    *jc = *nfc == kNfcLowerRoman ? 2 : 0;
}

} // namespace

// Replaces the text, while the roman and letter converters append to it. Callers that must keep
// earlier content convert into a scratch string first.
ResultCode DAutoNumberUtils::ConvertToArabic(uint32_t n, VString* text) {
    if (!text)
        return kErrBadArgument;
    const std::string digits = std::to_string(n);
    return text->SetString(digits.c_str(), static_cast<unsigned>(digits.size()),
                           VString::kEncodeWindows1252);
}

ResultCode DAutoNumberUtils::ConvertToRoman(uint32_t n, bool upper, VString* text) {
    if (!text)
        return kErrBadArgument;
    if (n > kMaxRoman) {
        // ConvertToArabic would overwrite the caller's text, so the digits are built apart and
        // then appended.
        VString digits;
        OSTX_TRY(ConvertToArabic(n, &digits));
        return text->Concat(digits);
    }
    const char* const* table = upper ? kRomanUpper : kRomanLower;
    std::string out;
    // Greedy subtraction: 1994 takes M, CM, XC and IV and gives MCMXCIV. For 0 the loop never runs
    // and nothing is added. The longest result within kMaxRoman is 49888, with 49 M's and 12 more
    // characters, 61 in all.
    for (unsigned i = 0; i < 13 && n > 0; ++i) {
        // 1000, 100, 10 and 1 may repeat; the others are used at most once.
        const bool repeats = i % 4 == 0;
        while (n >= kRomanValues[i]) {
            out += table[i];
            n -= kRomanValues[i];
            if (!repeats)
                break;
        }
    }
    return text->Concat(out.c_str(), VString::kEncodeWindows1252);
}

ResultCode DAutoNumberUtils::ConvertToLetter(uint32_t n, bool upper, VString* text) {
    if (!text)
        return kErrBadArgument;
    if (n > kMaxLetter) {
        VString digits;
        OSTX_TRY(ConvertToArabic(n, &digits));
        return text->Concat(digits);
    }
    // 0 is rendered like 1. Past 26 the same letter is repeated: 27 gives m = 26 and "aa", 28
    // gives "bb", and kMaxLetter (1664) gives 64 z's.
    const uint32_t m = n == 0 ? 0 : n - 1;
    const char letter = static_cast<char>((upper ? 'A' : 'a') + m % 26);
    const std::string out(m / 26 + 1, letter);
    return text->Concat(out.c_str(), VString::kEncodeWindows1252);
}

ResultCode DAutoNumberUtils::ConvertToOrdinal(uint32_t n, VString* text) {
    // The null check on text happens inside ConvertToArabic, which also discards whatever the text
    // held before.
    OSTX_TRY(ConvertToArabic(n, text));
    const char* suffix = "th";
    // Numbers ending in 11, 12 or 13 keep "th" whatever their last digit: 111 gives "111th", but
    // 121 gives "121st".
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1)
            suffix = "st";
        else if (n % 10 == 2)
            suffix = "nd";
        else if (n % 10 == 3)
            suffix = "rd";
    }
    return text->Concat(suffix, VString::kEncodeWindows1252);
}

ResultCode DAutoNumberUtils::ConcatOneAutoNumber(uint32_t n, int8_t nfc, VString* text) {
    if (!text)
        return kErrBadArgument;
    // The arabic and ordinal converters replace their target, so each format is rendered here and
    // appended once at the end. If a conversion fails, the caller's text is still unchanged.
    VString scratch;
    switch (nfc) {
    case kNfcNone:
        return kResultOk;
    case kNfcUpperRoman:
    case kNfcLowerRoman:
        OSTX_TRY(ConvertToRoman(n, nfc == kNfcUpperRoman, &scratch));
        break;
    case kNfcUpperLetter:
    case kNfcLowerLetter:
        OSTX_TRY(ConvertToLetter(n, nfc == kNfcUpperLetter, &scratch));
        break;
    case kNfcOrdinal:
        OSTX_TRY(ConvertToOrdinal(n, &scratch));
        break;
    // Also reached by kNfcArabic itself and by kNfcBullet, so a bullet format passed here yields
    // digits.
    default:
        OSTX_TRY(ConvertToArabic(n, &scratch));
        break;
    }
    return text->Concat(scratch);
}

ResultCode DAutoNumberUtils::GetBulletedListText(uint32_t preset, uint32_t level, uint16_t* text,
                                                 uint16_t* length) {
    if (!Valid(preset, level) || !text || !length)
        return kErrBadArgument;
    // Presets differ only at level 0; deeper levels share one cycle of three. Each code is meant
    // for the font that GetBulletedListFormatting picks for the same preset and level, so the two
    // selections must change together.
    static constexpr uint16_t kFirst[5] = {0xB7, 0x6F, 0xA7, 0xD8, 0xFC};
    uint16_t u = 0;
    if (level == 0)
        u = kFirst[preset];
    else if (level % 3 == 1)
        u = 0x6F;
    else if (level % 3 == 2)
        u = 0xA7;
    else
        u = 0xB7;
    text[0] = u;
    *length = 1;
    return kResultOk;
}

ResultCode DAutoNumberUtils::GetNumberedListText(uint32_t preset, uint32_t level, uint8_t* nfc,
                                                 uint8_t* jc, uint16_t* text, uint16_t* length) {
    if (!Valid(preset, level) || !nfc || !jc || !text || !length)
        return kErrBadArgument;
    // Only level 0 depends on the preset; levels 1 to 8 are the same for all five. Preset 1 at
    // level 0 yields the units 0 and ')' with length 2.
    if (level == 0) {
        static constexpr uint8_t kNfc[5] = {kNfcArabic, kNfcArabic, kNfcUpperRoman, kNfcUpperLetter,
                                            kNfcLowerLetter};
        static constexpr const char* kAfter[5] = {".", ")", ".", ".", ")"};
        *nfc = kNfc[preset];
        *jc = preset == 2 ? 2 : 0;
        Placeholder(0, nullptr, kAfter[preset], text, length);
        return kResultOk;
    }
    CycleFormat(level, nfc, jc);
    Placeholder(level, nullptr, ".", text, length);
    return kResultOk;
}

ResultCode DAutoNumberUtils::GetOutlineListText(uint32_t preset, uint32_t level, uint8_t* nfc,
                                                uint8_t* jc, uint16_t* text, uint16_t* length) {
    if (!Valid(preset, level) || !nfc || !jc || !text || !length)
        return kErrBadArgument;
    switch (preset) {
    case 0:
        return GetNumberedListText(0, level, nfc, jc, text, length);
    case 1:
        // CycleFormat would give roman levels a jc of 2; this preset resets it to 0 for every
        // level.
        CycleFormat(level, nfc, jc);
        *jc = 0;
        // The punctuation changes every three levels while the formats keep cycling: level 0 looks
        // like "1)", level 3 like "(1)" and level 6 like "1.".
        if (level < 3)
            Placeholder(level, nullptr, ")", text, length);
        else if (level < 6)
            Placeholder(level, "(", ")", text, length);
        else
            Placeholder(level, nullptr, ".", text, length);
        return kResultOk;
    case 2: {
        *nfc = kNfcArabic;
        *jc = 0;
        // Repeats the numbers of all levels above: level 2 gives 0 '.' 1 '.' 2 '.' with length 6.
        // Level 8 writes 18 units, which is what sets kMaxPresetText and so the size a caller's
        // buffer needs.
        uint16_t n = 0;
        for (uint32_t i = 0; i <= level; ++i) {
            text[n++] = static_cast<uint16_t>(i);
            text[n++] = '.';
        }
        *length = n;
        return kResultOk;
    }
    case 3: {
        // Paired by level with the font choice at the end of GetOutlineListFormatting; changing
        // one side alone shows a code in the wrong font. The text holds no level unit, as a bullet
        // has no number.
        static constexpr uint16_t kBullets[9] = {0x76, 0xD8, 0xA7, 0xB7, 0xA8,
                                                 0xD8, 0xA7, 0xB7, 0xA8};
        *nfc = static_cast<uint8_t>(kNfcBullet);
        *jc = 0;
        text[0] = kBullets[level];
        *length = 1;
        return kResultOk;
    }
    // Only preset 4 gets here, because Valid has already rejected anything higher.
    default: {
        *jc = 0;
        static constexpr uint8_t kNfc[9] = {kNfcUpperRoman,  kNfcUpperLetter, kNfcArabic,
                                            kNfcLowerLetter, kNfcArabic,      kNfcLowerLetter,
                                            kNfcLowerRoman,  kNfcLowerLetter, kNfcLowerRoman};
        *nfc = kNfc[level];
        if (level < 3)
            Placeholder(level, nullptr, ".", text, length);
        else if (level == 3)
            Placeholder(level, nullptr, ")", text, length);
        else
            Placeholder(level, "(", ")", text, length);
        return kResultOk;
    }
    }
}

ResultCode DAutoNumberUtils::GetBulletedListFormatting(uint32_t preset, uint32_t level,
                                                       ListLevelFormatting* f) {
    if (!Valid(preset, level) || !f)
        return kErrBadArgument;
    // Each level moves in by 720 twips, from 720 at level 0 to 6480 at level 8. The negative first
    // line hangs the bullet 360 to the left of the text.
    f->left = 720 * static_cast<int32_t>(level + 1);
    f->firstLine = -360;
    static constexpr const char* kFirst[5] = {kSymbol, kCourierNew, kWingdings, kWingdings,
                                              kWingdings};
    if (level == 0)
        f->font = kFirst[preset];
    else if (level % 3 == 1)
        f->font = kCourierNew;
    else if (level % 3 == 2)
        f->font = kWingdings;
    else
        f->font = kSymbol;
    return kResultOk;
}

ResultCode DAutoNumberUtils::GetNumberedListFormatting(uint32_t preset, uint32_t level,
                                                       ListLevelFormatting* f) {
    uint8_t nfc = 0;
    uint8_t jc = 0;
    uint16_t text[kMaxPresetText];
    uint16_t length = 0;
    // Called for the jc alone; the text and nfc are discarded. It also validates preset and level
    // before anything is written to f.
    OSTX_TRY(GetNumberedListText(preset, level, &nfc, &jc, text, &length));
    f->left = 720 * static_cast<int32_t>(level + 1);
    // Levels with jc 2, the roman ones, hang by only half as much: levels 2, 5 and 8, and level 0
    // of preset 2.
    f->firstLine = jc == 2 ? -180 : -360;
    f->font = nullptr;
    return kResultOk;
}

ResultCode DAutoNumberUtils::GetOutlineListFormatting(uint32_t preset, uint32_t level,
                                                      ListLevelFormatting* f) {
    if (!Valid(preset, level) || !f)
        return kErrBadArgument;
    // Stays null except for the bulleted outline preset, which sets it below.
    f->font = nullptr;
    const auto l = static_cast<int32_t>(level);
    switch (preset) {
    case 0:
    case 4:
        f->left = 720 * l;
        f->firstLine = 0;
        break;
    case 1:
        f->left = 360 * (l + 1);
        f->firstLine = -360;
        break;
    case 2: {
        // The sum of both tables steps evenly by 360 (0, 360, 720 up to 2880), so numbers start at
        // regular distances while the hang widens from 360 to 1440 to fit the longer multi-level
        // numbers.
        static constexpr int32_t kLeft[9] = {360, 792, 1224, 1728, 2232, 2736, 3240, 3744, 4320};
        static constexpr int32_t kFirst[9] = {-360, -432,  -504,  -648, -792,
                                              -936, -1080, -1224, -1440};
        f->left = kLeft[level];
        f->firstLine = kFirst[level];
        break;
    }
    // Preset 3, the bulleted outline. The font split must match the codes in kBullets of
    // GetOutlineListText.
    default:
        f->left = 360 * (l + 1);
        f->firstLine = -360;
        f->font = (level <= 2 || level == 5 || level == 6) ? kWingdings : kSymbol;
        break;
    }
    return kResultOk;
}
