// DrawingML colours: 10,000 scheme colours with luminance modifications read from a part and
// resolved through its colour map and theme, beside the floor of walking the same part's items
// with the tokenizer alone (what any reader of the part pays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench-memory.h"
#include "core/stream.h"
#include "slides/ooxml/xml-common-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace bench_pptx_colors {

namespace bos = Brommel_Ostrane_Stagewell;

// The size of the workload in three places: ColourPart writes this many fills, the timed loop must
// resolve exactly as many, and both benchmarks report it per iteration as their item count.
constexpr int kColours = 10000;

/// A read-only shift stream over bytes in memory.
class MemoryStream : public IZuvShiftStream {
public:
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    // The counts are fixed numbers and nothing is deleted on release. The stream's lifetime is
    // that of the Fixture member holding it.
    int AddRefStream() override { return 2; }
    int ReleaseStream() override { return 1; }
    // Copies what is left when less than count remains and still returns 0, so the end shows only
    // in *read. With 10 bytes left and count 64 it gives 10, and the next call gives 0. Seek keeps
    // m_position within the size, which keeps the source pointer inside the buffer.
    ResultCode Read(unsigned count, void* buffer, unsigned* read) override {
        const unsigned left =
            m_position < m_bytes.size() ? unsigned(m_bytes.size()) - m_position : 0;
        const unsigned n = std::min(count, left);
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        *read = n;
        return 0;
    }
    ResultCode Write(unsigned, const void*, unsigned*) override { return kErrNotImplemented; }
    // A target outside 0 to the size is refused and leaves the position as it was. The size itself
    // is allowed and makes the next Read return no bytes.
    ResultCode Seek(unsigned target, SeekMode mode) override {
        const int64_t base = mode == kFromStart     ? 0
                             : mode == kFromCurrent ? m_position
                                                    : m_bytes.size();
        // The target is an offset from the start as it stands, but a signed distance in the other
        // modes. From position 10, a target of 0xFFFFFFFC counts as -4 and lands on 6. The sum is
        // made in 64 bits so that it can go below zero and be caught by the check.
        const int64_t to = base + (mode == kFromStart ? int64_t(target) : int32_t(target));
        if (to < 0 || to > int64_t(m_bytes.size()))
            return kErrBadArgument;
        m_position = unsigned(to);
        return 0;
    }
    ResultCode Tell(unsigned* at) override {
        *at = m_position;
        return 0;
    }
    ResultCode GetSize(unsigned* size) override {
        *size = unsigned(m_bytes.size());
        return 0;
    }
    ResultCode SetSize(unsigned) override { return kErrNotImplemented; }
    ResultCode Copy(IZuvStream*) override { return kErrNotImplemented; }
    ResultCode Insert(unsigned, const void*) override { return kErrNotImplemented; }
    ResultCode Delete(unsigned) override { return kErrNotImplemented; }

private:
    std::string m_bytes;
    unsigned m_position = 0;
};

// Makes one loaded part readable many times: restarting the tokenizer at offset 0 spares a new
// Load in each iteration.
class Part : public bos::DXmlCommonPart {
public:
    ResultCode Rewind() { return RestartTokenizerAt(0); }
};

// Holds the twelve slots of a colour scheme and no bg or tx names. The part's bg1 and tx1
// therefore reach a colour through the colour map set in Fixture.
const char kTheme[] =
    "<a:theme><a:themeElements><a:clrScheme name=\"S\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3>"
    "<a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5>"
    "<a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme></a:themeElements></a:theme>";

