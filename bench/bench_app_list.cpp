// The local folder's listing on folders of 1,000, 10,000 and 50,000 entries: the listing and
// sorting by name, type, size and date, as a browser's appearance does it, beside python3's
// os.scandir and sorted over the same folder with the same keys, timed by python itself.
// Heap per entry: max_bytes_used / entries.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "appbase/file-utils.h"
#include "appbase/local-file-source.h"
#include "appbase/viewer-lists.h"
#include "bench-memory.h"

namespace bench_app_list {

/// A folder of `n` entries made once per run: documents of the supported kinds with sizes and
/// dates that repeat (so ties occur), a few unsupported files and one folder in fifty.
const std::string& Folder(int n) {
    static std::map<int, std::string> made;
    auto it = made.find(n);
    if (it != made.end())
        return it->second;
    char dir[] = "/tmp/ostx-bench-list-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::fprintf(stderr, "benchmark: no temporary folder\n");
        std::exit(1);
    }
    static const char* const kExt[] = {"doc", "XLSX", "pptx", "pdf", "txt", "png", "xyz"};
    const std::string folder = dir;
    for (int i = 0; i < n; ++i) {
        const std::string path = folder + "/Entry " + std::to_string((i * 7919) % n);
        if (i % 50 == 0) {
            mkdir(path.c_str(), 0700);
            continue;
        }
        const std::string file = path + "." + kExt[i % 7];
        std::ofstream(file, std::ios::binary) << std::string(size_t(i % 97) * 13, 'x');
        const long when = 1600000000L + (i % 331) * 3600;
        struct timeval times[2] = {{when, 0}, {when, 0}};
        utimes(file.c_str(), times);
    }
    std::atexit([] {
        for (const auto& [count, path] : made) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    });
    return made.emplace(n, folder).first->second;
}

void BM_AppListFolder(benchmark::State& state) {
    const int n = int(state.range(0));
    const int method = int(state.range(1));
    const std::string& folder = Folder(n);
    FileUtils files(AppFolders::FromLocalFiles(folder));
    LocalFileServices services;
    services.files = &files;
    size_t listed = 0;
    for (auto _ : state) {
        LocalFileSystemDataSource source(folder, services);
        source.setSortMethod(method);
        source.loadFolderContents();
        listed = source.children().size();
        benchmark::DoNotOptimize(source.children().data());
    }
    state.counters["entries"] = double(n);
    state.counters["listed"] = double(listed);
    state.counters["ns_per_entry"] =
        benchmark::Counter(double(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// python3 over the same folder: scandir's entries (hidden ones skipped, files of the same
// kinds kept), then sorted by the same key; the time inside, measured by python itself.
constexpr char kPythonPeer[] = R"PY(
import os, sys, time, resource
folder, method = sys.argv[1], int(sys.argv[2])
exts = set(sys.argv[3].split(','))
start = time.perf_counter()
items = []
for e in os.scandir(folder):
    if e.name.startswith('.'):
        continue
    if e.is_dir():
        items.append((e.path, True))
    elif os.path.splitext(e.name)[1][1:].lower() in exts:
        items.append((e.path, False))
def key(item):
    path, is_dir = item
    name = os.path.basename(path).casefold()
    if method == 0:
        return (name,)
    if method == 1:
        return ('' if is_dir else os.path.splitext(path)[1][1:].casefold(), name)
    st = os.stat(path)
    return ((st.st_size if method == 2 else st.st_mtime_ns), name)
items.sort(key=key)
elapsed = time.perf_counter() - start
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, len(items))
)PY";

void BM_AppListPython(benchmark::State& state) {
    const int n = int(state.range(0));
    const int method = int(state.range(1));
    const std::string& folder = Folder(n);
    const std::string script = folder + "/.peer.py";
    std::ofstream(script) << kPythonPeer;
    std::string exts;
    for (const std::string& e : DocumentViewerLists::AllSupportedExtensions())
        exts += (exts.empty() ? "" : ",") + e;
    double maxRssKiB = 0, listed = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "' " +
                                    std::to_string(method) + " " + exts;
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1, rss = 0, count = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &seconds, &rss, &count) != 3) {
            if (pipe != nullptr)
                pclose(pipe);
            state.SkipWithError("python3 gave no time");
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
        maxRssKiB = rss;
        listed = count;
    }
    unlink(script.c_str());
    state.counters["entries"] = double(n);
    state.counters["listed"] = listed;
    state.counters["python_peak_rss_MiB"] = maxRssKiB / 1024;
    state.counters["ns_per_entry"] =
        benchmark::Counter(double(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 50000})
        for (int method : {0, 1, 2, 3})
            b->Args({n, method});
}

BENCHMARK(BM_AppListFolder)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppListPython)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_app_list
