// The canvas's shapes: pens, arcs, pies and chords, hatched brushes, gradients, fill rules and
// rectangle copies, checked by probing the pixels drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas-fixture.h"
#include "platform/context.h"

namespace test_shapes {

namespace {

// Draws shapes onto small canvases and compares the resulting pixels, or the returned status, with
// tables of expected values. Canvas wraps a bitmap canvas with its fonts, and ArcCanvas adds a
// fixed ellipse and helpers that turn angles into pixels and pixels into quadrants. LayerCanvas
// serves the copy tests instead: it paints a known colour in each column so that a pixel tells
// which column it came from. The table-driven tests build a new canvas for each case, so pen,
// brush and ink do not carry over from one case to the next.
constexpr double kPi = 3.14159265358979323846;

using testsupport::Darkness;

// Member order matters: the bitmap is built with the font manager, and `c` is taken from the
// bitmap. Members are destroyed in reverse, so the fonts outlive the bitmap. `c` is only a
// shortcut to the bitmap's canvas and is not released here.
struct Canvas {
    testutil::Fonts fonts;
    testutil::Bitmap bitmap;
    DCanvasQuartzBitmap* c;
    Canvas(int w, int h) : bitmap(w, h, fonts.manager), c(bitmap.canvas) {}
    // Antialiased pixels are only partly dark, so callers lower the threshold where a slanted or
    // curved edge may cover just part of the probed pixel.
    bool Inked(int x, int y, double threshold = 0.4) {
        return Darkness(bitmap.At(x, y)) > threshold;
    }
    // Gives the pen equal width and height, so their mean is simply `width`.
    void Pen(unsigned short style, unsigned width) {
        EXPECT_EQ(c->SetPen(&style, width, width), 0u);
    }
    void Colour(uint8_t r, uint8_t g, uint8_t b) {
        DRGBValue v{0, r, g, b};
        EXPECT_EQ(c->SetForegroundColor(&v), 0u);
    }
};

// With a 2-pixel pen, style 2 repeats every 6 pixels (4 on, 2 off), style 3 every 3 and style 4
// every 9. Style 0 and the unknown style 9 leave no ink, yet setting them and drawing with them
// still return 0.
TEST(ShapesPen, DashPatternsAlongALine) {
    struct Case {
        unsigned short style;
        const char* pattern; // pixels 0..23 of the line: X inked
    } cases[] = {
        {1, "XXXXXXXXXXXXXXXXXXXXXXXX"}, {2, "XXXX..XXXX..XXXX..XXXX.."},
        {3, "X..X..X..X..X..X..X..X.."}, {4, "XXXX..X..XXXX..X..XXXX.."},
        {0, "........................"}, {9, "........................"},
    };
    for (const Case& k : cases) {
        Canvas t(30, 20);
        t.Pen(k.style, 2);
        ASSERT_EQ(t.c->DrawLine(0, 10, 24, 10), 0u);
        std::string seen;
        // A 2-pixel line centred on y = 10 covers rows 9 and 10. A position counts as inked only
        // when both rows are dark, so a line that is too thin or shifted fails as well as a wrong
        // dash.
        for (int x = 0; x < 24; ++x)
            seen += t.Inked(x, 10, 0.5) && t.Inked(x, 9, 0.5) ? 'X' : '.';
        EXPECT_EQ(seen, k.pattern) << "style " << k.style;
    }
}

// The mean is rounded down: 1 by 2 gives 1.5 and draws 1 pixel, 5 by 4 gives 4.5 and draws 4.
// GetPen must still return the width and height as they were set, not the mean.
TEST(ShapesPen, WidthIsTheMeanOfWidthAndHeight) {
    struct Case {
        unsigned short style;
        unsigned width, height;
        double ink; // summed darkness across the line
    } cases[] = {
        {1, 1, 1, 1}, {1, 3, 3, 3}, {1, 1, 2, 1}, {1, 5, 4, 4}, {2, 6, 6, 6}, {0, 3, 3, 0},
    };
    for (const Case& k : cases) {
        Canvas t(20, 30);
        unsigned short style = k.style;
        EXPECT_EQ(t.c->SetPen(&style, k.width, k.height), 0u);
        EXPECT_EQ(t.c->DrawLine(0, 15, 20, 15), 0u);
        double ink = 0;
        // Summing the darkness down one column measures the thickness even when the edges are
        // antialiased, since two half-dark rows count as one pixel. Column 2 lies within the first
        // dash of the style 2 case.
        for (int y = 0; y < 30; ++y)
            ink += Darkness(t.bitmap.At(2, y));
        EXPECT_NEAR(ink, k.ink, 0.1) << k.style << " " << k.width << "x" << k.height;
        unsigned short s = 0;
        unsigned w = 0, h = 0;
        EXPECT_EQ(t.c->GetPen(&s, &w, &h), 0u);
        EXPECT_EQ(s, k.style);
        EXPECT_EQ(w, k.width);
        EXPECT_EQ(h, k.height);
    }
}

// Both SetPen calls pass the same 3 by 3 size, so only the style differs between the two lines.
// The first must leave no ink; the second must come out 3 pixels thick.
TEST(ShapesPen, InvisiblePenKeepsItsWidthForLaterStyles) {
    Canvas t(20, 30);
    t.Pen(0, 3);
    EXPECT_EQ(t.c->DrawLine(0, 15, 20, 15), 0u);
    EXPECT_FALSE(t.Inked(5, 15));
    unsigned short solid = 1;
    EXPECT_EQ(t.c->SetPen(&solid, 3, 3), 0u);
    EXPECT_EQ(t.c->DrawLine(0, 15, 20, 15), 0u);
    double ink = 0;
    for (int y = 0; y < 30; ++y)
        ink += Darkness(t.bitmap.At(5, y));
    EXPECT_NEAR(ink, 3, 0.1);
}

/// Arcs on the ellipse inscribed in (10, 10, 100, 100); angles clockwise on the canvas from the
/// positive x axis.
struct ArcCanvas : Canvas {
    DRect rect{10, 10, 100, 100};
    ArcCanvas() : Canvas(120, 120) { Pen(1, 2); }
    // The rectangle's centre is (60, 60) and its radius 50. Canvas y grows downwards, so adding
    // the sine makes growing angles run clockwise. `fraction` scales the distance from the centre:
    // below 1 is inside the ellipse, above 1 outside it.
    static DPoint OnEllipse(double angle, double fraction = 1.0) {
        return DPoint{int(std::lround(60 + 50 * fraction * std::cos(angle))),
                      int(std::lround(60 + 50 * fraction * std::sin(angle)))};
    }
    /// Screen quadrant (1 upper right, 2 lower right, 3 lower left, 4 upper left) of a pixel.
    static int Quadrant(int x, int y) {
        // Pixels at x = 60 count as right and those at y = 60 as lower, so every pixel belongs to
        // exactly one quadrant.
        if (x >= 60)
            return y < 60 ? 1 : 2;
        return y >= 60 ? 3 : 4;
    }
    /// The quadrants in which anything was drawn.
    std::string InkedQuadrants() {
        // Indexed directly by quadrant number, so entry 0 stays unused. The result lists the
        // digits in ascending order, whatever order the arc was drawn in.
        bool q[5] = {};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                if (Inked(x, y, 0.3))
                    q[Quadrant(x, y)] = true;
        std::string s;
        for (int i = 1; i <= 4; ++i)
            if (q[i])
                s += char('0' + i);
        return s;
    }
};

// Screen quadrant k (1..4) spans these angles, clockwise from the positive x axis.
double QuadrantStart(int k) {
    // The upper right quadrant is the last quarter turn clockwise, so k = 1 starts at 3π/2, while
    // k = 2, 3 and 4 start at 0, π/2 and π.
    return (k == 1 ? 3 : k - 2) * kPi / 2;
}

TEST(ShapesArc, ArcsStayInTheirQuadrant) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        // Insetting both ends by 0.2 radians keeps them about 10 pixels (50 × sin 0.2) from the
        // axes, so the pen's thickness cannot spill ink into a neighbouring quadrant.
        double a = QuadrantStart(k) + 0.2, b = QuadrantStart(k) + kPi / 2 - 0.2;
        ArcCanvas t;
        ASSERT_EQ(t.c->DrawArc(&t.rect, a, b), 0u);
        EXPECT_EQ(t.InkedQuadrants(), std::string(1, char('0' + k)));
        DPoint mid = ArcCanvas::OnEllipse((a + b) / 2);
        // OnEllipse rounds to whole pixels, so the arc's middle may fall on the pixel beside or
        // below the computed one; any of the three will do.
        EXPECT_TRUE(t.Inked(mid.x, mid.y, 0.2) || t.Inked(mid.x + 1, mid.y, 0.2) ||
                    t.Inked(mid.x, mid.y + 1, 0.2));

