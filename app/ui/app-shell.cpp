/*
 * Builds the running application from its parts: the constructor opens the settings, folders,
 * preferences and search index of one home, then puts a window with a navigation stack over them,
 * and the destructor takes them down again. All of it lives in one heap-allocated Impl, so the
 * addresses given to services and callbacks stay fixed while the shell lives. The order of
 * construction matters: the folders reach their current layout before the index opens, and the
 * samples and screens come after both. The accessors hand out what the constructor made.
 */
#include "app/ui/app-shell.h"

#include "app/base/console-log.h"
#include "app/base/file-utils.h"
#include "app/base/notifications.h"
#include "app/base/preferences.h"
#include "app/base/search-database.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-alerts.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/screen-factory.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

// Members go in reverse order of declaration, so preferences goes before the files and defaults it
// was built from. The window stands above some members its screens use, which is why the
// destructor resets it by hand first.
struct AppShell::Impl {
    AppShellOptions options;
    std::unique_ptr<QSettingsUserDefaults> defaults;
    std::unique_ptr<FileUtils> files;
    std::unique_ptr<Preferences> preferences;
    NotificationCenter center;
    ScreenFactory factory;
    std::shared_ptr<SearchDatabase> searchDB;
    std::unique_ptr<QWidget> window;
    QtDeviceProfile device;
    std::unique_ptr<QtAlerts> alerts;
    QtMailer mailer;
    QtDocumentHandOver handOver;
    // The stack is a Qt child of the window and is deleted with it, so neither this pointer nor
    // root may be used after the window is reset.
    NavigationStack* stack = nullptr;
    FileBrowserScreen* root = nullptr;
    NotificationCenter::ObserverId savedObserver = 0;
    QMetaObject::Connection activeConnection;
};

AppShell::AppShell(AppShellOptions options) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = std::move(options);
    // Refers to the stored options, since the parameter has already been moved from.
    const AppHome& home = d.options.home;
    d.defaults = std::make_unique<QSettingsUserDefaults>(home.preferencesFile);
    const Localizer localize = [](std::string_view english) {
        return Localized(std::string(english));
    };
    d.files = std::make_unique<FileUtils>(AppFolders::FromHome(home), localize);
    d.preferences = std::make_unique<Preferences>(*d.defaults, *d.files);

    // Launch: the current folder layout, the index, the samples.
    d.files->TransitionLocalFilesIfNecessary(*d.defaults);
    d.searchDB = SearchDatabase::Open(*d.files, &d.center, localize);
    // An empty std::function tests false; calling it would throw.
    if (d.options.installSamples)
        d.options.installSamples(*d.files, *d.defaults);

    d.window = std::make_unique<QWidget>();
    d.window->setWindowTitle(QStringLiteral("Ostrane"));
    d.window->resize(kWindowWidth, kWindowHeight);
    d.device.SetWindow(d.window.get());
    d.alerts = std::make_unique<QtAlerts>(d.window.get());
    auto* layout = new QVBoxLayout(d.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    d.stack = new NavigationStack(d.device, d.window.get());
    layout->addWidget(d.stack);

    DocumentDetailServices details;
    details.files = d.files.get();
    details.preferences = d.preferences.get();
    details.handOver = &d.handOver;
    details.device = &d.device;
    RegisterDocumentDetailScreens(d.factory, details);

    FileBrowserServices browser;
    browser.factory = &d.factory;
    browser.alerts = d.alerts.get();
    browser.mailer = &d.mailer;
    Impl* impl = m_impl.get();
    // Reads the member at each call, so a caller gets the index held at that moment and null once
    // it has been reset.
    browser.searchIndex = [impl] { return impl->searchDB; };
    browser.wrap = [](std::unique_ptr<FileBrowserViewController> controller) {
        return std::unique_ptr<Screen>(std::make_unique<FileBrowserScreen>(std::move(controller)));
    };
    LocalBrowserServices local;
    local.browser = browser;
    local.files.files = d.files.get();
    local.files.defaults = d.defaults.get();
    local.files.preferences = d.preferences.get();
    local.files.searchIndex = browser.searchIndex;
    local.preferences = d.preferences.get();
    local.center = &d.center;
    auto rootBrowser = std::make_unique<FileBrowserScreen>(
        std::make_unique<LocalFileBrowserViewController>(d.files->LocalFilesPath(), local));
    // Taken before the move below, which leaves rootBrowser null.
    d.root = rootBrowser.get();
    d.stack->Push(std::move(rootBrowser), false);

    // The application's own file-saved observer has nothing to do yet; the index observes the
    // notification itself.
    d.savedObserver =
        d.center.AddObserver(kBrommelFileWasSavedNotification, nullptr, [](const Notification&) {});
    // No receiver object is named whose end would cut this connection, so the handle is kept for
    // the destructor.
    d.activeConnection = QObject::connect(
        qGuiApp, &QGuiApplication::applicationStateChanged, [impl](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                impl->center.Post(kApplicationDidBecomeActiveNotification);
        });
}

AppShell::~AppShell() {
    // Both callbacks are cut first, so neither runs while the parts are being taken down.
    QObject::disconnect(m_impl->activeConnection);
    m_impl->center.RemoveObserver(m_impl->savedObserver);
    // The screens go before the services they hold.
    m_impl->window.reset();
    // Drops the shell's own share while the notification centre it was opened with still exists.
    m_impl->searchDB.reset();
}

QWidget* AppShell::Window() const {
    return m_impl->window.get();
}

NavigationStack* AppShell::Stack() const {
    return m_impl->stack;
}

FileBrowserScreen* AppShell::RootBrowser() const {
    return m_impl->root;
}

const FileUtils& AppShell::Files() const {
    return *m_impl->files;
}

IUserDefaults& AppShell::Defaults() const {
    return *m_impl->defaults;
}

NotificationCenter& AppShell::Center() const {
    return m_impl->center;
}

ScreenFactory& AppShell::Factory() const {
    return m_impl->factory;
}

std::shared_ptr<SearchDatabase> AppShell::SearchIndex() const {
    return m_impl->searchDB;
}
