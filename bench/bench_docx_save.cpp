// Saving a .docx after a one-character change of its main part: long-tenth.docx, long.docx (the
// word processor's benchmark documents in .docx form, `ninja wp_bench_docx`) and long.docx with
// 45 MB of stored pictures added (arg 101). The change is a tracked insertion of one character
// into the main part inside a linked change; the save writes a new package beside the file,
// copying every other entry as it stands and deflating the main part at level 1, syncs it and
// renames it over the file.
//
// Each row also times, before each save and in the same run, the floor: copying the same file
// into a new file beside it with its fsync and rename (copy_ms), and reports what the save adds
// over it (over_copy_ms) and the ratio (vs_copy). Aims: what the save adds over the copy is the
// same with and without the pictures (the main part's deflate), the tenth's less than the
// whole's; with the pictures within 1.5 times the copy; heap peak under 2 MiB at every size.
// The document is opened once per size before the measured runs, so heap_peak_KiB is the edit's
// and the save's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "core/zip-package.h"
#include "core/zip.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/stream-buffer.h"
#include "wp-bench-env.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kWithPictures = 101;
constexpr unsigned kPictureCount = 45;
constexpr unsigned kPictureBytes = 1000000;

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("docx-save", "work", true);
    return env;
}

std::string Source(int64_t size) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" +
           (size == 10 ? "long-tenth.docx" : "long.docx");
}

/// Adds 45 MB of incompressible pictures, stored, to the package at `path` (as a package keeps
/// its pictures).
void AddPictures(const std::string& path) {
    VFile file;
    BenchCheck(file.Init(path.c_str()));
    ZipVFileContext ctx{&file, 0};
    ZipIoCallbacks cb{};
    fill_vfile_filefunc(&cb, &ctx);
    ZipArchive* z = zipOpen2(kZipVFileName, ZipAppendAddInZip, nullptr, &cb);
    if (!z)
        BenchCheck(1, "opening the package to add pictures");
    std::vector<char> data(kPictureBytes);
    uint32_t x = 7;
    for (unsigned i = 0; i < kPictureCount; ++i) {
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 16);
        }
        const std::string name = "word/media/bench" + std::to_string(i) + ".png";
        if (zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) !=
                ZipOk ||
            zipWriteInFileInZip(z, data.data(), uint32_t(data.size())) != ZipOk ||
            zipCloseFileInZip(z) != ZipOk)
            BenchCheck(1, "adding pictures");
    }
    BenchCheck(zipClose(z, nullptr) == ZipOk ? 0 : 1, "closing the package");
}

/// Where a character can go inside the main part's text: just after the first "<w:t>" or
/// "<w:t ...>" past the middle of word/document.xml.
unsigned TextPosition(const std::string& path) {
    ZipPackage zip;
    BenchCheck(zip.Open(path), "opening the package");
    BenchCheck(zip.OpenEntry("word/document.xml"), "the main part");
    std::string part;
    std::vector<char> block(1 << 16);
    for (int n; (n = unzReadCurrentFile(zip.archive, block.data(), unsigned(block.size()))) > 0;)
        part.append(block.data(), size_t(n));
    for (size_t at = part.find("<w:t", part.size() / 2); at != std::string::npos;
         at = part.find("<w:t", at + 1)) {
        const char next = at + 4 < part.size() ? part[at + 4] : '\0';
        if (next == '>' || next == ' ') {
            const size_t end = part.find('>', at);
            if (end != std::string::npos && part[end - 1] != '/')
                return unsigned(end + 1);
        }
    }
    BenchCheck(1, "finding text in the main part");
    return 0;
}

/// One document per size, copied into the scratch folder and opened once for all runs.
struct SaveDoc {
    std::string path;
    std::string scratch;
    unsigned position = 0;
    DTimerManagerCocoaTouch timers{"bench"};
    std::unique_ptr<DPlatformExtenderCocoaTouch> extender;
    VFile file;
    DXmlWordModel model;
    bool open = false;

    ~SaveDoc() {
        if (open)
            (void)model.CloseFile();
    }
};

SaveDoc* Doc(benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<SaveDoc>> docs;
    const int64_t size = state.range(0);
    if (auto it = docs.find(size); it != docs.end())
        return it->second.get();
    const std::string source = Source(size);
    if (!wpbench::FindBenchDoc(state, source, Env().ready()))
        return nullptr;
    auto doc = std::make_unique<SaveDoc>();
    doc->path = Env().folder() + "/saved-" + std::to_string(size) + ".docx";
    std::error_code ec;
    fs::copy_file(source, doc->path, fs::copy_options::overwrite_existing, ec);
    BenchCheck(ec ? 1 : 0, "copying the document");
    if (size == kWithPictures)
        AddPictures(doc->path);
    doc->position = TextPosition(doc->path);
    doc->scratch = Env().folder() + "/model-" + std::to_string(size);
    fs::create_directory(doc->scratch, ec);
    doc->extender = std::make_unique<DPlatformExtenderCocoaTouch>(doc->scratch);
    BenchCheck(doc->extender->Init(&doc->timers), "the binding");
    BenchCheck(doc->file.Init(doc->path.c_str()));
    uint32_t flags = 0;
    BenchCheck(
        doc->model.OpenFile(&doc->file, doc->extender.get(), nullptr, nullptr, nullptr, &flags),
        "the open");
    doc->open = true;
    return (docs[size] = std::move(doc)).get();
}

/// The floor: the file copied into a new file beside it, synced and renamed over it.
double CopyWithSync(const std::string& path) {
    static std::vector<char> buffer(1 << 17);
    const std::string temp = path + ".new";
    const auto t0 = std::chrono::steady_clock::now();
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) != 0;)
        ok = n > 0 && ::write(out, buffer.data(), size_t(n)) == n;
    ok = ok && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    BenchCheck(ok ? 0 : 1, "the floor's copy");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DocxSaveAfterEdit(benchmark::State& state) {
    SaveDoc* doc = Doc(state);
    if (!doc)
        return;
    DXmlDomainPart* main = doc->model.GetDomainPart(kDomainMain);
    if (!main)
        BenchCheck(1, "the main part");
    const std::string floorCopy = doc->path + ".floor";
    std::error_code ec;
    fs::copy_file(doc->path, floorCopy, fs::copy_options::overwrite_existing, ec);
    double copySeconds = 0, saveSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copySeconds += CopyWithSync(floorCopy);
        BenchCheck(doc->model.StartLinkedChange(DWordModelBase::kChangeText, true), "the change");
        BenchCheck(main->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart,
                                                        int(doc->position)));
        BenchCheck(main->InsertAndTrack("x", 1), "the insertion");
        BenchCheck(doc->model.EndLinkedChange(), "the change's end");
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        BenchCheck(doc->model.SaveFile(), "the save");
        saveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    fs::remove(floorCopy, ec);
    const double n = double(state.iterations());
    const uint64_t bytes = fs::file_size(doc->path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_MB"] = double(bytes) / 1e6;
    if (n > 0 && copySeconds > 0) {
        state.counters["save_ms"] = saveSeconds / n * 1e3;
        state.counters["copy_ms"] = copySeconds / n * 1e3;
        state.counters["over_copy_ms"] = (saveSeconds - copySeconds) / n * 1e3;
        state.counters["vs_copy"] = saveSeconds / copySeconds;
    }
}
BENCHMARK(BM_DocxSaveAfterEdit)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Arg(kWithPictures)
    ->Unit(benchmark::kMillisecond);

} // namespace
