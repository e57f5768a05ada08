// The slide renderer's shapes, through a recording canvas: arrow heads, gradients, colours,
// pictures and crops, pattern fills, table cells, rectangles, dispatch and group anchors.
#include <gtest/gtest.h>

#include <vector>

#include "slide_rendering_fakes.h"

namespace slide_rendering_shapes_test {

namespace bos = Brommel_Ostrane_Stagewell;
using slide_rendering_fakes::MakeShape;
using slide_rendering_fakes::Rig;
using slide_rendering_fakes::ScriptedShape;
using slide_rendering_fakes::SetProp;
using testsupport::CanvasCall;

/// A rig drawing at 1:8: a slide 5120 x 3840 master units onto 640 x 480 pixels.
struct EighthRig : Rig {
    // Both ratios have to stay equal, 5120 / 640 and 3840 / 480, because the tests divide x, y and
    // pen widths by the same 8. An anchor edge stored at 800 is expected at pixel 100 on either
    // axis.
    EighthRig() : Rig(640, 480) {
        slide.width = 5120;
        slide.height = 3840;
    }
};

/// The pen width in effect at each call of `kind` (the canvas sets its pen again itself when
/// the colour changes, so the calls are walked in order).
std::vector<uint32_t> PenAt(const testsupport::RecordingCanvas& canvas, CanvasCall::Kind kind) {
    // One entry is added for each call of the wanted kind, in recorded order, so the entries line
    // up with the calls a test inspects. Asking for CanvasCall::Pen itself gives an empty list,
    // because the first branch takes those calls.
    std::vector<uint32_t> out;
    // Stays 0 until the first Pen call, so a shape drawn before a pen was set shows up as width 0.
    uint32_t pen = 0;
    for (const CanvasCall& c : canvas.calls) {
        if (c.kind == CanvasCall::Pen)
            pen = c.width;
        else if (c.kind == kind)
            out.push_back(pen);
    }
    return out;
}
// Point order and starting corner count: the same polygon begun at another corner is reported as
// different. That lets the arrow tests pin the tip as the first point.
bool Same(const std::vector<DPoint>& a, const std::vector<DPoint>& b) {
    // Comparing the sizes first keeps the index in range for both lists.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}
// Used as the failure message beside Same, which gives a bare yes or no. Two points print as
// "(300,200)(293,191)".
std::string Describe(const std::vector<DPoint>& v) {
    std::string s;
    for (const DPoint& p : v)
        s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

// A line shape whose stored anchor is left unflipped; the flip flags alone say from which corner
// it runs. They are assigned, not or-ed in, so they replace what MakeShape put in shapeFlags.
bos::ShapeRenderData Line(int16_t left, int16_t top, int16_t right, int16_t bottom,
                          uint32_t flips) {
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeLine, left, top, right, bottom);
    s.shapeFlags = flips;
    // 0x8 switches the line on. A line shape is drawn with this bit alone, whereas a rectangle's
    // outline also needs 0x80000, as OutlineNeedsTheLineAndItsUseBit checks.
    SetProp(&s, bos::kPptSlotLineBooleans, 0x8);
    return s;
}

// --- Arrow heads ---------------------------------------------------------------------------

struct TurnCase {
    const char* name;
    // Chooses which end gets the head: true sets the end arrow property, false the start arrow
    // property. The other one stays unset, so one head is expected for each case.
    bool endHead;
    int16_t left, top, right, bottom; // as stored, before the flips
    uint32_t flips;
    DPoint from, to; // the line as drawn, in pixels
    // Corners in the order they are filled, tip first. The tip equals `to` for an end head and
    // `from` for a start head; the other two corners lie behind it and show which way the head was
    // turned.
    std::vector<DPoint> head;
};

// Each case draws one line with one head and checks the line's two ends before the head, so a
// wrong flip is told apart from a wrong turn. Head width and length are left unset throughout.
TEST(SlideRenderingArrows, EveryRowOfTheTurnTableTurnsTheHead) {
    // H exchanges left and right, V exchanges top and bottom. The anchor 800..2400 by 800..1600
    // runs from (100, 100) to (300, 200) without flips, and from (300, 200) to (100, 100) with
    // both.
    constexpr uint32_t H = bos::kPptShapeFlagFlipH, V = bos::kPptShapeFlagFlipV;
    const TurnCase cases[] = {
        {"end, left <= right",
         true,
         800,
         800,
         2400,
         1600,
         0,
         {100, 100},
         {300, 200},
         {{300, 200}, {293, 191}, {288, 200}}},
        {"end, right to left, level",
         true,
         800,
         1200,
         2400,
         1200,
         H,
         {300, 150},
         {100, 150},
         {{100, 150}, {110, 155}, {110, 145}}},
        {"end, right to left, downwards (272 row)",
         true,
         800,
         800,
         2400,
         1600,
         H,
         {300, 100},
         {100, 200},
         {{100, 200}, {111, 200}, {106, 191}}},
        {"end, right to left, upwards",
         true,
         800,
         800,
         2400,
         1600,
         H | V,
         {300, 200},
         {100, 100},
         {{100, 100}, {106, 108}, {111, 99}}},
        {"start, left <= right",
         false,
         800,
         800,
         2400,
         1600,
         0,
         {100, 100},
         {300, 200},
         {{100, 100}, {111, 99}, {106, 108}}},
        {"start, right to left, level",
         false,
         800,
         1200,
         2400,
         1200,
         H,
         {300, 150},
         {100, 150},
         {{300, 150}, {290, 155}, {290, 145}}},
        {"start, right to left, upwards",
         false,
         800,
         800,
         2400,
         1600,
         H | V,
         {300, 200},
         {100, 100},
         {{300, 200}, {291, 193}, {300, 188}}},
        {"start, right to left, downwards (272 row)",
         false,
         800,
         800,
         2400,
         1600,
         H,
         {300, 100},
         {100, 200},
         {{300, 100}, {299, 111}, {290, 106}}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the recorded calls apart, which the counts of exactly one
        // line and one head depend on.
        EighthRig rig;
        bos::ShapeRenderData s = Line(c.left, c.top, c.right, c.bottom, c.flips);
        SetProp(&s, c.endHead ? bos::kPptSlotLineEndArrow : bos::kPptSlotLineStartArrow, 1);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        const auto lines = rig.canvas->Calls(CanvasCall::Line);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.from.x, lines[0].rect.x);
        EXPECT_EQ(c.from.y, lines[0].rect.y);
        // A recorded line keeps its second point in width and height. In the first case these are
        // the coordinates 300 and 200, not the extents 200 and 100.
        EXPECT_EQ(c.to.x, lines[0].rect.width);
        EXPECT_EQ(c.to.y, lines[0].rect.height);
        const auto heads = rig.canvas->Calls(CanvasCall::FillPoly);
        ASSERT_EQ(1u, heads.size());
        EXPECT_TRUE(Same(c.head, heads[0].points)) << Describe(heads[0].points);
    }
}

// The line runs level from (100, 150) to (300, 150), so only the head type changes the polygon.
// Types 3 and 4 give the four-point form, the other non-zero types the triangle.
TEST(SlideRenderingArrows, HeadKindsGiveTrianglesOrFourPoints) {
    struct Case {
        uint32_t type;
        std::vector<DPoint> head; // empty: no head
    };
    const std::vector<DPoint> triangle = {{300, 150}, {289, 145}, {290, 155}};
    // The third point sits on the line itself, 10 pixels behind the tip, and the side corners lie
    // about halfway, which is what separates it from the triangle.
    const std::vector<DPoint> diamond = {{300, 150}, {294, 145}, {290, 150}, {295, 155}};
    // Type 0 is written to the property here rather than left out, so a stored "no head" is
    // covered as well.
    const Case cases[] = {{0, {}},      {1, triangle}, {2, triangle}, {3, diamond},
                          {4, diamond}, {5, triangle}, {6, triangle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EighthRig rig;
        bos::ShapeRenderData s = Line(800, 1200, 2400, 1200, 0);
        SetProp(&s, bos::kPptSlotLineEndArrow, c.type);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        const auto heads = rig.canvas->Calls(CanvasCall::FillPoly);
        // An empty list means no polygon at all is expected; leaving the round here also keeps
        // heads[0] from being read when there is none.
        if (c.head.empty()) {
            EXPECT_EQ(0u, heads.size());
            continue;
        }
        ASSERT_EQ(1u, heads.size());
        EXPECT_TRUE(Same(c.head, heads[0].points)) << Describe(heads[0].points);
    }
}

// The line is level and points right, so the head's length shows in x and its width in y. That
// makes the two codes readable apart from each other in the expected corners.
TEST(SlideRenderingArrows, WidthAndLengthCodesGrowWithTheLineWidth) {
    struct Case {
        int width, length; // -1 unset
        uint32_t lineEmu;  // 0 unset
        std::vector<DPoint> head;
    };
    // Rows two and three share length code 2 and so the same back x, 285 and 286, while width code
    // 0 narrows the spread from 143..157 to 147..153. Unset codes give a size between codes 0 and
    // 2: a back corner at 289, against 293 and 285.
    const Case cases[] = {
        {0, 0, 0, {{300, 150}, {293, 147}, {294, 153}}},
        {2, 2, 0, {{300, 150}, {285, 143}, {286, 157}}},
        {0, 2, 0, {{300, 150}, {285, 147}, {286, 153}}},
        {-1, -1, 0, {{300, 150}, {289, 145}, {290, 155}}},
        {1, 1, 38100, {{300, 150}, {289, 144}, {289, 155}}},  // 3 pt adds 6
        {2, 0, 127000, {{300, 150}, {291, 141}, {291, 158}}}, // 10 pt adds 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.length << " " << c.lineEmu);
        EighthRig rig;
        bos::ShapeRenderData s = Line(800, 1200, 2400, 1200, 0);
        SetProp(&s, bos::kPptSlotLineEndArrow, 1);
        // An unset code must be left out rather than stored as 0, since 0 is a code of its own and
        // gives the smallest head.
        if (c.width >= 0)
            SetProp(&s, bos::kPptSlotEndArrowWidth, uint32_t(c.width));
        if (c.length >= 0)
            SetProp(&s, bos::kPptSlotEndArrowLength, uint32_t(c.length));
        // Line widths are stored at 12700 to the point, so 38100 is 3 pt and 127000 is 10 pt.
        if (c.lineEmu)
            SetProp(&s, bos::kPptSlotLineWidth, c.lineEmu);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        const auto heads = rig.canvas->Calls(CanvasCall::FillPoly);
        ASSERT_EQ(1u, heads.size());
        EXPECT_TRUE(Same(c.head, heads[0].points)) << Describe(heads[0].points);
    }
}

// Both ends fall on pixel (100, 100), so there is no direction to turn a head to. Heads are asked
// for at both ends and neither may be drawn, but the line call itself still has to come through.
TEST(SlideRenderingArrows, ALineOfNoLengthDrawsNoHeads) {
    EighthRig rig;
    bos::ShapeRenderData s = Line(800, 800, 800, 800, bos::kPptShapeFlagFlipH);
    SetProp(&s, bos::kPptSlotLineStartArrow, 1);
    SetProp(&s, bos::kPptSlotLineEndArrow, 3);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    EXPECT_EQ(1u, rig.canvas->Count(CanvasCall::Line));
    EXPECT_EQ(0u, rig.canvas->Count(CanvasCall::FillPoly));
}

TEST(SlideRenderingArrows, LineColourAndWidthSetThePen) {
    EighthRig rig;
    bos::ShapeRenderData s = Line(800, 800, 2400, 800, 0);
    // Plain colours hold red in the lowest byte and blue in the third, so this is pure red. Red
    // and blue are both checked below, which would expose exchanged channels.
    SetProp(&s, bos::kPptSlotLineColor, 0x000000FF);
    SetProp(&s, bos::kPptSlotLineWidth, 4 * 12700);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    const auto pens = PenAt(*rig.canvas, CanvasCall::Line);
    // A single entry proves there was one line call, and makes pens[0] valid.
    ASSERT_EQ(1u, pens.size());
    EXPECT_EQ(4u, pens[0]); // 4 pt = 32 master units, 1:8
    const auto lines = rig.canvas->Calls(CanvasCall::Line);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(255, lines[0].colour.red);
    EXPECT_EQ(0, lines[0].colour.blue);
}

// --- Gradients -----------------------------------------------------------------------------

TEST(SlideRenderingGradients, AngleFocusKindAndColourOrder) {
    struct Case {
        const char* name;
        // Wider than the stored 32-bit property so that the "unset" mark INT64_MIN lies outside
        // the range of real angles.
        int64_t angle; // 16.16 degrees; INT64_MIN unset
        int32_t focus; // INT32_MIN unset
        uint32_t fillType;
        // Stored as 0x10000 when true and left unset otherwise. They move the focus point for fill
        // type 5: a true flag is expected as 100 on its axis, an unset one as 0.
        bool toRight, toBottom;
        // The angle is wanted in tenths of a degree from 0 up to 3599: -45 becomes 3150 and 405
        // becomes 450. Rounding comes before wrapping, so 359.96 goes to 3600 and then to 0. Kind
        // 0 is linear, 1 mirrored, and 5 is wanted for fill types 5 and 6.
        int32_t wantAngle, wantKind;
        // For fill type 7 this is the focus without its sign, on both axes. Fill type 6 is wanted
        // at 50, 50 whether or not a focus is stored.
        uint16_t wantFocusX, wantFocusY;
        // The rows agree with counting exchanges, an odd count leaving the colours exchanged. One
        // each comes from a non-zero final angle, a negative focus, a non-zero linear focus, and
        // fill type 5 or 6. Focus -100 at 90 degrees counts three and is exchanged; focus 100 at
        // 90 counts two and is not.
        bool exchanged;
    };
    constexpr int64_t U = INT64_MIN;
    constexpr int32_t N = INT32_MIN;
    // Neighbouring rows mark the limits: focus 41 and 59 are still mirrored, 40 and 60 are already
    // linear. The 359.96 row is not exchanged because its angle has become 0 by the time the order
    // is chosen.
    const Case cases[] = {
        {"nothing set", U, N, 7, false, false, 0, 0, 0, 0, false},
        {"90 degrees", 90 << 16, N, 7, false, false, 900, 0, 0, 0, true},
        {"-45 degrees", -(45 << 16), N, 7, false, false, 3150, 0, 0, 0, true},
        {"405 degrees", 405LL << 16, N, 7, false, false, 450, 0, 0, 0, true},
        {"12.34 degrees rounds", int64_t(12.34 * 65536), N, 7, false, false, 123, 0, 0, 0, true},
        {"359.96 degrees wraps to 0", int64_t(359.96 * 65536), N, 7, false, false, 0, 0, 0, 0,
         false},
        {"focus 50 at 0", U, 50, 7, false, false, 0, 1, 50, 50, false},
        {"focus -50 at 0", U, -50, 7, false, false, 0, 1, 50, 50, true},
        {"focus 41 mirrored", U, 41, 7, false, false, 0, 1, 41, 41, false},
        {"focus 59 mirrored", U, 59, 7, false, false, 0, 1, 59, 59, false},
        {"focus 40 linear", U, 40, 7, false, false, 0, 0, 40, 40, true},
        {"focus 60 linear", U, 60, 7, false, false, 0, 0, 60, 60, true},
        {"focus 100 at 0", U, 100, 7, false, false, 0, 0, 100, 100, true},
        {"focus -100 at 90", 90 << 16, -100, 7, false, false, 900, 0, 100, 100, true},
        {"focus 100 at 90", 90 << 16, 100, 7, false, false, 900, 0, 100, 100, false},
        {"focus 50 at 90", 90 << 16, 50, 7, false, false, 900, 1, 50, 50, true},
        {"focus 0 is none", 90 << 16, 0, 7, false, false, 900, 0, 0, 0, true},
        {"from the centre, right", U, N, 5, true, false, 0, 5, 100, 0, true},
        {"from the centre, bottom", U, N, 5, false, true, 0, 5, 0, 100, true},
        {"from the centre, angled", 90 << 16, N, 5, true, true, 900, 5, 100, 100, false},
        {"shade shape", U, N, 6, false, false, 0, 5, 50, 50, true},
        {"shade shape, focus -50", U, -50, 6, false, false, 0, 5, 50, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EighthRig rig;
        // Right and bottom are inclusive: (1599 - 800 + 1) / 8 = 100 and (1199 - 800 + 1) / 8 =
        // 50, the gradient rectangle checked at the end.
        bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 800, 800, 1599, 1199);
        SetProp(&s, bos::kPptSlotFillType, c.fillType);
        // 0x10 is the filled bit and 0x100000 its use bit. With the first alone this rectangle
        // gets neither gradient nor colour, as the next test shows.
        SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
        SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);     // red
        SetProp(&s, bos::kPptSlotFillBackColor, 0x00FF0000); // blue
        // The double cast keeps the bit pattern of negative angles; the largest angle here, 405 <<
        // 16 = 26542080, fits in 32 bits.
        if (c.angle != U)
            SetProp(&s, bos::kPptSlotFillAngle, uint32_t(int32_t(c.angle)));
        if (c.focus != N)
            SetProp(&s, bos::kPptSlotFillFocus, uint32_t(c.focus));
        if (c.toRight)
            SetProp(&s, bos::kPptSlotFillToRight, 0x10000);
        if (c.toBottom)
            SetProp(&s, bos::kPptSlotFillToBottom, 0x10000);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        ASSERT_EQ(1u, rig.canvas->gradients.size());
        const DGradientInfo& g = rig.canvas->gradients[0];
        EXPECT_EQ(44, g.size);
        EXPECT_EQ(c.wantAngle, g.angle);
        EXPECT_EQ(c.wantKind, g.kind);
        EXPECT_EQ(c.wantFocusX, g.focusX);
        EXPECT_EQ(c.wantFocusY, g.focusY);
        // Unexchanged, color1 is the red fill colour and color2 the blue back colour. Both ends
        // are checked so that one colour used twice would not pass.
        EXPECT_EQ(c.exchanged ? 0 : 255, g.color1.red);
        EXPECT_EQ(c.exchanged ? 255 : 0, g.color1.blue);
        EXPECT_EQ(c.exchanged ? 255 : 0, g.color2.red);
        EXPECT_EQ(100, g.rect.x);
        EXPECT_EQ(100, g.rect.y);
        EXPECT_EQ(100, g.rect.width);
        EXPECT_EQ(50, g.rect.height);
    }
}

TEST(SlideRenderingGradients, UnsetBackColourIsWhiteAndNoFillNoGradient) {
    EighthRig rig;
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 800, 800, 1599, 1199);
    SetProp(&s, bos::kPptSlotFillType, 4);
    SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
    SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    ASSERT_EQ(1u, rig.canvas->gradients.size());
    // With neither angle nor focus stored the colours keep their order, so color2 is the back
    // colour, which was never set on this shape.
    const DRGBValue back = rig.canvas->gradients[0].color2;
    EXPECT_EQ(255, back.red);
    EXPECT_EQ(255, back.green);
    EXPECT_EQ(255, back.blue);

    // The filled bit without its use bit: the fill is off, no colour and no gradient.
    SetProp(&s, bos::kPptSlotFillBooleans, 0x10);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    // The count falls from 1 to 0 on the same rig, so this relies on the canvas record covering
    // the latest drawing alone.
    EXPECT_EQ(0u, rig.canvas->gradients.size());
    EXPECT_EQ(0u, rig.canvas->Count(CanvasCall::FillRect));
}

TEST(SlideRenderingGradients, BackgroundShadeCoversTheSlide) {
    EighthRig rig;
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 0, 0, 0, 0);
    // Without the anchor-read flag the shape has no rectangle of its own, and the whole slide is
    // expected instead. The cast is needed because ~ works on an int, which would otherwise be
    // narrowed.
    s.recordFlags &= uint16_t(~bos::kPptShapeAnchorRead);
    s.shapeFlags = bos::kPptShapeFlagBackground;
    SetProp(&s, bos::kPptSlotFillType, 7);
    SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
    // The shape goes into the slide's background list rather than its shape list, so it takes the
    // renderer's background path.
    rig.slide.background = {ScriptedShape{s}};
    ASSERT_EQ(kResultOk, rig.Draw());
    ASSERT_EQ(1u, rig.canvas->gradients.size());
    const DRect r = rig.canvas->gradients[0].rect;
    EXPECT_EQ(0, r.x);
    EXPECT_EQ(0, r.y);
    // 5121 / 8 is 640 with the remainder dropped, so the extra inclusive unit does not add a
    // pixel.
    EXPECT_EQ(640, r.width); // (5120 + 1) / 8
    EXPECT_EQ(480, r.height);
    EXPECT_EQ(1024u, rig.renderer->GetBackgroundMarker());
}

