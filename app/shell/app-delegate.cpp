/*
 * Runs the program's shell: it wires the services to the screens, builds the tab bar, and saves
 * and restores what the tabs show. The constructor only registers screen makers;
 * DidFinishLaunching opens the index, makes the sync server and has RehydrateViewControllers build
 * the tabs from the stored description. Going to the background reverses this:
 * DehydrateViewControllers suspends the documents, stores a description of the screens and deletes
 * the tab bar, which DidBecomeActive builds again. All state sits in Impl, and the makers hold its
 * address, so they see the server and the index of the moment. The order of members and of the
 * teardown matters, because screens, stores and overlay hold plain pointers to the services.
 */
#include "app/shell/app-delegate.h"

#include <QTabBar>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/device-id.h"
#include "appbase/file-utils.h"
#include "appbase/hand-over.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "app/controls/sync-progress-view.h"
#include "app/files/account-screens.h"
#include "app/files/attachments-screen.h"
#include "app/files/file-screens.h"
#include "app/files/pickers.h"
#include "app/files/save-as-screen.h"
#include "app/files/desktop-file-browser.h"
#include "app/shell/document-records.h"
#include "app/shell/help-screens.h"
#include "app/sync/accounts/sync-account-screens.h"
#include "app/sync/pairing-screen.h"
#include "sync/search/cs-file-search.h"
#include "sync/search/file-search-setup.h"
#include "sync/search/gd-file-search.h"
#include "app/shell/tab-bar.h"
#include "app/shell/web-view-viewer.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/page-renderers.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-alerts.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen-factory.h"

#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <string_view>
#include <thread>
#include <typeinfo>

namespace app_delegate {

/// The local browser as a tab's root or a pushed folder: restored as type 5, and telling the
/// sync server that a browser shows whenever it appears.
class LocalBrowserScreen : public FileBrowserScreen, public IRestorableScreen {
public:
    LocalBrowserScreen(std::unique_ptr<FileBrowserViewController> controller,
                       std::function<void()> appeared)
        : FileBrowserScreen(std::move(controller)), m_appeared(std::move(appeared)) {}
    RestoreType ScreenRestoreType() const override { return RestoreType::kLocalBrowser; }
    // An absolute path; DictionaryForViewController turns it into a relative one before storing
    // it.
    std::string RestoreString() const override { return Controller().localFileSystemPath(); }
    void DidAppear() override {
        FileBrowserScreen::DidAppear();
        // The callback may be empty. It runs after the base class has handled the appearance.
        if (m_appeared)
            m_appeared();
    }

private:
    std::function<void()> m_appeared;
};

struct TabLook {
    const char* title;
    QStyle::StandardPixmap icon;
};

// Indexed by tab tag, so the rows must stay in the order of the tag constants. The titles are
// English texts that go through Localized when the tab is added.
const TabLook kTabLooks[kTabCount] = {
    {"Local", QStyle::SP_DirHomeIcon},
    {"Desktop", QStyle::SP_ComputerIcon},
    {"Online", QStyle::SP_DriveNetIcon},
    {"Recents", QStyle::SP_FileDialogDetailedView},
    {"Search", QStyle::SP_FileDialogContentsView},
    {"Settings", QStyle::SP_FileDialogInfoView},
};

// The desktop list and the accounts list have nothing to remember but their type. Writing and
// reading a description both ask here, so the two sides agree on whether a string belongs to it.
bool TypeStoresString(int type) {
    return type != static_cast<int>(RestoreType::kDesktopList) &&
           type != static_cast<int>(RestoreType::kCloudAccounts);
}

// Relies on the order of RestoreType: every value up to kLocalBrowser counts as a file or folder.
// A type inserted below it would have its string converted as a path in both directions.
bool TypeStoresPath(int type) {
    return type <= static_cast<int>(RestoreType::kLocalBrowser) ||
           type == static_cast<int>(RestoreType::kDesktopFolder);
}

/// Save As from the web viewer: tells the save-as screen about the viewer's file and hands its
/// answer back. Lives as long as the save-as screen (a child object of it).
class WebSaveAsBridge : public QObject, public SaveAsFileInfoProvider, public SaveAsEventHandler {
public:
    explicit WebSaveAsBridge(WebViewDocumentViewController& viewer) : m_viewer(&viewer) {}
    bool getNewDocument() override { return m_viewer != nullptr && m_viewer->getNewDocument(); }
    std::string GetExtensionString() override {
        return m_viewer != nullptr ? m_viewer->GetExtensionString() : std::string();
    }
    void saveAsViewDismissed(const std::string& path, bool userDidCancel) override {
        if (m_viewer != nullptr)
            m_viewer->saveAsViewDismissed(path, userDidCancel);
    }

private:
    // Becomes null by itself when the viewer is destroyed first. The bridge then reports no new
    // document and an empty extension, and drops the save-as answer.
    QPointer<WebViewDocumentViewController> m_viewer;
};

} // namespace app_delegate

namespace app_delegate {

/// Every kind of document keeps its records (app/shell/document-records.h) under groups whose
/// keys start so: a record must survive a crash, so no hold on the settings delays it.
constexpr char kDocumentRecordsPrefix[] = "kOSTXSuspended";
// HoldWrites exempts keys by this prefix. If the Word records' prefix moved away from it, their
// writes would be held with the rest, so the build stops instead.
static_assert(std::string_view(kWordRecordKeys.groupPrefix).starts_with(kDocumentRecordsPrefix));

} // namespace app_delegate


