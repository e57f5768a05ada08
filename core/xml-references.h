// Entity and character references of XML text (XML 1.0, 4.1 and 4.6), decoded for every reader
// of both engines: the five predefined entities, decimal and hexadecimal character references,
// characters beyond the Basic Multilingual Plane as surrogate pairs in UTF-16 and as one 4-byte
// sequence in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"

/// Decodes the entity or character reference at `text` (which starts with '&'; `length` bytes
/// available) into `characters` (room for two UTF-16 units): the predefined entities, "&nbsp;"
/// as a space, "&#" decimal and "&#x" hexadecimal references (a character outside the Basic
/// Multilingual Plane as a surrogate pair); an unknown or malformed entity, a code point past
/// U+10FFFF, a surrogate or U+0000 gives '_'. Returns the bytes consumed (through the first ';',
/// or to the end of the text) and sets `*units` (when given) to 1 or 2. `characters` may be
/// null: then only the span is measured.
unsigned ResolveEntity(const char* text, unsigned length, uint16_t* characters,
                       unsigned* units = nullptr);

/// Decodes the five predefined entity references and numeric character references (to UTF-8)
/// of `length` bytes of an attribute value; anything else, an unknown or malformed reference
/// included, passes unchanged. The result is malloc'd (NUL-terminated) for the caller to free.
/// kErrBadArgument for a null `out` (or a null value with a length); kErrNoMemory.
OSTX_NODISCARD ResultCode DecodeXmlAttributeValue(const char* value, size_t length, char** out);
