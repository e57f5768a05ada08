// The cloud store's own cost, without a network: a full run over a scripted listing of N files
// (20 to a folder) into an empty store, then the unchanged second run, at several sizes so
// that the cost per file shows whether it grows with the store; beside them the floor, the same
// rows written by plain SQLite one transaction each as the store saves each item. And the
// touched marks of 100,000 records set by the one statement a run starts with.
//
// Aims: cost per file flat in N (no work growing with the square of the items); 100,000
// touched marks under 50 ms.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "bench-memory.h"
#include "bench-temp-dir.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"

namespace {

namespace fs = std::filesystem;

// Shared by the scripted listing and the plain SQLite floor, so both sides write one row per file
// and one per folder: 500 files make 25 folders and 525 rows.
constexpr int kPerFolder = 20;

/// A fresh folder for one store, removed with it.
struct TempHome : BenchTempDir {
    TempHome() : BenchTempDir("cloud") {}
};

/// Lists N files, 20 to a folder, all reported in one turn of the scheduler.
class ListingProvider : public CSDataProvider {
public:
    // Only a reference to the scheduler is kept, and the queued callbacks capture this object, so
    // the scheduler must outlive the provider and the provider its callbacks.
    ListingProvider(CSAccountRef account, IScheduler& scheduler, int files)
        : CSDataProvider(std::move(account)), m_scheduler(scheduler), m_files(files) {}
    // The listing is queued instead of run inside the call, so the delegate hears of items from a
    // scheduler turn and not from within its own request.
    void refresh() override {
        beginOperation();
        m_scheduler.After(1, [this] { list(); });
    }
    // Reports completion without a single item: the whole listing comes from refresh(), so no file
    // is reported twice.
    void refreshFolder(const CSFolderRef&) override {
        beginOperation();
        m_scheduler.After(1, [this] { delegate()->dataProviderRefreshed(*this, nullptr, false); });
    }
    // Transfers start no operation and report no completion, so this provider suits only runs that
    // wait for none.
    void uploadFile(const CSFileRef&) override {}
    void updateFile(const CSFileRef&) override {}
    void downloadFile(const CSFileRef&) override {}

private:
    // Each folder is reported before its files, which name it as their parent. With no files the
    // loops are skipped and only the completion is reported.
    void list() {
        CSDataProviderDelegate* d = delegate();
        // Rounds up so that a part-filled last folder counts: 41 files give (41 + 19) / 20 = 3
        // folders, the last holding one file.
        const int folders = (m_files + kPerFolder - 1) / kPerFolder;
        for (int f = 0; f < folders; ++f) {
            // The trailing slash lets the id serve as the prefix of its files' ids, as in "/f3/"
            // and "/f3/d7.doc".
            const std::string folderId = "/f" + std::to_string(f) + "/";
            CSItemDescription folder;
            folder[kCSObjectIdKey] = folderId;
            folder[kCSObjectNameKey] = "f" + std::to_string(f);
            folder[kCSObjectPermissionsKey] = int64_t{2};
            // Dates and sizes are constants, so a second listing is identical to the first; the
            // unchanged run depends on this.
            folder[kCSObjectModifiedDateKey] = PropertyValue::Date(1000);
            StoreErrorPtr error;
            // A refused item ends the process, since a store with fewer rows would give a time
            // that looks better than it is.
            if (!d->dataProviderDetectedFolder(*this, folder, &error) || error) {
                std::fprintf(stderr, "benchmark: a folder was refused\n");
                std::exit(1);
            }
            // The second condition cuts the last folder short: with 41 files, folder 2 takes i = 0
            // because 40 < 41, then stops at 41.
            for (int i = 0; i < kPerFolder && f * kPerFolder + i < m_files; ++i) {
                CSItemDescription file;
                file[kCSObjectIdKey] = folderId + "d" + std::to_string(i) + ".doc";
                // Names repeat from folder to folder; only the id, which holds the folder, is
                // unique.
                file[kCSObjectNameKey] = "d" + std::to_string(i) + ".doc";
                file[kCSObjectParentIdKey] = folderId;
                file[kCSObjectPermissionsKey] = int64_t{2};
                file[kCSObjectSizeKey] = int64_t{1000};
                file[kCSObjectModifiedDateKey] = PropertyValue::Date(1000);
                if (!d->dataProviderDetectedFile(*this, file, &error) || error) {
                    std::fprintf(stderr, "benchmark: a file was refused\n");
                    std::exit(1);
                }
            }
        }
        d->dataProviderRefreshed(*this, nullptr, false);
    }

