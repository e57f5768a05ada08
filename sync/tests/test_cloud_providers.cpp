// The Box, Dropbox and SugarSync providers through the real cloud store against their
// stand-ins on 127.0.0.1 (cloud-standins.h): full and one-folder runs, uploads, updates and
// downloads, a cancel at each kind of request, failures mapped to the store's codes, and no
// secret in the console.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "appbase/console-log.h"
#include "cloud-harness.h"
#include "cloud-standins.h"
#include "appbase/preferences.h"
#include "sync/cloud/providers/box-provider.h"
#include "sync/cloud/providers/cs-cloud-setup.h"
#include "sync/cloud/providers/dropbox-provider.h"
#include "sync/cloud/providers/sugarsync-provider.h"
#include "sync/cloud/providers/sugarsync-refs.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "webdav-fixture.h"

namespace test_cloud_providers {

namespace {

using cloudtest::HttpsStandIn;

// Initialised for its side effects, before the tests run: fetches of this process are confined to
// the loopback interface and the console lines pass through redaction. The comma expression ends
// in true merely to give the constant a value. A child process does not inherit this and needs its
// own switch, as OstsyncWhileServing shows.
const bool kGuarded = (HttpFetcher::SetLoopbackOnly(true), InstallConsoleRedaction(), true);

constexpr char kUser[] = "ann@example.com";

/// What a provider told its delegate, for the checks that watch one provider alone.
struct Heard : CSDataProviderDelegate {
    // Counts the end calls of all operations. Tests wait for it to leave 0, and after a cancel
    // they check that it stays at 1, so a second report of the same operation would be noticed.
    int ends = 0;
    StoreErrorPtr error;
    bool cancelled = false;
    bool complete = false;
    std::vector<std::string> detected;
    std::vector<int> perTurn; // items reported in each turn of the loop
    // Below any value the tests' counters take, as those start at 0, so the first item opens a
    // group.
    int turn = -1;
    int* turnCounter = nullptr;

    // Groups the reported items by turn of the loop. A counter value not seen last time opens a
    // new group, and the item is added to the newest one: 100 items at turn 4 and 50 at turn 6
    // give {100, 50}. Turns without items leave no entry. Without a turnCounter no group is opened
    // and nothing is counted.
    void note() {
        if (turnCounter != nullptr && *turnCounter != turn) {
            turn = *turnCounter;
            perTurn.push_back(0);
        }
        if (!perTurn.empty())
            ++perTurn.back();
    }
    bool dataProviderDetectedFolder(CSDataProvider&, const CSItemDescription& d,
                                    StoreErrorPtr*) override {
        note();
        detected.push_back(d.at(kCSObjectIdKey).AsString());
        return true;
    }
    bool dataProviderDetectedFile(CSDataProvider&, const CSItemDescription& d,
                                  StoreErrorPtr*) override {
        note();
        detected.push_back(d.at(kCSObjectIdKey).AsString());
        return true;
    }
    void dataProviderRefreshed(CSDataProvider&, const StoreErrorPtr& e, bool c) override {
        ++ends;
        error = e;
        cancelled = c;
    }
    void dataProviderDownloadedFile(CSDataProvider&, const CSFileRef&, bool done,
                                    const StoreErrorPtr& e) override {
        ++ends;
        complete = done;
        error = e;
        // The download callback carries no cancel flag, unlike the other three end calls. A
        // download that is neither complete nor failed must have been cancelled.
        cancelled = !done && !e;
    }
    void dataProviderUploadedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr& e,
                                  bool c) override {
        ++ends;
        error = e;
        cancelled = c;
    }
    void dataProviderUpdatedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr& e,
                                 bool c) override {
        ++ends;
        error = e;
        cancelled = c;
    }
};

/// The secrets found in the captured console lines (none expected).
std::vector<std::string> SecretsIn(const ConsoleCapture& capture,
                                   const std::vector<std::string>& secrets) {
    // One entry for each pair of line and secret, so a failed comparison prints what leaked and
    // where. An empty secret would be found in every line, which is why callers leave out tokens
    // that were not given.
    std::vector<std::string> found;
    for (const std::string& line : capture.Lines())
        for (const std::string& secret : secrets)
            if (line.find(secret) != std::string::npos)
                found.push_back(secret + " in: " + line);
    return found;
}

// -1 stands for success because 0 is a real code, that of a failed connection. It also lets the
// case tables write an expected success as a number.
int CodeOf(const StoreErrorPtr& e) {
    return e ? e->code : -1;
}

/// The real store over one account of `type`, its provider against the shared stand-in.
class ProviderFixture : public cloud_harness::CloudFixture {
protected:
    void SetUp() override {
        server = HttpsStandIn::Get();
        ASSERT_NE(server, nullptr) << HttpsStandIn::Failure();
        server->seen.clear();
        defaults.Set(kNetExtraCACertificatesFile, PropertyValue(server->CaFile()));
        credentials = MakeSealedFileStore(home / "secrets");
    }

    // Makes the account the fixture works on. The record is saved and the password stored under
    // the same type and name before the maker is registered, so a provider built later finds both.
    // Service URLs and application keys are set by the derived fixtures before they call this.
    void useAccount(int type, const std::string& password) {
        mine = db->createAccount(kUser, type);
        ASSERT_EQ(db->save(), nullptr);
        ASSERT_EQ(credentials->Save(type, kUser, password), 0);
        account = mine;
        std::filesystem::create_directories(root());
        // The maker runs whenever the factory is asked for a provider, for the store as well as
        // for lone(). The default branch stands for SugarSync, the third of the kinds the fixtures
        // use.
        factory.setMaker(type, [this](const CSAccountRef& owner) -> std::unique_ptr<CSDataProvider> {
            CloudProviderServices s = services_(owner);
            switch (owner->type) {
            case kCSAccountBox:
                return std::make_unique<CSDataProviderBox>(owner, s);
            case kCSAccountDropbox:
                return std::make_unique<CSDataProviderDropbox>(owner, s);
            default:
                return std::make_unique<CSDataProviderSugarSync>(owner, s);
            }
        });
    }

    // Hands out plain pointers to fixture members, so a provider must be gone before the fixture
    // is. The lambdas copy the owner, which keeps the account record alive, and look up db each
    // time they run, whereas s.db is fixed when the services are built.
    CloudProviderServices services_(const CSAccountRef& owner) {
        CloudProviderServices s;
        s.db = db.get();
        s.scheduler = &scheduler;
        s.defaults = &defaults;
        s.credentials = credentials.get();
        s.files = &files;
        s.cachePath = [this, owner](const CSFile& f) {
            return db->utils().absolutePathForObject(*owner, f);
        };
        s.accountFolder = [this, owner] { return db->utils().baseFilePathForAccount(*owner); };
        s.save = [this] { return db->save(); };
        return s;
    }

    /// A provider of the account's kind alone, with `heard` as its delegate.
    std::unique_ptr<CSDataProvider> lone(Heard& heard) {
        auto p = factory.dataProviderForAccount(mine);
        p->setDelegate(&heard);
        return p;
    }

