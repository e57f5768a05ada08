/*
 * Answers questions about files from their names and paths: type key, MIME type, description,
 * icon, place relative to the application's folders, and text fit for display. Type questions
 * reduce a name to a lower-case key with TypeKey, look it up in a constant table through FindRow,
 * and keep the answer in a per-question cache that LowMemory empties. Path questions compare
 * against the AppFolders given at construction, whose paths were normalized by Join. A one-time
 * migration rearranges the documents folder and records in the user defaults that it ran.
 */
#include "appbase/file-utils.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "core/random.h"
#include "core/vfile.h"

namespace file_utils {

// Says how DescriptionForFilename builds its text: kText and kUnknown localize the row's own
// description, while kPicture and kGeneric build it from the upper-cased key and leave the row's
// description unread.
enum class Description : uint8_t { kText, kPicture, kGeneric, kUnknown };

// One known file type. The pointers refer to string literals, so a row can be handed out by
// address and stays valid for the whole run.
struct TypeRow {
    // Lower case and without a leading dot, because FindRow compares it exactly with a key that
    // its callers have lower-cased.
    const char* key;
    const char* mime; // null: the MIME lookup answers nothing
    // May be null only where the form is kPicture or kGeneric; the other forms pass it to
    // Localize.
    const char* description;
    Description form;
    // The middle part of the icon's file name. Several keys can share one: "jpg" and "jpeg" both
    // lead to fileType_jpg.png.
    const char* kind;
};

constexpr const char kWordDoc[] = "MS Word 97-2004, X, XP Document";
constexpr const char kWordX[] = "MS Word 2007-2008 Document";
constexpr const char kExcelDoc[] = "MS Excel 97-2004, X, XP Document";
constexpr const char kExcelX[] = "MS Excel 2007-2008 Document";
constexpr const char kPptDoc[] = "MS PowerPoint 97-2004, X, XP Document";
constexpr const char kPptX[] = "MS PowerPoint 2007-2008 Document";
constexpr const char kOctet[] = "application/octet-stream";

// Each key appears once. The double keys such as "pages.zip" are reached only when the caller asks
// for the whole double key, which TypeKey produces; a plain "zip" has no row and gets the generic
// one.
constexpr TypeRow kRows[] = {
    {"doc", "application/msword", kWordDoc, Description::kText, "doc"},
    {"dot", "application/msword", kWordDoc, Description::kText, "doc"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", kWordX,
     Description::kText, "docx"},
    {"docm", "application/vnd.ms-word.document.macroEnabled.12", kWordX, Description::kText,
     "docx"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template", kWordX,
     Description::kText, "docx"},
    {"xls", "application/vnd.ms-excel", kExcelDoc, Description::kText, "xls"},
    {"xlsm", "application/vnd.ms-excel", kExcelDoc, Description::kText, "xls"},
    {"xlt", "application/vnd.ms-excel", kExcelDoc, Description::kText, "xls"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", kExcelX,
     Description::kText, "xlsx"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template", kExcelX,
     Description::kText, "xlsx"},
    {"ppt", "application/vnd.ms-powerpoint", kPptDoc, Description::kText, "ppt"},
    {"pot", "application/vnd.ms-powerpoint", kPptDoc, Description::kText, "ppt"},
    {"pps", "application/vnd.ms-powerpoint", kPptDoc, Description::kText, "ppt"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", kPptX,
     Description::kText, "pptx"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template", kPptX,
     Description::kText, "pptx"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow", kPptX,
     Description::kText, "pptx"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12", kPptX,
     Description::kText, "pptx"},
    {"potm", "application/vnd.ms-powerpoint.template.macroEnabled.12", kPptX, Description::kText,
     "pptx"},
    {"ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12", kPptX, Description::kText,
     "pptx"},
    {"pdf", "application/pdf", "Adobe PDF Document", Description::kText, "pdf"},
    {"txt", "text/plain", "Text Document", Description::kText, "txt"},
    {"rtf", "application/rtf", "Rich Text Document", Description::kText, "rtf"},
    {"htm", "text/html", "HTML Document", Description::kText, "htm"},
    {"html", "text/html", "HTML Document", Description::kText, "htm"},
    {"jpg", "image/jpeg", nullptr, Description::kPicture, "jpg"},
    {"jpeg", "image/jpeg", nullptr, Description::kPicture, "jpg"},
    {"svg", "image/svg+xml", nullptr, Description::kPicture, "svg"},
    {"png", "image/png", nullptr, Description::kPicture, "png"},
    {"bmp", "image/bmp", nullptr, Description::kPicture, "bmp"},
    {"gif", "image/gif", nullptr, Description::kPicture, "gif"},
    {"tif", "image/tiff", nullptr, Description::kPicture, "tif"},
    {"tiff", "image/tiff", nullptr, Description::kPicture, "tif"},
    {"pages", "application/x-iwork-pages-sffpages", "Apple iWork Pages 09 Document",
     Description::kText, "pgs"},
    {"numbers", "application/x-iwork-numbers-sffnumbers", "Apple iWork Numbers 09 Document",
     Description::kText, "nbs"},
    {"key", "application/x-iwork-keynote-sffkey", "Apple iWork Keynote 09 Document",
     Description::kText, "key"},
    {"pages.zip", "application/x-iwork-pages-sffpages", "Apple iWork Pages Document",
     Description::kText, "pgs"},
    {"numbers.zip", "application/x-iwork-numbers-sffnumbers", "Apple iWork Numbers Document",
     Description::kText, "nbs"},
    {"key.zip", "application/x-iwork-keynote-sffkey", "Apple iWork Keynote Document",
     Description::kText, "key"},
};

// For an extension that is present but not listed: "abc" gives the octet-stream type, the
// description "ABC File" and the document icon.
constexpr TypeRow kGenericRow = {"", kOctet, nullptr, Description::kGeneric, "doc"};
// For a name without an extension. The null MIME type makes MimeTypeOfExtension answer an empty
// string, unlike the generic row.
constexpr TypeRow kUnknownRow = {"", nullptr, "Unknown File Type", Description::kUnknown, "doc"};

struct MimeRow {
    const char* mime;
    const char* extension;
};

// The way back from a MIME type needs its own table, because several extensions share one type:
// "xls", "xlsm" and "xlt" all map to application/vnd.ms-excel, which comes back as "xls". Likewise
// "jpg" becomes image/jpeg and comes back as "jpeg".
constexpr MimeRow kReverse[] = {
    {"application/msword", "doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.ms-word.document.macroEnabled.12", "docm"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template", "dotx"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template", "xltx"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.template", "potx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow", "ppsx"},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.12", "pptm"},
    {"application/vnd.ms-powerpoint.template.macroEnabled.12", "potm"},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.12", "ppsm"},
    {"image/bmp", "bmp"},
    {"image/x-ms-bmp", "bmp"},
    {"image/gif", "gif"},
    {"image/jpeg", "jpeg"},
    {"image/png", "png"},
    {"image/svg+xml", "svg"},
    {"image/tiff", "tiff"},
    {"text/html", "html"},
    {"text/plain", "txt"},
    {"application/rtf", "rtf"},
    {"application/pdf", "pdf"},
    {"application/x-iwork-keynote-sffkey", "key"},
    {"application/x-iwork-pages-sffpages", "pages"},
    {"application/x-iwork-numbers-sffnumbers", "numbers"},
};

// Never returns null, so callers read the row without a check. The key must already be in lower
// case.
const TypeRow* FindRow(std::string_view key) {
    if (key.empty()) {
        return &kUnknownRow;
    }
    // A map built once would need a global constructor or a guarded static; the table is
    // short and the first byte sorts most keys out.
    for (const TypeRow& row : kRows) {
        // The empty key was handled above, so key[0] exists here.
        if (row.key[0] == key[0] && key == row.key) {
            return &row;
        }
    }
    return &kGenericRow;
}

// Changes only ASCII letters and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

/// The last path component, trailing "/" dropped.
std::string_view LastComponent(std::string_view path) {
    // The size test keeps a lone "/" from being trimmed away. "/a/b/" gives "b", and "/" gives an
    // empty name. The result is a view into the caller's text and lives no longer than that text.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The text after the last "." of the last component; none for a name that is only a dot
/// followed by its stem (".profile") or has no dot.
std::string_view Extension(std::string_view path) {
    std::string_view name = LastComponent(path);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    // A name ending in a dot gives an empty extension, just like a name without one; "a.tar.gz"
    // gives "gz".
    return name.substr(dot + 1);
}

/// Whether `path` is `folder` or continues it after a "/".
bool Inside(std::string_view path, std::string_view folder) {
    if (folder.empty() || path.size() < folder.size() || path.substr(0, folder.size()) != folder) {
        return false;
    }
    // Without the separator test "/docs2/a" would count as inside "/docs". The last condition
    // admits a folder that itself ends in "/", such as the root, where the next byte already
    // belongs to a name.
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

/// Joins as a path component: one "/" between, none at the end (except the root).
std::string Join(std::string_view base, std::string_view rest) {
    std::string out(base);
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    // An empty rest makes Join a plain normalizer: Join("/a/", "") is "/a".
    if (rest.empty()) {
        return out;
    }
    // The root already ends in the separator, so Join("/", "a") is "/a" and not "//a".
    if (out != "/") {
        out.push_back('/');
    }
    // Doubled separators inside collapse too.
    char previous = '/';
    // Only `rest` is collapsed here; doubled separators in the middle of `base` stay. Join("/a/",
    // "/b//c/") gives "/a/b/c".
    for (char c : rest) {
        if (c == '/' && previous == '/') {
            continue;
        }
        out.push_back(c);
        previous = c;
    }
    return out;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return VFile::GetIo()->Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return VFile::GetIo()->LStat(path.c_str(), &st) == 0;
}

// Callback for ListDir. `context` must be the vector that List passes; the name is copied into it,
// so the lister may reuse its buffer.
void CollectName(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

/// The folder's entries; none when it cannot be listed.
std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (VFile::GetIo()->ListDir(folder.c_str(), CollectName, &names) != 0) {
        // A listing that fails midway may already have added names; a partial list is not passed
        // on.
        names.clear();
    }
    return names;
}

/// Moves `from` to `to` only when `to` is free.
bool MoveIfFree(const std::string& from, const std::string& to) {
    return VFile::GetIo()->RenameNoReplace(from.c_str(), to.c_str()) == 0;
}

} // namespace file_utils

// The single extensions of the type table, in its order; the three double ones ending in ".zip"
// are not included. The array size is part of the type, so adding an extension means changing the
// count too.
const std::array<const char*, 35> FileUtils::kExtensions = {
    "doc",  "dot", "docx", "docm", "dotx", "xls",   "xlsm",    "xlt",  "xlsx",
    "xltx", "ppt", "pot",  "pps",  "pptx", "potx",  "ppsx",    "pptm", "potm",
    "ppsm", "pdf", "txt",  "rtf",  "htm",  "html",  "jpg",     "jpeg", "svg",
    "png",  "bmp", "gif",  "tif",  "tiff", "pages", "numbers", "key"};

// Holds each type of the reverse table and also application/octet-stream, for which
// ExtensionForMimeType has no extension and answers an empty string.
const std::array<const char*, 29> FileUtils::kMimeTypes = {
    "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.ms-word.document.macroEnabled.12",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
    "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.openxmlformats-officedocument.presentationml.template",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
    "application/vnd.ms-powerpoint.template.macroEnabled.12",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
    "image/bmp",
    "image/gif",
    "image/jpeg",
    "image/png",
    "image/svg+xml",
    "image/tiff",
    "text/html",
    "text/plain",
    "application/rtf",
    "application/pdf",
    "application/x-iwork-pages-sffpages",
    "application/x-iwork-numbers-sffnumbers",
    "application/x-iwork-keynote-sffkey",
    "application/octet-stream",
    "image/x-ms-bmp"};

// Joining with an empty rest strips trailing slashes from the base. The other folders are built on
// that result, and RelativePathFromAbsolutePath relies on it when it cuts a folder's length off a
// path.
AppFolders AppFolders::FromLocalFiles(std::string_view localFiles) {
    AppFolders f;
    f.localFiles = file_utils::Join(localFiles, "");
    f.userDocuments = file_utils::Join(f.localFiles, kUserDocumentsName);
    f.temporary = file_utils::Join(f.userDocuments, kTemporaryFolderName);
    f.desktopAccounts = file_utils::Join(f.userDocuments, kDesktopAccountsName);
    return f;
}

AppFolders AppFolders::FromHome(const AppHome& home) {
    return FromLocalFiles(home.documents);
}

FileUtils::FileUtils(AppFolders folders, Localizer localize)
    : m_folders(std::move(folders)), m_localize(std::move(localize)) {}

bool FileUtils::PathIsInside(std::string_view path, std::string_view folder) {
    return file_utils::Inside(path, folder);
}

// Although const, this can create the folder on disk. It checks on each call, so a folder removed
// while the program runs is made again.
const std::string& FileUtils::UserDocumentsPath() const {
    if (!file_utils::IsFolder(m_folders.userDocuments)) {
        (void)MakeFolders(m_folders.userDocuments); // the path is the answer either way
    }
    return m_folders.userDocuments;
}

// Turns a path into the form that is stored; AbsolutePathFromRelativePath reverses it. With local
// files in /L, "/L/x.doc" is stored as "../x.doc", so it still resolves if the home folder moves.
std::string FileUtils::RelativePathFromAbsolutePath(std::string_view path) const {
    // The user-documents folder lies inside the local files folder: it is tested first.
    if (file_utils::Inside(path, m_folders.userDocuments)) {
        // Keeps the slash after the folder: the result is "/a.doc" for a file and empty for the
        // folder itself. Join drops that slash on the way back.
        return std::string(path.substr(m_folders.userDocuments.size()));
    }
    if (file_utils::Inside(path, m_folders.localFiles)) {
        return file_utils::Join("..", path.substr(m_folders.localFiles.size()));
    }
    // A file outside the home (named on the command line) keeps its whole path, marked so that
    // it is not read back as one under the user-documents folder.
    if (!path.empty() && path.front() == '/')
        return std::string(kOutsidePathPrefix) + std::string(path);
    // A path that is already relative is returned as it came.
    return std::string(path);
}

std::string FileUtils::AbsolutePathFromRelativePath(std::string_view stored) const {
    // The prefix counts only when a "/" follows it, as the writing side always produces. Other
    // text that happens to start with it is read as a name under the user-documents folder.
    if (stored.substr(0, kOutsidePathPrefix.size()) == kOutsidePathPrefix &&
        stored.size() > kOutsidePathPrefix.size() && stored[kOutsidePathPrefix.size()] == '/')
        return std::string(stored.substr(kOutsidePathPrefix.size()));
    // The whole component must be "..", so a file called "..notes" is not mistaken for one in the
    // local files folder. Cutting two characters leaves "/x.doc" of "../x.doc", and nothing of
    // "..", which then gives the local files folder itself.
    if (stored == ".." || stored.substr(0, 3) == "../") {
        return file_utils::Join(m_folders.localFiles, stored.substr(2));
    }
    return file_utils::Join(m_folders.userDocuments, stored);
}

// Asks the disk as well as the name: a missing file or a folder has no extension here, even if its
// name has one. For the type by name alone there is TypeKey.
std::string FileUtils::FileExtension(std::string_view path) {
    struct stat st {};
    std::string p(path);
    if (VFile::GetIo()->Stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return {};
    }
    return TypeKey(path);
}

// Goes by the name only, in either letter case; the file need not exist.
bool FileUtils::FileAtPathIsGraphic(std::string_view path) {
    std::string ext = file_utils::Lower(file_utils::Extension(path));
    static constexpr const char* kPictures[] = {"bmp", "gif", "jpg",  "jpeg",
                                                "png", "svg", "tiff", "tif"};
    for (const char* p : kPictures) {
        if (ext == p) {
            return true;
        }
    }
    return false;
}

// True for an item directly inside a folder named kTemporaryFolderName, wherever that folder lies;
// deeper items do not count. The path is split so that only whole components are compared.
bool FileUtils::FileAtPathIsTemporary(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') {
        // The root counts as a component. With T as the folder's name, "/T/a" has three parts and
        // passes, while the relative "T/a" has two and does not.
        parts.push_back("/");
    }
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        // Doubled and trailing slashes give empty pieces; skipping them keeps the item's parent in
        // the second-to-last place.
        if (end > at) {
            parts.push_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts.size() >= 3 && parts[parts.size() - 2] == kTemporaryFolderName;
}

std::string FileUtils::Uuid() {
    uint8_t b[16] = {};
    if (FillRandom(b, sizeof b) != kResultOk) {
        // No random pool: the clock and a counter still keep ids of one run apart.
        static std::atomic<uint64_t> counter{0};
        const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint64_t next = ++counter;
        // The two 8-byte values fill all 16 bytes, replacing whatever the failed call may have
        // left.
        std::memcpy(b, &now, sizeof now);
        std::memcpy(b + 8, &next, sizeof next);
    }
    // The low four bits stay and the high four become 4: 0xAB turns into 0x4B, so the third group
    // of the text begins with "4".
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4, random
    // Keeps six bits and sets the top two to binary 10: 0xFF turns into 0xBF, so the fourth group
    // begins with 8, 9, a or b.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // the standard variant
    // 32 hex digits, 4 dashes and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// Runs once per set of defaults: what lay loose in the documents folder goes to the user-documents
// folder, then the contents of the old folder take its place. Returns the number of items moved in
// both steps.
int FileUtils::TransitionLocalFilesIfNecessary(IUserDefaults& defaults) const {
    if (defaults.GetBool(kDidTransitionLocalFilesKey)) {
        // A "Local Files" folder that appears later is the user's own.
        return 0;
    }
    const std::string& documents = m_folders.localFiles;
    const std::string localizedOld = Localize(kOldLocalFilesName);
    int moved = 0;
    // The old folder may bear its localized or its English name, so both are looked for.
    for (const std::string& oldName : {localizedOld, std::string(kOldLocalFilesName)}) {
        const std::string old = file_utils::Join(documents, oldName);
        if (!file_utils::IsFolder(old)) {
            continue;
        }
        // The application's own files move aside first, so that the user's can take the
        // documents folder.
        (void)UserDocumentsPath();
        // List returns a finished copy, so the moves below do not disturb the walk. With "a.doc"
        // both here and in the old folder, this step frees the name for the one from the old
        // folder, and two moves are counted.
        for (const std::string& name : file_utils::List(documents)) {
            // The old folders are the source of the next step, and the user-documents folder
            // cannot be moved into itself.
            if (name == localizedOld || name == kOldLocalFilesName || name == kUserDocumentsName) {
                continue;
            }
            if (file_utils::MoveIfFree(file_utils::Join(documents, name),
                                       file_utils::Join(m_folders.userDocuments, name))) {
                ++moved;
            }
        }
        for (const std::string& name : file_utils::List(old)) {
            if (file_utils::MoveIfFree(file_utils::Join(old, name),
                                       file_utils::Join(documents, name))) {
                ++moved;
            }
        }
        // Only an emptied folder goes: an item whose name was taken stays inside it.
        (void)VFile::GetIo()->RemoveDir(old.c_str());
        // When the localized name equals the English one, a second pass would only repeat this
        // one.
        if (localizedOld == kOldLocalFilesName) {
            break;
        }
    }
    // Set even when no old folder was found or some moves failed, so the migration is not tried
    // again. It comes after the moves: a run interrupted before this point starts over next time.
    defaults.Set(kDidTransitionLocalFilesKey, PropertyValue(true));
    defaults.Synchronize();
    return moved;
}

// The key shared by the description and both icon lookups. It is the lower-case extension, except
// that "Report.pages.zip" gives "pages.zip", while "Report.zip" gives plain "zip".
std::string FileUtils::TypeKey(std::string_view name) {
    std::string key = file_utils::Lower(file_utils::Extension(name));
    if (key == "zip") {
        static constexpr const char* kDouble[] = {".pages.zip", ".numbers.zip", ".key.zip"};
        std::string_view last = file_utils::LastComponent(name);
        for (const char* d : kDouble) {
            size_t n = std::strlen(d);
            // Something must precede the suffix: a file named just ".key.zip" stays a "zip".
            if (last.size() > n && last.substr(last.size() - n) == d) {
                // Skips the leading dot to match the table's keys.
                return std::string(d + 1);
            }
        }
    }
    return key;
}

// Takes a bare extension, not a file name. An empty one gives an empty answer, which is not
// cached; an unlisted one gives application/octet-stream, which is.
std::string FileUtils::MimeTypeOfExtension(std::string_view extension) {
    std::string key = file_utils::Lower(extension);
    auto hit = m_mimeTypes.find(key);
    if (hit != m_mimeTypes.end()) {
        return hit->second;
    }
    const file_utils::TypeRow* row = file_utils::FindRow(key);
    if (row->mime == nullptr) {
        return {};
    }
    // Moving the key is fine here because the row points into the constant table, not into the
    // key.
    return m_mimeTypes.emplace(std::move(key), row->mime).first->second;
}

// The type must match exactly, including case and without parameters: "text/html; charset=utf-8"
// finds nothing. Unknown types are not cached, so arbitrary input does not grow the map.
std::string FileUtils::ExtensionForMimeType(std::string_view mime) {
    std::string key(mime);
    auto hit = m_extensionsForMimeTypes.find(key);
    if (hit != m_extensionsForMimeTypes.end()) {
        return hit->second;
    }
    for (const auto& row : file_utils::kReverse) {
        if (mime == row.mime) {
            return m_extensionsForMimeTypes.emplace(std::move(key), row.extension).first->second;
        }
    }
    return {};
}

// Cached by type key, so all names of one type share an entry. The stored text is already
// localized; if the localizer's answers change, the old text remains until LowMemory.
std::string FileUtils::DescriptionForFilename(std::string_view name) {
    std::string key = TypeKey(name);
    auto hit = m_descriptions.find(key);
    if (hit != m_descriptions.end()) {
        return hit->second;
    }
    const file_utils::TypeRow* row = file_utils::FindRow(key);
    std::string text;
    switch (row->form) {
    case file_utils::Description::kText:
    case file_utils::Description::kUnknown:
        text = Localize(row->description);
        break;
    case file_utils::Description::kPicture: {
        text = Localize("%@ Image");
        // The translation decides where the type goes: "%@ Image" with the key "jpg" becomes "JPG
        // Image". A translation without the placeholder is shown as it is.
        size_t at = text.find("%@");
        if (at != std::string::npos) {
            text.replace(at, 2, file_utils::Upper(key));
        }
        break;
    }
    case file_utils::Description::kGeneric:
        // The localized part carries its own leading space, so nothing is inserted between the
        // two.
        text = file_utils::Upper(key) + Localize(" File");
        break;
    }
    return m_descriptions.emplace(std::move(key), std::move(text)).first->second;
}

std::string FileUtils::FileTypeIconForFilename(std::string_view name) {
    std::string key = TypeKey(name);
    auto hit = m_icons.find(key);
    if (hit != m_icons.end()) {
        return hit->second;
    }
    // FindRow gives a row for any key, so there is always an icon name; unlisted and missing
    // extensions both get fileType_doc.png.
    std::string icon = std::string("fileType_") + file_utils::FindRow(key)->kind + ".png";
    return m_icons.emplace(std::move(key), std::move(icon)).first->second;
}

std::string FileUtils::GrayFileTypeIconForFilename(std::string_view name) {
    std::string key = TypeKey(name);
    auto hit = m_grayIcons.find(key);
    if (hit != m_grayIcons.end()) {
        return hit->second;
    }
    std::string icon = std::string("fileType_") + file_utils::FindRow(key)->kind + "_gray.png";
    return m_grayIcons.emplace(std::move(key), std::move(icon)).first->second;
}

// The caches hold only values that can be worked out again, and the lookups return copies, so
// strings already handed out are unaffected.
void FileUtils::LowMemory() {
    m_icons.clear();
    m_grayIcons.clear();
    m_descriptions.clear();
    m_mimeTypes.clear();
    m_extensionsForMimeTypes.clear();
}

size_t FileUtils::CachedCount() const {
    return m_icons.size() + m_grayIcons.size() + m_descriptions.size() + m_mimeTypes.size() +
           m_extensionsForMimeTypes.size();
}

// Checks each sequence in three steps: the lead byte sets the length, the following bytes must be
// continuations, and the decoded value must be one that this length may encode. Empty text is
// valid.
bool FileUtils::IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<uint8_t>(text[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            // Bytes 0x80 to 0xBF can only continue a sequence, 0xC0 and 0xC1 could only start
            // overlong forms, and 0xF5 and above would pass U+10FFFF. Starting at 0xC2 is also why
            // two-byte sequences need no overlong test below.
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > text.size()) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            // For example, E0 80 80 decodes to 0 in three bytes, and ED A0 80 decodes to the
            // surrogate 0xD800.
            return false;
        }
        i += len;
    }
    return true;
}

// For showing only: different invalid names can give the same text ("\xFF" and "\xFE" both become
// one replacement mark), so the result must not be used to open the file.
std::string FileUtils::DisplayName(std::string_view name) {
    if (IsValidUtf8(name)) {
        return std::string(name);
    }
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        // The longest valid sequence starting here, else one replaced byte.
        size_t len = 1;
        auto c = static_cast<uint8_t>(name[i]);
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        // The length comes from the lead byte, so a valid slice is exactly one character. The size
        // test comes first because substr would silently shorten a slice at the end.
        if (i + len <= name.size() && IsValidUtf8(name.substr(i, len))) {
            out.append(name.substr(i, len));
            i += len;
        } else {
            // The UTF-8 bytes of U+FFFD. Only one byte is skipped, so a valid character right
            // after a broken sequence survives: E2 82 followed by "a" gives two marks and then
            // "a".
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// The English text doubles as the lookup key, so without a localizer it is itself the answer.
std::string FileUtils::Localize(std::string_view english) const {
    return m_localize ? m_localize(english) : std::string(english);
}
