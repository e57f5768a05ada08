// Opening a .docx fresh through the model (unpacking, loading the part objects and the first
// pass over every story) on long-tenth.docx, long-half.docx and long.docx (gen_long_docx.py in
// the build tree), beside the floor in the same run: core's ZIP reader inflating the main part
// and core's tokenizer reading it, once each. Then all the main text read through the story
// part's text window in 1,000-character requests, with the paragraphs parsed per paragraph.
// Aims: linear in length, the open within twice the floor, heap peak the same at all three
// sizes (the first pass holds batches of 1,000 paragraph entries); reading all the text within
// 1.5 times the first pass, each paragraph parsed about once. The close is untimed. The open
// also reports the wall-clock time of its three stages apart: unpacking, loading the part
// objects and the first pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/paragraph-cache.h"

namespace fs = std::filesystem;

namespace {

class OpenEnv {
public:
    OpenEnv() {
        char tmpl[] = "/tmp/ostx-bench-docx-open-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) {
            m_root = tmpl;
            ScratchSetRoot(m_root.c_str());
        }
    }
    ~OpenEnv() {
        ScratchSetRoot(nullptr);
        std::error_code ec;
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }
    bool Ready() const { return !m_root.empty(); }
    std::string Root() const { return m_root; }

private:
    std::string m_root;
};

OpenEnv& Env() {
    static OpenEnv env;
    return env;
}

std::string Source(int64_t percent) {
    const char* name = percent == 10   ? "long-tenth.docx"
                       : percent == 50 ? "long-half.docx"
                                       : "long.docx";
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" + name;
}

bool FindDoc(benchmark::State& state, std::string* path) {
    *path = Source(state.range(0));
    if (!fs::exists(*path)) {
        state.SkipWithError((*path + " is missing: make it with `ninja wp_bench_docx` in the "
                                     "build folder (needs LibreOffice)")
                                .c_str());
        return false;
    }
    if (!Env().Ready()) {
        state.SkipWithError("cannot make the scratch root");
        return false;
    }
    return true;
}

/// One open model over the document (the binding outlives it).
struct OpenDoc {
    explicit OpenDoc(const std::string& path) : extender(Env().Root()) {
        BenchCheck(extender.Init(nullptr), "the binding");
        BenchCheck(file.Init(path.c_str()));
        uint32_t flags = 0;
        BenchCheck(model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags), "OpenFile");
    }
    ~OpenDoc() { BenchCheck(model.CloseFile(), "CloseFile"); }
    DPlatformExtenderCocoaTouch extender;
    VFile file;
    DXmlWordModel model;
};

/// The model with the three stages of a fresh open timed: unpacking the package into working
/// files, loading the part objects, and the first pass over every story.
class StageTimedModel final : public DXmlWordModel {
public:
    double unpackNs = 0, loadNs = 0, firstPassNs = 0;

protected:
    ResultCode OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags, bool* fresh) override {
        const auto start = Clock::now();
        const ResultCode rc = DXmlWordModel::OpenWorkingFiles(changeCount, openFlags, fresh);
        unpackNs += Since(start);
        return rc;
    }
    ResultCode LoadFileObjects(unsigned changeCount, bool fresh) override {
        const auto start = Clock::now();
        const ResultCode rc = DXmlWordModel::LoadFileObjects(changeCount, fresh);
        loadNs += Since(start);
        return rc;
    }
    ResultCode ConcludeModelSpecificFileOpening(unsigned changeCount, bool fresh) override {
        const auto start = Clock::now();
        const ResultCode rc = DXmlWordModel::ConcludeModelSpecificFileOpening(changeCount, fresh);
        firstPassNs += Since(start);
        return rc;
    }

private:
    using Clock = std::chrono::steady_clock;
    static double Since(Clock::time_point start) {
        return double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
};

