// Two documents, one engine instance each, edited, tapped, scrolled and drawn through their
// outline and notes views on two threads at once give the pixels they give one after the
// other (the ThreadSanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "core/scratch.h"
#include "graphics/font-manager-quartz.h"
#include "testsupport/scoped-dir.h"
#include "views_script_support.h"

namespace views_threads_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// CRC-32 of both views' canvases after each of `steps` script steps; empty when the deck
/// does not open.
std::vector<uint32_t> Script(const std::string& path, uint32_t seed, int steps) {
    std::vector<uint32_t> sums;
    auto* fonts = new DFontManagerQuartz;
    if (fonts->Init() == kResultOk) {
        views_script::Session session(fonts, 320, 200);
        if (session.Open(path) == kResultOk) {
            std::mt19937 random(seed);
            std::string what;
            for (int step = 0; step < steps; ++step) {
                (void)session.Step(random, &what);
                for (sgw_view_mode mode : {bos::kSgwViewOutline, bos::kSgwViewNotes}) {
                    const std::vector<uint32_t> pixels = session.Shown(mode);
                    sums.push_back(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(pixels.data()),
                                                  uInt(pixels.size() * sizeof(uint32_t)))));
                }
            }
        }
    }
    (void)fonts->ReleaseFontManager();
    return sums;
}

TEST(SlidesViewsThreadsCorpus, TwoDocumentsOnTwoThreadsMatchOneAfterTheOther) {
    testsupport::ScopedDir dir;
    ScratchSetRoot((dir / "scratch").c_str());
    const char* names[2] = {"bullets.ppt", "54332a.ppt"};
    // Each thread edits a copy of its own; the serial run starts from fresh copies too.
    std::string serial[2], parallel[2];
    for (int i = 0; i < 2; ++i) {
        const std::string source = std::string(OSTX_CORPUS_DIR) + "/poi/slideshow/" + names[i];
        serial[i] = dir / ("serial-" + std::string(names[i]));
        parallel[i] = dir / ("parallel-" + std::string(names[i]));
        std::filesystem::copy_file(source, serial[i]);
        std::filesystem::copy_file(source, parallel[i]);
    }
    constexpr int kSteps = 40;
    const std::vector<uint32_t> one = Script(serial[0], 11, kSteps);
    const std::vector<uint32_t> two = Script(serial[1], 12, kSteps);
    ASSERT_EQ(one.size(), size_t(2 * kSteps));
    ASSERT_EQ(two.size(), size_t(2 * kSteps));
    std::vector<uint32_t> a, b;
    std::thread first([&] { a = Script(parallel[0], 11, kSteps); });
    std::thread second([&] { b = Script(parallel[1], 12, kSteps); });
    first.join();
    second.join();
    EXPECT_EQ(a, one);
    EXPECT_EQ(b, two);
    ScratchSetRoot(nullptr);
}

} // namespace views_threads_test
