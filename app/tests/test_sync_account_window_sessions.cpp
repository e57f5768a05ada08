// Sessions of the whole application on a real window under Xvfb against the account services'
// stand-ins, each in a child process of this test program (the stand-ins answer on the child's
// own event loop). The online tab opens the chooser by itself; the account is added through
// its settings screen, the first synchronisation brings a corpus document down, the word
// screen opens it from the account's browser, a word is typed and saved, and the browser's
// sync sends it. Another program then reads the word in the service's copy: LibreOffice for
// the online-documents stand-in, python3-docx for the WebDAV server (apache). On the way the
// chooser, the settings screens and the details screens are photographed from the X server and
// each named row is checked where the widget lays it out: the screen's pixels there are the
// row's own drawing. After the online session neither the password nor a sign-in token is in
// any file under the home (the store, its journal, the logs) or on the console.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/store-registry.h"
#include "app/files/account-screens.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/files/settings-screens.h"
#include "app/shell/account-stores.h"
#include "app/shell/app-delegate.h"
#include "app/shell/lifecycle.h"
#include "app/shell/tab-bar.h"
#include "app/shell/tab-screens.h"
#include "app/sync/accounts/account-settings-screens.h"
#include "app/sync/accounts/create-new-cloud-account.h"
#include "app/sync/accounts/sync-account-screens.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/file-cell.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/text-entry-view.h"
#include "core/scratch.h"
#include "dav-harness.h"
#include "docs-standin.h"
#include "qt-test-env.h"
#include "sync/cloud/cs-database.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-service.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw.h"

namespace sync_account_window_sessions_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

constexpr char kOnlineUser[] = "walter@example.com";
constexpr char kOnlinePassword[] = "Sess-pw&7<q>";
constexpr char kOnlineTitle[] = "Field Notes";
/// The account's own document: the service lets only a document's author send edits, so the
/// word screen opens another owner's document read only and this one for editing.
constexpr char kOwnTitle[] = "Packing List";
/// The word each session types; the peers look for it in the service's copy.
constexpr char kTypedWord[] = "Marmalade";
constexpr char kIDiskFile[] = "Letter.docx";

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

std::string ReadAll(const std::string& path) {
    return testsupport::ReadAll<std::string>(path);
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The open message box whose text or title holds `text`, or none.
QMessageBox* FindBox(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        QList<QMessageBox*> boxes = widget->findChildren<QMessageBox*>();
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            boxes.push_back(box);
        for (QMessageBox* box : boxes)
            if (box->isVisible() &&
                (box->text().contains(text) || box->windowTitle().contains(text)))
                return box;
    }
    return nullptr;
}

/// Waits for the box holding `text` and clicks its button `button`.
void AnswerBox(const QString& text, const QString& button) {
    QMessageBox* box = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (box = FindBox(text)) != nullptr; })) << text.toStdString();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == button)
            chosen = b;
    ASSERT_NE(chosen, nullptr) << button.toStdString();
    QTest::mouseClick(chosen, Qt::LeftButton);
}

