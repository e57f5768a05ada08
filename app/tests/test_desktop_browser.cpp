// The desktop browser's controller at its three levels, on a home with paired desktops: titles,
// toolbars, where new documents may go, "Remove", the pairing offer, the sync button and the
// two notifications.
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/sync-services.h"
#include "appbase/user-defaults.h"
#include "app/files/desktop-file-browser.h"
#include "app/ui/reachability.h"
#include "browser-fakes.h"
#include "testsupport/scoped-dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace desktop_browser_test {

namespace fs = std::filesystem;
using browser_fakes::FakeScreen;
using browser_fakes::FakeView;

// Lets a bare browser controller travel as a Screen. The wrap function set up in Home makes one
// for each browser that gets pushed, and a test takes the controller back out through the public
// member.
class WrappedBrowser : public Screen {
public:
    explicit WrappedBrowser(std::unique_ptr<FileBrowserViewController> c)
        : controller(std::move(c)) {}
    // Asks the controller on each call, so a title that changes later is followed.
    std::string ScreenTitle() const override { return controller->title(); }
    std::unique_ptr<FileBrowserViewController> controller;
};

// Answers with whatever a test has put in its two fields, which are independent of each other.
class FixedReachability : public IReachability {
public:
    bool IsReachable() const override { return internet; }
    bool IsLocalNetworkReachable() const override { return reachable; }
    // The callback is dropped, so a later change of a field is not announced; a test sets it
    // before the step that reads it.
    void Observe(std::function<void(bool)>) override {}
    /// The local network, which pairing needs; and the internet, which it does not.
    bool reachable = true;
    bool internet = true;
};

// Stands in for the sync server and keeps only the ids of the syncs asked for, in order and with
// repeats. The other calls do nothing or return fixed values.
struct RecordingServer : IDesktopSyncServer {
    void SetupServer() override {}
    void ShutDownServer() override {}
    void ReinitServer(const std::string&) override {}
    void UpdateServerState(ServerState) override {}
    void CancelSync() override {}
    void InvalidateIncomingDataTimer() override {}
    uint16_t GetPort() const override { return 0; }
    std::string GetIPAddress() const override { return "None"; }
    void StartSyncFromDevice(const std::string& id) override { syncs.push_back(id); }
    std::vector<std::string> syncs;
};

// A temporary home with everything a desktop browser needs. The services hold plain pointers to
// the members and a lambda holding this, so a Home must stay where it was built and outlive the
// browsers made from it.
struct Home {
    Home() {
        // Made up front because some tests open the desktop list before any desktop is paired.
        fs::create_directories(folders.desktopAccounts);
        // Puts a fake in place of the pairing screen. Its title is its kind, which is how a test
        // recognises it among the pushed screens.
        factory.Add(kPairingScreenKind, [](const ScreenArgs& args) {
            return std::make_unique<FakeScreen>(kPairingScreenKind, args);
        });
        services.local.browser.factory = &factory;
        services.local.browser.alerts = &alerts;
        services.local.browser.wrap = [](std::unique_ptr<FileBrowserViewController> c) {
            return std::unique_ptr<Screen>(std::make_unique<WrappedBrowser>(std::move(c)));
        };
        services.local.files.files = &files;
        services.local.files.defaults = &defaults;
        services.local.files.preferences = &preferences;
        services.local.center = &center;
        services.reachability = &reachability;
        services.server = [this] { return &server; };
    }
    /// Pairs a desktop: its key, its record and its folder with a sub-folder and a document.
    std::string Pair(const std::string& key, const std::string& name,
                     const std::string& identifier) {
        // The key does three jobs: it is the account's name in the preferences, the record's key
        // in the defaults and the name of the folder. EXPECT is used because ASSERT cannot return
        // from a function with a result.
        EXPECT_TRUE(preferences.AddDTAccountName(key));
        PropertyValue::Dict record{{kPrefDesktopName, name}};
        // An empty identifier leaves the entry out of the record instead of storing an empty text,
        // which gives the sync test a desktop without one.
        if (!identifier.empty())
            record[kPrefDesktopIdentifier] = identifier;
        defaults.Set(key, PropertyValue(record));
        const std::string folder = folders.desktopAccounts + "/" + key;
        fs::create_directories(folder + "/Reports");
        std::ofstream(folder + "/Reports/r.doc") << "r";
        std::ofstream(folder + "/a.doc") << "a";
        std::ofstream(folder + "/b.doc") << "b";
        return folder;
    }
    // Members are built in the order written and each needs the ones before it: the folders lie in
    // dir, the files use the folders, and the preferences use defaults and files. Keep this order.
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    NotificationCenter center;
    ScreenFactory factory;
    RecordingAlerts alerts;
    FixedReachability reachability;
    RecordingServer server;
    DesktopBrowserServices services;
};

