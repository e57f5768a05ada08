// The PDF viewer's geometry as plain functions of numbers: a page's box and rotations, the
// full-page view's zoom limits and states, its layout (centring, floating buttons, pull hints),
// the thumbnails' common scale, their rectangles and lookup, and the tiles' levels and
// rectangles. No toolkit and no document here, so that the views, the tests and the fuzzer
// share one copy of every formula.
//
// Units: points for views and pages (1/72 inch, the PDF user unit at zoom 1), device pixels for
// tiles. Rotations are clockwise degrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/ui/device-profile.h"

namespace pdf {

struct PointF {
    double x = 0, y = 0;
    bool operator==(const PointF&) const = default;
};

/// What the viewer shows of a blank page: US Letter in points. Used for a page whose crop box
/// has no area (or no finite one) and for a page the document cannot give, so that every
/// size, zoom limit and tile resolution stays finite.
inline constexpr double kBlankPageWidth = 612;
inline constexpr double kBlankPageHeight = 792;
/// The smallest page side taken from a file: below it (no area, or a sliver a hostile file
/// gives) the best fit would overflow to infinity.
inline constexpr double kMinPageSide = 1;
/// The full-page view's largest zoom scale.
inline constexpr double kMaxZoomScale = 8;

/// One page as the viewer needs it: its crop box at zoom 1 as the page describes it (before its
/// own /Rotate), and that own rotation (0, 90, 180 or 270).
struct PageBox {
    double width = kBlankPageWidth;
    double height = kBlankPageHeight;
    int ownRotation = 0;
    /// True when the page stands for a page that could not be given or had no area.
    bool blank = true;
    bool operator==(const PageBox&) const = default;
};

/// The rotation reduced to 0..359 (negative angles turn the other way: -90 gives 270).
int NormalizeRotation(int degrees);
/// True for 0, 90, 180 and 270 once reduced (360 and -90 included).
bool IsRightAngle(int degrees);

/// The page box from what the PDF library reports: `displayedWidth` x `displayedHeight` is the
/// crop box as displayed (already swapped for an own rotation of 90 or 270), which is swapped
/// back here; `ownRotation` is the page's own /Rotate (any multiple of 90, reduced). A size that
/// is not finite and at least kMinPageSide in both directions, or an own rotation that is not a
/// right angle, gives the blank 612 x 792 page (with own rotation 0 for the latter).
PageBox PageBoxFromDisplayed(double displayedWidth, double displayedHeight, int ownRotation);

/// The angle handed to the renderer for a page shown at `wholeRotation`: the whole rotation
/// less the page's own, reduced to 0..359 (the renderer applies the page's own rotation itself).
int RenderRotation(int wholeRotation, int ownRotation);

/// The page's size at zoom 1 as shown at `wholeRotation` (the box, width and height swapped for
/// 90 and 270).
SizeF NativeSize(const PageBox& box, int wholeRotation);

/// The unrotated drawing target of a page view of `bounds`: (0, 0, W, H), or (0, 0, H, W) when
/// `rotation` is a quarter turn (90 or 270 once reduced).
RectF UnrotatedTarget(SizeF bounds, int rotation);

// ---- The full-page view's zoom.

/// The zoom states of the full-page view.
enum ZoomState : int { kZoomBestFit = 0, kZoomFitToWidth = 1, kZoomOther = 2 };

struct ZoomLimits {
    double minScale = 1; ///< the best fit
    double maxScale = 1; ///< kMaxZoomScale once a page is set
    bool operator==(const ZoomLimits&) const = default;
};

/// The best fit of `native` in `view`: the smaller of the width and height ratios. A view or
/// page without a finite positive area, or a ratio that is not finite and positive, gives 1.
double BestFitScale(SizeF view, SizeF native);
/// The scale at which the page's width fills the view's; 1 without a finite positive width.
double FitToWidthScale(SizeF view, SizeF native);
/// minScale = BestFitScale, maxScale = kMaxZoomScale (never below minScale).
ZoomLimits ZoomLimitsFor(SizeF view, SizeF native);
/// The actual-size zoom: 1, or the best fit when that is larger.
double ActualSizeScale(const ZoomLimits& limits);
/// The zoom state a pinch that ended at `scale` leaves: best fit when it equals minScale, fit
/// to width when it equals the fit-to-width scale, else other.
ZoomState ZoomStateAfterPinch(double scale, const ZoomLimits& limits, double fitToWidthScale);
/// The zoom a page is shown at when it is set (or the view resized) in `state`: best fit, fit to
/// width, or `currentScale` clamped to the limits.
double ZoomForState(ZoomState state, double currentScale, SizeF view, SizeF native);

// ---- The full-page view's layout (own coordinates of the view unless said otherwise).

/// Where the page's centre goes: a page narrower (shorter) than the view is centred in that
/// direction; a larger one starts at the content origin. `zoomedPage` is the page's size at the
/// current zoom.
PointF PageCentre(RectF viewBounds, SizeF zoomedPage);

/// The leave-full-screen button at the view's bottom right.
RectF ExitButtonFrame(RectF viewBounds, SizeF buttonSize);

/// The three floating buttons (previous, go to page, next) on the bottom edge of the visible
/// part of the page `visiblePage`, each in its third (width x 0.33 from the left edge).
struct FloatingButtonFrames {
    RectF previous, gotoPage, next;
};
FloatingButtonFrames FloatingButtonLayout(RectF visiblePage, SizeF previousSize, SizeF gotoPageSize,
                                          SizeF nextSize);

/// The floating page label's frame and corner radius, for a label that fits in `fitted`.
struct PageLabelLayout {
    RectF frame;
    double cornerRadius = 0;
};
PageLabelLayout PageLabelFrame(RectF viewBounds, SizeF fitted);

/// A pull hint: its label and arrow, in the scroll view's content coordinates.
struct PullHintFrames {
    RectF label, arrow;
};
/// Label height of the pull hints.
inline constexpr double kPullHintLabelHeight = 44;
/// `visible` is the scroll view's visible area (its bounds), `arrow` the next arrow's image size
/// (used for both), `labelWidth` the label's fitted width, `contentHeight` the scroll view's
/// content height. The next hint sits 25 points below the page (or the visible height, if
/// larger), the previous hint 25 points above the content.
PullHintFrames NextPullHint(RectF visible, SizeF arrow, double labelWidth, double contentHeight);
PullHintFrames PreviousPullHint(RectF visible, SizeF arrow, double labelWidth);
/// True when `label` lies entirely inside `visible` (the hint is fully revealed).
bool PullHintOnScreen(RectF visible, RectF label);

// ---- Thumbnails.

/// The one scale of every thumbnail: starts at 1 (never enlarged) and shrinks so that every
/// item fits the width less twice `leftRightPadding` and none is taller than 66 % of the
/// view's height. Items without a finite positive size are skipped.
double ThumbnailCommonScale(const std::vector<SizeF>& naturalSizes, SizeF view,
                            double leftRightPadding);

struct ThumbnailLayout {
    std::vector<RectF> itemRects; ///< content coordinates, top to bottom
    double contentHeight = 0;
};
/// The item rectangles and content height of a reload: items of floor(size x scale) centred on
/// the view's middle, stacked from `topBottomPadding` with a label line and `gap` (the last one
/// `topBottomPadding`) after each.
ThumbnailLayout ThumbnailItemLayout(const std::vector<SizeF>& naturalSizes, double scale,
                                    RectF viewBounds, double topBottomPadding, double gap,
                                    double labelFontHeight);

/// The item whose rectangle holds `y` (binary search over rectangles sorted top to bottom);
/// when none does, the complement of the index of the first item below `y` (-lo - 1).
int ItemIndexForYPosition(const std::vector<RectF>& itemRects, double y);

/// The items the thumbnails lay out for the visible span [top, bottom]: from the item holding
/// `top` (or the next one below it) to the item holding `bottom` (or the next one below it, at
/// most the last item); empty ({0, -1}) when `top` is below the last item.
struct ItemRange {
    int first = 0, last = -1;
    bool operator==(const ItemRange&) const = default;
};
ItemRange VisibleItemRange(const std::vector<RectF>& itemRects, double top, double bottom);

// ---- Tiles.

/// How a page view is cut into tiles: square tiles of `tilePixels` device pixels at every level
/// of detail; the levels are zoom scales 2^e for e from `bias` - `levels` + 1 up to `bias`.
struct TileConfig {
    int tilePixels = 256;
    int levels = 1;
    int bias = 0;
    bool operator==(const TileConfig&) const = default;
};
/// The full page: 512-pixel tiles on a tablet, 256 x the pixel ratio on a phone (at least 64),
/// 6 levels with a bias of 3 (zooms 1/4 to 8).
TileConfig FullPageTileConfig(bool tablet, double pixelRatio);
/// Thumbnails: one level of 256-pixel tiles.
TileConfig ThumbnailTileConfig();

/// The level (exponent e, zoom 2^e) that serves a view shown at `zoom`: the smallest level at or
/// above the zoom, within the config's levels. Zooms that are not finite and positive take the
/// lowest level.
int LevelForZoom(const TileConfig& config, double zoom);
int LowestLevel(const TileConfig& config);
int HighestLevel(const TileConfig& config);

/// Device pixels per view point at `level` (2^level x the pixel ratio).
double LevelPixelsPerPoint(int level, double pixelRatio);

/// An integer rectangle in device pixels.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
    bool empty() const { return width <= 0 || height <= 0; }
};

