// Working files of an open presentation package.
//
// An edited part of 1, 10 and 50 MB archived into "archive.zuv" and brought back, beside zlib's
// own deflate at level 1 and inflate of the same bytes in the same run (aim: within 1.3 times;
// heap peak under 1 MiB at every size, the copy streaming through one buffer).
//
// One part brought back from archives of 10 and 500 archived parts: the new archive copies the
// others raw; beside a copy of the archive file's bytes in the same run (aim: within 1.2 times).
//
// The dirty walk over 200 and 2,000 entries and direct streams over a package of 200 and 2,000
// parts (aim: linear, one pass over the table: the time per part stays flat).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace bench_pptx_working_files {

namespace fs = std::filesystem;
namespace bos = Brommel_Ostrane_Stagewell;

// Floating-point seconds from the clock's integer ticks, so that runs can be summed and divided
// without rounding to whole units.
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// Working files in one folder of the benchmark's own.
class Platform : public bos::IPlatformExtender {
public:
    explicit Platform(std::string folder) : m_folder(std::move(folder)) {}
    // Constant answers instead of a count: the fixture's unique_ptr owns the platform, and Release
    // never deletes it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    DListenerManager* GetListenerManager() override { return &m_listeners; }
    bos::DResourceManager* GetResourceManager() override { return nullptr; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    bos::DAppState* GetAppState() override { return nullptr; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return nullptr; }
    // The new object goes out as a raw pointer and the platform keeps none, so it must be given
    // back by whoever receives it.
    ResultCode CreateVFileStream(VFileStream** out) override {
        *out = new VFileStream;
        return 0;
    }
    ResultCode CreateVZLibStream(VZlibStream** out) override {
        *out = new VZlibStream;
        return 0;
    }
    ResultCode CreateOleStreamStream(IZuvOleStreamStream**) override { return kErrNotImplemented; }
    // Names are placed under the fixture's folder, so the folder's removal at the end takes these
    // files too. Archive() relies on the same place.
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }
    // The largest 32-bit value, about 4 GB, so a caller comparing a 32-bit need with it never
    // finds too little room.
    ResultCode GetFreeDiskSpace(VFile*, uint32_t* bytes) override {
        *bytes = 0xFFFFFFFF;
        return 0;
    }
    bool IsHeapOverflowError(ResultCode) override { return false; }
    bool IsDiskOverflowError(ResultCode) override { return false; }
    bos::IScrollbarManager* GetScrollbarManager() override { return nullptr; }
    bos::IZuvClassFactory* GetClassFactory() override { return nullptr; }
    // The size asked for is ignored: no run turns away from its usual path for want of space.
    ResultCode IsEnoughSpace(uint64_t, bool* enough) override {
        *enough = true;
        return 0;
    }

private:
    std::string m_folder;
    DListenerManager m_listeners;
};

/// A fresh folder with a package of `parts` small parts (plus a slide of `slideBytes`), a saved
/// state and a manager over them; removed at the end.
struct Fixture {
    fs::path folder;
    std::unique_ptr<Platform> platform;
    bos::DPowerPointState state;
    // Declared before context, which stores its address. The callbacks are in turn filled with the
    // address of context, so a fixture must stay where it was built.
    VFile packageFile;
    ZipVFileContext context{&packageFile, 0};
    ZipIoCallbacks callbacks{};
    // Opened by the constructor over packageFile and lent to the manager; the destructor closes it
    // once the manager is gone.
    UnzipArchive* reader = nullptr;
    std::unique_ptr<bos::DXmlTempFileManager> manager;

