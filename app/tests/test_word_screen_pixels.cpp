// The word screen's widget, offscreen, over corpus documents: once laid out, what it shows of
// the document equals `ostx doc render` of the same strip with the phone's layout words, pixel
// for pixel, at the top, after Page Down, and after an edit saved to the file; the first paint
// is signalled once.
#include "app/ui/qt-scheduler.h"
#include "app/views/tiled-scroll-view.h"
#include "app/ui/qt-system-ports.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace word_screen_pixels_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;
using word_screen_driver::World;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// The display's scale this process runs at (QT_SCALE_FACTOR, 1 unless set).
int DisplayScale() {
    const char* text = std::getenv("QT_SCALE_FACTOR");
    return text != nullptr && std::atoi(text) > 1 ? std::atoi(text) : 1;
}

/// How many pixels differ between the widget's picture and ostx's rendering of the same strip
/// (`y` in points) with the phone's portrait words at the display's scale.
int64_t DiffersFromOstx(const QImage& shown, const std::string& doc, int y, const fs::path& dir) {
    const std::string png = (dir / "strip.png").string();
    const int s = DisplayScale();
    const auto run = testsupport::Run(
        {OSTX_OSTX, "doc", "render", doc, png, "--width", std::to_string(320 * s),
         "--table-width", std::to_string(480 * s), "--dpi", std::to_string(112 * s), "--at",
         "0," + std::to_string(y * s), "--size",
         std::to_string(shown.width()) + "x" + std::to_string(shown.height())},
        120);
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage expected =
        QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    const QImage got = shown.convertToFormat(QImage::Format_RGB32);
    if (expected.size() != got.size())
        return -1;
    int64_t differ = 0;
    for (int row = 0; row < got.height(); ++row) {
        const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(row));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(row));
        for (int x = 0; x < got.width(); ++x)
            differ += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF) ? 1 : 0;
    }
    if (differ != 0) {
        // Kept where the test's folder does not take them away.
        const fs::path kept = fs::current_path() / "word-screen-pixels-out";
        fs::create_directories(kept);
        got.save(QString::fromStdString((kept / "shown.png").string()));
        fs::copy_file(png, kept / "expected.png", fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "kept in " << kept;
    }
    return differ;
}

TEST(WordScreenPixelsCorpus, ViewportEqualsOstxRenderOfTheSameStrip) {
    QApplication* app = app_test::EnsureQtApp();
    // The scale-two run must really draw at two device pixels a point.
    ASSERT_EQ(app->devicePixelRatio(), double(DisplayScale()));
    const char* docs[] = {"poi/document/simple-table2.doc", "poi/document/TestTableColumns.docx",
                          "poi/document/Bug47731.doc"};
    int firstPaints = 0;
    SetWordScreenFirstPaintHook([&] { firstPaints++; });
    for (const char* corpus : docs) {
        SCOPED_TRACE(corpus);
        World world;
        QtScheduler scheduler;
        FixedDeviceProfile device;
        device.SetPixelRatio(DisplayScale());
        world.services.scheduler = &scheduler;
        world.services.device = &device;
        world.services.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
        const std::string doc =
            world.dir / ("Documents/" + fs::path(corpus).filename().string());
        fs::copy_file(testsupport::CorpusPath(corpus), doc);
        fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
        auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
        ASSERT_NE(screen, nullptr);
        screen->resize(320, 480);
        // The whole window shows the document, as the strips below are measured for.
        screen->toolbar().toolbarView().setToolbarHidden(true);
        screen->show();
        const int before = firstPaints;
        screen->DidAppear();
        PagewellDocumentViewController& c = screen->controller();
        ASSERT_TRUE(WaitFor([&] { return c.state() == State::kOpen; }));
        ASSERT_TRUE(WaitFor([&] { return firstPaints > before; }, 20000));
        EXPECT_EQ(firstPaints, before + 1);
        EXPECT_TRUE(screen->settled());
        const fs::path out = world.dir / "out";
        fs::create_directories(out);

        EXPECT_EQ(screen->grabDocument().width(), 320 * DisplayScale()) << "device pixels";
        EXPECT_EQ(DiffersFromOstx(screen->grabDocument(), doc, 0, out), 0);

        grid::TiledScrollView& scroll = *screen->pagewellView().docScrollView();
        if (screen->documentView().ContentSize().height > 480) {
            QTest::keyClick(&scroll, Qt::Key_PageDown);
            ASSERT_TRUE(
                WaitFor([&] { return screen->documentView().VisibleBounds().y > 0; }, 5000));
            QTest::qWait(400); // the scroll's animation ends
            const int y = int(screen->documentView().VisibleBounds().y);
            ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
            EXPECT_EQ(DiffersFromOstx(screen->grabDocument(), doc, y, out), 0);
        }

        // An edit through the engine, saved: the screen shows what the saved file renders.
        {
            std::lock_guard<PagewellFile> hold(*c.file());
            ASSERT_EQ(pgw_file_set_selection(c.file()->file(), kPgwViewMain, 0, 0), 0u);
            const std::u16string text = u"Typed at the very start of the document. ";
            ASSERT_EQ(pgw_file_enter_text(c.file()->file(),
                                          reinterpret_cast<const uint16_t*>(text.c_str())),
                      0u);
        }
        ASSERT_EQ(c.saveDocument(), 0u);
        QTest::keyClick(&scroll, Qt::Key_Home);
        ASSERT_TRUE(WaitFor([&] { return screen->documentView().VisibleBounds().y == 0; }, 5000));
        ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
        EXPECT_EQ(DiffersFromOstx(screen->grabDocument(), doc, 0, out), 0);
        EXPECT_EQ(firstPaints, before + 1) << "the first paint is signalled once per screen";
    }
    SetWordScreenFirstPaintHook(nullptr);
}

// The same at scale 2: the check above in a process of its own at two device pixels a point
// (the test application takes its scale from OSTX_TEST_SCALE_FACTOR and pins QT_SCALE_FACTOR).
TEST(WordScreenPixelsCorpus, ViewportEqualsOstxRenderAtScaleTwo) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const auto run = testsupport::Run(
        {"/usr/bin/env", "OSTX_TEST_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen",
         std::string(self, size_t(n)),
         "--gtest_filter=WordScreenPixelsCorpus.ViewportEqualsOstxRenderOfTheSameStrip"},
        300);
    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0)
                             << run.err.substr(0, 2000);
}

} // namespace word_screen_pixels_test
