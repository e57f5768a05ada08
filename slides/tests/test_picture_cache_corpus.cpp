// A deck's pictures are decoded once: the slides that show the same picture part (a master's
// background behind every slide) draw it from the deck's decoded-picture cache, decoded once
// per size; the engine's memory release lets the decoded pictures go. The decks are made by
// bench/gen_photo_deck.py from the corpus's photographs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture-cache.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace picture_cache_corpus_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// A generated photograph deck, open through the engine.
class Deck {
public:
    Deck(const std::string& path, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(OSTX_SOURCE_DIR) + "/bench/gen_photo_deck.py",
                                         testsupport::CorpusDir(), path};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_EQ(m_fonts->Init(), 0u);
        const auto made = testsupport::Run(argv, 60);
        EXPECT_EQ(made.status, 0) << made.err;
        const std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(sgw_get_file_instance(nullptr, nullptr, &m_file), 0u);
        sgw_file_format_type format = kSgwFormatUnknown;
        m_open = sgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                    nullptr, nullptr, &format) == 0;
    }
    ~Deck() {
        sgw_file_close_file(m_file);
        sgw_release_file_instance(&m_file);
        (void)m_fonts->ReleaseFontManager();
    }
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    bool Open() const { return m_open; }
    /// Slide `index` (from 0) drawn width x height; its pixels.
    std::vector<uint32_t> Draw(int index, int width, int height) {
        auto* canvas = new DCanvasQuartzBitmap;
        DRect r{0, 0, width, height};
        EXPECT_EQ(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, m_fonts), 0u);
        EXPECT_EQ(bos::DrawDocumentSlide(m_file, index, canvas), 0u) << index;
        void* pixels = nullptr;
        unsigned rowBytes = 0;
        EXPECT_EQ(canvas->GetCanvasData(&pixels, &rowBytes), 0u);
        std::vector<uint32_t> out;
        for (int y = 0; pixels != nullptr && y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(pixels) + size_t(y) * rowBytes);
            out.insert(out.end(), row, row + width);
        }
        (void)canvas->ReleaseCanvas();
        return out;
    }
    ResultCode ReleaseMemory() { return SgwEngineOf(m_file)->ReleaseMemory(); }

private:
    DFontManagerQuartz* m_fonts = new DFontManagerQuartz;
    sgw_file* m_file = nullptr;
    bool m_open = false;
};

TEST(SlidePictureCacheCorpus, AMastersBackgroundIsDecodedOncePerDeckAndSize) {
    testsupport::ScopedDir dir;
    Deck deck(dir / "master.pptx", {"5", "--master-background"});
    ASSERT_TRUE(deck.Open());
    const uint64_t before = RasterPictureDecodes();
    const std::vector<uint32_t> first = deck.Draw(0, 640, 480);
    for (int slide = 1; slide < 5; ++slide)
        (void)deck.Draw(slide, 640, 480);
    EXPECT_EQ(RasterPictureDecodes() - before, 1u) << "five slides over one background";
    // The kept picture draws what decoding it drew.
    EXPECT_EQ(deck.Draw(0, 640, 480), first);
    EXPECT_EQ(RasterPictureDecodes() - before, 1u);
    // Another size decodes it once more (a photograph drawn small decodes small).
    (void)deck.Draw(2, 320, 240);
    (void)deck.Draw(3, 320, 240);
    EXPECT_EQ(RasterPictureDecodes() - before, 2u);
    // Released under memory pressure, it is decoded again when next drawn.
    ASSERT_EQ(deck.ReleaseMemory(), 0u);
    (void)deck.Draw(4, 640, 480);
    EXPECT_EQ(RasterPictureDecodes() - before, 3u);
}

TEST(SlidePictureCacheCorpus, EachPicturePartIsDecodedOnce) {
    testsupport::ScopedDir dir;
    Deck deck(dir / "photos.pptx", {"3"});
    ASSERT_TRUE(deck.Open());
    const uint64_t before = RasterPictureDecodes();
    for (int round = 0; round < 2; ++round)
        for (int slide = 0; slide < 3; ++slide)
            (void)deck.Draw(slide, 400, 300);
    EXPECT_EQ(RasterPictureDecodes() - before, 3u) << "three slides, each its own picture";
}

} // namespace picture_cache_corpus_test
