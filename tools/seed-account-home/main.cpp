// seed-account-home HOME: fills the home with an online-documents account and an iDisk account,
// each holding a few records (a refused file, an editable starred one, an owner with a mail
// address), so that `ostrane --home HOME` shows the account screens and the synchronised
// documents' details with something in them. For looking at those screens by hand (under Xvfb);
// nothing is sent anywhere.
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/net/credential-store.h"
#include "sync/online/gd-database.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Returns 1 so that main can end with "return Fail(...)"; wrong usage exits with 2 instead, which
// lets a script tell the two apart.
int Fail(const char* what) {
    std::fprintf(stderr, "seed-account-home: %s\n", what);
    return 1;
}

// Builds the account, its password, two owners and three files through one database object, and
// writes them with the single save at the end. False means some step failed; the caller prints the
// message.
bool SeedOnlineDocuments(FileUtils& files, IUserDefaults& defaults, IScheduler& scheduler,
                         CredentialStore& credentials) {
    GDDatabaseServices services;
    services.files = &files;
    services.defaults = &defaults;
    services.scheduler = &scheduler;
    services.credentials = &credentials;
    auto online = GDSqlDatabase::Open(services);
    if (!online)
        return false;
    auto account = online->createAccount("alice@example.com");
    if (!account || !online->setPassword(*account, "pw"))
        return false;
    auto ann = online->createOwner("ann@example.com", "Ann Owner");
    auto bob = online->createOwner("bob@example.com", "Bob Other");
    // The table is read by the loop below, where refused becomes cannotBeSynced. The rows differ
    // on purpose: doc2 is refused and not editable, while doc3 is refused yet editable.
    const struct {
        const char* id;
        const char* title;
        int type;
        bool refused, editable, starred;
        GDOwnerRef owner;
    } docs[] = {
        {"doc1", "Quarterly Plan", kGDFileWordProcessing, false, true, true, ann},
        {"doc2", "Team Budget", kGDFileSpreadsheet, true, false, false, bob},
        {"doc3", "Archive", kGDFileOther, true, true, false, ann},
    };
    for (const auto& d : docs) {
        auto file = online->createFile(account);
        file->contentId = d.id;
        file->title = d.title;
        file->type = d.type;
        file->cannotBeSynced = d.refused;
        file->editable = d.editable;
        file->starred = d.starred;
        file->owner = d.owner;
        file->modifiedDate = std::chrono::system_clock::now();
        // Of the three rows only doc3 has this type, so it alone gets an extension.
        if (d.type == kGDFileOther)
            file->extension = "zip";
    }
    // save() hands back an error object, so a null result is the success case.
    return online->save() == nullptr;
}

bool SeedCloudStorage(FileUtils& files, IUserDefaults& defaults, IScheduler& scheduler,
                      CredentialStore& credentials) {
    // Declared before the database because services keeps a plain pointer to it: locals are
    // destroyed in reverse order, so the factory outlives cloud.
    CSProviderFactory providers;
    CSDatabaseServices services;
    services.files = &files;
    services.defaults = &defaults;
    services.scheduler = &scheduler;
    services.providers = &providers;
    auto cloud = CSSqlDatabase::Open(services);
    if (!cloud)
        return false;
    auto erin = cloud->createAccount("erin", kCSAccountIDisk);
    if (!erin)
        return false;
    erin->setAttribute(kCSWebDAVRootFolderKey, std::string("/erin"));
    erin->setAttribute(kCSWebDAVLoginUsernameKey, std::string("erin"));
    // The services above are given no credential store, so the password is saved here directly,
    // under the account type and the same user name as the login attribute.
    if (credentials.Save(kCSAccountIDisk, "erin", "pw") != 0)
        return false;
    auto owner = cloud->createOwner(erin, "bo", "Bo Smith");
    owner->email = "bo@example.com";
    // Unlike the owner, the file is made by hand, so it belongs to no account until insertObject
    // below ties it to erin.
    auto budget = std::make_shared<CSFile>();
    budget->name = "Budget.xls";
    budget->lastError = kCSErrorNoPermission;
    budget->owner = owner;
    budget->itemId = "f1";
    budget->size = 48213;
    budget->modifiedDate = std::chrono::system_clock::now();
    cloud->insertObject(erin, budget);
    return cloud->save() == nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed-account-home HOME\n");
        return 2;
    }
    AppHome home;
    // The || stops at the first failure, so a home that cannot be resolved is never prepared.
    if (ResolveAppHome(argv[1], &home) != 0 || PrepareAppHome(home) != 0)
        return Fail("cannot use that home");
    FileUtils files(AppFolders::FromHome(home));
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    // Both seeding calls borrow this store by reference, so it has to live until main returns.
    std::unique_ptr<CredentialStore> credentials = OpenCredentialStore(home.root + "/credentials");
    if (credentials == nullptr)
        return Fail("cannot open the home's credential store");
    if (!SeedOnlineDocuments(files, defaults, scheduler, *credentials))
        return Fail("cannot write the online-documents account");
    // The online account is already saved by now, so a failure here leaves a home with that
    // account only.
    if (!SeedCloudStorage(files, defaults, scheduler, *credentials))
        return Fail("cannot write the iDisk account");
    std::printf("seeded %s\n", home.root.c_str());
    return 0;
}
