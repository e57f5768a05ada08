/*
 * Lists one local folder, sorts and describes its items, deletes them, and walks a folder tree for
 * the search index. loadFolderContents fills m_children with full paths and Sort orders them. The
 * item methods take an index into that list; those asking for type, size or date read the disk
 * again on each call, so they show a file's present state while the order dates from the last
 * sort. Sorting works on keys made once per item. The services are optional, and their uses allow
 * for a missing one.
 */
#include "appbase/local-file-source.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "appbase/viewer-lists.h"
#include "core/vstring.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

namespace local_file_source {

/// UTF-8 to case-folded UTF-16 units; a byte that does not start a valid sequence is U+FFFD.
std::u16string Folded(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            // The lead byte gives the length: 110xxxxx means 2, 1110xxxx means 3, 11110xxx means
            // 4. A stray continuation byte gives 0 and stays U+FFFD.
            const size_t need = (b & 0xE0) == 0xC0   ? 2
                                : (b & 0xF0) == 0xE0 ? 3
                                : (b & 0xF8) == 0xF0 ? 4
                                                     : 0;
            if (need != 0 && i + need <= text.size()) {
                // The lead byte's payload bits start the value and each continuation byte adds
                // six: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
                uint32_t v = need == 2 ? (b & 0x1Fu) : need == 3 ? (b & 0x0Fu) : (b & 0x07u);
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    const auto c = static_cast<unsigned char>(text[i + k]);
                    if ((c & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (c & 0x3Fu);
                }
                // A broken sequence leaves len at 1, so decoding resumes at the very next byte and
                // a good character after the damage is kept.
                if (ok) {
                    cp = v;
                    len = need;
                }
            }
        }
        i += len;
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        // Beyond 16 bits the value becomes a surrogate pair, not folded: U+1F600 less 0x10000 is
        // 0xF600, giving D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(VString::FoldUnit(uint16_t(cp))));
        }
    }
    return out;
}

// compare may return any int; reducing it to -1, 0 or 1 lets a reversed sort negate it without
// overflow.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int CompareFolded(const std::u16string& a, const std::u16string& b) {
    return Sign(a.compare(b));
}

std::string_view LastComponent(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The text after the last "." of the last component; "" when there is none or the name only
/// starts with it.
std::string_view Extension(std::string_view path) {
    const std::string_view name = LastComponent(path);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// What a comparison needs from one item, gathered beforehand so that sorting a list does not fold
// names or read the disk at each comparison.
struct SortKey {
    std::u16string name;
    std::u16string extension;
    LocalItemAttributes attributes;
};

SortKey MakeKey(const std::string& path, int method) {
    SortKey key;
    key.name = Folded(LastComponent(path));
    // Methods above 6 are the reversed ones; taking kSortReversed off gives the plain method that
    // decides what to read.
    const int base = method > 6 ? method - kSortReversed : method;
    if (base == kSortByType || base == kSortBySize || base == kSortByDate)
        key.attributes = LocalFileSystemDataSource::ReadAttributes(path);
    // A folder has no extension, so folders come first by type.
    if (base == kSortByType && !key.attributes.folder)
        key.extension = Folded(Extension(path));
    return key;
}

/// Unreadable first: neither 0, only b readable -1, only a +1.
int CompareReadable(bool a, bool b) {
    if (a == b)
        return 0;
    return a ? 1 : -1;
}

// Compares by the chosen criterion, then by name. With a reversed sort by size, a 20-byte "c"
// comes before 10-byte "a" and "b", which still stand in the order a, b because only the
// criterion's result is negated. An unknown method leaves r at 0 and so sorts by name.
int CompareKeys(const SortKey& a, const SortKey& b, int method) {
    const bool reversed = method > 6;
    const int base = reversed ? method - kSortReversed : method;
    int r = 0;
    switch (base) {
    case kSortByName:
        return reversed ? -CompareFolded(a.name, b.name) : CompareFolded(a.name, b.name);
    case kSortByType:
        // Folders have an empty extension and sort first; listed files cannot tie with them, as
        // Supported refuses a name without one.
        r = CompareFolded(a.extension, b.extension);
        break;
    case kSortBySize:
        r = CompareReadable(a.attributes.readable, b.attributes.readable);
        if (r == 0 && a.attributes.readable)
            r = a.attributes.size < b.attributes.size   ? -1
                : a.attributes.size > b.attributes.size ? 1
                                                        : 0;
        break;
    case kSortByDate:
        r = CompareReadable(a.attributes.readable, b.attributes.readable);
        if (r == 0 && a.attributes.readable) {
            const auto& da = a.attributes.modified;
            const auto& db = b.attributes.modified;
            r = CompareReadable(da.has_value(), db.has_value());
            if (r == 0 && da)
                r = *da < *db ? -1 : *db < *da ? 1 : 0;
        }
        break;
    default:
        r = 0;
        break;
    }
    if (r != 0)
        return reversed ? -r : r;
    // Ties are broken by ascending name whatever the direction.
    return CompareFolded(a.name, b.name);
}

const std::vector<std::string>& SupportedExtensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> all = DocumentViewerLists::AllSupportedExtensions();
        std::sort(all.begin(), all.end());
        return all;
    }();
    return list;
}