/// The application as ostrane makes it: the home's settings file, the account stores and
/// their screens, the word screen; its window shown on the X server.
struct Application {
    explicit Application(const AppHome& appHome) : home(appHome) {
        ScratchSetRoot((home.root + "/scratch").c_str());
        AppDelegateOptions options;
        options.home = home;
        options.sync.accountStores = &stores;
        options.openStores = AccountStoresOpener(stores, &handles);
        options.accountHandles = &handles;
        options.registerScreens = [](const ShellServices& services) {
            RegisterTabScreens(services);
            RegisterWordScreens(*services.factory, services);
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

    /// Selects the online accounts' tab and answers its stack.
    NavigationStack* OnlineTab() const {
        TabBarController* tabs = delegate->RootViewController();
        for (int i = 0; i < tabs->Count(); ++i) {
            if (tabs->TagAt(i) == kOnlineTabIndex) {
                tabs->SetSelectedIndex(i);
                return tabs->StackAt(i);
            }
        }
        return nullptr;
    }

    AppHome home;
    AccountStores stores;
    SyncAccountStoreHandles handles;
    std::unique_ptr<OstraneAppDelegate> delegate;
    std::unique_ptr<LifecycleAdapter> lifecycle;
};

/// The X server's whole screen, as ImageMagick grabs it, kept as `name` beside the test's
/// other output (for a person to look at).
QImage ShootScreen(const std::string& dir, const std::string& name) {
    // Let fades and pushes end and the server draw.
    QTest::qWait(700);
    QApplication::processEvents();
    const std::string shot = dir + "/" + name;
    const auto grabbed = testsupport::Run({"import", "-window", "root", shot}, 60);
    EXPECT_EQ(grabbed.status, 0) << grabbed.err;
    std::error_code ec;
    const fs::path kept = fs::current_path() / "sync-window-sessions";
    fs::create_directories(kept, ec);
    fs::copy_file(shot, kept / name, fs::copy_options::overwrite_existing, ec);
    return QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
}

/// `rect` of `widget` (its own coordinates) is on the screen as the window draws it there, with
/// more than two colours in it (the row's text): at most a few pixels differ.
void ExpectRowOnScreen(const QImage& screen, QWidget* widget, const QRect& rect,
                       const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    ASSERT_FALSE(rect.isEmpty());
    // The window draws the row over its parents' backgrounds (a group's rounded corners).
    QWidget* window = widget->window();
    const QImage own = window->grab(QRect(widget->mapTo(window, rect.topLeft()), rect.size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    const QPoint at = widget->mapToGlobal(rect.topLeft());
    ASSERT_TRUE(screen.rect().contains(QRect(at, rect.size())))
        << at.x() << "," << at.y() << " " << rect.width() << "x" << rect.height();
    int differing = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            const QRgb drawn = own.pixel(x, y) & 0xFFFFFF;
            colours.insert(drawn);
            differing += drawn != (screen.pixel(at.x() + x, at.y() + y) & 0xFFFFFF);
        }
    }
    EXPECT_LE(differing, own.width() * own.height() / 200)
        << "at " << at.x() << "," << at.y() << " " << rect.width() << "x" << rect.height();
    EXPECT_GT(colours.size(), 2u) << "a blank row";
}

/// The settings screen's rows: their texts in order, each on the screen where it is laid out.
std::vector<std::string> CheckSettingsRows(const QImage& screen, AccountSettingsScreen& settings) {
    std::vector<std::string> texts;
    for (AccountSettingsRow* row : settings.Rows()) {
        texts.push_back(row->text().toStdString());
        ExpectRowOnScreen(screen, row, row->rect(), texts.back());
    }
    return texts;
}

/// The stack's top screen of type T, or none.
template <typename T> T* TopOf(NavigationStack* stack) {
    return stack != nullptr ? dynamic_cast<T*>(stack->Top()) : nullptr;
}

/// The modal stack's top screen of type T, or none.
template <typename T> T* ModalTopOf(NavigationStack* stack) {
    return stack != nullptr ? TopOf<T>(stack->modalStack()) : nullptr;
}

/// The list of files a browser screen shows: the screen itself, or the list inside it (the
/// online browser holds its filter rows above it). The screens have no meta-object of their
/// own: found by their C++ type.
FileBrowserScreen* FilesListOf(Screen* screen) {
    if (auto* list = dynamic_cast<FileBrowserScreen*>(screen))
        return list;
    auto* widget = dynamic_cast<QWidget*>(screen);
    if (widget == nullptr)
        return nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (auto* list = dynamic_cast<FileBrowserScreen*>(child))
            return list;
    return nullptr;
}

/// The row of the browser showing `title`, or -1.
int RowShowing(const FileBrowserScreen& browser, const std::string& title) {
    for (int row = 0; row < browser.RowCount(); ++row)
        if (browser.ShownTitle(row) == title)
            return row;
    return -1;
}

/// The titles the browser shows, for failure messages.
std::string ShownTitles(const FileBrowserScreen& browser) {
    std::string titles;
    for (int row = 0; row < browser.RowCount(); ++row)
        titles += "\"" + browser.ShownTitle(row) + "\" ";
    return titles;
}

/// A click in the middle of a browser row (the row's own action).
void ClickRow(FileBrowserScreen& browser, int row) {
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, browser.RowRect(row).center());
}

/// A click on a browser row's detail button.
void ClickDetailButton(FileBrowserScreen& browser, int row) {
    const QRect r = browser.RowRect(row);
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {},
                      QPoint(r.right() - FileCell::kAccessoryWidth / 2, r.center().y()));
}

