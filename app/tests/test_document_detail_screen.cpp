// The details screen: the location rules, the size and date of the footer, the header's title
// and drawing, the bar buttons, and Open In, which hands over documents only.
#include "appbase/file-search.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace document_detail_screen_test {

namespace fs = std::filesystem;

// A bare page with nothing but a title. It gives the navigation stack a first screen underneath,
// so that closing the details screen still leaves a depth of one.
class PlainScreenForStack : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "Files"; }
};

// Reports success for each call and keeps what it was given, so a test can count the hand-overs as
// well as look at their contents. An empty list proves that nothing reached it.
class RecordingHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string& path, const std::string& mimeType) override {
        handed.push_back({path, mimeType});
        return true;
    }
    // Path and MIME type, in the order of the calls. Each test gets a new fixture, so the list
    // starts empty.
    std::vector<std::pair<std::string, std::string>> handed;
};

// The members are declared in the order they depend on each other: the folders come from the
// scoped directory, and the preferences are built from the defaults and the file helper.
// Reordering them would hand over objects that are not constructed yet.
class DocumentDetailScreenTest : public ::testing::Test {
protected:
    // The Qt application has to exist before a test constructs its first widget. Account D1 is
    // registered and named "My Mac", while D9 is left unknown on purpose, so the location test has
    // a paired and an unpaired desktop.
    void SetUp() override {
        app_test::EnsureQtApp();
        fs::create_directories(files.Folders().temporary);
        fs::create_directories(files.DesktopAccountsPath());
        ASSERT_TRUE(preferences.AddDTAccountName("D1"));
        // The display name is stored under the account's own name, which is how "/D1/Sub/" can
        // come out as "/My Mac/Sub/".
        defaults.Set(
            "D1", PropertyValue(PropertyValue::Dict{{kPrefDesktopName, PropertyValue("My Mac")}}));
        // These point at members of the fixture. The screens are locals of the test bodies and so
        // are gone before the members are. The cloud lookup stays unset until a test supplies one.
        services.files = &files;
        services.preferences = &preferences;
        services.handOver = &handOver;
    }

    // Joins text and creates nothing, so it also serves for paths that must be missing.
    std::string Local(const std::string& rest) const { return files.LocalFilesPath() + "/" + rest; }
    // Creates the parent folders, replaces an existing file and returns the path, so a call can
    // stand directly in a constructor's arguments. The stream is a temporary: it is closed at the
    // end of its statement, and the content is on disk before the return.
    std::string Make(const std::string& path, const std::string& content = "content") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << content;
        return path;
    }

    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    Preferences preferences{defaults, files};
    RecordingHandOver handOver;
    DocumentDetailServices services;
};

