// The class factory's identifiers and codes, the font manager's references it hands out, its
// off-screen canvases; the two layout icons and the screen scale they are sized with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/storage-ole.h"
#include "core/stream-file.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/icon-resources.h"

namespace {

/// A font manager that counts the references taken and given back (it needs no fonts).
struct CountingFonts : DFontManagerQuartz {
    int adds = 0;
    int releases = 0;
    // Both overrides only count and then pass the call on, so the base class still decides how
    // long the manager lives.
    ResultCode AddRefFontManager() override {
        ++adds;
        return DFontManagerQuartz::AddRefFontManager();
    }
    ResultCode ReleaseFontManager() override {
        // Counted before the base call, because the last release may destroy the object and its
        // counters with it.
        ++releases;
        return DFontManagerQuartz::ReleaseFontManager();
    }
};

TEST(ClassFactory, IdentifiersMakeTheirObjects) {
    // The test owns the first reference and never deletes the object; the last line of the test
    // gives that reference back. The inner block makes the factory go away while the counters can
    // still be read.
    auto* fonts = new CountingFonts;
    {
        DClassFactoryCocoaTouch factory;
        // Starts as a value that is not null, so the check below proves that a failing call clears
        // the result. Before Init the factory has no manager to hand out.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory.GetInstance(kClassFontManager, &out), kErrMissingObject);
        EXPECT_EQ(out, nullptr);
        ASSERT_EQ(factory.Init(fonts), kResultOk);
        EXPECT_EQ(fonts->adds, 1);

        struct Case {
            uint32_t id;
            uint32_t value; // the identifier as the four characters pack it
            // Gives the object back through its own type, which has to match what the factory made
            // because the pointer arrives as void*. The two OLE file entries yield function
            // addresses, so there is nothing to release. The manager has no check here; its
            // reference is settled after the loop.
            void (*check)(void* object);
        } cases[] = {
            {kClassFontManager, 0x666E746D, nullptr},
            {kClassCanvas, 0x636E7673,
             [](void* p) { EXPECT_EQ(static_cast<DCanvasQuartz*>(p)->ReleaseCanvas(), 0u); }},
            {kClassFileStream, 0x666C7374,
             [](void* p) { EXPECT_EQ(static_cast<VFileStream*>(p)->ReleaseStream(), 0); }},
            {kClassZlibStream, 0x7A6C7374,
             [](void* p) { EXPECT_EQ(static_cast<VZlibStream*>(p)->ReleaseStream(), 0); }},
            {kClassOleStreamStream, 0x6F6C7373,
             [](void* p) { EXPECT_EQ(static_cast<DOleStreamStream*>(p)->ReleaseStream(), 0); }},
            {kClassCreateOleFile, 0x66636F66,
             [](void* p) { EXPECT_EQ(p, reinterpret_cast<void*>(&CreateOleFile)); }},
            {kClassOpenOleFile, 0x666F6F66,
             [](void* p) { EXPECT_EQ(p, reinterpret_cast<void*>(&OpenOleFile)); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.value));
            EXPECT_EQ(c.id, c.value);
            out = nullptr;
            ASSERT_EQ(factory.GetInstance(c.id, &out), kResultOk);
            ASSERT_NE(out, nullptr);
            if (c.check)
                c.check(out);
        }
        // 'fntm' hands out the engine's own manager with a reference for each caller.
        out = nullptr;
        ASSERT_EQ(factory.GetInstance(kClassFontManager, &out), kResultOk);
        EXPECT_EQ(out, static_cast<DFontManagerQuartz*>(fonts));
        // One reference from Init, one from the loop's first case and one from the call just
        // above. The two releases that follow return those handed out. Their 0 is a result code,
        // not a count, since references are still held.
        EXPECT_EQ(fonts->adds, 3);
        EXPECT_EQ(fonts->ReleaseFontManager(), 0u);
        EXPECT_EQ(fonts->ReleaseFontManager(), 0u);

        out = reinterpret_cast<void*>(1);
        // An unknown identifier has an error of its own, different from the one for a missing
        // manager, and it too clears the result.
        EXPECT_EQ(factory.GetInstance(ZuvClassId("abcd"), &out), kErrNoClass);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(factory.GetInstance(kClassCanvas, nullptr), kErrBadArgument);
        EXPECT_EQ(factory.GetOffscreenCanvasBitDepth(), 0);
    }
    // The factory gave its own reference back; the manager's first one is the test's.
    EXPECT_EQ(fonts->releases, 3);
    // Has to come after the count is read, since this gives up the last reference. It is the
    // fourth release, matching the first reference and the three that were added.
    EXPECT_EQ(fonts->ReleaseFontManager(), 0u);
}

TEST(ClassFactory, OffscreenCanvasesOnly) {
    auto* fonts = new DFontManagerQuartz;
    DClassFactoryCocoaTouch factory;
    ASSERT_EQ(factory.Init(fonts), kResultOk);
    // From here on the factory holds the only reference the test knows of, so the canvas calls
    // below rely on Init having taken one.
    ASSERT_EQ(fonts->ReleaseFontManager(), 0u); // the factory keeps it alive
    const DRect rect{0, 0, 20, 10};
    ICanvas* canvas = reinterpret_cast<ICanvas*>(1);
    // An on-screen canvas is refused even with valid arguments, and the preset pointer has to come
    // back null.
    EXPECT_EQ(factory.GetCanvasInstance(&canvas, kCanvasOnscreen, rect, 32, nullptr, nullptr),
              kErrNotImplemented);
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(factory.GetCanvasInstance(nullptr, kCanvasOffscreen, rect, 32, nullptr, nullptr),
              kErrBadArgument);
    ASSERT_EQ(factory.GetCanvasInstance(&canvas, kCanvasOffscreen, rect, 32, nullptr, nullptr),
              kResultOk);
    ASSERT_NE(canvas, nullptr);
    // Preset to the other type, so the check fails if the call succeeds without writing an answer.
    CanvasType type = kCanvasOnscreen;
    EXPECT_EQ(canvas->GetCanvasType(&type), kResultOk);
    EXPECT_EQ(type, kCanvasOffscreen);
    EXPECT_EQ(canvas->ReleaseCanvas(), kResultOk);
}

TEST(LayoutIcons, NamesSizesAndScale) {
    EXPECT_STREQ(IconResourceName(kIconTextBox), "textBoxBmp");
    EXPECT_STREQ(IconResourceName(kIconUnsupported), "unsupportedFeatureBmp");
    EXPECT_EQ(IconResourceName(3), nullptr);
    int w = -1, h = -1;
    IconDimensions(kIconTextBox, 1, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    // The size is 16 times the scale, here 48, and a null pointer is accepted for a dimension the
    // caller does not want. The next call shows that an icon number with no picture gives 0 and
    // does not leave the old 48.
    IconDimensions(kIconUnsupported, 3, &w, nullptr);
    EXPECT_EQ(w, 48);
    IconDimensions(0, 2, &w, &h);
    EXPECT_EQ(w, 0);
    std::vector<uint8_t> bmp;
    EXPECT_FALSE(MakeIconBmp(0, &bmp));

    struct Case {
        const char* value; // null: unset
        unsigned scale;
    } cases[] = {{nullptr, 1}, {"2", 2}, {"8", 8}, {"0", 1}, {"9", 1}, {"2x", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            ::setenv("OSTX_SCREEN_SCALE", c.value, 1);
        else
            ::unsetenv("OSTX_SCREEN_SCALE");
        // The variable changes on each round, so this also shows that the scale is read afresh and
        // not kept from the first call. It is unset after the loop so that later tests do not
        // inherit a scale.
        EXPECT_EQ(ScreenScale(), c.scale);
    }
    ::unsetenv("OSTX_SCREEN_SCALE");
}

// ImageMagick reads each icon as a 16 x 16 picture, and sees the pixels that were meant.
TEST(LayoutIconsPeer, ImageMagickReadsTheBitmaps) {
    testsupport::ScopedDir dir;
    for (uint32_t icon : {kIconTextBox, kIconUnsupported}) {
        std::vector<uint8_t> bmp;
        ASSERT_TRUE(MakeIconBmp(icon, &bmp));
        const std::string path = dir / (std::string(IconResourceName(icon)) + ".bmp");
        testsupport::WriteAll(path, bmp);
        // Asks for the size and two pixels: the corner at (0,0), which has the same grey in both
        // icons, and (3,4), where they differ. Mixed-up icons or rows and columns in the wrong
        // place can then show as a wrong colour.
        const auto run = testsupport::Run({"/usr/bin/convert", path, "-format",
                                           "%w %h %[pixel:p{0,0}] %[pixel:p{3,4}]", "info:"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string inner = icon == kIconTextBox ? "srgb(96,96,96)" : "srgb(224,224,224)";
        EXPECT_EQ(run.out, "16 16 srgb(64,64,64) " + inner);
    }
}

} // namespace
