// The application's delegate with stub screens: the tabs built from the stored order, the
// screen stack restored once, descriptions of every restore type, documents suspended at
// teardown and reopened at the rebuild, files handed over, the sync overlay's timer.
#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/files/cloud-account-list.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/pickers.h"
#include "app/shell/app-delegate.h"
#include "app/shell/help-screens.h"
#include "app/shell/tab-bar.h"
#include "app/ui/device-profile.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen-factory.h"
#include "core/vfile.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

#include <sys/stat.h>

#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace app_delegate_test {

namespace fs = std::filesystem;

/// What the stubs saw, in order.
struct Journal {
    // Each entry is the word "suspend" and the document's path, appended by
    // StubScreen::SuspendDocument. The stub screens of a fixture share one journal, so the entries
    // show the order across tabs and outlive the screens that wrote them.
    std::vector<std::string> events;
    /// Whether a modal screen was up on a document's stack when it was suspended.
    bool modalAtSuspend = false;
};

// Has no IRestorableScreen side, so the delegate finds no description for it. That makes it fit
// for tab roots, for a modal, and for the case of a screen that must not be recorded.
class StubRoot : public QWidget, public Screen {
public:
    explicit StubRoot(std::string title) : m_title(std::move(title)) {}
    std::string ScreenTitle() const override { return m_title; }

private:
    std::string m_title;
};

/// A tab root that presents the getting-started wizard when it appears, as the local files do
/// at a first start.
class WizardRoot : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "local"; }
    void DidAppear() override {
        // A screen can appear again when it is uncovered or its tab is chosen. The flag is set
        // before the modal goes up, so a second appearance cannot present a second wizard.
        if (Navigator() != nullptr && !m_shown) {
            m_shown = true;
            Navigator()->PresentModal(
                std::make_unique<GettingStartedWizardViewController>(std::vector<std::string>{}),
                true);
        }
    }

private:
    bool m_shown = false;
};

/// A restorable screen of any type; a document one (types 0 to 4) records its path and flags
/// and answers its suspension with a chosen code.
class StubScreen : public QWidget, public Screen, public IRestorableScreen, public IDocumentScreen {
public:
    // The journal is borrowed, not owned. It belongs to the fixture, while the screens belong to a
    // delegate that is a local of the test body and so goes first.
    StubScreen(RestoreType type, const ScreenArgs& args, Journal* journal, ResultCode suspendCode)
        : m_type(type), m_args(args), m_journal(journal), m_suspendCode(suspendCode) {}
    std::string ScreenTitle() const override { return "stub " + m_args.path; }
    RestoreType ScreenRestoreType() const override { return m_type; }
    // This is the path the screen was made with, already resolved by the delegate. The delegate
    // turns it back into the stored form, so "../a.doc" goes in, an absolute path under Documents
    // is held here, and "../a.doc" comes out again.
    std::string RestoreString() const override { return m_args.path; }
    std::string FilePath() const override { return m_args.path; }
    // The call is recorded before the answer is given, so a suspension that fails is journalled
    // like one that succeeds. The modal mark is set and not cleared here: one document suspended
    // under a modal is enough to leave it true.
    ResultCode SuspendDocument() override {
        ++suspensions;
        m_journal->events.push_back("suspend " + m_args.path);
        if (Navigator() != nullptr && Navigator()->Modal() != nullptr)
            m_journal->modalAtSuspend = true;
        return m_suspendCode;
    }
    bool HidesBottomBarWhenPushed() const override { return hidesBar; }

    const ScreenArgs& Args() const { return m_args; }
    int suspensions = 0;
    // Set by a test while it still owns the screen, before the push hands it to the stack.
    bool hidesBar = false;

private:
    RestoreType m_type;
    ScreenArgs m_args;
    Journal* m_journal;
    ResultCode m_suspendCode;
};

/// Browser screens answer only their type and string, they hold no document.
class StubBrowser : public QWidget, public Screen, public IRestorableScreen {
public:
    // Serves the restore types above 4. Its text is whatever path the factory was given, returned
    // unchanged, and is empty for the types that carry no string.
    StubBrowser(RestoreType type, std::string text) : m_type(type), m_text(std::move(text)) {}
    std::string ScreenTitle() const override { return "browser"; }
    RestoreType ScreenRestoreType() const override { return m_type; }
    std::string RestoreString() const override { return m_text; }

private:
    RestoreType m_type;
    std::string m_text;
};

// Writes each command into a list owned by the fixture, so the entries can still be read after the
// delegate has destroyed its server. The two getters leave no entry, as the tests compare whole
// lists and a query would upset them.
class FakeServer : public IDesktopSyncServer {
public:
    explicit FakeServer(std::vector<std::string>* calls) : m_calls(calls) {}
    void SetupServer() override { m_calls->push_back("setup"); }
    void ShutDownServer() override { m_calls->push_back("shutdown"); }
    // The brackets make an empty identifier visible: a reinitialisation without a desktop reads
    // "reinit[]".
    void ReinitServer(const std::string& id) override { m_calls->push_back("reinit[" + id + "]"); }
    void UpdateServerState(ServerState state) override {
        m_calls->push_back("state " + std::to_string(static_cast<int>(state)));
    }
    void CancelSync() override { m_calls->push_back("cancel"); }
    void InvalidateIncomingDataTimer() override { m_calls->push_back("invalidate"); }
    uint16_t GetPort() const override { return 0; }
    std::string GetIPAddress() const override { return "None"; }
    void StartSyncFromDevice(const std::string& id) override {
        m_calls->push_back("sync from device[" + id + "]");
    }

private:
    std::vector<std::string>* m_calls;
};

// Stands for either account store and logs the commands it gets. Asking whether a sync runs is not
// logged, so an idle store's list stays empty when the delegate only asks.
class FakeStore : public ISyncAccountStore {
public:
    void SetShouldPromptToSync(bool prompt) override {
        calls.push_back(prompt ? "prompt" : "no prompt");
    }
    void ResetAllAutoSync() override { calls.push_back("auto"); }
    bool IsSyncInProgress() const override { return syncing; }
    // Does not clear the syncing flag, so the store still reports a running sync afterwards and a
    // second teardown cancels it again. LeavingCancelsRunningStoreSyncs counts on that.
    void CancelSyncInProgress() override { calls.push_back("cancel"); }
    std::vector<std::string> calls;
    bool syncing = false;
};

