// A whole desktop synchronisation against the application's own server on 127.0.0.1, offscreen:
// the scripted desktop (python3) pairs with the passcode the Desktop tab's "Add Desktop" screen
// shows and uploads a corpus .doc in chunks; the Desktop tab opens it in the word screen, a word
// is typed and saved from the unsaved-changes sheet; the desktop fetches the file with GETFILE,
// and LibreOffice's text of what it fetched holds the word.
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/shell/app-delegate.h"
#include "app/shell/desktop-sync-server.h"
#include "app/shell/tab-bar.h"
#include "app/shell/tab-screens.h"
#include "app/sync/pairing-screen.h"
#include "app/sync/passcode-view.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "core/scratch.h"
#include "qt-test-env.h"
#include "sync/desktop/desktop-server.h"
#include "sync/desktop/protocol-handler.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/scoped-dir.h"
#include "word-screen-driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace desktop_session_test {

namespace fs = std::filesystem;
using State = PagewellDocumentViewController::State;

constexpr char kDesktopId[] = "session-desk-1";
constexpr char kDocName[] = "MarkAuthorsTable.doc";

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

/// The scripted desktop with `args`, run while this thread serves the application's events
/// (the server answers on them); its status and what it printed.
std::pair<int, std::string> Desktop(const QStringList& args) {
    QProcess desktop;
    desktop.setProcessChannelMode(QProcess::MergedChannels);
    desktop.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(OSTX_SOURCE_DIR "/sync/tests/desktop_session.py")} +
                      args);
    if (!desktop.waitForStarted(10000))
        return {-1, "python3 did not start"};
    // The script bounds itself to 30 s.
    PumpUntil([&] { return desktop.state() == QProcess::NotRunning; }, 40000);
    if (desktop.state() != QProcess::NotRunning) {
        desktop.kill();
        desktop.waitForFinished(5000);
        return {-1, "the desktop ran over its time"};
    }
    const int status = desktop.exitStatus() == QProcess::NormalExit ? desktop.exitCode() : -1;
    return {status, desktop.readAll().toStdString()};
}

/// The row of the browser whose title starts with `title`, or -1.
int RowTitled(FileBrowserViewController& browser, const std::string& title) {
    for (int row = 0; row < browser.numberOfRows(browser.filesSectionNumber()); ++row)
        if (browser.rowAt(row).title.rfind(title, 0) == 0)
            return row;
    return -1;
}

/// The open message box whose text or title holds `text`, or none.
QMessageBox* FindBox(const QString& text) {
    const auto matches = [&](QMessageBox* box) {
        return box != nullptr && box->isVisible() &&
               (box->text().contains(text) || box->windowTitle().contains(text));
    };
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); matches(box))
            return box;
        for (QMessageBox* child : widget->findChildren<QMessageBox*>())
            if (matches(child))
                return child;
    }
    return nullptr;
}

