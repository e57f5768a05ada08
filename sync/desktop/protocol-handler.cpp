/*
 * Runs the listening side of a desktop synchronisation, serving one command per connection. Stream
 * events drive a state machine: ProcessIncomingData takes in the header and any body,
 * SetupSendHeader starts the reply, SendHeader leads on to a whole body, a chunk or nothing, and
 * FinishCommand closes the connection while the listener stays up. The synchronisation itself,
 * marked by m_connected, outlives these connections. A watchdog guards the connection at hand, and
 * an idle timer guards the pause between the syncing desktop's commands. Reading or writing can
 * close the streams at any step, so the loops look at m_in and m_out afresh.
 */
#include "sync/desktop/protocol-handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/notifications.h"
#include "core/freespace.h"
#include "core/vfile.h"
#include "sync/desktop/protocol-handler-imp.h"
#include "sync/desktop/protocol-header.h"

const char* const OST_SYNC_OSTX_COMMAND = "OSTXCOMMAND";

namespace {

// These texts are the English originals handed to Localize where they are shown; without a
// localize port they appear as they stand.
constexpr char kCheckNetworkMessage[] = "Check your networking configuration.";
constexpr char kSyncErrorTitle[] =
    "An error occurred during synchronization. Please see the Ostrane desktop for more details.";
constexpr char kInterruptedTitle[] =
    "The synchronization was interrupted, please ensure you have the Ostrane desktop open and "
    "your WiFi connection is enabled.";

} // namespace

// Drops control characters, so that peer text cannot break a log line. The limit counts the bytes
// kept, not those read: "a\nb" with a limit of 2 gives "ab". Bytes from 0x80 up pass through, so a
// multi-byte character may be cut at the limit.
std::string PeerTextForLog(std::string_view text, size_t limit) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit)
            break;
        if (c < 0x20 || c == 0x7F)
            continue;
        out.push_back(char(c));
    }
    return out;
}

