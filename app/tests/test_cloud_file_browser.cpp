// The cloud folder browser on a fake store: the order of its rows, where documents may be
// saved, badges, the first appearance's synchronisation and the pending-edits prompt, the
// alerts of failed synchronisations and downloads, opening files, removing local copies, and
// its suspension string.
#include "account-test-env.h"
#include "appbase/console-log.h"
#include "app/files/account-sort.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/sync-results-screens.h"

#include <gtest/gtest.h>

namespace cloud_file_browser_test {

using account_test_env::Env;
using account_test_env::ListView;
using account_test_env::WrappedController;
using account_test_env::WrappedResults;
using browser_fakes::FakeScreen;

// The cast keeps the arithmetic in 64 bits: 3 * kGB is 3221225472, more than a signed 32-bit int
// can hold (2147483647), so a plain int product would overflow.
constexpr uint64_t kGB = uint64_t(1) << 30;
constexpr uint64_t kMB = uint64_t(1) << 20;

// GoogleTest builds a new fixture for each test, so the fake store, alerts and counters that a
// test reads belong to its own env. Rows are checked in two ways: straight from items() after
// refreshItems, or through a ListView where a test needs the navigator or the rows reported as
// deleted.
struct CloudFileBrowser : ::testing::Test {
    /// A browser on `folder` of the account (none: the root), shown in a list.
    std::unique_ptr<CloudFileBrowserViewController> Browser(const CSAccountRef& account,
                                                            const CSFolderRef& folder = nullptr) {
        auto browser = CloudFileBrowserViewController::fileBrowserForAccount(account, env.services);
        // The save location and the folder id are set as a pair from the same folder. A null
        // folder gives the account's base path and no id, which is how the root is told from a
        // sub-folder.
        browser->setSaveAsLocation(folder ? env.cloudUtils.absolutePathForObject(*account, *folder)
                                          : env.cloudUtils.baseFilePathForAccount(*account));
        browser->setFolderId(folder ? std::optional<std::string>(folder->itemId) : std::nullopt);
        return browser;
    }
    /// The browser has synchronised once already (its first appearance is over).
    void Appear(CloudFileBrowserViewController& browser) {
        // Both calls come in the order a screen receives them. Settle then lets the work they
        // started run to its end, so a caller can check counts, alerts and pops right after
        // Appear.
        browser.viewWillAppear();
        browser.viewDidAppear();
        env.Settle();
    }
    /// A downloaded file with its cached copy on disk.
    CSFileRef Downloaded(const CSAccountRef& account, std::string name, bool neverSynced = false,
                         bool edits = false) {
        // The file goes into the account's root, as the null folder says. Later changes through
        // the returned reference reach the store's own record, which is why the flags may be set
        // after AddFile.
        CSFileRef file = env.cloud.AddFile(account, nullptr, std::move(name), 10);
        file->isDownloaded = true;
        file->neverBeenSynced = neverSynced;
        file->hasEdits = edits;
        // The path is asked of cloudUtils rather than built here, so the copy lies where the
        // browser looks for it; OpeningFiles expects the opened screen to get this very path.
        Env::Write(env.cloudUtils.absolutePathForObject(*account, *file), 10);
        return file;
    }
    // Reads the browser's current rows and does not refresh them: after a change made directly in
    // the store, call refreshItems first.
    static std::vector<std::string> Names(const CloudFileBrowserViewController& browser) {
        std::vector<std::string> names;
        for (const CloudFileBrowserItem& item : browser.items())
            names.push_back(item.name);
        return names;
    }

