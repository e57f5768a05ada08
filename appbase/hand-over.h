// Files handed over to the running program by a later start ("ostrane FILE..."): the messages
// on the local socket, the checks on what they name, and the copy into the temporary folder.
//
// A message is one path: a 4-byte big-endian length, then that many bytes of UTF-8. The reader
// refuses a length of 0 or over kHandOverMaxPathBytes, a NUL in the path, invalid UTF-8, and
// more than kHandOverMaxPaths messages on one connection; after a refusal it reads nothing more.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t kHandOverMaxPathBytes = 4096;
inline constexpr size_t kHandOverMaxPaths = 256;

/// The bytes of one message naming `path`; empty when the path cannot be sent (empty, too
/// long).
std::string EncodeHandOverMessage(std::string_view path);

class HandOverMessageReader {
public:
    enum class Status { kNeedMore, kPath, kRefused };

    /// Adds bytes received; take every complete message with Next before feeding more.
    void Feed(const char* data, size_t size);
    /// The next complete path (kPath), kNeedMore, or kRefused for a bad message (then always).
    Status Next(std::string* path);
    bool Refused() const { return m_refused; }

private:
    std::string m_buffer;
    size_t m_taken = 0;
    size_t m_paths = 0;
    bool m_refused = false;
};

/// 0 when `path` is absolute and names a regular file (through links) that can be read;
/// kErrBadArgument for a relative path; kErrFileCannotOpen for a missing file, a folder, a
/// FIFO, a device or a socket.
OSTX_NODISCARD ResultCode CheckHandedOverFile(const std::string& path);

/// Copies `source` into `folder` (made with its parents when missing) under its own name, or,
/// when that is taken, under the first free "name (N).ext", claimed by exclusive create. The
/// source is never changed. The copy's path goes to `target`. A failed copy leaves nothing.
OSTX_NODISCARD ResultCode CopyHandedOverFile(const std::string& source, const std::string& folder,
                                             std::string* target);
