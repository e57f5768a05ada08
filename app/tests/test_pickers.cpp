// The file and folder pickers: the folder picker's pre-built stacks as a table over fake
// stores, Select only on browsers that accept saving, and the file picker reporting a tapped
// file from every source without opening it, on a real navigation stack.
#include "app/files/pickers.h"
#include "app/ui/device-profile.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "appbase/cloud-store.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/online-store.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "sync/net/redaction.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace pickers_test {

namespace fs = std::filesystem;
using Kind = PickerStackEntry::Kind;

// Namespace constants are initialised from top to bottom within a file, so the two strings below
// may read kFolders only because they follow it. The tests using these paths compare strings and
// create nothing under /h.
const AppFolders kFolders = AppFolders::FromLocalFiles("/h/Documents");
const std::string kUser = kFolders.userDocuments;
const std::string kDesktops = kFolders.desktopAccounts;

/// An online store of one account "ann" whose folders are F1 > F2 and a document D in F2.
class FakeOnline : public IPickerOnlineStore {
public:
    std::string BasePath() const override { return kUser + "/gdocs"; }
    // Set by each case and independent of HasAccount: a case can claim two accounts while "ann"
    // remains the one name the store knows.
    size_t AccountCount() const override { return accounts; }
    bool HasAccount(const std::string& user) const override { return user == "ann"; }
    std::string BasePathForAccount(const std::string& user) const override {
        return BasePath() + "/" + user;
    }
    // Component 0 is the "gdocs" folder. For kUser + "/gdocs/ann/F2" component 1 is "ann" and
    // component 2, the folder id, is "F2".
    std::string UsernameForPath(const std::string& path) const override {
        return Component(path, 1);
    }
    std::string FolderIdForPath(const std::string& path) const override {
        return Component(path, 2);
    }
    // The chain runs from the innermost folder outwards, the reverse of the order in which the
    // pages are stacked.
    std::vector<Folder> FolderChain(const std::string& user, const std::string& id) const override {
        if (user != "ann")
            return {};
        // D is a document, so its chain starts with the folder that holds it. Asking for D or for
        // F2 therefore gives the same pages.
        if (id == "F2" || id == "D")
            return {{"F2", "Inner"}, {"F1", "Outer"}};
        // The innermost id contains a path separator and dots. The matching case expects the stack
        // to end at F1, without a page for this id.
        if (id == "BAD")
            return {{"../x", "Evil"}, {"F1", "Outer"}};
        if (id == "F1")
            return {{"F1", "Outer"}};
        // Reached for an unknown id and also for the empty id of an account's root path, where the
        // root page alone is expected.
        return {};
    }
    // Returns the n-th path component below the user-documents folder, counted from 0, or an empty
    // string when the path has fewer. It cuts by length and does not compare the prefix, so the
    // caller must pass a path that really lies under kUser.
    static std::string Component(const std::string& path, int n) {
        // The extra one skips the slash after the prefix. The min keeps a shorter path, such as
        // kUser itself, from making substr throw std::out_of_range; the rest is then empty.
        std::string rest = path.substr(std::min(path.size(), kUser.size() + 1));
        for (int i = 0; i < n; ++i) {
            const size_t slash = rest.find('/');
            if (slash == std::string::npos)
                return {};
            rest = rest.substr(slash + 1);
        }
        // Without a further slash find gives npos, and substr then returns the whole rest, which
        // is right for the last component.
        return rest.substr(0, rest.find('/'));
    }
    size_t accounts = 1;
};

/// A cloud store of one account "box" with folders A > B.
class FakeCloud : public IPickerCloudStore {
public:
    std::string BasePath() const override { return kUser + "/CS"; }
    size_t AccountCount() const override { return accounts; }
    // Returns false and leaves location untouched when the path is not in the account's folder.
    // Otherwise it fills in the account and the folders from the innermost outwards, as the online
    // chain does.
    bool ParsePath(const std::string& path, Location* location) const override {
        const std::string root = BasePath() + "/0 - box files";
        if (!FileUtils::PathIsInside(path, root))
            return false;
        location->accountId = "box";
        location->accountRoot = root;
        // The deeper folder is tested first, because a path in A/B is inside A as well. With the
        // order swapped, B would never be found. The folder's own path counts as inside it, which
        // the case ending in /A/B depends on.
        if (FileUtils::PathIsInside(path, root + "/A/B"))
            location->folders = {{"idB", root + "/A/B"}, {"idA", root + "/A"}};
        else if (FileUtils::PathIsInside(path, root + "/A"))
            location->folders = {{"idA", root + "/A"}};
        // For a path in the account but in neither folder, folders stays as the caller passed it
        // and the account root is still reported.
        return true;
    }
    size_t accounts = 0;
};

