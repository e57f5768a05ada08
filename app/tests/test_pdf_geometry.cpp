// The PDF viewer's geometry: page boxes and rotations, zoom limits and states, the full-page
// layout, the thumbnails' scale and lookup, and the tiles' levels and rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/slides/pdf/pdf-geometry.h"

namespace pdf_geometry_test {

using namespace pdf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PdfGeometry, PageBoxSwapsBackOwnQuarterTurnsAndBlanksWhatHasNoArea) {
    struct Case {
        double w, h;
        int own;
        PageBox want;
    };
    const PageBox blank{};
    const Case cases[] = {
        {612, 792, 0, {612, 792, 0, false}},
        {792, 612, 90, {612, 792, 90, false}}, // displayed landscape, described portrait
        {300, 200, 270, {200, 300, 270, false}},
        {300, 200, 180, {300, 200, 180, false}},
        {300, 200, -90, {200, 300, 270, false}},
        {300, 200, 450, {200, 300, 90, false}},
        {0, 792, 0, blank},
        {612, 0, 90, blank},
        {-10, 20, 0, blank},
        {1e-310, 20, 0, blank}, // a sliver: its best fit overflowed to infinity
        {0.5, 20, 0, blank},
        {1, 1, 0, {1, 1, 0, false}},
        {kNaN, 20, 0, blank},
        {20, kInf, 0, blank},
        {300, 200, 45, blank}, // not a right angle: nothing is trusted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " own " << c.own);
        EXPECT_EQ(PageBoxFromDisplayed(c.w, c.h, c.own), c.want);
    }
    EXPECT_EQ(blank.width, 612);
    EXPECT_EQ(blank.height, 792);
    EXPECT_TRUE(blank.blank);
}

TEST(PdfGeometry, RotationsReduceAndTheRendererGetsTheTurnBeyondThePagesOwn) {
    struct Case {
        int whole, own, render;
    };
    const Case cases[] = {
        {0, 0, 0},
        {90, 90, 0},
        {0, 90, 270},
        {180, 90, 90},
        {360, 0, 0},
        {-90, 0, 270},
        {450, 270, 180},
        {270, 180, 90},
        {std::numeric_limits<int>::min(), 0, NormalizeRotation(std::numeric_limits<int>::min())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderRotation(c.whole, c.own), c.render) << c.whole << " - " << c.own;

    for (int r : {0, 90, 180, 270, 360, -90, -360, 720})
        EXPECT_TRUE(IsRightAngle(r)) << r;
    for (int r : {45, 1, -1, 359})
        EXPECT_FALSE(IsRightAngle(r)) << r;

    const PageBox box{200, 300, 0, false};
    EXPECT_EQ(NativeSize(box, 0), (SizeF{200, 300}));
    EXPECT_EQ(NativeSize(box, 90), (SizeF{300, 200}));
    EXPECT_EQ(NativeSize(box, 180), (SizeF{200, 300}));
    EXPECT_EQ(NativeSize(box, -90), (SizeF{300, 200}));
    EXPECT_EQ(NativeSize(box, 360), (SizeF{200, 300}));
    EXPECT_EQ(UnrotatedTarget({300, 200}, 90), (RectF{0, 0, 200, 300}));
    EXPECT_EQ(UnrotatedTarget({300, 200}, 360), (RectF{0, 0, 300, 200}));
    EXPECT_EQ(UnrotatedTarget({300, 200}, 270), (RectF{0, 0, 200, 300}));
}

TEST(PdfGeometry, ZoomLimitsAndStates) {
    const SizeF view{768, 704};
    const SizeF letter{612, 792};
    ZoomLimits limits = ZoomLimitsFor(view, letter);
    EXPECT_DOUBLE_EQ(limits.minScale, 704.0 / 792);
    EXPECT_DOUBLE_EQ(BestFitScale({768, 1004}, letter), 768.0 / 612); // width-bound
    EXPECT_EQ(limits.maxScale, 8);
    EXPECT_DOUBLE_EQ(FitToWidthScale(view, letter), 768.0 / 612);

    // A page smaller than the view: the actual size is the best fit, in zoom state "other".
    ZoomLimits small = ZoomLimitsFor(view, {100, 100});
    EXPECT_DOUBLE_EQ(ActualSizeScale(small), 7.04);
    EXPECT_EQ(ActualSizeScale(limits), 1);
    EXPECT_EQ(ActualSizeScale(ZoomLimitsFor({100, 100}, letter)), 1);

    // A page whose best fit is beyond 8 keeps max >= min.
    ZoomLimits tiny = ZoomLimitsFor(view, {10, 10});
    EXPECT_GE(tiny.maxScale, tiny.minScale);

    struct Pinch {
        double scale;
        ZoomState want;
    };
    double fit = FitToWidthScale(view, letter);
    for (const Pinch& p : {Pinch{limits.minScale, kZoomBestFit}, Pinch{fit, kZoomFitToWidth},
                           Pinch{2.5, kZoomOther}, Pinch{8, kZoomOther}})
        EXPECT_EQ(ZoomStateAfterPinch(p.scale, limits, fit), p.want) << p.scale;

    // A resize: fit to width follows the new width; another zoom stays, clamped to the limits.
    const SizeF landscape{1024, 748};
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomFitToWidth, 1.25, landscape, letter), 1024.0 / 612);
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomBestFit, 3, landscape, letter), 748.0 / 792);
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomOther, 3, landscape, letter), 3);
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomOther, 20, landscape, letter), 8);
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomOther, 0.1, landscape, letter), 748.0 / 792);
    EXPECT_DOUBLE_EQ(ZoomForState(kZoomOther, kNaN, landscape, letter), 748.0 / 792);
}