/// In the new account's settings screen: the user name and the password typed into their
/// fields and Return in the password field (which saves a new account); the success alert's
/// OK once the check and the first synchronisation are over.
void AddAccountThroughTheScreen(AccountSettingsScreen& settings, const std::string& user,
                                const std::string& password) {
    QTest::mouseClick(settings.usernameField(), Qt::LeftButton);
    QTest::keyClicks(settings.usernameField(), QString::fromStdString(user));
    QTest::mouseClick(settings.passwordField(), Qt::LeftButton);
    QTest::keyClicks(settings.passwordField(), QString::fromStdString(password));
    QTest::keyClick(settings.passwordField(), Qt::Key_Return);
    AnswerBox(QStringLiteral("Verification Successful!"), QStringLiteral("OK"));
}

/// Opens the word screen from the browser's row, types the word at the start of the text and
/// saves through the back button's sheet; back on the browser at the end.
void OpenTypeAndSave(NavigationStack* stack, FileBrowserScreen& browser, int row,
                     const std::function<bool()>& downloaded) {
    // The first click downloads the document, the second opens it.
    ClickRow(browser, row);
    ASSERT_TRUE(PumpUntil(downloaded));
    ClickRow(browser, row);
    PagewellDocumentScreen* word = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        word = TopOf<PagewellDocumentScreen>(stack);
        return word != nullptr && word->controller().state() == State::kOpen && word->settled();
    })) << "top "
        << (stack->Top() != nullptr ? stack->Top()->ScreenTitle() : "none") << " word "
        << (word != nullptr ? int(word->controller().state()) : -1) << " modal "
        << (stack->Modal() != nullptr ? stack->Modal()->ScreenTitle() : "none");
    {
        PagewellFile& file = *word->controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 0), kResultOk);
    }
    TextEntryView& entry = word->textEntryView();
    entry.setFocus();
    QTest::keyClicks(&entry, QString::fromStdString(std::string(kTypedWord) + " "));
    // The back button (shown once the edit laid the bar out again), then "Save" on the sheet.
    QAbstractButton* back = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        back = nullptr;
        for (QAbstractButton* button : stack->bar()->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Back"))
                back = button;
        return back != nullptr;
    }));
    QTest::mouseClick(back, Qt::LeftButton);
    AnswerBox(QStringLiteral("There are unsaved changes"), QStringLiteral("Save"));
    ASSERT_TRUE(PumpUntil([&] { return FilesListOf(stack->Top()) == &browser; }));
}

/// Presses the sync button in the toolbar of the stack's top screen.
void PressSync(NavigationStack* stack) {
    for (const BarItem& item : stack->Top()->ToolbarItems()) {
        if (item.image == "sync.png" && item.action) {
            item.action();
            return;
        }
    }
    ADD_FAILURE() << "no sync button";
}

/// The settings file of the home, with the services' addresses and no first-start screens.
void WriteSettings(const AppHome& home,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    QSettingsUserDefaults prefs(home.preferencesFile);
    prefs.Set(kPrefSampleDocumentsInstalled, PropertyValue(true));
    prefs.Set(kPrefShowGettingStarted, PropertyValue(false));
    for (const auto& [key, value] : values)
        prefs.Set(key, PropertyValue(value));
    ASSERT_TRUE(prefs.Synchronize());
}