// Accepts the text only if all of it is one number that fits in 32 signed bits. std::from_chars
// takes a minus sign but neither a plus sign nor leading spaces: "-5" gives -5, while "+5", " 5",
// "5x" and "2147483648" give nullopt, as do null and the empty string.
std::optional<int32_t> ParseDecimal(const char* text) {
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    const char* end = text + std::strlen(text);
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

ProtocolHandler::ProtocolHandler(IProtocolDelegate* delegate, ProtocolHandlerPorts ports)
    : m_delegate(delegate), m_ports(std::move(ports)) {
    m_uploadState = std::make_unique<Upload>();
    if (m_ports.files != nullptr) {
        // Sync's own folder for uploads being written: private, and emptied of whatever a
        // killed process left there.
        m_incomingFolder = m_ports.files->UserDocumentsPath() + "/" + kSyncIncomingFolderName;
        if (::mkdir(m_incomingFolder.c_str(), 0700) != 0 && errno != EEXIST)
            ConsoleLog("%s ProtocolHandler: cannot make the incoming folder (%s)", kLogFailureTag,
                       std::strerror(errno));
        // O_NOFOLLOW makes the open fail if a symbolic link stands at this name, so the emptying
        // below cannot run in the folder a link points to. The mode is set through the descriptor
        // because mkdir leaves the mode of an existing folder alone.
        UniqueFd incoming(
            ::open(m_incomingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (incoming.Valid()) {
            (void)::fchmod(incoming.Get(), 0700); // best effort: it is ours
            if (RemoveContentsAt(incoming.Get()) != 0)
                ConsoleLog("%s ProtocolHandler: cannot empty the incoming folder (%s)",
                           kLogFailureTag, std::strerror(errno));
        }
        if (m_ports.freeSpace == nullptr) {
            // The port is a plain pointer, so m_ownFreeSpace keeps the fallback checker alive for
            // as long as the handler uses it.
            m_ownFreeSpace =
                std::make_unique<DFolderFreeSpaceChecker>(m_ports.files->UserDocumentsPath());
            m_ports.freeSpace = m_ownFreeSpace.get();
        }
    }
}

// Timers stop first, so that none fires into a half-destroyed handler. The closed streams are then
// destroyed before the server, for the reason given in SetupServer. A release task that
// CloseStreams may still schedule here does nothing later, because its weak pointer to m_alive has
// expired.
ProtocolHandler::~ProtocolHandler() {
    *m_alive = false;
    InvalidateIncomingDataTimer();
    CancelWatchdog();
    EndTransfers();
    CloseStreams();
    m_closed.clear();
    m_server.reset();
}

std::string ProtocolHandler::Localize(std::string_view english) const {
    return m_ports.localize ? m_ports.localize(english) : std::string(english);
}

// ---------------------------------------------------------------------------------------------
// Server life

void ProtocolHandler::SetupServer() {
    // The connection goes before the server that accepted it (its sockets may be the
    // server's). Never called from a stream's own event.
    CloseStreams();
    m_closed.clear();
    m_server.reset();
    if (!m_ports.makeListener)
        return;
    m_server = m_ports.makeListener(*this);
    if (m_server == nullptr)
        return;
    std::string error;
    if (!m_server->Start(&error)) {
        ConsoleLog("%s Failed creating server: %s", kLogFailureTag, error.c_str());
        ShowAlert(Localize("Failed creating server"), Localize(kCheckNetworkMessage), "OK");
        return;
    }
    // Failing to advertise is not fatal: the user is told, and the started listener stays in
    // place.
    if (!m_server->EnableBonjour("local", "_ostxsync._tcp", ""))
        ShowAlert(Localize("Failed advertising server"), Localize(kCheckNetworkMessage), "OK");
}

void ProtocolHandler::ShutDownServer() {
    // A synchronisation in progress ends here (desktop sync turned off, the program put away):
    // its partial files go and the screens hear that it stopped, as when its connection breaks.
    const bool wasConnected = m_connected;
    EndTransfers();
    CloseStreams();
    m_closed.clear();
    m_server.reset();
    InvalidateIncomingDataTimer();
    m_connected = false;
    m_connectedId.clear();
    m_state = kStateWaiting;
    m_bytesToRead = 0;
    if (wasConnected) {
        // The news goes out after the reset, so a delegate that calls back into the handler finds
        // it without server or connection and in the waiting state.
        if (m_delegate != nullptr)
            m_delegate->SyncStopped();
        PostDidFinish();
    }
}

// Closes the current connection and gives the listener a new desktop id, also in its TXT records;
// the listener itself is neither stopped nor recreated. m_connected is left alone, which lets a
// synchronisation go on over the next connection. The other methods here pass an empty id, and
// only StartSyncFromDevice passes a desktop's own.
void ProtocolHandler::ReinitServer(const std::string& desktopId) {
    CloseStreams();
    if (m_server == nullptr)
        return;
    m_server->SetDesktopId(desktopId);
    m_server->SetTxtRecords(desktopId);
}

void ProtocolHandler::UpdateServerState(ServerState state) {
    if (m_server == nullptr)
        return;
    const int old = m_server->GetServerState();
    const int now = int(state);
    m_server->SetServerState(now);
    // Only the step from 0 to 1 during a synchronisation counts as an interruption; a call that
    // repeats 1, for example, just stores the value again.
    if (old == 0 && now == 1 && m_connected) {
        if (m_delegate != nullptr)
            m_delegate->SyncInterrupted();
        InvalidateIncomingDataTimer();
        PostDidFinish();
    }
}

void ProtocolHandler::StartSyncFromDevice(const std::string& desktopId) {
    ReinitServer(desktopId);
    if (m_delegate != nullptr)
        m_delegate->SyncFromDeviceStarted();
}

// Leaves the connection open in both cases. While a body is being read, the state stays as it is
// so that the rest can be taken in and answered; a failure noted earlier keeps its code. In the
// other states the transfers simply end.
void ProtocolHandler::CancelSync() {
    m_connected = false;
    m_connectedId.clear();
    m_userCanceledSync = true;
    if (m_state == kStateReadingBody || m_state == kStateReadingChunk) {
        // A body on its way is still read, then answered ERROR: never OK for a dropped file.
        if (!m_upload.refused && !m_upload.toNull && m_upload.failure == 0)
            m_upload.failure = kErrRefusedInState;
        EndUploadKeepFacts();
        EndDownload();
        return;
    }
    EndTransfers();
}

void ProtocolHandler::InvalidateIncomingDataTimer() {
    if (m_idleTimer != IScheduler::kNoTask && m_ports.scheduler != nullptr)
        m_ports.scheduler->Cancel(m_idleTimer);
    m_idleTimer = IScheduler::kNoTask;
}

uint16_t ProtocolHandler::GetPort() const {
    return m_server != nullptr ? m_server->Port() : 0;
}

std::string ProtocolHandler::GetIPAddress() const {
    std::string address = m_ports.ipAddress ? m_ports.ipAddress() : std::string();
    return address.empty() ? Localize("None") : address;
}

// The delegate is kept as a plain pointer and called from FinishCommand, so it must stay alive for
// as long as pairing mode is on.
void ProtocolHandler::EnablePairing(uint32_t passcode, IPairingDelegate* delegate) {
    m_pairingMode = true;
    m_pairingPassCode = passcode;
    m_pairingDelegate = delegate;
}

// The stored delegate and passcode remain, but FinishCommand tests m_pairingMode first and so no
// longer calls the delegate.
void ProtocolHandler::DisablePairing() {
    m_pairingMode = false;
}

void ProtocolHandler::ServerDidEnableBonjour(const std::string& name) {
    (void)name; // the device's own name: not logged
    ConsoleLog("%s ProtocolHandler: serverDidEnableBonjour:withName:", kLogTag);
}

// ---------------------------------------------------------------------------------------------
// Connection

bool ProtocolHandler::DidAcceptConnection(ISyncListener* server,
                                          std::unique_ptr<ISyncInputStream>& in,
                                          std::unique_ptr<ISyncOutputStream>& out) {
    m_closed.clear();
    if (HasConnection() || server == nullptr || server != m_server.get() || in == nullptr ||
        out == nullptr)
        return false;
    // Ownership is taken only from here on: after a refusal above, the caller still holds both
    // streams. The client is set before Open so that events raised by opening find their receiver.
    m_in = std::move(in);
    m_out = std::move(out);
    m_inReady = false;
    m_outReady = false;
    m_in->SetClient(this);
    m_out->SetClient(this);
    m_in->Open();
    m_out->Open();
    m_state = kStateWaiting;
    m_header.clear();
    m_droppingExtra = false;
    m_connectionOfSync = false;
    // The whole header must come soon after the accept; a silent peer holds the one
    // connection no longer than that.
    ArmWatchdog(m_ports.headerTimeoutMs);
    return true;
}

// Can be called at any time, also twice or from within a stream's event. Each stream loses its
// client before Close, so closing cannot call back into the handler, and it is then parked in
// m_closed rather than destroyed.
void ProtocolHandler::CloseStreams() {
    CancelWatchdog();
    // Noted before the streams are moved away, so that the server hears of the end of a connection
    // once and not again on a repeated call.
    const bool had = HasConnection();
    if (m_in != nullptr) {
        m_in->SetClient(nullptr);
        m_in->Close();
        m_closed.push_back(std::move(m_in));
    }
    if (m_out != nullptr) {
        m_out->SetClient(nullptr);
        m_out->Close();
        m_closed.push_back(std::move(m_out));
    }
    m_inReady = false;
    m_outReady = false;
    m_sendHeader.clear();
    m_headerBytesToSend = 0;
    // A stream closed inside its own event cannot go at once; it goes on the next turn of the
    // loop, and with it the connection (the socket closes when both its streams are gone).
    if (!m_closed.empty() && !m_releaseScheduled && m_ports.scheduler != nullptr) {
        // One pending task is enough, since it clears whatever has gathered in m_closed by then.
        // Without a scheduler the streams wait there until another method clears the list, at the
        // latest when the next connection comes in or the handler goes.
        m_releaseScheduled = true;
        std::weak_ptr<bool> alive = m_alive;
        m_ports.scheduler->After(0, [this, alive] {
            if (alive.expired())
                return;
            m_releaseScheduled = false;
            m_closed.clear();
        });
    }
    // Only the file of a whole-body reply is dropped. m_downloadFile and its position stay,
    // because a download in chunks goes on over later connections.
    m_sendFile.Reset();
    m_bodyBytesToSend = 0;
    if (had && m_server != nullptr)
        m_server->ConnectionEnded();
}

void ProtocolHandler::HandleStreamEvent(ISyncStream& stream, StreamEvent event) {
    const bool isIn = &stream == m_in.get();
    const bool isOut = &stream == m_out.get();
    if (!isIn && !isOut)
        return; // a stream already closed
    switch (event) {
    case StreamEvent::kOpenCompleted:
        if (isIn)
            m_inReady = true;
        break;
    case StreamEvent::kHasBytesAvailable:
        if (!isIn)
            break;
        ProcessIncomingData();
        // SetupSendHeader sends at once if there is room; this catches a header still waiting.
        // Processing the input may have closed the connection, hence the new test of m_out.
        if (m_out != nullptr && m_outReady && m_state == kStateWritingHeader &&
            m_headerBytesToSend > 0)
            ProcessOutgoingData();
        break;
    case StreamEvent::kHasSpaceAvailable:
        if (!isOut)
            break;
        m_outReady = true;
        ProcessOutgoingData();
        break;
    case StreamEvent::kErrorOccurred:
        ConsoleLog("%s stream:handleEvent: NSStreamEventErrorOccurred occurred, reiniting "
                   "server...",
                   kLogTag);
        HandleStreamError();
        break;
    case StreamEvent::kEndEncountered:
        ConsoleLog("%s stream:handleEvent: NSStreamEventEndEncountered occurred, %s no longer "
                   "open, reiniting server...",
                   kLogTag, isIn ? "_inStream" : "_outStream");
        HandleStreamError();
        break;
    }
}

void ProtocolHandler::ProcessIncomingData() {
    // Only the syncing desktop's own traffic counts as activity: other hosts' connections
    // never keep a silent desktop's synchronisation open.
    if (!m_connected || m_connectionOfSync)
        InvalidateIncomingDataTimer();
    // Each turn handles one state and may change it or close the connection. After FinishCommand,
    // for example, m_in is null and the loop ends, although the state is kStateWaiting again.
    while (m_in != nullptr && m_in->HasBytesAvailable()) {
        switch (m_state) {
        case kStateWaiting:
            m_state = kStateReadingHeader;
            m_header.clear();
            break;
        case kStateReadingHeader:
            ReadHeader();
            break;
        case kStateReadingBody:
            ReadBody();
            break;
        case kStateReadingChunk:
            ReadBodyChunk();
            break;
        default: {
            // Bytes beyond what the command takes (a body longer than announced) are read and
            // dropped: the reply still goes out, and the connection closes after it. Neither
            // the server nor the other desktops' way in is disturbed.
            uint8_t drop[SyncLimits::kBodyReadBytes];
            const long got = m_in->Read(drop, sizeof drop);
            if (got > 0 && !m_droppingExtra) {
                ConsoleLog("%s processIncomingData - incoming data in unknown state", kLogTag);
                m_droppingExtra = true;
            }
            if (got <= 0)
                return;
            break;
        }
        }
    }
}

// A header ends with a zero byte and is read one byte at a time, so that no body byte is swallowed
// with it. An unfinished header stays in m_header until the next event. Progress is not called
// here, so a peer that trickles bytes does not extend the header timeout set at the accept.
void ProtocolHandler::ReadHeader() {
    while (m_in != nullptr && m_in->HasBytesAvailable()) {
        // Tested before each read, so the closing zero may be the last byte allowed: with a limit
        // of 100, a zero as the 100th byte still completes the header, while 100 bytes without one
        // close the connection as soon as more arrive.
        if (m_header.size() >= SyncLimits::kMaxHeaderBytes) {
            CloseWithoutReply("header too long");
            return;
        }
        uint8_t byte = 0;
        const long got = m_in->Read(&byte, 1);
        if (got == 0)
            return; // the end of the stream: its event follows
        if (got < 0) {
            ShowAlert(Localize("Failed reading data from peer"), Localize(kCheckNetworkMessage),
                      "OK");
            HandleStreamError();
            return;
        }
        m_header.push_back(byte);
        if (byte != 0)
            continue;
        ProtocolHeader header;
        size_t consumed = 0;
        if (header.serializeIn(reinterpret_cast<const char*>(m_header.data()), m_header.size(),
                               &consumed) != 0) {
            HandleStreamError();
            return;
        }
        m_header.clear();
        ProcessHeader(header);
        return; // body bytes behind the header are the next state's
    }
}

// Ends the synchronisation if the failed connection belonged to it. With no synchronisation
// running, the same clean-up happens without any news to the delegate or the user. It may run
// inside a stream's event, so it closes through ReinitServer and not SetupServer, which destroys
// the streams at once.
void ProtocolHandler::HandleStreamError() {
    ConsoleLog("%s Error reading/writing to/from the socket stream", kLogTag);
    if (m_connected && !m_connectionOfSync) {
        // Another host's connection (garbage, a silent one, another desktop's) failed: it goes,
        // the running synchronisation stays.
        CloseWithoutReply("a connection outside the synchronisation failed");
        return;
    }
    // Kept for the alert at the end, by which time m_connected has been cleared.
    const bool wasConnected = m_connected;
    EndTransfers();
    if (wasConnected) {
        if (m_delegate != nullptr)
            m_delegate->SyncStopped();
        PostDidFinish();
    }
    InvalidateIncomingDataTimer();
    m_connected = false;
    m_connectedId.clear();
    m_state = kStateWaiting;
    m_bytesToRead = 0;
    ReinitServer("");
    // A stranger's broken connection is no news to the user.
    if (wasConnected)
        ShowAlert(Localize(kSyncErrorTitle), std::string(), "OK");
}

// Gives up one connection only: m_connected and the transfers are untouched, so a running
// synchronisation can continue on the next connection.
void ProtocolHandler::CloseWithoutReply(const char* why) {
    ConsoleLog("%s ProtocolHandler: connection closed without a reply (%s)", kLogTag, why);
    m_state = kStateWaiting;
    m_bytesToRead = 0;
    m_header.clear();
    StartIdleTimer();
    ReinitServer("");
}

// ---------------------------------------------------------------------------------------------
// Watchdogs and the idle timer

void ProtocolHandler::ArmWatchdog(int64_t ms) {
    // There is one watchdog at a time, so arming it for the reply replaces the one that waited for
    // the header.
    CancelWatchdog();
    if (m_ports.scheduler == nullptr)
        return;
    m_watchdogSpanMs = ms;
    m_lastProgressMs = m_ports.scheduler->NowMs();
    std::weak_ptr<bool> alive = m_alive;
    m_watchdog = m_ports.scheduler->After(ms, [this, alive] {
        if (alive.expired())
            return;
        m_watchdog = IScheduler::kNoTask;
        WatchdogFired();
    });
}

void ProtocolHandler::CancelWatchdog() {
    if (m_watchdog != IScheduler::kNoTask && m_ports.scheduler != nullptr)
        m_ports.scheduler->Cancel(m_watchdog);
    m_watchdog = IScheduler::kNoTask;
}

// Only notes the time and leaves the timer alone; WatchdogFired works out the rest, which spares a
// cancel and a new task for each piece of data.
void ProtocolHandler::Progress() {
    if (m_ports.scheduler != nullptr)
        m_lastProgressMs = m_ports.scheduler->NowMs();
}

void ProtocolHandler::WatchdogFired() {
    if (!HasConnection())
        return;
    // Example with a span of 30000 ms and the last progress at 20000: the timer fires at 30000,
    // finds 10000 idle and arms itself for the remaining 20000. At 50000 the idle time is 30000,
    // no longer below the span, and the connection is closed.
    const int64_t idle = m_ports.scheduler->NowMs() - m_lastProgressMs;
    if (idle < m_watchdogSpanMs) {
        // ArmWatchdog overwrites both values with the shortened wait and the present time. They
        // are put back so that the next firing measures the full span from the real last progress.
        const int64_t span = m_watchdogSpanMs;
        const int64_t last = m_lastProgressMs;
        ArmWatchdog(span - idle);
        m_watchdogSpanMs = span;
        m_lastProgressMs = last;
        return;
    }
    ConsoleLog("%s ProtocolHandler: connection stalled, closing it", kLogTag);
    HandleStreamError();
}

void ProtocolHandler::StartIdleTimer() {
    if (!m_connectionOfSync && m_idleTimer != IScheduler::kNoTask)
        return; // another host's command: the syncing desktop's silence goes on
    // The wait starts anew with each command of the syncing desktop. If no synchronisation is
    // connected, the old timer is cancelled and none is started.
    InvalidateIncomingDataTimer();
    if (!m_connected || m_ports.scheduler == nullptr)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_idleTimer = m_ports.scheduler->After(m_ports.idleTimeoutMs, [this, alive] {
        if (alive.expired())
            return;
        m_idleTimer = IScheduler::kNoTask;
        IncomingDataTimedOut();
    });
}

void ProtocolHandler::IncomingDataTimedOut() {
    if (m_delegate != nullptr)
        m_delegate->SyncStopped();
    PostDidFinish();
    EndTransfers();
    // Builds the listener anew instead of only closing the connection. That is possible here
    // because this runs from a timer, outside any stream's event.
    SetupServer();
    m_state = kStateWaiting;
    m_connected = false;
    m_connectedId.clear();
    m_didRunOutOfSpace = false;
    ShowAlert(Localize(kInterruptedTitle), std::string(), "OK");
}

// ---------------------------------------------------------------------------------------------
// Writing

void ProtocolHandler::SetupSendHeader(const ProtocolHeader& reply) {
    // The state comes first, because ProcessOutgoingData picks what to send by it. If the stream
    // has already reported room, the header goes out now instead of waiting for another event.
    m_state = kStateWritingHeader;
    m_sendHeader = reply.serializeOut();
    m_headerBytesToSend = uint32_t(m_sendHeader.size());
    ArmWatchdog(m_ports.stallTimeoutMs);
    if (m_out != nullptr && m_outReady)
        ProcessOutgoingData();
}

void ProtocolHandler::ProcessOutgoingData() {
    if (m_out == nullptr)
        return;
    if (!m_outReady) {
        ConsoleLog("%s Out stream not ready in sendReply()", kLogTag);
        return;
    }
    switch (m_state) {
    case kStateWritingHeader:
        if (m_headerBytesToSend > 0)
            SendHeader();
        break;
    case kStateWritingBody:
        if (m_bodyBytesToSend > 0)
            SendBody();
        break;
    case kStateWritingChunk:
        SendBodyChunk();
        break;
    default:
        break;
    }
}

void ProtocolHandler::SendHeader() {
    // The unsent rest lies at the end of the buffer: with a header of 200 bytes and 150 left,
    // writing resumes at offset 50.
    const size_t offset = m_sendHeader.size() - m_headerBytesToSend;
    const long wrote = m_out->Write(m_sendHeader.data() + offset, m_headerBytesToSend);
    if (wrote < 0) {
        m_sendHeader.clear();
        HandleStreamError();
        return;
    }
    m_outReady = false; // the next space event says when more fits
    if (wrote > 0)
        Progress();
    m_headerBytesToSend -= uint32_t(wrote);
    if (m_headerBytesToSend > 0)
        return;
    m_sendHeader.clear();
    SetupSendBody();
}

namespace {

/// Reads exactly `count` bytes at `offset`; false on a failure or a file that got shorter.
bool ReadBlock(int fd, uint64_t offset, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        // A read may return less than asked, so the loop goes on from where it stopped. pread
        // takes its own offset and leaves the descriptor's position alone.
        const ssize_t got = ::pread(fd, buffer + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

} // namespace

// Runs once the header is out and chooses what follows it: a chunk of a running download, a whole
// file, or nothing, in which case the command is finished at once.
void ProtocolHandler::SetupSendBody() {
    if (m_sendingChunk) {
        SetupSendBodyChunk();
        return;
    }
    if (!m_sendFile.Valid() || m_bodyBytesToSend == 0) {
        // No body, or an empty file: the header says all.
        m_sendFile.Reset();
        FinishCommand();
        return;
    }
    m_state = kStateWritingBody;
    m_sendOffset = 0;
    const size_t block = std::min<size_t>(m_bodyBytesToSend, SyncLimits::kSendBlockBytes);
    m_sendBlock.resize(block);
    m_sendBlockPos = 0;
    if (!ReadBlock(m_sendFile.Get(), 0, m_sendBlock.data(), block)) {
        HandleStreamError(); // the announced size can no longer be sent
        return;
    }
    if (m_outReady)
        SendBody();
}

void ProtocolHandler::SendBody() {
    const size_t left = m_sendBlock.size() - m_sendBlockPos;
    const long wrote = m_out->Write(m_sendBlock.data() + m_sendBlockPos, left);
    if (wrote < 0) {
        HandleStreamError();
        return;
    }
    m_outReady = false;
    if (wrote > 0)
        Progress();
    m_sendBlockPos += uint32_t(wrote);
    if (m_sendBlockPos < m_sendBlock.size())
        return;
    // The totals move only when a whole block is out; a partial write is kept in m_sendBlockPos
    // alone. With a body of 10 bytes and blocks of 4, the remainder goes 10, 6, 2, 0 and the
    // blocks are 4, 4 and 2 bytes long. The next block is read now but written at the next space
    // event.
    m_bodyBytesToSend -= uint32_t(m_sendBlock.size());
    m_sendOffset += m_sendBlock.size();
    if (m_bodyBytesToSend == 0) {
        m_sendFile.Reset();
        FinishCommand();
        return;
    }
    const size_t block = std::min<size_t>(m_bodyBytesToSend, SyncLimits::kSendBlockBytes);
    m_sendBlock.resize(block);
    m_sendBlockPos = 0;
    if (!ReadBlock(m_sendFile.Get(), m_sendOffset, m_sendBlock.data(), block))
        HandleStreamError();
}

// Loads the whole chunk into memory, starting at m_sendBodyBytesSent, the position reached by the
// chunks before it. With no open download or a chunk size of zero, the header alone is the reply.
void ProtocolHandler::SetupSendBodyChunk() {
    if (!m_downloadFile.Valid() || m_chunkSize == 0) {
        m_sendingChunk = false;
        FinishCommand();
        return;
    }
    m_state = kStateWritingChunk;
    m_sendBlock.resize(m_chunkSize);
    m_sendBlockPos = 0;
    m_chunkBytesSent = 0;
    if (!ReadBlock(m_downloadFile.Get(), m_sendBodyBytesSent, m_sendBlock.data(), m_chunkSize)) {
        HandleStreamError();
        return;
    }
    if (m_outReady)
        SendBodyChunk();
}

void ProtocolHandler::SendBodyChunk() {
    const size_t left = m_sendBlock.size() - m_sendBlockPos;
    const long wrote = m_out->Write(m_sendBlock.data() + m_sendBlockPos, left);
    if (wrote < 0) {
        HandleStreamError();
        return;
    }
    m_outReady = false;
    if (wrote > 0)
        Progress();
    m_sendBlockPos += uint32_t(wrote);
    m_chunkBytesSent += uint32_t(wrote);
    if (m_chunkBytesSent < m_chunkSize)
        return;
    // The position advances only after the complete chunk has been written. For a file of 10 bytes
    // sent in chunks of 4, 4 and 2 it goes 4, 8, 10, and the last step ends the download; before
    // that the file stays open for the next command.
    m_sendBodyBytesSent += m_chunkSize;
    m_chunkSize = 0;
    m_chunkBytesSent = 0;
    m_sendingChunk = false;
    if (m_sendBodyBytesSent >= m_sendBodyFileSize)
        EndDownload();
    FinishCommand();
}

// The common end of a command, reached when the last byte of the reply has been handed to the
// stream. It closes the connection, so the desktop opens a new one for its next command.
void ProtocolHandler::FinishCommand() {
    m_state = kStateWaiting;
    // An upload that is still active keeps its count of bytes to read beyond this connection;
    // otherwise the count starts from zero.
    m_bytesToRead = m_upload.active ? m_bytesToRead : 0;
    CancelWatchdog();
    // The pairing result is reported only now, after the reply has been written. Both flags are
    // cleared below, so that the next ordinary command is not taken for a pairing attempt.
    if (m_pairingMode && m_isPairingCommand && m_pairingDelegate != nullptr) {
        if (m_successfulPaired) {
            ShowAlert(Localize("Pairing Succesful!"), std::string(), "Continue");
            m_pairingDelegate->PairingSucceeded(m_desktopName, m_desktopId);
        } else {
            m_pairingDelegate->PairingFailed();
        }
    }
    m_isPairingCommand = false;
    m_successfulPaired = false;
    StartIdleTimer();
    ReinitServer("");
}

// ---------------------------------------------------------------------------------------------
// Alerts and news

void ProtocolHandler::ShowAlert(const std::string& title, const std::string& message,
                                const char* button) {
    if (m_ports.alerts == nullptr)
        return;
    AlertRequest request;
    request.title = title;
    request.message = message;
    request.buttons.push_back(Localize(button));
    request.cancelIndex = 0;
    m_ports.alerts->Show(request, {});
}

void ProtocolHandler::PostDidFinish() {
    if (m_ports.notifications != nullptr)
        m_ports.notifications->Post(kDesktopSyncDidFinishNotification, this);
}

// A missing checker or a failed query counts as no space at all, so callers cannot tell it from a
// full disk.
uint64_t ProtocolHandler::GetAvailableDiskSpace() const {
    uint64_t bytes = 0;
    if (m_ports.freeSpace == nullptr || m_ports.freeSpace->GetFreeBytes(&bytes) != 0)
        return 0;
    return bytes;
}
