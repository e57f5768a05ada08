// The online accounts' settings screens through their controllers: the online-documents kind
// against the stand-in service, the cloud kinds over the real cloud store with scripted checks,
// and the chooser of a new account's kind.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/sync/accounts/create-new-cloud-account.h"
#include "app/sync/accounts/cs-account-preferences.h"
#include "app/sync/accounts/google-docs-preferences.h"
#include "app/ui/navigator.h"
#include "docs-standin.h"
#include "qt-test-env.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"
#include "sync/online/gd-database.h"
#include "testsupport/scoped-dir.h"

namespace test_account_settings {
namespace {

namespace fs = std::filesystem;
using namespace account_preferences;

constexpr char kUser[] = "alice@example.com";
constexpr char kPassword[] = "pw-Tr0ub4dor&3";

/// What the controller told its widget, in order.
class RecordingView : public IAccountPreferencesView {
public:
    // Holds the calls in order, so a test can compare a whole sequence or just the last entry.
    // Calls that merely change fields, buttons or the cache list are left out, which keeps those
    // sequences free of them.
    std::vector<std::string> events;
    // Starts at -2 because -1 is a real answer: the controller passes -1 when the stored limit is
    // none of the offered sizes. A remaining -2 thus means the list was not shown.
    int cacheSelected = -2;
    // Set by Close() and not reset by the view, so a test that goes through several screens with
    // one view has to clear it by hand.
    bool closed = false;
    std::string progress;

    void ReloadRows() override { events.push_back("reload"); }
    void ShowFieldTexts() override {}
    void FocusPasswordField() override { events.push_back("focus-password"); }
    void ShowProgress(const std::string& text) override {
        progress = text;
        events.push_back("progress:" + text);
    }
    // Logged under the same prefix as ShowProgress, so the sequence shows which texts appeared and
    // in what order, not whether the overlay was opened or merely relabelled.
    void SetProgressText(const std::string& text) override {
        progress = text;
        events.push_back("progress:" + text);
    }
    void StopProgress() override { events.push_back("stop"); }
    void SetBackButtonHidden(bool) override {}
    void SetSaveEnabled(bool) override {}
    void ShowCacheList(const std::vector<std::string>&, int selected) override {
        cacheSelected = selected;
    }
    void CloseCacheList() override { events.push_back("close-list"); }
    void ShowLog(const std::string& path) override { events.push_back("log:" + path); }
    void Close() override { closed = true; }
};

// Parent folders are made first because an ofstream creates a file but no directories. Binary mode
// keeps the bytes, and so the file size, exactly as given.
void Spit(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The stand-in service of this binary, started on first use.
docstest::StandIn* Service() {
    // Declared before the service because Start writes the reason of a failure into it while the
    // second static is being initialised. Both are initialised once per process, so a failed start
    // isn't tried again.
    static std::string why;
    static std::unique_ptr<docstest::StandIn> service = docstest::StandIn::Start(&why);
    // Stands outside the static's initialisation, so each call after a failed start reports the
    // reason again, in the test that made the call.
    EXPECT_TRUE(service) << why;
    return service.get();
}

/// What every settings test has: a home, settings, alerts, a clock, notifications.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        // Called on the class and not on an object, so it goes before any store of this fixture is
        // opened.
        HttpFetcher::SetLoopbackOnly(true);
        // The stores opened by the derived fixtures borrow this object by raw pointer, which is
        // why their SetUp runs this one first.
        files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(dir.str()));
        credentials = MakeSealedFileStore(dir / "credentials");
        // The services carry plain pointers to members of this fixture; a controller given them
        // must not outlive the test object.
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.defaults = &defaults;
        services.center = &center;
        // Captures the fixture and reads the flag at call time, so a test can cut the network
        // after SetUp by setting `reachable` to false.
        services.hostReachable = [this](const std::string&) { return reachable; };
        // One observer with an empty name collects the names of both the online and the cloud
        // deletion notifications, which the delete tests count afterwards.
        center.AddObserver("", nullptr,
                           [this](const Notification& n) { posted.push_back(n.name); });
    }

    /// Runs the loop and the clock until `done` holds or 20 s pass.
    bool Pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the deadline and before any work, so one that already
        // holds returns at once without moving the manual clock.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Handles pending Qt events for at most 5 ms and returns early when there are none;
            // the next line then moves the manual clock by 10 ms, whatever real time has passed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.Advance(10);
        }
        return true;
    }
    // Used to show that nothing more happens. The time is real, not the scheduler's, and must stay
    // below Pump's 20 s limit, which would otherwise end the wait first.
    void PumpFor(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Pump([&] { return std::chrono::steady_clock::now() > until; });
    }
    // Looks through everything recorded, not just the latest alert. A test that waits for the same
    // tag in a loop therefore clears the recorder between rounds, or the earlier alert would end
    // the next wait immediately.
    bool AlertShown(int tag) const {
        for (const auto& a : alerts.Alerts())
            if (a.request.tag == tag)
                return true;
        return false;
    }

    // Declared first and so destroyed last: the folder outlives the file utilities and the stores
    // that the derived fixtures keep in it.
    testsupport::ScopedDir dir;
    std::unique_ptr<FileUtils> files;
    std::unique_ptr<CredentialStore> credentials;
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    RecordingAlerts alerts;
    NotificationCenter center;
    std::vector<std::string> posted;
    AccountPreferencesServices services;
    bool reachable = true;
    RecordingView view;
};