/// Presses `button` on the open box that holds `text`; false when there is none.
bool Press(const QString& text, const QString& button) {
    QMessageBox* box = nullptr;
    if (!PumpUntil([&] { return (box = FindBox(text)) != nullptr; }, 10000))
        return false;
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

TEST(DesktopSessionCorpusPeer, PairUploadOpenTypeSaveFetch) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    ScratchSetRoot((dir / "scratch").c_str());
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->Set(kSyncListenAddressKey, PropertyValue(std::string("127.0.0.1")));

    AppDelegateOptions options;
    options.home = home;
    options.defaults = defaults;
    options.sync.makeServer = DesktopSyncServerMaker();
    options.registerScreens = [](const ShellServices& services) {
        RegisterTabScreens(services);
        RegisterWordScreens(*services.factory, services);
    };
    OstraneAppDelegate delegate(std::move(options));
    ASSERT_TRUE(delegate.DidFinishLaunching({}));
    delegate.DidBecomeActive();
    auto* handler = dynamic_cast<ProtocolHandler*>(delegate.ProtocolHandler());
    ASSERT_NE(handler, nullptr);
    // Nothing listens until the user turns desktop sync on.
    EXPECT_EQ(handler->GetPort(), 0u);

    // The Desktop tab with no desktop paired shows the pairing screen and its passcode; the
    // server listens once it is shown.
    TabBarController* tabs = delegate.RootViewController();
    tabs->SetSelectedIndex(kTabDesktop);
    NavigationStack* stack = tabs->StackAt(kTabDesktop);
    ASSERT_NE(stack, nullptr);
    auto* pairing = dynamic_cast<PairingScreen*>(stack->Top());
    ASSERT_NE(pairing, nullptr);
    const QString port = QString::number(handler->GetPort());
    ASSERT_NE(handler->GetPort(), 0u);
    const QString passcode = pairing->passcodeView()->passcode();

    const auto sent = Desktop(
        {QStringLiteral("send"), port, passcode, QString::fromLatin1(kDesktopId),
         QString::fromStdString(testsupport::CorpusPath("poi/document/MarkAuthorsTable.doc")),
         QString::fromLatin1(kDocName)});
    ASSERT_EQ(sent.first, 0) << sent.second;
    const std::string onDevice =
        delegate.Services().files->DesktopAccountsPath() + "/" + kDesktopId + "/" + kDocName;
    ASSERT_TRUE(fs::is_regular_file(onDevice));
    ASSERT_EQ(stack->Depth(), 1u); // the pairing screen left
    ASSERT_TRUE(Press(QStringLiteral("Pairing Succesful!"), QStringLiteral("Continue")));

    // The Desktop tab: the desktop, then its file.
    auto* list = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(list, nullptr);
    list->Controller().viewWillAppear();
    const int desktopRow = RowTitled(list->Controller(), "Session desktop");
    ASSERT_GE(desktopRow, 0);
    list->Controller().didSelectRow(list->Controller().filesSectionNumber(), desktopRow);
    auto* folder = dynamic_cast<FileBrowserScreen*>(stack->Top());
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(folder, list);
    folder->Controller().viewWillAppear();
    const int fileRow = RowTitled(folder->Controller(), "MarkAuthorsTable");
    ASSERT_GE(fileRow, 0);
    folder->Controller().didSelectRow(folder->Controller().filesSectionNumber(), fileRow);
    auto* screen = dynamic_cast<PagewellDocumentScreen*>(stack->Top());
    ASSERT_NE(screen, nullptr);
    PagewellDocumentViewController& controller = screen->controller();
    ASSERT_TRUE(PumpUntil([&] { return controller.state() == State::kOpen; }, 60000))
        << int(controller.state());

    ASSERT_EQ(word_screen_driver::TypeInto(controller, u"Zebrafinch "), kResultOk);
    // Back, then "Save" on the sheet, as a person does it.
    QAbstractButton* back = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (QAbstractButton* button : stack->bar()->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->text() == QStringLiteral("Back"))
                    back = button;
            return back != nullptr;
        },
        10000));
    back->click();
    ASSERT_TRUE(Press(QStringLiteral("There are unsaved changes"), QStringLiteral("Save")));
    ASSERT_TRUE(PumpUntil([&] { return stack->Top() == folder; }, 30000));

    // The desktop fetches what was saved: the device's bytes, and LibreOffice reads the word.
    const std::string fetched = dir / "fetched.doc";
    const auto got = Desktop({QStringLiteral("fetch"), port, QString::fromLatin1(kDesktopId),
                              QString::fromLatin1(kDocName), QString::fromStdString(fetched)});
    ASSERT_EQ(got.first, 0) << got.second;
    std::ifstream a(onDevice, std::ios::binary), b(fetched, std::ios::binary);
    const std::string device((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string desktop((std::istreambuf_iterator<char>(b)),
                              std::istreambuf_iterator<char>());
    EXPECT_TRUE(device == desktop) << device.size() << " on the device, " << desktop.size();
    const std::string outdir = dir / "txt";
    fs::create_directories(outdir);
    const auto converted = testsupport::SofficeConvert(dir.str(), "txt:Text", outdir, {fetched});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::ifstream t(outdir + "/fetched.txt");
    const std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Zebrafinch"), std::string::npos) << text.substr(0, 400);
    ScratchSetRoot(nullptr);
}

} // namespace desktop_session_test
