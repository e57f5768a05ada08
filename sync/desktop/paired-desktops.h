// Storing a newly paired desktop: shared by the pairing screen and the headless server.
#pragma once

#include <string>

class FileUtils;
class IUserDefaults;
class Preferences;

enum class PairedDesktopResult {
    kStored,        ///< listed, its settings written, its folder made
    kAlreadyPaired, ///< the id was listed already: nothing changed
    kRefused,       ///< the id cannot name a desktop (see IsValidDesktopId): nothing changed
};

/// Adds the desktop to the paired list, writes "DT_Name" and "DT_Identifier" into its settings
/// (entries already there stay), stores and synchronises them, and makes the desktop accounts
/// folder and the desktop's folder in it when missing (a failure there is only logged: the
/// desktop's first upload then fails).
PairedDesktopResult StorePairedDesktop(Preferences& preferences, IUserDefaults& defaults,
                                       const FileUtils& files, const std::string& desktopName,
                                       const std::string& desktopId);
