// The full-page view's and the thumbnail list's arithmetic as tables: zoom limits and states
// for best fit, fit to width and actual size, the state after a pinch and after a resize, the
// centring, the floating buttons, the pull hints and their looks, the common thumbnail scale,
// the search from a height to an item, the visible range and taps.
#include "app/slides/pdf/pdf-view-layout.h"
#include "app/slides/pdf/thumbnail-layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pdf_view_layout_test {

using pdfview::ZoomModel;

struct ZoomCase {
    const char* name;
    SizeF view;
    SizeF page;
    double minScale;
    double fitWidth;
    double actual; // the zoom actualSize() goes to
};

TEST(PdfViewZoom, LimitsAndZoomItems) {
    const ZoomCase cases[] = {
        // A letter page on a portrait phone: the width limits.
        {"letter on phone", {320, 416}, {612, 792}, 320.0 / 612, 320.0 / 612, 1},
        // A landscape page in a tall view: still the width.
        {"landscape page", {768, 960}, {792, 612}, 768.0 / 792, 768.0 / 792, 1},
        // A tall strip: the height limits, fit to width is larger than best fit.
        {"tall strip", {768, 960}, {200, 2000}, 960.0 / 2000, 768.0 / 200, 1},
        // A tiny page: best fit is above 1, actual size still shows it at its own size.
        {"stamp", {768, 960}, {100, 50}, 768.0 / 100, 768.0 / 100, 1},
        // A letter page in a desktop window taller than the page: the same.
        {"letter on desktop", {1200, 1000}, {612, 792}, 1000.0 / 792, 1200.0 / 612, 1},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZoomModel zoom;
        zoom.setViewSize(c.view);
        ASSERT_TRUE(zoom.setFullPageNativeSize(c.page));
        EXPECT_DOUBLE_EQ(zoom.minScale(), c.minScale);
        EXPECT_DOUBLE_EQ(zoom.maxScale(), 8);
        // A new page opens in best fit.
        EXPECT_EQ(zoom.zoomState(), pdfview::kZoomBestFit);
        EXPECT_DOUBLE_EQ(zoom.zoomScale(), c.minScale);
        EXPECT_DOUBLE_EQ(zoom.fitToWidth(), std::min(c.fitWidth, 8.0));
        EXPECT_EQ(zoom.zoomState(), pdfview::kZoomFitWidth);
        EXPECT_DOUBLE_EQ(zoom.actualSize(), c.actual);
        EXPECT_EQ(zoom.zoomState(), pdfview::kZoomOther);
        EXPECT_DOUBLE_EQ(zoom.bestFit(), c.minScale);
        EXPECT_EQ(zoom.zoomState(), pdfview::kZoomBestFit);
        // The same size again changes nothing.
        EXPECT_FALSE(zoom.setFullPageNativeSize(c.page));
    }
}

TEST(PdfViewZoom, StateAfterPinchAndClamping) {
    ZoomModel zoom;
    zoom.setViewSize({768, 960});
    zoom.setFullPageNativeSize({612, 792});
    const double best = 960.0 / 792; // the height limits
    struct {
        double pinchedTo;
        int state;
        double zoom;
    } const rows[] = {
        {best, pdfview::kZoomBestFit, best},
        {best + 1e-9, pdfview::kZoomBestFit, best + 1e-9}, // an animation's rounding
        {768.0 / 612, pdfview::kZoomFitWidth, 768.0 / 612},
        {2.0, pdfview::kZoomOther, 2.0},
        {20.0, pdfview::kZoomOther, 8.0},   // clamped to the maximum
        {0.1, pdfview::kZoomBestFit, best}, // clamped to the best fit
        {std::numeric_limits<double>::quiet_NaN(), pdfview::kZoomBestFit, best},
    };
    for (const auto& r : rows) {
        zoom.bestFit();
        zoom.didEndZooming(r.pinchedTo);
        EXPECT_EQ(zoom.zoomState(), r.state) << r.pinchedTo;
        EXPECT_NEAR(zoom.zoomScale(), r.zoom, 1e-9) << r.pinchedTo;
    }
    // A pinch that lands on the page's width is fit to width (best fit is the height here).
    zoom.setViewSize({768, 500});
    zoom.didEndZooming(768.0 / 612);
    EXPECT_EQ(zoom.zoomState(), pdfview::kZoomFitWidth);
    zoom.didEndZooming(8);
    EXPECT_FALSE(zoom.canZoomMore());
}

