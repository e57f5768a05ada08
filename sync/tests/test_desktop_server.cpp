// The server's settings as a program reads them from its user defaults.
#include <gtest/gtest.h>

#include "appbase/user-defaults.h"
#include "sync/desktop/desktop-server.h"

namespace test_desktop_server {

// A listen address that is not IPv4 text is not handed to the server: it listens on every
// address; an interface setting is read as it stands.
TEST(DesktopServerSettings, ListenAddressIsIPv4OrAny) {
    const struct {
        const char* stored;
        const char* used;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"", ""},        {"localhost", ""},
        {"::1", ""},                {"1.2.3", ""},  {"127.0.0.1 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        MemoryUserDefaults defaults;
        defaults.Set(kSyncListenAddressKey, PropertyValue(std::string(c.stored)));
        defaults.Set(kSyncInterfaceKey, PropertyValue(std::string("eth9")));
        DesktopServerSetup setup;
        setup.listenAddress = "stale";
        ReadDesktopServerSettings(defaults, &setup);
        EXPECT_EQ(setup.listenAddress, c.used);
        EXPECT_EQ(setup.interfaceName, "eth9");
    }
}

} // namespace test_desktop_server