TEST_F(DocumentDetailScreenTest, LocationFollowsWhereTheFileLies) {
    const std::string desktops = files.DesktopAccountsPath();
    const std::string cloud = files.UserDocumentsPath() + "/CS/1 me/files";
    // Set before the delegate is built. The lambda refers to the local path by reference and is
    // used only while this test runs.
    services.cloudLocation = [&](const std::string& path) -> std::optional<std::string> {
        // The answer names a fixed folder and leaves out "Reports". The expected "/Dropbox/me/"
        // for a file in Reports therefore shows that the location is taken as answered, with no
        // remainder of the path added.
        if (FileUtils::PathIsInside(path, cloud))
            return std::string("/Dropbox/me/");
        return std::nullopt;
    };
    BasicFilePathDelegate basic(services);
    // None of these files is created, so the location must come from the path and the registered
    // accounts, not from the file. A location ends in a slash, except for the temporary folder,
    // whose location is empty.
    const std::pair<std::string, std::string> cases[] = {
        {Local("a.doc"), "Local Files/"},
        {Local("Work/a.doc"), "Local Files/Work/"},
        {desktops + "/D1/Sub/Deeper/a.doc", "/My Mac/Sub/Deeper/"},
        {desktops + "/D1/a.doc", "/My Mac/"},
        {desktops + "/D9/Sub/a.doc", "/Desktop Accounts/D9/Sub/"}, // not (or no longer) paired
        {desktops + "/a.doc", "/Desktop Accounts/"},
        // A folder whose name merely begins like the desktops' is not theirs.
        {desktops + "2/D1/a.doc", "/Desktop Accounts2/D1/"},
        {files.TemporaryFolderPath() + "/a.doc", ""},
        {cloud + "/Reports/a.doc", "/Dropbox/me/"},
        {"/elsewhere/a.doc", "/elsewhere/"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(basic.fileDisplayablePath(path), shown) << path;
}

TEST_F(DocumentDetailScreenTest, FooterShowsWholeKilobytesAndTheDate) {
    // The division by 1024 drops the remainder: 1536000 / 1024 is 1500, 1024 gives 1, and 1023
    // gives 0 instead of being rounded up.
    const std::pair<uint64_t, const char*> sizes[] = {
        {1536000, "1500 kb"}, {1023, "0 kb"}, {1024, "1 kb"}, {0, "0 kb"}};
    for (const auto& [bytes, shown] : sizes) {
        const std::string path = Make(Local("sized.doc"));
        // Sets the length directly: the seven bytes written before are cut off for size 0 and
        // extended with zeros for the larger sizes.
        fs::resize_file(path, bytes);
        DocumentDetailViewController screen(path, services);
        // The footer is read after this call, because appearing is when the values are fetched
        // from the delegate.
        screen.WillAppear();
        EXPECT_EQ(screen.footer()->size(), bytes);
        EXPECT_EQ(screen.footer()->sizeText().toStdString(), shown);
        // The date is the moment of the run, so its presence can be checked but not its text.
        EXPECT_FALSE(screen.footer()->dateText().isEmpty());
    }
    // A file that is gone: 0 kb and no date.
    DocumentDetailViewController gone(Local("gone.doc"), services);
    // A missing file must not stop the screen from appearing; the size falls back to zero and the
    // date text to empty.
    gone.WillAppear();
    EXPECT_EQ(gone.footer()->sizeText().toStdString(), "0 kb");
    EXPECT_TRUE(gone.footer()->dateText().isEmpty());
}

TEST_F(DocumentDetailScreenTest, HeaderTakesItsValuesFromTheDelegate) {
    // A title loses its ending when that is exactly ".zip" in lower case at the end of the name.
    // "Photos.zip" becomes "Photos", whereas ".ZIP" and a ".zip" in the middle stay.
    const std::pair<std::string, std::string> titles[] = {
        {"Photos.zip", "Photos"},
        {"Quarter.xls", "Quarter.xls"},
        {"Archive.ZIP", "Archive.ZIP"},
        {"a.zip.doc", "a.zip.doc"},
    };
    for (const auto& [name, title] : titles) {
        DocumentDetailViewController screen(Make(Local("Work/" + name)), services);
        screen.WillAppear();
        EXPECT_EQ(screen.header()->title(), title);
        EXPECT_EQ(screen.header()->displayablePath(), "Local Files/Work/");
        EXPECT_FALSE(screen.header()->icon().isNull());
    }
    DocumentDetailViewController screen(Make(Local("Budget.xlsx")), services);
    screen.WillAppear();
    // Compared with the file helper's own answer, so that a reworded description does not break
    // this test.
    EXPECT_EQ(screen.header()->description(), files.DescriptionForFilename("Budget.xlsx"));
    EXPECT_EQ(screen.ScreenTitle(), "Details");
}

/// A delegate of fixed answers, as a subclass brings its own.
class FixedDelegate : public DocumentDetailViewControllerDelegate {
public:
    // The answers ignore the path, so a screen on "/x/y.doc" can be tested without such a file.
    std::string fileTitle(const std::string&) override { return "Title"; }
    std::string fileDescription(const std::string&) override { return "Description"; }
    std::string fileDisplayablePath(const std::string&) override { return "/Somewhere/"; }
    // One solid opaque colour, so that single pixels of a drawing show exactly where the icon
    // begins and ends.
    QImage fileIconImage(const std::string&) override {
        QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
        icon.fill(QColor(255, 0, 0));
        return icon;
    }
    // 4096 / 1024 is the "4 kb" expected in the footer.
    uint64_t fileSize(const std::string&) override { return 4096; }
    QDateTime fileModifiedDate(const std::string&) override { return {}; }
};

TEST_F(DocumentDetailScreenTest, HeaderDrawsTheIconAtTheMarginAndTextBesideIt) {
    FixedDelegate fixed;
    DocumentDetailViewController screen("/x/y.doc", services);
    // The delegate is declared before the screen and so outlives it. It is set before the screen
    // appears, which must not replace it with the default one.
    screen.setDelegate(&fixed);
    screen.WillAppear(); // a delegate that is set stays
    EXPECT_EQ(screen.header()->title(), "Title");
    EXPECT_EQ(screen.footer()->sizeText().toStdString(), "4 kb");

    DocumentDetailHeaderCellView* header = screen.header();
    const QSize size = header->sizeThatFits(300);
    EXPECT_EQ(size.width(), 300);
    // The icon's 32 pixels plus a margin of 8 above and 8 below are the least height, however
    // short the text is.
    EXPECT_GE(size.height(), 32 + 16);
    header->resize(size);
    QImage shot(size, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined content. The white ground is what later tells drawn pixels from
    // untouched ones.
    shot.fill(Qt::white);
    header->render(&shot);
    // The icon covers columns and rows 8 to 39, as 8 + 32 - 1 = 39. Both of its corners are
    // tested, then the columns just outside it, 7 and 40.
    EXPECT_EQ(shot.pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(39, 39), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(7, 8), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(40, 8), QColor(Qt::white));
    // Text starts at the column after the icon: ink right of x 48, none between 40 and 47.
    int inkLeft = size.width();
    // Finds the leftmost coloured column right of the icon. The search starts from the full width,
    // so a header without text would leave 300 and fail the upper bound below.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 40; x < size.width(); ++x)
            if (shot.pixelColor(x, y) != QColor(Qt::white))
                inkLeft = std::min(inkLeft, x);
    EXPECT_GE(inkLeft, 48);
    // A glyph may begin a few pixels inside its box, so the first ink is allowed anywhere from 48
    // to 55.
    EXPECT_LT(inkLeft, 56);
    // A long location wraps: the header grows.
    header->setDisplayablePath(std::string(400, 'w'));
    // 400 letters without a blank cannot fit in 300 pixels, so the text has to break inside the
    // word.
    EXPECT_GT(header->sizeThatFits(300).height(), size.height() + 20);
}

TEST_F(DocumentDetailScreenTest, RowsAreTheHeaderAtItsFittingHeightAndTheFooter) {
    FixedDelegate fixed;
    DocumentDetailViewController screen("/x/y.doc", services);
    screen.resize(320, 480);
    screen.setDelegate(&fixed);
    // The first row is measured 15 pixels narrower than the viewport. The viewport's width is used
    // rather than 320, since a frame or scroll bar could take part of it.
    const int width = screen.viewport()->width() - 15;
    EXPECT_EQ(screen.rowHeight(0, 0), screen.header()->sizeThatFits(width).height());
    EXPECT_EQ(screen.rowHeight(0, 1), 70);
    EXPECT_EQ(screen.obtainTableCellForRow(0)->objectName(), "DocumentDetailHeaderCell");
    EXPECT_EQ(screen.obtainTableCellForRow(1)->objectName(), "DocumentDetailFooterCell");
    const QSize popover = screen.contentSizeForViewInPopover();
    EXPECT_EQ(popover.width(), 320);
    // The popover is taller than both rows together, here the header's fitting height plus 70.
    EXPECT_GT(popover.height(), int(screen.rowHeight(0, 0)) + 70);
}

TEST_F(DocumentDetailScreenTest, OpenInIsOfferedForDocumentsOnly) {
    const std::string document = Make(Local("report.doc"));
    fs::create_directories(Local("Folder.doc"));
    const std::string executable = Make(Local("run.doc"));
    // The name and content are those of an ordinary document; the execute bit alone is enough for
    // a refusal.
    fs::permissions(executable, fs::perms::owner_exec, fs::perm_options::add);
    const std::string launcher =
        Make(Local("app.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n");
    // The launcher's text under a harmless ending: the content counts as well as the name.
    const std::string disguised =
        Make(Local("notes.txt"), "[Desktop Entry]\nType=Application\nExec=sh\n");
    const std::string script = Make(Local("script.txt"), "#!/bin/sh\necho hi\n");
    fs::create_symlink("/bin/sh", Local("shell.doc"));
    // Links are judged by what they lead to, here a launcher and above a program, although both
    // link names end in ".doc".
    fs::create_symlink(launcher, Local("linked.doc"));
    const std::string refused[] = {
        Local("Folder.doc"),
        executable,
        launcher,
        disguised,
        script,
        Local("shell.doc"),
        Local("linked.doc"),
        Local("missing.doc"),
        Make(Local("data.csv")), // no screen of ours shows it
    };
    for (const std::string& path : refused) {
        DocumentDetailViewController screen(path, services);
        screen.DidAppear();
        EXPECT_FALSE(screen.hasOpenInButton()) << path;
        EXPECT_TRUE(screen.RightBarItems().empty()) << path;
        // Called directly although there is no button. The list staying empty shows that the
        // hand-over checks the file itself and does not rely on the button being hidden.
        screen.showOpenInMenu();
    }
    EXPECT_TRUE(handOver.handed.empty());

    DocumentDetailViewController screen(document, services);
    EXPECT_TRUE(screen.hasOpenInButton());
    screen.DidAppear();
    // The bar items are read after the screen has appeared, while the question whether there is a
    // button can be answered before.
    const auto right = screen.RightBarItems();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].title, "Open In");
    right[0].action();
    ASSERT_EQ(handOver.handed.size(), 1u);
    EXPECT_EQ(handOver.handed[0].first, document);
    EXPECT_EQ(handOver.handed[0].second, "application/msword");
    // Made executable after the screen appeared: refused at the tap.
    fs::permissions(document, fs::perms::owner_exec, fs::perm_options::add);
    // The count stays at 1, so the earlier approval was not remembered: the file is examined again
    // for each tap.
    screen.showOpenInMenu();
    EXPECT_EQ(handOver.handed.size(), 1u);
    // Without a hand-over there is no button.
    services.handOver = nullptr;
    EXPECT_FALSE(
        DocumentDetailViewController(Make(Local("other.doc")), services).hasOpenInButton());
}

TEST_F(DocumentDetailScreenTest, DoneGoesLeftOfOpenInOrStandsRightAlone) {
    DocumentDetailViewController both(Make(Local("a.doc")), services);
    // Asked for before the screen appears, which is when the bar is put together. Open In keeps
    // the right side, so Done moves to the left.
    both.useDoneButton();
    both.DidAppear();
    ASSERT_EQ(both.LeftBarItems().size(), 1u);
    EXPECT_EQ(both.LeftBarItems()[0].title, "Done");
    ASSERT_EQ(both.RightBarItems().size(), 1u);
    EXPECT_EQ(both.RightBarItems()[0].title, "Open In");

    // A folder is not offered to other apps, so there is no Open In and the right side is free for
    // Done.
    DocumentDetailViewController doneOnly(files.LocalFilesPath(), services);
    doneOnly.useDoneButton();
    doneOnly.DidAppear();
    EXPECT_TRUE(doneOnly.LeftBarItems().empty());
    ASSERT_EQ(doneOnly.RightBarItems().size(), 1u);
    EXPECT_EQ(doneOnly.RightBarItems()[0].title, "Done");
}

/// The tool buttons of a bar's side.
QList<QToolButton*> BarButtons(QHBoxLayout* layout) {
    QList<QToolButton*> buttons;
    // Spacers have no widget; the cast of a null pointer is null, and they are skipped. The
    // buttons keep the order of the layout.
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget()))
            buttons.push_back(button);
    return buttons;
}

