// The CRC-32 of ISO 3309 and ITU-T V.42 (the one of gzip, ZIP and PNG, zlib's crc32), folded with
// carry-less multiplication where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

/// The CRC-32 of the bytes whose CRC-32 is `crc` (0 for none) followed by `data`: the value
/// zlib's crc32(crc, data, length) gives, for any length.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

/// Whether Crc32 folds long runs with the processor's carry-less multiplication (PCLMULQDQ);
/// otherwise it leaves them to zlib.
bool Crc32IsFolded();
