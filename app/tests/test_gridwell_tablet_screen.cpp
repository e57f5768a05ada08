// The tablet form of the spreadsheet screen beside the phone screen, offscreen, both under the
// tablet idiom: the edit menu's Format and Clear, the undo and redo segments, the confirmation
// pointing at its control (a confirmed sheet deletion goes through the tabs), what a rotation
// and the keyboard leave alone, the curl of a sheet switched from its tab, and the sort dialog
// in the sort button's popover.
#include "appbase/scheduler.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/sheet/gridwell-tablet-screen.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-tabs-view.h"
#include "app/ui/navigation-stack.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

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

/// A bar button of the popover the sort dialog stands in, by its title.
QToolButton* PopoverBarButton(CellSortingViewController& dialog, const QString& title) {
    auto* popover = dynamic_cast<QWidget*>(dialog.Navigator());
    if (popover == nullptr)
        return nullptr;
    for (QToolButton* button : popover->findChildren<QToolButton*>())
        if (button->text() == title && button->isVisible())
            return button;
    return nullptr;
}

TEST_F(GridwellTabletScreen, SortPopoverHoldsTheDialogWhoseSortOrdersTheCellsAndUndoRestores) {
    const std::string path = Workbook("Sort.xls");
    // Names in H, numbers in I (clear of the sample's own cells and formats): sorting on I
    // gives another order than sorting on H would.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"pear", "3"}, {"apple", "1"}, {"fig", "4"}, {"kiwi", "2"}};
    const std::vector<std::pair<std::string, std::string>> byI = {
        {"apple", "1"}, {"kiwi", "2"}, {"pear", "3"}, {"fig", "4"}};
    {
        ResultCode rc = 0;
        auto file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(rc, kResultOk);
        for (size_t r = 0; r < before.size(); ++r) {
            const std::string row = std::to_string(r + 21);
            ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "H" + row, before[r].first));
            ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "I" + row, before[r].second));
        }
        ASSERT_EQ(kResultOk, file->saveFile());
        (void)file->closeFile();
    }
    GridwellScreen* sheet = Open(path, true);
    auto* tablet = GridwellDocumentViewControllerTablet::Of(*sheet);
    auto rows = [&] {
        std::vector<std::pair<std::string, std::string>> out(before.size());
        for (size_t r = 0; r < out.size(); ++r) {
            const std::string row = std::to_string(r + 21);
            EXPECT_EQ(kResultOk, gridwell_driver::CellValue(*sheet->controller().file(), "H" + row,
                                                            &out[r].first));
            EXPECT_EQ(kResultOk, gridwell_driver::CellValue(*sheet->controller().file(), "I" + row,
                                                            &out[r].second));
        }
        return out;
    };
    QWidget* sortButton = nullptr;
    QToolBar* bar = tablet->tabletToolbarView()->toolbar();
    for (QAction* action : bar->actions())
        if (action->objectName() == "sort.png")
            sortButton = bar->widgetForAction(action);
    ASSERT_NE(sortButton, nullptr);
    auto openDialog = [&]() -> CellSortingViewController* {
        EXPECT_EQ(kResultOk, sheet->gridView()->setSelectionFromRow(20, 7, 23, 8));
        QTest::mouseClick(sortButton, Qt::LeftButton);
        QApplication::processEvents();
        return dynamic_cast<CellSortingViewController*>(stack->Popover());
    };

    // Cancel closes the popover and leaves the cells; the button then opens it at one tap.
    CellSortingViewController* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QToolButton* cancel = PopoverBarButton(*dialog, "Cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(stack->Popover(), nullptr);
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kNone);
    EXPECT_EQ(rows(), before);

    // The dialog lays out in the popover's 320 x 320, not its own 320 x 480: its bar's buttons
    // and its level rows inside.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kSort);
    EXPECT_EQ(dialog->PopoverContentSize(), (std::pair<double, double>{320, 320}));
    EXPECT_EQ(dialog->size(), QSize(320, 320));
    auto* popover = dynamic_cast<QWidget*>(dialog->Navigator());
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->width(), 320);
    const QRect inPopover(dialog->mapTo(popover, QPoint(0, 0)), dialog->size());
    EXPECT_EQ(inPopover.bottom(), popover->rect().bottom());
    EXPECT_TRUE(dialog->viewport()->rect().contains(dialog->RowRect(TableIndex{1, 0})));
    EXPECT_EQ(dialog->model().sortRange(), "H21:I24");

    // Sort By the second column, then Sort: the rows follow I and the popover goes.
    dialog->didSelectRow(TableIndex{1, 0});
    QApplication::processEvents();
    auto* list = dynamic_cast<controls::SelectionList*>(dialog->Navigator()->Top());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), QSize(320, 320)) << "the column list fills the popover too";
    list->selectionDelegate()->selectedRow(list, 1);
    QApplication::processEvents();
    ASSERT_EQ(dialog->Navigator()->Top(), dialog);
    EXPECT_EQ(dialog->model().levelEntry(0), "Column I");
    QToolButton* sort = PopoverBarButton(*dialog, "Sort");
    ASSERT_NE(sort, nullptr);
    QTest::mouseClick(sort, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(stack->Popover(), nullptr);
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kNone);
    EXPECT_EQ(rows(), byI);

    // Undo puts the rows back; redo sorts them again.
    controls::SegmentedControl* undoRedo = tablet->undoRedoButtons();
    ASSERT_TRUE(undoRedo->isEnabledForSegment(0));
    // The enabled undo arrow stands out in dark ink on the control's light gradient (the
    // outline and the divider are left out).
    const QImage shot = undoRedo->grab().toImage();
    int ink = 0;
    for (int y = 3; y < shot.height() - 3; ++y)
        for (int x = 3; x < shot.width() / 2 - 3; ++x)
            ink += qGray(shot.pixel(x, y)) < 110;
    EXPECT_GT(ink, 20);
    undoRedo->pressSegment(0);
    EXPECT_EQ(rows(), before);
    ASSERT_TRUE(undoRedo->isEnabledForSegment(1));
    undoRedo->pressSegment(1);
    EXPECT_EQ(rows(), byI);

    // A sort the engine refuses: the popover still goes, the error is shown as on the phone,
    // and the cells stay as they were.
    static const GridwellDialogCalls refusing = [] {
        GridwellDialogCalls calls;
        calls.sortSelection = [](gdw_file*, int16_t, uint8_t, int16_t, uint8_t, int16_t, uint8_t,
                                 uint8_t) -> ResultCode { return 0x07370005; };
        return calls;
    }();
    sheet->setDialogCalls(&refusing);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    w.alerts.Clear();
    sort = PopoverBarButton(*dialog, "Sort");
    ASSERT_NE(sort, nullptr);
    QTest::mouseClick(sort, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(stack->Popover(), nullptr);
    EXPECT_EQ(tablet->sheets()->currentPopoverType(), GridwellTabletSheets::PopoverType::kNone);
    EXPECT_NE(w.alerts.Last(), nullptr) << "the refusal is reported";
    EXPECT_EQ(rows(), byI);
    sheet->setDialogCalls(nullptr);
}

} // namespace gridwell_tablet_screen_test
