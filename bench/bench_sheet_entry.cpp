// Cell entry on the spreadsheet screen, on the offscreen platform, over the workload of
// bench/gen_sheet_workload.py as .xlsx (`ninja sheet_bench_xlsx`), opened outside the measured
// runs:
// - BM_SheetEntryKeystroke: the expanded bar's multi-line editor holds a 4,000-unit formula
//   inside SUM's argument list, the caret at its end; each step is one key (a digit, then
//   Backspace, so the text keeps its length) sent to the editor, the events it posts served
//   (the window's paint among them) and the editor and the function callout painted once more,
//   the callout's rescan of the text before the caret included. p50_ms and p99_ms of the steps;
//   aim: under 5 ms. key_, events_, view_ and callout_ split the step: the key's own handling
//   (the change rules and the rescan), the events served, the two paints. Beside it
//   BM_SheetEntryKeystrokeFloor, a bare multi-line editor of the same size, text, keys and
//   paint (the toolkit's own layout of the long line), and BM_SheetEntryCalloutScan, the
//   callout's scan of the text alone.
// - BM_SheetEntryCommit: a 1024 x 768 point grid; each step first times gdw_set_cell_contents
//   alone on B2 (set_ms, the engine's own time), then a different number typed into the bar is
//   committed (commitEditing: the engine's write, the sheet's size, every tile invalidated) and
//   the loop runs until every visible tile is drawn again and the window has painted
//   (commit_ms). beyond_p50_ms and beyond_p99_ms are commit_ms less set_ms, step by step; aim:
//   under 16 ms. peak_rss_MiB is the process's: run one size alone for a fair figure.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/heap-tuning.h"
#include "app/sheet/function-callout.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry-references.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-grid-tile.h"
#include "app/ui/qt-scheduler.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "sheet-tiles-drawn.h"
#include "core/scratch.h"
#include "sheet/engine/gdw.h"

