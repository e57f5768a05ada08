// Fuzzes the HTTP date reader: whatever it accepts is a real calendar time that writes back
// as the same text, and the cache-name mapping of the same bytes is always one safe component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/cloud-store.h"
#include "sync/cloud/cs-names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string name = CSCacheName(text);
    if (!StoreNameIsPlain(name) || name.size() > kCSMaxCacheNameBytes) {
        std::abort();
    }
    std::optional<FileDate> date = CSParseHttpDate(text);
    if (!date) {
        return 0;
    }
    time_t seconds = std::chrono::system_clock::to_time_t(*date);
    struct tm utc {};
    if (gmtime_r(&seconds, &utc) == nullptr) {
        std::abort();
    }
    char back[64];
    std::strftime(back, sizeof back, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // The day's name is only checked to be one (servers' clocks are trusted over it); a leap
    // second reads as the next second's time; everything else round-trips exactly.
    if (text.substr(3) != std::string_view(back).substr(3) && text.substr(23, 2) != "60") {
        std::abort();
    }
    return 0;
}
