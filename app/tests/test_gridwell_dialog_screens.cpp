// The spreadsheet screen's dialogs on the screen, offscreen: the cell formatting dialog modal on
// a phone and a 320 x 460 popover on a tablet, Done without changes making no engine call and no
// undo step, a change applied as one step, a refused apply keeping the dialog, Cancel changing
// nothing, a snapshot that cannot be made opening nothing; the sort dialog ("Cannot Sort" for one
// row, a sort through the dialog); the unsupported-formula list switching sheet and selecting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "appbase/scheduler.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/sheet/gridwell-unsupported-dialog-view.h"
#include "app/ui/navigation-stack.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"

namespace gridwell_dialog_screens_test {

/// Engine calls counted, or failed with a chosen code.
struct Calls {
    // Each piece of state sits in a function-local static, since the static functions put into the
    // table have no object to keep it in. It is shared by the whole test program and outlives a
    // single test.
    static int& applies() {
        static int n = 0;
        return n;
    }
    // Zero lets SetCellFormat go through to the engine; any other value is returned in place of
    // calling it.
    static ResultCode& applyResult() {
        static ResultCode r = 0;
        return r;
    }
    // Any nonzero value replaces the result of GetCellFormat, so the dialog's snapshot seems to
    // have failed.
    static ResultCode& snapshotResult() {
        static ResultCode r = 0;
        return r;
    }
    // List hands out a pointer into this vector, so a test fills it before showing the list and
    // leaves it alone while the pointer may be in use.
    static std::vector<gdw_cell_info>& unsupported() {
        static std::vector<gdw_cell_info> e;
        return e;
    }
    // Run from the fixture's constructor: without it a count or a failure code set by one test
    // would carry over into the next one in the same process.
    static void Reset() {
        applies() = 0;
        applyResult() = 0;
        snapshotResult() = 0;
        unsupported().clear();
    }
    // The count goes up before the failure check, so a refused apply counts as well: with
    // applyResult set, one Done still gives applies() == 1 while the workbook is left untouched.
    static ResultCode SetCellFormat(gdw_file* h, const gdw_cell_format* f) {
        ++applies();
        if (applyResult() != 0)
            return applyResult();
        return gdw_set_cell_format(h, f);
    }
    // The engine's call is made first in either case and only its result code is replaced, so
    // whatever it wrote to *out is still there when a failure is reported.
    static ResultCode GetCellFormat(gdw_file* h, gdw_cell_format** out) {
        const ResultCode rc = gdw_get_cell_format(h, out);
        return snapshotResult() != 0 ? snapshotResult() : rc;
    }
    // The file is ignored and the test's own entries are lent, not copied: the pointer holds until
    // the vector is changed or cleared. With no entries the count is 0 and the pointer must not be
    // read.
    static ResultCode List(gdw_file*, uint32_t* count, const gdw_cell_info** list) {
        *count = uint32_t(unsupported().size());
        *list = unsupported().data();
        return kResultOk;
    }
    // Built once and kept for the rest of the program, so the screen may hold on to its address.
    // Only three entries are replaced; the others keep what a default GridwellDialogCalls has.
    static const GridwellDialogCalls& Table() {
        static const GridwellDialogCalls calls = [] {
            GridwellDialogCalls c;
            c.setCellFormat = &SetCellFormat;
            c.getCellFormat = &GetCellFormat;
            c.listOfUnsupportedFormulas = &List;
            return c;
        }();
        return calls;
    }
};

// Each test opens a sample workbook in a real screen on a navigation stack, drives the dialogs
// through their own methods and then asks the engine what became of the cells. Open has to succeed
// before File, Select, Bold or MoreToUndo is used, because they all go through sheet.
class GridwellDialogScreens : public ::testing::Test {
protected:
    // Qt must have its application object before any widget is made; stack therefore starts out
    // null and is only created in Open.
    GridwellDialogScreens() {
        app_test::EnsureQtApp();
        Calls::Reset();
    }
    // Open dialogs are dismissed while the stack still exists, and events are run both before and
    // after it is destroyed so that nothing queued waits into the next test. The stack can be null
    // here, when Open was not reached or a test has reset it already.
    ~GridwellDialogScreens() override {
        if (stack)
            stack->DismissModal(false);
        if (stack)
            stack->DismissPopover();
        QApplication::processEvents();
        stack.reset();
        QApplication::processEvents();
    }
    void Open(bool tablet = false, const std::string& name = "Sample.xls") {
        // The idiom is set before the stack and the screen are made, since both are given this
        // device; it decides whether the dialogs come up as modals or popovers.
        device.SetIdiom(tablet ? InterfaceIdiom::Tablet : InterfaceIdiom::Phone);
        const std::string path = w.home + "/Documents/" + name;
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        // The whole struct is copied first; done later, the copy would overwrite the fields set on
        // the lines below.
        services.controller = w.services;
        services.controller.postToMain = nullptr;
        services.controller.fieldPrompt = nullptr;
        services.controller.device = &device;
        services.scheduler = &scheduler;
        stack = std::make_unique<NavigationStack>(device);
        stack->resize(tablet ? 768 : 320, tablet ? 1004 : 480);
        stack->show();
        std::unique_ptr<GridwellScreen> made = GridwellScreen::Make(path, 0, services);
        ASSERT_TRUE(made);
        // Push takes the ownership away from made, so a plain pointer is kept here for the tests.
        sheet = made.get();
        // Set before the screen is pushed, so no dialog can be opened with the engine's own calls
        // and slip past the counter.
        sheet->setDialogCalls(&Calls::Table());
        stack->Push(std::move(made), false);
        // Events are run while waiting for the workbook to load. The limit of 60 seconds turns a
        // load that does not end into a failed check below instead of a hanging test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sheet->loading() && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(sheet->loading());
    }
    GridwellFile& File() { return *sheet->controller().file(); }
    // The engine's cell reference holds the column first, but the grid takes the row first; both
    // count from 0. "J20" parses to column 9 and row 19 and is passed on as (19, 9).
    void Select(const char* from, const char* to) {
        gdw_cell_reference a{}, b{};
        ASSERT_TRUE(gridwell_driver::ParseCell(from, &a));
        ASSERT_TRUE(gridwell_driver::ParseCell(to, &b));
        ASSERT_EQ(sheet->gridView()->setSelectionFromRow(a.row, a.column, b.row, b.column),
                  kResultOk);
    }
    // The engine gives the format of the selection, not of a named cell, so this moves the
    // selection to the cell. A test that needs its range afterwards must select it again. The
    // engine is asked directly, past Calls, so a failure code set there has no effect here.
    bool Bold(const char* cell) {
        Select(cell, cell);
        std::lock_guard<GridwellFile> hold(File());
        gdw_cell_format* f = nullptr;
        EXPECT_EQ(gdw_get_cell_format(File().file(), &f), kResultOk);
        uint8_t bold = 0;
        const ResultCode rc = gdw_cell_format_get_boolean_value(f, GDW_FMT_BOLD, &bold);
        (void)gdw_release_cell_format(&f);
        return rc == kResultOk && bold != 0;
    }
    // Asks the engine's own history under the file's lock, independently of what the screen shows
    // as its undo state.
    bool MoreToUndo() {
        std::lock_guard<GridwellFile> hold(File());
        bool more = false;
        EXPECT_EQ(gdw_more_to_undo(File().file(), &more), kResultOk);
        return more;
    }
    // Handling one event may post others, so several short rounds are run rather than a single
    // one.
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Null both when nothing is shown and when the dialog shown is of another type, so one check
    // against null covers the two cases. Popover below works the same way.
    template <typename T>
    T* Modal() {
        return dynamic_cast<T*>(stack->Modal());
    }
    template <typename T>
    T* Popover() {
        return dynamic_cast<T*>(stack->Popover());
    }

