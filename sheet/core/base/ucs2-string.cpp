/*
 * Handles zero-terminated UCS-2 and narrow text: comparing, copying, unescaping, reading and
 * writing numbers, and holding text in small or growing buffers. The compare, copy and length
 * routines read a null source as empty text, while the duplicating ones hand null back. Storage
 * comes from the malloc family, so a text handed out here is released with free. A number read by
 * ucs2_tog passes as narrow bytes through a zuv_stack_str_t to std::from_chars. Both builders
 * reserve room before they write, and the UCS-2 builder's text gets its terminator when
 * ucs2_str_builder_str takes it.
 */
#include "sheet/core/base/ucs2-string.h"

#include "core/vstring.h"
#include "sheet/core/base/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Stands in for a null text, so that loops can read up to a terminator without testing the pointer
// again.
const uint16_t kUcs2Empty[1] = {0};

const uint16_t* Ucs2OrEmpty(const uint16_t* s) {
    return s ? s : kUcs2Empty;
}

// Accepts ASCII digits only; digits of other scripts do not count as numbers in the readers below.
bool Ucs2IsDigit(uint16_t u) {
    return u >= '0' && u <= '9';
}

// Folds ASCII letters only, whatever the process locale; bytes from 0x80 up pass unchanged, so
// UTF-8 sequences stay intact.
uint8_t AsciiUpper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

// The white space of the C locale's isspace, which strtod and strtoul skip.
bool CLocaleSpace(unsigned c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Refuses a unit count whose byte size would wrap size_t, which would otherwise yield a block far
// smaller than asked for. The block is uninitialised and is released with free.
uint16_t* Ucs2Alloc(size_t units) {
    if (units > SIZE_MAX / sizeof(uint16_t))
        return nullptr;
    return static_cast<uint16_t*>(std::malloc(units * sizeof(uint16_t)));
}

} // namespace

// ---- UCS-2 routines ----

size_t ucs2_len(const uint16_t* s) {
    size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// The destination needs room for the source and its terminator, and the two must not overlap
// because memcpy does the copying. A null source leaves an empty text.
uint16_t* ucs2_cpy(uint16_t* dst, const uint16_t* src) {
    size_t n = ucs2_len(src);
    std::memcpy(dst, Ucs2OrEmpty(src), (n + 1) * sizeof(uint16_t));
    return dst;
}

uint16_t* ucs2_cat(uint16_t* dst, const uint16_t* src) {
    ucs2_cpy(dst + ucs2_len(dst), src);
    return dst;
}

// Appends at most n units and then a terminator, so the destination needs its present length plus
// n plus 1 units. A source that ends earlier stops the copy.
uint16_t* ucs2_ncat(uint16_t* dst, const uint16_t* src, size_t n) {
    uint16_t* out = dst + ucs2_len(dst);
    for (size_t i = 0; src && i < n && src[i]; ++i)
        *out++ = src[i];
    *out = 0;
    return dst;
}

// Orders by the value of the 16-bit units: negative when a comes first, positive when b does. A
// shorter text comes before a longer one it begins, since its terminator is the smaller unit.
int ucs2_cmp(const uint16_t* a, const uint16_t* b) {
    a = Ucs2OrEmpty(a);
    b = Ucs2OrEmpty(b);
    for (size_t i = 0;; ++i) {
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
        if (!a[i])
            return 0;
    }
}

namespace {
// The n + 1 rule shared by ucs2_ncmp and ucs2_ncmpi: the unit after the first n takes part
// unless one of the texts ends there.
template <typename Map> int Ucs2NCompare(const uint16_t* a, const uint16_t* b, size_t n, Map map) {
    a = Ucs2OrEmpty(a);
    b = Ucs2OrEmpty(b);
    for (size_t i = 0;; ++i) {
        int ua = map(a[i]), ub = map(b[i]);
        // With n = 2, "ab" against "abc" gives 0, because one text ends exactly at index 2. "abc"
        // against "abd" still differs, because both have a unit there and it is compared. A text
        // that ends before index n gives the ordinary difference.
        if (!a[i] || !b[i])
            return i == n ? 0 : ua - ub;
        if (i == n || ua != ub)
            return ua - ub;
    }
}
} // namespace

int ucs2_ncmp(const uint16_t* a, const uint16_t* b, size_t n) {
    return Ucs2NCompare(a, b, n, [](uint16_t u) { return int(u); });
}

// The sign is the reverse of ucs2_cmp: positive when a comes before b, so "a" against "B" gives 66
// - 65 = 1. Callers that sort by the result must allow for this; a test for zero is unaffected.
int ucs2_cmpi(const uint16_t* a, const uint16_t* b) {
    a = Ucs2OrEmpty(a);
    b = Ucs2OrEmpty(b);
    for (size_t i = 0;; ++i) {
        int ua = ucs2_toupper(a[i]), ub = ucs2_toupper(b[i]);
        if (ua != ub)
            return ub - ua;
        if (!a[i])
            return 0;
    }
}

// Negated so that its sign agrees with ucs2_cmpi rather than with ucs2_ncmp.
int ucs2_ncmpi(const uint16_t* a, const uint16_t* b, size_t n) {
    return -Ucs2NCompare(a, b, n, [](uint16_t u) { return int(ucs2_toupper(u)); });
}

// Has the reversed sign of ucs2_cmpi. The bytes are read as unsigned, so those from 0x80 up rank
// above ASCII whether or not char is signed.
int zuv_cmpi(const char* a, const char* b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a ? a : "");
    const auto* pb = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (size_t i = 0;; ++i) {
        int ua = AsciiUpper(pa[i]), ub = AsciiUpper(pb[i]);
        if (ua != ub)
            return ub - ua;
        if (!pa[i])
            return 0;
    }
}

