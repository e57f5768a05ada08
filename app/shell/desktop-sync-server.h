// The program's desktop-sync server: what ostrane registers as SyncServices::makeServer. The
// protocol handler listens where the user defaults say (the local network's IPv4 addresses
// unless "SyncListenAddress" names one), shows the address of "SyncInterface" (or of the first
// interface up), and tells the search index of the moment about the files a desktop changes.
#pragma once

#include "appbase/sync-services.h"

/// A maker for the application delegate: the delegate it is called with gives its services
/// and search index. Called with another IProtocolDelegate it makes nothing.
SyncServices::ServerMaker DesktopSyncServerMaker();
