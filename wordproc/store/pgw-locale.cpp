/*
 * Keeps the built-in style names as owned UTF-16 copies, with ASCII names widened first and then
 * stored through the UTF-16 overload.
 */
#include "wordproc/store/pgw-locale.h"

#include <cstring>
#include <new>

ResultCode PGWLocale::SetStyleName(unsigned sti, const uint16_t* name) {
    if (sti >= kStyleCount || !name)
        return kErrBadArgument;
    size_t n = 0;
    while (name[n] != 0)
        ++n;
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[n + 1]);
    if (!copy)
        return kErrLocaleNoMemory;
    // The copy includes the terminating zero, hence n + 1 units.
    std::memcpy(copy.get(), name, (n + 1) * sizeof(uint16_t));
    m_names[sti] = std::move(copy);
    return kResultOk;
}

ResultCode PGWLocale::SetStyleName(unsigned sti, const char* ascii) {
    if (!ascii)
        return kErrBadArgument;
    const size_t n = std::strlen(ascii);
    std::unique_ptr<uint16_t[]> wide(new (std::nothrow) uint16_t[n + 1]);
    if (!wide)
        return kErrLocaleNoMemory;
    // Going through uint8_t keeps bytes above 0x7F from being sign-extended.
    for (size_t i = 0; i <= n; ++i)
        wide[i] = static_cast<uint8_t>(ascii[i]);
    return SetStyleName(sti, wide.get());
}