    explicit Fixture(int parts) {
        // A writable array, since mkdtemp replaces the X's in place with the name it made.
        char pattern[] = "/tmp/ostx-bench-pptx-wf-XXXXXX";
        folder = mkdtemp(pattern);
        platform = std::make_unique<Platform>(folder.string());
        const fs::path package = folder / "deck.pptx";
        BenchCheck(packageFile.Init(package.c_str()));
        // Writer and reader both reach packageFile through these callbacks, which is why the two
        // open calls below pass the same constant name and no path.
        fill_vfile_filefunc(&callbacks, &context);
        ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
        if (!z)
            BenchCheck(1, "writing the package");
        const std::string xml = Xml(4000, 0);
        for (int i = 0; i < parts; ++i) {
            // Every third part is stored (method 0), the others deflated (method 8, level 6): of
            // ten parts, 0, 3, 6 and 9 are stored. Reads from the package thus meet both kinds of
            // entry.
            BenchCheck(uint32_t(zipOpenNewFileInZip(z, PartName(i).c_str(), nullptr, nullptr, 0,
                                                    nullptr, 0, nullptr, i % 3 ? 8 : 0, 6)));
            BenchCheck(uint32_t(zipWriteInFileInZip(z, xml.data(), uint32_t(xml.size()))));
            BenchCheck(uint32_t(zipCloseFileInZip(z)));
        }
        // Closing writes the ZIP's central directory. The reader opened next finds the parts
        // through it, so this can't move below unzOpen2.
        BenchCheck(uint32_t(zipClose(z, nullptr)));
        reader = unzOpen2(kZipVFileName, &callbacks);
        if (!reader)
            BenchCheck(1, "opening the package");
        // The lookup call answers with a ZIP code, turned here into the 0 for success that
        // BenchCheck takes.
        BenchCheck(unzEnableOptimizedFileLookup(reader) == ZipOk ? 0 : 1);
        // The state comes up before the manager, which is given its address. Both get the same
        // "1", the prefix that Archive() expects in the archive's name.
        BenchCheck(state.Init(platform.get(), "1", true, true));
        manager = std::make_unique<bos::DXmlTempFileManager>();
        BenchCheck(manager->Init(platform.get(), &packageFile, reader, &state, "1"));
    }
    // Teardown runs against the order of construction: the manager goes first because it was
    // handed the reader, the state and the platform, and the folder goes last, when the reader is
    // closed. The error code keeps a failed removal from throwing out of a destructor.
    ~Fixture() {
        manager.reset();
        if (reader)
            unzClose(reader);
        (void)state.UnInit(true);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    static std::string PartName(int i) { return "ppt/slides/slide" + std::to_string(i) + ".xml"; }
    /// XML-like text that deflates about as slide XML does.
    static std::string Xml(size_t bytes, uint32_t seed) {
        // Runs are added until the text is long enough, then it is cut to exactly the size asked
        // for, usually in the middle of a tag. It looks like XML but isn't well formed, so it
        // suits code that treats a part as bytes.
        std::string text;
        text.reserve(bytes);
        uint32_t x = seed * 2654435761u + 1;
        while (text.size() < bytes) {
            // A linear congruential step in wrapping 32-bit arithmetic, so a seed gives the same
            // text on each run. The shift keeps the upper 20 bits, as the low ones repeat soon.
            // Seed 0 starts at x = 1, steps to 1103527590 and prints "Text run 269415".
            x = x * 1103515245u + 12345u;
            text += "<a:r><a:t>Text run " + std::to_string(x >> 12) + "</a:t></a:r>";
        }
        text.resize(bytes);
        return text;
    }
    fs::path Archive() const { return folder / "1archive.zuv"; }
};

/// Fills `write` with `total` bytes of slide-like text, 60,000 at a time (the same bytes for the
/// same seed), without holding them all.
template <class Write> void GenerateChunks(size_t total, uint32_t seed, Write write) {
    size_t done = 0;
    uint32_t n = 0;
    while (done < total) {
        // Each chunk has a seed of its own, so the text doesn't repeat from chunk to chunk. For 1
        // MB (1,048,576 bytes) that makes 17 full chunks and a last one of 28,576. A chunk is
        // never empty while bytes remain, so the loop ends.
        const std::string chunk = Fixture::Xml(std::min<size_t>(60000, total - done), seed + n++);
        write(chunk);
        done += chunk.size();
    }
}

/// zlib at level 1 and back over the file's bytes, streamed through 60,000-byte buffers as the
/// manager streams them: each deflated chunk goes straight to the inflater.
double ZlibFloor(const fs::path& file) {
    // Static and set up before the clock starts, so allocating the buffers never counts as zlib's
    // time. Calls share them, so two must not run at once.
    static std::vector<uint8_t> in(60000), mid(60000), out(60000);
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        BenchCheck(1, "opening the floor's file");
    z_stream d{};
    z_stream i{};
    // The negative window size means raw deflate, with no zlib header or checksum, as ZIP entries
    // hold it. The inflater needs the same sign or it would look for a header.
    deflateInit2(&d, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    inflateInit2(&i, -MAX_WBITS);
    size_t total = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::fread(in.data(), 1, in.size(), f);
        // A short read marks the end of the file. With a length that is an exact multiple of
        // 60,000, say 120,000, two full reads pass without a flush and a third of 0 bytes brings
        // Z_FINISH.
        flush = n < in.size() ? Z_FINISH : Z_NO_FLUSH;
        d.next_in = in.data();
        d.avail_in = uInt(n);
        // A full output buffer means deflate may hold more, so it is called again on the same
        // input until it leaves room. Stopping earlier would lose output, above all the tail after
        // Z_FINISH.
        do {
            d.next_out = mid.data();
            d.avail_out = uInt(mid.size());
            deflate(&d, flush);
            i.next_in = mid.data();
            i.avail_in = uInt(mid.size() - d.avail_out);
            while (i.avail_in > 0) {
                i.next_out = out.data();
                i.avail_out = uInt(out.size());
                // Errors are negative in zlib; Z_OK and Z_STREAM_END are not, so the end of the
                // stream passes here.
                if (inflate(&i, Z_NO_FLUSH) < 0)
                    BenchCheck(1, "inflating");
                total += out.size() - i.avail_out;
            }
        } while (d.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&d);
    inflateEnd(&i);
    std::fclose(f);
    benchmark::DoNotOptimize(total);
    // The time takes in opening, reading and closing the file as well as the zlib work.
    return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_PptxArchiveAndBringBackPart(benchmark::State& state) {
    Fixture f(1);
    const size_t bytes = size_t(state.range(0)) << 20;
    bos::DXmlStream* stream = nullptr;
    BenchCheck(f.manager->GetTempFile(Fixture::PartName(0).c_str(), 1, &stream));
    // Drops the 4,000 bytes from the package, so that the part holds just the generated text.
    BenchCheck(stream->SetSize(0));
    const fs::path floorFile = f.folder / "floor.bin";
    FILE* floorOut = std::fopen(floorFile.c_str(), "wb");
    // The same chunks go to the part and to the floor's file, so both sides work on identical
    // bytes.
    GenerateChunks(bytes, 7, [&](const std::string& chunk) {
        unsigned written = 0;
        BenchCheck(stream->Write(unsigned(chunk.size()), chunk.data(), &written));
        std::fwrite(chunk.data(), 1, chunk.size(), floorOut);
    });
    std::fclose(floorOut);
    double ours = 0, floor = 0;
    for (auto _ : state) {
        // An iteration begins and ends with the stream held: it is released, archived and fetched
        // again into the same pointer, which the next iteration releases.
        const auto t0 = std::chrono::steady_clock::now();
        BenchCheck(f.manager->ReleaseFile(stream));
        BenchCheck(f.manager->Compress(), "archiving");
        BenchCheck(f.manager->GetTempFile(Fixture::PartName(0).c_str(), 1, &stream),
                   "bringing back");
        ours += Seconds(std::chrono::steady_clock::now() - t0);
        // The floor runs inside the iteration but off the library's clock, so both sides meet the
        // same state of the machine.
        state.PauseTiming();
        floor += ZlibFloor(floorFile);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // The part's size counts once per iteration, although the bytes go out and come back.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    if (n > 0 && floor > 0) {
        state.counters["ours_ms"] = ours / n * 1e3;
        state.counters["zlib_ms"] = floor / n * 1e3;
        // Both sums cover the same iterations, so their quotient needs no division by n: 260 ms
        // against 200 ms gives 1.3.
        state.counters["vs_zlib"] = ours / floor;
    }
}
BENCHMARK(BM_PptxArchiveAndBringBackPart)
    ->ArgName("MB")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);

void BM_PptxBringBackOnePartOf(benchmark::State& state) {
    const int parts = int(state.range(0));
    Fixture f(parts);
    // Every part edited and archived; then one of them comes back and goes again.
    f.manager->DisableCompression();
    // The insert makes each part differ from its copy in the package. Compression goes back on
    // after the last part has been edited and released.
    for (int i = 0; i < parts; ++i) {
        bos::DXmlStream* stream = nullptr;
        BenchCheck(f.manager->GetTempFile(Fixture::PartName(i).c_str(), 1, &stream));
        BenchCheck(stream->Insert(1, "x"));
        BenchCheck(f.manager->ReleaseFile(stream));
    }
    BenchCheck(f.manager->EnableCompression());
    // A part from the middle of the numbering: slide5.xml of 10 parts, slide250.xml of 500.
    const std::string part = Fixture::PartName(parts / 2);
    const fs::path copy = f.folder / "copy.bin";
    double ours = 0, floor = 0, durable = 0;
    for (auto _ : state) {
        bos::DXmlStream* stream = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        // Bringing the part back is the step timed for ours. The release and Compress after it run
        // untimed and put the part away again, so the file copied below is the full archive and
        // the next iteration starts alike.
        BenchCheck(f.manager->GetTempFile(part.c_str(), 1, &stream), "bringing back");
        ours += Seconds(std::chrono::steady_clock::now() - t0);
        state.PauseTiming();
        BenchCheck(f.manager->ReleaseFile(stream));
        BenchCheck(f.manager->Compress());
        std::error_code ec;
        // copy_file refuses an existing target by default, so the last copy has to go first. On
        // the first pass there is none, which remove doesn't count as an error.
        fs::remove(copy, ec);
        const auto t1 = std::chrono::steady_clock::now();
        fs::copy_file(f.Archive(), copy, ec);
        floor += Seconds(std::chrono::steady_clock::now() - t1);
        // The same copy made durable, as every change of the archive is.
        fs::remove(copy, ec);
        const auto t2 = std::chrono::steady_clock::now();
        fs::copy_file(f.Archive(), copy, ec);
        VFile synced;
        BenchCheck(synced.Init(copy.c_str()));
        BenchCheck(synced.Open(VFile::kReadWrite));
        BenchCheck(synced.Sync());
        BenchCheck(synced.Close());
        durable += Seconds(std::chrono::steady_clock::now() - t2);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // In millions of bytes, unlike the sizes of the first benchmark, which are shifted by 20 bits.
    state.counters["archive_MB"] = double(fs::file_size(f.Archive())) / 1e6;
    if (n > 0 && floor > 0) {
        state.counters["ours_ms"] = ours / n * 1e3;
        state.counters["file_copy_ms"] = floor / n * 1e3;
        state.counters["vs_file_copy"] = ours / floor;
        state.counters["durable_copy_ms"] = durable / n * 1e3;
        state.counters["vs_durable_copy"] = ours / durable;
    }
}
BENCHMARK(BM_PptxBringBackOnePartOf)
    ->ArgName("parts")
    ->Arg(10)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

void BM_PptxDirtyWalk(benchmark::State& state) {
    const int parts = int(state.range(0));
    Fixture f(parts);
    f.manager->DisableCompression();
    for (int i = 0; i < parts; ++i) {
        bos::DXmlStream* stream = nullptr;
        BenchCheck(f.manager->GetTempFile(Fixture::PartName(i).c_str(), 1, &stream));
        // Half of the parts are edited; the others are fetched and released untouched, so the walk
        // has entries of both kinds to go through.
        if (i % 2)
            BenchCheck(stream->Insert(1, "x"));
        BenchCheck(f.manager->ReleaseFile(stream));
    }
    for (auto _ : state) {
        // The index found becomes the start of the next call, which is how the walk moves on;
        // kNoDirtyEntry ends it. Leaving out the update of at would repeat the same search for
        // ever.
        uint32_t at = 0, found = 0, dirty = 0;
        for (;;) {
            IZuvStream* stream = nullptr;
            char* name = nullptr;
            BenchCheck(
                f.manager->GetNextDirtyTempFile(at, &found, &stream, &name, nullptr, nullptr));
            if (found == bos::kNoDirtyEntry)
                break;
            // A step hands over a stream and a name from malloc, both given back here, so their
            // cost is part of the time per entry.
            stream->ReleaseStream();
            std::free(name);
            at = found;
            ++dirty;
        }
        benchmark::DoNotOptimize(dirty);
    }
    // The library multiplies by the iterations, divides by the time and inverts, giving seconds
    // per entry: 200 entries walked in 20 µs show as 100n. The divisor is the whole table, edited
    // or not.
    state.counters["ns_per_entry"] = benchmark::Counter(
        double(parts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PptxDirtyWalk)->ArgName("parts")->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_PptxDirectStreams(benchmark::State& state) {
    const int parts = int(state.range(0));
    Fixture f(parts);
    std::vector<std::string> names;
    for (int i = 0; i < parts; ++i)
        names.push_back(Fixture::PartName(i));
    char buffer[8192];
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& name : names) {
            IZuvStream* stream = nullptr;
            BenchCheck(f.manager->GetDirectStreamAccess(name.c_str(), &stream));
            unsigned n = 0;
            // A part of 4,000 bytes fits the buffer, yet reading goes on until a call delivers
            // nothing, so the cost of meeting the end of a stream is included.
            while (stream->Read(sizeof buffer, buffer, &n) == 0 && n != 0)
                total += n;
            stream->ReleaseStream();
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["ns_per_part"] = benchmark::Counter(
        double(parts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PptxDirectStreams)
    ->ArgName("parts")
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_working_files
