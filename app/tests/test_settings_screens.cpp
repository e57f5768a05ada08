// The settings tab and a desktop's screen on a home the tests build (offscreen widgets): the
// rows with and without desktops and accounts, what each row opens, the format of new
// documents, clearing the recents, pairing without Wi-Fi, and removing a desktop with its
// files, locations and index rows.
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/search-database.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "app/controls/control-cells.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/settings-screens.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/reachability.h"
#include "browser-fakes.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace settings_screens_test {

namespace fs = std::filesystem;
using browser_fakes::FakeScreen;

// Both answers are read from plain fields at the moment of the call, so a test can change the
// network between two selections on the same screen. By default both networks are up.
class FixedReachability : public IReachability {
public:
    bool IsReachable() const override { return internet; }
    bool IsLocalNetworkReachable() const override { return reachable; }
    // The callback is dropped, so setting a field announces nothing. A test must act again, for
    // instance by selecting the row once more, before the new state can show.
    void Observe(std::function<void(bool)>) override {}
    /// The local network, which pairing needs; and the internet, which it does not.
    bool reachable = true;
    bool internet = true;
};

// Adds a count of pops to the fake navigator, whose pushed and modal members hold what the screens
// opened.
class Navigator : public browser_fakes::FakeNavigator {
public:
    // Reports success but leaves the pushed list alone, so a screen that pops itself is still
    // alive there and the test may go on using its pointer.
    bool Pop(bool) override {
        ++pops;
        return true;
    }
    int pops = 0;
};

// The world one screen test runs in. The members build on one another through their default
// initialisers, which run in declaration order: dir gives folders, folders gives files, and
// defaults and files give preferences. Moving a member above one it uses would read an object not
// yet constructed. The services hold pointers to the members and closures over this, so a Home has
// to stay where it was built.
struct Home {
    explicit Home(std::shared_ptr<IUserDefaults> store = std::make_shared<MemoryUserDefaults>())
        : defaults(std::move(store)) {
        fs::create_directories(folders.desktopAccounts);
        for (const char* kind :
             {kSettingsAboutScreenKind, kSettingsHelpScreenKind, kOnlineAccountSettingsScreenKind,
              kCloudAccountSettingsScreenKind, kNewAccountScreenKind, kPairingScreenKind})
            factory.Add(kind, [kind = std::string(kind)](const ScreenArgs& args) {
                // Stands in for the real screen of each kind and remembers its arguments, so tests
                // recognise it by its kind. A desktop's own screen and the format list are not
                // registered here; the tests meet the real classes for those two.
                return std::make_unique<FakeScreen>(kind, args);
            });
        services.preferences = &preferences;
        services.files = &files;
        services.alerts = &alerts;
        services.factory = &factory;
        services.reachability = &reachability;
        services.center = &center;
        // The closure hands out the list as it stands when called, so a test may change online or
        // cloud after the screen exists and the change is seen once the screen asks again.
        services.onlineAccounts = [this] { return online; };
        services.cloudAccounts = [this] { return cloud; };
    }
    // Pairs a desktop in the two steps the preferences need: the key goes into the list of
    // accounts, then the dictionary with name and identifier is stored under that same key. It
    // returns the path of the desktop's folder but does not create it. Callers here pass the same
    // text as key and identifier, so the folder is also the one the identifier names.
    std::string Pair(const std::string& key, const std::string& name,
                     const std::string& identifier) {
        EXPECT_TRUE(preferences.AddDTAccountName(key));
        defaults->Set(key, PropertyValue(PropertyValue::Dict{
                               {kPrefDesktopName, name}, {kPrefDesktopIdentifier, identifier}}));
        return folders.desktopAccounts + "/" + key;
    }
    // The screens are widgets, and Qt needs its application object before the first widget is
    // constructed.
    QApplication* app = app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppFolders folders = AppFolders::FromLocalFiles(dir / "Documents");
    FileUtils files{folders};
    std::shared_ptr<IUserDefaults> defaults;
    Preferences preferences{*defaults, files};
    NotificationCenter center;
    ScreenFactory factory;
    RecordingAlerts alerts;
    FixedReachability reachability;
    std::vector<std::string> online;
    std::vector<CloudAccountRow> cloud;
    // Declared last, so it is destroyed before the members its pointers refer to.
    SettingsServices services;
};

