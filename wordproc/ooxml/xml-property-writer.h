// Writing the engine's formats as WordprocessingML property elements (`w:rPr` from a
// DCharFormat, `w:pPr` from a DParaFormat) and the byte-buffer and escaping helpers that the
// XML writers of the story parts share.
//
// A text buffer is a malloc'd block and its length in bytes, passed by pointer, without a
// terminating zero; a null block with length 0 is empty; the caller frees it. When a buffer
// cannot grow the helpers return 0x073703FD, free the block and null the pointer (the length is
// left as it was).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

class DCharFormat;
class DParaFormat;
class DXmlFontsPart;
class DXmlStylesPart;

/// Inserts `count` bytes at `position` (clamped to the length).
OSTX_NODISCARD ResultCode InsertToBuffer(unsigned position, const char* bytes, unsigned count,
                                         char** buffer, unsigned* length);
/// Puts `prefix` before and `suffix` after the whole buffer.
OSTX_NODISCARD ResultCode PrependAndAppendToBuffer(const char* prefix, unsigned prefixLength,
                                                   const char* suffix, unsigned suffixLength,
                                                   char** buffer, unsigned* length);
/// Appends "<name w:val=\"true\"/>" or "<name w:val=\"false\"/>".
OSTX_NODISCARD ResultCode AppendOnOffPropertyToBuffer(const char* name, unsigned nameLength,
                                                      bool on, char** buffer, unsigned* length);
/// Writes the value as upper-case hexadecimal of at least six digits, zero-padded, with a
/// terminating zero (room for 9 bytes). 0x07370004 for a null array.
OSTX_NODISCARD ResultCode GenerateColorValueString(char* text, uint32_t value);

/// Room EscapeXmlChar needs in `out`.
constexpr unsigned kEscapeXmlCharRoom = 7;
/// Writes the XML form of one UTF-16 character into `out` (kEscapeXmlCharRoom bytes: the text
/// and a terminating zero) and its byte count into `*count` when given: & < > as entities, " and
/// ' as entities when `escapeQuotes`, a control character below 0x20 as "_", anything else as
/// UTF-8. A high surrogate followed by a low surrogate in `next` is written as one 4-byte
/// sequence and `*consumed` (when given) becomes 2; an unpaired surrogate, U+FFFE and U+FFFF
/// are written as U+FFFD. 0x07370004 for a null `out`.
OSTX_NODISCARD ResultCode EscapeXmlChar(uint16_t character, char* out, unsigned* count,
                                        bool escapeQuotes, uint16_t next = 0,
                                        unsigned* consumed = nullptr);

/// Where a child of `w:rPr` stands in the schema's sequence of run properties (ECMA-376
/// Part 1, 17.3.2.28, the EG_RPrBase group, then w:rPrChange): 0 for w:rStyle up to
/// kRunPropertyChangeRank for w:rPrChange; -1 for any other name (another namespace's
/// extension, or no run property at all).
int RunPropertyRank(std::string_view qualifiedName);
constexpr int kRunPropertyChangeRank = 39;

/// Fills an empty buffer with a `w:rPr` element for the format's changed attributes; the
/// buffer stays empty when none is written; the children follow RunPropertyRank's order, and
/// one w:rFonts carries the font (a name given as text wins over a font table entry). Font names are written as UTF-8 with their
/// attribute-value characters escaped. 0x07370004 when the buffer is not empty on entry.
OSTX_NODISCARD ResultCode CreateRpr(const DCharFormat* format, const DXmlFontsPart* fontsPart,
                                    char** buffer, unsigned* length);
/// The same for a `w:pPr` element and a DParaFormat. Exact line spacing is written with
/// `w:lineRule` "exact" (ECMA-376 Part 1, 17.18.48).
OSTX_NODISCARD ResultCode CreatePpr(const DParaFormat* format, const DXmlStylesPart* stylesPart,
                                    char** buffer, unsigned* length);