// The online-documents account screen.

class OnlineAccountSettings : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        service = Service();
        ASSERT_NE(service, nullptr);
        // Entered anew for each test, since the service is shared by the whole binary and TearDown
        // empties its users.
        service->users[kUser] = kPassword;
        // A test that stops at a failed assertion while it holds the list back would leave this
        // set in the shared service; resetting it here keeps the next test from hanging.
        service->holdDocumentList = false;
        GDDatabaseServices gd;
        gd.files = files.get();
        gd.defaults = &defaults;
        gd.scheduler = &scheduler;
        gd.credentials = credentials.get();
        gd.service.baseUrl = service->BaseUrl();
        gd.service.caFile = service->CaFile();
        std::string why;
        db = GDSqlDatabase::Open(gd, &why);
        ASSERT_TRUE(db) << why;
    }
    void TearDown() override {
        // The controller goes first because it works on the store, the view and the services;
        // after that the documents and users are taken out of the service for the next test.
        controller.reset();
        service->docs.clear();
        service->users.clear();
    }

    // Without an account the screen is the one for a new account, with one section; with a record
    // it shows that account's settings, with three. The previous controller is destroyed by the
    // assignment, so a reference returned earlier is dead after this call. The view is shared and
    // keeps its old events.
    GoogleDocsPreferencesController& NewScreen(GDAccountRecordRef account = nullptr) {
        controller = std::make_unique<GoogleDocsPreferencesController>(*db, account, services);
        controller->SetView(&view);
        return *controller;
    }
    // Puts an account into the store the way a finished setup would leave it: record, cache limit
    // in megabytes, password, then save. setPassword reports success as true, whereas save returns
    // an error object, so null is its success. Every account made here gets the same password.
    GDAccountRecordRef Stored(const std::string& user, int64_t cache = 100) {
        auto account = db->createAccount(user);
        account->maxCacheSize = cache;
        EXPECT_TRUE(db->setPassword(*account, kPassword));
        EXPECT_EQ(db->save(), nullptr);
        return account;
    }

    // Collects the reported accounts and does nothing else, so a test can check both when the
    // report comes and that the screen doesn't close itself while a delegate is set.
    struct Delegate : GoogleDocsPreferencesViewControllerDelegate {
        std::vector<GoogleDocsAccountRef> saved;
        void googleDocsPrefViewDidSaveAccount(const GoogleDocsAccountRef& a) override {
            saved.push_back(a);
        }
    };

    docstest::StandIn* service = nullptr;
    // Declared before the controller that refers to it, so that it is destroyed after it.
    std::unique_ptr<GDSqlDatabase> db;
    std::unique_ptr<GoogleDocsPreferencesController> controller;
};

TEST_F(OnlineAccountSettings, UserNameIsCompletedWithTheMailDomain) {
    // An empty setting falls back to gmail.com, and a name that already has a domain is left as
    // typed. With the setting example.org, "carol" gets that domain, and an empty name is
    // completed too, which leaves just the "@" and the domain.
    const struct {
        const char* domainSetting;
        const char* typed;
        const char* completed;
    } cases[] = {
        {"", "bob", "bob@gmail.com"},
        {"", "bob@corp.example", "bob@corp.example"},
        {"example.org", "carol", "carol@example.org"},
        {"example.org", "", "@example.org"},
    };
    for (const auto& c : cases) {
        defaults.Set(kGoogleDocsDefaultMailDomainKey, PropertyValue(c.domainSetting));
        GoogleDocsPreferencesController& screen = NewScreen();
        // The view still holds what earlier rounds recorded; clearing it makes the last event
        // checked below one that this screen caused.
        view.events.clear();
        screen.SetUsernameText(c.typed);
        // False stands for the return key of the user name field: it completes the name and moves
        // on to the password. With true, the key of the password field, a new account would start
        // its check.
        screen.ReturnPressed(false);
        EXPECT_EQ(screen.UsernameText(), c.completed) << c.typed;
        EXPECT_EQ(view.events.back(), "focus-password");
    }
}

