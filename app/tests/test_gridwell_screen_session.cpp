// A session of the spreadsheet screen in the application, offscreen, over two processes: the
// first opens a copy of a password workbook through the viewer selector, the password typed into
// the screen's dialog, types 42 into a cell under the file lock and closes the window; a
// password-protected workbook is closed at the end rather than suspended, so the window stays
// while the unsaved-changes sheet asks, and its Save gets a click and ends the program. The
// second starts on the same home, opens the workbook again, asks for the password again and shows
// the 42, and the back button closes it without a question. Python's xlrd (after
// msoffcrypto-tool takes the password off) reads the 42, and so
// does LibreOffice: soffice takes no password on its command line, so it converts the copy that
// msoffcrypto-tool decrypted to CSV, in one run under a profile of its own. A frozen workbook
// goes through zoom, scroll, edit, undo, redo and save in the same way, and is photographed on an
// X server of its own against ostx's drawing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appbase/home.h"
#include "appbase/preferences.h"
#include "app/files/text-entry-screen.h"
#include "app/sheet/grid/gridwell-view-layout.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/grid/selection-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/sheet-grid-tile.h"
#include "app/shell/app-delegate.h"
#include "app/shell/lifecycle.h"
#include "app/shell/tab-bar.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qsettings-user-defaults.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_screen_session {

namespace fs = std::filesystem;
using State = GridwellDocumentViewController::State;

constexpr const char kPassword[] = "password";

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The application on `root`, with only the spreadsheet screen registered and its scratch
/// folders under root/scratch.
struct Application {
    explicit Application(const std::string& root) {
        app_test::EnsureQtApp();
        ScratchSetRoot((root + "/scratch").c_str());
        EXPECT_EQ(ResolveAppHome(root.c_str(), &home), kResultOk);
        AppDelegateOptions options;
        options.home = home;
        options.registerScreens = [](const ShellServices& services) {
            RegisterGridwellScreens(*services.factory, services);
        };
        delegate = std::make_unique<OstraneAppDelegate>(std::move(options));
        lifecycle = std::make_unique<LifecycleAdapter>(*delegate);
        lifecycle->Start({});
        delegate->Window()->show();
    }
    ~Application() {
        lifecycle.reset();
        delegate.reset();
        ScratchSetRoot(nullptr);
    }
    NavigationStack& Stack() const { return *delegate->RootViewController()->SelectedStack(); }
    GridwellScreen* Sheet() const { return dynamic_cast<GridwellScreen*>(Stack().Top()); }
    /// Types the password into the screen's dialog and presses Return.
    void TypePassword() const {
        ASSERT_TRUE(PumpUntil(
            [this] { return dynamic_cast<TextEntryViewController*>(Stack().Modal()) != nullptr; }));
        auto* prompt = dynamic_cast<TextEntryViewController*>(Stack().Modal());
        EXPECT_EQ(prompt->tag(), kGridwellTagPasswordDialog);
        QTest::keyClicks(prompt->textField(), kPassword);
        QTest::keyClick(prompt->textField(), Qt::Key_Return);
        ASSERT_TRUE(PumpUntil([this] { return Sheet() != nullptr && !Sheet()->loading(); }));
        ASSERT_EQ(Sheet()->controller().state(), State::kOpen);
    }

    AppHome home;
    std::unique_ptr<OstraneAppDelegate> delegate;
    std::unique_ptr<LifecycleAdapter> lifecycle;
};

/// The bar buttons of one of the navigation bar's item rows, in order.
std::vector<QToolButton*> BarButtons(QHBoxLayout* row) {
    std::vector<QToolButton*> buttons;
    for (int i = 0; i < row->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(row->itemAt(i)->widget()))
            buttons.push_back(button);
    return buttons;
}

/// A wheel turn of `notches` over the middle of `target` (Ctrl held: a zoom).
void Wheel(QWidget* target, double notches, Qt::KeyboardModifiers modifiers) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(),
                      QPoint(0, int(std::lround(notches * 120))), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

