// The UCS-2 number readers over arbitrary units: they stay inside the text, read decimal text
// only, and agree with each other and with the C library on plain ASCII.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/core/base/ucs2-string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    bool comma = data[0] & 1;
    bool narrowUnits = data[0] & 2; // ASCII-heavy inputs reach the parsers' interesting paths
    std::vector<uint16_t> s;
    if (narrowUnits) {
        for (size_t i = 1; i < size && data[i]; ++i)
            s.push_back(data[i]);
    } else {
        for (size_t i = 1; i + 1 < size; i += 2) {
            uint16_t u = uint16_t(data[i] | (data[i + 1] << 8));
            if (!u)
                break;
            s.push_back(u);
        }
    }
    size_t n = s.size();
    s.push_back(0);
    const uint16_t* text = s.data();

    const uint16_t* end = nullptr;
    int32_t l = 0;
    if (ucs2_tol(text, &end, &l) == 0 && (end < text || end > text + n))
        abort();

    double g = 0;
    end = nullptr;
    ResultCode rc = ucs2_tog(text, &end, &g, comma);
    if (rc == 0) {
        if (!end || end < text || end > text + n)
            abort();
        // Only decimal text is taken: whatever was read is digits, sign, point, exponent.
        for (const uint16_t* p = text; p < end; ++p) {
            uint16_t u = *p;
            bool ok = (u >= '0' && u <= '9') || u == '+' || u == '-' || u == 'e' || u == 'E' ||
                      u == (comma ? ',' : '.') || u == ' ' || (u >= '\t' && u <= '\r');
            if (!ok)
                abort();
        }
        if (std::isnan(g))
            abort();
        // On ASCII text free of letters other than e, strtod in the C locale agrees.
        if (!comma) {
            std::string narrow;
            bool plain = true;
            for (size_t i = 0; i < n; ++i) {
                uint16_t u = text[i];
                if (u >= 0x80 || (std::isalpha(u) && u != 'e' && u != 'E'))
                    plain = false;
                narrow += char(u);
            }
            if (plain) {
                char* stop = nullptr;
                double expected = std::strtod(narrow.c_str(), &stop);
                bool subnormal = expected != 0 && std::fabs(expected) < 2.3e-308;
                if ((expected != g && !subnormal) ||
                    size_t(stop - narrow.c_str()) != size_t(end - text))
                    abort();
            }
        }
    } else if (rc != kUcs2NoDigits) {
        abort();
    }

    if (ucs2_is_number(text, comma)) {
        // A number by this test holds a digit, so the float reader converts something.
        if (rc != 0)
            abort();
    }
    return 0;
}
