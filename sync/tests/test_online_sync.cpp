// Synchronisations of an online-documents account against the stand-in service over HTTPS on
// 127.0.0.1: what each run brings down, sends and reports, and what it leaves on disk.
#include <filesystem>

#include "appbase/console-log.h"
#include "docs-fixture.h"
#include "sync/cloud/cs-names.h"
#include "testsupport/faulty-io.h"

namespace online_sync_tests {

using docsfixture::DocsSync;
using docsfixture::Reports;
using docsfixture::Slurp;
using docsfixture::Spit;
namespace fs = std::filesystem;

// Case-sensitive search. An empty part is found in any text, so a caller checking for absence must
// never pass one.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DocsSync, FirstRunListsFoldersAndDocumentsWithoutDownloading) {
    std::string work = service->Add(GDEntryKind::kFolder, "Work");
    std::string inner = service->Add(GDEntryKind::kFolder, "Plans", work);
    service->Add(GDEntryKind::kDocument, "Minutes", inner, "minutes");
    service->Add(GDEntryKind::kPdf, "Report.pdf", "", "%PDF");
    std::string other = service->Add(GDEntryKind::kSpreadsheet, "Budget", work, "sheet");
    service->docs.at(other).authorEmail = "bob@example.com";
    service->docs.at(other).authorName = "Bob";
    service->docs.at(other).starred = true;
    auto account = AddAccount();
    Reports reports;
    // True from Sync says that the run came to its end, not that it went well: the wrong-password
    // run further down also returns true. The error therefore needs its own check.
    ASSERT_TRUE(Sync(account, reports));
    EXPECT_EQ(reports.error, nullptr);
    EXPECT_FALSE(reports.cancelled);
    // A run with no conflicts and no refused uploads hands over no results object at all. Tests
    // that expect entries must check the pointer before reading the lists.
    EXPECT_EQ(reports.results, nullptr);
    EXPECT_EQ(reports.progress.front(), "Requesting Google Docs feed...");

    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->type, kGDFileWordProcessing);
    // Listing creates the record but no local copy, so the path stays unset until a download
    // succeeds.
    EXPECT_FALSE(minutes->localFilePath);
    EXPECT_TRUE(minutes->editable);
    ASSERT_TRUE(minutes->parent);
    EXPECT_EQ(minutes->parent->title, "Plans");
    // The displayed path is put together from folder titles, while contentFolder below takes the
    // service's id. A folder therefore has one name for people and another on disk.
    EXPECT_EQ(db->displayablePath(*minutes), "/Google Docs/alice@example.com/Work/Plans");
    auto budget = File(account, "Budget");
    ASSERT_TRUE(budget);
    EXPECT_FALSE(budget->editable); // another author's document
    EXPECT_TRUE(budget->starred);
    EXPECT_EQ(budget->owner->email, "bob@example.com");
    EXPECT_EQ(File(account, "Report.pdf")->type, kGDFilePdf);
    EXPECT_TRUE(fs::is_directory(db->contentFolder(*account, work)));
    std::string log = LogText(account);
    EXPECT_TRUE(Has(log, "Starting sync with account \"alice@example.com\"..."));
    EXPECT_TRUE(Has(log, "Folder \"Plans\" linked to parent \"Work\""));
    EXPECT_TRUE(Has(log, "New file owner discovered: Bob {bob@example.com}"));
    // The blank and the CR LF are part of the match, so this also pins how the closing log line
    // ends.
    EXPECT_TRUE(Has(log, "finished successfully! \r\n"));
    // Nothing of it was downloaded.
    for (const std::string& line : service->log) {
        EXPECT_FALSE(Has(line, "/feeds/download/")) << line;
    }
}

