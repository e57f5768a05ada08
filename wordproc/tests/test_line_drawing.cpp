// Drawing one line on a canvas of fixed metrics over an in-memory document: selection and find
// marks (runs split and joined again), backgrounds, the underline shapes and strikethrough,
// tab leaders, page-break bars, the auto number's shrinking and a superscript's shared
// underline. Every character is 10 pixels wide at 10 points with ascent 8 and descent 2; the
// line unit is 1 pixel, so drawn bars are easy to predict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/render-engine.h"
#include "wordproc/store/selection.h"

namespace test_line_drawing {

namespace {

using fixedcanvas::Op;

/// A document that also has selections and find results.
class MarkedProvider : public MemoryProvider {
public:
    std::vector<DSelection> selections;
    DVector<pgw_find_result> finds;
    ~MarkedProvider() override { finds.Reset(); }

    ResultCode GetSelection(DomainType domain, uint32_t* count, DSelection** out) override {
        const bool here = domain == kDomainMain && !selections.empty();
        *count = here ? uint32_t(selections.size()) : 0;
        *out = here ? selections.data() : nullptr;
        return 0;
    }
    ResultCode GetMultiFindResults(DVector<pgw_find_result>** out) override {
        *out = &finds;
        return 0;
    }
};

struct Bar {
    int x0, y0, x1, y1;
    bool operator==(const Bar&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bar& b) {
    return os << "[" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << "]";
}

class LineDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(setup.initResult, 0);
        ResolutionMetrics& m = setup.manager->metrics;
        m.lineUnit = 1;
        m.refFontHeight = 10;
        m.markWidth = 3;
        m.twipsPerPixel = 15;
        m.pixelsPerInch = 96;
        m.defaultTabWidth = 48;
        m.spacingDivisor = 1;
        setup.manager->selectionColor = DRGBValue{0, 10, 20, 30};
        setup.manager->altSelectionColor = DRGBValue{0, 200, 200, 0};
        setup.manager->selectedTextColor = DRGBValue{0, 255, 255, 255};
        target = new fixedcanvas::FixedCanvas({}, 400, 100);
        ASSERT_EQ(setup.manager->InitRenderCanvas(target), 0u);
        ASSERT_EQ(engine.Init(&doc, &extender), 0);
        ASSERT_EQ(engine.SetCanvasManager(setup.manager), 0);
    }
    void TearDown() override {
        (void)setup.manager->UnInitRenderCanvas();
        (void)target->ReleaseCanvas();
    }

    /// Draws the line at `cp` into (0, 0, 400, 100) and returns what was drawn.
    std::vector<Op> Draw(uint32_t cp = 0, bool marks = true, int32_t width = 400) {
        target->ops.clear();
        DRect dest{0, 0, 400, 100};
        const DRenderEngine::DrawSettings draw{&dest, 0, 0, marks};
        const DRenderEngine::RenderSettings settings{kDomainMain, cp, doc.ParagraphEnd(cp),
                                                     width,       0,  0};
        EXPECT_EQ(engine.RenderLineOfText(settings, nullptr, nullptr, &draw), 0);
        return target->ops;
    }

    static std::vector<Bar> Fills(const std::vector<Op>& ops) {
        std::vector<Bar> out;
        for (const Op& op : ops)
            if (op.kind == Op::kFill)
                out.push_back({op.x, op.y, op.x2, op.y2});
        return out;
    }
    static std::vector<std::string> Texts(const std::vector<Op>& ops) {
        std::vector<std::string> out;
        for (const Op& op : ops)
            if (op.kind == Op::kText)
                out.push_back(fixedcanvas::Narrow(op.text));
        return out;
    }
    static const Op* TextOp(const std::vector<Op>& ops, const std::string& text) {
        for (const Op& op : ops)
            if (op.kind == Op::kText && fixedcanvas::Narrow(op.text) == text)
                return &op;
        return nullptr;
    }
    static bool Same(const DRGBValue& a, const DRGBValue& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }

    void Format(uint32_t start, uint32_t end, wdSmallCHP chp) {
        doc.formats.push_back({start, end, chp});
    }
    static wdSmallCHP Underlined(uint16_t kul) {
        wdSmallCHP chp{};
        chp.kul = kul;
        return chp;
    }

