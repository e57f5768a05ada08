// Pointer, arrow keys and selection display through a block tree of an outline: a root over
// one block per slide, each over one text block per text block of the slide, with the model's
// selection kept by a fake model whose flattener lays the blocks end to end as the render
// domain does. Letters are 10 wide and lines 14 high (render_fakes).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "render_fakes.h"
#include "slides/binary/text-edit-runs.h"
#include "slides/engine/app-state.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/text-block.h"
#include "slides/engine/view-block-manager.h"
#include "test_model_base_fake.h"
#include "testsupport/scoped-dir.h"

namespace block_input_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Word queries go to the slides library's own FindVisibleWordBounds, run over the fake's texts, so
// double taps and moves by word are checked against that rule and not one made up for the test.
class WordModel : public slides_fake::FakeModel {
public:
    ResultCode GetVisibleWordBounds(uint16_t slide, uint16_t block, uint32_t offset, bool trailing,
                                    uint32_t* start, uint32_t* end) override {
        // Notes are stored beside a slide's blocks, not among them, so kPptNoteBlock must be told
        // apart before it could be used as an index into blocks. Neither slide nor block is range
        // checked.
        const std::u16string& text =
            block == bos::kPptNoteBlock ? slides[slide].note : slides[slide].blocks[block].text;
        // FindVisibleWordBounds is handed uint16_t units. char16_t is a distinct type in C++, so
        // the text is copied and not cast. The offsets stay the same, one unit for one unit.
        std::vector<uint16_t> units(text.begin(), text.end());
        bos::FindVisibleWordBounds(units.data(), uint32_t(units.size()), offset, trailing, start,
                                   end);
        return kResultOk;
    }
};

/// Keeps every switch-view message broadcast on the blocks' channel.
class SwitchListener : public IListener {
public:
    // The two values are copied out of the message, so a test can read them after HandleMessage
    // has returned without holding on to the message.
    struct Seen {
        uint32_t mode;
        uint16_t slide;
    };
    std::vector<Seen> seen;
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        if (message->GetType() == bos::kPptMsgSwitchView) {
            // The cast relies on the GetType check just above. Messages of other types are left
            // alone and still answered with kResultOk.
            auto* m = static_cast<bos::DSwitchViewMessage*>(message);
            seen.push_back({m->viewMode, m->slide});
        }
        return kResultOk;
    }
};

// What each level of the tree needs to make its children. The pointers are not owned: they point
// into the fixture, which has to outlive the tree. Each manager keeps its own copy of the struct.
struct Shared {
    render_fakes::FakeDomain* domain;
    bos::ViewHelpers* helpers;
    bos::IRenderCanvas* canvas;
    bos::DPowerPointFlattener* flattener;
};

/// The text blocks of one slide.
class SlideLevel : public bos::DViewBlockManager {
public:
    explicit SlideLevel(const Shared& s) : m_shared(s) {}

protected:
    // The offset may lie anywhere in a text block. GetBlock turns it into that block's full range,
    // so the same text block is made whichever of its characters was asked for.
    ResultCode CreateViewBlock(uint32_t offset, bos::DViewBlock** block) override {
        bos::RenderBlock range{};
        OSTX_TRY(m_shared.domain->GetBlock(offset, &range));
        auto text = std::make_unique<bos::DTextBlock>(m_shared.domain);
        // The new block gets this manager as its parent. It stays in the unique_ptr until Init has
        // succeeded, and release then hands ownership to the caller through *block.
        OSTX_TRY(text->Init(range.start, range.end, m_width, 0x7FFF7FFF, 0, m_shared.helpers,
                            m_shared.canvas, this, m_shared.flattener, nullptr));
        *block = text.release();
        return kResultOk;
    }

private:
    Shared m_shared;
};

/// One SlideLevel per slide.
class OutlineRoot : public bos::DViewBlockManager {
public:
    explicit OutlineRoot(const Shared& s) : m_shared(s) {}
    using bos::DViewBlockManager::GetClosestBlockToLocation;

protected:
    // Makes the child for the whole slide around an offset. It starts from the text block at the
    // offset and widens the range both ways while the neighbouring block belongs to the same
    // slide.
    ResultCode CreateViewBlock(uint32_t offset, bos::DViewBlock** block) override {
        bos::RenderBlock at{};
        OSTX_TRY(m_shared.domain->GetBlock(offset, &at));
        uint32_t start = at.start, end = at.end;
        bos::RenderBlock other{};
        // Blocks lie end to end, so start - 1 is in the block before. From slide 3's body, one
        // step takes in its title, and the next lands in slide 2 and stops. The check for start >
        // 0 comes first because the offset is unsigned and would wrap.
        while (start > 0 && m_shared.domain->GetBlock(start - 1, &other) == kResultOk &&
               other.slide == at.slide)
            start = other.start;
        uint32_t total = 0;
        OSTX_TRY(m_shared.domain->GetEnd(&total));
        // The end of a range is the first offset of the next block, so end itself is looked up
        // here, not end + 1. Checking against the total first keeps the last slide from asking
        // past the text.
        while (end < total && m_shared.domain->GetBlock(end, &other) == kResultOk &&
               other.slide == at.slide)
            end = other.end;
        auto slide = std::make_unique<SlideLevel>(m_shared);
        OSTX_TRY(slide->Init(start, end, m_width, 0x7FFF7FFF, 0, m_shared.helpers, m_shared.canvas,
                             this, m_shared.flattener, nullptr));
        *block = slide.release();
        return kResultOk;
    }

private:
    Shared m_shared;
};

