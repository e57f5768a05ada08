// Feeds fuzzed connections to the protocol handler of a desktop that is paired and connected.
// The input is cut into connections at each 0xFF 0xFE pair; a connection's first byte picks
// how far the clock moves after it (timers and stall checks), the rest is what the desktop
// sends. Whatever comes, nothing outside the temporary home may change: a canary folder beside
// it, reachable through links planted in the desktop's folder, must keep its bytes, and the
// handler must never hang or leave a connection it cannot end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "appbase/console-log.h"
#include "handler-harness.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string root;
    std::unique_ptr<synctest::Harness> harness;
    std::map<std::string, std::string> canary;

    Fixture() {
        char pattern[] = "/tmp/ostx-fuzz-sync-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        SetConsoleLogSink([](std::string_view) {}); // thousands of runs: keep the output short
        Reset();
    }
    ~Fixture() {
        harness.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void Reset() {
        harness.reset();
        std::error_code ignored;
        fs::remove_all(root + "/home", ignored);
        harness = std::make_unique<synctest::Harness>(root);
        const std::string desk = harness->DesktopFolder();
        (void)::symlink(harness->Canary().c_str(), (desk + "/out").c_str());
        (void)::symlink((harness->Canary() + "/sub/keep.txt").c_str(), (desk + "/outfile").c_str());
        fs::create_directories(desk + "/Docs/Sub");
        FILE* f = std::fopen((desk + "/Docs/a.doc").c_str(), "wb");
        if (f != nullptr) {
            std::fputs("document", f);
            std::fclose(f);
        }
        canary = harness->CanarySnapshot();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& fx = TheFixture();
    synctest::Harness& h = *fx.harness;
    if (!h.handler->IsConnected() && !h.Connect())
        std::abort(); // the paired desktop must always be able to connect
    size_t at = 0;
    int connections = 0;
    while (at <= size && connections < 16) {
        size_t end = at;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xFE))
            ++end;
        if (end + 1 >= size)
            end = size;
        if (end > at) {
            const uint8_t clock = data[at];
            const std::string bytes(reinterpret_cast<const char*>(data + at + 1), end - at - 1);
            (void)h.Exchange(bytes, clock & 1 ? 1000 : 0);
            // A connection left waiting for more bytes is ended by the clock.
            h.scheduler.Advance(int64_t(clock >> 1) * 1000);
            if (h.handler->HasConnection())
                h.scheduler.Advance(h.scheduler.NextDue() >= 0 ? 61000 : 0);
            if (h.handler->HasConnection())
                std::abort(); // a connection no timer ends
            ++connections;
        }
        at = end + 2;
    }
    // What the fakes record only grows: keep a run's memory its own.
    h.alerts.Clear();
    h.delegate.calls.clear();
    if (h.listener != nullptr)
        h.listener->txtRecords.clear();
    if (h.CanarySnapshot() != fx.canary)
        std::abort(); // something outside the desktop's folder changed
    if (!fs::is_symlink(h.DesktopFolder() + "/out"))
        fx.Reset(); // the desktop removed its link (allowed): plant it again
    else if (std::distance(fs::directory_iterator(h.DesktopFolder()), fs::directory_iterator()) >
             256)
        fx.Reset();
    return 0;
}