// The order matters to the user: the success alert may come only when the account is usable, and
// the delegate hears of it only after the alert is answered. The test therefore takes a picture of
// the store at the moment the alert appears.
TEST_F(OnlineAccountSettings, VerifiedAccountIsStoredAndSynchronisedBeforeTheSuccessAlert) {
    // Gives the first synchronisation something to bring; finding this title among the account's
    // files is the proof that it ran.
    service->Add(GDEntryKind::kDocument, "Plan", "", "plan bytes");
    Delegate delegate;
    GoogleDocsPreferencesController& screen = NewScreen();
    screen.setPrefDelegate(&delegate);
    EXPECT_EQ(screen.SectionCount(), 1);
    EXPECT_NE(screen.SectionFooter(0).find("docs.google.com."), std::string::npos);
    screen.SetUsernameText(kUser);
    screen.SetPasswordText(kPassword);
    screen.ReturnPressed(true); // the password's return key of a new account checks
    // Checked before the event loop runs, so both controls must be locked by the key press itself
    // and not by some later answer.
    EXPECT_TRUE(screen.BackButtonHidden());
    EXPECT_FALSE(screen.SaveEnabled());

    // At the alert the record, its password, its folder and the first synchronisation are
    // there.
    GDAccountRecordRef atAlert;
    bool fileAtAlert = false, folderAtAlert = false;
    std::string passwordAtAlert;
    ASSERT_TRUE(Pump([&] {
        if (!AlertShown(kSuccessTag))
            return false;
        // Read inside the condition, in the same round that finds the alert and before Pump moves
        // either clock again. Anything stored in a later round would be missed here and fail the
        // test.
        atAlert = db->account(kUser);
        // A missing record still ends the wait, so the failure shows at the assertion below and
        // not as a 20 s timeout.
        if (atAlert) {
            passwordAtAlert = db->password(*atAlert);
            folderAtAlert = fs::is_directory(db->accountFolder(*atAlert));
            for (const auto& f : db->files(*atAlert))
                fileAtAlert = fileAtAlert || f->title == "Plan";
        }
        return true;
    }));
    ASSERT_TRUE(atAlert);
    EXPECT_EQ(passwordAtAlert, kPassword);
    EXPECT_TRUE(folderAtAlert);
    EXPECT_TRUE(fileAtAlert);
    const AlertRequest* alert = alerts.Last();
    EXPECT_EQ(alert->title, "Verification Successful!");
    EXPECT_EQ(alert->message, "Your Google Docs account has been successfully configured.");
    const std::vector<std::string> progress = {"progress:Validating username and password...",
                                               "progress:Performing Initial Sync..."};
    // Other events such as reloads lie between the progress texts; only the texts are picked out,
    // so their number and order are compared exactly.
    std::vector<std::string> seen;
    for (const auto& e : view.events)
        if (e.rfind("progress:", 0) == 0)
            seen.push_back(e);
    EXPECT_EQ(seen, progress);
    EXPECT_FALSE(screen.BackButtonHidden());
    EXPECT_TRUE(screen.SaveEnabled());
    // Still empty although the account is stored: the report waits for the alert's button, pressed
    // next.
    EXPECT_TRUE(delegate.saved.empty());
    ASSERT_TRUE(alerts.PressTagged(kSuccessTag, 0));
    ASSERT_EQ(delegate.saved.size(), 1u);
    // Compares pointers, so the delegate has to receive the store's own record and not an equal
    // copy.
    EXPECT_EQ(delegate.saved[0], atAlert);
    EXPECT_FALSE(view.closed); // the delegate closes the chooser
    // The stored file keeps no password in the clear.
    std::ifstream in(db->storePath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
}

TEST_F(OnlineAccountSettings, RefusedCredentialsMakeNoRecord) {
    GoogleDocsPreferencesController& screen = NewScreen();
    screen.SetUsernameText(kUser);
    screen.SetPasswordText("not-the-password");
    screen.Validate();
    ASSERT_TRUE(Pump([&] { return AlertShown(kVerificationFailedTag); }));
    EXPECT_EQ(alerts.Last()->title, "Account Verification Failed");
    EXPECT_EQ(alerts.Last()->message, "The username or password entered is incorrect.");
    EXPECT_EQ(db->account(kUser), nullptr);
    EXPECT_TRUE(db->accountList().empty());
    // The path is put together by hand because there is no record whose folder the store could be
    // asked for.
    EXPECT_FALSE(fs::exists(db->basePath() + "/" + kUser));
    // Save and back, locked during the check, have to come back after a refusal so that the user
    // can correct the fields or leave.
    EXPECT_TRUE(screen.SaveEnabled());
    EXPECT_FALSE(screen.BackButtonHidden());
    EXPECT_EQ(view.events.back(), "stop");
}

TEST_F(OnlineAccountSettings, NoNetworkStopsBeforeAnyRequest) {
    reachable = false;
    // The service counts over the whole run of the binary, so only the difference from this value
    // says something.
    const int requests = service->requests;
    GoogleDocsPreferencesController& screen = NewScreen();
    screen.SetUsernameText(kUser);
    screen.SetPasswordText(kPassword);
    screen.Validate();
    // Asserted without pumping: the missing connection is reported from within Validate itself,
    // before any progress text is shown.
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "No Internet Connection");
    EXPECT_FALSE(screen.IsValidating());
    EXPECT_TRUE(view.events.empty());
    // Gives a request that was started regardless 200 ms to reach the service before the counter
    // is compared.
    PumpFor(200);
    EXPECT_EQ(service->requests, requests);
}

TEST_F(OnlineAccountSettings, CancelledVerificationLeavesNothing) {
    // Keeps the document list unanswered, so the check is certainly still running when it is
    // cancelled.
    service->holdDocumentList = true;
    GoogleDocsPreferencesController& screen = NewScreen();
    screen.SetUsernameText(kUser);
    screen.SetPasswordText(kPassword);
    const int lists = service->listRequests;
    screen.Validate();
    // Cancelling before the request has arrived would test less; waiting for the counter to rise
    // puts Cancel in the middle of an open request.
    ASSERT_TRUE(Pump([&] { return service->listRequests > lists; }));
    screen.Cancel();
    EXPECT_FALSE(screen.IsValidating());
    EXPECT_TRUE(screen.SaveEnabled());
    EXPECT_FALSE(screen.BackButtonHidden());
    // Released only after the cancel: the late answer now has 300 ms to come in, and it must
    // produce neither an alert nor a record.
    service->holdDocumentList = false;
    PumpFor(300);
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_TRUE(db->accountList().empty());
}

