// The desktop's keys on the document screens, offscreen: each key does what the toolbar's or the
// bar's same command does (save, undo, redo, bold, italic, underline, find, delete), and Escape
// closes what is open over the screen (find mode, the slide picker, a toolbar group's list).
// Then once in the real program's window on an X server: the file list opens a copy of a corpus
// .docx from the keyboard, typed text is selected with Ctrl+A, made bold with Ctrl+B and saved
// with Ctrl+S; python-docx reads the saved file.
#include "app/base/home.h"
#include "app/base/preferences.h"
#include "app/controls/popup-list.h"
#include "app/controls/popup-toolbar.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-screen.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/text-entry-view.h"
#include "ostrane-window-shot.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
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

// A toolbar group's list closes on Escape, wherever the keyboard is in the window.
TEST(DesktopKeysCorpus, EscapeClosesAToolbarList) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string path = world.dir / "Documents/sample.docx";
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), path);
    auto screen = PagewellDocumentScreen::Make(path, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == PagewellDocumentViewController::State::kOpen; }));
    controls::BMPopupToolbar& bar = screen->toolbar().toolbar();
    bar.baseItemSelected(wordscreen::kCharacterGroup);
    ASSERT_NE(bar.popupList(), nullptr);
    screen->textEntryView().setFocus();
    Press(Qt::Key_Escape);
    EXPECT_EQ(bar.popupList(), nullptr);
    // With nothing open Escape changes nothing.
    Press(Qt::Key_Escape);
    EXPECT_EQ(c.state(), PagewellDocumentViewController::State::kOpen);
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
    auto* picker = pane->findChild<SlidePickerView*>();
    ASSERT_NE(picker, nullptr);
    QListWidget* list = picker->list();
    ASSERT_GT(list->count(), 1);
    for (int row : {0, list->count() - 1})
        EXPECT_GE(list->visualItemRect(list->item(row)).height(), SlidePickerView::kThumbHeight)
            << row;
    Press(Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    QTest::qWait(1); // the picker goes once its Done has returned
    EXPECT_EQ(pane->findChild<SlidePickerView*>(), nullptr);

    pane->setFocus();
    Press(Qt::Key_F, ctrl);
    EXPECT_TRUE(c.inFindMode());
    Press(Qt::Key_Escape);
    EXPECT_FALSE(c.inFindMode());
    ASSERT_TRUE(world.PumpUntil([&] { return !pane->renderer().isLoading(); }));
}

TEST(DesktopKeysWindowCorpusPeer, TypeBoldSaveFromTheKeyboard) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string home = dir / "home";
    const std::string doc = home + "/Documents/sample.docx";
    fs::create_directories(home + "/Documents");
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    {
        // Not a first start: no samples offered, no getting-started pages over the list.
        QSettingsUserDefaults defaults(home + "/" + kHomePreferencesName);
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
    }
    const std::vector<app_test::WindowStep> steps = {
        // A click on the list's empty foot gives it the keys; Down and Return open the file.
        {"xdotool mousemove --window \"$id\" 160 440 click 1\nsleep 0.3\n"
         "xdotool key --window \"$id\" Down Return\nsleep 4",
         dir / "opened.png"},
        {"xdotool type --window \"$id\" --delay 30 'Keyed in '\nsleep 0.3\n"
         "xdotool key --window \"$id\" ctrl+a\nsleep 0.2\n"
         "xdotool key --window \"$id\" ctrl+b\nsleep 0.2\n"
         "xdotool key --window \"$id\" ctrl+s\nsleep 2",
         dir / "saved.png"},
    };
    const auto run = app_test::ShootOstraneWindowSteps(home, dir.str(), dir / "list.png",
                                                       {"--device", "phone"}, 3, steps);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto py = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import docx, sys\n"
         "p = docx.Document(sys.argv[1]).paragraphs[0]\n"
         "print(p.text)\n"
         "print(all(r.bold for r in p.runs if r.text))\n",
         doc},
        60);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out.rfind("Keyed in ", 0), 0u) << py.out;
    EXPECT_NE(py.out.find("\nTrue\n"), std::string::npos) << py.out;
}

} // namespace desktop_keys_test
