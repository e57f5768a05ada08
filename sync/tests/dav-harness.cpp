#include "dav-harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypt-sha1.h"
#include "sync/net/redaction.h"
#include "testsupport/run.h"

extern char** environ;

namespace davtest {
namespace {

namespace fs = std::filesystem;

// Indexed by Kind. A slot is filled only after a successful start, so after a failure it stays
// null and the next Get tries again.
DavServer* g_servers[2] = {nullptr, nullptr};
// The reason of the latest failed start; a later success does not clear it.
std::string g_failure;

// Replaces the file's content. The flush comes before the result is taken, because a buffered
// write could otherwise fail in the destructor, where nobody would see it.
bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

/// A port free on 127.0.0.1 at the time of asking.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the kernel to choose one; getsockname then tells which. If
    // either call fails the result is 0.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Tries one TCP connection and drops it at once, without a TLS handshake: it shows that something
// listens, not that the certificate works.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Makes a CA and a server certificate signed by it, and fills in the paths in `ca` before any of
// the files exist. `dir` must already be there.
bool MakeCA(const std::string& dir, TestCA* ca, std::string* why) {
    ca->caFile = dir + "/ca.pem";
    ca->certFile = dir + "/server.pem";
    ca->keyFile = dir + "/server.key";
    const std::string caKey = dir + "/ca.key";
    const std::string csr = dir + "/server.csr";
    const std::string ext = dir + "/server.ext";
    // Clients that connect by address compare it with the IP entry of subjectAltName, so the
    // common name alone would not do. The entry is passed through this file when signing, since
    // the signing request does not carry it.
    if (!WriteText(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                        "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"))
        return false;
    // The order matters: the last step signs the second one's request with the first one's key.
    // -nodes leaves the keys without a passphrase, so a server can start with nobody there to type
    // one.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", caKey, "-out", ca->caFile, "-days", "2", "-subj",
         "/CN=Ostrane test CA"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", ca->keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", ca->caFile, "-CAkey", caKey,
         "-CAcreateserial", "-out", ca->certFile, "-days", "2", "-extfile", ext},
    };
    for (const auto& step : steps) {
        const testsupport::RunResult r = testsupport::Run(step, 30);
        if (r.status != 0) {
            *why = "openssl failed: " + r.err;
            return false;
        }
    }
    return true;
}

/// "{SHA}" password line of an htpasswd file (apache and nginx both read it).
std::string HtpasswdLine(const std::string& user, const std::string& password) {
    // A SHA-1 digest is 20 bytes, which Base64 turns into 28 characters after the {SHA} mark.
    uint8_t digest[20];
    CSHA1 sha;
    sha.Reset();
    sha.Update(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    sha.Final();
    sha.GetHash(digest);
    return user + ":{SHA}" +
           Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) +
           "\n";
}

/// Hands a tree to the server's worker user (apache refuses to serve as root).
void GiveTo(const std::string& path, uid_t uid, gid_t gid) {
    // lchown changes a symbolic link itself, never the file it points to. When the top cannot be
    // handed over, the tree below is left alone.
    if (::lchown(path.c_str(), uid, gid) != 0)
        return;
    std::error_code ec;
    // The error_code forms keep a failing walk from throwing; it just ends early.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        (void)::lchown(it->path().c_str(), uid, gid);
    }
}

