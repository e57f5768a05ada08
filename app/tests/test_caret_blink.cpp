// The word screen caret's blink on the fake clock: one timer, at the fade's turning points half
// a second apart, drawing the caret off and on; and the word screen idle with a document open
// (offscreen), where the blink is the only timer left running.
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-blink.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "word-screen-driver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace caret_blink_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

// From a restart: drawn at 0.5 until a quarter of a cycle in, then off and on at every turning
// point of the fade, each one timer tick, 500 ms after the one before.
TEST(CaretBlinkTimer, TurnsEveryHalfSecondOffAndOn) {
    ManualScheduler clock(1000);
    int redraws = 0;
    CaretBlink blink(clock, [&] { redraws++; });
    EXPECT_FALSE(blink.Running());
    EXPECT_EQ(blink.DrawnOpacity(), 1.0);
    EXPECT_EQ(clock.Pending(), 0u) << "no timer before the first restart";

    blink.Restart();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(blink.DrawnOpacity(), 0.5) << "a move shows the caret half-way down its fade";
    EXPECT_EQ(clock.NextDue(), 1250);
    struct Turn {
        int64_t at;
        double drawn;
    } turns[] = {{1250, 0.0}, {1750, 1.0}, {2250, 0.0}, {2750, 1.0}, {3250, 0.0}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.at);
        const int before = redraws;
        clock.Advance(t.at - 1 - clock.NowMs());
        EXPECT_EQ(redraws, before) << "nothing drawn between turning points";
        EXPECT_EQ(clock.Advance(1), 1) << "one tick at the turning point";
        EXPECT_EQ(redraws, before + 1);
        EXPECT_EQ(blink.DrawnOpacity(), t.drawn);
        EXPECT_EQ(blink.DrawnOpacity(), CaretBlink::FadeOpacity(t.at - 1000))
            << "drawn at the fade's own value";
        EXPECT_EQ(clock.Pending(), 1u) << "one timer at a time";
        EXPECT_EQ(clock.NextDue(), t.at + CaretBlink::kIntervalMs);
    }
    EXPECT_EQ(CaretBlink::kIntervalMs, 500);

    // A move in the middle starts over, still with one timer.
    clock.Advance(100);
    blink.Restart();
    EXPECT_EQ(blink.DrawnOpacity(), 0.5);
    EXPECT_EQ(clock.Pending(), 1u);
    EXPECT_EQ(clock.NextDue(), clock.NowMs() + 250);
    blink.Stop();
    EXPECT_EQ(clock.Pending(), 0u);
    EXPECT_EQ(blink.DrawnOpacity(), 1.0);
    EXPECT_EQ(clock.Advance(5000), 0) << "a stopped blink never wakes";
}

// A blink that goes away with its timer pending leaves nothing scheduled.
TEST(CaretBlinkTimer, GoesWithItsTimer) {
    ManualScheduler clock;
    {
        CaretBlink blink(clock, nullptr);
        blink.Restart();
        clock.Advance(300); // past the first turning point: the repeating timer runs
        EXPECT_EQ(clock.Pending(), 1u);
    }
    EXPECT_EQ(clock.Pending(), 0u);
}

/// The application's scheduler with a record of the tasks alive: one-shot and repeating, the
/// repeating ones with their intervals.
class CountingScheduler : public IScheduler {
public:
    int64_t NowMs() const override { return m_inner.NowMs(); }
    double WallClock() const override { return m_inner.WallClock(); }
    TaskId After(int64_t delayMs, std::function<void()> task) override {
        auto id = std::make_shared<TaskId>(kNoTask);
        *id = m_inner.After(delayMs, [this, id, task = std::move(task)] {
            Forget(*id);
            task();
        });
        Remember(*id, 0);
        return *id;
    }
    TaskId Every(int64_t intervalMs, std::function<void()> task) override {
        const TaskId id = m_inner.Every(intervalMs, std::move(task));
        Remember(id, intervalMs);
        return id;
    }
    void Cancel(TaskId id) override {
        Forget(id);
        m_inner.Cancel(id);
    }
    /// Intervals of the live tasks (0: one-shot).
    std::vector<int64_t> Live() const {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<int64_t> out;
        for (const auto& [id, interval] : m_live)
            out.push_back(interval);
        return out;
    }

private:
    void Remember(TaskId id, int64_t interval) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_live[id] = interval;
    }
    void Forget(TaskId id) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_live.erase(id);
    }
    QtScheduler m_inner;
    mutable std::mutex m_mutex;
    std::map<TaskId, int64_t> m_live;
};

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// Active Qt timers among the screen's objects.
int ActiveQtTimers(QObject& root) {
    int active = 0;
    for (QTimer* timer : root.findChildren<QTimer*>())
        active += timer->isActive() ? 1 : 0;
    return active;
}

