// The word screen's touch and clipboard side on a real screen, offscreen: a double click on a
// word selects it and shows the edit menu with Cut, Copy and Paste; Copy puts the word on the
// system clipboard; Paste puts the system clipboard's line in its place; press and hold shows
// the round loupe and, on release, the menu.
#include "app/views/tiled-scroll-view.h"
#include "app/views/outline-loupe-view.h"
#include "app/ui/clipboard.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/word-screen-interaction.h"
#include "app/wordproc/pagewell-view.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace word_screen_touch_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;
using word_screen_driver::World;

// Each test starts from an open screen that the fixture has filled with one known line of text.
// MiddleOf turns character offsets of that line into a point on the tile container, the mouse
// events go there, and the outcome is read back through the caret's selection, MenuTitles and
// Text. Direct engine calls hold the file's lock for their own scope, and the tests wait by
// running Qt events with that lock released. The clipboard lives in memory, so a test can read
// what Copy stored or put a line there itself.
class MemoryClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override { text = utf8; }
    std::string Text() const override { return text; }
    bool HasText() const override { return !text.empty(); }
    // Storing other data replaces the text, so HasText answers false afterwards; the bytes
    // themselves are dropped.
    void SetData(const std::string&, const std::vector<uint8_t>&) override { text.clear(); }
    std::vector<uint8_t> Data(const std::string&) const override { return {}; }
    std::string text;
};

// Qt events run in slices of about 10 ms, which lets timers and posted tasks go on during the
// wait. The condition is asked once more at the end, so one that came true in the last slice still
// counts.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

class WordScreenTouch : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        world.services.scheduler = &scheduler;
        world.services.clipboard = &clipboard;
        // The queued connection runs the task later from the event loop, not inside the call that
        // posts it, so posted work moves on only while a test runs events.
        world.services.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        };
        const std::string doc = world.dir / "Documents/Touch.docx";
        // The test edits and works on this copy, which leaves the resource in the source tree
        // unchanged.
        fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", doc);
        screen = PagewellDocumentScreen::Make(doc, 0, world.services);
        ASSERT_NE(screen, nullptr);
        screen->resize(320, 480);
        screen->show();
        screen->DidAppear();
        // The asserts end SetUp when the document does not open, before file() is dereferenced
        // below; googletest then skips the test body.
        ASSERT_TRUE(WaitFor([&] { return screen->controller().state() == State::kOpen; }));
        ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 20000));
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
        // The tests count on these offsets, ends exclusive: "alpha" is 0 to 5, "beta" 6 to 10 and
        // "gamma" 11 to 16.
        const std::u16string text = u"alpha beta gamma";
        // No length is passed, so the terminating zero that c_str() gives marks the end of the
        // text.
        ASSERT_EQ(pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(text.c_str())),
                  kResultOk);
    }
    // The screen goes first, while the scheduler and clipboard that its services point to still
    // exist.
    void TearDown() override { screen.reset(); }

    grid::TileContainer* container() {
        return screen->pagewellView().docScrollView()->tileContainerView();
    }

    /// The middle of [start, end) in the tile container's widget.
    QPoint MiddleOf(uint32_t start, uint32_t end) {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        // Only the first rectangle is used below, so the point is the true middle only for a range
        // that fits in one rectangle. The zeros give a defined point even when the call fails,
        // since EXPECT_EQ does not stop the method.
        ost_rect r[3] = {};
        uint32_t count = 0;
        EXPECT_EQ(pgw_pagination_locate_character_range(screen->controller().activePagination(),
                                                        kPgwViewMain, start, end, r, &count),
                  kResultOk);
        // Dividing by the screen scale turns the engine's units into the view's content units: x
        // 40, width 20 and scale 2 give (40 + 10) / 2 = 25.
        const double s = screen->controller().screenScale();
        const QPointF content((r[0].x + r[0].width / 2.0) / s, (r[0].y + r[0].height / 2.0) / s);
        return container()->mapFromContent(content).toPoint();
    }
    std::u16string Text() {
        PagewellFile& file = *screen->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        std::u16string out(64, u'\0');
        // Goes in as the buffer's size in UTF-16 units and is read back as the text's length. The
        // clamp below turns a negative length into an empty string and keeps the result within the
        // 63 characters asked for.
        int32_t length = 64;
        EXPECT_EQ(pgw_file_get_predictive_text(file.file(), kPgwViewMain, 0, 63,
                                               reinterpret_cast<uint16_t*>(out.data()), &length),
                  kResultOk);
        out.resize(size_t(std::clamp(length, 0, 63)));
        return out;
    }
    // A hidden menu gives an empty list, so comparing the titles also checks that the menu is
    // showing.
    QStringList MenuTitles() {
        QStringList titles;
        QMenu* menu = screen->interaction().menu()->menu();
        if (menu->isVisible())
            for (QAction* a : menu->actions())
                titles << a->text();
        return titles;
    }

    World world;
    QtScheduler scheduler;
    MemoryClipboard clipboard;
    std::unique_ptr<PagewellDocumentScreen> screen;
};

