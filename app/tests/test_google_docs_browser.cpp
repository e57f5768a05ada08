// The online documents browser on a fake store: the main view's filter rows and what each
// opens, folders and where documents go, the order of the records, starring, the alerts of
// failed synchronisations and downloads, removing local copies (and only the folder named by
// the document), and its suspension string.
#include "account-test-env.h"
#include "appbase/console-log.h"
#include "app/files/account-sort.h"
#include "app/files/google-docs-browser.h"
#include "app/files/sync-results-screens.h"

#include <gtest/gtest.h>

namespace google_docs_browser_test {

namespace fs = std::filesystem;
using account_test_env::Env;
using account_test_env::ListView;
using account_test_env::WrappedController;
using account_test_env::WrappedResults;
using browser_fakes::FakeScreen;

struct GoogleDocsBrowser : ::testing::Test {
    /// The account's main view, as the account list makes it.
    std::unique_ptr<GoogleDocsViewController> MainView() {
        auto browser = std::make_unique<GoogleDocsViewController>(env.services);
        browser->setAccount(account);
        browser->setTitle(account->username);
        browser->setSaveAsLocation(env.onlineUtils.basePathForAccount(*account));
        browser->setFilesOnly(true);
        browser->setPredicate(StoreQuery::AllDocuments());
        return browser;
    }
    /// A document with a local copy of `bytes` bytes at `relative` (under the account's folder).
    GDFileRef Local(std::string title, const std::string& relative, size_t bytes,
                    const GDFolderRef& parent = nullptr) {
        GDFileRef file = env.online.AddFile(account, parent, std::move(title));
        const std::string path = env.onlineUtils.basePathForAccount(*account) + "/" + relative;
        Env::Write(path, bytes);
        file->localFilePath = env.files.RelativePathFromAbsolutePath(path);
        return file;
    }
    static std::vector<std::string> Titles(const GoogleDocsViewController& browser) {
        std::vector<std::string> titles;
        for (const GDItemRef& item : browser.items())
            titles.push_back(item->title);
        return titles;
    }
    /// The browser the last tap pushed.
    static GoogleDocsViewController* Pushed(const ListView& view) {
        if (view.navigator.pushed.empty())
            return nullptr;
        auto* wrapped = dynamic_cast<WrappedController*>(view.navigator.pushed.back().get());
        return wrapped != nullptr
                   ? dynamic_cast<GoogleDocsViewController*>(wrapped->controller.get())
                   : nullptr;
    }

