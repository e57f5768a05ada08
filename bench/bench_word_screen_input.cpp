// The word screen's keystrokes from the key event to the end of the repaint, on the offscreen
// platform: the screen (320 x 480 points, the phone's layouts) opens long-tenth and long, .doc
// and .docx, laid out; each step sends one key to the text-entry view and runs the event loop
// until every visible tile shows its finished canvas again, and the screen's own paint.
// - BM_WordScreenKeystroke: typing a letter, Backspace, Return; p50_ms and p99_ms of the steps
//   beside the engine's own keystroke (BM_WpKeystroke, BM_DocxKeystroke) in the same run; aim
//   every keystroke within one 60 Hz frame (16 ms at the 99th percentile), median under 5 ms.
// - BM_WordScreenArrow: Right arrow with its repaint (caret only), beside BM_WpCaretRight; aim
//   under 2 ms.
// - BM_WordScreenTypingRss: 10,000 letters typed in one run; rss_growth_MiB is the resident
//   set's growth over them (aim under 1 MiB).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/ui/device-profile.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-entry-view.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "core/scratch.h"
#include "wp-bench-env.h"

namespace bench_word_screen_input {

namespace fs = std::filesystem;

/// The resident set now (not its peak), in bytes.
int64_t CurrentRssBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

/// One open word screen over a copy of the document, in a home of its own.
class InputScreen {
public:
    InputScreen() : m_files(AppFolders::FromLocalFiles(Home() + "/Documents")) {}
    ~InputScreen() {
        m_screen.reset();
        std::error_code ec;
        fs::remove_all(m_home, ec);
        ScratchSetRoot(nullptr);
    }

    bool Open(benchmark::State& state, const std::string& source) {
        if (!fs::exists(source)) {
            state.SkipWithError(("missing " + source + " (ninja wp_bench_docs)").c_str());
            return false;
        }
        QApplication* app = EnsureBenchApp();
        fs::create_directories(m_home + "/Documents");
        fs::create_directories(m_home + "/scratch");
        ScratchSetRoot((m_home + "/scratch").c_str());
        const std::string doc = m_home + "/Documents/" + fs::path(source).filename().string();
        fs::copy_file(source, doc, fs::copy_options::overwrite_existing);
        m_services.files = &m_files;
        m_services.defaults = &m_defaults;
        m_services.alerts = &m_alerts;
        m_services.scheduler = &m_scheduler;
        m_services.center = &m_center;
        m_services.device = &m_device;
        m_services.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
        m_screen = PagewellDocumentScreen::Make(doc, 0, m_services);
        if (m_screen == nullptr) {
            state.SkipWithError("no screen");
            return false;
        }
        m_screen->resize(320, 480);
        m_screen->show();
        m_screen->DidAppear();
        QElapsedTimer wait;
        wait.start();
        while (!m_screen->settled() && wait.elapsed() < 600000)
            app->processEvents(QEventLoop::AllEvents, 5);
        if (!m_screen->settled()) {
            state.SkipWithError("never laid out");
            return false;
        }
        // The view's first event brings its bridge up to date with the open document.
        (void)m_screen->textEntryView().inputMethodQuery(Qt::ImEnabled);
        return true;
    }

    /// Sends the key and runs the loop until the tiles it touched are drawn again.
    void Key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&m_screen->textEntryView(), &press);
        Settle();
    }
    void Settle() {
        QApplication* app = EnsureBenchApp();
        // The engine's report schedules the redraws; the tiles' jobs come back through the loop.
        app->processEvents();
        while (!m_screen->settled())
            app->processEvents(QEventLoop::AllEvents, 1);
        m_screen->repaint();
    }
    /// Places the caret at `cp`.
    void Place(uint32_t cp) {
        m_screen->textEntryView().bridge().setSelectedTextRange({cp, 0});
        Settle();
    }
    uint32_t MainChars() {
        return uint32_t(std::max(m_screen->textEntryView().bridge().endOfDocument().index, 0));
    }

private:
    static std::string Home() {
        static int n = 0;
        return "/tmp/ostx-bench-input-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    }

    std::string m_home = Home();
    FileUtils m_files;
    MemoryUserDefaults m_defaults;
    RecordingAlerts m_alerts;
    QtScheduler m_scheduler;
    NotificationCenter m_center;
    FixedDeviceProfile m_device;
    WordScreenServices m_services;
    std::unique_ptr<PagewellDocumentScreen> m_screen;
};

std::string PathOf(const benchmark::State& state) {
    return state.range(1) ? wpbench::DocxPath(state.range(0)) : wpbench::DocPath(state.range(0));
}

enum KeyKind { kType, kBackspace, kReturn };

/// Percentiles of per-step times, in milliseconds.
void ReportSteps(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

constexpr int kSteps = 200;

void BM_WordScreenKeystroke(benchmark::State& state) {
    InputScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    const KeyKind kind = KeyKind(state.range(2));
    // In the middle of the text; Backspace has enough before the caret.
    screen.Place(screen.MainChars() / 2);
    const uint32_t before = screen.MainChars();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        switch (kind) {
        case kType:
            screen.Key(Qt::Key_E, "e");
            break;
        case kBackspace:
            screen.Key(Qt::Key_Backspace);
            break;
        case kReturn:
            screen.Key(Qt::Key_Return);
            break;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, ms);
    // What the keys did to the text: +1 a letter or a Return, -1 a Backspace, per step.
    state.counters["chars_changed"] = double(int64_t(screen.MainChars()) - int64_t(before));
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenKeystroke)
    ->ArgNames({"percent", "docx", "key"})
    ->ArgsProduct({{10, 100}, {0, 1}, {kType, kBackspace, kReturn}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

void BM_WordScreenArrow(benchmark::State& state) {
    InputScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    screen.Place(0);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        screen.Key(Qt::Key_Right);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, ms);
}
BENCHMARK(BM_WordScreenArrow)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

void BM_WordScreenTypingRss(benchmark::State& state) {
    InputScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    screen.Place(screen.MainChars() / 2);
    // The first keystrokes warm the caches the rest reuse.
    for (int i = 0; i < 50; ++i)
        screen.Key(Qt::Key_E, "e");
    const int64_t before = CurrentRssBytes();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            screen.Key(Qt::Key_E, "e");
    }
    state.counters["rss_growth_MiB"] = double(CurrentRssBytes() - before) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenTypingRss)
    ->ArgNames({"percent", "docx"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_word_screen_input