        // The same arc by end points, which only give directions from the centre.
        ArcCanvas p;
        DPoint s = ArcCanvas::OnEllipse(a, 0.3), e = ArcCanvas::OnEllipse(b, 1.7);
        ASSERT_EQ(p.c->DrawArc(&p.rect, &s, &e), 0u);
        EXPECT_EQ(p.InkedQuadrants(), std::string(1, char('0' + k)));
        EXPECT_TRUE(p.Inked(mid.x, mid.y, 0.2) || p.Inked(mid.x + 1, mid.y, 0.2) ||
                    p.Inked(mid.x, mid.y + 1, 0.2));
    }
}

// Arcs run clockwise from start to end, so an end smaller than the start goes round through the
// positive x axis. From π/4 to 5π/4 the arc begins in quadrant 2, crosses 3 and ends in 4.
TEST(ShapesArc, ArcAcrossQuadrantsAndWrappingArc) {
    struct Case {
        double start, end;
        const char* quadrants;
    } cases[] = {
        {0.3, 0.4, "2"},              // a short arc just after the start
        {0.4, 0.3, "1234"},           // ends just before it starts: nearly the whole ellipse
        {2 * kPi - 0.3, 0.3, "12"},   // across the positive x axis
        {kPi / 4, 5 * kPi / 4, "234"} // half the ellipse
    };
    for (const Case& k : cases) {
        ArcCanvas t;
        ASSERT_EQ(t.c->DrawArc(&t.rect, k.start, k.end), 0u);
        EXPECT_EQ(t.InkedQuadrants(), k.quadrants) << k.start << " to " << k.end;
    }
}

