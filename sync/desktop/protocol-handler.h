// ProtocolHandler: the device's side of the desktop synchronisation protocol.
//
// The handler owns the listening server, serves one connection at a time (the server holds a few
// more until their headers are in and the handler is free), reads one command header from it, runs
// the command, writes the reply (and a file, a chunk or a folder listing after it) and closes the
// connection. A synchronisation runs from CONNECT to DISCONNECT across connections; a 60-second
// idle timer watches the gaps. Everything runs on the main thread.
//
// What a desktop sends is outside input: every path stays beneath that desktop's folder (see
// desktop-folder.h), file and folder commands are served only inside a synchronisation that
// the same desktop opened, uploads land whole or not at all (SafeSave), headers, bodies and
// numbers are bounded, and a connection that stalls is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/sync-services.h"
#include "core/safe-save.h"
#include "sync/desktop/desktop-folder.h"
#include "sync/desktop/pairing-delegate.h"
#include "sync/desktop/sync-streams.h"

class IAlerts;
class IFreeSpaceChecker;
class IUserDefaults;
class NotificationCenter;
class Preferences;
class ProtocolHeader;
class SearchDatabase;
struct VFileIo;

/// Reply values of the protocol (OSTXREPLY).
namespace SyncReply {
inline constexpr char kOk[] = "OK";
inline constexpr char kError[] = "ERROR";
inline constexpr char kNotPaired[] = "NOTPAIRED";
inline constexpr char kAlreadyConnected[] = "ALREADYCONNECTED";
inline constexpr char kCanceled[] = "CANCELED";
inline constexpr char kNotReadyToSync[] = "NOTREADYTOSYNC";
inline constexpr char kUnknownCommand[] = "UNKNOWNCOMMAND";
inline constexpr char kInvalidCode[] = "INVALIDCODE";
inline constexpr char kInvalidMode[] = "INVALIDMODE";
inline constexpr char kAlreadyPaired[] = "ALREADYPAIRED";
inline constexpr char kNoSpace[] = "NOSPACE";
inline constexpr char kFileDoesNotExist[] = "FILEDOESNOTEXIST";
inline constexpr char kFolderDoesExist[] = "FOLDERDOESEXIST";
inline constexpr char kFolderDoesNotExist[] = "FOLDERDOESNOTEXIST";
} // namespace SyncReply

/// The property that names a request's command.
extern const char* const OST_SYNC_OSTX_COMMAND;

/// Limits of the connection.
namespace SyncLimits {
/// An incoming header, terminating NUL included.
inline constexpr size_t kMaxHeaderBytes = 16000;
/// Bytes of a body taken from the connection at a time.
inline constexpr size_t kBodyReadBytes = 2048;
/// A block of a body written, and the largest download chunk.
inline constexpr size_t kSendBlockBytes = 64000;
/// Between commands of a synchronisation.
inline constexpr int64_t kIdleTimeoutMs = 60000;
/// From the accept to the header's NUL.
inline constexpr int64_t kHeaderTimeoutMs = 5000;
/// Without progress while a body or reply moves.
inline constexpr int64_t kStallTimeoutMs = 60000;
} // namespace SyncLimits

/// The listening server as the handler uses it (TCPServer, or a fake in tests).
class ISyncListener {
public:
    virtual ~ISyncListener() = default;
    /// Opens the listening socket; false with a description of the failure.
    virtual bool Start(std::string* error) = 0;
    /// Publishes the service; false when it cannot start.
    virtual bool EnableBonjour(const std::string& domain, const std::string& type,
                               const std::string& name) = 0;
    virtual void SetDesktopId(const std::string& desktopId) = 0;
    /// Rebuilds the TXT record with the id and publishes it again.
    virtual void SetTxtRecords(const std::string& desktopId) = 0;
    virtual void SetServerState(int state) = 0;
    virtual int GetServerState() const = 0;
    virtual uint16_t Port() const = 0;
    /// The handler's connection ended: the listener may hand over a connection it holds.
    virtual void ConnectionEnded() {}
};

