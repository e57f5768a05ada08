/*
 * Holds the clip in one file and moves text between it and the system clipboard. The file is the
 * only copy of the text: each sync, flush or read opens it anew, so what the engine wrote there is
 * picked up without any notice. Text coming in is turned from UTF-8 to UTF-16, has its line ends
 * changed and goes through Replace; text going out takes the reverse conversions.
 */
#include "app/slides/stagewell-clipboard.h"

#include "appbase/console-log.h"
#include "app/ui/clipboard.h"
#include "app/views/clipboard-files.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Works up to the nearest existing ancestor, then creates downwards: with only /a present, /a/b/c
// makes /a/b first. An existing path that is not a folder gives false.
bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may make the folder between the stat and
    // this call.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// An empty file gives an empty vector, while a failure gives no value; callers rely on the
// difference. A symbolic link as the last part of the path is refused.
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

/// Writes `bytes` into a new 0600 file beside `path`, flushes it and renames it over `path`,
/// so that a failed write leaves the old clip whole.
bool Replace(const std::string& path, const std::vector<uint8_t>& bytes) {
    // mkstemp writes the chosen name into this string, which the rename and the unlink below then
    // use.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    (void)::fchmod(fd, 0600);
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is no failure: the loop goes on from `done` with the rest.
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // Flushed before the rename, so that after a crash the name does not lead to contents that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        (void)::unlink(temp.c_str());
    return ok;
}

std::u16string ClipboardUtf16(const std::string& utf8) {
    const QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return s.toStdU16String();
}

std::string ClipboardUtf8(const std::u16string& text) {
    const QByteArray bytes = QString::fromStdU16String(text).toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

// "a\r\nb" becomes "a\rb"; a carriage return on its own passes through unchanged.
std::u16string StagewellClipboard::FromSystemText(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the pair ends one line: its line feed stands for it
        out += text[i] == u'\n' ? u'\r' : text[i];
    }
    return out;
}

std::u16string StagewellClipboard::ToSystemText(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out)
        if (c == u'\r')
            c = u'\n';
    return out;
}

std::unique_ptr<StagewellClipboard> StagewellClipboard::create(const std::string& userDocuments,
                                                               IClipboard* system,
                                                               ResultCode* rc) {
    auto fail = [rc](ResultCode code) {
        if (rc != nullptr)
            *rc = code;
        return nullptr;
    };
    const std::string folder = userDocuments + "/" + kStagewellClipFolderName;
    if (!MakeFolders(folder))
        return fail(kErrCannotHandle);
    (void)::chmod(folder.c_str(), 0700);
    std::unique_ptr<StagewellClipboard> clip(new StagewellClipboard);
    clip->m_path = folder + "/" + kStagewellPlainClipName;
    // Opened without truncating, so a clip left from an earlier session keeps its text until the
    // sync below.
    const int fd =
        ::open(clip->m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(kErrCannotHandle);
    (void)::fchmod(fd, 0600);
    ::close(fd);
    clip->m_widePath = QString::fromStdString(clip->m_path).toStdU16String();
    clip->m_entry.type = 0;
    // The entry borrows m_widePath's buffer, so that string must not change while the entry is in
    // use.
    clip->m_entry.filepath = reinterpret_cast<const uint16_t*>(clip->m_widePath.c_str());
    (void)clip->syncWithSystemClipboard(system);
    // Reached even when the sync failed: the clip then keeps its earlier text and is still usable.
    if (rc != nullptr)
        *rc = kResultOk;
    return clip;
}

std::optional<std::u16string> StagewellClipboard::read() const {
    const std::optional<std::vector<uint8_t>> bytes = ReadAll(m_path);
    if (!bytes)
        return std::nullopt;
    return pagewell::FromUtf16LeBytes(*bytes);
}

bool StagewellClipboard::nonEmpty() const {
    struct stat st {};
    return ::stat(m_path.c_str(), &st) == 0 && st.st_size > 0;
}

bool StagewellClipboard::syncWithSystemClipboard(IClipboard* system) {
    if (system == nullptr)
        return true; // no system clipboard: the clip is the only one
    std::u16string incoming;
    if (system->HasText())
        incoming = FromSystemText(ClipboardUtf16(system->Text()));
    const std::optional<std::u16string> current = read();
    // An unreadable clip never counts as equal, not even to empty text, so it is written afresh.
    if (current && *current == incoming)
        return true;
    if (!Replace(m_path, pagewell::Utf16LeBytes(incoming))) {
        ConsoleLog("Error creating plain text clip!");
        return false;
    }
    return true;
}

bool StagewellClipboard::flushToSystemClipboard(IClipboard* system) const {
    if (system == nullptr)
        return false;
    const std::optional<std::u16string> text = read();
    // The system clipboard keeps what it holds when the clip cannot be read.
    if (!text)
        return false;
    system->SetText(ClipboardUtf8(ToSystemText(*text)));
    return true;
}