// The using declaration makes the inherited GetArcPoints a public member here, so the test can
// check the computed points without drawing.
struct ExposedCanvas : DCanvasQuartzBitmap {
    using DCanvasQuartz::GetArcPoints;
};

TEST(ShapesArc, PointsForAngles) {
    auto* c = new ExposedCanvas;
    DRect rect{0, 0, 100, 50};
    DPoint s{}, e{};
    c->GetArcPoints(&rect, 0, kPi / 2, &s, &e);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 25);
    EXPECT_EQ(e.x, 50);
    EXPECT_EQ(e.y, 50);
    c->GetArcPoints(&rect, kPi, kPi / 4, &s, &e);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 25);
    // The ray at 45 degrees meets the ellipse at x = y = ab / sqrt(a^2 + b^2) from the centre.
    EXPECT_EQ(e.x, 72);
    EXPECT_EQ(e.y, 47);
    EXPECT_EQ(c->ReleaseCanvas(), 0u);
}

TEST(ShapesArc, PiesAndChordsInEachQuadrant) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        double a = QuadrantStart(k) + 0.2, b = QuadrantStart(k) + kPi / 2 - 0.2;
        double mid = (a + b) / 2;
        DPoint inside = ArcCanvas::OnEllipse(mid, 0.5);
        // The arc spans about 1.17 radians, so its chord passes at cos(0.585), about 0.83 of the
        // radius, from the centre. A point at 0.93 is therefore in both the pie and the chord's
        // segment, while one at 0.5 is in the pie only.
        DPoint nearArc = ArcCanvas::OnEllipse(mid, 0.93);
        DPoint opposite = ArcCanvas::OnEllipse(mid + kPi, 0.5);
        DPoint alongStartRadius = ArcCanvas::OnEllipse(a, 0.5);

        ArcCanvas filled;
        ASSERT_EQ(filled.c->FillPie(&filled.rect, a, b), 0u);
        EXPECT_TRUE(filled.Inked(inside.x, inside.y));
        EXPECT_TRUE(filled.Inked(nearArc.x, nearArc.y));
        EXPECT_FALSE(filled.Inked(opposite.x, opposite.y));
        // Just outside the start radius: 0.15 radians before it is still 0.05 inside the same
        // quadrant, so this catches a pie filled out to the axis.
        EXPECT_FALSE(filled.Inked(ArcCanvas::OnEllipse(a - 0.15, 0.5).x,
                                  ArcCanvas::OnEllipse(a - 0.15, 0.5).y));

        ArcCanvas drawn;
        ASSERT_EQ(drawn.c->DrawPie(&drawn.rect, a, b), 0u);
        // An outlined pie leaves its interior empty but includes the two radii, which the next
        // probe checks halfway along the first.
        EXPECT_FALSE(drawn.Inked(inside.x, inside.y));
        EXPECT_TRUE(drawn.Inked(alongStartRadius.x, alongStartRadius.y, 0.2));

        DPoint s = ArcCanvas::OnEllipse(a), e = ArcCanvas::OnEllipse(b);
        ArcCanvas chord;
        ASSERT_EQ(chord.c->FillChord(&chord.rect, &s, &e), 0u);
        EXPECT_TRUE(chord.Inked(nearArc.x, nearArc.y));
        EXPECT_FALSE(chord.Inked(inside.x, inside.y)); // inside the chord, outside the segment
        EXPECT_FALSE(chord.Inked(60, 60));

        ArcCanvas line;
        ASSERT_EQ(line.c->DrawChord(&line.rect, &s, &e), 0u);
        // Integer division may move the midpoint off the line by a fraction of a pixel, hence the
        // low threshold in the probe below.
        DPoint chordMid{(s.x + e.x) / 2, (s.y + e.y) / 2};
        EXPECT_TRUE(line.Inked(chordMid.x, chordMid.y, 0.2));
        EXPECT_FALSE(line.Inked(inside.x, inside.y));
    }
}

