// `ostsync cloud add TYPE USER` as a process: the settings screen's steps (the kind's check,
// the record, the first synchronisation, the alert) against apache2 mod_dav serving the
// account's folder as a member server does ("/alice" under the server's URL, its public
// folder for "public" with no password), and a Box account whose key setting is unset failing
// its check with nothing stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dav-harness.h"
#include "sync/net/redaction.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace {

namespace fs = std::filesystem;
using davtest::DavServer;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Runs `ostsync cloud` with the home and the loopback guard; `input` on standard input.
testsupport::RunResult Cloud(const std::string& home, const std::vector<std::string>& args,
                             const std::string& input = {}) {
    std::string command =
        "printf '%s\\n' \"$1\" | OSTX_NET_LOOPBACK_ONLY=1 \"$2\" cloud --home \"$3\"";
    for (size_t i = 0; i < args.size(); ++i)
        command += " \"${" + std::to_string(i + 4) + "}\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", command, "sh", input, OSTX_OSTSYNC, home};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, 60);
}

} // namespace

TEST(OstsyncCloudScreenApachePeer, AddChecksStoresSynchronisesAndPrintsTheAlert) {
    DavServer* server = DavServer::Get(DavServer::kApache);
    ASSERT_NE(server, nullptr) << DavServer::Failure();
    const std::string served = server->DavFolder() + "/" + davtest::kUser;
    fs::create_directories(served + "/Reports");
    fs::create_directories(served + "/Public");
    std::ofstream(served + "/Public/shared.txt") << "shared";
    std::ofstream(served + "/notes.txt") << "notes";
    std::ofstream(served + "/Reports/q1.txt") << "q1";
    server->Adopt(served);

    testsupport::ScopedDir home;
    std::ofstream(home / "preferences.ini")
        << "[ostrane]\nkNetExtraCACertificatesFile=" << server->CaFile()
        << "\nkCSIDiskServerURL=" << server->BaseUrl() << "\n";
    std::string console;
    const struct {
        const char* type;
        const char* user;
        std::string password;
        int status;
        const char* title;
        const char* message;
    } adds[] = {
        // Refused by the server: the failure alert, no record.
        {"idisk", "alice@me.com", "wrong", 1, "Account Verification Failed",
         "The username or password entered is incorrect."},
        // Box with no application key in the settings fails its check the same way.
        {"box", "bob", "pw", 1, "Account Verification Failed",
         "The username or password entered is incorrect."},
        // The member name loses its mail domain; the first synchronisation runs before the
        // success alert.
        {"idisk", "alice@me.com", davtest::kPassword, 0, "Verification Successful!",
         "Your account has been successfully configured."},
        // The member's public folder, with no password.
        {"public-idisk", "alice@mac.com", "", 0, "Verification Successful!",
         "Your account has been successfully configured."},
    };
    for (const auto& a : adds) {
        SCOPED_TRACE(std::string(a.type) + " " + a.user + " " + a.password);
        const testsupport::RunResult r = Cloud(home.str(), {"add", a.type, a.user}, a.password);
        console += r.out + r.err;
        EXPECT_EQ(r.status, a.status) << r.out << r.err;
        // The alert is the output's last two lines.
        EXPECT_NE(r.out.find(std::string(a.title) + "\n" + a.message + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.compare(r.out.size() - std::string(a.message).size() - 1, std::string::npos,
                                std::string(a.message) + "\n"),
                  0)
            << r.out;
    }

    testsupport::RunResult r = Cloud(home.str(), {"accounts"});
    EXPECT_NE(r.out.find("2:alice@me.com\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3:alice@mac.com\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bob"), std::string::npos) << r.out;
    r = Cloud(home.str(), {"ls", "3:alice@mac.com"});
    console += r.out + r.err;
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tshared.txt\t"), std::string::npos) << r.out;
    // The first synchronisation brought the served folder's records.
    const std::string account = "2:alice@me.com";
    r = Cloud(home.str(), {"ls", account});
    console += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tnotes.txt\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tReports\n"), std::string::npos) << r.out;
    // A download through the stored server, root and password.
    r = Cloud(home.str(), {"get", account, DavServer::MemberRoot() + "/notes.txt"});
    console += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string cached = r.out;
    while (!cached.empty() && cached.back() == '\n')
        cached.pop_back();
    EXPECT_EQ(ReadFile(cached.substr(cached.rfind('\n') + 1)), "notes") << r.out;
    // Adding it again is refused before any check.
    r = Cloud(home.str(), {"add", "idisk", "alice@me.com"}, davtest::kPassword);
    EXPECT_EQ(r.status, 1);

    std::string store;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
        if (e.is_regular_file() && e.path().filename().string().rfind("CSDatabase.sqlite", 0) == 0)
            store += ReadFile(e.path().string());
    }
    EXPECT_FALSE(store.empty());
    const std::string basic = Base64Encode(std::string(davtest::kUser) + ":" + davtest::kPassword);
    for (const std::string* text : {&console, &store}) {
        EXPECT_EQ(text->find(davtest::kPassword), std::string::npos);
        EXPECT_EQ(text->find(basic), std::string::npos);
    }
}