/// A word screen's services with the counting scheduler, a fixed device and tasks posted to the
/// event loop.
struct CountedWorld {
    bool qt = (app_test::EnsureQtApp(), true);
    word_screen_driver::World world;
    CountingScheduler scheduler;
    FixedDeviceProfile device;
    CountedWorld() {
        world.services.scheduler = &scheduler;
        world.services.device = &device;
        world.services.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
    }
};

// A document open and nothing happening: the caret's 500 ms blink is the one timer that runs;
// the layout, the first paint's watch, the progress overlay and the tiles leave none behind.
TEST(CaretBlinkIdle, WordScreenIdleRunsOnlyTheBlink) {
    CountedWorld counted;
    word_screen_driver::World& world = counted.world;
    CountingScheduler& scheduler = counted.scheduler;
    const std::string doc = world.dir / "Documents/Bug47731.doc";
    fs::copy_file(testsupport::CorpusPath("poi/document/Bug47731.doc"), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    ASSERT_TRUE(WaitFor([&] { return screen->controller().state() == State::kOpen; }));
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 3, 3), kResultOk);
    }
    screen->caretTracking().cursorChange(true);
    ASSERT_TRUE(screen->caretTracking().cursorView()->blinking());
    // Whatever settles after the open (fades, delayed hand-offs) ends on its own.
    const std::vector<int64_t> blinkOnly = {CaretBlink::kIntervalMs};
    EXPECT_TRUE(WaitFor([&] { return scheduler.Live() == blinkOnly; }, 20000))
        << "tasks left: " << scheduler.Live().size();
    EXPECT_TRUE(WaitFor([&] { return ActiveQtTimers(*screen) == 0; }, 20000))
        << ActiveQtTimers(*screen) << " Qt timers of the screen still run";
    // It stays so: a blink's turns schedule nothing else.
    QTest::qWait(int(2 * CaretBlink::kIntervalMs + 50));
    EXPECT_EQ(scheduler.Live(), blinkOnly);
    EXPECT_EQ(ActiveQtTimers(*screen), 0);
    screen.reset();
    EXPECT_TRUE(scheduler.Live().empty()) << "the screen takes its timers with it";
}

// A screen that cannot show its document (the file is damaged: the open is refused with an
// alert) keeps no timer of its own while the alert waits: nothing polls for a first screen that
// will not come.
TEST(CaretBlinkIdle, ScreenThatCannotShowItsDocumentRunsNoTimer) {
    CountedWorld counted;
    word_screen_driver::World& world = counted.world;
    // A compound file's header and nothing after it.
    const std::string doc = world.dir / "Documents/cut-short.doc";
    std::vector<uint8_t> bytes =
        testsupport::ReadAll(testsupport::CorpusPath("poi/document/Bug47731.doc"));
    bytes.resize(512);
    testsupport::WriteAll(doc, bytes);
    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    if (screen == nullptr) {
        EXPECT_GT(world.alerts.OpenCount(), 0u) << "a refused document is reported";
        return;
    }
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    ASSERT_TRUE(WaitFor([&] { return world.alerts.OpenCount() > 0; }, 20000))
        << "the damaged document is reported";
    EXPECT_FALSE(screen->settled());
    EXPECT_TRUE(WaitFor([&] { return ActiveQtTimers(*screen) == 0; }, 5000))
        << ActiveQtTimers(*screen) << " Qt timers of the screen still run";
    QTest::qWait(200);
    EXPECT_EQ(ActiveQtTimers(*screen), 0);
}

} // namespace caret_blink_test
