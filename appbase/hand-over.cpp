/*
 * Frames paths for the socket, parses them back and copies the named file. Bytes received go
 * through Feed into one buffer, and Next cuts whole messages off its front by moving an offset;
 * the next Feed drops what was cut. A refusal clears the buffer and is final for that reader.
 * CopyHandedOverFile repeats the path check itself, makes the folder, then tries candidate names
 * until an exclusive create succeeds, and sets the target only after the bytes are synced and
 * closed.
 */
#include "appbase/hand-over.h"

#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "core/vfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hand_over {

constexpr size_t kHeaderBytes = 4;
/// Names tried after the file's own before giving up.
constexpr int kMaxFreeNameTries = 9999;

// write may take fewer bytes than offered, so the loop moves on by what was accepted: 65536
// offered and 40000 taken leaves 25536 for the next call.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// Copies the open `in` into the open `out`; 0 or the failure.
ResultCode CopyBytes(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ErrnoToResult(errno);
        if (n == 0)
            break;
        if (!WriteAll(out, buffer, static_cast<size_t>(n)))
            return ErrnoToResult(errno, kErrFileDiskFull);
    }
    // Forcing the data to the disk here lets a late write error fail the copy while the caller can
    // still remove it.
    if (::fsync(out) != 0)
        return ErrnoToResult(errno);
    return kResultOk;
}

/// "name (N).ext" for a file name; the extension is what follows the last dot after the first
/// character (".profile" has none).
std::string NumberedName(const std::string& name, int n) {
    // "report.doc" with 2 gives "report (2).doc", and "a.tar.gz" with 1 gives "a.tar (1).gz".
    const size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

} // namespace hand_over

std::string EncodeHandOverMessage(std::string_view path) {
    if (path.empty() || path.size() > kHandOverMaxPathBytes)
        return {};
    const auto size = static_cast<uint32_t>(path.size());
    std::string out;
    // A path of 300 bytes gets the header 00 00 01 2C, whatever the host's byte order.
    out += static_cast<char>((size >> 24) & 0xFF);
    out += static_cast<char>((size >> 16) & 0xFF);
    out += static_cast<char>((size >> 8) & 0xFF);
    out += static_cast<char>(size & 0xFF);
    out.append(path);
    return out;
}

void HandOverMessageReader::Feed(const char* data, size_t size) {
    if (m_refused || size == 0)
        return;
    // What was taken is dropped before the buffer grows. A reader drained after each feed
    // holds less than one whole message here; more means nobody is taking them.
    if (m_taken > 0) {
        m_buffer.erase(0, m_taken);
        m_taken = 0;
    }
    // The limit is 4 + 4096 = 4100 bytes, the longest legal message, so a buffer that full already
    // holds something Next would have taken or refused.
    if (m_buffer.size() >= hand_over::kHeaderBytes + kHandOverMaxPathBytes) {
        m_refused = true;
        m_buffer.clear();
        return;
    }
    m_buffer.append(data, size);
}

HandOverMessageReader::Status HandOverMessageReader::Next(std::string* path) {
    if (m_refused)
        return Status::kRefused;
    const size_t available = m_buffer.size() - m_taken;
    if (available < hand_over::kHeaderBytes)
        return Status::kNeedMore;
    const auto* header = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_taken);
    const uint32_t size = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                          (uint32_t{header[2]} << 8) | uint32_t{header[3]};
    // The length is judged before its body arrives, so an oversized message is not waited for.
    // After 256 accepted paths the next header is refused, whatever it says.
    if (size == 0 || size > kHandOverMaxPathBytes || m_paths >= kHandOverMaxPaths) {
        m_refused = true;
        m_buffer.clear();
        m_taken = 0;
        return Status::kRefused;
    }
    if (available - hand_over::kHeaderBytes < size)
        return Status::kNeedMore;
    std::string text = m_buffer.substr(m_taken + hand_over::kHeaderBytes, size);
    if (text.find('\0') != std::string::npos || !FileUtils::IsValidUtf8(text)) {
        m_refused = true;
        m_buffer.clear();
        m_taken = 0;
        return Status::kRefused;
    }
    // Only the offset moves here, so several messages from one feed are taken without shifting the
    // buffer each time.
    m_taken += hand_over::kHeaderBytes + size;
    ++m_paths;
    if (path != nullptr)
        *path = std::move(text);
    return Status::kPath;
}

ResultCode CheckHandedOverFile(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return kErrBadArgument;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return kErrFileCannotOpen;
    if (::access(path.c_str(), R_OK) != 0)
        return kErrFileCannotOpen;
    return kResultOk;
}

ResultCode CopyHandedOverFile(const std::string& source, const std::string& folder,
                              std::string* target) {
    if (target == nullptr)
        return kErrBadArgument;
    if (const ResultCode checked = CheckHandedOverFile(source); checked != kResultOk)
        return checked;
    if (const ResultCode made = MakeFolders(folder); made != kResultOk)
        return made;
    // O_NONBLOCK: a file that turned into a FIFO since the check does not hang the open.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return kErrFileCannotOpen;
    // The name may by now lead to another file than the one checked, so the type is tested again
    // on the open descriptor, which is what gets read.
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return kErrFileCannotOpen;
    }
    const size_t slash = source.rfind('/');
    const std::string name = source.substr(slash + 1);
    // This stands when the file's own name and all 9999 numbered ones are taken.
    ResultCode result = kErrFileCannotCreate;
    for (int n = 0; n <= hand_over::kMaxFreeNameTries; ++n) {
        const std::string candidate =
            folder + "/" + (n == 0 ? name : hand_over::NumberedName(name, n));
        const int out = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            if (errno == EEXIST)
                continue;
            result = ErrnoToResult(errno, kErrFileCannotCreate);
            break;
        }
        result = hand_over::CopyBytes(in, out);
        if (::close(out) != 0 && result == kResultOk)
            result = ErrnoToResult(errno);
        // Exclusive create proves the candidate is this call's own file, so a file that was there
        // before is not the one removed.
        if (result != kResultOk) {
            ::unlink(candidate.c_str());
            break;
        }
        *target = candidate;
        break;
    }
    ::close(in);
    return result;
}
