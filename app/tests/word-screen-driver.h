// A driver for the word screen's tests: the controller on Application 1's fakes, without
// widgets. It opens (the worker runs on its own thread; the test's thread is the main thread
// and serves the posted results), edits through the engine under the file lock, suspends and
// resumes, and answers alerts and the password prompt.
#pragma once

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "browser-fakes.h"
#include "core/scratch.h"
#include "testsupport/scoped-dir.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace word_screen_driver {

/// Tasks handed to the main thread from any thread.
class PostQueue {
public:
    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    /// Runs what is queued; false when nothing came within `timeoutMs`.
    bool RunNext(int timeoutMs) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            if (!m_ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_tasks.empty(); }))
                return false;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        return true;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_tasks.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

/// The prompt as a test answers it.
class FakePasswordPrompt : public IPasswordPrompt {
public:
    void Ask(const PasswordPromptRequest& request, Answer answer) override {
        asked++;
        last = request;
        m_answer = std::move(answer);
    }
    void Close() override { m_answer = nullptr; }
    bool Open() const { return m_answer != nullptr; }
    /// Done with `password`, or Cancel with nothing.
    bool Respond(std::optional<std::string> password) {
        if (!m_answer)
            return false;
        IPasswordPrompt::Answer done = std::move(m_answer);
        m_answer = nullptr;
        done(std::move(password));
        return true;
    }
    int asked = 0;
    PasswordPromptRequest last;

private:
    IPasswordPrompt::Answer m_answer;
};

/// A navigator that counts pops.
class CountingNavigator : public browser_fakes::FakeNavigator {
public:
    bool Pop(bool) override {
        pops++;
        return true;
    }
    int pops = 0;
};

/// The world one or more word screens live in: a home, a scratch root, the ports.
class World {
public:
    World() : files(AppFolders::FromLocalFiles(dir / "Documents")), scratch(dir / "scratch") {
        std::filesystem::create_directories(dir.path() / "Documents");
        ScratchSetRoot(scratch.c_str());
        services.files = &files;
        services.defaults = &defaults;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.center = &center;
        services.passwordPrompt = &prompt;
        services.postToMain = [this](std::function<void()> task) { queue.Post(std::move(task)); };
        services.makeSaveAs = [this](SaveAsFileInfoProvider*, SaveAsEventHandler* handler,
                                     const std::string& path) -> std::unique_ptr<Screen> {
            saveAsShown.push_back(path);
            saveAsHandler = handler;
            return std::make_unique<browser_fakes::FakeScreen>("save-as", ScreenArgs{path, 0});
        };
    }
    ~World() { ScratchSetRoot(nullptr); }

    /// Serves posted results and scheduled hand-offs until `done` or `timeoutMs` passes.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (!queue.RunNext(5))
                scheduler.Advance(10);
        }
        return true;
    }

    testsupport::ScopedDir dir;
    FileUtils files;
    std::string scratch;
    MemoryUserDefaults defaults;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    NotificationCenter center;
    FakePasswordPrompt prompt;
    PostQueue queue;
    WordScreenServices services;
    std::vector<std::string> saveAsShown;
    SaveAsEventHandler* saveAsHandler = nullptr;
};

/// Types `text` at `at` in the main text of the screen `controller` drives, under the file lock,
/// as a keyboard's text reaches the engine.
inline ResultCode TypeInto(PagewellDocumentViewController& controller, const std::u16string& text,
                           uint32_t at = 0) {
    PagewellFile& file = *controller.file();
    std::lock_guard<PagewellFile> hold(file);
    ResultCode rc = pgw_file_set_selection(file.file(), kPgwViewMain, at, at);
    if (rc != kResultOk)
        return rc;
    std::u16string z = text;
    return pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(z.c_str()));
}

/// One screen in a world.
class ScreenDriver {
public:
    ScreenDriver(World& world, const std::string& path, uint32_t flags) : world(world) {
        host.SetNavigator(&navigator);
        controller =
            PagewellDocumentViewController::initWithFilePath(path, flags, world.services, host);
    }

    using State = PagewellDocumentViewController::State;

    /// Shows the screen and serves the main thread until it leaves the opening state.
    bool Open(int timeoutMs = 60000) {
        controller->viewDidAppear();
        return Settle(timeoutMs);
    }
    /// Serves the main thread until the screen is open, asking or closed.
    bool Settle(int timeoutMs = 60000) {
        return world.PumpUntil(
            [this] {
                const State s = controller->state();
                return s == State::kOpen || s == State::kAsking || s == State::kClosed;
            },
            timeoutMs);
    }
    /// Answers the open alert tagged `tag`, then serves the main thread.
    bool Press(int tag, int button) {
        if (!world.alerts.PressTagged(tag, button))
            return false;
        return Settle();
    }
    bool Password(std::optional<std::string> password) {
        if (!world.prompt.Respond(std::move(password)))
            return false;
        return Settle();
    }
    /// The tag of the newest open alert, or 0.
    int OpenTag() const {
        const auto& shown = world.alerts.Alerts();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->open)
                return it->request.tag;
        return 0;
    }

    /// Types `text` at the start of the main text, under the file lock.
    ResultCode Type(const std::u16string& text, uint32_t at = 0) {
        return TypeInto(*controller, text, at);
    }
    /// The first `count` characters of the main text.
    std::u16string Text(int32_t count = 64) {
        PagewellFile& file = *controller->file();
        std::lock_guard<PagewellFile> hold(file);
        uint32_t first = 0, end = 0;
        if (pgw_file_get_character_count(file.file(), kPgwViewMain, &first, &end) != kResultOk)
            return u"";
        count = std::min<int32_t>(count, int32_t(end - first));
        std::u16string out(size_t(count) + 1, u'\0');
        int32_t length = count;
        if (pgw_file_get_predictive_text(file.file(), kPgwViewMain, first, count,
                                         reinterpret_cast<uint16_t*>(out.data()),
                                         &length) != kResultOk)
            return u"";
        out.resize(size_t(std::max(0, std::min(length, count))));
        return out;
    }

    World& world;
    CountingNavigator navigator;
    browser_fakes::FakeScreen host{"word", ScreenArgs{}};
    std::unique_ptr<PagewellDocumentViewController> controller;
};

} // namespace word_screen_driver
