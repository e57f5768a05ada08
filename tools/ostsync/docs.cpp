// ostsync docs: the online-documents store without a window. Accounts (a new one verified
// against the service and synchronised once), a synchronisation, the records, a download, a
// star, the cache, the account's log and the account's removal, for one home.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/sync/accounts/google-docs-preferences.h"
#include "app/ui/qt-scheduler.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-logger.h"

namespace {

// Runs one command on a home's online-documents store and gives the outcome as the exit code: 0
// when done, 1 on a failure, 2 for arguments it cannot use. RunDocs takes off the leading options,
// prepares the home, opens the store and tries the commands in turn: listing accounts needs no
// user, adding needs one not yet there, the rest an existing one. A synchronisation or download
// waits on the event loop for DocsReporter, adding waits for the first alert in ConsoleAlerts, and
// both note that they have fired so that an early answer is not waited for again. Starring and
// removal end in an explicit save of the store.
int DocsUsage() {
    std::fprintf(stderr, "usage: ostsync docs [--home DIR] [--server URL] [--ca FILE] accounts\n"
                         "       ostsync docs [...] add USER   (password on standard input)\n"
                         "       ostsync docs [...] sync USER | ls USER | log USER | rm USER\n"
                         "       ostsync docs [...] get USER TITLE [--format doc|pdf|ppt|xls|txt]\n"
                         "       ostsync docs [...] star USER TITLE\n"
                         "       ostsync docs [...] cache USER [--clear]\n");
    return 2;
}

// Keeps the outcome of one operation for RunDocs to read after the loop. Both final reports end
// alike, by setting done and then quitting; progress texts are printed as they come.
class DocsReporter : public GDDatabaseDelegate {
public:
    void databaseSyncProgressUpdate(GDDatabase&, const std::string& text) override { Print(text); }
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr& e,
                                  const std::shared_ptr<const GDSyncResults>& r,
                                  bool cancelled) override {
        error = e;
        // Shares ownership of the results, so they can be read after the callback has returned.
        results = r;
        wasCancelled = cancelled;
        // Set before quitting because quit() has no effect when the report comes inside the
        // starting call, before any loop runs; done then keeps the caller out of exec().
        done = true;
        QCoreApplication::quit();
    }
    void databaseFileDownloadProgress(GDDatabase&, const std::string& text) override {
        Print(text);
    }
    void databaseDidFinishDownloadingFile(GDDatabase&, const StoreErrorPtr& e) override {
        error = e;
        done = true;
        QCoreApplication::quit();
    }

    bool done = false;
    bool wasCancelled = false;
    StoreErrorPtr error;
    // May be null even after a final report; the summary then prints zeros.
    std::shared_ptr<const GDSyncResults> results;

private:
    static void Print(const std::string& text) {
        std::printf("%s\n", RedactText(text).c_str());
        // Flushed line by line so that progress is seen at once through a pipe as well.
        std::fflush(stdout);
    }
};

/// The account screen's alerts as lines on standard output; the first one ends the run.
class ConsoleAlerts : public IAlerts {
public:
    // Only the first alert is printed and remembered; a later one neither prints nor changes the
    // tag, so the exit code follows the first. The answer callback is not called, so an alert that
    // offers a choice gets no reply.
    AlertId Show(const AlertRequest& request, Answer) override {
        if (!shown) {
            std::printf("%s\n%s\n", request.title.c_str(), RedactText(request.message).c_str());
            std::fflush(stdout);
            shown = true;
            tag = request.tag;
            QCoreApplication::quit();
        }
        // The same id for each alert is enough, since Dismiss ignores it.
        return 1;
    }
    void Dismiss(AlertId) override {}

    bool shown = false;
    int tag = 0;
};

/// The account screen's progress texts as lines on standard output.
class ConsoleAccountView : public IAccountPreferencesView {
public:
    // With no window there are no rows, fields or buttons to update, so these calls do nothing;
    // just the two progress calls below print.
    void ReloadRows() override {}
    void ShowFieldTexts() override {}
    void FocusPasswordField() override {}
    void ShowProgress(const std::string& text) override { Print(text); }
    void SetProgressText(const std::string& text) override { Print(text); }
    void StopProgress() override {}
    void SetBackButtonHidden(bool) override {}
    void SetSaveEnabled(bool) override {}
    void ShowCacheList(const std::vector<std::string>&, int) override {}
    void CloseCacheList() override {}
    void ShowLog(const std::string&) override {}
    void Close() override {}

private:
    static void Print(const std::string& text) {
        std::printf("%s\n", RedactText(text).c_str());
        std::fflush(stdout);
    }
};

// Returns 1 so that callers can report and leave in one statement. A null error is printed as
// "unknown" with an empty domain and code 0.
int DocsFailed(const char* what, const StoreErrorPtr& error) {
    std::fprintf(stderr, "ostsync: %s failed: %s (%s %lld)\n", what,
                 error ? RedactText(error->description).c_str() : "unknown",
                 error ? error->domain.c_str() : "", error ? (long long)error->code : 0LL);
    return 1;
}

} // namespace

