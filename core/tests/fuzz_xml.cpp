// Fuzz target: the XML tokenizer over raw bytes, with the promises its callers rely on checked
// on every input, and the readers and writers built on it fed the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/docprops.h"
#include "core/xml-generator.h"
#include "core/xml-tokenizer.h"

namespace {

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            __builtin_trap();                                                                      \
    } while (0)

// Delivers the input in pieces of a size picked from the input itself, so that items straddle
// refills at every offset.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t chunk;
};

unsigned Read(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    auto* s = static_cast<Source*>(context);
    size_t n = s->size - s->position;
    if (n > s->chunk)
        n = s->chunk;
    if (n > maxBytes)
        n = maxBytes;
    std::memcpy(buffer, s->data + s->position, n);
    s->position += n;
    *delivered = unsigned(n);
    return 0;
}

// Generates the tag again and reads it back: the text must be one tag with the same
// attributes, their values escaped for double quotation marks.
void CheckGenerator(const DXMLTokenizerItem& item) {
    DXMLGenerator g;
    CHECK(g.Initialize(&item) == 0);
    char* text = nullptr;
    unsigned size = 0;
    CHECK(g.GenerateXML(&text, &size) == 0);
    CHECK(size > 0 && text[0] == '<' && text[size - 1] == '>');

    Source src{reinterpret_cast<const uint8_t*>(text), size, 0, 1024};
    DXMLTokenizer tok;
    CHECK(tok.Initialize(Read, &src) == kXMLOk);
    DXMLTokenizerItem back;
    CHECK(tok.ParseItem(&back) == kXMLOk);
    CHECK(back.start == 0 && back.end == size);
    CHECK(back.attributeCount == item.attributeCount);
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item.attributes[i];
        const DXMLTokenizerAttribute& b = back.attributes[i];
        CHECK(a.nameLength == b.nameLength && std::memcmp(a.name, b.name, a.nameLength) == 0);
        const size_t n = XmlEscape(a.value, a.valueLength, XmlEscapeMode::kXmlAttribute, nullptr);
        CHECK(n == b.valueLength);
        CHECK(std::memchr(b.value, '"', b.valueLength) == nullptr);
        CHECK(std::memchr(b.value, '<', b.valueLength) == nullptr);
    }
    std::free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t chunk = size ? 1 + data[0] % 64 : 1;
    Source src{data, size, 0, chunk};
    DXMLTokenizer tok;
    CHECK(tok.Initialize(Read, &src) == kXMLOk);
    DXMLTokenizerItem item;
    uint32_t next = 0;
    unsigned rc;
    int items = 0;
    while ((rc = tok.ParseItem(&item)) == kXMLOk) {
        // Back-to-back spans from the first byte: the in-place editors cut by them.
        CHECK(item.start == next);
        CHECK(item.end > item.start && item.end <= size);
        next = item.end;
        CHECK(item.name[item.length] == 0);
        const bool tag = item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
        CHECK(tag || (item.attributeCount == 0 && item.attributes == nullptr));
        for (uint32_t i = 0; i < item.attributeCount; ++i) {
            CHECK(item.attributes[i].name[item.attributes[i].nameLength] == 0);
            CHECK(item.attributes[i].value[item.attributes[i].valueLength] == 0);
        }
        if (tag && ++items % 8 == 1)
            CheckGenerator(item);
        // Now and then skip an element, as readers do with what they do not read.
        if (item.type == XMLItemStartTag && (item.length % 5) == 1) {
            unsigned start = 0, end = 0;
            rc = tok.SkipElement(&start, &end);
            if (rc != kXMLOk)
                break;
            CHECK(start == next && end > start && end <= size);
            next = end;
        }
    }
    CHECK(rc == kXMLEndOfInput || rc == kXMLBadAttribute);

    // The core-properties reader on the same bytes.
    Source again{data, size, 0, 1024};
    DXMLTokenizer tok2;
    tok2.Initialize(Read, &again);
    doc_props_t props{};
    (void)doc_prop_xml(tok2, &props); // refusing damaged properties is an answer too
    return 0;
}