    // env must stay declared before dropbox. Members are initialised in declaration order, and
    // dropbox's initialiser already calls into env.cloud.
    Env env;
    CSAccountRef dropbox = env.cloud.AddAccount("ann", kCSAccountDropbox);
};

TEST_F(CloudFileBrowser, RowsFollowTheSharedSortMethod) {
    // Records are added out of name order, so a listing that merely kept the order of insertion
    // would fail the first case.
    CSFolderRef beta = env.cloud.AddFolder(dropbox, nullptr, "beta");
    env.cloud.AddFolder(dropbox, nullptr, "Alpha");
    CSFileRef big = env.cloud.AddFile(dropbox, nullptr, "big.doc", 3 * kGB);
    env.cloud.AddFile(dropbox, nullptr, "small.doc", 10 * kMB);
    env.cloud.AddFile(dropbox, nullptr, "a-same.xls", 10 * kMB);
    // The second account has files of its own. None of them appears in the expected orders, so the
    // cases also show that accounts do not mix.
    CSAccountRef box = env.cloud.AddAccount("bob", kCSAccountBox);
    env.cloud.AddFile(box, nullptr, "z.doc", 1);
    env.cloud.AddFile(box, nullptr, "y.doc", 2);

    // Reversing acts differently on the two methods. By size, files move before folders and
    // big.doc leads, but the equal a-same.xls and small.doc stay in ascending name order, as do
    // Alpha and beta. By name, everything turns round: small.doc comes first and Alpha last.
    struct Case {
        int method;
        std::vector<std::string> order;
    } cases[] = {
        {kSortByName, {"Alpha", "beta", "a-same.xls", "big.doc", "small.doc"}},
        // Equal sizes go by name; 3 GB is past 32 bits and still sorts last.
        {kSortBySize, {"Alpha", "beta", "a-same.xls", "small.doc", "big.doc"}},
        {kSortBySize + kSortReversed, {"big.doc", "a-same.xls", "small.doc", "Alpha", "beta"}},
        {kSortByName + kSortReversed, {"small.doc", "big.doc", "a-same.xls", "beta", "Alpha"}},
    };
    auto browser = Browser(dropbox);
    auto other = Browser(box);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Set in the other account's browser: one method for every cloud browser.
        other->setSortMethod(c.method);
        // The method was changed through the other browser, so this one has to rebuild its rows
        // before they are compared.
        browser->refreshItems();
        EXPECT_EQ(Names(*browser), c.order);
    }
    (void)beta;
    (void)big;
    // The sort sheet's current method chosen again reverses it.
    other->setSortMethod(kSortByName);
    ListView view(*browser);
    // The last case left the rows in reversed name order; this brings them back to plain name
    // order before the sheet is answered.
    browser->refreshItems();
    // Button 0 stands for sorting by name, which is already the current method, so the choice adds
    // kSortReversed to the stored value. The rows follow without another refreshItems.
    browser->actionSheetDidDismiss(kSortSheetTag, 0, 4);
    EXPECT_EQ(CloudSortMethod(env.defaults), kSortByName + kSortReversed);
    EXPECT_EQ(Names(*browser).front(), "small.doc");
}

TEST_F(CloudFileBrowser, FoldersOnlyListsNoFiles) {
    env.cloud.AddFolder(dropbox, nullptr, "Docs");
    env.cloud.AddFile(dropbox, nullptr, "a.doc");
    auto browser = Browser(dropbox);
    // The flag takes effect when the rows are built, so it is set before refreshItems.
    browser->setFoldersOnly(true);
    browser->refreshItems();
    EXPECT_EQ(Names(*browser), std::vector<std::string>{"Docs"});
    // A sub-folder's browser lists that folder's children only.
    CSFolderRef docs = env.cloud.folderWithId(*dropbox, browser->items()[0].itemId);
    // a.doc stays in the root while inner.doc goes into Docs, so a listing that ignored the parent
    // folder would show both files.
    env.cloud.AddFile(dropbox, docs, "inner.doc");
    // A browser made here starts with foldersOnly off; the setting on the root's browser does not
    // reach it, and so inner.doc is listed.
    auto inner = Browser(dropbox, docs);
    inner->refreshItems();
    EXPECT_EQ(Names(*inner), std::vector<std::string>{"inner.doc"});
    // A sub-folder's browser is titled with the folder's name, the root's with the account's name.
    EXPECT_EQ(inner->title(), "Docs");
    EXPECT_EQ(browser->title(), "ann");
}

