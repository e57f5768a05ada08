// The block tree's layout: a root over one text block per slide's notes, scrolled, paged,
// jumped and edited. What it shows is checked against a fresh layout of the same top drawn from
// scratch, on a canvas that really moves what it copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "render_fakes.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/render-engine.h"
#include "slides/engine/text-block.h"
#include "slides/engine/view-block-manager.h"
#include "slides/engine/view-lines.h"
#include "testsupport/scoped-dir.h"

namespace block_layout_test {

namespace bos = Brommel_Ostrane_Stagewell;

/// Keeps each text run at the place it was drawn, per window; erasing drops the runs whose
/// origin lies in the rectangle and copying moves them, so the screen can be compared with a
/// fresh drawing.
class RunCanvas : public render_fakes::FakeCanvas {
public:
    using Run = std::tuple<int32_t, int32_t, std::u16string>; // y, x, text
    std::vector<Run> runs[2];

    static bool Inside(const DRect& r, int32_t x, int32_t y) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    }
    void Drop(uint32_t window, const DRect& r) {
        auto& v = runs[window];
        v.erase(std::remove_if(
                    v.begin(), v.end(),
                    [&](const Run& run) { return Inside(r, std::get<1>(run), std::get<0>(run)); }),
                v.end());
    }
    ResultCode EraseRect(uint32_t window, const DRect& r) override {
        Drop(window, r);
        return kResultOk;
    }
    std::set<int32_t> drawnRows; // baselines drawn off screen: the lines drawn again
    ResultCode DrawChars(uint32_t window, const uint16_t* chars, uint32_t count, int32_t x,
                         int32_t y, bool) override {
        if (window == 1)
            drawnRows.insert(y);
        // A run drawn again over itself replaces it.
        Drop(window, DRect{x, y, 1, 1});
        runs[window].emplace_back(y, x,
                                  std::u16string(reinterpret_cast<const char16_t*>(chars), count));
        return kResultOk;
    }
    ResultCode CopyRect(uint32_t from, uint32_t to, const DRect& r, DPoint at) override {
        std::vector<Run> moved;
        for (const Run& run : runs[from])
            if (Inside(r, std::get<1>(run), std::get<0>(run)))
                moved.emplace_back(std::get<0>(run) - r.y + at.y, std::get<1>(run) - r.x + at.x,
                                   std::get<2>(run));
        Drop(to, DRect{at.x, at.y, r.width, r.height});
        runs[to].insert(runs[to].end(), moved.begin(), moved.end());
        return kResultOk;
    }
    /// The runs of a window whose origin lies in the area, in order.
    std::vector<Run> In(uint32_t window, const DRect& area) const {
        std::vector<Run> out;
        for (const Run& run : runs[window])
            if (Inside(area, std::get<1>(run), std::get<0>(run)))
                out.push_back(run);
        std::sort(out.begin(), out.end());
        return out;
    }
};

/// One text block per fake block, each a slide's notes.
class NotesRoot : public bos::DViewBlockManager {
public:
    NotesRoot(render_fakes::FakeDomain* domain, bos::ViewHelpers* helpers, RunCanvas* canvas)
        : m_fakeDomain(domain), m_viewHelpers(helpers), m_runCanvas(canvas) {}
    int made = 0;

protected:
    ResultCode CreateViewBlock(uint32_t offset, bos::DViewBlock** block) override {
        bos::RenderBlock range{};
        OSTX_TRY(m_fakeDomain->GetBlock(offset, &range));
        auto* text = new bos::DTextBlock(m_fakeDomain);
        const ResultCode rc = text->Init(range.start, range.end, GetOnscreen().width, 0x7FFF7FFF, 0,
                                         m_viewHelpers, m_runCanvas, this, nullptr, nullptr);
        if (rc != kResultOk) {
            delete text;
            return rc;
        }
        ++made;
        *block = text;
        return kResultOk;
    }

private:
    render_fakes::FakeDomain* m_fakeDomain;
    bos::ViewHelpers* m_viewHelpers;
    RunCanvas* m_runCanvas;
};

constexpr int32_t kWidth = 300;