// Ties a controller to a fake view for as long as both live. The controller keeps the address of
// the view, so a Browser must not be moved.
struct Browser {
    Browser(Home& home, const std::string& path)
        : controller(std::make_unique<DesktopFileBrowserViewController>(path, home.services)),
          view(*controller) {
        controller->SetView(&view);
    }
    // Takes a controller that was built elsewhere, such as by initDesktopListWithStyle or with
    // services of its own.
    explicit Browser(std::unique_ptr<DesktopFileBrowserViewController> made)
        : controller(std::move(made)), view(*controller) {
        controller->SetView(&view);
    }
    // Reduces the default toolbar to its image names, with the word space for a flexible space, so
    // that a test can compare contents and order at once.
    std::vector<std::string> ToolbarImages() {
        std::vector<std::string> out;
        for (const BarItem& item : controller->defaultToolbarItems())
            out.push_back(item.kind == BarItem::Kind::FlexibleSpace ? "space" : item.image);
        return out;
    }
    // Declared before the view, which is built from the controller and so has to come second.
    std::unique_ptr<DesktopFileBrowserViewController> controller;
    FakeView view;
};

TEST(DesktopBrowser, ThreeLevels) {
    Home home;
    const std::string office = home.Pair("D1", "Office PC", "D1");
    home.Pair("D2", "Laptop", "D2");
    // The path alone decides the level. Saving, and with it new.png, is possible only inside a
    // desktop's sub-folder; the desktop's own root can be edited but takes no new documents, and
    // the list of desktops allows neither.
    const struct {
        std::string path;
        std::string title;
        bool canSave;
        bool editButton;
        bool swipe;
        std::vector<std::string> toolbar;
        std::string desktopId;
    } levels[] = {
        {home.folders.desktopAccounts, "Desktop Accounts", false, false, false, {"sort.png"}, ""},
        {office, "Office PC", false, true, true, {"sync.png", "space", "sort.png"}, "D1"},
        {office + "/Reports",
         "Reports",
         true,
         true,
         true,
         {"sync.png", "space", "sort.png", "space", "new.png"},
         "D1"},
    };
    for (const auto& level : levels) {
        Browser b(home, level.path);
        b.controller->viewWillAppear();
        SCOPED_TRACE(level.path);
        EXPECT_EQ(b.controller->title(), level.title);
        EXPECT_EQ(b.controller->canSaveHere(), level.canSave);
        EXPECT_EQ(b.controller->desktopId(), level.desktopId);
        EXPECT_EQ(!b.controller->rightBarItems().empty(), level.editButton);
        EXPECT_EQ(b.ToolbarImages(), level.toolbar);
        EXPECT_TRUE(b.controller->wantsToolbar());
        // Asserted because the next line asks about row 0, which must exist.
        ASSERT_GT(b.controller->numberOfRows(0), 0);
        EXPECT_EQ(b.controller->canEditRow(0, 0), level.swipe);
    }
    // The desktop list shows the desktops by name (in the order of their folders).
    Browser list(home, home.folders.desktopAccounts);
    list.controller->viewWillAppear();
    EXPECT_EQ(list.view.titles, (std::vector<std::string>{"Office PC", "Laptop"}));
}