    fixedcanvas::ManagerSetup setup;
    fixedcanvas::FixedCanvas* target = nullptr;
    MarkedProvider doc;
    LayoutExtender extender;
    DRenderEngine engine;
};

// ---- Selection and find results ----

TEST_F(LineDrawingTest, SelectionSplitsARunAndTheNextDrawingJoinsIt) {
    doc.text = u"abcdef\r";
    doc.selections = {{4, 2}}; // made backwards
    auto ops = Draw();
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"ab", "cd", "ef"}));
    ASSERT_NE(TextOp(ops, "cd"), nullptr);
    EXPECT_TRUE(Same(TextOp(ops, "cd")->colour, setup.manager->selectedTextColor));
    EXPECT_TRUE(Same(TextOp(ops, "ab")->colour, DRGBValue{0, 0, 0, 0}));
    // The selection background covers the whole line height.
    EXPECT_EQ(Fills(ops), (std::vector<Bar>{{20, 0, 40, 10}}));
    EXPECT_EQ(engine.Runs().size(), 4u);

    doc.selections.clear();
    ops = Draw();
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"abcdef"}));
    EXPECT_TRUE(Fills(ops).empty());
    EXPECT_EQ(engine.Runs().size(), 2u) << "the pieces are joined again";

    // With selections switched off the runs are split but not drawn as selected.
    doc.selections = {{0, 3}};
    setup.manager->showSelection = false;
    ops = Draw();
    EXPECT_TRUE(Fills(ops).empty());
    EXPECT_TRUE(Same(TextOp(ops, "abc")->colour, DRGBValue{0, 0, 0, 0}));
}

