// The shared controls' geometry without a display: cell and toolbar layouts, the popup list's
// placement, outline and entries, the grab point's frame and redraw rules, the bubble's fitting
// and arrow.
#include "app/controls/control-geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace control_geometry_test {

using namespace controls;

// Builds a fit function that ignores the size offered to it and answers w by h each time. Any
// narrowing seen in a result therefore comes from the layout under test, not from the control.
FitFunction Fixed(double w, double h) {
    return [w, h](SizeF) { return SizeF{w, h}; };
}

// Formats a frame for failure messages only. Each number is cut toward zero, so 8.5 prints as 8,
// and two frames that differ by half a unit can print the same text.
std::string Show(const RectF& r) {
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " +
           std::to_string(int(r.width)) + "x" + std::to_string(int(r.height));
}

// --- Cells and toolbar views ---

TEST(ControlCellLayout, CaptionAndControlShareTheRowAsTheRulesSay) {
    // An empty controlWidth stands for a row without a control; the expected control frame is then
    // empty too.
    struct Case {
        const char* what;
        double captionWidth;
        std::optional<double> controlWidth;
        RectF caption;
        std::optional<RectF> control;
    };
    // The row is 300 by 44. Heights are centred: (44 - 20) / 2 = 12 for the caption, (44 - 27) / 2
    // = 8.5 for the control. A caption of 280 is held to 300 * 3 / 4 = 225, and a control 50 wide
    // ends 5 before the right edge, so it starts at 245. A control of 200 beside a caption of 150
    // runs from 5 + 150 + 5 = 160 to 295, which leaves it 140.
    const Case cases[] = {
        {"no control: the caption keeps its width", 100, std::nullopt, {5, 12, 100, 20}, {}},
        {"no control: a long caption gets the whole width",
         400,
         std::nullopt,
         {5, 12, 300, 20},
         {}},
        {"a control: the caption at most three quarters",
         280,
         50,
         {5, 12, 225, 20},
         RectF{245, 8.5, 50, 27}},
        {"a wide control is narrowed beside the caption",
         150,
         200,
         {5, 12, 150, 20},
         RectF{160, 8.5, 140, 27}},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case starts from zero and an offer recorded for an
        // earlier case cannot satisfy the check below.
        SizeF offered{};
        FitFunction control;
        // Without a width the function stays empty, which is how the layout is told that there is
        // no control.
        if (c.controlWidth)
            control = [&offered, w = *c.controlWidth](SizeF within) {
                // The offer is recorded because the answer hides it: this control asks for its
                // full width even when less is offered.
                offered = within;
                return SizeF{w, 27};
            };
        const ControlCellFrames frames =
            LayOutControlCell(RectF{0, 0, 300, 44}, Fixed(c.captionWidth, 20), control);
        EXPECT_EQ(frames.caption, c.caption) << c.what << ": " << Show(frames.caption);
        // Stops the test on a mismatch, because the frame is dereferenced below.
        ASSERT_EQ(frames.control.has_value(), c.control.has_value()) << c.what;
        if (c.control) {
            EXPECT_EQ(*frames.control, *c.control) << c.what << ": " << Show(*frames.control);
            // Never closer than 5 to the caption, never past the right edge.
            EXPECT_GE(frames.control->x, Right(frames.caption) + 5) << c.what;
            EXPECT_LE(Right(*frames.control), 300) << c.what;
            // The offer leaves out the caption and one gap of 5, but not the inset at the right:
            // beside a caption of 150 the control is offered 145, while its frame gets 140.
            EXPECT_EQ(offered.width, 300 - (frames.caption.width + 5)) << c.what;
        }
    }
}

// The second argument is the caption's height, centred as (44 - 21) / 2 = 11.5, and the third its
// width. The field starts at 5 + 100 + 5 = 110 and takes the rest of the 320, so 50 more for the
// caption is 50 less for the field.
TEST(ControlCellLayout, TextFieldCellReservesTheLabelWidth) {
    const TextFieldCellFrames f = LayOutTextFieldCell(RectF{0, 0, 320, 44}, 21, 100);
    EXPECT_EQ(f.caption, (RectF{5, 11.5, 100, 21}));
    EXPECT_EQ(f.field, (RectF{110, 0, 210, 44}));
    const TextFieldCellFrames wide = LayOutTextFieldCell(RectF{0, 0, 320, 44}, 21, 150);
    EXPECT_EQ(wide.field, (RectF{160, 0, 160, 44}));
}

