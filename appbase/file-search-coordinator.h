// The one place the search screen asks: every registered search source in turn, one array of
// hits per source, and the download of a hit that is not on this machine yet, relayed to one
// delegate at a time.
#pragma once

#include "appbase/file-search.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FileSearchCoordinator;

/// Told of the download the coordinator runs for it.
class FileSearchCoordinatorDelegate {
public:
    virtual ~FileSearchCoordinatorDelegate() = default;
    /// Any number of times; `percentComplete` is -1 when the source knows no percentage.
    virtual void fileSearchCoordinatorDownloadingFile(FileSearchCoordinator* coordinator,
                                                      const FileSearchResult& result,
                                                      int percentComplete) = 0;
    /// Once; after it the coordinator forgets the delegate.
    virtual void fileSearchCoordinatorFinishedDownloadingFile(FileSearchCoordinator* coordinator,
                                                              const FileSearchResult& result,
                                                              bool wasError) = 0;
};

class FileSearchCoordinator : private FileSearchDownloadDelegate {
public:
    /// The sources in the order their sections show; kept for the coordinator's life.
    explicit FileSearchCoordinator(std::vector<std::shared_ptr<FileSearchDataSource>> sources);
    ~FileSearchCoordinator() override;
    FileSearchCoordinator(const FileSearchCoordinator&) = delete;
    FileSearchCoordinator& operator=(const FileSearchCoordinator&) = delete;

    size_t numberOfDataSources() const { return m_sources.size(); }
    /// "" for an index past the last source.
    std::string dataSourceNameAtIndex(size_t index) const;
    /// One array per source, in source order.
    std::vector<std::vector<FileSearchResult>> filesLike(std::string_view text,
                                                         bool downloadedOnly);
    /// The details screen of a hit as its source names it; an empty kind for a bad index.
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result, size_t index) const;
    /// Cancels a download in progress, then has the source download the hit; a bad index
    /// reports a failed download at once.
    void downloadFile(const FileSearchResult& result, size_t index,
                      FileSearchCoordinatorDelegate* delegate);
    /// Cancels the running download; no further report reaches its delegate.
    void cancelDownload();
    bool isDownloading() const { return m_downloading != nullptr; }

private:
    void fileSearchDataSourceDownloadingFile(FileSearchDataSource* source,
                                             const FileSearchResult& result,
                                             int percentComplete) override;
    void fileSearchDataSourceFinishedDownloadingFile(FileSearchDataSource* source,
                                                     const FileSearchResult& result,
                                                     bool wasError) override;

    std::vector<std::shared_ptr<FileSearchDataSource>> m_sources;
    FileSearchDataSource* m_downloading = nullptr;
    FileSearchCoordinatorDelegate* m_delegate = nullptr;
};
