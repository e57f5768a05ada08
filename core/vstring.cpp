// VString: conversions, character stepping, case mapping, comparison and search of the engines'
// text type. Conversions are done here, from the code-page tables below; UTF-8 follows RFC 3629.
#include "core/vstring.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/unicode-case-imp.h"
#include "core/utf16.h"

namespace {

// The substitute is plain ASCII, so it takes one byte in each narrow target and is also a legal
// input character. Code that must tell a real '_' from a failed conversion has to look at the
// source byte as well, as NextNarrowValue does.
constexpr uint16_t kSubstitute = 0x5F;      // '_': what a character the target cannot hold becomes
constexpr uint32_t kMaxBytes = 0xFFFFFFFDu; // text plus a two-byte terminator fits 32 bits

// Windows-1252 bytes 0x80..0xFF. The five bytes the code page leaves undefined read as '_'.
constexpr uint16_t kWin1252High[128] = {
    0x20AC, 0x005F, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x005F, 0x017D, 0x005F, 0x005F, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x005F, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Mac OS Roman bytes 0x80..0xFF (every byte is defined).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// kUpperRuns and kLowerRuns: core/unicode-case-imp.h (tools/gen_case_tables.py).

uint16_t MapCase(const CaseRun* runs, size_t count, uint16_t ch) {
    // Binary search for the first run whose last is not below ch. It needs the runs sorted in
    // ascending order without overlap. If ch lies past the final run or in a gap before the run
    // found, the unit has no mapping and comes back unchanged.
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (runs[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == count || ch < runs[lo].first)
        return ch;
    const CaseRun& r = runs[lo];
    // A run with step 2 covers alternate units, the ones between being the other case. If such a
    // run starts at 0x0100, then 0x0102 is at an even distance and is mapped, while 0x0101 is at
    // an odd distance and stays as it is.
    if (r.step == 2 && ((ch - r.first) & 1) != 0)
        return ch;
    return static_cast<uint16_t>(ch + r.delta);
}

bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence (RFC 3629); 0 when the bytes at p are not one.
unsigned DecodeUTF8Strict(const uint8_t* p, size_t available, uint32_t* cp) {
    // *cp is written only on success, so a caller must test for a result of 0 before it uses the
    // value.
    if (available == 0)
        return 0;
    uint8_t b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    unsigned len;
    uint32_t value;
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of characters below
    // 0x80; 0x80..0xBF are continuation bytes and fall to the refusal at the end.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong below U+0800
        else if (b0 == 0xED)
            hi = 0x9F; // encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong below U+10000
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so p[1] is read only when the whole sequence is there. The
    // narrowed lo and hi refuse overlong forms, surrogates and values past U+10FFFF by the second
    // byte alone.
    if (available < len || p[1] < lo || p[1] > hi)
        return 0;
    // Each continuation byte adds six bits below those already held: E2 82 AC starts with 2,
    // becomes 0x82 after the second byte and 0x20AC after the third.
    for (unsigned i = 1; i < len; ++i) {
        if (!IsContinuation(p[i]))
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    *cp = value;
    return len;
}

bool IsDBCSLead(uint8_t b, VString::EncodeType e) {
    switch (e) {
    // The gap 0xA0..0xDF holds single-byte characters in this code page, so these bytes must not
    // swallow the byte after them. Trail bytes are not checked here or by the callers.
    case VString::kEncodeCP932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case VString::kEncodeCP936:
    case VString::kEncodeCP950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

bool IsDBCS(VString::EncodeType e) {
    return e == VString::kEncodeCP932 || e == VString::kEncodeCP936 || e == VString::kEncodeCP950;
}

// Bytes of the narrow character at p and the UTF-16 units it stands for. UTF-8 never fails (a
// bad byte is one '_'); the code pages follow their lead bytes (a lead without its trail byte
// is one character); tags without an encoding of their own (8..10) step only over ASCII.
// 0 when the text cannot be stepped.
unsigned StepNarrow(const uint8_t* p, size_t available, VString::EncodeType e, unsigned* units) {
    *units = 1;
    if (available == 0)
        return 0;
    // A malformed byte counts as one byte and one unit, which matches the single '_' that
    // DecodeToUnits makes of it. A four-byte sequence counts as two units because positions in
    // UTF-8 text are UTF-16 positions.
    if (e == VString::kEncodeUTF8) {
        uint32_t cp;
        unsigned len = DecodeUTF8Strict(p, available, &cp);
        if (len == 0)
            return 1;
        if (cp > 0xFFFF)
            *units = 2;
        return len;
    }
    // A lead byte at the very end of the text has no trail byte to take, so it steps as one byte
    // and the caller does not run past its range.
    if (IsDBCS(e))
        return (IsDBCSLead(p[0], e) && available >= 2) ? 2 : 1;
    // With UTF-8 and the double-byte pages dealt with, what is left here are multi-byte tags whose
    // character lengths are not known; from 0x80 up the answer is 0 and the caller must decide how
    // to go on.
    if (VString::IsMultiByteEncoding(e))
        return p[0] < 0x80 ? 1 : 0;
    return 1;
}

// Marks a value that stands for bytes, not a character: it never folds and never equals a
// Unicode value.
constexpr uint32_t kOpaque = 0x80000000u;

// The character at p of narrow text as a comparable value: a Unicode code point for the
// encodings that define one, an opaque value otherwise. Answers the bytes taken (at least 1
// while bytes remain).
unsigned NextNarrowValue(const uint8_t* p, size_t available, VString::EncodeType e,
                         uint32_t* value) {
    // The first byte is read before available is looked at, so callers must have at least one byte
    // left.
    uint8_t b = p[0];
    switch (e) {
    case VString::kEncodeWindows1252:
    case VString::kEncodeWindows1252Suits:
        *value = VString::ConvertCharWinToUnicode(b, e);
        // A byte the code page leaves undefined also reads as '_'. Marking it opaque keeps 0x81
        // (0x80000081) from matching a real underscore or another undefined byte such as 0x8F.
        if (*value == kSubstitute && b != kSubstitute)
            *value = kOpaque | b;
        return 1;
    case VString::kEncodeMacRoman:
        *value = VString::ConvertCharMacToUnicode(b);
        return 1;
    case VString::kEncodeUTF8: {
        unsigned len = DecodeUTF8Strict(p, available, value);
        if (len == 0) {
            *value = kOpaque | b;
            return 1;
        }
        return len;
    }
    default:
        // Lead and trail are packed into one opaque value: 0x83 0x41 gives 0x80008341. The trail
        // byte 0x41 is thus not taken for the letter 'A' and is not folded.
        if (IsDBCS(e) && IsDBCSLead(b, e) && available >= 2) {
            *value = kOpaque | (uint32_t(b) << 8) | p[1];
            return 2;
        }
        *value = b < 0x80 ? b : (kOpaque | b);
        return 1;
    }
}

// Opaque values and code points above U+FFFF are outside the 16-bit range of FoldUnit and pass
// through unchanged, so they match only themselves.
uint32_t FoldValue(uint32_t v) {
    if (v <= 0xFFFF && !IsSurrogate(v))
        return VString::FoldUnit(static_cast<uint16_t>(v));
    return v;
}

// Reading byte by byte gives the unit's value whatever the machine's byte order and puts no
// alignment demand on p. A tag other than UTF-16BE is read as little-endian.
uint16_t ReadUnit(const char* p, VString::EncodeType e) {
    auto* b = reinterpret_cast<const uint8_t*>(p);
    return e == VString::kEncodeUTF16BE ? uint16_t((b[0] << 8) | b[1])
                                        : uint16_t(b[0] | (b[1] << 8));
}

// The inverse of ReadUnit; both must agree on which tag means the high byte first, since texts are
// read and rewritten in place with the pair.
void WriteUnit(char* p, uint16_t u, VString::EncodeType e) {
    if (e == VString::kEncodeUTF16BE) {
        p[0] = char(u >> 8);
        p[1] = char(u & 0xFF);
    } else {
        p[0] = char(u & 0xFF);
        p[1] = char(u >> 8);
    }
}

int Sign(long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Orders two UTF-16 texts given as bytes in their byte orders.
int CompareUnits(const char* a, size_t aUnits, VString::EncodeType ae, const char* b, size_t bUnits,
                 VString::EncodeType be, bool matchCase) {
    // The order is by UTF-16 unit, not by code point: a surrogate pair starts at 0xD800..0xDBFF
    // and so sorts before U+E000..U+FFFF. When one text is the beginning of the other, the shorter
    // one sorts first.
    size_t n = aUnits < bUnits ? aUnits : bUnits;
    for (size_t i = 0; i < n; ++i) {
        uint16_t x = ReadUnit(a + 2 * i, ae), y = ReadUnit(b + 2 * i, be);
        if (!matchCase) {
            x = VString::FoldUnit(x);
            y = VString::FoldUnit(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aUnits == bUnits ? 0 : (aUnits < bUnits ? -1 : 1);
}

bool UnitsMatchAt(const char* text, const char* pattern, size_t patUnits, VString::EncodeType e,
                  bool matchCase) {
    // Comparing raw bytes is enough because both texts are in the same byte order. The caller must
    // make sure that patUnits units remain at text, as there is no length check here.
    if (matchCase)
        return std::memcmp(text, pattern, 2 * patUnits) == 0;
    for (size_t i = 0; i < patUnits; ++i)
        if (VString::FoldUnit(ReadUnit(text + 2 * i, e)) !=
            VString::FoldUnit(ReadUnit(pattern + 2 * i, e)))
            return false;
    return true;
}

// Unit offset of the first occurrence, or kNotFound. Both texts in byte order e.
unsigned FindUnits(const char* text, size_t units, const char* pattern, size_t patUnits,
                   VString::EncodeType e, bool matchCase) {
    // An empty pattern is reported as not found rather than as a match at 0. The second test also
    // ends the search at once for a pattern longer than the text.
    if (patUnits == 0 || patUnits > units)
        return VString::kNotFound;
    for (size_t i = 0; i + patUnits <= units; ++i)
        if (UnitsMatchAt(text + 2 * i, pattern, patUnits, e, matchCase))
            return static_cast<unsigned>(i);
    return VString::kNotFound;
}

bool NarrowMatchAt(const uint8_t* text, size_t avail, const uint8_t* pat, size_t patBytes,
                   VString::EncodeType e, bool matchCase) {
    // With matchCase equal bytes are equal characters, since both sides share an encoding.
    if (matchCase)
        return avail >= patBytes && std::memcmp(text, pat, patBytes) == 0;
    // Text and pattern advance by their own character lengths, because two characters that fold to
    // the same value may take different numbers of bytes. The match may therefore cover more or
    // fewer text bytes than patBytes.
    size_t t = 0, p = 0;
    while (p < patBytes) {
        if (t >= avail)
            return false;
        uint32_t x, y;
        t += NextNarrowValue(text + t, avail - t, e, &x);
        p += NextNarrowValue(pat + p, patBytes - p, e, &y);
        if (FoldValue(x) != FoldValue(y))
            return false;
    }
    return true;
}

// Byte offset of the first occurrence starting at a character boundary, or kNotFound.
unsigned FindNarrow(const char* text, size_t bytes, const char* pattern, size_t patBytes,
                    VString::EncodeType e, bool matchCase) {
    if (patBytes == 0 || !text || !pattern)
        return VString::kNotFound;
    auto* t = reinterpret_cast<const uint8_t*>(text);
    auto* p = reinterpret_cast<const uint8_t*>(pattern);
    // Candidates start at character boundaries only, so a double-byte trail byte that happens to
    // equal the pattern's first byte cannot begin a match.
    size_t off = 0;
    while (off < bytes) {
        if (NarrowMatchAt(t + off, bytes - off, p, patBytes, e, matchCase))
            return static_cast<unsigned>(off);
        unsigned units;
        unsigned len = StepNarrow(t + off, bytes - off, e, &units);
        // StepNarrow answers 0 for bytes it cannot step over; moving on by one byte then keeps the
        // loop from standing still.
        off += len ? len : 1;
    }
    return VString::kNotFound;
}

// Writes the UTF-8 form of a code point at dst, exactly its length (EncodeUTF8Char fills all
// four bytes of its output).
unsigned PutUTF8(char* dst, uint32_t cp) {
    // Callers size their buffers to the exact byte count. Encoding straight into dst would clear
    // up to three bytes beyond a short character, which at the end of the buffer is outside it.
    char seq[4];
    unsigned n = VString::EncodeUTF8Char(cp, seq);
    std::memcpy(dst, seq, n);
    return n;
}

// Decodes text of a convertible encoding into native UTF-16 units (malloc'd; *units set).
ResultCode DecodeToUnits(const char* text, size_t bytes, VString::EncodeType e, uint16_t** out,
                         size_t* units) {
    size_t cap = VString::IsWideEncoding(e) ? bytes / 2 : bytes; // never more units than bytes
    // At least one unit is requested, because malloc(0) may return null and would then look like a
    // lack of memory.
    auto* u = static_cast<uint16_t*>(std::malloc((cap ? cap : 1) * sizeof(uint16_t)));
    if (!u)
        return kErrStringNoMemory;
    auto* b = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    switch (e) {
    case VString::kEncodeUTF16LE:
    case VString::kEncodeUTF16BE:
        // A single byte left over at the end of UTF-16 text is not a unit and is dropped.
        for (size_t i = 0; i + 1 < bytes; i += 2)
            u[n++] = ReadUnit(text + i, e);
        break;
    case VString::kEncodeWindows1252:
    case VString::kEncodeWindows1252Suits:
        for (size_t i = 0; i < bytes; ++i)
            u[n++] = VString::ConvertCharWinToUnicode(b[i], e);
        break;
    case VString::kEncodeMacRoman:
        for (size_t i = 0; i < bytes; ++i)
            u[n++] = VString::ConvertCharMacToUnicode(b[i]);
        break;
    case VString::kEncodeUTF8:
        for (size_t i = 0; i < bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(b + i, bytes - i, &cp);
            // Only the offending byte is consumed, so decoding picks up again at the next one: C3
            // 41 gives '_' and then 'A', not one '_' for both.
            if (len == 0) {
                u[n++] = kSubstitute;
                ++i;
                continue;
            }
            i += len;
            if (cp > 0xFFFF) { // a four-byte sequence: two units, never more than its bytes
                // Splits the code point into its surrogate pair: U+1F600 less 0x10000 is 0xF600,
                // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
                cp -= 0x10000;
                u[n++] = uint16_t(0xD800 + (cp >> 10));
                u[n++] = uint16_t(0xDC00 + (cp & 0x3FF));
            } else {
                u[n++] = uint16_t(cp);
            }
        }
        break;
    default:
        // The output parameters are not set on this path, so the buffer is released here and the
        // caller has nothing to free.
        std::free(u);
        return kErrStringNoConversion;
    }
    *out = u;
    *units = n;
    return kResultOk;
}

// Encodes native UTF-16 units into a convertible encoding: a malloc'd, zero-terminated buffer,
// its byte count and its character count. A character the target cannot hold is one '_' (a
// surrogate pair being one character), and a lone surrogate is '_' in every narrow target.
ResultCode EncodeFromUnits(const uint16_t* u, size_t n, VString::EncodeType e, char** out,
                           size_t* bytesOut, unsigned* charsOut) {
    // Works in two passes: the first measures the bytes, the second writes them. Both must judge
    // pairs, lone surrogates and lengths alike, because the second has no bounds check of its own.
    bool wide = VString::IsWideEncoding(e);
    size_t need = 0;
    for (size_t i = 0; i < n; ++i) {
        bool pair = i + 1 < n && IsHighSurrogate(u[i]) && IsLowSurrogate(u[i + 1]);
        // The UTF-8 sizes mirror EncodeUTF8Char: 4 for a pair, 1, 2 or 3 by the size of the unit,
        // and 1 for a lone surrogate since that becomes '_'. A pair in UTF-16 gets its second two
        // bytes below.
        if (wide)
            need += 2;
        else if (e == VString::kEncodeUTF8)
            need += pair ? 4 : (u[i] < 0x80 ? 1 : u[i] < 0x800 ? 2 : IsSurrogate(u[i]) ? 1 : 3);
        else
            need += 1;
        if (pair) {
            if (wide)
                need += 2;
            ++i;
        }
    }
    // The limit also lets the caller narrow the byte count to 32 bits without loss.
    if (need > kMaxBytes)
        return kErrStringNoMemory;
    size_t term = wide ? 2 : 1;
    // The cleared memory supplies the terminator, one byte or two, and makes an empty result a
    // valid allocated buffer.
    char* buf = static_cast<char*>(std::calloc(need + term, 1));
    if (!buf)
        return kErrStringNoMemory;
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        bool pair = i + 1 < n && IsHighSurrogate(u[i]) && IsLowSurrogate(u[i + 1]);
        switch (e) {
        case VString::kEncodeUTF16LE:
        case VString::kEncodeUTF16BE:
            // UTF-16 output writes the two halves of a pair in separate rounds of the loop, so
            // unlike the narrow cases it does not skip a unit.
            WriteUnit(buf + pos, u[i], e);
            pos += 2;
            break;
        case VString::kEncodeUTF8: {
            // Joins a pair back into its code point, the inverse of the split in DecodeToUnits:
            // D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
            uint32_t cp = u[i];
            if (pair)
                cp = 0x10000 + ((uint32_t(u[i] - 0xD800) << 10) | (u[i + 1] - 0xDC00));
            pos += PutUTF8(buf + pos, cp);
            // The low half has been written as part of the pair. Without the skip it would come
            // round again as a lone surrogate and add a '_' that the first pass did not measure.
            if (pair)
                ++i;
            break;
        }
        case VString::kEncodeWindows1252:
        case VString::kEncodeWindows1252Suits:
        case VString::kEncodeMacRoman: {
            uint8_t byte = pair ? uint8_t(kSubstitute)
                           : e == VString::kEncodeMacRoman
                               ? VString::ConvertCharUnicodeToMac(u[i])
                               : VString::ConvertCharUnicodeToWin(u[i], e);
            buf[pos++] = char(byte);
            if (pair)
                ++i;
            break;
        }
        default:
            std::free(buf);
            return kErrStringNoConversion;
        }
    }
    *out = buf;
    *bytesOut = pos;
    // UTF-8 and UTF-16 are counted in UTF-16 units (lone surrogates became one '_' each).
    *charsOut = static_cast<unsigned>(VString::IsSingleByteEncoding(e) ? pos : n);
    return kResultOk;
}

// The encodings that DecodeToUnits and EncodeFromUnits both handle. Text under another tag can be
// stored, stepped or searched, but Convert refuses it unless the string is empty.
bool IsConvertible(VString::EncodeType e) {
    return e == VString::kEncodeUTF16LE || e == VString::kEncodeUTF16BE ||
           e == VString::kEncodeWindows1252 || e == VString::kEncodeMacRoman ||
           e == VString::kEncodeUTF8 || e == VString::kEncodeWindows1252Suits;
}

} // namespace

// ---- construction and storage ----

VString::VString() {
    // A new string owns no buffer; nothing is allocated until text is set.
    ConstructCoreMembers();
}

VString::~VString() {
    FreeBuffer();
}

VString::VString(const VString& other) {
    // The members must have their starting values before Copy runs, since Copy ends by freeing
    // whatever m_buffer points to.
    ConstructCoreMembers();
    // Copy transfers the text and its encoding but not the input encoding, so that is taken over
    // separately here and in the assignment.
    m_inputEncoding = other.m_inputEncoding;
    // A constructor cannot report: a copy that runs out of memory leaves the string empty.
    (void)Copy(other);
}

VString& VString::operator=(const VString& other) {
    if (this != &other) {
        m_inputEncoding = other.m_inputEncoding;
        // As in the copy constructor, a failed copy leaves the string empty.
        (void)Copy(other);
    }
    return *this;
}

VString::VString(VString&& other) noexcept {
    // The move assignment frees the old buffer first, so this object needs a null one before it is
    // used.
    ConstructCoreMembers();
    *this = std::move(other);
}

VString& VString::operator=(VString&& other) noexcept {
    // Without this test a self-move would free the buffer and then keep a pointer to it.
    if (this == &other)
        return *this;
    FreeBuffer();
    m_buffer = other.m_buffer;
    m_bytes = other.m_bytes;
    m_encoding = other.m_encoding;
    m_inputEncoding = other.m_inputEncoding;
    m_chars = other.m_chars;
    m_seekIndex = other.m_seekIndex;
    m_seekOffset = other.m_seekOffset;
    // Ownership has passed on, so the source must let go of the pointer or its destructor would
    // free the buffer a second time. The source is left as an empty string that still has its
    // encoding tags.
    other.m_buffer = nullptr;
    other.m_bytes = 0;
    other.m_chars = 0;
    other.m_seekIndex = other.m_seekOffset = 0;
    return *this;
}

// Sets the members without freeing anything, so it is for raw objects in constructors only; on a
// live string it would lose the buffer. m_zero is the terminator that the pointer getters hand out
// when there is no buffer.
void VString::ConstructCoreMembers() {
    m_buffer = nullptr;
    m_bytes = 0;
    m_encoding = kEncodeNone;
    m_inputEncoding = kEncodeNone;
    m_zero = 0;
    m_chars = kUncounted;
    m_seekIndex = 0;
    m_seekOffset = 0;
}

// Resets the pointer only. The byte count, character count and seek position still describe the
// old text, and the caller must set them next, as Clear, Adopt and the move assignment do.
void VString::FreeBuffer() {
    std::free(m_buffer);
    m_buffer = nullptr;
}

// Empties the text but leaves both encodings as they are; callers that want another tag set
// m_encoding afterwards.
void VString::Clear() {
    FreeBuffer();
    m_bytes = 0;
    m_chars = 0;
    m_seekIndex = m_seekOffset = 0;
}

// Takes ownership of a malloc'd buffer that already has its terminator, or of null for empty text.
// The old buffer is freed first, so anything copied from it must be copied before this call.
// Passing kUncounted for chars puts off counting until GetNumChars is asked.
void VString::Adopt(char* buffer, unsigned bytes, EncodeType encoding, unsigned chars) {
    FreeBuffer();
    m_buffer = buffer;
    m_bytes = bytes;
    m_encoding = encoding;
    m_chars = chars;
    m_seekIndex = m_seekOffset = 0;
}

void VString::SetInputEncoding(EncodeType encoding) {
    m_inputEncoding = encoding;
}

// ---- setting and copying ----

ResultCode VString::SetString(const char* text, unsigned bytes, EncodeType encoding) {
    EncodeType e = Resolve(encoding);
    if (IsWideEncoding(e))
        return kErrStringWrongKind;
    // Only an encoding named by the caller is remembered; the stored text takes the resolved one
    // in either case.
    if (IsValidEncoding(encoding))
        m_inputEncoding = encoding;
    // A null text is not an error: it empties the string and still applies the resolved encoding.
    if (!text) {
        Clear();
        m_encoding = e;
        return kResultOk;
    }
    // An explicit byte count is taken as it stands, so the text may contain zero bytes and needs
    // no terminator; strlen is used only for kUncounted.
    size_t n = bytes == kUncounted ? std::strlen(text) : bytes;
    if (n > kMaxBytes)
        return kErrStringNoMemory;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(n + 1));
        if (!buf)
            return kErrStringNoMemory;
        // The new copy is complete before Adopt frees the old buffer, so text may point into this
        // string.
        std::memcpy(buf, text, n);
        buf[n] = 0;
    }
    // In single-byte encodings the character count equals the byte count. Multi-byte text is
    // marked uncounted, so setting it does not cost a scan.
    unsigned chars = (n == 0 || IsSingleByteEncoding(e)) ? unsigned(n) : kUncounted;
    Adopt(buf, unsigned(n), e, chars);
    return kResultOk;
}

ResultCode VString::SetString(const uint16_t* text, unsigned units, EncodeType encoding) {
    EncodeType e = Resolve(encoding);
    if (!IsWideEncoding(e))
        return kErrStringWrongKind;
    if (IsValidEncoding(encoding))
        m_inputEncoding = encoding;
    if (!text) {
        Clear();
        m_encoding = e;
        return kResultOk;
    }
    size_t n = units == kUncounted ? GetWideStrLen(text) : units;
    // The limit is halved because n counts units: 2 * n plus the two-byte terminator must still
    // fit 32 bits.
    if (n > kMaxBytes / 2)
        return kErrStringNoMemory;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(2 * n + 2));
        if (!buf)
            return kErrStringNoMemory;
        // The bytes are copied as they lie in memory and are not swapped, so text tagged UTF-16BE
        // must already be in big-endian order.
        std::memcpy(buf, text, 2 * n);
        buf[2 * n] = buf[2 * n + 1] = 0;
    }
    Adopt(buf, unsigned(2 * n), e, unsigned(n));
    return kResultOk;
}

ResultCode VString::Copy(const char* text, EncodeType encoding) {
    return SetString(text, kUncounted, encoding);
}

ResultCode VString::Copy(const uint16_t* text, EncodeType encoding) {
    return SetString(text, kUncounted, encoding);
}

ResultCode VString::Copy(const VString& other) {
    if (&other == this)
        return kResultOk;
    // An empty source gives a string without a buffer, even where the source holds an allocated
    // terminator; only the encoding is carried over.
    if (other.m_bytes == 0) {
        Clear();
        m_encoding = other.m_encoding;
        return kResultOk;
    }
    size_t term = IsWideEncoding(other.m_encoding) ? 2 : 1;
    char* buf = static_cast<char*>(std::malloc(size_t(other.m_bytes) + term));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf, other.m_buffer, other.m_bytes);
    std::memset(buf + other.m_bytes, 0, term);
    // The source's cached count comes along, including the uncounted mark. The seek position does
    // not and restarts at 0.
    Adopt(buf, other.m_bytes, other.m_encoding, other.m_chars);
    return kResultOk;
}

ResultCode VString::Copy(const VString& other, unsigned start, unsigned count) {
    if (&other == this)
        return kResultOk;
    bool wide = IsWideEncoding(other.m_encoding);
    // The range is in code units of the other's text, so it is checked against those.
    uint64_t units = wide ? other.m_bytes / 2 : other.m_bytes;
    // The sum is made in 64 bits, since in 32 bits a start of 0xFFFFFFFF with a count of 2 would
    // wrap to 1 and pass.
    if (uint64_t(start) + count > units)
        return kErrBadArgument;
    size_t unitSize = wide ? 2 : 1;
    size_t n = size_t(count) * unitSize;
    char* buf = nullptr;
    if (n > 0) {
        buf = static_cast<char*>(std::malloc(n + unitSize));
        if (!buf)
            return kErrStringNoMemory;
        std::memcpy(buf, other.m_buffer + size_t(start) * unitSize, n);
        std::memset(buf + n, 0, unitSize);
    }
    // For multi-byte text count is in bytes and says nothing about characters, so the copy is
    // counted later. Such a range may also cut a character at either end; the bytes are copied
    // regardless.
    unsigned chars = (n == 0 || !IsMultiByteEncoding(other.m_encoding)) ? count : kUncounted;
    Adopt(buf, unsigned(n), other.m_encoding, chars);
    return kResultOk;
}

// ---- reading ----

const char* VString::GetNarrowStringPointer() const {
    // A string without a buffer gives a pointer to m_zero under any encoding, so null means that
    // the text is of the other kind, not that it is empty. The pointer belongs to the string and
    // ends with its buffer.
    if (!m_buffer)
        return reinterpret_cast<const char*>(&m_zero);
    return IsWideEncoding(m_encoding) ? nullptr : m_buffer;
}

const uint16_t* VString::GetWideStringPointer() const {
    if (!m_buffer)
        return reinterpret_cast<const uint16_t*>(&m_zero);
    return IsWideEncoding(m_encoding) ? reinterpret_cast<const uint16_t*>(m_buffer) : nullptr;
}

// The encoding decides which of the two is set, the other being null, so a caller can branch on
// the pointers. Either parameter may be null when it is not wanted.
void VString::GetStringPointer(const char** narrow, const uint16_t** wide) const {
    bool isWide = IsWideEncoding(m_encoding);
    if (narrow)
        *narrow = isWide ? nullptr : GetNarrowStringPointer();
    if (wide)
        *wide = isWide ? GetWideStringPointer() : nullptr;
}

ResultCode VString::GetString(char* buffer, unsigned capacity) const {
    if (!buffer)
        return kErrBadArgument;
    // Empty text is accepted whatever its encoding and gives an empty string.
    if (IsWideEncoding(m_encoding) && m_bytes > 0)
        return kErrStringWrongKind;
    // The capacity is in bytes and must include the terminator: five bytes of text need six. The
    // 64-bit sum cannot wrap, and nothing beyond the terminator is written.
    if (uint64_t(capacity) < uint64_t(m_bytes) + 1)
        return kErrStringBufferTooSmall;
    std::memset(buffer, 0, size_t(m_bytes) + 1);
    if (m_bytes)
        std::memcpy(buffer, m_buffer, m_bytes);
    return kResultOk;
}

ResultCode VString::GetString(uint16_t* buffer, unsigned capacity) const {
    if (!buffer)
        return kErrBadArgument;
    if (!IsWideEncoding(m_encoding) && m_bytes > 0)
        return kErrStringWrongKind;
    // The capacity is in units while m_bytes is in bytes: three units are 6 bytes, so a capacity
    // of 4 passes (8 >= 8) and 3 does not.
    if (2 * uint64_t(capacity) < uint64_t(m_bytes) + 2)
        return kErrStringBufferTooSmall;
    std::memset(buffer, 0, size_t(m_bytes) + 2);
    if (m_bytes)
        std::memcpy(buffer, m_buffer, m_bytes);
    return kResultOk;
}

ResultCode VString::GetString(char* buffer, unsigned capacity, EncodeType encoding) const {
    // An invalid encoding asks for the text as it is stored, which skips the conversion.
    if (!IsValidEncoding(encoding) || encoding == m_encoding)
        return GetString(buffer, capacity);
    // The conversion is done on a copy, so this string keeps its encoding, and pointers handed out
    // earlier stay valid.
    VString temp(*this);
    OSTX_TRY(temp.Convert(encoding));
    return temp.GetString(buffer, capacity);
}

ResultCode VString::GetString(uint16_t* buffer, unsigned capacity, EncodeType encoding) const {
    if (!IsValidEncoding(encoding) || encoding == m_encoding)
        return GetString(buffer, capacity);
    VString temp(*this);
    OSTX_TRY(temp.Convert(encoding));
    return temp.GetString(buffer, capacity);
}

unsigned VString::CountChars() const {
    if (m_bytes == 0)
        return 0;
    if (IsWideEncoding(m_encoding))
        return m_bytes / 2;
    if (IsSingleByteEncoding(m_encoding))
        return m_bytes;
    if (m_encoding == kEncodeUTF8 || IsDBCS(m_encoding)) {
        auto* p = reinterpret_cast<const uint8_t*>(m_buffer);
        size_t off = 0, count = 0;
        // StepNarrow answers at least 1 for these encodings while bytes remain, so the loop ends.
        // UTF-8 is counted in UTF-16 units: 'A' followed by U+1F600 is five bytes and counts 3.
        while (off < m_bytes) {
            unsigned units;
            off += StepNarrow(p + off, m_bytes - off, m_encoding, &units);
            count += units;
        }
        return unsigned(count);
    }
    return 0xFFFFFFFFu; // tags without an encoding of their own cannot be counted
}

unsigned VString::GetNumChars() const {
    // The count is worked out at the first request and kept, so this const method writes to the
    // object. A method that changes the text must set m_chars to the new count or back to
    // kUncounted.
    if (m_chars == kUncounted)
        m_chars = CountChars();
    return m_chars;
}

ResultCode VString::SeekUnit(unsigned charIndex, unsigned* byteOffset, bool* secondHalf) const {
    *secondHalf = false;
    // Fixed-width text needs no walk: the offset follows from the index. The index just past the
    // last character is allowed and gives the offset of the terminator.
    if (!IsMultiByteEncoding(m_encoding)) {
        uint64_t off = IsWideEncoding(m_encoding) ? uint64_t(charIndex) * 2 : charIndex;
        if (off > m_bytes)
            return kErrBadArgument;
        *byteOffset = unsigned(off);
        return kResultOk;
    }
    uint32_t idx = 0, off = 0;
    // Resume from the last seek when it lies before the target and still fits the text.
    if (m_seekIndex <= charIndex && m_seekOffset < m_bytes &&
        (m_chars == kUncounted || m_seekIndex <= m_chars)) {
        idx = m_seekIndex;
        off = m_seekOffset;
    }
    auto* p = reinterpret_cast<const uint8_t*>(m_buffer);
    // Walks character by character from the resume point. Reading indexes in rising order
    // therefore steps over each character about once instead of starting again from the beginning
    // for each index.
    while (idx < charIndex) {
        unsigned units;
        unsigned len = off < m_bytes ? StepNarrow(p + off, m_bytes - off, m_encoding, &units) : 0;
        // The text ended before the index or holds a byte that cannot be stepped over. The resume
        // point is dropped so that the next seek starts from the beginning.
        if (len == 0) {
            m_seekIndex = m_seekOffset = 0;
            return kErrStringBadSequence;
        }
        // For 'A' and U+1F600, index 2 is reached with idx 1 and offset 1; the next character
        // spans units 1 and 2, so the offset stays at its first byte and the flag says that the
        // low half was meant.
        if (idx + units > charIndex) { // the second unit of a surrogate pair
            *secondHalf = true;
            break;
        }
        idx += units;
        off += len;
    }
    // An offset at the end of the text is not kept, since the resume test accepts only positions
    // inside the text.
    if (off < m_bytes) {
        m_seekIndex = idx;
        m_seekOffset = off;
    }
    *byteOffset = off;
    return kResultOk;
}

ResultCode VString::MBSeekTo(unsigned charIndex, unsigned* byteOffset) const {
    if (!byteOffset)
        return kErrBadArgument;
    bool second;
    // Which half of a pair was meant is not passed on: both of its indexes give the offset of the
    // four-byte sequence.
    return SeekUnit(charIndex, byteOffset, &second);
}

uint16_t VString::GetUCharAt(unsigned index) const {
    // Outside the text the answer is 0, which a stored zero character also gives; callers that
    // must tell them apart compare the index with GetNumChars.
    if (index >= GetNumChars())
        return 0;
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        return ReadUnit(m_buffer + 2 * size_t(index), m_encoding);
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
        return ConvertCharWinToUnicode(uint8_t(m_buffer[index]), m_encoding);
    case kEncodeMacRoman:
        return ConvertCharMacToUnicode(uint8_t(m_buffer[index]));
    case kEncodeUTF8: {
        unsigned off;
        bool second;
        // A malformed byte still occupies one index, so it reads as '_' here, in step with how
        // CountChars counts it.
        if (SeekUnit(index, &off, &second) != kResultOk || off >= m_bytes)
            return kSubstitute;
        uint32_t cp;
        if (DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(m_buffer) + off, m_bytes - off,
                             &cp) == 0)
            return kSubstitute;
        if (cp <= 0xFFFF)
            return uint16_t(cp);
        cp -= 0x10000;
        return second ? uint16_t(0xDC00 + (cp & 0x3FF)) : uint16_t(0xD800 + (cp >> 10));
    }
    default:
        return kSubstitute;
    }
}

ResultCode VString::SetUCharAt(unsigned index, uint16_t ch) {
    // Only existing characters can be replaced; the index equal to the length is refused, so this
    // method cannot append.
    if (index >= GetNumChars())
        return kErrBadArgument;
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        WriteUnit(m_buffer + 2 * size_t(index), ch, m_encoding);
        return kResultOk;
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
        // In a fixed-width encoding the new character takes the place of the old one, so byte
        // count, character count and seek position stay right. A character the code page lacks is
        // stored as '_'.
        m_buffer[index] = char(ConvertCharUnicodeToWin(ch, m_encoding));
        return kResultOk;
    case kEncodeMacRoman:
        m_buffer[index] = char(ConvertCharUnicodeToMac(ch));
        return kResultOk;
    case kEncodeUTF8:
        return SetUCharAtUTF8(index, ch);
    default:
        return kErrStringNoConversion; // no character table for this text
    }
}

