// The WebDAV provider against real servers over TLS on 127.0.0.1: apache2 with mod_dav (ETags
// on every resource) and nginx with its DAV modules (listings without ETags). Each server
// starts once for the test program; the steps of a test build on each other, as a user's
// runs do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "dav-harness.h"
#include "sync/cloud/providers/webdav-multistatus.h"
#include "sync/cloud/providers/webdav-provider.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "webdav-fixture.h"

using namespace davtest;
namespace fs = std::filesystem;

namespace {

const bool kGuarded = (HttpFetcher::SetLoopbackOnly(true), InstallConsoleRedaction(), true);

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// Lines of the server's access log from line `from` on.
std::vector<std::string> LogLines(const DavServer& server, size_t from = 0) {
    std::istringstream in(ReadAll(server.AccessLog()));
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i) {
        if (i >= from)
            lines.push_back(line);
    }
    return lines;
}

/// LogLines once the log has stopped growing: a server writes a request's line after its reply,
/// so the last line may still be on its way when the client has its answer.
std::vector<std::string> SettledLogLines(const DavServer& server, size_t from = 0) {
    std::vector<std::string> lines = LogLines(server, from);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> again = LogLines(server, from);
        if (again.size() == lines.size())
            break;
        lines = std::move(again);
    }
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

/// One account against one server, with the provider, its store and its settings.
struct Session {
    explicit Session(DavServer& server, std::string user = kUser, std::string password = kPassword,
                     int type = kCSAccountIDisk, std::string root = DavServer::AccountRoot()) {
        App();
        account = std::make_shared<CSAccount>();
        account->username = user;
        account->type = type;
        account->setAttribute(kCSWebDAVRootFolderKey, root);
        account->setAttribute(kCSWebDAVLoginUsernameKey, std::string(kUser));
        defaults.Set(kCSIDiskServerURL, PropertyValue(server.BaseUrl()));
        defaults.Set(kNetExtraCACertificatesFile, PropertyValue(server.CaFile()));
        credentials = MakeSealedFileStore(dir / "secrets");
        EXPECT_EQ(credentials->Save(type, user, password), 0);
        store = std::make_unique<RecordingStore>(account);
        WebDAVProviderServices services;
        services.db = store.get();
        services.scheduler = &scheduler;
        services.defaults = &defaults;
        services.credentials = credentials.get();
        services.cachePath = [this](const CSFile& f) { return cacheFiles[f.name]; };
        provider = MakeWebDAVProvider(account, services);
        provider->setDelegate(store.get());
    }

    bool Walk() {
        store->Reset();
        store->TouchAll();
        provider->refresh();
        return davtest::RunUntil(scheduler, [&] { return store->finished; });
    }
    bool Wait() {
        return davtest::RunUntil(scheduler, [&] { return store->finished; });
    }
    CSFileRef File(const std::string& id) { return store->fileWithId(*account, id); }
    CSFolderRef Folder(const std::string& id) { return store->folderWithId(*account, id); }

    testsupport::ScopedDir dir;
    ManualScheduler scheduler;
    MemoryUserDefaults defaults;
    CSAccountRef account;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<CSDataProvider> provider;
    std::map<std::string, std::string> cacheFiles; // file name -> cached copy
};

const std::string kRoot = std::string("/dav/") + kUser;

/// The tree the tests start from: names with spaces, "~", "%" and non-ASCII letters.
struct Seed {
    const char* path; // below the account's root; a trailing "/" makes a folder
    const char* content;
};
const Seed kTree[] = {
    {"a b.txt", "spaces in the name"},
    {"tilde~x.doc", "tilde"},
    {"Ünïcødé ✓.txt", "non-ASCII name"},
    {"100% sure.txt", "percent sign"},
    {"Docs/", nullptr},
    {"Docs/Sub dir/", nullptr},
    {"Docs/Sub dir/deep.txt", "two levels down"},
    {"readonly/", nullptr},
    {"readonly/look.txt", "read but not write"},
};

