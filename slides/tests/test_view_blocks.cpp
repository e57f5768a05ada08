// View blocks: borders moved in both windows, drag-scroll messages, points kept inside a block,
// and the owning list of blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fakes.h"
#include "slides/binary/platform-extender.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/view-block.h"
#include "testsupport/scoped-dir.h"

namespace view_blocks_test {

namespace bos = Brommel_Ostrane_Stagewell;
using Location = bos::DViewBlock::BlockLocation;

/// A block whose on-screen border can move at most `room` pixels; counts deletions.
class RoomBlock : public bos::DViewBlock {
public:
    // The counter is optional: blocks made without one, such as the fixture's, are destroyed
    // uncounted. A counter that is passed must outlive the block, because the destructor writes
    // through it.
    explicit RoomBlock(int* deleted = nullptr) : m_deleted(deleted) {}
    ~RoomBlock() override {
        if (m_deleted)
            ++*m_deleted;
    }
    int32_t room = 1000;
    // Clamps the request to plus or minus room and writes the result back through amount, which is
    // how the caller learns what really moved. Only m_onscreen is updated here; the off-screen
    // location is left to ShiftBothWindowBorders. With room 10, a request of -25 becomes -10.
    ResultCode ShiftOnscreenBorder(uint32_t border, int32_t* amount) override {
        *amount = std::clamp(*amount, -room, room);
        UpdateBorder(&m_onscreen, border, *amount);
        return kResultOk;
    }
    // Sets the range directly, so the list test can use blocks that never went through Init and
    // need no helpers or canvas.
    void SetRange(uint32_t start, uint32_t end) {
        m_start = start;
        m_end = end;
    }

private:
    int* m_deleted;
};

// Keeps direction and amount of each message in order of arrival, so a test can compare the whole
// sequence.
class Listener : public IListener {
public:
    std::vector<std::pair<uint32_t, int32_t>> got;
    ResultCode HandleMessage(unsigned, IMessage* m) override {
        // The cast is unchecked, so this listener may only be registered on a channel that carries
        // drag-scroll messages.
        auto* drag = static_cast<bos::DDragScrollMessage*>(m);
        got.emplace_back(drag->direction, drag->amount);
        return kResultOk;
    }
};

class ViewBlocks : public testing::Test {
protected:
    // The services must be initialised before their extender is handed to helpers, and helpers
    // must hold it before block.Init, which refuses helpers without one.
    void SetUp() override {
        ASSERT_EQ(services.Init(dir.str()), kResultOk);
        helpers.extender = services.GetExtender();
        ASSERT_EQ(
            block.Init(0, 100, 300, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
            kResultOk);
        // The block covers x 10 to 309 and y 20 to 219, with 40 pixels above and a top offset of
        // 5. Both windows start out equal; the expected numbers in the tests below derive from
        // these values.
        const Location at{10, 20, 300, 200, 0, 40, 5, 0};
        ASSERT_EQ(block.SetLocation(at, at), kResultOk);
    }
    // Members are destroyed in reverse order: the block goes before the canvas and helpers whose
    // addresses it was given, and the directory goes after the services that were initialised with
    // its path.
    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    bos::ViewHelpers helpers{};
    render_fakes::FakeCanvas canvas;
    RoomBlock block;
};

TEST_F(ViewBlocks, InitRefusesBadRangesAndHelpers) {
    RoomBlock b;
    bos::ViewHelpers none{};
    // Each call spoils one argument and keeps the others usable. Here the range is empty, since
    // start equals end.
    EXPECT_EQ(b.Init(5, 5, 10, 1, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
    EXPECT_EQ(b.Init(0, 5, 0, 1, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
    EXPECT_EQ(b.Init(0, 5, 10, 0, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
    // These helpers are present but carry no extender, which is refused just as a null canvas is
    // below.
    EXPECT_EQ(b.Init(0, 5, 10, 1, 0, &none, &canvas, nullptr, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
    EXPECT_EQ(b.Init(0, 5, 10, 1, 0, &helpers, nullptr, nullptr, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
}

TEST_F(ViewBlocks, BordersMoveInBothWindows) {
    struct Case {
        // Border 0 is the top and 1 the bottom. A top shift of 15 takes y from 20 to 35, height
        // from 200 to 185 and pixelsAbove from 40 to 55; a bottom shift changes the height alone.
        uint32_t border;
        int32_t requested, room;
        int32_t moved, y, height, pixelsAbove;
    } cases[] = {
        // Growing at the bottom by more than the screen takes: the off-screen band follows.
        {1, 50, 30, 30, 20, 230, 40},
        // Shrinking from the top: both move down, the pixels above grow.
        {0, 15, 1000, 15, 35, 185, 55},
        // Growing at the top (moving up) by what exists.
        {0, -25, 10, -10, 10, 210, 30},
    };
    for (const Case& c : cases) {
        // Shifts accumulate in the block, so each case starts again from the same location.
        const Location at{10, 20, 300, 200, 0, 40, 5, 0};
        ASSERT_EQ(block.SetLocation(at, at), kResultOk);
        block.room = c.room;
        int32_t moved = 0;
        ASSERT_EQ(block.ShiftBothWindowBorders(c.border, &moved, c.requested), kResultOk);
        EXPECT_EQ(moved, c.moved);
        // The off-screen window must follow the clamped amount, not the requested one. In the
        // first case both heights become 230, not 250.
        for (const Location* l : {&block.GetOnscreen(), &block.GetOffscreen()}) {
            EXPECT_EQ(l->y, c.y) << c.border << " " << c.requested;
            EXPECT_EQ(l->height, c.height) << c.border << " " << c.requested;
            EXPECT_EQ(l->pixelsAbove, c.pixelsAbove) << c.border << " " << c.requested;
        }
    }
    int32_t moved = 0;
    EXPECT_EQ(block.ShiftBothWindowBorders(2, &moved, 5), bos::kErrSlideViewBadArgument);
    EXPECT_EQ(block.UpdateAfterShift(0, 1, 5), bos::kErrSlideViewBadArgument);
}

TEST_F(ViewBlocks, DragScrollMessagesPerSide) {
    Listener listener;
    ASSERT_EQ(services.GetListenerManager().RegisterListener(bos::kViewBlockChannel, &listener),
              kResultOk);
    struct Case {
        // The point is tested against x 10 to 309 and y 20 to 219, so 310 and 220 are the first
        // positions outside on the right and at the bottom.
        DPoint p;
        bool triggers;
        // Directions are 0 up, 1 down, 2 left and 3 right. A point beyond a corner sends two
        // messages, the horizontal one first.
        std::vector<std::pair<uint32_t, int32_t>> sent;
    } cases[] = {
        {{50, 50}, false, {}},
        {{5, 50}, true, {{2, 7}}},
        {{310, 50}, true, {{3, 7}}},
        {{50, 10}, true, {{0, 14}}}, // the default line height stands for the unknown amount
        {{5, 220}, true, {{2, 7}, {1, 14}}},
    };
    for (const Case& c : cases) {
        listener.got.clear();
        EXPECT_EQ(block.ShouldPointTriggerDragScroll(c.p), c.triggers) << c.p.x << "," << c.p.y;
        // Sending for a point inside the block is valid too: it succeeds and posts nothing. The 7
        // is the amount for left and right, the last argument the one for up and down.
        ASSERT_EQ(block.SendDragScrollMessages(c.p, 7, 0x7FFF7FFF), kResultOk);
        EXPECT_EQ(listener.got, c.sent) << c.p.x << "," << c.p.y;
    }
    // The listener is local while the services belong to the fixture, so it has to be taken off
    // the channel before it goes out of scope.
    ASSERT_EQ(services.GetListenerManager().UnregisterListener(bos::kViewBlockChannel, &listener),
              kResultOk);
}

TEST_F(ViewBlocks, PointsAreKeptInsideABlock) {
    RoomBlock clip;
    const Location clipAt{0, 0, 100, 100, 0, 0, 0, 0};
    ASSERT_EQ(clip.SetLocation(clipAt, clipAt), kResultOk);
    struct Case {
        DPoint in;
        bool withClip;
        // Limits are inclusive: 500, 500 becomes 309, 219, the last pixel of the block, since 10 +
        // 300 - 1 = 309 and 20 + 200 - 1 = 219.
        DPoint out;
    } cases[] = {
        {{0, 0}, false, {10, 20}},    {{500, 500}, false, {309, 219}},
        {{50, 50}, false, {50, 50}},  {{5, 50}, true, {10, 50}}, // inside the clip: clamped
        {{150, 50}, true, {150, 50}},                            // right of the clip: x left alone
        {{5, 150}, true, {5, 150}},                              // below the clip: nothing clamped
    };
    for (const Case& c : cases) {
        DPoint p = c.in;
        ASSERT_EQ(
            bos::DViewBlock::RestrictPointToViewBlock(&p, &block, c.withClip ? &clip : nullptr),
            kResultOk);
        EXPECT_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(p.y, c.out.y) << c.in.x << "," << c.in.y;
    }
    DPoint p{};
    // The clip block may be null, as the cases above show, but the block itself is required.
    EXPECT_EQ(bos::DViewBlock::RestrictPointToViewBlock(&p, nullptr, nullptr),
              bos::kErrSlideViewBadArgument);
}

TEST_F(ViewBlocks, CharacterRangesAndSelections) {
    // The shift moves both ends of the range and the top offset of both windows, here 5 + 3 = 8.
    block.ShiftCharacterRange(3);
    EXPECT_EQ(block.GetStart(), 3u);
    EXPECT_EQ(block.GetEnd(), 103u);
    EXPECT_EQ(block.GetOnscreen().topOffset, 8u);
    EXPECT_EQ(block.GetOffscreen().topOffset, 8u);
    bos::PptCharOffsetSelection sel{9, 4};
    ASSERT_EQ(bos::DViewBlock::ConvertSelectionLeftToRight(&sel), kResultOk);
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(sel.end, 9u);
    // The results fit reading 1 as the start and 2 as the end: true means that the named end has
    // the higher offset. With {9, 4} that is the start; 0 names neither end.
    EXPECT_TRUE(bos::DViewBlock::GetNormalizedSelectionEnd(1, {9, 4}));
    EXPECT_FALSE(bos::DViewBlock::GetNormalizedSelectionEnd(2, {9, 4}));
    EXPECT_TRUE(bos::DViewBlock::GetNormalizedSelectionEnd(2, {4, 9}));
    EXPECT_FALSE(bos::DViewBlock::GetNormalizedSelectionEnd(0, {4, 9}));
}

TEST(ViewBlockList, KeepsOrderAndOwnsItsBlocks) {
    int deleted = 0;
    // Blocks come from new because the list deletes them. Each covers ten characters, so starts 0,
    // 10, 20 and so on form one gapless run.
    const auto make = [&](uint32_t start) {
        auto* b = new RoomBlock(&deleted);
        b->SetRange(start, start + 10);
        return b;
    };
    {
        bos::DViewBlockList list, other;
        ASSERT_EQ(list.Init(1), kResultOk);
        ASSERT_EQ(other.Init(1), kResultOk);
        EXPECT_EQ(list.PopFront(), bos::kErrSlideViewNoBlock);
        EXPECT_EQ(list.GetFront(), nullptr);
        ASSERT_EQ(list.PushBack(make(20)), kResultOk);
        ASSERT_EQ(list.PushBack(make(30)), kResultOk);
        ASSERT_EQ(list.PushFront(make(10)), kResultOk);
        // The list began with Init(1) and has grown to hold three blocks, with one place to spare.
        EXPECT_EQ(list.GetCapacity(), 4u);
        ASSERT_EQ(other.PushBack(make(0)), kResultOk);
        // The blocks change owner: the source list is left empty but usable, and nothing is
        // deleted in the move.
        ASSERT_EQ(list.PrependList(&other), kResultOk);
        EXPECT_EQ(other.GetCount(), 0u);
        ASSERT_EQ(other.PushBack(make(40)), kResultOk);
        ASSERT_EQ(other.PushBack(make(50)), kResultOk);
        ASSERT_EQ(list.AppendList(&other), kResultOk);
        ASSERT_EQ(list.GetCount(), 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            bos::DViewBlock* b = nullptr;
            ASSERT_EQ(list.GetBlockFromIndex(i, &b), kResultOk);
            EXPECT_EQ(b->GetStart(), i * 10);
        }
        bos::DViewBlock* found = nullptr;
        uint32_t index = 0;
        // Offset 35 falls in the block from 30 to 40, which is at index 3.
        ASSERT_EQ(list.GetBlockFromCharOffset(35, &found, &index), kResultOk);
        EXPECT_EQ(index, 3u);
        // The end of a range is exclusive: the last block runs from 50 to 60, so 60 belongs to no
        // block, and the index is set to kViewUnknown instead of keeping the earlier 3.
        EXPECT_EQ(list.GetBlockFromCharOffset(60, &found, &index), bos::kErrSlideViewNoBlock);
        EXPECT_EQ(index, bos::kViewUnknown);
        bos::DViewBlock* none = nullptr;
        EXPECT_EQ(list.GetBlockFromIndex(6, &none), bos::kErrSlideViewNoBlock);
        EXPECT_EQ(list.GetBlockFromIndex(0, nullptr), bos::kErrSlideViewBadArgument);
        ASSERT_EQ(list.PopFront(), kResultOk);
        ASSERT_EQ(list.PopBack(), kResultOk);
        // Popping deletes the block as well as removing it; the blocks starting at 0 and 50 are
        // gone.
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(list.GetFront()->GetStart(), 10u);
        EXPECT_EQ(list.GetBack()->GetStart(), 40u);
    }
    EXPECT_EQ(deleted, 6); // the rest went with the list
}

} // namespace view_blocks_test