    IScheduler& m_scheduler;
    int m_files;
};

// Keeps just the end of a run for Store::run() to poll. The flag is separate from the error
// because a null error also describes a run that has not ended yet.
struct Done : CSDatabaseDelegate {
    void databaseSyncUpdate(CSDatabase&, const std::string&, int) override {}
    void databaseSyncedWithError(CSDatabase&, const StoreErrorPtr& e,
                                 const std::shared_ptr<const CSSyncResults>&) override {
        finished = true;
        error = e;
    }
    void databaseDownloadUpdate(CSDatabase&, const std::string&, int) override {}
    void databaseDidFinishDownloadingFile(CSDatabase&, const StoreErrorPtr&) override {}
    bool finished = false;
    StoreErrorPtr error;
};

/// A store in a fresh home with one WebDAV-type account listed by a ListingProvider.
struct Store {
    // The maker captures this and the services point at members, so a Store must stay where it was
    // built. The path given to folders needs home, which is declared, and so initialised, first.
    explicit Store(int files) : folders(AppFolders::FromLocalFiles(home.path + "/Local")) {
        factory.setWebDAVMaker([this, files](const CSAccountRef& account) {
            return std::make_unique<ListingProvider>(account, scheduler, files);
        });
        services.files = &folders;
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.providers = &factory;
        // Accepts every extension, so no listed file is turned away for its kind.
        services.extensionSupported = [](std::string_view) { return true; };
        db = CSSqlDatabase::Open(services);
        if (!db) {
            std::fprintf(stderr, "benchmark: the store cannot be opened\n");
            std::exit(1);
        }
        account = db->createAccount("bench", kCSAccountIDisk);
        // A null result means success. Saving here keeps the account's own write out of the timed
        // runs.
        if (db->save() != nullptr) {
            std::fprintf(stderr, "benchmark: the account cannot be saved\n");
            std::exit(1);
        }
        fs::create_directories(db->utils().baseFilePathForAccount(*account));
    }
    // Time is moved by hand, so the run never sleeps and the benchmark measures work alone. Each
    // step of 10 passes the provider's delay of 1, and the cap on steps turns a run that never
    // ends into a failure.
    void run() {
        // Lives on the stack while the database reports to it, so the function returns only after
        // the run has finished; otherwise the process exits.
        Done done;
        db->syncAccount(account, &done);
        for (int i = 0; i < 1000000 && !done.finished; ++i)
            scheduler.Advance(10);
        if (!done.finished || done.error) {
            std::fprintf(stderr, "benchmark: the run failed\n");
            std::exit(1);
        }
    }

