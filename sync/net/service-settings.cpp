#include "sync/net/service-settings.h"

#include "app/base/console-log.h"
#include "app/base/user-defaults.h"

std::string ServiceSettings::Value(std::string_view key) const {
    const PropertyValue value = m_defaults.Get(key);
    return value.IsString() ? value.AsString() : std::string();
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
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}