    Env env;
    GoogleDocsAccountRef account = env.online.AddAccount("ann");
};

TEST_F(GoogleDocsBrowser, MainViewShowsFilterRowsOverEveryDocument) {
    GDFolderRef folder = env.online.AddFolder(account, nullptr, "Top");
    env.online.AddFile(account, folder, "inner.doc");
    env.online.AddFile(account, nullptr, "outer.doc");
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    EXPECT_EQ(browser->numberOfSections(), 2);
    EXPECT_EQ(browser->numberOfRows(0), 4);
    EXPECT_EQ(browser->titleForHeaderInSection(1), "All Items");
    EXPECT_EQ(browser->titleForHeaderInSection(0), "");
    // Every document, flat, no folders.
    EXPECT_EQ(Titles(*browser), (std::vector<std::string>{"inner.doc", "outer.doc"}));
    EXPECT_EQ(env.online.EnsureStoredCount(), 1);
    // A picker's view of the account: top-level folders only, no filter rows.
    auto picker = std::make_unique<GoogleDocsViewController>(env.services);
    picker->setAccount(account);
    picker->setEditable(false);
    picker->setFoldersOnly(true);
    picker->setPredicate(StoreQuery::ParentIs(std::nullopt));
    picker->refreshItems();
    EXPECT_EQ(picker->numberOfSections(), 1);
    EXPECT_EQ(picker->titleForHeaderInSection(0), "");
    EXPECT_EQ(Titles(*picker), std::vector<std::string>{"Top"});
}

TEST_F(GoogleDocsBrowser, EachFilterOpensItsView) {
    GDFolderRef top = env.online.AddFolder(account, nullptr, "Top");
    top->starred = true;
    GDFolderRef sub = env.online.AddFolder(account, top, "Sub");
    GDFileRef starred = env.online.AddFile(account, nullptr, "starred.doc");
    starred->starred = true;
    GDFileRef edited = env.online.AddFile(account, top, "edited.doc");
    edited->hasEdits = true;
    GDFileRef stuck = env.online.AddFile(account, nullptr, "stuck.doc");
    stuck->cannotBeSynced = true;
    struct Case {
        const char* title;
        const char* query;
        bool filesOnly;
        bool foldersOnly;
        std::vector<std::string> rows;
    } cases[] = {
        {"My Folders", "parent == nil", false, true, {"Top"}},
        {"Starred", "starred == YES", false, false, {"starred.doc", "Top"}},
        {"Pending Sync", "hasEdits == YES", true, false, {"edited.doc"}},
        {"Sync Problems", "cannotBeSynced == YES", true, false, {"stuck.doc"}},
    };
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    browser->setEditing(true, false);
    for (int row = 0; row < 4; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(browser->filterCell(row).text, c.title);
        browser->didSelectRow(0, row);
        EXPECT_FALSE(browser->isEditing()); // the tap leaves editing mode
        GoogleDocsViewController* opened = Pushed(view);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->predicate().Text(), StoreQuery::FromText(c.query)->Text());
        EXPECT_EQ(opened->filesOnly(), c.filesOnly);
        EXPECT_EQ(opened->foldersOnly(), c.foldersOnly);
        EXPECT_EQ(opened->title(), c.title);
        EXPECT_FALSE(opened->saveAsLocation().has_value());
        EXPECT_FALSE(opened->canSaveHere());
        EXPECT_EQ(opened->numberOfSections(), 1);
        opened->refreshItems();
        EXPECT_EQ(Titles(*opened), c.rows);
        browser->setEditing(true, false);
    }
    (void)sub;
}

TEST_F(GoogleDocsBrowser, FolderViewsAndWhereDocumentsGo) {
    GDFolderRef folder = env.online.AddFolder(account, nullptr, "Reports", "c42");
    env.online.AddFolder(account, folder, "Inner");
    env.online.AddFile(account, folder, "inside.doc");
    // An identifier from the service that is not a plain name.
    env.online.AddFolder(account, nullptr, "Sneaky", "../../escape");
    auto parent = std::make_unique<GoogleDocsViewController>(env.services);
    parent->setAccount(account);
    parent->setPredicate(StoreQuery::ParentIs(std::nullopt));
    ListView view(*parent);
    parent->refreshItems();
    ASSERT_EQ(Titles(*parent), (std::vector<std::string>{"Reports", "Sneaky"}));
    parent->selectedItemAtIndexPath(0, 0);
    GoogleDocsViewController* opened = Pushed(view);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->predicate(), StoreQuery::ParentContentIdIs("c42"));
    EXPECT_EQ(opened->title(), "Reports");
    EXPECT_EQ(opened->saveAsLocation(), env.onlineUtils.basePathForAccount(*account) + "/c42");
    EXPECT_TRUE(opened->canSaveHere());
    opened->refreshItems();
    EXPECT_EQ(Titles(*opened), (std::vector<std::string>{"Inner", "inside.doc"}));
    // The folder named "../../escape" opens, but nothing can be created from it.
    parent->selectedItemAtIndexPath(0, 1);
    opened = Pushed(view);
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(opened->saveAsLocation().has_value());
    EXPECT_FALSE(opened->canSaveHere());
    for (const BarItem& item : opened->defaultToolbarItems())
        EXPECT_NE(item.image, "new.png");
}

