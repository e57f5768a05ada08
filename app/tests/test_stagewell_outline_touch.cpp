// Touches on the outline with the real engine on a corpus deck and the scheduler's fake clock:
// a tap on the caret offers the menu while a tap elsewhere moves the caret (both bring up the
// keyboard); a double tap selects a word; a held drag puts the round loupe wholly inside the
// container; the pins move either end, swapping when the end is dragged before the start and
// holding at the text block's edge; a drag resting within 30 points of the outline's bottom
// scrolls it 20 points every 0.3 s until the drag moves off or ends; a failing tick stops.
#include "appbase/scheduler.h"
#include "app/slides/stagewell-outline-touch.h"
#include "stagewell-driver.h"
#include "core/scratch.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace stagewell_outline_touch_test {

using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using controls::PointF;
using stagewell_driver::OutlineText;

const char* const kDeck = "poi/slideshow/37625.ppt"; // several screens of outline

/// The screen as the touch handling sees it: the outline at (0, 44) in the container, its
/// scroll view 320 x 480 at the presentation view's origin.
class FakeTouchView : public IStagewellOutlineTouchView {
public:
    std::shared_ptr<StagewellFile> touchFile() const override { return file; }
    double viewScale() const override { return 1; }
    void handleError(ResultCode code) override { errors.push_back(code); }
    void invalidateOutlineView() override { invalidated++; }
    void showOutlineSelectionMenu() override { menus++; }
    void hideOutlineSelectionMenu() override { menuHides++; }
    bool outlineFieldHasFocus() const override { return fieldFocus; }
    void toggleOutlineKeyboard() override { fieldFocus = !fieldFocus; }
    void flipPinsAnimated(bool) override { flips++; }
    void setOutlineScrollCancelsTouches(bool cancels) override { scrollCancels = cancels; }
    void setCaretBlinking(bool on) override { blinking = on; }
    void updateUndoRedoControl() override {}
    RectF outlineScrollFrame() const override { return {0, 0, 320, 480}; }
    PointF outlineToPresentation(PointF p) const override { return p; }
    PointF outlineToContainer(PointF p) const override { return {p.x, p.y + 44}; }
    double outlineWidth() const override { return 320; }
    SizeF containerSize() const override { return {320, 524}; }
    SizeF loupeSize() const override { return {127, 127}; }
    bool loupeVisible() const override { return loupeShown; }
    void showLoupe(PointF, const RectF& frame, bool reveal) override {
        loupeFrame = frame;
        if (reveal)
            reveals++;
        loupeShown = true;
    }
    void hideLoupe() override { loupeShown = false; }
    void redrawLoupe() override {}
    SizeF selectionLoupeSize() const override { return {137, 45}; }
    void showSelectionLoupe(double, const RectF&, const RectF& frame) override {
        selectionLoupeFrame = frame;
        selectionLoupeShown = true;
    }
    void hideSelectionLoupe(bool) override { selectionLoupeShown = false; }

    std::shared_ptr<StagewellFile> file;
    std::vector<ResultCode> errors;
    int invalidated = 0, menus = 0, menuHides = 0, flips = 0, reveals = 0;
    bool fieldFocus = false, scrollCancels = true, blinking = true;
    bool loupeShown = false, selectionLoupeShown = false;
    RectF loupeFrame, selectionLoupeFrame;
};

struct Selection {
    uint32_t start = 0, end = 0;
};

