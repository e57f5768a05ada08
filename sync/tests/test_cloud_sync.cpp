// The cloud store's synchronisation against a scripted server: what each run leaves in the
// store, the cache and on the server, with scripted failures and cancels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "cloud-harness.h"
#include "sync/cloud/cs-names.h"
#include "testsupport/scoped-dir.h"

namespace test_cloud_sync {

namespace {

using cloud_harness::CloudFixture;
using cloud_harness::Recorder;
using cloud_harness::Slurp;
using cloud_harness::Spit;

class CloudSync : public CloudFixture {
protected:
    CloudSync() {
        setenv("TZ", "UTC", 1);
        tzset();
        // /A/a.doc, /A/B/deep.doc, /A/B/C/deeper.doc, /top.doc
        server.add("", "A", true);
        server.add("/A", "a.doc", false, "alpha");
        server.add("/A", "B", true);
        server.add("/A/B", "deep.doc", false, "deep");
        server.add("/A/B", "C", true);
        server.add("/A/B/C", "deeper.doc", false, "deeper");
        server.add("", "top.doc", false, "top");
    }

    /// A first run and the file's content fetched, so that it is a downloaded cache copy.
    void syncAndFetch(std::initializer_list<const char*> ids) {
        Recorder first = fullSync();
        ASSERT_EQ(first.error, nullptr);
        for (const char* id : ids) {
            Recorder rec = fetch(file(id));
            ASSERT_EQ(rec.downloadError, nullptr) << id;
        }
    }
    StoreErrorPtr errorOf(const Recorder& rec) { return rec.error; }
};

TEST_F(CloudSync, FirstRunMirrorsTheServerAndAnUnchangedRunOnlyLists) {
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(rec.results, nullptr);
    EXPECT_EQ(rec.updates.front(), "Synchronizing with server...");
    std::set<std::string> expected{"/A",     "/A/a.doc",          "/A/B",    "/A/B/deep.doc",
                                   "/A/B/C", "/A/B/C/deeper.doc", "/top.doc"};
    EXPECT_EQ(cacheTree(), expected);
    EXPECT_EQ(Slurp(root() + "/top.doc"), ""); // a placeholder until fetched
    EXPECT_EQ(file("/A/B/deep.doc")->parent, folder("/A/B"));

    server.log.clear();
    int listings = server.listings;
    rec = fullSync();
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(rec.results, nullptr);
    EXPECT_EQ(server.listings, listings + 1);
    EXPECT_EQ(server.uploads + server.updates + server.downloads, 0);
    EXPECT_EQ(cacheTree(), expected);

    // A one-folder run of an unchanged folder: one listing of that folder only.
    server.log.clear();
    rec = folderSync(folder("/A"));
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(server.log, std::vector<std::string>{"list /A"});
    EXPECT_EQ(cacheTree(), expected);
}

TEST_F(CloudSync, DeletionsOnTheServerLeaveStoreAndCache) {
    syncAndFetch({"/top.doc"});
    server.remove("/top.doc");
    server.remove("/A/B");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(file("/top.doc"), nullptr);
    EXPECT_EQ(folder("/A/B"), nullptr);
    EXPECT_EQ(file("/A/B/C/deeper.doc"), nullptr);
    EXPECT_EQ(cacheTree(), (std::set<std::string>{"/A", "/A/a.doc"}));
}

TEST_F(CloudSync, AOneFolderRunSweepsOnlyItsDirectChildren) {
    fullSync();
    server.remove("/A/a.doc");
    server.remove("/top.doc");
    Recorder rec = folderSync(folder("/A"));
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(file("/A/a.doc"), nullptr);
    EXPECT_NE(file("/top.doc"), nullptr); // not its folder's run
    // A folder that is gone itself: swept as deleted.
    server.remove("/A/B");
    rec = folderSync(folder("/A/B"));
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(folder("/A/B"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root() + "/A/B"));
}

TEST_F(CloudSync, AClashKeepsTheDeviceVersionAsACopySentInTheSameRun) {
    syncAndFetch({"/A/a.doc"});
    editOnDevice(file("/A/a.doc"), "device edit");
    server.change("/A/a.doc", "server edit");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    const std::string copyName = "a (" + CSConflictStamp(now) + ").doc";
    EXPECT_EQ(rec.results->conflictFiles[0]->name, copyName);
    EXPECT_EQ(Slurp(root() + "/A/" + copyName), "device edit");
    // Sent as a new file in the run, and the original fetched again.
    EXPECT_EQ(server.items.at("/A/" + copyName).content, "device edit");
    EXPECT_EQ(Slurp(root() + "/A/a.doc"), "server edit");
    EXPECT_EQ(server.items.at("/A/a.doc").content, "server edit");
    CSFileRef original = file("/A/a.doc");
    EXPECT_FALSE(original->hasEdits || original->downloadRequested);

    // A second clash in the same minute: the stamp's name is taken, so " (1)" follows it.
    editOnDevice(original, "second edit");
    server.change("/A/a.doc", "server again");
    rec = fullSync();
    ASSERT_NE(rec.results, nullptr);
    EXPECT_EQ(rec.results->conflictFiles[0]->name, "a (" + CSConflictStamp(now) + ") (1).doc");
    EXPECT_EQ(server.items.at("/A/a (" + CSConflictStamp(now) + ") (1).doc").content,
              "second edit");
}

// Whatever changed on the server since the device's copy was fetched (a later date, an older
// one from a restore, another size under the same date, a refusal of the send itself), the
// device's edit is kept as a copy and the server's version is fetched: neither is lost.
TEST_F(CloudSync, AnyServerChangeBeforeOrAtTheSendKeepsBothVersions) {
    const struct {
        const char* what;
        double modifiedBy; // added to the listed date
        const char* serverBytes;
        bool refusedAtSend;
    } cases[] = {
        {"a later date", +50, "alphb", false},
        {"restored with an older date", -500, "alphc", false},
        {"another size under the same date", 0, "alpha and more", false},
        {"refused at the send (412)", 0, nullptr, true},
    };
    syncAndFetch({"/A/a.doc"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        now += std::chrono::minutes(5); // a stamp of its own for each copy
        CSFileRef original = file("/A/a.doc");
        const std::string before = server.items.at("/A/a.doc").content;
        editOnDevice(original, std::string("device: ") + c.what);
        cloud_harness::ServerItem& item = server.items.at("/A/a.doc");
        item.modified += c.modifiedBy;
        if (c.serverBytes != nullptr) {
            item.content = c.serverBytes;
        }
        if (c.refusedAtSend) {
            provider->sendErrors["a.doc"] = kCSErrorServerVersionChanged;
        }
        Recorder rec = fullSync();
        provider->sendErrors.clear();
        ASSERT_EQ(rec.error, nullptr) << rec.error->description;
        ASSERT_NE(rec.results, nullptr);
        ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
        const std::string copyName = rec.results->conflictFiles[0]->name;
        const std::string server_bytes = c.serverBytes != nullptr ? c.serverBytes : before;
        EXPECT_EQ(server.items.at("/A/" + copyName).content, std::string("device: ") + c.what);
        EXPECT_EQ(server.items.at("/A/a.doc").content, server_bytes);
        EXPECT_EQ(Slurp(root() + "/A/a.doc"), server_bytes);
        EXPECT_FALSE(file("/A/a.doc")->hasEdits);
    }
    // An unchanged server after all that: no clash, nothing sent.
    const int updates = server.updates;
    Recorder rec = fullSync();
    EXPECT_TRUE(rec.results == nullptr || rec.results->conflictFiles.empty());
    EXPECT_EQ(server.updates, updates);
}

TEST_F(CloudSync, AServerChangeToAFileNeverFetchedFetchesNothing) {
    fullSync();
    server.change("/top.doc", "new");
    int downloads = server.downloads;
    Recorder rec = fullSync();
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(server.downloads, downloads);
    EXPECT_FALSE(file("/top.doc")->downloadRequested);
    // An earlier or equal date is no change either.
    syncAndFetch({"/top.doc"});
    server.items.at("/top.doc").modified -= 10;
    fullSync();
    EXPECT_FALSE(file("/top.doc")->downloadRequested);
}

TEST_F(CloudSync, EditsBelowAFolderDeletedOnTheServerSurviveAtTheRoot) {
    syncAndFetch({"/A/B/deep.doc", "/A/B/C/deeper.doc"});
    editOnDevice(file("/A/B/deep.doc"), "edit one level down");
    editOnDevice(file("/A/B/C/deeper.doc"), "edit two levels down");
    // A new document saved into the deleted folder's subfolder.
    const std::string fresh = root() + "/A/B/C/new.doc";
    Spit(fresh, "brand new");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(fresh)}});
    ASSERT_NE(db->utils().parsePath(fresh).file, nullptr);
    server.remove("/A");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    ASSERT_NE(rec.results, nullptr);
    EXPECT_EQ(rec.results->conflictFiles.size(), 3u);
    const std::string stamp = " (" + CSConflictStamp(now) + ").doc";
    EXPECT_EQ(Slurp(root() + "/deep" + stamp), "edit one level down");
    EXPECT_EQ(Slurp(root() + "/deeper" + stamp), "edit two levels down");
    EXPECT_EQ(Slurp(root() + "/new" + stamp), "brand new");
    EXPECT_FALSE(std::filesystem::exists(root() + "/A"));
    // All three copies were sent at the root in the same run.
    for (const char* base : {"/deep", "/deeper", "/new"}) {
        EXPECT_EQ(server.items.count(base + stamp), 1u) << base;
    }
}

