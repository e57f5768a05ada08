// The sheet picker and the tablet's tab strip over workbooks of 20 and 200 worksheets (offscreen
// widgets, the engine's own renders on the picker's thumbnail queue).
//
// BM_SheetPickerSliderDrag: the picker screen is made and shown with its first thumbnails drawn,
// then its slider is dragged from the first sheet to the last and back, one sheet a step, each
// step the slider's value change and the repaint it asks for; released at either end, the
// visible window's thumbnails are drawn before the next drag. Aims: every step under 16 ms
// (step_max_ms, with the main thread's processor time of the step beside it, step_cpu_max_ms:
// on a loaded machine the wall time holds waits for a core) at both sizes, nothing rendered while
// the slider is held (renders_in_drag 0), no more thumbnails alive than the visible window holds
// (thumbs_alive_max, 3 on a 320-point view), and a heap peak (heap_peak_KiB, the whole body from
// making the picker to closing it) the same at 20 and 200 sheets. The process's peak resident set
// is given with it (peak_rss_MiB; it holds the opened workbooks too, the 200-sheet one run last).
//
// BM_SheetTabStripScroll: the tab strip (the tablet's, names read from the engine) scrolled from
// its start to its end and back, 64 points a step; the same aims for steps and tab widgets alive.
//
// BM_SheetPickerLibreOfficeLoad: LibreOffice's load of the same workbook (soffice --convert-to
// csv, a profile of its own), its wall time and the child's peak resident set: the floor a
// whole-application load of the file sets beside the picker's memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>
#include <QSlider>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <time.h>

#include "appbase/alerts.h"
#include "appbase/scheduler.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-tablet-sheets.h"
#include "app/sheet/sheet-picker-controller.h"
#include "app/sheet/sheet-picker-strip.h"
#include "app/sheet/sheet-picker-view.h"
#include "app/sheet/sheet-tabs-view.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "libreoffice-load.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrameMs = 16.0;
constexpr int kTabStep = 64;

/// A workbook of `sheets` worksheets named "Sheet 1" on, each with a block of numbers and a
/// title, written once by openpyxl and kept in the build folder.
std::string PickerWorkbook(int sheets) {
    const fs::path dir = fs::path(OSTX_BENCH_BUILD_DIR) / "picker";
    const fs::path path = dir / ("sheets-" + std::to_string(sheets) + ".xlsx");
    if (fs::exists(path))
        return path.string();
    fs::create_directories(dir);
    const std::string script =
        "import sys\n"
        "from openpyxl import Workbook\n"
        "n = int(sys.argv[2])\n"
        "wb = Workbook()\n"
        "for s in range(n):\n"
        "    ws = wb.active if s == 0 else wb.create_sheet()\n"
        "    ws.title = 'Sheet %d' % (s + 1)\n"
        "    ws['A1'] = 'Region %d' % (s + 1)\n"
        "    for r in range(2, 30):\n"
        "        for c in range(1, 9):\n"
        "            ws.cell(row=r, column=c, value=(s * 31 + r * 7 + c) % 1000)\n"
        "wb.save(sys.argv[1])\n";
    const fs::path py = dir / "make.py";
    {
        FILE* f = std::fopen(py.c_str(), "w");
        if (f == nullptr)
            return {};
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string command =
        "/usr/bin/python3 '" + py.string() + "' '" + path.string() + "' " + std::to_string(sheets);
    if (std::system(command.c_str()) != 0)
        return {};
    return path.string();
}

/// The opened workbook of each size, kept for the run.
std::shared_ptr<GridwellFile> OpenPickerWorkbook(int sheets) {
    static std::map<int, std::shared_ptr<GridwellFile>> kept;
    auto& file = kept[sheets];
    if (!file) {
        const std::string path = PickerWorkbook(sheets);
        if (path.empty())
            return nullptr;
        file = GridwellFile::initWithFile(path, {});
        if (!file || file->instanceResult() != kResultOk || file->openFile(nullptr) != kResultOk) {
            file.reset();
            return nullptr;
        }
    }
    return file;
}

/// The thumbnails' answers reach the main thread as queued calls; the count tells whether any
/// render finished while the slider was held.
std::atomic<int> g_answers{0};

void PostToMain(std::function<void()> task) {
    ++g_answers;
    QMetaObject::invokeMethod(EnsureBenchApp(), std::move(task), Qt::QueuedConnection);
}

/// Whether every thumbnail of the visible window shows its picture (or a chart sheet's card).
bool WindowDrawn(SheetPickerStrip& strip) {
    for (const SheetPickerStrip::Thumb& thumb : strip.thumbs()) {
        const SheetPickerThumbnail::Look look = thumb.view->draw();
        if (look != SheetPickerThumbnail::Look::kPicture &&
            look != SheetPickerThumbnail::Look::kChartCard)
            return false;
    }
    return true;
}

bool WaitDrawn(SheetPickerStrip& strip) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!WindowDrawn(strip)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        WaitForEvents(50);
    }
    return true;
}

/// A step's wall time and the main thread's processor time in it: on a loaded machine the
/// wall time holds the waits for a core, the processor time only the screen's own work.
struct StepClock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = ThreadCpuMs();
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    double wallMs() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
            .count();
    }
    double cpuMs() const { return ThreadCpuMs() - cpu; }
};

