// The presentation screen's editing on the offscreen platform, the real screen and document pane
// over copies of the benchmark decks:
// - BM_SlidesScreenOutlineKeystroke: a letter typed into the outline's hidden field to the end
//   of the outline view's repaint (the engine draws the whole canvas, 1024 x 1536 device
//   pixels: the landscape tablet's outline, twice as tall as the 768 points that show), on the
//   decks whose outline holds a title and three wrapped paragraphs a slide; p50_ms and p99_ms
//   beside the engine's own keystroke (BM_SlidesViewsTypeChar, the caret's line only) in the
//   same run. Aim: every keystroke within one 60 Hz frame (16 ms at the 99th percentile).
// - BM_SlidesScreenNotesKeystroke: a letter typed at the end of the first slide's note in the
//   notes view (slide view, notes panel open, the landscape tablet's screen) to the end of the
//   notes view's repaint, the edit mirrored into the engine's notes text on the way (checked
//   after every letter); LibreOffice's deck-N.ppt and deck-N.pptx, p50 and p99 of the wall and
//   of the main thread's processor time a letter. Aim: the mirrored edit within 5 ms.
// - BM_SlidesScreenPickerThumbnails: the slide picker shown over the whole phone screen while
//   its list scrolls down by kinetic scrolling (QScroller, in 1.5 s, until row 33 is about the
//   last in view) to the moment its cache holds 34 thumbnails (highest_slide: the furthest of
//   them); peak heap and RSS beside the time. Aims: under 3 s, the heap's peak flat from 50 to
//   500 slides.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QScroller>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/user-defaults.h"
#include "app/slides/notes-view.h"
#include "app/slides/outline-view.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-screen.h"
#include "app/slides/stagewell-toolbar.h"
#include "app/slides/stagewell-view.h"
#include "app/ui/device-profile.h"
#include "app/ui/qt-scheduler.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "core/scratch.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw.h"

