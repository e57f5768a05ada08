// The details of synchronised documents (online documents and cloud files) through their rows,
// and the account screens' widgets offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/sync/accounts/account-settings-screens.h"
#include "app/sync/accounts/cs-account-preferences.h"
#include "app/sync/accounts/document-detail-rows.h"
#include "app/sync/accounts/google-docs-preferences.h"
#include "qt-test-env.h"
#include "sync/cloud/cs-database.h"
#include "sync/net/credential-store.h"
#include "sync/online/gd-database.h"
#include "testsupport/scoped-dir.h"

namespace test_sync_document_details {
namespace {

using document_detail_rows::kOwnerSection;
using document_detail_rows::kProblemSection;

// Stands in for the mail composer: it claims mail is available, keeps each message and answers
// straight away, so a test can read what a tapped row would have sent without opening a composer.
// The rows get a plain pointer to it, so declare it before them.
class ComposerSpy : public IMailer {
public:
    MailAvailability Availability() const override { return MailAvailability::Available; }
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string&)> done) override {
        messages.push_back(message);
        // The answer comes before Compose returns, and after the message is stored, so a callback
        // already finds its message in the list. The function is called unchecked; an empty one
        // would throw std::bad_function_call.
        done(MailResult::Cancelled, "");
    }
    std::vector<MailMessage> messages;
};

// Builds a fresh record per call, so a star switched in one test or loop pass never shows in
// another. The star fields are not set here; the star tests count on both starting out false.
GDFileRecordRef OnlineFile(int type, bool cannotBeSynced, bool editable) {
    auto file = std::make_shared<GDFileRecord>();
    file->contentId = "doc1";
    file->title = "Quarterly Plan";
    file->type = type;
    file->cannotBeSynced = cannotBeSynced;
    file->editable = editable;
    file->owner = std::make_shared<GDOwner>();
    file->owner->name = "Ann Owner";
    file->owner->email = "ann@example.com";
    return file;
}

TEST(SyncDocumentDetails, OnlineDocumentSectionsAndProblemTexts) {
    // The count of sections depends on the refusal: 2 for a document that syncs, 3 once there is a
    // problem to tell. The two refused cases differ only in type, which alone decides the text: a
    // spreadsheet is told about the size limit, the other type about the account.
    const struct {
        int type;
        bool refused;
        int sections;
        const char* problemStart;
    } cases[] = {
        {kGDFileWordProcessing, false, 2, nullptr},
        {kGDFileSpreadsheet, true, 3, "The maximum file size for upload"},
        {kGDFileOther, true, 3, "The sync of this file failed as your Google Docs account"},
    };
    for (const auto& c : cases) {
        // The rows are only read here, with no star tap and no selection, so an empty save
        // callback and a null mailer are enough.
        GDocsDocumentDetailRows rows(OnlineFile(c.type, c.refused, true), {}, nullptr);
        EXPECT_EQ(rows.SectionCount(), c.sections) << c.type;
        EXPECT_EQ(rows.SectionTitle(kOwnerSection), "File Owner");
        EXPECT_EQ(rows.Cell({kOwnerSection, 0}).text, "Name");
        EXPECT_EQ(rows.Cell({kOwnerSection, 0}).detail, "Ann Owner");
        EXPECT_EQ(rows.Cell({kOwnerSection, 1}).text, "Email");
        EXPECT_EQ(rows.Cell({kOwnerSection, 1}).detail, "ann@example.com");
        if (c.problemStart == nullptr) {
            EXPECT_FALSE(rows.problemText());
            // The problem section is not among the two sections counted for this case, yet asking
            // for its rows must still give 0 instead of failing.
            EXPECT_EQ(rows.RowCount(kProblemSection), 0);
            continue;
        }
        EXPECT_EQ(rows.SectionTitle(kProblemSection), "Sync Problem");
        // rfind with position 0 tries the match only at the start of the text, so the result is 0
        // exactly when the text begins with problemStart, and npos otherwise. The rest of the
        // wording may change freely.
        EXPECT_EQ(rows.Cell({kProblemSection, 0}).text.rfind(c.problemStart, 0), 0u);
        EXPECT_EQ(rows.Cell({kProblemSection, 0}).image, "problemFiles.png");
    }
}