/// The online-documents session (run in the child on the X server).
void OnlineSession(const std::string& root, const AppHome& home, bool edit) {
    std::string why;
    std::unique_ptr<docstest::StandIn> service = docstest::StandIn::Start(&why);
    ASSERT_TRUE(service) << why;
    service->users[kOnlineUser] = kOnlinePassword;
    const std::string original = ReadAll(testsupport::CorpusPath("poi/document/simple.doc"));
    ASSERT_FALSE(original.empty());
    const std::string folder = service->Add(GDEntryKind::kFolder, "Travel");
    const std::string id = service->Add(GDEntryKind::kDocument, kOnlineTitle, "", original);
    service->docs.at(id).authorName = "Ada Owner";
    service->docs.at(id).authorEmail = "ada@example.com";
    const std::string own = service->Add(GDEntryKind::kDocument, kOwnTitle, "", original);
    service->docs.at(own).authorName = "Walter";
    service->docs.at(own).authorEmail = kOnlineUser;
    service->Add(GDEntryKind::kDocument, "Itinerary", folder, original);
    WriteSettings(home, {{kGoogleDocsServiceURL, service->BaseUrl()},
                         {kNetExtraCACertificatesFile, service->CaFile()}});

    Application app(home);
    ASSERT_NE(app.stores.online, nullptr);
    NavigationStack* stack = app.OnlineTab();
    ASSERT_NE(stack, nullptr);
    // Without accounts the list opens the chooser by itself; its first row is this kind.
    CreateNewCloudAccountScreen* chooser = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (chooser = ModalTopOf<CreateNewCloudAccountScreen>(stack)) != nullptr; }));
    QTest::qWait(700);
    QTest::mouseClick(chooser->viewport(), Qt::LeftButton, {},
                      chooser->RowRect(TableIndex{0, 0}).center());
    AccountSettingsScreen* settings = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (settings = ModalTopOf<AccountSettingsScreen>(stack)) != nullptr; }));
    {
        const QImage screen = ShootScreen(root, "online-new-account.png");
        EXPECT_EQ(settings->ScreenTitle(), "Google Docs");
        EXPECT_TRUE(settings->usernameField()->isVisible());
        EXPECT_TRUE(settings->passwordField()->isVisible());
        EXPECT_EQ(settings->passwordField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(CheckSettingsRows(screen, *settings),
                  (std::vector<std::string>{"Max Cache Size"}));
    }
    AddAccountThroughTheScreen(*settings, kOnlineUser, kOnlinePassword);
    ASSERT_TRUE(PumpUntil([&] { return stack->Modal() == nullptr; }));

    // The account's row opens its browser, which the first synchronisation filled.
    auto* list = TopOf<FileBrowserScreen>(stack);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return RowShowing(*list, kOnlineUser) >= 0; }, 10000))
        << ShownTitles(*list);
    ClickRow(*list, RowShowing(*list, kOnlineUser));
    FileBrowserScreen* browser = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        browser = FilesListOf(stack->Top());
        return browser != nullptr && browser != list &&
               dynamic_cast<GoogleDocsViewController*>(&browser->Controller()) != nullptr &&
               !app.stores.online->isSyncInProgress() && RowShowing(*browser, kOnlineTitle) >= 0;
    })) << (browser != nullptr ? ShownTitles(*browser) : "no browser")
        << " top " << (stack->Top() != nullptr ? stack->Top()->ScreenTitle() : "");
    // The details screen from the row's button: the common section, then the owner's rows.
    ClickDetailButton(*browser, RowShowing(*browser, kOnlineTitle));
    GDocsDocumentDetailViewController* details = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (details = TopOf<GDocsDocumentDetailViewController>(stack)) != nullptr; }));
    {
        const QImage screen = ShootScreen(root, "online-document-details.png");
        EXPECT_EQ(details->rows().SectionTitle(1), "File Owner");
        const char* names[] = {"Name", "Email"};
        const char* values[] = {"Ada Owner", "ada@example.com"};
        ASSERT_EQ(details->rows().RowCount(1), 2);
        for (int r = 0; r < 2; ++r) {
            const TableCell cell = details->rows().Cell(TableIndex{1, r});
            EXPECT_EQ(cell.text, names[r]);
            EXPECT_EQ(cell.detail, values[r]);
            QWidget* shown = details->rowWidget(1, r);
            ASSERT_NE(shown, nullptr);
            ExpectRowOnScreen(screen, shown, shown->rect(), names[r]);
        }
    }
    ASSERT_TRUE(stack->Pop(false));

    // The existing account's settings screen, as the settings tab opens it.
    stack->Push(
        app.delegate->Factory().Make(kOnlineAccountSettingsScreenKind, ScreenArgs{kOnlineUser, 0}),
        false);
    settings = TopOf<AccountSettingsScreen>(stack);
    ASSERT_NE(settings, nullptr);
    {
        const QImage screen = ShootScreen(root, "online-account-settings.png");
        EXPECT_FALSE(settings->usernameField()->isEnabled() &&
                     !settings->usernameField()->isReadOnly());
        EXPECT_EQ(settings->usernameField()->text().toStdString(), kOnlineUser);
        EXPECT_EQ(CheckSettingsRows(screen, *settings),
                  (std::vector<std::string>{"Max Cache Size", "Cache Size", "Clear Cache",
                                            "View Sync Log"}));
        ASSERT_NE(settings->deleteButton(), nullptr);
        EXPECT_TRUE(settings->deleteButton()->isVisible());
    }
    ASSERT_TRUE(stack->Pop(false));

    if (edit) {
        const int row = RowShowing(*browser, kOwnTitle);
        ASSERT_GE(row, 0) << ShownTitles(*browser);
        OpenTypeAndSave(stack, *browser, row, [&] {
            GDFileRecordRef f = app.handles.online->fileForId(own);
            return f && f->localFilePath && !app.stores.online->isDownloadInProgress();
        });
        if (::testing::Test::HasFatalFailure())
            return;
        // The local copy took ".doc" after the title; the save marked it to be sent.
        ASSERT_NE(app.handles.online, nullptr);
        GDFileRecordRef file = app.handles.online->fileForId(own);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->hasEdits);
        ASSERT_TRUE(file->localFilePath.has_value());
        EXPECT_EQ(fs::path(*file->localFilePath).filename().string(),
                  std::string(kOwnTitle) + ".doc");

        // The browser's sync sends the saved copy.
        ASSERT_EQ(FilesListOf(stack->Top()), browser);
        PressSync(stack);
        ASSERT_TRUE(PumpUntil([&] {
            return service->docs.at(own).content != original &&
                   !app.stores.online->isSyncInProgress();
        }));
        Spit(root + "/received.doc", service->docs.at(own).content);
    }
    // The tokens the service handed out, for the parent's search.
    std::set<std::string> tokens;
    const std::string prefix = "GoogleLogin auth=";
    for (const std::string& a : service->authorizations)
        if (a.rfind(prefix, 0) == 0)
            tokens.insert(a.substr(prefix.size()));
    EXPECT_FALSE(tokens.empty());
    std::ofstream out(root + "/tokens.txt");
    for (const std::string& t : tokens)
        out << t << "\n";
    app.delegate->WillTerminate();
}

