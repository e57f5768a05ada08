// BIFF8 unicode strings in record buffers ([MS-XLS] 2.5.293 XLUnicodeRichExtendedString and
// ShortXLUnicodeString): a character count (8 or 16 bits), an option byte (bit 0 UTF-16, bit 2
// phonetic block, bit 3 rich-text runs), the run count and phonetic size when flagged, the
// characters, the runs and the phonetic block. Readers are bounded by the bytes available: a
// string that does not fit is reported, never read past.
#pragma once

#include "core/result.h"

#include <cstdint>

struct xls_pool;

/// Writes text (count units) as a string without runs or phonetic data: compressed (one byte
/// per character) when every unit is 255 or less, else UTF-16LE with option bit 0. With
/// `len8` the count is an 8-bit field and cut to 255 units; otherwise a 16-bit field (cut to
/// 65,535). Answers the bytes written; the buffer holds at least xls_STRING_size_max(count).
uint32_t xls_STRING_write(uint8_t* buffer, bool len8, const uint16_t* text, uint32_t count);
/// The most bytes xls_STRING_write can write for count units.
uint32_t xls_STRING_size_max(bool len8, uint32_t count);

/// The whole size of the string at buffer (header, characters, 4 bytes per run, phonetic
/// block) in *size. kErrFailed when its header or that size passes `available` bytes.
OSTX_NODISCARD ResultCode xls_STRING_len(const uint8_t* buffer, uint32_t available, bool len8,
                                         uint32_t* size);

/// Decodes the string's characters into a new zero-terminated UTF-16 text from the C heap (the
/// engine's strings); a count of 0 gives a null text. Runs and phonetic data are skipped.
/// kErrFailed when the string passes `available` bytes, kErrNoMemory.
OSTX_NODISCARD ResultCode xls_STRING_dup(const xls_pool* pool, const uint8_t* buffer,
                                         uint32_t available, bool len8, uint16_t** text);