// --- Colours -------------------------------------------------------------------------------

TEST(SlideRenderingColours, SchemeSystemIndexesAndModifications) {
    constexpr uint32_t kFill = 0x00C89664; // r 100, g 150, b 200
    constexpr uint16_t F = bos::kPptPropFillColor, B = bos::kPptPropFillBackColor;
    // Builds a colour that refers to another one: the index in the low byte, the modification
    // above it, its parameter above that. sys(0xF0, 0x01, 128) gives 0x108001F0, the fill colour
    // darkened by 128.
    const auto sys = [](uint8_t index, uint32_t modification, uint8_t p) {
        return 0x10000000u | uint32_t(p) << 16 | modification << 8 | index;
    };
    struct Case {
        const char* name;
        uint32_t colour;
        // The property the colour is asked for. It matters for the value 0, which is scheme colour
        // 0 under the fill colour but plain black under the fill back colour.
        uint16_t property;
        // False passes a null shape, which must give a fixed colour instead of a failure: white
        // for the fill indexes tested, black for the line index.
        bool withShape;
        bool lineOn;
        uint8_t r, g, b;
    };
    // Add and subtract stop at 255 and 0 (200 + 100 gives 255), but bit 14 wraps: 100 - 128 gives
    // 228. A channel equal to the threshold becomes 255. Gray is weighted, 140 where the plain
    // mean is 150. In the last row darkening comes first: 100 to 50, then inverted to 205.
    const Case cases[] = {
        {"0 is scheme colour 0", 0, F, true, false, 0xFF, 0xFF, 0xFF},
        {"0 under the fill back colour stays black", 0, B, true, false, 0, 0, 0},
        {"scheme colour 4", 0x08000004, F, true, false, 0, 0, 0xBB},
        {"plain", 0x00332211, F, true, false, 0x11, 0x22, 0x33},
        {"F0 the fill colour", sys(0xF0, 0, 0), F, true, false, 100, 150, 200},
        {"F0 without a shape is white", sys(0xF0, 0, 0), F, false, false, 255, 255, 255},
        {"F4 the fill colour", sys(0xF4, 0, 0), F, true, false, 100, 150, 200},
        {"F7 the fill colour", sys(0xF7, 0, 0), F, true, false, 100, 150, 200},
        {"FF the fill colour", sys(0xFF, 0, 0), F, true, false, 100, 150, 200},
        {"F1 with the line on: line colour", sys(0xF1, 0, 0), F, true, true, 1, 2, 3},
        {"F1 with the line off: fill colour", sys(0xF1, 0, 0), F, true, false, 100, 150, 200},
        {"F2 the line colour", sys(0xF2, 0, 0), F, true, false, 1, 2, 3},
        {"F2 without a shape is black", sys(0xF2, 0, 0), F, false, false, 0, 0, 0},
        {"F3 shadow unset is gray", sys(0xF3, 0, 0), F, true, false, 0x80, 0x80, 0x80},
        {"F5 the fill back colour, 0 black", sys(0xF5, 0, 0), F, true, false, 0, 0, 0},
        {"F5 without a shape is white", sys(0xF5, 0, 0), F, false, false, 255, 255, 255},
        {"F6 line back unset is white", sys(0xF6, 0, 0), F, true, false, 255, 255, 255},
        {"another index: colour 0 asked for", sys(0xE0, 0, 0), F, true, false, 255, 255, 255},
        {"another index under the back colour", sys(0xE0, 0, 0), B, true, false, 0, 0, 0},
        {"gray", sys(0xF0, 0x80, 0), F, true, false, 140, 140, 140},
        {"darken 128", sys(0xF0, 0x01, 128), F, true, false, 50, 75, 100},
        {"lighten 128", sys(0xF0, 0x02, 128), F, true, false, 176, 201, 226},
        {"add 100", sys(0xF0, 0x03, 100), F, true, false, 200, 250, 255},
        {"subtract 120", sys(0xF0, 0x04, 120), F, true, false, 0, 30, 80},
        {"reverse subtract 160", sys(0xF0, 0x05, 160), F, true, false, 60, 10, 0},
        {"threshold 150", sys(0xF0, 0x06, 150), F, true, false, 0, 255, 255},
        {"bit 14 takes 128 away", sys(0xF0, 0x40, 0), F, true, false, 228, 22, 72},
        {"bit 13 inverts", sys(0xF0, 0x20, 0), F, true, false, 155, 105, 55},
        {"gray then darken", sys(0xF0, 0x81, 128), F, true, false, 70, 70, 70},
        {"darken then invert", sys(0xF0, 0x21, 128), F, true, false, 205, 180, 155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        bos::ISlide* slide = nullptr;
        // The model hands out a slide that the test must release, which happens at the end of each
        // round.
        ASSERT_EQ(kResultOk, rig.model.GetSlide(rig.slide.id, &slide));
        bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 0, 0, 10, 10);
        SetProp(&s, bos::kPptSlotFillColor, kFill);
        // The back colour is stored as 0 on purpose, so index F5 shows that a stored 0 in that
        // property reads as black, not as scheme colour 0.
        SetProp(&s, bos::kPptSlotFillBackColor, 0);
        SetProp(&s, bos::kPptSlotLineColor, 0x00030201);
        // Index F1 follows this bit: the line colour 1, 2, 3 when it is set, otherwise the fill
        // colour.
        SetProp(&s, bos::kPptSlotLineBooleans, c.lineOn ? 0x8 : 0);
        DRGBValue out{};
        // EXPECT rather than ASSERT from here on, because leaving the test early would skip the
        // Release below.
        EXPECT_EQ(kResultOk, rig.renderer->GetColor(slide, c.withShape ? &s : nullptr, c.colour,
                                                    c.property, &out));
        EXPECT_EQ(c.r, out.red);
        EXPECT_EQ(c.g, out.green);
        EXPECT_EQ(c.b, out.blue);
        slide->Release();
    }
}