TEST(ControlCellLayout, SelectionRowsAreNeverLowerThan44) {
    struct Case {
        std::optional<RowFontMetrics> font;
        double height;
    };
    // A row is the line height plus 10, with 44 as the floor: 30 + 10 = 40 is raised to 44, while
    // 40 + 10 = 50 stands. The parts 30 + 8 + 2 add up to the same 40. No font at all gives the
    // floor.
    const Case cases[] = {
        {std::nullopt, 44},
        {RowFontMetrics{30.0, 0, 0, 0}, 44},
        {RowFontMetrics{40.0, 0, 0, 0}, 50},
        {RowFontMetrics{std::nullopt, 30, 8, 2}, 50}, // no line height: the font's parts
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionRowHeight(c.font), c.height);
}

TEST(ControlCellLayout, ToolbarViewsFourCases) {
    const RectF b{0, 0, 320, 480};
    struct Case {
        bool top, hidden;
        RectF toolbar, content;
    };
    // A shown toolbar takes its 44 from the content, 480 - 44 = 436. A hidden one keeps its size
    // but lies just outside the bounds, at 480 or -44, and the content gets the full height.
    const Case cases[] = {
        {false, false, {0, 436, 320, 44}, {0, 0, 320, 436}},
        {false, true, {0, 480, 320, 44}, {0, 0, 320, 480}},
        {true, false, {0, 0, 320, 44}, {0, 44, 320, 436}},
        {true, true, {0, -44, 320, 44}, {0, 0, 320, 480}},
    };
    for (const Case& c : cases) {
        const BarAndContent f = LayOutToolbarView(b, 44, c.top, c.hidden);
        // The flags print as digits, so 10 names the case with a shown toolbar at the top.
        EXPECT_EQ(f.toolbar, c.toolbar) << c.top << c.hidden << " " << Show(f.toolbar);
        EXPECT_EQ(f.content, c.content) << c.top << c.hidden << " " << Show(f.content);
    }
    // The popup toolbar's container keeps a hidden toolbar in place (it fades out).
    EXPECT_EQ(LayOutPopupToolbarView(b, 44, false, true).content, b);
    // The hidden toolbar stays where a shown one would be, so it overlaps the lowest 44 of the
    // content, which already fills the bounds.
    EXPECT_EQ(LayOutPopupToolbarView(b, 44, false, true).toolbar, (RectF{0, 436, 320, 44}));
    EXPECT_EQ(LayOutPopupToolbarView(b, 44, false, false).content, (RectF{0, 0, 320, 436}));
    EXPECT_EQ(LayOutPopupToolbarView(b, 44, true, false).content, (RectF{0, 44, 320, 436}));
}

// --- Popup list ---

TEST(PopupListPlacement, DirectionFrameAndTip) {
    const SizeF host{320, 480};
    const std::vector<SizeF> two(2, SizeF{100, 30}); // a list 110 x 75, 85 with the arrow
    // A direction says where the arrow points, so kArrowDown puts the list above its anchor and
    // kArrowUp below it. The mask holds the allowed directions, direction the one that must be
    // chosen. Frame and tip are both in the host's coordinates.
    struct Case {
        const char* what;
        RectF anchor;
        int mask;
        int direction;
        RectF frame;
        PointF tip;
    };
    // Above or below, the list is centred on the anchor: 120 - 110 / 2 = 65. Sideways, the arrow's
    // 10 goes to the width instead, 120 by 75, and the list is centred in the host: (480 - 75) / 2
    // = 202.5, expected as 202. Near the sides the frame is pushed inwards: its left edge stops at
    // 5, its right edge at 200 + 110 = 310, and the tip keeps 10 from the corner, at 15 and 300.
    const Case cases[] = {
        {"mask 12 near the bottom opens above, tip on the anchor's top edge",
         {100, 436, 40, 44},
         12,
         kArrowDown,
         {65, 351, 110, 85},
         {120, 426}},
        {"mask 12 with too little room above opens below",
         {100, 20, 40, 44},
         12,
         kArrowUp,
         {65, 64, 110, 85},
         {120, 74}},
        {"a single direction is used where it does not fit",
         {100, 20, 40, 44},
         kArrowDown,
         kArrowDown,
         {65, 5, 110, 85},
         {120, 20}},
        {"a single upward arrow near the bottom",
         {100, 436, 40, 44},
         kArrowUp,
         kArrowUp,
         {65, 385, 110, 85},
         {120, 460}},
        {"a single left arrow: centred on the area's height",
         {10, 100, 40, 40},
         kArrowLeft,
         kArrowLeft,
         {50, 202, 120, 75},
         {60, 212}},
        {"a single right arrow",
         {250, 100, 40, 40},
         kArrowRight,
         kArrowRight,
         {130, 202, 120, 75},
         {240, 212}},
        {"nowhere fits: the right arrow first",
         {0, 0, 320, 480},
         kArrowAny,
         kArrowRight,
         {5, 202, 120, 75},
         {15, 240}},
        {"near the left side: 5 from the host's edge, tip 10 from the corner",
         {0, 436, 20, 44},
         12,
         kArrowDown,
         {5, 351, 110, 85},
         {15, 426}},
        {"near the right side: within the available width",
         {300, 436, 20, 44},
         12,
         kArrowDown,
         {200, 351, 110, 85},
         {300, 426}},
    };
    for (const Case& c : cases) {
        const PopupPlacement p = PlacePopupList(host, c.anchor, two, c.mask);
        EXPECT_EQ(p.direction, c.direction) << c.what;
        EXPECT_EQ(p.frame, c.frame) << c.what << ": " << Show(p.frame);
        EXPECT_EQ(p.tip, c.tip) << c.what << ": " << p.tip.x << "," << p.tip.y;
    }
    // Above the anchor the list's bottom (where its arrow ends) is the anchor's top.
    const PopupPlacement above = PlacePopupList(host, {100, 436, 40, 44}, two, 12);
    EXPECT_EQ(Bottom(above.frame), 436);
}

