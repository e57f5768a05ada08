// A session with the cloud folder browser's own screen on a navigation stack, run by the
// toolkit's clock: the toolbar's sync brings in an account whose files are corpus documents, a
// click on a row downloads it (its bytes equal the corpus file: cmp), deleting the row removes
// the local copy, and the saved state makes the browser again.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/account-screens.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/table-screen.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace account_session_test {

namespace fs = std::filesystem;

TEST(AccountSessionCorpusPeer, SyncDownloadCompareRemoveRestore) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files(AppFolders::FromLocalFiles(dir / "Documents"));
    MemoryUserDefaults defaults;
    QtScheduler scheduler;
    FakeCloudStore cloud(scheduler);
    CSUtils utils(cloud, files, defaults);
    cloud.SetUtils(&utils);
    AccountStores stores{&cloud, &utils, nullptr, nullptr};
    FixedDeviceProfile phone;
    ScreenFactory factory;
    AccountScreenServices services;
    services.browser.factory = &factory;
    services.stores = &stores;
    services.files = &files;
    services.defaults = &defaults;
    RegisterAccountScreens(factory, services);

    const std::string corpusA = testsupport::CorpusPath("poi/document/53379.doc");
    const std::string corpusB = testsupport::CorpusPath("poi/document/52449.docx");
    ASSERT_TRUE(fs::exists(corpusA) && fs::exists(corpusB));
    CSAccountRef account = cloud.AddAccount("eve", kCSAccountBox);
    // The server holds two documents the device learns of by synchronising.
    FakeCloudScript script;
    script.progress = {{20, "Synchronizing with server...", -1}, {20, "Listing", 50}};
    script.apply = [&] {
        CSFileRef a = cloud.AddFile(account, nullptr, "a.doc", fs::file_size(corpusA));
        CSFileRef b = cloud.AddFile(account, nullptr, "b.docx", fs::file_size(corpusB));
        cloud.SetContentSource(a, corpusA);
        cloud.SetContentSource(b, corpusB);
    };
    cloud.ScriptNextSync(script);

    auto* stack = new NavigationStack(phone);
    std::unique_ptr<QWidget> owner(stack);
    stack->resize(320, 480);
    auto browser = CloudFileBrowserViewController::fileBrowserForAccount(account, services);
    browser->setSaveAsLocation(utils.baseFilePathForAccount(*account));
    browser->setFolderId(std::nullopt);
    CloudFileBrowserViewController* controller = browser.get();
    std::unique_ptr<Screen> made = WrapAccountBrowser(std::move(browser));
    auto* screen = dynamic_cast<FileBrowserScreen*>(made.get());
    ASSERT_NE(screen, nullptr);
    stack->Push(std::move(made), false);
    stack->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack));
    // The first appearance synchronises; wait for it through the toolkit's clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud.SyncCount() == 1 && !cloud.isSyncInProgress(); },
                                10000));
    ASSERT_EQ(screen->RowCount(), 2);
    // The toolbar's sync button runs another one.
    const auto toolbar = screen->ToolbarItems();
    ASSERT_FALSE(toolbar.empty());
    ASSERT_EQ(toolbar.front().image, "sync.png");
    toolbar.front().action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud.SyncCount() == 2 && !cloud.isSyncInProgress(); },
                                10000));

    // A click on the first row downloads it; the copy equals the corpus file.
    QTest::mouseClick(screen->viewport(), Qt::LeftButton, {}, screen->RowRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cloud.DownloadCount() == 1 && !cloud.isDownloadInProgress(); }, 10000));
    const CloudFileBrowserItem item = controller->items().at(0);
    ASSERT_TRUE(item.isDownloaded);
    const auto cmp = testsupport::Run({"cmp", corpusA, item.path}, 30);
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;

    // Deleting the row (its button, then the confirmation) removes the local copy; the row stays.
    screen->StepDelete(0);
    screen->StepDelete(0);
    EXPECT_EQ(screen->RowCount(), 2);
    EXPECT_FALSE(controller->items().at(0).isDownloaded);
    ASSERT_EQ(cloud.RemovedCachedFiles().size(), 1u);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(item.path, ec), 0u);

    // The saved state makes the same browser again.
    auto* restorable = dynamic_cast<IRestorableScreen*>(screen);
    ASSERT_NE(restorable, nullptr);
    EXPECT_EQ(restorable->ScreenRestoreType(), RestoreType::kCloudBrowser);
    const std::string text = restorable->RestoreString();
    ASSERT_FALSE(text.empty());
    std::unique_ptr<Screen> again =
        factory.Make(ScreenKinds::Restored(int(RestoreType::kCloudBrowser)), ScreenArgs{text, 0});
    auto* restored = dynamic_cast<FileBrowserScreen*>(again.get());
    ASSERT_NE(restored, nullptr);
    auto& restoredController = static_cast<CloudFileBrowserViewController&>(restored->Controller());
    EXPECT_EQ(restoredController.account(), account);
    EXPECT_EQ(restoredController.folderId(), std::nullopt);
    EXPECT_EQ(restoredController.saveAsLocation(), controller->saveAsLocation());
    EXPECT_EQ(restored->ScreenTitle(), "eve");
    again.reset();
    owner.reset();
}