void MakeTree(const DavServer& server) {
    const std::string root = server.DavFolder() + "/" + kUser;
    for (const Seed& s : kTree) {
        const std::string path = root + "/" + s.path;
        if (s.content == nullptr)
            fs::create_directories(path);
        else
            WriteFile(path, s.content);
    }
    server.Adopt(root);
}

/// What a python3 walk of the served folder finds: "path size" per file and "path/" per folder,
/// paths below the account's root, sorted.
std::set<std::string> PythonWalk(const DavServer& server) {
    const std::string script =
        "import os,sys\n"
        "root=sys.argv[1]\n"
        "for d,dirs,files in os.walk(root):\n"
        "  rel=os.path.relpath(d,root)\n"
        "  for n in dirs: print(os.path.normpath(os.path.join(rel,n))+'/')\n"
        "  for n in files: "
        "print(os.path.normpath(os.path.join(rel,n)),os.path.getsize(os.path.join(d,n)))\n";
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", script, server.DavFolder() + "/" + kUser}, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        out.insert(line);
    return out;
}

/// The same from the records the provider reported (those seen in the last walk).
std::set<std::string> RecordedTree(const Session& s) {
    std::set<std::string> out;
    for (const auto& [id, item] : s.store->items) {
        if (item->touched)
            continue;
        std::string rel = id.substr(kRoot.size() + 1);
        if (item->IsFolder()) {
            out.insert(std::string(TrimTrailingSlash(rel)) + "/");
        } else {
            out.insert(rel + " " + std::to_string(std::static_pointer_cast<CSFile>(item)->size));
        }
    }
    return out;
}

/// With OSTX_DAV_SEED_DIR set, keeps the server's listing of the account's root there (the
/// multistatus fuzz target's seeds come from it).
void KeepListingAsSeed(Session& s, const DavServer& server, const char* name) {
    const char* dir = std::getenv("OSTX_DAV_SEED_DIR");
    if (dir == nullptr)
        return;
    DavClient dav(s.scheduler, server.BaseUrl(), server.CaFile());
    std::string body;
    dav.Send("PROPFIND", EncodeDavPath(kRoot + "/"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
             "<D:lockdiscovery/><D:resourcetype/><D:getlastmodified/><D:getcontentlength/>"
             "<D:getetag/></D:prop></D:propfind>",
             {{"Depth", "1"}}, &body);
    WriteFile(std::string(dir) + "/" + name, body);
}

DavServer* Server(DavServer::Kind kind) {
    DavServer* server = DavServer::Get(kind);
    EXPECT_NE(server, nullptr) << DavServer::Failure();
    return server;
}

} // namespace

