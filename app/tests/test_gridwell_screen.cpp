// The spreadsheet screen as the shell makes it: the viewer selector and the restore type give it
// for the spreadsheet kinds; it shows the spinner until the workbook opens on the event loop,
// then the grid's (still empty) area; the password dialog is the shared one-field prompt on the
// navigator, hiding what is typed and emptied when it goes; the back button closes the workbook
// and its scratch folder. Open, the grid lies in the popup toolbar's view, the bar's undo and
// redo segments follow the engine's history, and the exit button leaves full screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "appbase/scheduler.h"
#include "app/controls/activity-indicator.h"
#include "app/controls/popup-toolbar.h"
#include "app/files/text-entry-screen.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-screen.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "wide-workbook.h"

namespace test_gridwell_screen {

namespace fs = std::filesystem;
using State = GridwellDocumentViewController::State;

std::string CopyWorkbook(const std::string& relative, const std::string& to) {
    fs::copy_file(testsupport::CorpusPath(relative), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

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

struct GridwellScreenCorpus : ::testing::Test {
    GridwellScreenCorpus() {
        app_test::EnsureQtApp();
        services.controller = w.services;
        services.controller.postToMain = nullptr;  // the event loop's
        services.controller.fieldPrompt = nullptr; // the screen's own prompt
        services.scheduler = &scheduler;
        RegisterGridwellScreens(factory, services);
    }
    GridwellScreen* Shown(const std::unique_ptr<Screen>& screen) {
        auto* grid = dynamic_cast<GridwellScreen*>(screen.get());
        if (grid != nullptr) {
            grid->SetNavigator(&w.navigator);
            grid->resize(320, 480);
        }
        return grid;
    }
    TextEntryViewController* Prompt() {
        return dynamic_cast<TextEntryViewController*>(w.navigator.modal.get());
    }

    gridwell_world::World w;
    ManualScheduler scheduler;
    GridwellScreenWidgetServices services;
    ScreenFactory factory;
};

TEST_F(GridwellScreenCorpus, MadeForEverySheetKindOpensAndGoesBack) {
    EXPECT_TRUE(factory.Has(ScreenKinds::kSheetViewer));
    EXPECT_TRUE(factory.Has(ScreenKinds::Restored(int(RestoreType::kSheetDocument))));
    EXPECT_EQ(factory.Make(ScreenKinds::kSheetViewer, ScreenArgs{}), nullptr);
    struct Case {
        const char* name;
        const char* source; // none: the first start's sample workbook
        const char* kind;   // none: through the viewer selector
        uint32_t flags;
    };
    const Case cases[] = {
        {"Sample.xls", nullptr, nullptr, 0},
        {"Sheets.xlsx", "poi/spreadsheet/SampleSS.xlsx", nullptr, 0},
        {"Shout.XLS", "poi/spreadsheet/SampleSS.xls", nullptr, 0},
        // As the shell restores it after a start: made with the resume bit, no record yet.
        {"Restored.xls", "poi/spreadsheet/SampleSS.xls", "restored", kDocumentOpenResume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = w.home + "/Documents/" + c.name;
        if (c.source == nullptr)
            ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        else
            CopyWorkbook(c.source, path);
        std::unique_ptr<Screen> screen =
            c.kind == nullptr
                ? DocumentViewerSelector::getViewerForFile(factory, path, c.flags)
                : factory.Make(ScreenKinds::Restored(int(RestoreType::kSheetDocument)),
                               ScreenArgs{path, c.flags});
        GridwellScreen* grid = Shown(screen);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->ScreenRestoreType(), RestoreType::kSheetDocument);
        EXPECT_EQ(grid->FilePath(), path);
        EXPECT_EQ(grid->RestoreString(), path);
        // Nothing opens before the screen shows; the spinner turns meanwhile.
        EXPECT_TRUE(grid->loading());
        EXPECT_EQ(grid->controller().state(), State::kCreated);
        grid->DidAppear();
        ASSERT_TRUE(PumpUntil([&] { return !grid->loading(); }));
        EXPECT_EQ(grid->controller().state(), State::kOpen);
        EXPECT_EQ(grid->documentView().log.front(), "replaceSpinner");
        EXPECT_GE(grid->documentView().sheet, 0);
        EXPECT_EQ(grid->ScreenTitle(), fs::path(c.name).stem().string());
        EXPECT_TRUE(w.alerts.Alerts().empty());
        // A second appearance (back from a pushed screen) opens nothing again.
        grid->DidAppear();
        EXPECT_EQ(grid->controller().state(), State::kOpen);
        // Back closes the unchanged workbook at once and takes its scratch folder.
        EXPECT_FALSE(w.Folders().empty());
        const std::vector<BarItem> left = grid->LeftBarItems();
        ASSERT_EQ(left.size(), 1u);
        const int popsBefore = w.navigator.pops;
        left[0].action();
        EXPECT_EQ(w.navigator.pops, popsBefore + 1);
        EXPECT_EQ(grid->controller().state(), State::kClosed);
        EXPECT_TRUE(w.Folders().empty());
    }
}

// The password workbook asks through the shared prompt: the field hides what is typed, a wrong
// password gives the alert and the dialog again, and the right one opens it; the typed text
// does not stay in the field once the dialog goes.
TEST_F(GridwellScreenCorpus, PasswordTypedIntoTheScreensDialog) {
    const std::string path =
        CopyWorkbook("poi/spreadsheet/password.xls", w.home + "/Documents/Locked.xls");
    std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(factory, path, 0);
    GridwellScreen* grid = Shown(screen);
    ASSERT_NE(grid, nullptr);
    grid->DidAppear();
    ASSERT_TRUE(PumpUntil([&] { return Prompt() != nullptr; }));
    EXPECT_TRUE(grid->loading()); // the dialog stands over the spinner
    TextEntryViewController* prompt = Prompt();
    EXPECT_EQ(prompt->tag(), kGridwellTagPasswordDialog);
    EXPECT_EQ(prompt->textField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(prompt->textField()->inputMethodHints() & Qt::ImhSensitiveData);

    QTest::keyClicks(prompt->textField(), "wrong");
    prompt->ok();
    EXPECT_EQ(Prompt(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return w.Waiting(kGridwellTagInvalidPassword) != nullptr; }));
    EXPECT_TRUE(grid->loading());
    ASSERT_TRUE(w.alerts.PressTagged(kGridwellTagInvalidPassword, 0));
    ASSERT_TRUE(PumpUntil([&] { return Prompt() != nullptr; }));
    EXPECT_TRUE(Prompt()->textField()->text().isEmpty());

    QTest::keyClicks(Prompt()->textField(), "password");
    Prompt()->ok();
    ASSERT_TRUE(PumpUntil([&] { return !grid->loading(); }));
    EXPECT_EQ(grid->controller().state(), State::kOpen);
    EXPECT_TRUE(grid->controller().hasPassword());
    // The go-to-cell dialog through the same prompt capitalises what is typed.
    grid->controller().showGoToCellDialog();
    ASSERT_NE(Prompt(), nullptr);
    EXPECT_EQ(Prompt()->tag(), kGridwellTagGoToCell);
    QTest::keyClicks(Prompt()->textField(), "b7");
    EXPECT_EQ(Prompt()->textField()->text().toStdString(), "B7");
    Prompt()->cancel();
    grid->controller().forceCloseDocument();
}

// In the real navigator the password dialog stands over the opening screen: on a tablet a form
// sheet, with the black screen and its turning spinner dimmed around it; on a phone it covers
// the whole navigator. Either way the screen underneath is still the one loading.
TEST_F(GridwellScreenCorpus, PasswordDialogStandsOverTheOpeningScreen) {
    struct Case {
        InterfaceIdiom idiom;
        QSize size;
        ModalPresentationStyle style;
    };
    const Case cases[] = {
        {InterfaceIdiom::Tablet, {768, 1024}, ModalPresentationStyle::FormSheet},
        {InterfaceIdiom::Phone, {320, 480}, ModalPresentationStyle::FullScreen},
    };
    const std::string path =
        CopyWorkbook("poi/spreadsheet/password.xls", w.home + "/Documents/Locked.xls");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.idiom));
        FixedDeviceProfile device;
        device.SetIdiom(c.idiom);
        services.controller.device = &device;
        ScreenFactory made;
        RegisterGridwellScreens(made, services);
        NavigationStack stack(device);
        stack.resize(c.size);
        stack.show();
        std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(made, path, 0);
        auto* grid = dynamic_cast<GridwellScreen*>(screen.get());
        ASSERT_NE(grid, nullptr);
        stack.Push(std::move(screen), false);
        ASSERT_TRUE(PumpUntil([&] { return stack.Modal() != nullptr; }));
        auto* prompt = dynamic_cast<TextEntryViewController*>(stack.Modal());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->tag(), kGridwellTagPasswordDialog);
        EXPECT_TRUE(grid->loading());
        EXPECT_TRUE(grid->isVisible());
        auto* spinner = grid->findChild<controls::ActivityIndicator*>();
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(grid->palette().color(QPalette::Window), QColor(Qt::black));
        const QRect sheet(stack.modalStack()->mapTo(&stack, QPoint(0, 0)),
                          stack.modalStack()->size());
        if (c.style == ModalPresentationStyle::FormSheet) {
            ASSERT_NE(stack.modalShade(), nullptr);
            EXPECT_EQ(sheet, QRect(114, 202, 540, 620));
        } else {
            EXPECT_EQ(stack.modalShade(), nullptr);
            EXPECT_EQ(sheet, stack.rect());
        }
        prompt->cancel();
        EXPECT_EQ(stack.Modal(), nullptr);
        EXPECT_EQ(grid->controller().state(), State::kClosed);
    }
}