// Builds a complete configuration with every writable path under `root`, so the system's own
// apache setup is neither read nor touched.
std::string ApacheConfig(const std::string& root, int port, const TestCA& ca, bool asRoot) {
    const std::string mods = "/usr/lib/apache2/modules/";
    std::string c;
    c += "ServerRoot \"" + root + "\"\n";
    c += "ServerName 127.0.0.1\n";
    c += "Listen 127.0.0.1:" + std::to_string(port) + "\n";
    c += "PidFile \"" + root + "/apache.pid\"\n";
    c += "DefaultRuntimeDir \"" + root + "/run\"\n";
    c += "Mutex file:" + root + "/run default\n";
    c += "ErrorLog \"" + root + "/error.log\"\n";
    c += "LogLevel warn\n";
    // Every request's method, status and path, so that tests count what was sent.
    c += "CustomLog \"" + root + "/access.log\" \"%m %>s %U\"\n";
    for (const char* m :
         {"mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user", "dav",
          "dav_fs", "ssl", "socache_shmcb", "rewrite", "dir", "autoindex", "alias"}) {
        // For "dav" this gives: LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so
        c += std::string("LoadModule ") + m + "_module " + mods + "mod_" + m + ".so\n";
    }
    if (asRoot)
        c += "User www-data\nGroup www-data\n";
    // The numbers must agree: 1 process times 8 threads gives the 8 request workers.
    c += "StartServers 1\nServerLimit 1\nThreadsPerChild 8\nMaxRequestWorkers 8\n";
    c += "Timeout 20\nKeepAliveTimeout 5\n";
    c += "SSLEngine on\n";
    c += "SSLCertificateFile \"" + ca.certFile + "\"\n";
    c += "SSLCertificateKeyFile \"" + ca.keyFile + "\"\n";
    c += "SSLSessionCache \"shmcb:" + root + "/run/ssl_scache(512000)\"\n";
    c += "DocumentRoot \"" + root + "/www\"\n";
    // The workers create the lock database here, which is why Start gives them the lock folder.
    c += "DavLockDB \"" + root + "/lock/DavLock\"\n";
    c += "<Directory \"" + root + "/www\">\n  Require all granted\n</Directory>\n";
    // A GET of a folder answers its listing, as WebDAV servers that users browse do (mod_dav
    // leaves a collection's GET to the core, which answers 404 without an index). No redirect
    // adds the slash: "/dav/alice" is listed as it is, and a PROPFIND is never redirected.
    // The account's folder is served twice: as "/dav/alice" and, laid out as a member server
    // is (the server's URL, then the member name), as "/alice".
    const std::string davRules = "  Dav On\n  Options +Indexes\n  DirectorySlash Off\n"
                                 "  AuthType Basic\n  AuthName \"dav\"\n"
                                 "  AuthBasicProvider file\n  AuthUserFile \"" +
                                 root + "/htpasswd\"\n  Require valid-user\n";
    c += "<Location \"/dav\">\n" + davRules + "</Location>\n";
    c += "Alias \"/" + std::string(kUser) + "\" \"" + root + "/www/dav/" + kUser + "\"\n";
    c += "<Location \"/" + std::string(kUser) + "\">\n" + davRules + "</Location>\n";
    // A path the server answers with 400, as it does a request it cannot read.
    c += "RewriteEngine On\nRewriteRule \"^/dav/" + std::string(kUser) +
         "/bad-request\" - [R=400]\n";
    // A folder the account may read but not change.
    c += "<Location \"/dav/" + std::string(kUser) +
         "/readonly\">\n"
         "  <LimitExcept GET PROPFIND OPTIONS>\n    Require all denied\n  </LimitExcept>\n"
         "</Location>\n";
    return c;
}

// The nginx counterpart of ApacheConfig. The extra module is loaded for PROPFIND and OPTIONS,
// which nginx's own dav module does not handle.
std::string NginxConfig(const std::string& root, int port, const TestCA& ca, bool asRoot) {
    std::string c;
    c += "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n";
    // Without "daemon off" nginx would fork and the spawned process would exit, which Start would
    // take for a failed start.
    c += "daemon off;\nworker_processes 1;\n";
    if (asRoot)
        c += "user www-data www-data;\n";
    c += "pid " + root + "/nginx.pid;\n";
    c += "error_log " + root + "/error.log warn;\n";
    c += "events { worker_connections 64; }\n";
    // The same order as apache's log (method, status, path), so tests can read both alike.
    c += "http {\n  log_format brief '$request_method $status $uri';\n";
    c += "  access_log " + root + "/access.log brief;\n";
    // The built-in defaults for these folders are often writable by root only, and nginx would
    // refuse to start for an ordinary user.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c += std::string("  ") + t + "_temp_path " + root + "/tmp/" + t + ";\n";
    c += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n";
    c += "    ssl_certificate " + ca.certFile + ";\n    ssl_certificate_key " + ca.keyFile + ";\n";
    c += "    root " + root + "/www;\n";
    // A PUT into a missing folder creates the folders on the way, and a body size of 0 switches
    // the upload limit off.
    c += "    location /dav/ {\n      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
         "      dav_ext_methods PROPFIND OPTIONS;\n      create_full_put_path on;\n"
         "      client_max_body_size 0;\n"
         "      auth_basic \"dav\";\n      auth_basic_user_file " +
         root + "/htpasswd;\n    }\n";
    c += "  }\n}\n";
    return c;
}

/// Stops every server when the test program ends.
class StopServers : public ::testing::Environment {
public:
    void TearDown() override { DavServer::StopAll(); }
};
// Registered during static initialization, since GoogleTest wants environments added before the
// tests run. GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const g_stopServers =
    ::testing::AddGlobalTestEnvironment(new StopServers);

} // namespace

// Returns null when the start fails. Deleting the failed server also removes its folder with the
// logs, so the reason is copied to g_failure first.
DavServer* DavServer::Get(Kind kind) {
    if (g_servers[kind] != nullptr)
        return g_servers[kind];
    auto* server = new DavServer;
    std::string why;
    if (!server->Start(kind, &why)) {
        g_failure = why;
        delete server;
        return nullptr;
    }
    g_servers[kind] = server;
    return server;
}

const std::string& DavServer::Failure() {
    return g_failure;
}

void DavServer::StopAll() {
    // Taken by reference so that the slot itself is cleared: a second call then does nothing, and
    // a later Get starts a new server.
    for (DavServer*& s : g_servers) {
        delete s;
        s = nullptr;
    }
}

