// ostsync cloud: the cloud store without a window. Accounts, a synchronisation, a folder's
// records, a download, the cache and the sync log of one home; ACCOUNT is TYPE:USER.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "app/sync/accounts/cs-account-preferences.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-scheduler.h"
#include "console-screen.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-logger.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/cloud/providers/cs-cloud-setup.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"

namespace {

// Runs one command on a home's cloud store and gives the outcome as the exit code: 0 when done, 1
// on a failure, 2 for arguments it cannot use. RunCloud takes off the home option, prepares the
// home, opens the store and then tries the commands in turn; listing and adding come first, since
// they name no existing account. A synchronisation or download hands a Reporter to the store and
// waits on the event loop for its final report. Adding by type and user alone drives the settings
// screen's controller instead, whose first alert ends the wait. Progress texts and error
// descriptions pass through RedactText before they are printed.
int CloudUsage() {
    std::fprintf(stderr,
                 "usage: ostsync cloud [--home DIR] accounts\n"
                 "       ostsync cloud [--home DIR] add TYPE USER   (password on standard "
                 "input; checked\n"
                 "           and synchronised once as the account settings screen does)\n"
                 "       ostsync cloud [--home DIR] add idisk|public-idisk USER --server URL "
                 "--root PATH\n"
                 "           --login NAME   (a WebDAV account saved as given, unchecked)\n"
                 "       ostsync cloud [--home DIR] rm ACCOUNT\n"
                 "       ostsync cloud [--home DIR] sync ACCOUNT [--folder ID | --full]\n"
                 "       ostsync cloud [--home DIR] ls ACCOUNT [FOLDER-ID]\n"
                 "       ostsync cloud [--home DIR] get ACCOUNT FILE-ID\n"
                 "       ostsync cloud [--home DIR] cache ACCOUNT [--clear | --remove FILE-ID]\n"
                 "       ostsync cloud [--home DIR] log ACCOUNT\n"
                 "       ostsync cloud [--home DIR] saved ACCOUNT CACHE-PATH   (a document saved "
                 "there)\n"
                 "TYPE is box, dropbox, idisk, public-idisk, sugarsync or its number 0 to 4;\n"
                 "ACCOUNT is TYPE:USER (types 2 and 3 are WebDAV)\n");
    return 2;
}

/// Waits on the event loop for the store's final report, printing its progress.
class Reporter : public CSDatabaseDelegate {
public:
    void databaseSyncUpdate(CSDatabase&, const std::string& text, int percent) override {
        Print(text, percent);
    }
    // The results may be null, for instance beside an error, and the counts then stay 0. Only the
    // list sizes are kept, as the summary line needs no more.
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr& e,
                                 const std::shared_ptr<const CSSyncResults>& results) override {
        error = e;
        if (results) {
            conflicts = results->conflictFiles.size();
            permission = results->permissionFiles.size();
            size = results->sizeFiles.size();
        }
        // Setting done matters as much as quitting: quit() does nothing while no loop runs, so a
        // report that arrives inside the starting call would be lost, and the caller would wait in
        // exec() for one that has already passed.
        done = true;
        QCoreApplication::quit();
    }
    void databaseDownloadUpdate(CSDatabase&, const std::string& text, int percent) override {
        Print(text, percent);
    }
    // Ends the wait the same way as a synchronisation's report and fills the same fields, so one
    // Reporter serves one operation.
    void databaseDidFinishDownloadingFile(CSDatabase&, const StoreErrorPtr& e) override {
        error = e;
        done = true;
        QCoreApplication::quit();
    }

    bool done = false;
    // Null after a report means success; RunCloud reads it only once done is set or the loop has
    // ended.
    StoreErrorPtr error;
    size_t conflicts = 0, permission = 0, size = 0;

private:
    // A negative percent leaves the number off: a text with 40 prints as "text 40%", with -1 as
    // "text" alone.
    static void Print(const std::string& text, int percent) {
        if (percent >= 0)
            std::printf("%s %d%%\n", RedactText(text).c_str(), percent);
        else
            std::printf("%s\n", RedactText(text).c_str());
        // Standard output into a pipe or file is buffered in blocks, so without the flush progress
        // would show up late and in lumps.
        std::fflush(stdout);
    }
};