// Builds one entry of the stored screen stack. The type is not checked, so a test can pass 42 or
// -1 to see it refused.
PropertyValue::Dict Description(int type, const char* text) {
    PropertyValue::Dict out;
    out[kStoredViewControllerTypeKey] = PropertyValue(static_cast<int64_t>(type));
    // A null text leaves the key out altogether, which is a different description from one with an
    // empty string.
    if (text != nullptr)
        out[kStoredViewControllerStringKey] = PropertyValue(text);
    return out;
}

PropertyValue::Array Numbers(std::initializer_list<int64_t> values) {
    PropertyValue::Array out;
    for (const int64_t v : values)
        out.push_back(PropertyValue(v));
    return out;
}

// The delegates are locals of the test bodies, so they are destroyed before these members, which
// their stubs and options point into. The defaults are shared by the delegates a test makes, so a
// second call of Make stands for the next start of the application with what the first one stored.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        home.root = dir.str();
        home.documents = dir / "Documents";
        home.preferencesFile = dir / "preferences.ini";
        home.named = true;
        fs::create_directories(home.documents);
    }

    /// Registers stub roots for `tabs` and stub screens for every restore type and viewer kind;
    /// `configure` changes the options last.
    std::unique_ptr<OstraneAppDelegate>
    Make(std::vector<int> tabs = {0, 1, 2, 3, 4, 5},
         const std::function<void(AppDelegateOptions&)>& configure = {}) {
        // The launch is left to the test. Constructing the delegate already runs the screen
        // registration and makes the window, so some tests use it without launching.
        AppDelegateOptions options;
        options.home = home;
        options.defaults = defaults;
        options.alerts = alerts;
        options.scheduler = scheduler;
        options.sync.makeServer = [this](IProtocolDelegate&) {
            return std::make_unique<FakeServer>(&serverCalls);
        };
        // Passed as plain pointers; the fixture keeps both stores alive for longer than the
        // delegate.
        options.sync.onlineDocuments = &online;
        options.sync.cloudStorage = &cloud;
        // The tags are captured by value because the callback is kept in the options and must not
        // depend on the argument of this call.
        options.registerScreens = [this, tabs](const ShellServices& services) {
            // Clears every tab's root first, so a tag missing from the list has no maker at all.
            // With {0, 4} registered, a stored order of 5, 4, 3, 0 can then give only the tabs 4
            // and 0.
            for (int tag = 0; tag < kTabCount; ++tag)
                services.factory->Remove(ScreenKinds::TabRoot(tag));
            for (const int tag : tabs) {
                services.factory->Add(ScreenKinds::TabRoot(tag), [tag](const ScreenArgs&) {
                    return std::make_unique<StubRoot>("tab " + std::to_string(tag));
                });
            }
            for (int type = 0; type < kRestoreTypeCount; ++type) {
                // These makers serve the screens rebuilt from stored descriptions; the viewer
                // kinds further down serve files opened afresh. Both note their arguments in the
                // same list.
                services.factory->Add(
                    ScreenKinds::Restored(type),
                    [this, type](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                        // Noted before the screen is built, so the list follows the order of
                        // creation and shows the path and flags exactly as the delegate passed
                        // them.
                        made.push_back(args);
                        // Types 0 to 4 hold documents and must answer a suspension; the higher
                        // ones are browsers. A browser made as a StubScreen would be suspended and
                        // journalled like a document.
                        if (type <= 4)
                            return std::make_unique<StubScreen>(static_cast<RestoreType>(type),
                                                                args, &journal, CodeFor(args.path));
                        return std::make_unique<StubBrowser>(static_cast<RestoreType>(type),
                                                             args.path);
                    });
            }
            // The position in this array is used as the restore type, so the order must match
            // types 0 to 4: word, sheet, slides, PDF, web. Swapping two entries would make a
            // viewer report the wrong type when its description is written.
            const char* viewers[] = {ScreenKinds::kWordViewer, ScreenKinds::kSheetViewer,
                                     ScreenKinds::kSlidesViewer, ScreenKinds::kPdfViewer,
                                     ScreenKinds::kWebViewer};
            for (int type = 0; type < 5; ++type) {
                services.factory->Add(viewers[type], [this, type](const ScreenArgs& args) {
                    made.push_back(args);
                    return std::make_unique<StubScreen>(static_cast<RestoreType>(type), args,
                                                        &journal, CodeFor(args.path));
                });
            }
        };
        // The default argument is an empty function, and calling that would throw. Running it last
        // lets a test wrap the registration set above instead of losing it.
        if (configure)
            configure(options);
        return std::make_unique<OstraneAppDelegate>(std::move(options));
    }

    // The file name chooses the outcome: a path containing "fails" gets the error, which the
    // delegate's log lines show as 0x7370103, and other paths suspend without error.
    ResultCode CodeFor(const std::string& path) const {
        return path.find("fails") != std::string::npos ? kErrFileCannotOpen : kResultOk;
    }

    // Replaces the whole stored dictionary, so keys a test leaves out are absent and not carried
    // over.
    void Store(const PropertyValue::Dict& info) {
        defaults->Set(kStoredTabInformationKey, PropertyValue(info));
    }

    // Returns a copy. A test that wants a reference into it must first keep the dictionary in a
    // local.
    PropertyValue::Dict Stored() const { return defaults->GetDict(kStoredTabInformationKey); }

    // Goes from the bottom of the stack to the top and skips roots and browsers, so the result
    // holds only the document stubs in stacking order.
    static std::vector<StubScreen*> Documents(NavigationStack* stack) {
        std::vector<StubScreen*> out;
        for (size_t i = 0; i < stack->Depth(); ++i)
            if (auto* s = dynamic_cast<StubScreen*>(stack->ScreenAt(i)))
                out.push_back(s);
        return out;
    }

    std::string Local(const std::string& name) const { return home.documents + "/" + name; }
    // Stored paths are relative to this hidden folder. "/Temp/b.png" is therefore
    // Documents/.hidden/Temp/b.png, while "../Reports" climbs out of it and gives
    // Documents/Reports, which Local builds.
    std::string Hidden(const std::string& name) const {
        return home.documents + "/.hidden/" + name;
    }

    testsupport::ScopedDir dir;
    // A second directory, not under the home, for files handed over from elsewhere. Their
    // descriptions cannot be written relative to the hidden folder.
    testsupport::ScopedDir outside;
    AppHome home;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::vector<std::string> serverCalls;
    FakeStore online;
    FakeStore cloud;
    Journal journal;
    // Arguments of the screens made through the stub makers, oldest first. Stubs that a test
    // pushes itself do not show up here, and neither do the tab roots.
    std::vector<ScreenArgs> made;
};