/// The frozen workbook's steps. "zoom": opened at zoom 1, Ctrl+wheel zooms to 2, the wheel
/// scrolls, 7 goes into B2 (through the file object: typing into cells comes with the grid
/// keyboard, and the screen is told as the keyboard will tell it), the undo and redo segments
/// are clicked, then the back arrow and the close sheet's Save. "reopen": the next start opens
/// the workbook at zoom 2 with the 7 in it.
void RunZoomStep(Application& app, const std::string& step) {
    const std::string path = app.home.documents + "/Frozen.xls";
    app.Stack().Push(DocumentViewerSelector::getViewerForFile(app.delegate->Factory(), path, 0),
                     false);
    ASSERT_NE(app.Sheet(), nullptr);
    QPointer<GridwellScreen> sheet = app.Sheet();
    ASSERT_TRUE(PumpUntil([&] { return !sheet->loading(); }));
    ASSERT_EQ(sheet->controller().state(), State::kOpen);
    GridwellView* grid = sheet->gridView()->sheetView();
    GridwellFile& file = *sheet->controller().file();
    std::string text;
    if (step == "reopen") {
        EXPECT_NEAR(grid->zoomScale(), 2.0, 0.01);
        EXPECT_NEAR(grid->gridScrollView()->maximumZoomScale() * grid->zoomScale(), 4.0, 0.01);
        ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
        EXPECT_EQ(text, "7");
        app.delegate->WillTerminate();
        return;
    }
    EXPECT_EQ(grid->zoomScale(), 1.0);
    // The file's frozen panes show.
    EXPECT_TRUE(grid->isFreezingPanes());
    QWidget* port = grid->gridScrollView()->viewport();
    Wheel(port, std::log(2.0) / std::log(1.1), Qt::ControlModifier);
    ASSERT_TRUE(PumpUntil([&] { return std::fabs(grid->zoomScale() - 2.0) < 0.01; }));
    const QPointF before = grid->contentOffset();
    Wheel(port, -3, Qt::NoModifier);
    ASSERT_TRUE(PumpUntil([&] { return grid->contentOffset().y() > before.y(); }));

    ASSERT_EQ(gridwell_driver::TypeIntoCell(file, "B2", "7"), kResultOk);
    sheet->updateUndoRedoSelector();
    auto right = BarButtons(app.Stack().bar()->rightItems());
    ASSERT_EQ(right.size(), 2u);
    ASSERT_TRUE(right[0]->isEnabled());
    QTest::mouseClick(right[0], Qt::LeftButton);
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
    EXPECT_EQ(text, "");
    right = BarButtons(app.Stack().bar()->rightItems());
    ASSERT_EQ(right.size(), 2u);
    ASSERT_TRUE(right[1]->isEnabled());
    QTest::mouseClick(right[1], Qt::LeftButton);
    ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
    EXPECT_EQ(text, "7");

    const auto left = BarButtons(app.Stack().bar()->leftItems());
    ASSERT_EQ(left.size(), 1u);
    QTest::mouseClick(left[0], Qt::LeftButton);
    QPushButton* save = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (QMessageBox* box : app.delegate->Window()->findChildren<QMessageBox*>())
            for (QAbstractButton* button : box->buttons())
                if (box->isVisible() && button->text() == QStringLiteral("Save"))
                    save = qobject_cast<QPushButton*>(button);
        return save != nullptr;
    }));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return sheet.isNull(); }));
    app.delegate->WillTerminate();
}

