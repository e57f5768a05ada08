// A driver for the presentation screen's tests: the controller on Application 1's fakes, with
// the real engine behind a table of calls in which a test can fail any call with a chosen code
// (and see every call made), a fake document view and a fake one-field prompt. The test's
// thread is the main thread and serves the workers' posted results.
#pragma once

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-file.h"
#include "app/slides/stagewell-records.h"
#include "browser-fakes.h"
#include "core/scratch.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "testsupport/scoped-dir.h"

#include <algorithm>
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

namespace stagewell_driver {

/// Tasks handed to the main thread from any thread.
class PostQueue {
public:
    // Callable from a worker: the task is only stored here and runs later on whichever thread
    // calls RunNext, in the order posted.
    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    /// Runs what is queued; false when nothing came within `timeoutMs`.
    bool RunNext(int timeoutMs) {
        // Declared outside the locked block so that the task outlives the lock and can run without
        // it.
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            // The predicate is tested before waiting, so a task already queued is taken at once,
            // and a spurious wake-up with an empty queue goes on waiting for the rest of the time.
            if (!m_ready.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_tasks.empty(); }))
                return false;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, because a task may itself call Post and std::mutex cannot
        // be locked twice by one thread. What it posts waits for a later RunNext: one call runs
        // one task.
        task();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

/// A navigator that counts pops.
class CountingNavigator : public browser_fakes::FakeNavigator {
public:
    // Reports success without removing any screen, so a test can go on looking at the controller
    // after it asked to leave.
    bool Pop(bool) override {
        pops++;
        return true;
    }
    int pops = 0;
};

/// The calls made through the table, and the calls to fail.
class EngineFaults {
public:
    // One instance for the whole process: the wrapped calls are static functions with no place to
    // carry a context, so they find their faults here. World empties it when it starts and when it
    // ends.
    static EngineFaults& Get() {
        static EngineFaults faults;
        return faults;
    }
    /// Records the call; the code to answer with instead of the engine, if any.
    std::optional<ResultCode> Check(const char* name) {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Logged before the outcome is decided, so calls that are made to fail show up in Calls
        // and Count too.
        m_calls.push_back(name);
        // A FailAfter entry takes precedence: while one exists for the name, the code given to
        // Fail is not looked at.
        auto later = m_failAfter.find(name);
        if (later != m_failAfter.end()) {
            // With skip = 2 the first two calls lower the counter to 1 and then 0 and reach the
            // engine; the third and those after it get the code until Reset. A skip of 0 fails the
            // very first call.
            if (later->second.second > 0) {
                later->second.second--;
                return std::nullopt;
            }
            return later->second.first;
        }
        auto it = m_fail.find(name);
        if (it == m_fail.end())
            return std::nullopt;
        return it->second;
    }
    // Lasts until Reset, and a second call for the same name replaces the code. A success code
    // also counts as an answer: the engine is then skipped while the caller is told that the call
    // worked.
    void Fail(const std::string& name, ResultCode code) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_fail[name] = code;
    }
    /// Fails `name` with `code` once `skip` calls of it have passed.
    void FailAfter(const std::string& name, ResultCode code, int skip) {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Setting the same name again replaces the code and starts the countdown anew.
        m_failAfter[name] = {code, skip};
    }
    // Drops the faults together with the log; use ClearCalls to empty the log and keep the faults.
    void Reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_failAfter.clear();
        m_fail.clear();
        m_calls.clear();
    }
    // Returns a copy taken under the lock, so a test can walk through it while workers add further
    // calls.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_calls;
    }
    /// The calls made since the last ClearCalls, leaving out the read-only queries the views
    /// make.
    void ClearCalls() {
        // Only the log goes: the faults stay armed and a FailAfter countdown keeps its position.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.clear();
    }
    // Counts from the last ClearCalls or Reset. The name is the table's field, such as "saveFile",
    // not the engine function behind it; a misspelt name simply counts 0.
    int Count(const std::string& name) {
        std::lock_guard<std::mutex> hold(m_mutex);
        return int(std::count(m_calls.begin(), m_calls.end(), name));
    }

