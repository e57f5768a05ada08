// The save-as screen (proposed names, the name field's filter, the overwrite and read-only
// alerts, the locations), the one-field prompt's accept paths, and the new-document screen
// with its templates (free "Untitled" names, copies of the compiled-in blanks and decks).
#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "app/files/create-new-screen.h"
#include "app/files/file-screens.h"
#include "app/files/pickers.h"
#include "app/files/save-as-screen.h"
#include "app/files/search-screen.h"
#include "app/files/text-entry-screen.h"
#include "app/ui/device-profile.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-browser.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "browser-fakes.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace file_screens_test {

namespace fs = std::filesystem;

// Creates missing parent folders, then creates the file or replaces its content. The path comes
// back so that a call can stand directly inside Make(...).
std::string Touch(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
    return path;
}

// Reads through QFile because it opens both disk paths and ":/" resources, which lets a test
// compare a created document byte for byte with the resource it was copied from.
std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

// Answers the screen's two questions with values fixed at construction, so a test decides both the
// new-document state and the extension.
class FixedProvider : public SaveAsFileInfoProvider {
public:
    FixedProvider(bool isNew, std::string extension) : isNew(isNew), extension(extension) {}
    bool getNewDocument() override { return isNew; }
    std::string GetExtensionString() override { return extension; }
    bool isNew;
    std::string extension;
};

// Keeps the dismissals in order. A save arrives as its path with false, a cancel as an empty path
// with true.
class RecordingHandler : public SaveAsEventHandler {
public:
    void saveAsViewDismissed(const std::string& path, bool userDidCancel) override {
        calls.push_back({path, userDidCancel});
    }
    std::vector<std::pair<std::string, bool>> calls;
};

// Builds the save-as screen on a scratch folder, with alerts and dismissals recorded instead of
// shown. Tests that need a cloud location or a screen factory put it into services before they
// call Make.
class SaveAsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        fs::create_directories(files.LocalFilesPath());
        fs::create_directories(files.DesktopAccountsPath());
        ASSERT_TRUE(preferences.AddDTAccountName("D1"));
        // The account's settings are stored as a dictionary under its own name, and the desktop
        // name in it is what the location row shows: D1/Projects reads "/My Mac/Projects".
        defaults.Set(
            "D1", PropertyValue(PropertyValue::Dict{{kPrefDesktopName, PropertyValue("My Mac")}}));
        services.files = &files;
        services.alerts = &alerts;
        services.preferences = &preferences;
    }
    // The screen gets a bare pointer to the provider, which the fixture owns. A second Make frees
    // the provider of the screen before it, so a test must be done with the earlier screen by
    // then.
    std::unique_ptr<SaveAsViewController> Make(const std::string& path, bool isNew = false,
                                               const std::string& extension = "doc") {
        provider = std::make_unique<FixedProvider>(isNew, extension);
        return std::make_unique<SaveAsViewController>(path, provider.get(), &handler, services);
    }
    std::string Local(const std::string& rest) const { return files.LocalFilesPath() + "/" + rest; }

    // Declared first so that it is destroyed last: the members below work on paths inside it.
    // Likewise defaults and files stand before preferences, which is constructed from both.
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    RecordingAlerts alerts;
    RecordingHandler handler;
    std::unique_ptr<FixedProvider> provider;
    SaveAsServices services;
};

TEST_F(SaveAsTest, ProposesTheNextFreeNumberedName) {
    struct Case {
        const char* original;
        std::vector<std::string> present;
        const char* proposal;
    };
    // Takes "Report (01).doc" to "Report (99).doc". With all of these present the proposal drops
    // the space and becomes "Report(01)", even though "Report (00).doc" is still free.
    std::vector<std::string> allTaken;
    for (int n = 1; n <= 99; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Report (%02d).doc", n);
        allTaken.push_back(name);
    }
    // An existing number is counted on from, with or without the space before it, and taken names
    // are stepped over: from (05), with (06) and (07) present, comes (08). After (99) the two
    // digits wrap to (00). A name that is nothing but a number has no stem to count on, so "(05)"
    // gains a second number. "Notes.pages.zip" loses both of its endings.
    const Case cases[] = {
        {"Report.doc", {}, "Report (01)"},
        {"Report.doc", {"Report (01).doc"}, "Report (02)"},
        // Only a file with the saved extension takes the name.
        {"Report.doc", {"Report (01).docx"}, "Report (01)"},
        {"Report (05).doc", {}, "Report (06)"},
        {"Report(05).doc", {}, "Report (06)"},
        {"Report (99).doc", {}, "Report (00)"},
        {"Report (05).doc", {"Report (06).doc", "Report (07).doc"}, "Report (08)"},
        {"(05).doc", {}, "(05) (01)"},
        {"Report.doc", allTaken, "Report(01)"},
        {"Notes.pages.zip", {}, "Notes (01)"},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the files of one case from counting as taken names in the
        // next.
        testsupport::ScopedDir folder;
        const std::string original = Touch(folder / c.original);
        for (const std::string& name : c.present)
            Touch(folder / name);
        EXPECT_EQ(ProposeSaveAsName(original, "doc", false), c.proposal) << c.original;
    }
}

