// Find Next and a format command on the spreadsheet screen, on the offscreen platform, over the
// workload of bench/gen_sheet_workload.py as .xlsx (`ninja sheet_bench_xlsx`: 12,501, 25,001
// and 50,001 rows with the header), opened outside the measured runs in a 1024 x 768 grid:
// - BM_SheetScreenFindNext/rows:N/match:M: one Find Next press from A1 over the whole workbook
//   with Search Entire Cell on: M=1 looks for the id of the tenth row from the end (one match,
//   near the end), M=0 for text no cell holds (the press wraps once, so it runs two passes and
//   then shows "Text not found."). The step is the press (the screen's pass, the match's
//   rectangle, the selection and scroll) and the loop served until every visible tile is drawn
//   and the window painted. Beside it BM_SheetScreenFindNextFloor: gdw_set_dpi and
//   gdw_find_find_next alone from the same start, until a match or the end of one pass.
// - BM_SheetScreenFormat/rows:N: bold toggled on rows 2 to 1,001 of all 20 columns through the
//   commands (the snapshot, the engine's command, the redraw's invalidation), then the loop
//   served until the tiles are drawn again. Beside it BM_SheetScreenFormatFloor: the same
//   snapshot's bold set by gdw_set_cell_format alone.
// Each step is timed alone: p50_ms and p99_ms; peak_rss_MiB is the process's (run one size alone
// for a fair figure).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/user-defaults.h"
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-find.h"
#include "app/sheet/sheet-grid-tile.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/screen.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "sheet-tiles-drawn.h"
#include "core/scratch.h"
#include "sheet/engine/gdw.h"

namespace bench_sheet_screen_find_format {

namespace fs = std::filesystem;

std::string XlsxPath(int rows) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/sheet-xlsx/workload-" + std::to_string(rows) +
           ".xlsx";
}

void ReportSteps(benchmark::State& state, const char* prefix, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const std::string p = prefix;
    state.counters[p + "p50_ms"] = ms[ms.size() / 2];
    state.counters[p + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

class Host : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "bench"; }
};