    gridwell_world::World w;
    ManualScheduler scheduler;
    FixedDeviceProfile device;
    GridwellScreenWidgetServices services;
    std::unique_ptr<NavigationStack> stack;
    // Owned by stack once pushed: it is valid only until the stack is reset, and each Open points
    // it at a new screen.
    GridwellScreen* sheet = nullptr;
};

TEST_F(GridwellDialogScreens, FormattingDoneAppliesOnlyWhatChanged) {
    Open();
    ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "J20", "5"), kResultOk);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "K20", "6"), kResultOk);
    // The typing left undo steps: start from a clean history to see whether Done adds one.
    {
        std::lock_guard<GridwellFile> hold(File());
        bool more = true;
        // Steps back until the engine has nothing left to undo, or until it fails to answer. The
        // enclosing braces release the file's lock before the typing that follows.
        while (gdw_more_to_undo(File().file(), &more) == kResultOk && more)
            ASSERT_EQ(gdw_undo(File().file()), kResultOk);
    }
    // Undoing everything took the two values out again, so they are typed once more.
    ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "J20", "5"), kResultOk);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "K20", "6"), kResultOk);
    Select("J20", "K20");
    const bool undoBefore = MoreToUndo();

    // Done without changes: no engine call, the dialog gone, nothing to undo that was not.
    sheet->showCellFormattingView();
    auto* dialog = Modal<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentPage(), 0);
    // Going to the other page and back must not count as a change: Done is still expected to make
    // no engine call.
    dialog->segmentedControlValueChanged(1);
    EXPECT_EQ(dialog->currentPage(), 1);
    dialog->segmentedControlValueChanged(0);
    dialog->doneCellFormattingView();
    // Running the events lets the dismissed dialog go. The old pointer is not used after this;
    // Modal() fetches the next dialog afresh.
    QApplication::processEvents();
    EXPECT_EQ(Calls::applies(), 0);
    EXPECT_EQ(stack->Modal(), nullptr);
    EXPECT_EQ(MoreToUndo(), undoBefore);

    // Cancel after a change: the workbook stays as it was.
    Select("J20", "K20");
    sheet->showCellFormattingView();
    dialog = Modal<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    dialog->characterPage()->boldItalicUnderlineControlValueChanged(0);
    EXPECT_TRUE(dialog->characterPage()->charFormatIsDirty());
    dialog->cancelCellFormattingView();
    QApplication::processEvents();
    EXPECT_EQ(stack->Modal(), nullptr);
    // The count runs from the start of the test, so it must still be 0 here for the single apply
    // of the last part to show up as exactly 1.
    EXPECT_EQ(Calls::applies(), 0);
    EXPECT_FALSE(Bold("J20"));

    // Bold through the page, then Done: one apply, the cells bold.
    Select("J20", "K20");
    sheet->showCellFormattingView();
    dialog = Modal<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    dialog->characterPage()->boldItalicUnderlineControlValueChanged(0);
    dialog->doneCellFormattingView();
    QApplication::processEvents();
    // One call covers both cells, because the engine applies a format to the whole selection and
    // not cell by cell.
    EXPECT_EQ(Calls::applies(), 1);
    EXPECT_EQ(stack->Modal(), nullptr);
    EXPECT_TRUE(Bold("J20"));
    EXPECT_TRUE(Bold("K20"));
    EXPECT_TRUE(MoreToUndo());
    EXPECT_TRUE(sheet->undoEnabled());
}