ResultCode VString::SetUCharAtUTF8(unsigned index, uint16_t ch) {
    unsigned off;
    bool second;
    OSTX_TRY(SeekUnit(index, &off, &second));
    // SeekUnit accepts the index just past the end, where there is no character to replace.
    if (off >= m_bytes)
        return kErrStringBadSequence;
    uint32_t cp;
    unsigned len =
        DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(m_buffer) + off, m_bytes - off, &cp);
    // Eight bytes because two encodings may be written one after the other: EncodeUTF8Char clears
    // four bytes at its output, and the second call may start at offset 3.
    char seq[8] = {};
    unsigned n = 0;
    if (len == 4) {
        // One half of a pair changes. UTF-8 cannot hold a lone surrogate, so a half that loses
        // its partner becomes '_' and the text keeps its length in units.
        uint32_t v = cp - 0x10000;
        uint16_t hi = uint16_t(0xD800 + (v >> 10)), lo = uint16_t(0xDC00 + (v & 0x3FF));
        if (second)
            lo = ch;
        else
            hi = ch;
        // The new unit still makes a pair with the half that stays, so the result is again one
        // four-byte sequence and can be replaced in place.
        if (IsHighSurrogate(hi) && IsLowSurrogate(lo)) {
            n = EncodeUTF8Char(0x10000 + ((uint32_t(hi - 0xD800) << 10) | (lo - 0xDC00)), seq);
        } else {
            // Setting the low half of D83D DE00 to 'A' gives '_' for the orphaned high half and
            // then 'A': four bytes become two, and the text still has two units here.
            n = EncodeUTF8Char(hi, seq);
            n += EncodeUTF8Char(lo, seq + n);
        }
    } else {
        // This also covers a malformed byte (len 0), which is replaced as one character. A
        // surrogate passed as ch has no partner here and is stored as '_'.
        n = EncodeUTF8Char(ch, seq);
    }
    return TransferMultibyteChar(seq, n, off);
}

