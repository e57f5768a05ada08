/*
 * Checks how folders of cloud and online accounts are worded for the user, and which of them Save
 * As accepts as a target. The fixture fills two fake stores with accounts and folders and
 * registers them in one `AccountStores`; the tests hand that registry to the Save As screen and to
 * the details' path delegate. Both then turn paths on disk into display text built from account
 * and folder names. The second test repeats one path without usable stores, where it has to read
 * as a plain folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/store-registry.h"
#include "appbase/user-defaults.h"
#include "app/files/file-screens.h"
#include "app/files/save-as-screen.h"
#include "app/ui/document-detail-screen.h"
#include "fake-stores.h"
#include "qt-test-env.h"
#include "testsupport/scoped-dir.h"

namespace store_locations_test {

class NoProvider : public SaveAsFileInfoProvider {
public:
    bool getNewDocument() override { return false; }
    std::string GetExtensionString() override { return "doc"; }
};

class NoHandler : public SaveAsEventHandler {
public:
    void saveAsViewDismissed(const std::string&, bool) override {}
};

// A cloud account of each kind that matters and an online account with nested folders.
class StoreLocations : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        std::filesystem::create_directories(files.LocalFilesPath());
        auto work = cloud.AddFolder(dropbox, nullptr, "Work");
        auto locked = cloud.AddFolder(dropbox, work, "Locked");
        // Without permissions the folder can't be saved into, so Save As falls back to the local
        // files; the details still show the path of the file inside it.
        locked->permissions = 0;
        cloud.AddFile(dropbox, locked, "memo.doc");
        cloud.AddFolder(publicDisk, nullptr, "Shared");
        // The last argument is the id that stands in the path on disk: Q3 lies inside Projects,
        // yet its path is gdocs/bob/p2, with no trace of p1.
        auto projects = online.AddFolder(bob, nullptr, "Projects", "p1");
        online.AddFolder(bob, projects, "Q3", "p2");
        // The registry holds plain pointers to the fixture's members, so it is usable only while
        // they live.
        stores.cloud = &cloud;
        stores.cloudUtils = &cloudUtils;
        stores.online = &online;
        stores.onlineUtils = &onlineUtils;
    }
    // `rest` starts with a slash, or is empty for the account's own root.
    std::string Cloud(const CSAccountRef& account, const std::string& rest) const {
        return cloudUtils.baseFilePathForAccount(*account) + rest;
    }

    // The order of these members matters: each initializer uses ones declared above it, as `files`
    // does `dir` and `dropbox` does `cloud`.
    testsupport::ScopedDir dir;
    FileUtils files{AppFolders::FromLocalFiles(dir / "Documents")};
    MemoryUserDefaults defaults;
    ManualScheduler clock;
    FakeCloudStore cloud{clock};
    FakeOnlineStore online{clock};
    CSUtils cloudUtils{cloud, files, defaults};
    GoogleDocsUtils onlineUtils{online, files, defaults};
    CSAccountRef dropbox = cloud.AddAccount("ann", kCSAccountDropbox);
    CSAccountRef publicDisk = cloud.AddAccount("pub", kCSAccountPublicIDisk);
    GoogleDocsAccountRef bob = online.AddAccount("bob");
    AccountStores stores;
    RecordingAlerts alerts;
};

TEST_F(StoreLocations, SaveAsShowsStoreFoldersAndFallsBackFromOnesThatCannotBeWritten) {
    FileScreenServices fileServices;
    fileServices.files = &files;
    fileServices.alerts = &alerts;
    fileServices.stores = &stores;
    NoProvider provider;
    NoHandler handler;
    SaveAsViewController screen(files.LocalFilesPath() + "/a.doc", &provider, &handler,
                                SaveAsServicesFrom(fileServices));
    const std::string gdocs = files.UserDocumentsPath() + "/gdocs/bob";
    struct Case {
        std::string folder;
        std::string path; // where the document would be saved
        std::string display;
    };
    const Case cases[] = {
        {gdocs + "/p2", gdocs + "/p2", "/Google Docs/bob/Projects/Q3"},
        {gdocs, gdocs, "/Google Docs/bob"},
        {Cloud(dropbox, "/Work"), Cloud(dropbox, "/Work"), "/Dropbox/ann/Work"},
        {Cloud(dropbox, ""), Cloud(dropbox, ""), "/Dropbox/ann"},
        // A read-only folder and any folder of a public iDisk account: the local files.
        {Cloud(dropbox, "/Work/Locked"), files.LocalFilesPath(), "/Local Files/"},
        {Cloud(publicDisk, "/Shared"), files.LocalFilesPath(), "/Local Files/"},
        {Cloud(publicDisk, ""), files.LocalFilesPath(), "/Local Files/"},
        // Only paths inside the stores' folders are theirs.
        {files.UserDocumentsPath() + "/gdocs2/bob", files.UserDocumentsPath() + "/gdocs2/bob",
         "/Local Files/"},
    };
    // One screen goes through all the cases, so each update also has to replace what the case
    // before left behind.
    for (const Case& c : cases) {
        screen.updateLocationForPath(c.folder);
        // The path is what tells the last case from a fallback: gdocs2/bob keeps its own path
        // though it displays as local files too.
        EXPECT_EQ(screen.locationPath(), c.path) << c.folder;
        EXPECT_EQ(screen.locationDisplay(), c.display) << c.folder;
    }
}

TEST_F(StoreLocations, DetailsShowWhereInTheStoresAFileLies) {
    DocumentDetailServices details;
    details.files = &files;
    SetStoreLocations(details, &stores);
    BasicFilePathDelegate basic(details);
    const std::string gdocs = files.UserDocumentsPath() + "/gdocs/bob";
    // For an online file the text ends at its folder, while the cloud file below keeps its own
    // name.
    EXPECT_EQ(basic.fileDisplayablePath(gdocs + "/p2/Plan.doc"), "/Google Docs/bob/Projects/Q3");
    EXPECT_EQ(basic.fileDisplayablePath(Cloud(dropbox, "/Work/Locked/memo.doc")),
              "/Dropbox/ann/Work/Locked/memo.doc");
    EXPECT_EQ(basic.fileDisplayablePath(files.LocalFilesPath() + "/Work/a.doc"),
              "Local Files/Work/");

    // Without registered stores the same paths are plain folders.
    DocumentDetailServices bare;
    bare.files = &files;
    SetStoreLocations(bare, nullptr);
    BasicFilePathDelegate plain(bare);
    EXPECT_EQ(plain.fileDisplayablePath(gdocs + "/p2/Plan.doc"), "/gdocs/bob/p2/");
    // A registry in which no store was set has to give the same result as a null one: p2 stays p2
    // and isn't resolved to Projects/Q3.
    AccountStores none;
    SetStoreLocations(bare, &none);
    BasicFilePathDelegate empty(bare);
    EXPECT_EQ(empty.fileDisplayablePath(gdocs + "/p2/Plan.doc"), "/gdocs/bob/p2/");
}

} // namespace store_locations_test