TEST_F(DocsSync, FoldersComeInBatchesOfAHundredAndDeletionsWaitForTheLast) {
    for (int i = 0; i < 250; ++i) {
        service->Add(GDEntryKind::kFolder, "F" + std::to_string(i));
    }
    auto account = AddAccount();
    // This folder exists in the local store but not on the service, so the run has to delete it.
    // Saving it first makes it an ordinary stored record by the time the run starts.
    auto gone = db->createFolder(account);
    gone->contentId = "folder:gone";
    gone->title = "Gone";
    ASSERT_EQ(db->save(), nullptr);
    // Before each scheduled step: how many folders the store holds, and whether "Gone" is
    // still there.
    std::vector<std::pair<size_t, bool>> seen;
    // The hook also fires for steps scheduled outside a run; the check on isSyncInProgress keeps
    // those out of the samples, which are compared by position below.
    scheduler.beforeTask = [&] {
        if (db->isSyncInProgress()) {
            seen.emplace_back(db->folders(*account).size(), Folder(account, "Gone") != nullptr);
        }
    };
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    // The hook holds references to locals of this test and the scheduler belongs to the fixture,
    // so it is cleared before those locals go away.
    scheduler.beforeTask = {};
    ASSERT_EQ(reports.error, nullptr);
    // processFolders, then batches two and three, then processDocumentList.
    std::vector<std::pair<size_t, bool>> steps(seen.begin(), seen.begin() + 4);
    // The store starts with "Gone" alone, hence 1. Two batches of 100 give 101 and 201. The last
    // batch adds 50 and then removes "Gone": 201 + 50 - 1 = 250. Deleting any earlier would show
    // as a false in the second or third pair.
    EXPECT_EQ(steps, (std::vector<std::pair<size_t, bool>>{
                         {1, true}, {101, true}, {201, true}, {250, false}}));
    EXPECT_EQ(db->folders(*account).size(), 250u);
}

TEST_F(DocsSync, DocumentListPagesAreFollowed) {
    service->pageSize = 7;
    for (int i = 0; i < 30; ++i) {
        service->Add(GDEntryKind::kDocument, "D" + std::to_string(i));
    }
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    EXPECT_EQ(reports.error, nullptr);
    EXPECT_EQ(db->files(*account).size(), 30u);
    // 30 documents at 7 a page make four full pages (28) and a fifth with the last 2. A sixth
    // request would mean that the end of the list was not recognised.
    EXPECT_EQ(service->listRequests, 5);
    // One sign-in serves the whole run; following a page does not authenticate again.
    EXPECT_EQ(service->signIns, 1);
}

TEST_F(DocsSync, WrongPasswordEndsTheRunWithTheServiceError) {
    auto account = AddAccount(docsfixture::kUser, "wrong");
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_NE(reports.error, nullptr);
    EXPECT_EQ(reports.error->domain, kOnlineServiceErrorDomain);
    EXPECT_EQ(reports.error->code, 403);
    EXPECT_TRUE(Has(LogText(account), "finished with error:"));
    // A failed run has to give up its in-progress state too, not just report the error.
    EXPECT_FALSE(db->isSyncInProgress());
}

TEST_F(DocsSync, AnOversizedFeedEndsTheRunWithoutTouchingTheStoppedReply) {
    // A 200 MB chunked list: the fetcher stops the reply past its bound from inside the reply's
    // own signal, and the failed run drops the service (and with it the fetcher) before that
    // signal has returned. Under a sanitizer any use of the reply afterwards is reported.
    auto account = AddAccount();
    // The shift turns MB into bytes: 200 * 1048576 = 209715200.
    service->endlessListBytes = 200ull << 20;
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_NE(reports.error, nullptr);
    EXPECT_TRUE(Has(reports.error->description, "reply too large")) << reports.error->description;
    // The oversized reply ends the run at its first list request: it is neither asked for again
    // nor followed by another page.
    EXPECT_EQ(service->listRequests, 1);
    EXPECT_FALSE(db->isSyncInProgress());
    // A second run starts afresh on the same store.
    service->endlessListBytes = 0;
    ASSERT_TRUE(Sync(account, reports));
    // The same Reports object served the failed run, so a null error here also shows that the
    // earlier one was replaced.
    EXPECT_EQ(reports.error, nullptr);
}