ResultCode VString::TransferMultibyteChar(const char* sequence, unsigned sequenceBytes,
                                          unsigned byteOffset) {
    // byteOffset must be the start of a character, since the old length is measured from there.
    if (!sequence || byteOffset >= m_bytes)
        return kErrBadArgument;
    unsigned units;
    unsigned oldLen = StepNarrow(reinterpret_cast<const uint8_t*>(m_buffer) + byteOffset,
                                 m_bytes - byteOffset, m_encoding, &units);
    if (oldLen == 0 || sequenceBytes == 0)
        return kErrStringBadSequence;
    // With equal lengths the bytes are overwritten in place, without an allocation and with the
    // later offsets still valid.
    if (oldLen == sequenceBytes) {
        std::memcpy(m_buffer + byteOffset, sequence, sequenceBytes);
        return kResultOk;
    }
    size_t newBytes = size_t(m_bytes) - oldLen + sequenceBytes;
    if (newBytes > kMaxBytes)
        return kErrStringNoMemory;
    char* buf = static_cast<char*>(std::malloc(newBytes + 1));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf, m_buffer, byteOffset);
    std::memcpy(buf + byteOffset, sequence, sequenceBytes);
    std::memcpy(buf + byteOffset + sequenceBytes, m_buffer + byteOffset + oldLen,
                m_bytes - byteOffset - oldLen);
    buf[newBytes] = 0;
    // Saved beforehand because Adopt resets the seek position.
    uint32_t seekIndex = m_seekIndex, seekOffset = m_seekOffset;
    Adopt(buf, unsigned(newBytes), m_encoding, kUncounted);
    // A position beyond the change would be off by the difference in length, so it is left at the
    // start, where Adopt put it.
    if (seekOffset <= byteOffset) { // characters before the change keep their offsets
        m_seekIndex = seekIndex;
        m_seekOffset = seekOffset;
    }
    return kResultOk;
}

