// UTF-8 <-> UCS-2 conversions over arbitrary bytes: reading stays inside the text and agrees
// with VString; converting back and forth is stable; arbitrary units (lone surrogates included)
// encode into what the declared buffer sizes hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/vstring.h"
#include "sheet/core/base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes as terminated narrow text (cut at the first zero), in an exact heap copy.
    size_t bytes = strnlen(reinterpret_cast<const char*>(data), size);
    char* text = static_cast<char*>(std::malloc(bytes + 1));
    std::memcpy(text, data, bytes);
    text[bytes] = 0;

    uint16_t* units = dup2ucs2(text);
    if (!units)
        abort();
    size_t n = 0;
    while (units[n])
        ++n;
    if (n > bytes)
        abort();
    VString v;
    if (v.SetString(text, unsigned(bytes), VString::kEncodeUTF8) == 0 &&
        v.Convert(VString::kEncodeUTF16LE) == 0) {
        if (v.GetNumBytes() != n * 2 ||
            (n && std::memcmp(v.GetWideStringPointer(), units, n * 2) != 0))
            abort();
    }
    // UCS-2 -> UTF-8 -> UCS-2 is the identity on what a conversion produced.
    char* again = dup2utf8(units);
    uint16_t* back = dup2ucs2(again);
    if (!again || !back || std::memcmp(back, units, (n + 1) * 2) != 0)
        abort();
    for (size_t i = 0; i < bytes; ++i)
        (void)decode_utf8_char(text + i);

    // The same bytes as raw units (lone surrogates and all): the output fits 3 bytes a unit.
    std::vector<uint16_t> raw(size / 2 + 1, 0);
    std::memcpy(raw.data(), data, (size / 2) * 2);
    size_t m = size / 2;
    std::vector<char> out(3 * m + 1, 'X');
    ucs2n_to_utf8(out.data(), raw.data(), m);
    if (std::strlen(out.data()) > 3 * m)
        abort();

    std::free(text);
    std::free(units);
    std::free(again);
    std::free(back);
    return 0;
}
