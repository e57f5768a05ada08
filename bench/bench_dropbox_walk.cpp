// The Dropbox provider's walk of an account against the tests' stand-in service over HTTPS on
// 127.0.0.1, in this process: the login for a token, then every folder's metadata listing
// (signed with OAuth 1.0 HMAC-SHA1, each signature checked by the stand-in), read and reported
// to the delegate 100 entries a step. N entries: N/100 folders at the top, each with 99 files.
// Beside it curl fetching the same replies (the token, then every listing, each request signed
// here beforehand) in the same run, one process, the stand-in answering here meanwhile: the
// floor of the transfer.
//
// The provider waits 10 ms before each step on its scheduler; here the scheduler is advanced by
// hand, so none of that wait is in the times (steps_delay_s reports how much it would be).
//
// Aims: a walk's time within twice curl's; memory flat in N (the heap peak counts the walk and
// curl's run; the stand-in's entries are made before it).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "bench-temp-dir.h"
#include "cloud-standins.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/cloud/providers/cloud-provider-services.h"
#include "sync/cloud/providers/dropbox-provider.h"
#include "sync/cloud/providers/dropbox-requests.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "ann@example.com";
constexpr int kPerFolder = 100; // the folder's entry and its 99 files

/// A fresh folder for one store, removed with it.
struct TempHome : BenchTempDir {
    TempHome() : BenchTempDir("dropbox") {}
};

/// Counts the scheduler's waits, each a real wait in the application.
class CountingScheduler : public ManualScheduler {
public:
    int64_t delayMs = 0;
    TaskId After(int64_t delay, std::function<void()> task) override {
        delayMs += delay;
        return ManualScheduler::After(delay, std::move(task));
    }
};

/// Takes every entry as the store would, counting them.
struct Walker : CSDataProviderDelegate {
    int entries = 0;
    int ends = 0;
    StoreErrorPtr error;
    bool dataProviderDetectedFolder(CSDataProvider&, const CSItemDescription&,
                                    StoreErrorPtr*) override {
        ++entries;
        return true;
    }
    bool dataProviderDetectedFile(CSDataProvider&, const CSItemDescription&,
                                  StoreErrorPtr*) override {
        ++entries;
        return true;
    }
    void dataProviderRefreshed(CSDataProvider&, const StoreErrorPtr& e, bool) override {
        ++ends;
        error = e;
    }
    void dataProviderDownloadedFile(CSDataProvider&, const CSFileRef&, bool,
                                    const StoreErrorPtr&) override {}
    void dataProviderUploadedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr&,
                                  bool) override {}
    void dataProviderUpdatedFile(CSDataProvider&, const CSFileRef&, const StoreErrorPtr&,
                                 bool) override {}
};

/// The stand-in, its account holding `entries` entries (folders and files). Each size's
/// account is made once and kept, so that the run under the heap counter, which follows the
/// timed ones, counts the walk and not the making of the service's entries.
cloudtest::DropboxStandIn& Service(int entries) {
    static std::map<int, std::unique_ptr<cloudtest::DropboxStandIn>> services;
    EnsureBenchApp();
    cloudtest::HttpsStandIn* server = cloudtest::HttpsStandIn::Get();
    if (server == nullptr) {
        std::fprintf(stderr, "benchmark: the stand-in did not start: %s\n",
                     cloudtest::HttpsStandIn::Failure().c_str());
        std::exit(1);
    }
    // The server keeps every request for tests to read; here none is read, and the kept
    // requests would count in the walk's memory.
    const auto install = [server](cloudtest::DropboxStandIn& service) {
        service.Install(*server);
        server->handler = [server, handle = server->handler](const cloudtest::Request& r) {
            server->seen.clear();
            return handle(r);
        };
    };
    std::unique_ptr<cloudtest::DropboxStandIn>& made = services[entries];
    if (made) {
        install(*made);
        return *made;
    }
    made = std::make_unique<cloudtest::DropboxStandIn>();
    cloudtest::DropboxStandIn& service = *made;
    char name[64];
    for (int f = 0; f < entries / kPerFolder; ++f) {
        std::snprintf(name, sizeof name, "/f%04d", f);
        const std::string folder = name;
        service.Add(folder, true);
        for (int i = 1; i < kPerFolder; ++i) {
            std::snprintf(name, sizeof name, "/doc-%03d.txt", i);
            service.Add(folder + name, false, "x");
        }
    }
    install(service);
    return service;
}

/// A cloud store over a fresh folder with the Dropbox account, and a provider for it.
struct Account {
    explicit Account(cloudtest::DropboxStandIn& service)
        : files(AppFolders::FromLocalFiles(home.path + "/Local")) {
        HttpFetcher::SetLoopbackOnly(true);
        cloudtest::HttpsStandIn* server = cloudtest::HttpsStandIn::Get();
        defaults.Set(kNetExtraCACertificatesFile, PropertyValue(server->CaFile()));
        defaults.Set(kCSDropboxAPIURL, PropertyValue(server->BaseUrl()));
        defaults.Set(kCSDropboxContentURL, PropertyValue(server->BaseUrl() + "/"));
        defaults.Set(kCSDropboxConsumerKey, PropertyValue(service.consumerKey));
        defaults.Set(kCSDropboxConsumerSecret, PropertyValue(service.consumerSecret));
        credentials = MakeSealedFileStore(home.path + "/secrets");
        CSDatabaseServices cs;
        cs.files = &files;
        cs.defaults = &defaults;
        cs.scheduler = &scheduler;
        cs.providers = &providers;
        StoreErrorPtr error;
        db = CSSqlDatabase::Open(cs, &error);
        if (!db) {
            std::fprintf(stderr, "benchmark: the store cannot be opened\n");
            std::exit(1);
        }
        account = db->createAccount(kUser, kCSAccountDropbox);
        if (db->save() != nullptr ||
            credentials->Save(kCSAccountDropbox, kUser, service.users.at(kUser)) != 0) {
            std::fprintf(stderr, "benchmark: cannot add the account\n");
            std::exit(1);
        }
    }

