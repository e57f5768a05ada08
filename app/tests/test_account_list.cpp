// The online accounts list and the two sync results screens on fake stores: the rows and
// logos, the add screen opened by itself at most once per list, pickers, the deletion
// notifications, and the results screens' sections, texts and sizes.
#include "account-test-env.h"
#include "app/files/cloud-account-list.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/google-docs-account-list.h"
#include "app/files/google-docs-browser.h"
#include "app/files/sync-results-screens.h"

#include <gtest/gtest.h>

namespace account_list_test {

using account_test_env::Env;
using account_test_env::ListView;
using account_test_env::WrappedController;
using browser_fakes::FakeScreen;

/// The chooser's stand-in: the list it was made for answers through it.
struct ChooserLog {
    // How often a list asked for the add screen, whether by itself or through its button.
    int made = 0;
    // Belongs to the list that asked last; call it only while that list is alive.
    CreateNewCloudAccountViewControllerDelegate* delegate = nullptr;
};

struct AccountList : ::testing::Test {
    AccountList() {
        // Has to be in place before a test creates its list from env.services. Each request is
        // counted and its delegate kept, so the test can answer as the chooser would.
        env.services.makeAccountChooser = [this](CreateNewCloudAccountViewControllerDelegate& d) {
            ++chooser.made;
            chooser.delegate = &d;
            return std::unique_ptr<Screen>(
                std::make_unique<FakeScreen>("accounts.create", ScreenArgs{}));
        };
    }
    // Will before did, as when a screen really comes up. Calling it again on the same list plays a
    // return to it.
    void Appear(FileBrowserViewController& list) {
        list.viewWillAppear();
        list.viewDidAppear();
    }
    Env env;
    ChooserLog chooser;
};

TEST_F(AccountList, OnlineAccountsFirstThenCloudWithLogos) {
    // Two online accounts and one cloud account give rows 0 to 2, with the cloud one last.
    env.online.AddAccount("gina");
    env.online.AddAccount("gus");
    env.cloud.AddAccount("dan", kCSAccountDropbox);
    CloudAccountListViewController list(env.services);
    ListView view(list);
    Appear(list);
    EXPECT_EQ(view.titles, (std::vector<std::string>{"gina", "gus", "dan"}));
    EXPECT_EQ(list.rowAt(0).icon, "google_docs_logo.png");
    EXPECT_EQ(list.rowAt(2).icon, "dropbox_logo.png");
    EXPECT_EQ(list.title(), "Online Accounts");
    EXPECT_FALSE(list.canSaveHere());
    // With accounts present the add screen must not open by itself.
    EXPECT_EQ(chooser.made, 0);
    ASSERT_EQ(list.rightBarItems().size(), 1u);
    // A Google Docs account opens on every document under the filter rows.
    list.selectedItemAtIndexPath(0, 1);
    // What gets pushed is a wrapper screen with the browser inside, so the test unwraps in two
    // steps and checks each cast before using it.
    auto* wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
    ASSERT_NE(wrapped, nullptr);
    auto* online = dynamic_cast<GoogleDocsViewController*>(wrapped->controller.get());
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->title(), "gus");
    EXPECT_EQ(online->predicate(), StoreQuery::AllDocuments());
    EXPECT_TRUE(online->filesOnly());
    // The filter rows and the documents are separate sections.
    EXPECT_EQ(online->numberOfSections(), 2);
    EXPECT_EQ(online->saveAsLocation(), env.onlineUtils.basePathForAccount(*online->account()));
    // A cloud account opens on its root.
    list.selectedItemAtIndexPath(0, 2);
    // The navigator keeps what was pushed earlier, so back() is now the cloud browser.
    wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
    auto* cloud = dynamic_cast<CloudFileBrowserViewController*>(wrapped->controller.get());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->title(), "dan");
    // No folder id stands for the account's root.
    EXPECT_FALSE(cloud->folderId().has_value());
    EXPECT_EQ(cloud->saveAsLocation(), env.cloudUtils.baseFilePathForAccount(*cloud->account()));
}

