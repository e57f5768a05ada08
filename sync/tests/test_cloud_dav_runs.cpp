// The cloud store's runs end to end against real WebDAV servers on 127.0.0.1: the store over
// SQLite, its engine and the WebDAV provider together against apache2 mod_dav (a conflict copy,
// unchanged runs that list each folder once, with the store reopened between runs as each
// program start does), and `ostsync cloud` as a process against nginx (add, sync, get, edit,
// sync). Each test starts its server once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cloud-harness.h"
#include "dav-harness.h"
#include "sync/cloud/providers/webdav-multistatus.h"
#include "sync/cloud/providers/webdav-provider.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "testsupport/run.h"
#include "webdav-fixture.h"

namespace test_cloud_dav_runs {

namespace {

namespace fs = std::filesystem;
using davtest::DavServer;

const bool kGuarded = (HttpFetcher::SetLoopbackOnly(true), InstallConsoleRedaction(), true);

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Lines of the server's access log ("METHOD STATUS PATH") from line `from` on, once the log
/// has stopped growing (a server writes a request's line after its reply).
std::vector<std::string> AccessLines(const DavServer& server, size_t from = 0) {
    auto read = [&] {
        std::istringstream in(ReadAll(server.AccessLog()));
        std::vector<std::string> lines;
        std::string line;
        for (size_t i = 0; std::getline(in, line); ++i) {
            if (i >= from)
                lines.push_back(line);
        }
        return lines;
    };
    std::vector<std::string> lines = read();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> again = read();
        if (again.size() == lines.size())
            break;
        lines = std::move(again);
    }
    return lines;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

/// A python3 walk: every served folder is in the cache, every cached file with content is
/// served with the same bytes. Empty when they agree, else what differs.
std::string CompareWithCache(const std::string& served, const std::string& cache) {
    const std::string walk =
        "import os,sys\n"
        "served,cache=sys.argv[1],sys.argv[2]\n"
        "bad=[]\n"
        "for d,dirs,fs in os.walk(served):\n"
        "  for n in dirs:\n"
        "    rel=os.path.relpath(os.path.join(d,n),served)\n"
        "    if not os.path.isdir(os.path.join(cache,rel)): bad.append('missing folder '+rel)\n"
        "  for n in fs:\n"
        "    rel=os.path.relpath(os.path.join(d,n),served)\n"
        "    if not os.path.isfile(os.path.join(cache,rel)): bad.append('missing file '+rel)\n"
        "for d,dirs,fs in os.walk(cache):\n"
        "  for n in fs:\n"
        "    rel=os.path.relpath(os.path.join(d,n),cache)\n"
        "    mine=open(os.path.join(d,n),'rb').read()\n"
        "    if not mine: continue\n"
        "    p=os.path.join(served,rel)\n"
        "    if not os.path.isfile(p) or open(p,'rb').read()!=mine: bad.append('differs '+rel)\n"
        "print('\\n'.join(bad))\n";
    testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", "-c", walk, served, cache}, 30);
    if (r.status != 0)
        return "the walk failed: " + r.err;
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

/// The cloud store of the harness with the real WebDAV provider against `dav`.
class CloudStoreApachePeer : public cloud_harness::CloudFixture {
protected:
    void connect(DavServer& dav) {
        defaults.Set(kCSIDiskServerURL, PropertyValue(dav.BaseUrl()));
        defaults.Set(kNetExtraCACertificatesFile, PropertyValue(dav.CaFile()));
        account->setAttribute(kCSWebDAVRootFolderKey, DavServer::AccountRoot());
        account->setAttribute(kCSWebDAVLoginUsernameKey, std::string(davtest::kUser));
        ASSERT_EQ(db->save(), nullptr);
        credentials = MakeSealedFileStore(home / "secrets");
        ASSERT_EQ(credentials->Save(account->type, account->username, davtest::kPassword), 0);
        factory.setWebDAVMaker([this](const CSAccountRef& owner) {
            WebDAVProviderServices s;
            s.db = db.get();
            s.scheduler = &scheduler;
            s.defaults = &defaults;
            s.credentials = credentials.get();
            s.cachePath = [this, owner](const CSFile& f) {
                return db->utils().absolutePathForObject(*owner, f);
            };
            s.save = [this] { return db->save(); };
            return MakeWebDAVProvider(owner, s);
        });
    }
    /// A full run to its end on the event loop; false when it did not end in time.
    bool syncAll(cloud_harness::Recorder& rec) {
        const int before = rec.finished;
        db->syncAccount(account, &rec);
        return davtest::RunUntil(
            scheduler, [&] { return rec.finished > before; }, 60);
    }
    bool download(const CSFileRef& f, cloud_harness::Recorder& rec) {
        const int before = rec.downloadsFinished;
        db->downloadFile(f, &rec);
        return davtest::RunUntil(
            scheduler, [&] { return rec.downloadsFinished > before; }, 60);
    }
    std::string id(const std::string& below) { return DavServer::AccountRoot() + "/" + below; }

    std::unique_ptr<CredentialStore> credentials;
};

} // namespace

TEST_F(CloudStoreApachePeer, ConflictCopyAndUnchangedRunsListEachFolderOnce) {
    DavServer* dav = DavServer::Get(DavServer::kApache);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser;
    fs::create_directories(served + "/Docs/Sub dir");
    std::ofstream(served + "/a b.txt", std::ios::binary) << "spaces";
    std::ofstream(served + "/Docs/Sub dir/deep ü.txt", std::ios::binary) << "deep";
    std::ofstream(served + "/Docs/edit me.txt", std::ios::binary) << "server v1";
    dav->Adopt(served);
    // apache gives a resource changed within the current second a weak ETag that changes once
    // the second is past: the tree settles first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    connect(*dav);

    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    CSFileRef edited = file(id("Docs/edit me.txt"));
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(download(edited, rec));
    ASSERT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    EXPECT_EQ(ReadAll(pathOf(edited)), "server v1");
    EXPECT_EQ(CompareWithCache(served, root()), "");

    // A second run of an unchanged tree, by a store opened again as a new program start does:
    // the folders' marks came through the store file, so each folder is listed once and no
    // file is fetched or sent.
    edited.reset();
    reopen();
    size_t logAt = AccessLines(*dav).size();
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    std::vector<std::string> sent = AccessLines(*dav, logAt);
    std::string sentText;
    for (const std::string& l : sent)
        sentText += l + "\n";
    EXPECT_EQ(CountPrefix(sent, "PROPFIND 207"), 3u) << sentText; // root, Docs, Docs/Sub dir
    EXPECT_EQ(CountPrefix(sent, "PROPFIND") - CountPrefix(sent, "PROPFIND 401"), 3u) << sentText;
    for (const char* method : {"GET", "PUT", "MOVE", "DELETE", "MKCOL"})
        EXPECT_EQ(CountPrefix(sent, method), 0u) << method << "\n" << sentText;
    EXPECT_NE(file(id("Docs/Sub dir/deep ü.txt")), nullptr);

    // Edited on the device and on the server: the device's edit becomes a conflict copy beside
    // the file, sent in the same run; the file takes the server's version.
    edited = file(id("Docs/edit me.txt"));
    ASSERT_NE(edited, nullptr);
    editOnDevice(edited, "device edit");
    ASSERT_TRUE(edited->hasEdits);
    // The server's change comes through WebDAV, a second or more after the listed version.
    davtest::DavClient client(scheduler, dav->BaseUrl(), dav->CaFile());
    EXPECT_EQ(client.Send("PUT", EncodeDavPath(id("Docs/edit me.txt")), "server v2") / 100, 2);
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    const CSFileRef copy = rec.results->conflictFiles[0];
    EXPECT_EQ(copy->name.rfind("edit me (", 0), 0u) << copy->name;
    EXPECT_FALSE(copy->hasEdits || copy->neverBeenSynced) << "the copy was sent in the run";
    EXPECT_EQ(ReadAll(served + "/Docs/" + copy->name), "device edit");
    EXPECT_EQ(ReadAll(served + "/Docs/edit me.txt"), "server v2");
    EXPECT_EQ(ReadAll(pathOf(edited)), "server v2");
    EXPECT_FALSE(edited->hasEdits);
    EXPECT_EQ(CompareWithCache(served, root()), "");
}

// Changes made on the server's own disk, which a date comparison of "later than" missed: a file
// restored from a backup with an older date, and a file rewritten between the listing and the
// send (refused by If-Match with 412). Each time the device's edit is kept as a copy sent in the
// run and the server's version stays on the server and is fetched: every version lives on.
TEST_F(CloudStoreApachePeer, RestoredOrRewrittenServerFilesAreNeverOverwritten) {
    DavServer* dav = DavServer::Get(DavServer::kApache);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser + "/Kept";
    fs::create_directories(served);
    std::ofstream(served + "/restored.txt", std::ios::binary) << "version 1";
    std::ofstream(served + "/rewritten.txt", std::ios::binary) << "version 1";
    dav->Adopt(served);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // strong tags (see above)
    connect(*dav);

    /// Writes a served file in place, as a script on the server would, keeping its owner.
    auto rewrite = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(served + "/" + name, std::ios::binary | std::ios::in) << bytes;
    };
    struct AtSend : cloud_harness::Recorder {
        std::function<void(const std::string&)> hook;
        void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) override {
            Recorder::databaseSyncUpdate(db, text, percent);
            if (hook)
                hook(text);
        }
    } rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    for (const char* name : {"restored.txt", "rewritten.txt"}) {
        CSFileRef f = file(id(std::string("Kept/") + name));
        ASSERT_NE(f, nullptr) << name;
        ASSERT_TRUE(download(f, rec));
        editOnDevice(f, std::string("device edit of ") + name);
    }
    // Restored: other bytes of the same size, dated ten days back.
    rewrite("restored.txt", "version 0");
    fs::last_write_time(served + "/restored.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(240));
    // Rewritten at the moment its send begins, after the listing saw it unchanged.
    rec.hook = [&](const std::string& text) {
        if (text.find("rewritten.txt") != std::string::npos && rec.hook) {
            rewrite("rewritten.txt", "version 2");
            rec.hook = nullptr;
        }
    };
    const size_t logAt = AccessLines(*dav).size();
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    EXPECT_EQ(rec.results->conflictFiles.size(), 2u);
    const std::vector<std::string> sent = AccessLines(*dav, logAt);
    std::string sentText;
    for (const std::string& l : sent)
        sentText += l + "\n";
    EXPECT_EQ(CountPrefix(sent, "PUT 412"), 1u) << "the rewrite was caught by If-Match\n" << sentText;

    const struct {
        const char* name;
        const char* server;
    } expected[] = {{"restored.txt", "version 0"}, {"rewritten.txt", "version 2"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ReadAll(served + "/" + e.name), e.server);
        EXPECT_EQ(ReadAll(pathOf(file(id(std::string("Kept/") + e.name)))), e.server);
        const std::string stem = fs::path(e.name).stem().string() + " (";
        int copies = 0;
        for (const auto& entry : fs::directory_iterator(served)) {
            const std::string n = entry.path().filename().string();
            if (n.rfind(stem, 0) == 0) {
                ++copies;
                EXPECT_EQ(ReadAll(entry.path().string()), std::string("device edit of ") + e.name);
            }
        }
        EXPECT_EQ(copies, 1);
    }
    fs::remove_all(served); // the server's tree is shared by the program's tests
}

// A document made on the device and another sent to the server under the same name in the
// same folder: the server's keeps the name, the device's is sent as "name (1)" and reported as
// a conflict copy; both live on the server byte for byte.
TEST_F(CloudStoreApachePeer, NewFilesOfOneNameOnBothSidesAreBothKeptAndCounted) {
    DavServer* dav = DavServer::Get(DavServer::kApache);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser + "/Same";
    fs::create_directories(served);
    dav->Adopt(served);
    connect(*dav);
    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;

    const std::string mine = root() + "/Same/notes.txt";
    cloud_harness::Spit(mine, "device notes");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(mine)}});
    ASSERT_NE(db->utils().parsePath(mine).file, nullptr);
    davtest::DavClient client(scheduler, dav->BaseUrl(), dav->CaFile());
    EXPECT_EQ(client.Send("PUT", EncodeDavPath(id("Same/notes.txt")), "server notes") / 100, 2);

    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    EXPECT_EQ(rec.results->conflictFiles[0]->name, "notes (1).txt");
    EXPECT_EQ(ReadAll(served + "/notes (1).txt"), "device notes");
    EXPECT_EQ(ReadAll(served + "/notes.txt"), "server notes");
    CSFileRef theirs = file(id("Same/notes.txt"));
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(download(theirs, rec));
    ASSERT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    EXPECT_EQ(CompareWithCache(served, root() + "/Same"), "");
    // The next run has nothing more to report.
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(rec.results, nullptr);
    fs::remove_all(served); // the server's tree is shared by the program's tests
}

