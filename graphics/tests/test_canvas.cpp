// The canvas object: defaults, state stack, clipping, colours, sizes and bitmap buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "canvas-fixture.h"
#include "core/stream-pointer.h"
#include "core/vfile.h"
#include "graphics/picture.h"
#include "platform/context.h"
#include "platform/draw-image.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/pixels.h"
#include "testsupport/scoped-dir.h"

namespace test_canvas {

using testutil::Bitmap;
using testutil::Fonts;
using testutil::Spec;
using testutil::Text;

namespace {

// Colours as 0xRRGGBB with the top byte zero, the form that At and CountColour are compared
// against in these tests. White is the untouched background of a new bitmap.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

/// Fills the whole canvas through its context with the context's current fill colour, as far
/// as the context's clip lets it.
void FillThroughContext(Bitmap& b) {
    // Goes to the platform context directly instead of calling the canvas's own FillRect, so a
    // test sees the colour and clip that really reached the context, not just the values the
    // canvas reports from its getters.
    pf::FillRect(b.canvas->GetContext(), 0, 0, b.width, b.height);
}

int CountColour(Bitmap& b, uint32_t colour) {
    return testsupport::CountColour(b.View(), colour);
}

TEST(Canvas, NewCanvasDefaults) {
    Fonts fonts;
    Bitmap b(20, 10, fonts.manager);
    DCanvasQuartz* c = b.canvas;
    DRatio ratio{};
    EXPECT_EQ(c->GetScaling(&ratio), 0u);
    EXPECT_EQ(ratio.numerator, 1);
    EXPECT_EQ(ratio.denominator, 1);
    // The out-variables from here on mostly start at values that differ from the expected default
    // (7, kAnchorBottom, nines, kCanvasOnscreen). A getter that returned 0 without writing
    // anything would therefore fail the check that follows it.
    short rotation = 7;
    EXPECT_EQ(c->GetRotation(&rotation), 0u);
    EXPECT_EQ(rotation, 0);
    CanvasTextAnchorPoint anchor = kAnchorBottom;
    EXPECT_EQ(c->GetTextAnchorPoint(&anchor), 0u);
    EXPECT_EQ(anchor, kAnchorTop);
    DRGBValue fg{9, 9, 9, 9}, bg{9, 9, 9, 9};
    EXPECT_EQ(c->GetForegroundColor(&fg), 0u);
    EXPECT_EQ(c->GetBackgroundColor(&bg), 0u);
    // OR-ing the three channels gives 0 just when each of them is 0, so one comparison proves
    // black. The first member of DRGBValue is left out of the check.
    EXPECT_EQ(fg.red | fg.green | fg.blue, 0);
    EXPECT_EQ(bg.red | bg.green | bg.blue, 0);
    unsigned short pen = 0, brush = 0, hatch = 9;
    unsigned w = 0, h = 0;
    EXPECT_EQ(c->GetPen(&pen, &w, &h), 0u);
    EXPECT_EQ(c->GetBrush(&brush, &hatch), 0u);
    EXPECT_EQ(pen, 1);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(brush, 1);
    CanvasType type = kCanvasOnscreen;
    EXPECT_EQ(c->GetCanvasType(&type), 0u);
    EXPECT_EQ(type, kCanvasOffscreen);
    // With no clip set, the clip rectangle reads back as the whole canvas, 20 by 10, and not as an
    // empty one.
    DRect clip{};
    EXPECT_EQ(c->GetClipRect(&clip), 0u);
    EXPECT_EQ(clip.width, 20);
    EXPECT_EQ(clip.height, 10);
}

TEST(Canvas, ScalingIsStoredAsGiven) {
    Fonts fonts;
    Bitmap b(4, 4, fonts.manager);
    // The ratios include one below 1, one above 1 and one with a zero numerator. The setter
    // accepts all three, and both parts come back unreduced and unadjusted.
    for (DRatio r : {DRatio{1, 2}, DRatio{3, 1}, DRatio{0, 5}}) {
        ASSERT_EQ(b.canvas->SetScaling(r), 0u);
        DRatio back{};
        EXPECT_EQ(b.canvas->GetScaling(&back), 0u);
        EXPECT_EQ(back.numerator, r.numerator);
        EXPECT_EQ(back.denominator, r.denominator);
    }
}

TEST(Canvas, NewClipReplacesThePreviousOne) {
    Fonts fonts;
    Bitmap b(40, 40, fonts.manager);
    // The two rectangles do not overlap, which separates replacing from intersecting: an
    // intersection would be empty and paint 0 pixels, while a replacement paints the whole second
    // one, 10 x 10 = 100.
    DRect a{0, 0, 10, 10}, outside{20, 20, 10, 10};
    ASSERT_EQ(b.canvas->SetClipRect(&a), 0u);
    ASSERT_EQ(b.canvas->SetClipRect(&outside), 0u);
    // The members of DRGBValue run: a leading byte that is 0 here, then red, green, blue. The 255
    // in second place is therefore red.
    DRGBValue red{0, 255, 0, 0};
    EXPECT_EQ(b.canvas->SetForegroundColor(&red), 0u);
    FillThroughContext(b);
    EXPECT_EQ(CountColour(b, kRed), 100);
    EXPECT_EQ(b.At(25, 25), kRed);
    EXPECT_EQ(b.At(5, 5), kWhite);
    // The clip covers x from 20 up to but not including 30, so x = 31 lies to its right and must
    // still be white.
    EXPECT_EQ(b.At(31, 25), kWhite);
}

TEST(Canvas, ClippingHoldsForText) {
    Fonts fonts;
    Bitmap b(120, 40, fonts.manager);
    VString arial = Text("Arial");
    bool exact = false;
    ASSERT_EQ(b.canvas->SetFont(Spec(&arial, 24), &exact), 0u);
    // The clip is as tall as the canvas, so just its right edge at x = 30 can cut the text. Six
    // capital Ms at size 24 are far wider than 30 pixels, so the ink has to run into that edge.
    DRect left{0, 0, 30, 40};
    ASSERT_EQ(b.canvas->SetClipRect(&left), 0u);
    VString text = Text("MMMMMM");
    DPoint at{2, 4};
    ASSERT_EQ(b.canvas->DrawCharsAt(&text, 0, 6, &at), 0u);
    testutil::Ink ink = testutil::FindInk(b);
    ASSERT_TRUE(ink.any);
    EXPECT_LE(ink.right, 30);
    // The lower bound matters as much as the upper one: without it, text that was dropped after
    // the first glyph, instead of being cut at the clip, would pass.
    EXPECT_GE(ink.right, 28);
}

// A metafile can place text at any coordinate: a start at the edge of the integer range
// draws nothing visible and must not overflow while the glyph positions are summed.
TEST(Canvas, TextAtTheEdgeOfTheCoordinateRangeIsHarmless) {
    Fonts fonts;
    Bitmap b(40, 40, fonts.manager);
    VString arial = Text("Arial");
    bool exact = false;
    ASSERT_EQ(b.canvas->SetFont(Spec(&arial, 24), &exact), 0u);
    VString text = Text("MMMM");
    // The points try each end of the range. INT32_MAX - 5 leaves room for 5 more units in x, less
    // than one M at this size, so the position after the first glyph no longer fits in 32 bits.
    // The call still has to report success.
    for (DPoint at : {DPoint{0, INT32_MAX}, DPoint{INT32_MAX - 5, 0}, DPoint{0, INT32_MIN},
                      DPoint{INT32_MIN, INT32_MIN}}) {
        EXPECT_EQ(b.canvas->DrawCharsAt(&text, 0, 4, &at), 0u);
    }
    EXPECT_FALSE(testutil::FindInk(b).any);
}

TEST(Canvas, PopStateRestoresColourClipAndFontOnTheContextToo) {
    Fonts fonts;
    Bitmap b(40, 40, fonts.manager);
    DRGBValue blue{0, 0, 0, 255}, red{0, 255, 0, 0};
    VString times = Text("Times New Roman"), courier = Text("Courier New");
    bool exact = false;
    ASSERT_EQ(b.canvas->SetFont(Spec(&times, 12), &exact), 0u);
    ASSERT_EQ(b.canvas->SetForegroundColor(&blue), 0u);
    // Saves Times New Roman at 12, blue and the unrestricted clip. All three are changed below, so
    // each one that PopState fails to bring back shows up in its own check.
    ASSERT_EQ(b.canvas->PushState(), 0u);

    DRect small{0, 0, 5, 5};
    ASSERT_EQ(b.canvas->SetForegroundColor(&red), 0u);
    ASSERT_EQ(b.canvas->SetClipRect(&small), 0u);
    ASSERT_EQ(b.canvas->SetFont(Spec(&courier, 30, true), &exact), 0u);
    ASSERT_EQ(b.canvas->PopState(), 0u);

    DRGBValue fg{};
    EXPECT_EQ(b.canvas->GetForegroundColor(&fg), 0u);
    EXPECT_EQ(fg.blue, 255);
    EXPECT_EQ(fg.red, 0);
    // One fill checks two things on the context. If the 5 x 5 clip were still in force, at most 25
    // pixels would be blue; if the fill colour were still red, none would be. Only when both are
    // restored are all 1600 blue.
    FillThroughContext(b);
    EXPECT_EQ(CountColour(b, kBlue), 40 * 40);

    // The family name is written back through the pointer given to Spec, so this string has to
    // outlive props. The size starts at 0 and is filled in by the call. The three metrics that are
    // not wanted are passed as null.
    VString name;
    DFontSpec props = Spec(&name, 0);
    unsigned short ascent = 0;
    ASSERT_EQ(b.canvas->GetCurrentFontProperties(&props, &ascent, nullptr, nullptr, nullptr), 0u);
    EXPECT_TRUE(name.IsEqual(Text("Times New Roman"), true));
    EXPECT_EQ(props.size, 12u);
    EXPECT_FALSE(props.bold);
    // The product is 10.692, and rounding up gives 11. The 30-point Courier set before the pop
    // would give a much larger ascent.
    EXPECT_EQ(ascent, 11); // Liberation Serif: ceil(8.91 x 1.2)
}

TEST(Canvas, PopWithNothingSavedFailsAndKeepsTheState) {
    Fonts fonts;
    Bitmap b(8, 8, fonts.manager);
    DRGBValue red{0, 255, 0, 0};
    EXPECT_EQ(b.canvas->SetForegroundColor(&red), 0u);
    // Popping an empty stack returns an error code and leaves the current state alone: the red set
    // one line earlier is still the foreground afterwards.
    EXPECT_EQ(b.canvas->PopState(), 0x07370007u);
    DRGBValue fg{};
    EXPECT_EQ(b.canvas->GetForegroundColor(&fg), 0u);
    EXPECT_EQ(fg.red, 255);
}

TEST(Canvas, NestedStatesUnwindInOrder) {
    Fonts fonts;
    Bitmap b(8, 8, fonts.manager);
    // Each colour is set before its push, so the stack holds red values 1, 2, 3 with 3 on top, and
    // the current state is also 3 when the loop ends.
    for (uint8_t v = 1; v <= 3; ++v) {
        DRGBValue c{0, v, 0, 0};
        EXPECT_EQ(b.canvas->SetForegroundColor(&c), 0u);
        ASSERT_EQ(b.canvas->PushState(), 0u);
    }
    // Pops give back 3, then 2, then 1. The condition has to be v >= 1: v is an unsigned byte, so
    // a test for v >= 0 would hold forever, with 0 wrapping round to 255.
    for (uint8_t v = 3; v >= 1; --v) {
        ASSERT_EQ(b.canvas->PopState(), 0u);
        DRGBValue fg{};
        EXPECT_EQ(b.canvas->GetForegroundColor(&fg), 0u);
        EXPECT_EQ(fg.red, v);
    }
    // Three pushes and three pops balance, so a fourth pop finds nothing saved and fails in the
    // same way as on a new canvas.
    EXPECT_EQ(b.canvas->PopState(), 0x07370007u);
}

TEST(Canvas, OnscreenCanvasDrawsOnlyDuringAPaint) {
    Fonts fonts;
    // The canvas is created with new but has no matching delete in the test. It is given up
    // through ReleaseCanvas, which is the last call made on it.
    auto* canvas = new DCanvasQuartz;
    ASSERT_EQ(canvas->InitAsOnscreenCanvas({0, 0, 60, 30}, fonts.manager), 0u);
    VString arial = Text("Arial");
    bool exact = false;
    ASSERT_EQ(canvas->SetFont(Spec(&arial, 20), &exact), 0u);
    DPoint at{5, 2};
    EXPECT_EQ(canvas->DrawUCharAt('H', &at), 0u); // no paint in progress: nothing to draw on

    // An opaque white sheet of 60 x 30 32-bit words, 240 bytes to a row. The context draws
    // straight into this vector, so the vector must live, and must not be resized, until the
    // context is released.
    std::vector<uint32_t> pixels(60 * 30, 0xFFFFFFFF);
    pf::Context* ctx = pf::CreateBitmapContext(pixels.data(), 60, 30, 60 * 4);
    // Pushing a current context is what counts as a paint in progress. The canvas is not told
    // about it by any call of its own; the same DrawUCharAt that drew nothing above now finds this
    // context.
    pf::PushCurrentContext(ctx);
    EXPECT_EQ(canvas->DrawUCharAt('H', &at), 0u);
    pf::PopCurrentContext();
    // The context is flushed before it is released and the pixels are counted after both, so
    // drawing that was still pending has reached the vector by then.
    pf::FlushContext(ctx);
    pf::ReleaseContext(ctx);
    // Counts pixels whose lowest byte, blue, is below half. The letter is drawn in the default
    // black on white, so that one channel is enough, and the paler smoothed edges of the strokes
    // are not counted.
    int inked = 0;
    for (uint32_t p : pixels)
        inked += (p & 0xFF) < 128;
    EXPECT_GT(inked, 20);

    pf::Layer* layer = nullptr;
    // An onscreen canvas has no layer to hand out, so the request fails with an error code instead
    // of succeeding with a null layer.
    EXPECT_EQ(canvas->GetOffscreenLayer(&layer), 0x07371EFFu);
    EXPECT_EQ(canvas->ReleaseCanvas(), 0u);
}

TEST(Canvas, OffscreenCanvasOwnsALayerOfItsSize) {
    Fonts fonts;
    auto* canvas = new DCanvasQuartz;
    // A null layer asks the canvas to make its own, with the size taken from the rectangle.
    ASSERT_EQ(canvas->InitAsOffscreenCanvas(nullptr, {0, 0, 64, 32}, fonts.manager), 0u);
    pf::Layer* layer = nullptr;
    ASSERT_EQ(canvas->GetOffscreenLayer(&layer), 0u);
    int w = 0, h = 0;
    pf::GetLayerSize(layer, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // The caller owns a reference to the layer it got from GetOffscreenLayer and has to release
    // it. The canvas keeps its own and is released separately at the end.
    pf::ReleaseLayer(layer);

    // A canvas over a layer that the caller hands it takes the layer's size.
    pf::Layer* given = pf::CreateLayer(30, 20);
    auto* other = new DCanvasQuartz;
    // The rectangle starts at (5, 5), but the canvas does not keep that origin: GetCanvasSize
    // reports x as 0 below.
    ASSERT_EQ(other->InitAsOffscreenCanvas(given, {5, 5, 30, 20}, fonts.manager), 0u);
    // The test gives up its reference as soon as the canvas is set up. The canvas therefore has to
    // hold one of its own, or the calls below would work on a released layer.
    pf::ReleaseLayer(given);
    DRect size{};
    EXPECT_EQ(other->GetCanvasSize(&size), 0u);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.width, 30);
    EXPECT_EQ(size.height, 20);
    EXPECT_EQ(other->ReleaseCanvas(), 0u);
    EXPECT_EQ(canvas->ReleaseCanvas(), 0u);
}

TEST(Canvas, SetCanvasSizeKeepsTheCurrentStateAndDropsSavedOnes) {
    Fonts fonts;
    auto* canvas = new DCanvasQuartz;
    ASSERT_EQ(canvas->InitAsOffscreenCanvas(nullptr, {0, 0, 16, 16}, fonts.manager), 0u);
    DRGBValue red{0, 255, 0, 0};
    // Both saves are made while the foreground is still the default, and red is set afterwards, in
    // the current state alone. Resizing must keep red and forget the two saves.
    EXPECT_EQ(canvas->PushState(), 0u);
    EXPECT_EQ(canvas->PushState(), 0u);
    EXPECT_EQ(canvas->SetForegroundColor(&red), 0u);
    DRect bigger{0, 0, 50, 40};
    ASSERT_EQ(canvas->SetCanvasSize(&bigger), 0u);
    DRGBValue fg{};
    EXPECT_EQ(canvas->GetForegroundColor(&fg), 0u);
    EXPECT_EQ(fg.red, 255);
    // Had either save survived the resize, this pop would return 0. The error shows that the stack
    // is empty, so code that resizes between a push and its pop cannot rely on the pop.
    EXPECT_EQ(canvas->PopState(), 0x07370007u);
    DRect size{};
    EXPECT_EQ(canvas->GetCanvasSize(&size), 0u);
    EXPECT_EQ(size.width, 50);
    EXPECT_EQ(size.height, 40);
    EXPECT_EQ(canvas->ReleaseCanvas(), 0u);
}

TEST(Canvas, OperationsThisPlatformLacks) {
    Fonts fonts;
    Bitmap b(4, 4, fonts.manager);
    DCanvasQuartz* c = b.canvas;
    DPoint p{0, 0};
    DRGBValue v{};
    short depth = 0;
    unsigned n = 0;
    // These calls answer with this code whatever they are given: the cache functions get null and
    // the pixel functions get valid pointers, and the result is the same.
    const ResultCode kNo = 0x07371EFE;
    EXPECT_EQ(c->SaveToCache(nullptr), kNo);
    EXPECT_EQ(c->LoadFromCache(nullptr), kNo);
    EXPECT_EQ(c->GetBitDepth(&depth), kNo);
    EXPECT_EQ(c->GetPixel(&p, &v), kNo);
    EXPECT_EQ(c->GetPixel(0, 0, &v), kNo);
    EXPECT_EQ(c->DrawPixel(&p), kNo);
    EXPECT_EQ(c->DrawPixel(0, 0), kNo);
    EXPECT_EQ(c->GetHorizontalScanLine(0, 0, &n, &v), kNo);
    EXPECT_EQ(c->SetHorizontalScanLine(0, 0, 1, &v), kNo);
    EXPECT_EQ(c->NativeDrawUChar('a', &p), kNo);
    EXPECT_EQ(c->NativeGetUCharPixWidth('a', &n), kNo);
    EXPECT_EQ(c->SetUseGlyphCache(true), kNo);
    // CopyRect does not belong with the calls above: it exists here and looks at its arguments, so
    // null rectangle and point pointers give a bad-argument code and not kNo.
    EXPECT_EQ(c->CopyRect(c, nullptr, nullptr), kErrBadArgument);
}

// --- Bitmap buffers ----------------------------------------------------------------------------

TEST(BitmapCanvas, BufferSizesByDepth) {
    Fonts fonts;
    // The row size is the width times the bytes per pixel: 100 x 4 = 400 at 32 bits and 100 x 2 =
    // 200 at 16 bits, with no padding at this width.
    struct Case {
        DCanvasQuartzBitmap::BitDepth depth;
        unsigned rowBytes;
    } cases[] = {{DCanvasQuartzBitmap::kDepth32, 400}, {DCanvasQuartzBitmap::kDepth16, 200}};
    for (const Case& c : cases) {
        Bitmap b(100, 50, fonts.manager, c.depth);
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        ASSERT_EQ(b.canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        EXPECT_NE(pixels, nullptr);
        EXPECT_EQ(rowBytes, c.rowBytes);
    }
}

TEST(BitmapCanvas, ThirtyTwoBitLayout) {
    Fonts fonts;
    Bitmap b(100, 50, fonts.manager);
    pf::Context* ctx = b.canvas->GetContext();
    // One red pixel in the top-left corner and a green line along the bottom settle both the byte
    // order and the row order of the buffer.
    pf::SetFillColor(ctx, 1, 0, 0, 1);
    pf::FillRect(ctx, 0, 0, 1, 1);
    pf::SetFillColor(ctx, 0, 1, 0, 1);
    pf::FillRect(ctx, 0, 49, 100, 1); // bottom row of the canvas
    uint8_t* bytes = nullptr;
    unsigned rowBytes = 0;
    EXPECT_EQ(b.canvas->GetCanvasData(reinterpret_cast<void**>(&bytes), &rowBytes), 0u);
    // The first bytes in memory belong to the top-left pixel and come blue first, which is how a
    // 0xRRGGBB word lies in little-endian memory.
    EXPECT_EQ(bytes[0], 0x00); // blue
    EXPECT_EQ(bytes[1], 0x00); // green
    EXPECT_EQ(bytes[2], 0xFF); // red
    // Rows are stored top down, so row 49 of 50 starts 49 x rowBytes after the first. A bottom-up
    // buffer would have the green line at offset 0 instead.
    const uint8_t* last = bytes + 49 * rowBytes;
    EXPECT_EQ(last[0], 0x00);
    EXPECT_EQ(last[1], 0xFF);
    EXPECT_EQ(last[2], 0x00);
    EXPECT_EQ(bytes[48 * rowBytes + 1], 0xFF); // the row above stays white
}

TEST(BitmapCanvas, SixteenBitLayout) {
    Fonts fonts;
    Bitmap b(10, 4, fonts.manager, DCanvasQuartzBitmap::kDepth16);
    pf::Context* ctx = b.canvas->GetContext();
    // Each case paints one pixel in column x of the last row and names the word expected there.
    // Five bits go to each channel: red is 31 << 10 = 0x7C00, green 31 << 5 = 0x03E0, blue 31 =
    // 0x001F.
    struct Case {
        double r, g, b;
        int x;
        uint16_t word;
    } cases[] = {
        {1, 0, 0, 0, 0x7C00}, {0, 1, 0, 1, 0x03E0}, {0, 0, 1, 2, 0x001F}, {0, 0, 0, 3, 0x0000}};
    for (const Case& c : cases) {
        pf::SetFillColor(ctx, c.r, c.g, c.b, 1);
        pf::FillRect(ctx, c.x, 3, 1, 1);
    }
    uint8_t* bytes = nullptr;
    unsigned rowBytes = 0;
    EXPECT_EQ(b.canvas->GetCanvasData(reinterpret_cast<void**>(&bytes), &rowBytes), 0u);
    for (const Case& c : cases) {
        // Row 3 starts after three full rows, and each pixel takes 2 bytes. For red the bytes are
        // 00 7C, which the next line joins to 0x7C00.
        const uint8_t* p = bytes + 3 * rowBytes + 2 * c.x;
        EXPECT_EQ(uint16_t(p[0] | (p[1] << 8)), c.word) << c.x; // little-endian words
    }
    // White fills all fifteen colour bits and leaves the top bit clear, hence 0x7FFF and not
    // 0xFFFF.
    EXPECT_EQ(uint16_t(bytes[0] | (bytes[1] << 8)), 0x7FFF); // white, top-left
}

/// A bitmap whose pixel (x, y) is coloured after its cell: red 10 + 20x, green 10 + 20y.
struct Cells : Bitmap {
    // Width and height must stay at 12 or below for the colours to fit a byte: column 12 gives 10
    // + 240 = 250, and column 13 would wrap. The checks inside are EXPECT because ASSERT returns
    // from the function, which a constructor does not allow.
    Cells(int w, int h, DFontManagerQuartz* fonts,
          DCanvasQuartzBitmap::BitDepth depth = DCanvasQuartzBitmap::kDepth32)
        : Bitmap(w, h, fonts, depth) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                DRGBValue v{0, uint8_t(10 + 20 * x), uint8_t(10 + 20 * y), 0};
                EXPECT_EQ(canvas->SetForegroundColor(&v), 0u);
                DRect cell{x, y, 1, 1};
                EXPECT_EQ(canvas->FillRect(&cell, 0), 0u);
            }
    }
    /// "xy" of the cell a pixel shows ("--" for anything else), read through the drawing
    /// buffer, so that 16-bit canvases read the same.
    std::string CellAt(int x, int y) {
        // Turns a colour back into its cell. Cell (2, 1) was painted red 50, green 30, so (50 -
        // 10) / 20 = 2 and (30 - 10) / 20 = 1 give "21". White gives 245, which 20 does not
        // divide, hence "--". One character per coordinate is enough up to cell 9.
        int rowBytes = 0;
        const auto* p = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
        const uint32_t v = *reinterpret_cast<const uint32_t*>(p + y * rowBytes + 4 * x);
        const int r = int((v >> 16) & 0xFF), g = int((v >> 8) & 0xFF);
        if ((r - 10) % 20 || (g - 10) % 20 || r < 10 || g < 10)
            return "--";
        return std::string(1, char('0' + (r - 10) / 20)) + char('0' + (g - 10) / 20);
    }
    // Joins the cells of a row with single spaces and none at the end, so the result compares
    // directly with the strings in the case tables.
    std::string Row(int y) {
        std::string out;
        for (int x = 0; x < width; ++x)
            out += CellAt(x, y) + (x + 1 < width ? " " : "");
        return out;
    }
};

TEST(BitmapCanvas, CopyWithinOneCanvasMovesLikeMemmove) {
    Fonts fonts;
    // In the first case columns 0 to 3 move to 2 to 5, so row 1 ends in 01 11 21 31. A plain
    // left-to-right copy would reread cells it had already overwritten and end in 01 11 01 11. The
    // clipped case starts at column -2: its columns 0 and 1 would land on 5 and 6, and only 5
    // exists.
    struct Case {
        const char* what;
        DRect from;
        DPoint to;
        int row;          // the row checked
        const char* seen; // its cells afterwards
    } cases[] = {
        {"right, overlapping", {0, 0, 4, 3}, {2, 0}, 1, "01 11 01 11 21 31"},
        {"left, overlapping", {2, 0, 4, 3}, {0, 0}, 1, "21 31 41 51 41 51"},
        {"down, overlapping: rows read before they are written",
         {0, 0, 6, 3},
         {0, 1},
         2,
         "01 11 21 31 41 51"},
        {"up, overlapping", {0, 1, 6, 3}, {0, 0}, 0, "01 11 21 31 41 51"},
        {"down and right", {0, 0, 3, 3}, {1, 1}, 3, "03 02 12 22 43 53"},
        {"source partly left of the canvas: clipped with its destination",
         {-2, 0, 4, 3},
         {3, 0},
         1,
         "01 11 21 31 41 01"},
        {"destination past the right edge", {0, 0, 4, 3}, {4, 0}, 1, "01 11 21 31 01 11"},
        {"destination above the top", {0, 2, 2, 3}, {0, -1}, 0, "03 13 20 30 40 50"},
        {"nothing inside", {0, 0, 2, 2}, {6, 0}, 0, "00 10 20 30 40 50"},
        {"empty", {0, 0, 0, 3}, {2, 0}, 0, "00 10 20 30 40 50"},
    };
    for (const auto depth : {DCanvasQuartzBitmap::kDepth32, DCanvasQuartzBitmap::kDepth16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (depth ? " (16 bits)" : ""));
            // Each case needs a freshly painted canvas, because a copy changes the cells that the
            // next case would read.
            Cells b(6, 5, fonts.manager, depth);
            DRect from = c.from;
            DPoint to = c.to;
            ASSERT_EQ(b.canvas->CopyRect(b.canvas, &from, &to), 0u);
            EXPECT_EQ(b.Row(c.row), c.seen);
            EXPECT_EQ(b.CellAt(5, 4), "54") << "outside every copy";
        }
    }
    // A hostile rectangle is clipped, not followed.
    Cells b(6, 5, fonts.manager);
    // The source's right edge is -0x7FFFFFFF + 0x7FFFFFFF = 0, so it covers no pixel of the
    // canvas. Destination plus width does not fit in 32 bits, so the clipping arithmetic has to
    // cope with that. The call succeeds and changes nothing.
    DRect huge{-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    DPoint at{0x7FFFFFF0, 0x7FFFFFF0};
    EXPECT_EQ(b.canvas->CopyRect(b.canvas, &huge, &at), 0u);
    EXPECT_EQ(b.Row(0), "00 10 20 30 40 50");
}

TEST(BitmapCanvas, CopyFromAnotherCanvas) {
    Fonts fonts;
    Cells source(6, 5, fonts.manager);
    Bitmap target(4, 4, fonts.manager);
    // Asks for columns 3 to 6 and rows 2 to 5 of a 6 x 5 source. What exists is 3 x 3 cells, which
    // land on columns and rows 1 to 3 of the target.
    DRect from{3, 2, 4, 4};
    DPoint to{1, 1};
    ASSERT_EQ(target.canvas->CopyRect(source.canvas, &from, &to), 0u);
    // Source columns 3..5 and rows 2..4 exist; the rest of the target stays white.
    EXPECT_EQ(target.At(0, 0), 0xFFFFFFu);
    // Target (1, 1) holds source cell (3, 2): red 10 + 60 = 70, green 10 + 40 = 50. Target (3, 3)
    // holds cell (5, 4): red 110, green 90.
    EXPECT_EQ(target.At(1, 1), (70u << 16) | (50u << 8));
    EXPECT_EQ(target.At(3, 3), (110u << 16) | (90u << 8));
    // What was copied shows in the drawing afterwards too: drawing goes on over it.
    DRGBValue black{0, 0, 0, 0};
    ASSERT_EQ(target.canvas->SetForegroundColor(&black), 0u);
    // The dot lies in column 0, outside the copied area. After it is drawn, the copied pixel at
    // (3, 3) is read again to show that later drawing does not bring back what was there before
    // the copy.
    DRect dot{0, 3, 1, 1};
    ASSERT_EQ(target.canvas->FillRect(&dot, 0), 0u);
    EXPECT_EQ(target.At(0, 3), 0u);
    EXPECT_EQ(target.At(3, 3), (110u << 16) | (90u << 8));

    // A canvas whose pixels cannot be read is not a source.
    auto* layer = new DCanvasQuartz;
    ASSERT_EQ(layer->InitAsOffscreenCanvas(nullptr, {0, 0, 4, 4}, fonts.manager), 0u);
    EXPECT_EQ(target.canvas->CopyRect(layer, &from, &to), kErrCanvasNotImplemented);
    EXPECT_EQ(layer->ReleaseCanvas(), 0u);
    // Source and destination point are both required; leaving out either one is a bad argument.
    EXPECT_EQ(target.canvas->CopyRect(nullptr, &from, &to), kErrBadArgument);
    EXPECT_EQ(target.canvas->CopyRect(source.canvas, &from, nullptr), kErrBadArgument);
}

TEST(BitmapCanvas, ZeroOrHugeSizesAreRefused) {
    Fonts fonts;
    Bitmap b(10, 10, fonts.manager);
    // The sizes are a zero width, a negative height and one whose 100000 x 100000 x 4 =
    // 40,000,000,000 bytes do not fit in 32 bits. All are refused with the same code, and the
    // canvas can still be resized afterwards.
    for (DRect r : {DRect{0, 0, 0, 10}, DRect{0, 0, 10, -1}, DRect{0, 0, 100000, 100000}})
        EXPECT_EQ(b.canvas->SetCanvasSize(&r), 0x07371E01u);
    DRect ok{0, 0, 30, 20};
    EXPECT_EQ(b.canvas->SetCanvasSize(&ok), 0u);
    unsigned rowBytes = 0;
    // The pixel pointer may be null when just the row size is wanted. 30 pixels x 4 bytes = 120
    // shows that the accepted size took effect.
    EXPECT_EQ(b.canvas->GetCanvasData(nullptr, &rowBytes), 0u);
    EXPECT_EQ(rowBytes, 120u);
}

// The stream callbacks through which image decoders read pictures.
struct ProviderProbe : DCanvasQuartz {
    // Deriving from DCanvasQuartz lets these wrappers call its static stream callbacks by name.
    // The wrappers are static as well, so the tests need a stream but no canvas.
    static int64_t Skip(IZuvStream* s, int64_t n) {
        return ImageDataProviderSkipForwardBytes(s, n);
    }
    static size_t Get(IZuvStream* s, void* buf, size_t n) {
        return ImageDataProviderGetBytes(s, buf, n);
    }
    static void Rewind(IZuvStream* s) { ImageDataProviderRewind(s); }
};

TEST(ImageProvider, SkipStopsAtTheEnd) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    // The stream has 1000 bytes, so a skip of 1000 from 700 moves 300. A skip of 1 << 32 would
    // become 0 if cut to 32 bits, but has to reach the end instead. A negative skip moves nothing;
    // it does not go backwards.
    struct Case {
        unsigned position;
        int64_t skip;
        int64_t skipped;
    } cases[] = {
        {700, 1000, 300}, {0, 10, 10}, {0, int64_t(1) << 32, 1000}, {1000, 5, 0}, {10, -4, 0}};
    for (const Case& c : cases) {
        DPointerStream stream;
        EXPECT_EQ(stream.Init(data.data(), unsigned(data.size())), 0u);
        EXPECT_EQ(stream.Seek(c.position, IZuvStream::kFromStart), 0u);
        EXPECT_EQ(ProviderProbe::Skip(&stream, c.skip), c.skipped) << c.position << "+" << c.skip;
        unsigned at = 0;
        EXPECT_EQ(stream.Tell(&at), 0u);
        // The stream must have advanced by exactly the number reported. A decoder that trusts the
        // return value would otherwise lose its place.
        EXPECT_EQ(at, c.position + unsigned(c.skipped));
    }
    DPointerStream stream;
    EXPECT_EQ(stream.Init(data.data(), unsigned(data.size())), 0u);
    uint8_t buf[8] = {};
    // Two bytes remain after 998, so a request for 8 is answered with 2 and no error. Byte 999
    // holds 999 mod 256 = 231.
    EXPECT_EQ(stream.Seek(998, IZuvStream::kFromStart), 0u);
    EXPECT_EQ(ProviderProbe::Get(&stream, buf, sizeof buf), 2u);
    EXPECT_EQ(buf[1], uint8_t(999));
    // After the rewind the next three bytes are 0, 1, 2, so reading has started over from the
    // beginning, even though the end had been reached.
    ProviderProbe::Rewind(&stream);
    EXPECT_EQ(ProviderProbe::Get(&stream, buf, 3), 3u);
    EXPECT_EQ(buf[2], 2);
}

