// Presentation package parts: tracked typing into a part (change file and change log written as
// the model drives them, then undone) beside the same insertions untracked through a stream
// buffer (the floor); and a deflated part read through a read-only part stream beside zlib
// inflating the entry's data directly.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/saved-state.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-data-object.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-stream.h"

namespace bench_pptx {

namespace bos = Brommel_Ostrane_Stagewell;

// Characters typed in one iteration, shared by the tracked run and its floor so that their times
// compare.
constexpr int kTyped = 10000;

std::string MakeFolder() {
    char pattern[] = "/tmp/ostx_bench_pptx_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. If
    // it fails, the files go straight into /tmp.
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

const std::string& Folder() {
    static const std::string folder = MakeFolder();
    return folder;
}

/// Slide-like XML of `size` bytes.
std::string SlideText(size_t size) {
    std::string s = "<p:sld><p:cSld><p:spTree>";
    // The fixed seed gives the same text on each run, so edits and compression meet the same
    // bytes.
    std::mt19937 rng(7);
    while (s.size() < size) {
        s += "<p:sp><p:txBody><a:p><a:r><a:t>Shape " + std::to_string(rng() % 100000) +
             " text</a:t></a:r></a:p></p:txBody></p:sp>";
    }
    // The loop overshoots, and the cut to the exact size can fall inside a tag. The outer elements
    // are not closed either, so this is text to move and compress, not well-formed XML.
    s.resize(size);
    return s;
}

// The least platform these benchmarks need. It lives on the stack of a benchmark, so AddRef and
// Release keep no count and delete nothing; it must outlive the streams, logs and managers given
// its address.
class Platform : public bos::IPlatformExtender {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    DListenerManager* GetListenerManager() override { return &m_listeners; }
    bos::DResourceManager* GetResourceManager() override { return nullptr; }
    ITimerManager* GetTimerManager() override { return nullptr; }
    bos::DAppState* GetAppState() override { return nullptr; }
    IFreeSpaceChecker* GetFreeSpaceChecker() override { return nullptr; }
    ResultCode CreateVFileStream(VFileStream** out) override {
        *out = new VFileStream;
        return 0;
    }
    ResultCode CreateVZLibStream(VZlibStream** out) override {
        *out = new VZlibStream;
        return 0;
    }
    ResultCode CreateOleStreamStream(IZuvOleStreamStream**) override { return kErrNotImplemented; }
    // The name alone picks the file within the shared folder, so two working files of the same
    // name are the same file on disk.
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((Folder() + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }
    ResultCode GetFreeDiskSpace(VFile*, uint32_t* bytes) override {
        *bytes = 0x0FFFFFFF;
        return 0;
    }
    bool IsHeapOverflowError(ResultCode) override { return false; }
    bool IsDiskOverflowError(ResultCode) override { return false; }
    bos::IScrollbarManager* GetScrollbarManager() override { return nullptr; }
    bos::IZuvClassFactory* GetClassFactory() override { return nullptr; }
    ResultCode IsEnoughSpace(uint64_t, bool* enough) override {
        *enough = true;
        return 0;
    }

private:
    DListenerManager m_listeners;
};

// Keeps the change file of each part stream, keyed by the stream's address. It owns the files:
// callers get plain pointers that are good until the manager goes, when the files are closed and
// destroyed.
class Manager : public bos::IXmlTempFileManager {
public:
    explicit Manager(Platform* platform) : m_platform(platform) {}
    ~Manager() override {
        for (auto& f : m_files) {
            (void)f.second->Close();
            (void)f.second->Destroy();
        }
    }
    ResultCode GetChangeFile(IZuvShiftStream* stream, VFile** file) override {
        auto it = m_files.find(stream);
        if (it == m_files.end())
            return bos::kErrPptxNoChangeFile;
        *file = it->second.get();
        return 0;
    }
    ResultCode CreateChangeFile(IZuvShiftStream* stream, VFile** file) override {
        auto created = std::make_unique<VFile>();
        // The name is fixed, so one manager can serve only one tracked stream at a time.
        OSTX_TRY(m_platform->InitWorkingFile(created.get(), "bench.chg"));
        OSTX_TRY(created->Create());
        OSTX_TRY(created->Open(VFile::kReadWrite));
        *file = created.get();
        // The file is stored only once it is created and open; an earlier failure returns and
        // frees the object. Moving the owner leaves the object in place, so the pointer already
        // handed out stays good.
        m_files[stream] = std::move(created);
        return 0;
    }

private:
    Platform* m_platform;
    std::map<IZuvShiftStream*, std::unique_ptr<VFile>> m_files;
};

class Part : public bos::DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer->Flush(); }
};

// Stands in for a view: the selection is an empty one at the very start, and setting it changes
// nothing.
class Selection : public bos::ISelectionProvider {
public:
    ResultCode SetSelection(const bos::PptSelection*) override { return 0; }
    ResultCode GetSelection(bos::PptSelection* s) override {
        *s = bos::PptSelection{{0, 0, 0}, {0, 0, 0}};
        return 0;
    }
};

// The caller owns the returned stream and has to close it before releasing it. The names are the
// same on each call, so the previous stream must be closed first.
bos::DXmlEditStream* FilledStream(Platform* platform, const std::string& text) {
    auto* stream = new bos::DXmlEditStream;
    BenchCheck(stream->Init(platform, "b", "part.zuv"), "working file");
    BenchCheck(stream->Write(unsigned(text.size()), text.data(), nullptr), "fill");
    return stream;
}

void BM_PptxTypingTracked(benchmark::State& state) {
    // The argument is in units of 1,048,576 bytes, so 10 makes a text of 10,485,760 bytes.
    const std::string text = SlideText(size_t(state.range(0)) << 20);
    Platform platform;
    for (auto _ : state) {
        state.PauseTiming();
        bos::DPowerPointState saved;
        BenchCheck(saved.Init(&platform, "b", true, true), "saved state");
        Selection selection;
        bos::DXmlGenericChange log;
        BenchCheck(log.Init(&saved, &platform, &selection, "b", true), "log");
        auto* stream = FilledStream(&platform, text);
        {
            // This inner block ends the part, then the manager with its change file, while the
            // stream and the log they were given still exist. The timer is already paused at its
            // end, so that clean-up is not measured.
            Manager manager(&platform);
            Part part;
            bos::XmlDataLoadParams params;
            params.base = {&platform, stream, 0};
            params.genericChange = &log;
            params.tempFileManager = &manager;
            params.trackChanges = true;
            BenchCheck(part.Load(&params), "load");
            state.ResumeTiming();
            // The log is told the kind of change before the part starts it. All the insertions up
            // to EndChange then belong to one change, which a single Undo takes back.
            BenchCheck(log.SetupChange(bos::DXmlGenericChange::kTextEdit));
            BenchCheck(part.StartChange());
            // Typing happens in the middle: at 1 MiB of text the position is 524,288, with as much
            // text after it as before.
            BenchCheck(part.GetStreamBuffer()->SetPosition(bos::DStreamBuffer::kFromRegionStart,
                                                           int(text.size() / 2)));
            for (int i = 0; i < kTyped; ++i)
                BenchCheck(part.InsertAndTrack("x", 1), "typing");
            BenchCheck(part.EndChange());
            BenchCheck(log.BreakChangesRun());
            // Undo works from the change loaded in the log, so the run is ended and loaded first,
            // and let go afterwards. All of this is timed along with the typing.
            BenchCheck(log.LoadPreviousChange());
            bool changed = false;
            BenchCheck(part.Undo(&changed), "undo");
            BenchCheck(log.ClearLoadedChange());
            BenchCheck(part.Flush());
            state.PauseTiming();
        }
        // The stream is closed before the log and the saved state are shut down, the reverse of
        // the order in which they were set up.
        BenchCheck(stream->Close(&platform, true));
        stream->ReleaseStream();
        BenchCheck(log.UnInit(true));
        BenchCheck(saved.UnInit(true));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PptxTypingTracked)->ArgName("size")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PptxTypingFloor(benchmark::State& state) {
    const std::string text = SlideText(size_t(state.range(0)) << 20);
    Platform platform;
    for (auto _ : state) {
        state.PauseTiming();
        auto* stream = FilledStream(&platform, text);
        {
            // The same text, position and one-byte insertions as the tracked run, but with no
            // part, manager or log. The gap between the two results is therefore the price of
            // tracking plus that of the undo.
            bos::DStreamBuffer buffer;
            BenchCheck(buffer.Load(stream, nullptr, 0, 0, unsigned(text.size())));
            state.ResumeTiming();
            BenchCheck(
                buffer.SetPosition(bos::DStreamBuffer::kFromRegionStart, int(text.size() / 2)));
            for (int i = 0; i < kTyped; ++i)
                BenchCheck(buffer.InsertData(1, "x"), "typing");
            BenchCheck(buffer.Flush());
            state.PauseTiming();
        }
        BenchCheck(stream->Close(&platform, true));
        stream->ReleaseStream();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PptxTypingFloor)->ArgName("size")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

/// A package with one deflated part of `megabytes` MB, made once.
const std::string& Package(int megabytes) {
    // Both read benchmarks share these packages, so they read identical files. A map does not move
    // its entries when others are added, so references returned earlier stay good.
    static std::map<int, std::string> made;
    auto it = made.find(megabytes);
    if (it != made.end())
        return it->second;
    const std::string path = Folder() + "/p" + std::to_string(megabytes) + ".pptx";
    const std::string text = SlideText(size_t(megabytes) << 20);
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    // Method 8 is deflate and 6 is the compression level. Each later step runs only if those
    // before it succeeded, and the path is remembered only for a finished package.
    bool ok = z && zipOpenNewFileInZip(z, "ppt/slides/slide1.xml", &info, nullptr, 0, nullptr, 0,
                                       nullptr, 8, 6) == ZipOk;
    ok = ok && zipWriteInFileInZip(z, text.data(), uint32_t(text.size())) == ZipOk;
    ok = ok && zipCloseFileInZip(z) == ZipOk;
    ok = ok && zipClose(z, nullptr) == ZipOk;
    BenchCheck(ok ? 0 : 1, "package");
    return made[megabytes] = path;
}

void BM_PptxPartRead(benchmark::State& state) {
    const std::string& path = Package(int(state.range(0)));
    std::vector<char> buffer(64 << 10);
    size_t total = 0;
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()));
        // The archive reads through the callbacks, which reach the file by way of this context, so
        // both must outlive the archive. Opening it is part of the measured time here and in the
        // zlib benchmark.
        ZipVFileContext context{&file, 0};
        ZipIoCallbacks callbacks{};
        fill_vfile_filefunc(&callbacks, &context);
        UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
        BenchCheck(archive ? 0 : 1, "archive");
        auto* stream = new bos::DXmlReadOnlyStream;
        BenchCheck(stream->Init(nullptr, archive, &file, "ppt/slides/slide1.xml"), "part stream");
        // Reset in each iteration, so that it ends as the size of one part; the byte count at the
        // end multiplies it by the iterations.
        total = 0;
        unsigned n = 0;
        while (stream->Read(unsigned(buffer.size()), buffer.data(), &n) == 0 && n != 0)
            total += n;
        // The stream reads from the archive, so it is released before the archive is closed.
        stream->ReleaseStream();
        unzClose(archive);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_PptxPartRead)->ArgName("size")->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_PptxPartReadZlib(benchmark::State& state) {
    const std::string& path = Package(int(state.range(0)));
    std::vector<uint8_t> in(32 << 10), out(64 << 10);
    size_t total = 0;
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()));
        ZipVFileContext context{&file, 0};
        ZipIoCallbacks callbacks{};
        fill_vfile_filefunc(&callbacks, &context);
        UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
        BenchCheck(archive ? 0 : 1, "archive");
        // The archive serves only to find where the entry's data lies; the bytes are then read
        // through a second file object and inflated here.
        BenchCheck(unzLocateFile(archive, "ppt/slides/slide1.xml", 0) == ZipOk ? 0 : 1);
        uint32_t header = 0, headerLength = 0;
        ZipEntryInfo info{};
        BenchCheck(
            unzGetCurrentFileOffsetInfo(archive, &header, &headerLength, &info) == ZipOk ? 0 : 1);
        VFile data;
        BenchCheck(data.Init(path.c_str()));
        BenchCheck(data.Open(VFile::kRead));
        // The entry's local header comes before its data, so its offset plus its length is the
        // first compressed byte.
        BenchCheck(data.Seek(header + headerLength));
        z_stream z{};
        // Zip entries hold raw deflate data without the zlib header and checksum; the negative
        // window size tells inflate to expect that.
        inflateInit2(&z, -15);
        uint32_t left = info.compressedSize;
        total = 0;
        int ret = Z_OK;
        while (ret == Z_OK) {
            // Input is refilled only when used up. One 32 KiB block can inflate to more than the
            // 64 KiB output buffer, and inflate then returns with input still waiting. Counting
            // down from the compressed size keeps the reads from running into whatever follows the
            // entry.
            if (z.avail_in == 0 && left > 0) {
                const unsigned want = std::min<uint32_t>(left, uint32_t(in.size()));
                unsigned got = 0;
                BenchCheck(data.Read(want, in.data(), &got));
                left -= got;
                z.next_in = in.data();
                z.avail_in = got;
            }
            // The output is overwritten on each pass, as only its length counts: the room inflate
            // left unused is subtracted from the buffer size. The loop ends when inflate returns
            // something other than Z_OK, which is Z_STREAM_END at the end of the data.
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            ret = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        (void)data.Close();
        unzClose(archive);
    }
    // These are inflated bytes, as in BM_PptxPartRead, so the two throughputs compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_PptxPartReadZlib)->ArgName("size")->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace bench_pptx
