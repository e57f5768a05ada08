// The arithmetic of the grid's touch handling, free of the toolkit: autoscroll speeds near the
// grid's edges and their limits, and the choice of the header boundary a held finger resizes.
// The screen's gesture handling (gridwell-entry.h) feeds it points and the header label caches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sheet/engine/gdw.h"

namespace gridwell_gestures {

/// The edge band in points, and its height at the top and bottom while the keyboard is up.
inline constexpr double kAutoscrollThreshold = 45;
inline constexpr double kAutoscrollKeyboardThreshold = 15;
/// Speed factors: normal, and while the formula bar has the focus.
inline constexpr double kAutoscrollFactor = 0.5;
inline constexpr double kAutoscrollEditingFactor = 0.25;
/// Ticks of the autoscroll timer: 1/60 s.
inline constexpr int64_t kAutoscrollIntervalMs = 17;

/// Points per tick at `distance` from an edge inside a band of `threshold`.
double autoscrollDistance(double distance, double threshold, double factor);

struct Vec {
    double x = 0, y = 0;
    bool operator==(const Vec&) const = default;
};
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

struct AutoscrollInput {
    /// The finger in the grid view's coordinates, and the autoscroll area there.
    Vec finger;
    Box area;
    bool formulaBarFocused = false;
    bool keyboardUp = false;
    bool horizontalAllowed = true;
    bool verticalAllowed = true;
};
/// The amount per tick for a drag at `input.finger` (0 on an axis away from the edges).
Vec autoscrollAmount(const AutoscrollInput& input);

/// `amount` clamped so that the content offset stays inside the content (lower bound first).
Vec legalizeAutoScrollAmount(Vec amount, Vec contentOffset, Vec contentSize, Vec frameSize);

/// The grab zone around a header boundary, and the least size a resize leaves, in points and
/// engine pixels.
inline constexpr double kResizeGrabPoints = 10;
inline constexpr int32_t kResizeMinimumPixels = 10;

/// A header resize accepted at its start: the boundary's label index in the cache it was found
/// in, and its positions kept from then on, so the end never reads the cache again.
struct ResizeStart {
    int labelIndex = -1;
    /// The boundary's position and the previous boundary's, in engine pixels.
    int32_t boundaryPosition = 0;
    int32_t previousPosition = 0;
    /// The least drag (points, negative): the label before the boundary keeps 10 pixels.
    double minDelta = 0;
};

enum class ResizeChoice {
    /// A boundary was chosen.
    kAccepted,
    /// No boundary within reach that may be dragged.
    kRefused,
    /// The cache does not hold the positions on both sides of the location: refill it around
    /// the location and ask again.
    kNeedsRefill,
};

/// Chooses the boundary a hold at `location` (engine pixels) resizes, from the header label
/// cache `labels` (ascending positions). `atEnd`: the cache's last position is the end of the
/// content (that edge cannot be dragged).
ResizeChoice chooseResizeBoundary(const gdw_label_info* labels, int count, int32_t location,
                                  double viewScale, bool atEnd, ResizeStart* out);

/// The engine pixel delta of a resize drag of `resizeDelta` points: truncated to whole points,
/// then to pixels.
int32_t resizePixelDelta(double resizeDelta, double viewScale);

} // namespace gridwell_gestures