// --- Clearing, PNG output, pictures drawn from rows -------------------------------------------

/// Decodes a PNG held in memory through the platform's file decoder.
std::vector<uint32_t> DecodePng(const std::vector<uint8_t>& png, int* width, int* height) {
    // The decoder takes a path, so the bytes go through a temporary file that has to exist until
    // the image is loaded. If loading fails, width and height are left untouched and the result is
    // empty; callers therefore start both at 0.
    testsupport::ScopedDir dir;
    testsupport::WriteAll(dir / "x.png", png);
    std::vector<uint32_t> out;
    pf::Image* image = pf::CreateImageFromFile((dir / "x.png").c_str());
    if (image == nullptr)
        return out;
    pf::GetImageSize(image, width, height);
    std::vector<uint8_t> rgba(size_t(*width) * *height * 4);
    // Alpha, the fourth byte of each pixel, is dropped and the rest packed as 0xRRGGBB. If the
    // pixels cannot be copied the result stays empty although the size is set, so the pixel count
    // needs a check of its own.
    if (pf::CopyImageRGBA(image, rgba.data()))
        for (size_t i = 0; i < rgba.size(); i += 4)
            out.push_back(testsupport::Rgb(rgba[i], rgba[i + 1], rgba[i + 2]));
    pf::ReleaseImage(image);
    return out;
}

