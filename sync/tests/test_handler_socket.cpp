// The handler behind the real listening server: a desktop on 127.0.0.1 gets its reply and
// then the end of the connection, and a large file arrives whole through the socket's flow
// control.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "handler-harness.h"
#include "sync/desktop/tcp-listener.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_handler_socket {

namespace {

using namespace synctest;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

class SilentAdvertiser : public IServiceAdvertiser {
public:
    PublishStart Register(const std::string&, const std::string&, const std::string&, uint16_t,
                          const std::vector<uint8_t>&, Result) override {
        return PublishStart::kStarted;
    }
    void UpdateTxt(const std::vector<uint8_t>&) override {}
    void Unregister() override {}
};

/// One desktop connection from another thread: sends `request`, reads until the server closes
/// (at most 10 s), and says whether the end came.
struct Client {
    std::string received;
    bool ended = false;
    std::atomic<bool> done{false};

    void Run(uint16_t port, std::string request) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            size_t sent = 0;
            while (sent < request.size()) {
                const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, 0);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0)
                    ended = true;
                if (n <= 0)
                    break;
                received.append(buffer, size_t(n));
            }
        }
        ::close(fd);
        done = true;
    }
};

Reply Over127(Harness& h, const std::string& request) {
    Client client;
    std::thread thread([&] { client.Run(h.handler->GetPort(), request); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client.done && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        h.scheduler.RunDue();
    }
    thread.join();
    Reply reply = ParseReply(std::vector<uint8_t>(client.received.begin(), client.received.end()),
                             client.ended);
    return reply;
}

TEST(HandlerOverTcp, RepliesArriveWholeAndTheConnectionEnds) {
    App();
    testsupport::ScopedDir dir;
    Harness h(dir.str(), nullptr, false, TcpListenerMaker([] {
                  TCPServerOptions options;
                  options.listenAddress = "127.0.0.1";
                  options.advertiser = std::make_unique<SilentAdvertiser>();
                  return options;
              }));
    ASSERT_TRUE(h.handler->IsServerSetup());
    ASSERT_NE(h.handler->GetPort(), 0u);

    const Reply ping = Over127(h, Request({{"OSTXCOMMAND", "PING"}}));
    EXPECT_EQ(ping.Value(), "OK");
    EXPECT_TRUE(ping.closed); // the server ended the connection after its reply

    const Reply connect = Over127(h, Request({{"OSTXCOMMAND", "CONNECT"},
                                              {"DESKTOPID", kDesktopId},
                                              {"DESKTOPNAME", kDesktopName}}));
    ASSERT_EQ(connect.Value(), "OK");
    std::string data(600000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 1000);
    testsupport::WriteAll<std::string>(h.DesktopFolder() + "/big.bin", data);
    const Reply get = Over127(
        h, Request({{"OSTXCOMMAND", "GETFILE"}, {"DESKTOPID", kDesktopId}, {"PATH", "big.bin"}}));
    EXPECT_EQ(get.Get("FILE-SIZE"), "600000");
    EXPECT_TRUE(get.body == data) << get.body.size();
    EXPECT_TRUE(get.closed);

    const Reply add = Over127(h, Request({{"OSTXCOMMAND", "ADDFILE"},
                                          {"DESKTOPID", kDesktopId},
                                          {"PATH", "up.bin"},
                                          {"FILESIZE", std::to_string(data.size())}}) +
                                     data);
    EXPECT_EQ(add.Value(), "OK");
    EXPECT_TRUE(testsupport::ReadAll<std::string>(h.DesktopFolder() + "/up.bin") == data);
}

/// Begins as told; a started publication's result comes later, from the event loop.
class ScriptedAdvertiser : public IServiceAdvertiser {
public:
    ScriptedAdvertiser(PublishStart start, bool laterPublished)
        : m_start(start), m_laterPublished(laterPublished) {}
    PublishStart Register(const std::string&, const std::string&, const std::string&, uint16_t,
                          const std::vector<uint8_t>&, Result result) override {
        if (m_start == PublishStart::kStarted)
            QTimer::singleShot(0, [result, published = m_laterPublished] {
                result(published, published ? "device" : "DNS-SD error -65537");
            });
        return m_start;
    }
    void UpdateTxt(const std::vector<uint8_t>&) override {}
    void Unregister() override {}

private:
    PublishStart m_start;
    bool m_laterPublished;
};

// The handler's setupServer over the real listening server: a running daemon that cannot start
// the publication gives the "Failed advertising server" alert; a machine without a daemon, and
// a publication that fails later, give none. In every case the server still answers.
TEST(HandlerOverTcp, APublicationThatCannotStartIsShown) {
    App();
    const struct {
        PublishStart start;
        bool laterPublished;
        bool alert;
    } cases[] = {{PublishStart::kFailed, false, true},
                 {PublishStart::kNoDaemon, false, false},
                 {PublishStart::kStarted, false, false},
                 {PublishStart::kStarted, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.start) * 10 + c.laterPublished);
        testsupport::ScopedDir dir;
        Harness h(dir.str(), nullptr, false, TcpListenerMaker([&c] {
                      TCPServerOptions options;
                      options.listenAddress = "127.0.0.1";
                      options.advertiser =
                          std::make_unique<ScriptedAdvertiser>(c.start, c.laterPublished);
                      return options;
                  }));
        ASSERT_TRUE(h.handler->IsServerSetup());
        const Reply ping = Over127(h, Request({{"OSTXCOMMAND", "PING"}}));
        EXPECT_EQ(ping.Value(), "OK");
        if (!c.alert) {
            EXPECT_TRUE(h.alerts.Alerts().empty());
            continue;
        }
        ASSERT_EQ(h.alerts.Alerts().size(), 1u);
        EXPECT_EQ(h.alerts.Last()->title, "Failed advertising server");
        EXPECT_EQ(h.alerts.Last()->message, "Check your networking configuration.");
        EXPECT_EQ(h.alerts.Last()->buttons, std::vector<std::string>{"OK"});
    }
}

} // namespace

} // namespace test_handler_socket
