// Picking a file or a folder with the ordinary browsers: a list of the three sources (local,
// desktop and online files) is the root of a modal stack; each browser shown in it is made by
// the picker, which answers for it when a file is tapped (the file picker: the path goes to
// its delegate and nothing opens) and puts Cancel or Select on its bar. The folder picker
// builds its stack down to a given folder first, by the rules of FolderPickerStackForPath.
#pragma once

#include "app/files/save-as-screen.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-browser.h"
#include "app/ui/table-screen.h"
#include "app/ui/table-source.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSDatabase;
class CSUtils;
class FileUtils;
class GDDatabase;
class GoogleDocsUtils;
class IDesktopSyncServer;
class Preferences;
struct AccountScreenServices;
struct AccountStores;
struct LocalBrowserServices;

/// Screen kind of the file picker (the attachment list's "Add File").
inline constexpr char kFilePickerScreenKind[] = "picker.file";

/// One screen of a folder picker's pre-built stack, after the source list.
struct PickerStackEntry {
    enum class Kind {
        LocalRoot,     // the local files root
        DesktopList,   // the paired desktops
        DesktopFolder, // a desktop's folder at `path`
        AccountList,   // the online and cloud accounts
        OnlineFolder,  // an online-documents folder (root when `folderId` is empty)
        CloudFolder,   // a cloud folder (root when `folderId` is empty)
    };
    Kind kind = Kind::LocalRoot;
    /// The folder shown (local, desktop) or the save-as location (online, cloud).
    std::string path;
    /// Online: the folder's title, or the user name at the root.
    std::string title;
    /// Online: the user name; cloud: the account's identifier.
    std::string account;
    /// Online: the folder's content id; cloud: the folder's item id; empty at the root.
    std::string folderId;

    bool operator==(const PickerStackEntry&) const = default;
};

/// What the folder picker asks of the online-documents store.
class IPickerOnlineStore {
public:
    struct Folder {
        std::string contentId;
        std::string title;
    };
    virtual ~IPickerOnlineStore() = default;
    /// The store's folder (the user-documents folder joined with "gdocs").
    virtual std::string BasePath() const = 0;
    virtual size_t AccountCount() const = 0;
    /// Whether an account of that user name exists.
    virtual bool HasAccount(const std::string& username) const = 0;
    virtual std::string BasePathForAccount(const std::string& username) const = 0;
    /// The second and third components of a path below the user-documents folder whose first
    /// is "gdocs"; empty otherwise.
    virtual std::string UsernameForPath(const std::string& path) const = 0;
    virtual std::string FolderIdForPath(const std::string& path) const = 0;
    /// The folder of the first item of the account whose content id is `contentId` (the item
    /// itself when it is a folder, else its parent), then each parent up to the top: innermost
    /// first. Empty when there is no such item or it lies at the account's root.
    virtual std::vector<Folder> FolderChain(const std::string& username,
                                            const std::string& contentId) const = 0;
};

/// What the folder picker asks of the cloud-storage store.
class IPickerCloudStore {
public:
    struct Folder {
        std::string itemId;
        std::string path; // the folder's absolute path
    };
    struct Location {
        std::string accountId;
        std::string accountRoot; // the account's base file path
        /// The deepest folder named, then each parent up to the top: innermost first.
        std::vector<Folder> folders;
    };
    virtual ~IPickerCloudStore() = default;
    virtual std::string BasePath() const = 0;
    virtual size_t AccountCount() const = 0;
    /// False when the path names no account.
    virtual bool ParsePath(const std::string& path, Location* location) const = 0;
};

/// The online-documents store's answers for the picker.
class OnlinePickerStore : public IPickerOnlineStore {
public:
    /// Both must outlive this.
    OnlinePickerStore(GDDatabase& db, const GoogleDocsUtils& utils) : m_db(db), m_utils(utils) {}
    std::string BasePath() const override;
    size_t AccountCount() const override;
    bool HasAccount(const std::string& username) const override;
    std::string BasePathForAccount(const std::string& username) const override;
    std::string UsernameForPath(const std::string& path) const override;
    std::string FolderIdForPath(const std::string& path) const override;
    std::vector<Folder> FolderChain(const std::string& username,
                                    const std::string& contentId) const override;

private:
    GDDatabase& m_db;
    const GoogleDocsUtils& m_utils;
};