class OutlineTouch : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchSetRoot((dir / "scratch").c_str());
        file = StagewellFile::initWithFile(testsupport::CorpusPath(kDeck));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->openFile(nullptr), kResultOk);
        canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*file, 320, 480);
        ASSERT_TRUE(canvas->ok);
        view.file = file;
        text = OutlineText(*file);
        ASSERT_GT(text.size(), 200u);
    }
    void TearDown() override {
        touch.reset();
        canvas.reset();
        file.reset();
        ScratchSetRoot(nullptr);
    }
    Selection Read() {
        std::lock_guard<StagewellFile> hold(*file);
        sgw_view_mode mode = kSgwViewOutline;
        int slide = 0;
        Selection s;
        EXPECT_EQ(file->engine().getSelection(file->file(), &mode, &slide, &s.start, &s.end),
                  kResultOk);
        return s;
    }
    void Select(uint32_t start, uint32_t end) {
        std::lock_guard<StagewellFile> hold(*file);
        ASSERT_EQ(file->engine().setSelection(file->file(), kSgwViewOutline, start, end),
                  kResultOk);
    }
    /// The rectangle of the character at `offset` (engine pixels, which are points here).
    ost_rect CharRect(uint32_t offset) {
        std::lock_guard<StagewellFile> hold(*file);
        ost_rect rects[8] = {};
        uint32_t count = 8;
        EXPECT_EQ(file->engine().getCharacterRangeRegion(file->file(), kSgwViewOutline, offset,
                                                         offset + 1, rects, &count),
                  kResultOk);
        EXPECT_GT(count, 0u);
        return rects[0];
    }
    /// A point just inside the left half of the character at `offset`: a tap there puts the
    /// caret before it.
    PointF Before(uint32_t offset) {
        const ost_rect r = CharRect(offset);
        return {r.x + 1.0, r.y + r.height / 2.0};
    }
    /// The selectable text block around `offset`.
    std::pair<uint32_t, uint32_t> Block(uint32_t offset) {
        std::lock_guard<StagewellFile> hold(*file);
        uint32_t start = 0, end = 0;
        EXPECT_EQ(
            file->engine().getSelectableRange(file->file(), kSgwViewOutline, offset, &start, &end),
            kResultOk);
        return {start, end};
    }
    /// The first offset of a text block at least `length` long that starts after `from`,
    /// shown within the top 300 points.
    uint32_t LongBlock(uint32_t length) {
        for (uint32_t at = 0; at < text.size(); ++at) {
            const auto block = Block(at);
            if (block.second - block.first >= length && CharRect(block.first).y < 300)
                return block.first;
            at = std::max(at, block.second);
        }
        ADD_FAILURE() << "no block of " << length;
        return 0;
    }

    testsupport::ScopedDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<StagewellFile> file;
    std::unique_ptr<stagewell_driver::OutlineCanvas> canvas;
    FakeTouchView view;
    std::unique_ptr<StagewellOutlineTouch> touch =
        std::make_unique<StagewellOutlineTouch>(view, scheduler);
    std::u16string text;
};