TEST_F(GoogleDocsBrowser, OrderOfRecords) {
    using std::chrono::hours;
    const FileDate t0{};
    GDFolderRef folder = env.online.AddFolder(account, nullptr, "b-folder");
    folder->modifiedDate = t0 + hours(2);
    GDFileRef remote = env.online.AddFile(account, nullptr, "a-remote.doc", kGDFileSpreadsheet);
    remote->modifiedDate = t0 + hours(3);
    GDFileRef huge = Local("c-huge.doc", "c1/c-huge.doc", 20);
    huge->modifiedDate = t0 + hours(1);
    huge->starred = true;
    GDFileRef small = Local("d-small.pdf", "c2/d-small.pdf", 10);
    small->type = kGDFilePdf;
    small->modifiedDate = t0 + hours(4);
    struct Case {
        int method;
        std::vector<std::string> order;
    } cases[] = {
        {kSortByName, {"a-remote.doc", "b-folder", "c-huge.doc", "d-small.pdf"}},
        {kSortByDate, {"c-huge.doc", "b-folder", "a-remote.doc", "d-small.pdf"}},
        // Folders first; no local copy before local copies, then by size.
        {kSortBySize, {"b-folder", "a-remote.doc", "d-small.pdf", "c-huge.doc"}},
        {kSortByType, {"b-folder", "c-huge.doc", "d-small.pdf", "a-remote.doc"}},
        {kSortStarred, {"c-huge.doc", "a-remote.doc", "b-folder", "d-small.pdf"}},
        {kSortStarred + kSortReversed, {"a-remote.doc", "b-folder", "d-small.pdf", "c-huge.doc"}},
    };
    auto browser = std::make_unique<GoogleDocsViewController>(env.services);
    browser->setAccount(account);
    browser->setPredicate(StoreQuery::ParentIs(std::nullopt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        browser->setSortMethod(c.method);
        EXPECT_EQ(OnlineSortMethod(env.defaults), c.method);
        browser->refreshItems();
        EXPECT_EQ(Titles(*browser), c.order);
    }
    // The sheet: five methods and Cancel; "Starred" twice gives its reverse.
    ListView view(*browser);
    browser->setSortMethod(kSortByName);
    browser->showSortSheet();
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->buttons,
              (std::vector<std::string>{"Filename", "Last Modified", "Size", "Type", "Starred",
                                        "Cancel"}));
    env.alerts.PressTagged(kSortSheetTag, 4);
    EXPECT_EQ(OnlineSortMethod(env.defaults), kSortStarred);
    browser->showSortSheet();
    env.alerts.PressTagged(kSortSheetTag, 4);
    EXPECT_EQ(OnlineSortMethod(env.defaults), kSortStarred + kSortReversed);
    // A local copy's size shows; a record without one shows 0.
    browser->setSortMethod(kSortByName);
    EXPECT_EQ(browser->itemSizeAtIndex(2), 20u);
    EXPECT_EQ(browser->itemSizeAtIndex(0), 0u);
}

