// The network layer's own pieces: the redaction of log text, RFC 1123 dates, the sealed
// credential file, and the fetcher's refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QNetworkReply>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "core/result.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-date.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "testsupport/scoped-dir.h"

namespace test_net_services {

namespace {

TEST(NetRedaction, MasksSecretsUrlsAndAuthorization) {
    Redaction r;
    r.AddCredential("alice", "p@ss word");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET https://alice:p%40ss%20word@dav.example/a/b?token=xyz#frag failed",
         "GET https://dav.example/a/b failed"},
        {"login with p@ss word refused", "login with *** refused"},
        {"Authorization: Basic YWxpY2U6cEBzcyB3b3Jk\r\nHost: h", "Authorization: ***\r\nHost: h"},
        {"proxy-authorization:Digest username=\"alice\"", "proxy-authorization: ***"},
        {"header YWxpY2U6cEBzcyB3b3Jk seen", "header *** seen"},
        {"url \"https://h/p?x=1\" quoted", "url \"https://h/p\" quoted"},
        {"https://user@h:8443", "https://h:8443"},
        {"no url here: a://", "no url here: a://"},
        {"plain text stays", "plain text stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.Apply(c.in), c.out) << c.in;
}

TEST(NetRedaction, ConsoleLinesPassTheSharedRedaction) {
    InstallConsoleRedaction();
    Redaction::Shared().AddSecret("console-secret-42");
    ConsoleCapture capture;
    ConsoleLog("%s token console-secret-42 at https://u:p@127.0.0.1/x?sig=1", kLogTag);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "OSTX token *** at https://127.0.0.1/x");
}

TEST(NetHttpDate, Rfc1123Table) {
    const struct {
        const char* text;
        bool ok;
        time_t when;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Tue, 15 Dec 2026 17:00:00 GMT", true, 1797354000},
        {"15 Dec 2026 17:00:00 GMT", true, 1797354000},
        {"Tue, 15 Dec 2026 18:00:00 +0100", true, 1797354000},
        {"tue, 15 dec 2026 17:00:00 UTC", true, 1797354000},
        {"Thu, 29 Feb 2024 00:00:00 GMT", true, 1709164800},
        {"Thu, 29 Feb 2023 00:00:00 GMT", false, 0},
        {"Tue, 15 Dec 2026 24:00:00 GMT", false, 0},
        {"Tue, 15 Foo 2026 17:00:00 GMT", false, 0},
        {"Tue, 15 Dec 2026 17:00:00 CET", false, 0},
        {"Tue, 15 Dec 2026 17:00:00 GMT trailing", false, 0},
        {"Tue, 15 Dec 2026 17:00", false, 0},
        {"Sun, 06 Nov 1994 08:60:00 GMT", false, 0},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", false, 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        time_t when = -7;
        EXPECT_EQ(ParseHttpDate(c.text, &when), c.ok) << c.text;
        EXPECT_EQ(when, c.ok ? c.when : -7) << c.text;
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NetSealedFile, KeepsPasswordsSealedAndPrivate) {
    testsupport::ScopedDir dir;
    const std::string folder = dir / "secrets";
    {
        std::unique_ptr<CredentialStore> store = MakeSealedFileStore(folder);
        EXPECT_STREQ(store->Kind(), "sealed-file");
        std::string none;
        EXPECT_EQ(store->Load(2, "alice", &none), kErrMissingObject);
        ASSERT_EQ(store->Save(2, "alice", "first-Secret"), 0);
        ASSERT_EQ(store->Save(3, "alice", "public-Secret"), 0);
        ASSERT_EQ(store->Save(2, "alice", "second-Secret"), 0);
    }
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/" + kSealedCredentialsFile), 0600u);
    EXPECT_EQ(ModeOf(folder + "/" + kSealedCredentialsKeyFile), 0600u);
    const std::string sealed = ReadFile(folder + "/" + kSealedCredentialsFile);
    EXPECT_EQ(sealed.find("Secret"), std::string::npos);
    EXPECT_EQ(sealed.find("alice"), std::string::npos);

    // A new store over the same folder reads what the first wrote, by type and user.
    std::unique_ptr<CredentialStore> again = MakeSealedFileStore(folder);
    std::string password;
    ASSERT_EQ(again->Load(2, "alice", &password), 0);
    EXPECT_EQ(password, "second-Secret");
    ASSERT_EQ(again->Load(3, "alice", &password), 0);
    EXPECT_EQ(password, "public-Secret");
    ASSERT_EQ(again->Remove(2, "alice"), 0);
    EXPECT_EQ(again->Load(2, "alice", &password), kErrMissingObject);
    EXPECT_EQ(again->Load(3, "alice", &password), 0);

    // A file readable by others is not trusted.
    ASSERT_EQ(::chmod((folder + "/" + kSealedCredentialsKeyFile).c_str(), 0644), 0);
    EXPECT_NE(again->Load(3, "alice", &password), 0);
}

TEST(NetSealedFile, DamagedOrForeignFilesOpenToNothing) {
    uint8_t key[kSealedKeyBytes] = {1, 2, 3};
    std::string sealed;
    ASSERT_EQ(SealCredentials(key, {{2, "bob", "pw"}, {4, "carol", ""}}, &sealed), 0);
    std::vector<SealedCredential> out;
    ASSERT_EQ(OpenSealedCredentials(key, sealed, &out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].user, "bob");
    EXPECT_EQ(out[1].accountType, 4);

    uint8_t otherKey[kSealedKeyBytes] = {9};
    const struct {
        const char* name;
        std::string bytes;
        const uint8_t* key;
    } cases[] = {
        {"other key", sealed, otherKey},
        {"truncated", sealed.substr(0, sealed.size() - 1), key},
        {"header only", sealed.substr(0, 21), key},
        {"one bit flipped",
         [&] {
             std::string b = sealed;
             b[b.size() / 2] ^= 1;
             return b;
         }(),
         key},
        {"version changed",
         [&] {
             std::string b = sealed;
             b[8] = 2;
             return b;
         }(),
         key},
        {"empty", "", key},
    };
    for (const auto& c : cases) {
        out = {{1, "kept", "kept"}};
        EXPECT_EQ(OpenSealedCredentials(c.key, c.bytes, &out), kErrCannotHandle) << c.name;
        EXPECT_EQ(out.size(), 1u) << c.name;
    }
}

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

HttpResponse Fetch(HttpFetcher& fetcher, const std::string& url) {
    App();
    HttpRequest request;
    request.url = url;
    HttpResponse out;
    bool done = false;
    HttpFetcher::Callbacks cb;
    cb.done = [&](const HttpResponse& r) {
        out = r;
        done = true;
    };
    fetcher.Start(request, cb);
    EXPECT_FALSE(done); // never inside Start
    for (int i = 0; i < 500 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(done);
    return out;
}

TEST(NetHttpFetcher, RefusesBeforeSending) {
    App();
    HttpFetcher::SetLoopbackOnly(true);
    HttpFetcher fetcher;
    const struct {
        const char* url;
        HttpFailure failure;
    } cases[] = {
        {"http://127.0.0.1:9/x", HttpFailure::kPlainHttpRefused},
        {"ftp://127.0.0.1/x", HttpFailure::kPlainHttpRefused},
        {"https://example.com/x", HttpFailure::kHostNotAllowed},
        {"https://localhost/x", HttpFailure::kHostNotAllowed},
        {"https://alice:pw@127.0.0.1/x", HttpFailure::kBadUrl},
        {"/relative/path", HttpFailure::kBadUrl},
    };
    for (const auto& c : cases) {
        const HttpResponse r = Fetch(fetcher, c.url);
        EXPECT_EQ(int(r.failure), int(c.failure)) << c.url;
        EXPECT_EQ(r.status, 0) << c.url;
    }
}

// A failed exchange in words: only a server that was never reached is said to be unreachable;
// one that took the connection and then broke it off (or answered something unreadable) is
// said to have broken off.
TEST(NetHttpFetcher, FailureWordsTellAReachedServerFromAnUnreachedOne) {
    const struct {
        HttpFailure failure;
        bool connected;
        QNetworkReply::NetworkError native;
        const char* said;
    } cases[] = {
        {HttpFailure::kTransport, false, QNetworkReply::TimeoutError,
         "The server 127.0.0.1:8443 cannot be reached."},
        {HttpFailure::kTransport, false, QNetworkReply::ConnectionRefusedError,
         "The server 127.0.0.1:8443 refused the connection."},
        {HttpFailure::kTransport, true, QNetworkReply::RemoteHostClosedError,
         "The connection to the server 127.0.0.1:8443 broke off before the exchange was "
         "complete."},
        {HttpFailure::kTransport, true, QNetworkReply::ProtocolFailure,
         "The connection to the server 127.0.0.1:8443 broke off before the exchange was "
         "complete."},
        {HttpFailure::kHttpStatus, true, QNetworkReply::InternalServerError,
         "The server 127.0.0.1:8443 answered with HTTP status 500."},
    };
    for (const auto& c : cases) {
        HttpResponse r;
        r.failure = c.failure;
        r.connected = c.connected;
        r.nativeCode = int(c.native);
        r.status = c.failure == HttpFailure::kHttpStatus ? 500 : 0;
        r.url = "https://127.0.0.1:8443/dav/x";
        EXPECT_EQ(HttpFailureText(r), c.said) << int(c.native);
    }
}

TEST(NetHttpFetcher, NothingIsReportedAfterStop) {
    App();
    HttpFetcher fetcher;
    bool reported = false;
    HttpFetcher::Callbacks cb;
    cb.done = [&](const HttpResponse&) { reported = true; };
    HttpRequest request;
    request.url = "http://127.0.0.1/refused-later";
    fetcher.Start(request, cb);
    fetcher.Stop();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(reported);
}

TEST(NetServiceSettings, UrlsAreSettingsEmptyByDefault) {
    MemoryUserDefaults defaults;
    ServiceSettings settings(defaults);
    {
        ConsoleCapture capture;
        EXPECT_EQ(settings.ServiceUrl(kCSIDiskServerURL), "");
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_NE(capture.Lines()[0].find("\"kCSIDiskServerURL\""), std::string::npos);
    }
    defaults.Set(kCSIDiskServerURL, PropertyValue("https://user@dav.example:8443/root"));
    EXPECT_EQ(settings.ReachabilityHost(kCSIDiskServerURL), "dav.example");
    defaults.Set(std::string(kCSIDiskServerURL) + kNetReachabilityHostSuffix,
                 PropertyValue("probe.example"));
    EXPECT_EQ(settings.ReachabilityHost(kCSIDiskServerURL), "probe.example");
}

} // namespace

namespace {

// Run by sync.secret_service_peer inside its own D-Bus session with gnome-keyring-daemon
// (run-with-keyring.sh); anywhere else there is no keyring to talk to.
TEST(SecretServiceKeyring, StoresFindsAndRemovesPasswords) {
    if (std::getenv("OSTX_EXPECT_SECRET_SERVICE") == nullptr)
        GTEST_SKIP() << "runs under sync.secret_service_peer";
    testsupport::ScopedDir dir;
    std::unique_ptr<CredentialStore> store = OpenCredentialStore(dir / "sealed");
    ASSERT_NE(store, nullptr);
    ASSERT_STREQ(store->Kind(), "secret-service");
    InstallConsoleRedaction();
    ConsoleCapture console;
    ASSERT_EQ(store->Save(2, "alice", "keyring-Secret-1"), 0);
    ASSERT_EQ(store->Save(3, "alice", "keyring-Secret-2"), 0);
    ASSERT_EQ(store->Save(2, "alice", "keyring-Secret-3"), 0);
    std::string password;
    ASSERT_EQ(store->Load(2, "alice", &password), 0);
    EXPECT_EQ(password, "keyring-Secret-3");
    ASSERT_EQ(store->Load(3, "alice", &password), 0);
    EXPECT_EQ(password, "keyring-Secret-2");
    EXPECT_EQ(store->Load(2, "bob", &password), kErrMissingObject);
    ASSERT_EQ(store->Remove(2, "alice"), 0);
    EXPECT_EQ(store->Load(2, "alice", &password), kErrMissingObject);
    // Nothing went to the sealed file while the service was there, nothing to the console.
    EXPECT_FALSE(std::filesystem::exists(dir / "sealed"));
    ConsoleLog("%s %s", kLogTag, "keyring-Secret-2 logged by mistake");
    for (const std::string& line : console.Lines())
        EXPECT_EQ(line.find("keyring-Secret"), std::string::npos) << line;
}

} // namespace

} // namespace test_net_services