TEST_F(CloudFileBrowser, CanSaveHere) {
    CSAccountRef sugar = env.cloud.AddAccount("sue", kCSAccountSugarSync);
    CSAccountRef idisk = env.cloud.AddAccount("ida", kCSAccountPublicIDisk);
    CSFolderRef sugarSub = env.cloud.AddFolder(sugar, nullptr, "Sub");
    CSFolderRef locked = env.cloud.AddFolder(dropbox, nullptr, "Locked");
    // This folder keeps its permissions and is refused by the attribute alone, while ReadOnly
    // below has no such attribute and is refused by its permissions alone. Each rule is thus tried
    // without the other.
    locked->attributes[kCSFolderCannotBeSavedToKey] = PropertyValue(true);
    CSFolderRef readOnly = env.cloud.AddFolder(dropbox, nullptr, "ReadOnly");
    readOnly->permissions = 0;
    CSFolderRef plain = env.cloud.AddFolder(dropbox, nullptr, "Plain");
    // SugarSync appears twice, refused at its root and accepted in Sub, which shows that the
    // refusal belongs to the root and not to the whole account.
    struct Case {
        const char* what;
        CSAccountRef account;
        CSFolderRef folder;
        bool location;
        bool expected;
    } cases[] = {
        {"dropbox root", dropbox, nullptr, true, true},
        {"sugarsync root", sugar, nullptr, true, false},
        {"public idisk root", idisk, nullptr, true, false},
        {"sugarsync sub-folder", sugar, sugarSub, true, true},
        {"cannot be saved to", dropbox, locked, true, false},
        {"read-only folder", dropbox, readOnly, true, false},
        {"plain folder", dropbox, plain, true, true},
        {"no location", dropbox, plain, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto browser = Browser(c.account, c.folder);
        // Browser always sets a location, so this case has to empty it. The folder is Plain,
        // accepted in the case before, so only the missing location can cause the refusal.
        if (!c.location)
            browser->setSaveAsLocation("");
        EXPECT_EQ(browser->canSaveHere(), c.expected);
        // The new-document button is there exactly when documents can be saved.
        const auto items = browser->defaultToolbarItems();
        // The button is looked for in the last place of the toolbar. When saving is refused
        // another item stands there and the comparison gives false; the synchronise button keeps
        // the first place either way.
        EXPECT_EQ(items.back().image == "new.png", c.expected);
        EXPECT_EQ(items.front().image, "sync.png");
    }
}

TEST_F(CloudFileBrowser, BadgesAndEditModeMarks) {
    // The prefixes a-, b- and c- fix the row numbers used below, since files are listed by name
    // after the folder.
    CSFileRef edited = Downloaded(dropbox, "a-edited.doc", false, true);
    CSFileRef failed = env.cloud.AddFile(dropbox, nullptr, "b-failed.doc");
    failed->lastError = 3;
    CSFileRef readOnly = env.cloud.AddFile(dropbox, nullptr, "c-readonly.doc");
    readOnly->permissions = 0;
    CSFolderRef folder = env.cloud.AddFolder(dropbox, nullptr, "Folder");
    folder->attributes[kCSObjectIconNameOverrideKey] = PropertyValue(std::string("special.png"));
    auto browser = Browser(dropbox);
    ListView view(*browser);
    browser->refreshItems();
    // Rows: Folder, a-edited, b-failed, c-readonly. Badges: top left read-only, bottom left
    // failed synchronisation, bottom right edits.
    struct Case {
        // shown is indexed by badge position: 0 is top left, 2 bottom left and 3 bottom right,
        // while position 1 stays off in all four rows. Row 1 is the only one with a local copy and
        // the only one that can be marked.
        int row;
        std::array<bool, 4> shown;
        bool markable;
    } cases[] = {
        {0, {false, false, false, false}, false},
        {1, {false, false, false, true}, true},
        {2, {false, false, true, false}, false},
        {3, {true, false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const FileRow row = browser->rowAt(c.row);
        EXPECT_EQ(row.badgeShown, c.shown);
        // The image names are filled in on every row, even where the badge is not shown, so
        // badgeShown alone decides what is visible.
        EXPECT_EQ(row.badgeImages[0], "readOnly.png");
        EXPECT_EQ(row.badgeImages[2], "syncProblem.png");
        EXPECT_EQ(row.badgeImages[3], "hasEdits.png");
        EXPECT_EQ(row.markable, c.markable);
    }
    EXPECT_EQ(browser->rowAt(0).icon, "special.png");
    // Coloured once downloaded, grey before.
    EXPECT_EQ(browser->rowAt(1).icon, env.files.FileTypeIconForFilename("a-edited.doc"));
    EXPECT_EQ(browser->rowAt(2).icon, env.files.GrayFileTypeIconForFilename("b-failed.doc"));
}

TEST_F(CloudFileBrowser, FirstAppearanceSynchronisesOnceWithANetwork) {
    // With the automatic synchronisation off, the first run below can only come from the rule for
    // a first appearance.
    env.cloudUtils.setAccountShouldAutoSync(*dropbox, false);
    auto browser = Browser(dropbox);
    ListView view(*browser);
    // An appearance without a network must not use up the first synchronisation: it passes
    // silently, and the next one with a network still runs it.
    env.network.reachable = false;
    Appear(*browser);
    EXPECT_EQ(env.cloud.SyncCount(), 0);
    EXPECT_EQ(env.alerts.Alerts().size(), 0u);
    env.network.reachable = true;
    Appear(*browser);
    EXPECT_EQ(env.cloud.SyncCount(), 1);
    EXPECT_TRUE(browser->hasSynced());
    // A single start and stop pair shows that the earlier appearance without a network did not
    // bring up the overlay.
    EXPECT_EQ(env.overlay->events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(env.overlay->text, "Synchronizing with server...");
    Appear(*browser);
    EXPECT_EQ(env.cloud.SyncCount(), 1);
    // A due automatic synchronisation runs again, and is then cleared.
    env.cloudUtils.setAccountShouldAutoSync(*dropbox, true);
    Appear(*browser);
    EXPECT_EQ(env.cloud.SyncCount(), 2);
    EXPECT_FALSE(env.cloudUtils.shouldAccountAutoSync(*dropbox));
    // A picker never synchronises.
    auto picker = Browser(dropbox);
    // The picker is a new browser with a network available, so its first appearance would
    // otherwise synchronise; being not editable is what holds the count at 2.
    picker->setEditable(false);
    Appear(*picker);
    EXPECT_EQ(env.cloud.SyncCount(), 2);
}

TEST_F(CloudFileBrowser, PendingEditsPrompt) {
    Downloaded(dropbox, "edited.doc", false, true);
    auto browser = Browser(dropbox);
    ListView view(*browser);
    Appear(*browser); // the first synchronisation
    ASSERT_EQ(env.cloud.SyncCount(), 1);
    // The synchronisation switched the prompt off: no alert.
    Appear(*browser);
    EXPECT_EQ(env.alerts.OpenCount(), 0u);
    // The answer is the index of the pressed button, 0 for "No" and 1 for "Yes", and so also the
    // number of synchronisations it adds. Starting from 1, "No" leaves 1 and "Yes" then gives 2.
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        // Either answer switches the prompt off, so it is switched on again for each round.
        env.cloudUtils.setShouldPromptToSync(true);
        const int syncs = env.cloud.SyncCount();
        Appear(*browser);
        ASSERT_NE(env.alerts.Last(), nullptr);
        EXPECT_EQ(env.alerts.Last()->tag, 1004);
        EXPECT_EQ(env.alerts.Last()->title, "Files Pending Sync");
        EXPECT_EQ(env.alerts.Last()->buttons, (std::vector<std::string>{"No", "Yes"}));
        env.alerts.PressTagged(1004, answer);
        env.Settle();
        EXPECT_FALSE(env.cloudUtils.shouldPromptToSync());
        EXPECT_EQ(env.cloud.SyncCount(), syncs + answer);
    }
}

TEST_F(CloudFileBrowser, SynchronisationAlerts) {
    // A failure is judged by domain as well as code: the URL loading domain gives "Sync Failed"
    // even with code 0. The last three errors concern single items and raise no alert here.
    struct Case {
        const char* domain;
        int code;
        const char* title; // "" for none
    } cases[] = {
        {kCSErrorDomain, kCSErrorConnectionFailed, "Connection Failed"},
        {kCSErrorDomain, kCSErrorAuthenticationFailed, "Authentication Failed"},
        {kCSErrorDomain, kCSErrorQuotaExceeded, "Quota Exceeded"},
        {kCSErrorDomain, kCSErrorUnreadableReply, "Sync Failed"},
        {kUrlLoadingErrorDomain, 0, "Sync Failed"},
        {kCSErrorDomain, kCSErrorNoPermission, ""},
        {kCSErrorDomain, kCSErrorFileTooLarge, ""},
        {kCSErrorDomain, kCSErrorItemNoLongerOnServer, ""},
    };
    auto browser = Browser(dropbox);
    ListView view(*browser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Alerts of the previous case are dropped, so the count of one below belongs to this case
        // alone.
        env.alerts.Clear();
        FakeCloudScript script;
        script.error = MakeStoreError(c.domain, c.code);
        env.cloud.ScriptNextSync(script);
        browser->sync();
        // The overlay is up as soon as sync() returns, before any of the scripted work has run;
        // Settle then delivers the error and takes it down.
        EXPECT_TRUE(env.overlay->shown);
        env.Settle();
        EXPECT_FALSE(env.overlay->shown);
        if (*c.title == 0) {
            EXPECT_EQ(env.alerts.Alerts().size(), 0u);
        } else {
            ASSERT_EQ(env.alerts.Alerts().size(), 1u);
            EXPECT_EQ(env.alerts.Last()->title, c.title);
            EXPECT_EQ(env.alerts.Last()->buttons, std::vector<std::string>{"OK"});
        }
    }
    // Without a network: the alert, and no synchronisation.
    env.alerts.Clear();
    env.network.reachable = false;
    // The count is taken first because the cases above have already synchronised several times;
    // only an unchanged number shows that nothing was started.
    const int syncs = env.cloud.SyncCount();
    browser->sync();
    EXPECT_EQ(env.cloud.SyncCount(), syncs);
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->title, "Network Unavailable");
}

TEST_F(CloudFileBrowser, SyncProblemsShowTheThreeLists) {
    CSFileRef conflict = env.cloud.AddFile(dropbox, nullptr, "conflict.doc", 5);
    CSFileRef refused = env.cloud.AddFile(dropbox, nullptr, "refused.doc", 6);
    CSFileRef large = env.cloud.AddFile(dropbox, nullptr, "large.doc", 7);
    auto results = std::make_shared<CSSyncResults>();
    // Each list gets a different file, so lists swapped on their way to the results screen would
    // be noticed. The script carries no error: the results alone bring up the alert.
    results->conflictFiles = {conflict};
    results->permissionFiles = {refused};
    results->sizeFiles = {large};
    FakeCloudScript script;
    script.results = results;
    env.cloud.ScriptNextSync(script);
    auto browser = Browser(dropbox);
    ListView view(*browser);
    browser->sync();
    env.Settle();
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->tag, 1005);
    EXPECT_EQ(env.alerts.Last()->buttons, (std::vector<std::string>{"OK", "View Details"}));
    env.alerts.PressTagged(1005, 1);
    // The results screen is shown as a modal and not pushed, so it is taken from Modal(). The cast
    // also checks that it wraps the controller for cloud results.
    auto* shown =
        dynamic_cast<WrappedResults<CloudSyncResultsViewController>*>(view.navigator.Modal());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->controller->conflictFiles(), results->conflictFiles);
    EXPECT_EQ(shown->controller->permissionFiles(), results->permissionFiles);
    EXPECT_EQ(shown->controller->sizeFiles(), results->sizeFiles);
    // done() makes the navigator drop the modal, so shown must not be used after this call.
    shown->controller->done();
    EXPECT_EQ(view.navigator.Modal(), nullptr);
    EXPECT_EQ(view.navigator.dismissals, std::vector<bool>{true});
}

