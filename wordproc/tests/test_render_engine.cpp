// Line composition on a canvas of fixed metrics over an in-memory document: where lines break,
// tab stops, indents, the auto number's room, line heights, alignment and the position queries.
// Every character is 10 pixels wide at 10 points, with ascent 8 and descent 2; the resolution
// metrics are set to round values (15 twips a pixel, 96 pixels an inch, tabs every 48 pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/render-engine.h"

namespace {

// One composed line: `start` is the CP asked for, `end` the CP the engine hands back as the start
// of the next line, so consecutive lines join without a gap.
struct Line {
    uint32_t start, end;
    int32_t height;
};

// Holds an engine, its document and a canvas for one test. gtest builds a new fixture for each
// test, but loops over cases share one engine, so they must reset it whenever they change the
// document.
class ComposeTest : public ::testing::Test {
protected:
    // The metrics are overwritten before the manager is handed to the engine, so no line is
    // measured with other values. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(setup.initResult, 0);
        ResolutionMetrics& m = setup.manager->metrics;
        m.lineUnit = 1;
        m.refFontHeight = 10;
        m.markWidth = 3;
        // With 15 twips a pixel, 1440 twips are 96 pixels, 720 are 48 and 2880 are 192. The
        // expected positions below rest on these conversions.
        m.twipsPerPixel = 15;
        m.pixelsPerInch = 96;
        m.defaultTabWidth = 48;
        m.spacingDivisor = 1;
        ASSERT_EQ(engine.Init(&doc, &extender), 0);
        ASSERT_EQ(engine.SetCanvasManager(setup.manager), 0);
    }

    // The request runs to the end of the paragraph that holds `cp`, and the one margin is used for
    // both sides.
    DRenderEngine::RenderSettings At(uint32_t cp, int32_t width, int32_t margin = 0) {
        return {kDomainMain, cp, doc.ParagraphEnd(cp), width, margin, margin};
    }

    /// Composes one line and returns it.
    Line Compose(uint32_t cp, int32_t width, int32_t margin = 0) {
        // These stay 0 if the call fails. The returned `end` is then 0, which `Lines` treats as no
        // progress.
        uint32_t next = 0;
        int32_t height = 0;
        EXPECT_EQ(engine.RenderLineOfText(At(cp, width, margin), &next, &height, nullptr), 0);
        return {cp, next, height};
    }

    /// Every line of the story at this width.
    std::vector<Line> Lines(int32_t width, int32_t margin = 0) {
        std::vector<Line> lines;
        uint32_t cp = 0;
        while (cp < doc.Size()) {
            const Line l = Compose(cp, width, margin);
            // A line that ends where it starts would make this loop run for ever, so it is
            // reported as a failure and the walk stops with the lines found so far.
            if (l.end <= cp) {
                ADD_FAILURE() << "no progress at " << cp;
                break;
            }
            lines.push_back(l);
            cp = l.end;
        }
        return lines;
    }

    std::vector<uint32_t> Starts(int32_t width, int32_t margin = 0) {
        std::vector<uint32_t> starts;
        for (const Line& l : Lines(width, margin))
            starts.push_back(l.start);
        return starts;
    }

    /// The x of every character of the current line, and of the closing entry.
    std::vector<int32_t> Xs() {
        // The loop runs to `CharCount()` inclusive because the closing entry holds the right edge
        // of the last character. "ab\r" gives four values: two letters, the mark, and the end of
        // the mark 3 pixels further on.
        std::vector<int32_t> xs;
        for (uint32_t i = 0; i <= engine.CharCount(); ++i)
            xs.push_back(engine.CharInfo(i).x);
        return xs;
    }

    /// A paragraph format with one tab stop: position in twips, tbd byte (kind | leader << 3).
    static wdSmallPAP WithTab(int16_t twips, int8_t tbd) {
        wdSmallPAP pap{};
        pap.itbdMac = 1;
        pap.rgdxaTab[0] = twips;
        pap.rgtbd[0] = tbd;
        return pap;
    }

    // Members are destroyed in reverse order, so the engine goes first, while the canvas manager,
    // document and extender it was given still exist. Keep `engine` last.
    fixedcanvas::ManagerSetup setup;
    MemoryProvider doc;
    LayoutExtender extender;
    DRenderEngine engine;
};

// ---- Where lines break ----