TEST_F(DocumentDetailScreenTest, OnANavigationStackItsButtonsHandOverAndClose) {
    const FixedDeviceProfile phone;
    NavigationStack stack(phone);
    stack.resize(320, 480);
    stack.Push(std::make_unique<PlainScreenForStack>(), false);
    auto details = std::make_unique<DocumentDetailViewController>(Make(Local("a.xls")), services);
    details->useDoneButton();
    // Taken before ownership moves to the stack. The pointer holds until Done removes the screen,
    // and it is not used after that.
    DocumentDetailViewController* screen = details.get();
    stack.Push(std::move(details), false);
    // Lets pending events run, so that the screen has appeared and the bar has its buttons before
    // they are read.
    QApplication::processEvents();
    EXPECT_EQ(screen->header()->title(), "a.xls"); // its own delegate answered on appearing
    const auto right = BarButtons(stack.bar()->rightItems());
    const auto left = BarButtons(stack.bar()->leftItems());
    ASSERT_EQ(right.size(), 1);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(right[0]->text(), "Open In");
    EXPECT_EQ(left[0]->text(), "Done");
    QTest::mouseClick(right[0], Qt::LeftButton);
    ASSERT_EQ(handOver.handed.size(), 1u);
    EXPECT_EQ(handOver.handed[0].second, "application/vnd.ms-excel");
    QTest::mouseClick(left[0], Qt::LeftButton);
    // The depth was 2 with the plain screen beneath; Done takes off the details screen alone.
    EXPECT_EQ(stack.Depth(), 1u);
}

TEST_F(DocumentDetailScreenTest, TheFactoryMakesItForTheSearchSourcesKind) {
    ScreenFactory factory;
    RegisterDocumentDetailScreens(factory, services);
    const std::string path = Make(Local("Lab Report.doc"));
    auto screen = factory.Make(kDocumentDetailsScreenKind, ScreenArgs{path, 0});
    auto* details = dynamic_cast<DocumentDetailViewController*>(screen.get());
    // The factory returns a general screen, so its type is checked first; the test stops here
    // rather than use a null pointer.
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->filePath(), path);
    details->WillAppear();
    EXPECT_EQ(details->header()->title(), "Lab Report.doc");
}

} // namespace document_detail_screen_test
