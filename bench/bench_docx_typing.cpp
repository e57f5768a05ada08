// Typing into a .docx main part: 10,000 characters into the middle of word/document.xml of
// long-tenth.docx and long.docx (the word processor's benchmark documents in .docx form, made
// by `ninja wp_bench_docx`), in runs of 100, each run one change: every byte recorded in the
// part's change file and every later paragraph's byte offset shifted in the byte-offset cache.
// The floor is the same insertions untracked through a DStreamBuffer over a copy of the same
// part with the same window, in the same run. The cache's pass at the end of each change is
// reported per paragraph it moved (cache_ns_per_para).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/messages.h"
#include "core/vfile.h"
#include "core/zip-package.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/stream.h"

namespace {

constexpr unsigned kCharacters = 10000;
// Must divide kCharacters evenly: the typing loops step by kRun and always type a full run, so
// 10,000 / 100 gives 100 runs of 100. An uneven value would type more than kCharacters, and the
// final offset check in the tracked benchmark would fail.
constexpr unsigned kRun = 100;

std::string DocxPath(int64_t percent) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp/" +
           (percent == 10 ? "long-tenth.docx" : "long.docx");
}

/// The run's scratch folder and, per document, its main part extracted once to a file (read
/// and written in blocks, so that the part never sits in the heap) with its paragraphs'
/// offsets.
class TypingEnv : public IPlatformExtender {
public:
    TypingEnv() {
        // mkdtemp rewrites the X's in place, so the template has to be a writable array. If it
        // fails, m_folder stays empty, Get returns null and the destructor removes nothing.
        char tmpl[] = "/tmp/ostx-bench-docx-typing-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr)
            m_folder = tmpl;
    }
    ~TypingEnv() override {
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

    // One extracted part. `size` and `paragraphs` count bytes of the unpacked XML, and the offsets
    // are appended in ascending order, which the binary search in ParagraphAt depends on.
    struct Part {
        std::string path;
        unsigned size = 0;
        std::vector<uint32_t> paragraphs;
    };
    /// Null when the document is missing or its main part cannot be read.
    const Part* Get(int64_t percent) {
        // A document is extracted once and then served from the map, whose nodes do not move, so
        // returned pointers stay valid when another size is added. A failed extraction is not
        // stored, so a later call tries again.
        auto it = m_parts.find(percent);
        if (it != m_parts.end())
            return &it->second;
        Part part;
        part.path = m_folder + "/document-" + std::to_string(percent) + ".xml";
        ZipPackage zip;
        VFile out;
        if (m_folder.empty() || zip.Open(DocxPath(percent)) != 0 ||
            zip.OpenEntry("word/document.xml") != 0 || out.Init(part.path.c_str()) != 0 ||
            out.Create() != 0 || out.Open(VFile::kReadWrite) != 0)
            return nullptr;
        std::vector<char> block(64 << 10);
        std::string tail; // the last bytes of the previous block, for tags across blocks
        for (;;) {
            const int n = unzReadCurrentFile(zip.archive, block.data(), unsigned(block.size()));
            if (n < 0)
                return nullptr;
            if (n == 0)
                break;
            const std::string seen = tail + std::string(block.data(), size_t(n));
            // The part offset of seen[0]. With 65,536 bytes already written and an 8-byte tail it
            // is 65,528, so a match at index 20 is byte 65,548 of the part.
            const unsigned base = part.size - unsigned(tail.size());
            for (size_t at = seen.find("<w:p"); at != std::string::npos;
                 at = seen.find("<w:p", at + 1)) {
                // The character after the match separates a paragraph from longer names with the
                // same start: `<w:p>` and `<w:p ` pass, `<w:pPr>` does not.
                const char next = at + 4 < seen.size() ? seen[at + 4] : '\0';
                if ((next == '>' || next == ' ') && at >= tail.size())
                    part.paragraphs.push_back(base + unsigned(at));
            }
            BenchCheck(out.Write(unsigned(n), block.data()), "extract");
            part.size += unsigned(n);
            tail = seen.substr(seen.size() > 8 ? seen.size() - 8 : 0);
        }
        BenchCheck(out.Close());
        return &(m_parts[percent] = std::move(part));
    }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::map<int64_t, Part> m_parts;
};

// Built on first use and shared by both benchmarks, so the scratch folder and the extracted parts
// last until the process exits.
TypingEnv& Env() {
    static TypingEnv env;
    return env;
}

/// A fresh working copy of the part as a stream.
Ref<DStream> CopyOfPart(const TypingEnv::Part& part, const char* name) {
    const std::string path = Env().Folder() + "/" + name;
    std::error_code ec;
    std::filesystem::copy_file(part.path, path, std::filesystem::copy_options::overwrite_existing,
                               ec);
    BenchCheck(ec ? 1u : 0u, "copy the part");
    Ref<DStream> stream = Ref<DStream>::Adopt(new DStream);
    BenchCheck(stream->GetFile()->Init(path.c_str()));
    BenchCheck(stream->GetFile()->Open(VFile::kReadWrite));
    return stream;
}

class MainPart : public DXmlDataObject {
public:
    ResultCode Flush() override { return m_streamBuffer->Flush(); }
};

/// The paragraph holding byte `position`, by the extracted offsets.
unsigned ParagraphAt(const std::vector<uint32_t>& paragraphs, unsigned position) {
    // Finds the first offset beyond `position` and steps back one. With offsets 100, 250, 400 and
    // position 300, lo ends at 2 and the answer is 1. A position before the first offset, or an
    // empty list, gives 0.
    unsigned lo = 0;
    unsigned hi = unsigned(paragraphs.size());
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (paragraphs[mid] <= position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? 0 : lo - 1;
}

void BM_DocxTypingTracked(benchmark::State& state) {
    // Extraction happens here, ahead of the timed loop, so its cost is not in the results.
    const TypingEnv::Part* part = Env().Get(state.range(0));
    // Two paragraphs are the least that can leave one to shift, and an empty list would make the
    // unsigned `count - 1` wrap.
    if (!part || part->paragraphs.size() < 2) {
        state.SkipWithError("no .docx benchmark document (ninja wp_bench_docx)");
        return;
    }
    const unsigned middle = part->size / 2;
    const unsigned paragraph = ParagraphAt(part->paragraphs, middle);
    const unsigned count = unsigned(part->paragraphs.size());
    double cacheSeconds = 0;
    double parasMoved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Iterations share one folder, so files under the prefix 77 left by the previous one
            // are removed first. On the first iteration there are none, which remove does not
            // report as an error.
            std::error_code ec;
            for (const char* name : {"77xmlMainDocPart.zuv", "77xmlByteCache.zuv"})
                std::filesystem::remove(Env().Folder() + "/" + name, ec);
        }
        Ref<DStream> stream = CopyOfPart(*part, "77XMLdocument.zuv");
        Ref<DStream> table = CopyOfPart(*part, "77XMLTableStream.zuv");
        // Copying the part and cutting it to zero leaves an open, empty stream for the fib and the
        // cache to start from.
        BenchCheck(table->SetSize(0));
        DListenerManager listeners;
        DXmlFib fib;
        BenchCheck(fib.Load(table.get()), "fib");
        BenchCheck(listeners.RegisterListener(WordChannel::kStreamNotify, &fib));
        char prefix[] = "77";
        XmlDataLoadParams params;
        params.base.fib = &fib;
        params.base.listenerManager = &listeners;
        params.base.platformExtender = &Env();
        params.base.namePrefix = prefix;
        params.base.createFiles = true;
        params.base.tableStream = table.get();
        DXmlByteCache cache;
        BenchCheck(cache.Load(&params.base, DXmlFib::kByteCacheDataType), "cache");
        // Entries are appended in document order, so cache index i is paragraph i, and the indexes
        // from ParagraphAt can be passed straight to ShiftOffsets and GetEntry.
        for (uint32_t offset : part->paragraphs)
            BenchCheck(cache.AppendEntry(offset));
        BenchCheck(cache.Flush());
        // One parameter block serves both loads: the cache is loaded with the empty table stream,
        // the main part with the document copy. The loads cannot swap places unless this
        // assignment moves too.
        params.base.tableStream = stream.get();
        MainPart main;
        BenchCheck(main.Load(&params, DXmlDataObject::kMainDocument), "part");
        state.ResumeTiming();

        unsigned position = middle;
        for (unsigned done = 0; done < kCharacters; done += kRun) {
            BenchCheck(main.StartChange());
            BenchCheck(cache.StartChange());
            // Set once per run. The inserts that follow continue from there, and `position` is
            // advanced by hand to stay level with them.
            BenchCheck(main.GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart,
                                                           int(position)));
            for (unsigned k = 0; k < kRun; ++k) {
                const char ch = char('a' + k % 26);
                BenchCheck(main.InsertAndTrack(&ch, 1), "typing");
                // The edited paragraph starts at or before the insertion, so its own offset stays.
                // With 1,000 paragraphs and the edit in index 499, entries 500 to 999 move by one
                // byte.
                BenchCheck(cache.ShiftOffsets(paragraph + 1, count - 1, position, 1));
                ++position;
            }
            BenchCheck(main.EndChange());
            // Only the cache's EndChange lies between the two clock readings, so the main part's
            // EndChange must stay above.
            const auto t0 = std::chrono::steady_clock::now();
            BenchCheck(cache.EndChange(), "cache pass");
            cacheSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                                .count();
            // Counted once per change, not per character: 500 later paragraphs and 100 runs add
            // 50,000 per iteration.
            parasMoved += count - 1 - paragraph;
        }
        BenchCheck(main.Flush());
        BenchCheck(cache.Flush());

