// Find, replace-all and the word count on long.doc and its tenth, laid out at 1024 pixels as a
// screen shows them, through the module interface:
// - BM_WpFindAbsent: a word that does not occur, searched through the whole document as the
//   screen's find bar does (to the end, then the wrap); beside it in the same run
//   BM_WpFindAbsentInMemory, the same search over the same text already in memory (the floor).
//   Aims: linear in length, well under 100 ms for long.doc.
// - BM_WpReplaceAll: a frequent word replaced to completion, with the update commands it brings;
//   BM_WpReplaceAllUndo: its one undo. Aims: linear in the number of hits, memory flat (the
//   history lives in the change files).
// - BM_DocxReplaceAll: every "eel" of replace-H.docx (H/10 paragraphs of ten hits, made by
//   gen_numbered_docx.py) replaced through the model, at 1,000, 10,000 and 50,000 hits; beside it
//   BM_DocxReplaceAllFloor, a replace-all of a word the same document lacks (its text read once),
//   and BM_DocxReplaceOne, one replacement (the selected hit replaced and the next one found) in
//   the same document. Aims: the time per hit flat across H, a few microseconds, near one
//   replacement's own; 50,000 hits under a second.
// - BM_WpWordCount: the word count of the main text, checked against `wc -w` of the text the
//   document was made from (gen_long_doc.py --text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/wordproc/pagewell-document-view-controller.h"
#include "bench-memory.h"
#include "core/vstring.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wp-bench-env.h"

namespace {

using wpbench::DocPath;
using wpbench::Utf16;

constexpr uint32_t kScreenProcedure = 3;
constexpr uint32_t kMainTextOnly = 16;
constexpr char kAbsent[] = "quixotry";
/// Among the commonest words of the generator's list.
constexpr char kFrequent[] = "harbour";

wpbench::ScratchEnv& Env() {
    static wpbench::ScratchEnv env("find", "engine", false);
    return env;
}

/// The document open and laid out at 1024 pixels; the update commands counted.
struct Screen : wpbench::LaidOutDocument {
    uint64_t commands = 0;

    bool Open(benchmark::State& state, int64_t percent) {
        return LaidOutDocument::Open(state, DocPath(percent), Env(), true,
                                     reinterpret_cast<pgw_callback_function>(&OnCommands), this);
    }
    void SetUp(const char* find, const char* replace) {
        BenchCheck(pgw_file_set_selection(engine, kPgwViewMain, 0, 0), "caret");
        BenchCheck(pgw_file_end_find_replace(engine), "end find");
        BenchCheck(
            pgw_file_initialize_find_replace(engine, pgw_find_procedure_flags(kScreenProcedure), 0),
            "initialise find");
        const auto f = Utf16(find);
        const auto r = replace ? Utf16(replace) : std::vector<uint16_t>{};
        BenchCheck(pgw_file_set_find_replace_parameters(engine, f.data(),
                                                        replace ? r.data() : nullptr,
                                                        pgw_find_replace_flags(kMainTextOnly)),
                   "find parameters");
    }
    uint32_t ReplaceAll() {
        uint32_t count = 0;
        pgw_find_status status = kPgwFindFound;
        for (int step = 0; step < 4 && status != kPgwFindAllSearched; ++step)
            BenchCheck(pgw_file_do_replace_all(engine, &status, &count), "replace-all");
        return count;
    }
    static void OnCommands(pgw_pagination*, const pgw_update_command*, uint32_t count,
                           const void* context) {
        static_cast<Screen*>(const_cast<void*>(context))->commands += count;
    }
};

/// The document laid out twice as the word screen does on a 320 x 480 phone at its default
/// resolution: portrait (320 pixels wide) and landscape (480). The update commands counted.
struct PhoneScreen : wpbench::LaidOutDocument {
    pgw_pagination* layouts[2] = {nullptr, nullptr};
    uint64_t commands = 0;

    bool Open(benchmark::State& state, const std::string& path) {
        if (!LaidOutDocument::Open(state, path, Env(), false,
                                   reinterpret_cast<pgw_callback_function>(&OnCommands), this))
            return false;
        for (int i = 0; i < 2; ++i) {
            pgw_pagination_settings settings = wordscreen::PaginationSettingsFor(
                SizeF{320, 480}, 1.0, false, wordscreen::kPagewellDefaultDpi, i == 0);
            BenchCheck(pgw_file_initialize_word_wrap_pagination(
                           engine, &settings, wordscreen::kLayoutChunkCharacters, &layouts[i]),
                       "pagination");
            ResultCode rc = kResultOk;
            uint32_t percentDone = 0;
            while ((rc = pgw_pagination_process_chunk(layouts[i], &percentDone)) == kResultOk) {
            }
            if (rc != kErrPgwPaginationComplete)
                BenchCheck(rc, "layout");
        }
        return true;
    }
    ~PhoneScreen() {
        for (pgw_pagination*& layout : layouts)
            if (layout)
                (void)pgw_release_pagination(&layout);
    }
    static void OnCommands(pgw_pagination*, const pgw_update_command*, uint32_t count,
                           const void* context) {
        static_cast<PhoneScreen*>(const_cast<void*>(context))->commands += count;
    }
};

/// The main text as UTF-16 units.
std::u16string MainText(pgw_file* engine) {
    IModel* model = PgwFileModel(engine);
    uint32_t start = 0, end = 0;
    BenchCheck(model->GetDomainRange(kDomainMain, &start, &end), "story range");
    VString text;
    BenchCheck(model->GetText(kDomainMain, 0, end - start, &text), "text");
    BenchCheck(text.Convert(VString::kEncodeUTF16LE), "text as UTF-16");
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetWideStringPointer()),
                          text.GetNumChars());
}

