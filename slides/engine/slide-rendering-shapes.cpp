// The renderer's shapes: rectangles, backgrounds, gradients, lines with arrow heads, pictures
// with crops and pattern fills, and table cells. Property values follow [MS-ODRAW]: lengths in
// EMU (12,700 to the point), angles and crops as 16.16 fixed point.
#include "slides/engine/slide-rendering.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ref.h"
#include "core/stream.h"
#include "graphics/canvas.h"
#include "graphics/picture-bmp.h"
#include "graphics/picture.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace slide_rendering_shapes {

// Draws the parts of a slide that are not text, working from the property slots of a shape.
// DrawRectangle and DrawTableCell lay down a flat fill first and a gradient over it, while
// DrawBackground picks a single kind of fill. Pictures all end in DrawPictureById, and DrawLine
// leaves its two ends to DrawArrowHead. The steps share the canvas's foreground colour and pen, so
// a colour must be set directly before the drawing that uses it. A property takes part only while
// its set flag is on, whatever its stored value.
constexpr uint32_t kEmuPerPoint = 12700;
/// Fill booleans: filled, and the bit saying the filled flag is given.
constexpr uint32_t kFillOn = 0x10 | 0x100000;
/// Line booleans: line, and its use bit.
constexpr uint32_t kLine = 0x8;
// DrawRectangle asks for both bits, so a value of 0x8 alone gives it no outline; DrawLine tests
// kLine by itself and accepts that value.
constexpr uint32_t kLineOn = 0x8 | 0x80000;
/// Fill types: pattern, texture, picture; the shaded kinds 4 to 8.
constexpr uint32_t kFillPattern = 1;
constexpr uint32_t kFillPicture = 3;
constexpr uint32_t kFillShadeCenter = 5;
constexpr uint32_t kFillShadeShape = 6;
// The range 4 to 8 includes kinds 5 and 6, so IsShadeFill accepts them too and DrawGradient then
// treats them specially.
constexpr uint32_t kFillShadeFirst = 4;
constexpr uint32_t kFillShadeLast = 8;
/// Arrow heads: diamond and oval are drawn as a diamond, every other kind as a triangle.
constexpr uint32_t kArrowDiamond = 3;
constexpr uint32_t kArrowOval = 4;
constexpr double kPi = 3.14159265;

// The slot indexes the array directly and the set flag is not looked at, so callers pass a slot
// constant and test IsSet first.
const PptShapeProperty& Prop(const ShapeRenderData* shape, unsigned slot) {
    return shape->props[slot];
}
bool IsSet(const ShapeRenderData* shape, unsigned slot) {
    return (shape->props[slot].flags & kPptPropSet) != 0;
}
// A slot without its set flag gives the fallback even when a value is stored there.
uint32_t ValueOr(const ShapeRenderData* shape, unsigned slot, uint32_t fallback) {
    return IsSet(shape, slot) ? shape->props[slot].value : fallback;
}
// Both the filled bit and its use bit must be present: 0x100010 counts as filled, 0x10 alone does
// not.
bool FillOn(const ShapeRenderData* shape) {
    return IsSet(shape, kPptSlotFillBooleans) &&
           (Prop(shape, kPptSlotFillBooleans).value & kFillOn) == kFillOn;
}
bool IsShadeFill(uint32_t type) {
    return type >= kFillShadeFirst && type <= kFillShadeLast;
}
/// The width or length of an arrow head from its code, before the line's width is added.
int32_t ArrowSize(const ShapeRenderData* shape, unsigned slot) {
    static const int32_t kSizes[3] = {48, 80, 112};
    // An absent code reads as 1, the middle size.
    const uint32_t code = ValueOr(shape, slot, 1);
    // Codes past the table also fall back to the middle size: 2 gives 112, 7 gives 80.
    return kSizes[code < 3 ? code : 1];
}

} // namespace slide_rendering_shapes

