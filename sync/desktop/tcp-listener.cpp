/*
 * Joins the protocol handler to a TCPServer: the handler's calls pass down to the server, and the
 * server's questions and accepted connections come back up through the delegate methods.
 */
#include "sync/desktop/tcp-listener.h"

TcpListener::TcpListener(ProtocolHandler& handler, TCPServerOptions options)
    : m_handler(handler), m_server(this, std::move(options)) {}

bool TcpListener::Start(std::string* error) {
    TCPServerError code = TCPServerError::kNone;
    return m_server.Start(&code, error);
}

bool TcpListener::EnableBonjour(const std::string& domain, const std::string& type,
                                const std::string& name) {
    return m_server.EnableBonjour(domain, type, name);
}

void TcpListener::SetDesktopId(const std::string& desktopId) {
    m_server.SetDesktopId(desktopId);
}

// This id goes into one record only: a later change of server state rebuilds the record from the
// server's stored id.
void TcpListener::SetTxtRecords(const std::string& desktopId) {
    m_server.SetTXTRecords(desktopId);
}

void TcpListener::SetServerState(int state) {
    m_server.SetServerState(state);
}

int TcpListener::GetServerState() const {
    return m_server.GetServerState();
}

uint16_t TcpListener::Port() const {
    return m_server.Port();
}

// The next offer is queued on the event loop, so nothing is handed over inside this call.
void TcpListener::ConnectionEnded() {
    m_server.ConnectionEnded();
}

// While this is false, whole headers stay in the server's queue.
bool TcpListener::IsReadyForConnection(TCPServer&) {
    return !m_handler.HasConnection();
}

// `length` counts the closing NUL: "abc" gives 4.
bool TcpListener::IsPairedHeader(TCPServer&, const char* header, size_t length) {
    return m_handler.NamesPairedDesktop(header, length);
}

// Streams the handler leaves in `in` and `out` are destroyed afterwards, which ends the
// connection.
bool TcpListener::DidAcceptConnection(TCPServer&, std::unique_ptr<ISyncInputStream>& in,
                                      std::unique_ptr<ISyncOutputStream>& out) {
    return m_handler.DidAcceptConnection(this, in, out);
}

void TcpListener::ServerDidEnableBonjour(TCPServer&, const std::string& name) {
    m_handler.ServerDidEnableBonjour(name);
}

std::function<std::unique_ptr<ISyncListener>(ProtocolHandler&)>
TcpListenerMaker(std::function<TCPServerOptions()> options) {
    // An empty `options` gives the defaults.
    return [options = std::move(options)](ProtocolHandler& handler) {
        return std::unique_ptr<ISyncListener>(
            std::make_unique<TcpListener>(handler, options ? options() : TCPServerOptions{}));
    };
}
