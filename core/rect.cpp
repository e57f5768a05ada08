// Rectangle helpers.
#include "core/rect.h"

#include <algorithm>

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

int32_t ClampToInt32(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