// Sets the pen for the outline or line that follows. When the shape gives no width the pen is left
// alone, so the width last set on the canvas stays in force.
ResultCode DPowerPointSlideRendering::ApplyLineWidth(const ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!IsSet(shape, kPptSlotLineWidth))
        return kResultOk;
    // The division keeps whole points only: 19050 EMU becomes 1 point, and 9525 becomes 0.
    const uint16_t points = uint16_t(Prop(shape, kPptSlotLineWidth).value / kEmuPerPoint);
    // A point is 8 master units, as there are 576 to the inch; 2 points are therefore scaled from
    // 16 units.
    const int32_t width = std::max(Scale(int32_t(points) * 8), 0);
    // No style: the pen keeps the canvas's solid style (a style of 0 would be no stroke at all).
    return m_canvas->SetPen(nullptr, unsigned(width), unsigned(width));
}

// Paints from the bottom up: flat fill, gradient, outline, picture. The outline needs its colour
// set after the fill, because both use the one foreground colour.
ResultCode DPowerPointSlideRendering::DrawRectangle(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    DRect rect = ScaledAnchor(shape);
    if (IsSet(shape, kPptSlotFillColor) && FillOn(shape)) {
        // A background shape has its fill colour resolved under the back colour's property id, as
        // DrawBackground does as well.
        const uint16_t id = (shape->shapeFlags & kPptShapeFlagBackground) ? kPptPropFillBackColor
                                                                          : kPptPropFillColor;
        // A colour that cannot be resolved only skips the flat fill; the gradient below is still
        // tried.
        if (SetForeground(slide, shape, Prop(shape, kPptSlotFillColor).value, id) == kResultOk)
            OSTX_TRY(m_canvas->FillRect(&rect, 0));
        if (IsShadeFill(ValueOr(shape, kPptSlotFillType, 0)))
            OSTX_TRY(DrawGradient(slide, shape));
    }
    // A failure here is ignored, and the outline is then drawn in whatever foreground colour is
    // current.
    if (IsSet(shape, kPptSlotLineColor))
        (void)SetForeground(slide, shape, Prop(shape, kPptSlotLineColor).value, kPptPropLineColor);
    OSTX_TRY(ApplyLineWidth(shape));
    if (IsSet(shape, kPptSlotLineBooleans) &&
        (Prop(shape, kPptSlotLineBooleans).value & kLineOn) == kLineOn)
        OSTX_TRY(m_canvas->DrawRect(&rect, 0));
    // Either property is enough to call DrawPicture, which settles which of the two ids counts.
    // The picture comes last and so lies over the fill and the outline.
    if (IsSet(shape, kPptSlotPib) || IsSet(shape, kPptSlotFillBlip))
        return DrawPicture(slide, shape);
    return kResultOk;
}

// Draws a pattern, texture or picture fill from its blip, or else a gradient or flat colour for a
// shape flagged as background, and then the shape's own picture on top.
ResultCode DPowerPointSlideRendering::DrawBackground(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    // A shape that came without an anchor is stretched over the whole slide. Only the first such
    // shape is drawn: while the marker is nonzero, later ones return at once with success.
    if (!(shape->recordFlags & kPptShapeAnchorRead)) {
        if (m_backgroundMarker != 0)
            return kResultOk;
        // Anchors hold 16-bit coordinates, so a slide side of 40000 units is cut to 32767 rather
        // than wrapping to a negative number.
        const auto clamp16 = [](uint32_t v) { return int16_t(std::min<uint32_t>(v, 32767)); };
        shape->anchor = PptRect16{0, 0, clamp16(m_slideWidth), clamp16(m_slideHeight)};
        // The marker must be nonzero to hold back the next shape without an anchor, so it takes
        // this shape's id.
        m_backgroundMarker = shape->shapeId;
    }
    const uint32_t fillType = ValueOr(shape, kPptSlotFillType, 0);
    ResultCode rc = kResultOk;
    // Types 1 to 3 all draw from the fill blip; without a blip nothing is filled and the result
    // stays a success.
    if (fillType >= kFillPattern && fillType <= kFillPicture) {
        if (IsSet(shape, kPptSlotFillBlip))
            rc = DrawPictureById(slide, shape, Prop(shape, kPptSlotFillBlip).value);
    } else if (shape->shapeFlags & kPptShapeFlagBackground) {
        // A gradient replaces the flat colour here, whereas DrawRectangle paints the flat colour
        // first and the gradient over it.
        if (IsShadeFill(fillType)) {
            rc = DrawGradient(slide, shape);
        } else if (IsSet(shape, kPptSlotFillColor) && IsSet(shape, kPptSlotFillBooleans)) {
            DRect rect = ScaledAnchor(shape);
            rc = SetForeground(slide, shape, Prop(shape, kPptSlotFillColor).value,
                               kPptPropFillBackColor);
            if (rc == kResultOk)
                rc = m_canvas->FillRect(&rect, 0);
        }
    }
    // This is tried even when the fill failed, so a bad fill does not hide the picture.
    if (IsSet(shape, kPptSlotPib) && Prop(shape, kPptSlotPib).value != 0) {
        const ResultCode picture = DrawPictureById(slide, shape, Prop(shape, kPptSlotPib).value);
        // The first failure is the one reported: the picture's result counts only when the fill
        // went well.
        if (rc == kResultOk)
            rc = picture;
    }
    return rc;
}

