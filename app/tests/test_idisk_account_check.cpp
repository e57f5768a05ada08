// The iDisk kinds' account check against a real WebDAV server: apache with mod_dav behind Basic
// authentication, started once for this test program, serving the account's folder both under
// "/dav" and as a member server lays it out. The check GETs the member's folder with
// the member name and the password; the server's answer decides, not the mere connection.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "appbase/user-defaults.h"
#include "app/sync/accounts/cs-account-preferences.h"
#include "dav-harness.h"
#include "qt-test-env.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"

namespace {

using davtest::DavServer;

struct CheckOutcome {
    bool finished = false;
    StoreErrorPtr error;
};

/// Runs one check to its end (20 s at most).
CheckOutcome RunCheck(int type, const IUserDefaults& defaults, const std::string& user,
                      const std::string& password) {
    CheckOutcome outcome;
    std::unique_ptr<ICloudAccountCheck> check = MakeWebDAVAccountCheck(type, defaults);
    if (!check)
        return outcome;
    check->Start(user, password, [&](const StoreErrorPtr& e) {
        outcome.error = e;
        outcome.finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!outcome.finished && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return outcome;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The access log once it holds `line` (the server writes it after answering), or as it is
/// after two seconds.
std::string LogWith(const std::string& path, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string log = ReadAll(path);
    while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = ReadAll(path);
    }
    return log;
}

TEST(IDiskAccountCheckApachePeer, RightPasswordPassesWrongOnesAndMissingFoldersFail) {
    app_test::EnsureQtApp();
    HttpFetcher::SetLoopbackOnly(true);
    DavServer* server = DavServer::Get(DavServer::kApache);
    ASSERT_NE(server, nullptr) << DavServer::Failure();
    MemoryUserDefaults defaults;
    defaults.Set(kNetExtraCACertificatesFile, PropertyValue(server->CaFile()));

    const std::string right = davtest::kPassword;
    const std::string publicFolder = server->DavFolder() + "/" + davtest::kUser + "/Public";
    std::filesystem::create_directories(publicFolder);
    server->Adopt(publicFolder);

    const struct {
        int type;
        const char* server; // the server URL's path
        const char* user;
        std::string password;
        int status;       // the GET's final answer
        int error;        // -1: the check passes
        const char* path; // what the server was asked for
    } cases[] = {
        {kCSAccountIDisk, "/dav/", "alice", right, 200, -1, "/dav/alice"},
        {kCSAccountIDisk, "/dav", "alice", right, 200, -1, "/dav/alice"},
        // The member mail domain is not part of the login, in either case.
        {kCSAccountIDisk, "/dav", "alice@ME.com", right, 200, -1, "/dav/alice"},
        {kCSAccountIDisk, "/dav", "alice@mac.com", right, 200, -1, "/dav/alice"},
        {kCSAccountIDisk, "/dav", "alice", "wrong", 401, kCSErrorAuthenticationFailed,
         "/dav/alice"},
        {kCSAccountIDisk, "/dav", "alice", "", 401, kCSErrorAuthenticationFailed, "/dav/alice"},
        {kCSAccountIDisk, "/dav", "alice", right + "x", 401, kCSErrorAuthenticationFailed,
         "/dav/alice"},
        // Someone the server does not know, with alice's password.
        {kCSAccountIDisk, "/dav", "mallory", right, 401, kCSErrorAuthenticationFailed,
         "/dav/mallory"},
        // The member layout: the server's URL, then the member name.
        {kCSAccountIDisk, "", "alice@me.com", right, 200, -1, "/alice"},
        {kCSAccountIDisk, "", "alice", "wrong", 401, kCSErrorAuthenticationFailed, "/alice"},
        // A member's public folder: "public" with no password.
        {kCSAccountPublicIDisk, "", "alice@mac.com", "", 200, -1, "/alice/Public"},
        {kCSAccountPublicIDisk, "/dav", "alice", "", 200, -1, "/dav/alice/Public"},
        {kCSAccountPublicIDisk, "", "alice", "wrong", 401, kCSErrorAuthenticationFailed,
         "/alice/Public"},
        // The credentials hold but there is no such member folder.
        {kCSAccountIDisk, "/dav/alice/nowhere", "alice", right, 404, kCSErrorConnectionFailed,
         "/dav/alice/nowhere/alice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.user + " / " +
                     (c.password == right ? "right" : "other"));
        defaults.Set(kCSIDiskServerURL, PropertyValue(server->BaseUrl() + c.server));
        std::ofstream(server->AccessLog(), std::ios::trunc).close();
        const CheckOutcome outcome = RunCheck(c.type, defaults, c.user, c.password);
        ASSERT_TRUE(outcome.finished);
        const std::string expected = "GET " + std::to_string(c.status) + " " + c.path + "\n";
        const std::string log = LogWith(server->AccessLog(), expected);
        if (c.error < 0) {
            EXPECT_EQ(outcome.error, nullptr) << outcome.error->description << "\n" << log;
        } else {
            ASSERT_NE(outcome.error, nullptr) << log;
            EXPECT_EQ(outcome.error->code, c.error) << outcome.error->description;
            ASSERT_NE(outcome.error->underlying, nullptr);
            EXPECT_EQ(outcome.error->underlying->httpStatus, c.status);
        }
        // Only GETs of the member's folder reached the server.
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        for (size_t at = 0; (at = log.find('\n', at)) != std::string::npos && at + 1 < log.size();
             ++at)
            EXPECT_EQ(log.compare(at + 1, 4, "GET "), 0) << log;
    }
}

} // namespace
