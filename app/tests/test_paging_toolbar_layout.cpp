// The paging toolbar's geometry without widgets: the page walk over tables of control widths,
// the bar's frames with and without the full-screen button, the popup panel's row, height and
// outline joins, and the tooltip's placement near every edge.
#include "app/controls/paging-toolbar-layout.h"

#include <cmath>

#include <gtest/gtest.h>

namespace paging_toolbar_layout_test {

using namespace controls;

PagingControl Icon(double w, double h = 30) {
    return PagingControl{SizeF{w, h}, true, false};
}
PagingControl Titled(double w, double h = 30) {
    return PagingControl{SizeF{w, h}, true, true};
}
PagingControl Custom(double w, double h = 30) {
    return PagingControl{SizeF{w, h}, false, false};
}

const SizeF kStrip{320, 47};

TEST(PagingToolbarLayout, EverythingFittingMakesOnePageFillingTheStrip) {
    const PagingPages made = MakePages({Icon(30), Icon(30), Icon(30)}, kStrip, 30, {});
    ASSERT_FALSE(made.noRoom);
    ASSERT_EQ(made.pages.size(), 1u);
    const PagingPage& page = made.pages[0];
    EXPECT_EQ(page.frame, (RectF{0, 0, 320, 47}));
    // L = 320 - 90 = 230; g = (230 - 40) / 2 = 95.
    EXPECT_EQ(page.spacing, 95);
    // Icons at the ends take hM + floor(g / 2) beside them, the middle one the whole gap; the
    // insets are equal, so each icon stays centred.
    const std::vector<std::pair<RectF, double>> expected = {
        {RectF{0, 8, 97, 30}, 33}, {RectF{97, 8, 125, 30}, 47}, {RectF{222, 8, 97, 30}, 33}};
    ASSERT_EQ(page.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page.controls[i].frame, expected[i].first) << i;
        EXPECT_EQ(page.controls[i].leftInset, expected[i].second) << i;
        EXPECT_EQ(page.controls[i].rightInset, expected[i].second) << i;
    }
}

TEST(PagingToolbarLayout, PagesDropControlsUntilTheSpacingIsReached) {
    struct Case {
        const char* name;
        std::vector<PagingControl> controls;
        std::vector<std::pair<size_t, size_t>> pages;
        std::vector<double> spacings;
    };
    const std::vector<Case> cases = {
        // Six fit by width, but the least spacing holds four; the short last page is spaced
        // like the widest page before it: (240 - 40) / 4, not (240 - 40) / 1.
        {"last page like the widest",
         std::vector<PagingControl>(6, Titled(40)),
         {{0, 4}, {4, 6}},
         {40, 50}},
        // A last page as full as the earlier ones keeps its own spacing.
        {"full last page", std::vector<PagingControl>(8, Titled(40)), {{0, 4}, {4, 8}}, {40, 40}},
        // Controls of mixed kinds: the custom control counts by its width like the others.
        {"mixed", {Titled(100), Custom(100), Icon(100), Icon(100)}, {{0, 2}, {2, 4}}, {80, 80}},
    };
    for (const Case& c : cases) {
        const PagingPages made = MakePages(c.controls, kStrip, 30, {});
        ASSERT_FALSE(made.noRoom) << c.name;
        ASSERT_EQ(made.pages.size(), c.pages.size()) << c.name;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(made.pages[i].start, c.pages[i].first) << c.name << " page " << i;
            EXPECT_EQ(made.pages[i].end, c.pages[i].second) << c.name << " page " << i;
            EXPECT_EQ(made.pages[i].spacing, c.spacings[i]) << c.name << " page " << i;
            // Pages side by side in the strip, below the vertical margin.
            EXPECT_EQ(made.pages[i].frame, (RectF{320.0 * double(i), 5, 320, 30}))
                << c.name << " page " << i;
        }
    }
}

TEST(PagingToolbarLayout, TitledControlsStartAfterTheMarginAndStepBySpacing) {
    const PagingPages made = MakePages(std::vector<PagingControl>(6, Titled(40)), kStrip, 30, {});
    ASSERT_EQ(made.pages.size(), 2u);
    const PagingPage& last = made.pages[1];
    ASSERT_EQ(last.controls.size(), 2u);
    EXPECT_EQ(last.controls[0].frame, (RectF{20, 0, 40, 30}));
    EXPECT_EQ(last.controls[1].frame, (RectF{110, 0, 40, 30})); // 20 + 40 + 50
    EXPECT_EQ(last.controls[1].leftInset, 0);
}