TEST_F(SaveAsTest, NameFieldShowsTheProposalOrForANewDocumentOnlyItsPlaceholder) {
    const std::string report = Touch(Local("Report.doc"));
    auto screen = Make(report);
    EXPECT_EQ(screen->filenameTextField()->text(), "Report (01)");
    EXPECT_EQ(screen->filenameTextField()->placeholderText(), "Report (01)");

    // A new document is offered its own name unchanged, so "Untitled (3)" does not become
    // "Untitled (4)". Saving goes back to the document's own path, which is why the handler is
    // called at once although the file exists.
    const std::string untitled = Touch(Local("Untitled (3).doc"));
    auto fresh = Make(untitled, /*isNew=*/true);
    EXPECT_EQ(fresh->filenameTextField()->text(), "");
    EXPECT_EQ(fresh->filenameTextField()->placeholderText(), "Untitled (3)");
    // Saving without typing takes the placeholder.
    fresh->doSaveAs();
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, Local("Untitled (3).doc"));
    EXPECT_FALSE(handler.calls[0].second);
}

TEST_F(SaveAsTest, TypedOrPastedSeparatorsNeverReachTheName) {
    auto screen = Make(Touch(Local("a.doc")));
    QLineEdit* field = screen->filenameTextField();
    // The field starts out holding the proposal, which would otherwise be mixed with the typed
    // text.
    field->clear();
    // Keys arrive one at a time, so only the three separators are dropped and the letters between
    // them stay.
    QTest::keyClicks(field, "ab:c/d\\e");
    EXPECT_EQ(field->text(), "abcde");
    // An insertion arrives in one piece and is refused as a whole: x and y do not get in either.
    field->insert("x/y");
    EXPECT_EQ(field->text(), "abcde");
    for (const char* text : {"a:b", "a/b", "a\\b"})
        EXPECT_FALSE(SaveAsTextAllowed(text)) << text;
    // Brackets, spaces and characters outside ASCII have to pass, since the screen's own proposals
    // contain the first two.
    EXPECT_TRUE(SaveAsTextAllowed("Report (01) – final"));
}

TEST_F(SaveAsTest, AnotherFileOfTheNameInAnyCaseAsksBeforeItIsReplaced) {
    const std::string report = Touch(Local("Report.doc"));
    auto screen = Make(report);

    // Its own path asks nothing.
    screen->filenameTextField()->setText("Report");
    screen->doSaveAs();
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, report);
    EXPECT_EQ(alerts.OpenCount(), 0u);

    // The same name in another case is another path to the same name on disk.
    screen->filenameTextField()->setText("report");
    // "report.doc" is not equal to the original path, but it matches Report.doc once case is
    // ignored, so the question comes even on a disk that tells the two names apart.
    screen->doSaveAs();
    ASSERT_EQ(alerts.OpenCount(), 1u);
    EXPECT_EQ(alerts.Last()->tag, kSaveAsOverwriteAlertTag);
    EXPECT_EQ(alerts.Last()->title, "Warning");
    EXPECT_EQ(alerts.Last()->buttons, (std::vector<std::string>{"No", "Yes"}));
    // Button 0 is "No": the alert closes, the handler still has only its first call, and the
    // screen remains usable for the next attempt.
    ASSERT_TRUE(alerts.PressTagged(kSaveAsOverwriteAlertTag, 0));
    EXPECT_EQ(handler.calls.size(), 1u);

    screen->doSaveAs();
    // Button 1 is "Yes", after which the save goes on with the name as typed, in lower case, and
    // not with the spelling found on disk.
    ASSERT_TRUE(alerts.PressTagged(kSaveAsOverwriteAlertTag, 1));
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[1].first, Local("report.doc"));
    EXPECT_FALSE(handler.calls[1].second);
}

