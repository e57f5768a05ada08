// Conversions between the engine's UCS-2 text and UTF-8 (RFC 3629). A surrogate pair and one
// 4-byte sequence convert into each other; a lone surrogate, and a byte that does not start a
// valid sequence, become '_' exactly as VString converts them. Reading never passes the
// terminator of the UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>

/// Length of the sequence a lead byte starts: 1 below 0x80, the count of leading 1 bits for 2
/// to 6, 0 for a continuation byte or 0xFE/0xFF.
int get_utf8_char_size(const char* p);
/// The unit of the character at p (a 1-, 2- or 3-byte sequence); '_' for a character outside
/// the Basic Multilingual Plane (one unit cannot hold it) and for invalid bytes. Never reads
/// past a terminator.
uint16_t decode_utf8_char(const char* p);
/// Clears out, writes the UTF-8 bytes of one unit and answers their count (1 to 3); a
/// surrogate unit, which is half a character, is written as '_'.
unsigned encode_utf8_char(uint16_t unit, char out[4]);
/// Converts terminated UTF-8 (null counts as empty) into dst, terminated; dst holds at least
/// strlen(src) + 1 units. Answers dst.
uint16_t* utf8_to_ucs2(uint16_t* dst, const char* src);
/// Converts n units into dst, terminated; dst holds at least 3 * n + 1 bytes. Answers dst.
char* ucs2n_to_utf8(char* dst, const uint16_t* src, size_t n);
/// ucs2n_to_utf8 over the whole terminated text (null counts as empty).
char* ucs2_to_utf8(char* dst, const uint16_t* src);
/// Heap UTF-8 copy of UCS-2 text ((units + 1) * 4 bytes); null for null or out of memory.
char* dup2utf8(const uint16_t* s);
/// Heap UCS-2 copy of UTF-8 text ((bytes + 1) units); null for null or out of memory.
uint16_t* dup2ucs2(const char* s);
/// Heap copy of a narrow string; null for null or out of memory.
char* dup(const char* s);
