// The recents tab: the documents opened lately, pinned ones first and then the newest, each
// row with its icon, name, the folder it lies in and a pin button. The list itself is the
// preferences'; this screen only reads, sorts and pins.
#pragma once

#include "appbase/file-utils.h"
#include "appbase/property-value.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-browser.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AccountStores;
class Preferences;
class QToolButton;

/// How the folder of a file kept by an account store reads; "" where the store knows nothing.
struct StoreFolderText {
    /// The store's folder; empty: no such store.
    std::string basePath;
    /// The displayable path of a folder inside the store ("/Google Docs/me/Reports").
    std::function<std::string(const std::string& folder)> displayablePath;
};

struct RecentBrowserServices {
    FileBrowserServices browser;
    /// Required: the list, its pins, paired desktops' names.
    Preferences* preferences = nullptr;
    /// Required: the folders (the browser keeps its own lookup caches).
    const FileUtils* files = nullptr;
    StoreFolderText online;
    StoreFolderText cloud;
};

/// The online-documents and cloud stores' folder texts from the registered stores (none: no
/// store folder).
void SetStoreFolderTexts(RecentBrowserServices& services, const AccountStores* stores);

/// One row as the recents list draws it.
struct RecentRow {
    std::string icon;
    std::string title;
    /// The second line: the folder, not a date.
    std::string folderText;
    bool pinned = false;
    /// The pin button's tag (its row when configured).
    int pinTag = 0;
};

/// What the pin button asks of the list beyond IFileBrowserView: the tags of the pin buttons
/// in sight and one table update that moves a row.
class IRecentRowUpdates {
public:
    virtual ~IRecentRowUpdates() = default;
    /// The rows in sight and their buttons' tags.
    virtual std::vector<std::pair<int, int>> VisiblePinTags() const = 0;
    virtual void SetPinTag(int visibleRow, int tag) = 0;
    /// Deletes row `deleted` and inserts row `inserted` in one update, with the middle
    /// animation or none.
    virtual void DeleteAndInsertRow(int deleted, int inserted, bool middleAnimation) = 0;
};

class RecentFileBrowserViewController : public FileBrowserViewController,
                                        public FileBrowserDataSource {
public:
    explicit RecentFileBrowserViewController(RecentBrowserServices services);

    // FileBrowserViewController
    std::string title() const override;
    bool canSaveHere() const override { return false; }
    std::string localFileSystemPath() const override { return {}; }
    void selectedItemAtIndexPath(int section, int row) override;
    void viewWillAppear() override;
    /// The row with its folder on the second line and no size, date or accessory.
    FileRow rowAt(int row) const override;

    // FileBrowserDataSource
    int itemCount() const override { return int(m_keys.size()); }
    int itemTypeAtIndex(int) const override { return kFileItemFile; }
    uint64_t itemSizeAtIndex(int) const override { return 0; }
    std::string itemDisplayNameAtIndex(int index) const override;
    std::string itemDescriptionAtIndex(int index) override;
    std::string itemIconAtIndex(int index) override;
    std::optional<FileDate> itemModifiedDateAtIndex(int index) const override;
    std::string localFilePathAtIndex(int index) const override;
    int sortMethod() const override { return kSortByDate; }
    void setSortMethod(int) override {}

    /// Reads the list again and sorts its keys.
    void sync();
    /// The folder text of a file's row.
    std::string fileDisplayablePath(const std::string& absolutePath) const;
    /// The row as drawn (files section only).
    RecentRow rowForCell(int row) const;
    /// The pin button of a row, by its tag.
    void pushPinButtonPressed(int tag);

    /// The stored paths in display order.
    const std::vector<std::string>& recentFilesKeys() const { return m_keys; }
    /// Pinned first; each group newest first. Negative when `a` comes first.
    static int sortRecentFiles(const PropertyValue& a, const PropertyValue& b);

private:
    bool IsPinned(const std::string& key) const;

    RecentBrowserServices m_services;
    mutable FileUtils m_fileUtils;
    PropertyValue m_recentFiles;
    std::vector<std::string> m_keys;
    std::map<std::string, std::string> m_displayablePaths;
};

/// The recents list on screen: the file rows with a pin button over each row's right end.
class RecentFilesScreen : public FileBrowserScreen, public IRecentRowUpdates {
public:
    explicit RecentFilesScreen(std::unique_ptr<RecentFileBrowserViewController> controller,
                               QWidget* parent = nullptr);

    RecentFileBrowserViewController& Recents() const;
    /// The pin button shown over a row, or none when the row is out of sight.
    QToolButton* PinButtonForRow(int row) const;

    // IFileBrowserView
    void ReloadRows() override;
    // IRecentRowUpdates
    std::vector<std::pair<int, int>> VisiblePinTags() const override;
    void SetPinTag(int visibleRow, int tag) override;
    void DeleteAndInsertRow(int deleted, int inserted, bool middleAnimation) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void LayoutPins();

    std::vector<QToolButton*> m_pins;
};