TEST(DesktopBrowser, RemoveTextsAndTheDesktopListOpening) {
    Home home;
    const std::string office = home.Pair("D1", "Office PC", "D1");
    Browser b(home, office);
    b.controller->viewWillAppear();
    EXPECT_EQ(b.controller->titleForDeleteConfirmationButton(), "Remove");
    // While editing, didSelectRow marks a row instead of opening it. Nothing is marked yet, so the
    // button carries no count; after rows 1 and 2 it reads Remove (2).
    b.controller->setEditing(true, false);
    EXPECT_EQ(b.controller->toolbarItems()[1].title, "Remove");
    b.controller->didSelectRow(0, 1);
    b.controller->didSelectRow(0, 2);
    EXPECT_EQ(b.controller->toolbarItems()[1].title, "Remove (2)");
    EXPECT_EQ(b.controller->deleteButtonTextForSelection(), "Remove (2)");

    // One paired desktop: its root; two: the list.
    Browser one(DesktopFileBrowserViewController::initDesktopListWithStyle(home.services));
    // With one desktop paired the list is skipped and its folder opens directly.
    EXPECT_EQ(one.controller->localFileSystemPath(), office);
    EXPECT_EQ(one.controller->title(), "Office PC");
    home.Pair("D2", "Laptop", "D2");
    // The choice is made when the browser is created, so this one has to be built after the second
    // desktop is paired.
    Browser two(DesktopFileBrowserViewController::initDesktopListWithStyle(home.services));
    EXPECT_EQ(two.controller->title(), "Desktop Accounts");
    EXPECT_TRUE(two.controller->AtDesktopList());

    // Sub-folders open as desktop browsers of the same desktop.
    b.controller->setEditing(false, false);
    b.controller->viewWillAppear();
    // The row is looked up by title, so the test does not depend on where the listing puts the
    // folder.
    const auto reports = std::find(b.view.titles.begin(), b.view.titles.end(), "Reports");
    ASSERT_NE(reports, b.view.titles.end());
    b.controller->didSelectRow(0, int(reports - b.view.titles.begin()));
    ASSERT_EQ(b.view.navigator.pushed.size(), 1u);
    // The static cast holds because Home's wrap function turns each browser into a WrappedBrowser.
    // The dynamic cast after it is a real check: a plain file browser would give null.
    auto* pushed = static_cast<WrappedBrowser*>(b.view.navigator.pushed[0].get());
    auto* sub = dynamic_cast<DesktopFileBrowserViewController*>(pushed->controller.get());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->desktopId(), "D1");
    EXPECT_TRUE(sub->canSaveHere());
}

TEST(DesktopBrowser, PairingOfferedOnceAndNeverInAPicker) {
    Home home;
    // Without a local network the offer brings an alert as well. The alert does not replace the
    // pairing screen, which is pushed all the same.
    home.reachability.reachable = false;
    Browser b(home, home.folders.desktopAccounts);
    b.controller->viewWillAppear();
    b.controller->viewDidAppear();
    ASSERT_EQ(home.alerts.Alerts().size(), 1u);
    EXPECT_EQ(home.alerts.Last()->message,
              "Please enable WiFi before attempting to add a new desktop.");
    EXPECT_EQ(home.alerts.Last()->buttons, (std::vector<std::string>{"OK"}));
    ASSERT_EQ(b.view.navigator.pushed.size(), 1u);
    EXPECT_EQ(b.view.navigator.pushed[0]->ScreenTitle(), kPairingScreenKind);
    // Appearing again, as after coming back from the pairing screen, must not push a second one.
    b.controller->viewDidAppear();
    EXPECT_EQ(b.view.navigator.pushed.size(), 1u);

    // A picker's page never offers it, whether it shows files (the file picker) or folders.
    DesktopBrowserServices inPicker = home.services;
    // Set on a copy, so the home's own services still describe a browser outside a picker for the
    // browsers built later.
    inPicker.inPicker = true;
    Browser picker(
        std::make_unique<DesktopFileBrowserViewController>(home.folders.desktopAccounts, inPicker));
    picker.controller->viewDidAppear();
    Browser folders(home, home.folders.desktopAccounts);
    // Has to come before viewDidAppear, where the offer is made.
    folders.controller->setFoldersOnly(true);
    folders.controller->viewDidAppear();
    EXPECT_TRUE(picker.view.navigator.pushed.empty());
    EXPECT_TRUE(folders.view.navigator.pushed.empty());

    // With a desktop paired nothing is offered.
    home.Pair("D1", "Office PC", "D1");
    Browser paired(home, home.folders.desktopAccounts);
    paired.controller->viewDidAppear();
    EXPECT_TRUE(paired.view.navigator.pushed.empty());
    // Done while the browsers and the temporary folder still exist; at the end of the test the
    // browsers are destroyed before the home.
    for (auto* browser : {&b, &picker, &folders, &paired})
        browser->controller->JoinIndexing();
}

