// Feeds arbitrary bytes to every text operation in every encoding: conversions, counting,
// seeking, character access and replacement, case mapping, search and concatenation must stay
// inside the text and agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/vstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    auto encoding = static_cast<VString::EncodeType>(data[0] % 13);
    auto target = static_cast<VString::EncodeType>(data[1] % 13);
    const char* text = reinterpret_cast<const char*>(data + 2);
    unsigned bytes = static_cast<unsigned>(size - 2);

    VString s;
    if (VString::IsWideEncoding(encoding)) {
        // Copy through an aligned buffer: the fuzzer's data need not be aligned.
        auto* units = static_cast<uint16_t*>(std::calloc(bytes / 2 + 1, 2));
        if (!units)
            return 0;
        for (unsigned i = 0; i < bytes / 2; ++i)
            units[i] = uint16_t(uint8_t(text[2 * i]) | (uint8_t(text[2 * i + 1]) << 8));
        // A refused text leaves the string empty, which the calls below take as well.
        (void)s.SetString(units, bytes / 2, encoding);
        std::free(units);
    } else if (s.SetString(text, bytes, encoding) != 0) {
        return 0;
    }

    unsigned chars = s.GetNumChars();
    unsigned limit = chars < 64 ? chars : 64;
    // The calls below are run for what they must survive; their answers are not checked
    // except where they must agree.
    for (unsigned i = limit; i-- > 0;)
        s.GetUCharAt(i);
    unsigned offset;
    (void)s.MBSeekTo(limit, &offset);

    VString upper(s);
    (void)upper.ToUpper();
    if (upper.GetNumChars() != chars)
        std::abort();

    VString converted(s);
    if (converted.Convert(target) == 0 && converted.GetNumBytes() > 0) {
        VString back(converted);
        (void)back.Convert(encoding);
        unsigned index;
        (void)s.Find(converted, false, &index);
    }

    VString joined(s);
    (void)joined.Concat(converted);
    if (limit > 0)
        (void)joined.SetUCharAt(limit / 2, uint16_t(0xD800 + data[1]));
    joined.GetNumChars();
    s.IsEqual(upper, false);
    return 0;
}