bool Supported(std::string_view path) {
    // The list is searched with a lower-case key, so "A.DOCX" and "a.docx" are treated alike.
    const std::string ext = Lower(Extension(path));
    const auto& list = SupportedExtensions();
    return !ext.empty() && std::binary_search(list.begin(), list.end(), ext);
}

} // namespace local_file_source

LocalFileSystemDataSource::LocalFileSystemDataSource(std::string path, LocalFileServices services)
    : m_path([&] {
          // Trailing slashes go so that joining a name with "/" gives no double one; "/" itself
          // stays.
          while (path.size() > 1 && path.back() == '/')
              path.pop_back();
          return path;
      }()),
      m_services(std::move(services)) {
    m_children.reserve(1);
}

// stat follows links, so a link reports what it points to. On failure the untouched defaults come
// back, and readable tells the two cases apart.
LocalItemAttributes LocalFileSystemDataSource::ReadAttributes(const std::string& path) {
    LocalItemAttributes out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return out;
    out.readable = true;
    out.folder = S_ISDIR(st.st_mode);
    out.size = uint64_t(st.st_size);
    out.modified = FileDate(std::chrono::duration_cast<FileDate::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return out;
}

int LocalFileSystemDataSource::CompareNoCase(std::string_view a, std::string_view b) {
    return local_file_source::CompareFolded(local_file_source::Folded(a),
                                            local_file_source::Folded(b));
}

int LocalFileSystemDataSource::Compare(const std::string& a, const std::string& b, int method) {
    return local_file_source::CompareKeys(local_file_source::MakeKey(a, method),
                                          local_file_source::MakeKey(b, method), method);
}

void LocalFileSystemDataSource::loadFolderContents() {
    m_children.clear();
    const bool foldersOnly = this->foldersOnly();
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop does not run and the list ends up empty;
    // an error midway keeps what was found so far.
    std::filesystem::directory_iterator it(m_path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::string full = m_path == "/" ? "/" + name : m_path + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0)
            continue; // nothing there (a dangling link among them)
        if (S_ISDIR(st.st_mode)) {
            m_children.push_back(std::move(full));
            continue;
        }
        if (foldersOnly || !local_file_source::Supported(full))
            continue;
        m_children.push_back(std::move(full));
    }
    Sort();
}

// Sorts indexes rather than paths, so that keys and m_children stay paired by position while the
// order is worked out: the names b, c, a give the order 2, 0, 1.
void LocalFileSystemDataSource::Sort() {
    const size_t n = m_children.size();
    std::vector<local_file_source::SortKey> keys;
    keys.reserve(n);
    for (const std::string& child : m_children)
        keys.push_back(local_file_source::MakeKey(child, m_sortMethod));
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const int method = m_sortMethod;
    // Names equal after folding, such as "A.doc" and "a.doc", compare as 0; the stable sort keeps
    // them in their previous order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return local_file_source::CompareKeys(keys[a], keys[b], method) < 0;
    });
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (uint32_t i : order)
        sorted.push_back(std::move(m_children[i]));
    m_children = std::move(sorted);
}

// The folder is not listed again; the paths already held are reordered, with fresh attributes
// where the method needs them. Without defaults the choice is not stored.
void LocalFileSystemDataSource::setSortMethod(int method) {
    if (method == m_sortMethod)
        return;
    if (m_services.defaults != nullptr) {
        m_services.defaults->Set(kLocalFileSystemDataSourceSortType,
                                 PropertyValue(int64_t(method)));
        m_services.defaults->Synchronize();
    }
    m_sortMethod = method;
    Sort();
}

// An item that has vanished, or an index out of range, is reported as a file.
int LocalFileSystemDataSource::itemTypeAtIndex(int index) const {
    const LocalItemAttributes attributes = ReadAttributes(localFilePathAtIndex(index));
    return attributes.readable && attributes.folder ? kFileItemFolder : kFileItemFile;
}

uint64_t LocalFileSystemDataSource::itemSizeAtIndex(int index) const {
    return ReadAttributes(localFilePathAtIndex(index)).size;
}

std::optional<FileDate> LocalFileSystemDataSource::itemModifiedDateAtIndex(int index) const {
    return ReadAttributes(localFilePathAtIndex(index)).modified;
}

