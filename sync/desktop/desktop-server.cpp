/*
 * Turns a program's settings into a protocol handler ready to be started.
 * ReadDesktopServerSettings fills the network part of the setup, DesktopServerPorts translates the
 * setup into the handler's ports, and MakeDesktopServer builds the handler on them. Strings,
 * numbers and callbacks are copied, so the setup may go away afterwards, but the objects behind
 * its pointers must live on.
 */
#include "sync/desktop/desktop-server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "appbase/console-log.h"
#include "appbase/device-id.h"
#include "appbase/user-defaults.h"
#include "sync/desktop/tcp-listener.h"

const char* SyncAppVersion() {
    return OSTX_VERSION;
}

void ReadDesktopServerSettings(const IUserDefaults& defaults, DesktopServerSetup* setup) {
    const std::string listen = defaults.GetString(kSyncListenAddressKey);
    in_addr parsed{};
    // An empty setting is valid and skips the parse; inet_pton returns 1 only for a well-formed
    // dotted address.
    if (listen.empty() || ::inet_pton(AF_INET, listen.c_str(), &parsed) == 1) {
        setup->listenAddress = listen;
    } else {
        // The setting is the user's text: only its length is worth a line.
        ConsoleLog("OSTX sync: the listen address setting (%zu bytes) is not an IPv4 address; "
                   "listening on the local network's addresses",
                   listen.size());
        setup->listenAddress.clear();
    }
    setup->interfaceName = defaults.GetString(kSyncInterfaceKey);
}

ProtocolHandlerPorts DesktopServerPorts(const DesktopServerSetup& setup) {
    TxtRecordValues txt;
    if (setup.defaults != nullptr)
        txt.deviceId = UniqueDeviceId(*setup.defaults);
    txt.deviceName = setup.deviceName;
    if (txt.deviceName.empty()) {
        // The zeroed last byte is kept out of the call, so a host name cut at 255 bytes is still
        // terminated. If the call fails, the name stays empty.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            txt.deviceName = host;
    }
    txt.appVersion = SyncAppVersion();

    ProtocolHandlerPorts ports;
    ports.preferences = setup.preferences;
    ports.defaults = setup.defaults;
    ports.files = setup.files;
    ports.scheduler = setup.scheduler;
    ports.alerts = setup.alerts;
    ports.notifications = setup.notifications;
    ports.searchIndex = setup.searchIndex;
    ports.localize = setup.localize;
    ports.makeListener =
        TcpListenerMaker([listen = setup.listenAddress, port = setup.port, txt,
                          headerMs = setup.headerTimeoutMs, interfaceName = setup.interfaceName] {
            TCPServerOptions options;
            options.listenAddress = listen;
            options.interfaceName = interfaceName;
            options.port = port;
            options.txt = txt;
            options.headerTimeoutMs = headerMs;
            return options;
        });
    // Looks the address up at each call instead of once, so a change of network can show.
    ports.ipAddress = [name = setup.interfaceName] { return GetIPAddress(name); };
    ports.idleTimeoutMs = setup.idleTimeoutMs;
    // The header timeout goes both to the listener's options and to the handler; the idle and
    // stall timeouts go to the handler alone.
    ports.headerTimeoutMs = setup.headerTimeoutMs;
    ports.stallTimeoutMs = setup.stallTimeoutMs;
    return ports;
}

std::unique_ptr<ProtocolHandler> MakeDesktopServer(IProtocolDelegate& delegate,
                                                  const DesktopServerSetup& setup) {
    return std::make_unique<ProtocolHandler>(&delegate, DesktopServerPorts(setup));
}
