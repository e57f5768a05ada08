// The listening server over loopback, its streams, and its advertisement through a fake.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <string>

#include "sync/desktop/tcp-server.h"

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

/// Runs the event loop until `done` or two seconds pass.
template <class F> bool RunUntil(F done) {
    App();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 2000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Runs the event loop for `ms` milliseconds.
void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Publication {
    std::string domain, type, name;
    uint16_t port;
    std::vector<uint8_t> txt;
};

class FakeAdvertiser : public IServiceAdvertiser {
public:
    struct Log {
        std::vector<Publication> registered;
        std::vector<std::vector<uint8_t>> updates;
        int unregistered = 0;
        PublishStart start = PublishStart::kStarted;
    };
    explicit FakeAdvertiser(Log* log) : m_log(log) {}
    PublishStart Register(const std::string& domain, const std::string& type,
                          const std::string& name, uint16_t port, const std::vector<uint8_t>& txt,
                          Result) override {
        if (m_log->start == PublishStart::kStarted)
            m_log->registered.push_back({domain, type, name, port, txt});
        return m_log->start;
    }
    void UpdateTxt(const std::vector<uint8_t>& txt) override { m_log->updates.push_back(txt); }
    void Unregister() override { ++m_log->unregistered; }

private:
    Log* m_log;
};

/// Keeps (or refuses) connections and echoes what it reads back, upper-cased.
class EchoDelegate : public TCPServerDelegate, public IStreamClient {
public:
    bool keep = true;
    std::vector<StreamEvent> events;
    std::string received;

    bool DidAcceptConnection(TCPServer&, std::unique_ptr<ISyncInputStream>& in,
                             std::unique_ptr<ISyncOutputStream>& out) override {
        ++accepted;
        if (!keep)
            return false;
        m_in = std::move(in);
        m_out = std::move(out);
        m_in->SetClient(this);
        m_out->SetClient(this);
        m_in->Open();
        m_out->Open();
        return true;
    }
    void HandleStreamEvent(ISyncStream& stream, StreamEvent event) override {
        events.push_back(event);
        if (&stream == m_in.get() && event == StreamEvent::kHasBytesAvailable) {
            uint8_t buffer[64];
            while (m_in->HasBytesAvailable()) {
                const long got = m_in->Read(buffer, sizeof buffer);
                if (got <= 0)
                    break;
                received.append(reinterpret_cast<char*>(buffer), size_t(got));
            }
            if (received.find('\n') != std::string::npos) {
                std::string reply = received;
                for (char& c : reply)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(m_out->Write(reinterpret_cast<const uint8_t*>(reply.data()),
                                       reply.size()),
                          long(reply.size()));
                // Closing at once must still deliver what was written.
                m_in->Close();
                m_out->Close();
            }
        }
    }
    int accepted = 0;

private:
    std::unique_ptr<ISyncInputStream> m_in;
    std::unique_ptr<ISyncOutputStream> m_out;
};

TCPServerOptions Options(FakeAdvertiser::Log* log, int64_t* clock) {
    TCPServerOptions options;
    options.listenAddress = "127.0.0.1";
    options.txt.deviceId = "dev-01";
    options.txt.deviceName = "test box";
    options.txt.appVersion = "106";
    options.now = [clock] { return (*clock)++; };
    options.advertiser = std::make_unique<FakeAdvertiser>(log);
    return options;
}

TEST(TCPServer, ServesAConnectionAndDeliversTheReplyBeforeClosing) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 1000;
    EchoDelegate delegate;
    TCPServer server(&delegate, Options(&log, &clock));
    TCPServerError error = TCPServerError::kNoSocket;
    ASSERT_TRUE(server.Start(&error));
    EXPECT_EQ(error, TCPServerError::kNone);
    ASSERT_NE(server.Port(), 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(RunUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write(QByteArray("ping me\n\0", 9)); // handed over once the header's NUL is in
    std::string reply;
    ASSERT_TRUE(RunUntil([&] {
        reply += client.readAll().toStdString();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    reply += client.readAll().toStdString();
    EXPECT_EQ(reply, std::string("PING ME\n\0", 9));
    // The header is in before the delegate has the streams: the open comes first, then the
    // bytes (at once, without waiting for more to arrive).
    ASSERT_GE(delegate.events.size(), 2u);
    EXPECT_EQ(delegate.events[0], StreamEvent::kOpenCompleted);
    EXPECT_NE(
        std::find(delegate.events.begin(), delegate.events.end(), StreamEvent::kHasBytesAvailable),
        delegate.events.end());
}

TEST(TCPServer, AConnectionNotKeptIsClosedAtOnce) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    EchoDelegate delegate;
    delegate.keep = false;
    TCPServer server(&delegate, Options(&log, &clock));
    ASSERT_TRUE(server.Start());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.Port());
    client.write(QByteArray("x\0", 2));
    ASSERT_TRUE(RunUntil([&] { return delegate.accepted == 1; }));
    EXPECT_TRUE(RunUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(TCPServer, ListenAddressAndErrors) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    EchoDelegate delegate;
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {"0.0.0.0", true}, {"127.0.0.1", true}, {"::1", false}, {"nonsense", false},
        {"192.0.2.1", false}, // not an address of this machine
    };
    for (const auto& [address, listens] : cases) {
        TCPServerOptions options = Options(&log, &clock);
        options.listenAddress = address;
        // Without an address the network's are taken: one the loopback can stand in for.
        options.interfaces = [] {
            return std::vector<NetworkInterfaceAddress>{{"net0", "127.0.0.1", true, false}};
        };
        TCPServer server(&delegate, std::move(options));
        TCPServerError error = TCPServerError::kNone;
        EXPECT_EQ(server.Start(&error), listens) << address;
        EXPECT_EQ(error, listens ? TCPServerError::kNone : TCPServerError::kCouldNotBind);
        EXPECT_EQ(server.IsListening(), listens);
    }
    // A port in use.
    TCPServer first(&delegate, Options(&log, &clock));
    ASSERT_TRUE(first.Start());
    TCPServerOptions options = Options(&log, &clock);
    options.port = first.Port();
    TCPServer second(&delegate, std::move(options));
    TCPServerError error = TCPServerError::kNone;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_EQ(error, TCPServerError::kCouldNotBind);
}

TEST(TCPServer, NetworkListenAddressesAreTheLocalNetworks) {
    const std::vector<NetworkInterfaceAddress> machine = {
        {"lo", "127.0.0.1", true, true},        {"eth0", "192.168.1.20", true, false},
        {"eth0", "10.1.2.3", true, false},      {"wlan0", "192.168.7.5", false, false},
        {"docker0", "172.17.0.1", true, false}, {"eth0", "192.168.1.20", true, false},
    };
    const struct {
        const char* interfaceName;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"192.168.1.20", "10.1.2.3", "172.17.0.1"}}, // never the loopback, nor one down
        {"eth0", {"192.168.1.20", "10.1.2.3"}},
        {"docker0", {"172.17.0.1"}},
        {"wlan0", {"192.168.1.20", "10.1.2.3", "172.17.0.1"}}, // down: as if none were named
        {"lo", {"127.0.0.1"}},                                 // named: the user's choice
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkListenAddresses(machine, c.interfaceName), c.expected) << c.interfaceName;
        // The address the screens show is one listened on.
        const std::string shown = ChooseIPAddress(machine, c.interfaceName);
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), shown), c.expected.end())
            << c.interfaceName;
    }
    EXPECT_TRUE(NetworkListenAddresses({{"lo", "127.0.0.1", true, true}}, "").empty());
}