// A tap on an own document flips starred, marks the change in setStarred and calls the save
// callback, all before StarTap returns. The editable flag of the record decides whether a tap
// counts at all.
TEST(SyncDocumentDetails, StarSwitchesOnlyOnOwnDocumentsAndSavesAtOnce) {
    int saves = 0;
    // The test and the rows share this record through the shared pointer, so the effect of a tap
    // is read straight from it.
    auto own = OnlineFile(kGDFileWordProcessing, false, true);
    GDocsDocumentDetailRows mine(own, [&] { ++saves; }, nullptr);
    mine.StarTap();
    EXPECT_TRUE(own->starred);
    EXPECT_TRUE(own->setStarred);
    mine.StarTap();
    // Twice: the star as before, but still to be sent.
    EXPECT_FALSE(own->starred);
    EXPECT_TRUE(own->setStarred);
    EXPECT_EQ(saves, 2);

    auto theirs = OnlineFile(kGDFileWordProcessing, false, false);
    // The star starts as set, so the test would notice a tap that clears it. The save counter is
    // shared with the first rows and has to stay at 2.
    theirs->starred = true;
    GDocsDocumentDetailRows other(theirs, [&] { ++saves; }, nullptr);
    EXPECT_FALSE(other.StarEnabled());
    other.StarTap();
    EXPECT_TRUE(theirs->starred);
    EXPECT_FALSE(theirs->setStarred);
    EXPECT_EQ(saves, 2);
}

// Only the row with the address opens a message. The recipient is the owner's name in quotes
// followed by the address in angle brackets, and the subject is "RE: " plus the document's title.
TEST(SyncDocumentDetails, EmailRowWritesToTheQuotedOwner) {
    ComposerSpy mail;
    GDocsDocumentDetailRows rows(OnlineFile(kGDFileWordProcessing, false, true), {}, &mail);
    EXPECT_FALSE(rows.DidSelect({kOwnerSection, 0})); // "Name" does nothing
    EXPECT_FALSE(rows.DidSelect({0, 0}));
    EXPECT_TRUE(mail.messages.empty());
    EXPECT_TRUE(rows.DidSelect({kOwnerSection, 1}));
    // This has to be an ASSERT: with an empty list, the reads of messages[0] below would be out of
    // range.
    ASSERT_EQ(mail.messages.size(), 1u);
    EXPECT_EQ(mail.messages[0].to, std::vector<std::string>{"\"Ann Owner\" <ann@example.com>"});
    EXPECT_EQ(mail.messages[0].subject, "RE: Quarterly Plan");
}

// The owner may be null, which stands for a file whose owner is not known. The name is fixed
// because the mail subject and the displayed path are checked against it.
CSFileRef CloudFile(int64_t lastError, CSOwnerRef owner) {
    auto file = std::make_shared<CSFile>();
    file->name = "Budget.xls";
    file->lastError = lastError;
    file->owner = std::move(owner);
    return file;
}

// An empty string means that the field is missing; which fields are filled decides which owner
// rows appear and in which place.
CSOwnerRef Owner(const char* username, const char* displayName, const char* email) {
    auto owner = std::make_shared<CSOwner>();
    owner->username = username;
    owner->displayName = displayName;
    owner->email = email;
    return owner;
}

TEST(SyncDocumentDetails, CloudFileOwnerRowsAndProblems) {
    const struct {
        const char* name;
        CSOwnerRef owner;
        int64_t lastError;
        std::vector<std::string> ownerRows; // "label=value"
        const char* problemStart;
    } cases[] = {
        {"no owner", nullptr, 0, {}, nullptr},
        {"e-mail only", Owner("", "", "bo@example.com"), 0, {"Email=bo@example.com"}, nullptr},
        {"display name wins",
         Owner("bo", "Bo Smith", "bo@example.com"),
         kCSErrorNoPermission,
         {"Name=Bo Smith", "Email=bo@example.com"},
         "You currently don't have permission"},
        {"user name only", Owner("bo", "", ""), kCSErrorFileTooLarge, {"Username=bo"},
         "This server reported this file is over"},
        {"other error", Owner("bo", "", ""), kCSErrorConnectionFailed, {"Username=bo"}, nullptr},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to each failure inside this pass, since the checks below look
        // the same for all of them.
        SCOPED_TRACE(c.name);
        CloudDocumentDetailRows rows(CloudFile(c.lastError, c.owner), nullptr);
        // Unlike the rows of online documents, these keep three sections in every case. A missing
        // owner or problem shows as an empty title and no rows, so the section indexes stay fixed.
        EXPECT_EQ(rows.SectionCount(), 3);
        EXPECT_EQ(rows.SectionTitle(kOwnerSection), c.owner ? "File Owner" : "");
        // Joining label and value lets one comparison check the number, the order and the content
        // of the rows.
        std::vector<std::string> shown;
        for (int row = 0; row < rows.RowCount(kOwnerSection); ++row) {
            const TableCell cell = rows.Cell({kOwnerSection, row});
            shown.push_back(cell.text + "=" + cell.detail);
        }
        EXPECT_EQ(shown, c.ownerRows);
        if (c.problemStart == nullptr) {
            EXPECT_EQ(rows.RowCount(kProblemSection), 0);
            EXPECT_EQ(rows.SectionTitle(kProblemSection), "");
        } else {
            ASSERT_EQ(rows.RowCount(kProblemSection), 1);
            EXPECT_EQ(rows.SectionTitle(kProblemSection), "Sync Problem");
            EXPECT_EQ(rows.Cell({kProblemSection, 0}).text.rfind(c.problemStart, 0), 0u);
        }
    }
}