// Fills in one gradient record from the angle, focus, type and colours of the shape. The
// `exchange` flag is worked out step by step and applied once, after both colours are known.
ResultCode DPowerPointSlideRendering::DrawGradient(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    // Zeroing matters: kind and focus stay 0 when the shape has no focus and is neither of the two
    // special kinds.
    DGradientInfo g{};
    g.size = sizeof(DGradientInfo);

    int32_t angle = 0;
    if (IsSet(shape, kPptSlotFillAngle)) {
        // The angle is a signed 16.16 number, so 5898240 is 90 degrees and becomes 900 tenths.
        const double degrees = int32_t(Prop(shape, kPptSlotFillAngle).value) / 65536.0;
        // The remainder keeps the sign of the angle, so a full turn is added to negative ones: -45
        // degrees gives -450 and then 3150.
        angle = int32_t(std::llround(degrees * 10) % 3600);
        if (angle < 0)
            angle += 3600;
    }
    g.angle = angle;

    // Without a focus, any nonzero angle swaps the two colours; a focus replaces this choice
    // below.
    bool exchange = angle != 0;
    const int32_t focus = int32_t(ValueOr(shape, kPptSlotFillFocus, 0));
    if (focus != 0) {
        // Widened to 64 bits first, since the most negative 32-bit value has no positive
        // counterpart in 32 bits.
        const int64_t magnitude = std::llabs(int64_t(focus));
        g.focusX = g.focusY = uint16_t(std::min<int64_t>(magnitude, 0xFFFF));
        // A focus near the middle, 41 to 59 either way, selects kind 1; anything else keeps kind
        // 0.
        g.kind = (magnitude >= 41 && magnitude <= 59) ? 1 : 0;
        // Worked cases: angle 0 with focus 100 gives same = false and kind 0, so the colours swap;
        // angle 0 with focus 50 is kind 1 and they stay; angle 90 with focus 100 gives same = true
        // and they stay.
        const bool same = (angle == 0) == (focus < 0);
        exchange = g.kind == 1 ? same : !same;
    }
    const uint32_t fillType = ValueOr(shape, kPptSlotFillType, 0);
    // This runs after the focus step on purpose: it overrides the kind and focus set there, but
    // inverts the exchange already decided.
    if (fillType == kFillShadeCenter) {
        g.kind = 5;
        // Only the presence of the two properties counts, not their values; together they choose
        // one of four corners, such as (100, 0) when only the right one is set.
        g.focusX = IsSet(shape, kPptSlotFillToRight) ? 100 : 0;
        g.focusY = IsSet(shape, kPptSlotFillToBottom) ? 100 : 0;
        exchange = !exchange;
    } else if (fillType == kFillShadeShape) {
        // The gradient runs from the middle of the rectangle, hence 50 on both axes.
        g.kind = 5;
        g.focusX = g.focusY = 50;
        exchange = !exchange;
    }

    // A missing colour is taken as white, so a shape with neither gives white to white.
    constexpr uint32_t kWhite = 0x00FFFFFF;
    OSTX_TRY(GetColor(slide, shape, ValueOr(shape, kPptSlotFillColor, kWhite), kPptPropFillColor,
                      &g.color1));
    OSTX_TRY(GetColor(slide, shape, ValueOr(shape, kPptSlotFillBackColor, kWhite),
                      kPptPropFillBackColor, &g.color2));
    // Swapped only now because each colour must first be resolved under its own property id.
    if (exchange)
        std::swap(g.color1, g.color2);

    // A shape without a read anchor but with nonzero shape booleans fills the entire target; every
    // other shape fills its scaled anchor.
    if (!(shape->recordFlags & kPptShapeAnchorRead) && IsSet(shape, kPptSlotShapeBooleans) &&
        Prop(shape, kPptSlotShapeBooleans).value != 0)
        g.rect = DRect{0, 0, m_targetWidth, m_targetHeight};
    else
        g.rect = ScaledAnchor(shape);
    return m_canvas->FillGradient(&g);
}