TEST(DesktopBrowser, SyncButtonAndNotifications) {
    Home home;
    // The identifier differs from the key D1 on purpose: the id the server receives then shows
    // that it was read from the record and not from the folder's name.
    const std::string office = home.Pair("D1", "Office PC", "peer-id-1");
    const std::string laptop = home.Pair("D2", "Laptop", "");
    Browser b(home, office + "/Reports");
    b.controller->viewWillAppear();
    // Item 0 is the sync button at this level. Calling its action stands for a tap and also covers
    // the link from the button to the sync.
    b.controller->defaultToolbarItems()[0].action();
    EXPECT_EQ(home.server.syncs, (std::vector<std::string>{"peer-id-1"}));
    // A record without an identifier, and the desktop list: the button does nothing.
    Browser noId(home, laptop);
    noId.controller->sync();
    Browser list(home, home.folders.desktopAccounts);
    list.controller->sync();
    // Still the one sync from the button: neither of the two calls reached the server.
    EXPECT_EQ(home.server.syncs.size(), 1u);
    // Without a server nothing breaks.
    home.services.server = [] { return static_cast<IDesktopSyncServer*>(nullptr); };
    Browser noServer(home, office);
    noServer.controller->sync();

    // A finished sync lists the folder again.
    std::ofstream(office + "/Reports/new.doc") << "n";
    // The new document is on disk but not yet in the view, so the change seen after the
    // notification comes from the notification.
    EXPECT_EQ(b.view.titles, (std::vector<std::string>{"r.doc"}));
    home.center.Post(kDesktopSyncDidFinishNotification);
    EXPECT_EQ(b.view.titles, (std::vector<std::string>{"new.doc", "r.doc"}));
    // A removed desktop sends the tab back to its root.
    struct RootNavigator : browser_fakes::FakeNavigator {
        // Keeps the animated flag of each call, so one list shows both how often the tab went back
        // and in what way.
        void PopToRoot(bool animated) override { pops.push_back(animated); }
        std::vector<bool> pops;
    } navigator;
    // A fake view that hands out the recording navigator instead of its own.
    struct View : FakeView {
        using FakeView::FakeView;
        INavigator* Navigator() const override { return nav; }
        INavigator* nav = nullptr;
    } view(*b.controller);
    view.nav = &navigator;
    // Replaces the view set by Browser; from here on the controller finds its navigator through
    // this one.
    b.controller->SetView(&view);
    home.center.Post(kDesktopAccountDeletedNotification);
    // Exactly one return to the root, without animation.
    EXPECT_EQ(navigator.pops, (std::vector<bool>{false}));
    // The local view is destroyed before b, so it is detached here; otherwise the controller would
    // be left with a pointer to a view that is gone.
    b.controller->SetView(nullptr);
}

} // namespace desktop_browser_test
