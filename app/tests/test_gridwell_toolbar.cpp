// The spreadsheet screen's popup toolbar and commands on the real screen, offscreen: the five
// groups and their items in order, the controls' shared width and what they show of the
// selection, the freeze item's title while frozen, Find Next's state, Save on a new or
// read-only workbook, a locked workbook's refusals (unsupported functions, columns left out),
// the colour overlay's choice and dismissal, the edit menu's entries and its absence with the
// selection out of sight, the command keys, and the grid's frozen block kept in step with
// inserted rows and with freezing in column A.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appbase/scheduler.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-find.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-records.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/gridwell-toolbar.h"
#include "app/views/color-picker-view.h"
#include "app/ui/clipboard.h"
#include "app/ui/device-profile.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "wide-workbook.h"

namespace test_gridwell_toolbar {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct GridwellToolbarScreen : ::testing::Test {
    GridwellToolbarScreen() {
        services.controller = w.services;
        services.controller.postToMain = nullptr;
        services.controller.fieldPrompt = nullptr;
        services.controller.device = &device;
        services.scheduler = &scheduler;
        services.clipboard = &clipboard;
        RegisterGridwellScreens(factory, services);
        stack.resize(320, 480);
        stack.show();
    }
    ~GridwellToolbarScreen() override {
        if (sheet != nullptr)
            stack.Pop(false);
    }
    /// Opens the sample workbook, or the workbook already at Documents/`name`, with `flags`.
    void Open(uint32_t flags = 0, const std::string& name = {}) {
        const std::string path = w.home + "/Documents/" + (name.empty() ? "Sample.xls" : name);
        if (name.empty())
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        std::unique_ptr<Screen> screen =
            DocumentViewerSelector::getViewerForFile(factory, path, flags);
        sheet = dynamic_cast<GridwellScreen*>(screen.get());
        ASSERT_NE(sheet, nullptr);
        stack.Push(std::move(screen), false);
        ASSERT_TRUE(PumpUntil([&] { return !sheet->loading(); }));
        ASSERT_NE(sheet->toolbar(), nullptr);
        ASSERT_NE(sheet->commands(), nullptr);
    }
    GridwellToolbar& Toolbar() { return *sheet->toolbar(); }
    controls::BMPopupToolbar& Bar() { return Toolbar().toolbar(); }
    GridwellDocumentView& Grid() { return *sheet->gridView(); }
    GridwellFile& File() { return *sheet->controller().file(); }
    void OpenGroup(int group) {
        Bar().dismissPopupAnimated(false);
        Bar().baseItemSelected(group);
    }
    /// Chooses the entry at `index` of a group's list as a tap does.
    void Choose(int group, int index) {
        OpenGroup(group);
        Bar().popupItemPressed(index);
    }
    void Select(const char* from, const char* to) {
        gdw_cell_reference a{}, b{};
        ASSERT_TRUE(gridwell_driver::ParseCell(from, &a));
        ASSERT_TRUE(gridwell_driver::ParseCell(to, &b));
        ASSERT_EQ(kResultOk, Grid().setSelectionFromRow(a.row, a.column, b.row, b.column));
    }
    bool Bold(const char* cell) {
        Select(cell, cell);
        std::lock_guard<GridwellFile> lock(File());
        gdw_cell_format* s = nullptr;
        EXPECT_EQ(kResultOk, gdw_get_cell_format(File().file(), &s));
        uint8_t flag = 0;
        const ResultCode rc = gdw_cell_format_get_boolean_value(s, GDW_FMT_BOLD, &flag);
        (void)gdw_release_cell_format(&s);
        return rc == kResultOk && flag != 0;
    }
    std::string LastTitle() const { return w.alerts.Last() ? w.alerts.Last()->title : ""; }

    class Clipboard : public IClipboard {
    public:
        void SetText(const std::string& utf8) override { text = utf8; }
        std::string Text() const override { return text; }
        bool HasText() const override { return !text.empty(); }
        void SetData(const std::string&, const std::vector<uint8_t>&) override {}
        std::vector<uint8_t> Data(const std::string&) const override { return {}; }
        std::string text;
    };