// Draws the line and then its heads. The heads read the anchor and canvas colour this method
// leaves behind, so the flips and the colour come first.
ResultCode DPowerPointSlideRendering::DrawLine(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    // A reference, so the swaps below change the shape itself. DrawArrowHead depends on that,
    // because it takes left and top as the start and right and bottom as the end.
    PptRect16& a = shape->anchor;
    if (shape->shapeFlags & kPptShapeFlagFlipH)
        std::swap(a.left, a.right);
    if (shape->shapeFlags & kPptShapeFlagFlipV)
        std::swap(a.top, a.bottom);
    OSTX_TRY(ApplyLineWidth(shape));
    // The arrow heads set no colour of their own, so this one serves them too.
    if (IsSet(shape, kPptSlotLineColor))
        (void)SetForeground(slide, shape, Prop(shape, kPptSlotLineColor).value, kPptPropLineColor);
    if (IsSet(shape, kPptSlotLineBooleans) && (Prop(shape, kPptSlotLineBooleans).value & kLine))
        OSTX_TRY(m_canvas->DrawLine(Scale(a.left), Scale(a.top), Scale(a.right), Scale(a.bottom)));
    // Heads do not depend on the line bit: they are drawn whenever their property is set and its
    // type is not 0.
    if (IsSet(shape, kPptSlotLineStartArrow))
        OSTX_TRY(DrawArrowHead(shape, false));
    if (IsSet(shape, kPptSlotLineEndArrow))
        OSTX_TRY(DrawArrowHead(shape, true));
    return kResultOk;
}

