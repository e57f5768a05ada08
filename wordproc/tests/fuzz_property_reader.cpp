// Reads every `w:rPr`, `w:pPr` and `w:sectPr` of arbitrary bytes with the property readers,
// lays what was read over defaults, writes it back as property XML and reads that again; runs
// the value readers over the same bytes. Every outcome must be a result code, never a crash,
// overrun or hang, and what the writers make must read back cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"

namespace {

// The part is built on the first call and kept through a static pointer that is not deleted, so
// the writers and the read-back share one font table for the whole run. The names include an
// ampersand and non-ASCII bytes on purpose: both have to survive being stored and looked up.
const DXmlFontsPart& Fonts() {
    static DXmlFontsPart* fonts = [] {
        auto* part = new DXmlFontsPart;
        for (const char* name : {"Arial", "Cambria", "Times New Roman", "A&B", "\xE5\xAE\x8B"})
            (void)part->StoreFont(name, 1);
        part->ChooseDefaultFont("Cambria");
        return part;
    }();
    return *fonts;
}

/// Reads `text` (a whole property element) again; the writers' output must be readable.
void ReadBack(const char* text, unsigned length, bool paragraph) {
    XMLMemorySource source{text, length, 0};
    DXMLTokenizer tokenizer;
    DXMLTokenizerItem item{};
    // The property parsers expect the start tag to have been read already, as in the main loop, so
    // ParseItem takes the wrapping element first.
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk ||
        tokenizer.ParseItem(&item) != kXMLOk)
        std::abort();
    ResultCode rc;
    if (paragraph) {
        wdSmallPAP pap, used;
        ClearUsedRecord(&used);
        // The null arguments are the run, section and tracked-change outputs that the main loop
        // does pass; here the parser has to manage without them.
        rc = ParseParagraphProperties(&tokenizer, nullptr, &Fonts(), &pap, &used, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    } else {
        wdSmallCHP chp, used;
        ClearUsedRecord(&used);
        rc = ParseCharacterProperties(&tokenizer, nullptr, &Fonts(), &chp, &used, nullptr, nullptr);
    }
    // A bad result is tolerated for the fuzz input but not here, because this text came from our
    // own writer.
    if (rc != kResultOk)
        std::abort();
}

void WriteRun(const wdSmallCHP& chp) {
    DCharFormat format;
    ConvertChpToCharFormat(&chp, &format, false, nullptr);
    format.m_changed = 0xFFFF & ~DCharFormat::AttributeBit(DCharFormat::kStyle);
    // The four bytes are N, ampersand, less-than and a quote. Unless the writer escapes them, the
    // read-back meets broken markup and aborts. Returning here leaks nothing, as the buffer does
    // not exist yet.
    if (format.m_fontName.SetString("N&<\"", 4, VString::kEncodeUTF8) != kResultOk)
        return;
    char* buffer = nullptr;
    unsigned length = 0;
    if (CreateRpr(&format, &Fonts(), &buffer, &length) == kResultOk && length != 0)
        ReadBack(buffer, length, false);
    // The buffer belongs to this function whether or not CreateRpr succeeded; it starts as null,
    // which free accepts.
    std::free(buffer);
}

// Same round trip as WriteRun, but for paragraph properties and without a font table.
void WriteParagraph(const wdSmallPAP& pap) {
    DParaFormat format;
    ConvertPapToParaFormat(&pap, &format, false, nullptr);
    format.m_changed = 0x03FF; // everything but the styles
    char* buffer = nullptr;
    unsigned length = 0;
    if (CreatePpr(&format, nullptr, &buffer, &length) == kResultOk && length != 0)
        ReadBack(buffer, length, true);
    std::free(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    XMLMemorySource source{text, size, 0};
    DXMLTokenizer tokenizer;
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return 0;
    DXMLTokenizerItem item{};
    // These records live across the whole loop, so a second w:rPr is laid over the result of the
    // first and the writers see combinations that no single element states.
    wdSmallCHP chp, chpUsed;
    wdSmallPAP pap, papUsed;
    wdSmallSEP sep, sepUsed;
    TrackedElement insertion, deletion;
    ClearUsedRecord(&chpUsed);
    ClearUsedRecord(&papUsed);
    ClearUsedRecord(&sepUsed);
    // The cap bounds the running time on inputs made of very many tiny items.
    for (unsigned items = 0; items < 100000; ++items) {
        if (tokenizer.ParseItem(&item) != kXMLOk)
            break;
        if (item.type != XMLItemStartTag)
            continue;
        ResultCode rc = kResultOk;
        if (std::strcmp(item.name, "w:rPr") == 0) {
            wdSmallCHP stated, used;
            ClearUsedRecord(&used);
            rc = ParseCharacterProperties(&tokenizer, nullptr, &Fonts(), &stated, &used, &insertion,
                                          &deletion);
            // This runs before rc is tested, so what a failed parse had already stated is still
            // applied and written.
            ApplyUsedCharacterProperties(&chp, stated, used);
            WriteRun(chp);
        } else if (std::strcmp(item.name, "w:pPr") == 0) {
            wdSmallPAP stated, used;
            ClearUsedRecord(&used);
            // A w:pPr can hold run and section properties of its own, hence the shared chp and sep
            // records are handed in as well.
            rc = ParseParagraphProperties(&tokenizer, nullptr, &Fonts(), &stated, &used, &chp,
                                          &chpUsed, &sep, &sepUsed, &insertion, &deletion);
            ApplyUsedParagraphProperties(&pap, stated, used);
            WriteParagraph(pap);
        } else if (std::strcmp(item.name, "w:sectPr") == 0) {
            rc = ParseSectionProperties(&tokenizer, &sep, &sepUsed);
        }
        // A failure ends the element loop but not the run; the value readers below still get the
        // bytes.
        if (rc != kResultOk)
            break;
    }

    // The value readers over the raw bytes, as a NUL-terminated copy.
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, data, size);
    copy[size] = '\0';
    (void)ParseHexString(copy);
    (void)ParseXmlInteger(copy, INT32_MIN, INT32_MAX);
    (void)ParseDateTime(copy, int(size));
    for (size_t i = 0; i < size; ++i) {
        if (copy[i] != '&')
            continue;
        // Two UTF-16 units are enough for any code point: U+1F600 takes D83D DE00.
        uint16_t units[2];
        unsigned count = 0;
        const unsigned used = ResolveEntity(copy + i, unsigned(size - i), units, &count);
        // The bytes consumed must be at least one and stay inside the input: for an ampersand in
        // the last byte, size - i is 1, so 1 is the one valid answer.
        if (used == 0 || used > size - i || count < 1 || count > 2)
            std::abort();
    }
    std::free(copy);
    return 0;
}