TEST_F(LineDrawingTest, AMarkNeverCutsASurrogatePair) {
    // U+1F600 is one character of two UTF-16 units at CPs 1 and 2.
    doc.text = u"a\U0001F600b\r";
    struct Case {
        DSelection selection;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {{2, 4}, {u"a", u"\U0001F600b"}}, // starts inside the pair: takes the whole pair
        {{0, 2}, {u"a\U0001F600", u"b"}}, // ends inside the pair: takes the whole pair
        {{1, 3}, {u"a", u"\U0001F600", u"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.start);
        doc.selections = {c.selection};
        std::vector<std::u16string> pieces;
        for (const Op& op : Draw())
            if (op.kind == Op::kText)
                pieces.push_back(op.text);
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST_F(LineDrawingTest, FindResultsOfTheLinesViewAreMarked) {
    doc.text = u"abcdef\r";
    ASSERT_EQ(doc.finds.AddItem(pgw_find_result{pgw_view_mode(0), 1, 2}), 0u);
    ASSERT_EQ(doc.finds.AddItem(pgw_find_result{pgw_view_mode(1), 3, 5}), 0u); // footnotes
    auto ops = Draw();
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"a", "b", "cdef"}));
    EXPECT_EQ(Fills(ops), (std::vector<Bar>{{10, 0, 20, 10}}));
    // Drawing without marks leaves the line whole.
    ops = Draw(0, false);
    EXPECT_EQ(Texts(ops), (std::vector<std::string>{"abcdef"}));
}

TEST_F(LineDrawingTest, BackgroundsOfSpacesMarksHighlightsAndSelections) {
    // 300 twips before the paragraph: 20 pixels of space above the text band.
    wdSmallPAP pap{};
    pap.dyaBefore = 300;
    doc.paragraphs[0] = pap;
    doc.text = u"ab  \r";
    wdSmallCHP shaded{};
    shaded.cvBack = 0x00FFFF00;
    Format(0, 5, shaded);

    struct Case {
        const char* name;
        std::vector<DSelection> selection;
        std::vector<Bar> fills;
        bool alternative;
    } cases[] = {
        // Trailing spaces and the mark get no highlight; the highlight keeps to the text band.
        {"highlight only", {}, {{0, 20, 20, 30}}, false},
        // Selected, they get the background over the whole line height.
        {"all selected", {{0, 5}}, {{0, 0, 20, 30}, {20, 0, 40, 30}, {40, 0, 43, 30}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.selections = c.selection;
        EXPECT_EQ(Fills(Draw()), c.fills);
    }

    // Text highlighted in exactly the selection colour shows the alternative colour.
    doc.formats.clear();
    shaded.cvBack = 0x000A141E;
    Format(0, 5, shaded);
    doc.selections = {{0, 2}};
    engine.ResetMemberVars();
    auto ops = Draw();
    ASSERT_FALSE(Fills(ops).empty());
    for (const Op& op : ops) {
        if (op.kind == Op::kFill) {
            EXPECT_TRUE(Same(op.colour, setup.manager->altSelectionColor));
        }
    }
}

// ---- Underline shapes and strikethrough ----

TEST_F(LineDrawingTest, EveryUnderlineKindDrawsItsShape) {
    // Bars relative to the baseline b (the text's top + 8) and to x = 0 of the line.
    struct Case {
        uint16_t kul;
        const char* name;
        std::vector<Bar> bars;
    } cases[] = {
        {1, "single", {{0, 1, 40, 2}}},
        {6, "thick", {{0, 1, 40, 3}}},
        {3, "double", {{0, 0, 40, 1}, {0, 2, 40, 3}}},
        {4,
         "dotted",
         {{0, 1, 2, 2},
          {4, 1, 6, 2},
          {8, 1, 10, 2},
          {12, 1, 14, 2},
          {16, 1, 18, 2},
          {20, 1, 22, 2},
          {24, 1, 26, 2},
          {28, 1, 30, 2},
          {32, 1, 34, 2},
          {36, 1, 38, 2}}},
        {20,
         "dotted heavy",
         {{0, 1, 2, 3},
          {4, 1, 6, 3},
          {8, 1, 10, 3},
          {12, 1, 14, 3},
          {16, 1, 18, 3},
          {20, 1, 22, 3},
          {24, 1, 26, 3},
          {28, 1, 30, 3},
          {32, 1, 34, 3},
          {36, 1, 38, 3}}},
        {7,
         "dash",
         {{0, 1, 5, 2},
          {7, 1, 12, 2},
          {14, 1, 19, 2},
          {21, 1, 26, 2},
          {28, 1, 33, 2},
          {35, 1, 40, 2}}},
        {23,
         "dash heavy",
         {{0, 1, 5, 3},
          {7, 1, 12, 3},
          {14, 1, 19, 3},
          {21, 1, 26, 3},
          {28, 1, 33, 3},
          {35, 1, 40, 3}}},
        {9,
         "dot dash",
         {{0, 1, 2, 2},
          {4, 1, 9, 2},
          {11, 1, 13, 2},
          {15, 1, 20, 2},
          {22, 1, 24, 2},
          {26, 1, 31, 2},
          {33, 1, 35, 2},
          {37, 1, 40, 2}}},
        {25,
         "dot dash heavy",
         {{0, 1, 2, 3},
          {4, 1, 9, 3},
          {11, 1, 13, 3},
          {15, 1, 20, 3},
          {22, 1, 24, 3},
          {26, 1, 31, 3},
          {33, 1, 35, 3},
          {37, 1, 40, 3}}},
        {10,
         "dot dot dash",
         {{0, 1, 2, 2},
          {4, 1, 6, 2},
          {8, 1, 13, 2},
          {15, 1, 17, 2},
          {19, 1, 21, 2},
          {23, 1, 28, 2},
          {30, 1, 32, 2},
          {34, 1, 36, 2},
          {38, 1, 40, 2}}},
        {26,
         "dot dot dash heavy",
         {{0, 1, 2, 3},
          {4, 1, 6, 3},
          {8, 1, 13, 3},
          {15, 1, 17, 3},
          {19, 1, 21, 3},
          {23, 1, 28, 3},
          {30, 1, 32, 3},
          {34, 1, 36, 3},
          {38, 1, 40, 3}}},
        {39, "long dash", {{0, 1, 8, 2}, {13, 1, 21, 2}, {26, 1, 34, 2}, {39, 1, 40, 2}}},
        {55, "long dash heavy", {{0, 1, 8, 3}, {13, 1, 21, 3}, {26, 1, 34, 3}, {39, 1, 40, 3}}},
    };
    doc.text = u"abcd\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.formats.clear();
        Format(0, 5, Underlined(c.kul));
        engine.ResetMemberVars();
        const auto ops = Draw();
        const Op* text = TextOp(ops, "abcd");
        ASSERT_NE(text, nullptr);
        const int b = text->y + 8;
        std::vector<Bar> bars;
        for (const Bar& f : Fills(ops))
            bars.push_back({f.x0, f.y0 - b, f.x1, f.y1 - b});
        EXPECT_EQ(bars, c.bars);
    }
}

TEST_F(LineDrawingTest, WordsOnlyAndWavesAndStrikethrough) {
    doc.text = u"ab cd\r";
    Format(0, 6, Underlined(2));
    auto ops = Draw();
    int b = TextOp(ops, "ab cd")->y + 8;
    EXPECT_EQ(Fills(ops), (std::vector<Bar>{{0, b + 1, 20, b + 2}, {30, b + 1, 50, b + 2}}))
        << "words only: nothing under the space";

    // The wave climbs 0..2 pixels over x 0..6 and falls back over 7..13, from b + 1.
    doc.formats.clear();
    Format(0, 6, Underlined(11));
    engine.ResetMemberVars();
    ops = Draw();
    std::vector<Bar> lines;
    for (const Op& op : ops)
        if (op.kind == Op::kLine)
            lines.push_back({op.x, op.y - b, op.x2, op.y2 - b});
    EXPECT_EQ(lines, (std::vector<Bar>{{0, 1, 6, 3},
                                       {7, 3, 13, 1},
                                       {14, 1, 20, 3},
                                       {21, 3, 27, 1},
                                       {28, 1, 34, 3},
                                       {35, 3, 41, 1},
                                       {42, 1, 48, 3},
                                       {49, 3, 49, 3}}));
    // Heavy and double waves draw the wave again 1 and 2 pixels lower.
    for (auto [kul, drop] : {std::pair<uint16_t, int>{27, 1}, {43, 2}}) {
        doc.formats.clear();
        Format(0, 6, Underlined(kul));
        engine.ResetMemberVars();
        ops = Draw();
        std::vector<int> firstYs;
        for (const Op& op : ops)
            if (op.kind == Op::kLine && op.x == 0)
                firstYs.push_back(op.y - b);
        EXPECT_EQ(firstYs, (std::vector<int>{1, 1 + drop})) << "kul " << kul;
    }

    // Strikethrough: ascent 8 is above 4 line units, so the bar is one unit below the middle.
    wdSmallCHP strike{};
    strike.flags = ChpFlags::kStrike;
    wdSmallCHP dstrike{};
    dstrike.flags2 = ChpFlags::kDStrike;
    for (auto [chp, bars] :
         {std::pair<wdSmallCHP, std::vector<int>>{strike, {5}}, {dstrike, {4, 6}}}) {
        doc.formats.clear();
        Format(0, 6, chp);
        engine.ResetMemberVars();
        ops = Draw();
        const int top = TextOp(ops, "ab cd")->y;
        std::vector<int> ys;
        for (const Bar& f : Fills(ops)) {
            EXPECT_EQ(f.y1 - f.y0, 1);
            EXPECT_EQ(f.x1, 50);
            ys.push_back(f.y0 - top);
        }
        EXPECT_EQ(ys, bars);
    }
}

TEST_F(LineDrawingTest, PatternsContinueAcrossRunsAndTabLeadersStopShort) {
    // A dotted underline over two runs (the second bold) keeps its phase at the run boundary
    // (x 10): the second run starts inside an "off" stretch.
    doc.text = u"abcd\r";
    Format(0, 1, Underlined(4));
    wdSmallCHP bold = Underlined(4);
    bold.flags = ChpFlags::kBold;
    Format(1, 5, bold);
    auto ops = Draw();
    std::vector<int> starts;
    for (const Bar& f : Fills(ops))
        starts.push_back(f.x0);
    EXPECT_EQ(starts, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36}));

    // A tab to a stop at 100 pixels with a dotted leader: dots from 12 to 98 (2 short of both
    // ends of the tab's space, which runs from 10 to 100), 2 pixels higher than an underline.
    doc.formats.clear();
    doc.text = u"a\tb\r";
    wdSmallPAP pap{};
    pap.itbdMac = 1;
    pap.rgdxaTab[0] = 1500;
    pap.rgtbd[0] = int8_t(0 | (1 << 3)); // left stop, dotted leader
    doc.paragraphs[0] = pap;
    engine.ResetMemberVars();
    ops = Draw();
    const auto fills = Fills(ops);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.front().x0, 12);
    EXPECT_EQ(fills.back().x1, 98);
    const int b = TextOp(ops, "a")->y + 8;
    EXPECT_EQ(fills.front().y0, b - 2 + 1);
}

