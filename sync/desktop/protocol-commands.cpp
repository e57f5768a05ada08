// The fourteen commands of the desktop synchronisation protocol, as members of ProtocolHandler.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "core/freespace.h"
#include "core/xml-writer.h"
#include "sync/desktop/desktop-id.h"
#include "sync/desktop/folder-listing.h"
#include "sync/desktop/protocol-handler-imp.h"
#include "sync/desktop/protocol-header.h"

namespace {

constexpr char kReply[] = "OSTXREPLY";
constexpr char kErrorCode[] = "ERRORCODE";
constexpr char kFullTitle[] = "The synchronization was canceled as the iPhone is full. Please "
                              "free some space on your device and try again.";
constexpr char kConflictsTitle[] = "Synchronization resulted in one or more conflicts. Please "
                                   "see the Ostrane desktop application for more details.";
constexpr char kLostAndFound[] = "Lost & Found";

/// A property that is there with a value; null when absent or empty.
const char* Prop(const ProtocolHeader& header, const char* name) {
    const char* value = header.getProperty(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

/// A size property: a decimal number above 0 within 32 signed bits, else 0 (missing).
uint32_t SizeProp(const ProtocolHeader& header, const char* name) {
    const std::optional<int32_t> value = ParseDecimal(Prop(header, name));
    return value && *value > 0 ? uint32_t(*value) : 0;
}

/// Seconds since 1970 as the protocol's unsigned 32-bit number.
uint32_t ModDate(const struct stat& st) {
    // Keeps the low 32 bits: 4294967301 seconds go out as 5, and a time before 1970 such as -1 as
    // 4294967295.
    return uint32_t(uint64_t(int64_t(st.st_mtime)));
}

/// Moves what is at `leaf` in `parent` out of the way into `into` (sync's own folder) or,
/// where that is on another file system, to a hidden name beside it. False with errno.
bool MoveAside(int parent, const std::string& leaf, int into, UniqueFd* asideIn,
               std::string* asideName) {
    char name[48];
    // Another round comes only when the name is taken in `parent`; after sixteen such clashes the
    // call gives up with EEXIST.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t n = 0;
        if (::getentropy(&n, sizeof n) != 0)
            n = uint32_t(::getpid()) ^ uint32_t(attempt * 2654435761u);
        std::snprintf(name, sizeof name, ".aside-%08x", unsigned(n));
        int target = into;
        // RENAME_NOREPLACE turns a taken name into EEXIST instead of replacing what has it. The
        // empty branch is success; EXDEV, EEXIST or a negative `into` fall through to the rename
        // inside `parent`, and another errno is handed to the caller.
        if (target >= 0 && ::renameat2(parent, leaf.c_str(), target, name, RENAME_NOREPLACE) == 0) {
        } else if (target >= 0 && errno != EXDEV && errno != EEXIST) {
            return false;
        } else {
            target = parent;
            if (::renameat2(parent, leaf.c_str(), parent, name, RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
        }
        // A duplicate, so the place of the moved item stays reachable for its return or removal
        // after the caller has closed `into`.
        asideIn->Reset(::fcntl(target, F_DUPFD_CLOEXEC, 0));
        *asideName = name;
        return true;
    }
    errno = EEXIST;
    return false;
}

/// Removes a folder moved aside, with everything in it.
void RemoveAside(int in, const std::string& name) {
    // Works for plain files too: O_DIRECTORY makes the open fail for them, the first unlinkat then
    // fails and the second removes the file. O_NOFOLLOW keeps a symbolic link from being emptied
    // at its target; the link itself is removed.
    UniqueFd folder(::openat(in, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Valid())
        (void)RemoveContentsAt(folder.Get()); // what is left goes with the next start's sweep
    if (::unlinkat(in, name.c_str(), AT_REMOVEDIR) != 0 && ::unlinkat(in, name.c_str(), 0) != 0)
        ConsoleLog("%s ProtocolHandler: a replaced item could not be removed (%s)", kLogFailureTag,
                   std::strerror(errno));
}

/// FOLDERNAME joined with an entry's name, as the listing names it: doubled and trailing "/"
/// collapse.
std::string JoinListingPath(std::string_view folder, std::string_view name) {
    // "Docs//Work/" and "a.doc" give "Docs/Work/a.doc", "/" gives "/a.doc", and an empty folder
    // name gives "a.doc" without a leading slash.
    std::string out;
    for (char c : folder) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

bool ValidPairId(std::string_view id) {
    return IsValidDesktopId(id);
}

} // namespace

ProtocolHandler::Upload::~Upload() = default;

// ---------------------------------------------------------------------------------------------
// Dispatch and replies

void ProtocolHandler::ProcessHeader(const ProtocolHeader& header) {
    // The order below decides who answers: PING, then the server's state, then CONNECT, DISCONNECT
    // and PAIR, then the table. Both pairing flags are cleared for each header, so the outcome of
    // an earlier PAIR does not cling to a later command.
    m_isPairingCommand = false;
    m_successfulPaired = false;
    const char* command = header.getProperty(OST_SYNC_OSTX_COMMAND);
    if (command == nullptr) {
        ConsoleLog("%s ostx sync: a header without a command", kLogTag);
        Reply(SyncReply::kUnknownCommand);
        return;
    }
    const std::string name = command;
    const char* id = header.getProperty("DESKTOPID");
    // True when this header names the desktop now connected. It is worked out before the command
    // runs, so ProcessConnect has to set it itself.
    m_connectionOfSync = m_connected && id != nullptr && m_connectedId == id;
    // Ahead of the state check, so PING is answered OK even while the server is not ready, and a
    // pending cancel stays pending.
    if (name == "PING") {
        ProcessPing(header);
        return;
    }
    if (m_server != nullptr && m_server->GetServerState() != 0) {
        Reply(SyncReply::kNotReadyToSync);
        return;
    }
    // CONNECT, DISCONNECT and PAIR stay out of the table because each treats m_userCanceledSync in
    // its own way: the first drops it, the other two answer kCanceled after checks of their own.
    if (name == "CONNECT") {
        ProcessConnect(header);
        return;
    }
    if (name == "DISCONNECT") {
        ProcessDisconnect(header);
        return;
    }
    if (name == "PAIR") {
        m_isPairingCommand = true;
        ProcessPairing(header);
        return;
    }
    using Handler = void (ProtocolHandler::*)(const ProtocolHeader&);
    static const std::pair<const char*, Handler> kCommands[] = {
        {"ADDFILE", &ProtocolHandler::ProcessAddFile},
        {"GETFILE", &ProtocolHandler::ProcessGetFile},
        {"FOLDEREXIST", &ProtocolHandler::ProcessDoesFolderExist},
        {"CREATEFOLDER", &ProtocolHandler::ProcessCreateFolder},
        {"QUERYFOLDER", &ProtocolHandler::ProcessQueryFolder},
        {"DELETEFILEORFOLDER", &ProtocolHandler::ProcessDeleteFile},
        {"MOVETORECYCLE", &ProtocolHandler::ProcessMoveToRecycle},
        {"ADDFILECHUNK", &ProtocolHandler::ProcessAddFileChunk},
        {"GETFILECHUNK", &ProtocolHandler::ProcessGetFileChunk},
        {"CANCELPENDINGOPP", &ProtocolHandler::ProcessCancelPendingOpp},
    };
    for (const auto& [known, handler] : kCommands) {
        if (name != known)
            continue;
        // The cancel is used up by one reply: a first QUERYFOLDER after it gets kCanceled and a
        // second one runs. An unknown command does not get here and leaves the flag set.
        if (m_userCanceledSync) {
            m_userCanceledSync = false;
            // An upload's body is not read: the connection closes after the reply.
            Reply(SyncReply::kCanceled);
            return;
        }
        (this->*handler)(header);
        return;
    }
    ConsoleLog("%s ostx sync: unknown command in process header %s", kLogTag,
               PeerTextForLog(name).c_str());
    Reply(SyncReply::kUnknownCommand);
}

void ProtocolHandler::Reply(const char* value) {
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, value); // a fresh header: nothing to clash with
    SetupSendHeader(reply);
}

// ERRORCODE carries whatever number the caller has: some pass a ResultCode, the folder, delete and
// recycle commands at times a plain errno.
void ProtocolHandler::ReplyError(uint32_t code) {
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, SyncReply::kError);
    (void)reply.addProperty(kErrorCode, code);
    SetupSendHeader(reply);
}

bool ProtocolHandler::IsPaired(const char* id) const {
    return id != nullptr && ValidPairId(id) && m_ports.preferences != nullptr &&
           m_ports.preferences->DoesDTAccountExist(id);
}

bool ProtocolHandler::NamesPairedDesktop(const char* header, size_t length) const {
    ProtocolHeader parsed;
    size_t consumed = 0;
    if (parsed.serializeIn(header, length, &consumed) != 0)
        return false;
    return IsPaired(parsed.getProperty("DESKTOPID"));
}

// Being paired is not enough: the id must also be the one CONNECT stored. The list is asked again
// at each command, so a desktop taken off it in the middle of a synchronisation is refused from
// then on.
bool ProtocolHandler::VerifyDesktopId(const char* id) const {
    if (IsPaired(id) && m_connected && m_connectedId == id)
        return true;
    ConsoleLog("%s Verification of desktop id failed. Unpaired device trying to sync with iPhone",
               kLogTag);
    return false;
}

// The id becomes part of a path here, so callers run VerifyDesktopId first, which lets through
// well-formed ids alone.
bool ProtocolHandler::OpenDesktopFolder(const char* id, DesktopFolder* folder) const {
    if (m_ports.files == nullptr)
        return false;
    return folder->Open(m_ports.files->DesktopAccountsPath() + "/" + id);
}

// An empty `plain` after success stands for the desktop's folder itself; the commands that write,
// send, move or remove an entry test for it separately.
bool ProtocolHandler::PlainPath(const char* path, std::string* plain) {
    if (NormaliseDesktopPath(path, plain))
        return true;
    ConsoleLog("%s ProtocolHandler: a path with \".\" or \"..\" refused", kLogTag);
    return false;
}

// ---------------------------------------------------------------------------------------------
// PING, CONNECT, DISCONNECT, PAIR

void ProtocolHandler::ProcessPing(const ProtocolHeader&) {
    Reply(SyncReply::kOk);
}

// Connects a paired desktop and clears what an earlier synchronisation left: the cancel flag, the
// full-device flag and open transfers. The version properties go first into the one reply header
// that the answers below share.
void ProtocolHandler::ProcessConnect(const ProtocolHeader& request) {
    m_userCanceledSync = false;
    const char* name = Prop(request, "DESKTOPNAME");
    const char* id = Prop(request, "DESKTOPID");
    if (name == nullptr || id == nullptr) {
        CloseWithoutReply("CONNECT without a desktop");
        return;
    }
    ProtocolHeader reply;
    (void)reply.addProperty("MAJOR-VERSION", "1");
    (void)reply.addProperty("MINOR-VERSION", "2");
    // Comes before the pairing test, so a second CONNECT gets kAlreadyConnected whoever sends it,
    // the connected desktop included.
    if (m_connected) {
        (void)reply.addProperty(kReply, SyncReply::kAlreadyConnected);
        SetupSendHeader(reply);
        return;
    }
    if (!IsPaired(id)) {
        (void)reply.addProperty(kReply, SyncReply::kNotPaired);
        SetupSendHeader(reply);
        return;
    }
    if (m_ports.defaults != nullptr) {
        PropertyValue::Dict settings = m_ports.defaults->GetDict(id);
        settings[kPrefDesktopName] = PropertyValue(std::string(name));
        m_ports.defaults->Set(id, PropertyValue(std::move(settings)));
        (void)m_ports.defaults->Synchronize(); // the name is shown again at the next CONNECT
    }
    // A missing or unreadable version counts as 1. With 2 the delegate hears CannotSync(true),
    // with 0 CannotSync(false); the state and the reply that follow are the same in each case.
    const std::optional<int32_t> major = ParseDecimal(Prop(request, "MAJOR-VERSION"));
    const int32_t version = major.value_or(1);
    if (m_delegate != nullptr) {
        if (version == 1)
            m_delegate->SyncStarted();
        else
            m_delegate->CannotSync(version > 1);
    }
    m_connected = true;
    m_connectedId = id;
    // ProcessHeader computed this while m_connected was still false.
    m_connectionOfSync = true;
    m_didRunOutOfSpace = false;
    EndTransfers();
    (void)reply.addProperty(kReply, SyncReply::kOk);
    SetupSendHeader(reply);
}

// Ends the synchronisation before choosing the reply, so connection and transfers are gone whether
// the answer is kOk, kCanceled or kNotPaired. The exception is a DISCONNECT from another desktop,
// which changes neither.
void ProtocolHandler::ProcessDisconnect(const ProtocolHeader& request) {
    InvalidateIncomingDataTimer();
    const char* name = Prop(request, "DESKTOPNAME");
    const char* id = Prop(request, "DESKTOPID");
    if (name == nullptr || id == nullptr) {
        CloseWithoutReply("DISCONNECT without a desktop");
        return;
    }
    // Another desktop's synchronisation is not a stranger's to end.
    if (m_connected && m_connectedId != id) {
        Reply(SyncReply::kNotPaired);
        return;
    }
    m_connected = false;
    m_connectedId.clear();
    EndTransfers();
    // A cancelled synchronisation gets neither SyncStopped nor PostDidFinish here, yet goes on to
    // the alerts below.
    if (m_userCanceledSync) {
        m_userCanceledSync = false;
        Reply(SyncReply::kCanceled);
    } else if (IsPaired(id)) {
        if (m_delegate != nullptr)
            m_delegate->SyncStopped();
        PostDidFinish();
        Reply(SyncReply::kOk);
    } else {
        Reply(SyncReply::kNotPaired);
        return;
    }
    // Uploads set this flag instead of alerting themselves, so a device that is full for fifty
    // files shows one alert, at the end.
    if (m_didRunOutOfSpace) {
        ShowAlert(Localize(kFullTitle), std::string(), "OK");
        m_didRunOutOfSpace = false;
    }
    const std::optional<int32_t> conflicts = ParseDecimal(Prop(request, "CONFLICTCOUNT"));
    if (conflicts && *conflicts > 0)
        ShowAlert(Localize(kConflictsTitle), std::string(), "OK");
}

// Answers PAIR but stores nothing: a success is held in m_successfulPaired, and the pairing screen
// saves the desktop once it is told. The checks run from the request's form through cancel and
// connection to the id, with the passcode last.
void ProtocolHandler::ProcessPairing(const ProtocolHeader& request) {
    m_successfulPaired = false;
    const char* name = Prop(request, "DESKTOPNAME");
    const char* id = Prop(request, "DESKTOPID");
    const std::optional<int32_t> passcode = ParseDecimal(Prop(request, "PASSCODE"));
    // Tests that a passcode was read, not its value, because 0 is a valid one. Clearing
    // m_isPairingCommand marks that no PAIR was answered.
    if (name == nullptr || id == nullptr || !passcode) {
        m_isPairingCommand = false;
        CloseWithoutReply("PAIR without a desktop or passcode");
        return;
    }
    if (m_userCanceledSync) {
        m_userCanceledSync = false;
        Reply(SyncReply::kCanceled);
        return;
    }
    if (m_connected) {
        Reply(SyncReply::kAlreadyConnected);
        return;
    }
    if (!ValidPairId(id)) {
        // An id that cannot name a settings key and a folder: nothing is stored or made.
        ConsoleLog("%s ProtocolHandler: PAIR with an unusable desktop id refused", kLogTag);
        ReplyError(kErrBadArgument);
        return;
    }
    m_desktopName = name;
    m_desktopId = id;
    const bool paired = IsPaired(id);
    // The sign test matters because of the cast: -1 becomes 4294967295 and would equal a stored
    // passcode of that value.
    const bool sameCode = uint32_t(*passcode) == m_pairingPassCode && *passcode >= 0;
    // A wrong passcode is answered before the pairing is looked at, so a desktop without the right
    // one does not learn whether its id is listed.
    if (m_pairingMode) {
        if (!sameCode) {
            Reply(SyncReply::kInvalidCode);
        } else if (paired) {
            Reply(SyncReply::kAlreadyPaired);
        } else {
            m_successfulPaired = true;
            Reply(SyncReply::kOk);
        }
        return;
    }
    Reply(sameCode ? SyncReply::kInvalidMode : SyncReply::kInvalidCode);
}

// ---------------------------------------------------------------------------------------------
// Uploads

void ProtocolHandler::EndUploadKeepFacts(bool keepFolderAside) {
    // Lets go of the file, the folder aside and the descriptors but leaves m_upload as it is: the
    // rest of the body still has to be read, and the final reply needs the recorded failure.
    // u.parent is closed late because the new file's path and the folder's return both go through
    // it.
    Upload& u = *m_uploadState;
    (void)u.save.Abort(); // drops an uncommitted new file; always 0
    // After a failed or abandoned upload the folder gets its name back. If something has taken the
    // name meanwhile, RENAME_NOREPLACE leaves that in place and the folder stays aside.
    if (u.asideIn.Valid() && !keepFolderAside) {
        if (::renameat2(u.asideIn.Get(), u.asideName.c_str(), u.parent.Get(), u.leaf.c_str(),
                        RENAME_NOREPLACE) != 0)
            ConsoleLog("%s ProtocolHandler: a folder moved aside could not return (%s)",
                       kLogFailureTag, std::strerror(errno));
    }
    u.asideIn.Reset();
    u.asideName.clear();
    u.parent.Reset();
    u.leaf.clear();
    u.indexPath.clear();
}

// Besides the file it resets the facts and the chunk counters. With m_firstBodyChunk true again,
// the next ADDFILECHUNK opens a new upload instead of continuing.
void ProtocolHandler::EndUpload(bool keepFolderAside) {
    EndUploadKeepFacts(keepFolderAside);
    m_upload = UploadFacts{};
    m_firstBodyChunk = true;
    m_totalBytesReceived = 0;
    m_chunkBytesRead = 0;
}

// A zero m_sendBodyFileSize is how ProcessGetFileChunk sees that no download is open. The file of
// a whole GETFILE, m_sendFile, is not touched.
void ProtocolHandler::EndDownload() {
    m_downloadFile.Reset();
    m_sendBodyFileSize = 0;
    m_sendBodyBytesSent = 0;
    m_sendPath.clear();
}

void ProtocolHandler::EndTransfers() {
    EndUpload();
    EndDownload();
    m_bytesToRead = 0;
    m_chunkSize = 0;
    m_chunkBytesSent = 0;
    m_sendingChunk = false;
}

// Prepares for the body that follows the header and sends no reply. A problem found here is only
// noted in m_upload, as refused, toNull or a failure code, because the desktop sends its bytes
// regardless; they are read and dropped, and FileComplete or ChunkReceived answers afterwards.
// State and counters are therefore set before the first check.
void ProtocolHandler::SetupReadBody(const DesktopFolder* folder, const std::string& plain,
                                    uint32_t size, bool refused) {
    EndUpload();
    m_state = kStateReadingBody;
    m_bytesRead = 0;
    m_bytesToRead = size;
    m_upload.active = true;
    m_upload.plain = plain;
    m_upload.fileSize = size;
    ArmWatchdog(m_ports.stallTimeoutMs);
    if (refused || folder == nullptr) {
        m_upload.refused = true;
        return;
    }
    if (plain.empty()) {
        ConsoleLog("%s ProtocolHandler: an upload over the desktop's folder refused", kLogTag);
        m_upload.refused = true;
        return;
    }
    bool enough = true;
    // Asks for twice the size, so 5000000 bytes need 10000000 free. If the query itself fails, the
    // upload goes on.
    if (m_ports.freeSpace != nullptr &&
        m_ports.freeSpace->IsEnoughSpace(2 * uint64_t(size), &enough) == 0 && !enough) {
        ConsoleLog("%s readBody - Not enough space to sync file to device", kLogTag);
        m_upload.toNull = true;
        return;
    }
    Upload& u = *m_uploadState;
    u.parent.Reset(folder->OpenParent(plain, &u.leaf));
    if (!u.parent.Valid()) {
        if (DesktopFolder::IsEscape(errno))
            m_upload.refused = true;
        else
            m_upload.failure = ErrnoToResult(errno, kErrFileCannotCreate);
        return;
    }
    struct stat st {};
    // A file cannot be renamed over a folder, so a folder of that name is moved aside now and
    // deleted after the commit. Links are not followed, so a link to a folder does not count as
    // one.
    if (::fstatat(u.parent.Get(), u.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        // If this folder does not open, MoveAside gets a negative descriptor and hides the old
        // folder next to its former place.
        UniqueFd incoming(
            ::open(m_incomingFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!MoveAside(u.parent.Get(), u.leaf, incoming.Get(), &u.asideIn, &u.asideName)) {
            m_upload.failure = ErrnoToResult(errno, kErrFileCannotCreate);
            return;
        }
    }
    if (m_ports.files != nullptr)
        u.indexPath = m_ports.files->RelativePathFromAbsolutePath(
            m_ports.files->DesktopAccountsPath() + "/" + m_connectedId + "/" + plain);
    u.save.UseIo(m_ports.io);
    u.save.SetStagingFolder(m_incomingFolder);
    // The path leads through the open descriptor, so u.parent has to stay open until the save is
    // committed or aborted.
    const std::string target = DescriptorPath(u.parent.Get()) + "/" + u.leaf;
    if (ResultCode rc = u.save.Begin(target.c_str(), SafeSave::kUnnamed)) {
        m_upload.failure = rc;
        EndUploadKeepFacts();
    }
}

// Once an upload is lost, its bytes end here. The callers count them all the same, which keeps the
// stream in step with the next header.
void ProtocolHandler::TakeBodyBytes(const uint8_t* data, uint32_t count) {
    if (!m_upload.active || m_upload.toNull || m_upload.refused || m_upload.failure != 0)
        return;
    VFile* file = m_uploadState->save.File();
    if (file == nullptr)
        return;
    if (ResultCode rc = file->Write(count, data)) {
        // The rest is still read (the desktop sends it all before it listens), then ERROR.
        m_upload.failure = rc;
        EndUploadKeepFacts();
    }
}

// Makes one read per call and finishes when the count is full. With 7 of 10 bytes in, it asks for
// at most 3, so bytes of a following header are left in the stream.
void ProtocolHandler::ReadBody() {
    uint8_t buffer[SyncLimits::kBodyReadBytes];
    const size_t want = std::min<size_t>(sizeof buffer, m_bytesToRead - m_bytesRead);
    const long got = m_in->Read(buffer, want);
    if (got <= 0) {
        HandleStreamError();
        return;
    }
    Progress();
    TakeBodyBytes(buffer, uint32_t(got));
    m_bytesRead += uint32_t(got);
    if (m_bytesRead == m_bytesToRead)
        FileComplete();
}

// Gives the single reply for a whole file, or for the last chunk of one. The noted outcomes come
// first, refusal before lack of space before failure, so Commit runs only for an upload without a
// recorded problem.
void ProtocolHandler::FileComplete() {
    m_bytesToRead = 0;
    Upload& u = *m_uploadState;
    if (m_upload.refused) {
        EndUpload();
        ReplyError(kErrBadArgument);
        return;
    }
    if (m_upload.toNull) {
        EndUpload();
        m_didRunOutOfSpace = true;
        Reply(SyncReply::kNoSpace);
        return;
    }
    if (m_upload.failure != 0) {
        const ResultCode failure = m_upload.failure;
        EndUpload();
        ReplyError(failure);
        return;
    }
    if (ResultCode rc = u.save.Commit()) {
        ConsoleLog("%s ProtocolHandler: the received file could not take its place ($%08X)",
                   kLogFailureTag, unsigned(rc));
        EndUpload();
        ReplyError(rc);
        return;
    }
    // The old folder is deleted only now that the new file is in place; up to the commit it could
    // still return.
    if (u.asideIn.Valid())
        RemoveAside(u.asideIn.Get(), u.asideName);
    struct stat st {};
    // Has to precede EndUpload, which closes the parent and clears the leaf. If the stat fails,
    // MODDATE goes out as 0.
    const bool dated = ::fstatat(u.parent.Get(), u.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (SearchDatabase* search = SearchIndex(); search != nullptr && !u.indexPath.empty())
        search->addFile(u.indexPath);
    EndUpload(true);
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, SyncReply::kOk);
    (void)reply.addProperty("MODDATE", dated ? ModDate(st) : 0u);
    SetupSendHeader(reply);
}

// Checks the request, then hands the body to SetupReadBody; the reply comes from FileComplete
// after the last byte. Requests that fail the first checks close the connection, since unread body
// bytes would otherwise be taken for the next header.
void ProtocolHandler::ProcessAddFile(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        CloseWithoutReply("ADDFILE without a desktop or path");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s processAddFile called with unpaired device. We don't expect to ever be in "
                   "this case!",
                   kLogTag);
        CloseWithoutReply("ADDFILE outside its desktop's synchronisation");
        return;
    }
    const uint32_t size = SizeProp(request, "FILESIZE");
    // Without a size nothing tells where the body ends; 0 counts as missing.
    if (size == 0) {
        CloseWithoutReply("ADDFILE without a size");
        return;
    }
    // A whole file ends a chunked upload left open.
    EndUpload();
    std::string plain;
    DesktopFolder folder;
    const bool refused = !PlainPath(path, &plain);
    const bool opened = !refused && OpenDesktopFolder(id, &folder);
    SetupReadBody(opened ? &folder : nullptr, plain, size, refused);
    // Without a folder SetupReadBody has noted a refusal. A folder that did not open is not the
    // desktop's bad argument, so the facts are rewritten to a failure with its own code.
    if (!refused && !opened)
        m_upload = UploadFacts{true, false, false, kErrFileCannotCreate, plain, size};
}

// One request per chunk: the first opens the upload for the whole FILESIZE, later ones append to
// the same open save, and m_firstBodyChunk tells them apart. ReadBodyChunk takes the bytes and
// ChunkReceived sees to the reply.
void ProtocolHandler::ProcessAddFileChunk(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        CloseWithoutReply("ADDFILECHUNK without a desktop or path");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s processAddFile called with unpaired device. We don't expect to ever be in "
                   "this case!",
                   kLogTag);
        CloseWithoutReply("ADDFILECHUNK outside its desktop's synchronisation");
        return;
    }
    const uint32_t fileSize = SizeProp(request, "FILESIZE");
    const uint32_t chunkSize = SizeProp(request, "CHUNKSIZE");
    if (fileSize == 0 || chunkSize == 0) {
        CloseWithoutReply("ADDFILECHUNK without a size");
        return;
    }
    std::string plain;
    const bool refused = !PlainPath(path, &plain);
    // A chunk that does not continue the open upload (another PATH or FILESIZE, or more bytes
    // than the file has left) abandons it; its own bytes are read and dropped, then ERROR.
    const bool continues = !m_firstBodyChunk && m_upload.active && !refused &&
                           plain == m_upload.plain && fileSize == m_upload.fileSize;
    if (!m_firstBodyChunk && !continues) {
        ConsoleLog("%s ProtocolHandler: a chunk of another file abandons the open upload", kLogTag);
        EndUpload();
        // Read as a body of its own: FileComplete then answers with the bad-argument error, and
        // EndUpload has made the next chunk a first one again.
        SetupReadBody(nullptr, plain, chunkSize, true);
        return;
    }
    if (m_firstBodyChunk) {
        if (refused || chunkSize > fileSize) {
            SetupReadBody(nullptr, plain, chunkSize, true);
            return;
        }
        DesktopFolder folder;
        const bool opened = OpenDesktopFolder(id, &folder);
        // Given the whole file's size rather than the chunk's, so the free-space check covers
        // everything to come.
        SetupReadBody(opened ? &folder : nullptr, plain, fileSize, false);
        if (!opened)
            m_upload = UploadFacts{true, false, false, kErrFileCannotCreate, plain, fileSize};
        // Must follow SetupReadBody, whose EndUpload sets it to true.
        m_firstBodyChunk = false;
        m_totalBytesReceived = 0;
    } else if (uint64_t(m_totalBytesReceived) + chunkSize > m_upload.fileSize) {
        // With 80 of 100 bytes received, a chunk of 30 would make 110 and ends the upload. The sum
        // is taken in 64 bits so it cannot wrap.
        EndUpload();
        SetupReadBody(nullptr, plain, chunkSize, true);
        return;
    }
    // The whole file's size, which ChunkReceived compares its total with. The state set next
    // replaces the kStateReadingBody of SetupReadBody, and the watchdog is armed here because
    // later chunks do not pass through there.
    m_bytesToRead = fileSize;
    m_state = kStateReadingChunk;
    m_chunkSize = chunkSize;
    m_chunkBytesRead = 0;
    ArmWatchdog(m_ports.stallTimeoutMs);
}

void ProtocolHandler::ReadBodyChunk() {
    uint8_t buffer[SyncLimits::kBodyReadBytes];
    const size_t want = std::min<size_t>(sizeof buffer, m_chunkSize - m_chunkBytesRead);
    const long got = m_in->Read(buffer, want);
    if (got <= 0) {
        HandleStreamError();
        return;
    }
    Progress();
    TakeBodyBytes(buffer, uint32_t(got));
    m_chunkBytesRead += uint32_t(got);
    if (m_chunkBytesRead == m_chunkSize)
        ChunkReceived();
}

// Take a FILESIZE of 100 in chunks of 60 and 40: after the first the total is 60 and a bare OK is
// sent, after the second it is 100 and FileComplete commits and replies with MODDATE.
void ProtocolHandler::ChunkReceived() {
    m_chunkBytesRead = 0;
    m_totalBytesReceived += m_chunkSize;
    m_chunkSize = 0;
    if (m_totalBytesReceived == m_bytesToRead) {
        m_firstBodyChunk = true;
        m_totalBytesReceived = 0;
        FileComplete();
        return;
    }
    if (m_upload.toNull) {
        EndUpload();
        m_didRunOutOfSpace = true;
        m_bytesToRead = 0;
        Reply(SyncReply::kNoSpace);
        return;
    }
    if (m_upload.failure != 0 || m_upload.refused) {
        // Write failures are told at once, never as OK; the upload is over.
        const ResultCode failure = m_upload.refused ? kErrBadArgument : m_upload.failure;
        EndUpload();
        m_bytesToRead = 0;
        ReplyError(failure);
        return;
    }
    Reply(SyncReply::kOk);
}

// ---------------------------------------------------------------------------------------------
// Downloads

bool ProtocolHandler::OpenForSending(const DesktopFolder& folder, const std::string& plain, int* fd,
                                     uint32_t* size, uint32_t* modDate) {
    // On failure the reply has been sent here and the caller just returns; on success the caller
    // owns *fd.
    if (plain.empty()) {
        ReplyError(kErrBadArgument);
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both kinds are then turned away by the S_ISREG
    // test.
    UniqueFd file(folder.OpenBeneath(plain, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!file.Valid()) {
        const int err = errno;
        if (DesktopFolder::IsEscape(err)) {
            ReplyError(kErrBadArgument);
        } else if (err == ENOENT || err == ENOTDIR) {
            ConsoleLog("%s processGetFile -  File does not exist. this should not happen", kLogTag);
            Reply(SyncReply::kFileDoesNotExist);
        } else {
            ConsoleLog("%s processGetFile -  Cannot open the file for Reading %u", kLogTag,
                       unsigned(kErrFileCannotOpen));
            ReplyError(ErrnoToResult(err, kErrFileCannotOpen));
        }
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, so size and date belong to the very file that is sent, even if its
    // name is given to another one.
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ConsoleLog("%s processGetFile -  Cannot open the file for Reading %u", kLogTag,
                   unsigned(kErrFileCannotOpen));
        ReplyError(kErrFileCannotOpen);
        return false;
    }
    // Sizes travel as signed 32-bit numbers.
    if (uint64_t(st.st_size) > uint64_t(INT32_MAX)) {
        ReplyError(kErrCannotHandle);
        return false;
    }
    *size = uint32_t(st.st_size);
    *modDate = ModDate(st);
    *fd = file.Release();
    return true;
}

// The open file and its length are set before SetupSendHeader, so they are ready when the header
// has gone out. Unlike an upload, the request has no body behind it, so a desktop that is not
// connected gets kNotPaired instead of a closed connection.
void ProtocolHandler::ProcessGetFile(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        CloseWithoutReply("GETFILE without a desktop or path");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s processAddFile called with unpaired device. We don't expect to ever be in "
                   "this case!",
                   kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    EndDownload(); // a whole file ends a chunked download left open
    std::string plain;
    if (!PlainPath(path, &plain)) {
        ReplyError(kErrBadArgument);
        return;
    }
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    int fd = -1;
    uint32_t size = 0, modDate = 0;
    if (!OpenForSending(folder, plain, &fd, &size, &modDate))
        return;
    m_sendFile.Reset(fd);
    m_bodyBytesToSend = size;
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, SyncReply::kOk);
    (void)reply.addProperty("MODDATE", modDate);
    (void)reply.addProperty("FILE-SIZE", size);
    SetupSendHeader(reply);
}

// Serves a file over several requests. The first opens it and keeps descriptor, size and path; the
// following ones continue from m_sendBodyBytesSent, which is not advanced here.
void ProtocolHandler::ProcessGetFileChunk(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        CloseWithoutReply("GETFILECHUNK without a desktop or path");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s processAddFile called with unpaired device. We don't expect to ever be in "
                   "this case!",
                   kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    std::string plain;
    if (!PlainPath(path, &plain)) {
        ReplyError(kErrBadArgument);
        return;
    }
    // A chunk of another file ends the open download and starts its own.
    if (m_sendBodyFileSize != 0 && plain != m_sendPath)
        EndDownload();
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    uint32_t modDate = 0;
    if (m_sendBodyFileSize == 0) {
        int fd = -1;
        uint32_t size = 0;
        if (!OpenForSending(folder, plain, &fd, &size, &modDate))
            return;
        m_downloadFile.Reset(fd);
        m_sendBodyFileSize = size;
        m_sendBodyBytesSent = 0;
        m_sendPath = plain;
    } else {
        struct stat st {};
        if (::fstat(m_downloadFile.Get(), &st) == 0)
            modDate = ModDate(st);
    }
    // With 900 of 1000 bytes sent the chunk is at most 100, however large a block may be.
    m_chunkSize = std::min<uint32_t>(m_sendBodyFileSize - m_sendBodyBytesSent,
                                     uint32_t(SyncLimits::kSendBlockBytes));
    // Copied because EndDownload sets m_sendBodyFileSize to 0, and the reply still needs it.
    const uint32_t fileSize = m_sendBodyFileSize;
    if (m_chunkSize == 0)
        EndDownload(); // an empty file: its header says all
    else
        m_sendingChunk = true;
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, SyncReply::kOk);
    (void)reply.addProperty("MODDATE", modDate);
    (void)reply.addProperty("FILE-SIZE", fileSize);
    (void)reply.addProperty("CHUNKSIZE", m_chunkSize);
    SetupSendHeader(reply);
}

// ---------------------------------------------------------------------------------------------
// Folders

void ProtocolHandler::ProcessDoesFolderExist(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "FOLDERNAME");
    if (id == nullptr || path == nullptr) {
        ConsoleLog("%s Invalid command in processDoesFolderExist", kLogTag);
        Reply(SyncReply::kError);
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s unpaired device in processdoesfolderexist. This should never happen",
                   kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    std::string plain;
    if (!PlainPath(path, &plain)) {
        ReplyError(kErrBadArgument);
        return;
    }
    DesktopFolder folder;
    struct stat st {};
    // A desktop's folder that does not open is reported like a folder missing inside it.
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFolderDoesNotExist);
        return;
    }
    if (folder.StatBeneath(plain, &st) == 0) {
        Reply(SyncReply::kFolderDoesExist);
        return;
    }
    if (DesktopFolder::IsEscape(errno))
        ReplyError(kErrBadArgument);
    else
        Reply(SyncReply::kFolderDoesNotExist);
}