bool VString::IsEqual(const VString& other, bool matchCase) const {
    // Strings in different encodings are unequal even when they spell the same text or are both
    // empty; convert one first to compare the contents. The count test settles many cases without
    // comparing characters.
    if (m_encoding != other.m_encoding || GetNumChars() != other.GetNumChars())
        return false;
    if (m_bytes == 0 || other.m_bytes == 0)
        return m_bytes == other.m_bytes;
    if (IsWideEncoding(m_encoding))
        return CompareUnits(m_buffer, m_bytes / 2, m_encoding, other.m_buffer, other.m_bytes / 2,
                            m_encoding, matchCase) == 0;
    return NativeCompare(m_buffer, m_bytes, other.m_buffer, other.m_bytes, matchCase, m_encoding) ==
           0;
}

ResultCode VString::Find(const VString& pattern, bool matchCase, unsigned* index) const {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    // No match is a success with *index at kNotFound, and an empty text or pattern counts as no
    // match. A match is given in units for UTF-16 text and in bytes for narrow text.
    if (m_bytes == 0 || pattern.m_bytes == 0)
        return kResultOk;
    const VString* pat = &pattern;
    VString converted;
    if (pattern.m_encoding != GetFindEncoding()) {
        // Copy is used instead of the copy constructor because it can report a lack of memory. The
        // caller's pattern stays as it is.
        OSTX_TRY(converted.Copy(pattern));
        OSTX_TRY(converted.Convert(GetFindEncoding()));
        pat = &converted;
    }
    if (IsWideEncoding(m_encoding))
        *index = FindUnits(m_buffer, m_bytes / 2, pat->m_buffer, pat->m_bytes / 2, m_encoding,
                           matchCase);
    else
        *index = FindNarrow(m_buffer, m_bytes, pat->m_buffer, pat->m_bytes, m_encoding, matchCase);
    return kResultOk;
}

