// The pickers with the program's own browsers (the makers the application registers): the
// desktop and online rows of the file picker and the folder picker's cloud and online stacks
// are made of the real browsers, over fake stores and paired desktops on a temporary home, and
// no page of a picker ever offers pairing.
#include "appbase/cloud-store.h"
#include "appbase/file-utils.h"
#include "appbase/online-store.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "app/files/cloud-account-list.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/files/pickers.h"
#include "app/ui/device-profile.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

namespace picker_browsers_test {

namespace fs = std::filesystem;

/// The controller of the stack's screen at `index`, when it is a picker page.
FileBrowserViewController* PageOf(NavigationStack& stack, size_t index) {
    // dynamic_cast gives null for a null screen as well as for a screen of another type, so
    // callers have to check the result before they use it.
    auto* page = dynamic_cast<PickerPageScreen*>(stack.ScreenAt(index));
    return page != nullptr ? &page->Controller() : nullptr;
}

// Members are built in the order they are declared and destroyed in reverse. The stack is the last
// member, so its screens are destroyed while the stores, files and services they point to still
// exist, and the temporary directory outlives all of them.
struct Home {
    // The constructor hands out addresses of its own members and captures this in the factory, so
    // a Home must stay where it was built.
    Home() {
        fs::create_directories(folders.localFiles);
        fs::create_directories(folders.desktopAccounts);
        // Asking for the pairing screen is counted and yields no screen. A test can then prove
        // that nothing offered pairing by checking that the count is still zero.
        factory.Add(kPairingScreenKind, [this](const ScreenArgs&) {
            ++pairingScreens;
            return std::unique_ptr<Screen>();
        });
        stores.online = &gd;
        stores.onlineUtils = &gdUtils;
        stores.cloud = &cs;
        stores.cloudUtils = &csUtils;

        // These two bundles are locals, but the pointers put in them lead to members of Home,
        // which outlive the constructor. Both use the same factory as the picker, so a pairing
        // request from any of these browsers reaches the counter above.
        LocalBrowserServices local;
        local.browser.factory = &factory;
        local.files.files = &files;
        local.files.defaults = &defaults;
        local.files.preferences = &preferences;
        local.preferences = &preferences;
        AccountScreenServices accounts;
        accounts.browser.factory = &factory;
        accounts.stores = &stores;
        accounts.files = &files;
        accounts.defaults = &defaults;
        services.browser.factory = &factory;
        services.files = &files;
        services.preferences = &preferences;
        services.stores = &stores;
        // The makers come from the application's own function, which is what puts real browsers on
        // the pages. The server getter answers null, so no desktop sync server takes part; the
        // cast gives the lambda a pointer return type instead of std::nullptr_t.
        services.makers = PickerMakersForBrowsers(
            local, [] { return static_cast<IDesktopSyncServer*>(nullptr); }, accounts);
    }
    // Sets up a desktop in three places: the account list in the preferences, a name stored under
    // its key, and a folder on disk. Pair("D1", "Office PC") leaves D1/Reports and D1/a.doc below
    // the desktop accounts folder. A failed ASSERT in here leaves this helper only, not the
    // calling test.
    void Pair(const std::string& key, const std::string& name) {
        ASSERT_TRUE(preferences.AddDTAccountName(key));
        defaults.Set(key, PropertyValue(PropertyValue::Dict{{kPrefDesktopName, name}}));
        const std::string folder = folders.desktopAccounts + "/" + key;
        fs::create_directories(folder + "/Reports");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a browser lists the folder.
        std::ofstream(folder + "/a.doc") << "a";
    }
    FileBrowserViewController* PageAt(size_t index) { return PageOf(stack, index); }
    /// Lets the desktop browsers' indexing runs end before the home goes.
    void JoinDesktopBrowsers() {
        // Index 0 may hold the picker itself, which is no picker page; PageAt gives null for it
        // and the cast below passes the null on, so the loop needs no special start.
        for (size_t at = 0; at < stack.Depth(); ++at) {
            if (auto* local = dynamic_cast<LocalFileBrowserViewController*>(PageAt(at)))
                local->JoinIndexing();
        }
    }