private:
    // Guards the three containers below, which the main thread and the workers both reach.
    std::mutex m_mutex;
    std::map<std::string, ResultCode> m_fail;
    // For each name, the code to answer with and the number of calls still to let through.
    std::map<std::string, std::pair<ResultCode, int>> m_failAfter;
    std::vector<std::string> m_calls;
};

// Declared without a body, so anything but a function pointer as the second argument fails to
// compile instead of yielding a wrapper that does nothing.
template <const char* Name, auto Real> struct Wrap;
// Takes the return and argument types apart from the pointer's own type, which gives Call the same
// signature as the engine function and lets it stand in that function's place in the table.
template <const char* Name, typename R, typename... A, R (*Real)(A...)> struct Wrap<Name, Real> {
    static R Call(A... args) {
        const std::optional<ResultCode> fail = EngineFaults::Get().Check(Name);
        // A void function has no way to report a code, so for it a fault only means that the
        // engine is not called.
        if constexpr (std::is_void_v<R>) {
            if (!fail)
                Real(args...);
        } else {
            // On a fault the engine is not entered and the out parameters keep what the caller put
            // in them, so the code under test must not read them after a failure.
            if (fail)
                return *fail;
            return Real(args...);
        }
    }
};

// A string literal cannot be a template argument, but an array with linkage can, hence one named
// constant for each field: openFile gives kName_openFile holding "openFile", the same text that
// tests hand to Fail. A newly wrapped field needs a line in this list as well as in FaultyEngine.
#define STAGEWELL_DRIVER_NAME(field) inline constexpr char kName_##field[] = #field;
STAGEWELL_DRIVER_NAME(getFileInstance)
STAGEWELL_DRIVER_NAME(releaseFileInstance)
STAGEWELL_DRIVER_NAME(closeFileHandle)
STAGEWELL_DRIVER_NAME(openFile)
STAGEWELL_DRIVER_NAME(closeFile)
STAGEWELL_DRIVER_NAME(isFileChanged)
STAGEWELL_DRIVER_NAME(saveFile)
STAGEWELL_DRIVER_NAME(saveFileAs)
STAGEWELL_DRIVER_NAME(suspendFile)
STAGEWELL_DRIVER_NAME(unsuspendFile)
STAGEWELL_DRIVER_NAME(recoverSuspendedEdits)
STAGEWELL_DRIVER_NAME(abandonSuspendedEdits)
STAGEWELL_DRIVER_NAME(getSlideCount)
STAGEWELL_DRIVER_NAME(setCanvasBuffer)
STAGEWELL_DRIVER_NAME(getSelection)
STAGEWELL_DRIVER_NAME(setSelection)
STAGEWELL_DRIVER_NAME(getCharacterRangeRegion)
STAGEWELL_DRIVER_NAME(getSelectionRegion)
STAGEWELL_DRIVER_NAME(moveInsertionPoint)
STAGEWELL_DRIVER_NAME(enterText)
STAGEWELL_DRIVER_NAME(enterControlCharacter)
STAGEWELL_DRIVER_NAME(scrollUp)
STAGEWELL_DRIVER_NAME(scrollDown)
STAGEWELL_DRIVER_NAME(undo)
STAGEWELL_DRIVER_NAME(redo)
STAGEWELL_DRIVER_NAME(isEditTypePossible)
STAGEWELL_DRIVER_NAME(insertSlide)
STAGEWELL_DRIVER_NAME(duplicateSlide)
STAGEWELL_DRIVER_NAME(deleteSlide)
STAGEWELL_DRIVER_NAME(getSlideCharacterRange)
STAGEWELL_DRIVER_NAME(getCursorLocation)
STAGEWELL_DRIVER_NAME(initializeOutlineFindReplace)
STAGEWELL_DRIVER_NAME(setFindReplaceParameters)
STAGEWELL_DRIVER_NAME(findNext)
STAGEWELL_DRIVER_NAME(replace)
STAGEWELL_DRIVER_NAME(doReplaceAll)
STAGEWELL_DRIVER_NAME(endFindReplace)
STAGEWELL_DRIVER_NAME(paste)
STAGEWELL_DRIVER_NAME(copy)
STAGEWELL_DRIVER_NAME(cut)
STAGEWELL_DRIVER_NAME(promote)
STAGEWELL_DRIVER_NAME(demote)
STAGEWELL_DRIVER_NAME(setSlideOrder)
#undef STAGEWELL_DRIVER_NAME

