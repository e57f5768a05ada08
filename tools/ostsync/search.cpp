// ostsync search: the search screen's places without a window. Every section in order (the
// index of local and desktop files, each cloud account type, the online documents) with the
// hits whose names hold the text; --get downloads one hit through the store that found it.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/home.h"
#include "appbase/preferences.h"
#include "appbase/search-database.h"
#include "appbase/store-registry.h"
#include "app/ui/qsettings-user-defaults.h"
#include "app/ui/qt-scheduler.h"
#include "sync/cloud/providers/cs-cloud-setup.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/online/gd-database.h"
#include "sync/search/file-search-setup.h"

namespace {

// Returns 2, the status for a bad command line; RunSearch keeps 1 for failures met while it runs.
int SearchUsage() {
    std::fprintf(stderr, "usage: ostsync search [--home DIR] [--server URL] [--ca FILE] TEXT "
                         "[--downloaded] [--get SECTION:ROW]\n"
                         "SECTION and ROW count from 0, as the listing shows them\n");
    return 2;
}

/// Waits on the event loop for the download's end, printing its progress.
class DownloadReporter : public FileSearchCoordinatorDelegate {
public:
    // A negative percent means the progress is not known, so the line goes out without a number.
    // The flush lets a program reading through a pipe see each step as it happens.
    void fileSearchCoordinatorDownloadingFile(FileSearchCoordinator*, const FileSearchResult& r,
                                              int percent) override {
        if (percent >= 0)
            std::printf("downloading %s %d%%\n", r.name.c_str(), percent);
        else
            std::printf("downloading %s\n", r.name.c_str());
        std::fflush(stdout);
    }
    // Copies the result, as the reference is only sure to last for this call, and sets done before
    // quitting. quit() does nothing while no event loop runs, so RunSearch relies on done when the
    // download ends before exec() is reached.
    void fileSearchCoordinatorFinishedDownloadingFile(FileSearchCoordinator*,
                                                      const FileSearchResult& r,
                                                      bool error) override {
        result = r;
        wasError = error;
        done = true;
        QCoreApplication::quit();
    }

    bool done = false;
    bool wasError = false;
    FileSearchResult result;
};

// Reads "2:13" as section 2, row 13. Each number must fill its whole side of the colon: "1:2x"
// fails because parsing stops at the x, and a sign, an empty side or an overflowing number fails
// too. The outputs may already be partly written when this returns false.
bool ParseHit(const std::string& text, size_t* section, size_t* row) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const char* end = text.data() + text.size();
    auto a = std::from_chars(text.data(), text.data() + colon, *section);
    auto b = std::from_chars(text.data() + colon + 1, end, *row);
    return a.ec == std::errc() && a.ptr == text.data() + colon && b.ec == std::errc() &&
           b.ptr == end && colon > 0 && colon + 1 < text.size();
}

// Prints one hit as tab-separated fields. The first field is the SECTION:ROW pair that --get
// accepts.
void PrintHit(size_t section, size_t row, const FileSearchResult& r) {
    std::printf("  %zu:%zu\t%s\t%llu\t%s\t%s\n", section, row, r.name.c_str(),
                static_cast<unsigned long long>(r.size), r.isDownloaded ? "downloaded" : "remote",
                r.path.c_str());
}

} // namespace

