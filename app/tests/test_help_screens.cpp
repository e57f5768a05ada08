// The help screens: the footer with and without a desktop-sync server, the wizard's segments
// and Close, the help menu's rows, the about page's links (http confirmed and opened, file:
// refused), and online help without network and against a local web server with two linked
// pages and a missing one.
#include "appbase/alerts.h"
#include "appbase/user-defaults.h"
#include "app/shell/help-screens.h"
#include "app/shell/web-view-viewer.h"
#include "app/ui/device-profile.h"
#include "app/ui/file-browser.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/reachability.h"
#include "app/ui/screen-factory.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

namespace help_screens_test {

class FakeServer : public IDesktopSyncServer {
public:
    void SetupServer() override {}
    void ShutDownServer() override {}
    void ReinitServer(const std::string&) override {}
    void UpdateServerState(ServerState) override {}
    void CancelSync() override {}
    void InvalidateIncomingDataTimer() override {}
    uint16_t GetPort() const override { return 50123; }
    std::string GetIPAddress() const override { return "192.168.1.7"; }
};

// Reachability with an answer fixed at construction. Observe() drops its callback, so a screen
// under test never hears of a change and can go only by IsReachable().
class FixedReachability : public IReachability {
public:
    explicit FixedReachability(bool reachable) : reachable(reachable) {}
    bool IsReachable() const override { return reachable; }
    void Observe(std::function<void(bool)>) override {}
    bool reachable;
};

TEST(HelpMenu, FooterShowsTheServerAddressAndPort) {
    app_test::EnsureQtApp();
    // A null server is valid input: the text then falls back to "None" and port 0 instead of being
    // left out.
    EXPECT_EQ(HelpViewController::FooterText(nullptr), "IP Address: None\n Port: 0");
    FakeServer server;
    EXPECT_EQ(HelpViewController::FooterText(&server), "IP Address: 192.168.1.7\n Port: 50123");

    HelpServices services;
    // `services.server` is a function that yields the server, not the server itself. The lambda
    // captures the local by reference, so `server` has to outlive its use by the controller.
    services.server = [&server] { return &server; };
    HelpViewController help(services);
    EXPECT_EQ(help.footer()->text().toStdString(), "IP Address: 192.168.1.7\n Port: 50123");
    // A provider that is set but returns null must give the same footer as FooterText(nullptr). A
    // second controller is built because the services go in through the constructor.
    services.server = [] { return static_cast<IDesktopSyncServer*>(nullptr); };
    HelpViewController none(services);
    EXPECT_EQ(none.footer()->text().toStdString(), "IP Address: None\n Port: 0");
    EXPECT_EQ(none.Cell(TableIndex{0, 0}).text, "Getting Started");
    EXPECT_EQ(none.Cell(TableIndex{0, 1}).text, "Online Help");
}

TEST(HelpMenu, RowsPushTheWizardWithoutCloseAndOnlineHelp) {
    app_test::EnsureQtApp();
    FixedDeviceProfile device;
    NavigationStack stack(device);
    HelpServices services;
    auto owned = std::make_unique<HelpViewController>(services);
    // The raw pointer is taken before the move, since `owned` is empty afterwards and the stack
    // holds the controller.
    HelpViewController* help = owned.get();
    stack.Push(std::move(owned), false);
    help->selectRow(0);
    auto* wizard = dynamic_cast<GettingStartedWizardViewController*>(stack.Top());
    ASSERT_NE(wizard, nullptr);
    // Reached from the help menu, the wizard has no Close item of its own. The modal case, with
    // Close, is in CloseOnlyWhenShownByTheLocalBrowserAndItDismisses.
    EXPECT_FALSE(wizard->useCustomBackButton());
    EXPECT_TRUE(wizard->LeftBarItems().empty());
    // Takes the wizard off so that the next Top() shows what row 1 pushed; `wizard` is not used
    // after this.
    stack.Pop(false);
    help->selectRow(1);
    EXPECT_NE(dynamic_cast<OnlineHelpViewController*>(stack.Top()), nullptr);
}

// One row of the table below: a wizard of `pages` pages, stepped forward `moves` times, with the
// 1-based page it must end on and the state of both arrows there.
struct WizardCase {
    int pages;
    int moves; // forward steps taken from page 1
    int page;
    bool back;
    bool next;
};

class WizardSegments : public ::testing::TestWithParam<WizardCase> {};

TEST_P(WizardSegments, EnabledByPage) {
    app_test::EnsureQtApp();
    const WizardCase& c = GetParam();
    const std::vector<std::string> all = WizardPagePaths();
    // Guards the iterator arithmetic below: begin() + c.pages past the end would be undefined
    // behaviour.
    ASSERT_GE(all.size(), size_t(c.pages));
    GettingStartedWizardViewController wizard(
        std::vector<std::string>(all.begin(), all.begin() + c.pages));
    // Steps beyond the last page must have no effect. With 3 pages and 5 moves the page goes 1, 2,
    // 3 and stays at 3.
    for (int i = 0; i < c.moves; ++i)
        wizard.navigatePage(1);
    EXPECT_EQ(wizard.currentPage(), c.page);
    EXPECT_EQ(wizard.backEnabled(), c.back);
    EXPECT_EQ(wizard.nextEnabled(), c.next);
    // The bar items must agree with backEnabled() and nextEnabled(). Index 0 is back and index 1
    // is forward, and the size is asserted first because both are indexed.
    const auto items = wizard.RightBarItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].enabled, c.back);
    EXPECT_EQ(items[1].enabled, c.next);
    EXPECT_EQ(items[0].image, "arrowPrev.png");
    EXPECT_EQ(items[1].image, "arrowNext.png");
    // Exactly one page may be showing. The wizard itself is never shown here, so isVisible() would
    // be false for every page; isVisibleTo() asks whether the page would show if the wizard did.
    for (int page = 1; page <= c.pages; ++page)
        EXPECT_EQ(wizard.pageView(page)->isVisibleTo(&wizard), page == c.page) << page;
}