// Builds the head level, with its tip on the line's end, then turns it about the tip so that it
// lies back along the line.
ResultCode DPowerPointSlideRendering::DrawArrowHead(ShapeRenderData* shape, bool endHead) {
    using namespace slide_rendering_shapes;
    if (!shape || !m_canvas)
        return kErrBadArgument;
    const uint32_t type =
        ValueOr(shape, endHead ? kPptSlotLineEndArrow : kPptSlotLineStartArrow, 0);
    if (type == 0)
        return kResultOk;
    const PptRect16& a = shape->anchor;
    // The tip is the end being decorated and the other point is the far end, so (dx, dy) leads
    // from the tip into the line.
    const int32_t tipX = endHead ? a.right : a.left, tipY = endHead ? a.bottom : a.top;
    const int32_t otherX = endHead ? a.left : a.right, otherY = endHead ? a.top : a.bottom;
    const double dx = double(otherX) - tipX, dy = double(otherY) - tipY;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to turn the head to.
    if (length == 0)
        return kResultOk;
    // The arcsine gives -90 to 90 only and cannot tell left from right, which is why the turn
    // below also compares the anchor's sides.
    const int32_t deg = int32_t(std::asin(dy / length) * 180 / kPi);

    // Each whole point of line width adds 2 to both measures: a 25400 EMU line with the middle
    // size gives 80 + 4 = 84.
    const int32_t lineWidth = int32_t(2 * (ValueOr(shape, kPptSlotLineWidth, 0) / kEmuPerPoint));
    const int32_t w =
        ArrowSize(shape, endHead ? kPptSlotEndArrowWidth : kPptSlotStartArrowWidth) + lineWidth;
    const int32_t l =
        ArrowSize(shape, endHead ? kPptSlotEndArrowLength : kPptSlotStartArrowLength) + lineWidth;
    const auto units = [this](int32_t v) { return Scale(v * 8); };
    // Before turning, an end head extends to the right of its tip and a start head to the left.
    const int32_t sign = endHead ? 1 : -1;
    DPoint points[4];
    unsigned count = 0;
    points[count++] = DPoint{tipX, tipY};
    if (type == kArrowDiamond || type == kArrowOval) {
        points[count++] = DPoint{tipX + sign * units(l / 2), tipY + units(w / 2)};
        points[count++] = DPoint{tipX + sign * units(l), tipY};
        points[count++] = DPoint{tipX + sign * units(l / 2), tipY - units(w / 2)};
    } else {
        points[count++] = DPoint{tipX + sign * units(l), tipY + units(w / 2)};
        points[count++] = DPoint{tipX + sign * units(l), tipY - units(w / 2)};
    }

    // For a level line running left to right, deg is 0 and both heads turn by 180: the end head
    // swings to the left of its tip and the start head to the right, each over the line.
    int32_t turn = 0;
    if (endHead) {
        if (a.left <= a.right)
            turn = 180 - deg;
        else if (a.top == a.bottom)
            turn = -deg;
        else if (a.top < a.bottom)
            turn = (deg >= -90 && deg <= 0) ? deg : 272 - deg;
        else
            turn = (deg >= 0 && deg <= 89) ? deg : 90 - deg;
    } else {
        if (a.left <= a.right)
            turn = deg + 180;
        else if (a.top == a.bottom)
            turn = deg;
        else if (a.top > a.bottom)
            turn = deg + 90;
        else
            turn = deg + 272;
    }
    const double radians = turn * kPi / 180;
    const double c = std::cos(radians), s = std::sin(radians);
    // Starts at 1 because point 0 is the tip, the pivot, and must not move.
    for (unsigned i = 1; i < count; ++i) {
        const double x = double(points[i].x) - tipX, y = double(points[i].y) - tipY;
        points[i] = DPoint{ClampToInt32(tipX + x * c - y * s), ClampToInt32(tipY + y * c + x * s)};
    }
    for (unsigned i = 0; i < count; ++i)
        points[i] = DPoint{Scale(points[i].x), Scale(points[i].y)};
    return m_canvas->FillPolygon(static_cast<unsigned short>(count), points, kFillEvenOdd);
}

// A set pib wins over the fill blip, even when its value is 0; in that case nothing is drawn and
// the blip is not tried.
ResultCode DPowerPointSlideRendering::DrawPicture(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    uint32_t id = 0;
    if (IsSet(shape, kPptSlotPib))
        id = Prop(shape, kPptSlotPib).value;
    else if (IsSet(shape, kPptSlotFillBlip))
        id = Prop(shape, kPptSlotFillBlip).value;
    if (id == 0)
        return kResultOk;
    return DrawPictureById(slide, shape, id);
}

namespace slide_rendering_shapes {

/// Releases a picture stream at the end of a scope.
struct PictureStream {
    IZuvStream* p = nullptr;
    ~PictureStream() {
        if (p)
            p->ReleaseStream();
    }
    // Takes over the caller's reference without adding one. Copying is deleted so that the stream
    // is released just once.
    PictureStream(IZuvStream* s) : p(s) {}
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;
};

/// The size and bits per pixel of a picture: the canvas answers for most kinds, the bitmap
/// header for BMP and DIB.
ResultCode PictureInfo(ICanvas* canvas, GraphicsType type, IZuvStream* stream, unsigned* width,
                       unsigned* height, unsigned* depth) {
    if (type == kGraphicBMP || type == kGraphicDIB) {
        auto* bmp = new (std::nothrow) DBMPGraphicData;
        if (!bmp)
            return kErrNoMemory;
        // The stream may have been read before, and the header is looked for at its start.
        ResultCode rc = stream->Seek(0, IZuvStream::kFromStart);
        if (rc == kResultOk)
            rc = bmp->InitHeader(stream, type == kGraphicBMP);
        if (rc == kResultOk) {
            unsigned rows = 0, columns = 0, used = 0;
            // The size comes back rows first, so width is taken from the second value.
            rc = bmp->GetSize(&rows, &columns, &used);
            *width = columns;
            *height = rows;
            *depth = bmp->Header().biBitCount;
        }
        // Reached on failure as well, so the bitmap object is given up on both outcomes; the
        // outputs are then left as the caller set them.
        bmp->Release();
        return rc;
    }
    return canvas->GetGraphicInfo(type, stream, width, height, depth);
}

/// Shrinks `length` from both ends by two 16.16 fractions (negative ones count as 0); the
/// ends meeting or crossing leave nothing.
void CropAxis(uint32_t length, int32_t startCrop, int32_t endCrop, int32_t* origin,
              int32_t* extent) {
    // Held in 64 bits so that adding two large crops cannot overflow.
    const int64_t from = std::max(startCrop, 0), to = std::max(endCrop, 0);
    // For a length of 200 with crops 16384 and 32768, head is 50 and tail 100, which leaves an
    // origin of 50 and an extent of 50.
    const int64_t head = int64_t(length) * from / 65536, tail = int64_t(length) * to / 65536;
    *origin = int32_t(std::min<int64_t>(head, INT32_MAX));
    // Fractions adding up to a whole or more leave nothing, and the second test also catches a
    // length of 0.
    if (from + to > 65535 || head + tail >= int64_t(length))
        *extent = 0;
    else
        *extent = int32_t(int64_t(length) - head - tail);
}

} // namespace slide_rendering_shapes

