// TCPServer: listens for the desktop application's connections on the IPv4 addresses of the
// local network (those of the interfaces that are up, not the loopback; only the named
// interface's when one is named and up), or on the one address a setting names, at a port the
// system picks; hands each accepted connection to its delegate as a pair of streams, and
// advertises the service with its TXT record. The network's addresses are looked at again now
// and then: an address that came (a new network, a new lease) is listened on at the same port,
// one that went is closed.
//
// The delegate serves one connection at a time. The server holds a few more (a small bound, and
// a smaller one per remote address) while their request headers arrive, and hands one over only
// once its whole header is in: a header that names a paired desktop first, then the others in
// the order they completed, these at a bounded rate. A connection that has not sent its whole
// header in time is closed. When every place (or every place of the newcomer's address) is
// taken, room is made by closing a silent connection, else one that has sent part of a header,
// else a whole header that names no paired desktop; among equals, one of the address holding
// most places, the oldest first. A connection just made whose header is not in yet is not
// closed for room (its header may name a paired desktop): newcomers wait beside such ones, up
// to the bound again, beyond which the oldest silent one of them goes. Strangers,
// silent or chatty, can never keep a paired desktop out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/desktop/service-advertiser.h"
#include "sync/desktop/sync-streams.h"

class TCPServer;

/// One IPv4 address of a network interface.
struct NetworkInterfaceAddress {
    std::string name;
    std::string ipv4;
    bool up = false;
    bool loopback = false;
};

/// The addresses the server listens on when no address is set: those of `interfaceName` when
/// it is up, else those of every interface up that is not the loopback; in the list's order,
/// each once. The address the screens show (ChooseIPAddress) is always among them.
std::vector<std::string> NetworkListenAddresses(const std::vector<NetworkInterfaceAddress>& list,
                                                const std::string& interfaceName);

/// Told of connections and of the advertisement. The default bodies do nothing.
class TCPServerDelegate {
public:
    virtual ~TCPServerDelegate() = default;
    /// A connection was accepted. Returns whether the delegate keeps the streams; the server
    /// closes a connection it does not keep.
    virtual bool DidAcceptConnection(TCPServer& server, std::unique_ptr<ISyncInputStream>& in,
                                     std::unique_ptr<ISyncOutputStream>& out) = 0;
    /// Whether the delegate would keep a connection now; a connection waits while it would not.
    virtual bool IsReadyForConnection(TCPServer&) { return true; }
    /// Whether a whole header (`length` bytes, its NUL included) names a desktop this device is
    /// paired with: such a connection goes first and keeps its place.
    virtual bool IsPairedHeader(TCPServer&, const char* /*header*/, size_t /*length*/) {
        return false;
    }
    virtual void ServerDidEnableBonjour(TCPServer&, const std::string& /*name*/) {}
    virtual void ServerDidNotEnableBonjour(TCPServer&, const std::string& /*error*/) {}
};

/// Error codes of Start, domain "TCPServerErrorDomain".
enum class TCPServerError { kNone = 0, kCouldNotBind = 1, kNoSocket = 3 };

struct TCPServerOptions {
    /// Dotted IPv4 address to listen on ("0.0.0.0": every address); empty: the local network's
    /// addresses (NetworkListenAddresses).
    std::string listenAddress;
    /// The interface whose addresses alone are listened on while it is up; empty: every one.
    std::string interfaceName;
    /// The machine's IPv4 interfaces; empty: ListIPv4Interfaces.
    std::function<std::vector<NetworkInterfaceAddress>()> interfaces;
    /// How often the network's addresses are looked at again while listening on them.
    int64_t addressCheckMs = 5000;
    /// 0: the system picks one.
    uint16_t port = 0;
    /// The record's fixed values (device id, name, version); the desktop id, the state and the
    /// time are filled in when it is built.
    TxtRecordValues txt;
    /// Seconds since 1970 for TIMESTAMP; empty: the clock.
    std::function<int64_t()> now;
    /// The advertiser; null: avahi's.
    std::unique_ptr<IServiceAdvertiser> advertiser;
    /// Connections held besides the one the delegate serves.
    size_t maxWaiting = 8;
    /// Of those, from one remote address.
    size_t maxWaitingPerAddress = 4;
    /// Connections whose header names no paired desktop are handed over at most this many a
    /// second on average, with bursts of `unpairedBurst`; 0: no bound.
    int unpairedPerSecond = 20;
    int unpairedBurst = 8;
    /// From the accept to the header's NUL.
    int64_t headerTimeoutMs = 5000;
    /// A whole header waiting for the delegate, at most.
    int64_t queueTimeoutMs = 30000;
    /// A header's bytes, its NUL included: more without a NUL close the connection.
    size_t maxHeaderBytes = 16000;
};

