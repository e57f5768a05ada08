// The sheet picker and the tablet's tabs on the spreadsheet screen, offscreen: the grid's sheet
// button opens the picker modally, a tapped thumbnail shows its sheet, Cancel keeps the exact
// scroll position, the insert-sheet choice opens the picker in insert mode where the new sheet
// is named, Ctrl+Page Down steps through the sheets, a slider dragged across eight sheets drops
// the widgets of the thumbnails it leaves behind; the tablet form wraps the grid in its
// toolbar and tab strip, a clicked tab switches sheet and the add tab inserts one. Each session
// saves, and the engine reads the sheet names back from the saved file.
#include "appbase/scheduler.h"
#include "app/controls/control-cells.h"
#include "app/controls/popup-toolbar.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-sheet-picker-host.h"
#include "app/sheet/gridwell-tablet-screen.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-picker-view.h"
#include "app/sheet/sheet-tabs-view.h"
#include "app/ui/navigation-stack.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace sheet_picker_screen_test {

namespace fs = std::filesystem;
using State = GridwellDocumentViewController::State;

bool PumpUntil(const std::function<bool()>& done, ManualScheduler* scheduler = nullptr,
               int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (scheduler != nullptr)
            scheduler->RunDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// With OSTX_SHEET_SHOTS set to a folder, the window's picture is kept there as `name`.png
/// (run under xvfb-run with QT_QPA_PLATFORM=xcb to look at the screens).
void Shot(QWidget& window, const char* name) {
    const char* dir = std::getenv("OSTX_SHEET_SHOTS");
    if (dir == nullptr || *dir == 0)
        return;
    QApplication::processEvents();
    window.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

std::vector<std::string> SavedNames(const std::string& path) {
    ResultCode rc = 0;
    auto file = gridwell_driver::OpenWorkbook(path, &rc);
    std::vector<std::string> out;
    if (!file || rc != kResultOk)
        return out;
    int count = 0;
    (void)SheetCount(*file, &count);
    for (int i = 0; i < count; ++i) {
        std::u16string name;
        (void)ReadSheetName(*file, i, &name);
        out.push_back(QString::fromStdU16String(name).toStdString());
    }
    (void)file->closeFile();
    return out;
}

/// The open's recalculation held on its worker until the test lets it go: the engine call
/// waits for Release (or, so that a screen that waits for the job cannot hang the test, for
/// 30 seconds, which `gaveUp` tells).
namespace held_recalculation {
std::mutex lock;
std::condition_variable changed;
bool started = false;
bool released = false;
bool gaveUp = false;

ResultCode FinishOpen(gdw_file* handle, bool* recalculated) {
    {
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        gaveUp = !changed.wait_for(hold, std::chrono::seconds(30), [] { return released; });
    }
    return gdw_file_finish_open(handle, recalculated);
}

bool Started() {
    std::lock_guard<std::mutex> hold(lock);
    return started;
}

void Release() {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
}

bool GaveUp() {
    std::lock_guard<std::mutex> hold(lock);
    return gaveUp;
}

} // namespace held_recalculation

struct SheetPickerScreenFixture : ::testing::Test {
    SheetPickerScreenFixture() {
        app_test::EnsureQtApp();
        services.controller = w.services;
        services.controller.postToMain = nullptr;
        services.controller.fieldPrompt = nullptr;
        services.controller.engine = nullptr;
        services.controller.invalidateTiles = [] {};
        services.scheduler = &scheduler;
    }
    /// The sample workbook with sheets S0, S1, S2, saved at `name` in the documents folder.
    std::string Workbook(const std::string& name) {
        const std::string path = w.home + "/Documents/" + name;
        EXPECT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        auto file = gridwell_driver::OpenWorkbook(path, &rc);
        EXPECT_EQ(rc, kResultOk);
        for (int i = 1; i < 3; ++i) {
            std::lock_guard<GridwellFile> hold(*file);
            EXPECT_EQ(kResultOk, gdw_insert_sheet(file->file(), i));
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(kResultOk, CommitSheetName(*file, i, u"S" + std::u16string(1, char16_t(u'0' + i))));
        {
            // The workbook opens on its first sheet.
            std::lock_guard<GridwellFile> hold(*file);
            EXPECT_EQ(kResultOk, gdw_set_active_sheet(file->file(), 0));
        }
        EXPECT_EQ(kResultOk, file->saveFile());
        (void)file->closeFile();
        return path;
    }
    GridwellScreen* Open(NavigationStack& stack, std::unique_ptr<GridwellScreen> screen) {
        GridwellScreen* sheet = screen.get();
        stack.Push(std::move(screen), false);
        EXPECT_TRUE(PumpUntil([&] { return !sheet->loading(); }, &scheduler));
        EXPECT_EQ(sheet->controller().state(), State::kOpen);
        return sheet;
    }
    SheetPickerScreen* Picker(NavigationStack& stack) {
        return dynamic_cast<SheetPickerScreen*>(stack.Modal());
    }

    gridwell_world::World w;
    ManualScheduler scheduler;
    GridwellScreenWidgetServices services;
};

TEST_F(SheetPickerScreenFixture, SheetButtonOpensThePickerAndATapShowsTheSheet) {
    const std::string path = Workbook("Picker.xls");
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    ASSERT_NE(sheet->gridView(), nullptr);
    auto* button = qobject_cast<QToolButton*>(
        GridwellViewWithTag(sheet->gridView()->sheetView(), kGridwellViewTagSheetSwitcher));
    ASSERT_NE(button, nullptr);
    button->click();
    SheetPickerScreen* picker = Picker(stack);
    ASSERT_NE(picker, nullptr);
    PumpUntil([&] { return picker->view().thumbnailWidget(0) != nullptr; }, &scheduler);
    EXPECT_EQ(picker->view().titleField()->text(), "S0");
    // The current thumbnail's picture arrives from the picker's queue.
    const SheetPickerStrip::Thumb* first = picker->controller().strip()->thumbWithTag(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return first->view->picture() != nullptr; }, &scheduler));
    scheduler.Advance(kSheetPickerFlipMs);
    Shot(stack, "picker-browsing");
    EXPECT_TRUE(picker->view().slider()->isEnabled());
    QWidget* thumb = picker->view().thumbnailWidget(1);
    ASSERT_NE(thumb, nullptr);
    // A tap on sheet 1's thumbnail, in the strip's area.
    const QPoint at = thumb->geometry().center();
    QTest::mouseClick(picker->view().stripArea(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 1);
    EXPECT_EQ(sheet->controller().sheetNumber(), 1);
    // Ctrl+Page Down and Up step through the sheets.
    sheet->sheetPickerHost().stepSheet(1);
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 2);
    sheet->sheetPickerHost().stepSheet(1);
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 0);
    sheet->sheetPickerHost().stepSheet(-1);
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 2);
}