/// Under an X server: the frozen workbook opened in the application's window, its tiles drawn,
/// the overlays hidden, and the screen photographed from the root window. The headers and the
/// formula bar sit where the layout function puts them, and the grid area of the picture is what
/// `ostx sheet render` draws of the same region, pixel for pixel, the frozen panes included.
void RunShotStep(Application& app) {
    const std::string path = app.home.documents + "/Frozen.xls";
    app.Stack().Push(DocumentViewerSelector::getViewerForFile(app.delegate->Factory(), path, 0),
                     false);
    ASSERT_NE(app.Sheet(), nullptr);
    QPointer<GridwellScreen> sheet = app.Sheet();
    ASSERT_TRUE(PumpUntil([&] { return !sheet->loading(); }));
    GridwellDocumentView* half = sheet->gridView();
    GridwellView* grid = half->sheetView();
    ASSERT_TRUE(grid->isFreezingPanes());
    ASSERT_EQ(grid->zoomScale(), 1.0);
    for (const int tag : {kSelectionViewTag, kFreezePane1SelectionViewTag,
                          kFreezePane2SelectionViewTag, kFreezePane3SelectionViewTag})
        half->selectionView(tag)->setHidden(true);
    for (const int tag : {kGridwellViewTagVerticalBorder, kGridwellViewTagHorizontalBorder})
        if (QWidget* border = GridwellViewWithTag(grid, tag))
            border->hide();
    grid->verticalScrollbar()->hide();
    grid->horizontalScrollbar()->hide();
    // Every visible tile drawn and faded in.
    ASSERT_TRUE(PumpUntil([&] {
        bool done = true;
        for (grid::TiledScrollView* v :
             {grid->gridScrollView(), grid->freezePane1GridScrollView(),
              grid->freezePane2GridScrollView(), grid->freezePane3GridScrollView()}) {
            if (!grid->inViewTree(v) && v != grid->gridScrollView())
                continue;
            for (const grid::TilePtr& t : v->visibleTiles()) {
                auto* tile = static_cast<SheetGridTile*>(t.get());
                done = done && tile->pBackingCanvas() != nullptr && !tile->isDirty();
            }
        }
        return done;
    }));
    grid->animations().finishAll();
    QTest::qWait(int(SheetGridTile::kFadeInTime.count()) + 500);

    // The parts at the layout function's frames, on the screen.
    const GridwellLayout l = LayOutGridwellView(grid->layoutInput());
    const struct {
        const char* name;
        QWidget* part;
        QRectF frame;
    } parts[] = {{"formula bar", grid->formulaBar(), l.formulaBar},
                 {"column header", grid->columnHeaderView(), l.columnHeader},
                 {"row header", grid->rowHeaderView(), l.rowHeader},
                 {"grid", grid->gridScrollView(), l.grid}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        const QRect shown(p.part->mapToGlobal(QPoint(0, 0)), p.part->size());
        const QRect laid(grid->mapToGlobal(p.frame.topLeft().toPoint()), p.frame.size().toSize());
        EXPECT_EQ(laid, shown);
        EXPECT_TRUE(p.part->isVisible());
    }

    const std::string shot = app.home.root + "/window.png";
    const auto grabbed = testsupport::Run({"import", "-window", "root", shot}, 60);
    ASSERT_EQ(grabbed.status, 0) << grabbed.err;
    QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    screen = screen.convertToFormat(QImage::Format_RGB32);

    // The grid area: right of the row header and under the column header, to the grid's end
    // within the view (the grid reaches a point past the view's right and bottom edges).
    const QPointF topLeft(l.rowHeader.right(), l.columnHeader.bottom());
    const QRect area = QRectF(topLeft, l.grid.bottomRight()).toRect().intersected(grid->rect());
    const QPoint origin = grid->mapToGlobal(area.topLeft());
    const QPointF c = grid->freezePane1ContentOffset();
    const QPointF e = grid->freezePane1ExtentOffset();
    const QPointF o = grid->contentOffset();
    const int fw = int(e.x() - c.x()), fh = int(e.y() - c.y());
    const std::string expected = app.home.root + "/expected.png";
    const auto run =
        testsupport::Run({OSTX_OSTX, "sheet", "render", path, expected, "--dpi",
                          std::to_string(GridwellDpi(1.0, 1.0)), "--at", "0,0", "--size",
                          std::to_string(int(o.x()) + area.width()) + "x" +
                              std::to_string(int(o.y()) + area.height())},
                         120);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage whole(QString::fromStdString(expected));
    ASSERT_FALSE(whole.isNull());
    whole = whole.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const int sx = x < fw ? int(c.x()) + x : int(o.x()) + x;
            const int sy = y < fh ? int(c.y()) + y : int(o.y()) + y;
            differing += (screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF) !=
                         (whole.pixel(sx, sy) & 0xFFFFFF);
        }
    }
    EXPECT_EQ(differing, 0) << "frozen " << fw << "x" << fh << " at " << c.x() << "," << c.y()
                            << ", offset " << o.x() << "," << o.y() << ", area at " << origin.x()
                            << "," << origin.y();
    app.delegate->WillTerminate();
}

