// The shape trees of a .pptx of three sizes (deck-50.pptx, deck-500.pptx, deck-1000.pptx: made
// by gen_deck.py in the build tree, `ninja slides_bench_decks`): every slide, layout and master
// part parsed through a read-only part stream, then every shape's drawing properties and the
// background read with the deck's theme; beside core's ZIP reader inflating the same entries
// (the floor). No tree is built, so the heap peak should stay near the floor's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace bench_pptx_parts {

namespace bos = Brommel_Ostrane_Stagewell;

std::string DeckPath(int64_t slides) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".pptx";
}

/// The deck's package, open for the whole benchmark.
struct Deck {
    // The archive reads through callbacks, which reach the package through context and file, so
    // these members have to live as long as the archive does. The destructor's body closes the
    // archive before any member is destroyed, which keeps that order.
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    UnzipArchive* archive = nullptr;
    /// {part name, kind} of every slide, layout and master part.
    std::vector<std::pair<std::string, uint32_t>> parts;

    // A constructor has no result to return, so a failure shows only in the state it leaves: a
    // null archive or an empty list of parts. Found tests both before a benchmark starts its loop.
    explicit Deck(const std::string& path) {
        if (file.Init(path.c_str()) != kResultOk)
            return;
        // The callbacks are filled in here and used by the open on the next line, so the two calls
        // cannot be swapped.
        bos::InitZipInfo(&file, &context, &callbacks);
        archive = unzOpen2(kZipVFileName, &callbacks);
        if (!archive)
            return;
        for (int rc = unzGoToFirstFile(archive); rc == ZipOk; rc = unzGoToNextFile(archive)) {
            char name[512];
            if (unzGetCurrentFileInfo(archive, nullptr, name, sizeof name, nullptr, 0, nullptr,
                                      0) != ZipOk)
                break;
            const std::string n = name;
            // True for an .xml entry lying directly in the folder. For "ppt/slides/" the search
            // for another slash starts at index 11, so "ppt/slides/slide1.xml" passes and
            // "ppt/slides/_rels/slide1.xml.rels" does not. The size test comes before the last
            // comparison because n.size() - 4 would wrap around for a shorter name.
            const auto in = [&](const char* folder) {
                const size_t f = std::strlen(folder);
                return n.compare(0, f, folder) == 0 && n.find('/', f) == std::string::npos &&
                       n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0;
            };
            if (in("ppt/slides/"))
                parts.push_back({n, bos::DXmlSlidePart::kSlide});
            else if (in("ppt/slideLayouts/"))
                parts.push_back({n, bos::DXmlSlidePart::kLayout});
            else if (in("ppt/slideMasters/"))
                parts.push_back({n, bos::DXmlSlidePart::kMaster});
        }
        // Lookups by name, as the package model makes them: a binary search, not a walk.
        if (unzEnableOptimizedFileLookup(archive) != ZipOk)
            parts.clear();
    }
    ~Deck() {
        if (archive)
            unzClose(archive);
    }
};

bool Found(benchmark::State& state, const Deck& deck, const std::string& path) {
    if (deck.archive && !deck.parts.empty())
        return true;
    state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
    return false;
}

ResultCode ReadPart(Deck& deck, const std::string& name, uint32_t kind, bos::DXmlThemePart* theme,
                    bos::DXmlFontTable* fonts, bos::DXmlPicTable* pictures, unsigned* shapes) {
    // The stream is given up through ReleaseStream on both the good and the failing path, and is
    // never deleted directly.
    auto* stream = new bos::DXmlReadOnlyStream;
    ResultCode rc = stream->Init(nullptr, deck.archive, &deck.file, name.c_str());
    if (rc == kResultOk) {
        // The part lives inside this block so that it is destroyed before its stream is released
        // below.
        bos::DXmlSlidePart part;
        bos::XmlDataLoadParams params;
        params.base.stream = stream;
        params.partName = name.c_str();
        rc = part.Load(&params, nullptr, fonts, pictures, kind);
        if (rc == kResultOk)
            rc = part.Parse();
        part.SetTheme(theme);
        const uint32_t count = part.GetShapeCount();
        // Shapes are visited by their order field, not by their index in the part. With three
        // shapes whose orders are 2, 0 and 1, the slots end up holding the second, third and first
        // shape. A slot nobody claims stays null and is passed over, and an order of count or more
        // is left out.
        std::vector<bos::DXmlShape*> byOrder(count, nullptr);
        for (uint32_t i = 0; rc == kResultOk && i < count; ++i) {
            bos::DXmlShape* s = part.GetShape(i);
            if (s->order < count)
                byOrder[s->order] = s;
        }
        for (bos::DXmlShape* s : byOrder) {
            if (rc != kResultOk || !s)
                continue;
            // The data starts afresh for each shape, so no property read for one shape carries
            // over to the next.
            bos::ShapeRenderData data{};
            bos::InitializePropSet(data.props);
            rc = part.GetShapeProperties(s, &data);
            ++*shapes;
        }
        bos::ShapeRenderData background{};
        bool filled = false;
        if (rc == kResultOk)
            rc = part.FillBackgroundShapeData(&background, filled);
    }
    stream->ReleaseStream();
    return rc;
}

