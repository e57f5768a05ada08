/*
 * Works out where thumbnails, labels and the selection mark go, from plain numbers and without
 * keeping any state. LayOut turns natural sizes into item rectangles at one shared scale. The
 * lookups by height, by tap and by visible area then read those rectangles, so they rely on the
 * top-to-bottom order LayOut gave them. The tag functions pack a view's kind into the top four
 * bits and its item index into the lower 28.
 */
#include "app/slides/pdf/thumbnail-layout.h"

#include "app/slides/pdf/pdf-geometry.h"

#include <algorithm>
#include <cmath>

namespace thumbs {

// The top bit makes an item tag negative, which keeps item 5 (0x80000005) apart from label 5
// (0x70000005) in IsLabelOrShadowTag.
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
    // A view narrower than its margins gives no room at all rather than a negative size.
    return std::max(0.0, pdf::ThumbnailCommonScale(natural, bounds, leftRightPadding));
}

Layout LayOut(const std::vector<SizeF>& natural, SizeF bounds, const Metrics& metrics) {
    // The cap keeps an index within the 28 bits a tag has for it; items beyond it get no rectangle
    // and no say in the scale.
    const size_t n = std::min<size_t>(natural.size(), kMaxItems);
    const std::vector<SizeF> items(natural.begin(), natural.begin() + std::ptrdiff_t(n));
    const double f = CommonScale(items, bounds, metrics.leftRightPadding);
    pdf::ThumbnailLayout laid = pdf::ThumbnailItemLayout(
        items, f, {0, 0, bounds.width, bounds.height}, metrics.topBottomPadding, metrics.thumbGap,
        metrics.labelFontHeight);
    Layout layout;
    layout.itemRects = std::move(laid.itemRects);
    layout.contentSize = {bounds.width, laid.contentHeight};
    return layout;
}

int ItemIndexForYPosition(const std::vector<RectF>& rects, double y) {
    return pdf::ItemIndexForYPosition(rects, y);
}

Range VisibleRange(const std::vector<RectF>& rects, RectF visible) {
    const pdf::ItemRange r = pdf::VisibleItemRange(rects, visible.y, visible.y + visible.height);
    return {r.first, r.last};
}

double GapAfter(int index, int count, const Metrics& metrics) {
    return index == count - 1 ? metrics.topBottomPadding : metrics.thumbGap;
}

RectF LabelFrame(RectF item, RectF visible, double gap, double labelFontHeight) {
    // An item at y 10 with height 100 and gap 25 puts its label at floor(116.25) = 116.
    return {std::floor(visible.x), std::floor(item.y + item.height + gap * 0.25), visible.width,
            labelFontHeight};
}

RectF SelectionFrame(RectF item) {
    return {item.x - kSelectionOutset, item.y - kSelectionOutset, item.width + 2 * kSelectionOutset,
            item.height + 2 * kSelectionOutset};
}

RectF ScrollTarget(RectF item, double gap, double labelFontHeight) {
    RectF r = item;
    r.height += std::floor(labelFontHeight + gap * 0.25);
    return r;
}

int TappedItem(const std::vector<RectF>& rects, PointF at) {
    const int i = ItemIndexForYPosition(rects, at.y);
    // A tap in a gap gives a negative complement, which must not be used as an index.
    if (i < 0)
        return -1;
    const RectF& r = rects[i];
    if (at.x < r.x || at.x > r.x + r.width)
        return -1;
    return i;
}

bool RectsMeet(RectF a, RectF b) {
    // The comparisons are strict, so a rectangle ending at y 100 does not meet one starting there.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

} // namespace thumbs
