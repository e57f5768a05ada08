// The search over every place at once: the index, the cloud store's account types and the
// online documents, each a section in a fixed order; names matched anywhere, case folded and
// literally; downloads of hits through the store that found them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appbase/home.h"
#include "appbase/search-database.h"
#include "appbase/store-registry.h"
#include "cloud-harness.h"
#include "docs-fixture.h"
#include "sync/online/gd-database.h"
#include "sync/search/cs-file-search.h"
#include "sync/search/file-search-setup.h"
#include "sync/search/gd-file-search.h"
#include "testsupport/run.h"

namespace file_search_tests {

namespace fs = std::filesystem;
using cloud_harness::CloudFixture;
using Sections = std::vector<std::vector<std::string>>;

/// Hears a coordinator's download reports.
struct Heard : FileSearchCoordinatorDelegate {
    std::vector<int> percents;
    // A count, not a flag, so that tests can tell no report, one report and a repeated one apart.
    int finished = 0;
    bool wasError = false;
    FileSearchResult result;
    void fileSearchCoordinatorDownloadingFile(FileSearchCoordinator*, const FileSearchResult&,
                                              int percent) override {
        percents.push_back(percent);
    }
    void fileSearchCoordinatorFinishedDownloadingFile(FileSearchCoordinator*,
                                                      const FileSearchResult& r,
                                                      bool error) override {
        ++finished;
        wasError = error;
        result = r;
    }
};

// Names are numbered from 000 with leading zeros, so their order by name is their order by number:
// the first 100 of 120 are 000 to 099.
std::vector<std::string> Bulk(const std::string& prefix, int count, const std::string& suffix) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        names.push_back(prefix + number + suffix);
    }
    return names;
}

// Keeps an empty list for a section without hits, so that a name's position still tells which
// source found it.
Sections Names(const std::vector<std::vector<FileSearchResult>>& found) {
    Sections names;
    for (const auto& section : found) {
        names.emplace_back();
        for (const FileSearchResult& r : section)
            names.back().push_back(r.name);
    }
    return names;
}

/// Records in every store: the cloud store's five account types (the fixture's iDisk account
/// among them), online documents, and an index of local files.
class FileSearch : public CloudFixture {
protected:
    // CloudFixture supplies db and the iDisk account. The names are chosen as near misses of one
    // another: "axb.doc" would match "a_b" if "_" were a wildcard, and "starname.ppt" would match
    // "star*name" if "*" were one.
    void SetUp() override {
        const CSAccountRef box = db->createAccount("bob", kCSAccountBox);
        const CSAccountRef dropbox = db->createAccount("dee", kCSAccountDropbox);
        db->createAccount("pat", kCSAccountPublicIDisk); // an account with nothing found
        const CSAccountRef sugar = db->createAccount("sue", kCSAccountSugarSync);
        // The last argument only sets the downloaded mark; no file is written for a cloud record.
        AddFile(box, "Annual REPORT 2010.docx", true);
        AddFile(box, "100% done.xls", false);
        AddFile(box, "a_b.doc", false);
        axb = AddFile(box, "axb.doc", false);
        // A second account of the type: its hits merge into the one section by name.
        AddFile(db->createAccount("bea", kCSAccountBox), "Airport.doc", false);
        AddFile(dropbox, "star*name.ppt", false);
        AddFile(dropbox, "starname.ppt", false);
        AddFile(dropbox, "\xC3\x89T\xC3\x89 plan.doc", false); // ÉTÉ
        for (const std::string& name : Bulk("bulk-", 120, ".doc"))
            AddFile(dropbox, name, false);
        AddFile(account, "report-draft.doc", false);
        AddFile(account, "Reportage.pdf", true);
        AddFile(sugar,
                "Stra\xC3\x9F"
                "e.doc",
                false); // Straße
        // A folder's name is never a hit.
        auto folder = std::make_shared<CSFolder>();
        // It contains "port", the text searched for below, so it would turn up among the iDisk
        // hits if folders were searched.
        folder->name = "Reports";
        folder->itemId = "/Reports/";
        db->insertObject(account, folder);
        ASSERT_EQ(db->save(), nullptr);

        fs::create_directories(files.Folders().userDocuments);
        index = SearchDatabase::Open(files, nullptr);
        ASSERT_NE(index, nullptr);
        const std::string local = files.LocalFilesPath() + "/Quarterly REPORT.doc";
        // The file is put on disk first, then entered in the index by its relative path.
        cloud_harness::Spit(local, "q");
        index->addFile(files.RelativePathFromAbsolutePath(local));

        GDDatabaseServices gd;
        gd.files = &files;
        gd.defaults = &defaults;
        gd.scheduler = &scheduler;
        std::string why;
        online = GDSqlDatabase::Open(gd, &why);
        ASSERT_NE(online, nullptr) << why;
        const GDAccountRecordRef alice = online->createAccount("alice@example.com");
        // Exactly 12 bytes, the size the search is later expected to report. The documents below
        // have no local file.
        AddDocument(alice, "Team Report", "team.doc", "twelve bytes");
        AddDocument(alice, "50% off", "", "");
        AddDocument(alice, "x_y memo", "", "");
        AddDocument(alice, "\xC3\x89t\xC3\xA9", "", ""); // Été
        for (const std::string& title : Bulk("bulk ", 120, ""))
            AddDocument(alice, title, "", "");
        ASSERT_EQ(online->save(), nullptr);

        // Plain pointers: stores owns neither database, so both must outlive the coordinator that
        // is given its address.
        stores.cloud = db.get();
        stores.cloudUtils = &db->utils();
        stores.online = online.get();
        coordinator = MakeFileSearchCoordinator(index, &stores, files);
    }