TEST_F(ComposeTest, LineBreaks) {
    struct Case {
        const char* name;
        std::u16string text;
        int32_t width;
        std::vector<uint32_t> starts;
    };
    // Ten characters fill 100 pixels. "aaaa bbbb " therefore takes CPs 0 to 9 and the next line
    // starts at 10. In the tab case the tab would reach 96 and "bbbb" 136, so the break falls
    // before the tab, at 7. In the kana case with a small last letter, ten would fit, but the
    // eleventh may not start a line and takes the tenth along. The pair case holds nine letters
    // and one pair of two units, hence 11.
    const Case cases[] = {
        {"break before the word that does not fit", u"aaaa bbbb cccc\r", 100, {0, 10}},
        {"a word wider than the line breaks where full", u"abcdefghijklmno\r", 100, {0, 10}},
        {"trailing spaces hang past the edge", u"aaaaaaaaa     b\r", 100, {0, 14}},
        {"a tab goes to the next line with its word", u"aaaaaaa\tbbbb\r", 100, {0, 7}},
        {"a first character wider than the line is taken", u"ab\r", 5, {0, 1}},
        {"a line break ends the line", u"ab\vcd\r", 400, {0, 3}},
        {"a page break stands on a line of its own", u"ab\fcd\r", 400, {0, 2, 3}},
        {"a column break too",
         u"ab\x0E"
         u"cd\r",
         400,
         {0, 2, 3}},
        {"a leading Chinese character does not end a line",
         u"\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\uFF08\u5341\r",
         100,
         {0, 9}},
        {"a following Japanese character does not start a line",
         u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3041\r",
         100,
         {0, 9}},
        {"Japanese breaks between any two ordinary kana",
         u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3042\r",
         100,
         {0, 10}},
        {"a surrogate pair at the edge stays whole",
         u"aaaaaaaaa\U0001F600\U0001F600\r",
         100,
         {0, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = c.text;
        // The engine keeps its current line and reuses it for an equal request. The text has just
        // changed under it, so without this call a case could be answered from the line of the
        // case before.
        engine.ResetMemberVars();
        EXPECT_EQ(Starts(c.width), c.starts);
    }
}

// Nine letters end at 90 and five spaces follow. The line takes all 14 characters, so the next one
// starts at "b", while the visible count stops at 9. The space at CP 9 ends exactly at 100, so a
// run may end at 10 but no later.
TEST_F(ComposeTest, SpacesHangingPastTheEdgeStayOnTheLineButAreTrimmed) {
    doc.text = u"aaaaaaaaa     b\r";
    const Line l = Compose(0, 100);
    EXPECT_EQ(l.end, 14u);
    EXPECT_EQ(engine.VisibleCount(), 9u);
    // The runs end at the last character inside the width.
    ASSERT_FALSE(engine.Runs().empty());
    EXPECT_LE(engine.Runs().back().endCp, 10u);
}

// The breaks must equal those of the same text supplied wide, and the stored line text must be
// UTF-16 whatever the model delivers.
TEST_F(ComposeTest, NarrowTextFromTheModelIsLaidOutAsWide) {
    doc.text = u"aaaa bbbb cccc\r";
    doc.narrowText = true;
    EXPECT_EQ(Starts(100), (std::vector<uint32_t>{0, 10}));
    EXPECT_EQ(engine.LineText().GetEncoding(), VString::kEncodeUTF16LE);
}

// CPs count hidden characters but the line text does not. "XY" at CPs 2 and 3 is left out, yet the
// line still ends at CP 7. An index into the line and a CP thus differ after hidden text, and the
// second run has to carry its own start, 4.
TEST_F(ComposeTest, HiddenTextIsSkippedAndStartsANewRun) {
    doc.text = u"abXYef\r";
    doc.hidden = {{2, 4}};
    const Line l = Compose(0, 400);
    EXPECT_EQ(l.end, 7u);
    EXPECT_EQ(fixedcanvas::Narrow(fixedcanvas::Units(engine.LineText())), "abef\r");
    ASSERT_GE(engine.Runs().size(), 2u);
    EXPECT_EQ(engine.Runs()[0].startCp, 0u);
    EXPECT_EQ(engine.Runs()[0].endCp, 2u);
    EXPECT_EQ(engine.Runs()[1].startCp, 4u);
    // The x of CP 4 is where the visible text goes on.
    uint32_t cp = 4;
    int32_t x = -1;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, nullptr, nullptr, nullptr, nullptr),
              0);
    // "ab" takes 20 pixels and the hidden pair takes none, so CP 4 stands where CP 2 would have
    // stood.
    EXPECT_EQ(x, 20);
}