/// The cloud store's answers for the picker.
class CloudPickerStore : public IPickerCloudStore {
public:
    /// Both must outlive this.
    CloudPickerStore(const CSDatabase& db, const CSUtils& utils) : m_db(db), m_utils(utils) {}
    std::string BasePath() const override;
    size_t AccountCount() const override;
    bool ParsePath(const std::string& path, Location* location) const override;

private:
    const CSDatabase& m_db;
    const CSUtils& m_utils;
};

/// Folders climbed at most, from a folder to the top of its account (a damaged store could
/// hold a loop of parents).
inline constexpr size_t kMaxPickerFolderDepth = 256;

/// What the stack rules read.
struct PickerStackEnvironment {
    /// Required: the folders.
    const FileUtils* files = nullptr;
    size_t pairedDesktops = 0;
    const IPickerOnlineStore* online = nullptr;
    const IPickerCloudStore* cloud = nullptr;
};

/// The screens after the source list for a folder picker opened on `path`, outermost first.
/// An unknown location gives none and logs "Unrecognized base folder path!". Desktop paths
/// never climb out of the desktop accounts folder ("." and ".." components are skipped), and an
/// online folder whose id is not a plain name is left out.
std::vector<PickerStackEntry> FolderPickerStackForPath(const std::string& path,
                                                       const PickerStackEnvironment& env);

/// Makes the browsers the pickers show; the services given are the picker's (its wrap makes
/// every further browser a picker page). An empty maker shows nothing for its source.
struct PickerBrowserMakers {
    using Services = FileBrowserServices;
    using Browser = std::unique_ptr<FileBrowserViewController>;
    std::function<Browser(const Services&, const std::string& folder)> local;
    std::function<Browser(const Services&)> desktopList;
    std::function<Browser(const Services&, const std::string& folder)> desktopFolder;
    std::function<Browser(const Services&)> accountList;
    std::function<Browser(const Services&, const PickerStackEntry&)> online;
    std::function<Browser(const Services&, const PickerStackEntry&)> cloud;
};

/// The program's own browsers for the pickers, made with the picker's services: the local
/// browser on `local` (no wizard), the desktop browsers on `local` and `desktopServer` (no
/// pairing), the account list and the online and cloud browsers on `accounts`. An online or
/// cloud entry naming no account of the stores makes nothing.
PickerBrowserMakers PickerMakersForBrowsers(const LocalBrowserServices& local,
                                            std::function<IDesktopSyncServer*()> desktopServer,
                                            const AccountScreenServices& accounts);

struct PickerServices {
    /// The browsers' services (factory, alerts ...); `wrap` is replaced by the picker's.
    FileBrowserServices browser;
    /// Required: the folders.
    const FileUtils* files = nullptr;
    /// The paired desktops; null: none.
    const Preferences* preferences = nullptr;
    const IPickerOnlineStore* online = nullptr;
    const IPickerCloudStore* cloud = nullptr;
    /// The program's stores: where `online` or `cloud` is null, registration answers through
    /// these.
    const AccountStores* stores = nullptr;
    PickerBrowserMakers makers;
};

/// A browser shown inside a picker: the picker's bar item on the right, no toolbar.
class PickerPageScreen : public FileBrowserScreen {
public:
    PickerPageScreen(std::unique_ptr<FileBrowserViewController> controller,
                     std::function<std::vector<BarItem>(FileBrowserViewController&)> rightItems);
    std::vector<BarItem> RightBarItems() const override;
    bool WantsToolbar() const override { return false; }
    void WillAppear() override;

private:
    std::function<std::vector<BarItem>(FileBrowserViewController&)> m_rightItems;
};

/// The root list of the three sources; the pickers are made on it.
class FileSourcesPickerViewController : private ITableSource, public TableScreen {
public:
    enum Row { kLocalFilesRow = 0, kDesktopFilesRow = 1, kOnlineFilesRow = 2 };

    explicit FileSourcesPickerViewController(PickerServices services, QWidget* parent = nullptr);
    ~FileSourcesPickerViewController() override;