QRectF Q(const GridwellViewRect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}
GridwellViewRect G(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The grid as the commands see it, as the screen passes it on.
class CommandView : public IGridwellCommandView {
public:
    explicit CommandView(GridwellDocumentView& grid) : m_grid(grid) {}
    ResultCode getSelection(int32_t* r1, int32_t* c1, int32_t* r2, int32_t* c2) override {
        return m_grid.getSelectionFromRow(r1, c1, r2, c2);
    }
    ResultCode setSelection(int32_t r1, int32_t c1, int32_t r2, int32_t c2) override {
        return m_grid.setSelectionFromRow(r1, c1, r2, c2);
    }
    GridwellViewRect selectionRect() const override { return G(m_grid.selectionRect()); }
    GridwellViewRect activeCell() const override { return G(m_grid.activeCell()); }
    int sheetNumber() const override { return m_grid.sheetNumber(); }
    double zoomScale() const override { return m_grid.zoomScale(); }
    double viewScale() const override { return m_grid.viewScale(); }
    GridwellPoint contentOffset() const override {
        const QPointF p = m_grid.sheetView()->contentOffset();
        return {p.x(), p.y()};
    }
    void setContentOffset(GridwellPoint p) override {
        m_grid.sheetView()->setContentOffset(QPointF(p.x, p.y));
    }
    bool isFreezingPanes() const override { return m_grid.sheetView()->isFreezingPanes(); }
    gdw_cell_reference frozenExtentCellRef() const override { return m_grid.frozenExtentCellRef(); }
    void setFrozenExtentCellRef(gdw_cell_reference extent) override {
        m_grid.setFrozenExtentCellRef(extent);
    }
    ResultCode refreshFreezePanes() override { return m_grid.refreshFreezePanes(); }
    ResultCode freezePanesAtContentOffset(GridwellPoint offset, GridwellPoint extent,
                                          bool save) override {
        return m_grid.freezePanesAtContentOffset(QPointF(offset.x, offset.y),
                                                 QPointF(extent.x, extent.y), save);
    }
    ResultCode unfreezePanesAndClearPref(bool clear) override {
        return m_grid.unfreezePanesAndClearPref(clear);
    }
    void setSheet(int sheet) override { (void)m_grid.setSheet(sheet); }
    int findDisplayableSheetNear(int sheet) override {
        return m_grid.findDisplayableSheetNear(sheet);
    }
    void scrollCellToVisible(gdw_cell_reference cell, bool animated) override {
        m_grid.scrollCellToVisible(cell, animated);
    }
    void invalidateRect(GridwellViewRect rect) override { m_grid.invalidateRect(Q(rect)); }
    void invalidateFullRect() override { m_grid.invalidateFullRect(); }
    void invalidateLimitedRect() override { m_grid.invalidateLimitedRect(); }
    void invalidateWorkbook() override { m_grid.invalidateWorkbook(); }
    void clearLabelInfoCaches() override { m_grid.clearLabelInfoCaches(); }
    ResultCode resetFormulaBarTextAndKeyboard() override { return kResultOk; }

private:
    GridwellDocumentView& m_grid;
};

/// One workbook's grid view with find and the commands over it, in a window of its own, its
/// scratch root under /tmp.
class Screen1 {
public:
    ~Screen1() {
        m_commands.reset();
        m_commandView.reset();
        m_find.reset();
        m_queue.cancelAllOperations();
        m_queue.waitUntilAllOperationsAreFinished();
        QApplication::processEvents();
        m_document.reset();
        m_window.reset();
        if (m_file)
            (void)m_file->closeFile();
        m_file.reset();
        ScratchSetRoot(nullptr);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    bool Open(benchmark::State& state, int rows) {
        const std::string path = XlsxPath(rows);
        if (!fs::exists(path)) {
            state.SkipWithError((path + " is missing: run ninja sheet_bench_xlsx").c_str());
            return false;
        }
        EnsureBenchApp();
        fs::create_directories(m_root);
        ScratchSetRoot(m_root.c_str());
        // A copy of its own: the format steps change the workbook.
        const std::string copy = m_root + "/workload.xlsx";
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        m_file = GridwellFile::initWithFile(copy);
        BenchCheck(m_file ? m_file->instanceResult() : kErrNoMemory, "file object");
        BenchCheck(m_file->openFile(nullptr), "open");
        m_window = std::make_unique<Host>();
        m_window->resize(1024, 768);
        GDWFindPreferences::initialize(m_store);
        GDWFindPreferences::setSearchEntireCell(m_store, true);
        GridwellDocumentViewServices services;
        services.scheduler = &m_scheduler;
        services.defaults = &m_store;
        services.tileQueue = &m_queue;
        m_document = std::make_unique<GridwellDocumentView>(m_file, services);
        m_view = m_document->newGridwellView(QRect(0, 0, 1024, 768), m_window.get());
        m_window->show();
        BenchCheck(m_document->setSheet(0), "sheet");
        GridwellFindChromeServices chrome;
        chrome.screen = m_window.get();
        chrome.screenOnStack = m_window.get();
        chrome.grid = m_document.get();
        chrome.store = &m_store;
        chrome.alerts = &m_alerts;
        chrome.scheduler = &m_scheduler;
        m_find = std::make_unique<GridwellFindChrome>(m_file, chrome);
        m_commandView = std::make_unique<CommandView>(*m_document);
        GridwellCommandServices commands;
        commands.alerts = &m_alerts;
        commands.handleError = [](ResultCode rc) { BenchCheck(rc, "a command"); };
        m_commands = std::make_unique<GridwellCommands>(m_file, *m_commandView, commands);
        if (!Settle()) {
            state.SkipWithError("the grid never drew its tiles");
            return false;
        }
        return true;
    }
    /// Serves the loop until every visible tile is drawn, then paints the window.
    bool Settle() {
        QElapsedTimer wait;
        wait.start();
        QApplication::processEvents();
        while (!AllTilesDrawn(*m_view)) {
            if (wait.elapsed() > 60000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        m_window->repaint();
        return true;
    }
    /// Back at A1 at the top left, a new pass from A1 with `text`.
    void StartAtA1(const std::string& text) {
        BenchCheck(m_document->setSelectionFromRow(0, 0, 0, 0), "selection");
        m_document->sheetView()->setContentOffset(QPointF(0, 0));
        GridwellFind& find = m_find->find();
        if (!find.inFindMode())
            find.showFindView();
        m_find->findField()->setText(QString::fromStdString(text));
        (void)find.endFind();
        find.setFindSelectionFromCurrentSelection();
        BenchCheck(find.initializeFindFrom(find_selection{0, 0, 0}), "the pass");
        BenchCheck(find.setFindParameters(), "the parameters");
        (void)Settle();
    }

    GridwellFile& file() { return *m_file; }
    GridwellFindChrome& find() { return *m_find; }
    GridwellCommands& commands() { return *m_commands; }
    GridwellDocumentView& grid() { return *m_document; }
    RecordingAlerts& alerts() { return m_alerts; }

private:
    std::string m_root = "/tmp/ostx-bench-screen-find-" + std::to_string(::getpid());
    QtScheduler m_scheduler;
    MemoryUserDefaults m_store;
    RecordingAlerts m_alerts;
    grid::TileJobQueue m_queue{grid::QtMainThreadPost()};
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<Host> m_window;
    std::unique_ptr<GridwellDocumentView> m_document;
    GridwellView* m_view = nullptr;
    std::unique_ptr<GridwellFindChrome> m_find;
    std::unique_ptr<CommandView> m_commandView;
    std::unique_ptr<GridwellCommands> m_commands;
};

/// The workload's id column counts data rows from 1; the tenth row from the end holds this.
std::string Needle(int rows, bool match) {
    return match ? std::to_string(rows - 10) : std::string("no cell holds this");
}

void BM_SheetScreenFindNext(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool match = state.range(1) != 0;
    Screen1 screen;
    if (!screen.Open(state, rows))
        return;
    const std::string needle = Needle(rows, match);
    std::vector<double> ms;
    QElapsedTimer timer;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.StartAtA1(needle);
        const size_t alerts = screen.alerts().Alerts().size();
        state.ResumeTiming();
        timer.start();
        screen.find().find().doFindNext();
        (void)screen.Settle();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        int32_t row = 0, column = 0;
        (void)screen.grid().getSelectionFromRow(&row, &column, nullptr, nullptr);
        found = match ? row : int(screen.alerts().Alerts().size() - alerts);
        state.ResumeTiming();
    }
    ReportSteps(state, "", ms);
    // The match's row (from 0), or how many "Text not found." alerts the last press showed.
    state.counters[match ? "match_row" : "not_found_alerts"] = found;
    ReportPeakRss(state);
}

void BM_SheetScreenFindNextFloor(benchmark::State& state) {
    const int rows = int(state.range(0));
    const bool match = state.range(1) != 0;
    Screen1 screen;
    if (!screen.Open(state, rows))
        return;
    const std::string needle = Needle(rows, match);
    std::vector<uint16_t> text(needle.begin(), needle.end());
    text.push_back(0);
    const uint16_t none[1] = {0};
    std::vector<double> ms;
    QElapsedTimer timer;
    uint32_t last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::lock_guard<GridwellFile> hold(screen.file());
        gdw_file* engine = screen.file().file();
        (void)gdw_find_end_find_replace(engine);
        BenchCheck(gdw_find_initialize_find_replace(engine, 0, 0, 0,
                                                    GridwellFindScopeWord(kGDWFindWithinWorkbook),
                                                    0),
                   "the pass");
        BenchCheck(gdw_find_set_find_replace_parameters(engine, text.data(), none,
                                                        GridwellFindOptionWord(false, true)),
                   "the parameters");
        state.ResumeTiming();
        timer.start();
        BenchCheck(gdw_set_dpi(engine, 96), "the dpi");
        gdw_find_match found{-1, {0, 0}};
        BenchCheck(gdw_find_find_next(engine, &last, &found), "find next");
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, "", ms);
    state.counters["status"] = last;
    ReportPeakRss(state);
}

void FindSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rows", "match"});
    for (int64_t match : {1, 0})
        for (int64_t rows : {12501, 25001, 50001})
            b->Args({rows, match});
    b->Iterations(10)->Unit(benchmark::kMillisecond);
}

void BM_SheetScreenFormat(benchmark::State& state) {
    Screen1 screen;
    if (!screen.Open(state, int(state.range(0))))
        return;
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(screen.grid().setSelectionFromRow(1, 0, 1000, 19), "selection");
        state.ResumeTiming();
        timer.start();
        BenchCheck(screen.commands().toggleCellFormattingForBooleanAttribute(0), "bold");
        (void)screen.Settle();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, "", ms);
    ReportPeakRss(state);
}

