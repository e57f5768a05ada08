// DNS service discovery of the sync server: the TXT record (RFC 6763, section 6) and the
// advertiser that publishes it, over avahi's DNS-SD compatibility library or a fake in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// Key and value pairs in the order they go into the record.
using TxtEntries = std::vector<std::pair<std::string, std::string>>;

/// The record's bytes as TXTRecordCreate and TXTRecordSetValue build them: per entry a length
/// byte, then key, "=", value. A value that would take an entry past 255 bytes is cut at a
/// UTF-8 character boundary; a key set twice keeps its last value, moved to the end.
std::vector<uint8_t> BuildTxtRecord(const TxtEntries& entries);

/// What the server's record names.
struct TxtRecordValues {
    std::string deviceId;   ///< DEVICEID
    std::string deviceName; ///< DEVICENAME
    std::string desktopIdToSync;
    std::string appVersion;
    int serverState = 0;
    int64_t timestamp = 0; ///< seconds since 1970
};
inline constexpr char kSyncProductCode[] = "OSTX-IPHN-EN";
/// The seven entries in the record's order.
TxtEntries SyncTxtEntries(const TxtRecordValues& values);

/// How a publication began.
enum class PublishStart {
    kStarted,  ///< under way; its result follows
    kNoDaemon, ///< no DNS-SD daemon runs on this machine (nor a system bus to reach one)
    kFailed,   ///< a daemon runs, but the publication could not start
};

/// Publishes one service. Results come on the main thread, never inside a call.
class IServiceAdvertiser {
public:
    /// True: published, with the service's name; false: failed, with a description.
    using Result = std::function<void(bool published, const std::string& nameOrError)>;

    virtual ~IServiceAdvertiser() = default;
    /// Starts publishing; `result` is called only after kStarted.
    virtual PublishStart Register(const std::string& domain, const std::string& type,
                                  const std::string& name, uint16_t port,
                                  const std::vector<uint8_t>& txt, Result result) = 0;
    /// Replaces the published record.
    virtual void UpdateTxt(const std::vector<uint8_t>& txt) = 0;
    /// Stops publishing; nothing when nothing is published.
    virtual void Unregister() = 0;
};

/// The advertiser over avahi's compatibility library (its daemon, over D-Bus).
std::unique_ptr<IServiceAdvertiser> MakeDnsSdAdvertiser();
