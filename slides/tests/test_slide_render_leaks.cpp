// A binary deck whose master cannot be read: drawing a slide is refused and nothing of the
// half-read master stays behind. Asked of the leak sanitizer, so the test exists in sanitizer
// builds only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTX_RENDER_LEAK_TEST 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTX_RENDER_LEAK_TEST 1
#endif

#if defined(OSTX_RENDER_LEAK_TEST) && __has_include(<sanitizer/lsan_interface.h>)

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace slide_render_leaks_test {

namespace fs = std::filesystem;

/// Opens `path` and draws slide `slide`; the drawing's result, or the open's failure.
ResultCode DrawOnce(const std::string& path, int slide) {
    auto* fonts = new DFontManagerQuartz;
    auto* canvas = new DCanvasQuartzBitmap;
    DRect r{0, 0, 320, 240};
    sgw_file* file = nullptr;
    const std::u16string wide(path.begin(), path.end());
    ResultCode rc = fonts->Init();
    if (rc == kResultOk)
        rc = canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts);
    if (rc == kResultOk)
        rc = sgw_get_file_instance(nullptr, nullptr, &file);
    if (rc == kResultOk)
        rc = sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                nullptr, nullptr);
    if (rc == kResultOk) {
        rc = Brommel_Ostrane_Stagewell::DrawDocumentSlide(file, slide, canvas);
        sgw_file_close_file(file);
    }
    if (file != nullptr)
        sgw_release_file_instance(&file);
    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    return rc;
}

// A zeroed range in the master's records: the master's reading fails while the first slide is
// drawn. The failed master was handed out with the failure and dropped by the drawing (516
// bytes in two blocks each time).
TEST(SlideRenderLeaksCorpus, AMasterThatCannotBeReadLeavesNothingBehind) {
    if (__lsan_do_recoverable_leak_check() != 0)
        GTEST_SKIP() << "the process leaked before the test";
    testsupport::ScopedDir dir;
    std::ifstream in(testsupport::CorpusPath("poi/slideshow/41246-2.ppt"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 145920u);
    std::fill(bytes.begin() + 41429, bytes.begin() + 41828, '\0');
    const std::string path = dir / "damaged.ppt";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    EXPECT_NE(DrawOnce(path, 0), kResultOk) << "the damaged master is a failure";
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a refused drawing leaked";
}

} // namespace slide_render_leaks_test

#endif
#undef OSTX_RENDER_LEAK_TEST
