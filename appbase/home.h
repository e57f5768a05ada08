// The application's home: the folder that holds the local files folder "Documents" (with the
// private ".hidden" folder inside) and the preferences file. Chosen by --home DIR, else
// $OSTRANE_HOME, else $XDG_DATA_HOME/ostrane, else $HOME/.local/share/ostrane.
#pragma once

#include <string>

#include "core/result.h"

inline constexpr char kHomeEnvironment[] = "OSTRANE_HOME";
inline constexpr char kHomeDocumentsName[] = "Documents";
inline constexpr char kHomePreferencesName[] = "preferences.ini";
inline constexpr char kHomeScratchName[] = "scratch";

struct AppHome {
    /// Absolute, without a trailing "/".
    std::string root;
    /// root + "/Documents": the local files folder.
    std::string documents;
    /// root + "/preferences.ini".
    std::string preferencesFile;
    /// True when the home was named (--home or the environment), not the default.
    bool named = false;
};

/// Resolves the home; `named` is the --home argument (null or "" when not given). A relative
/// folder is taken from the current folder. kErrBadArgument when no home can be found (no
/// variable set at all).
OSTX_NODISCARD ResultCode ResolveAppHome(const char* named, AppHome* out);

/// Makes the home and its Documents folder (0700, with missing parents) and, for a named home,
/// sets the scratch root to root + "/scratch". kErrFileCannotCreate, kErrFileDiskFull when a
/// folder cannot be made.
OSTX_NODISCARD ResultCode PrepareAppHome(const AppHome& home);

/// Makes `path` and its missing parents through VFile's I/O layer, each new one with `mode`.
/// 0 when it exists as a folder; kErrFileCannotCreate (something else in the way) or
/// kErrFileDiskFull otherwise.
OSTX_NODISCARD ResultCode MakeFolders(const std::string& path, unsigned mode = 0700);