namespace bench_slides_screen_edit {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;

/// The outline's visible size in points (the landscape tablet's, under its bar) at one device
/// pixel a point: the outline view is twice as tall as what shows, a 1024 x 1536 canvas.
constexpr int kOutlineWidth = 1024, kOutlineHeight = 768;
constexpr double kOutlineScale = 1;

/// One open presentation screen with its document pane over a copy of a deck, in a home of
/// its own.
class EditScreen {
public:
    EditScreen() : m_files(AppFolders::FromLocalFiles(Home() + "/Documents")) {}
    ~EditScreen() {
        if (m_pane != nullptr) {
            QElapsedTimer wait;
            wait.start();
            while (m_pane->renderer().isLoading() && wait.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        m_screen.reset();
        std::error_code ec;
        fs::remove_all(m_home, ec);
        ScratchSetRoot(nullptr);
    }

    bool Open(benchmark::State& state, const std::string& source, int width, int height) {
        if (source.empty() || !slides_bench::FindDeck(state, source))
            return false;
        QApplication* app = EnsureBenchApp();
        ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 1);
        fs::create_directories(m_home + "/Documents");
        fs::create_directories(m_home + "/scratch");
        ScratchSetRoot((m_home + "/scratch").c_str());
        const std::string deck = m_home + "/Documents/deck" + fs::path(source).extension().string();
        fs::copy_file(source, deck, fs::copy_options::overwrite_existing);
        StagewellScreenWidgetServices services;
        services.controller.files = &m_files;
        services.controller.defaults = &m_defaults;
        services.controller.alerts = &m_alerts;
        services.controller.scheduler = &m_scheduler;
        services.controller.center = &m_center;
        services.controller.device = &m_device;
        services.controller.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
        services.makeDocumentView =
            StagewellDocumentPane::Maker(m_scheduler, m_device, &m_defaults);
        m_screen = StagewellScreen::Make(deck, 0, services);
        if (m_screen == nullptr) {
            state.SkipWithError("no screen");
            return false;
        }
        m_screen->resize(width, height);
        m_screen->show();
        m_screen->activateWindow();
        m_screen->DidAppear();
        QElapsedTimer wait;
        wait.start();
        while (m_screen->controller().state() != StagewellDocumentViewController::State::kOpen &&
               wait.elapsed() < 600000)
            app->processEvents(QEventLoop::AllEvents, 5);
        m_pane = dynamic_cast<StagewellDocumentPane*>(m_screen->documentWidget());
        if (m_pane == nullptr ||
            m_screen->controller().state() != StagewellDocumentViewController::State::kOpen) {
            state.SkipWithError("the deck never opened");
            return false;
        }
        app->processEvents();
        return true;
    }

    StagewellDocumentPane& pane() { return *m_pane; }
    StagewellFile& file() { return *m_screen->controller().file(); }
    uint32_t Characters(sgw_view_mode mode) {
        std::lock_guard<StagewellFile> hold(file());
        uint32_t count = 0;
        BenchCheck(sgw_file_get_character_count(file().file(), mode, &count), "the count");
        return count;
    }
    /// Runs what the last step queued (timers due now, posted results).
    static void Flush() { QApplication::processEvents(); }

private:
    static std::string Home() {
        static int n = 0;
        return "/tmp/ostx-bench-slides-edit-" + std::to_string(::getpid()) + "-" +
               std::to_string(n++);
    }

    std::string m_home = Home();
    FileUtils m_files;
    MemoryUserDefaults m_defaults;
    RecordingAlerts m_alerts;
    QtScheduler m_scheduler;
    NotificationCenter m_center;
    FixedDeviceProfile m_device;
    std::unique_ptr<StagewellScreen> m_screen;
    StagewellDocumentPane* m_pane = nullptr;
};

/// Percentiles of per-step times, in milliseconds.
void ReportSteps(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

/// This thread's processor time: on a shared machine it moves less than the clock.
double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void SendKey(QWidget* to, int key, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(to, &release);
}

constexpr int kSteps = 200;

void BM_SlidesScreenOutlineKeystroke(benchmark::State& state) {
    EditScreen screen;
    // The outline takes the pane less the toolbar; the bars come from the window above.
    if (!screen.Open(state, slides_bench::OutlineDeckPath(state, state.range(0)), kOutlineWidth,
                     kOutlineHeight + 44))
        return;
    StagewellDocumentPane& pane = screen.pane();
    pane.actions().gotoChoiceSelected(kStagewellItemOutlineView);
    // The flip to the outline ends at once: the keystrokes repaint a shown outline.
    pane.presentationView()->animations().FinishAll();
    OutlineView* outline = pane.presentationView()->outlineView();
    outline->setContentsScale(kOutlineScale);
    EditScreen::Flush();
    BenchCheck(outline->isVisible() ? 0 : 1, "the outline on screen");
    outline->repaint();
    {
        // The caret after the first title's third character, on the first screen.
        std::lock_guard<StagewellFile> hold(screen.file());
        BenchCheck(sgw_file_set_selection(screen.file().file(), kSgwViewOutline, 3, 3), "caret");
    }
    LazyTextField* field = outline->textField();
    field->setFocus();
    pane.outlineField().refreshTextString();
    EditScreen::Flush();
    outline->repaint();
    const QImage canvas = outline->canvasImage();
    state.counters["canvas_w"] = canvas.width();
    state.counters["canvas_h"] = canvas.height();
    const uint32_t before = screen.Characters(kSgwViewOutline);
    std::vector<double> ms;
    QElapsedTimer timer;
    int typed = 0;
    for (auto _ : state) {
        timer.start();
        SendKey(field, Qt::Key_A, QStringLiteral("a"));
        EditScreen::Flush();
        outline->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Every letter must reach the engine, or the figure measures nothing.
        state.PauseTiming();
        ++typed;
        BenchCheck(screen.Characters(kSgwViewOutline) == before + 1 ? 0 : 1, "a typed letter");
        SendKey(field, Qt::Key_Backspace);
        EditScreen::Flush();
        outline->repaint();
        BenchCheck(screen.Characters(kSgwViewOutline) == before ? 0 : 1, "the backspace");
        state.ResumeTiming();
    }
    ReportSteps(state, ms);
    state.counters["slides"] = double(state.range(0));
    state.counters["outline_chars"] = double(before);
}
BENCHMARK(BM_SlidesScreenOutlineKeystroke)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

void BM_SlidesScreenNotesKeystroke(benchmark::State& state) {
    EditScreen screen;
    const std::string path =
        slides_bench::DeckPath(state.range(0), state.range(1) ? ".pptx" : ".ppt");
    if (!screen.Open(state, path, kOutlineWidth, kOutlineHeight + 44))
        return;
    StagewellDocumentPane& pane = screen.pane();
    StagewellView* view = pane.presentationView();
    if (!view->noteShown())
        view->setNoteShown(true);
    view->animations().FinishAll();
    NotesView* notes = view->notesView();
    // The first slide's note comes with its one-slide file.
    QElapsedTimer wait;
    wait.start();
    while ((notes->hasPlaceholderText() || notes->text().isEmpty()) && wait.elapsed() < 60000)
        WaitForEvents();
    if (notes->hasPlaceholderText() || notes->text().isEmpty()) {
        state.SkipWithError("the first slide's note never showed");
        return;
    }
    BenchCheck(notes->isVisible() ? 0 : 1, "the notes on screen");
    notes->setFocus();
    EditScreen::Flush();
    SendKey(notes, Qt::Key_End, {}, Qt::ControlModifier);
    EditScreen::Flush();
    notes->viewport()->repaint();
    const int noteLength = int(notes->text().size());
    BenchCheck(notes->textCursor().position() == noteLength ? 0 : 1, "the caret at the end");
    const uint32_t before = screen.Characters(kSgwViewNotes);
    std::vector<double> ms, cpu;
    QElapsedTimer timer;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuMs();
        timer.start();
        SendKey(notes, Qt::Key_A, QStringLiteral("a"));
        EditScreen::Flush();
        notes->viewport()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(ThreadCpuMs() - cpuStart);
        // Every letter must reach the engine's note, or the figure measures nothing.
        state.PauseTiming();
        BenchCheck(screen.Characters(kSgwViewNotes) == before + 1 ? 0 : 1, "a mirrored letter");
        SendKey(notes, Qt::Key_Backspace);
        EditScreen::Flush();
        notes->viewport()->repaint();
        BenchCheck(screen.Characters(kSgwViewNotes) == before ? 0 : 1, "the backspace");
        BenchCheck(int(notes->text().size()) == noteLength ? 0 : 1, "the note as it was");
        state.ResumeTiming();
    }
    ReportSteps(state, ms);
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) {
        state.counters["cpu_p50_ms"] = cpu[cpu.size() / 2];
        state.counters["cpu_p99_ms"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
    }
    state.counters["slides"] = double(state.range(0));
    state.counters["note_chars"] = double(noteLength);
    state.counters["notes_chars"] = double(before);
}
BENCHMARK(BM_SlidesScreenNotesKeystroke)
    ->ArgNames({"slides", "pptx"})
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond);

/// The thumbnails the picker waits for: slide 0 and the 33 queued after it.
constexpr size_t kFirstThumbnails = 34;

void BM_SlidesScreenPickerThumbnails(benchmark::State& state) {
    const std::string path =
        slides_bench::DeckPath(state.range(0), state.range(1) ? ".pptx" : ".ppt");
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<EditScreen>();
        if (!screen->Open(state, path, 320, 460))
            return;
        StagewellDocumentPane& pane = screen->pane();
        state.ResumeTiming();
        pane.showSlidePicker();
        SlidePickerView* picker = pane.slidePicker();
        BenchCheck(picker != nullptr ? 0 : 1, "the picker");
        picker->show();
        QListWidget* list = picker->list();
        EditScreen::Flush();
        // A flick down until row 33 is about the last in view, while the thumbnails come: the
        // picker's loads wait while the list moves. The scroller moves the scroll bar, whose
        // unit is a row or a pixel as the list scrolls.
        QScroller* scroller = QScroller::scroller(list->viewport());
        const QRect row = list->visualItemRect(list->item(0));
        const int rowsInView = std::max(1, list->viewport()->height() / std::max(1, row.height()));
        const int topRow = int(kFirstThumbnails) - rowsInView;
        const double unit =
            list->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : row.height();
        scroller->scrollTo(QPointF(0, unit * topRow), 1500);
        QElapsedTimer wait;
        wait.start();
        while (picker->controller().cachedSlides().size() < kFirstThumbnails &&
               wait.elapsed() < 120000)
            WaitForEvents();
        state.PauseTiming();
        BenchCheck(picker->controller().cachedSlides().size() >= kFirstThumbnails ? 0 : 1,
                   "34 thumbnails");
        int highest = 0;
        for (const CachedSlide& cached : picker->controller().cachedSlides())
            highest = std::max(highest, cached.slideIndex);
        state.counters["highest_slide"] = highest;
        state.counters["scroll_value"] = double(list->verticalScrollBar()->value());
        scroller->stop();
        screen.reset();
        state.ResumeTiming();
    }
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}
BENCHMARK(BM_SlidesScreenPickerThumbnails)
    ->ArgNames({"slides", "pptx"})
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_slides_screen_edit