void BM_WpFindAbsent(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    for (auto _ : state) {
        screen.SetUp(kAbsent, nullptr);
        pgw_find_status status = kPgwFindFound;
        for (int step = 0; step < 4 && status != kPgwFindAllSearched; ++step)
            BenchCheck(pgw_file_find_next(screen.engine, &status), "find next");
        if (status != kPgwFindAllSearched)
            BenchCheck(1, "the whole document searched");
    }
    state.counters["chars"] = double(MainText(screen.engine).size());
    ReportPeakRss(state);
}

/// The floor: the same case-ignoring search over the text in memory.
void BM_WpFindAbsentInMemory(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    const std::u16string text = MainText(screen.engine);
    std::u16string pattern;
    for (const char* p = kAbsent; *p; ++p)
        pattern.push_back(char16_t(VString::FoldUnit(uint16_t(*p))));
    for (auto _ : state) {
        size_t found = std::u16string::npos;
        for (size_t i = 0; i + pattern.size() <= text.size() && found == std::u16string::npos;
             ++i) {
            size_t k = 0;
            while (k < pattern.size() &&
                   char16_t(VString::FoldUnit(uint16_t(text[i + k]))) == pattern[k])
                ++k;
            if (k == pattern.size())
                found = i;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["chars"] = double(text.size());
    ReportPeakRss(state);
}

/// Replace-all to completion (timed), then its undo (untimed). Measured once per open document:
/// after the undo of a replace-all of many hits the character-property pages no longer take
/// text appended to the text stream (kErrNoRoom), so a second round would fail.
void BM_WpReplaceAll(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    uint32_t hits = 0;
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        screen.SetUp(kFrequent, "HARBOURS");
        screen.commands = 0;
        hits = screen.ReplaceAll();
        state.PauseTiming();
        state.counters["commands"] = double(screen.commands);
        BenchCheck(pgw_file_end_find_replace(screen.engine), "end find");
        BenchCheck(pgw_file_undo(screen.engine), "undo");
        state.ResumeTiming();
    }
    state.counters["hits"] = hits;
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// BM_WpReplaceAll's steps on the phone screen's two layouts, .doc or .docx; once per open
/// document as there.
void BM_WpReplaceAllPhoneLayouts(benchmark::State& state) {
    PhoneScreen screen;
    const std::string path =
        state.range(1) ? wpbench::DocxPath(state.range(0)) : DocPath(state.range(0));
    if (!screen.Open(state, path))
        return;
    uint32_t hits = 0;
    const int64_t rssBefore = PeakRssBytes();
    for (auto _ : state) {
        BenchCheck(pgw_file_set_selection(screen.engine, kPgwViewMain, 0, 0), "caret");
        BenchCheck(pgw_file_end_find_replace(screen.engine), "end find");
        BenchCheck(pgw_file_initialize_find_replace(screen.engine,
                                                    pgw_find_procedure_flags(kScreenProcedure), 0),
                   "initialise find");
        const auto f = Utf16(kFrequent);
        const auto r = Utf16("HARBOURS");
        BenchCheck(pgw_file_set_find_replace_parameters(screen.engine, f.data(), r.data(),
                                                        pgw_find_replace_flags(kMainTextOnly)),
                   "find parameters");
        screen.commands = 0;
        pgw_find_status status = kPgwFindFound;
        hits = 0;
        for (int step = 0; step < 4 && status != kPgwFindAllSearched; ++step)
            BenchCheck(pgw_file_do_replace_all(screen.engine, &status, &hits), "replace-all");
        state.PauseTiming();
        state.counters["commands"] = double(screen.commands);
        BenchCheck(pgw_file_end_find_replace(screen.engine), "end find");
        BenchCheck(pgw_file_undo(screen.engine), "undo");
        state.ResumeTiming();
    }
    state.counters["hits"] = hits;
    state.counters["rss_growth_MiB"] = double(PeakRssBytes() - rssBefore) / (1 << 20);
    ReportPeakRss(state);
}

/// The one undo of a whole replace-all (timed); the replace-all itself untimed.
void BM_WpReplaceAllUndo(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    uint32_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen.SetUp(kFrequent, "HARBOURS");
        hits = screen.ReplaceAll();
        BenchCheck(pgw_file_end_find_replace(screen.engine), "end find");
        state.ResumeTiming();
        BenchCheck(pgw_file_undo(screen.engine), "undo");
    }
    state.counters["hits"] = hits;
    ReportPeakRss(state);
}

/// `wc -w` of the first `paragraphs` paragraphs of the generated text.
long GeneratedWords(int64_t paragraphs) {
    const std::string text = Env().folder() + "-words.txt";
    const std::string command = "/usr/bin/python3 " OSTX_BENCH_SOURCE_DIR
                                "/gen_long_doc.py --text " +
                                std::to_string(paragraphs) + " " + text + " && wc -w < " + text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long words = -1;
    if (std::fscanf(pipe, "%ld", &words) != 1)
        words = -1;
    ::pclose(pipe);
    std::remove(text.c_str());
    return words;
}

void BM_WpWordCount(benchmark::State& state) {
    Screen screen;
    if (!screen.Open(state, state.range(0)))
        return;
    uint32_t words = 0, characters = 0, withSpaces = 0, paragraphs = 0;
    for (auto _ : state)
        BenchCheck(
            pgw_file_word_count(screen.engine, &words, &characters, &withSpaces, &paragraphs),
            "word count");
    const int64_t generated = state.range(0) == 10 ? 642 : 6420;
    const long expected = GeneratedWords(generated);
    state.counters["words"] = words;
    state.counters["wc_words"] = double(expected);
    if (expected != long(words))
        state.SkipWithError("the word count differs from wc -w of the generated text");
    ReportPeakRss(state);
}

/// Replace-all of `find` over replace-H.docx through the model, the document opened afresh
/// (untimed) for each run.
void DocxReplaceAll(benchmark::State& state, const char* find) {
    const std::string path = std::string(OSTX_BENCH_BUILD_DIR) + "/wp/replace-" +
                             std::to_string(state.range(0)) + ".docx";
    VString findText, replaceText;
    BenchCheck(findText.SetString(find, unsigned(std::strlen(find)), VString::kEncodeUTF8),
               "find text");
    BenchCheck(replaceText.SetString("fish", 4, VString::kEncodeUTF8), "replacement");
    uint32_t replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wpbench::OpenDocument doc;
        if (!doc.Open(state, path, Env()))
            return;
        IModel* model = PgwFileModel(doc.engine);
        state.ResumeTiming();
        pgw_find_status status = kPgwFindFound;
        replaced = 0;
        // The model's call says the whole document was searched with kPgwFindNothingMore: a
        // further call would start another replace-all over the whole text.
        for (int step = 0;
             step < 4 && status != kPgwFindAllSearched && status != kPgwFindNothingMore; ++step) {
            uint32_t count = 0;
            BenchCheck(
                model->ReplaceAll(&findText, &replaceText, kMainTextOnly, nullptr, &status, &count),
                "replace-all");
            replaced += count;
        }
        state.PauseTiming();
        (void)model->EndFindReplace();
        state.ResumeTiming();
    }
    state.counters["hits"] = double(replaced);
    state.counters["us_per_hit"] = benchmark::Counter(
        double(state.range(0)) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ReportPeakRss(state);
}

void BM_DocxReplaceAll(benchmark::State& state) {
    DocxReplaceAll(state, "eel");
}

/// One replacement at a time in replace-H.docx, opened once: each iteration replaces the hit the
/// last one found and finds the next, as the find bar's Replace does.
void BM_DocxReplaceOne(benchmark::State& state) {
    const std::string path = std::string(OSTX_BENCH_BUILD_DIR) + "/wp/replace-" +
                             std::to_string(state.range(0)) + ".docx";
    VString findText, replaceText;
    BenchCheck(findText.SetString("eel", 3, VString::kEncodeUTF8), "find text");
    BenchCheck(replaceText.SetString("fish", 4, VString::kEncodeUTF8), "replacement");
    wpbench::OpenDocument doc;
    if (!doc.Open(state, path, Env()))
        return;
    IModel* model = PgwFileModel(doc.engine);
    pgw_find_status status = kPgwFindFound;
    BenchCheck(model->Find(&findText, kMainTextOnly, nullptr, &status), "find");
    uint64_t replaced = 0;
    for (auto _ : state) {
        if (status != kPgwFindFound) {
            state.SkipWithError("no hit left to replace");
            break;
        }
        BenchCheck(model->Replace(&findText, &replaceText, kMainTextOnly, nullptr, &status),
                   "replace");
        ++replaced;
    }
    (void)model->EndFindReplace();
    state.counters["replaced"] = double(replaced);
    ReportPeakRss(state);
}
void BM_DocxReplaceAllFloor(benchmark::State& state) {
    DocxReplaceAll(state, kAbsent);
}

} // namespace

BENCHMARK(BM_DocxReplaceAll)
    ->ArgName("hits")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxReplaceAllFloor)
    ->ArgName("hits")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
// At most as many replacements as the document has hits.
BENCHMARK(BM_DocxReplaceOne)
    ->ArgName("hits")
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WpFindAbsent)->ArgName("percent")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpFindAbsentInMemory)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
// One round each: a second replace-all after the undo of a first is refused by the store today
// (see BM_WpReplaceAll).
BENCHMARK(BM_WpReplaceAll)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpReplaceAllPhoneLayouts)
    ->ArgNames({"percent", "docx"})
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpReplaceAllUndo)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WpWordCount)
    ->ArgName("percent")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