TEST(CanvasClear, PaintsTheClipOnlyAndKeepsTheColours) {
    Fonts fonts;
    Bitmap b(20, 10, fonts.manager);
    DRGBValue red{0, 255, 0, 0};
    ASSERT_EQ(b.canvas->SetForegroundColor(&red), 0u);
    // The clip spans x from 5 up to but not including 15 over the full height, 10 x 10 = 100
    // pixels. Columns 4 and 15, checked below, are its immediate neighbours on either side.
    DRect clip{5, 0, 10, 10};
    ASSERT_EQ(b.canvas->SetClipRect(&clip), 0u);
    ASSERT_EQ(b.canvas->Clear(DRGBValue{0, 0, 0, 255}), 0u);
    EXPECT_EQ(CountColour(b, kBlue), 100);
    EXPECT_EQ(b.At(4, 5), kWhite);
    EXPECT_EQ(b.At(15, 5), kWhite);
    // Drawing afterwards uses the foreground colour, not the clearing colour.
    DRect r{6, 1, 2, 2};
    ASSERT_EQ(b.canvas->FillRect(&r, 0), 0u);
    EXPECT_EQ(b.At(6, 1), kRed);
}

TEST(CanvasPng, EncodesWhatWasDrawnAtEitherDepth) {
    Fonts fonts;
    // Red and white use only fully lit or fully dark channels, which come through five bits per
    // channel unchanged. One set of expected pixels therefore serves both depths.
    for (auto depth : {DCanvasQuartzBitmap::kDepth32, DCanvasQuartzBitmap::kDepth16}) {
        Bitmap b(7, 5, fonts.manager, depth);
        DRGBValue red{0, 255, 0, 0};
        ASSERT_EQ(b.canvas->SetForegroundColor(&red), 0u);
        DRect r{2, 1, 3, 2};
        ASSERT_EQ(b.canvas->FillRect(&r, 0), 0u);
        std::vector<uint8_t> png;
        ASSERT_EQ(b.canvas->EncodePNG(&png), 0u);
        int w = 0, h = 0;
        std::vector<uint32_t> decoded = DecodePng(png, &w, &h);
        ASSERT_EQ(w, 7);
        ASSERT_EQ(h, 5);
        ASSERT_EQ(decoded.size(), 35u);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // The rectangle {2, 1, 3, 2} covers x 2 to 4 and y 1 to 2. Every pixel is
                // compared, so a shifted, flipped or mirrored image fails too.
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                EXPECT_EQ(decoded[size_t(y) * 7 + x], inside ? kRed : kWhite)
                    << "depth " << depth << " at " << x << "," << y;
            }
    }
}