TEST(PopupListPlacement, ATallListIsCutToTheHost) {
    const std::vector<SizeF> many(20, SizeF{100, 30});
    const PopupPlacement p = PlacePopupList(SizeF{320, 480}, {100, 436, 40, 44}, many, 12);
    EXPECT_EQ(p.direction, kArrowDown);
    // Twenty entries need 20 * 30 + 21 * 5 = 705 plus 10 for the arrow, more than the host has.
    // The height becomes 480 - 2 * 5 = 470, and the list ends at 475, over the anchor that starts
    // at 436.
    EXPECT_EQ(p.frame, (RectF{65, 5, 110, 470}));
}

TEST(PopupListOutline, TheDownwardArrowAndItsMirrorImages) {
    const SizeF size{110, 85};
    // The same index serves all four directions, because the mirrored outlines keep the order of
    // their steps.
    const auto tipOf = [](const std::vector<PathStep>& steps) {
        // The arrow's tip is the outline's only point between its two base corners.
        return steps[7].to;
    };
    const std::vector<PathStep> down = PopupListOutline(size, kArrowDown, {40, 85});
    // Asserted first, since the lines below read fixed positions up to 8.
    ASSERT_EQ(down.size(), 12u);
    EXPECT_EQ(down.front(), (PathStep{PathStep::Kind::Move, {0, 5}, {}}));
    // The corner is rounded by 5: the curve runs from (0, 5) to (5, 0) with the square corner (0,
    // 0) as its control point.
    EXPECT_EQ(down[1], (PathStep{PathStep::Kind::Quad, {5, 0}, {0, 0}}));
    // The arrow's base is 10 wide, from 40 + 5 to 40 - 5, and lies 10 above the tip, at 85 - 10 =
    // 75.
    EXPECT_EQ(down[6].to, (PointF{45, 75}));
    EXPECT_EQ(tipOf(down), (PointF{40, 85}));
    EXPECT_EQ(down[8].to, (PointF{35, 75}));
    EXPECT_EQ(down.back().kind, PathStep::Kind::Close);

    struct Case {
        int direction;
        PointF tip;
    };
    // Each tip lies on the edge its arrow points to: y 0 for up, the full width of 110 for right,
    // x 0 for left.
    for (const Case& c :
         {Case{kArrowUp, {40, 0}}, Case{kArrowRight, {110, 30}}, Case{kArrowLeft, {0, 30}}}) {
        const std::vector<PathStep> steps = PopupListOutline(size, c.direction, c.tip);
        EXPECT_EQ(tipOf(steps), c.tip) << c.direction;
        // Only the end points of the steps are held to the frame; the control points of the curves
        // are not compared.
        for (const PathStep& step : steps) {
            EXPECT_GE(step.to.x, 0) << c.direction;
            EXPECT_LE(step.to.x, size.width) << c.direction;
            EXPECT_GE(step.to.y, 0) << c.direction;
            EXPECT_LE(step.to.y, size.height) << c.direction;
        }
    }
}