/// What the handler works with; references must outlive it.
struct ProtocolHandlerPorts {
    Preferences* preferences = nullptr;
    IUserDefaults* defaults = nullptr;
    const FileUtils* files = nullptr;
    IScheduler* scheduler = nullptr;
    IAlerts* alerts = nullptr;
    NotificationCenter* notifications = nullptr; ///< may be null
    SearchDatabase* search = nullptr;            ///< may be null
    /// The index at the moment of a change, for a program whose index comes and goes; when
    /// set it is asked instead of `search` (and may answer null).
    std::function<SearchDatabase*()> searchIndex;
    /// Asked for twice an upload's size; null: the file system of the user-documents folder.
    IFreeSpaceChecker* freeSpace = nullptr;
    /// The native layer of uploads (tests fail its calls); null: the process-wide one.
    VFileIo* io = nullptr;
    Localizer localize;
    /// Makes a listening server that hands its connections to the handler.
    std::function<std::unique_ptr<ISyncListener>(class ProtocolHandler&)> makeListener;
    /// The device's address for the help and pairing screens.
    std::function<std::string()> ipAddress;
    /// The timers (tests of the program shorten them).
    int64_t idleTimeoutMs = SyncLimits::kIdleTimeoutMs;
    int64_t headerTimeoutMs = SyncLimits::kHeaderTimeoutMs;
    int64_t stallTimeoutMs = SyncLimits::kStallTimeoutMs;
};

/// Name of sync's own folder in the user-documents folder, where uploads are written before
/// they take their place (emptied when the handler starts).
inline constexpr char kSyncIncomingFolderName[] = "Sync Incoming";

class ProtocolHandler : public IDesktopSyncServer, public IPairingHost, public IStreamClient {
public:
    /// Connection states.
    enum State : int32_t {
        kStateNone = 0,
        kStateWaiting = 1,
        kStateReadingHeader = 2,
        kStateReadingBody = 3,
        kStateWritingHeader = 4,
        kStateWritingBody = 5,
        kStateReadingChunk = 6,
        kStateWritingChunk = 7,
    };

    ProtocolHandler(IProtocolDelegate* delegate, ProtocolHandlerPorts ports);
    ~ProtocolHandler() override;
    ProtocolHandler(const ProtocolHandler&) = delete;
    ProtocolHandler& operator=(const ProtocolHandler&) = delete;

    // IDesktopSyncServer
    void SetupServer() override;
    void ShutDownServer() override;
    void ReinitServer(const std::string& desktopId) override;
    void UpdateServerState(ServerState state) override;
    void CancelSync() override;
    void InvalidateIncomingDataTimer() override;
    uint16_t GetPort() const override;
    std::string GetIPAddress() const override;
    void StartSyncFromDevice(const std::string& desktopId) override;
    bool IsServerSetup() const { return m_server != nullptr; }

    // IPairingHost
    void EnablePairing(uint32_t passcode, IPairingDelegate* delegate) override;
    void DisablePairing() override;
    bool IsPairingEnabled() const override { return m_pairingMode; }

    /// A connection the server accepted: the handler takes both streams. False (nothing taken:
    /// the server closes it) while another connection is open or when `server` is not the
    /// current server.
    bool DidAcceptConnection(ISyncListener* server, std::unique_ptr<ISyncInputStream>& in,
                             std::unique_ptr<ISyncOutputStream>& out);
    /// The advertisement was published (only logged).
    void ServerDidEnableBonjour(const std::string& name);

    // IStreamClient
    void HandleStreamEvent(ISyncStream& stream, StreamEvent event) override;