// Members are destroyed from the last to the first, so a member may point to those declared above
// it. The delegate's destructor takes down the window, the server and the index by hand before
// this order applies.
struct OstraneAppDelegate::Impl {
    AppDelegateOptions options;
    std::shared_ptr<IUserDefaults> defaults;
    /// The program's own settings while their writes are held back (the start).
    std::shared_ptr<QSettingsUserDefaults> heldSettings;
    // Works once: later calls find a null pointer and do nothing. The settings object lives on
    // through defaults, which shares it.
    void ReleaseSettings() {
        if (heldSettings != nullptr)
            (void)heldSettings->ReleaseWrites(); // a failure shows at the next write
        heldSettings.reset();
    }
    std::unique_ptr<FileUtils> files;
    std::unique_ptr<Preferences> preferences;
    NotificationCenter center;
    ScreenFactory factory;
    std::shared_ptr<SearchDatabase> searchDB;
    std::unique_ptr<QWidget> window;
    QtDeviceProfile device;
    std::shared_ptr<IAlerts> alerts;
    std::shared_ptr<IScheduler> scheduler;
    QtMailer mailer;
    QtDocumentHandOver handOver;
    QtScreenAwake awake;
    /// The account browsers' network check; made only when account stores are registered.
    std::unique_ptr<QtReachability> reachability;
    std::unique_ptr<QtUrlOpener> urlOpener;
    /// The online help's network check.
    QtReachability helpReachability;
    PageRendererRegistry renderers;
    FileScreenServices fileServices;
    WebViewerServices webServices;
    // Belongs to the window as its parent. Null before the first build and between
    // DehydrateViewControllers and the next rebuild, so users of it have to check.
    QPointer<TabBarController> tabBar;
    std::unique_ptr<IDesktopSyncServer> server;
    bool serverListening = false; ///< SetupServer ran since the last shut-down
    bool buildingTabs = false;    ///< RehydrateViewControllers is making the tabs' screens
    ShellServices services;
    NotificationCenter::ObserverId savedObserver = 0;
    // Must be joined before it is destroyed, since destroying a joinable std::thread ends the
    // program; the delegate's destructor does so.
    std::thread noticeThread;
    /// The account stores the option opened; they go before the services they observe.
    std::shared_ptr<void> stores;
    // Declared last: it goes first, while the scheduler it cancels on is still there.
    std::unique_ptr<controls::DesktopSyncOverlay> sync;

    // An id of 0 stands for not observing. The check makes a second call harmless, as when the
    // program returns to the foreground without having stopped observing.
    void ObserveFileSaved(OstraneAppDelegate* self) {
        if (savedObserver != 0)
            return;
        savedObserver = center.AddObserver(kBrommelFileWasSavedNotification, nullptr,
                                           [self](const Notification&) { self->FileWasSaved(); });
    }
    void StopObserving() {
        if (savedObserver != 0)
            center.RemoveObserver(savedObserver);
        savedObserver = 0;
    }
    void CancelStoreSyncs() {
        for (ISyncAccountStore* store : {options.sync.onlineDocuments, options.sync.cloudStorage}) {
            if (store != nullptr && store->IsSyncInProgress())
                store->CancelSyncInProgress();
        }
    }
    void CancelSyncTimer() {
        if (sync != nullptr)
            sync->CancelTimer();
    }
    /// The server goes: the overlay no longer reaches it.
    void DropServer() {
        // The overlay holds a plain pointer to the server, so it is cleared before the server is
        // destroyed.
        if (sync != nullptr)
            sync->SetServer(nullptr);
        server.reset();
        serverListening = false;
    }
    /// Whether the user wants desktop sync: the stored choice, else whether a desktop is paired.
    bool DesktopSyncWanted() const {
        // A stored choice wins over the pairing. With two paired desktops and no stored key the
        // answer is yes; with a stored false it is no, however many are paired.
        if (defaults->Has(kDesktopSyncEnabledKey))
            return defaults->GetBool(kDesktopSyncEnabledKey);
        return preferences != nullptr && preferences->NumberOfDTAccounts() > 0;
    }
    /// Listens only when desktop sync is on: nothing is opened to the network unasked.
    void StartServerIfWanted() {
        if (server == nullptr || !DesktopSyncWanted())
            return;
        server->SetupServer();
        serverListening = true;
    }
    /// The user turned desktop sync on: the choice is kept for the next starts.
    void TurnDesktopSyncOn() {
        // Storing the choice and starting the server are separate steps: a choice that is already
        // true still gets a server that is not listening started, and serverListening prevents a
        // second setup.
        if (!defaults->GetBool(kDesktopSyncEnabledKey)) {
            defaults->Set(kDesktopSyncEnabledKey, PropertyValue(true));
            (void)defaults->Synchronize();
        }
        if (server != nullptr && !serverListening) {
            server->SetupServer();
            serverListening = true;
        }
    }
    /// The user turned desktop sync off: nothing listens from now on, nor at the next starts,
    /// until it is turned on again. Desktops stay paired.
    void TurnDesktopSyncOff() {
        // A missing key must be written too. With a desktop paired, DesktopSyncWanted answers yes
        // for a missing key, so skipping the write would turn sync on again at the next start.
        if (!defaults->Has(kDesktopSyncEnabledKey) || defaults->GetBool(kDesktopSyncEnabledKey)) {
            defaults->Set(kDesktopSyncEnabledKey, PropertyValue(false));
            (void)defaults->Synchronize();
        }
        StopServer();
    }
    /// An Add Desktop screen was made. Tabs being built at a start may make one on the Desktop
    /// tab without the user seeing it: that turns nothing on until its tab is selected.
    void PairingScreenMade() {
        if (!buildingTabs)
            TurnDesktopSyncOn();
    }
    /// The selected tab shows Add Desktop: the user sees its passcode, so the server listens.
    void CheckShownPairing() {
        // Looks at the top screen of the selected tab only; a pairing screen beneath another
        // screen or on another tab does not count. Called when the tab changes and once after the
        // tabs are built.
        NavigationStack* stack = tabBar != nullptr ? tabBar->SelectedStack() : nullptr;
        if (stack != nullptr && dynamic_cast<PairingScreen*>(stack->Top()) != nullptr)
            TurnDesktopSyncOn();
    }
    void StopServer() {
        // Keeps the server object, unlike DropServer, so that StartServerIfWanted or
        // TurnDesktopSyncOn can set it up again.
        if (server != nullptr)
            server->ShutDownServer();
        serverListening = false;
    }
};