// ---- changing ----

ResultCode VString::Convert(EncodeType encoding) {
    if (encoding == m_encoding)
        return kResultOk;
    // The tag is checked as a number because an enum parameter can carry a value outside its named
    // ones.
    if (uint32_t(encoding) > 12)
        return kErrStringNoConversion;
    if (m_bytes == 0) {
        // An empty string only takes the tag; UTF-16 text always has its two-byte terminator.
        if (IsWideEncoding(encoding) && !m_buffer) {
            char* buf = static_cast<char*>(std::calloc(2, 1));
            if (!buf)
                return kErrStringNoMemory;
            m_buffer = buf;
        }
        m_encoding = encoding;
        m_chars = 0;
        m_seekIndex = m_seekOffset = 0;
        return kResultOk;
    }
    // The text and its tag are left unchanged when no conversion exists.
    if (!IsConvertible(m_encoding) || !IsConvertible(encoding)) {
        m_seekIndex = m_seekOffset = 0;
        return kErrStringNoConversion;
    }
    char* buf = nullptr;
    size_t bytes = 0;
    unsigned chars = 0;
    if (IsWideEncoding(m_encoding) && IsWideEncoding(encoding)) {
        // Only the byte order changes.
        buf = static_cast<char*>(std::malloc(size_t(m_bytes) + 2));
        if (!buf)
            return kErrStringNoMemory;
        // The two encodings are known to differ, so two wide ones mean opposite byte orders, and
        // swapping each pair of bytes does for both directions: 41 00 becomes 00 41.
        for (size_t i = 0; i + 1 < m_bytes; i += 2) {
            buf[i] = m_buffer[i + 1];
            buf[i + 1] = m_buffer[i];
        }
        buf[m_bytes] = buf[m_bytes + 1] = 0;
        bytes = m_bytes;
        chars = m_bytes / 2;
    } else {
        uint16_t* units = nullptr;
        size_t n = 0;
        // Other conversions go through native UTF-16, so an encoding needs only one decoder and
        // one encoder. A failed decode leaves nothing allocated, which is why units is freed only
        // after a successful one.
        ResultCode rc = DecodeToUnits(m_buffer, m_bytes, m_encoding, &units, &n);
        if (rc == kResultOk) {
            rc = EncodeFromUnits(units, n, encoding, &buf, &bytes, &chars);
            std::free(units);
        }
        if (rc != kResultOk) {
            m_seekIndex = m_seekOffset = 0;
            return rc;
        }
    }
    // The old text is replaced only once the new buffer is complete, so a failure above leaves the
    // string as it was.
    Adopt(buf, unsigned(bytes), encoding, chars);
    return kResultOk;
}

