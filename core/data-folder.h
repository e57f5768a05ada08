// Where the programs find the read-only data they bring along: the font configuration and
// the application's own fonts, the presentation engine's templates and icons.
//
// An installed program finds it beside itself, through the path of its own executable
// (<prefix>/bin/ostx reads <prefix>/share/ostrane), so that the installed tree may be moved as
// a whole. A program run from the build tree has no such folder and reads the source tree's
// folders that the build recorded.
#pragma once

#include <string>

/// The installed data folder of the running program (e.g. /usr/local/share/ostrane), or "" when
/// the program has none beside it (a run from the build tree). Looked up once per process.
const std::string& InstalledDataFolder();

/// The data folder of the executable at `program`: the folder the install rules place beside
/// its bin folder, when it exists; else "".
std::string DataFolderBeside(const std::string& program);

/// `relative` (e.g. "fonts/fonts.conf") inside the installed data folder when there is one,
/// else `built` (the source tree's file or folder, or "" when the build recorded none).
std::string DataPath(const char* relative, const char* built);
