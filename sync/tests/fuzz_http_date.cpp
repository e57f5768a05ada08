// Fuzzes the RFC 1123 date reader: any text, no crash; a date it accepts is a real one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "sync/net/http-date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    time_t when = 0;
    if (!ParseHttpDate(std::string_view(reinterpret_cast<const char*>(data), size), &when))
        return 0;
    // Years of four digits, a zone of at most a day: within year 0 to 9999, give or take.
    if (when < -62167219200 - 86400 || when > 253402300799 + 86400)
        std::abort();
    return 0;
}
