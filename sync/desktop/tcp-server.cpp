#include "sync/desktop/tcp-server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "appbase/console-log.h"
#include "sync/desktop/sync-log.h"

namespace {

/// Below this many unsent bytes the output stream asks for more.
constexpr qint64 kOutputLowWater = 64 * 1024;
/// How long a closed connection may take to deliver what was written to it.
constexpr int kLingerMs = 60000;
/// Room in the kernel for connections not yet accepted, so that a burst of them does not make
/// a desktop's connection wait for the peer's retry.
constexpr int kListenBacklog = 1024;
/// Connections Qt accepts before it waits for us to take them. They are taken on the next turn
/// of the event loop, never inside Qt's accept loop: a host that reconnects as fast as it is
/// closed would otherwise keep that loop, and the whole program, busy with it alone.
constexpr int kAcceptBatch = 16;
/// A connection accepted this recently whose header is not whole yet is not closed to make
/// room for another that cannot name a paired desktop: a desktop's header is usually on its way.
constexpr auto kFreshConnection = std::chrono::milliseconds(250);
/// Shorter for one that has sent part of a header: a desktop sends its small header at once,
/// so the rest follows in a moment, while a stranger trickling bytes keeps a place no longer.
constexpr auto kFreshPartHeader = std::chrono::milliseconds(50);
/// When even the places past the bound are all taken by connections just made, a silent one
/// this old makes room first.
constexpr auto kSilentFloor = std::chrono::milliseconds(30);

/// The socket of one connection, shared by its two streams; when both are gone it delivers
/// what was written and goes.
class SocketHolder {
public:
    explicit SocketHolder(QTcpSocket* socket) : m_socket(socket) {}
    ~SocketHolder() {
        QTcpSocket* socket = m_socket;
        if (socket == nullptr)
            return;
        socket->disconnect();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
            return;
        }
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kLingerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
    }
    QTcpSocket* get() const { return m_socket; }

private:
    QPointer<QTcpSocket> m_socket;
};

/// What both streams share: the socket and a context object for their signal connections,
/// so that nothing reaches a stream after it is gone.
template <class Base> class SocketStream : public Base {
public:
    explicit SocketStream(std::shared_ptr<SocketHolder> socket) : m_socket(std::move(socket)) {}
    ~SocketStream() override { Close(); }

    void SetClient(IStreamClient* client) override { m_client = client; }

    void Open() override {
        if (m_context || m_closed)
            return;
        m_context = std::make_unique<QObject>();
        Connect();
        // Queued: the call may come after Close released the context to deleteLater and the
        // stream itself is gone, so it checks that the stream still lives.
        std::weak_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, alive] {
                if (alive.expired())
                    return;
                Send(StreamEvent::kOpenCompleted);
                OnOpened();
            },
            Qt::QueuedConnection);
    }

    void Close() override {
        if (m_closed)
            return;
        m_closed = true;
        // Close may come from inside one of the context's own signals: cut its connections
        // now and let it go once that signal has returned.
        if (m_context) {
            if (QTcpSocket* socket = m_socket->get())
                QObject::disconnect(socket, nullptr, m_context.get(), nullptr);
            m_context.release()->deleteLater();
        }
        OnClosed();
    }

