// The word screen's caret and selection over a real document, offscreen: the caret placed from
// the engine's caret rectangle with its blink restarted, selections of one, two and three engine
// rectangles shown with the view's frame as their union, the pins flipping once when the
// selection's direction reverses, the line loupe over the selected line, scrolling the
// selection into view, and the keyboard's shown state following the focus.
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "app/controls/fade.h"
#include "app/views/tiled-scroll-view.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-view.h"
#include "ostrane-window-shot.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace caret_tracking_test {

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

/// A paragraph that wraps over many lines of the phone's layout.
const std::u16string kParagraph =
    u"Caret and selection tracking follows the engine as the user types, selects and drags "
    u"the pins; this paragraph runs over several lines so that a selection may cover the "
    u"part of a first line, a block of full lines and the part of a last line, which the "
    u"engine reports as up to three rectangles. ";

class CaretTrackingCorpus : public ::testing::Test {
protected:
    void SetUp() override { Open(QSize(320, 480)); }

    void Open(QSize window) {
        app_test::EnsureQtApp();
        device.SetKeyboardRect(RectF{0, 264, 320, 216});
        world.services.scheduler = &scheduler;
        world.services.device = &device;
        world.services.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
        const std::string doc = world.dir / "Documents/Bug47731.doc";
        fs::copy_file(testsupport::CorpusPath("poi/document/Bug47731.doc"), doc);
        fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
        screen = PagewellDocumentScreen::Make(doc, 0, world.services);
        ASSERT_NE(screen, nullptr);
        screen->resize(window);
        screen->show();
        screen->DidAppear();
        ASSERT_TRUE(WaitFor([&] { return screen->controller().state() == State::kOpen; }));
        ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
        ASSERT_EQ(
            pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(kParagraph.c_str())),
            kResultOk);
    }

    CaretTracking& tracking() { return screen->caretTracking(); }

    /// Selects from `start` to `end` (either order) as the engine would after a drag.
    void Select(uint32_t start, uint32_t end) {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, start, end), kResultOk);
        // The engine reports the change through the screen's cursor callback; asking again is
        // what every update does and changes nothing.
        tracking().cursorChange(true);
    }

    /// The engine's rectangles of [start, end) in points.
    std::vector<QRectF> EngineRects(uint32_t start, uint32_t end) {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ost_rect r[3] = {};
        uint32_t count = 0;
        EXPECT_EQ(pgw_pagination_locate_character_range(screen->controller().activePagination(),
                                                        kPgwViewMain, start, end, r, &count),
                  kResultOk);
        const double s = screen->controller().screenScale();
        std::vector<QRectF> out;
        for (uint32_t i = 0; i < count && i < 3; ++i)
            out.emplace_back(r[i].x / s, r[i].y / s, r[i].width / s, r[i].height / s);
        return out;
    }

    World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    std::unique_ptr<PagewellDocumentScreen> screen;
};

TEST_F(CaretTrackingCorpus, CaretSitsAtTheEngineRectangleTwoPointsWideAndBlinksAnew) {
    Select(7, 7);
    CaretView* caret = tracking().cursorView();
    ost_rect r{};
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        pgw_view_mode view = kPgwViewMain;
        ASSERT_EQ(
            pgw_pagination_get_cursor_location(screen->controller().activePagination(), &view, &r),
            kResultOk);
    }
    const double s = screen->controller().screenScale();
    auto* container = screen->pagewellView().docScrollView()->tileContainerView();
    const QPointF shown =
        container->mapFromContent(QPointF(std::trunc(r.x / s), std::trunc(r.y / s)));
    EXPECT_EQ(caret->geometry(), QRect(shown.toPoint(), QSize(2, int(std::trunc(r.height / s)))));
    EXPECT_TRUE(caret->isVisible());
    EXPECT_TRUE(caret->blinking());
    EXPECT_NEAR(caret->opacity(), 0.5, 0.1) << "the blink starts half-way down";
    EXPECT_FALSE(tracking().selectionView()->isVisible());

    // A selection hides the caret and stops its blink; the caret comes back with a new blink.
    Select(2, 9);
    EXPECT_FALSE(caret->isVisible());
    EXPECT_FALSE(caret->blinking());
    EXPECT_TRUE(tracking().selectionView()->isVisible());
    Select(30, 30);
    EXPECT_TRUE(caret->isVisible());
    EXPECT_NEAR(caret->opacity(), 0.5, 0.1);
    EXPECT_FALSE(tracking().selectionView()->isVisible());
}

