// The application's window: a scripted session on the offscreen platform (open a folder, sort
// by size, mark two files, delete them: gone from the disk and from the index as the sqlite3
// tool reads it), and the program itself under its own X server, photographed and compared
// with a golden picture.
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-cell.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/rounded-corner-button.h"
#include "ostrane-window-shot.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <sys/time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace app_shell_test {

namespace fs = std::filesystem;

// Builds a small documents folder with known files and dates, then checks the application against
// it. The first test runs the shell inside the test process and clicks its widgets, taking each
// expected value from the disk or from a separate sqlite3 process rather than from the shell
// itself. The second starts the program as a process of its own, so whatever it should know must
// be in the home's files before the start. Both lean on these four documents, laid down twice
// under the same names, so that a deletion in the folder can be told from one at the top.
const char* const kCorpusFiles[] = {"crypto/inputs/plain.doc", "crypto/outputs/example.xlsx",
                                    "poi/xmldsign/hello-world-signed.pptx",
                                    "poi/document/simple_image.png"};

/// Copies of corpus documents at the top and in "Folder", with fixed dates.
void FillHome(const std::string& documents) {
    fs::create_directories(documents + "/Folder");
    // Each document is a day younger than the one before it: plain.doc gets 1700000000,
    // example.xlsx 1700086400, and simple_image.png, the last, 1700259200. Both copies of a
    // document share one date.
    long when = 1700000000;
    for (const char* relative : kCorpusFiles) {
        const std::string name = fs::path(relative).filename().string();
        for (const std::string& folder : {documents, documents + "/Folder"}) {
            const std::string target = folder + "/" + name;
            fs::copy_file(testsupport::CorpusPath(relative), target,
                          fs::copy_options::overwrite_existing);
            struct timeval times[2] = {{when, 0}, {when, 0}};
            ::utimes(target.c_str(), times);
        }
        when += 86400;
    }
    // Set last, because copying files into the folder changes the folder's own modification time.
    // The value is later than that of every document.
    struct timeval times[2] = {{1700500000, 0}, {1700500000, 0}};
    ::utimes((documents + "/Folder").c_str(), times);
}

// Only paths are put together here; nothing is created on disk. FillHome has to make the documents
// folder.
AppHome HomeIn(const std::string& root) {
    AppHome home;
    home.root = root;
    home.documents = root + "/" + kHomeDocumentsName;
    home.preferencesFile = root + "/" + kHomePreferencesName;
    home.named = true;
    return home;
}

