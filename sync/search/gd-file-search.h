// The search source over the online documents: documents whose titles hold the search text,
// found in the online-documents store's tables, and the download of one that has no local copy
// yet through the store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-search.h"
#include "appbase/online-store.h"

class FileUtils;
class GDSqlDatabase;
struct GDFileRecord;

/// Screen kind of the details screen of an online document; made with the hit's record URI.
inline constexpr char kOnlineDocumentDetailsScreenKind[] = "details.online-document";

class GDFileSearchDataSource : public FileSearchDataSource, private GDDatabaseDelegate {
public:
    /// `store` may be null (no online-documents store: no hits, every download fails at once);
    /// `store` and `files` must outlive the source.
    GDFileSearchDataSource(GDSqlDatabase* store, FileUtils& files);
    ~GDFileSearchDataSource() override;
    GDFileSearchDataSource(const GDFileSearchDataSource&) = delete;
    GDFileSearchDataSource& operator=(const GDFileSearchDataSource&) = delete;

    // FileSearchDataSource
    std::vector<FileSearchResult> filesLike(std::string_view text, bool downloadedOnly) override;
    /// "Google Docs".
    std::string dataSourceName() const override;
    /// kOnlineDocumentDetailsScreenKind with the hit's record URI.
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const override;
    /// As the cloud source's: through the store, a record that is gone ending at once with no
    /// error. Once downloaded, the hit carries the local copy's path, size and coloured icon.
    void downloadFile(const FileSearchResult& result,
                      FileSearchDownloadDelegate* delegate) override;
    void cancelDownload() override;

private:
    void databaseSyncProgressUpdate(GDDatabase&, const std::string&) override {}
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr&,
                                  const std::shared_ptr<const GDSyncResults>&, bool) override {}
    void databaseFileDownloadProgress(GDDatabase& db, const std::string& text) override;
    void databaseDidFinishDownloadingFile(GDDatabase& db, const StoreErrorPtr& error) override;
    /// The hit's fields of the record as it is now.
    FileSearchResult ResultFor(const GDFileRecord& record) const;

    GDSqlDatabase* m_store;
    FileUtils& m_files;
    std::optional<FileSearchResult> m_downloadFile;
    FileSearchDownloadDelegate* m_delegate = nullptr;
};
