/*
 * Runs the preferences and the device id against an in-memory defaults store, comparing what the
 * getters return with the raw values stored under each key. The fixture supplies a temporary
 * documents folder and a clock that the tests set by hand, so the dates in the recent list are
 * exact. Most changes go through the preferences object and are then read back from the store;
 * some tests write the store directly to create states the setters would not produce.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "appbase/console-log.h"
#include "appbase/device-id.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace preferences_test {

namespace fs = std::filesystem;

// Members are built in the order they are declared, and later ones use earlier ones: the documents
// path needs the folder, the file helper needs the path, and the preferences are given the store
// and the file helper. Keep that order when adding members.
class PreferencesTest : public ::testing::Test {
protected:
    testsupport::ScopedDir dir;
    std::string docs = dir / "Documents";
    MemoryUserDefaults defaults;
    FileUtils files{AppFolders::FromLocalFiles(docs)};
    double now = 1000;
    // The clock is a lambda that reads the member when called, so a test changes the time simply
    // by assigning to it.
    Preferences prefs{defaults, files, [this] { return now; }};

    std::string Doc(int i) { return docs + "/doc" + std::to_string(i) + ".doc"; }
    // Documents inside the local folder are keyed by a path relative to it, so document 3 is
    // listed as "../doc3.doc" and not by its absolute path.
    std::string Stored(int i) { return "../doc" + std::to_string(i) + ".doc"; }
    PropertyValue::Dict Recent() { return defaults.GetDict(kPrefRecentDocuments); }
    // Records the half-open range from..to and moves the clock on by 1 before each, so no two
    // entries share a date and the oldest is well defined. On a fresh fixture, Record(0, 25) gives
    // dates 1001 to 1025.
    void Record(int from, int to) {
        for (int i = from; i < to; ++i) {
            now += 1;
            prefs.AddRecentDocument(Doc(i));
        }
    }
};

TEST_F(PreferencesTest, FreshStoreReadsTheFallbacks) {
    EXPECT_TRUE(prefs.IsDefaultFormatBinary());
    EXPECT_TRUE(prefs.ShowGettingStartedWizard());
    EXPECT_FALSE(prefs.SampleDocumentsInstalled());
    EXPECT_EQ(prefs.EastAsianCharSet(), 0);
    EXPECT_FALSE(prefs.OpenPGWInEditMode());
    EXPECT_FALSE(prefs.ShouldCompressTables());
    EXPECT_TRUE(prefs.GetRecentDocumentList().IsNull());
    EXPECT_EQ(prefs.NumberOfDTAccounts(), 0u);
    EXPECT_EQ(prefs.NumberOfEASAccounts(), 0u);
    EXPECT_TRUE(defaults.Keys().empty()); // fallbacks are never written
}

TEST_F(PreferencesTest, BooleansAreStoredAsYesAndNoAndSynchronised) {
    struct Case {
        const char* key;
        std::function<void(bool)> set;
        std::function<bool()> get;
    } cases[] = {
        {kPrefDefaultToBinary, [&](bool v) { prefs.SetDefaultFormat(v); },
         [&] { return prefs.IsDefaultFormatBinary(); }},
        {kPrefSampleDocumentsInstalled, [&](bool v) { prefs.SetSampleDocumentsInstalled(v); },
         [&] { return prefs.SampleDocumentsInstalled(); }},
        {kPrefCompressTables, [&](bool v) { prefs.SetShouldCompressTables(v); },
         [&] { return prefs.ShouldCompressTables(); }},
        {kPrefOpenInEditMode, [&](bool v) { prefs.SetOpenPGWInEditMode(v); },
         [&] { return prefs.OpenPGWInEditMode(); }},
    };
    for (const auto& c : cases) {
        for (bool v : {false, true}) {
            // The sync count is taken before each write, so the check proves that one setter call
            // causes exactly one synchronisation.
            int syncs = defaults.SyncCount();
            c.set(v);
            // The raw value is compared as text, so storing a boolean here would fail even if the
            // getter still read it correctly.
            EXPECT_EQ(defaults.Get(c.key), PropertyValue(v ? "YES" : "NO")) << c.key;
            EXPECT_EQ(c.get(), v) << c.key;
            EXPECT_EQ(defaults.SyncCount(), syncs + 1) << c.key;
        }
    }
    prefs.UpdateShowGettingStartedWizard();
    EXPECT_EQ(defaults.Get(kPrefShowGettingStarted), PropertyValue("NO"));
    // The two unsynchronised writes.
    int syncs = defaults.SyncCount();
    // These two setters store their value without asking for a synchronisation, so the count must
    // stay where it was while the getters already see the new values.
    prefs.SetEastAsianCharSet(134);
    prefs.SetCurrentAccountId("77");
    EXPECT_EQ(defaults.SyncCount(), syncs);
    EXPECT_EQ(prefs.EastAsianCharSet(), 134);
    EXPECT_EQ(prefs.GetCurrentAccountId(), "77");
}

TEST_F(PreferencesTest, RecentListKeepsTwentyFiveAndReplacesTheOldestUnpinned) {
    Record(0, 25);
    ASSERT_EQ(Recent().size(), 25u);
    // Document 0 has date 1001 and would be the one replaced. With it pinned, the oldest unpinned
    // entry is document 1 with date 1002, and that one makes room for document 25.
    prefs.TogglePinRecentDocument(Doc(0)); // the oldest, pinned: it stays
    Record(25, 26);
    auto list = Recent();
    EXPECT_EQ(list.size(), 25u);
    EXPECT_TRUE(list.count(Stored(0)));
    EXPECT_FALSE(list.count(Stored(1))); // the oldest unpinned went
    EXPECT_TRUE(list.count(Stored(25)));
    EXPECT_EQ(list.at(Stored(25)).Find(kPrefRecentDate), PropertyValue::Date(now));
    EXPECT_EQ(list.at(Stored(25)).Find(kPrefRecentPinned), PropertyValue(false));
}

TEST_F(PreferencesTest, AllPinnedKeepsAllAndRerecordingKeepsThePin) {
    Record(0, 25);
    for (int i = 0; i < 25; ++i)
        prefs.TogglePinRecentDocument(Doc(i));
    // With all 25 entries pinned there is nothing to replace, so the new document is left out and
    // the list does not grow past its limit.
    Record(25, 26);
    EXPECT_EQ(Recent().size(), 25u);
    EXPECT_FALSE(Recent().count(Stored(25)));
    // A listed document recorded again keeps its pin and takes the new date, list full or not.
    now = 5000;
    prefs.AddRecentDocument(Doc(3));
    EXPECT_EQ(Recent().at(Stored(3)).Find(kPrefRecentPinned), PropertyValue(true));
    EXPECT_EQ(Recent().at(Stored(3)).Find(kPrefRecentDate), PropertyValue::Date(5000));
    // Toggling a document that is not listed changes nothing.
    auto before = Recent();
    prefs.TogglePinRecentDocument(Doc(99));
    EXPECT_EQ(Recent(), before);
}

TEST_F(PreferencesTest, ReadingDropsFilesThatAreGoneOrEmpty) {
    fs::create_directories(docs);
    for (int i = 0; i < 3; ++i)
        testsupport::WriteAll(Doc(i), std::string("x"));
    // Recording does not check that the file exists, so all four paths are listed. The read then
    // drops document 1 as empty and documents 2 and 3 as absent, which leaves document 0.
    Record(0, 4);                                 // doc3 never existed
    testsupport::WriteAll(Doc(1), std::string()); // truncated to 0 bytes
    fs::remove(Doc(2));
    PropertyValue list = prefs.GetRecentDocumentList();
    EXPECT_EQ(list.AsDict().size(), 1u);
    EXPECT_TRUE(list.AsDict().count(Stored(0)));
    // Reading has a side effect: the shortened list is written back to the store, not just
    // returned.
    EXPECT_EQ(Recent().size(), 1u); // the pruned list is stored
    prefs.RemoveRecentDocumentByPath(Doc(0));
    EXPECT_TRUE(Recent().empty());
    // Removing the last entry may leave an empty dictionary behind, but clearing removes the key
    // itself.
    prefs.ClearRecentDocuments();
    EXPECT_FALSE(defaults.Has(kPrefRecentDocuments));
}

TEST_F(PreferencesTest, PathThatIsNotUtf8IsNeverStored) {
    // The byte 0xFF never occurs in valid UTF-8, so this path cannot be kept as text. The call
    // must leave the store without even an empty list.
    prefs.AddRecentDocument(docs + "/bad\xFF.doc");
    EXPECT_FALSE(defaults.Has(kPrefRecentDocuments));
}

// Run again under ThreadSanitizer (tools/test.sh).
class PreferencesThreads : public PreferencesTest {};

TEST_F(PreferencesThreads, TwoDocumentsRecordedAtOnceAreBothKept) {
    // Without one lock around read, change and write, one thread's entry is lost now and
    // then: run it many times.
    for (int round = 0; round < 200; ++round) {
        prefs.ClearRecentDocuments();
        // 23 entries plus one from each thread make exactly 25, the list's limit, so nothing is
        // replaced and a size of 24 can only mean a lost entry. Clearing at the start of each
        // round keeps that sum right.
        Record(0, 23);
        std::thread a([&] { prefs.AddRecentDocument(docs + "/a.doc"); });
        std::thread b([&] { prefs.AddRecentDocument(docs + "/b.doc"); });
        a.join();
        b.join();
        ASSERT_EQ(Recent().size(), 25u) << "round " << round;
    }
}

TEST_F(PreferencesTest, DesktopIdsThatCannotBeKeysOrFoldersAreRefused) {
    // A desktop id serves as a key in the defaults store and as a folder name. Empty and dot
    // names, names with either slash and bytes that are not UTF-8 are refused, and so are names
    // that the application's own settings use as keys, since a desktop's dictionary would
    // overwrite them.
    const char* refused[] = {"",
                             ".",
                             "..",
                             "a/b",
                             "a\\b",
                             "/",
                             "DT_AccountList",
                             "Common_DefaultToBinary",
                             "kOSTXStoredTabInformation",
                             "kFileUtilsDidTransitionLocalFiles",
                             "EAS_AccountList",
                             "bad\xFF"};
    for (const char* id : refused) {
        EXPECT_FALSE(prefs.AddDTAccountName(id)) << id;
    }
    // A refused id must not create the list either, not even an empty one.
    EXPECT_FALSE(defaults.Has(kPrefDesktopList));
    EXPECT_TRUE(prefs.AddDTAccountName("D1"));
    EXPECT_TRUE(prefs.AddDTAccountName("D2"));
    EXPECT_FALSE(prefs.AddDTAccountName("D1")); // already paired
    EXPECT_EQ(prefs.GetDTAccountNames(), PropertyValue(PropertyValue::Array{"D1", "D2"}));
    // A mail account's key is not a desktop's either.
    std::string mail = prefs.CreateNewEASAccountID();
    // Mail accounts keep their dictionaries in the same store under their ids, so a generated mail
    // id is taken as well.
    EXPECT_FALSE(prefs.AddDTAccountName(mail));
}

TEST_F(PreferencesTest, DesktopLookups) {
    prefs.AddDTAccountName("D1");
    prefs.AddDTAccountName("D2");
    // Pairing adds only the id to the list. The dictionary with the display name is written
    // separately, here for D2 alone, so that D1 shows a listed desktop without one.
    defaults.Set(
        "D2", PropertyValue::Dict{{kPrefDesktopName, "Office PC"}, {kPrefDesktopIdentifier, "D2"}});
    EXPECT_TRUE(prefs.GetDTAccountByIndex(0).IsNull()); // listed, no dictionary
    EXPECT_EQ(prefs.GetDTAccountByIndex(1).Find(kPrefDesktopName), PropertyValue("Office PC"));
    EXPECT_TRUE(prefs.GetDTAccountByIndex(2).IsNull());
    bool found = false;
    EXPECT_EQ(prefs.GetDTAccountNameFromId("D2", &found), "Office PC");
    EXPECT_TRUE(found);
    EXPECT_TRUE(prefs.IsPathComponentDTId("D2"));
    // Being listed is not enough: D1 has no dictionary, so it does not count as a desktop folder,
    // although the account itself exists. D2 fails the same check after removal because it is no
    // longer listed, although its dictionary remains.
    EXPECT_FALSE(prefs.IsPathComponentDTId("D1"));
    EXPECT_TRUE(prefs.DoesDTAccountExist("D1"));
    EXPECT_TRUE(prefs.RemoveDTAccount(1));
    EXPECT_FALSE(prefs.DoesDTAccountExist("D2"));
    EXPECT_FALSE(prefs.IsPathComponentDTId("D2")); // unlisted
    EXPECT_TRUE(defaults.Has("D2"));               // its dictionary stays
    // An index past the end returns false and leaves the list alone.
    EXPECT_FALSE(prefs.RemoveDTAccount(5));
    EXPECT_EQ(prefs.NumberOfDTAccounts(), 1u);
}

TEST_F(PreferencesTest, BrowserLocationsByPathWithPrefixRemoval) {
    prefs.StoreFileBrowserLocation("/d/A", 1, 2, false);
    prefs.StoreFileBrowserLocation("/d/A/Sub", 3, 4.5, false);
    prefs.StoreFileBrowserLocation("/d/B", 5, 6, false);
    prefs.StoreFileBrowserLocation("/d/AB", 11, 12, false);
    // The last argument picks one of two separate stores, so the same folder can hold a browsing
    // position and another for saving.
    prefs.StoreFileBrowserLocation("/d/A", 7, 8, true);
    prefs.StoreFileBrowserLocation("/d/C", 9, 10, true);
    double x = -1, y = -1;
    prefs.GetFileBrowserLocation("/d/A/Sub", false, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4.5);
    // A position is stored as text in the form "{x, y}", keyed by folder path.
    EXPECT_EQ(defaults.Get(kPrefFileBrowserLocations).Find("/d/B"), PropertyValue("{5, 6}"));
    // Removal covers the folder and what lies below it, in both stores. "/d/A" and "/d/A/Sub" go,
    // while "/d/AB" stays because the match must end at a path separator. That leaves two of four
    // browsing entries and one of two for saving.
    prefs.RemoveFileBrowserLocation("/d/A");
    EXPECT_EQ(defaults.GetDict(kPrefFileBrowserLocations).size(), 2u); // "/d/B", "/d/AB"
    EXPECT_TRUE(defaults.GetDict(kPrefFileBrowserLocations).count("/d/AB"));
    EXPECT_EQ(defaults.GetDict(kPrefFileBrowserLocationsForSaveAs).size(), 1u);
    prefs.GetFileBrowserLocation("/d/A", true, &x, &y);
    // A folder without an entry sets both outputs to 0 instead of leaving the caller's earlier
    // values in place.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    prefs.GetFileBrowserLocation("/d/C", true, &x, &y);
    EXPECT_EQ(x, 9);
}

TEST_F(PreferencesTest, MailAccounts) {
    std::string a = prefs.CreateNewEASAccountID();
    std::string b = prefs.CreateNewEASAccountID();
    EXPECT_NE(a, b);
    EXPECT_EQ(prefs.GetIndexFromEasAccountId(b), 1);
    EXPECT_EQ(prefs.GetIndexFromEasAccountId("nope"), -1);
    // Starts as true so that the check below proves the lookup writes false for an index past the
    // end.
    bool found = true;
    EXPECT_EQ(prefs.GetEASAccountIDByIndex(2, &found), "");
    EXPECT_FALSE(found);

    // Active only where the account's dictionary exists.
    prefs.SetIsEASAccountActive(true, a);
    // The setting is dropped without an error while the account has no dictionary, so it has to be
    // made again after the outbox count has created one.
    EXPECT_FALSE(prefs.IsEASAccountActiveForAccount(a));
    prefs.SetNumberOfOutboxItems(0x01020304, a); // makes the dictionary
    // The count is stored as four raw bytes with the lowest first, so 0x01020304 becomes 04 03 02
    // 01.
    EXPECT_EQ(defaults.Get(a).Find(kPrefMailOutboxCount),
              PropertyValue::Data(std::string("\x04\x03\x02\x01", 4)));
    prefs.SetIsEASAccountActive(true, a);
    EXPECT_TRUE(prefs.IsEASAccountActiveForAccount(a));
    EXPECT_EQ(prefs.NumberOfOutboxItemsForAccount(a), 0x01020304u);
    // Counts that are not 4 bytes read 0.
    for (const std::string& bytes :
         {std::string("\x01\x02\x03", 3), std::string(5, '\x01'), std::string()}) {
        // Lengths of 3, 5 and 0 are tried, so both too few and too many bytes must give 0 and not
        // a partly read number.
        defaults.Set(b, PropertyValue::Dict{{kPrefMailOutboxCount, PropertyValue::Data(bytes)}});
        EXPECT_EQ(prefs.NumberOfOutboxItemsForAccount(b), 0u) << bytes.size();
    }
    // The value has the right size in mind but the wrong kind: a plain number in place of raw
    // bytes also reads as 0.
    defaults.Set(b, PropertyValue::Dict{{kPrefMailOutboxCount, 4}});
    EXPECT_EQ(prefs.NumberOfOutboxItemsForAccount(b), 0u);

    EXPECT_TRUE(prefs.RemoveEASAccount(a));
    // Removing a mail account deletes its dictionary too, whereas removing a desktop leaves the
    // dictionary in place.
    EXPECT_FALSE(defaults.Has(a));
    EXPECT_FALSE(prefs.RemoveEASAccount(a));

    EXPECT_TRUE(prefs.AddEASAccountDescription("Work"));
    EXPECT_FALSE(prefs.AddEASAccountDescription("Work"));
    EXPECT_EQ(defaults.Get(kPrefMailShowAll), PropertyValue(false)); // a boolean number
    EXPECT_TRUE(prefs.SetEASAccountDescriptionAtIndex(0, "Home"));
    EXPECT_FALSE(prefs.SetEASAccountDescriptionAtIndex(1, "X"));
    EXPECT_EQ(prefs.GetEASAccountDescriptionByIndex(0), "Home");
    EXPECT_TRUE(prefs.DoesEASAccountDescriptionExist("Home"));
    prefs.SetShowAllEmails(true);
    EXPECT_TRUE(prefs.ShowAllEmails());
    EXPECT_FALSE(prefs.HasShownFirstTimeEmailAlert());
    prefs.UpdateHasShownFirstTimeEmailAlert();
    // This flag is stored as the text YES, while the one for showing all mail is a real boolean,
    // so the two are not interchangeable in the store.
    EXPECT_EQ(defaults.Get(kPrefMailFirstAlertShown), PropertyValue("YES"));
}

TEST_F(PreferencesTest, DumpLogsEveryStoredKey) {
    prefs.SetDefaultFormat(false);
    prefs.SetEastAsianCharSet(2);
    ConsoleCapture capture;
    prefs.DumpAllDictionaryInConsole();
    // Only stored keys are logged. The registered fallbacks do not appear, although the getters
    // would return them.
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"Key: Common_DefaultToBinary for value: NO",
                                        "Key: FontManagerDefaultAsianCharSet for value: 2"}));
}

TEST(DeviceId, RandomOncePerHomeThenKept) {
    MemoryUserDefaults home1;
    MemoryUserDefaults home2;
    std::string id = UniqueDeviceId(home1);
    ASSERT_GT(id.size(), 3u);
    EXPECT_EQ(id.substr(id.size() - 3), "-01");
    EXPECT_EQ(UniqueDeviceId(home1), id);
    // The store holds the random part alone; the "-01" ending is added each time the id is read.
    // Storing the full id would make the ending appear twice on the next call.
    EXPECT_EQ(home1.GetString(kPrefDeviceIdentifier) + "-01", id);
    EXPECT_NE(UniqueDeviceId(home2), id);
}

} // namespace preferences_test