protected:
    virtual void Connect() = 0;
    virtual void OnOpened() {}
    virtual void OnClosed() {}

    void Send(StreamEvent event) {
        if (!m_closed && m_client != nullptr)
            m_client->HandleStreamEvent(*this, event);
    }
    void ConnectEnds() {
        QTcpSocket* socket = m_socket->get();
        QObject::connect(socket, &QAbstractSocket::disconnected, m_context.get(),
                         [this] { Send(StreamEvent::kEndEncountered); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, m_context.get(),
                         [this](QAbstractSocket::SocketError error) {
                             // The peer's close comes as disconnected as well.
                             if (error != QAbstractSocket::RemoteHostClosedError)
                                 Send(StreamEvent::kErrorOccurred);
                         });
    }
    QTcpSocket* Socket() const { return m_socket->get(); }
    QObject* Context() const { return m_context.get(); }
    bool Closed() const { return m_closed; }

private:
    std::shared_ptr<SocketHolder> m_socket;
    std::unique_ptr<QObject> m_context;
    IStreamClient* m_client = nullptr;
    bool m_closed = false;
    /// Expires with the stream, for calls queued on the context.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SocketInputStream : public SocketStream<ISyncInputStream> {
public:
    using SocketStream::SocketStream;

    bool HasBytesAvailable() const override {
        return !Closed() && Socket() != nullptr && Socket()->bytesAvailable() > 0;
    }
    long Read(uint8_t* buffer, size_t count) override {
        if (Closed() || Socket() == nullptr)
            return -1;
        const qint64 got = Socket()->read(reinterpret_cast<char*>(buffer), qint64(count));
        return got < 0 ? -1 : long(got);
    }

protected:
    void Connect() override {
        QObject::connect(Socket(), &QIODevice::readyRead, Context(),
                         [this] { Send(StreamEvent::kHasBytesAvailable); });
        ConnectEnds();
    }
    void OnOpened() override {
        // Bytes that came before the stream was opened.
        if (HasBytesAvailable())
            Send(StreamEvent::kHasBytesAvailable);
    }
};

class SocketOutputStream : public SocketStream<ISyncOutputStream> {
public:
    using SocketStream::SocketStream;

    long Write(const uint8_t* data, size_t count) override {
        if (Closed() || Socket() == nullptr ||
            Socket()->state() != QAbstractSocket::ConnectedState)
            return -1;
        const qint64 took = Socket()->write(reinterpret_cast<const char*>(data), qint64(count));
        return took < 0 ? -1 : long(took);
    }

protected:
    void Connect() override {
        QObject::connect(Socket(), &QIODevice::bytesWritten, Context(), [this] {
            if (Socket()->bytesToWrite() < kOutputLowWater)
                Send(StreamEvent::kHasSpaceAvailable);
        });
        ConnectEnds();
    }
    void OnOpened() override { Send(StreamEvent::kHasSpaceAvailable); }
    void OnClosed() override {
        // What was written still goes out before the connection ends.
        if (Socket() != nullptr && Socket()->state() == QAbstractSocket::ConnectedState)
            Socket()->disconnectFromHost();
    }
};

} // namespace

/// A connection accepted and not yet handed over: its header is on its way, or whole and
/// waiting for the delegate.
struct TCPServer::Waiting {
    uint64_t serial = 0;
    QTcpSocket* socket = nullptr; ///< owned; goes with deleteLater (it may be in its own signal)
    std::unique_ptr<QObject> context; ///< the socket's signal connections and timers
    bool complete = false;            ///< the header's NUL is in
    bool paired = false;              ///< the whole header names a paired desktop
    std::string address;              ///< the peer's, dotted
    std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
};

struct TCPServer::Impl {
    /// Context of queued calls and timers.
    QObject context;
    /// One listening socket per address, by its dotted text.
    std::map<std::string, std::unique_ptr<QTcpServer>> listeners;
    QTimer addressCheck;
    std::list<Waiting> waiting; ///< in the order accepted
    uint64_t nextSerial = 1;
    bool offerQueued = false;
    bool acceptQueued = false;
    /// Turns left for connections that name no paired desktop, refilled with time.
    double unpairedTurns = 0;
    std::chrono::steady_clock::time_point refilled = std::chrono::steady_clock::now();
    QTimer unpairedWait; ///< the next offer once a turn is due
    /// Places past the bound are given back once those just made are old enough.
    QTimer trimWait;
    /// Expires with the server, for calls queued on its objects.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl() {
        for (Waiting& w : waiting)
            Close(w);
    }

    static void Close(Waiting& w) {
        if (w.context)
            w.context.release()->deleteLater();
        if (w.socket != nullptr) {
            w.socket->disconnect();
            w.socket->abort();
            w.socket->deleteLater();
            w.socket = nullptr;
        }
    }

    std::list<Waiting>::iterator Find(uint64_t serial) {
        return std::find_if(waiting.begin(), waiting.end(),
                            [serial](const Waiting& w) { return w.serial == serial; });
    }
};

