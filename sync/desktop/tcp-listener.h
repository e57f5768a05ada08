// The listening server the program gives the protocol handler: a TCPServer whose accepted
// connections and publication news go to the handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sync/desktop/protocol-handler.h"
#include "sync/desktop/tcp-server.h"

class TcpListener : public ISyncListener, public TCPServerDelegate {
public:
    TcpListener(ProtocolHandler& handler, TCPServerOptions options);

    // ISyncListener
    bool Start(std::string* error) override;
    bool EnableBonjour(const std::string& domain, const std::string& type,
                       const std::string& name) override;
    void SetDesktopId(const std::string& desktopId) override;
    void SetTxtRecords(const std::string& desktopId) override;
    void SetServerState(int state) override;
    int GetServerState() const override;
    uint16_t Port() const override;
    void ConnectionEnded() override;

    // TCPServerDelegate
    bool DidAcceptConnection(TCPServer& server, std::unique_ptr<ISyncInputStream>& in,
                             std::unique_ptr<ISyncOutputStream>& out) override;
    bool IsReadyForConnection(TCPServer& server) override;
    bool IsPairedHeader(TCPServer& server, const char* header, size_t length) override;
    void ServerDidEnableBonjour(TCPServer& server, const std::string& name) override;

    TCPServer& Server() { return m_server; }

private:
    ProtocolHandler& m_handler;
    TCPServer m_server;
};

/// What ProtocolHandlerPorts::makeListener wants: each new server made with the options that
/// `options` gives at that moment.
std::function<std::unique_ptr<ISyncListener>(ProtocolHandler&)>
TcpListenerMaker(std::function<TCPServerOptions()> options);
