// The application offscreen with the desktop, recents and settings tabs registered as the
// program registers them: the tabs are there, a desktop's folder and the settings draw as their
// golden pictures, and a pin made in Recents is in the settings file python3 reads after
// quitting.
#include "appbase/home.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/recent-file-browser.h"
#include "app/files/settings-screens.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/shell/tab-screens.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tab_screens_session_test {

namespace fs = std::filesystem;

/// Lets the bars' rebuilt buttons show (they are shown after the event that made them).
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

int TabIndex(TabBarController& tabs, int tag) {
    for (int i = 0; i < tabs.Count(); ++i)
        if (tabs.TagAt(i) == tag)
            return i;
    return -1;
}

testsupport::GoldenResult Compare(QWidget& widget, const char* golden) {
    const QImage rgb = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + golden,
        (fs::current_path() / "app-golden-out").string());
}

TEST(TabScreensSessionCorpusPeer, TabsDrawAndAPinSurvivesQuitting) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    const AppFolders folders = AppFolders::FromLocalFiles(home.documents);
    fs::create_directories(home.documents + "/Reports");
    fs::create_directories(folders.desktopAccounts + "/DESK-1/Reports");
    const std::string letter = home.documents + "/Reports/letter.doc";
    const std::string sheet = home.documents + "/sheet.xls";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple-list.doc"), letter);
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/SampleSS.xls"), sheet);
    fs::copy_file(letter, folders.desktopAccounts + "/DESK-1/Reports/memo.doc");
    // A fixed date, for the picture.
    fs::last_write_time(folders.desktopAccounts + "/DESK-1/Reports/memo.doc",
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                            std::chrono::seconds(1762767000)))); // 2025-11-10 09:30 UTC

    AppDelegateOptions options;
    options.home = home;
    options.registerScreens = [](const ShellServices& services) { RegisterTabScreens(services); };
    {
        OstraneAppDelegate delegate(std::move(options));
        Preferences& preferences = *delegate.Services().preferences;
        ASSERT_TRUE(preferences.AddDTAccountName("DESK-1"));
        delegate.Services().defaults->Set(
            "DESK-1", PropertyValue(PropertyValue::Dict{{kPrefDesktopName, "Office PC"},
                                                        {kPrefDesktopIdentifier, "DESK-1"}}));
        preferences.AddRecentDocument(letter);
        // Recents are dated to the millisecond: with the settings' writes held at the start
        // nothing else separates the two, and a tie has no order.
        QTest::qWait(5);
        preferences.AddRecentDocument(sheet);
        ASSERT_TRUE(delegate.DidFinishLaunching());
        delegate.DidBecomeActive();
        TabBarController* tabs = delegate.RootViewController();
        ASSERT_NE(tabs, nullptr);
        for (int tag : {kTabDesktop, kTabRecents, kTabSettings})
            EXPECT_GE(TabIndex(*tabs, tag), 0) << tag;
        delegate.Window()->resize(320, 480);
        delegate.Window()->show();

        // The desktop tab: one paired desktop in the list; its Reports folder.
        tabs->SetSelectedIndex(TabIndex(*tabs, kTabDesktop));
        auto* list = dynamic_cast<FileBrowserScreen*>(tabs->SelectedStack()->Top());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->ScreenTitle(), "Desktop Accounts");
        list->Controller().didSelectRow(0, 0);
        list->Controller().viewWillAppear();
        auto* desk = dynamic_cast<FileBrowserScreen*>(tabs->SelectedStack()->Top());
        ASSERT_NE(desk, nullptr);
        EXPECT_EQ(desk->ScreenTitle(), "Office PC");
        desk->Controller().didSelectRow(0, 0);
        auto* reports = dynamic_cast<FileBrowserScreen*>(tabs->SelectedStack()->Top());
        ASSERT_NE(reports, nullptr);
        EXPECT_EQ(reports->ScreenTitle(), "Reports");
        EXPECT_TRUE(reports->Controller().canSaveHere());
        EXPECT_EQ(reports->ToolbarItems().size(), 5u);
        EXPECT_EQ(reports->RightBarItems().size(), 1u);
        EXPECT_TRUE(reports->WantsToolbar());
        Settle();
        auto shot = Compare(*delegate.Window(), "tabs-desktop-folder.png");
        EXPECT_TRUE(shot.found && shot.sameSize && shot.differences == 0)
            << shot.differences << " differ; drawn: " << shot.written;

        // The desktop screens as a stored stack describes them, and made again from it.
        auto restorable = dynamic_cast<IRestorableScreen*>(reports);
        ASSERT_NE(restorable, nullptr);
        EXPECT_EQ(restorable->ScreenRestoreType(), RestoreType::kDesktopFolder);
        auto described = delegate.DictionaryForViewController(*reports);
        ASSERT_TRUE(described);
        auto again = delegate.ViewControllerForDictionary(*described);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->ScreenTitle(), "Reports");
        auto asList = dynamic_cast<IRestorableScreen*>(list);
        ASSERT_NE(asList, nullptr);
        EXPECT_EQ(asList->ScreenRestoreType(), RestoreType::kDesktopList);
        // The list with one paired desktop comes back as that desktop's root.
        auto listAgain =
            delegate.ViewControllerForDictionary(*delegate.DictionaryForViewController(*list));
        ASSERT_NE(listAgain, nullptr);
        EXPECT_EQ(listAgain->ScreenTitle(), "Office PC");
        // A stored folder outside the desktops, or gone, makes nothing.
        for (const char* stored : {"../Reports", "/Desktop Accounts/DESK-1/Gone"}) {
            PropertyValue::Dict outside = *described;
            outside[kStoredViewControllerStringKey] = PropertyValue(stored);
            EXPECT_EQ(delegate.ViewControllerForDictionary(outside), nullptr) << stored;
        }

        tabs->SetSelectedIndex(TabIndex(*tabs, kTabSettings));
        ASSERT_NE(dynamic_cast<PreferencesViewController*>(tabs->SelectedStack()->Top()), nullptr);
        Settle();
        shot = Compare(*delegate.Window(), "tabs-settings.png");
        EXPECT_TRUE(shot.found && shot.sameSize && shot.differences == 0)
            << shot.differences << " differ; drawn: " << shot.written;

        // Recents: the sheet was opened last and leads; a click on the letter's pin button
        // pins the letter and moves it to the top.
        tabs->SetSelectedIndex(TabIndex(*tabs, kTabRecents));
        auto* recents = dynamic_cast<RecentFilesScreen*>(tabs->SelectedStack()->Top());
        ASSERT_NE(recents, nullptr);
        ASSERT_EQ(recents->Recents().recentFilesKeys(),
                  (std::vector<std::string>{"../sheet.xls", "../Reports/letter.doc"}));
        EXPECT_EQ(recents->Recents().rowAt(1).secondLine, "Local Files/Reports/");
        QToolButton* pin = recents->PinButtonForRow(1);
        ASSERT_NE(pin, nullptr);
        QTest::mouseClick(pin, Qt::LeftButton);
        EXPECT_EQ(recents->Recents().recentFilesKeys()[0], "../Reports/letter.doc");
        EXPECT_TRUE(recents->Recents().rowForCell(0).pinned);
        Settle();
        shot = Compare(*delegate.Window(), "tabs-recents.png");
        EXPECT_TRUE(shot.found && shot.sameSize && shot.differences == 0)
            << shot.differences << " differ; drawn: " << shot.written;
        delegate.WillTerminate();
    }

    const std::string script = R"PY(
import configparser, json, sys
cp = configparser.ConfigParser(interpolation=None, delimiters=("=",))
cp.optionxform = str
cp.read(sys.argv[1], encoding="utf-8")
recent = json.loads(cp["ostrane"]["Common_RecentDocuments_Pinning"])
print(sorted(k for k, v in recent.items() if v.get("Recent_Pinned") is True))
)PY";
    testsupport::WriteAll(dir / "read.py", script);
    const auto r =
        testsupport::Run({"/usr/bin/python3", dir / "read.py", home.preferencesFile}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "['../Reports/letter.doc']\n");
}

} // namespace tab_screens_session_test
