// What the search screen asks of each place it searches: the local and desktop index, the cloud
// stores, the online documents. Each source answers hits by part of a name and names the details
// screen of a hit; the screens themselves are made by the caller through its factory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One search hit.
struct FileSearchResult {
    std::string name;
    /// Absolute path on this machine (where a hit not yet downloaded would be kept).
    std::string path;
    std::string fileId;
    uint64_t size = 0;
    std::chrono::system_clock::time_point modifiedDate{};
    /// The file is on this machine.
    bool isDownloaded = false;
    /// Icon resource name; empty: worked out from the file's type.
    std::string icon;
};

/// Which details screen shows a hit: a screen kind for the factory and the path it is made on.
struct FileDetailsRequest {
    std::string kind;
    std::string path;
};

/// Screen kind of the details screen of a file on this machine.
inline constexpr char kDocumentDetailsScreenKind[] = "details.document";

class FileSearchDataSource;

/// Told of a download a source makes for a hit.
class FileSearchDownloadDelegate {
public:
    virtual ~FileSearchDownloadDelegate() = default;
    virtual void fileSearchDataSourceDownloadingFile(FileSearchDataSource* source,
                                                     const FileSearchResult& result,
                                                     int percentComplete) = 0;
    virtual void fileSearchDataSourceFinishedDownloadingFile(FileSearchDataSource* source,
                                                             const FileSearchResult& result,
                                                             bool wasError) = 0;
};

class FileSearchDataSource {
public:
    virtual ~FileSearchDataSource() = default;
    virtual std::vector<FileSearchResult> filesLike(std::string_view text,
                                                    bool downloadedOnly) = 0;
    /// Section title of this source's hits (localized).
    virtual std::string dataSourceName() const = 0;
    virtual FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const = 0;
    virtual void downloadFile(const FileSearchResult& result,
                              FileSearchDownloadDelegate* delegate) = 0;
    virtual void cancelDownload() = 0;
};
