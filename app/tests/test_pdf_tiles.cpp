// The PDF viewer's tiles: the byte-bounded cache and its pool, one tile's render, and a page
// view asking for tiles, painting them and standing in coarser ones while they come.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-page-view.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "pdf-fixtures.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

namespace pdf_tiles_test {

using namespace pdf;

// Completions as the main thread would get them, run when the test says.
struct ManualPost {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    grid::MainThreadPost post() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> guard(mutex);
            tasks.push_back(std::move(task));
        };
    }
    int runAll() {
        int n = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (tasks.empty())
                    return n;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
            ++n;
        }
    }
};

QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TileKey Key(int page, int column = 0, int level = 0) {
    return TileKey{page, 0, level, column, 0, 100, 100};
}

int NonWhite(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

TEST(PdfTileCache, DropsTheLeastRecentlyUsedByBytesIntoThePool) {
    const size_t tile = size_t{16} * 16 * 4;
    TileImageCache cache(tile * 2 + tile / 2, 4);
    cache.setImage(Key(1), Filled(16, 16, 0xFF0000));
    cache.setImage(Key(2), Filled(16, 16, 0x00FF00));
    ASSERT_FALSE(cache.imageForKey(Key(1)).isNull()); // 1 is now the most recent
    cache.setImage(Key(3), Filled(16, 16, 0x0000FF));
    EXPECT_TRUE(cache.contains(Key(1)));
    EXPECT_FALSE(cache.contains(Key(2)));
    EXPECT_TRUE(cache.contains(Key(3)));
    EXPECT_EQ(cache.byteCount(), 2 * tile);
    EXPECT_EQ(cache.poolCount(), 1u);

    // The pooled image is handed out again for a tile of its size only.
    EXPECT_EQ(cache.takeReusableImage(8, 8).size(), QSize(8, 8));
    EXPECT_EQ(cache.poolCount(), 1u);
    QImage reused = cache.takeReusableImage(16, 16);
    EXPECT_EQ(reused.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(cache.poolCount(), 0u);

    // A key stored again replaces its image without counting it twice.
    cache.setImage(Key(3), Filled(16, 16, 0x123456));
    EXPECT_EQ(cache.byteCount(), 2 * tile);
    EXPECT_EQ(cache.imageForKey(Key(3)).pixel(0, 0) & 0xFFFFFF, 0x123456u);

    // An image larger than the whole limit is not kept; a lower limit drops at once.
    cache.setImage(Key(4), Filled(64, 64, 0));
    EXPECT_FALSE(cache.contains(Key(4)));
    cache.setByteLimit(tile);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_LE(cache.byteCount(), tile);
    EXPECT_EQ(cache.peakByteCount(), 2 * tile);

    // Keys differ by every field, the view's size included.
    cache.setByteLimit(tile * 10);
    TileKey a = Key(5), b = Key(5);
    b.levelHeight = 101;
    cache.setImage(a, Filled(16, 16, 0));
    EXPECT_FALSE(cache.contains(b));
    cache.removeImagesForPage(5);
    EXPECT_FALSE(cache.contains(a));
    EXPECT_TRUE(cache.contains(Key(3)));
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.byteCount(), 0u);
}

TEST(PdfTileCache, AnImageStillShownIsNotPooled) {
    TileImageCache cache(16 * 16 * 4, 4);
    cache.setImage(Key(1), Filled(16, 16, 0xFF0000));
    QImage shown = cache.imageForKey(Key(1)); // a painter still holds it
    cache.setImage(Key(2), Filled(16, 16, 0x00FF00));
    EXPECT_EQ(cache.poolCount(), 0u);
    QImage next = cache.takeReusableImage(16, 16);
    next.fill(Qt::white);
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

class PdfTiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_test::EnsureQtApp(); }
    void SetUp() override {
        ASSERT_TRUE(pdftest::WriteBytes(path, pdftest::PdfText(pdftest::MixedPages())));
        ASSERT_EQ(file->openWithPassword(std::nullopt), 0);
    }
    TileRequest Request(int page, int rotation, SizeF bounds, int level, int column, int row) {
        LevelSize size = LevelPixelSize(bounds, level, 1);
        return TileRequest{{page, rotation, level, column, row, size.width, size.height},
                           FullPageTileConfig(true, 1),
                           bounds,
                           1};
    }

    testsupport::ScopedDir dir;
    std::string path = dir / "mixed.pdf";
    std::shared_ptr<PDFFile> file = PDFFile::initWithFilePath(path);
    ManualPost main;
};

