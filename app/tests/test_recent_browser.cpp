// The recents list's controller on a home the tests build: its order, the pin button's moves
// as the table records them, the folder texts, and opening.
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "app/files/recent-file-browser.h"
#include "browser-fakes.h"
#include "fake-stores.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace recent_browser_test {

namespace fs = std::filesystem;
using browser_fakes::FakeScreen;
using browser_fakes::FakeView;

// A home in a scoped directory of its own, with a clock the test sets. Members are built in
// declaration order, each from ones above it: folders from dir, files from folders, preferences
// from defaults, files and now. The clock lambda captures this and services points at other
// members, so a Home must stay where it was built and outlive the controllers made from it.
struct Home {
    Home() {
        fs::create_directories(folders.localFiles + "/Reports");
        fs::create_directories(folders.temporary);
        fs::create_directories(folders.desktopAccounts + "/D1/Reports");
        // The word viewer is the one kind this factory can make, so a test that opens a row needs
        // a file shown there, such as a.doc.
        factory.Add(ScreenKinds::kWordViewer, [](const ScreenArgs& args) {
            return std::make_unique<FakeScreen>(ScreenKinds::kWordViewer, args);
        });
        services.browser.factory = &factory;
        services.preferences = &preferences;
        services.files = &files;
    }
    /// A document of some bytes, recorded as opened at `when`.
    std::string Open(const std::string& path, double when) {
        // The parent comes first because an ofstream creates no directories. The stream is a
        // temporary, closed at the end of its statement, so the byte is written before the path is
        // recorded. The byte matters: the list drops an empty file.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        // The preferences take their time from the clock lambda, so now has to be set before the
        // document is added.
        now = when;
        preferences.AddRecentDocument(path);
        return path;
    }
    std::string Local(const std::string& name) const { return folders.localFiles + "/" + name; }

    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    double now = 1000;
    Preferences preferences{defaults, files, [this] { return now; }};
    ScreenFactory factory;
    RecentBrowserServices services;
};

/// The list view with the pin buttons in sight: one per shown row, tagged with its row.
class PinView : public FakeView, public IRecentRowUpdates {
public:
    using FakeView::FakeView;
    // The base goes first, since the tags are counted from the titles it leaves. Five titles give
    // tags 0 to 4, which also clears the shifts of an earlier press.
    void ReloadRows() override {
        FakeView::ReloadRows();
        tags.clear();
        for (size_t r = 0; r < titles.size(); ++r)
            tags.push_back(int(r));
    }
    // Each pair is the button's row and its tag. The two are equal after a reload and differ once
    // the controller has shifted tags.
    std::vector<std::pair<int, int>> VisiblePinTags() const override {
        std::vector<std::pair<int, int>> out;
        for (size_t r = 0; r < tags.size(); ++r)
            out.emplace_back(int(r), tags[r]);
        return out;
    }
    // Indexes directly, so the row must be one that VisiblePinTags gave.
    void SetPinTag(int row, int tag) override { tags[size_t(row)] = tag; }
    // Only records the move. The tags keep their places, so a test reads them against the rows as
    // they stood before it, and reloads before checking a second move.
    void DeleteAndInsertRow(int deleted, int inserted, bool middle) override {
        updates.push_back({deleted, inserted, middle});
    }
    struct Update {
        int deleted, inserted;
        bool middle;
    };
    std::vector<int> tags;
    std::vector<Update> updates;
};

// The view is built from the controller, and the controller gets its view in the constructor body,
// once both exist. So controller must stay declared before view, and a Recents must not be copied
// or moved.
struct Recents {
    explicit Recents(Home& home) : controller(home.services), view(controller) {
        controller.SetView(&view);
    }
    // Asks the controller and not the view, so the order is current even after a move the view
    // only recorded.
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (int r = 0; r < controller.itemCount(); ++r)
            out.push_back(controller.itemDisplayNameAtIndex(r));
        return out;
    }
    RecentFileBrowserViewController controller;
    PinView view;
};

TEST(RecentBrowser, PinnedFirstThenEachGroupNewestFirst) {
    Home home;
    for (int i = 0; i < 5; ++i)
        home.Open(home.Local("f" + std::to_string(i) + ".doc"), 100 + i);
    // The pinned pair sorts by date to f3 (103), f0 (100), and the rest to f4 (104), f2 (102), f1
    // (101). By date alone f4 would lead.
    home.preferences.TogglePinRecentDocument(home.Local("f0.doc"));
    home.preferences.TogglePinRecentDocument(home.Local("f3.doc"));
    Recents r(home);
    r.controller.viewWillAppear();
    EXPECT_EQ(r.Titles(),
              (std::vector<std::string>{"f3.doc", "f0.doc", "f4.doc", "f2.doc", "f1.doc"}));
    // The comparison itself: a missing date ties.
    PropertyValue::Dict dated{{kPrefRecentDate, PropertyValue::Date(5)}};
    // Neither entry carries a pin, so nothing but the date could set them apart.
    EXPECT_EQ(RecentFileBrowserViewController::sortRecentFiles(
                  PropertyValue(dated), PropertyValue(PropertyValue::Dict{})),
              0);
}