// Without a set address the server listens on the network's addresses alone (never on every
// address of the machine, nor on the loopback), and follows them as they come and go.
TEST(TCPServer, ListensOnTheNetworksAddressesAndFollowsThem) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    EchoDelegate delegate;
    // Addresses of the loopback network stand in for the machine's interfaces.
    auto machine = std::make_shared<std::vector<NetworkInterfaceAddress>>(
        std::vector<NetworkInterfaceAddress>{{"lo", "127.0.0.1", true, true},
                                             {"net0", "127.0.0.2", true, false},
                                             {"net1", "127.0.0.3", false, false}});
    TCPServerOptions options = Options(&log, &clock);
    options.listenAddress.clear();
    options.interfaces = [machine] { return *machine; };
    options.addressCheckMs = 100;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.ListeningAddresses(), (std::vector<std::string>{"127.0.0.2"}));
    const uint16_t port = server.Port();
    ASSERT_NE(port, 0);
    // Whether a connection to `address` at the server's port is taken.
    auto reaches = [port](const char* address) {
        QTcpSocket client;
        client.connectToHost(QHostAddress(QString(address)), port);
        RunUntil([&] {
            return client.state() == QAbstractSocket::ConnectedState ||
                   client.state() == QAbstractSocket::UnconnectedState;
        });
        return client.state() == QAbstractSocket::ConnectedState;
    };
    EXPECT_TRUE(reaches("127.0.0.2"));
    EXPECT_FALSE(reaches("127.0.0.1"));
    EXPECT_FALSE(reaches("127.0.0.3"));

    // net1 comes up and net0 goes: the server follows at the same port.
    (*machine)[1].up = false;
    (*machine)[2].up = true;
    EXPECT_TRUE(RunUntil(
        [&] { return server.ListeningAddresses() == std::vector<std::string>{"127.0.0.3"}; }));
    EXPECT_EQ(server.Port(), port);
    EXPECT_TRUE(reaches("127.0.0.3"));
    EXPECT_FALSE(reaches("127.0.0.2"));

    // Stopped, nothing listens.
    server.Stop();
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(reaches("127.0.0.3"));

    // A machine whose network gives it no address has nothing to listen on, and says so.
    machine->assign({{"lo", "127.0.0.1", true, true}});
    TCPServerError error = TCPServerError::kNone;
    std::string why;
    EXPECT_FALSE(server.Start(&error, &why));
    EXPECT_EQ(error, TCPServerError::kCouldNotBind);
    EXPECT_EQ(why, "no network connection gives this device an address");
    EXPECT_FALSE(server.IsListening());
}