/// The iDisk session against apache (run in the child on the X server).
void IDiskSession(const std::string& root, const AppHome& home) {
    davtest::DavServer* server = davtest::DavServer::Get(davtest::DavServer::kApache);
    ASSERT_NE(server, nullptr) << davtest::DavServer::Failure();
    const std::string folder = server->DavFolder() + "/" + davtest::kUser;
    fs::create_directories(folder);
    const std::string served = folder + "/" + kIDiskFile;
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), served,
                  fs::copy_options::overwrite_existing);
    server->Adopt(folder);
    server->Adopt(served);
    const std::string original = ReadAll(served);
    // The member server layout: the account is the server URL followed by the member name.
    WriteSettings(home, {{kCSIDiskServerURL, server->BaseUrl()},
                         {kNetExtraCACertificatesFile, server->CaFile()}});

    Application app(home);
    ASSERT_NE(app.stores.cloud, nullptr);
    NavigationStack* stack = app.OnlineTab();
    ASSERT_NE(stack, nullptr);
    CreateNewCloudAccountScreen* chooser = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (chooser = ModalTopOf<CreateNewCloudAccountScreen>(stack)) != nullptr; }));
    int idiskRow = -1;
    {
        const QImage screen = ShootScreen(root, "chooser.png");
        CreateNewCloudAccountController& c = chooser->controller();
        std::vector<std::string> texts;
        for (int r = 0; r < c.RowCount(0); ++r) {
            const TableCell cell = c.Cell(TableIndex{0, r});
            texts.push_back(cell.text);
            if (r > 0 && CreateNewCloudAccountController::TypeOfRow(r) == kCSAccountIDisk)
                idiskRow = r;
            ExpectRowOnScreen(screen, chooser->viewport(), chooser->RowRect(TableIndex{0, r}),
                              cell.text);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Google Docs", "Box", "Dropbox", "iDisk",
                                                   "Public iDisk", "SugarSync"}));
    }
    ASSERT_GT(idiskRow, 0);
    QTest::mouseClick(chooser->viewport(), Qt::LeftButton, {},
                      chooser->RowRect(TableIndex{0, idiskRow}).center());
    AccountSettingsScreen* settings = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (settings = ModalTopOf<AccountSettingsScreen>(stack)) != nullptr; }));
    {
        const QImage screen = ShootScreen(root, "idisk-new-account.png");
        EXPECT_EQ(settings->ScreenTitle(), "iDisk");
        EXPECT_TRUE(settings->usernameField()->isVisible());
        EXPECT_TRUE(settings->passwordField()->isVisible());
        EXPECT_EQ(CheckSettingsRows(screen, *settings),
                  (std::vector<std::string>{"Max Cache Size"}));
    }
    AddAccountThroughTheScreen(*settings, davtest::kUser, davtest::kPassword);
    ASSERT_TRUE(PumpUntil([&] { return stack->Modal() == nullptr; }));

    auto* list = TopOf<FileBrowserScreen>(stack);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return RowShowing(*list, davtest::kUser) >= 0; }, 10000))
        << ShownTitles(*list);
    ClickRow(*list, RowShowing(*list, davtest::kUser));
    FileBrowserScreen* browser = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        browser = FilesListOf(stack->Top());
        return browser != nullptr && browser != list &&
               dynamic_cast<CloudFileBrowserViewController*>(&browser->Controller()) != nullptr &&
               !app.stores.cloud->isSyncInProgress() && RowShowing(*browser, kIDiskFile) >= 0;
    }));
    // Downloaded: the record says so once the copy is complete in the cache, and the copy holds
    // the server's bytes.
    const auto downloaded = [&] {
        if (app.handles.cloud == nullptr || app.stores.cloud->isDownloadInProgress())
            return false;
        for (const CSAccountRef& account : app.handles.cloud->accountList()) {
            for (const CSFileRef& f : app.handles.cloud->fileItemsWithQuery(*account, {})) {
                if (f->name == kIDiskFile && f->isDownloaded)
                    return ReadAll(app.handles.cloud->utils().absolutePathForObject(*account, *f)) ==
                           original;
            }
        }
        return false;
    };
    OpenTypeAndSave(stack, *browser, RowShowing(*browser, kIDiskFile), downloaded);
    if (::testing::Test::HasFatalFailure())
        return;

    ClickDetailButton(*browser, RowShowing(*browser, kIDiskFile));
    CloudDocumentDetailViewController* details = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (details = TopOf<CloudDocumentDetailViewController>(stack)) != nullptr; }));
    {
        const QImage screen = ShootScreen(root, "idisk-file-details.png");
        // The header names the file where it lies; a WebDAV server names no owner and the
        // send has not failed, so no section below it has rows.
        DocumentDetailHeaderCellView* header = details->header();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->title(), kIDiskFile);
        EXPECT_EQ(header->displayablePath(),
                  std::string("/iDisk/") + davtest::kUser + "/" + kIDiskFile);
        ExpectRowOnScreen(screen, header, header->rect(), "header");
        for (int s = 1; s < details->rows().SectionCount(); ++s)
            EXPECT_EQ(details->rows().RowCount(s), 0) << details->rows().SectionTitle(s);
    }
    ASSERT_TRUE(stack->Pop(false));

    ASSERT_EQ(FilesListOf(stack->Top()), browser);
    PressSync(stack);
    ASSERT_TRUE(PumpUntil(
        [&] { return ReadAll(served) != original && !app.stores.cloud->isSyncInProgress(); }));
    fs::copy_file(served, root + "/received.docx", fs::copy_options::overwrite_existing);
    app.delegate->WillTerminate();
}