TEST_F(SaveAsTest, AReadOnlyTargetIsRefusedAndTheScreenStays) {
    const std::string report = Touch(Local("Report.doc"));
    const std::string locked = Touch(Local("Locked.doc"));
    // Mode 0444 leaves nobody a write bit, which is what makes this target read-only.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    auto screen = Make(report);
    screen->filenameTextField()->setText("Locked");
    // The argument does not get past the read-only check: the alert is the error, not the
    // overwrite question, and the handler hears nothing.
    screen->doSaveAs(true);
    EXPECT_TRUE(handler.calls.empty());
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Error");
    EXPECT_EQ(alerts.Last()->message, "Cannot overwrite read only file!");

    // A folder of the name is no file to replace either.
    fs::create_directories(Local("Folder.doc"));
    screen->filenameTextField()->setText("Folder");
    screen->doSaveAs(true);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(alerts.Alerts().size(), 2u);

    // Still works after two refusals, which shows that neither of them dismissed the screen.
    screen->cancelSaveAs();
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0], (std::pair<std::string, bool>{"", true}));
}

// Return, Ctrl+S and Escape are sent to the name field, where the keyboard focus is while a name
// is typed, so the screen has to pick them up from there.
TEST_F(SaveAsTest, KeysAndBarButtons) {
    auto screen = Make(Touch(Local("Report.doc")));
    EXPECT_EQ(screen->ScreenTitle(), "Save As");
    ASSERT_EQ(screen->RightBarItems().size(), 1u);
    EXPECT_EQ(screen->RightBarItems()[0].title, "Save");
    EXPECT_EQ(screen->LeftBarItems()[0].title, "Cancel");
    // Return only puts the keyboard away; Ctrl+S saves; Escape cancels.
    QTest::keyClick(screen->filenameTextField(), Qt::Key_Return);
    EXPECT_TRUE(handler.calls.empty());
    // The field was not touched, so the proposal is what gets saved.
    QTest::keyClick(screen->filenameTextField(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, Local("Report (01).doc"));
    QTest::keyClick(screen->filenameTextField(), Qt::Key_Escape);
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_TRUE(handler.calls[1].second);
    // The screen only reports to its handler and does not close itself, so this one screen can
    // deliver a third dismissal after a save and a cancel.
    screen->RightBarItems()[0].action();
    EXPECT_EQ(handler.calls.size(), 3u);
}

// With an empty extension nothing is appended, so "." would name the folder itself and ".." its
// parent. With "doc" the same input would give an ordinary file name, which is why this test needs
// the empty one.
TEST_F(SaveAsTest, DotNamesTakeTheProposalWithoutAnExtension) {
    auto screen = Make(Touch(Local("Notes")), false, "");
    for (const char* name : {".", ".."}) {
        handler.calls.clear();
        screen->filenameTextField()->setText(name);
        screen->doSaveAs();
        ASSERT_EQ(handler.calls.size(), 1u) << name;
        EXPECT_EQ(handler.calls[0].first, Local("Notes (01)")) << name;
    }
}

TEST_F(SaveAsTest, LocationsShowAsTheUserKnowsThem) {
    const std::string cloudRoot = files.UserDocumentsPath() + "/CS";
    // Must be set before Make, which hands the services to the screen. Paths outside the cloud
    // root give nullopt and are treated as local ones. The second value marks a folder read-only,
    // here any path that contains "readonly".
    services.cloudLocation = [&](const std::string& path) -> std::optional<SaveAsCloudLocation> {
        if (!FileUtils::PathIsInside(path, cloudRoot))
            return std::nullopt;
        return SaveAsCloudLocation{"/Dropbox/me/", path.find("readonly") != std::string::npos};
    };
    auto screen = Make(Touch(Local("Report.doc")));
    struct Case {
        std::string folder;
        std::string path;
        std::string display;
    };
    const std::string elsewhere = dir / "Documents2";
    // Each row gives the folder asked for, the path the screen then holds and the text it shows. A
    // hidden folder keeps its path but shows only the root. D9 is not a known account, so its
    // folder name stands in the display. The read-only cloud folder is not accepted at all: path
    // and display both go back to the local files.
    const Case cases[] = {
        {files.LocalFilesPath(), files.LocalFilesPath(), "/Local Files/"},
        // A folder chosen inside shows whole, so the user sees where the copy goes.
        {Local("Reports/2024"), Local("Reports/2024"), "/Local Files/Reports/2024"},
        {files.LocalFilesPath() + "/", files.LocalFilesPath() + "/", "/Local Files/"},
        {Local(".hidden/Temp"), Local(".hidden/Temp"), "/Local Files/"},
        {files.DesktopAccountsPath() + "/D1/Projects", files.DesktopAccountsPath() + "/D1/Projects",
         "/My Mac/Projects"},
        {files.DesktopAccountsPath() + "/D9/x", files.DesktopAccountsPath() + "/D9/x", "/D9/x"},
        // A sibling whose name only starts like the local files folder is not inside it.
        {elsewhere, elsewhere, elsewhere},
        {cloudRoot + "/1 me/files", cloudRoot + "/1 me/files", "/Dropbox/me/"},
        {cloudRoot + "/1 me/files/readonly", files.LocalFilesPath(), "/Local Files/"},
    };
    // One screen takes all the cases in turn, so a location must not leave anything behind for the
    // next one.
    for (const Case& c : cases) {
        screen->updateLocationForPath(c.folder);
        EXPECT_EQ(screen->locationPath(), c.path) << c.folder;
        EXPECT_EQ(screen->locationDisplay(), c.display) << c.folder;
    }
    EXPECT_GE(screen->locationRowHeight(), 40);
}

TEST_F(SaveAsTest, TemporaryFilesStartInTheLocalFilesFolder) {
    // The original lies in the temporary folder, so the screen starts at the local files instead
    // of offering that folder as a place to save.
    auto temporary = Make(Touch(files.TemporaryFolderPath() + "/mail.doc"));
    EXPECT_EQ(temporary->locationPath(), files.LocalFilesPath());
    // Replaces the provider, so the first screen is not used from here on. A file inside the local
    // files keeps its own folder as the starting location.
    auto nested = Make(Touch(Local("Reports/Q1.doc")));
    EXPECT_EQ(nested->locationPath(), Local("Reports"));
    nested->doSaveAs();
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, Local("Reports/Q1 (01).doc"));
}

