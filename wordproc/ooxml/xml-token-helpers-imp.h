// Small helpers the part readers and writers of this folder share: tokenizer items by name and
// kind, tokenizer codes as result codes, and ownership of the malloc'd texts the package
// helpers hand out.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/store-result.h"

/// The item's name is `name` (whatever its kind).
inline bool Is(const DXMLTokenizerItem& item, const char* name) {
    return std::strcmp(item.name, name) == 0;
}
inline bool IsStart(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Is(item, name);
}
inline bool IsEnd(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && Is(item, name);
}
inline bool IsEmpty(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEmptyTag && Is(item, name);
}
/// A start or empty tag, the items that carry attributes.
inline bool IsTag(const DXMLTokenizerItem& item) {
    return item.type == XMLItemStartTag || item.type == XMLItemEmptyTag;
}

/// Tokenizer codes as result codes (the end of input stays kXMLEndOfInput, 2).
inline ResultCode XmlTokenizerResult(unsigned rc) {
    switch (rc) {
    case kXMLOk:
        return kResultOk;
    case kXMLOutOfMemory:
        return kErrWordStoreNoMemory;
    case kXMLBadAttribute:
        return kErrXmlWordCorruptPackage;
    default:
        return ResultCode(rc);
    }
}

/// Tokenizer codes as the story parts report them: an element that ends before its end tag is
/// a damaged part too (kErrXmlDomainNoMemory and kErrXmlDomainCorrupt are the codes named here).
inline ResultCode XmlDomainTokenizerCode(unsigned rc) {
    switch (rc) {
    case kXMLOk:
        return kResultOk;
    case kXMLOutOfMemory:
        return kErrWordStoreNoMemory;
    case kXMLEndOfInput:
    case kXMLBadAttribute:
        return kErrXmlWordCorruptPackage;
    default:
        return ResultCode(rc);
    }
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
/// A text from malloc, freed with the owner.
using HeapText = std::unique_ptr<char, FreeDeleter>;

/// A property text a story part hands out (malloc'd), freed on every path.
struct PropertyText {
    char* bytes = nullptr;
    unsigned length = 0;
    PropertyText() = default;
    PropertyText(const PropertyText&) = delete;
    PropertyText& operator=(const PropertyText&) = delete;
    ~PropertyText() { std::free(bytes); }
    std::string Take() const { return bytes ? std::string(bytes, length) : std::string(); }
};
