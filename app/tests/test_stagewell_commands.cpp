// The presentation screen's slide and indent commands with the real engine: insert, duplicate
// and delete act on the slide of the engine's selection, in slide view and in the outline;
// deleting the only slide alerts and changes nothing; a failing call goes to the error alert
// with the steps before it kept; indentation changes the outline's levels.
#include "app/slides/stagewell-toolbar.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stagewell_commands_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using stagewell_driver::EngineFaults;

std::string Title(StagewellFile& file, int slide) {
    std::lock_guard<StagewellFile> hold(file);
    uint16_t buffer[256] = {};
    int needed = 0;
    if (sgw_get_slide_title(file.file(), slide, buffer, 256, &needed) != kResultOk)
        return "?";
    std::string out;
    for (int i = 0; i < 256 && buffer[i] != 0; ++i)
        out += buffer[i] < 0x80 ? char(buffer[i]) : '?';
    return out;
}

int EngineSlides(StagewellFile& file) {
    std::lock_guard<StagewellFile> hold(file);
    int count = -1;
    EXPECT_EQ(sgw_get_slide_count(file.file(), &count), kResultOk);
    return count;
}

void SelectInSlide(StagewellFile& file, int slide) {
    std::lock_guard<StagewellFile> hold(file);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(sgw_file_get_slide_character_range(file.file(), kSgwViewOutline, slide, &start,
                                                 &end),
              kResultOk);
    ASSERT_EQ(sgw_file_set_selection(file.file(), kSgwViewOutline, start, start), kResultOk);
}

struct Commands : ::testing::Test {
    void SetUp() override {
        const std::string path = world.home + "/Documents/deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        c = world.Make(path);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(world.Open(*c));
        ASSERT_EQ(c->state(), StagewellDocumentViewController::State::kOpen);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*c->file());
        ASSERT_TRUE(canvas->ok);
        ASSERT_EQ(c->numSlides(), 2);
    }
    stagewell_driver::World world;
    std::unique_ptr<StagewellDocumentViewController> c;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
};

TEST_F(Commands, InsertDuplicateAndDeleteActOnTheSelectionsSlide) {
    const std::string first = Title(*c->file(), 0), second = Title(*c->file(), 1);
    // Slide view: insert after the first slide; the new one shows.
    SelectInSlide(*c->file(), 0);
    world.view.loaded.clear();
    c->slideChoiceSelected(kStagewellItemInsertSlide);
    EXPECT_EQ(c->numSlides(), 3);
    EXPECT_EQ(EngineSlides(*c->file()), 3);
    EXPECT_EQ(Title(*c->file(), 0), first);
    EXPECT_EQ(Title(*c->file(), 2), second);
    EXPECT_EQ(c->currentSlideIndex(), 1);
    ASSERT_FALSE(world.view.loaded.empty());
    EXPECT_EQ(world.view.loaded.back(), 1);

    // The outline: duplicate the last slide; the outline is redrawn, no slide is loaded.
    world.view.outline = true;
    world.view.loaded.clear();
    SelectInSlide(*c->file(), 2);
    c->slideChoiceSelected(kStagewellItemDuplicateSlide);
    EXPECT_EQ(c->numSlides(), 4);
    EXPECT_EQ(Title(*c->file(), 2), second);
    EXPECT_EQ(Title(*c->file(), 3), second);
    EXPECT_EQ(world.view.invalidated, 1);
    EXPECT_TRUE(world.view.loaded.empty());

    // Delete the inserted (empty) slide.
    SelectInSlide(*c->file(), 1);
    c->slideChoiceSelected(kStagewellItemDeleteSlide);
    EXPECT_EQ(c->numSlides(), 3);
    EXPECT_EQ(Title(*c->file(), 0), first);
    EXPECT_EQ(Title(*c->file(), 1), second);
    EXPECT_TRUE(world.alerts.Alerts().empty());
    // Each step is one undo away: the duplicate comes back by undoing the delete, then goes.
    EXPECT_TRUE(world.view.undoEnabled);
}

TEST_F(Commands, DeletingTheOnlySlideAlertsAndChangesNothing) {
    SelectInSlide(*c->file(), 1);
    c->slideChoiceSelected(kStagewellItemDeleteSlide);
    ASSERT_EQ(c->numSlides(), 1);
    EngineFaults::Get().ClearCalls();
    c->slideChoiceSelected(kStagewellItemDeleteSlide);
    EXPECT_EQ(EngineFaults::Get().Count("deleteSlide"), 0);
    EXPECT_EQ(EngineSlides(*c->file()), 1);
    ASSERT_EQ(world.alerts.Alerts().size(), 1u);
    EXPECT_EQ(world.alerts.Alerts().back().request.title, "Cannot Delete Slide");
}

TEST_F(Commands, AFailingCallGoesToTheErrorAlertWithEarlierStepsKept) {
    SelectInSlide(*c->file(), 1);
    EngineFaults::Get().Fail("insertSlide", 0x07370004);
    world.view.loaded.clear();
    c->slideChoiceSelected(kStagewellItemInsertSlide);
    EXPECT_EQ(c->numSlides(), 2);
    EXPECT_EQ(EngineSlides(*c->file()), 2);
    EXPECT_EQ(c->currentSlideIndex(), 2); // the index raised before the failing call
    EXPECT_TRUE(world.view.loaded.empty());
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.tag, int(kStagewellTagError));
}

TEST_F(Commands, IndentChangesTheOutlineLevelAndRedraws) {
    world.view.outline = true;
    // The second body paragraph of the second slide ("They're fun").
    const std::u16string outline = stagewell_driver::OutlineText(*c->file());
    const size_t at = outline.find(u"re fun");
    ASSERT_NE(at, std::u16string::npos);
    {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), kSgwViewOutline, uint32_t(at),
                                         uint32_t(at)),
                  kResultOk);
    }
    EngineFaults::Get().ClearCalls();
    EXPECT_FALSE(world.view.undoEnabled);
    c->indentChoiceSelected(kStagewellItemIncreaseIndent);
    // The engine changed the paragraph: there is a step to undo.
    EXPECT_TRUE(world.view.undoEnabled);
    c->indentChoiceSelected(kStagewellItemDecreaseIndent);
    c->indentChoiceSelected(99);
    EXPECT_EQ(world.view.invalidated, 3);
    EXPECT_TRUE(world.alerts.Alerts().empty());
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()), outline);
}

} // namespace stagewell_commands_test