void BM_PptxParts(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    Deck deck(path);
    if (!Found(state, deck, path))
        return;
    // Declared outside the loop because the counter is reported after it. It is set to zero in
    // each iteration, so the report gives the shapes of one pass, not the sum of all passes.
    unsigned shapes = 0;
    for (auto _ : state) {
        // The tables and the theme are new in each iteration, so a pass gains nothing from fonts
        // or pictures gathered by the one before. Within a pass they are shared by the theme and
        // all the parts, and they outlive every part that is handed a pointer to them.
        bos::DXmlFontTable fonts;
        bos::DXmlPicTable pictures;
        bos::DXmlThemePart theme;
        {
            auto* stream = new bos::DXmlReadOnlyStream;
            BenchCheck(stream->Init(nullptr, deck.archive, &deck.file, "ppt/theme/theme1.xml"),
                       "the theme's stream");
            bos::XmlDataLoadParams params;
            params.base.stream = stream;
            BenchCheck(theme.Load(&params, &fonts, &pictures), "the theme");
            BenchCheck(theme.Parse(), "the theme");
            stream->ReleaseStream();
        }
        shapes = 0;
        for (const auto& [name, kind] : deck.parts)
            BenchCheck(ReadPart(deck, name, kind, &theme, &fonts, &pictures, &shapes),
                       name.c_str());
    }
    state.counters["parts"] = double(deck.parts.size());
    state.counters["shapes"] = double(shapes);
    ReportPeakRss(state);
}
BENCHMARK(BM_PptxParts)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

void BM_PptxPartsFloor(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    Deck deck(path);
    if (!Found(state, deck, path))
        return;
    // One buffer serves every read and is overwritten each time, so the memory held here does not
    // grow with the size of an entry.
    std::vector<char> buffer(64 * 1024);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        // The theme is added by hand because deck.parts does not list it. The floor then inflates
        // the same entries as BM_PptxParts, while the parts counter of both benchmarks leaves the
        // theme out.
        std::vector<std::string> names = {"ppt/theme/theme1.xml"};
        for (const auto& part : deck.parts)
            names.push_back(part.first);
        for (const std::string& name : names) {
            BenchCheck(TranslateMiniZipErrToCoreErr(unzLocateFile(deck.archive, name.c_str(), 2)),
                       name.c_str());
            BenchCheck(TranslateMiniZipErrToCoreErr(unzOpenCurrentFile(deck.archive)),
                       name.c_str());
            for (;;) {
                // A positive result is a byte count, zero is the end of the entry and a negative
                // one is an error. An entry of 150,000 bytes could arrive as 65,536, 65,536 and
                // 18,928 bytes, then zero.
                const int n =
                    unzReadCurrentFile(deck.archive, buffer.data(), uint32_t(buffer.size()));
                // Only a negative result is translated, since a positive one is a length and not a
                // code.
                BenchCheck(n < 0 ? TranslateMiniZipErrToCoreErr(n) : kResultOk, name.c_str());
                if (n <= 0)
                    break;
                bytes += uint64_t(n);
            }
            // The close is checked too, because minizip reports a checksum mismatch here once the
            // whole entry has been read.
            BenchCheck(TranslateMiniZipErrToCoreErr(unzCloseCurrentFile(deck.archive)),
                       name.c_str());
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["parts"] = double(deck.parts.size());
    state.counters["bytes"] = double(bytes);
    ReportPeakRss(state);
}
BENCHMARK(BM_PptxPartsFloor)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_parts
