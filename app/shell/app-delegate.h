// The application's delegate: owns the window, the tab bar over one navigation stack per tab,
// the desktop-sync server and the search index. It builds the tabs and restores the screens of
// the last run when the application becomes active, describes and tears everything down when
// it leaves (each document suspended first), opens files handed over by another program and
// shows the sync overlay for the server.
#pragma once

#include "appbase/home.h"
#include "appbase/install-notice.h"
#include "appbase/property-value.h"
#include "appbase/sync-services.h"
#include "app/files/save-as-screen.h"
#include "app/ui/device-profile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileUtils;
class IAlerts;
class IDeviceProfile;
class IUrlOpener;
class IMailer;
class IScheduler;
class IUserDefaults;
class NotificationCenter;
class PageRendererRegistry;
class Preferences;
class QWidget;
class Screen;
class ScreenFactory;
class SearchDatabase;
class TabBarController;

/// The user-defaults key of the stored tabs and the keys inside it.
inline constexpr char kStoredTabInformationKey[] = "kOSTXStoredTabInformation";
inline constexpr char kStoredActiveTabKey[] = "kOSTXStoredActiveTab";
inline constexpr char kStoredTabOrderKey[] = "kOSTXStoredTabOrder";
inline constexpr char kStoredViewControllerStackKey[] = "kOSTXStoredViewControllerStackPhone";
inline constexpr char kStoredViewControllerTypeKey[] = "kOSTXStoredViewControllerType";
/// Spelled as the stored files of earlier versions spell it.
inline constexpr char kStoredViewControllerStringKey[] = "kOSTXStoredVIewControllerString";
/// The selected-index value that meant "the More screen"; never written, read as the first tab.
inline constexpr int64_t kStoredNoTab = 0x7FFFFFFF;

/// The tab tags, in the default order.
enum TabTag : int {
    kTabLocal = 0,
    kTabDesktop = 1,
    kTabOnline = 2,
    kTabRecents = 3,
    kTabSearch = 4,
    kTabSettings = 5,
};
inline constexpr int kTabCount = 6;

/// User-defaults key (bool): desktop sync is on, so the program listens for desktops from its
/// start. Set when the user turns desktop sync on (opening the Add Desktop screen does, from the
/// Desktop tab or the settings, and so does the settings' Desktop Sync switch) and cleared when
/// the switch turns it off; missing: on only when a desktop is already paired.
inline constexpr char kDesktopSyncEnabledKey[] = "DesktopSyncEnabled";

/// What the screens of the program share; the delegate fills it before it registers them.
struct ShellServices {
    const FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    Preferences* preferences = nullptr;
    NotificationCenter* center = nullptr;
    ScreenFactory* factory = nullptr;
    IAlerts* alerts = nullptr;
    IScheduler* scheduler = nullptr;
    /// The search index, none while the application is in the background.
    std::function<std::shared_ptr<SearchDatabase>()> searchIndex;
    /// The desktop-sync server at the moment of the call (none without one).
    std::function<IDesktopSyncServer*()> server;
    /// Whether desktop sync is on, and the user's switch of it: on listens for desktops (and
    /// stays on at the next starts), off closes the listening socket and every connection at
    /// once. None: the screens offer no switch.
    std::function<bool()> desktopSyncOn;
    std::function<void(bool)> setDesktopSync;
    IMailer* mailer = nullptr;
    /// The account stores the screens browse; none registered: no accounts.
    const AccountStores* accountStores = nullptr;
    /// Links the user confirmed (http, https, mailto).
    IUrlOpener* urlOpener = nullptr;
    const IDeviceProfile* device = nullptr;
    /// What a document screen's save-as screen uses (store locations included).
    SaveAsServices saveAs;
    /// The web viewer's page renderers: a screen series registers those of its engine.
    PageRendererRegistry* renderers = nullptr;
};

/// What the account stores are opened over: the delegate's own services.
struct AppStoreServices {
    const AppHome* home = nullptr;
    FileUtils* files = nullptr;
    IUserDefaults* defaults = nullptr;
    IScheduler* scheduler = nullptr;
    NotificationCenter* center = nullptr;
    Preferences* preferences = nullptr;
    /// The delegate's store hooks: an opener fills the empty ones with stores it keeps alive, so
    /// that the start resets their automatic synchronisation and a pause cancels their runs.
    SyncServices* sync = nullptr;
};

struct SyncAccountStoreHandles;