    // Inserts the record without saving, which lets a test see how unsaved changes are found. The
    // item id is the name after a slash, so file("/" + name) finds an iDisk record again.
    CSFileRef AddFile(const CSAccountRef& owner, const std::string& name, bool downloaded) {
        auto file = std::make_shared<CSFile>();
        file->name = name;
        file->itemId = "/" + name;
        file->size = 7;
        file->isDownloaded = downloaded;
        db->insertObject(owner, file);
        return file;
    }

    void AddDocument(const GDAccountRecordRef& owner, const std::string& title,
                     const std::string& localName, const std::string& bytes) {
        GDFileRecordRef doc = online->createFile(owner);
        doc->title = title;
        // The row id exists only once createFile has run; it keeps the content ids apart even for
        // equal titles.
        doc->contentId = "doc:" + std::to_string(doc->rowId);
        // Without a local name the document stays remote, with localFilePath unset.
        if (!localName.empty()) {
            const std::string path =
                online->contentFolder(*owner, doc->contentId) + "/" + localName;
            cloud_harness::Spit(path, bytes);
            // Stored relative, so a reader has to turn it back into an absolute path, as the hit's
            // path check does.
            doc->localFilePath = files.RelativePathFromAbsolutePath(path);
        }
    }

    CSFileRef axb;
    // Order matters at the end: members are destroyed last to first, so the coordinator goes
    // before stores, the index and the online database it works with.
    std::unique_ptr<GDSqlDatabase> online;
    std::shared_ptr<SearchDatabase> index;
    AccountStores stores;
    std::shared_ptr<FileSearchCoordinator> coordinator;
};