// --- Pictures ------------------------------------------------------------------------------

TEST(SlideRenderingPictures, CropsShrinkThePicturesOwnRectangle) {
    struct Case {
        const char* name;
        int32_t top, bottom, left, right; // 16.16; INT32_MIN unset
        bool hasCrop;
        // Worked on 200 by 100 pixels. A quarter off left and right gives x = 50 and width 200 -
        // 50 - 50 = 100. A negative top counts as 0, so with a quarter off the bottom the height
        // is 75.
        DRect crop;
    };
    constexpr int32_t N = INT32_MIN;
    // 6554 is a tenth in 16.16 rounded up, and still gives whole offsets of 20 and 10. Cropping
    // everything away leaves a height of 0, which is passed on as a crop and is not an error.
    const Case cases[] = {
        {"none", N, N, N, N, false, {}},
        {"half from top and bottom: height 0", 0x8000, 0x8000, N, N, true, {0, 50, 200, 0}},
        {"quarter from left and right", N, N, 0x4000, 0x4000, true, {50, 0, 100, 100}},
        {"negative crops count 0", -0x4000, 0x4000, -0x10000, N, true, {0, 0, 200, 75}},
        {"all of the top", 0x10000, N, N, N, true, {0, 100, 200, 0}},
        {"a tenth each way", 6554, 6554, 6554, 6554, true, {20, 10, 160, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EighthRig rig;
        rig.model.pictures = {{1, 2, 3, 4}};
        bos::ShapeRenderData s = MakeShape(bos::kPptShapePictureFrame, 800, 800, 2399, 1599);
        SetProp(&s, bos::kPptSlotPib, 1);
        if (c.top != N)
            SetProp(&s, bos::kPptSlotCropTop, uint32_t(c.top));
        if (c.bottom != N)
            SetProp(&s, bos::kPptSlotCropBottom, uint32_t(c.bottom));
        if (c.left != N)
            SetProp(&s, bos::kPptSlotCropLeft, uint32_t(c.left));
        if (c.right != N)
            SetProp(&s, bos::kPptSlotCropRight, uint32_t(c.right));
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        ASSERT_EQ(1u, rig.canvas->graphics.size());
        const auto& g = rig.canvas->graphics[0];
        // The destination is the same in every case: a crop changes what is taken from the
        // picture, not where it is drawn.
        EXPECT_EQ(100, g.dest.x);
        EXPECT_EQ(100, g.dest.y);
        EXPECT_EQ(200, g.dest.width);
        EXPECT_EQ(100, g.dest.height);
        EXPECT_EQ(kRenderScaled, g.mode);
        // With all four crops unset no crop may be passed at all, so the rectangle is compared
        // just when one is wanted.
        ASSERT_EQ(c.hasCrop, g.hasCrop);
        if (c.hasCrop) {
            EXPECT_EQ(c.crop.x, g.crop.x);
            EXPECT_EQ(c.crop.y, g.crop.y);
            EXPECT_EQ(c.crop.width, g.crop.width);
            EXPECT_EQ(c.crop.height, g.crop.height);
        }
    }
}

// One shape is redrawn with changing properties, so each step builds on the state the one before
// left behind. The picture counts below hold because every drawing starts a new record.
TEST(SlideRenderingPictures, TransparentColourAndPictureChoice) {
    EighthRig rig;
    rig.model.pictures = {{1}, {2}};
    rig.model.pictureKinds = {3, 4};
    bos::ShapeRenderData s = MakeShape(bos::kPptShapePictureFrame, 0, 0, 799, 799);
    // Picture ids count from 1: id 2 picks the second picture, kind 4, which arrives as PNG, and
    // id 1 the first, kind 3, which arrives as JPEG.
    SetProp(&s, bos::kPptSlotPib, 2);
    SetProp(&s, bos::kPptSlotFillBlip, 1);
    SetProp(&s, bos::kPptSlotPibTransparent, 0x0000FF00);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    ASSERT_EQ(1u, rig.canvas->graphics.size());
    EXPECT_EQ(kGraphicPNG, rig.canvas->graphics[0].type); // the picture id wins
    ASSERT_TRUE(rig.canvas->graphics[0].hasTransparent);
    EXPECT_EQ(255, rig.canvas->graphics[0].transparent.green);
    EXPECT_EQ(0, rig.canvas->graphics[0].transparent.red);

    // The fill picture when there is no picture id; none at all draws nothing.
    s.props[bos::kPptSlotPib] = {};
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    ASSERT_EQ(1u, rig.canvas->graphics.size());
    EXPECT_EQ(kGraphicJPEG, rig.canvas->graphics[0].type);
    s.props[bos::kPptSlotFillBlip] = {};
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    EXPECT_EQ(0u, rig.canvas->graphics.size());

    // A picture the model does not have is left out with the model's code; the slide goes on.
    EXPECT_TRUE(rig.renderer->GetShapesLeftOut().empty());
    // The model holds two pictures, so id 9 is past the end.
    SetProp(&s, bos::kPptSlotPib, 9);
    s.shapeId = 1031;
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    ASSERT_EQ(1u, rig.slide.shapeResults.size());
    // The shape itself reports success so that the slide carries on; the failure can be seen only
    // in the renderer's list of shapes left out, with the shape's id and the reason.
    EXPECT_EQ(kResultOk, rig.slide.shapeResults[0]);
    ASSERT_EQ(1u, rig.renderer->GetShapesLeftOut().size());
    EXPECT_EQ(1031u, rig.renderer->GetShapesLeftOut()[0].shapeId);
    EXPECT_EQ(kErrIndexPastEnd, rig.renderer->GetShapesLeftOut()[0].reason);
    EXPECT_EQ(0u, rig.canvas->graphics.size());
    // The account starts again with the next slide drawn.
    s.props[bos::kPptSlotPib] = {};
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    EXPECT_TRUE(rig.renderer->GetShapesLeftOut().empty());
    // Running out of memory is not one shape's failure: it reaches the slide.
    SetProp(&s, bos::kPptSlotPib, 1);
    // The failure stays set in the model from here on, so this step has to come last. The id is a
    // valid one, which leaves the model's failure as the sole cause.
    rig.model.pictureFailure = bos::kErrPptNoMemory;
    // DrawOne still returns kResultOk; the memory failure has to be read from the result recorded
    // for the shape.
    ASSERT_EQ(kResultOk, rig.DrawOne(s));
    ASSERT_EQ(1u, rig.slide.shapeResults.size());
    EXPECT_EQ(bos::kErrPptNoMemory, rig.slide.shapeResults[0]);
    EXPECT_TRUE(rig.renderer->GetShapesLeftOut().empty());
}

TEST(SlideRenderingPictures, TwoColourPatternTakesTheFillColours) {
    struct Case {
        const char* name;
        unsigned depth;
        uint32_t fillType;
        bool colours;
        RenderMode mode;
    };
    // Fill type decides the mode, 1 tiled and 3 scaled. The fill colours are passed on only when
    // both conditions meet, depth 1 and fill type 1; the other two rows break one condition each.
    const Case cases[] = {
        {"two-colour pattern", 1, 1, true, kRenderTiled},
        {"many-colour pattern", 8, 1, false, kRenderTiled},
        {"two-colour picture fill", 1, 3, false, kRenderScaled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EighthRig rig;
        rig.canvas->pictureDepth = c.depth;
        rig.model.pictures = {{1}};
        bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 0, 0, 799, 799);
        SetProp(&s, bos::kPptSlotFillBlip, 1);
        SetProp(&s, bos::kPptSlotFillType, c.fillType);
        // The use bit 0x100000 is left out: the picture is drawn without it, unlike the plain
        // colour fill of a rectangle.
        SetProp(&s, bos::kPptSlotFillBooleans, 0x10);
        SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
        SetProp(&s, bos::kPptSlotFillBackColor, 0x00FF0000);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        ASSERT_EQ(1u, rig.canvas->graphics.size());
        const auto& g = rig.canvas->graphics[0];
        EXPECT_EQ(c.mode, g.mode);
        if (c.colours) {
            EXPECT_EQ(255, g.foreground.red);
            EXPECT_EQ(0, g.foreground.blue);
            EXPECT_EQ(255, g.background.blue);
            EXPECT_EQ(0, g.background.red);
        } else {
            // The back colour stored on the shape is blue, so a 0 here shows that it was not
            // handed to the picture.
            EXPECT_EQ(0, g.background.blue);
        }
    }
}

// --- Table cells ---------------------------------------------------------------------------

TEST(SlideRenderingTableCells, FillAndBordersWithAPenOf32Units) {
    EighthRig rig;
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 800, 800, 2399, 1599);
    s.shapeFlags = bos::kPptShapeFlagTableCell;
    SetProp(&s, bos::kPptSlotFillColor, 0x0000FF00);
    SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
    // A border property carries two values, the width and the colour.
    SetProp(&s, bos::kPptSlotCellLeftBorder, 12700, 0x000000FF);
    SetProp(&s, bos::kPptSlotCellTopBorder, 0, 0x000000FF); // no width: not drawn
    // The widths 500000 and 1 are far apart on purpose: a border's width decides whether it is
    // drawn, not how thick.
    SetProp(&s, bos::kPptSlotCellRightBorder, 500000, 0x00FF0000);
    SetProp(&s, bos::kPptSlotCellBottomBorder, 1, 0x00000000);
    ASSERT_EQ(kResultOk, rig.DrawOne(s));

    const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(100, fills[0].rect.x);
    EXPECT_EQ(100, fills[0].rect.y);
    EXPECT_EQ(201, fills[0].rect.width); // one pixel wider
    EXPECT_EQ(100, fills[0].rect.height);
    EXPECT_EQ(255, fills[0].colour.green);

    for (uint32_t pen : PenAt(*rig.canvas, CanvasCall::Line))
        EXPECT_EQ(4u, pen); // 32 x 1 / 8, whatever the border's own width
    const auto lines = rig.canvas->Calls(CanvasCall::Line);
    // This count also gives the pen loop above its force, since that loop would pass with no lines
    // at all. Three of four borders remain because the top one has width 0.
    ASSERT_EQ(3u, lines.size());
    // left, right, bottom: (x1, y1, x2, y2) in the rectangle's fields
    const DRect want[3] = {{100, 100, 100, 200}, {300, 100, 300, 200}, {100, 200, 300, 200}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(want[i].x, lines[size_t(i)].rect.x);
        EXPECT_EQ(want[i].y, lines[size_t(i)].rect.y);
        EXPECT_EQ(want[i].width, lines[size_t(i)].rect.width);
        EXPECT_EQ(want[i].height, lines[size_t(i)].rect.height);
    }
    EXPECT_EQ(255, lines[0].colour.red);
    EXPECT_EQ(255, lines[1].colour.blue);
    // Border colour 0 is scheme colour 0 as a line colour.
    EXPECT_EQ(255, lines[2].colour.green);
}

// --- Rectangles, backgrounds and dispatch --------------------------------------------------

TEST(SlideRenderingRectangles, ScaledAnchorIsAtLeastOnePixel) {
    struct Case {
        int16_t left, top, right, bottom;
        DRect want;
    };
    // Size is right - left + 1, divided by 8, with a floor of 1. For 8..8 that is 1 / 8 = 0,
    // raised to 1; for the reversed 16..10 it is negative and also becomes 1. Negative positions
    // are kept: -80..79 gives x = -10 and width 20.
    const Case cases[] = {
        {800, 800, 1599, 1199, {100, 100, 100, 50}},
        {8, 8, 8, 8, {1, 1, 1, 1}},     // one unit: 1/8 of a pixel
        {16, 16, 10, 10, {2, 2, 1, 1}}, // a reversed anchor
        {-80, -80, 79, 79, {-10, -10, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        EighthRig rig;
        bos::ShapeRenderData s =
            MakeShape(bos::kPptShapeRectangle, c.left, c.top, c.right, c.bottom);
        SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
        SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
        ASSERT_EQ(1u, fills.size());
        EXPECT_EQ(c.want.x, fills[0].rect.x);
        EXPECT_EQ(c.want.y, fills[0].rect.y);
        EXPECT_EQ(c.want.width, fills[0].rect.width);
        EXPECT_EQ(c.want.height, fills[0].rect.height);
    }
}

TEST(SlideRenderingRectangles, OutlineNeedsTheLineAndItsUseBit) {
    struct Case {
        uint32_t booleans;
        size_t outlines;
    };
    // Either bit alone draws no outline; both together draw one.
    const Case cases[] = {{0x8, 0}, {0x80000, 0}, {0x80008, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.booleans);
        EighthRig rig;
        bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 800, 800, 1599, 1199);
        SetProp(&s, bos::kPptSlotLineBooleans, c.booleans);
        SetProp(&s, bos::kPptSlotLineColor, 0x00FF0000);
        SetProp(&s, bos::kPptSlotLineWidth, 2 * 12700);
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        const auto outlines = rig.canvas->Calls(CanvasCall::DrawRect);
        ASSERT_EQ(c.outlines, outlines.size());
        if (c.outlines) {
            EXPECT_EQ(255, outlines[0].colour.blue);
            // 2 pt is 16 master units, which is 2 pixels at 1:8. The first entry exists just in
            // the case that expects an outline, hence the condition around it.
            EXPECT_EQ(2u, PenAt(*rig.canvas, CanvasCall::DrawRect)[0]);
        }
    }
}

// Every shape carries the same fill and line properties, so the differences in what is drawn come
// from the type and the flags set per case.
TEST(SlideRenderingRectangles, ShapeTypesDispatch) {
    struct Case {
        uint16_t type;
        uint32_t flags;
        bool placeholder;
        bool externalObject;
        size_t fills, lines, pictures;
    };
    // Types 1, 2, 109 and 202 fill a rectangle, 20 draws a line, 75 a picture, and 3 and 0 draw
    // nothing. The last case is a type 1 again, which the external object flag keeps from being
    // filled.
    const Case cases[] = {
        {1, 0, false, false, 1, 0, 0},   {2, 0, false, false, 1, 0, 0},
        {109, 0, false, false, 1, 0, 0}, {202, 0, false, false, 1, 0, 0},
        {202, 0, true, false, 1, 0, 0},  {20, 0, false, false, 0, 1, 0},
        {75, 0, false, false, 0, 0, 1},  {3, 0, false, false, 0, 0, 0},
        {0, 0, false, false, 0, 0, 0},   {1, 0, false, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.externalObject ? " object" : ""));
        EighthRig rig;
        rig.model.pictures = {{1}};
        bos::ShapeRenderData s = MakeShape(c.type, 800, 800, 1599, 1199);
        s.shapeFlags = c.flags;
        SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
        SetProp(&s, bos::kPptSlotFillBooleans, 0x100010);
        // Enough to draw type 20, but without 0x80000 it gives rectangles no outline.
        SetProp(&s, bos::kPptSlotLineBooleans, 0x8);
        if (c.type == 75)
            SetProp(&s, bos::kPptSlotPib, 1);
        if (c.placeholder) {
            s.recordFlags |= bos::kPptShapePlaceholder;
            s.placeholderType = 13;
        }
        if (c.externalObject)
            s.recordFlags |= bos::kPptShapeExObjRef;
        // A shape type that draws nothing is still a success, not a failure.
        ASSERT_EQ(kResultOk, rig.DrawOne(s));
        EXPECT_EQ(c.fills, rig.canvas->Count(CanvasCall::FillRect));
        EXPECT_EQ(c.lines, rig.canvas->Count(CanvasCall::Line));
        EXPECT_EQ(c.pictures, rig.canvas->graphics.size());
    }
}

TEST(SlideRenderingRectangles, BackgroundShapeFillsTheSlideOnce) {
    EighthRig rig;
    bos::ShapeRenderData s = MakeShape(bos::kPptShapeRectangle, 0, 0, 0, 0);
    s.recordFlags &= uint16_t(~bos::kPptShapeAnchorRead);
    s.shapeFlags = bos::kPptShapeFlagBackground;
    s.shapeId = 77;
    SetProp(&s, bos::kPptSlotFillColor, 0x000000FF);
    // The filled bit alone is enough for a background, while an ordinary rectangle also needs
    // 0x100000.
    SetProp(&s, bos::kPptSlotFillBooleans, 0x10);
    // A copy, so the two backgrounds differ in id and colour alone, and the result tells which one
    // was used.
    bos::ShapeRenderData second = s;
    second.shapeId = 78;
    SetProp(&second, bos::kPptSlotFillColor, 0x00FF0000);
    rig.slide.background = {ScriptedShape{s}, ScriptedShape{second}};
    ASSERT_EQ(kResultOk, rig.Draw());
    const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
    // The first background wins: one fill, in its red, and its id 77 as the marker. The second one
    // leaves no trace.
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(0, fills[0].rect.x);
    EXPECT_EQ(640, fills[0].rect.width);
    EXPECT_EQ(480, fills[0].rect.height);
    EXPECT_EQ(255, fills[0].colour.red);
    EXPECT_EQ(77u, rig.renderer->GetBackgroundMarker());
}

TEST(SlideRenderingRectangles, GroupAnchorsMapChildrenIntoTheSlide) {
    struct Case {
        const char* name;
        // groupAnchor is where the group sits in the space around it, groupRect the space its
        // children's anchors are written in. A child is mapped from the second to the first.
        bos::PptRect16 groupAnchor, groupRect;
        bool nested;
        DRect want;
    };
    // PptRect16 is top, left, right, bottom.
    const Case cases[] = {
        {"scaled and moved",
         {1000, 1000, 2000, 2000},
         {0, 0, 500, 500},
         false,
         {1200, 1200, 201, 401}},
        {"moved only", {1000, 1000, 1500, 1500}, {0, 0, 500, 500}, false, {1100, 1100, 101, 201}},
        {"same space", {0, 0, 500, 500}, {0, 0, 500, 500}, false, {100, 100, 101, 201}},
        {"empty group rectangle leaves it",
         {1000, 1000, 2000, 2000},
         {0, 0, 0, 500},
         false,
         {100, 100, 101, 201}},
        {"inside a group in a group",
         {1000, 1000, 2000, 2000},
         {0, 0, 500, 500},
         true,
         {1400, 1400, 201, 401}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain rig draws these shapes at 1:1, so `want` is in master units with inclusive
        // edges: 200 - 100 + 1 = 101. In the first case the edges 100 and 200 double and move by
        // 1000 to 1200 and 1400, a width of 201.
        Rig rig;
        bos::ShapeRenderData group = MakeShape(bos::kPptShapeRectangle, 0, 0, 0, 0);
        group.shapeFlags = bos::kPptShapeFlagGroup;
        group.anchor = c.groupAnchor;
        group.groupRect = c.groupRect;
        // Marks groupRect as present on the record, next to the flag that makes the shape a group.
        group.recordFlags |= bos::kPptShapeGroupRect;
        bos::ShapeRenderData child = MakeShape(bos::kPptShapeRectangle, 100, 100, 200, 300);
        child.shapeFlags = bos::kPptShapeFlagChild;
        SetProp(&child, bos::kPptSlotFillColor, 0x000000FF);
        SetProp(&child, bos::kPptSlotFillBooleans, 0x100010);
        if (c.nested) {
            // The inner group sits at (100, 100) of the outer space, in a space of its own.
            bos::ShapeRenderData inner = group;
            // Both rectangles are 100 by 100, so the inner group moves its children by 100 without
            // scaling them. The rest is copied from the outer group, including the group flags.
            inner.anchor = bos::PptRect16{100, 100, 200, 200};
            inner.groupRect = bos::PptRect16{0, 0, 100, 100};
            // The third value is the position in this list of the group a shape belongs to, -1 for
            // none. The child names the inner group, which names the outer one, so both mappings
            // apply, the inner first: 100 to 200, then 200 * 2 + 1000 = 1400.
            rig.slide.shapes = {ScriptedShape{group, false, -1, false},
                                ScriptedShape{inner, false, 0, false},
                                ScriptedShape{child, false, 1, true}};
            // child (100..200, 100..300) in the inner space -> +100 -> outer scaled x2 +1000
        } else {
            rig.slide.shapes = {ScriptedShape{group, false, -1, false},
                                ScriptedShape{child, false, 0, true}};
        }
        ASSERT_EQ(kResultOk, rig.Draw());
        const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
        // One fill in all: the groups are of rectangle type too, but the child alone has a fill
        // set.
        ASSERT_EQ(1u, fills.size());
        EXPECT_EQ(c.want.x, fills[0].rect.x);
        EXPECT_EQ(c.want.y, fills[0].rect.y);
        EXPECT_EQ(c.want.width, fills[0].rect.width);
        EXPECT_EQ(c.want.height, fills[0].rect.height);
    }
}

} // namespace slide_rendering_shapes_test