// Each font row is drawn in the face the font manager names for it, not in the family the row
// reads; no name, or a picture face ("Symbol", "YingyDing"), gives the system font. The size
// list draws the selection's face at each row's size.
TEST_F(GridwellDialogScreens, FontRowsAreDrawnInTheMappedFace) {
    Open();
    Select("J20", "J20");
    sheet->showCellFormattingView();
    auto* dialog = Modal<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    CellCharacterFormatViewController* page = dialog->characterPage();
    // A reference into the page's model, usable only as long as the dialog is open; it is closed
    // at the very end of the test.
    const std::vector<std::string>& names = page->model().fontNameArray();
    // The exact list is checked first, as the cases look their rows up by name and the last part
    // takes row 2 to be Times New Roman.
    ASSERT_EQ(names, (std::vector<std::string>{"Arial", "Courier", "Times New Roman"}));
    struct Case {
        const char* family;                // the row's name
        std::optional<std::string> mapped; // what the mapping answers
        const char* drawnIn;               // the family drawn with; null: the system font
        bool bold, italic;
    };
    // The mapping answers with a face name, without spaces and with the style after a hyphen,
    // while the drawn font reports a family and separate style flags: "LiberationSerif-BoldItalic"
    // must come out as "Liberation Serif" with bold and italic both true. The Liberation and
    // DejaVu fonts have to be installed for these rows to pass.
    const Case cases[] = {
        // Mapped faces unlike the row's own family: the mapped one is drawn.
        {"Arial", std::string("LiberationMono"), "Liberation Mono", false, false},
        {"Courier", std::string("LiberationSerif-BoldItalic"), "Liberation Serif", true, true},
        {"Times New Roman", std::string("DejaVuSans"), "DejaVu Sans", false, false},
        // No name back, an empty one, picture faces, a face that is not installed.
        {"Arial", std::nullopt, nullptr, false, false},
        {"Arial", std::string(), nullptr, false, false},
        {"Courier", std::string("Symbol"), nullptr, false, false},
        {"Courier", std::string("StandardSymbolsPS"), nullptr, false, false},
        {"Times New Roman", std::string("YingyDingRegular"), nullptr, false, false},
        {"Times New Roman", std::string("NoSuchFace-Bold"), nullptr, false, false},
    };
    const QFont system = QApplication::font();
    // QFontInfo gives the size really used, in points, even where the font itself was set in
    // pixels and QFont would answer -1.
    const double label = QFontInfo(system).pointSizeF();
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, double>> asked;
        // Only the case's own family gets the case's answer; any other family gets LiberationMono,
        // so a row that asked for the wrong name would show it. The mapper refers to variables of
        // this pass of the loop, so it must be replaced before a later font is asked for; no
        // events run in between.
        page->setFaceMapper([&](const std::string& family, double points) {
            asked.emplace_back(family, points);
            return family == c.family ? c.mapped : std::optional<std::string>("LiberationMono");
        });
        const auto at = std::find(names.begin(), names.end(), c.family);
        ASSERT_NE(at, names.end()) << c.family;
        const QFont font = page->fontForRow(CellCharacterFormat::kFontListTag, int(at - names.begin()));
        const std::string what = std::string(c.family) + " as " + c.mapped.value_or("(none)");
        ASSERT_EQ(asked.size(), 1u) << what;
        EXPECT_EQ(asked[0].first, c.family) << what;
        EXPECT_DOUBLE_EQ(asked[0].second, label) << what << ": the font list maps at label size";
        // The size is checked on the font asked for, but family and style on QFontInfo, which
        // tells the font Qt really found. A missing face would otherwise pass under its requested
        // name.
        const QFontInfo info(font);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), label) << what;
        // The fallback is compared with whatever the system font resolves to, so no certain
        // default font is needed. Its weight and slant are left unchecked.
        if (c.drawnIn == nullptr) {
            EXPECT_EQ(info.family(), QFontInfo(system).family()) << what;
            continue;
        }
        EXPECT_EQ(info.family().toStdString(), c.drawnIn) << what;
        EXPECT_EQ(info.bold(), c.bold) << what;
        EXPECT_EQ(info.italic(), c.italic) << what;
    }
    // The size list maps the selection's face at the row's own size.
    std::vector<std::pair<std::string, double>> asked;
    page->setFaceMapper([&](const std::string& family, double points) {
        asked.emplace_back(family, points);
        return std::optional<std::string>("LiberationMono");
    });
    const std::vector<std::string>& sizes = page->model().fontSizeNameArray();
    // Row 1 is used below, so there must be at least two sizes.
    ASSERT_GE(sizes.size(), 2u);
    const QFont sized = page->fontForRow(CellCharacterFormat::kSizeListTag, 1);
    ASSERT_EQ(asked.size(), 1u);
    // The family asked for is that of the selected font, not of the row: in the size list the row
    // only supplies the points.
    EXPECT_EQ(asked[0].first, names[size_t(page->model().selectedFontNameIndex())]);
    EXPECT_DOUBLE_EQ(asked[0].second, std::stod(sizes[1]));
    EXPECT_DOUBLE_EQ(sized.pointSizeF(), std::stod(sizes[1]));
    EXPECT_EQ(QFontInfo(sized).family().toStdString(), "Liberation Mono");

    // The font manager's own mapping: Times New Roman is shown with its metric twin.
    page->setFaceMapper(nullptr);
    // With no mapper set the page uses the font manager's mapping again. Row 2 is Times New Roman
    // in the list checked at the start.
    const QFont times = page->fontForRow(CellCharacterFormat::kFontListTag, 2);
    EXPECT_EQ(QFontInfo(times).family().toStdString(), "Liberation Serif");
    EXPECT_FALSE(QFontInfo(times).bold());
    dialog->cancelCellFormattingView();
    QApplication::processEvents();
}

