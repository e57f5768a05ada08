#include "appbase/search-database.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/file-write.h"
#include "appbase/notifications.h"
#include "appbase/viewer-lists.h"
#include "core/result-names.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

// Bytes of a ready-made database file, defined in another translation unit; Open writes them out
// when the index has no file yet.
extern const unsigned char search_db_template[];
extern const size_t search_db_template_size;

namespace fs = std::filesystem;

namespace search_database {

// Values go in by column position, name first and path second, so the table's column order and the
// bind order in addFile must stay the same.
constexpr char kAdd[] = "INSERT OR REPLACE INTO file_list VALUES(?, ?)";
constexpr char kRemove[] = "DELETE FROM file_list WHERE file_path=?";
// isDeleted is the C++ function Open registers on this connection; the statement cannot be
// prepared on a connection without it.
constexpr char kPrune[] = "DELETE FROM file_list WHERE isDeleted(file_path)";
constexpr char kClear[] = "DELETE FROM file_list";
// SQLite's LIKE ignores case for ASCII letters by default, so "rep" also counts "Report.doc".
constexpr char kCount[] = "SELECT COUNT(file_name) FROM file_list WHERE file_name LIKE ?";
// Placeholders are bound by number: 1 the pattern, 2 the row limit, 3 the offset.
constexpr char kPage[] = "SELECT file_path FROM file_list WHERE file_name LIKE ? LIMIT ? OFFSET ?";

// "docs/a.doc" gives "a.doc", a path without a slash is returned whole, and one that ends in a
// slash gives "".
std::string LastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The text between two wildcards; the user's own % and _ stay wildcards.
std::string Pattern(std::string_view text) {
    // "rep" becomes "%rep%"; an empty text becomes "%%", which matches any name that is not NULL.
    std::string pattern = "%";
    pattern.append(text);
    pattern += '%';
    return pattern;
}

/// The lower-case last extension of a name ("Report.DOC" -> "doc"), "" without one.
std::string LowerExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file rather than an extension, so ".doc" gives "". A slash
    // after the last dot means the dot belongs to a folder, as in "a.b/c".
    if (dot == std::string_view::npos || dot == 0 || name.find('/', dot) != std::string_view::npos)
        return {};
    std::string extension(name.substr(dot + 1));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 names would be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace search_database

using namespace search_database;

// The connection, its lock and the observer registration. SQLite keeps a raw pointer to this
// object as isDeleted's user data, so it must stay at one address while the connection is open;
// the unique_ptr that owns it sees to that.
struct SearchDatabase::Impl {
    const FileUtils& files;
    NotificationCenter* center = nullptr;
    Localizer localize;
    // Null until Open connects, and null again after a failed open; the destructor relies on that
    // to skip closing.
    sqlite3* db = nullptr;
    // Recursive because recreateDatabase holds it while addFile takes it again through Run on the
    // same thread.
    std::recursive_mutex dbLock;
    // 0 means nothing is registered, and the destructor then removes nothing.
    NotificationCenter::ObserverId observer = 0;

    Impl(const FileUtils& f, NotificationCenter* c, Localizer l)
        : files(f), center(c), localize(std::move(l)) {}

    // One statement: prepared, bound by `bind`, stepped (each row to `row`), finalized. Answers
    // SQLite's code of the first failure, or SQLITE_OK.
    template <typename Bind, typename Row> int Run(const char* sql, Bind bind, Row row) {
        // Held from prepare to finalize, so the `bind` and `row` callbacks also run under the lock
        // and should stay short.
        std::lock_guard<std::recursive_mutex> hold(dbLock);
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = bind(statement);
        // For two matching rows the steps are ROW, ROW, DONE: `row` is called twice and rc stays
        // SQLITE_OK. Another step result ends the loop as the error, after `row` may already have
        // seen some rows.
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                row(statement);
                continue;
            }
            if (step != SQLITE_DONE)
                rc = step;
            break;
        }
        if (statement)
            sqlite3_finalize(statement);
        return rc;
    }

    int RunText(const char* sql, std::string_view text) {
        return Run(
            sql,
            [&](sqlite3_stmt* s) {
                // The byte length is passed because a string_view need not end in a null;
                // SQLITE_TRANSIENT makes SQLite take its own copy.
                return sqlite3_bind_text(s, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            },
            [](sqlite3_stmt*) {});
    }

    // Called by SQLite for the rows kPrune looks at, inside Run and so under dbLock. Answers 1 for
    // a stored path with no file behind it and 0 otherwise.
    static void IsDeleted(sqlite3_context* context, int argc, sqlite3_value** argv) {
        if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT)
            return; // NULL: the row stays
        const auto* self = static_cast<Impl*>(sqlite3_user_data(context));
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        // The byte count is asked for after sqlite3_value_text, as SQLite requires: the text call
        // may convert the value and change its length.
        const std::string stored(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
        std::error_code ec;
        // The error_code form keeps a file system error from being thrown through SQLite's C
        // frames.
        const bool exists = fs::exists(self->files.AbsolutePathFromRelativePath(stored), ec);
        sqlite3_result_int(context, exists ? 0 : 1);
    }
};

