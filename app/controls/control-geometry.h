// The geometry of the shared controls, free of the toolkit: cell and toolbar layouts, the popup
// list's placement, outline and entries, the grab point's frame and redraw rules, and the info
// bubble's fitting and arrow. The widgets ask these and set what they answer; the tests check
// them without a display. Units are points, y grows downwards.
#pragma once

#include "app/ui/device-profile.h"

#include <functional>
#include <optional>
#include <vector>

namespace controls {

struct PointF {
    double x = 0, y = 0;
    bool operator==(const PointF&) const = default;
};

inline double Right(const RectF& r) {
    return r.x + r.width;
}
inline double Bottom(const RectF& r) {
    return r.y + r.height;
}
/// The overlap of two rectangles; an empty rectangle at `a`'s origin when they do not meet.
RectF Intersect(const RectF& a, const RectF& b);

/// Asks a view for the size that fits within the given size.
using FitFunction = std::function<SizeF(SizeF)>;

// --- Cells and toolbar view ---

struct ControlCellFrames {
    RectF caption;
    std::optional<RectF> control;
};
/// A caption on the left and, when `control` is given, the hosted control right-aligned beside
/// it, never closer than 5 to the caption.
ControlCellFrames LayOutControlCell(const RectF& bounds, const FitFunction& caption,
                                    const FitFunction& control);

struct TextFieldCellFrames {
    RectF caption;
    RectF field;
};
TextFieldCellFrames LayOutTextFieldCell(const RectF& bounds, double captionHeight,
                                        double labelWidth);

/// What a row's font tells its height: the line height when the font has one, otherwise its
/// ascender, descender and leading.
struct RowFontMetrics {
    std::optional<double> lineHeight;
    double ascender = 0, descender = 0, leading = 0;
};
/// A choice row's height: the font's line plus 10, never below 44; 44 without a font.
double SelectionRowHeight(const std::optional<RowFontMetrics>& font);

struct BarAndContent {
    RectF toolbar;
    RectF content;
};
/// The toolbar view: the toolbar `toolbarHeight` high at the top or bottom, or just outside
/// the bounds when hidden; the content view beside it.
BarAndContent LayOutToolbarView(const RectF& bounds, double toolbarHeight, bool topAligned,
                                bool hidden);
/// The popup toolbar's container: a hidden toolbar stays in place (it fades) and counts as
/// zero high.
BarAndContent LayOutPopupToolbarView(const RectF& bounds, double toolbarHeight, bool alignTop,
                                     bool hidden);

// --- Popup list ---

/// Arrow directions, bits of a mask and the one chosen.
enum PopupArrow : int {
    kArrowLeft = 1,  // list right of the anchor
    kArrowRight = 2, // list left of the anchor
    kArrowUp = 4,    // list below the anchor
    kArrowDown = 8,  // list above the anchor
    kArrowAny = 15,
};

constexpr double kPopupInset = 5;  // the host's edge to the available area
constexpr double kPopupMargin = 5; // around and between entries
constexpr double kPopupArrowDepth = 10;
constexpr double kPopupArrowHalfBase = 5;
constexpr double kPopupCornerRadius = 5;
constexpr double kPopupTipCornerGap = 10;

struct PopupPlacement {
    RectF frame;   // in the host
    int direction; // one of PopupArrow
    PointF tip;    // in the host
};
/// Chooses the side of `anchor` (in the host) the list opens on, the list's frame and the
/// arrow's tip, for entries of the given sizes.
PopupPlacement PlacePopupList(SizeF host, const RectF& anchor, const std::vector<SizeF>& entries,
                              int mask);

/// One step of an outline: a move, a straight line, a quadratic curve or the close.
struct PathStep {
    enum class Kind { Move, Line, Quad, Close };
    Kind kind = Kind::Line;
    PointF to;
    PointF control; // Quad only
    bool operator==(const PathStep&) const = default;
};
/// The list's outline in its own coordinates: a body with rounded corners and the arrow on the
/// side of `direction`, its tip at `tip` (in the list). The downward arrow is the model; the
/// three others are its mirror images.
std::vector<PathStep> PopupListOutline(SizeF size, int direction, PointF tip);

/// The list's bounds less the arrow's band.
RectF PopupListContentArea(SizeF size, int direction);

struct PopupEntry {
    SizeF size;
    bool isButton = true;
};
/// The entries' frames in the list: stacked from the top, buttons left-aligned, other controls
/// centred on the widest entry; cut to the area inside the margin.
std::vector<RectF> LayOutPopupEntries(SizeF size, int direction,
                                      const std::vector<PopupEntry>& entries);

// --- Selection grab point ---

constexpr double kGrabPointWidth = 32;
constexpr double kGrabPointMinHeight = 44;
constexpr double kGrabPointMaxHeight = 640;

/// The handle's frame in its owner: centred on the top of the grab rectangle.
RectF GrabPointFrame(const RectF& grab);
/// Whether moving from (g0, v0) to (g, v) changes the handle's picture.
bool GrabPointPictureChanges(const RectF& g0, const RectF& v0, const RectF& g, const RectF& v);
/// Whether the grab rectangle's bottom lies on the visible rectangle's bottom.
bool GrabReachesVisibleBottom(const RectF& grab, const RectF& visible);
/// The knob's top in the handle's picture of `frame` size.
double GrabKnobTop(bool startHandle, SizeF frame, const RectF& grab, const RectF& visible);

// --- Info bubble ---

struct BubbleLayout {
    RectF frame; // in the layer view, arrow pointing down
    RectF title, button, message;
    bool scrollingMessage = false; // the text view instead of the label
};
/// Fits the title, the action button and the message into `offered`.
BubbleLayout FitBubble(const RectF& offered, const FitFunction& title, const FitFunction& button,
                       const FitFunction& message);
/// The arrow points up (the bubble below the point) only for a point in the upper half with no
/// room above it for the bubble.
bool BubbleArrowUp(const RectF& layer, PointF point, double bubbleHeight);
/// The middle of the arrow's base in a body `bodyWidth` wide: 18 from either edge at least,
/// the middle of a body too narrow for that.
double BubbleArrowBase(double arrowX, double bodyWidth);

} // namespace controls