    // Members are destroyed in reverse order: the account and database go first, then the services
    // they were given, and the folder on disk last.
    TempHome home;
    FileUtils folders;
    MemoryUserDefaults defaults;
    ManualScheduler scheduler;
    CSProviderFactory factory;
    CSDatabaseServices services;
    std::unique_ptr<CSSqlDatabase> db;
    CSAccountRef account;
};

// Each iteration needs an empty store, so building and destroying it happen with the clock stopped
// and only run() is timed.
void BM_CloudStoreFirstRun(benchmark::State& state) {
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>(files);
        state.ResumeTiming();
        store->run();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    // The count is per iteration and the library scales it: 2000 files in half a second of
    // measured time show as 4000 per second.
    state.counters["files_per_s"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
    ReportPeakRss(state);
}
// Compare files_per_s across the sizes: from 500 to 10,000 files it should stay level, while work
// growing with the square would cut it about twentyfold.
BENCHMARK(BM_CloudStoreFirstRun)
    ->ArgName("files")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CloudStoreUnchangedRun(benchmark::State& state) {
    const int files = int(state.range(0));
    Store store(files);
    // Fills the store before the timed loop, so each timed run meets records it already holds.
    store.run();
    for (auto _ : state)
        store.run();
    state.counters["files_per_s"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
    ReportPeakRss(state);
}
BENCHMARK(BM_CloudStoreUnchangedRun)
    ->ArgName("files")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The floor: the same number of rows, each written by plain SQLite in a transaction of its
/// own on a file in the store's journal mode.
void BM_CloudStoreFirstRunFloor(benchmark::State& state) {
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TempHome home;
        sqlite3* db = nullptr;
        sqlite3_open((home.path + "/floor.sqlite").c_str(), &db);
        // In WAL mode with synchronous NORMAL a commit does not wait for a disk sync each time, so
        // the floor shows the cost of small transactions and not of the disk's flushes.
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "CREATE TABLE objects (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER,"
                     " itemId TEXT NOT NULL, name TEXT NOT NULL, size INTEGER);"
                     "CREATE INDEX objects_by_id ON objects(itemId);",
                     nullptr, nullptr, nullptr);
        // Prepared once before the clock resumes, so parsing the SQL is not counted against each
        // row.
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO objects (parent, itemId, name, size) VALUES (?,?,?,?)",
                           -1, &insert, nullptr);
        state.ResumeTiming();
        // Adds the folders' rows to match what the store saves: 10,000 files give 10,500 rows.
        const int rows = files + (files + kPerFolder - 1) / kPerFolder;
        for (int i = 0; i < rows; ++i) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            const std::string id = "/f" + std::to_string(i / kPerFolder) + "/d" +
                                   std::to_string(i % kPerFolder) + ".doc";
            sqlite3_bind_int64(insert, 1, i / kPerFolder);
            sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            // The name is the text after the last slash, "d3.doc" from "/f1/d3.doc". SQLite copies
            // it, as id is gone by the next row.
            sqlite3_bind_text(insert, 3, id.c_str() + id.rfind('/') + 1, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, 1000);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                std::fprintf(stderr, "benchmark: the floor's insert failed\n");
                std::exit(1);
            }
            // A stepped statement refuses new bindings until it is reset.
            sqlite3_reset(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        // The statement must be finalised first, because sqlite3_close refuses a connection that
        // still has one.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    // Counts files and not rows, as the store's benchmark does, so the two rates compare directly.
    state.counters["files_per_s"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CloudStoreFirstRunFloor)
    ->ArgName("files")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The marks a full run starts with: every synchronised record of the account, one statement.
void BM_CloudStoreTouchedMarks(benchmark::State& state) {
    const int files = int(state.range(0));
    // No files are scripted because no run takes place; the records are inserted directly below
    // and saved together, outside the timed loop.
    Store store(0);
    for (int i = 0; i < files; ++i) {
        auto file = std::make_shared<CSFile>();
        file->itemId = "/d" + std::to_string(i) + ".doc";
        file->name = "d" + std::to_string(i) + ".doc";
        store.db->insertObject(store.account, file);
    }
    if (store.db->save() != nullptr) {
        std::fprintf(stderr, "benchmark: the records cannot be saved\n");
        std::exit(1);
    }
    const StoreQuery synced(
        {{StoreAttribute::kNeverBeenSynced, StoreComparison::kNotEqual, StoreValue::Bool(true)}});
    // The mark flips at each pass, so every UPDATE changes the stored value instead of writing the
    // same one again.
    bool on = true;
    for (auto _ : state) {
        store.db->setTouched(*store.account, synced, on);
        on = !on;
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_CloudStoreTouchedMarks)
    ->ArgName("records")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

/// The floor of the marks: the same UPDATE by plain SQLite over as many rows of a table with
/// the store's columns and indexes, committed as the store commits it.
void BM_CloudStoreTouchedMarksFloor(benchmark::State& state) {
    const int files = int(state.range(0));
    TempHome home;
    sqlite3* db = nullptr;
    sqlite3_open((home.path + "/floor.sqlite").c_str(), &db);
    // No index covers touched, so the UPDATE rewrites table rows without moving index entries. The
    // closing BEGIN puts all the inserts into one transaction, ended by the COMMIT after the loop.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE objects (id INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER,"
                 " parent INTEGER, itemId TEXT NOT NULL, name TEXT NOT NULL,"
                 " touched INTEGER NOT NULL DEFAULT 0, neverBeenSynced INTEGER);"
                 "CREATE INDEX objects_by_id ON objects(account, itemId);"
                 "CREATE INDEX objects_by_parent ON objects(parent);"
                 "CREATE INDEX objects_by_name ON objects(account, name);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Account 1 and neverBeenSynced 0 make every row match the UPDATE below, and touched starts at
    // its default of 0.
    sqlite3_prepare_v2(db,
                       "INSERT INTO objects (account, itemId, name, neverBeenSynced) "
                       "VALUES (1, ?, ?, 0)",
                       -1, &insert, nullptr);
    for (int i = 0; i < files; ++i) {
        const std::string name = "d" + std::to_string(i) + ".doc";
        // The joined string is a temporary that dies with this statement, so SQLite has to take
        // its own copy.
        sqlite3_bind_text(insert, 1, ("/" + name).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    // The NULL test matters: a plain "neverBeenSynced <> 1" would pass over NULL rows, while this
    // form matches both 0 and NULL.
    sqlite3_prepare_v2(db,
                       "UPDATE objects SET touched = ? WHERE account = 1 AND "
                       "NOT (neverBeenSynced IS NOT NULL AND neverBeenSynced = 1)",
                       -1, &update, nullptr);
    // Starts at 1 because the rows hold 0, so the first pass already changes them all.
    int on = 1;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_int(update, 1, on);
        if (sqlite3_step(update) != SQLITE_DONE) {
            std::fprintf(stderr, "benchmark: the floor's update failed\n");
            std::exit(1);
        }
        sqlite3_reset(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        on = 1 - on;
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}
// Record count and iterations equal those of the store's benchmark, so the difference between the
// two times is what the store adds to the bare statement.
BENCHMARK(BM_CloudStoreTouchedMarksFloor)
    ->ArgName("records")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