TEST_F(OnlineAccountSettings, CacheLimitChoiceIsStoredWhenTheScreenLeaves) {
    // Rows of the list stand for 0 to 500 MB in steps of 100, so a stored 100 ticks row 1 and
    // choosing row 3 saves 300. A stored 250 lies between two rows and ticks none, given as -1.
    const struct {
        int64_t stored;
        int ticked;
        int chosen;
        const char* row;
        int64_t saved;
    } cases[] = {
        {100, 1, 3, "300 MB", 300},
        {250, -1, 0, "0 MB", 0},
        {0, 0, 5, "500 MB", 500},
    };
    for (const auto& c : cases) {
        const std::string user = "u" + std::to_string(c.stored) + "@example.com";
        GDAccountRecordRef account = Stored(user, c.stored);
        GoogleDocsPreferencesController& screen = NewScreen(account);
        EXPECT_EQ(screen.SectionCount(), 3);
        // Row 2 of the first section is the cache limit; selecting it opens the list, and the view
        // records which row was ticked.
        screen.DidSelect({0, 2});
        EXPECT_EQ(view.cacheSelected, c.ticked) << c.stored;
        screen.CacheListSelectedRow(c.chosen);
        // The cell shows the new choice at once from the controller's own state, while the record
        // keeps the old limit until ViewWillDisappear.
        EXPECT_EQ(screen.Cell({0, 2}).detail, c.row);
        EXPECT_EQ(account->maxCacheSize, c.stored); // not before the screen leaves
        screen.ViewWillDisappear();
        EXPECT_EQ(account->maxCacheSize, c.saved);
    }
    // What was saved is what the store reads back.
    db.reset();
    // No service address is given this time, since the reopened store is only asked for what it
    // has saved.
    GDDatabaseServices gd;
    gd.files = files.get();
    gd.defaults = &defaults;
    gd.scheduler = &scheduler;
    gd.credentials = credentials.get();
    db = GDSqlDatabase::Open(gd);
    ASSERT_TRUE(db);
    // The number in the name is the limit the account began with: the one made with 250 chose row
    // 0 and reads back 0, the one made with 100 chose row 3 and reads back 300.
    EXPECT_EQ(db->account("u250@example.com")->maxCacheSize, 0);
    EXPECT_EQ(db->account("u100@example.com")->maxCacheSize, 300);
}

TEST_F(OnlineAccountSettings, ChangedPasswordIsStoredWhenTheScreenLeaves) {
    GDAccountRecordRef account = Stored(kUser);
    GoogleDocsPreferencesController& screen = NewScreen(account);
    EXPECT_EQ(screen.PasswordText(), kPassword);
    // An existing account can't be renamed and has no save button, which leaves the screen's
    // disappearance as the moment when a new password is written.
    EXPECT_FALSE(screen.UsernameEditable());
    EXPECT_FALSE(screen.SaveButtonShown());
    screen.SetPasswordText("n3w-secret");
    screen.ViewWillDisappear();
    EXPECT_EQ(db->password(*account), "n3w-secret");
}

TEST_F(OnlineAccountSettings, DeleteRemovesOnlyThatAccountsFolder) {
    GDAccountRecordRef gone = Stored(kUser);
    GDAccountRecordRef kept = Stored("bob@example.com");
    // Both accounts get a file one folder down, so the deletion has to work through a non-empty
    // tree, and a removal that reaches too far would take the other account's file.
    Spit(db->accountFolder(*gone) + "/doc1/Plan.doc", "x");
    Spit(db->accountFolder(*kept) + "/doc2/Other.doc", "y");
    GoogleDocsPreferencesController& screen = NewScreen(gone);
    EXPECT_EQ(screen.Cell({2, 0}).text, "Delete Account");
    // The first sheet is opened through the table row and the second by calling DeleteAccount
    // directly; both have to ask before anything is removed.
    screen.DidSelect({2, 0});
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->style, AlertRequest::Style::kActionSheet);
    EXPECT_EQ(alerts.Last()->buttons[size_t(alerts.Last()->cancelIndex)], "No");
    // "No" changes nothing.
    ASSERT_TRUE(alerts.PressTagged(kDeleteSheetTag, alerts.Last()->cancelIndex));
    EXPECT_TRUE(db->account(kUser));
    screen.DeleteAccount();
    ASSERT_TRUE(alerts.PressTagged(kDeleteSheetTag, kDeleteYes));
    // The test still holds the deleted record, so the store can work out its folder, and further
    // down look up its password, after the account is gone.
    EXPECT_FALSE(fs::exists(db->accountFolder(*gone)));
    EXPECT_TRUE(fs::exists(db->accountFolder(*kept) + "/doc2/Other.doc"));
    EXPECT_TRUE(fs::is_directory(db->basePath()));
    EXPECT_EQ(db->account(kUser), nullptr);
    EXPECT_TRUE(db->account("bob@example.com"));
    EXPECT_EQ(db->password(*gone), "");
    // Exactly one: a second notification would make listeners handle the same deletion twice.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kGoogleAccountDeletedNotification), 1);
    EXPECT_TRUE(view.closed);
}