TEST(PagingToolbarLayout, APageLeftWithOneControlTakesTheLeastSpacing) {
    // Two icons of 30 in a strip of 100: no room for the least spacing, so the second drops
    // and the first is left alone; its width must stay finite.
    const PagingPages made = MakePages({Icon(30), Icon(30)}, SizeF{100, 47}, 30, {});
    ASSERT_FALSE(made.noRoom);
    ASSERT_EQ(made.pages.size(), 2u);
    for (const PagingPage& page : made.pages) {
        EXPECT_EQ(page.spacing, 30);
        ASSERT_EQ(page.controls.size(), 1u);
        EXPECT_TRUE(std::isfinite(page.controls[0].frame.width));
        EXPECT_EQ(page.controls[0].frame.width, 30 + 20 + 15);
        EXPECT_EQ(page.controls[0].leftInset, 17);
    }
    // A control wider than the strip less both margins but narrower than the strip stays too.
    const PagingPages wide = MakePages({Icon(70), Icon(20)}, SizeF{100, 47}, 30, {});
    ASSERT_FALSE(wide.noRoom);
    ASSERT_EQ(wide.pages.size(), 2u);
    EXPECT_EQ(wide.pages[0].end, 1u);
    EXPECT_EQ(wide.pages[0].spacing, 30);
}

TEST(PagingToolbarLayout, APageThatCannotTakeOneControlEndsTheWalk) {
    const PagingPages second = MakePages({Icon(40), Icon(400), Icon(40)}, kStrip, 30, {});
    EXPECT_TRUE(second.noRoom);
    ASSERT_EQ(second.pages.size(), 1u); // the page before stays
    EXPECT_EQ(second.pages[0].end, 1u);
    const PagingPages first = MakePages({Icon(320)}, kStrip, 30, {});
    EXPECT_TRUE(first.noRoom);
    EXPECT_TRUE(first.pages.empty());
    const PagingPages none = MakePages({}, kStrip, 30, {});
    EXPECT_FALSE(none.noRoom);
    EXPECT_TRUE(none.pages.empty());
}

TEST(PagingToolbarLayout, BarStripIndicatorButtonAndDivider) {
    const PagingBarLayout with =
        LayOutPagingBar(SizeF{320, 200}, 30, {}, 1, SizeF{32, 32}, SizeF{2, 36});
    EXPECT_EQ(with.bar, (RectF{0, 153, 320, 47})); // 30 + 2·5 + 7 high at the bottom
    // The pages' room ends where the divider starts: 320 - (32 + 1.5·20).
    EXPECT_EQ(with.strip, (RectF{0, 153, 258, 47}));
    ASSERT_TRUE(with.divider && with.hideButton);
    // Centred on the bar's middle (176.5) less half the vertical margin, rounded down.
    EXPECT_EQ(*with.divider, (RectF{258, 156, 2, 36}));
    EXPECT_EQ(*with.hideButton, (RectF{274, 158, 32, 32}));
    EXPECT_EQ(with.indicator, (RectF{0, 185, 320, 15}));

    // Without items neither the button nor the divider is laid out, and the strip takes it all.
    const PagingBarLayout empty =
        LayOutPagingBar(SizeF{320, 200}, 0, {}, 0, SizeF{32, 32}, SizeF{2, 36});
    EXPECT_FALSE(empty.divider || empty.hideButton);
    EXPECT_EQ(empty.strip, (RectF{0, 183, 320, 17}));
}

TEST(ToolbarPopupLayout, HeightIsZeroWithoutAPopupItem) {
    EXPECT_EQ(PopupPanelHeight({SizeF{30, 40}}, std::nullopt, {}), 0);
    EXPECT_EQ(PopupPanelHeight({SizeF{30, 30}, SizeF{30, 40}}, 30.0, {}), 40 + 8 + 4 * 8 + 30);
    EXPECT_EQ(PopupBodyBottom(110, 30, {}), 110 - 30 - 16 - 8);
}

TEST(ToolbarPopupLayout, RowCentredOverTheAnchorWithinTheMargins) {
    struct Case {
        const char* name;
        double anchorCentre;
        std::vector<PagingControl> controls;
        std::vector<PlacedControl> expected;
    };
    // Panel 320 by 110, tab control 30 high: the row's middle is (110 - 30 - 16 - 8) / 2 = 28.
    const std::vector<Case> cases = {
        {"centred",
         160,
         {Icon(30), Icon(30)},
         {{{115, 13, 45, 30}, 0, 15}, {{160, 13, 45, 30}, 15, 0}}},
        {"near the right edge",
         310,
         {Icon(30), Icon(30)},
         {{{220, 13, 45, 30}, 0, 15}, {{265, 13, 45, 30}, 15, 0}}},
        {"near the left edge",
         5,
         {Icon(30), Icon(30)},
         {{{10, 13, 45, 30}, 0, 15}, {{55, 13, 45, 30}, 15, 0}}},
        {"single button", 160, {Icon(30)}, {{{145, 13, 45, 30}, 0, 15}}},
        {"middle button and a custom control",
         160,
         {Icon(30), Icon(30), Custom(20, 20)},
         {{{90, 13, 45, 30}, 0, 15}, {{135, 13, 60, 30}, 0, 0}, {{195, 18, 20, 20}, 0, 0}}},
    };
    for (const Case& c : cases) {
        const RectF anchor{c.anchorCentre - 10, 80, 20, 30};
        const PopupRowLayout row = LayOutPopupRow(c.controls, SizeF{320, 110}, anchor, 30, {});
        EXPECT_FALSE(row.logged) << c.name;
        ASSERT_EQ(row.fitted, c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(row.controls[i].frame, c.expected[i].frame) << c.name << " " << i;
            EXPECT_EQ(row.controls[i].leftInset, c.expected[i].leftInset) << c.name << " " << i;
            EXPECT_EQ(row.controls[i].rightInset, c.expected[i].rightInset) << c.name << " " << i;
        }
    }
}