/// The bar buttons in one of the navigation bar's item rows, in order.
std::vector<QToolButton*> BarButtons(QHBoxLayout* row) {
    std::vector<QToolButton*> buttons;
    for (int i = 0; i < row->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(row->itemAt(i)->widget()))
            buttons.push_back(button);
    return buttons;
}

// On the navigator: the grid is the popup toolbar view's content, above its toolbar of five
// groups; the bar shows the back arrow on the left and the undo and redo segments on the right,
// enabled from the engine's history. An edit (set through the file object until typing into
// cells comes) enables undo; the undo segment undoes it and refreshes the grid, the redo segment
// brings it back.
TEST_F(GridwellScreenCorpus, GridAboveThePopupToolbarWithUndoAndRedoSegments) {
    const std::string path = w.home + "/Documents/Sample.xls";
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    FixedDeviceProfile device;
    services.controller.device = &device;
    ScreenFactory made;
    RegisterGridwellScreens(made, services);
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(made, path, 0);
    auto* sheet = dynamic_cast<GridwellScreen*>(screen.get());
    ASSERT_NE(sheet, nullptr);
    stack.Push(std::move(screen), false);
    ASSERT_TRUE(PumpUntil([&] { return !sheet->loading(); }));

    controls::BMPopupToolbarView* bar = sheet->popupToolbarView();
    ASSERT_NE(bar, nullptr);
    GridwellView* grid = sheet->gridView()->sheetView();
    EXPECT_EQ(bar->view(), grid);
    EXPECT_EQ(grid->parentWidget(), bar);
    EXPECT_EQ(bar->parentWidget(), sheet);
    EXPECT_EQ(GridwellTagOf(grid), 102);
    EXPECT_EQ(bar->toolbar()->items().size(), 5u) << "the five groups";
    EXPECT_EQ(grid->existingLockButton(), nullptr) << "no padlock: nothing locks the workbook";
    EXPECT_FALSE(bar->toolbarHidden());
    EXPECT_EQ(bar->geometry(), sheet->rect());
    EXPECT_GT(bar->toolbar()->height(), 0);
    EXPECT_LE(grid->geometry().bottom(), bar->toolbar()->geometry().top());

    const auto left = BarButtons(stack.bar()->leftItems());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0]->icon().isNull()) << "the back arrow shows";
    auto right = BarButtons(stack.bar()->rightItems());
    ASSERT_EQ(right.size(), 2u);
    for (QToolButton* segment : right)
        EXPECT_FALSE(segment->icon().isNull());
    EXPECT_FALSE(right[0]->isEnabled());
    EXPECT_FALSE(right[1]->isEnabled());

    GridwellFile& file = *sheet->controller().file();
    std::string before;
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &before), kResultOk);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(file, "B2", "7"), kResultOk);
    std::string typed; // as the cell's format shows it
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &typed), kResultOk);
    ASSERT_NE(typed, before);
    sheet->updateUndoRedoSelector();
    right = BarButtons(stack.bar()->rightItems());
    ASSERT_EQ(right.size(), 2u);
    EXPECT_TRUE(right[0]->isEnabled());
    EXPECT_FALSE(right[1]->isEnabled());

    const size_t refreshes = std::count(sheet->documentView().log.begin(),
                                        sheet->documentView().log.end(), "updateAfterUndoRedo");
    right[0]->click();
    std::string text;
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
    EXPECT_EQ(text, before);
    EXPECT_EQ(std::count(sheet->documentView().log.begin(), sheet->documentView().log.end(),
                         "updateAfterUndoRedo"),
              refreshes + 1);
    right = BarButtons(stack.bar()->rightItems());
    ASSERT_EQ(right.size(), 2u);
    EXPECT_FALSE(right[0]->isEnabled());
    EXPECT_TRUE(right[1]->isEnabled());

    right[1]->click();
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
    EXPECT_EQ(text, typed);
    right = BarButtons(stack.bar()->rightItems());
    EXPECT_TRUE(right[0]->isEnabled());
    EXPECT_FALSE(right[1]->isEnabled());
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// Full-screen mode hides the toolbar and the navigation bar and shows the grid's exit button; a
// press on the button brings both bars back and hides it again.
TEST_F(GridwellScreenCorpus, ExitButtonLeavesFullScreen) {
    const std::string path = w.home + "/Documents/Sample.xls";
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    FixedDeviceProfile device;
    services.controller.device = &device;
    ScreenFactory made;
    RegisterGridwellScreens(made, services);
    NavigationStack stack(device);
    stack.resize(320, 480);
    stack.show();
    std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(made, path, 0);
    auto* sheet = dynamic_cast<GridwellScreen*>(screen.get());
    ASSERT_NE(sheet, nullptr);
    stack.Push(std::move(screen), false);
    ASSERT_TRUE(PumpUntil([&] { return !sheet->loading(); }));
    GridwellView* grid = sheet->gridView()->sheetView();
    controls::BMPopupToolbarView* bar = sheet->popupToolbarView();

    sheet->enterFullscreenMode();
    grid->animations().finishAll();
    EXPECT_TRUE(sheet->inFullScreenMode());
    EXPECT_TRUE(bar->toolbarHidden());
    EXPECT_TRUE(stack.NavigationBar().hidden);
    EXPECT_EQ(grid->alphaOf(grid->exitFullScreenButton()), 1);

    grid->exitFullScreenButton()->click();
    EXPECT_FALSE(sheet->inFullScreenMode());
    EXPECT_FALSE(bar->toolbarHidden());
    EXPECT_FALSE(stack.NavigationBar().hidden);
    EXPECT_EQ(grid->alphaOf(grid->exitFullScreenButton()), 0);
    EXPECT_FALSE(grid->exitFullScreenButton()->isVisibleTo(grid));
}

