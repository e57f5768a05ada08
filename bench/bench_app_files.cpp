// The application's file services on long file lists: the type, MIME type, icon and stored
// path of each of 10,000 and 100,000 paths, as a file list asks for them on every redraw,
// beside python3's mimetypes.guess_type and os.path.relpath over the same list in one python
// process (its start-up and reading of the list not counted).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "bench-memory.h"

namespace bench_app_files {

constexpr char kDocs[] = "/home/user/.local/share/ostrane/Documents";

/// A list as file tables see it: most paths among the user's folders, some in the private
/// folder and some elsewhere; the type table's extensions, upper-case ones, archives and
/// unknown ones.
std::vector<std::string> MakePaths(size_t n) {
    static const char* const kExt[] = {"doc", "DOCX", "xls",  "xlsx", "ppt",       "pptx",
                                       "pdf", "txt",  "png",  "JPG",  "pages.zip", "zip",
                                       "csv", "rtf",  "html", "key",  "tiff",      "odt"};
    std::vector<std::string> paths;
    paths.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string folder;
        switch (i % 8) {
        case 0:
            folder = std::string(kDocs) + "/.hidden/Temp";
            break;
        case 1:
            folder = "/mnt/share/Documents2/Team " + std::to_string(i % 37);
            break;
        default:
            folder = std::string(kDocs) + "/Projects/Folder " + std::to_string(i % 101);
        }
        paths.push_back(folder + "/Report " + std::to_string(i) + "." +
                        kExt[(i * 7) % (sizeof kExt / sizeof kExt[0])]);
    }
    return paths;
}

const std::vector<std::string>& Paths(size_t n) {
    static std::vector<std::string> small = MakePaths(10000);
    static std::vector<std::string> large = MakePaths(100000);
    return n == 10000 ? small : large;
}

void BM_AppFilesLookups(benchmark::State& state) {
    const std::vector<std::string>& paths = Paths(size_t(state.range(0)));
    FileUtils files(AppFolders::FromLocalFiles(kDocs));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const std::string key = FileUtils::TypeKey(path);
            const std::string mime = files.MimeTypeOfExtension(key);
            const std::string icon = files.FileTypeIconForFilename(path);
            const std::string stored = files.RelativePathFromAbsolutePath(path);
            bytes += mime.size() + icon.size() + stored.size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["ns_per_path"] =
        benchmark::Counter(double(state.iterations()) * double(paths.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["paths"] = double(paths.size());
}
BENCHMARK(BM_AppFilesLookups)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// python3 over the same list: the time inside its loop, measured by python itself.
constexpr char kPythonPeer[] = R"PY(
import mimetypes, os.path, resource, sys, time
docs = sys.argv[2]
with open(sys.argv[1], encoding="utf-8") as f:
    paths = f.read().split("\n")[:-1]
mimetypes.init()
n = 0
start = time.perf_counter()
for p in paths:
    mime, _ = mimetypes.guess_type(p)
    stored = os.path.relpath(p, docs)
    n += len(mime or "") + len(stored)
elapsed = time.perf_counter() - start
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, n)
)PY";

void BM_AppFilesPython(benchmark::State& state) {
    const std::vector<std::string>& paths = Paths(size_t(state.range(0)));
    char dir[] = "/tmp/ostx-bench-files-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string list = std::string(dir) + "/paths.txt";
    const std::string script = std::string(dir) + "/peer.py";
    FILE* f = std::fopen(list.c_str(), "w");
    FILE* s = std::fopen(script.c_str(), "w");
    if (f == nullptr || s == nullptr) {
        state.SkipWithError("cannot write the list");
        return;
    }
    for (const std::string& p : paths)
        std::fprintf(f, "%s\n", p.c_str());
    std::fputs(kPythonPeer, s);
    std::fclose(f);
    std::fclose(s);
    double maxRssKiB = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 " + script + " " + list + " '" + kDocs + "'";
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1, rss = 0, n = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &seconds, &rss, &n) != 3) {
            if (pipe != nullptr)
                pclose(pipe);
            state.SkipWithError("python3 gave no time");
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
        maxRssKiB = rss;
    }
    unlink(list.c_str());
    unlink(script.c_str());
    rmdir(dir);
    state.counters["ns_per_path"] =
        benchmark::Counter(double(state.iterations()) * double(paths.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["python_peak_rss_MiB"] = maxRssKiB / 1024;
    state.counters["paths"] = double(paths.size());
}
BENCHMARK(BM_AppFilesPython)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_app_files
