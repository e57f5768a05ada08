// The number-format printer. Sections are chosen by sign alone; bracketed conditions are
// removed, not evaluated.
#include "sheet/core/base/format-print.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/core/base/datetime.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"

namespace {
namespace nf_print {

// Folds a to z and nothing else, so units outside ASCII compare as they stand.
uint16_t AsciiUpper(uint16_t c) {
    return (c >= 'a' && c <= 'z') ? uint16_t(c - 32) : c;
}

/// The output: at most kXlsFormattedMax units; passing the limit marks it overflowed.
struct Out {
    uint16_t units[kXlsFormattedMax + 1];
    uint32_t len = 0;
    bool overflow = false;
    // A unit past the limit is dropped and len stays at the limit, so callers can keep writing.
    // What they must do is test overflow before using the text. No terminator is stored here; the
    // printers add it when they copy units out.
    void Put(uint16_t c) {
        if (len >= kXlsFormattedMax)
            overflow = true;
        else
            units[len++] = c;
    }
    // The step through uint8_t keeps a byte above 0x7F from being sign-extended into a unit such
    // as 0xFFE9. Bytes are widened one by one, not decoded, so the text is expected to be ASCII.
    void Put(const char* s) {
        for (; *s != 0; ++s)
            Put(uint16_t(uint8_t(*s)));
    }
    void Put(const std::string& s) { Put(s.c_str()); }
};

// A null locale and a locale whose decimal_char is 0 both give '.'.
uint16_t DecimalChar(const xls_locale* locale) {
    return (locale != nullptr && locale->decimal_char != 0) ? locale->decimal_char : '.';
}

uint16_t ThousandsChar(const xls_locale* locale) {
    return xls_thousand_separator(locale);
}

} // namespace nf_print
} // namespace

