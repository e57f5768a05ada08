/*
 * Passes file paths from a later start of the program to the one already running, over a local
 * socket. Both sides derive the same name from HandOverSocketPath; the later start writes its
 * messages with SendHandOver, and the running one calls Listen, after which Accept reads each
 * connection. Paths are checked on the receiving side before they reach the callback, and refusals
 * are counted there.
 */
#include "app/shell/hand-over-server.h"

#include "appbase/console-log.h"
#include "appbase/hand-over.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace hand_over_server {

/// FNV-1a of the home's path: one socket per home without the path in the name.
std::string HomeKey(const std::string& root) {
    // Unsigned arithmetic wraps at 64 bits, as this hash needs. Both programs must compute the
    // same key, so changing the constants or the order of steps would keep them from finding each
    // other.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : root) {
        // Without the cast, a byte above 0x7F could be sign-extended and alter the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Starts with the highest four bits and keeps leading zeros, so the key always has 16 digits.
    for (int shift = 60; shift >= 0; shift -= 4)
        out += kHex[(hash >> shift) & 15];
    return out;
}

/// A folder that is ours and no one else's: a directory owned by us, mode 0700.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a private folder is refused as well.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace hand_over_server

std::string HandOverSocketPath(const AppHome& home) {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && hand_over_server::IsPrivateFolder(runtime)) {
        folder = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // The result of mkdir is ignored because the folder may exist from an earlier start; the
        // check that follows decides whether it can be used.
        folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ostrane-" +
                 std::to_string(::getuid());
        (void)::mkdir(folder.c_str(), 0700);
        if (!hand_over_server::IsPrivateFolder(folder))
            return {};
    }
    return folder + "/ostrane-" + hand_over_server::HomeKey(home.root) + ".sock";
}

bool SendHandOver(const std::string& socketPath, const std::vector<std::string>& paths,
                  int timeoutMs) {
    if (socketPath.empty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    // The time limit starts anew with each wait, so the whole call can take longer than timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    for (const std::string& path : paths) {
        const std::string message = EncodeHandOverMessage(path);
        // False does not mean that nothing arrived: messages for earlier paths may already have
        // gone out.
        if (message.empty())
            return false;
        socket.write(message.data(), static_cast<qint64>(message.size()));
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

HandOverServer::HandOverServer(Open open, QObject* parent)
    : QObject(parent), m_open(std::move(open)) {}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::Listen(const std::string& socketPath) {
    if (socketPath.empty())
        return false;
    const QString name = QString::fromStdString(socketPath);
    {
        // A program still answering there owns the socket; a dead one's file is taken over.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    // Must come after the probe, or it would remove the socket file of a program that still
    // answers.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    // Set before listen, since the access rights are applied when the socket is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        ConsoleLog("Cannot listen for handed-over files on %s", socketPath.c_str());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
    return true;
}

void HandOverServer::Accept() {
    // One signal can stand for several waiting connections, so all are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each connection has its own reader, because a message can be split over several reads;
        // the callback's copy keeps it alive between them.
        auto reader = std::make_shared<HandOverMessageReader>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            while (socket->bytesAvailable() > 0 && !reader->Refused()) {
                char chunk[8192];
                const qint64 n = socket->read(chunk, sizeof chunk);
                if (n <= 0)
                    break;
                reader->Feed(chunk, static_cast<size_t>(n));
                std::string path;
                HandOverMessageReader::Status status;
                // One chunk can complete several messages or none, so paths are taken until none
                // is ready.
                while ((status = reader->Next(&path)) == HandOverMessageReader::Status::kPath) {
                    if (const ResultCode checked = CheckHandedOverFile(path);
                        checked != kResultOk) {
                        ++m_refused;
                        ConsoleLog("Refused a handed-over file: 0x%x", checked);
                        // A refused file costs only its own path and the connection goes on,
                        // whereas bad framing ends it below, as the start of the next message is
                        // then unknown.
                        continue;
                    }
                    if (m_open)
                        m_open(path);
                }
            }
            if (reader->Refused()) {
                ++m_refused;
                ConsoleLog("Refused a handed-over message: bad length or text");
                socket->abort();
            }
        });
    }
}
