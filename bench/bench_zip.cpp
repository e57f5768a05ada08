// ZIP packages: name lookup in packages of 1,000 to 60,000 parts (hits, misses and case
// variants through the index, the walk without it, and the floor a hit cannot go below),
// building the index beside one plain walk of the directory, and the in-place deletion of an
// early entry of a 50 MB package, which moves the whole tail of the file.
//
// Copying every entry of a 5 MB and a 50 MB package raw into a new file (what a save does with
// the parts it did not change), beside copying the file's bytes and beside inflating and
// deflating every entry again, in the same run. Aims: the raw copy within 1.2 times the byte
// copy, its heap peak under 1 MiB at both sizes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench-memory.h"
#include "core/vfile.h"
#include "core/zip.h"

namespace fs = std::filesystem;

namespace {

/// A temporary folder for the fixtures, made on first use and removed at exit.
struct BenchDir {
    fs::path path;
    BenchDir() {
        char tmpl[] = "/tmp/ostx-bench-zip-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

struct Package {
    VFile file;
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    explicit Package(const fs::path& p) {
        BenchCheck(file.Init(p.c_str()));
        fill_vfile_filefunc(&cb, &ctx);
    }
};

std::string PartName(int i) {
    return "ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels";
}

/// Incompressible data goes in stored, as a package keeps its pictures; `method` -1 chooses so.
bool WritePackage(const fs::path& p, int entries, size_t bytesEach, bool noise, int method = -1) {
    Package pkg(p);
    ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &pkg.cb);
    if (!z)
        return false;
    std::vector<char> data(bytesEach);
    uint32_t x = 1;
    for (int i = 0; i < entries; ++i) {
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = noise ? char(x >> 16) : char('a' + (x >> 16) % 4);
        }
        const int m = method >= 0 ? method : noise ? 0 : 8;
        if (zipOpenNewFileInZip(z, PartName(i).c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, m,
                                m == 0 ? 0 : 1) != ZipOk ||
            zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) != ZipOk ||
            zipCloseFileInZip(z) != ZipOk)
            return false;
    }
    return zipClose(z, nullptr) == ZipOk;
}

/// A package of `entries` small stored parts, written once per size.
const fs::path& PartsPackage(int entries) {
    static std::map<int, fs::path> made;
    auto it = made.find(entries);
    if (it != made.end())
        return it->second;
    fs::path path = Dir().path / ("parts" + std::to_string(entries) + ".zip");
    WritePackage(path, entries, 16, false, 0);
    return made.emplace(entries, path).first->second;
}

const fs::path& FiftyMegabytes() {
    static const fs::path p = [] {
        fs::path path = Dir().path / "large.zip";
        WritePackage(path, 50, 1 << 20, true);
        return path;
    }();
    return p;
}

/// An open package of state.range(0) parts, with or without the name index.
struct OpenParts {
    Package pkg;
    UnzipArchive* archive = nullptr;
    std::vector<std::string> names; // 200 spread over the package
    OpenParts(benchmark::State& state, bool index) : pkg(PartsPackage(int(state.range(0)))) {
        archive = unzOpen2(kZipVFileName, &pkg.cb);
        if (!archive) {
            state.SkipWithError("cannot open the package");
            return;
        }
        if (index && unzEnableOptimizedFileLookup(archive) != ZipOk)
            state.SkipWithError("cannot build the index");
        const int n = int(state.range(0));
        for (int i = 0; i < 200; ++i)
            names.push_back(PartName(int(int64_t(i) * n / 200)));
    }
    ~OpenParts() {
        if (archive)
            unzClose(archive);
    }
};