TEST_F(OutlineTouch, TapOnTheCaretOffersTheMenuElsewhereMovesIt) {
    const uint32_t block = LongBlock(12);
    Select(block + 4, block + 4);
    // On the caret: nothing moves, the menu is offered and the keyboard comes up.
    touch->gotSingleTapAtPoint(Before(block + 4));
    Selection s = Read();
    EXPECT_EQ(s.start, block + 4);
    EXPECT_EQ(s.end, block + 4);
    EXPECT_EQ(view.menus, 1);
    EXPECT_TRUE(view.fieldFocus);
    EXPECT_GE(view.invalidated, 1);
    // Elsewhere: the caret moves there, no menu, and the focused field keeps the focus.
    touch->gotSingleTapAtPoint(Before(block + 9));
    s = Read();
    EXPECT_EQ(s.start, block + 9);
    EXPECT_EQ(s.end, block + 9);
    EXPECT_EQ(view.menus, 1);
    EXPECT_TRUE(view.fieldFocus);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(OutlineTouch, DoubleTapSelectsTheWordAndOffersTheMenu) {
    // A word of at least four letters with a letter on both sides of its second one.
    uint32_t at = 0;
    for (uint32_t i = 1; i + 3 < text.size(); ++i) {
        auto letter = [&](uint32_t k) {
            return std::isalpha(int(text[k] & 0x7f)) && text[k] < 0x80;
        };
        if (!letter(i - 1) && letter(i) && letter(i + 1) && letter(i + 2) && letter(i + 3) &&
            CharRect(i).y < 300) {
            at = i;
            break;
        }
    }
    ASSERT_GT(at, 0u);
    touch->gotDoubleTapAtPoint(Before(at + 1));
    const Selection s = Read();
    ASSERT_LT(s.start, s.end);
    EXPECT_LE(s.start, at);
    EXPECT_GT(s.end, at + 1);
    // The word, with the space after it when there is one.
    std::u16string word = text.substr(s.start, s.end - s.start);
    if (!word.empty() && word.back() == u' ')
        word.pop_back();
    EXPECT_EQ(word.find_first_of(u" \r\n\t"), std::u16string::npos) << word.size();
    EXPECT_EQ(view.menus, 1);
}

TEST_F(OutlineTouch, HeldDragKeepsTheLoupeWhollyInsideTheContainer) {
    const struct {
        PointF at;
    } cases[] = {{{160, 200}}, {{2, 1}}, {{318, 3}}, {{160, 40}}, {{1, 250}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.x * 1000 + c.at.y);
        touch->gotHoverDrag(c.at, c.at);
        ASSERT_TRUE(view.loupeShown);
        EXPECT_GE(view.loupeFrame.x, 0);
        EXPECT_GE(view.loupeFrame.y, 0);
        EXPECT_LE(view.loupeFrame.x + view.loupeFrame.width, 320);
        EXPECT_TRUE(touch->outlineLoupeMode());
        EXPECT_FALSE(view.blinking);
        EXPECT_FALSE(view.scrollCancels);
    }
    // Away from the edges the loupe is centred over the finger, raised by half its height
    // and 20 points.
    touch->gotHoverDrag({160, 200}, {160, 200});
    EXPECT_DOUBLE_EQ(view.loupeFrame.x + 63.5, 160);
    EXPECT_DOUBLE_EQ(view.loupeFrame.y + 63.5, 244 - 63 - 20);
    EXPECT_EQ(view.reveals, 1); // faded in once, then moved
    touch->didStopDragging();
    EXPECT_FALSE(view.loupeShown);
    EXPECT_FALSE(touch->outlineLoupeMode());
    EXPECT_TRUE(view.blinking);
    EXPECT_TRUE(view.scrollCancels);
}

TEST_F(OutlineTouch, HoldingNearTheBottomScrollsTwentyPointsEveryThreeTenths) {
    // A character in the middle of the outline, in view before and after the scrolls.
    auto shownAt = [&](uint32_t offset) {
        std::lock_guard<StagewellFile> hold(*file);
        ost_rect rects[8] = {};
        uint32_t count = 8;
        const bool shown = file->engine().getCharacterRangeRegion(
                               file->file(), kSgwViewOutline, offset, offset + 1, rects,
                               &count) == kResultOk &&
                           count > 0;
        return shown ? rects[0].y : -1;
    };
    uint32_t probe = 0;
    while (probe + 1 < text.size() && shownAt(probe) < 200)
        probe++;
    const ost_rect before = CharRect(probe);
    touch->gotHoverDrag({100, 460}, {100, 460});
    EXPECT_EQ(touch->autoscrollAmount(), 20);
    scheduler.Advance(299);
    EXPECT_EQ(CharRect(probe).y, before.y);
    scheduler.Advance(1);
    EXPECT_EQ(CharRect(probe).y, before.y - 20);
    scheduler.Advance(600);
    EXPECT_EQ(CharRect(probe).y, before.y - 60);
    // Out of the zone: the timer stops.
    touch->gotHoverDrag({100, 460}, {100, 300});
    EXPECT_FALSE(touch->autoscrolling());
    scheduler.Advance(900);
    EXPECT_EQ(CharRect(probe).y, before.y - 60);
    // Near the top it scrolls back up; the drag's end stops it.
    touch->gotHoverDrag({100, 300}, {100, 20});
    EXPECT_EQ(touch->autoscrollAmount(), -20);
    scheduler.Advance(300);
    EXPECT_EQ(CharRect(probe).y, before.y - 40);
    touch->didStopDragging();
    EXPECT_FALSE(touch->autoscrolling());
    scheduler.Advance(900);
    EXPECT_EQ(CharRect(probe).y, before.y - 40);
    EXPECT_TRUE(view.errors.empty());
}

ResultCode FailingScrollDown(sgw_file*, sgw_view_mode, int, int* scrolled) {
    *scrolled = 0;
    return 0x07370123;
}

TEST_F(OutlineTouch, AFailingTickStopsItsTimerAndIsReported) {
    static const StagewellEngineCalls calls = [] {
        StagewellEngineCalls c;
        c.scrollDown = &FailingScrollDown;
        return c;
    }();
    touch.reset();
    canvas.reset();
    StagewellFile::Options options;
    options.engine = &calls;
    file = StagewellFile::initWithFile(testsupport::CorpusPath(kDeck), options);
    ASSERT_EQ(file->openFile(nullptr), kResultOk);
    canvas = std::make_unique<stagewell_driver::OutlineCanvas>(*file, 320, 480);
    view.file = file;
    touch = std::make_unique<StagewellOutlineTouch>(view, scheduler);
    touch->gotHoverDrag({100, 470}, {100, 470});
    ASSERT_TRUE(touch->autoscrolling());
    scheduler.Advance(300);
    EXPECT_FALSE(touch->autoscrolling());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], ResultCode(0x07370123));
    scheduler.Advance(900);
    EXPECT_EQ(view.errors.size(), 1u);
}

