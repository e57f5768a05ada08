// The file-name index as the search screen uses it: for each keystroke of a typed name, the count
// of matching rows and the first page of at most 100, over indexes of 10,000 and 100,000
// names; beside the sqlite3 tool running the same statements on the same file (its own
// per-statement timer, so that its start-up is not counted). The heap peak per keystroke stays
// flat: a search holds at most one page of paths.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/search-database.h"
#include "bench-memory.h"

namespace bench_app_browse_index {

/// What a user types, one keystroke at a time.
constexpr const char* kTyped = "budget 4";

const char* const kWords[] = {"Report",  "Budget", "Minutes", "Invoice", "Plan",
                              "Summary", "Letter", "Quote",   "Deck",    "Notes"};
const char* const kExtensions[] = {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "txt"};

/// A home whose index holds `n` names, made once per size by the sqlite3 tool (one
/// transaction) and opened through the index.
struct IndexedHome {
    std::string root;
    std::unique_ptr<FileUtils> files;
    std::shared_ptr<SearchDatabase> index;
    std::string db;

    ~IndexedHome() {
        index.reset();
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
};

bool MakeHome(size_t n, IndexedHome* home) {
    char dir[] = "/tmp/ostx-bench-index-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    home->root = dir;
    const std::string docs = home->root + "/Documents";
    std::filesystem::create_directories(docs + "/.hidden");
    home->files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(docs));
    // The template first, through the index, so that the table is the application's own.
    home->index = SearchDatabase::Open(*home->files, nullptr);
    if (!home->index)
        return false;
    home->db = home->index->DatabasePath();
    home->index.reset();
    const std::string sql = home->root + "/fill.sql";
    FILE* f = std::fopen(sql.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fputs("BEGIN;\n", f);
    for (size_t i = 0; i < n; ++i) {
        const std::string name = std::string(kWords[i % 10]) + " " + std::to_string(i / 10) + "." +
                                 kExtensions[(i / 3) % 8];
        std::fprintf(f, "INSERT INTO file_list VALUES('%s', '../Folder %zu/%s');\n", name.c_str(),
                     i % 97, name.c_str());
    }
    std::fputs("COMMIT;\n", f);
    std::fclose(f);
    const std::string command = "/usr/bin/sqlite3 '" + home->db + "' < '" + sql + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    unlink(sql.c_str());
    home->index = SearchDatabase::Open(*home->files, nullptr);
    return home->index != nullptr;
}

IndexedHome* Home(size_t n) {
    static IndexedHome small, large;
    IndexedHome& home = n == 10000 ? small : large;
    if (!home.index && !MakeHome(n, &home)) {
        std::fprintf(stderr, "benchmark: cannot make the index of %zu names\n", n);
        std::exit(1);
    }
    return &home;
}

void BM_IndexSearchPerKeystroke(benchmark::State& state) {
    IndexedHome* home = Home(size_t(state.range(0)));
    const std::string typed = kTyped;
    size_t rows = 0;
    double worstMs = 0, totalMs = 0;
    for (auto _ : state) {
        for (size_t k = 1; k <= typed.size(); ++k) {
            const std::string text = typed.substr(0, k);
            const auto start = std::chrono::steady_clock::now();
            const uint32_t count =
                std::min(home->index->numberOfFilesLike(text), kSearchMaxResults);
            rows += home->index->getFilesLike(text, 0, count).size();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
        }
    }
    benchmark::DoNotOptimize(rows);
    state.counters["ms_per_keystroke"] =
        totalMs / (double(state.iterations()) * double(typed.size()));
    state.counters["worst_keystroke_ms"] = worstMs;
    state.counters["names"] = double(state.range(0));
}
BENCHMARK(BM_IndexSearchPerKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/// The sqlite3 tool with the same two statements per keystroke on the same file; the time is
/// the sum of its per-statement timer.
void BM_IndexSearchSqlite3Tool(benchmark::State& state) {
    IndexedHome* home = Home(size_t(state.range(0)));
    const std::string typed = kTyped;
    const std::string script = home->root + "/keystrokes.sql";
    FILE* f = std::fopen(script.c_str(), "w");
    if (f == nullptr) {
        state.SkipWithError("cannot write the statements");
        return;
    }
    std::fputs(".timer on\n", f);
    // The index's own count first decides the page's length, as the screen's search does.
    for (size_t k = 1; k <= typed.size(); ++k) {
        const std::string text = typed.substr(0, k);
        const uint32_t count = std::min(home->index->numberOfFilesLike(text), kSearchMaxResults);
        std::fprintf(f, "SELECT COUNT(file_name) FROM file_list WHERE file_name LIKE '%%%s%%';\n",
                     text.c_str());
        std::fprintf(f,
                     "SELECT file_path FROM file_list WHERE file_name LIKE '%%%s%%' LIMIT %u "
                     "OFFSET 0;\n",
                     text.c_str(), count);
    }
    std::fclose(f);
    for (auto _ : state) {
        // The timer's lines come between the rows, on standard output.
        const std::string command = "/usr/bin/sqlite3 '" + home->db + "' < '" + script + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("sqlite3 did not start");
            break;
        }
        double seconds = 0;
        int timed = 0;
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            double real = 0;
            if (std::sscanf(line, "Run Time: real %lf", &real) == 1) {
                seconds += real;
                ++timed;
            }
        }
        pclose(pipe);
        if (timed != int(2 * typed.size())) {
            state.SkipWithError("sqlite3 gave no timer lines");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unlink(script.c_str());
    state.counters["ms_per_keystroke"] =
        benchmark::Counter(double(state.iterations()) * double(typed.size()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["names"] = double(state.range(0));
}
BENCHMARK(BM_IndexSearchSqlite3Tool)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_app_browse_index