// Fills the service structures and registers the screen makers; no screen is shown until
// RehydrateViewControllers runs. The steps depend on each other: the account stores open before
// anything reads them, and each structure is complete before it is copied into a maker.
OstraneAppDelegate::OstraneAppDelegate(AppDelegateOptions options)
    : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = std::move(options);
    const AppHome& home = d.options.home;
    // Settings supplied by the caller are not held back: heldSettings stays null, so
    // ReleaseSettings has nothing to do and DidFinishLaunching starts no timer.
    if (d.options.defaults != nullptr) {
        d.defaults = d.options.defaults;
    } else {
        auto settings = std::make_shared<QSettingsUserDefaults>(home.preferencesFile);
        // The start's settings are written once, after its first screen has shown, instead of
        // one synced file each; records that must survive a crash are written at once.
        settings->HoldWrites({app_delegate::kDocumentRecordsPrefix});
        d.heldSettings = settings;
        d.defaults = std::move(settings);
    }
    const Localizer localize = [](std::string_view english) {
        return Localized(std::string(english));
    };
    d.files = std::make_unique<FileUtils>(AppFolders::FromHome(home), localize);
    d.preferences = std::make_unique<Preferences>(*d.defaults, *d.files);

    d.window = std::make_unique<QWidget>();
    d.window->setWindowTitle(QStringLiteral("Ostrane"));
    // Both sides must be positive, otherwise both defaults apply: a width of 1200 with a height of
    // 0 gives kWindowWidth by kWindowHeight.
    const bool sized = d.options.windowWidth > 0 && d.options.windowHeight > 0;
    d.window->resize(sized ? d.options.windowWidth : kWindowWidth,
                     sized ? d.options.windowHeight : kWindowHeight);
    // The window's layout stays empty until RehydrateViewControllers adds the tab bar to it.
    auto* layout = new QVBoxLayout(d.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    d.device.SetWindow(d.window.get());
    d.device.SetIdiom(d.options.idiom);
    d.alerts =
        d.options.alerts != nullptr ? d.options.alerts : std::make_shared<QtAlerts>(d.window.get());
    d.scheduler =
        d.options.scheduler != nullptr ? d.options.scheduler : std::make_shared<QtScheduler>();
    d.sync = std::make_unique<controls::DesktopSyncOverlay>(d.window.get(), *d.scheduler,
                                                            *d.alerts, d.awake);

    // Runs once files, preferences and scheduler exist and before any code below reads the account
    // stores. The structure is gone after this block, so an opener has to copy the pointers it
    // wants to keep; it may also write into the sync options through storeServices.sync.
    if (d.options.openStores) {
        AppStoreServices storeServices;
        storeServices.home = &d.options.home;
        storeServices.files = d.files.get();
        storeServices.defaults = d.defaults.get();
        storeServices.scheduler = d.scheduler.get();
        storeServices.center = &d.center;
        storeServices.preferences = d.preferences.get();
        storeServices.sync = &d.options.sync;
        d.stores = d.options.openStores(storeServices);
    }

    // The makers capture this address. Impl is held by a unique_ptr and does not move, so the
    // address is good for the delegate's whole life.
    Impl* impl = m_impl.get();
    d.services.files = d.files.get();
    d.services.defaults = d.defaults.get();
    d.services.preferences = d.preferences.get();
    d.services.center = &d.center;
    d.services.factory = &d.factory;
    d.services.alerts = d.alerts.get();
    d.services.scheduler = d.scheduler.get();
    // Asked on each use rather than copied: the index opens only in DidFinishLaunching, is dropped
    // in the background and is opened anew afterwards. The server below is fetched the same way
    // and may be null.
    d.services.searchIndex = [impl] { return impl->searchDB; };
    d.services.server = [impl] { return impl->server.get(); };
    d.services.desktopSyncOn = [impl] { return impl->DesktopSyncWanted(); };
    d.services.setDesktopSync = [impl](bool on) {
        if (on)
            impl->TurnDesktopSyncOn();
        else
            impl->TurnDesktopSyncOff();
    };
    d.services.mailer = &d.mailer;
    d.services.accountStores = d.options.sync.accountStores;

    // The screens of this folder and below; the program's others come through the option.
    DocumentDetailServices details;
    details.files = d.files.get();
    details.preferences = d.preferences.get();
    details.handOver = &d.handOver;
    details.device = &d.device;
    SetStoreLocations(details, d.options.sync.accountStores);
    RegisterDocumentDetailScreens(d.factory, details);

    FileBrowserServices browser;
    browser.factory = &d.factory;
    browser.alerts = d.alerts.get();
    browser.mailer = &d.mailer;
    browser.searchIndex = d.services.searchIndex;
    // The server is checked on each appearance, since it does not exist until DidFinishLaunching
    // and the options may supply none.
    auto browserAppeared = [impl] {
        if (impl->server != nullptr)
            impl->server->UpdateServerState(ServerState::kBrowserShowing);
    };
    browser.wrap =
        [browserAppeared](
            std::unique_ptr<FileBrowserViewController> controller) -> std::unique_ptr<Screen> {
        // Only the local browser itself is restored as a local folder, not its kinds.
        const FileBrowserViewController* shown = controller.get();
        // The null check must come first, because typeid of a dereferenced null pointer throws.
        // Comparing the dynamic type exactly sends subclasses to the plain screen below, which
        // takes no restore type from here.
        if (shown != nullptr && typeid(*shown) == typeid(LocalFileBrowserViewController))
            return std::make_unique<app_delegate::LocalBrowserScreen>(std::move(controller),
                                                                      browserAppeared);
        return std::make_unique<FileBrowserScreen>(std::move(controller));
    };
    LocalBrowserServices local;
    local.browser = browser;
    local.files.files = d.files.get();
    local.files.defaults = d.defaults.get();
    local.files.preferences = d.preferences.get();
    local.files.searchIndex = d.services.searchIndex;
    local.preferences = d.preferences.get();
    local.center = &d.center;
    // Captures the services by value: the makers that use it run long after this constructor's
    // locals are gone.
    auto makeLocal = [local](const std::string& folder) {
        return local.browser.wrap(std::make_unique<LocalFileBrowserViewController>(folder, local));
    };
    // The folder is asked for when the tab is made, not when the maker is registered.
    d.factory.Add(ScreenKinds::TabRoot(kTabLocal), [impl, makeLocal](const ScreenArgs&) {
        return makeLocal(impl->files->LocalFilesPath());
    });
    d.factory.Add(ScreenKinds::Restored(static_cast<int>(RestoreType::kLocalBrowser)),
                  [makeLocal](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                      // A null screen is an accepted answer: the restore in
                      // RehydrateViewControllers skips it and goes on with the next description.
                      if (args.path.empty())
                          return nullptr;
                      return makeLocal(args.path);
                  });

    // The file screens (search is the search tab's root) and the web viewer.
    d.fileServices.files = d.files.get();
    d.fileServices.alerts = d.alerts.get();
    d.fileServices.scheduler = d.scheduler.get();
    d.fileServices.preferences = d.preferences.get();
    d.fileServices.factory = &d.factory;
    d.fileServices.device = &d.device;
    d.fileServices.searchIndex = d.services.searchIndex;
    d.fileServices.stores = d.options.sync.accountStores;
    // Search looks in the index first, then in every account store.
    d.fileServices.makeCoordinator = [impl](std::shared_ptr<FileSearchDataSource> index) {
        return MakeFileSearchCoordinator(std::move(index), impl->options.sync.accountStores,
                                         *impl->files);
    };
    RegisterFileScreens(d.factory, d.fileServices);

    // The online accounts tab and the restored account browsers (no account without stores).
    AccountScreenServices accounts;
    accounts.browser = browser;
    accounts.stores = d.options.sync.accountStores;
    accounts.files = d.files.get();
    accounts.defaults = d.defaults.get();
    accounts.center = &d.center;
    accounts.device = &d.device;
    // Without stores the reachability pointer in accounts stays as it was initialised, and no
    // network check is made.
    if (accounts.stores != nullptr) {
        d.reachability = std::make_unique<QtReachability>();
        accounts.reachability = d.reachability.get();
    }
    accounts.makeProgress = [impl](std::function<void()> cancel) {
        return MakeQtAccountProgress(impl->window.get(), *impl->scheduler, impl->awake,
                                     std::move(cancel));
    };
    // The accounts' settings screens, the chooser of a new account and the details of
    // synchronised documents, over the stores the program opened.
    if (d.options.accountHandles != nullptr) {
        SyncAccountScreenServices sync;
        // A copy of the handles as they are now, so the opener must have filled them above; a
        // handle set later would not reach these screens.
        sync.stores = *d.options.accountHandles;
        sync.preferences.alerts = d.alerts.get();
        sync.preferences.scheduler = d.scheduler.get();
        sync.preferences.defaults = d.defaults.get();
        sync.preferences.center = &d.center;
        const IReachability* reachability = accounts.reachability;
        // The host's name is ignored: the answer is about the network as a whole, not about
        // whether that host responds.
        sync.preferences.hostReachable = [reachability](const std::string&) {
            return AccountNetworkReachable(reachability);
        };
        sync.screen.scheduler = d.scheduler.get();
        sync.screen.awake = &d.awake;
        sync.screen.device = &d.device;
        // The web viewer's services are filled further down. Reading them through impl when a log
        // is opened, instead of copying them here, gives the viewer the filled structure.
        sync.screen.makeLogViewer = [impl](const std::string& path) -> std::unique_ptr<Screen> {
            auto viewer = std::make_unique<WebViewDocumentViewController>(path, impl->webServices);
            // Keeps a log that the user looks at out of the recent documents.
            viewer->setAddToRecentDocs(false);
            return viewer;
        };
        sync.details = details;
        sync.mailer = &d.mailer;
        // Must run before accounts is registered and before its detail makers are copied into the
        // lambdas below; a maker set afterwards would not reach those copies.
        SetSyncAccountScreenMakers(accounts, sync);
        RegisterSyncAccountScreens(d.factory, sync);
    }
    RegisterAccountScreens(d.factory, accounts);
    // The details of a search hit in a store: the record its URI names, in the account
    // screens' details screen.
    if (const AccountStores* stores = accounts.stores) {
        // Gives no screen when the URI names no record or when no details maker was set, as
        // happens if the program supplied no account handles.
        d.factory.Add(kCloudDocumentDetailsScreenKind,
                      [stores, make = accounts.makeCloudFileDetails](
                          const ScreenArgs& args) -> std::unique_ptr<Screen> {
                          CSFileRef file = CloudFileForResultUri(*stores, args.path);
                          return file && make ? make(file) : nullptr;
                      });
        d.factory.Add(kOnlineDocumentDetailsScreenKind,
                      [stores, make = accounts.makeOnlineDocumentDetails](
                          const ScreenArgs& args) -> std::unique_ptr<Screen> {
                          GDFileRef file = OnlineFileForResultUri(*stores, args.path);
                          return file && make ? make(file) : nullptr;
                      });
    }

    // Made before the web viewer, the help and the shell services take its address.
    d.urlOpener = std::make_unique<QtUrlOpener>(QtUrlOpener::ConfirmWithAlerts(*d.alerts));
    d.webServices.files = d.files.get();
    d.webServices.scheduler = d.scheduler.get();
    d.webServices.alerts = d.alerts.get();
    d.webServices.preferences = d.preferences.get();
    d.webServices.center = &d.center;
    d.webServices.mailer = &d.mailer;
    d.webServices.urlOpener = d.urlOpener.get();
    d.webServices.renderers = &d.renderers;
    d.webServices.server = [impl] { return impl->server.get(); };
    d.webServices.makeSaveAs =
        [impl](WebViewDocumentViewController& viewer) -> std::unique_ptr<Screen> {
        // One object plays both roles the save-as screen needs, the source of file information and
        // the receiver of the answer. It must exist before the screen, whose constructor takes it,
        // so it can become the screen's child only afterwards.
        auto* bridge = new app_delegate::WebSaveAsBridge(viewer);
        auto screen = std::make_unique<SaveAsViewController>(
            viewer.filePath(), bridge, bridge, SaveAsServicesFrom(impl->fileServices));
        // From here the screen owns the bridge and deletes it with itself.
        bridge->setParent(screen.get());
        return screen;
    };
    RegisterWebViewerScreens(d.factory, d.webServices);

    // Help, the pickers and the new e-mail's attachment list. Browsers inside a picker offer
    // neither the wizard nor pairing.
    HelpServices help;
    help.alerts = d.alerts.get();
    help.urlOpener = d.urlOpener.get();
    help.reachability = &d.helpReachability;
    help.defaults = d.defaults.get();
    help.server = [impl] { return impl->server.get(); };
    RegisterHelpScreens(d.factory, help);
    // The "Add Desktop" screen that the Desktop tab and the settings push; it pairs through the
    // server of the moment.
    PairingScreenServices pairing;
    // Adding a desktop is turning desktop sync on.
    pairing.server = [impl] {
        // Asking for the server has an effect: outside the building of the tabs it stores the
        // choice and starts listening, before the server is handed to the screen.
        impl->PairingScreenMade();
        return impl->server.get();
    };
    pairing.alerts = d.alerts.get();
    pairing.preferences = d.preferences.get();
    pairing.defaults = d.defaults.get();
    pairing.files = d.files.get();
    d.factory.Add(kPairingScreenKind, [pairing](const ScreenArgs& args) {
        return MakePairingScreen(pairing, args);
    });
    PickerServices picker;
    picker.browser = browser;
    picker.files = d.files.get();
    picker.preferences = d.preferences.get();
    picker.stores = d.options.sync.accountStores;
    picker.makers = PickerMakersForBrowsers(
        local, [impl] { return impl->server.get(); }, accounts);
    RegisterPickerScreens(d.factory, picker);
    AttachmentsServices attachments;
    attachments.files = d.files.get();
    attachments.alerts = d.alerts.get();
    attachments.mailer = &d.mailer;
    attachments.factory = &d.factory;
    RegisterAttachmentScreens(d.factory, attachments);

    d.services.urlOpener = d.urlOpener.get();
    d.services.device = &d.device;
    // Taken from fileServices after it has been filled, since the result is built from its present
    // contents.
    d.services.saveAs = SaveAsServicesFrom(d.fileServices);
    d.services.renderers = &d.renderers;
    // Comes last, when every service the program's own screens may want is set. The structure
    // passed is a member of Impl, so its address stays good after the call.
    if (d.options.registerScreens)
        d.options.registerScreens(d.services);
}