// Prints v in fixed notation using integer arithmetic and returns the length, or 0 when it
// declines the value and the caller must format it another way. The text has no terminator. With v
// = 2.5 and places = 0 the shift is 51 and the remainder is exactly half; the quotient 2 is even,
// so the text is "2".
size_t xls_nf_fixed_trimmed(double v, int places, char (&text)[40]) {
    // v = mantissa * 2^-shift exactly; v * 10^places is rounded to the nearest integer, a tie
    // to the even one, as "%.*f" rounds the exact value.
    static constexpr uint64_t kTen[] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
    // The comparison is negated so that a NaN, for which it is false, is declined together with
    // the large values.
    if (places < 0 || places > 9 || !(std::fabs(v) < 1e15))
        return 0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The mask leaves out the sign bit. An exponent field of 0 means zero or a subnormal number,
    // which has no implicit leading bit and a fixed scale of 2^-1074.
    const int biased = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    // Below 1E15 < 2^52 the shift is at least 1.
    const uint64_t mantissa = biased == 0 ? fraction : fraction | (uint64_t(1) << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    // The product is below 2^83.
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kTen[places];
    unsigned __int128 rounded = 0;
    // At a shift of 84 half the divisor is 2^83, already above the product, so 0 is the right
    // answer. The test also keeps the shifts below the 128 bits of the type, since subnormal
    // values reach 1074.
    if (shift < 84) {
        rounded = product >> shift;
        const unsigned __int128 rest = product - (rounded << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    } // else the product is below half of 2^shift: the value rounds to 0.
    uint64_t whole, decimals;
    // The scaled value can pass 64 bits: 1E11 with 9 places is 1E20, while 2^64 is about 1.8E19.
    if ((rounded >> 64) == 0) { // the common case, without a 128-bit division
        whole = uint64_t(rounded) / kTen[places];
        decimals = uint64_t(rounded) % kTen[places];
    } else {
        whole = uint64_t(rounded / kTen[places]);
        decimals = uint64_t(rounded % kTen[places]);
    }
    char* p = text;
    // The sign depends on the rounded result, so -0.4 with no decimals gives "0" and not "-0".
    if (std::signbit(v) && rounded != 0)
        *p++ = '-';
    p = std::to_chars(p, text + sizeof text, whole).ptr;
    if (decimals != 0) {
        int kept = places;
        // Strips trailing zeros in blocks of four, two and one to save divisions. The loops end
        // because decimals is not 0. For 0.5 with 9 places, 500000000 is divided by 10000 twice,
        // leaving 5 and kept = 1.
        for (const uint64_t step : {uint64_t(10000), uint64_t(100), uint64_t(10)}) {
            const int digitsOff = step == 10000 ? 4 : step == 100 ? 2 : 1;
            while (decimals % step == 0) {
                decimals /= step;
                kept -= digitsOff;
            }
        }
        *p++ = '.';
        // Filling from the last place backwards restores the zeros that follow the point. For 1.05
        // decimals is down to 5 with kept = 2, which writes "05".
        for (int k = kept - 1; k >= 0; --k, decimals /= 10)
            p[k] = char('0' + decimals % 10);
        p += kept;
    }
    return size_t(p - text);
}

namespace {
namespace nf_print {

/// Fixed notation with `places` decimals, trailing zeros and then a trailing point removed.
void PrintFixed(double v, int places, const xls_locale* locale, Out& out) {
    char fast[40];
    // A length of 0 means the fast printer declined, and the general path below takes over. The
    // copy goes by length because fast has no terminator, and it swaps '.' for the locale's
    // character.
    if (const size_t n = xls_nf_fixed_trimmed(v, places, fast)) {
        const uint16_t dec = DecimalChar(locale);
        for (size_t k = 0; k < n; ++k)
            out.Put(fast[k] == '.' ? dec : uint16_t(uint8_t(fast[k])));
        return;
    }
    // std::to_chars writes exactly the digits of "%.*f" (both round the exact binary value).
    char text[400];
    // The largest double has 309 integer digits; with a sign, a point and the at most 9 decimals
    // asked for in this file, the text stays below 400. One unit is held back for the terminator.
    size_t n = size_t(
        std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, places).ptr -
        text);
    text[n] = 0;
    // Zeros are stripped only when there is a point; otherwise "100" would shrink to "1".
    if (std::strchr(text, '.') != nullptr) {
        while (n > 0 && text[n - 1] == '0')
            --n;
        if (n > 0 && text[n - 1] == '.')
            --n;
    }
    text[n] = 0;
    // A negative value that rounds to zero arrives here as "-0" once its decimals are stripped.
    if (std::strcmp(text, "-0") == 0)
        std::strcpy(text, "0");
    const uint16_t dec = DecimalChar(locale);
    for (char* p = text; *p != 0; ++p)
        out.Put(*p == '.' ? dec : uint16_t(uint8_t(*p)));
}

/// Scientific notation with `places` decimals (at most 4 when the exponent has three digits);
/// with trim, the mantissa's trailing zeros go, and its point when nothing follows it.
/// "%.*E" of v: the text's length; e is set to the position of the 'E'.
size_t SciText(double v, int places, char (&text)[64], size_t* e) {
    const size_t n = size_t(
        std::to_chars(text, text + sizeof text - 1, v, std::chars_format::scientific, places).ptr -
        text);
    // std::to_chars writes no terminator, and both strchr below and callers that print from the
    // 'E' onwards need one.
    text[n] = 0;
    *e = size_t(std::strchr(text, 'e') - text);
    text[*e] = 'E';
    return n;
}

void PrintScientific(double v, int places, bool trim, const xls_locale* locale, Out& out) {
    char text[64];
    size_t e = 0;
    size_t n = SciText(v, places, text, &e);
    // The units after the 'E' and its sign are the exponent digits: "E+100" has three. The value
    // is formatted again from v instead of shortening the text, so it is rounded once.
    if (places > 4 && n - e - 2 >= 3) // a three-digit exponent
        n = SciText(v, 4, text, &e);
    size_t end = e;
    // The search stops at the 'E', and zeros are removed from the mantissa alone: "1.00000E+11"
    // becomes "1E+11". The units between end and e are simply not copied.
    if (trim && std::memchr(text, '.', e) != nullptr) {
        while (end > 0 && text[end - 1] == '0')
            --end;
        if (end > 0 && text[end - 1] == '.')
            --end;
    }
    const uint16_t dec = DecimalChar(locale);
    for (size_t k = 0; k < end; ++k)
        out.Put(text[k] == '.' ? dec : uint16_t(uint8_t(text[k])));
    out.Put(text + e);
}

/// General's fixed range: 0 and magnitudes from 1E-9 up to but excluding 1E11.
bool GeneralFixed(double v) {
    const double mag = std::fabs(v);
    // Zero needs its own test because its magnitude is below the lower limit. That limit matches
    // the 9 decimals of the fixed form: 1E-9 still prints as 0.000000001.
    return v == 0 || (mag >= 1e-9 && mag < 1e11);
}

/// General: fixed with up to 9 decimals in its range, else scientific with up to 5.
void PrintGeneral(double v, const xls_locale* locale, bool trimScientific, Out& out) {
    // trimScientific affects the scientific form alone. A cell whose whole format is General
    // passes true and shows 1.5E+12; "General" inside a longer section passes false and shows
    // 1.50000E+12.
    if (GeneralFixed(v))
        PrintFixed(v, 9, locale, out);
    else
        PrintScientific(v, 5, trimScientific, locale, out);
}

/// Every section of a format text (no limit).
std::vector<std::pair<size_t, size_t>> Split(const uint16_t* text, size_t n) {
    // Each pair is the start and the length of a section within text.
    return xls_nf_split_sections(text, n);
}

struct Colour {
    const char* name;
    uint8_t r, g, b;
};
constexpr Colour kColours[] = {{"Black", 0, 0, 0},       {"Blue", 0, 0, 255},
                               {"Cyan", 0, 255, 255},    {"Green", 0, 255, 0},
                               {"Magenta", 255, 0, 255}, {"Red", 255, 0, 0},
                               {"White", 255, 255, 255}, {"Yellow", 255, 255, 0}};

// The lengths are compared first, so a part of a name does not match and the index stays inside
// c.name.
const Colour* ColourOf(const uint16_t* p, size_t n) {
    for (const Colour& c : kColours) {
        if (std::strlen(c.name) != n)
            continue;
        size_t i = 0;
        while (i < n && p[i] == uint16_t(uint8_t(c.name[i])))
            ++i;
        if (i == n)
            return &c;
    }
    return nullptr;
}

// Accepts a bracket's content when it is one letter repeated, h, m or s in either case: "h", "MM",
// "ss". Empty content and mixed letters such as "hm" are refused.
bool IsElapsed(const uint16_t* p, size_t n) {
    if (n == 0)
        return false;
    const uint16_t c = AsciiUpper(p[0]);
    if (c != 'H' && c != 'M' && c != 'S')
        return false;
    for (size_t i = 1; i < n; ++i) {
        if (AsciiUpper(p[i]) != c)
            return false;
    }
    return true;
}

// Copies a section while dropping conditions and colours and recording in the flags what the rest
// contains. Quotes and escapes are copied with their marks, since the renderers read them again.
// The text is allocated with malloc and passes to the caller, who frees it as FreeSections does.
ResultCode ParseOne(const uint16_t* p, size_t n, xls_nf_section* out) {
    std::vector<uint16_t> text;
    bool quoted = false;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = p[i];
        if (quoted) {
            // The closing quote is copied too. Letters inside quotes never reach the flag tests
            // below, so "days" in quotes does not turn a number section into a date.
            quoted = c != '"';
            text.push_back(c);
            continue;
        }
        if (c == '"') {
            quoted = true;
            text.push_back(c);
            continue;
        }
        // The unit after one of these marks is copied unseen, so an escaped d sets no date flag
        // and an escaped quote opens no string. A mark at the very end is copied alone.
        if (c == '\\' || c == '_' || c == '*') {
            text.push_back(c);
            if (i + 1 < n)
                text.push_back(p[++i]);
            continue;
        }
        if (c == '[') {
            // Without a closing bracket close stops at n and the rest of the section counts as the
            // content; the std::min below keeps the copy within the text.
            size_t close = i + 1;
            while (close < n && p[close] != ']')
                ++close;
            const uint16_t* inner = p + i + 1;
            const size_t innerLen = close - i - 1;
            if (innerLen > 0 && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) {
                i = close; // a condition: dropped
                continue;
            }
            if (const Colour* colour = ColourOf(inner, innerLen)) {
                // The first colour in the section wins; later ones are removed from the text
                // without effect.
                if (!out->has_colour) {
                    out->has_colour = out->colour_given = 1;
                    out->red = colour->r;
                    out->green = colour->g;
                    out->blue = colour->b;
                }
                i = close;
                continue;
            }
            // The bracket stays in the text because RenderDate prints the total from it.
            // has_elapsed alone sends the section there, as letters inside brackets do not set
            // has_date.
            if (IsElapsed(inner, innerLen))
                out->has_elapsed = 1;
            text.insert(text.end(), p + i, p + std::min(close + 1, n));
            i = close;
            continue;
        }
        // One unquoted letter of these five is enough to make the section a date.
        const uint16_t u = AsciiUpper(c);
        if (u == 'D' || u == 'H' || u == 'M' || u == 'S' || u == 'Y')
            out->has_date = 1;
        if ((u == 'A' || u == 'P') && i + 1 < n && AsciiUpper(p[i + 1]) == 'M')
            out->has_ampm = 1;
        if (c == '.')
            out->has_point = 1;
        // A slash starts a fraction when '?' or a digit follows, which keeps the slash of "m/d"
        // out.
        if (c == '/' && i + 1 < n && (p[i + 1] == '?' || (p[i + 1] >= '0' && p[i + 1] <= '9')))
            out->has_fraction = 1;
        text.push_back(c);
    }
    // "General" spelled inside a section is no date.
    out->text = static_cast<uint16_t*>(std::malloc((text.size() + 1) * sizeof(uint16_t)));
    if (out->text == nullptr)
        return kErrNoMemory;
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!text.empty())
        std::memcpy(out->text, text.data(), text.size() * sizeof(uint16_t));
    out->text[text.size()] = 0;
    return kResultOk;
}

// ---- Dates ----

struct Civil {
    int64_t year;
    int month; // 1..12 (0 for serial 0 of the 1900 system is kept as January, day 0)
    int day;
    int weekday; // 0 Sunday
};

/// The date a serial shows, through the same step as the date functions, so that a "d" format
/// and DAY never disagree. false when the serial shows no date.
bool SerialDate(int64_t day, bool date1904, Civil* c) {
    // The struct starts zeroed, so any member the call leaves alone has a defined value.
    struct tm record {};
    if (datetime_serial_to_date(&record, day, date1904) != kResultOk)
        return false;
    c->year = int64_t(record.tm_year) + 1900;
    c->month = record.tm_mon + 1;
    c->day = record.tm_mday;
    c->weekday = record.tm_wday;
    return true;
}

// Indexed by Civil::weekday, so Sunday must stay first.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Used for a run of five letters, "mmmmm".
const char* const kMonthInitials[] = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
const char* const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

/// The locale's name when it has one, else the built-in English one.
void PutName(const uint16_t* localized, const char* fallback, Out& out) {
    if (localized != nullptr && localized[0] != 0) {
        for (; *localized != 0; ++localized)
            out.Put(*localized);
    } else {
        out.Put(fallback);
    }
}

/// Writes a as "%0*lld" does: at least width characters, zeros after the sign.
void PutInt(Out& out, long long a, int width = 1) {
    // The buffer holds any 64-bit value, at most 20 characters with its sign.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, a).ptr;
    const char* p = digits;
    if (*p == '-') {
        out.Put('-');
        ++p;
        // The sign counts towards the width: -5 at width 3 gives "-05".
        --width;
    }
    for (int pad = width - int(end - p); pad > 0; --pad)
        out.Put('0');
    for (; p < end; ++p)
        out.Put(uint16_t(uint8_t(*p)));
}

/// Decimal digits of a non-negative number.
size_t DigitCount(long long a) {
    // Starts at 1 so that 0 counts as one digit.
    size_t n = 1;
    for (; a >= 10; a /= 10)
        ++n;
    return n;
}

/// Characters a format writes as they stand.
bool IsPlainLiteral(uint16_t c) {
    // The three code points are the euro, pound and yen signs.
    return c == '$' || c == '-' || c == '+' || c == '(' || c == ')' || c == ':' || c == ' ' ||
           c == 0x20AC || c == 0xA3 || c == 0xA5;
}

// Counts equal units from i on without regard to case, so "Mm" is a run of two. i must be below n;
// the result is then at least 1, which lets callers advance by it.
size_t RunOf(const uint16_t* s, size_t n, size_t i) {
    const uint16_t c = AsciiUpper(s[i]);
    size_t j = i;
    while (j < n && AsciiUpper(s[j]) == c)
        ++j;
    return j - i;
}

// The bound is tested for each unit, so a word cut off by the end of the section does not match.
bool MatchI(const uint16_t* s, size_t n, size_t i, const char* word) {
    for (size_t k = 0; word[k] != 0; ++k) {
        if (i + k >= n || AsciiUpper(s[i + k]) != AsciiUpper(uint16_t(word[k])))
            return false;
    }
    return true;
}

/// Writes a literal at s[i] (quotes, escapes, locale tags, '_' and '*'); answers the units
/// used, 0 when s[i] is not a literal.
size_t Literal(const uint16_t* s, size_t n, size_t i, Out& out) {
    const uint16_t c = s[i];
    // Either quote mark is closed by the same mark. An unclosed string runs to the end of the
    // section, and std::min keeps the count from passing it.
    if (c == '"' || c == '\'') {
        size_t j = i + 1;
        while (j < n && s[j] != c)
            out.Put(s[j++]);
        return std::min(j + 1, n) - i;
    }
    if (c == '\\') {
        if (i + 1 < n)
            out.Put(s[i + 1]);
        return std::min<size_t>(2, n - i);
    }
    // The unit after '_' is consumed but not measured; a single space stands for its width.
    if (c == '_') {
        out.Put(' ');
        return std::min<size_t>(2, n - i);
    }
    // The fill character is consumed with its '*' and nothing is written.
    if (c == '*')
        return std::min<size_t>(2, n - i);
    if (c == '[') {
        size_t close = i + 1;
        while (close < n && s[close] != ']')
            ++close;
        // A "[$" tag shows what lies between the '$' and the first '-' or the bracket's end:
        // "[$USD-409]" writes "USD". Other brackets are consumed without output.
        if (i + 1 < n && s[i + 1] == '$') {
            for (size_t k = i + 2; k < close && s[k] != '-'; ++k)
                out.Put(s[k]);
        }
        return std::min(close + 1, n) - i;
    }
    if (IsPlainLiteral(c)) {
        out.Put(c);
        return 1;
    }
    return 0;
}

// Splits the serial into a day and seconds of that day, then walks the section and replaces each
// run of date letters. Setting out.overflow makes the caller show a row of '#' instead of the
// text.
void RenderDate(double v, bool date1904, const xls_locale* locale, const xls_nf_section& sec,
                Out& out) {
    // The first test is negated so that a NaN fails along with negative values. A serial below the
    // upper bound may still lie past year 9999, depending on the date system; the year test after
    // SerialDate covers that.
    if (!(v >= 0) || v >= 2958466.0) {
        out.overflow = true;
        return;
    }
    const uint16_t* s = sec.text;
    const size_t n = ucs2_len(s);
    // Seconds with decimals need milliseconds, and this decides how the time is rounded: to the
    // millisecond when an "s.0" occurs, else to the whole second.
    bool subseconds = false;
    for (size_t i = 0; i + 2 < n; ++i) {
        if (AsciiUpper(s[i]) == 'S' && s[i + 1] == '.' && s[i + 2] == '0')
            subseconds = true;
    }
    int64_t day;
    int64_t secs;
    int64_t ms = 0;
    if (subseconds) {
        day = int64_t(std::floor(v));
        int64_t total = int64_t(std::floor((v - double(day)) * 86400000.0 + 0.5));
        // Rounding can reach the next midnight. For 0.999999999 the total is 86400000, which
        // becomes 00:00 of day 1.
        if (total >= 86400000) {
            ++day;
            total -= 86400000;
        }
        secs = total / 1000;
        ms = total % 1000;
    } else {
        // Half a second is added before the day is split off, so the carry reaches the date by
        // itself: 1.999999 becomes about 2.0000048, which is day 2 at 0 seconds.
        const double t = v + 0.5 / 86400.0;
        day = int64_t(std::floor(t));
        secs = int64_t(std::floor((t - double(day)) * 86400.0));
        // A floating-point product that rounds up to a full day would give hour 24.
        if (secs >= 86400)
            secs = 86399;
    }
    Civil civil{};
    if (!SerialDate(day, date1904, &civil) || civil.year > 9999) {
        out.overflow = true;
        return;
    }
    const int hour = int(secs / 3600), minute = int(secs / 60 % 60), second = int(secs % 60);
    const uint16_t dec = DecimalChar(locale);
    // Separators and literals leave it unchanged, which is how the "mm" of "h:mm" still sees the
    // 'h' before the colon.
    char last = 0; // the last token: 'y', 'd', 'M' (month), 'h', 'm' (minute), 's'
    for (size_t i = 0; i < n && !out.overflow;) {
        const uint16_t c = s[i];
        const uint16_t u = AsciiUpper(c);
        if (c == '[') {
            size_t close = i + 1;
            while (close < n && s[close] != ']')
                ++close;
            const size_t len = close - i - 1;
            if (IsElapsed(s + i + 1, len)) {
                const uint16_t e = AsciiUpper(s[i + 1]);
                // The whole days count towards the total. For serial 1.5, "[h]" gives 1 * 24 + 12
                // = 36. The sums are done in 64 bits because the seconds of late dates pass 32.
                const int64_t value = e == 'H'   ? day * 24 + hour
                                      : e == 'M' ? day * 1440 + secs / 60
                                                 : day * 86400 + secs;
                PutInt(out, value, int(std::min<size_t>(len, 9)));
                // Recorded as a plain hour, minute or second token, so the "mm" of "[h]:mm" reads
                // as minutes.
                last = e == 'H' ? 'h' : e == 'M' ? 'm' : 's';
                i = std::min(close + 1, n);
                continue;
            }
            i += Literal(s, n, i, out);
            continue;
        }
        // Tested before the letter runs, as the 'M' would otherwise be taken for a month. Each
        // letter follows the case of the pattern: at 13 hours "am/pm" gives "pm". last is left
        // alone.
        if (MatchI(s, n, i, "AM/PM")) {
            const bool pm = hour >= 12;
            out.Put(uint16_t(c == 'a' || c == 'p' ? (pm ? 'p' : 'a') : (pm ? 'P' : 'A')));
            out.Put(s[i + 1] == 'm' ? 'm' : 'M');
            i += 5;
            continue;
        }
        if (MatchI(s, n, i, "A/P")) {
            const bool pm = hour >= 12;
            out.Put(uint16_t(c == 'a' || c == 'p' ? (pm ? 'p' : 'a') : (pm ? 'P' : 'A')));
            i += 3;
            continue;
        }
        // Stays 0 for units that are not date letters; the step at the end of the loop then
        // advances by one.
        const size_t run =
            (u == 'Y' || u == 'D' || u == 'M' || u == 'H' || u == 'S') ? RunOf(s, n, i) : 0;
        if (u == 'Y') {
            if (run >= 4)
                PutInt(out, civil.year, 4);
            else if (run >= 2)
                PutInt(out, civil.year % 100, 2);
            else
                out.Put(c);
            last = 'y';
        } else if (u == 'D') {
            // One letter gives the day number, two pad it to two digits, three give the short
            // weekday name and more the long one. In the locale's table index 1 is the short name
            // and 0 the long.
            if (run == 1)
                PutInt(out, civil.day);
            else if (run == 2)
                PutInt(out, civil.day, 2);
            else
                PutName(locale != nullptr ? locale->day_names[civil.weekday][run == 3 ? 1 : 0]
                                          : nullptr,
                        run == 3 ? kShortDays[civil.weekday] : kLongDays[civil.weekday], out);
            last = 'd';
        } else if (u == 'M') {
            // An 'm' run means minutes after an hour token or directly before ":s"; otherwise it
            // is the month. So "h:mm" and "mm:ss" show minutes and "m/d" the month.
            bool minutes = last == 'h';
            if (!minutes) {
                size_t j = i + run;
                minutes = j + 1 < n && s[j] == ':' && AsciiUpper(s[j + 1]) == 'S';
            }
            if (minutes) {
                PutInt(out, minute, run == 1 ? 1 : 2);
                last = 'm';
            } else {
                // The name tables start at 0 while civil.month starts at 1. In the locale's table
                // index 0 is the full name, 1 the short one and 2 the initial.
                const int m = civil.month - 1;
                if (run == 1)
                    PutInt(out, civil.month);
                else if (run == 2)
                    PutInt(out, civil.month, 2);
                else if (run == 3)
                    PutName(locale != nullptr ? locale->month_names[m][1] : nullptr,
                            kShortMonths[m], out);
                else if (run == 5)
                    PutName(locale != nullptr ? locale->month_names[m][2] : nullptr,
                            kMonthInitials[m], out);
                else
                    PutName(locale != nullptr ? locale->month_names[m][0] : nullptr, kLongMonths[m],
                            out);
                last = 'M';
            }
        } else if (u == 'H') {
            int h = hour;
            if (sec.has_ampm || run >= 3) {
                // On the 12-hour clock both midnight and noon read 12, and 13 reads 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            PutInt(out, h, int(std::min<size_t>(run, 2)));
            last = 'h';
        } else if (u == 'S') {
            PutInt(out, second, int(std::min<size_t>(run, 9)));
            last = 's';
        } else if (c == '.' && last == 's' && i + 1 < n && s[i + 1] == '0') {
            // The digits are taken from ms place by place, so 7 milliseconds read "007". There are
            // three to give, yet the whole run of zeros is consumed.
            size_t zeros = 0;
            while (i + 1 + zeros < n && s[i + 1 + zeros] == '0')
                ++zeros;
            out.Put(dec);
            const char digits[3] = {char('0' + ms / 100), char('0' + ms / 10 % 10),
                                    char('0' + ms % 10)};
            for (size_t k = 0; k < std::min<size_t>(zeros, 3); ++k)
                out.Put(uint16_t(uint8_t(digits[k])));
            i += 1 + zeros;
            continue;
        } else if (c == ':' && (last == 'h' || last == 'm') && locale != nullptr &&
                   locale->time_sep != 0) {
            // The locale's separator replaces a colon that follows hours or minutes. Any other
            // colon is written as it stands by Literal in the next branch.
            out.Put(locale->time_sep);
        } else if (size_t used = Literal(s, n, i, out)) {
            // Literal has already written its output when the condition is tested; used is the
            // number of units it consumed.
            i += used;
            continue;
        } else if (c == '/' || c == '.' || c == ',') {
            // A '/' after a date token is the locale's date separator.
            const bool dateSep = c == '/' && (last == 'y' || last == 'd' || last == 'M');
            out.Put(dateSep && locale != nullptr && locale->date_sep != 0 ? locale->date_sep : c);
        }
        // A unit that no branch claims is passed over without output. The step is at least 1, so
        // the loop ends.
        i += run > 0 ? run : 1;
    }
}

/// One number field of a section: placeholders, separators, point, exponent or fraction.
struct Field {
    std::vector<uint16_t> intKinds; // '0', '#', '?' before the point
    std::vector<uint16_t> decKinds; // after the point
    bool thousands = false;
    bool point = false;
    bool exponent = false;
    uint16_t expLetter = 'E';
    uint16_t expSign = '+';
    size_t expDigits = 0;
    bool fraction = false;
    // Width of the denominator, counted in placeholders or in written digits.
    size_t denWidth = 0;
    // A denominator spelled out in the format, such as 8 in "?/8"; 0 means that one has to be
    // found.
    int64_t fixedDen = 0;
    // Index of the first unit after the field, where the caller resumes.
    size_t end = 0;
};

bool IsPlaceholder(uint16_t c) {
    return c == '0' || c == '#' || c == '?';
}

/// Reads the field at s[i] into f, whose vectors keep their storage.
void ScanField(const uint16_t* s, size_t n, size_t i, Field& f) {
    // Run passes the same object again and again, so each member has to be reset here.
    f.intKinds.clear();
    f.decKinds.clear();
    f.thousands = f.point = f.exponent = f.fraction = false;
    f.expLetter = 'E';
    f.expSign = '+';
    f.expDigits = f.denWidth = 0;
    f.fixedDen = 0;
    // Set once a placeholder has been read; a comma before that ends the field.
    bool any = false;
    while (i < n) {
        const uint16_t c = s[i];
        if (IsPlaceholder(c)) {
            (f.point ? f.decKinds : f.intKinds).push_back(c);
            any = true;
            ++i;
        } else if (c == ',' && any) {
            // A comma asks for grouping when it stands before the point. After the point it is
            // consumed without effect.
            if (!f.point)
                f.thousands = true;
            ++i;
        } else if (c == '.' && !f.point) {
            // A second point fails this branch's condition and ends the field.
            f.point = true;
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < n && (s[i + 1] == '+' || s[i + 1] == '-')) {
            // An 'E' counts as an exponent when a sign follows. For "0.00E+00" decKinds holds 2
            // places and expDigits is 2.
            f.exponent = true;
            f.expLetter = c;
            f.expSign = s[i + 1];
            i += 2;
            while (i < n && IsPlaceholder(s[i])) {
                ++f.expDigits;
                ++i;
            }
            break;
        } else if (c == '/' && i + 1 < n &&
                   (s[i + 1] == '?' || (s[i + 1] >= '0' && s[i + 1] <= '9'))) {
            f.fraction = true;
            ++i;
            // The branch condition has checked that this unit exists.
            if (s[i] == '?') {
                while (i < n && (s[i] == '?' || s[i] == '#' || s[i] == '0')) {
                    ++f.denWidth;
                    ++i;
                }
            } else {
                // Nine digits are the most that surely fit the 32-bit denominator used later; the
                // loop below skips the others.
                while (i < n && s[i] >= '0' && s[i] <= '9' && f.denWidth < 9) {
                    f.fixedDen = f.fixedDen * 10 + (s[i] - '0');
                    ++f.denWidth;
                    ++i;
                }
                while (i < n && s[i] >= '0' && s[i] <= '9')
                    ++i;
            }
            break;
        } else {
            break;
        }
    }
    f.end = i;
}

void PutGrouped(const std::string& digits, uint16_t sep, bool group, Out& out) {
    // Digits and padding zeros are grouped by three from the right; padding spaces are not.
    size_t count = 0;
    for (char c : digits)
        count += c != ' ';
    for (char c : digits) {
        out.Put(uint16_t(uint8_t(c)));
        if (c != ' ') {
            // count is now the number of digits still to come, and a separator follows when that
            // is a multiple of three. For 1234567 it is 6 after the '1' and 3 after the '4',
            // giving 1,234,567.
            --count;
            if (group && count > 0 && count % 3 == 0)
                out.Put(sep);
        }
    }
}

/// The integer text of the placeholders: digits, then padding for unused leading places.
void PadInteger(const std::string& digits, const std::vector<uint16_t>& kinds, std::string* out) {
    out->clear();
    if (digits.size() < kinds.size()) {
        for (size_t k = 0; k < kinds.size() - digits.size(); ++k) {
            if (kinds[k] == '0')
                *out += '0';
            else if (kinds[k] == '?')
                *out += ' ';
        }
    }
    *out += digits;
}

/// 5 x 10^-(places + 1), as std::pow gives it, for the usual places without calling it.
double HalfUnit(size_t places) {
    // Built once, on first use; places beyond the table are computed directly. HalfUnit(2) is
    // 0.005.
    static const auto table = [] {
        std::array<double, 32> t{};
        for (size_t k = 0; k < t.size(); ++k)
            t[k] = 5.0 * std::pow(10.0, -double(k + 1));
        return t;
    }();
    return places < table.size() ? table[places] : 5.0 * std::pow(10.0, -double(places + 1));
}

/// Integer and decimal digits of v >= 0 with `places` decimals, rounded by adding half a unit
/// of the last place and truncating; digits past the sixteenth significant one read '0'.
void Digits(double v, size_t places, std::string* integer, std::string* decimals) {
    // Adding the half unit and then keeping 16 significant digits hides binary error. 2.675 is
    // stored slightly below its decimal value, yet with 2 places the sum reads 2.680000000000000
    // and the result is "2" and "68".
    const double r = v + HalfUnit(places);
    // "%.15e": d.ddddddddddddddde±xx, exactly as std::to_chars writes it.
    char text[64];
    const char* end =
        std::to_chars(text, text + sizeof text, r, std::chars_format::scientific, 15).ptr;
    // Room for the leading digit and the 15 decimals of the text, stored without the point.
    char mant[16];
    size_t m = 0;
    const char* p = text;
    for (; p < end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && m < sizeof mant)
            mant[m++] = *p;
    }
    // The digits of the exponent start after the 'e' and its sign, hence p + 2.
    long exp = 0;
    if (p < end) {
        const bool negative = p[1] == '-';
        std::from_chars(p + 2, end, exp);
        if (negative)
            exp = -exp;
    }
    // Positions outside the stored digits read '0', which supplies the zeros after the point. For
    // 0.05 with 2 places exp is -2, so the decimals come from positions -1 and 0: "05".
    auto digitAt = [&](long pos) -> char { // pos 0 is the leading digit (10^exp)
        return (pos >= 0 && pos < long(m)) ? mant[size_t(pos)] : '0';
    };
    integer->clear();
    decimals->clear();
    // Below 1 the integer text stays empty instead of "0"; the placeholders then decide whether a
    // zero shows.
    if (exp >= 0) {
        for (long k = 0; k <= exp; ++k)
            *integer += digitAt(k);
    }
    for (size_t k = 0; k < places; ++k)
        *decimals += digitAt(exp + 1 + long(k));
}

// Prints a number section. v arrives without its sign and already multiplied for percent signs, so
// neither is handled here. The references tie the object to the call that creates it.
struct Renderer {
    double v;
    const xls_locale* locale;
    const xls_nf_section& sec;
    Out& out;
    bool numberWritten = false;
    // True when the integer field had digits of its own, not just padding; a fraction after it
    // then shows the remainder alone.
    bool integerWritten = false;

    // Writes the value through one field in one of three ways: scientific, as a fraction, or as
    // plain digits. An exponent takes precedence over the others.
    void Number(const Field& f) {
        const uint16_t dec = DecimalChar(locale);
        if (f.exponent) {
            size_t places = f.decKinds.size();
            // At most 14 decimals are taken from the value, and further places are filled with
            // zeros after the mantissa.
            const size_t pad = places > 14 ? places - 14 : 0;
            places -= pad;
            char text[64];
            size_t e = 0;
            const size_t len = SciText(v, int(places), text, &e);
            long exp = 0;
            std::from_chars(text + e + 2, text + len, exp);
            if (text[e + 1] == '-')
                exp = -exp;
            text[e] = 0;
            for (char* p = text; *p != 0; ++p)
                out.Put(*p == '.' ? dec : uint16_t(*p));
            // With no decimals the formatted mantissa has no point, so a point written in the
            // format is added here.
            if (places == 0 && f.point)
                out.Put(dec);
            for (size_t k = 0; k < pad; ++k)
                out.Put('0');
            // The exponent is rebuilt from the format's own letter, sign and width. 12345 under
            // "0.00E+00" gives 1.23E+04; with "E-" a positive exponent gets no sign.
            out.Put(f.expLetter);
            if (exp < 0)
                out.Put('-');
            else if (f.expSign == '+')
                out.Put('+');
            PutInt(out, exp < 0 ? -exp : exp, int(std::max<size_t>(f.expDigits, 1)));
            numberWritten = true;
            return;
        }
        if (f.fraction) {
            const size_t numWidth = f.intKinds.size();
            // "# ?/?" shows 1.5 as "1 1/2" because the integer has been written; "?/?" alone takes
            // the whole value and shows "3/2".
            const double x = integerWritten ? v - std::floor(v) : v;
            int32_t num = 0, den = 1;
            if (f.fixedDen > 0) {
                den = int32_t(f.fixedDen);
                // A written denominator is kept and the fraction is not reduced: 0.3 under "?/8"
                // scales to 2.4 and gives "2/8". The numerator is held at the largest 32-bit
                // value.
                const double scaled = std::floor(x * double(den) + 0.5);
                num = scaled < 2147483647.0 ? int32_t(scaled) : 2147483647;
            } else {
                int32_t bound = 1;
                for (size_t k = 0; k < std::min<size_t>(f.denWidth, 9); ++k)
                    bound *= 10;
                xls_nf_fraction_approx(x, bound - 1, &num, &den);
            }
            const size_t width = numWidth + 1 + f.denWidth;
            // Refused before anything is written, so the padding loops below stay short.
            if (width > kXlsFormattedMax) {
                out.overflow = true;
                return;
            }
            // A zero fraction leaves blanks of the same width, so whole numbers line up with
            // fractions in a column.
            if (num == 0 || (f.fixedDen > 0 && DigitCount(den) > f.denWidth)) {
                for (size_t k = 0; k < width; ++k)
                    out.Put(' ');
            } else {
                // "%*d/%-*d": the numerator right-aligned, the denominator left-aligned.
                char text[24];
                const size_t numLen =
                    size_t(std::to_chars(text, text + sizeof text, num).ptr - text);
                for (size_t k = numLen; k < numWidth; ++k)
                    out.Put(' ');
                for (size_t k = 0; k < numLen; ++k)
                    out.Put(uint16_t(uint8_t(text[k])));
                out.Put('/');
                const size_t denLen =
                    size_t(std::to_chars(text, text + sizeof text, den).ptr - text);
                for (size_t k = 0; k < denLen; ++k)
                    out.Put(uint16_t(uint8_t(text[k])));
                for (size_t k = denLen; k < f.denWidth; ++k)
                    out.Put(' ');
            }
            numberWritten = true;
            return;
        }
        // Plain digits; in a fraction section the first field writes the integer part only.
        // The texts are kept from call to call so that their storage is reused.
        thread_local std::string integer, decimals, padded;
        if (sec.has_fraction)
            Digits(std::floor(v), 0, &integer, &decimals);
        else
            Digits(v, f.decKinds.size(), &integer, &decimals);
        size_t lead = 0;
        while (lead < integer.size() && integer[lead] == '0')
            ++lead;
        integer.erase(0, lead);
        // A zero value shows one "0" even when the format has no '0' before the point, as in "#".
        if (v == 0 && integer.empty() &&
            std::find(f.intKinds.begin(), f.intKinds.end(), uint16_t('0')) == f.intKinds.end())
            integer = "0";
        PadInteger(integer, f.intKinds, &padded);
        PutGrouped(padded, ThousandsChar(locale), f.thousands, out);
        integerWritten = !integer.empty();
        if (f.point && !sec.has_fraction) {
            out.Put(dec);
            // Finds the last decimal that must show: a nonzero digit or one under '0'. 1.5 under
            // "0.0##" has decimals "500" and last = 1, giving "1.5". A zero between digits stays:
            // 1.05 under "0.##" keeps both places.
            size_t last = 0; // digits up to here are shown
            for (size_t k = 0; k < decimals.size(); ++k) {
                if (decimals[k] != '0' || f.decKinds[k] == '0')
                    last = k + 1;
            }
            for (size_t k = 0; k < f.decKinds.size(); ++k) {
                if (k < last)
                    out.Put(uint16_t(uint8_t(decimals[k])));
                else if (f.decKinds[k] == '0')
                    out.Put('0');
                else if (f.decKinds[k] == '?')
                    out.Put(' ');
            }
        }
        numberWritten = true;
    }

    // Walks the section, sending placeholder runs to Number and the rest to Literal. The first
    // field takes the whole number and later plain fields print nothing; one fraction field may
    // still follow the integer.
    void Run() {
        const uint16_t* s = sec.text;
        const size_t n = ucs2_len(s);
        for (size_t i = 0; i < n && !out.overflow;) {
            const uint16_t c = s[i];
            if (IsPlaceholder(c) || (c == '.' && i + 1 < n && IsPlaceholder(s[i + 1]))) {
                // Kept between calls so that its vectors reuse their storage; ScanField clears it.
                thread_local Field f;
                ScanField(s, n, i, f);
                if (!numberWritten || (f.fraction && !integerWrittenByFraction))
                    Number(f);
                if (f.fraction)
                    integerWrittenByFraction = true;
                i = f.end;
                continue;
            }
            if (c == '%') {
                // Writes the sign only; the value was multiplied by 100 before the renderer was
                // built.
                out.Put('%');
                ++i;
                continue;
            }
            if (MatchI(s, n, i, "General")) {
                PrintGeneral(v, locale, false, out);
                numberWritten = true;
                i += 7;
                continue;
            }
            const size_t used = Literal(s, n, i, out);
            // A unit that Literal does not know is skipped without output.
            i += used > 0 ? used : 1;
        }
    }
    // Set after the first fraction field, so that a second one prints nothing.
    bool integerWrittenByFraction = false;
};

/// A picture: only 0 # $ - + / ( ) : space and escapes, with a literal or escape among them.
bool IsPicture(const uint16_t* s) {
    // Both kinds are required: "00-00" is a picture, while "000" goes through the ordinary
    // renderer. Any other unit, such as a point, comma, '?' or quote, also rules it out.
    bool literal = false, digit = false;
    for (size_t i = 0; s[i] != 0; ++i) {
        const uint16_t c = s[i];
        if (c == '0' || c == '#') {
            digit = true;
        } else if (c == '\\') {
            // A backslash at the end is refused; stepping over the unit after it would carry the
            // loop past the terminator.
            if (s[i + 1] == 0)
                return false;
            ++i;
            literal = true;
        } else if (c == '$' || c == '-' || c == '+' || c == '/' || c == '(' || c == ')' ||
                   c == ':' || c == ' ') {
            literal = true;
        } else {
            return false;
        }
    }
    return literal && digit;
}

// Lays the digits of the integer part into the pattern from the right, so 5551234 under "000-0000"
// gives "555-1234".
void RenderPicture(double v, const uint16_t* s, Out& out) {
    thread_local std::string digits, unused;
    Digits(std::floor(v), 0, &digits, &unused);
    size_t lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == '0')
        ++lead;
    digits.erase(0, lead);
    // Zero contributes no digits, leaving '0' places to supply zeros and '#' places to vanish.
    if (digits == "0")
        digits.clear();
    if (digits.size() > kXlsFormattedMax) {
        out.overflow = true;
        return;
    }
    // Laid in from the right, then reversed.
    std::vector<uint16_t> rev;
    size_t next = digits.size();
    const size_t n = ucs2_len(s);
    for (size_t k = n; k-- > 0;) {
        const uint16_t c = s[k];
        // Walking backwards, an escaped unit is met before its backslash, so the unit to the left
        // is checked first. Otherwise an escaped '0' would take a digit.
        if (k > 0 && s[k - 1] == '\\') {
            rev.push_back(c);
            --k;
        } else if (c == '0') {
            rev.push_back(next > 0 ? uint16_t(digits[--next]) : uint16_t('0'));
        } else if (c == '#') {
            if (next > 0)
                rev.push_back(uint16_t(digits[--next]));
        } else {
            rev.push_back(c);
        }
    }
    // Digits beyond the pattern's places go in front: 12345 under "0-0" gives "1234-5".
    while (next > 0)
        rev.push_back(uint16_t(digits[--next]));
    for (size_t k = rev.size(); k-- > 0;)
        out.Put(rev[k]);
}