/// Runs the session `step` in a child of this program on an X server of its own; the run's
/// console is in the result.
testsupport::RunResult RunSession(const std::string& root, const char* step) {
    // xvfb-run is a script: the test binary is named by its path, not as /proc/self/exe.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The platform's D-Bus client keeps one buffer to the end, which the leak check would count
    // against the test.
    const std::string suppressions = root + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
    const std::string runtime = root + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    return testsupport::Run(
        {"env", "QT_QPA_PLATFORM=xcb", "TZ=UTC", "LC_ALL=C", "LANG=C",
         "LANGUAGE=", "XDG_RUNTIME_DIR=" + runtime, "LSAN_OPTIONS=suppressions=" + suppressions,
         "SYNC_WINDOW_SESSION_ROOT=" + root, std::string("SYNC_WINDOW_SESSION_STEP=") + step,
         "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", self,
         "--gtest_also_run_disabled_tests",
         "--gtest_filter=SyncAccountWindowSessionCorpusPeer.DISABLED_Step"},
        400);
}

/// The home the child runs on, under `root`.
AppHome SessionHome(const std::string& root) {
    AppHome home;
    EXPECT_EQ(ResolveAppHome((root + "/home").c_str(), &home), kResultOk);
    EXPECT_EQ(PrepareAppHome(home), kResultOk);
    return home;
}

