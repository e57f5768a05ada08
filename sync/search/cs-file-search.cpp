/*
 * Answers name searches from the cloud store's SQLite tables and fetches one hit at a time. A
 * search folds the text, picks matching ids in a callback that gets the store's database handle,
 * and builds hits from the records the store returns. A download remembers its hit and delegate
 * and passes this object to the store as listener. The remembered hit marks the fetch as live:
 * reports that arrive without one are dropped.
 */
#include "sync/search/cs-file-search.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "appbase/file-utils.h"
#include "sync/cloud/cs-database.h"
#include "sync/search/search-sql.h"

namespace {

/// The files of the accounts of a type whose names hold the pattern, by name. Each account's
/// files are walked through the store's (account, name) index in name order, so that the
/// limit ends the walk once enough names matched; the accounts of a type are few, and their
/// answers are merged.
int SelectFilesNamedLike(sqlite3* db, int accountType, const std::string& pattern,
                         bool downloadedOnly, size_t limit, std::vector<int64_t>* ids) {
    // The SQL below calls ost_contains, so its prepare fails on a connection that lacks the
    // function.
    if (!EnsureSearchFunctions(db))
        return sqlite3_errcode(db);
    std::vector<int64_t> accounts;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id FROM accounts WHERE type = ?1", -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int(st, 1, accountType);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        accounts.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return rc;
    // The name test comes first: it needs only the index's columns, so a row that fails it is
    // never read from the table.
    const std::string sql = "SELECT o.id, o.name FROM objects AS o WHERE o.account = ?1 AND " +
                            ContainsCondition("o.name", 2) + " AND o.isFolder = 0" +
                            (downloadedOnly ? " AND o.isDownloaded = 1" : "") +
                            " ORDER BY o.name, o.id LIMIT ?3";
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    std::vector<std::pair<std::string, int64_t>> found;
    for (int64_t account : accounts) {
        sqlite3_bind_int64(st, 1, account);
        sqlite3_bind_text(st, 2, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, int64_t(limit));
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // SQLite owns this text and may free it at the next step, so it is copied at once; a
            // null pointer must not reach std::string.
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            found.emplace_back(name != nullptr ? name : "", sqlite3_column_int64(st, 0));
        }
        // SQLite refuses new bindings on a statement that was stepped and not reset, so the next
        // account depends on this. rc keeps the step's result for the test below.
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            break;
    }
    sqlite3_finalize(st);
    // With no account of the type the loop does not run and rc is still SQLITE_OK from the
    // prepare: success, with no ids.
    if (rc != SQLITE_DONE)
        return rc;
    // The limit held per account, since the first names overall may all lie in one. Pairs sort by
    // name, then id: with a limit of 100, accounts giving 100 and 30 rows make 130 pairs, and the
    // first 100 stay.
    std::sort(found.begin(), found.end());
    if (found.size() > limit)
        found.resize(limit);
    for (const auto& [name, id] : found)
        ids->push_back(id);
    return SQLITE_OK;
}

} // namespace

CSFileSearchDataSource::CSFileSearchDataSource(CSSqlDatabase* store, FileUtils& files,
                                               int accountType)
    : m_store(store), m_files(files), m_accountType(accountType) {}

CSFileSearchDataSource::~CSFileSearchDataSource() {
    cancelDownload();
}

std::vector<FileSearchResult> CSFileSearchDataSource::filesLike(std::string_view text,
                                                                bool downloadedOnly) {
    std::vector<FileSearchResult> results;
    if (m_store == nullptr)
        return results;
    // ost_contains folds the name but not the needle, so the needle must arrive folded: "Report"
    // is bound as "report". Empty text matches any name that is not null, up to the limit.
    const std::string pattern = ContainsParameter(text);
    const std::vector<CSFileRef> records =
        m_store->filesSelectedBy([&](sqlite3* db, std::vector<int64_t>* ids) {
            return SelectFilesNamedLike(db, m_accountType, pattern, downloadedOnly,
                                        kFileSearchMaxResults, ids);
        });
    results.reserve(records.size());
    for (const CSFileRef& file : records) {
        FileSearchResult result;
        result.name = file->name;
        result.fileId = m_store->uriForObject(*file);
        result.modifiedDate = file->modifiedDate;
        result.size = file->size;
        if (CSAccountRef account = m_store->accountOf(*file))
            result.path = m_store->utils().absolutePathForObject(*account, *file);
        result.isDownloaded = file->isDownloaded;
        // Comes last because the icon is chosen from the path, name and download state set above.
        result.icon = FileSearchResultIcon(m_files, result);
        results.push_back(std::move(result));
    }
    return results;
}

std::string CSFileSearchDataSource::dataSourceName() const {
    return CSUtils::nameForAccountType(m_accountType);
}

FileDetailsRequest
CSFileSearchDataSource::detailsViewForResult(const FileSearchResult& result) const {
    return {kCloudDocumentDetailsScreenKind, result.fileId};
}

// The cast gives null both for a missing object and for one that is not a file.
CSFileRef CSFileSearchDataSource::RecordForResult(CSSqlDatabase& store,
                                                  const FileSearchResult& result) {
    return std::dynamic_pointer_cast<CSFile>(store.objectForUri(result.fileId));
}

void CSFileSearchDataSource::downloadFile(const FileSearchResult& result,
                                          FileSearchDownloadDelegate* delegate) {
    cancelDownload();
    CSFileRef record = m_store != nullptr ? RecordForResult(*m_store, result) : nullptr;
    if (record == nullptr) {
        // Deleted by a synchronisation since the search: nothing to fetch, and a new search
        // no longer shows it.
        if (delegate != nullptr)
            delegate->fileSearchDataSourceFinishedDownloadingFile(this, result, false);
        return;
    }
    // Set before the store is called, so that a report made during the call finds its hit.
    m_downloadFile = result;
    m_delegate = delegate;
    m_store->downloadFile(record, this);
}

void CSFileSearchDataSource::cancelDownload() {
    const bool inFlight = m_downloadFile.has_value();
    // Dropped first: the store reports the cancelled download's end, which no one hears.
    m_downloadFile.reset();
    m_delegate = nullptr;
    // Sources of other account types can share this store, so one without a fetch of its own must
    // leave the store's download alone.
    if (inFlight && m_store != nullptr && m_store->isDownloadInProgress())
        m_store->cancelDownloadInProgress();
}

void CSFileSearchDataSource::databaseDownloadUpdate(CSDatabase&, const std::string&, int percent) {
    if (m_downloadFile && m_delegate != nullptr)
        m_delegate->fileSearchDataSourceDownloadingFile(this, *m_downloadFile, percent);
}

// Empties the members before calling the delegate, which may then start another download from
// inside the call without its new state being wiped on return.
void CSFileSearchDataSource::databaseDidFinishDownloadingFile(CSDatabase&,
                                                              const StoreErrorPtr& error) {
    if (!m_downloadFile)
        return;
    FileSearchResult result = std::move(*m_downloadFile);
    FileSearchDownloadDelegate* delegate = m_delegate;
    m_downloadFile.reset();
    m_delegate = nullptr;
    if (error == nullptr && m_store != nullptr) {
        // The hit still holds the state found by the search, so the record is read again; if it is
        // gone, the hit goes out unchanged.
        if (CSFileRef record = RecordForResult(*m_store, result)) {
            result.isDownloaded = record->isDownloaded;
            result.icon = FileSearchResultIcon(m_files, result);
        }
    }
    if (delegate != nullptr)
        delegate->fileSearchDataSourceFinishedDownloadingFile(this, result, error != nullptr);
}