// The location row opens the folder picker, whose source list reads its rows from itself: it
// must be built before the table asks them. The picked folder is where the file goes.
TEST_F(SaveAsTest, TheLocationRowOpensTheFolderPickerAndThePickedFolderTakesTheFile) {
    ScreenFactory factory;
    PickerServices pickers;
    pickers.browser.factory = &factory;
    pickers.files = &files;
    pickers.preferences = &preferences;
    LocalBrowserServices local;
    local.files.files = &files;
    local.files.defaults = &defaults;
    // The picker supplies its own browser services when it asks for a browser. They go into a
    // copy, so that the shared local services stay unchanged for the next picker.
    pickers.makers.local = [&local](const FileBrowserServices& browser, const std::string& folder) {
        LocalBrowserServices inPicker = local;
        inPicker.browser = browser;
        return std::make_unique<LocalFileBrowserViewController>(folder, inPicker);
    };
    RegisterPickerScreens(factory, pickers);
    services.factory = &factory;
    const FixedDeviceProfile device;
    for (const std::string extension : {"doc", "docx", "xls", "xlsx", "ppt", "pptx"}) {
        SCOPED_TRACE(extension);
        // The handler belongs to the fixture and would still hold the call from the previous
        // extension.
        handler.calls.clear();
        // Owns the screen pushed below and is destroyed at the end of each round, so the old
        // screen is gone before Make replaces its provider.
        NavigationStack stack(device);
        stack.resize(768, 1024);
        auto owned = Make(Touch(Local("Reports/Q1." + extension)), false, extension);
        // Taken before the move, because owned is empty afterwards. It stays valid as long as the
        // stack keeps the screen.
        SaveAsViewController* screen = owned.get();
        stack.Push(std::move(owned), false);
        stack.show();
        ASSERT_EQ(screen->locationPath(), Local("Reports"));

        // The row as a click reaches it.
        QPushButton* row = nullptr;
        // The row is found by its text, which at this point reads "/Local Files/Reports".
        for (QPushButton* button : screen->findChildren<QPushButton*>())
            if (button->text().contains("Local Files"))
                row = button;
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        QApplication::processEvents();
        // The picker opens on the local files' root, its list drawn.
        auto* page = dynamic_cast<PickerPageScreen*>(stack.Modal());
        ASSERT_NE(page, nullptr);
        // The picker starts at the root although the screen's location is Reports, so choosing at
        // once, without opening a folder, moves the target from Reports to the root.
        EXPECT_EQ(page->Controller().localFileSystemPath(), files.LocalFilesPath());
        const auto select = page->RightBarItems();
        ASSERT_EQ(select.size(), 1u);
        select[0].action();
        QApplication::processEvents();
        EXPECT_EQ(stack.Modal(), nullptr);
        EXPECT_EQ(screen->locationPath(), files.LocalFilesPath());

        // The name proposed beside the original (whose folder holds Q1) stays as it was.
        screen->doSaveAs();
        // The name is not worked out again for the new folder. The root holds no Q1 file, and the
        // handler only records and writes nothing, so no overwrite question comes up in any round.
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].first, Local("Q1 (01)." + extension));
        EXPECT_FALSE(handler.calls[0].second);
    }
}

