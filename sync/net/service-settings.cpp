/*
 * Turns stored user defaults into what the network code needs: service URLs, a host to watch, a CA
 * file path and time bounds in milliseconds. Settings are read again at each call, so a changed
 * one reaches a fetcher through Apply only when Apply is called on it again. A missing or unfit
 * setting yields an empty string or the caller's fallback, not an error.
 */
#include "sync/net/service-settings.h"

#include <algorithm>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"

std::string ServiceSettings::Value(std::string_view key) const {
    const PropertyValue value = m_defaults.Get(key);
    return value.IsString() ? value.AsString() : std::string();
}

namespace {

int64_t Milliseconds(const IUserDefaults& defaults, std::string_view key, int64_t fallback) {
    const PropertyValue value = defaults.Get(key);
    if (value.IsNull())
        return fallback;
    const double seconds = value.AsReal();
    // Written as a negated range test so that NaN, which fails both comparisons, also takes the
    // fallback.
    if (!(seconds > 0 && seconds <= 86400.0)) {
        ConsoleLog("%s: the setting \"%.*s\" is no time in seconds up to a day; using %lld ms",
                   kLogFailureTag, int(key.size()), key.data(), static_cast<long long>(fallback));
        return fallback;
    }
    // Fractions of a millisecond are cut, and a result of 0 is raised to 1: 2.5 s gives 2500 ms,
    // 0.0004 s gives 1 ms.
    return std::max<int64_t>(1, int64_t(seconds * 1000.0));
}

} // namespace

HttpTimeouts ServiceSettings::Timeouts(const HttpTimeouts& fallback) const {
    HttpTimeouts t;
    t.connectMs = Milliseconds(m_defaults, kNetConnectTimeoutSeconds, fallback.connectMs);
    t.idleMs = Milliseconds(m_defaults, kNetIdleTimeoutSeconds, fallback.idleMs);
    t.stallMs = Milliseconds(m_defaults, kNetStallTimeoutSeconds, fallback.stallMs);
    return t;
}

void ServiceSettings::Apply(HttpFetcher& fetcher) const {
    fetcher.SetExtraCaFile(ExtraCaFile());
    fetcher.SetTimeouts(Timeouts());
}

std::string ServiceSettings::ServiceUrl(std::string_view key) const {
    std::string url = Value(key);
    if (url.empty()) {
        ConsoleLog("%s: the service's URL is not set (setting \"%.*s\")", kLogFailureTag,
                   int(key.size()), key.data());
    }
    return url;
}

std::string ServiceSettings::ReachabilityHost(std::string_view urlKey) const {
    std::string hostKey(urlKey);
    hostKey += kNetReachabilityHostSuffix;
    std::string host = Value(hostKey);
    return host.empty() ? UrlHost(Value(urlKey)) : host;
}

std::string UrlHost(std::string_view url) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(mark + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The path is already cut off, so an "@" in it cannot be mistaken for the end of the user
    // information: "user:pw@host:8443" leaves "host:8443".
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // An IPv6 literal contains colons, so it is taken from between its brackets before the port is
    // cut at the first colon.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string()
                                               : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}
