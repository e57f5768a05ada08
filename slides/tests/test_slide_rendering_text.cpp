// The slide renderer's text through a recording canvas: where glyphs land (insets, anchoring,
// alignment, tabs, wrapping, spacing), bullets and auto-numbers, underlines, find results, the
// layout's block numbering, measuring without drawing, and font names of any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "slide_rendering_text_support.h"
#include "slides/engine/find-result-list.h"
#include "slides/engine/slide-rendering.h"

namespace slide_rendering_text_test {

namespace bos = Brommel_Ostrane_Stagewell;
using slide_text_support::CanvasCall;
using slide_text_support::TextRig;

// The mask says which fields count, so a negative font id leaves the font bit out and the bullet
// falls back to the font of the run. Any other id is an index into the model's font list.
bos::PowerPointParaFormat BulletPara(uint16_t bullet, int fontId) {
    bos::PowerPointParaFormat p{};
    p.mask = bos::kPptParaBulletFlags | bos::kPptParaBulletChar;
    p.bulletFlags = 1;
    p.bulletChar = bullet;
    if (fontId >= 0) {
        p.mask |= bos::kPptParaBulletFont;
        p.bulletFont = uint16_t(fontId);
    }
    return p;
}

// Each case moves the first glyph by the inset turned into pixels: 914,400 EMU are 576 master
// units, or 72 pixels at 1 : 8. The right inset in the third pair changes the room but not the
// start of text aligned left.
TEST(SlideRenderingText, InsetsMoveTheTextRectangle) {
    // Insets in EMU (914,400 to the inch, 576 master units to the inch); at 1 : 8 a master
    // unit is an eighth of a pixel.
    struct Case {
        const char* name;
        int left, top, right; // EMU, -1 unset
        bool xmlBody;
        int32_t dx, dy; // expected shift of the first glyph's cell from the bare rectangle
    };
    // Ten inches come to 720 pixels, wider than the shape, so that inset counts as not set. The
    // package row sets no inset either, yet its text starts 13 pixels further left and 5 higher
    // than in the first row.
    const Case cases[] = {
        {"none", -1, -1, -1, false, 0, 0},
        {"left inch", 914400, -1, -1, false, 72, 0},
        {"top half inch", -1, 457200, -1, false, 0, 36},
        {"both", 914400, 457200, 914400, false, 72, 36},
        {"left wider than the shape is ignored", 914400 * 10, -1, -1, false, 0, 0},
        {"package body", -1, -1, -1, true, -13, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.Block(u"Ab");
        // Unset and zero are different things here, so a negative entry leaves the property out
        // instead of writing 0.
        if (c.left >= 0)
            rig.SetProp(bos::kPptSlotTextInsetLeft, uint32_t(c.left));
        if (c.top >= 0)
            rig.SetProp(bos::kPptSlotTextInsetTop, uint32_t(c.top));
        if (c.right >= 0)
            rig.SetProp(bos::kPptSlotTextInsetRight, uint32_t(c.right));
        if (c.xmlBody)
            rig.shape.shapeFlags |= bos::kPptShapeFlagXmlTextBody;
        ASSERT_EQ(kResultOk, rig.Draw());
        unsigned short ascent = 0, height = 0;
        // A point is 576 / 72 = 8 master units, so at 1 : 8 it is one pixel, and 20-point text has
        // the metrics of a 20-pixel font. The other tests count on the same match.
        rig.Metrics(20, &ascent, &height);
        const auto glyphs = rig.Glyphs();
        ASSERT_EQ(2u, glyphs.size());
        // Glyphs are recorded at their baseline, so the ascent has to be added to the top of the
        // text.
        EXPECT_EQ(rig.Top() + c.dy + ascent, glyphs[0].at.y);
        EXPECT_EQ(rig.Left() + c.dx, glyphs[0].at.x);
    }
}

TEST(SlideRenderingText, AnchoringPlacesTheBlockVertically) {
    // One line without a closing paragraph mark measures 1.25 line heights.
    struct Case {
        uint32_t anchor; // 0xFFFFFFFF unset
        int where;       // 0 top, 1 middle, 2 bottom
        bool centred;
    };
    // Anchors 3 to 5 repeat 0 to 2 with the line centred. 6 and 7 are top and bottom again, and 8
    // and 9 are the same pair centred.
    const Case cases[] = {{0xFFFFFFFFu, 0, false},
                          {0, 0, false},
                          {1, 1, true},
                          {2, 2, false},
                          {3, 0, true},
                          {4, 1, true},
                          {5, 2, true},
                          {6, 0, false},
                          {7, 2, false},
                          {8, 0, true},
                          {9, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "anchor " << c.anchor);
        TextRig rig;
        rig.Block(u"Hi");
        if (c.anchor != 0xFFFFFFFFu)
            rig.SetProp(bos::kPptSlotTextAnchor, c.anchor);
        ASSERT_EQ(kResultOk, rig.Draw());
        unsigned short ascent = 0, height = 0;
        rig.Metrics(20, &ascent, &height);
        // The product is taken before the division to lose as little as possible: a height of 24
        // gives 30. In a box of 250 pixels that leaves 220 spare, so a middle block starts 110
        // down and a bottom block 220.
        const int32_t measured = int32_t(height) * 5 / 4;
        const int32_t spare = rig.Avail() - measured;
        const int32_t top = c.where == 0 ? 0 : c.where == 1 ? spare / 2 : spare;
        const auto glyphs = rig.Glyphs();
        ASSERT_EQ(2u, glyphs.size());
        EXPECT_EQ(rig.Top() + top + ascent, glyphs[0].at.y);
        const int32_t width = int32_t(rig.Width(u'H', 20) + rig.Width(u'i', 20));
        // Centring splits what the line leaves of the room between the insets, not of the whole
        // shape.
        const int32_t x = c.centred ? rig.Left() + (rig.Room() - width) / 2 : rig.Left();
        EXPECT_EQ(x, glyphs[0].at.x);
    }
}

// A table cell gets middle and centred placing from its flag alone, with no anchor property set.
TEST(SlideRenderingText, TableCellsAreMiddleAndCentredAndTallTextStaysOnTheTarget) {
    TextRig rig;
    rig.Block(u"Hi");
    rig.shape.shapeFlags |= bos::kPptShapeFlagTableCell;
    ASSERT_EQ(kResultOk, rig.Draw());
    unsigned short ascent = 0, height = 0;
    rig.Metrics(20, &ascent, &height);
    const int32_t width = int32_t(rig.Width(u'H', 20) + rig.Width(u'i', 20));
    auto glyphs = rig.Glyphs();
    ASSERT_EQ(2u, glyphs.size());
    EXPECT_EQ(rig.Left() + (rig.Room() - width) / 2, glyphs[0].at.x);
    EXPECT_EQ(rig.Top() + (rig.Avail() - int32_t(height) * 5 / 4) / 2 + ascent, glyphs[0].at.y);

    // A middle block taller than its room near the top edge moves up no further than y 0.
    TextRig tall;
    tall.Block(u"X\rX\rX\rX\rX\rX", 20);
    // The rectangle's order is top, left, right, bottom, so this box runs from 40 to 120 master
    // units, pixels 5 to 15. Six lines of about 20 pixels centred on pixel 10 would begin near
    // -50; the expected baseline of one ascent means the block starts at 0.
    tall.shape.anchor = bos::PptRect16{40, 400, 4400, 120};
    tall.SetProp(bos::kPptSlotTextAnchor, 1);
    ASSERT_EQ(kResultOk, tall.Draw());
    tall.Metrics(20, &ascent, &height);
    glyphs = tall.Glyphs();
    ASSERT_EQ(6u, glyphs.size());
    EXPECT_EQ(int32_t(ascent), glyphs[0].at.y);
}

// Anchor 1 alone leaves the line on the left; with anchor 4 it would be centred, and here the
// paragraph states its own alignment through the mask, so even the value 0 counts as a choice.
TEST(SlideRenderingText, AParagraphsOwnAlignmentBeatsTheAnchorsCentring) {
    TextRig rig;
    auto& block = rig.Block(u"abc");
    block.paras[0].format.mask = bos::kPptParaAlignment;
    block.paras[0].format.alignment = 0;
    rig.SetProp(bos::kPptSlotTextAnchor, 1);
    ASSERT_EQ(kResultOk, rig.Draw());
    ASSERT_EQ(3u, rig.Glyphs().size());
    EXPECT_EQ(rig.Left(), rig.Glyphs()[0].at.x);
}

// With 100 pixels of room and 30 of text, the first glyph stands at 69 and the text ends at 99.
TEST(SlideRenderingText, RightAlignmentEndsOnePixelShortOfTheRoom) {
    TextRig rig;
    auto& block = rig.Block(u"abc");
    block.paras[0].format.mask = bos::kPptParaAlignment;
    block.paras[0].format.alignment = 2;
    ASSERT_EQ(kResultOk, rig.Draw());
    const int32_t width = int32_t(rig.Width(u'a', 20) + rig.Width(u'b', 20) + rig.Width(u'c', 20));
    const auto glyphs = rig.Glyphs();
    ASSERT_EQ(3u, glyphs.size());
    EXPECT_EQ(rig.Left() + rig.Room() - width - 1, glyphs[0].at.x);
}

TEST(SlideRenderingText, TabsStopEvery720MasterUnitsUnlessTheParagraphSaysOtherwise) {
    struct Case {
        uint16_t defaultTab; // 0 unset
        int32_t step;        // pixels at 1 : 8
    };
    // The steps are the tab distances divided by 8: 720 gives 90, 1440 gives 180 and 360 gives 45.
    // A default tab of 0 leaves the mask alone, so the usual 720 applies.
    for (const Case& c : {Case{0, 90}, Case{1440, 180}, Case{360, 45}}) {
        SCOPED_TRACE(c.defaultTab);
        TextRig rig;
        auto& block = rig.Block(u"a\tb\tc");
        if (c.defaultTab) {
            block.paras[0].format.mask = bos::kPptParaDefaultTab;
            block.paras[0].format.defaultTab = c.defaultTab;
        }
        ASSERT_EQ(kResultOk, rig.Draw());
        ASSERT_EQ(1u, rig.Glyphs(u'b').size());
        // The letters before the tabs are narrower than the smallest step, so b lands on the first
        // stop and c on the second.
        EXPECT_EQ(rig.Left() + c.step, rig.Glyphs(u'b')[0].at.x);
        EXPECT_EQ(rig.Left() + 2 * c.step, rig.Glyphs(u'c')[0].at.x);
    }
    // A stop past the room goes on at the first stop of the next line.
    TextRig rig;
    // The 72 master units cover the insets at both sides, leaving 1000 / 8 = 125 pixels. The
    // second stop, at 180, lies outside, so c moves down a line and takes the stop at 90.
    rig.shape.anchor.right = int16_t(rig.shape.anchor.left + 72 + 1000); // 125 pixels of room
    rig.Block(u"a\tb\tc");
    ASSERT_EQ(kResultOk, rig.Draw());
    const auto b = rig.Glyphs(u'b'), c = rig.Glyphs(u'c');
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(rig.Left() + 90, b[0].at.x);
    EXPECT_EQ(rig.Left() + 90, c[0].at.x);
    EXPECT_GT(c[0].at.y, b[0].at.y);
}

// The same 19 characters are drawn either way, 16 letters and three blanks, since blanks are
// recorded as glyphs too. Only the number of different baselines tells whether the text was
// broken.
TEST(SlideRenderingText, WordsWrapAtTheRoomUnlessWrappingIsOff) {
    for (bool wrapOff : {false, true}) {
        SCOPED_TRACE(wrapOff);
        TextRig rig;
        rig.shape.anchor.right = int16_t(rig.shape.anchor.left + 72 + 8 * 100); // 100 pixels
        rig.Block(u"aaaa bbbb cccc dddd");
        if (wrapOff)
            rig.SetProp(bos::kPptSlotTextWrap, 2);
        ASSERT_EQ(kResultOk, rig.Draw());
        const auto glyphs = rig.Glyphs();
        ASSERT_EQ(19u, glyphs.size());
        // Holds each baseline once, in the order of drawing, so its size is the number of lines.
        std::vector<int32_t> rows;
        for (const CanvasCall& g : glyphs)
            if (std::find(rows.begin(), rows.end(), g.at.y) == rows.end())
                rows.push_back(g.at.y);
        if (wrapOff) {
            EXPECT_EQ(1u, rows.size());
            continue;
        }
        EXPECT_GT(rows.size(), 1u);
        // Words stay whole on their line, within the room; only blanks may hang past it.
        for (const CanvasCall& g : glyphs) {
            if (g.text != u" ") {
                EXPECT_LT(g.at.x, rig.Left() + 100);
            }
        }
        // Each line starts at the left, with a word's first letter.
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // A change of baseline marks a new line. Its first glyph may not be a blank, so the
            // blank at which a line breaks has to stay on the line above.
            if (i == 0 || glyphs[i].at.y != glyphs[i - 1].at.y) {
                EXPECT_EQ(rig.Left(), glyphs[i].at.x);
                EXPECT_NE(u" ", glyphs[i].text);
            }
        }
    }
}

TEST(SlideRenderingText, IdeographsBreakOneByOne) {
    TextRig rig;
    const unsigned w = rig.Width(u'\x4E00', 20);
    // A width of zero would make the room below zero as well and the test meaningless.
    ASSERT_GT(w, 0u);
    // Room for about two and a half ideographs.
    rig.shape.anchor.right = int16_t(rig.shape.anchor.left + 72 + 8 * int32_t(w * 5 / 2));
    // There are no blanks to break at, so the break must fall between ideographs. With a width of
    // 20 the room is 50: two take 40, and the third would end at 60 and goes to the next line.
    rig.Block(u"\x4E00\x4E8C\x4E09\x56DB\x4E94");
    ASSERT_EQ(kResultOk, rig.Draw());
    const auto glyphs = rig.Glyphs();
    ASSERT_EQ(5u, glyphs.size());
    EXPECT_EQ(glyphs[0].at.y, glyphs[1].at.y);
    EXPECT_LT(glyphs[1].at.y, glyphs[2].at.y);
    EXPECT_EQ(rig.Left(), glyphs[2].at.x);
}

// A value of zero or more is a percentage of the line height: 150 of 20 gives 30, and the ratio
// plays no part. A negative value is a distance in master units, scaled by the ratio, and the line
// height plays no part.
TEST(SlideRenderingText, SpacingValuesArePercentagesOrMasterUnits) {
    struct Case {
        int32_t value;
        uint32_t lineHeight;
        DRatio ratio;
        int32_t pixels;
    };
    // Distances are rounded to the nearest pixel: 84 / 8 = 10.5 becomes 11 and 83 / 8 = 10.375
    // becomes 10. INT32_MIN has no positive counterpart in 32 bits, so it must be widened before
    // its sign is changed; 2147483648 / 8 is 268435456.
    const Case cases[] = {
        {100, 20, {1, 8}, 20}, {150, 20, {1, 8}, 30},  {0, 20, {1, 8}, 0},
        {-80, 20, {1, 8}, 10}, {-84, 20, {1, 8}, 11},  {-83, 20, {1, 8}, 10},
        {-80, 20, {1, 1}, 80}, {-576, 0, {1, 2}, 288}, {INT32_MIN, 20, {1, 8}, 268435456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.pixels, bos::DPowerPointSlideRendering::ComputeSpacingPixels(
                                c.value, c.lineHeight, c.ratio));
    }
}

TEST(SlideRenderingText, LineSpacingAndSpaceBeforeMoveTheNextParagraph) {
    unsigned short ascent = 0, height = 0;
    struct Case {
        uint32_t mask;
        int32_t lineSpacing, spaceBefore, spaceAfter;
    };
    const Case cases[] = {{0, 0, 0, 0},
                          {bos::kPptParaLineSpacing, 200, 0, 0},
                          {bos::kPptParaLineSpacing, -160, 0, 0},
                          {bos::kPptParaSpaceBefore, 0, -80, 0},
                          {bos::kPptParaSpaceAfter, 0, 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " " << c.lineSpacing);
        TextRig rig;
        auto& block = rig.Block(u"A\rB");
        // The first paragraph's length includes its closing mark, so 2 and 1 together cover the
        // three characters of the text.
        block.paras[0].length = 2;
        block.paras.push_back(slide_text_support::Para(1));
        // Both paragraphs get the same format. The gap between the baselines then holds the space
        // after the first and the space before the second, one of them at most in each row.
        for (auto& p : block.paras) {
            p.format.mask = c.mask;
            p.format.lineSpacing = c.lineSpacing;
            p.format.spaceBefore = c.spaceBefore;
            p.format.spaceAfter = c.spaceAfter;
        }
        ASSERT_EQ(kResultOk, rig.Draw());
        rig.Metrics(20, &ascent, &height);
        const auto a = rig.Glyphs(u'A'), b = rig.Glyphs(u'B');
        ASSERT_EQ(1u, a.size());
        ASSERT_EQ(1u, b.size());
        // Without spacing the baselines are one line height apart. A line spacing replaces that
        // height, so -160 gives 20 pixels whatever the font, while space before and after is added
        // to it: -80 adds 10 pixels, and 50 adds half a line.
        int32_t gap = height;
        if (c.mask == bos::kPptParaLineSpacing)
            gap = c.lineSpacing > 0 ? int32_t(height) * c.lineSpacing / 100 : -c.lineSpacing / 8;
        if (c.mask == bos::kPptParaSpaceBefore)
            gap += -c.spaceBefore / 8;
        if (c.mask == bos::kPptParaSpaceAfter)
            gap += int32_t(height) * c.spaceAfter / 100;
        EXPECT_EQ(gap, b[0].at.y - a[0].at.y);
    }
}

TEST(SlideRenderingText, UnderlinesAreAtLeastATwelfthOfTheLineThick) {
    for (uint16_t points : {6, 12, 20, 40, 96}) {
        SCOPED_TRACE(points);
        TextRig rig;
        auto& block = rig.Block(u"ab cd", points);
        // "ab " plain, "cd" underlined.
        block.chars = {slide_text_support::Chars(3, points),
                       slide_text_support::Chars(2, points, 0, 0x4)};
        ASSERT_EQ(kResultOk, rig.Draw());
        unsigned short ascent = 0, height = 0;
        rig.Metrics(points, &ascent, &height);
        const auto fills = rig.canvas->Calls(CanvasCall::FillRect);
        // The underline is one rectangle across the whole run, not one for each character, and the
        // plain run before it adds none.
        ASSERT_EQ(1u, fills.size());
        const auto c = rig.Glyphs(u'c');
        ASSERT_EQ(1u, c.size());
        // Adding 11 before the division rounds up: a line height of 24 gives 2 and 25 gives 3.
        const int32_t thick = std::max(1, (int32_t(height) + 11) / 12);
        EXPECT_EQ(thick, fills[0].rect.height);
        EXPECT_EQ(c[0].at.x, fills[0].rect.x);
        EXPECT_EQ(int32_t(rig.Width(u'c', points) + rig.Width(u'd', points)), fills[0].rect.width);
        // The line starts one pixel below the baseline of the underlined glyphs.
        EXPECT_EQ(c[0].at.y + 1, fills[0].rect.y);
    }
}

TEST(SlideRenderingText, BulletsInAnUnmappableFontShowADashExceptTheDot) {
    struct Case {
        const char* name;
        uint16_t bullet;
        int font; // -1: the run's own font
        char16_t shown;
    };
    // A code drawn in some other font than the one asked for could show a wrong sign, so a dash
    // takes its place. The dot keeps its shape, and a bullet that names no font or one at hand is
    // shown as it is.
    const Case cases[] = {
        {"square, font not to be had", 0x25A0, 1, u'-'},
        {"dot, font not to be had", 0x2022, 1, u'\x2022'}, // drawn in the symbol font
        {"letter, font not to be had", 'o', 1, u'-'},
        {"guillemet, font at hand", 0xBB, 0, u'\xBB'},
        {"guillemet, run's font", 0xBB, -1, u'\xBB'},
        {"font id past the table", 0x25A0, 7, u'-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        // The rig's own font has index 0, so this name becomes font 1. Index 7 stays outside the
        // list and ends in the same dash as a face that cannot be found.
        rig.model.fonts.push_back(u"No Such Face Anywhere");
        auto& block = rig.Block(u"Item");
        block.paras[0].format = BulletPara(c.bullet, c.font);
        ASSERT_EQ(kResultOk, rig.Draw());
        const auto glyphs = rig.Glyphs();
        // One glyph for the bullet and four for the word.
        ASSERT_EQ(5u, glyphs.size());
        EXPECT_EQ(std::u16string(1, c.shown), glyphs[0].text);
        // The text starts after the bullet.
        EXPECT_EQ(rig.Left(), glyphs[0].at.x);
        EXPECT_GT(glyphs[1].at.x, glyphs[0].at.x);
        EXPECT_EQ(glyphs[0].at.y, glyphs[1].at.y);
    }
}

// Covers three ways in which the start of a paragraph is settled: a number in place of the bullet,
// a bullet that leaves no distance to its text, and a title that shows none.
TEST(SlideRenderingText, AutoNumbersIndentsAndTheTitleBlock) {
    TextRig rig;
    auto& block = rig.Block(u"One\rTwo");
    block.paras = {slide_text_support::Para(4), slide_text_support::Para(3)};
    for (auto& p : block.paras) {
        p.format = BulletPara(0x2022, -1);
        p.format.mask |= bos::kPptParaLeftMargin | bos::kPptParaIndent;
        p.format.leftMargin = 576; // text at 72 pixels
        p.format.indent = 0;
    }
    // The number belongs to the block and replaces the bullet character in both paragraphs; it
    // isn't counted up here, so each starts with "4.". That makes five glyphs for each paragraph,
    // and the second one begins at index 5.
    block.autoNumber = u"4.";
    ASSERT_EQ(kResultOk, rig.Draw());
    const auto glyphs = rig.Glyphs();
    ASSERT_EQ(10u, glyphs.size());
    EXPECT_EQ(u"4", glyphs[0].text);
    EXPECT_EQ(u".", glyphs[1].text);
    EXPECT_EQ(rig.Left(), glyphs[0].at.x);
    EXPECT_EQ(rig.Left() + 72, glyphs[2].at.x); // 'O'
    EXPECT_EQ(u"4", glyphs[5].text);
    EXPECT_EQ(rig.Left() + 72, glyphs[7].at.x); // 'T'

    // Equal text and bullet indents: the text moves 90 master units past them.
    TextRig same;
    auto& b2 = same.Block(u"One");
    b2.paras[0].format = BulletPara(0x2022, -1);
    b2.paras[0].format.mask |= bos::kPptParaLeftMargin | bos::kPptParaIndent;
    b2.paras[0].format.leftMargin = 80;
    b2.paras[0].format.indent = 80;
    ASSERT_EQ(kResultOk, same.Draw());
    auto g2 = same.Glyphs();
    ASSERT_EQ(4u, g2.size());
    EXPECT_EQ(same.Left() + 10, g2[0].at.x);
    const int32_t bulletEnd = same.Left() + 10 + int32_t(same.Width(u'\x2022', 20));
    // The text is due at (80 + 90) / 8 = 21 pixels, the fraction dropped, but not before the end
    // of the bullet, so whichever lies further right is the expected place.
    EXPECT_EQ(std::max(same.Left() + 170 / 8, bulletEnd), g2[1].at.x);

    // The title block shows no bullet.
    TextRig title;
    auto& b3 = title.Block(u"Title");
    b3.paras[0].format = BulletPara(0x2022, -1);
    // Block 0 is the one drawn, so naming it as the title block is enough to drop a bullet that
    // the paragraph still asks for.
    title.slide->titleBlock = 0;
    ASSERT_EQ(kResultOk, title.Draw());
    EXPECT_EQ(5u, title.Glyphs().size());
    EXPECT_EQ(u"T", title.Glyphs()[0].text);
}

// The match is entered by hand at a chosen position, and the text contains no "xx". What the
// search string adds is its length of two, so a result at 1 covers b and c.
TEST(SlideRenderingText, FindResultsAreHighlightedAndRecordedClippedToTheTarget) {
    struct Case {
        const char* name;
        int16_t left; // anchor left, master units
        uint16_t start, end;
        bool visible;
    };
    const Case cases[] = {
        {"inside", 400, 1, 2, true},
        {"past the right edge", 4800, 30, 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bos::FindResultListMgr list;
        VString search;
        ASSERT_EQ(kResultOk, search.Copy("xx", VString::kEncodeUTF8));
        ASSERT_EQ(kResultOk, list.SetSearchString(search));
        ASSERT_EQ(kResultOk, list.AddFindResult(bos::FindResultData{bos::kFindResultSlideText, 0, 0,
                                                                    c.start, 300, nullptr, 0}));
        TextRig rig(&list);
        rig.shape.anchor.left = c.left;
        rig.shape.anchor.right = 8000;
        // Without wrapping the 36 characters stay on one line. In the second row the line starts
        // at 4800 / 8 = 600 pixels, so its character 30 falls beyond the right edge instead of
        // moving to a lower line.
        rig.SetProp(bos::kPptSlotTextWrap, 2);
        rig.Block(u"abcdefghijklmnopqrstuvwxyzabcdefghij");
        ASSERT_EQ(kResultOk, rig.Draw());
        bos::FindResultData result{};
        ASSERT_EQ(kResultOk, list.GetResult(0, &result));
        ASSERT_EQ(1u, result.rectCount);
        const DRect r = result.rects[0];
        // A match out of sight still gets its one rectangle, with -1 in all four members, so the
        // result keeps an entry for it.
        if (!c.visible) {
            EXPECT_EQ(-1, r.x);
            EXPECT_EQ(-1, r.y);
            EXPECT_EQ(-1, r.width);
            EXPECT_EQ(-1, r.height);
            continue;
        }
        const auto glyphs = rig.Glyphs();
        EXPECT_EQ(glyphs[c.start].at.x, r.x);
        EXPECT_EQ(int32_t(rig.Width(u'b', 20) + rig.Width(u'c', 20)), r.width);
        // The highlight (yellow without a canvas manager to give the selection colour) went
        // under the matched characters, each before its glyph.
        const auto& calls = rig.canvas->calls;
        // Positions in the list of calls, not coordinates: comparing them shows what was painted
        // first.
        std::vector<size_t> fills, marks;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].kind == CanvasCall::FillRect)
                fills.push_back(i);
            if (calls[i].kind == CanvasCall::Char &&
                (calls[i].text == u"b" || calls[i].text == u"c"))
                marks.push_back(i);
        }
        ASSERT_EQ(2u, fills.size());
        // The alphabet starts over after z, so b and c come up again at 27 and 28 and there may be
        // more than two marks. The first two are the matched ones.
        ASSERT_LE(2u, marks.size());
        EXPECT_LT(fills[0], marks[0]);
        EXPECT_LT(fills[1], marks[1]);
        // The order is fill b, draw b, fill c, draw c. Were both fills made first, this check
        // would fail.
        EXPECT_LT(marks[0], fills[1]);
        EXPECT_EQ(glyphs[1].at.x, calls[fills[0]].rect.x);
        EXPECT_EQ(255, calls[fills[0]].colour.red);
        EXPECT_EQ(255, calls[fills[0]].colour.green);
        EXPECT_EQ(0, calls[fills[0]].colour.blue);
        // The glyphs themselves are drawn in the text's colour again.
        EXPECT_EQ(0, calls[marks[0]].colour.red);
    }
}