TEST_F(CloudSync, RefusedSendsAreReportedAndTheirMarksKept) {
    syncAndFetch({"/A/a.doc", "/top.doc"});
    configure = nullptr;
    provider->sendErrors["a.doc"] = kCSErrorNoPermission;
    provider->sendErrors["top.doc"] = kCSErrorFileTooLarge;
    editOnDevice(file("/A/a.doc"), "no permission");
    editOnDevice(file("/top.doc"), "too large");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->permissionFiles.size(), 1u);
    EXPECT_EQ(rec.results->permissionFiles[0]->name, "a.doc");
    ASSERT_EQ(rec.results->sizeFiles.size(), 1u);
    EXPECT_EQ(rec.results->sizeFiles[0]->name, "top.doc");
    // The edit mark of the refused file is back, and saved at once: a store opened afresh
    // (as after a crash right after the run) has it.
    reopen();
    EXPECT_TRUE(file("/A/a.doc")->hasEdits);
    EXPECT_EQ(file("/A/a.doc")->lastError, kCSErrorNoPermission);
    EXPECT_EQ(file("/top.doc")->lastError, kCSErrorFileTooLarge);
    // The next run tries the first again, not the one too large.
    server.log.clear();
    rec = fullSync();
    EXPECT_NE(std::find(server.log.begin(), server.log.end(), "update /A/a.doc"), server.log.end());
    EXPECT_EQ(std::count(server.log.begin(), server.log.end(), "update /top.doc"), 0);
    // The store opened afresh made a new provider, which the server lets write.
    EXPECT_EQ(server.items.at("/A/a.doc").content, "no permission");
    EXPECT_EQ(file("/A/a.doc")->lastError, 0);
}

