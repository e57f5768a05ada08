/*
 * Turns one request and a set of credentials into an OAuth Authorization header, with no state
 * kept between calls. The protocol parameters are built first, then merged with the URL's query
 * and the form body into a sorted, encoded base string, which is run through HMAC-SHA1 and Base64.
 * The header builder and the signature builder each derive the protocol parameters from the same
 * arguments. Since nonce and time come in with the request, both see the same list, so what is
 * sent is what was signed.
 */
#include "sync/net/oauth1-signer.h"

#include <algorithm>
#include <cstdint>

#include "core/crypt-sha1.h"
#include "sync/net/redaction.h"
#include "sync/net/url-encoding.h"

namespace {

/// The name=value pairs of a query or form body (RFC 5849 3.4.1.3.1), decoded.
void AddFormParameters(std::string_view form, OAuthParameters* out) {
    // The bound is inclusive and start moves to end + 1, so the loop ends one step past the last
    // pair and an empty form runs it once to no effect. "a=1&&b" gives (a, 1) and (b, ""): empty
    // pairs are skipped, and a name without "=" gets an empty value.
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string_view::npos)
            end = form.size();
        const std::string_view pair = form.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            out->emplace_back(PercentDecodeBytes(pair.substr(0, eq), true),
                              eq == std::string_view::npos ? std::string()
                                                           : PercentDecodeBytes(pair.substr(eq + 1), true));
        }
        start = end + 1;
    }
}

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

/// The base string URI (RFC 5849 3.4.1.2): scheme and host in lower case, a default port
/// dropped, no user information, query or fragment.
std::string BaseUri(std::string_view url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(url.substr(0, url.find_first_of("?#")));
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // An empty path counts as "/", so a URL with and without the bare slash signs alike.
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host = Lower(authority);
    const size_t colon = host.rfind(':');
    // A "]" after the last colon means that the colon is inside an IPv6 literal such as "[::1]"
    // and starts no port; in "[::1]:443" the last colon follows the bracket and does.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        const std::string port = host.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") ||
            port.empty())
            host.erase(colon);
    }
    return scheme + "://" + host + std::string(path);
}

} // namespace

std::string OAuthPercentEncode(std::string_view text) {
    return PercentEncodeBytes(text, "-._~");
}

OAuthParameters OAuthProtocolParameters(const OAuth1Credentials& credentials,
                                        const OAuth1Request& request) {
    OAuthParameters p = {{"oauth_consumer_key", credentials.consumerKey},
                         {"oauth_nonce", request.nonce},
                         {"oauth_signature_method", "HMAC-SHA1"},
                         {"oauth_timestamp", request.timestamp}};
    // The token is left out while none has been obtained. Whatever is added here is both signed
    // and sent; the realm is not in this list and so stays unsigned.
    if (!credentials.tokenKey.empty())
        p.emplace_back("oauth_token", credentials.tokenKey);
    if (request.withVersion)
        p.emplace_back("oauth_version", "1.0");
    return p;
}

std::string OAuthSignatureBaseString(const OAuth1Request& request, const OAuthParameters& oauth) {
    OAuthParameters all;
    const std::string_view url = request.url;
    const size_t query = url.find('?');
    if (query != std::string_view::npos) {
        std::string_view q = url.substr(query + 1);
        AddFormParameters(q.substr(0, q.find('#')), &all);
    }
    AddFormParameters(request.formBody, &all);
    // Repeated names are kept, as each occurrence is part of what is signed.
    all.insert(all.end(), oauth.begin(), oauth.end());
    // Normalised (3.4.1.3.2): each name and value encoded, sorted by name then value, joined.
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(all.size());
    for (const auto& [name, value] : all)
        encoded.emplace_back(OAuthPercentEncode(name), OAuthPercentEncode(value));
    // Sorting has to follow the encoding, because the order is defined on the encoded bytes. Pairs
    // compare by name, then value, so a=2 and a=1 come out as "a=1&a=2".
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [name, value] : encoded) {
        if (!normalized.empty())
            normalized += '&';
        normalized += name;
        normalized += '=';
        normalized += value;
    }
    std::string method = request.method;
    for (char& c : method)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    // The normalized parameters are encoded a second time here, so that their own "=" and "&"
    // cannot be taken for the separators of the three parts: "a=1" becomes "a%3D1", and a space,
    // already "%20", becomes "%2520".
    return OAuthPercentEncode(method) + '&' + OAuthPercentEncode(BaseUri(url)) + '&' +
           OAuthPercentEncode(normalized);
}

std::string HmacSha1(std::string_view key, std::string_view data) {
    constexpr size_t kBlock = 64;
    // Starts as zeros, which pads a key shorter than the block. A key of exactly 64 bytes is used
    // as it is; a longer one is replaced by its digest, with zeros after it.
    uint8_t block[kBlock] = {};
    CSHA1 sha;
    if (key.size() > kBlock) {
        sha.Update(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        sha.Final();
        sha.GetHash(block);
        sha.Reset();
    } else {
        std::copy(key.begin(), key.end(), block);
    }
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x36;
    // Inner hash: the key block XORed with 0x36, then the data. The outer hash below takes the
    // block XORed with 0x5c and this digest. The one hash object serves each round in turn, hence
    // the Reset between them.
    sha.Update(pad, kBlock);
    sha.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    sha.Final();
    uint8_t inner[CSHA1::kDigestSize];
    sha.GetHash(inner);
    sha.Reset();
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x5c;
    sha.Update(pad, kBlock);
    sha.Update(inner, sizeof inner);
    sha.Final();
    uint8_t digest[CSHA1::kDigestSize];
    sha.GetHash(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string OAuthSignature(const OAuth1Credentials& credentials, const OAuth1Request& request) {
    // The "&" stays even when there is no token secret, giving "secret&". Encoding both halves
    // keeps an "&" within a secret distinct from the joint.
    const std::string key =
        OAuthPercentEncode(credentials.consumerSecret) + '&' + OAuthPercentEncode(credentials.tokenSecret);
    const std::string base =
        OAuthSignatureBaseString(request, OAuthProtocolParameters(credentials, request));
    return Base64Encode(HmacSha1(key, base));
}

std::string OAuthAuthorizationHeader(const OAuth1Credentials& credentials,
                                     const OAuth1Request& request) {
    std::string header = "OAuth ";
    bool first = true;
    auto add = [&](const std::string& name, const std::string& value) {
        if (!first)
            header += ", ";
        first = false;
        header += name;
        header += "=\"";
        // Encoding matters for the signature too: the "+", "/" and "=" of its Base64 go out as
        // "%2B", "%2F" and "%3D", and no value can hold a bare quote that would end it early.
        header += OAuthPercentEncode(value);
        header += '"';
    };
    if (!request.realm.empty())
        add("realm", request.realm);
    for (const auto& [name, value] : OAuthProtocolParameters(credentials, request))
        add(name, value);
    // Added last and outside the protocol parameters, since a signature cannot cover itself.
    add("oauth_signature", OAuthSignature(credentials, request));
    return header;
}
