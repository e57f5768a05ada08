// Text of package slides. BM_PptxFlatten: the outline and the notes of deck-50, deck-500 and
// deck-1000.pptx (gen_deck.py, `ninja slides_bench_decks`) flattened as the views ask for them,
// one flattener per pass reading each slide's part straight from the package; beside it
// BM_PptxFlattenFloor inflates the same entries with core's ZIP reader. BM_PptxTyping: 1,000
// characters typed one at a time at the end of the first shape's run of a slide part of 20 or
// 200 shapes (every offset behind the caret moves with each one); beside it
// BM_PptxTypingTextFloor inserts the same bytes into a plain string.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-text-flattener.h"

namespace bench_pptx_text {

namespace bos = Brommel_Ostrane_Stagewell;

std::string DeckPath(int64_t slides) {
    return std::string(OSTX_BENCH_BUILD_DIR) + "/slides/deck-" + std::to_string(slides) + ".pptx";
}

/// The deck's package, open for the whole benchmark, with its slide and notes parts in show
/// order (slide N of gen_deck.py is ppt/slides/slideN.xml; its notes through its relationships).
struct Deck {
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    UnzipArchive* archive = nullptr;
    // The two lists run in parallel: notes[i] belongs to slides[i], and both grow together in the
    // constructor's loop.
    std::vector<std::string> slides;
    std::vector<std::string> notes; ///< "" for a slide without notes

    // The slide names are built from count without asking the archive whether they exist. A deck
    // with fewer slides is noticed later, when BM_PptxFlatten checks the stream of each slide.
    explicit Deck(const std::string& path, int64_t count) {
        if (file.Init(path.c_str()) != kResultOk)
            return;
        bos::InitZipInfo(&file, &context, &callbacks);
        archive = unzOpen2(kZipVFileName, &callbacks);
        // If either step fails the slides list stays empty, which the benchmarks test before they
        // start. An archive that did open is still closed by the destructor.
        if (!archive || unzEnableOptimizedFileLookup(archive) != ZipOk)
            return;
        for (int64_t i = 1; i <= count; ++i) {
            const std::string slide = "ppt/slides/slide" + std::to_string(i) + ".xml";
            const std::string rels = "ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels";
            auto* stream = new bos::DXmlReadOnlyStream;
            std::string note;
            // A slide without a relationships part fails here and keeps an empty note, as does one
            // whose relationships hold no notes slide. Neither is an error for the deck.
            if (stream->Init(nullptr, archive, &file, rels.c_str()) == kResultOk) {
                bos::DXmlRelationshipPart part;
                bos::XmlDataLoadParams params;
                params.base.stream = stream;
                char* target = nullptr;
                // The folder is the base for relative targets, since the path that comes back is
                // later opened as a part name in the package.
                if (part.Load(&params, "ppt/slides/") == kResultOk &&
                    part.GetRelationshipPathByType("http://schemas.openxmlformats.org/"
                                                   "officeDocument/2006/relationships/notesSlide",
                                                   &target, true) == kResultOk &&
                    target)
                    note = target;
                // The path is handed over to the caller, so it is freed here once copied into
                // note. Freeing null, when nothing was found, does nothing.
                std::free(target);
            }
            stream->ReleaseStream();
            slides.push_back(slide);
            notes.push_back(note);
        }
    }
    ~Deck() {
        if (archive)
            unzClose(archive);
    }
};

void BM_PptxFlatten(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    Deck deck(path, state.range(0));
    if (!deck.archive || deck.slides.empty()) {
        state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
        return;
    }
    // Both totals are overwritten at the end of each pass, so the counters describe a single pass
    // over the deck.
    size_t blocks = 0, notes = 0;
    for (auto _ : state) {
        std::vector<bos::CharacterBlock> outline, noteBlocks;
        // Each flattener is loaded again for one part after another, so what it keeps between
        // parts is reused within a pass and dropped at its end.
        bos::DXmlTextFlattener slides, notesFlattener;
        for (size_t i = 0; i < deck.slides.size(); ++i) {
            auto* stream = new bos::DXmlReadOnlyStream;
            BenchCheck(stream->Init(nullptr, deck.archive, &deck.file, deck.slides[i].c_str()),
                       "a slide's stream");
            // Slide i is given the number 256 + i and the index i, so the third slide gets 258 and
            // 2. The notes loop below passes the same pair for the notes of that slide.
            BenchCheck(slides.Load(uint32_t(256 + i), uint16_t(i), stream, nullptr,
                                   bos::DXmlTextFlattener::kModeSlide),
                       "a slide");
            // The text is flattened while the stream is still held, and the stream is released
            // only afterwards.
            BenchCheck(slides.FlattenText(&outline), "a slide's outline");
            stream->ReleaseStream();
        }
        for (size_t i = 0; i < deck.slides.size(); ++i) {
            if (deck.notes[i].empty()) {
                // A slide without notes has no part to open, but it still goes through the
                // flattener rather than being left out of the notes.
                BenchCheck(notesFlattener.FlattenEmptyNote(&noteBlocks), "an empty note");
                continue;
            }
            auto* stream = new bos::DXmlReadOnlyStream;
            BenchCheck(stream->Init(nullptr, deck.archive, &deck.file, deck.notes[i].c_str()),
                       "a notes part's stream");
            BenchCheck(notesFlattener.Load(uint32_t(256 + i), uint16_t(i), stream, nullptr,
                                           bos::DXmlTextFlattener::kModeNotes),
                       "a notes part");
            BenchCheck(notesFlattener.FlattenText(&noteBlocks), "a notes part's text");
            stream->ReleaseStream();
        }
        blocks = outline.size();
        notes = noteBlocks.size();
        benchmark::DoNotOptimize(outline.data());
    }
    state.counters["blocks"] = double(blocks);
    state.counters["notes"] = double(notes);
    ReportPeakRss(state);
}
BENCHMARK(BM_PptxFlatten)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

/// The floor: the same slide and notes entries inflated, nothing read from them.
void BM_PptxFlattenFloor(benchmark::State& state) {
    const std::string path = DeckPath(state.range(0));
    Deck deck(path, state.range(0));
    if (!deck.archive || deck.slides.empty()) {
        state.SkipWithError(("missing " + path + ": run `ninja slides_bench_decks`").c_str());
        return;
    }
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        size_t total = 0;
        // The list holds pointers, so the vectors of names are not copied in the timed loop.
        for (const std::vector<std::string>* list : {&deck.slides, &deck.notes}) {
            for (const std::string& name : *list) {
                // The order of the tests matters: an empty name stands for a slide without notes
                // and is never looked up, and the open acts on the entry that the lookup has just
                // made current.
                if (name.empty() || unzLocateFile(deck.archive, name.c_str(), 2) != ZipOk ||
                    unzOpenCurrentFile(deck.archive) != ZipOk)
                    continue;
                int n;
                while ((n = unzReadCurrentFile(deck.archive, buffer.data(),
                                               unsigned(buffer.size()))) > 0)
                    total += size_t(n);
                unzCloseCurrentFile(deck.archive);
            }
        }
        benchmark::DoNotOptimize(total);
    }
    ReportPeakRss(state);
}
BENCHMARK(BM_PptxFlattenFloor)
    ->ArgName("slides")
    ->Arg(50)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