TEST(PdfGeometry, ABlankPageKeepsEveryScaleAndResolutionFinite) {
    // The box a damaged page gives: no area. Before the blank page stood in, the best fit was
    // a division by zero and the tile grid unbounded.
    PageBox box = PageBoxFromDisplayed(0, 0, 0);
    SizeF native = NativeSize(box, 90);
    EXPECT_EQ(native, (SizeF{792, 612}));
    ZoomLimits limits = ZoomLimitsFor({320, 460}, native);
    EXPECT_TRUE(std::isfinite(limits.minScale));
    EXPECT_GT(limits.minScale, 0);
    RenderResolution res = RenderResolutionFor(box, 90, native, 3, 2);
    EXPECT_DOUBLE_EQ(res.x, 72 * 16);
    EXPECT_DOUBLE_EQ(res.y, 72 * 16);
    // No area in the view either: the scales fall back to 1, never to infinity.
    EXPECT_EQ(BestFitScale({0, 0}, native), 1);
    EXPECT_EQ(BestFitScale({320, 460}, {0, 792}), 1);
    EXPECT_EQ(FitToWidthScale({320, 460}, {kNaN, 792}), 1);
    EXPECT_EQ(BestFitScale({1e-320, 1e-320}, {1e300, 1e300}), 1); // underflows to 0
    EXPECT_EQ(FitToWidthScale({1e300, 1}, {1e-300, 1}), 1);       // overflows to infinity
}

