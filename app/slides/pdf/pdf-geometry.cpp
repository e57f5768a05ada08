/*
 * Works out where things go and how large they are in the PDF viewer: page boxes and rotations,
 * zoom scales, view layout, thumbnail lookup and tiles. The functions keep no state, and bad
 * numbers are answered with a fallback value or an empty result instead of an error. In the tile
 * part, functions that take a level turn it into device pixels per point and pass that to their
 * counterparts that take a scale. Those build on each other: scale to pixel size, pixel size to
 * grid, grid to tile rectangle or span. All of them must round through the same helper, or grids
 * and tiles would disagree at the edges.
 */
#include "app/slides/pdf/pdf-geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdf {

namespace {

// Zero, negatives, NaN and both infinities fail, so a value that passes can be a divisor or go
// into log2.
bool PositiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

bool HasArea(SizeF size) {
    return PositiveFinite(size.width) && PositiveFinite(size.height);
}

// Any reduced angle other than 0 and 180 counts, so 45 would too; the answer means a quarter turn
// only for right angles.
bool QuarterTurn(int rotation) {
    return NormalizeRotation(rotation) % 180 != 0;
}

double FloorD(double v) {
    return std::floor(v);
}

// Rounds a pixel extent up, within [0, kMaxLevelPixels]; non-finite extents give 0.
int32_t PixelExtent(double v) {
    if (!std::isfinite(v) || v <= 0)
        return 0;
    double up = std::ceil(v - 1e-9); // 612.0000000001 is still 612 pixels
    // The bound is tested while the value is still a double, because converting one too large for
    // int32_t is undefined.
    return up >= kMaxLevelPixels ? kMaxLevelPixels : static_cast<int32_t>(up);
}

} // namespace

