// A protocol handler over memory streams, with every port it needs, in a temporary home: what
// the handler tests and the handler fuzzer drive. Requests are written here as the wire has
// them (NAME:VALUE CR ... NUL), not through the header class, so that the two do not hide
// each other's faults.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/search-database.h"
#include "appbase/user-defaults.h"
#include "core/freespace.h"
#include "sync/desktop/protocol-handler.h"

namespace synctest {

/// One direction of a connection's bytes, shared by the stream the handler owns and the test.
struct Wire {
    std::deque<uint8_t> bytes;
    std::vector<uint8_t> written;
    bool opened = false;
    bool closed = false;
    bool failReads = false;
    bool failWrites = false;
    /// Bytes a write takes at most (a slow peer); 0: all.
    size_t writeLimit = 0;
    /// A peer that reads nothing: no space event comes.
    bool stalled = false;
};

class MemoryIn : public ISyncInputStream {
public:
    explicit MemoryIn(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {}
    void SetClient(IStreamClient* client) override { m_client = client; }
    void Open() override { m_wire->opened = true; }
    void Close() override { m_wire->closed = true; }
    bool HasBytesAvailable() const override { return !m_wire->bytes.empty(); }
    long Read(uint8_t* buffer, size_t count) override {
        if (m_wire->failReads)
            return -1;
        size_t n = 0;
        while (n < count && !m_wire->bytes.empty()) {
            buffer[n++] = m_wire->bytes.front();
            m_wire->bytes.pop_front();
        }
        return long(n);
    }
    IStreamClient* Client() const { return m_client; }

private:
    std::shared_ptr<Wire> m_wire;
    IStreamClient* m_client = nullptr;
};

class MemoryOut : public ISyncOutputStream {
public:
    explicit MemoryOut(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {}
    void SetClient(IStreamClient* client) override { m_client = client; }
    void Open() override { m_wire->opened = true; }
    void Close() override { m_wire->closed = true; }
    long Write(const uint8_t* data, size_t count) override {
        if (m_wire->failWrites)
            return -1;
        if (m_wire->writeLimit != 0 && count > m_wire->writeLimit)
            count = m_wire->writeLimit;
        m_wire->written.insert(m_wire->written.end(), data, data + count);
        return long(count);
    }

private:
    std::shared_ptr<Wire> m_wire;
    IStreamClient* m_client = nullptr;
};

/// The listening server, without a socket.
class FakeListener : public ISyncListener {
public:
    bool startFails = false;
    bool publishFails = false;
    int state = 0;
    std::string desktopId;
    std::vector<std::string> txtRecords; ///< the desktop id of each TXT record published
    bool Start(std::string* error) override {
        if (startFails)
            *error = "no socket";
        return !startFails;
    }
    bool EnableBonjour(const std::string&, const std::string& type, const std::string&) override {
        published = type;
        return !publishFails;
    }
    void SetDesktopId(const std::string& id) override { desktopId = id; }
    void SetTxtRecords(const std::string& id) override { txtRecords.push_back(id); }
    void SetServerState(int s) override {
        if (s != state)
            txtRecords.push_back(desktopId);
        state = s;
    }
    int GetServerState() const override { return state; }
    uint16_t Port() const override { return 4242; }
    std::string published;
};

class RecordingDelegate : public IProtocolDelegate {
public:
    std::vector<std::string> calls;
    void CannotSync(bool newer) override {
        calls.push_back(newer ? "cannotSync:1" : "cannotSync:0");
    }
    void SyncStarted() override { calls.push_back("syncStarted"); }
    void SyncFromDeviceStarted() override { calls.push_back("syncFromDeviceStarted"); }
    void SyncStopped() override { calls.push_back("syncStopped"); }
    void SyncInterrupted() override { calls.push_back("syncInterrupted"); }
};

class RecordingPairing : public IPairingDelegate {
public:
    std::vector<std::string> calls;
    void PairingSucceeded(const std::string& name, const std::string& id) override {
        calls.push_back("succeeded:" + name + ":" + id);
    }
    void PairingFailed() override { calls.push_back("failed"); }
};

class FakeFreeSpace : public IFreeSpaceChecker {
public:
    uint64_t freeBytes = uint64_t(1) << 40;
    uint64_t asked = 0;
    ResultCode IsEnoughSpace(uint64_t bytes, bool* enough) override {
        asked = bytes;
        *enough = bytes <= freeBytes;
        return 0;
    }
    ResultCode GetFreeBytes(uint64_t* bytes) override {
        *bytes = freeBytes;
        return 0;
    }
};

/// A reply as read from the wire: its properties in order, and the bytes after its NUL.
struct Reply {
    bool answered = false; ///< a header with its NUL came
    std::vector<std::pair<std::string, std::string>> props;
    std::string body;
    bool closed = false;
    std::string Get(const std::string& name) const {
        for (const auto& [n, v] : props)
            if (n == name)
                return v;
        return "<none>";
    }
    std::string Value() const { return Get("OSTXREPLY"); }
};

/// Wire form of a request: each pair as NAME:VALUE CR, then NUL.
std::string Request(const std::vector<std::pair<std::string, std::string>>& props);

/// The desktop every test pairs and connects.
inline constexpr char kDesktopId[] = "desk-1";
inline constexpr char kDesktopName[] = "Office PC";

class Harness {
public:
    /// A home in `root` (made and removed by the caller), with one paired desktop whose folder
    /// exists, and a canary folder beside the home.
    using ListenerMaker = std::function<std::unique_ptr<ISyncListener>(ProtocolHandler&)>;
    /// `makeListener`: the servers the handler makes (default: fakes without sockets).
    explicit Harness(const std::string& root, VFileIo* io = nullptr, bool withSearch = false,
                     ListenerMaker makeListener = {});
    ~Harness();