// Repeating steps that WillTerminate has already done is harmless: the pointers are null by then
// and the observer id is checked.
OstraneAppDelegate::~OstraneAppDelegate() {
    Impl& d = *m_impl;
    if (d.noticeThread.joinable())
        d.noticeThread.join();
    d.CancelSyncTimer();
    // The observer captured this delegate, so it must be gone before the delegate is.
    d.StopObserving();
    // The screens go before the services they hold.
    d.window.reset();
    // Follows the window, so that a screen asking for the server during its own destruction still
    // finds it.
    d.DropServer();
    d.searchDB.reset();
}

// The order is files, index, samples, server, then tabs, so the screens find their data in place
// when they are made. Returns true without files to open, otherwise whether all of them opened.
bool OstraneAppDelegate::DidFinishLaunching(const std::vector<std::string>& handedOver) {
    Impl& d = *m_impl;
    // Comes before the index, the samples and the tabs, which work on the local files where this
    // leaves them.
    d.files->TransitionLocalFilesIfNecessary(*d.defaults);
    for (ISyncAccountStore* store : {d.options.sync.onlineDocuments, d.options.sync.cloudStorage}) {
        if (store != nullptr) {
            store->SetShouldPromptToSync(false);
            store->ResetAllAutoSync();
        }
    }
    d.searchDB = SearchDatabase::Open(*d.files, &d.center, [](std::string_view english) {
        return Localized(std::string(english));
    });
    if (d.options.installSamples)
        d.options.installSamples(*d.files, *d.defaults);
    if (d.options.sync.makeServer) {
        // The delegate hands itself over to receive the sync events, which it passes on to the
        // overlay.
        d.server = d.options.sync.makeServer(*this);
        d.sync->SetServer(d.server.get());
        // The maker may return null, and the program then runs without desktop sync. The state is
        // reported even if the server is not listening.
        if (d.server != nullptr) {
            d.StartServerIfWanted();
            d.server->UpdateServerState(ServerState::kBrowserShowing);
        }
    }
    bool result = true;
    if (!handedOver.empty()) {
        // A file handed over replaces the stored screens; order and active tab stay.
        PropertyValue::Dict stored = d.defaults->GetDict(kStoredTabInformationKey);
        // Only the screens are removed. From an entry with active tab 2, an order and a stack, the
        // tab and the order remain, so the file opens over tab 2. Without a stored stack there is
        // nothing to write.
        if (stored.erase(kStoredViewControllerStackKey) != 0) {
            d.defaults->Set(kStoredTabInformationKey, PropertyValue(stored));
            (void)d.defaults->Synchronize();
        }
        RehydrateViewControllers();
        // The call stands before the && so that a refused file does not stop the rest: with the
        // first refused and the second opened, the result is false and the second still shows.
        for (const std::string& path : handedOver)
            result = HandleOpenFileAtPath(path) && result;
    } else {
        RehydrateViewControllers();
    }
    d.ObserveFileSaved(this);

    const InstallNoticeConfig notice = d.options.installNotice;
    // An empty endpoint means no notice and no thread.
    if (!notice.endpoint.empty()) {
        // Nothing is configured by the program; a build that configures an endpoint supplies
        // the transfer through its sync services. Only the defaults are touched here.
        std::shared_ptr<IUserDefaults> defaults = d.defaults;
        const std::string deviceId = UniqueDeviceId(*defaults);
        InstallNoticeGet get = d.options.installNoticeGet;
        // The thread works on copies and on a shared hold of the settings, so it does not touch
        // Impl. The destructor waits for it.
        d.noticeThread = std::thread([notice, defaults, deviceId, get] {
            (void)SendInstallNotice(notice, *defaults, deviceId, get);
        });
    }
    // The window is the timer's context object: if it is destroyed first, the callback does not
    // run and cannot reach a delegate that is gone.
    if (d.heldSettings != nullptr) {
        // Long enough for the first screen of a long document; the quit writes them too.
        QTimer::singleShot(kStartSettingsHeldMs, d.window.get(),
                           [this] { m_impl->ReleaseSettings(); });
    }
    return result;
}

