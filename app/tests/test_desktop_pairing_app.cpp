// The application's own desktop-sync server and its "Add Desktop" screen: the delegate makes the
// server with the program's maker, the Desktop tab pushes the pairing screen, and a desktop on
// 127.0.0.1 pairs with the passcode the screen shows, or is turned away three times and the
// screen goes.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/settings-screens.h"
#include "app/shell/app-delegate.h"
#include "app/shell/desktop-sync-server.h"
#include "app/shell/tab-bar.h"
#include "app/shell/tab-screens.h"
#include "app/sync/pairing-screen.h"
#include "app/sync/passcode-view.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"
#include "qt-test-env.h"
#include "sync/desktop/desktop-server.h"
#include "sync/desktop/protocol-handler.h"
#include "testsupport/scoped-dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace desktop_pairing_app_test {

namespace fs = std::filesystem;

/// One PAIR from a desktop on 127.0.0.1 on a thread of its own, while this thread runs the
/// event loop (at most 10 s); the reply's OSTXREPLY, or "<none>".
std::string Pair(uint16_t port, const std::string& passcode, const std::string& id) {
    const std::string request = "OSTXCOMMAND:PAIR\rDESKTOPID:" + id +
                                "\rDESKTOPNAME:Office PC\rPASSCODE:" + passcode + "\r" +
                                std::string(1, '\0');
    std::string received;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                received.append(buffer, size_t(n));
        }
        ::close(fd);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    // The screen hears of the outcome after the reply, and leaves on the next turn.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::string key = "OSTXREPLY:";
    const size_t at = received.find(key);
    if (at == std::string::npos)
        return "<none>";
    return received.substr(at + key.size(), received.find('\r', at) - at - key.size());
}

/// Whether a connection to 127.0.0.1:`port` is taken (refused at once when nothing listens).
bool Listening(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return taken;
}

class DesktopPairingAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        home.root = dir.str();
        home.documents = dir / "Documents";
        home.preferencesFile = dir / "preferences.ini";
        home.named = true;
        fs::create_directories(home.documents);
        defaults->Set(kSyncListenAddressKey, PropertyValue(std::string("127.0.0.1")));
    }

    /// The delegate with the program's server maker and tab screens, launched.
    std::unique_ptr<OstraneAppDelegate> Launch() {
        AppDelegateOptions options;
        options.home = home;
        options.defaults = defaults;
        options.alerts = alerts;
        options.sync.makeServer = DesktopSyncServerMaker();
        options.registerScreens = [](const ShellServices& services) {
            RegisterTabScreens(services);
        };
        auto delegate = std::make_unique<OstraneAppDelegate>(std::move(options));
        (void)delegate->DidFinishLaunching();
        return delegate;
    }

    /// Shows the Desktop tab: with no desktop paired it shows the pairing screen at once.
    static NavigationStack* ShowDesktopTab(OstraneAppDelegate& delegate) {
        TabBarController* tabs = delegate.RootViewController();
        if (tabs == nullptr)
            return nullptr;
        tabs->SetSelectedIndex(kTabDesktop);
        return tabs->StackAt(kTabDesktop);
    }

    /// The Desktop tab's add-desktop action; the pairing screen it pushed, or null.
    static PairingScreen* AddDesktop(NavigationStack& stack) {
        auto* root = dynamic_cast<FileBrowserScreen*>(stack.ScreenAt(0));
        auto* browser =
            root != nullptr ? dynamic_cast<DesktopFileBrowserViewController*>(&root->Controller())
                            : nullptr;
        if (browser == nullptr)
            return nullptr;
        browser->addDesktopAccount();
        return dynamic_cast<PairingScreen*>(stack.Top());
    }

    int FailureAlerts() const {
        int count = 0;
        for (const auto& shown : alerts->Alerts())
            count += shown.request.title == kPairingFailedText;
        return count;
    }

    testsupport::ScopedDir dir;
    AppHome home;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
};

// The program's maker gives the delegate a handler listening where the settings say; the
// Desktop tab, shown with no desktop paired, pushes the pairing screen over its tab bar, which
// pairs a desktop that sends the passcode it shows; the desktop is stored with its folder and
// the screen leaves.
TEST_F(DesktopPairingAppTest, DesktopTabPairsWithTheShownPasscode) {
    auto delegate = Launch();
    auto* handler = dynamic_cast<ProtocolHandler*>(delegate->ProtocolHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->GetPort(), 0u); // nothing listens before desktop sync is turned on
    NavigationStack* stack = ShowDesktopTab(*delegate);
    ASSERT_NE(stack, nullptr);
    auto* screen = dynamic_cast<PairingScreen*>(stack->Top());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(stack->Depth(), 2u);
    ASSERT_NE(handler->GetPort(), 0u); // the pairing screen shown turned it on
    EXPECT_TRUE(delegate->RootViewController()->TabBarHidden());
    EXPECT_TRUE(handler->IsPairingEnabled());
    const QString shown = screen->passcodeView()->passcode();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(screen->passcodeView()
                    ->labelWithTag(PasscodeView::kAddressTag)
                    ->text()
                    .endsWith(QString::fromStdString(handler->GetIPAddress())));

    EXPECT_EQ(Pair(handler->GetPort(), shown.toStdString(), "desk-7"), "OK");
    EXPECT_EQ(stack->Depth(), 1u); // the screen left
    EXPECT_FALSE(delegate->RootViewController()->TabBarHidden());
    EXPECT_FALSE(handler->IsPairingEnabled());
    const ShellServices& services = delegate->Services();
    EXPECT_TRUE(services.preferences->DoesDTAccountExist("desk-7"));
    EXPECT_TRUE(fs::is_directory(services.files->DesktopAccountsPath() + "/desk-7"));
    EXPECT_EQ(FailureAlerts(), 0);
}