int NormalizeRotation(int degrees) {
    // The remainder takes the sign of the dividend: -90 stays -90 and becomes 270 below, while
    // -720 gives 0 and needs no correction.
    int r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

bool IsRightAngle(int degrees) {
    return NormalizeRotation(degrees) % 90 == 0;
}

PageBox PageBoxFromDisplayed(double displayedWidth, double displayedHeight, int ownRotation) {
    PageBox box;
    auto side = [](double v) { return std::isfinite(v) && v >= kMinPageSide; };
    // On failure the box goes back with its defaults untouched: 612 x 792, rotation 0, blank set.
    if (!IsRightAngle(ownRotation) || !side(displayedWidth) || !side(displayedHeight))
        return box;
    box.ownRotation = NormalizeRotation(ownRotation);
    box.blank = false;
    // A page displayed as 792 x 612 with own rotation 90 is stored as 612 x 792; NativeSize at 90
    // swaps it back.
    if (box.ownRotation % 180 != 0) {
        box.width = displayedHeight;
        box.height = displayedWidth;
    } else {
        box.width = displayedWidth;
        box.height = displayedHeight;
    }
    return box;
}

int RenderRotation(int wholeRotation, int ownRotation) {
    // Both reduced first, so that no extreme angle overflows the subtraction.
    return NormalizeRotation(NormalizeRotation(wholeRotation) - NormalizeRotation(ownRotation));
}

// box.ownRotation plays no part here: wholeRotation is the total angle, the same one
// RenderRotation subtracts the page's own from.
SizeF NativeSize(const PageBox& box, int wholeRotation) {
    if (QuarterTurn(wholeRotation))
        return {box.height, box.width};
    return {box.width, box.height};
}

RectF UnrotatedTarget(SizeF bounds, int rotation) {
    if (QuarterTurn(rotation))
        return {0, 0, bounds.height, bounds.width};
    return {0, 0, bounds.width, bounds.height};
}

// ---- Zoom.

double BestFitScale(SizeF view, SizeF native) {
    if (!HasArea(view) || !HasArea(native))
        return 1;
    // The smaller ratio lets both sides fit: 612 x 792 in 800 x 600 gives 1.307 and 0.758, so
    // 0.758.
    double scale = std::min(view.width / native.width, view.height / native.height);
    return PositiveFinite(scale) ? scale : 1; // a ratio of extremes over- or underflows
}

// Only the widths are checked, so a zero height does not matter here, unlike in BestFitScale.
double FitToWidthScale(SizeF view, SizeF native) {
    if (!PositiveFinite(view.width) || !PositiveFinite(native.width))
        return 1;
    double scale = view.width / native.width;
    return PositiveFinite(scale) ? scale : 1;
}

ZoomLimits ZoomLimitsFor(SizeF view, SizeF native) {
    ZoomLimits limits;
    limits.minScale = BestFitScale(view, native);
    // A tiny page can need more than the usual maximum: 100 x 100 in 1000 x 1000 fits at 10, so
    // maxScale becomes 10. ZoomForState depends on this, since std::clamp requires its lower bound
    // not to exceed the upper.
    limits.maxScale = std::max(kMaxZoomScale, limits.minScale);
    return limits;
}

double ActualSizeScale(const ZoomLimits& limits) {
    return std::max(1.0, limits.minScale);
}

ZoomState ZoomStateAfterPinch(double scale, const ZoomLimits& limits, double fitToWidthScale) {
    // The comparisons are exact, so the caller must pass the very values computed for the limits,
    // not recomputed approximations. When the width decides the best fit, both scales are equal
    // and best fit wins by being tested first.
    if (scale == limits.minScale)
        return kZoomBestFit;
    if (scale == fitToWidthScale)
        return kZoomFitToWidth;
    return kZoomOther;
}

double ZoomForState(ZoomState state, double currentScale, SizeF view, SizeF native) {
    ZoomLimits limits = ZoomLimitsFor(view, native);
    switch (state) {
    case kZoomBestFit:
        return limits.minScale;
    case kZoomFitToWidth:
        return FitToWidthScale(view, native);
    case kZoomOther:
        break;
    }
    // std::clamp would return a NaN unchanged, since comparisons with it are false. Infinities
    // also go to the best fit, not to the nearer limit.
    if (!std::isfinite(currentScale))
        return limits.minScale;
    return std::clamp(currentScale, limits.minScale, limits.maxScale);
}

// ---- Layout.

PointF PageCentre(RectF viewBounds, SizeF zoomedPage) {
    PointF centre;
    double midX = viewBounds.x + viewBounds.width / 2;
    double midY = viewBounds.y + viewBounds.height / 2;
    // A page 600 wide in a view 800 wide at x 0 is centred at 400; one 1000 wide is centred at
    // 500, which puts its left edge at 0.
    centre.x = zoomedPage.width <= viewBounds.width ? midX : zoomedPage.width / 2;
    centre.y = zoomedPage.height <= viewBounds.height ? midY : zoomedPage.height / 2;
    return centre;
}

RectF ExitButtonFrame(RectF viewBounds, SizeF buttonSize) {
    return {viewBounds.x + viewBounds.width - buttonSize.width,
            viewBounds.y + viewBounds.height - buttonSize.height, buttonSize.width,
            buttonSize.height};
}

FloatingButtonFrames FloatingButtonLayout(RectF visiblePage, SizeF previousSize, SizeF gotoPageSize,
                                          SizeF nextSize) {
    // For a width of 600 the columns are 198 wide, with centres at 99, 297 and 495; the last
    // hundredth at the right stays unused.
    double column = visiblePage.width * 0.33;
    double bottom = visiblePage.y + visiblePage.height;
    auto place = [&](int index, SizeF size) {
        double centre = visiblePage.x + column * index + column / 2;
        return RectF{FloorD(centre - size.width / 2), FloorD(bottom - size.height), size.width,
                     size.height};
    };
    return {place(0, previousSize), place(1, gotoPageSize), place(2, nextSize)};
}

PageLabelLayout PageLabelFrame(RectF viewBounds, SizeF fitted) {
    PageLabelLayout layout;
    // Leaving 10 points keeps a margin of 5 on both sides even when the text is too long for the
    // view.
    double width = std::min(fitted.width, viewBounds.width - 10);
    double height = fitted.height + 5;
    layout.frame = {viewBounds.x + viewBounds.width - width - 5, 5, width, height};
    layout.cornerRadius = FloorD(height / 2);
    return layout;
}

namespace {

PullHintFrames PullHintAt(RectF visible, SizeF arrow, double labelWidth, double labelY) {
    PullHintFrames hint;
    double width = std::min(labelWidth, visible.width - 20 - arrow.width);
    double midX = visible.x + visible.width / 2;
    // Shifting the label by half the arrow centres the pair, not the label alone: 400 visible,
    // arrow 20 and label 300 put the label at 60 and the arrow at 40, leaving 40 free on each
    // side. The lower bound keeps the arrow 10 points from the left edge.
    double x = std::max(FloorD(midX - width / 2 + arrow.width / 2), visible.x + 10 + arrow.width);
    hint.label = {x, labelY, width, kPullHintLabelHeight};
    hint.arrow = {x - arrow.width, FloorD(labelY + kPullHintLabelHeight / 2 - arrow.height / 2),
                  arrow.width, arrow.height};
    return hint;
}

} // namespace

PullHintFrames NextPullHint(RectF visible, SizeF arrow, double labelWidth, double contentHeight) {
    // Taking the visible height for short content keeps the hint out of sight until pulled:
    // content 500 in 800 visible puts the label at 825.
    return PullHintAt(visible, arrow, labelWidth, std::max(contentHeight, visible.height) + 25);
}

PullHintFrames PreviousPullHint(RectF visible, SizeF arrow, double labelWidth) {
    // The label starts at -69, so its bottom edge lies at -25.
    return PullHintAt(visible, arrow, labelWidth, -(kPullHintLabelHeight + 25));
}

bool PullHintOnScreen(RectF visible, RectF label) {
    return label.x >= visible.x && label.y >= visible.y &&
           label.x + label.width <= visible.x + visible.width &&
           label.y + label.height <= visible.y + visible.height;
}

// ---- Thumbnails.

double ThumbnailCommonScale(const std::vector<SizeF>& naturalSizes, SizeF view,
                            double leftRightPadding) {
    double f = 1;
    for (const SizeF& size : naturalSizes) {
        if (!HasArea(size))
            continue;
        // In a 200 x 300 view with padding 10, a 612 x 792 page allows 180 / 612 = 0.294 and 198 /
        // 792 = 0.25, so the scale drops to 0.25.
        f = std::min({f, (view.width - 2 * leftRightPadding) / size.width,
                      0.66 * view.height / size.height});
    }
    // A view narrower than its margins leaves no room: items shrink to nothing, never flip.
    return std::isfinite(f) && f > 0 ? f : 0;
}

ThumbnailLayout ThumbnailItemLayout(const std::vector<SizeF>& naturalSizes, double scale,
                                    RectF viewBounds, double topBottomPadding, double gap,
                                    double labelFontHeight) {
    ThumbnailLayout layout;
    layout.itemRects.reserve(naturalSizes.size());
    double midX = viewBounds.x + viewBounds.width / 2;
    double y = topBottomPadding;
    for (size_t i = 0; i < naturalSizes.size(); ++i) {
        const SizeF& size = naturalSizes[i];
        // An item without area still gets a rectangle and a label line, so that itemRects[i] keeps
        // matching naturalSizes[i].
        double w = HasArea(size) ? FloorD(size.width * scale) : 0;
        double h = HasArea(size) ? FloorD(size.height * scale) : 0;
        layout.itemRects.push_back({FloorD(midX - w / 2), y, w, h});
        bool last = i + 1 == naturalSizes.size();
        y += h + labelFontHeight + (last ? topBottomPadding : gap);
    }
    layout.contentHeight = y;
    return layout;
}

int ItemIndexForYPosition(const std::vector<RectF>& itemRects, double y) {
    if (std::isnan(y))
        return ~0; // compares false both ways, which the search would take for a hit
    // Indexes fit an int: a view lists at most a document's pages.
    int lo = 0;
    int hi =
        static_cast<int>(std::min<size_t>(itemRects.size(), std::numeric_limits<int>::max())) - 1;
    // Items before lo end above y and items after hi start below it, so lo is the insertion point
    // when the loop ends. With items at 10..208 and 228..426, y 215 ends with lo 1 and returns -2,
    // while y 208 hits item 0 because edges are inclusive.
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const RectF& r = itemRects[static_cast<size_t>(mid)];
        if (r.y + r.height < y)
            lo = mid + 1;
        else if (y < r.y)
            hi = mid - 1;
        else
            return mid;
    }
    return ~lo;
}

