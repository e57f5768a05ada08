// Formatting lookups of the .docx styles and numbering parts as layout makes them: for each of
// 100,000 paragraphs its style's paragraph and character properties and its list level's
// definition and properties. Generated parts of 100 and 2,000 styles (chains up to five deep)
// with 10 and 1,000 lists; once cycling over a few styles and lists (cache hits) and once over
// all of them (misses). The floor, in the same run: core's tokenizer reading the same style and
// level elements from memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/stream.h"
#include "wp-bench-env.h"

namespace {

// Both benchmarks loop this many times per iteration and PerParagraph multiplies by it, so the
// per-paragraph figure holds only while all three use the same constant.
constexpr int kParagraphs = 100000;
// Every fifth style is a root and each of the others is based on the style just before it. Style7
// is based on Style6, which is based on Style5, and 5 % 5 == 0 ends the chain there.
constexpr int kChainDepth = 5;

/// A generated part and the byte ranges of its elements.
struct Generated {
    // The whole text of the styles part. The ranges in `chains` are byte offsets into it, end
    // exclusive, so it must not be changed once they are taken.
    std::string styles;
    std::string numbering;
    /// Per style: the ranges of its element and its bases' (the chain), self first.
    std::vector<std::vector<std::pair<size_t, size_t>>> chains;
    /// Per list: the range of its abstract numbering's level elements by level, and of its
    /// instance.
    std::vector<std::vector<std::pair<size_t, size_t>>> levels;
    // Indexed by list from 0, while the numId inside the element is one higher.
    std::vector<std::pair<size_t, size_t>> instances;
};

// Builds both parts as text and notes the offsets of each element as it is appended. The text only
// grows at its end, so offsets taken early stay valid. The same arguments give the same bytes,
// which lets the lookups and the floor work on identical elements.
Generated Generate(int styleCount, int listCount) {
    Generated g;
    g.styles = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "
               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
               "<w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\" "
               "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    // One range per style in index order, so that a later style can look up its bases when its
    // chain is put together.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (int i = 0; i < styleCount; ++i) {
        const std::string id = "Style" + std::to_string(i);
        // Styles 6, 13, 20 and so on are character styles, and these get no paragraph properties
        // below.
        const bool character = i % 7 == 6;
        const size_t start = g.styles.size();
        g.styles += std::string("<w:style w:type=\"") + (character ? "character" : "paragraph") +
                    "\" w:customStyle=\"1\" w:styleId=\"" + id + "\"><w:name w:val=\"Style " +
                    std::to_string(i) + "\"/>";
        if (i % kChainDepth != 0)
            g.styles += "<w:basedOn w:val=\"Style" + std::to_string(i - 1) + "\"/>";
        g.styles += "<w:uiPriority w:val=\"" + std::to_string(i % 50) + "\"/><w:qFormat/>";
        if (!character)
            g.styles += "<w:pPr><w:keepNext/><w:spacing w:before=\"" + std::to_string(i % 400) +
                        "\" w:after=\"120\"/><w:ind w:left=\"" + std::to_string(i % 1440) +
                        "\" w:hanging=\"360\"/><w:jc w:val=\"both\"/></w:pPr>";
        g.styles += "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/>" +
                    std::string(i % 2 ? "<w:b/>" : "<w:i/>") +
                    "<w:color w:val=\"1F3864\"/><w:sz w:val=\"" + std::to_string(20 + i % 20) +
                    "\"/></w:rPr></w:style>";
        // Taken after the closing tag is appended, so the range covers the complete element.
        ranges.emplace_back(start, g.styles.size());
        std::vector<std::pair<size_t, size_t>> chain;
        // Walks down from the style to its root, which is self first. For i = 7 it pushes 7, 6 and
        // 5 and stops; index 0 is a root too, so k never goes negative.
        for (int k = i;; --k) {
            chain.push_back(ranges[size_t(k)]);
            if (k % kChainDepth == 0)
                break;
        }
        g.chains.push_back(chain);
    }
    g.styles += "</w:styles>";