namespace {

/// Bytes a connection has sent that nobody read yet: in the socket's buffer or still in the
/// kernel's (a header that came just now is not in the buffer before the next turn of the loop).
qint64 BytesSent(QTcpSocket* socket) {
    qint64 bytes = socket->bytesAvailable();
    int pending = 0;
    if (socket->socketDescriptor() >= 0 &&
        ::ioctl(int(socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0)
        bytes += pending;
    return bytes;
}

} // namespace

TCPServer::TCPServer(TCPServerDelegate* delegate, TCPServerOptions options)
    : m_delegate(delegate), m_options(std::move(options)), m_port(m_options.port) {}

TCPServer::~TCPServer() { Stop(); }

bool TCPServer::Start(TCPServerError* error, std::string* description) {
    Stop();
    auto fail = [&](TCPServerError code, const std::string& why) {
        m_impl.reset();
        m_port = m_options.port;
        if (error != nullptr)
            *error = code;
        if (description != nullptr)
            *description = why;
        return false;
    };
    m_port = m_options.port;
    m_impl = std::make_unique<Impl>();
    m_impl->unpairedTurns = std::max(1, m_options.unpairedBurst);
    m_impl->unpairedWait.setSingleShot(true);
    QObject::connect(&m_impl->unpairedWait, &QTimer::timeout, &m_impl->context,
                     [this] { OfferWaiting(); });
    m_impl->trimWait.setSingleShot(true);
    QObject::connect(&m_impl->trimWait, &QTimer::timeout, &m_impl->context,
                     [this] { Trim(); });
    std::string why;
    if (!m_options.listenAddress.empty()) {
        const QHostAddress address(QString::fromStdString(m_options.listenAddress));
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return fail(TCPServerError::kCouldNotBind, "not an IPv4 address");
        if (!Listen(address.toString().toStdString(), &why))
            return fail(TCPServerError::kCouldNotBind, why);
    } else {
        // Only where the local network reaches this machine; never every address of it.
        const std::vector<std::string> addresses = NetworkListenAddresses(
            m_options.interfaces ? m_options.interfaces() : ListIPv4Interfaces(),
            m_options.interfaceName);
        for (const std::string& address : addresses) {
            std::string failure;
            if (!Listen(address, &failure)) {
                ConsoleLog("%s cannot listen on %s: %s", kSyncLogTag, address.c_str(),
                           failure.c_str());
                why = failure;
            }
        }
        if (m_impl->listeners.empty())
            return fail(TCPServerError::kCouldNotBind,
                        addresses.empty() ? "no network connection gives this device an address"
                                          : why);
        m_impl->addressCheck.setInterval(int(std::max<int64_t>(m_options.addressCheckMs, 100)));
        QObject::connect(&m_impl->addressCheck, &QTimer::timeout, &m_impl->context,
                         [this] { CheckAddresses(); });
        m_impl->addressCheck.start();
    }
    if (error != nullptr)
        *error = TCPServerError::kNone;
    return true;
}

bool TCPServer::Listen(const std::string& address, std::string* why) {
    auto server = std::make_unique<QTcpServer>();
    server->setListenBacklogSize(kListenBacklog);
    // The first address takes the port asked for (or one the system picks); every later one,
    // even after all the earlier ones went, the same: that is the port advertised.
    if (!server->listen(QHostAddress(QString::fromStdString(address)), m_port)) {
        *why = server->errorString().toStdString();
        return false;
    }
    m_port = server->serverPort();
    server->setMaxPendingConnections(kAcceptBatch);
    QObject::connect(server.get(), &QTcpServer::newConnection, &m_impl->context,
                     [this] { ScheduleAccept(); });
    m_impl->listeners[address] = std::move(server);
    return true;
}

void TCPServer::CheckAddresses() {
    if (m_impl == nullptr)
        return;
    const std::vector<std::string> now =
        NetworkListenAddresses(m_options.interfaces ? m_options.interfaces() : ListIPv4Interfaces(),
                               m_options.interfaceName);
    for (auto it = m_impl->listeners.begin(); it != m_impl->listeners.end();) {
        if (std::find(now.begin(), now.end(), it->first) == now.end()) {
            ConsoleLog("%s address %s went: no longer listening on it", kSyncLogTag,
                       it->first.c_str());
            it = m_impl->listeners.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& address : now) {
        if (m_impl->listeners.count(address) != 0)
            continue;
        std::string why;
        if (!Listen(address, &why))
            ConsoleLog("%s cannot listen on %s: %s", kSyncLogTag, address.c_str(), why.c_str());
    }
}

std::vector<std::string> TCPServer::ListeningAddresses() const {
    std::vector<std::string> out;
    if (m_impl == nullptr)
        return out;
    for (const auto& [address, server] : m_impl->listeners)
        if (server->isListening())
            out.push_back(address);
    return out;
}

bool TCPServer::Stop() {
    DisableBonjour();
    m_impl.reset();
    return true;
}

bool TCPServer::IsListening() const { return !ListeningAddresses().empty(); }

void TCPServer::RunOnceLater(bool Impl::*queued, void (TCPServer::*step)()) {
    if (m_impl == nullptr || (*m_impl).*queued)
        return;
    (*m_impl).*queued = true;
    std::weak_ptr<bool> alive = m_impl->alive;
    QMetaObject::invokeMethod(
        &m_impl->context,
        [this, alive, queued, step] {
            if (alive.expired())
                return;
            (*m_impl).*queued = false;
            (this->*step)();
        },
        Qt::QueuedConnection);
}

void TCPServer::ScheduleAccept() { RunOnceLater(&Impl::acceptQueued, &TCPServer::Accepted); }

void TCPServer::Accepted() {
    // At most one batch per address and turn of the loop (taking one lets Qt accept again at
    // once).
    std::vector<QPointer<QTcpServer>> servers;
    for (const auto& entry : m_impl->listeners)
        servers.emplace_back(entry.second.get());
    bool more = false;
    for (const QPointer<QTcpServer>& server : servers) {
        for (int taken = 0; taken < kAcceptBatch && m_impl != nullptr && server != nullptr &&
                            server->hasPendingConnections();
             ++taken) {
            QTcpSocket* socket = server->nextPendingConnection();
            if (socket == nullptr)
                break;
            socket->setParent(nullptr);
            Admit(socket);
        }
        if (m_impl == nullptr)
            return;
        more = more || (server != nullptr && server->hasPendingConnections());
    }
    if (more)
        ScheduleAccept();
    OfferWaiting();
}

void TCPServer::Admit(QTcpSocket* socket) {
    Impl& d = *m_impl;
    Waiting& w = d.waiting.emplace_back();
    w.serial = d.nextSerial++;
    w.socket = socket;
    w.address = socket->peerAddress().toString().toStdString();
    w.context = std::make_unique<QObject>();
    // Enough for a header and what follows it; the rest stays with the peer until the delegate
    // reads.
    socket->setReadBufferSize(qint64(m_options.maxHeaderBytes) + 64 * 1024);
    const uint64_t serial = w.serial;
    // Each call checks that the server still lives: a context released to deleteLater may
    // still see its timer fire.
    std::weak_ptr<bool> alive = d.alive;
    auto onceAlive = [this, alive, serial](void (TCPServer::*call)(uint64_t, const char*),
                                           const char* why, bool onlyIncomplete) {
        return [this, alive, serial, call, why, onlyIncomplete] {
            if (alive.expired() || m_impl == nullptr)
                return;
            auto it = m_impl->Find(serial);
            if (it == m_impl->waiting.end() || (onlyIncomplete && it->complete))
                return;
            (this->*call)(serial, why);
        };
    };
    QObject::connect(socket, &QIODevice::readyRead, w.context.get(), [this, alive, serial] {
        if (!alive.expired())
            Examine(serial);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, w.context.get(),
                     onceAlive(&TCPServer::Drop, nullptr, false));
    QObject::connect(socket, &QAbstractSocket::errorOccurred, w.context.get(),
                     onceAlive(&TCPServer::Drop, nullptr, false));
    QTimer::singleShot(std::chrono::milliseconds(m_options.headerTimeoutMs), w.context.get(),
                       onceAlive(&TCPServer::Drop, "no whole header in time", true));
    QTimer::singleShot(std::chrono::milliseconds(m_options.queueTimeoutMs), w.context.get(),
                       onceAlive(&TCPServer::Drop, "waited too long for its turn", false));
    // Its header may be in already: a paired desktop's is known before room is made.
    Examine(serial);
    MakeRoom(serial);
}

std::chrono::steady_clock::time_point TCPServer::FreshUntil(const Waiting& w) {
    if (w.complete)
        return w.accepted;
    return w.accepted + (BytesSent(w.socket) > 0 ? std::chrono::milliseconds(kFreshPartHeader)
                                                 : std::chrono::milliseconds(kFreshConnection));
}

bool TCPServer::OldSilent(const Waiting& w, std::chrono::steady_clock::time_point now) {
    return !w.paired && !w.complete && now - w.accepted >= kSilentFloor && BytesSent(w.socket) == 0;
}

int TCPServer::PlaceWorth(const Waiting& w, std::chrono::steady_clock::time_point now) {
    if (w.paired)
        return 4;
    if (w.complete)
        return 2;
    if (now < FreshUntil(w))
        return 3;
    return BytesSent(w.socket) > 0 ? 1 : 0;
}

void TCPServer::Trim() {
    if (m_impl == nullptr)
        return;
    Impl& d = *m_impl;
    const size_t bound = std::max<size_t>(m_options.maxWaiting, 1);
    const auto now = std::chrono::steady_clock::now();
    auto firstAged = std::chrono::steady_clock::time_point::max();
    while (d.waiting.size() > bound) {
        std::map<std::string, size_t> places;
        for (Waiting& w : d.waiting) {
            ++places[w.address];
            bool tooLong = false;
            (void)Classify(w, &tooLong);
        }
        auto victim = d.waiting.end();
        int victimWorth = 0;
        firstAged = std::chrono::steady_clock::time_point::max();
        for (auto it = d.waiting.begin(); it != d.waiting.end(); ++it) {
            const int value = PlaceWorth(*it, now);
            if (value == 3)
                firstAged = std::min(firstAged, FreshUntil(*it));
            if (value >= 3)
                continue;
            if (victim == d.waiting.end() || value < victimWorth ||
                (value == victimWorth && places[it->address] > places[victim->address])) {
                victim = it;
                victimWorth = value;
            }
        }
        if (victim == d.waiting.end())
            break;
        LogClose(*victim, "closed for room past the bound");
        Impl::Close(*victim);
        d.waiting.erase(victim);
    }
    if (d.waiting.size() > bound && firstAged != std::chrono::steady_clock::time_point::max() &&
        !d.trimWait.isActive()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(firstAged - now);
        d.trimWait.start(std::max<int>(1, int(wait.count()) + 1));
    }
}

void TCPServer::MakeRoom(uint64_t serial) {
    if (m_impl == nullptr)
        return;
    Impl& d = *m_impl;
    auto added = d.Find(serial);
    if (added == d.waiting.end())
        return; // handed over or closed already
    std::map<std::string, size_t> places;
    for (Waiting& w : d.waiting) {
        ++places[w.address];
        // Headers that came since their socket last read are counted as they are now.
        bool tooLong = false;
        (void)Classify(w, &tooLong);
    }
    const bool addressFull =
        places[added->address] > std::max<size_t>(m_options.maxWaitingPerAddress, 1);
    const bool allFull = d.waiting.size() > std::max<size_t>(m_options.maxWaiting, 1);
    if (!addressFull && !allFull)
        return;
    // What a place is worth keeping: a silent connection least, then part of a header, then a
    // whole header that names no paired desktop, then a connection just made (its header may
    // yet name a paired desktop: only such a header may push it out); one that names a paired
    // desktop is never closed for room. Among equals, one of the address holding most places,
    // the oldest first.
    const auto now = std::chrono::steady_clock::now();
    const int limit = added->paired ? 4 : 3;
    auto pick = [&](bool sameAddress) {
        auto victim = d.waiting.end();
        int victimWorth = 0;
        for (auto it = d.waiting.begin(); it != d.waiting.end(); ++it) {
            if (it == added || (sameAddress && it->address != added->address))
                continue;
            const int value = PlaceWorth(*it, now);
            if (value >= limit)
                continue;
            if (victim == d.waiting.end() || value < victimWorth ||
                (value == victimWorth && places[it->address] > places[victim->address])) {
                victim = it;
                victimWorth = value;
            }
        }
        return victim;
    };
    auto close = [&](std::list<Waiting>::iterator it, const char* why) {
        LogClose(*it, why);
        Impl::Close(*it);
        d.waiting.erase(it);
    };
    const size_t bound = std::max<size_t>(m_options.maxWaiting, 1);
    if (addressFull) {
        // An address over its share with nothing of its own to give up keeps the newcomer
        // within the whole bound (strangers may share a paired desktop's address).
        auto victim = pick(true);
        if (victim != d.waiting.end())
            close(victim, "closed for room on its address");
    }
    while (d.waiting.size() > bound) {
        auto victim = pick(false);
        if (victim == d.waiting.end())
            break;
        close(victim, "closed for room");
    }
    if (d.waiting.size() <= bound)
        return;
    // The places are held by paired desktops' headers and connections just made. A newcomer
    // whose header may yet name a paired desktop waits beside them, up to the bound again;
    // a whole header that names none goes.
    const int addedWorth = PlaceWorth(*added, now);
    if (addedWorth == 3 && d.waiting.size() <= 2 * bound) {
        Trim();
        return;
    }
    if (addedWorth == 3) {
        // Every place past the bound is taken by connections just made too: the oldest silent
        // one goes, else the oldest that sent part of a header (a desktop sends its small header
        // at once, so one still silent may be a desktop's whose header is on its way), else the
        // oldest of them (a flood of them must not stop the accepting).
        auto victim = std::find_if(d.waiting.begin(), d.waiting.end(), [&](const Waiting& w) {
            return &w != &*added && OldSilent(w, now);
        });
        if (victim == d.waiting.end())
            victim = std::find_if(d.waiting.begin(), d.waiting.end(), [&](const Waiting& w) {
                return &w != &*added && !w.paired && !w.complete && BytesSent(w.socket) > 0;
            });
        if (victim == d.waiting.end())
            victim = std::find_if(d.waiting.begin(), d.waiting.end(), [&](const Waiting& w) {
                return &w != &*added && !w.paired;
            });
        if (victim != d.waiting.end()) {
            close(victim, "closed for room among those just made");
            return;
        }
    }
    if (addedWorth == 4) {
        auto victim = pick(false); // `limit` lets it push out a connection just made
        if (victim != d.waiting.end()) {
            close(victim, "closed for a paired desktop");
            return;
        }
    }
    close(added, "closed: no room");
}

/// Whether the connection's header is whole, from what its socket and the kernel hold (a header
/// sent with the connection is seen before the socket reads it); marks it whole and paired.
/// `tooLong` tells of a header over the bound.
bool TCPServer::Classify(Waiting& w, bool* tooLong) {
    *tooLong = false;
    if (w.complete)
        return true;
    QTcpSocket* socket = w.socket;
    const size_t limit = m_options.maxHeaderBytes;
    std::vector<char> head(limit, 0);
    qint64 have =
        socket->peek(head.data(), std::min<qint64>(socket->bytesAvailable(), qint64(limit)));
    have = std::max<qint64>(have, 0);
    if (size_t(have) < limit && std::memchr(head.data(), 0, size_t(have)) == nullptr &&
        socket->socketDescriptor() >= 0) {
        const ssize_t more = ::recv(int(socket->socketDescriptor()), head.data() + have,
                                    limit - size_t(have), MSG_PEEK | MSG_DONTWAIT);
        if (more > 0)
            have += more;
    }
    const char* nul =
        have > 0 ? static_cast<const char*>(std::memchr(head.data(), 0, size_t(have))) : nullptr;
    if (nul == nullptr) {
        *tooLong = have >= qint64(limit);
        return false;
    }
    w.complete = true;
    w.paired = m_delegate != nullptr &&
               m_delegate->IsPairedHeader(*this, head.data(), size_t(nul - head.data()) + 1);
    return true;
}

void TCPServer::Examine(uint64_t serial) {
    if (m_impl == nullptr)
        return;
    auto it = m_impl->Find(serial);
    if (it == m_impl->waiting.end() || it->complete)
        return;
    bool tooLong = false;
    if (Classify(*it, &tooLong)) {
        // Handed over if its turn is due, else, past the bound, a stranger's whole header
        // gives its place back at once.
        OfferWaiting();
        if (m_impl != nullptr &&
            m_impl->waiting.size() > std::max<size_t>(m_options.maxWaiting, 1))
            Trim();
        return;
    }
    if (tooLong)
        Drop(serial, "header too long");
}

void TCPServer::Drop(uint64_t serial, const char* why) {
    if (m_impl == nullptr)
        return;
    auto it = m_impl->Find(serial);
    if (it == m_impl->waiting.end())
        return;
    if (why != nullptr)
        ConsoleLog("%s a waiting connection closed: %s", kSyncLogTag, why);
    Impl::Close(*it);
    m_impl->waiting.erase(it);
}

void TCPServer::LogClose(const Waiting& w, const char* why) const {
    // Hundreds a second under a flood: only when asked for, to see who loses its place.
    static const bool wanted = std::getenv("OSTSYNC_LOG_ROOM") != nullptr;
    if (!wanted)
        return;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - w.accepted);
    ConsoleLog("%s a waiting connection from %s (%s): %s, %lld ms old", kSyncLogTag,
               w.address.c_str(), why,
               w.paired     ? "paired"
               : w.complete ? "whole header"
                            : (BytesSent(w.socket) > 0 ? "part of a header" : "silent"),
               static_cast<long long>(age.count()));
}

void TCPServer::ConnectionEnded() { RunOnceLater(&Impl::offerQueued, &TCPServer::OfferWaiting); }

size_t TCPServer::WaitingCount() const {
    return m_impl != nullptr ? m_impl->waiting.size() : 0;
}

bool TCPServer::TakeUnpairedTurn() {
    Impl& d = *m_impl;
    if (m_options.unpairedPerSecond <= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - d.refilled).count();
    d.refilled = now;
    d.unpairedTurns = std::min<double>(std::max(1, m_options.unpairedBurst),
                                       d.unpairedTurns + seconds * m_options.unpairedPerSecond);
    if (d.unpairedTurns >= 1) {
        d.unpairedTurns -= 1;
        return true;
    }
    if (!d.unpairedWait.isActive()) {
        const double wait = (1 - d.unpairedTurns) / m_options.unpairedPerSecond;
        d.unpairedWait.start(std::max(1, int(wait * 1000) + 1));
    }
    return false;
}

void TCPServer::OfferWaiting() {
    while (m_impl != nullptr && m_delegate != nullptr) {
        // A paired desktop's header goes before every other, whenever it completed.
        auto it = std::find_if(m_impl->waiting.begin(), m_impl->waiting.end(),
                               [](const Waiting& w) { return w.complete && w.paired; });
        const bool paired = it != m_impl->waiting.end();
        if (!paired)
            it = std::find_if(m_impl->waiting.begin(), m_impl->waiting.end(),
                              [](const Waiting& w) { return w.complete; });
        if (it == m_impl->waiting.end() || !m_delegate->IsReadyForConnection(*this))
            return;
        if (!paired && !TakeUnpairedTurn())
            return;
        if (paired)
            LogClose(*it, "handed over");
        // The waiting entry's signals and timers go; the streams take the socket over.
        QTcpSocket* socket = it->socket;
        it->socket = nullptr;
        socket->disconnect(it->context.get());
        it->context.release()->deleteLater();
        m_impl->waiting.erase(it);
        socket->setReadBufferSize(0);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        auto holder = std::make_shared<SocketHolder>(socket);
        std::unique_ptr<ISyncInputStream> in = std::make_unique<SocketInputStream>(holder);
        std::unique_ptr<ISyncOutputStream> out = std::make_unique<SocketOutputStream>(holder);
        holder.reset();
        (void)m_delegate->DidAcceptConnection(*this, in, out);
        // Streams the delegate did not keep go here, and with them the connection.
    }
}

std::vector<uint8_t> TCPServer::CurrentTxtRecord(const std::string& desktopId) const {
    TxtRecordValues values = m_options.txt;
    values.desktopIdToSync = desktopId;
    values.serverState = m_serverState;
    values.timestamp =
        m_options.now ? m_options.now()
                      : std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return BuildTxtRecord(SyncTxtEntries(values));
}

bool TCPServer::EnableBonjour(const std::string& domain, const std::string& type,
                              const std::string& name) {
    if (type.empty() || !IsListening())
        return false;
    DisableBonjour();
    if (!m_options.advertiser)
        m_options.advertiser = MakeDnsSdAdvertiser();
    m_advertised = true;
    const PublishStart start = m_options.advertiser->Register(
        domain, type, name, m_port, CurrentTxtRecord(m_desktopId),
        [this](bool published, const std::string& nameOrError) {
            if (m_delegate == nullptr)
                return;
            if (published)
                m_delegate->ServerDidEnableBonjour(*this, nameOrError);
            else
                m_delegate->ServerDidNotEnableBonjour(*this, nameOrError);
        });
    if (start == PublishStart::kStarted)
        return true;
    m_advertised = false;
    if (start == PublishStart::kNoDaemon) {
        // A machine without the daemon: the server works all the same for desktops that know
        // its address, and nothing on the machine could be mended by the user's networking.
        ConsoleLog("%s the sync service is not advertised: no DNS-SD daemon runs", kSyncLogTag);
        return true;
    }
    // A daemon that cannot publish: the caller tells the user. The server goes on listening.
    ConsoleLog("%s the sync service cannot be advertised", kSyncLogTag);
    return false;
}

void TCPServer::DisableBonjour() {
    if (!m_advertised)
        return;
    m_advertised = false;
    if (m_options.advertiser)
        m_options.advertiser->Unregister();
}

bool TCPServer::IsAdvertised() const { return m_advertised; }

void TCPServer::SetTXTRecords(const std::string& desktopId) {
    if (!m_advertised)
        return;
    m_options.advertiser->UpdateTxt(CurrentTxtRecord(desktopId));
}

void TCPServer::SetServerState(int state) {
    if (state == m_serverState)
        return;
    m_serverState = state;
    SetTXTRecords(m_desktopId);
}

std::string TCPServer::BonjourTypeFromIdentifier(const std::string& identifier) {
    return identifier.empty() ? std::string() : "_" + identifier + "._tcp.";
}

std::string ChooseIPAddress(const std::vector<NetworkInterfaceAddress>& interfaces,
                            const std::string& interfaceName) {
    if (!interfaceName.empty()) {
        for (const auto& entry : interfaces) {
            if (entry.name == interfaceName && entry.up)
                return entry.ipv4;
        }
    }
    for (const auto& entry : interfaces) {
        if (entry.up && !entry.loopback)
            return entry.ipv4;
    }
    return std::string();
}

std::vector<std::string> NetworkListenAddresses(const std::vector<NetworkInterfaceAddress>& list,
                                                const std::string& interfaceName) {
    std::vector<std::string> out;
    auto add = [&out](const std::string& address) {
        if (!address.empty() && std::find(out.begin(), out.end(), address) == out.end())
            out.push_back(address);
    };
    if (!interfaceName.empty()) {
        for (const auto& entry : list)
            if (entry.name == interfaceName && entry.up)
                add(entry.ipv4);
        if (!out.empty())
            return out;
    }
    for (const auto& entry : list)
        if (entry.up && !entry.loopback)
            add(entry.ipv4);
    return out;
}

std::vector<NetworkInterfaceAddress> ListIPv4Interfaces() {
    std::vector<NetworkInterfaceAddress> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    for (const ifaddrs* entry = all; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            continue;
        list.push_back({entry->ifa_name, text, (entry->ifa_flags & IFF_UP) != 0,
                        (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(all);
    return list;
}

std::string GetIPAddress(const std::string& interfaceName) {
    return ChooseIPAddress(ListIPv4Interfaces(), interfaceName);
}
