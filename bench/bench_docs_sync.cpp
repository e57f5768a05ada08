// The online-documents store's synchronisations against the tests' stand-in service over HTTPS
// on 127.0.0.1, in this process: N documents in 250 folders, first into an empty store, then
// the unchanged second run; beside them curl fetching the same document-list pages in the same
// run (one process, the stand-in answering here meanwhile), the floor of the transfer.
//
// The store's steps wait 10 ms each on its scheduler; here the scheduler is advanced by hand,
// so none of that wait is in the times (steps_delay_s reports how much it would be).
//
// Aims: a run's time within three times curl's; peak memory flat in N.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "bench-memory.h"
#include "bench-qt.h"
#include "bench-temp-dir.h"
#include "dav-harness.h"
#include "docs-standin.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/online/gd-database.h"

namespace davtest {

// The stand-in's certificates, made with openssl as the tests' harness does.
bool MakeTestCA(const std::string& dir, TestCA* ca, std::string* why) {
    // The paths are filled in before openssl runs, so they are set even when the function returns
    // false; only true means that the files were made.
    ca->caFile = dir + "/ca.pem";
    ca->certFile = dir + "/server.pem";
    ca->keyFile = dir + "/server.key";
    const std::string ext = dir + "/server.ext";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it. The address in subjectAltName has to match the host in the
    // service's URL, or certificate verification fails.
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n";
    // -nodes leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order matters: the authority first, then the server's key and request, then the signing,
    // which reads files from both earlier steps. Paths stand in single quotes, so `dir` may
    // contain spaces but no single quote.
    const std::string steps[] = {
        "openssl req -x509" + ec + " -keyout '" + dir + "/ca.key' -out '" + ca->caFile +
            "' -days 2 -subj '/CN=bench CA'",
        "openssl req" + ec + " -keyout '" + ca->keyFile + "' -out '" + dir +
            "/server.csr' -subj /CN=127.0.0.1",
        "openssl x509 -req -in '" + dir + "/server.csr' -CA '" + ca->caFile + "' -CAkey '" + dir +
            "/ca.key' -CAcreateserial -out '" + ca->certFile + "' -days 2 -extfile '" + ext + "'",
    };
    for (const std::string& step : steps) {
        if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
            *why = "openssl failed";
            return false;
        }
    }
    return true;
}

} // namespace davtest

namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "alice@example.com";
constexpr char kPassword[] = "bench-Pa55word";
// Folders are list entries too: Report adds them to the documents, so 1,000 documents make 1,250
// entries for curl to fetch.
constexpr int kFolders = 250;

/// A fresh folder for one store, removed with it.
struct TempHome : BenchTempDir {
    TempHome() : BenchTempDir("docs") {}
};

// Store::Sync polls `finished` to learn that the run is over, then reads `error`, which is null
// after a success.
struct Finished : GDDatabaseDelegate {
    int finished = 0;
    StoreErrorPtr error;
    void databaseSyncProgressUpdate(GDDatabase&, const std::string&) override {}
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr& e,
                                  const std::shared_ptr<const GDSyncResults>&, bool) override {
        ++finished;
        error = e;
    }
    void databaseFileDownloadProgress(GDDatabase&, const std::string&) override {}
    void databaseDidFinishDownloadingFile(GDDatabase&, const StoreErrorPtr&) override {}
};

/// Counts the scheduler's steps, each a 10 ms wait in the application.
class CountingScheduler : public ManualScheduler {
public:
    int steps = 0;
    TaskId After(int64_t delayMs, std::function<void()> task) override {
        // Counted when a task is scheduled, not when it runs. The base class still queues the
        // task, and it waits there for Advance.
        ++steps;
        return ManualScheduler::After(delayMs, std::move(task));
    }
};

docstest::StandIn* Service(int documents) {
    static std::unique_ptr<docstest::StandIn> service;
    if (!service) {
        EnsureBenchApp();
        std::string why;
        service = docstest::StandIn::Start(&why);
        if (!service) {
            std::fprintf(stderr, "benchmark: the stand-in did not start: %s\n", why.c_str());
            std::exit(1);
        }
        service->users = {{kUser, kPassword}};
    }
    service->docs.clear();
    std::vector<std::string> folders;
    for (int f = 0; f < kFolders; ++f) {
        folders.push_back(service->Add(GDEntryKind::kFolder, "Folder " + std::to_string(f)));
    }
    for (int d = 0; d < documents; ++d) {
        // The remainder deals documents out in turn: document 251 goes to folder 1, and 1,000
        // documents put 4 in each folder, 5,000 put 20.
        service->Add(GDEntryKind::kDocument, "Document " + std::to_string(d),
                     folders[size_t(d) % folders.size()], "x");
    }
    return service.get();
}

