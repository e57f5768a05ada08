// The desktop's keys on the document screens, offscreen: each key does what the toolbar's or the
// bar's same command does (save, undo, redo, bold, italic, underline, find, delete), and Escape
// closes what is open over the screen (find mode, the slide picker).
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-screen.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-entry-view.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

namespace desktop_keys_test {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The key as a person presses it, to whatever has the focus.
void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key(key), mods);
}

// The word screen on a .docx: bold, italic and underline on a selection, undone and redone by
// both redo keys; find mode entered by Ctrl+F and left by Escape; Ctrl+S writes the file.
TEST(DesktopKeysCorpus, WordScreen) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string path = world.dir / "Documents/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = Bytes(path);
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == PagewellDocumentViewController::State::kOpen; }));
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 30000));
    TextEntryView& entry = screen->textEntryView();
    entry.setFocus();
    {
        std::lock_guard<PagewellFile> hold(*c.file());
        ASSERT_EQ(pgw_file_set_selection(c.file()->file(), kPgwViewMain, 0, 5), kResultOk);
    }
    const auto state = [&] {
        std::lock_guard<PagewellFile> hold(*c.file());
        pgw_char_format* format = nullptr;
        EXPECT_EQ(pgw_file_get_character_format(c.file()->file(), &format), kResultOk);
        const wordscreen::CharacterSegmentsState s =
            c.updateBoldItalicUnderlineStateWithCharFormat(format);
        (void)pgw_release_character_format(&format);
        return std::array<bool, 3>{s.bold, s.italic, s.underline};
    };
    const std::array<bool, 3> start = state();
    ASSERT_EQ(start, (std::array<bool, 3>{false, false, false}));
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        std::array<bool, 3> after; // bold, italic, underline of the selection
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Step steps[] = {
        {Qt::Key_B, ctrl, {true, false, false}},
        {Qt::Key_I, ctrl, {true, true, false}},
        {Qt::Key_U, ctrl, {true, true, true}},
        {Qt::Key_Z, ctrl, {true, true, false}},
        {Qt::Key_Z, ctrl, {true, false, false}},
        {Qt::Key_Y, ctrl, {true, true, false}},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, {true, true, true}},
        {Qt::Key_B, ctrl, {false, true, true}},
    };
    for (const Step& step : steps) {
        Press(step.key, step.mods);
        EXPECT_EQ(state(), step.after) << QKeySequence(step.key | step.mods).toString().toStdString();
    }

    Press(Qt::Key_F, ctrl);
    EXPECT_TRUE(c.inFindMode());
    entry.setFocus();
    Press(Qt::Key_Escape);
    EXPECT_FALSE(c.inFindMode());

    ASSERT_TRUE(c.hasUnsavedChanges());
    entry.setFocus();
    Press(Qt::Key_S, ctrl);
    EXPECT_FALSE(c.hasUnsavedChanges());
    EXPECT_NE(Bytes(path), before);
    EXPECT_TRUE(world.alerts.Alerts().empty());
}

// The presentation screen on a deck: Delete removes the slide on show as the slide group's item
// does, both redo keys and Ctrl+Z step through it, Ctrl+S saves; Escape closes the slide picker
// (whose rows are a thumbnail high from the start) and leaves find mode.
TEST(DesktopKeysCorpus, PresentationScreen) {
    app_test::EnsureQtApp();
    stagewell_driver::World world;
    FixedDeviceProfile device;
    const std::string path = world.home + "/Documents/deck.ppt";
    fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.ppt"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = Bytes(path);
    StagewellScreenWidgetServices services;
    services.controller = world.services;
    services.makeDocumentView =
        StagewellDocumentPane::Maker(world.scheduler, device, world.defaults);
    std::unique_ptr<StagewellScreen> screen = StagewellScreen::Make(path, 0, services);
    ASSERT_NE(screen, nullptr);
    screen->SetNavigator(&world.navigator);
    screen->resize(320, 460);
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->DidAppear();
    StagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(world.PumpUntil(
        [&] { return c.state() == StagewellDocumentViewController::State::kOpen; }));
    auto* pane = dynamic_cast<StagewellDocumentPane*>(screen->documentWidget());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), pane);
    const int slides = c.numSlides();
    ASSERT_GE(slides, 2);
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int slides; // after the key
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Step steps[] = {
        {Qt::Key_Delete, Qt::NoModifier, slides - 1},
        {Qt::Key_Z, ctrl, slides},
        {Qt::Key_Y, ctrl, slides - 1},
        {Qt::Key_Z, ctrl, slides},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, slides - 1},
    };
    for (const Step& step : steps) {
        Press(step.key, step.mods);
        ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
        EXPECT_EQ(c.refreshSlideCount(), step.slides)
            << QKeySequence(step.key | step.mods).toString().toStdString();
    }
    Press(Qt::Key_S, ctrl);
    ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
    EXPECT_NE(Bytes(path), before);

    pane->showSlidePicker();
    QPointer<SlidePickerView> picker = pane->findChild<SlidePickerView*>();
    ASSERT_NE(picker, nullptr);
    QListWidget* list = picker->list();
    ASSERT_TRUE(world.PumpUntil([&] { return list->count() == c.numSlides(); }));
    ASSERT_GE(list->count(), 1);
    for (int row : {0, list->count() - 1})
        EXPECT_GE(list->visualItemRect(list->item(row)).height(), SlidePickerView::kThumbHeight)
            << row;
    Press(Qt::Key_Escape);
    EXPECT_TRUE(picker == nullptr || !picker->isVisible());
    QTest::qWait(1); // the picker goes once its Done has returned
    EXPECT_EQ(picker, nullptr);

    pane->setFocus();
    Press(Qt::Key_F, ctrl);
    EXPECT_TRUE(c.inFindMode());
    Press(Qt::Key_Escape);
    EXPECT_FALSE(c.inFindMode());
    ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
}

} // namespace desktop_keys_test