    // A recorder may be reused for several runs, so the wait is for the count to rise above its
    // value before the call, not for it to become 1. False means the run did not end within the
    // limit, which the callers turn into a fatal failure.
    bool syncAll(cloud_harness::Recorder& rec) {
        const int before = rec.finished;
        db->syncAccount(account, &rec);
        return davtest::RunUntil(scheduler, [&] { return rec.finished > before; }, 30);
    }
    bool syncFolder(const CSFolderRef& f, cloud_harness::Recorder& rec) {
        const int before = rec.finished;
        db->syncAccount(account, f, &rec);
        return davtest::RunUntil(scheduler, [&] { return rec.finished > before; }, 30);
    }
    bool download(const CSFileRef& f, cloud_harness::Recorder& rec) {
        const int before = rec.downloadsFinished;
        db->downloadFile(f, &rec);
        return davtest::RunUntil(scheduler, [&] { return rec.downloadsFinished > before; }, 30);
    }
    bool until(const std::function<bool()>& done) {
        return davtest::RunUntil(scheduler, done, 30);
    }
    /// Lets requests in flight reach the stand-in.
    void settle() {
        // A fixed number of rounds, because the callers check that nothing more happens and so
        // have no event to wait for. Each round serves the sockets for up to 5 ms and moves the
        // manual clock by 10, or 300 in all, so both network replies and scheduled work get their
        // turn.
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.Advance(10);
        }
    }
    /// Makes a new file in a cached folder as a document screen's save does.
    void saveNewFile(const CSFolderRef& folder, const std::string& name, const std::string& bytes) {
        // A null folder means the root of the account. The bytes are written before the
        // notification is posted, so the file is there when the store hears of it.
        const std::string path =
            (folder ? pathOf(folder) : root()) + "/" + name;
        cloud_harness::Spit(path, bytes);
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    }

    HttpsStandIn* server = nullptr;
    std::unique_ptr<CredentialStore> credentials;
    // The same record as account of the base class, used to build lone providers. Reopening the
    // store makes new records, so a test that does this must look up both again.
    CSAccountRef mine;
};

// Dropbox.

class DropboxProvider : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only. Without this check
        // the lines below would go on and dereference a null server.
        if (HasFatalFailure())
            return;
        dbx.Install(*server);
        defaults.Set(kCSDropboxAPIURL, PropertyValue(server->BaseUrl()));
        defaults.Set(kCSDropboxContentURL, PropertyValue(server->BaseUrl() + "/"));
        defaults.Set(kCSDropboxConsumerKey, PropertyValue(dbx.consumerKey));
        defaults.Set(kCSDropboxConsumerSecret, PropertyValue(dbx.consumerSecret));
        useAccount(kCSAccountDropbox, dbx.users.at(kUser));
    }
    // A member and not shared, so items, counters and scripted failures start afresh for each test
    // although the server behind them is the same.
    cloudtest::DropboxStandIn dbx;
};

TEST_F(DropboxProvider, FullRunDownloadUpdateUploadAndAnUnchangedFolderKept) {
    dbx.Add("/Docs", true);
    dbx.Add("/Docs/report one.doc", false, "report v1");
    // Names with a space and a tilde put the request signing to the test: OAuth encodes a space as
    // %20 and leaves ~ as it is, and the two sides must agree on it. A difference would show in
    // refusedSignatures further down.
    dbx.Add("/Docs/Sub~dir", true);
    dbx.Add("/Docs/Sub~dir/deep.txt", false, "deep");
    dbx.Add("/top.txt", false, "top");

    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(dbx.logins, 1);
    // Parents are listed before their subfolders; the empty string is the root.
    EXPECT_EQ(dbx.listed, (std::vector<std::string>{"", "/Docs", "/Docs/Sub~dir"}));
    const CSFileRef report = file("/Docs/report one.doc");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->parent->itemId, "/Docs");
    ASSERT_NE(file("/Docs/Sub~dir/deep.txt"), nullptr);
    // The folder's hash is kept once its listing was read in full.
    EXPECT_EQ(folder("/Docs")->attributeForKey(kCSDropboxFolderHashKey).AsString(),
              dbx.HashOf("/Docs"));

    ASSERT_TRUE(download(report, rec));
    ASSERT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    EXPECT_EQ(cloud_harness::Slurp(pathOf(report)), "report v1");

    // An edit on the device goes over the server's copy; the server's time comes back.
    editOnDevice(report, "report v2");
    // A fixed time far from the present. If the record shows it after the run, the date came from
    // the server's answer and not from the device's clock or file.
    dbx.clock = 1400000000;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(dbx.items.at("/Docs/report one.doc").content, "report v2");
    EXPECT_EQ(std::chrono::system_clock::to_time_t(file("/Docs/report one.doc")->modifiedDate),
              1400000000);

    // A new file saved into a cached folder: its id is its path below the account's folder.
    saveNewFile(folder("/Docs/Sub~dir"), "new one.txt", "fresh");
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_EQ(dbx.items.count("/Docs/Sub~dir/new one.txt"), 1u);
    EXPECT_EQ(dbx.items.at("/Docs/Sub~dir/new one.txt").content, "fresh");
    const CSFileRef made = file("/Docs/Sub~dir/new one.txt");
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->neverBeenSynced);
    EXPECT_EQ(dbx.refusedSignatures, 0) << "every signed request is accepted";

    // Nothing changed: /Docs keeps its items though they are not reported again, and its
    // subfolder is still listed.
    dbx.listed.clear();
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(dbx.listed, (std::vector<std::string>{"", "/Docs", "/Docs/Sub~dir"}));
    EXPECT_NE(file("/Docs/report one.doc"), nullptr);
    EXPECT_NE(file("/Docs/Sub~dir/new one.txt"), nullptr);
    EXPECT_EQ(dbx.logins, 1) << "the token lives as long as the provider";

    // A listing answered 406 keeps the folder's items (nothing is known of them).
    dbx.listingStatus["/Docs"] = 406;
    // Makes the folder on the server differ from what the store last read, while the 406 keeps
    // that listing from being answered. The known items and the downloaded content must come
    // through untouched.
    dbx.Add("/Docs/changed.txt", false, "c");
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_NE(file("/Docs/report one.doc"), nullptr);
    EXPECT_NE(file("/Docs/Sub~dir/deep.txt"), nullptr);
    EXPECT_EQ(cloud_harness::Slurp(pathOf(file("/Docs/report one.doc"))), "report v2");
}

TEST_F(DropboxProvider, NewFileTakesItsServerPathAsIdAndKeepsItInTheStore) {
    // A file made on the device has no server id; once uploaded its id is its path below the
    // account's folder, the same form a listing reports, so the next walk finds the record
    // instead of reporting the file as new. A failed metadata read after the upload still
    // counts the upload done (the date is then the device's).
    struct Case {
        const char* folder; // "" for the account's root
        // One name is written as two adjacent literals: a hex escape takes in all hex digits that
        // follow, so the b and e of the rest would otherwise become part of it.
        const char* name;
        int metadataStatus; // 0: answered
        const char* id;
    } cases[] = {
        {"", "plain.txt", 0, "/plain.txt"},
        {"/Docs", "two words & 50%.txt", 0, "/Docs/two words & 50%.txt"},
        {"/Docs/Sub~dir", "\xC3\x9C" "ber.doc", 0, "/Docs/Sub~dir/\xC3\x9C" "ber.doc"},
        {"/Docs", "unread date.txt", 500, "/Docs/unread date.txt"},
    };
    dbx.Add("/Docs", true);
    dbx.Add("/Docs/Sub~dir", true);
    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    int64_t serverTime = 1500000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        dbx.statusFor.clear();
        if (c.metadataStatus != 0)
            dbx.statusFor["metadata"] = c.metadataStatus;
        // Each case gets its own server time, 1500001000 for the first and 1500002000 for the
        // second, so a date left over from an earlier case cannot pass for the right one.
        dbx.clock = serverTime += 1000;
        // The first character tells whether a folder is named: an empty name gives a null folder,
        // which saveNewFile takes as the root.
        saveNewFile(*c.folder ? folder(c.folder) : nullptr, c.name, std::string("bytes of ") + c.name);
        ASSERT_TRUE(syncAll(rec));
        ASSERT_EQ(rec.error, nullptr) << rec.error->description;
        ASSERT_EQ(dbx.items.count(c.id), 1u);
        EXPECT_EQ(dbx.items.at(c.id).content, std::string("bytes of ") + c.name);
        const CSFileRef made = file(c.id);
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->neverBeenSynced);
        EXPECT_FALSE(made->hasEdits);
        // Checks both directions in one line. With the metadata answered the record must hold the
        // server's time; with status 500 the comparison is false on both sides, so a record that
        // held the server's time after all would fail the test.
        EXPECT_EQ(std::chrono::system_clock::to_time_t(made->modifiedDate) == serverTime,
                  c.metadataStatus == 0);
    }
    // Each record holds its id on disk, and a walk finds them all again: no record is added
    // or lost and nothing more is uploaded.
    dbx.statusFor.clear();
    reopen();
    // The records from before the reopen belong to the old store, so the account is looked up in
    // the new one before anything else is done.
    mine = db->accountWithUsername(kUser, kCSAccountDropbox);
    ASSERT_NE(mine, nullptr);
    account = mine;
    // A record whose id had not been saved would be uploaded once more, possibly under a numbered
    // name, and the count would grow.
    const size_t serverItems = dbx.items.size();
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(dbx.items.size(), serverItems);
    for (const Case& c : cases) {
        const CSFileRef found = file(c.id);
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(cloud_harness::Slurp(pathOf(found)), std::string("bytes of ") + c.name) << c.id;
    }
    // As many records as cases: a file reported as new by the walk would have left a second record
    // for the same name.
    EXPECT_EQ(db->fileItemsWithQuery(*account, {}).size(), std::size(cases));
}