// Looks before making: an entry already there gets kFolderDoesExist rather than kOk, so the
// desktop can tell a new folder from an old one.
void ProtocolHandler::ProcessCreateFolder(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "FOLDERNAME");
    if (id == nullptr || path == nullptr) {
        ConsoleLog("%s Invalid command in processCreateFolder", kLogTag);
        Reply(SyncReply::kError);
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s unpaired device in processdoesfolderexist. This should never happen",
                   kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    std::string plain;
    if (!PlainPath(path, &plain)) {
        ReplyError(kErrBadArgument);
        return;
    }
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        ReplyError(uint32_t(errno));
        return;
    }
    struct stat st {};
    if (folder.StatBeneath(plain, &st) == 0) {
        Reply(SyncReply::kFolderDoesExist);
        return;
    }
    if (DesktopFolder::IsEscape(errno)) {
        ReplyError(kErrBadArgument);
        return;
    }
    if (folder.MakeFolders(plain) != 0) {
        // Saved before ConsoleLog can change it. A plain errno goes out as the code, except for an
        // escape.
        const int err = errno;
        ConsoleLog("%s processCreateFolder - error creating folder: %s", kLogTag,
                   std::strerror(err));
        ReplyError(DesktopFolder::IsEscape(err) ? kErrBadArgument : uint32_t(err));
        return;
    }
    Reply(SyncReply::kOk);
}