// ----- the one-field prompt

class RecordingPromptDelegate : public TextEntryViewControllerDelegate {
public:
    void textEntryViewDidAccept(TextEntryViewController* prompt) override {
        accepted.push_back(prompt->textField()->text().toStdString());
    }
    void textEntryViewDidCancel(TextEntryViewController*) override { ++cancelled; }
    std::vector<std::string> accepted;
    int cancelled = 0;
};

TEST(TextEntryScreen, ReturnAcceptsATenthOfASecondLaterAndDoneAtOnce) {
    app_test::EnsureQtApp();
    // Time moves only through Advance, which counts milliseconds, so the delay can be tested to
    // the exact step without waiting.
    ManualScheduler clock;
    RecordingPromptDelegate delegate;
    TextEntryViewController prompt(clock);
    EXPECT_EQ(prompt.prompt(), "You are supposed to set a prompt!");
    EXPECT_EQ(prompt.PopoverContentSize(), (std::pair<double, double>{320, 320}));
    prompt.setDelegate(&delegate);
    QTest::keyClicks(prompt.textField(), "secret");
    QTest::keyClick(prompt.textField(), Qt::Key_Return);
    // A second return within the delay must not lead to a second accept. The long Advance further
    // down would bring it out.
    QTest::keyClick(prompt.textField(), Qt::Key_Return);
    // At 99 ms nothing may have been reported; one more makes the full 100 and the accept arrives.
    clock.Advance(99);
    EXPECT_TRUE(delegate.accepted.empty());
    clock.Advance(1);
    EXPECT_EQ(delegate.accepted, std::vector<std::string>{"secret"});
    clock.Advance(1000);
    EXPECT_EQ(delegate.accepted.size(), 1u);

    // The count goes from one to two without the clock moving, so this way has no delay.
    prompt.ok();
    EXPECT_EQ(delegate.accepted.size(), 2u);
    prompt.cancel();
    EXPECT_EQ(delegate.cancelled, 1);
}

TEST(TextEntryScreen, APromptClosedBeforeTheDelayReportsNothing) {
    app_test::EnsureQtApp();
    ManualScheduler clock;
    RecordingPromptDelegate delegate;
    {
        TextEntryViewController prompt(clock);
        prompt.setDelegate(&delegate);
        // Leaves an accept pending when the prompt is destroyed at the end of this block. If it
        // were not dropped, the Advance below would run it on an object that no longer exists.
        prompt.returnPressed();
    }
    clock.Advance(500);
    EXPECT_TRUE(delegate.accepted.empty());

    // Cancel after return wins: the user changed their mind within the tenth of a second.
    TextEntryViewController prompt(clock);
    prompt.setDelegate(&delegate);
    prompt.returnPressed();
    // Has to withdraw the pending accept as well as report the cancel, otherwise the delegate
    // would hear both.
    prompt.cancel();
    clock.Advance(500);
    EXPECT_TRUE(delegate.accepted.empty());
    EXPECT_EQ(delegate.cancelled, 1);
}

// ----- the new-document screen

class RecordingCreateDelegate : public CreateNewViewControllerDelegate {
public:
    void createNewViewDidCreateFileAtPath(CreateNewViewController*,
                                          const std::string& path) override {
        created.push_back(path);
    }
    void createNewViewDidCancel(CreateNewViewController*) override { ++cancelled; }
    void createNewViewDidSelectNewEmail(CreateNewViewController*) override { ++email; }
    std::vector<std::string> created;
    int cancelled = 0;
    int email = 0;
};

// Sets up the new-document screen over a scratch Projects folder. Pushed screens land in a fake
// navigator, where a test can take them out and drive them.
class CreateNewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        fs::create_directories(folder);
    }
    // True for binary selects the older formats (.doc, .xls, .ppt), false the newer ones. An empty
    // base stands for the fixture's own folder.
    std::unique_ptr<CreateNewViewController> Make(bool binary, const std::string& base = "") {
        preferences.SetDefaultFormat(binary);
        CreateNewServices services;
        services.files = &files;
        services.preferences = &preferences;
        // Fixed here so that the choice of templates does not depend on the language of the
        // machine running the test.
        services.preferredLanguages = {"en-US"};
        auto screen =
            std::make_unique<CreateNewViewController>(base.empty() ? folder : base, services);
        screen->setDelegate(&delegate);
        screen->SetNavigator(&navigator);
        return screen;
    }

    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    // Built from dir, so it has to be declared after it.
    std::string folder = dir / "Documents/Projects";
    RecordingCreateDelegate delegate;
    browser_fakes::FakeNavigator navigator;
};