TEST_F(CloudFileBrowser, VanishedFolderGoesBack) {
    CSFolderRef folder = env.cloud.AddFolder(dropbox, nullptr, "Gone");
    auto browser = Browser(dropbox, folder);
    ListView view(*browser);
    // This spends the first synchronisation while the folder still exists, and shows that an
    // ordinary appearance does not go back.
    Appear(*browser);
    EXPECT_EQ(view.navigator.pops, 0);
    // Its parent's synchronisation removed it: the next appearance goes back.
    env.cloud.RemoveRecord(dropbox, folder);
    Appear(*browser);
    EXPECT_EQ(view.navigator.pops, 1);
    // Its own synchronisation removing it goes back at once.
    CSFolderRef other = env.cloud.AddFolder(dropbox, nullptr, "Other");
    auto second = Browser(dropbox, other);
    ListView secondView(*second);
    FakeCloudScript script;
    // The removal runs inside the synchronisation, during Settle. The lambda captures by
    // reference, so other has to outlive that call.
    script.apply = [&] { env.cloud.RemoveRecord(dropbox, other); };
    env.cloud.ScriptNextSync(script);
    second->sync();
    env.Settle();
    EXPECT_EQ(secondView.navigator.pops, 1);
}

TEST_F(CloudFileBrowser, DownloadAlertsAndProgress) {
    // These two serve as underlying errors of a failed connection. With 503 inside, the user is
    // told of a problem communicating with the server; with 500, or with no inner error, the alert
    // is "Connection Failed".
    auto http503 = MakeStoreError(kHttpStatusErrorDomain, 503, "", 503);
    auto http500 = MakeStoreError(kHttpStatusErrorDomain, 500, "", 500);
    struct Case {
        StoreErrorPtr error;
        const char* title;
        const char* message;
    } cases[] = {
        {MakeStoreError(kCSErrorDomain, kCSErrorAuthenticationFailed), "Authentication Failed",
         "Ostrane was unable to log into your account.  Please ensure your password is correct "
         "and try again."},
        {MakeStoreError(kCSErrorDomain, kCSErrorItemNoLongerOnServer), "Download Failed",
         "The file you attempted to download no longer exists on the server."},
        {MakeStoreError(kCSErrorDomain, kCSErrorUnreadableReply), "Download Failed",
         "There was a problem communicating with the server, please try again."},
        {MakeStoreError(kCSErrorDomain, kCSErrorConnectionFailed, "", 0, {}, http503),
         "Download Failed", "There was a problem communicating with the server, please try again."},
        {MakeStoreError(kCSErrorDomain, kCSErrorConnectionFailed, "", 0, {}, http500),
         "Connection Failed",
         "The connection to the server was lost.  Ensure you have a valid "
         "internet connection and try again."},
        {MakeStoreError(kCSErrorDomain, kCSErrorConnectionFailed), "Connection Failed",
         "The connection to the server was lost.  Ensure you have a valid internet connection and "
         "try again."},
        {MakeStoreError(kUrlLoadingErrorDomain, 1), "Download Failed",
         "There was a problem communicating with the server, please try again."},
        {MakeStoreError(kCSErrorDomain, kCSErrorQuotaExceeded), "", ""},
    };
    // One file serves every case: each download fails, so it stays undownloaded and the next tap
    // on row 0 starts a new download.
    env.cloud.AddFile(dropbox, nullptr, "a.doc", 100);
    auto browser = Browser(dropbox);
    ListView view(*browser);
    browser->refreshItems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        env.alerts.Clear();
        FakeCloudScript script;
        // Each step holds a delay, a text and a percentage. The first Advance(10) reaches 0
        // percent and leaves the bar unset, the second reaches 40 percent and sets it to 0.4.
        script.progress = {{10, "Downloading", 0}, {10, "Downloading", 40}};
        script.error = c.error;
        env.cloud.ScriptNextDownload(script);
        browser->selectedItemAtIndexPath(0, 0);
        env.scheduler.Advance(10);
        EXPECT_EQ(env.overlay->bar, std::nullopt); // below 1 %: no bar
        env.scheduler.Advance(10);
        EXPECT_EQ(env.overlay->bar, 0.4);
        env.Settle();
        EXPECT_FALSE(env.overlay->shown);
        if (*c.title == 0) {
            EXPECT_EQ(env.alerts.Alerts().size(), 0u);
            continue;
        }
        ASSERT_EQ(env.alerts.Alerts().size(), 1u);
        EXPECT_EQ(env.alerts.Last()->title, c.title);
        EXPECT_EQ(env.alerts.Last()->message, c.message);
    }
    // None of the failed downloads may have opened a document.
    EXPECT_TRUE(view.navigator.pushed.empty());
}