namespace bench_sheet_entry {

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

/// The grid view of one workbook with cell entry over it, in a window of its own, its scratch
/// root under /tmp.
class EntryScreen {
public:
    ~EntryScreen() {
        m_entry.reset();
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

    bool Open(benchmark::State& state, int rows, QSize size) {
        const std::string path = XlsxPath(rows);
        if (!fs::exists(path)) {
            state.SkipWithError((path + " is missing: run ninja sheet_bench_xlsx").c_str());
            return false;
        }
        // As the application's main does before it allocates anything.
        TuneHeapForInteractiveUse();
        EnsureBenchApp();
        fs::create_directories(m_root);
        ScratchSetRoot(m_root.c_str());
        m_file = GridwellFile::initWithFile(path);
        BenchCheck(m_file ? m_file->instanceResult() : kErrNoMemory, "file object");
        BenchCheck(m_file->openFile(nullptr), "open");
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        GridwellDocumentViewServices services;
        services.scheduler = &m_scheduler;
        services.tileQueue = &m_queue;
        m_document = std::make_unique<GridwellDocumentView>(m_file, services);
        m_view = m_document->newGridwellView(QRect(QPoint(0, 0), size), m_window.get());
        m_window->show();
        BenchCheck(m_document->setSheet(0), "sheet");
        GridwellEntryServices entry;
        entry.scheduler = &m_scheduler;
        entry.handleError = [](ResultCode rc) { BenchCheck(rc, "an edit"); };
        m_entry = std::make_unique<GridwellEntry>(*m_document, m_file, entry);
        m_entry->becomeFirstResponder();
        BenchCheck(m_document->setSelectionFromRow(1, 1, 1, 1), "selection");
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
        while (m_view->gridScrollView()->visibleTiles().empty() || !AllTilesDrawn(*m_view)) {
            if (wait.elapsed() > 60000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        m_window->repaint();
        return true;
    }

    /// The bar expanded over B2, its editor holding `text` with the caret at the end.
    void Edit(const QString& text) {
        m_entry->setTextEditingToView();
        QPlainTextEdit* editor = m_view->formulaTextView();
        editor->setPlainText(text);
        editor->moveCursor(QTextCursor::End);
        QApplication::processEvents();
    }

    GridwellFile& file() { return *m_file; }
    GridwellView& view() { return *m_view; }
    GridwellEntry& entry() { return *m_entry; }

private:
    std::string m_root = "/tmp/ostx-bench-entry-" + std::to_string(::getpid());
    QtScheduler m_scheduler;
    grid::TileJobQueue m_queue{grid::QtMainThreadPost()};
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<GridwellDocumentView> m_document;
    GridwellView* m_view = nullptr;
    std::unique_ptr<GridwellEntry> m_entry;
};

/// A formula of exactly `units` UTF-16 units, inside SUM's argument list: =SUM(A1*B2,A1*B2,...
QString LongFormula(int units) {
    QString text = QStringLiteral("=SUM(");
    while (text.size() + 6 <= units)
        text += QStringLiteral("A1*B2,");
    while (text.size() < units)
        text += QLatin1Char('1');
    return text;
}

void BM_SheetEntryKeystroke(benchmark::State& state) {
    EntryScreen screen;
    if (!screen.Open(state, 12501, QSize(320, 416)))
        return;
    screen.Edit(LongFormula(4000));
    QPlainTextEdit* editor = screen.view().formulaTextView();
    if (editor->toPlainText().size() != 4000 || screen.entry().functionPopup() == nullptr) {
        state.SkipWithError("the bar does not hold the formula with its callout");
        return;
    }
    std::vector<double> ms, ka, kb, kc, kd;
    QElapsedTimer timer;
    int step = 0;
    for (auto _ : state) {
        const bool digit = step++ % 2 == 0;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, digit ? Qt::Key_7 : Qt::Key_Backspace, Qt::NoModifier,
                        digit ? QStringLiteral("7") : QString());
        QApplication::sendEvent(editor, &press);
        const double a = double(timer.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        const double b = double(timer.nsecsElapsed()) / 1e6;
        screen.view().formulaTextView()->repaint();
        const double c = double(timer.nsecsElapsed()) / 1e6;
        if (FunctionCalloutView* callout = screen.entry().functionPopup())
            callout->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        ka.push_back(a);
        kb.push_back(b - a);
        kc.push_back(c - b);
        kd.push_back(ms.back() - c);
    }
    ReportSteps(state, "", ms);
    ReportSteps(state, "key_", ka);
    ReportSteps(state, "events_", kb);
    ReportSteps(state, "view_", kc);
    ReportSteps(state, "callout_", kd);
    state.counters["units"] = double(editor->toPlainText().size());
    state.counters["callout"] = screen.entry().functionPopup() != nullptr ? 1 : 0;
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetEntryKeystroke)->Iterations(400)->Unit(benchmark::kMillisecond);

// The floor: a bare multi-line editor of the bar's editor's size holding the same formula, the
// same keys and the same paint, with none of the entry's rules or the callout.
void BM_SheetEntryKeystrokeFloor(benchmark::State& state) {
    EnsureBenchApp();
    EntryScreen screen;
    if (!screen.Open(state, 12501, QSize(320, 416)))
        return;
    screen.Edit(QString());
    const QSize size = screen.view().formulaTextView()->size();
    QPlainTextEdit editor;
    editor.setFont(screen.view().formulaTextView()->font());
    editor.resize(size);
    editor.setPlainText(LongFormula(4000));
    editor.moveCursor(QTextCursor::End);
    editor.show();
    editor.setFocus();
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    int step = 0;
    for (auto _ : state) {
        const bool digit = step++ % 2 == 0;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, digit ? Qt::Key_7 : Qt::Key_Backspace, Qt::NoModifier,
                        digit ? QStringLiteral("7") : QString());
        QApplication::sendEvent(&editor, &press);
        QApplication::processEvents();
        editor.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ReportSteps(state, "", ms);
}
BENCHMARK(BM_SheetEntryKeystrokeFloor)->Iterations(400)->Unit(benchmark::kMillisecond);

// The callout's rescan alone: the scan of the 4,000 units before the caret for the function and
// argument under it.
void BM_SheetEntryCalloutScan(benchmark::State& state) {
    const QString text = LongFormula(4000);
    const std::u16string units(reinterpret_cast<const char16_t*>(text.utf16()),
                               size_t(text.size()));
    for (auto _ : state) {
        auto open = gridwell_entry::functionAtCaret(units, units.size());
        benchmark::DoNotOptimize(open);
    }
}
BENCHMARK(BM_SheetEntryCalloutScan)->Unit(benchmark::kMicrosecond);

void BM_SheetEntryCommit(benchmark::State& state) {
    const int rows = int(state.range(0));
    EntryScreen screen;
    if (!screen.Open(state, rows, QSize(1024, 768)))
        return;
    std::vector<double> set, commit, beyond;
    QElapsedTimer timer;
    int step = 0;
    for (auto _ : state) {
        // Numbers the cell has not held just before, so that each write changes it.
        const std::u16string direct = u"" + std::u16string(1, char16_t(u'1' + step % 9)) + u"23";
        const QString typed = QString::number(4560 + step % 9);
        ++step;
        {
            std::lock_guard<GridwellFile> lock(screen.file());
            gdw_cell_reference b2{1, 1};
            BenchCheck(gdw_select_cell(screen.file().file(), &b2), "select");
            int32_t error[2] = {0, 0};
            timer.start();
            BenchCheck(gdw_set_cell_contents(screen.file().file(),
                                             reinterpret_cast<const uint16_t*>(direct.data()),
                                             int32_t(direct.size()), error),
                       "gdw_set_cell_contents");
            set.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        screen.Edit(typed);
        timer.start();
        BenchCheck(screen.entry().commitEditing(), "commit");
        if (!screen.Settle()) {
            state.SkipWithError("the tiles were never drawn again");
            return;
        }
        commit.push_back(double(timer.nsecsElapsed()) / 1e6);
        beyond.push_back(commit.back() - set.back());
    }
    ReportSteps(state, "set_", set);
    ReportSteps(state, "commit_", commit);
    ReportSteps(state, "beyond_", beyond);
    ReportPeakRss(state);
}
BENCHMARK(BM_SheetEntryCommit)
    ->ArgName("rows")
    ->Arg(12501)
    ->Arg(25001)
    ->Arg(50001)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_sheet_entry