// The match starts at character 6 and takes five, so it covers "cc", the blank and "dd". The line
// end splits it, and each part needs a rectangle of its own.
TEST(SlideRenderingText, AFindResultBrokenByTheLineEndGetsARectanglePerLine) {
    bos::FindResultListMgr list;
    VString search;
    ASSERT_EQ(kResultOk, search.Copy("cc dd", VString::kEncodeUTF8));
    ASSERT_EQ(kResultOk, list.SetSearchString(search));
    // "aa bb cc" fills the first line; the match runs from "cc" into "dd" on the second.
    ASSERT_EQ(kResultOk, list.AddFindResult(bos::FindResultData{bos::kFindResultSlideText, 0, 0, 6,
                                                                300, nullptr, 0}));
    TextRig rig(&list);
    const unsigned line = rig.Width(u'a', 20) * 2 + rig.Width(u'b', 20) * 2 +
                          rig.Width(u'c', 20) * 2 + rig.Width(u' ', 20) * 2;
    // The room is the width of "aa bb cc" and 4 pixels more, turned into master units, with 72
    // added for the insets. That is enough for "cc" and too little for "dd".
    rig.shape.anchor.right = int16_t(rig.shape.anchor.left + 72 + 8 * int32_t(line + 4));
    rig.Block(u"aa bb cc dd ee");
    ASSERT_EQ(kResultOk, rig.Draw());
    bos::FindResultData result{};
    ASSERT_EQ(kResultOk, list.GetResult(0, &result));
    ASSERT_EQ(2u, result.rectCount);
    const auto c = rig.Glyphs(u'c'), d = rig.Glyphs(u'd');
    ASSERT_EQ(2u, c.size());
    ASSERT_EQ(2u, d.size());
    EXPECT_LT(c[0].at.y, d[0].at.y);
    EXPECT_EQ(c[0].at.x, result.rects[0].x);
    EXPECT_EQ(d[0].at.x, result.rects[1].x);
    EXPECT_LT(result.rects[0].y, result.rects[1].y);
    // Drawn again, the block finds its results from the first once more.
    ASSERT_EQ(kResultOk, rig.Draw());
    ASSERT_EQ(kResultOk, list.GetResult(0, &result));
    // Rectangles are added to those of the first draw, not put in their place, so two draws of two
    // parts make four.
    EXPECT_EQ(4u, result.rectCount);
}