// Collects the row texts of one section from top to bottom, so one comparison checks wording,
// count and order together. A section without rows gives an empty list.
std::vector<std::string> Texts(const ITableSource& rows, int section) {
    std::vector<std::string> out;
    for (int r = 0; r < rows.RowCount(section); ++r)
        out.push_back(rows.Cell(TableIndex{section, r}).text);
    return out;
}

TEST(SettingsScreen, RowsWithoutDesktopsOrAccounts) {
    Home home;
    // WillAppear is not called in this test: the rows must be ready from construction alone.
    PreferencesViewController settings(home.services);
    EXPECT_EQ(settings.ScreenTitle(), "Settings");
    ASSERT_EQ(settings.SectionCount(), 3);
    EXPECT_EQ(settings.SectionTitle(0), "General");
    EXPECT_EQ(settings.SectionTitle(1), "Desktops");
    EXPECT_EQ(settings.SectionTitle(2), "Online Accounts");
    // A section number out of range must give this text instead of failing.
    EXPECT_EQ(settings.SectionTitle(7), "ERROR:  Unknown section!");
    EXPECT_EQ(Texts(settings, 0), (std::vector<std::string>{"About Ostrane", "New File Format",
                                                            "Help", "Clear Recent Files"}));
    EXPECT_EQ(Texts(settings, 1), (std::vector<std::string>{"Add New Desktop..."}));
    EXPECT_EQ(Texts(settings, 2), (std::vector<std::string>{"Add New Account..."}));
}

TEST(SettingsScreen, EachRowOpensItsScreen) {
    Home home;
    home.Pair("D1", "Office PC", "D1");
    home.online = {"ann@example.com", "bob@example.com"};
    // The number is the account's type. It chooses the logo of the row and travels to the
    // account's screen as flags, which is why carl is expected with flags 1 and the online
    // accounts with 0.
    home.cloud = {{"carl", 1}};
    PreferencesViewController settings(home.services);
    Navigator navigator;
    settings.SetNavigator(&navigator);
    settings.WillAppear();
    EXPECT_EQ(Texts(settings, 1), (std::vector<std::string>{"Office PC", "Add New Desktop..."}));
    EXPECT_EQ(Texts(settings, 2), (std::vector<std::string>{"ann@example.com", "bob@example.com",
                                                            "carl", "Add New Account..."}));
    EXPECT_EQ(settings.Cell(TableIndex{2, 0}).image, "google_docs_logo.png");
    EXPECT_EQ(settings.Cell(TableIndex{2, 2}).image, "dropbox_logo.png");

    // Online accounts come before cloud accounts, so rows 0 and 1 are ann and bob, row 2 is carl,
    // and the adding row follows at 3.
    for (int row = 0; row < 3; ++row)
        settings.DidSelect(TableIndex{2, row});
    const struct {
        const char* kind;
        const char* path;
        uint32_t flags;
    } expected[] = {{kOnlineAccountSettingsScreenKind, "ann@example.com", 0},
                    {kOnlineAccountSettingsScreenKind, "bob@example.com", 0},
                    {kCloudAccountSettingsScreenKind, "carl", 1}};
    ASSERT_EQ(navigator.pushed.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The static cast holds because both account kinds are built by Home's factory, which
        // makes nothing but FakeScreen. The desktop's screen further down is a real class and is
        // checked with a dynamic cast.
        auto* shown = static_cast<FakeScreen*>(navigator.pushed[i].get());
        EXPECT_EQ(shown->kind, expected[i].kind);
        EXPECT_EQ(shown->args.path, expected[i].path);
        EXPECT_EQ(shown->args.flags, expected[i].flags);
    }
    // Adding an account is shown as a modal screen, so the count of pushed screens must stay at 3.
    settings.DidSelect(TableIndex{2, 3});
    ASSERT_NE(navigator.modal, nullptr);
    EXPECT_EQ(navigator.modal->ScreenTitle(), kNewAccountScreenKind);
    EXPECT_EQ(navigator.pushed.size(), 3u);

    // About, help, a desktop's own screen.
    settings.DidSelect(TableIndex{0, 0});
    // Row 1 of this section, the file format, is passed over here. Three account screens and these
    // three selections make the 6 expected below.
    settings.DidSelect(TableIndex{0, 2});
    settings.DidSelect(TableIndex{1, 0});
    ASSERT_EQ(navigator.pushed.size(), 6u);
    EXPECT_EQ(navigator.pushed[3]->ScreenTitle(), kSettingsAboutScreenKind);
    EXPECT_EQ(navigator.pushed[4]->ScreenTitle(), kSettingsHelpScreenKind);
    auto* desktop = dynamic_cast<DesktopPreferencesViewController*>(navigator.pushed[5].get());
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->ScreenTitle(), "Office PC");
    EXPECT_EQ(desktop->SectionTitle(0), "Desktop Settings");

    // Accounts are read again at each appearance.
    home.online.clear();
    settings.WillAppear();
    EXPECT_EQ(Texts(settings, 2), (std::vector<std::string>{"carl", "Add New Account..."}));
}

