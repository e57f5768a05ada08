// The local browser's controller on folders the tests build: opening files through the gate
// and folders in browsers of its own class, the sort setting read at each appearance, the
// wizard through the factory, the redraw on becoming active, and the indexing thread's life.
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/ui/local-file-browser.h"
#include "browser-fakes.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace local_browser_test {

namespace fs = std::filesystem;
using browser_fakes::FakeScreen;
using browser_fakes::FakeView;

/// A browser screen for the tests: the controller it wraps.
class WrappedBrowser : public Screen {
public:
    explicit WrappedBrowser(std::unique_ptr<FileBrowserViewController> c)
        : controller(std::move(c)) {}
    std::string ScreenTitle() const override { return controller->title(); }
    std::unique_ptr<FileBrowserViewController> controller;
};

struct Home {
    Home() {
        fs::create_directories(folders.localFiles);
        for (const char* name : {"b.doc", "a.xls"})
            std::ofstream(folders.localFiles + "/" + name) << name;
        std::ofstream(folders.localFiles + "/big.ppt") << std::string(5000, 'x');
        fs::create_directories(folders.localFiles + "/Reports/Old");
        for (const char* kind : {ScreenKinds::kWordViewer, ScreenKinds::kSheetViewer})
            factory.Add(kind, [kind = std::string(kind)](const ScreenArgs& args) {
                return std::make_unique<FakeScreen>(kind, args);
            });
        services.browser.factory = &factory;
        services.browser.wrap = [](std::unique_ptr<FileBrowserViewController> c) {
            return std::unique_ptr<Screen>(std::make_unique<WrappedBrowser>(std::move(c)));
        };
        services.files.files = &files;
        services.files.defaults = &defaults;
        services.files.preferences = &preferences;
        services.preferences = &preferences;
        services.center = &center;
    }
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    NotificationCenter center;
    ScreenFactory factory;
    LocalBrowserServices services;
};

struct Browser {
    explicit Browser(Home& home, std::string path = {})
        : controller(path.empty() ? home.folders.localFiles : path, home.services),
          view(controller) {
        controller.SetView(&view);
    }
    LocalFileBrowserViewController controller;
    FakeView view;
};