// Hatch 4 combines the lines of 0 and 1: its first row is ".XX." and its second "XXXX". Hatch 5
// combines the diagonals of 2 and 3. Hatch 6 shows only the background colour.
TEST(ShapesBrush, HatchStyles) {
    struct Case {
        unsigned short hatch;
        const char* cell; // 4 x 4 pixels of one cell, rows top to bottom: X foreground
    } cases[] = {
        {0, "....XXXXXXXX...."}, {1, ".XX..XX..XX..XX."}, {2, "...X..X..X..X..."},
        {3, "X....X....X....X"}, {4, ".XX.XXXXXXXX.XX."}, {5, "X..X.XX..XX.X..X"},
        {6, "................"},
    };
    for (const Case& k : cases) {
        Canvas t(16, 16);
        unsigned short hatched = 2, hatch = k.hatch;
        t.Colour(0, 0, 0);
        DRGBValue white{0, 255, 255, 255};
        EXPECT_EQ(t.c->SetBackgroundColor(&white), 0u);
        ASSERT_EQ(t.c->SetBrush(&hatched, &hatch), 0u);
        DRect all{0, 0, 16, 16};
        ASSERT_EQ(t.c->FillRect(&all, 0), 0u);
        // Cells are read along the diagonal, at (0, 0), (4, 4) and (8, 8), so the pattern must
        // repeat every 4 pixels in both directions and line up with the canvas origin.
        for (int cell : {0, 4, 8}) {
            std::string seen;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    seen += t.Inked(cell + x, cell + y, 0.4) ? 'X' : '.';
            EXPECT_EQ(seen, k.cell) << "hatch " << k.hatch << " cell at " << cell;
        }
    }
}

