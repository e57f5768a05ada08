// The engine's canvas manager over a bitmap canvas: drawing only while painting for the
// on-screen window, font sizes from the resolution, the layout metrics (also for views of no
// width or wider than the reference width), the slide size, new canvases at the configured
// screen size, and the notes icon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "testsupport/files.h"

namespace canvas_manager_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::DCanvasManagerCocoaTouch;
using bos::kPptWindowOffscreen;
using bos::kPptWindowOnscreen;

// Drives a canvas manager against a 64 by 48 bitmap that the fixture paints white, then reads back
// pixels, font properties, metrics and references to see what each call did. Most tests call Init
// first, since that hands the manager its canvas, fonts and resources; those that hold it back
// check what a manager without them answers. The screen bounds and the OSTX_SCREEN_SIZE variable
// are process-wide, so teardown and the test that changes them put them back for later tests.
constexpr DRGBValue kRed = {0, 255, 0, 0};
// Expected values are in the form Pixel() returns: top byte masked off, red in bits 16 to 23. kRed
// has 255 in its second member, so it reads back as 0xFF0000.
constexpr uint32_t kWhitePixel = 0xFFFFFF;
constexpr uint32_t kRedPixel = 0xFF0000;

class CanvasManager : public ::testing::Test {
protected:
    // The fonts are initialised before the canvas because the canvas takes them in its own Init.
    // The white fill gives every pixel a known value, so "not drawn" can be tested as "still
    // white".
    void SetUp() override {
        ASSERT_EQ(fonts->Init(), 0u);
        DRect r{0, 0, 64, 48};
        ASSERT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
        DRGBValue white{0, 255, 255, 255};
        ASSERT_EQ(canvas->SetForegroundColor(&white), 0u);
        ASSERT_EQ(canvas->FillRect(&r, 0), 0u);
    }
    // The manager goes first, while the fixture still holds its own references to the canvas and
    // fonts. A test may already have deleted it and set the pointer to null, which makes this
    // delete a no-op.
    void TearDown() override {
        delete manager;
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
        // The bounds are static and outlast the manager; an empty rectangle returns them to "not
        // set".
        DCanvasManagerCocoaTouch::SetScreenBounds(DRect{0, 0, 0, 0});
    }
    // Kept out of SetUp so that tests can also look at the manager before it has a canvas.
    ResultCode Init() {
        const DRect window{0, 0, 64, 48};
        return manager->Init(&resources, canvas, fonts, window, window);
    }
    // Steps by the canvas's own row size rather than 64 * 4, as rows may be padded: Pixel(5, 5)
    // reads at 5 * rowBytes + 20. Nothing checks the range, so x must stay below 64 and y below
    // 48.
    uint32_t Pixel(int x, int y) {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(pixels) + size_t(y) * rowBytes + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }

    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    bos::DResourceManagerCocoaTouch resources;
    DCanvasManagerCocoaTouch* manager = new DCanvasManagerCocoaTouch;
};

TEST_F(CanvasManager, OnScreenWindowDrawsOnlyWhilePainting) {
    ASSERT_EQ(Init(), 0u);
    ASSERT_EQ(manager->SetForeColor(kRed), 0u);
    const DRect rect{2, 2, 10, 10};
    // Success is returned although nothing is drawn, so only the pixel tells the two outcomes
    // apart.
    EXPECT_EQ(manager->DrawFullRect(kPptWindowOnscreen, rect), 0u);
    EXPECT_EQ(Pixel(5, 5), kWhitePixel);
    EXPECT_EQ(manager->DrawFullRect(kPptWindowOffscreen, rect), 0u);
    EXPECT_EQ(Pixel(5, 5), kRedPixel);

    // Covers 20 to 29 in both directions, clear of the first rectangle, so (25, 25) is still white
    // and turning red proves this draw.
    const DRect other{20, 20, 10, 10};
    manager->SetPainting(true);
    EXPECT_EQ(manager->DrawFullRect(kPptWindowOnscreen, other), 0u);
    EXPECT_EQ(Pixel(25, 25), kRedPixel);
    // Erasing paints white and leaves the canvas's own colour as it was.
    DRGBValue before{}, after{};
    ASSERT_EQ(canvas->GetForegroundColor(&before), 0u);
    EXPECT_EQ(manager->EraseRect(kPptWindowOnscreen, other), 0u);
    EXPECT_EQ(Pixel(25, 25), kWhitePixel);
    ASSERT_EQ(canvas->GetForegroundColor(&after), 0u);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The selection fill has its own colour.
    EXPECT_EQ(manager->DrawSelectionRect(kPptWindowOnscreen, other), 0u);
    // The area was just erased to white and the fore colour is still red, so this value can come
    // from neither.
    EXPECT_EQ(Pixel(25, 25), 0x717DA7u);
}