// ASCII, most of what formulas and names hold, is mapped here without a search of the case
// tables; the tables map it the same way.
uint16_t ucs2_toupper(uint16_t unit) {
    if (unit < 0x80)
        return unit >= 'a' && unit <= 'z' ? uint16_t(unit - 'a' + 'A') : unit;
    return VString::ToUpperUnit(unit);
}

uint16_t ucs2_tolower(uint16_t unit) {
    if (unit < 0x80)
        return unit >= 'A' && unit <= 'Z' ? uint16_t(unit - 'A' + 'a') : unit;
    return VString::ToLowerUnit(unit);
}

// Hashes exactly n units, zero units included, and keeps case apart, so texts that should match
// without regard to case must be folded first. The arithmetic wraps at 32 bits; a null text hashes
// like an empty one. For "a" the result is (5381 * 33) ^ 97 = 177604.
uint32_t ucs2_hash(const uint16_t* s, size_t n) {
    uint32_t h = 5381;
    for (size_t i = 0; s && i < n; ++i)
        h = (h * 33u) ^ s[i];
    return h;
}

uint16_t* ucs2_dup(const uint16_t* s) {
    return s ? ucs2_dupl(s, ucs2_len(s)) : nullptr;
}

// Copies exactly n units without looking for a terminator, so all n must be readable and zero
// units among them are kept. SIZE_MAX is refused because n + 1 would wrap to 0.
uint16_t* ucs2_dupl(const uint16_t* s, size_t n) {
    if (!s || n == SIZE_MAX)
        return nullptr;
    uint16_t* out = Ucs2Alloc(n + 1);
    if (!out)
        return nullptr;
    std::memcpy(out, s, n * sizeof(uint16_t));
    out[n] = 0;
    return out;
}

// Stops at the terminator or after n units, whichever comes first, so n may exceed the length and
// the source need not be terminated within n units.
uint16_t* ucs2_ndup(const uint16_t* s, size_t n) {
    if (!s)
        return nullptr;
    size_t len = 0;
    while (len < n && s[len])
        ++len;
    return ucs2_dupl(s, len);
}

// Duplicates the last n units: for "abcdef" and n = 2 the length is 6 and the copy starts at index
// 4, giving "ef". A larger n gives the whole text.
uint16_t* ucs2_rdup(const uint16_t* s, size_t n) {
    if (!s)
        return nullptr;
    size_t len = ucs2_len(s);
    size_t take = std::min(len, n);
    return ucs2_dupl(s + (len - take), take);
}