TEST(PopupListEntries, ButtonsLeftAlignedOtherControlsCentredOnTheWidest) {
    // The flag marks a button. The second and fourth entries lack it, so they are the ones moved
    // to the common centre.
    const std::vector<PopupEntry> entries = {
        {{100, 30}, true}, {{60, 30}, false}, {{40, 30}, true}, {{30, 20}, false}};
    const std::vector<RectF> frames = LayOutPopupEntries(SizeF{110, 150}, kArrowDown, entries);
    ASSERT_EQ(frames.size(), 4u);
    // The tops advance by the previous height plus a gap of 5: 5, 40, 75, 110.
    EXPECT_EQ(frames[0], (RectF{5, 5, 100, 30}));
    EXPECT_EQ(frames[1], (RectF{25, 40, 60, 30})); // centre 55, the widest's
    EXPECT_EQ(frames[2], (RectF{5, 75, 40, 30}));  // a button stays at the left
    EXPECT_EQ(frames[3], (RectF{40, 110, 30, 20}));
    // Below the anchor the entries start under the arrow's band.
    EXPECT_EQ(LayOutPopupEntries(SizeF{110, 150}, kArrowUp, entries)[0], (RectF{5, 15, 100, 30}));
    // Entries beyond the area are cut to it.
    const std::vector<RectF> cut = LayOutPopupEntries(SizeF{110, 60}, kArrowDown, entries);
    // The area for entries ends at 60 - 10 - 5 = 45, so the second entry, starting at 40, keeps 5
    // of its 30. The third would start at 75, past the end, and gets height 0 rather than a
    // negative one.
    EXPECT_EQ(cut[1], (RectF{25, 40, 60, 5}));
    EXPECT_EQ(cut[2].height, 0);
}

// --- Grab point ---

TEST(GrabPointGeometry, FrameIsCentredOnTheTopAndCapped) {
    // The middle of the frame is the rectangle's top left point: 84 + 16 = 100 and 178 + 22 = 200.
    // The heights agree with twice the rectangle's height plus 18: 2 * 22 = 44 and 2 * 38 = 76.
    // For 400 this would be 836, and the cap of 640 applies, still centred on 200.
    EXPECT_EQ(GrabPointFrame(RectF{100, 200, 2, 4}), (RectF{84, 178, 32, 44}));
    EXPECT_EQ(GrabPointFrame(RectF{100, 200, 2, 20}), (RectF{84, 162, 32, 76}));
    EXPECT_EQ(GrabPointFrame(RectF{100, 200, 2, 400}), (RectF{84, -120, 32, 640}));
}