// The size is points * dpi / 72: 12 points at 144 dpi give 24, and 18 points at 96 dpi also give
// 24. In the attributes, bit 0 is bold and bit 1 italic, so 3 sets both.
TEST_F(CanvasManager, FontSizeFollowsTheResolution) {
    ASSERT_EQ(Init(), 0u);
    const struct {
        uint32_t dpi, points, attributes;
        uint32_t size;
        bool bold, italic;
    } cases[] = {
        {144, 12, 0, 24, false, false},
        {72, 10, 1, 10, true, false},
        {96, 18, 2, 24, false, true},
        {72, 12, 3, 12, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi * 100 + c.points);
        ASSERT_EQ(manager->SetDpi(c.dpi), 0u);
        ASSERT_EQ(manager->SetFontInfo(2, 1, c.points, c.attributes, false), 0u);
        DFontSpec spec{};
        ASSERT_EQ(canvas->GetCurrentFontProperties(&spec, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(spec.size, c.size);
        EXPECT_EQ(spec.bold, c.bold);
        EXPECT_EQ(spec.italic, c.italic);
    }
    uint32_t dpi = 0;
    EXPECT_EQ(manager->GetDpi(&dpi), 0u);
    // The resolution left by the last case in the table.
    EXPECT_EQ(dpi, 72u);
}

TEST_F(CanvasManager, MissingCanvasOrOutputIsRefused) {
    // Before Init there is no canvas.
    EXPECT_EQ(manager->DrawFullRect(kPptWindowOffscreen, DRect{0, 0, 1, 1}), kErrBadArgument);
    EXPECT_EQ(manager->SetFontInfo(2, 1, 10, 0, false), kErrBadArgument);
    EXPECT_EQ(manager->GetFontHeight(nullptr, nullptr), kErrBadArgument);
    DRect clip{};
    EXPECT_EQ(manager->GetClippingRegion(kPptWindowOffscreen, &clip), kErrBadArgument);
    // Without painting an on-screen request succeeds without needing the canvas.
    EXPECT_EQ(manager->DrawFullRect(kPptWindowOnscreen, DRect{0, 0, 1, 1}), 0u);
    EXPECT_EQ(manager->GetDeviceEncoding(nullptr), kErrBadArgument);
    // Starts at a different value, so the check below passes only if the call really writes the
    // encoding.
    VString::EncodeType encoding = VString::kEncodeNone;
    EXPECT_EQ(manager->GetDeviceEncoding(&encoding), 0u);
    EXPECT_EQ(encoding, VString::kEncodeUTF16LE);

    const DRect window{0, 0, 64, 48};
    EXPECT_EQ(manager->Init(nullptr, canvas, fonts, window, window), kErrBadArgument);
    EXPECT_EQ(manager->Init(&resources, nullptr, fonts, window, window), kErrBadArgument);
    EXPECT_EQ(manager->Init(&resources, canvas, nullptr, window, window), kErrBadArgument);
    ICanvas* made = nullptr;
    // A type the manager does not make gets its own error code, and the output pointer stays null.
    EXPECT_EQ(manager->CreateCanvas(&made, CanvasType(2), window), kErrNotImplemented);
    EXPECT_EQ(made, nullptr);
}

// Initialising again (a canvas attached anew) and releasing the canvases keep the references
// straight: the canvas outlives the manager, and nothing is freed twice.
TEST_F(CanvasManager, ReferencesSurviveReinitAndRelease) {
    ASSERT_EQ(Init(), 0u);
    // The second Init must balance the references taken by the first, or the canvas would be
    // leaked or freed too early.
    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(manager->GetOnscreenCanvas(), canvas);
    manager->ReleaseCanvasObjects();
    EXPECT_EQ(manager->GetOnscreenCanvas(), nullptr);
    ASSERT_EQ(Init(), 0u);
    ICanvas* same = nullptr;
    // GetCanvasInstance and GetFontMgrInstance hand out a counted reference that the caller
    // releases; the pointer from GetOnscreenCanvas is compared without a release.
    ASSERT_EQ(manager->GetCanvasInstance(&same, true, 0, 0), 0u);
    EXPECT_EQ(same, canvas);
    (void)same->ReleaseCanvas();
    IZuvFontManager* held = nullptr;
    ASSERT_EQ(manager->GetFontMgrInstance(&held), 0u);
    EXPECT_EQ(held, fonts);
    (void)held->ReleaseFontManager();
    delete manager;
    // Keeps TearDown from deleting the manager a second time.
    manager = nullptr;
    // Still ours: drawing on it works.
    DRect r{0, 0, 4, 4};
    EXPECT_EQ(canvas->FillRect(&r, 0), 0u);
}

TEST(CanvasManagerSlideSize, LargestFourByThreeInside) {
    // The tighter side decides: 1000 wide needs a height of 750, which fits in 768, while 700 high
    // allows 700 * 4 / 3 = 933. A width of 3 gives height 0, which matches dividing by four in
    // whole numbers before multiplying by three.
    const struct {
        DRect r;
        int32_t width, height;
    } cases[] = {
        {{0, 0, 1024, 768}, 1024, 768}, {{0, 0, 1000, 768}, 1000, 750},
        {{0, 0, 1024, 700}, 933, 700},  {{0, 0, 0, 0}, 0, 0},
        {{0, 0, 3, 100}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r.width) + "x" + std::to_string(c.r.height));
        // Starting at -1 shows that the zero results are written and not left over.
        int32_t width = -1, height = -1;
        DCanvasManagerCocoaTouch::CalcSlideSize(c.r, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    DCanvasManagerCocoaTouch manager;
    int32_t width = 0, height = 0;
    // Unlike CalcSlideSize, this ignores the rectangle here: 1 by 1 still yields 640 by 480, even
    // without Init.
    EXPECT_EQ(manager.GetSlideSize(DRect{0, 0, 1, 1}, &width, &height), 0u);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(CanvasManager, DisplayMetricsForEveryViewWidth) {
    ASSERT_EQ(Init(), 0u);
    ASSERT_EQ(manager->SetDpi(72), 0u);
    // No width: refused before anything is measured or stored.
    EXPECT_EQ(manager->LoadDisplayOptions(0, 768), kErrBadArgument);
    EXPECT_FALSE(manager->AreMetricsLoaded());

    // Twips per pixel is 8640 / width in whole numbers, at least 1: 8640 / 1024 gives 8, so an
    // inch is 1440 / 8 = 180 pixels and a tab 90. At width 1 it is 8640, and 1440 / 8640 rounds
    // down to 0.
    const struct {
        int32_t width, height;
        int32_t twipsPerPixel, inch, tab;
    } cases[] = {
        {1024, 768, 8, 180, 90},
        {8640, 768, 1, 1440, 720},
        // Wider than the reference width: a twip per pixel at least, no division by zero.
        {9000, 768, 1, 1440, 720},
        {1, 10, 8640, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(manager->LoadDisplayOptions(c.width, c.height), 0u);
        const bos::PptResolutionMetrics& m = manager->GetMetrics();
        EXPECT_TRUE(manager->AreMetricsLoaded());
        EXPECT_EQ(m.unit, 1);
        // Line height and character width depend on the font, so they are only required to be
        // positive and the values derived from them are checked by ratio.
        EXPECT_GT(m.lineHeight, 0);
        EXPECT_EQ(m.lineHeight2, m.lineHeight);
        EXPECT_GT(m.wWidth, 0);
        EXPECT_EQ(m.indentUnit, m.wWidth / 3);
        EXPECT_EQ(m.wideWidth, 4 * m.wWidth);
        EXPECT_EQ(m.twipsPerPixel, c.twipsPerPixel);
        EXPECT_EQ(m.inchWidth, c.inch);
        EXPECT_EQ(m.tabInterval, c.tab);
        // Spacing doubles when fewer than 20 whole lines fit. At height 768, a line height of 39
        // fits 19 and gives 2, while 38 fits 20 and gives 1.
        EXPECT_EQ(m.spacing, c.height / m.lineHeight < 20 ? 2 : 1);
        EXPECT_EQ(m.margin, 5);
        EXPECT_EQ(m.viewWidth, c.width);
    }
}

TEST_F(CanvasManager, NewCanvasesCoverTheConfiguredScreen) {
    ASSERT_EQ(Init(), 0u);
    const char* kept = std::getenv("OSTX_SCREEN_SIZE");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards that pointer
    // only tells whether the variable was set.
    const std::string restore = kept ? kept : "";
    // Bounds that were set win over the variable. A variable with a zero, missing or too large
    // side is dropped whole: "0x600" gives 1024 by 768, not 1024 by 600.
    const struct {
        const char* environment; // null: unset
        DRect set;               // no area: not set
        int32_t width, height;
    } cases[] = {
        {nullptr, {0, 0, 0, 0}, 1024, 768},    {"800x600", {0, 0, 0, 0}, 800, 600},
        {"0x600", {0, 0, 0, 0}, 1024, 768},    {"800x", {0, 0, 0, 0}, 1024, 768},
        {"9000x600", {0, 0, 0, 0}, 1024, 768}, {"800x600", {0, 0, 2048, 1536}, 2048, 1536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "unset");
        if (c.environment)
            setenv("OSTX_SCREEN_SIZE", c.environment, 1);
        else
            unsetenv("OSTX_SCREEN_SIZE");
        DCanvasManagerCocoaTouch::SetScreenBounds(c.set);
        for (CanvasType type : {kCanvasOnscreen, kCanvasOffscreen}) {
            ICanvas* made = nullptr;
            // The 1 by 1 rectangle passed here has no effect on the size of the new canvas.
            ASSERT_EQ(manager->CreateCanvas(&made, type, DRect{0, 0, 1, 1}), 0u);
            DRect size{};
            EXPECT_EQ(made->GetCanvasSize(&size), 0u);
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
            (void)made->ReleaseCanvas();
        }
    }
    if (kept)
        setenv("OSTX_SCREEN_SIZE", restore.c_str(), 1);
    else
        unsetenv("OSTX_SCREEN_SIZE");
}

TEST_F(CanvasManager, NotesIconHasItsPictureSize) {
    // The icon's own size from its PNG header.
    const std::vector<uint8_t> png = testsupport::ReadAll(
        bos::DResourceManagerCocoaTouch::GetResourceFolder() + "/" + bos::kPptNotesIconName);
    // Guards the reads up to png[23] below.
    ASSERT_GE(png.size(), 24u);
    // PNG stores width and height as big-endian 32-bit numbers at offsets 16 and 20, so bytes 0,
    // 0, 1, 4 mean 260.
    const int32_t width = (png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19];
    const int32_t height = (png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23];

    // Without a resource manager there is no icon: nothing written, no failure.
    int32_t w = -1, h = -1;
    EXPECT_EQ(manager->GetIconDimensions(bos::kPptNotesIcon, &w, &h), 0u);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(manager->DrawIconImage(kPptWindowOffscreen, bos::kPptNotesIcon, DPoint{0, 0}), 0u);

    ASSERT_EQ(Init(), 0u);
    EXPECT_EQ(manager->GetIconDimensions(bos::kPptNotesIcon, &w, &h), 0u);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(manager->GetIconDimensions(bos::kPptNotesIcon, nullptr, nullptr), 0u);
    // Drawn off screen it changes pixels inside its square and none outside.
    ASSERT_EQ(manager->DrawIconImage(kPptWindowOffscreen, bos::kPptNotesIcon, DPoint{0, 0}), 0u);
    bool changed = false;
    // Limited to the bitmap as well as the icon, because Pixel does not check its range.
    for (int y = 0; y < height && y < 48; ++y)
        for (int x = 0; x < width && x < 64; ++x)
            changed = changed || Pixel(x, y) != kWhitePixel;
    EXPECT_TRUE(changed);
    // The bitmap's last pixel; this holds only while the icon is too small to reach that corner.
    EXPECT_EQ(Pixel(63, 47), kWhitePixel);
}

} // namespace canvas_manager_test