// The children: run by the parent test with the home and the step.
TEST(GridwellScreenSessionCorpusPeer, DISABLED_Step) {
    const char* root = std::getenv("GRIDWELL_SESSION_HOME");
    const char* step = std::getenv("GRIDWELL_SESSION_STEP");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(step, nullptr);
    Application app(root);
    if (std::string(step) == "shot") {
        RunShotStep(app);
        return;
    }
    if (std::string(step) == "zoom" || std::string(step) == "reopen") {
        RunZoomStep(app, step);
        return;
    }
    if (std::string(step) == "edit") {
        const std::string path = app.home.documents + "/Locked.xls";
        app.Stack().Push(DocumentViewerSelector::getViewerForFile(app.delegate->Factory(), path, 0),
                         false);
        ASSERT_NE(app.Sheet(), nullptr);
        app.TypePassword();
        GridwellFile& file = *app.Sheet()->controller().file();
        ASSERT_EQ(gridwell_driver::TypeIntoCell(file, "B2", "42"), kResultOk);
        std::string text;
        ASSERT_EQ(gridwell_driver::CellValue(file, "B2", &text), kResultOk);
        EXPECT_EQ(text, "42");
        // Closing the window asks first: the window stays while the unsaved-changes sheet is
        // up, and its Save writes the workbook and ends the program.
        QPointer<GridwellScreen> sheet = app.Sheet();
        EXPECT_FALSE(app.delegate->Window()->close());
        EXPECT_TRUE(app.lifecycle->Asking());
        QPushButton* save = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            for (QMessageBox* box : app.delegate->Window()->findChildren<QMessageBox*>())
                for (QAbstractButton* button : box->buttons())
                    if (box->isVisible() && button->text() == QStringLiteral("Save"))
                        save = qobject_cast<QPushButton*>(button);
            return save != nullptr;
        }));
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return app.lifecycle->Quitting(); }));
        EXPECT_TRUE(sheet.isNull());
        return;
    }
    // The next start: the workbook opens again, the password is asked again, the edit is in it.
    const std::string path = app.home.documents + "/Locked.xls";
    app.Stack().Push(DocumentViewerSelector::getViewerForFile(app.delegate->Factory(), path, 0),
                     false);
    ASSERT_NE(app.Sheet(), nullptr);
    QPointer<GridwellScreen> sheet = app.Sheet();
    app.TypePassword();
    std::string text;
    ASSERT_EQ(gridwell_driver::CellValue(*sheet->controller().file(), "B2", &text), kResultOk);
    EXPECT_EQ(text, "42");
    EXPECT_FALSE(sheet->controller().hasUnsavedChanges());
    // Back: nothing to ask, the screen leaves the stack.
    const std::vector<BarItem> left = sheet->LeftBarItems();
    ASSERT_EQ(left.size(), 1u);
    left[0].action();
    ASSERT_TRUE(PumpUntil([&] { return sheet.isNull(); }));
    for (QMessageBox* box : app.delegate->Window()->findChildren<QMessageBox*>())
        EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
    app.delegate->WillTerminate();
}

int RunStep(const std::string& root, const char* step, bool onX = false) {
    // xvfb-run is a script: the test binary is named by its path, not as /proc/self/exe.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("GRIDWELL_SESSION_HOME", root.c_str(), 1);
        ::setenv("GRIDWELL_SESSION_STEP", step, 1);
        if (onX) {
            // A real window on an X server of its own. The platform's D-Bus client keeps one
            // buffer to the end, which the leak check would count against the test.
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            const std::string suppressions = root + "/lsan.supp";
            std::ofstream(suppressions) << "leak:libdbus-1.so\n";
            ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
            const std::string runtime = root + "/runtime";
            ::mkdir(runtime.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self.c_str(),
                     "--gtest_also_run_disabled_tests",
                     "--gtest_filter=GridwellScreenSessionCorpusPeer.DISABLED_Step", nullptr);
            ::_exit(127);
        }
        ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
                "--gtest_filter=GridwellScreenSessionCorpusPeer.DISABLED_Step", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

/// The sheet records left in the home's settings file.
std::string SheetRecords(const std::string& root) {
    std::string lines;
    std::istringstream in(ReadAll(root + "/preferences.ini"));
    for (std::string line; std::getline(in, line);)
        if (line.find("kOSTXSuspendedSheet.") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// argv: the saved workbook, its password, where to write the decrypted copy.
constexpr const char kReadCell[] = R"PY(
import io, sys, msoffcrypto, xlrd
with open(sys.argv[1], 'rb') as f:
    office = msoffcrypto.OfficeFile(f)
    encrypted = office.is_encrypted()
    plain = io.BytesIO()
    if encrypted:
        office.load_key(password=sys.argv[2])
        office.decrypt(plain)
    else:
        f.seek(0)
        plain.write(f.read())
with open(sys.argv[3], 'wb') as out:
    out.write(plain.getvalue())
book = xlrd.open_workbook(file_contents=plain.getvalue())
print('encrypted' if encrypted else 'plain', repr(book.sheet_by_index(0).cell_value(1, 1)))
)PY";

/// The field at `row` and `column` (from 0) of plain CSV text with no quoted commas or line
/// breaks before it; empty when there is none.
std::string CsvCell(const std::string& csv, size_t row, size_t column) {
    std::istringstream lines(csv);
    std::string line;
    for (size_t r = 0; r <= row; ++r)
        if (!std::getline(lines, line))
            return "";
    std::istringstream fields(line);
    std::string field;
    for (size_t c = 0; c <= column; ++c)
        if (!std::getline(fields, field, ','))
            return "";
    return field;
}

TEST(GridwellScreenSessionCorpusPeer, PasswordWorkbookEditedSavedAtTheWindowsCloseAndReopened) {
    testsupport::ScopedDir dir;
    const std::string root = dir.path().string();
    fs::create_directories(root + "/Documents");
    const std::string path = root + "/Documents/Locked.xls";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/password.xls"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    const std::string original = ReadAll(path);
    {
        QSettingsUserDefaults prefs(root + "/preferences.ini");
        prefs.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        prefs.Set(kPrefShowGettingStarted, PropertyValue(false));
        ASSERT_TRUE(prefs.Synchronize());
    }

    // Neither the end of the first run nor the second leaves a record or a scratch folder of
    // the workbook (its journal would hold the typed cells in the clear).
    const auto nothingLeft = [&root] {
        EXPECT_EQ(SheetRecords(root), "");
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root + "/scratch", ec))
            EXPECT_EQ(entry.path().filename().string().rfind("gdw_", 0), std::string::npos)
                << entry.path();
    };
    int status = RunStep(root, "edit");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Saved at the close: the file took the edit.
    const std::string saved = ReadAll(path);
    EXPECT_NE(saved, original);
    nothingLeft();

    status = RunStep(root, "reopen-locked");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadAll(path), saved);
    nothingLeft();

    const std::string script = root + "/read.py";
    std::ofstream(script) << kReadCell;
    const std::string plain = root + "/Decrypted.xls";
    const auto read = testsupport::Run({"/usr/bin/python3", script, path, kPassword, plain}, 60);
    ASSERT_EQ(read.status, 0) << read.err;
    // The saved workbook keeps its password and holds the typed number.
    EXPECT_EQ(read.out, "encrypted 42.0\n");

    // LibreOffice's CSV of the first sheet (the filter's last option picks it) has 42 in B2.
    const std::string csvDir = root + "/csv";
    const auto converted = testsupport::SofficeConvert(
        root, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,1",
        csvDir, {plain});
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    std::vector<fs::path> csvs;
    for (const auto& entry : fs::directory_iterator(csvDir))
        csvs.push_back(entry.path());
    ASSERT_EQ(csvs.size(), 1u) << converted.out;
    EXPECT_EQ(CsvCell(ReadAll(csvs[0].string()), 1, 1), "42") << ReadAll(csvs[0].string());
}