    // The application comes before the first widget member.
    bool app = (app_test::EnsureQtApp(), true);
    gridwell_world::World w;
    ManualScheduler scheduler;
    FixedDeviceProfile device;
    Clipboard clipboard;
    GridwellScreenWidgetServices services;
    ScreenFactory factory;
    NavigationStack stack{device};
    GridwellScreen* sheet = nullptr;
};

TEST_F(GridwellToolbarScreen, FiveGroupsWithTheirItemsInOrder) {
    Open();
    const std::vector<std::vector<int>> groups = {{5, 6, 7, 8},
                                                  {9, 10, 11, 12, 13, 14},
                                                  {15, 16, 17, 18},
                                                  {19, 20, 21, 22, 23},
                                                  {25, 28, 26, 27, 24}};
    const auto items = Bar().items();
    ASSERT_EQ(items.size(), 5u);
    for (size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(g);
        auto* group = dynamic_cast<controls::BMPopupToolbarGroupItem*>(items[g].get());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(int(g), group->tag());
        EXPECT_FALSE(group->image().isNull());
        std::vector<int> tags;
        for (const auto& item : group->items()) {
            tags.push_back(item->tag());
            // Every titled item has its picture; the controls stand in for 9 to 11.
            if (item->customView() == nullptr) {
                EXPECT_TRUE(item->title().has_value() && !item->title()->isEmpty());
                EXPECT_FALSE(item->image().isNull()) << item->tag();
            }
        }
        EXPECT_EQ(groups[g], tags);
    }
    EXPECT_EQ("Go To Cell", Toolbar().toolbarItemForId(27)->title()->toStdString());
    const auto unknown = Toolbar().toolbarItemForId(40);
    EXPECT_EQ(40, unknown->tag());
    EXPECT_FALSE(unknown->title().has_value());
    EXPECT_EQ(nullptr, unknown->target());
    EXPECT_TRUE(Toolbar().groupItemForId(9)->items().empty());
    // Find mode: Find Next alone, bordered; disabled while the search field is empty.
    ASSERT_EQ(Toolbar().findToolbarItems().size(), 1u);
    EXPECT_EQ(29, Toolbar().findToolbarItems()[0]->tag());
    EXPECT_TRUE(Toolbar().findToolbarItems()[0]->bordered());
    Toolbar().showFindToolbarItems(true);
    EXPECT_EQ(2, Bar().items()[0]->state());
    Toolbar().showFindToolbarItems(false);
    EXPECT_EQ(5u, Bar().items().size());
    // The three controls share the category control's width.
    const int width = Toolbar().cellFormattingSelector()->width();
    EXPECT_EQ((width / 4) * 4, Toolbar().alignmentSelector()->width());
    EXPECT_EQ((width / 3) * 3, Toolbar().boldItalicUnderlineSelector()->width());
}

// Opening Formatting reads the selection: bold shows its selected picture, the category and the
// alignment their segments; mixed alignments show none.
TEST_F(GridwellToolbarScreen, FormattingGroupShowsTheSelection) {
    Open();
    Select("H20", "H20");
    sheet->commands()->boldItalicUnderlineSelected(0);
    sheet->commands()->alignmentSelected(2);
    Select("H20", "H20");
    OpenGroup(kGridwellFormattingGroup);
    ASSERT_NE(Bar().popupList(), nullptr);
    const QImage boldOn = UIUtils::controlIconNamed("bold_selected.png", device).toImage();
    EXPECT_EQ(boldOn, Toolbar().boldItalicUnderlineSelector()->imageForSegment(0));
    EXPECT_NE(boldOn, Toolbar().boldItalicUnderlineSelector()->imageForSegment(1));
    EXPECT_EQ(2, Toolbar().alignmentSelector()->selectedSegmentIndex());
    EXPECT_EQ(0, Toolbar().cellFormattingSelector()->selectedSegmentIndex());
    // A picture of the open list for a person to look at (run under xvfb with the variable set).
    if (const char* shot = std::getenv("OSTX_GRIDWELL_TOOLBAR_SHOT"))
        stack.window()->grab().save(QString::fromUtf8(shot) + "-popup.png");
    Select("G20", "H20");
    OpenGroup(kGridwellFormattingGroup);
    EXPECT_EQ(-1, Toolbar().alignmentSelector()->selectedSegmentIndex());
    EXPECT_NE(boldOn, Toolbar().boldItalicUnderlineSelector()->imageForSegment(0));
    // A press on the control's segment acts and closes the list.
    Toolbar().alignmentSelector()->pressSegment(0);
    EXPECT_EQ(nullptr, Bar().popupList());
    Select("G20", "G20");
    OpenGroup(kGridwellFormattingGroup);
    EXPECT_EQ(0, Toolbar().alignmentSelector()->selectedSegmentIndex());
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// The freeze item reads "Unfreeze Panes" exactly while panes are frozen, and toggles them.
TEST_F(GridwellToolbarScreen, FreezeItemFollowsTheFrozenPanes) {
    Open();
    Select("C5", "C5");
    const auto freezeItem = [&] { return Bar().popupListItems().at(0); };
    OpenGroup(kGridwellViewGroup);
    EXPECT_EQ("Freeze Panes", freezeItem()->title()->toStdString());
    Bar().popupItemPressed(0);
    ASSERT_TRUE(Grid().sheetView()->isFreezingPanes());
    EXPECT_EQ(4, Grid().frozenExtentCellRef().row);
    EXPECT_EQ(2, Grid().frozenExtentCellRef().column);
    OpenGroup(kGridwellViewGroup);
    EXPECT_EQ("Unfreeze Panes", freezeItem()->title()->toStdString());
    EXPECT_EQ(UiImage("unfreeze_selected.png"), freezeItem()->image());
    Bar().popupItemPressed(0);
    EXPECT_FALSE(Grid().sheetView()->isFreezingPanes());
    OpenGroup(kGridwellViewGroup);
    EXPECT_EQ("Freeze Panes", freezeItem()->title()->toStdString());
}

// On the real grid: rows 1 to 9 frozen, three rows inserted at row 5 give 12 frozen rows; in
// column A only rows freeze.
TEST_F(GridwellToolbarScreen, GridsFrozenBlockFollowsInsertedRows) {
    Open();
    Select("A10", "A10");
    ASSERT_EQ(kResultOk, sheet->commands()->freezePanes());
    ASSERT_TRUE(Grid().sheetView()->isFreezingPanes());
    EXPECT_EQ(9, Grid().frozenExtentCellRef().row);
    EXPECT_EQ(0, Grid().frozenExtentCellRef().column) << "column A: rows only";
    Select("A5", "A7");
    Choose(kGridwellInsertDeleteGroup, 0);
    EXPECT_EQ(12, Grid().frozenExtentCellRef().row);
    EXPECT_TRUE(Grid().sheetView()->isFreezingPanes());
    Select("A13", "A15");
    Choose(kGridwellInsertDeleteGroup, 0);
    EXPECT_EQ(12, Grid().frozenExtentCellRef().row);
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// More... and Sort open their dialogs over the selection from the toolbar's lists.
TEST_F(GridwellToolbarScreen, MoreAndSortOpenTheirDialogs) {
    Open();
    const char* cells[] = {"J20", "J21", "J22"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), cells[i], std::to_string(3 - i)));
    Select("J20", "J22");
    Choose(kGridwellFormattingGroup, 5);
    auto* format = dynamic_cast<CellFormattingViewController*>(stack.Modal());
    ASSERT_NE(format, nullptr);
    sheet->cellFormattingCancelled(*format);
    QApplication::processEvents();
    EXPECT_EQ(nullptr, stack.Modal());
    Select("J20", "J22");
    Choose(kGridwellToolsGroup, 0);
    auto* sort = dynamic_cast<CellSortingViewController*>(stack.Modal());
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ("Sort", sort->ScreenTitle());
    sheet->cellSortingCancelled(*sort);
    QApplication::processEvents();
    EXPECT_EQ(nullptr, stack.Modal());
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// Find Next's state follows the find field while it is the title view: typed text enables the
// bar's button, clearing it disables it again, and the text the field keeps after Done counts
// for nothing outside find mode; the press on an empty field finds nothing and says nothing.
TEST_F(GridwellToolbarScreen, FindNextStateFollowsTheFindField) {
    Open();
    ASSERT_NE(nullptr, sheet->findChrome());
    GridwellFind& find = sheet->findChrome()->find();
    QLineEdit* field = sheet->findChrome()->findField();
    struct Step {
        const char* what;
        std::function<void()> act;
        int state; // of item 29 as the delegate answers it
    };
    const std::vector<Step> steps = {
        {"find mode, empty field", [&] { find.showFindView(); }, 2},
        {"typed text", [&] { QTest::keyClicks(field, "zeb"); }, 0},
        {"one letter left", [&] { field->setText("z"); }, 0},
        {"cleared", [&] { field->clear(); }, 2},
        {"typed again", [&] { field->setText("Sheet"); }, 0},
        {"after Done, text kept", [&] { find.hideFindView(); }, 2},
        {"find mode again", [&] { find.showFindView(); }, 0},
    };
    const auto item = Toolbar().findToolbarItems().front();
    for (const Step& step : steps) {
        step.act();
        QApplication::processEvents();
        item->setState(controls::BMPopupToolbarItem::kStateInEffect);
        Toolbar().updateStateForItem(item.get(), nullptr);
        EXPECT_EQ(step.state, item->state()) << step.what;
        if (!sheet->findChrome()->findMode())
            continue;
        // The bar shows the find items: its button follows the field as the user types.
        ASSERT_EQ(1u, Bar().items().size()) << step.what;
        ASSERT_NE(nullptr, Bar().barButton(0)) << step.what;
        EXPECT_EQ(step.state == 0, Bar().barButton(0)->isEnabled()) << step.what;
    }
    EXPECT_EQ("Sheet", field->text().toStdString());
    field->clear();
    find.doFindNext();
    EXPECT_TRUE(w.alerts.Alerts().empty()) << LastTitle();
    find.hideFindView();
}

// Find switching to a match on another sheet and a deletion leaving the grid on a neighbour
// both move the controller's sheet, and a suspension records the sheet on screen.
TEST_F(GridwellToolbarScreen, SheetSwitchesKeepTheControllersSheet) {
    Open();
    {
        std::lock_guard<GridwellFile> hold(File());
        ASSERT_EQ(kResultOk, gdw_insert_sheet(File().file(), 1));
        ASSERT_EQ(kResultOk, gdw_insert_sheet(File().file(), 2));
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(File().file(), 2));
    }
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), "B5", "zebra"));
    {
        std::lock_guard<GridwellFile> hold(File());
        ASSERT_EQ(kResultOk, gdw_set_active_sheet(File().file(), 0));
    }
    if (sheet->sheetsChanged)
        sheet->sheetsChanged();
    ASSERT_EQ(0, sheet->controller().sheetNumber());
    ASSERT_NE(nullptr, sheet->findChrome());
    GDWFindPreferences::setFindWithin(*w.defaults, kGDWFindWithinWorkbook);
    GridwellFind& find = sheet->findChrome()->find();
    find.showFindView();
    sheet->findChrome()->findField()->setText("zebra");
    find.doFindNext();
    EXPECT_EQ(2, Grid().sheetNumber());
    EXPECT_EQ(2, sheet->controller().sheetNumber());
    find.hideFindView();

    // The shown sheet goes: the grid moves to the one before it.
    ASSERT_EQ(kResultOk, sheet->commands()->deleteSheet(2));
    EXPECT_EQ(1, Grid().sheetNumber());
    EXPECT_EQ(1, sheet->controller().sheetNumber());
    sheet->controller().saveSuspensionPrefs();
    const std::optional<GridwellRecord> record =
        sheet->controller().Records().ForFolder(File().folder());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(1, record->activeSheet());
    EXPECT_TRUE(w.alerts.Alerts().empty()) << LastTitle();
}