TEST_F(OnlineAccountSettings, ClearingACacheWithEditsWarns) {
    GDAccountRecordRef account = Stored(kUser);
    auto edited = db->createFile(account);
    edited->contentId = "doc7";
    edited->title = "Edited";
    const std::string path = db->accountFolder(*account) + "/doc7/Edited.doc";
    // 2000 bytes lie above the 1024 up to which sizes are given in plain bytes, so the cache row
    // has to show a KB text.
    Spit(path, std::string(2000, 'e'));
    edited->localFilePath = files->RelativePathFromAbsolutePath(path);
    // This flag is what turns clearing the cache into a question: the file has changes that were
    // not sent yet, so it must still exist after the row was chosen.
    edited->hasEdits = true;
    ASSERT_EQ(db->save(), nullptr);
    GoogleDocsPreferencesController& screen = NewScreen(account);
    EXPECT_NE(screen.Cell({1, 0}).detail.find(" KB"), std::string::npos);
    screen.DidSelect({1, 1});
    ASSERT_TRUE(AlertShown(kPendingSyncTag));
    EXPECT_EQ(alerts.Last()->title, "Files Pending Sync");
    EXPECT_TRUE(fs::exists(path));
    screen.DidSelect({1, 2});
    EXPECT_EQ(view.events.back(),
              "log:" + db->accountFolder(*account) + "/" + std::string("GoogleDocsLog.txt"));
}

// The cloud account screens.

/// A check the test ends by hand.
struct ScriptedCheck : ICloudAccountCheck {
    // Kept apart from the check and shared with the fixture, because the controller owns the check
    // and may destroy it while the test still needs the counts and the callback.
    struct Log {
        std::vector<std::string> started;
        int cancels = 0;
        // Called by the test to end the check: with null for success, with an error for a refusal.
        // It is empty after a cancel.
        std::function<void(const StoreErrorPtr&)> done;
    };
    explicit ScriptedCheck(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void Start(const std::string& user, const std::string& password,
               std::function<void(const StoreErrorPtr&)> done) override {
        log->started.push_back(user + ":" + password);
        // Stored and not called, so the check stays open until the test ends it. A later Start
        // replaces the callback, which means one running check at a time.
        log->done = std::move(done);
    }
    void Cancel() override {
        ++log->cancels;
        // Dropping the callback makes sure that a cancelled check can't report a result
        // afterwards.
        log->done = nullptr;
    }
    std::shared_ptr<Log> log;
};

// The store, its files and the credentials are real; just the login check is replaced. No provider
// is registered with the factory, so a synchronisation has nothing to talk to and ends in an
// error.
class CloudAccountSettings : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        CSDatabaseServices cs;
        cs.files = files.get();
        cs.defaults = &defaults;
        cs.scheduler = &scheduler;
        cs.providers = &providers;
        StoreErrorPtr error;
        db = CSSqlDatabase::Open(cs, &error);
        ASSERT_TRUE(db) << (error ? error->description : "");
        store.db = db.get();
        store.credentials = credentials.get();
        // The kind is ignored and each check writes to the same log, so tests look at differences
        // in its counters or clear it between rounds.
        store.makeCheck = [this](int) { return std::make_unique<ScriptedCheck>(checks); };
    }
    void TearDown() override { controller.reset(); }

    CSAccountPreferencesController& NewScreen(int type, CSAccountRef account = nullptr) {
        // Replaces the previous controller, so references from an earlier call must not be used
        // any more. The kind is passed separately because a new account has no record to take it
        // from.
        controller =
            std::make_unique<CSAccountPreferencesController>(type, account, store, services);
        controller->SetView(&view);
        return *controller;
    }
    /// Enters the fields, saves and lets the delay pass; the check is then running.
    void Enter(CSAccountPreferencesController& screen, const std::string& user,
               const std::string& password) {
        screen.SetUsernameText(user);
        screen.SetPasswordText(password);
        // Taken as a starting value because the log may already hold checks from earlier screens
        // of the same test.
        const size_t before = checks->started.size();
        screen.Validate();
        EXPECT_EQ(checks->started.size(), before); // only after the 0.01 s
        // Advances by exactly the delay of 10 ms. The manual clock doesn't move by itself, so the
        // check can't have started before this line.
        scheduler.Advance(10);
        EXPECT_EQ(checks->started.size(), before + 1);
    }

    // Declared before the store, which keeps a pointer to it, and therefore destroyed after it.
    CSProviderFactory providers;
    std::unique_ptr<CSSqlDatabase> db;
    CSAccountPreferencesStore store;
    std::shared_ptr<ScriptedCheck::Log> checks = std::make_shared<ScriptedCheck::Log>();
    std::unique_ptr<CSAccountPreferencesController> controller;
};

