/*
 * Fills the screen factory with makers for three tab roots and two restored desktop screens.
 * RegisterTabScreens() copies the shell's services into one Shared object, completes the desktop
 * services there and gives the makers a shared_ptr to it. A desktop maker builds a controller from
 * those services and passes it to the wrap function, which picks DesktopBrowserScreen by the
 * controller's type; that screen then reports its own restore type and path. The recents and
 * settings makers fill a new service struct on each call.
 */
#include "app/shell/tab-screens.h"

#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/sync-services.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/recent-file-browser.h"
#include "app/files/settings-screens.h"
#include "app/shell/app-delegate.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/localized.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen-factory.h"

#include <filesystem>
#include <memory>

namespace tab_screens {

/// A desktop browser as the stored stack describes it: the list, or a desktop's folder.
class DesktopBrowserScreen : public FileBrowserScreen, public IRestorableScreen {
public:
    DesktopBrowserScreen(std::unique_ptr<DesktopFileBrowserViewController> controller,
                         std::function<IDesktopSyncServer*()> server)
        : FileBrowserScreen(std::move(controller)), m_server(std::move(server)) {}
    RestoreType ScreenRestoreType() const override {
        return Desktop().AtDesktopList() ? RestoreType::kDesktopList : RestoreType::kDesktopFolder;
    }
    std::string RestoreString() const override {
        // The list needs no path. A folder does, as the maker for kDesktopFolder returns no screen
        // for an empty one.
        return Desktop().AtDesktopList() ? std::string() : Controller().localFileSystemPath();
    }
    // The server is looked up at each appearance, so the screen keeps no pointer to it in between.
    // An empty function or a null server skips the report.
    void DidAppear() override {
        FileBrowserScreen::DidAppear();
        // A browser in sight: the server may go on syncing.
        if (m_server)
            if (IDesktopSyncServer* server = m_server())
                server->UpdateServerState(ServerState::kBrowserShowing);
    }

private:
    const DesktopFileBrowserViewController& Desktop() const {
        // The downcast is unchecked and rests on the constructor, which accepts no other
        // controller type.
        return static_cast<const DesktopFileBrowserViewController&>(Controller());
    }
    std::function<IDesktopSyncServer*()> m_server;
};

/// What the makers share; lives as long as the factory holds them.
struct Shared {
    ShellServices shell;
    std::unique_ptr<FileUtils> files;
    QtReachability reachability;
    // Holds pointers to files and reachability above, so a Shared must stay at one address once
    // this is filled.
    DesktopBrowserServices desktop;
};

} // namespace tab_screens

