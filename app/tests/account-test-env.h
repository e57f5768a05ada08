// What the account screens' tests share: a home with the two fake stores and their utilities,
// recorded alerts and overlay, a switchable network, viewers that record how they were made,
// and a list view that shows the rows of the files section.
#pragma once

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/account-screens.h"
#include "app/ui/reachability.h"
#include "browser-fakes.h"
#include "fake-stores.h"
#include "testsupport/scoped-dir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace account_test_env {

// A test flips `reachable` and the next IsReachable call answers with it. Observe drops its
// callback, so code that waits to be told of a change hears nothing.
class SwitchedNetwork : public IReachability {
public:
    bool IsReachable() const override { return reachable; }
    void Observe(std::function<void(bool)>) override {}
    bool reachable = true;
};

/// The overlay as the tests see it: what it was told, in order.
class RecordingOverlay : public IAccountProgress {
public:
    // Shared, so that a test can still read it after the overlay is destroyed. Only starts and
    // stops go into `events`; the other fields hold the latest value.
    struct Log {
        std::vector<std::string> events;
        bool shown = false;
        bool locked = false;
        std::optional<double> bar;
        std::string text;
        std::function<void()> cancel;
    };
    RecordingOverlay(std::shared_ptr<Log> log, std::function<void()> cancel) : m_log(log) {
        // Kept in the log so that a test can call it in place of the user's cancel; a later
        // overlay on the same log replaces it.
        log->cancel = std::move(cancel);
    }
    void Start(const std::string& text, bool lockNavigation) override {
        m_log->events.push_back("start");
        m_log->shown = true;
        m_log->locked = lockNavigation;
        m_log->text = text;
    }
    void SetText(const std::string& text) override { m_log->text = text; }
    void SetProgress(std::optional<double> fraction) override { m_log->bar = fraction; }
    void Stop() override {
        // The text, the bar and the cancel callback stay as they were, so a test can check their
        // last values after the stop.
        m_log->events.push_back("stop");
        m_log->shown = false;
        m_log->locked = false;
    }

private:
    std::shared_ptr<Log> m_log;
};

/// A navigator that also counts going back.
class CountingNavigator : public browser_fakes::FakeNavigator {
public:
    // Counts the request and reports success without calling the base class.
    bool Pop(bool) override {
        ++pops;
        return true;
    }
    void PopToRoot(bool animated) override {
        ++popsToRoot;
        popToRootAnimated = animated;
    }
    int pops = 0;
    int popsToRoot = 0;
    // Starts as true, so only false proves that a call set it; to check for an animated return,
    // look at popsToRoot as well.
    bool popToRootAnimated = true;
};

/// Shows the files section's rows and keeps their titles at each reload.
class ListView : public IFileBrowserView {
public:
    explicit ListView(FileBrowserViewController& browser) : browser(browser) {
        browser.SetView(this);
    }
    // Detaches from the browser, which is held by reference and so must outlive this view.
    ~ListView() override { browser.SetView(nullptr); }
    // `titles` is a snapshot taken here: if the controller changes its rows without asking for a
    // reload, the test goes on seeing the old titles.
    void ReloadRows() override {
        titles.clear();
        const int n = browser.numberOfRows(browser.filesSectionNumber());
        for (int r = 0; r < n; ++r)
            titles.push_back(browser.rowAt(r).title);
        ++reloads;
    }
    // The titles are read from the browser again, not removed by number, so the controller must
    // have dropped the rows from its own data before this call. It also counts as a reload.
    void DeleteRows(const std::vector<int>& rows, bool) override {
        deleted.push_back(rows);
        ReloadRows();
    }
    // The row numbers are not recorded: a replacement shows only as one more reload.
    void ReplaceRows(const std::vector<int>&) override { ReloadRows(); }
    // Every row of the last reload counts as visible: three titles give 0, 1 and 2.
    std::vector<int> VisibleRows() const override {
        std::vector<int> rows;
        for (size_t r = 0; r < titles.size(); ++r)
            rows.push_back(int(r));
        return rows;
    }
    // Throws std::out_of_range for a row the last reload did not have; a negative row becomes a
    // huge index and throws too.
    std::string ShownTitle(int row) const override { return titles.at(size_t(row)); }
    void ShowMark(int, bool) override {}
    void ClearVisibleMarks() override {}
    void DeselectRow(int, bool) override {}
    void EditingChanged(bool, bool) override {}
    void BarsChanged(bool) override {}
    // The interface's method is const but returns a navigator that can be changed; the cast is
    // valid as long as the ListView itself is not declared const.
    INavigator* Navigator() const override { return const_cast<CountingNavigator*>(&navigator); }

    FileBrowserViewController& browser;
    CountingNavigator navigator;
    std::vector<std::string> titles;
    std::vector<std::vector<int>> deleted;
    int reloads = 0;
};

