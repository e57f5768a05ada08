// The layout's canvas manager: its resolution metrics, measuring in capitals, drawing only on a
// render canvas, picture sizes and the picture cache, symbol-font bullets and inversion; first on
// the fixed-metric canvas, then on the real canvas with the project's pinned fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream-pointer.h"
#include "core/vstring.h"
#include "fixed-canvas.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "testsupport/pixels.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/pgw-engine.h"
#include "wordproc/model/model-interfaces.h"

namespace test_canvas_manager {

using fixedcanvas::FixedCanvas;
using fixedcanvas::Metrics;
using fixedcanvas::Op;
using fixedcanvas::ManagerSetup;

namespace {

// The count handed to SetString is in 16-bit units, not bytes, and the encoding is named as
// little-endian, so the units must already lie in memory in that order. A failed conversion is
// recorded by EXPECT, which does not stop the test; the string is still returned.
VString Utf16(const std::u16string& units) {
    VString s;
    EXPECT_EQ(s.SetString(reinterpret_cast<const uint16_t*>(units.data()), unsigned(units.size()),
                          VString::kEncodeUTF16LE),
              0u);
    return s;
}

// Compares the three colour bytes and leaves out extra, which carries no colour.
// InvertFlipsColourBytesInsideTheRectangleOnly checks that byte separately.
bool SameColour(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A render canvas of its own, attached for the length of the holder.
struct Rendering {
    // The holder owns one reference from new until its destructor. Declare a Rendering after the
    // ManagerSetup whose manager it uses: locals are destroyed in reverse order, so the canvas is
    // detached while the manager still exists.
    FixedCanvas* canvas;
    DCanvasManager* manager;
    Rendering(DCanvasManager* m, int w, int h, Metrics metrics = {})
        : canvas(new FixedCanvas(metrics, w, h)), manager(m) {
        EXPECT_EQ(manager->InitRenderCanvas(canvas), 0u);
    }
    // Runs also when a failed ASSERT returns early from the test, so the manager is not left with
    // the canvas attached.
    ~Rendering() {
        EXPECT_EQ(manager->UnInitRenderCanvas(), 0u);
        // After detaching, the holder's own reference must be the one left. A higher count means
        // that the manager or another user still holds the canvas.
        EXPECT_EQ(canvas->refs, 1);
        (void)canvas->ReleaseCanvas();
    }
    // A copy would detach the same canvas and release its one reference a second time.
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;
};

// ---- Resolution metrics ----

struct MetricsCase {
    const char* name;
    int wWidth, ascent, descent; // of 10-point text on the base canvas
    int width, height;           // of the screen
    // Filled in member order. Pixels per inch are 1440 divided by the text's twips per pixel: 1440
    // / 19 = 75, 1440 / 15 = 96, and for the narrow screen 1440 / 86 = 16, not 1440 / 17. The next
    // value is half of it (37, 48, 8), and the picture height limit is the screen height less 2.
    ResolutionMetrics expected;
};

// Each row builds a fresh manager on a canvas with the given text metrics and screen, then
// compares the whole metrics structure. For the narrow row, 98 / 10 = 9 letters fit across, 9 *
// 8640 / 4500 = 17 twips for pictures, while the document width gives 8640 / 100 = 86 for text.
TEST(CanvasManagerMetrics, FollowTheScreenAndTheReferenceFont) {
    // Worked by hand: pictureTwipsPerPixel = max(1, ((width - 2) / W) * 8640 / (45 * width)).
    const MetricsCase cases[] = {
        // 102 "W" across: 102 * 8640 / 46080 = 19; 768 / 10 > 19 so no halving of spacing.
        {"wide W=10", 10, 8, 2, 1024, 768, {1, 10, 10, 10, 3, 19, 19, 19, 75, 37, 1, 40, 10, 766, 1, 1024}},
        // 85 across: 15 twips a pixel, 96 pixels an inch; 150 / 10 = 15 rows halve the spacing.
        {"W=12 short", 12, 8, 2, 1024, 150, {1, 10, 10, 10, 4, 15, 15, 15, 96, 48, 2, 48, 12, 148, 1, 1024}},
        // A narrow screen: the document width over the screen (86) wins over the pictures' 17.
        {"narrow", 10, 12, 4, 100, 400, {1, 16, 16, 16, 3, 17, 17, 86, 16, 8, 1, 40, 10, 398, 1, 100}},
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Metrics m;
        m.charWidth = c.wWidth;
        m.ascent = c.ascent;
        m.descent = c.descent;
        ManagerSetup s(m, c.width, c.height);
        ASSERT_EQ(s.initResult, 0u);
        const ResolutionMetrics& got = s.manager->metrics;
        // The byte comparison covers the whole structure, so a member added to ResolutionMetrics
        // changes what every row of the table has to supply. The message prints just a few members
        // as a first hint.
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << got.markWidth << " " << got.pictureTwipsPerPixel << " " << got.twipsPerPixel << " "
            << got.pixelsPerInch << " " << got.defaultTabWidth << " " << got.spacingDivisor;
        // The reference font was asked for by name at 10 points, as a serif face.
        EXPECT_EQ(s.canvas->fontName, "Times New Roman");
        EXPECT_EQ(s.canvas->font.size, 10u);
        EXPECT_EQ(s.canvas->font.family, 2);
    }
}

// A diagnostics run that fails must leave the previous metrics whole, because layout would
// otherwise go on with a half-updated set. The canvas's error code comes back unchanged, while a
// zero width is answered with kErrBadArgument.
TEST(CanvasManagerMetrics, FailingFontLeavesMetricsAndCopiesWholeSet) {
    ManagerSetup s;
    ASSERT_EQ(s.initResult, 0u);
    // A copy by value, so it keeps the old numbers whatever the following calls do to the manager.
    const ResolutionMetrics before = s.manager->metrics;
    s.canvas->setFontResult = 0x07371E01;
    EXPECT_EQ(s.manager->RunResolutionDiagnostics(200, 100), 0x07371E01u);
    EXPECT_EQ(std::memcmp(&before, &s.manager->metrics, sizeof before), 0);
    // A font without width (or a screen without width) would divide by zero: refused.
    s.canvas->setFontResult = 0;
    s.canvas->metrics.charWidth = 0;
    EXPECT_EQ(s.manager->RunResolutionDiagnostics(200, 100), kErrBadArgument);
    s.canvas->metrics.charWidth = 10;
    EXPECT_EQ(s.manager->RunResolutionDiagnostics(0, 100), kErrBadArgument);
    EXPECT_EQ(std::memcmp(&before, &s.manager->metrics, sizeof before), 0);

    // This manager is never given a canvas through Init: copying metrics needs nothing but the
    // source manager. A null source is refused before the real copy is tried.
    fixedcanvas::FixedClassFactory factory;
    fixedcanvas::FixedCanvasManager other(&factory);
    EXPECT_EQ(other.CopyResolutionMetrics(nullptr), kErrBadArgument);
    EXPECT_EQ(other.CopyResolutionMetrics(s.manager), 0u);
    EXPECT_EQ(std::memcmp(&before, &other.metrics, sizeof before), 0);
}

// Init reports the absent font manager with its own code and must not keep a reference to the
// canvas. The test therefore still owns both objects and gives each one back itself.
TEST(CanvasManagerMetrics, InitWithoutFontManagerFails) {
    fixedcanvas::FixedClassFactory factory;
    factory.noFontManager = true;
    auto* manager = new fixedcanvas::FixedCanvasManager(&factory);
    auto* canvas = new FixedCanvas;
    EXPECT_EQ(manager->Init(canvas), 0x07370901u);
    EXPECT_EQ(canvas->refs, 1); // not kept
    (void)manager->Release();
    (void)canvas->ReleaseCanvas();
}

// ---- Fonts and measuring ----

TEST(CanvasManagerFonts, FontSizeFollowsScaleAndFlags) {
    ManagerSetup s;
    VString name = Utf16(u"Arial");
    // The scale is applied when SetFontInfo hands the size to the canvas, so it has to be set
    // before that call.
    s.manager->SetFontScale(1.5);
    // Flags 0x3 ask for bold and italic together; the later call with flags 0 shows that the
    // styles are replaced, not added to. The last argument reaches the canvas as the horizontal
    // scale.
    ASSERT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 11, 0x3, 0.5f), 0u);
    EXPECT_EQ(s.canvas->fontName, "Arial");
    EXPECT_EQ(s.canvas->font.size, 16u); // 11 x 1.5, truncated
    EXPECT_TRUE(s.canvas->font.bold);
    EXPECT_TRUE(s.canvas->font.italic);
    EXPECT_FLOAT_EQ(s.canvas->font.horizontalScale, 0.5f);
    // With size scaling off, the 1.5 set above no longer counts. The font is set again so that the
    // canvas receives the unscaled 11.
    s.manager->SetFontSizeScaling(false);
    ASSERT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 11, 0, 1.0f), 0u);
    EXPECT_EQ(s.canvas->font.size, 11u);
    EXPECT_FALSE(s.canvas->font.bold);

    int height = 0, descent = 0;
    ASSERT_EQ(s.manager->GetFontHeight(&height, &descent), 0u);
    // Ascent and descent are truncated separately: 88 / 10 = 8 and 22 / 10 = 2 make 10. Scaling
    // their sum of 10 in one step would give 11.
    EXPECT_EQ(height, 10); // 8 * 11 / 10 + 2 * 11 / 10
    EXPECT_EQ(descent, 2);
    // Both outputs are optional; a caller may pass null for what it does not need.
    EXPECT_EQ(s.manager->GetFontHeight(nullptr, nullptr), 0u);
}