ResultCode VString::AppendRaw(const char* data, unsigned bytes) {
    // The bytes must already be in this string's encoding. data must not point into m_buffer,
    // because realloc may move or free that memory before the bytes are copied.
    if (bytes == 0)
        return kResultOk;
    size_t term = IsWideEncoding(m_encoding) ? 2 : 1;
    size_t total = size_t(m_bytes) + bytes;
    if (total > kMaxBytes)
        return kErrStringNoMemory;
    // The result goes into a separate pointer because a failed realloc returns null while the old
    // buffer stays valid and owned by the string.
    char* buf = static_cast<char*>(std::realloc(m_buffer, total + term));
    if (!buf)
        return kErrStringNoMemory;
    std::memcpy(buf + m_bytes, data, bytes);
    std::memset(buf + total, 0, term);
    m_buffer = buf;
    m_bytes = unsigned(total);
    // Appended bytes may complete a sequence that the old text ended with, so multi-byte text
    // is counted again when asked.
    if (IsWideEncoding(m_encoding))
        m_chars = m_bytes / 2;
    else if (IsSingleByteEncoding(m_encoding))
        m_chars = m_bytes;
    else
        m_chars = kUncounted;
    return kResultOk;
}

ResultCode VString::Concat(const VString& other) {
    // An empty string takes over the other's encoding together with its text, so no conversion
    // takes place.
    if (m_bytes == 0)
        return Copy(other);
    // Appending a string to itself goes through a copy, since AppendRaw must not be given its own
    // buffer as the source.
    if (&other == this) {
        VString self(*this);
        return Concat(self);
    }
    if (other.m_bytes == 0)
        return kResultOk;
    if (other.m_encoding == m_encoding)
        return AppendRaw(other.m_buffer, other.m_bytes);
    // Different encodings meet in UTF-16LE; work on copies so that a failure changes nothing.
    VString left(*this), right(other);
    // The copy constructor cannot report a lack of memory, so a copy that came out empty is
    // recognised by its byte count.
    if (left.m_bytes != m_bytes || right.m_bytes != other.m_bytes)
        return kErrStringNoMemory;
    OSTX_TRY(left.Convert(kEncodeUTF16LE));
    OSTX_TRY(right.Convert(kEncodeUTF16LE));
    // The result stays in UTF-16LE and is not converted back: Mac Roman text joined with
    // Windows-1252 text leaves this string wide, and GetNarrowStringPointer then gives null.
    OSTX_TRY(left.AppendRaw(right.m_buffer, right.m_bytes));
    EncodeType input = m_inputEncoding;
    *this = std::move(left);
    m_inputEncoding = input;
    return kResultOk;
}

