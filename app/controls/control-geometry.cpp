/*
 * Computes frames, outlines and placements for the controls from plain numbers, with y growing
 * downwards; nothing here keeps state or touches a widget. For a popup list, PlacePopupList picks
 * the size, arrow direction and tip, and that direction then has to go unchanged to
 * PopupListOutline and LayOutPopupEntries so that the drawn body and the entries agree on which
 * side the arrow takes. The grab point functions likewise belong together: frame height, knob
 * position and the redraw test rest on the same inputs. Sizes of texts and controls come in either
 * ready-made or through fit functions supplied by the caller.
 */
#include "app/controls/control-geometry.h"

#include <algorithm>
#include <cmath>

namespace controls {

// Rectangles that merely touch count as disjoint. The empty result keeps the origin of `a`, not a
// point of `b`, so the order of the arguments matters.
RectF Intersect(const RectF& a, const RectF& b) {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(Right(a), Right(b));
    const double bottom = std::min(Bottom(a), Bottom(b));
    if (right <= left || bottom <= top)
        return RectF{a.x, a.y, 0, 0};
    return RectF{left, top, right - left, bottom - top};
}

// The caption is measured first and the control gets what is left. In a 320 by 44 cell, a 100 by
// 20 caption lands at (5, 12) and an 80 by 30 control at (235, 7), 5 short of the right edge. A
// caption wanting 300 is cut to 240; the control then starts at 250 and shrinks to 70.
ControlCellFrames LayOutControlCell(const RectF& bounds, const FitFunction& caption,
                                    const FitFunction& control) {
    const double w = bounds.width, h = bounds.height;
    ControlCellFrames frames;
    const SizeF label = caption ? caption(SizeF{w, h}) : SizeF{};
    const double captionWidth = std::min(label.width, control ? 0.75 * w : w);
    frames.caption = RectF{5, h / 2 - label.height / 2, captionWidth, label.height};
    if (control) {
        const SizeF fit = control(SizeF{w - (captionWidth + 5), h});
        const double x = std::max(5 + captionWidth + 5, (bounds.x + w) - 5 - fit.width);
        frames.control =
            RectF{x, h / 2 - fit.height / 2, std::max(0.0, std::min(w - x, fit.width)), fit.height};
    }
    return frames;
}

// With a width of 320 and a label width of 100 the field starts at 110 and is 210 wide. A cell
// narrower than the label plus 10 gives a field of width zero, never a negative one.
TextFieldCellFrames LayOutTextFieldCell(const RectF& bounds, double captionHeight,
                                        double labelWidth) {
    return TextFieldCellFrames{
        RectF{5, bounds.height / 2 - captionHeight / 2, labelWidth, captionHeight},
        RectF{labelWidth + 10, 0, std::max(0.0, bounds.width - (labelWidth + 10)), bounds.height}};
}

// A given line height wins over the sum of the parts, and the descender must be positive, as Qt
// reports it. A line of 20 makes 30 and is raised to 44; a line of 40 makes 50.
double SelectionRowHeight(const std::optional<RowFontMetrics>& font) {
    double height = 10;
    if (font)
        height +=
            font->lineHeight ? *font->lineHeight : font->ascender + font->descender + font->leading;
    return std::max(44.0, height);
}

// A hidden bar keeps its size and is parked just outside the edge it belongs to. With bounds of
// 320 by 480 and a bar of 44 at the bottom, the bar sits at 436 above nothing; hidden, it moves to
// 480 and the content grows from 436 to 480.
BarAndContent LayOutToolbarView(const RectF& b, double th, bool topAligned, bool hidden) {
    BarAndContent out;
    if (!topAligned) {
        out.toolbar = RectF{0, hidden ? Bottom(b) : Bottom(b) - th, b.width, th};
        out.content = hidden ? b : RectF{b.x, b.y, b.width, b.height - th};
    } else {
        out.toolbar = RectF{0, hidden ? -th : 0, b.width, th};
        out.content = hidden ? b : RectF{b.x, b.y + th, b.width, b.height - th};
    }
    return out;
}

// Unlike LayOutToolbarView, hiding does not move the bar; only the content grows into its place.
// In 300 by 200 with a bar of 40 on top, the content goes from y 40 and height 160 to y 0 and
// height 200.
BarAndContent LayOutPopupToolbarView(const RectF& b, double h, bool alignTop, bool hidden) {
    BarAndContent out;
    out.toolbar = RectF{0, alignTop ? 0 : Bottom(b) - h, b.width, h};
    const double counted = hidden ? 0 : h;
    const double contentHeight = b.height - counted;
    out.content = RectF{0, alignTop ? Bottom(b) - contentHeight : 0, b.width, contentHeight};
    return out;
}

PopupPlacement PlacePopupList(SizeF host, const RectF& anchor, const std::vector<SizeF>& entries,
                              int mask) {
    const RectF area{kPopupInset, kPopupInset, host.width - 2 * kPopupInset,
                     host.height - 2 * kPopupInset};
    double w = 0, h = 0;
    for (const SizeF& entry : entries) {
        w = std::max(w, entry.width);
        h += entry.height;
    }
    w += 2 * kPopupMargin;
    // The size is unsigned, so subtracting one from an empty list would wrap to a huge count;
    // hence the separate zero.
    h += kPopupMargin * double(entries.empty() ? 0 : entries.size() - 1) + 2 * kPopupMargin;
    w = std::min(w, area.width);
    h = std::min(h, area.height);

    int d = mask;
    // A mask naming exactly one direction is obeyed without checking for room. Otherwise the
    // arrow's direction is tried in the order down, up, right, left, where down means that the
    // popup sits above the anchor. If none has room, the fallback order is right, left, down, and
    // up even for an empty mask.
    if (d != kArrowUp && d != kArrowDown && d != kArrowLeft && d != kArrowRight) {
        const bool down = (mask & kArrowDown) != 0, up = (mask & kArrowUp) != 0;
        const bool right = (mask & kArrowRight) != 0, left = (mask & kArrowLeft) != 0;
        if (down && anchor.y >= h + kPopupArrowDepth)
            d = kArrowDown;
        else if (up && area.height - Bottom(anchor) >= h + kPopupArrowDepth)
            d = kArrowUp;
        else if (right && anchor.x >= w + kPopupArrowDepth)
            d = kArrowRight;
        else if (left && area.width - Right(anchor) >= w + kPopupArrowDepth)
            d = kArrowLeft;
        else
            d = right ? kArrowRight : left ? kArrowLeft : down ? kArrowDown : kArrowUp;
    }
    if (d == kArrowUp || d == kArrowDown)
        h += kPopupArrowDepth;
    else
        w += kPopupArrowDepth;
    // The arrow was added after the first limit, so the limit is applied again; in a tight host
    // the body gives up the room for the arrow.
    h = std::min(h, area.height);
    w = std::min(w, area.width);

    PopupPlacement out;
    out.direction = d;
    const double centreX = anchor.x + anchor.width / 2;
    const double centreY = anchor.y + anchor.height / 2;
    double x = 0, y = 0;
    // Above or below the anchor, the popup is centred on it: an anchor at x 100 and 40 wide has
    // its centre at 120, so a popup 200 wide aims for x 20. Beside the anchor, it is centred in
    // the area's height instead, and only the tip follows the anchor.
    switch (d) {
    case kArrowDown:
        x = std::max(area.x, std::min(area.width - w, std::floor(centreX - w / 2)));
        y = std::max(area.y, anchor.y - h);
        out.tip = PointF{std::floor(centreX), anchor.y};
        break;
    case kArrowUp:
        x = std::max(area.x, std::min(area.width - w, std::floor(centreX - w / 2)));
        y = std::min(Bottom(anchor), area.height - h);
        out.tip = PointF{std::floor(centreX), Bottom(anchor)};
        break;
    case kArrowRight:
        x = std::max(area.x, anchor.x - w);
        y = std::max(area.y, std::floor(area.y + area.height / 2 - h / 2));
        out.tip = PointF{anchor.x, std::floor(centreY)};
        break;
    default: // kArrowLeft
        x = std::min(area.width - w, Right(anchor));
        y = std::max(area.y, std::floor(area.y + area.height / 2 - h / 2));
        out.tip = PointF{Right(anchor), std::floor(centreY)};
        break;
    }
    out.frame = RectF{x, y, w, h};
    // Both coordinates are held away from the frame's corners, so that the arrow cannot run into a
    // rounded one. The tip is in host coordinates like the frame, whereas PopupListOutline draws
    // in a box starting at 0 and needs it relative to that.
    out.tip.x = std::round(
        std::max(x + kPopupTipCornerGap, std::min(out.tip.x, x + w - kPopupTipCornerGap)));
    out.tip.y = std::round(
        std::max(y + kPopupTipCornerGap, std::min(out.tip.y, y + h - kPopupTipCornerGap)));
    return out;
}

namespace popup_outline {

/// The downward arrow's outline in a box r wide and b high, the tip at x = px.
std::vector<PathStep> Downward(double r, double b, double px) {
    using K = PathStep::Kind;
    // The path starts under the top left corner and runs clockwise. Each rounded corner is a
    // quadratic curve whose control point is the square corner, and the body ends at b - a,
    // leaving the last strip to the arrow.
    const double c = kPopupCornerRadius, a = kPopupArrowDepth;
    return {
        {K::Move, {0, c}, {}},
        {K::Quad, {c, 0}, {0, 0}},
        {K::Line, {r - c, 0}, {}},
        {K::Quad, {r, c}, {r, 0}},
        {K::Line, {r, b - a - c}, {}},
        {K::Quad, {r - c, b - a}, {r, b - a}},
        {K::Line, {std::round(px + kPopupArrowHalfBase), b - a}, {}},
        {K::Line, {px, b}, {}},
        {K::Line, {std::round(px - kPopupArrowHalfBase), b - a}, {}},
        {K::Line, {c, b - a}, {}},
        {K::Quad, {0, b - a - c}, {0, b - a}},
        {K::Close, {}, {}},
    };
}

} // namespace popup_outline

// Only the downward shape is built; the other directions map its points. For sideways arrows width
// and height change places first: a 100 by 60 box with its tip at y 30 is built as 60 by 100,
// putting the tip at (30, 100). Swapping the coordinates gives (100, 30) on the right edge, and
// mirroring gives (0, 30) on the left.
std::vector<PathStep> PopupListOutline(SizeF size, int direction, PointF tip) {
    const double w = size.width, h = size.height;
    std::function<PointF(PointF)> map;
    std::vector<PathStep> steps;
    switch (direction) {
    case kArrowUp: // upside down
        steps = popup_outline::Downward(w, h, tip.x);
        map = [h](PointF p) { return PointF{p.x, h - p.y}; };
        break;
    case kArrowRight: // mirrored across the diagonal: the arrow on the right edge
        steps = popup_outline::Downward(h, w, tip.y);
        map = [](PointF p) { return PointF{p.y, p.x}; };
        break;
    case kArrowLeft: // and then left for right
        steps = popup_outline::Downward(h, w, tip.y);
        map = [w](PointF p) { return PointF{w - p.y, p.x}; };
        break;
    default:
        return popup_outline::Downward(w, h, tip.x);
    }
    for (PathStep& step : steps) {
        step.to = map(step.to);
        if (step.kind == PathStep::Kind::Quad)
            step.control = map(step.control);
        // Close has no end point, and the mapping would have turned its zero point into something
        // else, such as (0, h) for an upward arrow.
        if (step.kind == PathStep::Kind::Close)
            step.to = PointF{};
    }
    return steps;
}

// The strip removed must match the arrow depth that the outline leaves free, or entries would run
// into the arrow.
RectF PopupListContentArea(SizeF size, int direction) {
    RectF c{0, 0, size.width, size.height};
    switch (direction) {
    case kArrowLeft:
        c.x += kPopupArrowDepth;
        c.width -= kPopupArrowDepth;
        break;
    case kArrowRight:
        c.width -= kPopupArrowDepth;
        break;
    case kArrowUp:
        c.y += kPopupArrowDepth;
        c.height -= kPopupArrowDepth;
        break;
    default:
        c.height -= kPopupArrowDepth;
        break;
    }
    return c;
}

// The first pass stacks the entries from the left margin, clips them to the inner area and finds
// the rightmost centre; only then can the second pass move anything. Buttons stay at the left,
// other entries are centred on that line. With a left edge of 10, a button 200 wide has its centre
// at 110, so a text 100 wide moves from 10 to 60.
std::vector<RectF> LayOutPopupEntries(SizeF size, int direction,
                                      const std::vector<PopupEntry>& entries) {
    const RectF c = PopupListContentArea(size, direction);
    const RectF inner{c.x + kPopupMargin, c.y + kPopupMargin, c.width - 2 * kPopupMargin,
                      c.height - 2 * kPopupMargin};
    std::vector<RectF> frames;
    double y = c.y + kPopupMargin;
    double widest = 0;
    for (const PopupEntry& entry : entries) {
        RectF frame =
            Intersect(RectF{c.x + kPopupMargin, y, entry.size.width, entry.size.height}, inner);
        if (frame.width == 0)
            frame.y = y; // past the inner area: nothing of it shows
        y = Bottom(frame) + kPopupMargin;
        widest = std::max(widest, std::floor(frame.x + frame.width / 2));
        frames.push_back(frame);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        RectF& frame = frames[i];
        if (!entries[i].isButton && frame.x + frame.width / 2 < widest)
            frame.x = widest - frame.width / 2;
    }
    return frames;
}

// The frame's middle lies on the top of the grab rectangle, not on its centre, so half the height
// must hold the whole line and the knob. A grab of 20 asks for 76: 38 below the middle, which is
// the line plus 18. The clamp may change that.
RectF GrabPointFrame(const RectF& grab) {
    const double h = std::clamp(2 * grab.height + 36, kGrabPointMinHeight, kGrabPointMaxHeight);
    return RectF{grab.x - kGrabPointWidth / 2, grab.y - h / 2, kGrabPointWidth, h};
}

// The comparison is exact, so a bottom edge off by a fraction does not count as reaching.
bool GrabReachesVisibleBottom(const RectF& grab, const RectF& visible) {
    return Bottom(grab) - visible.y == visible.height;
}

// Tests just what GrabPointFrame's height and GrabKnobTop depend on, so a new input there needs a
// test here too. Moving y from 0 to 5 changes the picture, moving it from 5 to 9 does not. The
// handle's kind is not known here, so a change that matters to one kind counts for both.
bool GrabPointPictureChanges(const RectF& g0, const RectF& v0, const RectF& g, const RectF& v) {
    if (g.height != g0.height)
        return true;
    if (g.y != g0.y && (g.y == 0 || g0.y == 0))
        return true;
    return GrabReachesVisibleBottom(g, v) != GrabReachesVisibleBottom(g0, v0);
}

// The knob sits outside the line unless there is no room there. With a frame of 76 and a grab of
// 20, the start knob is at 26, or 38 at the very top; the end knob is at 58, or 46 at the visible
// bottom.
double GrabKnobTop(bool startHandle, SizeF frame, const RectF& grab, const RectF& visible) {
    const double middle = frame.height / 2;
    if (startHandle)
        return grab.y == 0 ? middle : middle - 12;
    return GrabReachesVisibleBottom(grab, visible) ? grab.height + middle - 12
                                                   : grab.height + middle;
}

// All three fit functions are called without a check, so each must be set.
BubbleLayout FitBubble(const RectF& r, const FitFunction& title, const FitFunction& button,
                       const FitFunction& message) {
    const double w = r.width - 10 - 16;
    const double h = r.height - 16;
    const SizeF t = title(SizeF{w, h});
    const SizeF b = button(SizeF{w, h});
    const SizeF m = message(SizeF{w, h});
    double titleWidth = t.width, buttonWidth = b.width;
    // A title over half the width forces a 75 to 25 split; a shorter one keeps its width and the
    // button takes the rest. For w of 300, title 200 and button 120 become 225 and 75, while 120
    // and 200 become 120 and 180.
    if (titleWidth + buttonWidth > w) {
        if (titleWidth > w / 2) {
            titleWidth = 0.75 * w;
            buttonWidth = 0.25 * w;
        } else {
            buttonWidth = w - titleWidth;
        }
    }
    const double header = std::max(t.height, b.height) + 3;
    BubbleLayout out;
    double messageHeight = m.height, contentHeight = header + m.height;
    // The message alone gives way: with h at 200 and a header of 33, a message of 300 gets 167 and
    // scrolls.
    if (header + m.height > h) {
        out.scrollingMessage = true;
        messageHeight = h - header;
        contentHeight = h;
    }
    out.frame = RectF{5, 0, r.width - 5, contentHeight + 16 + 10 + 5};
    // Title and button share the middle line header / 2 + 8, and the button ends at w + 8, flush
    // with the message.
    out.title = RectF{8, header / 2 + 8 - t.height / 2, titleWidth, t.height};
    out.button = RectF{w + 8 - buttonWidth, header / 2 + 8 - b.height / 2, buttonWidth, b.height};
    out.message = RectF{8, header + 8 + 3, w, messageHeight};
    return out;
}

// Both conditions are needed. In a layer from 0 to 400, a point at 100 with a bubble of 150 turns
// the arrow up; a bubble of 100 just fits above and does not. A point at 250 keeps it down even
// when the bubble is 300 high.
bool BubbleArrowUp(const RectF& layer, PointF point, double bubbleHeight) {
    return point.y < layer.y + layer.height / 2 && point.y - bubbleHeight < 0;
}

// Below 36 the lower limit of the clamp would exceed the upper one, which std::clamp does not
// allow, so the middle is used. In a body of 200, an arrow at 5 moves to 18 and one at 190 to 182.
double BubbleArrowBase(double arrowX, double bodyWidth) {
    if (bodyWidth < 36)
        return bodyWidth / 2;
    return std::clamp(arrowX, 18.0, bodyWidth - 18);
}

} // namespace controls
