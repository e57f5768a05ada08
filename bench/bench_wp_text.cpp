#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/byte-order.h"
#include "core/stream-pointer.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/working-file.h"

// Typing into real documents of 1 and 5 MB (plain text converted once by LibreOffice and kept in
// the build tree), whose main-text plexes (spelling, grammar, auto-summary) are given 1,000 or
// 10,000 entries first: 10,000 characters, one change each, played as the model plays an edit
// (text, pieces, plexes, story count, change-log record, start and end notices, change files
// flushed). At the end of the main text a keystroke should cost the same whatever the size and
// the entries; at its start every entry after the caret moves, which is set beside adding one to
// as many u32s. The floor: the same characters and change records appended with plain VFile
// writes. Then CP-to-FC lookups over piece tables of 1,000 and 10,000 pieces, in order and at
// random, beside std::lower_bound over the same CPs.

namespace {

constexpr unsigned kKeystrokes = 10000;

std::string BenchFolder() {
#ifdef OSTX_BENCH_BUILD_DIR
    return std::string(OSTX_BENCH_BUILD_DIR) + "/wp-text-docs";
#else
    return "/tmp/ostx-bench-wp-text-docs";
#endif
}

/// A .doc of about `mb` MiB of plain paragraphs, converted once and cached.
std::string GeneratedDoc(unsigned mb) {
    const std::string folder = BenchFolder();
    const std::string name = "text-" + std::to_string(mb) + "mb";
    const std::string doc = folder + "/" + name + ".doc";
    if (std::filesystem::exists(doc))
        return doc;
    std::filesystem::create_directories(folder);
    {
        std::ofstream txt(folder + "/" + name + ".txt");
        std::mt19937 random(mb);
        const char* words[] = {"the", "piece", "table",    "maps",   "characters", "to",   "bytes",
                               "of",  "a",     "document", "stream", "and",        "back", "again"};
        size_t written = 0;
        while (written < size_t(mb) << 20) {
            std::string line;
            while (line.size() < 400)
                line += std::string(words[random() % 14]) + ' ';
            line += '\n';
            txt << line;
            written += line.size();
        }
    }
    // A profile of its own, so that a LibreOffice already running elsewhere is not handed the job.
    const std::string command = "cd '" + folder + "' && HOME='" + folder +
                                "' soffice '-env:UserInstallation=file://" + folder +
                                "/soffice-profile' --headless --convert-to doc --outdir '" +
                                folder + "' '" + name + ".txt' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(doc))
        return {};
    return doc;
}

/// A document opened through the model in a scratch folder of its own.
struct OpenedDoc {
    explicit OpenedDoc(const std::string& path) : binding(Folder()) {
        BenchCheck(binding.Init(&timers), "binding");
        BenchCheck(file.Init(path.c_str()), "file");
        BenchCheck(model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr), "open");
    }
    ~OpenedDoc() {
        (void)model.CloseFile(); // measured already
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    const std::string& Folder() {
        if (m_folder.empty()) {
            char tmpl[] = "/tmp/ostx-bench-wptext-XXXXXX";
            if (::mkdtemp(tmpl) == nullptr)
                std::exit(1);
            m_folder = tmpl;
        }
        return m_folder;
    }

    std::string m_folder;
    DTimerManagerCocoaTouch timers{"bench"};
    DPlatformExtenderCocoaTouch binding;
    VFile file;
    DWordModel model;
};

constexpr unsigned kMainPlexes[] = {DataSlot::kSpelling, DataSlot::kGrammar,
                                    DataSlot::kAutoSummary};

/// The main-text plexes get `entries` ranges spread over the main text.
void GiveEntries(DWordModel& model, unsigned entries) {
    const unsigned main = model.GetFib()->GetMainTextCount();
    std::vector<unsigned> cps(entries + 1);
    for (unsigned i = 0; i <= entries; ++i)
        cps[i] = unsigned(uint64_t(main) * i / entries);
    for (unsigned slot : kMainPlexes) {
        DRangePlex* plex = model.GetRangePlex(slot);
        BenchCheck(plex->Clear(), "clear");
        BenchCheck(plex->AppendRawData(entries, cps.data(), nullptr), "append");
    }
}

/// One keystroke at `cp` of the main text, one change, as the model plays it.
void Keystroke(DWordModel& model, unsigned cp) {
    DDataMessenger* messenger = model.GetDataMessengerPointer();
    DGenericChange* log = model.GetGenericChange();
    log->BeginChangeRun();
    log->SetKind(2);
    BenchCheck(messenger->SendStartChangeNotification(), "start");
    std::u16string s = u"k";
    unsigned fc = 0, written = 0;
    bool all = false, mark = false;
    BenchCheck(model.GetTextObject()->AddText(&s, &fc, &written, &all, &mark), "text");
    BenchCheck(model.GetPieceTable()->AddText(cp, fc, 1, true, false), "pieces");
    for (unsigned slot : kMainPlexes)
        BenchCheck(model.GetRangePlex(slot)->AddText(cp, 1), "plex");
    model.GetDomainManager()->UpdateDomainSize(1);
    log->AddText(DGenericChange::kNoTextBox, cp, 1);
    BenchCheck(log->EndChangeRun(), "record");
    BenchCheck(messenger->SendEndChangeNotification(), "end");
    BenchCheck(log->FlushChangeFile(), "flush log");
    BenchCheck(messenger->SendFlushChangeFileNotification(), "flush objects");
}

void Typing(benchmark::State& state, bool atEnd) {
    const std::string path = GeneratedDoc(unsigned(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("soffice could not make the document");
        return;
    }
    const unsigned entries = unsigned(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        OpenedDoc doc(path);
        GiveEntries(doc.model, entries);
        const unsigned piecesBefore = doc.model.GetPieceTable()->GetPieceCount();
        unsigned cp = atEnd ? doc.model.GetFib()->GetMainTextCount() - 1 : 0;
        state.ResumeTiming();
        for (unsigned k = 0; k < kKeystrokes; ++k)
            Keystroke(doc.model, cp++);
        state.PauseTiming();
        state.counters["pieces_added"] =
            double(doc.model.GetPieceTable()->GetPieceCount() - piecesBefore);
        state.ResumeTiming();
    }
    state.counters["us_per_key"] =
        benchmark::Counter(double(kKeystrokes) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

void BM_WpTextTypingAtEnd(benchmark::State& state) {
    Typing(state, true);
}
void BM_WpTextTypingAtStart(benchmark::State& state) {
    Typing(state, false);
}

/// The loaded document with its entries, nothing typed: the heap the typing adds to.
void BM_WpTextOpenOnly(benchmark::State& state) {
    const std::string path = GeneratedDoc(unsigned(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("soffice could not make the document");
        return;
    }
    for (auto _ : state) {
        OpenedDoc doc(path);
        GiveEntries(doc.model, unsigned(state.range(1)));
    }
}

/// The floor: the characters and 18-byte change records appended with plain VFile writes.
void BM_WpTextTypingFloorVFile(benchmark::State& state) {
    char tmpl[] = "/tmp/ostx-bench-wpfloor-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        std::exit(1);
    const std::string folder = tmpl;
    for (auto _ : state) {
        VFile text, log;
        BenchCheck(text.Init((folder + "/t").c_str()));
        BenchCheck(log.Init((folder + "/l").c_str()));
        BenchCheck(text.Create());
        BenchCheck(log.Create());
        BenchCheck(text.Open(VFile::kReadWrite));
        BenchCheck(log.Open(VFile::kReadWrite));
        uint8_t record[18] = {};
        for (unsigned k = 0; k < kKeystrokes; ++k) {
            BenchCheck(text.WriteUInt16(u'k'));
            put_le32(k, record);
            BenchCheck(log.Write(sizeof record, record));
            BenchCheck(log.FlushBuffer());
        }
        BenchCheck(text.Close());
        BenchCheck(log.Close());
    }
    state.counters["us_per_key"] =
        benchmark::Counter(double(kKeystrokes) * state.iterations() / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

/// Adding one to N u32s in memory: what moving N entries after the caret costs at least.
void BM_WpTextPeerAddOneToU32s(benchmark::State& state) {
    std::vector<uint32_t> values(size_t(state.range(0)), 7);
    for (auto _ : state) {
        for (auto& v : values)
            v += 1;
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_entry"] =
        benchmark::Counter(double(values.size()) * state.iterations() / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- CP-to-FC lookups ----

/// A piece table of `n` pieces of 1,000 CPs each, alternately 8- and 16-bit, in a table stream
/// of its own.
struct PieceTableDoc {
    explicit PieceTableDoc(unsigned n) : block(wdFIB::kBlockSize, 0) {
        char tmpl[] = "/tmp/ostx-bench-wppieces-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            std::exit(1);
        folder = tmpl;
        std::vector<uint8_t> clx(1 + 4 + 4 * (n + 1) + 8 * n);
        clx[0] = 2;
        put_le32(4 + 12 * n, &clx[1]);
        for (unsigned i = 0; i <= n; ++i)
            put_le32(i * kPieceLength, &clx[5 + 4 * i]);
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t fc = i % 2 ? (i * 2048u << 1) | DPieceTable::kCompressed : i * 2048u;
            put_le32(fc, &clx[5 + 4 * (n + 1) + 8 * i + 2]);
        }
        put_le16(0xA5EC, block.data());
        put_le16(93, block.data() + 152);
        put_le32(0, block.data() + wdFIB::kPairsOffset + IFib::kClx * 8);
        put_le32(uint32_t(clx.size()), block.data() + wdFIB::kPairsOffset + IFib::kClx * 8 + 4);
        BenchCheck(wd.Init(block.data(), unsigned(block.size())));
        BenchCheck(fib.Read(&wd, 0));
        table = new DStream();
        BenchCheck(table->GetFile()->Init((folder + "/table").c_str()));
        BenchCheck(table->GetFile()->Create());
        BenchCheck(table->GetFile()->Open(VFile::kReadWrite));
        BenchCheck(table->GetFile()->Write(unsigned(clx.size()), clx.data()));
        DataLoadParams params;
        params.fib = &fib;
        params.tableStream = table;
        BenchCheck(pieces.Load(&params, n * 2048u + 4096u), "load pieces");
    }
    ~PieceTableDoc() {
        table->ReleaseStream();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static constexpr unsigned kPieceLength = 1000;

    std::string folder;
    std::vector<uint8_t> block;
    DPointerStream wd;
    DFib fib;
    DStream* table = nullptr;
    DPieceTable pieces;
};

constexpr unsigned kLookups = 1000000;

void BM_WpPiecesCp2FcInOrder(benchmark::State& state) {
    PieceTableDoc doc(unsigned(state.range(0)));
    const unsigned total = unsigned(state.range(0)) * PieceTableDoc::kPieceLength;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (unsigned k = 0; k < kLookups; ++k) {
            unsigned fc = 0;
            BenchCheck(doc.pieces.CP2FC(k % total, &fc));
            sum += fc;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups_per_s"] =
        benchmark::Counter(double(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
}

std::vector<unsigned> RandomCps(unsigned total) {
    std::mt19937 random(7);
    std::vector<unsigned> cps(kLookups);
    for (auto& cp : cps)
        cp = random() % total;
    return cps;
}

void BM_WpPiecesCp2FcRandom(benchmark::State& state) {
    PieceTableDoc doc(unsigned(state.range(0)));
    const auto cps = RandomCps(unsigned(state.range(0)) * PieceTableDoc::kPieceLength);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (unsigned cp : cps) {
            unsigned fc = 0;
            BenchCheck(doc.pieces.CP2FC(cp, &fc));
            sum += fc;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups_per_s"] =
        benchmark::Counter(double(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
}

/// The peer: std::lower_bound over the same CPs in memory.
void BM_WpPiecesPeerLowerBoundRandom(benchmark::State& state) {
    const unsigned n = unsigned(state.range(0));
    std::vector<unsigned> starts(n + 1);
    for (unsigned i = 0; i <= n; ++i)
        starts[i] = i * PieceTableDoc::kPieceLength;
    const auto cps = RandomCps(n * PieceTableDoc::kPieceLength);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (unsigned cp : cps)
            sum += size_t(std::upper_bound(starts.begin(), starts.end(), cp) - starts.begin());
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups_per_s"] =
        benchmark::Counter(double(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_WpTextOpenOnly)
    ->Args({1, 1000})
    ->Args({5, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WpTextTypingAtEnd)
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({5, 1000})
    ->Args({5, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WpTextTypingAtStart)
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({5, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WpTextTypingFloorVFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpTextPeerAddOneToU32s)->Arg(1000)->Arg(10000);
BENCHMARK(BM_WpPiecesCp2FcInOrder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpPiecesCp2FcRandom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpPiecesPeerLowerBoundRandom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