TEST_F(LineDrawingTest, SuperscriptSharesTheUnderlineOfItsNeighbour) {
    doc.text = u"abc\r";
    wdSmallCHP super = Underlined(1);
    super.issIco = 1;
    struct Case {
        const char* name;
        uint16_t neighbourUnderline;
        bool shared;
    } cases[] = {{"underlined neighbour", 1, true}, {"plain neighbour", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.formats = {{0, 2, Underlined(c.neighbourUnderline)}, {2, 4, super}};
        engine.ResetMemberVars();
        const auto ops = Draw();
        const Op* normal = TextOp(ops, "ab");
        const Op* raised = TextOp(ops, "c");
        ASSERT_TRUE(normal && raised);
        const int baseline = normal->y + 8;
        const auto fills = Fills(ops);
        ASSERT_FALSE(fills.empty());
        const Bar& last = fills.back();
        EXPECT_EQ(last.x0, 20);
        if (c.shared) {
            EXPECT_EQ(last.y0, baseline + 1);
        } else {
            EXPECT_LT(last.y0, baseline + 1);
        }
    }
}

// ---- Page-break bars ----

TEST_F(LineDrawingTest, PageBreakBars) {
    // A line holding only a page break: a black bar (refFontHeight - unit) / 2 = 4 pixels down,
    // across the whole line, and nothing else.
    doc.text = u"\fab\r";
    auto ops = Draw(0);
    EXPECT_TRUE(Texts(ops).empty());
    ASSERT_EQ(Fills(ops), (std::vector<Bar>{{0, 4, 400, 5}}));
    EXPECT_TRUE(Same(ops.back().colour, DRGBValue{0, 0, 0, 0}));

    // A paragraph with page break before: the bar sits in the extra space above the text.
    doc.text = u"ab\r";
    wdSmallPAP pap{};
    pap.fPageBreakBefore = 1;
    doc.paragraphs[0] = pap;
    engine.ResetMemberVars();
    ops = Draw(0);
    EXPECT_EQ(Fills(ops), (std::vector<Bar>{{0, 4, 400, 5}}));
    ASSERT_NE(TextOp(ops, "ab"), nullptr);
    EXPECT_EQ(TextOp(ops, "ab")->y, 10) << "the text below the page-break space";
}

// ---- Auto number ----

TEST_F(LineDrawingTest, AutoNumberIsCondensedThenMadeSmallerButNotBelowTheLeast) {
    doc.text = u"ab\r";
    wdSmallPAP pap{};
    pap.ilfo = 1;
    doc.paragraphs[0] = pap;
    // Room for "99" (20 pixels); the number is 50 pixels wide at 10 points.
    doc.numbers[0] = MemoryProvider::AutoNumber{u"12345", 0, 2, 0, u""};
    struct Case {
        int32_t least;
        unsigned size;
    } cases[] = {{6, 6}, {1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.least);
        setup.manager->minNumberFontSize = c.least;
        engine.ResetMemberVars();
        const auto ops = Draw();
        const Op* number = TextOp(ops, "12345");
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->size, c.size);
        EXPECT_FLOAT_EQ(engine.NumberFormat().hScale, 0.5f);
        EXPECT_EQ(engine.NumberFormat().pointSize, c.size);
    }
}

TEST_F(LineDrawingTest, ClipIsRestoredAndDrawingNeedsARenderCanvas) {
    doc.text = u"ab\r";
    DRect before{1, 2, 300, 40};
    ASSERT_EQ(target->SetClipRect(&before), 0u);
    Draw();
    EXPECT_EQ(target->clip.x, 1);
    EXPECT_EQ(target->clip.width, 300);
    EXPECT_EQ(target->clip.height, 40);

    ASSERT_EQ(setup.manager->UnInitRenderCanvas(), 0u);
    DRect dest{0, 0, 400, 100};
    const DRenderEngine::DrawSettings draw{&dest, 0, 0, true};
    const DRenderEngine::RenderSettings settings{kDomainMain, 0, 3, 400, 0, 0};
    EXPECT_NE(engine.RenderLineOfText(settings, nullptr, nullptr, &draw), 0);
    ASSERT_EQ(setup.manager->InitRenderCanvas(target), 0u);
}

} // namespace

} // namespace test_line_drawing