void RegisterTabScreens(const ShellServices& services) {
    // Without one of these three nothing is registered, so the factory is not left with part of
    // the set.
    if (services.factory == nullptr || services.files == nullptr || services.preferences == nullptr)
        return;
    auto shared = std::make_shared<tab_screens::Shared>();
    shared->shell = services;
    // The desktop lists keep their own lookup caches (main thread only).
    shared->files =
        std::make_unique<FileUtils>(services.files->Folders(), [](std::string_view english) {
            return Localized(std::string(english));
        });
    // The wrap function below is stored inside Shared itself. Capturing the shared_ptr there would
    // make Shared own itself and never be freed, so it gets a bare pointer, kept valid by the
    // makers' shared_ptr.
    tab_screens::Shared* s = shared.get();

    DesktopBrowserServices& desktop = shared->desktop;
    desktop.local.browser.factory = services.factory;
    desktop.local.browser.alerts = services.alerts;
    desktop.local.browser.mailer = services.mailer;
    desktop.local.browser.searchIndex = services.searchIndex;
    desktop.local.browser.wrap =
        [s](std::unique_ptr<FileBrowserViewController> controller) -> std::unique_ptr<Screen> {
        // After a successful cast two unique_ptrs own the controller, so release() must follow
        // before anything can leave the scope. After a failed one desktopBrowser is null and
        // controller still owns the object for the plain screen.
        std::unique_ptr<DesktopFileBrowserViewController> desktopBrowser(
            dynamic_cast<DesktopFileBrowserViewController*>(controller.get()));
        if (desktopBrowser) {
            controller.release();
            return std::make_unique<tab_screens::DesktopBrowserScreen>(std::move(desktopBrowser),
                                                                       s->shell.server);
        }
        return std::make_unique<FileBrowserScreen>(std::move(controller));
    };
    desktop.local.files.files = shared->files.get();
    desktop.local.files.defaults = services.defaults;
    desktop.local.files.preferences = services.preferences;
    desktop.local.files.searchIndex = services.searchIndex;
    desktop.local.preferences = services.preferences;
    desktop.local.center = services.center;
    desktop.reachability = &shared->reachability;
    desktop.server = services.server;

    ScreenFactory& factory = *services.factory;
    auto wrapDesktop = [s](std::unique_ptr<DesktopFileBrowserViewController> browser) {
        return s->desktop.local.browser.wrap(std::move(browser));
    };
    // shared is captured besides wrapDesktop, which holds just the bare pointer: this copy is what
    // keeps Shared alive for both.
    factory.Add(ScreenKinds::TabRoot(kTabDesktop), [shared, wrapDesktop](const ScreenArgs&) {
        return wrapDesktop(std::make_unique<DesktopFileBrowserViewController>(
            shared->files->DesktopAccountsPath(), shared->desktop));
    });
    factory.Add(ScreenKinds::Restored(int(RestoreType::kDesktopList)),
                [shared, wrapDesktop](const ScreenArgs&) {
                    return wrapDesktop(DesktopFileBrowserViewController::initDesktopListWithStyle(
                        shared->desktop));
                });
    factory.Add(ScreenKinds::Restored(int(RestoreType::kDesktopFolder)),
                [shared, wrapDesktop](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    // Only a folder that is still there inside the desktop accounts folder.
                    std::error_code error;
                    // The error_code overload makes a failed lookup count as false instead of
                    // throwing, so a folder that has gone gives no screen.
                    if (args.path.empty() ||
                        !FileUtils::PathIsInside(args.path, shared->files->DesktopAccountsPath()) ||
                        !std::filesystem::is_directory(args.path, error))
                        return nullptr;
                    return wrapDesktop(std::make_unique<DesktopFileBrowserViewController>(
                        args.path, shared->desktop));
                });

    factory.Add(ScreenKinds::TabRoot(kTabRecents), [shared](const ScreenArgs&) {
        RecentBrowserServices recents;
        recents.browser = shared->desktop.local.browser;
        // The copied wrapper would carry the bare pointer to Shared. This maker names its own
        // screen type below and does without it.
        recents.browser.wrap = {};
        recents.preferences = shared->shell.preferences;
        recents.files = shared->files.get();
        SetStoreFolderTexts(recents, shared->shell.accountStores);
        return std::make_unique<RecentFilesScreen>(
            std::make_unique<RecentFileBrowserViewController>(recents));
    });

    factory.Add(ScreenKinds::TabRoot(kTabSettings), [shared](const ScreenArgs&) {
        SettingsServices settings;
        settings.preferences = shared->shell.preferences;
        settings.files = shared->files.get();
        settings.alerts = shared->shell.alerts;
        settings.factory = shared->shell.factory;
        settings.reachability = &shared->reachability;
        settings.center = shared->shell.center;
        settings.searchIndex = shared->shell.searchIndex;
        settings.desktopSyncOn = shared->shell.desktopSyncOn;
        settings.setDesktopSync = shared->shell.setDesktopSync;
        // The accounts must be in before the struct is handed to the controller below.
        SetSettingsAccounts(settings, shared->shell.accountStores);
        return std::make_unique<PreferencesViewController>(settings);
    });
}