TEST_F(CreateNewTest, BlanksGetTheFirstFreeUntitledName) {
    struct Case {
        bool binary;
        int row;
        std::vector<std::string> present;
        std::string created;
        std::string resource;
    };
    // A name counts as taken only together with its extension: Untitled.doc does not push
    // Untitled.xls to a number. Numbers start at (1) and have no leading zero, unlike the save-as
    // proposals.
    const Case cases[] = {
        {true, 0, {}, "Untitled.doc", ":/files/blank.doc"},
        {false, 0, {}, "Untitled.docx", ":/files/blank.docx"},
        {false, 0, {"Untitled.docx"}, "Untitled (1).docx", ":/files/blank.docx"},
        {false,
         0,
         {"Untitled.docx", "Untitled (1).docx"},
         "Untitled (2).docx",
         ":/files/blank.docx"},
        {true, 1, {"Untitled.doc"}, "Untitled.xls", ":/files/blank.xls"},
        {false, 1, {}, "Untitled.xlsx", ":/files/blank.xlsx"},
    };
    for (const Case& c : cases) {
        // Without this the document created by one case would take the first free name in the
        // next.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The marker text differs from every blank, so an existing file that got overwritten would
        // show in the last check of the loop.
        for (const std::string& name : c.present)
            Touch(folder + "/" + name, "mine");
        delegate.created.clear();
        auto screen = Make(c.binary);
        // Takes section and row: row 0 makes a Word document and row 1 a spreadsheet.
        screen->DidSelect({0, c.row});
        ASSERT_EQ(delegate.created, std::vector<std::string>{folder + "/" + c.created})
            << c.created;
        EXPECT_EQ(ReadAll(folder + "/" + c.created), ReadAll(c.resource)) << c.created;
        for (const std::string& name : c.present)
            EXPECT_EQ(ReadAll(folder + "/" + name), "mine");
    }
}

TEST_F(CreateNewTest, AnUnreadableUntitledFileIsLeftAsItWas) {
    const std::string mine = Touch(folder + "/Untitled.doc", "private");
    // With mode 0 the file exists but its owner has no permission to open it. A check for a free
    // name that tried to open the file could mistake this for a missing one.
    ASSERT_EQ(::chmod(mine.c_str(), 0), 0);
    auto screen = Make(true);
    screen->DidSelect({0, 0});
    EXPECT_EQ(delegate.created, std::vector<std::string>{folder + "/Untitled (1).doc"});
    // Reading the content back needs the permission again.
    ASSERT_EQ(::chmod(mine.c_str(), 0600), 0);
    EXPECT_EQ(ReadAll(mine), "private");
}

TEST_F(CreateNewTest, AFolderThatTakesNoFileIsLoggedAndReportsNothing) {
    ConsoleCapture log;
    // The folder is deliberately not created, and the screen does not create it either, so the
    // copy has nowhere to go.
    auto screen = Make(false, dir / "missing/folder");
    screen->DidSelect({0, 0});
    EXPECT_TRUE(delegate.created.empty());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the line
    // and leaves the detail after the bracket open.
    EXPECT_EQ(lines[0].rfind("Error creating template file! (", 0), 0u) << lines[0];
}