/// Lookups through the index: 0 exact hits, 1 misses, 2 hits that differ in case (folded).
void LocateIndexed(benchmark::State& state, int kind) {
    OpenParts parts(state, true);
    if (!parts.archive)
        return;
    std::vector<std::string> names = parts.names;
    for (std::string& name : names) {
        if (kind == 1)
            name += ".missing";
        if (kind == 2)
            for (char& c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    const int expected = kind == 1 ? ZipEndOfList : ZipOk;
    const int sensitivity = kind == 0 ? 1 : 0;
    size_t next = 0;
    for (auto _ : state) {
        if (unzLocateFile(parts.archive, names[next].c_str(), sensitivity) != expected) {
            state.SkipWithError("unexpected lookup result");
            break;
        }
        next = (next + 1) % names.size();
    }
}
void BM_ZipLocateHit(benchmark::State& state) {
    LocateIndexed(state, 0);
}
void BM_ZipLocateMiss(benchmark::State& state) {
    LocateIndexed(state, 1);
}
void BM_ZipLocateCaseVariant(benchmark::State& state) {
    LocateIndexed(state, 2);
}
BENCHMARK(BM_ZipLocateHit)->Arg(1000)->Arg(5000)->Arg(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZipLocateMiss)->Arg(1000)->Arg(5000)->Arg(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZipLocateCaseVariant)->Arg(1000)->Arg(5000)->Arg(60000)->Unit(benchmark::kMicrosecond);

// The floor of a hit: going to a known entry and reading its name, the I/O any lookup that
// finds an entry must do.
void BM_ZipLocateFloor(benchmark::State& state) {
    OpenParts parts(state, false);
    if (!parts.archive)
        return;
    std::vector<ZipEntryPosition> positions;
    for (const std::string& name : parts.names) {
        ZipEntryPosition pos{};
        if (unzLocateFile(parts.archive, name.c_str(), 1) != ZipOk ||
            unzGetFilePos(parts.archive, &pos) != ZipOk) {
            state.SkipWithError("cannot find a part");
            return;
        }
        positions.push_back(pos);
    }
    char name[300];
    size_t next = 0;
    for (auto _ : state) {
        if (unzGoToFilePos(parts.archive, &positions[next]) != ZipOk ||
            unzGetCurrentFileInfo(parts.archive, nullptr, name, sizeof(name), nullptr, 0, nullptr,
                                  0) != ZipOk) {
            state.SkipWithError("cannot read an entry");
            break;
        }
        next = (next + 1) % positions.size();
    }
}
BENCHMARK(BM_ZipLocateFloor)->Arg(1000)->Arg(5000)->Arg(60000)->Unit(benchmark::kMicrosecond);

// Without the index every lookup walks the directory: what a miss used to cost.
void BM_ZipLocateWalk(benchmark::State& state) {
    OpenParts parts(state, false);
    if (!parts.archive)
        return;
    size_t next = 0;
    for (auto _ : state) {
        if (unzLocateFile(parts.archive, parts.names[next].c_str(), 0) != ZipOk) {
            state.SkipWithError("lookup failed");
            break;
        }
        next = (next + 1) % parts.names.size();
    }
}
BENCHMARK(BM_ZipLocateWalk)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_ZipEnableIndex(benchmark::State& state) {
    OpenParts parts(state, false);
    if (!parts.archive)
        return;
    for (auto _ : state)
        if (unzEnableOptimizedFileLookup(parts.archive) != ZipOk) {
            state.SkipWithError("cannot build the index");
            break;
        }
}
BENCHMARK(BM_ZipEnableIndex)->Arg(1000)->Arg(5000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The floor of building the index: one walk of the directory reading every name.
void BM_ZipWalkDirectoryFloor(benchmark::State& state) {
    OpenParts parts(state, false);
    if (!parts.archive)
        return;
    char name[300];
    for (auto _ : state) {
        int err = unzGoToFirstFile(parts.archive);
        while (err == ZipOk) {
            err = unzGetCurrentFileInfo(parts.archive, nullptr, name, sizeof(name), nullptr, 0,
                                        nullptr, 0);
            if (err == ZipOk)
                err = unzGoToNextFile(parts.archive);
        }
        if (err != ZipEndOfList) {
            state.SkipWithError("walk failed");
            break;
        }
    }
}
BENCHMARK(BM_ZipWalkDirectoryFloor)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);

void BM_ZipDeleteEarlyEntryOf50MB(benchmark::State& state) {
    const fs::path& source = FiftyMegabytes();
    const fs::path work = Dir().path / "work.zip";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(source, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        Package pkg(work);
        ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendAddInZip, nullptr, &pkg.cb);
        if (!z || zipDeleteFileInZip(z, PartName(1).c_str()) != ZipOk ||
            zipClose(z, nullptr) != ZipOk) {
            state.SkipWithError("delete failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(source)));
}
BENCHMARK(BM_ZipDeleteEarlyEntryOf50MB)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Copying a package's entries

/// A package of about `megabytes` MB shaped like a document with pictures: 40 small XML parts,
/// then parts of 512 KiB, every fifth one text (deflated), the others noise (stored, as a
/// package keeps its pictures).
const fs::path& MixedPackage(int megabytes) {
    static std::map<int, fs::path> made;
    auto it = made.find(megabytes);
    if (it != made.end())
        return it->second;
    const fs::path path = Dir().path / ("mixed" + std::to_string(megabytes) + ".zip");
    Package pkg(path);
    ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &pkg.cb);
    if (!z)
        BenchCheck(1, "creating the package");
    uint32_t x = 1;
    auto add = [&](const std::string& name, size_t size, bool noise) {
        std::vector<char> data(size);
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = noise ? char(x >> 16) : "<w:p> text</>"[(x >> 16) % 13];
        }
        const int method = noise ? 0 : Z_DEFLATED;
        if (zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                                noise ? 0 : 1) != ZipOk ||
            zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) != ZipOk ||
            zipCloseFileInZip(z) != ZipOk)
            BenchCheck(1, "writing the package");
    };
    for (int i = 0; i < 40; ++i)
        add("word/part" + std::to_string(i) + ".xml", 4096, false);
    const uint64_t target = uint64_t(megabytes) << 20;
    for (int i = 0; fs::file_size(path) < target && i < 10000; ++i)
        add(i % 5 == 0 ? "word/big" + std::to_string(i) + ".xml"
                       : "word/media/image" + std::to_string(i) + ".png",
            512 * 1024, i % 5 != 0);
    BenchCheck(zipClose(z, nullptr) == ZipOk ? 0 : 1, "closing the package");
    return made.emplace(megabytes, path).first->second;
}