// A file of a new file's name lands on the server after the listing: the upload asks the
// service not to overwrite, its refusal is a clash, and the device's file goes up as "name (1)"
// in the same run, counted as a conflict copy. Both stay on the server.
TEST_F(DropboxProvider, NewFileMadeOnTheServerAfterTheListingIsNotReplaced) {
    // A recorder that lets the test act in the middle of a run. The base class is called first, so
    // the counts and results that syncAll and the checks rely on are still kept.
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
    saveNewFile(nullptr, "plan.txt", "device plan");
    // The progress text that names plan.txt comes when the store turns to sending that file, with
    // the listing already read. Adding the server's file at this moment makes a clash the store
    // could not have foreseen, so only the service's refusal can reveal it.
    rec.hook = [&](const std::string& text) {
        if (text.find("plan.txt") != std::string::npos && rec.hook) {
            dbx.Add("/plan.txt", false, "their plan");
            rec.hook = nullptr;
        }
    };
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    ASSERT_NE(rec.results, nullptr);
    // The number goes before the extension. The contents checked next show which file was renamed:
    // the device's one, while the server's keeps its name.
    ASSERT_EQ(rec.results->conflictFiles.size(), 1u);
    EXPECT_EQ(rec.results->conflictFiles[0]->name, "plan (1).txt");
    ASSERT_EQ(dbx.items.count("/plan (1).txt"), 1u);
    EXPECT_EQ(dbx.items.at("/plan (1).txt").content, "device plan");
    EXPECT_EQ(dbx.items.at("/plan.txt").content, "their plan");
    EXPECT_NE(file("/plan.txt"), nullptr) << "the folder was listed again";
}

TEST_F(DropboxProvider, DeletedFolderEndsAOneFolderRunAndIsSkippedInAWalk) {
    dbx.Add("/Gone", true);
    dbx.Add("/Gone/a.txt", false, "a");
    dbx.Add("/Kept", true);
    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr);
    const CSFolderRef gone = folder("/Gone");
    ASSERT_NE(gone, nullptr);
    dbx.deleted.insert("/Gone");
    // The provider ends the run with code 5, which the store takes as the folder's deletion.
    Heard heard;
    auto p = lone(heard);
    p->refreshFolder(gone);
    ASSERT_TRUE(until([&] { return heard.ends > 0; }));
    EXPECT_EQ(CodeOf(heard.error), kCSErrorItemNoLongerOnServer);
    // The same failure, now through the store: it removes the folder and the file in it and
    // reports the run as successful.
    ASSERT_TRUE(syncFolder(gone, rec));
    EXPECT_EQ(rec.error, nullptr);
    EXPECT_EQ(folder("/Gone"), nullptr);
    EXPECT_EQ(file("/Gone/a.txt"), nullptr);
    dbx.Add("/Gone2", true);
    // Unlike /Gone, this folder is already deleted when the walk first meets it. The walk must
    // pass over it and go on, while a one-folder run on a deleted folder ends with an error from
    // the provider.
    dbx.deleted.insert("/Gone2");
    ASSERT_TRUE(syncAll(rec));
    EXPECT_EQ(rec.error, nullptr) << "a deleted folder inside a walk is passed over";
    EXPECT_NE(folder("/Kept"), nullptr);
}

TEST_F(DropboxProvider, FailuresMapToCodes) {
    // Of the listing and download failures only 404 means that the item is gone. Other statuses,
    // 403 included, count as a failed connection, so that the store does not drop a record or
    // blame the password because of them.
    struct Case {
        const char* what;
        std::string kind; // "listing" (root), "files", "upload", "token"
        int status;
        int code;
    } cases[] = {
        {"listing gone", "listing", 404, kCSErrorItemNoLongerOnServer},
        {"listing server error", "listing", 500, kCSErrorConnectionFailed},
        {"listing refused", "listing", 403, kCSErrorConnectionFailed},
        {"download gone", "files", 404, kCSErrorItemNoLongerOnServer},
        {"download server error", "files", 503, kCSErrorConnectionFailed},
        {"upload refused", "upload", 507, kCSErrorConnectionFailed},
        {"login server error", "token", 500, kCSErrorConnectionFailed},
    };
    dbx.Add("/a.doc", false, "a");
    dbx.Add("/F", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbx.listingStatus.clear();
        dbx.statusFor.clear();
        Heard heard;
        // A new provider for each case has no token yet and logs in again. Without that the token
        // case would never send the request it wants to see fail.
        auto p = lone(heard);
        if (c.kind == "listing")
            dbx.listingStatus[""] = c.status;
        else
            dbx.statusFor[c.kind] = c.status;
        if (c.kind == "files") {
            // The record is made by hand and is unknown to the store; for a download the provider
            // works from the id and the name. The upload case sets no id, since a new file has
            // none.
            auto f = std::make_shared<CSFile>();
            f->itemId = "/a.doc";
            f->name = "a.doc";
            p->downloadFile(f);
        } else if (c.kind == "upload") {
            auto f = std::make_shared<CSFile>();
            f->name = "n.txt";
            cloud_harness::Spit(root() + "/n.txt", "n");
            p->uploadFile(f);
        } else {
            p->refresh();
        }
        ASSERT_TRUE(until([&] { return heard.ends > 0; }));
        EXPECT_EQ(CodeOf(heard.error), c.code);
        // The HTTP status has to survive beneath the store's own code. The token case is left out,
        // so it is checked by its code alone.
        if (heard.error && c.kind != "token") {
            ASSERT_NE(heard.error->underlying, nullptr);
            EXPECT_EQ(heard.error->underlying->httpStatus, c.status);
        }
    }
}

