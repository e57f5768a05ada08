// The learn-more screen: title and spinner, the connection alert and its dismissal, links
// handed on by scheme, and a page fetched over https from a local server (scripts and outside
// resources left out; a failed load says so).
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

#include "appbase/alerts.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/controls/activity-indicator.h"
#include "app/sync/learn-more-view-controller.h"
#include "app/ui/device-profile.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/reachability.h"
#include "qt-test-env.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace learn_more_test {

// Gives one constant answer, and Observe drops its callback, so a screen under test never hears of
// a change in the connection.
class FixedReachability : public IReachability {
public:
    explicit FixedReachability(bool reachable) : reachable(reachable) {}
    bool IsReachable() const override { return reachable; }
    void Observe(std::function<void(bool)>) override {}
    bool reachable;
};

// Serves as the bottom of the stack, so that taking the learn-more screen away leaves a depth of
// 1.
class PlainScreen : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "Accounts"; }
};

// With the network down and the probe failing, pushing the screen raises the alert, and pressing
// OK pops it. The scheduler is never advanced here, so the failed load has to arrive through the
// Qt event loop. The services are declared before the stack and so outlive the screens on it.
TEST(LearnMore, TitleSpinnerAndTheConnectionAlert) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    FixedReachability offline(false);
    MemoryUserDefaults defaults;
    // The host to probe is read from the defaults. The recorded list below proves that this name
    // was used, and that it was asked exactly once.
    defaults.Set(kLearnMoreReachabilityHostKey, PropertyValue(std::string("probe.example")));
    std::vector<std::string> probed;
    LearnMoreServices services;
    services.alerts = &alerts;
    services.reachability = &offline;
    services.scheduler = &scheduler;
    services.defaults = &defaults;
    services.hostReachable = [&](const std::string& host) {
        probed.push_back(host);
        return false;
    };
    FixedDeviceProfile device;
    NavigationStack stack(device);
    stack.Push(std::make_unique<PlainScreen>(), false);
    // A plain-http address is never fetched: the load fails at once, reported on the loop.
    auto owned = std::make_unique<LearnMoreViewController>("http://127.0.0.1:9/page", services);
    // Ownership moves to the stack at the push. This plain pointer is good only while the screen
    // stays there, which ends with the alert's OK button.
    LearnMoreViewController* screen = owned.get();
    EXPECT_EQ(screen->URLPath(), "http://127.0.0.1:9/page");
    EXPECT_EQ(screen->ScreenTitle(), "Learn More");
    EXPECT_TRUE(screen->indicator()->isAnimating());
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("100")), screen->indicator());
    stack.Push(std::move(owned), false);
    EXPECT_EQ(probed, std::vector<std::string>{"probe.example"});
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Cannot Connect");
    EXPECT_EQ(alerts.Last()->message, "Please try again when you have a data connection.");
    EXPECT_EQ(alerts.Last()->buttons, std::vector<std::string>{"OK"});

    QElapsedTimer timer;
    timer.start();
    // qWait keeps the event loop turning so the failure can be delivered. After five seconds the
    // loop gives up, and the isLoading check that follows reports it.
    while (screen->isLoading() && timer.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(screen->indicator()->isAnimating());
    EXPECT_TRUE(screen->webView()->toPlainText().contains(QStringLiteral("could not be loaded")));

    ASSERT_TRUE(alerts.Press(0));
    EXPECT_EQ(stack.Depth(), 1u);

    // The network or the probe host answering: no alert.
    for (const bool networkUp : {true, false}) {
        // The second pass tells the most: reachability says no, just as before, and the answering
        // probe alone keeps the alert away.
        FixedReachability reach(networkUp);
        services.reachability = &reach;
        services.hostReachable = [](const std::string&) { return true; };
        // Without this the alert from the earlier part would still be listed and the emptiness
        // check would fail.
        alerts.Clear();
        stack.Push(std::make_unique<LearnMoreViewController>("https://127.0.0.1:9/", services),
                   false);
        EXPECT_TRUE(alerts.Alerts().empty()) << networkUp;
        // The screen has to go before reach does, since services points to that local of this one
        // pass.
        stack.Pop(false);
    }
}

