// Integer to text.
#include "core/itoa.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Writes the text that to_chars makes of value into buffer.
template <typename T> char* WriteNumber(T value, char* buffer, int radix) {
    if (!buffer)
        return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    char scratch[72];
    std::to_chars_result res = std::to_chars(scratch, scratch + sizeof(scratch), value, radix);
    size_t n = static_cast<size_t>(res.ptr - scratch);
    std::memcpy(buffer, scratch, n);
    buffer[n] = 0;
    return buffer;
}

} // namespace

char* ZuvImplIToA(int value, char* buffer, int radix) {
    if (radix == 16) // the 32-bit pattern, as "%x" prints it
        return WriteNumber(static_cast<uint32_t>(value), buffer, 16);
    return WriteNumber(value, buffer, radix);
}

char* ZuvImplI64ToA(long long value, char* buffer, int radix) {
    if (radix == 16)
        return WriteNumber(static_cast<unsigned long long>(value), buffer, 16);
    return WriteNumber(value, buffer, radix);
}
