/*
 * Converts text between UTF-8 and 16-bit units, leaving single characters to VString and adding
 * surrogate pairs, terminators and heap buffers. Whole-text conversions to UTF-8 all end in
 * ucs2n_to_utf8, and those from UTF-8 in utf8_to_ucs2. Neither takes a destination size, so the
 * caller must provide worst-case room, as the heap-copying functions do by measuring the source
 * first. Their results come from malloc and belong to the caller.
 */
#include "sheet/core/base/utf8.h"

#include "core/vstring.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kUtf8Substitute = 0x5F; // '_', as VString writes what it cannot convert

bool Utf8IsHigh(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool Utf8IsLow(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

int get_utf8_char_size(const char* p) {
    if (!p)
        return 0;
    // The cast matters where char is signed: a lead byte such as 0xE2 would otherwise be negative.
    return VString::GetUTF8CharSize(uint8_t(*p));
}

uint16_t decode_utf8_char(const char* p) {
    if (!p)
        return kUtf8Substitute;
    // Hand the decoder only the bytes before the terminator, so that a sequence cut short by
    // the end of the text never reads beyond it.
    unsigned available = unsigned(strnlen(p, 4));
    if (available == 0)
        return 0;
    uint32_t cp = 0;
    VString::DecodeUTF8Char(p, available, &cp);
    // Plain truncation would give an unrelated unit: U+1F600 would turn into 0xF600.
    return cp > 0xFFFF ? kUtf8Substitute : uint16_t(cp);
}

unsigned encode_utf8_char(uint16_t unit, char out[4]) {
    return VString::EncodeUTF8Char(unit, out);
}

uint16_t* utf8_to_ucs2(uint16_t* dst, const char* src) {
    size_t n = 0;
    if (src) {
        size_t remaining = std::strlen(src);
        const char* p = src;
        while (remaining > 0) {
            // Near the end fewer than four bytes are offered, which keeps the decoder inside the
            // text.
            unsigned avail = remaining > 4 ? 4u : unsigned(remaining);
            uint32_t cp = 0;
            unsigned used = VString::DecodeUTF8Char(p, avail, &cp);
            if (used == 0 || used > remaining) // not expected: the decoder takes at least one byte
                break;
            p += used;
            remaining -= used;
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                // U+1F600 leaves 0xF600 here, whose upper bits 0x3D give 0xD83D and lower ten bits
                // 0x200 give 0xDE00.
                dst[n++] = uint16_t(0xD800 + (cp >> 10));
                dst[n++] = uint16_t(0xDC00 + (cp & 0x3FF));
            } else {
                dst[n++] = uint16_t(cp);
            }
        }
    }
    dst[n] = 0;
    return dst;
}

char* ucs2n_to_utf8(char* dst, const uint16_t* src, size_t n) {
    size_t pos = 0;
    // Only n ends the loop; a zero unit does not.
    for (size_t i = 0; src && i < n; ++i) {
        uint32_t cp = src[i];
        // A high half at the very end of the n units is not paired, since its partner would lie
        // outside them.
        if (Utf8IsHigh(src[i]) && i + 1 < n && Utf8IsLow(src[i + 1])) {
            cp = 0x10000 + ((uint32_t(src[i] - 0xD800) << 10) | uint32_t(src[i + 1] - 0xDC00));
            ++i;
        }
        char bytes[4];
        unsigned len = VString::EncodeUTF8Char(cp, bytes);
        std::memcpy(dst + pos, bytes, len);
        pos += len;
    }
    dst[pos] = 0;
    return dst;
}

char* ucs2_to_utf8(char* dst, const uint16_t* src) {
    size_t n = 0;
    while (src && src[n])
        ++n;
    return ucs2n_to_utf8(dst, src, n);
}

char* dup2utf8(const uint16_t* s) {
    if (!s)
        return nullptr;
    size_t n = 0;
    while (s[n])
        ++n;
    // Three bytes per unit at most (a pair of units is four bytes); the terminator besides.
    if (n > (SIZE_MAX - 4) / 4)
        return nullptr;
    char* out = static_cast<char*>(std::malloc((n + 1) * 4));
    if (!out)
        return nullptr;
    return ucs2n_to_utf8(out, s, n);
}

uint16_t* dup2ucs2(const char* s) {
    if (!s)
        return nullptr;
    size_t bytes = std::strlen(s);
    // Keeps (bytes + 1) * 2 from wrapping around to a small allocation.
    if (bytes > (SIZE_MAX - 2) / 2)
        return nullptr;
    auto* out = static_cast<uint16_t*>(std::malloc((bytes + 1) * 2));
    if (!out)
        return nullptr;
    return utf8_to_ucs2(out, s);
}

char* dup(const char* s) {
    if (!s)
        return nullptr;
    size_t bytes = std::strlen(s) + 1;
    char* out = static_cast<char*>(std::malloc(bytes));
    if (out)
        std::memcpy(out, s, bytes);
    return out;
}