TEST_F(CloudSync, OtherSendErrorsEndTheRunAndForgetTheProvider) {
    syncAndFetch({"/top.doc"});
    provider->sendErrors["top.doc"] = kCSErrorQuotaExceeded;
    editOnDevice(file("/top.doc"), "x");
    Recorder rec = fullSync();
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code, kCSErrorQuotaExceeded);
    EXPECT_TRUE(file("/top.doc")->hasEdits);
    EXPECT_FALSE(db->isSyncInProgress());
    // The next run makes a new provider (a fresh login), which sends the file.
    rec = fullSync();
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(server.items.at("/top.doc").content, "x");
}

TEST_F(CloudSync, AnEditInAFolderNotListedIsListedBeforeItIsSent) {
    syncAndFetch({"/A/B/deep.doc"});
    editOnDevice(file("/A/B/deep.doc"), "edited");
    server.change("/A/B/deep.doc", "changed on the server");
    server.log.clear();
    Recorder rec = folderSync(nullptr);
    ASSERT_EQ(rec.error, nullptr);
    // The root was listed, then the file's own folder, and the clash found there: the copy
    // goes up as a new file instead of overwriting the server's change.
    ASSERT_GE(server.log.size(), 2u);
    EXPECT_EQ(server.log[0], "list /");
    EXPECT_EQ(server.log[1], "list /A/B");
    EXPECT_EQ(server.items.at("/A/B/deep.doc").content, "changed on the server");
    ASSERT_NE(rec.results, nullptr);
    EXPECT_EQ(rec.results->conflictFiles.size(), 1u);
}

