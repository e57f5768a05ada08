// The entry list of a ZIP archive, in directory order, as the viewers show an archive.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <string>
#include <vector>

/// Entries listed of an archive at most.
inline constexpr size_t kMaxArchiveEntries = 1000000;

/// The entry names of the ZIP archive at `path`, in directory order. kErrFileCannotOpen for a
/// missing file or one that is not a regular file, the ZIP library's codes (as result codes)
/// for a damaged one, kErrNoRoom past `maxEntries`.
OSTX_NODISCARD ResultCode ListArchiveEntries(const std::string& path,
                                             std::vector<std::string>* names,
                                             size_t maxEntries = kMaxArchiveEntries);