/// An account type by name or number; -1 for neither.
int AccountTypeNamed(const std::string& text) {
    const struct {
        const char* name;
        int type;
    } kTypes[] = {{"box", kCSAccountBox},
                  {"dropbox", kCSAccountDropbox},
                  {"idisk", kCSAccountIDisk},
                  {"public-idisk", kCSAccountPublicIDisk},
                  {"sugarsync", kCSAccountSugarSync}};
    // Names match whole and in lower case only; "Box" falls through to the number parse and ends
    // as -1.
    for (const auto& t : kTypes) {
        if (text == t.name)
            return t.type;
    }
    int type = -1;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that is
    // no digit, so comparing stop with end refuses "3x", where it stops before the x. Empty text
    // gives an error code, which makes ":user" an unknown type.
    const auto [stop, ec] = std::from_chars(text.data(), end, type);
    // The range test leans on box and sugarsync being the lowest and highest type numbers; a type
    // numbered outside them would need it widened.
    if (ec != std::errc() || stop != end || type < kCSAccountBox || type > kCSAccountSugarSync)
        return -1;
    return type;
}

/// TYPE:USER, TYPE by name or number.
bool ParseAccount(const std::string& text, int* type, std::string* user) {
    // The first colon splits, so a user name may hold colons itself: "box:a:b" is type box, user
    // "a:b".
    const size_t colon = text.find(':');
    // The second test refuses an empty user: in "box:" the colon is at 3 and the size is 4.
    if (colon == std::string::npos || colon + 1 == text.size())
        return false;
    // The type is settled before either output is written, so a refused text leaves both the
    // caller's variables as they were.
    const int named = AccountTypeNamed(text.substr(0, colon));
    if (named < 0)
        return false;
    *type = named;
    user->assign(text.substr(colon + 1));
    return true;
}

// Returns 1 so that a caller can report and leave in one statement. A null error prints as
// "unknown" with an empty domain and code 0. The redacted text is a temporary, which lives until
// the fprintf call has finished.
int Failed(const char* what, const StoreErrorPtr& error) {
    std::fprintf(stderr, "ostsync: %s failed: %s (%s %lld)\n", what,
                 error ? RedactText(error->description).c_str() : "unknown",
                 error ? error->domain.c_str() : "", error ? (long long)error->code : 0LL);
    return 1;
}

/// A provider's login as the settings screen runs its check: started with the fields' texts,
/// stopped by destroying it.
class ProviderCheck : public ICloudAccountCheck {
public:
    // The scheduler and the defaults are held by reference and must outlive this object;
    // AddThroughScreen passes on those of RunCloud, which do.
    ProviderCheck(int type, IScheduler& scheduler, const IUserDefaults& defaults)
        : m_type(type), m_scheduler(scheduler), m_defaults(defaults) {}
    void Start(const std::string& user, const std::string& password,
               std::function<void(const StoreErrorPtr&)> done) override {
        // The returned check has to be kept, since its lifetime is that of the login: dropping the
        // pointer here would stop the login at once. A second Start replaces the earlier check.
        m_check =
            StartCloudLoginCheck(m_type, user, password, m_scheduler, m_defaults, std::move(done));
    }
    // Harmless before Start or when called twice, as resetting an empty pointer does nothing.
    void Cancel() override { m_check.reset(); }

private:
    int m_type;
    IScheduler& m_scheduler;
    const IUserDefaults& m_defaults;
    std::unique_ptr<CSLoginCheck> m_check;
};