DavServer::~DavServer() {
    // The server stops before its folder is removed, so that it cannot write there meanwhile. The
    // folder name is empty if none could be created.
    Stop();
    std::error_code ec;
    if (!m_root.empty())
        fs::remove_all(m_root, ec);
}

// Files a test creates as root would belong to root, and the www-data workers could not change
// them. Without root the server runs as the test's own user and nothing needs handing over.
void DavServer::Adopt(const std::string& path) const {
    if (::geteuid() != 0)
        return;
    if (const passwd* www = ::getpwnam("www-data"))
        GiveTo(path, www->pw_uid, www->pw_gid);
}

std::string DavServer::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

bool MakeTestCA(const std::string& dir, TestCA* ca, std::string* why) {
    return MakeCA(dir, ca, why);
}

bool DavServer::Start(Kind kind, std::string* why) {
    m_kind = kind;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/ostx-dav-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        *why = "no temporary folder";
        return false;
    }
    // mkdtemp makes the folder with mode 0700; the wider mode lets workers of another user get
    // through to the files below.
    m_root = tmpl;
    ::chmod(m_root.c_str(), 0755);
    for (const char* sub : {"run", "lock", "www", "tmp", "ca"})
        fs::create_directories(m_root + "/" + sub);
    m_davFolder = m_root + "/www/dav";
    fs::create_directories(m_davFolder + "/" + kUser);
    m_errorLog = m_root + "/error.log";
    if (!MakeCA(m_root + "/ca", &m_ca, why))
        return false;
    if (!WriteText(m_root + "/htpasswd",
                   HtpasswdLine(kUser, kPassword) + HtpasswdLine(kPublicUser, "")))
        return false;
    const bool asRoot = ::geteuid() == 0;
    // Ownership is handed over only now, after the certificates and the password file exist,
    // because GiveTo reaches just what is already there.
    if (asRoot) {
        const passwd* www = ::getpwnam("www-data");
        if (www == nullptr) {
            *why = "no www-data user";
            return false;
        }
        for (const char* sub : {"/www", "/lock", "/tmp"})
            GiveTo(m_root + sub, www->pw_uid, www->pw_gid);
        // The workers read the password file and (nginx) the key after dropping privileges.
        GiveTo(m_root + "/htpasswd", www->pw_uid, www->pw_gid);
        GiveTo(m_root + "/ca", www->pw_uid, www->pw_gid);
    }
    m_port = FreePort();
    std::vector<std::string> argv;
    const std::string conf = m_root + (kind == kApache ? "/apache.conf" : "/nginx.conf");
    if (kind == kApache) {
        WriteText(conf, ApacheConfig(m_root, m_port, m_ca, asRoot));
        // FOREGROUND keeps apache from detaching, so that m_pid remains the process to watch and
        // signal.
        argv = {"/usr/sbin/apache2", "-f", conf, "-DFOREGROUND"};
    } else {
        WriteText(conf, NginxConfig(m_root, m_port, m_ca, asRoot));
        // -e names the error log used before the configuration is read; the built-in path may not
        // be writable.
        argv = {"/usr/sbin/nginx", "-p", m_root, "-e", m_errorLog, "-c", conf};
    }
    // These pointers lead into the strings of argv, which must not change until the spawn is done.
    // The list ends with a null, as posix_spawn expects.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = m_root + "/console.log";
    // Standard output goes to the file first, then standard error is made a copy of it; the other
    // way round, errors would miss the log.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid. Stop can then signal the workers
    // too without hitting the test program.
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&m_pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        m_pid = -1;
        *why = std::string("cannot start ") + args[0];
        return false;
    }
    // Up to ten seconds for the port to accept.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the port, so a server that dies on a bad configuration is reported at
        // once instead of after ten seconds. This waitpid also reaps it, and the pid must be
        // forgotten because the system may reuse it.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // Both logs are quoted, since errors met before the error log opens go to the console.
            std::ifstream log(out);
            std::ifstream err(m_errorLog);
            *why = std::string(argv[0]) +
                   " ended at start: " + std::string(std::istreambuf_iterator<char>(log), {}) +
                   std::string(std::istreambuf_iterator<char>(err), {});
            return false;
        }
        if (Accepts(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = std::string(argv[0]) + " did not listen within 10 s";
    // The process still runs here but never listened, so it has to be ended.
    Stop();
    return false;
}

void DavServer::Stop() {
    // More than a shortcut: with a pid of 0 the kill below would signal the test program's own
    // group, and with -1 it would aim at process 1.
    if (m_pid <= 0)
        return;
    // The server's whole process group (its workers), by the group of the pid we started.
    ::kill(-m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // 0 means still running. The loop ends when the child is reaped or when waitpid fails.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        // After five seconds the group is killed outright, and the blocking wait then collects the
        // child so that no zombie stays.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Makes a second Stop harmless, as when the destructor follows a start that timed out.
    m_pid = -1;
}

} // namespace davtest