TEST_F(CloudFileBrowser, OpeningFiles) {
    CSFileRef plain = Downloaded(dropbox, "a.doc");
    CSFileRef locked = Downloaded(dropbox, "b.doc");
    // Permissions of 0 do not stop the file from opening; they add the read-only flag to the
    // arguments of the document screen.
    locked->permissions = 0;
    CSFileRef remote = env.cloud.AddFile(dropbox, nullptr, "c.doc", 4);
    auto browser = Browser(dropbox);
    ListView view(*browser);
    browser->refreshItems();
    browser->selectedItemAtIndexPath(0, 0);
    browser->selectedItemAtIndexPath(0, 1);
    // Asserted before the two elements are read, since indexing past the end of the vector would
    // be undefined.
    ASSERT_EQ(view.navigator.pushed.size(), 2u);
    auto* first = dynamic_cast<FakeScreen*>(view.navigator.pushed[0].get());
    auto* second = dynamic_cast<FakeScreen*>(view.navigator.pushed[1].get());
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->args.path, env.cloudUtils.absolutePathForObject(*dropbox, *plain));
    EXPECT_EQ(first->args.flags, 0u);
    EXPECT_EQ(second->args.flags, uint32_t(kDocumentOpenReadOnly));
    // A file not downloaded downloads (behind the overlay) and opens on the next tap.
    browser->selectedItemAtIndexPath(0, 2);
    // The download is counted at the tap itself, before Settle, while the number of pushed screens
    // stays at 2.
    EXPECT_EQ(env.cloud.DownloadCount(), 1);
    EXPECT_EQ(view.navigator.pushed.size(), 2u);
    env.Settle();
    EXPECT_TRUE(remote->isDownloaded);
    EXPECT_EQ(browser->rowAt(2).icon, env.files.FileTypeIconForFilename("c.doc"));
    browser->selectedItemAtIndexPath(0, 2);
    EXPECT_EQ(view.navigator.pushed.size(), 3u);
    // A delegate that does not answer blocks opening.
    FileBrowserDelegate silent;
    // The browser is given the address of a local object, so the delegate is set back to null once
    // this check is done.
    browser->setFileBrowserDelegate(&silent);
    browser->selectedItemAtIndexPath(0, 0);
    EXPECT_EQ(view.navigator.pushed.size(), 3u);
    // The detail button opens the file's details.
    browser->setFileBrowserDelegate(nullptr);
    // Row 1 is b.doc. The details screen gets the bare file name, unlike the document screen,
    // which gets the full path of the cached copy.
    browser->accessoryButtonTapped(1);
    auto* details = dynamic_cast<FakeScreen*>(view.navigator.pushed.back().get());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->kind, "details.cloud");
    EXPECT_EQ(details->args.path, "b.doc");
}

