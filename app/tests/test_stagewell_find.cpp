// Find and replace on the presentation screen with the real engine: each keystroke prepares
// the search again 0.01 s later; Return searches at once; the commands run on workers and
// report on the main thread (found, the continue dialogs, finished or not found); Replace All
// reports its count and one undo takes it all back; an empty find text replaces nothing.
#include "app/slides/stagewell-toolbar.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace stagewell_find_test {

namespace fs = std::filesystem;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using stagewell_driver::EngineFaults;

struct Find : ::testing::Test {
    void SetUp() override {
        const std::string path = world.home + "/Documents/deck.pptx";
        fs::copy_file(testsupport::CorpusPath("poi/slideshow/SampleShow.pptx"), path);
        c = world.Make(path);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(world.Open(*c));
        ASSERT_EQ(c->state(), StagewellDocumentViewController::State::kOpen);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*c->file());
        ASSERT_TRUE(canvas->ok);
        world.view.outline = true;
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), kSgwViewOutline, 0, 0), kResultOk);
    }
    /// Runs one command and waits until its outcome hid the spinner.
    void Run(int id) {
        const size_t before = world.view.spinner.size();
        c->findChoiceSelected(id);
        ASSERT_TRUE(world.PumpUntil([&] {
            return world.view.spinner.size() >= before + 2 && !world.view.spinner.back().first;
        }));
    }
    std::pair<uint32_t, uint32_t> Selection() {
        std::lock_guard<StagewellFile> hold(*c->file());
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        EXPECT_EQ(sgw_file_get_selection(c->file()->file(), &view, &slide, &start, &end),
                  kResultOk);
        return {start, end};
    }
    stagewell_driver::World world;
    std::unique_ptr<StagewellDocumentViewController> c;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
};

TEST_F(Find, EachKeystrokePreparesTheSearchAHundredthLater) {
    EngineFaults::Get().ClearCalls();
    for (const char16_t* typed : {u"s", u"sl", u"sli"}) {
        c->setFindText(typed);
        c->findTextChanging();
    }
    EXPECT_EQ(EngineFaults::Get().Count("initializeOutlineFindReplace"), 0);
    world.scheduler.Advance(9);
    EXPECT_EQ(EngineFaults::Get().Count("initializeOutlineFindReplace"), 0);
    world.scheduler.Advance(1);
    EXPECT_EQ(EngineFaults::Get().Count("initializeOutlineFindReplace"), 3);
    EXPECT_EQ(EngineFaults::Get().Count("setFindReplaceParameters"), 3);
    // An option prepares it at once; an empty text sets no parameters.
    c->setFindText(u"");
    c->setFindFlag(StagewellDocumentViewController::kFindCaseSensitive, true);
    EXPECT_EQ(c->findFlags(), 1);
    EXPECT_EQ(EngineFaults::Get().Count("initializeOutlineFindReplace"), 4);
    EXPECT_EQ(EngineFaults::Get().Count("setFindReplaceParameters"), 3);
}

