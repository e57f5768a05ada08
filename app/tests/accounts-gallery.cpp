/*
 * Lays three 320-pixel columns side by side in one window: the online tab's root screen, a browser
 * on one cloud account, and a sync results screen. The constructor ties the stores, their utils
 * and the services together, fills the stores with accounts and files, registers the screens, and
 * then builds them, since the screens read their data through the services. Fixed dates and a
 * network that is never reachable keep the pictures the same from run to run. The destructor takes
 * the pieces down in the opposite order.
 */
#include "accounts-gallery.h"

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/account-screens.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/sync-results-screens.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/reachability.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen-factory.h"
#include "fake-stores.h"

#include <QTemporaryDir>

#include <chrono>

namespace app_test {

namespace accounts_gallery {

class Offline : public IReachability {
public:
    bool IsReachable() const override { return false; }
    void Observe(std::function<void(bool)>) override {}
};

/// Noon of a fixed day, so that every time zone within eleven hours shows the same date.
FileDate Day(int days) {
    // Day(1) is 24 * 20001 + 12 = 480036 hours after FileDate's zero point.
    return FileDate{} + std::chrono::hours(24 * (20000 + days) + 12);
}

} // namespace accounts_gallery

// Later members take references to earlier ones, so the declaration order is also the construction
// order. Destruction runs backwards, which lets the utils go before the stores, and the stores
// before the scheduler on which they cancel their tasks.
struct AccountsGallery::Stores {
    QTemporaryDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir.path().toStdString() + "/Documents")};
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    accounts_gallery::Offline network;
    FakeCloudStore cloud{scheduler};
    CSUtils cloudUtils{cloud, files, defaults};
    FakeOnlineStore online{scheduler};
    GoogleDocsUtils onlineUtils{online, files, defaults};
    AccountStores stores;
    ScreenFactory factory;
    AccountScreenServices services;
};

AccountsGallery::AccountsGallery() : m_stores(std::make_unique<Stores>()) {
    using accounts_gallery::Day;
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    Stores& s = *m_stores;
    s.stores = {&s.cloud, &s.cloudUtils, &s.online, &s.onlineUtils};
    // Each utils object is built on its store, so the store can learn of its utils only now, once
    // both exist.
    s.cloud.SetUtils(&s.cloudUtils);
    s.online.SetUtils(&s.onlineUtils);
    s.services.browser.factory = &s.factory;
    s.services.stores = &s.stores;
    s.services.files = &s.files;
    s.services.defaults = &s.defaults;
    s.services.reachability = &s.network;
    s.services.device = &m_phone;

    auto first = s.online.AddAccount("ann@example.com");
    first->lastSynchronization = Day(1);
    s.online.AddAccount("bob@example.com");
    CSAccountRef dropbox = s.cloud.AddAccount("carol", kCSAccountDropbox);
    s.cloud.AddAccount("dave", kCSAccountSugarSync);

    CSFolderRef folder = s.cloud.AddFolder(dropbox, nullptr, "Projects");
    folder->modifiedDate = Day(2);
    CSFileRef edited = s.cloud.AddFile(dropbox, nullptr, "Budget.xls", 48 * 1024);
    edited->isDownloaded = true;
    edited->hasEdits = true;
    CSFileRef failed = s.cloud.AddFile(dropbox, nullptr, "Minutes.doc", 3 * 1024);
    failed->isDownloaded = true;
    failed->lastError = 3;
    CSFileRef locked = s.cloud.AddFile(dropbox, nullptr, "Plan.ppt", 2 * 1024 * 1024);
    locked->permissions = 0;
    locked->isDownloaded = true;
    // One row with all the conditions that the rows above show one at a time, so the badges can be
    // seen together.
    CSFileRef all = s.cloud.AddFile(dropbox, nullptr, "Report.doc", 900);
    all->permissions = 0;
    all->hasEdits = true;
    all->lastError = 3;
    all->isDownloaded = true;
    CSFileRef remote = s.cloud.AddFile(dropbox, nullptr, "Summary.docx", 5000);
    for (const CSFileRef& file : {edited, failed, locked, all, remote})
        file->modifiedDate = Day(3);

    // The factory has to know the screens before Make is called for the tab root below.
    RegisterAccountScreens(s.factory, s.services);

    auto* tab = new NavigationStack(m_phone, this);
    tab->setGeometry(0, 0, 320, kHeight);
    tab->Push(s.factory.Make(ScreenKinds::TabRoot(kOnlineTabIndex), ScreenArgs{}), false);

    auto browser = CloudFileBrowserViewController::fileBrowserForAccount(dropbox, s.services);
    browser->setSaveAsLocation(s.cloudUtils.baseFilePathForAccount(*dropbox));
    // No folder id stands for the top level, where the records above were added with a null
    // parent.
    browser->setFolderId(std::nullopt);
    auto* folderStack = new NavigationStack(m_phone, this);
    folderStack->setGeometry(320, 0, 320, kHeight);
    folderStack->Push(WrapAccountBrowser(std::move(browser)), false);

    auto results = std::make_unique<CloudSyncResultsViewController>(s.services);
    results->setConflictFiles({edited});
    results->setPermissionFiles({locked, all});
    auto* resultsStack = new NavigationStack(m_phone, this);
    resultsStack->setGeometry(640, 0, 320, kHeight);
    resultsStack->Push(WrapSyncResults(nullptr, std::move(results), true), false);
}

// Left to QWidget's own destructor, the children would be deleted after m_stores, because a
// class's members are destroyed before its base.
AccountsGallery::~AccountsGallery() {
    // The screens go before the stores they read.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

} // namespace app_test