TEST(PdfGeometry, FullPageLayout) {
    const RectF bounds{0, 0, 320, 416};
    // Centred while smaller than the view, content-origin based once larger.
    EXPECT_EQ(PageCentre(bounds, {300, 400}), (PointF{160, 208}));
    EXPECT_EQ(PageCentre(bounds, {600, 400}), (PointF{300, 208}));
    EXPECT_EQ(PageCentre(bounds, {300, 900}), (PointF{160, 450}));

    EXPECT_EQ(ExitButtonFrame(bounds, {44, 40}), (RectF{276, 376, 44, 40}));

    // Visible page 10..310 wide, bottom at 400: thirds of 99 points.
    FloatingButtonFrames buttons =
        FloatingButtonLayout({10, 0, 300, 400}, {40, 40}, {50, 40}, {40, 40});
    EXPECT_EQ(buttons.previous, (RectF{std::floor(10 + 49.5 - 20), 360, 40, 40}));
    EXPECT_EQ(buttons.gotoPage, (RectF{std::floor(10 + 99 + 49.5 - 25), 360, 50, 40}));
    EXPECT_EQ(buttons.next, (RectF{std::floor(10 + 198 + 49.5 - 20), 360, 40, 40}));

    PageLabelLayout label = PageLabelFrame(bounds, {80, 21});
    EXPECT_EQ(label.frame, (RectF{235, 5, 80, 26}));
    EXPECT_EQ(label.cornerRadius, 13);
    EXPECT_EQ(PageLabelFrame(bounds, {1000, 21}).frame.width, 310);

    // Pull hints: the next one 25 below the content (or the visible height), the previous one
    // above; arrow and label centred together, at least 10 points in.
    const SizeF arrow{30, 30};
    PullHintFrames next = NextPullHint({0, 0, 320, 416}, arrow, 120, 800);
    EXPECT_EQ(next.label, (RectF{std::floor(160 - 60 + 15), 825, 120, 44}));
    EXPECT_EQ(next.arrow, (RectF{next.label.x - 30, std::floor(825 + 22 - 15), 30, 30}));
    EXPECT_EQ(NextPullHint({0, 0, 320, 416}, arrow, 120, 200).label.y, 441);
    PullHintFrames prev = PreviousPullHint({0, 0, 320, 416}, arrow, 400);
    EXPECT_EQ(prev.label.y, -69);
    EXPECT_EQ(prev.label.width, 320 - 20 - 30);
    EXPECT_EQ(prev.label.x, 40); // the margin wins over centring

    EXPECT_FALSE(PullHintOnScreen({0, 0, 320, 416}, next.label));
    EXPECT_TRUE(PullHintOnScreen({0, 500, 320, 416}, next.label));
    EXPECT_FALSE(PullHintOnScreen({0, 450, 320, 416}, next.label)); // only partly revealed
    EXPECT_TRUE(PullHintOnScreen({0, -80, 320, 416}, prev.label));
}

TEST(PdfGeometry, ThumbnailScaleIsCommonNeverEnlargesAndCapsHeight) {
    const SizeF view{320, 460};
    struct Case {
        std::vector<SizeF> sizes;
        double want;
    };
    const Case cases[] = {
        {{}, 1},
        {{{100, 100}}, 1},                              // never enlarged
        {{{600, 100}}, 300.0 / 600},                    // width less the margins
        {{{100, 100}, {100, 1000}}, 0.66 * 460 / 1000}, // the tall one sets it for all
        {{{100, 100}, {0, 0}, {kNaN, 5}}, 1},           // items without area do not count
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ThumbnailCommonScale(c.sizes, view, 10), c.want);
    EXPECT_EQ(ThumbnailCommonScale({{100, 100}}, {10, 460}, 10), 0); // no room at all

    // Layout: relative sizes kept, centred, labels and gaps between, padding at both ends.
    double f = ThumbnailCommonScale({{200, 300}, {400, 300}}, view, 10);
    ThumbnailLayout layout =
        ThumbnailItemLayout({{200, 300}, {400, 300}}, f, {0, 0, 320, 460}, 10, 25, 18);
    ASSERT_EQ(layout.itemRects.size(), 2u);
    EXPECT_EQ(layout.itemRects[0], (RectF{std::floor(160 - 75), 10, 150, 225}));
    EXPECT_EQ(layout.itemRects[1], (RectF{10, 10 + 225 + 18 + 25, 300, 225}));
    EXPECT_EQ(layout.contentHeight, 278 + 225 + 18 + 10);

    ThumbnailLayout empty = ThumbnailItemLayout({}, 1, {0, 0, 320, 460}, 10, 25, 18);
    EXPECT_TRUE(empty.itemRects.empty());
    EXPECT_EQ(empty.contentHeight, 10);
}

