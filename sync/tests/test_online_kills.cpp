// The store killed for real: a child process (this binary, running the disabled Child test)
// opens the parent's store, works against the parent's stand-in and stops at a chosen point,
// where the parent ends it with SIGKILL; the parent then opens the store again in-process and
// checks that nothing was lost or torn.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <QProcess>

#include "docs-fixture.h"

namespace online_kill_tests {

using docsfixture::Reports;
using docsfixture::Slurp;
using docsfixture::Spit;
namespace fs = std::filesystem;

constexpr char kChildDir[] = "OSTX_DOCS_CHILD_DIR";
constexpr char kChildUrl[] = "OSTX_DOCS_CHILD_URL";
constexpr char kChildCa[] = "OSTX_DOCS_CHILD_CA";
constexpr char kChildStop[] = "OSTX_DOCS_CHILD_STOP";   // a scheduler step to stop at
constexpr char kChildFetch[] = "OSTX_DOCS_CHILD_FETCH"; // a title to download, then stop
constexpr char kStoppedLine[] = "CHILD-STOPPED";

/// What the child does once at its point: tell the parent, then wait to be killed (bounded, so
/// that a child whose parent died goes away by itself).
[[noreturn]] void StopHere() {
    std::printf("\n%s\n", kStoppedLine);
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i) {
        ::usleep(50000);
    }
    std::_Exit(3);
}

class DocsKillPeer : public docsfixture::DocsSync {
protected:
    void SetUp() override {
        if (std::getenv(kChildDir) != nullptr) {
            DocsStore::SetUp(); // the child talks to its parent's stand-in, not one of its own
        } else {
            DocsSync::SetUp();
        }
    }

    bool Fetch(const GDFileRecordRef& file, Reports& reports) {
        int before = reports.downloads;
        db->downloadFile(file, &reports);
        return Pump([&] { return reports.downloads > before; });
    }

    /// Runs the child with the given settings until it says it stopped (true) or ends by
    /// itself (false), pumping the stand-in meanwhile; `killWhen`, if given, is asked on every
    /// turn and ends the child when it holds. The child is always gone on return.
    bool RunChild(const std::vector<std::pair<std::string, std::string>>& settings,
                  const std::function<bool()>& killWhen = {}) {
        db.reset(); // the child owns the store now
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildDir, QString::fromStdString(dir.str()));
        env.insert(kChildUrl, QString::fromStdString(service->BaseUrl()));
        env.insert(kChildCa, QString::fromStdString(service->CaFile()));
        for (const auto& [key, value] : settings) {
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=DocsKillPeer.DISABLED_Child",
                     "--gtest_also_run_disabled_tests"});
        EXPECT_TRUE(child.waitForStarted(10000));
        std::string out;
        bool stopped = false;
        Pump([&] {
            out += child.readAll().toStdString();
            stopped = out.find(kStoppedLine) != std::string::npos;
            return stopped || child.state() == QProcess::NotRunning || (killWhen && killWhen());
        });
        if (child.state() != QProcess::NotRunning) {
            ::kill(pid_t(child.processId()), SIGKILL);
            EXPECT_TRUE(child.waitForFinished(10000));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        } else {
            out += child.readAll().toStdString();
            EXPECT_EQ(child.exitCode(), 0) << out;
        }
        Open();
        return stopped;
    }
};

// The child: the store of the parent's folder against the parent's stand-in.
TEST_F(DocsKillPeer, DISABLED_Child) {
    const char* folder = std::getenv(kChildDir);
    if (folder == nullptr) {
        GTEST_SKIP() << "run by the kill tests only";
    }
    db.reset();
    files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(folder));
    credentials = MakeSealedFileStore(std::string(folder) + "/credentials");
    GDDatabaseServices services;
    services.files = files.get();
    services.defaults = &defaults;
    services.scheduler = &scheduler;
    services.credentials = credentials.get();
    services.notifications = &notifications;
    services.clock = [this] { return now; };
    services.service.baseUrl = std::getenv(kChildUrl);
    services.service.caFile = std::getenv(kChildCa);
    std::string why;
    db = GDSqlDatabase::Open(services, &why);
    ASSERT_TRUE(db) << why;
    auto account = db->account(docsfixture::kUser);
    ASSERT_TRUE(account);
    Reports reports;
    if (const char* stop = std::getenv(kChildStop)) {
        const int point = std::atoi(stop);
        int steps = 0;
        scheduler.beforeTask = [&] {
            if (++steps >= point) {
                StopHere();
            }
        };
        ASSERT_TRUE(Sync(account, reports));
    } else if (const char* title = std::getenv(kChildFetch)) {
        auto file = File(account, title);
        ASSERT_TRUE(file);
        db->downloadFile(file, &reports);
        ASSERT_TRUE(Pump([&] { return reports.downloads > 0; }));
        ASSERT_EQ(reports.downloadError, nullptr);
        StopHere(); // killed after the download reported success
    }
}