TEST_F(FileSearch, EverySectionInOrderWithNamesMatchedLiterallyAndWithoutCase) {
    const std::vector<std::string> titles = {
        "Local & Desktop Files", "Box",       "Dropbox",    "iDisk",
        "Public iDisk",          "SugarSync", "Google Docs"};
    // Seven sections: the index, five account types and the online documents. A type keeps its
    // section even when its account has no files, as the public iDisk one does here.
    ASSERT_EQ(coordinator->numberOfDataSources(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(coordinator->dataSourceNameAtIndex(i), titles[i]);

    const std::vector<std::string> none;
    // Each row lists all seven sections, empty ones too. In the "port" row Reportage.pdf comes
    // before report-draft.doc, which a plain sort of lower-cased names would not give, since "-"
    // precedes "a" in ASCII.
    const struct {
        const char* text;
        bool downloadedOnly;
        Sections found; // index, Box, Dropbox, iDisk, public iDisk, SugarSync, online
    } kCases[] = {
        {"port",
         false,
         {{"Quarterly REPORT.doc"},
          {"Airport.doc", "Annual REPORT 2010.docx"},
          none,
          {"Reportage.pdf", "report-draft.doc"},
          none,
          none,
          {"Team Report"}}},
        // Only cached copies: the index's files are all on this machine.
        {"port",
         true,
         {{"Quarterly REPORT.doc"},
          {"Annual REPORT 2010.docx"},
          none,
          {"Reportage.pdf"},
          none,
          none,
          {"Team Report"}}},
        {"zzz", false, {none, none, none, none, none, none, none}},
        // Wildcards of SQL and of the store's own pattern are plain characters in the stores.
        // (The index keeps SQL's: its format makes the user's "%" and "_" wildcards.)
        {"%",
         false,
         {{"Quarterly REPORT.doc"}, {"100% done.xls"}, none, none, none, none, {"50% off"}}},
        {"_", false, {{"Quarterly REPORT.doc"}, {"a_b.doc"}, none, none, none, none, {"x_y memo"}}},
        {"*", false, {none, none, {"star*name.ppt"}, none, none, none, none}},
        // Letters beyond ASCII are folded too: été finds ÉTÉ and Été.
        {"\xC3\xA9t\xC3\xA9",
         false,
         {none, none, {"\xC3\x89T\xC3\x89 plan.doc"}, none, none, none, {"\xC3\x89t\xC3\xA9"}}},
        {"STRA\xC3\x9F",
         false,
         {none,
          none,
          none,
          none,
          none,
          {"Stra\xC3\x9F"
           "e.doc"},
          none}},
        // At most 100 a source, the first by name.
        {"BULK",
         false,
         {none, none, Bulk("bulk-", 100, ".doc"), none, none, none, Bulk("bulk ", 100, "")}},
    };
    for (const auto& c : kCases) {
        // Compares the names in their order, so a wrong sort, an extra hit and a hit in the wrong
        // section all fail.
        EXPECT_EQ(Names(coordinator->filesLike(c.text, c.downloadedOnly)), c.found)
            << c.text << (c.downloadedOnly ? " (downloaded only)" : "");
    }
}

// Section 3 is iDisk and 6 the online documents, counted with the index at 0. The first iDisk hit
// is marked downloaded and the second is not, so the two show both kinds of icon.
TEST_F(FileSearch, HitsCarryTheirRecordsPathsAndIcons) {
    const auto found = coordinator->filesLike("port", false);
    ASSERT_EQ(found[3].size(), 2u);
    const FileSearchResult& cached = found[3][0];
    const FileSearchResult& remote = found[3][1];
    const CSFileRef record = file("/Reportage.pdf");
    EXPECT_EQ(cached.fileId, db->uriForObject(*record));
    EXPECT_EQ(cached.path, pathOf(record));
    EXPECT_TRUE(cached.isDownloaded);
    EXPECT_EQ(cached.size, 7u);
    EXPECT_EQ(cached.icon, files.FileTypeIconForFilename(cached.path));
    EXPECT_FALSE(remote.isDownloaded);
    EXPECT_EQ(remote.icon, files.GrayFileTypeIconForFilename(remote.path));
    // Without this the check above would prove little: it shows that the grey icon and the
    // ordinary one differ for this file.
    EXPECT_NE(remote.icon, files.FileTypeIconForFilename(remote.path));
    // The details screen is made for the record the URI names.
    const FileDetailsRequest details = coordinator->detailsViewForResult(cached, 3);
    EXPECT_EQ(details.kind, kCloudDocumentDetailsScreenKind);
    // The request's path holds the record's URI, not a place on disk. Shared pointers are
    // compared, so it must lead back to the very same object and not to an equal copy.
    EXPECT_EQ(CloudFileForResultUri(stores, details.path), record);

    const FileSearchResult& team = found[6].at(0);
    const GDFileRecordRef doc = online->fileForUri(team.fileId);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->title, "Team Report");
    EXPECT_TRUE(team.isDownloaded);
    EXPECT_EQ(team.path, files.AbsolutePathFromRelativePath(*doc->localFilePath));
    // AddDocument sets no size on the record; the 12 comes from the bytes it wrote to the local
    // file.
    EXPECT_EQ(team.size, 12u);
    EXPECT_EQ(team.icon, GoogleDocsUtils::iconForFile(*doc, files));
    const FileDetailsRequest docDetails = coordinator->detailsViewForResult(team, 6);
    EXPECT_EQ(docDetails.kind, kOnlineDocumentDetailsScreenKind);
    EXPECT_EQ(OnlineFileForResultUri(stores, docDetails.path), doc);
    // A document without a local file has no path to show and no size to measure, so the hit gives
    // an empty path and 0.
    const FileSearchResult memo = coordinator->filesLike("x_y", false)[6].at(0);
    EXPECT_FALSE(memo.isDownloaded);
    EXPECT_EQ(memo.path, "");
    EXPECT_EQ(memo.size, 0u);
}

TEST_F(FileSearch, ChangesNotYetSavedAreSeen) {
    // The cloud store sees them at once.
    axb->name = "renamed quokka.doc";
    // AddFile does not save, so this record and the new name above exist only in memory when the
    // search runs.
    AddFile(account, "new quokka.doc", false);
    EXPECT_EQ(Names(coordinator->filesLike("quokka", false)),
              (Sections{{}, {"renamed quokka.doc"}, {}, {"new quokka.doc"}, {}, {}, {}}));
    // The online store answers a changed record as it is now, never with a stale name.
    const GDFileRecordRef memo =
        online->fileForUri(coordinator->filesLike("x_y", false)[6][0].fileId);
    // The saved title still contains "x_y", so the search has to check its hits against the
    // changed record and drop this one.
    memo->title = "plain memo";
    EXPECT_TRUE(coordinator->filesLike("x_y", false)[6].empty());
    // The new title, "plain memo", would still match "memo"; only the deletion, itself not saved,
    // can empty the section.
    online->deleteItem(memo);
    EXPECT_TRUE(coordinator->filesLike("memo", false)[6].empty());
}

TEST_F(FileSearch, StoresThatAreMissingAnswerEmptySections) {
    auto alone = MakeFileSearchCoordinator(nullptr, nullptr, files);
    // Without an index its section is left out altogether, which makes six. Cloud and online
    // sections stay, though empty, when there are no stores.
    ASSERT_EQ(alone->numberOfDataSources(), 6u);
    EXPECT_EQ(Names(alone->filesLike("port", false)), (Sections(6)));
    Heard heard;
    // With no store behind the section the download cannot start, yet the delegate hears of its
    // end before the call returns. A caller waiting for that report is not left hanging.
    alone->downloadFile(FileSearchResult{}, 0, &heard);
    EXPECT_EQ(heard.finished, 1);
    EXPECT_FALSE(alone->isDownloading());
}

/// Downloads through the coordinator from the iDisk account's scripted server.
class FileSearchDownload : public CloudFixture {
protected:
    FileSearchDownload() {
        server.add("", "alpha report.doc", false, "AAA");
        server.add("", "beta report.doc", false, "BBB");
        // An EXPECT, since googletest's fatal assertions cannot be used in a constructor. The sync
        // brings in records only; both files still have to be downloaded.
        EXPECT_EQ(fullSync().error, nullptr);
        stores.cloud = db.get();
        stores.cloudUtils = &db->utils();
        coordinator = MakeFileSearchCoordinator(nullptr, &stores, files);
    }
    static constexpr size_t kIDisk = 2; // no index: iDisk is the third section
    // Searches anew on each call, so the hit shows the record's present state. Both file names
    // contain "report". A name that is not found fails the test and yields an empty result.
    FileSearchResult Hit(const std::string& name) {
        const auto found = coordinator->filesLike("report", false);
        for (const FileSearchResult& r : found[kIDisk])
            if (r.name == name)
                return r;
        ADD_FAILURE() << name;
        return {};
    }
    // Turns the scheduler by hand until the end is reported. It gives up after 1000 steps of 10,
    // so a download that stalls fails a later check and does not hang the test.
    void Pump(const Heard& heard) {
        for (int i = 0; i < 1000 && heard.finished == 0; ++i)
            scheduler.Advance(10);
    }

    AccountStores stores;
    std::shared_ptr<FileSearchCoordinator> coordinator;
};

TEST_F(FileSearchDownload, ASecondDownloadSilentlyCancelsTheFirst) {
    Heard first, second;
    coordinator->downloadFile(Hit("alpha report.doc"), kIDisk, &first);
    EXPECT_TRUE(db->isDownloadInProgress());
    // Taken just before the second download starts, as the first may already have reported
    // progress. Any later growth would mean that the cancelled download still speaks.
    const size_t heardBefore = first.percents.size();
    coordinator->downloadFile(Hit("beta report.doc"), kIDisk, &second);
    Pump(second);
    // Lets time run on after the second has finished, so that a late report from the first would
    // show up in the checks below.
    scheduler.Advance(1000);
    EXPECT_EQ(first.finished, 0);
    EXPECT_EQ(first.percents.size(), heardBefore);
    ASSERT_EQ(second.finished, 1);
    EXPECT_FALSE(second.wasError);
    EXPECT_TRUE(second.result.isDownloaded);
    EXPECT_EQ(second.result.icon, files.FileTypeIconForFilename(second.result.path));
    EXPECT_EQ(cloud_harness::Slurp(second.result.path), "BBB");
    // The cancelled download must not leave its record marked as downloaded.
    EXPECT_FALSE(file("/alpha report.doc")->isDownloaded);
    EXPECT_FALSE(coordinator->isDownloading());
    // A new search shows it downloaded.
    EXPECT_TRUE(Hit("beta report.doc").isDownloaded);
    // Both files match "report", so a single hit shows that only beta is cached.
    EXPECT_EQ(coordinator->filesLike("report", true)[kIDisk].size(), 1u);
}

// A cancel is silent: the delegate hears neither success nor error, even after the scheduler has
// run on. Whoever cancels must not wait for a final report.
TEST_F(FileSearchDownload, ACancelEndsTheDownloadWithoutAWord) {
    Heard heard;
    coordinator->downloadFile(Hit("alpha report.doc"), kIDisk, &heard);
    coordinator->cancelDownload();
    EXPECT_FALSE(db->isDownloadInProgress());
    scheduler.Advance(1000);
    EXPECT_EQ(heard.finished, 0);
    EXPECT_FALSE(file("/alpha report.doc")->isDownloaded);
}

TEST_F(FileSearchDownload, ADeletedRecordEndsAtOnceAndAFailureKeepsTheHit) {
    const FileSearchResult alpha = Hit("alpha report.doc");
    // The hit was taken before the deletion, so its URI now names a record that is gone.
    db->deleteObject(file("/alpha report.doc"));
    ASSERT_EQ(db->save(), nullptr);
    Heard gone;
    coordinator->downloadFile(alpha, kIDisk, &gone);
    EXPECT_EQ(gone.finished, 1); // before any turn of the loop
    // A vanished record does not count as an error. A caller has to look at isDownloaded too,
    // since wasError alone does not say that a file arrived.
    EXPECT_FALSE(gone.wasError);
    EXPECT_FALSE(gone.result.isDownloaded);
    EXPECT_FALSE(db->isDownloadInProgress());

    const FileSearchResult beta = Hit("beta report.doc");
    // Removed on the server only. The local record remains, so this download does start and fails
    // on the way, unlike the one above.
    server.remove("/beta report.doc");
    Heard failed;
    coordinator->downloadFile(beta, kIDisk, &failed);
    Pump(failed);
    ASSERT_EQ(failed.finished, 1);
    EXPECT_TRUE(failed.wasError);
    EXPECT_FALSE(failed.result.isDownloaded);
    // The result handed back is still the remote hit, with the icon it had before the attempt.
    EXPECT_EQ(failed.result.icon, beta.icon);
}

/// An online document fetched from the search against the stand-in service.
class OnlineSearchDownload : public docsfixture::DocsSync {};

// The sync brings the document's record without its content, so the first search finds it as
// remote and the later download has something to fetch.
TEST_F(OnlineSearchDownload, ADownloadedDocumentShowsItsIconPathAndSize) {
    service->Add(GDEntryKind::kDocument, "Minutes", "", "minutes-bytes");
    const GDAccountRecordRef account = AddAccount();
    docsfixture::Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    AccountStores stores;
    stores.online = db.get();
    auto coordinator = MakeFileSearchCoordinator(nullptr, &stores, *files);
    // There is no index, so the five cloud types take 0 to 4, even though no cloud store is set.
    constexpr size_t kOnline = 5;
    // The text is from the middle of "Minutes" and in the other case, so a match needs both the
    // inner search and the folding.
    const auto found = coordinator->filesLike("INUT", false)[kOnline];
    ASSERT_EQ(found.size(), 1u);
    const GDFileRecordRef record = File(account, "Minutes");
    EXPECT_FALSE(found[0].isDownloaded);
    EXPECT_EQ(found[0].icon, GoogleDocsUtils::iconForFile(*record, *files));
    EXPECT_TRUE(coordinator->filesLike("INUT", true)[kOnline].empty());

    Heard heard;
    coordinator->downloadFile(found[0], kOnline, &heard);
    ASSERT_TRUE(Pump([&] { return heard.finished > 0; }));
    EXPECT_FALSE(heard.wasError);
    // Fatal, because Abs below needs the local path that the download has just stored in the
    // record.
    ASSERT_TRUE(record->localFilePath.has_value());
    EXPECT_TRUE(heard.result.isDownloaded);
    EXPECT_EQ(heard.result.path, Abs(*record));
    EXPECT_EQ(heard.result.size, std::string("minutes-bytes").size());
    EXPECT_EQ(heard.result.icon, GoogleDocsUtils::iconForFile(*record, *files));
    EXPECT_NE(heard.result.icon, found[0].icon); // coloured now
    // Keeps the loop below from passing without a single report. For this online document each
    // report carries -1 and not a percentage.
    EXPECT_FALSE(heard.percents.empty());
    for (int percent : heard.percents)
        EXPECT_EQ(percent, -1);
    // A new search, downloaded only, shows the same.
    const auto again = coordinator->filesLike("INUT", true)[kOnline];
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].path, heard.result.path);
    EXPECT_EQ(again[0].size, heard.result.size);
}

} // namespace file_search_tests