// The desktops' section ends with the Desktop Sync switch when the program gives one: the row
// says whether it is on, and choosing it turns it the other way, pushing nothing.
TEST(SettingsScreen, TheDesktopSyncRowTurnsItOnAndOff) {
    Home home;
    home.Pair("D1", "Office PC", "D1");
    bool on = false;
    std::vector<bool> switched;
    // The row reads its state through this closure and changes it through the next one. Both work
    // on the local variable, so the cell's detail follows each selection without another
    // WillAppear.
    home.services.desktopSyncOn = [&on] { return on; };
    home.services.setDesktopSync = [&](bool value) {
        switched.push_back(value);
        on = value;
    };
    PreferencesViewController settings(home.services);
    Navigator navigator;
    settings.SetNavigator(&navigator);
    settings.WillAppear();
    EXPECT_EQ(Texts(settings, 1),
              (std::vector<std::string>{"Office PC", "Add New Desktop...", "Desktop Sync"}));
    // The switch comes after the desktops and the adding row: with one desktop these take rows 0
    // and 1, which leaves row 2.
    const TableIndex row{1, 2};
    EXPECT_EQ(settings.Cell(row).detail, "Off");
    settings.DidSelect(row);
    EXPECT_EQ(switched, std::vector<bool>{true});
    EXPECT_EQ(settings.Cell(row).detail, "On");
    settings.DidSelect(row);
    EXPECT_EQ(switched, (std::vector<bool>{true, false}));
    EXPECT_EQ(settings.Cell(row).detail, "Off");
    EXPECT_TRUE(navigator.pushed.empty());
    EXPECT_EQ(navigator.modal, nullptr);
    // The rows before it keep their places.
    settings.DidSelect(TableIndex{1, 1});
    ASSERT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(navigator.pushed[0]->ScreenTitle(), kPairingScreenKind);
    EXPECT_EQ(switched.size(), 2u);
}

