// The search over the account stores at 15,000 and 150,000 records: one account type's source
// over the cloud store and the online documents' source, each for a text that no name holds
// (every row is looked at) and one that many hold (the walk ends at the hundredth hit). Beside
// them the floor: the sqlite3 program running a plain LIKE (ASCII case, live wildcards) over the
// same store file, timed inside the program (".timer on", processor time), so that its
// start-up does not count. Compare the floor with the searches' CPU column.
//
// Aims: within twice sqlite3's time; under 16 ms at 150,000; memory flat in the number of
// records (at most 100 hits are made).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "bench-memory.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/online/gd-database.h"
#include "sync/search/cs-file-search.h"
#include "sync/search/gd-file-search.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRareText[] = "qz7";
constexpr char kCommonText[] = "report";

/// Both stores over a fresh home with N files each, made once per size and kept for the run.
struct SearchHome {
    explicit SearchHome(int n) {
        char pattern[] = "/tmp/ostx-bench-search-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root = pattern;
        files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(root + "/Local"));
        fs::create_directories(files->UserDocumentsPath());
        CSDatabaseServices cs;
        cs.files = files.get();
        cs.defaults = &defaults;
        cs.scheduler = &scheduler;
        cs.providers = &providers;
        StoreErrorPtr error;
        cloud = CSSqlDatabase::Open(cs, &error);
        GDDatabaseServices gd;
        gd.files = files.get();
        gd.defaults = &defaults;
        gd.scheduler = &scheduler;
        online = GDSqlDatabase::Open(gd);
        if (!cloud || !online) {
            std::fprintf(stderr, "benchmark: the stores cannot be opened\n");
            std::exit(1);
        }
        const CSAccountRef account = cloud->createAccount("dee", kCSAccountDropbox);
        const GDAccountRecordRef docs = online->createAccount("dee@example.com");
        for (int i = 0; i < n; ++i) {
            // Mixed case, a few kinds of names, every tenth a "Report".
            const std::string name = (i % 10 == 0 ? "Quarterly Report " : "Budget Notes ") +
                                     std::to_string(i) + (i % 3 == 0 ? ".DOC" : ".xlsx");
            auto file = std::make_shared<CSFile>();
            file->name = name;
            file->itemId = "/" + std::to_string(i);
            file->size = uint64_t(i);
            cloud->insertObject(account, file);
            GDFileRecordRef doc = online->createFile(docs);
            doc->title = name;
            doc->contentId = "doc:" + std::to_string(i);
        }
        if (cloud->save() != nullptr || online->save() != nullptr) {
            std::fprintf(stderr, "benchmark: the stores cannot be saved\n");
            std::exit(1);
        }
        cloudSource =
            std::make_unique<CSFileSearchDataSource>(cloud.get(), *files, kCSAccountDropbox);
        onlineSource = std::make_unique<GDFileSearchDataSource>(online.get(), *files);
    }
    ~SearchHome() {
        cloudSource.reset();
        onlineSource.reset();
        cloud.reset();
        online.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;
    std::unique_ptr<FileUtils> files;
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    CSProviderFactory providers;
    std::unique_ptr<CSSqlDatabase> cloud;
    std::unique_ptr<GDSqlDatabase> online;
    std::unique_ptr<CSFileSearchDataSource> cloudSource;
    std::unique_ptr<GDFileSearchDataSource> onlineSource;
};

SearchHome& HomeOf(int n) {
    static std::map<int, std::unique_ptr<SearchHome>> homes;
    auto& home = homes[n];
    if (!home)
        home = std::make_unique<SearchHome>(n);
    return *home;
}

template <class Source> void Search(benchmark::State& state, Source& source, const char* text) {
    size_t hits = 0;
    for (auto _ : state) {
        const auto found = source.filesLike(text, false);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = double(hits);
    state.counters["records"] = double(state.range(0));
    ReportPeakRss(state);
}

void BM_FileSearchCloud(benchmark::State& state) {
    SearchHome& home = HomeOf(int(state.range(0)));
    Search(state, *home.cloudSource, state.range(1) != 0 ? kCommonText : kRareText);
}
BENCHMARK(BM_FileSearchCloud)
    ->ArgsProduct({{15000, 150000}, {0, 1}})
    ->ArgNames({"records", "common"})
    ->Unit(benchmark::kMillisecond);

void BM_FileSearchOnline(benchmark::State& state) {
    SearchHome& home = HomeOf(int(state.range(0)));
    Search(state, *home.onlineSource, state.range(1) != 0 ? kCommonText : kRareText);
}
BENCHMARK(BM_FileSearchOnline)
    ->ArgsProduct({{15000, 150000}, {0, 1}})
    ->ArgNames({"records", "common"})
    ->Unit(benchmark::kMillisecond);

/// The processor seconds (user and system) sqlite3 reports for the statement (its "Run Time"
/// line), or -1. Processor time, as the machine the figures are taken on is shared.
double Sqlite3RunTime(const std::string& file, const std::string& sql) {
    const std::string command =
        "printf '.timer on\\n%s\\n' \"" + sql + "\" | /usr/bin/sqlite3 '" + file + "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return -1;
    double seconds = -1;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        double real = 0, user = 0, sys = 0;
        if (std::sscanf(line, "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3)
            seconds = user + sys;
    }
    return pclose(out) == 0 ? seconds : -1;
}

/// The floor: sqlite3's plain LIKE (ASCII case only, wildcards live) over the same rows, the
/// same order and limit.
void BM_FileSearchSqlite3Floor(benchmark::State& state) {
    SearchHome& home = HomeOf(int(state.range(0)));
    const bool online = state.range(1) != 0;
    const char* text = state.range(2) != 0 ? kCommonText : kRareText;
    const std::string file = online ? home.online->storePath() : home.cloud->storePath();
    const std::string sql =
        online ? std::string("SELECT id FROM files WHERE title LIKE '%") + text +
                     "%' ORDER BY title, id LIMIT 100;"
               : std::string("SELECT o.id FROM objects AS o WHERE o.account = 1 AND o.name LIKE "
                             "'%") +
                     text + "%' AND o.isFolder = 0 ORDER BY o.name, o.id LIMIT 100;";
    for (auto _ : state) {
        const double seconds = Sqlite3RunTime(file, sql);
        if (seconds < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["records"] = double(state.range(0));
}
BENCHMARK(BM_FileSearchSqlite3Floor)
    ->ArgsProduct({{15000, 150000}, {0, 1}, {0, 1}})
    ->ArgNames({"records", "online", "common"})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
