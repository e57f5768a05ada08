// LibreOffice's whole-process load of a workbook as a peer of the spreadsheet's open benchmarks:
// `soffice --headless --convert-to csv` with a profile of its own (made by one untimed run),
// its wall time per iteration and the child's peak resident set; rows 0 converts a one-cell
// CSV into `sampleFormat` instead, which gives LibreOffice's start-up alone.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

namespace benchpeer {

/// Runs argv with its output dropped and waits for it; false when it cannot be run or does not
/// exit with 0. The child's peak RSS (KiB) in *maxrss.
inline bool RunChild(const std::vector<std::string>& args, long* maxrss) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    *maxrss = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The benchmark's body: `workbook` (rows above 0) converted to CSV, or the one-cell sample.
/// `missing` is the hint given when the workbook is not there.
inline void LibreOfficeLoad(benchmark::State& state, uint32_t rows, const std::string& workbook,
                            const char* sampleFormat, const char* missing) {
    std::string folder = "/tmp/ostx-bench-lo-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = rows ? workbook : folder + "/one.csv";
    if (!rows)
        std::ofstream(path) << "1\n";
    std::error_code ec;
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is missing: " + missing).c_str());
        std::filesystem::remove_all(folder, ec);
        return;
    }
    const std::vector<std::string> args = {"soffice",
                                           "-env:UserInstallation=file://" + folder + "/profile",
                                           "--headless",
                                           "--convert-to",
                                           rows ? "csv" : sampleFormat,
                                           "--outdir",
                                           folder + "/out",
                                           path};
    long maxrss = 0;
    // One untimed run makes the profile.
    if (!RunChild(args, &maxrss)) {
        state.SkipWithError("soffice failed (libreoffice-calc-nogui)");
    } else {
        for (auto _ : state) {
            if (!RunChild(args, &maxrss)) {
                state.SkipWithError("soffice failed");
                break;
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    state.counters["rows"] = rows;
    state.counters["child_peak_rss_MiB"] = double(maxrss) / 1024;
}

/// The same for any document LibreOffice loads: `path` converted to `format` (a presentation
/// to "pdf" or "odp"), one untimed run first to make the profile. A deck of one empty slide
/// gives LibreOffice's start-up, to be taken out of the larger decks' times.
inline void LibreOfficeLoadFile(benchmark::State& state, const std::string& path,
                                const char* format, const char* missing) {
    std::string folder = "/tmp/ostx-bench-lo-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path)) {
        state.SkipWithError((path + " is missing: " + missing).c_str());
        std::filesystem::remove_all(folder, ec);
        return;
    }
    const std::vector<std::string> args = {"soffice",
                                           "-env:UserInstallation=file://" + folder + "/profile",
                                           "--headless",
                                           "--convert-to",
                                           format,
                                           "--outdir",
                                           folder + "/out",
                                           path};
    long maxrss = 0;
    if (!RunChild(args, &maxrss)) {
        state.SkipWithError("soffice failed (libreoffice-impress-nogui)");
    } else {
        for (auto _ : state) {
            if (!RunChild(args, &maxrss)) {
                state.SkipWithError("soffice failed");
                break;
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    state.counters["child_peak_rss_MiB"] = double(maxrss) / 1024;
}

} // namespace benchpeer