TEST(ToolbarPopupLayout, ARowTooWideShowsWhatFits) {
    const PopupRowLayout row = LayOutPopupRow(std::vector<PagingControl>(5, Icon(80)),
                                              SizeF{320, 110}, RectF{150, 80, 20, 30}, 30, {});
    EXPECT_TRUE(row.logged);
    EXPECT_EQ(row.fitted, 3u);
    EXPECT_EQ(row.total, 3 * 80 + 2 * 30);
    EXPECT_EQ(row.controls.size(), 3u);
}

TEST(ToolbarPopupLayout, OutlineJoinsTheTabWithAnInnerCornerOrOneCurve) {
    using K = PathStep::Kind;
    const SizeF panel{320, 110};
    const double bb = 56;
    // The tab well inside the body: an inner corner on both sides.
    const RectF middle{150, 80, 20, 30};
    const auto inner = PopupPanelOutline(panel, {RectF{100, 13, 100, 30}, middle}, middle, bb, {});
    ASSERT_EQ(inner.size(), 17u);
    EXPECT_EQ(inner[5], (PathStep{K::Quad, {202, bb}, {210, bb}}));  // right inner corner
    EXPECT_EQ(inner[13], (PathStep{K::Quad, {132, bb}, {140, bb}})); // left inner corner
    EXPECT_EQ(inner[15], (PathStep{K::Quad, {90, bb - 8}, {90, bb}}));
    EXPECT_EQ(inner.back().kind, K::Close);
    // The tab flush with the body's left end: one curve there instead of the corner.
    const RectF left{100, 80, 20, 30};
    const auto flush = PopupPanelOutline(panel, {RectF{100, 13, 100, 30}, left}, left, bb, {});
    ASSERT_EQ(flush.size(), 15u);
    EXPECT_EQ(flush[13], (PathStep{K::Quad, {90, bb - 8}, {90, bb - 8}}));
    // ... and flush with its right end.
    const RectF right{180, 80, 20, 30};
    const auto flushRight =
        PopupPanelOutline(panel, {RectF{100, 13, 100, 30}, right}, right, bb, {});
    ASSERT_EQ(flushRight.size(), 15u);
    EXPECT_EQ(flushRight[5], (PathStep{K::Quad, {210, bb}, {210, bb}}));
}

TEST(PagingTooltipLayout, PlacedAboveTheTopWithinTheBounds) {
    struct Case {
        const char* name;
        SizeF fitted;
        double controlCentre;
        double top;
        RectF start, target;
    };
    const SizeF bounds{320, 200};
    const std::vector<Case> cases = {
        {"centred", {50, 15}, 120, 150, {90, 150, 60, 20}, {90, 125, 60, 20}},
        {"right edge", {50, 15}, 310, 150, {260, 150, 60, 20}, {260, 125, 60, 20}},
        {"left edge", {50, 15}, 5, 150, {0, 150, 60, 20}, {0, 125, 60, 20}},
        {"wider than the bounds", {330, 15}, 160, 150, {0, 150, 320, 20}, {0, 125, 320, 20}},
        {"no room for the gap", {50, 15}, 120, 22, {90, 22, 60, 20}, {90, 2, 60, 20}},
        {"shortened twice", {50, 15}, 120, 12, {90, 12, 60, 20}, {90, 2, 60, 10}},
        {"still above the top", {50, 15}, 120, 5, {90, 5, 60, 20}, {90, -5, 60, 10}},
    };
    for (const Case& c : cases) {
        const TooltipFrames frames =
            PlaceTooltip(bounds, c.fitted, RectF{c.controlCentre - 15, 160, 30, 30}, c.top);
        EXPECT_EQ(frames.start, c.start) << c.name;
        EXPECT_EQ(frames.target, c.target) << c.name;
    }
}

} // namespace paging_toolbar_layout_test