TEST(CanvasPng, LayerCanvasesEncodeAndOnScreenOnesRefuse) {
    Fonts fonts;
    auto* layered = new DCanvasQuartz;
    ASSERT_EQ(layered->InitAsOffscreenCanvas(nullptr, {0, 0, 9, 4}, fonts.manager), 0u);
    ASSERT_EQ(layered->Clear(DRGBValue{0, 0, 0, 255}), 0u);
    std::vector<uint8_t> png;
    ASSERT_EQ(layered->EncodePNG(&png), 0u);
    int w = 0, h = 0;
    std::vector<uint32_t> decoded = DecodePng(png, &w, &h);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(testsupport::CountColour(testsupport::PixelView(decoded.data(), w, h), kBlue), 36);
    EXPECT_EQ(layered->ReleaseCanvas(), 0u);

    auto* onscreen = new DCanvasQuartz;
    ASSERT_EQ(onscreen->InitAsOnscreenCanvas({0, 0, 9, 4}, fonts.manager), 0u);
    // The vector starts with three bytes in it, so finding it empty afterwards proves that a
    // refused encode clears the output. Old data cannot be mistaken for a picture.
    png.assign(3, 1);
    EXPECT_EQ(onscreen->EncodePNG(&png), kErrCanvasNotOffscreen);
    EXPECT_TRUE(png.empty());
    EXPECT_EQ(onscreen->Clear(DRGBValue{0, 0, 0, 0}), 0u) << "nothing to paint outside a paint";
    EXPECT_EQ(onscreen->ReleaseCanvas(), 0u);
}