// Return in the picker chooses the sheet in the middle of the strip, as a tap on it does; while
// a sheet is being renamed it only ends the rename.
TEST_F(SheetPickerScreenFixture, ReturnChoosesTheSheetInTheMiddle) {
    const std::string path = Workbook("Return.xls");
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    ASSERT_NE(sheet->gridView(), nullptr);
    auto* button = qobject_cast<QToolButton*>(
        GridwellViewWithTag(sheet->gridView()->sheetView(), kGridwellViewTagSheetSwitcher));
    ASSERT_NE(button, nullptr);
    button->click();
    SheetPickerScreen* picker = Picker(stack);
    ASSERT_NE(picker, nullptr);
    scheduler.Advance(kSheetPickerFlipMs);
    picker->controller().strip()->setCurrentSheetIndex(2, true, true, false);
    ASSERT_EQ(picker->controller().strip()->sheetNumber(), 2);
    picker->controller().setEditing(true, false);
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(Picker(stack), picker) << "Return while editing chooses nothing";
    picker->controller().setEditing(false, false);
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : picker,
                    Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 2);
    EXPECT_EQ(sheet->controller().sheetNumber(), 2);
}

// The open's recalculation runs on a worker under the workbook's lock once the sheet shows, and
// may take seconds. The sheet button opens the picker at once meanwhile, with the sheets' names
// and a placeholder for each picture, which arrives once the recalculation is done: the screen
// never waits for it.
TEST_F(SheetPickerScreenFixture, ThePickerOpensWhileTheOpensRecalculationRuns) {
    const std::string path = Workbook("Busy.xls");
    GridwellEngineCalls calls;
    calls.finishOpen = &held_recalculation::FinishOpen;
    services.controller.engine = &calls;
    struct LetGo {
        ~LetGo() { held_recalculation::Release(); }
    } letGo; // also when an assertion ends the test early: the worker is joined at the end
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    ASSERT_NE(sheet->gridView(), nullptr);
    ASSERT_TRUE(PumpUntil(held_recalculation::Started, &scheduler));
    auto* button = qobject_cast<QToolButton*>(
        GridwellViewWithTag(sheet->gridView()->sheetView(), kGridwellViewTagSheetSwitcher));
    ASSERT_NE(button, nullptr);
    button->click();
    SheetPickerScreen* picker = Picker(stack);
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(held_recalculation::GaveUp()) << "the picker waited for the recalculation";
    ASSERT_TRUE(
        PumpUntil([&] { return picker->view().thumbnailWidget(0) != nullptr; }, &scheduler));
    EXPECT_EQ(picker->view().titleField()->text(), "S0");
    EXPECT_EQ(picker->controller().strip()->numSheets(), 3);
    const SheetPickerStrip::Thumb* first = picker->controller().strip()->thumbWithTag(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->view->picture(), nullptr); // drawn under the lock: it waits its turn
    EXPECT_FALSE(held_recalculation::GaveUp());

    held_recalculation::Release();
    EXPECT_TRUE(PumpUntil([&] { return first->view->picture() != nullptr; }, &scheduler));
    EXPECT_FALSE(held_recalculation::GaveUp());
    scheduler.Advance(kSheetPickerFlipMs);
    QWidget* thumb = picker->view().thumbnailWidget(1);
    ASSERT_NE(thumb, nullptr);
    QTest::mouseClick(picker->view().stripArea(), Qt::LeftButton, {}, thumb->geometry().center());
    ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 1);
}