// Builds the tabs again after DidEnterBackground deleted them; with a tab bar in place it does
// nothing.
void OstraneAppDelegate::DidBecomeActive() {
    if (m_impl->tabBar == nullptr)
        RehydrateViewControllers();
}

// Takes up again what DidEnterBackground stopped: the index, the server and the observer. The tabs
// are left to DidBecomeActive.
void OstraneAppDelegate::WillEnterForeground() {
    Impl& d = *m_impl;
    if (d.searchDB == nullptr) {
        d.searchDB = SearchDatabase::Open(*d.files, &d.center, [](std::string_view english) {
            return Localized(std::string(english));
        });
    }
    d.StartServerIfWanted();
    d.ObserveFileSaved(this);
}

void OstraneAppDelegate::DidEnterBackground() {
    Impl& d = *m_impl;
    // Released first, so that the description of the screens stored next is no longer held back.
    d.ReleaseSettings();
    DehydrateViewControllers();
    // Drops the delegate's own hold; the index stays open as long as somebody else shares it. It
    // follows the storing of the screens, so they can still use it while they are suspended.
    d.searchDB.reset();
    d.StopServer();
    d.StopObserving();
    d.CancelStoreSyncs();
}

void OstraneAppDelegate::WillTerminate() {
    Impl& d = *m_impl;
    // After DidEnterBackground the tab bar is gone and this returns at once, so the description
    // stored then is not overwritten with an empty one.
    DehydrateViewControllers();
    d.searchDB.reset();
    d.CancelSyncTimer();
    d.DropServer();
    d.CancelStoreSyncs();
}

