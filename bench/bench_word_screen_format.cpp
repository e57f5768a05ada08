// Bold from the word screen's toolbar to the end of the repaint, on the offscreen platform: the
// screen (320 x 480 points, the phone's layouts) opens long-tenth and long, .doc and .docx,
// selects one paragraph in the middle of the text (scrolled into view) and presses the bold
// segment of the character group's popup; each step runs the event loop until every visible
// tile shows its finished canvas again, and the screen's own paint. Pressed twice per pair of
// steps, the paragraph goes bold and back.
// - BM_WordScreenBold: p50_ms and p99_ms of the steps; aim within one 60 Hz frame (16 ms).
// - BM_WpBoldParagraphFloor: the same paragraph made bold and back by the engine alone on a
//   1024 x 768 off-screen canvas, its redraw rectangles drawn: what the screen adds to.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/ui/device-profile.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/text-entry-view.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "core/scratch.h"
#include "wp-bench-env.h"
#include "wp-screen.h"

namespace bench_word_screen_format {

namespace fs = std::filesystem;

/// The paragraph around the middle of the main text: [start, end) without its mark.
std::pair<uint32_t, uint32_t> MiddleParagraph(pgw_file* engine) {
    uint32_t first = 0, end = 0;
    if (pgw_file_get_character_count(engine, kPgwViewMain, &first, &end) != kResultOk)
        return {0, 0};
    const uint32_t mid = first + (end - first) / 2;
    const uint32_t from = mid > first + 4000 ? mid - 4000 : first;
    const int32_t count = int32_t(std::min<uint32_t>(8000, end - from));
    std::vector<uint16_t> text(size_t(count) + 1);
    int32_t length = count;
    if (pgw_file_get_predictive_text(engine, kPgwViewMain, from, count, text.data(), &length) !=
        kResultOk)
        return {mid, mid + 1};
    const int32_t at = int32_t(mid - from);
    int32_t s = at, e = at;
    while (s > 0 && text[size_t(s - 1)] != 0x0D)
        --s;
    while (e < length && text[size_t(e)] != 0x0D)
        ++e;
    return {from + uint32_t(s), from + uint32_t(std::max(e, s + 1))};
}

class FormatScreen {
public:
    FormatScreen() : m_files(AppFolders::FromLocalFiles(Home() + "/Documents")) {}
    ~FormatScreen() {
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
        (void)m_screen->textEntryView().inputMethodQuery(Qt::ImEnabled);
        Quiet();
        return true;
    }

    /// Selects the middle paragraph and shows it.
    void SelectMiddleParagraph() {
        PagewellFile& file = *m_screen->controller().file();
        std::pair<uint32_t, uint32_t> range;
        {
            std::lock_guard<PagewellFile> hold(file);
            range = MiddleParagraph(file.file());
        }
        m_screen->textEntryView().bridge().setSelectedTextRange(
            {range.first, range.second - range.first});
        // The request to show the selection scrolls to it a moment later.
        Quiet();
    }

    /// Runs the loop for 0.6 s (the window's resize check, the selection's scroll), then
    /// until the tiles are drawn: nothing of the set-up is left for the measured steps.
    void Quiet() {
        QApplication* app = EnsureBenchApp();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 600)
            app->processEvents(QEventLoop::AllEvents, 10);
        Settle();
    }

    /// The character group opened and its bold segment pressed, as a tap does.
    void PressBold() {
        PagewellDocumentToolbar& toolbar = m_screen->toolbar();
        toolbar.toolbar().baseItemSelected(wordscreen::kCharacterGroup);
        toolbar.boldItalicUnderlineSelector()->pressSegment(0);
        Settle();
    }

    void Settle() {
        QApplication* app = EnsureBenchApp();
        app->processEvents();
        while (!m_screen->settled())
            WaitForEvents();
        m_screen->repaint();
    }

private:
    static std::string Home() {
        static int n = 0;
        return "/tmp/ostx-bench-format-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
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

void ReportSteps(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

constexpr int kSteps = 100;

void BM_WordScreenBold(benchmark::State& state) {
    FormatScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    screen.SelectMiddleParagraph();
    // The first popup builds its list's widgets and loads their images: two presses warm them.
    screen.PressBold();
    screen.PressBold();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        screen.PressBold();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, ms);
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenBold)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

void BM_WpBoldParagraphFloor(benchmark::State& state) {
    wpbench::ScratchEnv env("bold-floor", "engine", true);
    wpbench::DrawnScreen screen;
    if (!screen.Open(state, PathOf(state), env))
        return;
    const auto range = MiddleParagraph(screen.engine);
    BenchCheck(pgw_file_set_selection(screen.engine, kPgwViewMain, range.first, range.second),
               "select");
    std::vector<double> ms;
    bool bold = true;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        pgw_char_format* format = nullptr;
        BenchCheck(pgw_file_get_character_format(screen.engine, &format), "get");
        BenchCheck(pgw_char_format_set_boolean_value(format, kPgwCharBold, bold), "bold");
        BenchCheck(pgw_file_set_character_format(screen.engine, format), "set");
        pgw_release_character_format(&format);
        screen.DrawRedraws();
        bold = !bold;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, ms);
    ReportPeakRss(state);
}
BENCHMARK(BM_WpBoldParagraphFloor)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_word_screen_format
