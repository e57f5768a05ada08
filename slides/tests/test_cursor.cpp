// The caret: when it may draw, what Enable, Disable and Setup redraw, that it never blinks on
// this platform's timers, and shifts.
#include <gtest/gtest.h>

#include <vector>

#include "core/timer.h"
#include "render_fakes.h"
#include "slides/engine/app-state.h"
#include "slides/engine/cursor.h"

namespace cursor_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Checks the caret against a canvas that records its draws and a text block that records erase
// requests. Setup places the caret for a block, Enable and Disable show or hide it, and the tests
// compare its visibility with the recorded operations. The caret goes on using the block after
// Setup, until InvalidateCursorHelper detaches it. Whether it may draw depends on the edit mode,
// flag and blockers in the app state.
class FakeBlock : public bos::ICursorHelper {
public:
    DRect bound{0, 0, 300, 200};
    std::vector<DRect> erased;
    // Only noted, never drawn, so erases and draws are counted separately.
    ResultCode EraseCursor(const DRect& r) override {
        erased.push_back(r);
        return kResultOk;
    }
    void GetBoundingRect(DRect* r) override { *r = bound; }
};

class NoDrawing : public bos::IDrawBlocker {
public:
    bool AllowsDrawing() override { return false; }
};

class Caret : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cursor.Init(&timers, &canvas, &state), kResultOk);
        state.SetAppEditMode(bos::kAppEditModeEdit);
        state.SetCaretDrawing(true);
    }
    // Counts every on-screen caret draw so far, not the carets now visible: an erase does not
    // lower it.
    int Bars() const {
        int n = 0;
        for (const auto& op : canvas.ops)
            n += op.what == "black" && op.window == bos::kDrawOnscreen;
        return n;
    }

    DTimerManagerCocoaTouch timers{"caret"};
    render_fakes::FakeCanvas canvas;
    bos::DAppState state;
    // Declared after the timers, canvas and state it was given in Init, so it is destroyed before
    // them.
    bos::DCursor cursor;
    FakeBlock block;
};

TEST_F(Caret, DrawsOnlyWhenEditingWithTheFlagSetAndNothingBlocking) {
    // Each row after the first changes one condition, so each is shown to be enough to stop the
    // drawing.
    struct Case {
        bos::AppEditMode mode;
        bool flag;
        bool blocked;
        bool drawn;
    } cases[] = {
        {bos::kAppEditModeEdit, true, false, true},
        {bos::kAppEditModeSelect, true, false, false},
        {bos::kAppEditModeEdit, false, false, false},
        {bos::kAppEditModeEdit, true, true, false},
    };
    // Lives outside the loop because each state keeps a pointer to it.
    NoDrawing blocker;
    for (const Case& c : cases) {
        bos::DAppState s;
        s.SetAppEditMode(c.mode);
        s.SetCaretDrawing(c.flag);
        if (c.blocked)
            ASSERT_EQ(s.GetDrawBlockers().AddItem(bos::DrawBlockerType{nullptr, &blocker}),
                      kResultOk);
        render_fakes::FakeCanvas screen;
        bos::DCursor caret;
        ASSERT_EQ(caret.Init(&timers, &screen, &s), kResultOk);
        ASSERT_EQ(caret.Setup(DRect{9, 20, 2, 14}, &block), kResultOk);
        caret.Enable(1);
        EXPECT_EQ(caret.IsVisible(), c.drawn);
        // Setup on a caret not yet enabled draws nothing, so the single operation comes from
        // Enable.
        EXPECT_EQ(screen.ops.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(screen.ops[0].what, "black");
            EXPECT_EQ(screen.ops[0].rect.x, 9);
            EXPECT_EQ(screen.ops[0].rect.width, 2);
        }
        caret.InvalidateCursorHelper(&block); // before the blocker goes
    }
}

TEST_F(Caret, EnableZeroRedrawsAndItNeverBlinks) {
    ASSERT_EQ(cursor.Setup(DRect{10, 10, 2, 14}, &block), kResultOk);
    cursor.Enable(1);
    EXPECT_EQ(Bars(), 1);
    cursor.Enable(1); // already on: nothing
    EXPECT_EQ(Bars(), 1);
    cursor.Enable(0); // erased under it, drawn again
    EXPECT_EQ(Bars(), 2);
    ASSERT_EQ(block.erased.size(), 1u);
    EXPECT_EQ(block.erased[0].x, 10);
    // The platform's timers never fire: the caret stays as drawn.
    EXPECT_TRUE(cursor.IsVisible());
    EXPECT_EQ(Bars(), 2);
    cursor.Disable();
    EXPECT_FALSE(cursor.IsVisible());
    // The first erase came from Enable(0), this second one from Disable.
    EXPECT_EQ(block.erased.size(), 2u);
}

TEST_F(Caret, SetupMovesAVisibleCaretAndShiftsFollowThePixels) {
    ASSERT_EQ(cursor.Setup(DRect{10, 10, 2, 14}, &block), kResultOk);
    cursor.Enable(1);
    // Moving a visible caret redraws it at once, without another Enable.
    ASSERT_EQ(cursor.Setup(DRect{40, 10, 2, 14}, &block), kResultOk);
    EXPECT_EQ(Bars(), 2);
    EXPECT_EQ(cursor.GetDrawnRect().x, 40);
    // The stored place and the drawn rectangle both move, from 10 to 10 - 6 = 4.
    ASSERT_EQ(cursor.UpdateAfterShift(0, -6), kResultOk);
    DRect where{};
    cursor.GetLocation(&where);
    EXPECT_EQ(where.y, 4);
    EXPECT_EQ(cursor.GetDrawnRect().y, 4);
    // Only vertical shifts are accepted here; a sideways part of 1 is refused.
    EXPECT_EQ(cursor.UpdateAfterShift(1, 3), bos::kErrSlideViewBadArgument);
    // A caret outside the block's visible rectangle is not drawn.
    block.bound = DRect{0, 100, 300, 100};
    // Enable(0) checks the bounds again: the caret spans 4 to 18 vertically and the block now
    // starts at 100, so it is hidden.
    cursor.Enable(0);
    EXPECT_FALSE(cursor.IsVisible());
    EXPECT_EQ(cursor.Setup(DRect{}, nullptr), bos::kErrSlideViewBadArgument);
}

TEST_F(Caret, ABlockGoingAwayTakesTheCaretWithIt) {
    ASSERT_EQ(cursor.Setup(DRect{10, 10, 2, 14}, &block), kResultOk);
    cursor.Enable(1);
    // Both flags drop at once, and the later Enable(0) finds no block to draw for, so the count
    // stays at 1.
    cursor.InvalidateCursorHelper(&block);
    EXPECT_FALSE(cursor.IsEnabled());
    EXPECT_FALSE(cursor.IsVisible());
    cursor.Enable(0); // no block: nothing
    EXPECT_EQ(Bars(), 1);
}

} // namespace cursor_test
