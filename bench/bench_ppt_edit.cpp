// Editing a .ppt of three sizes (the decks of bench_ppt_open.cpp, each copied into a scratch
// folder first: saving writes the deck in place) through the binary model:
// - BM_PptKeystroke: one character typed into the body of a slide inserted in the middle (the
//   decks' own text lies in text boxes, which are not edited), from the SetText
//   call to the data-change message the views receive (the backspace that takes it out again
//   is untimed); settext_ms is the whole call. Aim: under 5 ms, flat in the deck.
// - BM_PptUndoRun: the undo of a run of 1,000 characters typed one at a time (the redo that
//   brings them back is untimed).
// - BM_PptSave: SaveFile after one typed character, beside BM_PptSaveFloor, the same file
//   copied. Aim: within twice the copy.
// - BM_PptSuspendResume: SuspendFile after one typed character and UnsuspendFile on a fresh
//   model; the resume alone is the resume_ms counter, beside open_ms, the fresh open each
//   iteration starts with (untimed; BM_PptOpen of bench_ppt_open.cpp measures the same open
//   alone). Aim: resume faster than the open.
// Heap peaks come with every benchmark (bench_main.cpp); the aim is the same peak at all sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace bench_ppt_edit {

namespace bos = Brommel_Ostrane_Stagewell;
using Clock = std::chrono::steady_clock;

/// Text block type of a body placeholder.
constexpr uint32_t kBodyType = 1;
constexpr uint16_t kTyped = u'x';
constexpr unsigned kRunLength = 1000;

/// Notes when the views are told of a changed text.
class ChangeStamp : public IListener {
public:
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        if (message && message->GetType() == bos::kPptMsgDataChange) {
            at = Clock::now();
            ++count;
        }
        return kResultOk;
    }
    Clock::time_point at{};
    uint64_t count = 0;
};

/// A copy of one deck in a scratch folder of its own, and the model's binding over the folder.
struct Workspace {
    std::string folder;
    std::string path; // the copy
    DListenerManager listeners;
    bos::DResourceManagerCocoaTouch resources;
    bos::DPlatformExtenderCocoaTouch* platform = nullptr;
    bos::DPowerPointFile* model = nullptr;
    ChangeStamp stamp;

    bool Make(benchmark::State& state, int64_t slides) {
        const std::string deck =
            std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".ppt";
        if (!std::filesystem::exists(deck)) {
            state.SkipWithError(("missing " + deck + ": run `ninja slides_bench_decks`").c_str());
            return false;
        }
        BenchCheck(ScratchCreateUniqueFolder("bench-ppt-edit", &folder), "the scratch folder");
        path = folder + "/deck.ppt";
        std::error_code error;
        if (!std::filesystem::copy_file(deck, path, error))
            BenchCheck(kErrBadArgument, "copying the deck");
        platform = new bos::DPlatformExtenderCocoaTouch(folder);
        BenchCheck(platform->Init(nullptr, &resources, &listeners, nullptr, nullptr),
                   "the binding");
        BenchCheck(listeners.RegisterListener(bos::kPptDataChannel, &stamp), "the listener");
        return true;
    }
    void Open() {
        model = new bos::DPowerPointFile();
        VFile file;
        BenchCheck(file.Init(path.c_str()), "the deck's name");
        BenchCheck(model->OpenFile(&file, platform, nullptr, nullptr), "OpenFile");
    }
    void Close() {
        BenchCheck(model->CloseFile(), "CloseFile");
        model->Release();
        model = nullptr;
    }
    /// Puts the caret in the body of a slide inserted in the middle of the deck. The decks'
    /// own text lies in text boxes, which the model shows but does not edit; a new slide has
    /// the title and body placeholders typing goes into.
    void SelectMiddleBody() {
        uint16_t count = 0;
        BenchCheck(model->GetSlideCount(&count, false), "the slide count");
        const uint16_t index = uint16_t(count / 2);
        BenchCheck(model->InsertSlideAtIndex(index), "InsertSlideAtIndex");
        uint32_t id = 0;
        bos::DPowerPointSlide* slide = nullptr;
        BenchCheck(model->GetSlideID(index, &id, false), "the slide's id");
        BenchCheck(model->GetSlideFromParent(id, &slide), "the slide");
        uint32_t blocks = 0;
        BenchCheck(slide->GetTextBlockCount(&blocks), "the blocks");
        uint32_t body = blocks;
        for (uint32_t b = 0; b < blocks && body == blocks; ++b) {
            uint32_t type = 0;
            BenchCheck(slide->GetTextBlockType(b, &type), "a block's type");
            if (type == kBodyType)
                body = b;
        }
        slide->Release();
        if (body == blocks)
            BenchCheck(kErrBadArgument, "finding the new slide's body");
        bos::PptSelection sel{};
        sel.start = {index, uint16_t(body), 0};
        sel.end = sel.start;
        BenchCheck(model->SetSelection(&sel), "SetSelection");
        // The insertion is a change of its own: typing starts a run after it.
        EndRun();
    }
    /// The length of the block the caret is in.
    uint32_t CaretBlockLength() {
        bos::PptSelection sel{};
        BenchCheck(model->GetSelection(&sel), "GetSelection");
        uint32_t id = 0, length = 0;
        bos::DPowerPointSlide* slide = nullptr;
        BenchCheck(model->GetSlideID(sel.end.slide, &id, false), "the slide's id");
        BenchCheck(model->GetSlideFromParent(id, &slide), "the slide");
        BenchCheck(slide->GetTextBlockText(sel.end.block, nullptr, &length), "the block's length");
        slide->Release();
        return length;
    }
    void Type() { BenchCheck(model->SetText(&kTyped, 1, 0), "SetText"); }
    void Backspace() {
        BenchCheck(model->SetText(nullptr, 0, bos::kPptEditDeleteBackward), "a backspace");
    }
    /// Ends the typing run as a click in the text would.
    void EndRun() {
        bos::PptSelection sel{};
        BenchCheck(model->GetSelection(&sel), "GetSelection");
        BenchCheck(model->SetSelection(&sel), "SetSelection");
    }