// At 10 a letter, the 48 letters of slide 1's title need 480 and must wrap, while the 17 letters
// of slide 0's body need 170 and stay on one line. Several tests depend on both.
constexpr int32_t kWidth = 300;

// Holds the whole setup for one test: services, canvas, engine, fake domain and model, and the
// block tree over them. SetUp builds the tree without a layout, so a test calls Open before it
// asks for points or sends input.
class BlockInput : public testing::Test {
protected:
    void SetUp() override {
        // Must come before the extender is fetched from services further down.
        ASSERT_EQ(services.Init(dir.str()), kResultOk);
        ASSERT_EQ(engine.Init(&canvas), kResultOk);
        domain.kind = 1;
        const auto add = [&](std::vector<slides_fake::FakeBlock> blocks) {
            slides_fake::FakeSlideData data;
            data.blocks = std::move(blocks);
            model.slides.push_back(std::move(data));
        };
        // The offsets the tests use in this body are: "don't" at 0, "stop" at 6, "me" at 11, "now"
        // at 14 and the end at 17.
        add({{0, u"Intro"}, {1, u"don't stop me now"}});
        add({{0, u"Second slide title that runs long enough to wrap"}, {1, u"alpha beta gamma"}});
        // The emoji takes two UTF-16 units, so this body has four: "a" at 0, the pair at 1 and 2,
        // "b" at 3. Offset 2 would split the pair, and no caret may stand there.
        add({{0, u"T"}, {1, u"a\U0001F600b"}});
        // Thirty-seven more slides bring the total to forty, which gives the scrolling tests
        // places far enough away to need a jump.
        for (int s = 3; s < 40; ++s) {
            std::u16string body;
            // Each row is five letters, and all but the last end in a carriage return. Rows
            // therefore start at 0, 6, 12, 18, 24 and 30, and the body is 35 units long.
            for (int line = 0; line < 6; ++line)
                body +=
                    u"row " + std::u16string(1, char16_t(u'a' + line)) + (line < 5 ? u"\r" : u"");
            add({{0, u"Slide " + std::u16string(1, char16_t(u'A' + s % 26))}, {1, body}});
        }
        // The domain gets the same texts in the same slide and block order as the model. The
        // flattener counts offsets over the model and the tree reads them from the domain, so a
        // difference here would shift every later position.
        for (uint16_t s = 0; s < model.slides.size(); ++s)
            for (uint16_t b = 0; b < model.slides[s].blocks.size(); ++b)
                domain.blocks.emplace_back(s, b, model.slides[s].blocks[b].type,
                                           model.slides[s].blocks[b].text);
        // Gives slide 1 the note icon that the tap test presses.
        domain.notesSlides = {1};
        model.AddFlatteners();
        appState.SetAppEditMode(bos::kAppEditModeEdit);
        helpers.extender = services.GetExtender();
        helpers.model = &model;
        helpers.renderEngine = &engine;
        helpers.appState = &appState;
        helpers.viewRecord = &gesture;
        ASSERT_EQ(services.GetExtender()->GetListenerManager()->RegisterListener(
                      bos::kViewBlockChannel, &switches),
                  kResultOk);
        root = std::make_unique<OutlineRoot>(
            Shared{&domain, &helpers, &canvas, model.GetOutlineViewFlattener()});
    }
    void TearDown() override {
        // The listener is a member declared after services and so is destroyed before it. Taking
        // it off the channel here keeps the manager from being left with a pointer to a dead
        // object.
        EXPECT_EQ(services.GetExtender()->GetListenerManager()->UnregisterListener(
                      bos::kViewBlockChannel, &switches),
                  kResultOk);
    }
    uint32_t End() {
        uint32_t end = 0;
        EXPECT_EQ(domain.GetEnd(&end), kResultOk);
        return end;
    }
    /// A root of the given height laid out from the start (or from `top`).
    void Open(int32_t height, uint32_t top = bos::kViewUnknown) {
        ASSERT_EQ(root->Init(0, End(), kWidth, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr,
                             model.GetOutlineViewFlattener(), nullptr),
                  kResultOk);
        // The place is given in one of two ways. Without a top, the fifth field is 0 and the last
        // two are unknown. With one, the fifth is unknown, and the last two are the flat offset
        // and 0. The area starts with no height in both cases.
        const bos::DViewBlock::BlockLocation at{
            0,      0,
            kWidth, 0,
            0,      top == bos::kViewUnknown ? 0 : int32_t(bos::kViewUnknown),
            top,    top == bos::kViewUnknown ? int32_t(bos::kViewUnknown) : 0};
        ASSERT_EQ(root->SetLocation(at, at), kResultOk);
        // The area gets its height by moving a border, which is what fills it with blocks. A
        // height of 0 skips this and leaves the tree without children, as the test of the empty
        // area needs.
        if (height > 0) {
            int32_t moved = 0;
            ASSERT_EQ(root->ShiftBothWindowBorders(1, &moved, height), kResultOk);
        }
    }
    /// Flat offset of a position of the model.
    uint32_t Flat(uint16_t slide, uint16_t block, uint32_t offset) {
        // The flattener gives the block's flat range, and the offset is added to its start. It is
        // not checked against the end, so the caller must keep it within the block.
        uint32_t start = 0, end = 0;
        EXPECT_EQ(
            model.GetOutlineViewFlattener()->MapSlideIdToCharOffset(slide, block, &start, &end),
            kResultOk);
        return start + offset;
    }
    // Writes straight into the model, in the order given. The start is the end that stays put and
    // the end is the one that extending moves, so a start greater than the end describes a
    // backward selection.
    void Select(uint16_t slide, uint16_t block, uint32_t start, uint32_t end) {
        model.selection = bos::PptSelection{{slide, block, start}, {slide, block, end}};
    }
    // Returns a copy, so a test can compare a selection with one taken after a later key press.
    bos::PptSelection Selected() { return model.selection; }
    /// A point on the character at a flat offset (left part of it), which must be on screen.
    DPoint PointOf(uint32_t offset) {
        // The point is 2 in from the character's left edge and halfway down its line, so 7 down in
        // a line of 14. That is in the left half of a letter 10 wide, where a tap puts the caret
        // before it.
        DRect* region = nullptr;
        uint32_t count = 0;
        int32_t left = int32_t(bos::kViewUnknown), right = int32_t(bos::kViewUnknown);
        EXPECT_EQ(root->GetRegionForCharacterRange(offset, offset, &region, &count, &left, &right),
                  kResultOk);
        EXPECT_GE(count, 1u) << "offset " << offset << " not on screen";
        DPoint p{0, 0};
        // With nothing on screen the expectation above has already failed, and the point stays at
        // 0, 0 so that no missing region is read.
        if (count)
            p = DPoint{region[0].x + 2, region[0].y + region[0].height / 2};
        // The region comes back as an array that the caller has to free.
        delete[] region;
        return p;
    }
    // Asks the tree how much of the model's selection can be seen in the area from 0 to its full
    // height, by the same params that were given to ShowSelection.
    bos::DViewBlock::SelectionVisibility Visibility(const bos::ShowSelectionParams& params) {
        bos::PptCharOffsetSelection sel{};
        EXPECT_EQ(root->GetCharOffsetSelection(&sel), kResultOk);
        // In manner 2 just one offset has to be seen, so the selection shrinks to that offset
        // first. Without this, a long selection shown correctly by its important end could count
        // as not fully visible.
        if (params.manner == 2) {
            const uint32_t at = bos::DViewBlockManager::GetImportantSelectionOffset(sel, params);
            sel = {at, at};
        }
        // Starts from the failing answer, so a call that sets nothing cannot pass for a shown
        // selection.
        auto v = bos::DViewBlock::kSelectionNotVisible;
        EXPECT_EQ(
            root->DetermineSelectionVisibility(sel, params, 0, root->GetOnscreen().height, &v),
            kResultOk);
        return v;
    }

    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    render_fakes::FakeCanvas canvas;
    render_fakes::FakeDomain domain;
    bos::DRenderEngine engine;
    WordModel model;
    bos::DAppState appState;
    bos::ViewGestureRecord gesture;
    bos::ViewHelpers helpers{};
    SwitchListener switches;
    // Declared last and so destroyed first, while the domain, helpers and canvas that its blocks
    // point to still exist.
    std::unique_ptr<OutlineRoot> root;
};

} // namespace block_input_test

