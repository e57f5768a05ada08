// Small shared records (rectangles, points, ratios, colours), byte-order helpers for the
// binary format readers and writers, movable memory handles, integer-to-text and UTC time.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

struct DRect {
    int32_t x, y, width, height;
};
/// The rectangle of the module interfaces: the same four integers.
struct ost_rect {
    int32_t x, y, width, height;
};
struct DPoint {
    int32_t x, y;
};
/// A scale factor numerator / denominator.
struct DRatio {
    int32_t numerator, denominator;
};
/// A colour: an extra byte first (in raster pictures a transparency: 0 opaque, 255 transparent,
/// or a marker), then red, green, blue. Comparisons look at the last three bytes.
struct DRGBValue {
    uint8_t extra, red, green, blue;
};

void DRectSetRectangle(DRect* r, int32_t x, int32_t y, int32_t width, int32_t height);
void DRectCopyRectangle(DRect* r, const DRect& from);
void DRectGetUnion(const DRect& a, const DRect& b, DRect* out);
void DRectGetIntersection(const DRect& a, const DRect& b, DRect* out);
void DRectNormalizeRectangle(DRect* r);
bool DRectPointInRectangle(int32_t x, int32_t y, const DRect& r);
void OstRectSetRectangle(ost_rect* r, int32_t x, int32_t y, int32_t width, int32_t height);
void OstRectCopyRectangle(ost_rect* r, const ost_rect& from);
void OstRectGetUnion(const ost_rect& a, const ost_rect& b, ost_rect* out);

// Byte order. Pointers need not be aligned.
inline int16_t get_le16(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<int16_t>(b[0] | (b[1] << 8));
}
inline uint16_t get_ule16(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int32_t get_le32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                (uint32_t(b[3]) << 24));
}
inline void put_le16(short v, char* p) {
    auto u = static_cast<uint16_t>(v);
    p[0] = char(u & 0xFF);
    p[1] = char(u >> 8);
}
inline void put_le32(int v, char* p) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = char((u >> (8 * i)) & 0xFF);
}
inline void put_le_int64(long long v, char* p) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = char((u >> (8 * i)) & 0xFF);
}
inline long long get_le_int64(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | b[i];
    return static_cast<long long>(u);
}
inline void put_le_float64(double v, char* p) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_le_int64(static_cast<long long>(u), p);
}
inline double get_le_float64(const char* p) {
    auto u = static_cast<uint64_t>(get_le_int64(p));
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
inline int16_t get_be16(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<int16_t>((b[0] << 8) | b[1]);
}
inline int32_t get_be32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                (uint32_t(b[2]) << 8) | uint32_t(b[3]));
}
inline void put_be16(short v, char* p) {
    auto u = static_cast<uint16_t>(v);
    p[0] = char(u >> 8);
    p[1] = char(u & 0xFF);
}
inline void put_be32(int v, char* p) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = char((u >> (8 * (3 - i))) & 0xFF);
}
inline void put_be_int64(long long v, char* p) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = char((u >> (8 * (7 - i))) & 0xFF);
}

/// A movable memory block: the block, its size and a lock count. The record and the block are
/// separate heap allocations.
struct DHandleStruct {
    void* block;
    uint32_t size;
    int32_t lockCount;
};

DHandleStruct* ZuvImplHandleNew(int size);
void* ZuvImplHandleLock(DHandleStruct* h);
void ZuvImplHandleUnlock(DHandleStruct* h);
/// 0 on success or when nothing may change (null, no block, size 0, locked); -1 when the
/// reallocation fails (the old block stays).
int ZuvImplHandleResize(DHandleStruct* h, unsigned size);
unsigned ZuvImplHandleSize(DHandleStruct* h);
void ZuvImplHandleFree(DHandleStruct* h);

/// Writes value as zero-terminated text in the radix; radix 16 prints the 32-bit pattern in
/// lower-case hex. Returns buffer.
char* ZuvImplIToA(int value, char* buffer, int radix);
/// 64-bit counterpart.
char* ZuvImplI64ToA(long long value, char* buffer, int radix);

/// Seconds since 1970-01-01 00:00 UTC of a broken-down UTC time (tm_year from 1900, tm_mon
/// 0..11, tm_mday from 1), over the whole range of time_t; -1 for a month outside 0..11.
time_t mktime_from_utc(const struct tm* t);