TEST(WebDavApachePeer, ProviderAgainstModDavOverTls) {
    ConsoleCapture console;
    DavServer* server = Server(DavServer::kApache);
    ASSERT_NE(server, nullptr);
    MakeTree(*server);
    // apache gives a resource changed within the current second a weak ETag, which changes
    // once the second is past: the tree settles first, so the second walk finds it unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Session s(*server);

    // A whole walk reports every item once, under its decoded path, with its folder as parent.
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr) << s.store->error->description;
    EXPECT_FALSE(s.store->wasCancelled);
    ASSERT_FALSE(s.store->refreshing.empty());
    EXPECT_EQ(s.store->refreshing.front(), "Root Folder");
    EXPECT_EQ(PythonWalk(*server), RecordedTree(s));
    const CSFileRef unicode = s.File(kRoot + "/Ünïcødé ✓.txt");
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(unicode->name, "Ünïcødé ✓.txt");
    EXPECT_EQ(unicode->parent, nullptr);
    const CSFileRef deep = s.File(kRoot + "/Docs/Sub dir/deep.txt");
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(deep->parent, nullptr);
    EXPECT_EQ(deep->parent->itemId, kRoot + "/Docs/Sub dir/");
    for (const CSItemDescription& d : s.store->descriptions) {
        EXPECT_EQ(d.at(kCSObjectPermissionsKey).AsInt(), 2) << d.at(kCSObjectIdKey).AsString();
        EXPECT_TRUE(d.count(kCSObjectModifiedDateKey)) << d.at(kCSObjectIdKey).AsString();
    }
    EXPECT_TRUE(s.Folder(kRoot + "/Docs/")->attributeForKey(kCSWebDAVFOlderETag).IsString());

    // Unchanged: one PROPFIND a folder, every item reported again (a folder's ETag is not
    // taken to mean unchanged contents), nothing lost.
    const size_t everyItem = s.store->detected.size();
    size_t logAt = SettledLogLines(*server).size();
    s.store->Reset();
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr);
    std::vector<std::string> sent = SettledLogLines(*server, logAt);
    EXPECT_EQ(Count(sent, "PROPFIND 207"), 4u); // root, Docs, Docs/Sub dir, readonly
    EXPECT_EQ(s.store->detected.size(), everyItem);
    EXPECT_EQ(PythonWalk(*server), RecordedTree(s));

    // A file edited in place on the server's disk leaves its folder's ETag as it was; the next
    // walk still reports the file with its new size and tag.
    const std::string deepOnDisk = server->DavFolder() + "/" + kUser + "/Docs/Sub dir/deep.txt";
    const std::string folderTag =
        s.Folder(kRoot + "/Docs/Sub dir/")->attributeForKey(kCSWebDAVFOlderETag).AsString();
    std::string oldTag;
    for (const CSItemDescription& d : s.store->descriptions)
        if (d.at(kCSObjectIdKey).AsString() == kRoot + "/Docs/Sub dir/deep.txt")
            oldTag = d.count(kCSObjectETagKey) ? d.at(kCSObjectETagKey).AsString() : "";
    std::ofstream(deepOnDisk, std::ios::binary | std::ios::app) << " and more";
    s.store->Reset();
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr);
    EXPECT_EQ(s.Folder(kRoot + "/Docs/Sub dir/")->attributeForKey(kCSWebDAVFOlderETag).AsString(),
              folderTag);
    bool seen = false;
    for (const CSItemDescription& d : s.store->descriptions) {
        if (d.at(kCSObjectIdKey).AsString() != kRoot + "/Docs/Sub dir/deep.txt")
            continue;
        seen = true;
        EXPECT_EQ(uint64_t(d.at(kCSObjectSizeKey).AsInt()), fs::file_size(deepOnDisk));
        if (!oldTag.empty())
            EXPECT_NE(d.at(kCSObjectETagKey).AsString(), oldTag);
    }
    EXPECT_TRUE(seen);

    // Download: the bytes as on disk, with progress.
    s.store->Reset();
    s.provider->downloadFile(s.File(kRoot + "/a b.txt"));
    ASSERT_TRUE(s.Wait());
    EXPECT_TRUE(s.store->complete);
    EXPECT_EQ(s.store->error, nullptr);
    EXPECT_EQ(s.store->data, "spaces in the name");

    // Upload a new file into a folder, then update it: id and date come from the server.
    auto fresh = std::make_shared<CSFile>();
    fresh->name = "new ü~ file.txt";
    fresh->parent = s.Folder(kRoot + "/Docs/");
    s.cacheFiles[fresh->name] = s.dir / "upload";
    WriteFile(s.dir / "upload", "first version");
    s.store->Reset();
    s.provider->uploadFile(fresh);
    ASSERT_TRUE(s.Wait());
    ASSERT_EQ(s.store->error, nullptr) << s.store->error->description;
    EXPECT_EQ(fresh->itemId, kRoot + "/Docs/new ü~ file.txt");
    EXPECT_NE(fresh->modifiedDate, FileDate{});
    const std::string onDisk = server->DavFolder() + "/" + kUser + "/Docs/new ü~ file.txt";
    EXPECT_EQ(ReadAll(onDisk), "first version");
    WriteFile(s.dir / "upload", "second, longer version");
    s.store->Reset();
    s.provider->updateFile(fresh);
    ASSERT_TRUE(s.Wait());
    ASSERT_EQ(s.store->error, nullptr);
    EXPECT_EQ(ReadAll(onDisk), "second, longer version");

    // Changes behind the provider's back through WebDAV: PUT, MOVE, DELETE; all detected.
    DavClient dav(s.scheduler, server->BaseUrl(), server->CaFile());
    EXPECT_EQ(dav.Send("PUT", EncodeDavPath(kRoot + "/Docs/Sub dir/deep.txt"), "changed behind"),
              204);
    EXPECT_EQ(
        dav.Send("MOVE", EncodeDavPath(kRoot + "/a b.txt"), {},
                 {{"Destination", server->BaseUrl() + EncodeDavPath(kRoot + "/Docs/moved.txt")}}),
        201);
    EXPECT_EQ(dav.Send("DELETE", EncodeDavPath(kRoot + "/tilde~x.doc")), 204);
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr);
    EXPECT_TRUE(s.File(kRoot + "/a b.txt")->touched);
    EXPECT_TRUE(s.File(kRoot + "/tilde~x.doc")->touched);
    ASSERT_NE(s.File(kRoot + "/Docs/moved.txt"), nullptr);
    EXPECT_FALSE(s.File(kRoot + "/Docs/moved.txt")->touched);
    EXPECT_EQ(s.File(kRoot + "/Docs/Sub dir/deep.txt")->size, 14u);
    s.store->items.erase(kRoot + "/a b.txt");
    s.store->items.erase(kRoot + "/tilde~x.doc");
    EXPECT_EQ(PythonWalk(*server), RecordedTree(s));

    KeepListingAsSeed(s, *server, "apache-listing.xml");

    // A location that refuses writes: code 3.
    auto refused = std::make_shared<CSFile>();
    refused->name = "not here.txt";
    refused->parent = s.Folder(kRoot + "/readonly/");
    s.cacheFiles[refused->name] = s.dir / "upload";
    s.store->Reset();
    s.provider->uploadFile(refused);
    ASSERT_TRUE(s.Wait());
    EXPECT_EQ(s.store->Code(), kCSErrorNoPermission);
    EXPECT_FALSE(fs::exists(server->DavFolder() + "/" + kUser + "/readonly/not here.txt"));

    // A file LOCKed by someone else: listed read-only, and an update is refused with code 3.
    const std::string lockBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope>"
        "<D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>someone else"
        "</D:owner></D:lockinfo>";
    EXPECT_EQ(dav.Send("LOCK", EncodeDavPath(fresh->itemId), lockBody,
                       {{"Timeout", "Second-600"}, {"Content-Type", "application/xml"}}),
              200);
    // (Taking a lock changes no folder's ETag: the folder is listed afresh here.)
    s.Folder(kRoot + "/Docs/")->setAttribute(kCSWebDAVFOlderETag, std::nullopt);
    s.store->Reset();
    s.provider->refreshFolder(s.Folder(kRoot + "/Docs/"));
    ASSERT_TRUE(s.Wait());
    ASSERT_EQ(s.store->error, nullptr);
    bool sawLocked = false;
    for (const CSItemDescription& d : s.store->descriptions) {
        const bool locked = d.at(kCSObjectIdKey).AsString() == fresh->itemId;
        sawLocked = sawLocked || locked;
        EXPECT_EQ(d.at(kCSObjectPermissionsKey).AsInt(), locked ? 0 : 2);
    }
    EXPECT_TRUE(sawLocked);
    s.store->Reset();
    s.provider->updateFile(fresh);
    ASSERT_TRUE(s.Wait());
    EXPECT_EQ(s.store->Code(), kCSErrorNoPermission);
    EXPECT_EQ(ReadAll(onDisk), "second, longer version");

    // A request the server cannot read (400) is a failed connection, not a vanished folder.
    auto odd = std::make_shared<CSFolder>();
    odd->itemId = kRoot + "/bad-request/";
    s.store->Reset();
    s.provider->refreshFolder(odd);
    ASSERT_TRUE(s.Wait());
    ASSERT_NE(s.store->error, nullptr);
    EXPECT_EQ(s.store->error->underlying->httpStatus, 400);
    EXPECT_EQ(s.store->Code(), kCSErrorConnectionFailed);

    // A public account reports everything read-only.
    Session pub(*server, "public-viewer", kPassword, kCSAccountPublicIDisk);
    pub.store->Reset();
    pub.provider->refreshFolder(nullptr);
    ASSERT_TRUE(pub.Wait());
    ASSERT_EQ(pub.store->error, nullptr);
    ASSERT_FALSE(pub.store->descriptions.empty());
    for (const CSItemDescription& d : pub.store->descriptions)
        EXPECT_EQ(d.at(kCSObjectPermissionsKey).AsInt(), 0);

    // A wrong password: one challenge answered, the second ends the walk with code 1.
    Session wrong(*server, "mallory", "not-the-password");
    logAt = SettledLogLines(*server).size();
    ASSERT_TRUE(wrong.Walk());
    EXPECT_EQ(wrong.store->Code(), kCSErrorAuthenticationFailed);
    sent = SettledLogLines(*server, logAt);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(Count(sent, "PROPFIND 401"), sent.size());

    // A plain-http server: refused before anything is sent.
    Session plain(*server);
    plain.account->setAttribute(kCSWebDAVServerValueKey,
                                "http://127.0.0.1:" + server->BaseUrl().substr(20));
    logAt = SettledLogLines(*server).size();
    ASSERT_TRUE(plain.Walk());
    EXPECT_EQ(plain.store->Code(), kCSErrorConnectionFailed);
    EXPECT_EQ(SettledLogLines(*server, logAt).size(), 0u);

    // A detection answered false stops the walk as cancelled, without an error.
    s.store->stopAfter = 2;
    ASSERT_TRUE(s.Walk());
    EXPECT_TRUE(s.store->wasCancelled);
    EXPECT_EQ(s.store->error, nullptr);
    EXPECT_EQ(s.store->detected.size(), 2u);
    s.store->stopAfter = -1;

    // A reply body over 32 MiB fails (downloads apart), refused as soon as its length is known.
    const std::string bigPath = server->DavFolder() + "/" + kUser + "/big.bin";
    fs::resize_file((WriteFile(bigPath, "x"), bigPath), kHttpMaxReplyBytes + 1);
    server->Adopt(bigPath);
    {
        HttpRequest request;
        request.url = server->BaseUrl() + kRoot + "/big.bin";
        request.user = kUser;
        request.password = kPassword;
        HttpResponse response;
        bool done = false;
        HttpFetcher::Callbacks cb;
        cb.done = [&](const HttpResponse& r) {
            response = r;
            done = true;
        };
        dav.fetcher().Start(request, cb);
        ASSERT_TRUE(davtest::RunUntil(
            s.scheduler, [&] { return done; }, 60));
        EXPECT_EQ(int(response.failure), int(HttpFailure::kTooLarge));
        EXPECT_LE(response.body.size(), kHttpMaxReplyBytes);
    }
    fs::remove(bigPath);

    // A walk past 64 folders deep fails as an unreadable reply instead of going on.
    std::string deepPath = server->DavFolder() + "/deep";
    for (int i = 0; i <= kWebDAVMaxFolderDepth; ++i)
        deepPath += "/d";
    fs::create_directories(deepPath);
    server->Adopt(server->DavFolder() + "/deep");
    Session nested(*server, kUser, kPassword, kCSAccountIDisk, "/dav/deep");
    ASSERT_TRUE(nested.Walk());
    EXPECT_EQ(nested.store->Code(), kCSErrorUnreadableReply);
    // Folders down to 64 levels are listed; the 65th is reported, then not entered.
    EXPECT_EQ(nested.store->detected.size(), size_t(kWebDAVMaxFolderDepth) + 1);

    // No password or Basic credential reached the console, the URLs with user information
    // included.
    ConsoleLog("%s probe https://alice:%s@127.0.0.1/x?token=1", kLogTag, kPassword);
    const std::string basic = Base64Encode(std::string(kUser) + ":" + kPassword);
    bool sawProbe = false;
    for (const std::string& line : console.Lines()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("not-the-password"), std::string::npos) << line;
        EXPECT_EQ(line.find(basic), std::string::npos) << line;
        sawProbe = sawProbe || line.find("probe https://127.0.0.1/x") != std::string::npos;
    }
    EXPECT_TRUE(sawProbe);
}