    bool foldersOnly() const { return m_foldersOnly; }
    void setFoldersOnly(bool foldersOnly) { m_foldersOnly = foldersOnly; }
    /// Pushes the source's browser; another row only logs "Unknown Source Cell".
    void selectRow(int row);
    /// The browser of an entry made and wrapped as a picker page, or none without its maker.
    std::unique_ptr<Screen> MakePage(const PickerStackEntry& entry);
    /// Makes a browser a picker page (the picker's services' wrap).
    std::unique_ptr<Screen> Wrap(std::unique_ptr<FileBrowserViewController> browser);

    // ITableSource
    int SectionCount() const override { return 1; }
    int RowCount(int) const override { return 3; }
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;
    using TableScreen::RowCount;

protected:
    /// What a picker does with each browser it shows (the delegate, the bar item).
    virtual void ConfigureBrowser(FileBrowserViewController&) {}
    virtual std::vector<BarItem> PageRightItems(FileBrowserViewController&) { return {}; }
    const PickerServices& Services() const { return m_services; }
    /// The picker's services for its browsers.
    const FileBrowserServices& BrowserServices() const { return m_browserServices; }

private:
    PickerServices m_services;
    FileBrowserServices m_browserServices;
    bool m_foldersOnly = false;
};

class FilePickerViewController;

class FilePickerViewControllerDelegate {
public:
    virtual ~FilePickerViewControllerDelegate() = default;
    virtual void filePickerDidPickFileAtPath(FilePickerViewController& picker,
                                             const std::string& path) = 0;
    virtual void filePickerCancelled(FilePickerViewController& picker) = 0;
};

/// What a file picker made by the factory answers to.
class FilePickerScreen {
public:
    virtual ~FilePickerScreen() = default;
    virtual void setFilePickerDelegate(FilePickerViewControllerDelegate* delegate) = 0;
};

class FilePickerViewController : public FileSourcesPickerViewController,
                                 public FileBrowserDelegate,
                                 public FileBrowserOpenGate,
                                 public FilePickerScreen {
public:
    FilePickerViewController(PickerServices services,
                             FilePickerViewControllerDelegate* delegate = nullptr,
                             QWidget* parent = nullptr);
    FilePickerViewControllerDelegate* filePickerDelegate() const { return m_delegate; }
    void setFilePickerDelegate(FilePickerViewControllerDelegate* delegate) override {
        m_delegate = delegate;
    }
    void cancel();
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;
    bool WantsToolbar() const override { return false; }
    /// Tells the delegate and answers no: the browser opens nothing.
    bool fileBrowserShouldOpenFileAtPath(FileBrowserViewController& browser,
                                         const std::string& path) override;

protected:
    void ConfigureBrowser(FileBrowserViewController& browser) override;
    std::vector<BarItem> PageRightItems(FileBrowserViewController&) override;

private:
    BarItem CancelItem();
    FilePickerViewControllerDelegate* m_delegate;
};

class FolderPickerViewController : public FileSourcesPickerViewController,
                                   public FolderPickerScreen {
public:
    FolderPickerViewController(const std::string& initialPath, PickerServices services,
                               QWidget* parent = nullptr);
    FolderPickerDelegate* folderPickerDelegate() const { return m_delegate; }
    void setFolderPickerDelegate(FolderPickerDelegate* delegate) override { m_delegate = delegate; }
    /// Reports the top browser's folder to the delegate.
    void select();
    /// Works out the stack for `path`; it replaces the pages above the list when the picker is
    /// on a navigator (at once, or when it appears).
    void setupViewControllersForPath(const std::string& path);
    const std::vector<PickerStackEntry>& stack() const { return m_stack; }
    std::string ScreenTitle() const override;
    bool WantsToolbar() const override { return false; }
    void DidAppear() override;

protected:
    std::vector<BarItem> PageRightItems(FileBrowserViewController& browser) override;

private:
    void PushStack();

    FolderPickerDelegate* m_delegate = nullptr;
    std::vector<PickerStackEntry> m_stack;
    bool m_stackPending = false;
};

/// Registers the folder picker (kFolderPickerScreenKind, made with the initial folder) and the
/// file picker (kFilePickerScreenKind). What `services` points to must outlive the screens.
void RegisterPickerScreens(ScreenFactory& factory, const PickerServices& services);