/// A pushed browser: the controller it wraps.
class WrappedController : public Screen {
public:
    // Takes over the controller, which then lives as long as the screen; the public member lets a
    // test reach it.
    explicit WrappedController(std::unique_ptr<FileBrowserViewController> c)
        : controller(std::move(c)) {}
    std::string ScreenTitle() const override { return controller->title(); }
    std::unique_ptr<FileBrowserViewController> controller;
};

// The same for the two kinds of sync results; T needs only a title() that converts to a string.
template <typename T> class WrappedResults : public Screen {
public:
    explicit WrappedResults(std::unique_ptr<T> c) : controller(std::move(c)) {}
    std::string ScreenTitle() const override { return controller->title(); }
    std::unique_ptr<T> controller;
};

// A complete set of account services over fakes, wired once constructed. `services` and `stores`
// point at members and makeProgress captures `this`, so an Env has to stay where it was made: a
// copy would still refer to the first one.
struct Env {
    Env() {
        std::filesystem::create_directories(folders.localFiles);
        std::filesystem::create_directories(files.UserDocumentsPath());
        // The utilities are built over their store, so the link back to them can be made only
        // here, once both exist.
        cloud.SetUtils(&cloudUtils);
        online.SetUtils(&onlineUtils);
        stores.cloud = &cloud;
        stores.cloudUtils = &cloudUtils;
        stores.online = &online;
        stores.onlineUtils = &onlineUtils;
        // All four document viewers become fake screens built from their kind and arguments. Each
        // lambda owns a copy of the kind, as the loop variable is gone when the factory calls it.
        for (const char* kind : {ScreenKinds::kWordViewer, ScreenKinds::kSheetViewer,
                                 ScreenKinds::kSlidesViewer, ScreenKinds::kPdfViewer})
            factory.Add(kind, [kind = std::string(kind)](const ScreenArgs& args) {
                return std::make_unique<browser_fakes::FakeScreen>(kind, args);
            });
        services.browser.factory = &factory;
        services.browser.alerts = &alerts;
        services.browser.wrap = [](std::unique_ptr<FileBrowserViewController> c) {
            return std::unique_ptr<Screen>(std::make_unique<WrappedController>(std::move(c)));
        };
        services.stores = &stores;
        services.files = &files;
        services.defaults = &defaults;
        services.reachability = &network;
        services.center = &center;
        // Each overlay gets the same log, so events of successive operations add up in one list
        // while the test holds a single `overlay`.
        services.makeProgress = [this](std::function<void()> cancel) {
            return std::unique_ptr<IAccountProgress>(
                std::make_unique<RecordingOverlay>(overlay, std::move(cancel)));
        };
        // The file's name becomes the first screen argument, and the fake kind tells this screen
        // from the online store's; `file` must not be null.
        services.makeCloudFileDetails = [](const CSFileRef& file) {
            return std::unique_ptr<Screen>(std::make_unique<browser_fakes::FakeScreen>(
                "details.cloud", ScreenArgs{file->name}));
        };
        services.makeOnlineDocumentDetails = [](const GDFileRef& file) {
            return std::unique_ptr<Screen>(std::make_unique<browser_fakes::FakeScreen>(
                "details.online", ScreenArgs{file->title}));
        };
        services.wrapCloudResults = [](std::unique_ptr<CloudSyncResultsViewController> c) {
            return std::unique_ptr<Screen>(
                std::make_unique<WrappedResults<CloudSyncResultsViewController>>(std::move(c)));
        };
        services.wrapOnlineResults = [](std::unique_ptr<GDocsSyncResultsViewController> c) {
            return std::unique_ptr<Screen>(
                std::make_unique<WrappedResults<GDocsSyncResultsViewController>>(std::move(c)));
        };
    }

    /// Writes a file with `bytes` bytes, making its folders.
    static void Write(const std::string& path, size_t bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is closed at the end of the statement, so the contents are written
        // when Write returns. An existing file is replaced, and 0 bytes make an empty one.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    }

    /// Runs the fake stores' scripted reports to their end.
    void Settle() { scheduler.Advance(100000); }

    // Members are built in this order and need it: the directory gives the folders, the folders
    // give `files`, and the utilities take their store, `files` and `defaults` by then complete.
    // Destruction runs the other way, so the directory goes last, after everything that uses its
    // paths.
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    NotificationCenter center;
    SwitchedNetwork network;
    FakeCloudStore cloud{scheduler};
    CSUtils cloudUtils{cloud, files, defaults};
    FakeOnlineStore online{scheduler};
    GoogleDocsUtils onlineUtils{online, files, defaults};
    AccountStores stores;
    ScreenFactory factory;
    std::shared_ptr<RecordingOverlay::Log> overlay = std::make_shared<RecordingOverlay::Log>();
    AccountScreenServices services;
};

} // namespace account_test_env