TEST_F(DropboxProvider, WrongSecretIsRefusedAndNoSecretReachesTheConsole) {
    ConsoleCapture capture;
    // Set before the provider is made. The wrong secret spoils the signature of the login request;
    // the service refuses it, and the run ends as a failed connection with code 0, not as a wrong
    // password.
    defaults.Set(kCSDropboxConsumerSecret, PropertyValue(std::string("wrongsecret0001")));
    Heard heard;
    auto p = lone(heard);
    p->refresh();
    ASSERT_TRUE(until([&] { return heard.ends > 0; }));
    EXPECT_EQ(dbx.refusedSignatures, 1);
    EXPECT_EQ(CodeOf(heard.error), kCSErrorConnectionFailed);
    EXPECT_FALSE(heard.cancelled);

    // The account screen's check of a wrong password says the login was refused.
    defaults.Set(kCSDropboxConsumerSecret, PropertyValue(dbx.consumerSecret));
    StoreErrorPtr checked;
    bool ended = false;
    // The password contains & and =, which would split a form or query value if they were not
    // escaped. The check object is held in a variable while the answer is awaited, and the second
    // check below replaces it only after the first has ended.
    auto check = StartCloudLoginCheck(kCSAccountDropbox, kUser, "not-it&x=1", scheduler, defaults,
                                      [&](const StoreErrorPtr& e) {
                                          checked = e;
                                          ended = true;
                                      });
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_EQ(CodeOf(checked), kCSErrorAuthenticationFailed);
    ended = false;
    check = StartCloudLoginCheck(kCSAccountDropbox, kUser, dbx.users.at(kUser), scheduler,
                                 defaults, [&](const StoreErrorPtr& e) {
                                     checked = e;
                                     ended = true;
                                 });
    ASSERT_TRUE(until([&] { return ended; }));
    EXPECT_EQ(checked, nullptr);

    std::string all;
    for (const std::string& line : capture.Lines())
        all += line + "\n";
    // The wrong values are searched for as well as the right ones, since a mistyped password often
    // resembles the real one.
    for (const std::string& secret : {dbx.users.at(kUser), std::string("not-it&x=1"),
                                      dbx.consumerSecret, dbx.consumerKey, dbx.tokenSecret,
                                      dbx.tokenKey, std::string("wrongsecret0001")})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in:\n" << all;
    // Guards the search above: with nothing logged, no secret could be found and the test would
    // prove nothing.
    EXPECT_NE(all.find("failed"), std::string::npos) << "the failures were logged:\n" << all;
}

TEST_F(DropboxProvider, MissingConsumerKeyFailsWithCodeOneAndNamesTheSetting) {
    ConsoleCapture capture;
    // An emptied key counts as missing. The provider has to notice this before it builds a
    // request, and seen is still empty from SetUp, so a single request would fail the check below.
    defaults.Set(kCSDropboxConsumerKey, PropertyValue(std::string()));
    Heard heard;
    auto p = lone(heard);
    p->refresh();
    ASSERT_TRUE(until([&] { return heard.ends > 0; }));
    EXPECT_EQ(CodeOf(heard.error), kCSErrorAuthenticationFailed);
    EXPECT_TRUE(server->seen.empty()) << "nothing is sent";
    bool named = false;
    for (const std::string& line : capture.Lines())
        named = named || line.find(kCSDropboxConsumerKey) != std::string::npos;
    EXPECT_TRUE(named);
}

// A cancel at each kind of request ends that operation at once, marked cancelled.
TEST_F(DropboxProvider, CancelAtEachKindOfRequest) {
    dbx.Add("/a.doc", false, "a");
    for (const std::string kind : {"token", "listing", "files", "upload", "metadata"}) {
        SCOPED_TRACE(kind);
        Heard heard;
        auto p = lone(heard);
        auto f = std::make_shared<CSFile>();
        f->itemId = "/a.doc";
        f->name = "a.doc";
        dbx.holdKind = kind;
        const size_t before = server->seen.size();
        if (kind == "token" || kind == "listing") {
            p->refresh();
        } else if (kind == "files") {
            p->downloadFile(f);
        } else {
            cloud_harness::Spit(root() + "/a.doc", "edited");
            // Serves two kinds: the update first sends the content and then reads the metadata.
            // Holding the one or the other stops it before or after the content has gone over.
            p->updateFile(f);
        }
        // Waits until the held request has arrived. Requests of earlier kinds are still in seen,
        // so the search starts at before. Listing and metadata are told apart by the query:
        // list=true is a listing, an empty query on a metadata path is the read after the upload.
        ASSERT_TRUE(until([&] {
            return server->seen.size() > before &&
                   std::any_of(server->seen.begin() + long(before), server->seen.end(),
                               [&](const cloudtest::Request& r) {
                                   return kind == "listing" ? r.query == "list=true"
                                          : kind == "metadata"
                                              ? r.path.find("/metadata/") != std::string::npos &&
                                                    r.query.empty()
                                          : kind == "upload" ? r.method == "POST"
                                          : kind == "files"  ? r.path.find("/files/") != std::string::npos
                                                             : r.path == "/0/token";
                               });
        }));
        EXPECT_EQ(heard.ends, 0);
        // The end is reported within the call itself, which is why the count is checked before the
        // loop runs again. The check above made sure that the operation had not ended on its own.
        p->cancel();
        EXPECT_EQ(heard.ends, 1);
        EXPECT_TRUE(heard.cancelled);
        EXPECT_EQ(heard.error, nullptr);
        settle();
        EXPECT_EQ(heard.ends, 1) << "nothing more after the cancel";
        dbx.holdKind.clear();
    }
}

// A request the service leaves unanswered ends the run by itself within the idle bound, as a
// failure that names the server.
TEST_F(DropboxProvider, AnUnansweredRequestEndsTheRunNamingTheServer) {
    dbx.Add("/a.doc", false, "a");
    // One second of silence is allowed. The bound of 5 seconds below is far under the limit of 30
    // in syncAll, so the run must have ended through this setting and not through the test giving
    // up.
    defaults.Set(kNetIdleTimeoutSeconds, PropertyValue(1));
    for (const std::string kind : {"token", "listing"}) {
        SCOPED_TRACE(kind);
        dbx.holdKind = kind;
        cloud_harness::Recorder rec;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(syncAll(rec));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_NE(rec.error, nullptr);
        std::string said;
        // Walks down the chain of underlying errors and joins their texts, since the sentence
        // naming the server may sit at any level below the store's own error.
        for (std::shared_ptr<const StoreError> e = rec.error; e; e = e->underlying)
            said += e->description + "\n";
        EXPECT_NE(said.find("The server " + server->Authority() + " stopped answering"),
                  std::string::npos)
            << said;
    }
    dbx.holdKind.clear();
}

TEST_F(DropboxProvider, TwoHundredFiftyEntriesComeInStepsOfOneHundred) {
    for (int i = 0; i < 250; ++i)
        dbx.Add("/f" + std::to_string(1000 + i) + ".txt", false, "x");
    Heard heard;
    int turn = 0;
    heard.turnCounter = &turn;
    auto p = lone(heard);
    p->refresh();
    // RunUntil asks this again in each round, so the counter rises once per turn of the loop and
    // the items reported between two calls share one value. The expected groups show that a long
    // listing is handed on in portions and the loop gets to run in between.
    ASSERT_TRUE(davtest::RunUntil(scheduler, [&] {
        ++turn;
        return heard.ends > 0;
    }));
    ASSERT_EQ(heard.error, nullptr);
    EXPECT_EQ(heard.perTurn, (std::vector<int>{100, 100, 50}));
}