// Follows one link of each kind and compares two results: which addresses reached the opener's
// question, and which became the screen's current page. The two differ for mailto, which is asked
// about but is not a page to show.
TEST(LearnMore, LinksGoToTheBrowserByScheme) {
    app_test::EnsureQtApp();
    HttpFetcher::SetLoopbackOnly(true); // the followed links' loads go nowhere
    ManualScheduler scheduler;
    std::vector<std::string> confirmed;
    QtUrlOpener opener(
        [&](const std::string& url, std::function<void(bool)> answer) {
            // The answer is always no, so the list records what was asked, in order, without
            // depending on anything being opened.
            confirmed.push_back(url);
            answer(false);
        },
        [](const QUrl&) { return true; });
    LearnMoreServices services;
    services.scheduler = &scheduler;
    services.urlOpener = &opener;
    LearnMoreViewController screen("https://127.0.0.1:9/start.html", services);
    // The spinner sits at the centre of the view, also after a resize (the desktop's rotation).
    screen.show();
    for (const QSize size : {QSize(320, 480), QSize(480, 320)}) {
        screen.resize(size);
        // Gives the event loop a turn, so that pending layout work is done before the positions
        // are compared.
        QTest::qWait(1);
        // QRect::center() works in whole pixels, for example (159, 239) for 320 by 480, so a
        // difference of one pixel is accepted.
        EXPECT_LE((screen.indicator()->geometry().center() - screen.rect().center()).manhattanLength(), 1)
            << size.width() << "x" << size.height();
    }
    screen.linkActivated(QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(screen.currentUrl().toString().toStdString(), "https://example.org/a");
    screen.linkActivated(QUrl(QStringLiteral("mailto:a@example.org")));
    // This link and the javascript one are dropped without a question; neither appears in the
    // expected list.
    screen.linkActivated(QUrl(QStringLiteral("file:///etc/passwd")));
    screen.linkActivated(QUrl(QStringLiteral("javascript:alert(1)")));
    screen.linkActivated(QUrl(QStringLiteral("other.html"))); // relative to the page: https
    EXPECT_EQ(confirmed, (std::vector<std::string>{"https://example.org/a", "mailto:a@example.org",
                                                   "https://example.org/other.html"}));
    EXPECT_EQ(screen.currentUrl().toString().toStdString(), "https://example.org/other.html");
    // The switch is static and would carry over into later tests. An ASSERT added above would
    // return early and skip this line.
    HttpFetcher::SetLoopbackOnly(false);
}

/// The python HTTPS server over a folder, with a self-signed certificate for 127.0.0.1.
class HttpsServer {
public:
    // Makes the key and certificate, starts the script and waits until it prints its port. When
    // openssl fails, the script exits or 15 seconds pass, the port stays 0, and the caller must
    // check for that before using the server.
    HttpsServer(const std::string& folder, const std::string& scratch) {
        m_cert = scratch + "/cert.pem";
        const std::string key = scratch + "/key.pem";
        // The address is also given as a subjectAltName, because TLS clients match an IP address
        // against that entry rather than the common name.
        const testsupport::RunResult made = testsupport::Run(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", m_cert},
            30);
        if (made.status != 0)
            return;
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({QString::fromStdString(std::string(OSTX_SOURCE_DIR) +
                                                       "/app/tests/learn_more_server.py"),
                                QString::fromStdString(folder), QString::fromStdString(m_cert),
                                QString::fromStdString(key)});
        // readAll() reads standard output, so merging lets the port line be found even if the
        // script writes it to standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        QElapsedTimer timer;
        timer.start();
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QString seen;
        while (timer.elapsed() < 15000 && m_port == 0 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            // Text is gathered over several reads, since the port line may come after other
            // output. A line "port 43210" sets m_port to 43210 and ends the loop.
            seen += QString::fromUtf8(m_process.readAll());
            const auto match = portLine.match(seen);
            if (match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }
    // The server does not end by itself, so it is killed, then waited for, before the QProcess
    // member is destroyed. If it never started, both calls return at once.
    ~HttpsServer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    const std::string& cert() const { return m_cert; }

private:
    QProcess m_process;
    std::string m_cert;
    int m_port = 0;
};

// Runs a real fetch against a local server, so openssl and python3 must be installed. The folder
// is declared before the server and is therefore removed only after the server has stopped.
TEST(LearnMorePeer, ThePageLoadsOverHttpsWithoutScriptsOrResources) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    const std::string site = dir.str() + "/site";
    std::filesystem::create_directories(site);
    // The page carries one link to follow, two images from elsewhere and a script. The temporary
    // stream closes at the end of the statement, so the file is complete before the server starts.
    std::ofstream(site + "/learn.html")
        << "<html><body><h1>Learn about accounts</h1><a href=\"more.html\">more</a>"
           "<img src=\"https://example.org/pixel.png\"><img src=\"file:///etc/hostname\">"
           "<script>document.write('scripted')</script></body></html>";
    std::ofstream(site + "/more.html") << "<html><body><p>Second page</p></body></html>";
    HttpsServer server(site, dir.str());
    ASSERT_NE(server.port(), 0) << "the https server did not start";

    // Unlike the other tests, this one needs a scheduler running on the real event loop, because
    // the fetch takes real time.
    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    // The certificate is self-signed, so no standard authority vouches for it; it is handed over
    // as an extra CA file.
    defaults.Set(kNetExtraCACertificatesFile, PropertyValue(server.cert()));
    LearnMoreServices services;
    services.scheduler = &scheduler;
    services.defaults = &defaults;
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    LearnMoreViewController screen(base + "learn.html", services);
    // True means that loading ended, not that it succeeded, which is why the page text is checked
    // after each call.
    auto waitLoaded = [&] {
        QElapsedTimer timer;
        timer.start();
        while (screen.isLoading() && timer.elapsed() < 15000)
            QTest::qWait(20);
        return !screen.isLoading();
    };
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(screen.indicator()->isAnimating());
    const QString text = screen.webView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Learn about accounts"))) << text.toStdString();
    // The word occurs only inside the script element, so this catches both a script that ran and
    // script source shown as text.
    EXPECT_FALSE(text.contains(QStringLiteral("scripted")));
    // Neither image was fetched: the view asks for no resource.
    EXPECT_FALSE(screen.webView()->loadResource(QTextDocument::ImageResource,
                                                QUrl(QStringLiteral("file:///etc/hostname")))
                     .isValid());

    screen.linkActivated(QUrl(QStringLiteral("more.html")));
    // Loading has to be under way as soon as linkActivated returns; otherwise waitLoaded would
    // return at once, with the first page still shown.
    EXPECT_TRUE(screen.indicator()->isAnimating());
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(screen.webView()->toPlainText().contains(QStringLiteral("Second page")));
}

} // namespace learn_more_test