int RunSearch(int argc, char** argv, std::vector<std::string> args) {
    std::string homeArgument, server, ca, text, get;
    bool downloadedOnly = false;
    bool haveText = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that takes a value but stands last fails both this branch and the text branch
        // below, and so ends in the usage message. So does a second search text, or a text that
        // starts with a dash.
        const bool valued = a == "--home" || a == "--server" || a == "--ca" || a == "--get";
        if (valued && i + 1 < args.size()) {
            (a == "--home"     ? homeArgument
             : a == "--server" ? server
             : a == "--ca"     ? ca
                               : get) = args[++i];
        } else if (a == "--downloaded") {
            downloadedOnly = true;
        } else if (!valued && !haveText && (a.empty() || a[0] != '-')) {
            text = a;
            haveText = true;
        } else {
            return SearchUsage();
        }
    }
    // The search screen asks only from two characters on.
    if (!haveText || text.size() < 2)
        return SearchUsage();
    // The hit is parsed before the home or a store is opened, so a mistyped --get costs nothing
    // but the usage message.
    size_t wantedSection = 0, wantedRow = 0;
    if (!get.empty() && !ParseHit(get, &wantedSection, &wantedRow))
        return SearchUsage();

    AppHome home;
    if (ResolveAppHome(homeArgument.empty() ? nullptr : homeArgument.c_str(), &home) != 0 ||
        PrepareAppHome(home) != 0) {
        std::fprintf(stderr, "ostsync: cannot use the home %s\n",
                     homeArgument.empty() ? "(default)" : homeArgument.c_str());
        return 1;
    }
    InstallConsoleRedaction();
    // Has to exist before the scheduler and the event loop that the download may wait on.
    QCoreApplication application(argc, argv);
    // Last out before the application: the stores and their fetchers are gone by then.
    HttpNetworkEnd networkEnd;
    // Locals are destroyed in reverse order. The stores below keep plain pointers to these
    // objects, so these must stay declared ahead of them.
    QSettingsUserDefaults defaults(home.preferencesFile);
    FileUtils files(AppFolders::FromHome(home));
    Preferences preferences(defaults, files);
    QtScheduler scheduler;

    AccountStores stores;
    CloudStoreEnvironment env;
    env.files = &files;
    env.defaults = &defaults;
    env.scheduler = &scheduler;
    env.preferences = &preferences;
    env.credentialsFolder = home.root + "/credentials";
    StoreErrorPtr cloudError;
    std::unique_ptr<CloudStoreSetup> cloud = CloudStoreSetup::Open(env, &cloudError);
    if (!cloud) {
        // The description passes through RedactText before it is printed, and a missing error
        // object is reported as "unknown".
        std::fprintf(stderr, "ostsync: cannot open the cloud store: %s\n",
                     cloudError ? RedactText(cloudError->description).c_str() : "unknown");
        return 1;
    }
    cloud->registerIn(stores);
    // The online store gets a plain pointer to this object, so it is declared first and outlives
    // that store.
    std::unique_ptr<CredentialStore> credentials = OpenCredentialStore(home.root + "/credentials");
    GDDatabaseServices services;
    services.files = &files;
    services.defaults = &defaults;
    services.scheduler = &scheduler;
    services.credentials = credentials.get();
    services.service.baseUrl = server;
    services.service.caFile = ca;
    std::string why;
    std::unique_ptr<GDSqlDatabase> online = GDSqlDatabase::Open(services, &why);
    if (!online) {
        std::fprintf(stderr, "ostsync: cannot open the online-documents store: %s\n", why.c_str());
        return 1;
    }
    // A borrowed pointer: the unique_ptr above keeps ownership and has to live as long as the
    // coordinator uses the stores.
    stores.online = online.get();
    std::shared_ptr<SearchDatabase> index = SearchDatabase::Open(files, nullptr);
    if (!index) {
        std::fprintf(stderr, "ostsync: cannot open the search index in %s\n",
                     files.UserDocumentsPath().c_str());
        return 1;
    }

    std::shared_ptr<FileSearchCoordinator> coordinator =
        MakeFileSearchCoordinator(index, &stores, files);
    // The outer index is the section and the inner one the row. The same section number is used
    // for the source's name, for --get and for downloadFile, so the order must not be changed
    // between them.
    const std::vector<std::vector<FileSearchResult>> found =
        coordinator->filesLike(text, downloadedOnly);
    if (get.empty()) {
        for (size_t s = 0; s < found.size(); ++s) {
            std::printf("%zu %s (%zu)\n", s, coordinator->dataSourceNameAtIndex(s).c_str(),
                        found[s].size());
            for (size_t r = 0; r < found[s].size(); ++r)
                PrintHit(s, r, found[s][r]);
        }
        // The result of the flush becomes the exit status, so a listing that could not be written
        // does not count as success.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The section is tested first, because the row test indexes found with it. With two sections,
    // "2:0" stops at the first test.
    if (wantedSection >= found.size() || wantedRow >= found[wantedSection].size()) {
        std::fprintf(stderr, "ostsync: there is no hit %s\n", get.c_str());
        return 1;
    }
    const FileSearchResult& hit = found[wantedSection][wantedRow];
    // A hit that is already on disk is printed as it stands, without starting a download.
    if (hit.isDownloaded) {
        PrintHit(wantedSection, wantedRow, hit);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    DownloadReporter reporter;
    // The coordinator reports to this local object, which therefore stays in scope until the event
    // loop has ended. The call may finish the download before it returns, and entering exec() then
    // would wait for a quit that has already passed.
    coordinator->downloadFile(found[wantedSection][wantedRow], wantedSection, &reporter);
    if (!reporter.done)
        QCoreApplication::exec();
    if (reporter.wasError) {
        std::fprintf(stderr, "ostsync: %s could not be downloaded\n", reporter.result.name.c_str());
        return 1;
    }
    if (!reporter.result.isDownloaded) {
        // The record went away since the search (a synchronisation deleted it).
        std::fprintf(stderr, "ostsync: %s is no longer in its account\n",
                     reporter.result.name.c_str());
        return 1;
    }
    // Prints the result handed over at the end of the download, not the hit found earlier, which
    // still describes the file as remote.
    PrintHit(wantedSection, wantedRow, reporter.result);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