// Save on a new workbook opens Save As; on a read-only one it warns.
TEST_F(GridwellToolbarScreen, SaveOfANewWorkbookOpensSaveAs) {
    Open(2);
    Choose(kGridwellFileGroup, 0);
    EXPECT_EQ(1u, w.saveAsShown.size());
}

TEST_F(GridwellToolbarScreen, SaveOfAReadOnlyWorkbookWarns) {
    Open(1);
    Choose(kGridwellFileGroup, 0);
    EXPECT_TRUE(w.saveAsShown.empty());
    EXPECT_EQ("Read Only", LastTitle());
}

// The overlay's choice lands as the text colour; its dismissal changes nothing.
TEST_F(GridwellToolbarScreen, ColourOverlayChoiceAndDismissal) {
    Open();
    Select("B2", "B2");
    Choose(kGridwellFormattingGroup, 3);
    QPointer<ColorPickerView> picker = Toolbar().colorPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(kGridwellTextColorPickerTag, picker->tag());
    scheduler.Advance(ColorPickerView::kPopDurationMs + 20);
    if (const char* shot = std::getenv("OSTX_GRIDWELL_TOOLBAR_SHOT"))
        stack.window()->grab().save(QString::fromUtf8(shot) + "-colour.png");
    picker->touchAt(QPointF(picker->palletteView()->pos()) + QPointF(85, 187)); // 153,102,51
    scheduler.Advance(ColorPickerView::kFadeDurationMs + 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
    const auto colours = [&](uint32_t attribute) {
        std::lock_guard<GridwellFile> lock(File());
        gdw_cell_format* s = nullptr;
        EXPECT_EQ(kResultOk, gdw_get_cell_format(File().file(), &s));
        uint8_t rgb[3] = {};
        EXPECT_EQ(kResultOk, gdw_cell_format_get_rgb_value(s, attribute, rgb));
        (void)gdw_release_cell_format(&s);
        return std::array<int, 3>{rgb[0], rgb[1], rgb[2]};
    };
    // The workbook keeps its palette's nearest colour: the same as the command gives directly.
    Select("B2", "B2");
    const auto chosen = colours(GDW_FMT_TEXT_COLOR);
    Select("D2", "D2");
    const auto before = colours(GDW_FMT_TEXT_COLOR);
    sheet->commands()->colorPickerViewSetColor(kGridwellTextColorPickerTag, 0.6, 0.4, 0.2);
    Select("D2", "D2");
    EXPECT_EQ(colours(GDW_FMT_TEXT_COLOR), chosen);
    EXPECT_NE(before, chosen);
    const auto fillBefore = colours(GDW_FMT_FILL_COLOR);
    Choose(kGridwellFormattingGroup, 4);
    picker = Toolbar().colorPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(kGridwellFillColorPickerTag, picker->tag());
    scheduler.Advance(ColorPickerView::kPopDurationMs + 20);
    picker->touchAt(QPointF(-40, -40) + QPointF(picker->palletteView()->pos()));
    scheduler.Advance(ColorPickerView::kFadeDurationMs + 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
    Select("B2", "B2");
    EXPECT_EQ(fillBefore, colours(GDW_FMT_FILL_COLOR));
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// A workbook locked by a function outside the engine's table (made by openpyxl): Text Color,
// Highlight Color and the four insert and delete items show "Locked File" and change nothing.
struct GridwellToolbarPeer : GridwellToolbarScreen {};

TEST_F(GridwellToolbarPeer, LockedWorkbookRefusesColoursAndStructure) {
    const std::string dir = w.home + "/Documents";
    const testsupport::RunResult made = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom openpyxl import Workbook\nwb = Workbook(); ws = wb.active\n"
         "ws['A1'] = 3; ws['B2'] = '=CUBEVALUE(\"Sales\",\"[Measures].[Total]\")'\n"
         "wb.save(sys.argv[1] + '/locked.xlsx')\n",
         dir},
        120);
    ASSERT_EQ(made.status, 0) << made.err;
    Open(0, "locked.xlsx");
    ASSERT_TRUE(sheet->controller().hasUnsupportedFormulas());
    const std::pair<int, int> entries[] = {{1, 3}, {1, 4}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    size_t alerts = w.alerts.Alerts().size();
    for (const auto& [group, index] : entries) {
        SCOPED_TRACE(index);
        Choose(group, index);
        EXPECT_EQ("Locked File", LastTitle());
        EXPECT_EQ(alerts + 1, w.alerts.Alerts().size());
        alerts = w.alerts.Alerts().size();
        EXPECT_EQ(nullptr, Toolbar().colorPicker());
    }
    std::string text;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(File(), "A2", &text));
    EXPECT_EQ("", text) << "no row inserted above A1's neighbour";
    // More... and Sort refuse the same way and open nothing (the list of the cells that lock
    // the workbook, shown at its open, stays the one modal screen).
    Select("A1", "A3");
    const auto* listed = stack.Modal();
    for (const auto& [group, index] : {std::pair{1, 5}, std::pair{4, 0}}) {
        SCOPED_TRACE(group);
        Choose(group, index);
        EXPECT_EQ("Locked File", LastTitle());
        EXPECT_EQ(alerts + 1, w.alerts.Alerts().size());
        alerts = w.alerts.Alerts().size();
        EXPECT_EQ(listed, stack.Modal());
    }
}

// A workbook that left columns out as it opened takes no edits, since no save could keep
// them: a digit typed over a cell and Return, Delete, Backspace, the colour and structure items
// and Paste leave the cells as they were and the workbook unchanged, and each refusal but the
// typing's, Save's too, names the columns left out.
TEST_F(GridwellToolbarScreen, AWorkbookThatLeftColumnsOutTakesNoEdits) {
    ASSERT_TRUE(gridwell_driver::WriteWideWorkbook(w.home + "/Documents/Wide.xlsx"));
    Open(0, "Wide.xlsx");
    ASSERT_TRUE(sheet->controller().editingLocked());
    ASSERT_FALSE(sheet->controller().hasUnsupportedFormulas());
    size_t alerts = w.alerts.Alerts().size(); // the open's own
    const auto refused = [&](const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(alerts + 1, w.alerts.Alerts().size()) << LastTitle();
        alerts = w.alerts.Alerts().size();
        EXPECT_EQ(kGridwellTagCellsLeftOut, w.alerts.Last()->tag);
        EXPECT_EQ("Read Only", LastTitle());
        EXPECT_NE(std::string::npos, w.alerts.Last()->message.find("columns IW to KY"))
            << w.alerts.Last()->message;
    };
    stack.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    sheet->entry()->becomeFirstResponder();
    GridwellView& view = *Grid().sheetView();
    Select("A1", "A1");
    // Return goes where the digit went: an edit it started would be committed.
    QTest::keyClick(view.gridScrollView(), Qt::Key_9);
    scheduler.RunDue();
    const GridwellEntry::Responder typed = sheet->entry()->responder();
    EXPECT_EQ(GridwellEntry::Responder::kGrid, typed);
    QWidget* editor = view.gridScrollView();
    if (typed == GridwellEntry::Responder::kField)
        editor = view.formulaTextField();
    else if (typed == GridwellEntry::Responder::kView)
        editor = view.formulaTextView();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(alerts, w.alerts.Alerts().size()) << LastTitle();
    Select("A1", "A1");
    QTest::keyClick(view.gridScrollView(), Qt::Key_Delete);
    refused("Delete");
    QTest::keyClick(view.gridScrollView(), Qt::Key_Backspace);
    refused("Backspace");
    // Text Color, insert rows and columns, delete rows and columns.
    const std::pair<int, int> items[] = {{1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    for (const auto& [group, index] : items) {
        Select("A1", "A1");
        Choose(group, index);
        refused("toolbar " + std::to_string(group) + "," + std::to_string(index));
        EXPECT_EQ(nullptr, Toolbar().colorPicker());
    }
    sheet->commands()->copy();
    Select("B1", "B1");
    sheet->commands()->paste();
    refused("Paste");
    // Save names the cells it cannot keep rather than sending the user to a new file.
    Choose(kGridwellFileGroup, 0);
    refused("Save");

    const std::pair<const char*, std::string> cells[] = {{"A1", "1"}, {"B1", ""}, {"A2", ""}};
    for (const auto& [cell, value] : cells) {
        std::string text;
        ASSERT_EQ(kResultOk, gridwell_driver::CellValue(File(), cell, &text));
        EXPECT_EQ(value, text) << cell;
    }
    bool changed = true;
    {
        std::lock_guard<GridwellFile> lock(File());
        ASSERT_EQ(kResultOk, gdw_file_is_file_changed(File().file(), &changed));
    }
    EXPECT_FALSE(changed);
}

// Through the toolbar on the sample workbook: bold, italic, a fill, right alignment, the
// currency category, three rows inserted, a row deleted, two columns hidden and panes frozen,
// then Save; xlrd reads each of them back in one python run.
TEST_F(GridwellToolbarPeer, SavedFormatsRowsColumnsAndPanesReadByXlrd) {
    Open();
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), "B2", "1234.5"));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), "A5", "moved"));
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), "A6", "gone"));
    Select("B2", "B2");
    OpenGroup(kGridwellFormattingGroup);
    Toolbar().boldItalicUnderlineSelector()->pressSegment(0);
    OpenGroup(kGridwellFormattingGroup);
    Toolbar().boldItalicUnderlineSelector()->pressSegment(1);
    OpenGroup(kGridwellFormattingGroup);
    Toolbar().alignmentSelector()->pressSegment(2);
    OpenGroup(kGridwellFormattingGroup);
    Toolbar().cellFormattingSelector()->pressSegment(2);
    Select("B2", "B2");
    sheet->commands()->colorPickerViewSetColor(kGridwellFillColorPickerTag, 1.0, 1.0, 0.0);
    // Three rows at row 3: A5 moves to A8; then the row of "gone" (now row 9) goes.
    Select("A3", "A5");
    Choose(kGridwellInsertDeleteGroup, 0);
    Select("A9", "A9");
    Choose(kGridwellInsertDeleteGroup, 1);
    ASSERT_TRUE(w.alerts.PressTagged(kGridwellTagDeleteRow, 0));
    ASSERT_TRUE(PumpUntil([&] { return w.alerts.OpenCount() == 0; }));
    Select("E1", "F1");
    Choose(kGridwellViewGroup, 3);
    Select("C4", "C4");
    Choose(kGridwellViewGroup, 0);
    ASSERT_TRUE(Grid().sheetView()->isFreezingPanes());
    Choose(kGridwellFileGroup, 0);
    ASSERT_TRUE(PumpUntil([&] { return !sheet->controller().hasUnsavedChanges(); }));
    EXPECT_TRUE(w.alerts.Alerts().size() <= 1u) << LastTitle();

    const char* script = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
