// ZIP packages: name lookup in a package of thousands of parts (linear walk against the hashed
// index), and the in-place deletion of an early entry of a 50 MB package, which moves the
// whole tail of the file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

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
        file.Init(p.c_str());
        fill_vfile_filefunc(&cb, &ctx);
    }
};

std::string PartName(int i) {
    return "ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels";
}

bool WritePackage(const fs::path& p, int entries, size_t bytesEach, bool noise) {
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
        // Incompressible data goes in stored, as a package keeps its pictures.
        if (zipOpenNewFileInZip(z, PartName(i).c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                noise ? 0 : 8, noise ? 0 : 1) != ZipOk ||
            zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) != ZipOk ||
            zipCloseFileInZip(z) != ZipOk)
            return false;
    }
    return zipClose(z, nullptr) == ZipOk;
}

const fs::path& ManyParts() {
    static const fs::path p = [] {
        fs::path path = Dir().path / "many.zip";
        WritePackage(path, 5000, 64, false);
        return path;
    }();
    return p;
}

const fs::path& FiftyMegabytes() {
    static const fs::path p = [] {
        fs::path path = Dir().path / "large.zip";
        WritePackage(path, 50, 1 << 20, true);
        return path;
    }();
    return p;
}

// state.range(0): 1 with the hashed index, 0 with the linear walk.
void BM_ZipLocate(benchmark::State& state) {
    Package pkg(ManyParts());
    UnzipArchive* a = unzOpen2(kZipVFileName, &pkg.cb);
    if (!a) {
        state.SkipWithError("cannot open the package");
        return;
    }
    if (state.range(0))
        unzEnableOptimizedFileLookup(a);
    std::vector<std::string> names;
    for (int i = 0; i < 5000; i += 37)
        names.push_back(PartName(i));
    size_t next = 0;
    for (auto _ : state) {
        int err = unzLocateFile(a, names[next].c_str(), 0);
        if (err != ZipOk) {
            state.SkipWithError("lookup failed");
            break;
        }
        next = (next + 1) % names.size();
    }
    unzClose(a);
}
BENCHMARK(BM_ZipLocate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ZipEnableIndex(benchmark::State& state) {
    Package pkg(ManyParts());
    UnzipArchive* a = unzOpen2(kZipVFileName, &pkg.cb);
    if (!a) {
        state.SkipWithError("cannot open the package");
        return;
    }
    for (auto _ : state)
        unzEnableOptimizedFileLookup(a);
    unzClose(a);
}
BENCHMARK(BM_ZipEnableIndex)->Unit(benchmark::kMillisecond);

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