    // Stands first so that the Qt application exists before the members below are built. The comma
    // operator drops whatever the call returns and leaves true for the initialiser.
    bool qtReady = (app_test::EnsureQtApp(), true);
    // Must come before folders, whose paths are derived from it.
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    // Both fake stores share this scheduler, so a single Advance moves the pending work of either
    // one.
    ManualScheduler scheduler;
    FakeOnlineStore gd{scheduler};
    GoogleDocsUtils gdUtils{gd, files, defaults};
    FakeCloudStore cs{scheduler};
    CSUtils csUtils{cs, files, defaults};
    AccountStores stores;
    ScreenFactory factory;
    int pairingScreens = 0;
    PickerServices services;
    FixedDeviceProfile device;
    // Kept last: screens on the stack hold pointers into the members above and have to go first.
    NavigationStack stack{device};
};

struct DesktopRowCase {
    const char* name;
    // How many desktops to pair, taken from the front of the test's list. That list has two
    // entries and is indexed without a check, so the value must stay between 0 and 2.
    int paired;
    /// The desktop whose root the row opens; empty: the list of desktops.
    std::string opens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DesktopRowCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DesktopRowCase& c, std::ostream* out) {
    *out << c.name;
}

class FilePickerDesktopRow : public ::testing::TestWithParam<DesktopRowCase> {};

// The file picker shows every file, so nothing but being in a picker keeps the desktop list
// from offering pairing when no desktop is paired.
TEST_P(FilePickerDesktopRow, OpensTheDesktopBrowserWithoutOfferingPairing) {
    const DesktopRowCase& c = GetParam();
    Home home;
    // The order counts: with one desktop paired it is D1, which is the id the "One" case expects
    // to be opened.
    const std::vector<std::pair<std::string, std::string>> desktops = {{"D1", "Office PC"},
                                                                       {"D2", "Laptop"}};
    for (int i = 0; i < c.paired; ++i)
        home.Pair(desktops[size_t(i)].first, desktops[size_t(i)].second);
    auto owned = std::make_unique<FilePickerViewController>(home.services);
    // The stack takes ownership at Push, so the raw pointer is kept for later calls. It stays
    // valid because the picker is the bottom screen, which PopToRoot leaves in place.
    FilePickerViewController* picker = owned.get();
    home.stack.Push(std::move(owned), false);
    picker->selectRow(FileSourcesPickerViewController::kDesktopFilesRow);
    ASSERT_EQ(home.stack.Depth(), 2u);
    auto* desktop = dynamic_cast<DesktopFileBrowserViewController*>(home.PageAt(1));
    ASSERT_NE(desktop, nullptr);
    // The list of desktops and the root of a single desktop are the same class; the id tells them
    // apart, being empty for the list.
    EXPECT_EQ(desktop->desktopId(), c.opens);
    EXPECT_FALSE(desktop->foldersOnly());
    EXPECT_FALSE(desktop->editable());
    EXPECT_EQ(desktop->fileBrowserDelegate(), picker);
    if (c.paired == 2) {
        // A desktop of the list opens its root as another page of the picker.
        int row = -1;
        // The row is found by the folder name in its path, so the test does not depend on how the
        // list sorts D1 and D2. If D2 is missing, row stays -1 and the assertion below stops the
        // test before the tap.
        for (int at = 0; at < desktop->data()->itemCount(); ++at) {
            if (fs::path(desktop->data()->localFilePathAtIndex(at)).filename() == "D2")
                row = at;
        }
        ASSERT_GE(row, 0);
        desktop->selectedItemAtIndexPath(0, row);
        ASSERT_EQ(home.stack.Depth(), 3u);
        auto* root = dynamic_cast<DesktopFileBrowserViewController*>(home.PageAt(2));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->desktopId(), "D2");
        // The title is the name stored by Pair, while the id and the folder keep the key: "Laptop"
        // against "D2".
        EXPECT_EQ(root->title(), "Laptop");
        EXPECT_EQ(root->fileBrowserDelegate(), picker);
    }
    // Back on the list and in again: still nothing offered.
    home.stack.PopToRoot(false);
    picker->selectRow(FileSourcesPickerViewController::kDesktopFilesRow);
    // The picker plus one page again. With two desktops the stack was three deep before the pop,
    // so this also shows that the old pages are gone.
    EXPECT_EQ(home.stack.Depth(), 2u);
    EXPECT_EQ(home.pairingScreens, 0);
    home.JoinDesktopBrowsers();
}

