// What the screen is told after an edit or a selection change: the exact shift and redraw
// commands per kind of edit, and the view's sending, merging and cutting of them.
#include <gtest/gtest.h>

#include <functional>

#include "update-commands-fixture.h"

namespace test_update_commands {

namespace {

using namespace updatetest;

// Ten characters a line, ten pixels a line:
//   [0,10) "aaaa bbbb "  y 0     [18,28) "eeee ffff "  y 30
//   [10,15) "cccc\r"     y 10    [28,38) "gggg hhhh\r" y 40
//   [15,18) "dd\r"       y 20    [38,41) "ii\r"        y 50    height 60
void PlainText(EditingProvider& doc) {
    doc.Text(u"aaaa bbbb cccc\rdd\reeee ffff gggg hhhh\rii\r");
}

// The same with a two-cell row after "dd": the row is [18,35) at y 30, 54 pixels high; the
// paragraphs after it start at y 84; height 114.
void WithTable(EditingProvider& doc) {
    doc.Text(u"aaaa bbbb cccc\rdd\r");
    doc.Row(1, {u"c1", u"c2 long text"}, {0, 500, 1000});
    doc.Text(u"eeee ffff gggg hhhh\rii\r");
}

struct EditCase {
    const char* name;
    std::function<void(EditingProvider&)> document;
    std::function<ResultCode(EditingProvider&)> edit;
    std::vector<Command> expected;
};

TEST(UpdateCommands, EachKindOfEditGivesItsShiftAndRedraw) {
    const EditCase cases[] = {
        {"a letter that keeps the line count",
         PlainText,
         [](EditingProvider& d) { return d.Insert(16, u"x"); },
         {Redraw({0, 20, 100, 10})}},
        {"a word that wraps its paragraph onto one more line",
         PlainText,
         [](EditingProvider& d) { return d.Insert(14, u" zzzzzz"); },
         {Shift(10, {0, 20, 100, 40}), Redraw({0, 10, 100, 20})}},
        {"a deletion removing a whole line",
         PlainText,
         [](EditingProvider& d) { return d.Delete(18, 28); },
         {Shift(-10, {0, 50, 100, 10}), Redraw({0, 30, 100, 10})}},
        {"a deletion joining three paragraphs into one",
         PlainText,
         [](EditingProvider& d) { return d.Delete(12, 20); },
         {Shift(-20, {0, 50, 100, 10}), Redraw({0, 10, 100, 20})}},
        {"a paragraph split in two of one line each",
         PlainText,
         [](EditingProvider& d) { return d.Insert(5, u"\r"); },
         {Redraw({0, 0, 100, 20})}},
        {"a change that may renumber what follows",
         PlainText,
         [](EditingProvider& d) {
             return d.Insert(16, u"x", {0, 0, 1});
         },
         {Redraw({0, 20, 100, 40})}},
        {"several changes in one message relay only the edited paragraphs",
         PlainText,
         [](EditingProvider& d) {
             return d.ApplyEdits(kDomainMain, {{1, 2, u"x"}, {19, 20, u"y"}}, {});
         },
         {Redraw({0, 0, 100, 50})}},
        {"a change in a story that is not shown",
         PlainText,
         [](EditingProvider& d) {
             return d.ApplyEdits(kDomainFootnotes, {{0, 0, u"x"}}, {});
         },
         {}},
        {"a change in the headers",
         PlainText,
         [](EditingProvider& d) {
             return d.ApplyEdits(kDomainHeaders, {{0, 0, u"x"}}, {});
         },
         {}},
        {"a formatting change is relaid block by block",
         PlainText,
         [](EditingProvider& d) {
             wdSmallCHP bold{};
             bold.flags = ChpFlags::kBold;
             return d.FormatCharacters(16, 17, bold);
         },
         {Redraw({0, 20, 100, 10})}},
        {"a letter in a cell redraws from the row down",
         WithTable,
         [](EditingProvider& d) { return d.Insert(19, u"x"); },
         {Redraw({0, 30, 100, 84})}},
        {"a deletion over a paragraph and a row is relaid block by block",
         WithTable,
         [](EditingProvider& d) { return d.Delete(16, 37); },
         {Shift(-64, {0, 104, 100, 10}), Redraw({0, 20, 100, 20})}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        c.document(f.doc);
        f.Open(f.doc.text);
        ASSERT_NE(f.AddPagination(), nullptr);
        f.Clear();
        ASSERT_EQ(c.edit(f.doc), 0u);
        EXPECT_EQ(f.Commands(), c.expected);
        // Every edit reaches the screen once, also with nothing to say.
        EXPECT_EQ(f.lists.size(), 1u);
        // What was relaid is what a fresh layout of the edited text gives.
        ASSERT_NE(f.AddPagination(100, 100, 768, 1, false), nullptr);
        EXPECT_EQ(f.Lines(0), f.Lines(1));
        EXPECT_EQ(f.Height(0), f.Height(1));
    }
}

TEST(UpdateCommands, SelectionChangeRedrawsOldAndNewWithFlagZero) {
    ViewFixture f;
    PlainText(f.doc);
    f.Open(f.doc.text);
    ASSERT_NE(f.AddPagination(), nullptr);
    struct Step {
        uint32_t start, end;
        std::vector<Command> expected;
        std::vector<bool> carets;
    };
    const Step steps[] = {
        // From the caret at 0: the caret leaves, the new range on line 0 is drawn.
        {2, 5, {Redraw({20, 0, 30, 10}, 0)}, {false}},
        // Old [2, 5) on line 0 and new [12, 22) down to line 3: both, as one rectangle.
        {12, 22, {Redraw({0, 0, 100, 40}, 0)}, {}},
        // Back to a caret inside the old range: the old range goes, the caret arrives.
        {13, 13, {Redraw({0, 10, 100, 30}, 0)}, {true}},
        // A caret moving sends no redraw, only its arrival.
        {30, 30, {}, {true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.start);
        f.Clear();
        ASSERT_EQ(f.doc.Select(step.start, step.end, kSelectionByPointer), 0u);
        EXPECT_EQ(f.Commands(), step.expected);
        EXPECT_EQ(f.carets, step.carets);
    }
}

TEST(UpdateCommands, SelectionChangeInAViewAPaginationDoesNotShowIsNoFailure) {
    ViewFixture f;
    PlainText(f.doc);
    f.Open(f.doc.text);
    ASSERT_NE(f.AddPagination(100, 100, 768, 2), nullptr); // the footnotes only
    ASSERT_NE(f.AddPagination(), nullptr);
    f.Clear();
    ASSERT_EQ(f.doc.Select(2, 5), 0u);
    EXPECT_TRUE(f.Commands(0).empty());
    EXPECT_EQ(f.Commands(1), (std::vector<Command>{Redraw({20, 0, 30, 10}, 0)}));
}

TEST(UpdateCommands, SelectionChangeWithoutScreenCallbacksLeavesNothingBehind) {
    ViewFixture f;
    PlainText(f.doc);
    f.Open(f.doc.text, false, false, false);
    ASSERT_NE(f.AddPagination(), nullptr);
    ASSERT_EQ(f.doc.Select(2, 25), 0u);
    // Registered now, the command callback hears the next change: nothing is left over from
    // the selection change.
    f.Open(f.doc.text);
    ASSERT_EQ(f.doc.ApplyEdits(kDomainFootnotes, {{0, 0, u"x"}}, {}), 0u);
    ASSERT_EQ(f.lists.size(), 1u);
    EXPECT_TRUE(f.lists[0].commands.empty());
}

TEST(UpdateCommands, RedrawCallbackGetsOneRectanglePerViewCutToTheViewHeight) {
    ViewFixture f;
    PlainText(f.doc);
    f.Open(f.doc.text, false, true);
    ASSERT_NE(f.AddPagination(), nullptr);
    f.Clear();
    // The deletion shifts [50, 60) up by 10 and redraws [30, 40): the shift's before-and-after
    // band [40, 60) joins the redraw, and the whole is cut at the new height, 50.
    ASSERT_EQ(f.doc.Delete(18, 28), 0u);
    ASSERT_EQ(f.rects.size(), 1u);
    EXPECT_EQ(f.rects[0].view, 0);
    EXPECT_TRUE(f.rects[0].rect == (ost_rect{0, 30, 100, 20}));
    EXPECT_EQ(f.Height(), 50);
}

TEST(UpdateCommands, EveryClaimedPaginationHearsOfEveryChange) {
    ViewFixture f;
    PlainText(f.doc);
    f.Open(f.doc.text);
    ASSERT_NE(f.AddPagination(), nullptr);
    ASSERT_NE(f.AddPagination(200, 200, 768, 1, false), nullptr); // not claimed
    ASSERT_NE(f.AddPagination(60, 60), nullptr);
    f.Clear();
    ASSERT_EQ(f.doc.ApplyEdits(kDomainFootnotes, {{0, 0, u"x"}}, {}), 0u);
    ASSERT_EQ(f.lists.size(), 2u) << "also with no commands, and only the claimed ones";
    EXPECT_EQ(f.lists[0].id, f.paginations[0]->handle);
    EXPECT_EQ(f.lists[1].id, f.paginations[2]->handle);
    EXPECT_TRUE(f.lists[0].commands.empty());
    EXPECT_TRUE(f.rects.empty());

    // An edit: each claimed pagination gets its own commands; the unclaimed one's list is
    // emptied with the others, so it has nothing stale when it is claimed.
    f.Clear();
    ASSERT_EQ(f.doc.Insert(16, u"x"), 0u);
    ASSERT_EQ(f.lists.size(), 2u);
    EXPECT_EQ(f.Commands(0), (std::vector<Command>{Redraw({0, 20, 100, 10})}));
    EXPECT_FALSE(f.Commands(2).empty());
    ASSERT_EQ(f.view.SetPaginationId(f.paginations[1]->pagination, f.paginations[1]->handle), 0u);
    f.Clear();
    ASSERT_EQ(f.doc.ApplyEdits(kDomainFootnotes, {{0, 0, u"x"}}, {}), 0u);
    ASSERT_EQ(f.lists.size(), 3u);
    EXPECT_TRUE(f.Commands(1).empty());
}

TEST(UpdateCommands, BroadcastingOffAndOnMergesEachViewIntoOneShiftAndOneRedraw) {
    // The same three edits, once sent one by one and once piled up and merged.
    const auto edits = [](EditingProvider& d) {
        EXPECT_EQ(d.Insert(14, u" zzzzzz"), 0u);
        EXPECT_EQ(d.Insert(0, u"yyyyyyyyyy "), 0u);
        EXPECT_EQ(d.Delete(36, 46), 0u);
    };
    ViewFixture one;
    PlainText(one.doc);
    one.Open(one.doc.text);
    ASSERT_NE(one.AddPagination(), nullptr);
    one.Clear();
    edits(one.doc);
    int32_t distance = 0, top = INT32_MAX, shifts = 0;
    for (const Command& c : one.Commands()) {
        if (c.type == kPgwUpdateShift) {
            distance += c.param;
            ++shifts;
        } else {
            top = std::min(top, c.rect.y);
        }
    }
    ASSERT_GE(shifts, 2);

    ViewFixture merged;
    PlainText(merged.doc);
    merged.Open(merged.doc.text);
    ASSERT_NE(merged.AddPagination(), nullptr);
    merged.Clear();
    ASSERT_EQ(merged.view.SetBroadcastChanges(false), 0u);
    edits(merged.doc);
    EXPECT_TRUE(merged.lists.empty()) << "nothing goes out while broadcasting is off";
    EXPECT_TRUE(merged.rects.empty());
    ASSERT_EQ(merged.view.SetBroadcastChanges(true), 0u);
    const int32_t height = merged.Height();
    EXPECT_EQ(height, one.Height());
    EXPECT_EQ(merged.Commands(),
              (std::vector<Command>{Shift(distance, {0, height - distance, 100, 0}),
                                    Redraw({0, top, 100, height - top})}));
    ASSERT_EQ(merged.rects.size(), 1u);
    EXPECT_EQ(merged.rects[0].rect.y, top);
    EXPECT_EQ(merged.rects[0].rect.y + merged.rects[0].rect.height, height)
        << "the redraw reaches the view's bottom and no further";

    // Turned on again while on: nothing more is sent.
    merged.Clear();
    ASSERT_EQ(merged.view.SetBroadcastChanges(true), 0u);
    EXPECT_TRUE(merged.lists.empty());
}

TEST(UpdateCommands, EditsDuringTheFirstLayoutEndInAFreshLayout) {
    struct Case {
        const char* name;
        std::function<ResultCode(EditingProvider&, uint32_t frontier)> edit;
        /// What was already laid out and drawn must be drawn again.
        bool redraws;
    };
    const Case cases[] = {
        {"before where the layout stands",
         [](EditingProvider& d, uint32_t) { return d.Insert(3, u"xxxxxxxxxxxxx "); }, true},
        {"where the layout has not been",
         [](EditingProvider& d, uint32_t) { return d.Insert(uint32_t(d.Size()) - 3, u"yy"); },
         false},
        {"across where the layout stands",
         [](EditingProvider& d, uint32_t frontier) { return d.Delete(frontier - 4, frontier + 4); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        for (int i = 0; i < 12; ++i)
            f.doc.Text(u"pppp qqqq rrrr\r");
        f.Open(f.doc.text);
        DPagination* p = f.AddPagination(100, 100, 768, 1, true, 30, 0, 72, 2);
        ASSERT_NE(p, nullptr);
        const uint32_t frontier = p->GetCurrentCp();
        ASSERT_GT(frontier, 20u);
        ASSERT_LT(frontier, f.doc.Size() - 20);
        f.Clear();
        ASSERT_EQ(c.edit(f.doc, frontier), 0u);
        bool redraw = false;
        for (const Command& command : f.Commands())
            redraw = redraw || command.type == kPgwUpdateRedraw;
        EXPECT_EQ(redraw, c.redraws);
        ResultCode rc = 0;
        for (int i = 0; i < 1000 && rc == 0; ++i)
            rc = p->PaginateNextChunk(nullptr);
        ASSERT_EQ(rc, kErrPgwPaginationComplete);
        ASSERT_NE(f.AddPagination(100, 100, 768, 1, false), nullptr);
        EXPECT_EQ(f.Lines(0), f.Lines(1));
        EXPECT_EQ(f.Height(0), f.Height(1));
    }
}

TEST(UpdateCommands, ChangesOfAnotherStoryAreUnitedOnlyWhenTheyAbutOrTheMainTextIsUnchanged) {
    // Two footnote edits that do not abut: [3, 3) gains a word that wraps onto a new line,
    // [36, 37) loses a letter of the last paragraph. With a main-text edit in the same message
    // they reach the pagination one by one, the second moved by the first's delta (else the
    // lines between 36 and 43 would be shifted); without, as one.
    const std::vector<EditingProvider::Edit> footnoteEdits = {{3, 3, u" zzzzzz"}, {36, 37, u""}};
    for (bool withMain : {true, false}) {
        SCOPED_TRACE(withMain ? "with a main-text edit" : "footnotes only");
        ViewFixture f;
        PlainText(f.doc);
        f.doc.footnotes = u"ffff gggg\rjj\rkkkk llll mmmm nnnn\rpp qq\r";
        f.Open(f.doc.text);
        ASSERT_NE(f.AddPagination(100, 100, 768, 3), nullptr);
        f.Clear();
        auto* message = new DDataChangeMessage();
        int64_t shift = 0;
        for (const EditingProvider::Edit& e : footnoteEdits) {
            DataChange* change = nullptr;
            ASSERT_EQ(message->AddDataChangeForDomain(kDomainFootnotes, &change), 0u);
            change->preStart = e.start;
            change->preEnd = e.end;
            change->postStart = uint32_t(e.start + shift);
            change->postEnd = uint32_t(e.start + shift + e.text.size());
            change->delta = int32_t(e.text.size()) - int32_t(e.end - e.start);
            shift += change->delta;
        }
        if (withMain) {
            DataChange* change = nullptr;
            ASSERT_EQ(message->AddDataChangeForDomain(kDomainMain, &change), 0u);
            change->preStart = change->preEnd = change->postStart = 16;
            change->postEnd = 17;
            change->delta = 1;
            f.doc.ReplaceText(16, 16, u"x");
        }
        {
            // The story's text changes as the records say, then the model reports it.
            const DSelection kept = f.doc.selection;
            f.doc.SwapStories();
            for (auto it = footnoteEdits.rbegin(); it != footnoteEdits.rend(); ++it)
                f.doc.ReplaceText(it->start, it->end, it->text);
            f.doc.SwapStories();
            f.doc.selection = kept;
        }
        ASSERT_EQ(f.doc.Broadcast(WordChannel::kDataChange, message), 0u);
        message->Release();
        int redraws = 0;
        for (const Command& c : f.Commands())
            if (c.view == kPgwViewFootnotes && c.type == kPgwUpdateRedraw)
                ++redraws;
        EXPECT_EQ(redraws, withMain ? 2 : 1);
        ASSERT_NE(f.AddPagination(100, 100, 768, 3, false), nullptr);
        EXPECT_EQ(f.Lines(0, kPgwViewFootnotes), f.Lines(1, kPgwViewFootnotes));
        EXPECT_EQ(f.Lines(0), f.Lines(1));
        EXPECT_EQ(f.Height(0, kPgwViewFootnotes), f.Height(1, kPgwViewFootnotes));
    }
}

} // namespace

} // namespace test_update_commands