// Fetches a picture by its id, works out its kind, size, colours and crop, and renders it into the
// scaled anchor. An id of 0 means no picture and succeeds.
ResultCode DPowerPointSlideRendering::DrawPictureById(ISlide* slide, ShapeRenderData* shape,
                                                      uint32_t id) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas || !m_provider)
        return kErrBadArgument;
    if (id == 0)
        return kResultOk;
    uint16_t kind = 0;
    IZuvStream* raw = nullptr;
    // Ids count from 1 while the provider counts from 0, so id 1 asks for entry 0.
    OSTX_TRY(m_provider->GetPictureInfo(id - 1, &kind, &raw));
    PictureStream stream{raw};
    if (!stream.p)
        return kErrBadArgument;
    // The package model names no kind: the picture's own signature says it, so that its size is
    // known and its crops apply.
    GraphicsType type = GraphicsType(kind);
    if (type == kGraphicUnknown) {
        type = DetectGraphicType(stream.p);
        (void)stream.p->Seek(0, IZuvStream::kFromStart);
    }

    // The transparent colour is passed on only when it resolves; otherwise the picture is drawn
    // opaque instead of failing.
    DRGBValue transparent{};
    bool hasTransparent = false;
    if (IsSet(shape, kPptSlotPibTransparent))
        hasTransparent = GetColor(slide, shape, Prop(shape, kPptSlotPibTransparent).value,
                                  kPptPropPictureTransparent, &transparent) == kResultOk;

    unsigned width = 0, height = 0, depth = 0;
    // A picture whose size cannot be read is still rendered, but without its crops, as they are
    // fractions of that size.
    const bool described =
        PictureInfo(m_canvas, type, stream.p, &width, &height, &depth) == kResultOk;

    const bool pattern =
        IsSet(shape, kPptSlotFillBlip) && ValueOr(shape, kPptSlotFillType, 0) == kFillPattern;
    // Only a one-bit pattern takes the fill colours: the foreground and background set here stand
    // for its two bit values. Deeper pictures keep their own colours.
    if (pattern && IsSet(shape, kPptSlotFillBooleans) &&
        (Prop(shape, kPptSlotFillBooleans).value & 0x10) && described && depth == 1) {
        DRGBValue c{};
        if (IsSet(shape, kPptSlotFillColor) &&
            GetColor(slide, shape, Prop(shape, kPptSlotFillColor).value, kPptPropFillColor, &c) ==
                kResultOk)
            OSTX_TRY(m_canvas->SetForegroundColor(&c));
        if (IsSet(shape, kPptSlotFillBackColor) &&
            GetColor(slide, shape, Prop(shape, kPptSlotFillBackColor).value, kPptPropFillBackColor,
                     &c) == kResultOk)
            OSTX_TRY(m_canvas->SetBackgroundColor(&c));
    }

    // Begins as the whole picture; CropAxis then narrows each axis, with an unset side counting as
    // 0.
    DRect crop{0, 0, int32_t(std::min<unsigned>(width, INT32_MAX)),
               int32_t(std::min<unsigned>(height, INT32_MAX))};
    const bool cropped = IsSet(shape, kPptSlotCropTop) || IsSet(shape, kPptSlotCropBottom) ||
                         IsSet(shape, kPptSlotCropLeft) || IsSet(shape, kPptSlotCropRight);
    if (cropped && described) {
        CropAxis(height, int32_t(ValueOr(shape, kPptSlotCropTop, 0)),
                 int32_t(ValueOr(shape, kPptSlotCropBottom, 0)), &crop.y, &crop.height);
        CropAxis(width, int32_t(ValueOr(shape, kPptSlotCropLeft, 0)),
                 int32_t(ValueOr(shape, kPptSlotCropRight, 0)), &crop.x, &crop.width);
    }
    DRect destination = ScaledAnchor(shape);
    (void)stream.p->Seek(0, IZuvStream::kFromStart);
    // The record holds pointers to the locals and to the stream, so all of them must live until
    // RenderGraphic returns.
    DGraphicParams params(type, stream.p, &destination, (cropped && described) ? &crop : nullptr,
                          hasTransparent ? &transparent : nullptr,
                          pattern ? kRenderTiled : kRenderScaled, false, false);
    // The deck keeps the picture decoded: the next slide that shows it draws it again without
    // decoding it again.
    if (m_cache) {
        // The cache key is the id itself, counted from 1, not the provider's entry number.
        params.cache = &m_cache->Pictures();
        params.cacheKey = id;
    }
    const ResultCode rc = m_canvas->RenderGraphic(&params);
    // A kind of picture the canvas does not draw (GIF, TIFF, ...) is said as such.
    return rc == kErrNotImplemented ? kErrPictureUnsupported : rc;
}