TEST_F(GridwellDialogScreens, ARefusedApplyKeepsTheDialogAndAFailedSnapshotOpensNothing) {
    Open();
    Select("J20", "J20");
    sheet->showCellFormattingView();
    auto* dialog = Modal<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    // Some change is needed here, or Done would have nothing to apply and would simply close.
    dialog->characterPage()->boldItalicUnderlineControlValueChanged(1);
    Calls::applyResult() = kErrNotPermitted; // a protected sheet
    // Earlier alerts are dropped, so the one found after Done can only come from the refusal.
    w.alerts.Clear();
    dialog->doneCellFormattingView();
    QApplication::processEvents();
    EXPECT_EQ(Calls::applies(), 1);
    // The pointer is compared, not just the type: the same dialog must stay, with the user's
    // changes, and not a new one in its place.
    EXPECT_EQ(Modal<CellFormattingViewController>(), dialog) << "kept open";
    EXPECT_NE(w.alerts.Last(), nullptr);
    // The failure code is still set, yet Cancel closes the dialog because it applies nothing.
    dialog->cancelCellFormattingView();
    QApplication::processEvents();
    EXPECT_EQ(stack->Modal(), nullptr);

    w.alerts.Clear();
    Calls::snapshotResult() = 0x07370001;
    sheet->showCellFormattingView();
    // Checked without running events: the dialog must not even be opened for a moment.
    EXPECT_EQ(stack->Modal(), nullptr);
    EXPECT_NE(w.alerts.Last(), nullptr);
}