// The background turns blue after the brush is set, so a cell coloured at SetBrush time would show
// the old background. Both probes, (0, 0) and (4, 7), fall on corner pixels of a cell, which hatch
// 4 leaves in the background colour.
TEST(ShapesBrush, HatchCellsTakeTheColoursCurrentWhenDrawn) {
    Canvas t(8, 8);
    unsigned short hatched = 2, cross = 4;
    t.Colour(0, 0, 0);
    ASSERT_EQ(t.c->SetBrush(&hatched, &cross), 0u);
    DRGBValue blue{0, 0, 0, 255};
    EXPECT_EQ(t.c->SetBackgroundColor(&blue), 0u);
    DRect all{0, 0, 8, 8};
    EXPECT_EQ(t.c->FillRect(&all, 0), 0u);
    EXPECT_EQ(t.bitmap.At(0, 0), 0x0000FFu);
    EXPECT_EQ(t.bitmap.At(4, 7), 0x0000FFu);
}

TEST(ShapesBrush, HollowAndSolid) {
    Canvas t(10, 10);
    t.Colour(255, 0, 0);
    unsigned short hollow = 0, solid = 1;
    // Covers pixels 2 to 5 each way, so (6, 6), probed at the end, is the first pixel diagonally
    // outside.
    DRect r{2, 2, 4, 4};
    EXPECT_EQ(t.c->SetBrush(&hollow, nullptr), 0u);
    EXPECT_EQ(t.c->FillRect(&r, 0), 0u);
    EXPECT_EQ(t.bitmap.At(3, 3), 0xFFFFFFu);
    EXPECT_EQ(t.c->SetBrush(&solid, nullptr), 0u);
    EXPECT_EQ(t.c->FillRect(&r, 0), 0u);
    EXPECT_EQ(t.bitmap.At(3, 3), 0xFF0000u);
    EXPECT_EQ(t.bitmap.At(6, 6), 0xFFFFFFu);
}

TEST(ShapesFill, EvenOddAndNonZero) {
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    std::vector<DPoint> star;
    for (int i = 0; i < 5; ++i) {
        // Each step turns 144 degrees, visiting every second corner of a pentagon, which makes the
        // edges cross. The first point is the top one, at (50, 10).
        double a = -kPi / 2 + i * 4 * kPi / 5;
        star.push_back(DPoint{int(std::lround(50 + 40 * std::cos(a))),
                              int(std::lround(50 + 40 * std::sin(a)))});
    }
    // Mode 7 is none of the named modes and must leave the centre empty, as even-odd does.
    for (DFillMode mode : {kFillWinding, kFillEvenOdd, DFillMode(7)}) {
        Canvas t(100, 100);
        ASSERT_EQ(t.c->FillPolygon(5, star.data(), mode), 0u);
        EXPECT_EQ(t.Inked(50, 50), mode == kFillWinding) << mode;
        EXPECT_TRUE(t.Inked(50, 20)) << "a point of the star";
        EXPECT_FALSE(t.Inked(5, 5));
    }
}

// Angles are in tenths of a degree. The colour 1 end moves clockwise as the angle grows: right at
// 0, bottom at 900, left at 1800, top at 2700. The probes sit a pixel or so inside the edges, so
// the colours are close to pure and the limits leave some slack.
TEST(ShapesGradient, LinearByAngle) {
    struct Case {
        int32_t angle;
        int x1, y1; // where colour 1 (red) is
        int x2, y2; // where colour 2 (blue) is
    } cases[] = {
        {0, 48, 25, 1, 25},
        {1800, 1, 25, 48, 25},
        {900, 25, 48, 25, 1},
        {2700, 25, 1, 25, 48},
    };
    for (const Case& k : cases) {
        Canvas t(60, 60);
        DGradientInfo g{44, 0, {0, 0, 50, 50}, 0, 0, {0, 255, 0, 0}, {0, 0, 0, 255}, k.angle, 0, 0};
        ASSERT_EQ(t.c->FillGradient(&g), 0u);
        uint32_t one = t.bitmap.At(k.x1, k.y1), two = t.bitmap.At(k.x2, k.y2);
        EXPECT_GT((one >> 16) & 0xFF, 235u) << k.angle;
        EXPECT_LT(one & 0xFF, 20u) << k.angle;
        EXPECT_GT(two & 0xFF, 235u) << k.angle;
        EXPECT_LT((two >> 16) & 0xFF, 20u) << k.angle;
        EXPECT_EQ(t.bitmap.At(55, 55), 0xFFFFFFu) << "outside the rectangle";
    }
}