// Killed before the reply, halfway through it, one byte short of it, and after the download
// said it was done: the copy on disk is the old one whole, or (last) the new one whole with
// the record naming it; never a mix, never a stray file beside it.
TEST_F(DocsKillPeer, ADownloadKilledLeavesTheOldCopyWhole) {
    std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "old copy");
    auto account = AddAccount();
    Reports reports;
    ASSERT_TRUE(Sync(account, reports));
    ASSERT_TRUE(Fetch(File(account, "Minutes"), reports));
    const std::string path = Abs(*File(account, "Minutes"));
    const std::optional<std::string> stored = File(account, "Minutes")->localFilePath;
    const std::string fresh(200000, 'n');
    service->docs.at(id).content = fresh;

    const std::optional<size_t> holds[] = {size_t(0), fresh.size() / 2, fresh.size() - 1,
                                           std::nullopt};
    for (const std::optional<size_t>& hold : holds) {
        SCOPED_TRACE(hold ? std::to_string(*hold) : "done");
        service->holdExportAfter = hold;
        service->exportsHeld = 0;
        auto heldSince = std::chrono::steady_clock::time_point();
        bool stopped = RunChild({{kChildFetch, "Minutes"}}, [&] {
            // Give the held bytes a moment to reach the child before the kill.
            if (service->exportsHeld == 0) {
                return false;
            }
            auto now = std::chrono::steady_clock::now();
            if (heldSince == std::chrono::steady_clock::time_point()) {
                heldSince = now;
            }
            return now - heldSince > std::chrono::milliseconds(300);
        });
        account = db->account(docsfixture::kUser);
        auto minutes = File(account, "Minutes");
        ASSERT_TRUE(minutes);
        EXPECT_EQ(stopped, !hold);
        EXPECT_EQ(Slurp(path), hold ? "old copy" : fresh);
        EXPECT_EQ(minutes->localFilePath, stored);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
            ++entries;
        }
        EXPECT_EQ(entries, 1u);
        Spit(path, "old copy");
    }
    // And the store still downloads afterwards.
    service->holdExportAfter.reset();
    ASSERT_TRUE(Fetch(File(db->account(docsfixture::kUser), "Minutes"), reports));
    EXPECT_EQ(Slurp(path), fresh);
}

// A synchronisation killed at each of its steps in turn (points one to ten), then run again
// in-process, loses no edit: an edited document and a new one both reach the service once and
// nothing stays marked. Four points in CI; all ten with OSTX_DOCS_ALL_STOP_POINTS=1.
TEST_F(DocsKillPeer, ASynchronisationKilledAtEachStepLosesNoEdit) {
    std::vector<int> points = {1, 3, 6, 8};
    if (std::getenv("OSTX_DOCS_ALL_STOP_POINTS") != nullptr) {
        points = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    }
    int stops = 0;
    for (int point : points) {
        SCOPED_TRACE(point);
        db.reset();
        fs::remove_all(files->UserDocumentsPath());
        service->docs.clear();
        Open();
        std::string id = service->Add(GDEntryKind::kDocument, "Minutes", "", "v1");
        auto account = AddAccount();
        Reports reports;
        ASSERT_TRUE(Sync(account, reports));
        auto minutes = File(account, "Minutes");
        ASSERT_TRUE(Fetch(minutes, reports));
        Spit(Abs(*minutes), "edited");
        db->fileWasSaved(Abs(*minutes));
        const std::string planPath = db->accountFolder(*account) + "/Plan.doc";
        Spit(planPath, "plan");
        db->fileWasSaved(planPath);

        // A run shorter than the point ends by itself: then nothing was killed there.
        stops += RunChild({{kChildStop, std::to_string(point)}}) ? 1 : 0;

        account = db->account(docsfixture::kUser);
        ASSERT_TRUE(account);
        Reports again;
        ASSERT_TRUE(Sync(account, again));
        ASSERT_EQ(again.error, nullptr);
        EXPECT_EQ(service->docs.at(id).content, "edited");
        std::string plan = service->IdOf("Plan");
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(service->docs.at(plan).content, "plan");
        int plans = 0;
        for (const auto& [docId, doc] : service->docs) {
            plans += doc.title == "Plan" ? 1 : 0;
        }
        EXPECT_EQ(plans, 1) << "the new document was sent twice";
        for (const auto& f : db->files(*account)) {
            EXPECT_FALSE(f->hasEdits) << f->title;
        }
    }
    // The run here has eight steps: the ninth and tenth points find it finished.
    EXPECT_GE(stops, std::min(int(points.size()), 8)) << "fewer steps than points";
}

} // namespace online_kill_tests