TEST(PdfViewZoom, NewPageAndResizeKeepTheZoomState) {
    // Each row: the state before, then the page changes and the view turns; the zoom after.
    ZoomModel zoom;
    zoom.setViewSize({768, 960});
    zoom.setFullPageNativeSize({612, 792});

    // Fit to width stays fit to width for the new width.
    zoom.fitToWidth();
    zoom.setViewSize({1024, 704});
    EXPECT_EQ(zoom.zoomState(), pdfview::kZoomFitWidth);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 1024.0 / 612);

    // Another zoom stays, clamped to the new page's limits.
    zoom.didEndZooming(3);
    ASSERT_EQ(zoom.zoomState(), pdfview::kZoomOther);
    zoom.setFullPageNativeSize({300, 400});
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 3);
    zoom.setFullPageNativeSize({40, 30});
    // A page whose best fit (704 / 30) is above 8: the limits meet there instead of crossing.
    EXPECT_DOUBLE_EQ(zoom.minScale(), 704.0 / 30);
    EXPECT_DOUBLE_EQ(zoom.maxScale(), 704.0 / 30);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 704.0 / 30);

    // Best fit is recomputed for every page.
    zoom.setFullPageNativeSize({612, 792});
    zoom.bestFit();
    zoom.setFullPageNativeSize({792, 612});
    EXPECT_EQ(zoom.zoomState(), pdfview::kZoomBestFit);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), std::min(1024.0 / 792, 704.0 / 612));

    // Actual size stays the page's own size through a larger view and a new page, below the best
    // fit, and through the end of its own animation; a pinch then returns within the limits.
    zoom.actualSize();
    zoom.setViewSize({1600, 1200});
    ASSERT_GT(zoom.minScale(), 1);
    EXPECT_EQ(zoom.zoomState(), pdfview::kZoomOther);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 1);
    zoom.setFullPageNativeSize({612, 792});
    zoom.didEndZooming(1);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), 1);
    zoom.didEndZooming(0.5);
    EXPECT_EQ(zoom.zoomState(), pdfview::kZoomBestFit);
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), zoom.minScale());
    zoom.setViewSize({1700, 1300});
    EXPECT_DOUBLE_EQ(zoom.zoomScale(), zoom.minScale());
}

TEST(PdfViewZoom, NoPageOrNoViewStaysFinite) {
    for (SizeF page : {SizeF{0, 0}, SizeF{0, 792}, SizeF{612, 0}, SizeF{-5, 10},
                       SizeF{std::numeric_limits<double>::infinity(), 10}}) {
        ZoomModel zoom;
        zoom.setViewSize({320, 480});
        zoom.setFullPageNativeSize(page);
        EXPECT_TRUE(std::isfinite(zoom.minScale()));
        EXPECT_TRUE(std::isfinite(zoom.zoomScale()));
        EXPECT_TRUE(std::isfinite(zoom.fitToWidth()));
        EXPECT_TRUE(std::isfinite(zoom.actualSize()));
    }
    ZoomModel unsized;
    unsized.setFullPageNativeSize({612, 792});
    EXPECT_DOUBLE_EQ(unsized.bestFit(), 1);
}

TEST(PdfViewLayout, CentringAndOffsets) {
    const SizeF view{320, 480};
    // Smaller than the view both ways: centred, the offset ignored.
    auto o = pdfview::PageOrigin(view, {200, 300}, {50, 60});
    EXPECT_EQ(o, (controls::PointF{60, 90}));
    // Wider only: moves across with the offset, centred down.
    o = pdfview::PageOrigin(view, {640, 300}, {100, 0});
    EXPECT_EQ(o, (controls::PointF{-100, 90}));
    EXPECT_EQ(pdfview::MaxOffset(view, {640, 300}), (controls::PointF{320, 0}));
    EXPECT_EQ(pdfview::MaxOffset(view, {100, 100}), (controls::PointF{0, 0}));
}