// With exactly one desktop the list is skipped and D1 opens at once; with none or with two the row
// leads to the list, hence the empty id. The case names become part of the test names, so they
// must be plain alphanumeric words.
INSTANTIATE_TEST_SUITE_P(Paired, FilePickerDesktopRow,
                         ::testing::Values(DesktopRowCase{"None", 0, ""},
                                           DesktopRowCase{"One", 1, "D1"},
                                           DesktopRowCase{"Two", 2, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

class PickedFiles : public FilePickerViewControllerDelegate {
public:
    void filePickerDidPickFileAtPath(FilePickerViewController&, const std::string& path) override {
        picked.push_back(path);
    }
    void filePickerCancelled(FilePickerViewController&) override {}
    std::vector<std::string> picked;
};

// The online row: the account list, then each kind of account's own browser on its root; a
// downloaded file tapped there goes to the picker's delegate and opens nothing.
TEST(FilePickerOnlineRow, OpensTheAccountListAndEachAccountsBrowser) {
    Home home;
    int viewers = 0;
    // Counts requests for the Word viewer. It has to be registered before the tap on report.doc,
    // because the final check relies on this count.
    home.factory.Add(ScreenKinds::kWordViewer, [&viewers](const ScreenArgs&) {
        ++viewers;
        return std::unique_ptr<Screen>();
    });
    const auto ann = home.gd.AddAccount("ann");
    home.gd.AddFolder(ann, nullptr, "Outer", "o1");
    const auto box = home.cs.AddAccount("bob", kCSAccountDropbox);
    home.cs.AddFolder(box, nullptr, "A", "idA");
    const CSFileRef report = home.cs.AddFile(box, nullptr, "report.doc", 1);
    // The record is marked as downloaded and the file is written at the path the store's utilities
    // compute for it, so record and disk agree that the document is local.
    report->isDownloaded = true;
    const std::string reportPath = home.csUtils.absolutePathForObject(*box, *report);
    // An output stream does not create missing directories, and opening it would fail without an
    // exception.
    fs::create_directories(fs::path(reportPath).parent_path());
    std::ofstream(reportPath) << "r";
    PickedFiles delegate;
    auto owned = std::make_unique<FilePickerViewController>(home.services, &delegate);
    FilePickerViewController* picker = owned.get();
    home.stack.Push(std::move(owned), false);
    picker->selectRow(FileSourcesPickerViewController::kOnlineFilesRow);
    ASSERT_EQ(home.stack.Depth(), 2u);
    auto* list = dynamic_cast<CloudAccountListViewController*>(home.PageAt(1));
    ASSERT_NE(list, nullptr);
    list->ReadAccounts();
    ASSERT_EQ(list->onlineAccounts().size(), 1u);
    ASSERT_EQ(list->cloudAccounts().size(), 1u);

    // Online accounts come before cloud accounts in this section: row 0 is ann, and row 1, tapped
    // further down, is bob.
    list->selectedItemAtIndexPath(list->filesSectionNumber(), 0);
    ASSERT_EQ(home.stack.Depth(), 3u);
    auto* online = dynamic_cast<GoogleDocsViewController*>(home.PageAt(2));
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->account(), ann);
    EXPECT_EQ(online->predicate(), StoreQuery::ParentIs(std::nullopt));
    EXPECT_EQ(online->fileBrowserDelegate(), picker);

    // Returns to the account list so that the next tap again makes a stack of three. The online
    // browser is destroyed here, so its pointer must not be used afterwards.
    home.stack.Pop(false);
    list->selectedItemAtIndexPath(list->filesSectionNumber(), 1);
    ASSERT_EQ(home.stack.Depth(), 3u);
    auto* cloud = dynamic_cast<CloudFileBrowserViewController*>(home.PageAt(2));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->account(), box);
    EXPECT_EQ(cloud->folderId(), std::nullopt);
    EXPECT_EQ(cloud->fileBrowserDelegate(), picker);
    home.scheduler.Advance(100000); // the first appearance's synchronisation ends
    cloud->refreshItems();
    // Folder A lies in the same root, so the document is looked up by name and not assumed to be
    // at a fixed row.
    int row = -1;
    for (size_t at = 0; at < cloud->items().size(); ++at) {
        if (cloud->items()[at].name == "report.doc")
            row = int(at);
    }
    ASSERT_GE(row, 0);
    cloud->selectedItemAtIndexPath(cloud->filesSectionNumber(), row);
    // Compares the whole vector, so a second report of the same tap would fail too.
    EXPECT_EQ(delegate.picked, std::vector<std::string>{reportPath});
    EXPECT_EQ(home.stack.Depth(), 3u);
    EXPECT_EQ(viewers, 0);
    EXPECT_EQ(home.pairingScreens, 0);
}

/// What one page of a folder picker's stack shows.
struct Page {
    // Decides which browser class the page is cast to, and with it which of the fields below are
    // compared.
    enum Kind { AccountList, Online, Cloud } kind;
    // No value means the root of the account; for the account list it is not compared at all.
    std::optional<std::string> folderId;
    std::string saveAs; // empty: no Select
    std::string title;  // online pages
};

// The folder picker's stacks for a cloud and an online folder, each two levels deep.
TEST(FolderPickerStores, StacksAreMadeOfTheAccountBrowsers) {
    Home home;
    const auto ann = home.gd.AddAccount("ann");
    const auto outer = home.gd.AddFolder(ann, nullptr, "Outer", "o1");
    home.gd.AddFolder(ann, outer, "Inner", "i1");
    const auto box = home.cs.AddAccount("bob", kCSAccountDropbox);
    const auto a = home.cs.AddFolder(box, nullptr, "A", "idA");
    const auto b = home.cs.AddFolder(box, a, "B", "idB");
    const std::string annBase = home.gdUtils.basePathForAccount(*ann);
    const std::string bobRoot = home.csUtils.baseFilePathForAccount(*box);
    const std::string aPath = home.csUtils.absolutePathForObject(*box, *a);
    const std::string bPath = home.csUtils.absolutePathForObject(*box, *b);
    ASSERT_FALSE(bPath.empty());

    // Pages are listed from the bottom up, without the picker below them. The online paths are
    // flat: Inner is annBase/i1 although its parent is Outer, so the page for o1 can come only
    // from the store's records, not from the path.
    const struct {
        std::string path;
        std::vector<Page> pages;
    } cases[] = {
        {bPath,
         {{Page::AccountList, {}, "", ""},
          {Page::Cloud, std::nullopt, bobRoot, ""},
          {Page::Cloud, "idA", aPath, ""},
          {Page::Cloud, "idB", bPath, ""}}},
        {annBase + "/i1",
         {{Page::AccountList, {}, "", ""},
          {Page::Online, std::nullopt, annBase, "ann"},
          {Page::Online, "o1", annBase + "/o1", "Outer"},
          {Page::Online, "i1", annBase + "/i1", "Inner"}}},
    };
    // As the program registers it: the stack rules read the stores given.
    RegisterPickerScreens(home.factory, home.services);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new stack for each case, so the pages of one case cannot count towards the depth of
        // the next.
        NavigationStack stack{home.device};
        stack.Push(home.factory.Make(kFolderPickerScreenKind, ScreenArgs{c.path, 0}), false);
        // The extra one is the folder picker at index 0. This has to be an ASSERT, since the loop
        // below indexes the stack by the expected pages.
        ASSERT_EQ(stack.Depth(), c.pages.size() + 1);
        for (size_t at = 0; at < c.pages.size(); ++at) {
            SCOPED_TRACE(at);
            const Page& want = c.pages[at];
            FileBrowserViewController* shown = PageOf(stack, at + 1);
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->foldersOnly());
            EXPECT_FALSE(shown->editable());
            // PageOf has just returned a controller for this index, so the same cast cannot give
            // null here.
            auto* page = dynamic_cast<PickerPageScreen*>(stack.ScreenAt(at + 1));
            EXPECT_EQ(page->RightBarItems().size(), want.saveAs.empty() ? 0u : 1u);
            switch (want.kind) {
            case Page::AccountList:
                EXPECT_NE(dynamic_cast<CloudAccountListViewController*>(shown), nullptr);
                break;
            case Page::Online: {
                auto* online = dynamic_cast<GoogleDocsViewController*>(shown);
                ASSERT_NE(online, nullptr);
                EXPECT_EQ(online->account(), ann);
                EXPECT_EQ(online->predicate(), StoreQuery::ParentIs(want.folderId));
                EXPECT_EQ(online->saveAsLocation(), want.saveAs);
                EXPECT_EQ(online->title(), want.title);
                break;
            }
            case Page::Cloud: {
                auto* cloud = dynamic_cast<CloudFileBrowserViewController*>(shown);
                ASSERT_NE(cloud, nullptr);
                EXPECT_EQ(cloud->account(), box);
                EXPECT_EQ(cloud->folderId(), want.folderId);
                EXPECT_EQ(cloud->saveAsLocation(), want.saveAs);
                break;
            }
            }
            // The account list has no folder of its own and is left out. For the others the path
            // on disk must equal the location offered for saving.
            if (!want.saveAs.empty()) {
                EXPECT_EQ(shown->localFileSystemPath(), want.saveAs);
            }
        }
    }
    EXPECT_EQ(home.pairingScreens, 0);
}

// An entry naming an account the stores do not have makes no page.
TEST(FolderPickerStores, AnAccountNoLongerThereMakesNoPage) {
    Home home;
    // The entries are written by hand and given straight to MakePage, because the path rules would
    // not produce them for an unknown account. This Home has no accounts at all, so both lookups
    // fail.
    const PickerStackEntry missing[] = {
        {PickerStackEntry::Kind::OnlineFolder,
         home.folders.userDocuments + "/gdocs/zed",
         "zed",
         "zed",
         {}},
        {PickerStackEntry::Kind::CloudFolder,
         home.folders.userDocuments + "/CS/1 - nobody files",
         {},
         "nobody",
         {}},
    };
    FilePickerViewController picker(home.services);
    for (const PickerStackEntry& entry : missing)
        EXPECT_EQ(picker.MakePage(entry), nullptr);
}

} // namespace picker_browsers_test