// One row of the rule table: a path and the number of desktops and accounts go in, the expected
// pages and whether a message is logged come out.
struct StackCase {
    const char* name;
    std::string path;
    // A list of desktops is put at the bottom only when there is more than one. The same path
    // D1/Reports gives two entries with one desktop and three with two.
    size_t desktops;
    // Online and cloud accounts are added up for the account list: it appears when the sum is
    // above one, so one of each kind is enough, while a single account opens directly on its root.
    size_t onlineAccounts;
    size_t cloudAccounts;
    // Entries from the bottom page to the top one. DesktopDots shows how a path is walked: from
    // D1/../../x//. the dot parts and the empty part are dropped, which leaves D1 and D1/x.
    std::vector<PickerStackEntry> expected;
    // Tells two empty results apart. A path in a known store with an unknown account gives no
    // pages silently, while a base folder that belongs to no source also writes the message.
    bool logsUnknown;
};

class FolderPickerStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(FolderPickerStack, BuildsTheScreensDownToTheFolder) {
    const StackCase& c = GetParam();
    FileUtils files(kFolders);
    FakeOnline online;
    online.accounts = c.onlineAccounts;
    FakeCloud cloud;
    cloud.accounts = c.cloudAccounts;
    // The environment holds addresses of the locals above, so they have to live until the stack
    // has been computed.
    PickerStackEnvironment env{&files, c.desktops, &online, &cloud};
    // The capture must exist before the call below, or the message would be missed.
    ConsoleCapture log;
    EXPECT_EQ(FolderPickerStackForPath(c.path, env), c.expected);
    const auto lines = log.Lines();
    // The log masks the passwords of accounts set up earlier in this process (tests of other
    // screens add some), so the line is looked for as the log would write it.
    const std::string unknown = RedactText("Unrecognized base folder path!");
    const bool logged = std::find(lines.begin(), lines.end(), unknown) != lines.end();
    // Compared in both directions, so a message in a case that expects none fails as well. The
    // captured lines are printed with the failure.
    EXPECT_EQ(logged, c.logsUnknown) << ::testing::PrintToString(lines);
}

// The root folder of the account that FakeOnline knows. kBox below has to match the root spelled
// out in FakeCloud::ParsePath, or the cloud cases would find no account.
const std::string kGdocs = kUser + "/gdocs/ann";
const std::string kBox = kUser + "/CS/0 - box files";