TEST(ShapesGradient, LinearStopsAtItsEndsCornerExtends) {
    // At 40 degrees on a tall rectangle the gradient's ends lie inside it: beyond them nothing
    // is painted.
    Canvas linear(20, 100);
    DGradientInfo g{44, 0, {0, 0, 20, 100}, 0, 0, {0, 255, 0, 0}, {0, 0, 0, 255}, 400, 0, 0};
    ASSERT_EQ(linear.c->FillGradient(&g), 0u);
    EXPECT_NE(linear.bitmap.At(10, 50), 0xFFFFFFu);
    EXPECT_EQ(linear.bitmap.At(18, 98), 0xFFFFFFu);
    EXPECT_EQ(linear.bitmap.At(1, 1), 0xFFFFFFu);

    // The corner gradient fills its whole rectangle: colour 1 at the lower-right corner,
    // colour 2 along the left and top edges.
    Canvas corner(60, 60);
    // The same structure is reused, so the angle of 400 stays set while the kind and rectangle
    // change.
    g.kind = 5;
    g.rect = {0, 0, 50, 50};
    ASSERT_EQ(corner.c->FillGradient(&g), 0u);
    // Steps of 7 reach both 0 and 49, so the first and last rows and columns of the rectangle are
    // probed too.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 7)
            EXPECT_NE(corner.bitmap.At(x, y), 0xFFFFFFu) << x << "," << y;
    EXPECT_GT((corner.bitmap.At(48, 48) >> 16) & 0xFF, 220u);
    EXPECT_GT(corner.bitmap.At(1, 25) & 0xFF, 220u);
    EXPECT_GT(corner.bitmap.At(25, 1) & 0xFF, 220u);

    // Kinds other than 0 and 5 draw nothing.
    Canvas none(60, 60);
    g.kind = 1;
    EXPECT_EQ(none.c->FillGradient(&g), 0u);
    EXPECT_EQ(none.bitmap.At(25, 25), 0xFFFFFFu);
}

/// An off-screen layer canvas of vertical stripes, one colour a column.
struct LayerCanvas {
    testutil::Fonts fonts;
    DCanvasQuartz* c = new DCanvasQuartz;
    // Uses EXPECT because the fatal ASSERT macros return from the function, which a constructor
    // does not allow.
    LayerCanvas(int w, int h) {
        DRect r{0, 0, w, h};
        EXPECT_EQ(c->InitAsOffscreenCanvas(nullptr, r, fonts.manager), 0u);
        for (int x = 0; x < w; ++x) {
            // Red encodes the column as 20x + 10, which fits in a byte only up to column 12 (250);
            // a wider canvas would wrap round and repeat colours.
            DRGBValue v{0, uint8_t(20 * x + 10), uint8_t(x), 0};
            EXPECT_EQ(c->SetForegroundColor(&v), 0u);
            DRect column{x, 0, 1, h};
            EXPECT_EQ(c->FillRect(&column, 0), 0u);
        }
    }
    // Runs before the members are destroyed, so the canvas is released while the font manager it
    // was given still exists.
    ~LayerCanvas() { (void)c->ReleaseCanvas(); }
    uint8_t RedAt(int x, int y) {
        pf::Layer* layer = nullptr;
        EXPECT_EQ(c->GetOffscreenLayer(&layer), 0u);
        int rowBytes = 0;
        // The pixels belong to the layer, so the value is copied out before the layer is released.
        // Rows are stepped by rowBytes, which may be larger than 4 bytes times the width.
        const uint8_t* p = pf::GetLayerPixels(layer, &rowBytes);
        uint32_t v = *reinterpret_cast<const uint32_t*>(p + y * rowBytes + 4 * x);
        pf::ReleaseLayer(layer);
        return uint8_t(v >> 16);
    }
    /// Source column whose colour a pixel shows.
    int ColumnAt(int x, int y) { return (RedAt(x, y) - 10) / 20; }
};