// The empty path for a bad index makes stat fail, so the attribute methods need no range check of
// their own.
std::string LocalFileSystemDataSource::localFilePathAtIndex(int index) const {
    return index >= 0 && size_t(index) < m_children.size() ? m_children[size_t(index)]
                                                           : std::string();
}

// A true answer also proves that preferences is set, which itemDisplayNameAtIndex relies on when
// it goes on to use it.
bool LocalFileSystemDataSource::IsDesktopFolderName(std::string_view component) const {
    return m_services.preferences != nullptr &&
           m_services.preferences->IsPathComponentDTId(component);
}

std::string LocalFileSystemDataSource::itemDisplayNameAtIndex(int index) const {
    const std::string path = localFilePathAtIndex(index);
    const std::string_view component = local_file_source::LastComponent(path);
    if (IsDesktopFolderName(component))
        return m_services.preferences->GetDTAccountNameFromId(component);
    std::string name = FileUtils::DisplayName(component);
    // The 4 is the length of ".zip": "Budget.pages.zip" shows as "Budget.pages". The match is
    // exact, so "A.ZIP" keeps its ending.
    if (local_file_source::Extension(name) == "zip")
        name.resize(name.size() - 4);
    return name;
}

std::string LocalFileSystemDataSource::itemIconAtIndex(int index) {
    const std::string path = localFilePathAtIndex(index);
    const LocalItemAttributes attributes = ReadAttributes(path);
    if (attributes.readable && attributes.folder)
        return IsDesktopFolderName(local_file_source::LastComponent(path)) ? "computer.png"
                                                                           : "folder.png";
    return m_services.files != nullptr ? m_services.files->FileTypeIconForFilename(path)
                                       : std::string();
}

std::string LocalFileSystemDataSource::itemDescriptionAtIndex(int index) {
    return m_services.files != nullptr
               ? m_services.files->DescriptionForFilename(localFilePathAtIndex(index))
               : std::string();
}

bool LocalFileSystemDataSource::deleteItemAtIndex(int index) {
    if (index < 0 || size_t(index) >= m_children.size())
        return false;
    const std::string path = m_children[size_t(index)];
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    // After a failure the item stays listed; a folder may by then have lost part of its contents.
    if (ec) {
        ConsoleLog("Error deleting file: %s", ec.message().c_str());
        return false;
    }
    m_children.erase(m_children.begin() + index);
    if (m_services.searchIndex && m_services.files != nullptr)
        if (const auto db = m_services.searchIndex())
            db->removeFile(m_services.files->RelativePathFromAbsolutePath(path));
    return true;
}

size_t LocalFileSystemDataSource::addFolderContentsToSearchDatabase(
    const std::string& folder, std::stop_token stop,
    const std::function<void(const std::string&)>& add) {
    namespace fs = std::filesystem;
    size_t looked = 0;
    std::error_code ec;
    // Links into folders are not followed, so a link cycle cannot make the walk endless.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
        end;
    // Without the trailing slash, base.size() + 1 steps over the separator: for "/d/Docs",
    // "/d/Docs/sub/a.doc" gives "sub/a.doc".
    const std::string base =
        folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    for (; !ec && it != end; it.increment(ec)) {
        if (stop.stop_requested())
            break;
        // Counts the entries reached, hidden ones and folders included, not the files added.
        ++looked;
        const std::string full = it->path().string();
        const std::string_view relative =
            std::string_view(full).substr(std::min(full.size(), base.size() + 1));
        if (relative.empty() || relative[0] == '.') {
            // Nothing inside a hidden folder is indexed either: spare the walk its contents.
            if (it.depth() == 0 && it->is_directory(ec) && !it->is_symlink(ec))
                it.disable_recursion_pending();
            // The loop stops on a set ec, so a failed type query on one hidden item must not end
            // the walk.
            ec.clear();
            continue;
        }
        struct stat st {};
        // A link to a regular file is followed and can be indexed; a link to a folder is dropped
        // here.
        if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (foldersOnly())
            continue;
        if (local_file_source::Supported(full) && add && m_services.files != nullptr)
            add(m_services.files->RelativePathFromAbsolutePath(full));
    }
    return looked;
}

size_t LocalFileSystemDataSource::addFolderContentsToSearchDatabase(const std::string& folder,
                                                                    std::stop_token stop) {
    // Holding the shared pointer keeps the database alive for the whole walk, and the lambda may
    // capture it by reference because it is called only within the walk.
    const std::shared_ptr<SearchDatabase> index =
        m_services.searchIndex ? m_services.searchIndex() : nullptr;
    if (!index)
        return 0;
    return addFolderContentsToSearchDatabase(
        folder, stop, [&index](const std::string& stored) { index->addFile(stored); });
}