class BlockLayout : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(services.Init(dir.str()), kResultOk);
        ASSERT_EQ(engine.Init(&canvas), kResultOk);
        // Slides of 8 to 17 one-line paragraphs, every line 14 high.
        for (uint16_t s = 0; s < 12; ++s) {
            std::u16string text;
            const int lines = 8 + (s * 7) % 10;
            for (int i = 0; i < lines; ++i) {
                const std::string row = "s" + std::to_string(s) + " line " + std::to_string(i);
                text += std::u16string(row.begin(), row.end()) + (i + 1 < lines ? u"\r" : u"");
                totalLines++;
            }
            domain.blocks.emplace_back(s, 0x8000, 0, text);
        }
        helpers.extender = services.GetExtender();
        helpers.renderEngine = &engine;
    }
    uint32_t End() {
        uint32_t end = 0;
        EXPECT_EQ(domain.GetEnd(&end), kResultOk);
        return end;
    }
    /// A root of the given height laid out from the start.
    void Open(int32_t height) {
        ASSERT_EQ(root.Init(0, End(), kWidth, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr,
                            nullptr),
                  kResultOk);
        const bos::DViewBlock::BlockLocation at{
            0, 0, kWidth, 0, 0, 0, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
        ASSERT_EQ(root.SetLocation(at, at), kResultOk);
        int32_t moved = 0;
        ASSERT_EQ(root.ShiftBothWindowBorders(1, &moved, height), kResultOk);
        area = DRect{0, 0, kWidth, height};
    }
    /// The screen equals a fresh drawing from the root's top, and the children stack.
    void ExpectFresh(const std::string& what) {
        const auto& top = root.GetOnscreen();
        ASSERT_EQ(top.y, area.y) << what;
        ASSERT_EQ(top.height, area.height) << what;
        int32_t y = top.y;
        const bos::DViewBlockList& children = root.GetChildren();
        for (uint32_t i = 0; i < children.GetCount(); ++i) {
            bos::DViewBlock* child = nullptr;
            ASSERT_EQ(children.GetBlockFromIndex(i, &child), kResultOk);
            EXPECT_EQ(child->GetOnscreen().y, y) << what << ": child " << i;
            y += child->GetOnscreen().height;
        }
        EXPECT_LE(y, top.y + top.height) << what;
        RunCanvas fresh;
        ASSERT_EQ(bos::DrawViewScreen(&domain, &fresh, area, canvas.metrics.margin, top.topOffset,
                                      top.topLinePixels, true, nullptr),
                  kResultOk)
            << what << ": top " << top.topOffset << " +" << top.topLinePixels;
        const auto shown = canvas.In(0, area);
        // (A run's origin lies in its line's lower part: a cut last line may show none.)
        if (top.topLinePixels == 0) {
            EXPECT_FALSE(shown.empty()) << what;
        }
        EXPECT_EQ(shown, fresh.In(1, area)) << what;
    }
    /// The text's lines as a fresh layout composes them.
    std::vector<bos::ComposedLine> Lines() {
        RunCanvas measure;
        std::vector<bos::ComposedLine> lines;
        EXPECT_EQ(bos::ComposeViewLines(&domain, &measure, kWidth, canvas.metrics.margin, &lines),
                  kResultOk);
        return lines;
    }
    int32_t LineCount() { return int32_t(Lines().size()); }
    /// Document y of the root's top edge.
    int32_t TopY() {
        const auto& top = root.GetOnscreen();
        int32_t y = 0;
        for (const bos::ComposedLine& line : Lines()) {
            if (line.start >= top.topOffset)
                break;
            EXPECT_LE(line.end, top.topOffset) << "the top is a line's start";
            y += line.height;
        }
        return y + top.topLinePixels;
    }

    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    RunCanvas canvas;
    render_fakes::FakeDomain domain;
    bos::DRenderEngine engine;
    bos::ViewHelpers helpers{};
    NotesRoot root{&domain, &helpers, &canvas};
    DRect area{};
    int totalLines = 0;
};