/// Runs `ostsync cloud` while the event loop serves the stand-in; its output and status.
std::pair<int, std::string> OstsyncWhileServing(ManualScheduler& scheduler, const std::string& home,
                                                const QStringList& args, const std::string& input) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loopback restriction set up at the top holds for this process only, so the child gets it
    // through its environment.
    env.insert("OSTX_NET_LOOPBACK_ONLY", "1");
    process.setProcessEnvironment(env);
    process.start(OSTX_OSTSYNC, QStringList{"cloud", "--home", QString::fromStdString(home)} + args);
    // The input goes in as one line, and closing the channel gives the command an end of input, so
    // it cannot wait for more.
    process.write(input.data(), qint64(input.size()));
    process.write("\n");
    process.closeWriteChannel();
    const bool ended = davtest::RunUntil(
        scheduler, [&] { return process.state() == QProcess::NotRunning; }, 60);
    // A command that hangs is killed and reported as -1, which equals neither of the statuses the
    // test expects, 0 and 1.
    if (!ended)
        process.kill();
    process.waitForFinished(5000);
    return {ended ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString() +
                process.readAllStandardError().toStdString()};
}

TEST_F(DropboxProvider, OstsyncAddsAnAccountOnlyOnceTheLoginIsAcceptedAndRemovesIt) {
    dbx.Add("/a.txt", false, "a");
    testsupport::ScopedDir other;
    // The command has a home of its own and takes its settings from this file. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before the first
    // command starts.
    std::ofstream(other / "preferences.ini")
        << "[ostrane]\nkNetExtraCACertificatesFile=" << server->CaFile()
        << "\nkCSDropboxAPIURL=" << server->BaseUrl()
        << "\nkCSDropboxContentURL=" << server->BaseUrl()
        << "\nkCSDropboxConsumerKey=" << dbx.consumerKey
        << "\nkCSDropboxConsumerSecret=" << dbx.consumerSecret << "\n";
    // The password is passed as input and not as an argument. A refused login must end the command
    // with status 1 and leave no account behind.
    auto [status, out] =
        OstsyncWhileServing(scheduler, other.str(), {"add", "dropbox", kUser}, "wrong password");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Account Verification Failed"), std::string::npos) << out;

    // Had the refused add made the account, this one would find it there already.
    std::tie(status, out) =
        OstsyncWhileServing(scheduler, other.str(), {"add", "dropbox", kUser}, dbx.users.at(kUser));
    ASSERT_EQ(status, 0) << out;
    std::tie(status, out) = OstsyncWhileServing(
        scheduler, other.str(), {"sync", std::string("1:") .append(kUser).c_str(), "--full"}, "");
    EXPECT_EQ(status, 0) << out;
    // The full output of the sync, standard output and error together, must not show the password.
    EXPECT_EQ(out.find(dbx.users.at(kUser)), std::string::npos);
    std::tie(status, out) = OstsyncWhileServing(
        scheduler, other.str(), {"rm", std::string("1:").append(kUser).c_str()}, "");
    EXPECT_EQ(status, 0) << out;
    const auto [listed, accounts] = OstsyncWhileServing(scheduler, other.str(), {"accounts"}, "");
    EXPECT_EQ(accounts.find(kUser), std::string::npos) << accounts;
}

// Box.

class BoxProvider : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        // The base SetUp may have stopped early with no server, and Install needs one.
        if (HasFatalFailure())
            return;
        box.Install(*server);
        defaults.Set(kCSBoxAPIURL, PropertyValue(server->BaseUrl()));
        defaults.Set(kCSBoxUploadURL, PropertyValue(server->BaseUrl()));
        defaults.Set(kCSBoxAPIKey, PropertyValue(box.apiKey));
        useAccount(kCSAccountBox, box.users.at(kUser));
    }
    cloudtest::BoxStandIn box;
};

TEST_F(BoxProvider, FullRunBreadthFirstUploadOverwriteAndDownload) {
    const uint64_t a = box.Add(0, "A", true);
    const uint64_t b = box.Add(0, "B", true);
    const uint64_t a1 = box.Add(a, "A1", true);
    box.Add(b, "b.doc", false, "bee");
    const uint64_t deep = box.Add(a1, "deep.txt", false, "deep");
    // A file owned by another user still belongs to the tree and has to be synced like the rest.
    box.items[deep].owner = "88"; // a collaborator's
    box.Add(0, "top.txt", false, "top");

    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    // The order of the listing requests shows how the tree is walked. Breadth first gives 0, A, B,
    // A1; going depth first would ask for A1 before B.
    std::vector<std::string> listed;
    for (const cloudtest::Request& r : server->seen)
        if (r.Query("action") == "get_account_tree")
            listed.push_back(r.Query("folder_id"));
    EXPECT_EQ(listed, (std::vector<std::string>{"0", std::to_string(a), std::to_string(b),
                                                std::to_string(a1)}));
    // items is sorted by id and top.txt was added last, so the last entry is that file.
    const CSFileRef top = file(std::to_string(box.items.rbegin()->first));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->parent, nullptr) << "items of the root carry no parent";
    const CSFileRef deepFile = file(std::to_string(deep));
    ASSERT_NE(deepFile, nullptr);
    EXPECT_EQ(deepFile->parent->itemId, std::to_string(a1));

    // A download whose type is octet-stream is taken whatever the extension; another type
    // that is not the file's is refused as the wrong item.
    ASSERT_TRUE(download(deepFile, rec));
    EXPECT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    EXPECT_EQ(cloud_harness::Slurp(pathOf(deepFile)), "deep");
    // b.doc was added directly after A1, so its id is the next number.
    const CSFileRef bee = file(std::to_string(a1 + 1));
    ASSERT_NE(bee, nullptr);
    // The type fits the extension doc, and the parameter after the semicolon must not get in the
    // way of the comparison.
    box.downloadType = "application/msword; charset=binary";
    ASSERT_TRUE(download(bee, rec));
    EXPECT_EQ(rec.downloadError, nullptr) << rec.downloadError->description;
    // A page of HTML in answer to a request for a doc file is not the file. Writing it would put
    // foreign content under the document's name, so the download fails with code 5.
    box.downloadType = "text/html";
    ASSERT_TRUE(download(bee, rec));
    EXPECT_EQ(CodeOf(rec.downloadError), kCSErrorItemNoLongerOnServer);
    EXPECT_EQ(file(std::to_string(a1 + 1)), nullptr) << "the store drops the record";
    box.downloadType = "application/octet-stream";

    // Overwrite and upload: multipart with the boundary, a quote in the name escaped.
    editOnDevice(top, "top v2");
    saveNewFile(folder(std::to_string(b)), "say \"hi\".txt", "hello");
    saveNewFile(nullptr, "root new.txt", "at root");
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(box.items.at(std::stoull(top->itemId)).content, "top v2");
    // Three multipart requests: one overwrite of top.txt and two new files.
    ASSERT_EQ(box.fileNames.size(), 3u);
    for (const std::string& boundary : box.boundaries)
        EXPECT_EQ(boundary, "0xKhTmLbOuNdArY");
    EXPECT_NE(std::find(box.fileNames.begin(), box.fileNames.end(), "say %22hi%22.txt"),
              box.fileNames.end());
    bool atRoot = false, inB = false;
    for (const auto& [id, item] : box.items) {
        atRoot = atRoot || (item.name == "root new.txt" && item.parent == 0);
        inB = inB || (item.name == "say \"hi\".txt" && item.parent == b && item.content == "hello");
    }
    EXPECT_TRUE(atRoot) << "a file without a parent goes to folder 0";
    EXPECT_TRUE(inB);

    // One folder: its children, its subfolders reported but not entered.
    const size_t before = server->seen.size();
    // A contains the subfolder A1, so a run that went down into it would need a second listing
    // request.
    ASSERT_TRUE(syncFolder(folder(std::to_string(a)), rec));
    ASSERT_EQ(rec.error, nullptr);
    int listings = 0;
    for (size_t i = before; i < server->seen.size(); ++i)
        listings += server->seen[i].Query("action") == "get_account_tree";
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(box.logins, 1);
}

