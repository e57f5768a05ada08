// ZIP packages: name lookup in packages of 1,000 to 60,000 parts (hits, misses and case
// variants through the index, the walk without it, and the floor a hit cannot go below),
// building the index beside one plain walk of the directory, and the in-place deletion of an
// early entry of a 50 MB package, which moves the whole tail of the file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

} // namespace
