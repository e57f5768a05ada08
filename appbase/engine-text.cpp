#include "appbase/engine-text.h"

#include <new>

#include "appbase/file-utils.h"
#include "core/vstring.h"

// The engine's text form: UTF-16, zero-terminated. A text that is not UTF-8 cannot name the
// same file on the way back, so it is refused rather than changed.
ResultCode ToEngineText(const std::string& text, std::vector<uint16_t>* out) {
    if (!FileUtils::IsValidUtf8(text))
        return kErrBadArgument;
    try {
        out->clear();
        out->reserve(text.size() + 1);
        unsigned at = 0;
        const unsigned size = static_cast<unsigned>(text.size());
        while (at < size) {
            uint32_t cp = 0;
            const unsigned used = VString::DecodeUTF8Char(text.data() + at, size - at, &cp);
            if (used == 0)
                break;
            at += used;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out->push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
                out->push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                out->push_back(static_cast<uint16_t>(cp));
            }
        }
        out->push_back(0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return kResultOk;
}

// The password's buffer is overwritten before it goes, so the typed text does not linger in
// freed memory.
void WipeEngineText(std::vector<uint16_t>& buffer) {
    volatile uint16_t* p = buffer.data();
    for (size_t i = 0; i < buffer.size(); ++i)
        p[i] = 0;
    buffer.clear();
}
