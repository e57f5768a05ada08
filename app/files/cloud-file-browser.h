// The browser of one folder of one cloud-storage account: the folder's records as rows taken
// from the store, synchronising the folder and downloading files behind the overlay, opening
// downloaded files (read-only ones read-only), removing local copies, badges for edits, read-only
// files and failed synchronisations, and its suspension string.
#pragma once

#include "app/files/account-browser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// One row: a snapshot of a record when the list was built; the record is looked up again by
/// itemId when needed.
struct CloudFileBrowserItem {
    int type = kFileItemFolder;
    std::string itemId;
    std::string name;
    /// Absolute path in the account's cache tree ("" when the store has none for it).
    std::string path;
    std::optional<std::string> iconOverride;
    FileDate modDate{};
    uint64_t size = 0;
    bool isDownloaded = false;
    bool hasEdits = false;
    bool neverBeenSynced = false;
    bool readOnly = false;
    int errorCode = 0;
};

class CloudFileBrowserViewController : public AccountBrowserViewController,
                                       public CSDatabaseDelegate {
public:
    /// Made through fileBrowserForAccount only.
    CloudFileBrowserViewController(const CSAccountRef& account, AccountScreenServices services);
    ~CloudFileBrowserViewController() override;

    /// A new browser on the account's root (before setFolderId), or none without a cloud store.
    static std::unique_ptr<CloudFileBrowserViewController>
    fileBrowserForAccount(const CSAccountRef& account, const AccountScreenServices& services);

    const CSAccountRef& account() const { return m_account; }
    const std::string& saveAsLocation() const { return m_saveAsLocation; }
    void setSaveAsLocation(std::string location) { m_saveAsLocation = std::move(location); }
    /// Binds the browser to a folder (none: the account's root): title, writability, query.
    void setFolderId(std::optional<std::string> folderId);
    const std::optional<std::string>& folderId() const { return m_folderId; }
    bool folderWritable() const { return m_writable; }
    const StoreQuery& predicate() const { return m_predicate; }
    const std::vector<CloudFileBrowserItem>& items() const { return m_items; }
    bool hasSynced() const { return m_hasSynced; }
    const std::shared_ptr<const CSSyncResults>& syncResults() const { return m_results; }

    void refreshItems() override;
    void sync() override;
    void cancelAction();
    void showResults() override;
    void cloudSyncResultsViewFinished();

    /// The suspension string; none when a value holds the separator it cannot carry.
    std::optional<std::string> suspend() const;
    /// A browser from a suspension string, or none (missing key, vanished account).
    static std::unique_ptr<CloudFileBrowserViewController>
    restoreWithSuspensionString(const std::string& text, const AccountScreenServices& services);

    // FileBrowserViewController
    std::string title() const override { return m_title; }
    bool canSaveHere() const override;
    std::string localFileSystemPath() const override { return m_saveAsLocation; }
    void selectedItemAtIndexPath(int section, int row) override;
    void didSelectRow(int section, int row) override;
    void decorateRow(int row, FileRow& out) const override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    /// The detail button of a file row.
    void accessoryButtonTapped(int row);
    void detailButtonTapped(int row) override { accessoryButtonTapped(row); }
    void removeSelectedItems() override;

    // FileBrowserDataSource
    int itemCount() const override { return int(m_items.size()); }
    int itemTypeAtIndex(int index) const override;
    uint64_t itemSizeAtIndex(int index) const override;
    std::string itemDisplayNameAtIndex(int index) const override;
    std::string itemDescriptionAtIndex(int index) override;
    std::string itemIconAtIndex(int index) override;
    std::optional<FileDate> itemModifiedDateAtIndex(int index) const override;
    std::string localFilePathAtIndex(int) const override { return {}; }
    int sortMethod() const override;
    void setSortMethod(int method) override;
    // FileBrowserItemEditability
    bool itemEditableAtIndex(int index) const override;

    // CSDatabaseDelegate
    void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) override;
    void databaseSyncedWithError(CSDatabase& db, const StoreErrorPtr& error,
                                 const std::shared_ptr<const CSSyncResults>& results) override;
    void databaseDownloadUpdate(CSDatabase& db, const std::string& text, int percent) override;
    void databaseDidFinishDownloadingFile(CSDatabase& db, const StoreErrorPtr& error) override;

    /// The alert for a failed synchronisation / download, or none (errors that show none).
    static std::optional<AlertRequest> SyncErrorAlert(const StoreError& error);
    static std::optional<AlertRequest> DownloadErrorAlert(const StoreError& error);

private:
    CSDatabase* Db() const;
    CSUtils* Utils() const;
    bool FolderVanished() const;
    void Download(const CloudFileBrowserItem& item);
    void StartProgress(const std::string& text);
    void ShowPercent(const std::string& text, int percent);
    void StopPromptingToSync() override;
    void RemoveRow(int row, bool confirmed) override;
    void RemoveSelected() override;
    void SortItems();
    void GoBack();

    class Relay;

    /// What the store reports to: it outlives the browser until the store's last final report.
    std::shared_ptr<Relay> m_relay;
    CSAccountRef m_account;
    std::optional<std::string> m_folderId;
    std::string m_saveAsLocation;
    std::string m_title;
    bool m_writable = false;
    StoreQuery m_predicate;
    std::vector<CloudFileBrowserItem> m_items;
    std::shared_ptr<const CSSyncResults> m_results;
    bool m_hasSynced = false;
};