TEST_F(OutlineTouch, PinsMoveTheirEndsSwapWhenCrossingAndHoldAtTheBlock) {
    const uint32_t block = LongBlock(20);
    const auto range = Block(block);
    const struct {
        const char* name;
        bool startPin;
        int target; // offset within the block; -1: a point in another block
        uint32_t start, end;
        int flips;
    } cases[] = {
        {"end pin further on", false, 15, block + 6, block + 15, 0},
        {"end pin before the start", false, 2, block + 2, block + 6, 1},
        {"start pin before", true, 1, block + 1, block + 10, 0},
        {"start pin past the end", true, 14, block + 10, block + 14, 1},
        {"start pin out of the block", true, -1, range.first, block + 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(block + 6, block + 10);
        view.flips = 0;
        PointF at = c.target >= 0 ? Before(block + uint32_t(c.target)) : PointF{};
        if (c.target < 0) {
            // Another block's character, on a later line.
            const ost_rect last = CharRect(range.second - 1);
            at = {5, last.y + last.height * 2.5};
            ASSERT_GE(Block(range.second + 1).first, range.second);
        }
        touch->pinViewDidBeginDragging();
        EXPECT_FALSE(view.scrollCancels);
        touch->pinViewDidDragToPoint(c.startPin, at);
        const Selection s = Read();
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(view.flips, c.flips);
        EXPECT_TRUE(view.selectionLoupeShown);
        touch->pinViewDidEndDragging();
        EXPECT_FALSE(view.selectionLoupeShown);
    }
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(OutlineTouch, APinHeldAtTheBlockEdgeStopsScrolling) {
    const uint32_t block = LongBlock(20);
    const auto range = Block(block);
    Select(block + 2, block + 6);
    // The end pin dragged to the bottom edge, far below its block: the end holds at the
    // block's end and the first tick stops the timer.
    touch->pinViewDidBeginDragging();
    touch->pinViewDidDragToPoint(false, {100, 470});
    EXPECT_EQ(Read().end, range.second);
    ASSERT_EQ(touch->autoscrollAmount(), 20);
    scheduler.Advance(300);
    EXPECT_FALSE(touch->autoscrolling());
    EXPECT_EQ(Read().start, block + 2);
    EXPECT_EQ(Read().end, range.second);
    touch->pinViewDidEndDragging();
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(OutlineTouch, TapDragSelectsFromTheWordToTheFingerAndEnds) {
    const uint32_t block = LongBlock(20);
    // The second touch of a double tap goes down in the block's second word and moves on.
    const std::u16string words = text.substr(block, 20);
    const uint32_t second = block + uint32_t(words.find(u' ')) + 2;
    touch->gotTapDrag(Before(second), Before(block + 17));
    EXPECT_TRUE(touch->outlineTapDragMode());
    Selection s = Read();
    EXPECT_LE(s.start, second);
    EXPECT_GE(s.end, block + 17);
    EXPECT_TRUE(view.selectionLoupeShown);
    // Back before the word: the engine keeps the word and selects from the finger to its end.
    const Selection forwards = s;
    touch->gotTapDrag(Before(second), Before(block));
    s = Read();
    EXPECT_EQ(s.start, block);
    EXPECT_GT(s.end, second);
    EXPECT_LT(s.end, forwards.end);
    EXPECT_EQ(view.flips, 0); // the engine's selection keeps its direction
    touch->didStopDragging();
    EXPECT_FALSE(touch->outlineTapDragMode());
    EXPECT_FALSE(view.selectionLoupeShown);
    EXPECT_TRUE(view.scrollCancels);
    EXPECT_TRUE(view.errors.empty());
}

} // namespace stagewell_outline_touch_test