TEST(WebDavNginxPeer, ListingsWithoutETagsAreNeverSkipped) {
    DavServer* server = Server(DavServer::kNginx);
    ASSERT_NE(server, nullptr);
    MakeTree(*server);
    Session s(*server);
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr) << s.store->error->description;
    EXPECT_EQ(PythonWalk(*server), RecordedTree(s));
    const size_t first = s.store->detected.size();
    EXPECT_EQ(first, std::size(kTree));
    // No ETag, so nothing can be known unchanged: the second walk reports everything again.
    ASSERT_TRUE(s.Walk());
    ASSERT_EQ(s.store->error, nullptr);
    EXPECT_EQ(s.store->detected.size(), first);

    KeepListingAsSeed(s, *server, "nginx-listing.xml");

    auto fresh = std::make_shared<CSFile>();
    fresh->name = "from nginx ~ü.txt";
    fresh->parent = s.Folder(kRoot + "/Docs/Sub dir/");
    ASSERT_NE(fresh->parent, nullptr);
    s.cacheFiles[fresh->name] = s.dir / "upload";
    WriteFile(s.dir / "upload", "sent to nginx");
    s.store->Reset();
    s.provider->uploadFile(fresh);
    ASSERT_TRUE(s.Wait());
    ASSERT_EQ(s.store->error, nullptr);
    EXPECT_EQ(ReadAll(server->DavFolder() + "/" + kUser + "/Docs/Sub dir/from nginx ~ü.txt"),
              "sent to nginx");
    s.store->Reset();
    s.provider->downloadFile(fresh);
    ASSERT_TRUE(s.Wait());
    EXPECT_TRUE(s.store->complete);
    EXPECT_EQ(s.store->data, "sent to nginx");

    // A cancelled download ends at once with neither data nor error, and nothing comes later.
    s.store->Reset();
    s.provider->downloadFile(fresh);
    s.provider->cancel();
    EXPECT_TRUE(s.store->finished);
    EXPECT_FALSE(s.store->complete);
    EXPECT_EQ(s.store->error, nullptr);
    s.store->finished = false;
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        s.scheduler.Advance(10);
    }
    EXPECT_FALSE(s.store->finished);
    EXPECT_EQ(s.store->data, "");

    // Without a server URL (no account server, the iDisk setting empty) nothing is sent: code 0,
    // and the log names the setting to fill.
    ConsoleCapture console;
    Session unset(*server);
    unset.defaults.Remove(kCSIDiskServerURL);
    ASSERT_TRUE(unset.Walk());
    EXPECT_EQ(unset.store->Code(), kCSErrorConnectionFailed);
    bool named = false;
    for (const std::string& line : console.Lines())
        named = named || line.find("\"kCSIDiskServerURL\"") != std::string::npos;
    EXPECT_TRUE(named);
}
