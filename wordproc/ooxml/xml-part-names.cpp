/*
 * Decodes XML attribute text, resolves relationship targets to part names, and walks a
 * relationships part, handing the usable Relationship elements to a callback. ReadRelationships
 * drives the rest: it rewinds the stream, tokenizes it, finds the root element, picks attributes
 * by name, and fills an entry through the decoding and resolving helpers. Nothing is kept between
 * calls. The C strings that the core functions allocate are copied into std::string and freed
 * here.
 */
#include "wordproc/ooxml/xml-part-names.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-stream-callback.h"

std::string DecodeXmlAttributeText(const char* value, uint32_t length) {
    char* decoded = nullptr;
    if (DecodeXmlAttributeValue(value, length, &decoded) != kResultOk || !decoded)
        return {};
    std::string out(decoded);
    std::free(decoded);
    return out;
}

bool ResolvePartName(const std::string& base, const char* target, uint32_t length,
                     std::string* partName) {
    char* resolved = nullptr;
    if (ResolveRelationshipTarget(base.c_str(), target, length, false, &resolved) != kResultOk ||
        !resolved)
        return false;
    // A name from the package root may still carry the leading '/'.
    const char* name = resolved[0] == '/' ? resolved + 1 : resolved;
    *partName = name;
    // The name points into this buffer, so it has to be copied before the buffer is released.
    std::free(resolved);
    return !partName->empty();
}

bool XmlNameIs(const char* value, uint32_t length, const char* text) {
    // Comparing lengths first keeps memcmp inside `text` and means the tokenizer's text needs no
    // terminator.
    return value && length == std::strlen(text) && std::memcmp(value, text, length) == 0;
}

const DXMLTokenizerAttribute* FindXmlAttribute(const DXMLTokenizerItem& item, const char* name) {
    const DXMLTokenizerAttribute* found = nullptr;
    for (uint32_t i = 0; i < item.attributeCount; ++i)
        if (XmlNameIs(item.attributes[i].name, item.attributes[i].nameLength, name))
            found = &item.attributes[i];
    return found;
}

unsigned ReadRelationships(IZuvStream* stream, const std::string& base,
                           const std::function<unsigned(const RelationshipEntry&)>& visit) {
    if (ResultCode rc = stream->Seek(0, IZuvStream::kFromStart))
        return rc;
    DXMLTokenizer tokenizer;
    tokenizer.SetPrefixBindings(kXMLPackagePartBindings); // the root under any prefix
    unsigned rc = tokenizer.Initialize(ZuvStreamXMLCallback, stream);
    DXMLTokenizerItem item{};
    bool inRoot = false;
    // The result of `visit` lands in the same `rc`, so a non-zero result ends the loop before
    // another item is parsed and becomes the return value.
    while (rc == kXMLOk && (rc = tokenizer.ParseItem(&item)) == kXMLOk) {
        if (!inRoot) {
            if (!XmlNameIs(item.name, item.length, "Relationships"))
                continue;
            // "<Relationships/>" is a part with no relationships, which a package may hold.
            if (item.type == XMLItemEmptyTag)
                return kXMLOk;
            inRoot = item.type == XMLItemStartTag;
            continue;
        }
        if (item.type == XMLItemEndTag && XmlNameIs(item.name, item.length, "Relationships"))
            return kXMLOk;
        // A Relationship written with an end tag counts like an empty one: the package
        // format allows both.
        if ((item.type != XMLItemEmptyTag && item.type != XMLItemStartTag) ||
            !XmlNameIs(item.name, item.length, "Relationship"))
            continue;
        const DXMLTokenizerAttribute* type = FindXmlAttribute(item, "Type");
        const DXMLTokenizerAttribute* target = FindXmlAttribute(item, "Target");
        if (!type || !target)
            continue;
        // A fresh entry for each element, so a missing Id leaves an empty id instead of the
        // previous one's.
        RelationshipEntry entry;
        if (const DXMLTokenizerAttribute* id = FindXmlAttribute(item, "Id"))
            entry.id = DecodeXmlAttributeText(id->value, id->valueLength);
        entry.type = DecodeXmlAttributeText(type->value, type->valueLength);
        entry.target = DecodeXmlAttributeText(target->value, target->valueLength);
        const DXMLTokenizerAttribute* mode = FindXmlAttribute(item, "TargetMode");
        // Compared as raw text and case-sensitively; a missing TargetMode means an internal
        // target.
        entry.external = mode && XmlNameIs(mode->value, mode->valueLength, "External");
        // An external target skips resolution. An internal one that cannot be resolved falls back
        // to its decoded text and is still visited.
        if (entry.external ||
            !ResolvePartName(base, target->value, target->valueLength, &entry.resolved))
            entry.resolved = entry.target;
        rc = visit(entry);
    }
    return rc;
}
