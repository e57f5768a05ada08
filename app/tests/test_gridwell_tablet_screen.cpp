// The tablet form of the spreadsheet screen beside the phone screen, offscreen, both under the
// tablet idiom: the edit menu's Format and Clear, the undo and redo segments, the confirmation
// pointing at its control (a confirmed sheet deletion goes through the tabs), what a rotation
// and the keyboard leave alone, and the curl of a sheet switched from its tab.
#include "app/base/scheduler.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-tablet-screen.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-tabs-view.h"
#include "app/ui/navigation-stack.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace gridwell_tablet_screen_test {

using State = GridwellDocumentViewController::State;

bool PumpUntil(const std::function<bool()>& done, ManualScheduler& scheduler, int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.RunDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct GridwellTabletScreen : ::testing::Test {
    GridwellTabletScreen() {
        app_test::EnsureQtApp();
        device.SetIdiom(InterfaceIdiom::Tablet);
        services.controller = w.services;
        services.controller.postToMain = nullptr;
        services.controller.fieldPrompt = nullptr;
        services.controller.engine = nullptr;
        services.controller.invalidateTiles = [] {};
        services.controller.device = &device;
        services.scheduler = &scheduler;
    }
    ~GridwellTabletScreen() override { stack.reset(); }

    /// The sample workbook with sheets S0, S1, S2 and "x" in A1 of S0.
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
            EXPECT_EQ(kResultOk,
                      CommitSheetName(*file, i, u"S" + std::u16string(1, char16_t(u'0' + i))));
        {
            std::lock_guard<GridwellFile> hold(*file);
            EXPECT_EQ(kResultOk, gdw_set_active_sheet(file->file(), 0));
        }
        EXPECT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "A1", "x"));
        EXPECT_EQ(kResultOk, file->saveFile());
        (void)file->closeFile();
        return path;
    }
    /// The tablet form (or the phone screen) on a 768 x 1024 window.
    GridwellScreen* Open(const std::string& path, bool tabletForm) {
        stack = std::make_unique<NavigationStack>(device);
        stack->resize(768, 1024);
        stack->show();
        std::unique_ptr<GridwellScreen> made =
            tabletForm ? GridwellDocumentViewControllerTablet::Make(path, 0, services)
                       : GridwellScreen::Make(path, 0, services);
        GridwellScreen* sheet = made.get();
        stack->Push(std::move(made), false);
        EXPECT_TRUE(PumpUntil([&] { return !sheet->loading(); }, scheduler));
        EXPECT_EQ(sheet->controller().state(), State::kOpen);
        return sheet;
    }
    static std::vector<std::string> Titles(QMenu* menu) {
        std::vector<std::string> out;
        if (menu != nullptr)
            for (QAction* a : menu->actions())
                out.push_back(a->text().toStdString());
        return out;
    }
    static QAction* Item(QMenu* menu, const char* title) {
        for (QAction* a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    std::string A1(GridwellScreen& sheet) {
        std::string text;
        EXPECT_EQ(kResultOk, gridwell_driver::CellValue(*sheet.controller().file(), "A1", &text));
        EXPECT_EQ(kResultOk, sheet.gridView()->setSelectionFromRow(0, 0, 0, 0));
        return text;
    }
    std::vector<std::string> EngineNames(GridwellScreen& sheet) {
        GridwellFile& file = *sheet.controller().file();
        int count = 0;
        (void)SheetCount(file, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            std::u16string name;
            (void)ReadSheetName(file, i, &name);
            out.emplace_back(name.begin(), name.end());
        }
        return out;
    }

    gridwell_world::World w;
    ManualScheduler scheduler;
    FixedDeviceProfile device;
    GridwellScreenWidgetServices services;
    std::unique_ptr<NavigationStack> stack;
};

TEST_F(GridwellTabletScreen, EditMenuAddsFormatAndClearAndEachDoesItsWork) {
    const struct {
        bool tabletForm;
        std::vector<std::string> titles;
    } cases[] = {{false, {"Cut", "Copy"}}, {true, {"Cut", "Copy", "Format", "Clear"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabletForm ? "tablet form" : "phone screen");
        GridwellScreen* sheet =
            Open(Workbook(c.tabletForm ? "Tablet.xls" : "Phone.xls"), c.tabletForm);
        ASSERT_EQ(kResultOk, sheet->gridView()->setSelectionFromRow(0, 0, 0, 0));
        sheet->showCutCopyPasteMenu();
        QMenu* menu = sheet->editMenu();
        EXPECT_EQ(Titles(menu), c.titles);
        menu->hide();
        if (!c.tabletForm)
            continue;
        // Clear empties A1; the undo segment brings it back, after which redo is offered.
        auto* tablet = GridwellDocumentViewControllerTablet::Of(*sheet);
        controls::SegmentedControl* undoRedo = tablet->undoRedoButtons();
        ASSERT_NE(undoRedo, nullptr);
        EXPECT_TRUE(undoRedo->momentary());
        EXPECT_FALSE(undoRedo->isEnabledForSegment(0));
        EXPECT_FALSE(undoRedo->isEnabledForSegment(1));
        Item(menu, "Clear")->trigger();
        EXPECT_EQ(A1(*sheet), "");
        EXPECT_TRUE(undoRedo->isEnabledForSegment(0));
        EXPECT_FALSE(undoRedo->isEnabledForSegment(1));
        undoRedo->pressSegment(1); // disabled: nothing happens
        EXPECT_EQ(A1(*sheet), "");
        undoRedo->pressSegment(0);
        EXPECT_EQ(A1(*sheet), "x");
        EXPECT_FALSE(undoRedo->isEnabledForSegment(0));
        EXPECT_TRUE(undoRedo->isEnabledForSegment(1));
        undoRedo->pressSegment(1);
        EXPECT_EQ(A1(*sheet), "");
        // Format opens the cell formatting dialog as a popover, as More... does.
        sheet->showCutCopyPasteMenu();
        Item(menu, "Format")->trigger();
        QApplication::processEvents();
        EXPECT_NE(dynamic_cast<CellFormattingViewController*>(stack->Popover()), nullptr);
        EXPECT_EQ(stack->Modal(), nullptr);
        // Scrolled out of sight: no menu, Format and Clear included.
        stack->DismissPopover();
        ASSERT_EQ(kResultOk, sheet->gridView()->setSelectionFromRow(899, 25, 899, 25));
        sheet->gridView()->sheetView()->setContentOffset(QPointF(0, 0));
        menu->clear();
        sheet->showCutCopyPasteMenu();
        EXPECT_TRUE(menu->actions().isEmpty());
    }
}

TEST_F(GridwellTabletScreen, AnchoredConfirmationPointsAtItsControl) {
    GridwellScreen* sheet = Open(Workbook("Anchored.xls"), true);
    auto* tablet = GridwellDocumentViewControllerTablet::Of(*sheet);
    SheetIndexTabView* strip = tablet->indexTabView();
    // No popup toolbar of the phone screen: the tabs sit at the window's bottom edge.
    EXPECT_TRUE(sheet->popupToolbarView()->toolbarHidden());
    EXPECT_EQ(strip->mapTo(strip->window(), QPoint(0, strip->height())).y(),
              strip->window()->height());
    SheetTabView* tab = strip->tabAtIndex(1);
    ASSERT_NE(tab, nullptr);
    const QPoint at = tab->mapTo(tab->window(), QPoint(0, 0));
    const struct {
        int action;
        int tag;
        std::vector<std::string> buttons;
    } cases[] = {
        {3, kGridwellTagInsertSheet, {"End", "Before", "After", "Cancel"}},
        {4, kGridwellTagDeleteColumn, {"Delete Column", "Cancel"}},
        {5, kGridwellTagDeleteRow, {"Delete Row", "Cancel"}},
        {6, kGridwellTagDeleteSheet, {"Delete Sheet", "Cancel"}},
        {9, 0, {"Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        w.alerts.Clear();
        tablet->showDelayedActionAlert(c.action, tab->rect(), tab);
        const AlertRequest* shown = w.alerts.Last();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->style, AlertRequest::Style::kActionSheet);
        EXPECT_EQ(shown->tag, c.tag);
        EXPECT_EQ(shown->buttons, c.buttons);
        EXPECT_EQ(shown->cancelIndex, int(c.buttons.size()) - 1);
        EXPECT_EQ(QRectF(shown->anchorX, shown->anchorY, shown->anchorWidth, shown->anchorHeight),
                  QRectF(QRect(at, tab->size())));
        if (c.action != 6)
            w.alerts.Press(shown->cancelIndex);
    }
    // The sheet shown (S0) goes on "Delete Sheet", and its tab with it: the strip names the
    // engine's sheets and marks the one the grid shows.
    w.alerts.Clear();
    tablet->showDelayedActionAlert(6, tab->rect(), tab);
    ASSERT_TRUE(w.alerts.PressTagged(kGridwellTagDeleteSheet, 0));
    EXPECT_EQ(EngineNames(*sheet), (std::vector<std::string>{"S1", "S2"}));
    std::vector<std::string> tabs;
    for (const auto& name : strip->tabs().sheetNames())
        tabs.emplace_back(name.begin(), name.end());
    EXPECT_EQ(tabs, EngineNames(*sheet));
    EXPECT_EQ(strip->tabs().currentTab(), sheet->gridView()->sheetNumber());
}

TEST_F(GridwellTabletScreen, RotationKeepsThePopoverAndTheKeyboardLeavesTheGrid) {
    for (bool tabletForm : {false, true}) {
        SCOPED_TRACE(tabletForm ? "tablet form" : "phone screen");
        GridwellScreen* sheet =
            Open(Workbook(tabletForm ? "TurnTablet.xls" : "TurnPhone.xls"), tabletForm);
        GridwellView* grid = sheet->gridView()->sheetView();
        const QRect gridFrame = grid->geometry();
        // Typing over the grid starts an edit: the keyboard comes up.
        device.SetKeyboardRect(RectF{0, 760, 768, 264});
        QTest::keyClick(grid->gridScrollView(), Qt::Key_7);
        scheduler.RunDue();
        EXPECT_EQ(grid->keyboardHeight(), tabletForm ? 0 : 264);
        if (tabletForm)
            EXPECT_EQ(grid->geometry(), gridFrame);
        sheet->entry()->cancelEditing();
        device.SetKeyboardRect(std::nullopt);

        // Turned with the formatting dialog open: the phone screen closes it first.
        sheet->showCellFormattingView();
        QApplication::processEvents();
        ASSERT_NE(stack->Popover(), nullptr);
        const int before = sheet->gridView()->rotations();
        stack->resize(1024, 768);
        QApplication::processEvents();
        EXPECT_EQ(sheet->gridView()->rotations(), before + 1);
        EXPECT_EQ(stack->Popover() != nullptr, tabletForm);
        stack->DismissPopover();
    }
}

TEST_F(GridwellTabletScreen, ATabCurlsUpToALaterSheetAndDownToAnEarlierOne) {
    GridwellScreen* sheet = Open(Workbook("Curl.xls"), true);
    auto* tablet = GridwellDocumentViewControllerTablet::Of(*sheet);
    SheetIndexTabView* strip = tablet->indexTabView();
    GridwellView* grid = sheet->gridView()->sheetView();
    const QPoint middle = grid->mapTo(grid->window(), grid->rect().center());
    const struct {
        int tab;
        bool down;
    } cases[] = {{2, false}, {0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        SheetTabView* tab = strip->tabAtIndex(c.tab);
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(tab->width() / 2, 10));
        EXPECT_EQ(sheet->gridView()->sheetNumber(), c.tab);
        SheetCurlOverlay* curl = tablet->curlOverlay();
        ASSERT_NE(curl, nullptr);
        EXPECT_EQ(curl->down(), c.down);
        EXPECT_EQ(curl->geometry(), grid->geometry());
        EXPECT_EQ(curl->pictureY(), 0);
        // Halfway the old sheet's picture has left by about half the grid's height, downwards
        // for a curl down; a press on the grid meanwhile lands on it.
        scheduler.Advance(kGridwellSwitchSheetMs / 2);
        const int moved = (c.down ? 1 : -1) * curl->pictureY();
        EXPECT_GT(moved, grid->height() / 4);
        EXPECT_LT(moved, grid->height() * 3 / 4);
        EXPECT_EQ(grid->window()->childAt(middle), curl);
        scheduler.Advance(kGridwellSwitchSheetMs);
        QApplication::processEvents();
        EXPECT_EQ(tablet->curlOverlay(), nullptr);
        EXPECT_EQ(dynamic_cast<SheetCurlOverlay*>(grid->window()->childAt(middle)), nullptr);
    }
    // The current sheet's tab: no switch, no curl.
    SheetTabView* current = strip->tabAtIndex(1);
    QTest::mouseClick(current, Qt::LeftButton, {}, QPoint(current->width() / 2, 10));
    EXPECT_EQ(tablet->curlOverlay(), nullptr);
    // A tab pressed during a curl starts the next switch: the first ends at once.
    SheetTabView* first = strip->tabAtIndex(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, 10));
    scheduler.Advance(kGridwellSwitchSheetMs / 4);
    SheetTabView* last = strip->tabAtIndex(2);
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(last->width() / 2, 10));
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 2);
    ASSERT_NE(tablet->curlOverlay(), nullptr);
    EXPECT_FALSE(tablet->curlOverlay()->down());
    EXPECT_EQ(tablet->curlOverlay()->pictureY(), 0);
}

} // namespace gridwell_tablet_screen_test