// Returns true when a document asks the user, whose answer then goes to done. Returns false when
// no document would lose edits, and done is then not called. One call asks about one document, the
// first found in tab order; a second such document takes another call.
bool OstraneAppDelegate::AskBeforeTerminate(std::function<void(bool closed)> done) {
    TabBarController* tabBar = m_impl->tabBar;
    if (tabBar == nullptr)
        return false;
    for (int i = 0; i < tabBar->Count(); ++i) {
        NavigationStack* stack = tabBar->StackAt(i);
        if (stack == nullptr)
            continue;
        // Starts at 1 because position 0 is the tab's root. Documents beneath other screens are
        // examined too, not just the top one.
        for (size_t at = 1; at < stack->Depth(); ++at) {
            auto* document = dynamic_cast<IDocumentScreen*>(stack->ScreenAt(at));
            if (document == nullptr || !document->QuitLosesEdits())
                continue;
            // The question is about the document the user sees.
            if (tabBar->SelectedIndex() != i)
                tabBar->SetSelectedIndex(i);
            // done is moved away here, so the search must end with this document.
            document->AskBeforeQuit(std::move(done));
            return true;
        }
    }
    return false;
}

bool OstraneAppDelegate::HandleOpenFile(const std::string& path) {
    Impl& d = *m_impl;
    if (d.tabBar == nullptr) {
        // Without tabs the stored screens would be restored beneath the file, so they are removed
        // first, as DidFinishLaunching does. With tabs present the file simply goes on top of the
        // selected one.
        PropertyValue::Dict stored = d.defaults->GetDict(kStoredTabInformationKey);
        if (stored.erase(kStoredViewControllerStackKey) != 0) {
            d.defaults->Set(kStoredTabInformationKey, PropertyValue(stored));
            (void)d.defaults->Synchronize();
        }
        RehydrateViewControllers();
    }
    return HandleOpenFileAtPath(path);
}

// Needs the tabs to be built. Returns false when the check refuses the file, when no viewer takes
// it, or when no tab is selected; in the last case the new screen is destroyed unshown.
bool OstraneAppDelegate::HandleOpenFileAtPath(const std::string& path) {
    Impl& d = *m_impl;
    if (const ResultCode checked = CheckHandedOverFile(path); checked != kResultOk) {
        ConsoleLog("Refused a handed-over file \"%s\": 0x%x", path.c_str(), checked);
        return false;
    }
    // The file itself is opened, as the file browser opens its files: Save writes back to it.
    std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(d.factory, path, 0);
    if (screen == nullptr)
        return false;
    if (d.tabBar == nullptr || d.tabBar->SelectedStack() == nullptr)
        return false;
    NavigationStack* stack = d.tabBar->SelectedStack();
    // The file is what was asked for: the getting-started wizard that a first start presents
    // over the local files would otherwise hide it (the document's screen pushed beneath).
    if (dynamic_cast<GettingStartedWizardViewController*>(stack->Modal()) != nullptr)
        stack->DismissModal(false);
    stack->Push(std::move(screen), false);
    return true;
}