struct StepTimes {
    double maxMs = 0;
    double totalMs = 0;
    double cpuMaxMs = 0;
    double cpuTotalMs = 0;
    int steps = 0;
    int over = 0;
    size_t aliveMax = 0;
    void add(const StepClock& clock, size_t alive) {
        const double ms = clock.wallMs();
        const double cpu = clock.cpuMs();
        maxMs = std::max(maxMs, ms);
        totalMs += ms;
        cpuMaxMs = std::max(cpuMaxMs, cpu);
        cpuTotalMs += cpu;
        over += ms > kFrameMs;
        ++steps;
        aliveMax = std::max(aliveMax, alive);
    }
};

void ReportSteps(benchmark::State& state, const StepTimes& times, int sheets) {
    state.counters["sheets"] = sheets;
    state.counters["steps"] = times.steps;
    state.counters["step_max_ms"] = times.maxMs;
    state.counters["step_mean_ms"] = times.steps > 0 ? times.totalMs / times.steps : 0;
    state.counters["step_cpu_max_ms"] = times.cpuMaxMs;
    state.counters["step_cpu_mean_ms"] = times.steps > 0 ? times.cpuTotalMs / times.steps : 0;
    state.counters["steps_over_16ms"] = times.over;
    ReportPeakRss(state);
}

void BM_SheetPickerSliderDrag(benchmark::State& state) {
    EnsureBenchApp();
    const int sheets = int(state.range(0));
    std::shared_ptr<GridwellFile> file = OpenPickerWorkbook(sheets);
    if (!file) {
        state.SkipWithError("no workbook (python3-openpyxl)");
        return;
    }
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    StepTimes times;
    int rendersInDrag = 0;
    for (auto _ : state) {
        SheetPickerServices services;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.post = &PostToMain;
        auto controller = SheetPickerViewController::initWithFile(file, 0, services);
        if (!controller || !controller->loadView()) {
            state.SkipWithError("picker");
            return;
        }
        std::unique_ptr<SheetPickerScreen> screen = SheetPickerScreen::Make(std::move(controller));
        if (!screen) {
            state.SkipWithError("picker screen");
            return;
        }
        screen->resize(320, 416);
        screen->show();
        SheetPickerStrip& strip = *screen->controller().strip();
        QSlider* slider = screen->view().slider();
        QApplication::processEvents();
        if (!WaitDrawn(strip)) {
            state.SkipWithError("thumbnails never drawn");
            return;
        }
        for (const bool forward : {true, false}) {
            const int before = g_answers.load();
            slider->setSliderDown(true);
            for (int i = 1; i < sheets; ++i) {
                const int value = forward ? i + 1 : sheets - i;
                const StepClock clock;
                slider->setValue(value);
                QApplication::processEvents();
                times.add(clock, strip.thumbs().size());
            }
            rendersInDrag += g_answers.load() - before;
            slider->setSliderDown(false);
            if (!WaitDrawn(strip)) {
                state.SkipWithError("thumbnails never drawn after the release");
                return;
            }
            if (strip.sheetNumber() != (forward ? sheets - 1 : 0)) {
                state.SkipWithError("the drag did not reach the end");
                return;
            }
        }
        screen.reset();
        QApplication::processEvents();
    }
    ReportSteps(state, times, sheets);
    state.counters["renders_in_drag"] = rendersInDrag;
    state.counters["thumbs_alive_max"] = double(times.aliveMax);
}
BENCHMARK(BM_SheetPickerSliderDrag)
    ->Arg(20)
    ->Arg(200)
    ->ArgName("sheets")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SheetTabStripScroll(benchmark::State& state) {
    EnsureBenchApp();
    const int sheets = int(state.range(0));
    std::shared_ptr<GridwellFile> file = OpenPickerWorkbook(sheets);
    if (!file) {
        state.SkipWithError("no workbook (python3-openpyxl)");
        return;
    }
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    StepTimes times;
    for (auto _ : state) {
        auto strip = std::make_unique<SheetIndexTabView>(&scheduler);
        GridwellTabletPorts ports;
        ports.file = file;
        ports.alerts = &alerts;
        ports.sheetNumber = [] { return 0; };
        ports.setSheet = [](int) {};
        GridwellTabletSheets source(strip->tabs(), ports);
        strip->tabs().setDataSource(&source);
        strip->tabs().setDelegate(&source);
        strip->resize(768, int(kSheetTabStripHeight));
        strip->show();
        strip->tabs().reloadData();
        strip->setContentOffset(0);
        QApplication::processEvents();
        const double end = std::max(0.0, strip->tabs().contentWidth() - strip->width());
        for (const bool forward : {true, false}) {
            for (double x = 0; x < end + kTabStep; x += kTabStep) {
                const double to =
                    forward ? std::min(x + kTabStep, end) : std::max(end - x - kTabStep, 0.0);
                const StepClock clock;
                strip->setContentOffset(to);
                QApplication::processEvents();
                size_t views = 0;
                for (int i = 0; i < sheets; ++i)
                    views += strip->tabAtIndex(i) != nullptr;
                times.add(clock, views);
            }
        }
        strip.reset();
        QApplication::processEvents();
    }
    ReportSteps(state, times, sheets);
    state.counters["tab_views_max"] = double(times.aliveMax);
}
BENCHMARK(BM_SheetTabStripScroll)
    ->Arg(20)
    ->Arg(200)
    ->ArgName("sheets")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SheetPickerLibreOfficeLoad(benchmark::State& state) {
    const int sheets = int(state.range(0));
    benchpeer::LibreOfficeLoad(state, uint32_t(sheets), PickerWorkbook(sheets), "xlsx",
                               "python3-openpyxl writes it");
    state.counters["sheets"] = sheets;
}
BENCHMARK(BM_SheetPickerLibreOfficeLoad)
    ->Arg(20)
    ->Arg(200)
    ->ArgName("sheets")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