// A missing format and a lone "@" count as General, as does the word itself in any case.
bool IsGeneralText(const uint16_t* f) {
    static const char16_t kGeneral[] = u"GENERAL";
    if (f == nullptr || (f[0] == '@' && f[1] == 0))
        return true;
    size_t i = 0;
    for (; kGeneral[i] != 0; ++i) {
        // A shorter text differs at its terminator, so the loop does not read beyond it.
        if (AsciiUpper(f[i]) != uint16_t(kGeneral[i]))
            return false;
    }
    return f[i] == 0;
}

// Clearing the pointers makes a second call harmless, since free accepts null.
void FreeSections(xls_nf_section sections[2]) {
    for (int k = 0; k < 2; ++k) {
        std::free(sections[k].text);
        sections[k].text = nullptr;
    }
}

/// Percent signs outside quotes and escapes: each multiplies the value by 100.
int PercentSigns(const uint16_t* text) {
    int count = 0;
    bool quoted = false;
    // The unit after an escape is skipped only when it exists, so the pointer cannot step over the
    // terminator.
    for (const uint16_t* p = text; *p != 0; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && (*p == '\\' || *p == '_' || *p == '*') && p[1] != 0)
            ++p;
        else if (!quoted && *p == '%')
            ++count;
    }
    return count;
}