TEST_F(GridwellDialogScreens, OnATabletTheDialogsArePopoversOneAtATime) {
    Open(true);
    // Five rows are selected because the sort dialog, opened later on the same selection, refuses
    // a single row.
    Select("J20", "J24");
    sheet->showCellFormattingView();
    auto* dialog = Popover<CellFormattingViewController>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(stack->Modal(), nullptr);
    EXPECT_EQ(dialog->PopoverContentSize(), (std::pair<double, double>{320, 460}));
    QWidget* window = stack->popoverWindow();
    ASSERT_NE(window, nullptr);
    // The sort dialog takes the popover's place.
    EXPECT_EQ(sheet->sortSelection(), kResultOk);
    // The formatting dialog has been replaced, so its pointer is not used from here on.
    QApplication::processEvents();
    auto* sort = Popover<CellSortingViewController>();
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->PopoverContentSize(), (std::pair<double, double>{320, 480}));
    double reportedHeight = 0;
    // The height starts at 0, which stands for "not reported yet". The callback writes to a local
    // variable, so the dialog is cancelled before the test ends.
    sort->setPopoverSizeAnimated = [&](double, double h, bool) { reportedHeight = h; };
    sort->insertRows();
    EXPECT_EQ(reportedHeight, 0) << "not before 0.4 s";
    // Time moves only when the test advances the scheduler, so the delayed resize can be checked
    // just before and just after it is due without any waiting. The height then reported is the
    // content's plus the popover's bar.
    scheduler.Advance(CellSortingViewController::kResizeDelayMs);
    EXPECT_EQ(reportedHeight, sort->ContentHeight() + CellSortingViewController::kPopoverBarHeight);
    sort->cancel();
    QApplication::processEvents();
    EXPECT_EQ(stack->Popover(), nullptr);
}