TEST_F(CloudFileBrowser, OpeningAFolderPushesItsBrowser) {
    CSFolderRef folder = env.cloud.AddFolder(dropbox, nullptr, "Reports");
    auto browser = Browser(dropbox);
    // Both settings are turned away from the values a new browser starts with, so finding them on
    // the inner browser proves that they were handed down.
    browser->setFoldersOnly(true);
    browser->setEditable(false);
    ListView view(*browser);
    browser->refreshItems();
    browser->selectedItemAtIndexPath(0, 0);
    ASSERT_EQ(view.navigator.pushed.size(), 1u);
    auto* wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed[0].get());
    ASSERT_NE(wrapped, nullptr);
    auto* inner = dynamic_cast<CloudFileBrowserViewController*>(wrapped->controller.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->folderId(), folder->itemId);
    EXPECT_EQ(inner->title(), "Reports");
    EXPECT_TRUE(inner->foldersOnly());
    EXPECT_FALSE(inner->editable());
    EXPECT_EQ(inner->saveAsLocation(), env.cloudUtils.absolutePathForObject(*dropbox, *folder));
}

TEST_F(CloudFileBrowser, RemovingOneLocalCopy) {
    CSFileRef fresh = Downloaded(dropbox, "a-fresh.doc", true);
    CSFileRef synced = Downloaded(dropbox, "b-synced.doc");
    // A recorded error is planted so that the check further down can see it cleared together with
    // the local copy.
    synced->lastError = 2;
    auto browser = Browser(dropbox);
    ListView view(*browser);
    browser->refreshItems();
    // Never synchronised: the sheet first; "No" changes nothing.
    EXPECT_FALSE(browser->deleteItemAtIndex(0));
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->tag, 1001);
    EXPECT_EQ(env.alerts.Last()->buttons, (std::vector<std::string>{"Yes, Remove File", "No"}));
    // The removing button comes first on this sheet, so index 1 is "No" and index 0 is "Yes,
    // Remove File".
    env.alerts.PressTagged(1001, 1);
    EXPECT_EQ(browser->itemCount(), 2);
    EXPECT_TRUE(env.cloud.RemovedCachedFiles().empty());
    // "Yes": the row and the record go.
    browser->deleteItemAtIndex(0);
    env.alerts.PressTagged(1001, 0);
    EXPECT_EQ(Names(*browser), std::vector<std::string>{"b-synced.doc"});
    // The list was told of exactly one deletion, of row 0; the attempt answered with "No" must not
    // have reached it.
    EXPECT_EQ(view.deleted, std::vector<std::vector<int>>{{0}});
    // An ordinary file is removed without asking and stays listed, greyed and cleared.
    const size_t shown = env.alerts.Alerts().size();
    // With a-fresh.doc gone, b-synced.doc has moved up to row 0.
    browser->deleteItemAtIndex(0);
    EXPECT_EQ(env.alerts.Alerts().size(), shown);
    ASSERT_EQ(browser->itemCount(), 1);
    const CloudFileBrowserItem& item = browser->items()[0];
    EXPECT_FALSE(item.isDownloaded);
    EXPECT_EQ(item.errorCode, 0);
    EXPECT_EQ(browser->rowAt(0).icon, env.files.GrayFileTypeIconForFilename("b-synced.doc"));
    EXPECT_EQ(env.cloud.RemovedCachedFiles(), (std::vector<CSFileRef>{fresh, synced}));
    // A folder is never removed.
    env.cloud.AddFolder(dropbox, nullptr, "Folder");
    // Folders are listed before files, so after the refresh row 0 is the folder and the next call
    // is aimed at it.
    browser->refreshItems();
    browser->deleteItemAtIndex(0);
    EXPECT_EQ(env.cloud.RemovedCachedFiles().size(), 2u);
}