// Nothing is stored beforehand, so this covers the path where the order, the active tab and the
// choice of desktop sync all fall back to their defaults.
TEST_F(AppDelegateTest, FirstLaunchBuildsEveryTabInDefaultOrderFirstSelected) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    delegate->DidBecomeActive();
    TabBarController* tabs = delegate->RootViewController();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->Tags(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(tabs->SelectedIndex(), 0);
    EXPECT_TRUE(tabs->tabBar()->isMovable());
    // The stores are set up before anything else, the server told a browser shows.
    EXPECT_EQ(online.calls, (std::vector<std::string>{"no prompt", "auto"}));
    EXPECT_EQ(cloud.calls, (std::vector<std::string>{"no prompt", "auto"}));
    // Desktop sync is off until the user turns it on: nothing listens.
    EXPECT_EQ(serverCalls, (std::vector<std::string>{"state 0"}));
    // The search database exists while the tabs do; the suspension test sees it gone in the
    // background and back after the return.
    EXPECT_NE(delegate->SearchDB(), nullptr);
}

// The server listens only once the user has turned desktop sync on (opening Add Desktop does,
// from the Desktop tab or the settings), and from then on at every start and return to the
// foreground; a desktop paired before the choice was stored counts as turned on.
TEST_F(AppDelegateTest, TheServerListensOnlyOnceDesktopSyncIsTurnedOn) {
    // Counts over the whole list, so the numbers add up until the list is cleared: 2 below means
    // one setup from the pairing screen and one from the return to the foreground.
    const auto setups = [this] {
        return std::count(serverCalls.begin(), serverCalls.end(), std::string("setup"));
    };
    {
        auto delegate = Make();
        ASSERT_TRUE(delegate->DidFinishLaunching());
        delegate->DidEnterBackground();
        delegate->WillEnterForeground();
        EXPECT_EQ(setups(), 0);
        // Starting and returning must not write the key themselves, or the next start would take
        // it for the user's choice.
        EXPECT_FALSE(defaults->Has(kDesktopSyncEnabledKey));

        // Making the screen through the factory is enough to turn desktop sync on; it is not
        // pushed onto any stack. The setting is stored at the same time.
        std::unique_ptr<Screen> pairing =
            delegate->Services().factory->Make(kPairingScreenKind, ScreenArgs{});
        ASSERT_NE(pairing, nullptr);
        EXPECT_EQ(setups(), 1);
        EXPECT_TRUE(defaults->GetBool(kDesktopSyncEnabledKey));
        pairing.reset();
        pairing = delegate->Services().factory->Make(kPairingScreenKind, ScreenArgs{});
        EXPECT_EQ(setups(), 1); // already listening
        pairing.reset();
        delegate->DidEnterBackground();
        delegate->WillEnterForeground();
        EXPECT_EQ(setups(), 2);
        delegate->WillTerminate();
    }
    // Starts the count again at zero for a second delegate on the same defaults, which hold the
    // choice made in the first block.
    serverCalls.clear();
    {
        auto delegate = Make();
        ASSERT_TRUE(delegate->DidFinishLaunching());
        EXPECT_EQ(setups(), 1); // the choice outlives the run
        delegate->WillTerminate();
    }
    const std::pair<bool, int> cases[] = {{false, 0}, {true, 1}};
    for (const auto& [paired, expected] : cases) {
        // Both keys are removed in each round, so that only the list of paired desktops can
        // decide. The runs before have left the choice stored, and with it the unpaired case would
        // listen too.
        defaults->Remove(kDesktopSyncEnabledKey);
        defaults->Remove(kPrefDesktopList);
        const FileUtils files(AppFolders::FromHome(home));
        // Writes the pairing through the same defaults before the delegate exists, so that the
        // delegate finds it at launch as a desktop paired earlier.
        Preferences preferences(*defaults, files);
        if (paired)
            ASSERT_TRUE(preferences.AddDTAccountName("desk-paired-before"));
        serverCalls.clear();
        auto delegate = Make();
        ASSERT_TRUE(delegate->DidFinishLaunching());
        EXPECT_EQ(setups(), expected) << paired;
        delegate->WillTerminate();
    }
}