TEST_F(CloudSync, ANewRunCancelsTheOneInProgress) {
    fullSync();
    Recorder first, second;
    db->syncAccount(account, &first);
    uint64_t firstRun = db->runNumber();
    db->syncAccount(account, nullptr, &second);
    EXPECT_EQ(first.finished, 1);
    EXPECT_EQ(first.error, nullptr);
    EXPECT_GT(db->runNumber(), firstRun);
    runToEnd(second);
    EXPECT_EQ(first.finished, 1); // told once
    EXPECT_EQ(second.error, nullptr);
    EXPECT_NE(file("/top.doc"), nullptr);
}

TEST_F(CloudSync, ACancelDuringTheListingSweepsNothing) {
    fullSync();
    server.remove("/top.doc");
    provider->cancelAfterItems = 1;
    Recorder rec = fullSync();
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_NE(file("/top.doc"), nullptr);
    reopen();
    for (const CSObjectRef& item : db->itemsWithQuery(*account, StoreQuery())) {
        EXPECT_FALSE(item->touched) << item->name;
    }
}

TEST_F(CloudSync, AFailedListingSweepsNothing) {
    fullSync();
    server.remove("/top.doc");
    provider->refreshError = kCSErrorAuthenticationFailed;
    Recorder rec = fullSync();
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code, kCSErrorAuthenticationFailed);
    EXPECT_NE(file("/top.doc"), nullptr);
}

TEST_F(CloudSync, RenamesAndMovesOnTheServerCarryTheCacheCopy) {
    syncAndFetch({"/A/a.doc"});
    // Path-addressed servers give a moved item a new id; a service with stable ids keeps it.
    // The fake keeps ids and changes names and parents.
    cloud_harness::ServerItem renamed = server.items.at("/A/a.doc");
    renamed.name = "renamed.doc";
    server.items["/A/a.doc"] = renamed;
    cloud_harness::ServerItem moved = server.items.at("/A/B");
    moved.parent = "";
    server.items["/A/B"] = moved;
    for (auto& [id, item] : server.items) {
        (void)id;
        (void)item;
    }
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(file("/A/a.doc")->name, "renamed.doc");
    EXPECT_EQ(Slurp(root() + "/A/renamed.doc"), "alpha");
    EXPECT_TRUE(file("/A/a.doc")->isDownloaded);
    EXPECT_EQ(folder("/A/B")->parent, nullptr);
    EXPECT_TRUE(std::filesystem::exists(root() + "/B/C/deeper.doc"));
    EXPECT_FALSE(std::filesystem::exists(root() + "/A/B"));
}

TEST_F(CloudSync, HostileServerNamesStayInsideTheCache) {
    const std::string longName = std::string(300, 'x') + ".doc";
    server.add("", "..", true);
    server.add("/..", "escape.doc", false, "e");
    server.add("", "a/b.doc", false, "slash");
    server.add("", "", true);
    server.add("", longName, false, "long");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    std::set<std::string> tree = cacheTree();
    EXPECT_EQ(tree.count("/_.."), 1u);
    EXPECT_EQ(tree.count("/_../escape.doc"), 1u);
    EXPECT_EQ(tree.count("/a_b.doc"), 1u);
    EXPECT_EQ(tree.count("/_"), 1u);
    EXPECT_EQ(tree.count("/" + CSCacheName(longName)), 1u);
    EXPECT_FALSE(std::filesystem::exists(root() + "/../escape.doc"));
    // The mapped names parse back to their records.
    EXPECT_EQ(db->utils().parsePath(root() + "/_../escape.doc").file, file("/../escape.doc"));
    EXPECT_EQ(db->utils().parsePath(root() + "/" + CSCacheName(longName)).file,
              file("/" + longName));
}

TEST_F(CloudSync, AFileWithoutARecordIsMovedAsideNotRemoved) {
    // A document whose record was lost sits where a new server file's placeholder goes.
    Spit(root() + "/top.doc", "my only copy");
    Spit(root() + "/top (1).doc", "taken");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(Slurp(root() + "/top (2).doc"), "my only copy");
    EXPECT_EQ(Slurp(root() + "/top (1).doc"), "taken");
    EXPECT_EQ(Slurp(root() + "/top.doc"), "");
}