TEST_F(GridwellDialogScreens, SortingOneRowIsRefusedAndAColumnSortsThroughTheDialog) {
    Open();
    const char* values[] = {"3", "1", "2"};
    const char* cells[] = {"J20", "J21", "J22"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), cells[i], values[i]), kResultOk);
    // Three columns but one row: the refusal goes by the number of rows, not of cells. It is
    // reported by the alert alone, and the call itself still returns kResultOk.
    Select("J20", "L20");
    w.alerts.Clear();
    EXPECT_EQ(sheet->sortSelection(), kResultOk);
    ASSERT_NE(w.alerts.Last(), nullptr);
    EXPECT_EQ(w.alerts.Last()->title, "Cannot Sort");
    EXPECT_EQ(stack->Modal(), nullptr);

    Select("J20", "J22");
    EXPECT_EQ(sheet->sortSelection(), kResultOk);
    auto* sort = Modal<CellSortingViewController>();
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->ScreenTitle(), "Sort");
    // The switch must be off for the result expected below: taken as a header, the 3 in J20 would
    // stay on top and the cells would remain 3, 1, 2 instead of becoming 1, 2, 3.
    EXPECT_FALSE(sort->hasHeaderRowSwitch()->isChecked());
    sort->sort();
    QApplication::processEvents();
    EXPECT_EQ(stack->Modal(), nullptr);
    for (int i = 0; i < 3; ++i) {
        std::string text;
        ASSERT_EQ(gridwell_driver::CellValue(File(), cells[i], &text), kResultOk);
        EXPECT_EQ(text, std::to_string(i + 1));
    }
}

TEST_F(GridwellDialogScreens, TheListsChoiceSwitchesSheetAndSelects) {
    Open();
    {
        std::lock_guard<GridwellFile> hold(File());
        // The list below names a cell on the sheet with index 1, so that sheet has to exist before
        // it can be switched to.
        ASSERT_EQ(gdw_insert_sheet(File().file(), 1), kResultOk);
    }
    // Each entry holds the sheet, the cell's bounds and the cell as column and row from 0: {27, 9}
    // is AB10. The entry for sheet 1 comes first, so that choosing the first row has to leave
    // sheet 0, the one on display.
    Calls::unsupported() = {{1, {0, 0, 64, 17}, {27, 9}}, {0, {0, 0, 64, 17}, {1, 1}}};
    sheet->showUnsupportedFormulasView();
    auto* list = Modal<UnsupportedFormulaCellsViewController>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ScreenTitle(), "Locked File");
    ASSERT_EQ(list->model().sectionCount(), 2);
    // The list gets a size and is reloaded before it is measured, so that the row's rectangle and
    // the content height belong to this width.
    list->resize(320, 400);
    list->ReloadData();
    // The first header holds the explanation on several lines above the sheet's name.
    EXPECT_GT(list->ContentHeight(), 2 * TableScreen::kSectionHeaderHeight + 2 * 44 + 40);
    const QRect row = list->RowRect(TableIndex{0, 0});
    // A real click on the row, so the way from the mouse to the chosen cell is tested as well.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QApplication::processEvents();
    EXPECT_EQ(stack->Modal(), nullptr);
    // The grid and the controller each keep a sheet number, and both must follow the choice.
    EXPECT_EQ(sheet->gridView()->sheetNumber(), 1);
    EXPECT_EQ(sheet->controller().sheetNumber(), 1);
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    ASSERT_EQ(sheet->gridView()->getSelectionFromRow(&r1, &c1, &r2, &c2), kResultOk);
    EXPECT_EQ(r1, 9);
    EXPECT_EQ(c1, 27);
    EXPECT_EQ(r2, 9);
    EXPECT_EQ(c2, 27);
}

