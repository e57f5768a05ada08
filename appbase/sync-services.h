// What the shell asks of desktop synchronisation and of the two account stores (online
// documents, cloud storage). The sync code implements these and the program registers them in
// SyncServices; until it does, the shell runs without a server and without stores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AccountStores;

/// Told by the desktop-sync server what the user sees and what its sync does. Every operation
/// is optional for the server to call; the application's delegate answers all five.
class IProtocolDelegate {
public:
    virtual ~IProtocolDelegate() = default;
    /// The desktop speaks another protocol version: `desktopIsNewer` true when its is newer.
    virtual void CannotSync(bool desktopIsNewer) = 0;
    /// The desktop connected and a sync began.
    virtual void SyncStarted() = 0;
    /// The device asked the desktop to sync; the desktop has not answered yet.
    virtual void SyncFromDeviceStarted() = 0;
    virtual void SyncStopped() = 0;
    virtual void SyncInterrupted() = 0;
};

/// What a browser or document screen shows, for the server's decision to go on syncing.
enum class ServerState : int { kBrowserShowing = 0, kDocumentShowing = 1 };

/// The desktop-sync server: made once with the delegate, without a server socket until
/// SetupServer.
class IDesktopSyncServer {
public:
    virtual ~IDesktopSyncServer() = default;
    /// Replaces any server by a new one and announces it on the local network.
    virtual void SetupServer() = 0;
    /// Closes the server and its connections.
    virtual void ShutDownServer() = 0;
    /// Closes the connections and announces the service again, naming `desktopId` when it is
    /// not empty. Nothing without a server.
    virtual void ReinitServer(const std::string& desktopId) = 0;
    virtual void UpdateServerState(ServerState state) = 0;
    /// Marks the running sync as cancelled by the user.
    virtual void CancelSync() = 0;
    virtual void InvalidateIncomingDataTimer() = 0;
    virtual uint16_t GetPort() const = 0;
    /// The address the desktop reaches this machine at, or the localized "None".
    virtual std::string GetIPAddress() const = 0;
    /// Announces the service again for the desktop `desktopId` so that it connects and syncs,
    /// and tells the delegate SyncFromDeviceStarted. A server that cannot ignores it.
    virtual void StartSyncFromDevice(const std::string& desktopId) { (void)desktopId; }
};

/// One account store (online documents or cloud storage) as the shell uses it.
class ISyncAccountStore {
public:
    virtual ~ISyncAccountStore() = default;
    /// Whether the user is asked before an automatic sync.
    virtual void SetShouldPromptToSync(bool prompt) = 0;
    /// Marks every account of the store for automatic sync.
    virtual void ResetAllAutoSync() = 0;
    virtual bool IsSyncInProgress() const = 0;
    /// Stops the running request; the sync finishes as cancelled.
    virtual void CancelSyncInProgress() = 0;
};

/// What the program registers; each member may be empty.
struct SyncServices {
    using ServerMaker = std::function<std::unique_ptr<IDesktopSyncServer>(IProtocolDelegate&)>;
    /// Makes the server for the delegate (which outlives it).
    ServerMaker makeServer;
    /// The online-documents store and the cloud-storage store; not owned.
    ISyncAccountStore* onlineDocuments = nullptr;
    ISyncAccountStore* cloudStorage = nullptr;
    /// The stores the account screens browse (appbase/store-registry.h); not owned.
    const AccountStores* accountStores = nullptr;
};