// Measuring and drawing must convert the text in the same way, or capitals would overrun the space
// that layout reserved for them. Each case compares the string's width, the sum of its character
// widths, the text that reaches the canvas, and that text's width when measured directly on the
// canvas.
TEST(CanvasManagerFonts, CapitalsAreMeasuredAsTheyAreDrawn) {
    // Lower and upper case get different widths, so a measure of the wrong case shows.
    Metrics m;
    // The widths make each expected total traceable: abc is 5 + 5 + 5 = 15, ABC is 12 + 11 + 13 =
    // 36, the accented case is 20 + 11 + 13 = 44 and the Greek one 17 + 12 = 29. Measuring the
    // unconverted letters would give 15, 14 and 11 instead.
    m.widths = {{u'a', 5}, {u'b', 5}, {u'c', 5}, {u'A', 12}, {u'B', 11}, {u'C', 13},
                {0x00E9, 4}, {0x00C9, 20}, {0x03B1, 6}, {0x0391, 17}};
    struct Case {
        const char* name;
        unsigned flags;
        std::u16string text, drawn;
        int width;
    };
    const Case cases[] = {
        {"plain", 0, u"abc", u"abc", 15},
        {"all capitals", 0x4, u"abc", u"ABC", 36},
        {"small capitals", 0x8, u"abc", u"ABC", 36},
        // Beyond ASCII the upper case is Unicode's, as drawn (not the C library's).
        {"small capitals accented", 0x8, u"\u00E9bc", u"\u00C9BC", 44},
        {"capitals greek", 0x4, u"\u03B1a", u"\u0391A", 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerSetup s(m);
        VString name = Utf16(u"Arial");
        ASSERT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 10, c.flags, 1.0f), 0u);
        VString text = Utf16(c.text);
        int width = 0;
        ASSERT_EQ(s.manager->GetStringWidth(&text, &width), 0u);
        EXPECT_EQ(width, c.width);
        // Adding up single characters must agree with the string's width, so GetCharWidth has to
        // apply the capitals too, at every index.
        int sum = 0;
        for (unsigned i = 0; i < c.text.size(); ++i) {
            int w = 0;
            ASSERT_EQ(s.manager->GetCharWidth(&text, i, &w), 0u);
            sum += w;
        }
        EXPECT_EQ(sum, c.width);
        Rendering r(s.manager, 100, 20, m);
        // The font is set again because the render canvas is now the active one and has not
        // received the earlier font. The flags are passed again with it.
        ASSERT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 10, c.flags, 1.0f), 0u);
        ASSERT_EQ(s.manager->DrawChars(&text, 0, unsigned(c.text.size()), 3, 4), 0u);
        ASSERT_EQ(r.canvas->ops.size(), 1u);
        EXPECT_EQ(r.canvas->ops[0].text, c.drawn);
        // What was drawn measures what was measured.
        VString drawn = Utf16(r.canvas->ops[0].text);
        // This measurement bypasses the manager, so no capitals conversion takes part: the
        // recorded text is measured exactly as it was drawn.
        unsigned drawnWidth = 0;
        ASSERT_EQ(r.canvas->GetTextCharsBounds(&drawn, 0, unsigned(c.text.size()), &drawnWidth), 0u);
        EXPECT_EQ(int(drawnWidth), c.width);
    }
}