/// A format text read into its sections once. Grids print column after column through the same
/// few formats, so each thread keeps the last few it read.
struct ParsedFormat {
    std::vector<uint16_t> key; ///< the format text
    // These own the section texts. An entry must not be copied, because the copy's sections would
    // still point into the original's vectors.
    std::vector<uint16_t> texts[2];
    xls_nf_section sections[2]; ///< texts point into `texts`; null when absent
    size_t count = 0;           ///< sections of the whole text
    bool picture = false;       ///< the first section is a picture
    // One count for each section, as a format can have a percent sign in one and not in the other.
    int percents[2] = {0, 0};
};

/// The parsed form of format, or null when its sections cannot be copied.
const ParsedFormat* ParsedFormatOf(const uint16_t* format) {
    // Looks the text up among this thread's entries and on a miss overwrites them in turn. The
    // returned pointer belongs to the thread and is good until its slot is reused, so it should
    // not be kept beyond the current print.
    constexpr size_t kKept = 8;
    thread_local ParsedFormat kept[kKept];
    thread_local size_t next = 0;
    const size_t n = ucs2_len(format);
    for (ParsedFormat& entry : kept) {
        if (entry.key.size() == n && !entry.key.empty() &&
            std::memcmp(entry.key.data(), format, n * sizeof(uint16_t)) == 0)
            return &entry;
    }
    xls_nf_section sections[2];
    // Parsed into local sections first, so a failure leaves the stored entries as they were.
    if (xls_nf_parse_sections(format, sections) != kResultOk)
        return nullptr;
    ParsedFormat& entry = kept[next];
    next = (next + 1) % kKept;
    entry.key.assign(format, format + n);
    for (int k = 0; k < 2; ++k) {
        entry.sections[k] = sections[k];
        if (sections[k].text == nullptr) {
            entry.texts[k].clear();
            entry.percents[k] = 0;
            continue;
        }
        // The added 1 copies the terminator, which the renderers rely on. The section pointer is
        // set after the assignment because that may move the storage.
        entry.texts[k].assign(sections[k].text, sections[k].text + ucs2_len(sections[k].text) + 1);
        entry.sections[k].text = entry.texts[k].data();
        entry.percents[k] = PercentSigns(sections[k].text);
    }
    entry.count = Split(format, n).size();
    entry.picture = IsPicture(entry.sections[0].text);
    // The entry has its own copies by now; this frees the ones the parser allocated.
    FreeSections(sections);
    if (n == 0) // an empty text is read each time (no key can mark it)
        entry.key.clear();
    return &entry;
}

} // namespace nf_print
} // namespace
using namespace nf_print;