// For each kind the same user name goes through a refused, a cancelled and a passing check in
// turn. The first two have to leave no record behind, so the third starts from the same state as a
// first attempt.
TEST_F(CloudAccountSettings, EachKindsCheckPassingFailingAndCancelled) {
    const struct {
        int type;
        const char* title;
        const char* header;
        const char* userPlaceholder;
        const char* passwordPlaceholder;
    } kinds[] = {
        {kCSAccountBox, "Box", "Box Account Login", "username", "password"},
        {kCSAccountDropbox, "Dropbox", "Dropbox Account Login", "username", "password"},
        {kCSAccountIDisk, "iDisk", "iDisk Account Login", "member name", "password"},
        {kCSAccountPublicIDisk, "Public iDisk", "Public iDisk Account Login", "member name",
         "optional"},
        {kCSAccountSugarSync, "SugarSync", "SugarSync Account Login", "username", "password"},
    };
    for (const auto& kind : kinds) {
        // Adds the kind's name to the message of a failure inside the loop, which would otherwise
        // not tell which round it came from.
        SCOPED_TRACE(kind.title);
        const std::string user = "user" + std::to_string(kind.type);
        // Failing: one alert whatever the cause, nothing stored.
        CSAccountPreferencesController& failing = NewScreen(kind.type);
        EXPECT_EQ(failing.Title(), kind.title);
        EXPECT_EQ(failing.SectionTitle(0), kind.header);
        EXPECT_EQ(failing.UsernamePlaceholder(), kind.userPlaceholder);
        EXPECT_EQ(failing.PasswordPlaceholder(), kind.passwordPlaceholder);
        EXPECT_EQ(failing.SectionCount(), 1);
        Enter(failing, user, "wrong");
        ASSERT_TRUE(checks->done);
        // The description given here must not reach the user: the alert's text below is the
        // general one about name and password.
        checks->done(CSMakeError(kCSErrorAuthenticationFailed, "refused"));
        ASSERT_NE(alerts.Last(), nullptr);
        EXPECT_EQ(alerts.Last()->tag, kVerificationFailedTag);
        EXPECT_EQ(alerts.Last()->message, "The username or password entered is incorrect.");
        EXPECT_EQ(db->accountWithUsername(user, kind.type), nullptr);
        std::string stored;
        // Load returns 0 when it finds a password, so a nonzero result shows that the refused one
        // was not stored.
        EXPECT_NE(credentials->Load(kind.type, user, &stored), 0);
        EXPECT_TRUE(failing.SaveEnabled());

        // Cancelled: the check is stopped, nothing stored, no alert.
        const size_t shown = alerts.Alerts().size();
        CSAccountPreferencesController& cancelled = NewScreen(kind.type);
        Enter(cancelled, user, "pw");
        const int cancels = checks->cancels;
        cancelled.Cancel();
        EXPECT_EQ(checks->cancels, cancels + 1);
        EXPECT_FALSE(cancelled.IsValidating());
        EXPECT_FALSE(cancelled.BackButtonHidden());
        EXPECT_EQ(alerts.Alerts().size(), shown);
        EXPECT_EQ(db->accountWithUsername(user, kind.type), nullptr);

        // Passing: record, password, cache root and the first synchronisation's end before the
        // success alert.
        CSAccountPreferencesController& passing = NewScreen(kind.type);
        Enter(passing, user, "pw-" + user);
        EXPECT_EQ(checks->started.back(), user + ":pw-" + user);
        ASSERT_TRUE(checks->done);
        // Removes the events of the check itself, so that the comparison below covers exactly what
        // follows a passed check.
        view.events.clear();
        // Record, folder, password and the failing first synchronisation are all dealt with before
        // this call returns; the events are compared without running the loop.
        checks->done(nullptr);
        CSAccountRef account = db->accountWithUsername(user, kind.type);
        ASSERT_TRUE(account);
        // The first synchronisation ran (here it fails at once: no provider) before the
        // overlay went and the alert came: a failure alert, the account kept.
        const std::vector<std::string> steps = {"progress:Performing Initial Sync...",
                                                "progress:Synchronizing with server...", "stop",
                                                "reload"};
        EXPECT_EQ(view.events, steps);
        EXPECT_TRUE(fs::is_directory(db->utils().baseFilePathForAccount(*account)));
        EXPECT_EQ(credentials->Load(kind.type, user, &stored), 0);
        EXPECT_EQ(stored, "pw-" + user);
        ASSERT_TRUE(Pump([&] { return AlertShown(kInitialSyncFailedTag); }));
        EXPECT_EQ(alerts.Last()->title, "Initial Sync Failed");
        // rfind with position 0 tests whether the message begins with this text; the cause that
        // follows it is left open.
        EXPECT_EQ(alerts.Last()->message.rfind("The account was saved, but its first sync failed: ",
                                               0),
                  0u)
            << alerts.Last()->message;
        EXPECT_FALSE(db->isSyncInProgress());
        ASSERT_TRUE(alerts.PressTagged(kInitialSyncFailedTag, 0));
        EXPECT_TRUE(view.closed); // no delegate: the screen goes back
        // View, alerts and log are shared by all rounds. Left as they are, the alert of this kind
        // would satisfy the next kind's wait at once.
        view.closed = false;
        alerts.Clear();
        checks->started.clear();
    }
}