ResultCode VString::ConcatNarrow(const char* text, unsigned bytes, EncodeType encoding) {
    if (!text)
        return kResultOk;
    // SetString gives empty text the encoding of the new part and remembers an encoding named by
    // the caller.
    if (m_bytes == 0)
        return SetString(text, bytes, encoding);
    EncodeType e = Resolve(encoding);
    if (IsWideEncoding(e))
        return kErrStringWrongKind;
    // Text in another encoding becomes a string of its own first, so that Concat can bring both
    // sides to UTF-16LE.
    if (e != m_encoding) {
        VString temp;
        OSTX_TRY(temp.SetString(text, bytes, e));
        return Concat(temp);
    }
    return AppendRaw(text, bytes);
}

ResultCode VString::ConcatWide(const uint16_t* text, unsigned units, EncodeType encoding) {
    if (!text)
        return kResultOk;
    if (m_bytes == 0)
        return SetString(text, units, encoding);
    EncodeType e = Resolve(encoding);
    if (!IsWideEncoding(e))
        return kErrStringWrongKind;
    if (e != m_encoding) {
        VString temp;
        OSTX_TRY(temp.SetString(text, units, e));
        return Concat(temp);
    }
    // Tested before the multiplication, which is done in 32 bits: 0x80000000 units would double to
    // 0 and append nothing.
    if (units > kMaxBytes / 2)
        return kErrStringNoMemory;
    return AppendRaw(reinterpret_cast<const char*>(text), units * 2);
}

ResultCode VString::Concat(const char* text, EncodeType encoding) {
    if (!text)
        return kResultOk;
    size_t n = std::strlen(text);
    // The length is narrowed to 32 bits in the call below, so it has to be checked while it is
    // still a size_t.
    if (n > kMaxBytes)
        return kErrStringNoMemory;
    return ConcatNarrow(text, unsigned(n), encoding);
}

ResultCode VString::Concat(const uint16_t* text, EncodeType encoding) {
    if (!text)
        return kResultOk;
    return ConcatWide(text, GetWideStrLen(text), encoding);
}

ResultCode VString::Concat(char ch, EncodeType encoding) {
    // ch is one byte, not necessarily a whole character. UTF-8 text may be built up by appending
    // C3 and then A9; the count is dropped at each append, so the two bytes end up counted as one
    // character.
    return ConcatNarrow(&ch, 1, encoding);
}

ResultCode VString::Concat(uint16_t ch, EncodeType encoding) {
    return ConcatWide(&ch, 1, encoding);
}

ResultCode VString::NativeTransliterate(bool upper) {
    if (m_bytes == 0)
        return kResultOk;
    auto map = [upper](uint16_t u) { return upper ? ToUpperUnit(u) : ToLowerUnit(u); };
    auto* p = reinterpret_cast<uint8_t*>(m_buffer);
    switch (m_encoding) {
    case kEncodeUTF16LE:
    case kEncodeUTF16BE:
        // Each unit maps to exactly one unit, so UTF-16 text is changed in place and its length
        // and counts stay valid.
        for (size_t i = 0; i + 1 < m_bytes; i += 2)
            WriteUnit(m_buffer + i, map(ReadUnit(m_buffer + i, m_encoding)), m_encoding);
        return kResultOk;
    case kEncodeWindows1252:
    case kEncodeWindows1252Suits:
    case kEncodeMacRoman: {
        // A byte changes only when its mapped character exists in the same code page.
        bool mac = m_encoding == kEncodeMacRoman;
        for (size_t i = 0; i < m_bytes; ++i) {
            uint16_t u =
                mac ? ConvertCharMacToUnicode(p[i]) : ConvertCharWinToUnicode(p[i], m_encoding);
            uint16_t m = map(u);
            if (m == u)
                continue;
            uint8_t b = mac ? ConvertCharUnicodeToMac(m) : ConvertCharUnicodeToWin(m, m_encoding);
            // Converting the byte back shows whether the code page really holds the mapped
            // character. If 0xB5 mapped to U+039C, for example, Windows-1252 would give '_', which
            // reads back as U+005F, and the byte would stay unchanged.
            uint16_t back =
                mac ? ConvertCharMacToUnicode(b) : ConvertCharWinToUnicode(b, m_encoding);
            if (back == m)
                p[i] = b;
        }
        return kResultOk;
    }
    case kEncodeUTF8: {
        // Mapped characters may change their byte length (U+0131 -> 'I'), so the text is
        // measured first and rebuilt; bytes that are not valid UTF-8 are kept as they are.
        size_t need = 0;
        for (size_t off = 0; off < m_bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(p + off, m_bytes - off, &cp);
            // Malformed bytes and characters above U+FFFF are not mapped; they are measured here
            // and copied below with their own length.
            if (len == 0 || cp > 0xFFFF) {
                need += len ? len : 1;
            } else {
                char seq[4];
                need += EncodeUTF8Char(map(uint16_t(cp)), seq);
            }
            off += len ? len : 1;
        }
        if (need > kMaxBytes)
            return kErrStringNoMemory;
        // Both passes take the same branches over the same bytes, so pos ends exactly at need and
        // the extra byte holds the terminator. A change to one loop must be made in the other as
        // well.
        char* buf = static_cast<char*>(std::malloc(need + 1));
        if (!buf)
            return kErrStringNoMemory;
        size_t pos = 0;
        for (size_t off = 0; off < m_bytes;) {
            uint32_t cp;
            unsigned len = DecodeUTF8Strict(p + off, m_bytes - off, &cp);
            if (len == 0 || cp > 0xFFFF) {
                unsigned n = len ? len : 1;
                std::memcpy(buf + pos, p + off, n);
                pos += n;
            } else {
                pos += PutUTF8(buf + pos, map(uint16_t(cp)));
            }
            off += len ? len : 1;
        }
        buf[pos] = 0;
        Adopt(buf, unsigned(pos), m_encoding, m_chars); // same number of units
        return kResultOk;
    }
    default:
        // No character table: only ASCII changes, stepping over double-byte characters so that
        // their trail bytes are left alone.
        for (size_t off = 0; off < m_bytes;) {
            unsigned units;
            unsigned len = StepNarrow(p + off, m_bytes - off, m_encoding, &units);
            // StepNarrow cannot step over a byte from 0x80 up under some tags; such a byte is
            // passed over alone and left unchanged.
            if (len == 0)
                len = 1;
            if (len == 1 && p[off] < 0x80)
                p[off] = uint8_t(map(p[off]));
            off += len;
        }
        return kResultOk;
    }
}

// ---- character operations ----

int VString::GetUTF8CharSize(uint8_t lead) {
    // Counts the leading one bits: E2 is 1110 0010 and gives 3. One leading bit marks a
    // continuation byte, which gives 0. Leads F8..FD give 5 or 6, although the decoder here
    // accepts no such sequence, so a size from this method does not prove the sequence valid.
    int ones = 0;
    for (int bit = 7; bit >= 0 && (lead & (1 << bit)); --bit)
        ++ones;
    if (ones == 0)
        return 1;
    if (ones == 1 || ones >= 7)
        return 0;
    return ones;
}

unsigned VString::DecodeUTF8Char(const char* text, unsigned available, uint32_t* codePoint) {
    if (!text || available == 0 || !codePoint)
        return 0;
    unsigned len = DecodeUTF8Strict(reinterpret_cast<const uint8_t*>(text), available, codePoint);
    // A malformed byte is reported as '_' with length 1, so a caller's loop over the text moves
    // on; 0 is returned only when there is nothing to decode or a pointer is null.
    if (len == 0) {
        *codePoint = kSubstitute;
        return 1;
    }
    return len;
}

