// The ZIP part store on 5 and 50 MB of text with parts of at most 200,000 bytes: reading the
// whole stream in order, and 200 random 100-byte overwrites each in a part not loaded, each
// beside the same archive work done directly with the ZIP library (the floor).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/store/pz-file.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxPart = 200000;

// A temporary folder that lives as long as the object and takes its contents with it.
struct PzDir {
    fs::path path;
    PzDir() {
        char tmpl[] = "/tmp/ostx-bench-pz-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~PzDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
// Made on first use and removed at program exit, so the stores in it serve several benchmarks.
PzDir& Dir() {
    static PzDir dir;
    return dir;
}

/// A closed store of `mb` MB of generated text, made once per size; its path.
std::string Fixture(int mb) {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the map spares building the store again. A store that fails to open isn't entered, so
    // the next call tries once more.
    static std::map<int, std::string> made;
    auto it = made.find(mb);
    if (it != made.end())
        return it->second;
    const std::string path = (Dir().path / ("store-" + std::to_string(mb) + ".zip")).string();
    VFile archive;
    (void)archive.Init(path.c_str());
    DPZFile pz;
    if (pz.Open(&archive, kMaxPart, nullptr, nullptr) != 0)
        return path;
    static const char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
    std::vector<uint8_t> block(65536);
    uint32_t x = 7;
    // 5 MB is 5,242,880 bytes, or 80 blocks of 65,536.
    for (unsigned done = 0; done < unsigned(mb) << 20; done += unsigned(block.size())) {
        for (uint8_t& b : block) {
            // Picks single characters, not words, so letters are about as frequent as in the
            // sample. The upper bits choose, as the low bits of such a generator have short
            // periods; the - 1 leaves out the closing null, for indexes 0 to 61.
            x = x * 1103515245u + 12345u;
            b = uint8_t(kWords[(x >> 16) % (sizeof kWords - 1)]);
        }
        (void)pz.Write(unsigned(block.size()), block.data(), nullptr);
    }
    (void)pz.Close();
    made[mb] = path;
    return path;
}

/// A working copy of the fixture, so that edits never touch it.
std::string CopyOf(int mb) {
    const std::string from = Fixture(mb);
    // One fixed name, overwritten each time: a caller must be done with its copy before the next
    // is asked for.
    const std::string to = (Dir().path / "work.zip").string();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

// The callbacks point to ctx and ctx to file, so a reader or writer opened with cb must be closed
// before this object goes, and the object must not be copied.
struct Zip {
    VFile file;
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    explicit Zip(const std::string& p) {
        (void)file.Init(p.c_str());
        fill_vfile_filefunc(&cb, &ctx);
    }
};

std::vector<std::string> PartNames(const std::string& path) {
    Zip z(path);
    std::vector<std::string> names;
    UnzipArchive* u = unzOpen2(kZipVFileName, &z.cb);
    for (int e = unzGoToFirstFile(u); u && e == ZipOk; e = unzGoToNextFile(u)) {
        // Zeroed and passed one byte short, so a name that fills the buffer still ends in a null.
        char name[64] = {};
        unzGetCurrentFileInfo(u, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0);
        // Keeps names that begin with "ID_", the parts; other entries of the store are passed
        // over.
        if (std::string(name).rfind("ID_", 0) == 0)
            names.push_back(name);
    }
    if (u)
        unzClose(u);
    return names;
}

void BM_PzReadAll(benchmark::State& state) {
    const std::string path = Fixture(int(state.range(0)));
    std::vector<uint8_t> buf(65536);
    for (auto _ : state) {
        // Declared before pz, which holds its address, and so destroyed after it. A new pair per
        // iteration means no part is loaded from the iteration before.
        VFile archive;
        (void)archive.Init(path.c_str());
        DPZFile pz;
        if (pz.Open(&archive, kMaxPart, nullptr, nullptr) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        // Starts at 1 just to enter the loop, whose condition does the reading and stops at 0
        // bytes or an error.
        unsigned got = 1;
        while (got > 0 && pz.Read(unsigned(buf.size()), buf.data(), &got) == 0) {
        }
        (void)pz.Close(); // rewrites only the index: nothing changed
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (state.range(0) << 20));
}

/// The floor: the same entries inflated in order with the ZIP reader.
void BM_PzReadAllFloor(benchmark::State& state) {
    const std::string path = Fixture(int(state.range(0)));
    // Gathered before the timing, and used for the count alone: the loop builds ID_1, ID_2 and so
    // on itself.
    const std::vector<std::string> names = PartNames(path);
    std::vector<uint8_t> buf(65536);
    for (auto _ : state) {
        Zip z(path);
        UnzipArchive* u = unzOpen2(kZipVFileName, &z.cb);
        for (size_t i = 1; i <= names.size(); ++i) {
            // Stream order is identifier order in a store written front to back.
            if (unzLocateFile(u, ("ID_" + std::to_string(i)).c_str(), 1) != ZipOk ||
                unzOpenCurrentFile(u) != ZipOk)
                continue;
            while (unzReadCurrentFile(u, buf.data(), unsigned(buf.size())) > 0) {
            }
            unzCloseCurrentFile(u);
        }
        unzClose(u);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (state.range(0) << 20));
}

void BM_PzRandomOverwrites(benchmark::State& state) {
    const int mb = int(state.range(0));
    std::vector<uint8_t> text(100, 'x');
    for (auto _ : state) {
        // Copying the store is kept off the clock, and each iteration edits a fresh copy.
        state.PauseTiming();
        const std::string path = CopyOf(mb);
        state.ResumeTiming();
        VFile archive;
        (void)archive.Init(path.c_str());
        DPZFile pz;
        if (pz.Open(&archive, kMaxPart, nullptr, nullptr) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        const unsigned parts = pz.GetPartCount();
        // A fixed seed: each iteration overwrites the same sequence of parts.
        std::mt19937 rng(1);
        unsigned last = parts;
        for (int i = 0; i < 200; ++i) {
            unsigned part;
            // Draws again while the part is the last one used or its neighbour: after part 10,
            // parts 9 to 11 are refused, so that a write goes to a part not loaded. This needs at
            // least four parts; with three, after part 1 no draw would pass.
            do
                part = unsigned(rng() % parts);
            while (part == last || part + 1 == last || part == last + 1);
            // The seek below counts 100,000 bytes per part, half of kMaxPart, so part 10 is
            // written at 1,000,500.
            last = part;
            (void)pz.Seek(part * (kMaxPart / 2) + 500, IZuvStream::kFromStart);
            (void)pz.Write(100, text.data(), nullptr);
        }
        (void)pz.Close();
    }
}

/// The floor: per overwrite one entry inflated, one deflated at level 1 and added, one deleted
/// in place, directly with the ZIP library.
void BM_PzRandomOverwritesFloor(benchmark::State& state) {
    const int mb = int(state.range(0));
    // As large as the largest part, so one read can take a whole entry.
    std::vector<uint8_t> part(kMaxPart);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = CopyOf(mb);
        std::vector<std::string> names = PartNames(path);
        state.ResumeTiming();
        std::mt19937 rng(1);
        // New names count up from ID_100000, apart from the low numbers of the fixture.
        unsigned next = 100000;
        for (int i = 0; i < 200; ++i) {
            const size_t k = rng() % names.size();
            Zip z(path);
            UnzipArchive* u = unzOpen2(kZipVFileName, &z.cb);
            int n = 0;
            if (u && unzLocateFile(u, names[k].c_str(), 1) == ZipOk &&
                unzOpenCurrentFile(u) == ZipOk) {
                n = unzReadCurrentFile(u, part.data(), unsigned(part.size()));
                unzCloseCurrentFile(u);
            }
            // The reader is closed before the writer opens the same file, as the writer will
            // change the archive under it.
            if (u)
                unzClose(u);
            ZipArchive* w = zipOpen2(kZipVFileName, ZipAppendAddInZip, nullptr, &z.cb);
            if (!w)
                break;
            const std::string name = "ID_" + std::to_string(next++);
            ZipFileInfo info{};
            zipOpenNewFileInZip(w, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 1);
            zipWriteInFileInZip(w, part.data(), n > 0 ? unsigned(n) : 0);
            zipCloseFileInZip(w);
            zipDeleteFileInZip(w, names[k].c_str());
            zipClose(w, nullptr);
            // The new entry takes the deleted one's place in the list; otherwise a later draw of
            // the same k would look for a name that is gone.
            names[k] = name;
        }
    }
}

} // namespace

BENCHMARK(BM_PzReadAll)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PzReadAllFloor)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
// A fixed count of 2 stops the library from choosing one by trial runs.
BENCHMARK(BM_PzRandomOverwrites)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PzRandomOverwritesFloor)
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