TEST_F(CreateNewTest, RowsAndTheTemplateList) {
    auto screen = Make(false);
    ASSERT_EQ(screen->RowCount(0), 4);
    EXPECT_EQ(screen->Cell({0, 0}).text, "MS Word Document");
    // The picture follows the chosen format, here docx because Make was called with false.
    EXPECT_EQ(screen->Cell({0, 0}).image, "fileType_docx.png");
    // The presentation row leads on to the template list instead of creating a file, hence the
    // arrow that the spreadsheet row lacks.
    EXPECT_EQ(screen->Cell({0, 2}).accessory, TableCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(screen->Cell({0, 1}).accessory, TableCell::Accessory::None);
    EXPECT_EQ(screen->Cell({0, 3}).image, "attachment.png");

    screen->DidSelect({0, 3});
    EXPECT_EQ(delegate.email, 1);

    screen->DidSelect({0, 2});
    ASSERT_EQ(navigator.pushed.size(), 1u);
    // The navigator keeps ownership, so the pointer is good for as long as the entry stays in
    // pushed.
    auto* templates = dynamic_cast<TemplateViewController*>(navigator.pushed[0].get());
    ASSERT_NE(templates, nullptr);
    ASSERT_EQ(templates->RowCount(0), 3);
    EXPECT_EQ(templates->Cell({0, 0}).text, "Casual");
    EXPECT_EQ(templates->Cell({0, 1}).text, "Corporate");
    EXPECT_EQ(templates->Cell({0, 2}).text, "Simple");
    EXPECT_EQ(templates->RowHeight({0, 1}), 80);

    // The choice is made on the second screen but reported through the first one's delegate, and
    // the copy goes into the folder the first screen was opened for.
    templates->DidSelect({0, 1});
    ASSERT_EQ(delegate.created, std::vector<std::string>{folder + "/Untitled.pptx"});
    EXPECT_EQ(ReadAll(folder + "/Untitled.pptx"),
              ReadAll(":/files/en.lproj/Templates/Corporate.pptx"));

    // Cancelling the template list counts as cancelling the whole new-document screen, so the same
    // delegate hears of it.
    templates->cancel();
    EXPECT_EQ(delegate.cancelled, 1);
}

TEST_F(CreateNewTest, BinaryTemplatesAndLanguagesWithoutTemplatesFallBackToEnglish) {
    auto screen = Make(true);
    screen->DidSelect({0, 2});
    // at() throws if nothing was pushed, where an index would read past the end.
    auto* templates = dynamic_cast<TemplateViewController*>(navigator.pushed.at(0).get());
    ASSERT_NE(templates, nullptr);
    templates->DidSelect({0, 2});
    ASSERT_EQ(delegate.created, std::vector<std::string>{folder + "/Untitled.ppt"});
    EXPECT_EQ(ReadAll(folder + "/Untitled.ppt"), ReadAll(":/files/en.lproj/Templates/Simple.ppt"));

    // None of the three entries has a folder among the resources, so English is used. The entry
    // "../x" shows that a language with path characters in it does not change the result.
    EXPECT_EQ(TemplatesFolder(":/files", {"de-DE", "../x", "fr"}), ":/files/en.lproj/Templates");
    testsupport::ScopedDir resources;
    // Only a French folder exists here. "de-DE" finds nothing and is passed over, then "fr-CA"
    // matches fr.lproj by its language part alone.
    fs::create_directories(resources / "fr.lproj/Templates");
    EXPECT_EQ(TemplatesFolder(resources.str(), {"de-DE", "fr-CA"}),
              resources.str() + "/fr.lproj/Templates");

    // A template without a file does nothing.
    TemplateViewController bare;
    // The new-document screen is itself the template list's delegate and passes results on to the
    // recorder, so an unwanted creation would show up there.
    bare.setDelegate(screen.get());
    bare.setTemplates({{"Empty", "", ""}});
    bare.DidSelect({0, 0});
    // Still the one entry from Simple.ppt above.
    EXPECT_EQ(delegate.created.size(), 1u);
}

TEST(FileScreensRegistration, TheFactoryMakesTheNewDocumentAndSearchScreens) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    RecordingAlerts alerts;
    ManualScheduler clock;
    ScreenFactory factory;
    FileScreenServices services;
    services.files = &files;
    services.alerts = &alerts;
    services.scheduler = &clock;
    services.factory = &factory;
    RegisterFileScreens(factory, services);
    // Without a path there is no folder to create the document in, so the factory returns null
    // instead of a screen.
    EXPECT_EQ(factory.Make(kCreateNewScreenKind, ScreenArgs{}), nullptr);
    auto create = factory.Make(kCreateNewScreenKind, ScreenArgs{dir.str(), 0});
    ASSERT_NE(dynamic_cast<CreateNewViewController*>(create.get()), nullptr);
    EXPECT_EQ(create->ScreenTitle(), "Create New");
    // Search can be reached under its own kind and as the root of a tab, and both names have to
    // give the same screen.
    for (const std::string& kind : {std::string(kSearchScreenKind), ScreenKinds::TabRoot(4)}) {
        auto search = factory.Make(kind, ScreenArgs{});
        ASSERT_NE(search, nullptr) << kind;
        EXPECT_EQ(search->ScreenTitle(), "Search");
    }
}

