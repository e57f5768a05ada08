// The visible word and paragraph around a position, cut to their block, their text box and
// their story, over a model whose ranges the test sets.
#include <gtest/gtest.h>

#include "fake-model.h"
#include "wordproc/layout/engine-helpers.h"

namespace test_visible_bounds {

namespace {

// A span of text positions whose end is exclusive: the word {10, 15} covers positions 10 to 14. An
// empty initializer gives {0, 0}.
struct Range {
    uint32_t start, end;
};

// Answers the range queries from fixed ranges (and the fake's result table).
class RangeModel : public FakeModel {
public:
    // kNoBound on both sides stands for a block that sets no limits, so a test that leaves this
    // alone gets no cut from the block. The other ranges start out empty and must be set where a
    // test relies on them.
    Range block{kNoBound, kNoBound};
    Range word{0, 0};
    Range paragraph{0, 0};
    Range textbox{0, 0};
    Range story{0, 0};

    // The domain and position arguments are ignored here and in the other overrides, so the answer
    // depends only on the range the test stored.
    ResultCode GetDataRange(DomainType, uint32_t, uint32_t, uint32_t* start, uint32_t* end,
                            DDataType* type) override {
        // The limits come in unset; the block replaces them.
        EXPECT_EQ(*start, kNoBound);
        EXPECT_EQ(*end, kNoBound);
        return Fill("GetDataRange", block, start, end, type);
    }
    ResultCode GetVisibleWordBounds(DomainType, uint32_t, bool, uint32_t* start,
                                    uint32_t* end) override {
        return Fill("GetVisibleWordBounds", word, start, end);
    }
    ResultCode GetVisibleParagraphBounds(DomainType, uint32_t, uint32_t* start,
                                         uint32_t* end) override {
        return Fill("GetVisibleParagraphBounds", paragraph, start, end);
    }
    ResultCode GetTextboxRangeByOffset(DomainType, uint32_t, uint32_t* start,
                                       uint32_t* end) override {
        return Fill("GetTextboxRangeByOffset", textbox, start, end);
    }
    ResultCode GetDomainRange(DomainType, uint32_t* start, uint32_t* end) override {
        return Fill("GetDomainRange", story, start, end);
    }

private:
    // Shared by all the overrides. The outputs are written only on success, so after a failure the
    // caller still holds whatever it passed in.
    ResultCode Fill(const char* name, const Range& r, uint32_t* start, uint32_t* end,
                    DDataType* type = nullptr) {
        // The fake's own bookkeeping: the call is logged and its set result taken.
        calls.push_back(name);
        // A call with no entry in the table succeeds; tests list only the calls that should fail.
        const auto it = results.find(name);
        const ResultCode rc = it == results.end() ? 0 : it->second;
        if (rc == 0) {
            *start = r.start;
            *end = r.end;
            // Only GetDataRange passes a type pointer.
            if (type)
                *type = dtText;
        }
        return rc;
    }
};

TEST(VisibleBounds, WordIsCutToItsBlockAndTextBox) {
    struct Case {
        const char* name;
        DomainType domain;
        Range block, word, textbox;
        Range want;
    };
    // The larger start and the smaller end win: word {10, 25} in block {12, 20} gives {12, 20}. In
    // the text box case the block {0, 100} leaves {40, 70} whole and the box {45, 60} then cuts
    // both ends.
    for (const Case& c : {
             Case{"inside its block", kDomainMain, {0, 50}, {10, 15}, {}, {10, 15}},
             Case{"past a cell's end", kDomainMain, {12, 20}, {10, 25}, {}, {12, 20}},
             Case{"block without limits", kDomainMain, {kNoBound, kNoBound}, {3, 9}, {}, {3, 9}},
             Case{"text box story", kDomainTextBoxes, {0, 100}, {40, 70}, {45, 60}, {45, 60}},
         }) {
        SCOPED_TRACE(c.name);
        RangeModel model;
        model.block = c.block;
        model.word = c.word;
        model.textbox = c.textbox;
        uint32_t start = 99, end = 99;
        ASSERT_EQ(GetRestrictedVisibleWordBounds(&model, c.domain, 0, 12, false, &start, &end), 0u);
        EXPECT_EQ(start, c.want.start);
        EXPECT_EQ(end, c.want.end);
        // The text box may be asked for only in the text box story; elsewhere its range here is
        // the empty {0, 0}.
        EXPECT_EQ(model.Called("GetTextboxRangeByOffset"), c.domain == kDomainTextBoxes);
    }
}

TEST(VisibleBounds, FailuresAndTheTextBoxEnd) {
    RangeModel model;
    // A failing block query ends the call with its own code, before the word is looked up.
    model.results["GetDataRange"] = 0x07370906;
    uint32_t start = 99, end = 99;
    EXPECT_EQ(GetRestrictedVisibleWordBounds(&model, kDomainMain, 0, 5, false, &start, &end),
              0x07370906u);
    EXPECT_EQ(start, 0u) << "the outputs are cleared first";
    EXPECT_EQ(end, 0u);
    EXPECT_FALSE(model.Called("GetVisibleWordBounds"));

    // A position at a text box's end stands for the character after it.
    model.textbox = {30, 40};
    ASSERT_EQ(GetAdjustedTextboxRange(&model, kDomainTextBoxes, 40, &start, &end), 0u);
    EXPECT_EQ(start, 40u);
    EXPECT_EQ(end, 41u);
    ASSERT_EQ(GetAdjustedTextboxRange(&model, kDomainTextBoxes, 35, &start, &end), 0u);
    EXPECT_EQ(start, 30u);
    EXPECT_EQ(end, 40u);
}

TEST(VisibleBounds, ParagraphIsCutToBlockThenStoryOrTextBox) {
    RangeModel model;
    model.block = {5, 80};
    model.paragraph = {0, 100};
    model.story = {0, 60};
    uint32_t start = 0, end = 0;
    // Paragraph {0, 100} becomes {5, 80} by the block, then {5, 60} by the story.
    ASSERT_EQ(GetRestrictedVisibleParagraphBounds(&model, kDomainFootnotes, 0, 10, &start, &end),
              0u);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(end, 60u);

    model.textbox = {20, 30};
    // The block and paragraph are still those set above, so {5, 80} is cut to the box {20, 30}.
    ASSERT_EQ(GetRestrictedVisibleParagraphBounds(&model, kDomainTextBoxes, 0, 25, &start, &end),
              0u);
    EXPECT_EQ(start, 20u);
    EXPECT_EQ(end, 30u);

    // When the paragraph cannot be found the story is still read, and its answer returned.
    RangeModel failing;
    failing.results["GetVisibleParagraphBounds"] = 0x07370906;
    failing.story = {0, 60};
    EXPECT_EQ(GetRestrictedVisibleParagraphBounds(&failing, kDomainMain, 0, 10, &start, &end), 0u);
    EXPECT_TRUE(failing.Called("GetDomainRange"));
    // With both queries failing, the two codes differ, which shows that the story's is the one
    // returned.
    failing.results["GetDomainRange"] = 0x07370004;
    EXPECT_EQ(GetRestrictedVisibleParagraphBounds(&failing, kDomainMain, 0, 10, &start, &end),
              0x07370004u);
}

} // namespace

} // namespace test_visible_bounds
