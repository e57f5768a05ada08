// Helpers shared by the canvas, font and text tests: a font manager, bitmap canvases painted
// white, and the extent of what was drawn on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/font-quartz.h"
#include "platform/font.h"
#include "testsupport/pixels.h"

namespace testutil {

/// Adds the tests' own fonts (testsupport/fonts: a symbol font whose glyphs draw their codes as
/// bars, never installed) to those the text layer offers; managers made afterwards list them.
inline void AddTestFonts() {
    static const bool added = pf::AddFontFolder(OSTX_SOURCE_DIR "/testsupport/fonts");
    EXPECT_TRUE(added);
}

/// A manager over the project's font configuration, released with the holder.
struct Fonts {
    DFontManagerQuartz* manager = new DFontManagerQuartz;
    Fonts() { EXPECT_EQ(manager->Init(), 0u); }
    ~Fonts() { (void)manager->ReleaseFontManager(); }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    /// Position of a family in the list (fails the test when it is not listed).
    unsigned Position(const std::string& family) const {
        unsigned count = 0;
        EXPECT_EQ(manager->GetFamilyCount(&count), 0u);
        for (unsigned i = 0; i < count; ++i)
            if (manager->GetFamilyName(i) == family)
                return i;
        ADD_FAILURE() << family << " is not listed";
        return kNoFontIndex;
    }
};

inline VString Text(const char* ascii) {
    VString s;
    EXPECT_EQ(s.SetString(ascii, VString::kUncounted, VString::kEncodeWindows1252), 0u);
    return s;
}

inline DFontSpec Spec(VString* name, uint32_t size, bool bold = false, bool italic = false,
                      int32_t family = 0) {
    return DFontSpec{name, IZuvFontManager::kWestern, family, size, bold, italic, 1.0f};
}

/// A 32-bit bitmap canvas of w x h painted white, released with the holder.
struct Bitmap {
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    int width, height;
    Bitmap(int w, int h, DFontManagerQuartz* fonts,
           DCanvasQuartzBitmap::BitDepth depth = DCanvasQuartzBitmap::kDepth32)
        : width(w), height(h) {
        DRect r{0, 0, w, h};
        EXPECT_EQ(canvas->Init(&r, depth, fonts), 0u);
        Paint(255, 255, 255);
    }
    ~Bitmap() { (void)canvas->ReleaseCanvas(); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    /// Paints the whole canvas, leaving its colours as they were.
    void Paint(uint8_t r, uint8_t g, uint8_t b) {
        EXPECT_EQ(canvas->Clear(DRGBValue{0, r, g, b}), 0u);
    }

    const uint32_t* Pixels() {
        void* p = nullptr;
        EXPECT_EQ(canvas->GetCanvasData(&p, nullptr), 0u);
        return static_cast<const uint32_t*>(p);
    }
    testsupport::PixelView View() { return testsupport::PixelView(Pixels(), width, height); }
    uint32_t At(int x, int y) { return View().At(x, y); }
};

/// The bounding box of pixels darker than mid-grey (right and bottom exclusive).
using Ink = testsupport::InkBox;

inline Ink FindInk(Bitmap& b, int threshold = 128) {
    return testsupport::FindInk(b.View(), threshold);
}

} // namespace testutil
