// The world the spreadsheet screen's tests put one or more screens in: a home with a documents
// folder and a scratch root, Application 1's fakes for the ports, a recording document view, a
// one-field prompt a test answers, and the engine behind a table whose open, resume, save and
// save-as calls a test can fail with a chosen code. The test's thread is the main thread and
// serves the workers' posted results.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-records.h"
#include "browser-fakes.h"
#include "core/scratch.h"
#include "testsupport/scoped-dir.h"

namespace gridwell_world {

/// Tasks handed to the main thread from any thread.
class PostQueue {
public:
    // Tasks join the back of the queue and run in the order posted, on whichever thread calls
    // RunNext.
    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    // Runs at most one task, waiting up to `timeoutMs` for it to arrive; false means the time
    // passed with the queue still empty.
    bool RunNext(int timeoutMs) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            // The predicate form returns at once for a task posted before the wait began and goes
            // back to waiting after a spurious wakeup.
            if (!m_ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_tasks.empty(); }))
                return false;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The task runs after the lock's scope has ended, so it may call Post itself; with the
        // non-recursive mutex still held that would deadlock.
        task();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

// Records that a screen asked to be popped and answers success, without removing anything. Tests
// compare `pops` to see whether the screen closed itself.
class CountingNavigator : public browser_fakes::FakeNavigator {
public:
    bool Pop(bool) override {
        pops++;
        return true;
    }
    int pops = 0;
};

/// Codes the next calls answer instead of the engine (0: the engine answers).
struct Faults {
    // The engine table holds plain function pointers with no room for a context argument, so the
    // codes live in one object that the whole program shares.
    static Faults& Get() {
        static Faults faults;
        return faults;
    }
    // Atomic because a test sets the codes on its own thread while engine calls may run on a
    // worker. Reading a code does not clear it, so it applies to later calls too until the test
    // stores 0 or calls Reset.
    std::atomic<ResultCode> open{0}, unsuspend{0}, save{0}, saveAs{0};
    void Reset() { open = unsuspend = save = saveAs = 0; }
};

// With a code set, the engine is not called at all and `out` stays unwritten, so callers must look
// at the result first. The unsuspend and save versions below work the same way.
inline ResultCode FaultyOpen(gdw_file* h, const uint16_t* path, const uint16_t* password,
                             gdw_file_signature* out) {
    if (ResultCode code = Faults::Get().open; code != 0)
        return code;
    return gdw_open_file(h, path, password, out);
}
inline ResultCode FaultyUnsuspend(gdw_file* h, const uint16_t* path, uint32_t length,
                                  const uint16_t* password, uint32_t passwordLength,
                                  gdw_file_signature* signature) {
    if (ResultCode code = Faults::Get().unsuspend; code != 0)
        return code;
    return gdw_file_unsuspend_file(h, path, length, password, passwordLength, signature);
}
inline ResultCode FaultySave(gdw_file* h, gdw_file_signature* out) {
    if (ResultCode code = Faults::Get().save; code != 0)
        return code;
    return gdw_save_file(h, out);
}

// The table is built once and lasts to the end of the program, so World can hand out its address.
// Entries not assigned here keep the defaults of GridwellEngineCalls.
inline const GridwellEngineCalls& FaultyEngine() {
    static const GridwellEngineCalls calls = [] {
        GridwellEngineCalls c;
        c.openFile = &FaultyOpen;
        c.unsuspendFile = &FaultyUnsuspend;
        c.saveFile = &FaultySave;
        return c;
    }();
    return calls;
}

// Stands in for the one-field prompt without drawing anything: it keeps the request and both
// callbacks until the test answers through Accept or CancelIt.
class FakeFieldPrompt : public IGridwellFieldPrompt {
public:
    // A second Show replaces the callbacks of the first, so an answer goes to the newest request,
    // while `shown` keeps them all.
    void Show(const GridwellFieldRequest& request, Accept accept, Cancel cancel) override {
        shown.push_back(request);
        m_accept = std::move(accept);
        m_cancel = std::move(cancel);
        m_showing = true;
    }
    void Close(bool) override { m_showing = false; }
    bool Showing() const override { return m_showing; }
    // Returns false when no prompt is showing, so a test can assert that there was one to answer.
    // Answering does not hide the prompt; that happens when the screen calls Close.
    bool Accept(const std::string& text) {
        if (!m_showing || !m_accept)
            return false;
        // The callback is copied before the call because it may show another prompt, which would
        // overwrite m_accept while it is still running. CancelIt does the same.
        Accept_ accept = m_accept;
        accept(text);
        return true;
    }
    bool CancelIt() {
        if (!m_showing || !m_cancel)
            return false;
        Cancel_ cancel = m_cancel;
        cancel();
        return true;
    }
    std::vector<GridwellFieldRequest> shown;

private:
    using Accept_ = IGridwellFieldPrompt::Accept;
    using Cancel_ = IGridwellFieldPrompt::Cancel;
    bool m_showing = false;
    Accept_ m_accept;
    Cancel_ m_cancel;
};