TEST_F(CloudSync, AFileBlockingANewFoldersDirectoryIsMovedAside) {
    Spit(root() + "/A", "a document named like the folder");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(Slurp(root() + "/A (1)"), "a document named like the folder");
    EXPECT_TRUE(std::filesystem::is_directory(root() + "/A/B/C"));
}

TEST_F(CloudSync, ALateStepOfAReplacedRunDoesNothing) {
    fullSync();
    server.remove("/top.doc");
    Recorder first, second;
    server.log.clear();
    db->syncAccount(account, &first);
    // The listing ends; the run now waits for its next step with nothing in flight.
    for (int i = 0; i < 100 && server.log.empty(); ++i) {
        scheduler.Advance(1);
    }
    server.log.clear();
    scheduler.Advance(1);
    ASSERT_EQ(file("/top.doc"), nullptr);
    ASSERT_EQ(first.finished, 0);
    db->syncAccount(account, folder("/A"), &second);
    EXPECT_EQ(first.finished, 1);
    runToEnd(second);
    EXPECT_EQ(first.finished, 1);
    EXPECT_EQ(second.error, nullptr);
    EXPECT_EQ(server.log, std::vector<std::string>{"list /A"});
}

TEST_F(CloudSync, TheSyncLogTellsEachRun) {
    account->verboseLogging = true;
    fullSync();
    server.remove("/top.doc");
    provider->refreshError = kCSErrorAuthenticationFailed;
    fullSync();
    const std::string log = Slurp(root().substr(0, root().size() - 6) + "/CloudSyncLog.txt");
    for (const std::string& entry :
         {std::string(55, '-') + " \r\n",
          std::string("] Starting sync with (2) account \"ann\"..."),
          std::string("] Detected new folder with name \"A\""),
          std::string("] Created new folder with info:"),
          std::string("] Sync finished successfully, cancelled = NO \r\n"),
          std::string("] Sync of account type (2) username ann failed:"),
          std::string("] Error: {Domain = CSErrorDomain,  Code = 1} userInfo = {")}) {
        EXPECT_NE(log.find(entry), std::string::npos) << entry;
    }
}

// A new account's folder does not exist before its first listing: the first run is logged
// all the same, from its first entry to its end.
TEST_F(CloudSync, TheFirstRunOfANewAccountIsLogged) {
    account = db->createAccount("bob", kCSAccountIDisk);
    ASSERT_EQ(db->save(), nullptr);
    const std::string folder = root().substr(0, root().size() - 6);
    ASSERT_FALSE(std::filesystem::exists(folder));
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    const std::string log = Slurp(folder + "/CloudSyncLog.txt");
    for (const char* entry : {"] Starting sync with (2) account \"bob\"...",
                              "] Detected new file with name \"top.doc\"",
                              "] Sync finished successfully, cancelled = NO \r\n"}) {
        EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
    }
}

// A document made on the device and a new server file of the same name: the server's takes the
// name, the device's becomes "name (1)", is sent under it, and the run reports it as a conflict.
TEST_F(CloudSync, ANewDeviceFileNamedLikeANewServerFileIsACountedConflict) {
    fullSync();
    const std::string path = root() + "/A/report.doc";
    Spit(path, "device report");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    CSFileRef mine = db->utils().parsePath(path).file;
    ASSERT_NE(mine, nullptr);
    server.add("/A", "report.doc", false, "server report");
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    EXPECT_EQ(rec.results->conflictFiles[0], mine);
    EXPECT_EQ(mine->name, "report (1).doc");
    EXPECT_EQ(Slurp(root() + "/A/report (1).doc"), "device report");
    EXPECT_EQ(server.items.at("/A/report (1).doc").content, "device report");
    EXPECT_EQ(server.items.at("/A/report.doc").content, "server report");
    EXPECT_FALSE(mine->neverBeenSynced || mine->hasEdits);
    // Nothing is counted again once both are on the server.
    rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(rec.results, nullptr);
}