// The stored active number counts the tabs actually built, not the entries of the stored order. In
// the last case 5 and 3 have no roots, the tabs are 4 and 0, and index 1 is tab 0, though entry 1
// of the stored order is tag 4.
TEST_F(AppDelegateTest, StoredOrderAndActiveIndexChooseTheTabs) {
    struct Case {
        const char* name;
        std::vector<int> registered;
        PropertyValue::Array order;
        int64_t active;
        std::vector<int> tags;
        int selected;
    };
    // In the first case 9 and -1 are dropped and both 4s stay, giving 4, 4, 0 with index 2 on the
    // 0. Two tabs have indexes 0 and 1, so a stored 2 is past the end and falls back to 0. An
    // empty order gives the six default tabs, where index 3 is valid and kept.
    const Case cases[] = {
        {"repeated tag twice, unknown none",
         {0, 1, 2, 3, 4, 5},
         Numbers({4, 9, 4, -1, 0}),
         2,
         {4, 4, 0},
         2},
        {"old More index selects the first",
         {0, 1, 2, 3, 4, 5},
         Numbers({5, 0}),
         0x7FFFFFFF,
         {5, 0},
         0},
        {"index past the last tab", {0, 1, 2, 3, 4, 5}, Numbers({1, 2}), 2, {1, 2}, 0},
        {"empty order is the default", {0, 1, 2, 3, 4, 5}, {}, 3, {0, 1, 2, 3, 4, 5}, 3},
        {"roots that cannot be made are skipped", {0, 4}, Numbers({5, 4, 3, 0}), 1, {4, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, because the background step at the end of the round before
        // has written its own order and index.
        defaults = std::make_shared<MemoryUserDefaults>();
        PropertyValue::Dict info;
        info[kStoredTabOrderKey] = PropertyValue(c.order);
        info[kStoredActiveTabKey] = PropertyValue(c.active);
        Store(info);
        auto delegate = Make(c.registered);
        ASSERT_TRUE(delegate->DidFinishLaunching());
        EXPECT_EQ(delegate->RootViewController()->Tags(), c.tags);
        EXPECT_EQ(delegate->RootViewController()->SelectedIndex(), c.selected);
        // Tearing down writes the order as shown, never the old More index.
        delegate->DidEnterBackground();
        // What is written is the selection after the fallback: the case that stored 0x7FFFFFFF now
        // reads 0.
        EXPECT_EQ(Stored().at(kStoredActiveTabKey).AsInt(), c.selected);
        EXPECT_EQ(Stored().at(kStoredTabOrderKey).AsArray().size(), c.tags.size());
    }
}

TEST_F(AppDelegateTest, StackIsRestoredOnceOntoTheActiveTab) {
    PropertyValue::Dict info;
    // Index 1 of this order is the tab with tag 4, so that is the stack the screens must land on.
    info[kStoredTabOrderKey] = PropertyValue(Numbers({0, 4, 5}));
    info[kStoredActiveTabKey] = PropertyValue(int64_t{1});
    // Five entries go in and three screens come out: type 42 does not exist and the empty
    // dictionary has no type. Both are passed over without stopping the entries after them, so the
    // depth is the root plus three.
    info[kStoredViewControllerStackKey] = PropertyValue(PropertyValue::Array{
        PropertyValue(Description(5, "../Reports")), PropertyValue(Description(42, "x")),
        PropertyValue(PropertyValue::Dict{}), PropertyValue(Description(0, "../Reports/a.doc")),
        PropertyValue(Description(4, "/Temp/b.png"))});
    Store(info);
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    NavigationStack* stack = delegate->RootViewController()->SelectedStack();
    ASSERT_EQ(stack->Depth(), 4u); // the root, the folder, the document, the web viewer
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].path, Local("Reports"));
    EXPECT_EQ(made[1].path, Local("Reports/a.doc"));
    // A document restored from the stack is told to resume; the web viewer below it gets no flag.
    EXPECT_EQ(made[1].flags, static_cast<uint32_t>(kDocumentOpenResume));
    EXPECT_EQ(made[2].path, Hidden("Temp/b.png"));
    EXPECT_EQ(made[2].flags, 0u);
    // Only the order stays stored, so a second build restores nothing.
    const PropertyValue::Dict left = Stored();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.count(kStoredTabOrderKey), 1u);
    // The second delegate shares the defaults with the first. The list of made screens is cleared
    // after construction and before the launch, as it is the launch that restores the stack.
    auto again = Make();
    made.clear();
    ASSERT_TRUE(again->DidFinishLaunching());
    EXPECT_TRUE(made.empty());
    // The active index was taken out together with the stack, so the selection falls back to the
    // first tab.
    EXPECT_EQ(again->RootViewController()->SelectedIndex(), 0);
}

TEST_F(AppDelegateTest, EveryDescriptionTypeRoundTrips) {
    auto delegate = Make();
    // One description for each type from 0 to 10, in stored form. Types 6 and 10 have no string,
    // and the way back must not add an empty one. The separator \x11 stands before a letter that
    // is not a hexadecimal digit; before one of a to f the escape would swallow that letter.
    const PropertyValue::Dict cases[] = {
        Description(0, "../a.doc"),
        Description(1, "../b.xls"),
        Description(2, "/Temp/c.pptx"),
        Description(3, "../d e.pdf"),
        Description(4, "/Temp/f.html"),
        Description(5, "../Folder"),
        Description(6, nullptr),
        Description(7, "/Desktop Accounts/abc-01/Folder"),
        Description(8, "user=a\x11query=b"),
        Description(9, "user=a\x11type=1"),
        Description(10, nullptr),
    };
    for (const PropertyValue::Dict& description : cases) {
        const int64_t type = description.at(kStoredViewControllerTypeKey).AsInt();
        SCOPED_TRACE(type);
        // No launch is needed: the makers were registered when the delegate was constructed.
        std::unique_ptr<Screen> screen = delegate->ViewControllerForDictionary(description);
        ASSERT_NE(screen, nullptr);
        const auto* restorable = dynamic_cast<IRestorableScreen*>(screen.get());
        ASSERT_NE(restorable, nullptr);
        EXPECT_EQ(static_cast<int64_t>(restorable->ScreenRestoreType()), type);
        const std::optional<PropertyValue::Dict> back =
            delegate->DictionaryForViewController(*screen);
        ASSERT_TRUE(back.has_value());
        // The whole dictionaries are compared as text, so an extra key fails the case just as a
        // changed or lost one does.
        EXPECT_EQ(PropertyValue(*back).ToJson(), PropertyValue(description).ToJson());
    }
    // Descriptions that make nothing: no type, a type out of range, a path type without text.
    EXPECT_EQ(delegate->ViewControllerForDictionary({}), nullptr);
    // Type 10 was the last in the cases above, so 11 is the first one past the end.
    EXPECT_EQ(delegate->ViewControllerForDictionary(Description(11, "x")), nullptr);
    EXPECT_EQ(delegate->ViewControllerForDictionary(Description(-1, "x")), nullptr);
    EXPECT_EQ(delegate->ViewControllerForDictionary(Description(0, nullptr)), nullptr);
    // A screen of no restore type is not recorded.
    StubRoot plain("search");
    EXPECT_FALSE(delegate->DictionaryForViewController(plain).has_value());
}