// Steps shared by the tests that go beyond listing. Downloads and saves go through the same entry
// points as in the program, downloadFile and the file-was-saved notification, so the store's own
// handling of them is under test as well.
class DocsSyncFlows : public DocsSync {
protected:
    // Waits for the download count to rise above its value before the call, so a report made from
    // inside downloadFile is not missed. True means that the download ended; whether it succeeded
    // is in downloadError, which callers check separately.
    bool Fetch(const GDFileRecordRef& file, Reports& reports) {
        int before = reports.downloads;
        db->downloadFile(file, &reports);
        return Pump([&] { return reports.downloads > before; });
    }
    // The bytes are written before the notification is posted, so its receiver finds the new
    // contents on disk. The notification carries no record, just the absolute path, and the store
    // has to find the document from that.
    void Edit(const GDFileRecordRef& file, const std::string& bytes) {
        Spit(Abs(*file), bytes);
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(Abs(*file))}});
    }
    // Counts the logged requests that begin with the prefix: rfind with position 0 can match
    // nowhere but at the start. The log grows across runs, so a test that means a single run
    // clears it first.
    int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : service->log) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(DocsSyncFlows, SingleDownloadsNameTheCopyByFormat) {
    service->Add(GDEntryKind::kDocument, "Minutes", "", "minutes-bytes");
    service->Add(GDEntryKind::kPdf, "Report.pdf", "", "%PDF-1.4");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(Fetch(minutes, reports));
    EXPECT_EQ(reports.downloadError, nullptr);
    // A title without an extension gets the one of the download format, so "Minutes" becomes
    // "Minutes.doc". "Report.pdf" below already ends in its extension and must not get it twice.
    EXPECT_EQ(Abs(*minutes), db->contentFolder(*account, minutes->contentId) + "/Minutes.doc");
    EXPECT_EQ(Slurp(Abs(*minutes)), "minutes-bytes");
    auto report = File(account, "Report.pdf");
    ASSERT_TRUE(Fetch(report, reports));
    EXPECT_EQ(fs::path(Abs(*report)).filename(), "Report.pdf");
    EXPECT_TRUE(
        Has(LogText(account), "Successfully downloaded file \"Report.pdf\" with format \"pdf\""));
}

// A download that cannot be written says why in words, a full disk above all; nothing is left
// under the document's name, and with room again the same download succeeds.
TEST_F(DocsSyncFlows, ADownloadOnAFullDiskSaysTheDiskIsFull) {
    service->Add(GDEntryKind::kDocument, "Minutes", "", "minutes-bytes");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    // The target is spelled out by hand because the record has no local path before a download has
    // succeeded, and this first one is meant to fail.
    const std::string target = db->contentFolder(*account, minutes->contentId) + "/Minutes.doc";
    {
        testsupport::FaultyIo io;
        io.failWritesAfter = 0;
        // The faulty I/O applies until the end of this block, so the second Fetch writes normally.
        // The scope is declared after io and is thus destroyed first, never pointing at a dead
        // object.
        testsupport::IoScope scope(&io);
        ASSERT_TRUE(Fetch(minutes, reports));
    }
    ASSERT_NE(reports.downloadError, nullptr);
    EXPECT_EQ(reports.downloadError->description,
              "The downloaded document \"Minutes.doc\" could not be written: the disk is full.");
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(Fetch(minutes, reports));
    EXPECT_EQ(reports.downloadError, nullptr);
    EXPECT_EQ(Slurp(target), "minutes-bytes");
}

TEST_F(DocsSyncFlows, ATwoSidedChangeKeepsTheEditsAsANewUploadedDocument) {
    std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "v1");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(Fetch(minutes, reports));
    // Both sides now differ from the downloaded "v1": the local copy here and the service's
    // document just below. Neither text may be lost, so the run has to end with two documents.
    Edit(minutes, "local edits");
    service->docs.at(id).content = "server v2";
    service->Touch(id);
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_EQ(reports.error, nullptr);
    ASSERT_TRUE(reports.results);
    ASSERT_EQ(reports.results->conflictFiles.size(), 1u);
    const std::string conflictTitle = reports.results->conflictFiles[0]->title;
    // The stamp is computed from the fixture's own time value, which makes the title exact and not
    // merely a prefix to look for.
    EXPECT_EQ(conflictTitle, "Minutes (" + CSConflictStamp(now) + ")");
    // Uploaded in the same run, with the edits; the original came down again.
    std::string uploaded = service->IdOf(conflictTitle);
    ASSERT_FALSE(uploaded.empty());
    EXPECT_EQ(service->docs.at(uploaded).content, "local edits");
    EXPECT_EQ(Slurp(Abs(*minutes)), "server v2");
    EXPECT_FALSE(minutes->hasEdits);
    // The upload is recorded locally as well. Were the mark still set, the conflict copy would go
    // on counting as a document that the service does not have.
    EXPECT_FALSE(reports.results->conflictFiles[0]->neverBeenSynced);
}