// The hidden range covers the whole first paragraph, its mark included. The engine still reports
// progress, to CP 4, so a caller stepping from line to line does not stall, and it leaves one run
// with equal start and end.
TEST_F(ComposeTest, NothingDisplayableGivesOneEmptyLineAtTheCpReached) {
    doc.text = u"abc\rd\r";
    doc.hidden = {{0, 4}};
    DRenderEngine::RenderSettings s = At(0, 400);
    uint32_t next = 0;
    int32_t height = -1;
    ASSERT_EQ(engine.RenderLineOfText(s, &next, &height, nullptr), 0);
    EXPECT_EQ(next, 4u);
    ASSERT_EQ(engine.Runs().size(), 1u);
    EXPECT_EQ(engine.Runs()[0].startCp, 4u);
    EXPECT_EQ(engine.Runs()[0].endCp, 4u);
}

TEST_F(ComposeTest, TextIsReadInPiecesOnlyAsFarAsTheLineNeeds) {
    // The paragraph is 1001 characters long but ten fill the line, so one short read must be
    // enough. Reading the whole paragraph for each of its lines would make long paragraphs costly.
    doc.text = std::u16string(1000, u'a') + u"\r";
    Compose(0, 100);
    ASSERT_FALSE(doc.textReads.empty());
    for (const auto& r : doc.textReads)
        EXPECT_LE(r.second, 100u);
    EXPECT_EQ(doc.textReads.size(), 1u);
}

TEST_F(ComposeTest, RequestForTheCurrentLineIsReused) {
    doc.text = u"abc def\r";
    Compose(0, 400);
    // The second, identical request must leave this count unchanged, which shows that the line was
    // not composed again.
    const size_t reads = doc.textReads.size();
    Compose(0, 400);
    EXPECT_EQ(doc.textReads.size(), reads);
    // The marker for "no CP" is refused as a line start, even though a valid line is current at
    // this point.
    uint32_t next = 0;
    EXPECT_EQ(engine.RenderLineOfText(At(kNoLineCp, 400), &next, nullptr, nullptr),
              kErrLayoutBadArgument);
}

// ---- Tab stops ----

TEST_F(ComposeTest, TabStops) {
    struct Case {
        const char* name;
        std::u16string text;
        wdSmallPAP pap;
        int32_t width, margin;
        uint32_t index; // of the character whose x is checked
        int32_t x;
    };
    // The centre stop at 2880 twips is pixel 192, and "bbbb" is 40 wide, so it starts at 192 - 20
    // = 172; a right stop gives 192 - 40 = 152. For "aaaa" before a right stop at 48, the six
    // letters would have to start at -12, so they start at 40, where the tab began. After twelve
    // letters x is 120, past the stop at 48, and the next multiple of 48 is 144.
    const Case cases[] = {
        {"left stop", u"a\tb\r", WithTab(1440, 0), 400, 0, 2, 96},
        {"centre stop centres the text after it", u"a\tbbbb\r", WithTab(2880, 1), 400, 0, 2, 172},
        {"right stop ends the text at the stop", u"a\tbbbb\r", WithTab(2880, 2), 400, 0, 2, 152},
        {"decimal stop puts the point at the stop", u"a\t12.5\r", WithTab(2880, 3), 400, 0, 4, 192},
        {"decimal stop without a point acts as right", u"a\t125\r", WithTab(2880, 3), 400, 0, 2,
         162},
        {"a right stop beyond the right indent acts there", u"a\tbb\r", WithTab(4320, 2), 200, 0, 2,
         180},
        {"text growing past the tab's start flows right", u"aaaa\tbbbbbb\r", WithTab(720, 2), 400,
         0, 5, 40},
        {"no stops: half an inch from the left margin", u"a\tb\r", wdSmallPAP{}, 400, 5, 2, 53},
        {"a stop left of x is passed over for the grid", u"aaaaaaaaaaaa\tb\r", WithTab(720, 0), 400,
         0, 13, 144},
        {"a bar tab is no stop", u"a\tb\r", WithTab(1440, 4), 400, 0, 2, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = c.text;
        doc.paragraphs[0] = c.pap;
        engine.ResetMemberVars();
        Compose(0, c.width, c.margin);
        EXPECT_EQ(engine.CharInfo(c.index).x, c.x);
    }
}

TEST_F(ComposeTest, TabLeadersAreMappedOntoTheTabsRun) {
    struct Case {
        int8_t tlc;
        uint32_t leader;
    };
    // The run has two bits for the leader, so values 4 and 5 cannot be kept as they are: 4 becomes
    // 3 and 5 becomes 1.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tlc));
        doc.text = u"a\tb\r";
        doc.paragraphs[0] = WithTab(1440, int8_t(c.tlc << 3));
        engine.ResetMemberVars();
        Compose(0, 400);
        // No two-bit leader equals 99, so a case also fails when no run starts at the tab, CP 1.
        uint32_t leader = 99;
        for (const auto& r : engine.Runs())
            if (r.startCp == 1)
                leader = (r.runFlags >> DRenderEngine::kRunLeaderShift) & 3;
        EXPECT_EQ(leader, c.leader);
    }
}