TEST(SettingsScreen, AccountRowsComeFromTheStores) {
    Home home;
    ManualScheduler clock;
    FakeCloudStore cloud(clock);
    FakeOnlineStore online(clock);
    online.AddAccount("ann@example.com");
    online.AddAccount("bob@example.com");
    cloud.AddAccount("carl", kCSAccountSugarSync);
    AccountStores stores;
    stores.cloud = &cloud;
    stores.online = &online;
    // Replaces the closures Home installed, so from here the rows come from the two fake stores
    // and no longer from home.online and home.cloud.
    SetSettingsAccounts(home.services, &stores);
    PreferencesViewController settings(home.services);
    EXPECT_EQ(Texts(settings, 2), (std::vector<std::string>{"ann@example.com", "bob@example.com",
                                                            "carl", "Add New Account..."}));
    EXPECT_EQ(settings.Cell(TableIndex{2, 2}).image, "sugarsync_logo.png");
    // An account added elsewhere shows at the next appearance.
    cloud.AddAccount("dora", kCSAccountBox);
    // The screen keeps the rows it last read: three accounts and the adding row make 4, and dora
    // counts only after WillAppear, giving 5. The qualified name calls the RowCount of
    // PreferencesRows itself, whatever a derived class overrides.
    EXPECT_EQ(settings.PreferencesRows::RowCount(2), 4);
    settings.WillAppear();
    EXPECT_EQ(settings.PreferencesRows::RowCount(2), 5);
    // Null stores are accepted and mean no accounts, which leaves only the adding row.
    SetSettingsAccounts(home.services, nullptr);
    PreferencesViewController none(home.services);
    EXPECT_EQ(Texts(none, 2), (std::vector<std::string>{"Add New Account..."}));
}

// A click on a row opens its screen and leaves no row highlighted.
TEST(SettingsScreen, AClickOpensTheRowAndLeavesItUnselected) {
    Home home;
    PreferencesViewController settings(home.services);
    Navigator navigator;
    settings.SetNavigator(&navigator);
    // The list needs a size and must be shown before its rows have the geometry that RowRect and
    // the simulated click depend on.
    settings.resize(320, 480);
    settings.show();
    const QRect help = settings.RowRect(TableIndex{0, 2});
    QTest::mouseClick(settings.viewport(), Qt::LeftButton, {}, help.center());
    ASSERT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(navigator.pushed[0]->ScreenTitle(), kSettingsHelpScreenKind);
    EXPECT_FALSE(settings.SelectedIndex());
}

TEST(SettingsScreen, ClearRecentsOnlyOnYes) {
    Home home;
    const std::string doc = home.folders.localFiles + "/a.doc";
    fs::create_directories(home.folders.localFiles);
    // The stream is a temporary, closed at the end of this statement, so the document is complete
    // on disk before it is added to the recents.
    std::ofstream(doc) << "a";
    home.preferences.AddRecentDocument(doc);
    PreferencesViewController settings(home.services);
    // Yes has to come last, because it empties the list the other answers are checked against.
    // After No and after a dismissal one entry remains; after answer 1 none does.
    for (const int answer : {0, kAlertDismissed, 1}) {
        settings.DidSelect(TableIndex{0, 3});
        const AlertRequest* alert = home.alerts.Last();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, "Confirm Clear");
        EXPECT_EQ(alert->message, "Are you sure you want to clear your recent documents list?");
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"No", "Yes"}));
        EXPECT_EQ(alert->cancelIndex, 0);
        home.alerts.Press(answer);
        EXPECT_EQ(home.preferences.GetRecentDocumentList().AsDict().size(), answer == 1 ? 0u : 1u)
            << answer;
    }
}

TEST(SettingsScreen, PairingWithoutWifiAlertsAndOpensAllTheSame) {
    Home home;
    PreferencesViewController settings(home.services);
    Navigator navigator;
    settings.SetNavigator(&navigator);
    // A local network without the internet is enough.
    home.reachability.internet = false;
    // With no desktop paired, the adding row is the first of its section, at row 0.
    settings.DidSelect(TableIndex{1, 0});
    EXPECT_TRUE(home.alerts.Alerts().empty());
    home.reachability.reachable = false;
    settings.DidSelect(TableIndex{1, 0});
    ASSERT_EQ(home.alerts.Alerts().size(), 1u);
    EXPECT_EQ(home.alerts.Last()->title, "");
    EXPECT_EQ(home.alerts.Last()->message,
              "Please enable WiFi before attempting to add a new desktop.");
    // One push came from each selection: the alert warns but does not hold the pairing screen
    // back.
    ASSERT_EQ(navigator.pushed.size(), 2u);
    EXPECT_EQ(navigator.pushed[1]->ScreenTitle(), kPairingScreenKind);
}

