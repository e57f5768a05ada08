#include "core/crc32.h"

#include "core/vfile.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace crc32_imp {
namespace {

/// zlib's crc32 in pieces its length type takes.
uint32_t ZlibCrc(uint32_t crc, const uint8_t* p, size_t length) {
    while (length > 0) {
        const size_t piece = std::min<size_t>(length, 1u << 30);
        crc = uint32_t(crc32(crc, p, uInt(piece)));
        p += piece;
        length -= piece;
    }
    return crc;
}

#if defined(__x86_64__)

// Folding. The CRC register, bit-reflected as the standard defines it, is the remainder of the
// message polynomial (its first byte's lowest bit the highest term) modulo P. A 128-bit lane
// holding the terms of 16 bytes stands for the same remainder as the lane moved D bits later,
// times x^D: each 64-bit half times (x^n mod P) for the half's distance n, a product of at most
// 96 terms that is added into the lane D bits on. Folding four lanes 512 bits on at a time and
// then one lane 128 bits on leaves 16 bytes whose CRC from a zero register is the message's.

/// The reflected (x^n mod P), shifted once more to meet the reflected product's missing term.
constexpr uint64_t FoldFactor(unsigned n) {
    constexpr uint64_t kPoly = 0x104C11DB7; // P, with its x^32 term
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32))
            r ^= kPoly;
    }
    uint64_t reflected = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if ((r >> bit) & 1)
            reflected |= uint64_t(1) << (31 - bit);
    return reflected << 1;
}

// The first half of a lane (the earlier bytes) lies 64 bits further from the end than the second.
constexpr uint64_t kBy512First = FoldFactor(512 + 64 - 32);
constexpr uint64_t kBy512Second = FoldFactor(512 - 32);
constexpr uint64_t kBy128First = FoldFactor(128 + 64 - 32);
constexpr uint64_t kBy128Second = FoldFactor(128 - 32);

/// Below this many bytes the set-up costs more than the table walk.
constexpr size_t kFoldMinimum = 256;

__attribute__((target("pclmul,sse2"))) inline __m128i FoldLane(__m128i lane, __m128i factors,
                                                           __m128i next) {
    const __m128i first = _mm_clmulepi64_si128(lane, factors, 0x00);
    const __m128i second = _mm_clmulepi64_si128(lane, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i LoadLane(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/// The CRC register after `length` bytes (a multiple of 16, at least 64) from register `reg`
/// (the inverted form zlib keeps inside).
__attribute__((target("pclmul,sse2"))) uint32_t FoldRegister(uint32_t reg, const uint8_t* p,
                                                             size_t length) {
    // The register's 32 bits line up with the first four bytes.
    __m128i a = _mm_xor_si128(LoadLane(p), _mm_cvtsi32_si128(int(reg)));
    __m128i b = LoadLane(p + 16);
    __m128i c = LoadLane(p + 32);
    __m128i d = LoadLane(p + 48);
    p += 64;
    length -= 64;
    const __m128i by512 = _mm_set_epi64x(int64_t(kBy512Second), int64_t(kBy512First));
    for (; length >= 64; p += 64, length -= 64) {
        a = FoldLane(a, by512, LoadLane(p));
        b = FoldLane(b, by512, LoadLane(p + 16));
        c = FoldLane(c, by512, LoadLane(p + 32));
        d = FoldLane(d, by512, LoadLane(p + 48));
    }
    const __m128i by128 = _mm_set_epi64x(int64_t(kBy128Second), int64_t(kBy128First));
    a = FoldLane(a, by128, b);
    a = FoldLane(a, by128, c);
    a = FoldLane(a, by128, d);
    for (; length >= 16; p += 16, length -= 16)
        a = FoldLane(a, by128, LoadLane(p));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
    // zlib inverts the register on the way in and out: from a zero register, and back.
    return ~ZlibCrc(0xFFFFFFFFu, rest, sizeof rest);
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

} // namespace
} // namespace crc32_imp

bool Crc32IsFolded() {
#if defined(__x86_64__)
    return crc32_imp::HasClmul();
#else
    return false;
#endif
}

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (length >= crc32_imp::kFoldMinimum && crc32_imp::HasClmul()) {
        const size_t folded = length & ~size_t(15);
        crc = ~crc32_imp::FoldRegister(~crc, p, folded);
        p += folded;
        length -= folded;
    }
#endif
    return crc32_imp::ZlibCrc(crc, p, length);
}

// ---- The CRC of a file as it is written ----

void Crc32OfWrites::Reset(uint32_t size) {
    // Nothing of what the file holds is known: no stretch has bytes from a write.
    m_stretches.clear();
    m_size = 0;
    Resized(size);
}

void Crc32OfWrites::Resized(uint32_t size) {
    const size_t count = (uint64_t(size) + kStretch - 1) / kStretch;
    if (size < m_size && size % kStretch != 0) {
        // The stretch the new end falls in keeps only what lies before it.
        Stretch& last = m_stretches[size / kStretch];
        if (last.filled > size % kStretch)
            last.broken = true;
    }
    m_stretches.resize(count);
    m_size = size;
}

void Crc32OfWrites::Wrote(uint32_t offset, const void* data, uint32_t length) {
    if (length == 0)
        return;
    const uint64_t end = uint64_t(offset) + length;
    if (end > m_size)
        Resized(uint32_t(std::min<uint64_t>(end, 0xFFFFFFFFu)));
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint64_t at = offset; at < end;) {
        const uint64_t start = at - at % kStretch;
        const uint64_t stop = std::min<uint64_t>(start + kStretch, end);
        Stretch& s = m_stretches[size_t(at / kStretch)];
        if (!s.broken && at == start + s.filled) {
            s.crc = Crc32(s.crc, bytes + (at - offset), size_t(stop - at));
            s.filled += uint32_t(stop - at);
        } else {
            s.broken = true;
        }
        at = stop;
    }
}

ResultCode Crc32OfWrites::Finish(ReadFn read, void* ctx, uint32_t* crc,
                                 uint32_t* readBack) const {
    constexpr uint32_t kPiece = 256 * 1024;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t total = 0;
    uint32_t backed = 0;
    for (size_t i = 0; i < m_stretches.size();) {
        const uint32_t start = uint32_t(i * kStretch);
        const uint32_t length = std::min<uint32_t>(kStretch, m_size - start);
        const Stretch& s = m_stretches[i];
        if (!s.broken && s.filled == length) {
            total = uint32_t(crc32_combine(total, s.crc, z_off_t(length)));
            ++i;
            continue;
        }
        // A run of stretches to read, in pieces.
        size_t j = i + 1;
        while (j < m_stretches.size() &&
               (m_stretches[j].broken ||
                m_stretches[j].filled != std::min<uint64_t>(kStretch, m_size - j * kStretch)))
            ++j;
        const uint32_t runEnd = uint32_t(std::min<uint64_t>(uint64_t(j) * kStretch, m_size));
        if (!buffer) {
            buffer.reset(new (std::nothrow) uint8_t[kPiece]);
            if (!buffer)
                return kErrNoMemory;
        }
        for (uint32_t at = start; at < runEnd;) {
            const uint32_t want = std::min(kPiece, runEnd - at);
            ResultCode error = kResultOk;
            const uint32_t got = read(ctx, buffer.get(), want, at, &error);
            total = Crc32(total, buffer.get(), std::min(got, want));
            backed += std::min(got, want);
            if (got < want)
                return error != kResultOk ? error : kErrFileEnd;
            at += want;
        }
        i = j;
    }
    *crc = total;
    if (readBack != nullptr)
        *readBack = backed;
    return kResultOk;
}