/// The floor: the file's bytes copied with read and write through a 128 KiB buffer, as cp
/// does without reflinks. No fsync, as for the copies it stands beside.
bool CopyFileBytes(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    static std::vector<char> buffer(128 * 1024);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer.data(), size_t(n)) == n;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

/// Every entry of `from` written into a new archive at `to`: raw, or inflated and deflated
/// again (at level 1, stored entries stored).
bool CopyEntries(const fs::path& from, const fs::path& to, bool raw) {
    Package source(from), target(to);
    UnzipArchive* a = unzOpen2(kZipVFileName, &source.cb);
    ZipArchive* z = a ? zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &target.cb) : nullptr;
    if (!z) {
        if (a)
            unzClose(a);
        return false;
    }
    static std::vector<char> buffer(16384);
    int err = unzGoToFirstFile(a);
    while (err == ZipOk) {
        if (raw) {
            err = zipCopyEntryRaw(a, z);
        } else {
            ZipEntryInfo info{};
            char name[300];
            int method = 0;
            err = unzGetCurrentFileInfo(a, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
            if (err == ZipOk)
                err = unzOpenCurrentFile3(a, &method, nullptr, 0, nullptr);
            if (err == ZipOk)
                err = zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                                          method == 0 ? 0 : 1);
            int n = 0;
            while (err == ZipOk && (n = unzReadCurrentFile(a, buffer.data(), 16384)) > 0)
                err = zipWriteInFileInZip(z, buffer.data(), uint32_t(n));
            if (err == ZipOk && n < 0)
                err = n;
            if (err == ZipOk)
                err = unzCloseCurrentFile(a);
            if (err == ZipOk)
                err = zipCloseFileInZip(z);
        }
        if (err == ZipOk)
            err = unzGoToNextFile(a);
    }
    unzClose(a);
    if (err != ZipEndOfList) {
        zipAbandon(z);
        return false;
    }
    return zipClose(z, nullptr) == ZipOk;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// Copies the package state.range(0) MB large `how`: 0 raw, 1 byte for byte, 2 inflated and
/// deflated again. The raw copy also times a byte copy of the same file before each of its
/// runs (untimed for the benchmark) and reports both and their ratio, so that the aim is read
/// off one row even on a loaded machine.
void CopyPackage(benchmark::State& state, int how) {
    const fs::path& source = MixedPackage(int(state.range(0)));
    const fs::path out = Dir().path / "copy.zip";
    const fs::path floorOut = Dir().path / "floor.zip";
    double copySeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(out, ec);
        if (how == 0) {
            fs::remove(floorOut, ec);
            const auto t0 = std::chrono::steady_clock::now();
            if (!CopyFileBytes(source, floorOut)) {
                state.SkipWithError("byte copy failed");
                break;
            }
            floorSeconds += Seconds(std::chrono::steady_clock::now() - t0);
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = how == 1 ? CopyFileBytes(source, out) : CopyEntries(source, out, how == 0);
        copySeconds += Seconds(std::chrono::steady_clock::now() - t0);
        if (!ok) {
            state.SkipWithError("copy failed");
            break;
        }
    }
    const double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(source)));
    state.counters["file_MB"] = double(fs::file_size(source)) / 1e6;
    if (how == 0 && n > 0 && floorSeconds > 0) {
        state.counters["copy_ms"] = copySeconds / n * 1e3;
        state.counters["bytes_copy_ms"] = floorSeconds / n * 1e3;
        state.counters["vs_bytes_copy"] = copySeconds / floorSeconds;
    }
}
void BM_ZipCopyEntriesRaw(benchmark::State& state) {
    CopyPackage(state, 0);
}
void BM_ZipCopyFileBytes(benchmark::State& state) {
    CopyPackage(state, 1);
}
void BM_ZipCopyEntriesRecompressed(benchmark::State& state) {
    CopyPackage(state, 2);
}
BENCHMARK(BM_ZipCopyEntriesRaw)->ArgName("MB")->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCopyFileBytes)->ArgName("MB")->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipCopyEntriesRecompressed)
    ->ArgName("MB")
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

} // namespace
