// The clipboard files: making them, mirroring the system clipboard, and the fresh files of one
// copy or cut.
#include "app/views/clipboard-files.h"

#include "app/ui/clipboard.h"
#include "core/vfile.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagewell {

namespace {

// Passes explicit lengths both ways, so the text does not stop at an embedded null character.
std::u16string ToUtf16(const std::string& utf8) {
    const QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

std::string ToUtf8(const std::u16string& text) {
    const QByteArray bytes =
        QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())).toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

/// Makes `path` and any missing folder above it, each 0700; an existing folder keeps its mode
/// unless it is the clip folder itself, which is narrowed to 0700.
bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Works upwards until a folder exists: for "/a/b/c" it makes "/a/b" first. The recursion ends
    // at a name directly under the root, where the slash is at 0, or at a relative name without a
    // slash.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // EEXIST counts as success, as when another process makes the folder between the stat and this
    // call.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A write may take fewer bytes than asked, so the loop moves on by what was written and retries
// after an interrupting signal. With a size of 0 it succeeds without writing, which is how an
// empty clip is made.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

/// A new empty 0600 file in `folder` with a unique name; "" when none could be made.
std::string NewFile(const std::string& folder, int* fdOut = nullptr) {
    // mkstemp puts the unique name into this buffer in place of the six X characters. The file
    // lies in the clip folder itself, so a later rename onto a clip stays within one folder.
    std::string name = folder + "/.pgw_clip-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    (void)::fchmod(fd, 0600);
    // With `fdOut` the caller owns the open descriptor and must close it; without it just the name
    // is of use.
    if (fdOut != nullptr)
        *fdOut = fd;
    else
        ::close(fd);
    return name;
}

/// Writes `bytes` into a new file beside `path`, makes it durable and renames it over `path`.
bool ReplaceFile(const std::string& folder, const std::string& path,
                 const std::vector<uint8_t>& bytes) {
    int fd = -1;
    const std::string temp = NewFile(folder, &fd);
    if (temp.empty())
        return false;
    // The data is synced before the rename, so a clip's name does not come to stand for content
    // that is not yet on disk.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // The close stands first in the condition, so the descriptor is released even after a failed
    // write, and its own error still counts.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // Covers a failed write, sync, close or rename: the temporary file goes and the old clip
    // stays.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

/// Makes `path` an empty 0600 file when nothing is there; an existing file keeps its content.
bool EnsureFile(const std::string& path) {
    // There is no O_TRUNC, which is what keeps an existing clip's text. O_NOFOLLOW makes the open
    // fail when the path's last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    // Asks the descriptor rather than the path, so the check and the mode change concern the very
    // file that was opened.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        (void)::fchmod(fd, 0600);
    ::close(fd);
    return regular;
}

// Gives the whole content or none: an error midway drops what was read so far. An empty file gives
// an empty vector, which callers can tell from a failure.
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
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

} // namespace

// Splits each code unit by arithmetic, so the result does not depend on the machine's byte order:
// 0x20AC becomes AC 20. A surrogate pair is simply two units.
std::vector<uint8_t> Utf16LeBytes(const std::u16string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::u16string FromUtf16LeBytes(const std::vector<uint8_t>& bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // The test on `i + 1` keeps the second byte in range: 5 bytes give 2 units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

// The records hold raw pointers into `m_paths`, so both strings are set before a pointer is taken
// and must not change afterwards. This is also why the class cannot be copied: a copy's records
// would point into the first object's strings.
ClipRecords::ClipRecords(const std::string& plainPath, const std::string& rtfPath) {
    m_paths[0] = ToUtf16(plainPath);
    m_paths[1] = ToUtf16(rtfPath);
    for (size_t i = 0; i < 2; ++i)
        m_records[i] = pgw_clipboard{int32_t(i == 0 ? kClipTypePlain : kClipTypeRtf),
                                     reinterpret_cast<const uint16_t*>(m_paths[i].c_str())};
}

// The order matters: the folder must exist before the files, and both files before the first sync
// reads and replaces them. A failed sync does not fail the creation, since the files are there and
// can be used.
std::unique_ptr<ClipboardFiles> ClipboardFiles::create(const std::string& userDocuments,
                                                       IClipboard* system, ResultCode* rc) {
    auto fail = [rc](ResultCode code) {
        if (rc != nullptr)
            *rc = code;
        return std::unique_ptr<ClipboardFiles>();
    };
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<ClipboardFiles> files(new ClipboardFiles);
    files->m_folder = userDocuments + "/" + kClipboardFolderName;
    if (!MakeFolders(files->m_folder))
        return fail(kErrFileCannotCreate);
    (void)::chmod(files->m_folder.c_str(), 0700);
    files->m_plainPath = files->m_folder + "/" + kPlainClipName;
    files->m_rtfPath = files->m_folder + "/" + kRtfClipName;
    if (!EnsureFile(files->m_plainPath) || !EnsureFile(files->m_rtfPath))
        return fail(kErrFileCannotCreate);
    files->m_records = std::make_unique<ClipRecords>(files->m_plainPath, files->m_rtfPath);
    if (rc != nullptr)
        *rc = kResultOk;
    (void)files->syncWithSystemClipboard(system);
    return files;
}

// Looks at the RTF file's size on each call, so the choice follows what the last copy or sync left
// on disk.
const pgw_clipboard& ClipboardFiles::pasteRecord() const {
    return rtfEmpty() ? m_records->plain() : m_records->rtf();
}

std::optional<std::u16string> ClipboardFiles::readPlain() const {
    const auto bytes = ReadAll(m_plainPath);
    if (!bytes)
        return std::nullopt;
    return FromUtf16LeBytes(*bytes);
}

// A file that cannot be examined counts as empty, so a paste falls back to the plain clip.
bool ClipboardFiles::rtfEmpty() const {
    struct stat st {};
    return ::stat(m_rtfPath.c_str(), &st) != 0 || st.st_size == 0;
}

bool ClipboardFiles::syncWithSystemClipboard(IClipboard* system) {
    if (system == nullptr)
        return true;
    std::u16string incoming = system->HasText() ? ToUtf16(system->Text()) : std::u16string();
    // Must come before the comparison. A flush writes the clip's carriage returns as line feeds,
    // so this program's own text comes back with line feeds and would otherwise look like new text
    // and cost the RTF clip.
    for (char16_t& c : incoming)
        if (c == u'\n')
            c = u'\r';
    // An unreadable plain clip counts as different and is written anew.
    const std::optional<std::u16string> current = readPlain();
    if (current && *current == incoming)
        return true; // still what this program last copied: the RTF clip matches it
    // The empty content gives a file of size 0, which makes `pasteRecord` choose the plain clip.
    const bool rtf = ReplaceFile(m_folder, m_rtfPath, {});
    const bool plain = ReplaceFile(m_folder, m_plainPath, Utf16LeBytes(incoming));
    if (!rtf || !plain)
        std::fprintf(stderr, "***OSTX Error creating plain text clip!\n");
    return rtf && plain;
}

bool ClipboardFiles::flushToSystemClipboard(IClipboard* system) const {
    if (system == nullptr)
        return false;
    std::optional<std::u16string> text = readPlain();
    if (!text)
        return false;
    // Paragraphs end in carriage returns in the clip; other programs expect line feeds. A
    // carriage return and line feed pair stays one break.
    std::u16string out;
    // The output is never longer than the clip, since each step adds one unit for one or two read.
    out.reserve(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
        const char16_t c = (*text)[i];
        if (c == u'\r') {
            out.push_back(u'\n');
            if (i + 1 < text->size() && (*text)[i + 1] == u'\n')
                ++i;
        } else {
            out.push_back(c);
        }
    }
    system->SetText(ToUtf8(out));
    return true;
}

std::unique_ptr<ClipboardFiles::Staging> ClipboardFiles::stage(ResultCode* rc) const {
    // Made before the files, so that if the second cannot be created, the destructor removes the
    // first on the way out.
    std::unique_ptr<Staging> staging(new Staging);
    // A plain pointer: the ClipboardFiles must outlive its staging, because `commit` reads the
    // clip paths through it.
    staging->m_owner = this;
    staging->m_plain = NewFile(m_folder);
    staging->m_rtf = staging->m_plain.empty() ? std::string() : NewFile(m_folder);
    if (staging->m_plain.empty() || staging->m_rtf.empty()) {
        if (rc != nullptr)
            *rc = kErrFileCannotCreate;
        return nullptr;
    }
    // These records name the fresh files, so the engine writes there and not into the clips. They
    // keep those names after a commit.
    staging->m_records = std::make_unique<ClipRecords>(staging->m_plain, staging->m_rtf);
    if (rc != nullptr)
        *rc = kResultOk;
    return staging;
}

// Call this once the engine has finished writing. The files are opened again by path because the
// staging holds no descriptors, and fsync works on the file, so a read-only one will do.
ResultCode ClipboardFiles::Staging::commit() {
    auto sync = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    };
    // Both files are synced before either rename, so a failure here leaves both clips untouched.
    if (!sync(m_rtf) || !sync(m_plain))
        return kErrFileCannotCreate;
    if (::rename(m_plain.c_str(), m_owner->m_plainPath.c_str()) != 0)
        return kErrFileCannotCreate;
    // An empty name tells the destructor that this file has become the clip and is no longer its
    // to remove.
    m_plain.clear();
    if (::rename(m_rtf.c_str(), m_owner->m_rtfPath.c_str()) != 0)
        return kErrFileCannotCreate;
    m_rtf.clear();
    return kResultOk;
}

// Dropping a staging without a commit is how a failed copy is undone: the fresh files go and the
// clips stay.
ClipboardFiles::Staging::~Staging() {
    if (!m_plain.empty())
        ::unlink(m_plain.c_str());
    if (!m_rtf.empty())
        ::unlink(m_rtf.c_str());
}

} // namespace pagewell
