// The thumbnail list's arithmetic, free of the toolkit: one common scale for all items, the
// item rectangles top to bottom, the binary search from a height to an item, the visible
// range, and the frames of labels, the selection mark and the scroll target. ThumbnailView
// (thumbnail-view.h) applies these; tests check them as tables.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/ui/device-profile.h"

#include <cstdint>
#include <vector>

namespace thumbs {

using controls::PointF;

/// Tags of the views in the container for item i (i below 2^28): the item, its label and its
/// shadow. The selection mark has tag 0.
inline constexpr uint32_t kItemTagBit = 0x80000000u;
inline constexpr uint32_t kLabelTagBits = 0x70000000u;
inline constexpr uint32_t kShadowTagBits = 0x60000000u;
inline constexpr int32_t kMaxItems = 1 << 28;
int32_t ItemTag(int index);
int32_t LabelTag(int index);
int32_t ShadowTag(int index);
/// The item index of an item view's tag.
int IndexOfItemTag(int32_t tag);
/// Label and shadow tags have any of the bits 0x70000000 set (item tags, being negative, are
/// told apart first).
bool IsLabelOrShadowTag(int32_t tag);

/// Reloads asked for by the setters are coalesced into one after this long.
inline constexpr int64_t kDelayedReloadMs = 10;
inline constexpr int64_t kSelectionAnimationMs = 300;
/// The selection mark grows the item by this much on every side.
inline constexpr double kSelectionOutset = 4;
/// At most this share of the view's height for any item.
inline constexpr double kMaxHeightShare = 0.66;

struct Metrics {
    double thumbGap = 25;
    double topBottomPadding = 10;
    double leftRightPadding = 10;
    double labelFontHeight = 0;
};

/// The scale every item is drawn at: never above 1, every item within the width less the
/// margins and within 66 % of the height. Items without an area take no part; a view too
/// small for any item gives 0.
double CommonScale(const std::vector<SizeF>& natural, SizeF bounds, double leftRightPadding);

struct Layout {
    std::vector<RectF> itemRects;
    SizeF contentSize;
};
Layout LayOut(const std::vector<SizeF>& natural, SizeF bounds, const Metrics& metrics);

/// The item whose rectangle holds `y` (edges included), else the complement of the index of
/// the first item below `y` (-lo - 1).
int ItemIndexForYPosition(const std::vector<RectF>& rects, double y);

/// The items that meet the visible area from its top to its bottom edge, as layout lays them
/// out; first > last when there are none.
struct Range {
    int first = 0;
    int last = -1;
};
Range VisibleRange(const std::vector<RectF>& rects, RectF visible);

/// The gap under item `index` of `count`: the padding under the last, else the gap.
double GapAfter(int index, int count, const Metrics& metrics);
RectF LabelFrame(RectF item, RectF visible, double gap, double labelFontHeight);
RectF SelectionFrame(RectF item);
/// The item made taller so that its label is included.
RectF ScrollTarget(RectF item, double gap, double labelFontHeight);
/// The item whose rectangle holds the tap, else -1 (labels, gaps and margins hold none).
int TappedItem(const std::vector<RectF>& rects, PointF at);

/// Whether two rectangles share any area.
bool RectsMeet(RectF a, RectF b);

} // namespace thumbs