// Covers a single page, where neither arrow works, then the first, middle and last page of three,
// plus overshooting in both sizes.
INSTANTIATE_TEST_SUITE_P(
    Pages, WizardSegments,
    ::testing::Values(WizardCase{1, 0, 1, false, false}, WizardCase{1, 3, 1, false, false},
                      WizardCase{3, 0, 1, false, true}, WizardCase{3, 1, 2, true, true},
                      WizardCase{3, 2, 3, true, false}, WizardCase{3, 5, 3, true, false}));

TEST(Wizard, PagesAreTheOwnResourcesSortedAndBackReturns) {
    app_test::EnsureQtApp();
    const std::vector<std::string> pages = WizardPagePaths();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    GettingStartedWizardViewController wizard;
    EXPECT_EQ(wizard.ScreenTitle(), "Getting Started");
    EXPECT_TRUE(wizard.pageView(1)->toPlainText().contains(QStringLiteral("Welcome")));
    // The argument gives the direction, 1 for forward and 0 for back: the page goes 1, 2, 3, then
    // back to 2, which leaves 3 as the old page.
    wizard.navigatePage(1);
    wizard.navigatePage(1);
    wizard.navigatePage(0);
    EXPECT_EQ(wizard.currentPage(), 2);
    EXPECT_EQ(wizard.oldPage(), 3);
}

TEST(Wizard, CloseOnlyWhenShownByTheLocalBrowserAndItDismisses) {
    app_test::EnsureQtApp();
    ScreenFactory factory;
    RegisterHelpScreens(factory, HelpServices{});
    FixedDeviceProfile device;
    NavigationStack stack(device);
    // The wizard is made through the registered factory here, not constructed directly, and this
    // route is what turns on the custom back button checked below.
    stack.PresentModal(factory.Make(kGettingStartedWizardScreenKind, {}), true);
    auto* wizard = dynamic_cast<GettingStartedWizardViewController*>(stack.Modal());
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->useCustomBackButton());
    const auto left = wizard->LeftBarItems();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, "Close");
    // The action runs from the local copy of the items and must empty the modal slot. `wizard` is
    // not touched after this call.
    left[0].action();
    EXPECT_EQ(stack.Modal(), nullptr);
}