TEST_F(PdfTiles, RenderTileDrawsThePageAndWhiteWhenClosed) {
    TileRequest request = Request(1, 0, {200, 300}, 0, 0, 0);
    QImage tile = RenderTile(file.get(), request);
    ASSERT_EQ(tile.size(), QSize(200, 300));
    // The red square sits at the top left of page 1 (12 points in, 12 down to 42).
    EXPECT_EQ(tile.pixel(25, 25) & 0xFFFFFF, 0xFF0000u);
    EXPECT_GT(NonWhite(tile), 1000);

    // 360 draws as 0.
    TileRequest full = request;
    full.key.rotation = 360;
    EXPECT_EQ(RenderTile(file.get(), full), tile);

    // A tile beyond the view is nothing; a turned page is drawn turned.
    EXPECT_TRUE(RenderTile(file.get(), Request(1, 0, {200, 300}, 0, 1, 0)).isNull());
    QImage turned = RenderTile(file.get(), Request(1, 90, {300, 200}, 0, 0, 0));
    ASSERT_EQ(turned.size(), QSize(300, 200));
    EXPECT_EQ(turned.pixel(300 - 25, 25) & 0xFFFFFF, 0xFF0000u); // top left went top right

    // Closed, and without a file: white tiles of the tile's size.
    file->close();
    file->close(); // twice is harmless
    QImage white = RenderTile(file.get(), request);
    ASSERT_EQ(white.size(), QSize(200, 300));
    EXPECT_EQ(NonWhite(white), 0);
    EXPECT_EQ(NonWhite(RenderTile(nullptr, request)), 0);
    EXPECT_EQ(file->pageCount(), 0);
    EXPECT_TRUE(file->pageBox(1).blank);
}

