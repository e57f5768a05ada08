// The local socket through which a later start hands its files to the running program: one
// per user and home, in $XDG_RUNTIME_DIR (else a 0700 folder of the user under the system's
// temporary folder), open to this user only. Each connection carries path messages
// (appbase/hand-over.h); a bad message ends the connection.
#pragma once

#include "appbase/home.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

/// The socket's path for this user and home ("" when no private folder can be had).
std::string HandOverSocketPath(const AppHome& home);

/// Hands `paths` (absolute) to the program listening on `socketPath`; false when none listens
/// or not every message was sent within `timeoutMs`.
bool SendHandOver(const std::string& socketPath, const std::vector<std::string>& paths,
                  int timeoutMs = 5000);

class HandOverServer : public QObject {
public:
    using Open = std::function<void(const std::string& path)>;
    explicit HandOverServer(Open open, QObject* parent = nullptr);
    ~HandOverServer() override;

    /// Listens on `socketPath`, taking it over from a program that died; false when another
    /// program listens there or the socket cannot be made.
    bool Listen(const std::string& socketPath);
    /// Messages refused so far (bad framing, relative paths, not regular files).
    int Refused() const { return m_refused; }

private:
    void Accept();

    Open m_open;
    QLocalServer* m_server = nullptr;
    int m_refused = 0;
};