    State CurrentState() const { return m_state; }
    bool IsConnected() const { return m_connected; }
    bool HasConnection() const { return m_in != nullptr || m_out != nullptr; }
    /// Whether a whole incoming header (its NUL included) names a paired desktop in DESKTOPID.
    bool NamesPairedDesktop(const char* header, size_t length) const;
    bool HasOpenUpload() const { return m_upload.active; }
    bool HasOpenDownload() const { return m_sendBodyFileSize != 0; }
    /// The folder uploads are written in before they take their place.
    const std::string& IncomingFolder() const { return m_incomingFolder; }

private:
    struct Upload;

    /// The index to tell of a change, or null.
    SearchDatabase* SearchIndex() const {
        return m_ports.searchIndex ? m_ports.searchIndex() : m_ports.search;
    }

    // Connection and stream handling.
    void ProcessIncomingData();
    void ReadHeader();
    void ProcessHeader(const ProtocolHeader& header);
    void ProcessOutgoingData();
    void SendHeader();
    void SetupSendBody();
    void SendBody();
    void SetupSendBodyChunk();
    void SendBodyChunk();
    void FinishCommand();
    void HandleStreamError();
    /// Ends the connection without a reply (a header refused, a command left unanswered).
    void CloseWithoutReply(const char* why);
    void CloseStreams();
    void ArmWatchdog(int64_t ms);
    void CancelWatchdog();
    void Progress();
    void WatchdogFired();
    void StartIdleTimer();
    void IncomingDataTimedOut();

    // Replies.
    void SetupSendHeader(const ProtocolHeader& reply);
    void Reply(const char* value);
    void ReplyError(uint32_t code);
    void ShowAlert(const std::string& title, const std::string& message, const char* button);
    void PostDidFinish();

    // Commands.
    void ProcessPing(const ProtocolHeader& request);
    void ProcessConnect(const ProtocolHeader& request);
    void ProcessDisconnect(const ProtocolHeader& request);
    void ProcessPairing(const ProtocolHeader& request);
    void ProcessAddFile(const ProtocolHeader& request);
    void ProcessAddFileChunk(const ProtocolHeader& request);
    void ProcessGetFile(const ProtocolHeader& request);
    void ProcessGetFileChunk(const ProtocolHeader& request);
    void ProcessDoesFolderExist(const ProtocolHeader& request);
    void ProcessCreateFolder(const ProtocolHeader& request);
    void ProcessQueryFolder(const ProtocolHeader& request);
    void ProcessDeleteFile(const ProtocolHeader& request);
    void ProcessMoveToRecycle(const ProtocolHeader& request);
    void ProcessCancelPendingOpp(const ProtocolHeader& request);

    // Command support.
    /// Paired, inside a synchronisation that this same desktop opened.
    bool VerifyDesktopId(const char* id) const;
    bool IsPaired(const char* id) const;
    /// Opens the desktop's folder; false when it is missing.
    bool OpenDesktopFolder(const char* id, DesktopFolder* folder) const;
    /// Plain path of a request's path property; false (ERROR kErrBadArgument answered, an
    /// upload's body dropped by the caller) when refused.
    bool PlainPath(const char* path, std::string* plain);
    /// Opens a regular file beneath the folder for a download; the reply is answered on
    /// failure.
    bool OpenForSending(const DesktopFolder& folder, const std::string& plain, int* fd,
                        uint32_t* size, uint32_t* modDate);
    /// Ends an upload: the new file dropped, a folder moved aside put back (unless it is to go
    /// for good: `keepFolderAside`), the chunk state cleared.
    void EndUpload(bool keepFolderAside = false);
    /// Ends the upload's files but keeps its facts, so that its body is still read and the
    /// failure answered after it.
    void EndUploadKeepFacts(bool keepFolderAside = false);
    /// Hands received body bytes to the new file (unless they are dropped).
    void TakeBodyBytes(const uint8_t* data, uint32_t count);
    void EndDownload();
    void EndTransfers();
    void SetupReadBody(const DesktopFolder* folder, const std::string& plain, uint32_t size,
                       bool refused);
    void SetupReadBodyChunk(uint32_t chunkSize);
    void ReadBody();
    void ReadBodyChunk();
    void ChunkReceived();
    void FileComplete();
    uint64_t GetAvailableDiskSpace() const;
    std::string Localize(std::string_view english) const;

