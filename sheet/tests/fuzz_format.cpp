// The number-format printer and the format reader over arbitrary format texts and values:
// the printed text stays inside its buffer and is terminated where the answer says, and the
// reader's rewritten text is terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/base/format-print.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    const uint8_t flags = data[0];
    double value = 0;
    std::memcpy(&value, data + 1, sizeof value);
    if (flags & 8) // small magnitudes and dates reach more paths than random bit patterns
        value = double(int32_t(uint32_t(data[1]) | uint32_t(data[2]) << 8 |
                               uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24)) /
                double(1 + data[5]);
    std::vector<uint16_t> format;
    if (flags & 2) {
        for (size_t i = 9; i < size && data[i] != 0; ++i)
            format.push_back(data[i]);
    } else {
        for (size_t i = 9; i + 1 < size; i += 2) {
            const uint16_t u = uint16_t(data[i] | data[i + 1] << 8);
            if (u == 0)
                break;
            format.push_back(u);
        }
    }
    format.push_back(0);
    xls_locale locale{};
    locale.decimal_char = (flags & 4) ? ',' : 0;
    const xls_locale* chosen = (flags & 16) ? &locale : nullptr;

    uint16_t out[kXlsFormattedMax + 2];
    out[kXlsFormattedMax + 1] = 0xBEEF;
    DRGBValue colour{};
    const uint32_t n =
        xls_print_formatted_number(value, flags & 1, chosen, format.data(), out, &colour);
    if (n > kXlsFormattedMax || out[n] != 0 || ucs2_len(out) != n ||
        out[kXlsFormattedMax + 1] != 0xBEEF)
        abort();

    // General fitted to a width in a font named by the format text.
    biff_font font{};
    font.height = uint16_t(data[5] * 8);
    font.flags = data[6];
    font.weight = uint16_t(data[7] * 4);
    font.family = data[8];
    font.name = format.data();
    const uint32_t fitted =
        xls_print_formatted_number(value, flags & 1, data[6], (flags & 32) ? &font : nullptr,
                                   chosen, (flags & 64) ? nullptr : format.data(), out, &colour);
    if (fitted > kXlsFormattedMax || out[fitted] != 0 || ucs2_len(out) != fitted ||
        out[kXlsFormattedMax + 1] != 0xBEEF)
        abort();

    xls_nf_parser parser;
    parser.init(format.data(), chosen);
    xls_nf_parser::inf next = parser.current;
    next.category = (next.category + 1 + (flags >> 5)) % 9;
    next.decimals = data[1] % 31;
    next.currency = int32_t(data[2]) - 2;
    next.date_choice = data[3] % 12;
    next.time_choice = data[4] % 13;
    parser.make_changes(&next, chosen);
    const uint16_t* text = nullptr;
    parser.get_current_number_format(&text);
    if (text != nullptr)
        (void)ucs2_len(text); // must be terminated
    return 0;
}