TEST_F(CaretTrackingCorpus, ReportFromAWorkerThreadIsShownOnTheMainThread) {
    Select(2, 9);
    std::thread worker([this] {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        (void)pgw_file_set_selection(file.file(), kPgwViewMain, 12, 12);
        screen->controller().cursorChange(true);
    });
    worker.join();
    EXPECT_TRUE(tracking().selectionView()->isVisible()) << "no view touched off the main thread";
    EXPECT_TRUE(WaitFor([&] { return tracking().cursorView()->isVisible(); }, 5000));
    EXPECT_EQ(tracking().selectionStart(), 12u);
    EXPECT_FALSE(tracking().selectionView()->isVisible());
}

TEST_F(CaretTrackingCorpus, OneTwoAndThreeEngineRectanglesGiveTheFrameAsTheirUnion) {
    // A few characters, a range crossing one line end, and one running over several lines.
    const std::pair<uint32_t, uint32_t> ranges[] = {{2, 9}, {2, 60}, {2, 250}};
    size_t expected = 1;
    for (auto [start, end] : ranges) {
        SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
        const std::vector<QRectF> engine = EngineRects(start, end);
        ASSERT_EQ(engine.size(), expected) << "the paragraph wraps differently than planned";
        Select(start, end);
        TextSelectionView* view = tracking().selectionView();
        EXPECT_EQ(tracking().selectionRects(), engine);
        EXPECT_EQ(view->numRects(), int(expected));
        EXPECT_EQ(view->frame(), caret_tracking::UnionOf(engine));
        EXPECT_EQ(view->createPathForRects().size(), 4 * (expected == 1   ? 1
                                                          : expected == 2 ? 2
                                                                          : 3));
        // The pins stand at the selection's two ends, in the tile container.
        EXPECT_EQ(view->toSuperview(view->startPin()->frame().topLeft()), engine.front().topLeft());
        EXPECT_EQ(view->toSuperview(view->endPin()->frame().topRight()), engine.back().topRight());
        ++expected;
    }
}

TEST_F(CaretTrackingCorpus, EndDraggedBeforeTheStartFlipsThePinsOnce) {
    Select(20, 80);
    TextSelectionView* view = tracking().selectionView();
    PinView* first = view->startPin();
    // The end pin dragged before the start: the engine keeps the start and the end after it.
    Select(20, 10);
    EXPECT_NE(view->startPin(), first) << "flipped";
    PinView* afterFlip = view->startPin();
    Select(20, 5);
    EXPECT_EQ(view->startPin(), afterFlip) << "still before the start: no second flip";
    Select(20, 60);
    EXPECT_EQ(view->startPin(), first) << "dragged back past the start: flipped again";
}