unsigned VString::EncodeUTF8Char(uint32_t cp, char out[4]) {
    // All four bytes are cleared, so out must have room for four even when the character takes
    // one.
    std::memset(out, 0, 4);
    // The substitution is made before the length is chosen, so a surrogate or an out-of-range
    // value takes the one-byte path.
    if (IsSurrogate(cp) || cp > 0x10FFFF)
        cp = kSubstitute;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    // The lead byte carries the top bits and each following byte six more: U+00E9 gives C3 A9, and
    // in the next branch U+20AC gives E2 82 AC.
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

int VString::GetCharSize(uint8_t lead, EncodeType encoding) {
    // Judges by the lead byte alone, without knowing whether the rest is there. The answer is 0
    // for UTF-16, for tags without known lengths and for bytes that cannot start a UTF-8
    // character, so a stepping loop must handle 0.
    if (IsSingleByteEncoding(encoding))
        return 1;
    if (IsDBCS(encoding))
        return IsDBCSLead(lead, encoding) ? 2 : 1;
    if (encoding == kEncodeUTF8)
        return GetUTF8CharSize(lead);
    return 0;
}

int VString::MBLen(const char* text, EncodeType encoding, unsigned max) {
    // Stricter than StepNarrow: a malformed or cut-off character gives -1 instead of counting as
    // one byte. Unlike the C library's mblen, a zero byte has length 1.
    if (!text || max == 0)
        return -1;
    auto* p = reinterpret_cast<const uint8_t*>(text);
    if (encoding == kEncodeUTF8) {
        uint32_t cp;
        unsigned len = DecodeUTF8Strict(p, max, &cp);
        return len ? int(len) : -1;
    }
    if (IsDBCS(encoding)) {
        if (!IsDBCSLead(p[0], encoding))
            return 1;
        return max >= 2 ? 2 : -1;
    }
    if (IsWideEncoding(encoding))
        return max >= 2 ? 2 : -1;
    if (IsMultiByteEncoding(encoding))
        return p[0] < 0x80 ? 1 : -1;
    return 1;
}

uint16_t VString::ConvertCharWinToUnicode(uint8_t byte, EncodeType encoding) {
    // The suit variant differs from Windows-1252 in two bytes only: 0x8D, undefined there, is a
    // diamond, and 0x8E, there U+017D, is a club.
    if (encoding == kEncodeWindows1252Suits) {
        if (byte == 0x8D)
            return 0x2662;
        if (byte == 0x8E)
            return 0x2663;
    }
    if (byte < 0x80)
        return byte;
    return kWin1252High[byte - 0x80];
}

uint8_t VString::ConvertCharUnicodeToWin(uint16_t ch, EncodeType encoding) {
    bool suits = encoding == kEncodeWindows1252Suits;
    // Below 0x80 and from 0xA0 to 0xFF the code page has the same numbers as Unicode, so no search
    // is needed.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return uint8_t(ch);
    // Two diamonds share this byte, so U+25C7 does not survive a round trip: it reads back as
    // U+2662.
    if (suits && (ch == 0x2662 || ch == 0x25C7))
        return 0x8D;
    if (suits && ch == 0x2663)
        return 0x8E;
    if (ch == 0x017D) // Z with caron sits where the suit variant has its club
        return suits ? uint8_t(kSubstitute) : 0x8E;
    if (ch == kSubstitute)
        return uint8_t(kSubstitute);
    // Only the first 32 table entries can still match, as the rest equal their own byte values:
    // U+20AC is entry 0 and gives 0x80. The control characters U+0080..U+009F are not in the table
    // and become '_'.
    for (unsigned i = 0; i < 0x20; ++i)
        if (kWin1252High[i] == ch)
            return uint8_t(0x80 + i);
    return uint8_t(kSubstitute);
}

uint16_t VString::ConvertCharMacToUnicode(uint8_t byte) {
    return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

uint8_t VString::ConvertCharUnicodeToMac(uint16_t ch) {
    if (ch < 0x80)
        return uint8_t(ch);
    // Mac OS Roman does not follow Unicode order above 0x7F, so the whole upper half is searched:
    // U+00C4 is entry 0 and gives 0x80.
    for (unsigned i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == ch)
            return uint8_t(0x80 + i);
    return uint8_t(kSubstitute);
}

uint16_t VString::ToUpperUnit(uint16_t ch) {
    // The mapping is one unit to one unit, so a character whose upper case needs two letters
    // cannot expand. A unit in no run is returned unchanged.
    return MapCase(kUpperRuns, sizeof(kUpperRuns) / sizeof(kUpperRuns[0]), ch);
}

uint16_t VString::ToLowerUnit(uint16_t ch) {
    return MapCase(kLowerRuns, sizeof(kLowerRuns) / sizeof(kLowerRuns[0]), ch);
}

int VString::NativeCompare(const char* a, unsigned aBytes, const char* b, unsigned bBytes,
                           bool matchCase, EncodeType encoding) {
    // A null text counts as empty, whatever its byte count says.
    if (!a)
        aBytes = 0;
    if (!b)
        bBytes = 0;
    // An exact comparison orders by raw byte, the folded one below by character value, so the two
    // can disagree: Mac Roman 0x80 is before 0xA1 as a byte, but they stand for U+00C4 and U+00B0.
    // A sorted list must be searched with the setting it was sorted with.
    if (matchCase) {
        unsigned n = aBytes < bBytes ? aBytes : bBytes;
        int c = n ? std::memcmp(a, b, n) : 0;
        if (c != 0)
            return Sign(c);
        return aBytes == bBytes ? 0 : (aBytes < bBytes ? -1 : 1);
    }
    auto* pa = reinterpret_cast<const uint8_t*>(a);
    auto* pb = reinterpret_cast<const uint8_t*>(b);
    size_t i = 0, j = 0;
    while (i < aBytes && j < bBytes) {
        uint32_t x, y;
        i += NextNarrowValue(pa + i, aBytes - i, encoding, &x);
        j += NextNarrowValue(pb + j, bBytes - j, encoding, &y);
        x = FoldValue(x);
        y = FoldValue(y);
        // Opaque values have the top bit set, so bytes without a Unicode value sort after all
        // characters that have one.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Equal up to here, so the text with bytes left over is the greater one.
    if (i < aBytes)
        return 1;
    if (j < bBytes)
        return -1;
    return 0;
}

int VString::NativeCompareWide(const uint16_t* a, const uint16_t* b, unsigned count,
                               bool matchCase) {
    // Both texts are measured to their terminators before the limit applies, so they must be
    // zero-terminated even when count is small. A null text has length 0.
    size_t la = GetWideStrLen(a), lb = GetWideStrLen(b);
    if (la > count)
        la = count;
    if (lb > count)
        lb = count;
    // Native order is little-endian on every target this builds for.
    return CompareUnits(reinterpret_cast<const char*>(a), la, kEncodeUTF16LE,
                        reinterpret_cast<const char*>(b), lb, kEncodeUTF16LE, matchCase);
}

ResultCode VString::Find(const char* text, const char* pattern, bool matchCase, unsigned* index,
                         EncodeType encoding) {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    // A null text or pattern is a search without a match, not an error. Both must be
    // zero-terminated, and the index is a byte offset.
    if (!text || !pattern)
        return kResultOk;
    *index =
        FindNarrow(text, std::strlen(text), pattern, std::strlen(pattern), encoding, matchCase);
    return kResultOk;
}

ResultCode VString::FindWide(const uint16_t* text, const uint16_t* pattern, bool matchCase,
                             unsigned* index) {
    if (!index)
        return kErrBadArgument;
    *index = kNotFound;
    // As in the narrow search, null means no match; here the index counts UTF-16 units.
    if (!text || !pattern)
        return kResultOk;
    *index = FindUnits(reinterpret_cast<const char*>(text), GetWideStrLen(text),
                       reinterpret_cast<const char*>(pattern), GetWideStrLen(pattern),
                       kEncodeUTF16LE, matchCase);
    return kResultOk;
}

unsigned VString::GetWideStrLen(const uint16_t* text) {
    if (!text)
        return 0;
    // Counts units, not characters, so a surrogate pair adds 2. A zero unit looks the same in
    // either byte order, so the length is right for big-endian text too.
    unsigned n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}