TEST_F(GoogleDocsBrowser, StarringSavesAndShowsTheBadge) {
    GDFileRef file = env.online.AddFile(account, nullptr, "a.doc");
    GDFileRef locked = env.online.AddFile(account, nullptr, "b.doc");
    locked->editable = false;
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    EXPECT_EQ(browser->rowAt(0).badgeShown, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(browser->rowAt(1).badgeShown, (std::array<bool, 4>{true, false, false, false}));
    const int saves = env.online.SaveCount();
    browser->starButtonPress(0);
    EXPECT_TRUE(file->starred);
    EXPECT_TRUE(file->setStarred);
    EXPECT_EQ(env.online.SaveCount(), saves + 1);
    EXPECT_EQ(browser->rowAt(0).badgeShown[1], true);
    EXPECT_EQ(browser->rowAt(0).badgeImages[1], "starred.png");
    // A failed save is logged and nothing else happens.
    std::vector<std::string> log;
    const auto previous = SetConsoleLogSink([&](std::string_view line) { log.emplace_back(line); });
    env.online.FailNextSave("disk full");
    const int reloads = view.reloads;
    browser->starButtonPress(0);
    SetConsoleLogSink(previous);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Error changing starred setting: disk full");
    EXPECT_EQ(view.reloads, reloads);
    // A document that cannot be edited has no star button.
    browser->starButtonPress(1);
    EXPECT_FALSE(locked->starred);
}

TEST_F(GoogleDocsBrowser, SynchronisationAlerts) {
    struct Case {
        StoreErrorPtr error;
        const char* title;
    } cases[] = {
        {MakeStoreError(kOnlineServiceErrorDomain, 1, "", 403, {"rateLimitExceeded", "other"}),
         "Rate Limit Exceeded"},
        {MakeStoreError(kOnlineServiceErrorDomain, 1, "", 403, {"other", "rateLimitExceeded"}),
         "Authentication Failed"},
        {MakeStoreError(kOnlineServiceErrorDomain, 1, "", 403), "Authentication Failed"},
        {MakeStoreError(kUrlLoadingErrorDomain, -1009), "Connection Failed"},
        {MakeStoreError(kOnlineServiceErrorDomain, 1, "", 500), "Sync Failed"},
        {MakeStoreError(kHttpStatusErrorDomain, 403, "", 403), "Sync Failed"},
    };
    auto browser = MainView();
    ListView view(*browser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        env.alerts.Clear();
        FakeOnlineScript script;
        script.error = c.error;
        env.online.ScriptNextSync(script);
        browser->sync();
        EXPECT_TRUE(env.overlay->locked); // the navigation bar's buttons are off meanwhile
        env.Settle();
        EXPECT_FALSE(env.overlay->shown);
        EXPECT_FALSE(env.overlay->locked);
        ASSERT_EQ(env.alerts.Alerts().size(), 1u);
        EXPECT_EQ(env.alerts.Last()->title, c.title);
    }
    // Problem files: "View Details" presents the four lists.
    auto results = std::make_shared<GDSyncResults>();
    results->conversionFiles = {env.online.AddFile(account, nullptr, "bad.doc")};
    FakeOnlineScript script;
    script.results = results;
    env.online.ScriptNextSync(script);
    browser->sync();
    env.Settle();
    ASSERT_EQ(env.alerts.Last()->tag, 1005);
    env.alerts.PressTagged(1005, 1);
    auto* shown =
        dynamic_cast<WrappedResults<GDocsSyncResultsViewController>*>(view.navigator.Modal());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->controller->conversionFiles(), results->conversionFiles);
    EXPECT_TRUE(shown->controller->conflictFiles().empty());
    shown->controller->done();
    EXPECT_EQ(view.navigator.Modal(), nullptr);
}

TEST_F(GoogleDocsBrowser, DownloadAlertsAndOpening) {
    struct Case {
        StoreErrorPtr error;
        const char* title;
        const char* message;
    } cases[] = {
        {MakeStoreError(kOnlineServiceErrorDomain, 1, "", 403), "Authentication Failed",
         "Ostrane was unable to log into your Google account.  Please ensure your password is "
         "correct and try again."},
        {MakeStoreError(kHttpStatusErrorDomain, 404, "", 404), "Download Failed",
         "The file you attempted to download no longer exists on the server."},
        {MakeStoreError(kUrlLoadingErrorDomain, -1001, "The request timed out."), "Download Failed",
         "The request timed out."},
    };
    GDFileRef file = env.online.AddFile(account, nullptr, "a.doc");
    const std::string source = env.dir / "source.doc";
    Env::Write(source, 33);
    env.online.SetContentSource(file, source);
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        env.alerts.Clear();
        FakeOnlineScript script;
        script.error = c.error;
        env.online.ScriptNextDownload(script);
        std::vector<std::string> log;
        const auto previous =
            SetConsoleLogSink([&](std::string_view line) { log.emplace_back(line); });
        browser->didSelectRow(1, 0);
        env.Settle();
        SetConsoleLogSink(previous);
        ASSERT_EQ(env.alerts.Alerts().size(), 1u);
        EXPECT_EQ(env.alerts.Last()->title, c.title);
        EXPECT_EQ(env.alerts.Last()->message, c.message);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("Error downloading: ", 0), 0u);
    }
    // Without a network nothing is asked of the store.
    env.network.reachable = false;
    const int downloads = env.online.DownloadCount();
    browser->didSelectRow(1, 0);
    EXPECT_EQ(env.online.DownloadCount(), downloads);
    EXPECT_EQ(env.alerts.Last()->title, "Network Unavailable");
    // A download opens nothing; the next tap opens the copy, read-only when not editable.
    env.network.reachable = true;
    file->editable = false;
    browser->didSelectRow(1, 0);
    env.Settle();
    ASSERT_TRUE(file->localFilePath.has_value());
    EXPECT_TRUE(view.navigator.pushed.empty());
    browser->didSelectRow(1, 0);
    ASSERT_EQ(view.navigator.pushed.size(), 1u);
    auto* viewer = dynamic_cast<FakeScreen*>(view.navigator.pushed[0].get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->args.path, env.files.AbsolutePathFromRelativePath(*file->localFilePath));
    EXPECT_EQ(viewer->args.flags, uint32_t(kDocumentOpenReadOnly));
    EXPECT_EQ(browser->itemSizeAtIndex(0), 33u);
    browser->accessoryButtonTapped(0);
    auto* details = dynamic_cast<FakeScreen*>(view.navigator.pushed.back().get());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->kind, "details.online");
}