TEST(RecentBrowser, PinningTheFourthOfFiveMovesItToTheTop) {
    Home home;
    for (int i = 0; i < 5; ++i)
        home.Open(home.Local("f" + std::to_string(i) + ".doc"), 100 + i);
    Recents r(home);
    r.controller.viewWillAppear();
    // With dates 100 to 104 the list starts as f4, f3, f2, f1, f0, so tag 3 belongs to f1.
    ASSERT_EQ(r.Titles()[3], "f1.doc");
    r.controller.pushPinButtonPressed(3);
    // Rows 0 to 2 slide down under the inserted row, so their tags become 1 to 3. The pressed
    // row's tag goes from 3 to 4 as well, though that row is the one deleted. Row 4 lies below the
    // move and keeps its tag.
    EXPECT_EQ(r.view.tags, (std::vector<int>{1, 2, 3, 4, 4}));
    ASSERT_EQ(r.view.updates.size(), 1u);
    EXPECT_EQ(r.view.updates[0].deleted, 3);
    EXPECT_EQ(r.view.updates[0].inserted, 0);
    EXPECT_TRUE(r.view.updates[0].middle);
    EXPECT_EQ(r.Titles()[0], "f1.doc");
    EXPECT_TRUE(r.controller.rowForCell(0).pinned);
    // The pin is stored: a new screen reads it.
    Recents again(home);
    // The two controllers share nothing but the Home, so f1 can only be on top here through the
    // preferences.
    again.controller.viewWillAppear();
    EXPECT_EQ(again.Titles()[0], "f1.doc");

    // Unpinning the one pinned entry moves it down among the newer ones: tags shift down.
    r.view.ReloadRows();
    // The list is now f1, f4, f3, f2, f0. Without its pin f1 (101) falls behind f4, f3 and f2 and
    // lands on row 3, still ahead of f0 (100).
    r.controller.pushPinButtonPressed(0);
    ASSERT_EQ(r.view.updates.size(), 2u);
    EXPECT_EQ(r.view.updates[1].deleted, 0);
    EXPECT_EQ(r.view.updates[1].inserted, 3);
    // The tags of rows 0 to 3 each drop by one, which takes the deleted row's to -1. The move does
    // not reach row 4.
    EXPECT_EQ(r.view.tags, (std::vector<int>{-1, 0, 1, 2, 4}));
}

TEST(RecentBrowser, UnpinningTheNewestKeepsItsRowWithoutAnimation) {
    Home home;
    home.Open(home.Local("old.doc"), 100);
    home.Open(home.Local("new.doc"), 200);
    home.preferences.TogglePinRecentDocument(home.Local("new.doc"));
    Recents r(home);
    r.controller.viewWillAppear();
    r.view.ReloadRows();
    // new.doc is the newest as well as the pinned one, so row 0 is its place either way. The table
    // still gets an update, from 0 to 0, but no tag shifts.
    r.controller.pushPinButtonPressed(0);
    ASSERT_EQ(r.view.updates.size(), 1u);
    EXPECT_EQ(r.view.updates[0].deleted, 0);
    EXPECT_EQ(r.view.updates[0].inserted, 0);
    EXPECT_FALSE(r.view.updates[0].middle);
    EXPECT_EQ(r.view.tags, (std::vector<int>{0, 1}));
    EXPECT_FALSE(r.controller.rowForCell(0).pinned);
    // A tag past the list does nothing.
    r.controller.pushPinButtonPressed(7);
    // The list has only tags 0 and 1. The one update is still that of the first press.
    EXPECT_EQ(r.view.updates.size(), 1u);
}