// In the first case columns 0 to 5 land on 3 to 8. Copying in place from left to right would
// overwrite column 3 before reading it, and column 6 would then show 0 instead of 3.
TEST(ShapesCopy, CopyWithinOneCanvasReadsUnchangedPixels) {
    struct Case {
        DRect from;
        DPoint to;
        const char* columns; // source column seen in row 1, columns 0..9
    } cases[] = {
        {{0, 0, 6, 4}, {3, 0}, "0120123459"}, // to the right, overlapping
        {{4, 0, 6, 4}, {1, 0}, "0456789789"}, // to the left, overlapping
        {{2, 0, 3, 4}, {6, 1}, "0123452349"}, // elsewhere; rows shift too
    };
    for (const Case& k : cases) {
        LayerCanvas t(10, 6);
        DRect from = k.from;
        DPoint to = k.to;
        ASSERT_EQ(t.c->CopyRect(t.c, &from, &to), 0u);
        std::string seen;
        // One digit per column, which works because the canvas is 10 wide.
        for (int x = 0; x < 10; ++x)
            seen += char('0' + t.ColumnAt(x, 1));
        EXPECT_EQ(seen, k.columns);
        EXPECT_EQ(t.ColumnAt(9, 5), 9) << "outside the copy";
    }
}

// An on-screen source is accepted with status 0 but changes nothing, so column 3 keeps its own
// colour. A bitmap canvas and a null source are refused with different errors.
TEST(ShapesCopy, OnlyOffscreenSourcesAreCopied) {
    LayerCanvas target(10, 4);
    testutil::Fonts fonts;
    auto* onscreen = new DCanvasQuartz;
    DRect r{0, 0, 10, 4};
    ASSERT_EQ(onscreen->InitAsOnscreenCanvas(r, fonts.manager), 0u);
    DPoint to{0, 0};
    EXPECT_EQ(target.c->CopyRect(onscreen, &r, &to), 0u);
    EXPECT_EQ(target.ColumnAt(3, 1), 3);
    EXPECT_EQ(onscreen->ReleaseCanvas(), 0u);

    testutil::Bitmap bitmap(10, 4, fonts.manager);
    EXPECT_EQ(target.c->CopyRect(bitmap.canvas, &r, &to), kErrCanvasNotImplemented);
    EXPECT_EQ(target.c->CopyRect(nullptr, &r, &to), kErrBadArgument);
}

// The valid `r` and `p` fill the other pointer arguments, so in those calls the null is what must
// cause the error.
TEST(ShapesNull, CheckedArguments) {
    Canvas t(4, 4);
    DRect r{0, 0, 2, 2};
    DPoint p{1, 1};
    EXPECT_EQ(t.c->DrawLine(nullptr, &p), kErrBadArgument);
    EXPECT_EQ(t.c->DrawPolyLine(3, nullptr), kErrBadArgument);
    EXPECT_EQ(t.c->FillPolygon(3, nullptr, kFillWinding), kErrBadArgument);
    EXPECT_EQ(t.c->DrawRect(nullptr, 0), kErrBadArgument);
    EXPECT_EQ(t.c->DrawCubicBezierCurve(&p, &p, nullptr, &p), kErrBadArgument);
    EXPECT_EQ(t.c->DrawEllipse(nullptr), kErrBadArgument);
    EXPECT_EQ(t.c->DrawArc(&r, &p, nullptr), kErrBadArgument);
    EXPECT_EQ(t.c->FillChord(nullptr, &p, &p), kErrBadArgument);
    EXPECT_EQ(t.c->DrawPie(nullptr, 0.0, 1.0), kErrBadArgument);
    EXPECT_EQ(t.c->GetBrush(nullptr, nullptr), kErrBadArgument);
}

} // namespace

} // namespace test_shapes