ItemRange VisibleItemRange(const std::vector<RectF>& itemRects, double top, double bottom) {
    ItemRange range;
    if (itemRects.empty())
        return range;
    int n = static_cast<int>(itemRects.size());
    int first = ItemIndexForYPosition(itemRects, top);
    if (first < 0)
        first = ~first;
    int last = ItemIndexForYPosition(itemRects, bottom);
    // A bottom in the gap after an item takes the next item too, but past the last one the
    // complement is n, which is no valid index.
    if (last < 0)
        last = std::min(n - 1, ~last);
    if (first >= n)
        return range;
    range.first = first;
    range.last = last;
    return range;
}

// ---- Tiles.

TileConfig FullPageTileConfig(bool tablet, double pixelRatio) {
    TileConfig config;
    config.levels = 6;
    config.bias = 3;
    if (tablet) {
        config.tilePixels = 512;
    } else {
        double ratio = PositiveFinite(pixelRatio) ? std::min(pixelRatio, 8.0) : 1.0;
        // A ratio of 3 gives 768 and the cap of 8 gives 2048; a ratio of 0.1 would give 26 and is
        // raised to 64.
        config.tilePixels = std::max(64, static_cast<int>(std::lround(256 * ratio)));
    }
    return config;
}

TileConfig ThumbnailTileConfig() {
    return TileConfig{256, 1, 0};
}