/// The engine's own table with the lifecycle's calls passing through EngineFaults.
inline const StagewellEngineCalls& FaultyEngine() {
    // Built once, on first use, and kept until the program ends, so World can store its address in
    // the services.
    static const StagewellEngineCalls calls = [] {
        // A field with no line below keeps what default construction gives it, and its calls are
        // neither logged nor open to a fault.
        StagewellEngineCalls c;
// For openFile this becomes c.openFile = &Wrap<kName_openFile, &sgw_file_open_file>::Call, so the
// name in the log comes from the field and the behaviour from the function.
#define STAGEWELL_DRIVER_WRAP(field, fn) c.field = &Wrap<kName_##field, &fn>::Call;
        // Mind the pairs that look alike: closeFileHandle stands for sgw_close_file, while
        // closeFile stands for sgw_file_close_file. A fault set on one leaves the other alone.
        STAGEWELL_DRIVER_WRAP(getFileInstance, sgw_get_file_instance)
        STAGEWELL_DRIVER_WRAP(releaseFileInstance, sgw_release_file_instance)
        STAGEWELL_DRIVER_WRAP(closeFileHandle, sgw_close_file)
        STAGEWELL_DRIVER_WRAP(openFile, sgw_file_open_file)
        STAGEWELL_DRIVER_WRAP(closeFile, sgw_file_close_file)
        STAGEWELL_DRIVER_WRAP(isFileChanged, sgw_file_is_file_changed)
        STAGEWELL_DRIVER_WRAP(saveFile, sgw_file_save_file)
        STAGEWELL_DRIVER_WRAP(saveFileAs, sgw_file_save_file_as)
        STAGEWELL_DRIVER_WRAP(suspendFile, sgw_file_suspend_file)
        STAGEWELL_DRIVER_WRAP(unsuspendFile, sgw_file_unsuspend_file)
        STAGEWELL_DRIVER_WRAP(recoverSuspendedEdits, sgw_file_recover_suspended_edits)
        STAGEWELL_DRIVER_WRAP(abandonSuspendedEdits, sgw_file_abandon_suspended_edits)
        STAGEWELL_DRIVER_WRAP(getSlideCount, sgw_get_slide_count)
        STAGEWELL_DRIVER_WRAP(setCanvasBuffer, sgw_file_set_canvas_buffer)
        STAGEWELL_DRIVER_WRAP(getSelection, sgw_file_get_selection)
        STAGEWELL_DRIVER_WRAP(setSelection, sgw_file_set_selection)
        STAGEWELL_DRIVER_WRAP(getCharacterRangeRegion, sgw_file_get_character_range_region)
        STAGEWELL_DRIVER_WRAP(getSelectionRegion, sgw_file_get_selection_region)
        STAGEWELL_DRIVER_WRAP(moveInsertionPoint, sgw_file_move_insertion_point)
        STAGEWELL_DRIVER_WRAP(enterText, sgw_file_enter_text)
        STAGEWELL_DRIVER_WRAP(enterControlCharacter, sgw_file_enter_control_character)
        STAGEWELL_DRIVER_WRAP(scrollUp, sgw_file_scroll_up)
        STAGEWELL_DRIVER_WRAP(scrollDown, sgw_file_scroll_down)
        STAGEWELL_DRIVER_WRAP(undo, sgw_file_undo)
        STAGEWELL_DRIVER_WRAP(redo, sgw_file_redo)
        STAGEWELL_DRIVER_WRAP(isEditTypePossible, sgw_file_is_edit_type_possible)
        STAGEWELL_DRIVER_WRAP(insertSlide, sgw_file_insert_slide)
        STAGEWELL_DRIVER_WRAP(duplicateSlide, sgw_file_duplicate_slide)
        STAGEWELL_DRIVER_WRAP(deleteSlide, sgw_file_delete_slide)
        STAGEWELL_DRIVER_WRAP(getSlideCharacterRange, sgw_file_get_slide_character_range)
        STAGEWELL_DRIVER_WRAP(getCursorLocation, sgw_file_get_cursor_location)
        STAGEWELL_DRIVER_WRAP(initializeOutlineFindReplace, sgw_file_initialize_outline_find_replace)
        STAGEWELL_DRIVER_WRAP(setFindReplaceParameters, sgw_file_set_find_replace_parameters)
        STAGEWELL_DRIVER_WRAP(findNext, sgw_file_find_next)
        STAGEWELL_DRIVER_WRAP(replace, sgw_file_replace)
        STAGEWELL_DRIVER_WRAP(doReplaceAll, sgw_file_do_replace_all)
        STAGEWELL_DRIVER_WRAP(endFindReplace, sgw_file_end_find_replace)
        STAGEWELL_DRIVER_WRAP(paste, sgw_file_paste)
        STAGEWELL_DRIVER_WRAP(copy, sgw_file_copy)
        STAGEWELL_DRIVER_WRAP(cut, sgw_file_cut)
        STAGEWELL_DRIVER_WRAP(promote, sgw_file_promote)
        STAGEWELL_DRIVER_WRAP(demote, sgw_file_demote)
        STAGEWELL_DRIVER_WRAP(setSlideOrder, sgw_file_set_slide_order)
#undef STAGEWELL_DRIVER_WRAP
        return c;
    }();
    return calls;
}