TEST_F(AppDelegateTest, FailedSuspensionIsLoggedAndLeftOut) {
    // No active index is stored, so the first and only tab is selected and the six documents go
    // onto it.
    PropertyValue::Dict info;
    info[kStoredTabOrderKey] = PropertyValue(Numbers({0}));
    info[kStoredViewControllerStackKey] = PropertyValue(PropertyValue::Array{
        PropertyValue(Description(0, "../one.doc")), PropertyValue(Description(0, "../fails.doc")),
        PropertyValue(Description(1, "../fails.xls")),
        PropertyValue(Description(2, "../fails.ppt")),
        PropertyValue(Description(3, "../fails.pdf")),
        PropertyValue(Description(2, "../two.ppt"))});
    Store(info);
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    // Begun after the launch, so only lines written during the teardown are compared.
    ConsoleCapture log;
    delegate->DidEnterBackground();
    const std::vector<std::string> lines = log.Lines();
    // Only the word document's line names the file, and in its stored form; the other two give
    // just the code. The failing PDF adds no line, which the comparison of the whole list proves.
    const std::vector<std::string> expected = {
        "***OSTX Error Suspending Document: \"../fails.doc\" :: 0x7370103",
        "Error suspending Excel document: 0x7370103",
        "Error suspending PPT document: 0x7370103",
    };
    EXPECT_EQ(lines, expected);
    // The PDF viewer's suspension cannot fail, so it stays; the others keep their order.
    const PropertyValue::Dict stored = Stored();
    const PropertyValue::Array& stack = stored.at(kStoredViewControllerStackKey).AsArray();
    std::vector<std::string> kept;
    for (const PropertyValue& d : stack)
        kept.push_back(d.AsDict().at(kStoredViewControllerStringKey).AsString());
    // Six documents less the three whose failure counts leaves these, in their first order.
    EXPECT_EQ(kept, (std::vector<std::string>{"../one.doc", "../fails.pdf", "../two.ppt"}));
}

TEST_F(AppDelegateTest, StackedDocumentsAreSuspendedAndRebuiltAfterTheModalGoes) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    const std::string a = Local("a.docx");
    const std::string b = Hidden("Temp/b.xlsx");
    NavigationStack* stack = delegate->RootViewController()->SelectedStack();
    stack->Push(std::make_unique<StubScreen>(RestoreType::kWordDocument, ScreenArgs{a, 0}, &journal,
                                             kResultOk),
                false);
    // This one goes in with the handed-over flag and is expected back with the resume flag alone:
    // the flags of the first opening are not carried through the store.
    stack->Push(std::make_unique<StubScreen>(RestoreType::kSheetDocument,
                                             ScreenArgs{b, kDocumentOpenHandedOver}, &journal,
                                             kResultOk),
                false);
    stack->PresentModal(std::make_unique<StubRoot>("modal"), false);
    ASSERT_NE(stack->Modal(), nullptr);
    // A document on another tab is suspended too: its edits would go with the tab.
    const std::string c = Local("c.pptx");
    delegate->RootViewController()->StackAt(2)->Push(
        std::make_unique<StubScreen>(RestoreType::kSlidesDocument, ScreenArgs{c, 0}, &journal,
                                     kResultOk),
        false);

    // Takes down the modal, then suspends, stores and destroys the screens. The stack pointer
    // taken above must not be used after this call.
    delegate->DidEnterBackground();
    EXPECT_EQ(delegate->RootViewController(), nullptr);
    EXPECT_EQ(delegate->SearchDB(), nullptr);
    // The selected tab's documents come first, from the bottom up, and the other tab's after them.
    // The stored stack has the same order.
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"suspend " + a, "suspend " + b, "suspend " + c}));
    EXPECT_FALSE(journal.modalAtSuspend);
    EXPECT_EQ(serverCalls.back(), "shutdown");

    delegate->WillEnterForeground();
    delegate->DidBecomeActive();
    ASSERT_NE(delegate->RootViewController(), nullptr);
    EXPECT_NE(delegate->SearchDB(), nullptr);
    const std::vector<StubScreen*> docs =
        Documents(delegate->RootViewController()->SelectedStack());
    // Only one stack is stored, so the document from the other tab comes back on top of the
    // selected tab's two.
    ASSERT_EQ(docs.size(), 3u);
    const std::string paths[] = {a, b, c};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(docs[i]->Args().path, paths[i]);
        EXPECT_EQ(docs[i]->Args().flags, static_cast<uint32_t>(kDocumentOpenResume));
    }
}

TEST_F(AppDelegateTest, TabOrderFollowsMovesAndBarHidesForScreensThatAskIt) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    TabBarController* tabs = delegate->RootViewController();
    // Tab 0 is taken out and put in again at index 3, so tags 1, 2 and 3 each move one place to
    // the left.
    tabs->MoveTab(0, 3);
    EXPECT_EQ(tabs->Tags(), (std::vector<int>{1, 2, 3, 0, 4, 5}));
    tabs->SetSelectedIndex(3);
    NavigationStack* local = tabs->SelectedStack();
    EXPECT_EQ(dynamic_cast<StubRoot*>(local->Top())->ScreenTitle(), "tab 0");

    auto hiding = std::make_unique<StubScreen>(RestoreType::kWebViewer, ScreenArgs{"x", 0},
                                               &journal, kResultOk);
    hiding->hidesBar = true;
    // The screen now belongs to the stack, so its flag had to be set before this.
    local->Push(std::move(hiding), false);
    EXPECT_TRUE(tabs->TabBarHidden());
    // The screen on top does not ask for the bar to be hidden, yet it stays hidden while one that
    // does lies below it in the same stack.
    local->Push(std::make_unique<StubRoot>("above"), false);
    EXPECT_TRUE(tabs->TabBarHidden());
    // The answer belongs to the selected tab: this one holds only its root, so the bar comes back,
    // and it goes again on the return.
    tabs->SetSelectedIndex(0);
    EXPECT_FALSE(tabs->TabBarHidden());
    tabs->SetSelectedIndex(3);
    EXPECT_TRUE(tabs->TabBarHidden());
    // Two pops are needed, the first for the screen above and the second for the one that hides
    // the bar.
    local->Pop(false);
    local->Pop(false);
    EXPECT_FALSE(tabs->TabBarHidden());

    delegate->WillTerminate();
    EXPECT_EQ(Stored().at(kStoredTabOrderKey).AsArray().at(3).AsInt(), 0);
    EXPECT_EQ(Stored().at(kStoredActiveTabKey).AsInt(), 3);
}