TEST(GrabPointGeometry, RedrawRules) {
    const RectF v{0, 0, 320, 480};
    // Touches neither end of the visible rectangle: its top is 100 and its bottom 120 of 480.
    const RectF g0{50, 100, 2, 20};
    struct Case {
        const char* what;
        RectF g;
        RectF v;
        bool changes;
    };
    // Position alone does not matter; height and contact with either end do. In the last case the
    // grab rectangle stays put and the visible bottom comes to it: -360 + 480 = 120 = 100 + 20.
    const Case cases[] = {
        {"unchanged", g0, v, false},
        {"sideways", {120, 100, 2, 20}, v, false},
        {"down", {50, 300, 2, 20}, v, false},
        {"taller", {50, 100, 2, 24}, v, true},
        {"top reaches 0", {50, 0, 2, 20}, v, true},
        {"bottom reaches the visible bottom", {50, 460, 2, 20}, v, true},
        {"the visible rectangle moves to the bottom", g0, {0, -360, 320, 480}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrabPointPictureChanges(g0, v, c.g, c.v), c.changes) << c.what;
    // Leaving 0 and leaving the visible bottom fire too.
    EXPECT_TRUE(GrabPointPictureChanges({50, 0, 2, 20}, v, g0, v));
    EXPECT_TRUE(GrabPointPictureChanges({50, 460, 2, 20}, v, g0, v));
    // Both rectangles touch the top, so the contact is unchanged and the sideways move alone needs
    // no redraw.
    EXPECT_FALSE(GrabPointPictureChanges({50, 0, 2, 20}, v, {80, 0, 2, 20}, v));
}

// Results are in the frame's own coordinates, where the middle, 76 / 2 = 38, is the top of the 20
// high rectangle. A start knob sits 12 higher, at 26, and an end knob at 38 + 20 = 58. At the
// visible top or bottom there is no room outside, so each moves 12 inwards, to 38 and 46.
TEST(GrabPointGeometry, KnobSitsAboveTheStartAndBelowTheEnd) {
    const RectF v{0, 0, 320, 480};
    const SizeF frame{32, 76};
    EXPECT_EQ(GrabKnobTop(true, frame, {50, 100, 2, 20}, v), 26);
    EXPECT_EQ(GrabKnobTop(true, frame, {50, 0, 2, 20}, v), 38);
    EXPECT_EQ(GrabKnobTop(false, frame, {50, 100, 2, 20}, v), 58);
    EXPECT_EQ(GrabKnobTop(false, frame, {50, 460, 2, 20}, v), 46);
}

// --- Info bubble ---

TEST(InfoBubbleGeometry, FitInRect) {
    const RectF offered{0, 0, 320, 240}; // inner width 294, inner height 224
    struct Case {
        const char* what;
        SizeF title, button, message;
        double titleWidth, buttonWidth;
        bool scrolling;
        double height;
    };
    // Title and button share the inner 294. Together 200 + 100 is too much, so they get 294 * 3 /
    // 4 = 220.5 and the remaining 73.5; the title then has more than it asked for. A title of 100
    // is left alone and the button is cut to 294 - 100 = 194. The height is the message plus 58,
    // as in 50 + 58 = 108. A message of 300 exceeds the inner 224, so it scrolls and the frame
    // stops at 255.
    const Case cases[] = {
        {"both fit", {100, 20}, {50, 24}, {200, 50}, 100, 50, false, 108},
        {"a long title with a long action: three quarters",
         {200, 20},
         {100, 24},
         {200, 50},
         220.5,
         73.5,
         false,
         108},
        {"a short title keeps its width", {100, 20}, {250, 24}, {200, 50}, 100, 194, false, 108},
        {"a long message scrolls", {100, 20}, {50, 24}, {294, 300}, 100, 50, true, 255},
    };
    for (const Case& c : cases) {
        const BubbleLayout b = FitBubble(offered, Fixed(c.title.width, c.title.height),
                                         Fixed(c.button.width, c.button.height),
                                         Fixed(c.message.width, c.message.height));
        EXPECT_EQ(b.title.width, c.titleWidth) << c.what;
        EXPECT_EQ(b.button.width, c.buttonWidth) << c.what;
        // The button is aligned to the inner right edge, whatever width it was given.
        EXPECT_EQ(Right(b.button), 294 + 8) << c.what;
        EXPECT_EQ(b.scrollingMessage, c.scrolling) << c.what;
        // The frame's place and width do not depend on the contents; only its height does.
        EXPECT_EQ(b.frame, (RectF{5, 0, 315, c.height})) << c.what << ": " << Show(b.frame);
        EXPECT_EQ(b.message.x, 8) << c.what;
        EXPECT_EQ(b.message.y, 27 + 11) << c.what;
        EXPECT_EQ(b.message.width, 294) << c.what;
    }
}

// The layer's middle is at 240. A point at 300 keeps the bubble above even at a height of 400,
// which does not fit there; the room is weighed only in the upper half.
TEST(InfoBubbleGeometry, ArrowRule) {
    const RectF layer{0, 0, 320, 480};
    struct Case {
        PointF point;
        double height;
        bool up;
    };
    const Case cases[] = {
        {{100, 300}, 80, false}, // lower half: always above, pointing down
        {{100, 300}, 400, false},
        {{100, 100}, 80, false}, // upper half with room above
        {{100, 50}, 80, true},   // upper half without room: below, pointing up
    };
    for (const Case& c : cases)
        EXPECT_EQ(BubbleArrowUp(layer, c.point, c.height), c.up) << c.point.y << " " << c.height;
}

// The base is held between 18 and the width less 18, here 200 - 18 = 182. At a width of 30 these
// limits would cross, 18 against 12, so the middle is used instead.
TEST(InfoBubbleGeometry, ArrowBaseKeeps18FromTheEdges) {
    EXPECT_EQ(BubbleArrowBase(0, 200), 18);
    EXPECT_EQ(BubbleArrowBase(199, 200), 182);
    EXPECT_EQ(BubbleArrowBase(100, 200), 100);
    EXPECT_EQ(BubbleArrowBase(3, 30), 15); // too narrow: the middle
}

} // namespace control_geometry_test