xf = book.xf_list[sh.cell_xf_index(1, 1)]
font = book.font_list[xf.font_index]
fmt = book.format_map[xf.format_key].format_str
fill = book.colour_map.get(xf.background.pattern_colour_index)
print("bold", font.bold, "italic", font.italic, "align", xf.alignment.hor_align)
print("currency", any(c in fmt for c in "$¤"), "fill", fill)
print("A8", sh.cell_value(7, 0), "A9", sh.cell_value(8, 0) if sh.nrows > 8 else "")
print("hidden", [c for c in range(8) if sh.colinfo_map.get(c) and sh.colinfo_map[c].hidden])
print("frozen", sh.panes_are_frozen, sh.horz_split_pos, sh.vert_split_pos)
)PY";
    const testsupport::RunResult read =
        testsupport::Run({"/usr/bin/python3", "-c", script, sheet->controller().filePath()}, 120);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(std::string::npos, read.out.find("bold 1 italic 1 align 3")) << read.out;
    EXPECT_NE(std::string::npos, read.out.find("currency True fill (255, 255, 0)")) << read.out;
    // "gone" went with its row; the row below it moved up.
    EXPECT_NE(std::string::npos, read.out.find("A8 moved A9 ")) << read.out;
    EXPECT_EQ(std::string::npos, read.out.find("gone")) << read.out;
    EXPECT_NE(std::string::npos, read.out.find("hidden [4, 5]")) << read.out;
    EXPECT_NE(std::string::npos, read.out.find("frozen 1 3 2")) << read.out;
}

