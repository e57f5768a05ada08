// The desktop's keys on the document screens, offscreen: each key does what the toolbar's or the
// bar's same command does (save, undo, redo, bold, italic, underline, find, delete, the arrows),
// and Escape closes what is open over the screen (find mode, the slide picker, a toolbar group's
// list).
#include "app/controls/popup-toolbar.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-toolbar.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-document-pane.h"
#include "app/slides/stagewell-screen.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-entry-view.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"
#include "word-screen-driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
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
        EXPECT_EQ(state(), step.after)
            << QKeySequence(step.key | step.mods).toString().toStdString();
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

// The workbook screen on a .xlsx: bold, italic and underline of the active cell, undone and redone
// by Ctrl+Z and both redo keys (each an undoable step, as the bar's segments make them); the
// arrows move the active cell and the formula bar follows; Delete empties the cell, or a whole
// selection, and Ctrl+Z brings the text back into the bar too; Ctrl+F and Escape enter and leave
// find mode, a match showing in the bar; Escape closes a toolbar group's list; Ctrl+S writes the
// file.
TEST(DesktopKeysCorpus, WorkbookScreen) {
    app_test::EnsureQtApp();
    gridwell_world::World world;
    QtScheduler scheduler;
    FixedDeviceProfile device;
    GridwellScreenWidgetServices services;
    services.controller = world.services;
    services.controller.postToMain = nullptr;
    services.controller.fieldPrompt = nullptr;
    services.controller.device = &device;
    services.scheduler = &scheduler;
    ScreenFactory factory;
    RegisterGridwellScreens(factory, services);
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    const std::string path = world.home + "/Documents/SampleSS.xlsx";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = Bytes(path);
    std::unique_ptr<Screen> made = DocumentViewerSelector::getViewerForFile(factory, path, 0);
    auto* sheet = dynamic_cast<GridwellScreen*>(made.get());
    ASSERT_NE(sheet, nullptr);
    stack.Push(std::move(made), false);
    ASSERT_TRUE(WaitFor([&] { return !sheet->loading() && sheet->commands() != nullptr; }));
    stack.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    GridwellDocumentView& grid = *sheet->gridView();
    GridwellFile& file = *sheet->controller().file();
    ASSERT_EQ(grid.setSelectionFromRow(0, 0, 0, 0), kResultOk);
    // The grid has the keys, as after a click on it.
    QWidget* cells = grid.sheetView()->gridScrollView();
    cells->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(cells->hasFocus());

    // The active cell, its bold, italic and underline ("BIU", "-" for each one off) and what
    // the formula bar shows.
    const auto state = [&] {
        int32_t r = 0, c = 0;
        EXPECT_EQ(grid.getSelectionFromRow(&r, &c, nullptr, nullptr), kResultOk);
        std::string s = std::string(1, char('A' + c)) + std::to_string(r + 1) + " ";
        {
            std::lock_guard<GridwellFile> lock(file);
            gdw_cell_format* f = nullptr;
            EXPECT_EQ(kResultOk, gdw_get_cell_format(file.file(), &f));
            uint8_t bold = 0, italic = 0;
            uint32_t underline = 0;
            (void)gdw_cell_format_get_boolean_value(f, GDW_FMT_BOLD, &bold);
            (void)gdw_cell_format_get_boolean_value(f, GDW_FMT_ITALIC, &italic);
            (void)gdw_cell_format_get_uint_value(f, GDW_FMT_UNDERLINE, &underline);
            (void)gdw_release_cell_format(&f);
            s += bold != 0 ? "B" : "-";
            s += italic != 0 ? "I" : "-";
            s += underline != 0 ? "U" : "-";
        }
        return s + " " + grid.sheetView()->formulaTextField()->text().toStdString();
    };
    // The workbook opens on its second sheet, as it was saved.
    ASSERT_EQ(state(), "A1 --- Start of 2nd sheet");
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        const char* after;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Step steps[] = {
        {Qt::Key_B, ctrl, "A1 B-- Start of 2nd sheet"},
        {Qt::Key_I, ctrl, "A1 BI- Start of 2nd sheet"},
        {Qt::Key_U, ctrl, "A1 BIU Start of 2nd sheet"},
        {Qt::Key_Z, ctrl, "A1 BI- Start of 2nd sheet"},
        {Qt::Key_Z, ctrl, "A1 B-- Start of 2nd sheet"},
        {Qt::Key_Y, ctrl, "A1 BI- Start of 2nd sheet"},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, "A1 BIU Start of 2nd sheet"},
        {Qt::Key_Down, Qt::NoModifier, "A2 --- Sheet 2 row 2"},
        {Qt::Key_Delete, Qt::NoModifier, "A2 --- "},
        {Qt::Key_Z, ctrl, "A2 --- Sheet 2 row 2"},
        {Qt::Key_Right, Qt::NoModifier, "B2 --- "},
        {Qt::Key_Left, Qt::NoModifier, "A2 --- Sheet 2 row 2"},
        {Qt::Key_Up, Qt::NoModifier, "A1 BIU Start of 2nd sheet"},
    };
    for (const Step& step : steps) {
        Press(step.key, step.mods);
        EXPECT_EQ(state(), step.after)
            << QKeySequence(step.key | step.mods).toString().toStdString();
    }
    // Delete clears a whole selection as the toolbar's Clear Cell does, formats kept; one Ctrl+Z
    // brings every cell back.
    Press(Qt::Key_Down, Qt::ShiftModifier);
    Press(Qt::Key_Delete);
    Press(Qt::Key_Up); // back to A1 alone (over two cells, bold reads as mixed)
    EXPECT_EQ(state(), "A1 BIU ");
    Press(Qt::Key_Down);
    EXPECT_EQ(state(), "A2 --- ");
    Press(Qt::Key_Z, ctrl);
    ASSERT_EQ(grid.setSelectionFromRow(0, 0, 0, 0), kResultOk);
    EXPECT_EQ(state(), "A1 BIU Start of 2nd sheet");
    Press(Qt::Key_Down);
    EXPECT_EQ(state(), "A2 --- Sheet 2 row 2");
    EXPECT_TRUE(world.alerts.Alerts().empty()) << world.alerts.Last()->title;

    Press(Qt::Key_F, ctrl);
    ASSERT_NE(sheet->findChrome(), nullptr);
    EXPECT_TRUE(sheet->findChrome()->findMode());
    // The match becomes the active cell, its text in the formula bar.
    QLineEdit* field = sheet->findChrome()->findField();
    QTest::keyClicks(field, "yellow");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(state(), "A4 B-- I'm in bold blue, on a yellow background");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(sheet->findChrome()->findMode());

    controls::BMPopupToolbar& bar = sheet->toolbar()->toolbar();
    bar.baseItemSelected(0);
    ASSERT_NE(bar.popupList(), nullptr);
    cells->setFocus();
    Press(Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return bar.popupList() == nullptr; }, 5000));

    Press(Qt::Key_S, ctrl);
    EXPECT_TRUE(WaitFor([&] { return Bytes(path) != before; }, 30000));
    EXPECT_TRUE(world.alerts.Alerts().empty()) << world.alerts.Last()->title;
    stack.Pop(false);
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