TEST_F(AccountList, AddScreenOpensByItselfOnceWithoutAccounts) {
    CloudAccountListViewController list(env.services);
    ListView view(list);
    Appear(list);
    EXPECT_EQ(chooser.made, 1);
    ASSERT_NE(view.navigator.Modal(), nullptr);
    // The chooser reports the cancel and the list takes the modal screen down.
    chooser.delegate->createNewCloudAccountViewDidCancel();
    EXPECT_EQ(view.navigator.Modal(), nullptr);
    // Coming back twice, still without accounts, leaves the count at 1: cancelling does not
    // entitle the list to open the screen again.
    Appear(list);
    Appear(list);
    EXPECT_EQ(chooser.made, 1);
    // The add button opens it whenever asked; a new account joins the list.
    list.rightBarItems()[0].action();
    EXPECT_EQ(chooser.made, 2);
    // Made by hand and not added to env.cloud, so the delegate call is the only way the list can
    // learn of it.
    auto account = std::make_shared<CSAccount>();
    account->username = "new";
    account->type = kCSAccountBox;
    chooser.delegate->createNewCloudAccountViewDidCreateCloudAccount(account);
    EXPECT_EQ(list.itemCount(), 1);
    EXPECT_EQ(list.itemDisplayNameAtIndex(0), "new");
    // Shown at once, without the list appearing again; so is a new online account.
    EXPECT_EQ(view.titles, (std::vector<std::string>{"new"}));
    list.rightBarItems()[0].action();
    auto online = std::make_shared<GoogleDocsAccount>();
    online->username = "gail";
    chooser.delegate->createNewCloudAccountViewDidCreateNewGoogleAccount(online);
    // The online account goes ahead of the cloud account although it was added later.
    EXPECT_EQ(view.titles, (std::vector<std::string>{"gail", "new"}));
}

TEST_F(AccountList, AddScreenOnceAfterEveryAccountIsDeleted) {
    GoogleDocsAccountRef online = env.online.AddAccount("gina");
    CSAccountRef cloud = env.cloud.AddAccount("dan", kCSAccountBox);
    CloudAccountListViewController list(env.services);
    ListView view(list);
    Appear(list);
    // The list starts with accounts, so its one automatic opening is still unused when the last of
    // them goes.
    EXPECT_EQ(chooser.made, 0);
    // A browser is pushed; deleting its account returns the tab to the list.
    list.selectedItemAtIndexPath(0, 1);
    // The store changes before the notification is posted, because the list must find the account
    // gone when it reacts.
    env.cloud.RemoveAccount(cloud);
    env.center.Post(kCSAccountDeletedNotification);
    EXPECT_EQ(view.navigator.popsToRoot, 1);
    // The browser of a deleted account goes away without an animation.
    EXPECT_FALSE(view.navigator.popToRootAnimated);
    EXPECT_EQ(list.itemCount(), 1);
    env.online.RemoveAccount(online);
    env.center.Post(kGoogleAccountDeletedNotification);
    EXPECT_EQ(view.navigator.popsToRoot, 2);
    EXPECT_EQ(list.itemCount(), 0);
    Appear(list);
    Appear(list);
    // Two appearances of the now empty list, one add screen: the limit belongs to the list and
    // holds here too.
    EXPECT_EQ(chooser.made, 1);
}

TEST_F(AccountList, PickerOpensFoldersOnlyAndNeverAdds) {
    GDFolderRef unused = nullptr;
    GoogleDocsAccountRef online = env.online.AddAccount("gina");
    env.online.AddFolder(online, nullptr, "Top");
    env.online.AddFile(online, nullptr, "doc.doc");
    env.cloud.AddAccount("sue", kCSAccountSugarSync);
    CloudAccountListViewController list(env.services);
    // These two settings make the list a picker. They are set before it appears and must reach the
    // browsers it opens.
    list.setEditable(false);
    list.setFoldersOnly(true);
    ListView view(list);
    Appear(list);
    // A list that is not editable offers no add button.
    EXPECT_TRUE(list.rightBarItems().empty());
    env.online.RemoveAccount(online);
    Appear(list);
    Appear(list);
    EXPECT_EQ(chooser.made, 0);
    // This is a new account object, so its folder and its document are set up again.
    online = env.online.AddAccount("gina");
    env.online.AddFolder(online, nullptr, "Top");
    env.online.AddFile(online, nullptr, "doc.doc");
    Appear(list);
    list.selectedItemAtIndexPath(0, 0);
    auto* wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
    auto* browser = dynamic_cast<GoogleDocsViewController*>(wrapped->controller.get());
    ASSERT_NE(browser, nullptr);
    // A picker begins at the top level, to walk down through folders, where an editable list shows
    // all documents at once.
    EXPECT_EQ(browser->predicate(), StoreQuery::ParentIs(std::nullopt));
    EXPECT_TRUE(browser->foldersOnly());
    EXPECT_FALSE(browser->editable());
    browser->refreshItems();
    // The account holds a folder and a document; only the folder counts in a picker.
    ASSERT_EQ(browser->itemCount(), 1);
    EXPECT_EQ(browser->itemDisplayNameAtIndex(0), "Top");
    list.selectedItemAtIndexPath(0, 1);
    wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
    auto* cloud = dynamic_cast<CloudFileBrowserViewController*>(wrapped->controller.get());
    ASSERT_NE(cloud, nullptr);
    // The cloud browser gets the same two settings as the online one.
    EXPECT_TRUE(cloud->foldersOnly());
    EXPECT_FALSE(cloud->editable());
    (void)unused;
}