void BM_DocxOpenFresh(benchmark::State& state) {
    std::string path;
    if (!FindDoc(state, &path))
        return;
    DPlatformExtenderCocoaTouch extender(Env().Root());
    BenchCheck(extender.Init(nullptr), "the binding");
    VFile file;
    BenchCheck(file.Init(path.c_str()));
    uint32_t paragraphs = 0;
    double unpackNs = 0, loadNs = 0, firstPassNs = 0;
    for (auto _ : state) {
        StageTimedModel model;
        uint32_t flags = 0;
        BenchCheck(model.OpenFile(&file, &extender, nullptr, nullptr, nullptr, &flags), "OpenFile");
        state.PauseTiming();
        if (DXmlDomainPart* part = model.GetDomainPart(kDomainMain))
            paragraphs = part->GetParagraphPlex()->GetCount();
        unpackNs += model.unpackNs;
        loadNs += model.loadNs;
        firstPassNs += model.firstPassNs;
        BenchCheck(model.CloseFile(), "CloseFile");
        state.ResumeTiming();
    }
    // Wall-clock milliseconds per open of each stage (the rest is the base's bookkeeping).
    const double opens = double(std::max<int64_t>(1, state.iterations()));
    state.counters["unpack_ms"] = unpackNs / opens / 1e6;
    state.counters["load_ms"] = loadNs / opens / 1e6;
    state.counters["first_pass_ms"] = firstPassNs / opens / 1e6;
    state.counters["paragraphs"] = paragraphs;
    state.counters["file_MiB"] = double(fs::file_size(path)) / (1 << 20);
}

/// The floor: the main part inflated by core's ZIP reader and read by core's tokenizer, item by
/// item, in one pass.
void BM_DocxOpenFloor(benchmark::State& state) {
    std::string path;
    if (!FindDoc(state, &path))
        return;
    for (auto _ : state) {
        VFile file;
        BenchCheck(file.Init(path.c_str()));
        ZipVFileContext context{&file, 0};
        ZipIoCallbacks callbacks{};
        fill_vfile_filefunc(&callbacks, &context);
        UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
        if (!archive)
            BenchCheck(kErrZipBadArchive, "unzOpen2");
        BenchCheck(TranslateMiniZipErrToCoreErr(unzLocateFile(archive, "word/document.xml", 1)));
        BenchCheck(TranslateMiniZipErrToCoreErr(unzOpenCurrentFile(archive)));
        DXMLTokenizer tokenizer;
        BenchCheck(tokenizer.Initialize(ZipXMLCallback, archive), "tokenizer");
        DXMLTokenizerItem item{};
        uint64_t items = 0;
        while (tokenizer.ParseItem(&item) == kXMLOk)
            ++items;
        benchmark::DoNotOptimize(items);
        (void)unzCloseCurrentFile(archive);
        (void)unzClose(archive);
    }
}

/// All the main text through GetText-sized requests of 1,000 characters.
void BM_DocxReadAllText(benchmark::State& state) {
    std::string path;
    if (!FindDoc(state, &path))
        return;
    OpenDoc doc(path);
    DXmlDomainPart* part = doc.model.GetDomainPart(kDomainMain);
    if (!part) {
        state.SkipWithError("no main story");
        return;
    }
    DDomainManager* domains = part->GetDomainManager();
    domains->SetCurrentDomain(kDomainMain, nullptr);
    const uint32_t size = domains->GetCurrentDomainSize();
    const uint32_t paragraphs = part->GetParagraphPlex()->GetCount();
    uint64_t parses = 0;
    std::vector<uint16_t> units;
    for (auto _ : state) {
        part->ClearCache();
        const uint64_t before = part->GetWindowParses();
        for (uint32_t cp = 0; cp < size; cp += DXmlDomainPart::kTextWindow)
            BenchCheck(part->GetTextUnits(
                           cp, std::min<uint32_t>(DXmlDomainPart::kTextWindow, size - cp), &units),
                       "GetTextUnits");
        parses = part->GetWindowParses() - before;
    }
    state.counters["characters"] = size;
    state.counters["parses_per_paragraph"] = paragraphs ? double(parses) / paragraphs : 0;
}

} // namespace

BENCHMARK(BM_DocxOpenFloor)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxOpenFresh)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxReadAllText)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