    g.numbering = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering "
                  "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    static const char* const kFormats[] = {"decimal", "lowerLetter", "lowerRoman"};
    for (int l = 0; l < listCount; ++l) {
        g.numbering += "<w:abstractNum w:abstractNumId=\"" + std::to_string(l) +
                       "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        std::vector<std::pair<size_t, size_t>> levels;
        // Nine levels, numbered from 0 in w:ilvl but from 1 in the level text: level 0 shows "%1."
        // and is indented by 720, level 8 shows "%9." and is indented by 6480.
        for (int v = 0; v < 9; ++v) {
            const size_t start = g.numbering.size();
            g.numbering += "<w:lvl w:ilvl=\"" + std::to_string(v) + "\"><w:start w:val=\"1\"/>" +
                           "<w:numFmt w:val=\"" + kFormats[v % 3] + "\"/><w:lvlText w:val=\"%" +
                           std::to_string(v + 1) + ".\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind " +
                           "w:left=\"" + std::to_string(720 * (v + 1)) +
                           "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
            levels.emplace_back(start, g.numbering.size());
        }
        g.numbering += "</w:abstractNum>";
        g.levels.push_back(levels);
    }
    // A second loop, because the numbering schema wants all w:abstractNum elements ahead of the
    // first w:num.
    for (int l = 0; l < listCount; ++l) {
        const size_t start = g.numbering.size();
        // Ids start at 1 since a numId of 0 stands for no numbering in WordprocessingML. List 0
        // therefore has numId 1 and points at abstract numbering 0.
        g.numbering += "<w:num w:numId=\"" + std::to_string(l + 1) +
                       "\"><w:abstractNumId w:val=\"" + std::to_string(l) + "\"/></w:num>";
        g.instances.emplace_back(start, g.numbering.size());
    }
    g.numbering += "</w:numbering>";
    return g;
}

// Places working files by plain name in one folder, which must already exist; nothing here creates
// it.
class FolderExtender : public IPlatformExtender {
public:
    explicit FolderExtender(std::string folder) : m_folder(std::move(folder)) {}
    ResultCode InitWorkingFile(VFile* file, const char* name) override {
        return file->Init((m_folder + "/" + name).c_str());
    }
    bool DoReuseWorkingFiles() override { return false; }

private:
    std::string m_folder;
};

// Writes the bytes to a new working file and hands back the stream that holds it open. The caller
// owns the stream and gives it up with ReleaseStream.
DStream* MakeStream(FolderExtender* extender, const std::string& name, const std::string& bytes) {
    auto* stream = new DStream;
    VFile* f = stream->GetFile();
    BenchCheck(extender->InitWorkingFile(f, name.c_str()), "working file");
    BenchCheck(f->Create(), "working file");
    BenchCheck(f->Open(VFile::kReadWrite), "working file");
    BenchCheck(f->Write(unsigned(bytes.size()), bytes.data()), "working file");
    return stream;
}

// Both sets are generated on the first call and kept for the life of the process, outside the
// timed loops. Only the style count selects a set, so the size pairs in Sizes must match the two
// calls here.
const Generated& Parts(int styles, int lists) {
    static const Generated small = Generate(100, 10);
    static const Generated large = Generate(2000, 1000);
    (void)lists;
    return styles <= 100 ? small : large;
}