TEST_F(CloudFileBrowser, RemovingExactlyTheTwoSelectedFiles) {
    Downloaded(dropbox, "a.doc", true);
    Downloaded(dropbox, "b.doc", true);
    Downloaded(dropbox, "c.doc", true);
    Downloaded(dropbox, "d.doc");
    auto browser = Browser(dropbox);
    ListView view(*browser);
    // viewWillAppear alone fills the rows here, so the selection below needs no refreshItems.
    browser->viewWillAppear();
    browser->setEditing(true, false);
    browser->didSelectRow(0, 0);
    browser->didSelectRow(0, 2);
    EXPECT_EQ(browser->deleteButtonTextForSelection(), "Remove (2)");
    // The edit toolbar's button asks first; "No" keeps everything.
    const auto items = browser->editToolbarItems();
    ASSERT_GT(items.size(), 1u);
    // Item 1 of the edit toolbar is the remove button. Its action is used twice: "No" leaves the
    // selection as it was, and the second press removes the same two files.
    items[1].action();
    EXPECT_EQ(env.alerts.Last()->tag, 1003);
    env.alerts.PressTagged(1003, 1);
    EXPECT_EQ(browser->itemCount(), 4);
    items[1].action();
    env.alerts.PressTagged(1003, 0);
    // Rows 0 and 2 are a.doc and c.doc. Deleting row 0 first and then whatever stands at 2 would
    // take d.doc, because the rows have moved up by one; b.doc and d.doc remaining shows that the
    // selected files themselves were removed.
    EXPECT_EQ(Names(*browser), (std::vector<std::string>{"b.doc", "d.doc"}));
    EXPECT_EQ(browser->selectionCount(), 0);
    EXPECT_EQ(browser->deleteButtonTextForSelection(), "Remove");
}

