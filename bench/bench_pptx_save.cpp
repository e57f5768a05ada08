// Saving and suspending a .pptx through the engine's interface, on deck-50, deck-500 and
// deck-1000.pptx (`ninja slides_bench_decks`: the 500-slide deck, its tenth and twice it):
// - BM_PptxSaveAfterTyping: one character typed (untimed) into the title of a slide inserted
//   in the middle, then the save: a new package beside the file, every other entry copied as
//   it stands, the changed parts deflated, synced and renamed over the file. Each iteration
//   also times, untimed by the benchmark, the floor: the same file copied into a new file
//   beside it with its fsync and rename (copy_ms), and reports the ratio (vs_copy). Aims: within
//   1.5 times the copy, heap peak under 2 MiB.
// - BM_LibreOfficePptxLoadSave: LibreOffice loading the same deck and writing it as .pptx
//   (`--convert-to pptx`, its own profile), the whole process; its start-up alone is what
//   bench_app_launch's LibreOffice row measures. Aim: the save under 1/20 of it.
// - BM_PptxSuspendWith100Edits: a document with 100 typed characters suspended into its
//   instance's folder.
// - BM_PptxResumeWith100Edits: that suspended document resumed by a new instance on the same
//   folder, with the signature its open gave. Each iteration also times, untimed by the
//   benchmark, a fresh open of the same file by a new instance (open_ms) and reports the ratio
//   (vs_open). Aim: the resume faster than the fresh open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "core/scratch.h"
#include "libreoffice-load.h"
#include "slides-bench-decks.h"
#include "slides/engine/sgw.h"