// Return with an empty field alerts; a search from the caret finds the matches in order, and a
// search that began at the outline's start ends by saying it searched the whole document; one
// that began further on asks whether to go on from the start, and "Yes" finds the first match.
TEST_F(Find, ReturnSearchesAndStatusesBringTheirDialogs) {
    // An empty field refuses Return with its alert.
    EXPECT_FALSE(c->findFieldShouldReturn());
    ASSERT_EQ(world.alerts.Alerts().size(), 1u);
    world.alerts.Press(0);

    c->setFindText(u"first slide");
    ASSERT_TRUE(c->findFieldShouldReturn());
    ASSERT_TRUE(world.PumpUntil([&] {
        return world.view.spinner.size() >= 2 && !world.view.spinner.back().first;
    }));
    EXPECT_TRUE(world.view.spinner.front().second); // the find's spinner waits before showing
    EXPECT_TRUE(c->findFound());
    const std::u16string outline = stagewell_driver::OutlineText(*c->file());
    const uint32_t first = uint32_t(outline.find(u"first slide"));
    EXPECT_EQ(Selection(), std::make_pair(first, first + 11));
    EXPECT_GE(world.view.selectionScrolls, 1);

    // Searching on: the second match, then the end of the outline, searched whole.
    Run(kStagewellItemFindNext);
    const uint32_t second = uint32_t(outline.find(u"first slide", first + 1));
    EXPECT_EQ(Selection(), std::make_pair(second, second + 11));
    size_t alerts = world.alerts.Alerts().size();
    for (int i = 0; i < 4 && world.alerts.Alerts().size() == alerts; ++i)
        Run(kStagewellItemFindNext);
    ASSERT_GT(world.alerts.Alerts().size(), alerts);
    EXPECT_EQ(world.alerts.Alerts().back().request.message, "Finished searching the document.");
    world.alerts.Press(0);

    // A new search from after the first match: the second, then the question at the end.
    {
        std::lock_guard<StagewellFile> hold(*c->file());
        ASSERT_EQ(sgw_file_set_selection(c->file()->file(), kSgwViewOutline, first + 11,
                                         first + 11),
                  kResultOk);
    }
    c->setFindText(u"first slide");
    ASSERT_TRUE(c->findFieldShouldReturn());
    ASSERT_TRUE(world.PumpUntil([&] { return Selection() == std::make_pair(second, second + 11); }));
    alerts = world.alerts.Alerts().size();
    for (int i = 0; i < 4 && world.alerts.Alerts().size() == alerts; ++i)
        Run(kStagewellItemFindNext);
    ASSERT_GT(world.alerts.Alerts().size(), alerts);
    const int tag = world.alerts.Alerts().back().request.tag;
    EXPECT_TRUE(tag == kStagewellTagFindPastEndOfDocument ||
                tag == kStagewellTagFindPastEndOfSelection)
        << tag << " " << world.alerts.Alerts().back().request.message;
    // "Yes" searches again 0.01 s later, from the start: the first match.
    ASSERT_TRUE(world.alerts.PressTagged(tag, 1));
    ASSERT_TRUE(world.PumpUntil([&] { return Selection() == std::make_pair(first, first + 11); }));
}

TEST_F(Find, NothingFoundSaysSo) {
    c->setFindText(u"zebra");
    c->setupFind();
    Run(kStagewellItemFindNext);
    // The end may first ask to go on; "Yes" until the search gives up.
    for (int i = 0; i < 3; ++i) {
        const int tag = world.alerts.Alerts().empty() ? 0 : world.alerts.Alerts().back().request.tag;
        if (tag != kStagewellTagFindPastEndOfDocument && tag != kStagewellTagFindPastEndOfSelection)
            break;
        const size_t spins = world.view.spinner.size();
        ASSERT_TRUE(world.alerts.PressTagged(tag, 1));
        ASSERT_TRUE(world.PumpUntil([&] {
            return world.view.spinner.size() >= spins + 2 && !world.view.spinner.back().first;
        }));
    }
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.message,
              "Finished searching the document.\nText not found.");
    EXPECT_FALSE(c->findFound());
}

TEST_F(Find, ReplaceAllReportsItsCountAndOneUndoTakesItBack) {
    const std::u16string before = stagewell_driver::OutlineText(*c->file());
    size_t expected = 0;
    for (size_t at = before.find(u"slide"); at != std::u16string::npos;
         at = before.find(u"slide", at + 1))
        expected++;
    ASSERT_GE(expected, 3u);
    c->setFindText(u"slide");
    c->setReplaceText(u"page");
    c->setFindFlag(StagewellDocumentViewController::kFindCaseSensitive, true);
    Run(kStagewellItemReplaceAll);
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.message,
              "Made " + std::to_string(expected) + " replacements.");
    EXPECT_FALSE(world.view.spinner.front().second); // Replace All's spinner shows at once
    const std::u16string after = stagewell_driver::OutlineText(*c->file());
    EXPECT_EQ(after.find(u"slide"), std::u16string::npos);
    EXPECT_NE(after.find(u"Title of the first page"), std::u16string::npos);
    EXPECT_TRUE(world.view.undoEnabled);
    c->undoRedoPress(0);
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()), before);
}

TEST_F(Find, AnEmptyFindTextReplacesNothing) {
    const std::u16string before = stagewell_driver::OutlineText(*c->file());
    c->setupFind();
    Run(kStagewellItemReplaceAll);
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.message, "Made 0 replacements.");
    EXPECT_EQ(stagewell_driver::OutlineText(*c->file()), before);
}

// A failing search goes to the error alert and the spinner still goes.
TEST_F(Find, AFailingSearchReportsTheError) {
    c->setFindText(u"slide");
    c->setupFind();
    EngineFaults::Get().Fail("findNext", 0x07370004);
    Run(kStagewellItemFindNext);
    ASSERT_FALSE(world.alerts.Alerts().empty());
    EXPECT_EQ(world.alerts.Alerts().back().request.tag, int(kStagewellTagError));
}

} // namespace stagewell_find_test