TEST(TCPServer, Advertisement) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 500;
    EchoDelegate delegate;
    TCPServer server(&delegate, Options(&log, &clock));
    // Before Start: nothing is published.
    EXPECT_FALSE(server.EnableBonjour("local", "_ostxsync._tcp", ""));
    EXPECT_TRUE(log.registered.empty());
    ASSERT_TRUE(server.Start());
    EXPECT_FALSE(server.EnableBonjour("local", "", ""));
    ASSERT_TRUE(server.EnableBonjour("local", "_ostxsync._tcp", ""));
    ASSERT_EQ(log.registered.size(), 1u);
    const Publication& p = log.registered[0];
    EXPECT_EQ(p.domain, "local");
    EXPECT_EQ(p.type, "_ostxsync._tcp");
    EXPECT_EQ(p.port, server.Port());
    TxtRecordValues expected;
    expected.deviceId = "dev-01";
    expected.deviceName = "test box";
    expected.appVersion = "106";
    expected.timestamp = 500;
    EXPECT_EQ(p.txt, BuildTxtRecord(SyncTxtEntries(expected)));

    // The same state twice publishes once; each rebuild carries a new time.
    server.SetServerState(1);
    server.SetServerState(1);
    ASSERT_EQ(log.updates.size(), 1u);
    expected.serverState = 1;
    expected.timestamp = 501;
    EXPECT_EQ(log.updates[0], BuildTxtRecord(SyncTxtEntries(expected)));
    server.SetTXTRecords("desk-7");
    ASSERT_EQ(log.updates.size(), 2u);
    expected.desktopIdToSync = "desk-7";
    expected.timestamp = 502;
    EXPECT_EQ(log.updates[1], BuildTxtRecord(SyncTxtEntries(expected)));
    // setDesktopId alone does not publish.
    server.SetDesktopId("desk-9");
    EXPECT_EQ(log.updates.size(), 2u);

    server.Stop();
    EXPECT_EQ(log.unregistered, 1);
    EXPECT_FALSE(server.IsAdvertised());
    server.SetServerState(0); // nothing published without the service
    EXPECT_EQ(log.updates.size(), 2u);
}

