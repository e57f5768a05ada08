#include "app/slides/pdf/thumbnail-layout.h"

#include <algorithm>
#include <cmath>

namespace thumbs {

int32_t ItemTag(int index) {
    return static_cast<int32_t>(kItemTagBit | static_cast<uint32_t>(index));
}
int32_t LabelTag(int index) {
    return static_cast<int32_t>(kLabelTagBits | static_cast<uint32_t>(index));
}
int32_t ShadowTag(int index) {
    return static_cast<int32_t>(kShadowTagBits | static_cast<uint32_t>(index));
}
int IndexOfItemTag(int32_t tag) {
    return static_cast<int>(static_cast<uint32_t>(tag) & 0x7FFFFFFFu);
}
bool IsLabelOrShadowTag(int32_t tag) {
    return tag >= 0 && (static_cast<uint32_t>(tag) & kLabelTagBits) != 0;
}

double CommonScale(const std::vector<SizeF>& natural, SizeF bounds, double leftRightPadding) {
    double f = 1;
    const double width = bounds.width - 2 * leftRightPadding;
    const double height = kMaxHeightShare * bounds.height;
    for (const SizeF& s : natural) {
        if (!(s.width > 0) || !(s.height > 0) || !std::isfinite(s.width) ||
            !std::isfinite(s.height))
            continue;
        f = std::min({f, width / s.width, height / s.height});
    }
    return std::max(0.0, f);
}

Layout LayOut(const std::vector<SizeF>& natural, SizeF bounds, const Metrics& metrics) {
    Layout layout;
    const double f = CommonScale(natural, bounds, metrics.leftRightPadding);
    const int n = static_cast<int>(std::min<size_t>(natural.size(), kMaxItems));
    layout.itemRects.reserve(n);
    double y = metrics.topBottomPadding;
    const double middle = bounds.width / 2;
    for (int i = 0; i < n; ++i) {
        const SizeF s = natural[i];
        const double w = s.width > 0 && std::isfinite(s.width) ? std::floor(s.width * f) : 0;
        const double h = s.height > 0 && std::isfinite(s.height) ? std::floor(s.height * f) : 0;
        layout.itemRects.push_back({std::floor(middle - w / 2), y, w, h});
        y += h + metrics.labelFontHeight + GapAfter(i, n, metrics);
    }
    layout.contentSize = {bounds.width, y};
    return layout;
}

int ItemIndexForYPosition(const std::vector<RectF>& rects, double y) {
    int lo = 0;
    int hi = static_cast<int>(rects.size()) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const RectF& r = rects[mid];
        if (r.y + r.height < y)
            lo = mid + 1;
        else if (y < r.y)
            hi = mid - 1;
        else
            return mid;
    }
    return ~lo;
}

Range VisibleRange(const std::vector<RectF>& rects, RectF visible) {
    Range range;
    const int n = static_cast<int>(rects.size());
    if (n == 0)
        return range;
    int first = ItemIndexForYPosition(rects, visible.y);
    if (first < 0)
        first = ~first;
    int last = ItemIndexForYPosition(rects, visible.y + visible.height);
    if (last < 0)
        last = std::min(n - 1, ~last);
    range.first = first;
    range.last = last;
    return range;
}

double GapAfter(int index, int count, const Metrics& metrics) {
    return index == count - 1 ? metrics.topBottomPadding : metrics.thumbGap;
}

RectF LabelFrame(RectF item, RectF visible, double gap, double labelFontHeight) {
    return {std::floor(visible.x), std::floor(item.y + item.height + gap * 0.25), visible.width,
            labelFontHeight};
}

RectF SelectionFrame(RectF item) {
    return {item.x - kSelectionOutset, item.y - kSelectionOutset,
            item.width + 2 * kSelectionOutset, item.height + 2 * kSelectionOutset};
}

RectF ScrollTarget(RectF item, double gap, double labelFontHeight) {
    RectF r = item;
    r.height += std::floor(labelFontHeight + gap * 0.25);
    return r;
}

int TappedItem(const std::vector<RectF>& rects, PointF at) {
    const int i = ItemIndexForYPosition(rects, at.y);
    if (i < 0)
        return -1;
    const RectF& r = rects[i];
    if (at.x < r.x || at.x > r.x + r.width)
        return -1;
    return i;
}

bool RectsMeet(RectF a, RectF b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

} // namespace thumbs
