// Document properties: a document's title, author, description and creation and modification
// times, read from either place Office documents keep them: the summary-information property
// set of a binary document ([MS-OLEPS]; the compound-file stream "\x05SummaryInformation") or
// the core-properties part of an Office Open XML package ("docProps/core.xml", ECMA-376 Part 2
// core properties).
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/vstring.h"

class DXMLTokenizer;

struct doc_props_t {
    VString title;
    VString author;
    VString description;
    /// Seconds since 1970-01-01 00:00 UTC; 0 when the document gives none. 64 bits, so that
    /// every date a document can state fits.
    int64_t created;
    int64_t modified;
};

/// Reads up to count bytes at a stream offset into buffer and stores how many it read. An
/// end-of-file result (kErrDocPropEndOfStream) with some bytes read counts as success.
using doc_prop_read_t = ResultCode (*)(void* context, unsigned char* buffer, unsigned count,
                                       unsigned offset, unsigned* read);

/// The binary reader reads at most this much of a stream; summary information is a few KiB,
/// and a damaged or hostile stream must not decide how much memory is taken.
constexpr unsigned kMaxDocPropStreamBytes = 16u << 20;

/// Failures of the readers besides their sources' own codes.
constexpr ResultCode kErrDocPropBadPropertySet = 0x07370201;
constexpr ResultCode kErrDocPropEndOfStream = 0x07370104;
/// A creation or modification time in the core properties that is no W3CDTF date.
constexpr ResultCode kErrDocPropBadDate = 0xFFFFFFFF;

/// Empties the strings and zeroes the times; a null record is ignored.
void clear_doc_prop(doc_props_t* props);

/// Reads a summary-information property set. The strings take the set's code page (1252,
/// 10000 Mac Roman, 65001 UTF-8, 1200 UTF-16; any other is read as Windows-1252). An empty
/// stream, or one whose header lists no property set, is a document without properties: the
/// fields are left empty and the result is 0. A stream cut short gives kErrDocPropEndOfStream;
/// another byte order or more than one set gives kErrDocPropBadPropertySet.
OSTX_NODISCARD ResultCode doc_prop_binary(void* context, doc_prop_read_t read, doc_props_t* props);

/// Reads core properties with a tokenizer positioned at (or before) the part's root element.
/// Elements are matched by namespace and local name; entity references in the text are
/// decoded. Times may take any W3CDTF form (YYYY up to fractions of seconds with a zone); one
/// that is not gives kErrDocPropBadDate. The tokenizer's own codes are handed up as they are:
/// kXMLEndOfInput when the part ends before its root element does (or has none).
OSTX_NODISCARD ResultCode doc_prop_xml(DXMLTokenizer& tokenizer, doc_props_t* props);