// Without a daemon the server serves unadvertised and the caller is not told (only logged); a
// daemon that cannot start the publication is told to the caller (the handler's alert). Either
// way the socket stays open and nothing is updated or withdrawn later.
TEST(TCPServer, APublicationThatCannotStart) {
    App();
    const std::pair<PublishStart, bool> cases[] = {{PublishStart::kNoDaemon, true},
                                                   {PublishStart::kFailed, false}};
    for (const auto& [start, answer] : cases) {
        FakeAdvertiser::Log log;
        log.start = start;
        int64_t clock = 0;
        EchoDelegate delegate;
        TCPServer server(&delegate, Options(&log, &clock));
        ASSERT_TRUE(server.Start());
        EXPECT_EQ(server.EnableBonjour("local", "_ostxsync._tcp", ""), answer);
        EXPECT_FALSE(server.IsAdvertised());
        EXPECT_TRUE(server.IsListening());
        server.SetServerState(1);
        server.Stop();
        EXPECT_TRUE(log.updates.empty());
        EXPECT_EQ(log.unregistered, 0);
    }
}

/// Takes a connection when told it may, and keeps what each one brought.
class TurnDelegate : public TCPServerDelegate, public IStreamClient {
public:
    bool ready = true;
    std::vector<std::string> served; ///< what each connection taken had sent

    bool IsReadyForConnection(TCPServer&) override { return ready && m_in == nullptr; }
    /// Ends the connection being served.
    void End() {
        m_in.reset();
        m_out.reset();
    }
    bool DidAcceptConnection(TCPServer&, std::unique_ptr<ISyncInputStream>& in,
                             std::unique_ptr<ISyncOutputStream>& out) override {
        m_in = std::move(in);
        m_out = std::move(out);
        m_in->SetClient(this);
        m_in->Open();
        m_out->Open();
        served.emplace_back();
        return true;
    }
    void HandleStreamEvent(ISyncStream& stream, StreamEvent event) override {
        if (&stream != m_in.get() || event != StreamEvent::kHasBytesAvailable)
            return;
        uint8_t buffer[256];
        while (m_in->HasBytesAvailable()) {
            const long got = m_in->Read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            served.back().append(reinterpret_cast<char*>(buffer), size_t(got));
        }
    }

private:
    std::unique_ptr<ISyncInputStream> m_in;
    std::unique_ptr<ISyncOutputStream> m_out;
};

struct Peer {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    bool Closed() const { return socket->state() == QAbstractSocket::UnconnectedState; }
};

std::vector<Peer> ConnectPeers(const TCPServer& server, size_t count) {
    std::vector<Peer> peers(count);
    for (Peer& p : peers) {
        p.socket->connectToHost(QHostAddress::LocalHost, server.Port());
        EXPECT_TRUE(RunUntil([&] { return p.socket->state() == QAbstractSocket::ConnectedState; }));
    }
    return peers;
}

