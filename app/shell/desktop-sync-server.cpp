/*
 * Supplies the function that builds the desktop-sync server: it recovers the application delegate,
 * copies its services into a setup, lets the user defaults fill in the rest and passes the setup
 * on. A null result means that no server was made.
 */
#include "app/shell/desktop-sync-server.h"

#include "appbase/search-database.h"
#include "app/shell/app-delegate.h"
#include "app/ui/localized.h"
#include "sync/desktop/desktop-server.h"

SyncServices::ServerMaker DesktopSyncServerMaker() {
    return [](IProtocolDelegate& protocolDelegate) -> std::unique_ptr<IDesktopSyncServer> {
        // The searchIndex callback below keeps this raw pointer, so the delegate must outlive the
        // server.
        auto* delegate = dynamic_cast<OstraneAppDelegate*>(&protocolDelegate);
        if (delegate == nullptr)
            return nullptr;
        const ShellServices& services = delegate->Services();
        // These four are required; the alerts and the notification centre are handed over as they
        // are, null included.
        if (services.defaults == nullptr || services.files == nullptr ||
            services.preferences == nullptr || services.scheduler == nullptr)
            return nullptr;
        DesktopServerSetup setup;
        setup.preferences = services.preferences;
        setup.defaults = services.defaults;
        setup.files = services.files;
        setup.scheduler = services.scheduler;
        setup.alerts = services.alerts;
        setup.notifications = services.center;
        // The index closes while the application is in the background and opens anew: the
        // handler asks for the one of the moment.
        setup.searchIndex = [delegate] { return delegate->SearchDB().get(); };
        setup.localize = [](std::string_view english) { return Localized(std::string(english)); };
        ReadDesktopServerSettings(*services.defaults, &setup);
        return MakeDesktopServer(protocolDelegate, setup);
    };
}