TEST_F(AppDelegateTest, KeysAndClicksChooseTabs) {
    // Three of the six default tags have roots, so the tabs at indexes 0, 1 and 2 carry the tags
    // 0, 3 and 4. The keys go by position, not by tag.
    auto delegate = Make({0, 3, 4});
    ASSERT_TRUE(delegate->DidFinishLaunching());
    QWidget* window = delegate->Window();
    window->activateWindow();
    // Shortcuts reach only the active window, so the keys below would be lost without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TabBarController* tabs = delegate->RootViewController();
    // The digits count from one: Alt+3 is the third tab, index 2. It is also the last, so the
    // page-down that follows wraps round to 0 and the page-up wraps back to 2.
    QTest::keyClick(window, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(tabs->SelectedIndex(), 2);
    QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(tabs->SelectedIndex(), 0);
    QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabs->SelectedIndex(), 2);
    QTest::keyClick(window, Qt::Key_9, Qt::AltModifier); // no ninth tab
    EXPECT_EQ(tabs->SelectedIndex(), 2);
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(tabs->SelectedIndex(), 1);
    EXPECT_EQ(tabs->SelectedStack(), tabs->StackAt(1));
    // Choosing a tab must also swap the stack on show, not just mark the bar.
    EXPECT_TRUE(tabs->StackAt(1)->isVisible());
    EXPECT_FALSE(tabs->StackAt(2)->isVisible());
}

TEST_F(AppDelegateTest, HandedOverFileOpensInPlaceAndComesBackAfterTheQuit) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    const std::string source = outside / "x.docx";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // delegate looks at it.
    std::ofstream(source) << "new text";

    ASSERT_TRUE(delegate->HandleOpenFile(source));
    ASSERT_EQ(made.size(), 1u);
    // The file itself, opened as the file browser opens its files: its saves go back to it.
    EXPECT_EQ(made[0].path, source);
    EXPECT_EQ(made[0].flags, 0u);
    // No copy is made in the hidden temporary folder; a copy there would take the saves in place
    // of the user's file.
    EXPECT_FALSE(fs::exists(Hidden("Temp/x.docx")));
    EXPECT_EQ(delegate->RootViewController()->SelectedStack()->Depth(), 2u);
    // Its description keeps the whole path outside the home, and the next start resumes it
    // there (not under the home's hidden folder).
    delegate->WillTerminate();
    const PropertyValue::Dict stored = Stored();
    const PropertyValue::Array& stack = stored.at(kStoredViewControllerStackKey).AsArray();
    ASSERT_EQ(stack.size(), 1u);
    // The scheme in front marks an absolute path, as a plain leading slash already means the
    // hidden folder.
    EXPECT_EQ(stack[0].AsDict().at(kStoredViewControllerStringKey).AsString(), "file://" + source);
    made.clear();
    auto again = Make();
    ASSERT_TRUE(again->DidFinishLaunching());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, source);
    // The first opening had no flags; the same file restored at the next start is resumed like any
    // other stored document.
    EXPECT_EQ(made[0].flags, static_cast<uint32_t>(kDocumentOpenResume));
    made.clear();

    // What is refused opens nothing.
    fs::create_directories(outside / "folder.png");
    // Opening a pipe for reading waits until something writes to it, so it has to be refused by
    // its kind and not by trying to read it.
    ASSERT_EQ(::mkfifo((outside / "pipe.png").c_str(), 0600), 0);
    // The four refusals are a path that is not absolute, a folder with a picture's extension, a
    // pipe, and a path where nothing exists.
    for (const std::string& bad : {std::string("x.docx"), outside / "folder.png",
                                   outside / "pipe.png", outside / "missing.png"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(delegate->HandleOpenFile(bad));
    }
    EXPECT_TRUE(made.empty());
}

TEST_F(AppDelegateTest, LaunchWithAFileDropsTheStoredStackButKeepsTheTabs) {
    PropertyValue::Dict info;
    info[kStoredTabOrderKey] = PropertyValue(Numbers({5, 0}));
    info[kStoredActiveTabKey] = PropertyValue(int64_t{1});
    info[kStoredViewControllerStackKey] =
        PropertyValue(PropertyValue::Array{PropertyValue(Description(0, "../a.doc"))});
    Store(info);
    const std::string source = outside / "report.docx";
    std::ofstream(source) << "text";
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching({source}));
    // One screen and not two: the stored a.doc was not made, only the file from the launch.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].path, source);
    TabBarController* tabs = delegate->RootViewController();
    EXPECT_EQ(tabs->Tags(), (std::vector<int>{5, 0}));
    // Dropping the stack does not drop the active index, so the file opens on the tab that was
    // selected last.
    EXPECT_EQ(tabs->SelectedIndex(), 1);
    EXPECT_EQ(tabs->SelectedStack()->Depth(), 2u);
    // A file no screen takes fails the launch, the tabs stay.
    const std::string odd = outside / "notes.unknownext";
    std::ofstream(odd) << "?";
    auto second = Make();
    // The result reports the file alone. The interface is built before the file is tried, so there
    // are tabs even when this is false.
    EXPECT_FALSE(second->DidFinishLaunching({odd}));
    EXPECT_NE(second->RootViewController(), nullptr);
}