TEST_F(BoxProvider, TwoHundredFiftyItemsComeInStepsOfOneHundred) {
    for (int i = 0; i < 250; ++i)
        box.Add(0, "f" + std::to_string(i) + ".txt", false, "x");
    Heard heard;
    int turn = 0;
    // Ties the groups to the turns counted below. Three groups must appear even though the items
    // are small files of one folder.
    heard.turnCounter = &turn;
    auto p = lone(heard);
    p->refresh();
    ASSERT_TRUE(davtest::RunUntil(scheduler, [&] {
        ++turn;
        return heard.ends > 0;
    }));
    ASSERT_EQ(heard.error, nullptr);
    EXPECT_EQ(heard.perTurn, (std::vector<int>{100, 100, 50}));
}

TEST_F(BoxProvider, FailuresMapToCodes) {
    struct Case {
        const char* what;
        std::function<void(cloudtest::BoxStandIn&)> script;
        // Picks the operation of a case: send uploads a file, single refreshes one folder, and
        // with both false the whole tree is walked. The same reply status e_folder means a missing
        // folder, code 5, in a one-folder run but is passed over in a whole walk, where -1 is
        // expected.
        bool single; // a one-folder run (else a whole walk), or a send when `send`
        bool send;
        int code;
    } cases[] = {
        {"listing 404", [](auto& b) { b.statusFor["listing"] = 404; }, false, false,
         kCSErrorItemNoLongerOnServer},
        {"listing 500", [](auto& b) { b.statusFor["listing"] = 500; }, false, false,
         kCSErrorConnectionFailed},
        {"not logged in", [](auto& b) { b.replyStatusFor["listing"] = "not_logged_in"; }, false,
         false, kCSErrorAuthenticationFailed},
        {"other status, one folder", [](auto& b) { b.replyStatusFor["listing"] = "e_folder"; },
         true, false, kCSErrorItemNoLongerOnServer},
        {"other status, whole walk", [](auto& b) { b.replyStatusFor["listing"] = "e_folder"; },
         false, false, -1},
        {"refused password", [](auto& b) { b.users[kUser] = "other"; }, false, false,
         kCSErrorAuthenticationFailed},
        {"login server error", [](auto& b) { b.statusFor["login"] = 502; }, false, false,
         kCSErrorConnectionFailed},
        {"quota", [](auto& b) { b.replyStatusFor["upload"] = "not_enough_free_space"; }, false,
         true, kCSErrorQuotaExceeded},
        {"too large", [](auto& b) { b.replyStatusFor["upload"] = "filesize_limit_exceeded"; },
         false, true, kCSErrorFileTooLarge},
        {"no permission", [](auto& b) { b.replyStatusFor["upload"] = "e_access_denied"; }, false,
         true, kCSErrorNoPermission},
        {"token refused", [](auto& b) { b.replyStatusFor["upload"] = "wrong_auth_token"; }, false,
         true, kCSErrorAuthenticationFailed},
        {"upload 500", [](auto& b) { b.statusFor["upload"] = 500; }, false, true,
         kCSErrorConnectionFailed},
    };
    const uint64_t f = box.Add(0, "F", true);
    ConsoleCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cloudtest::BoxStandIn saved = box;
        c.script(box);
        Heard heard;
        auto p = lone(heard);
        auto folderRecord = std::make_shared<CSFolder>();
        folderRecord->itemId = std::to_string(f);
        folderRecord->name = "F";
        if (c.send) {
            // The file's parent and name lead to F/n.txt below the account's folder, so the bytes
            // are put there for the provider to read. The records are made by hand and do not
            // enter the store.
            auto newFile = std::make_shared<CSFile>();
            newFile->name = "n.txt";
            newFile->parent = folderRecord;
            cloud_harness::Spit(root() + "/F/n.txt", "n");
            p->uploadFile(newFile);
        } else if (c.single) {
            p->refreshFolder(folderRecord);
        } else {
            p->refresh();
        }
        ASSERT_TRUE(until([&] { return heard.ends > 0; }));
        EXPECT_EQ(CodeOf(heard.error), c.code);
        // A failure must not look like a cancel, since the delegate gets both through the same
        // call.
        EXPECT_FALSE(heard.cancelled);
        box = saved;
        box.Install(*server);
    }
    // Failed requests are logged, their URLs holding the token and the key: neither shows.
    EXPECT_EQ(SecretsIn(capture, {box.token, box.apiKey, box.users.at(kUser)}),
              std::vector<std::string>());
    // Proves that the failures were logged at all; otherwise the empty list of secrets would mean
    // nothing.
    EXPECT_FALSE(capture.Lines().empty());
}

TEST_F(BoxProvider, CancelAtEachKindOfRequest) {
    const uint64_t id = box.Add(0, "a.txt", false, "a");
    for (const std::string kind : {"login", "listing", "download", "upload", "overwrite", "info"}) {
        SCOPED_TRACE(kind);
        Heard heard;
        auto p = lone(heard);
        box.holdKind = kind;
        auto f = std::make_shared<CSFile>();
        f->itemId = std::to_string(id);
        // An upload needs a name the server does not have yet, while the other kinds work on the
        // file added above. The bytes are written in every case, though only the sending ones read
        // them.
        f->name = kind == "upload" ? "fresh.txt" : "a.txt";
        cloud_harness::Spit(root() + "/" + f->name, "bytes");
        const size_t before = server->seen.size();
        if (kind == "login" || kind == "listing")
            p->refresh();
        else if (kind == "download")
            p->downloadFile(f);
        else if (kind == "upload")
            p->uploadFile(f);
        else
            p->updateFile(f); // "info" follows the overwrite
        // Login, listing and info are recognised by the action in the query, the transfers by
        // their name as a part of the path. For info the overwrite has already been answered, so
        // the cancel falls between the sent content and the final report.
        ASSERT_TRUE(until([&] {
            for (size_t i = before; i < server->seen.size(); ++i) {
                const cloudtest::Request& r = server->seen[i];
                const std::string action = r.Query("action");
                if ((kind == "login" && action == "authorization") ||
                    (kind == "listing" && action == "get_account_tree") ||
                    (kind == "info" && action == "get_file_info") ||
                    r.path.find("/" + kind + "/") != std::string::npos)
                    return true;
            }
            return false;
        }));
        EXPECT_EQ(heard.ends, 0);
        p->cancel();
        EXPECT_EQ(heard.ends, 1);
        EXPECT_TRUE(heard.cancelled);
        EXPECT_EQ(heard.error, nullptr);
        settle();
        EXPECT_EQ(heard.ends, 1);
        box.holdKind.clear();
    }
}

// SugarSync.

class SugarSyncProvider : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        if (HasFatalFailure())
            return;
        ss.Install(*server);
        defaults.Set(kCSSugarSyncAPIURL, PropertyValue(server->BaseUrl()));
        defaults.Set(kCSSugarSyncAccessKeyId, PropertyValue(ss.keyId));
        defaults.Set(kCSSugarSyncPrivateAccessKey, PropertyValue(ss.privateKey));
        useAccount(kCSAccountSugarSync, ss.users.at(kUser));
        // Added first, which gives it the id 100 that the failure cases rely on.
        computer = ss.Add("", "My Laptop", true);
        ss.items[computer].workspace = true;
        // Four top folders beside the computer. Their order here is the order in ss.special, so
        // special[0] is the first name.
        for (const char* name : {"Magic Briefcase", "Mobile Photos", "Deleted Files", "Web Archive"})
            ss.special.push_back(ss.Add("", name, true));
    }
    cloudtest::SugarSyncStandIn ss;
    std::string computer;
};