// The capitals mode follows the flags of the latest call even when the canvas refuses the font:
// 0x8 switches it on and 0x1, which has no capitals bit, switches it off. Code that sets the mode
// only after a successful font change would fail here.
TEST(CanvasManagerFonts, CapitalsModeFollowsFlagsEvenWhenTheFontFails) {
    ManagerSetup s;
    VString name = Utf16(u"Arial");
    s.canvas->setFontResult = 0x07371E01;
    EXPECT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 10, 0x8, 1.0f),
              0x07371E01u);
    EXPECT_TRUE(s.manager->IsCapitalsMode());
    EXPECT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 10, 0x1, 1.0f),
              0x07371E01u);
    EXPECT_FALSE(s.manager->IsCapitalsMode());
}

// A range is valid when start plus count stays within the length, here 4 characters of 10 pixels.
// Start 4 with count 0 is the empty range at the end and measures 0; 3 + 2 goes past the end, and
// start 5 is refused even with count 0.
TEST(CanvasManagerFonts, RangeMeasuresAndBadArguments) {
    ManagerSetup s;
    VString text = Utf16(u"abcd");
    int w = -1;
    EXPECT_EQ(s.manager->GetTextWidth(&text, 1, 2, &w), 0u);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(s.manager->GetTextWidth(&text, 4, 0, &w), 0u);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(s.manager->GetTextWidth(&text, 3, 2, &w), kErrBadArgument);
    EXPECT_EQ(s.manager->GetTextWidth(&text, 5, 0, &w), kErrBadArgument);
    EXPECT_EQ(s.manager->GetCharWidth(nullptr, 0, &w), kErrBadArgument);
    EXPECT_EQ(s.manager->GetCharWidth(&text, 0, nullptr), kErrBadArgument);
    EXPECT_EQ(s.manager->GetStringWidth(nullptr, &w), kErrBadArgument);
}

// ---- Drawing ----

TEST(CanvasManagerDrawing, WithoutRenderCanvasDrawingFailsAndMeasuringWorks) {
    ManagerSetup s;
    VString text = Utf16(u"ab");
    DRect r{0, 0, 5, 5};
    DRect out{};
    EXPECT_EQ(s.manager->DrawChars(&text, 0, 2, 0, 0), kErrBadArgument);
    EXPECT_EQ(s.manager->DrawLine(DPoint{0, 0}, DPoint{1, 1}), kErrBadArgument);
    EXPECT_EQ(s.manager->DrawFullRect(r), kErrBadArgument);
    EXPECT_EQ(s.manager->DrawEmptyRect(r), kErrBadArgument);
    EXPECT_EQ(s.manager->DrawBlackRect(r), kErrBadArgument);
    EXPECT_EQ(s.manager->EraseRect(r), kErrBadArgument);
    EXPECT_EQ(s.manager->GetClippingRegion(&out), kErrBadArgument);
    EXPECT_EQ(s.manager->SetClippingRegion(r), kErrBadArgument);
    EXPECT_TRUE(s.canvas->ops.empty());
    int w = 0;
    EXPECT_EQ(s.manager->GetStringWidth(&text, &w), 0u);
    EXPECT_EQ(w, 20);
}