// Only stores the collaborators; the object is usable once Open has connected it.
SearchDatabase::SearchDatabase(const FileUtils& files, NotificationCenter* center,
                               Localizer localize)
    : m_impl(std::make_unique<Impl>(files, center, std::move(localize))) {}

std::shared_ptr<SearchDatabase>
SearchDatabase::Open(const FileUtils& files, NotificationCenter* center, Localizer localize) {
    // The constructor is private, so make_shared cannot be used. On an early return the destructor
    // runs with no observer and no handle, and does nothing.
    std::shared_ptr<SearchDatabase> index(new SearchDatabase(files, center, std::move(localize)));
    Impl& d = *index->m_impl;
    const std::string path = index->DatabasePath();
    bool rebuild = false;
    struct stat st {};
    // lstat does not follow links, so a link at this path counts as an existing file even when its
    // target is gone, and the template is not written over it.
    if (::lstat(path.c_str(), &st) != 0) {
        const ResultCode copied = WriteWholeFile(path, search_db_template, search_db_template_size);
        if (copied == kResultOk)
            rebuild = true;
        else
            ConsoleLog("%s: Error creating database file: %s", kLogFailureTag,
                       DescribeResult(copied).c_str());
    }
    // Opened without SQLITE_OPEN_CREATE: a failed copy leaves no file, so the open fails too
    // and the next start copies the template again, instead of making an empty database
    // without the table that would keep search off for good.
    int rc = sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // Registered before any statement runs, because kPrune needs it; &d comes back in IsDeleted
    // through sqlite3_user_data.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(d.db, "isDeleted", 1, SQLITE_UTF8, &d, &Impl::IsDeleted,
                                     nullptr, nullptr);
    if (rc != SQLITE_OK) {
        ConsoleLog("%s: Error opening search database: %d", kLogFailureTag, rc);
        sqlite3_close(d.db); // a handle is given even when the open fails
        // Keeps the destructor from closing the same handle a second time.
        d.db = nullptr;
        return nullptr;
    }
    // The indexing thread adds rows one statement at a time: a write-ahead log with normal
    // synchronisation keeps each commit cheap. Every keystroke of a search scans the whole
    // table: reading it through a mapping keeps that scan off the heap and out of read calls
    // (only this program writes the file, in the private folder, so nothing truncates it under
    // the mapping). A file that is no database refuses both; its statements fail and are
    // logged one by one.
    sqlite3_exec(d.db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                 "PRAGMA mmap_size=268435456",
                 nullptr, nullptr, nullptr);
    // The template brings the table but none of this device's documents, so they are walked here,
    // on the caller's thread, before Open returns.
    if (rebuild)
        index->recreateDatabase(true);
    if (center) {
        SearchDatabase* self = index.get();
        // The callback holds a plain pointer: a shared_ptr kept by the center would hold the index
        // alive and its destructor would never remove the observer.
        d.observer = center->AddObserver(
            kBrommelFileWasSavedNotification, nullptr, [self](const Notification& n) {
                // A notification without the path, or with one that is not a string, is ignored.
                const auto found = n.userInfo.find(kBrommelFileWasSavedFilePathKey);
                if (found != n.userInfo.end() && found->second.IsString())
                    self->fileSaved(found->second.AsString());
            });
    }
    return index;
}