TEST(CanvasPng, WritesThroughAFileAndHandsUpItsFailures) {
    Fonts fonts;
    Bitmap b(30, 20, fonts.manager);
    std::vector<uint8_t> expected;
    // The in-memory encoding is the reference: writing through a file has to produce the same
    // bytes.
    ASSERT_EQ(b.canvas->EncodePNG(&expected), 0u);
    testsupport::ScopedDir dir;
    const std::string path = dir / "out.png";
    {
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), 0u);
        ASSERT_EQ(file.Create(), 0u);
        ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
        ASSERT_EQ(b.canvas->WritePNG(&file), 0u);
        // Close is checked like the write itself, since buffered bytes may reach the disk only
        // now.
        ASSERT_EQ(file.Close(), 0u);
    }
    EXPECT_EQ(testsupport::ReadAll(path), expected);

    // A disk that fills up: the file's own code comes back, never success.
    testsupport::FaultyIo io;
    // With 0, the very first write already fails. The declaration order below matters: locals are
    // destroyed in reverse, so the file goes first, then the scope that points at io, and io last.
    io.failWritesAfter = 0;
    testsupport::IoScope scope(&io);
    VFile file;
    ASSERT_EQ(file.Init((dir / "full.png").c_str()), 0u);
    ASSERT_EQ(file.Create(), 0u);
    ASSERT_EQ(file.Open(VFile::kReadWrite), 0u);
    ResultCode rc = b.canvas->WritePNG(&file);
    if (rc == kResultOk) // a buffered file meets the full disk when it is flushed
        rc = file.Close();
    EXPECT_EQ(rc, kErrFileDiskFull);
    EXPECT_EQ(b.canvas->WritePNG(nullptr), kErrBadArgument);
}

