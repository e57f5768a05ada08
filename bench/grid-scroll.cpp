// ostx_grid_scroll FILE [--width W] [--height H] [--frozen-rows N] [--max-steps N] [--whole-sheet]
//
// The spreadsheet grid as a whole program on the offscreen platform: opens FILE, builds the grid
// view at W x H points (1920 x 1080 unless told) with its first N rows frozen (1 unless told),
// shows it and waits for the first frame in which every visible tile has its picture; then
// scrolls the main grid from the top to the bottom and back in page steps (the viewport's height
// less one line, as Page Down moves, without the animation), waiting after each step until the
// newly exposed tiles are painted. The bottom is that of the sheet's last used row (the grid
// itself reaches the format's last row: --whole-sheet scrolls to there). The scale is the display's (QT_SCALE_FACTOR, or
// OSTX_TEST_SCALE_FACTOR as the application's tests take it).
//
// Prints "time<TAB>NAME<TAB>VALUE" lines on stderr (bench/sheet_commands_compare.py reads them):
//   open_ms            the workbook's open (read and recalculated) alone
//   first_frame_ms     from the program's start to the first frame with every visible tile drawn
//   frames             frames painted while scrolling
//   frame_median_ms    main-thread time per frame while scrolling: every event the main thread
//   frame_p99_ms       handled since the frame before, the step's own call included
//   steps              page steps taken (down and up)
//   tiles_median_ms    from a step to the end of the frame showing all its tiles drawn
//   tiles_p99_ms, tiles_max_ms
//   tiles_late         steps whose tiles took longer than 100 ms
//   header_refills     label refills of the row and column header strips while scrolling
//   row_header_refills those of the row headers alone
//   pixels_scrolled    device pixels the grid moved
//   refills_per_10k_px header refills per 10,000 device pixels scrolled
// Exit status 0, or 1 with a message when the workbook does not open or the grid never paints.
#include "app/sheet/grid/gridwell-view.h"
#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-grid-tile.h"
#include "sheet-tiles-drawn.h"
#include "app/ui/qt-scheduler.h"
#include "core/scratch.h"
#include "sheet/engine/gdw.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// The application, timing what the main thread does: every event it handles at the outer level
/// adds to the work of the frame under way, and a window's update request (the repaint of its
/// backing store) ends that frame.
class TimedApplication : public QApplication {
public:
    TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const bool paint = event->type() == QEvent::UpdateRequest && receiver->isWidgetType() &&
                           static_cast<QWidget*>(receiver)->isWindow();
        const auto start = Clock::now();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        addWork(MsSince(start));
        if (paint)
            endFrame();
        return handled;
    }

    /// Work done on the main thread outside an event (a scroll step called directly).
    void addWork(double ms) { m_work += ms; }
    /// Frames are recorded only while on.
    void setRecording(bool on) {
        m_recording = on;
        m_work = 0;
    }
    const std::vector<double>& frameTimes() const { return m_frames; }
    /// Frames painted so far, recorded or not.
    uint64_t framesPainted() const { return m_painted; }

private:
    void endFrame() {
        ++m_painted;
        if (m_recording)
            m_frames.push_back(m_work);
        m_work = 0;
    }

    int m_depth = 0;
    double m_work = 0;
    bool m_recording = false;
    uint64_t m_painted = 0;
    std::vector<double> m_frames;
};

double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

void Print(const char* name, double value) { std::fprintf(stderr, "time\t%s\t%.3f\n", name, value); }