TEST_F(BlockLayout, FirstScreenMakesOnlyTheBlocksItTouches) {
    Open(200);
    ExpectFresh("first screen");
    // 200 rows of 14-high lines reach into the second slide (8 lines) and the third (15).
    EXPECT_EQ(root.GetChildren().GetCount(), 2u);
    EXPECT_EQ(root.GetOnscreen().topOffset, 0u);
    uint32_t bottom = 0;
    ASSERT_EQ(root.GetBottomVerticalScrollLocation(&bottom), kResultOk);
    EXPECT_GT(bottom, domain.blocks[0].text.size());
}

TEST_F(BlockLayout, ScrollsAndPagesMatchAFreshLayout) {
    struct Case {
        const char* what;
        int32_t scroll; // 0: page
        bool down;      // for pages
        int32_t expected;
    } cases[] = {
        {"paging up from the top moves nothing", 0, false, 0},
        {"scrolling up from the top moves nothing", -30, false, 0},
        {"a page of 500 rows with lines of 14 stops at the cut line's start", 0, true, 476},
        {"a scroll moves what was asked", 4, false, 4},
        {"then a page moves 486: the strip ends on a line start", 0, true, 486},
        {"a scroll of the area's height is cut to the height less 1", 500, false, 499},
        {"a scroll up across blocks", -777, false, -777},
        {"a page up", 0, false, -486},
    };
    Open(500);
    int32_t y = 0;
    for (const Case& c : cases) {
        int32_t moved = c.scroll;
        if (c.scroll)
            ASSERT_EQ(root.Scroll(0, &moved), kResultOk) << c.what;
        else
            ASSERT_EQ(root.Page(0, c.down, &moved), kResultOk) << c.what;
        EXPECT_EQ(moved, c.expected) << c.what;
        y += moved;
        EXPECT_EQ(TopY(), y) << c.what;
        ExpectFresh(c.what);
    }
}

TEST_F(BlockLayout, ScrollPastTheEndGivesOnlyWhatTheTextSupplies) {
    Open(300);
    const int32_t total = totalLines * 14;
    int32_t moved = 0, y = 0;
    for (int i = 0; i < 100 && (i == 0 || moved != 0); ++i) {
        moved = 299;
        ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
        y += moved;
    }
    // The last line stands at the top; the rest of the area is blank.
    EXPECT_EQ(y, total - 14);
    EXPECT_EQ(TopY(), total - 14);
    ExpectFresh("at the end");
    EXPECT_EQ(canvas.In(0, DRect{0, 14, kWidth, 286}).size(), 0u);
    moved = -100;
    ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
    EXPECT_EQ(moved, -100);
    ExpectFresh("back from the end");
}