TEST_F(WordScreenTouch, DoubleClickSelectsAWordCopyAndPasteReplaceIt) {
    const QPoint beta = MiddleOf(6, 10);
    // Two clicks at one point with no wait between them make the double click; the selection is
    // then waited for, as it may need events to run.
    QTest::mouseClick(container(), Qt::LeftButton, {}, beta);
    QTest::mouseClick(container(), Qt::LeftButton, {}, beta);
    CaretTracking& caret = screen->caretTracking();
    ASSERT_TRUE(WaitFor([&] { return caret.selectionEnd() != caret.selectionStart(); }, 5000));
    EXPECT_EQ(caret.selectionStart(), 6u);
    EXPECT_GE(caret.selectionEnd(), 10u) << "the word, its space perhaps";
    EXPECT_EQ(MenuTitles(), (QStringList{"Cut", "Copy", "Paste"}));

    QMenu* menu = screen->interaction().menu()->menu();
    // Index 1 is Copy in the list of titles checked above.
    menu->actions()[1]->trigger();
    // Only four characters are compared because the selection may have taken the space after the
    // word too.
    EXPECT_EQ(clipboard.text.substr(0, 4), "beta");

    // Another program's line replaces the selection.
    clipboard.text = "pasted line";
    screen->interaction().commands()->paste();
    const std::u16string text = Text();
    // 17 is the 6 characters of "alpha " plus the 11 of "pasted line". What follows is left open,
    // since it depends on whether the space was selected with the word.
    EXPECT_EQ(text.substr(0, 17), u"alpha pasted line") << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"beta"), std::u16string::npos);
}

// The menu shown over a double-clicked word takes the keyboard, but what is typed replaces
// the word, as a desktop user expects, and the menu goes.
TEST_F(WordScreenTouch, TypingWhileTheMenuShowsReplacesTheWord) {
    const QPoint beta = MiddleOf(6, 10);
    QTest::mouseClick(container(), Qt::LeftButton, {}, beta);
    QTest::mouseClick(container(), Qt::LeftButton, {}, beta);
    CaretTracking& caret = screen->caretTracking();
    ASSERT_TRUE(WaitFor([&] { return caret.selectionEnd() != caret.selectionStart(); }, 5000));
    QMenu* menu = screen->interaction().menu()->menu();
    ASSERT_TRUE(menu->isVisible());
    // The keys go to the menu, not to the document's widget, so this passes only if the menu hands
    // them on. The first must replace the selection and the second must follow it, which gives
    // "alpha xy".
    QTest::keyClicks(menu, "xy");
    EXPECT_FALSE(menu->isVisible());
    const std::u16string text = Text();
    EXPECT_EQ(text.substr(0, 8), u"alpha xy") << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"beta"), std::u16string::npos);
}

TEST_F(WordScreenTouch, PressAndHoldShowsTheLoupeThenTheMenu) {
    const QPoint at = MiddleOf(2, 3);
    // The button stays down while WaitFor runs events, so the hold can be noticed; a click would
    // release it at once.
    QTest::mousePress(container(), Qt::LeftButton, {}, at);
    CaretTracking& caret = screen->caretTracking();
    ASSERT_TRUE(WaitFor([&] { return caret.loupeView()->isVisible(); }, 5000));
    // Moves from the "p" at offset 2 to the last "a" of "alpha" at offset 4. The release below
    // uses the same point, so the caret should end at 4 or later.
    QTest::mouseMove(container(), MiddleOf(4, 5));
    QTest::mouseRelease(container(), Qt::LeftButton, {}, MiddleOf(4, 5));
    EXPECT_TRUE(WaitFor([&] { return !caret.loupeView()->isVisible(); }, 5000));
    // Press and hold places a caret, so the selection must be empty, unlike after a double click.
    EXPECT_EQ(caret.selectionStart(), caret.selectionEnd());
    EXPECT_GE(caret.selectionStart(), 4u) << "the caret followed the finger";
    // The screen appeared with the keyboard up: the text-entry view's menu, Paste alone.
    EXPECT_EQ(MenuTitles(), (QStringList{"Paste"}));
}

} // namespace word_screen_touch_test