namespace bench_pptx_save {

namespace fs = std::filesystem;

const uint16_t* W(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

/// A copy of a deck in a scratch folder of its own, and the instances opened on it.
struct Scratch {
    std::string folder;
    std::string path;

    explicit Scratch(const std::string& deck) {
        BenchCheck(ScratchCreateUniqueFolder("bench-pptx-save", &folder), "the scratch folder");
        path = folder + "/deck.pptx";
        std::error_code error;
        if (!fs::copy_file(deck, path, error))
            BenchCheck(kErrBadArgument, "copying the deck");
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

sgw_file* OpenDeck(const std::string& path) {
    sgw_file* file = nullptr;
    BenchCheck(sgw_get_file_instance(nullptr, nullptr, &file), "the instance");
    BenchCheck(sgw_file_open_file(file, W(Wide(path)), nullptr, nullptr, nullptr), "the open");
    return file;
}

void Close(sgw_file** file) {
    if (*file) {
        sgw_file_close_file(*file);
        sgw_release_file_instance(file);
    }
}

/// The deck's own text lies in text boxes, which are not edited: a slide inserted in the
/// middle gives a title to type into, with the selection in it.
void PrepareTyping(sgw_file* file) {
    int slides = 0;
    BenchCheck(sgw_get_slide_count(file, &slides), "the slide count");
    BenchCheck(sgw_file_insert_slide(file, slides / 2), "the inserted slide");
}

/// The floor of a save: the file copied into a new file beside it, synced and renamed over it.
double CopyFloorMs(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const std::string temp = path + ".copy";
    std::error_code error;
    if (!fs::copy_file(path, temp, fs::copy_options::overwrite_existing, error))
        BenchCheck(kErrBadArgument, "the copy");
    const int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0)
        BenchCheck(kErrBadArgument, "the copy's sync");
    ::close(fd);
    fs::rename(temp, path, error);
    if (error)
        BenchCheck(kErrBadArgument, "the copy's rename");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_PptxSaveAfterTyping(benchmark::State& state) {
    const std::string deck = slides_bench::DeckPath(state.range(0), ".pptx");
    if (!slides_bench::FindDeck(state, deck))
        return;
    Scratch scratch(deck);
    sgw_file* file = OpenDeck(scratch.path);
    PrepareTyping(file);
    BenchCheck(sgw_file_save_file(file, nullptr), "the first save");
    double copyMs = 0, saveMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyMs += CopyFloorMs(scratch.path);
        BenchCheck(sgw_file_enter_text(file, W(u"x")), "typing");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        BenchCheck(sgw_file_save_file(file, nullptr), "the save");
        saveMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            start)
                      .count();
    }
    const double n = double(state.iterations());
    state.counters["slides"] = double(state.range(0));
    state.counters["file_MB"] = double(fs::file_size(scratch.path)) / 1e6;
    state.counters["copy_ms"] = copyMs / n;
    state.counters["vs_copy"] = copyMs > 0 ? saveMs / copyMs : 0;
    ReportPeakRss(state);
    Close(&file);
}

void BM_LibreOfficePptxLoadSave(benchmark::State& state) {
    const std::string deck = slides_bench::DeckPath(state.range(0), ".pptx");
    if (!slides_bench::FindDeck(state, deck))
        return;
    benchpeer::LibreOfficeLoadFile(state, deck, "pptx", "run `ninja slides_bench_decks`");
    state.counters["slides"] = double(state.range(0));
}

constexpr int kEdits = 100;

/// A new folder for an instance to work in: a plain one, which the instance then locks (a
/// scratch folder of this process would be locked already).
std::string WorkFolder() {
    std::string folder = (fs::temp_directory_path() / "ostx-bench-pptx-suspend-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        BenchCheck(kErrBadArgument, "the work folder");
    return folder;
}

void BM_PptxSuspendWith100Edits(benchmark::State& state) {
    const std::string deck = slides_bench::DeckPath(state.range(0), ".pptx");
    if (!slides_bench::FindDeck(state, deck))
        return;
    Scratch scratch(deck);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = WorkFolder();
        sgw_file* file = nullptr;
        BenchCheck(sgw_get_file_instance(nullptr, W(Wide(folder)), &file), "the instance");
        BenchCheck(sgw_file_open_file(file, W(Wide(scratch.path)), nullptr, nullptr, nullptr),
                   "the open");
        PrepareTyping(file);
        for (int i = 0; i < kEdits; ++i)
            BenchCheck(sgw_file_enter_text(file, W(u"x")), "typing");
        state.ResumeTiming();
        BenchCheck(sgw_file_suspend_file(file), "the suspend");
        state.PauseTiming();
        sgw_release_file_instance(&file);
        std::error_code error;
        fs::remove_all(folder, error);
        state.ResumeTiming();
    }
    state.counters["slides"] = double(state.range(0));
    ReportPeakRss(state);
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_PptxResumeWith100Edits(benchmark::State& state) {
    const std::string deck = slides_bench::DeckPath(state.range(0), ".pptx");
    if (!slides_bench::FindDeck(state, deck))
        return;
    Scratch scratch(deck);
    const std::u16string path = Wide(scratch.path);
    double openMs = 0, resumeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The floor: a new instance opening the file afresh.
        {
            const std::string folder = WorkFolder();
            sgw_file* fresh = nullptr;
            const auto start = std::chrono::steady_clock::now();
            BenchCheck(sgw_get_file_instance(nullptr, W(Wide(folder)), &fresh), "the instance");
            BenchCheck(sgw_file_open_file(fresh, W(path), nullptr, nullptr, nullptr), "the open");
            openMs += MsSince(start);
            Close(&fresh);
            std::error_code error;
            fs::remove_all(folder, error);
        }
        // The document to resume: the signature of its open is what a resume is given back.
        const std::string folder = WorkFolder();
        sgw_file* file = nullptr;
        sgw_file_signature signature{};
        BenchCheck(sgw_get_file_instance(nullptr, W(Wide(folder)), &file), "the instance");
        BenchCheck(sgw_file_open_file(file, W(path), nullptr, &signature, nullptr), "the open");
        PrepareTyping(file);
        for (int i = 0; i < kEdits; ++i)
            BenchCheck(sgw_file_enter_text(file, W(u"x")), "typing");
        BenchCheck(sgw_file_suspend_file(file), "the suspend");
        sgw_release_file_instance(&file);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        BenchCheck(sgw_get_file_instance(nullptr, W(Wide(folder)), &file), "the instance");
        BenchCheck(sgw_file_unsuspend_file(file, W(path), nullptr, &signature), "the resume");
        resumeMs += MsSince(start);
        state.PauseTiming();
        bool undo = false;
        BenchCheck(sgw_file_is_edit_type_possible(file, kSgwEditUndo, &undo), "the history");
        if (!undo)
            BenchCheck(kErrBadArgument, "the resumed edits");
        Close(&file);
        std::error_code error;
        fs::remove_all(folder, error);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["slides"] = double(state.range(0));
    state.counters["open_ms"] = openMs / n;
    state.counters["vs_open"] = openMs > 0 ? resumeMs / openMs : 0;
    ReportPeakRss(state);
}

BENCHMARK(BM_PptxSaveAfterTyping)->Arg(50)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibreOfficePptxLoadSave)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Each iteration opens and edits a document untimed: a few are enough.
BENCHMARK(BM_PptxSuspendWith100Edits)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PptxResumeWith100Edits)
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_save