TEST(PlatformPng, EveryPixelComesBackWhateverTheTopByteAndRowPadding) {
    // Noise (what deflate cannot shorten), smooth ramps and flat runs (what the row filter
    // shortens), at widths from one pixel, with rows wider than the picture; the top byte of
    // each word is noise too and never reaches the file.
    struct Case {
        // Pattern 0 is noise, 1 a ramp and 2 flat runs of 37 pixels. padWords is the number of
        // extra words after each row. The sizes go from a single pixel to 2000 across, and the
        // 257-wide ramp wraps its red value once.
        int width, height, padWords, pattern;
    } cases[] = {{1, 1, 0, 0}, {3, 2, 1, 0}, {257, 9, 0, 1}, {640, 48, 5, 0}, {2000, 3, 0, 2}};
    // A fixed seed makes every run use the same pixels, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the low 8 bits are shifted out because in a generator of
    // this kind they repeat after very short periods.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Case& c : cases) {
        // The stride counts words here and is multiplied by 4 for the encoder, which wants bytes.
        // The padding words are filled with noise too, so an encoder that took them for pixels
        // would produce a wrong picture.
        const int stride = c.width + c.padWords;
        std::vector<uint32_t> words(size_t(stride) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < stride; ++x) {
                uint32_t rgb = next() & 0xFFFFFF;
                if (c.pattern == 1)
                    rgb = uint32_t(x & 0xFF) << 16 | uint32_t((x + y) & 0xFF) << 8 | uint32_t(y);
                else if (c.pattern == 2)
                    rgb = (x / 37) % 2 ? 0x204080 : 0xFFFFFF;
                words[size_t(y) * stride + x] = (next() << 24) | rgb;
            }
        std::vector<uint8_t> png;
        ASSERT_TRUE(pf::EncodePNG(words.data(), c.width, c.height, stride * 4, &png)) << c.width;
        int w = 0, h = 0;
        const std::vector<uint32_t> decoded = DecodePng(png, &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        ASSERT_EQ(decoded.size(), size_t(c.width) * c.height);
        // Differences are counted and checked once per picture; a broken 640 x 48 case would
        // otherwise report up to 30,720 separate failures.
        size_t differ = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The source is indexed by stride and the decoded picture by width, because the
                // padding is not part of the file.
                const uint32_t p = words[size_t(y) * stride + x];
                differ += decoded[size_t(y) * c.width + x] !=
                          testsupport::Rgb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
            }
        EXPECT_EQ(differ, 0u) << c.width << "x" << c.height;
    }
    std::vector<uint8_t> png(3, 1);
    // Two pixels need 8 bytes per row but the stride says 4, and there is just one word behind the
    // pointer. The refusal has to come before any pixel is read, and it empties the vector.
    const uint32_t one = 0;
    EXPECT_FALSE(pf::EncodePNG(&one, 2, 1, 4, &png)) << "rows shorter than the picture";
    EXPECT_TRUE(png.empty());
    EXPECT_FALSE(pf::EncodePNG(nullptr, 1, 1, 4, &png));
}

