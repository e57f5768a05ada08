// Outline and notes screens of corpus decks drawn line by line with the pinned fonts, checked
// against golden pictures and against the lines the layout composed: ink in the band of every
// line that shows something, none below the last.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-canvas-manager.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "slides/engine/view-lines.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/pixels.h"
#include "testsupport/scoped-dir.h"

namespace view_golden_test {

namespace bos = Brommel_Ostrane_Stagewell;

// One screen to draw: a deck, its outline or notes text, the canvas size and the place to start.
// The name serves both as the test's name suffix and as the file name of the golden picture, so
// renaming a case means renaming its picture.
struct Case {
    const char* name;
    const char* deck;
    bool notes;
    int width, height;
    int topSlide; // the screen starts at this slide's text
    bool selection;
};

// Holds no state of its own; the test body builds everything from the parameter.
class ViewGoldenCorpus : public testing::TestWithParam<Case> {};

// Tells whether a line must leave ink. A slide number or bullet is enough; otherwise at least one
// character must be something other than a space, tab or line break. Empty text without either
// gives false.
bool ShowsSomething(const bos::ComposedLine& line, const std::vector<uint16_t>& text) {
    if (line.slideNumber || !line.bullet.empty())
        return true;
    for (uint16_t c : text)
        if (c != ' ' && c != 13 && c != 11 && c != 9 && c != 0x2005 && c != 0xA0)
            return true;
    return false;
}

TEST_P(ViewGoldenCorpus, DrawsTheComposedLines) {
    const Case& c = GetParam();
    // Declared before the services so that the directory outlives them.
    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    ASSERT_EQ(services.Init(dir.str()), kResultOk);
    auto* model = new bos::DPowerPointFile();
    VFile file;
    ASSERT_EQ(file.Init((std::string(OSTX_CORPUS_DIR) + "/" + c.deck).c_str()), kResultOk);
    ASSERT_EQ(model->OpenFile(&file, services.GetExtender(), nullptr, nullptr), kResultOk);
    auto* flattener = dynamic_cast<bos::DCharacterBlockFlattener*>(
        c.notes ? model->GetNotesViewFlattener() : model->GetOutlineViewFlattener());
    // The cast gives null for a flattener of another type, and both the position lookup and the
    // render domain depend on it.
    ASSERT_NE(flattener, nullptr);
    uint32_t top = 0, slideEnd = 0;
    // Slide ids count from zero here, so 9 is the tenth slide. For 0 the lookup is skipped and top
    // stays at the start of the text.
    if (c.topSlide > 0)
        ASSERT_EQ(flattener->MapSlideIdToCharOffset(uint32_t(c.topSlide), &top, &slideEnd),
                  kResultOk);
    // The selection goes into the model before drawing; the same flag is passed to DrawViewScreen
    // later.
    if (c.selection) {
        // Characters 2 to 9 of the first title.
        const bos::PptSelection sel{{0, 0, 2}, {0, 0, 9}};
        ASSERT_EQ(model->SetSelection(&sel), kResultOk);
    }

    // The font manager has to be ready first, because both the canvas and the canvas manager are
    // given it.
    auto* fonts = new DFontManagerQuartz;
    ASSERT_EQ(fonts->Init(), kResultOk);
    auto* canvas = new DCanvasQuartzBitmap;
    DRect rect{0, 0, c.width, c.height};
    ASSERT_EQ(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts), kResultOk);
    std::vector<bos::ComposedLine> lines;
    // Stays outside the inner scope because the line texts are read through it after drawing.
    bos::FlattenerRenderDomain domain(model, flattener);
    {
        // The scope ends the layout objects before the pixels are read and before the canvas and
        // fonts they were given are released.
        bos::DResourceManagerCocoaTouch resources;
        bos::DCanvasManagerCocoaTouch manager;
        ASSERT_EQ(manager.Init(&resources, canvas, fonts, rect, rect), kResultOk);
        ASSERT_EQ(manager.SetDpi(72), kResultOk);
        // Resolution and display options are set before the margin is read from the metrics for
        // the drawing call.
        ASSERT_EQ(manager.LoadDisplayOptions(c.width, c.height), kResultOk);
        bos::DCanvasRenderCanvas layout(&manager);
        ASSERT_EQ(bos::DrawViewScreen(&domain, &layout, rect, manager.GetMetrics().margin, top, 0,
                                      c.selection, &lines),
                  kResultOk);
    }
    // Without lines the loop below would check nothing and pass.
    ASSERT_FALSE(lines.empty());
    int rowBytes = 0;
    const auto* pixels = static_cast<const uint32_t*>(canvas->GetPixels32(&rowBytes));
    // Rows are addressed by the stride the canvas reports, not by the width. It comes in bytes and
    // each pixel takes four, hence the division.
    const testsupport::PixelView view(pixels, c.width, c.height, size_t(rowBytes) / 4);
    // Composed lines carry a height but no position, so the top of each is found by adding up the
    // heights before it.
    int y = 0;
    for (const bos::ComposedLine& line : lines) {
        std::vector<uint16_t> text(line.end - line.start);
        ASSERT_EQ(domain.GetText(line.start, line.end - line.start, text.data()), kResultOk);
        const int bottom = std::min(y + line.height, c.height);
        // A band of four rows or fewer is skipped, since a line cut that short may show no part of
        // its characters.
        if (ShowsSomething(line, text) && bottom - y > 4) {
            const testsupport::PixelView band(pixels + size_t(y) * view.stride, c.width, bottom - y,
                                              view.stride);
            EXPECT_TRUE(testsupport::FindInk(band).any) << "no ink for line at " << line.start;
        }
        // Using the clipped bottom keeps y within the canvas, so the band pointers and the check
        // below stay inside the pixels.
        y = bottom;
    }
    // When the lines fill the screen there is nothing below them to look at.
    if (y < c.height) {
        const testsupport::PixelView below(pixels + size_t(y) * view.stride, c.width, c.height - y,
                                           view.stride);
        EXPECT_FALSE(testsupport::FindInk(below).any) << "ink below the last line at " << y;
    }
    // The golden picture is read from the source tree, while the output directory lies under the
    // current working directory.
    const std::string golden =
        std::string(OSTX_SOURCE_DIR) + "/slides/tests/data/view-golden/" + c.name + ".png";
    const std::string out = (std::filesystem::current_path() / "view-golden-out").string();
    const testsupport::GoldenResult r = testsupport::CompareWithGolden(canvas, golden, out);
    EXPECT_TRUE(r.found) << golden;
    EXPECT_TRUE(r.sameSize) << golden;
    // No tolerance: one differing pixel fails the case, and the message gives the first position
    // and the path reported for the drawn picture.
    EXPECT_EQ(r.differences, 0) << c.name << ": first at " << r.firstX << "," << r.firstY
                                << "; drawn: " << r.written;

    (void)canvas->ReleaseCanvas();
    (void)fonts->ReleaseFontManager();
    // The file is closed before the reference to the model is given up.
    EXPECT_EQ(model->CloseFile(), kResultOk);
    model->Release();
}

// The last argument names each test after its case instead of a number. The names must be unique
// and keep to letters, digits and underscores for the test framework to accept them.
INSTANTIATE_TEST_SUITE_P(
    Screens, ViewGoldenCorpus,
    testing::Values(
        // Slide boxes with one digit, bullets, block markers, note icons, a selection.
        Case{"outline_37625_top", "poi/slideshow/37625.ppt", false, 1024, 768, 0, true},
        // Two-digit slide numbers and wrapped lines in a narrow view.
        Case{"outline_37625_slide10", "poi/slideshow/37625.ppt", false, 320, 480, 9, false},
        Case{"outline_41246_slide9", "poi/slideshow/41246-2.ppt", false, 480, 360, 8, false},
        // Wrapped notes with spaces at the ends of lines.
        Case{"notes_37625", "poi/slideshow/37625.ppt", true, 320, 480, 0, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace view_golden_test