TEST_F(AppDelegateTest, FileHandedOverAtAFirstStartShowsOverTheGettingStartedWizard) {
    const std::string source = outside / "report.docx";
    std::ofstream(source) << "text";
    auto delegate = Make({0, 1}, [](AppDelegateOptions& options) {
        // Copied out before the assignment below replaces it; the new callback calls the copy to
        // keep the other stubs.
        auto registerStubs = options.registerScreens;
        options.registerScreens = [registerStubs](const ShellServices& services) {
            registerStubs(services);
            // Added after the stubs, so it takes the place of the plain root they registered for
            // tab 0.
            services.factory->Add(ScreenKinds::TabRoot(0), [](const ScreenArgs&) {
                return std::make_unique<WizardRoot>();
            });
        };
    });
    ASSERT_TRUE(delegate->DidFinishLaunching({source}));
    NavigationStack* stack = delegate->RootViewController()->SelectedStack();
    ASSERT_EQ(stack->Depth(), 2u);
    EXPECT_NE(dynamic_cast<StubScreen*>(stack->Top()), nullptr);
    // Left up, the wizard would cover the document that was asked for.
    EXPECT_EQ(stack->Modal(), nullptr);

    // Without a file the wizard shows as ever.
    auto plain = Make({0, 1}, [](AppDelegateOptions& options) {
        auto registerStubs = options.registerScreens;
        options.registerScreens = [registerStubs](const ShellServices& services) {
            registerStubs(services);
            services.factory->Add(ScreenKinds::TabRoot(0), [](const ScreenArgs&) {
                return std::make_unique<WizardRoot>();
            });
        };
    });
    ASSERT_TRUE(plain->DidFinishLaunching());
    // The same setup without a file shows that the wizard really does come up at launch, so its
    // absence above is due to the file.
    EXPECT_NE(dynamic_cast<GettingStartedWizardViewController*>(
                  plain->RootViewController()->SelectedStack()->Modal()),
              nullptr);
}