TEST_F(DocsSyncFlows, ChangesOnTheServiceComeDown) {
    std::string work = service->Add(GDEntryKind::kFolder, "Work");
    std::string id = service->Add(GDEntryKind::kDocument, "Minutes", work, "v1");
    std::string gone = service->Add(GDEntryKind::kDocument, "Draft", "", "draft");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    auto draft = File(account, "Draft");
    ASSERT_TRUE(Fetch(minutes, reports));
    ASSERT_TRUE(Fetch(draft, reports));
    // The local edits are what make the deletion below more than a plain removal: the record must
    // go, yet its text must survive.
    Edit(draft, "draft edits");
    // Changed, renamed and moved to the top level; the edited one deleted.
    service->docs.at(id).content = "v2";
    service->docs.at(id).title = "Minutes 2";
    service->docs.at(id).parents.clear();
    service->Touch(id);
    service->docs.erase(gone);
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_EQ(reports.error, nullptr);
    EXPECT_EQ(minutes->title, "Minutes 2");
    EXPECT_FALSE(minutes->parent);
    // The rename reaches the local copy too, so the path is read again from the record and not
    // kept from before the run.
    EXPECT_EQ(fs::path(Abs(*minutes)).filename(), "Minutes 2.doc");
    EXPECT_EQ(Slurp(Abs(*minutes)), "v2");
    std::string log = LogText(account);
    EXPECT_TRUE(Has(log, "File \"Minutes 2\" updating to new parentId=(NONE)"));
    EXPECT_TRUE(Has(log, "has an outdated local version"));
    EXPECT_FALSE(File(account, "Draft"));
    // The deleted document's edits live on as a new document on the service.
    bool kept = false;
    // The new title ends in a time stamp, so the entries are searched by prefix. Title and
    // contents must match in the same entry, otherwise two unrelated documents could satisfy the
    // check between them.
    for (const auto& [docId, doc] : service->docs) {
        kept = kept || (doc.title.rfind("Draft (", 0) == 0 && doc.content == "draft edits");
    }
    EXPECT_TRUE(kept);
}

TEST_F(DocsSyncFlows, CancelWhileTheListIsFetchedAndBetweenSteps) {
    service->Add(GDEntryKind::kDocument, "Minutes");
    auto account = AddAccount();
    Reports reports;
    // Holding the list reply keeps the run waiting in the middle of a request, so the cancel
    // cannot come too late.
    service->holdDocumentList = true;
    // Started directly and not through Sync, which would wait for an end that the held reply
    // prevents.
    db->syncAccount(account, &reports);
    ASSERT_TRUE(Pump([&] { return service->listRequests == 1; }));
    db->cancelSyncInProgress();
    // Nothing is pumped after the cancel, so the end must be reported from inside
    // cancelSyncInProgress itself.
    EXPECT_EQ(reports.finished, 1);
    EXPECT_TRUE(reports.cancelled);
    EXPECT_EQ(reports.error, nullptr);
    EXPECT_FALSE(db->isSyncInProgress());
    service->holdDocumentList = false;

    Reports second;
    // This cancel comes from within the run's own progress callback, so the run must cope with
    // being ended by the code it is calling.
    second.onProgress = [&] {
        if (second.progress.back() == "Processing Folders...") {
            db->cancelSyncInProgress();
        }
    };
    ASSERT_TRUE(Sync(account, second));
    EXPECT_TRUE(second.cancelled);
    EXPECT_EQ(second.error, nullptr);
    EXPECT_TRUE(db->files(*account).empty()); // the documents step never ran
}