TEST_F(CaretTrackingCorpus, LineLoupeMagnifiesTheSelectedLineAboveIt) {
    Select(2, 60);
    tracking().setSelectionLoupeAtStart(false);
    tracking().addSelectionLoupeView();
    OutlineSelectionLoupeView* loupe = tracking().selectionLoupeView();
    EXPECT_TRUE(loupe->isVisible());
    const QRectF last = tracking().selectionRects().back();
    auto* container = screen->pagewellView().docScrollView()->tileContainerView();
    EXPECT_EQ(loupe->focalX(), container->mapFromContent(last.topRight()).x());
    // The lens shows text (dark pixels) where the end of the selection is.
    QImage shot(loupe->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    loupe->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    int dark = 0;
    const QRect lens = OutlineSelectionLoupeView::kLens.toRect();
    for (int y = lens.top(); y <= lens.bottom(); ++y)
        for (int x = lens.left(); x <= lens.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 20) << "magnified glyphs in the lens";
    tracking().removeSelectionLoupeView();
    EXPECT_FALSE(loupe->isVisible());
}

TEST_F(CaretTrackingCorpus, ShowSelectionScrollsTheEndIntoViewWithRoomBelow) {
    uint32_t end = 0;
    {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        uint32_t first = 0;
        ASSERT_EQ(pgw_file_get_character_count(file.file(), kPgwViewMain, &first, &end), kResultOk);
    }
    // The last character of the document that has a rectangle of its own.
    uint32_t last = end - 1;
    while (last > 0 && EngineRects(last, last).empty())
        --last;
    const QRectF shown = EngineRects(last, last).at(0);
    grid::TiledScrollView* scroll = screen->pagewellView().docScrollView();
    ASSERT_GT(shown.bottom(), scroll->bounds().height()) << "the end lies below the screen";
    Select(3, last);
    tracking().showSelection(true, false);
    const double top = scroll->contentOffset().y();
    EXPECT_LE(top, shown.top());
    EXPECT_GE(top + scroll->bounds().height() + 0.5,
              std::min(shown.bottom() + CaretTracking::kShowSelectionRoomBelow,
                       scroll->contentSize().height()));
    // The start, without bias, goes back up.
    tracking().showSelection(false, false);
    EXPECT_LE(scroll->contentOffset().y(), EngineRects(3, 3).at(0).top());
}

TEST_F(CaretTrackingCorpus, KeyboardShowsWhileTheTextEntryViewHasTheFocus) {
    QWidget* entry = screen->pagewellView().docScrollView();
    tracking().watchKeyboardFocus(entry);
    PagewellView& view = screen->pagewellView();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(entry, &in);
    EXPECT_TRUE(tracking().keyboardUp());
    EXPECT_EQ(tracking().keyboardFrame(), QRectF(0, 264, 320, 216));
    EXPECT_EQ(view.keyboardHeight(), 216);
    // On a phone outside find mode the lower-keyboard button fades in.
    QWidget* lower = view.lowerKeyboardButton();
    EXPECT_TRUE(WaitFor([&] { return controls::WidgetAlpha(lower) == 1.0; }, 2000));
    EXPECT_EQ(controls::WidgetAlpha(view.exitFullScreenButton()), 0.0);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(entry, &out);
    EXPECT_FALSE(tracking().keyboardUp());
    EXPECT_EQ(view.keyboardHeight(), 0);
    EXPECT_TRUE(tracking().keyboardFrame().isNull());
    EXPECT_TRUE(WaitFor([&] { return controls::WidgetAlpha(lower) == 0.0; }, 2000));
    // In find mode the keyboard comes without the button.
    tracking().setInFindMode(true);
    QCoreApplication::sendEvent(entry, &in);
    QTest::qWait(int(PagewellView::kDefaultAnimationMs) + 100);
    EXPECT_EQ(controls::WidgetAlpha(lower), 0.0);
    QCoreApplication::sendEvent(entry, &out);
    tracking().setInFindMode(false);

    // A desktop has no keyboard rectangle: shown, covering nothing.
    device.SetKeyboardRect(std::nullopt);
    QCoreApplication::sendEvent(entry, &in);
    EXPECT_TRUE(tracking().keyboardUp());
    EXPECT_EQ(view.keyboardHeight(), 0);
    tracking().watchKeyboardFocus(nullptr);
    QCoreApplication::sendEvent(entry, &out);
    EXPECT_TRUE(tracking().keyboardUp()) << "no longer followed";
}

/// The same screen in the tablet's portrait window.
class CaretTrackingTabletCorpus : public CaretTrackingCorpus {
protected:
    void SetUp() override {
        device.SetIdiom(InterfaceIdiom::Tablet);
        device.SetScreenSize({768, 1024});
        device.SetApplicationFrame({0, 20, 768, 1004});
        Open(QSize(768, 1004));
    }
};

/// Two pictures of the screen against goldens kept with the tests: a three-rectangle
/// selection with its pins and the line loupe over the end pin, then a caret with the round
/// loupe over it.
void CompareSelectionPictures(PagewellDocumentScreen& screen, CaretTracking& tracking,
                              const std::string& profile) {
    auto compare = [&](const std::string& name) {
        QCoreApplication::sendPostedEvents();
        const QImage rgb = screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto result = testsupport::CompareWithGolden(
            testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                                   rgb.height(), size_t(rgb.bytesPerLine() / 4)),
            std::string(OSTX_SOURCE_DIR) + "/app/tests/data/word-" + name + "-" + profile + ".png",
            (fs::current_path() / "app-golden-out").string());
        ASSERT_TRUE(result.found) << result.written;
        ASSERT_TRUE(result.sameSize) << result.written;
        EXPECT_LE(result.differences, rgb.width() * rgb.height() / 2000)
            << name << ": first at " << result.firstX << "," << result.firstY
            << "; drawn: " << result.written;
    };
    tracking.setSelectionLoupeAtStart(false);
    tracking.addSelectionLoupeView();
    compare("selection-pins");
    tracking.removeSelectionLoupeView();

    PagewellFile& file = *screen.controller().file();
    {
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 40, 40), kResultOk);
    }
    tracking.cursorChange(true);
    tracking.cursorView()->stopBlink(); // steady, whatever the clock
    tracking.addLoupeView();
    const QRect caret = tracking.cursorView()->geometry();
    auto* container = screen.pagewellView().docScrollView()->tileContainerView();
    tracking.moveLoupeViewToPoint(container->mapToContent(caret.center()));
    compare("caret-loupe");
    tracking.removeLoupeView();
}