// Builds the tab bar from the stored description, or from the default order when none is stored. A
// second call does nothing until DehydrateViewControllers has removed the bar.
void OstraneAppDelegate::RehydrateViewControllers() {
    Impl& d = *m_impl;
    if (d.tabBar != nullptr)
        return;
    int64_t active = 0;
    PropertyValue::Array stack;
    std::vector<int64_t> order;
    if (d.defaults->Has(kStoredTabInformationKey)) {
        const PropertyValue::Dict stored = d.defaults->GetDict(kStoredTabInformationKey);
        // This is a position in the bar, not a tag: DehydrateViewControllers stores the selected
        // index.
        if (const auto it = stored.find(kStoredActiveTabKey); it != stored.end())
            active = it->second.AsInt();
        if (const auto it = stored.find(kStoredViewControllerStackKey);
            it != stored.end() && it->second.IsArray())
            stack = it->second.AsArray();
        PropertyValue::Array orderValues;
        if (const auto it = stored.find(kStoredTabOrderKey);
            it != stored.end() && it->second.IsArray())
            orderValues = it->second.AsArray();
        for (const PropertyValue& tag : orderValues)
            order.push_back(tag.AsInt());
        if (!orderValues.empty()) {
            // The active tab and the stack are restored once only.
            PropertyValue::Dict orderOnly;
            // The dictionary is replaced whole, so the active tab and the screens drop out of the
            // settings while the local copies read above go on to build the tabs.
            orderOnly[kStoredTabOrderKey] = PropertyValue(orderValues);
            d.defaults->Set(kStoredTabInformationKey, PropertyValue(orderOnly));
            (void)d.defaults->Synchronize();
        }
    }
    if (order.empty())
        order = {kTabLocal, kTabDesktop, kTabOnline, kTabRecents, kTabSearch, kTabSettings};

    auto* tabBar = new TabBarController(d.window.get());
    d.tabBar = tabBar;
    // Stays set until the stored screens are pushed and the tab is selected, so a pairing screen
    // made on the way does not start the server. CheckShownPairing decides once the flag is
    // cleared.
    d.buildingTabs = true;
    // A tag out of range or without a root screen is skipped. The range check also protects the
    // look-up in kTabLooks.
    for (const int64_t tag : order) {
        if (tag < 0 || tag >= kTabCount)
            continue;
        std::unique_ptr<Screen> root =
            d.factory.Make(ScreenKinds::TabRoot(static_cast<int>(tag)), ScreenArgs{});
        if (root == nullptr)
            continue;
        auto* stackWidget = new NavigationStack(d.device);
        stackWidget->Push(std::move(root), false);
        const app_delegate::TabLook& look = app_delegate::kTabLooks[tag];
        tabBar->AddTab(static_cast<int>(tag), QString::fromStdString(Localized(look.title)),
                       tabBar->style()->standardIcon(look.icon), stackWidget);
    }
    // Every tab fits, so the old "More" index, like any index past the tabs, is the first.
    const int selected = active >= 0 && active < tabBar->Count() ? static_cast<int>(active) : 0;
    // The selected index was checked against the tabs really made: with three tags stored and one
    // root missing there are two tabs, so a stored index of 2 becomes 0.
    if (!stack.empty()) {
        if (NavigationStack* target = tabBar->StackAt(selected)) {
            // Every description goes onto the selected tab, including documents that were open on
            // other tabs. Stored as folder A and then document D, they give root, A, D, with D on
            // top.
            for (const PropertyValue& description : stack) {
                if (!description.IsDict())
                    continue;
                if (std::unique_ptr<Screen> screen =
                        ViewControllerForDictionary(description.AsDict()))
                    target->Push(std::move(screen), false);
            }
        }
    }
    tabBar->SetSelectedIndex(selected);
    d.buildingTabs = false;
    Impl* impl = m_impl.get();
    // Connected after the selection above, so building the bar does not trigger it. The tab bar is
    // the context object, so the connection ends when the bar is deleted.
    QObject::connect(tabBar->tabBar(), &QTabBar::currentChanged, tabBar,
                     [impl] { impl->CheckShownPairing(); });
    d.CheckShownPairing();
    d.window->layout()->addWidget(tabBar);
    d.window->show();
}

// Suspends the open documents, stores what the tabs show and deletes the tab bar. Describing a
// screen is not a mere query: it makes a document save its state, so this has to happen while the
// screens still exist.
void OstraneAppDelegate::DehydrateViewControllers() {
    Impl& d = *m_impl;
    if (d.tabBar == nullptr)
        return;
    TabBarController* tabBar = d.tabBar;
    PropertyValue::Dict stored;
    stored[kStoredActiveTabKey] = PropertyValue(static_cast<int64_t>(tabBar->SelectedIndex()));
    PropertyValue::Array order;
    // Tags are stored in their present order, which is how a rearranged bar comes back the same
    // way.
    for (const int tag : tabBar->Tags())
        order.push_back(PropertyValue(static_cast<int64_t>(tag)));
    stored[kStoredTabOrderKey] = PropertyValue(order);

    PropertyValue::Array descriptions;
    // Popovers and modal screens are closed and not stored. The root at position 0 is left out
    // because the tab's tag is enough to make it again.
    auto describeStack = [this, &descriptions](NavigationStack* stack, bool everyScreen) {
        stack->DismissPopover();
        stack->DismissModal(false);
        for (size_t i = 1; i < stack->Depth(); ++i) {
            Screen* screen = stack->ScreenAt(i);
            if (screen == nullptr)
                continue;
            // On the other tabs only documents are kept: their edits would go with the tab.
            if (!everyScreen && dynamic_cast<IDocumentScreen*>(screen) == nullptr)
                continue;
            if (std::optional<PropertyValue::Dict> description =
                    DictionaryForViewController(*screen))
                descriptions.push_back(PropertyValue(std::move(*description)));
        }
    };
    const int selected = tabBar->SelectedIndex();
    // The selected tab is described first, so its screens keep their places at the bottom of the
    // restored stack and documents from other tabs land above them.
    if (NavigationStack* stack = tabBar->StackAt(selected))
        describeStack(stack, true);
    for (int i = 0; i < tabBar->Count(); ++i) {
        if (i != selected)
            describeStack(tabBar->StackAt(i), false);
    }
    // The key is left out when only roots are showing; reading it back then gives an empty stack.
    if (!descriptions.empty())
        stored[kStoredViewControllerStackKey] = PropertyValue(descriptions);
    d.defaults->Set(kStoredTabInformationKey, PropertyValue(stored));
    (void)d.defaults->Synchronize();

    // Cleared before the deletion, so that code running while the screens are destroyed finds no
    // tab bar instead of one half taken down.
    d.tabBar = nullptr;
    tabBar->hide();
    delete tabBar;
}

