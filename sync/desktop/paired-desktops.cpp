/*
 * Records a desktop in three places, in this order: the paired list, a settings dictionary keyed
 * by the desktop's id, and a folder named after the same id. Refusals return before anything is
 * written. Once the list has taken the id, later failures are only logged and the result is still
 * kStored.
 */
#include "sync/desktop/paired-desktops.h"

#include <sys/stat.h>

#include <cerrno>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/property-value.h"
#include "appbase/user-defaults.h"
#include "sync/desktop/desktop-id.h"
#include "sync/desktop/sync-log.h"

namespace {

/// One folder level, no intermediate folders.
void MakeFolder(const std::string& path) {
    // EEXIST counts as success, so a folder already there stays as it is.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        ConsoleLog("%s a desktop's folder cannot be made (errno %d)", kSyncLogTag, errno);
}

} // namespace

PairedDesktopResult StorePairedDesktop(Preferences& preferences, IUserDefaults& defaults,
                                       const FileUtils& files, const std::string& desktopName,
                                       const std::string& desktopId) {
    if (!IsValidDesktopId(desktopId))
        return PairedDesktopResult::kRefused;
    if (preferences.DoesDTAccountExist(desktopId))
        return PairedDesktopResult::kAlreadyPaired;
    if (!preferences.AddDTAccountName(desktopId))
        return PairedDesktopResult::kRefused;
    PropertyValue::Dict settings;
    // Starting from the stored dictionary keeps its other entries; a value that is no dictionary
    // is replaced.
    const PropertyValue stored = defaults.Get(desktopId);
    if (stored.IsDict())
        settings = stored.AsDict();
    settings[kPrefDesktopName] = PropertyValue(desktopName);
    settings[kPrefDesktopIdentifier] = PropertyValue(desktopId);
    defaults.Set(desktopId, PropertyValue(std::move(settings)));
    if (!defaults.Synchronize())
        ConsoleLog("%s the paired desktop's settings cannot be written", kSyncLogTag);
    const std::string accounts = files.DesktopAccountsPath();
    MakeFolder(accounts);
    MakeFolder(accounts + "/" + desktopId);
    return PairedDesktopResult::kStored;
}
