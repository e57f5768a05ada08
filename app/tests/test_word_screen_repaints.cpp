// The word screen's widget, offscreen: while a long document is laid out behind its first
// screen the chunks that lay out the rest change nothing shown, so the document area is not
// painted again for them (no more paints than the progress takes steps, none of the whole area);
// and a question asked before anything opens stands over the screen, not over a black overlay.
#include "app/shell/document-records.h"
#include "app/ui/qt-scheduler.h"
#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace word_screen_repaints_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;
using word_screen_driver::World;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

/// Counts the paints of the document area (the tile container) while `counting`, and those
/// that cover most of it.
class PaintCounter : public QObject {
public:
    bool counting = false;
    int paints = 0;
    int wholeArea = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!counting || event->type() != QEvent::Paint)
            return false;
        auto* container = dynamic_cast<grid::TileContainer*>(object);
        if (container == nullptr)
            return false;
        ++paints;
        const QRect painted = static_cast<QPaintEvent*>(event)->region().boundingRect();
        const QRect area = container->rect();
        if (int64_t(painted.width()) * painted.height() * 2 > int64_t(area.width()) * area.height())
            ++wholeArea;
        return false;
    }
};

TEST(WordScreenRepaints, LayoutBehindTheFirstScreenPaintsNoMoreThanItsProgressSteps) {
    QApplication* app = app_test::EnsureQtApp();
    World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    world.services.scheduler = &scheduler;
    world.services.device = &device;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    // Long enough for many layout chunks after the first screen.
    const std::string doc = world.dir / "Documents/Long.txt";
    {
        std::ofstream out(doc, std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            out << "Paragraph " << i
                << " of a long document, with enough words in it to wrap over a few lines of "
                   "a phone's narrow screen.\r\n";
    }
    int firstPaints = 0;
    PaintCounter counter;
    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    ASSERT_NE(screen, nullptr);
    // The first screen counts once its tiles are drawn, which may come before the window has
    // painted them: that paint is the first screen's own, so it is let through before counting.
    PagewellDocumentScreen* shown = screen.get();
    SetWordScreenFirstPaintHook([&firstPaints, &counter, shown] {
        firstPaints++;
        shown->repaint();
        counter.counting = true;
    });
    screen->resize(320, 480);
    screen->show();
    int steps = 0;
    const QList<QProgressBar*> bars = screen->findChildren<QProgressBar*>();
    ASSERT_FALSE(bars.isEmpty());
    for (QProgressBar* bar : bars)
        QObject::connect(bar, &QProgressBar::valueChanged, [&] {
            if (counter.counting)
                ++steps;
        });
    app->installEventFilter(&counter);
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return firstPaints > 0; }, 60000));
    EXPECT_FALSE(c.firstPaginationComplete()) << "the rest is laid out after the first screen";
    ASSERT_TRUE(WaitFor([&] { return c.firstPaginationComplete(); }, 120000));
    counter.counting = false;
    app->removeEventFilter(&counter);
    SetWordScreenFirstPaintHook(nullptr);
    EXPECT_EQ(counter.wholeArea, 0) << "of " << counter.paints << " paints";
    EXPECT_LE(counter.paints, steps + 1) << steps << " progress steps";
    EXPECT_EQ(c.state(), State::kOpen);
}

/// The share of the picture's pixels that are black.
double BlackShare(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int64_t black = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            black += (row[x] & 0xFFFFFF) == 0 ? 1 : 0;
    }
    return rgb.isNull() ? 1.0 : double(black) / (double(rgb.width()) * rgb.height());
}

// "Unsaved Changes" (a record of another document not closed properly) is asked before the
// screen's own document opens: the screen behind the question is not the black overlay of a
// layout that has not begun. The open that the answer starts shows the overlay again.
TEST(WordScreenRepaints, UnsavedChangesQuestionStandsOverTheScreenNotABlackOverlay) {
    app_test::EnsureQtApp();
    World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    world.services.scheduler = &scheduler;
    world.services.device = &device;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/Mine.txt";
    const std::string other = world.dir / "Documents/Other.txt";
    for (const std::string& path : {doc, other}) {
        std::ofstream out(path, std::ios::binary);
        out << "A short document.\r\n";
    }
    DocumentRecord record;
    record.path = other;
    record.signature = PagewellSignatureToBytes(pgw_file_signature{41, 42});
    record.folder = world.scratch + "/pgw_temp-other";
    fs::create_directories(record.folder);
    ASSERT_EQ(ScratchMarkKept(record.folder.c_str(), true), 0u);
    ASSERT_TRUE(DocumentRecords(world.defaults, world.files).Save(record));

    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == State::kAsking; }, 20000));
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.tag, kPagewellTagUnsavedChanges);
    QTest::qWait(50);
    EXPECT_LT(BlackShare(screen->grab().toImage()), 0.2) << "the screen behind the question";

    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagUnsavedChanges, 0)); // No: open my own
    ASSERT_TRUE(WaitFor([&] { return c.state() == State::kOpen; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
    EXPECT_EQ(c.filePath(), doc);
    EXPECT_LT(BlackShare(screen->grabDocument()), 0.2);
}

} // namespace word_screen_repaints_test