// A row's place depends on the fields present: with only an address, row 0 is the "Email" row. As
// there is no name to quote, the address takes its place in the recipient as well.
TEST(SyncDocumentDetails, CloudOwnerRowsWriteToTheAddress) {
    ComposerSpy mail;
    CloudDocumentDetailRows onlyMail(CloudFile(0, Owner("", "", "bo@example.com")), &mail);
    EXPECT_TRUE(onlyMail.DidSelect({kOwnerSection, 0}));
    ASSERT_EQ(mail.messages.size(), 1u);
    EXPECT_EQ(mail.messages[0].to,
              std::vector<std::string>{"\"bo@example.com\" <bo@example.com>"});
    EXPECT_EQ(mail.messages[0].subject, "RE: Budget.xls");
    // Without an address no row writes.
    CloudDocumentDetailRows noMail(CloudFile(0, Owner("bo", "", "")), &mail);
    // Row 0 is the "Username" row now. The spy is shared with the rows above, so the one message
    // already there must stay the only one.
    EXPECT_FALSE(noMail.DidSelect({kOwnerSection, 0}));
    EXPECT_EQ(mail.messages.size(), 1u);
}

// The widgets, offscreen.

class AccountWidgets : public ::testing::Test {
protected:
    // The Qt application has to exist before a test builds a widget. The file services come next,
    // because both databases are opened on them and get plain pointers to the fixture's members.
    void SetUp() override {
        app_test::EnsureQtApp();
        files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(dir.str()));
        credentials = MakeSealedFileStore(dir / "credentials");
        GDDatabaseServices gd;
        gd.files = files.get();
        gd.defaults = &defaults;
        gd.scheduler = &scheduler;
        gd.credentials = credentials.get();
        online = GDSqlDatabase::Open(gd);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use both
        // databases without checking them again.
        ASSERT_TRUE(online);
        CSDatabaseServices cs;
        cs.files = files.get();
        cs.defaults = &defaults;
        cs.scheduler = &scheduler;
        cs.providers = &providers;
        cloud = CSSqlDatabase::Open(cs);
        ASSERT_TRUE(cloud);
        prefs.alerts = &alerts;
        prefs.scheduler = &scheduler;
        prefs.defaults = &defaults;
        screen.scheduler = &scheduler;
        details.files = files.get();
    }

    // Members are destroyed in reverse order, so the databases go before the services they were
    // given, and the folder goes last. Keep new members that use others below them.
    testsupport::ScopedDir dir;
    std::unique_ptr<FileUtils> files;
    std::unique_ptr<CredentialStore> credentials;
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    CSProviderFactory providers;
    std::unique_ptr<GDSqlDatabase> online;
    std::unique_ptr<CSSqlDatabase> cloud;
    AccountPreferencesServices prefs;
    AccountSettingsScreenServices screen;
    DocumentDetailServices details;
};