// Collects the folder's entries in a set, writes them as XML into memory and sends that as the
// body. The length is announced as BODY-SIZE, and the handler keeps the descriptor for sending.
void ProtocolHandler::ProcessQueryFolder(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "FOLDERNAME");
    if (id == nullptr || path == nullptr) {
        CloseWithoutReply("QUERYFOLDER without a desktop or folder");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s Unexpected, device not paired. this should never happen", kLogTag);
        CloseWithoutReply("QUERYFOLDER outside its desktop's synchronisation");
        return;
    }
    EndDownload(); // the listing is sent whole
    std::string plain;
    if (!PlainPath(path, &plain)) {
        ReplyError(kErrBadArgument);
        return;
    }
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFolderDoesNotExist);
        return;
    }
    UniqueFd listed(folder.OpenBeneath(plain, O_RDONLY | O_DIRECTORY));
    if (!listed.Valid()) {
        const int err = errno;
        if (DesktopFolder::IsEscape(err))
            ReplyError(kErrBadArgument);
        else if (err == ENOENT || err == ENOTDIR)
            Reply(SyncReply::kFolderDoesNotExist);
        else
            ReplyError(ErrnoToResult(err, kErrFileCannotOpen));
        return;
    }
    CFileSysObjSet set;
    {
        // A second descriptor for the same folder: closedir closes the one given to fdopendir,
        // while `listed` stays the base for fstatat and closes itself.
        UniqueFd listFd(::openat(listed.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = listFd.Valid() ? ::fdopendir(listFd.Get()) : nullptr;
        if (dir == nullptr) {
            ReplyError(ErrnoToResult(errno, kErrFileCannotOpen));
            return;
        }
        (void)listFd.Release(); // the stream owns it now
        while (struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == ".DS_Store")
                continue;
            // Built from FOLDERNAME as it was sent, not from `plain`, so apart from collapsed
            // slashes the desktop gets back its own spelling.
            const std::string itemPath = JoinListingPath(path, name);
            if (!IsListablePath(itemPath.c_str())) {
                ConsoleLog("%s processQueryFolder - an entry whose name has no XML form left out",
                           kLogTag);
                continue;
            }
            struct stat st {};
            // An entry that vanished after readdir named it is passed over. Links are not
            // followed, so they fail both type tests below instead of showing as their targets.
            if (::fstatat(listed.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            CFileSysObj::ITEM_TYPE type;
            if (S_ISDIR(st.st_mode))
                type = CFileSysObj::FOLDER;
            else if (S_ISREG(st.st_mode))
                type = CFileSysObj::FILE;
            else
                continue; // links, devices, sockets
            auto item = std::make_unique<CFileSysObj>();
            item->Init(type);
            item->SetPath(itemPath.c_str());
            const long lastMod = long(int32_t(st.st_mtime));
            item->SetLastMod(lastMod);
            // The pointer is released only after AddItem returned 0; otherwise `item` still owns
            // the object and frees it.
            if (set.AddItem(item.get()) == 0)
                (void)item.release(); // the set owns it
        }
        (void)::closedir(dir); // only read
    }
    // The listing goes into a file in memory and is sent as a whole body.
    UniqueFd body(::memfd_create("ostx-listing", MFD_CLOEXEC));
    if (!body.Valid()) {
        ConsoleLog("%s Error preparing the xml file: %u", kLogTag, unsigned(kErrFileCannotCreate));
        ReplyError(kErrFileCannotCreate);
        return;
    }
    const std::string text = WriteFolderListing(set);
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so `done` moves on by what was written. EINTR
        // repeats the call, and 0 counts as an error so the loop cannot spin.
        const ssize_t wrote = ::write(body.Get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ConsoleLog("%s Error preparing the xml file: %u", kLogTag, unsigned(kErrFileNative));
            ReplyError(kErrFileNative);
            return;
        }
        done += size_t(wrote);
    }
    m_sendFile = std::move(body);
    m_bodyBytesToSend = uint32_t(text.size());
    ProtocolHeader reply;
    (void)reply.addProperty(kReply, SyncReply::kOk);
    (void)reply.addProperty("BODY-SIZE", uint32_t(text.size()));
    SetupSendHeader(reply);
}

void ProtocolHandler::ProcessDeleteFile(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        Reply(SyncReply::kError);
        return;
    }
    if (!VerifyDesktopId(id)) {
        Reply(SyncReply::kNotPaired);
        return;
    }
    std::string plain;
    if (!PlainPath(path, &plain) || plain.empty()) {
        ReplyError(kErrBadArgument); // never the desktop's folder itself
        return;
    }
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    // Filled before the removal because the entry's type is needed afterwards, when there is
    // nothing left to ask.
    struct stat st {};
    if (folder.StatBeneath(plain, &st) != 0) {
        if (DesktopFolder::IsEscape(errno))
            ReplyError(kErrBadArgument);
        else
            Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    if (folder.RemoveBeneath(plain) != 0) {
        ReplyError(uint32_t(errno));
        return;
    }
    if (SearchDatabase* search = SearchIndex(); search != nullptr) {
        // The paths inside a removed folder are not known here, so the index drops what no longer
        // exists; a single file is taken out by its path.
        if (S_ISDIR(st.st_mode))
            search->removeNonExistantFiles();
        else if (m_ports.files != nullptr)
            search->removeFile(m_ports.files->RelativePathFromAbsolutePath(
                m_ports.files->DesktopAccountsPath() + "/" + id + "/" + plain));
    }
    Reply(SyncReply::kOk);
}

// Moves an entry to the same relative path below the recycle folder, so "Work/a.doc" lands at
// "Lost & Found/Work/a.doc" when the name is not translated. An older entry there is moved aside
// first, returned if the move fails and deleted once it has worked.
void ProtocolHandler::ProcessMoveToRecycle(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    const char* path = Prop(request, "PATH");
    if (id == nullptr || path == nullptr) {
        ConsoleLog("%s Invalid command in processMoveToRecycle", kLogTag);
        Reply(SyncReply::kError);
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s Unpaired device in processMoveToRecycle. This should never happen", kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    std::string plain;
    if (!PlainPath(path, &plain) || plain.empty()) {
        ReplyError(kErrBadArgument);
        return;
    }
    DesktopFolder folder;
    if (!OpenDesktopFolder(id, &folder)) {
        Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    std::string recycle;
    // A translated name that is refused as a path, or comes out empty, gives way to the English
    // one.
    if (!NormaliseDesktopPath(Localize(kLostAndFound), &recycle) || recycle.empty())
        recycle = kLostAndFound;
    const std::string target = recycle + "/" + plain;
    struct stat st {};
    // Comes before the recycle folders are made, so a missing source leaves no empty folders
    // behind.
    if (folder.StatBeneath(plain, &st) != 0) {
        if (DesktopFolder::IsEscape(errno))
            ReplyError(kErrBadArgument);
        else
            Reply(SyncReply::kFileDoesNotExist);
        return;
    }
    std::string sourceLeaf, targetLeaf;
    UniqueFd source(folder.OpenParent(plain, &sourceLeaf));
    const size_t slash = target.rfind('/');
    const bool made = folder.MakeFolders(target.substr(0, slash)) == 0;
    // If the folders could not be made, `into` stays invalid and the test below catches it.
    UniqueFd into(made ? folder.OpenParent(target, &targetLeaf) : -1);
    if (!source.Valid() || !into.Valid()) {
        const int err = errno;
        ConsoleLog("%s processMoveToRecycle - error moving file folder: %s", kLogTag,
                   std::strerror(err));
        ReplyError(DesktopFolder::IsEscape(err) ? kErrBadArgument : uint32_t(err));
        return;
    }
    // What is already in the recycle place goes aside, and only after the move for good.
    UniqueFd asideIn;
    std::string asideName;
    struct stat old {};
    if (::fstatat(into.Get(), targetLeaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        UniqueFd incoming(
            ::open(m_incomingFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!MoveAside(into.Get(), targetLeaf, incoming.Get(), &asideIn, &asideName)) {
            const int err = errno;
            ConsoleLog("%s processMoveToRecycle - error moving file folder: %s", kLogTag,
                       std::strerror(err));
            ReplyError(uint32_t(err));
            return;
        }
    }
    // RENAME_NOREPLACE covers an entry that appears after the place was emptied: the move fails
    // with EEXIST instead of wiping it out.
    if (::renameat2(source.Get(), sourceLeaf.c_str(), into.Get(), targetLeaf.c_str(),
                    RENAME_NOREPLACE) != 0) {
        // Saved first, as the log and the rename that brings the old entry back may change errno.
        const int err = errno;
        ConsoleLog("%s processMoveToRecycle - error moving file folder: %s", kLogTag,
                   std::strerror(err));
        if (asideIn.Valid() && ::renameat2(asideIn.Get(), asideName.c_str(), into.Get(),
                                           targetLeaf.c_str(), RENAME_NOREPLACE) != 0)
            ConsoleLog("%s ProtocolHandler: a replaced item could not return", kLogFailureTag);
        ReplyError(uint32_t(err));
        return;
    }
    if (asideIn.Valid())
        RemoveAside(asideIn.Get(), asideName);
    Reply(SyncReply::kOk);
}

// Drops an unfinished upload and closes a chunked download, while the desktop stays connected and
// can go on with its next command.
void ProtocolHandler::ProcessCancelPendingOpp(const ProtocolHeader& request) {
    const char* id = Prop(request, "DESKTOPID");
    if (id == nullptr) {
        CloseWithoutReply("CANCELPENDINGOPP without a desktop");
        return;
    }
    if (!VerifyDesktopId(id)) {
        ConsoleLog("%s Unpaired device in processCancelPendingOpp. This should never happen",
                   kLogTag);
        Reply(SyncReply::kNotPaired);
        return;
    }
    EndTransfers();
    Reply(SyncReply::kOk);
}
