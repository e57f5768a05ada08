// Binary slides' text drawn as LibreOffice draws it, on corpus decks: a centred subtitle whose
// shape refers to the slide list's text is centred (the reference is a position in the list,
// not a text type), and a bullet of a symbol font is drawn as the character it shows (a round
// black circle for Monotype Sorts' "l"), not as the letter in a stand-in face.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/recording-canvas.h"
#include "testsupport/pixels.h"

namespace ppt_text_render_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

/// One slide of a corpus deck drawn kWidth x kHeight.
class DrawnSlide {
public:
    DrawnSlide(const std::string& name, int slide) {
        EXPECT_EQ(m_fonts->Init(), 0u);
        m_canvas = new testsupport::RecordingCanvas;
        DRect r{0, 0, kWidth, kHeight};
        EXPECT_EQ(m_canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, m_fonts), 0u);
        const std::string path = testsupport::CorpusDir() + "/poi/slideshow/" + name;
        const std::u16string wide(path.begin(), path.end());
        sgw_file* file = nullptr;
        EXPECT_EQ(sgw_get_file_instance(nullptr, nullptr, &file), 0u);
        sgw_file_format_type format = kSgwFormatUnknown;
        m_drawn = sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                     nullptr, &format) == 0 &&
                  bos::DrawDocumentSlide(file, slide, m_canvas) == 0;
        sgw_file_close_file(file);
        sgw_release_file_instance(&file);
    }
    ~DrawnSlide() {
        (void)m_canvas->ReleaseCanvas();
        (void)m_fonts->ReleaseFontManager();
    }
    DrawnSlide(const DrawnSlide&) = delete;
    DrawnSlide& operator=(const DrawnSlide&) = delete;

    bool Drawn() const { return m_drawn; }
    /// The canvas's calls, in order.
    const std::vector<testsupport::CanvasCall>& Calls() const { return m_canvas->calls; }
    /// The characters drawn one by one, in order.
    std::u16string Chars() const {
        std::u16string chars;
        for (const testsupport::CanvasCall& c : m_canvas->Calls(testsupport::CanvasCall::Char))
            chars += c.text;
        return chars;
    }
    /// The ink inside the given fractions of the slide (left, top, right, bottom): dark pixels,
    /// or light ones with `light` (text on a dark background), and how many with `count`.
    testsupport::InkBox InkIn(double left, double top, double right, double bottom,
                              int* count = nullptr, bool light = false) {
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(m_canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        const int x0 = int(left * kWidth), y0 = int(top * kHeight);
        const int x1 = int(right * kWidth), y1 = int(bottom * kHeight);
        const testsupport::PixelView whole(static_cast<const uint32_t*>(pixels), kWidth, kHeight,
                                           rowBytes / 4);
        const testsupport::PixelView part(&whole.pixels[size_t(y0) * whole.stride + size_t(x0)],
                                          x1 - x0, y1 - y0, whole.stride);
        const auto inked = [light](uint32_t pixel) {
            return light ? testsupport::Luminance(pixel) >= 128
                         : testsupport::Luminance(pixel) < 128;
        };
        testsupport::InkBox ink;
        ink.left = part.width;
        ink.top = part.height;
        int n = 0;
        for (int y = 0; y < part.height; ++y) {
            for (int x = 0; x < part.width; ++x) {
                if (!inked(part.At(x, y)))
                    continue;
                ++n;
                ink.any = true;
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
        if (count)
            *count = n;
        ink.left += x0;
        ink.right += x0;
        ink.top += y0;
        ink.bottom += y0;
        return ink;
    }

private:
    DFontManagerQuartz* m_fonts = new DFontManagerQuartz;
    testsupport::RecordingCanvas* m_canvas = nullptr;
    bool m_drawn = false;
};

// The subtitles LibreOffice centres on the slide (its text centre at 0.50 of the width in
// both). Before, the renderer took the slide-list position 1 for the body text type and drew
// them right-aligned (centre at 0.75) or left-aligned (0.33).
TEST(PptTextRenderCorpus, ReferredSubtitlesAreCentred) {
    const struct {
        const char* deck;
        int slide;
        double top, bottom; // the subtitle's band, in fractions of the height
    } cases[] = {
        {"empty_textbox.ppt", 0, 0.55, 0.68},
        {"45537_Footer.ppt", 0, 0.55, 0.68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deck);
        DrawnSlide drawn(c.deck, c.slide);
        ASSERT_TRUE(drawn.Drawn());
        const testsupport::InkBox ink = drawn.InkIn(0, c.top, 1, c.bottom);
        ASSERT_TRUE(ink.any);
        const double centre = (ink.left + ink.right) / 2.0 / kWidth;
        // Within 3% of the width (19 pixels) of LibreOffice's centre.
        EXPECT_NEAR(centre, 0.50, 0.03) << ink.left << ".." << ink.right;
    }
}

// Monotype Sorts' "l" bullets of the slide's first level: LibreOffice draws black circles. A
// circle's ink is about as wide as high and fills about pi/4 of its box; the letter is tall
// and thin, a stand-in box fills all of it.
TEST(PptTextRenderCorpus, SymbolFontBulletsShowTheirCharacter) {
    DrawnSlide drawn("bug58718_008524.ppt", 1);
    ASSERT_TRUE(drawn.Drawn());
    // The bullet column left of the first-level text, one band per bulleted line.
    for (const auto& band : {std::pair{0.24, 0.30}, std::pair{0.46, 0.51}, std::pair{0.72, 0.77}}) {
        SCOPED_TRACE(band.first);
        int count = 0;
        const testsupport::InkBox ink = drawn.InkIn(0, band.first, 0.05, band.second, &count);
        ASSERT_TRUE(ink.any);
        EXPECT_LE(std::abs(ink.Width() - ink.Height()), 2) << ink.Width() << "x" << ink.Height();
        const double fill = double(count) / (ink.Width() * ink.Height());
        EXPECT_GT(fill, 0.55);
        EXPECT_LT(fill, 0.92);
    }
}

// A paragraph whose last line ends in a line break ("Pastoral.\v" then the paragraph mark):
// the mark starts a line of its own, an empty one, as the outline view lays it out and
// LibreOffice draws it; before, the mark joined the line of the break and the next bullet
// followed at the usual gap between lines (11 pixels here).
TEST(PptTextRenderCorpus, ALineBreakBeforeTheParagraphMarkLeavesAnEmptyLine) {
    DrawnSlide drawn("41246-2.ppt", 4);
    ASSERT_TRUE(drawn.Drawn());
    // The bullets of the body's two paragraphs, left of the text.
    // Light text on a black background.
    const testsupport::InkBox first = drawn.InkIn(0.07, 0.18, 0.11, 0.25, nullptr, true);
    const testsupport::InkBox second = drawn.InkIn(0.07, 0.45, 0.11, 0.70, nullptr, true);
    ASSERT_TRUE(first.any && second.any);
    // The widest band of rows without ink in the text column between them.
    int widest = 0, run = 0;
    for (int y = first.bottom; y < second.top; ++y) {
        const double row = (y + 0.5) / kHeight; // one pixel row, whole under the truncation
        run = drawn.InkIn(0.12, row, 0.75, row + 1.0 / kHeight, nullptr, true).any ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    // An empty line of this 18-point text: at least 20 of the 480 rows.
    std::printf("widest empty band: %d rows\n", widest);
    EXPECT_GE(widest, 20) << widest << " rows; bullets at " << first.top << " and " << second.top;
}

// Text boxes numbered in their client data's extended formats (numbers2.ppt's first slide:
// "1." to "3.", then a list starting at 6): the slide drawn shows the numbers LibreOffice
// shows, where it used to show the bullet character, the text boxes being met first while
// drawing, without their numbering.
TEST(PptTextRenderCorpus, NumberedTextBoxesShowTheirNumbers) {
    DrawnSlide drawn("numbers2.ppt", 0);
    ASSERT_TRUE(drawn.Drawn());
    const std::u16string chars = drawn.Chars();
    for (const char16_t* line : {u"1.List Item One", u"2.List Item Two", u"3.List Item Three",
                                 u"6.A numbered list", u"7.This would be", u"8.This list should"})
        EXPECT_NE(chars.find(line), std::u16string::npos) << std::string(line, line + 2);
    EXPECT_EQ(chars.find(u'\u2022'), std::u16string::npos);
}

// Wingdings bullets (54332b.ppt: "u", U+F075, a black diamond in LibreOffice) are drawn in
// the Wingdings family itself, which shows each code's Unicode character (graphics' tests hold
// that U+F075 draws what U+25C6 draws); they used to reach a stand-in symbol font that drew
// each code as bars.
TEST(PptTextRenderCorpus, WingdingsBulletsAreDrawnInTheirFamily) {
    DrawnSlide drawn("54332b.ppt", 0);
    ASSERT_TRUE(drawn.Drawn());
    std::u16string face;
    int bullets = 0;
    for (const testsupport::CanvasCall& c : drawn.Calls()) {
        if (c.kind == testsupport::CanvasCall::Font)
            face = c.face;
        else if (c.kind == testsupport::CanvasCall::Char &&
                 (c.text == u"\uF075" || c.text == u"u") && face == u"Wingdings")
            ++bullets;
    }
    EXPECT_GE(bullets, 6);
}

} // namespace ppt_text_render_corpus_test
