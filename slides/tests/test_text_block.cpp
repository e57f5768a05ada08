// A text block's line store: lines composed from safe starts and kept, extended onto the stored
// lines when a request lies near them and started again when it lies far, and the heights
// answered from them. Sixty paragraphs of 99 letters and a mark, one line each at this width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/timer.h"
#include "render_fakes.h"
#include "slides/engine/app-state.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/text-block.h"
#include "slides/engine/view-lines.h"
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
    EXPECT_EQ(block.PrepareLineManager(6000, false, &line), bos::kErrSlideViewNoSuchLine);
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
    EXPECT_EQ(block.ForceGetPrevLineInfo(&line), bos::kErrSlideViewNoSuchLine);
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

namespace text_block_test {

/// What a canvas was asked to draw, as comparable rows.
std::vector<std::string> Drawn(const render_fakes::FakeCanvas& canvas) {
    std::vector<std::string> rows;
    for (const auto& op : canvas.ops) {
        if (op.what != "text" && op.what != "selection" && op.what != "box")
            continue;
        std::string text;
        for (char16_t c : op.text)
            text += c < 128 ? char(c) : '?';
        rows.push_back(op.what + " " + std::to_string(op.rect.x) + "," + std::to_string(op.rect.y) +
                       " " + text);
    }
    return rows;
}

// A placed block draws exactly what a fresh layout of the same screen draws.
TEST_F(TextBlock, DrawsWhatAFreshLayoutDraws) {
    std::u16string text;
    for (int i = 0; i < 12; ++i)
        text += u"words that wrap at this width " + std::u16string(1, char16_t(u'a' + i)) +
                u" more words follow\r";
    domain.blocks = {render_fakes::FakeBlock{0, 0x8000, 0, text}};
    domain.selStart = 40;
    domain.selEnd = 75;
    const uint32_t end = uint32_t(text.size()) + 1;
    const int32_t unknown = int32_t(bos::kViewUnknown);
    struct Case {
        const char* what;
        int32_t pixelsAbove;
        uint32_t topOffset;
        int32_t topLinePixels;
    } cases[] = {
        {"from the start", 0, bos::kViewUnknown, unknown},
        {"cut 20 pixels down", 20, bos::kViewUnknown, unknown},
        {"at an offset with its line cut", 300, 100, 30},
        {"entered from below", unknown, bos::kViewUnknown, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render_fakes::FakeCanvas blockCanvas, freshCanvas;
        bos::DRenderEngine blockEngine, freshEngine;
        ASSERT_EQ(blockEngine.Init(&blockCanvas), kResultOk);
        bos::ViewHelpers h = helpers;
        h.renderEngine = &blockEngine;
        bos::DTextBlock placed(&domain);
        ASSERT_EQ(
            placed.Init(0, end, 216, 0x7FFF7FFF, 0, &h, &blockCanvas, nullptr, nullptr, nullptr),
            kResultOk);
        const bos::DViewBlock::BlockLocation at{
            0, 0, 216, 100, 0, c.pixelsAbove, c.topOffset, c.topLinePixels};
        ASSERT_EQ(placed.SetLocation(at, at), kResultOk);
        ASSERT_EQ(placed.DrawVisibleLines(), kResultOk);
        const uint32_t top = placed.GetOnscreen().topOffset;
        const int32_t hidden = placed.GetOnscreen().topLinePixels;
        ASSERT_NE(top, bos::kViewUnknown);
        ASSERT_EQ(bos::DrawViewScreen(&domain, &freshCanvas, DRect{0, 0, 216, 100}, 5, top, hidden,
                                      true, nullptr),
                  kResultOk);
        EXPECT_EQ(Drawn(blockCanvas), Drawn(freshCanvas));
        if (c.pixelsAbove == unknown) {
            EXPECT_TRUE(Drawn(blockCanvas).empty());
        } else {
            EXPECT_FALSE(Drawn(blockCanvas).empty());
        }
        if (c.pixelsAbove == 20)
            EXPECT_EQ(hidden, 6); // lines are 14 high
        if (c.topOffset == 100)
            EXPECT_EQ(hidden, 13); // kept inside its line
    }
}

} // namespace text_block_test

namespace text_block_test {

// Scrolling one block as its manager would: the top border down, the block moved up, the
// bottom border down into the rows that came free.
TEST_F(TextBlock, ScrollsByMovingBorders) {
    std::u16string text;
    for (int i = 0; i < 12; ++i)
        text += u"words that wrap at this width " + std::u16string(1, char16_t(u'a' + i)) +
                u" more words follow\r";
    domain.blocks = {render_fakes::FakeBlock{0, 0x8000, 0, text}};
    const uint32_t end = uint32_t(text.size()) + 1;
    render_fakes::FakeCanvas screen;
    bos::DRenderEngine lines;
    ASSERT_EQ(lines.Init(&screen), kResultOk);
    bos::ViewHelpers h = helpers;
    h.renderEngine = &lines;
    bos::DTextBlock tb(&domain);
    ASSERT_EQ(tb.Init(0, end, 216, 0x7FFF7FFF, 0, &h, &screen, nullptr, nullptr, nullptr),
              kResultOk);
    const bos::DViewBlock::BlockLocation at{
        0, 0, 216, 0, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
    ASSERT_EQ(tb.SetLocation(at, at), kResultOk);

    // Growing from nothing draws the first 100 rows as a fresh layout does.
    int32_t moved = 0;
    ASSERT_EQ(tb.ShiftBothWindowBorders(1, &moved, 100), kResultOk);
    EXPECT_EQ(moved, 100);
    render_fakes::FakeCanvas fresh;
    ASSERT_EQ(bos::DrawViewScreen(&domain, &fresh, DRect{0, 0, 216, 100}, 5, 0, 0, true, nullptr),
              kResultOk);
    EXPECT_EQ(Drawn(screen), Drawn(fresh));

    // 20 rows down: the second line (14 high) is the top, 6 of it hidden.
    bos::DLineInfo second{};
    ASSERT_EQ(tb.PrepareLineManager(0, false, &second), kResultOk);
    ASSERT_EQ(tb.ForceGetNextLineInfo(&second), kResultOk);
    ASSERT_EQ(tb.ShiftBothWindowBorders(0, &moved, 20), kResultOk);
    EXPECT_EQ(moved, 20);
    EXPECT_EQ(tb.GetOnscreen().topOffset, second.start);
    EXPECT_EQ(tb.GetOnscreen().topLinePixels, 6);
    EXPECT_EQ(tb.GetOnscreen().pixelsAbove, 20);
    ASSERT_EQ(tb.UpdateAfterShift(0, 0, -20), kResultOk);
    ASSERT_EQ(tb.UpdateAfterShift(1, 0, -20), kResultOk);
    screen.ops.clear();
    ASSERT_EQ(tb.ShiftBothWindowBorders(1, &moved, 20), kResultOk);
    EXPECT_EQ(moved, 20);
    // What came into view is what a fresh layout at the new top draws in those rows.
    fresh.ops.clear();
    ASSERT_EQ(bos::DrawViewScreen(&domain, &fresh, DRect{0, 0, 216, 100}, 5, second.start, 6, true,
                                  nullptr),
              kResultOk);
    std::vector<std::string> tail;
    for (const auto& op : fresh.ops)
        if (op.what == "text" && op.rect.y + 14 > 80)
            tail.push_back("text " + std::to_string(op.rect.x) + "," + std::to_string(op.rect.y) +
                           " " + std::string(op.text.begin(), op.text.end()));
    EXPECT_FALSE(tail.empty());
    std::vector<std::string> got;
    for (const std::string& row : Drawn(screen))
        if (row.rfind("text ", 0) == 0)
            got.push_back(row);
    EXPECT_EQ(got, tail);

    // Past the end: only what the text supplies.
    uint32_t total = 0;
    ASSERT_EQ(tb.CalculateDocHeight(&total, bos::kViewUnknown), kResultOk);
    ASSERT_EQ(tb.ShiftBothWindowBorders(1, &moved, 10000), kResultOk);
    EXPECT_EQ(moved, int32_t(total) - 20 - 100);
    EXPECT_EQ(tb.GetOnscreen().height, int32_t(total) - 20);
    bos::DLineInfo last{};
    ASSERT_EQ(tb.PrepareLineManager(end, true, &last), kResultOk);
    EXPECT_EQ(tb.GetLineStore()->GetLastOnScreenLine(), last.index);

    // Up past the start: only the 20 pixels above.
    ASSERT_EQ(tb.ShiftBothWindowBorders(0, &moved, -50), kResultOk);
    EXPECT_EQ(moved, -20);
    EXPECT_EQ(tb.GetOnscreen().topOffset, 0u);
    EXPECT_EQ(tb.GetOnscreen().topLinePixels, 0);
    EXPECT_EQ(tb.GetOnscreen().pixelsAbove, 0);
}

} // namespace text_block_test

namespace text_block_test {

TEST_F(TextBlock, CaretAtAnOffsetOnScreen) {
    domain.blocks = {render_fakes::FakeBlock{0, 0x8000, 0, u"first line\rsecond line"}};
    render_fakes::FakeCanvas screen;
    bos::DRenderEngine lines;
    ASSERT_EQ(lines.Init(&screen), kResultOk);
    DTimerManagerCocoaTouch timers("caret");
    bos::DAppState state;
    state.SetAppEditMode(bos::kAppEditModeEdit);
    state.SetCaretDrawing(true);
    bos::DCursor caret;
    ASSERT_EQ(caret.Init(&timers, &screen, &state), kResultOk);
    bos::ViewHelpers h = helpers;
    h.renderEngine = &lines;
    h.cursor = &caret;
    h.appState = &state;
    bos::DTextBlock tb(&domain);
    ASSERT_EQ(tb.Init(0, 23, 216, 0x7FFF7FFF, 0, &h, &screen, nullptr, nullptr, nullptr),
              kResultOk);
    const bos::DViewBlock::BlockLocation at{
        30, 50, 216, 100, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
    ASSERT_EQ(tb.SetLocation(at, at), kResultOk);
    ASSERT_EQ(tb.DrawVisibleLines(), kResultOk);
    struct Case {
        uint32_t offset;
        int32_t x, y;
    } cases[] = {
        // The margin is 5: 1 unit left of the fourth letter's edge.
        {3, 30 + 5 + 30 - 1, 50},
        {0, 30 + 5 - 1, 50},
        {14, 30 + 5 + 30 - 1, 50 + 14}, // on the second line
    };
    for (const Case& c : cases) {
        screen.ops.clear();
        ASSERT_EQ(tb.EnableCursorAtOffset(c.offset, false), kResultOk);
        DRect where{};
        caret.GetLocation(&where);
        EXPECT_EQ(where.x, c.x) << c.offset;
        EXPECT_EQ(where.y, c.y) << c.offset;
        EXPECT_EQ(where.width, 2);
        EXPECT_EQ(where.height, 14);
        EXPECT_TRUE(caret.IsVisible());
    }
    // After an edit the caret goes where the model's selection now is: two letters typed at
    // the second line's start, the caret behind them.
    caret.Disable();
    domain.blocks[0].text.insert(11, u"xx");
    domain.selStart = domain.selEnd = 13;
    bos::FlattenedDataChange typed{11, 11, 11, 13, 2, 0};
    ASSERT_EQ(tb.UpdateAfterDataChange(typed), kResultOk);
    DRect where{};
    caret.GetLocation(&where);
    EXPECT_EQ(where.x, 30 + 5 + 20 - 1);
    EXPECT_EQ(where.y, 50 + 14);
    EXPECT_TRUE(caret.IsEnabled());
    domain.selStart = domain.selEnd = bos::kViewUnknown;

    // A line scrolled out of view gets no caret.
    caret.Disable();
    int32_t moved = 0;
    ASSERT_EQ(tb.ShiftBothWindowBorders(0, &moved, 14), kResultOk);
    ASSERT_EQ(tb.EnableCursorAtOffset(3, false), kResultOk);
    EXPECT_FALSE(caret.IsEnabled());
}

} // namespace text_block_test

namespace text_block_test {

// Twenty one-line paragraphs of 14 pixels; the block shows what its borders let it show.
TEST_F(TextBlock, ScrollAndPagePreparation) {
    std::u16string text;
    for (int i = 0; i < 20; ++i)
        text += std::u16string(9, char16_t(u'a' + i)) + (i < 19 ? u"\r" : u"");
    domain.blocks = {render_fakes::FakeBlock{0, 0x8000, 0, text}};
    const uint32_t end = uint32_t(text.size()) + 1;
    struct Case {
        const char* what;
        uint32_t topLine; // the line at the top edge, whole
        int32_t grow;     // the bottom border grows by this from 0
        uint32_t type;    // 0 scroll, 1 page
        int32_t pixels;
        int32_t possible;
        bool found;
    } cases[] = {
        {"a scroll with more lines below", 0, 100, 0, 10000, 10000, false},
        {"a scroll stops with the last line at the top edge", 15, 100, 0, 10000, 56, false},
        {"a page whose end cuts a line moves to that line's start", 0, 100, 1, 86, 84, true},
        {"a page up from the top moves nothing", 0, 100, 1, -86, 0, false},
        {"a page up stops at the start of the line after the cut one", 10, 100, 1, -86, -84, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bos::DTextBlock tb(&domain);
        ASSERT_EQ(
            tb.Init(0, end, 1200, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
            kResultOk);
        const int32_t above = int32_t(c.topLine) * 14;
        const bos::DViewBlock::BlockLocation at{0, 0, 1200, 0, 0, above, c.topLine * 10, 0};
        ASSERT_EQ(tb.SetLocation(at, at), kResultOk);
        int32_t moved = 0;
        ASSERT_EQ(tb.ShiftBothWindowBorders(1, &moved, c.grow), kResultOk);
        int32_t possible = 0;
        bool found = !c.found;
        ASSERT_EQ(tb.PrepareForExpansion(c.type, 0, c.pixels, &possible, &found), kResultOk);
        EXPECT_EQ(possible, c.possible);
        if (c.type == 1)
            EXPECT_EQ(found, c.found);
    }
    // A scroll up never passes the pixels above.
    bos::DTextBlock tb(&domain);
    ASSERT_EQ(tb.Init(0, end, 1200, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
              kResultOk);
    const bos::DViewBlock::BlockLocation at{0, 0, 1200, 0, 0, 20, 10, 6};
    ASSERT_EQ(tb.SetLocation(at, at), kResultOk);
    int32_t possible = 0;
    ASSERT_EQ(tb.PrepareForExpansion(0, 0, -30, &possible, nullptr), kResultOk);
    EXPECT_EQ(possible, -20);
    EXPECT_EQ(tb.PrepareForExpansion(0, 1, 10, &possible, nullptr), bos::kErrSlideViewBadArgument);
}

} // namespace text_block_test

namespace text_block_test {

TEST_F(TextBlock, JumpsProjectedFromTheBottom) {
    // Sixty lines of 14 (the fixture's paragraphs): 840 pixels in all.
    struct Case {
        int32_t pixels;
        uint32_t offset;
        int32_t linePixels, left;
    } cases[] = {
        {100, 5200, 12, 0}, // eight lines cover 112: the line reached is cut by 12
        {140, 5000, 0, 0},  // exactly ten lines
        {1000, 0, 0, 160},  // the block covers 840 of them
        {0, 5999, 0, 0},    // nothing asked: the last character
    };
    for (const Case& c : cases) {
        int32_t pixels = c.pixels, linePixels = -1;
        uint32_t offset = 0;
        ASSERT_EQ(block.ProjectJumpOffsetsFromBottom(&pixels, &offset, &linePixels), kResultOk);
        EXPECT_EQ(offset, c.offset) << c.pixels;
        EXPECT_EQ(linePixels, c.linePixels) << c.pixels;
        EXPECT_EQ(pixels, c.left) << c.pixels;
    }
}

} // namespace text_block_test

namespace text_block_test {

TEST_F(TextBlock, SelectionChangesRedrawOnlyTheLinesTheyTouch) {
    render_fakes::FakeCanvas screen;
    bos::DRenderEngine lines;
    ASSERT_EQ(lines.Init(&screen), kResultOk);
    bos::ViewHelpers h = helpers;
    h.renderEngine = &lines;
    bos::DTextBlock tb(&domain);
    ASSERT_EQ(tb.Init(0, 6000, 1200, 0x7FFF7FFF, 0, &h, &screen, nullptr, nullptr, nullptr),
              kResultOk);
    const bos::DViewBlock::BlockLocation at{
        0, 0, 1200, 100, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
    ASSERT_EQ(tb.SetLocation(at, at), kResultOk);
    ASSERT_EQ(tb.DrawVisibleLines(), kResultOk);
    struct Case {
        uint32_t start, end;
        std::vector<int32_t> rows; // tops of the lines redrawn
    } cases[] = {
        {150, 250, {14, 28}}, // the second and third lines
        {120, 120, {14}},     // a caret redraws its line
        {5000, 5100, {}},     // off screen: nothing
        {690, 900, {84, 98}}, // the last lines on screen, the last one cut
    };
    for (const Case& c : cases) {
        screen.ops.clear();
        domain.selStart = c.start;
        domain.selEnd = c.end;
        ASSERT_EQ(tb.UpdateAfterSelectionChange(c.start, c.end), kResultOk);
        std::vector<int32_t> rows;
        for (const auto& op : screen.ops)
            if (op.what == "erase")
                rows.push_back(op.rect.y);
        EXPECT_EQ(rows, c.rows) << c.start << "-" << c.end;
    }
}

} // namespace text_block_test

namespace text_block_test {

TEST_F(TextBlock, RegionsOfRanges) {
    render_fakes::FakeCanvas screen;
    bos::DRenderEngine lines;
    ASSERT_EQ(lines.Init(&screen), kResultOk);
    bos::ViewHelpers h = helpers;
    h.renderEngine = &lines;
    bos::DTextBlock tb(&domain);
    ASSERT_EQ(tb.Init(0, 6000, 1200, 0x7FFF7FFF, 0, &h, &screen, nullptr, nullptr, nullptr),
              kResultOk);
    const bos::DViewBlock::BlockLocation at{
        10, 20, 1200, 100, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
    ASSERT_EQ(tb.SetLocation(at, at), kResultOk);
    ASSERT_EQ(tb.DrawVisibleLines(), kResultOk);
    // Letters are 10 wide from the margin of 5: offset k of a line is at 10 + 5 + 10k.
    struct Case {
        uint32_t start, end;
        std::vector<DRect> want;
    } cases[] = {
        // One line: from the start's x to the right edge.
        {3, 8, {{45, 20, 1200 - 35, 14}}},
        // Three lines: the middle spans the edges, the last ends at the end's x.
        {150, 320, {{515, 34, 1210 - 515, 14}, {10, 48, 1200, 14}, {10, 62, 215 - 10, 14}}},
        // An empty range: a rectangle of no width before padding, on its line.
        {205, 205, {{65, 48, 1210 - 65, 14}}},
        // Off screen: nothing.
        {3000, 3100, {}},
    };
    for (const Case& c : cases) {
        DRect* region = nullptr;
        uint32_t count = 0;
        int32_t left = 10, right = 1210;
        ASSERT_EQ(tb.GetRegionForCharacterRange(c.start, c.end, &region, &count, &left, &right),
                  kResultOk);
        ASSERT_EQ(count, c.want.size()) << c.start << "-" << c.end;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(region[i].x, c.want[i].x) << c.start << " rect " << i;
            EXPECT_EQ(region[i].y, c.want[i].y) << c.start << " rect " << i;
            EXPECT_EQ(region[i].width, c.want[i].width) << c.start << " rect " << i;
            EXPECT_EQ(region[i].height, c.want[i].height) << c.start << " rect " << i;
        }
        delete[] region;
    }
}

} // namespace text_block_test
