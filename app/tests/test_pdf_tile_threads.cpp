// Tiles rendered on the tile worker while the main thread flicks pages, paints the full page and
// thumbnails, reads page boxes and finally closes the document: every use of the document is
// under the file's lock and every image handed over through the queue. Built into the
// ThreadSanitizer tree as well (tsan.PdfTileThreads.*).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-page-view.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "pdf-fixtures.h"
#include "testsupport/scoped-dir.h"

namespace pdf_tile_threads_test {

using namespace pdf;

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

TEST(PdfTileThreads, FlickingPaintingAndClosingWhileTilesRender) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "mixed.pdf";
    std::vector<pdftest::FixturePage> pages = pdftest::MixedPages();
    for (int i = 0; i < 4; ++i) // eight pages
        pages.push_back(pages[static_cast<size_t>(i)]);
    ASSERT_TRUE(pdftest::WriteBytes(path, pdftest::PdfText(pages)));
    auto file = PDFFile::initWithFilePath(path);
    ASSERT_EQ(file->openWithPassword(std::nullopt), 0);
    const int count = file->pageCount();

    MainQueue main;
    // A small cache, so that tiles are dropped and pooled while renders take from the pool.
    auto tiles = std::make_shared<PDFTiles>(main.post(), 6 * 256 * 256 * 4);
    PDFPageView full;
    full.setTiles(tiles, FullPageTileConfig(false, 1), 1);
    full.setFile(file);
    std::vector<std::unique_ptr<PDFPageView>> thumbs;
    for (int i = 0; i < 3; ++i) {
        thumbs.push_back(std::make_unique<PDFPageView>());
        thumbs.back()->setTiles(tiles, ThumbnailTileConfig(), 1);
        thumbs.back()->setFile(file);
    }

    // Another thread keeps reading boxes, as the screen sizes views while tiles render.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int page = 1;
        while (!stop.load()) {
            PageBox box = file->pageBox(page);
            EXPECT_GT(box.width, 0);
            page = page % count + 1;
        }
    });

    QImage screen(320, 460, QImage::Format_RGB32);
    for (int step = 0; step < 60; ++step) {
        int page = step % count + 1;
        int rotation = 90 * (step % 5); // 360 among them
        SizeF native = NativeSize(file->pageBox(page), rotation);
        full.setRotation(rotation);
        full.setBounds(native);
        full.setPageNumber(page);
        double zoom = step % 3 == 0 ? 8 : BestFitScale({320, 460}, native);
        {
            QPainter painter(&screen);
            painter.scale(zoom, zoom);
            full.paint(painter, {0, 0, 320 / zoom, 460 / zoom}, zoom);
        }
        for (size_t i = 0; i < thumbs.size(); ++i) {
            int thumbPage = (page + static_cast<int>(i)) % count + 1;
            SizeF size = NativeSize(file->pageBox(thumbPage), 0);
            thumbs[i]->setBounds({size.width / 3, size.height / 3});
            thumbs[i]->setPageNumber(thumbPage);
            QPainter painter(&screen);
            thumbs[i]->paint(painter, {0, 0, size.width / 3, size.height / 3}, 1);
        }
        if (step == 40)
            file->close(); // the screen going away: later tiles are white
        if (step % 4 == 0)
            std::this_thread::yield();
        main.runAll();
        // Every fifth step while the file is open the main thread lets the queued renders
        // finish, so that renders are delivered between its steps however busy the machine is
        // (elsewhere most are cancelled by the next step's page before they start).
        if (step % 5 == 4 && step < 40) {
            tiles->queue().waitUntilAllOperationsAreFinished();
            main.runAll();
        }
    }
    stop.store(true);
    reader.join();
    tiles->queue().waitUntilAllOperationsAreFinished();
    main.runAll();
    EXPECT_FALSE(file->isOpen());
    EXPECT_GT(tiles->renderedCount(), 20u); // renders did run beside the main thread's work
    EXPECT_LE(tiles->cache().byteCount(), tiles->cache().byteLimit());
}

} // namespace pdf_tile_threads_test