// A file of the device's new file's name is made on the server after the run's listing, before
// the device's send: the send may only create (If-None-Match), so the server's file stays, the
// device's goes up as "name (1)" in the same run and is counted as a conflict copy.
TEST_F(CloudStoreApachePeer, NewFileMadeOnTheServerAfterTheListingIsNotReplaced) {
    DavServer* dav = DavServer::Get(DavServer::kApache);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser + "/Late";
    fs::create_directories(served);
    dav->Adopt(served);
    connect(*dav);
    struct AtSend : cloud_harness::Recorder {
        std::function<void(const std::string&)> hook;
        void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) override {
            Recorder::databaseSyncUpdate(db, text, percent);
            if (hook)
                hook(text);
        }
    } rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;

    const std::string mine = root() + "/Late/plan.txt";
    cloud_harness::Spit(mine, "device plan");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(mine)}});
    ASSERT_NE(db->utils().parsePath(mine).file, nullptr);
    // Another person's file of the same name lands once the listing is done, as the send
    // begins.
    rec.hook = [&](const std::string& text) {
        if (text.find("plan.txt") != std::string::npos && rec.hook) {
            std::ofstream(served + "/plan.txt", std::ios::binary) << "their plan";
            rec.hook = nullptr;
        }
    };
    const size_t logAt = AccessLines(*dav).size();
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    EXPECT_EQ(rec.results->conflictFiles[0]->name, "plan (1).txt");
    const std::vector<std::string> sent = AccessLines(*dav, logAt);
    std::string sentText;
    for (const std::string& l : sent)
        sentText += l + "\n";
    EXPECT_EQ(CountPrefix(sent, "PUT 412"), 1u) << sentText;
    EXPECT_EQ(ReadAll(served + "/plan.txt"), "their plan");
    EXPECT_EQ(ReadAll(served + "/plan (1).txt"), "device plan");
    // The folder was listed again after the refusal: the server's file is known already.
    CSFileRef theirs = file(id("Late/plan.txt"));
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(download(theirs, rec));
    ASSERT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    EXPECT_EQ(CompareWithCache(served, root() + "/Late"), "");
    fs::remove_all(served); // the server's tree is shared by the program's tests
}

