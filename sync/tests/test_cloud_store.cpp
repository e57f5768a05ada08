// The cloud store's records read back from its SQLite file, its queries, and the small tables
// around it: cache names, conflict stamps, path parsing, the sync log's cut and the factory's
// answers by account type.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "appbase/store-support.h"
#include "cloud-harness.h"
#include "sync/cloud/cs-logger.h"
#include "sync/cloud/cs-names.h"
#include "testsupport/run.h"

namespace test_cloud_store {

namespace {

using cloud_harness::CloudFixture;
using cloud_harness::Slurp;
using cloud_harness::Spit;

/// Reads one integer with an independent connection, as the sqlite3 tool would.
int64_t Count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    int64_t value = -1;
    if (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

class CloudStore : public CloudFixture {
protected:
    CSFolderRef addFolder(const std::string& id, const std::string& name, CSFolderRef parent) {
        auto f = std::make_shared<CSFolder>();
        f->itemId = id;
        f->name = name;
        f->parent = std::move(parent);
        db->insertObject(account, f);
        return f;
    }
    CSFileRef addFile(const std::string& id, const std::string& name, CSFolderRef parent) {
        auto f = std::make_shared<CSFile>();
        f->itemId = id;
        f->name = name;
        f->parent = std::move(parent);
        db->insertObject(account, f);
        return f;
    }
};

TEST_F(CloudStore, RecordsSurviveReopening) {
    account->maxCacheSize = 300;
    account->verboseLogging = true;
    account->setAttribute(kCSWebDAVServerValueKey, "https://127.0.0.1:8443/dav");
    auto work = addFolder("/Work", "Work", nullptr);
    work->setAttribute(kCSFolderCannotBeSavedToKey, "YES");
    work->permissions = 0;
    auto report = addFile("/Work/r.doc", "r.doc", work);
    report->size = 1234567890123;
    report->mime = "application/msword";
    report->hasEdits = report->isDownloaded = report->downloadRequested = true;
    report->lastError = 4;
    report->modifiedDate = FileDate(std::chrono::seconds(1700000000));
    auto owner = db->createOwner(account, "bob", "Bob B.");
    owner->email = "bob@example.org";
    report->owner = owner;
    ASSERT_EQ(db->save(), nullptr);

    reopen();
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->maxCacheSize, 300);
    EXPECT_TRUE(account->verboseLogging);
    EXPECT_EQ(account->attributeForKey(kCSWebDAVServerValueKey), "https://127.0.0.1:8443/dav");
    CSFolderRef w = folder("/Work");
    CSFileRef r = file("/Work/r.doc");
    ASSERT_TRUE(w && r);
    EXPECT_EQ(r->parent, w);
    EXPECT_EQ(w->permissions, 0);
    EXPECT_EQ(w->attributeForKey(kCSFolderCannotBeSavedToKey).AsString(), "YES");
    EXPECT_EQ(r->size, 1234567890123u);
    EXPECT_EQ(r->mime, "application/msword");
    EXPECT_TRUE(r->hasEdits && r->isDownloaded && r->downloadRequested);
    EXPECT_FALSE(r->neverBeenSynced);
    EXPECT_EQ(r->lastError, 4);
    EXPECT_EQ(r->modifiedDate, FileDate(std::chrono::seconds(1700000000)));
    ASSERT_NE(r->owner, nullptr);
    EXPECT_EQ(r->owner->displayName, "Bob B.");
    EXPECT_EQ(r->owner->email, "bob@example.org");
    EXPECT_EQ(db->ownerWithUsername(*account, "bob"), r->owner);
}

TEST_F(CloudStore, DeletingAnAccountLeavesNoRowAndItsProviderGoes) {
    auto other = db->createAccount("zoe", kCSAccountPublicIDisk);
    auto work = addFolder("/Work", "Work", nullptr);
    work->setAttribute("k", "v");
    addFile("/Work/a.doc", "a.doc", work)->owner = db->createOwner(account, "bob", "");
    account->setAttribute(kCSWebDAVRootFolderKey, "/dav");
    ASSERT_EQ(db->save(), nullptr);
    // Deleted while it synchronises: the run ends, told once, and its provider goes with it.
    cloud_harness::Recorder rec;
    db->syncAccount(account, &rec);
    ASSERT_TRUE(db->isSyncInProgress());
    ASSERT_EQ(db->deleteAccount(account), nullptr);
    EXPECT_EQ(rec.finished, 1);
    EXPECT_FALSE(db->isSyncInProgress());
    scheduler.Advance(1000);
    EXPECT_EQ(rec.finished, 1);
    const std::string path = db->storePath();
    for (const char* table : {"objects", "owners", "attributes", "account_info"}) {
        EXPECT_EQ(Count(path, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(Count(path, "SELECT COUNT(*) FROM accounts"), 1);
    EXPECT_EQ(Count(path, "SELECT COUNT(*) FROM accounts WHERE username = 'ann'"), 0);
    reopen();
    EXPECT_EQ(db->accountList().size(), 1u);
    EXPECT_NE(db->accountWithUsername("zoe", kCSAccountPublicIDisk), nullptr);
    (void)other;
}

TEST_F(CloudStore, UrisRoundTripAndAreNeverReused) {
    auto a = addFile("/a.doc", "a.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    const std::string uri = db->uriForObject(*a);
    ASSERT_FALSE(uri.empty());
    EXPECT_EQ(db->objectForUri(uri), a);
    db->deleteObject(a);
    ASSERT_EQ(db->save(), nullptr);
    reopen();
    auto b = addFile("/b.doc", "b.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_NE(db->uriForObject(*b), uri);
    EXPECT_EQ(db->objectForUri(uri), nullptr);
    EXPECT_EQ(db->objectForUri(db->uriForObject(*b)), b);
    for (const char* bad :
         {"", "x-ostrane-cloudstore://CSObject/p", "x-ostrane-cloudstore://CSObject/p-1",
          "x-ostrane-cloudstore://CSObject/p1x", "p1"}) {
        EXPECT_EQ(db->objectForUri(bad), nullptr) << bad;
    }
}

TEST_F(CloudStore, AFailedSaveIsReportedAndLeavesTheFileAsItWas) {
    auto a = addFile("/a.doc", "a.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    const std::string before = Slurp(db->storePath()) + Slurp(db->storePath() + "-wal");
    // A failure in the middle of the transaction: the insert went through, the update fails.
    ASSERT_EQ(db->execSql("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON objects "
                          "BEGIN SELECT RAISE(ABORT, 'injected'); END"),
              SQLITE_OK);
    auto b = addFile("/b.doc", "b.doc", nullptr);
    a->name = "renamed.doc";
    StoreErrorPtr error = db->save();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description.find("injected"), std::string::npos);
    EXPECT_EQ(Slurp(db->storePath()) + Slurp(db->storePath() + "-wal"), before);
    EXPECT_EQ(b->storeId, 0); // its row went with the transaction
    // The changes were kept: once the fault is gone they are saved.
    ASSERT_EQ(db->execSql("DROP TRIGGER refuse"), SQLITE_OK);
    ASSERT_EQ(db->save(), nullptr);
    reopen();
    ASSERT_NE(file("/b.doc"), nullptr);
    EXPECT_EQ(file("/a.doc")->name, "renamed.doc");
}

TEST_F(CloudStore, QuotesInConditionValuesStayValues) {
    const std::string tricky[] = {"x\" OR 1=1 --", "' OR '1'='1", "a'); DROP TABLE objects; --"};
    auto folderA = addFolder(tricky[0], "A", nullptr);
    for (const std::string& id : tricky) {
        addFile(id + ".doc", "f.doc", folderA);
    }
    addFile("/plain.doc", "plain.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    for (const std::string& id : tricky) {
        auto hits = db->fileItemsWithQuery(
            *account, StoreQuery({{StoreAttribute::kItemId, StoreComparison::kEqual,
                                   StoreValue::String(id + ".doc")}}));
        ASSERT_EQ(hits.size(), 1u) << id;
        EXPECT_EQ(hits[0]->itemId, id + ".doc");
        EXPECT_TRUE(db->itemsWithQuery(*account, StoreQuery::ParentIs(id + "x")).empty()) << id;
    }
    EXPECT_EQ(db->fileItemsWithQuery(*account, StoreQuery::ParentIs(tricky[0])).size(), 3u);
    EXPECT_EQ(db->itemsWithQuery(*account, StoreQuery::ParentIs(std::nullopt)).size(), 2u);
    EXPECT_EQ(Count(db->storePath(), "SELECT COUNT(*) FROM objects"), 5);
}

TEST_F(CloudStore, QueriesSeeUnsavedChangesAndFoldersHaveNoFileAttributes) {
    auto a = addFile("/a.doc", "a.doc", nullptr);
    addFolder("/F", "F", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    a->hasEdits = true;
    auto edited = db->itemsWithQuery(*account, StoreQuery::FlagIs(StoreAttribute::kHasEdits, true));
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0], a);
    // "!= YES" holds for a folder (no such attribute) and for the file that is not edited.
    a->hasEdits = false;
    auto notEdited = db->itemsWithQuery(
        *account, StoreQuery({{StoreAttribute::kHasEdits, StoreComparison::kNotEqual,
                               StoreValue::Bool(true)}}));
    EXPECT_EQ(notEdited.size(), 2u);
    EXPECT_EQ(
        db->folderItemsWithQuery(*account, StoreQuery::FlagIs(StoreAttribute::kHasEdits, false))
            .size(),
        0u);
    // A query naming what the table does not hold finds nothing.
    EXPECT_TRUE(db->itemsWithQuery(*account, StoreQuery::ContentIdIs("x")).empty());
}

TEST_F(CloudStore, TouchedMarksAreSetByOneStatementAndSaved) {
    auto f = addFolder("/F", "F", nullptr);
    auto a = addFile("/F/a.doc", "a.doc", f);
    auto local = addFile("local", "l.doc", f);
    local->neverBeenSynced = true;
    auto b = addFile("/b.doc", "b.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    db->setTouched(*account, StoreQuery::ParentIs(std::string("/F")), true);
    EXPECT_TRUE(a->touched && local->touched);
    EXPECT_FALSE(b->touched || f->touched);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(Count(db->storePath(), "SELECT COUNT(*) FROM objects WHERE touched = 1"), 2);
}

// A folder's children are asked for by the parent's item id: the answer is that folder's
// children alone (not another account's folder of the same id, not grandchildren), in store
// order, with any further condition applied.
TEST_F(CloudStore, ChildrenQueriesAnswerOneFolderOfOneAccount) {
    auto f = addFolder("/F", "F", nullptr);
    auto g = addFolder("/F/G", "G", f);
    auto a = addFile("/F/a.doc", "a.doc", f);
    addFile("/F/G/deep.doc", "deep.doc", g);
    auto b = addFile("/F/b.doc", "b.doc", f);
    b->hasEdits = true;
    addFile("/top.doc", "top.doc", nullptr);
    CSAccountRef other = db->createAccount("bob", kCSAccountIDisk);
    auto otherF = std::make_shared<CSFolder>();
    otherF->itemId = otherF->name = "/F";
    db->insertObject(other, otherF);
    auto otherFile = std::make_shared<CSFile>();
    otherFile->itemId = "/F/x.doc";
    otherFile->name = "x.doc";
    otherFile->parent = otherF;
    db->insertObject(other, otherFile);
    ASSERT_EQ(db->save(), nullptr);

    struct Case {
        StoreQuery query;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {StoreQuery::ParentIs(std::string("/F")), {"/F/G", "/F/a.doc", "/F/b.doc"}},
        {StoreQuery::ParentIs(std::string("/F/G")), {"/F/G/deep.doc"}},
        {StoreQuery::ParentIs(std::nullopt), {"/F", "/top.doc"}},
        {StoreQuery::ParentIs(std::string("/F"))
             .And(StoreQuery::FlagIs(StoreAttribute::kHasEdits, true)),
         {"/F/b.doc"}},
        {StoreQuery::ParentIs(std::string("/F/a.doc")), {}},
        {StoreQuery::ParentIs(std::string("/nowhere")), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const CSObjectRef& o : db->itemsWithQuery(*account, c.query)) {
            ids.push_back(o->itemId);
        }
        EXPECT_EQ(ids, c.ids) << c.query.Text();
    }
    std::vector<CSObjectRef> bobs = db->itemsWithQuery(*other, StoreQuery::ParentIs("/F"));
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0], otherFile);
    // The touched marks of one folder's run go by the same test.
    db->setTouched(*account, StoreQuery::ParentIs(std::string("/F")), true);
    EXPECT_TRUE(g->touched && a->touched && b->touched);
    EXPECT_FALSE(f->touched || otherFile->touched);
}

// The store finds records through indexes kept beside them; each step changes what an index
// holds, and a lookup through a stale or lost entry answers the wrong record or none.
TEST_F(CloudStore, LookupsFollowInsertionsRenamesMovesDeletionsAndRollbacks) {
    auto f = addFolder("/F", "F", nullptr);
    auto g = addFolder("/G", "G", nullptr);
    auto a = addFile("/F/a.doc", "a.doc", f);
    EXPECT_EQ(file("/F/a.doc"), a); // unsaved, found at once
    EXPECT_EQ(folder("/F/a.doc"), nullptr);
    ASSERT_EQ(db->save(), nullptr);
    const std::string uriA = db->uriForObject(*a);

    // A new id (an upload names the file by its server path), a new name and a new folder.
    a->itemId = "/G/b.doc";
    a->name = "b.doc";
    a->parent = g;
    EXPECT_EQ(file("/F/a.doc"), nullptr);
    EXPECT_EQ(file("/G/b.doc"), a);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(db->objectForUri(uriA), a);
    // The file left F: deleting F keeps it; deleting G takes it.
    db->deleteObject(f);
    EXPECT_EQ(file("/G/b.doc"), a);
    EXPECT_EQ(folder("/F"), nullptr);
    db->deleteObject(g);
    EXPECT_EQ(file("/G/b.doc"), nullptr);
    EXPECT_EQ(db->objectForUri(uriA), nullptr);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(Count(db->storePath(), "SELECT COUNT(*) FROM objects"), 0);

    // A failed save takes back the row ids it gave: none of them names a record afterwards,
    // and the record's next save gives it one that does.
    ASSERT_EQ(db->execSql("CREATE TEMP TRIGGER refuse AFTER INSERT ON objects "
                          "WHEN NEW.itemId = '/late.doc' BEGIN SELECT RAISE(ABORT, 'x'); END"),
              SQLITE_OK);
    auto early = addFile("/early.doc", "early.doc", nullptr);
    auto late = addFile("/late.doc", "late.doc", nullptr);
    ASSERT_NE(db->save(), nullptr);
    EXPECT_EQ(early->storeId, 0);
    EXPECT_EQ(late->storeId, 0);
    for (int id = 1; id <= 8; ++id) {
        EXPECT_EQ(db->objectForUri("x-ostrane-cloudstore://CSObject/p" + std::to_string(id)),
                  nullptr)
            << id;
    }
    EXPECT_EQ(file("/early.doc"), early);
    ASSERT_EQ(db->execSql("DROP TRIGGER refuse"), SQLITE_OK);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(db->objectForUri(db->uriForObject(*early)), early);
    EXPECT_EQ(db->objectForUri(db->uriForObject(*late)), late);
    reopen();
    EXPECT_NE(file("/early.doc"), nullptr);
    EXPECT_NE(file("/late.doc"), nullptr);
}

// A save writes only records that may have changed: those handed out and still held, and the
// folders above them. Each way of reaching a record that a caller might change is saved.
TEST_F(CloudStore, ChangesThroughEveryWayOfReachingARecordAreSaved) {
    auto top = addFolder("/T", "T", nullptr);
    auto sub = addFolder("/T/S", "S", top);
    addFile("/T/S/a.doc", "a.doc", sub);
    addFile("/b.doc", "b.doc", nullptr);
    addFile("/c.doc", "c.doc", nullptr);
    ASSERT_EQ(db->save(), nullptr);
    top.reset();
    sub.reset();
    reopen(); // nothing held: every record as the file holds it

    CSFileRef a = file("/T/S/a.doc");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(db->save(), nullptr); // an unrelated save while the caller holds `a`
    // and a query, which writes pending changes into the transaction without committing them
    EXPECT_EQ(db->fileItemsWithQuery(*account, StoreQuery::ParentIs(std::nullopt)).size(), 2u);
    a->hasEdits = true;
    a->parent->parent->name = "Top"; // reached only through its child
    ASSERT_EQ(db->save(), nullptr);
    a.reset();
    // Reached again after the store alone held it.
    file("/b.doc")->lastError = 4;
    ASSERT_EQ(db->save(), nullptr);
    // Through a query and through its URI.
    auto hits = db->fileItemsWithQuery(*account, StoreQuery::ParentIs(std::nullopt));
    ASSERT_EQ(hits.size(), 2u);
    for (const CSFileRef& hit : hits) {
        hit->size = 77;
    }
    hits.clear();
    ASSERT_EQ(db->save(), nullptr);
    CSObjectRef c = db->objectForUri(db->uriForObject(*file("/c.doc")));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(db->save(), nullptr);
    c->permissions = 2;
    c.reset();
    ASSERT_EQ(db->save(), nullptr);

    const std::string path = db->storePath();
    EXPECT_EQ(Count(path, "SELECT hasEdits FROM objects WHERE itemId = '/T/S/a.doc'"), 1);
    EXPECT_EQ(Count(path, "SELECT COUNT(*) FROM objects WHERE name = 'Top'"), 1);
    EXPECT_EQ(Count(path, "SELECT lastError FROM objects WHERE itemId = '/b.doc'"), 4);
    EXPECT_EQ(Count(path, "SELECT COUNT(*) FROM objects WHERE size = 77"), 2);
    EXPECT_EQ(Count(path, "SELECT permissions FROM objects WHERE itemId = '/c.doc'"), 2);
}

// --- Tables --------------------------------------------------------------------------------

// The store file as the sqlite3 program reads it: its tables and indexes, and the records a
// save wrote, unfolded through the parent column.
class CloudStoreSqlitePeer : public CloudStore {};

TEST_F(CloudStoreSqlitePeer, TheProgramSeesTablesIndexesAndRecords) {
    auto docs = addFolder("/Docs", "Docs", nullptr);
    addFile("/Docs/it's.doc", "it's.doc", docs);
    ASSERT_EQ(db->save(), nullptr);
    testsupport::RunResult r =
        testsupport::Run({"sqlite3", "-readonly", db->storePath(), ".schema"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part :
         {"CREATE TABLE accounts", "CREATE TABLE account_info", "CREATE TABLE owners",
          "CREATE TABLE objects", "CREATE TABLE attributes", "AUTOINCREMENT", "ON DELETE CASCADE",
          "objects_by_id", "objects_by_parent", "objects_by_name"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    r = testsupport::Run({"sqlite3", "-readonly", db->storePath(),
                          "SELECT p.name || '/' || o.name FROM objects o JOIN objects p "
                          "ON o.parent = p.id"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Docs/it's.doc\n");
}

TEST(CloudNames, ServerNamesBecomeOneSafeComponent) {
    const std::string longBase(300, 'n');
    const std::string longName = longBase + ".docx";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"report.doc", "report.doc"},
        {"Jahresbericht ~ Entwurf (ä).doc", "Jahresbericht ~ Entwurf (ä).doc"},
        {"..", "_.."},
        {".", "_."},
        {"", "_"},
        {"a/b", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"/", "_"},
        {".hidden", ".hidden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSCacheName(c.in), c.out) << c.in;
        EXPECT_TRUE(StoreNameIsPlain(CSCacheName(c.in))) << c.in;
    }
    const std::string shortened = CSCacheName(longName);
    EXPECT_LE(shortened.size(), kCSMaxCacheNameBytes);
    EXPECT_EQ(shortened.substr(shortened.size() - 5), ".docx");
    EXPECT_EQ(CSCacheName(longName), shortened); // stable
    EXPECT_NE(CSCacheName(longBase + "x.docx"), shortened);
    // A long name of multi-byte characters is not cut inside a character.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) {
        umlauts += "ä";
    }
    std::string cut = CSCacheName(umlauts + ".doc");
    EXPECT_LE(cut.size(), kCSMaxCacheNameBytes);
    size_t tilde = cut.find('~');
    ASSERT_NE(tilde, std::string::npos);
    EXPECT_EQ(tilde % 2, 0u);
}

TEST(CloudNames, ConflictStampIsMonthDayYearTwelveHourClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int64_t seconds;
        const char* stamp;
    } cases[] = {
        {784111777, "11-06-1994 0849 AM"},  {784111777 + 12 * 3600, "11-06-1994 0849 PM"},
        {0, "01-01-1970 1200 AM"},          {43200, "01-01-1970 1200 PM"},
        {1798761540, "12-31-2026 1159 PM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSConflictStamp(FileDate(std::chrono::seconds(c.seconds))), c.stamp);
    }
}

TEST_F(CloudStore, PathsParseBackToTheirRecords) {
    auto hyphen = db->createAccount("a-b - c", kCSAccountSugarSync);
    auto files = addFolder("/files", "files", nullptr);
    auto inner = addFile("/files/x.doc", "x.doc", files);
    auto top = addFile("/x.doc", "x.doc", nullptr);
    auto other = std::make_shared<CSFile>();
    other->itemId = "/h.doc";
    other->name = "h.doc";
    db->insertObject(hyphen, other);
    ASSERT_EQ(db->save(), nullptr);
    const std::string base = db->utils().basePath();
    struct Case {
        std::string path;
        CSAccountRef account;
        CSFolderRef folder;
        CSFileRef file;
    } cases[] = {
        {base + "/9 - nobody/files/x.doc", nullptr, nullptr, nullptr},
        {base + "/2 - ann/files", account, nullptr, nullptr},
        {base + "/2 - ann/files/x.doc", account, nullptr, top},
        {base + "/2 - ann/files/files", account, files, nullptr},
        {base + "/2 - ann/files/files/x.doc", account, files, inner},
        {base + "/4 - a-b - c/files/h.doc", hyphen, nullptr, other},
        {base + "/2 - ann", nullptr, nullptr, nullptr},
        {"/elsewhere/2 - ann/files/x.doc", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CSUtils::ParsedPath parsed = db->utils().parsePath(c.path);
        EXPECT_EQ(parsed.account, c.account) << c.path;
        EXPECT_EQ(parsed.folder, c.folder) << c.path;
        EXPECT_EQ(parsed.file, c.file) << c.path;
    }
    EXPECT_EQ(pathOf(inner), root() + "/files/x.doc");
}

// A folder's extra components sit between its parent's directory and its own, in the paths
// built and in the paths parsed back; a value that would leave the folder makes no path.
TEST_F(CloudStore, AutoSyncFlagsAreKeptByKindAndUserAndResetAtStart) {
    // The same user name under two kinds is two accounts with a flag each; a start sets every
    // account's flag again and forgets accounts that are gone.
    auto dropbox = db->createAccount("ann", kCSAccountDropbox);
    ASSERT_EQ(db->save(), nullptr);
    CSUtils& utils = db->utils();
    const auto flags = [&] {
        std::string text;
        for (const auto& [key, flag] : defaults.GetDict("kCSAutoSyncPref"))
            text += key + "=" + (flag.AsBool() ? "yes " : "no ");
        return text;
    };
    const std::string idisk = std::to_string(kCSAccountIDisk) + " - ann";
    const std::string dbx = std::to_string(kCSAccountDropbox) + " - ann";
    struct Step {
        const char* what;
        std::function<void()> run;
        bool idisk, dropbox;
        std::string stored;
    } steps[] = {
        {"nothing stored", [] {}, true, true, ""},
        {"iDisk cleared", [&] { utils.setAccountShouldAutoSync(*account, false); }, false, true,
         idisk + "=no "},
        {"Dropbox cleared", [&] { utils.setAccountShouldAutoSync(*dropbox, false); }, false,
         false, dbx + "=no " + idisk + "=no "},
        {"a removed account's flag",
         [&] { SetStoreAccountAutoSync(defaults, "kCSAutoSyncPref", "4 - gone", false); }, false,
         false, dbx + "=no " + idisk + "=no 4 - gone=no "},
        {"start", [&] { utils.resetAllAutoSync(); }, true, true,
         dbx + "=yes " + idisk + "=yes "},
        {"Dropbox cleared after the start",
         [&] { utils.setAccountShouldAutoSync(*dropbox, false); }, true, false,
         dbx + "=no " + idisk + "=yes "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(utils.shouldAccountAutoSync(*account), step.idisk);
        EXPECT_EQ(utils.shouldAccountAutoSync(*dropbox), step.dropbox);
        EXPECT_EQ(flags(), step.stored);
    }
}

TEST_F(CloudStore, ExtraFolderComponentsLieBetweenParentAndFolder) {
    auto top = addFolder("/T", "T", nullptr);
    auto shared = addFolder("s1", "Shared", top);
    shared->setAttribute(kCSFolderAdditionalFolderPathString, "1f2e3d");
    auto deep = addFolder("s2", "Deep", shared);
    deep->setAttribute(kCSFolderAdditionalFolderPathString, "a/b");
    auto doc = addFile("s2/x.doc", "x.doc", deep);
    ASSERT_EQ(db->save(), nullptr);
    EXPECT_EQ(pathOf(shared), root() + "/T/1f2e3d/Shared");
    EXPECT_EQ(pathOf(doc), root() + "/T/1f2e3d/Shared/a/b/Deep/x.doc");
    struct Case {
        std::string path;
        CSFolderRef folder;
        CSFileRef file;
    } cases[] = {
        {root() + "/T/1f2e3d/Shared", shared, nullptr},
        {root() + "/T/1f2e3d/Shared/a/b/Deep", deep, nullptr},
        {root() + "/T/1f2e3d/Shared/a/b/Deep/x.doc", deep, doc},
        {root() + "/T/Shared", top, nullptr}, // the extra part is missing
        {root() + "/T/1f2e3d", top, nullptr}, // only the extra part
        {root() + "/T/1f2e3d/Shared/a/Deep", shared, nullptr},
    };
    for (const Case& c : cases) {
        CSUtils::ParsedPath parsed = db->utils().parsePath(c.path);
        EXPECT_EQ(parsed.account, account) << c.path;
        EXPECT_EQ(parsed.folder, c.folder) << c.path;
        EXPECT_EQ(parsed.file, c.file) << c.path;
    }
    // Values that are no relative path of plain names give no path at all.
    // (The last has more components than any provider writes.)
    for (const std::string value :
         {"..", "../../x", "a/../..", "./a", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a"}) {
        shared->setAttribute(kCSFolderAdditionalFolderPathString, value);
        EXPECT_EQ(db->utils().absolutePathForObject(*account, *doc), "") << value;
    }
}

TEST(CloudLog, GrowingLogIsCutFromThreeHundredToOneHundredFiftyThousandBytes) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "CloudSyncLog.txt";
    auto clock = [] { return FileDate(std::chrono::seconds(1700000000)); };
    CSLogger probe(dir / "probe.txt", clock);
    probe.logMessage("x");
    const size_t overhead = Slurp(dir / "probe.txt").size() - 1; // an entry's frame
    {
        // 299,999 bytes, then an entry that keeps it below the threshold.
        Spit(path, std::string(299999 - overhead, 'a'));
        CSLogger log(path, clock);
        log.setDoubleMaxThreshold(300000);
        log.logMessage("");
        EXPECT_EQ(std::filesystem::file_size(path), 299999u);
        log.logMessage("b"); // reaches 300,000 + frame: cut
        EXPECT_EQ(std::filesystem::file_size(path), 150000u);
        std::string text = Slurp(path);
        const std::string cut = text;
        EXPECT_EQ(text.substr(text.size() - 4), "b \r\n");
        log.logMessage("next");
        text = Slurp(path);
        EXPECT_EQ(text.size(), 150000u + overhead + 4);
        EXPECT_EQ(text.substr(0, 150000), cut);
        EXPECT_EQ(text.substr(text.size() - 7), "next \r\n");
    }
    // Without a threshold nothing is cut; an explicit cut keeps the last bytes.
    CSLogger log(path, clock);
    for (int i = 0; i < 10; ++i) {
        log.logMessage(std::string(40000, 'c'));
    }
    EXPECT_GT(std::filesystem::file_size(path), 300000u);
    log.truncateToLast(1000);
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);
    EXPECT_EQ(Slurp(path).substr(997), " \r\n");
    // A log whose folder is missing takes nothing and fails nobody.
    CSLogger lost(dir / "missing/CloudSyncLog.txt", clock);
    lost.logMessage("nothing");
    lost.truncateToLast(1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(CloudFactory, ProvidersAndScreensByAccountType) {
    CSProviderFactory factory;
    int made = 0;
    factory.setWebDAVMaker([&](const CSAccountRef& account) -> std::unique_ptr<CSDataProvider> {
        ++made;
        struct Stub : CSDataProvider {
            using CSDataProvider::CSDataProvider;
            void refresh() override {}
            void refreshFolder(const CSFolderRef&) override {}
            void uploadFile(const CSFileRef&) override {}
            void updateFile(const CSFileRef&) override {}
            void downloadFile(const CSFileRef&) override {}
        };
        return std::make_unique<Stub>(account);
    });
    struct Case {
        int type;
        bool provider;
        bool browser;
    } cases[] = {
        {-1, false, false}, {0, false, true}, {1, false, true},  {2, true, true},
        {3, true, true},    {4, false, true}, {5, false, false},
    };
    for (const Case& c : cases) {
        auto account = std::make_shared<CSAccount>();
        account->type = c.type;
        account->username = "u";
        auto provider = factory.dataProviderForAccount(account);
        EXPECT_EQ(provider != nullptr, c.provider) << c.type;
        if (provider) {
            EXPECT_EQ(provider->account(), account);
            EXPECT_FALSE(provider->cancelled());
        }
        auto browser = CSProviderFactory::fileBrowserForAccount(account);
        EXPECT_EQ(browser.kind == CSScreenKind::kCloudFileBrowser, c.browser) << c.type;
        EXPECT_EQ(browser.account, c.browser ? account : nullptr);
        auto prefs = CSProviderFactory::prefsViewForAccount(account);
        // Every kind that has a browser has a settings screen; unknown types have neither.
        EXPECT_EQ(prefs.kind == CSScreenKind::kAccountPreferences, c.browser) << c.type;
    }
    EXPECT_EQ(made, 2);
    auto webdav = std::make_shared<CSAccount>();
    webdav->type = kCSAccountIDisk;
    EXPECT_EQ(CSProviderFactory().dataProviderForAccount(webdav), nullptr); // no maker installed
}

} // namespace

} // namespace test_cloud_store
