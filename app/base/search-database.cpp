/*
 * Keeps an SQLite index of file names and relative paths, so that a name search need not walk the
 * folders. Open copies a template database on the first start, opens it, registers the SQL
 * function isDeleted and, after a fresh copy, fills the index by a scan; later, saved-file notices
 * add rows. Statements go through Impl::Run under one lock. A search counts the hits, reads their
 * stored paths and asks the file system about each, dropping rows whose files cannot be read.
 * Paths are stored relative and made absolute only on use.
 */
#include "app/base/search-database.h"

#include "app/base/console-log.h"
#include "app/base/file-utils.h"
#include "app/base/notifications.h"
#include "app/base/viewer-lists.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

extern const unsigned char search_db_template[];
extern const size_t search_db_template_size;

namespace fs = std::filesystem;

namespace search_database {

// Values go in by column position: addFile binds the last path component first and the whole
// relative path second, so file_list must have its columns in that order. OR REPLACE swaps out an
// old row only where a unique key of the table clashes.
constexpr char kAdd[] = "INSERT OR REPLACE INTO file_list VALUES(?, ?)";
constexpr char kRemove[] = "DELETE FROM file_list WHERE file_path=?";
constexpr char kPrune[] = "DELETE FROM file_list WHERE isDeleted(file_path)";
constexpr char kClear[] = "DELETE FROM file_list";
constexpr char kCount[] = "SELECT COUNT(file_name) FROM file_list WHERE file_name LIKE ?";
constexpr char kPage[] = "SELECT file_path FROM file_list WHERE file_name LIKE ? LIMIT ? OFFSET ?";

/// A search shows at most this many hits of the index.
constexpr uint32_t kMaxResults = 100;

// A path without a slash is its own last component; "Reports/2020/a.pdf" gives "a.pdf", and a path
// ending in a slash gives an empty name.
std::string LastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The text between two wildcards; the user's own % and _ stay wildcards.
std::string Pattern(std::string_view text) {
    // "rep" becomes "%rep%", and SQLite's LIKE ignores the case of ASCII letters by default, so it
    // finds "Report.pdf". Empty text becomes "%%", which fits every name.
    std::string pattern = "%";
    pattern.append(text);
    pattern += '%';
    return pattern;
}

// Copies the template to `path` through a private temporary name, so that a failed copy leaves
// no file behind and the next start copies again. Answers errno's text on failure.
bool CopyTemplate(const std::string& path, std::string* error) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < search_db_template_size) {
        // write may take fewer bytes than offered, so the loop goes on from done; a call broken
        // off by a signal is simply repeated.
        const ssize_t n = ::write(fd, search_db_template + done, search_db_template_size - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // errno is kept aside at each failure, because close and unlink below may overwrite it; a
    // write that took nothing may leave it 0, and then EIO is reported.
    int saved = errno;
    // The data is flushed before the rename, so that the final name is given only to bytes already
    // handed to the disk.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        saved = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        *error = std::strerror(saved ? saved : EIO);
    }
    return ok;
}

} // namespace search_database

using namespace search_database;

struct SearchDatabase::Impl {
    // Held by reference, so it must outlive the index.
    const FileUtils& files;
    NotificationCenter* center = nullptr;
    Localizer localize;
    sqlite3* db = nullptr;
    // Recursive because recreateDatabase keeps it while Run, called beneath it, takes it again on
    // the same thread.
    std::recursive_mutex dbLock;
    NotificationCenter::ObserverId observer = 0;

    Impl(const FileUtils& f, NotificationCenter* c, Localizer l)
        : files(f), center(c), localize(std::move(l)) {}

    // One statement: prepared, bound by `bind`, stepped (each row to `row`), finalized. Answers
    // SQLite's code of the first failure, or SQLITE_OK.
    template <typename Bind, typename Row> int Run(const char* sql, Bind bind, Row row) {
        std::lock_guard<std::recursive_mutex> hold(dbLock);
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK)
            rc = bind(statement);
        // A failed prepare or bind skips the loop; a statement made before the failure is still
        // finalized, as sqlite3_close refuses to close while one is open.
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
                // The length is passed because a string_view need not end in a NUL, and
                // SQLITE_TRANSIENT has SQLite copy the text.
                return sqlite3_bind_text(s, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            },
            [](sqlite3_stmt*) {});
    }

    static void IsDeleted(sqlite3_context* context, int argc, sqlite3_value** argv) {
        if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT)
            return; // NULL: the row stays
        const auto* self = static_cast<Impl*>(sqlite3_user_data(context));
        // sqlite3_value_text comes before sqlite3_value_bytes, because it may convert the value
        // and so change the length.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string stored(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
        std::error_code ec;
        const bool exists = fs::exists(self->files.AbsolutePathFromRelativePath(stored), ec);
        sqlite3_result_int(context, exists ? 0 : 1);
    }
};

