// The word screen's find mode and word count on the offscreen platform: the screen (320 x 480
// points, the phone's layouts) opens long-tenth and long, .doc and .docx, laid out, and enters
// find mode; each figure stands beside the engine's own in the same run (bench_wp_find.cpp).
// - BM_WordScreenFindAbsent: Find Next for a word the document lacks, from the command to the
//   busy overlay hidden again (the step searches from the start to the end of the document on
//   its own thread); beside BM_WpFindAbsent. Aims: under 100 ms on long.doc, linear, the
//   screen adding under 5 ms.
// - BM_WordScreenReplaceAll: Replace All of a frequent word to the end of its repaint (every
//   visible tile drawn again), the wrap past the end of the document included; beside
//   BM_WpReplaceAll, and BM_WpReplaceAllPhoneLayouts, the same engine steps on the two layouts
//   this screen keeps (portrait and landscape): what the screen adds is the difference to the
//   latter. Measured once per open document, as the engine's. Aims: the screen adding under
//   10 %, rss_growth_MiB near zero.
// Every wait for the screen's workers sleeps until an event comes (WaitForEvents): the main
// thread polls nothing, so the CPU column is the screen's own work on it and it takes no
// processor time from the worker it waits for.
// - BM_WordScreenWordCount: the word-count command to its screen shown; `words` is the screen's
//   first row, `wc_words` wc -w of the text the document was made from (they must agree).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/views/find-options-view.h"
#include "app/ui/device-profile.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-find-chrome.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/word-count-view-controller.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "core/scratch.h"
#include "wp-bench-env.h"

#include <QLineEdit>

namespace bench_word_screen_find {

namespace fs = std::filesystem;

constexpr char kAbsent[] = "quixotry";
constexpr char kFrequent[] = "harbour";

/// A navigator that keeps what it is handed.
class KeepingNavigator : public INavigator {
public:
    void Push(std::unique_ptr<Screen>, bool) override {}
    bool Pop(bool) override { return false; }
    void PopToRoot(bool) override {}
    void PresentModal(std::unique_ptr<Screen> screen, bool) override { modal = std::move(screen); }
    void DismissModal(bool) override { modal.reset(); }
    void PresentPopover(std::unique_ptr<Screen>, const RectF&) override {}
    void DismissPopover() override {}
    Screen* Top() const override { return nullptr; }
    Screen* Modal() const override { return modal.get(); }
    Screen* Popover() const override { return nullptr; }
    size_t Depth() const override { return 1; }
    void RefreshBars(Screen*) override {}
    void SetToolbarHidden(bool, bool) override {}
    void SetNavigationBarHidden(bool, bool) override {}
    NavigationBarInfo NavigationBar() const override { return {}; }
    std::unique_ptr<Screen> modal;
};

/// One open word screen in find mode over a copy of the document, in a home of its own.
class FindScreen {
public:
    FindScreen() : m_files(AppFolders::FromLocalFiles(Home() + "/Documents")) {}
    ~FindScreen() {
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
        (void)EnsureBenchApp();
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
        m_screen->SetNavigator(&m_navigator);
        m_screen->resize(320, 480);
        m_screen->show();
        m_screen->DidAppear();
        QElapsedTimer wait;
        wait.start();
        while (!m_screen->settled() && wait.elapsed() < 600000)
            WaitForEvents();
        if (!m_screen->settled()) {
            state.SkipWithError("never laid out");
            return false;
        }
        controller().toggleFindMode();
        return true;
    }

    PagewellDocumentViewController& controller() { return m_screen->controller(); }
    PagewellDocumentScreen& screen() { return *m_screen; }
    KeepingNavigator& navigator() { return m_navigator; }

