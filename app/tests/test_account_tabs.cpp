// The online tab in the application delegate with fake stores registered: its root lists the
// stores' accounts, and a cloud browser on its stack is stored when the application leaves the
// foreground and made again from its saved state when it comes back; one whose state cannot
// be written is left out.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "app/files/account-screens.h"
#include "app/files/cloud-account-list.h"
#include "app/files/cloud-file-browser.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace account_tabs_test {

namespace fs = std::filesystem;

TEST(AccountTabs, OnlineTabListsAccountsAndRestoresACloudBrowser) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    home.root = dir.str();
    home.documents = dir / "Documents";
    home.preferencesFile = dir / "preferences.ini";
    home.named = true;
    fs::create_directories(home.documents);
    auto defaults = std::make_shared<MemoryUserDefaults>();
    auto scheduler = std::make_shared<ManualScheduler>();
    auto alerts = std::make_shared<RecordingAlerts>();
    FakeCloudStore cloud(*scheduler);
    FakeOnlineStore online(*scheduler);
    FileUtils files(AppFolders::FromHome(home));
    CSUtils cloudUtils(cloud, files, *defaults);
    GoogleDocsUtils onlineUtils(online, files, *defaults);
    AccountStores stores{&cloud, &cloudUtils, &online, &onlineUtils};
    online.AddAccount("gina");
    CSAccountRef account = cloud.AddAccount("dan", kCSAccountDropbox);
    CSFolderRef folder = cloud.AddFolder(account, nullptr, "Work");
    // Not due; each browser still synchronises once on its first appearance (the fake store
    // ends those when the test moves its clock).
    cloudUtils.setAccountShouldAutoSync(*account, false);

    AppDelegateOptions options;
    options.home = home;
    options.defaults = defaults;
    options.alerts = alerts;
    options.scheduler = scheduler;
    options.sync.accountStores = &stores;
    auto delegate = std::make_unique<OstraneAppDelegate>(std::move(options));
    ASSERT_TRUE(delegate->DidFinishLaunching());
    TabBarController* tabs = delegate->RootViewController();
    ASSERT_NE(tabs, nullptr);
    int online_index = -1;
    for (int i = 0; i < tabs->Count(); ++i)
        if (tabs->TagAt(i) == kOnlineTabIndex)
            online_index = i;
    ASSERT_GE(online_index, 0);
    NavigationStack* stack = tabs->StackAt(online_index);
    auto* root = dynamic_cast<FileBrowserScreen*>(stack->ScreenAt(0));
    ASSERT_NE(root, nullptr);
    auto* list = dynamic_cast<CloudAccountListViewController*>(&root->Controller());
    ASSERT_NE(list, nullptr);
    tabs->SetSelectedIndex(online_index);
    list->viewWillAppear();
    EXPECT_EQ(root->RowCount(), 2);
    EXPECT_EQ(list->itemDisplayNameAtIndex(0), "gina");
    EXPECT_EQ(list->itemDisplayNameAtIndex(1), "dan");

    // Open the cloud account, then its folder.
    list->selectedItemAtIndexPath(0, 1);
    ASSERT_EQ(stack->Depth(), 2u);
    auto* accountScreen = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(accountScreen, nullptr);
    auto& accountBrowser =
        static_cast<CloudFileBrowserViewController&>(accountScreen->Controller());
    accountBrowser.refreshItems();
    accountBrowser.selectedItemAtIndexPath(0, 0);
    ASSERT_EQ(stack->Depth(), 3u);
    scheduler->Advance(100000);

    delegate->DidEnterBackground();
    delegate->WillEnterForeground();
    delegate->DidBecomeActive();
    tabs = delegate->RootViewController();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->SelectedIndex(), online_index);
    stack = tabs->StackAt(online_index);
    ASSERT_EQ(stack->Depth(), 3u);
    auto* restored = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(restored, nullptr);
    auto& browser = static_cast<CloudFileBrowserViewController&>(restored->Controller());
    EXPECT_EQ(browser.account(), account);
    EXPECT_EQ(browser.folderId(), folder->itemId);
    EXPECT_EQ(restored->ScreenTitle(), "Work");
    EXPECT_EQ(browser.saveAsLocation(), cloudUtils.absolutePathForObject(*account, *folder));

    // A folder whose identifier holds the separator: its browser is left out of the stored
    // screens; the ones under it come back.
    cloud.AddFolder(account, nullptr, "Odd",
                    "a\x11"
                    "b");
    auto* parentScreen = dynamic_cast<FileBrowserScreen*>(stack->ScreenAt(1));
    ASSERT_NE(parentScreen, nullptr);
    auto& parent = static_cast<CloudFileBrowserViewController&>(parentScreen->Controller());
    parent.refreshItems();
    ASSERT_EQ(parent.itemDisplayNameAtIndex(0), "Odd");
    parent.selectedItemAtIndexPath(0, 0);
    ASSERT_EQ(stack->Depth(), 4u);
    scheduler->Advance(100000);
    delegate->DidEnterBackground();
    // The list and the two browsers under the odd one are stored; the odd one is not.
    const PropertyValue stored =
        defaults->Get(kStoredTabInformationKey).Find(kStoredViewControllerStackKey);
    ASSERT_TRUE(stored.IsArray());
    EXPECT_EQ(stored.AsArray().size(), 2u);
    for (const PropertyValue& entry : stored.AsArray())
        EXPECT_FALSE(entry.Find(kStoredViewControllerStringKey).AsString().empty());
    delegate->WillEnterForeground();
    delegate->DidBecomeActive();
    stack = delegate->RootViewController()->StackAt(online_index);
    ASSERT_EQ(stack->Depth(), 3u);
    EXPECT_EQ(stack->Top()->ScreenTitle(), "Work");

    // The online documents account's main view comes back too.
    stack->PopToRoot(false);
    auto* list2 = dynamic_cast<CloudAccountListViewController*>(
        &dynamic_cast<FileBrowserScreen*>(stack->ScreenAt(0))->Controller());
    ASSERT_NE(list2, nullptr);
    list2->selectedItemAtIndexPath(0, 0);
    ASSERT_EQ(stack->Depth(), 2u);
    scheduler->Advance(100000);
    delegate->DidEnterBackground();
    delegate->WillEnterForeground();
    delegate->DidBecomeActive();
    stack = delegate->RootViewController()->StackAt(online_index);
    ASSERT_EQ(stack->Depth(), 2u);
    auto* view = dynamic_cast<IRestorableScreen*>(stack->Top());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ScreenRestoreType(), RestoreType::kOnlineDocuments);
    EXPECT_EQ(stack->Top()->ScreenTitle(), "gina");
    EXPECT_NE(view->RestoreString().find("type >= 0"), std::string::npos);
    // The screens go; the store ends the synchronisations they started.
    delegate.reset();
    scheduler->Advance(100000);
}

} // namespace account_tabs_test