/// Serves the event loop until `view` has every visible tile drawn and a frame has been painted
/// after that with the tiles still drawn (a layout served meanwhile may have asked for new
/// ones), or `timeoutMs` passes. The milliseconds from `since` to the end of that frame, or a
/// negative number on the timeout.
double WaitForDrawnFrame(TimedApplication& app, const GridwellView& view, Clock::time_point since,
                         int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A timer that wakes the loop now and then, so that a wait never outlasts the deadline.
    QTimer wake;
    wake.start(5);
    uint64_t paintedWhenDrawn = 0;
    bool drawn = false;
    while (Clock::now() < end) {
        const bool drawnNow = !view.gridScrollView()->visibleTiles().empty() && AllTilesDrawn(view);
        if (drawn && drawnNow && app.framesPainted() > paintedWhenDrawn)
            return MsSince(since);
        if (drawnNow != drawn) {
            drawn = drawnNow;
            paintedWhenDrawn = app.framesPainted();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return -1;
}

struct Arguments {
    std::string file;
    int width = 1920;
    int height = 1080;
    int frozenRows = 1;
    long maxSteps = 0;
    bool wholeSheet = false;
};

bool ParseArguments(int argc, char** argv, Arguments* out) {
    for (int i = 1; i < argc; ++i) {
        auto number = [&](long* value) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            *value = std::strtol(argv[++i], &end, 10);
            return end != argv[i] && *end == '\0' && *value >= 0 && *value <= 100000;
        };
        long value = 0;
        if (std::strcmp(argv[i], "--width") == 0) {
            if (!number(&value) || value == 0)
                return false;
            out->width = int(value);
        } else if (std::strcmp(argv[i], "--height") == 0) {
            if (!number(&value) || value == 0)
                return false;
            out->height = int(value);
        } else if (std::strcmp(argv[i], "--frozen-rows") == 0) {
            if (!number(&value))
                return false;
            out->frozenRows = int(value);
        } else if (std::strcmp(argv[i], "--whole-sheet") == 0) {
            out->wholeSheet = true;
        } else if (std::strcmp(argv[i], "--max-steps") == 0) {
            if (!number(&out->maxSteps))
                return false;
        } else if (argv[i][0] == '-' || !out->file.empty()) {
            return false;
        } else {
            out->file = argv[i];
        }
    }
    return !out->file.empty();
}

/// The top of `row` in points at zoom 1 on a screen of `viewScale`, from the engine.
ResultCode RowTop(GridwellFile& file, int row, double viewScale, double* top) {
    std::lock_guard<GridwellFile> lock(file);
    OSTX_TRY(gdw_set_dpi(file.file(), int32_t(96 * viewScale)));
    gdw_cell_reference cell{0, row};
    int32_t x = 0, y = 0, w = 0, h = 0;
    OSTX_TRY(gdw_get_cell_bounds_from_reference(file.file(), 0, &cell, &x, &y, &w, &h));
    *top = y / viewScale;
    return kResultOk;
}

/// The sheet's last used row (0-based).
ResultCode LastUsedRow(GridwellFile& file, int32_t* row) {
    std::lock_guard<GridwellFile> lock(file);
    gdw_cell_reference used{};
    OSTX_TRY(gdw_get_sheet_dimensions(file.file(), 0, &used, nullptr));
    *row = used.row;
    return kResultOk;
}

} // namespace