// Paints a cell's fill, gradient, picture and borders in that order, so the borders stay visible
// on top.
ResultCode DPowerPointSlideRendering::DrawTableCell(ISlide* slide, ShapeRenderData* shape) {
    using namespace slide_rendering_shapes;
    if (!slide || !shape || !m_canvas)
        return kErrBadArgument;
    const DRect rect = ScaledAnchor(shape);
    if (IsSet(shape, kPptSlotFillColor) && FillOn(shape)) {
        // One pixel wider than the cell, so the fill reaches the column x + w where the right
        // border runs.
        DRect fill{rect.x, rect.y, rect.width + 1, rect.height};
        if (SetForeground(slide, shape, Prop(shape, kPptSlotFillColor).value, kPptPropFillColor) ==
            kResultOk)
            OSTX_TRY(m_canvas->FillRect(&fill, 0));
        if (IsShadeFill(ValueOr(shape, kPptSlotFillType, 0)))
            OSTX_TRY(DrawGradient(slide, shape));
    }
    // A failing picture is ignored here, so the borders are still drawn.
    if (IsSet(shape, kPptSlotPib) || IsSet(shape, kPptSlotFillBlip))
        (void)DrawPicture(slide, shape);

    struct Border {
        unsigned slot;
        int32_t x1, y1, x2, y2;
    };
    const int32_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const Border borders[4] = {
        {kPptSlotCellLeftBorder, x, y, x, y + h},
        {kPptSlotCellRightBorder, x + w, y, x + w, y + h},
        {kPptSlotCellTopBorder, x, y, x + w, y},
        {kPptSlotCellBottomBorder, x, y + h, x + w, y + h},
    };
    // All borders share one pen width; the border's own value only decides whether it is drawn.
    const int32_t pen = std::max(Scale(32), 0);
    for (const Border& b : borders) {
        const PptShapeProperty& p = Prop(shape, b.slot);
        // The value is read as signed, so 0 and negative numbers both mean no border.
        if (!(p.flags & kPptPropSet) || int32_t(p.value) <= 0)
            continue;
        // For borders the colour sits in the property's mask field, not its value. A colour that
        // cannot be resolved drops that one border only.
        if (SetForeground(slide, shape, p.mask, kPptPropLineColor) != kResultOk)
            continue;
        OSTX_TRY(m_canvas->SetPen(nullptr, unsigned(pen), unsigned(pen)));
        OSTX_TRY(m_canvas->DrawLine(b.x1, b.y1, b.x2, b.y2));
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