class RecordingOpener : public IUrlOpener {
public:
    void Open(const std::string& url, std::function<void(bool)> done) override {
        asked.push_back(url);
        done(false);
    }
    std::vector<std::string> asked;
};

TEST(About, LinksOpenOnlyHttpHttpsAndMailtoAfterConfirmation) {
    app_test::EnsureQtApp();
    std::vector<std::string> confirmed;
    std::vector<QUrl> opened;
    // Both steps of opening a link are replaced: the first callback stands for the user's question
    // and answers yes at once, the second records the URL, so no real browser or mail program
    // starts.
    QtUrlOpener opener(
        [&](const std::string& url, std::function<void(bool)> answer) {
            confirmed.push_back(url);
            answer(true);
        },
        [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    HelpServices services;
    services.urlOpener = &opener;
    AboutViewController about(services);
    EXPECT_EQ(about.ScreenTitle(), "About");
    EXPECT_TRUE(about.webView()->toHtml().contains(QStringLiteral("https://")));
    about.linkActivated(QUrl(QStringLiteral("https://example.org/a")));
    about.linkActivated(QUrl(QStringLiteral("mailto:a@example.org")));
    about.linkActivated(QUrl(QStringLiteral("file:///etc/passwd")));
    about.linkActivated(QUrl(QStringLiteral("javascript:alert(1)")));
    // The file: and javascript: links are missing even from `confirmed`, so they are refused
    // before the question is asked, not merely after it.
    EXPECT_EQ(confirmed,
              (std::vector<std::string>{"https://example.org/a", "mailto:a@example.org"}));
    EXPECT_EQ(opened.size(), 2u);
}

TEST(OnlineHelp, WithoutNetworkTheAlertThenTheScreenCloses) {
    app_test::EnsureQtApp();
    RecordingAlerts alerts;
    FixedReachability offline(false);
    HelpServices services;
    services.alerts = &alerts;
    services.reachability = &offline;
    FixedDeviceProfile device;
    NavigationStack stack(device);
    // The help menu lies underneath so that closing the online help has a screen to return to:
    // depth 2 before OK, 1 after.
    stack.Push(std::make_unique<HelpViewController>(services), false);
    stack.Push(std::make_unique<OnlineHelpViewController>(services), false);
    ASSERT_EQ(stack.Depth(), 2u);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Cannot Open Help");
    EXPECT_EQ(alerts.Last()->message,
              "Online Help cannot be accessed as you are not connected to the Internet.");
    EXPECT_EQ(alerts.Last()->buttons, std::vector<std::string>{"OK"});
    // Pressing OK is what closes the screen; until then it stays on the stack below the alert.
    ASSERT_TRUE(alerts.Press(0));
    EXPECT_EQ(stack.Depth(), 1u);

    // Reachable: no alert.
    FixedReachability online(true);
    services.reachability = &online;
    // Drops the offline alert recorded above, which would otherwise fail the check for an empty
    // list.
    alerts.Clear();
    stack.Push(std::make_unique<OnlineHelpViewController>(services), false);
    EXPECT_TRUE(alerts.Alerts().empty());
}

/// python3's web server on loopback over a folder, for one test; killed at the end.
class LocalWebServer {
public:
    // Blocks until the server has printed its port or 15 seconds have passed; on failure the port
    // stays 0, which the caller has to check.
    explicit LocalWebServer(const std::string& folder) {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        // Port 0 lets the system pick a free one, so parallel runs don't collide. "-u" turns off
        // Python's output buffering; through a pipe the line naming the port could otherwise be
        // held back.
        m_process.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                "--directory", QString::fromStdString(folder)});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        QElapsedTimer timer;
        timer.start();
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        // Output can arrive in pieces, so it is accumulated and the whole text is searched each
        // time.
        QString seen;
        while (timer.elapsed() < 15000 && m_port == 0) {
            m_process.waitForReadyRead(200);
            seen += QString::fromUtf8(m_process.readAll());
            const auto match = portLine.match(seen);
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }
    ~LocalWebServer() {
        // Waiting after the kill lets the process end before the QProcess member is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// Waits for the load to end, up to 15 seconds. True means only that it is over, not that it
// succeeded. qWait() keeps the event loop running, without which no network reply would be
// delivered.
bool WaitLoaded(const OnlineHelpViewController& help) {
    QElapsedTimer timer;
    timer.start();
    while (help.isLoading() && timer.elapsed() < 15000)
        QTest::qWait(20);
    return !help.isLoading();
}

TEST(OnlineHelpPeer, FollowsLinksInTheViewWithBackAndForward) {
    app_test::EnsureQtApp();
    // Declared before the server, so it is destroyed after it and the folder outlasts the process
    // serving it.
    testsupport::ScopedDir dir;
    std::ofstream(dir / "one.html")
        << "<html><body><h1>First page</h1><a href=\"two.html\">next</a>"
           "<script>document.write('scripted')</script></body></html>";
    std::ofstream(dir / "two.html") << "<html><body><h1>Second page</h1></body></html>";
    LocalWebServer server(dir.str());
    ASSERT_NE(server.port(), 0) << "python3 -m http.server did not start";
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    MemoryUserDefaults defaults;
    // The address must be set before the push, since pushing the screen is what starts the load.
    defaults.Set(kOnlineHelpAddressKey, PropertyValue(base + "one.html"));
    RecordingAlerts alerts;
    HelpServices services;
    services.alerts = &alerts;
    services.defaults = &defaults;
    FixedDeviceProfile device;
    NavigationStack stack(device);
    auto owned = std::make_unique<OnlineHelpViewController>(services);
    OnlineHelpViewController* help = owned.get();
    stack.Push(std::move(owned), false);
    ASSERT_TRUE(WaitLoaded(*help));
    EXPECT_EQ(help->currentUrl().toString().toStdString(), base + "one.html");
    EXPECT_TRUE(help->webView()->toPlainText().contains(QStringLiteral("First page")));
    // The page's script writes this word; its absence shows that the script was neither run nor
    // displayed as text.
    EXPECT_FALSE(help->webView()->toPlainText().contains(QStringLiteral("scripted")));
    EXPECT_FALSE(help->backEnabled());
    EXPECT_FALSE(help->forwardEnabled());

    // A relative link, which must be resolved against the current page: "two.html" becomes base +
    // "two.html".
    help->linkActivated(QUrl(QStringLiteral("two.html")));
    ASSERT_TRUE(WaitLoaded(*help));
    EXPECT_TRUE(help->webView()->toPlainText().contains(QStringLiteral("Second page")));
    EXPECT_TRUE(help->backEnabled());
    EXPECT_TRUE(help->RightBarItems()[0].enabled);

    help->navigatePage(0);
    ASSERT_TRUE(WaitLoaded(*help));
    EXPECT_EQ(help->currentUrl().toString().toStdString(), base + "one.html");
    EXPECT_TRUE(help->webView()->toPlainText().contains(QStringLiteral("First page")));
    EXPECT_FALSE(help->backEnabled());
    EXPECT_TRUE(help->forwardEnabled());

    // A page that fails: the error alert, and the page stays for going on.
    help->linkActivated(QUrl(QStringLiteral("missing.html")));
    // The wait succeeds here too, because a failed load also ends the loading state.
    ASSERT_TRUE(WaitLoaded(*help));
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Error");
    // Unlike the offline case, this alert leaves the screen in place.
    EXPECT_EQ(stack.Top(), help);
    // The failed address is not entered in the history: the current page is still the first one,
    // and the way forward to the second survives.
    EXPECT_EQ(help->currentUrl().toString().toStdString(), base + "one.html");
    EXPECT_TRUE(help->forwardEnabled());

    // A link of another scheme never loads in the view.
    help->linkActivated(QUrl(QStringLiteral("file:///etc/passwd")));
    // Checked without waiting, as a refused link must not start a load at all.
    EXPECT_FALSE(help->isLoading());
}

} // namespace help_screens_test