// The first unit, whatever it is, serves as the quote, and the text runs to its next unescaped
// occurrence. Returns the position after the closing quote, or null when the text is empty or
// unterminated or memory runs out. The caller owns the text in out, which is null after a failure;
// with a null out the quoted text is only skipped.
const uint16_t* ucs2_cpy_unescape(uint16_t** out, const uint16_t* src) {
    if (out)
        *out = nullptr;
    if (!src || !src[0])
        return nullptr;
    const uint16_t quote = src[0];
    // First find the closing quote, so that nothing is allocated for an unterminated text.
    size_t i = 1;
    for (;; ++i) {
        if (!src[i])
            return nullptr;
        // A backslash takes the next unit with it, so an escaped quote does not close the text.
        // One right before the terminator is refused, as stepping over it would read past the end.
        if (src[i] == '\\') {
            if (!src[i + 1])
                return nullptr;
            ++i;
            continue;
        }
        if (src[i] == quote)
            break;
    }
    const uint16_t* after = src + i + 1;
    if (!out)
        return after;
    // Sized by the whole source, which is enough because unescaping never lengthens the text.
    uint16_t* copy = Ucs2Alloc(ucs2_len(src) + 1);
    if (!copy)
        return nullptr;
    size_t n = 0;
    for (size_t j = 1; j < i; ++j) {
        // The scan above made sure that a unit follows the backslash inside the quotes, so this
        // step stays before the closing quote.
        if (src[j] == '\\')
            ++j;
        copy[n++] = src[j];
    }
    copy[n] = 0;
    *out = copy;
    return after;
}

// The size counts units of the destination, terminator included. A longer result is cut to size -
// 1 units and still returns 0; -1 means that the working buffer could not be allocated. Bytes are
// widened one by one without decoding, so a two-byte UTF-8 character becomes two units.
int ucs2_sprintf(uint16_t* dst, size_t size, const char* format, ...) {
    if (!dst || size == 0)
        return 0;
    char* narrow = static_cast<char*>(std::malloc(size));
    if (!narrow)
        return -1;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(narrow, size, format, args);
    va_end(args);
    // After a formatting error the buffer's content is not to be relied on, so the result becomes
    // an empty text.
    if (written < 0)
        narrow[0] = 0;
    size_t i = 0;
    for (; i + 1 < size && narrow[i]; ++i)
        dst[i] = uint8_t(narrow[i]);
    dst[i] = 0;
    std::free(narrow);
    return 0;
}

// ---- numbers ----

ResultCode ucs2_tol(const uint16_t* s, const uint16_t** end, int32_t* value) {
    if (!s)
        return kErrFailed;
    const uint16_t* p = s;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    for (; Ucs2IsDigit(*p); ++p) {
        int digit = *p - '0';
        // Digits are subtracted for a negative number, so the range check sees the signed value
        // and -2147483648 is accepted while 2147483648 fails. Checking after each digit also keeps
        // the 64-bit value from overflowing on a long run.
        v = negative ? v * 10 - digit : v * 10 + digit;
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return kErrFailed;
    }
    if (end)
        *end = p;
    if (value)
        *value = int32_t(v);
    return kResultOk;
}