// Another client writes the file in the moment between the device's PUT (whose reply from
// mod_dav carries no ETag) and its read-back. The read-back's version is not taken for the
// device's own, so the device's next edit meets the other version as a change on the server:
// the other version stays on the server and the device's edit becomes a conflict copy. Two
// writes: one of another size, one of the same size dated back (a restore).
TEST_F(CloudStoreApachePeer, WriteBetweenSendAndReadBackIsNotTakenForTheDevicesOwn) {
    DavServer* dav = DavServer::Get(DavServer::kApache);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser + "/Race";
    fs::create_directories(served);
    const struct {
        const char* name;
        const char* theirs; ///< written in place over the device's "device edit 1"
        bool datedBack;
    } cases[] = {{"longer.txt", "the other client's longer version", false},
                 {"restore.txt", "their edit 01", true}};
    for (const auto& c : cases)
        std::ofstream(served + "/" + c.name, std::ios::binary) << "version 1";
    dav->Adopt(served);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // strong tags (see above)
    connect(*dav);
    struct AtSend : cloud_harness::Recorder {
        std::string armedFor;
        void databaseSyncUpdate(CSDatabase& db, const std::string& text, int percent) override {
            Recorder::databaseSyncUpdate(db, text, percent);
            if (!armedFor.empty() && text.rfind("Uploading file", 0) == 0 &&
                text.find(armedFor) != std::string::npos)
                armed = armedFor;
        }
        std::string armed;
    } rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSFileRef f = file(id(std::string("Race/") + c.name));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(download(f, rec));
        editOnDevice(f, "device edit 1");
        // The run goes on by itself except that, once the PUT of this file was answered, the
        // scheduler waits until the other client has written: the read-back comes after.
        rec.armedFor = c.name;
        const size_t logAt = AccessLines(*dav).size();
        const std::string putLine = "PUT 204 " + id(std::string("Race/") + c.name);
        const int before = rec.finished;
        db->syncAccount(account, &rec);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rec.finished == before && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!rec.armed.empty()) {
                const std::vector<std::string> lines = AccessLines(*dav, logAt);
                if (std::find(lines.begin(), lines.end(), putLine) == lines.end())
                    continue;
                std::ofstream(served + "/" + c.name, std::ios::binary | std::ios::in) << c.theirs;
                if (c.datedBack)
                    fs::last_write_time(served + "/" + c.name,
                                        fs::file_time_type::clock::now() - std::chrono::hours(240));
                rec.armed.clear();
                rec.armedFor.clear();
            }
            scheduler.Advance(10);
        }
        ASSERT_GT(rec.finished, before) << "the run did not end";
        ASSERT_EQ(rec.error, nullptr) << rec.error->description;
        ASSERT_TRUE(rec.armedFor.empty()) << "the PUT was not seen in the server's log";
        EXPECT_EQ(ReadAll(served + "/" + c.name), c.theirs);
        EXPECT_FALSE(f->attributeForKey(kCSObjectETagKey).IsString());

        // The device's next edit: the other version is met as a change on the server.
        editOnDevice(f, "device edit 2");
        ASSERT_TRUE(syncAll(rec));
        ASSERT_EQ(rec.error, nullptr) << rec.error->description;
        ASSERT_NE(rec.results, nullptr);
        ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
        const CSFileRef copy = rec.results->conflictFiles[0];
        EXPECT_EQ(ReadAll(served + "/" + copy->name), "device edit 2");
        EXPECT_EQ(ReadAll(served + "/" + c.name), c.theirs);
        EXPECT_EQ(ReadAll(pathOf(f)), c.theirs);
    }
    fs::remove_all(served); // the server's tree is shared by the program's tests
}

