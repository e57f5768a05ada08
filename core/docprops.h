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
/// end-of-file result (0x07370104) with some bytes read counts as success.
using doc_prop_read_t = ResultCode (*)(void* context, unsigned char* buffer, unsigned count,
                                       unsigned offset, unsigned* read);

/// The binary reader's source: a block buffer over the read callback.
struct doc_prop_reader_t {
    void* context;
    doc_prop_read_t read;
    unsigned char block[255];
    unsigned position;   ///< next byte in block
    unsigned valid;      ///< bytes of block that hold data
    unsigned nextOffset; ///< stream offset just past the block's valid bytes
};

/// Failures of the readers besides their sources' own codes.
constexpr ResultCode kErrDocPropBadPropertySet = 0x07370201;
constexpr ResultCode kErrDocPropEndOfStream = 0x07370104;
/// A creation or modification time in the core properties that is no W3CDTF date.
constexpr ResultCode kErrDocPropBadDate = 0xFFFFFFFF;

/// Empties the strings and zeroes the times; a null record is ignored.
void clear_doc_prop(doc_props_t* props);

/// Reads a summary-information property set. The strings take the set's code page (1252,
/// 10000 Mac Roman, 65001 UTF-8, 1200 UTF-16; any other is read as Windows-1252).
ResultCode doc_prop_binary(void* context, doc_prop_read_t read, doc_props_t* props);

/// Reads core properties with a tokenizer positioned at (or before) the part's root element.
/// Elements are matched by namespace and local name; entity references in the text are
/// decoded. Times may take any W3CDTF form (YYYY up to fractions of seconds with a zone).
ResultCode doc_prop_xml(DXMLTokenizer& tokenizer, doc_props_t* props);

// The binary reader's byte access. Each leaves *rc alone on success and does nothing when *rc
// already holds a failure, so that a run of reads can be checked once at its end.
void binary_init_reader(doc_prop_reader_t* reader, void* context, doc_prop_read_t read);
uint8_t binary_get_byte(doc_prop_reader_t* reader, ResultCode* rc);
uint16_t binary_get_word(doc_prop_reader_t* reader, ResultCode* rc);
uint32_t binary_get_dword(doc_prop_reader_t* reader, ResultCode* rc);
void binary_skip_bytes(doc_prop_reader_t* reader, unsigned count, ResultCode* rc);
void binary_seek_offset(doc_prop_reader_t* reader, unsigned offset, ResultCode* rc);
