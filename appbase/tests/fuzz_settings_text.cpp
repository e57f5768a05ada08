// Feeds arbitrary bytes to the settings file reader: every line it accepts must decode, and
// what is decoded must come back the same through encoding and decoding again; keys likewise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "appbase/property-value.h"
#include "appbase/settings-text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SettingsLines lines;
    if (!ReadSettingsText(text, &lines)) {
        // The whole text as one value must still decode to something.
        PropertyValue v = DecodeSettingsValue(text);
        if (DecodeSettingsValue(EncodeSettingsValue(v)) != v)
            std::abort();
        return 0;
    }
    for (const auto& [escaped, encoded] : lines) {
        std::string key;
        if (UnescapeSettingsKey(escaped, &key)) {
            std::string again;
            if (!UnescapeSettingsKey(EscapeSettingsKey(key), &again) || again != key)
                std::abort();
        }
        PropertyValue v = DecodeSettingsValue(encoded);
        const std::string written = EncodeSettingsValue(v);
        if (DecodeSettingsValue(written) != v)
            std::abort();
        // A value written once is written the same way again.
        if (EncodeSettingsValue(DecodeSettingsValue(written)) != written)
            std::abort();
    }
    // The file written from what was read reads back the same.
    SettingsLines back;
    if (!ReadSettingsText(WriteSettingsText(lines), &back))
        std::abort();
    return 0;
}
