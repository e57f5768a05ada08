// The document screens' shared views on the offscreen platform: a 1024 x 768 viewport of the
// tiled scroll view painted from cached tile images, beside the floor of one plain blit of a
// picture of the same size; and a 384 x 384 tile job through the serial job queue up to its
// completion on the main thread, beside the floor of the same drawing done in place.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "appbase/scheduler.h"
#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "bench-memory.h"
#include "bench-qt.h"

namespace bench_word_screen_view {


/// A tile whose canvas is already rendered: painting is one image draw.
struct CachedTile : grid::Tile {
    std::shared_ptr<QImage> canvas;
    void paint(QPainter& p, const QRectF&) override { p.drawImage(frame(), *canvas); }
};

struct CachedSource : grid::TiledScrollViewDataSource {
    std::vector<std::shared_ptr<QImage>> canvases;
    grid::TilePtr tileForRow(grid::TiledScrollView& view, int row, int col, float) override {
        auto tile = std::static_pointer_cast<CachedTile>(view.dequeReusableTile());
        if (!tile)
            tile = std::make_shared<CachedTile>();
        tile->canvas = canvases[size_t(row * 7 + col) % canvases.size()];
        return tile;
    }
};

/// Text-like stripes, so the canvases are not flat colour.
QImage MakeCanvas(int size, int seed) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 8; y < size; y += 18)
        p.fillRect(QRect(10 + (y + seed) % 30, y, size - 40 - (y * seed) % 60, 9),
                   QColor(30, 30, 30));
    return image;
}

void BM_WordScreenViewportFromCache(benchmark::State& state) {
    EnsureBenchApp();
    ManualScheduler clock;
    CachedSource source;
    for (int i = 0; i < 8; ++i)
        source.canvases.push_back(std::make_shared<QImage>(MakeCanvas(256, i)));
    grid::TiledScrollView view(clock);
    view.setKineticScrolling(false);
    view.setShowsVerticalScrollIndicator(false);
    view.setShowsHorizontalScrollIndicator(false);
    view.resize(1024, 768);
    view.setTileSize(QSizeF(256, 256));
    view.setDataSource(&source);
    view.setContentSize(QSizeF(1024, 200000));
    // Half a tile down: four rows of four tiles meet the viewport, two of them cut.
    view.setContentOffset(QPointF(0, 128 + 256 * 40));
    view.layoutTiles();
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["tiles"] = double(view.visibleTiles().size());
}
BENCHMARK(BM_WordScreenViewportFromCache)->Unit(benchmark::kMillisecond);

void BM_WordScreenViewportFloor(benchmark::State& state) {
    EnsureBenchApp();
    const QImage picture = MakeCanvas(1024, 3).copy(0, 0, 1024, 768);
    QImage target(1024, 768, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter p(&target);
        p.drawImage(0, 0, picture);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_WordScreenViewportFloor)->Unit(benchmark::kMillisecond);

/// The tile job's drawing: a white canvas with text-like stripes.
void DrawTile(QImage& canvas) {
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    for (int y = 8; y < canvas.height(); y += 18)
        p.fillRect(QRect(12, y, canvas.width() - 40, 9), QColor(30, 30, 30));
}

void BM_WordScreenTileJob(benchmark::State& state) {
    QApplication* app = EnsureBenchApp();
    grid::TileJobQueue queue(grid::QtMainThreadPost());
    QImage canvas(384, 384, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bool done = false;
        queue.addOperation(grid::MakeTileJob([&canvas](const grid::TileJob&) { DrawTile(canvas); },
                                             [&done] { done = true; }));
        while (!done) {
            queue.waitUntilAllOperationsAreFinished();
            app->processEvents();
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_WordScreenTileJob)->Unit(benchmark::kMillisecond);

void BM_WordScreenTileJobFloor(benchmark::State& state) {
    EnsureBenchApp();
    QImage canvas(384, 384, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        DrawTile(canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_WordScreenTileJobFloor)->Unit(benchmark::kMillisecond);

} // namespace bench_word_screen_view