SearchDatabase::SearchDatabase(const FileUtils& files, NotificationCenter* center,
                               Localizer localize)
    : m_impl(std::make_unique<Impl>(files, center, std::move(localize))) {}

std::shared_ptr<SearchDatabase> SearchDatabase::Open(const FileUtils& files,
                                                     NotificationCenter* center,
                                                     Localizer localize) {
    std::shared_ptr<SearchDatabase> index(
        new SearchDatabase(files, center, std::move(localize)));
    Impl& d = *index->m_impl;
    const std::string path = files.UserDocumentsPath() + "/" + kSearchDatabaseFileName;
    bool rebuild = false;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        std::string error;
        if (CopyTemplate(path, &error))
            rebuild = true;
        else
            ConsoleLog("%s: Error creating database file: %s", kLogFailureTag, error.c_str());
    }
    // Never created here: without the template's file there is nothing to search, and the next
    // start copies it again.
    int rc = sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // SQLite usually gives a handle even when opening fails; it stays in d.db for the destructor
    // to close. The function gets the Impl as its user data, which is how IsDeleted reaches the
    // file utilities.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(d.db, "isDeleted", 1, SQLITE_UTF8, &d, &Impl::IsDeleted,
                                     nullptr, nullptr);
    if (rc != SQLITE_OK) {
        ConsoleLog("%s: Error opening search database: %d", kLogFailureTag, rc);
        return nullptr;
    }
    // Only a fresh copy is scanned; an existing index is taken as it is and kept up by notices and
    // searches.
    if (rebuild)
        index->recreateDatabase(true);
    if (center) {
        // The observer holds a bare pointer, so it does not keep the index alive, and the
        // destructor has to remove it. Adding it last means that no notice meets an index still
        // being set up.
        SearchDatabase* self = index.get();
        d.observer = center->AddObserver(
            kBrommelFileWasSavedNotification, nullptr, [self](const Notification& n) {
                const auto found = n.userInfo.find(kBrommelFileWasSavedFilePathKey);
                if (found != n.userInfo.end() && found->second.IsString())
                    self->fileSaved(found->second.AsString());
            });
    }
    return index;
}

SearchDatabase::~SearchDatabase() {
    Impl& d = *m_impl;
    if (d.center && d.observer)
        d.center->RemoveObserver(d.observer);
    if (!d.db)
        return;
    // Null callbacks unregister the function, whose user data is the Impl about to go.
    int rc = sqlite3_create_function(d.db, "isDeleted", 1, SQLITE_UTF8, nullptr, nullptr,
                                     nullptr, nullptr);
    if (rc != SQLITE_OK)
        ConsoleLog("Error Deleteing Custom Function: %d", rc);
    rc = sqlite3_close(d.db);
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error closing database: %d", kLogFailureTag, rc);
}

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

void SearchDatabase::removeFile(std::string_view relativePath) {
    const int rc = m_impl->RunText(kRemove, relativePath);
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error deleting row from search database: %d", kLogFailureTag, rc);
}

void SearchDatabase::removeNonExistantFiles() {
    // SQLite calls isDeleted for the rows of this one statement, so each stored path costs a file
    // system check.
    const int rc = m_impl->Run(
        kPrune, [](sqlite3_stmt*) { return SQLITE_OK; }, [](sqlite3_stmt*) {});
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error removing non-existant files: %d", kLogFailureTag, rc);
}