// Returns nothing for a screen that cannot come back: one that is not restorable, has a type out
// of range or an account browser without state, or a document whose suspension failed. The caller
// leaves it out and keeps the others.
std::optional<PropertyValue::Dict> OstraneAppDelegate::DictionaryForViewController(Screen& screen) {
    Impl& d = *m_impl;
    const auto* restorable = dynamic_cast<const IRestorableScreen*>(&screen);
    if (restorable == nullptr)
        return std::nullopt;
    const int type = static_cast<int>(restorable->ScreenRestoreType());
    if (type < 0 || type >= kRestoreTypeCount)
        return std::nullopt;
    std::string text = restorable->RestoreString();
    // An account browser whose state cannot be written is left out.
    if (text.empty() && (type == static_cast<int>(RestoreType::kOnlineDocuments) ||
                         type == static_cast<int>(RestoreType::kCloudBrowser)))
        return std::nullopt;
    // Relies on the document types being the lowest RestoreType values, up to kPdfDocument. The
    // document is suspended here, as the screens are deleted soon after;
    // ViewControllerForDictionary later opens it with kDocumentOpenResume.
    if (auto* document = dynamic_cast<IDocumentScreen*>(&screen);
        document != nullptr && type <= static_cast<int>(RestoreType::kPdfDocument)) {
        const ResultCode suspended = document->SuspendDocument();
        const std::string relative = d.files->RelativePathFromAbsolutePath(text);
        // For the Word, sheet and slides types a failure is logged and the screen is dropped,
        // because there is no complete state to resume from.
        if (suspended != kResultOk) {
            switch (static_cast<RestoreType>(type)) {
            case RestoreType::kWordDocument:
                ConsoleLog("***OSTX Error Suspending Document: \"%s\" :: 0x%x", relative.c_str(),
                           suspended);
                return std::nullopt;
            case RestoreType::kSheetDocument:
                ConsoleLog("Error suspending Excel document: 0x%lx",
                           static_cast<unsigned long>(suspended));
                return std::nullopt;
            case RestoreType::kSlidesDocument:
                ConsoleLog("Error suspending PPT document: 0x%lx",
                           static_cast<unsigned long>(suspended));
                return std::nullopt;
            default:
                break; // the PDF viewer's suspension has no failure
            }
        }
    }
    PropertyValue::Dict description;
    description[kStoredViewControllerTypeKey] = PropertyValue(static_cast<int64_t>(type));
    // A local folder, type 5, is stored as its type and its relative path, while the desktop list
    // is stored as its type alone.
    if (app_delegate::TypeStoresString(type)) {
        if (app_delegate::TypeStoresPath(type))
            text = d.files->RelativePathFromAbsolutePath(text);
        description[kStoredViewControllerStringKey] = PropertyValue(text);
    }
    return description;
}

// The reverse of DictionaryForViewController. The description comes from the settings and may hold
// anything, so a missing key, a wrong kind or an unknown type gives null instead of a screen.
std::unique_ptr<Screen>
OstraneAppDelegate::ViewControllerForDictionary(const PropertyValue::Dict& description) {
    Impl& d = *m_impl;
    const auto typeIt = description.find(kStoredViewControllerTypeKey);
    if (typeIt == description.end() || typeIt->second.GetKind() != PropertyValue::Kind::kInt)
        return nullptr;
    const int64_t type = typeIt->second.AsInt();
    // Checked in 64 bits before the conversion to int: 4294967296 would otherwise shrink to 0 and
    // pass for a valid type.
    if (type < 0 || type >= kRestoreTypeCount)
        return nullptr;
    const int restoreType = static_cast<int>(type);
    ScreenArgs args;
    if (app_delegate::TypeStoresString(restoreType)) {
        const auto textIt = description.find(kStoredViewControllerStringKey);
        if (textIt == description.end() || !textIt->second.IsString())
            return nullptr;
        // Must make the same choice as the writing side, which stored paths in relative form and
        // other strings unchanged.
        args.path = app_delegate::TypeStoresPath(restoreType)
                        ? d.files->AbsolutePathFromRelativePath(textIt->second.AsString())
                        : textIt->second.AsString();
    }
    // Documents were suspended when they were stored, so they are opened to resume that state
    // rather than afresh.
    if (restoreType <= static_cast<int>(RestoreType::kPdfDocument))
        args.flags = kDocumentOpenResume;
    return d.factory.Make(ScreenKinds::Restored(restoreType), args);
}

void OstraneAppDelegate::FileWasSaved() {
    // Nothing to do: the index and the browsers observe the notification themselves.
}

// The server's delegate: the overlay shows and times the sync.
void OstraneAppDelegate::CannotSync(bool desktopIsNewer) {
    // The overlay exists from the constructor until Impl is destroyed, and the destructor drops
    // the server before that, so these calls need no null check.
    m_impl->sync->cannotSync(desktopIsNewer);
}

void OstraneAppDelegate::SyncStarted() {
    m_impl->sync->syncStarted();
}

void OstraneAppDelegate::SyncFromDeviceStarted() {
    m_impl->sync->syncFromDeviceStarted();
}

void OstraneAppDelegate::SyncStopped() {
    m_impl->sync->syncStopped();
}

void OstraneAppDelegate::SyncInterrupted() {
    m_impl->sync->syncInterrupted();
}

void OstraneAppDelegate::SyncFromDeviceTimedOut() {
    m_impl->sync->syncFromDeviceTimedOut();
}

void OstraneAppDelegate::CancelSync() {
    m_impl->sync->cancelSync();
}

QWidget* OstraneAppDelegate::Window() const {
    return m_impl->window.get();
}

TabBarController* OstraneAppDelegate::RootViewController() const {
    // Null while the tabs are taken down, between DehydrateViewControllers and the next build.
    return m_impl->tabBar;
}

IDesktopSyncServer* OstraneAppDelegate::ProtocolHandler() const {
    // Null before DidFinishLaunching, after WillTerminate, and when the options supply no server.
    // The delegate keeps ownership.
    return m_impl->server.get();
}

std::shared_ptr<SearchDatabase> OstraneAppDelegate::SearchDB() const {
    // The caller shares ownership, so a copy kept across DidEnterBackground holds the old index
    // open while the delegate opens another.
    return m_impl->searchDB;
}

const ShellServices& OstraneAppDelegate::Services() const {
    return m_impl->services;
}

ScreenFactory& OstraneAppDelegate::Factory() const {
    return m_impl->factory;
}

bool OstraneAppDelegate::SyncOverlayShown() const {
    const controls::SyncProgressView* view = m_impl->sync->syncProgressView();
    // Asks whether the view itself was hidden, not whether it is visible on screen, so an overlay
    // in a window that is not shown still counts as shown.
    return view != nullptr && !view->isHidden();
}

std::string OstraneAppDelegate::SyncOverlayText() const {
    const controls::SyncProgressView* view = m_impl->sync->syncProgressView();
    // Empty when there is no overlay view; a hidden view still gives its text.
    return view != nullptr ? view->getDisplayText().toStdString() : std::string();
}