/// One store over a fresh folder with the account added.
struct Store {
    explicit Store(docstest::StandIn& service) {
        // A static setting, so it holds for the process and not just this store; it is made before
        // the database is opened.
        HttpFetcher::SetLoopbackOnly(true);
        files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(home.path));
        credentials = MakeSealedFileStore(home.path + "/credentials");
        // Carries raw pointers to this struct's members. They are declared before `db`, so they
        // are destroyed after it; keep that order when adding a service.
        GDDatabaseServices services;
        services.files = files.get();
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.credentials = credentials.get();
        services.notifications = &notifications;
        services.service.baseUrl = service.BaseUrl();
        services.service.caFile = service.CaFile();
        std::string why;
        db = GDSqlDatabase::Open(services, &why);
        if (!db) {
            std::fprintf(stderr, "benchmark: %s\n", why.c_str());
            std::exit(1);
        }
        account = db->createAccount(kUser);
        // save() yields an error when it fails, so a true value means failure here, the opposite
        // of setPassword. It is reached only once the password is stored.
        if (!db->setPassword(*account, kPassword) || db->save()) {
            std::fprintf(stderr, "benchmark: cannot add the account\n");
            std::exit(1);
        }
    }
    /// One synchronisation to its end; its steps are counted into `steps`.
    void Sync() {
        // The delegate lives on this stack frame. Sync returns only after the finish callback, and
        // a timeout ends the process, so no later callback meets a dead object.
        Finished done;
        db->syncAccount(account, &done);
        // Real time, independent of the hand-driven scheduler, so a stalled run still ends after
        // five minutes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (done.finished == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            scheduler.Advance(10);
        }
        if (done.finished == 0 || done.error) {
            std::fprintf(stderr, "benchmark: the synchronisation failed: %s\n",
                         done.error ? done.error->description.c_str() : "timed out");
            std::exit(1);
        }
    }

    // Declared first and so destroyed last: the folder goes only after the database and the
    // credential store that use it.
    TempHome home;
    std::unique_ptr<FileUtils> files;
    MemoryUserDefaults defaults;
    CountingScheduler scheduler;
    NotificationCenter notifications;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<GDSqlDatabase> db;
    GDAccountRecordRef account;
};

/// curl fetching every page of the document list (one process, the stand-in answering here),
/// in seconds.
double CurlPages(docstest::StandIn& service, int entries, const std::string& token) {
    TempHome dir;
    const std::string cfg = dir.path + "/curl.cfg";
    {
        // The inner block closes the stream, so the configuration is complete on disk before curl
        // starts.
        std::ofstream out(cfg);
        // Indexes start at 1 and move on by a page. With 1,250 entries and a page size of 100, the
        // starts would be 1, 101 and so on to 1201, which is 13 requests.
        for (int start = 1, page = 0; start <= entries; start += service.pageSize, ++page) {
            if (page > 0) {
                // In a curl configuration "next" begins a new transfer with its own options, which
                // is why the header, the certificate and "fail" are repeated for each page. "fail"
                // turns an HTTP error into a failing exit code, caught below.
                out << "next\n";
            }
            out << "url = \"" << service.BaseUrl()
                << "/feeds/default/private/full?showfolders=true&start-index=" << start << "\"\n"
                << "header = \"" << token << "\"\noutput = \"/dev/null\"\ncacert = \""
                << service.CaFile() << "\"\nsilent\nfail\n";
        }
    }
    QProcess curl;
    auto start = std::chrono::steady_clock::now();
    curl.start("curl", {"--config", QString::fromStdString(cfg)});
    curl.waitForStarted(10000);
    while (curl.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "benchmark: curl failed: %s\n",
                     curl.readAllStandardError().toStdString().c_str());
        std::exit(1);
    }
    return seconds;
}

// `steps` and `runSeconds` are totals over all runs and are divided by `runs` here, so `runs` must
// not be zero.
void Report(benchmark::State& state, docstest::StandIn& service, int documents, int steps,
            double runSeconds, int runs) {
    std::string token;
    // Searches from the newest request back for a non-empty authorization, so curl presents what a
    // recent synchronisation sent. A synchronisation must therefore come before Report.
    for (auto it = service.authorizations.rbegin(); it != service.authorizations.rend(); ++it) {
        if (!it->empty()) {
            token = "Authorization: " + *it;
            break;
        }
    }
    const double curl = CurlPages(service, documents + kFolders, token);
    state.counters["curl_s"] = curl;
    state.counters["run_s"] = runSeconds / runs;
    // 6 seconds over 2 runs with curl at 1.5 give 3 / 1.5 = 2, which is inside the aim of three.
    state.counters["run_per_curl"] = runSeconds / runs / curl;
    state.counters["steps_delay_s"] = steps * 0.010 / runs;
    ReportPeakRss(state);
}

void BM_DocsFirstSync(benchmark::State& state) {
    const int documents = int(state.range(0));
    docstest::StandIn* service = Service(documents);
    double seconds = 0;
    int steps = 0, runs = 0;
    for (auto _ : state) {
        // Creating and destroying the store stay outside the timing. The separate clock around
        // Sync supplies the total that Report needs.
        state.PauseTiming();
        auto store = std::make_unique<Store>(*service);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        store->Sync();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // The scheduler is new with each store, so its whole count belongs to this run; it must be
        // read before the reset.
        steps += store->scheduler.steps;
        ++runs;
        store.reset();
        state.ResumeTiming();
    }
    Report(state, *service, documents, steps, seconds, runs);
}
BENCHMARK(BM_DocsFirstSync)
    ->ArgName("documents")
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_DocsUnchangedSync(benchmark::State& state) {
    const int documents = int(state.range(0));
    docstest::StandIn* service = Service(documents);
    Store store(*service);
    // Fills the store before the loop, so the timed runs find the documents already there.
    store.Sync();
    double seconds = 0;
    int steps = 0, runs = 0;
    for (auto _ : state) {
        // The store and its scheduler live through all iterations, so only the difference belongs
        // to this run: from 400 to 430 adds 30.
        const int before = store.scheduler.steps;
        auto start = std::chrono::steady_clock::now();
        store.Sync();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        steps += store.scheduler.steps - before;
        ++runs;
    }
    Report(state, *service, documents, steps, seconds, runs);
}
BENCHMARK(BM_DocsUnchangedSync)
    ->ArgName("documents")
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