        state.PauseTiming();
        unsigned last = 0;
        BenchCheck(cache.GetEntry(count - 1, &last));
        // All the typing lands before the last paragraph, so its offset must have grown by exactly
        // kCharacters.
        if (last != part->paragraphs.back() + kCharacters)
            state.SkipWithError("the paragraph offsets did not follow the typing");
        BenchCheck(main.UnLoad(true));
        BenchCheck(cache.UnLoad(true));
        // The manager was given a plain pointer to `fib`, which is destroyed before it, so the
        // registration ends here, after both objects have unloaded.
        BenchCheck(listeners.UnregisterListener(WordChannel::kStreamNotify, &fib));
        state.ResumeTiming();
    }
    // Both sums run over all iterations, so this is an overall mean: 0.001 s over 50,000 moves is
    // 20 ns. Zero moves reports 0 instead of dividing.
    state.counters["cache_ns_per_para"] = parasMoved > 0 ? cacheSeconds * 1e9 / parasMoved : 0;
    state.counters["paragraphs"] = double(count);
    state.counters["part_MiB"] = double(part->size) / (1024.0 * 1024.0);
}

void BM_DocxTypingFloorStreamBuffer(benchmark::State& state) {
    const TypingEnv::Part* part = Env().Get(state.range(0));
    if (!part) {
        state.SkipWithError("no .docx benchmark document (ninja wp_bench_docx)");
        return;
    }
    const unsigned middle = part->size / 2;
    for (auto _ : state) {
        state.PauseTiming();
        Ref<DStream> stream = CopyOfPart(*part, "77XMLfloor.zuv");
        DStreamBuffer buffer;
        // The region spans the whole part, and the window constants come from DXmlDataObject so
        // that the floor does not drift from the tracked case.
        BenchCheck(buffer.Load(stream.get(), nullptr, DStreamBuffer::kNoStructure, 0, part->size,
                               DXmlDataObject::kDefaultWindowSize,
                               DXmlDataObject::kDefaultWindowPercent),
                   "load");
        state.ResumeTiming();
        unsigned position = middle;
        for (unsigned done = 0; done < kCharacters; done += kRun) {
            BenchCheck(buffer.SetPosition(DStreamBuffer::kFromRegionStart, int(position)));
            for (unsigned k = 0; k < kRun; ++k) {
                const char ch = char('a' + k % 26);
                BenchCheck(buffer.InsertData(1, &ch), "typing");
                ++position;
            }
        }
        // Flushed inside the timing because the tracked benchmark also times its flushes.
        BenchCheck(buffer.Flush());
    }
    state.counters["part_MiB"] = double(part->size) / (1024.0 * 1024.0);
}

} // namespace

// The arguments reach DocxPath through state.range(0): 10 picks the tenth-size document, 100 the
// full one. Both registrations need the same arguments for the results to be compared.
BENCHMARK(BM_DocxTypingTracked)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxTypingFloorStreamBuffer)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