/// The one-field prompt as a test answers it.
class FakeFieldPrompt : public IStagewellFieldPrompt {
public:
    // Answers nothing by itself: the callbacks are kept until the test calls Accept or CancelIt. A
    // second Show replaces the callbacks of the first, while both requests stay in `shown`.
    void Show(const StagewellFieldRequest& request, Accept accept, Cancel cancel) override {
        shown.push_back(request);
        m_accept = std::move(accept);
        m_cancel = std::move(cancel);
        m_showing = true;
    }
    // Dropping the callbacks makes a later Accept or CancelIt return false, which tells the test
    // that nobody was asking any more.
    void Close(bool) override {
        m_showing = false;
        m_accept = nullptr;
        m_cancel = nullptr;
    }
    bool Showing() const override { return m_showing; }
    bool Accept(const std::string& text) {
        if (!m_accept)
            return false;
        // Called through a copy, since the callback may call Close or Show on this prompt and so
        // overwrite m_accept while it is still running. The type is qualified because the Accept
        // method hides the base's type of that name.
        IStagewellFieldPrompt::Accept accept = m_accept;
        // Answering does not close the prompt. Unless the callback calls Close, it keeps showing
        // and can be answered again.
        accept(text);
        return true;
    }
    bool CancelIt() {
        if (!m_cancel)
            return false;
        // A copy for the same reason as in Accept: Close would otherwise destroy the function
        // being executed.
        IStagewellFieldPrompt::Cancel cancel = m_cancel;
        cancel();
        return true;
    }
    // Grows with each Show and is not emptied by Close; World::Open compares its size to notice a
    // new question.
    std::vector<StagewellFieldRequest> shown;

private:
    bool m_showing = false;
    IStagewellFieldPrompt::Accept m_accept;
    IStagewellFieldPrompt::Cancel m_cancel;
};