TEST_F(SugarSyncProvider, FullRunPagingUploadUpdateAndDownload) {
    const std::string docs = ss.Add(computer, "Docs", true);
    // More than one page: with at most 100 items to a page, the remaining 50 need a second request
    // that starts at 100.
    for (int i = 0; i < 150; ++i)
        ss.Add(docs, "f" + std::to_string(1000 + i) + ".txt", false, "x");
    const std::string report = ss.Add(computer, "report.doc", false, "rep");
    ss.Add(ss.special[0], "brief.txt", false, "b");
    ss.plainHttpLocations = true;

    cloud_harness::Recorder rec;
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(ss.logins, 1);
    ASSERT_FALSE(ss.authorizations.empty());
    for (const std::string& a : ss.authorizations)
        EXPECT_EQ(a, ss.token) << "the login's Location is every later Authorization";
    // Docs took two pages: 0..99, then from 100 on.
    EXPECT_NE(std::find(ss.contentsQueries.begin(), ss.contentsQueries.end(),
                        "start=100&max=100"),
              ss.contentsQueries.end());
    EXPECT_EQ(db->fileItemsWithQuery(*account, StoreQuery::ParentIs(ss.Ref(docs))).size(), 150u);
    const CSFolderRef laptop = folder(ss.Ref(computer));
    ASSERT_NE(laptop, nullptr);
    EXPECT_EQ(laptop->attributeForKey(kCSFolderAdditionalFolderPathString).AsString(),
              SugarSyncFolderPathString(ss.Ref(computer)));
    // The top folder of a computer takes no new files, while an ordinary folder inside it does.
    EXPECT_EQ(laptop->attributeForKey(kCSFolderCannotBeSavedToKey).AsString(), "YES");
    EXPECT_EQ(folder(ss.Ref(docs))->attributeForKey(kCSFolderCannotBeSavedToKey).AsString(), "NO");
    EXPECT_NE(folder(ss.Ref(ss.special[0])), nullptr) << "the special folders are walked too";

    const CSFileRef rep = file(ss.Ref(report));
    ASSERT_NE(rep, nullptr);
    ASSERT_TRUE(download(rep, rec));
    ASSERT_EQ(rec.downloadError, nullptr);
    EXPECT_EQ(cloud_harness::Slurp(pathOf(rep)), "rep");

    // An edit, and a new file whose creation answers with an http:// Location.
    editOnDevice(rep, "rep v2");
    saveNewFile(folder(ss.Ref(docs)), "new <one>.txt", "fresh");
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr) << rec.error->description;
    EXPECT_EQ(ss.items.at(report).content, "rep v2");
    CSFileRef made;
    // The server chooses the id of a new file, so the record can only be found by its name within
    // the folder.
    for (const CSFileRef& f : db->fileItemsWithQuery(*account, StoreQuery::ParentIs(ss.Ref(docs))))
        if (f->name == "new <one>.txt")
            made = f;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->itemId.rfind("https://", 0), 0u) << made->itemId;
    EXPECT_FALSE(made->neverBeenSynced);
    bool sent = false;
    for (const auto& [id, item] : ss.items)
        sent = sent || (item.name == "new <one>.txt" && item.content == "fresh");
    EXPECT_TRUE(sent) << "the name arrived escaped and whole, the content by the update";
    // Repeated after the second run, so that the requests that create and update files are covered
    // too.
    for (const std::string& a : ss.authorizations)
        EXPECT_EQ(a, ss.token);
}

TEST_F(SugarSyncProvider, AForeignRefIsRefusedUnsent) {
    // A reply naming a collection on another host: nothing goes there, the walk ends (6).
    const std::string docs = ss.Add(computer, "Docs", true);
    Heard heard;
    auto p = lone(heard);
    p->refresh();
    ASSERT_TRUE(until([&] { return heard.ends > 0; }));
    ASSERT_EQ(heard.error, nullptr);
    // Reset in place, because the provider keeps its pointer to this object. Without the reset
    // ends would still be 1 and the next wait would return at once with the old result. The first
    // run has already logged in, so the second one needs no login request.
    heard = Heard();
    auto foreign = std::make_shared<CSFolder>();
    // The path ends in the id of a real folder and only the host differs. A provider that looked
    // at the id alone would send its token to the other host.
    foreign->itemId = "https://elsewhere.example/folder/" + docs;
    foreign->name = "Docs";
    const size_t before = server->seen.size();
    p->refreshFolder(foreign);
    ASSERT_TRUE(until([&] { return heard.ends > 0; }));
    EXPECT_EQ(CodeOf(heard.error), kCSErrorUnreadableReply);
    // Only the user resource was asked for, on the service's own host.
    ASSERT_EQ(server->seen.size(), before + 1);
    EXPECT_EQ(server->seen.back().path, "/user");
}

TEST_F(SugarSyncProvider, LoginAndListingFailuresMapToCodes) {
    struct Case {
        const char* what;
        std::function<void(cloudtest::SugarSyncStandIn&)> script;
        bool downloadIt;
        int code;
    } cases[] = {
        {"refused login", [](auto& s) { s.users[kUser] = "x"; }, false,
         kCSErrorAuthenticationFailed},
        {"login server error", [](auto& s) { s.statusFor["login"] = 500; }, false,
         kCSErrorConnectionFailed},
        {"login without Location", [](auto& s) { s.noLocation = true; }, false,
         kCSErrorUnreadableReply},
        {"user resource fails", [](auto& s) { s.statusFor["user"] = 500; }, false,
         kCSErrorConnectionFailed},
        {"page that does not advance", [](auto& s) { s.stuckFolder = "100"; }, false,
         kCSErrorUnreadableReply},
        {"download 404", [](auto& s) { s.statusFor["download"] = 404; }, true,
         kCSErrorItemNoLongerOnServer},
        {"download 400", [](auto& s) { s.statusFor["download"] = 400; }, true,
         kCSErrorItemNoLongerOnServer},
        {"download 500", [](auto& s) { s.statusFor["download"] = 500; }, true,
         kCSErrorConnectionFailed},
    };
    const std::string f = ss.Add(computer, "a.txt", false, "a");
    ASSERT_EQ(computer, "100");
    ConsoleCapture capture;
    std::vector<std::string> tokens;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cloudtest::SugarSyncStandIn saved = ss;
        // Emptied so that a token found after the run is known to come from this case; in the
        // cases where the login fails it stays empty and is not collected.
        ss.token.clear();
        c.script(ss);
        Heard heard;
        auto p = lone(heard);
        if (c.downloadIt) {
            auto file = std::make_shared<CSFile>();
            file->itemId = ss.Ref(f);
            file->name = "a.txt";
            p->downloadFile(file);
        } else {
            p->refresh();
        }
        ASSERT_TRUE(until([&] { return heard.ends > 0; }));
        EXPECT_EQ(CodeOf(heard.error), c.code);
        // Unlike the Dropbox provider, this one gives an item that is gone without an error
        // beneath it, for 404 and 400 alike.
        if (c.code == kCSErrorItemNoLongerOnServer)
            EXPECT_EQ(heard.error->underlying, nullptr) << "no native error beneath";
        // The token is an address, and its last part is what identifies the login. Searching for
        // that part alone also finds it where the rest was shortened or masked.
        if (!ss.token.empty())
            tokens.push_back(ss.token.substr(ss.token.rfind('/') + 1));
        ss = saved;
        ss.Install(*server);
    }
    tokens.insert(tokens.end(), {ss.users.at(kUser), ss.privateKey, ss.keyId});
    EXPECT_EQ(SecretsIn(capture, tokens), std::vector<std::string>());
}