// The settings' Desktop Sync switch: off closes the listening socket at once and keeps it
// closed at the next start; on listens again. A desktop stays paired through both.
TEST_F(DesktopPairingAppTest, TheSettingsSwitchTurnsDesktopSyncOffAndOn) {
    defaults->Set(kDesktopSyncEnabledKey, PropertyValue(true));
    auto rowOf = [](OstraneAppDelegate& delegate) {
        std::unique_ptr<Screen> made =
            delegate.Services().factory->Make(ScreenKinds::TabRoot(kTabSettings), ScreenArgs{});
        return std::unique_ptr<PreferencesViewController>(
            dynamic_cast<PreferencesViewController*>(made.release()));
    };
    uint16_t port = 0;
    {
        auto delegate = Launch();
        ASSERT_TRUE(delegate->Services().preferences->AddDTAccountName("desk-7"));
        auto* handler = dynamic_cast<ProtocolHandler*>(delegate->ProtocolHandler());
        ASSERT_NE(handler, nullptr);
        port = uint16_t(handler->GetPort());
        ASSERT_NE(port, 0u);
        EXPECT_TRUE(Listening(port));
        auto settings = rowOf(*delegate);
        ASSERT_NE(settings, nullptr);
        const TableIndex row{1, 2}; // after the desktop and Add New Desktop...
        ASSERT_EQ(settings->Cell(row).text, "Desktop Sync");
        EXPECT_EQ(settings->Cell(row).detail, "On");
        settings->DidSelect(row);
        EXPECT_EQ(settings->Cell(row).detail, "Off");
        EXPECT_EQ(handler->GetPort(), 0u);
        EXPECT_FALSE(Listening(port)); // closed at once
        EXPECT_FALSE(defaults->GetBool(kDesktopSyncEnabledKey));
        // Back from the background it stays off.
        delegate->DidEnterBackground();
        delegate->WillEnterForeground();
        EXPECT_EQ(handler->GetPort(), 0u);
        settings.reset();
        delegate->WillTerminate();
    }
    {
        // A paired desktop does not turn it on again at the next start.
        auto delegate = Launch();
        auto* handler = dynamic_cast<ProtocolHandler*>(delegate->ProtocolHandler());
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->GetPort(), 0u);
        EXPECT_FALSE(Listening(port));
        auto settings = rowOf(*delegate);
        ASSERT_NE(settings, nullptr);
        settings->DidSelect(TableIndex{1, 2});
        ASSERT_NE(handler->GetPort(), 0u);
        EXPECT_TRUE(Listening(uint16_t(handler->GetPort())));
        EXPECT_TRUE(defaults->GetBool(kDesktopSyncEnabledKey));
        EXPECT_TRUE(delegate->Services().preferences->DoesDTAccountExist("desk-7"));
        settings.reset();
        delegate->WillTerminate();
    }
}

// Three wrong passcodes end pairing mode and close the screen; the right one then is refused
// until the add-desktop action shows the screen again with a new passcode.
TEST_F(DesktopPairingAppTest, ThreeWrongPasscodesCloseTheScreen) {
    auto delegate = Launch();
    auto* handler = dynamic_cast<ProtocolHandler*>(delegate->ProtocolHandler());
    ASSERT_NE(handler, nullptr);
    NavigationStack* stack = ShowDesktopTab(*delegate);
    ASSERT_NE(stack, nullptr);
    auto* screen = dynamic_cast<PairingScreen*>(stack->Top());
    ASSERT_NE(screen, nullptr);
    const int code = screen->passcodeView()->passcode().toInt();
    const std::string wrong = std::to_string((code + 1) % 10000);

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(Pair(handler->GetPort(), wrong, "desk-7"), "INVALIDCODE");
        EXPECT_EQ(FailureAlerts(), attempt);
        EXPECT_EQ(stack->Depth(), attempt < 3 ? 2u : 1u);
        EXPECT_EQ(handler->IsPairingEnabled(), attempt < 3);
    }
    // Pairing is off: even the passcode that was shown no longer pairs.
    EXPECT_EQ(Pair(handler->GetPort(), std::to_string(code), "desk-7"), "INVALIDMODE");
    EXPECT_FALSE(delegate->Services().preferences->DoesDTAccountExist("desk-7"));

    screen = AddDesktop(*stack);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(handler->IsPairingEnabled());
    EXPECT_EQ(Pair(handler->GetPort(), screen->passcodeView()->passcode().toStdString(),
                   "desk-7"),
              "OK");
    EXPECT_TRUE(delegate->Services().preferences->DoesDTAccountExist("desk-7"));
}

} // namespace desktop_pairing_app_test