    /// The caret at the start and a fresh session for `find` (and `replace`).
    void Search(const char* find, const char* replace) {
        {
            PagewellFile& file = *controller().file();
            std::lock_guard<PagewellFile> hold(file);
            BenchCheck(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), "caret");
        }
        m_screen->findChrome().findField()->setText(QString::fromLatin1(find));
        m_screen->pagewellView().findOptionsView()->replaceField()->setText(
            QString::fromLatin1(replace));
        // The fields' changes set a session up 0.01 s later: let that pass before timing.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 40)
            WaitForEvents(5);
        controller().setupFind();
        Settle();
    }
    /// Runs the loop until the running step's handler is through and its overlay gone.
    void WaitForStep() {
        while (controller().findStepRunning() || m_screen->pagewellView().spinnerViewShown())
            WaitForEvents();
    }
    void Settle() {
        QApplication* app = EnsureBenchApp();
        app->processEvents();
        while (!m_screen->settled())
            WaitForEvents();
        m_screen->repaint();
    }
    /// The last alert shown, or null.
    const AlertRequest* LastAlert() const { return m_alerts.Last(); }
    /// The tag of the open continue dialog, or 0; answers every open alert with `button`.
    int AnswerAlerts(int button) {
        int tag = 0;
        for (const auto& shown : m_alerts.Alerts())
            if (shown.open)
                tag = shown.request.tag;
        while (m_alerts.OpenCount() > 0)
            (void)m_alerts.Press(button);
        return tag;
    }

private:
    static std::string Home() {
        static int n = 0;
        return "/tmp/ostx-bench-find-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    }

    std::string m_home = Home();
    FileUtils m_files;
    MemoryUserDefaults m_defaults;
    RecordingAlerts m_alerts;
    QtScheduler m_scheduler;
    NotificationCenter m_center;
    FixedDeviceProfile m_device;
    KeepingNavigator m_navigator;
    WordScreenServices m_services;
    std::unique_ptr<PagewellDocumentScreen> m_screen;
};

std::string PathOf(const benchmark::State& state) {
    return state.range(1) ? wpbench::DocxPath(state.range(0)) : wpbench::DocPath(state.range(0));
}

void BM_WordScreenFindAbsent(benchmark::State& state) {
    FindScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    int tag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.Search(kAbsent, "");
        state.ResumeTiming();
        screen.controller().findNext();
        screen.WaitForStep();
        state.PauseTiming();
        tag = screen.AnswerAlerts(0); // the end-of-document question: "No"
        state.ResumeTiming();
    }
    if (tag != kPagewellTagFindPastEndOfDocument)
        state.SkipWithError("the search did not reach the end of the document");
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenFindAbsent)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_WordScreenReplaceAll(benchmark::State& state) {
    FindScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    const int64_t rssBefore = PeakRssBytes();
    int steps = 0;
    int lastTag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.Search(kFrequent, "HARBOURS");
        state.ResumeTiming();
        screen.controller().replaceAll();
        // Past the end of the selection or the document the screen asks, and "Yes" goes on in
        // the same session from the start (a "No" and a new command would start a new session
        // that finds the replacements again). The dialog's own 0.01 s delay is left out, as the
        // engine's figure has no dialog.
        for (steps = 1; steps <= 4; ++steps) {
            screen.WaitForStep();
            state.PauseTiming();
            lastTag = screen.AnswerAlerts(1);
            const bool goesOn = lastTag == kPagewellTagReplaceAllPastEndOfSelection ||
                                lastTag == kPagewellTagReplaceAllPastEndOfDocument;
            QElapsedTimer wait;
            wait.start();
            while (goesOn && !screen.controller().findStepRunning() && wait.elapsed() < 1000)
                WaitForEvents(5);
            state.ResumeTiming();
            if (!goesOn)
                break;
        }
        screen.Settle();
    }
    // The finished notice says how many replacements were made: as many as the engine's own.
    const AlertRequest* last = screen.LastAlert();
    if (lastTag != 0 || last == nullptr || last->title != "Replace All Complete") {
        state.SkipWithError("the replace-all did not finish");
        return;
    }
    state.counters["hits"] =
        std::atof(last->message.c_str() + last->message.find_first_of("0123456789"));
    state.counters["steps"] = steps;
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenReplaceAll)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/// `wc -w` of the first `paragraphs` paragraphs of the generated text.
long GeneratedWords(int64_t paragraphs) {
    const std::string text = "/tmp/ostx-bench-find-words-" + std::to_string(::getpid()) + ".txt";
    const std::string command = "/usr/bin/python3 " OSTX_BENCH_SOURCE_DIR
                                "/gen_long_doc.py --text " +
                                std::to_string(paragraphs) + " " + text + " && wc -w < " + text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long words = -1;
    if (std::fscanf(pipe, "%ld", &words) != 1)
        words = -1;
    ::pclose(pipe);
    std::remove(text.c_str());
    return words;
}

void BM_WordScreenWordCount(benchmark::State& state) {
    FindScreen screen;
    if (!screen.Open(state, PathOf(state)))
        return;
    screen.controller().didPressDoneButton();
    std::string words;
    for (auto _ : state) {
        if (screen.controller().showWordCount({}) != kResultOk) {
            state.SkipWithError("the count failed");
            return;
        }
        auto* shown =
            dynamic_cast<PagewellWordCountViewController*>(screen.navigator().modal.get());
        if (shown == nullptr) {
            state.SkipWithError("no word-count screen");
            return;
        }
        words = shown->rowAt(0).value;
        screen.navigator().DismissModal(true);
    }
    const long expected = GeneratedWords(state.range(0) == 10 ? 642 : 6420);
    state.counters["words"] = std::stod(words);
    state.counters["wc_words"] = double(expected);
    if (std::to_string(expected) != words)
        state.SkipWithError("the screen's word count differs from wc -w of the generated text");
    ReportPeakRss(state);
}
BENCHMARK(BM_WordScreenWordCount)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace bench_word_screen_find
