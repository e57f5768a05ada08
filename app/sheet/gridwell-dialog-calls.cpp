/*
 * Holds the one shared table of engine calls and the text conversions between UTF-8 and the UTF-16
 * units the engine takes. The way to UTF-16 is decoded here byte by byte; the way back is left to
 * the attribute pages' converter.
 */
#include "app/sheet/gridwell-dialog-calls.h"

#include "app/views/text-attributes-pick.h"

const GridwellDialogCalls& GridwellEngineDialogCalls() {
    static const GridwellDialogCalls calls;
    return calls;
}

std::u16string GridwellDialogUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Stays U+FFFD with a length of one when the lead byte fits no pattern or its sequence
        // runs past the end, so the loop still advances.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // U+1F600 leaves 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give
            // DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

std::string GridwellDialogUtf8(const uint16_t* units, size_t count) {
    return AttributeUtf16ToUtf8(units, count);
}