// Reads at most the first two sections of format; an absent one keeps a null text. On success the
// caller owns the texts and frees them with std::free; on failure nothing is left to free.
ResultCode xls_nf_parse_sections(const uint16_t* format, xls_nf_section out[2]) {
    out[0] = xls_nf_section();
    out[1] = xls_nf_section();
    const size_t n = ucs2_len(format);
    const auto spans = Split(format, n);
    for (size_t k = 0; k < 2 && k < spans.size(); ++k) {
        const ResultCode rc = ParseOne(format + spans[k].first, spans[k].second, &out[k]);
        if (rc != kResultOk) {
            FreeSections(out);
            return rc;
        }
    }
    return kResultOk;
}

// Expands x as a continued fraction and keeps the last convergent whose denominator is within
// bound. 0.5 goes through 0/1 to 1/2 and stops there.
void xls_nf_fraction_approx(double x, int32_t bound, int32_t* numerator, int32_t* denominator) {
    const bool negative = x < 0;
    if (negative)
        x = -x;
    if (bound < 1)
        bound = 1;
    // h1/k1 is the latest convergent and h2/k2 the one before. These starting values make the
    // first step produce the integer part over 1.
    int64_t h1 = 1, k1 = 0, h2 = 0, k2 = 1;
    double rest = x;
    int64_t bestH = 0, bestK = 1;
    // Negated so that a NaN also takes this branch. Values too large for the numerator become
    // 2147483647/1.
    if (!(x < 2147483647.0)) {
        bestH = 2147483647;
    } else {
        for (int step = 0; step < 64; ++step) {
            const double a = std::floor(rest);
            const int64_t ai = int64_t(a);
            const int64_t h = ai * h1 + h2, k = ai * k1 + k2;
            if (k > bound || h > 2147483647 || k > 2147483647) {
                // The best semiconvergent within the bound, when closer.
                if (k1 > 0) {
                    // t is the largest multiple that keeps the denominator within bound. For pi
                    // and a bound of 99, after 3/1 and 22/7 the next convergent is 333/106; t =
                    // (99 - 1) / 7 = 14 gives 311/99, which is closer than 22/7.
                    const int64_t t = (bound - k2) / k1;
                    if (t >= 1) {
                        const int64_t sh = t * h1 + h2, sk = t * k1 + k2;
                        if (sh <= 2147483647 && std::fabs(x - double(sh) / double(sk)) <
                                                    std::fabs(x - double(bestH) / double(bestK))) {
                            bestH = sh;
                            bestK = sk;
                        }
                    }
                }
                break;
            }
            h2 = h1;
            k2 = k1;
            h1 = h;
            k1 = k;
            bestH = h;
            bestK = k;
            const double frac = rest - a;
            // A remainder this small counts as an exact hit, and stopping here also avoids
            // dividing by zero.
            if (frac <= 1e-10)
                break;
            rest = 1.0 / frac;
        }
    }
    *numerator = int32_t(negative ? -bestH : bestH);
    *denominator = int32_t(bestK);
}

