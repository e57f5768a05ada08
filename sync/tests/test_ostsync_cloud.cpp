// `ostsync cloud` as a process against apache2 mod_dav over TLS: an account added with its
// password on standard input, a full synchronisation, a download, and a python3 walk that
// compares the served folder with the cache; no password reaches the store file, the sync log
// or the program's output.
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

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Runs ostsync with the home and the loopback guard; standard input from `input`.
testsupport::RunResult Ostsync(const std::string& home, const std::vector<std::string>& args,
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

// ACCOUNT is TYPE:USER with TYPE a name or its number: both find the account (here: none, so
// the answer is "no account"); anything else is a usage error.
TEST(OstsyncCloudAccount, TypeByNameOrNumber) {
    testsupport::ScopedDir home;
    const struct {
        const char* account;
        int status;
    } cases[] = {{"idisk:someone", 1}, {"2:someone", 1},    {"public-idisk:a:b", 1},
                 {"sugarsync:x", 1},   {"disk:someone", 2}, {"2x:someone", 2},
                 {"idisk:", 2},        {"5:someone", 2},    {"someone", 2}};
    for (const auto& c : cases) {
        const testsupport::RunResult r = Ostsync(home.str(), {"log", c.account});
        EXPECT_EQ(r.status, c.status) << c.account << ": " << r.err;
        if (c.status == 1)
            EXPECT_NE(r.err.find("no account"), std::string::npos) << c.account << ": " << r.err;
    }
}

TEST(OstsyncCloudApachePeer, FullRunMatchesTheServedFolder) {
    DavServer* server = DavServer::Get(DavServer::kApache);
    ASSERT_NE(server, nullptr) << DavServer::Failure();
    const std::string served = server->DavFolder() + "/" + davtest::kUser;
    for (const char* dir : {"Docs/Sub dir", "Ünïcødé ~ folder"})
        fs::create_directories(served + "/" + dir);
    const struct {
        const char* path;
        const char* content;
    } files[] = {
        {"a b.txt", "spaces"},
        {"Docs/tilde~x.doc", "tilde"},
        {"Docs/Sub dir/deep é.txt", "deep"},
        {"Ünïcødé ~ folder/ü.txt", "unicode"},
    };
    for (const auto& f : files)
        std::ofstream(served + "/" + f.path, std::ios::binary) << f.content;
    server->Adopt(served);

    testsupport::ScopedDir home;
    std::ofstream(home / "preferences.ini")
        << "[ostrane]\nkNetExtraCACertificatesFile=" << server->CaFile() << "\n";
    const std::string account = std::string("2:") + davtest::kUser;
    testsupport::RunResult r =
        Ostsync(home.str(),
                {"add", "2", davtest::kUser, "--server", server->BaseUrl(), "--root",
                 DavServer::AccountRoot(), "--login", davtest::kUser},
                davtest::kPassword);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string console = r.out + r.err;

    r = Ostsync(home.str(), {"sync", account, "--full"});
    console += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = Ostsync(home.str(),
                {"get", account, DavServer::AccountRoot() + "/Docs/Sub dir/deep é.txt"});
    console += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Progress lines first, the cached copy's path last.
    std::string cached = r.out;
    while (!cached.empty() && cached.back() == '\n')
        cached.pop_back();
    cached = cached.substr(cached.rfind('\n') + 1);
    EXPECT_EQ(Slurp(cached), "deep")
        << r.out << r.err << testsupport::Run({"find", home.str()}).out;
    r = Ostsync(home.str(), {"ls", account, DavServer::AccountRoot() + "/Docs/"});
    console += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tilde~x.doc"), std::string::npos) << r.out;
    // The type by its name names the same account.
    const testsupport::RunResult named =
        Ostsync(home.str(), {"ls", std::string("idisk:") + davtest::kUser,
                             DavServer::AccountRoot() + "/Docs/"});
    console += named.out + named.err;
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, r.out);

    // The cache's root: the downloaded file's path less its place below the account's root.
    const std::string below = "/Docs/Sub dir/deep é.txt";
    ASSERT_GT(cached.size(), below.size());
    const std::string cacheRoot = cached.substr(0, cached.size() - below.size());
    // Every folder served is in the cache; every cached file is served with the same bytes.
    const std::string walk =
        "import os,sys\n"
        "served,cache=sys.argv[1],sys.argv[2]\n"
        "bad=[]\n"
        "for d,dirs,fs in os.walk(served):\n"
        "  for n in dirs:\n"
        "    rel=os.path.relpath(os.path.join(d,n),served)\n"
        "    if not os.path.isdir(os.path.join(cache,rel)): bad.append('missing folder '+rel)\n"
        "count=0\n"
        "for d,dirs,fs in os.walk(cache):\n"
        "  for n in fs:\n"
        "    rel=os.path.relpath(os.path.join(d,n),cache)\n"
        "    mine=open(os.path.join(d,n),'rb').read()\n"
        "    if not mine: continue\n"
        "    count+=1\n"
        "    p=os.path.join(served,rel)\n"
        "    if not os.path.isfile(p) or open(p,'rb').read()!=mine: bad.append('differs '+rel)\n"
        "print('\\n'.join(bad) if bad else 'same', count)\n"
        "sys.exit(1 if bad or count==0 else 0)\n";
    r = testsupport::Run({"/usr/bin/python3", "-c", walk, served, cacheRoot}, 30);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    r = Ostsync(home.str(), {"log", account});
    ASSERT_EQ(r.status, 0);
    std::string log = r.out;
    const std::string basic = Base64Encode(std::string(davtest::kUser) + ":" + davtest::kPassword);
    std::string store;
    for (const auto& e : fs::recursive_directory_iterator(home.path())) {
        if (e.is_regular_file() && e.path().filename().string().rfind("CSDatabase.sqlite", 0) == 0)
            store += Slurp(e.path().string());
    }
    EXPECT_FALSE(store.empty());
    for (const std::string* text : {&console, &log, &store}) {
        EXPECT_EQ(text->find(davtest::kPassword), std::string::npos);
        EXPECT_EQ(text->find(basic), std::string::npos);
    }
}