// The format row through the list, stored in the settings file as python3 reads it.
TEST(SettingsScreenPeer, FormatChoiceIsStoredAndShown) {
    testsupport::ScopedDir ini;
    const std::string path = ini / "preferences.ini";
    // The test keeps its own hold on the store it gives Home, so it can write the same settings to
    // disk later.
    auto store = std::make_shared<QSettingsUserDefaults>(path);
    Home home(store);
    PreferencesViewController settings(home.services);
    Navigator navigator;
    settings.SetNavigator(&navigator);
    home.preferences.SetDefaultFormat(true);
    EXPECT_EQ(settings.Cell(TableIndex{0, 1}).detail, "MS Office 97-2004, X, XP");
    settings.DidSelect(TableIndex{0, 1});
    ASSERT_EQ(navigator.pushed.size(), 1u);
    // FormatList must return the very object that was pushed, since the test goes on to drive the
    // list through this pointer.
    auto* list = settings.FormatList();
    ASSERT_EQ(list, navigator.pushed[0].get());
    EXPECT_EQ(list->ScreenTitle(), "New File Format");
    EXPECT_EQ(list->mChoices(), settings_screens::PreferencesRows::FormatLabels());
    EXPECT_EQ(list->mSelectedIndex(), 0);
    // Calls the delegate as the list would for a tapped row. Choice 1 is the newer format, so the
    // stored flag goes from true to false, the list pops itself and the row's detail changes at
    // once.
    list->selectionDelegate()->selectedRow(list, 1);
    EXPECT_EQ(navigator.pops, 1);
    EXPECT_EQ(settings.Cell(TableIndex{0, 1}).detail, "MS Office 2007-2008");
    // The settings must reach the file before another process reads it.
    ASSERT_TRUE(store->Synchronize());

    // An independent reader checks the file. Keys keep their case and only the equals sign
    // separates key from value, so the section and key must be spelled exactly as the program
    // writes them; a percent sign would be taken literally. The false flag is expected as NO.
    const std::string script = R"PY(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, delimiters=("=",))
cp.optionxform = str
cp.read(sys.argv[1], encoding="utf-8")
print(cp["ostrane"]["Common_DefaultToBinary"])
)PY";
    testsupport::WriteAll(ini / "read.py", script);
    const testsupport::RunResult r =
        testsupport::Run({"/usr/bin/python3", ini / "read.py", path}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NO\n");
}