TEST(OnlineBrowserScreen, FilterRowsAndTheStarShortcut) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files(AppFolders::FromLocalFiles(dir / "Documents"));
    MemoryUserDefaults defaults;
    QtScheduler scheduler;
    FakeOnlineStore online(scheduler);
    GoogleDocsUtils utils(online, files, defaults);
    AccountStores stores{nullptr, nullptr, &online, &utils};
    FixedDeviceProfile phone;
    ScreenFactory factory;
    AccountScreenServices services;
    services.browser.factory = &factory;
    services.stores = &stores;
    services.files = &files;
    services.defaults = &defaults;
    RegisterAccountScreens(factory, services);
    GoogleDocsAccountRef account = online.AddAccount("ann");
    utils.setAccountShouldAutoSync(*account, false);
    GDFileRef doc = online.AddFile(account, nullptr, "a.doc");

    auto browser = std::make_unique<GoogleDocsViewController>(services);
    browser->setAccount(account);
    browser->setTitle("ann");
    browser->setFilesOnly(true);
    browser->setPredicate(StoreQuery::AllDocuments());
    GoogleDocsViewController* controller = browser.get();
    auto* stack = new NavigationStack(phone);
    std::unique_ptr<QWidget> owner(stack);
    stack->resize(320, 480);
    stack->Push(WrapAccountBrowser(std::move(browser)), false);
    stack->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack));
    // The screens have no meta-object of their own: found by their C++ type.
    TableScreen* table = nullptr;
    FileBrowserScreen* list = nullptr;
    for (QWidget* child : stack->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<TableScreen*>(child))
            table = t;
        if (auto* l = dynamic_cast<FileBrowserScreen*>(child))
            list = l;
    }
    ASSERT_TRUE(table != nullptr && list != nullptr);
    // The main view: four filter rows above the documents.
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(table->RowCount(), 4);
    EXPECT_EQ(list->RowCount(), 1);
    // Ctrl+D stars the chosen row in edit mode only.
    list->SelectRow(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(doc->starred);
    controller->setEditing(true, false);
    list->SelectRow(0);
    QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(doc->starred);
    controller->setEditing(false, false);
    // A filter row opens its view on the stack, without filter rows of its own.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->RowRect({0, 1}).center());
    ASSERT_EQ(stack->Depth(), 2u);
    EXPECT_EQ(stack->Top()->ScreenTitle(), "Starred");
    owner.reset();
}

TEST(CloudResultsScreen, PresentedInItsOwnStackAndDismissedByDone) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files(AppFolders::FromLocalFiles(dir / "Documents"));
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    FakeCloudStore cloud(scheduler);
    CSUtils utils(cloud, files, defaults);
    AccountStores stores{&cloud, &utils, nullptr, nullptr};
    FixedDeviceProfile phone;
    ScreenFactory factory;
    AccountScreenServices services;
    services.browser.factory = &factory;
    services.browser.alerts = &alerts;
    services.stores = &stores;
    services.files = &files;
    services.defaults = &defaults;
    services.device = &phone;
    RegisterAccountScreens(factory, services);
    CSAccountRef account = cloud.AddAccount("eve", kCSAccountBox);
    auto results = std::make_shared<CSSyncResults>();
    results->sizeFiles = {cloud.AddFile(account, nullptr, "huge.doc", 1)};
    FakeCloudScript script;
    script.results = results;
    cloud.ScriptNextSync(script);

    auto* stack = new NavigationStack(phone);
    std::unique_ptr<QWidget> owner(stack);
    stack->resize(320, 480);
    // Through the registered list, so that the browser has the registered services.
    stack->Push(factory.Make(ScreenKinds::TabRoot(kOnlineTabIndex), ScreenArgs{}), false);
    auto* root = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(root, nullptr);
    root->Controller().selectedItemAtIndexPath(0, 0);
    ASSERT_EQ(stack->Depth(), 2u);
    stack->show();
    scheduler.Advance(100000); // the first appearance's synchronisation ends with problem files
    ASSERT_EQ(cloud.SyncCount(), 1);
    ASSERT_TRUE(alerts.PressTagged(1005, 1));
    auto* modal = dynamic_cast<NavigationStack*>(stack->Modal());
    ASSERT_NE(modal, nullptr);
    ASSERT_NE(modal->Top(), nullptr);
    EXPECT_EQ(modal->Top()->ScreenTitle(), "Sync Problems");
    const auto left = modal->Top()->LeftBarItems();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, "Done");
    left[0].action();
    EXPECT_EQ(stack->Modal(), nullptr);
    owner.reset();
}

} // namespace account_session_test