// The slider dragged through the widget from the first of eight sheets to the last: thumbnails
// leave the window as it moves, and their widgets go with them without touching them again (the
// strip has freed them by then); after the release the last sheet's picture arrives.
TEST_F(SheetPickerScreenFixture, SliderDragDropsTheWidgetsOfThumbnailsLeftBehind) {
    const std::string path = Workbook("Drag.xls");
    ResultCode rc = 0;
    auto file = gridwell_driver::OpenWorkbook(path, &rc);
    ASSERT_EQ(rc, kResultOk);
    for (int i = 3; i < 8; ++i) {
        std::lock_guard<GridwellFile> hold(*file);
        ASSERT_EQ(kResultOk, gdw_insert_sheet(file->file(), i));
    }
    std::mutex mutex;
    std::vector<std::function<void()>> posts;
    SheetPickerServices pickerServices;
    pickerServices.alerts = &w.alerts;
    pickerServices.scheduler = &scheduler;
    pickerServices.post = [&](std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(std::move(task));
    };
    auto runPosts = [&] {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(posts);
        }
        for (auto& task : now)
            task();
    };
    std::unique_ptr<SheetPickerScreen> screen =
        SheetPickerScreen::Make(SheetPickerViewController::initWithFile(file, 0, pickerServices));
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 416);
    screen->show();
    QApplication::processEvents();
    SheetPickerStrip& strip = *screen->controller().strip();
    QSlider* slider = screen->view().slider();
    slider->setSliderDown(true);
    for (int value = 2; value <= 8; ++value) {
        SCOPED_TRACE(value);
        slider->setValue(value);
        QApplication::processEvents();
        EXPECT_EQ(strip.sheetNumber(), value - 1);
        EXPECT_NE(screen->view().thumbnailWidget(value - 1), nullptr);
        for (int gone = 0; gone < value - 3; ++gone)
            EXPECT_EQ(screen->view().thumbnailWidget(gone), nullptr) << gone;
    }
    slider->setSliderDown(false);
    const SheetPickerStrip::Thumb* last = strip.thumbWithTag(1007);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(PumpUntil(
        [&] {
            runPosts();
            return last->view->picture() != nullptr;
        },
        &scheduler));
    screen.reset();
    (void)file->closeFile();
    runPosts();
}

// The picker turns in from the right and back out from the left; until a turn ends every press
// lands on it.
TEST_F(SheetPickerScreenFixture, ThePickerFlipsInFromTheRightAndOutFromTheLeft) {
    const std::string path = Workbook("Flip.xls");
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    GridwellSheetPickerHost& host = sheet->sheetPickerHost();
    const QPoint middle = stack.rect().center();
    for (const bool showing : {true, false}) {
        SCOPED_TRACE(showing ? "showing" : "leaving");
        if (showing) {
            sheet->showSheetPicker();
            ASSERT_NE(Picker(stack), nullptr);
        } else {
            Picker(stack)->controller().cancel();
            ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
        }
        SheetPickerFlipOverlay* flip = host.flipOverlay();
        ASSERT_NE(flip, nullptr);
        EXPECT_EQ(flip->fromRight(), showing);
        EXPECT_EQ(flip->geometry(), stack.rect());
        EXPECT_EQ(flip->shownWidth(), stack.width());
        EXPECT_EQ(stack.childAt(middle), flip);
        // A quarter in, the old picture is half as wide; three quarters in, the new one.
        scheduler.Advance(kSheetPickerFlipMs / 4);
        EXPECT_NEAR(flip->shownWidth(), stack.width() / 2, stack.width() / 8);
        EXPECT_EQ(stack.childAt(middle), flip);
        scheduler.Advance(kSheetPickerFlipMs / 2);
        EXPECT_NEAR(flip->shownWidth(), stack.width() / 2, stack.width() / 8);
        scheduler.Advance(kSheetPickerFlipMs);
        EXPECT_EQ(host.flipOverlay(), nullptr);
        EXPECT_EQ(dynamic_cast<SheetPickerFlipOverlay*>(stack.childAt(middle)), nullptr);
    }
}

