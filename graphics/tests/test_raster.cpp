// The raster renderer: compositing, keying, sampling, filter weights, resampling, flips,
// tiling and stepwise rendering, drawn into a bitmap canvas with scan-line access.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "canvas-fixture.h"
#include "graphics/raster-imp.h"
#include "picture-fixture.h"
#include "testsupport/pixels.h"

namespace test_raster {

using picturetest::Rgb;
using picturetest::ScanLineCanvas;

namespace {

/// A picture held in memory, delivered top row first.
class MemoryPicture : public IGraphicData {
public:
    // Calls pixel once for each position, row by row, so the store is row-major and pixel (x, y)
    // sits at y * width + x.
    MemoryPicture(unsigned width, unsigned height,
                  const std::function<DRGBValue(unsigned x, unsigned y)>& pixel)
        : m_width(width), m_height(height) {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                m_pixels.push_back(pixel(x, y));
    }
    IGraphicData* AddRef() override {
        ++m_refs;
        return this;
    }
    // The count is copied to a local first because m_refs no longer exists after the delete.
    int Release() override {
        int n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Gives out a newly allocated copy of the row and keeps no pointer to it, so the taker owns it
    // and it must be released with free. Past the last row it fails and leaves the caller's
    // pointer alone.
    ResultCode GetNextRow(DRGBValue** row, DRGBValue*) override {
        if (m_next >= m_height)
            return kErrCannotHandle;
        *row = static_cast<DRGBValue*>(std::malloc(sizeof(DRGBValue) * m_width));
        std::copy_n(&m_pixels[size_t(m_next) * m_width], m_width, *row);
        ++m_next;
        return kResultOk;
    }
    // Does not stop at the height. Skipping beyond the end is accepted here, and the next
    // GetNextRow then reports the error.
    ResultCode SkipRows(unsigned count) override {
        m_next += count;
        return kResultOk;
    }
    // Height comes before width, the reverse of the constructor. Each pointer may be null when the
    // caller does not want that value.
    ResultCode GetSize(unsigned* height, unsigned* width, unsigned* third) override {
        if (height != nullptr)
            *height = m_height;
        if (width != nullptr)
            *width = m_width;
        if (third != nullptr)
            *third = 0;
        return kResultOk;
    }
    // Skipped rows count too, since both ways of moving on share one counter.
    unsigned RowsTaken() const { return m_next; }

private:
    // Private, so a picture cannot live on the stack or be deleted directly; it goes away through
    // Release.
    ~MemoryPicture() override = default;
    // The creator holds the first reference and has to give it back with Release.
    int m_refs = 1;
    unsigned m_width, m_height, m_next = 0;
    std::vector<DRGBValue> m_pixels;
};

/// A scan-line canvas of w x h painted white.
struct Target {
    // Outlives the canvas: the destructor body releases the canvas before the members are
    // destroyed, so the manager handed to Init is still there at that moment.
    testutil::Fonts fonts;
    ScanLineCanvas* canvas = new ScanLineCanvas;
    Target(int w, int h) {
        DRect r{0, 0, w, h};
        EXPECT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts.manager), 0u);
        canvas->Fill(0xFFFFFF);
    }
    ~Target() { (void)canvas->ReleaseCanvas(); }
};

// Takes over the caller's reference to the picture, which is why tests pass a new one inline and
// must not use it afterwards. The request is local and not stepwise, so one call has to do the
// whole drawing.
ResultCode Draw(Target& t, MemoryPicture* picture, DRect dest, graphicFilter filter = {0, 0},
                DRect* crop = nullptr, DRGBValue* key = nullptr, RenderMode mode = kRenderScaled) {
    DGraphicParams p(kGraphicBMP, nullptr, &dest, crop, key, mode, false, false);
    ResultCode rc = RenderGraphic(&p, t.canvas, picture, &filter);
    // Checked whatever the result code, so each test that expects an error through this helper
    // also checks that a failed drawing counts as finished.
    EXPECT_EQ(p.percentDone, 100u);
    picture->Release();
    return rc;
}

// The leading 0 is the transparency, so these pixels are fully opaque.
DRGBValue Grey(uint8_t v) {
    return DRGBValue{0, v, v, v};
}
using testsupport::Red;

// The extra field is transparency: 0 is opaque and 255 invisible. A colour comes out as (source *
// (255 - t) + destination * t) / 255, so red 255 at t = 128 over 0 gives 127 and blue 0 over 255
// gives 128. The transparencies multiply, so 128 over 255 stays 128.
TEST(RasterComposite, MixesByTransparency) {
    struct Case {
        DRGBValue src;
        DRGBValue dst;
        DRGBValue out;
    } cases[] = {
        {{128, 255, 0, 0}, {0, 0, 0, 255}, {0, 127, 0, 128}},   // half over opaque
        {{0, 10, 20, 30}, {0, 200, 200, 200}, {0, 10, 20, 30}}, // opaque source wins
        {{255, 10, 20, 30}, {77, 1, 2, 3}, {77, 1, 2, 3}},      // transparent source keeps
        {{128, 255, 255, 255}, {255, 0, 0, 0}, {128, 127, 127, 127}},
    };
    for (const Case& c : cases) {
        DRGBValue out;
        AlphaComposite(&out, &c.src, c.src.extra, &c.dst, c.dst.extra);
        EXPECT_EQ(out.red, c.out.red);
        EXPECT_EQ(out.green, c.out.green);
        EXPECT_EQ(out.blue, c.out.blue);
        EXPECT_EQ(out.extra, c.out.extra);
    }
}

TEST(RasterKey, KeysColoursWithinNine) {
    // Each channel may differ by up to 9 inclusive, and all three have to match. The first and
    // last pixels are exactly 9 away in every channel and become transparent; the second misses by
    // red 210 alone and the third by blue 40 alone.
    KeyRanges k = MakeKeyRanges(DRGBValue{0, 200, 100, 50});
    std::vector<DRGBValue> row = {
        {0, 209, 91, 59}, {0, 210, 100, 50}, {0, 200, 100, 40}, {0, 191, 109, 41}};
    KeyRow(row.data(), uint32_t(row.size()), k);
    EXPECT_EQ(row[0].extra, 255);
    EXPECT_EQ(row[1].extra, 0);
    EXPECT_EQ(row[2].extra, 0);
    EXPECT_EQ(row[3].extra, 255);
    // The limits are clamped to a byte: red 3 - 9 becomes 0 and green 250 + 9 becomes 255. If they
    // wrapped, the range would be wrong for colours near either end.
    KeyRanges edge = MakeKeyRanges(DRGBValue{0, 3, 250, 128});
    EXPECT_EQ(edge.low[0], 0);
    EXPECT_EQ(edge.high[1], 255);
}

// Before filtering, a source more than twice the destination is thinned to twice its size by
// picking pixels. 1000 columns into 100 become 200, every fifth one. 100 into 50 is exactly twice
// and stays whole with no flags. The two axes are decided separately.
TEST(RasterSample, PointSamplesDownToTwiceTheDestination) {
    struct Case {
        uint32_t width, height;
        DRect dest;
        uint32_t sampledW, sampledH, flags;
        std::vector<uint32_t> columns;
    } cases[] = {
        {1000, 10, {0, 0, 100, 10}, 200, 10, kSampleColumns, {0, 5, 10, 15}},
        {100, 100, {0, 0, 50, 50}, 100, 100, 0, {}},
        {7, 900, {0, 0, 7, 100}, 7, 200, kSampleRows, {}},
    };
    for (const Case& c : cases) {
        struct crop cr;
        // The crop has to be set up first, because sample_init takes its sizes from it.
        crop_init(&cr, c.width, c.height, &c.dest, nullptr);
        struct sample s;
        ASSERT_EQ(sample_init(&s, &cr), 0u);
        EXPECT_EQ(s.width, c.sampledW);
        EXPECT_EQ(s.height, c.sampledH);
        EXPECT_EQ(s.flags, c.flags);
        for (size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(s.columnMap[i], c.columns[i]);
        // The row map is looked at only when its flag is set. 900 rows thinned to 200 are 4.5
        // apart, so entry 199 is 895.5, cut to 895.
        if (s.flags & kSampleRows) {
            EXPECT_EQ(s.rowMap[199], 895u);
        }
        sample_free(&s);
    }
}

// A negative start shrinks the size by the part cut off: -5 with width 20 leaves 0 with width 15.
// A rectangle that runs over the far edge is cut there, so 90 with width 50 keeps 10. One lying
// wholly outside ends at the edge with width 0.
TEST(RasterSample, CropsToThePicture) {
    struct Case {
        DRect src;
        int32_t x, y, width, height;
    } cases[] = {
        {{10, 20, 30, 40}, 10, 20, 30, 40},
        {{-5, -5, 20, 20}, 0, 0, 15, 15},
        {{90, 95, 50, 50}, 90, 95, 10, 5},
        {{150, 0, 10, 10}, 100, 0, 0, 10},
    };
    DRect dest{0, 0, 10, 10};
    for (const Case& c : cases) {
        struct crop cr;
        crop_init(&cr, 100, 100, &dest, &c.src);
        EXPECT_EQ(cr.x, c.x);
        EXPECT_EQ(cr.y, c.y);
        EXPECT_EQ(cr.width, c.width);
        EXPECT_EQ(cr.height, c.height);
    }
}

// Destination column 10 is centred at 21 in the source, and the triangle widens to a reach of 2.
// The centres of columns 19 to 22 lie 1.5, 0.5, 0.5 and 1.5 away, giving 1/4, 3/4, 3/4 and 1/4;
// divided by their sum of 2 these are the eighths checked below.
TEST(RasterFilter, HalvingWeighsFourColumnsAnEighthAndThreeEighths) {
    Target t(60, 60);
    auto* picture = new MemoryPicture(100, 100, [](unsigned, unsigned) { return Grey(0); });
    DRect dest{0, 0, 50, 50};
    struct crop cr;
    crop_init(&cr, 100, 100, &dest, nullptr);
    struct sample s;
    ASSERT_EQ(sample_init(&s, &cr), 0u);
    DRasterGraphic g;
    graphicFilter f{0, 0};
    // Needs the crop and sample records already filled in, in that order.
    ASSERT_EQ(g.Init(t.canvas, picture, &dest, &f, &s, &cr, nullptr), 0u);
    uint32_t first = 0, count = 0;
    const int32_t* w = nullptr;
    ASSERT_TRUE(g.GetColumnWeights(10, &first, &count, &w));
    EXPECT_EQ(first, 19u);
    ASSERT_EQ(count, 4u);
    // Weights are fixed-point integers, with 1 << kWeightBits standing for one. The four expected
    // values add up to exactly that, so an even area keeps its brightness.
    const int32_t one = 1 << kWeightBits;
    EXPECT_EQ(w[0], one / 8);
    EXPECT_EQ(w[1], 3 * one / 8);
    EXPECT_EQ(w[2], 3 * one / 8);
    EXPECT_EQ(w[3], one / 8);
    sample_free(&s);
    picture->Release();
}

// Triangle falls in a straight line from 1 at the centre to 0 at distance 1. The Mitchell values
// are those of the usual cubic with both parameters at one third: 8/9 in the centre, 1/18 at
// distance 1, a negative lobe beyond that and 0 from distance 2.
TEST(RasterFilter, FilterShapes) {
    EXPECT_FLOAT_EQ(DRasterGraphic::Triangle(0.25f), 0.75f);
    EXPECT_FLOAT_EQ(DRasterGraphic::Triangle(-1.5f), 0.0f);
    EXPECT_NEAR(DRasterGraphic::Mitchell(0), 8.0f / 9.0f, 1e-6);
    EXPECT_NEAR(DRasterGraphic::Mitchell(1), 1.0f / 18.0f, 1e-6);
    EXPECT_LT(DRasterGraphic::Mitchell(1.5f), 0.0f);
    EXPECT_EQ(DRasterGraphic::Mitchell(2.0f), 0.0f);
}

TEST(RasterRender, SameSizeCopiesPixelsExactly) {
    Target t(120, 110);
    // Each channel follows its own pattern, so a swapped channel, a shifted row or a shifted
    // column gives a different colour. The products stay below 200 and fit a byte.
    auto colour = [](unsigned x, unsigned y) {
        return DRGBValue{0, uint8_t(x * 2), uint8_t(y * 2), uint8_t(x ^ y)};
    };
    ASSERT_EQ(Draw(t, new MemoryPicture(100, 100, colour), {10, 5, 100, 100}), 0u);
    for (unsigned y = 0; y < 100; y += 7) {
        for (unsigned x = 0; x < 100; x += 3) {
            DRGBValue c = colour(x, y);
            ASSERT_EQ(t.canvas->At(10 + x, 5 + y), Rgb(c.red, c.green, c.blue)) << x << "," << y;
        }
    }
    // The picture covers columns 10 to 109, so these are the nearest pixels on either side and
    // must still be white.
    EXPECT_EQ(t.canvas->At(9, 5), 0xFFFFFFu);
    EXPECT_EQ(t.canvas->At(110, 5), 0xFFFFFFu);
}

TEST(RasterRender, HalvingAveragesNeighbours) {
    // A one-pixel checkerboard halves to even grey; a ramp halves to the ramp.
    Target t(50, 100);
    auto checker = [](unsigned x, unsigned y) { return Grey((x + y) % 2 ? 255 : 0); };
    // The eighths weights give even and odd columns half the total each, so black and white mix to
    // 127.5 everywhere; the tolerance of 1 allows either rounding.
    ASSERT_EQ(Draw(t, new MemoryPicture(100, 100, checker), {0, 0, 50, 50}), 0u);
    auto ramp = [](unsigned x, unsigned) { return Grey(uint8_t(x * 2)); };
    ASSERT_EQ(Draw(t, new MemoryPicture(100, 100, ramp), {0, 50, 50, 50}), 0u);
    // The outermost rows and columns are left out because the filter reaches past the picture
    // there and the plain average no longer holds.
    for (unsigned y = 1; y < 49; ++y) {
        for (unsigned x = 1; x < 49; ++x) {
            ASSERT_NEAR(Red(t.canvas->At(x, y)), 127, 1) << x << "," << y;
            // Destination column x covers source columns 2x and 2x + 1.
            ASSERT_NEAR(Red(t.canvas->At(x, 50 + y)), 4 * x + 1, 1) << x << "," << y;
        }
    }
}

TEST(RasterRender, ResamplesToAnOddSize) {
    // 100 x 100 into 173 x 61: wider and shorter, so the cubic filter runs both ways.
    Target t(180, 70);
    auto ramp = [](unsigned x, unsigned) { return Grey(uint8_t(x * 2)); };
    ASSERT_EQ(Draw(t, new MemoryPicture(100, 100, ramp), {3, 4, 173, 61}), 0u);
    // Rows 4 to 64 and columns 3 to 175 are the destination. Each row is compared with the first,
    // as the source does not change downwards.
    for (unsigned y = 4; y < 65; ++y) {
        uint32_t previous = 0;
        for (unsigned x = 3; x < 176; ++x) {
            uint32_t p = t.canvas->At(x, y);
            ASSERT_NEAR(Red(p), Red(t.canvas->At(x, 4)), 1) << "columns are uniform";
            // Rises left to right: the cubic's negative lobes make no ripples on a ramp.
            ASSERT_GE(Red(p), previous) << x;
            previous = Red(p);
            // The destination column's centre maps back into the source ramp.
            double source = (x - 3 + 0.5) * 100.0 / 173.0 - 0.5;
            // Pixel centres are mapped, hence the halves. Column 3 gives -0.21, clamped to 0, and
            // column 175 gives 99.21, clamped to 99, which is grey 198.
            double expected = std::clamp(source, 0.0, 99.0) * 2;
            ASSERT_NEAR(Red(p), expected, 2) << x;
        }
    }
    EXPECT_EQ(t.canvas->At(2, 10), 0xFFFFFFu);
    EXPECT_EQ(t.canvas->At(176, 10), 0xFFFFFFu);
    EXPECT_EQ(t.canvas->At(10, 65), 0xFFFFFFu);
}

TEST(RasterRender, FlipAndMirrorTurnThePicture) {
    struct Case {
        graphicFilter filter;
        // The source is 4 x 3. {0, 1} moves its first pixel to the bottom of the same column, and
        // {1, 0} to the opposite corner, so that setting reverses both axes.
        unsigned x, y; // where source pixel (0, 0) lands
    } cases[] = {{{0, 0}, 0, 0}, {{0, 1}, 0, 2}, {{1, 0}, 3, 2}};
    for (const Case& c : cases) {
        for (bool scaled : {false, true}) {
            Target t(8, 6);
            auto marked = [](unsigned x, unsigned y) { return Grey(x == 0 && y == 0 ? 0 : 255); };
            unsigned w = scaled ? 8 : 4, h = scaled ? 6 : 3;
            ASSERT_EQ(Draw(t, new MemoryPicture(4, 3, marked), {0, 0, int(w), int(h)}, c.filter),
                      0u);
            // At double size a source pixel covers two columns and two rows. The outer one is
            // looked at, so 3 becomes 7 and 0 stays 0, because there the black is least blended
            // with its white neighbours.
            unsigned px = scaled ? c.x * 2 + (c.x ? 1 : 0) : c.x;
            unsigned py = scaled ? c.y * 2 + (c.y ? 1 : 0) : c.y;
            EXPECT_LT(Red(t.canvas->At(px, py)), 128) << c.filter.mirror << c.filter.flip << scaled;
        }
    }
}

TEST(RasterRender, TransparentAndKeyedPixelsLeaveTheCanvas) {
    Target t(4, 1);
    t.canvas->Fill(Rgb(0, 0, 255));
    auto row = [](unsigned x, unsigned) {
        switch (x) {
        case 0:
            return DRGBValue{255, 255, 0, 0}; // fully transparent
        case 1:
            return DRGBValue{128, 255, 0, 0}; // half
        case 2:
            return DRGBValue{0, 205, 95, 0}; // near the key colour
        default:
            return DRGBValue{0, 255, 0, 0};
        }
    };
    // Pixel 2 differs from the key by 5 in red and 5 in green, within the limit of 9, so it
    // vanishes although it is opaque. Pixel 3 is too far away in red and is painted.
    DRGBValue key{0, 200, 100, 0};
    ASSERT_EQ(Draw(t, new MemoryPicture(4, 1, row), {0, 0, 4, 1}, {0, 0}, nullptr, &key), 0u);
    EXPECT_EQ(t.canvas->At(0, 0), Rgb(0, 0, 255));
    // Half-transparent red on blue: 255 * 127 / 255 is 127 for red, and 255 * 128 / 255 is 128 for
    // blue.
    EXPECT_EQ(t.canvas->At(1, 0), Rgb(127, 0, 128));
    EXPECT_EQ(t.canvas->At(2, 0), Rgb(0, 0, 255));
    EXPECT_EQ(t.canvas->At(3, 0), Rgb(255, 0, 0));
}

TEST(RasterRender, TilesTheRectangleAndNothingBeyond) {
    Target t(12, 8);
    auto tile = [](unsigned x, unsigned y) { return Grey(uint8_t(10 * (x + 3 * y))); };
    // Tiles keep the picture's own 3 x 2 size. The 8 x 5 rectangle is no multiple of it, so the
    // third column of tiles is cut after two pixels and the third row of tiles after one.
    ASSERT_EQ(Draw(t, new MemoryPicture(3, 2, tile), {1, 1, 8, 5}, {0, 0}, nullptr, nullptr,
                   kRenderTiled),
              0u);
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 12; ++x) {
            // The rectangle starts at (1, 1), and the pattern is counted from there and not from
            // the canvas origin: pixel (8, 5) shows tile pixel (1, 0), grey 10.
            bool inside = x >= 1 && x < 9 && y >= 1 && y < 6;
            uint32_t expected = inside ? Rgb(10 * ((x - 1) % 3 + 3 * ((y - 1) % 2)),
                                             10 * ((x - 1) % 3 + 3 * ((y - 1) % 2)),
                                             10 * ((x - 1) % 3 + 3 * ((y - 1) % 2)))
                                       : 0xFFFFFFu;
            ASSERT_EQ(t.canvas->At(x, y), expected) << x << "," << y;
        }
    }
}