/// The document view as the controller drives it.
class FakeDocumentView : public IStagewellDocumentView {
public:
    void showDocumentView() override { shown++; }
    void loadSlide(int index) override { loaded.push_back(index); }
    void setInOutline(bool on) override { outline = on; }
    bool inOutline() const override { return outline; }
    uint32_t lastTopLeftCharacter() const override { return topLeft; }
    void setLastTopLeftCharacter(uint32_t offset) override { topLeft = offset; }
    void refreshOutlineText() override { refreshed++; }
    void documentWillClose() override { closing++; }
    void showUndoneSelection(sgw_view_mode mode, int slide, uint32_t end) override {
        undone.push_back({int(mode), slide, end});
    }
    void invalidateOutlineView() override { invalidated++; }
    // Reports success in all cases, so a failure seen by the controller cannot come from this
    // step.
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool) override {
        selectionScrolls++;
        return kResultOk;
    }
    void setSpinnerShown(bool shown, bool delayed) override {
        spinner.push_back({shown, delayed});
    }
    int selectionScrolls = 0;
    // The (shown, delayed) pairs in the order they came, so a test can check the sequence and not
    // just the final state.
    std::vector<std::pair<bool, bool>> spinner;
    void setUndoRedoEnabled(bool canUndo, bool canRedo) override {
        undoEnabled = canUndo;
        redoEnabled = canRedo;
    }
    struct Undone {
        int view;
        int slide;
        uint32_t end;
    };
    std::vector<Undone> undone;
    bool undoEnabled = false;
    bool redoEnabled = false;
    int invalidated = 0;
    int shown = 0;
    int refreshed = 0;
    int closing = 0;
    std::vector<int> loaded;
    bool outline = false;
    // Open to the test as well as to the controller: a value set here is what lastTopLeftCharacter
    // reports next.
    uint32_t topLeft = 0;
};

/// The world one or more presentation screens live in: a home, a scratch root, the ports.
class World {
public:
    /// `home`: the folder to live in (another process's, to take its records over); empty: a
    /// new temporary one. `defaultsToUse`: the settings store; null: one in memory.
    explicit World(std::string homeToUse = {}, IUserDefaults* defaultsToUse = nullptr)
        : home(homeToUse.empty() ? tmp.path().string() : homeToUse),
          files(AppFolders::FromLocalFiles(home + "/Documents")), scratch(home + "/scratch"),
          defaults(defaultsToUse != nullptr ? defaultsToUse : &memory) {
        // Existing folders are no error, so a home left by another process is taken over together
        // with its documents.
        std::filesystem::create_directories(home + "/Documents");
        // The pointer comes from a member string and so stays valid as long as this World. The
        // root is set before any controller can be made.
        ScratchSetRoot(scratch.c_str());
        // The faults are shared by the process, so making a World wipes those set earlier; set
        // them after this constructor. A second World alive at the same time would clear the first
        // one's.
        EngineFaults::Get().Reset();
        // The services hold plain pointers to members of this World, which must therefore outlive
        // the controllers made from them.
        services.files = &files;
        services.defaults = defaults;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.center = &center;
        services.fieldPrompt = &prompt;
        services.engine = &FaultyEngine();
        // Workers only put their results in the queue; they run when the test's thread goes
        // through PumpUntil or RunNext.
        services.postToMain = [this](std::function<void()> task) { queue.Post(std::move(task)); };
        // No real save-as screen is made. The path and the handler are kept, and the test plays
        // the user by calling the handler itself.
        services.makeSaveAs = [this](SaveAsFileInfoProvider*, SaveAsEventHandler* handler,
                                     const std::string& path) -> std::unique_ptr<Screen> {
            saveAsShown.push_back(path);
            saveAsHandler = handler;
            return std::make_unique<browser_fakes::FakeScreen>("save-as", ScreenArgs{path, 0});
        };
        host.SetNavigator(&navigator);
    }
    ~World() {
        // The shared state is put back first; the members, the temporary folder among them, are
        // destroyed only after this body.
        EngineFaults::Get().Reset();
        ScratchSetRoot(nullptr);
    }

