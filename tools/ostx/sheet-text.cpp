/*
 * Converts text both ways between UTF-8 and zero-terminated 16-bit units, one character per unit.
 */
#include "sheet-text.h"

#include "sheet/core/base/utf8.h"

bool SheetTextUnits(const std::string& text, std::vector<uint16_t>* units) {
    units->clear();
    for (size_t i = 0; i < text.size();) {
        const int size = get_utf8_char_size(text.data() + i);
        // A longer form would not fit one 16-bit unit, and a sequence cut short by the end of the
        // text is refused before it is decoded.
        if (size <= 0 || size > 3 || i + size_t(size) > text.size())
            return false;
        const uint16_t unit = decode_utf8_char(text.data() + i);
        // Re-encoding catches overlong forms and stray continuation bytes.
        char back[4];
        if (encode_utf8_char(unit, back) != unsigned(size) ||
            text.compare(i, size_t(size), back, size_t(size)) != 0)
            return false;
        // After a refusal the units read so far stay, without a terminator.
        units->push_back(unit);
        i += size_t(size);
    }
    units->push_back(0);
    return true;
}

std::string SheetTextUtf8(const uint16_t* units) {
    std::string out;
    for (; units && *units; ++units) {
        char bytes[4];
        out.append(bytes, encode_utf8_char(*units, bytes));
    }
    return out;
}