// The fields of an entry are kind, path, title, account and folder id. Local paths yield just the
// local root however deep they go, whereas desktop, online and cloud paths yield a page for each
// level. Cloud entries carry no title. An online root takes the account name as title and has no
// folder id.
INSTANTIATE_TEST_SUITE_P(
    Rules, FolderPickerStack,
    ::testing::Values(
        StackCase{"LocalSubfolder",
                  "/h/Documents/Reports/2026",
                  0,
                  0,
                  0,
                  {{Kind::LocalRoot, "/h/Documents", {}, {}, {}}},
                  false},
        // A sibling whose name only starts like the user-documents folder is local.
        StackCase{"LocalLookalike",
                  "/h/Documents/.hidden2/x",
                  0,
                  0,
                  0,
                  {{Kind::LocalRoot, "/h/Documents", {}, {}, {}}},
                  false},
        StackCase{"DesktopOne",
                  kDesktops + "/D1/Reports",
                  1,
                  0,
                  0,
                  {{Kind::DesktopFolder, kDesktops + "/D1", {}, {}, {}},
                   {Kind::DesktopFolder, kDesktops + "/D1/Reports", {}, {}, {}}},
                  false},
        StackCase{"DesktopTwo",
                  kDesktops + "/D1/Reports",
                  2,
                  0,
                  0,
                  {{Kind::DesktopList, {}, {}, {}, {}},
                   {Kind::DesktopFolder, kDesktops + "/D1", {}, {}, {}},
                   {Kind::DesktopFolder, kDesktops + "/D1/Reports", {}, {}, {}}},
                  false},
        // Dot components never take the walk out of the desktop accounts folder.
        StackCase{"DesktopDots",
                  kDesktops + "/D1/../../x//.",
                  1,
                  0,
                  0,
                  {{Kind::DesktopFolder, kDesktops + "/D1", {}, {}, {}},
                   {Kind::DesktopFolder, kDesktops + "/D1/x", {}, {}, {}}},
                  false},
        StackCase{"OnlineChain",
                  kGdocs + "/F2",
                  0,
                  1,
                  0,
                  {{Kind::OnlineFolder, kGdocs, "ann", "ann", {}},
                   {Kind::OnlineFolder, kGdocs + "/F1", "Outer", "ann", "F1"},
                   {Kind::OnlineFolder, kGdocs + "/F2", "Inner", "ann", "F2"}},
                  false},
        StackCase{"OnlineDocumentGivesItsFolder",
                  kGdocs + "/D",
                  0,
                  1,
                  1,
                  {{Kind::AccountList, {}, {}, {}, {}},
                   {Kind::OnlineFolder, kGdocs, "ann", "ann", {}},
                   {Kind::OnlineFolder, kGdocs + "/F1", "Outer", "ann", "F1"},
                   {Kind::OnlineFolder, kGdocs + "/F2", "Inner", "ann", "F2"}},
                  false},
        StackCase{
            "OnlineRoot",
            kGdocs,
            0,
            2,
            0,
            {{Kind::AccountList, {}, {}, {}, {}}, {Kind::OnlineFolder, kGdocs, "ann", "ann", {}}},
            false},
        // An identifier that is not a plain name never becomes a path.
        StackCase{"OnlineHostileId",
                  kGdocs + "/BAD",
                  0,
                  1,
                  0,
                  {{Kind::OnlineFolder, kGdocs, "ann", "ann", {}},
                   {Kind::OnlineFolder, kGdocs + "/F1", "Outer", "ann", "F1"}},
                  false},
        StackCase{"OnlineUnknownAccount", kUser + "/gdocs/bob/F1", 0, 1, 0, {}, false},
        StackCase{"CloudTwoDeep",
                  kBox + "/A/B",
                  0,
                  0,
                  1,
                  {{Kind::CloudFolder, kBox, {}, "box", {}},
                   {Kind::CloudFolder, kBox + "/A", {}, "box", "idA"},
                   {Kind::CloudFolder, kBox + "/A/B", {}, "box", "idB"}},
                  false},
        StackCase{"CloudWithOnlineAccount",
                  kBox + "/A",
                  0,
                  1,
                  1,
                  {{Kind::AccountList, {}, {}, {}, {}},
                   {Kind::CloudFolder, kBox, {}, "box", {}},
                   {Kind::CloudFolder, kBox + "/A", {}, "box", "idA"}},
                  false},
        StackCase{"CloudNoAccount", kUser + "/CS/1 - nobody files", 0, 0, 1, {}, false},
        StackCase{"Unknown", kUser + "/Temp", 1, 1, 1, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The rules over the stores' own records (the fakes with the real path utilities).
TEST(FolderPickerStores, OnlineAndCloudChainsFromTheRecords) {
    testsupport::ScopedDir dir;
    const AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files(folders);
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    FakeOnlineStore gd(scheduler);
    GoogleDocsUtils gdUtils(gd, files, defaults);
    const auto ann = gd.AddAccount("ann");
    const auto outer = gd.AddFolder(ann, nullptr, "Outer", "o1");
    const auto inner = gd.AddFolder(ann, outer, "Inner", "i1");
    // Placed in Inner, so a path ending in d1 must lead to the pages for Outer and Inner and to
    // none for the document itself.
    gd.AddFile(ann, inner, "Doc", kGDFileWordProcessing, "d1");
    FakeCloudStore cs(scheduler);
    CSUtils csUtils(cs, files, defaults);
    const auto box = cs.AddAccount("bob", kCSAccountDropbox);
    const auto a = cs.AddFolder(box, nullptr, "A", "idA");
    const auto b = cs.AddFolder(box, a, "B", "idB");
    AccountStores stores;
    stores.online = &gd;
    stores.onlineUtils = &gdUtils;
    stores.cloud = &cs;
    stores.cloudUtils = &csUtils;

    // These adapters answer the picker's two store interfaces from the store records. They take
    // the place of the hand-written FakeOnline and FakeCloud, so the parent links made above now
    // decide the chains.
    OnlinePickerStore online(gd, gdUtils);
    CloudPickerStore cloud(cs, csUtils);
    // No desktops, and one account of each kind: two accounts in all, which is why both expected
    // stacks begin with the account list.
    PickerStackEnvironment env{&files, 0, &online, &cloud};
    const std::string annBase = gdUtils.basePathForAccount(*ann);
    // A document's id gives its folder; two accounts together bring the account list.
    EXPECT_EQ(FolderPickerStackForPath(annBase + "/d1", env),
              (std::vector<PickerStackEntry>{
                  {Kind::AccountList, {}, {}, {}, {}},
                  {Kind::OnlineFolder, annBase, "ann", "ann", {}},
                  {Kind::OnlineFolder, annBase + "/o1", "Outer", "ann", "o1"},
                  {Kind::OnlineFolder, annBase + "/i1", "Inner", "ann", "i1"}}));
    const std::string bobRoot = csUtils.baseFilePathForAccount(*box);
    const std::string bPath = csUtils.absolutePathForObject(*box, *b);
    // An empty path would turn the comparison below into a test of something else, so the test
    // stops here.
    ASSERT_FALSE(bPath.empty());
    EXPECT_EQ(FolderPickerStackForPath(bPath, env),
              (std::vector<PickerStackEntry>{
                  {Kind::AccountList, {}, {}, {}, {}},
                  {Kind::CloudFolder, bobRoot, {}, "bob", {}},
                  {Kind::CloudFolder, csUtils.absolutePathForObject(*box, *a), {}, "bob", "idA"},
                  {Kind::CloudFolder, bPath, {}, "bob", "idB"}}));

    // Registration answers through the program's stores.
    ScreenFactory factory;
    // The page makers are left unset. That is enough because the picker is never pushed on a stack
    // here; only its computed entries are read.
    PickerServices services;
    services.files = &files;
    services.stores = &stores;
    app_test::EnsureQtApp();
    RegisterPickerScreens(factory, services);
    auto screen = factory.Make(kFolderPickerScreenKind, ScreenArgs{bPath, 0});
    auto* picker = dynamic_cast<FolderPickerViewController*>(screen.get());
    ASSERT_NE(picker, nullptr);
    // The account list, bob's root, A and B: the same four entries as above, now reached through
    // the registered screen.
    EXPECT_EQ(picker->stack().size(), 4u);
}

// --- Pickers on a navigation stack ------------------------------------------------------------

/// A browser of any source: opens through the gate (recorded), saves where told.
class SourceBrowser : public FileBrowserViewController {
public:
    // The path serves as title and as location at once, and the flag decides whether the picker
    // may offer Select on this page.
    SourceBrowser(const FileBrowserServices& services, std::string path, bool saves)
        : FileBrowserViewController(services), m_path(std::move(path)), m_saves(saves) {}
    std::string title() const override { return m_path; }
    bool canSaveHere() const override { return m_saves; }
    std::string localFileSystemPath() const override { return m_path; }
    // Ignores which row was tapped and asks the gate about a fixed file below its path, so a
    // browser made with "desktops" asks for "desktops/doc.doc". The counter rises only when the
    // gate lets the browser open the file itself.
    void selectedItemAtIndexPath(int, int) override {
        if (FileBrowserMayOpenFile(fileBrowserDelegate(), *this, m_path + "/doc.doc"))
            ++opened;
    }
    int opened = 0;

private:
    std::string m_path;
    bool m_saves;
};

// Keeps the paths in the order of the taps, so one comparison at the end of a test covers both the
// files and their sequence.
class RecordingFileDelegate : public FilePickerViewControllerDelegate {
public:
    void filePickerDidPickFileAtPath(FilePickerViewController&, const std::string& path) override {
        picked.push_back(path);
    }
    void filePickerCancelled(FilePickerViewController&) override { ++cancelled; }
    std::vector<std::string> picked;
    int cancelled = 0;
};

class RecordingFolderDelegate : public FolderPickerDelegate {
public:
    // The reporting screen is ignored; the tests compare just the folders and their order.
    void folderPickerDidSelectFolder(Screen*, const std::string& folder) override {
        selected.push_back(folder);
    }
    std::vector<std::string> selected;
};

// The services and lambdas point into this object, so it must not be moved. The stack is declared
// after what its screens use and is therefore destroyed before it.
struct Rig {
    Rig() {
        app_test::EnsureQtApp();
        // The local root gets one file and one folder, and Reports a single file, so the tests can
        // find each by type or take row 0. The directories must exist before the streams below can
        // create files in them.
        fs::create_directories(folders.localFiles + "/Reports");
        std::ofstream(folders.localFiles + "/a.doc") << "a";
        std::ofstream(folders.localFiles + "/Reports/b.doc") << "b";
        // The viewer is counted and not made. A file that slipped past the picker would show up as
        // a count above zero.
        factory.Add(ScreenKinds::kWordViewer, [this](const ScreenArgs&) {
            ++viewersMade;
            return std::unique_ptr<Screen>();
        });
        services.browser.factory = &factory;
        services.files = &files;
        services.preferences = &preferences;
        local.files.files = &files;
        local.files.defaults = &defaults;
        services.makers.local = [this](const FileBrowserServices& browser,
                                       const std::string& folder) {
            // A copy is changed, so the shared member keeps its own browser services. The
            // replacement hands the page the services that the picker passed for it.
            LocalBrowserServices inPicker = local;
            inPicker.browser = browser;
            return std::make_unique<LocalFileBrowserViewController>(folder, inPicker);
        };
        // The two lists are made with saving off and the desktop folder with saving on. The folder
        // picker tests rely on this difference to see where Select appears.
        services.makers.desktopList = [](const FileBrowserServices& browser) {
            return std::make_unique<SourceBrowser>(browser, "desktops", false);
        };
        services.makers.desktopFolder = [](const FileBrowserServices& browser,
                                           const std::string& folder) {
            return std::make_unique<SourceBrowser>(browser, folder, true);
        };
        services.makers.accountList = [](const FileBrowserServices& browser) {
            return std::make_unique<SourceBrowser>(browser, "accounts", false);
        };
    }
    // First: the widgets below need the application.
    bool qtReady = (app_test::EnsureQtApp(), true);
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    ScreenFactory factory;
    LocalBrowserServices local;
    PickerServices services;
    FixedDeviceProfile device;
    NavigationStack stack{device};
    int viewersMade = 0;
};

// Gives null for a screen that is no picker page. The tests dereference the result at once, so
// they check the depth of the stack first.
PickerPageScreen* PageAt(NavigationStack& stack, size_t index) {
    return dynamic_cast<PickerPageScreen*>(stack.ScreenAt(index));
}

std::vector<std::string> Titles(const std::vector<BarItem>& items) {
    std::vector<std::string> titles;
    for (const BarItem& item : items)
        titles.push_back(item.title);
    return titles;
}

TEST(FilePicker, ReportsTheTappedFileOfEverySourceAndOpensNothing) {
    Rig rig;
    RecordingFileDelegate delegate;
    auto owned = std::make_unique<FilePickerViewController>(rig.services, &delegate);
    FilePickerViewController* picker = owned.get();
    rig.stack.Push(std::move(owned), false);
    EXPECT_EQ(Titles(picker->RightBarItems()), std::vector<std::string>{"Cancel"});

    // Local files: a file at the root, then one in a subfolder the browser pushed itself.
    picker->selectRow(FileSourcesPickerViewController::kLocalFilesRow);
    ASSERT_EQ(rig.stack.Depth(), 2u);
    // A cast to a reference throws std::bad_cast when the page has another type, so no null check
    // is needed afterwards.
    auto& root = dynamic_cast<LocalFileBrowserViewController&>(PageAt(rig.stack, 1)->Controller());
    EXPECT_FALSE(root.editable());
    EXPECT_EQ(Titles(PageAt(rig.stack, 1)->RightBarItems()), std::vector<std::string>{"Cancel"});
    // Called by hand before the rows are read, here and again for the subfolder page.
    root.viewWillAppear();
    int fileRow = -1, folderRow = -1;
    // The conditional yields one of the two variables itself, and the row number is assigned to
    // that one. Whatever is not a file counts as the folder, which holds for the tree made by Rig.
    for (int row = 0; row < root.data()->itemCount(); ++row) {
        (root.data()->itemTypeAtIndex(row) == kFileItemFile ? fileRow : folderRow) = row;
    }
    ASSERT_GE(fileRow, 0);
    ASSERT_GE(folderRow, 0);
    // This tap must push nothing: the depth of three checked below is accounted for by the folder
    // tap alone.
    root.selectedItemAtIndexPath(0, fileRow);
    root.selectedItemAtIndexPath(0, folderRow);
    ASSERT_EQ(rig.stack.Depth(), 3u);
    auto& sub = dynamic_cast<LocalFileBrowserViewController&>(PageAt(rig.stack, 2)->Controller());
    // The subfolder page was pushed by the browser and not by the picker, yet it has to carry the
    // same Cancel button.
    EXPECT_EQ(Titles(PageAt(rig.stack, 2)->RightBarItems()), std::vector<std::string>{"Cancel"});
    sub.viewWillAppear();
    sub.selectedItemAtIndexPath(0, 0);

    // Desktop and online files: their browsers ask the picker too.
    rig.stack.PopToRoot(false);
    for (int row : {FileSourcesPickerViewController::kDesktopFilesRow,
                    FileSourcesPickerViewController::kOnlineFilesRow}) {
        picker->selectRow(row);
        ASSERT_EQ(rig.stack.Depth(), 2u);
        auto& browser = dynamic_cast<SourceBrowser&>(PageAt(rig.stack, 1)->Controller());
        browser.selectedItemAtIndexPath(0, 0);
        // The gate refused the file, since it went to the delegate instead; the picked list below
        // shows the path it was asked about.
        EXPECT_EQ(browser.opened, 0);
        rig.stack.PopToRoot(false);
    }
    EXPECT_EQ(delegate.picked, (std::vector<std::string>{rig.folders.localFiles + "/a.doc",
                                                         rig.folders.localFiles + "/Reports/b.doc",
                                                         "desktops/doc.doc", "accounts/doc.doc"}));
    EXPECT_EQ(rig.viewersMade, 0);

    // Cancel is the sole item on the right, as checked at the start, so index 0 is safe to use.
    picker->RightBarItems()[0].action();
    EXPECT_EQ(delegate.cancelled, 1);
}

TEST(FilePicker, AnUnknownRowPushesNothingAndLogs) {
    Rig rig;
    auto owned = std::make_unique<FilePickerViewController>(rig.services);
    FilePickerViewController* picker = owned.get();
    rig.stack.Push(std::move(owned), false);
    // Starts after the push, so the exact comparison below sees just what selectRow writes.
    ConsoleCapture log;
    // Row 3 matches none of the three sources.
    picker->selectRow(3);
    EXPECT_EQ(rig.stack.Depth(), 1u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Unknown Source Cell"});
    // The same row can still be drawn: its cell shows the message as text.
    EXPECT_EQ(picker->Cell(TableIndex{0, 3}).text, "Unknown Source Cell");
}

TEST(FolderPicker, PrebuiltDesktopStackCarriesSelectWhereSavingIsAllowed) {
    Rig rig;
    // Two desktops are needed to bring the desktop list into the stack. Their folders are not
    // created, because the browsers made by Rig for desktops never read the disk.
    ASSERT_TRUE(rig.preferences.AddDTAccountName("D1"));
    ASSERT_TRUE(rig.preferences.AddDTAccountName("D2"));
    const std::string reports = rig.folders.desktopAccounts + "/D1/Reports";
    RecordingFolderDelegate delegate;
    auto owned = std::make_unique<FolderPickerViewController>(reports, rig.services);
    FolderPickerViewController* picker = owned.get();
    // Set while the picker is still off the stack, so it is in place before any Select button can
    // be pressed.
    picker->setFolderPickerDelegate(&delegate);
    rig.stack.Push(std::move(owned), false);
    // Source list, desktop list, the desktop's root, Reports.
    ASSERT_EQ(rig.stack.Depth(), 4u);
    EXPECT_EQ(picker->ScreenTitle(), "Select Folder");
    EXPECT_TRUE(picker->RightBarItems().empty());
    EXPECT_TRUE(PageAt(rig.stack, 1)->RightBarItems().empty()); // the list takes no files
    // Index 2 is the root of D1 and index 3 is Reports, both made with saving allowed.
    for (size_t at : {2u, 3u}) {
        const auto items = PageAt(rig.stack, at)->RightBarItems();
        ASSERT_EQ(Titles(items), std::vector<std::string>{"Select"});
        EXPECT_TRUE(PageAt(rig.stack, at)->Controller().foldersOnly());
        EXPECT_FALSE(PageAt(rig.stack, at)->Controller().editable());
    }
    // Each Select is pressed while its page is on top: first Reports, then, after the pop, the
    // root of D1. The reported folders follow that order.
    PageAt(rig.stack, 3)->RightBarItems()[0].action();
    rig.stack.Pop(false);
    PageAt(rig.stack, 2)->RightBarItems()[0].action();
    EXPECT_EQ(delegate.selected,
              (std::vector<std::string>{reports, rig.folders.desktopAccounts + "/D1"}));
    // On a screen that does not accept saving, Select reports nothing.
    rig.stack.Pop(false);
    picker->select();
    // Still the two folders from before: the desktop list is now on top, and it was made with
    // saving off.
    EXPECT_EQ(delegate.selected.size(), 2u);
}

TEST(FolderPicker, LocalSubfolderOpensOnTheLocalRootWithSelect) {
    Rig rig;
    RecordingFolderDelegate delegate;
    auto owned = std::make_unique<FolderPickerViewController>(rig.folders.localFiles + "/Reports",
                                                              rig.services);
    owned->setFolderPickerDelegate(&delegate);
    rig.stack.Push(std::move(owned), false);
    // Although Reports was asked for, there is one page above the picker and it shows the local
    // root; the user goes down from there.
    ASSERT_EQ(rig.stack.Depth(), 2u);
    auto& root = PageAt(rig.stack, 1)->Controller();
    EXPECT_EQ(root.localFileSystemPath(), rig.folders.localFiles);
    EXPECT_TRUE(root.foldersOnly());
    // at() throws when the page has no button, so a missing Select fails the test instead of
    // reading past the end.
    PageAt(rig.stack, 1)->RightBarItems().at(0).action();
    EXPECT_EQ(delegate.selected, std::vector<std::string>{rig.folders.localFiles});
}

TEST(FolderPicker, RegisteredForTheSaveAsLocationRow) {
    Rig rig;
    RegisterPickerScreens(rig.factory, rig.services);
    auto screen = rig.factory.Make(kFolderPickerScreenKind, ScreenArgs{rig.folders.localFiles, 0});
    auto* picker = dynamic_cast<FolderPickerViewController*>(screen.get());
    ASSERT_NE(picker, nullptr);
    // The local folder itself gives the same single root entry as a folder below it.
    ASSERT_EQ(picker->stack().size(), 1u);
    EXPECT_EQ(picker->stack()[0].kind, Kind::LocalRoot);
    EXPECT_NE(dynamic_cast<FolderPickerScreen*>(screen.get()), nullptr);
    // The temporary screen lives until the end of the full expression, so the pointer from the
    // cast is still valid while it is compared.
    EXPECT_NE(dynamic_cast<FilePickerScreen*>(rig.factory.Make(kFilePickerScreenKind, {}).get()),
              nullptr);
}

} // namespace pickers_test