    // Null when the controller cannot be created. The screen is not open yet: Open does that.
    // Controllers from one World share the single fake view, so its counters add up over all of
    // them.
    std::unique_ptr<StagewellDocumentViewController> Make(const std::string& path,
                                                          uint32_t flags = 0) {
        auto controller =
            StagewellDocumentViewController::initWithFilePath(path, flags, services, host);
        if (controller)
            controller->setDocumentView(&view);
        return controller;
    }

    /// Serves posted results and scheduled hand-offs until `done` or `timeoutMs` passes.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Tested before anything else, so a condition that already holds runs no task and succeeds
        // even with a timeout of 0.
        while (!done()) {
            // Real time, looked at only between tasks: a task that blocks is not interrupted.
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The fake clock moves only when no result came for 5 ms, so posted work goes ahead of
            // timers. With the default limit an idle wait makes at most 12000 rounds, which moves
            // the clock by no more than 120000.
            if (!queue.RunNext(5))
                scheduler.Advance(10);
        }
        return true;
    }
    /// Opens (viewDidAppear) and waits until the screen is open or something asks.
    bool Open(StagewellDocumentViewController& c) {
        // Both counts are taken before viewDidAppear, which might ask something straight away.
        // With one old alert on record only a second one ends the wait.
        const size_t alertsBefore = alerts.Alerts().size();
        const size_t promptsBefore = prompt.shown.size();
        c.viewDidAppear();
        // True means that something happened, not that the screen opened; a caller who needs it
        // open must look at state().
        return PumpUntil([&] {
            return c.state() == StagewellDocumentViewController::State::kOpen ||
                   alerts.Alerts().size() > alertsBefore || prompt.shown.size() > promptsBefore;
        });
    }
    /// Answers the open alert with `tag` and waits for what follows.
    bool Answer(int tag, int button) { return alerts.PressTagged(tag, button); }

    std::vector<StagewellRecord> Records() {
        // A separate reader on the same settings store, so the result shows what was stored there,
        // not what a controller holds in memory.
        StagewellRecords records(*defaults, files);
        std::vector<StagewellRecord> out;
        // Records whose folder yields no full entry are left out, so the result can be shorter
        // than All().
        for (const DocumentRecord& r : records.All())
            if (auto full = records.ForFolder(r.folder))
                out.push_back(*full);
        return out;
    }

    // The order of these members matters, as they are initialised from top to bottom: home may
    // read tmp, files and scratch are built from home, and defaults may point to memory.
    testsupport::ScopedDir tmp;
    std::string home;
    FileUtils files;
    std::string scratch;
    MemoryUserDefaults memory;
    // Points to `memory` or to the caller's store, which must then outlive this World.
    IUserDefaults* defaults;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    NotificationCenter center;
    FakeFieldPrompt prompt;
    PostQueue queue;
    CountingNavigator navigator;
    browser_fakes::FakeScreen host{"presentation", ScreenArgs{}};
    FakeDocumentView view;
    StagewellScreenServices services;
    std::vector<std::string> saveAsShown;
    // Not owned and not cleared when its owner goes: use it only while the controller that asked
    // for the save-as screen is alive.
    SaveAsEventHandler* saveAsHandler = nullptr;
};

/// The scratch folders directly under the root (the records folder left out).
inline std::vector<std::string> ScratchFolders(const std::string& root) {
    std::vector<std::string> names;
    // Iterating over a missing folder would throw; before the first scratch folder exists the
    // answer is just an empty list.
    if (!std::filesystem::exists(root))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. Plain files are skipped even when their names match.
        if (entry.is_directory() && name.rfind(kStagewellScratchPrefix, 0) == 0)
            names.push_back(name);
    }
    // Directory order is unspecified; sorting lets tests compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