/// 10,000 fills, each a scheme colour with one or two luminance modifications.
std::string ColourPart() {
    static const char* const kNames[] = {"accent1", "accent2", "accent3", "accent4",
                                         "accent5", "accent6", "bg1",     "bg2",
                                         "tx1",     "tx2",     "hlink",   "folHlink"};
    // A list of five against twelve names: as 5 and 12 share no factor, the pairs repeat only
    // after 60 fills. Fill 13, for example, is accent2 with a lumMod of 50000. The first entry has
    // two modifications, and tint and shade are mixed in with the luminance ones.
    static const char* const kMods[] = {"<a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/>",
                                        "<a:tint val=\"40000\"/>", "<a:shade val=\"50000\"/>",
                                        "<a:lumMod val=\"50000\"/>", "<a:lumOff val=\"-25000\"/>"};
    std::string xml = "<p:sld><p:cSld><p:spTree>";
    for (int i = 0; i < kColours; ++i) {
        xml += "<a:solidFill><a:schemeClr val=\"";
        xml += kNames[i % 12];
        xml += "\">";
        xml += kMods[i % 5];
        xml += "</a:schemeClr></a:solidFill>";
    }
    return xml + "</p:spTree></p:cSld></p:sld>";
}

// Members are destroyed in reverse order, so the streams, declared first, outlive the theme and
// the part loaded from them. The same holds for the font and picture tables.
struct Fixture {
    MemoryStream themeStream{kTheme};
    MemoryStream partStream{ColourPart()};
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlThemePart theme;
    Part part;

    Fixture() {
        bos::XmlDataLoadParams params;
        params.base.stream = &themeStream;
        BenchCheck(theme.Load(&params, &fonts, &pictures), "loading the theme");
        // The theme is parsed here, before the part is given it. The part itself is only loaded,
        // since the benchmarks walk its items themselves.
        BenchCheck(theme.Parse(), "reading the theme");
        params.base.stream = &partStream;
        BenchCheck(part.Load(&params, &fonts, &pictures), "loading the part");
        part.SetTheme(&theme);
        // The part's XML has no colour map, so these entries are set by hand: bg1 stands for lt1
        // and tx1 for dk1.
        part.SetColorMapEntry(bos::kXmlSchemeBg1, bos::kXmlSchemeLt1);
        part.SetColorMapEntry(bos::kXmlSchemeTx1, bos::kXmlSchemeDk1);
    }
};

void BM_PptxColors(benchmark::State& state) {
    // Built outside the loop, so loading both parts and parsing the theme are not timed.
    Fixture f;
    for (auto _ : state) {
        // The previous iteration left the tokenizer at the end of the part. Without the restart
        // the next walk would find no colours.
        BenchCheck(f.part.Rewind());
        DXMLTokenizerItem item{};
        uint32_t sum = 0;
        int resolved = 0;
        while (f.part.GetTokenizer()->ParseItem(&item) == kXMLOk) {
            // The type is tested first, so the name is compared for start tags alone. The end tag
            // of a fill passes by and no fill is counted twice.
            if (item.type != XMLItemStartTag || std::strcmp(item.name, "a:solidFill") != 0)
                continue;
            bos::XmlColorData colour{};
            BenchCheck(f.part.ParseColorData(&item, &colour), "reading a colour");
            f.part.ProcessColorModifications(&colour, false);
            sum += colour.processedColor;
            ++resolved;
        }
        // The walk stops at whatever is not kXMLOk, be it the end or an error. The count tells a
        // full pass from one cut short, which would otherwise look fast.
        if (resolved != kColours)
            BenchCheck(1, "resolving every colour");
        // Keeps the compiler from dropping the work whose result goes nowhere else. The sum may
        // wrap, which is harmless for an unsigned value that is not read.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_PptxColors)->Unit(benchmark::kMillisecond);

void BM_PptxColorsFloor(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        BenchCheck(f.part.Rewind());
        DXMLTokenizerItem item{};
        unsigned items = 0;
        while (f.part.GetTokenizer()->ParseItem(&item) == kXMLOk)
            ++items;
        benchmark::DoNotOptimize(items);
    }
    // Counts colours, not tokenizer items, so that this rate can be set directly beside that of
    // BM_PptxColors.
    state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_PptxColorsFloor)->Unit(benchmark::kMillisecond);

} // namespace bench_pptx_colors
