// Composing, breaking, hit-testing and drawing outline and notes lines with fixed metrics:
// letters 10 pixels wide, spaces 5, characters beyond U+FFFF 20 (render_fakes.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fakes.h"
#include "slides/engine/render-engine.h"

namespace render_engine_test {

namespace bos = Brommel_Ostrane_Stagewell;
using render_fakes::FakeBlock;
using render_fakes::FakeCanvas;
using render_fakes::FakeDomain;

const std::u16string kPair = u"\U0001F600";

class RenderEngine : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.Init(&canvas), kResultOk); }

    bos::RenderSettings At(uint32_t start, int32_t width, int32_t left = 0) {
        return bos::RenderSettings{&domain, start, 0x7FFF7FFF, width, left, 0, true};
    }
    /// The lengths of the lines the text breaks into.
    std::vector<uint32_t> Lines(int32_t width) {
        std::vector<uint32_t> out;
        uint32_t end = 0, at = 0;
        EXPECT_EQ(domain.GetEnd(&end), kResultOk);
        while (at < end && out.size() < 100) {
            uint32_t lineEnd = 0;
            int32_t height = 0;
            EXPECT_EQ(engine.RenderLineOfText(At(at, width), &lineEnd, &height, nullptr),
                      kResultOk);
            out.push_back(lineEnd - at);
            at = lineEnd;
        }
        return out;
    }

    FakeCanvas canvas;
    FakeDomain domain;
    bos::DRenderEngine engine;
};

// Notes lines at width 216: the right indent is 16 (icon and indent unit), leaving 200.
TEST_F(RenderEngine, BreaksLines) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<uint32_t> lines;
        uint32_t visible, trimmed; // of the first line
    } cases[] = {
        {"word wider than the line is cut where it overflows",
         std::u16string(25, u'a'),
         {20, 6},
         20,
         0},
        {"word not starting the line moves whole",
         std::u16string(10, u'a') + u" " + std::u16string(10, u'a'),
         {11, 11},
         10,
         0},
        {"a tab in front of the word moves with it",
         std::u16string(10, u'a') + u"\t" + std::u16string(10, u'a'),
         {10, 12},
         10,
         0},
        {"spaces hang past the edge", std::u16string(19, u'a') + u"     b", {24, 2}, 19, 3},
        {"a line of spaces stays one line", std::u16string(60, u' '), {61}, 0, 21},
        {"a character beyond U+FFFF is never split from its pair",
         std::u16string(19, u'a') + kPair,
         {19, 3},
         19,
         0},
        {"a line break ends the line", u"ab\vcd", {3, 3}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        domain.blocks = {FakeBlock{0, 0x8000, 0, c.text}};
        engine.ResetMemberVars();
        EXPECT_EQ(Lines(216), c.lines);
        uint32_t end = 0;
        int32_t height = 0;
        ASSERT_EQ(engine.RenderLineOfText(At(0, 216), &end, &height, nullptr), kResultOk);
        EXPECT_EQ(engine.GetAvailableWidth(), 200);
        EXPECT_EQ(engine.GetVisibleCount(), c.visible);
        EXPECT_EQ(engine.GetTrimmedCount(), c.trimmed);
    }
}

TEST_F(RenderEngine, SurrogatePairIsOneCharacterAcrossPieces) {
    // The pair straddles the 100-character fetch boundary.
    domain.blocks = {FakeBlock{0, 0x8000, 0, std::u16string(99, u'a') + kPair + u"b"}};
    uint32_t end = 0;
    int32_t height = 0;
    ASSERT_EQ(engine.RenderLineOfText(At(0, 5000), &end, &height, nullptr), kResultOk);
    EXPECT_EQ(end, 103u);
    const auto& chars = engine.GetChars();
    ASSERT_EQ(engine.GetCharCount(), 103u); // 102 characters and the closing entry
    EXPECT_EQ(chars[99].units, 2);
    EXPECT_EQ(chars[100].x - chars[99].x, 20);
    EXPECT_EQ(chars[100].pos, 101u);
    // No offset inside the pair: its second half maps to the pair's start.
    uint32_t offset = 100;
    int32_t x = 0;
    ASSERT_EQ(
        engine.GetPointInfo(At(0, 5000), &offset, &x, false, nullptr, nullptr, nullptr, nullptr),
        kResultOk);
    EXPECT_EQ(x, chars[99].x);
}