/// The engine's outline text of the open document (under the file lock). The engine hands
/// the text out one text block at a time, so this reads on from where each piece ended.
inline std::u16string OutlineText(StagewellFile& file) {
    std::lock_guard<StagewellFile> hold(file);
    // A failing count and an empty outline both give an empty string, so a test expecting empty
    // text cannot tell them apart.
    uint32_t count = 0;
    if (sgw_file_get_character_count(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline,
                                     &count) != 0)
        return {};
    std::u16string text;
    // One unit more than the text needs, so the buffer has an element even when the count is 0.
    std::vector<uint16_t> buffer(size_t(count) + 1, 0);
    while (text.size() < count) {
        // With a count of 10 and a first piece of 4, the next read starts at offset 4 and has room
        // for 6.
        const uint32_t at = uint32_t(text.size());
        uint32_t copied = 0;
        if (sgw_file_get_plain_text(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline, at,
                                    buffer.data(), count - at, &copied) != 0)
            return {};
        // Keeps a piece from going past the count, and the append below within the buffer.
        copied = std::min(copied, count - at);
        // Without this a read that yields nothing would repeat for ever at the same offset. The
        // text gathered so far is returned.
        if (copied == 0)
            break;
        text.append(buffer.begin(), buffer.begin() + copied);
    }
    return text;
}

/// The outline's canvas handed to the engine as the outline view hands it: the engine lays the
/// whole outline out only once its view has a canvas. Taken back when it goes.
class OutlineCanvas {
public:
    explicit OutlineCanvas(StagewellFile& file, int width = 1024, int height = 1536)
        : m_file(file) {
        // An early return still leaves a complete object: `ok` stays false and the destructor
        // releases both parts.
        if (m_fonts->Init() != kResultOk)
            return;
        DRect area{0, 0, width, height};
        if (m_canvas->Init(&area, DCanvasQuartzBitmap::kDepth32, m_fonts) != kResultOk)
            return;
        std::lock_guard<StagewellFile> hold(file);
        // The chain stops at the first failure, so `ok` needs all three steps: buffer, resolution,
        // then an update of the whole area. The engine is called directly, so EngineFaults neither
        // logs nor fails these calls.
        ok = sgw_file_set_canvas_buffer(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline,
                                        m_canvas, width, height) == kResultOk &&
             sgw_file_set_dpi(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline, 118) ==
                 kResultOk &&
             sgw_update_view(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline, 0, 0,
                             width, height) == kResultOk;
    }
    ~OutlineCanvas() {
        // A file closed in the meantime has no handle left to take the canvas from. Otherwise the
        // engine must let go of it before the release below, or it would keep a pointer to a
        // released canvas.
        if (m_file.file() != nullptr) {
            std::lock_guard<StagewellFile> hold(m_file);
            (void)sgw_file_set_canvas_buffer(m_file.file(),
                                             Brommel_Ostrane_Stagewell::kSgwViewOutline, nullptr,
                                             0, 0);
        }
        (void)m_canvas->ReleaseCanvas();
        (void)m_fonts->ReleaseFontManager();
    }
    // A copy would release the same canvas and font manager a second time.
    OutlineCanvas(const OutlineCanvas&) = delete;
    OutlineCanvas& operator=(const OutlineCanvas&) = delete;
    bool ok = false;

private:
    // A reference that the destructor still uses, so the file object must outlive this one.
    StagewellFile& m_file;
    // Given back through their own release calls in the destructor, not with delete; the canvas
    // goes first because it was set up with the font manager.
    DFontManagerQuartz* m_fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* m_canvas = new DCanvasQuartzBitmap;
};

/// Types `text` at the outline's offset `at` (under the file lock).
inline ResultCode TypeInOutline(StagewellFile& file, uint32_t at, const std::u16string& text) {
    std::lock_guard<StagewellFile> hold(file);
    // Start and end are equal, which makes an insertion point, so the typed text replaces nothing.
    OSTX_TRY(
        sgw_file_set_selection(file.file(), Brommel_Ostrane_Stagewell::kSgwViewOutline, at, at));
    std::vector<uint16_t> wide(text.begin(), text.end());
    // The engine gets a pointer and no length, so a closing zero has to mark where the text ends.
    wide.push_back(0);
    return sgw_file_enter_text(file.file(), wide.data());
}

} // namespace stagewell_driver