// Text takes the text colour; lines and outlines take the foreground colour. The recorded
// operations are checked in call order, one for each of the five primitives.
TEST(CanvasManagerDrawing, ColoursGoWithEachPrimitive) {
    ManagerSetup s;
    Rendering r(s.manager, 50, 50);
    // While a render canvas is set it is the active one: fonts go there.
    VString name = Utf16(u"Arial");
    ASSERT_EQ(s.manager->SetFontInfo(name, 3, IZuvFontManager::kWestern, 20, 0, 1.0f), 0u);
    EXPECT_EQ(r.canvas->fontName, "Arial");
    EXPECT_EQ(s.canvas->fontName, "Times New Roman");

    const DRGBValue red{0, 255, 0, 0}, green{0, 0, 255, 0};
    ASSERT_EQ(s.manager->SetTextColor(red), 0u);
    ASSERT_EQ(s.manager->SetForeColor(green), 0u);
    VString text = Utf16(u"xyz");
    ASSERT_EQ(s.manager->DrawChars(&text, 1, 2, 7, 9), 0u);
    ASSERT_EQ(s.manager->DrawLine(DPoint{1, 2}, DPoint{3, 4}), 0u);
    ASSERT_EQ(s.manager->DrawEmptyRect(DRect{1, 1, 4, 4}), 0u);
    // DrawBlackRect differs from EraseRect in that it changes the manager's own foreground:
    // GetForeColor answers black afterwards. A caller that wants its previous colour must set it
    // again.
    ASSERT_EQ(s.manager->DrawBlackRect(DRect{2, 2, 3, 3}), 0u);
    // Written straight into the canvas as a marker. EraseRect has to fill with white and then put
    // exactly this colour back.
    r.canvas->fore = DRGBValue{0, 1, 2, 3};
    ASSERT_EQ(s.manager->EraseRect(DRect{0, 0, 2, 2}), 0u);

    const std::vector<Op>& ops = r.canvas->ops;
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].kind, Op::kText);
    EXPECT_EQ(ops[0].text, u"yz");
    EXPECT_EQ(ops[0].x, 7);
    EXPECT_EQ(ops[0].y, 9);
    EXPECT_TRUE(SameColour(ops[0].colour, red));
    EXPECT_EQ(ops[1].kind, Op::kLine);
    EXPECT_TRUE(SameColour(ops[1].colour, green));
    EXPECT_EQ(ops[2].kind, Op::kRect);
    EXPECT_TRUE(SameColour(ops[2].colour, green));
    EXPECT_EQ(ops[3].kind, Op::kFill);
    EXPECT_TRUE(SameColour(ops[3].colour, DRGBValue{0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(s.manager->GetForeColor(), DRGBValue{0, 0, 0, 0}));
    EXPECT_EQ(ops[4].kind, Op::kFill);
    EXPECT_TRUE(SameColour(ops[4].colour, DRGBValue{0, 255, 255, 255}));
    // Erasing keeps the canvas's own foreground.
    EXPECT_TRUE(SameColour(r.canvas->fore, DRGBValue{0, 1, 2, 3}));
}

// InvertRect works on the canvas it is handed, so none is attached to the manager. The rectangle
// is x, y, width, height: {1, 1, 2, 1} covers columns 1 and 2 of row 1, and the neighbours at (3,
// 1) and (1, 0) must stay white.
TEST(CanvasManagerDrawing, InvertFlipsColourBytesInsideTheRectangleOnly) {
    ManagerSetup s;
    FixedCanvas* canvas = new FixedCanvas({}, 4, 3);
    // Pixels lie row by row, so row 1, column 1 of the 4-wide canvas is index 5. Each colour byte
    // becomes 255 minus itself: 10 turns into 245, 20 into 235, 30 into 225.
    canvas->pixels[1 * 4 + 1] = DRGBValue{7, 10, 20, 30};
    ASSERT_EQ(s.manager->InvertRect(canvas, DRect{1, 1, 2, 1}), 0u);
    const DRGBValue inverted = canvas->Pixel(1, 1);
    EXPECT_EQ(inverted.extra, 7); // the first byte is no colour: kept
    EXPECT_EQ(inverted.red, 245);
    EXPECT_EQ(inverted.green, 235);
    EXPECT_EQ(inverted.blue, 225);
    EXPECT_TRUE(SameColour(canvas->Pixel(2, 1), DRGBValue{0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(canvas->Pixel(3, 1), DRGBValue{0, 255, 255, 255}));
    EXPECT_TRUE(SameColour(canvas->Pixel(1, 0), DRGBValue{0, 255, 255, 255}));
    // Inversion needs direct access to the pixel rows. A canvas that does not offer it gets a
    // distinct answer, so that it can be told from a bad argument.
    canvas->scanLines = false;
    EXPECT_EQ(s.manager->InvertRect(canvas, DRect{0, 0, 1, 1}), kErrCanvasNotImplemented);
    EXPECT_EQ(s.manager->InvertRect(nullptr, DRect{0, 0, 1, 1}), kErrBadArgument);
    (void)canvas->ReleaseCanvas();
}

// ---- Pictures ----

// Metrics giving 15 twips a pixel and pictures at most 148 pixels high.
Metrics PictureMetrics() {
    // The 15 twips depend on a screen 1024 wide: 1022 / 12 = 85 letters, and 85 * 8640 / 46080 =
    // 15. The height limit follows the screen: 148 for a height of 150, but 766 in the tests that
    // use 768.
    Metrics m;
    m.charWidth = 12;
    return m;
}

TEST(CanvasManagerPictures, ScaledSizes) {
    ManagerSetup s(PictureMetrics(), 1024, 150);
    ASSERT_EQ(s.manager->metrics.pictureTwipsPerPixel, 15);
    ASSERT_EQ(s.manager->metrics.maxPictureHeight, 148);
    struct Case {
        const char* name;
        int wTwips, hTwips, maxWidth, w, h;
    };
    // 4320 by 2880 twips are 288 by 192 pixels. Limited to width 100 the height is 192 * 100 / 288
    // = 66; limited to height 148 the width is 288 * 148 / 192 = 222. Results of 0 are raised to
    // 1. In the last row each side is 143165576 pixels, and that times 148 no longer fits 32 bits,
    // so the scaling needs a wider type.
    const Case cases[] = {
        {"3 x 2 inches into 100", 4320, 2880, 100, 100, 66},
        {"fits the width, too high", 4320, 2880, 1000, 222, 148},
        {"small", 1500, 750, 1000, 100, 50},
        {"below a pixel", 3, 3, 1000, 1, 1},
        {"thin and very wide", 1500000, 15, 100, 100, 1},
        {"huge both ways, no overflow", 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 148, 148},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        ASSERT_EQ(s.manager->GetScaledGraphicDimensions(c.wTwips, c.hTwips, c.maxWidth, &w, &h), 0u);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // Without data the picture takes three times the unsupported icon (16 x 16 here).
    GraphicType none{0, 3, 4320, 2880, nullptr};
    // The stated 4320 by 2880 twips would give 100 by 66 here; without a stream they are ignored
    // in favour of 3 * 16 = 48.
    int w = 0, h = 0;
    ASSERT_EQ(s.manager->GetGraphicDimensions(&none, 100, &w, &h), 0u);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
}

// The placeholder is recorded as a grey fill, two diagonals and an outline, in that order, since a
// later fill would cover the lines.
TEST(CanvasManagerPictures, MissingDataDrawsACrossedGreyBoxInsideTheClip) {
    ManagerSetup s;
    Rendering r(s.manager, 200, 200);
    r.canvas->clip = DRect{0, 0, 100, 100};
    GraphicType none{0, 3, 4320, 2880, nullptr};
    ASSERT_EQ(s.manager->DrawGraphic(&none, DPoint{10, 20}, false, 500), 0u);
    const std::vector<Op>& ops = r.canvas->ops;
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].kind, Op::kFill);
    EXPECT_TRUE(SameColour(ops[0].colour, DRGBValue{0, 192, 192, 192}));
    // The fill's right edge is exclusive, 10 + 48 = 58, while the diagonals end on the last pixel
    // inside, 10 + 47 = 57 across and 20 + 47 = 67 down.
    EXPECT_EQ(ops[0].x2, 58);
    EXPECT_EQ(ops[1].kind, Op::kLine);
    EXPECT_EQ(ops[1].x, 10);
    EXPECT_EQ(ops[1].y, 20);
    EXPECT_EQ(ops[1].x2, 57);
    EXPECT_EQ(ops[1].y2, 67);
    EXPECT_EQ(ops[2].x, 57);
    EXPECT_EQ(ops[2].y, 20);
    EXPECT_EQ(ops[2].x2, 10);
    EXPECT_EQ(ops[2].y2, 67);
    EXPECT_TRUE(SameColour(ops[2].colour, DRGBValue{0, 0, 0, 0}));
    EXPECT_EQ(ops[3].kind, Op::kRect);
    // The clip is the caller's again.
    EXPECT_EQ(r.canvas->clip.width, 100);
    EXPECT_EQ(r.canvas->clip.height, 100);
}

// A small picture whose graphic points to the stream inside the same object, so it must not be
// copied or moved: the copy would still point to the first one's stream. The tests declare it
// before the ManagerSetup, which keeps the stream alive for as long as the manager's cache may
// refer to it.
struct Picture {
    uint8_t bytes[4] = {1, 2, 3, 4};
    DPointerStream stream;
    GraphicType graphic;
    // The default kind is one the manager can draw; kind 7 is the one that MapGraphicType refuses.
    // The identity differs between pictures of a test, so that the cache can tell them apart.
    Picture(uint32_t identity, int wTwips, int hTwips, uint32_t kind = 5) {
        EXPECT_EQ(stream.Init(bytes, sizeof bytes), 0u);
        graphic = GraphicType{identity, kind, wTwips, hTwips, &stream};
    }
};

// With 400 bytes a picture and a budget of 900, two fit (800) and a third (1200) forces an
// eviction. The factory's count of canvases made shows whether a draw rendered the picture or
// found it in the cache.
TEST(CanvasManagerPictures, CacheEvictsLeastRecentlyUsedAndKeepsAnOversizedPictureAlone) {
    Picture a(1, 150, 150), b(2, 150, 150), c(3, 150, 150), big(4, 1500, 1500);
    ManagerSetup s(PictureMetrics(), 1024, 768); // 15 twips a pixel
    Rendering r(s.manager, 400, 400);
    // 10 x 10 pixels = 400 bytes each; room for two.
    s.manager->SetCacheCapacity(900);
    fixedcanvas::FixedClassFactory& f = s.factory;

    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 500), 0u);
    ASSERT_EQ(s.manager->DrawGraphic(&b.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(f.canvasesMade, 2);
    // A hit renders nothing and makes a the most recently used.
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(f.canvasesMade, 2);
    // c pushes out b (least recently used), not a.
    ASSERT_EQ(s.manager->DrawGraphic(&c.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(s.manager->GetCachedGraphicCount(), 2u);
    // A miss is no error: FindCachedGraphic answers 0 and sets the pointer to null. Callers must
    // test the pointer, not the result.
    DCanvasManager::CachedGraphicInfo* found = nullptr;
    ASSERT_EQ(s.manager->FindCachedGraphic(&a.graphic, 500, &found), 0u);
    EXPECT_NE(found, nullptr);
    ASSERT_EQ(s.manager->FindCachedGraphic(&b.graphic, 500, &found), 0u);
    EXPECT_EQ(found, nullptr);
    unsigned bytes = 0;
    ASSERT_EQ(s.manager->GetGraphicCacheSize(&bytes), 0u);
    EXPECT_EQ(bytes, 800u);

    // 100 x 100 pixels, over the whole budget: everything else goes, it stays.
    ASSERT_EQ(s.manager->DrawGraphic(&big.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(s.manager->GetCachedGraphicCount(), 1u);
    ASSERT_EQ(s.manager->GetGraphicCacheSize(&bytes), 0u);
    // 100 * 100 pixels of 4 bytes are 40000, far over the 900 allowed. The newest picture is kept
    // even so, because evicting it would remove the one just drawn.
    EXPECT_EQ(bytes, 40000u);
    // The streams' references taken by the cache are all given back.
    ASSERT_EQ(s.manager->ClearGraphicCache(), 0u);
    EXPECT_EQ(s.manager->GetCachedGraphicCount(), 0u);
}

// The width limit is part of what identifies a cached rendering. The same picture drawn with
// limits 500 and 50 needs two canvases, and repeating both draws needs no further ones.
TEST(CanvasManagerPictures, NewWidthRendersAgainAndKeepsBoth) {
    Picture a(1, 1500, 1500); // 100 x 100 pixels at full width
    ManagerSetup s(PictureMetrics(), 1024, 768);
    Rendering r(s.manager, 400, 400);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 500), 0u);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 50), 0u);
    EXPECT_EQ(s.factory.canvasesMade, 2);
    EXPECT_EQ(s.manager->GetCachedGraphicCount(), 2u);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 500), 0u);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{0, 0}, false, 50), 0u);
    EXPECT_EQ(s.factory.canvasesMade, 2);
    // The copies put the whole rendering at the point.
    const Op& last = r.canvas->ops.back();
    EXPECT_EQ(last.kind, Op::kCopy);
    // For a copy, x2 holds the source column, not a right edge. Zero means that the copy starts at
    // the rendering's left side.
    EXPECT_EQ(last.x2 - 0, 0);
}