// Cached copies that cannot be sent: one gone, one replaced by a symbolic link to a file outside
// the cache, one inside a folder replaced by a link. Each is named in the run's message and
// keeps its edit for the next run; nothing is read through a link; every other edit is sent.
TEST_F(CloudSync, UnreadableCachedCopiesAreNamedAndSkippedAndTheRestIsSent) {
    syncAndFetch({"/A/a.doc", "/A/B/deep.doc", "/A/B/C/deeper.doc", "/top.doc"});
    testsupport::ScopedDir outside;
    const std::string secret = outside / "secret.doc";
    Spit(secret, "not for the server");
    for (const char* id : {"/A/a.doc", "/A/B/deep.doc", "/A/B/C/deeper.doc", "/top.doc"})
        editOnDevice(file(id), std::string("edited ") + id);
    const std::string fresh = root() + "/A/new.doc";
    Spit(fresh, "a new file");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(fresh)}});
    std::filesystem::remove(pathOf(file("/A/a.doc")));
    std::filesystem::remove(pathOf(file("/A/B/deep.doc")));
    std::filesystem::create_symlink(secret, pathOf(file("/A/B/deep.doc")));
    // The folder C moved out of the cache and a link left in its place.
    const std::string c = root() + "/A/B/C";
    std::filesystem::rename(c, outside / "C");
    std::filesystem::create_directory_symlink(outside / "C", c);

    Recorder rec = fullSync();
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code, kCSErrorCachedCopyUnreadable);
    for (const char* name : {"\"a.doc\"", "\"deep.doc\"", "\"deeper.doc\""})
        EXPECT_NE(rec.error->description.find(name), std::string::npos)
            << name << " in: " << rec.error->description;
    EXPECT_EQ(rec.error->description.find("top.doc"), std::string::npos);
    EXPECT_EQ(server.items.at("/top.doc").content, "edited /top.doc");
    ASSERT_EQ(server.items.count("/A/new.doc"), 1u);
    EXPECT_EQ(server.items.at("/A/new.doc").content, "a new file");
    EXPECT_EQ(server.items.at("/A/a.doc").content, "alpha");
    EXPECT_EQ(server.items.at("/A/B/deep.doc").content, "deep");
    EXPECT_EQ(server.items.at("/A/B/C/deeper.doc").content, "deeper");
    for (const char* id : {"/A/a.doc", "/A/B/deep.doc", "/A/B/C/deeper.doc"})
        EXPECT_TRUE(file(id)->hasEdits) << id;
    EXPECT_EQ(Slurp(secret), "not for the server");

    // Mended, the next run sends the one copy back in place.
    Spit(pathOf(file("/A/a.doc")), "restored edit");
    rec = fullSync();
    EXPECT_EQ(server.items.at("/A/a.doc").content, "restored edit");
    EXPECT_FALSE(file("/A/a.doc")->hasEdits);
}

// A new file the server refuses to create (one of its name appeared after the listing) takes
// the next free numbered name, its folder is listed again and it is sent in the same run,
// counted as a conflict copy. A server that refuses every creation ends the run after one
// rename rather than renaming without end.
TEST_F(CloudSync, ANewFileRefusedAsAClashIsRenamedOnceAndSent) {
    fullSync();
    configure = [](cloud_harness::FakeProvider& p) {
        p.sendErrors["new.doc"] = kCSErrorServerVersionChanged;
        p.sendErrors["always.doc"] = kCSErrorServerVersionChanged;
        p.sendErrors["always (1).doc"] = kCSErrorServerVersionChanged;
    };
    provider->sendErrors.clear();
    configure(*provider);
    auto save = [&](const std::string& name, const std::string& bytes) {
        const std::string path = root() + "/A/" + name;
        Spit(path, bytes);
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
        return db->utils().parsePath(path).file;
    };
    const CSFileRef mine = save("new.doc", "device new");
    ASSERT_NE(mine, nullptr);
    server.log.clear();
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    EXPECT_EQ(rec.results->conflictFiles[0], mine);
    EXPECT_EQ(mine->name, "new (1).doc");
    EXPECT_EQ(server.items.at("/A/new (1).doc").content, "device new");
    // Listed in the walk, before the first send (as any folder below the root is), and again
    // after the refusal.
    EXPECT_EQ(std::count(server.log.begin(), server.log.end(), "list /A"), 3)
        << testing::PrintToString(server.log);

    const CSFileRef stubborn = save("always.doc", "refused twice");
    ASSERT_NE(stubborn, nullptr);
    rec = fullSync();
    ASSERT_NE(rec.error, nullptr);
    EXPECT_EQ(rec.error->code, kCSErrorServerVersionChanged);
    EXPECT_EQ(stubborn->name, "always (1).doc");
    EXPECT_TRUE(stubborn->hasEdits && stubborn->neverBeenSynced);
    EXPECT_EQ(Slurp(root() + "/A/always (1).doc"), "refused twice");
}