namespace {

// One unit of the text as the narrow byte the float scanner sees. Units outside ASCII become a
// byte that no number contains, so that no unit is taken for the digit in its low byte.
char TogNarrow(uint16_t u, bool comma) {
    if (u == 0 || u >= 0x80)
        return 0;
    // With a decimal comma, the comma is handed on as the point that from_chars expects, and a
    // real point stops the scan: "1.234,5" reads as 1, with the end at the point.
    if (comma) {
        if (u == '.')
            return 0; // ends the number
        if (u == ',')
            return '.';
    }
    return char(u);
}

bool TogDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Answers kUcs2NoDigits, with both outputs untouched, when the text is null or has no digit
// anywhere. A digit further on does not ensure a conversion: "abc1" succeeds with 0 and the end at
// its start.
ResultCode ucs2_tog(const uint16_t* s, const uint16_t** end, double* value, bool comma) {
    if (!s || std::none_of(s, s + ucs2_len(s), Ucs2IsDigit))
        return kUcs2NoDigits;
    auto at = [&](size_t i) { return TogNarrow(s[i], comma); };
    // The decimal form strtod accepts in the C locale: white space, sign, digits with at most
    // one point (at least one digit), then an exponent when digits follow its letter.
    size_t i = 0;
    while (at(i) && CLocaleSpace(uint8_t(at(i))))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }
    size_t mantissaStart = i;
    // These counts matter only if the conversion goes out of range; they then tell a huge number
    // from a tiny one.
    size_t mantissaDigits = 0, intDigits = 0, leadingFractionZeros = 0;
    bool seenPoint = false, seenNonZero = false;
    for (;; ++i) {
        char c = at(i);
        if (TogDigit(c)) {
            ++mantissaDigits;
            if (c != '0')
                seenNonZero = true;
            // Leading zeros of the integer part are not counted: "0012.5" has two integer digits,
            // and "0.001" has none but two leading fraction zeros.
            if (!seenPoint && seenNonZero)
                ++intDigits;
            else if (seenPoint && !seenNonZero)
                ++leadingFractionZeros;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) { // no conversion: strtod answers 0 and the start of the text
        if (end)
            *end = s;
        if (value)
            *value = 0.0;
        return kResultOk;
    }
    // The number ends here unless digits follow the exponent letter, so "1e" and "1e+" read as 1
    // with the end at the letter.
    size_t stop = i;
    int64_t exponent = 0;
    if (at(i) == 'e' || at(i) == 'E') {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (at(j) == '+' || at(j) == '-') {
            negativeExponent = at(j) == '-';
            ++j;
        }
        if (TogDigit(at(j))) {
            // The cap keeps a long run of exponent digits from overflowing, and is still far
            // beyond what a double can hold.
            for (; TogDigit(at(j)); ++j)
                exponent = std::min<int64_t>(exponent * 10 + (at(j) - '0'), 1000000000);
            if (negativeExponent)
                exponent = -exponent;
            stop = j;
        }
    }
    // The number without its sign, as narrow text, in a working string of the engine's kind.
    zuv_stack_str_t work;
    // Must come before zuv_stack_create, which releases whatever the struct seems to hold.
    zuv_stack_init(&work);
    size_t len = stop - mantissaStart;
    if (len > UINT32_MAX - 1)
        return kErrNoMemory;
    OSTX_TRY(zuv_stack_create(&work, uint32_t(len), true));
    char* text = zuv_stack_utf8(&work);
    for (size_t k = 0; k < len; ++k)
        text[k] = at(mantissaStart + k);
    text[len] = 0;
    double v = 0.0;
    // from_chars ignores the locale and takes neither leading white space nor a plus sign, which
    // is why the text starts at the mantissa and the sign is applied afterwards.
    auto [ptr, ec] = std::from_chars(text, text + len, v, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity (strtod's HUGE_VAL), too small zero.
        int64_t magnitude =
            seenNonZero
                ? (intDigits ? int64_t(intDigits) : -int64_t(leadingFractionZeros)) + exponent
                : 0;
        // The sum estimates the position of the first nonzero digit. "1e400" gives 1 + 400 = 401
        // and so infinity; "0.001e-400" gives -2 - 400 = -402 and so zero.
        v = magnitude > 0 ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        v = 0.0;
    }
    zuv_stack_free(&work);
    // Negating the result rather than the text also keeps the sign of zero, so "-0" gives negative
    // zero.
    if (value)
        *value = negative ? -v : v;
    if (end)
        *end = s + stop;
    return kResultOk;
}

// Checks which characters occur, not their order: after an optional sign, digits, decimal marks
// and exponent letters may mix freely, so "1.2.3" passes. Use ucs2_tog for the value and for where
// the number really ends.
bool ucs2_is_number(const uint16_t* s, bool comma) {
    if (!s)
        return false;
    const uint16_t decimal = comma ? ',' : '.';
    const uint16_t* p = s;
    while (*p == ' ')
        ++p;
    if (*p != '+' && *p != '-' && !Ucs2IsDigit(*p))
        return false;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    for (; *p; ++p) {
        if (Ucs2IsDigit(*p))
            digits = true;
        else if (*p != decimal && *p != 'e' && *p != 'E')
            break;
    }
    while (*p == ' ')
        ++p;
    // A sign alone (or with only points and exponent letters) holds no number.
    return *p == 0 && digits;
}

// Returns the number of digits without the terminator. The destination needs up to 11 units, as
// 4294967295 has ten digits.
uint32_t uni_printf_uint32(uint16_t* dst, uint32_t value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    uint32_t n = uint32_t(result.ptr - digits);
    for (uint32_t i = 0; i < n; ++i)
        dst[i] = uint8_t(digits[i]);
    dst[n] = 0;
    return n;
}

// Follows strtoul without depending on the locale, but leaves errno alone. An invalid base or a
// text without digits gives 0 with the end at the start of the text.
unsigned long zuv_strtoul(const char* text, const char** end, int base) {
    if (end)
        *end = text;
    if (!text || base < 0 || base == 1 || base > 36)
        return 0;
    const char* p = text;
    while (CLocaleSpace(uint8_t(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    auto digitOf = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z')
            return c - 'A' + 10;
        return 99;
    };
    // The prefix counts only when a hexadecimal digit follows. In base 0, "0x1F" gives 31, while
    // "0xg" falls to base 8, reads the 0 and ends at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        digitOf(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const unsigned long max = std::numeric_limits<unsigned long>::max();
    unsigned long v = 0;
    bool overflow = false, any = false;
    for (; digitOf(*p) < base; ++p) {
        any = true;
        unsigned long d = static_cast<unsigned long>(digitOf(*p));
        // Tests before multiplying whether v * base + d would pass the maximum. The loop goes on
        // after an overflow so that the end lies behind the whole run of digits.
        if (v > (max - d) / unsigned(base))
            overflow = true;
        else
            v = v * unsigned(base) + d;
    }
    if (!any)
        return 0;
    if (end)
        *end = p;
    if (overflow)
        return max;
    // A minus sign wraps as in strtoul, so "-1" gives the largest unsigned long. Overflow was
    // answered above, whatever the sign.
    return negative ? 0 - v : v;
}

// The destination needs 21 bytes: -9223372036854775808 takes 20 characters, and the terminator
// follows.
size_t zuv_printf_int64(char* dst, int64_t value) {
    auto result = std::to_chars(dst, dst + 20, value);
    *result.ptr = 0;
    return size_t(result.ptr - dst);
}

// ---- inline string ----

namespace {
// Kind and size alone tell where the text lies; no flag is stored, so neither may change without
// moving the text. A size equal to the inline capacity already goes to the heap, because the
// terminator needs a place too.
bool ZuvStackOnHeap(const zuv_stack_str_t* s) {
    return s->kind == kZuvStackNarrow ? s->size >= kZuvStackInlineBytes
                                      : s->size >= kZuvStackInlineUnits;
}
} // namespace

// Only resets the fields and releases nothing: meant for a fresh struct, since on one that holds
// heap text it would leak that text.
zuv_stack_str_t* zuv_stack_init(zuv_stack_str_t* s) {
    s->kind = kZuvStackNarrow;
    s->size = 0;
    std::memset(&s->area, 0, sizeof(s->area));
    return s;
}

// Gives zeroed room for size characters and a terminator, dropping the old text. The new storage
// is obtained before the old is released, so a failed allocation leaves the string as it was.
ResultCode zuv_stack_create(zuv_stack_str_t* s, uint32_t size, bool narrow) {
    if (!s)
        return kErrMissingObject;
    zuv_stack_str_t next;
    next.kind = narrow ? kZuvStackNarrow : kZuvStackUcs2;
    next.size = size;
    std::memset(&next.area, 0, sizeof(next.area));
    if (ZuvStackOnHeap(&next)) {
        size_t bytes = (size_t(size) + 1) * (narrow ? 1 : 2);
        next.area.heap = std::calloc(bytes, 1);
        if (!next.area.heap)
            return kErrNoMemory;
    }
    zuv_stack_free(s);
    *s = next;
    return kResultOk;
}

// The text must not lie in the string's own storage, which is released before the copy. The byte
// count serves for UCS-2 too, since a UTF-8 sequence never decodes to more units than it has
// bytes.
ResultCode zuv_stack_create_from_utf8(zuv_stack_str_t* s, const char* text, bool narrow) {
    if (!text)
        return zuv_stack_create(s, 0, narrow);
    size_t bytes = std::strlen(text);
    if (bytes >= UINT32_MAX)
        return kErrFailed;
    OSTX_TRY(zuv_stack_create(s, uint32_t(bytes), narrow));
    if (narrow)
        std::memcpy(zuv_stack_utf8(s), text, bytes + 1);
    else
        utf8_to_ucs2(zuv_stack_ucs2(s), text);
    return kResultOk;
}

// Here the size is room, not the length of the text: four per unit, more than the three UTF-8
// bytes that one 16-bit unit can need. The limit above keeps that product within 32 bits. As with
// the UTF-8 form, the source must not lie in the string itself.
ResultCode zuv_stack_create_from_ucs2(zuv_stack_str_t* s, const uint16_t* text, bool narrow) {
    if (!text)
        return zuv_stack_create(s, 0, narrow);
    size_t units = ucs2_len(text);
    if (units >= UINT32_MAX / 4)
        return kErrFailed;
    OSTX_TRY(zuv_stack_create(s, uint32_t(units * 4), narrow));
    if (narrow)
        ucs2n_to_utf8(zuv_stack_utf8(s), text, units);
    else
        std::memcpy(zuv_stack_ucs2(s), text, (units + 1) * sizeof(uint16_t));
    return kResultOk;
}

// Answers null when the string holds the other kind. For short text the pointer leads into the
// struct itself, so it goes stale when the struct is moved or copied, created anew or freed.
char* zuv_stack_utf8(zuv_stack_str_t* s) {
    if (!s || s->kind != kZuvStackNarrow)
        return nullptr;
    return ZuvStackOnHeap(s) ? static_cast<char*>(s->area.heap) : s->area.narrow;
}

uint16_t* zuv_stack_ucs2(zuv_stack_str_t* s) {
    if (!s || s->kind != kZuvStackUcs2)
        return nullptr;
    return ZuvStackOnHeap(s) ? static_cast<uint16_t*>(s->area.heap) : s->area.units;
}

const uint16_t* zuv_stack_ucs2(const zuv_stack_str_t* s) {
    return zuv_stack_ucs2(const_cast<zuv_stack_str_t*>(s));
}

// Leaves an empty narrow string, so a second call does no harm and the struct can be used again.
void zuv_stack_free(zuv_stack_str_t* s) {
    if (!s)
        return;
    if (ZuvStackOnHeap(s))
        std::free(s->area.heap);
    zuv_stack_init(s);
}

// ---- counted narrow string ----

zuv_str8_t* str8_new(uint32_t length) {
    auto* s = static_cast<zuv_str8_t*>(std::malloc(size_t(length) + 5));
    if (!s)
        return nullptr;
    s->use_count = 1;
    s->text[0] = 0;
    return s;
}

zuv_str8_t* str8_dup(const char* text) {
    if (!text)
        return nullptr;
    size_t len = std::strlen(text);
    if (len >= UINT32_MAX - 5)
        return nullptr;
    zuv_str8_t* s = str8_new(uint32_t(len));
    if (s)
        std::memcpy(s->text, text, len + 1);
    return s;
}

// The caller's pointer becomes null only when the last use ends; while other uses remain it keeps
// its value, though this owner must no longer rely on it.
void str8_unuse(zuv_str8_t** s) {
    if (!s || !*s)
        return;
    if (--(*s)->use_count == 0) {
        std::free(*s);
        *s = nullptr;
    }
}

// ---- narrow builder ----

ResultCode sb_reserve_min(string_builder_t* b, uint32_t n) {
    if (!b)
        return kErrMissingObject;
    // The strict comparison leaves a byte beyond the n asked for, which holds the terminator after
    // an append. The sum is taken in 64 bits so that it cannot wrap.
    if (uint64_t(b->length) + n < b->capacity)
        return kResultOk;
    uint64_t capacity = uint64_t(b->capacity) + std::max<uint32_t>(n, 1024);
    if (capacity > UINT32_MAX)
        return kErrFailed;
    // The result goes to a separate variable because a failed realloc leaves the old block valid
    // and still owned by the builder.
    char* grown = static_cast<char*>(std::realloc(b->data, size_t(capacity)));
    if (!grown)
        return kErrNoMemory;
    b->data = grown;
    b->capacity = uint32_t(capacity);
    return kResultOk;
}

ResultCode sb_add(string_builder_t* b, const char* bytes, uint32_t n) {
    // The reserve below asks for n + 1 to include the terminator, which would wrap to 0 for this
    // value.
    if (n == UINT32_MAX)
        return kErrFailed;
    OSTX_TRY(sb_reserve_min(b, n + 1));
    if (n)
        std::memcpy(b->data + b->length, bytes, n);
    b->length += n;
    b->data[b->length] = 0;
    return kResultOk;
}

ResultCode sb_add(string_builder_t* b, const char* text) {
    if (!text)
        return kResultOk;
    size_t len = std::strlen(text);
    if (len >= UINT32_MAX)
        return kErrFailed;
    return sb_add(b, text, uint32_t(len));
}

// Writes no terminator, unlike the appends of whole texts, though the reserve leaves room for one.
ResultCode sb_add(string_builder_t* b, char c) {
    OSTX_TRY(sb_reserve_min(b, 1));
    b->data[b->length++] = c;
    return kResultOk;
}

void sb_free(string_builder_t* b) {
    if (!b)
        return;
    std::free(b->data);
    b->data = nullptr;
    b->capacity = b->length = 0;
}

// ---- UCS-2 builder ----

namespace {

// Makes room for an append of `adds` units, reserving `need` by the builder's growth rule.
// Fails without change when the text would pass the builder's limit.
ResultCode Ucs2BuilderRoom(ucs2_str_builder* b, size_t need, size_t adds) {
    if (!b)
        return kErrMissingObject;
    // Tested against the units really added, not the more generous reserve, so an append that just
    // fits the limit is still accepted.
    if (b->length + adds > kUcs2BuilderMaxUnits)
        return kErrFailed;
    size_t grow;
    if (need <= kUcs2BuilderStep) {
        // Only a small append can use the present room; one above the step gets a new block in any
        // case. No unit is kept for a terminator.
        if (b->length + need <= b->capacity && (b->buffer || need == 0))
            return kResultOk;
        grow = kUcs2BuilderStep;
    } else {
        grow = need + kUcs2BuilderStep;
    }
    // The cap cannot cut below what the append writes, since length plus adds was checked against
    // the same limit.
    size_t capacity = std::min<size_t>(size_t(b->capacity) + grow, kUcs2BuilderMaxUnits);
    uint16_t* next = Ucs2Alloc(capacity);
    if (!next)
        return kErrNoMemory;
    if (b->buffer)
        std::memcpy(next, b->buffer, b->length * sizeof(uint16_t));
    std::free(b->buffer);
    b->buffer = next;
    b->capacity = uint16_t(capacity);
    return kResultOk;
}

} // namespace

// Overwrites the fields without releasing an earlier buffer, so a builder in use must be destroyed
// first.
ResultCode ucs2_str_builder_init(ucs2_str_builder* b) {
    if (!b)
        return kErrMissingObject;
    auto* buffer = static_cast<uint16_t*>(std::calloc(kUcs2BuilderStep, sizeof(uint16_t)));
    if (!buffer)
        return kErrNoMemory;
    b->buffer = buffer;
    b->length = 0;
    b->capacity = uint16_t(kUcs2BuilderStep);
    return kResultOk;
}

ResultCode ucs2_str_builder_reserve_min(ucs2_str_builder* b, uint32_t n) {
    if (!b)
        return kErrMissingObject;
    if (size_t(b->length) + n < b->capacity && b->buffer)
        return kResultOk;
    if (size_t(b->length) + n > kUcs2BuilderMaxUnits)
        return kErrFailed;
    // Growth counts from the length here, not from the capacity as in Ucs2BuilderRoom. For n above
    // the step the block holds exactly n further units, so a caller who needs a terminator must
    // include it in n.
    size_t capacity = std::min<size_t>(size_t(b->length) + std::max<uint32_t>(n, kUcs2BuilderStep),
                                       kUcs2BuilderMaxUnits);
    auto* grown = static_cast<uint16_t*>(std::realloc(b->buffer, capacity * sizeof(uint16_t)));
    if (!grown)
        return kErrNoMemory;
    b->buffer = grown;
    b->capacity = uint16_t(capacity);
    return kResultOk;
}

ResultCode ucs2_str_builder_append(ucs2_str_builder* b, const uint16_t* s) {
    return ucs2_str_builder_append_n(b, s, SIZE_MAX);
}

// Appends up to n units or to the terminator; a null text adds nothing. The text must not lie in
// the builder's own buffer, which may be freed before the copy.
ResultCode ucs2_str_builder_append_n(ucs2_str_builder* b, const uint16_t* s, size_t n) {
    if (!b)
        return kErrMissingObject;
    if (!s)
        return kResultOk;
    if (b->buffer) {
        // Most appends are short and fit: copied as their end is looked for. One that ends
        // within a step and the room left takes no growth below either; past that, the copy
        // so far lies beyond the length, and the way below starts over.
        const size_t bound =
            std::min({n, size_t(b->capacity) - b->length, size_t(kUcs2BuilderStep)});
        uint16_t* to = b->buffer + b->length;
        size_t i = 0;
        for (; i < bound && s[i]; ++i)
            to[i] = s[i];
        // The test for n comes first, so that a text without a terminator is not read past its n
        // units.
        if (i == n || s[i] == 0) {
            b->length = uint16_t(b->length + i);
            return kResultOk;
        }
    }
    size_t need = 0;
    while (need < n && s[need])
        ++need;
    OSTX_TRY(Ucs2BuilderRoom(b, need, need));
    if (need)
        std::memcpy(b->buffer + b->length, s, need * sizeof(uint16_t));
    b->length = uint16_t(b->length + need);
    return kResultOk;
}

// Sixteen units are enough: the longest 32-bit value, -2147483648, takes eleven characters and a
// terminator.
ResultCode ucs2_str_builder_append_int(ucs2_str_builder* b, int value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    uint16_t units[16];
    size_t n = size_t(result.ptr - digits);
    for (size_t i = 0; i < n; ++i)
        units[i] = uint8_t(digits[i]);
    units[n] = 0;
    return ucs2_str_builder_append(b, units);
}

// Wraps the text in the quote, puts a backslash before double quotes and backslashes, and doubles
// apostrophes, whichever quote is used. A null text gives just the two quotes.
ResultCode ucs2_str_builder_append_escaped(ucs2_str_builder* b, const uint16_t* s, uint16_t quote) {
    if (!b)
        return kErrMissingObject;
    size_t units = ucs2_len(s);
    size_t apostrophes = 0, escapes = 0;
    for (size_t i = 0; i < units; ++i) {
        if (s[i] == '\'')
            ++apostrophes;
        else if (s[i] == '"' || s[i] == '\\')
            ++escapes;
    }
    size_t need = (units + 1) * 2 + 2 * apostrophes;
    // The exact number of units written: for it's in apostrophes, 4 units, 2 quotes and 1 doubled
    // apostrophe make 7. The need above is 12 here and never less than this count, so the writes
    // below stay within the room.
    size_t adds = units + 2 + apostrophes + escapes;
    OSTX_TRY(Ucs2BuilderRoom(b, need, adds));
    uint16_t* out = b->buffer + b->length;
    *out++ = quote;
    for (size_t i = 0; i < units; ++i) {
        if (s[i] == '"' || s[i] == '\\')
            *out++ = '\\';
        else if (s[i] == '\'')
            *out++ = '\'';
        *out++ = s[i];
    }
    *out++ = quote;
    b->length = uint16_t(b->length + adds);
    return kResultOk;
}

// Returns a terminated text that the caller frees, or null when memory runs out.
uint16_t* ucs2_str_builder_str(ucs2_str_builder* b) {
    if (!b)
        return nullptr;
    // With exactly one unit spare, the buffer itself is terminated and handed over, leaving the
    // builder empty. Otherwise the caller gets a copy and the builder keeps its text, so callers
    // cannot count on either state and must still destroy the builder.
    if (b->buffer && size_t(b->capacity) == size_t(b->length) + 1) {
        uint16_t* text = b->buffer;
        text[b->length] = 0;
        b->buffer = nullptr;
        b->length = 0;
        b->capacity = 0;
        return text;
    }
    uint16_t* copy = Ucs2Alloc(size_t(b->length) + 1);
    if (!copy)
        return nullptr;
    if (b->length)
        std::memcpy(copy, b->buffer, b->length * sizeof(uint16_t));
    copy[b->length] = 0;
    return copy;
}

// Clears the fields after the release, so a second call does no harm and later appends start with
// a new buffer.
void ucs2_str_builder_destroy(ucs2_str_builder* b) {
    if (!b)
        return;
    std::free(b->buffer);
    b->buffer = nullptr;
    b->length = 0;
    b->capacity = 0;
}
