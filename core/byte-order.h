// Byte order: the one set of little- and big-endian loads and stores that every binary format
// reader and writer uses, and ByteReader, a bounds-checked cursor over a byte range.
//
// Loads take a pointer to the first byte; stores take the value first, then the pointer.
// Pointers need not be aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byteorder_detail {
inline const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
} // namespace byteorder_detail

// Little-endian loads.
inline uint16_t get_ule16(const void* p) {
    const uint8_t* b = byteorder_detail::Bytes(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int16_t get_le16(const void* p) { return static_cast<int16_t>(get_ule16(p)); }
inline uint32_t get_ule32(const void* p) {
    const uint8_t* b = byteorder_detail::Bytes(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
           (uint32_t(b[3]) << 24);
}
inline int32_t get_le32(const void* p) { return static_cast<int32_t>(get_ule32(p)); }
inline uint64_t get_ule64(const void* p) {
    return uint64_t(get_ule32(p)) | (uint64_t(get_ule32(byteorder_detail::Bytes(p) + 4)) << 32);
}
inline long long get_le_int64(const void* p) { return static_cast<long long>(get_ule64(p)); }
inline double get_le_float64(const void* p) {
    uint64_t u = get_ule64(p);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// Big-endian loads.
inline uint16_t get_ube16(const void* p) {
    const uint8_t* b = byteorder_detail::Bytes(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline int16_t get_be16(const void* p) { return static_cast<int16_t>(get_ube16(p)); }
inline uint32_t get_ube32(const void* p) {
    const uint8_t* b = byteorder_detail::Bytes(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
           uint32_t(b[3]);
}
inline int32_t get_be32(const void* p) { return static_cast<int32_t>(get_ube32(p)); }

// Little-endian stores.
inline void put_le16(uint16_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
inline void put_le32(uint32_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}
inline void put_le_int64(uint64_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
}
inline void put_le_float64(double v, void* p) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_le_int64(u, p);
}

// Big-endian stores.
inline void put_be16(uint16_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}
inline void put_be32(uint32_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * (3 - i)));
}
inline void put_be_int64(uint64_t v, void* p) {
    uint8_t* b = byteorder_detail::Bytes(p);
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(v >> (8 * (7 - i)));
}

/// A cursor over `size` bytes at `data`. A read that would pass the end reads nothing, returns
/// 0 and marks the reader failed; the mark stays, so a parser can read a whole record and test
/// `ok()` once, then hand up its own "malformed" code.
///
///     ByteReader r(record, recordSize);
///     uint16_t type = r.U16LE();
///     uint32_t count = r.U32LE();
///     if (!r.ok() || count > r.remaining() / 4)
///         return kErrMalformed;
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    ByteReader() = default;
    ByteReader(const void* bytes, size_t count)
        : data(static_cast<const uint8_t*>(bytes)), size(count) {}

    bool ok() const { return !failed; }
    size_t remaining() const { return pos <= size ? size - pos : 0; }
    bool Has(size_t count) const { return !failed && count <= remaining(); }
    /// Marks the reader failed (for a field that is in range but makes no sense).
    void Fail() { failed = true; }

    /// The next `count` bytes, or null (and failed) when fewer are left.
    const uint8_t* Take(size_t count) {
        if (!Has(count)) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += count;
        return p;
    }
    bool Skip(size_t count) {
        if (!Has(count)) {
            failed = true;
            return false;
        }
        pos += count;
        return true;
    }
    /// Moves to an absolute offset; an offset past the end fails.
    bool Seek(size_t offset) {
        if (failed || offset > size) {
            failed = true;
            return false;
        }
        pos = offset;
        return true;
    }
    /// Copies the next `count` bytes to `out` (zeros when fewer are left).
    bool Read(void* out, size_t count) {
        if (!Has(count)) {
            failed = true;
            if (count != 0)
                std::memset(out, 0, count);
            return false;
        }
        if (count != 0)
            std::memcpy(out, data + pos, count);
        pos += count;
        return true;
    }
    /// A reader over the next `count` bytes; this one moves past them. On a short range both
    /// fail.
    ByteReader Sub(size_t count) {
        const uint8_t* p = Take(count);
        ByteReader sub;
        if (p == nullptr) {
            sub.failed = true;
            return sub;
        }
        sub.data = p;
        sub.size = count;
        return sub;
    }

    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16LE() {
        const uint8_t* p = Take(2);
        return p ? get_ule16(p) : 0;
    }
    int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
    uint32_t U32LE() {
        const uint8_t* p = Take(4);
        return p ? get_ule32(p) : 0;
    }
    int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
    uint64_t U64LE() {
        const uint8_t* p = Take(8);
        return p ? get_ule64(p) : 0;
    }
    double F64LE() {
        const uint8_t* p = Take(8);
        return p ? get_le_float64(p) : 0.0;
    }
    uint16_t U16BE() {
        const uint8_t* p = Take(2);
        return p ? get_ube16(p) : 0;
    }
    int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
    uint32_t U32BE() {
        const uint8_t* p = Take(4);
        return p ? get_ube32(p) : 0;
    }
    int32_t I32BE() { return static_cast<int32_t>(U32BE()); }
};
