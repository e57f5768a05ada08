// What the styles and numbering parts share to read their XML: a tokenizer source over the
// part's stream buffer that hands out bytes in bounded pieces (a walk over one element copies
// little more of the part than it reads), and the translation of tokenizer codes.
#pragma once

#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

/// Bytes handed to the tokenizer at a time: a whole-part parse, and a walk over one element.
constexpr unsigned kParseChunk = 8192;
constexpr unsigned kWalkChunk = 1024;

struct XmlPartSource {
    DStreamBuffer* buffer = nullptr;
    unsigned chunk = 1024;
    /// The part offset the tokenizer's item offsets count from.
    unsigned origin = 0;
};

inline unsigned XmlPartSourceRead(void* context, unsigned wanted, char* out, unsigned* got) {
    auto* source = static_cast<XmlPartSource*>(context);
    *got = wanted < source->chunk ? wanted : source->chunk;
    return source->buffer->ReadData(out, got);
}

/// Restarts `tokenizer` at part offset `offset`.
inline ResultCode StartXmlPartAt(DXMLTokenizer* tokenizer, XmlPartSource* source, unsigned offset) {
    OSTX_TRY(source->buffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    source->origin = offset;
    return XmlTokenizerResult(tokenizer->Reset(XmlPartSourceRead, source));
}