int LowestLevel(const TileConfig& config) {
    // Six levels with bias 3 start at -2. A count below one is taken as one, so the lowest level
    // never passes the highest.
    return config.bias - std::max(config.levels, 1) + 1;
}

int HighestLevel(const TileConfig& config) {
    return config.bias;
}

int LevelForZoom(const TileConfig& config, double zoom) {
    int lowest = LowestLevel(config);
    int highest = HighestLevel(config);
    if (!PositiveFinite(zoom))
        return lowest;
    // A zoom a hair above a level (float noise of a pinch) stays on it.
    double e = std::ceil(std::log2(zoom) - 1e-9);
    // Zoom 1.5 rounds up to level 1, whose tiles are made for zoom 2 and so are shrunk, not
    // enlarged. With a lowest level of -2, zoom 0.1 gives -3 and is held at -2.
    if (e <= lowest)
        return lowest;
    if (e >= highest)
        return highest;
    return static_cast<int>(e);
}

double LevelPixelsPerPoint(int level, double pixelRatio) {
    double ratio = PositiveFinite(pixelRatio) ? pixelRatio : 1.0;
    return std::ldexp(ratio, level);
}

LevelSize LevelPixelSize(SizeF bounds, int level, double pixelRatio) {
    return ScaledPixelSize(bounds, LevelPixelsPerPoint(level, pixelRatio));
}

LevelSize ScaledPixelSize(SizeF bounds, double k) {
    // A scale that overflowed or underflowed gives 0 x 0, which TileGridAt turns into a grid
    // without tiles.
    if (!PositiveFinite(k))
        return {};
    return {PixelExtent(bounds.width * k), PixelExtent(bounds.height * k)};
}

TileGrid TileGridFor(const TileConfig& config, SizeF bounds, int level, double pixelRatio) {
    return TileGridAt(config, bounds, LevelPixelsPerPoint(level, pixelRatio));
}

TileGrid TileGridAt(const TileConfig& config, SizeF bounds, double k) {
    if (config.tilePixels <= 0)
        return {};
    LevelSize size = ScaledPixelSize(bounds, k);
    auto count = [&](int32_t extent) {
        // Division rounding up, in 64 bits because the sum can exceed int32_t: 1224 pixels in
        // tiles of 256 need 5.
        return static_cast<int32_t>((static_cast<int64_t>(extent) + config.tilePixels - 1) /
                                    config.tilePixels);
    };
    return {count(size.width), count(size.height)};
}

PixelRect TilePixelRect(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                        int32_t column, int32_t row) {
    return TilePixelRectAt(config, bounds, LevelPixelsPerPoint(level, pixelRatio), column, row);
}

PixelRect TilePixelRectAt(const TileConfig& config, SizeF bounds, double k, int32_t column,
                          int32_t row) {
    TileGrid grid = TileGridAt(config, bounds, k);
    // Passing this check also means the tile starts inside the view, so the widths and heights
    // below are positive. In a view 1224 pixels wide, column 4 of 256-pixel tiles starts at 1024
    // and is cut to 200.
    if (column < 0 || row < 0 || column >= grid.columns || row >= grid.rows)
        return {};
    LevelSize size = ScaledPixelSize(bounds, k);
    int64_t x = static_cast<int64_t>(column) * config.tilePixels;
    int64_t y = static_cast<int64_t>(row) * config.tilePixels;
    PixelRect rect;
    rect.x = static_cast<int32_t>(x);
    rect.y = static_cast<int32_t>(y);
    rect.width = static_cast<int32_t>(std::min<int64_t>(config.tilePixels, size.width - x));
    rect.height = static_cast<int32_t>(std::min<int64_t>(config.tilePixels, size.height - y));
    return rect;
}

