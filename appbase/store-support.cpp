/*
 * Splits store paths into components and reads or writes two synchronisation preferences through
 * the user defaults passed in. The auto-sync functions share one dictionary per preference key,
 * with account keys inside it.
 */
#include "appbase/store-support.h"

#include "appbase/property-value.h"
#include "appbase/user-defaults.h"

// The parts are views into `path`, so the text behind it must outlive them. "/a//b" gives "a" and
// "b".
std::vector<std::string_view> SplitStorePath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        // After the last component this is size + 1, which ends the loop.
        start = end + 1;
    }
    return parts;
}

bool StoreAccountAutoSync(IUserDefaults& defaults, const char* prefKey,
                          const std::string& accountKey) {
    PropertyValue::Dict flags = defaults.GetDict(prefKey);
    auto hit = flags.find(accountKey);
    return hit == flags.end() || hit->second.AsBool();
}

void SetStoreAccountAutoSync(IUserDefaults& defaults, const char* prefKey,
                             const std::string& accountKey, bool autoSync) {
    // The whole dictionary is read, changed and written back, so other accounts keep their flags.
    PropertyValue::Dict flags = defaults.GetDict(prefKey);
    flags[accountKey] = PropertyValue(autoSync);
    defaults.Set(prefKey, PropertyValue(std::move(flags)));
}

void ResetStoreAutoSync(IUserDefaults& defaults, const char* prefKey,
                        const std::vector<std::string>& accountKeys) {
    PropertyValue::Dict flags;
    for (const std::string& key : accountKeys)
        flags[key] = PropertyValue(true);
    defaults.Set(prefKey, PropertyValue(std::move(flags)));
}

void SetStorePromptToSync(IUserDefaults& defaults, const char* prefKey, bool prompt) {
    defaults.Set(prefKey, PropertyValue(prompt));
    // Unlike the auto-sync setters, this one flushes at once.
    defaults.Synchronize();
}