// In the text b stands at 1 and 4, each followed by a tab. A tab moves the pen to a stop instead
// of drawing a glyph, so the first match must also be brought to its end there, or the second
// would not be picked up.
TEST(SlideRenderingText, AResultEndingOnATabDoesNotHideTheNextOne) {
    bos::FindResultListMgr list;
    VString search;
    ASSERT_EQ(kResultOk, search.Copy("b\t", VString::kEncodeUTF8));
    ASSERT_EQ(kResultOk, list.SetSearchString(search));
    for (uint16_t at : {1, 4})
        ASSERT_EQ(kResultOk, list.AddFindResult(bos::FindResultData{bos::kFindResultSlideText, 0, 0,
                                                                    at, 300, nullptr, 0}));
    TextRig rig(&list);
    rig.Block(u"ab\tab\tc");
    ASSERT_EQ(kResultOk, rig.Draw());
    for (unsigned r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        bos::FindResultData result{};
        ASSERT_EQ(kResultOk, list.GetResult(r, &result));
        ASSERT_EQ(1u, result.rectCount);
        // Results are numbered in the order they were added, which is also the order of the two
        // letters in the text.
        EXPECT_EQ(rig.Glyphs(u'b')[r].at.x, result.rects[0].x);
    }
}

TEST(SlideRenderingText, TextThatClippingLeavesNoRoomForDrawsNothing) {
    struct Case {
        const char* name;
        bos::PptRect16 anchor;
    };
    // In pixels the first box starts at 5800 / 8 = 725 across and the second at 4400 / 8 = 550
    // down. The third is 72 master units wide, which the side insets use up, and the last has its
    // bottom above its top.
    const Case cases[] = {
        {"past the right edge", {400, 5800, 7000, 2400}},
        {"past the bottom", {4400, 400, 4400, 6000}},
        {"zero wide", {400, 400, 472, 2400}},
        {"upside down", {2400, 400, 4400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        rig.shape.anchor = c.anchor;
        rig.Block(u"Hidden");
        // Having no room is not an error: the draw succeeds and leaves the text out.
        EXPECT_EQ(kResultOk, rig.Draw());
        EXPECT_EQ(0u, rig.Glyphs().size());
    }
}

TEST(SlideRenderingText, LayoutsEightToFourteenNumberPlaceholdersOnePast) {
    struct Case {
        uint32_t layout;
        uint8_t size;
        uint32_t layoutType;
        size_t glyphs;
    };
    // The first two rows show both ends of the range, 8 and 14. The others change one condition
    // each: a size of 0, a layout just below or above the range, or a layout type that differs
    // from the shape's placeholder type 14.
    const Case cases[] = {{8, 1, 14, 2}, {14, 2, 14, 2}, {8, 0, 14, 0},
                          {7, 1, 14, 0}, {15, 1, 14, 0}, {8, 1, 13, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " " << int(c.size));
        TextRig rig;
        rig.Block(u"Hi");
        rig.slide->layout = c.layout;
        rig.slide->layoutTypes = {13, c.layoutType};
        rig.shape.placeholderType = 14;
        rig.shape.placeholderSize = c.size;
        // The slide has a single block, number 0, and the draw asks for 1. Two glyphs therefore
        // mean that the number was taken back by one, and none that it was used as given and lay
        // past the blocks.
        EXPECT_EQ(kResultOk, rig.Draw(1));
        EXPECT_EQ(c.glyphs, rig.Glyphs().size());
    }
}

TEST(SlideRenderingText, RunsAreAskedForUnderTheShapesTextType) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t outline, type;
        unsigned blocks;
        uint8_t placeholder;
        uint32_t asked;
    };
    const uint16_t outlineRef = bos::kPptShapeOutlineRef, header = bos::kPptShapeTextHeader,
                   placeholder = bos::kPptShapePlaceholder;
    // 0xFFFFFFFF means that the shape names no type. A body placeholder asks for type 1 instead of
    // its own 7 once the slide has three blocks; with two blocks, with type 0 or with placeholder
    // type 13 the shape's own type stays.
    const Case cases[] = {
        {"neither set", 0, 5, 6, 1, 0, 0xFFFFFFFFu},
        {"text type", header, 5, 6, 1, 0, 6},
        // An outline reference is a position in the slide list, never a type: the block's
        // own type (what the list's text header says) stands, and a header in the shape too.
        {"outline reference first", uint16_t(outlineRef | header), 5, 6, 1, 0, 0xFFFFFFFFu},
        {"outline reference alone", outlineRef, 1, 0, 1, 0, 0xFFFFFFFFu},
        {"body placeholder of a busy slide", uint16_t(header | placeholder), 0, 7, 3, 14, 1},
        {"two blocks only", uint16_t(header | placeholder), 0, 7, 2, 14, 7},
        {"title type kept", uint16_t(header | placeholder), 0, 0, 3, 14, 0},
        {"not a body", uint16_t(header | placeholder), 0, 7, 3, 13, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        // The blocks are alike, as only their number matters to the type that is asked for.
        for (unsigned i = 0; i < c.blocks; ++i)
            rig.Block(u"Hi");
        rig.shape.recordFlags |= c.flags;
        rig.shape.outlineTextIndex = c.outline;
        rig.shape.textType = c.type;
        rig.shape.placeholderType = c.placeholder;
        ASSERT_EQ(kResultOk, rig.Draw());
        // Looking at the last entry of an empty list is not allowed, so the test stops here if no
        // runs were asked for.
        ASSERT_FALSE(rig.slide->typesAsked.empty());
        EXPECT_EQ(c.asked, rig.slide->typesAsked.back());
    }
}

TEST(SlideRenderingText, PreRenderingMeasuresWithoutDrawing) {
    TextRig rig;
    rig.Block(u"One\rTwo\r");
    rig.Block(u"");
    // A value that no measurement here would give, so that a height left alone can be told from
    // one set to 0.
    uint32_t height = 0xDEAD;
    // Past the blocks: nothing measured, the height left as it was.
    EXPECT_EQ(kResultOk, rig.renderer->PreRenderTextblock(rig.slide, &rig.shape, 2, &height));
    EXPECT_EQ(0xDEADu, height);
    // An empty block is valid and does write its height, which is 0, unlike the index past the
    // end.
    EXPECT_EQ(kResultOk, rig.renderer->PreRenderTextblock(rig.slide, &rig.shape, 1, &height));
    EXPECT_EQ(0u, height);
    // Drops the calls recorded so far, so the counts below speak only of the measuring that
    // follows.
    rig.canvas->Forget();
    EXPECT_EQ(kResultOk, rig.renderer->PreRenderTextblock(rig.slide, &rig.shape, 0, &height));
    EXPECT_EQ(0u, rig.Glyphs().size());
    EXPECT_EQ(0u, rig.canvas->Count(CanvasCall::FillRect));
    // Two lines at the renderer's own ratio (1 : 1 until a slide is drawn): 160 pixels of
    // 20-point text each, back in master units.
    unsigned short ascent = 0, lineHeight = 0;
    // 20 points are 160 master units, hence 160 pixels at 1 : 1. Both paragraphs end in a mark, so
    // the block is two plain line heights, without the extra quarter that a last line lacking its
    // mark gets.
    rig.Metrics(160, &ascent, &lineHeight);
    EXPECT_EQ(2u * lineHeight, height);
    // Measuring must leave no words behind in the cache.
    EXPECT_EQ(0u, rig.renderer->GetWordCacheCount());
}

TEST(SlideRenderingText, FontNamesOfAnyLengthReachTheFontWhole) {
    const std::u16string longName = u"An Uncommonly Long Typeface Name From A Package Of Some Sort";
    // The name has 60 characters; the test needs one too long for the small buffer of the first
    // ask.
    ASSERT_GT(longName.size(), 33u);
    TextRig rig;
    rig.model.fonts.push_back(longName);
    auto& block = rig.Block(u"ab", 20);
    // The long name was added after the rig's own font, so its index is 1, and the run has to
    // point to it for the draw to ask for it.
    block.chars[0].format.font = 1;
    ASSERT_EQ(kResultOk, rig.Draw());
    bool seen = false;
    for (const CanvasCall& f : rig.canvas->Calls(CanvasCall::Font))
        seen = seen || f.face == longName;
    EXPECT_TRUE(seen);
    // The first ask uses the usual small buffer; the next one has room.
    ASSERT_GE(rig.model.bufferSizes.size(), 2u);
    // The size is in bytes at two for each character, so 60 characters need 120, and it must be
    // larger than that to hold the end mark too.
    EXPECT_GT(rig.model.bufferSizes.back(), 2 * longName.size());

    // The caller owns the font that comes back and has to release it before the pointer is used
    // for the next one.
    IZuvFont* font = nullptr;
    bool substituted = false;
    ASSERT_EQ(kResultOk, rig.renderer->GetFontByPptID(1, &font, &substituted));
    ASSERT_NE(nullptr, font);
    EXPECT_TRUE(substituted); // no such face, but asked for by its whole name
    font->ReleaseFont();
    ASSERT_FALSE(rig.noting.names.empty());
    // Read before font 0 is asked for, while the long name is still the last one noted.
    EXPECT_EQ(longName, rig.noting.names.back());
    ASSERT_EQ(kResultOk, rig.renderer->GetFontByPptID(0, &font, &substituted));
    EXPECT_FALSE(substituted);
    font->ReleaseFont();
}

// A body placeholder's text shrinks until it fits its shape (line spacing first, then the
// characters in steps), as PowerPoint fits body text; other text, a shape that grows around
// its text, one that does not wrap and a package's text body (which states its own fit) run
// on past the shape's bottom at full size.
TEST(SlideRenderingText, BodyTextShrinksToFitItsShape) {
    struct Case {
        const char* name;
        uint32_t textType;
        uint32_t textBooleans; // 0x00BF; 0 unset
        bool noWrap, xmlBody;
        unsigned lines;
        bool shrinks;
    };
    // Sixteen lines are too tall for the box and four are not. Only the three body types shrink,
    // and of the two text flags tried, 0x00020002 stops the shrinking while 0x00040004 changes
    // nothing.
    const Case cases[] = {
        {"body", bos::kPptTextBody, 0, false, false, 16, true},
        {"half body", bos::kPptTextHalfBody, 0, false, false, 16, true},
        {"quarter body", bos::kPptTextQuarterBody, 0, false, false, 16, true},
        {"body that fits", bos::kPptTextBody, 0, false, false, 4, false},
        {"body with a fit flag unused", bos::kPptTextBody, 0x00040004, false, false, 16, true},
        {"title", bos::kPptTextTitle, 0, false, false, 16, false},
        {"other text", bos::kPptTextOther, 0, false, false, 16, false},
        {"shape grows to its text", bos::kPptTextBody, 0x00020002, false, false, 16, false},
        {"no wrapping", bos::kPptTextBody, 0, true, false, 16, false},
        {"package text body", bos::kPptTextBody, 0, false, true, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRig rig;
        std::u16string text;
        for (unsigned i = 0; i < c.lines; ++i)
            text += u"Line\r";
        rig.Block(text, 20);
        rig.shape.recordFlags |= bos::kPptShapeTextHeader;
        rig.shape.textType = c.textType;
        // Written in every case, since 0 in this column stands for a property that is not set.
        rig.shape.props[bos::kPptSlotTextBooleans].value = c.textBooleans;
        if (c.noWrap)
            rig.SetProp(bos::kPptSlotTextWrap, 2);
        if (c.xmlBody)
            rig.shape.shapeFlags |= bos::kPptShapeFlagXmlTextBody;
        ASSERT_EQ(kResultOk, rig.Draw());

        // Each line has one capital L, so these glyphs give one baseline for each line and their
        // number is the number of lines drawn.
        const std::vector<CanvasCall> glyphs = rig.Glyphs(u'L');
        ASSERT_EQ(c.lines, glyphs.size()); // every line drawn, none dropped
        unsigned short ascent = 0, height = 0;
        rig.Metrics(20, &ascent, &height);
        // The last line's descent ends within the box when the text shrank; unshrunk, sixteen
        // lines of 20 pixels end well past its 250 pixels.
        const int32_t bottom = rig.Top() + rig.Avail();
        // The baseline plus the descent of the full size. Shrunk characters reach less far down,
        // so the check against the bottom is a little stricter than the drawn text needs.
        const int32_t lastBottom = glyphs.back().at.y + (height - ascent);
        if (c.shrinks) {
            EXPECT_LE(lastBottom, bottom);
            // The largest step that fits: the text still fills over four fifths of the box.
            EXPECT_GT(lastBottom - rig.Top(), rig.Avail() * 4 / 5);
            // Lines closer than at full size: spacing reduced and characters smaller.
            EXPECT_LT(glyphs[1].at.y - glyphs[0].at.y, int32_t(height));
        } else if (c.lines == 16) {
            EXPECT_GT(lastBottom, bottom);
        }
        // Equal to the full height means that neither the spacing nor the characters were reduced,
        // both for the text that fits and for the rows that run past the bottom.
        if (!c.shrinks) // unshrunk: each line a full line's height below the one before
            EXPECT_EQ(glyphs[1].at.y - glyphs[0].at.y, int32_t(height));
    }
}

} // namespace slide_rendering_text_test
