// A cloud provider's send of one large file (300 MB) over TLS on 127.0.0.1 through the HTTP
// fetcher, into a sink that reads each body and drops it (upload_sink.py): the body streamed
// from the file, as the providers send it, beside the same file read whole into the request
// first (the former way), in the same run. The file is sparse (made by truncate), so that the
// disk is not measured.
//
// send_rss_growth_MiB is the send's own resident high-water mark over the resident set before
// it. Aim: the streamed send's growth under 100 MiB at 300 MB (a buffer, not the file); the
// whole-body send shows what that saves.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>

#include "bench-memory.h"
#include "bench-temp-dir.h"
#include "dav-harness.h"
#include "sync/net/http-fetcher.h"

extern char** environ;

namespace {

struct Sink {
    BenchTempDir dir{"upload-sink"};
    davtest::TestCA ca;
    pid_t pid = -1;
    int port = 0;

    Sink() {
        std::string why;
        if (!davtest::MakeTestCA(dir.path, &ca, &why))
            Fail(why);
        int out[2];
        if (pipe(out) != 0)
            Fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = std::string(OSTX_BENCH_SOURCE_DIR) + "/upload_sink.py";
        std::string seconds = "600";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"),
                        script.data(),
                        ca.certFile.data(),
                        ca.keyFile.data(),
                        seconds.data(),
                        nullptr};
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
            Fail("the sink did not start");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        if (in == nullptr || std::fscanf(in, "%d", &port) != 1 || port <= 0)
            Fail("the sink named no port");
        std::fclose(in);
    }
    ~Sink() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    [[noreturn]] void Fail(const std::string& what) {
        std::fprintf(stderr, "benchmark: %s\n", what.c_str());
        if (pid > 0)
            kill(pid, SIGKILL);
        std::exit(1);
    }
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ostx_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

/// Sends the file once; false when the send failed.
bool Send(HttpFetcher& fetcher, const std::string& url, const std::string& file, bool whole) {
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    if (whole) {
        std::ifstream in(file, std::ios::binary);
        request.body.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        request.bodyFile = file;
    }
    bool done = false;
    bool ok = false;
    HttpFetcher::Callbacks cb;
    cb.done = [&](const HttpResponse& r) {
        done = true;
        ok = r.ok() && r.status == 201;
        if (!ok)
            std::fprintf(stderr, "benchmark: the send failed: %s\n", HttpFailureText(r).c_str());
    };
    fetcher.Start(std::move(request), std::move(cb));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ok;
}

void BM_CloudUploadMemory(benchmark::State& state) {
    App();
    const int64_t megabytes = state.range(0);
    const bool whole = state.range(1) != 0;
    static Sink sink;
    BenchTempDir dir("upload");
    const std::string file = dir.path + "/large.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, off_t(megabytes) << 20) != 0)
        sink.Fail("the sparse file could not be made");
    close(fd);
    HttpFetcher fetcher;
    fetcher.SetExtraCaFile(sink.ca.caFile);
    const std::string url = "https://127.0.0.1:" + std::to_string(sink.port) + "/large.bin";
    // A first small send sets TLS and the connection up outside the measure.
    const std::string warm = dir.path + "/warm.bin";
    std::ofstream(warm) << "warm";
    if (!Send(fetcher, url, warm, false))
        sink.Fail("the warm-up send");
    const double before = double(TrimmedRssBytes()) / (1 << 20);
    const bool restarted = RestartPeakRss();
    for (auto _ : state) {
        if (!Send(fetcher, url, file, whole))
            sink.Fail("the measured send");
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(megabytes) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["rss_before_MiB"] = before;
    state.counters["send_rss_growth_MiB"] =
        restarted ? double(PeakRssBytes()) / (1 << 20) - before : 0;
    ReportPeakRss(state);
}
BENCHMARK(BM_CloudUploadMemory)
    ->Args({300, 0})
    ->Args({300, 1})
    ->ArgNames({"MB", "whole"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
