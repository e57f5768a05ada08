/*
 * Tests an id's length and first byte, then every byte against the allowed range.
 */
#include "sync/desktop/desktop-id.h"

bool IsValidDesktopId(std::string_view id) {
    if (id.empty() || id.size() > 128 || id.front() == '.')
        return false;
    for (const char c : id) {
        // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7E).
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\')
            return false;
    }
    return true;
}
