// `ostsync docs` as a process against the stand-in service, which the test keeps answering
// while the program runs.
#include <QProcess>

#include "docs-fixture.h"

namespace ostsync_docs_tests {

struct Ran {
    int status = -1;
    std::string out, err;
};

class OstsyncDocsPeer : public docsfixture::DocsSync {
protected:
    Ran Run(const std::vector<std::string>& args, const std::string& input = "",
            const std::vector<std::pair<QString, QString>>& extraEnv = {}) {
        QProcess process;
        QStringList list = {"docs",
                            "--home",
                            QString::fromStdString(home.str()),
                            "--server",
                            QString::fromStdString(service->BaseUrl()),
                            "--ca",
                            QString::fromStdString(service->CaFile())};
        for (const std::string& a : args) {
            list << QString::fromStdString(a);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTX_NET_LOOPBACK_ONLY", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        for (const auto& [name, value] : extraEnv) {
            env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.start(OSTX_OSTSYNC, list);
        process.write(input.c_str());
        process.closeWriteChannel();
        Ran ran;
        if (!Pump([&] { return process.state() == QProcess::NotRunning; })) {
            process.kill();
            process.waitForFinished(5000);
            return ran;
        }
        ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAllStandardOutput().toStdString();
        ran.err = process.readAllStandardError().toStdString();
        return ran;
    }
    testsupport::ScopedDir home;
};

TEST_F(OstsyncDocsPeer, AddFetchAndRemove) {
    service->Add(GDEntryKind::kDocument, "Minutes", "", "minutes-bytes");
    Ran wrong = Run({"add", docsfixture::kUser}, "not-the-password\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("Account Verification Failed"), std::string::npos);

    Ran added = Run({"add", docsfixture::kUser}, std::string(docsfixture::kPassword) + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.out.find("Verification Successful!"), std::string::npos);

    Ran got = Run({"get", docsfixture::kUser, "Minutes"});
    ASSERT_EQ(got.status, 0) << got.err;
    // The path is the last line, after the progress.
    std::string path = got.out.substr(0, got.out.size() - 1);
    path = path.substr(path.rfind('\n') + 1);
    EXPECT_EQ(docsfixture::Slurp(path), "minutes-bytes");
    EXPECT_EQ(std::filesystem::path(path).filename(), "Minutes.doc");

    Ran removed = Run({"rm", docsfixture::kUser});
    ASSERT_EQ(removed.status, 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
    for (const Ran* r : {&wrong, &added, &got, &removed}) {
        EXPECT_EQ(r->out.find(docsfixture::kPassword), std::string::npos);
        EXPECT_EQ(r->err.find(docsfixture::kPassword), std::string::npos);
    }
}

TEST_F(OstsyncDocsPeer, EveryRunEndsWithItsNetworkThreadGone) {
    // The program must not end while Qt's network thread is still leaving: that thread frees
    // its TLS library state as it goes, and the library's own clean-up at exit, racing it,
    // loses that state (a leak-checking build reports it) or frees what the thread still uses.
    // The race is lost now and then (4 runs in 20 without the wait), so the run is repeated ten
    // times. A run stopped past its reply bound from inside the reply's own signal ends the same
    // way (NetHttpFetcher's tests cover that path in process): it is not repeated here, as 32 MB
    // through TLS under the sanitizers can take longer than the fixture's bound on a loaded
    // machine.
    service->Add(GDEntryKind::kDocument, "Minutes", "", "minutes-bytes");
    Ran added = Run({"add", docsfixture::kUser}, std::string(docsfixture::kPassword) + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    // A leak report goes to standard error (without abort_on_error, which would hide the run's
    // own status).
    const std::pair<QString, QString> leaks = {"ASAN_OPTIONS", "detect_leaks=1"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const Ran r = Run({"sync", docsfixture::kUser}, "", {leaks});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find("synchronised: 0 conflicts"), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
    }
}

} // namespace ostsync_docs_tests
