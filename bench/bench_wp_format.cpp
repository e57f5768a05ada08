// Formatting through the formatted disk pages, on generated documents of about 1,000, 5,000 and
// 20,000 paragraphs of variously formatted text (written as HTML, converted once to .doc by
// LibreOffice and kept in the build tree):
//   - every CHPX and PAPX grpprl applied to the property records, beside a floor that only walks
//     the same grpprls sprm by sprm;
//   - all of the main text made bold (run splits and page splits included), beside a floor that
//     reads and writes every page once through the WordDocument stream.
// Pages are read one at a time, so the heap stays small whatever the document's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench-memory.h"
#include "core/scratch.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/model-providers.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stream.h"

namespace {

namespace fs = std::filesystem;

/// The generated document of `paragraphs` paragraphs, converted on first use.
std::string GeneratedDoc(int paragraphs) {
    char self[4096] = {};
    // readlink adds no terminating null, so the string is built from the returned length. On
    // failure n is -1 and the folder becomes /tmp/wp-format-docs.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const fs::path dir =
        fs::path(n > 0 ? std::string(self, size_t(n)) : "/tmp/ostx_bench").parent_path() /
        "wp-format-docs";
    const fs::path doc = dir / ("format-" + std::to_string(paragraphs) + ".doc");
    // The file name alone decides reuse: after a change to the generator below, documents already
    // converted stay in use until they are deleted.
    if (fs::exists(doc))
        return doc.string();
    fs::create_directories(dir);
    const fs::path html = dir / ("format-" + std::to_string(paragraphs) + ".html");
    {
        // Seeded with the paragraph count, so a given size yields the same words on each run. The
        // engine's sequence is fixed by the C++ standard, and a plain modulo picks the word, where
        // a library distribution could differ between implementations.
        std::mt19937 rng{static_cast<unsigned>(paragraphs)};
        const char* words[] = {"lorem", "ipsum", "dolor",  "sit",   "amet",   "elit",
                               "sed",   "do",    "tempor", "magna", "aliqua", "enim"};
        FILE* f = std::fopen(html.c_str(), "w");
        if (!f)
            std::exit(1);
        std::fputs("<html><body>\n", f);
        const char* aligns[] = {"left", "center", "right", "justify"};
        // Alignment repeats after 4 paragraphs and the left margin after 5, so the pair repeats
        // after 20. Paragraph 7 is justified (7 % 4 = 3) with a 36pt margin (7 % 5 = 2, times 18).
        for (int i = 0; i < paragraphs; ++i) {
            std::fprintf(f, "<p style=\"text-align:%s;margin-left:%dpt\">", aligns[i % 4],
                         (i % 5) * 18);
            // Four stretches of five words, each formatted by the remainders of i + j, so that
            // neighbouring stretches tend to differ and end up as separate character runs. For i =
            // 17, j = 0: not bold (17 % 3 = 2), italic (17 % 4 = 1), 20pt (17 % 5 = 2, size 10 + 5
            // * 2) and coloured (17 % 7 = 3).
            for (int j = 0; j < 4; ++j) {
                std::string w;
                for (int k = 0; k < 5; ++k)
                    w += std::string(words[rng() % 12]) + " ";
                if ((i + j) % 3 == 0)
                    w = "<b>" + w + "</b>";
                if ((i + j) % 4 == 1)
                    w = "<i>" + w + "</i>";
                if ((i + j) % 5 == 2)
                    w = "<span style=\"font-size:" + std::to_string(10 + (i % 6) * 2) + "pt\">" +
                        w + "</span>";
                if ((i + j) % 7 == 3)
                    w = "<span style=\"color:#c02040\">" + w + "</span>";
                std::fputs(w.c_str(), f);
            }
            std::fputs("</p>\n", f);
        }
        std::fputs("</body></html>\n", f);
        std::fclose(f);
    }
    // A profile of its own, so that a LibreOffice already running elsewhere is not handed the job.
    const std::string command = "soffice '-env:UserInstallation=file://" + dir.string() +
                                "/soffice-profile' --headless --convert-to 'doc:MS Word 97' "
                                "--outdir '" +
                                dir.string() + "' '" + html.string() + "' >/dev/null 2>&1";
    // The exit status is not trusted alone: the .doc must also be there. The converter names its
    // output after the HTML file's stem, which is why both paths share "format-N".
    if (std::system(command.c_str()) != 0 || !fs::exists(doc)) {
        std::fprintf(stderr, "benchmark: cannot convert %s with soffice\n", html.c_str());
        std::exit(1);
    }
    return doc.string();
}

/// A copy of a document opened through the model in a scratch folder of its own.
struct OpenedDoc {
    explicit OpenedDoc(const std::string& original) {
        BenchCheck(ScratchCreateUniqueFolder("bench-wpf-", &folder), "scratch folder");
        // The benchmarks write to the document, so they work on a copy; the converted original
        // stays as it was for later runs.
        copy = folder + "/doc.doc";
        fs::copy_file(original, copy);
        binding = std::make_unique<DPlatformExtenderCocoaTouch>(folder);
        BenchCheck(binding->Init(&timers), "binding");
        BenchCheck(file.Init(copy.c_str()), "file");
        BenchCheck(model.OpenFile(&file, binding.get(), nullptr, nullptr, nullptr, nullptr),
                   "open");
    }
    // The model is closed in the body, while the file and the binding it was opened with still
    // exist; members are destroyed only after the body ends.
    ~OpenedDoc() {
        (void)model.CloseFile();                   // the folder goes next
        (void)ScratchRemoveFolder(folder.c_str()); // nothing is left to report it to
    }
    std::string folder, copy;
    // Declared before the binding, which is given its address in Init: members are destroyed in
    // reverse order, so the timer manager outlives the binding.
    DTimerManagerCocoaTouch timers{"bench"};
    std::unique_ptr<DPlatformExtenderCocoaTouch> binding;
    VFile file;
    DWordModel model;
};

// What ApplyGrpprl needs to know about the document around a grpprl. Streams come from the model;
// the rest are fixed answers, so no list or style table is consulted while timing. The model is
// borrowed and must outlive the provider.
class CountsProvider : public ISprmInfoProvider {
public:
    explicit CountsProvider(DWordModel* model) : m_model(model) {}
    DStream* CreateDataStream() override { return m_model->CreateDataStream(); }
    DStream* GetDataStream() override { return m_model->GetDataStream(); }
    // A fixed ceiling, not the document's own count; the same holds for the style limit below.
    unsigned GetMaxILfo() override { return 4096; }
    unsigned GetMaxStyleIndex() override { return 4096; }
    ResultCode FindFont(VString*, unsigned*) override { return kErrMissingObject; }
    unsigned GetIstdFromStyleIndex(unsigned index) override { return index; }

private:
    DWordModel* m_model;
};

/// Visits every run's grpprl of both page kinds; counts them.
template <class Visit> int64_t ForEachGrpprl(DWordModel& model, Visit visit) {
    int64_t count = 0;
    // Both page kinds are cast to their common base because a braced list in a range-for needs one
    // element type.
    for (DPx* px :
         {static_cast<DPx*>(model.GetCharPages()), static_cast<DPx*>(model.GetParaPages())}) {
        const bool para = px == model.GetParaPages();
        // From bin table entry to page number to loaded page: the entry calls below refer to the
        // page last switched to, so the switch has to come first.
        for (unsigned b = 0; b < px->GetBteCount(); ++b) {
            uint32_t pn = 0;
            BenchCheck(px->GetBteByIndex(b, nullptr, nullptr, &pn), "BTE");
            BenchCheck(px->SwitchFkpsByPage(pn), "page");
            for (unsigned i = 0; i < px->GetFkpEntryCount(); ++i) {
                uint16_t n = 0;
                // The buffer lives for one run, so a visitor must not keep the pointer it is
                // given.
                uint8_t g[DPx::kMaxGrpprl];
                BenchCheck(px->GetFkpEntryByIndex(i, nullptr, nullptr, nullptr, &n, g), "run");
                // A paragraph's entry starts with a two-byte style index ahead of its sprms.
                // Entries too short to hold it are skipped and not counted; the others are passed
                // on without it, so 7 bytes become 5 starting at g + 2. An entry of exactly 2
                // bytes is still visited, with length 0.
                if (para && n < 2)
                    continue;
                visit(para, para ? g + 2 : g, uint16_t(para ? n - 2 : n));
                ++count;
            }
        }
    }
    return count;
}

// One open document per size, kept until the program exits and shared by the benchmarks that leave
// its content unchanged. Callers fetch it before their timed loop, so conversion and opening are
// not measured.
OpenedDoc& Shared(int paragraphs) {
    static std::map<int, std::unique_ptr<OpenedDoc>> docs;
    auto& d = docs[paragraphs];
    if (!d)
        d = std::make_unique<OpenedDoc>(GeneratedDoc(paragraphs));
    return *d;
}

void BM_WpApplyGrpprls(benchmark::State& state) {
    OpenedDoc& doc = Shared(int(state.range(0)));
    CountsProvider provider(&doc.model);
    int64_t grpprls = 0;
    for (auto _ : state) {
        grpprls += ForEachGrpprl(doc.model, [&](bool para, const uint8_t* g, uint16_t n) {
            // New records for each grpprl, so that no property carries over from the run before.
            // Paragraph grpprls fill the paragraph and table records, character grpprls the
            // character record.
            wdSmallPAP pap;
            wdSmallCHP chp;
            wdSmallTAP tap;
            BenchCheck(ApplyGrpprl(&provider, g, n, para ? &pap : nullptr, para ? nullptr : &chp,
                                   para ? &tap : nullptr, nullptr),
                       "apply");
            benchmark::DoNotOptimize(pap);
            benchmark::DoNotOptimize(chp);
        });
    }
    state.SetItemsProcessed(grpprls);
}

void BM_WpWalkGrpprlsFloor(benchmark::State& state) {
    OpenedDoc& doc = Shared(int(state.range(0)));
    int64_t grpprls = 0;
    for (auto _ : state) {
        // Uses the same traversal as BM_WpApplyGrpprls, page switches and entry copies included,
        // so the difference between the two is the cost of applying the properties.
        grpprls += ForEachGrpprl(doc.model, [&](bool, const uint8_t* g, uint16_t n) {
            SprmWalker w(g, n);
            SprmRef s;
            // Summing the operand lengths gives the walk a result, which DoNotOptimize then keeps
            // the compiler from discarding.
            unsigned sum = 0;
            while (w.Next(&s))
                sum += s.operandLength;
            benchmark::DoNotOptimize(sum);
        });
    }
    state.SetItemsProcessed(grpprls);
}

/// The model's part of a character format over the main text.
int64_t BoldAll(DWordModel& model) {
    DChpx* chars = model.GetCharPages();
    DPieceTable* pieces = model.GetPieceTable();
    const unsigned text = model.GetFib()->GetMainTextCount();
    const uint8_t bold[3] = {0x35, 0x08, 0x01};
    int64_t runs = 0;
    BenchCheck(chars->StartChange(), "start");
    for (unsigned p = 0; p < pieces->GetPieceCount(); ++p) {
        unsigned cp = 0, cpEnd = 0, fc = 0, fcEnd = 0;
        wdPCD pcd;
        BenchCheck(pieces->GetPieceByIndex(p, &cp, &cpEnd, &fc, &fcEnd, &pcd), "piece");
        // Pieces come in order of character position, so the first one starting at or beyond the
        // main text's end finishes the work.
        if (cp >= text)
            break;
        // Compressed pieces store one byte per character, others two. With a main text of 250
        // characters, a piece covering 100 to 300 at offset 2048 is cut at 250: last is 2048 + 150
        // * 2 = 2348, or 2198 when compressed.
        const unsigned unit = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
        const uint32_t last = fc + (std::min(cpEnd, text) - cp) * unit;
        // There is no step in the loop header: the offset moves on only once FormatRange reports
        // done. Otherwise the next pass looks up the run at the same offset again and merges
        // afresh.
        for (uint32_t at = fc; at < last;) {
            uint8_t old[DPx::kMaxGrpprl], merged[DPx::kMaxGrpprl];
            uint16_t oldN = 0, n = 0;
            unsigned index = 0;
            BenchCheck(chars->GetGrpprlByOffset(at, &index, &oldN, old), "run");
            // Bold is merged into the run's present grpprl, so its other properties survive. Since
            // runs differ, one merged grpprl cannot serve the whole piece.
            BenchCheck(MergeGrpprl(old, oldN, bold, 3, merged, &n, DPx::kMaxGrpprl, nullptr, 0),
                       "merge");
            bool done = false;
            BenchCheck(chars->FormatRange(at, last, merged, n, old, oldN, &done), "format");
            if (done) {
                uint32_t end = 0;
                // The run is looked up again because formatting may have split runs or pages,
                // leaving the earlier index stale. Its end is where the next run starts.
                BenchCheck(chars->SwitchFkpToOffset(at, &index), "find");
                BenchCheck(
                    chars->GetFkpEntryByIndex(index, nullptr, &end, nullptr, nullptr, nullptr),
                    "run end");
                at = end;
                ++runs;
            }
        }
    }
    BenchCheck(chars->EndChange(), "end");
    return runs;
}

void BM_WpBoldAll(benchmark::State& state) {
    // Fetched before the loop, so a first-time conversion is not timed.
    const std::string original = GeneratedDoc(int(state.range(0)));
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a document not yet made bold, hence a new copy instead of Shared.
        // Opening it, and later closing it and removing its folder, happen with the timer paused.
        auto doc = std::make_unique<OpenedDoc>(original);
        state.ResumeTiming();
        runs += BoldAll(doc->model);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(runs);
    // runs adds up over the iterations, so it is divided to give the count for one document.
    state.counters["runs"] = double(runs) / double(state.iterations());
}

/// Every page of both bin tables read and written back once through the WordDocument stream.
void BM_WpPagesReadWriteFloor(benchmark::State& state) {
    OpenedDoc& doc = Shared(int(state.range(0)));
    DStream* main = doc.model.GetWordDocumentStream();
    int64_t pages = 0;
    uint8_t page[512];
    for (auto _ : state) {
        for (DPx* px : {static_cast<DPx*>(doc.model.GetCharPages()),
                        static_cast<DPx*>(doc.model.GetParaPages())}) {
            for (unsigned b = 0; b < px->GetBteCount(); ++b) {
                uint32_t pn = 0;
                unsigned got = 0;
                BenchCheck(px->GetBteByIndex(b, nullptr, nullptr, &pn), "BTE");
                // Page numbers count 512-byte units from the start of the stream: page 9 begins at
                // 4608.
                BenchCheck(main->Seek(pn * 512, IZuvStream::kFromStart), "seek");
                BenchCheck(main->Read(512, page, &got), "read");
                // Reading moved the stream position past the page, so it is set back before
                // writing. The same bytes go back, which leaves the shared document's content
                // unchanged.
                BenchCheck(main->Seek(pn * 512, IZuvStream::kFromStart), "seek");
                BenchCheck(main->Write(512, page, &got), "write");
                ++pages;
            }
        }
    }
    state.SetItemsProcessed(pages);
}

} // namespace

// The argument is the paragraph count. The four benchmarks use the same three sizes, so each
// figure can be set against its floor for the same document.
BENCHMARK(BM_WpApplyGrpprls)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpWalkGrpprlsFloor)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpBoldAll)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpPagesReadWriteFloor)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
