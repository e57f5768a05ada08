#include "sync/search/gd-file-search.h"

#include <sys/stat.h>

#include "app/base/file-utils.h"
#include "sync/online/gd-database.h"
#include "sync/search/file-search-result.h"

namespace {

/// Bytes of the regular file at `path`; 0 when there is none.
uint64_t SizeOnDisk(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return uint64_t(st.st_size);
}

} // namespace

GDFileSearchDataSource::GDFileSearchDataSource(GDSqlDatabase* store, FileUtils& files)
    : m_store(store), m_files(files) {}

GDFileSearchDataSource::~GDFileSearchDataSource() {
    cancelDownload();
}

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
    const std::vector<GDFileRecordRef> records =
        m_store->filesTitledLike(text, downloadedOnly, kFileSearchMaxResults);
    results.reserve(records.size());
    for (const GDFileRecordRef& record : records)
        results.push_back(ResultFor(*record));
    return results;
}

std::string GDFileSearchDataSource::dataSourceName() const {
    return "Google Docs";
}

FileDetailsRequest GDFileSearchDataSource::detailsViewForResult(
    const FileSearchResult& result) const {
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
    m_downloadFile = result;
    m_delegate = delegate;
    m_store->downloadFile(record, this);
}

void GDFileSearchDataSource::cancelDownload() {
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