TEST_F(GoogleDocsBrowser, RemovalDeletesOnlyTheDocumentsOwnFolder) {
    const std::string base = env.onlineUtils.basePathForAccount(*account);
    // The identifier occurs in a shared folder's name: only the file goes.
    GDFileRef shared = Local("a-shared.doc", "xyz-shared/a-shared.doc", 5);
    shared->contentId = "xyz";
    Env::Write(base + "/xyz-shared/other.doc", 5);
    // A folder named exactly by the identifier: the folder goes.
    GDFileRef own = Local("b-own.doc", "own1/b-own.doc", 5);
    own->contentId = "own1";
    Env::Write(base + "/own1/edits.tmp", 1);
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    browser->deleteItemAtIndex(0);
    browser->deleteItemAtIndex(1);
    EXPECT_FALSE(fs::exists(base + "/xyz-shared/a-shared.doc"));
    EXPECT_TRUE(fs::exists(base + "/xyz-shared/other.doc"));
    EXPECT_FALSE(fs::exists(base + "/own1"));
    // Both stay listed, grey, without a local copy.
    EXPECT_EQ(Titles(*browser), (std::vector<std::string>{"a-shared.doc", "b-own.doc"}));
    EXPECT_FALSE(shared->localFilePath.has_value());
    EXPECT_FALSE(own->localFilePath.has_value());
}

TEST_F(GoogleDocsBrowser, RemovalSheets) {
    GDFileRef fresh = Local("a-fresh.doc", "n1/a-fresh.doc", 5);
    fresh->neverBeenSynced = true;
    GDFileRef edited = Local("b-edited.doc", "n2/b-edited.doc", 5);
    edited->hasEdits = true;
    edited->cannotBeSynced = true;
    GDFileRef plain = Local("c-plain.doc", "n3/c-plain.doc", 5);
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    // One never-synchronised document: asked, "No" keeps it, "Yes" removes row and record.
    browser->deleteItemAtIndex(0);
    ASSERT_EQ(env.alerts.Last()->tag, 1001);
    EXPECT_EQ(env.alerts.Last()->title, "The selected file has not been synced to Google Docs.  "
                                        "Are you sure you want to remove this file?");
    env.alerts.PressTagged(1001, 1);
    EXPECT_TRUE(fresh->localFilePath.has_value());
    browser->deleteItemAtIndex(0);
    env.alerts.PressTagged(1001, 0);
    EXPECT_EQ(Titles(*browser), (std::vector<std::string>{"b-edited.doc", "c-plain.doc"}));
    EXPECT_TRUE(
        env.online.fileItemsWithQuery(*account, StoreQuery::ContentIdIs(fresh->contentId)).empty());
    // Two selected, one with edits: the sheet for several; "Yes" clears both.
    browser->setEditing(true, false);
    browser->didSelectRow(1, 0);
    browser->didSelectRow(1, 1);
    EXPECT_EQ(browser->deleteButtonTextForSelection(), "Remove (2)");
    browser->removeSelectedItems();
    ASSERT_EQ(env.alerts.Last()->tag, 1003);
    env.alerts.PressTagged(1003, 0);
    EXPECT_FALSE(edited->localFilePath.has_value());
    EXPECT_FALSE(edited->hasEdits);
    EXPECT_FALSE(edited->cannotBeSynced);
    EXPECT_FALSE(plain->localFilePath.has_value());
    EXPECT_EQ(browser->itemCount(), 2);
    EXPECT_EQ(browser->selectionCount(), 0);
}