TEST_F(BlockLayout, RandomMovesKeepTheScreenFresh) {
    Open(237);
    std::mt19937 rng(83);
    int32_t y = 0;
    int32_t total = totalLines * 14;
    for (int step = 0; step < 300; ++step) {
        const int kind = int(rng() % 5);
        int32_t moved = 0;
        std::string what = "step " + std::to_string(step);
        if (kind == 0) {
            moved = int32_t(rng() % 601) - 300;
            what += " scroll " + std::to_string(moved);
            ASSERT_EQ(root.Scroll(0, &moved), kResultOk) << what;
            y += moved;
        } else if (kind == 1) {
            what += " page";
            ASSERT_EQ(root.Page(0, rng() % 2, &moved), kResultOk) << what;
            y += moved;
        } else if (kind == 2) {
            // A jump to the start of a random line, part of it hidden.
            const int32_t lines = total / 14;
            const int32_t line = int32_t(rng() % uint32_t(lines));
            const int32_t hidden = int32_t(rng() % 14);
            int32_t pixels = (lines - line) * 14 - hidden;
            uint32_t offset = 0;
            int32_t linePixels = 0;
            ASSERT_EQ(root.ProjectJumpOffsetsFromBottom(&pixels, &offset, &linePixels), kResultOk);
            EXPECT_EQ(pixels, 0);
            what += " jump " + std::to_string(offset);
            ASSERT_EQ(root.JumpVertically(offset, linePixels), kResultOk) << what;
            y = line * 14 + hidden;
        } else if (kind == 3) {
            what += " redraw";
            ASSERT_EQ(root.RedrawDocument(), kResultOk);
        } else {
            // An edit somewhere: a letter, a paragraph mark or a long word typed, or a
            // character deleted (paragraph marks too, so that paragraphs join).
            const uint32_t block = uint32_t(rng() % domain.blocks.size());
            std::u16string& text = domain.blocks[block].text;
            uint32_t start = 0;
            for (uint32_t b = 0; b < block; ++b)
                start += uint32_t(domain.blocks[b].text.size()) + 1;
            const uint32_t at = uint32_t(rng() % text.size());
            const int edit = text.size() > 4 ? int(rng() % 4) : 0;
            std::u16string typed;
            if (edit == 0)
                typed = u"x";
            else if (edit == 1)
                typed = u"\r";
            else if (edit == 2)
                typed = u" a-word-long-enough-to-wrap-the-narrow-line ";
            bos::FlattenedDataChange change{};
            change.oldStart = change.newStart = start + at;
            if (typed.empty()) {
                what += " delete at " + std::to_string(start + at);
                text.erase(at, 1);
                change.oldEnd = start + at + 1;
                change.newEnd = start + at;
                change.delta = -1;
            } else {
                what += " type " + std::to_string(typed.size()) + " at " +
                        std::to_string(start + at);
                text.insert(at, typed);
                change.oldEnd = start + at;
                change.newEnd = start + at + uint32_t(typed.size());
                change.delta = int32_t(typed.size());
            }
            const ResultCode rc = root.UpdateAfterDataChange(change);
            if (rc == bos::kErrSlideViewBlockGone) {
                // The view's error policy answers it with a redraw.
                what += " (gone)";
                ASSERT_EQ(root.RedrawDocument(), kResultOk) << what;
            } else {
                ASSERT_EQ(rc, kResultOk) << what;
            }
            EXPECT_EQ(root.GetEnd(), End()) << what;
            // Lines above the top may have changed height: the top is where the view says.
            y = TopY();
            total = LineCount() * 14;
        }
        ASSERT_GE(y, 0) << what;
        ASSERT_LE(y, total - 1) << what; // a jump may hide part of the last line
        EXPECT_EQ(TopY(), y) << what;
        ExpectFresh(what);
        if (HasFailure())
            return;
    }
}

TEST_F(BlockLayout, EditsMoveLaterRangesAndRedrawWhatTheyTouch) {
    Open(200);
    int32_t moved = 600;
    // Far enough down that the first slide is gone.
    for (int i = 0; i < 3; ++i) {
        moved = 199;
        ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
    }
    const uint32_t top = root.GetOnscreen().topOffset;
    ASSERT_GT(root.GetChildren().GetFront()->GetStart(), domain.blocks[0].text.size());
    const int madeBefore = root.made;
    canvas.ops.clear();
    const size_t drawnBefore = canvas.runs[0].size();

    // Three characters deleted in the first slide, above the screen.
    domain.blocks[0].text.erase(2, 3);
    ASSERT_EQ(root.UpdateAfterDataChange(2, -3), kResultOk);
    EXPECT_EQ(root.GetOnscreen().topOffset, top - 3);
    EXPECT_EQ(root.made, madeBefore) << "no block made again";
    EXPECT_EQ(canvas.runs[0].size(), drawnBefore);
    EXPECT_EQ(root.GetEnd(), End());
    ExpectFresh("after a deletion above the screen");
    moved = 150;
    ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
    ExpectFresh("scrolled after the deletion");

    // A paragraph added on screen: the screen shows it.
    bos::DViewBlock* front = root.GetChildren().GetFront();
    const uint32_t at = front->GetOnscreen().topOffset;
    bos::RenderBlock range{};
    ASSERT_EQ(domain.GetBlock(at, &range), kResultOk);
    const uint16_t slide = range.slide;
    domain.blocks[slide].text.insert(at - range.start, u"new words\r");
    canvas.drawnRows.clear();
    const int madeBefore2 = root.made;
    ASSERT_EQ(root.UpdateAfterDataChange(at, 10), kResultOk);
    // Only the changed line is drawn, as two: the lines below it moved with their pixels.
    EXPECT_EQ(canvas.drawnRows.size(), 2u);
    EXPECT_EQ(root.GetEnd(), End());
    ExpectFresh("after an insertion on screen");
    EXPECT_EQ(root.made, madeBefore2);

    // A paragraph mark taken out in the middle of the screen: only the line that the join
    // changes is drawn again.
    const uint32_t mark = at + 9 + 10 + 9; // after "new words\r" and the line after it
    domain.blocks[slide].text.erase(mark - range.start, 1);
    canvas.drawnRows.clear();
    ASSERT_EQ(root.UpdateAfterDataChange(mark, -1), kResultOk);
    EXPECT_EQ(canvas.drawnRows.size(), 1u);
    ExpectFresh("after two lines joined");
}

