// Part names of an Open XML package (ECMA-376 Part 2, Open Packaging Conventions) as the
// recogniser and the unpacking find them, and the walk over a relationships part that the
// model and the tools share. Targets resolve as the relationships part resolves them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

class IZuvStream;
struct DXMLTokenizerItem;
struct DXMLTokenizerAttribute;

/// `length` bytes of XML attribute text with its references decoded (DecodeXmlAttributeValue);
/// "" when memory fails.
std::string DecodeXmlAttributeText(const char* value, uint32_t length);
/// The part name (no leading '/') that `target` (`length` bytes as the attribute holds it)
/// names from the folder `base`, as ResolveRelationshipTarget resolves it; false when nothing
/// is left, or memory fails.
bool ResolvePartName(const std::string& base, const char* target, uint32_t length,
                     std::string* partName);

/// One relationship as a relationships part states it.
struct RelationshipEntry {
    std::string id;
    std::string type;
    std::string target;   ///< decoded, as written
    std::string resolved; ///< the part name; the target unchanged for an external one
    bool external = false;
};

/// The attribute `name` of a tag: the last one when it repeats, or null.
const DXMLTokenizerAttribute* FindXmlAttribute(const DXMLTokenizerItem& item, const char* name);
/// Whether a tokenizer text (`length` bytes) is exactly `text`.
bool XmlNameIs(const char* value, uint32_t length, const char* text);

/// Reads the relationships part in `stream` from its start and calls `visit` for every
/// Relationship element (an empty element or one with an end tag) with both a Type and a
/// Target inside the root "Relationships". Returns the tokenizer's code: kXMLOk once the root
/// has ended (at once for an empty root, "<Relationships/>"), kXMLEndOfInput for a stream without
/// the root, or the first failure (a read failure's own code, or the first non-zero result of
/// `visit`).
unsigned ReadRelationships(IZuvStream* stream, const std::string& base,
                           const std::function<unsigned(const RelationshipEntry&)>& visit);