TEST_F(DocsSyncFlows, EditsAndAStarTravelInOneUpdate) {
    std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "v1");
    std::string folderId = service->Add(GDEntryKind::kFolder, "Work");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(Fetch(minutes, reports));
    Edit(minutes, "edited");
    minutes->starred = true;
    // The value and the wish to send it are separate: starred holds the state, setStarred marks it
    // as not yet sent. The run clears the mark once the service has taken it, as checked at the
    // end.
    minutes->setStarred = true;
    auto work = Folder(account, "Work");
    work->starred = true;
    work->setStarred = true;
    service->docs.at(folderId).starred = false;
    ASSERT_EQ(db->save(), nullptr);
    // Drops the requests of the first run and the download, so that the count below covers the
    // second run alone.
    service->log.clear();
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_EQ(reports.error, nullptr);
    // Contents and star share a single upload. The star of the folder, which has no contents, must
    // not appear as a media request.
    EXPECT_EQ(Count("PUT /feeds/default/media/"), 1);
    EXPECT_EQ(service->docs.at(id).content, "edited");
    EXPECT_TRUE(service->docs.at(id).starred);
    EXPECT_TRUE(service->docs.at(folderId).starred);
    EXPECT_FALSE(minutes->hasEdits);
    EXPECT_FALSE(minutes->setStarred);
    EXPECT_FALSE(work->setStarred);
    EXPECT_TRUE(Has(LogText(account),
                    "upload new file contents and set starred to 1 for file \"Minutes\""));
}

// Refused updates, by size limit and kind.
TEST_F(DocsSyncFlows, RefusedUpdatesAreSortedIntoTheResults) {
    struct Case {
        GDEntryKind kind;
        uint64_t bytes;
        int status;
        const char* list; // "size", "conversion", "native"
    };
    // With status 400 the size decides, by a limit that depends on the kind: a document of 600000
    // bytes is too large and one of 400000 is not, while a presentation passes at 9000000 and
    // fails at 11000000. Status 403 means "native" even at 1000 bytes.
    const Case cases[] = {
        {GDEntryKind::kDocument, 600000, 400, "size"},
        {GDEntryKind::kDocument, 400000, 400, "conversion"},
        {GDEntryKind::kPresentation, 9000000, 400, "conversion"},
        {GDEntryKind::kPresentation, 11000000, 400, "size"},
        {GDEntryKind::kDocument, 1000, 403, "native"},
    };
    auto account = AddAccount();
    std::vector<std::string> titles;
    for (size_t i = 0; i < std::size(cases); ++i) {
        titles.push_back("Doc" + std::to_string(i));
        service->Add(cases[i].kind, titles.back(), "", "x");
        // The refusal is keyed by title and concerns updates, so the listing and the downloads
        // that the test needs first still work.
        service->updateStatus[titles.back()] = cases[i].status;
    }
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto f = File(account, titles[i]);
        ASSERT_TRUE(Fetch(f, reports));
        fs::resize_file(Abs(*f), cases[i].bytes); // sparse
        Edit(f, "");
        // Edit with empty text has just cut the copy to nothing, so the size is set again. The run
        // has to judge the file as it is at upload time, not as it was when the save was
        // announced.
        fs::resize_file(Abs(*f), cases[i].bytes);
    }
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_EQ(reports.error, nullptr);
    ASSERT_TRUE(reports.results);
    auto in = [](const std::vector<GDFileRef>& list, const std::string& title) {
        for (const auto& f : list) {
            if (f->title == title) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string kind = cases[i].list;
        // Each title is checked against all three lists, so a document filed twice fails as surely
        // as one filed wrongly.
        EXPECT_EQ(in(reports.results->sizeFiles, titles[i]), kind == "size") << i;
        EXPECT_EQ(in(reports.results->conversionFiles, titles[i]), kind == "conversion") << i;
        EXPECT_EQ(in(reports.results->nativeFiles, titles[i]), kind == "native") << i;
        // Too large or native bars the document from further syncing; a failed conversion does
        // not.
        EXPECT_EQ(File(account, titles[i])->cannotBeSynced, kind != "conversion") << i;
    }
    // The conversion failures keep their edit mark on disk, not only in memory.
    db.reset();
    Open();
    // The reopened store builds its own records, so the account is looked up again and the old
    // references are left alone.
    auto again = db->account(docsfixture::kUser);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(File(again, titles[i])->hasEdits) << i;
    }
}