    /// One connection: the request bytes go in, the events run until the handler closes the
    /// connection or nothing moves any more (bounded), and what came out is parsed.
    Reply Exchange(const std::string& bytes, size_t writeLimit = 0);
    /// A request from the paired desktop: its id is added.
    Reply Command(const std::string& command,
                  std::vector<std::pair<std::string, std::string>> props = {},
                  const std::string& body = std::string());
    /// Opens a connection and leaves it open after feeding `bytes`; its wires.
    std::pair<std::shared_ptr<Wire>, std::shared_ptr<Wire>> Open(const std::string& bytes,
                                                                 bool readerStalls = false);
    /// Runs the events of an open connection once more (after more bytes or a clock move).
    void Pump(const std::shared_ptr<Wire>& in, const std::shared_ptr<Wire>& out);
    /// CONNECT of the paired desktop; true when it answered OK.
    bool Connect();

    std::string DesktopFolder() const { return folders.desktopAccounts + "/" + kDesktopId; }
    std::string Canary() const { return root + "/canary"; }
    /// Every entry beneath the canary with its bytes, to prove it untouched.
    std::map<std::string, std::string> CanarySnapshot() const;

    std::string root;
    AppFolders folders;
    MemoryUserDefaults defaults;
    std::unique_ptr<FileUtils> files;
    std::unique_ptr<Preferences> prefs;
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    NotificationCenter center;
    int finishedPosts = 0;
    FakeFreeSpace freeSpace;
    std::shared_ptr<SearchDatabase> search;
    RecordingDelegate delegate;
    RecordingPairing pairing;
    FakeListener* listener = nullptr; ///< the handler's current server
    int listenersMade = 0;
    bool nextStartFails = false;   ///< for the next server made
    bool nextPublishFails = false; ///< for the next server made
    std::unique_ptr<ProtocolHandler> handler;