bool xls_nf_is_general(const uint16_t* format) {
    return IsGeneralText(format);
}

// Prints value through format into out, which must have room for kXlsFormattedMax units and a
// terminator, and returns the length without the terminator. Colour is reset first, even when out
// is null.
uint32_t xls_print_formatted_number(double value, bool date1904, const xls_locale* locale,
                                    const uint16_t* format, uint16_t* out, DRGBValue* colour) {
    if (colour != nullptr)
        *colour = DRGBValue{0, 0, 0, 0};
    if (out == nullptr)
        return 0;
    out[0] = 0;
    Out text;
    if (!std::isfinite(value)) {
        text.overflow = true;
    } else if (IsGeneralText(format)) {
        PrintGeneral(value, locale, true, text);
    } else {
        const ParsedFormat* parsed = ParsedFormatOf(format);
        // out already holds an empty string, so a format that cannot be read shows nothing.
        if (parsed == nullptr)
            return 0;
        const xls_nf_section* sections = parsed->sections;
        const size_t count = parsed->count;
        const xls_nf_section* chosen = &sections[0];
        double magnitude = value;
        bool minus = false;
        // A negative value uses the second section when there is one, without a sign, since that
        // section brings its own marks: "0;(0)" shows -5 as "(5)". With a single section "0" a
        // minus is added: "-5".
        if (value < 0) {
            magnitude = -value;
            // A second section that is just "@" does not take negative numbers; they stay with the
            // first.
            const bool secondAt = sections[1].text != nullptr && sections[1].text[0] == '@' &&
                                  sections[1].text[1] == 0;
            if (count >= 2 && !secondAt)
                chosen = &sections[1];
            else
                minus = !sections[0].has_date;
            // RenderDate rejects the restored negative value, which leads to the row of '#'.
            if (chosen == &sections[0] && sections[0].has_date)
                magnitude = value; // a date of a negative value cannot be shown
        }
        if (chosen->has_colour && colour != nullptr)
            *colour = DRGBValue{1, chosen->red, chosen->green, chosen->blue};
        // Written ahead of the section's literals, so -5 under "$0" reads "-$5".
        if (minus)
            text.Put('-');
        // Dates come first because their letters mean nothing to the number renderers. The picture
        // test was made on the first section alone, hence the comparison with it.
        if (chosen->has_date || chosen->has_elapsed) {
            RenderDate(magnitude, date1904, locale, *chosen, text);
        } else if (chosen == &sections[0] && parsed->picture) {
            RenderPicture(magnitude, chosen->text, text);
        } else {
            // One factor of 100 for each percent sign of the chosen section: 0.25 under "0%"
            // becomes 25 and prints "25%".
            for (int k = parsed->percents[chosen == &sections[0] ? 0 : 1]; k > 0; --k)
                magnitude *= 100;
            // Checked after the scaling, which may have carried the value over the limit or to
            // infinity.
            if (magnitude >= 1e250)
                text.overflow = true;
            else
                Renderer{magnitude, locale, *chosen, text}.Run();
        }
    }
    // What was written so far is discarded; the result is a full row of '#'.
    if (text.overflow) {
        for (uint32_t k = 0; k < kXlsFormattedMax; ++k)
            out[k] = '#';
        out[kXlsFormattedMax] = 0;
        return kXlsFormattedMax;
    }
    std::memcpy(out, text.units, text.len * sizeof(uint16_t));
    out[text.len] = 0;
    return text.len;
}