TEST_F(SheetPickerScreenFixture, CancelKeepsTheExactScrollPosition) {
    const std::string path = Workbook("Cancel.xls");
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    GridwellView* grid = sheet->gridView()->sheetView();
    grid->setContentOffset(QPointF(37, 53));
    const QPointF before = grid->contentOffset();
    sheet->showSheetPicker();
    ASSERT_NE(Picker(stack), nullptr);
    Picker(stack)->controller().cancel();
    ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
    EXPECT_EQ(grid->contentOffset(), before);
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 0);
}

TEST_F(SheetPickerScreenFixture, InsertChoiceNamesTheNewSheetAndSaves) {
    const std::string path = Workbook("Insert.xls");
    FixedDeviceProfile device;
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellScreen::Make(path, 0, services));
    // The insert-sheet confirmation's "After" reaches the picker in insert mode.
    sheet->controller().alertAnswered(kGridwellTagInsertSheet, 2);
    SheetPickerScreen* picker = Picker(stack);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return picker->controller().changedSheetCount(); }, &scheduler));
    scheduler.Advance(std::max(kSheetPickerAnimationMs, kSheetPickerFlipMs));
    ASSERT_TRUE(picker->controller().editing());
    Shot(stack, "picker-editing");
    BMUITextField* field = picker->view().titleField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Q3 Results");
    picker->controller().setTitleText(field->text().toStdU16String());
    picker->controller().edit(); // Done
    EXPECT_FALSE(picker->controller().editing());
    picker->controller().cancel();
    ASSERT_TRUE(PumpUntil([&] { return stack.Modal() == nullptr; }, &scheduler));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 1);
    ASSERT_EQ(sheet->controller().saveDocument(), kResultOk);
    EXPECT_EQ(SavedNames(path), (std::vector<std::string>{"S0", "Q3 Results", "S1", "S2"}));
}

TEST_F(SheetPickerScreenFixture, TabletTabsSwitchAndInsert) {
    const std::string path = Workbook("Tablet.xls");
    FixedDeviceProfile device;
    device.SetIdiom(InterfaceIdiom::Tablet);
    services.controller.device = &device;
    NavigationStack stack(device);
    stack.resize(768, 1024);
    stack.show();
    GridwellScreen* sheet = Open(stack, GridwellDocumentViewControllerTablet::Make(path, 0, services));
    auto* tablet = GridwellDocumentViewControllerTablet::Of(*sheet);
    ASSERT_NE(tablet, nullptr);
    ASSERT_NE(tablet->tabletSheetView(), nullptr);
    EXPECT_EQ(GridwellTagOf(tablet->tabletSheetView()), kGridwellTabletSheetViewTag);
    EXPECT_EQ(GridwellTagOf(tablet->tabletToolbarView()), kGridwellTabletToolbarViewTag);
    EXPECT_EQ(sheet->popupToolbarView()->view(), tablet->tabletToolbarView());
    SheetIndexTabView* strip = tablet->indexTabView();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->height(), 44);
    EXPECT_EQ(strip->tabs().sheetNames().size(), 3u);
    SheetTabView* tab = strip->tabAtIndex(2);
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, 10));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 2);
    EXPECT_EQ(strip->tabs().currentTab(), 2);
    QTest::mouseClick(strip->addTab(), Qt::LeftButton, {}, QPoint(strip->addTab()->width() / 2, 10));
    EXPECT_EQ(strip->tabs().sheetNames().size(), 4u);
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 3);
    EXPECT_EQ(strip->tabs().currentTab(), 3);
    PumpUntil([&] { return false; }, &scheduler, 300);
    scheduler.Advance(1000);
    Shot(stack, "tablet-tabs");
    // The sort button opens its popover and closes it again.
    tablet->sortSelection();
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kNone)
        << "a single cell is one row: cannot sort";
    EXPECT_EQ(stack.Popover(), nullptr);
    ASSERT_EQ(sheet->gridView()->setSelectionFromRow(0, 0, 3, 1), kResultOk);
    tablet->sortSelection();
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kSort);
    ASSERT_NE(stack.Popover(), nullptr);
    EXPECT_EQ(stack.Popover()->PopoverContentSize(), (std::pair<double, double>{320, 320}));
    Shot(stack, "tablet-sort");
    tablet->sortSelection();
    EXPECT_EQ(stack.Popover(), nullptr);
    tablet->sortSelection();
    EXPECT_NE(stack.Popover(), nullptr) << "one tap opens it again";
    tablet->sortSelection();
    ASSERT_EQ(sheet->controller().saveDocument(), kResultOk);
    const std::vector<std::string> names = SavedNames(path);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"S0", "S1", "S2"}));
}

} // namespace sheet_picker_screen_test