struct GridwellScreenWide : GridwellScreenCorpus {};

// A workbook wider than the engine opens in the screen with what fits: the grid replaces the
// spinner, and the alert that comes with it names the columns left out and says the workbook is
// read-only; a save then says the same and leaves the file as it was.
TEST_F(GridwellScreenWide, AWorkbookThatLeftColumnsOutOpensReadOnlyAndSaysWhich) {
    const std::string path = w.home + "/Documents/Wide.xlsx";
    ASSERT_TRUE(gridwell_driver::WriteWideWorkbook(path));
    std::ifstream in(path, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(in), {});
    std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(factory, path, 0);
    GridwellScreen* grid = Shown(screen);
    ASSERT_NE(grid, nullptr);
    grid->DidAppear();
    ASSERT_TRUE(PumpUntil([&] { return !grid->loading(); }));
    ASSERT_EQ(grid->controller().state(), State::kOpen);
    EXPECT_EQ(grid->documentView().log.front(), "replaceSpinner");
    EXPECT_NE(grid->gridView(), nullptr);
    ASSERT_EQ(w.alerts.Alerts().size(), 1u);
    const AlertRequest shown = *w.Last();
    EXPECT_EQ(shown.tag, kGridwellTagCellsLeftOut);
    EXPECT_EQ(shown.title, "Read Only");
    EXPECT_NE(shown.message.find("columns IW to KY of sheet \u201CWide\u201D"), std::string::npos)
        << shown.message;
    EXPECT_NE(shown.message.find("read-only"), std::string::npos) << shown.message;
    EXPECT_EQ(shown.message.find("0x"), std::string::npos) << shown.message;

    EXPECT_EQ(grid->controller().saveDocument(), kResultOk);
    ASSERT_EQ(w.alerts.Alerts().size(), 2u);
    EXPECT_EQ(w.Last()->tag, kGridwellTagCellsLeftOut);
    EXPECT_EQ(grid->controller().state(), State::kOpen);
    grid->controller().forceCloseDocument();
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);
}

} // namespace test_gridwell_screen