TEST_F(BlockLayout, EditRemovingABlocksTextOnScreenAsksForARedraw) {
    Open(200);
    // The first slide's last line at the top, 10 of its 14 rows hidden.
    int32_t moved = 8 * 14 - 4;
    ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
    ASSERT_EQ(root.GetOnscreen().topOffset, 70u);
    ASSERT_EQ(root.GetOnscreen().topLinePixels, 10);
    // The paragraph mark before it goes: the joined line lies wholly above the top edge.
    domain.blocks[0].text.erase(69, 1);
    EXPECT_EQ(root.UpdateAfterDataChange(69, -1), bos::kErrSlideViewBlockGone);
    ASSERT_EQ(root.RedrawDocument(), kResultOk);
    ExpectFresh("redrawn after the block's text left the screen");
}

TEST_F(BlockLayout, TopPastTheNewEndShowsTheLastCharacter) {
    Open(200);
    int32_t pixels = 100, linePixels = 0;
    uint32_t offset = 0;
    ASSERT_EQ(root.ProjectJumpOffsetsFromBottom(&pixels, &offset, &linePixels), kResultOk);
    ASSERT_EQ(root.JumpVertically(offset, linePixels), kResultOk);
    ExpectFresh("near the end");
    // The last three slides go.
    domain.blocks.erase(domain.blocks.begin() + 9, domain.blocks.end());
    const uint32_t end = End();
    ASSERT_LT(end, offset);
    ASSERT_EQ(root.RedrawDocumentAfterDataChange(0, end), kResultOk);
    // The top is the line of the last character.
    const std::u16string& text = domain.blocks.back().text;
    const uint32_t lastLine = end - 1 - uint32_t(text.size() - text.rfind(u'\r') - 1);
    EXPECT_EQ(root.GetOnscreen().topOffset, lastLine);
    EXPECT_EQ(root.GetOnscreen().topLinePixels, 0);
    ExpectFresh("after the end moved above the top");
    const auto shown = canvas.In(0, area);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::get<0>(shown.front()), std::get<0>(shown.back())) << "one line only";
}

TEST_F(BlockLayout, RefreshRedrawsChildrenAndErasesBelowThem) {
    Open(300);
    int32_t moved = 0;
    while (true) {
        moved = 299;
        ASSERT_EQ(root.Scroll(0, &moved), kResultOk);
        if (moved == 0)
            break;
    }
    const auto before = canvas.In(0, area);
    // Something scribbled over the screen is put right from the off-screen copy.
    const uint16_t junk[] = {'x'};
    ASSERT_EQ(canvas.DrawChars(0, junk, 1, 3, 1, false), kResultOk);
    ASSERT_EQ(canvas.DrawChars(0, junk, 1, 3, 200, false), kResultOk);
    ASSERT_EQ(root.RefreshOnscreenRect(area), kResultOk);
    EXPECT_EQ(canvas.In(0, area), before);
}