TEST(RasterRender, RefusesADestinationOffTheCanvas) {
    struct Case {
        DRect dest;
        ResultCode rc;
    } cases[] = {
        {{0, -10, 5, 10}, kErrPictureOutsideCanvas}, // y + height = 0
        {{-5, 0, 5, 5}, kErrPictureOutsideCanvas},
        {{20, 0, 5, 5}, kErrPictureOutsideCanvas},
        {{0, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) {
        Target t(20, 20);
        auto any = [](unsigned, unsigned) { return Grey(0); };
        EXPECT_EQ(Draw(t, new MemoryPicture(4, 4, any), c.dest), c.rc);
    }
}

TEST(RasterRender, StepwiseDrawsARowPerCallAndCanStop) {
    Target t(10, 10);
    auto* picture = new MemoryPicture(5, 5, [](unsigned, unsigned) { return Grey(0); });
    DRect dest{0, 0, 10, 10};
    graphicFilter f{0, 0};
    DGraphicParams p(kGraphicBMP, nullptr, &dest, nullptr, nullptr, kRenderScaled, false, true);
    std::vector<uint32_t> progress;
    // Ten destination rows take ten calls, though the source has five. The limit of 20 ends the
    // loop if the progress stalls.
    for (int call = 0; call < 20 && p.percentDone < 100; ++call) {
        ASSERT_EQ(RenderGraphic(&p, t.canvas, picture, &f), 0u);
        progress.push_back(p.percentDone);
        // Rows below the one just drawn are untouched.
        if (p.percentDone < 100) {
            // After a call rowsDone is the index of the next row, so that row has to be white. The
            // check is skipped at 100, where the index would lie below the canvas.
            EXPECT_EQ(t.canvas->At(0, p.rowsDone), 0xFFFFFFu);
        }
    }
    EXPECT_EQ(progress, (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_FALSE(p.playerHeld);
    EXPECT_EQ(p.player, nullptr);

    // Stopped after two rows: the state goes, nothing more is drawn.
    t.canvas->Fill(0xFFFFFF);
    DGraphicParams q(kGraphicBMP, nullptr, &dest, nullptr, nullptr, kRenderScaled, false, true);
    // A new picture is needed because the first has already delivered its rows and cannot be
    // rewound.
    auto* again = new MemoryPicture(5, 5, [](unsigned, unsigned) { return Grey(0); });
    ASSERT_EQ(RenderGraphic(&q, t.canvas, again, &f), 0u);
    ASSERT_EQ(RenderGraphic(&q, t.canvas, again, &f), 0u);
    EXPECT_TRUE(q.playerHeld);
    q.stop = true;
    // The stopping call returns success, releases the held state and sets 100 without drawing.
    // Rows 0 and 1 were drawn before, so row 2 is the one that would show another step.
    ASSERT_EQ(RenderGraphic(&q, t.canvas, again, &f), 0u);
    EXPECT_EQ(q.percentDone, 100u);
    EXPECT_FALSE(q.playerHeld);
    EXPECT_EQ(t.canvas->At(5, 2), 0xFFFFFFu);
    // The test owns both pictures here, unlike with Draw, and has to keep them alive until the
    // last call of a stepwise request.
    picture->Release();
    again->Release();
}

TEST(RasterRender, CanvasWithoutScanLinesFailsWithoutDrawing) {
    testutil::Fonts fonts;
    testutil::Bitmap bitmap(8, 8, fonts.manager);
    auto* picture = new MemoryPicture(4, 4, [](unsigned, unsigned) { return Grey(0); });
    DRect dest{0, 0, 8, 8};
    graphicFilter f{0, 0};
    DRect clipBefore{}, clipAfter{};
    // Taken before the call, so the comparison afterwards can tell whether the failed rendering
    // left its own clip behind.
    EXPECT_EQ(bitmap.canvas->GetClipRect(&clipBefore), 0u);
    DGraphicParams p(kGraphicBMP, nullptr, &dest, nullptr, nullptr, kRenderScaled, false, false);
    // The error has to come before any pixel changes: the picture is black, so a partial drawing
    // would show at (3, 3).
    EXPECT_EQ(RenderGraphic(&p, bitmap.canvas, picture, &f), kErrCanvasNotImplemented);
    EXPECT_EQ(p.percentDone, 100u);
    EXPECT_EQ(bitmap.canvas->GetClipRect(&clipAfter), 0u);
    EXPECT_EQ(clipAfter.width, clipBefore.width);
    EXPECT_EQ(bitmap.At(3, 3), 0xFFFFFFu);
    picture->Release();
}

} // namespace

} // namespace test_raster