TEST_F(RenderEngine, TabStops) {
    // A tab at x = 10 with an interval of 26 goes to 26.
    domain.blocks = {FakeBlock{0, 0x8000, 0, u"a\tb"}};
    ASSERT_EQ(engine.PreRenderLine(At(0, 216)), kResultOk);
    EXPECT_EQ(engine.GetChars()[2].x, 26);
    // On a first line a tab before the left indent stops at the left indent: a body paragraph
    // without bullet text starts one indent unit before its left indent.
    domain.kind = 1;
    domain.blocks = {FakeBlock{0, 1, 1, u"\tx"}};
    ASSERT_EQ(engine.PreRenderLine(At(0, 400)), kResultOk);
    EXPECT_LT(engine.GetChars()[0].x, engine.GetLeftIndent());
    EXPECT_EQ(engine.GetChars()[1].x, engine.GetLeftIndent());
}

TEST_F(RenderEngine, IndentsAndSlideBox) {
    domain.kind = 1;
    struct Case {
        uint16_t slide;
        int32_t width;
        int32_t box, left, first;
    } cases[] = {
        // Box 9 wider than its number, at least 18; text past it by one indent unit.
        {0, 400, 18, 22, 22},
        {9, 400, 21, 25, 25},
        {99, 400, 27, 31, 31},
        // Narrower than an inch: the indents are 0.
        {9, 90, 21, 0, 0},
        // Under half of what exceeds an inch.
        {9, 140, 21, 22, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slide " << c.slide << " width " << c.width);
        domain.blocks = {FakeBlock{c.slide, 0, 0, u"Title"}};
        engine.ResetMemberVars();
        ASSERT_EQ(engine.PreRenderLine(At(0, c.width)), kResultOk);
        EXPECT_TRUE(engine.GetSlideBox().present);
        EXPECT_EQ(engine.GetSlideBox().width, c.box);
        EXPECT_EQ(engine.GetLeftIndent(), c.left);
        EXPECT_EQ(engine.GetFirstLineIndent(), c.first);
        EXPECT_EQ(engine.GetChars()[0].x, c.first);
    }
    // The right indent: the note icon and an indent unit.
    EXPECT_EQ(engine.GetAvailableWidth(), 140 - 16);
}

TEST_F(RenderEngine, BulletMarkerAndLineHeight) {
    domain.kind = 1;
    FakeBlock body{3, 1, 1, u"first point"};
    body.marker = 2;
    body.bullet = u"x";
    body.symbol = true;
    domain.blocks = {FakeBlock{3, 0, 0, u"Title"}, body};
    ASSERT_EQ(engine.PreRenderLine(At(6, 400, 5)), kResultOk);
    const auto& bullet = engine.GetBulletDecoration();
    ASSERT_TRUE(bullet.present);
    EXPECT_EQ(bullet.text, u"\u00B7");
    // Body level 1: the bullet sits at margin + box + indent unit, text one unit past it.
    EXPECT_EQ(bullet.x, 5 + 18 + 4);
    EXPECT_EQ(engine.GetChars()[0].x, bullet.x + bullet.width + 4);
    const auto& marker = engine.GetMarkerDecoration();
    ASSERT_TRUE(marker.present);
    EXPECT_EQ(marker.text, u"[2]");
    EXPECT_EQ(marker.x + marker.width, 5 + 18);
    EXPECT_FALSE(engine.GetSlideBox().present);
    EXPECT_EQ(engine.GetHeight(), 14);
    // The title's first line: the box adds 4 above the font's ascent and at least 5 below.
    ASSERT_EQ(engine.PreRenderLine(At(0, 400, 5)), kResultOk);
    EXPECT_EQ(engine.GetAscent(), 11 + 4);
    EXPECT_EQ(engine.GetHeight(), 15 + 5);
    // A line at the end of the text is one unit high.
    uint32_t end = 0;
    int32_t height = 0;
    ASSERT_EQ(engine.RenderLineOfText(At(18, 400), &end, &height, nullptr), kResultOk);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(end, 18u);
}

TEST_F(RenderEngine, HitTests) {
    domain.blocks = {FakeBlock{0, 0x8000, 0, u"a" + kPair + u"b"}};
    struct Case {
        int32_t x;
        uint32_t offset;
        int32_t boundaryX;
    } cases[] = {
        {-5, 0, 0},                // left of the first character
        {4, 0, 0},                 // left of its middle
        {5, 1, 10},                // at its middle
        {19, 1, 10},               // left of the pair's middle
        {20, 3, 30},               // at or right of it: after the whole pair
        {36, 4, 40}, {300, 4, 40}, // past the end: before the paragraph mark
    };
    for (const Case& c : cases) {
        uint32_t offset = bos::kViewUnknown;
        int32_t x = c.x;
        uint32_t tap = 9;
        ASSERT_EQ(
            engine.GetPointInfo(At(0, 216), &offset, &x, false, nullptr, nullptr, &tap, nullptr),
            kResultOk);
        EXPECT_EQ(offset, c.offset) << "x " << c.x;
        EXPECT_EQ(x, c.boundaryX) << "x " << c.x;
        EXPECT_EQ(tap, bos::kTapText);
    }
    // With snap the end of the line lies behind the mark.
    uint32_t offset = bos::kViewUnknown;
    int32_t x = 300;
    ASSERT_EQ(
        engine.GetPointInfo(At(0, 216), &offset, &x, true, nullptr, nullptr, nullptr, nullptr),
        kResultOk);
    EXPECT_EQ(offset, 5u);
}

TEST_F(RenderEngine, TapKindsOnTitleLines) {
    domain.kind = 1;
    // A title that wraps; slide 0 has notes.
    domain.blocks = {FakeBlock{0, 0, 0, u"Titleword titleword"}};
    domain.notesSlides = {0};
    struct Case {
        uint32_t line; // 0 first, 1 second
        int32_t x;
        uint32_t tap;
    } cases[] = {
        {0, 2, bos::kTapSlideBox},
        {1, 2, bos::kTapSlideBox}, // text on the second line too
        {0, 30, bos::kTapText},
    };
    uint32_t second = 0;
    int32_t height = 0;
    ASSERT_EQ(engine.RenderLineOfText(At(0, 200), &second, &height, nullptr), kResultOk);
    ASSERT_EQ(second, 10u);
    for (const Case& c : cases) {
        uint32_t offset = bos::kViewUnknown, tap = 9;
        int32_t x = c.x;
        ASSERT_EQ(engine.GetPointInfo(At(c.line ? second : 0, 200), &offset, &x, false, nullptr,
                                      nullptr, &tap, nullptr),
                  kResultOk);
        EXPECT_EQ(tap, c.tap) << c.line << " " << c.x;
    }
    ASSERT_EQ(engine.PreRenderLine(At(0, 200)), kResultOk);
    const int32_t icon = engine.GetNoteIconX();
    for (const auto& [x, tap] :
         std::vector<std::pair<int32_t, uint32_t>>{{icon + 1, bos::kTapNoteIcon},
                                                   {icon + 11, bos::kTapNoteIcon},
                                                   {icon, 0},
                                                   {icon + 12, 0}}) {
        uint32_t offset = bos::kViewUnknown, got = 9;
        int32_t px = x;
        ASSERT_EQ(
            engine.GetPointInfo(At(0, 200), &offset, &px, false, nullptr, nullptr, &got, nullptr),
            kResultOk);
        EXPECT_EQ(got, tap) << "x " << x << " icon " << icon;
    }
}

TEST_F(RenderEngine, CursorExtentsPerRun) {
    domain.blocks = {FakeBlock{0, 0x8000, 0, u"a" + kPair}};
    struct Case {
        uint32_t offset;
        int32_t top, height;
    } cases[] = {{0, 4, 14}, {1, 0, 20}, {3, 4, 14}};
    for (const Case& c : cases) {
        uint32_t offset = c.offset;
        int32_t x = 0, top = -1, height = -1;
        ASSERT_EQ(
            engine.GetPointInfo(At(0, 216), &offset, &x, false, &top, &height, nullptr, nullptr),
            kResultOk);
        EXPECT_EQ(top, c.top) << c.offset;
        EXPECT_EQ(height, c.height) << c.offset;
    }
    EXPECT_EQ(engine.GetAscent(), 15);
}

TEST_F(RenderEngine, LineBreakability) {
    struct Case {
        std::u16string text;
        bool breakable;
        uint32_t offset;
    } cases[] = {
        {u" word", true, 0},
        {u"word more", true, 4},
        {std::u16string(30, u'a'), false, bos::kViewUnknown},
    };
    for (const Case& c : cases) {
        domain.blocks = {FakeBlock{0, 0x8000, 0, c.text}};
        engine.ResetMemberVars();
        bool breakable = !c.breakable;
        uint32_t offset = 0;
        ASSERT_EQ(engine.IsLineBreakable(At(0, 216), &breakable, &offset), kResultOk);
        EXPECT_EQ(breakable, c.breakable);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST_F(RenderEngine, DrawsWithTheSelectionAndDecorations) {
    domain.kind = 1;
    domain.blocks = {FakeBlock{1, 0, 0, u"abcd"}};
    domain.notesSlides = {1};
    domain.selStart = 1;
    domain.selEnd = 3;
    uint32_t end = 0;
    int32_t height = 0;
    const bos::DrawSettings draw{{0, 100, 400, 40}, {0, 0, 400, 40}, 0, 0, true};
    ASSERT_EQ(engine.RenderLineOfText(At(0, 400), &end, &height, &draw), kResultOk);
    std::u16string plain, selected;
    bool box = false, icon = false, copied = false, erased = false;
    for (const auto& op : canvas.ops) {
        if (op.what == "text" && op.text.size() == 1 && op.text[0] >= u'a')
            (op.selected ? selected : plain) += op.text;
        box = box || op.what == "box";
        icon = icon || op.what == "icon";
        erased = erased || (op.what == "erase" && op.rect.height == height);
        copied = copied || (op.what == "copy" && op.window == bos::kDrawOnscreen &&
                            op.rect.y == 100 && op.rect.height == height);
    }
    EXPECT_EQ(plain, u"ad");
    EXPECT_EQ(selected, u"bc");
    EXPECT_TRUE(box);
    EXPECT_TRUE(icon);
    EXPECT_TRUE(erased);
    EXPECT_TRUE(copied);
}

TEST_F(RenderEngine, BadArguments) {
    bos::DRenderEngine bare;
    EXPECT_EQ(bare.Init(nullptr), bos::kErrSlideViewBadArgument);
    domain.blocks = {FakeBlock{0, 0x8000, 0, u"a"}};
    uint32_t end = 0;
    int32_t height = 0;
    EXPECT_EQ(engine.RenderLineOfText(At(bos::kViewUnknown, 216), &end, &height, nullptr),
              bos::kErrSlideViewBadArgument);
    EXPECT_EQ(engine.RenderLineOfText(At(0, 216), nullptr, &height, nullptr),
              bos::kErrSlideViewBadArgument);
}

} // namespace render_engine_test