TEST_F(AccountWidgets, SettingsScreenShowsTheControllersRows) {
    // A new online-documents account: one section with the fields and the footer.
    AccountSettingsScreen fresh(
        std::make_unique<GoogleDocsPreferencesController>(*online, nullptr, prefs), screen);
    fresh.resize(360, 600);
    EXPECT_EQ(fresh.ScreenTitle(), "Google Docs");
    EXPECT_EQ(fresh.usernameField()->placeholderText(), "username");
    EXPECT_EQ(fresh.passwordField()->echoMode(), QLineEdit::Password);
    ASSERT_EQ(fresh.RightBarItems().size(), 1u);
    EXPECT_EQ(fresh.RightBarItems()[0].title, "Save");
    const std::vector<QString> sections = fresh.SectionTexts();
    // The footer counts as a text of its own, so one section with a title and a footer gives two
    // entries.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], "Google Account Login");
    EXPECT_TRUE(sections[1].startsWith("Google Docs is a free online document storage service."));
    ASSERT_NE(fresh.RowNamed("Max Cache Size"), nullptr);
    EXPECT_EQ(fresh.RowNamed("Max Cache Size")->detail(), "100 MB");
    // For an account that is not yet created the screen offers the limit of the cache, but neither
    // its current size nor a delete button.
    EXPECT_EQ(fresh.RowNamed("Cache Size"), nullptr);
    EXPECT_EQ(fresh.deleteButton(), nullptr);
    // Typing reaches the controller; leaving the field completes the name.
    QTest::keyClicks(fresh.usernameField(), "dora");
    EXPECT_EQ(fresh.controller().UsernameText(), "dora");
    fresh.controller().UsernameDidEndEditing();
    EXPECT_EQ(fresh.usernameField()->text(), "dora@gmail.com");

    // An existing iDisk account: cache, log, switch and delete rows; no Save.
    CSAccountRef account = cloud->createAccount("erin", kCSAccountIDisk);
    // save returns an error, so null means success.
    ASSERT_EQ(cloud->save(), nullptr);
    CSAccountPreferencesStore store;
    store.db = cloud.get();
    store.credentials = credentials.get();
    AccountSettingsScreen existing(
        std::make_unique<CSAccountPreferencesController>(kCSAccountIDisk, account, store, prefs),
        screen);
    existing.resize(360, 600);
    EXPECT_TRUE(existing.RightBarItems().empty());
    EXPECT_TRUE(existing.usernameField()->isReadOnly());
    EXPECT_EQ(existing.usernameField()->placeholderText(), "member name");
    for (const char* row : {"Cache Size", "Clear Cache", "View Sync Log", "Verbose Logging"})
        EXPECT_NE(existing.RowNamed(row), nullptr) << row;
    EXPECT_EQ(existing.RowNamed("Cache Size")->detail(), "0 B");
    ASSERT_NE(existing.deleteButton(), nullptr);
    EXPECT_EQ(existing.deleteButton()->property("tag").toInt(), 1000);
    existing.RowNamed("Verbose Logging")->tap();
    // The controller works on the same account object as the test, so the switch can be checked
    // without loading the account again.
    EXPECT_TRUE(account->verboseLogging);
    EXPECT_EQ(existing.RowNamed("Verbose Logging")->detail(), "ON");
    // The click only has to bring up the question. The test identifies the sheet by its tag and
    // gives no answer.
    QTest::mouseClick(existing.deleteButton(), Qt::LeftButton);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->tag, account_preferences::kDeleteSheetTag);
}

// The star starts unset and a disabled Qt button ignores clicks. So after one click starred equals
// editable: true for the own document, still false for the other.
TEST_F(AccountWidgets, OnlineDetailsStarIsInertForAnotherOwner) {
    for (bool editable : {true, false}) {
        auto file = OnlineFile(kGDFileWordProcessing, false, editable);
        GDocsDocumentDetailViewController view(file, *online, nullptr, details);
        view.resize(360, 600);
        view.show();
        ASSERT_NE(view.starButton(), nullptr);
        EXPECT_EQ(view.starButton()->isEnabled(), editable);
        EXPECT_EQ(view.header()->title(), "Quarterly Plan");
        QTest::mouseClick(view.starButton(), Qt::LeftButton);
        EXPECT_EQ(file->starred, editable);
        EXPECT_EQ(view.starButton()->starred(), editable);
        ASSERT_NE(view.rowWidget(kOwnerSection, 1), nullptr);
        EXPECT_EQ(view.rowWidget(kOwnerSection, 1)->objectName(), "Email");
        // The record was built without a refusal, so there must be no widget for a problem row.
        EXPECT_EQ(view.rowWidget(kProblemSection, 0), nullptr);
    }
}

TEST_F(AccountWidgets, CloudDetailsOfAFileNeverDownloaded) {
    CSAccountRef account = cloud->createAccount("erin", kCSAccountDropbox);
    auto file = CloudFile(kCSErrorNoPermission, Owner("bo", "Bo Smith", "bo@example.com"));
    // CloudFile leaves the id out, so it is set here, before the record goes into the database.
    file->itemId = "f1";
    cloud->insertObject(account, file);
    ASSERT_EQ(cloud->save(), nullptr);
    CloudDocumentDetailViewController view(file, *cloud, nullptr, details);
    view.resize(360, 700);
    view.show();
    EXPECT_EQ(view.filePath(), ""); // no cached copy: no path
    EXPECT_EQ(view.header()->title(), "Budget.xls");
    // The path for display is made of the service, the account's user name and the file name, and
    // it is there even though filePath is empty.
    EXPECT_EQ(view.header()->displayablePath(), "/Dropbox/erin/Budget.xls");
    ASSERT_NE(view.rowWidget(kOwnerSection, 0), nullptr);
    EXPECT_EQ(view.rowWidget(kOwnerSection, 0)->objectName(), "Name");
    ASSERT_NE(view.rowWidget(kProblemSection, 0), nullptr);
    // The view is 360 wide and has been shown by now. The row must come out higher than 44, so
    // fixing it at that height would fail here.
    EXPECT_GT(view.rowWidget(kProblemSection, 0)->height(), 44);
}

} // namespace
} // namespace test_sync_document_details