TEST_F(PdfTiles, APageViewAsksForTilesAndPaintsThemWhenTheyArrive) {
    auto tiles = std::make_shared<PDFTiles>(main.post());
    PDFPageView view;
    int redraws = 0;
    view.setNeedsDisplayHandler([&] { ++redraws; });
    view.setTiles(tiles, FullPageTileConfig(true, 1), 1);
    view.setFile(file);
    view.setBounds({200, 300});
    view.setPageNumber(1);
    EXPECT_EQ(redraws, 1);

    QImage screen = Filled(200, 300, 0);
    {
        QPainter painter(&screen);
        view.paint(painter, {0, 0, 200, 300}, 1);
    }
    EXPECT_EQ(NonWhite(screen), 0); // nothing cached yet: white, and the tile asked for
    EXPECT_EQ(tiles->pendingCount(), 1u);
    {
        QPainter painter(&screen);
        view.paint(painter, {0, 0, 200, 300}, 1); // asked only once
    }
    EXPECT_EQ(tiles->pendingCount(), 1u);

    tiles->queue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(main.runAll(), 1);
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(tiles->pendingCount(), 0u);
    QImage expected = RenderTile(file.get(), Request(1, 0, {200, 300}, 0, 0, 0));
    {
        QPainter painter(&screen);
        view.paint(painter, {0, 0, 200, 300}, 1);
    }
    EXPECT_EQ(screen, expected);

    // Zoomed in: the finer tiles are missing, so the level below stands in (not white).
    QImage zoomed = Filled(400, 600, 0);
    {
        QPainter painter(&zoomed);
        painter.scale(2, 2);
        view.paint(painter, {0, 0, 200, 300}, 2);
    }
    EXPECT_GT(NonWhite(zoomed), 4 * NonWhite(expected) / 2);
    EXPECT_EQ(zoomed.pixel(50, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(tiles->pendingCount(), 2u); // 400 x 600 pixels at level 1: 1 x 2 tiles

    // A page change drops what was asked for the old page; no redraw comes from it.
    view.setPageNumber(2);
    EXPECT_EQ(tiles->pendingCount(), 0u);
    tiles->queue().waitUntilAllOperationsAreFinished();
    int before = redraws;
    main.runAll();
    EXPECT_EQ(redraws, before);
}

TEST_F(PdfTiles, TilesOfAClosedDocumentAreWhiteAndNotKept) {
    auto tiles = std::make_shared<PDFTiles>(main.post());
    PDFPageView view;
    view.setTiles(tiles, FullPageTileConfig(true, 1), 1);
    view.setFile(file);
    view.setBounds({200, 300});
    view.setPageNumber(1);
    QImage screen = Filled(200, 300, 0);
    QPainter painter(&screen);
    {
        // The render waits for the file's lock, held here until the document is closed: it
        // always finds it closed, however fast the worker is.
        std::lock_guard<PDFFile> hold(*file);
        view.paint(painter, {0, 0, 200, 300}, 1);
        file->close();
    }
    tiles->queue().waitUntilAllOperationsAreFinished();
    main.runAll();
    EXPECT_EQ(tiles->cache().count(), 0u);
    view.paint(painter, {0, 0, 200, 300}, 1);
    painter.end();
    EXPECT_EQ(NonWhite(screen), 0);
}

TEST_F(PdfTiles, AViewGoneBeforeItsTilesArriveIsNotCalled) {
    auto tiles = std::make_shared<PDFTiles>(main.post());
    int redraws = 0;
    {
        PDFPageView view;
        view.setTiles(tiles, ThumbnailTileConfig(), 1);
        view.setFile(file);
        view.setBounds({100, 150});
        view.setPageNumber(1);
        view.setNeedsDisplayHandler([&] { ++redraws; });
        QImage screen = Filled(100, 150, 0);
        QPainter painter(&screen);
        view.paint(painter, {0, 0, 100, 150}, 1);
        // The render may already run; let it finish so that its completion is queued.
        tiles->queue().waitUntilAllOperationsAreFinished();
    }
    main.runAll();
    EXPECT_EQ(redraws, 0);
    // And the tiles die with completions still queued: those do nothing.
    PDFPageView other;
    other.setTiles(tiles, ThumbnailTileConfig(), 1);
    other.setFile(file);
    other.setBounds({100, 150});
    other.setPageNumber(2);
    other.setNeedsDisplayHandler([&] { ++redraws; });
    QImage screen = Filled(100, 150, 0);
    {
        QPainter painter(&screen);
        other.paint(painter, {0, 0, 100, 150}, 1);
    }
    tiles->queue().waitUntilAllOperationsAreFinished();
    tiles.reset();
    other.setTiles(nullptr, ThumbnailTileConfig(), 1);
    main.runAll();
    EXPECT_EQ(redraws, 0);
}

} // namespace pdf_tiles_test

namespace pdf_tiles_test {

// A 400 x 300 page ruled every 7.3 points by hairlines (0.3 points) both ways, with lines of
// small text across it: any row or column of pixels lost or doubled where tiles meet, and any
// stroke dropped by scaling a tile, shows against poppler's own drawing of the page.
std::string RuledPagePdf() {
    std::string content = "0 g 0.3 w\n";
    for (double x = 3.65; x < 400; x += 7.3)
        content += std::to_string(x) + " 0 m " + std::to_string(x) + " 300 l S\n";
    for (double y = 3.65; y < 300; y += 7.3)
        content += "0 " + std::to_string(y) + " m 400 " + std::to_string(y) + " l S\n";
    for (int line = 0; line < 12; ++line)
        content += "BT /F1 " + std::to_string(7 + line % 4) + " Tf 9 " +
                   std::to_string(280 - 23 * line) +
                   " Td (Tiles meet here: Quartz judges vex my wolf pack) Tj ET\n";
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream"};
    return pdftest::PdfFromObjects(objects);
}

bool Differ(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
           std::abs(qBlue(a) - qBlue(b)) > 24;
}

// The page view painted at zooms between the levels, from a view origin off the pixel grid, in
// 64-pixel tiles (many seams), against poppler's one-piece render of the page at the same scale:
// no row or column of pixels differs where tiles meet, and the strokes are all there.
TEST_F(PdfTiles, APageBetweenLevelsIsDrawnAsOnePieceWithoutSeams) {
    const std::string ruled = dir / "ruled.pdf";
    ASSERT_TRUE(pdftest::WriteBytes(ruled, RuledPagePdf()));
    std::shared_ptr<PDFFile> page = PDFFile::initWithFilePath(ruled);
    ASSERT_EQ(page->openWithPassword(std::nullopt), 0);
    const SizeF bounds{400, 300};
    const TileConfig config{64, 6, 3};
    for (double zoom : {0.77, 1.37, 2.6}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        auto tiles = std::make_shared<PDFTiles>(main.post());
        PDFPageView view;
        view.setTiles(tiles, config, 1);
        view.setFile(page);
        view.setBounds(bounds);
        view.setPageNumber(1);
        const int width = int(std::ceil(bounds.width * zoom)) + 4;
        const int height = int(std::ceil(bounds.height * zoom)) + 4;
        auto paint = [&] {
            QImage screen = Filled(width, height, 0x808080);
            QPainter painter(&screen);
            painter.translate(1.4, 2.6); // the page centred at half pixels
            painter.scale(zoom, zoom);
            view.paint(painter, {0, 0, bounds.width, bounds.height}, zoom);
            return screen;
        };
        paint();
        tiles->queue().waitUntilAllOperationsAreFinished();
        main.runAll();
        EXPECT_EQ(tiles->pendingCount(), 0u);
        const QImage screen = paint();
        EXPECT_EQ(tiles->pendingCount(), 0u); // every tile it needed was there

        // poppler's drawing of the whole page at once, at the view's origin rounded to pixels.
        const double dpi = 72.0 * ExactScaleKey(zoom) / kScaleUnits;
        const LevelSize size = ScaledPixelSize(bounds, double(ExactScaleKey(zoom)) / kScaleUnits);
        QImage whole = page->renderPage(1, 0, {dpi, dpi}, {0, 0, size.width, size.height})
                           .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(whole.size(), QSize(size.width, size.height));
        // The last row and column of the page end inside a pixel: left out.
        std::vector<int> rows(size_t(size.height), 0), columns(size_t(size.width), 0);
        int differ = 0;
        for (int y = 0; y + 1 < size.height; ++y)
            for (int x = 0; x + 1 < size.width; ++x)
                if (Differ(screen.pixel(1 + x, 3 + y), whole.pixel(x, y))) {
                    ++rows[size_t(y)];
                    ++columns[size_t(x)];
                    ++differ;
                }
        EXPECT_LE(differ, size.width * size.height / 1000) << differ << " pixels";
        for (int y = 0; y < size.height; ++y)
            EXPECT_LE(rows[size_t(y)], size.width / 50) << "row " << y;
        for (int x = 0; x < size.width; ++x)
            EXPECT_LE(columns[size_t(x)], size.height / 50) << "column " << x;
    }
}

} // namespace pdf_tiles_test