TEST_F(CloudAccountSettings, IDiskMemberNamesLoseEitherDomainInAnyCase) {
    // Me.com and mac.com are cut off whatever their case, another domain stays part of the name.
    // The plain kind uses the member name for both root folder and login. The public kind turns
    // "dan" into the root "/dan/Public" and logs in as "public", whoever the member is.
    const struct {
        int type;
        const char* typed;
        const char* root;
        const char* login;
    } cases[] = {
        {kCSAccountIDisk, "Alice@ME.com", "/Alice", "Alice"},
        {kCSAccountIDisk, "bob@mac.COM", "/bob", "bob"},
        {kCSAccountIDisk, "carol@example.org", "/carol@example.org", "carol@example.org"},
        {kCSAccountPublicIDisk, "dan@Me.Com", "/dan/Public", "public"},
    };
    defaults.Set(kCSIDiskServerURL, PropertyValue("https://127.0.0.1:1/"));
    for (const auto& c : cases) {
        CSAccountPreferencesController& screen = NewScreen(c.type);
        Enter(screen, c.typed, c.type == kCSAccountPublicIDisk ? "" : "pw");
        ASSERT_TRUE(checks->done);
        checks->done(nullptr);
        CSAccountRef account = db->accountWithUsername(c.typed, c.type);
        ASSERT_TRUE(account) << c.typed;
        // The record keeps the name as typed, domain included, which is why the lookup above uses
        // the typed form; only the derived attributes lose the domain.
        EXPECT_EQ(account->username, c.typed);
        EXPECT_EQ(account->attributeForKey(kCSWebDAVRootFolderKey).value_or(""), c.root);
        EXPECT_EQ(account->attributeForKey(kCSWebDAVLoginUsernameKey).value_or(""), c.login);
        EXPECT_EQ(account->attributeForKey(kCSWebDAVServerValueKey).value_or(""),
                  "https://127.0.0.1:1/");
        // Nothing listens there: the first sync fails, saying so.
        ASSERT_TRUE(Pump([&] { return AlertShown(kInitialSyncFailedTag); }));
        alerts.Clear();
    }
    // The public kind's empty password is stored as the empty text.
    std::string stored = "unset";
    // The variable begins with another text, so an empty result proves that an empty password was
    // found and not that nothing was written.
    EXPECT_EQ(credentials->Load(kCSAccountPublicIDisk, "dan@Me.Com", &stored), 0);
    EXPECT_EQ(stored, "");
    // A name that carries both domains loses both: taking off just one of them would leave the
    // other behind.
    EXPECT_EQ(IDiskMemberName("x@me.com@mac.com", {"me.com", "mac.com"}), "x");
}

TEST_F(CloudAccountSettings, ExistingAccountRowsCacheAndVerboseLogging) {
    CSAccountRef account = db->createAccount("erin", kCSAccountDropbox);
    account->maxCacheSize = 250;
    ASSERT_EQ(db->save(), nullptr);
    // Written directly to the credential store, under kind and user name, which is where the
    // screen is expected to find the password it shows.
    ASSERT_EQ(credentials->Save(kCSAccountDropbox, "erin", "old"), 0);
    CSAccountPreferencesController& screen = NewScreen(kCSAccountDropbox, account);
    EXPECT_EQ(screen.SectionCount(), 3);
    EXPECT_EQ(screen.RowCount(1), 4);
    EXPECT_EQ(screen.SectionFooter(0), "");
    EXPECT_EQ(screen.PasswordText(), "old");
    const char* labels[] = {"Cache Size", "Clear Cache", "View Sync Log", "Verbose Logging"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(screen.Cell({1, row}).text, labels[row]);
    EXPECT_EQ(screen.Cell({1, 0}).detail, "0 B");
    screen.DidSelect({0, 2});
    EXPECT_EQ(view.cacheSelected, -1); // 250 is no choice
    screen.CacheListSelectedRow(0);
    // Takes effect on the record immediately, unlike the cache limit and the password, which are
    // checked only after the screen has left.
    screen.DidSelect({1, 3});
    EXPECT_TRUE(account->verboseLogging);
    screen.SetPasswordText("new");
    screen.ViewWillDisappear();
    EXPECT_EQ(account->maxCacheSize, 0);
    std::string stored;
    EXPECT_EQ(credentials->Load(kCSAccountDropbox, "erin", &stored), 0);
    EXPECT_EQ(stored, "new");
}

TEST_F(CloudAccountSettings, DeleteRemovesOnlyThatAccountsFolder) {
    // The same user name under two kinds: folder, record and lookup must be told apart by the
    // kind, or deleting one account would damage the other.
    CSAccountRef gone = db->createAccount("frank", kCSAccountBox);
    CSAccountRef kept = db->createAccount("frank", kCSAccountDropbox);
    ASSERT_EQ(db->save(), nullptr);
    // Both paths are fetched while the records are in the store, so the checks after the deletion
    // don't depend on it.
    const std::string goneFiles = db->utils().baseFilePathForAccount(*gone);
    const std::string keptFiles = db->utils().baseFilePathForAccount(*kept);
    Spit(goneFiles + "/a.doc", "a");
    // The log lies beside the account's file folder, in the parent, so removing just the file
    // folder would leave it behind; the check below asks for the parent to be gone.
    Spit(fs::path(goneFiles).parent_path().string() + "/CloudSyncLog.txt", "log");
    Spit(keptFiles + "/b.doc", "b");
    CSAccountPreferencesController& screen = NewScreen(kCSAccountBox, gone);
    screen.DidSelect({2, 0});
    ASSERT_TRUE(alerts.PressTagged(kDeleteSheetTag, kDeleteYes));
    EXPECT_FALSE(fs::exists(fs::path(goneFiles).parent_path()));
    EXPECT_TRUE(fs::exists(keptFiles + "/b.doc"));
    EXPECT_EQ(db->accountWithUsername("frank", kCSAccountBox), nullptr);
    EXPECT_TRUE(db->accountWithUsername("frank", kCSAccountDropbox));
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kCSAccountDeletedNotification), 1);
    EXPECT_TRUE(view.closed);
}