TEST_F(DocsSyncFlows, NewDocumentsGoIntoTheirFolderOrTheTopLevel) {
    std::string work = service->Add(GDEntryKind::kFolder, "Work");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    // Announces a save at a path that no record knows, which is how a new document comes to the
    // store. The folder in the path decides its parent and the extension its kind, while the title
    // drops the extension.
    auto post = [&](const std::string& path, const std::string& bytes) {
        Spit(path, bytes);
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(path)}});
    };
    post(db->contentFolder(*account, work) + "/Plan.doc", "plan");
    post(db->accountFolder(*account) + "/Archive.zip", "PK");
    // Announced while it exists and removed before the run, so the store holds a new document with
    // nothing to upload.
    post(db->accountFolder(*account) + "/Gone.doc", "gone");
    fs::remove(db->accountFolder(*account) + "/Gone.doc");
    service->log.clear();
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_EQ(reports.error, nullptr);
    std::string plan = service->IdOf("Plan");
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(service->docs.at(plan).parents, std::vector<std::string>{work});
    EXPECT_EQ(service->docs.at(plan).kind, GDEntryKind::kDocument);
    std::string archive = service->IdOf("Archive");
    ASSERT_FALSE(archive.empty());
    EXPECT_TRUE(service->docs.at(archive).parents.empty());
    EXPECT_EQ(service->docs.at(archive).kind, GDEntryKind::kFile);
    // The converted upload came down again into its new folder; the generic one did not.
    auto planRecord = File(account, "Plan");
    EXPECT_EQ(planRecord->contentId, plan);
    // The copy was saved in the folder of "Work" and now lies in a folder of the document's own,
    // named by the id that the upload brought.
    EXPECT_EQ(Abs(*planRecord), db->contentFolder(*account, plan) + "/Plan.doc");
    // Request lines carry the id in encoded form, so the prefix must be encoded too or it would
    // never match.
    EXPECT_EQ(Count("GET /feeds/download/" + GDFormEncode(plan)), 1);
    EXPECT_EQ(Count("GET /feeds/download/" + GDFormEncode(archive)), 0);
    EXPECT_FALSE(File(account, "Archive")->neverBeenSynced);
    // The one whose copy was removed is dropped, and the run went on.
    EXPECT_FALSE(File(account, "Gone"));
    EXPECT_TRUE(Has(LogText(account), "File data missing for new file \"Gone\""));
    EXPECT_TRUE(
        Has(LogText(account), "Requesting feed for folder \"Work\" to upload file \"Plan\""));
}

TEST_F(DocsSyncFlows, APendingDownloadWithoutAnAddressIsPassedOver) {
    auto account = AddAccount();
    auto f = db->createFile(account);
    f->contentId = "document:local";
    f->title = "Nowhere";
    f->neverBeenSynced = true;
    // Nothing set on this record says where to download from. The run must clear the mark without
    // an error, or the same hopeless download would come up in each later run.
    f->downloadPending = true;
    ASSERT_EQ(db->save(), nullptr);
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    EXPECT_EQ(reports.error, nullptr);
    EXPECT_FALSE(f->downloadPending);
}

TEST_F(DocsSyncFlows, FailedSingleDownloads) {
    service->Add(GDEntryKind::kDocument, "Lost");
    service->Add(GDEntryKind::kDocument, "Locked");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    service->exportStatus["Lost"] = 404;
    service->exportStatus["Locked"] = 403;
    ASSERT_TRUE(Fetch(File(account, "Lost"), reports));
    ASSERT_NE(reports.downloadError, nullptr);
    EXPECT_EQ(reports.downloadError->code, 404);
    // A 404 removes the record, as the document no longer exists on the service. After the 403
    // below the record stays and can be fetched again.
    EXPECT_FALSE(File(account, "Lost"));
    // Taken before the refused download, so the difference at the end shows that the 403 led to
    // exactly one new sign-in.
    const int signIns = service->signIns;
    ASSERT_TRUE(Fetch(File(account, "Locked"), reports));
    EXPECT_EQ(reports.downloadError->code, 403);
    service->exportStatus.clear();
    ASSERT_TRUE(Fetch(File(account, "Locked"), reports));
    EXPECT_EQ(reports.downloadError, nullptr);
    EXPECT_EQ(service->signIns, signIns + 1); // the 403 emptied the signed-in instances
    // A cancel during the sign-in ends the download with no error.
    db->clearServicesCache();
    int before = reports.downloads;
    // Called directly because Fetch would pump until the download was over. With the signed-in
    // services just dropped, it has to sign in first, and the cancel arrives during that.
    db->downloadFile(File(account, "Locked"), &reports);
    EXPECT_TRUE(db->isDownloadInProgress());
    db->cancelDownloadInProgress();
    // The count has risen without any pumping, so the cancel reports the end before it returns.
    EXPECT_EQ(reports.downloads, before + 1);
    EXPECT_EQ(reports.downloadError, nullptr);
    EXPECT_FALSE(db->isDownloadInProgress());
}

