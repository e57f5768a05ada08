/*
 * Exercises the path, settings and removal rules of the cloud and online account helpers, together
 * with the fake stores that stand in for the servers. The fixture ties these to a temporary home
 * folder, in-memory defaults and a manual clock. Store operations make progress only when a test
 * advances that clock, and their reports reach a recorder that stamps them with the current time.
 * Expected event strings therefore depend on the exact delays and on every earlier advance in the
 * same test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "fake-stores.h"
#include "testsupport/scoped-dir.h"

namespace account_stores_test {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a store can read it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Records every report, with the clock's time.
class Recorder : public CSDatabaseDelegate, public GDDatabaseDelegate {
public:
    explicit Recorder(const IScheduler& clock) : m_clock(clock) {}
    std::vector<std::string> events;
    StoreErrorPtr lastError;
    bool lastCancelled = false;

    void databaseSyncUpdate(CSDatabase&, const std::string& text, int percent) override {
        Add("sync " + text + " " + std::to_string(percent));
    }
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr& error,
                                 const std::shared_ptr<const CSSyncResults>& results) override {
        // Holds the error of the latest end report only; a later success overwrites it with null.
        lastError = error;
        Add(std::string("synced") + (error ? " error" : "") + (results ? " results" : ""));
    }
    void databaseDownloadUpdate(CSDatabase&, const std::string& text, int percent) override {
        Add("download " + text + " " + std::to_string(percent));
    }
    void databaseDidFinishDownloadingFile(CSDatabase&, const StoreErrorPtr& error) override {
        lastError = error;
        Add(std::string("downloaded") + (error ? " error" : ""));
    }
    void databaseSyncProgressUpdate(GDDatabase&, const std::string& text) override {
        Add("sync " + text);
    }
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr& error,
                                  const std::shared_ptr<const GDSyncResults>& results,
                                  bool cancelled) override {
        lastError = error;
        lastCancelled = cancelled;
        Add(std::string("synced") + (error ? " error" : "") + (results ? " results" : "") +
            (cancelled ? " cancelled" : ""));
    }
    void databaseFileDownloadProgress(GDDatabase&, const std::string& text) override {
        Add("download " + text);
    }
    void databaseDidFinishDownloadingFile(GDDatabase&, const StoreErrorPtr& error) override {
        lastError = error;
        Add(std::string("downloaded") + (error ? " error" : ""));
    }

private:
    // Puts the clock's milliseconds in front, so one string comparison checks order, timing and
    // content together, as in "25 sync Files 40".
    void Add(std::string e) { events.push_back(std::to_string(m_clock.NowMs()) + " " + e); }
    const IScheduler& m_clock;
};

// Members are constructed in the order they are declared, so the home folder, clock and defaults
// must stay above the stores and helpers that take them. GoogleTest builds a new fixture for each
// test, which is why clock times start again from 0.
class AccountStores : public ::testing::Test {
protected:
    testsupport::ScopedDir home;
    ManualScheduler clock;
    MemoryUserDefaults defaults;
    FileUtils files{AppFolders::FromLocalFiles(home / "Documents")};
    FakeCloudStore cloud{clock};
    FakeOnlineStore online{clock};
    CSUtils cloudUtils{cloud, files, defaults};
    GoogleDocsUtils onlineUtils{online, files, defaults};
    Recorder recorder{clock};

    std::string Docs() const { return files.UserDocumentsPath(); }
};

TEST_F(AccountStores, CloudPathsAreBuiltOnlyFromPlainNamesAndParseBack) {
    auto account = cloud.AddAccount("ann", kCSAccountDropbox);
    auto work = cloud.AddFolder(account, nullptr, "Work");
    auto q3 = cloud.AddFolder(account, work, "Q3 plans");
    auto report = cloud.AddFile(account, q3, "report.doc", 10);
    // The account's folder name joins the number of its type and the username, so accounts with
    // the same username at different services get separate folders.
    const std::string base = Docs() + "/CS/1 - ann/files";
    EXPECT_EQ(cloudUtils.baseFilePathForAccount(*account), base);
    EXPECT_EQ(cloudUtils.absolutePathForObject(*account, *report),
              base + "/Work/Q3 plans/report.doc");

    auto parsed = cloudUtils.parsePath(base + "/Work/Q3 plans/report.doc");
    EXPECT_EQ(parsed.account, account);
    EXPECT_EQ(parsed.folder, q3);
    EXPECT_EQ(parsed.file, report);
    parsed = cloudUtils.parsePath(base + "/Work");
    EXPECT_EQ(parsed.folder, work);
    EXPECT_EQ(parsed.file, nullptr);
    // Gives ".../files2/Work", which begins with the same characters as the base path but is a
    // different folder. Matching has to stop at a path separator, not at a common prefix.
    parsed = cloudUtils.parsePath(base + "2/Work");
    EXPECT_EQ(parsed.account, nullptr);
    // The display form replaces the on-disk "CS/1 - ann/files" part with the service name and
    // username; a path outside the account folders has no such form.
    EXPECT_EQ(cloudUtils.displayablePathForPath(base + "/Work/Q3 plans/report.doc"),
              std::optional<std::string>("/Dropbox/ann/Work/Q3 plans/report.doc"));
    EXPECT_EQ(cloudUtils.displayablePathForPath(Docs() + "/report.doc"), std::nullopt);

    // A name from the server that is not one plain component has no path.
    for (const char* name : {"..", ".", "", "a/b", "../../etc"}) {
        // The bad name is tried both as a parent folder and as the file itself. One bad component
        // anywhere makes the whole path empty, so callers must treat an empty result as having no
        // path.
        auto folder = cloud.AddFolder(account, work, name);
        auto file = cloud.AddFile(account, folder, "x.doc");
        EXPECT_EQ(cloudUtils.absolutePathForObject(*account, *file), "") << name;
        auto loose = cloud.AddFile(account, work, name);
        EXPECT_EQ(cloudUtils.absolutePathForObject(*account, *loose), "") << name;
    }
    CSAccount odd;
    // The username becomes part of a folder name, so it has to pass the same plain-name rule as
    // names from the server.
    odd.username = "../x";
    odd.type = kCSAccountBox;
    EXPECT_EQ(cloudUtils.baseFilePathForAccount(odd), "");
}

TEST_F(AccountStores, OnlineContentFolderIsTheDocumentsOwnFolderInsideTheAccount) {
    auto bob = online.AddAccount("bob");
    GDFile doc;
    doc.contentId = "c1";
    struct Case {
        const char* stored; // localFilePath; "" for none
        const char* contentId;
        bool inOwnFolder;
    };
    // The folder that directly holds the file must be named exactly like the content id and lie
    // somewhere below this account's own folder. Depth does not matter, so "sub/c1" passes, while
    // "c1/sub" fails because the direct parent is "sub". A path with ".." is refused even where it
    // would resolve to the right folder, as in "c1/../c1".
    const Case cases[] = {
        {"/gdocs/bob/c1/Notes.doc", "c1", true},
        {"/gdocs/bob/sub/c1/Notes.doc", "c1", true},
        {"/gdocs/bob/shared/c1.doc", "c1", false}, // the id only in the file's name
        {"/gdocs/bob/c1x/Notes.doc", "c1", false},
        {"/gdocs/bob/xc1/Notes.doc", "c1", false},
        {"/gdocs/bob/c1/sub/Notes.doc", "c1", false}, // a folder under it is shared
        {"/gdocs/carol/c1/Notes.doc", "c1", false},   // another account's folder
        {"/gdocs/bob/c1/../c1/Notes.doc", "c1", false},
        {"/gdocs/bob/Notes.doc", "bob", false}, // the account's own folder
        {"/gdocs/Notes.doc", "gdocs", false},
        {"/gdocs/bob/x/Notes.doc", "", false},
        {"/gdocs/bob/../Notes.doc", "..", false},
        {"/Temp/c1/Notes.doc", "c1", false},
        {"", "c1", false},
    };
    for (const Case& c : cases) {
        doc.contentId = c.contentId;
        // An empty entry in the table becomes an absent path, the state of a document with no
        // local copy.
        doc.localFilePath = *c.stored ? std::optional<std::string>(c.stored) : std::nullopt;
        EXPECT_EQ(onlineUtils.fileIsInContentIdFolder(*bob, doc), c.inOwnFolder) << c.stored;
    }
}

TEST_F(AccountStores, OnlinePathsAndIdentifiers) {
    auto bob = online.AddAccount("bob");
    auto top = online.AddFolder(bob, nullptr, "Projects", "p1");
    auto sub = online.AddFolder(bob, top, "Q3", "p2");
    EXPECT_EQ(onlineUtils.basePathForAccount(*bob), Docs() + "/gdocs/bob");
    // Folders on disk are flat and named by id: Q3 lies inside Projects, yet its location is
    // "bob/p2" and not "bob/p1/p2".
    EXPECT_EQ(onlineUtils.saveAsLocationForFolder(*bob, *sub), Docs() + "/gdocs/bob/p2");
    GDFolder bad;
    for (const char* id : {"", ".", "..", "a/b", "../../.."}) {
        bad.contentId = id;
        EXPECT_EQ(onlineUtils.saveAsLocationForFolder(*bob, bad), "") << id;
    }
    GoogleDocsAccount odd{"a/b", std::nullopt};
    EXPECT_EQ(onlineUtils.basePathForAccount(odd), "");

    const std::string inSub = Docs() + "/gdocs/bob/p2/Plan.doc";
    EXPECT_EQ(onlineUtils.googleAccountUsernameForPath(inSub), std::optional<std::string>("bob"));
    EXPECT_EQ(onlineUtils.folderIdForPath(inSub), std::optional<std::string>("p2"));
    // The id "p2" is looked up and its parents followed to build the titles "Projects/Q3". The
    // file's own name is left out, unlike in the cloud display path.
    EXPECT_EQ(onlineUtils.displayablePathForFilePath(inSub),
              std::optional<std::string>("/Google Docs/bob/Projects/Q3"));
    // The path helpers expect absolute paths, so the relative form kept in localFilePath is not
    // recognised. The next line shares only the first letters of the "gdocs" folder, and the one
    // after it stops at the account and so names no folder.
    EXPECT_EQ(onlineUtils.googleAccountUsernameForPath("/gdocs/bob/p2/Plan.doc"), std::nullopt);
    EXPECT_EQ(onlineUtils.googleAccountUsernameForPath(Docs() + "/gdocsx/bob/a"), std::nullopt);
    EXPECT_EQ(onlineUtils.folderIdForPath(Docs() + "/gdocs/bob"), std::nullopt);
}

TEST_F(AccountStores, AutoSyncAndPromptSettingsPerAccount) {
    CSAccount ann;
    ann.username = "ann";
    ann.type = kCSAccountBox;
    CSAccount annDropbox;
    annDropbox.username = "ann";
    annDropbox.type = kCSAccountDropbox;
    GoogleDocsAccount bob{"bob", std::nullopt};
    // Nothing is stored yet, so automatic sync counts as on until it is turned off for an account.
    EXPECT_TRUE(cloudUtils.shouldAccountAutoSync(ann));
    EXPECT_TRUE(onlineUtils.shouldAccountAutoSync(bob));
    cloudUtils.setAccountShouldAutoSync(ann, false);
    onlineUtils.setAccountShouldAutoSync(bob, false);
    EXPECT_FALSE(cloudUtils.shouldAccountAutoSync(ann));
    // The stored key includes the account type, so switching off the Box account "ann" leaves the
    // Dropbox account "ann" alone.
    EXPECT_TRUE(cloudUtils.shouldAccountAutoSync(annDropbox));
    EXPECT_FALSE(onlineUtils.shouldAccountAutoSync(bob));
    EXPECT_FALSE(defaults.GetDict("kCSAutoSyncPref").at("0 - ann").AsBool());
    EXPECT_FALSE(defaults.GetDict("GoogleDocsAutoSync").at("bob").AsBool());

    EXPECT_FALSE(cloudUtils.shouldPromptToSync());
    EXPECT_FALSE(onlineUtils.shouldPromptToSync());
    // Counts how often the defaults were written out, not account syncs. Each of the two setters
    // must cause exactly one write, hence the plus 2 below.
    int syncs = defaults.SyncCount();
    cloudUtils.setShouldPromptToSync(true);
    onlineUtils.setShouldPromptToSync(true);
    EXPECT_TRUE(defaults.GetBool("kCSPromptToSyncPref"));
    EXPECT_TRUE(defaults.GetBool("GoogleDocsPromptToSync"));
    EXPECT_EQ(defaults.SyncCount(), syncs + 2);
}

TEST_F(AccountStores, FakeCloudRunsItsScriptOnTheClockAndCancelsEndThroughTheReport) {
    auto account = cloud.AddAccount("ann", kCSAccountBox);
    auto file = cloud.AddFile(account, nullptr, "a.doc", 3);
    // Each delay counts from the step before it: the first report comes at 5, the second at 5 + 20
    // = 25, and the end at 25 + 30 = 55 with the scripted error.
    cloud.ScriptNextSync({{{5, "Synchronizing with server...", -1}, {20, "Files", 40}},
                          30,
                          MakeStoreError(kCSErrorDomain, kCSErrorQuotaExceeded),
                          nullptr,
                          {},
                          true});
    cloud.syncAccount(account, nullptr, &recorder);
    EXPECT_TRUE(cloud.isSyncInProgress());
    clock.Advance(1000);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"5 sync Synchronizing with server... -1",
                                                         "25 sync Files 40", "55 synced error"}));
    EXPECT_EQ(recorder.lastError->code, kCSErrorQuotaExceeded);
    EXPECT_FALSE(cloud.isSyncInProgress());

    // A download started while a sync runs cancels the sync, which still reports its end.
    recorder.events.clear();
    cloud.syncAccount(account, nullptr, &recorder);
    // The clock stands at 1000 and has not moved since the sync began, so the sync's end is
    // stamped 1000. The download is then cancelled at 1005, before it has reported any progress.
    cloud.downloadFile(file, &recorder);
    EXPECT_TRUE(cloud.isDownloadInProgress());
    clock.Advance(5);
    cloud.cancelDownloadInProgress();
    // Running far past both cancels shows that no leftover timer adds another report. Each
    // operation must end with exactly one.
    clock.Advance(1000);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"1000 synced", "1005 downloaded"}));
    EXPECT_FALSE(file->isDownloaded);
    // One cancel is the sync stopped by the new download, the other is the explicit call.
    EXPECT_EQ(cloud.CancelCount(), 2);
}

TEST_F(AccountStores, FakeDownloadsCopyTheContentAndRemovalEmptiesOrForgets) {
    auto account = cloud.AddAccount("ann", kCSAccountBox);
    // The helper gives the store its on-disk paths, so it has to be set before a download can copy
    // content into place.
    cloud.SetUtils(&cloudUtils);
    auto folder = cloud.AddFolder(account, nullptr, "Work");
    auto kept = cloud.AddFile(account, folder, "kept.doc", 4);
    auto fresh = cloud.AddFile(account, folder, "fresh.doc", 4);
    fresh->neverBeenSynced = true;
    WriteAll(home / "source.doc", "BYTES");
    cloud.SetContentSource(kept, home / "source.doc");
    cloud.downloadFile(kept, &recorder);
    clock.Advance(1000);
    EXPECT_EQ(recorder.events.back(), "40 downloaded");
    EXPECT_EQ(recorder.events.size(), 4u); // 0, 50 and 100 percent first
    EXPECT_TRUE(kept->isDownloaded);
    const std::string keptPath = cloudUtils.absolutePathForObject(*account, *kept);
    EXPECT_EQ(ReadAll(keptPath), "BYTES");

    kept->hasEdits = true;
    kept->lastError = 3;
    // For a file the server already knows, removal clears the download, edit and error marks and
    // truncates the local copy to 0 bytes. Both the file on disk and its record stay, so a later
    // lookup by id still finds it.
    cloud.removeCachedFile(kept);
    EXPECT_FALSE(kept->isDownloaded || kept->hasEdits || kept->lastError != 0);
    EXPECT_TRUE(std::filesystem::exists(keptPath));
    EXPECT_EQ(std::filesystem::file_size(keptPath), 0u);
    EXPECT_EQ(cloud.fileWithId(*account, kept->itemId), kept);

    cloud.removeCachedFile(fresh); // not downloaded: nothing
    EXPECT_EQ(cloud.fileWithId(*account, fresh->itemId), fresh);
    // Set by hand, since nothing was downloaded for this file. With the mark on, removing a file
    // that has never been synced drops its record altogether, whereas the same call a moment
    // earlier changed nothing.
    fresh->isDownloaded = true;
    cloud.removeCachedFile(fresh);
    EXPECT_EQ(cloud.fileWithId(*account, fresh->itemId), nullptr);
    // A depth of 0 means that every lock taken during the downloads and removals was released
    // again.
    EXPECT_EQ(cloud.LockDepth(), 0);
}

TEST_F(AccountStores, FakeOnlineDownloadKeepsTheCopyInItsContentFolder) {
    auto bob = online.AddAccount("bob");
    online.SetUtils(&onlineUtils);
    auto doc = online.AddFile(bob, nullptr, "Plan", kGDFileWordProcessing, "c7");
    WriteAll(home / "plan.doc", "PLAN");
    online.SetContentSource(doc, home / "plan.doc");
    online.downloadFile(doc, &recorder);
    clock.Advance(100);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"10 download Downloading document...", "20 downloaded"}));
    ASSERT_TRUE(doc->localFilePath.has_value());
    // The copy goes into a folder named after the content id, and its name is the title plus an
    // extension that suits the document type. The stored path is relative to the documents folder
    // despite its leading slash, so it must be converted before the file is opened.
    EXPECT_EQ(*doc->localFilePath, "/gdocs/bob/c7/Plan.doc");
    EXPECT_TRUE(onlineUtils.fileIsInContentIdFolder(*bob, *doc));
    EXPECT_EQ(ReadAll(files.AbsolutePathFromRelativePath(*doc->localFilePath)), "PLAN");

    // A document whose identifier is not a plain name gets no local path.
    auto odd = online.AddFile(bob, nullptr, "Odd", kGDFileWordProcessing, "../../escape");
    // Used as a folder name, this id would lead out of the account's folder, so the download must
    // leave the path unset.
    online.downloadFile(odd, &recorder);
    clock.Advance(100);
    EXPECT_FALSE(odd->localFilePath.has_value());

    online.syncAccount(bob, &recorder);
    // Two advances of 100 have put the clock at 200, and cancelling at once gives the end report
    // that time. The online report carries a separate cancelled flag, which the cloud report
    // lacks, so a cancelled cloud sync reads simply as "synced".
    online.cancelSyncInProgress();
    clock.Advance(100);
    EXPECT_TRUE(recorder.lastCancelled);
    EXPECT_EQ(recorder.events.back(), "200 synced cancelled");
}

} // namespace account_stores_test
