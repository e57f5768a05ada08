// Storing a paired desktop: the list, its settings, its folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "appbase/property-value.h"
#include "appbase/user-defaults.h"
#include "sync/desktop/paired-desktops.h"

namespace {

namespace fs = std::filesystem;

// A temporary root with a Documents folder, removed with its contents on destruction. Tests
// declare it first, so it is destroyed after the objects that work on its paths.
struct Home {
    Home() {
        char pattern[] = "/tmp/sync-paired-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root + "/Documents/.hidden");
    }
    ~Home() { fs::remove_all(root); }
    std::string root;
};

TEST(PairedDesktops, StoresListSettingsAndFolderOnce) {
    Home home;
    AppFolders folders = AppFolders::FromLocalFiles(home.root + "/Documents");
    FileUtils files(folders);
    MemoryUserDefaults defaults;
    // An entry already in the desktop's settings stays.
    defaults.Set("DESK-1", PropertyValue(PropertyValue::Dict{{"kept", PropertyValue(std::string("yes"))}}));
    Preferences preferences(defaults, files);

    // Settings are stored under the desktop's id as the key. They are merged into the dictionary
    // already there, which is why the entry "kept" is still present below.
    ASSERT_EQ(StorePairedDesktop(preferences, defaults, files, "Ana's PC", "DESK-1"),
              PairedDesktopResult::kStored);
    EXPECT_TRUE(preferences.DoesDTAccountExist("DESK-1"));
    const PropertyValue settings = defaults.Get("DESK-1");
    ASSERT_TRUE(settings.IsDict());
    EXPECT_EQ(settings.AsDict().at("DT_Name").AsString(), "Ana's PC");
    EXPECT_EQ(settings.AsDict().at("DT_Identifier").AsString(), "DESK-1");
    EXPECT_EQ(settings.AsDict().at("kept").AsString(), "yes");
    const std::string folder = files.DesktopAccountsPath() + "/DESK-1";
    EXPECT_TRUE(fs::is_directory(folder));

    // The same id again: nothing changes, and the folder's contents stay.
    std::ofstream(folder + "/a.doc") << "x";
    // The second call brings another name, so an overwrite would show as "Other" in DT_Name.
    EXPECT_EQ(StorePairedDesktop(preferences, defaults, files, "Other", "DESK-1"),
              PairedDesktopResult::kAlreadyPaired);
    EXPECT_EQ(defaults.Get("DESK-1").AsDict().at("DT_Name").AsString(), "Ana's PC");
    EXPECT_TRUE(fs::exists(folder + "/a.doc"));
}

TEST(PairedDesktops, IdsThatCannotNameAFolderAreRefused) {
    Home home;
    FileUtils files(AppFolders::FromLocalFiles(home.root + "/Documents"));
    MemoryUserDefaults defaults;
    Preferences preferences(defaults, files);
    // Most of these would escape the accounts folder, nest inside it or be hidden. DT_AccountList
    // could name a folder, but an id is also a key in the user defaults, and this one is refused
    // as well.
    for (const char* id : {"", "..", "../escape", "a/b", ".hidden", "a\\b", "DT_AccountList"}) {
        EXPECT_EQ(StorePairedDesktop(preferences, defaults, files, "n", id),
                  PairedDesktopResult::kRefused)
            << id;
    }
    // A refusal must come before anything is stored or created: no account is counted, and even
    // the parent folder of the desktops' folders has not been made.
    EXPECT_EQ(preferences.NumberOfDTAccounts(), 0u);
    EXPECT_FALSE(fs::exists(home.root + "/escape"));
    EXPECT_FALSE(fs::exists(files.DesktopAccountsPath()));
}

} // namespace
