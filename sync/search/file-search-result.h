// What every search source of the stores shares about its hits.
#pragma once

#include <cstddef>
#include <string>

#include "appbase/file-search.h"

class FileUtils;

/// A source answers at most this many hits.
inline constexpr size_t kFileSearchMaxResults = 100;

/// The icon a hit shows when its source gives none of its own: the file-type icon of its path
/// in colour when it is downloaded, else in grey; without a path the grey icon of its name;
/// else none.
std::string FileSearchResultIcon(FileUtils& files, const FileSearchResult& result);