TEST_F(DocsSyncFlows, TheCacheIsTrimmedAfterADownload) {
    for (const char* t : {"A", "B", "C"}) {
        service->Add(GDEntryKind::kDocument, t, "", std::string(2 << 20, 'x'));
    }
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_TRUE(Fetch(File(account, "A"), reports));
    ASSERT_TRUE(Fetch(File(account, "B"), reports));
    // 100 MB: A grows to 98 MB (sparse); B's 2 MB and C's 2 MB pass the limit.
    fs::resize_file(Abs(*File(account, "A")), 98ull << 20);
    ASSERT_TRUE(Fetch(File(account, "C"), reports));
    // With C the copies come to 98 + 2 + 2 = 102 MB. Dropping A leaves 4 MB, so B must be spared;
    // trimming stops once the total fits.
    EXPECT_FALSE(File(account, "A")->localFilePath);
    EXPECT_TRUE(File(account, "B")->localFilePath);
    EXPECT_TRUE(File(account, "C")->localFilePath);
    // 0 MB: every other unedited copy goes, the new one stays.
    account->maxCacheSize = 0;
    ASSERT_TRUE(Fetch(File(account, "A"), reports));
    EXPECT_TRUE(File(account, "A")->localFilePath);
    EXPECT_FALSE(File(account, "B")->localFilePath);
    EXPECT_FALSE(File(account, "C")->localFilePath);
}

TEST_F(DocsSyncFlows, SecretsStayOutOfFilesLogsAndTheConsole) {
    service->Add(GDEntryKind::kDocument, "Minutes", "", "m");
    auto account = AddAccount();
    std::vector<std::string> console;
    {
        ConsoleCapture capture;
        Reports reports;
        ASSERT_TRUE(Sync(account, reports));
        ASSERT_TRUE(Fetch(File(account, "Minutes"), reports));
        console = capture.Lines();
    }
    std::vector<std::string> tokens;
    for (const std::string& a : service->authorizations) {
        // A value of exactly 17 characters would give an empty token, which Has finds in any text,
        // and a shorter one would make substr throw. Both are skipped.
        if (a.size() > 17) {
            tokens.push_back(a.substr(17));
        }
    }
    // Without this check an empty list would let the token loop below pass having compared
    // nothing.
    ASSERT_FALSE(tokens.empty());
    std::vector<std::string> texts = {LogText(account)};
    // The store is closed before its files are read. The suffixes cover the database itself and
    // the journal and write-ahead log that SQLite may keep beside it.
    db.reset();
    for (const char* suffix : {"", "-journal", "-wal"}) {
        texts.push_back(
            Slurp(files->UserDocumentsPath() + "/" + kGoogleDocsDatabaseFilename + suffix));
    }
    for (const std::string& line : console) {
        texts.push_back(line);
    }
    for (const std::string& text : texts) {
        EXPECT_FALSE(Has(text, docsfixture::kPassword));
        for (const std::string& token : tokens) {
            EXPECT_FALSE(Has(text, token));
        }
    }
}

