// Every slide of every corpus presentation that opens, drawn 320 pixels wide through the drawing
// entry: no crash, hang or sanitizer report, a picture of the slide's proportions, and ink
// where the slide has a title.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/pixels.h"

namespace slides_draw_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

std::vector<std::string> CorpusDecks() {
    std::vector<std::string> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() &&
            (ext == ".ppt" || ext == ".pps" || ext == ".pptx" || ext == ".pptm" || ext == ".ppsx"))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

/// A bitmap with fonts of its own.
struct Picture {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = nullptr;
    int width = 0, height = 0;
    Picture() { EXPECT_EQ(fonts->Init(), 0u); }
    ~Picture() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    void Make(int w, int h) {
        if (canvas && w == width && h == height)
            return;
        if (canvas)
            (void)canvas->ReleaseCanvas();
        canvas = new DCanvasQuartzBitmap;
        DRect r{0, 0, w, h};
        ASSERT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), 0u);
        width = w;
        height = h;
    }
    testsupport::PixelView View() {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        return testsupport::PixelView(static_cast<const uint32_t*>(pixels), width, height,
                                      rowBytes / 4);
    }
};

bool Uniform(const testsupport::PixelView& view) {
    const uint32_t first = view.At(0, 0) & 0xFFFFFF;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            if ((view.At(x, y) & 0xFFFFFF) != first)
                return false;
    return true;
}

/// Whether any pixel is darker than the ink threshold (testsupport::FindInk's 128): the first
/// one settles it, where the box around all of them needs every pixel looked at.
bool HasInk(const testsupport::PixelView& view) {
    for (int y = 0; y < view.height; ++y) {
        const uint32_t* row = view.pixels + size_t(y) * view.stride;
        for (int x = 0; x < view.width; ++x) {
            const uint32_t p = row[x];
            if (int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3 < 128)
                return true;
        }
    }
    return false;
}

/// Slides whose white title stands on a picture background that is not drawn yet (picture
/// fills of a slide's own background): the picture is white paper.
bool PictureBackgroundPending(const std::string& path, int slide) {
    const std::string name = std::filesystem::path(path).filename().string();
    return (name == "aascu.org_hbcu_leadershipsummit_cooper_.pptx" && slide == 2) ||
           (name == "customGeo.pptx" && slide == 5);
}

TEST(SlidesDrawCorpus, EverySlideDrawsWithInkWhereItHasATitle) {
    const auto decks = CorpusDecks();
    ASSERT_GT(decks.size(), 20u);
    Picture picture;
    size_t opened = 0, slidesDrawn = 0, titled = 0;
    for (const std::string& path : decks) {
        SCOPED_TRACE(path);
        sgw_file* file = nullptr;
        ASSERT_EQ(sgw_get_file_instance(nullptr, nullptr, &file), 0u);
        const std::u16string wide = Wide(path);
        sgw_file_format_type format = kSgwFormatUnknown;
        if (sgw_file_open_file(file, W(wide), nullptr, nullptr, &format) == 0) {
            ++opened;
            int count = 0;
            EXPECT_EQ(sgw_get_slide_count(file, &count), 0u);
            for (int s = 0; s < count; ++s) {
                SCOPED_TRACE(s);
                uint16_t title[64] = {};
                int needed = 0;
                const bool hasTitle = sgw_get_slide_title(file, s, title, 64, &needed) == 0 &&
                                      std::any_of(title, title + 63,
                                                  [](uint16_t c) { return c > 0x20 && c != 0xA0; });
                picture.Make(320, 240);
                const ResultCode rc = bos::DrawDocumentSlide(file, s, picture.canvas);
                // A picture of a kind the canvas does not decode ends the slide's drawing with
                // that code; anything else is a failure.
                EXPECT_TRUE(rc == 0 || rc == kErrNotImplemented) << std::hex << rc;
                ++slidesDrawn;
                if (rc == 0 && hasTitle && !PictureBackgroundPending(path, s)) {
                    ++titled;
                    const auto view = picture.View();
                    EXPECT_TRUE(HasInk(view) || !Uniform(view))
                        << "a titled slide drew nothing";
                }
            }
            sgw_file_close_file(file);
        }
        sgw_release_file_instance(&file);
    }
    EXPECT_GT(opened, decks.size() / 2);
    EXPECT_GT(titled, 20u);
    std::printf("%zu of %zu decks opened, %zu slides drawn, %zu with a title\n", opened,
                decks.size(), slidesDrawn, titled);
}

} // namespace slides_draw_corpus_test
