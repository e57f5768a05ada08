// Listing a ZIP archive's entries, as the read-only viewer shows an archive: archives of 1,000
// and 10,000 entries listed in process, beside `unzip -Z1` listing the same archive in the same
// run (its wall time per call and its own peak resident set).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "appbase/archive-entries.h"
#include "bench-memory.h"
#include "core/zip.h"
#include "libreoffice-load.h"

namespace bench_archive_listing {

struct ListingDir {
    std::filesystem::path path;
    ListingDir() {
        char pattern[] = "/tmp/ostx-bench-listing-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~ListingDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

/// An archive of `entries` small entries in folders of 100, made once per size.
std::string Archive(int entries) {
    static ListingDir dir;
    const std::string path = (dir.path / ("entries-" + std::to_string(entries) + ".zip")).string();
    if (std::filesystem::exists(path))
        return path;
    ZipIoCallbacks callbacks{};
    fill_fopen_filefunc(&callbacks);
    ZipArchive* zip = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, &callbacks);
    if (zip == nullptr)
        BenchCheck(1, "making the archive");
    const char data[] = "<entry/>";
    for (int i = 0; i < entries; ++i) {
        const std::string name =
            "folder" + std::to_string(i / 100) + "/entry" + std::to_string(i) + ".xml";
        if (zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8,
                                1) != ZipOk ||
            zipWriteInFileInZip(zip, data, sizeof data - 1) != ZipOk ||
            zipCloseFileInZip(zip) != ZipOk)
            BenchCheck(1, "writing an entry");
    }
    if (zipClose(zip, nullptr) != ZipOk)
        BenchCheck(1, "closing the archive");
    return path;
}

void BM_ArchiveListing(benchmark::State& state) {
    const std::string path = Archive(int(state.range(0)));
    std::vector<std::string> names;
    for (auto _ : state) {
        BenchCheck(ListArchiveEntries(path, &names), "listing the archive");
        benchmark::DoNotOptimize(names.data());
    }
    if (names.size() != size_t(state.range(0)))
        BenchCheck(1, "listing every entry");
    state.counters["entries"] = double(names.size());
    ReportPeakRss(state);
}
BENCHMARK(BM_ArchiveListing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ArchiveListingUnzip(benchmark::State& state) {
    const std::string path = Archive(int(state.range(0)));
    long maxrss = 0;
    for (auto _ : state) {
        if (!benchpeer::RunChild({"unzip", "-Z1", path}, &maxrss)) {
            state.SkipWithError("unzip -Z1 did not run");
            return;
        }
    }
    state.counters["peer_peak_rss_MiB"] = double(maxrss) / 1024.0;
}
BENCHMARK(BM_ArchiveListingUnzip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace bench_archive_listing