struct AppDelegateOptions {
    /// The home the program runs on (resolved and prepared).
    AppHome home;
    /// The settings store; none: the home's preferences file.
    std::shared_ptr<IUserDefaults> defaults;
    /// Copies the sample documents on a first start (none: no samples).
    std::function<void(const FileUtils& files, IUserDefaults& defaults)> installSamples;
    /// Registers further screens (the program's other screen series; tests' stubs), called
    /// once after the delegate registered its own.
    std::function<void(const ShellServices& services)> registerScreens;
    SyncServices sync;
    /// Opens the account stores over the delegate's services and fills the registry that
    /// `sync.accountStores` names; what it answers keeps them and goes before those services.
    /// None: no stores are opened.
    std::function<std::shared_ptr<void>(const AppStoreServices& services)> openStores;
    /// The stores as the account settings screens change them, filled by openStores; none:
    /// no settings screen, chooser or synchronised-document details.
    const SyncAccountStoreHandles* accountHandles = nullptr;
    /// None configured: nothing is sent. The GET runs on a thread of its own.
    InstallNoticeConfig installNotice;
    InstallNoticeGet installNoticeGet;
    /// The alerts; none: message boxes over the window.
    std::shared_ptr<IAlerts> alerts;
    /// The scheduler; none: the event loop's.
    std::shared_ptr<IScheduler> scheduler;
    /// The device the window stands for: its idiom, and the window's first size in points
    /// (0 x 0: the delegate's default size).
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    int windowWidth = 0;
    int windowHeight = 0;
};

class OstraneAppDelegate : public IProtocolDelegate {
public:
    static constexpr int kWindowWidth = 1024;
    static constexpr int kWindowHeight = 768;
    /// How long a sync started from the device waits for the desktop.
    static constexpr int64_t kSyncFromDeviceTimeoutMs = 10000;
    /// How long after the launch the settings the start changed are written (held back
    /// until then, so that none is synced before the first screen).
    static constexpr int kStartSettingsHeldMs = 5000;

    /// Makes the window (not shown) and the services; nothing is launched yet.
    explicit OstraneAppDelegate(AppDelegateOptions options);
    ~OstraneAppDelegate() override;
    OstraneAppDelegate(const OstraneAppDelegate&) = delete;
    OstraneAppDelegate& operator=(const OstraneAppDelegate&) = delete;

    /// The launch: the folder layout, the stores, the index, the samples, the server, the tabs
    /// (without the stored stack when files are handed over, which then open), the observer.
    /// False when a handed-over file could not be opened.
    bool DidFinishLaunching(const std::vector<std::string>& handedOver = {});
    void DidBecomeActive();
    void WillEnterForeground();
    void DidEnterBackground();
    void WillTerminate();
    /// Before the program ends on the user's word (the window closed): the first document
    /// whose edits ending would lose (see IDocumentScreen::QuitLosesEdits) is shown, its tab
    /// selected, and asks. True while it asks (`done` then tells whether it closed); false when
    /// no document needs asking (`done` is not called).
    bool AskBeforeTerminate(std::function<void(bool closed)> done);
    /// A file handed over while running: opened at once (the tabs are rebuilt first when the
    /// application is in the background).
    bool HandleOpenFile(const std::string& path);
    /// Pushes a screen for the file itself (an absolute path to a regular file), opened as the
    /// file browser opens its files, onto the selected tab; its saves go back to that file.
    bool HandleOpenFileAtPath(const std::string& path);

    void RehydrateViewControllers();
    void DehydrateViewControllers();
    /// A screen's description, or none (a screen of no restore type, or a document that could
    /// not be suspended). Describing a document screen suspends its document.
    std::optional<PropertyValue::Dict> DictionaryForViewController(Screen& screen);
    /// The screen a description makes, or none.
    std::unique_ptr<Screen> ViewControllerForDictionary(const PropertyValue::Dict& description);

    // The sync server's delegate.
    void CannotSync(bool desktopIsNewer) override;
    void SyncStarted() override;
    void SyncFromDeviceStarted() override;
    void SyncStopped() override;
    void SyncInterrupted() override;
    void SyncFromDeviceTimedOut();
    /// The overlay's Cancel.
    void CancelSync();

    QWidget* Window() const;
    /// The tab bar; none while the application is in the background.
    TabBarController* RootViewController() const;
    IDesktopSyncServer* ProtocolHandler() const;
    std::shared_ptr<SearchDatabase> SearchDB() const;
    const ShellServices& Services() const;
    ScreenFactory& Factory() const;
    /// Whether the sync overlay is up, and its text.
    bool SyncOverlayShown() const;
    std::string SyncOverlayText() const;
    /// The file-saved observer: nothing to do.
    void FileWasSaved();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
