// WebDAV servers for the tests of the cloud providers, each started by the tests on 127.0.0.1
// from a configuration written into a private folder (its own server root, pid file, lock
// database and logs), bounded in time, and stopped by its pid: a throwaway CA whose server
// certificate names 127.0.0.1; apache2 with mod_ssl, mod_dav and mod_dav_fs behind Basic
// authentication; nginx with its DAV modules. A server starts once per test process.
#pragma once

#include <string>
#include <sys/types.h>

namespace davtest {

/// The account the servers know.
inline constexpr char kUser[] = "alice";
inline constexpr char kPassword[] = "s3cret-Pa55word";
/// The login of a member's public folder, with an empty password (as a member server takes it).
inline constexpr char kPublicUser[] = "public";

/// A throwaway CA and a server certificate for 127.0.0.1, made with openssl.
struct TestCA {
    std::string caFile;   ///< PEM: the CA's certificate (the extra CA file setting)
    std::string certFile; ///< PEM: the server's certificate
    std::string keyFile;  ///< PEM: the server's key
};

/// Makes a throwaway CA and a server certificate for 127.0.0.1 in `dir` with openssl.
bool MakeTestCA(const std::string& dir, TestCA* ca, std::string* why);

class DavServer {
public:
    enum Kind { kApache, kNginx };

    /// The shared server of this kind, started on first use; null (with the reason in
    /// `Failure()`) when it cannot start. Stopped at the end of the test program.
    static DavServer* Get(Kind kind);
    static const std::string& Failure();
    /// Stops every started server (the test program's end).
    static void StopAll();

    ~DavServer();
    /// "https://127.0.0.1:PORT".
    std::string BaseUrl() const;
    /// The folder served as "/dav" (the account's root is "/dav/alice").
    const std::string& DavFolder() const { return m_davFolder; }
    const std::string& CaFile() const { return m_ca.caFile; }
    const std::string& ErrorLog() const { return m_errorLog; }
    /// One line a request: "METHOD STATUS PATH".
    std::string AccessLog() const { return m_root + "/access.log"; }
    /// Gives a file or folder made in DavFolder() to the server's worker user.
    void Adopt(const std::string& path) const;
    /// Server root path of the account: "/dav/alice".
    static std::string AccountRoot() { return std::string("/dav/") + kUser; }
    /// apache only: the same folder as a member server lays it out, the server's URL then the
    /// member name: "/alice".
    static std::string MemberRoot() { return std::string("/") + kUser; }
    Kind kind() const { return m_kind; }

private:
    DavServer() = default;
    bool Start(Kind kind, std::string* why);
    void Stop();

    Kind m_kind = kApache;
    std::string m_root;
    std::string m_davFolder;
    std::string m_errorLog;
    TestCA m_ca;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace davtest