// ---- Indents and the auto number ----

TEST_F(ComposeTest, IndentsAndTheirOneInchLimits) {
    struct Case {
        const char* name;
        int32_t width, dxaLeft, dxaLeft1, dxaRight, margin;
        int32_t firstX, nextX, usable; // x of the first line, of the second; the right edge
    };
    // An inch is 96 pixels. At width 150 a left indent of 192 is cut to 150 - 96 = 54. The right
    // indent may take at most half of those 54 pixels, 27, which puts the edge at 123. A hanging
    // indent of 1440 with -720 starts the first line at 48 and the others at 96.
    const Case cases[] = {
        {"left indent", 400, 1440, 0, 0, 0, 96, 96, 400},
        {"first-line indent", 400, 0, 720, 0, 0, 48, 0, 400},
        {"hanging indent", 400, 1440, -720, 0, 0, 48, 96, 400},
        {"right indent", 400, 0, 0, 1440, 0, 0, 0, 304},
        {"margins add to the indents", 400, 0, 0, 0, 5, 5, 5, 395},
        {"left indent leaves an inch", 150, 2880, 0, 0, 0, 54, 54, 150},
        {"right indent at most half of what exceeds an inch", 150, 0, 0, 2880, 0, 0, 0, 123},
        {"no indents on a line narrower than an inch", 80, 1440, 0, 1440, 0, 0, 0, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twenty words of five characters take 1000 pixels, so the paragraph wraps at each width
        // in the table and has a second line to check.
        doc.text.clear();
        for (int k = 0; k < 20; ++k)
            doc.text += u"aaaa ";
        doc.text += u"\r";
        wdSmallPAP pap{};
        pap.dxaLeft = c.dxaLeft;
        pap.dxaLeft1 = c.dxaLeft1;
        pap.dxaRight = c.dxaRight;
        doc.paragraphs[0] = pap;
        engine.ResetMemberVars();
        const Line first = Compose(0, c.width, c.margin);
        EXPECT_EQ(engine.CharInfo(0).x, c.firstX);
        // The first line's words end inside the edge, and the next word would not fit.
        const int32_t end = engine.CharInfo(engine.VisibleCount()).x;
        EXPECT_LE(end, c.usable);
        // The next word needs its space and four letters, 50 pixels. Had it fitted, the line was
        // broken too early. Together with the check above, this pins down the right edge without
        // reading it from the engine.
        EXPECT_GT(end + 50, c.usable);
        Compose(first.end, c.width, c.margin);
        EXPECT_EQ(engine.CharInfo(0).x, c.nextX);
    }
}

TEST_F(ComposeTest, AutoNumberRoomAlignmentAndFollow) {
    struct Case {
        const char* name;
        uint32_t alignment, follow;
        int32_t dxaLeft, dxaLeft1;
        int32_t numberX, textX;
    };
    // The number "1." of format 0 takes the room of "." and "99": 30 pixels.
    const Case cases[] = {
        {"left number, tab to the left indent", 0, 0, 720, -720, 0, 48},
        {"left number, a space", 0, 1, 720, -720, 0, 33},
        {"left number, nothing", 0, 2, 720, -720, 0, 30},
        {"left number past the indent tabs to the grid", 0, 0, 0, 0, 0, 48},
        {"right number keeps its room before the indent", 2, 2, 0, 0, 0, 30},
        {"centred number", 1, 2, 1440, -720, 33, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = u"text\r";
        wdSmallPAP pap{};
        pap.ilfo = 1;
        pap.dxaLeft = c.dxaLeft;
        pap.dxaLeft1 = c.dxaLeft1;
        doc.paragraphs[0] = pap;
        doc.numbers[0] = MemoryProvider::AutoNumber{u"1.", c.alignment, c.follow, 0, u"."};
        engine.ResetMemberVars();
        Compose(0, 400);
        EXPECT_EQ(engine.NumberX(), c.numberX);
        EXPECT_EQ(engine.CharInfo(0).x, c.textX);
    }
}

TEST_F(ComposeTest, LinesAfterTheFirstClearTheNumberWhileItStartsLeftOfTheirIndent) {
    // dxaLeft 1440 (96 pixels); "1." takes 30 pixels, the mark 3. The number pushes the other
    // lines whenever the first line starts short of their indent, hanging or not.
    struct Case {
        int32_t dxaLeft1;
        int32_t nextX;
    };
    // With -360 the first line starts at 72, and 72 + 30 + 3 = 105 lies past the indent at 96, so
    // the later lines move to 105. With 0 it is 96 + 33 = 129, with 720 it is 144 + 33 = 177. With
    // -1440 the sum is only 33, so 96 stands.
    const Case cases[] = {
        {-1440, 96}, // hanging: the number ends before the indent
        {-360, 105}, // hanging, but the number reaches past the indent
        {0, 129},    // first line at the indent
        {720, 177},  // first line right of the indent, still short of it in dxaLeft1
        {1440, 96},  // dxaLeft1 equal to dxaLeft: the indent stands
        {2000, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dxaLeft1);
        doc.text.clear();
        for (int k = 0; k < 20; ++k)
            doc.text += u"aaaa ";
        doc.text += u"\r";
        wdSmallPAP pap{};
        pap.ilfo = 1;
        pap.dxaLeft = 1440;
        pap.dxaLeft1 = c.dxaLeft1;
        doc.paragraphs[0] = pap;
        doc.numbers[0] = MemoryProvider::AutoNumber{u"1.", 0, 2, 0, u"."};
        engine.ResetMemberVars();
        const Line first = Compose(0, 400);
        Compose(first.end, 400);
        EXPECT_EQ(engine.CharInfo(0).x, c.nextX);
    }
    doc.numbers.clear();
}

TEST_F(ComposeTest, CentredAbsoluteTabCentresOnTheWholeWidth) {
    // Whatever the right indent, the text after a centred absolute tab centres on width / 2.
    struct Case {
        int32_t dxaRight;
        int32_t rightEdge;
    };
    // The last right indent asks for 192 pixels but is limited to half of 400 - 96, that is 152,
    // which leaves the edge at 248.
    const Case cases[] = {{0, 400}, {1440, 304}, {2880, 248}};
    doc.absoluteTabAlignment = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dxaRight);
        doc.text = u"\x08"
                   u"bb\r";
        wdSmallPAP pap{};
        pap.dxaRight = c.dxaRight;
        doc.paragraphs[0] = pap;
        engine.ResetMemberVars();
        Compose(0, 400);
        // Entry 0 is the tab itself, so the text runs from entry 1 to the mark at entry 3. "bb" is
        // 20 wide and should lie from 190 to 210; the tolerance of 1 leaves room for integer
        // rounding.
        const int32_t start = engine.CharInfo(1).x;
        const int32_t end = engine.CharInfo(3).x;
        EXPECT_LT(end, c.rightEdge);
        EXPECT_NEAR(start + (end - start) / 2, 200, 1);
    }
    doc.absoluteTabAlignment = 0;
}