int main(int argc, char** argv) {
    const auto started = Clock::now();
    Arguments args;
    if (!ParseArguments(argc, argv, &args)) {
        std::fprintf(stderr, "usage: ostx_grid_scroll FILE [--width W] [--height H] "
                             "[--frozen-rows N] [--max-steps N] [--whole-sheet]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("FONTCONFIG_FILE", OSTX_FONTS_CONF, 0);
    if (const char* scale = std::getenv("OSTX_TEST_SCALE_FACTOR"); scale != nullptr && *scale)
        ::setenv("QT_SCALE_FACTOR", scale, 1);
    TimedApplication app(argc, argv);

    // The workbook's working folder goes under a scratch root of this run's own.
    char rootTemplate[] = "/tmp/ostx-grid-scroll-XXXXXX";
    if (::mkdtemp(rootTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = rootTemplate;
    ScratchSetRoot(root.c_str());
    int status = 0;
    {
        const auto openStart = Clock::now();
        std::shared_ptr<GridwellFile> file = GridwellFile::initWithFile(args.file);
        ResultCode rc = file ? file->instanceResult() : kErrNoMemory;
        if (rc == kResultOk)
            rc = file->openFile(nullptr);
        if (rc != kResultOk) {
            std::fprintf(stderr, "ostx_grid_scroll: cannot open %s: 0x%lx\n", args.file.c_str(),
                         static_cast<unsigned long>(rc));
            std::filesystem::remove_all(root);
            return 1;
        }
        Print("open_ms", MsSince(openStart));

        QtScheduler scheduler;
        grid::TileJobQueue queue(grid::QtMainThreadPost());
        QWidget window;
        window.resize(args.width, args.height);
        GridwellDocumentViewServices services;
        services.scheduler = &scheduler;
        services.tileQueue = &queue;
        services.viewScale = window.devicePixelRatioF();
        auto documentView = std::make_unique<GridwellDocumentView>(file, services);
        GridwellView* view =
            documentView->newGridwellView(QRect(0, 0, args.width, args.height), &window);
        window.show();
        rc = documentView->setSheet(0);
        double split = 0;
        if (rc == kResultOk && args.frozenRows > 0)
            rc = RowTop(*file, args.frozenRows, services.viewScale, &split);
        if (rc == kResultOk && args.frozenRows > 0)
            rc = documentView->freezePanesAtContentOffset(QPointF(0, 0), QPointF(0, split), false);
        if (rc != kResultOk) {
            std::fprintf(stderr, "ostx_grid_scroll: the grid cannot show the sheet: 0x%lx\n",
                         static_cast<unsigned long>(rc));
            status = 1;
        }
        const double firstFrame =
            status == 0 ? WaitForDrawnFrame(app, *view, started, 60000) : -1;
        if (status == 0 && firstFrame < 0) {
            std::fprintf(stderr, "ostx_grid_scroll: no frame with the tiles drawn in 60 s\n");
            status = 1;
        }
        if (status == 0) {
            Print("first_frame_ms", firstFrame);
            Print("view_scale", services.viewScale);

            grid::TiledScrollView* main = view->gridScrollView();
            const double page =
                std::max(grid::TiledScrollView::kLineStep,
                         main->viewport()->height() - grid::TiledScrollView::kLineStep);
            // Where the downward scroll stops: the last used row's bottom at the viewport's
            // bottom, or the grid's own end.
            double bottom = main->contentSize().height();
            int32_t lastRow = 0;
            double dataEnd = 0;
            if (!args.wholeSheet && LastUsedRow(*file, &lastRow) == kResultOk &&
                lastRow + 1 < GridwellFile::maxRows &&
                RowTop(*file, lastRow + 1, services.viewScale, &dataEnd) == kResultOk)
                bottom = std::min(bottom, dataEnd);
            const double stopAt = std::max(0.0, bottom - main->viewport()->height());
            Print("scroll_end_pt", stopAt);
            const HeaderLabelSource& labels = documentView->labelSource();
            const int rowRefillsBefore = labels.refillCount(false);
            const int refillsBefore = rowRefillsBefore + labels.refillCount(true);
            std::vector<double> tileWaits;
            double scrolled = 0;
            long steps = 0;
            app.setRecording(true);
            for (int direction : {1, -1}) {
                for (;;) {
                    if (args.maxSteps > 0 && steps >= args.maxSteps * (direction > 0 ? 1 : 2))
                        break;
                    const QPointF before = main->contentOffset();
                    const double target = direction > 0
                                              ? std::min(stopAt, before.y() + page)
                                              : before.y() - page;
                    const auto stepStart = Clock::now();
                    main->setContentOffset(QPointF(before.x(), target));
                    app.addWork(MsSince(stepStart));
                    const double moved = std::abs(main->contentOffset().y() - before.y());
                    if (moved < 0.5)
                        break;
                    scrolled += moved;
                    ++steps;
                    const double wait = WaitForDrawnFrame(app, *view, stepStart, 10000);
                    tileWaits.push_back(wait < 0 ? 10000 : wait);
                }
            }
            app.setRecording(false);
            const int refills = labels.refillCount(false) + labels.refillCount(true) -
                                refillsBefore;
            const double pixels = scrolled * services.viewScale;
            Print("frames", double(app.frameTimes().size()));
            Print("frame_median_ms", Percentile(app.frameTimes(), 0.5));
            Print("frame_p99_ms", Percentile(app.frameTimes(), 0.99));
            Print("steps", double(steps));
            Print("tiles_median_ms", Percentile(tileWaits, 0.5));
            Print("tiles_p99_ms", Percentile(tileWaits, 0.99));
            Print("tiles_max_ms", Percentile(tileWaits, 1.0));
            Print("tiles_late", double(std::count_if(tileWaits.begin(), tileWaits.end(),
                                                     [](double ms) { return ms > 100; })));
            Print("header_refills", double(refills));
            Print("row_header_refills", double(labels.refillCount(false) - rowRefillsBefore));
            Print("pixels_scrolled", pixels);
            Print("refills_per_10k_px", pixels > 0 ? refills * 10000.0 / pixels : 0);
        }
        // No renders for a grid about to go; queued reports go with the queue.
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
        documentView.reset();
        (void)file->closeFile();
    }
    ScratchSetRoot(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