TEST_F(CaretTrackingCorpus, PhonePicturesOfSelectionPinsAndLoupes) {
    Select(2, 250);
    CompareSelectionPictures(*screen, tracking(), "phone");
}

TEST_F(CaretTrackingTabletCorpus, TabletPicturesOfSelectionPinsAndLoupes) {
    Select(2, 250);
    CompareSelectionPictures(*screen, tracking(), "tablet");
}

// ostrane on an X server in each profile, one start each: a document open with a range
// selected at its first paint (the selection's outline, its two pins and the line loupe over
// the end pin); then the mouse held on the last body line (the caret under the round loupe,
// which on the phone stays inside the window's right edge); then, the menu that the hold's
// release shows closed, a word double-clicked (the word selected with the edit menu below it).
// Each picture is grabbed from the display and compared with its golden.
TEST(CaretTrackingWindowCorpusPeer, SelectionLoupesAndEditMenuInPhoneAndTabletWindows) {
    app_test::EnsureQtApp();
    ::setenv("OSTRANE_FIRST_SELECTION", "3,60", 1);
    struct Profile {
        const char* name;
        int holdX, holdY; // on the last body line (on the phone at the right edge)
        int wordX, wordY; // on "text" of the first body line
    } profiles[] = {{"phone", 300, 371, 55, 335}, {"tablet", 200, 396, 55, 360}};
    for (const Profile& profile : profiles) {
        SCOPED_TRACE(profile.name);
        testsupport::ScopedDir dir;
        const std::string homeRoot = dir / "home";
        const std::string doc = dir / "Bug49820.doc";
        fs::create_directories(homeRoot + "/Documents");
        fs::copy_file(testsupport::CorpusPath("poi/document/Bug49820.doc"), doc);
        {
            // Not a first start: no samples offered, no getting-started pages over the screen.
            QSettingsUserDefaults defaults(homeRoot + "/" + kHomePreferencesName);
            defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
            defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
        }
        auto at = [](int x, int y) {
            return "xdotool mousemove --window \"$id\" " + std::to_string(x) + " " +
                   std::to_string(y);
        };
        const std::vector<app_test::WindowStep> steps = {
            // Held past the hold's 0.3 s, photographed before the release.
            {at(profile.holdX, profile.holdY) + " mousedown 1\nsleep 1", dir / "loupe.png"},
            // The release shows the menu at the caret; Escape closes it. Then the double click.
            {"xdotool mouseup 1\nsleep 0.5\nxdotool key Escape\nsleep 0.3\n" +
                 at(profile.wordX, profile.wordY) + " click --repeat 2 --delay 60 1\nsleep 1.5",
             dir / "menu.png", true},
        };
        const std::string selectionShot = dir / "selection.png";
        const auto run = app_test::ShootOstraneWindowSteps(
            homeRoot, dir.str(), selectionShot, {"--device", profile.name, doc}, 4, steps);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::pair<std::string, std::string> pictures[] = {{selectionShot, "selection"},
                                                                {dir / "loupe.png", "loupe"},
                                                                {dir / "menu.png", "edit-menu"}};
        for (const auto& [shot, golden] : pictures) {
            SCOPED_TRACE(golden);
            const QImage rgb =
                QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(rgb.isNull());
            const auto result = testsupport::CompareWithGolden(
                testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()),
                                       rgb.width(), rgb.height(), size_t(rgb.bytesPerLine() / 4)),
                std::string(OSTX_SOURCE_DIR) + "/app/tests/data/word-window-" + golden + "-" +
                    profile.name + ".png",
                (fs::current_path() / "app-golden-out").string());
            // Every picture is compared (and written when it differs) before the test fails.
            EXPECT_TRUE(result.found) << result.written;
            EXPECT_TRUE(result.sameSize) << result.written;
            if (result.found && result.sameSize)
                EXPECT_LE(result.differences, rgb.width() * rgb.height() / 500)
                    << "first at " << result.firstX << "," << result.firstY
                    << "; drawn: " << result.written;
        }
    }
    ::unsetenv("OSTRANE_FIRST_SELECTION");
}

} // namespace caret_tracking_test
