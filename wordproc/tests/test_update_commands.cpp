// What the screen is told after an edit or a selection change: the exact shift and redraw
// commands per kind of edit, and the view's sending, merging and cutting of them.
#include <gtest/gtest.h>

#include <functional>

#include "update-commands-fixture.h"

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
        {"a letter that keeps the line count", PlainText,
         [](EditingProvider& d) { return d.Insert(16, u"x"); },
         {Redraw({0, 20, 100, 10})}},
        {"a word that wraps its paragraph onto one more line", PlainText,
         [](EditingProvider& d) { return d.Insert(14, u" zzzzzz"); },
         {Shift(10, {0, 20, 100, 40}), Redraw({0, 10, 100, 20})}},
        {"a deletion removing a whole line", PlainText,
         [](EditingProvider& d) { return d.Delete(18, 28); },
         {Shift(-10, {0, 50, 100, 10}), Redraw({0, 30, 100, 10})}},
        {"a deletion joining three paragraphs into one", PlainText,
         [](EditingProvider& d) { return d.Delete(12, 20); },
         {Shift(-20, {0, 50, 100, 10}), Redraw({0, 10, 100, 20})}},
        {"a paragraph split in two of one line each", PlainText,
         [](EditingProvider& d) { return d.Insert(5, u"\r"); },
         {Redraw({0, 0, 100, 20})}},
        {"a change that may renumber what follows", PlainText,
         [](EditingProvider& d) { return d.Insert(16, u"x", {0, 0, 1}); },
         {Redraw({0, 20, 100, 40})}},
        {"several changes in one message relay only the edited paragraphs", PlainText,
         [](EditingProvider& d) {
             return d.ApplyEdits(kDomainMain, {{1, 2, u"x"}, {19, 20, u"y"}}, {});
         },
         {Redraw({0, 0, 100, 50})}},
        {"a change in a story that is not shown", PlainText,
         [](EditingProvider& d) { return d.ApplyEdits(kDomainFootnotes, {{0, 0, u"x"}}, {}); },
         {}},
        {"a change in the headers", PlainText,
         [](EditingProvider& d) { return d.ApplyEdits(kDomainHeaders, {{0, 0, u"x"}}, {}); },
         {}},
        {"a formatting change is relaid block by block", PlainText,
         [](EditingProvider& d) {
             wdSmallCHP bold{};
             bold.flags = ChpFlags::kBold;
             return d.FormatCharacters(16, 17, bold);
         },
         {Redraw({0, 20, 100, 10})}},
        {"a letter in a cell redraws from the row down", WithTable,
         [](EditingProvider& d) { return d.Insert(19, u"x"); },
         {Redraw({0, 30, 100, 84})}},
        {"a deletion over a paragraph and a row is relaid block by block", WithTable,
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

} // namespace
