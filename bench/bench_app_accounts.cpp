// The account browsers' lists: folders of 1,000 and 10,000 store records (cloud files and
// folders; online documents and folders) built as shared records and sorted by every method,
// as a browser's appearance builds and sorts its rows; beside python3 building the same records
// as tuples and sorting them with the same keys, timed by python itself. Heap per record:
// max_bytes_used / records. ns_per_record against the record count shows the growth.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "appbase/cloud-store.h"
#include "appbase/online-store.h"
#include "app/files/account-sort.h"
#include "bench-memory.h"

namespace bench_app_accounts {

// The mixed case gives the sorts names and extensions that differ in case as well as in letters.
// The peer script repeats this list in the same order.
const char* const kExt[] = {"doc", "XLSX", "pptx", "pdf", "Txt", "png", "key"};

// Record i of a folder of n: one folder in twenty, names repeating their extension's case,
// sizes up to 4.8 GB with ties, dates with ties.
std::string Name(int i, int n) {
    // 7919 shares no factor with 1,000 or 10,000, so each number below n appears once, out of
    // order: for n = 1000, records 0, 1 and 2 get 0, 919 and 838. The 64-bit product cannot
    // overflow as an int would in a much larger folder.
    return "Entry " + std::to_string((int64_t(i) * 7919) % n) + "." + kExt[i % 7];
}
uint64_t Size(int i) {
    // Runs from 0 to 96 * 50,000,000 = 4,800,000,000, which needs more than 32 bits. Records 0 and
    // 97 tie.
    return uint64_t(i % 97) * 50'000'000ull;
}
FileDate Date(int i) {
    // One hour apart, starting again after 331 records, so records 0 and 331 share a date.
    return FileDate(std::chrono::seconds(1600000000L + (i % 331) * 3600L));
}

/// A cloud browser's row: what the list keeps of a record.
struct CloudRow {
    int type;
    std::string itemId;
    std::string name;
    uint64_t size;
    FileDate modDate;
};

// Times the building of the records, their copying into rows and the sort together. Everything is
// made afresh in each iteration, because the sort reorders the list and a second round would
// otherwise start from sorted rows.
void BM_AppAccountsCloud(benchmark::State& state) {
    const int n = int(state.range(0));
    const int method = int(state.range(1));
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<CSObjectRef> records;
        records.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            // Records 0, 20, 40 and so on are folders: 50 in a folder of 1,000.
            if (i % 20 == 0) {
                auto folder = std::make_shared<CSFolder>();
                folder->name = Name(i, n);
                folder->itemId = std::to_string(i);
                folder->modifiedDate = Date(i);
                records.push_back(std::move(folder));
            } else {
                auto file = std::make_shared<CSFile>();
                file->name = Name(i, n);
                file->itemId = std::to_string(i);
                file->modifiedDate = Date(i);
                file->size = Size(i);
                records.push_back(std::move(file));
            }
        }
        std::vector<CloudRow> list;
        list.reserve(records.size());
        for (const CSObjectRef& r : records) {
            // The cast gives null for a folder, which is how the row gets its type and a size of
            // 0.
            const auto* file = dynamic_cast<const CSFile*>(r.get());
            list.push_back({file != nullptr ? kFileItemFile : kFileItemFolder, r->itemId, r->name,
                            file != nullptr ? file->size : 0, r->modifiedDate});
        }
        SortCloudItems(list, method);
        rows = list.size();
        // Keeps the optimizer from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["records"] = double(rows);
    // A rate inverted is elapsed time over iterations * n: 10 iterations over 1,000 records in
    // 0.02 s give 0.02 / 10,000 = 2e-6 seconds per record.
    state.counters["ns_per_record"] =
        benchmark::Counter(double(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same measurement for online items, which are sorted in place as shared records, without a
// separate row type.
void BM_AppAccountsOnline(benchmark::State& state) {
    const int n = int(state.range(0));
    const int method = int(state.range(1));
    size_t rows = 0;
    // The local copy's size as a browser reads it; here from the record's number, not a disk.
    LocalSizeReader localSize = [](const GDFile& file) -> std::optional<uint64_t> {
        int i = 0;
        // Skips the leading "c" that the loop below puts before the number: "c42" reads as 42, a
        // size of 2,100,000,000. An empty contentId would break the pointer arithmetic.
        std::from_chars(file.contentId.data() + 1, file.contentId.data() + file.contentId.size(),
                        i);
        return Size(i);
    };
    for (auto _ : state) {
        std::vector<GDItemRef> items;
        items.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            GDItemRef item;
            if (i % 20 == 0) {
                item = std::make_shared<GDFolder>();
            } else {
                auto doc = std::make_shared<GDFile>();
                doc->type = i % 5;
                // Two numbers in three get a local path, by the same test as the peer script's
                // down flag.
                if (i % 3 != 0) {
                    doc->localFilePath = "/gdocs/u/c" + std::to_string(i);
                }
                item = std::move(doc);
            }
            // These fields are common to folders and files, so they are set once after the branch
            // has chosen the type.
            item->title = Name(i, n);
            item->contentId = "c" + std::to_string(i);
            item->modifiedDate = Date(i);
            item->starred = i % 5 == 0;
            items.push_back(std::move(item));
        }
        SortOnlineItems(items, method, localSize);
        rows = items.size();
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["records"] = double(rows);
    state.counters["ns_per_record"] =
        benchmark::Counter(double(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// python3: the same records as tuples, sorted with the same keys by stable passes, built and
// sorted inside the timed part.
constexpr char kPythonPeer[] = R"PY(
import sys, time, resource
n, method, online = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == '1'
ext = ['doc', 'XLSX', 'pptx', 'pdf', 'Txt', 'png', 'key']
start = time.perf_counter()
recs = []
for i in range(n):
    name = 'Entry %d.%s' % ((i * 7919) % n, ext[i % 7])
    folder = i % 20 == 0
    size = (i % 97) * 50000000
    date = 1600000000 + (i % 331) * 3600
    lname = name.encode().lower()
    if online:
        down = i % 3 != 0
        recs.append((folder, lname, i % 5, down, size if down else 0, date, i % 5 == 0))
    else:
        e = lname.rsplit(b'.', 1)[1] if b'.' in lname else b''
        recs.append((folder, lname, e, 0 if folder else size, date))
rev = 7 <= method <= (11 if online else 10)
base = method - 7 if rev else method
name = lambda r: r[1]
if online:
    if base == 0:
        recs.sort(key=name, reverse=rev)
    elif base in (1, 2):
        recs.sort(key=name)
        sec = (lambda r: r[2]) if base == 1 else (lambda r: (r[3], r[4]))
        recs.sort(key=lambda r: (0,) if r[0] else (1, sec(r)), reverse=rev)
        recs.sort(key=lambda r: not r[0], reverse=rev)
    elif base == 3:
        recs.sort(key=name)
        recs.sort(key=lambda r: r[5], reverse=rev)
    elif base == 4:
        recs.sort(key=name)
        recs.sort(key=lambda r: not r[6], reverse=rev)
    else:
        recs.sort(key=name)
else:
    if base == 0:
        recs.sort(key=name, reverse=rev)
        recs.sort(key=lambda r: not r[0], reverse=rev)
    elif base in (1, 2, 3):
        recs.sort(key=name)
        recs.sort(key=lambda r: (0,) if r[0] else (1, r[1 + base]), reverse=rev)
        recs.sort(key=lambda r: not r[0], reverse=rev)
    else:
        recs.sort(key=name)
elapsed = time.perf_counter() - start
print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, len(recs))
)PY";

// Runs the peer script once per iteration and reports the seconds it prints, so python's start-up
// is not counted. The arguments follow the order the script reads: count, method, online flag.
void BM_AppAccountsPython(benchmark::State& state) {
    const int n = int(state.range(0));
    const int method = int(state.range(1));
    const bool online = state.range(2) != 0;
    char scriptPath[] = "/tmp/ostx-bench-accounts-XXXXXX";
    int fd = mkstemp(scriptPath);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // mkstemp has already created the file under a unique name; the stream below reopens it by
    // that name.
    close(fd);
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before python3 reads it.
    std::ofstream(scriptPath) << kPythonPeer;
    double maxRssKiB = 0, sorted = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 " + std::string(scriptPath) + " " +
                                    std::to_string(n) + " " + std::to_string(method) + " " +
                                    (online ? "1" : "0");
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = -1, rss = 0, count = 0;
        // A script that fails prints no three numbers, so it ends here too. A pipe that did open
        // must still be closed.
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf %lf", &seconds, &rss, &count) != 3) {
            if (pipe != nullptr) {
                pclose(pipe);
            }
            state.SkipWithError("python3 gave no time");
            // Leaves only the loop, so the script file is still removed below.
            break;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
        maxRssKiB = rss;
        sorted = count;
    }
    unlink(scriptPath);
    state.counters["records"] = sorted;
    // Linux gives ru_maxrss in KiB, hence the division by 1024. The figure is that of the last
    // run.
    state.counters["python_peak_rss_MiB"] = maxRssKiB / 1024;
    state.counters["ns_per_record"] =
        benchmark::Counter(double(state.iterations()) * double(n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// In the peer script, methods 7 to 10 are 0 to 3 reversed (method - 7). Two sizes by nine methods
// make 18 runs.
void CloudArgs(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000}) {
        for (int method : {0, 1, 2, 3, 4, 7, 8, 9, 10}) {
            b->Args({n, method});
        }
    }
}

void OnlineArgs(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000}) {
        // Online lists also take method 11, the reverse of method 4 in the peer script.
        for (int method : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) {
            b->Args({n, method});
        }
    }
}

void PythonArgs(benchmark::internal::Benchmark* b) {
    for (int online : {0, 1}) {
        for (int n : {1000, 10000}) {
            for (int method : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11}) {
                // CloudArgs has no method 11, so each python run keeps a counterpart: 18 cloud and
                // 20 online runs.
                if (online == 0 && method == 11) {
                    continue;
                }
                b->Args({n, method, online});
            }
        }
    }
}

BENCHMARK(BM_AppAccountsCloud)->Apply(CloudArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppAccountsOnline)->Apply(OnlineArgs)->Unit(benchmark::kMillisecond);
// UseManualTime makes the seconds passed to SetIterationTime count instead of the measured ones,
// and the iteration count is fixed at three.
BENCHMARK(BM_AppAccountsPython)
    ->Apply(PythonArgs)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_app_accounts
