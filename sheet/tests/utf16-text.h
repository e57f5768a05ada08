// Texts in tests: zero-terminated UCS-2 from the engine as UTF-8, and UTF-8 literals as UTF-16.
#pragma once

#include <cstdint>
#include <string>

#include "sheet/core/base/utf8.h"

/// A zero-terminated UCS-2 text (null: empty) as UTF-8.
inline std::string Utf8(const uint16_t* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) {
        char bytes[4];
        out.append(bytes, encode_utf8_char(*s, bytes));
    }
    return out;
}

/// A UTF-8 text as UTF-16.
inline std::u16string U16(const char* utf8) {
    std::u16string out;
    for (const char* p = utf8; *p != 0; p += get_utf8_char_size(p))
        out += char16_t(decode_utf8_char(p));
    return out;
}