    ~Workspace() {
        (void)listeners.UnregisterListener(bos::kPptDataChannel, &stamp);
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
        if (platform)
            platform->Release();
        if (!folder.empty())
            (void)ScratchRemoveFolder(folder.c_str());
    }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void Finish(benchmark::State& state) {
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

void BM_PptKeystroke(benchmark::State& state) {
    Workspace w;
    if (!w.Make(state, state.range(0)))
        return;
    w.Open();
    w.SelectMiddleBody();
    Clock::duration whole{}, erase{};
    for (auto _ : state) {
        const uint64_t before = w.stamp.count;
        const Clock::time_point start = Clock::now();
        w.Type();
        const Clock::time_point typed = Clock::now();
        if (w.stamp.count == before)
            BenchCheck(kErrBadArgument, "the data-change message of a keystroke");
        state.SetIterationTime(Seconds(w.stamp.at - start));
        whole += typed - start;
        w.Backspace();
        erase += Clock::now() - typed;
    }
    // The whole SetText call (the slide list read again after the message) and the backspace.
    state.counters["settext_ms"] = 1000.0 * Seconds(whole) / double(state.iterations());
    state.counters["backspace_ms"] = 1000.0 * Seconds(erase) / double(state.iterations());
    Finish(state);
}

void BM_PptUndoRun(benchmark::State& state) {
    Workspace w;
    if (!w.Make(state, state.range(0)))
        return;
    w.Open();
    w.SelectMiddleBody();
    const uint32_t length = w.CaretBlockLength();
    for (unsigned i = 0; i < kRunLength; ++i)
        w.Type();
    w.EndRun();
    if (w.CaretBlockLength() != length + kRunLength)
        BenchCheck(kErrBadArgument, "typing the run");
    for (auto _ : state) {
        BenchCheck(w.model->Undo(), "Undo");
        state.PauseTiming();
        if (w.CaretBlockLength() != length)
            BenchCheck(kErrBadArgument, "undoing the whole run at once");
        BenchCheck(w.model->Redo(), "Redo");
        state.ResumeTiming();
    }
    state.counters["chars"] = double(kRunLength);
    Finish(state);
}

void BM_PptSave(benchmark::State& state) {
    Workspace w;
    if (!w.Make(state, state.range(0)))
        return;
    w.Open();
    w.SelectMiddleBody();
    for (auto _ : state) {
        state.PauseTiming();
        w.Type();
        state.ResumeTiming();
        BenchCheck(w.model->SaveFile(), "SaveFile");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(w.path));
    Finish(state);
}

void BM_PptSaveFloor(benchmark::State& state) {
    Workspace w;
    if (!w.Make(state, state.range(0)))
        return;
    const std::string target = w.folder + "/copy.ppt";
    for (auto _ : state) {
        VFile from, to;
        BenchCheck(from.Init(w.path.c_str()), "the deck's name");
        BenchCheck(to.Init(target.c_str()), "the copy's name");
        BenchCheck(from.CopyTo(&to), "the copy");
    }
    state.counters["bytes"] = double(std::filesystem::file_size(target));
    Finish(state);
}

void BM_PptSuspendResume(benchmark::State& state) {
    Workspace w;
    if (!w.Make(state, state.range(0)))
        return;
    Clock::duration resumed{}, opened{};
    for (auto _ : state) {
        const Clock::time_point opening = Clock::now();
        w.Open();
        opened += Clock::now() - opening;
        w.SelectMiddleBody();
        w.Type();
        bos::FileSignature signature{};
        BenchCheck(w.model->GetFileSignature(&signature), "GetFileSignature");
        bos::DPresViewState view;
        view.viewType = bos::DPresViewState::kSlide;
        bos::PptSelection sel{};
        BenchCheck(w.model->GetSelection(&sel), "GetSelection");
        view.SetSelection(sel);

        const Clock::time_point start = Clock::now();
        BenchCheck(w.model->SuspendFile(&view), "SuspendFile");
        const Clock::time_point suspended = Clock::now();
        w.model->Release();
        w.model = new bos::DPowerPointFile();
        const Clock::time_point resuming = Clock::now();
        VFile file;
        BenchCheck(file.Init(w.path.c_str()), "the deck's name");
        bos::DPresViewState back;
        bool declined = false, lost = false, recovered = false, restored = false;
        BenchCheck(w.model->UnsuspendFile(&file, nullptr, w.platform, bos::kPptRecoveryReport,
                                          &signature, &back, &declined, &lost, &recovered,
                                          &restored),
                   "UnsuspendFile");
        const Clock::time_point end = Clock::now();
        if (declined || lost)
            BenchCheck(kErrBadArgument, "resuming the suspended deck whole");
        state.SetIterationTime(Seconds((suspended - start) + (end - resuming)));
        resumed += end - resuming;
        w.Close();
    }
    state.counters["resume_ms"] = 1000.0 * Seconds(resumed) / double(state.iterations());
    state.counters["open_ms"] = 1000.0 * Seconds(opened) / double(state.iterations());
    Finish(state);
}

BENCHMARK(BM_PptKeystroke)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptUndoRun)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptSave)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptSaveFloor)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptSuspendResume)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace bench_ppt_edit