TEST_F(CloudFileBrowser, SuspensionStringRoundTrip) {
    // The id contains equals signs, as does the save location below, so reading the string back
    // must not cut a value at such a sign.
    CSFolderRef folder = env.cloud.AddFolder(dropbox, nullptr, "Sub", "id=with=equals");
    auto browser = Browser(dropbox, folder);
    browser->setFoldersOnly(true);
    browser->setSaveAsLocation(env.files.UserDocumentsPath() + "/CS/place=x");
    const std::optional<std::string> text = browser->suspend();
    // Asserted because the text is dereferenced below, and suspend() may return nothing.
    ASSERT_TRUE(text.has_value());
    auto restored =
        CloudFileBrowserViewController::restoreWithSuspensionString(*text, env.services);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->account(), dropbox);
    EXPECT_EQ(restored->folderId(), folder->itemId);
    EXPECT_TRUE(restored->foldersOnly());
    EXPECT_TRUE(restored->editable());
    // Compared with the location set by hand above, which is not the folder's own path: the
    // location must come from the string and not be worked out again from the folder.
    EXPECT_EQ(restored->saveAsLocation(), browser->saveAsLocation());
    EXPECT_EQ(restored->title(), "Sub");
    // A vanished account restores nothing.
    env.cloud.RemoveAccount(dropbox);
    EXPECT_EQ(CloudFileBrowserViewController::restoreWithSuspensionString(*text, env.services),
              nullptr);
    // A value the string cannot carry: no string.
    browser->setSaveAsLocation(env.files.UserDocumentsPath() + "/CS/a\x11"
                                                               "b");
    // The path holds the control character 0x11. Its literal is written in two pieces because a
    // hexadecimal escape takes every hex digit that follows, and the "b" would otherwise become
    // part of it.
    EXPECT_FALSE(browser->suspend().has_value());
}

TEST_F(CloudFileBrowser, CancelStopsWhatRuns) {
    auto browser = Browser(dropbox);
    ListView view(*browser);
    FakeCloudScript script;
    // Two timed steps keep the synchronisation running after sync() returns, so there is something
    // to cancel.
    script.progress = {{10, "one", -1}, {10, "two", -1}};
    env.cloud.ScriptNextSync(script);
    browser->sync();
    ASSERT_TRUE(env.cloud.isSyncInProgress());
    ASSERT_TRUE(env.overlay->cancel);
    // The overlay's own cancel callback is called, as its button would do, so the path from the
    // overlay through the browser to the store is covered.
    env.overlay->cancel();
    EXPECT_EQ(env.cloud.CancelCount(), 1);
    env.Settle();
    EXPECT_FALSE(env.overlay->shown);
    // A browser closed while its synchronisation runs is not reported to.
    FakeCloudScript later;
    later.progress = {{10, "one", -1}};
    env.cloud.ScriptNextSync(later);
    auto closing = Browser(dropbox);
    closing->sync();
    // The browser is destroyed between the start and the end of its synchronisation. Settle then
    // runs the remaining step and the completion, which must not reach the destroyed object, while
    // the store still has to finish.
    closing.reset();
    env.Settle();
    EXPECT_FALSE(env.cloud.isSyncInProgress());
}

} // namespace cloud_file_browser_test