/// The largest page view side, in device pixels at any level, that tiles are made for; views
/// larger than this are cut off (a damaged file cannot ask for an unbounded grid).
inline constexpr int32_t kMaxLevelPixels = 1 << 20;

/// The size of a view of `bounds` points at `level` in device pixels (rounded up, bounded by
/// kMaxLevelPixels).
struct LevelSize {
    int32_t width = 0, height = 0;
    bool operator==(const LevelSize&) const = default;
};
LevelSize LevelPixelSize(SizeF bounds, int level, double pixelRatio);

/// Columns and rows of tiles covering the view at `level`.
struct TileGrid {
    int32_t columns = 0, rows = 0;
    bool operator==(const TileGrid&) const = default;
};
TileGrid TileGridFor(const TileConfig& config, SizeF bounds, int level, double pixelRatio);

/// Tile (column, row) at `level` in device pixels, cut at the view's edge; empty outside.
PixelRect TilePixelRect(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                        int32_t column, int32_t row);
/// The same tile in view points (the pixel rectangle divided by the level's pixels per point).
RectF TileViewRect(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                   int32_t column, int32_t row);

/// The tiles at `level` that meet `area` (view points): first and last column and row,
/// inclusive; an empty range (last < first) when none does.
struct TileSpan {
    int32_t firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    bool operator==(const TileSpan&) const = default;
    bool empty() const { return lastColumn < firstColumn || lastRow < firstRow; }
};
TileSpan TilesMeeting(const TileConfig& config, SizeF bounds, int level, double pixelRatio,
                      RectF area);