TEST_F(AppDelegateTest, TheChosenDeviceGivesTheIdiomAndTheWindowsFirstSize) {
    struct Case {
        InterfaceIdiom idiom;
        int width, height;
        QSize window;
    };
    const Case cases[] = {
        {InterfaceIdiom::Tablet, 768, 1024, QSize(768, 1024)},
        {InterfaceIdiom::Phone, 320, 480, QSize(320, 480)},
        // No size: the default window.
        {InterfaceIdiom::Phone, 0, 0,
         QSize(OstraneAppDelegate::kWindowWidth, OstraneAppDelegate::kWindowHeight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Starts as the opposite of the expected answer, so the check at the end fails if the
        // registration never ran.
        bool tablet = c.idiom != InterfaceIdiom::Tablet;
        auto delegate = Make({0}, [&](AppDelegateOptions& options) {
            options.idiom = c.idiom;
            options.windowWidth = c.width;
            options.windowHeight = c.height;
            // The callback is wrapped to read the device while the screens are registered, which
            // happens during construction. The delegate is declared after the flag it refers to
            // and so goes before it.
            auto registerStubs = options.registerScreens;
            options.registerScreens = [registerStubs, &tablet](const ShellServices& services) {
                registerStubs(services);
                tablet = services.device->IsTablet();
            };
        });
        EXPECT_EQ(delegate->Window()->size(), c.window);
        EXPECT_EQ(tablet, c.idiom == InterfaceIdiom::Tablet);
    }
}

TEST_F(AppDelegateTest, SyncFromDeviceTimesOutAfterTenSeconds) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    // Drops the entries of the launch, so the list below holds only what the timeout causes.
    serverCalls.clear();
    delegate->SyncFromDeviceStarted();
    EXPECT_TRUE(delegate->SyncOverlayShown());
    EXPECT_EQ(delegate->SyncOverlayText(), "Searching for Desktop...");
    // One millisecond short of the ten seconds nothing has happened; the next step reaches 10000
    // and the wait ends.
    scheduler->Advance(9999);
    EXPECT_TRUE(alerts->Alerts().empty());
    scheduler->Advance(1);
    EXPECT_FALSE(delegate->SyncOverlayShown());
    // The timeout resets the server without naming a desktop and then stops its data timer.
    // Cancelling later ends with the same two calls after its own.
    EXPECT_EQ(serverCalls, (std::vector<std::string>{"reinit[]", "invalidate"}));
    ASSERT_EQ(alerts->Alerts().size(), 1u);
    EXPECT_EQ(alerts->Alerts()[0].request.message,
              "Synchronization timed out. Please ensure that Ostrane is open on your desktop and "
              "that the desktop is connected to the same WiFi network as your iPhone.");
    EXPECT_TRUE(alerts->Alerts()[0].request.title.empty());

    // A sync that starts in time stops the wait.
    alerts->Clear();
    delegate->SyncFromDeviceStarted();
    scheduler->Advance(5000);
    delegate->SyncStarted();
    EXPECT_EQ(delegate->SyncOverlayText(), "Syncing...");
    // With the 5000 before it this makes 25000, well past the limit, so an alert would have shown
    // if the start of the sync had left the timer running.
    scheduler->Advance(20000);
    EXPECT_TRUE(alerts->Alerts().empty());
    EXPECT_TRUE(delegate->SyncOverlayShown());

    // Cancel tells the server, then the overlay comes down.
    serverCalls.clear();
    delegate->CancelSync();
    EXPECT_EQ(serverCalls, (std::vector<std::string>{"cancel", "reinit[]", "invalidate"}));
    EXPECT_FALSE(delegate->SyncOverlayShown());
}

TEST_F(AppDelegateTest, CannotSyncNamesWhichSideIsOlder) {
    auto delegate = Make();
    // The argument says that the desktop is the newer side: true asks for an update here, false
    // for one on the desktop. No launch is needed for the alerts.
    delegate->CannotSync(true);
    delegate->CannotSync(false);
    ASSERT_EQ(alerts->Alerts().size(), 2u);
    EXPECT_EQ(alerts->Alerts()[0].request.message,
              "Unable to sync with a newer version of the desktop software.  Please check for an "
              "updated version of Ostrane for iPhone.");
    EXPECT_EQ(alerts->Alerts()[1].request.message,
              "Unable to sync with an older version of the desktop software.  Please use \"Check "
              "for Updates\" in Ostrane Desktop to get the latest version.");
    EXPECT_EQ(alerts->Alerts()[1].request.buttons, (std::vector<std::string>{"OK"}));
}

TEST_F(AppDelegateTest, LeavingCancelsRunningStoreSyncs) {
    auto delegate = Make();
    ASSERT_TRUE(delegate->DidFinishLaunching());
    // The launch has already made calls to both stores; clearing them leaves only those of the
    // teardown.
    online.calls.clear();
    cloud.calls.clear();
    cloud.syncing = true;
    delegate->DidEnterBackground();
    // The store without a running sync is asked but not told to cancel.
    EXPECT_TRUE(online.calls.empty());
    EXPECT_EQ(cloud.calls, (std::vector<std::string>{"cancel"}));
    delegate->WillTerminate(); // nothing left to tear down
    EXPECT_EQ(cloud.calls, (std::vector<std::string>{"cancel", "cancel"}));
}

// The file picker the delegate registers shows the desktop and account browsers, and never
// the pairing screen, with or without a paired desktop.
TEST_F(AppDelegateTest, FilePickerOpensTheDesktopAndAccountBrowsers) {
    auto delegate = Make();
    int pairingScreens = 0;
    // Takes the place of the real pairing screen and counts attempts to make it. It returns no
    // screen, so an attempt puts nothing on a stack but still shows in the count.
    delegate->Factory().Add(kPairingScreenKind, [&pairingScreens](const ScreenArgs&) {
        ++pairingScreens;
        return std::unique_ptr<Screen>();
    });
    // Gives null both for a screen that is no file browser and for an empty controller pointer, so
    // the casts on its result need no check of their own.
    auto shownAt = [](NavigationStack& stack, size_t at) -> FileBrowserViewController* {
        auto* page = dynamic_cast<FileBrowserScreen*>(stack.ScreenAt(at));
        return page != nullptr ? &page->Controller() : nullptr;
    };
    const ShellServices& services = delegate->Services();
    // The unpaired round has to come first: the second one adds a desktop to the preferences of
    // the same delegate, and nothing takes it out again.
    for (const std::string paired : {"", "D1"}) {
        SCOPED_TRACE(paired);
        if (!paired.empty()) {
            ASSERT_TRUE(services.preferences->AddDTAccountName(paired));
            // The desktop's details are stored under its own identifier as the key, beside the
            // list of paired identifiers written just before.
            services.defaults->Set(paired, PropertyValue(PropertyValue::Dict{
                                               {kPrefDesktopName, std::string("Office PC")}}));
            fs::create_directories(services.files->DesktopAccountsPath() + "/" + paired);
        }
        // Declared before the stack that is built on it, so it is destroyed after that stack.
        FixedDeviceProfile device;
        NavigationStack stack(device);
        stack.Push(delegate->Factory().Make(kFilePickerScreenKind, {}), false);
        auto* picker = dynamic_cast<FilePickerViewController*>(stack.Top());
        ASSERT_NE(picker, nullptr);
        picker->selectRow(FileSourcesPickerViewController::kDesktopFilesRow);
        ASSERT_EQ(stack.Depth(), 2u);
        auto* desktop = dynamic_cast<DesktopFileBrowserViewController*>(shownAt(stack, 1));
        ASSERT_NE(desktop, nullptr);
        // With no desktop paired the browser still opens, with an empty identifier, and no pairing
        // screen takes its place.
        EXPECT_EQ(desktop->desktopId(), paired);
        // The last use of this pointer: the next line takes the browser off the stack.
        desktop->JoinIndexing();
        stack.PopToRoot(false);
        picker->selectRow(FileSourcesPickerViewController::kOnlineFilesRow);
        ASSERT_EQ(stack.Depth(), 2u);
        EXPECT_NE(dynamic_cast<CloudAccountListViewController*>(shownAt(stack, 1)), nullptr);
    }
    EXPECT_EQ(pairingScreens, 0);
}

// The start holds its settings writes back (each is a file written, synced and renamed): until
// the hold ends the file keeps what it had, except that a change under a prefix the hold names
// (the documents' records, which a start after a crash looks for) is written at once, with
// everything else that waited. The end of the hold, or the store's end, writes the rest.
TEST(SettingsWriteHold, HeldWritesWaitButRecordsGoOutAtOnce) {
    testsupport::ScopedDir dir;
    const std::string ini = dir / "settings.ini";
    // The file itself (another store in this process would share the first one's cache).
    const auto onDisk = [&](const std::string& text) {
        // Reads the file anew at each call. One that does not exist yet gives an empty text, so
        // the answer is false and not an error. The stored values differ from one another, so an
        // older one cannot be mistaken for the one looked for.
        std::ifstream in(ini);
        std::stringstream all;
        all << in.rdbuf();
        return all.str().find(text) != std::string::npos;
    };
    const auto set = [](QSettingsUserDefaults& d, const char* key, const char* value) {
        // Every change is followed by a synchronise, which would normally write the file. During a
        // hold it still returns true although nothing has been written.
        d.Set(key, PropertyValue(std::string(value)));
        return d.Synchronize();
    };
    {
        QSettingsUserDefaults defaults(ini);
        // Keys are compared by their beginning, so "kRecord.doc" falls under this prefix and
        // "plain" does not.
        defaults.HoldWrites({"kRecord."});
        EXPECT_TRUE(set(defaults, "plain", "value-one"));
        EXPECT_FALSE(onDisk("value-one")) << "held back";
        EXPECT_TRUE(set(defaults, "kRecord.doc", "the-folder"));
        EXPECT_TRUE(onDisk("the-folder")) << "a record is written at once";
        EXPECT_TRUE(onDisk("value-one")) << "with what waited";
        // The record written just before did not end the hold: an ordinary change after it waits
        // again until the release.
        EXPECT_TRUE(set(defaults, "plain", "value-two"));
        EXPECT_FALSE(onDisk("value-two"));
        EXPECT_TRUE(defaults.ReleaseWrites());
        EXPECT_TRUE(onDisk("value-two")) << "the hold's end writes what is due";
        EXPECT_TRUE(set(defaults, "plain", "value-three"));
        EXPECT_TRUE(onDisk("value-three")) << "no hold: written at once";
        // A hold without prefixes has no exceptions. It is left open on purpose, so that the end
        // of the block, where the store is destroyed, has something to write.
        defaults.HoldWrites({});
        EXPECT_TRUE(set(defaults, "plain", "value-four"));
        EXPECT_FALSE(onDisk("value-four"));
    }
    EXPECT_TRUE(onDisk("value-four")) << "the store's end writes what is due";
}

} // namespace app_delegate_test