// Reads the index through the command line tool, so the answer is what was really committed to the
// file. The tool waits up to 10000 ms for a lock, as the application may be writing at the same
// time. A failed run is recorded as a test failure and whatever was printed is still parsed. Being
// a set, the result counts a path as 0 or 1, even if rows repeat.
std::set<std::string> IndexedPaths(const std::string& db) {
    const auto run = testsupport::Run(
        {"sqlite3", "-cmd", ".timeout 10000", db, "SELECT file_path FROM file_list;"}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> out;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.insert(line);
    return out;
}

// The text must match exactly, and hidden buttons are passed over. A button counts as visible only
// when its parents are shown too, so the window must be shown first. Returns null when nothing
// matches; callers assert on that before clicking.
template <class Button> Button* ButtonTitled(QWidget* in, const QString& text) {
    for (Button* b : in->findChildren<Button*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// The click goes to the viewport, in whose coordinates the row's rectangle is taken. The events
// are then processed, so that work queued by the click is done before the caller looks at the
// result.
void ClickRow(FileBrowserScreen* browser, int row) {
    const QRect rect = browser->RowRect(row);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 120, rect.center().y()));
    QApplication::processEvents();
}

TEST(OstraneSessionCorpusPeer, OpenSortMarkAndDelete) {
    app_test::EnsureQtApp();
    // A static switch: it holds for every cell in this process, not just for this test. Without
    // animations the state after a click can be checked at once.
    FileCell::SetAnimationsEnabled(false);
    testsupport::ScopedDir dir;
    const AppHome home = HomeIn(dir.str());
    // The documents must be in place before the launch, since the first list and the index are
    // made from them.
    FillHome(home.documents);
    AppDelegateOptions options;
    options.home = home;
    OstraneAppDelegate shell(std::move(options));
    ASSERT_TRUE(shell.DidFinishLaunching());
    QWidget* window = shell.Window();
    EXPECT_EQ(window->windowTitle(), "Ostrane");
    EXPECT_EQ(window->size(),
              QSize(OstraneAppDelegate::kWindowWidth, OstraneAppDelegate::kWindowHeight));
    window->show();
    QApplication::processEvents();
    NavigationStack* stack = shell.RootViewController()->SelectedStack();
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->Depth(), 1u);
    auto* root = dynamic_cast<FileBrowserScreen*>(stack->ScreenAt(0));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ScreenTitle(), "Documents");
    // Four documents and "Folder". The .hidden directory, where the index lives, must not get a
    // row; it would make six.
    ASSERT_EQ(root->RowCount(), 5);
    // By name: the folder among the files, case aside.
    EXPECT_EQ(root->CellForRow(0)->fileCellView()->titleLabel()->text(), "example.xlsx");
    EXPECT_EQ(root->CellForRow(1)->fileCellView()->titleLabel()->text(), "Folder");

    // Row 1 is "Folder", as just checked; a click on a folder pushes a second browser onto the
    // same stack.
    ClickRow(root, 1);
    ASSERT_EQ(stack->Depth(), 2u);
    auto* folder = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->ScreenTitle(), "Folder");
    ASSERT_EQ(folder->RowCount(), 4);

    // Sort by size: the toolbar's first button opens the sheet; "Size" answers it.
    QApplication::processEvents();
    const auto toolButtons = stack->toolbar()->findChildren<QToolButton*>();
    ASSERT_FALSE(toolButtons.empty());
    QTest::mouseClick(toolButtons.front(), Qt::LeftButton);
    QApplication::processEvents();
    QMessageBox* sheet = window->findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    QAbstractButton* size = ButtonTitled<QAbstractButton>(sheet, "Size");
    ASSERT_NE(size, nullptr);
    QTest::mouseClick(size, Qt::LeftButton);
    QApplication::processEvents();
    // The choice must reach the stored defaults as well as the open list.
    EXPECT_EQ(shell.Services().defaults->GetInt("Local File System Data Source Sort Type"), 2);
    // The expected order comes from the real sizes on disk, so a changed corpus needs no new
    // numbers here. Pairs sort by size first and by name on equal sizes, smallest first.
    std::vector<std::pair<uintmax_t, std::string>> bySize;
    for (const char* relative : kCorpusFiles) {
        const std::string name = fs::path(relative).filename().string();
        bySize.emplace_back(fs::file_size(home.documents + "/Folder/" + name), name);
    }
    std::sort(bySize.begin(), bySize.end());
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(folder->CellForRow(row)->fileCellView()->titleLabel()->text().toStdString(),
                  bySize[size_t(row)].second);

    // The index knows the folder's files (the first start indexes, the list's run adds).
    const std::string db = home.documents + "/.hidden/search.db";
    // Up to 100 waits of 50 ms, about 5 seconds plus the time of the sqlite3 runs. QTest::qWait
    // keeps the event loop going meanwhile. Paths in the index are relative to the directory of
    // search.db: from Documents/.hidden, "../Folder/plain.doc" leads to
    // Documents/Folder/plain.doc.
    for (int i = 0; i < 100 && IndexedPaths(db).count("../Folder/" + bySize[0].second) == 0; ++i)
        QTest::qWait(50);
    ASSERT_EQ(IndexedPaths(db).count("../Folder/" + bySize[0].second), 1u);

    // The list's indexing run ends before the deletion, so that it cannot add a row back for
    // a file it saw just before the file went.
    auto* local = dynamic_cast<LocalFileBrowserViewController*>(&folder->Controller());
    ASSERT_NE(local, nullptr);
    local->JoinIndexing();

    // Edit, mark the two smallest, delete.
    QToolButton* edit = ButtonTitled<QToolButton>(stack->bar(), "Edit");
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    QApplication::processEvents();
    // In edit mode a click marks the row instead of opening the file. Rows 0 and 1 are bySize[0]
    // and bySize[1], as the list is still sorted by size.
    ClickRow(folder, 0);
    ClickRow(folder, 1);
    EXPECT_TRUE(folder->CellForRow(0)->cellSelected());
    EXPECT_TRUE(folder->CellForRow(1)->cellSelected());
    QApplication::processEvents();
    auto* remove = stack->toolbar()->findChild<RecessedRoundedButton*>();
    ASSERT_NE(remove, nullptr);
    // The title counts the marked rows. A missing title becomes an empty string, and so an
    // ordinary failed comparison.
    EXPECT_EQ(remove->titleForState(0).value_or(QString()), "Delete (2)");
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_EQ(folder->RowCount(), 2);
    // With four files, i takes 0 and 1: entries 0 and 1 must be gone, entries 2 and 3 must remain.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(fs::exists(home.documents + "/Folder/" + bySize[size_t(i)].second));
        EXPECT_TRUE(fs::exists(home.documents + "/Folder/" + bySize[size_t(i + 2)].second));
    }
    const std::set<std::string> indexed = IndexedPaths(db);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(indexed.count("../Folder/" + bySize[size_t(i)].second), i < 2 ? 0u : 1u)
            << bySize[size_t(i)].second;
    // The copies at the top are untouched.
    EXPECT_EQ(indexed.count("../" + bySize[0].second), 1u);
}

// Golden pictures are read from the source tree, so the working directory of the run does not
// matter.
std::string GoldenPath(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + name;
}

TEST(OstraneWindowCorpusPeer, StartsOnItsHomeAndMatchesTheGolden) {
    testsupport::ScopedDir dir;
    // The home is a subfolder, which keeps the screenshot out of the tree the program works on.
    const std::string homeRoot = dir / "home";
    FillHome(homeRoot + "/Documents");
    {
        // Not a first start: the samples (copied with the time of the copy) are not offered.
        QSettingsUserDefaults defaults(HomeIn(homeRoot).preferencesFile);
        defaults.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
        // Nor the getting-started wizard, seen at an earlier start.
        defaults.Set(kPrefShowGettingStarted, PropertyValue(false));
    }
    const std::string shot = dir / "window.png";
    const auto run = app_test::ShootOstraneWindow(homeRoot, dir.str(), shot, {}, 2);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(shot));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(),
              QSize(OstraneAppDelegate::kWindowWidth, OstraneAppDelegate::kWindowHeight));
    // The first start made the index and left the preferences.
    EXPECT_TRUE(fs::exists(homeRoot + "/Documents/.hidden/search.db"));
    // RGB32 has four bytes to a pixel, which is what allows the cast to uint32_t below and turns
    // bytesPerLine / 4 into a row length in pixels. The view points into rgb, so rgb must outlive
    // the comparison.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        GoldenPath("ostrane-window.png"), (fs::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << result.written;
    ASSERT_TRUE(result.sameSize);
    // One pixel in 500 may differ, or 0.2 percent: a picture of 1000 by 500 would be allowed 1000
    // differing pixels.
    EXPECT_LE(result.differences, picture.width() * picture.height() / 500)
        << "first at " << result.firstX << "," << result.firstY << "; drawn: " << result.written;
}

} // namespace app_shell_test