    /// One walk from the login to its end, in seconds.
    double Walk(int expected) {
        CloudProviderServices s;
        s.db = db.get();
        s.scheduler = &scheduler;
        s.defaults = &defaults;
        s.credentials = credentials.get();
        s.files = &files;
        CSDataProviderDropbox provider(account, s);
        Walker walker;
        provider.setDelegate(&walker);
        const auto start = std::chrono::steady_clock::now();
        provider.refresh();
        const auto deadline = start + std::chrono::minutes(5);
        while (walker.ends == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            scheduler.Advance(10);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (walker.ends == 0 || walker.error || walker.entries != expected) {
            std::fprintf(stderr, "benchmark: the walk failed: %s (%d entries of %d)\n",
                         walker.error ? walker.error->description.c_str() : "timed out",
                         walker.entries, expected);
            std::exit(1);
        }
        return seconds;
    }

    TempHome home;
    FileUtils files;
    MemoryUserDefaults defaults;
    CountingScheduler scheduler;
    CSProviderFactory providers;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<CSSqlDatabase> db;
    CSAccountRef account;
};

/// A value between a curl configuration's double quotes.
std::string CurlQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

/// curl fetching the token and every listing the walk fetched, each request signed here
/// beforehand (one process, the stand-in answering here), in seconds.
double CurlReplies(cloudtest::DropboxStandIn& service, int entries) {
    cloudtest::HttpsStandIn* server = cloudtest::HttpsStandIn::Get();
    DropboxSigning signing;
    signing.credentials.consumerKey = service.consumerKey;
    signing.credentials.consumerSecret = service.consumerSecret;
    signing.timestamp = "1300000000";
    signing.version = "bench";
    std::vector<HttpRequest> requests;
    signing.nonce = "curl-login";
    requests.push_back(
        DropboxLoginRequest(server->BaseUrl(), kUser, service.users.at(kUser), signing));
    signing.credentials.tokenKey = service.tokenKey;
    signing.credentials.tokenSecret = service.tokenSecret;
    std::vector<std::string> folders{""};
    char name[16];
    for (int f = 0; f < entries / kPerFolder; ++f) {
        std::snprintf(name, sizeof name, "/f%04d", f);
        folders.push_back(name);
    }
    for (const std::string& folder : folders) {
        signing.nonce = "curl" + folder.substr(folder.empty() ? 0 : 1);
        requests.push_back(
            DropboxRequest(DropboxMetadataUrl(server->BaseUrl(), folder, true), signing));
    }
    TempHome dir;
    const std::string cfg = dir.path + "/curl.cfg";
    {
        std::ofstream out(cfg);
        for (size_t i = 0; i < requests.size(); ++i) {
            if (i > 0)
                out << "next\n";
            out << "url = " << CurlQuoted(requests[i].url) << "\n";
            for (const auto& [header, value] : requests[i].headers)
                out << "header = " << CurlQuoted(header + ": " + value) << "\n";
            out << "output = \"/dev/null\"\ncacert = " << CurlQuoted(server->CaFile())
                << "\nsilent\nfail\n";
        }
    }
    const int refusedBefore = service.refusedSignatures;
    QProcess curl;
    const auto start = std::chrono::steady_clock::now();
    curl.start("curl", {"--config", QString::fromStdString(cfg)});
    curl.waitForStarted(10000);
    while (curl.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 ||
        service.refusedSignatures != refusedBefore) {
        std::fprintf(stderr, "benchmark: curl failed: %s\n",
                     curl.readAllStandardError().toStdString().c_str());
        std::exit(1);
    }
    return seconds;
}

void BM_DropboxWalk(benchmark::State& state) {
    const int entries = int(state.range(0));
    cloudtest::DropboxStandIn& service = Service(entries);
    Account account(service);
    double seconds = 0;
    int64_t delayMs = 0;
    int runs = 0;
    for (auto _ : state) {
        const int64_t before = account.scheduler.delayMs;
        seconds += account.Walk(entries);
        delayMs += account.scheduler.delayMs - before;
        ++runs;
    }
    const double curl = CurlReplies(service, entries);
    state.counters["walk_s"] = seconds / runs;
    state.counters["curl_s"] = curl;
    state.counters["walk_per_curl"] = seconds / runs / curl;
    state.counters["steps_delay_s"] = double(delayMs) / 1000.0 / runs;
    state.counters["entries"] = entries;
    ReportPeakRss(state);
}
BENCHMARK(BM_DropboxWalk)
    ->ArgName("entries")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