TEST_F(SugarSyncProvider, CancelAtEachKindOfRequest) {
    const std::string docs = ss.Add(computer, "Docs", true);
    const std::string f = ss.Add(docs, "a.txt", false, "a");
    cloud_harness::Recorder rec;
    // A full run through the store first, so that the file has a complete record with parent and
    // path. The providers in the loop are new ones and log in again each time, which the login
    // case needs.
    ASSERT_TRUE(syncAll(rec));
    ASSERT_EQ(rec.error, nullptr);
    const CSFileRef stored = file(ss.Ref(f));
    ASSERT_NE(stored, nullptr);
    for (const std::string kind :
         {"login", "user", "workspaces", "collection", "contents", "create", "data", "info",
          "download"}) {
        SCOPED_TRACE(kind);
        Heard heard;
        auto p = lone(heard);
        ss.holdKind = kind;
        const CSFileRef file = stored;
        // Content must be in the cache for the kinds that send the file; it is written anew each
        // time, as a download may have touched it.
        cloud_harness::Spit(pathOf(file), "bytes");
        ss.authorizations.clear();
        const size_t before = server->seen.size();
        if (kind == "create")
            p->uploadFile(file);
        else if (kind == "data" || kind == "info")
            p->updateFile(file);
        else if (kind == "download")
            p->downloadFile(file);
        else
            p->refresh();
        ASSERT_TRUE(until([&] {
            for (size_t i = before; i < server->seen.size(); ++i) {
                const cloudtest::Request& r = server->seen[i];
                // The path alone does not settle the kind. On a file, GET with /data is the
                // download, PUT is the sent content and GET without /data is the read of its
                // details. On a folder, the address with /contents is a page of items and the bare
                // one describes the folder itself.
                const bool hit =
                    (kind == "login" && r.path == "/authorization") ||
                    (kind == "user" && r.path == "/user") ||
                    (kind == "workspaces" && r.path == "/user/workspaces") ||
                    (kind == "collection" && r.path.rfind("/folder/", 0) == 0 &&
                     r.path.find("/contents") == std::string::npos && r.method == "GET") ||
                    (kind == "contents" && r.path.find("/contents") != std::string::npos) ||
                    (kind == "create" && r.method == "POST" && r.path != "/authorization") ||
                    (kind == "data" && r.method == "PUT") ||
                    (kind == "info" && r.method == "GET" && r.path.rfind("/file/", 0) == 0 &&
                     r.path.find("/data") == std::string::npos) ||
                    (kind == "download" && r.method == "GET" &&
                     r.path.find("/data") != std::string::npos);
                if (hit)
                    return true;
            }
            return false;
        }));
        EXPECT_EQ(heard.ends, 0);
        p->cancel();
        EXPECT_EQ(heard.ends, 1);
        EXPECT_TRUE(heard.cancelled);
        EXPECT_EQ(heard.error, nullptr);
        settle();
        EXPECT_EQ(heard.ends, 1);
        ss.holdKind.clear();
    }
}

TEST_F(SugarSyncProvider, LoginCheckPassesFailsAndCancels) {
    // Right, wrong, and a key missing (code 1, nothing sent).
    struct Case {
        std::string password;
        bool dropKey;
        int code;
    } cases[] = {{ss.users.at(kUser), false, -1},
                 {"wrong", false, kCSErrorAuthenticationFailed},
                 {ss.users.at(kUser), true, kCSErrorAuthenticationFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + (c.dropKey ? " without key" : ""));
        // Set in every round, so a key removed by one case is back for the next.
        defaults.Set(kCSSugarSyncPrivateAccessKey,
                     PropertyValue(c.dropKey ? std::string() : ss.privateKey));
        const size_t before = server->seen.size();
        StoreErrorPtr result;
        bool ended = false;
        auto check = StartCloudLoginCheck(kCSAccountSugarSync, kUser, c.password, scheduler,
                                          defaults, [&](const StoreErrorPtr& e) {
                                              result = e;
                                              ended = true;
                                          });
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(until([&] { return ended; }));
        EXPECT_EQ(CodeOf(result), c.code);
        // The password is right in this case, so the refusal comes from the missing key, found
        // before any request is sent.
        if (c.dropKey)
            EXPECT_EQ(server->seen.size(), before);
    }
    // A cancelled check says nothing.
    bool ended = false;
    auto check = StartCloudLoginCheck(kCSAccountSugarSync, kUser, "x", scheduler, defaults,
                                      [&](const StoreErrorPtr&) { ended = true; });
    // Cancelled before the event loop has run again. settle then gives a late answer time to
    // arrive, while ended is still in scope for the callback that refers to it.
    check->cancel();
    settle();
    EXPECT_FALSE(ended);
    // A kind without a login check yields no object, so a caller has to test the result before
    // using it.
    EXPECT_EQ(StartCloudLoginCheck(kCSAccountIDisk, kUser, "x", scheduler, defaults, nullptr),
              nullptr);
}

} // namespace

} // namespace test_cloud_providers

namespace test_cloud_providers {

namespace {

// The program's store setup gives every kind its provider: a Box, Dropbox or SugarSync
// account whose application keys are not set fails its run with code 1, naming the setting,
// with nothing sent.
TEST(CloudSetupProviders, EveryKindHasItsProviderAndAMissingKeyIsCodeOne) {
    // Nothing is to be sent: the services' URL names a port where nothing listens.
    const std::string nowhere = "https://127.0.0.1:9";
    testsupport::ScopedDir home;
    FileUtils files(AppFolders::FromLocalFiles(home / "Local"));
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    Preferences preferences(defaults, files);
    defaults.Set(kCSBoxAPIURL, PropertyValue(nowhere));
    defaults.Set(kCSDropboxAPIURL, PropertyValue(nowhere));
    defaults.Set(kCSSugarSyncAPIURL, PropertyValue(nowhere));
    // The environment holds plain pointers to the objects above. They are declared before setup
    // and therefore outlive it.
    CloudStoreEnvironment env;
    env.files = &files;
    env.defaults = &defaults;
    env.scheduler = &scheduler;
    env.preferences = &preferences;
    env.credentialsFolder = home / "credentials";
    StoreErrorPtr error;
    std::unique_ptr<CloudStoreSetup> setup = CloudStoreSetup::Open(env, &error);
    ASSERT_NE(setup, nullptr);
    for (const auto& [type, setting] :
         std::vector<std::pair<int, std::string>>{{kCSAccountBox, kCSBoxAPIKey},
                                                  {kCSAccountDropbox, kCSDropboxConsumerKey},
                                                  {kCSAccountSugarSync, kCSSugarSyncAccessKeyId}}) {
        SCOPED_TRACE(type);
        // A new capture for each kind, so the setting's name must be logged by this account's run
        // and cannot come from an earlier one.
        ConsoleCapture capture;
        const CSAccountRef account = setup->db().createAccount(kUser, type);
        ASSERT_NE(account, nullptr);
        ASSERT_EQ(setup->db().save(), nullptr);
        cloud_harness::Recorder rec;
        setup->db().syncAccount(account, &rec);
        ASSERT_TRUE(davtest::RunUntil(scheduler, [&] { return rec.finished > 0; }, 20));
        EXPECT_EQ(CodeOf(rec.error), kCSErrorAuthenticationFailed);
        // The function an account screen can ask has to name the same setting as the log. For
        // SugarSync neither of its two keys is set here, and the access key id is the one named.
        EXPECT_EQ(MissingProviderSetting(type, defaults), setting);
        bool named = false;
        for (const std::string& line : capture.Lines())
            named = named || line.find(setting) != std::string::npos;
        EXPECT_TRUE(named);
        // A request sent would have failed with code 0 (connection refused), not 1.
    }
}

} // namespace

} // namespace test_cloud_providers