// A real workbook and LibreOffice's .xlsx of it, each edited through the toolbar and saved:
// B10 (10.52) bold, italic, right-aligned, in the currency category with a yellow fill; three
// rows inserted at row 3; columns D and E hidden; panes frozen at C4. openpyxl reads the .xlsx
// and xlrd the .xls in one python run, `ostx sheet dump` the .xls, and one LibreOffice run
// turns both into text showing the shifted rows.
struct GridwellToolbarCorpusPeer : GridwellToolbarScreen {};

TEST_F(GridwellToolbarCorpusPeer, FormattingWorkbookEditedThroughTheToolbarReadByThreePeers) {
    const std::string dir = w.home + "/Documents";
    const std::string source = testsupport::CorpusPath("poi/spreadsheet/Formatting.xls");
    ASSERT_TRUE(fs::exists(source)) << source;
    fs::copy_file(source, dir + "/Formatting.xls");
    const testsupport::RunResult converted =
        testsupport::SofficeConvert(w.home, "xlsx", w.home + "/xlsx", {source});
    ASSERT_EQ(converted.status, 0) << converted.err;
    fs::copy_file(w.home + "/xlsx/Formatting.xlsx", dir + "/Converted.xlsx");

    const std::vector<std::string> names = {"Formatting.xls", "Converted.xlsx"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Open(0, name);
        Select("B10", "B10");
        OpenGroup(kGridwellFormattingGroup);
        Toolbar().boldItalicUnderlineSelector()->pressSegment(0);
        OpenGroup(kGridwellFormattingGroup);
        Toolbar().boldItalicUnderlineSelector()->pressSegment(1);
        OpenGroup(kGridwellFormattingGroup);
        Toolbar().alignmentSelector()->pressSegment(2);
        OpenGroup(kGridwellFormattingGroup);
        Toolbar().cellFormattingSelector()->pressSegment(2);
        Select("B10", "B10");
        sheet->commands()->colorPickerViewSetColor(kGridwellFillColorPickerTag, 1.0, 1.0, 0.0);
        Select("A3", "A5");
        Choose(kGridwellInsertDeleteGroup, 0);
        Select("D1", "E1");
        Choose(kGridwellViewGroup, 3);
        Select("C4", "C4");
        Choose(kGridwellViewGroup, 0);
        ASSERT_TRUE(Grid().sheetView()->isFreezingPanes());
        Choose(kGridwellFileGroup, 0);
        ASSERT_TRUE(PumpUntil([&] { return !sheet->controller().hasUnsavedChanges(); }));
        EXPECT_TRUE(w.alerts.Alerts().size() <= 1u) << LastTitle();
        stack.Pop(false);
        sheet = nullptr;
    }
    const std::string xls = dir + "/Formatting.xls";
    const std::string xlsx = dir + "/Converted.xlsx";

    const char* script = R"PY(
import sys, xlrd, openpyxl
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
xf = book.xf_list[sh.cell_xf_index(12, 1)]
font = book.font_list[xf.font_index]
fmt = book.format_map[xf.format_key].format_str
print("xls bold", font.bold, "italic", font.italic, "align", xf.alignment.hor_align,
      "currency", any(c in fmt for c in "$\u00a4"),
      "fill", book.colour_map.get(xf.background.pattern_colour_index))
print("xls A12", sh.cell_value(11, 0), "| A6", sh.cell_value(5, 0), "| A3", repr(sh.cell_value(2, 0)))
print("xls hidden", [c for c in range(8) if sh.colinfo_map.get(c) and sh.colinfo_map[c].hidden])
print("xls frozen", sh.panes_are_frozen, sh.horz_split_pos, sh.vert_split_pos)
ws = openpyxl.load_workbook(sys.argv[2]).worksheets[0]
c = ws["B13"]
print("xlsx bold", c.font.b, "italic", c.font.i, "align", c.alignment.horizontal,
      "currency", any(ch in c.number_format for ch in "$\u00a4"),
      "fill", str(c.fill.fgColor.rgb)[-6:])
print("xlsx A12", ws["A12"].value, "| A6", ws["A6"].value, "| A3", repr(ws["A3"].value))
# One <col> element covers a run of columns: openpyxl keeps it under its first letter.
hidden = sorted(c for d in ws.column_dimensions.values() if d.hidden
                for c in range(d.min, d.max + 1))
print("xlsx hidden", [openpyxl.utils.get_column_letter(c) for c in hidden])
print("xlsx frozen", ws.freeze_panes)
)PY";
    const testsupport::RunResult read =
        testsupport::Run({"/usr/bin/python3", "-c", script, xls, xlsx}, 120);
    ASSERT_EQ(read.status, 0) << read.err;
    for (const char* expected :
         {"xls bold 1 italic 1 align 3 currency True fill (255, 255, 0)",
          "xls A12 Numbers, all 10.52 | A6 yyyy/mm/dd | A3 ''", "xls hidden [3, 4]",
          "xls frozen 1 3 2", "xlsx bold True italic True align right currency True fill FFFF00",
          "xlsx A12 Numbers, all 10.52 | A6 yyyy/mm/dd | A3 None", "xlsx hidden ['D', 'E']",
          "xlsx frozen C4"})
        EXPECT_NE(std::string::npos, read.out.find(expected)) << expected << "\n" << read.out;

    const testsupport::RunResult dump =
        testsupport::Run({OSTX_OSTX, "sheet", "dump", "--formats", "--layout", xls}, 120);
    ASSERT_EQ(dump.status, 0) << dump.err;
    // B13's font: weight 700, italic; solid fill; right alignment (3).
    EXPECT_TRUE(std::regex_search(
        dump.out, std::regex("cell\t0\tB13\txf=[0-9]+\tfont=[^,\t]*,[0-9]+,700,1,[^\t]*\tfill=1,"
                             "[^\n]*\talign=3,")))
        << dump.out;
    EXPECT_TRUE(std::regex_search(dump.out, std::regex("col\t0\tD\t[^\n]*hidden=1\n"))) << dump.out;
    EXPECT_TRUE(std::regex_search(dump.out, std::regex("col\t0\tE\t[^\n]*hidden=1\n"))) << dump.out;
    EXPECT_TRUE(std::regex_search(dump.out, std::regex("window2\t0\t[^\n]*frozen=1"))) << dump.out;
    EXPECT_TRUE(std::regex_search(dump.out, std::regex("pane\t0\t[^\n]*topleft=C4"))) << dump.out;

    // LibreOffice's text of both: the title stays in row 1, the rows below row 2 moved down by
    // three, the inserted rows empty.
    const std::string csvDir = w.home + "/csv";
    const testsupport::RunResult csv = testsupport::SofficeConvert(
        w.home, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false",
        csvDir, {xls, xlsx});
    ASSERT_EQ(csv.status, 0) << csv.err;
    for (const char* stem : {"Formatting", "Converted"}) {
        SCOPED_TRACE(stem);
        std::ifstream in(csvDir + "/" + stem + ".csv");
        ASSERT_TRUE(in.good()) << csv.out;
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_GE(lines.size(), 13u);
        EXPECT_EQ(0u, lines[0].find("\"Dates, all 24th November 2006\""));
        for (size_t row : {2u, 3u, 4u})
            EXPECT_EQ(std::string::npos, lines[row].find_first_not_of(',')) << lines[row];
        EXPECT_EQ(0u, lines[5].find("yyyy/mm/dd,")) << lines[5];
        EXPECT_EQ(0u, lines[11].find("\"Numbers, all 10.52\"")) << lines[11];
        EXPECT_EQ(0u, lines[12].find("nn.nn,")) << lines[12];
        EXPECT_NE(std::string::npos, lines[12].find("10.52")) << lines[12];
    }
}