// ---- Line heights ----

TEST_F(ComposeTest, LineHeights) {
    struct Case {
        const char* name;
        wdSmallPAP pap;
        std::vector<int32_t> heights; // of "aaaaaaaaaa bbbb\r" at 100 pixels: two lines
    };
    // With `mult` 1, `dyaLine` is a multiple of 240, so 480 doubles the line. With `mult` 0 a
    // negative value is an exact height and a positive one a minimum.
    auto pap = [](int16_t dyaLine, int16_t mult, uint32_t before, uint32_t after,
                  uint8_t pageBreak) {
        wdSmallPAP p{};
        p.dyaLine = dyaLine;
        p.fMultLinespace = mult;
        p.dyaBefore = before;
        p.dyaAfter = after;
        p.fPageBreakBefore = pageBreak;
        return p;
    };
    // Space before, 300 twips, adds 20 pixels to the first line only, and space after, 150 twips,
    // adds 10 to the last only. A page break before the paragraph adds one reference height of 10
    // to its first line.
    const Case cases[] = {
        {"single", pap(240, 1, 0, 0, 0), {10, 10}},
        {"exactly 24 points", pap(-480, 0, 0, 0, 0), {26, 26}},
        {"at least 12 points", pap(240, 0, 0, 0, 0), {10, 10}},
        {"double", pap(480, 1, 0, 0, 0), {20, 20}},
        {"space before on the first line, after on the last", pap(240, 1, 300, 150, 0), {30, 20}},
        {"page break before", pap(240, 1, 0, 0, 1), {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = u"aaaaaaaaaa bbbb\r";
        doc.paragraphs[0] = c.pap;
        engine.ResetMemberVars();
        std::vector<int32_t> heights;
        for (const Line& l : Lines(100))
            heights.push_back(l.height);
        EXPECT_EQ(heights, c.heights);
    }
}

TEST_F(ComposeTest, PageBreakLineIsFullWidthAndOneReferenceHigh) {
    doc.text = u"ab\fcd\r";
    const Line l = Compose(2, 400);
    EXPECT_EQ(l.end, 3u);
    EXPECT_EQ(l.height, 10);
    EXPECT_EQ(engine.CharInfo(0).x, 0);
    // The break character spans the whole line, so the closing entry lies at the right edge and
    // not 10 pixels from the start.
    EXPECT_EQ(engine.CharInfo(1).x, 400);
}

TEST_F(ComposeTest, LineHeightsFollowTheRunsFormats) {
    struct Case {
        const char* name;
        uint16_t hps;
        uint16_t iss; // 1 superscript, 2 subscript
        uint16_t kul;
        int32_t height;
    };
    // 10 points: ascent 8, descent 2. Raised and lowered text is set at two thirds of its size
    // (11 points give 7: ascent 5, descent 1) and reaches half its ascent further.
    const Case cases[] = {
        {"plain", 20, 0, 0, 10},
        {"single underline fits the descent", 20, 0, 1, 10},
        {"wave underline reaches four line units", 20, 0, 11, 12},
        {"double wave six", 20, 0, 43, 14},
        {"superscript", 22, 1, 0, 8},
        {"subscript", 22, 2, 0, 8},
        {"underlined subscript adds half the ascent to the underline", 22, 2, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = u"abcd\r";
        wdSmallCHP chp{};
        chp.hps = c.hps;
        chp.issIco = c.iss;
        chp.kul = c.kul;
        doc.formats = {{0, 5, chp}};
        engine.ResetMemberVars();
        EXPECT_EQ(Compose(0, 400).height, c.height);
    }
}

TEST_F(ComposeTest, ColourIndexBeyondTheTableStillLaysOutToTheEnd) {
    doc.text = u"aaaa bbbb cccc dddd\r";
    wdSmallCHP chp{};
    // The colour index sits in the high byte, above the superscript and subscript value in the low
    // one. The run covers CPs 5 to 11 and so crosses the line break at 10, which makes both lines
    // deal with it.
    chp.issIco = uint16_t(17 << 8);
    doc.formats = {{5, 12, chp}};
    const std::vector<Line> lines = Lines(100);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back().end, doc.Size());
}

// ---- Special characters ----

TEST_F(ComposeTest, OneCharacterFootnoteReferenceMeasuresWithSpacesAround) {
    doc.text = u"a\x02"
               u"b\r";
    doc.footnoteRefs[1] = u"1";
    Compose(0, 400);
    EXPECT_EQ(engine.CharInfo(2).x, 40); // " 1 " is three characters
    int32_t x = 15;
    // Passing `kNoLineCp` as the CP makes the query work from x to CP; with a real CP it works
    // from CP to x. The point 15 lies inside the reference, which runs from 10 to 40.
    uint32_t cp = kNoLineCp, tapCp = 0;
    DRenderEngine::TapCharType tap = DRenderEngine::kTapOrdinary;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, nullptr, nullptr, &tap, &tapCp), 0);
    EXPECT_EQ(tap, DRenderEngine::kTapFootnoteReference);
    EXPECT_EQ(tapCp, 1u);
}