RectF TileViewRect(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                   int32_t column, int32_t row) {
    PixelRect px = TilePixelRect(config, bounds, level, pixelRatio, column, row);
    if (px.empty())
        return {};
    double k = LevelPixelsPerPoint(level, pixelRatio);
    return {px.x / k, px.y / k, px.width / k, px.height / k};
}

TileSpan TilesMeeting(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                      RectF area) {
    return TilesMeetingAt(config, bounds, LevelPixelsPerPoint(level, pixelRatio), area);
}

TileSpan TilesMeetingAt(const TileConfig& config, SizeF bounds, double k, RectF area) {
    TileSpan span;
    TileGrid grid = TileGridAt(config, bounds, k);
    // Written as !(x > 0) so that a NaN size is rejected too.
    if (grid.columns == 0 || grid.rows == 0 || !(area.width > 0) || !(area.height > 0) ||
        !std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) ||
        !std::isfinite(area.height))
        return span;
    double side = config.tilePixels / k;
    // Clamps while still in double, so a far-off coordinate never reaches the integer conversion.
    auto index = [&](double v, int32_t count) {
        double i = std::floor(v / side);
        if (i < 0)
            return int32_t{0};
        if (i >= count - 1)
            return count - 1;
        return static_cast<int32_t>(i);
    };
    double right = area.x + area.width;
    double bottom = area.y + area.height;
    LevelSize size = ScaledPixelSize(bounds, k);
    double viewRight = size.width / k;
    double viewBottom = size.height / k;
    // Without this test the clamping in index would assign an area wholly outside the view to a
    // border tile.
    if (right <= 0 || bottom <= 0 || area.x >= viewRight || area.y >= viewBottom)
        return span;
    // With tiles 128 points wide, an area from 100 to 256 gives columns 0 to 1; column 2 starts
    // exactly at 256 and is left out.
    span.firstColumn = index(area.x, grid.columns);
    span.firstRow = index(area.y, grid.rows);
    // The right and bottom edges are open: an area ending on a tile boundary stops before it.
    span.lastColumn = index(std::nextafter(right, -INFINITY), grid.columns);
    span.lastRow = index(std::nextafter(bottom, -INFINITY), grid.rows);
    return span;
}

RenderResolution RenderResolutionFor(const PageBox& box, int wholeRotation, SizeF bounds, int level,
                                     double pixelRatio) {
    return RenderResolutionAt(box, wholeRotation, bounds, LevelPixelsPerPoint(level, pixelRatio));
}

int32_t ExactScaleKey(double pixelsPerPoint) {
    if (!PositiveFinite(pixelsPerPoint) || pixelsPerPoint > kMaxExactPixelsPerPoint)
        return 0;
    // Rounding lets nearly equal scales share tiles: 1.3333 becomes 1365, which KeyPixelsPerPoint
    // reads back as about 1.33301. The largest key is 65536.
    double units = std::round(pixelsPerPoint * kScaleUnits);
    return units < 1 ? 0 : static_cast<int32_t>(units);
}

double KeyPixelsPerPoint(const TileKey& key, double pixelRatio) {
    // Zero, negative or too large keys fall back to the level's scale.
    if (key.scale > 0 && key.scale <= kMaxExactPixelsPerPoint * kScaleUnits)
        return static_cast<double>(key.scale) / kScaleUnits;
    return LevelPixelsPerPoint(key.level, pixelRatio);
}

RenderResolution RenderResolutionAt(const PageBox& box, int wholeRotation, SizeF bounds,
                                    double pixelsPerPoint) {
    SizeF native = NativeSize(box, wholeRotation);
    double k = 72 * (PositiveFinite(pixelsPerPoint) ? pixelsPerPoint : 1.0);
    RenderResolution res{k, k};
    if (HasArea(native) && HasArea(bounds)) {
        // A page 612 wide in a view 306 wide at 2 pixels per point gives 144 * 306 / 612 = 72 dpi,
        // hence 612 pixels, the view's width in pixels. Each axis has its own ratio, so the page
        // fills bounds even when their proportions differ slightly from the page's.
        res.x = k * bounds.width / native.width;
        res.y = k * bounds.height / native.height;
    }
    return res;
}

} // namespace pdf