// Connections beyond the one served wait for their whole header; when every place is taken the
// silent ones make room first (the oldest first), then a part of a header, then a whole header
// that names no paired desktop (connections only just made are left a moment for their header:
// the peers here are older); whole headers wait for their turn, in the order they came.
TEST(TCPServer, ConnectionsWaitForTheirWholeHeaderAndTheirTurn) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    TurnDelegate delegate;
    delegate.ready = false;
    TCPServerOptions options = Options(&log, &clock);
    options.maxWaiting = 3;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());

    std::vector<Peer> peers = ConnectPeers(server, 3); // 0, 1, 2: silent
    ASSERT_TRUE(RunUntil([&] { return server.WaitingCount() == 3; }));
    peers[1].socket->write("OSTXCOMMAND:PI"); // a part of a header
    peers[2].socket->write(QByteArray("OSTXCOMMAND:PING\r\0", 18));
    peers[2].socket->flush();
    peers[1].socket->flush();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    RunFor(300); // no longer just made

    std::vector<Peer> more = ConnectPeers(server, 1); // room: the silent 0 goes
    EXPECT_TRUE(RunUntil([&] { return peers[0].Closed(); }));
    EXPECT_FALSE(peers[1].Closed());
    more[0].socket->write(QByteArray("OSTXCOMMAND:CONNECT\r\0", 21));
    more[0].socket->flush();
    RunFor(300);
    std::vector<Peer> third = ConnectPeers(server, 1); // room: the part of a header goes
    EXPECT_TRUE(RunUntil([&] { return peers[1].Closed(); }));
    EXPECT_FALSE(peers[2].Closed());
    EXPECT_FALSE(more[0].Closed());
    third[0].socket->write(QByteArray("OSTXCOMMAND:DISCONNECT\r\0", 24));
    third[0].socket->flush();
    ASSERT_TRUE(RunUntil([&] { return server.WaitingCount() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    RunFor(300);
    // Only whole headers are left, none of a paired desktop: the oldest of them makes room for
    // the new connection (closing the newcomer instead would let strangers lock a desktop out).
    std::vector<Peer> fourth = ConnectPeers(server, 1);
    EXPECT_TRUE(RunUntil([&] { return peers[2].Closed(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(fourth[0].Closed());
    EXPECT_EQ(server.WaitingCount(), 3u);
    fourth[0].socket->write(QByteArray("OSTXCOMMAND:PING\r\0", 18));
    fourth[0].socket->flush();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(delegate.served.empty());

    // Each ended connection lets the next whole header in, in the order they completed.
    delegate.ready = true;
    server.ConnectionEnded();
    ASSERT_TRUE(
        RunUntil([&] { return delegate.served.size() == 1 && !delegate.served[0].empty(); }));
    EXPECT_EQ(delegate.served[0], std::string("OSTXCOMMAND:CONNECT\r\0", 21));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(delegate.served.size(), 1u); // the delegate is busy: nothing more is handed
    EXPECT_EQ(server.WaitingCount(), 2u);
    for (size_t n = 2; n <= 3; ++n) {
        delegate.End();
        server.ConnectionEnded();
        ASSERT_TRUE(RunUntil(
            [&] { return delegate.served.size() == n && !delegate.served[n - 1].empty(); }));
    }
    EXPECT_EQ(delegate.served[1], std::string("OSTXCOMMAND:DISCONNECT\r\0", 24));
    EXPECT_EQ(delegate.served[2], std::string("OSTXCOMMAND:PING\r\0", 18));
}

/// A TurnDelegate to which one desktop id is paired.
class PairedTurnDelegate : public TurnDelegate {
public:
    bool IsPairedHeader(TCPServer&, const char* header, size_t length) override {
        return std::string(header, length).find("DESKTOPID:desk-paired\r") != std::string::npos;
    }
};

// Strangers' whole headers make room for a paired desktop's connection and never push it out;
// its header is handed over before theirs, and theirs come at the bounded rate.
TEST(TCPServer, APairedDesktopGoesFirstAndStrangersMakeRoomForIt) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    PairedTurnDelegate delegate;
    delegate.ready = false;
    TCPServerOptions options = Options(&log, &clock);
    options.maxWaiting = 3;
    options.unpairedPerSecond = 5;
    options.unpairedBurst = 1;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());
    const QByteArray ping("OSTXCOMMAND:PING\r\0", 18);
    const QByteArray paired("OSTXCOMMAND:PING\rDESKTOPID:desk-paired\r\0", 40);

    std::vector<Peer> strangers = ConnectPeers(server, 3);
    for (Peer& p : strangers) {
        p.socket->write(ping);
        p.socket->flush();
    }
    ASSERT_TRUE(RunUntil([&] { return server.WaitingCount() == 3; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::vector<Peer> desk = ConnectPeers(server, 1);
    desk[0].socket->write(paired);
    desk[0].socket->flush();
    EXPECT_TRUE(RunUntil([&] { return strangers[0].Closed(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::vector<Peer> more = ConnectPeers(server, 4);
    for (Peer& p : more) {
        p.socket->write(ping);
        p.socket->flush();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(desk[0].Closed());
    EXPECT_EQ(server.WaitingCount(), 3u);

    delegate.ready = true;
    server.ConnectionEnded();
    ASSERT_TRUE(
        RunUntil([&] { return delegate.served.size() == 1 && !delegate.served[0].empty(); }));
    EXPECT_EQ(delegate.served[0], std::string(paired.constData(), size_t(paired.size())));
    // Two strangers' headers left; one turn every fifth of a second, no more than one at once.
    QElapsedTimer timer;
    for (size_t n = 2; n <= 3; ++n) {
        delegate.End();
        server.ConnectionEnded();
        ASSERT_TRUE(RunUntil(
            [&] { return delegate.served.size() == n && !delegate.served[n - 1].empty(); }));
        EXPECT_EQ(delegate.served[n - 1], std::string(ping.constData(), size_t(ping.size())));
        if (n == 2)
            timer.start();
    }
    EXPECT_GE(timer.elapsed(), 150);
}

// A connection just made whose header has not come yet keeps its place while strangers come
// and go: newcomers wait beside it (past the bound only while they are that young), strangers'
// whole headers give up their places instead, and once its header names a paired desktop it is
// handed over first. Past its moment, silent, it is the first to make room.
TEST(TCPServer, AConnectionJustMadeIsNotPushedOutByStrangers) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    PairedTurnDelegate delegate;
    delegate.ready = false;
    TCPServerOptions options = Options(&log, &clock);
    options.maxWaiting = 2;
    options.maxWaitingPerAddress = 2;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());
    const QByteArray ping("OSTXCOMMAND:PING\r\0", 18);
    const QByteArray paired("OSTXCOMMAND:PING\rDESKTOPID:desk-paired\r\0", 40);

    std::vector<Peer> desk = ConnectPeers(server, 1); // its header is late
    std::vector<Peer> strangers;
    for (int n = 0; n < 6; ++n) { // each sends its header at once
        strangers.push_back(std::move(ConnectPeers(server, 1)[0]));
        strangers.back().socket->write(ping);
        strangers.back().socket->flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(desk[0].Closed());
    size_t closed = 0;
    for (const Peer& p : strangers)
        closed += p.Closed() ? 1 : 0;
    EXPECT_GE(closed, 5u); // the whole bound is theirs and the desktop's
    EXPECT_LE(server.WaitingCount(), 2u);
    desk[0].socket->write(paired);
    desk[0].socket->flush();
    RunFor(50);
    delegate.ready = true;
    server.ConnectionEnded();
    ASSERT_TRUE(
        RunUntil([&] { return delegate.served.size() == 1 && !delegate.served[0].empty(); }));
    EXPECT_EQ(delegate.served[0], std::string(paired.constData(), size_t(paired.size())));
    delegate.End();
    delegate.ready = false;
    for (Peer& p : strangers)
        p.socket->abort();
    ASSERT_TRUE(RunUntil([&] { return server.WaitingCount() == 0; }));

    // Silent past its moment: the first to go for a stranger's whole header.
    std::vector<Peer> silent = ConnectPeers(server, 1);
    std::vector<Peer> late = ConnectPeers(server, 1);
    late[0].socket->write(ping);
    late[0].socket->flush();
    RunFor(300);
    std::vector<Peer> next = ConnectPeers(server, 1);
    next[0].socket->write(ping);
    next[0].socket->flush();
    EXPECT_TRUE(RunUntil([&] { return silent[0].Closed(); }));
    EXPECT_FALSE(late[0].Closed());
}

// Connections from one address hold only their share of the places: its newcomers take the
// places of its own older ones, and another address still finds room.
TEST(TCPServer, OneAddressHoldsOnlyItsShareOfThePlaces) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    TurnDelegate delegate;
    delegate.ready = false;
    TCPServerOptions options = Options(&log, &clock);
    options.maxWaiting = 4;
    options.maxWaitingPerAddress = 2;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());
    std::vector<Peer> other(3);
    for (Peer& p : other) {
        ASSERT_TRUE(p.socket->bind(QHostAddress("127.0.0.2")));
        p.socket->connectToHost(QHostAddress::LocalHost, server.Port());
        ASSERT_TRUE(RunUntil([&] { return p.socket->state() == QAbstractSocket::ConnectedState; }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        RunFor(300); // no longer just made: a newcomer of its address may push it out
    }
    EXPECT_TRUE(RunUntil([&] { return other[0].Closed(); }));
    std::vector<Peer> own = ConnectPeers(server, 2);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(other[1].Closed());
    EXPECT_FALSE(other[2].Closed());
    EXPECT_FALSE(own[0].Closed());
    EXPECT_FALSE(own[1].Closed());
    EXPECT_EQ(server.WaitingCount(), 4u);
}

// A connection that has not sent its whole header in time is closed, one whose header is over
// the limit at once; a whole header waiting for its turn is not.
TEST(TCPServer, AHeaderThatDoesNotCompleteIsClosed) {
    App();
    FakeAdvertiser::Log log;
    int64_t clock = 0;
    TurnDelegate delegate;
    delegate.ready = false;
    TCPServerOptions options = Options(&log, &clock);
    options.headerTimeoutMs = 300;
    options.maxHeaderBytes = 100;
    TCPServer server(&delegate, std::move(options));
    ASSERT_TRUE(server.Start());
    std::vector<Peer> peers = ConnectPeers(server, 3);
    peers[1].socket->write(QByteArray(101, 'x'));
    peers[2].socket->write(QByteArray("OSTXCOMMAND:PING\r\0", 18));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(RunUntil([&] { return peers[1].Closed(); }));
    EXPECT_LT(timer.elapsed(), 250);
    ASSERT_TRUE(RunUntil([&] { return peers[0].Closed(); }));
    EXPECT_GE(timer.elapsed(), 250);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_FALSE(peers[2].Closed());
    EXPECT_EQ(server.WaitingCount(), 1u);
}

TEST(TCPServer, BonjourTypeFromIdentifier) {
    EXPECT_EQ(TCPServer::BonjourTypeFromIdentifier("ostxsync"), "_ostxsync._tcp.");
    EXPECT_EQ(TCPServer::BonjourTypeFromIdentifier(""), "");
}

TEST(IPAddress, ChoosesTheNamedOrFirstInterfaceUp) {
    const std::vector<NetworkInterfaceAddress> list = {
        {"lo", "127.0.0.1", true, true},
        {"eth0", "10.0.0.2", false, false},
        {"wlan0", "192.168.1.5", true, false},
        {"eth1", "172.16.0.9", true, false},
    };
    EXPECT_EQ(ChooseIPAddress(list, ""), "192.168.1.5");
    EXPECT_EQ(ChooseIPAddress(list, "eth1"), "172.16.0.9");
    EXPECT_EQ(ChooseIPAddress(list, "eth0"), "192.168.1.5"); // down: the default
    EXPECT_EQ(ChooseIPAddress(list, "en0"), "192.168.1.5");
    EXPECT_EQ(ChooseIPAddress({{"lo", "127.0.0.1", true, true}}, ""), "");
}

} // namespace
