/*
 * Turns a ref into the URL a request may use and reduces a ref to a short hex string. The
 * functions keep no state, and the URL check and the hash do not depend on each other. A ref that
 * fails a check gives no URL, so the caller has to test the result before sending.
 */
#include "sync/cloud/providers/sugarsync-refs.h"

#include <cstdio>

namespace {

std::string RefLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace

std::optional<std::string> SugarSyncRequestUrl(std::string_view ref, std::string_view apiHost) {
    const size_t schemeEnd = ref.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    const std::string scheme = RefLower(ref.substr(0, schemeEnd));
    if (scheme != "https" && scheme != "http")
        return std::nullopt;
    const std::string_view rest = ref.substr(schemeEnd + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    // User information would let a ref name one host and reach another.
    if (authority.find('@') != std::string_view::npos || authority.empty())
        return std::nullopt;
    std::string host = RefLower(authority);
    const std::string want = RefLower(apiHost);
    if (want.empty())
        return std::nullopt;
    if (host != want) {
        // "host:443" is the host itself over https; any other port is another server.
        if (want.find(':') != std::string::npos || host != want + ":443")
            return std::nullopt;
        host = want;
    }
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    return "https://" + host + std::string(tail);
}

uint32_t SugarSyncRefHash(std::string_view ref) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : ref) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string SugarSyncFolderPathString(std::string_view ref) {
    // A 32-bit value prints as at most 8 hex digits, so 16 bytes hold it with the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(SugarSyncRefHash(ref)));
    return text;
}