// Fits a General number into a width by giving up decimals and then turning to the scientific
// form. Other formats go to the overload above and ignore the width.
uint32_t xls_print_formatted_number(double value, bool date1904, uint32_t width,
                                    const biff_font* font, const xls_locale* locale,
                                    const uint16_t* format, uint16_t* out, DRGBValue* colour) {
    // A width of 0 means no limit. A null out is passed on as well, and the other overload returns
    // 0 for it.
    if (width == 0 || !IsGeneralText(format) || !std::isfinite(value) || out == nullptr)
        return xls_print_formatted_number(value, date1904, locale, format, out, colour);
    if (colour != nullptr)
        *colour = DRGBValue{0, 0, 0, 0};
    int family = FE_SANS;
    fe_match(font, &family, FE_SANS);
    fe_info info{};
    fe_font_info(family, &info);
    // Font heights are in twips, 20 to the point; without a font 10 points are assumed.
    const double points = font != nullptr ? font->height / 20.0 : 10.0;
    const double unitsPerEm = info.units_per_em > 0 ? info.units_per_em : 2048;
    // Converts the text's advance to points and compares it with width, which is therefore in
    // points too. Five units of a monospaced family at 10 points take 10 * 5 * 1229 / 2048, about
    // 30.005, so they need a width of 31.
    auto fits = [&](const Out& t) {
        return points * fe_string_width(family, t.units, t.len) / unitsPerEm <= double(width);
    };
    Out best;
    bool found = false;
    bool scientific = !GeneralFixed(value);
    if (!scientific) {
        // The text must be shorter than this: at most 11 units, or 12 with a minus sign.
        // 1234.56789012 has 13 units at 9 decimals and passes at 6, as "1234.56789", if the width
        // allows.
        const uint32_t longest = value < 0 ? 13 : 12;
        // Each attempt rounds the original value again, so errors do not build up from one length
        // to the next.
        for (int places = 9; places >= 0 && !found; --places) {
            Out t;
            PrintFixed(value, places, locale, t);
            best = t;
            found = t.len < longest && fits(t);
        }
        // Small numbers keep their whole digits; larger ones try the scientific form.
        if (!found && std::fabs(value) >= 100000)
            scientific = true;
        found = true;
    }
    if (scientific) {
        for (int places = 5; places >= 0; --places) {
            Out t;
            PrintScientific(value, places, true, locale, t);
            // Kept even when it does not fit. If no attempt fits, the form without decimals is
            // returned and may be wider than asked; this path writes no '#'.
            best = t;
            if (fits(t))
                break;
        }
    }
    std::memcpy(out, best.units, best.len * sizeof(uint16_t));
    out[best.len] = 0;
    return best.len;
}
