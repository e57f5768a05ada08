/*
 * Encodes key and value pairs as a DNS-SD TXT record and publishes the sync service with it.
 * SyncTxtEntries produces the pairs, BuildTxtRecord turns such a list into bytes, and the
 * advertiser passes bytes of that kind to the daemon in Register or UpdateTxt. Registration is
 * asynchronous: Register only starts it, and the outcome reaches the stored callback once Qt
 * reports the daemon's socket readable, so a Qt event loop must run.
 */
#include "sync/desktop/service-advertiser.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <dns_sd.h>

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include "appbase/console-log.h"
#include "sync/desktop/sync-log.h"

namespace {

// One length byte precedes each entry, so key, "=" and value together cannot exceed 255 bytes.
constexpr size_t kMaxEntryBytes = 255;

/// The longest prefix of `value` of at most `room` bytes that ends on a character boundary.
size_t Utf8Cut(const std::string& value, size_t room) {
    if (value.size() <= room)
        return value.size();
    // With room 4, "abc€" (6 bytes) starts at cut 4, a continuation byte, and steps back to 3, the
    // first byte of "€", leaving "abc".
    size_t cut = room;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

std::vector<uint8_t> BuildTxtRecord(const TxtEntries& entries) {
    // A key given again replaces the earlier entry and goes to the end, as TXTRecordSetValue
    // does.
    TxtEntries unique;
    for (const auto& entry : entries) {
        for (auto it = unique.begin(); it != unique.end(); ++it) {
            if (it->first == entry.first) {
                unique.erase(it);
                // At most one earlier match can exist, and the erase has invalidated the iterator.
                break;
            }
        }
        unique.push_back(entry);
    }
    std::vector<uint8_t> record;
    for (const auto& [key, value] : unique) {
        // Keys are ours, short and plain; a key that leaves no room is a programming fault.
        if (key.empty() || key.size() + 1 > kMaxEntryBytes)
            continue;
        // DEVICENAME takes 10 bytes and "=" one, which leaves 244 for the value; a longer one is
        // cut.
        const size_t kept = Utf8Cut(value, kMaxEntryBytes - key.size() - 1);
        // The length byte does not count itself: "SERVERSTATE=1" is stored as 13 and then 13
        // bytes.
        record.push_back(static_cast<uint8_t>(key.size() + 1 + kept));
        record.insert(record.end(), key.begin(), key.end());
        record.push_back('=');
        record.insert(record.end(), value.begin(), value.begin() + ptrdiff_t(kept));
    }
    return record;
}

TxtEntries SyncTxtEntries(const TxtRecordValues& values) {
    return {
        {"DEVICEID", values.deviceId},
        {"DEVICENAME", values.deviceName},
        {"DESKTOPIDTOSYNC", values.desktopIdToSync},
        {"APPVERSION", values.appVersion},
        {"PRODUCTCODE", kSyncProductCode},
        {"SERVERSTATE", std::to_string(values.serverState)},
        {"TIMESTAMP", std::to_string(values.timestamp)},
    };
}

namespace {

class DnsSdAdvertiser : public IServiceAdvertiser {
public:
    ~DnsSdAdvertiser() override { Unregister(); }

    PublishStart Register(const std::string& domain, const std::string& type,
                          const std::string& name, uint16_t port, const std::vector<uint8_t>& txt,
                          Result result) override {
        Unregister();
        // Stored before the call because Registered reads it through the context pointer.
        m_result = std::move(result);
        // Null name and domain let DNS-SD choose its defaults. The port goes in network byte
        // order, and `this` must stay valid until Unregister.
        const DNSServiceErrorType error = DNSServiceRegister(
            &m_ref, 0, kDNSServiceInterfaceIndexAny, name.empty() ? nullptr : name.c_str(),
            type.c_str(), domain.empty() ? nullptr : domain.c_str(), nullptr, htons(port),
            uint16_t(txt.size()), txt.data(), &DnsSdAdvertiser::Registered, this);
        if (error != kDNSServiceErr_NoError) {
            m_ref = nullptr;
            ConsoleLog("%s DNS-SD: the service cannot be published (%d)", kSyncLogTag, int(error));
            return DaemonAbsent() ? PublishStart::kNoDaemon : PublishStart::kFailed;
        }
        m_notifier = std::make_unique<QSocketNotifier>(DNSServiceRefSockFD(m_ref),
                                                       QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            // A failed read stops the notifier; a socket that stays readable would otherwise fire
            // again and again.
            if (m_ref != nullptr && DNSServiceProcessResult(m_ref) != kDNSServiceErr_NoError)
                m_notifier->setEnabled(false);
        });
        return PublishStart::kStarted;
    }

    void UpdateTxt(const std::vector<uint8_t>& txt) override {
        if (m_ref == nullptr)
            return;
        // The null record reference selects the service's own TXT record, and a TTL of 0 leaves
        // the lifetime to the daemon.
        const DNSServiceErrorType error =
            DNSServiceUpdateRecord(m_ref, nullptr, 0, uint16_t(txt.size()), txt.data(), 0);
        if (error != kDNSServiceErr_NoError)
            ConsoleLog("%s DNS-SD: the record cannot be updated (%d)", kSyncLogTag, int(error));
    }

    void Unregister() override {
        // The notifier goes first because deallocating the reference closes the socket it watches.
        m_notifier.reset();
        if (m_ref != nullptr) {
            DNSServiceRefDeallocate(m_ref);
            m_ref = nullptr;
        }
    }

private:
    /// Whether the daemon is missing. The compatibility library gives one code for every
    /// failure; avahi's own client tells a missing daemon (or system bus) apart.
    static bool DaemonAbsent() {
        AvahiSimplePoll* poll = avahi_simple_poll_new();
        if (poll == nullptr)
            return false;
        int error = AVAHI_OK;
        // Without the no-fail flag, creating the client fails at once when no daemon runs, so the
        // poll never has to be run.
        AvahiClient* client = avahi_client_new(
            avahi_simple_poll_get(poll), AvahiClientFlags(0),
            [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
        if (client != nullptr)
            avahi_client_free(client);
        avahi_simple_poll_free(poll);
        return client == nullptr && error == AVAHI_ERR_NO_DAEMON;
    }

    static void DNSSD_API Registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error,
                                     const char* name, const char*, const char*, void* context) {
        auto* self = static_cast<DnsSdAdvertiser*>(context);
        if (!self->m_result)
            return;
        // On success the text is the name actually registered, which may differ from the requested
        // one after a conflict.
        if (error == kDNSServiceErr_NoError)
            self->m_result(true, name != nullptr ? name : "");
        else
            self->m_result(false, "DNS-SD error " + std::to_string(int(error)));
    }

    DNSServiceRef m_ref = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Result m_result;
};

} // namespace

std::unique_ptr<IServiceAdvertiser> MakeDnsSdAdvertiser() {
    return std::make_unique<DnsSdAdvertiser>();
}