TEST(LocalBrowser, AppearingReadsTheSortSettingAndTheFolder) {
    Home home;
    home.defaults.Set(kLocalFileSystemDataSourceSortType, PropertyValue(int64_t(9)));
    Browser b(home);
    EXPECT_EQ(b.controller.title(), "Documents");
    EXPECT_TRUE(b.controller.canSaveHere());
    EXPECT_EQ(b.controller.localFileSystemPath(), home.folders.localFiles);
    b.controller.viewWillAppear();
    EXPECT_EQ(b.controller.data()->sortMethod(), 9);
    // Size, reversed: the big file first; the folder's size is its own business.
    ASSERT_EQ(b.view.titles.size(), 4u);
    EXPECT_EQ(b.view.titles[0], "big.ppt");
    EXPECT_EQ(b.controller.itemSelection().size(), 4u);

    // Becoming active redraws from the last listing: a new file shows at the next appearance.
    std::ofstream(home.folders.localFiles + "/new.doc") << "n";
    const int reloads = b.view.reloads;
    home.center.Post(kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(b.view.reloads, reloads + 1);
    EXPECT_EQ(b.view.titles.size(), 4u);
    b.controller.viewWillAppear();
    EXPECT_EQ(b.view.titles.size(), 5u);

    // Marks made before becoming active are gone, and so is the count on the delete button.
    b.controller.setEditing(true, false);
    b.controller.didSelectRow(0, 0);
    b.controller.didSelectRow(0, 1);
    ASSERT_EQ(b.controller.toolbarItems()[1].title, "Delete (2)");
    home.center.Post(kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(b.controller.selectionCount(), 0);
    EXPECT_EQ(b.controller.toolbarItems()[1].title, "Delete");
    EXPECT_FALSE(b.controller.toolbarItems()[1].enabled);
}

class NoGate : public FileBrowserDelegate {};

TEST(LocalBrowser, FilesOpenThroughTheGateAndFoldersInBrowsersOfTheSameKind) {
    Home home;
    Browser b(home);
    b.controller.viewWillAppear();
    ASSERT_EQ(b.view.titles, (std::vector<std::string>{"a.xls", "b.doc", "big.ppt", "Reports"}));
    b.controller.didSelectRow(0, 0);
    ASSERT_EQ(b.view.navigator.pushed.size(), 1u);
    auto* viewer = static_cast<FakeScreen*>(b.view.navigator.pushed[0].get());
    EXPECT_EQ(viewer->kind, ScreenKinds::kSheetViewer);
    EXPECT_EQ(viewer->args.flags, 0u);
    EXPECT_EQ(viewer->args.path, home.folders.localFiles + "/a.xls");
    // No slides viewer registered yet: nothing opens.
    b.controller.didSelectRow(0, 2);
    EXPECT_EQ(b.view.navigator.pushed.size(), 1u);

    // A delegate without the question keeps files closed but folders open.
    NoGate gate;
    b.controller.setFileBrowserDelegate(&gate);
    b.controller.setEditable(false);
    b.controller.setFoldersOnly(true);
    ASSERT_EQ(b.view.titles, (std::vector<std::string>{"Reports"}));
    b.controller.setFoldersOnly(false);
    b.controller.didSelectRow(0, 1); // b.doc
    EXPECT_EQ(b.view.navigator.pushed.size(), 1u);
    b.controller.setFoldersOnly(true);
    b.controller.didSelectRow(0, 0); // Reports
    ASSERT_EQ(b.view.navigator.pushed.size(), 2u);
    auto* sub = dynamic_cast<WrappedBrowser*>(b.view.navigator.pushed[1].get());
    ASSERT_NE(sub, nullptr);
    auto* child = dynamic_cast<LocalFileBrowserViewController*>(sub->controller.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->title(), "Reports");
    EXPECT_FALSE(child->editable());
    EXPECT_TRUE(child->foldersOnly());
    EXPECT_TRUE(child->data()->foldersOnly());
    EXPECT_EQ(child->fileBrowserDelegate(), nullptr);
}

TEST(LocalBrowser, WizardOnlyThroughTheFactoryAndOnce) {
    Home home;
    {
        Browser b(home);
        b.controller.viewWillAppear();
        b.controller.viewDidAppear();
        EXPECT_EQ(b.view.navigator.modal, nullptr);
        EXPECT_TRUE(home.preferences.ShowGettingStartedWizard()); // the setting stays
        b.controller.viewWillDisappear();
    }
    home.factory.Add(kGettingStartedWizardScreenKind, [](const ScreenArgs& args) {
        return std::make_unique<FakeScreen>(kGettingStartedWizardScreenKind, args);
    });
    Browser b(home);
    b.controller.viewWillAppear();
    b.controller.viewDidAppear();
    EXPECT_NE(b.view.navigator.modal, nullptr);
    EXPECT_FALSE(home.preferences.ShowGettingStartedWizard());
    b.view.navigator.modal.reset();
    b.controller.viewDidAppear();
    EXPECT_EQ(b.view.navigator.modal, nullptr);
}

TEST(LocalBrowser, IndexingRunsWhileInSightAndItsSourceOutlivesTheBrowser) {
    Home home;
    for (int i = 0; i < 200; ++i)
        std::ofstream(home.folders.localFiles + "/Reports/f" + std::to_string(i) + ".doc") << i;
    std::weak_ptr<LocalFileSystemDataSource> source;
    {
        Browser b(home);
        source = b.controller.data();
        b.controller.viewWillAppear();
        b.controller.viewDidAppear();
        EXPECT_TRUE(b.controller.IndexingRequested());
        b.controller.viewWillDisappear();
        EXPECT_FALSE(b.controller.IndexingRequested());
        b.controller.viewDidAppear(); // a new run replaces the stopped one
        EXPECT_TRUE(b.controller.IndexingRequested());
    }
    // The browser's end stops and waits for its run; nothing holds the source any more.
    EXPECT_TRUE(source.expired());
}

} // namespace local_browser_test