TEST_F(CloudSync, ARunKilledAtAnyStepLosesNoEditAndLeavesNoPartialCopy) {
    syncAndFetch({"/A/a.doc", "/top.doc", "/A/B/deep.doc"});
    editOnDevice(file("/A/a.doc"), "edit of a");
    editOnDevice(file("/A/B/deep.doc"), "edit of deep");
    const std::string fresh = root() + "/new.doc";
    Spit(fresh, "new on the device");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(fresh)}});
    server.change("/top.doc", "top, changed on the server");
    server.journal = home / "journal.txt";
    db.reset(); // the child opens its own connection
    // Every kill starts from the same store and cache.
    namespace fs = std::filesystem;
    const std::string docs = files.UserDocumentsPath();
    const std::string saved = home / "saved";
    fs::copy(docs, saved, fs::copy_options::recursive);
    // Three of the twenty points in the suite (1, 8, 15); all of them with OSTX_CLOUD_KILL_ALL.
    const int stride = std::getenv("OSTX_CLOUD_KILL_ALL") != nullptr ? 1 : 7;
    for (int point = 1; point <= 20; point += stride) {
        SCOPED_TRACE("killed at step " + std::to_string(point));
        fs::remove_all(docs);
        fs::copy(saved, docs, fs::copy_options::recursive);
        fs::remove(server.journal);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            reopen();
            Recorder rec;
            db->syncAccount(account, &rec);
            for (int i = 0; i < point * 4 && rec.finished == 0; ++i) {
                scheduler.Advance(1);
            }
            if (rec.finished == 0) {
                raise(SIGKILL);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        reopen();
        ASSERT_NE(db, nullptr);
        const std::string sent = Slurp(server.journal);
        struct Edit {
            const char* id;
            const char* sentAs;
        } edits[] = {{"/A/a.doc", "update /A/a.doc"}, {"/A/B/deep.doc", "update /A/B/deep.doc"}};
        for (const Edit& e : edits) {
            CSFileRef f = file(e.id);
            ASSERT_NE(f, nullptr) << e.id;
            EXPECT_TRUE(f->hasEdits || sent.find(e.sentAs) != std::string::npos) << e.id;
        }
        CSFileRef local = db->utils().parsePath(fresh).file;
        ASSERT_NE(local, nullptr);
        EXPECT_TRUE(local->hasEdits || sent.find("upload /new.doc") != std::string::npos);
        const std::string top = Slurp(root() + "/top.doc");
        EXPECT_TRUE(top == "top" || top == "top, changed on the server") << top;
        EXPECT_EQ(Slurp(root() + "/A/a.doc"), "edit of a");
        db.reset();
    }
    reopen();
}

TEST_F(CloudSync, UnsupportedServerFilesAreNotStored) {
    server.add("", "archive.zip", false, "z");
    server.add("", "tool.exe", false, "x");
    server.add("", "Upper.DOC", false, "u");
    fullSync();
    EXPECT_EQ(file("/archive.zip"), nullptr);
    EXPECT_EQ(file("/tool.exe"), nullptr);
    EXPECT_NE(file("/Upper.DOC"), nullptr);
}

TEST_F(CloudSync, OwnersFollowTheServer) {
    configure = nullptr;
    fullSync();
    CSFileRef top = file("/top.doc");
    top->owner = db->createOwner(account, "old", "Old");
    ASSERT_EQ(db->save(), nullptr);
    // The fake reports no owner: the stale one is dropped.
    fullSync();
    EXPECT_EQ(file("/top.doc")->owner, nullptr);
}

