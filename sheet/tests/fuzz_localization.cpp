// The localization loader over arbitrary bytes: it loads or fails with a code, never reads
// outside the input, and a loaded file fills (or cleanly refuses to fill) a locale, whose
// strings are all freed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/xls-locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DXmlLocalizationLoader loader;
    const ResultCode rc = loader.InitFromMemory(reinterpret_cast<const char*>(data), size);
    if (rc != 0) {
        if (loader.IsLoaded() || loader.GetComponent() != 0)
            abort();
        return 0;
    }
    if (loader.GetComponent() > LOCALIZATION_PRESENTATION)
        abort();
    char* text = nullptr;
    uint16_t* wide = nullptr;
    if (loader.AllocLocalizedStringForId("full-sun", &text) != 0 ||
        loader.AllocLocalizedStringForId("true", &wide) != 0)
        abort();
    std::free(text);
    std::free(wide);
    int32_t dates = -1;
    if (loader.GetDateFormatCount(&dates) != 0 || dates < 0)
        abort();

    xls_locale locale{};
    (void)xls_init_locale_formats(&locale, OST_LOCALE_GERMANY); // cannot fail: locale given
    const ResultCode strings = xls_init_locale_strings(&locale, &loader);
    if (strings == 0) {
        if (locale.date_format_count > dates || locale.currency_count > kXlsLocaleCurrencyCount)
            abort();
    } else if (locale.true_text || locale.date_formats || locale.currency_count) {
        abort(); // a failure leaves nothing behind
    }
    xls_free_locale_strings(&locale);
    return 0;
}