/// A shift stream over bytes in memory: the part's working copy.
class MemoryStream : public IZuvShiftStream {
public:
    std::string bytes;
    // Read, Write and Seek move the position. Insert and Delete work at it and leave it where it
    // is, so after an insert it stands before the new bytes.
    unsigned position = 0;

    // The counts are fixed and nothing is freed, because the stream is a local variable of the
    // benchmark and its scope decides how long it lives.
    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        // A read is cut short at the end instead of failing: with 10 bytes, position 8 and a count
        // of 4, it gives 2 bytes and moves to 10. At or beyond the end it gives 0 bytes and still
        // succeeds.
        const unsigned n = position >= bytes.size()
                               ? 0
                               : std::min<unsigned>(count, unsigned(bytes.size()) - position);
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        *read = n;
        return kResultOk;
    }
    ResultCode Write(unsigned count, const void* data, unsigned* written) override {
        // Writing replaces bytes in place and grows the string only for what reaches past its end:
        // with 10 bytes, position 8 and a count of 4, the size becomes 12.
        if (position + count > bytes.size())
            bytes.resize(position + count);
        std::memcpy(&bytes[position], data, count);
        position += count;
        if (written)
            *written = count;
        return kResultOk;
    }
    ResultCode Seek(unsigned target, SeekMode mode) override {
        const int64_t base = mode == kFromStart     ? 0
                             : mode == kFromCurrent ? position
                                                    : int64_t(bytes.size());
        // From the current position or the end, the unsigned target is read as a signed distance:
        // 0xFFFFFFFC means -4, which from the end of 10 bytes leads to 6. From the start it stays
        // unsigned. The 64-bit sum lets a result below zero be seen and refused.
        const int64_t to = base + (mode == kFromStart ? int64_t(target) : int32_t(target));
        if (to < 0)
            return kErrBadArgument;
        // Seeking past the end grows the stream with zero bytes, so a seek never leaves the
        // position outside the contents.
        if (to > int64_t(bytes.size()))
            bytes.resize(size_t(to));
        position = unsigned(to);
        return kResultOk;
    }
    ResultCode Tell(unsigned* at) override {
        *at = position;
        return kResultOk;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = unsigned(bytes.size());
        return kResultOk;
    }
    ResultCode SetSize(unsigned size) override {
        // Shrinking does not move the position, which may then lie past the end. Read gives
        // nothing there, and Insert and Delete refuse until a seek brings it back.
        bytes.resize(size);
        return kResultOk;
    }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    ResultCode Insert(unsigned count, const void* data) override {
        // A position equal to the size is allowed and appends.
        if (position > bytes.size())
            return kErrBadArgument;
        bytes.insert(position, static_cast<const char*>(data), count);
        return kResultOk;
    }
    ResultCode Delete(unsigned count) override {
        // The sum is taken in 64 bits because a large count would wrap in 32: position 8 and count
        // 0xFFFFFFFF would give 7 and pass the test. A range reaching past the end is refused
        // whole, with nothing erased.
        if (position + uint64_t(count) > bytes.size())
            return kErrBadArgument;
        bytes.erase(position, count);
        return kResultOk;
    }
};