TEST(PdfViewLayout, FloatingButtonsSitOnTheVisiblePage) {
    struct {
        RectF visible;
        std::array<RectF, 3> frames;
    } const rows[] = {
        // The page's visible part 300 wide: columns of 99 from x = 10.
        {{10, 20, 300, 400},
         {RectF{std::floor(10 + 49.5 - 26), 420 - 52, 52, 52},
          RectF{std::floor(10 + 99 + 49.5 - 26), 420 - 52, 52, 52},
          RectF{std::floor(10 + 198 + 49.5 - 26), 420 - 52, 52, 52}}},
        // Nothing of the page visible: the buttons gather at the corner.
        {{0, 0, 0, 0}, {RectF{-26, -52, 52, 52}, RectF{-26, -52, 52, 52}, RectF{-26, -52, 52, 52}}},
    };
    for (const auto& r : rows) {
        const auto frames = pdfview::FloatingButtonFrames(r.visible, {52, 52}, {52, 52}, {52, 52});
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frames[i], r.frames[i]) << i;
    }
    // The page label at the top right, its width within the view less 10.
    EXPECT_EQ(pdfview::PageLabelFrame({320, 480}, {60, 20}), (RectF{255, 5, 60, 25}));
    EXPECT_EQ(pdfview::PageLabelFrame({50, 480}, {60, 20}), (RectF{5, 5, 40, 25}));
}

TEST(PdfViewLayout, PullHints) {
    const SizeF arrow{32, 32};
    // A page that fits: the next hint sits 25 below the view's height.
    auto hints = pdfview::LayOutHints({0, 0, 320, 480}, 400, arrow, 150, 120);
    EXPECT_EQ(hints.nextLabel, (RectF{std::floor(160 - 60 + 16), 505, 120, 44}));
    EXPECT_EQ(hints.nextArrow, (RectF{hints.nextLabel.x - 32, std::floor(505 + 22 - 16), 32, 32}));
    EXPECT_EQ(hints.prevLabel, (RectF{std::floor(160 - 75 + 16), -69, 150, 44}));
    // A long page: below the content; a narrow view cuts the label and keeps the margin.
    hints = pdfview::LayOutHints({0, 300, 120, 480}, 2000, arrow, 150, 150);
    EXPECT_EQ(hints.nextLabel.y, 2025);
    EXPECT_EQ(hints.nextLabel.width, 120 - 20 - 32);
    EXPECT_EQ(hints.nextLabel.x, 10 + 32);

    // Looks: hidden without a page, half-shown while partly in view, full once wholly in.
    struct {
        bool exists;
        RectF label;
        double labelAlpha, arrowAlpha;
        bool black;
    } const looks[] = {
        {false, {10, 10, 50, 44}, 0, 0, false},
        {true, {10, 470, 50, 44}, 1, 0.5, false},
        {true, {10, 400, 50, 44}, 1, 1, true},
        {true, {10, 436, 50, 44}, 1, 1, true}, // touching the bottom edge counts as inside
    };
    for (const auto& l : looks) {
        const pdfview::HintLook look = pdfview::HintAppearance(l.exists, l.label, {0, 0, 320, 480});
        EXPECT_EQ(look.labelAlpha, l.labelAlpha);
        EXPECT_EQ(look.arrowAlpha, l.arrowAlpha);
        EXPECT_EQ(look.textBlack, l.black);
    }
}

TEST(PdfViewLayout, DoubleTapDoublesTheZoomUpToEight) {
    const SizeF view{320, 480};
    const SizeF page{612, 792};
    double zoom = 320.0 / 612;
    const double expected[] = {2 * 320.0 / 612, 4 * 320.0 / 612, 8 * 320.0 / 612, 8, 8};
    for (double want : expected) {
        const RectF rect = pdfview::DoubleTapZoomRect({100 * zoom, 100 * zoom}, view, zoom);
        const pdfview::ZoomTarget target = pdfview::ZoomToRect(rect, view, page, 320.0 / 612, 8);
        EXPECT_NEAR(target.zoom, want, 1e-9);
        // The tapped point stays within the view.
        EXPECT_GE(100 * target.zoom - target.offset.x, 0);
        EXPECT_LE(100 * target.zoom - target.offset.x, view.width);
        zoom = target.zoom;
    }
}

// Thumbnails.

TEST(ThumbnailLayout, CommonScale) {
    struct {
        const char* name;
        std::vector<SizeF> items;
        SizeF view;
        double scale;
    } const rows[] = {
        {"never enlarged", {{100, 100}}, {768, 960}, 1},
        {"width limits", {{612, 792}}, {320, 1000}, 300.0 / 612},
        {"66 % of the height", {{100, 1000}, {612, 792}}, {768, 960}, 0.66 * 960 / 1000},
        {"items without area take no part", {{0, 0}, {612, 0}, {100, 100}}, {768, 960}, 1},
        {"view too narrow", {{100, 100}}, {10, 960}, 0},
        {"no items", {}, {768, 960}, 1},
    };
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(thumbs::CommonScale(r.items, r.view, 10), r.scale) << r.name;
    }
}