TEST_F(ComposeTest, PictureWithoutDataTapsAsMissing) {
    doc.text = u"a\x01"
               u"b\r";
    doc.pictures[1] = GraphicType{0, 5, 1440, 1440, nullptr};
    Compose(0, 400);
    // The middle is computed from the composed line, so the test does not depend on how wide the
    // picture comes out. One pixel to its left, the nearest caret position is still CP 1.
    const int32_t mid = (engine.CharInfo(1).x + engine.CharInfo(2).x) / 2;
    int32_t x = mid - 1;
    uint32_t cp = kNoLineCp, tapCp = 0;
    DRenderEngine::TapCharType tap = DRenderEngine::kTapOrdinary;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, nullptr, nullptr, &tap, &tapCp), 0);
    EXPECT_EQ(tap, DRenderEngine::kTapMissingPicture);
    EXPECT_EQ(tapCp, 1u);
}

// ---- Alignment ----

TEST_F(ComposeTest, Alignment) {
    struct Case {
        const char* name;
        std::u16string text;
        uint8_t jc;
        uint32_t line; // which line is checked
        std::vector<int32_t> xs;
    };
    // The mark's 3 pixels do not count towards the width: right-aligned "ab" ends at 100 and the
    // mark hangs to 103. "aa bb cc" leaves 20 pixels for two inner spaces, 10 each, and the
    // trailing space is not widened. After the tab, "c d" ends at 78, so its one space takes all
    // 22 and "d" moves to 90. Distributing "abcd" shares 60 pixels over three gaps.
    const Case cases[] = {
        {"centre", u"ab\r", 1, 0, {40, 50, 60, 63}},
        {"right", u"ab\r", 2, 0, {80, 90, 100, 103}},
        {"justify spreads a full line",
         u"aa bb cc dddd\r",
         3,
         0,
         {0, 10, 20, 40, 50, 60, 80, 90, 100, 110}},
        {"justify leaves the paragraph's last line",
         u"aa bb cc dddd\r",
         3,
         1,
         {0, 10, 20, 30, 40, 43}},
        {"justify spreads a line ending in a line break",
         u"aa bb\vcc\r",
         3,
         0,
         {0, 10, 20, 80, 90, 100, 103}},
        {"justify spreads only after the last tab",
         u"a b\tc d\vx\r",
         3,
         0,
         {0, 10, 20, 30, 48, 58, 90, 100, 103}},
        {"distribute spreads the last line too", u"abcd\r", 4, 0, {0, 30, 60, 90, 100, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = c.text;
        wdSmallPAP pap{};
        pap.jc = c.jc;
        doc.paragraphs[0] = pap;
        engine.ResetMemberVars();
        const std::vector<Line> lines = Lines(100);
        ASSERT_GT(lines.size(), c.line);
        // `Lines` leaves the paragraph's last line current, and justification works on the current
        // line, so the line under test has to be composed again first.
        Compose(lines[c.line].start, 100);
        engine.ApplyJustification(100);
        EXPECT_EQ(Xs(), c.xs);
    }
}

TEST_F(ComposeTest, CentredLineMovesItsNumber) {
    doc.text = u"ab\r";
    wdSmallPAP pap{};
    pap.jc = 1;
    pap.ilfo = 1;
    doc.paragraphs[0] = pap;
    doc.numbers[0] = MemoryProvider::AutoNumber{u"1.", 0, 2, 0, u"."};
    Compose(0, 200);
    const int32_t before = engine.NumberX();
    const int32_t firstX = engine.CharInfo(0).x;
    engine.ApplyJustification(200);
    // Number and text must shift by the same amount, or the gap between them would change with the
    // alignment.
    EXPECT_EQ(engine.NumberX() - before, engine.CharInfo(0).x - firstX);
    EXPECT_GT(engine.NumberX(), before);
}

// ---- Position queries ----

TEST_F(ComposeTest, HitTestOnTheAlignedLine) {
    doc.text = u"ab\r";
    wdSmallPAP pap{};
    pap.jc = 1; // characters at 40 and 50, the mark at 60
    doc.paragraphs[0] = pap;
    struct Case {
        int32_t x;
        bool keepAfterBreak;
        uint32_t cp;
        int32_t caretX;
    };
    // The caret goes to the nearer side of a character, and its exact middle counts as right: 44
    // gives CP 0, 45 gives CP 1. Beyond the text, `keepAfterBreak` decides whether the caret may
    // stand after the paragraph mark, at 63, or stays before it, at 60.
    const Case cases[] = {
        {0, true, 0, 40},  {44, true, 0, 40},  {45, true, 1, 50},  {55, true, 2, 60},
        {99, true, 3, 63}, {99, false, 2, 60}, {-5, false, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // A copy is needed because the query replaces x with the position of the caret.
        int32_t x = c.x;
        uint32_t cp = kNoLineCp;
        ASSERT_EQ(engine.GetPointInfo(At(0, 100), &cp, &x, c.keepAfterBreak, nullptr, nullptr,
                                      nullptr, nullptr),
                  0);
        EXPECT_EQ(cp, c.cp);
        EXPECT_EQ(x, c.caretX);
    }
    // And back: the x of a CP.
    uint32_t cp = 1;
    // Here a real CP is given, so x is only an output. The answer, 50, is the aligned position,
    // which shows that the query applies the alignment itself.
    int32_t x = 0;
    ASSERT_EQ(engine.GetPointInfo(At(0, 100), &cp, &x, true, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(
        engine.GetPointInfo(At(0, 100), nullptr, &x, true, nullptr, nullptr, nullptr, nullptr),
        kErrLayoutBadArgument);
}

TEST_F(ComposeTest, CaretHeightAndTop) {
    doc.text = u"ab\r";
    int32_t height = 0, top = -1;
    uint32_t cp = 0;
    int32_t x = 0;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, &height, &top, nullptr, nullptr), 0);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(top, 0);

    // A page-break line: one reference height from the space above.
    doc.text = u"\fab\r";
    engine.ResetMemberVars();
    cp = 0;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, &height, &top, nullptr, nullptr), 0);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(top, 0);
}

// The expected answers alternate true, false, true, starting from a variable set to false, so a
// call that left its output untouched would fail the test.
TEST_F(ComposeTest, LineStartCanDifferOnlyForOneCharacterLines) {
    doc.text = u"aaaaaaaaaa b\r";
    bool may = false;
    ASSERT_EQ(engine.CanLineStartDifferAfterEdit(At(0, 100), 0, &may), 0);
    EXPECT_TRUE(may);
    ASSERT_EQ(engine.CanLineStartDifferAfterEdit(At(0, 100), -1, &may), 0);
    EXPECT_FALSE(may);
    // "b\r" holds two characters; a lone mark holds one.
    doc.text = u"aaaaaaaaaa \r";
    engine.ResetMemberVars();
    // The request starts at CP 11, directly at the mark, after ten letters and the space.
    ASSERT_EQ(engine.CanLineStartDifferAfterEdit(At(11, 100), -1, &may), 0);
    EXPECT_TRUE(may);
}

// ---- Surrogate pairs ----

TEST_F(ComposeTest, SurrogatePairIsOneCharacterToQueriesAndSpreading) {
    // Hit testing right of the middle of a pair gives the CP after both halves.
    doc.text = u"a\U0001F600b\r";
    Compose(0, 400);
    EXPECT_EQ(engine.CharInfo(1).x, 10);
    EXPECT_EQ(engine.CharInfo(3).x, 20);
    // The pair lies from 10 to 20, so 17 is right of its middle. The caret must skip both halves
    // and land on CP 3, never on CP 2 between them.
    int32_t x = 17;
    uint32_t cp = kNoLineCp;
    ASSERT_EQ(engine.GetPointInfo(At(0, 400), &cp, &x, true, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(cp, 3u);
    EXPECT_EQ(x, 20);

    // Distributing never opens a gap between the halves.
    wdSmallPAP pap{};
    pap.jc = 4;
    doc.paragraphs[0] = pap;
    engine.ResetMemberVars();
    Compose(0, 100);
    engine.ApplyJustification(100);
    // The first half carries the pair's full 10 pixels. If spreading treated the halves as two
    // characters, part of the 70 spare pixels would fall between them and this difference would
    // grow.
    EXPECT_EQ(engine.CharInfo(2).x - engine.CharInfo(1).x, 10);
    // A run starting at CP 2 would separate the halves, and neither is a character by itself.
    for (const auto& r : engine.Runs())
        EXPECT_NE(r.startCp, 2u) << "a run starts inside the pair";
}

} // namespace