// The online-documents list alone: its accounts read once, each opening as the combined list
// opens it, in an editable list and in a picker.
TEST_F(AccountList, OnlineDocumentsListOpensAccountsAsTheCombinedList) {
    GoogleDocsAccountRef gina = env.online.AddAccount("gina");
    env.online.AddFolder(gina, nullptr, "Top");
    env.online.AddFile(gina, nullptr, "doc.doc");
    env.online.AddAccount("gus");
    // A cloud account is present to show that this list leaves it out: the titles below are only
    // gina and gus.
    env.cloud.AddAccount("dan", kCSAccountDropbox);
    // Each round builds its own list and view, so nothing pushed in the first can satisfy the
    // second.
    for (const bool editable : {true, false}) {
        // Puts the mode into failure messages, since both rounds run the same checks.
        SCOPED_TRACE(editable ? "editable" : "picker");
        GoogleDocsAccountListViewController list(env.services);
        list.setEditable(editable);
        list.setFoldersOnly(!editable);
        ListView view(list);
        Appear(list);
        EXPECT_EQ(list.title(), "Google Docs");
        EXPECT_EQ(view.titles, (std::vector<std::string>{"gina", "gus"}));
        EXPECT_EQ(list.rowAt(0).icon, "");
        EXPECT_TRUE(list.rightBarItems().empty());
        EXPECT_FALSE(list.canSaveHere());
        EXPECT_EQ(chooser.made, 0);
        list.selectedItemAtIndexPath(0, 0);
        ASSERT_FALSE(view.navigator.pushed.empty());
        auto* wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
        ASSERT_NE(wrapped, nullptr);
        auto* browser = dynamic_cast<GoogleDocsViewController*>(wrapped->controller.get());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->title(), "gina");
        EXPECT_EQ(browser->editable(), editable);
        EXPECT_EQ(browser->saveAsLocation(), env.onlineUtils.basePathForAccount(*gina));
        // Editable lists open on all documents, pickers on the top level, the same choice the
        // combined list makes.
        EXPECT_EQ(browser->predicate(), editable ? StoreQuery::AllDocuments()
                                                 : StoreQuery::ParentIs(std::nullopt));
        EXPECT_EQ(browser->filesOnly(), editable);
        EXPECT_EQ(browser->foldersOnly(), !editable);
        browser->refreshItems();
        // Of the two items just one passes in either mode: the document when editable, the folder
        // in a picker.
        ASSERT_EQ(browser->itemCount(), 1);
        EXPECT_EQ(browser->itemDisplayNameAtIndex(0), editable ? "doc.doc" : "Top");
        // Rows past the end open nothing.
        const size_t pushed = view.navigator.pushed.size();
        // With two accounts, 2 is the first index past the end and -1 lies before the start;
        // neither may push a screen.
        list.selectedItemAtIndexPath(0, 2);
        list.selectedItemAtIndexPath(0, -1);
        EXPECT_EQ(view.navigator.pushed.size(), pushed);
    }
    // The accounts are the ones read at creation.
    GoogleDocsAccountListViewController list(env.services);
    // Added after the list was made: even a later appearance leaves it at 2 rows, not 3.
    env.online.AddAccount("zoe");
    Appear(list);
    EXPECT_EQ(list.itemCount(), 2);
}

