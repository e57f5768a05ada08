// Slides of real decks drawn by the slide renderer, read back through a recording canvas: the
// text of their blocks comes out as glyphs, bullets and auto-numbers included.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/slide-rendering.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/recording-canvas.h"
#include "testsupport/scoped-dir.h"

namespace slide_rendering_text_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;
using testsupport::CanvasCall;

struct DrawnSlide {
    std::u16string text;   // every block's text, blanks and marks left out
    std::u16string glyphs; // every glyph drawn, blanks left out
};

/// Draws every slide of a binary deck at 720 pixels wide.
std::vector<DrawnSlide> DrawDeck(const std::string& relative) {
    std::vector<DrawnSlide> out;
    testsupport::ScopedDir scratch;
    ppt_test_deck::TestPlatform platform{scratch.str()};
    auto* model = new bos::DPowerPointFile();
    VFile file;
    EXPECT_EQ(kResultOk, file.Init(testsupport::CorpusPath(relative).c_str()));
    EXPECT_EQ(kResultOk, model->OpenFile(&file, &platform, nullptr, nullptr));
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    EXPECT_EQ(kResultOk, fonts->Init());
    uint16_t count = 0;
    EXPECT_EQ(kResultOk, model->GetSlideCount(&count, false));
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        bos::ISlide* slide = nullptr;
        EXPECT_EQ(kResultOk, model->GetSlideID(i, &id, false));
        EXPECT_EQ(kResultOk, model->GetSlide(id, &slide));
        if (!slide)
            continue;
        auto* canvas = new testsupport::RecordingCanvas;
        DRect r{0, 0, 720, 540};
        EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        auto* renderer = new bos::DPowerPointSlideRendering;
        EXPECT_EQ(kResultOk,
                  renderer->Init(fonts, &platform, nullptr, nullptr, model, slide, nullptr));
        EXPECT_EQ(kResultOk, renderer->SetTarget(canvas, 720, 540));
        EXPECT_EQ(kResultOk, renderer->RenderSlideThruTransitions());
        DrawnSlide drawn;
        uint32_t blocks = 0;
        EXPECT_EQ(kResultOk, slide->GetTextBlockCount(&blocks));
        for (uint32_t b = 0; b < blocks; ++b) {
            uint16_t* text = nullptr;
            uint32_t length = 0;
            EXPECT_EQ(kResultOk, slide->GetTextBlockText(b, &text, &length));
            for (uint32_t k = 0; k < length; ++k)
                if (text[k] > 0x20)
                    drawn.text.push_back(char16_t(text[k]));
            delete[] text;
        }
        for (const CanvasCall& c : canvas->Calls(CanvasCall::Char))
            if (!c.text.empty() && c.text[0] > 0x20)
                drawn.glyphs += c.text;
        out.push_back(drawn);
        renderer->Release();
        (void)canvas->ReleaseCanvas();
        slide->Release();
    }
    (void)fonts->ReleaseFontManager();
    EXPECT_EQ(kResultOk, model->CloseFile());
    model->Release();
    return out;
}

/// How often each character occurs.
std::map<char16_t, int> Tally(const std::u16string& s) {
    std::map<char16_t, int> t;
    for (char16_t c : s)
        ++t[c];
    return t;
}

TEST(SlideRenderingTextCorpus, BulletedAndNumberedDecksDrawTheirText) {
    for (const char* deck : {"poi/slideshow/bullets.ppt", "poi/slideshow/numbers.ppt"}) {
        SCOPED_TRACE(deck);
        const auto slides = DrawDeck(deck);
        ASSERT_FALSE(slides.empty());
        size_t extra = 0;
        for (size_t i = 0; i < slides.size(); ++i) {
            SCOPED_TRACE(i);
            // Every letter of the slide's text is drawn; bullets and numbers come on top.
            auto wanted = Tally(slides[i].text);
            auto got = Tally(slides[i].glyphs);
            for (const auto& [ch, n] : wanted)
                EXPECT_LE(n, got[ch]) << "character " << int(ch);
            extra +=
                slides[i].glyphs.size() - std::min(slides[i].glyphs.size(), slides[i].text.size());
        }
        EXPECT_GT(extra, 0u); // bullets or numbers were drawn in front of paragraphs
    }
}

} // namespace slide_rendering_text_corpus_test