    /// The handler's streams of the open connection, for events.
    ISyncStream* InStream() const { return m_in; }
    ISyncStream* OutStream() const { return m_out; }
    bool Accept(const std::shared_ptr<Wire>& in, const std::shared_ptr<Wire>& out);
    ISyncStream* m_in = nullptr;
    ISyncStream* m_out = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Implementation (inline: the test binary and the fuzzer both take it)

inline std::string Request(const std::vector<std::pair<std::string, std::string>>& props) {
    std::string out;
    for (const auto& [name, value] : props)
        out += name + ":" + value + "\r";
    out.push_back('\0');
    return out;
}

inline Harness::Harness(const std::string& rootFolder, VFileIo* io, bool withSearch,
                        ListenerMaker makeListener)
    : root(rootFolder) {
    namespace fs = std::filesystem;
    folders = AppFolders::FromLocalFiles(root + "/home/Documents");
    fs::create_directories(folders.desktopAccounts + "/" + kDesktopId);
    fs::create_directories(Canary() + "/sub");
    {
        std::FILE* f = std::fopen((Canary() + "/sub/keep.txt").c_str(), "wb");
        std::fputs("canary", f);
        std::fclose(f);
    }
    files = std::make_unique<FileUtils>(folders);
    prefs = std::make_unique<Preferences>(defaults, *files, [] { return 1.0e9; });
    prefs->AddDTAccountName(kDesktopId);
    center.AddObserver(kDesktopSyncDidFinishNotification, nullptr,
                       [this](const Notification&) { ++finishedPosts; });
    ProtocolHandlerPorts ports;
    ports.preferences = prefs.get();
    ports.defaults = &defaults;
    ports.files = files.get();
    ports.scheduler = &scheduler;
    ports.alerts = &alerts;
    ports.notifications = &center;
    ports.freeSpace = &freeSpace;
    if (withSearch)
        search = SearchDatabase::Open(*files, &center);
    // The index of the moment, as the program's is (tests close and reopen it).
    ports.searchIndex = [this] { return search.get(); };
    ports.io = io;
    ports.makeListener = [this](ProtocolHandler&) {
        auto made = std::make_unique<FakeListener>();
        made->startFails = nextStartFails;
        made->publishFails = nextPublishFails;
        listener = made.get();
        ++listenersMade;
        return std::unique_ptr<ISyncListener>(std::move(made));
    };
    if (makeListener)
        ports.makeListener = std::move(makeListener);
    handler = std::make_unique<ProtocolHandler>(&delegate, std::move(ports));
    handler->SetupServer();
}

inline Harness::~Harness() {
    handler.reset();
    search.reset();
}

inline bool Harness::Accept(const std::shared_ptr<Wire>& in, const std::shared_ptr<Wire>& out) {
    std::unique_ptr<ISyncInputStream> inStream = std::make_unique<MemoryIn>(in);
    std::unique_ptr<ISyncOutputStream> outStream = std::make_unique<MemoryOut>(out);
    ISyncStream* inRaw = inStream.get();
    ISyncStream* outRaw = outStream.get();
    if (!handler->DidAcceptConnection(listener, inStream, outStream))
        return false; // the refused streams stay here and close
    m_in = inRaw;
    m_out = outRaw;
    handler->HandleStreamEvent(*m_in, StreamEvent::kOpenCompleted);
    return true;
}

inline std::pair<std::shared_ptr<Wire>, std::shared_ptr<Wire>>
Harness::Open(const std::string& bytes, bool readerStalls) {
    auto in = std::make_shared<Wire>();
    auto out = std::make_shared<Wire>();
    out->stalled = readerStalls;
    in->bytes.assign(bytes.begin(), bytes.end());
    if (!Accept(in, out)) {
        in->closed = out->closed = true;
        return {in, out};
    }
    Pump(in, out);
    return {in, out};
}

inline void Harness::Pump(const std::shared_ptr<Wire>& in, const std::shared_ptr<Wire>& out) {
    // Bounded: each turn either moves bytes or ends; a body of 200 KB needs a few hundred.
    for (int turn = 0; turn < 100000 && !in->closed; ++turn) {
        const size_t before = in->bytes.size() + out->written.size();
        if (!in->bytes.empty())
            handler->HandleStreamEvent(*InStream(), StreamEvent::kHasBytesAvailable);
        if (in->closed)
            break;
        if (!out->stalled)
            handler->HandleStreamEvent(*OutStream(), StreamEvent::kHasSpaceAvailable);
        if (in->bytes.size() + out->written.size() == before && !in->closed)
            break; // nothing moves: the handler waits for the peer
    }
}

inline Reply ParseReply(const std::vector<uint8_t>& bytes, bool closed) {
    Reply reply;
    reply.closed = closed;
    size_t at = 0;
    std::string line;
    for (; at < bytes.size(); ++at) {
        const char c = char(bytes[at]);
        if (c == '\0') {
            reply.answered = true;
            ++at;
            break;
        }
        if (c == '\r') {
            const size_t colon = line.find(':');
            reply.props.emplace_back(line.substr(0, colon),
                                     colon == std::string::npos ? "" : line.substr(colon + 1));
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    if (reply.answered)
        reply.body.assign(bytes.begin() + long(at), bytes.end());
    return reply;
}

inline Reply Harness::Exchange(const std::string& bytes, size_t writeLimit) {
    auto in = std::make_shared<Wire>();
    auto out = std::make_shared<Wire>();
    out->writeLimit = writeLimit;
    in->bytes.assign(bytes.begin(), bytes.end());
    if (Accept(in, out)) {
        Pump(in, out);
    } else {
        in->closed = true;
    }
    return ParseReply(out->written, in->closed);
}

inline Reply Harness::Command(const std::string& command,
                              std::vector<std::pair<std::string, std::string>> props,
                              const std::string& body) {
    props.insert(props.begin(), {"OSTXCOMMAND", command});
    bool hasId = false;
    for (const auto& p : props)
        hasId = hasId || p.first == "DESKTOPID";
    if (!hasId)
        props.insert(props.begin() + 1, {"DESKTOPID", kDesktopId});
    return Exchange(Request(props) + body);
}

inline bool Harness::Connect() {
    return Command("CONNECT", {{"DESKTOPNAME", kDesktopName}}).Value() == "OK";
}

inline std::map<std::string, std::string> Harness::CanarySnapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(Canary())) {
        std::string bytes;
        if (entry.is_regular_file()) {
            std::FILE* f = std::fopen(entry.path().c_str(), "rb");
            char buffer[256];
            size_t n;
            while (f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, n);
            if (f != nullptr)
                std::fclose(f);
        }
        out[entry.path().string()] = bytes;
    }
    return out;
}

} // namespace synctest
