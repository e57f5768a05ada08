/*
 * Computes how far to scroll for a finger near an edge, and which header boundary a held finger
 * may drag and how far. A scroll amount is made per axis from the finger's distance to the area's
 * edges, and a second step cuts it to what the content offset allows. A resize works from a
 * caller's label cache and copies the positions it needs into the result. Nothing is kept between
 * calls.
 */
#include "app/sheet/gridwell-gestures.h"

#include "app/sheet/grid/header-helper.h"

#include <algorithm>

namespace gridwell_gestures {

// Linear in the distance: 5 points from the edge with threshold 45 and factor 0.5 gives 20. A
// finger 10 points beyond the edge has distance -10 and gives 27.5.
double autoscrollDistance(double distance, double threshold, double factor) {
    return (threshold - distance) * factor;
}

Vec autoscrollAmount(const AutoscrollInput& in) {
    const double f = in.formulaBarFocused ? kAutoscrollEditingFactor : kAutoscrollFactor;
    Vec amount;
    const double left = in.finger.x - in.area.x;
    const double right = in.area.x + in.area.width - in.finger.x;
    // The left band is tested first, so it wins where an area under 90 points wide makes both
    // bands overlap.
    if (left < kAutoscrollThreshold)
        amount.x = -autoscrollDistance(left, kAutoscrollThreshold, f);
    else if (right < kAutoscrollThreshold)
        amount.x = autoscrollDistance(right, kAutoscrollThreshold, f);
    const double t = in.keyboardUp ? kAutoscrollKeyboardThreshold : kAutoscrollThreshold;
    const double top = in.finger.y - in.area.y;
    const double bottom = in.area.y + in.area.height - in.finger.y;
    if (top < t)
        amount.y = -autoscrollDistance(top, t, f);
    else if (bottom < t)
        amount.y = autoscrollDistance(bottom, t, f);
    if (!in.horizontalAllowed)
        amount.x = 0;
    if (!in.verticalAllowed)
        amount.y = 0;
    return amount;
}

Vec legalizeAutoScrollAmount(Vec amount, Vec offset, Vec content, Vec frame) {
    // Not std::clamp, which is undefined when low exceeds high, as it does for content smaller
    // than the frame; here the upper bound then wins.
    auto clamp = [](double v, double low, double high) {
        v = std::max(v, low);
        return std::min(v, high);
    };
    return {clamp(amount.x, -offset.x, content.x - frame.x - offset.x),
            clamp(amount.y, -offset.y, content.y - frame.y - offset.y)};
}

ResizeChoice chooseResizeBoundary(const gdw_label_info* labels, int count, int32_t location,
                                  double viewScale, bool atEnd, ResizeStart* out) {
    if (labels == nullptr || count < 2 || viewScale <= 0)
        return ResizeChoice::kNeedsRefill;
    int i = HeaderHelper::headingInfoSearch(labels, count, location);
    // A miss comes back negative: -3 becomes label 1, while -1 stays -1 and leads to a refill
    // below.
    if (i < 0)
        i = -i - 2;
    // The label holding the location must have both its edges in the cache, and the one
    // before it its start, or the boundary's neighbours would be read outside the array.
    if (i < 0 || i + 1 >= count)
        return ResizeChoice::kNeedsRefill;
    const int64_t ds = int64_t(location) - labels[i].position;
    const int64_t de = int64_t(labels[i + 1].position) - location;
    int boundary = -1;
    // The nearer edge is taken, the start on a tie. At scale 2, 20 pixels are 10 points, which the
    // start edge accepts but the end edge's strict test does not.
    if (ds <= de && double(ds) / viewScale <= kResizeGrabPoints) {
        if (labels[i].position == 0)
            return ResizeChoice::kRefused;
        boundary = i;
    } else if (double(de) / viewScale < kResizeGrabPoints) {
        if (atEnd && i + 1 == count - 1)
            return ResizeChoice::kRefused;
        boundary = i + 1;
    } else {
        return ResizeChoice::kRefused;
    }
    if (labels[boundary].position <= 0)
        return ResizeChoice::kRefused;
    // The first cached label has no predecessor to read, and the drag limit below needs that
    // position.
    if (boundary < 1)
        return ResizeChoice::kNeedsRefill;
    out->labelIndex = boundary;
    out->boundaryPosition = labels[boundary].position;
    out->previousPosition = labels[boundary - 1].position;
    // Positions 100 and 164 at scale 2 give (100 - 164 + 10) / 2 = -27 points.
    out->minDelta =
        double(int64_t(out->previousPosition) - out->boundaryPosition + kResizeMinimumPixels) /
        viewScale;
    return ResizeChoice::kAccepted;
}

int32_t resizePixelDelta(double resizeDelta, double viewScale) {
    // Both casts cut toward zero: -7.9 points at scale 1.5 become -7, then -10.5, then -10.
    return int32_t(double(int32_t(resizeDelta)) * viewScale);
}

} // namespace gridwell_gestures