// The edit menu: Cut and Copy, Paste once this workbook copied; none while the selection is
// scrolled out of sight. The keys reach the same commands.
TEST_F(GridwellToolbarScreen, EditMenuAndKeys) {
    Open();
    ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(File(), "A1", "x"));
    Select("A1", "A1");
    sheet->showCutCopyPasteMenu();
    QMenu* menu = sheet->editMenu();
    ASSERT_NE(menu, nullptr);
    const auto titles = [&] {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->text().toStdString());
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"Cut", "Copy"}), titles());
    menu->hide();
    // The keys act in the active window.
    stack.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    sheet->entry()->becomeFirstResponder();
    QTest::keyClick(Grid().sheetView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ("x\n", clipboard.text);
    std::string a1;
    ASSERT_EQ(kResultOk, gridwell_driver::CellValue(File(), "A1", &a1));
    EXPECT_EQ("x", a1) << "the key typed nothing";
    EXPECT_TRUE(sheet->commands()->canPerformAction(GridwellCommands::EditAction::kPaste));
    Select("A12", "A12");
    EXPECT_TRUE(sheet->commands()->canPerformAction(GridwellCommands::EditAction::kPaste));
    menu->clear();
    sheet->showCutCopyPasteMenu();
    EXPECT_EQ((std::vector<std::string>{"Cut", "Copy", "Paste"}), titles());
    menu->hide();
    QTest::keyClick(Grid().sheetView(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(Bold("A12"));

    // Out of sight: no menu.
    Select("Z900", "Z900");
    Grid().sheetView()->setContentOffset(QPointF(0, 0));
    QRectF target;
    EXPECT_FALSE(sheet->editMenuTarget(&target));
    menu->clear();
    sheet->showCutCopyPasteMenu();
    EXPECT_TRUE(menu->actions().isEmpty());
    Select("A1", "A1");
    ASSERT_TRUE(sheet->editMenuTarget(&target));
    EXPECT_GT(target.width(), 0);
}

} // namespace test_gridwell_toolbar