/// A slide of `shapes` text boxes, each a title-like paragraph of one run.
std::string SlideOf(int64_t shapes) {
    std::string xml = "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
                      "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                      "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
    for (int64_t i = 0; i < shapes; ++i) {
        // The root group already has id 1, so the shapes start at 2: the first one reads "Shape
        // number 2", and a slide of 20 shapes ends with id 21.
        const std::string id = std::to_string(i + 2);
        xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + id + "\" name=\"Text " + id +
               "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" "
               "y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm><a:prstGeom "
               "prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/>"
               "<a:lstStyle/><a:p><a:pPr algn=\"l\"/><a:r><a:rPr lang=\"en-US\" sz=\"1800\" "
               "dirty=\"0\"/><a:t>Shape number " +
               id + "</a:t></a:r><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>";
    }
    xml += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    return xml;
}

// Shared by both typing benchmarks so that their times compare directly, and used again to work
// out the time per key.
constexpr int kTyped = 1000;

void BM_PptxTyping(benchmark::State& state) {
    const std::string xml = SlideOf(state.range(0));
    int64_t reparsed = 0;
    for (auto _ : state) {
        // Loading and parsing are repeated for each iteration, untimed, because the typing changes
        // the part. Without a fresh copy each iteration would start with 1,000 more characters
        // than the last.
        state.PauseTiming();
        // Declared before the tables and the part, so it is destroyed after them and the part
        // never outlives the stream it was loaded from.
        MemoryStream stream;
        stream.bytes = xml;
        bos::DXmlFontTable fonts;
        bos::DXmlPicTable pictures;
        bos::DXmlSlidePart part;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        BenchCheck(part.Load(&params, nullptr, &fonts, &pictures, bos::DXmlSlidePart::kSlide),
                   "the slide");
        BenchCheck(part.Parse(), "the slide");
        bos::DXmlShape* shape = part.GetShape(0);
        uint32_t length = 0;
        // With no buffer given, the call is used only for the length. For the first shape, "Shape
        // number 2" and its paragraph mark make 15, which puts the caret at 14.
        BenchCheck(part.GetShapeText(shape, nullptr, &length), "the shape's text");
        uint32_t caret = length - 1; // before the paragraph mark: the end of the run
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i) {
            // The letters run from a to z and start again at the 27th key. None of them needs
            // escaping in XML, so each key adds one byte to the part, as it does in the floor.
            const uint16_t c = uint16_t('a' + i % 26);
            bool again = false;
            int32_t delta = 0;
            // The start and the end of the range are both the caret, so nothing is replaced and
            // the character is inserted.
            BenchCheck(part.SetShapeText(shape, caret, caret, &c, 1, &again, &delta), "a key");
            // The next key goes behind this one; starting from 14, the caret ends at 1,014.
            caret += 1;
            // The flag adds 0 or 1, and the sum runs over all iterations, so it grows with their
            // number.
            reparsed += again;
        }
        benchmark::DoNotOptimize(shape->textLength);
    }
    // The rate is keys per second and the inversion turns it into time per key: 2 iterations in
    // 0.004 seconds are 500,000 keys a second, which comes out as 0.000002 seconds, or 2
    // microseconds.
    state.counters["per_key_us"] =
        benchmark::Counter(double(state.iterations()) * kTyped,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["reparsed"] = double(reparsed);
}
BENCHMARK(BM_PptxTyping)->ArgName("shapes")->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

/// The floor: the same keys inserted into the part's bytes as a plain string.
void BM_PptxTypingTextFloor(benchmark::State& state) {
    const std::string xml = SlideOf(state.range(0));
    // The first closing tag ends the run of the first shape, the same place where BM_PptxTyping
    // puts its caret.
    const size_t at = xml.find("</a:t>");
    for (auto _ : state) {
        std::string bytes = xml;
        // Each letter lands behind the one before it, and everything after it in the string moves
        // by one byte, so the cost grows with the size of the slide.
        for (int i = 0; i < kTyped; ++i)
            bytes.insert(at + size_t(i), 1, char('a' + i % 26));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PptxTypingTextFloor)
    ->ArgName("shapes")
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_text