TEST(RecentBrowser, FolderTexts) {
    Home home;
    ASSERT_TRUE(home.preferences.AddDTAccountName("D1"));
    // A desktop's name takes two steps: its key among the account names, and a dictionary stored
    // under that same key. D1 has both and shows as Office PC.
    home.defaults.Set("D1", PropertyValue(PropertyValue::Dict{{kPrefDesktopName, "Office PC"},
                                                              {kPrefDesktopIdentifier, "D1"}}));
    const std::string online = home.folders.userDocuments + "/gdocs";
    const std::string cloud = home.folders.userDocuments + "/CS";
    home.services.online.basePath = online;
    // The callback is given the folder, without the file name or a closing slash. The controller
    // adds the slash to an answer and leaves an empty one empty.
    home.services.online.displayablePath = [&](const std::string& folder) {
        return folder == online + "/me/abc" ? std::string("/Google Docs/me/Plans") : std::string();
    };
    home.services.cloud.basePath = cloud;
    home.services.cloud.displayablePath = [&](const std::string& folder) {
        return folder == cloud + "/1 - me/files/Work" ? std::string("/Dropbox/me/Work")
                                                      : std::string();
    };
    Recents r(home);
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {home.folders.temporary + "/t.doc", ""},
        {home.Local("Reports/r.doc"), "Local Files/Reports/"},
        {home.Local("top.doc"), "Local Files/"},
        {home.folders.desktopAccounts + "/D1/Reports/d.doc", "/Office PC/Reports/"},
        {home.folders.desktopAccounts + "/D1/d.doc", "/Office PC/"},
        // Not a paired desktop's key: the stored folder as it is.
        {home.folders.desktopAccounts + "/D9/x.doc", "/Desktop Accounts/D9/"},
        {online + "/me/abc/plan.doc", "/Google Docs/me/Plans/"},
        {cloud + "/1 - me/files/Work/w.xls", "/Dropbox/me/Work/"},
        // A store that knows nothing of the file: an empty line.
        {online + "/other/z.doc", ""},
        // "Documents2" is not inside "Documents".
        {home.dir / "Documents2/a.doc", home.dir / "Documents2/"},
    };
    // None of these files is created: the text is worked out from the path alone.
    for (const auto& c : cases)
        EXPECT_EQ(r.controller.fileDisplayablePath(c.path), c.text) << c.path;

    // On the row: the folder on the second line, no size, no date, no accessory.
    home.Open(home.Local("Reports/r.doc"), 100);
    // The document was recorded after the controller was built, so the row depends on this call
    // reading the list again.
    r.controller.viewWillAppear();
    const FileRow row = r.controller.rowAt(0);
    EXPECT_EQ(row.title, "r.doc");
    EXPECT_EQ(row.secondLine, "Local Files/Reports/");
    EXPECT_FALSE(row.size);
    EXPECT_EQ(row.accessory, FileRowAccessory::None);
}

TEST(RecentBrowser, NoEditingNoToolbarAndOpeningGoesToTheViewer) {
    Home home;
    const std::string doc = home.Open(home.Local("a.doc"), 100);
    Recents r(home);
    r.controller.viewWillAppear();
    EXPECT_EQ(r.controller.title(), "Recent Files");
    EXPECT_FALSE(r.controller.editable());
    EXPECT_TRUE(r.controller.rightBarItems().empty());
    EXPECT_FALSE(r.controller.wantsToolbar());
    EXPECT_FALSE(r.controller.canEditRow(0, 0));
    EXPECT_FALSE(r.controller.canSaveHere());
    r.controller.didSelectRow(0, 0);
    ASSERT_EQ(r.view.navigator.pushed.size(), 1u);
    // The cast is unchecked. It holds because Home's factory makes nothing but FakeScreen.
    auto* viewer = static_cast<FakeScreen*>(r.view.navigator.pushed[0].get());
    EXPECT_EQ(viewer->args.path, doc);
    EXPECT_EQ(viewer->args.flags, 0u);

    // A file emptied elsewhere leaves the list at the next appearance.
    std::ofstream(doc, std::ios::trunc).flush();
    // The file still exists with zero bytes, so existence alone does not keep a row.
    r.controller.viewWillAppear();
    EXPECT_EQ(r.controller.itemCount(), 0);
}

// The same texts through the registered stores' own path rules.
TEST(RecentBrowser, FolderTextsOfStoreFilesThroughTheStores) {
    Home home;
    ManualScheduler clock;
    FakeCloudStore cloud(clock);
    FakeOnlineStore online(clock);
    CSUtils cloudUtils(cloud, home.files, home.defaults);
    GoogleDocsUtils onlineUtils(online, home.files, home.defaults);
    const CSAccountRef ann = cloud.AddAccount("ann", kCSAccountDropbox);
    // The inner call makes Work at the account's top, where the parent is nullptr, and its result
    // is the parent of Q3.
    cloud.AddFolder(ann, cloud.AddFolder(ann, nullptr, "Work"), "Q3");
    const GoogleDocsAccountRef bob = online.AddAccount("bob");
    // Paths carry the id p1 and the store knows the name Projects, so the text shows which of the
    // two was used.
    online.AddFolder(bob, nullptr, "Projects", "p1");
    // Holds only pointers. The stores and their utils are declared before the controllers that ask
    // them for texts, and so outlive them.
    AccountStores stores{&cloud, &cloudUtils, &online, &onlineUtils};
    SetStoreFolderTexts(home.services, &stores);
    Recents r(home);
    const std::string gdocs = onlineUtils.basePathForAccount(*bob);
    const std::string box = cloudUtils.baseFilePathForAccount(*ann);
    EXPECT_EQ(r.controller.fileDisplayablePath(gdocs + "/p1/plan.doc"),
              "/Google Docs/bob/Projects/");
    EXPECT_EQ(r.controller.fileDisplayablePath(box + "/Work/Q3/memo.doc"), "/Dropbox/ann/Work/Q3/");
    // A path the store names nothing in: an empty line.
    EXPECT_EQ(r.controller.fileDisplayablePath(onlineUtils.basePath() + "/a.doc"), "");

    // Without stores the same files show their stored folders.
    SetStoreFolderTexts(home.services, nullptr);
    Recents bare(home);
    // With no store to translate it, the id p1 shows, and the path starts below the user documents
    // folder.
    EXPECT_EQ(bare.controller.fileDisplayablePath(gdocs + "/p1/plan.doc"), "/gdocs/bob/p1/");
}

} // namespace recent_browser_test