namespace file_search_tests {

// `ostsync search` as a process over a home whose cloud store the test fills.
TEST(OstsyncSearch, PrintsEverySectionAndHandsOverACachedHit) {
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome(dir.str().c_str(), &home), 0u);
    ASSERT_EQ(PrepareAppHome(home), 0u);
    FileUtils files(AppFolders::FromHome(home));
    std::string cachedPath;
    {
        // This inner block closes the store at its end, before the command opens the same home as
        // a process of its own.
        MemoryUserDefaults defaults;
        ManualScheduler scheduler;
        CSProviderFactory providers;
        CSDatabaseServices services;
        services.files = &files;
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.providers = &providers;
        auto store = CSSqlDatabase::Open(services);
        ASSERT_NE(store, nullptr);
        const CSAccountRef account = store->createAccount("sue", kCSAccountSugarSync);
        for (const char* name : {"Plan 50%.doc", "Plan B.doc", "Planets.pdf"}) {
            auto file = std::make_shared<CSFile>();
            file->name = name;
            file->itemId = name;
            file->size = 5;
            // Only the mark is set; no file is written. The path that the command must print is
            // worked out by the store's own utils.
            file->isDownloaded = std::string(name) == "Planets.pdf";
            store->insertObject(account, file);
            if (file->isDownloaded)
                cachedPath = store->utils().absolutePathForObject(*account, *file);
        }
        // The other process sees only what has reached the disk, so nothing would be found without
        // this save.
        ASSERT_EQ(store->save(), nullptr);
    }
    // Starts the command on the test's home, so it does not touch the user's own. The arguments
    // given here follow the fixed ones.
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {OSTX_OSTSYNC, "search", "--home", home.root};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::Run(argv, 60);
    };
    testsupport::RunResult r = run({"PLAN"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every section is printed with its number and count, empty ones too. A hit's line gives
    // section and place, name, size, state and path, with tabs between. "5:2" is thus the third
    // hit in section 5, the form that --get takes.
    EXPECT_EQ(r.out, "0 Local & Desktop Files (0)\n1 Box (0)\n2 Dropbox (0)\n3 iDisk (0)\n"
                     "4 Public iDisk (0)\n5 SugarSync (3)\n"
                     "  5:0\tPlan 50%.doc\t5\tremote\t" +
                         files.UserDocumentsPath() +
                         "/CS/4 - sue/files/Plan 50%.doc\n"
                         "  5:1\tPlan B.doc\t5\tremote\t" +
                         files.UserDocumentsPath() +
                         "/CS/4 - sue/files/Plan B.doc\n"
                         "  5:2\tPlanets.pdf\t5\tdownloaded\t" +
                         cachedPath + "\n6 Google Docs (0)\n");
    r = run({"%", "--downloaded"});
    EXPECT_EQ(r.status, 2); // one character: no search
    // The place counts within this search's own hits. "an" is in all three names, but --downloaded
    // leaves only Planets.pdf, which is therefore 5:0 here and was 5:2 in the full list.
    r = run({"an", "--downloaded", "--get", "5:0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  5:0\tPlanets.pdf\t5\tdownloaded\t" + cachedPath + "\n");
    // Sections end at 6, so 7 is one too many, and "x" is not a number. Both must fail and print
    // nothing to standard output.
    for (const char* bad : {"7:0", "5:x"}) {
        r = run({"an", "--downloaded", "--get", bad});
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
    }
}

} // namespace file_search_tests
