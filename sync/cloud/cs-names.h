// Texts the cloud store takes from servers or writes for the user: the one mapping from a
// server's item name to a component of a cache path, and the stamp of a conflict copy's name.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "appbase/file-browser-source.h"

/// The longest name a cache file may have, in bytes (the file system's limit).
inline constexpr size_t kCSMaxCacheNameBytes = 255;

/// A server's item name as one safe path component: "/" and NUL become "_"; "", "." and ".."
/// become "_", "_." and "_.."; a name longer than kCSMaxCacheNameBytes keeps its extension
/// and gets a stable suffix from a hash of the whole name. A valid name comes back unchanged.
/// Records keep the mapped name, so building and parsing cache paths use this one mapping.
std::string CSCacheName(std::string_view serverName);

/// The stamp of a conflict copy, "MM-dd-yyyy hhmm a" in local time ("12-15-2026 0539 PM").
std::string CSConflictStamp(FileDate when);