namespace block_input_test {

TEST_F(BlockInput, TapsSelectByTheirCount) {
    Open(300);
    // The double tap's range of 0 to 6 is "don't" with the blank after it. For the wide character,
    // dx of 3 and 13 puts the tap 5 and 15 past its left edge, giving carets at 1 and 3, on either
    // side of the pair.
    struct Tap {
        const char* what;
        uint32_t taps;
        uint16_t slide, block;
        uint32_t at;
        int32_t dx; ///< from the character's left part
        uint32_t start, end;
    } taps[] = {
        {"a tap places the caret", 1, 0, 1, 2, 0, 2, 2},
        {"a double tap takes the word, apostrophe and all", 2, 0, 1, 2, 0, 0, 6},
        {"a triple tap takes the block to its last character", 3, 0, 1, 2, 0, 0, 17},
        {"a tap on a wide character's left half stands before it", 1, 2, 1, 1, 3, 1, 1},
        {"its right half after it, never between the halves", 1, 2, 1, 1, 13, 3, 3},
        {"a double tap on it takes the pair whole", 2, 2, 1, 1, 3, 1, 3},
    };
    for (const Tap& t : taps) {
        // Puts the caret in slide 0's title, which none of the taps aim at, so a result left over
        // from the row before cannot pass.
        Select(0, 0, 0, 0);
        DPoint p = PointOf(Flat(t.slide, t.block, t.at));
        p.x += t.dx;
        bool handled = false;
        ASSERT_EQ(root->MouseDown(0, t.taps, 4, p, &handled), kResultOk) << t.what;
        EXPECT_TRUE(handled) << t.what;
        ASSERT_EQ(root->MouseUp(0, 1, 4, p, &handled), kResultOk) << t.what;
        const bos::PptSelection s = Selected();
        EXPECT_EQ(s.start.slide, t.slide) << t.what;
        EXPECT_EQ(s.start.block, t.block) << t.what;
        EXPECT_EQ(s.start.offset, t.start) << t.what;
        EXPECT_EQ(s.end.offset, t.end) << t.what;
    }
    EXPECT_TRUE(switches.seen.empty());
}

TEST_F(BlockInput, DragsExtendByTheUnitOfTheirPress) {
    Open(300);
    // By words, the result joins the word pressed and the word reached. From 2 to 15 that is 0 to
    // 6 with 14 to 17, giving 0 to 17. Backwards from 15 to 7 it is 14 to 17 with 6 to 11, giving
    // 6 to 17.
    struct Drag {
        const char* what;
        uint32_t taps;
        uint32_t press, to;
        uint32_t start, end;
    } drags[] = {
        {"by characters", 1, 2, 8, 2, 8},
        {"by words from a double tap", 2, 2, 15, 0, 17},
        {"by words backwards", 2, 15, 7, 6, 17},
        {"a triple tap's drag keeps the block", 3, 8, 2, 0, 17},
    };
    for (const Drag& d : drags) {
        const DPoint from = PointOf(Flat(0, 1, d.press));
        const DPoint to = PointOf(Flat(0, 1, d.to));
        bool handled = false;
        ASSERT_EQ(root->MouseDown(0, d.taps, 4, from, &handled), kResultOk) << d.what;
        ASSERT_EQ(root->MouseMove(0, 1, 4, to, &handled), kResultOk) << d.what;
        EXPECT_TRUE(handled) << d.what;
        ASSERT_EQ(root->MouseUp(0, 1, 4, to, &handled), kResultOk) << d.what;
        const bos::PptSelection s = Selected();
        // A backward drag may leave the start after the end, so the two are put in order before
        // they are compared.
        EXPECT_EQ(std::min(s.start.offset, s.end.offset), d.start) << d.what;
        EXPECT_EQ(std::max(s.start.offset, s.end.offset), d.end) << d.what;
    }
    // Without editing a drag moves nothing.
    appState.SetAppEditMode(bos::kAppEditModeView);
    Select(0, 1, 2, 2);
    bool handled = false;
    ASSERT_EQ(root->MouseMove(0, 1, 4, PointOf(Flat(0, 1, 9)), &handled), kResultOk);
    EXPECT_EQ(Selected().end.offset, 2u);
}

TEST_F(BlockInput, SlideBoxAndNoteIconTapsSwitchOnlyWithoutThePointerFlag) {
    Open(300);
    const DPoint title = PointOf(Flat(1, 0, 0));
    const DPoint second = PointOf(Flat(1, 0, 40)); // the wrapped title's second line
    ASSERT_GT(second.y, title.y);
    // The note icon stands on the title's first line of a slide with notes.
    bos::RenderBlock block{};
    ASSERT_EQ(domain.GetBlock(Flat(1, 0, 0), &block), kResultOk);
    uint32_t lineEnd = 0;
    int32_t height = 0;
    // The line end and height are not used. The line is rendered so that GetNoteIconX, read next,
    // answers for this title.
    ASSERT_EQ(engine.RenderLineOfText(bos::RenderSettings{&domain, block.start, block.end, kWidth,
                                                          canvas.metrics.margin,
                                                          canvas.metrics.margin, true},
                                      &lineEnd, &height, nullptr),
              kResultOk);
    const int32_t icon = engine.GetNoteIconX() + 4;
    const int32_t box = canvas.metrics.margin + 1;
    // Mode 0 is a real view mode, so "no switch" has to be -1. The caret is 0 in each row because
    // a press on the box or the icon also selects the start of the title, whether or not a switch
    // follows.
    struct Case {
        const char* what;
        DPoint press, release;
        uint32_t flags;
        int switchedTo; ///< view mode, -1 for none
        uint32_t caret;
    } cases[] = {
        {"slide box, released on its line", {box, title.y}, {box + 1, title.y}, 0, 0, 0},
        {"slide box, released with the pointer flag", {box, title.y}, {box, title.y}, 4, -1, 0},
        {"note icon, released on its line", {icon, title.y}, {icon, title.y}, 0, 2, 0},
        {"slide box, released on another line", {box, title.y}, {box, second.y}, 0, -1, 0},
    };
    for (const Case& c : cases) {
        switches.seen.clear();
        // Starts with the caret in another slide, so finding it at the start of slide 1's title
        // proves that the press moved it.
        Select(0, 1, 3, 3);
        bool handled = false;
        ASSERT_EQ(root->MouseDown(0, 1, 4, c.press, &handled), kResultOk) << c.what;
        // The press carries flag 4 in each row and just the release differs, so it is the flags
        // and the line of the release that decide about the switch.
        ASSERT_EQ(root->MouseUp(0, 1, c.flags, c.release, &handled), kResultOk) << c.what;
        EXPECT_TRUE(handled) << c.what;
        if (c.switchedTo < 0) {
            EXPECT_TRUE(switches.seen.empty()) << c.what;
        } else {
            // An assertion and not an expectation, because the next lines read the first element.
            ASSERT_EQ(switches.seen.size(), 1u) << c.what;
            EXPECT_EQ(switches.seen[0].mode, uint32_t(c.switchedTo)) << c.what;
            EXPECT_EQ(switches.seen[0].slide, 1u) << c.what;
        }
        const bos::PptSelection s = Selected();
        EXPECT_EQ(s.start.slide, 1u) << c.what;
        EXPECT_EQ(s.start.block, 0u) << c.what;
        EXPECT_EQ(s.start.offset, c.caret) << c.what;
        EXPECT_EQ(s.end.offset, c.caret) << c.what;
    }
    // Left of the title's second line there is no slide box: the press is on text.
    switches.seen.clear();
    bool handled = false;
    ASSERT_EQ(root->MouseDown(0, 1, 4, DPoint{box, second.y}, &handled), kResultOk);
    ASSERT_EQ(root->MouseUp(0, 1, 0, DPoint{box, second.y}, &handled), kResultOk);
    EXPECT_TRUE(switches.seen.empty());
    // A caret beyond 20 shows that the press was taken as text on the second line and not as one
    // on the box, which would give 0.
    EXPECT_GT(Selected().start.offset, 20u);
    EXPECT_FALSE(gesture.tapPending);
}

TEST_F(BlockInput, PressInAnEmptyAreaOfNoHeightMakesTheFirstBlock) {
    Open(0);
    ASSERT_EQ(root->GetChildren().GetCount(), 0u);
    bool handled = false;
    // A y of 0 is accepted although the area has no height, and a block is made just to find the
    // position.
    ASSERT_EQ(root->MouseDown(0, 1, 4, DPoint{60, 0}, &handled), kResultOk);
    EXPECT_TRUE(handled);
    const bos::PptSelection s = Selected();
    EXPECT_EQ(s.start.slide, 0u);
    EXPECT_EQ(s.start.block, 0u);
    // "Intro" has five letters, so any caret in it will do. The exact column is not what this test
    // is about.
    EXPECT_LE(s.start.offset, 5u);
    EXPECT_EQ(root->GetChildren().GetCount(), 0u); // the block made for the press is gone
    // Below the area of no height, and with another button, nothing is taken.
    ASSERT_EQ(root->MouseDown(0, 1, 4, DPoint{60, 1}, &handled), kResultOk);
    EXPECT_FALSE(handled);
    ASSERT_EQ(root->MouseDown(1, 1, 4, DPoint{60, 0}, &handled), kResultOk);
    EXPECT_FALSE(handled);
}

TEST_F(BlockInput, ArrowKeysCrossBlocksButExtendingNeverDoes) {
    using Pos = std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>;
    // Directions are 0 up, 1 down, 2 left and 3 right. Flag 1 extends, and flag 2 goes by word
    // sideways or to the edge when moving down. Positions are slide, block, start and end. Moved
    // does not mean changed: extending sideways at a block's edge leaves the selection alone and
    // still reports true, while extending down from the last line reports false.
    struct Key {
        const char* what;
        Pos from;
        uint32_t direction, flags;
        Pos to;
        bool moved;
    } keys[] = {
        {"right at a block's end enters the next", {0, 1, 17, 17}, 3, 0, {1, 0, 0, 0}, true},
        {"left at a block's start enters the one before", {0, 1, 0, 0}, 2, 0, {0, 0, 5, 5}, true},
        {"right steps over a pair whole", {2, 1, 1, 1}, 3, 0, {2, 1, 3, 3}, true},
        {"left steps over a pair whole", {2, 1, 3, 3}, 2, 0, {2, 1, 1, 1}, true},
        {"extending right takes a pair whole", {2, 1, 0, 1}, 3, 1, {2, 1, 0, 3}, true},
        {"extending left takes a pair whole", {2, 1, 4, 3}, 2, 1, {2, 1, 4, 1}, true},
        {"extending right at the last character", {0, 1, 3, 17}, 3, 1, {0, 1, 3, 17}, true},
        {"extending left at the start", {0, 1, 5, 0}, 2, 1, {0, 1, 5, 0}, true},
        {"extending down from the last line", {0, 1, 3, 3}, 1, 1, {0, 1, 3, 3}, false},
        {"right by word", {0, 1, 0, 0}, 3, 2, {0, 1, 6, 6}, true},
        {"left by word", {0, 1, 8, 8}, 2, 2, {0, 1, 6, 6}, true},
        {"a selection collapses to its right end", {0, 1, 2, 8}, 3, 0, {0, 1, 8, 8}, true},
        {"a selection collapses to its left end", {0, 1, 8, 2}, 2, 0, {0, 1, 2, 2}, true},
        {"down with the edge flag goes to the last character",
         {0, 1, 3, 3},
         1,
         2,
         {0, 1, 17, 17},
         true},
        {"up from the first line of all stays", {0, 0, 2, 2}, 0, 0, {0, 0, 2, 2}, false},
        {"direction 4 moves nothing", {0, 1, 3, 3}, 4, 0, {0, 1, 3, 3}, false},
        {"direction 5 moves nothing", {0, 1, 3, 3}, 5, 0, {0, 1, 3, 3}, false},
        {"up from a block's first line enters the one before",
         {1, 1, 2, 2},
         0,
         0,
         {1, 0, 0, 0},
         true},
    };
    Open(28); // slide 0's two lines only: the later blocks are made for the move
    for (const Key& k : keys) {
        // The column wanted by vertical moves is kept in the gesture record between keys. Clearing
        // it makes each row start from its own caret and not from the column of an earlier row.
        gesture.desiredX = int32_t(bos::kViewUnknown);
        const auto [slide, block, s, e] = k.from;
        Select(slide, block, s, e);
        bool moved = false;
        ASSERT_EQ(root->MoveInsertionPoint(k.direction, k.flags, &moved), kResultOk) << k.what;
        EXPECT_EQ(moved, k.moved) << k.what;
        const bos::PptSelection got = Selected();
        const auto [ts, tb, tstart, tend] = k.to;
        EXPECT_EQ(got.start.slide, ts) << k.what;
        EXPECT_EQ(got.start.block, tb) << k.what;
        EXPECT_EQ(got.end.block, tb) << k.what;
        // Matches the row by the start of its text, so the two must be changed together. Where
        // that caret lands depends on the title's wrapping, so the offsets in its table entry are
        // not compared, just its slide and block.
        if (std::string(k.what).rfind("up from a block", 0) != 0) {
            EXPECT_EQ(got.start.offset, tstart) << k.what;
            EXPECT_EQ(got.end.offset, tend) << k.what;
        } else {
            // On the wrapped title's last line, under the body's column.
            EXPECT_GT(got.end.offset, 25u) << k.what;
            EXPECT_EQ(got.start.offset, got.end.offset) << k.what;
        }
    }
}

TEST_F(BlockInput, VerticalMovesKeepTheirColumnAcrossBlocks) {
    Open(28);
    Select(0, 1, 12, 12); // "me" in slide 0's body
    // Each press here must report a move. The selection is returned as a copy, so the steps can be
    // compared later.
    const auto press = [&](uint32_t direction) {
        bool moved = false;
        EXPECT_EQ(root->MoveInsertionPoint(direction, 0, &moved), kResultOk);
        EXPECT_TRUE(moved);
        return Selected();
    };
    // Three presses down pass the title's first line, its second line and then the body of slide
    // 1. The three presses up retrace them, and reaching 12 again shows that the column was kept
    // and not taken anew from each line.
    const bos::PptSelection down1 = press(1);
    EXPECT_EQ(down1.start.slide, 1u); // the next slide, not laid out
    EXPECT_EQ(down1.start.block, 0u);
    const bos::PptSelection down2 = press(1);
    EXPECT_EQ(down2.start.block, 0u); // the title's second line
    EXPECT_GT(down2.start.offset, down1.start.offset);
    const bos::PptSelection down3 = press(1);
    EXPECT_EQ(down3.start.block, 1u);
    press(0);
    press(0);
    const bos::PptSelection back = press(0);
    EXPECT_EQ(back.start.slide, 0u);
    EXPECT_EQ(back.start.block, 1u);
    EXPECT_EQ(back.start.offset, 12u) << "the column was lost on the way";
    // A horizontal move forgets the column.
    press(3);
    EXPECT_EQ(gesture.desiredX, int32_t(bos::kViewUnknown));
}

TEST_F(BlockInput, TextBlockAnswersDirectionsFourAndFiveAsMoved) {
    Open(300);
    Select(0, 1, 3, 3);
    bos::DViewBlock* slide = nullptr;
    ASSERT_EQ(root->GetChildren().GetBlockFromIndex(0, &slide), kResultOk);
    // The root's CreateViewBlock makes nothing but SlideLevel children, which are managers, so the
    // cast holds. Child 1 of the first one is slide 0's body.
    auto* level = static_cast<bos::DViewBlockManager*>(slide);
    bos::DViewBlock* text = nullptr;
    ASSERT_EQ(level->GetChildren().GetBlockFromIndex(1, &text), kResultOk);
    // Asked directly, the text block reports a move although the caret stays at 3. The same
    // directions sent through the root report false, as the arrow key table shows.
    for (uint32_t direction : {4u, 5u}) {
        bool moved = false;
        ASSERT_EQ(text->MoveInsertionPoint(direction, 0, &moved), kResultOk);
        EXPECT_TRUE(moved);
        EXPECT_EQ(Selected().start.offset, 3u);
    }
}

TEST_F(BlockInput, ShowingASelectionScrollsNearAndJumpsFar) {
    // An area of 100 holds seven lines of 14. From the start these are two of slide 0, three of
    // slide 1 and two of slide 2, so slide 3's body begins two lines below the last of them, near
    // enough to scroll.
    struct Show {
        const char* what;
        uint32_t top; ///< flat top offset, kViewUnknown for the start
        uint16_t slide, block;
        uint32_t start, end;
        bos::ShowSelectionParams params;
        int how; ///< 0 nothing moves, 1 a scroll, 2 a jump
    } shows[] = {
        {"already on screen", bos::kViewUnknown, 0, 1, 2, 5, {0, 2}, 0},
        {"just below: scrolled", bos::kViewUnknown, 3, 1, 0, 0, {0, 2}, 1},
        {"far below: jumped", bos::kViewUnknown, 30, 1, 7, 7, {0, 2}, 2},
        {"just above: scrolled", 0, 19, 1, 31, 31, {0, 2}, 1},
        {"far above: jumped", 0, 4, 0, 0, 0, {0, 2}, 2},
        {"whole and fitting", bos::kViewUnknown, 5, 0, 0, 7, {0, 1}, 2},
        {"the end that matters of a long one", bos::kViewUnknown, 8, 1, 0, 30, {2, 2}, 2},
    };
    for (const Show& s : shows) {
        // A new tree for each row, so that blocks made or scrolled for one row do not affect how
        // the next is shown.
        root = std::make_unique<OutlineRoot>(
            Shared{&domain, &helpers, &canvas, model.GetOutlineViewFlattener()});
        // A top of 0 in the table is read as slide 20's title. Slide 19's last row, which starts
        // at 30, is then the line just above the area, and slide 4 is far above it.
        Open(100, s.top == 0 ? Flat(20, 0, 0) : s.top);
        const uint32_t before = root->GetOnscreen().topOffset;
        Select(s.slide, s.block, s.start, s.end);
        // Opening the area draws too. Clearing the record here leaves the operations of
        // ShowSelection alone to be judged.
        canvas.ops.clear();
        ASSERT_EQ(root->ShowSelection(s.params), kResultOk) << s.what;
        EXPECT_EQ(root->GetOnscreen().height, 100) << s.what;
        EXPECT_EQ(Visibility(s.params), bos::DViewBlock::kSelectionShown) << s.what;
        // A scroll moves drawn pixels within a window; a jump draws the area afresh.
        bool copied = false, drawn = false;
        for (const auto& op : canvas.ops) {
            copied = copied || (op.what == "copy" && op.selected);
            drawn = drawn || op.what == "text";
        }
        // A copy is looked for first, because a scroll may also draw text for the lines that come
        // into view. Text without a copy is a jump, and neither means that nothing moved.
        const int how = copied ? 1 : drawn ? 2 : 0;
        EXPECT_EQ(how, s.how) << s.what;
        EXPECT_EQ(root->GetOnscreen().topOffset != before, s.how != 0) << s.what;
    }
}

TEST_F(BlockInput, ALargeSelectionPartlyOnScreenIsNotScrolled) {
    // Offset 12 starts the third row, so the area shows rows three to five. The whole body is 84
    // high and cannot fit in 42, so scrolling could not show all of it.
    Open(42, Flat(3, 1, 12)); // three of the body's six lines
    const uint32_t top = root->GetOnscreen().topOffset;
    Select(3, 1, 0, 35);
    ASSERT_EQ(root->ShowSelection(bos::ShowSelectionParams{0, 1}), kResultOk);
    EXPECT_EQ(root->GetOnscreen().topOffset, top);
    EXPECT_EQ(root->GetOnscreen().topLinePixels, 0);
}

TEST_F(BlockInput, RandomSelectionsEndUpShown) {
    // A fixed seed gives the same steps on each run, so a failing step number can be reproduced.
    // Plain remainders are used because the results of the standard distributions may differ
    // between libraries.
    std::mt19937 random(84);
    // 120 is eight lines of 14 and 8 pixels more, so the area cannot hold whole lines exactly, and
    // partly visible lines are tested as well.
    Open(120);
    for (int step = 0; step < 60; ++step) {
        const uint16_t slide = uint16_t(random() % model.slides.size());
        const uint16_t block = uint16_t(random() % model.slides[slide].blocks.size());
        const uint32_t len = uint32_t(model.slides[slide].blocks[block].text.size());
        // The remainder is taken by len + 1 so that the position after the last character can come
        // up too.
        uint32_t a = uint32_t(random() % (len + 1)), b = uint32_t(random() % (len + 1));
        if (step % 3 == 0)
            b = a;
        // Never between the halves of the pair.
        if (slide == 2 && block == 1) {
            // Offset 2 is inside the pair of slide 2's body, so the first value moves to 1 and the
            // second to 3. A caret at 2 thus becomes a selection of the whole pair.
            a = a == 2 ? 1 : a;
            b = b == 2 ? 3 : b;
        }
        Select(slide, block, std::min(a, b), std::max(a, b));
        const bos::ShowSelectionParams params{uint32_t(random() % 3), 2};
        ASSERT_EQ(root->ShowSelection(params), kResultOk) << "step " << step;
        ASSERT_EQ(root->GetOnscreen().height, 120) << "step " << step;
        EXPECT_EQ(Visibility(params), bos::DViewBlock::kSelectionShown)
            << "step " << step << ": slide " << slide << " block " << block;
    }
}

TEST_F(BlockInput, RegionOfThreeLinesIsPaddedToTheTextEdges) {
    Open(300, Flat(3, 0, 0));
    // Rows start at 0, 6 and 12, so this runs from the third letter of the first row to 3 units
    // into the third, touching three lines.
    Select(3, 1, 2, 15); // "w a" .. "row c"'s "o"
    DRect* region = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(root->GetSelectionRegion(&region, &count), kResultOk);
    // Takes over the array at once, so it is freed even when a later assertion ends the test
    // early.
    std::unique_ptr<DRect[]> owned(region);
    const DPoint start = PointOf(Flat(3, 1, 2));
    const DPoint end = PointOf(Flat(3, 1, 15));
    const int32_t left = canvas.metrics.margin, right = kWidth - 2 * canvas.metrics.margin;
    // Undoes the 7 that PointOf adds to reach the middle of the line. The 2 taken from start.x and
    // end.x below undoes its step in from the left edge.
    const int32_t y0 = start.y - 7;
    ASSERT_EQ(count, 3u);
    // The first line runs from the selection's start to the right text edge, the middle one from
    // edge to edge, and the last from the left edge to the selection's end.
    const DRect want[] = {{start.x - 2, y0, right - (start.x - 2), 14},
                          {left, y0 + 14, right - left, 14},
                          {left, y0 + 28, end.x - 2 - left, 14}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(region[i].x, want[i].x) << i;
        EXPECT_EQ(region[i].y, want[i].y) << i;
        EXPECT_EQ(region[i].width, want[i].width) << i;
        EXPECT_EQ(region[i].height, want[i].height) << i;
    }
    // An invalid selection has no region.
    bos::InvalidateSelection(&model.selection);
    DRect* none = nullptr;
    count = 0;
    EXPECT_EQ(root->GetSelectionRegion(&none, &count), bos::kErrSlideViewBadArgument);
    // Deleting a null pointer does nothing, so this holds whether or not the refused call returned
    // an array.
    delete[] none;
}

} // namespace block_input_test