TEST_F(GoogleDocsBrowser, AppearanceSynchronisesWhenDueAndPrompts) {
    auto browser = MainView();
    ListView view(*browser);
    env.network.reachable = false;
    browser->viewWillAppear();
    browser->viewDidAppear();
    EXPECT_EQ(env.online.SyncCount(), 0);
    env.network.reachable = true;
    browser->viewDidAppear();
    env.Settle();
    EXPECT_EQ(env.online.SyncCount(), 1);
    EXPECT_FALSE(env.onlineUtils.shouldAccountAutoSync(*account));
    // No first synchronisation per view: later appearances only prompt.
    GDFileRef edited = env.online.AddFile(account, nullptr, "e.doc");
    edited->hasEdits = true;
    env.onlineUtils.setShouldPromptToSync(true);
    browser->viewDidAppear();
    ASSERT_NE(env.alerts.Last(), nullptr);
    EXPECT_EQ(env.alerts.Last()->tag, 1004);
    env.alerts.PressTagged(1004, 1);
    env.Settle();
    EXPECT_EQ(env.online.SyncCount(), 2);
    EXPECT_FALSE(env.onlineUtils.shouldPromptToSync());
    // Edits that cannot be synchronised do not prompt.
    edited->cannotBeSynced = true;
    env.onlineUtils.setShouldPromptToSync(true);
    const size_t shown = env.alerts.Alerts().size();
    browser->viewDidAppear();
    EXPECT_EQ(env.alerts.Alerts().size(), shown);
}

TEST_F(GoogleDocsBrowser, SuspensionStrings) {
    auto browser = MainView();
    ListView view(*browser);
    browser->viewWillAppear();
    browser->didSelectRow(0, 1); // "Starred"
    GoogleDocsViewController* filter = Pushed(view);
    ASSERT_NE(filter, nullptr);
    struct Case {
        const char* what;
        GoogleDocsViewController* browser;
    } cases[] = {{"main view", browser.get()}, {"filter view", filter}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> text = c.browser->suspend();
        ASSERT_TRUE(text.has_value());
        auto restored =
            GoogleDocsViewController::initWithSuspensionStateString(*text, env.services);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->account(), account);
        EXPECT_EQ(restored->predicate(), c.browser->predicate());
        EXPECT_EQ(restored->filesOnly(), c.browser->filesOnly());
        EXPECT_EQ(restored->foldersOnly(), c.browser->foldersOnly());
        EXPECT_EQ(restored->title(), c.browser->title());
        EXPECT_EQ(restored->saveAsLocation(), c.browser->saveAsLocation());
        EXPECT_EQ(restored->numberOfSections(), c.browser->numberOfSections());
        EXPECT_TRUE(restored->editable());
    }
    // An unknown key: one console line, the rest restored.
    std::vector<std::string> log;
    const auto previous = SetConsoleLogSink([&](std::string_view line) { log.emplace_back(line); });
    auto restored =
        GoogleDocsViewController::initWithSuspensionStateString(*filter->suspend() + "\x11"
                                                                                     "colour=blue",
                                                                env.services);
    SetConsoleLogSink(previous);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->title(), "Starred");
    EXPECT_EQ(log.size(), 1u);
    // Refused: a query outside the grammar, a missing account key, a vanished account.
    for (const std::string& text : {std::string("account=ann\x11predicate=1 == 1; DROP TABLE x"),
                                    std::string("predicate=starred == YES"),
                                    std::string("account=zed\x11predicate=type >= 0")})
        EXPECT_EQ(GoogleDocsViewController::initWithSuspensionStateString(text, env.services),
                  nullptr)
            << text;
}

} // namespace google_docs_browser_test
