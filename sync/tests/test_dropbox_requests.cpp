// Dropbox's signed requests: URLs, the consumer-only login, the upload signed over its form
// parameter and sent as multipart, and file names that cannot break the header.
#include <string>

#include <gtest/gtest.h>

#include "sync/cloud/providers/dropbox-requests.h"

namespace {

// Matches the name exactly, case included, and gives the first value found, or an empty string
// when the header is absent.
std::string Header(const HttpRequest& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name)
            return v;
    return "";
}

// The nonce and the timestamp are fixed, so a test can compute the same signature again and look
// for it in the header.
DropboxSigning Signing() {
    DropboxSigning s;
    s.credentials = {"consumerkey1234", "consumersecret1", "tokenkey", "tokensecret"};
    s.nonce = "n1";
    s.timestamp = "1300000000";
    s.version = "1.0";
    return s;
}

// The base URL ends in a slash here and must not yield a double one. Signing() does hold a token,
// so its absence from the header is the login's own doing.
TEST(DropboxRequests, LoginIsSignedWithTheConsumerOnly) {
    const HttpRequest login =
        DropboxLoginRequest("https://api.example/", "me+1@example.com", "p&ss w", Signing());
    EXPECT_EQ(login.method, "GET");
    EXPECT_EQ(login.url,
              "https://api.example/0/token?email=me%2B1%40example.com&password=p%26ss%20w");
    const std::string auth = Header(login, "Authorization");
    EXPECT_EQ(auth.find("oauth_token="), std::string::npos) << auth;
    EXPECT_NE(auth.find("oauth_consumer_key=\"consumerkey1234\""), std::string::npos);
    EXPECT_EQ(Header(login, "User-Agent"), "Brommel Ostrane iPhone (1.0)");
    // The signature is the one the signer gives for the same request without a token.
    OAuth1Request r;
    r.method = "GET";
    r.url = login.url;
    r.nonce = "n1";
    r.timestamp = "1300000000";
    OAuth1Credentials consumer{"consumerkey1234", "consumersecret1", "", ""};
    // The header carries the signature percent-encoded, so the expected one is encoded before it
    // is looked for.
    EXPECT_NE(auth.find("oauth_signature=\"" + OAuthPercentEncode(OAuthSignature(consumer, r)) + "\""),
              std::string::npos);
}

TEST(DropboxRequests, UrlsAndTheMultipartUpload) {
    // An empty path names the root and adds no slash after "dropbox"; the flag alone decides
    // whether "list=true" is asked for.
    EXPECT_EQ(DropboxMetadataUrl("https://api.example", "", true),
              "https://api.example/0/metadata/dropbox?list=true");
    EXPECT_EQ(DropboxMetadataUrl("https://api.example", "/A b/c#1", false),
              "https://api.example/0/metadata/dropbox/A%20b/c%231");
    EXPECT_EQ(DropboxFilesUrl("https://content.example", "/Docs/x.docx"),
              "https://content.example/0/files/dropbox/Docs/x.docx");

    // The path and the file name are separate arguments: the URL takes only the folder, "/Docs",
    // while the name goes into the multipart header.
    const HttpRequest up = DropboxUploadRequest("https://content.example", "/Docs/new file.txt",
                                                "new \"file\"\r\n.txt", "DATA", Signing());
    EXPECT_EQ(up.method, "POST");
    EXPECT_EQ(up.url, "https://content.example/0/files/dropbox/Docs");
    EXPECT_EQ(Header(up, "Content-Type"), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
    // Quotes and line breaks in the name become %22, %0D and %0A, so they can neither close the
    // quoted value nor start a new header line. The data itself goes in unchanged.
    EXPECT_EQ(up.body, "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"file\"; "
                       "filename=\"new %22file%22%0D%0A.txt\"\r\n\r\nDATA\r\n--0xKhTmLbOuNdArY--\r\n");
    // Signed over "file=<last component>" as a form body.
    OAuth1Request r;
    r.method = "POST";
    r.url = up.url;
    // Taken from the path's last component, not from the name in the multipart header, and with
    // its space as %20, not "+".
    r.formBody = "file=new%20file.txt";
    r.nonce = "n1";
    r.timestamp = "1300000000";
    EXPECT_NE(Header(up, "Authorization")
                  .find(OAuthPercentEncode(OAuthSignature(Signing().credentials, r))),
              std::string::npos);
}

} // namespace
