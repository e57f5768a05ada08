/*
 * Measures how fast the project's XML tokenizer gets through one large worksheet held in memory,
 * beside libxml2's pull reader, its SAX2 parser and Expat where the build has them. SheetXml makes
 * the input once and each benchmark fetches it before its timed loop, so they all parse the same
 * bytes and building the text is not timed. Each iteration parses the whole sheet from the start
 * and only counts what it is handed. Throughput is the figure to compare; the item counts follow
 * each parser's own idea of an item.
 */
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>

#include "core/xml-tokenizer.h"

#ifdef OSTX_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#endif
#ifdef OSTX_HAVE_EXPAT
#include <expat.h>
#endif

namespace {

// A worksheet part of about 20 MB in the shape spreadsheet programs write: rows of cells with
// references, styles, shared-string and number values, and now and then a formula.
const std::string& SheetXml() {
    static const std::string xml = [] {
        std::string s;
        // The row loop checks the size only between rows, so the text ends a little over 20 MiB;
        // the spare MiB takes the last row and the closing tags without reallocating.
        s.reserve(21 << 20);
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<dimension ref=\"A1:J100000\"/><sheetViews><sheetView workbookViewId=\"0\"/>"
             "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
        char num[16];
        for (int row = 1; s.size() < (20u << 20); ++row) {
            // to_chars writes no terminator, so the string is built from the range up to the
            // returned pointer; 16 characters hold any int.
            const std::string r(num, std::to_chars(num, num + sizeof num, row).ptr);
            s += "<row r=\"" + r + "\" spans=\"1:10\">";
            for (int col = 0; col < 10; ++col) {
                const std::string ref = std::string(1, char('A' + col)) + r;
                if (col == 0) {
                    s += "<c r=\"" + ref + "\" t=\"s\"><v>" + r + "</v></c>";
                } else if (col == 9) {
                    // The value is joined as text: row 7 gives J7 the formula SUM(B7:I7) and the
                    // value 75.25, while D7 above it gets 7 * 3 and ".5", 21.5.
                    s += "<c r=\"" + ref + "\" s=\"2\"><f>SUM(B" + r + ":I" + r + ")</f><v>" + r +
                         "5.25</v></c>";
                } else {
                    s += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(row * col) +
                         ".5</v></c>";
                }
            }
            s += "</row>";
        }
        s += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
             "header=\"0.3\" footer=\"0.3\"/></worksheet>";
        return s;
    }();
    return xml;
}

void BM_XmlTokenizerSheet(benchmark::State& state) {
    const std::string& xml = SheetXml();
    DXMLTokenizer tok;
    for (auto _ : state) {
        // The source is rebuilt for each iteration so that reading begins at the first byte again,
        // while the tokenizer object is kept and restarted by Reset.
        XMLMemorySource src{xml.data(), xml.size(), 0};
        if (tok.Reset(XMLMemoryRead, &src) != kXMLOk)
            state.SkipWithError("cannot start");
        DXMLTokenizerItem item;
        uint64_t items = 0, attributes = 0;
        while (tok.ParseItem(&item) == kXMLOk) {
            ++items;
            attributes += item.attributeCount;
        }
        // Without a visible use of the counts the compiler could drop the counting.
        benchmark::DoNotOptimize(items);
        benchmark::DoNotOptimize(attributes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_XmlTokenizerSheet)->Unit(benchmark::kMillisecond);

#ifdef OSTX_HAVE_LIBXML2
// The same input through libxml2's pull reader, visiting every node and its attribute count.
void BM_LibXml2ReaderSheet(benchmark::State& state) {
    const std::string& xml = SheetXml();
    for (auto _ : state) {
        // The reader is made and freed inside the timed loop, so its setup is part of the result.
        // XML_PARSE_HUGE lifts the parser's built-in size limits.
        xmlTextReaderPtr reader =
            xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_HUGE);
        uint64_t items = 0, attributes = 0;
        while (xmlTextReaderRead(reader) == 1) {
            ++items;
            // End tags and text are nodes too and count as items, but only a start has attributes
            // to ask for.
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT)
                attributes += unsigned(xmlTextReaderAttributeCount(reader));
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(items);
        benchmark::DoNotOptimize(attributes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_LibXml2ReaderSheet)->Unit(benchmark::kMillisecond);

// libxml2's SAX2 parser with callbacks that only count: it still checks well-formedness and
// resolves namespaces, but builds no nodes, so it is the nearer peer of the tokenizer.
struct SaxCounts {
    uint64_t items = 0;
    uint64_t attributes = 0;
};

// Namespace declarations arrive apart from the attributes, so the root's two xmlns entries add
// nothing here.
void SaxStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
              int attributes, int, const xmlChar**) {
    auto* c = static_cast<SaxCounts*>(ctx);
    ++c->items;
    c->attributes += unsigned(attributes);
}
void SaxEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    ++static_cast<SaxCounts*>(ctx)->items;
}
// One run of text may come in several calls, each counted as an item.
void SaxText(void* ctx, const xmlChar*, int) {
    ++static_cast<SaxCounts*>(ctx)->items;
}

void BM_LibXml2Sax2Sheet(benchmark::State& state) {
    const std::string& xml = SheetXml();
    xmlSAXHandler sax{};
    // Without this mark libxml2 ignores the namespace-aware element callbacks set below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = SaxStart;
    sax.endElementNs = SaxEnd;
    sax.characters = SaxText;
    for (auto _ : state) {
        SaxCounts counts;
        if (xmlSAXUserParseMemory(&sax, &counts, xml.data(), int(xml.size())) != 0)
            state.SkipWithError("libxml2 refused the input");
        benchmark::DoNotOptimize(counts.items);
        benchmark::DoNotOptimize(counts.attributes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_LibXml2Sax2Sheet)->Unit(benchmark::kMillisecond);
#endif

#ifdef OSTX_HAVE_EXPAT
// Expat with callbacks that only count (no namespace processing, as the tokenizer).
void BM_ExpatSheet(benchmark::State& state) {
    const std::string& xml = SheetXml();
    for (auto _ : state) {
        // An Expat parser handles one document, hence a new one per iteration, its creation and
        // release timed.
        XML_Parser parser = XML_ParserCreate(nullptr);
        uint64_t items = 0;
        XML_SetUserData(parser, &items);
        XML_SetElementHandler(
            parser,
            [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<uint64_t*>(d); },
            [](void* d, const XML_Char*) { ++*static_cast<uint64_t*>(d); });
        XML_SetCharacterDataHandler(
            parser, [](void* d, const XML_Char*, int) { ++*static_cast<uint64_t*>(d); });
        // The final 1 marks this as the last piece of input, so an incomplete document is reported
        // as an error.
        if (XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the input");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_ExpatSheet)->Unit(benchmark::kMillisecond);
#endif

} // namespace