// A point left of or above the canvas is moved to 0, and the cut-off amount is skipped in the
// source instead. For (-5, -7) the copy lands at (0, 0) and starts at column 5, row 7 of the 20 by
// 20 rendering.
TEST(CanvasManagerPictures, NegativePointSkipsSourcePixels) {
    Picture a(1, 300, 300); // 20 x 20
    ManagerSetup s(PictureMetrics(), 1024, 768);
    Rendering r(s.manager, 400, 400);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{-5, -7}, false, 500), 0u);
    const Op& copy = r.canvas->ops.back();
    ASSERT_EQ(copy.kind, Op::kCopy);
    EXPECT_EQ(copy.x, 0);
    EXPECT_EQ(copy.y, 0);
    EXPECT_EQ(copy.x2, 5); // source x
    EXPECT_EQ(copy.y2, 7); // source y
}

// Two failures are covered: a kind that cannot be mapped, and a decode that fails on an otherwise
// good canvas. DrawGraphic answers 0 for both and draws the grey box, so one bad picture does not
// stop the drawing of a page.
TEST(CanvasManagerPictures, UndrawablePicturesShowTheBoxAndAnswerZero) {
    Picture oldHeader(1, 300, 300, 7), failing(2, 300, 300, 5);
    ManagerSetup s(PictureMetrics(), 1024, 768);
    Rendering r(s.manager, 400, 400);
    GraphicsType kind{};
    EXPECT_EQ(s.manager->MapGraphicType(7, &kind), kErrCanvasManagerBadPicture);
    ASSERT_EQ(s.manager->DrawGraphic(&oldHeader.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(r.canvas->ops.front().kind, Op::kFill);
    EXPECT_TRUE(SameColour(r.canvas->ops.front().colour, DRGBValue{0, 192, 192, 192}));
    s.factory.metrics.charWidth = 12;
    // A decode that fails leaves nothing in the cache and draws the box.
    r.canvas->ops.clear();
    // Creates the canvas as usual and then makes its picture rendering fail, so the error arises
    // after allocation. The cast relies on the base factory making FixedCanvas objects; OSTX_TRY
    // leaves before it if creation failed.
    struct FailingFactory : fixedcanvas::FixedClassFactory {
        ResultCode GetCanvasInstance(ICanvas** out, CanvasType t, const DRect& rect, uint16_t d,
                                     void* l, DRGBValue* b) override {
            OSTX_TRY(FixedClassFactory::GetCanvasInstance(out, t, rect, d, l, b));
            static_cast<FixedCanvas*>(*out)->renderGraphicResult = 0x07371E01;
            return kResultOk;
        }
    };
    FailingFactory ff;
    // A second manager sharing both canvases with the first. It copies the first one's metrics, so
    // the picture is sized at the same 15 twips a pixel.
    fixedcanvas::FixedCanvasManager* m = new fixedcanvas::FixedCanvasManager(&ff);
    ASSERT_EQ(m->Init(s.canvas), 0u);
    ASSERT_EQ(m->CopyResolutionMetrics(s.manager), 0u);
    ASSERT_EQ(m->InitRenderCanvas(r.canvas), 0u);
    ASSERT_EQ(m->DrawGraphic(&failing.graphic, DPoint{0, 0}, false, 500), 0u);
    EXPECT_EQ(m->GetCachedGraphicCount(), 0u);
    EXPECT_EQ(r.canvas->ops.front().kind, Op::kFill);
    // Must come before r is destroyed, because the destructor of Rendering expects its own
    // reference to be the last.
    ASSERT_EQ(m->UnInitRenderCanvas(), 0u);
    (void)m->Release();
}

// Being selected is not enough: invertSelectedPictures must be on as well. The picture at column
// 35 is 10 wide and would reach column 44 on a canvas of 40, so the inversion has to be cut to the
// canvas. The white pixel after the first draw shows that the later black comes from inversion.
TEST(CanvasManagerPictures, SelectedPictureIsInvertedOnlyWhenAsked) {
    Picture a(1, 150, 150); // 10 x 10
    ManagerSetup s(PictureMetrics(), 1024, 768);
    Rendering r(s.manager, 40, 40);
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{35, 0}, true, 500), 0u);
    EXPECT_TRUE(SameColour(r.canvas->Pixel(36, 0), DRGBValue{0, 255, 255, 255}));
    s.manager->invertSelectedPictures = true;
    ASSERT_EQ(s.manager->DrawGraphic(&a.graphic, DPoint{35, 0}, true, 500), 0u);
    // Limited to the canvas: columns 35..39 of the first 10 rows.
    EXPECT_TRUE(SameColour(r.canvas->Pixel(36, 0), DRGBValue{0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(r.canvas->Pixel(39, 9), DRGBValue{0, 0, 0, 0}));
    EXPECT_TRUE(SameColour(r.canvas->Pixel(34, 0), DRGBValue{0, 255, 255, 255}));
    EXPECT_TRUE(SameColour(r.canvas->Pixel(36, 10), DRGBValue{0, 255, 255, 255}));
}

// ---- Bullets of symbol fonts ----

TEST(CanvasManagerBullets, AbsentSymbolFontsGetASubstitute) {
    ManagerSetup s; // the fixed font manager has "Symbol" but no "Wingdings"
    struct Case {
        const char* name;
        std::u16string bullet, font;
        bool converted;
        uint16_t result; // the bullet afterwards, as Windows-1252
    };
    const Case cases[] = {
        {"section sign in Wingdings", u"\u00A7", u"Wingdings", true, 0xA4},
        {"other Wingdings bullet", u"\u00D8", u"Wingdings", true, 0x95},
        {"section sign in Webdings", u"\u00A7", u"Webdings", true, 0x95},
        {"Zapf Dingbats", u"n", u"Zapf Dingbats", true, 0x95},
        {"present Symbol", u"\u00B7", u"Symbol", false, 0xB7},
        {"not decorative", u"\u00A7", u"Arial Unicode", false, 0xA7},
        {"two characters", u"\u00A7\u00A7", u"Wingdings", false, 0xA7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VString bullet = Utf16(c.bullet);
        VString font = Utf16(c.font);
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails in either direction.
        bool converted = !c.converted;
        ASSERT_EQ(s.manager->ConvertBulletCharacter(&bullet, font, &converted), 0u);
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(bullet.GetNumChars(), c.bullet.size());
        // A replaced bullet becomes a Windows-1252 string and is read through the narrow pointer;
        // an untouched one is read as a character value instead.
        if (c.converted) {
            EXPECT_EQ(bullet.GetEncoding(), VString::kEncodeWindows1252);
            ASSERT_NE(bullet.GetNarrowStringPointer(), nullptr);
            // The cast to uint8_t matters where char is signed: 0xA4 would otherwise be compared
            // as -92.
            EXPECT_EQ(uint8_t(bullet.GetNarrowStringPointer()[0]), c.result);
        } else {
            EXPECT_EQ(bullet.GetUCharAt(0), c.result);
        }
    }
}

// ---- The platform's manager on the real canvas ----

TEST(CanvasManagerPlatform, TimesNewRomanResolvesThroughThePinnedFonts) {
    // Adopt takes over the reference that new created, so the font manager is freed when the Ref
    // goes out of scope, after the explicit releases at the end of the test.
    Ref<DFontManagerQuartz> fonts = Ref<DFontManagerQuartz>::Adopt(new DFontManagerQuartz);
    ASSERT_EQ(fonts->Init(), 0u);
    DClassFactoryCocoaTouch factory;
    ASSERT_EQ(factory.Init(fonts.get()), 0u);
    auto* canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, 200, 100};
    ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts.get()), 0u);
    ASSERT_EQ(canvas->SetTextAnchorPoint(kAnchorTop), 0u);

    DCanvasManager* manager = nullptr;
    ASSERT_EQ(DCanvasManagerCocoaTouch::Create(canvas, &factory, &manager), 0u);
    VString::EncodeType encoding{};
    ASSERT_EQ(manager->GetDeviceEncoding(&encoding), 0u);
    EXPECT_EQ(encoding, VString::kEncodeUTF16LE);
    ASSERT_EQ(manager->RunResolutionDiagnostics(1024, 768), 0u);
    const ResolutionMetrics& m = manager->metrics;
    // The face is the metric-compatible serif: "W" is as wide as Liberation Serif's.
    VString w = Utf16(u"W");
    VString serif = Utf16(u"Liberation Serif");
    // Measures the same letter and size with the serif face named directly. Equal width and height
    // show that the reference font resolved to a face with those metrics, without writing pixel
    // numbers of the real font into the test.
    ASSERT_EQ(manager->SetFontInfo(serif, 2, IZuvFontManager::kWestern, 10, 0, 1.0f), 0u);
    int serifW = 0, serifH = 0;
    ASSERT_EQ(manager->GetCharWidth(&w, 0, &serifW), 0u);
    ASSERT_EQ(manager->GetFontHeight(&serifH, nullptr), 0u);
    EXPECT_GT(m.wWidth, 5);
    EXPECT_EQ(m.wWidth, serifW);
    EXPECT_EQ(m.refFontHeight, serifH);
    EXPECT_EQ(m.wideWidth, 4 * m.wWidth);
    EXPECT_EQ(m.pixelsPerInch, 1440 / m.twipsPerPixel);
    // The platform's selection colours.
    EXPECT_TRUE(SameColour(manager->selectionColor, DRGBValue{0, 189, 223, 255}));
    EXPECT_TRUE(SameColour(manager->altSelectionColor, DRGBValue{0, 0, 0, 255}));
    EXPECT_TRUE(SameColour(manager->selectedTextColor, DRGBValue{0, 0, 0, 0}));
    int iw = 0, ih = 0;
    ASSERT_EQ(manager->GetIconDimensions(DCanvasManager::kIconUnsupportedObject, &iw, &ih), 0u);
    EXPECT_GT(iw, 0);
    ASSERT_EQ(manager->GetIconDimensions(DCanvasManager::kIconTextBox, nullptr, nullptr), 0u);

    // Icons go to the render canvas only, drawn from the engine's own bitmaps.
    EXPECT_EQ(manager->DrawIconImage(DCanvasManager::kIconUnsupportedObject, DPoint{0, 0}),
              kErrBadArgument);
    auto* target = new DCanvasQuartzBitmap;
    DRect targetRect{0, 0, 64, 64};
    ASSERT_EQ(target->Init(&targetRect, DCanvasQuartzBitmap::kDepth32, fonts.get()), 0u);
    // The target is painted white before the icon is drawn, so any darker pixel found afterwards
    // was put there by DrawIconImage.
    DRGBValue white{0, 255, 255, 255};
    ASSERT_EQ(target->SetForegroundColor(&white), 0u);
    ASSERT_EQ(target->FillRect(&targetRect, 0), 0u);
    ASSERT_EQ(manager->InitRenderCanvas(target), 0u);
    ASSERT_EQ(manager->DrawIconImage(DCanvasManager::kIconUnsupportedObject, DPoint{4, 4}), 0u);
    ASSERT_EQ(manager->UnInitRenderCanvas(), 0u);
    int changed = 0;
    int rowBytes = 0;
    const auto* pixels = static_cast<const uint32_t*>(target->GetPixels32(&rowBytes));
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Rows are stepped by the reported row length, since it may be more than 64 pixels of
            // 4 bytes.
            const uint32_t p = pixels[size_t(y) * size_t(rowBytes / 4) + size_t(x)];
            // The threshold of 250 lets almost-white pixels pass as background. What is darker
            // must lie within the icon's reported size, counted from the point (4, 4).
            if (testsupport::Luminance(p) < 250) {
                ++changed;
                EXPECT_TRUE(x >= 4 && y >= 4 && x < 4 + iw && y < 4 + ih) << x << "," << y;
            }
        }
    // Without this the loop would also pass for an icon that drew nothing.
    EXPECT_GT(changed, 0);
    (void)target->ReleaseCanvas();
    (void)manager->Release();
    (void)canvas->ReleaseCanvas();
}

} // namespace

} // namespace test_canvas_manager