/// Seconds per paragraph (shown with SI prefixes: "1.2u" is 1.2 microseconds).
void PerParagraph(benchmark::State& state) {
    // The rate is paragraphs divided by seconds, and kInvert turns it over. Ten iterations taking
    // 2 s are 1,000,000 paragraphs, 500,000 per second, shown as 2u.
    state.counters["per_paragraph"] =
        benchmark::Counter(double(kParagraphs) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Which style, list and level paragraph p asks for.
struct Pick {
    // All three count from 0; the lookup adds 1 to the list to get its numId.
    int style, list, level;
};
Pick PickFor(int p, int styles, int lists, bool hits) {
    if (hits)
        return {p % 4, p % 2, p % 3}; // 4 styles, 6 list levels: all within the caches
    // 7919 is prime and shares no factor with 100 or 2,000, so every style is asked for once
    // before one repeats, and neighbours lie far apart: with 2,000 styles p = 1 gives 1919 and p =
    // 2 gives 1838. The level moves on only after a full round of the lists, so with 1,000 lists p
    // = 1000 asks for list 0, level 1.
    return {int((int64_t(p) * 7919) % styles), p % lists, (p / lists) % 9};
}

// args: styles, lists, hits (1) or misses (0).
void BM_DocxStyleLookups(benchmark::State& state) {
    const int styles = int(state.range(0));
    const int lists = int(state.range(1));
    const bool hits = state.range(2) != 0;
    static wpbench::ScratchEnv env("docx-styles", "parts", true);
    const Generated& g = Parts(styles, lists);
    // The library may call this function several times, for each set of arguments and while it
    // settles the iteration count. The number keeps the working files of each call apart in the
    // shared folder.
    static int run = 0;
    const std::string prefix = std::to_string(++run);
    FolderExtender extender(env.folder());
    DStream* stylesStream = MakeStream(&extender, prefix + "styles.zuv", g.styles);
    DStream* numbersStream = MakeStream(&extender, prefix + "nums.zuv", g.numbering);
    std::vector<char> namePrefix(prefix.begin(), prefix.end());
    // The range copied from the string leaves out its terminator, so it is added by hand.
    namePrefix.push_back('\0');
    {
        // The parts live in this inner block so that they are destroyed before the streams they
        // were loaded from are released.
        XmlDataLoadParams sp, np;
        for (auto* p : {&sp, &np}) {
            p->base.platformExtender = &extender;
            p->base.namePrefix = namePrefix.data();
            p->base.createFiles = true;
        }
        sp.base.tableStream = stylesStream;
        np.base.tableStream = numbersStream;
        DXmlStylesPart stylesPart;
        DXmlNumbersPart numbersPart;
        // The styles part comes first because the numbering part's Load is given a pointer to it.
        BenchCheck(stylesPart.Load(&sp, nullptr), "loading the styles part");
        BenchCheck(numbersPart.Load(&np, &stylesPart, nullptr), "loading the numbering part");
        // Confirms that the parts hold the counts the picks are drawn from, so that no index runs
        // past them.
        if (int(stylesPart.GetStyleCount()) != styles || int(numbersPart.GetListCount()) != lists)
            BenchCheck(1, "the generated parts");
        for (auto _ : state) {
            for (int p = 0; p < kParagraphs; ++p) {
                const Pick pick = PickFor(p, styles, lists, hits);
                // Each paragraph starts again from fresh copies of the defaults, since the calls
                // below write into them. The style goes on before the list level, so the level's
                // formatting is laid over the style's.
                wdSmallPAP pap = stylesPart.GetDefaultPap();
                wdSmallCHP chp = stylesPart.GetDefaultChp();
                BenchCheck(stylesPart.ApplyStyle(unsigned(pick.style), &pap, &chp), "a style");
                const uint16_t* text = nullptr;
                uint16_t length = 0;
                wdLVLF lvlf;
                const unsigned numId = unsigned(pick.list + 1);
                BenchCheck(numbersPart.GetNumberDefinition(numId, unsigned(pick.level), &text,
                                                           &length, &lvlf, nullptr),
                           "a list level");
                BenchCheck(numbersPart.ApplyNumberParaFormat(numId, unsigned(pick.level), &pap),
                           "a list level");
                BenchCheck(numbersPart.ApplyNumberCharFormat(numId, unsigned(pick.level), &chp),
                           "a list level");
                // Keeps the compiler from dropping lookups whose results are otherwise unread.
                benchmark::DoNotOptimize(pap);
                benchmark::DoNotOptimize(chp);
            }
        }
        (void)numbersPart.UnLoad(true);
        (void)stylesPart.UnLoad(true);
    }
    stylesStream->ReleaseStream();
    numbersStream->ReleaseStream();
    PerParagraph(state);
}

// The floor: the tokenizer over the same elements in memory (the style's chain, the list's
// level and its instance), every item read, per paragraph.
void BM_DocxStyleLookupsFloor(benchmark::State& state) {
    const int styles = int(state.range(0));
    const int lists = int(state.range(1));
    const bool hits = state.range(2) != 0;
    const Generated& g = Parts(styles, lists);
    // One tokenizer serves all reads and is reset for each element, which keeps its construction
    // out of the measured loop.
    DXMLTokenizer tokenizer;
    auto read = [&tokenizer](const std::string& text, std::pair<size_t, size_t> range) {
        // The source covers just one element's bytes, without copying them, and has to stay alive
        // until the loop below has finished reading.
        XMLMemorySource source{text.data() + range.first, range.second - range.first, 0};
        (void)tokenizer.Reset(XMLMemoryRead, &source);
        DXMLTokenizerItem item;
        unsigned items = 0;
        // Any result other than kXMLOk ends the loop, the end of the input included.
        while (tokenizer.ParseItem(&item) == kXMLOk)
            ++items;
        benchmark::DoNotOptimize(items);
    };
    for (auto _ : state) {
        for (int p = 0; p < kParagraphs; ++p) {
            const Pick pick = PickFor(p, styles, lists, hits);
            // Reads the style and every base it inherits from, so Style7 costs three elements and
            // a root style one.
            for (const auto& range : g.chains[size_t(pick.style)])
                read(g.styles, range);
            read(g.numbering, g.levels[size_t(pick.list)][size_t(pick.level)]);
            read(g.numbering, g.instances[size_t(pick.list)]);
        }
    }
    PerParagraph(state);
}

// Gives both benchmarks the same four rows, hits first, so each lookup row has a floor row to be
// compared with. The order of the values is the order in which range(0) to range(2) are read.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int hits : {1, 0}) {
        b->Args({100, 10, hits});
        b->Args({2000, 1000, hits});
    }
    b->ArgNames({"styles", "lists", "hits"});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_DocxStyleLookups)->Apply(Sizes);
BENCHMARK(BM_DocxStyleLookupsFloor)->Apply(Sizes);