// The observer goes first, so that no new notification is sent to an index whose connection is
// closing.
SearchDatabase::~SearchDatabase() {
    Impl& d = *m_impl;
    if (d.center && d.observer)
        d.center->RemoveObserver(d.observer);
    if (!d.db)
        return;
    // Null callbacks remove isDeleted, and with it SQLite's pointer to the Impl.
    int rc = sqlite3_create_function(d.db, "isDeleted", 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                     nullptr);
    if (rc != SQLITE_OK)
        ConsoleLog("Error Deleteing Custom Function: %d", rc);
    // sqlite3_close refuses while statements are open; Run finalizes its own before it returns.
    rc = sqlite3_close(d.db);
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error closing database: %d", kLogFailureTag, rc);
}

// Stores "docs/Report.DOC" as the name "Report.DOC" with the full relative path. A failure is
// logged and not reported to the caller.
void SearchDatabase::addFile(std::string_view relativePath) {
    const std::string name = LastComponent(relativePath);
    const int rc = m_impl->Run(
        kAdd,
        [&](sqlite3_stmt* s) {
            int r = sqlite3_bind_text(s, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
            if (r == SQLITE_OK)
                r = sqlite3_bind_text(s, 2, relativePath.data(), int(relativePath.size()),
                                      SQLITE_TRANSIENT);
            return r;
        },
        [](sqlite3_stmt*) {});
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error inserting row into search database: %d", kLogFailureTag, rc);
}

// The path must equal the stored text exactly; a path without a row is no error, since the DELETE
// simply finishes.
void SearchDatabase::removeFile(std::string_view relativePath) {
    const int rc = m_impl->RunText(kRemove, relativePath);
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error deleting row from search database: %d", kLogFailureTag, rc);
}

// Checks the disk once per text path in the table while holding the lock, so other index calls
// wait for the whole pass.
void SearchDatabase::removeNonExistantFiles() {
    const int rc = m_impl->Run(
        kPrune, [](sqlite3_stmt*) { return SQLITE_OK; }, [](sqlite3_stmt*) {});
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error removing non-existant files: %d", kLogFailureTag, rc);
}

void SearchDatabase::recreateDatabase(bool rescan) {
    Impl& d = *m_impl;
    // Held for the clear and the whole walk, so that statements of other threads cannot slip into
    // the transaction below.
    std::lock_guard<std::recursive_mutex> hold(d.dbLock);
    const int rc = d.Run(
        kClear, [](sqlite3_stmt*) { return SQLITE_OK; }, [](sqlite3_stmt*) {});
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error deleting row from search database: %d", kLogFailureTag, rc);
    if (!rescan)
        return;
    const std::vector<std::string> supported = DocumentViewerLists::AllSupportedExtensions();
    // One transaction for the whole walk: a commit per row would sync the disk per document.
    const bool batched =
        sqlite3_exec(d.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const std::string& root : {d.files.LocalFilesPath(), d.files.DesktopAccountsPath()}) {
        // A fresh code for each root: a missing or unreadable folder ends its own walk, and the
        // next root is still visited.
        std::error_code ec;
        // Links are not followed into folders, so a link cycle cannot make the walk endless.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        // increment(ec) reports an error through ec, which ends the loop, where ++ would throw.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Kept apart from ec so that a failed check on one entry does not stop the walk.
            std::error_code kind;
            // Both checks follow links, so dangling links are skipped. Folders get no row, but the
            // iterator still descends into them.
            if (!it->exists(kind) || it->is_directory(kind))
                continue;
            // The match is exact after lower-casing, so an entry of the supported list must itself
            // be in lower case to be found.
            const std::string extension = LowerExtension(it->path().filename().string());
            if (std::find(supported.begin(), supported.end(), extension) != supported.end())
                addFile(d.files.RelativePathFromAbsolutePath(it->path().string()));
        }
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back to free the connection
    // for later statements. The clear ran before BEGIN, so rolling back does not restore the old
    // rows.
    if (batched && sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

uint32_t SearchDatabase::numberOfFilesLike(std::string_view text) {
    const std::string pattern = Pattern(text);
    int64_t count = 0;
    const int rc = m_impl->Run(
        kCount,
        [&](sqlite3_stmt* s) {
            return sqlite3_bind_text(s, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        },
        [&](sqlite3_stmt* s) { count = sqlite3_column_int64(s, 0); });
    if (rc != SQLITE_OK) {
        ConsoleLog("%s: Error getting number of like files from search database: %d",
                   kLogFailureTag, rc);
        return 0;
    }
    // The count is 64-bit in SQLite; larger values are capped at UINT32_MAX instead of wrapping.
    return uint32_t(std::clamp<int64_t>(count, 0, UINT32_MAX));
}

std::vector<std::string> SearchDatabase::getFilesLike(std::string_view text, uint32_t location,
                                                      uint32_t length) {
    const std::string pattern = Pattern(text);
    std::vector<std::string> paths;
    const int rc = m_impl->Run(
        kPage,
        [&](sqlite3_stmt* s) {
            // The arguments come as location then length, but the SQL wants LIMIT before OFFSET:
            // location 20 and length 10 bind as LIMIT 10 OFFSET 20.
            int r = sqlite3_bind_text(s, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
            if (r == SQLITE_OK)
                r = sqlite3_bind_int64(s, 2, length);
            if (r == SQLITE_OK)
                r = sqlite3_bind_int64(s, 3, location);
            return r;
        },
        [&](sqlite3_stmt* s) {
            // The text is fetched before its byte count, because the text call may convert the
            // column.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            paths.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(s, 0)));
        });
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error getting like files from search database: %d", kLogFailureTag, rc);
    // After an error part way through, the rows already read are still returned.
    return paths;
}

void SearchDatabase::fileSaved(std::string_view absolutePath) {
    // Containment is judged on absolute paths, so an empty or relative one is dropped.
    if (absolutePath.empty() || absolutePath[0] != '/')
        return;
    // "/d/Documents/../x.doc" is not inside "/d/Documents" whatever its text begins with.
    const std::string path = fs::path(absolutePath).lexically_normal().string();
    const FileUtils& files = m_impl->files;
    // A file in either the local or the desktop folder is added; saves elsewhere are ignored.
    // Unlike the rescan, this does not check the extension.
    if (FileUtils::PathIsInside(path, files.LocalFilesPath()) ||
        FileUtils::PathIsInside(path, files.DesktopAccountsPath()))
        addFile(files.RelativePathFromAbsolutePath(path));
}

std::vector<FileSearchResult> SearchDatabase::filesLike(std::string_view text, bool) {
    // With 250 matches only 100 are read. Fewer results may come back, because rows of missing
    // files are dropped below and not replaced from later matches.
    const uint32_t n = std::min(numberOfFilesLike(text), kSearchMaxResults);
    std::vector<FileSearchResult> results;
    results.reserve(5);
    for (const std::string& stored : getFilesLike(text, 0, n)) {
        FileSearchResult result;
        result.name = LastComponent(stored);
        result.path = m_impl->files.AbsolutePathFromRelativePath(stored);
        result.isDownloaded = true;
        struct stat st {};
        // Any stat failure removes the row. getFilesLike has already finalized its statement, so
        // the table is not changed under a running read.
        if (::stat(result.path.c_str(), &st) != 0) {
            removeFile(stored);
            continue;
        }
        result.size = uint64_t(st.st_size);
        // The nanoseconds are cast because the clock's own tick may be coarser: 5 s and 250000000
        // ns give 5.25 s after the epoch.
        result.modifiedDate = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        results.push_back(std::move(result));
    }
    return results;
}

std::string SearchDatabase::DatabasePath() const {
    return m_impl->files.UserDocumentsPath() + "/" + kSearchDatabaseFileName;
}

std::string SearchDatabase::dataSourceName() const {
    constexpr std::string_view name = "Local & Desktop Files";
    // Without a localizer the English text is used as it stands.
    return m_impl->localize ? m_impl->localize(name) : std::string(name);
}

FileDetailsRequest SearchDatabase::detailsViewForResult(const FileSearchResult& result) const {
    return {kDocumentDetailsScreenKind, result.path};
}
