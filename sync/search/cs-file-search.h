// The search source over one kind of cloud account: files of every account of that type whose
// names hold the search text, found in the cloud store's tables, and the download of a hit
// that has no cached copy yet through the store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/cloud-store.h"
#include "appbase/file-search.h"
#include "sync/search/file-search-result.h"

class CSSqlDatabase;
class FileUtils;

/// Screen kind of the details screen of a cloud file; made with the hit's record URI.
inline constexpr char kCloudDocumentDetailsScreenKind[] = "details.cloud-document";

class CSFileSearchDataSource : public FileSearchDataSource, private CSDatabaseDelegate {
public:
    /// `store` may be null (no cloud store: no hits, every download fails at once); `store`
    /// and `files` must outlive the source.
    CSFileSearchDataSource(CSSqlDatabase* store, FileUtils& files, int accountType);
    ~CSFileSearchDataSource() override;
    CSFileSearchDataSource(const CSFileSearchDataSource&) = delete;
    CSFileSearchDataSource& operator=(const CSFileSearchDataSource&) = delete;

    int accountType() const { return m_accountType; }

    // FileSearchDataSource
    std::vector<FileSearchResult> filesLike(std::string_view text, bool downloadedOnly) override;
    /// The account type's name ("Box", "Dropbox", "iDisk", "Public iDisk", "SugarSync").
    std::string dataSourceName() const override;
    /// kCloudDocumentDetailsScreenKind with the hit's record URI.
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const override;
    /// The hit's record is downloaded by the store; a record that is gone ends at once with
    /// no error (a new search no longer shows it).
    void downloadFile(const FileSearchResult& result,
                      FileSearchDownloadDelegate* delegate) override;
    void cancelDownload() override;

    /// The store's record of a hit (its `fileId`), or null.
    static CSFileRef RecordForResult(CSSqlDatabase& store, const FileSearchResult& result);

private:
    void databaseSyncUpdate(CSDatabase&, const std::string&, int) override {}
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr&,
                                 const std::shared_ptr<const CSSyncResults>&) override {}
    void databaseDownloadUpdate(CSDatabase& db, const std::string& text, int percent) override;
    void databaseDidFinishDownloadingFile(CSDatabase& db, const StoreErrorPtr& error) override;

    CSSqlDatabase* m_store;
    FileUtils& m_files;
    const int m_accountType;
    /// The hit being fetched and who hears of it, from downloadFile to the end or a cancel.
    std::optional<FileSearchResult> m_downloadFile;
    FileSearchDownloadDelegate* m_delegate = nullptr;
};
