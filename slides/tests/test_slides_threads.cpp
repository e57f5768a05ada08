// Two presentations drawn at once on two threads, one engine instance each, give the pixels
// they give drawn one after the other (the ThreadSanitizer build runs this too).
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"

namespace slides_threads_test {

/// The CRC-32 of each slide of `path` drawn 256 pixels wide (192 high); empty when it does not
/// open, a 0 for a slide that fails.
std::vector<uint32_t> DrawDeck(const std::string& path) {
    std::vector<uint32_t> sums;
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas = new DCanvasQuartzBitmap;
    DRect r{0, 0, 256, 192};
    sgw_file* file = nullptr;
    const std::u16string wide(path.begin(), path.end());
    if (fonts->Init() == 0 && canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts) == 0 &&
        sgw_get_file_instance(nullptr, nullptr, &file) == 0 &&
        sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr, nullptr,
                           nullptr) == 0) {
        int count = 0;
        (void)sgw_get_slide_count(file, &count);
        for (int s = 0; s < count; ++s) {
            if (Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, s, canvas) != 0) {
                sums.push_back(0);
                continue;
            }
            void* pixels = nullptr;
            unsigned rowBytes = 0;
            if (canvas->GetCanvasData(&pixels, &rowBytes) != 0) {
                sums.push_back(0);
                continue;
            }
            uLong crc = crc32(0, nullptr, 0);
            for (int y = 0; y < r.height; ++y)
                crc = crc32(crc, static_cast<const Bytef*>(pixels) + size_t(y) * rowBytes,
                            uInt(r.width * 4));
            sums.push_back(uint32_t(crc));
        }
        sgw_file_close_file(file);
    }
    if (file)
        sgw_release_file_instance(&file);
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    return sums;
}

TEST(SlidesRenderThreadsCorpus, TwoDocumentsOnTwoThreadsDrawAsOneAfterTheOther) {
    const std::string folder = testsupport::CorpusDir() + "/poi/slideshow/";
    const std::string decks[2] = {folder + "bar-chart.pptx", folder + "backgrounds.pptx"};
    std::vector<uint32_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = DrawDeck(decks[i]);
        ASSERT_FALSE(alone[i].empty()) << decks[i];
    }
    std::vector<uint32_t> together[2];
    std::thread first([&] { together[0] = DrawDeck(decks[0]); });
    std::thread second([&] { together[1] = DrawDeck(decks[1]); });
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(together[i], alone[i]) << decks[i];
}

} // namespace slides_threads_test
