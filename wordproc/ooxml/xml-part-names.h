// Part names of an Open XML package (ECMA-376 Part 2, Open Packaging Conventions): how a
// relationship's Target becomes the name of the package part it points to, and the walk over
// a relationships part that the model and the tools share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

class IZuvStream;
struct DXMLTokenizerItem;
struct DXMLTokenizerAttribute;

/// `value` (`length` bytes of XML attribute text) with its character and entity references
/// replaced: the five predefined entities and decimal or hexadecimal character references
/// (written as UTF-8). A reference that is none of these stays as written.
std::string DecodeXmlAttributeText(const char* value, uint32_t length);

/// The part name (no leading '/') that `target` (already decoded) names when read relative to
/// the folder `base` ("" for the package root, else ending in '/'): a target starting with '/'
/// is taken from the package root; "." segments are dropped and ".." leaves one folder (never
/// above the root); a query or fragment is cut off. False when nothing is left.
bool ResolveRelationshipTarget(const std::string& base, const std::string& target,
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
/// has ended, kXMLEndOfInput for a stream without the root, or the first failure (a read
/// failure's own code, or the first non-zero result of `visit`).
unsigned ReadRelationships(IZuvStream* stream, const std::string& base,
                           const std::function<unsigned(const RelationshipEntry&)>& visit);
