// OAuth 1.0 HMAC-SHA1 signing: HMAC's published vectors, RFC 5849's examples, and oauthlib
// signing the same requests.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/net/oauth1-signer.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace {

// Turns raw digest bytes into the lowercase hex of the published vectors. The loop variable is
// unsigned because a plain char of 0x80 or more can be negative and would index before the table;
// 0xb6 gives 11 and 6, so "b6".
std::string Hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

TEST(OAuthSigner, HmacSha1MatchesRfc2202) {
    const struct {
        std::string key;
        std::string data;
        const char* digest;
    } kCases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(64, 'k'), "", ""}, // a key of exactly one block: compared below
    };
    // The bound stops before the last row, whose empty digest is no expected value: of five rows,
    // 0 to 3 are compared.
    for (size_t i = 0; i + 1 < std::size(kCases); ++i)
        EXPECT_EQ(Hex(HmacSha1(kCases[i].key, kCases[i].data)), kCases[i].digest) << i;
    // A 64-byte key is used as it is, a 65-byte one hashed first: the two differ.
    EXPECT_NE(HmacSha1(std::string(64, 'k'), "x"), HmacSha1(std::string(65, 'k'), "x"));
}

TEST(OAuthSigner, Rfc5849BaseStringExample) {
    // RFC 5849 3.4.1.1: query and body parameters, a repeated name, an empty value, escapes.
    OAuth1Request r;
    r.method = "POST";
    r.url = "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b";
    r.formBody = "c2&a3=2+q";
    r.nonce = "7d8f3e4a";
    r.timestamp = "137131201";
    r.realm = "Example";
    r.withVersion = false;
    OAuth1Credentials c{"9dagj38o78pch4q4", "", "kkg2d1bg8f75shh5", ""};
    // Each name and value is decoded, encoded once, sorted, and the joined list encoded again. So
    // b5's "%3D%253D" shows up as "%253D%25253D", and the body's "2+q" as "2%2520q", its plus read
    // as a space. Sorting is by encoded bytes: "c%40" comes before "c2" because '%' is below '2'.
    // The realm does not appear.
    EXPECT_EQ(OAuthSignatureBaseString(r, OAuthProtocolParameters(c, r)),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q"
              "%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9dj"
              "dj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1"
              "%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuthSigner, Rfc5849PhotoRequestSignatureAndHeader) {
    // RFC 5849 1.2: the photo request signed with the client's and the token's secrets.
    OAuth1Request r;
    r.method = "get";
    r.url = "HTTP://Photos.Example.NET:80/photos?file=vacation.jpg&size=original";
    r.nonce = "chapoH";
    r.timestamp = "137131202";
    r.realm = "Photos";
    r.withVersion = false;
    const OAuth1Credentials c{"dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp",
                              "pfkkdhi9sl3r4s00"};
    EXPECT_EQ(OAuthSignature(c, r), "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
    // The header carries the base64 signature percent-encoded, so its '/' and '=' become %2F and
    // %3D. The realm comes first here although it is not signed.
    EXPECT_EQ(OAuthAuthorizationHeader(c, r),
              "OAuth realm=\"Photos\", oauth_consumer_key=\"dpx95u4j0o4d8s18\", "
              "oauth_nonce=\"chapoH\", oauth_signature_method=\"HMAC-SHA1\", "
              "oauth_timestamp=\"137131202\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
}

TEST(OAuthSigner, PercentEncodingKeepsOnlyUnreserved) {
    EXPECT_EQ(OAuthPercentEncode("aZ09-._~"), "aZ09-._~");
    // A space must become %20, not '+', and the escapes use upper-case hex digits; either
    // difference would change the signature.
    EXPECT_EQ(OAuthPercentEncode(" !*'();:@&=+$,/?%#[]"),
              "%20%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(OAuthPercentEncode("\xC3\xA9"), "%C3%A9");
}

std::string Field(const std::string& s) {
    // RFC 3986 escapes of every byte but unreserved ones: what the peer unquotes.
    return OAuthPercentEncode(s);
}

TEST(OAuthSignerPeer, OauthlibSignsTheSameRequestsAlike) {
    // The fixed seed and the plain modulo give the same cases on every run and platform, so a
    // mismatch can be reproduced.
    std::mt19937 rng(20261215);
    const char* kWords[] = {"a", "b c", "caf\xC3\xA9", "x+y", "%2F", "=", "~tilde", "", "A&B"};
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    struct Case {
        OAuth1Credentials credentials;
        OAuth1Request request;
    };
    std::vector<Case> cases;
    std::string input;
    for (int i = 0; i < 60; ++i) {
        Case c;
        // Every third case has no token, so 20 of the 60 sign with an empty token secret. The '&'
        // in each consumer secret must be escaped in the key, where a bare '&' separates the two
        // secrets.
        c.credentials = {"ck" + std::to_string(i), "cs&" + word(), i % 3 ? "tk" + std::to_string(i) : "",
                         i % 3 ? "ts" + word() : ""};
        OAuth1Request& r = c.request;
        r.method = i % 2 ? "POST" : "GET";
        r.url = std::string(i % 4 ? "https" : "http") + "://Api.Example.com" +
                (i % 5 == 0 ? ":8443" : "") + "/0/metadata/dropbox/" + OAuthPercentEncode(word());
        if (i % 3 == 0)
            r.url += "?list=true&q=" + OAuthPercentEncode(word());
        if (r.method == "POST")
            r.formBody = "file=" + OAuthPercentEncode(word()) + "&n=" + std::to_string(i);
        r.nonce = "n" + std::to_string(rng());
        r.timestamp = std::to_string(1300000000 + i);
        cases.push_back(c);
        // One request is one row of nine tab-separated columns, in the order the peer script reads
        // them. Escaping keeps a tab or newline inside a value from splitting the row.
        input += Field(r.method) + '\t' + Field(r.url) + '\t' + Field(r.formBody) + '\t' +
                 Field(c.credentials.consumerKey) + '\t' + Field(c.credentials.consumerSecret) +
                 '\t' + Field(c.credentials.tokenKey) + '\t' + Field(c.credentials.tokenSecret) +
                 '\t' + Field(r.nonce) + '\t' + Field(r.timestamp) + '\n';
    }
    testsupport::ScopedDir dir;
    const std::string requests = dir.str() + "/requests.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the peer reads it.
    std::ofstream(requests, std::ios::binary) << input;
    const testsupport::RunResult peer = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SOURCE_DIR) + "/sync/tests/oauth_peer.py", requests},
        60);
    ASSERT_EQ(peer.status, 0) << peer.err;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < peer.out.size()) {
        const size_t end = peer.out.find('\n', start);
        // Without a final newline, end is npos and the oversized count is cut to the rest of the
        // text. "a\nb" and "a\nb\n" both give two lines.
        lines.push_back(peer.out.substr(start, end - start));
        start = end == std::string::npos ? peer.out.size() : end + 1;
    }
    // This has to stop the test, since the loop below indexes lines by case number.
    ASSERT_EQ(lines.size(), cases.size()) << peer.out;
    size_t compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (lines[i].rfind("refused", 0) == 0)
            continue;
        ++compared;
        EXPECT_EQ(OAuthSignature(cases[i].credentials, cases[i].request), lines[i])
            << cases[i].request.method << " " << cases[i].request.url << " body "
            << cases[i].request.formBody;
    }
    // At least 45 of the 60 must really be compared; otherwise a peer refusing everything would
    // pass.
    EXPECT_GE(compared, cases.size() * 3 / 4);
}

} // namespace