/// Every file under `dir` holding one of `secrets`, as "path: secret" lines; the files read
/// are counted into `files` and their names collected into `names`.
std::string FilesHolding(const std::string& dir, const std::vector<std::string>& secrets,
                         int* files, std::set<std::string>* names) {
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        ++*files;
        names->insert(entry.path().filename().string());
        const std::string bytes = ReadAll(entry.path().string());
        for (const std::string& secret : secrets)
            if (bytes.find(secret) != std::string::npos)
                found += entry.path().string() + ": " + secret + "\n";
    }
    return found;
}

/// The secrets of an online session: none in the clear on the console or in any file of the
/// home (the store "GoogleDocsDatabase.sqlite", its journal, the sync logs, the settings).
void ExpectNoSecrets(const std::string& root, const testsupport::RunResult& run) {
    std::vector<std::string> secrets{kOnlinePassword};
    std::istringstream tokens(ReadAll(root + "/tokens.txt"));
    for (std::string token; std::getline(tokens, token);)
        if (!token.empty())
            secrets.push_back(token);
    ASSERT_GE(secrets.size(), 2u);
    const std::string console = run.out + run.err;
    for (const std::string& secret : secrets)
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
    int files = 0;
    std::set<std::string> names;
    EXPECT_EQ(FilesHolding(root + "/home", secrets, &files, &names), "");
    EXPECT_TRUE(names.count("GoogleDocsDatabase.sqlite")) << files << " files";
}

TEST(SyncAccountWindowSessionCorpusPeer,
     OnlineAccountAddedThroughTheScreensWithoutSecretsInTheClear) {
    testsupport::ScopedDir dir;
    const std::string root = dir.str();
    (void)SessionHome(root);
    const auto run = RunSession(root, "online");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ExpectNoSecrets(root, run);
}

TEST(SyncAccountWindowSessionCorpusPeer, OnlineDocumentEditedAndSentReadBySoffice) {
    testsupport::ScopedDir dir;
    const std::string root = dir.str();
    (void)SessionHome(root);
    const auto run = RunSession(root, "online-edit");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ExpectNoSecrets(root, run);

    // LibreOffice reads the word in the copy the service received.
    const std::string out = root + "/txt";
    fs::create_directories(out);
    const auto converted =
        testsupport::SofficeConvert(root, "txt:Text", out, {root + "/received.doc"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::string text = ReadAll(out + "/received.txt");
    // LibreOffice's text export starts with a UTF-8 byte order mark.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    EXPECT_EQ(text.rfind(std::string(kTypedWord) + " ", 0), 0u) << text.substr(0, 200);
}

TEST(SyncAccountWindowSessionCorpusPeer, IDiskAccountAddedDocumentEditedAndSentReadByPythonDocx) {
    testsupport::ScopedDir dir;
    const std::string root = dir.str();
    (void)SessionHome(root);
    const auto run = RunSession(root, "idisk");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find(davtest::kPassword), std::string::npos);
    EXPECT_EQ(run.err.find(davtest::kPassword), std::string::npos);

    const auto py =
        testsupport::Run({"/usr/bin/python3", "-c",
                          "import docx, sys\nprint(docx.Document(sys.argv[1]).paragraphs[0].text)",
                          root + "/received.docx"},
                         60);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out.rfind(std::string(kTypedWord) + " ", 0), 0u) << py.out;
}

