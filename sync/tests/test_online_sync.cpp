// Synchronisations of an online-documents account against the stand-in service over HTTPS on
// 127.0.0.1: what each run brings down, sends and reports, and what it leaves on disk.
#include <filesystem>

#include "app/base/console-log.h"
#include "docs-fixture.h"

namespace online_sync_tests {

using docsfixture::DocsSync;
using docsfixture::Reports;
using docsfixture::Slurp;
using docsfixture::Spit;
namespace fs = std::filesystem;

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
    ASSERT_TRUE(Sync(account, reports));
    EXPECT_EQ(reports.error, nullptr);
    EXPECT_FALSE(reports.cancelled);
    EXPECT_EQ(reports.results, nullptr);
    EXPECT_EQ(reports.progress.front(), "Requesting Google Docs feed...");

    auto minutes = File(account, "Minutes");
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->type, kGDFileWordProcessing);
    EXPECT_FALSE(minutes->localFilePath);
    EXPECT_TRUE(minutes->editable);
    ASSERT_TRUE(minutes->parent);
    EXPECT_EQ(minutes->parent->title, "Plans");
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
    auto gone = db->createFolder(account);
    gone->contentId = "folder:gone";
    gone->title = "Gone";
    ASSERT_EQ(db->save(), nullptr);
    // Before each scheduled step: how many folders the store holds, and whether "Gone" is
    // still there.
    std::vector<std::pair<size_t, bool>> seen;
    scheduler.beforeTask = [&] {
        if (db->isSyncInProgress()) {
            seen.emplace_back(db->folders(*account).size(), Folder(account, "Gone") != nullptr);
        }
    };
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    scheduler.beforeTask = {};
    ASSERT_EQ(reports.error, nullptr);
    // processFolders, then batches two and three, then processDocumentList.
    std::vector<std::pair<size_t, bool>> steps(seen.begin(), seen.begin() + 4);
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
    EXPECT_EQ(service->listRequests, 5);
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
    EXPECT_FALSE(db->isSyncInProgress());
}

} // namespace online_sync_tests