TEST(FileScreensRegistration, SearchAsksTheIndexTheApplicationHoldsAtEachSearch) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    // Also creates the local files folder, before the index is opened on these files.
    Touch(files.LocalFilesPath() + "/Report.doc");
    std::shared_ptr<SearchDatabase> index = SearchDatabase::Open(files, nullptr);
    ASSERT_NE(index, nullptr);
    index->addFile("../Report.doc");
    RecordingAlerts alerts;
    ManualScheduler clock;
    ScreenFactory factory;
    FileScreenServices services;
    services.files = &files;
    services.alerts = &alerts;
    services.scheduler = &clock;
    services.factory = &factory;
    // A function instead of a pointer, so that each search gets the index held at that moment. It
    // captures the variable by reference, which is what makes the reset further down visible to
    // the screen.
    services.searchIndex = [&] { return index; };
    RegisterFileScreens(factory, services);
    auto made = factory.Make(ScreenKinds::TabRoot(kSearchTabIndex), ScreenArgs{});
    auto* search = dynamic_cast<SearchViewController*>(made.get());
    ASSERT_NE(search, nullptr);
    // The clock is not advanced after this, so the results must be there when the call returns.
    search->searchBarTextDidChange("Rep");
    ASSERT_EQ(search->SectionCount(), 1);
    ASSERT_EQ(search->RowCount(0), 1);
    EXPECT_EQ(search->SectionTitle(0), "Local & Desktop Files");
    EXPECT_EQ(search->Cell({0, 0}).text, "Report.doc");

    // In the background the application holds no index: nothing found, nothing breaks.
    index.reset();
    // "Repo" would still match Report.doc, so the empty result comes from the missing index and
    // not from the text. The text also differs from the previous one, which makes this a new
    // search.
    search->searchBarTextDidChange("Repo");
    EXPECT_EQ(search->RowCount(0), 0);
}

// A minimal browser that permits saving and names a real folder, the place where the new document
// is to go.
class FolderBrowser : public FileBrowserViewController {
public:
    FolderBrowser(FileBrowserServices services, std::string folder)
        : FileBrowserViewController(std::move(services)), folder(std::move(folder)) {}
    std::string title() const override { return "Files"; }
    bool canSaveHere() const override { return true; }
    std::string localFileSystemPath() const override { return folder; }
    void selectedItemAtIndexPath(int, int) override {}
    std::string folder;
};

// Keeps the arguments the factory passed, so the test can see which path and flags a viewer is
// opened with.
class ViewerWidget : public QWidget, public Screen {
public:
    explicit ViewerWidget(ScreenArgs args) : args(std::move(args)) {}
    std::string ScreenTitle() const override { return "viewer"; }
    ScreenArgs args;
};

TEST(FileScreensRegistration, ABrowsersNewDocumentOpensInItsViewerAsANewFile) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    // The new-document screen does not create a missing folder, so it has to exist beforehand.
    fs::create_directories(files.LocalFilesPath());
    RecordingAlerts alerts;
    ManualScheduler clock;
    ScreenFactory factory;
    // Only the Word viewer is registered, which suffices because the test picks row 0.
    factory.Add(ScreenKinds::kWordViewer,
                [](const ScreenArgs& args) { return std::make_unique<ViewerWidget>(args); });
    FileScreenServices services;
    services.files = &files;
    services.alerts = &alerts;
    services.scheduler = &clock;
    services.factory = &factory;
    RegisterFileScreens(factory, services);

    FixedDeviceProfile device;
    NavigationStack stack(device);
    stack.resize(320, 480);
    FileBrowserServices browserServices;
    browserServices.factory = &factory;
    auto owned = std::make_unique<FileBrowserScreen>(
        std::make_unique<FolderBrowser>(browserServices, files.LocalFilesPath()));
    // Taken before the move into the stack, which owns the screen from then on.
    FileBrowserScreen* browser = owned.get();
    stack.Push(std::move(owned), false);

    browser->Controller().createNew();
    auto* create = dynamic_cast<CreateNewViewController*>(stack.Modal());
    ASSERT_NE(create, nullptr);
    create->DidSelect({0, 0});
    // The new-document screen is gone and the viewer lies above the browser, which makes the depth
    // two.
    EXPECT_EQ(stack.Modal(), nullptr);
    ASSERT_EQ(stack.Depth(), 2u);
    auto* viewer = dynamic_cast<ViewerWidget*>(stack.Top());
    ASSERT_NE(viewer, nullptr);
    // No preferences are set in these services, and the Word row then produces a .docx.
    EXPECT_EQ(viewer->args.path, files.LocalFilesPath() + "/Untitled.docx");
    EXPECT_EQ(viewer->args.flags, uint32_t(kDocumentOpenNew));
    EXPECT_TRUE(fs::is_regular_file(viewer->args.path));

    // Cancel reaches the browser too, which takes the screen down.
    ASSERT_TRUE(stack.Pop(false));
    browser->Controller().createNew();
    // The earlier pointer belonged to the screen already taken down, so it has to be fetched
    // again.
    create = dynamic_cast<CreateNewViewController*>(stack.Modal());
    ASSERT_NE(create, nullptr);
    create->cancel();
    EXPECT_EQ(stack.Modal(), nullptr);
}

} // namespace file_screens_test
