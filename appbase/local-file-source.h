// The data source of a local folder: its sub-folders and the documents the application opens,
// sorted by the shared sort setting, deleted with their index rows, and the background walk
// that adds every document of the folder's tree to the search index.
#pragma once

#include "appbase/file-browser-source.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class FileUtils;
class IUserDefaults;
class Preferences;
class SearchDatabase;

/// The sort method of every local and desktop list, a number; absent reads 0 (by name).
inline constexpr char kLocalFileSystemDataSourceSortType[] =
    "Local File System Data Source Sort Type";

/// What the local lists use of the application. Only `files` is required.
struct LocalFileServices {
    FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    /// Desktop names for paired desktops' folders; none: no folder is a desktop's.
    const Preferences* preferences = nullptr;
    /// The application's search index at the moment of the call (none in the background).
    std::function<std::shared_ptr<SearchDatabase>()> searchIndex;
};

/// What one listed item's attributes say; read afresh for every question.
struct LocalItemAttributes {
    bool readable = false;
    bool folder = false;
    uint64_t size = 0;
    std::optional<FileDate> modified;
};

class LocalFileSystemDataSource : public FileBrowserDataSource,
                                  public FileBrowserDeletion,
                                  public FileBrowserItemEditability {
public:
    /// Nothing is listed until loadFolderContents. A trailing "/" of `path` is dropped.
    LocalFileSystemDataSource(std::string path, LocalFileServices services);

    const std::string& path() const { return m_path; }
    bool foldersOnly() const { return m_foldersOnly.load(std::memory_order_relaxed); }
    /// Does not list again.
    void setFoldersOnly(bool foldersOnly) {
        m_foldersOnly.store(foldersOnly, std::memory_order_relaxed);
    }

    /// Lists the folder's direct children again and sorts them.
    void loadFolderContents();
    const std::vector<std::string>& children() const { return m_children; }

    // FileBrowserDataSource
    int itemCount() const override { return int(m_children.size()); }
    int itemTypeAtIndex(int index) const override;
    uint64_t itemSizeAtIndex(int index) const override;
    std::string itemDisplayNameAtIndex(int index) const override;
    std::string itemDescriptionAtIndex(int index) override;
    std::string itemIconAtIndex(int index) override;
    std::optional<FileDate> itemModifiedDateAtIndex(int index) const override;
    std::string localFilePathAtIndex(int index) const override;
    int sortMethod() const override { return m_sortMethod; }
    /// A changed method is stored in the settings (written at once) and re-sorts the list.
    void setSortMethod(int method) override;
    // FileBrowserDeletion
    bool deleteItemAtIndex(int index) override;
    // FileBrowserItemEditability
    bool itemEditableAtIndex(int) const override { return true; }

    /// The indexing walk over `folder`'s whole tree: hands the stored path of every supported
    /// document to `add`, testing `stop` before each entry. Items whose path inside `folder`
    /// starts with "." are skipped, links into folders are not followed, and a folders-only
    /// source adds nothing. Answers how many entries it looked at.
    size_t addFolderContentsToSearchDatabase(const std::string& folder, std::stop_token stop,
                                             const std::function<void(const std::string&)>& add);
    /// The same into the application's search index (nothing when there is none).
    size_t addFolderContentsToSearchDatabase(const std::string& folder, std::stop_token stop);

    /// The order of two paths under a sort method (-1, 0, 1), as the list sorts them.
    static int Compare(const std::string& a, const std::string& b, int method);
    /// Attributes of a path (links followed); not readable when nothing is there.
    static LocalItemAttributes ReadAttributes(const std::string& path);
    /// Case-insensitive order of two UTF-8 texts (-1, 0, 1).
    static int CompareNoCase(std::string_view a, std::string_view b);

private:
    bool IsDesktopFolderName(std::string_view component) const;
    void Sort();

    const std::string m_path;
    LocalFileServices m_services;
    std::vector<std::string> m_children;
    int m_sortMethod = kSortByName;
    std::atomic<bool> m_foldersOnly{false};
};