TEST(PdfGeometry, ItemIndexForYPositionAndVisibleRange) {
    // Items at 10..110, 150..250, 290..390 (labels and gaps between).
    const std::vector<RectF> rects{{0, 10, 50, 100}, {0, 150, 50, 100}, {0, 290, 50, 100}};
    struct Case {
        double y;
        int want;
    };
    const Case cases[] = {
        {10, 0},   {110, 0},  {60, 0}, {150, 1}, {389, 2}, {5, ~0}, // above the first
        {120, ~1},            // a label or gap: the complement of the next item
        {260, ~2}, {500, ~3}, // below the last
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemIndexForYPosition(rects, c.y), c.want) << c.y;
    EXPECT_EQ(ItemIndexForYPosition({}, 10), ~0);
    EXPECT_EQ(ItemIndexForYPosition(rects, kNaN), ~0);
    EXPECT_EQ(ItemIndexForYPosition(rects, kInf), ~3);
    EXPECT_EQ(ItemIndexForYPosition(rects, -kInf), ~0);

    EXPECT_EQ(VisibleItemRange(rects, 0, 460), (ItemRange{0, 2}));
    EXPECT_EQ(VisibleItemRange(rects, 120, 200), (ItemRange{1, 1}));
    EXPECT_EQ(VisibleItemRange(rects, 300, 395), (ItemRange{2, 2})); // bottom in the padding
    EXPECT_EQ(VisibleItemRange(rects, 112, 140), (ItemRange{1, 1})); // a gap: the next item
    EXPECT_EQ(VisibleItemRange(rects, 400, 800), (ItemRange{0, -1}));
    EXPECT_EQ(VisibleItemRange({}, 0, 100), (ItemRange{0, -1}));
}