TEST_F(CloudSync, ADocumentSavedIntoTheCacheIsRecordedAndSent) {
    fullSync();
    const std::string path = root() + "/A/report.doc";
    Spit(path, "new report");
    notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                       {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    CSFileRef made = db->utils().parsePath(path).file;
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->neverBeenSynced && made->hasEdits && made->isDownloaded);
    EXPECT_EQ(made->parent, folder("/A"));
    EXPECT_TRUE(db->utils().shouldPromptToSync());
    // Paths outside the cache, and in folders the store does not know, are ignored.
    for (const std::string& other : {home / "elsewhere.doc", root() + "/Nope/x.doc"}) {
        Spit(other, "x");
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(other)}});
        EXPECT_EQ(db->utils().parsePath(other).file, nullptr) << other;
    }
    Recorder rec = fullSync();
    ASSERT_EQ(rec.error, nullptr);
    EXPECT_EQ(server.items.at("/A/report.doc").content, "new report");
    EXPECT_FALSE(made->neverBeenSynced || made->hasEdits);
    EXPECT_EQ(made->itemId, "/A/report.doc");
}

// The send and download queues are taken from the files the store knows to have edits or a
// download asked for: every way a file gets there between runs must reach them, and a record
// removed in between must not linger.
TEST_F(CloudSync, EveryFileChangedBetweenRunsIsSentOrFetchedInTheNextRun) {
    server.add("/A", "b.doc", false, "bravo");
    server.add("/A", "c.doc", false, "charlie");
    server.add("/A", "gone.doc", false, "gone");
    syncAndFetch({"/A/a.doc", "/A/b.doc", "/A/c.doc", "/A/gone.doc", "/top.doc"});

    // Another account's edited file is never the run's.
    CSAccountRef other = db->createAccount("bob", kCSAccountIDisk);
    auto foreign = std::make_shared<CSFile>();
    foreign->itemId = foreign->name = "bob.doc";
    foreign->hasEdits = true;
    db->insertObject(other, foreign);
    ASSERT_EQ(db->save(), nullptr);
    foreign.reset();

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> sent; // in store order
    };
    const std::vector<Case> cases = {
        {"saved as a new document",
         [&] {
             Spit(root() + "/A/new.doc", "new");
             notifications.Post(
                 kBrommelFileWasSavedNotification, nullptr,
                 {{kBrommelFileWasSavedFilePathKey, PropertyValue(root() + "/A/new.doc")}});
         },
         {"upload /A/new.doc"}},
        // The record is looked up, saved and let go: only the save saw the change.
        {"edited and saved", [&] { editOnDevice(file("/A/b.doc"), "b2"); }, {"update /A/b.doc"}},
        // Marked without a save in between: the run's start must still see it.
        {"marked, not saved", [&] { file("/top.doc")->hasEdits = true; }, {"update /top.doc"}},
        {"changed on the server", [&] { server.change("/A/c.doc", "c2"); }, {"download /A/c.doc"}},
        {"edited, then its record removed",
         [&] {
             CSFileRef f = file("/A/gone.doc");
             f->hasEdits = true;
             ASSERT_EQ(db->save(), nullptr);
             db->deleteObject(f);
             ASSERT_EQ(db->save(), nullptr);
             server.remove("/A/gone.doc");
         },
         {}},
        // The mark is read back from the file by a store opened afresh.
        {"edited, store reopened",
         [&] {
             editOnDevice(file("/A/a.doc"), "a2");
             reopen();
         },
         {"update /A/a.doc"}},
    };
    for (const Case& c : cases) {
        c.change();
        server.log.clear();
        Recorder rec = fullSync();
        ASSERT_EQ(rec.error, nullptr) << c.what;
        std::vector<std::string> sent;
        for (const std::string& line : server.log) {
            if (line.rfind("list ", 0) != 0) {
                sent.push_back(line);
            }
        }
        EXPECT_EQ(sent, c.sent) << c.what;
        // Nothing is left queued for the account: a second run sends nothing.
        server.log.clear();
        rec = fullSync();
        for (const std::string& line : server.log) {
            EXPECT_EQ(line.rfind("list ", 0), 0u) << c.what << ": " << line;
        }
    }
    EXPECT_TRUE(db->fileItemsWithQuery(*db->accountWithUsername("bob", kCSAccountIDisk),
                                       StoreQuery::FlagIs(StoreAttribute::kHasEdits, true))
                    .size() == 1);
}

} // namespace

} // namespace test_cloud_sync