/// A new account through the settings screen's own steps: the kind's check, the record with
/// its password and cache folder, the first synchronisation, then the alert that ends them,
/// printed. Succeeds only on the success alert.
int AddThroughScreen(int type, const std::string& user, const std::string& password,
                     CloudStoreSetup& cloud, IScheduler& scheduler, IUserDefaults& defaults) {
    // The password is made known to the redaction before the controller runs, so that the progress
    // and alert texts printed from here on can have it masked. An empty one gives nothing to mask.
    if (!password.empty())
        Redaction::Shared().AddCredential(user, password);
    // The alerts, the services, the store and the view are declared before the controller that
    // uses them, so they are destroyed after it.
    ostsync::PrintedAlerts alerts;
    AccountPreferencesServices services;
    services.alerts = &alerts;
    services.scheduler = &scheduler;
    services.defaults = &defaults;
    CSAccountPreferencesStore store;
    store.db = &cloud.db();
    store.credentials = &cloud.credentials();
    // Box, Dropbox and SugarSync through their providers' logins; the iDisk kinds' screen
    // checks by itself.
    store.makeCheck = [&scheduler, &defaults](int kind) -> std::unique_ptr<ICloudAccountCheck> {
        // Null tells the controller that there is no outside check for this kind; a new kind with
        // a provider login has to be added to this test.
        if (kind != kCSAccountBox && kind != kCSAccountDropbox && kind != kCSAccountSugarSync)
            return nullptr;
        return std::make_unique<ProviderCheck>(kind, scheduler, defaults);
    };
    ostsync::PrintedAccountView view;
    CSAccountPreferencesController screen(type, nullptr, store, services);
    // The view is attached before Validate, or the first progress texts would have nowhere to go.
    screen.SetView(&view);
    screen.SetUsernameText(user);
    screen.SetPasswordText(password);
    screen.Validate();
    // Validate may already have raised the alert, for example over a field it refuses. Its quit()
    // then came before any loop ran, and entering exec() now would wait with nothing left to end
    // it.
    if (!alerts.shown)
        QCoreApplication::exec();
    screen.SetView(nullptr);
    // The tag is that of the first alert, because PrintedAlerts ignores later ones; a first alert
    // of another kind makes the command fail.
    return alerts.tag == account_preferences::kSuccessTag ? 0 : 1;
}

} // namespace

