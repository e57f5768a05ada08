// Rectangles, movable memory handles, integer-to-text and UTC time.
#include "core/records.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// Edges are computed in 64 bits so that rectangles near the ends of the 32-bit range do not
// overflow; results narrow back to 32 bits.
int32_t Narrow(int64_t v) {
    return static_cast<int32_t>(v);
}

template <typename R> void SetRect(R* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!r)
        return;
    r->x = x;
    r->y = y;
    r->width = width;
    r->height = height;
}

template <typename R> void Union(const R& a, const R& b, R* out) {
    if (!out)
        return;
    int64_t x = std::min<int64_t>(a.x, b.x), y = std::min<int64_t>(a.y, b.y);
    int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    SetRect(out, Narrow(x), Narrow(y), Narrow(right - x), Narrow(bottom - y));
}

// Writes the text that to_chars makes of value into buffer.
template <typename T> char* WriteNumber(T value, char* buffer, int radix) {
    if (!buffer)
        return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    char scratch[72];
    std::to_chars_result res = std::to_chars(scratch, scratch + sizeof(scratch), value, radix);
    size_t n = static_cast<size_t>(res.ptr - scratch);
    std::memcpy(buffer, scratch, n);
    buffer[n] = 0;
    return buffer;
}

// Floor division, so that days before 1970 count correctly.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Leap years in 1..year of the proleptic Gregorian calendar (negative for years before 1).
int64_t LeapYearsThrough(int64_t year) {
    return FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400);
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

} // namespace

void DRectSetRectangle(DRect* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    SetRect(r, x, y, width, height);
}

void DRectCopyRectangle(DRect* r, const DRect& from) {
    if (r)
        *r = from;
}

void DRectGetUnion(const DRect& a, const DRect& b, DRect* out) {
    Union(a, b, out);
}

void DRectGetIntersection(const DRect& a, const DRect& b, DRect* out) {
    if (!out)
        return;
    int64_t x = std::max<int64_t>(a.x, b.x), y = std::max<int64_t>(a.y, b.y);
    int64_t right = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t bottom = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    DRectSetRectangle(out, Narrow(x), Narrow(y), Narrow(right - x), Narrow(bottom - y));
    DRectNormalizeRectangle(out);
}

void DRectNormalizeRectangle(DRect* r) {
    if (!r)
        return;
    if (r->width < 0)
        r->width = 0;
    if (r->height < 0)
        r->height = 0;
}

bool DRectPointInRectangle(int32_t x, int32_t y, const DRect& r) {
    return x >= r.x && int64_t(x) < int64_t(r.x) + r.width && y >= r.y &&
           int64_t(y) < int64_t(r.y) + r.height;
}

void OstRectSetRectangle(ost_rect* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    SetRect(r, x, y, width, height);
}

void OstRectCopyRectangle(ost_rect* r, const ost_rect& from) {
    if (r)
        *r = from;
}

void OstRectGetUnion(const ost_rect& a, const ost_rect& b, ost_rect* out) {
    Union(a, b, out);
}

DHandleStruct* ZuvImplHandleNew(int size) {
    if (size < 1)
        return nullptr;
    auto* h = static_cast<DHandleStruct*>(std::malloc(sizeof(DHandleStruct)));
    if (!h)
        return nullptr;
    h->block = std::malloc(static_cast<size_t>(size));
    if (!h->block) {
        std::free(h);
        return nullptr;
    }
    h->size = static_cast<uint32_t>(size);
    h->lockCount = 0;
    return h;
}

void* ZuvImplHandleLock(DHandleStruct* h) {
    if (!h)
        return nullptr;
    ++h->lockCount;
    return h->block;
}

void ZuvImplHandleUnlock(DHandleStruct* h) {
    if (h && h->lockCount > 0)
        --h->lockCount;
}

int ZuvImplHandleResize(DHandleStruct* h, unsigned size) {
    // A locked block may be in use through the pointer Lock handed out, so it must not move.
    if (!h || !h->block || size == 0 || h->lockCount > 0)
        return 0;
    void* block = std::realloc(h->block, size);
    if (!block)
        return -1;
    h->block = block;
    h->size = size;
    return 0;
}

unsigned ZuvImplHandleSize(DHandleStruct* h) {
    return h ? h->size : 0;
}

void ZuvImplHandleFree(DHandleStruct* h) {
    if (!h)
        return;
    std::free(h->block);
    std::free(h);
}

char* ZuvImplIToA(int value, char* buffer, int radix) {
    if (radix == 16) // the 32-bit pattern, as "%x" prints it
        return WriteNumber(static_cast<uint32_t>(value), buffer, 16);
    return WriteNumber(value, buffer, radix);
}

char* ZuvImplI64ToA(long long value, char* buffer, int radix) {
    if (radix == 16)
        return WriteNumber(static_cast<unsigned long long>(value), buffer, 16);
    return WriteNumber(value, buffer, radix);
}

time_t mktime_from_utc(const struct tm* t) {
    if (!t || t->tm_mon < 0 || t->tm_mon > 11)
        return -1;
    int64_t year = int64_t(t->tm_year) + 1900;
    int64_t days = 365 * (year - 1970) + LeapYearsThrough(year - 1) - LeapYearsThrough(1969) +
                   kDaysBeforeMonth[t->tm_mon] + (t->tm_mon >= 2 && IsLeapYear(year) ? 1 : 0) +
                   t->tm_mday - 1;
    return static_cast<time_t>(days * 86400 + int64_t(t->tm_hour) * 3600 + int64_t(t->tm_min) * 60 +
                               t->tm_sec);
}
