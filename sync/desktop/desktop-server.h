// The desktop sync server as a program makes it: the protocol handler on a listening TcpListener,
// with this device's TXT record values, the listen address and the interface whose address the
// screens show. ostrane and `ostsync serve` both make theirs here; only where the settings come
// from differs (the user defaults, or the command line and the environment).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sync/desktop/protocol-handler.h"

class IUserDefaults;

/// User-defaults keys of the server. Neither has a default.
/// Dotted IPv4 address the server listens on ("0.0.0.0": every address); missing or empty: the
/// addresses of the local network (NetworkListenAddresses), followed as they change.
inline constexpr char kSyncListenAddressKey[] = "SyncListenAddress";
/// The network interface whose IPv4 address the screens show and, while it is up, the only one
/// listened on; missing or empty: the first interface that is up and not the loopback is shown,
/// and every such interface listened on.
inline constexpr char kSyncInterfaceKey[] = "SyncInterface";
/// The version the TXT record announces: the program's own.
const char* SyncAppVersion();

struct DesktopServerSetup {
    Preferences* preferences = nullptr;
    IUserDefaults* defaults = nullptr;
    const FileUtils* files = nullptr;
    IScheduler* scheduler = nullptr;
    IAlerts* alerts = nullptr;
    NotificationCenter* notifications = nullptr; ///< may be null
    /// The search index at the moment of a change; empty or none: no index is told.
    std::function<SearchDatabase*()> searchIndex;
    Localizer localize;
    /// Dotted IPv4 ("0.0.0.0": any); empty: the local network's addresses.
    std::string listenAddress;
    /// 0: the system picks one.
    uint16_t port = 0;
    /// The interface shown and listened on; empty: the first IPv4 interface up, not the
    /// loopback, is shown, and every such one listened on.
    std::string interfaceName;
    /// The device's name in the TXT record; empty: the host name.
    std::string deviceName;
    int64_t idleTimeoutMs = SyncLimits::kIdleTimeoutMs;
    int64_t headerTimeoutMs = SyncLimits::kHeaderTimeoutMs;
    int64_t stallTimeoutMs = SyncLimits::kStallTimeoutMs;
};

/// Reads the listen address and the interface from the user defaults into `setup`. A listen
/// address that is not a dotted IPv4 address is logged and left as "any".
void ReadDesktopServerSettings(const IUserDefaults& defaults, DesktopServerSetup* setup);

/// The handler's ports for `setup`: a TcpListener with this device's TXT record (its id from
/// the user defaults, made on first use), the address of the chosen interface.
ProtocolHandlerPorts DesktopServerPorts(const DesktopServerSetup& setup);

/// The handler over DesktopServerPorts, not yet listening (SetupServer starts it).
std::unique_ptr<ProtocolHandler> MakeDesktopServer(IProtocolDelegate& delegate,
                                                  const DesktopServerSetup& setup);
