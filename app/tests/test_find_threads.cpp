// The word screen's find worker beside the main thread and the tile worker: a replace-all runs
// on its own thread under the file lock and its update commands reach the main thread through
// a hand-off that never waits, where they are applied under the same lock and their regions
// drawn again by a render worker, as the screen does. The whole replace-all must finish (no
// deadlock) with the count of every hit. The ThreadSanitizer build runs this test too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/doc-tile-render-operation.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-find-steps.h"
#include "core/scratch.h"
#include "testsupport/scoped-dir.h"

namespace test_find_threads {

/// Tasks for one thread, posted from any thread without waiting.
class TaskQueue {
public:
    void Post(std::function<void()> task) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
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

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

/// What the update callback reaches: the main thread's queue and the render worker's.
struct Screen {
    std::shared_ptr<PagewellFile> file;
    std::shared_ptr<CanvasCache> cache = std::make_shared<CanvasCache>();
    pgw_pagination* pagination = nullptr;
    std::thread::id mainThread = std::this_thread::get_id();
    TaskQueue main, renders;
    std::atomic<int> applied{0}, drawn{0}, offMain{0};

    /// Called by the engine on the thread of the call that edited, under the file lock.
    static void OnCommands(pgw_pagination* p, const pgw_update_command* commands, uint32_t count,
                           const void* context) {
        auto* self = static_cast<Screen*>(const_cast<void*>(context));
        if (std::this_thread::get_id() != self->mainThread)
            self->offMain++;
        std::vector<pgw_update_command> copy(commands, commands + count);
        // Never wait for the main thread here: it may be waiting for this lock.
        self->main.Post([self, p, copy = std::move(copy)] { self->Apply(p, copy); });
    }
    void Apply(pgw_pagination* p, const std::vector<pgw_update_command>& commands) {
        std::lock_guard<PagewellFile> hold(*file);
        int32_t height = 0;
        ASSERT_EQ(pgw_pagination_get_view_height(p, kPgwViewMain, &height), kResultOk);
        applied++;
        for (const pgw_update_command& c : commands) {
            if (c.type != kPgwUpdateRedraw || c.rect.height <= 0)
                continue;
            // A tile of the redrawn region goes to the render worker, as the tile queue does.
            DocTileRenderOperation::Params params;
            params.file = file;
            params.canvasCache = cache;
            params.pagination = p;
            params.offset = {0, double(c.rect.y)};
            params.canvasSize = {256, 128};
            params.key = std::to_string(c.rect.y);
            auto job = std::make_shared<DocTileRenderOperation>(std::move(params));
            renders.Post([this, job] {
                if (job->main())
                    drawn++;
            });
        }
    }
};

TEST(FindThreads, ReplaceAllRepaintsThroughTheHandOffWithoutDeadlock) {
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "scratch").c_str());
    const std::string path = dir / "harbour.txt";
    constexpr int kParagraphs = 80;
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kParagraphs; ++i)
            out << "The harbour of line " << i << " and its harbour wall.\r\n";
    }
    Screen screen;
    screen.file = PagewellFile::initWithFile(path);
    ASSERT_EQ(screen.file->openFile(nullptr), kResultOk);
    pgw_file* engine = screen.file->file();
    {
        std::lock_guard<PagewellFile> hold(*screen.file);
        pgw_pagination_settings settings{0, 640, 1, 960, 640, 5, 96, 0};
        ASSERT_EQ(
            pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &screen.pagination),
            kResultOk);
        uint32_t percent = 0;
        ResultCode rc = kResultOk;
        while ((rc = pgw_pagination_process_chunk(screen.pagination, &percent)) == kResultOk) {
        }
        ASSERT_EQ(rc, kErrPgwPaginationComplete);
        ASSERT_EQ(pgw_file_register_callback(
                      engine, kPgwCallbackUpdateCommands,
                      reinterpret_cast<pgw_callback_function>(&Screen::OnCommands), &screen),
                  kResultOk);
        ASSERT_EQ(pgw_file_set_selection(engine, kPgwViewMain, 0, 0), kResultOk);
    }
    ASSERT_EQ(pagewellfind::SetupFindSession(*screen.file, u"harbour", u"port", false, false),
              kResultOk);

    std::atomic<bool> stop{false};
    std::thread renderWorker([&] {
        while (!stop.load())
            (void)screen.renders.RunNext(5);
        while (screen.renders.RunNext(0)) {
        }
    });

    // The screen's loop: each step's handler on the main thread starts the next while the
    // engine stops at an end; meanwhile the main thread takes the lock for its own calls.
    pagewellfind::FindStepResult last;
    bool done = false;
    int steps = 0;
    WorkerThreads workers;
    std::function<void()> start = [&] {
        ++steps;
        pagewellfind::StartFindStep(
            workers, screen.file, pagewellfind::FindStep::kReplaceAll,
            [&](std::function<void()> task) { screen.main.Post(std::move(task)); },
            [&](pagewellfind::FindStepResult result) {
                last = result;
                if (result.code == kResultOk &&
                    (result.status == kPgwFindEndOfSelection ||
                     result.status == kPgwFindEndOfDocument) &&
                    steps < 5)
                    start();
                else
                    done = true;
            });
    };
    start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (!screen.main.RunNext(2)) {
            std::lock_guard<PagewellFile> hold(*screen.file);
            uint32_t selStart = 0, selEnd = 0;
            (void)pgw_file_get_selection(engine, nullptr, &selStart, &selEnd, nullptr);
        }
    }
    ASSERT_TRUE(done) << "the replace-all did not come back";
    while (screen.main.RunNext(0)) {
    }
    stop = true;
    renderWorker.join();
    workers.JoinAll();

    EXPECT_EQ(last.code, kResultOk);
    EXPECT_EQ(last.status, uint32_t(kPgwFindAllSearched));
    EXPECT_EQ(last.count, uint32_t(2 * kParagraphs));
    EXPECT_GT(screen.offMain.load(), 0);
    EXPECT_GT(screen.applied.load(), 0);
    EXPECT_GT(screen.drawn.load(), 0);
    {
        std::lock_guard<PagewellFile> hold(*screen.file);
        (void)pgw_file_end_find_replace(engine);
        (void)pgw_release_pagination(&screen.pagination);
    }
    (void)screen.file->closeFile();
    screen.file.reset();
    ScratchSetRoot(nullptr);
}

} // namespace test_find_threads