// The shared texts.

TEST_F(CloudAccountSettings, CacheSizeTextsAndChoices) {
    // A unit gives way to the next only above 1024: 1024 bytes stay "1024 B", 1025 / 1024 is shown
    // as "1.00 KB", and 1048576 bytes are still "1024.00 KB" until one more byte makes them "1.00
    // MB".
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},          {1024, "1024 B"},          {1025, "1.00 KB"},
                 {1048576, "1024.00 KB"}, {1048577, "1.00 MB"}, {5u << 20, "5.00 MB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(CacheSizeText(c.bytes), c.text) << c.bytes;
    // The index is the size divided by 100 when it is an exact step from 0 to 500. A size between
    // steps, above the range or below zero gives -1 and is not rounded to a neighbour.
    const struct {
        int64_t megabytes;
        int index;
    } choices[] = {{0, 0}, {100, 1}, {300, 3}, {500, 5}, {250, -1}, {600, -1}, {-100, -1}};
    for (const auto& c : choices)
        EXPECT_EQ(CacheChoiceIndex(c.megabytes), c.index) << c.megabytes;
    EXPECT_EQ(CacheChoices().size(), 6u);
}

// The chooser.

struct ChooserDelegate : CreateNewCloudAccountViewControllerDelegate {
    // One list for the three kinds of report, with a prefix for its origin, so that the order
    // between them can be checked as well.
    std::vector<std::string> calls;
    void createNewCloudAccountViewDidCreateCloudAccount(const CSAccountRef& a) override {
        // A null account is recorded as an empty name, so such a report shows up as a mismatch and
        // doesn't crash the test.
        calls.push_back("cloud:" + (a ? a->username : std::string()));
    }
    void createNewCloudAccountViewDidCreateNewGoogleAccount(const GoogleDocsAccountRef& a) override {
        calls.push_back("online:" + (a ? a->username : std::string()));
    }
    void createNewCloudAccountViewDidCancel() override { calls.push_back("cancel"); }
};

TEST_F(CloudAccountSettings, ChooserSixRowsOpenTheirKindsAndPassTheirReportsOn) {
    ChooserDelegate delegate;
    std::vector<int> made;
    // The maker records the requested row and returns no screen, so the test sees which kind each
    // row asks for without building the settings screens; the chooser has to cope with null.
    CreateNewCloudAccountController chooser(
        &delegate, [&](int row, CreateNewCloudAccountController&) -> std::unique_ptr<Screen> {
            made.push_back(row);
            return nullptr;
        });
    EXPECT_EQ(chooser.Title(), "Select Account Type");
    ASSERT_EQ(chooser.RowCount(0), 6);
    const struct {
        const char* text;
        const char* image;
    } rows[] = {{"Google Docs", "google_docs_logo.png"}, {"Box", "box_net_logo.png"},
                {"Dropbox", "dropbox_logo.png"},         {"iDisk", "idisk_logo.png"},
                {"Public iDisk", "public_idisk_logo.png"}, {"SugarSync", "sugarsync_logo.png"}};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(chooser.Cell({0, row}).text, rows[row].text);
        EXPECT_EQ(chooser.Cell({0, row}).image, rows[row].image);
        chooser.DidSelect({0, row});
    }
    EXPECT_EQ(made, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Row 0 belongs to the online documents, so the cloud kinds begin at row 1; the first and the
    // last of them are checked.
    EXPECT_EQ(CreateNewCloudAccountController::TypeOfRow(1), kCSAccountBox);
    EXPECT_EQ(CreateNewCloudAccountController::TypeOfRow(5), kCSAccountSugarSync);
    // Made without a store, since the chooser merely hands the accounts on to its delegate.
    auto cloud = std::make_shared<CSAccount>();
    cloud->username = "c";
    auto online = std::make_shared<GoogleDocsAccount>();
    online->username = "o";
    // Called the way the settings screens would report: the chooser acts as the delegate of both
    // kinds and translates their reports into calls on its own delegate.
    chooser.csAccountPrefsViewDidSaveAccount(cloud);
    chooser.googleDocsPrefViewDidSaveAccount(online);
    chooser.Cancel();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"cloud:c", "online:o", "cancel"}));
}

} // namespace
} // namespace test_account_settings
