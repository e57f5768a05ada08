// The browser of an online-documents account: a query over the store's records (the main view
// lists every document under four filter rows), synchronising the whole account and downloading
// documents behind the overlay, opening downloaded documents, starring in edit mode, removing
// local copies, and its suspension string.
#pragma once

#include "app/files/account-browser.h"
#include "app/ui/table-source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class GoogleDocsViewController : public AccountBrowserViewController,
                                 public GDDatabaseDelegate {
public:
    /// An empty browser bound to the shared store (`tableStyle` 0 is the plain list).
    explicit GoogleDocsViewController(AccountScreenServices services, int tableStyle = 0);
    ~GoogleDocsViewController() override;

    /// The filter rows of an account's main view.
    struct Filter {
        const char* text;
        const char* image;
        StoreQuery query;
        bool filesOnly;
        bool foldersOnly;
    };
    static const std::vector<Filter>& Filters();
    static constexpr int kFilterSection = 0;

    const GoogleDocsAccountRef& account() const { return m_account; }
    void setAccount(GoogleDocsAccountRef account) { m_account = std::move(account); }
    const StoreQuery& predicate() const { return m_predicate; }
    void setPredicate(StoreQuery query);
    bool filesOnly() const { return m_filesOnly; }
    void setFilesOnly(bool filesOnly) { m_filesOnly = filesOnly; }
    void setFoldersOnly(bool foldersOnly) override;
    const std::optional<std::string>& saveAsLocation() const { return m_saveAsLocation; }
    void setSaveAsLocation(std::optional<std::string> location);
    void setTitle(std::string title) { m_title = std::move(title); }
    int tableStyle() const { return m_tableStyle; }
    const std::vector<GDItemRef>& items() const { return m_items; }
    const std::shared_ptr<const GDSyncResults>& syncResults() const { return m_results; }

    void refreshItems() override;
    void sync() override;
    void cancelSync();
    void showResults() override;
    void syncResultsViewFinished();
    /// The star button of a row in edit mode.
    void starButtonPress(int row);
    void removeSelectedItems() override;
    /// The detail button of a document row.
    void accessoryButtonTapped(int row);
    void detailButtonTapped(int row) override { accessoryButtonTapped(row); }

    /// The suspension string; none when a value holds the separator it cannot carry.
    std::optional<std::string> suspend() const;
    /// A browser from a suspension string, or none (missing key, vanished account, a query
    /// outside the grammar).
    static std::unique_ptr<GoogleDocsViewController>
    initWithSuspensionStateString(const std::string& text, const AccountScreenServices& services);

    // FileBrowserViewController
    std::string title() const override { return m_title; }
    bool canSaveHere() const override { return m_saveAsLocation.has_value(); }
    std::string localFileSystemPath() const override { return m_saveAsLocation.value_or(""); }
    void selectedItemAtIndexPath(int section, int row) override;
    void didSelectRow(int section, int row) override;
    int numberOfSections() const override { return filesSectionNumber() + 1; }
    int numberOfRows(int section) const override;
    /// "All Items" over the items when the filter rows show; none otherwise.
    std::string titleForHeaderInSection(int section) const;
    /// A filter row's text and image.
    TableCell filterCell(int row) const;
    void decorateRow(int row, FileRow& out) const override;
    void showSortSheet() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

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
    bool itemEditableAtIndex(int index) const override;

    // GDDatabaseDelegate
    void databaseSyncProgressUpdate(GDDatabase& db, const std::string& text) override;
    void databaseDidFinishSyncing(GDDatabase& db, const StoreErrorPtr& error,
                                  const std::shared_ptr<const GDSyncResults>& results,
                                  bool cancelled) override;
    void databaseFileDownloadProgress(GDDatabase& db, const std::string& text) override;
    void databaseDidFinishDownloadingFile(GDDatabase& db, const StoreErrorPtr& error) override;

    /// The browser an account list opens for `account`: titled by its user name, saving into
    /// the account's own folder; an editable list opens every document under the filter rows,
    /// a picker the account's top-level items with its own folders-only choice. Null without
    /// an online store.
    static std::unique_ptr<GoogleDocsViewController>
    browserForAccount(const GoogleDocsAccountRef& account, const AccountScreenServices& services,
                      bool editable, bool foldersOnly);

    static AlertRequest SyncErrorAlert(const StoreError& error);
    static AlertRequest DownloadErrorAlert(const StoreError& error);

private:
    GDDatabase* Db() const;
    GoogleDocsUtils* Utils() const;
    GDFile* DocumentAt(int row) const;
    /// The absolute path of a document's local copy, or "".
    std::string LocalPath(const GDFile& file) const;
    void OpenFilter(int row);
    void StartProgress(const std::string& text);
    void StopPromptingToSync() override;
    void RemoveRow(int row, bool confirmed) override;
    void RemoveSelected() override;
    void SortItems();
    std::unique_ptr<GoogleDocsViewController> MakeBrowser() const;

    class Relay;

    /// What the store reports to: it outlives the browser until the store's last final report.
    std::shared_ptr<Relay> m_relay;
    int m_tableStyle = 0;
    GoogleDocsAccountRef m_account;
    StoreQuery m_predicate;
    bool m_filesOnly = false;
    std::optional<std::string> m_saveAsLocation;
    std::string m_title;
    std::vector<GDItemRef> m_items;
    std::shared_ptr<const GDSyncResults> m_results;
};