class TCPServer {
public:
    TCPServer(TCPServerDelegate* delegate, TCPServerOptions options);
    /// Stops the server.
    ~TCPServer();
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    /// Opens the listening socket; false with the error's code (and a description).
    /// Without a set address, fails when the network offers none.
    bool Start(TCPServerError* error = nullptr, std::string* description = nullptr);
    /// Ends the advertisement and closes the listening socket; true.
    bool Stop();
    bool IsListening() const;
    /// The addresses listened on now, dotted ("0.0.0.0" for every address).
    std::vector<std::string> ListeningAddresses() const;
    /// The delegate's connection ended: the next whole header waiting is handed over (on the
    /// next turn of the event loop).
    void ConnectionEnded();
    /// Connections held until the delegate takes them.
    size_t WaitingCount() const;

    /// Publishes the service with the record; false (nothing published) when the type is empty,
    /// the server does not listen or a running daemon cannot start the publication. Without a
    /// daemon nothing is published, the server still listens, and the answer is true: that
    /// is only logged. A publication that fails later is told to the delegate.
    bool EnableBonjour(const std::string& domain, const std::string& type,
                       const std::string& name);
    void DisableBonjour();
    bool IsAdvertised() const;
    /// Rebuilds the record with the desktop id (and a new time) and publishes it again.
    void SetTXTRecords(const std::string& desktopId);
    /// Publishes again only when the state changes.
    void SetServerState(int state);
    int GetServerState() const { return m_serverState; }
    const std::string& DesktopId() const { return m_desktopId; }
    /// Does not publish by itself.
    void SetDesktopId(const std::string& desktopId) { m_desktopId = desktopId; }
    uint16_t Port() const { return m_port; }
    /// The record as it would be published now with `desktopId`.
    std::vector<uint8_t> CurrentTxtRecord(const std::string& desktopId) const;

    /// "_<identifier>._tcp.", or empty for an empty identifier.
    static std::string BonjourTypeFromIdentifier(const std::string& identifier);

private:
    struct Impl;
    struct Waiting;
    void ScheduleAccept();
    /// Listens on `address` at the server's port (any port before the first); false on failure.
    bool Listen(const std::string& address, std::string* why);
    /// Follows the network's addresses: listens on new ones, closes those that went.
    void CheckAddresses();
    /// Runs `step` on a later turn of the event loop, once however often it is asked for
    /// before then (`queued` marks it asked).
    void RunOnceLater(bool Impl::*queued, void (TCPServer::*step)());
    void Accepted();
    void Admit(class QTcpSocket* socket);
    void Examine(uint64_t serial);
    bool Classify(Waiting& waiting, bool* tooLong);
    /// Closes a waiting connection when the new one (`serial`) took a place past a bound.
    void MakeRoom(uint64_t serial);
    /// What keeping a waiting connection's place is worth (see MakeRoom); 4: never closed.
    /// Until when a connection whose header is not whole is kept from being closed for room.
    static std::chrono::steady_clock::time_point FreshUntil(const Waiting& w);
    /// A connection just made that has sent nothing for a little while (see MakeRoom).
    static bool OldSilent(const Waiting& w, std::chrono::steady_clock::time_point now);
    static int PlaceWorth(const Waiting& w, std::chrono::steady_clock::time_point now);
    /// Closes waiting connections past the bound that may go, and comes back when those just
    /// made that remain are old enough.
    void Trim();
    /// Tells the log, when asked for (OSTSYNC_LOG_ROOM), why a waiting connection was closed.
    void LogClose(const Waiting& w, const char* why) const;
    /// Whether a connection that names no paired desktop may be handed over now; when not, a
    /// later offer is set for when it may.
    bool TakeUnpairedTurn();
    void Drop(uint64_t serial, const char* why);
    void OfferWaiting();

    TCPServerDelegate* m_delegate;
    TCPServerOptions m_options;
    std::unique_ptr<Impl> m_impl;
    std::string m_desktopId;
    uint16_t m_port = 0;
    int m_serverState = 0;
    bool m_advertised = false;
};

/// The device's IPv4 address for the pairing and help screens: that of `interfaceName` when
/// given and up, otherwise the first IPv4 interface up that is not loopback; empty when none.
std::string ChooseIPAddress(const std::vector<NetworkInterfaceAddress>& interfaces,
                            const std::string& interfaceName);
/// The machine's IPv4 interfaces in the system's order.
std::vector<NetworkInterfaceAddress> ListIPv4Interfaces();
std::string GetIPAddress(const std::string& interfaceName);
