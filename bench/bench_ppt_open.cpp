// Opening a .ppt of three sizes (deck-50.ppt, deck-500.ppt, deck-1000.ppt: made by
// gen_deck.py in the build tree, `ninja slides_bench_decks`) through the binary model's
// OpenFile, each open in a scratch folder of its own (the close is untimed). Beside it, in the
// same run, the floor: what any open must do at least, the two streams copied out of the
// compound file into working files with core's OleFlattenStream and the file's CRC-32.
// Aims: under 50 ms at 500 slides and within twice the floor; 1,000 slides within 2.2 times
// 500; heap under 1 MiB plus 200 bytes a slide.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/cfb.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace bench_ppt_open {

namespace bos = Brommel_Ostrane_Stagewell;

std::string DeckPath(int64_t slides) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".ppt";
}

/// Skips the benchmark, saying how to make the deck, when it is missing.
bool FindDeck(benchmark::State& state, const std::string& path) {
    if (std::filesystem::exists(path))
        return true;
    state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
    return false;
}

/// A scratch folder for the whole run, removed at its end.
struct Folder {
    std::string path;
    Folder() { BenchCheck(ScratchCreateUniqueFolder("bench-ppt", &path), "the scratch folder"); }
    ~Folder() { (void)ScratchRemoveFolder(path.c_str()); }
};

void BM_PptOpen(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    if (!FindDeck(state, path))
        return;
    Folder folder;
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    auto* platform = new bos::DPlatformExtenderCocoaTouch(folder.path);
    BenchCheck(platform->Init(nullptr, &resources, &listeners, nullptr, nullptr), "the binding");
    VFile file;
    BenchCheck(file.Init(path.c_str()), "the deck's name");
    for (auto _ : state) {
        auto* model = new bos::DPowerPointFile();
        BenchCheck(model->OpenFile(&file, platform, nullptr, nullptr), "OpenFile");
        state.PauseTiming();
        BenchCheck(model->CloseFile(), "CloseFile");
        model->Release();
        state.ResumeTiming();
    }
    platform->Release();
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

ResultCode FloorOnce(const std::string& path, const std::string& folder, std::vector<char>* buffer,
                     uint32_t* crc) {
    VFile file;
    OSTX_TRY(file.Init(path.c_str()));
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(&file, kOleModeRead, &storage));
    ResultCode rc = kResultOk;
    for (const char* name : {"PowerPoint Document", "Current User"}) {
        VFile target;
        if (rc == kResultOk)
            rc = target.OpenAnonymous(folder.c_str());
        if (rc == kResultOk)
            rc = OleFlattenStream(storage, &target, name, buffer->data(), unsigned(buffer->size()));
        const ResultCode closed = target.Close();
        if (rc == kResultOk)
            rc = closed;
    }
    const ResultCode closed = OleCloseStorage(storage);
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    OSTX_TRY(file.Open(VFile::kRead));
    uLong sum = crc32(0L, Z_NULL, 0);
    for (;;) {
        unsigned got = 0;
        rc = file.Read(unsigned(buffer->size()), buffer->data(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk || got == 0)
            break;
        sum = crc32(sum, reinterpret_cast<const Bytef*>(buffer->data()), got);
    }
    *crc = uint32_t(sum);
    const ResultCode done = file.Close();
    return rc != kResultOk ? rc : done;
}

void BM_PptOpenFloor(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    if (!FindDeck(state, path))
        return;
    Folder folder;
    std::vector<char> buffer(61440);
    uint32_t crc = 0;
    for (auto _ : state) {
        BenchCheck(FloorOnce(path, folder.path, &buffer, &crc), "the floor");
        benchmark::DoNotOptimize(crc);
    }
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

BENCHMARK(BM_PptOpen)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptOpenFloor)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_ppt_open