// The arguments come by value because the home option is erased from them, which leaves the
// command at index 0. QCoreApplication keeps a reference to argc, and the parameter lives as long
// as the application object does.
int RunCloud(int argc, char** argv, std::vector<std::string> args) {
    std::string homeArgument;
    // The option counts only in front of the command and with a directory after it.
    if (args.size() >= 2 && args[0] == "--home") {
        homeArgument = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    // Checked before the home is touched, so a bare call prints the usage without preparing any
    // folder.
    if (args.empty())
        return CloudUsage();
    AppHome home;
    // A null argument asks for the default home, which is what the message below calls it.
    if (ResolveAppHome(homeArgument.empty() ? nullptr : homeArgument.c_str(), &home) != 0 ||
        PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostsync: cannot use the home %s\n",
                     homeArgument.empty() ? "(default)" : homeArgument.c_str());
        return 1;
    }
    InstallConsoleRedaction();
    QCoreApplication application(argc, argv);
    // Last out before the application: the stores and their fetchers are gone by then.
    HttpNetworkEnd networkEnd;
    // From here the order of declaration is the order of need: locals are destroyed in reverse, so
    // the store opened below goes before the defaults, files, preferences and scheduler that its
    // environment points to.
    QSettingsUserDefaults defaults(home.preferencesFile);
    FileUtils files(AppFolders::FromHome(home));
    Preferences preferences(defaults, files);
    QtScheduler scheduler;
    CloudStoreEnvironment env;
    env.files = &files;
    env.defaults = &defaults;
    env.scheduler = &scheduler;
    env.preferences = &preferences;
    env.credentialsFolder = home.root + "/credentials";
    StoreErrorPtr openError;
    std::unique_ptr<CloudStoreSetup> cloud = CloudStoreSetup::Open(env, &openError);
    if (!cloud)
        return Failed("opening the cloud store", openError);
    // Both pointers are borrowed from the setup, which keeps ownership until RunCloud returns.
    CSSqlDatabase* db = &cloud->db();
    CredentialStore* credentials = &cloud->credentials();

    const std::string command = args[0];
    if (command == "accounts") {
        // Printed as number and user, a form that ParseAccount reads back, so a line such as
        // "2:ann" can be given as ACCOUNT to the other commands.
        for (const CSAccountRef& a : db->accountList())
            std::printf("%d:%s\n", a->type, a->username.c_str());
        return 0;
    }
    if (command == "add") {
        if (args.size() < 3)
            return CloudUsage();
        const int type = AccountTypeNamed(args[1]);
        if (type < 0)
            return CloudUsage();
        const std::string user = args[2];
        // Asked before standard input is read, so a duplicate is refused without waiting for a
        // password.
        if (db->accountWithUsername(user, type)) {
            std::fprintf(stderr, "ostsync: the account %d:%s exists already\n", type, user.c_str());
            return 1;
        }
        std::string password;
        // One line is the password, without its line break; at the end of the input it stays
        // empty.
        std::getline(std::cin, password);
        // Exactly three words mean no server options, and the controller takes over; anything
        // longer goes on to the unchecked path below.
        if (args.size() == 3)
            return AddThroughScreen(type, user, password, *cloud, scheduler, defaults);
        // A WebDAV account on a server laid out otherwise (its URL, root folder and login
        // given here), which the settings screen cannot describe: saved as given, unchecked.
        if (type != kCSAccountIDisk && type != kCSAccountPublicIDisk)
            return CloudUsage();
        CSAccountRef account = db->createAccount(user, type);
        if (!account) {
            std::fprintf(stderr, "ostsync: the account %d:%s exists already\n", type, user.c_str());
            return 1;
        }
        // Options come in pairs from index 3, and the bound keeps args[i + 1] inside the list:
        // with seven words the pairs start at 3 and 5.
        for (size_t i = 3; i + 1 < args.size(); i += 2) {
            const char* key = args[i] == "--server"  ? kCSWebDAVServerValueKey
                              : args[i] == "--root"  ? kCSWebDAVRootFolderKey
                              : args[i] == "--login" ? kCSWebDAVLoginUsernameKey
                                                     : nullptr;
            if (key == nullptr)
                return CloudUsage();
            account->setAttribute(key, args[i + 1]);
        }
        // An empty password is not stored. The password goes in before the save, so failing to
        // store it ends the command ahead of that step.
        if (!password.empty() && credentials->Save(type, user, password) != 0) {
            std::fprintf(stderr, "ostsync: the password cannot be stored\n");
            return 1;
        }
        if (const StoreErrorPtr e = db->save())
            return Failed("saving the account", e);
        std::printf("%d:%s\n", type, user.c_str());
        return 0;
    }
    if (args.size() < 2)
        return CloudUsage();
    int type = 0;
    std::string user;
    if (!ParseAccount(args[1], &type, &user))
        return CloudUsage();
    // Looked up once for the commands that follow; the result may be null, which rm tests for
    // itself and the others leave to the shared test after it.
    const CSAccountRef account = db->accountWithUsername(user, type);
    if (command == "rm") {
        if (!account) {
            std::fprintf(stderr, "ostsync: no account %s\n", args[1].c_str());
            return 1;
        }
        // The record goes first: if deleting it fails, the password is still there for the account
        // that remains.
        if (const StoreErrorPtr e = db->deleteAccount(account))
            return Failed("deleting the account", e);
        // Only a warning, and the exit code stays 0, because the account itself is gone by now.
        if (credentials->Remove(type, user) != 0)
            std::fprintf(stderr, "ostsync: the account's password could not be removed\n");
        return 0;
    }
    if (!account) {
        std::fprintf(stderr, "ostsync: no account %s\n", args[1].c_str());
        return 1;
    }
    Reporter reporter;
    if (command == "sync") {
        if (args.size() >= 3 && args[2] == "--full") {
            db->syncAccount(account, &reporter);
        } else {
            // The folder stays null unless one is named, and the null is handed on as it is; the
            // full run uses the overload without a folder.
            CSFolderRef folder;
            if (args.size() >= 4 && args[2] == "--folder") {
                folder = db->folderWithId(*account, args[3]);
                // An unknown id stops here, since going on with a null folder would start the run
                // that is meant for no folder at all.
                if (!folder) {
                    std::fprintf(stderr, "ostsync: no folder %s\n", args[3].c_str());
                    return 1;
                }
            }
            db->syncAccount(account, folder, &reporter);
        }
        if (!reporter.done)
            application.exec();
        if (reporter.error)
            return Failed("the synchronisation", reporter.error);
        std::printf("synchronised: %zu conflicts, %zu without permission, %zu too large\n",
                    reporter.conflicts, reporter.permission, reporter.size);
        return 0;
    }
    if (command == "ls") {
        const std::optional<std::string> id =
            args.size() >= 3 ? std::optional<std::string>(args[2]) : std::nullopt;
        const CSFolderRef folder = id ? db->folderWithId(*account, id) : nullptr;
        if (id && !folder) {
            std::fprintf(stderr, "ostsync: no folder %s\n", id->c_str());
            return 1;
        }
        // Without an id the query asks for a missing parent, which is how the top level is listed;
        // with one it asks for that folder's direct children.
        const StoreQuery query = StoreQuery::ParentIs(
            folder ? std::optional<std::string>(folder->itemId) : std::nullopt);
        for (const CSObjectRef& o : db->itemsWithQuery(*account, query)) {
            if (o->IsFolder()) {
                std::printf("d\t%s\t%s\n", o->itemId.c_str(), o->name.c_str());
            } else {
                // The cast relies on IsFolder(): an object that is no folder is taken to be a
                // CSFile, so a third kind of object would need its own branch.
                const auto& f = static_cast<const CSFile&>(*o);
                // Fields are split by tabs, three for a folder and five for a file, such as "f",
                // the id, the name, 120 and "-" for a file of 120 bytes that is not in the cache.
                std::printf("f\t%s\t%s\t%llu\t%s\n", o->itemId.c_str(), o->name.c_str(),
                            (unsigned long long)f.size, f.isDownloaded ? "downloaded" : "-");
            }
        }
        return 0;
    }
    if (command == "get") {
        if (args.size() < 3)
            return CloudUsage();
        const CSFileRef file = db->fileWithId(*account, args[2]);
        if (!file) {
            std::fprintf(stderr, "ostsync: no file %s\n", args[2].c_str());
            return 1;
        }
        db->downloadFile(file, &reporter);
        // A download may finish inside the call, in which case there is no report left to wait
        // for.
        if (!reporter.done)
            application.exec();
        if (reporter.error)
            return Failed("the download", reporter.error);
        // Progress goes to standard output too, so a script should take the path from the last
        // line.
        std::printf("%s\n", db->utils().absolutePathForObject(*account, *file).c_str());
        return 0;
    }
    if (command == "cache") {
        if (args.size() >= 3 && args[2] == "--clear") {
            db->clearAccountCache(account);
        } else if (args.size() >= 4 && args[2] == "--remove") {
            const CSFileRef file = db->fileWithId(*account, args[3]);
            if (!file) {
                std::fprintf(stderr, "ostsync: no file %s\n", args[3].c_str());
                return 1;
            }
            db->removeCachedFile(file);
        }
        // Measured after any clearing or removal, so it shows what is left; with no option the
        // command only measures.
        std::printf("%llu bytes cached\n", (unsigned long long)db->accountCachedFileSize(*account));
        return 0;
    }
    if (command == "saved") {
        // A document saved into the cache by another program: marked for sending, or recorded
        // as a new file when it has no record yet, as a save in the application is.
        if (args.size() < 3)
            return CloudUsage();
        // No result is taken from this call, so the outcome is read from the store afterwards by
        // looking the path up again.
        db->fileWasSaved(args[2]);
        const CSUtils::ParsedPath parsed = db->utils().parsePath(args[2]);
        // Three things must hold: the path lies in this account's cache, a file record exists for
        // it, and that record is marked as edited. A path belonging to another account is refused
        // even when its file was found.
        if (parsed.account != account || !parsed.file || !parsed.file->hasEdits) {
            std::fprintf(stderr, "ostsync: %s is no document in the cache of %s\n",
                         RedactText(args[2]).c_str(), args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (command == "log") {
        const std::string base = db->utils().baseFilePathForAccount(*account);
        // Guards the subtraction below: sizes are unsigned, so a shorter path would wrap round to
        // a huge count. A base of 20 characters keeps its first 14.
        if (base.size() < 6)
            return 1;
        const std::string path = base.substr(0, base.size() - 6) + "/" + kCSLogFilename;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return 0; // no run has written it yet
        char buffer[8192];
        size_t n = 0;
        // Copied by the byte count read, so the log comes out unchanged, zero bytes included.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            std::fwrite(buffer, 1, n, stdout);
        std::fclose(f);
        // Output still in the buffer meets a full disk or a closed pipe only when flushed, so the
        // flush decides the exit code.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A word that is no command gets this far only when its account exists; otherwise the message
    // about the account comes first.
    return CloudUsage();
}
