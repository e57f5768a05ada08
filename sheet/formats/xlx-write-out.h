// A small front of the package writer's XML output for the part writers that emit many short
// elements: a part's text built in the save's buffer and flushed into the archive entry by the
// writer's rule, attributes written one call each with the element writer's escaping and number
// forms (never the process locale).
#pragma once

#include "core/result.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "sheet/core/base/ucs2-string.h"

#include <cstdint>

namespace xlx_out {

/// ECMA-376 namespaces (Part 2 packages).
extern const char kPackageRelNs[];
extern const char kContentTypesNs[];
/// The SpreadsheetML and relationships namespaces (ECMA-376 Part 1) of a package of either
/// conformance (strict: Strict conformance's purl.oclc.org names).
const char* MainNs(bool strict);
const char* RelNs(bool strict);

struct Out {
    string_builder_t* builder;
    /// Null when the text only goes into the builder.
    ZipArchive* zip;

    OSTX_NODISCARD ResultCode Raw(const char* text);
    OSTX_NODISCARD ResultCode Raw(const char* text, uint32_t length);
    /// "<" and the name; attributes follow, then Close or CloseEmpty.
    OSTX_NODISCARD ResultCode Start(const char* name);
    OSTX_NODISCARD ResultCode Close();
    OSTX_NODISCARD ResultCode CloseEmpty();
    /// "%ld".
    OSTX_NODISCARD ResultCode Int(const char* name, int64_t value);
    /// "%.5f".
    OSTX_NODISCARD ResultCode Fixed5(const char* name, double value);
    /// "%.15g".
    OSTX_NODISCARD ResultCode G15(const char* name, double value);
    /// "%08X".
    OSTX_NODISCARD ResultCode Hex(const char* name, uint32_t value);
    /// UTF-8 text, escaped.
    OSTX_NODISCARD ResultCode Text(const char* name, const char* utf8);
    /// UTF-16 text (null: empty), escaped.
    OSTX_NODISCARD ResultCode Text16(const char* name, const uint16_t* text);
    /// A value copied from a part: as it stands, but for a double quote (it may have come
    /// from single quotes).
    OSTX_NODISCARD ResultCode RawAttr(const char* name, const char* value);
    /// Hands the buffer to the archive entry when it holds more than the flush size.
    OSTX_NODISCARD ResultCode MaybeFlush();
    /// Hands the buffer to the archive entry.
    OSTX_NODISCARD ResultCode Flush();
    /// Copies the element *item opens through its end tag (gdw_xlx_copy_element).
    OSTX_NODISCARD ResultCode Copy(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item);
};

} // namespace xlx_out
