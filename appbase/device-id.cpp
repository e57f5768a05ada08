/*
 * Returns the stored identifier with a suffix, first making and saving one if none is there.
 */
#include "appbase/device-id.h"

#include <mutex>

#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"

std::string UniqueDeviceId(IUserDefaults& defaults) {
    static std::mutex made;
    std::lock_guard<std::mutex> lock(made); // two first calls at once make one id
    std::string id = defaults.GetString(kPrefDeviceIdentifier);
    if (id.empty()) {
        id = FileUtils::Uuid();
        defaults.Set(kPrefDeviceIdentifier, id);
        defaults.Synchronize();
    }
    // The suffix is added on return only; the preference holds the bare identifier.
    return id + "-01";
}