int RunDocs(int argc, char** argv, std::vector<std::string> args) {
    std::string homeArgument, server, ca;
    // The options may come in any order, and a repeated one keeps its last value. The loop ends at
    // the first other word, so "--server U --home D ls ann" takes two turns and leaves "ls ann";
    // an option after the command is not seen here.
    while (args.size() >= 2 &&
           (args[0] == "--home" || args[0] == "--server" || args[0] == "--ca")) {
        (args[0] == "--home" ? homeArgument : args[0] == "--server" ? server : ca) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        return DocsUsage();
    }
    AppHome home;
    if (ResolveAppHome(homeArgument.empty() ? nullptr : homeArgument.c_str(), &home) != 0 ||
        PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostsync: cannot use the home %s\n",
                     homeArgument.empty() ? "(default)" : homeArgument.c_str());
        return 1;
    }
    InstallConsoleRedaction();
    // Created before the scheduler and the store, and so destroyed after them; argc is kept by
    // reference and lives as long as this function.
    QCoreApplication application(argc, argv);
    // Last out before the application: the store and its fetchers are gone by then.
    HttpNetworkEnd networkEnd;
    QSettingsUserDefaults defaults(home.preferencesFile);
    FileUtils files(AppFolders::FromHome(home));
    QtScheduler scheduler;
    // Owned here and only lent to the store as a raw pointer, so it has to be declared before the
    // store and outlive it.
    std::unique_ptr<CredentialStore> credentials = OpenCredentialStore(home.root + "/credentials");
    GDDatabaseServices services;
    services.files = &files;
    services.defaults = &defaults;
    services.scheduler = &scheduler;
    services.credentials = credentials.get();
    // Both are empty strings when their options are not given, and are handed on like that.
    services.service.baseUrl = server;
    services.service.caFile = ca;
    std::string why;
    std::unique_ptr<GDSqlDatabase> db = GDSqlDatabase::Open(services, &why);
    if (!db) {
        std::fprintf(stderr, "ostsync: cannot open the online-documents store: %s\n", why.c_str());
        return 1;
    }

    const std::string command = args[0];
    if (command == "accounts") {
        for (const GoogleDocsAccountRef& a : db->accountList()) {
            std::printf("%s\n", a->username.c_str());
        }
        return 0;
    }
    if (args.size() < 2) {
        return DocsUsage();
    }
    const std::string user = args[1];
    DocsReporter reporter;
    if (command == "add") {
        // Tested before the password is read, so an existing account is refused without waiting
        // for input.
        if (db->account(user)) {
            std::fprintf(stderr, "ostsync: the account %s exists already\n", user.c_str());
            return 1;
        }
        std::string password;
        std::getline(std::cin, password);
        // Registered before the controller starts, so that the texts it prints can have the
        // password masked.
        Redaction::Shared().AddCredential(user, password);
        // The account screen's own steps: the check, the record with its password and folder,
        // the first synchronisation, and the alert that ends them, printed.
        ConsoleAlerts alerts;
        AccountPreferencesServices prefs;
        prefs.alerts = &alerts;
        prefs.scheduler = &scheduler;
        prefs.defaults = &defaults;
        ConsoleAccountView view;
        // The controller works on the store opened above, so the new account's record goes into
        // this home.
        GoogleDocsPreferencesController screen(*db, nullptr, prefs);
        screen.SetView(&view);
        screen.SetUsernameText(user);
        screen.SetPasswordText(password);
        screen.Validate();
        // An alert raised inside Validate has already called quit() to no effect; entering the
        // loop after it would wait without end.
        if (!alerts.shown) {
            application.exec();
        }
        screen.SetView(nullptr);
        // Success is told by the first alert's tag alone; another alert, such as one for a failed
        // check, gives 1.
        return alerts.tag == account_preferences::kSuccessTag ? 0 : 1;
    }
    const GDAccountRecordRef account = db->account(user);
    if (!account) {
        std::fprintf(stderr, "ostsync: no account %s\n", user.c_str());
        return 1;
    }
    // Compares whole titles, case included. Titles need not be unique: with two alike, the first
    // in the store's order is taken and the other cannot be reached by this command line.
    auto byTitle = [&](const std::string& title) -> GDFileRecordRef {
        for (const auto& f : db->files(*account)) {
            if (f->title == title) {
                return f;
            }
        }
        return nullptr;
    };
    if (command == "sync") {
        db->syncAccount(account, &reporter);
        if (!reporter.done) {
            application.exec();
        }
        // The error is looked at before the results, so the summary is printed only for a run that
        // ended without one.
        if (reporter.error) {
            return DocsFailed("the synchronisation", reporter.error);
        }
        const auto& r = reporter.results;
        std::printf("synchronised: %zu conflicts, %zu too large, %zu refused, %zu not converted\n",
                    r ? r->conflictFiles.size() : 0, r ? r->sizeFiles.size() : 0,
                    r ? r->nativeFiles.size() : 0, r ? r->conversionFiles.size() : 0);
        return 0;
    }
    if (command == "ls") {
        // Folders and files are listed as two flat runs, folders first, without showing which file
        // lies in which folder.
        for (const auto& f : db->folders(*account)) {
            std::printf("d\t%s\t%s\n", f->contentId.c_str(), f->title.c_str());
        }
        for (const auto& f : db->files(*account)) {
            // A local path on the record is what counts as downloaded. The marks share the last
            // field, so a cached file with changes and a star ends in "downloaded edited starred",
            // and an untouched one in "-".
            std::printf("f\t%s\t%s\t%d\t%s%s%s\n", f->contentId.c_str(), f->title.c_str(), f->type,
                        f->localFilePath ? "downloaded" : "-", f->hasEdits ? " edited" : "",
                        f->starred ? " starred" : "");
        }
        return 0;
    }
    if (command == "get" || command == "star") {
        if (args.size() < 3) {
            return DocsUsage();
        }
        GDFileRecordRef file = byTitle(args[2]);
        if (!file) {
            std::fprintf(stderr, "ostsync: no document %s\n", args[2].c_str());
            return 1;
        }
        if (command == "star") {
            // Toggles, so running the command twice brings the star back to where it was;
            // setStarred is set whichever way it goes.
            file->starred = !file->starred;
            file->setStarred = true;
            if (const StoreErrorPtr e = db->save()) {
                return DocsFailed("saving the star", e);
            }
            std::printf("%s %s\n", file->title.c_str(), file->starred ? "starred" : "unstarred");
            return 0;
        }
        // Without an explicit choice the format follows the document's type. For a type not listed
        // it stays empty, which is different from an empty string, and the download is asked for
        // with no format.
        std::optional<std::string> format;
        switch (file->type) {
        case kGDFileWordProcessing:
            format = "doc";
            break;
        case kGDFilePdf:
            format = "pdf";
            break;
        case kGDFilePresentation:
            format = "ppt";
            break;
        case kGDFileSpreadsheet:
            format = "xls";
            break;
        default:
            break;
        }
        // Read only right after the title, and replaces the default even when it does not fit the
        // type: a spreadsheet asked for as pdf is requested as pdf.
        if (args.size() >= 5 && args[3] == "--format") {
            static const char* kFormats[] = {"doc", "pdf", "ppt", "xls", "txt"};
            bool known = false;
            for (const char* f : kFormats) {
                // The left side is a std::string, so this compares characters and not pointers.
                known = known || args[4] == f;
            }
            // An unknown format is refused before the download starts; a new one has to be added
            // to the list above and to the usage text.
            if (!known) {
                return DocsUsage();
            }
            format = args[4];
        }
        db->downloadFile(file, format, &reporter);
        if (!reporter.done) {
            application.exec();
        }
        if (reporter.error) {
            return DocsFailed("the download", reporter.error);
        }
        // The record keeps a relative path, so it is resolved against the home's folders before
        // printing. It is the last line, after any progress.
        std::printf("%s\n", files.AbsolutePathFromRelativePath(*file->localFilePath).c_str());
        return 0;
    }
    if (command == "cache") {
        if (args.size() >= 3 && args[2] == "--clear") {
            // Cleared before the size is taken, so the line below reports what remains.
            db->clearAccountCache(*account);
        }
        std::printf("%llu bytes cached\n", (unsigned long long)db->accountCachedFileSize(*account));
        return 0;
    }
    if (command == "log") {
        std::FILE* f =
            std::fopen((db->accountFolder(*account) + "/" + kGoogleDocsLogFilename).c_str(), "rb");
        // A log that cannot be opened counts as empty: nothing is printed and the command
        // succeeds.
        if (f == nullptr) {
            return 0;
        }
        char buffer[8192];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            std::fwrite(buffer, 1, n, stdout);
        }
        std::fclose(f);
        // Flushing brings out write errors that buffering has hidden so far, and they turn into
        // exit code 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "rm") {
        // The path is worked out while the account is still in the store. Its folder is deleted
        // only after the save has succeeded, so a failed save leaves the files on disk.
        const std::string folder = db->accountFolder(*account);
        db->deleteAccount(account);
        if (const StoreErrorPtr e = db->save()) {
            return DocsFailed("removing the account", e);
        }
        // With an error code remove_all reports through it and does not throw, and a folder that
        // does not exist is no error.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::printf("removed %s\n", user.c_str());
        return 0;
    }
    // Reached by an unknown command only when its user has an account; otherwise the missing
    // account is reported first.
    return DocsUsage();
}
