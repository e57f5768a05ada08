// OAuth 1.0 request signing with HMAC-SHA1 (RFC 5849): the signature base string of a request's
// method, URL, form body and protocol parameters, its HMAC-SHA1 signature (RFC 2104 over core's
// SHA-1) and the Authorization header that carries them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The client's (consumer's) credentials and, once obtained, the token's; an empty token key
/// signs with the client only.
struct OAuth1Credentials {
    std::string consumerKey;
    std::string consumerSecret;
    std::string tokenKey;
    std::string tokenSecret;
};

/// One request to sign. The nonce and time come from the caller (the ports' clock and random
/// source), so a signature can be reproduced.
struct OAuth1Request {
    std::string method; ///< "GET", "POST" ...
    std::string url;    ///< absolute, its query included
    /// The body when it is application/x-www-form-urlencoded (its parameters are signed), else "".
    std::string formBody;
    std::string nonce;
    std::string timestamp; ///< seconds since 1970, decimal
    std::string realm;     ///< "" for none; never signed
    bool withVersion = true; ///< sends oauth_version="1.0" (optional in the protocol)
};

using OAuthParameters = std::vector<std::pair<std::string, std::string>>;

/// Percent-encoding of RFC 5849 3.6: UTF-8 bytes, all but ALPHA, DIGIT, "-", ".", "_" and "~"
/// as "%XX" with upper-case hex digits.
std::string OAuthPercentEncode(std::string_view text);

/// The protocol parameters the signature covers (oauth_signature excluded), in the order they
/// are sent.
OAuthParameters OAuthProtocolParameters(const OAuth1Credentials& credentials,
                                        const OAuth1Request& request);

/// The signature base string (RFC 5849 3.4.1) of a request with these protocol parameters.
std::string OAuthSignatureBaseString(const OAuth1Request& request, const OAuthParameters& oauth);

/// HMAC-SHA1 (RFC 2104) of data under key: 20 raw bytes.
std::string HmacSha1(std::string_view key, std::string_view data);

/// The signature, Base64 (before its percent-encoding in the header).
std::string OAuthSignature(const OAuth1Credentials& credentials, const OAuth1Request& request);

/// The value of the Authorization header: "OAuth " and the realm (when given) and the protocol
/// parameters with the signature, each name="percent-encoded value", joined by ", ".
std::string OAuthAuthorizationHeader(const OAuth1Credentials& credentials,
                                     const OAuth1Request& request);