// Two paired desktops with files, index rows and stored locations, for the tests that delete the
// first. D2 and the sentinels are there to show that nothing besides D1 is touched.
struct Removal {
    Removal() {
        folder = home.Pair("D1", "Office PC", "D1");
        other = home.Pair("D2", "Laptop", "D2");
        for (const std::string& f : {folder, other}) {
            fs::create_directories(f + "/Sub");
            std::ofstream(f + "/a.doc") << "a";
            std::ofstream(f + "/Sub/b.xls") << "b";
        }
        // Sentinels beside the desktop accounts folder and in the local files folder.
        std::ofstream(home.folders.userDocuments + "/sentinel.doc") << "s";
        std::ofstream(home.folders.localFiles + "/local.doc") << "l";
        index = SearchDatabase::Open(home.files, nullptr);
        // A constructor cannot use the ASSERT macros of GoogleTest, because they return from the
        // function on failure, so this is an EXPECT.
        EXPECT_NE(index, nullptr);
        for (const char* stored : {"/Desktop Accounts/D1/a.doc", "/Desktop Accounts/D1/Sub/b.xls",
                                   "/Desktop Accounts/D2/a.doc", "../local.doc"})
            index->addFile(stored);
        home.services.searchIndex = [this] { return index; };
        // D12 begins with the same characters as D1. Its location must survive the deletion, which
        // a comparison by bare prefix, without regard to the path separator, would get wrong.
        for (const char* place : {"/Desktop Accounts/D1", "/Desktop Accounts/D1/Sub",
                                  "/Desktop Accounts/D2", "/Desktop Accounts/D12"})
            home.preferences.StoreFileBrowserLocation(place, 0, 44, false);
        observer = home.center.AddObserver(kDesktopAccountDeletedNotification, nullptr,
                                           [this](const Notification&) { ++posted; });
    }
    // The observer writes to posted through this, so it is taken out while the members still
    // exist.
    ~Removal() { home.center.RemoveObserver(observer); }
    // Reads the database file with the sqlite3 tool instead of the class under test. The rows come
    // sorted, one path to a line, so they can be compared as one string.
    std::string Rows() {
        const auto r = testsupport::Run({"/usr/bin/sqlite3", index->DatabasePath(),
                                         "SELECT file_path FROM file_list ORDER BY file_path"},
                                        30);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    std::vector<std::string> Locations() {
        std::vector<std::string> out;
        const PropertyValue stored = home.defaults->Get(kPrefFileBrowserLocations);
        for (const auto& [key, value] : stored.AsDict())
            out.push_back(key);
        return out;
    }
    /// A screen for desktop 0, the confirmation shown and answered.
    void Answer(int button) {
        // Index 0 is D1, which the constructor paired first. Each call builds a new screen, and
        // the alert is answered before that screen goes out of scope.
        DesktopPreferencesViewController screen(0, home.services);
        screen.SetNavigator(&navigator);
        screen.deleteButtonPressed();
        const AlertRequest* alert = home.alerts.Last();
        // The ASSERTs here leave only Answer; the calling test carries on after a failure.
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->title, "Delete This Desktop? ");
        // The order is the reverse of the one in the Clear alert: here button 0 is Yes and 1 is
        // No, so Answer(0) deletes.
        ASSERT_EQ(alert->buttons, (std::vector<std::string>{"Yes", "No"}));
        // Escape presses the cancel button: "No".
        ASSERT_EQ(alert->cancelIndex, 1);
        home.alerts.Press(button);
    }
    // Declared first and so destroyed last: the index handle and the navigator's screens are
    // released before the services and the temporary folder.
    Home home;
    std::string folder, other;
    std::shared_ptr<SearchDatabase> index;
    Navigator navigator;
    int posted = 0;
    NotificationCenter::ObserverId observer = 0;
};

TEST(DesktopRemovalPeer, YesRemovesFolderPairingLocationsAndIndexRows) {
    Removal r;
    const std::string before = r.Rows();
    // Shows that D1's rows are there to begin with; otherwise their absence at the end would prove
    // nothing.
    ASSERT_NE(before.find("/Desktop Accounts/D1/Sub/b.xls\n"), std::string::npos) << before;
    // The two refusals run first on the same fixture and must change nothing, so the Yes that
    // follows still starts from the full state.
    for (const int answer : {1, kAlertDismissed}) {
        r.Answer(answer);
        EXPECT_TRUE(fs::exists(r.folder)) << answer;
        EXPECT_EQ(r.home.preferences.NumberOfDTAccounts(), 2u);
        EXPECT_EQ(r.posted, 0);
    }
    EXPECT_EQ(r.Rows(), before);

    r.Answer(0);
    EXPECT_FALSE(fs::exists(r.folder));
    EXPECT_TRUE(fs::exists(r.other + "/Sub/b.xls"));
    EXPECT_EQ(r.home.preferences.NumberOfDTAccounts(), 1u);
    // With D1 unpaired, the remaining desktop moves up to index 0.
    EXPECT_EQ(r.home.preferences.GetDTAccountByIndex(0).Find(kPrefDesktopName).AsString(),
              "Laptop");
    // D12 before D2 is the order of the keys compared character by character, the order in which
    // the stored dictionary is walked.
    EXPECT_EQ(r.Locations(),
              (std::vector<std::string>{"/Desktop Accounts/D12", "/Desktop Accounts/D2"}));
    EXPECT_EQ(r.posted, 1);
    EXPECT_EQ(r.navigator.pops, 1);
    EXPECT_TRUE(r.home.alerts.OpenCount() == 0);
    // The rows for D2/Sub/b.xls and sentinel.doc were not among the addFile calls in Removal. The
    // index gathered them by itself, so a change in what it gathers also changes this text.
    EXPECT_EQ(r.Rows(), "../local.doc\n/Desktop Accounts/D2/Sub/b.xls\n/Desktop Accounts/D2/a.doc\n"
                        "/sentinel.doc\n");
}