// Pictures of each dialog, phone (modal) and tablet (popover), for a person to look at: written
// to the folder OSTX_DIALOG_SHOTS names (run under xvfb-run with QT_QPA_PLATFORM=xcb for real
// windows); skipped without it.
TEST_F(GridwellDialogScreens, PicturesOfEachDialog) {
    const char* folder = std::getenv("OSTX_DIALOG_SHOTS");
    if (folder == nullptr)
        GTEST_SKIP() << "OSTX_DIALOG_SHOTS names no folder";
    for (bool tablet : {false, true}) {
        const std::string idiom = tablet ? "tablet" : "phone";
        // Each idiom gets a workbook name of its own, so the second pass does not write over the
        // file of the first.
        Open(tablet, idiom + ".xls");
        ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "J20", "-1234.5"), kResultOk);
        ASSERT_EQ(gridwell_driver::TypeIntoCell(File(), "J21", "7"), kResultOk);
        // Events are run before the picture is taken, so that it shows the finished layout. The
        // names combine the screen and the idiom, as in "sort-phone.png".
        auto shoot = [&](const std::string& name) {
            Pump();
            stack->grab().save(QString::fromStdString(std::string(folder) + "/" + name + "-" +
                                                      idiom + ".png"));
        };
        Select("J20", "J21");
        sheet->showCellFormattingView();
        shoot("character-page");
        CellFormattingViewController* dialog =
            tablet ? Popover<CellFormattingViewController>() : Modal<CellFormattingViewController>();
        ASSERT_NE(dialog, nullptr);
        dialog->segmentedControl()->pressSegment(1);
        dialog->numberPage()->model().selectedRow(CellNumberFormat::kCategoryListTag, 2);
        dialog->numberPage()->model().switchFlipped(CellNumberFormat::Row::kRedNegative, true);
        // The choices above were made on the model directly, not through the page's controls, so
        // the page is reloaded before its sample is read.
        dialog->numberPage()->reloadPage();
        // Red negatives without parentheses show no sign: the colour tells.
        EXPECT_EQ(dialog->numberPage()->sampleCell().text, "$1,234.50");
        EXPECT_EQ(dialog->numberPage()->model().getSampleColor(), (AttributeColor{255, 0, 0}));
        shoot("number-page");
        dialog->cancelCellFormattingView();
        Pump();
        Select("J20", "L24");
        ASSERT_EQ(sheet->sortSelection(), kResultOk);
        shoot("sort");
        auto* sort = tablet ? Popover<CellSortingViewController>() : Modal<CellSortingViewController>();
        ASSERT_NE(sort, nullptr);
        // Two levels are added to the one the dialog starts with, which makes the three of the
        // picture's name.
        sort->insertRows();
        sort->insertRows();
        shoot("sort-three-levels");
        sort->cancel();
        Pump();
        {
            std::lock_guard<GridwellFile> hold(File());
            ASSERT_EQ(gdw_insert_sheet(File().file(), 1), kResultOk);
        }
        Calls::unsupported() = {{0, {0, 0, 64, 17}, {1, 1}}, {1, {0, 0, 64, 17}, {27, 9}}};
        sheet->showUnsupportedFormulasView();
        shoot("unsupported-list");
        stack->DismissModal(false);
        // The stack goes with its screen before the next pass changes the device's idiom, so no
        // live stack sees the change; sheet is not valid again until the next Open.
        stack.reset();
        Pump();
    }
}

} // namespace gridwell_dialog_screens_test