/// One tile of one page view: the page, the whole rotation it is shown at (reduced), the level
/// of detail, the column and row, and the view's size in device pixels at that level (views of
/// different sizes, such as the full page and a thumbnail of the same page, never share tiles).
///
/// `scale` is 0 for a tile of the level's own scale (2^level x the pixel ratio); otherwise the
/// tile was made at the exact device scale a view is shown at, `scale` / kScaleUnits pixels per
/// point (ExactScaleKey), and its grid, size and resolution follow that scale, not the level's.
struct TileKey {
    int32_t page = 0;
    int32_t rotation = 0;
    int32_t level = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t levelWidth = 0;
    int32_t levelHeight = 0;
    int32_t scale = 0;
    bool operator==(const TileKey&) const = default;
};
struct TileKeyHash {
    size_t operator()(const TileKey& key) const;
};

/// The resolution (dots per inch, the renderer's unit) at which a page shown in a view of
/// `bounds` at `wholeRotation` is rendered for `level`: 72 x (view width / native width) x
/// 2^level x ratio, horizontally and vertically.
struct RenderResolution {
    double x = 72, y = 72;
    bool operator==(const RenderResolution&) const = default;
};
RenderResolution RenderResolutionFor(const PageBox& box, int wholeRotation, SizeF bounds, int level,
                                     double pixelRatio);

// ---- Tiles at any scale. The functions above at a level are these at the level's pixels per
// point; a view shown at a zoom between levels is cut and drawn at its own device scale, so that
// each device pixel is one pixel of the renderer's (a tile scaled on the way to the screen loses
// strokes and leaves seams where tiles meet).

/// Exact scales are kept in 1/kScaleUnits device pixels per point.
inline constexpr int32_t kScaleUnits = 1024;
/// The largest exact scale, in device pixels per point (a zoom of 8 at a pixel ratio of 8).
inline constexpr double kMaxExactPixelsPerPoint = 64;
/// `pixelsPerPoint` in 1/kScaleUnits, or 0 when it is not finite or lies outside
/// [1 / kScaleUnits, kMaxExactPixelsPerPoint].
int32_t ExactScaleKey(double pixelsPerPoint);
/// The device pixels per point a tile of `key` is made at: its exact scale, else its level's.
double KeyPixelsPerPoint(const TileKey& key, double pixelRatio);

LevelSize ScaledPixelSize(SizeF bounds, double pixelsPerPoint);
TileGrid TileGridAt(const TileConfig& config, SizeF bounds, double pixelsPerPoint);
PixelRect TilePixelRectAt(const TileConfig& config, SizeF bounds, double pixelsPerPoint,
                          int32_t column, int32_t row);
TileSpan TilesMeetingAt(const TileConfig& config, SizeF bounds, double pixelsPerPoint, RectF area);
RenderResolution RenderResolutionAt(const PageBox& box, int wholeRotation, SizeF bounds,
                                    double pixelsPerPoint);

} // namespace pdf
