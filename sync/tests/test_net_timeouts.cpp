// Every request ends by itself: a server that accepts and never answers, one that stops in the
// middle of a body and one that trickles, each against the fetcher with short bounds, then a
// whole run of the cloud store over WebDAV and of the online-documents store against the same
// kinds of server, each ending as failed with the server named; and a program's end, which
// waits until Qt's network threads have left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "cloud-harness.h"
#include "cloud-standins.h"
#include "docs-fixture.h"
#include "sync/cloud/providers/webdav-provider.h"
#include "sync/net/credential-store.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "testsupport/scoped-dir.h"
#include "webdav-fixture.h"

namespace test_net_timeouts {

namespace {

using Clock = std::chrono::steady_clock;

const bool kGuarded = (HttpFetcher::SetLoopbackOnly(true), InstallConsoleRedaction(), true);

/// A server on 127.0.0.1 that accepts every connection and never sends a byte.
class SilentServer {
public:
    SilentServer() {
        davtest::App();
        m_server.listen(QHostAddress::LocalHost, 0);
        // The accepted sockets are the server's children: they stay open until it goes.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (m_server.nextPendingConnection() != nullptr)
                ++accepted;
        });
    }
    std::string Authority() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }
    std::string BaseUrl() const { return "https://" + Authority(); }
    int accepted = 0;

private:
    QTcpServer m_server;
};

cloudtest::HttpsStandIn* StandIn() {
    cloudtest::HttpsStandIn* s = cloudtest::HttpsStandIn::Get();
    EXPECT_NE(s, nullptr) << cloudtest::HttpsStandIn::Failure();
    return s;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

/// Qt's network threads in this process, by the name the kernel keeps for them (the QThread's
/// name cut to 15 characters).
int NetworkThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("QNetworkAccessM", 0) == 0;
    }
    return count;
}

} // namespace