TEST(SyncResults, CloudSectionsTextsAndSizes) {
    Env env;
    CSAccountRef account = env.cloud.AddAccount("ann", kCSAccountBox);
    // The size is 12884901888 bytes. Its lower 32 bits are all zero, so a size cut to 32 bits
    // anywhere on the way would show up as 0.
    CSFileRef conflict =
        env.cloud.AddFile(account, nullptr, "Plan (1).doc", 3 * (uint64_t(1) << 32));
    CloudSyncResultsViewController results(env.services);
    results.setConflictFiles({conflict});
    EXPECT_EQ(results.title(), "Sync Problems");
    EXPECT_EQ(results.SectionCount(), 3);
    EXPECT_EQ(results.SectionTitle(0), "Conflicts");
    // Sections 1 and 2 exist but are empty, and 7 lies past the end; all must give an empty title
    // and no rows.
    for (int section : {1, 2, 7}) {
        EXPECT_EQ(results.SectionTitle(section), "");
        EXPECT_EQ(results.RowCount(section), 0);
    }
    // The record's size, past 32 bits, not a local copy's.
    EXPECT_EQ(results.Row({0, 0}).size, 3 * (uint64_t(1) << 32));
    EXPECT_EQ(results.Row({0, 0}).dateText, "Tap for Details");
    results.DidSelect({0, 0});
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->title, "Sync Result Details");
    const std::string& message = env.alerts.Last()->message;
    // Only the end of the message is compared: the file's name in quotes.
    const std::string tail = "\"Plan (1).doc\"";
    // The sizes are unsigned, so with a shorter message the subtraction below would wrap around to
    // a huge position.
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    auto details = results.Details({0, 0});
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(static_cast<FakeScreen&>(*details).kind, "details.cloud");
    // An empty section has no row to describe, so no screen is made.
    EXPECT_EQ(results.Details({1, 0}), nullptr);
    int finished = 0;
    // Counts the calls, to show that done() reports exactly once.
    results.setDelegate([&] { ++finished; });
    results.done();
    EXPECT_EQ(finished, 1);
}

TEST(SyncResults, OnlineSectionsAndDeviceCopySizes) {
    Env env;
    GoogleDocsAccountRef account = env.online.AddAccount("ann");
    GDFileRef present = env.online.AddFile(account, nullptr, "here.doc");
    const std::string path = env.onlineUtils.basePathForAccount(*account) + "/c9/here.doc";
    // Writes a real file of 1234 bytes, because these rows take their size from the device copy
    // and not from the record.
    Env::Write(path, 1234);
    present->localFilePath = env.files.RelativePathFromAbsolutePath(path);
    GDFileRef gone = env.online.AddFile(account, nullptr, "gone.doc");
    // The path leads to a file that does not exist, so this row has to show a size of 0 and not
    // fail.
    gone->localFilePath = env.files.RelativePathFromAbsolutePath(path + ".missing");
    GDocsSyncResultsViewController results(env.services);
    results.setConversionFiles({present, gone});
    EXPECT_EQ(results.SectionCount(), 4);
    for (int section : {0, 1, 2})
        EXPECT_EQ(results.SectionTitle(section), "");
    // Conversion failures have the last of the four sections, so their rows are addressed with
    // section 3 even while the others are empty.
    EXPECT_EQ(results.SectionTitle(3), "Conversion Failures");
    EXPECT_EQ(results.RowCount(3), 2);
    EXPECT_EQ(results.Row({3, 0}).size, 1234u);
    EXPECT_EQ(results.Row({3, 1}).size, 0u);
    EXPECT_EQ(results.Row({3, 0}).title, "here.doc");
    results.DidSelect({3, 1});
    EXPECT_EQ(env.alerts.Last()->message,
              "The Google Docs server encountered an error while converting this file.  This "
              "condition may be temporary, try to sync again later.");
    // The same file now also fills the first section, where its details text is a different one
    // and ends with its name.
    results.setConflictFiles({gone});
    results.DidSelect({0, 0});
    EXPECT_EQ(env.alerts.Last()->message,
              "This file was updated on both the desktop and device.  A duplicate file was "
              "created for the device copy: \"gone.doc\"");
    // Done without a delegate does nothing.
    results.done();
}

} // namespace account_list_test