// The frozen workbook in the application's window under an X server: the picture's grid area is
// what ostx draws, and the headers and formula bar sit at the layout function's frames. The
// picture stays in the test's folder as gridwell-frozen-window.png.
TEST(GridwellScreenSessionCorpusPeer, FrozenWorkbookOnScreenIsWhatOstxDraws) {
    testsupport::ScopedDir dir;
    const std::string root = dir.path().string();
    fs::create_directories(root + "/Documents");
    const std::string path = root + "/Documents/Frozen.xls";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/12561-1.xls"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        QSettingsUserDefaults prefs(root + "/preferences.ini");
        prefs.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        prefs.Set(kPrefShowGettingStarted, PropertyValue(false));
        ASSERT_TRUE(prefs.Synchronize());
    }
    const int status = RunStep(root, "shot", true);
    std::error_code ignored;
    fs::copy_file(root + "/window.png", fs::current_path() / "gridwell-frozen-window.png",
                  fs::copy_options::overwrite_existing, ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A frozen workbook with merged and wrapped cells, zoomed, scrolled, edited, undone, redone and
// saved through the back arrow; Python's xlrd and LibreOffice read the 7, and the next start
// opens at the zoom the first left.
TEST(GridwellScreenSessionCorpusPeer, ZoomedEditSavedAndNextStartKeepsTheZoom) {
    testsupport::ScopedDir dir;
    const std::string root = dir.path().string();
    fs::create_directories(root + "/Documents");
    const std::string path = root + "/Documents/Frozen.xls";
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/12561-1.xls"), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        QSettingsUserDefaults prefs(root + "/preferences.ini");
        prefs.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        prefs.Set(kPrefShowGettingStarted, PropertyValue(false));
        ASSERT_TRUE(prefs.Synchronize());
    }
    int status = RunStep(root, "zoom");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto read = testsupport::Run(
        {"/usr/bin/python3", "-c",
         "import sys, xlrd; print(repr(xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)"
         ".cell_value(1, 1)))",
         path},
        60);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "7.0\n");
    const std::string csvDir = root + "/csv";
    const auto converted = testsupport::SofficeConvert(
        root, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,1",
        csvDir, {path});
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    std::vector<fs::path> csvs;
    for (const auto& entry : fs::directory_iterator(csvDir))
        csvs.push_back(entry.path());
    ASSERT_EQ(csvs.size(), 1u) << converted.out;
    EXPECT_EQ(CsvCell(ReadAll(csvs[0].string()), 1, 1), "7") << ReadAll(csvs[0].string());

    status = RunStep(root, "reopen");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace test_gridwell_screen_session