TEST_F(BlockLayout, PixelsBelowALineMoveWithTheLaterBlocks) {
    Open(200);
    bos::DViewBlock* first = root.GetChildren().GetFront();
    bos::DViewBlock* second = nullptr;
    ASSERT_EQ(root.GetChildren().GetBlockFromIndex(1, &second), kResultOk);
    const int32_t line = 28; // below the second line of the first slide
    int32_t room = 0;
    ASSERT_EQ(root.GetNumPixelsAvailableBelowLine(line, &room), kResultOk);
    EXPECT_EQ(room, 200 - line);
    const auto before = canvas.In(0, DRect{0, line, kWidth, 200 - line - 14});
    const int32_t secondY = second->GetOnscreen().y;
    int32_t lost = 0;
    ASSERT_EQ(root.ShiftPixelsBelowLine(line, 14, &lost, first), kResultOk);
    EXPECT_EQ(lost, 14);
    EXPECT_EQ(second->GetOnscreen().y, secondY + 14);
    EXPECT_EQ(first->GetOnscreen().y, 0);
    auto after = canvas.In(0, DRect{0, line + 14, kWidth, 200 - line - 14});
    for (auto& run : after)
        std::get<0>(run) -= 14;
    EXPECT_EQ(after, before);
    EXPECT_EQ(root.ShiftPixelsBelowLine(line, 14, nullptr, first), bos::kErrSlideViewBadArgument);
}

TEST_F(BlockLayout, PlacedByDepthFindsTheBlockAtIt) {
    for (const int32_t depth : {0, 13, 14, 300, 1000}) {
        NotesRoot placed{&domain, &helpers, &canvas};
        ASSERT_EQ(placed.Init(0, End(), kWidth, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr,
                              nullptr),
                  kResultOk);
        const bos::DViewBlock::BlockLocation at{
            0, 0, kWidth, 0, 0, depth, bos::kViewUnknown, int32_t(bos::kViewUnknown)};
        ASSERT_EQ(placed.SetLocation(at, at), kResultOk);
        int32_t moved = 0;
        ASSERT_EQ(placed.ShiftBothWindowBorders(1, &moved, 150), kResultOk);
        EXPECT_EQ(moved, 150);
        const auto& top = placed.GetOnscreen();
        EXPECT_EQ(top.pixelsAbove, depth);
        RunCanvas fresh;
        ASSERT_EQ(bos::DrawViewScreen(&domain, &fresh, DRect{0, 0, kWidth, 150},
                                      canvas.metrics.margin, top.topOffset, top.topLinePixels, true,
                                      nullptr),
                  kResultOk);
        EXPECT_EQ(canvas.In(0, DRect{0, 0, kWidth, 150}), fresh.In(1, DRect{0, 0, kWidth, 150}))
            << depth;
        // Lines are 14 high: the depth names the line and the rows hidden of it.
        EXPECT_EQ(top.topLinePixels, depth % 14) << depth;
    }
    // Neither a depth nor a top: nowhere to start.
    NotesRoot lost{&domain, &helpers, &canvas};
    ASSERT_EQ(
        lost.Init(0, End(), kWidth, 0x7FFF7FFF, 0, &helpers, &canvas, nullptr, nullptr, nullptr),
        kResultOk);
    const bos::DViewBlock::BlockLocation nowhere{0,
                                                 0,
                                                 kWidth,
                                                 0,
                                                 0,
                                                 int32_t(bos::kViewUnknown),
                                                 bos::kViewUnknown,
                                                 int32_t(bos::kViewUnknown)};
    ASSERT_EQ(lost.SetLocation(nowhere, nowhere), kResultOk);
    int32_t moved = 0;
    EXPECT_EQ(lost.ShiftBothWindowBorders(1, &moved, 150), bos::kErrSlideViewNoStart);
}

TEST_F(BlockLayout, BadArguments) {
    Open(100);
    int32_t moved = 10;
    EXPECT_EQ(root.Scroll(1, &moved), bos::kErrSlideViewBadArgument);
    EXPECT_EQ(root.Scroll(0, nullptr), bos::kErrSlideViewBadArgument);
    EXPECT_EQ(root.Page(1, true, &moved), bos::kErrSlideViewBadArgument);
    EXPECT_EQ(root.ShiftOnscreenBorder(2, &moved), bos::kErrSlideViewBadArgument);
    EXPECT_EQ(root.GetBottomVerticalScrollLocation(nullptr), bos::kErrSlideViewNoOutput);
    EXPECT_EQ(root.JumpVertically(End(), 0), bos::kErrSlideViewBadArgument);
    ExpectFresh("unchanged");
}

} // namespace block_layout_test