TEST(OstsyncCloudNginxPeer, AddSyncGetEditSync) {
    DavServer* dav = DavServer::Get(DavServer::kNginx);
    ASSERT_NE(dav, nullptr) << DavServer::Failure();
    const std::string served = dav->DavFolder() + "/" + davtest::kUser;
    fs::create_directories(served + "/Docs");
    std::ofstream(served + "/Docs/report é.txt", std::ios::binary) << "first";
    std::ofstream(served + "/top~.txt", std::ios::binary) << "top";
    dav->Adopt(served);

    testsupport::ScopedDir home;
    std::ofstream(home / "preferences.ini")
        << "[ostrane]\nkNetExtraCACertificatesFile=" << dav->CaFile() << "\n";
    const std::string account = std::string("2:") + davtest::kUser;
    std::string console;
    auto ostsync = [&](const std::vector<std::string>& args, const std::string& input = {}) {
        std::string command =
            "printf '%s\\n' \"$1\" | OSTX_NET_LOOPBACK_ONLY=1 \"$2\" cloud --home \"$3\"";
        for (size_t i = 0; i < args.size(); ++i)
            command += " \"${" + std::to_string(i + 4) + "}\"";
        std::vector<std::string> argv = {"/bin/sh", "-c",         command,   "sh",
                                         input,     OSTX_OSTSYNC, home.str()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::RunResult r = testsupport::Run(argv, 60);
        console += r.out + r.err;
        return r;
    };
    testsupport::RunResult r =
        ostsync({"add", "2", davtest::kUser, "--server", dav->BaseUrl(), "--root",
                 DavServer::AccountRoot(), "--login", davtest::kUser},
                davtest::kPassword);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = ostsync({"sync", account, "--full"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string fileId = DavServer::AccountRoot() + "/Docs/report é.txt";
    r = ostsync({"get", account, fileId});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string cached = r.out;
    while (!cached.empty() && cached.back() == '\n')
        cached.pop_back();
    cached = cached.substr(cached.rfind('\n') + 1);
    ASSERT_EQ(ReadAll(cached), "first") << r.out;
    r = ostsync({"get", account, DavServer::AccountRoot() + "/top~.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string top = r.out;
    while (!top.empty() && top.back() == '\n')
        top.pop_back();
    top = top.substr(top.rfind('\n') + 1);
    ASSERT_EQ(ReadAll(top), "top");

    // An edit saved into the cached copy, told to the store as a save is, and a change on the
    // server to the other fetched file: one run sends the one and fetches the other again.
    std::ofstream(cached, std::ios::binary | std::ios::trunc) << "edited on the device";
    r = ostsync({"saved", account, cached});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ofstream(served + "/top~.txt", std::ios::binary | std::ios::trunc) << "top, v2";
    fs::last_write_time(served + "/top~.txt",
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    dav->Adopt(served + "/top~.txt");
    r = ostsync({"sync", account, "--full"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(served + "/Docs/report é.txt"), "edited on the device");
    EXPECT_EQ(ReadAll(top), "top, v2");

    const std::string cacheRoot =
        cached.substr(0, cached.size() - std::string("/Docs/report é.txt").size());
    EXPECT_EQ(CompareWithCache(served, cacheRoot), "");
    const std::string basic = Base64Encode(std::string(davtest::kUser) + ":" + davtest::kPassword);
    EXPECT_EQ(console.find(davtest::kPassword), std::string::npos);
    EXPECT_EQ(console.find(basic), std::string::npos);
}

} // namespace test_cloud_dav_runs