TEST(PlatformPng, WritingAFileReportsWhatFails) {
    const uint32_t pixels[4] = {0xFF0000FF, 0x00FF0000, 0x1200FF00, 0xFFFFFFFF};
    testsupport::ScopedDir dir;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(pf::EncodePNG(pixels, 2, 2, 8, &expected));
    ASSERT_TRUE(pf::WritePNG((dir / "out.png").c_str(), pixels, 2, 2, 8));
    EXPECT_EQ(testsupport::ReadAll(dir / "out.png"), expected);
    // A missing directory makes the write fail, and the next check shows that it is not created
    // along the way.
    EXPECT_FALSE(pf::WritePNG((dir / "missing/out.png").c_str(), pixels, 2, 2, 8));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // The bytes fit the buffer but not the device: the failure shows when they are flushed.
    EXPECT_FALSE(pf::WritePNG("/dev/full", pixels, 2, 2, 8));
}

/// Rows of a picture held in memory, top row first, as a decoder delivers them.
class MemoryRows : public IGraphicData {
public:
    // The default failAt is the largest unsigned value, which the row counter does not reach in
    // these tests, so by default no row fails.
    MemoryRows(unsigned width, unsigned height, std::vector<uint32_t> pixels, unsigned failAt = ~0u)
        : m_width(width), m_height(height), m_pixels(std::move(pixels)), m_failAt(failAt) {}
    // The objects live on the test's stack, so the reference counting does nothing: a Release that
    // deleted the object would free memory that was never allocated with new.
    IGraphicData* AddRef() override { return this; }
    int Release() override { return 1; }
    ResultCode GetNextRow(DRGBValue** row, DRGBValue*) override {
        // The failure comes before the allocation and before the counter moves. A failed call
        // therefore hands over no row to free, and RowsRead keeps counting just the rows
        // delivered.
        if (m_next == m_failAt)
            return kErrPictureMalformed;
        // Each row is a fresh malloc block that passes to the caller, who has to release it with
        // free. The caller also has to stop after the height that GetSize reports, as the row
        // index is not checked here.
        auto* out = static_cast<DRGBValue*>(std::malloc(sizeof(DRGBValue) * m_width));
        for (unsigned x = 0; x < m_width; ++x) {
            const uint32_t p = m_pixels[size_t(m_next) * m_width + x];
            out[x] = DRGBValue{0, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        }
        ++m_next;
        *row = out;
        return kResultOk;
    }
    ResultCode SkipRows(unsigned count) override {
        m_next += count;
        return kResultOk;
    }
    // Height comes before width in this interface, the reverse of the constructor's order, so the
    // two are easy to swap. The third output is not written.
    ResultCode GetSize(unsigned* height, unsigned* width, unsigned*) override {
        *height = m_height;
        *width = m_width;
        return kResultOk;
    }
    // Skipped rows count as well, since SkipRows moves the same counter. The tests use the number
    // to see how far a draw got before it stopped.
    unsigned RowsRead() const { return m_next; }

private:
    unsigned m_width, m_height;
    std::vector<uint32_t> m_pixels;
    unsigned m_failAt;
    unsigned m_next = 0;
};

TEST(CanvasImageRows, DrawsRowsTopDownScaledIntoTheDestination) {
    Fonts fonts;
    Bitmap b(12, 12, fonts.manager);
    ASSERT_TRUE(b.canvas->CanDrawImageRows());
    // Two rows: red over blue, drawn four times their size.
    MemoryRows rows(3, 2, {kRed, kRed, kRed, kBlue, kBlue, kBlue});
    ASSERT_EQ(b.canvas->DrawImageRows(&rows, DRect{0, 0, 12, 8}), 0u);
    EXPECT_EQ(b.At(6, 1), kRed);
    EXPECT_EQ(b.At(6, 6), kBlue);
    EXPECT_EQ(b.At(6, 10), kWhite) << "below the destination";
}

TEST(CanvasImageRows, RefusalsAndFailures) {
    Fonts fonts;
    Bitmap b(8, 8, fonts.manager);
    // In the third case row 0 is delivered and row 1 fails, so one row has been read, yet nothing
    // may be drawn. An empty destination counts as success without reading a row. The last case
    // has 8193 x 8193 = 67,125,249 pixels.
    struct Case {
        unsigned width, height, failAt;
        DRect dest;
        ResultCode rc;
        unsigned rowsRead;
    } cases[] = {
        {2, 2, ~0u, {0, 0, 8, 8}, kResultOk, 2},
        {2, 2, ~0u, {0, 0, 0, 8}, kResultOk, 0},          // nothing to cover
        {2, 3, 1, {0, 0, 8, 8}, kErrPictureMalformed, 1}, // a row fails: its code, no draw
        {8193, 8193, ~0u, {0, 0, 8, 8}, kErrPictureUnsupported, 0}, // too many pixels
    };
    for (const Case& c : cases) {
        // Repainting in white removes what the previous case drew, so a count of 64 white pixels,
        // all of the 8 x 8 canvas, shows that this case left no mark.
        ASSERT_EQ(b.canvas->Clear(DRGBValue{0, 255, 255, 255}), 0u);
        // The oversized picture gets no pixels at all. It must be refused on the size alone,
        // because asking it for a row would read beyond the empty vector; the expected count of 0
        // rows checks this.
        std::vector<uint32_t> pixels(c.width <= 2 ? size_t(c.width) * c.height : 0, kRed);
        MemoryRows rows(c.width, c.height, pixels, c.failAt);
        EXPECT_EQ(b.canvas->DrawImageRows(&rows, c.dest), c.rc) << c.width << "x" << c.height;
        EXPECT_EQ(rows.RowsRead(), c.rowsRead);
        if (c.rc != kResultOk) {
            EXPECT_EQ(CountColour(b, kWhite), 64) << "a refused picture draws nothing";
        }
    }
    EXPECT_EQ(b.canvas->DrawImageRows(nullptr, DRect{0, 0, 1, 1}), kErrBadArgument);

    // Without a context both the query and the draw refuse, and the draw does so before taking a
    // row. The caller can still use the untouched rows in some other way.
    auto* onscreen = new DCanvasQuartz;
    ASSERT_EQ(onscreen->InitAsOnscreenCanvas({0, 0, 9, 4}, fonts.manager), 0u);
    EXPECT_FALSE(onscreen->CanDrawImageRows()) << "no context outside a paint";
    MemoryRows rows(1, 1, {kRed});
    EXPECT_EQ(onscreen->DrawImageRows(&rows, DRect{0, 0, 1, 1}), kErrCanvasNotImplemented);
    EXPECT_EQ(rows.RowsRead(), 0u);
    EXPECT_EQ(onscreen->ReleaseCanvas(), 0u);
}

} // namespace

} // namespace test_canvas