void SearchDatabase::recreateDatabase(bool rescan) {
    Impl& d = *m_impl;
    // Held over the clearing and the refill, so that another thread's statement waits instead of
    // seeing a half-filled index.
    std::lock_guard<std::recursive_mutex> hold(d.dbLock);
    const int rc = d.Run(
        kClear, [](sqlite3_stmt*) { return SQLITE_OK; }, [](sqlite3_stmt*) {});
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error deleting row from search database: %d", kLogFailureTag, rc);
    if (!rescan)
        return;
    const std::vector<std::string> supported = DocumentViewerLists::AllSupportedExtensions();
    for (const std::string& root : {d.files.LocalFilesPath(), d.files.DesktopAccountsPath()}) {
        std::error_code ec;
        // Links are not followed into folders, so a link cycle cannot make the walk endless.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        // An error ends the walk of this root only, as the next root starts with a fresh code. A
        // root that cannot be opened gives no round at all.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code kind;
            // Both tests follow links, so a dangling link and a link to a folder are passed over.
            if (!it->exists(kind) || it->is_directory(kind))
                continue;
            std::string extension = FileUtils::FileExtension(it->path().string());
            // The supported list is searched for an exact match, so "PDF" must become "pdf" first.
            // The unsigned char matters: tolower is undefined for negative values other than EOF.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (std::find(supported.begin(), supported.end(), extension) != supported.end())
                addFile(d.files.RelativePathFromAbsolutePath(it->path().string()));
        }
    }
}

uint32_t SearchDatabase::numberOfFilesLike(std::string_view text) {
    const std::string pattern = Pattern(text);
    int64_t count = 0;
    const int rc = m_impl->Run(
        kCount,
        [&](sqlite3_stmt* s) {
            return sqlite3_bind_text(s, 1, pattern.data(), int(pattern.size()),
                                     SQLITE_TRANSIENT);
        },
        [&](sqlite3_stmt* s) { count = sqlite3_column_int64(s, 0); });
    if (rc != SQLITE_OK) {
        ConsoleLog("%s: Error getting number of like files from search database: %d",
                   kLogFailureTag, rc);
        return 0;
    }
    // The clamp keeps a count beyond 32 bits from wrapping round to a small number.
    return uint32_t(std::clamp<int64_t>(count, 0, UINT32_MAX));
}

std::vector<std::string> SearchDatabase::getFilesLike(std::string_view text, uint32_t location,
                                                      uint32_t length) {
    const std::string pattern = Pattern(text);
    std::vector<std::string> paths;
    const int rc = m_impl->Run(
        kPage,
        [&](sqlite3_stmt* s) {
            int r = sqlite3_bind_text(s, 1, pattern.data(), int(pattern.size()),
                                      SQLITE_TRANSIENT);
            if (r == SQLITE_OK)
                r = sqlite3_bind_int64(s, 2, length);
            if (r == SQLITE_OK)
                r = sqlite3_bind_int64(s, 3, location);
            return r;
        },
        [&](sqlite3_stmt* s) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            paths.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(s, 0)));
        });
    if (rc != SQLITE_OK)
        ConsoleLog("%s: Error getting like files from search database: %d", kLogFailureTag, rc);
    return paths;
}

void SearchDatabase::fileSaved(std::string_view absolutePath) {
    const FileUtils& files = m_impl->files;
    if (FileUtils::PathIsInside(absolutePath, files.LocalFilesPath()) ||
        FileUtils::PathIsInside(absolutePath, files.DesktopAccountsPath()))
        addFile(files.RelativePathFromAbsolutePath(absolutePath));
}

std::vector<FileSearchResult> SearchDatabase::filesLike(std::string_view text, bool) {
    // With 250 hits n is 100 and the page is LIMIT 100 OFFSET 0; with 3 hits n is 3. A failed
    // count gives 0 and so no results.
    const uint32_t n = std::min(numberOfFilesLike(text), kMaxResults);
    std::vector<FileSearchResult> results;
    results.reserve(5);
    // getFilesLike has read its rows and finalized its statement before the loop starts, so
    // removeFile can delete rows here without disturbing a running query. A dropped row is not
    // replaced, so fewer than n results may come back.
    for (const std::string& stored : getFilesLike(text, 0, n)) {
        FileSearchResult result;
        result.name = LastComponent(stored);
        result.path = m_impl->files.AbsolutePathFromRelativePath(stored);
        result.isDownloaded = true;
        struct stat st {};
        if (::stat(result.path.c_str(), &st) != 0) {
            removeFile(stored);
            continue;
        }
        result.size = uint64_t(st.st_size);
        // The nanoseconds are cast to the clock's own tick: with microsecond ticks, 1,234,567 ns
        // count as 1,234.
        result.modifiedDate = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        results.push_back(std::move(result));
    }
    return results;
}

std::string SearchDatabase::dataSourceName() const {
    constexpr std::string_view name = "Local & Desktop Files";
    return m_impl->localize ? m_impl->localize(name) : std::string(name);
}

FileDetailsRequest SearchDatabase::detailsViewForResult(const FileSearchResult& result) const {
    return {kDocumentDetailsScreenKind, result.path};
}
