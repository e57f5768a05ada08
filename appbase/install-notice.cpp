/*
 * Builds the notice's URL and sends it through a caller's function, with a stored flag keeping it
 * to one success. SendInstallNotice reads the flag first, so a recorded notice costs no request;
 * the flag is written only after a good answer, so a failed try leaves the next call free to send
 * again.
 */
#include "appbase/install-notice.h"

#include "appbase/user-defaults.h"

#include <string_view>

namespace install_notice {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

/// RFC 3986 percent-encoding of a query value.
std::string QueryValue(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes, not characters, are encoded: "a b" gives "a%20b" and "é" (C3 A9) gives "%C3%A9".
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/// "https://" followed by a host (and port) with nothing after it.
bool IsHttpsOrigin(std::string_view endpoint) {
    constexpr std::string_view kScheme = "https://";
    if (endpoint.substr(0, kScheme.size()) != kScheme)
        return false;
    const std::string_view host = endpoint.substr(kScheme.size());
    if (host.empty())
        return false;
    // Refusing "/", "?", "#" and "@" keeps the appended path directly after the host and rules out
    // user names in the endpoint.
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (!(IsUnreserved(u) || c == ':' || c == '[' || c == ']'))
            return false;
    }
    return true;
}

} // namespace install_notice

std::string InstallNoticeFlagKey(const InstallNoticeConfig& config) {
    return config.displayName + "_QWRegister";
}

std::string InstallNoticeUrl(const InstallNoticeConfig& config, const std::string& deviceId) {
    // The empty result tells SendInstallNotice that nothing may be sent.
    if (!install_notice::IsHttpsOrigin(config.endpoint))
        return {};
    return config.endpoint +
           "/adserver/logAction?advid=" + install_notice::QueryValue(config.advertiserId) +
           "&udid=" + install_notice::QueryValue(deviceId) + "&action=ost";
}

bool SendInstallNotice(const InstallNoticeConfig& config, IUserDefaults& defaults,
                       const std::string& deviceId, const InstallNoticeGet& get) {
    const std::string key = InstallNoticeFlagKey(config);
    if (defaults.GetBool(key))
        return false;
    const std::string url = InstallNoticeUrl(config, deviceId);
    if (url.empty() || !get)
        return false;
    int status = 0;
    std::string body;
    // A 204, or a 200 without a body, counts as not sent.
    if (!get(url, &status, &body) || status != 200 || body.empty())
        return false;
    defaults.Set(key, PropertyValue(true));
    (void)defaults.Synchronize();
    return true;
}
