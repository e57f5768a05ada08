// The online-documents store over a temporary user-documents folder, a sealed credential
// file, a scheduler the test advances by hand and (for the synchronisation tests) the stand-in
// service of docs-standin.h, one per test binary.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "docs-standin.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/online/gd-database.h"
#include "sync/online/gd-logger.h"
#include "testsupport/scoped-dir.h"

namespace docsfixture {

inline constexpr char kUser[] = "alice@example.com";
inline constexpr char kPassword[] = "pw-Tr0ub4dor&3";

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes the missing parent folders first and replaces whatever the file held.
inline void Spit(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The one stand-in of the test binary (null with the reason when it cannot start).
inline docstest::StandIn* Service(std::string* why = nullptr) {
    // Declared before the service because the lambda writes into it. Both are set up once, so a
    // failed start is not tried again: later calls return null with the same reason.
    static std::string failure;
    static std::unique_ptr<docstest::StandIn> service = [] {
        App();
        return docstest::StandIn::Start(&failure);
    }();
    if (why != nullptr) {
        *why = failure;
    }
    return service.get();
}

/// Records what the store reports.
struct Reports : GDDatabaseDelegate {
    std::vector<std::string> progress, downloadProgress;
    // Counters rather than flags, so one Reports can serve several runs; Sync waits for finished
    // to grow. Downloads are counted apart and do not end that wait.
    int finished = 0, downloads = 0;
    StoreErrorPtr error, downloadError;
    std::shared_ptr<const GDSyncResults> results;
    bool cancelled = false;
    // Runs inside the progress callback, that is while the sync is still under way, which lets a
    // test step in halfway.
    std::function<void()> onProgress;

    void databaseSyncProgressUpdate(GDDatabase&, const std::string& text) override {
        progress.push_back(text);
        if (onProgress) {
            onProgress();
        }
    }
    void databaseDidFinishSyncing(GDDatabase&, const StoreErrorPtr& e,
                                  const std::shared_ptr<const GDSyncResults>& r, bool c) override {
        ++finished;
        error = e;
        results = r;
        cancelled = c;
    }
    void databaseFileDownloadProgress(GDDatabase&, const std::string& text) override {
        downloadProgress.push_back(text);
    }
    void databaseDidFinishDownloadingFile(GDDatabase&, const StoreErrorPtr& e) override {
        ++downloads;
        downloadError = e;
    }
};

/// A scheduler the tests advance by hand that tells them when each task runs.
class HookedScheduler : public ManualScheduler {
public:
    // Looked up when a task runs, not when it is scheduled, so a hook set later also sees tasks
    // that are already waiting.
    std::function<void()> beforeTask;
    int scheduled = 0;
    TaskId After(int64_t delayMs, std::function<void()> task) override {
        // Counts requests to schedule, whether or not the task ever runs.
        ++scheduled;
        return ManualScheduler::After(delayMs, [this, task = std::move(task)] {
            if (beforeTask) {
                beforeTask();
            }
            task();
        });
    }
};

// Gives each test a fresh folder, credential file and store. The store gets raw pointers to the
// other members, so these are made before Open and have to outlive db.
class DocsStore : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        HttpFetcher::SetLoopbackOnly(true);
        files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(dir.str()));
        credentials = MakeSealedFileStore(dir / "credentials");
        Open();
    }

    // May be called again in the middle of a test to reopen the store over the same folder and
    // credentials. The old store is destroyed first, so two never work on the same files.
    void Open() {
        db.reset();
        GDDatabaseServices services;
        services.files = files.get();
        services.defaults = &defaults;
        services.scheduler = &scheduler;
        services.credentials = credentials.get();
        services.notifications = &notifications;
        // Reads the member at each call, so a test moves the store's time by assigning now.
        services.clock = [this] { return now; };
        if (docstest::StandIn* s = useService ? Service() : nullptr) {
            services.service.baseUrl = s->BaseUrl();
            services.service.caFile = s->CaFile();
        }
        std::string why;
        db = GDSqlDatabase::Open(services, &why);
        ASSERT_TRUE(db) << why;
    }

    GDAccountRecordRef AddAccount(const std::string& user = kUser,
                                  const std::string& password = kPassword) {
        auto account = db->createAccount(user);
        EXPECT_TRUE(account);
        EXPECT_TRUE(db->setPassword(*account, password));
        EXPECT_EQ(db->save(), nullptr);
        return account;
    }

    /// Runs the loop and the scheduler until `done` holds or 20 s pass.
    bool Pump(const std::function<bool()>& done) {
        // The limit counts real time, while the scheduler moves by 10 each round however long the
        // round took. Long delays thus come due without being waited out.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler.Advance(10);
        }
        return true;
    }

    bool Sync(const GDAccountRecordRef& account, Reports& reports) {
        // Remembers the count from earlier runs: with finished at 2, the wait ends when it reaches
        // 3. After a false return the sync may still be running, so reports must stay alive.
        int before = reports.finished;
        db->syncAccount(account, &reports);
        return Pump([&] { return reports.finished > before; });
    }

    // Returns the first record with that title, or null when there is none.
    GDFileRecordRef File(const GDAccountRecordRef& account, const std::string& title) {
        for (const auto& f : db->files(*account)) {
            if (f->title == title) {
                return f;
            }
        }
        return nullptr;
    }
    GDFolderRecordRef Folder(const GDAccountRecordRef& account, const std::string& title) {
        for (const auto& f : db->folders(*account)) {
            if (f->title == title) {
                return f;
            }
        }
        return nullptr;
    }
    // Empty as long as no log has been written.
    std::string LogText(const GDAccountRecordRef& account) {
        return Slurp(db->accountFolder(*account) + "/" + kGoogleDocsLogFilename);
    }
    std::string Abs(const GDFileRecord& f) {
        return files->AbsolutePathFromRelativePath(f.localFilePath.value_or(""));
    }

    /// Only the tests against the service start it (its certificates take a while).
    bool useService = false;
    testsupport::ScopedDir dir;
    std::unique_ptr<FileUtils> files;
    MemoryUserDefaults defaults;
    HookedScheduler scheduler;
    NotificationCenter notifications;
    std::unique_ptr<CredentialStore> credentials;
    // Stands still until a test changes it; advancing the scheduler does not move it.
    FileDate now = FileDate(std::chrono::seconds(1800000000));
    // Declared last and so destroyed first, while the services it points to still exist.
    std::unique_ptr<GDSqlDatabase> db;
};

/// The store against the stand-in, whose documents each test sets up afresh.
class DocsSync : public DocsStore {
protected:
    void SetUp() override {
        std::string why;
        service = Service(&why);
        ASSERT_NE(service, nullptr) << why;
        useService = true;
        service->users = {{kUser, kPassword}};
        service->docs.clear();
        service->updateStatus.clear();
        service->insertStatus.clear();
        service->exportStatus.clear();
        service->holdDocumentList = false;
        service->holdExportAfter.reset();
        service->endlessListBytes = 0;
        service->exportsHeld = 0;
        service->pageSize = 1000;
        service->signIns = service->requests = service->listRequests = 0;
        service->log.clear();
        service->bodies.clear();
        service->authorizations.clear();
        DocsStore::SetUp();
    }

    // Not owned; Service keeps it until the program ends.
    docstest::StandIn* service = nullptr;
};

} // namespace docsfixture