TEST(ThumbnailLayout, RectanglesKeepRelativeSizes) {
    thumbs::Metrics m;
    m.thumbGap = 25;
    m.topBottomPadding = 10;
    m.labelFontHeight = 16;
    const std::vector<SizeF> items = {{612, 792}, {792, 612}, {612, 792}};
    const thumbs::Layout layout = thumbs::LayOut(items, {320, 480}, m);
    const double f = 300.0 / 792; // the landscape page's width limits
    ASSERT_EQ(layout.itemRects.size(), 3u);
    EXPECT_EQ(layout.itemRects[0], (RectF{std::floor(160 - std::floor(612 * f) / 2), 10,
                                          std::floor(612 * f), std::floor(792 * f)}));
    EXPECT_EQ(layout.itemRects[1].width, std::floor(792 * f));
    EXPECT_EQ(layout.itemRects[1].y, 10 + std::floor(792 * f) + 16 + 25);
    const RectF& last = layout.itemRects[2];
    EXPECT_EQ(layout.contentSize.height, last.y + last.height + 16 + 10);
    // No items: the content is the top padding.
    EXPECT_EQ(thumbs::LayOut({}, {320, 480}, m).contentSize.height, 10);
}

TEST(ThumbnailLayout, ItemIndexForYPosition) {
    const std::vector<RectF> rects = {{0, 10, 50, 100}, {0, 150, 50, 100}, {0, 290, 50, 100}};
    struct {
        double y;
        int index;
    } const rows[] = {
        {0, ~0},   {10, 0},   {60, 0},  {110, 0}, // edges included
        {111, ~1}, {149, ~1}, {150, 1}, {300, 2}, {390, 2}, {391, ~3}, {10000, ~3}, {-5, ~0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(thumbs::ItemIndexForYPosition(rects, r.y), r.index) << r.y;
    EXPECT_EQ(thumbs::ItemIndexForYPosition({}, 5), ~0);

    // The visible range as layout takes it.
    struct {
        RectF visible;
        int first, last;
    } const ranges[] = {
        {{0, 0, 320, 100}, 0, 0},
        {{0, 115, 320, 100}, 1, 1},  // from a gap to inside item 1
        {{0, 100, 320, 300}, 0, 2},  // the bottom edge in the padding: up to the last
        {{0, 395, 320, 100}, 0, -1}, // below everything: none
    };
    for (const auto& r : ranges) {
        const thumbs::Range range = thumbs::VisibleRange(rects, r.visible);
        EXPECT_EQ(range.first, r.first);
        EXPECT_EQ(range.last, r.last);
    }

    // Taps: on an item its index; on a gap, a label or a margin none.
    EXPECT_EQ(thumbs::TappedItem(rects, {25, 200}), 1);
    EXPECT_EQ(thumbs::TappedItem(rects, {25, 120}), -1);
    EXPECT_EQ(thumbs::TappedItem(rects, {60, 200}), -1);
}

TEST(ThumbnailLayout, TagsAndFrames) {
    EXPECT_EQ(thumbs::ItemTag(5), static_cast<int32_t>(0x80000005u));
    EXPECT_LT(thumbs::ItemTag(0), 0);
    EXPECT_EQ(thumbs::LabelTag(5), 0x70000005);
    EXPECT_EQ(thumbs::ShadowTag(5), 0x60000005);
    EXPECT_EQ(thumbs::IndexOfItemTag(thumbs::ItemTag(thumbs::kMaxItems - 1)),
              thumbs::kMaxItems - 1);
    EXPECT_TRUE(thumbs::IsLabelOrShadowTag(thumbs::LabelTag(0)));
    EXPECT_TRUE(thumbs::IsLabelOrShadowTag(thumbs::ShadowTag(0)));
    EXPECT_FALSE(thumbs::IsLabelOrShadowTag(thumbs::ItemTag(3)));
    EXPECT_FALSE(thumbs::IsLabelOrShadowTag(0));
    EXPECT_EQ(thumbs::SelectionFrame({10, 20, 30, 40}), (RectF{6, 16, 38, 48}));
    EXPECT_EQ(thumbs::ScrollTarget({10, 20, 30, 40}, 25, 16), (RectF{10, 20, 30, 40 + 22}));
    EXPECT_EQ(thumbs::LabelFrame({10, 20, 30, 40}, {0.5, 100, 320, 480}, 25, 16),
              (RectF{0, std::floor(60 + 6.25), 320, 16}));
}

} // namespace pdf_view_layout_test