TEST(PdfGeometry, TileConfigsAndLevels) {
    EXPECT_EQ(FullPageTileConfig(true, 1), (TileConfig{512, 6, 3}));
    EXPECT_EQ(FullPageTileConfig(true, 2), (TileConfig{512, 6, 3}));
    EXPECT_EQ(FullPageTileConfig(false, 1), (TileConfig{256, 6, 3}));
    EXPECT_EQ(FullPageTileConfig(false, 2), (TileConfig{512, 6, 3}));
    EXPECT_EQ(FullPageTileConfig(false, kNaN), (TileConfig{256, 6, 3}));
    EXPECT_EQ(ThumbnailTileConfig(), (TileConfig{256, 1, 0}));

    const TileConfig full = FullPageTileConfig(true, 1);
    EXPECT_EQ(LowestLevel(full), -2);
    EXPECT_EQ(HighestLevel(full), 3);
    struct Case {
        double zoom;
        int level;
    };
    const Case cases[] = {
        {0.1, -2},      {0.25, -2}, {0.3, -1}, {0.5, -1},  {0.9, 0},   {1, 0},
        {1 + 1e-12, 0}, {1.01, 1},  {2, 1},    {4, 2},     {7.9, 3},   {8, 3},
        {64, 3},        {0, -2},    {-1, -2},  {kNaN, -2}, {kInf, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelForZoom(full, c.zoom), c.level) << c.zoom;
    for (double zoom : {0.01, 1.0, 8.0})
        EXPECT_EQ(LevelForZoom(ThumbnailTileConfig(), zoom), 0);
}

TEST(PdfGeometry, TileRectanglesCoverTheViewExactlyOnce) {
    const TileConfig full = FullPageTileConfig(true, 1);
    const SizeF letter{612, 792};
    EXPECT_EQ(TileGridFor(full, letter, 0, 1), (TileGrid{2, 2}));
    EXPECT_EQ(TilePixelRect(full, letter, 0, 1, 1, 1), (PixelRect{512, 512, 100, 280}));
    EXPECT_EQ(TileViewRect(full, letter, 1, 1, 2, 3), (RectF{512, 768, 100, 24}));
    EXPECT_TRUE(TilePixelRect(full, letter, 0, 1, 2, 0).empty());
    EXPECT_TRUE(TilePixelRect(full, letter, 0, 1, -1, 0).empty());
    EXPECT_EQ(TileGridFor(full, letter, -2, 1), (TileGrid{1, 1}));
    EXPECT_EQ(TilePixelRect(full, letter, -2, 1, 0, 0), (PixelRect{0, 0, 153, 198}));
    EXPECT_EQ(LevelPixelSize({612.5, 792.0000000001}, 0, 1), (LevelSize{613, 792}));

    // Every level: the tiles' areas add up to the view's, with no gap or overlap.
    for (int level = -2; level <= 3; ++level) {
        for (double ratio : {1.0, 2.0}) {
            TileGrid grid = TileGridFor(full, letter, level, ratio);
            LevelSize size = LevelPixelSize(letter, level, ratio);
            int64_t area = 0;
            for (int32_t r = 0; r < grid.rows; ++r)
                for (int32_t c = 0; c < grid.columns; ++c) {
                    PixelRect t = TilePixelRect(full, letter, level, ratio, c, r);
                    EXPECT_FALSE(t.empty());
                    area += int64_t{t.width} * t.height;
                }
            EXPECT_EQ(area, int64_t{size.width} * size.height) << level << " " << ratio;
        }
    }

    // The tiles meeting an area: right and bottom edges open; outside and empty areas meet none.
    EXPECT_EQ(TilesMeeting(full, letter, 0, 1, {0, 0, 512, 512}), (TileSpan{0, 0, 0, 0}));
    EXPECT_EQ(TilesMeeting(full, letter, 0, 1, {0, 0, 513, 512}), (TileSpan{0, 1, 0, 0}));
    EXPECT_EQ(TilesMeeting(full, letter, 3, 1, {100, 100, 10, 10}), (TileSpan{1, 1, 1, 1}));
    EXPECT_EQ(TilesMeeting(full, letter, 3, 1, {600, 780, 100, 100}), (TileSpan{9, 9, 12, 12}));
    EXPECT_EQ(TilesMeeting(full, letter, 0, 1, {-50, -50, 10000, 10000}), (TileSpan{0, 1, 0, 1}));
    EXPECT_TRUE(TilesMeeting(full, letter, 0, 1, {700, 0, 10, 10}).empty());
    EXPECT_TRUE(TilesMeeting(full, letter, 0, 1, {0, 0, 0, 10}).empty());
    EXPECT_TRUE(TilesMeeting(full, letter, 0, 1, {kNaN, 0, 10, 10}).empty());

    // A huge view (a hostile MediaBox) is cut off at kMaxLevelPixels, so the grid stays bounded.
    TileGrid huge = TileGridFor(full, {1e12, 1e12}, 3, 2);
    EXPECT_EQ(huge.columns, kMaxLevelPixels / 512);
    EXPECT_EQ(TileGridFor(full, {kInf, kNaN}, 0, 1), (TileGrid{0, 0}));
}

TEST(PdfGeometry, RenderResolutionFollowsTheViewAndTheLevel) {
    const PageBox box{200, 300, 0, false};
    EXPECT_EQ(RenderResolutionFor(box, 0, {200, 300}, 0, 1), (RenderResolution{72, 72}));
    EXPECT_EQ(RenderResolutionFor(box, 0, {200, 300}, 3, 1), (RenderResolution{576, 576}));
    EXPECT_EQ(RenderResolutionFor(box, 0, {200, 300}, -2, 2), (RenderResolution{36, 36}));
    // A thumbnail of the turned page at half size.
    EXPECT_EQ(RenderResolutionFor(box, 90, {150, 100}, 0, 1), (RenderResolution{36, 36}));
    // The view stretched (thumbnail sizes are floored): each direction its own scale.
    EXPECT_EQ(RenderResolutionFor(box, 0, {100, 300}, 0, 1), (RenderResolution{36, 72}));
}

} // namespace pdf_geometry_test