TEST(NetHttpFetcher, EachBoundEndsAStalledRequestNamingTheServer) {
    davtest::App();
    cloudtest::HttpsStandIn* standIn = StandIn();
    ASSERT_NE(standIn, nullptr);
    SilentServer silent;
    const std::string big(200'000, 'x');
    const struct Case {
        const char* what;
        bool silentServer;
        cloudtest::Reply reply;
        HttpTimeouts bounds;
        const char* said; // "" when the request must succeed
    } cases[] = {
        {"accepts and never answers", true, {}, {1000, 1000, 60'000},
         "could not be reached within 1 second"},
        {"stalls in the middle of the body", false,
         [&] {
             cloudtest::Reply r;
             r.body = big;
             r.stallAfter = 70'000;
             return r;
         }(),
         {1000, 1000, 60'000}, "stopped answering for 1 second"},
        {"trickles without getting anywhere", false,
         [&] {
             cloudtest::Reply r;
             r.body = std::string(1000, 'y');
             r.trickleMs = 50;
             return r;
         }(),
         {1000, 1000, 1500}, "made no progress for 1500 ms"},
        // Slow but steady: every gap is well inside the idle bound.
        {"answers slowly within the bounds", false,
         [&] {
             cloudtest::Reply r;
             r.body = "0123456789";
             r.trickleMs = 150;
             return r;
         }(),
         {1000, 1000, 5000}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cloudtest::Reply reply = c.reply;
        standIn->handler = [reply](const cloudtest::Request&) { return reply; };
        HttpFetcher fetcher;
        fetcher.SetExtraCaFile(standIn->CaFile());
        fetcher.SetTimeouts(c.bounds);
        HttpRequest request;
        request.url = (c.silentServer ? silent.BaseUrl() : standIn->BaseUrl()) + "/file";
        request.download = true;
        bool done = false;
        HttpResponse out;
        HttpFetcher::Callbacks cb;
        cb.done = [&](const HttpResponse& r) {
            out = r;
            done = true;
        };
        const Clock::time_point start = Clock::now();
        fetcher.Start(request, cb);
        while (!done && Clock::now() - start < std::chrono::seconds(10))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(done) << "the request did not end by itself";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (*c.said == '\0') {
            EXPECT_TRUE(out.ok()) << out.errorText;
            EXPECT_EQ(out.body, reply.body);
            continue;
        }
        EXPECT_EQ(int(out.failure), int(HttpFailure::kTimedOut)) << out.errorText;
        const std::string server = c.silentServer ? silent.Authority() : standIn->Authority();
        EXPECT_TRUE(Contains(out.errorText, "The server " + server + " " + c.said))
            << out.errorText;
        EXPECT_LT(took, 4000) << "ended within its bound and a margin";
    }
    EXPECT_GE(silent.accepted, 1);
    standIn->handler = nullptr;
}

// A body sent from a file goes out as its head, the file's bytes and its tail, byte for byte and
// with the Content-Length of the three; a file that cannot be opened (missing, a directory, a
// symbolic link, whose target is never read) fails unsent with words naming the server.
TEST(NetHttpFetcher, BodiesStreamFromAFileAndAnUnreadableOneFailsUnsent) {
    davtest::App();
    cloudtest::HttpsStandIn* standIn = StandIn();
    ASSERT_NE(standIn, nullptr);
    standIn->handler = [](const cloudtest::Request&) {
        cloudtest::Reply r;
        r.status = 201;
        return r;
    };
    testsupport::ScopedDir dir;
    std::string bytes(300'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    cloud_harness::Spit(dir / "body.bin", bytes);
    cloud_harness::Spit(dir / "secret.bin", "not to be sent");
    std::filesystem::create_symlink(dir / "secret.bin", dir / "link.bin");
    const struct {
        const char* what;
        std::string file;
        bool sent;
    } cases[] = {
        {"a regular file", dir / "body.bin", true},
        {"missing", dir / "gone.bin", false},
        {"a directory", dir.str(), false},
        {"a symbolic link", dir / "link.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standIn->seen.clear();
        HttpFetcher fetcher;
        fetcher.SetExtraCaFile(standIn->CaFile());
        HttpRequest request;
        request.method = "PUT";
        request.url = standIn->BaseUrl() + "/up";
        request.body = "head|";
        request.bodyFile = c.file;
        request.bodyTail = "|tail";
        bool done = false;
        HttpResponse out;
        HttpFetcher::Callbacks cb;
        cb.done = [&](const HttpResponse& r) {
            out = r;
            done = true;
        };
        fetcher.Start(request, cb);
        const Clock::time_point start = Clock::now();
        while (!done && Clock::now() - start < std::chrono::seconds(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(done);
        if (c.sent) {
            ASSERT_TRUE(out.ok()) << out.errorText;
            ASSERT_EQ(standIn->seen.size(), 1u);
            EXPECT_TRUE(standIn->seen[0].body == "head|" + bytes + "|tail");
            EXPECT_EQ(standIn->seen[0].Header("content-length"), std::to_string(bytes.size() + 10));
        } else {
            EXPECT_EQ(int(out.failure), int(HttpFailure::kBodyUnreadable));
            EXPECT_TRUE(standIn->seen.empty());
            EXPECT_EQ(HttpFailureText(out), "The file to send to the server " +
                                                standIn->Authority() + " could not be read.");
        }
    }
    standIn->handler = nullptr;
}

// A program about to end waits Qt's network threads out, those of fetchers gone after their
// request and those whose manager a fetcher dropped inside its reply's signal left to the event
// loop.
TEST(NetHttpFetcher, EndNetworkThreadsWaitsUntilNoNetworkThreadIsLeft) {
    davtest::App();
    cloudtest::HttpsStandIn* standIn = StandIn();
    ASSERT_NE(standIn, nullptr);
    standIn->handler = [](const cloudtest::Request&) {
        cloudtest::Reply r;
        r.body.assign(200'000, 'x');
        return r;
    };
    for (const bool dropInsideSignal : {false, true}) {
        SCOPED_TRACE(dropInsideSignal ? "dropped inside the reply's signal" : "dropped after");
        auto fetcher = std::make_unique<HttpFetcher>();
        fetcher->SetExtraCaFile(standIn->CaFile());
        HttpRequest request;
        request.url = standIn->BaseUrl() + "/big";
        // As a program's loop: ended from the callback that drops the fetcher, or the last.
        QEventLoop loop;
        bool done = false;
        int threadsWhileFetching = 0;
        HttpFetcher::Callbacks cb;
        cb.received = [&](uint64_t, uint64_t) {
            threadsWhileFetching = NetworkThreads();
            if (dropInsideSignal && !done) {
                done = true;
                loop.quit();
                fetcher.reset(); // last: this callback goes with the fetcher
            }
        };
        cb.done = [&](const HttpResponse&) {
            done = true;
            loop.quit();
        };
        fetcher->Start(request, cb);
        QTimer::singleShot(std::chrono::seconds(20), &loop, [&loop] { loop.quit(); });
        loop.exec();
        ASSERT_TRUE(done);
        fetcher.reset();
        // The wait finds the thread by that name: one seen during the request proves it.
        EXPECT_GT(threadsWhileFetching, 0);
        EXPECT_TRUE(HttpFetcher::EndNetworkThreads(10'000));
        EXPECT_EQ(NetworkThreads(), 0);
    }
    standIn->handler = nullptr;
}

TEST(NetServiceSettings, TimeoutsAreSettingsWithSoundDefaults) {
    MemoryUserDefaults defaults;
    ServiceSettings settings(defaults);
    const HttpTimeouts unset = settings.Timeouts();
    EXPECT_EQ(unset.connectMs, 30'000);
    EXPECT_EQ(unset.idleMs, 30'000);
    EXPECT_EQ(unset.stallMs, 300'000);
    defaults.Set(kNetIdleTimeoutSeconds, PropertyValue(2.5));
    defaults.Set(kNetConnectTimeoutSeconds, PropertyValue("7"));
    // Nothing, a negative and an endless bound fall back: a bound is never turned off.
    for (const PropertyValue& bad : {PropertyValue(0), PropertyValue(-3), PropertyValue(1e12),
                                     PropertyValue("soon")}) {
        defaults.Set(kNetStallTimeoutSeconds, bad);
        const HttpTimeouts t = settings.Timeouts();
        EXPECT_EQ(t.idleMs, 2500);
        EXPECT_EQ(t.connectMs, 7000);
        EXPECT_EQ(t.stallMs, 300'000);
    }
    HttpFetcher fetcher;
    settings.Apply(fetcher);
    EXPECT_EQ(fetcher.Timeouts().idleMs, 2500);
}

namespace {

/// The cloud store with the real WebDAV provider against a server a test names.
class CloudStoreTimeouts : public cloud_harness::CloudFixture {
protected:
    void connect(const std::string& baseUrl, const std::string& caFile) {
        defaults.Set(kCSIDiskServerURL, PropertyValue(baseUrl));
        defaults.Set(kNetExtraCACertificatesFile, PropertyValue(caFile));
        defaults.Set(kNetConnectTimeoutSeconds, PropertyValue(1));
        defaults.Set(kNetIdleTimeoutSeconds, PropertyValue(1));
        account->setAttribute(kCSWebDAVRootFolderKey, std::string("/dav/ann"));
        ASSERT_EQ(db->save(), nullptr);
        credentials = MakeSealedFileStore(home / "secrets");
        ASSERT_EQ(credentials->Save(account->type, account->username, "pw"), 0);
        factory.setWebDAVMaker([this](const CSAccountRef& owner) {
            WebDAVProviderServices s;
            s.db = db.get();
            s.scheduler = &scheduler;
            s.defaults = &defaults;
            s.credentials = credentials.get();
            s.cachePath = [this, owner](const CSFile& f) {
                return db->utils().absolutePathForObject(*owner, f);
            };
            s.save = [this] { return db->save(); };
            return MakeWebDAVProvider(owner, s);
        });
    }
    std::unique_ptr<CredentialStore> credentials;
};

/// Every description of an error and of its causes, one a line.
std::string Described(const StoreErrorPtr& e) {
    std::string all;
    for (std::shared_ptr<const StoreError> at = e; at; at = at->underlying)
        all += at->description + "\n";
    return all;
}

} // namespace

TEST_F(CloudStoreTimeouts, AStalledServerEndsTheRunAsFailedNamingIt) {
    cloudtest::HttpsStandIn* standIn = StandIn();
    ASSERT_NE(standIn, nullptr);
    SilentServer silent;
    // The listing's head and part of its body, then silence.
    standIn->handler = [](const cloudtest::Request&) {
        cloudtest::Reply r;
        r.status = 207;
        r.body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                 "<D:href>/dav/ann/</D:href>" +
                 std::string(4000, ' ');
        r.stallAfter = 100;
        return r;
    };
    for (const bool mute : {true, false}) {
        SCOPED_TRACE(mute ? "silent" : "stalled mid-body");
        connect(mute ? silent.BaseUrl() : standIn->BaseUrl(), standIn->CaFile());
        cloud_harness::Recorder rec;
        const Clock::time_point start = Clock::now();
        db->syncAccount(account, &rec);
        ASSERT_TRUE(davtest::RunUntil(scheduler, [&] { return rec.finished > 0; }, 10));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        ASSERT_NE(rec.error, nullptr) << "the run ends as failed";
        const std::string server = mute ? silent.Authority() : standIn->Authority();
        EXPECT_TRUE(Contains(Described(rec.error), "The server " + server))
            << Described(rec.error);
    }
    standIn->handler = nullptr;
}

namespace {
using DocsTimeouts = docsfixture::DocsSync;
} // namespace

TEST_F(DocsTimeouts, AnUnansweredDocumentListEndsTheSyncAsFailedNamingTheServer) {
    service->Add(GDEntryKind::kDocument, "Minutes");
    defaults.Set(kNetIdleTimeoutSeconds, PropertyValue(1));
    Open();
    auto account = AddAccount();
    service->holdDocumentList = true;
    docsfixture::Reports reports;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Sync(account, reports));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    ASSERT_NE(reports.error, nullptr);
    EXPECT_FALSE(reports.cancelled);
    const std::string authority = service->BaseUrl().substr(std::string("https://").size());
    EXPECT_TRUE(Contains(Described(reports.error), "The server " + authority + " stopped"))
        << Described(reports.error);
    service->holdDocumentList = false;
}

} // namespace test_net_timeouts