TEST(DesktopRemoval, AFolderAlreadyGoneUnpairsWithoutAnError) {
    Removal r;
    // The folder disappears before the question is answered. A missing folder counts as removed,
    // so the pairing still goes and the screen still pops.
    fs::remove_all(r.folder);
    r.Answer(0);
    EXPECT_EQ(r.home.preferences.NumberOfDTAccounts(), 1u);
    EXPECT_EQ(r.home.alerts.Alerts().size(), 1u); // the confirmation alone
    EXPECT_EQ(r.posted, 1);
    EXPECT_EQ(r.navigator.pops, 1);
}

TEST(DesktopRemoval, AFailedRemovalSaysWhyAndKeepsTheDesktop) {
    Removal r;
    // Takes the place of the real removal and fails without touching the disk. It must be set
    // before Answer, which builds the screen from these services.
    r.home.services.removeFolder = [](const std::string&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    r.Answer(0);
    const AlertRequest* alert = r.home.alerts.Last();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "Error");
    // The reason in the middle is the system's own message for the error code; the text around it
    // is the screen's.
    EXPECT_EQ(alert->message, "The desktop could not be deleted: Permission denied.  Please try "
                              "again.");
    EXPECT_EQ(r.home.preferences.NumberOfDTAccounts(), 2u);
    EXPECT_EQ(r.Locations().size(), 4u);
    EXPECT_EQ(r.navigator.pops, 0);
    // The notification is posted once even though the removal failed, while the pairing, the
    // locations and the screen all stay. An observer therefore cannot conclude from it that the
    // desktop is gone.
    EXPECT_EQ(r.posted, 1);
}

// The identifier comes from the desktop peer: nothing outside the desktop's own folder goes.
TEST(DesktopRemoval, IdentifiersThatAreNotOnePlainNameRemoveNothing) {
    // Joined to the accounts folder, two dots would name its parent, where the sentinel lies, and
    // a single dot the accounts folder itself with every desktop in it. The names with a slash
    // lead to other folders, two of which are created below so that their loss would show.
    for (const char* id : {"..", "../x", "a/b", "", ".", "../../Documents"}) {
        Removal r;
        fs::create_directories(r.home.folders.userDocuments + "/x");
        fs::create_directories(r.home.folders.desktopAccounts + "/a/b");
        // Overwrites the dictionary stored under D1 but leaves the key in the account list, so two
        // desktops are still counted and index 0 now carries the bad identifier.
        r.home.defaults->Set("D1",
                             PropertyValue(PropertyValue::Dict{{kPrefDesktopName, "Office PC"},
                                                               {kPrefDesktopIdentifier, id}}));
        r.Answer(0);
        SCOPED_TRACE(id);
        EXPECT_TRUE(fs::exists(r.home.folders.userDocuments + "/sentinel.doc"));
        EXPECT_TRUE(fs::exists(r.home.folders.userDocuments + "/x"));
        EXPECT_TRUE(fs::exists(r.home.folders.desktopAccounts + "/a/b"));
        EXPECT_TRUE(fs::exists(r.home.folders.localFiles + "/local.doc"));
        EXPECT_TRUE(fs::exists(r.folder + "/a.doc"));
        // A refused identifier stops the whole deletion, not just the removal of files: the
        // desktop stays paired, an error is shown and the screen does not pop.
        EXPECT_EQ(r.home.preferences.NumberOfDTAccounts(), 2u);
        ASSERT_NE(r.home.alerts.Last(), nullptr);
        EXPECT_EQ(r.home.alerts.Last()->title, "Error");
        EXPECT_EQ(r.navigator.pops, 0);
    }
}

} // namespace settings_screens_test