void BM_SheetScreenFormatFloor(benchmark::State& state) {
    Screen1 screen;
    if (!screen.Open(state, int(state.range(0))))
        return;
    std::vector<double> ms;
    QElapsedTimer timer;
    bool on = true;
    for (auto _ : state) {
        state.PauseTiming();
        BenchCheck(screen.grid().setSelectionFromRow(1, 0, 1000, 19), "selection");
        std::lock_guard<GridwellFile> hold(screen.file());
        gdw_file* engine = screen.file().file();
        gdw_cell_format* format = nullptr;
        BenchCheck(gdw_get_cell_format(engine, &format), "the snapshot");
        BenchCheck(gdw_cell_format_set_boolean_value(format, GDW_FMT_BOLD, on ? 1 : 0), "bold");
        state.ResumeTiming();
        timer.start();
        BenchCheck(gdw_set_cell_format(engine, format), "the format");
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        (void)gdw_release_cell_format(&format);
        on = !on;
        state.ResumeTiming();
    }
    ReportSteps(state, "", ms);
    ReportPeakRss(state);
}

void FormatSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("rows");
    for (int64_t rows : {12501, 25001, 50001})
        b->Arg(rows);
    b->Iterations(20)->Unit(benchmark::kMillisecond);
}

} // namespace bench_sheet_screen_find_format

BENCHMARK(bench_sheet_screen_find_format::BM_SheetScreenFindNext)
    ->Apply(bench_sheet_screen_find_format::FindSizes);
BENCHMARK(bench_sheet_screen_find_format::BM_SheetScreenFindNextFloor)
    ->Apply(bench_sheet_screen_find_format::FindSizes);
BENCHMARK(bench_sheet_screen_find_format::BM_SheetScreenFormat)
    ->Apply(bench_sheet_screen_find_format::FormatSizes);
BENCHMARK(bench_sheet_screen_find_format::BM_SheetScreenFormatFloor)
    ->Apply(bench_sheet_screen_find_format::FormatSizes);