// Each start of the program sets every account's automatic synchronisation again (so each
// browser synchronises its account once after a start) and forgets flags of accounts that are
// gone; the prompt to synchronise starts off. Both stores, through the stores ostrane opens.
TEST(SyncAccountStoresAtStart, AutoSyncFlagsSetForEveryAccountAndPromptCleared) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const AppHome home = SessionHome(dir.str());
    WriteSettings(home, {});
    {
        Application app(home);
        ASSERT_NE(app.handles.online, nullptr);
        ASSERT_NE(app.handles.cloud, nullptr);
        ASSERT_TRUE(app.handles.online->createAccount("bob"));
        ASSERT_EQ(app.handles.online->save(), nullptr);
        ASSERT_TRUE(app.handles.cloud->createAccount("ann", kCSAccountDropbox));
        ASSERT_EQ(app.handles.cloud->save(), nullptr);
        for (const auto& account : app.stores.online->accountList())
            app.stores.onlineUtils->setAccountShouldAutoSync(*account, false);
        for (const auto& account : app.stores.cloud->accountList())
            app.stores.cloudUtils->setAccountShouldAutoSync(*account, false);
        app.stores.onlineUtils->setShouldPromptToSync(true);
        app.stores.cloudUtils->setShouldPromptToSync(true);
        app.delegate->WillTerminate();
    }
    {
        QSettingsUserDefaults prefs(home.preferencesFile);
        prefs.Set("GoogleDocsAutoSync", PropertyValue(PropertyValue::Dict{
                                            {"bob", PropertyValue(false)},
                                            {"gone", PropertyValue(false)}}));
        ASSERT_TRUE(prefs.Synchronize());
    }
    {
        Application app(home);
        ASSERT_TRUE(app.stores.HasOnline() && app.stores.HasCloud());
        for (const auto& account : app.stores.online->accountList())
            EXPECT_TRUE(app.stores.onlineUtils->shouldAccountAutoSync(*account));
        for (const auto& account : app.stores.cloud->accountList())
            EXPECT_TRUE(app.stores.cloudUtils->shouldAccountAutoSync(*account));
        EXPECT_FALSE(app.stores.onlineUtils->shouldPromptToSync());
        EXPECT_FALSE(app.stores.cloudUtils->shouldPromptToSync());
        app.delegate->WillTerminate();
    }
    QSettingsUserDefaults prefs(home.preferencesFile);
    const PropertyValue::Dict online = prefs.GetDict("GoogleDocsAutoSync");
    const PropertyValue::Dict cloud = prefs.GetDict("kCSAutoSyncPref");
    ASSERT_EQ(online.size(), 1u);
    EXPECT_TRUE(online.at("bob").AsBool());
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_TRUE(cloud.at(std::to_string(kCSAccountDropbox) + " - ann").AsBool());
}

// The child: run by the tests above on an X server with the root and the session's name.
TEST(SyncAccountWindowSessionCorpusPeer, DISABLED_Step) {
    const char* root = std::getenv("SYNC_WINDOW_SESSION_ROOT");
    const char* step = std::getenv("SYNC_WINDOW_SESSION_STEP");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(step, nullptr);
    app_test::EnsureQtApp();
    HttpFetcher::SetLoopbackOnly(true);
    const AppHome home = SessionHome(root);
    if (std::string(step) == "online")
        OnlineSession(root, home, false);
    else if (std::string(step) == "online-edit")
        OnlineSession(root, home, true);
    else if (std::string(step) == "idisk")
        IDiskSession(root, home);
    else
        FAIL() << step;
}

} // namespace sync_account_window_sessions_test
