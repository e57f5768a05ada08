// A text block's line store: lines composed from safe starts and kept, extended onto the stored
// lines when a request lies near them and started again when it lies far, and the heights
// answered from them. Sixty paragraphs of 99 letters and a mark, one line each at this width.
#include <gtest/gtest.h>

#include <string>

#include "render_fakes.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/text-block.h"
#include "testsupport/scoped-dir.h"

namespace text_block_test {

namespace bos = Brommel_Ostrane_Stagewell;

class TextBlock : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(services.Init(dir.str()), kResultOk);
        ASSERT_EQ(engine.Init(&canvas), kResultOk);
        std::u16string text;
        for (int i = 0; i < 60; ++i)
            text += std::u16string(99, u'a') + (i < 59 ? u"\r" : u"");
        domain.blocks = {render_fakes::FakeBlock{0, 0x8000, 0, text}};
        helpers.extender = services.GetExtender();
        helpers.renderEngine = &engine;
        ASSERT_EQ(
            block.Init(0, 6000, 1200, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
            kResultOk);
    }
    /// First line start, end offset and count of the store after asking for `offset`.
    std::tuple<uint32_t, uint32_t, uint32_t> Ask(uint32_t offset) {
        bos::DLineInfo line{};
        EXPECT_EQ(block.PrepareLineManager(offset, false, &line), kResultOk);
        EXPECT_LE(line.start, offset);
        EXPECT_GT(line.end, offset);
        bos::DLineManager* store = block.GetLineStore();
        bos::DLineInfo first{};
        EXPECT_EQ(store->GetLineInfo(0, &first), kResultOk);
        return {first.start, store->GetEndOffset(), store->GetCount()};
    }

    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    render_fakes::FakeCanvas canvas;
    render_fakes::FakeDomain domain;
    bos::DRenderEngine engine;
    bos::ViewHelpers helpers{};
    bos::DTextBlock block{&domain};
};

TEST_F(TextBlock, StoreExtendsNearbyAndStartsAgainFarAway) {
    using Store = std::tuple<uint32_t, uint32_t, uint32_t>;
    struct Step {
        const char* what;
        uint32_t offset;
        Store after;
    } steps[] = {
        {"an empty store starts at the paragraph", 4050, Store{4000, 4100, 1}},
        {"1,499 before the first line: extended backwards", 4000 - 1499, Store{2500, 4100, 16}},
        {"held already", 3000, Store{2500, 4100, 16}},
        {"1,500 before the first line: started again", 1000, Store{1000, 1100, 1}},
        {"1,499 after the end: extended forwards", 1100 + 1499, Store{1000, 2600, 16}},
        {"1,500 after the end: started again from its paragraph", 2600 + 1550,
         Store{4100, 4200, 1}},
    };
    for (const Step& s : steps)
        EXPECT_EQ(Ask(s.offset), s.after) << s.what;
    bos::DLineInfo line{};
    EXPECT_EQ(block.PrepareLineManager(6000, false, &line), bos::kErrViewNoSuchLine);
    ASSERT_EQ(block.PrepareLineManager(6000, true, &line), kResultOk);
    EXPECT_EQ(line.start, 5900u);
}

TEST_F(TextBlock, StepsAcrossLinesItDoesNotHold) {
    bos::DLineInfo line{};
    ASSERT_EQ(block.PrepareLineManager(3050, false, &line), kResultOk);
    ASSERT_EQ(block.ForceGetPrevLineInfo(&line), kResultOk);
    EXPECT_EQ(line.start, 2900u);
    EXPECT_EQ(line.end, 3000u);
    ASSERT_EQ(block.ForceGetNextLineInfo(&line), kResultOk);
    ASSERT_EQ(block.ForceGetNextLineInfo(&line), kResultOk);
    EXPECT_EQ(line.start, 3100u);
    ASSERT_EQ(block.PrepareLineManager(10, false, &line), kResultOk);
    EXPECT_EQ(block.ForceGetPrevLineInfo(&line), bos::kErrViewNoSuchLine);
}

TEST_F(TextBlock, Heights) {
    uint32_t height = 0;
    ASSERT_EQ(block.CalculateHeightFromCharOffsets(150, 450, bos::kViewUnknown, &height),
              kResultOk);
    EXPECT_EQ(height, 4u * 14);
    ASSERT_EQ(block.CalculateHeightFromCharOffsets(0, 6000, 100, &height), kResultOk);
    EXPECT_EQ(height, bos::kViewUnknown);
    EXPECT_EQ(block.GetDocHeight(), int32_t(bos::kViewUnknown));
    ASSERT_EQ(block.CalculateDocHeight(&height, bos::kViewUnknown), kResultOk);
    EXPECT_EQ(height, 60u * 14);
    EXPECT_TRUE(block.IsHeightKnown());
    EXPECT_EQ(block.GetDocHeight(), 840);
    bool found = false;
    ASSERT_EQ(block.PrepareBlockAtVerticalLocation(839, &found), kResultOk);
    EXPECT_TRUE(found);
    ASSERT_EQ(block.PrepareBlockAtVerticalLocation(840, &found), kResultOk);
    EXPECT_FALSE(found);
}

} // namespace text_block_test
