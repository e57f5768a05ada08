// `ostsync cloud add TYPE USER` as a process: the settings screen's steps (the kind's check,
// the record, the first synchronisation, the alert) against apache2 mod_dav serving the
// account's folder as a member server does ("/alice" under the server's URL, its public
// folder for "public" with no password), and a Box account whose key setting is unset failing
// its check with nothing stored.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

/// A python3 HTTPS server on 127.0.0.1 (the throwaway CA's certificate) for one test: GET
/// (the account check) answers `getStatus`, PROPFIND (the first sync) `propfindStatus`. It ends
/// by itself after 60 s, or when the test stops it.
class ScriptedHttps {
public:
    ScriptedHttps(const std::string& dir, int getStatus, int propfindStatus) {
        std::string why;
        if (!davtest::MakeTestCA(dir, &ca, &why)) {
            failure = why;
            return;
        }
        const std::string portFile = dir + "/port";
        const std::string script =
            "import http.server,ssl,sys,threading\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "  def answer(s,code):\n"
            "    s.send_response(code);s.send_header('Content-Length','0');s.end_headers()\n"
            "  def do_GET(s): s.answer(int(sys.argv[4]))\n"
            "  def do_PROPFIND(s): s.answer(int(sys.argv[5]))\n"
            "  def log_message(s,*a): pass\n"
            "srv=http.server.HTTPServer(('127.0.0.1',0),H)\n"
            "c=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER);c.load_cert_chain(sys.argv[1],sys.argv[2])\n"
            "srv.socket=c.wrap_socket(srv.socket,server_side=True)\n"
            "open(sys.argv[3],'w').write(str(srv.server_address[1]))\n"
            "threading.Timer(60,srv.shutdown).start()\n"
            "srv.serve_forever()\n";
        const std::string get = std::to_string(getStatus), propfind = std::to_string(propfindStatus);
        std::vector<std::string> args = {"/usr/bin/python3", "-c", script,   ca.certFile,
                                         ca.keyFile,         portFile, get, propfind};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            failure = "python3 did not start";
            return;
        }
        for (int i = 0; i < 200 && port.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            port = ReadFile(portFile);
        }
        if (port.empty())
            failure = "the server gave no port";
    }
    ~ScriptedHttps() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::string BaseUrl() const { return "https://127.0.0.1:" + port; }

    davtest::TestCA ca;
    std::string port;
    std::string failure;

private:
    pid_t m_pid = -1;
};

} // namespace

// The settings screen's path says why a check or the first sync failed, and a failed first
// sync is a failure of the command, though the account stays saved.
TEST(OstsyncCloudScreenPeer, EachFailureSaysItsReasonAndAFailedFirstSyncFails) {
    testsupport::ScopedDir dir;
    const struct {
        const char* what;
        int getStatus, propfindStatus;
        bool serverSet, trusted;
        const char* title;
        const char* says; // a part of the message
        bool saved;
    } cases[] = {
        {"first sync answered 500", 200, 500, true, true, "Initial Sync Failed",
         "HTTP status 500", true},
        {"check answered 500", 500, 207, true, true, "Account Verification Failed",
         "answered with HTTP status 500.", false},
        {"check refused", 401, 207, true, true, "Account Verification Failed",
         "The username or password entered is incorrect.", false},
        {"certificate not trusted", 200, 207, true, false, "Account Verification Failed",
         "certificate is not trusted", false},
        {"no server address", 200, 207, false, true, "Account Verification Failed",
         "No server address is set", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = dir.str() + "/" + std::to_string(n++);
        fs::create_directories(sub + "/home");
        ScriptedHttps server(sub, c.getStatus, c.propfindStatus);
        ASSERT_EQ(server.failure, "");
        std::ofstream ini(sub + "/home/preferences.ini");
        ini << "[ostrane]\n";
        if (c.trusted)
            ini << "kNetExtraCACertificatesFile=" << server.ca.caFile << "\n";
        if (c.serverSet)
            ini << "kCSIDiskServerURL=" << server.BaseUrl() << "\n";
        ini.close();
        const testsupport::RunResult r = Cloud(sub + "/home", {"add", "idisk", "alice"}, "pw");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(c.title) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Verification Successful!"), std::string::npos) << r.out;
        const testsupport::RunResult listed = Cloud(sub + "/home", {"accounts"});
        EXPECT_EQ(listed.out.find("2:alice\n") != std::string::npos, c.saved) << listed.out;
    }
}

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
        // Box with no service address in the settings fails its check, saying so.
        {"box", "bob", "pw", 1, "Account Verification Failed",
         "No service address is set for Box accounts."},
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