TEST_F(DocsSyncFlows, AFailedDownloadLeavesTheOldCopyWhole) {
    std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "old copy");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(Fetch(minutes, reports));
    const std::string path = Abs(*minutes);
    const std::optional<std::string> stored = minutes->localFilePath;
    service->docs.at(id).content = std::string(100000, 'n');
    int failures = 0;
    // The three callbacks restore the starting state, make one attempt and judge it by its result
    // code. Restoring matters because an attempt that succeeds replaces both the copy and the
    // stored path.
    testsupport::FailEachCall(
        [&] {
            Spit(path, "old copy");
            minutes->localFilePath = stored;
        },
        [&]() -> ResultCode {
            // A download that never reports and one that reports an error both count as failures,
            // so the old copy is checked in either case.
            if (!Fetch(minutes, reports)) {
                return kErrCannotHandle;
            }
            return reports.downloadError ? kErrCannotHandle : 0;
        },
        [&](int, ResultCode rc) {
            if (rc != 0) {
                ++failures;
                EXPECT_EQ(Slurp(path), "old copy");
                EXPECT_EQ(minutes->localFilePath, stored);
            } else {
                EXPECT_EQ(Slurp(path), std::string(100000, 'n'));
            }
            // No half-written file beside the copy.
            size_t entries = 0;
            for ([[maybe_unused]] const auto& e :
                 fs::directory_iterator(fs::path(path).parent_path())) {
                ++entries;
            }
            // The folder holds the document and nothing else; a leftover temporary file would make
            // it 2.
            EXPECT_EQ(entries, 1u);
        });
    // Guards against a hollow pass: if no injected fault had reached the download, the checks on
    // the old copy would never have run.
    EXPECT_GT(failures, 0);
}

// A run that stops dead at a step (the store dropped without another save, as in a crash)
// and is run again loses no edit: each is on the service or still marked.
TEST_F(DocsSyncFlows, ARunStoppedAtAnyStepLosesNoEdit) {
    std::vector<int> points = {2, 4, 6, 8};
    // Being set is enough, whatever the value: the run is then stopped at each of the first ten
    // steps and not just at four of them.
    if (std::getenv("OSTX_DOCS_ALL_STOP_POINTS") != nullptr) {
        points = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }
    for (int point : points) {
        SCOPED_TRACE(point);
        // The store is closed before its directory is deleted, since it keeps files open there.
        // Each stop point then begins with an empty service and a new store.
        db.reset();
        fs::remove_all(files->UserDocumentsPath());
        service->docs.clear();
        Open();
        std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "v1");
        auto account = AddAccount();
        Reports reports;
        ASSERT_TRUE(Sync(account, reports));
        auto minutes = File(account, "Minutes");
        ASSERT_TRUE(Fetch(minutes, reports));
        Edit(minutes, "edited");
        const std::string planPath = db->accountFolder(*account) + "/Plan.doc";
        Spit(planPath, "plan");
        notifications.Post(kBrommelFileWasSavedNotification, nullptr,
                           {{kBrommelFileWasSavedFilePathKey, PropertyValue(planPath)}});
        int steps = 0;
        bool stop = false;
        // Latches at the chosen step: with point 4 the first three calls leave stop false and the
        // fourth sets it. Once set, the short circuit keeps it true and the counting ends.
        scheduler.beforeTask = [&] { stop = stop || ++steps >= point; };
        Reports interrupted;
        db->syncAccount(account, &interrupted);
        // The second condition ends the wait when the run has fewer steps than point; the test
        // then checks a completed run followed by another.
        Pump([&] { return stop || interrupted.finished > 0; });
        // Cleared before the store is dropped and reopened, so that the repeated run is neither
        // counted nor stopped.
        scheduler.beforeTask = {};
        db.reset();
        Open();
        account = db->account(docsfixture::kUser);
        ASSERT_TRUE(account);
        Reports again;
        ASSERT_TRUE(Sync(account, again));
        ASSERT_EQ(again.error, nullptr);
        // The edits must arrive under the original id: a retry that saved them just as a conflict
        // copy would fail here.
        EXPECT_EQ(service->docs.at(id).content, "edited");
        std::string plan = service->IdOf("Plan");
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(service->docs.at(plan).content, "plan");
        for (const auto& f : db->files(*account)) {
            EXPECT_FALSE(f->hasEdits) << f->title;
        }
    }
}

} // namespace online_sync_tests
