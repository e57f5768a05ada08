// The PDF viewer's tiles on LibreOffice's PDF export of the 50- and 500-slide benchmark decks
// (`ninja pdf_bench_decks`): opening to the first page's tiles on a tablet screen, one page in
// tiles at zoom 1 beside pdftoppm drawing the same page at the same resolution, and flicking
// through every page at best fit and at zoom 8 with the tile cache's bound and the process's
// peak resident set reported.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-page-view.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "bench-memory.h"
#include "bench-qt.h"

namespace {

using namespace pdf;

const SizeF kTabletScreen{1024, 704}; // the landscape tablet less its bars

std::string DeckPdf(int64_t slides) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/pdf/deck-" + std::to_string(slides) + ".pdf";
}

bool FindDeckPdf(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError(("missing " + path + ": run `ninja pdf_bench_decks`").c_str());
    return false;
}

// The main thread's queue of completions, drained by the benchmark loop.
class MainQueue {
public:
    grid::MainThreadPost post() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_tasks.push_back(std::move(task));
        };
    }
    void runAll() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

// Paints what the screen shows of the page at `zoom` (the top left of the page when it is larger
// than the screen), waits for the tiles and paints again: the picture the user gets.
void ShowPage(PDFPageView& view, PDFTiles& tiles, MainQueue& main, QImage& screen, double zoom) {
    RectF visible{0, 0, kTabletScreen.width / zoom, kTabletScreen.height / zoom};
    for (int pass = 0; pass < 2; ++pass) {
        QPainter painter(&screen);
        painter.scale(zoom, zoom);
        view.paint(painter, visible, zoom);
        painter.end();
        if (pass == 0) {
            tiles.queue().waitUntilAllOperationsAreFinished();
            main.runAll();
        }
    }
}

void BM_PdfOpenToFirstTiles(benchmark::State& state) {
    EnsureBenchApp();
    const std::string path = DeckPdf(state.range(0));
    if (!FindDeckPdf(state, path))
        return;
    QImage screen(static_cast<int>(kTabletScreen.width), static_cast<int>(kTabletScreen.height),
                  QImage::Format_RGB32);
    for (auto _ : state) {
        auto file = PDFFile::initWithFilePath(path);
        if (file->openWithPassword(std::nullopt) != 0) {
            state.SkipWithError("the deck does not open");
            return;
        }
        MainQueue main;
        auto tiles = std::make_shared<PDFTiles>(main.post());
        PDFPageView view;
        view.setTiles(tiles, FullPageTileConfig(true, 1), 1);
        view.setFile(file);
        SizeF native = NativeSize(file->pageBox(1), 0);
        view.setBounds(native);
        view.setPageNumber(1);
        ShowPage(view, *tiles, main, screen, BestFitScale(kTabletScreen, native));
        benchmark::DoNotOptimize(screen.bits());
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_PdfOpenToFirstTiles)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// One page (the middle one) in 512-pixel tiles at zoom 1, the document open.
void BM_PdfPageTilesZoom1(benchmark::State& state) {
    EnsureBenchApp();
    const std::string path = DeckPdf(state.range(0));
    if (!FindDeckPdf(state, path))
        return;
    PDFFile file(path);
    if (file.openWithPassword(std::nullopt) != 0) {
        state.SkipWithError("the deck does not open");
        return;
    }
    const int page = file.pageCount() / 2 + 1;
    const TileConfig config = FullPageTileConfig(true, 1);
    const SizeF native = NativeSize(file.pageBox(page), 0);
    const TileGrid grid = TileGridFor(config, native, 0, 1);
    const LevelSize size = LevelPixelSize(native, 0, 1);
    for (auto _ : state) {
        for (int32_t r = 0; r < grid.rows; ++r)
            for (int32_t c = 0; c < grid.columns; ++c) {
                TileRequest request{{page, 0, 0, c, r, size.width, size.height}, config, native, 1};
                benchmark::DoNotOptimize(RenderTile(&file, request));
            }
    }
    state.counters["tiles"] = grid.rows * grid.columns;
    ReportPeakRss(state);
}
BENCHMARK(BM_PdfPageTilesZoom1)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The peer: pdftoppm drawing the same page at 72 dpi into a PPM file, its start-up and the
// document's open included, as a process does them.
void BM_PdfPageTilesZoom1Pdftoppm(benchmark::State& state) {
    const std::string path = DeckPdf(state.range(0));
    if (!FindDeckPdf(state, path))
        return;
    PDFFile file(path);
    if (file.openWithPassword(std::nullopt) != 0) {
        state.SkipWithError("the deck does not open");
        return;
    }
    const std::string page = std::to_string(file.pageCount() / 2 + 1);
    const std::string out =
        (std::filesystem::temp_directory_path() / "ostx-bench-pdftoppm").string();
    for (auto _ : state) {
        pid_t child = ::fork();
        if (child == 0) {
            execlp("pdftoppm", "pdftoppm", "-r", "72", "-f", page.c_str(), "-l", page.c_str(),
                   "-singlefile", path.c_str(), out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("pdftoppm failed");
            return;
        }
    }
    std::filesystem::remove(out + ".ppm");
}
BENCHMARK(BM_PdfPageTilesZoom1Pdftoppm)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// Every page in turn at best fit (state.range(1) 0) or zoom 8 (1), as a user flicks through;
// the cache's peak against its bound and the process's peak resident set are reported.
void BM_PdfFlickAllPages(benchmark::State& state) {
    EnsureBenchApp();
    const std::string path = DeckPdf(state.range(0));
    if (!FindDeckPdf(state, path))
        return;
    QImage screen(static_cast<int>(kTabletScreen.width), static_cast<int>(kTabletScreen.height),
                  QImage::Format_RGB32);
    size_t peak = 0, bound = 0;
    for (auto _ : state) {
        auto file = PDFFile::initWithFilePath(path);
        if (file->openWithPassword(std::nullopt) != 0) {
            state.SkipWithError("the deck does not open");
            return;
        }
        MainQueue main;
        auto tiles = std::make_shared<PDFTiles>(main.post());
        PDFPageView view;
        view.setTiles(tiles, FullPageTileConfig(true, 1), 1);
        view.setFile(file);
        for (int page = 1; page <= file->pageCount(); ++page) {
            SizeF native = NativeSize(file->pageBox(page), 0);
            view.setBounds(native);
            view.setPageNumber(page);
            double zoom = state.range(1) == 0 ? BestFitScale(kTabletScreen, native) : 8.0;
            ShowPage(view, *tiles, main, screen, zoom);
        }
        peak = tiles->cache().peakByteCount();
        bound = tiles->cache().byteLimit();
    }
    state.counters["cache_peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["cache_bound_MiB"] = static_cast<double>(bound) / (1 << 20);
    ReportPeakRss(state);
}
BENCHMARK(BM_PdfFlickAllPages)
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
