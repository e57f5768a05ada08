// The CRC-32 of ISO 3309 and ITU-T V.42 (the one of gzip, ZIP and PNG, zlib's crc32), folded with
// carry-less multiplication where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"

/// The CRC-32 of the bytes whose CRC-32 is `crc` (0 for none) followed by `data`: the value
/// zlib's crc32(crc, data, length) gives, for any length.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

/// Whether Crc32 folds long runs with the processor's carry-less multiplication (PCLMULQDQ);
/// otherwise it leaves them to zlib.
bool Crc32IsFolded();

/// The CRC-32 of a file written by position, taken from the bytes as they are written. The file
/// is seen as stretches of kStretch bytes: a stretch written front to back, each write going on
/// where the one before ended, has its CRC from those bytes; a stretch written otherwise
/// (twice, out of order, in part, cut by a shrink) or not at all is read back by Finish.
class Crc32OfWrites {
public:
    static constexpr uint32_t kStretch = 64 * 1024;
    /// A read of the file: the bytes read (short at its end), *error set on failure.
    using ReadFn = uint32_t (*)(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                                ResultCode* error);

    /// Starts over on a file of `size` bytes whose content is not known.
    void Reset(uint32_t size);
    /// `length` bytes of `data` were written at `offset` (the file grows to cover them).
    void Wrote(uint32_t offset, const void* data, uint32_t length);
    /// The file was cut or grown (with zeros) to `size`.
    void Resized(uint32_t size);
    uint32_t Size() const { return m_size; }
    /// The CRC-32 of the whole file of Size() bytes, reading what the writes did not give
    /// through `read`; *readBack (when given) gets the number of bytes read. A failed or short
    /// read is the error (kErrFileEnd for a file shorter than Size()).
    OSTX_NODISCARD ResultCode Finish(ReadFn read, void* ctx, uint32_t* crc,
                                     uint32_t* readBack = nullptr) const;

private:
    struct Stretch {
        uint32_t crc = 0;    ///< of the first `filled` bytes
        uint32_t filled = 0; ///< bytes written front to back from the stretch's start
        bool broken = false; ///< written otherwise: read back
    };
    std::vector<Stretch> m_stretches;
    uint32_t m_size = 0;
};