    IProtocolDelegate* m_delegate;
    ProtocolHandlerPorts m_ports;
    std::unique_ptr<IFreeSpaceChecker> m_ownFreeSpace;

    State m_state = kStateNone;
    std::vector<uint8_t> m_header; ///< the incoming header being assembled
    uint32_t m_bytesRead = 0;      ///< bytes of the current whole body received
    uint32_t m_bytesToRead = 0;    ///< announced size of the file being received; 0 when none
    std::vector<uint8_t> m_sendHeader;
    uint32_t m_headerBytesToSend = 0;
    std::vector<uint8_t> m_sendBlock;
    uint32_t m_sendBlockPos = 0;
    UniqueFd m_sendFile;       ///< a whole body's file (a download or a listing)
    uint64_t m_sendOffset = 0; ///< where the next block of the whole body starts
    uint32_t m_bodyBytesToSend = 0;
    UniqueFd m_downloadFile; ///< the open chunked download
    bool m_sendingChunk = false;
    uint32_t m_sendBodyFileSize = 0; ///< a chunked download's size; 0 when none is open
    uint32_t m_sendBodyBytesSent = 0;
    std::string m_sendPath; ///< the plain path of the open chunked download
    uint32_t m_chunkSize = 0;
    uint32_t m_chunkBytesRead = 0;
    uint32_t m_chunkBytesSent = 0;
    uint32_t m_totalBytesReceived = 0;
    bool m_firstBodyChunk = true;

    std::unique_ptr<ISyncListener> m_server;
    std::unique_ptr<ISyncInputStream> m_in;
    std::unique_ptr<ISyncOutputStream> m_out;
    /// Streams closed inside their own event, released at the next safe point.
    std::vector<std::unique_ptr<ISyncStream>> m_closed;
    bool m_releaseScheduled = false;
    bool m_droppingExtra = false; ///< bytes past the command were seen on this connection
    /// The connection carries a command of the desktop whose synchronisation runs: only its
    /// failure ends that synchronisation.
    bool m_connectionOfSync = false;
    bool m_inReady = false;
    bool m_outReady = false;

    std::unique_ptr<Upload> m_uploadState;
    struct UploadFacts {
        bool active = false;    ///< an upload is under way (whole, or chunks so far)
        bool toNull = false;    ///< the body is read and thrown away
        bool refused = false;   ///< ERROR kErrBadArgument after the body
        ResultCode failure = 0; ///< the first write failure: ERROR after the body
        std::string plain;      ///< PATH as first given, plain
        uint32_t fileSize = 0;  ///< FILESIZE as first given
    } m_upload;
    bool m_didRunOutOfSpace = false;
    bool m_connected = false;
    std::string m_connectedId; ///< the desktop whose CONNECT opened the synchronisation
    bool m_userCanceledSync = false;
    IScheduler::TaskId m_idleTimer = IScheduler::kNoTask;
    IScheduler::TaskId m_watchdog = IScheduler::kNoTask;
    int64_t m_lastProgressMs = 0;
    int64_t m_watchdogSpanMs = 0;

    bool m_pairingMode = false;
    uint32_t m_pairingPassCode = 0;
    bool m_isPairingCommand = false;
    bool m_successfulPaired = false;
    std::string m_desktopName;
    std::string m_desktopId;
    IPairingDelegate* m_pairingDelegate = nullptr;

    std::string m_incomingFolder;
    /// Set while this object lives; tasks it scheduled check it before touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Keeps at most `limit` bytes of a text a peer sent, with control characters taken out, for
/// the log.
std::string PeerTextForLog(std::string_view text, size_t limit = 64);
/// A decimal number within 32 bits, the whole text; nothing otherwise.
std::optional<int32_t> ParseDecimal(const char* text);
