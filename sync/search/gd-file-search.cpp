/*
 * Answers title searches from the online-documents store's SQLite table and fetches one hit at a
 * time. SQL picks candidate ids from the saved rows, then the records the store returns are tested
 * again in memory before they become hits. Downloads go through the store with this object as
 * listener, and the remembered hit decides whether a report is passed on or dropped.
 */
#include "sync/search/gd-file-search.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "appbase/file-utils.h"
#include "sync/online/gd-database.h"
#include "sync/search/file-search-result.h"
#include "sync/search/search-sql.h"

namespace {

/// Bytes of the regular file at `path`; 0 when there is none.
uint64_t SizeOnDisk(const std::string& path) {
    // A directory or a path that cannot be read counts as 0 too, so a hit with a missing copy
    // still gets a size.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return uint64_t(st.st_size);
}

/// The documents whose titles hold the pattern, by title.
int SelectFilesTitledLike(sqlite3* db, const std::string& pattern, bool downloadedOnly,
                          size_t limit, std::vector<int64_t>* ids) {
    if (!EnsureSearchFunctions(db))
        return sqlite3_errcode(db);
    // The title test takes parameter 1 and the limit parameter 2 whether or not the local-copy
    // test is added, so the bindings below fit both forms.
    const std::string sql = std::string("SELECT id FROM files WHERE ") +
                            (downloadedOnly ? "localFilePath IS NOT NULL AND " : "") +
                            ContainsCondition("title", 1) + " ORDER BY title, id LIMIT ?2";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, int64_t(limit));
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids->push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    // SQLITE_DONE is how a finished walk ends; it becomes SQLITE_OK, as in the early returns a
    // different code means failure. Ids read before a failure stay in the list.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

GDFileSearchDataSource::GDFileSearchDataSource(GDSqlDatabase* store, FileUtils& files)
    : m_store(store), m_files(files) {}

GDFileSearchDataSource::~GDFileSearchDataSource() {
    cancelDownload();
}

// A local path is what makes a document count as downloaded; without one the hit's path stays
// empty. Used for new hits and again after a download.
FileSearchResult GDFileSearchDataSource::ResultFor(const GDFileRecord& record) const {
    FileSearchResult result;
    result.name = record.title;
    result.fileId = GDSqlDatabase::uriForFile(record);
    result.modifiedDate = record.modifiedDate;
    if (record.localFilePath) {
        result.path = m_files.AbsolutePathFromRelativePath(*record.localFilePath);
        result.size = SizeOnDisk(result.path);
        result.isDownloaded = true;
    }
    result.icon = GoogleDocsUtils::iconForFile(record, m_files);
    return result;
}

std::vector<FileSearchResult> GDFileSearchDataSource::filesLike(std::string_view text,
                                                                bool downloadedOnly) {
    std::vector<FileSearchResult> results;
    if (m_store == nullptr)
        return results;
    const std::string pattern = ContainsParameter(text);
    const std::vector<GDFileRecordRef> records =
        m_store->filesSelectedBy([&](sqlite3* db, std::vector<int64_t>* ids) {
            return SelectFilesTitledLike(db, pattern, downloadedOnly, kFileSearchMaxResults, ids);
        });
    // The rows are those of the last save: a record changed since must still match as it is.
    const std::string folded = FoldCase(text);
    results.reserve(records.size());
    for (const GDFileRecordRef& record : records) {
        // If a row saved as "Budget" now has the title "Plan" in its record, a search for "budget"
        // selects the row but drops it here. The limit was applied before this test, so fewer hits
        // than the limit can come back even when more rows match.
        if ((downloadedOnly && !record->localFilePath) ||
            FoldCase(record->title).find(folded) == std::string::npos)
            continue;
        results.push_back(ResultFor(*record));
    }
    return results;
}

std::string GDFileSearchDataSource::dataSourceName() const {
    return "Google Docs";
}

FileDetailsRequest
GDFileSearchDataSource::detailsViewForResult(const FileSearchResult& result) const {
    return {kOnlineDocumentDetailsScreenKind, result.fileId};
}

void GDFileSearchDataSource::downloadFile(const FileSearchResult& result,
                                          FileSearchDownloadDelegate* delegate) {
    cancelDownload();
    GDFileRecordRef record = m_store != nullptr ? m_store->fileForUri(result.fileId) : nullptr;
    if (record == nullptr) {
        // Deleted by a synchronisation since the search: a new search no longer shows it.
        if (delegate != nullptr)
            delegate->fileSearchDataSourceFinishedDownloadingFile(this, result, false);
        return;
    }
    // Set before the store is called, so that a report made during the call is not taken for a
    // stale one.
    m_downloadFile = result;
    m_delegate = delegate;
    m_store->downloadFile(record, this);
}

void GDFileSearchDataSource::cancelDownload() {
    // Read before the reset below, which would otherwise hide that a fetch was running. Without a
    // fetch of its own the source leaves the store's download alone.
    const bool inFlight = m_downloadFile.has_value();
    m_downloadFile.reset();
    m_delegate = nullptr;
    if (inFlight && m_store != nullptr && m_store->isDownloadInProgress())
        m_store->cancelDownloadInProgress();
}

void GDFileSearchDataSource::databaseFileDownloadProgress(GDDatabase&, const std::string&) {
    // The store tells no percentage.
    if (m_downloadFile && m_delegate != nullptr)
        m_delegate->fileSearchDataSourceDownloadingFile(this, *m_downloadFile, -1);
}

// The hit and delegate are moved to locals first, so the delegate can start another download from
// inside its call and keep the state that sets.
void GDFileSearchDataSource::databaseDidFinishDownloadingFile(GDDatabase&,
                                                              const StoreErrorPtr& error) {
    if (!m_downloadFile)
        return;
    FileSearchResult result = std::move(*m_downloadFile);
    FileSearchDownloadDelegate* delegate = m_delegate;
    m_downloadFile.reset();
    m_delegate = nullptr;
    if (error == nullptr && m_store != nullptr) {
        const GDFileRecordRef record = m_store->fileForUri(result.fileId);
        // No error is not enough: the hit is marked downloaded once the record has a local path.
        // Its name and date stay as the search found them, while path, size and icon come from the
        // record as it is now.
        if (record != nullptr && record->localFilePath) {
            const FileSearchResult now = ResultFor(*record);
            result.isDownloaded = true;
            result.path = now.path;
            result.size = now.size;
            result.icon = now.icon;
        }
    }
    if (delegate != nullptr)
        delegate->fileSearchDataSourceFinishedDownloadingFile(this, result, error != nullptr);
}
