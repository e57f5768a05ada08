// The file-name index: an SQLite database ("search.db" in the user-documents folder) with one
// row per indexed document, so that the search screen finds local and desktop documents by part
// of their name without walking the folders. Written by the local browser's indexing thread,
// the browsers' deletions, the desktop synchronisation and the file-saved notification; each
// statement runs under the index's own recursive lock, so any thread may call it.
#pragma once

#include "appbase/file-search.h"
#include "appbase/file-utils.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class NotificationCenter;

/// Name of the database file inside the user-documents folder.
inline constexpr char kSearchDatabaseFileName[] = "search.db";
/// A search answers at most this many hits of the index.
inline constexpr uint32_t kSearchMaxResults = 100;

class SearchDatabase : public FileSearchDataSource {
public:
    /// Opens the index of `files`' folders (copying the template and rebuilding it when no
    /// database file exists yet) and observes the file-saved notification on `center` when one
    /// is given. Null when the database cannot be opened; the reason is logged. `files` and
    /// `center` must outlive the index; `localize` translates the section title.
    static std::shared_ptr<SearchDatabase> Open(const FileUtils& files, NotificationCenter* center,
                                                Localizer localize = {});
    ~SearchDatabase() override;
    SearchDatabase(const SearchDatabase&) = delete;
    SearchDatabase& operator=(const SearchDatabase&) = delete;

    /// Adds (or replaces) the row of a stored relative path; the name is its last component.
    void addFile(std::string_view relativePath);
    void removeFile(std::string_view relativePath);
    /// Drops every row whose file no longer exists.
    void removeNonExistantFiles();
    /// Empties the index; with `rescan`, indexes every supported document under the local
    /// files folder and the desktop accounts folder again.
    void recreateDatabase(bool rescan);
    /// Rows whose name matches the text (between two wildcards); 0 on error.
    uint32_t numberOfFilesLike(std::string_view text);
    /// Stored relative paths of at most `length` matching rows from row `location`.
    std::vector<std::string> getFilesLike(std::string_view text, uint32_t location,
                                          uint32_t length);
    /// The file-saved notification's path, added when it lies in the local files folder.
    void fileSaved(std::string_view absolutePath);
    /// The database file: "search.db" in the user-documents folder.
    std::string DatabasePath() const;

    // FileSearchDataSource
    std::vector<FileSearchResult> filesLike(std::string_view text, bool downloadedOnly) override;
    std::string dataSourceName() const override;
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const override;
    void downloadFile(const FileSearchResult&, FileSearchDownloadDelegate*) override {}
    void cancelDownload() override {}

private:
    SearchDatabase(const FileUtils& files, NotificationCenter* center, Localizer localize);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
