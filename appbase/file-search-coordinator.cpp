/*
 * Fans one name search out to the sources in order and relays one download at a time to the
 * caller's delegate. m_downloading and m_delegate are set together and cleared together. A
 * source's report counts only while that source is the one in m_downloading, so reports arriving
 * after a cancel go nowhere.
 */
#include "appbase/file-search-coordinator.h"

FileSearchCoordinator::FileSearchCoordinator(
    std::vector<std::shared_ptr<FileSearchDataSource>> sources)
    : m_sources(std::move(sources)) {
    // Later code calls through the pointers unchecked. Indexes count what remains: from {A, null,
    // B}, B gets index 1.
    std::erase(m_sources, nullptr);
}

FileSearchCoordinator::~FileSearchCoordinator() {
    // The running source holds this object as its delegate and, being shared, may outlive it.
    cancelDownload();
}

std::string FileSearchCoordinator::dataSourceNameAtIndex(size_t index) const {
    return index < m_sources.size() ? m_sources[index]->dataSourceName() : std::string();
}

std::vector<std::vector<FileSearchResult>> FileSearchCoordinator::filesLike(std::string_view text,
                                                                            bool downloadedOnly) {
    std::vector<std::vector<FileSearchResult>> results;
    results.reserve(m_sources.size());
    for (const auto& source : m_sources)
        results.push_back(source->filesLike(text, downloadedOnly));
    return results;
}

FileDetailsRequest FileSearchCoordinator::detailsViewForResult(const FileSearchResult& result,
                                                               size_t index) const {
    if (index >= m_sources.size())
        return {};
    return m_sources[index]->detailsViewForResult(result);
}

void FileSearchCoordinator::downloadFile(const FileSearchResult& result, size_t index,
                                         FileSearchCoordinatorDelegate* delegate) {
    cancelDownload();
    if (index >= m_sources.size()) {
        if (delegate != nullptr)
            delegate->fileSearchCoordinatorFinishedDownloadingFile(this, result, true);
        return;
    }
    // Both fields are set before the call, since a source may report from inside downloadFile.
    m_downloading = m_sources[index].get();
    m_delegate = delegate;
    m_downloading->downloadFile(result, this);
}

void FileSearchCoordinator::cancelDownload() {
    // Cleared before the source is told, so a report it makes while cancelling is dropped.
    FileSearchDataSource* source = m_downloading;
    m_downloading = nullptr;
    m_delegate = nullptr;
    if (source != nullptr)
        source->cancelDownload();
}

void FileSearchCoordinator::fileSearchDataSourceDownloadingFile(FileSearchDataSource* source,
                                                                const FileSearchResult& result,
                                                                int percentComplete) {
    if (source != m_downloading || m_delegate == nullptr)
        return;
    m_delegate->fileSearchCoordinatorDownloadingFile(this, result, percentComplete);
}

void FileSearchCoordinator::fileSearchDataSourceFinishedDownloadingFile(
    FileSearchDataSource* source, const FileSearchResult& result, bool wasError) {
    if (source != m_downloading)
        return;
    // The state is reset before the delegate hears of it, so it can start the next download from
    // its callback without that being wiped afterwards.
    FileSearchCoordinatorDelegate* delegate = m_delegate;
    m_downloading = nullptr;
    m_delegate = nullptr;
    if (delegate != nullptr)
        delegate->fileSearchCoordinatorFinishedDownloadingFile(this, result, wasError);
}