// Owns everything the screens under test are given and wires it into `services`. The constructor
// and destructor both reset the shared Faults, so making or destroying a second World also clears
// codes set for the first.
class World {
public:
    /// `homeToUse`: another world's (or process's) home, to take its records over; empty: new.
    explicit World(std::string homeToUse = {}, IUserDefaults* defaultsToUse = nullptr)
        : home(homeToUse.empty() ? tmp.path().string() : homeToUse),
          files(AppFolders::FromLocalFiles(home + "/Documents")), scratch(home + "/scratch"),
          defaults(defaultsToUse != nullptr ? defaultsToUse : &memory) {
        std::filesystem::create_directories(home + "/Documents");
        // The root points into the `scratch` member, and the destructor sets it back to null
        // before that string is destroyed.
        ScratchSetRoot(scratch.c_str());
        Faults::Get().Reset();
        services.files = &files;
        services.defaults = defaults;
        services.alerts = &alerts;
        services.center = &center;
        services.fieldPrompt = &prompt;
        services.engine = &FaultyEngine();
        services.localeIdentifier = "en_US";
        // This lambda and the two below capture `this`, and `services` points at other members, so
        // a controller made here must not use its services after the World is gone.
        services.invalidateTiles = [this] { tileInvalidations++; };
        services.postToMain = [this](std::function<void()> task) { queue.Post(std::move(task)); };
        // The provider and the handler are ignored: a test learns from `saveAsShown` that save-as
        // was asked for and with which path.
        services.makeSaveAs = [this](SaveAsFileInfoProvider*, SaveAsEventHandler*,
                                     const std::string& path) -> std::unique_ptr<Screen> {
            saveAsShown.push_back(path);
            return std::make_unique<browser_fakes::FakeScreen>("save-as", ScreenArgs{path, 0});
        };
        host.SetNavigator(&navigator);
    }
    ~World() {
        Faults::Get().Reset();
        ScratchSetRoot(nullptr);
    }

    // Screens share the member `view` unless the caller passes one of its own, which tests with
    // several screens need to tell their recordings apart. The result is null when the controller
    // could not be made.
    std::unique_ptr<GridwellDocumentViewController>
    Make(const std::string& path, uint32_t flags = 0, RecordingGridwellView* v = nullptr) {
        auto controller =
            GridwellDocumentViewController::initWithFilePath(path, flags, services, host);
        if (controller)
            controller->setDocumentView(v != nullptr ? v : &view);
        return controller;
    }

    // `done` is checked before each task, so tasks queued behind the one that satisfied it stay
    // for a later pump. The deadline is looked at between tasks and cannot interrupt a long one.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The short wait lets `done` be checked again even when nothing is posted, for
            // conditions that a worker changes directly.
            queue.RunNext(5);
        }
        return true;
    }
    /// Serves the queue until the screen is open or something asks the user.
    bool Settle(GridwellDocumentViewController& c) {
        // The counts are taken first so that old, already answered alerts and earlier prompts do
        // not end the wait. An alert still open does end it at once.
        const size_t alertsBefore = alerts.Alerts().size();
        const size_t promptsBefore = prompt.shown.size();
        return PumpUntil([&] {
            return c.state() == GridwellDocumentViewController::State::kOpen ||
                   alerts.OpenCount() > 0 || alerts.Alerts().size() > alertsBefore ||
                   prompt.shown.size() > promptsBefore;
        });
    }
    // True also when an alert or prompt ended the wait, so a test that needs the document open
    // must check the controller's state as well.
    bool Open(GridwellDocumentViewController& c) {
        c.openDocument();
        return Settle(c);
    }
    /// The newest alert with `tag` still waiting for an answer, or null.
    const AlertRequest* Waiting(int tag) const {
        for (auto it = alerts.Alerts().rbegin(); it != alerts.Alerts().rend(); ++it)
            if (it->request.tag == tag && it->open)
                return &it->request;
        return nullptr;
    }
    /// The newest alert shown, answered or not.
    const AlertRequest* Last() const { return alerts.Last(); }

    // Reads through a fresh GridwellRecords over the same defaults and files, so it reports what
    // was stored rather than what a screen holds. Entries without a full record for their folder
    // are left out.
    std::vector<GridwellRecord> Records() {
        GridwellRecords records(*defaults, files);
        std::vector<GridwellRecord> out;
        for (const DocumentRecord& r : records.All())
            if (auto full = records.ForFolder(r.folder))
                out.push_back(*full);
        return out;
    }
    /// The spreadsheet scratch folders under the root.
    std::vector<std::string> Folders() const {
        std::vector<std::string> names;
        std::error_code error;
        // The constructor does not create the scratch folder itself; while it is absent the answer
        // is an empty list, where directory_iterator would throw.
        if (!std::filesystem::exists(scratch, error))
            return names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch))
            if (entry.is_directory() &&
                entry.path().filename().string().rfind(kGridwellScratchPrefix, 0) == 0)
                names.push_back(entry.path().string());
        // Directory iteration has no fixed order, so sorting makes the result comparable between
        // calls.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declaration order matters here, as members are initialised in it: `home` may come from
    // `tmp`, and `files` and `scratch` are built from `home`.
    testsupport::ScopedDir tmp;
    std::string home;
    FileUtils files;
    std::string scratch;
    MemoryUserDefaults memory;
    // Not owned: either `memory` above or the caller's object, which must then outlive this World.
    IUserDefaults* defaults;
    RecordingAlerts alerts;
    NotificationCenter center;
    FakeFieldPrompt prompt;
    PostQueue queue;
    CountingNavigator navigator;
    browser_fakes::FakeScreen host{"spreadsheet", ScreenArgs{}};
    RecordingGridwellView view;
    GridwellScreenServices services;
    std::vector<std::string> saveAsShown;
    int tileInvalidations = 0;
};

} // namespace gridwell_world
