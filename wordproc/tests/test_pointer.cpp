// Pointer input through the view on laid-out fixtures: presses by character, word and paragraph
// (cut to their cell), edit modes that select by character and take revisions whole, drags by
// units, cells and rows, backward drags, the press held on a table-of-contents entry, and the
// read-only queries: click information, click regions, the caret's location, select-all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "navigation-fixture.h"
#include "table-layout-fixture.h"
#include "wordproc/layout/app-state.h"

namespace test_pointer {

using Nav = navigation::Setup;

namespace {

// Sends one press to the main view and returns the selection it leaves. It also requires the press
// to report a change. The checks are EXPECT because ASSERT does not compile in a function that
// returns a value, so a failed press still goes on to the caller's own checks.
DSelection Press(Nav& s, DPoint at, uint32_t clicks, uint32_t modifiers = 0) {
    bool changed = false;
    EXPECT_EQ(s.view.MouseDown(&s.pagination, kPgwViewMain, 0, clicks, modifiers, at, &changed),
              kResultOk);
    EXPECT_TRUE(changed);
    return s.Sel();
}
// Continues the press already under way; the view keeps its anchor and unit, so no click count is
// passed. Whether the selection changed is not checked, since a move may rightly leave it alone,
// as the 5-pixel case on the contents entry does.
DSelection Drag(Nav& s, DPoint to) {
    bool changed = false;
    EXPECT_EQ(s.view.MouseMove(&s.pagination, to, &changed), kResultOk);
    return s.Sel();
}
// Ends the press. The tests call this before pressing again, so that an anchor or a pending press
// does not reach into the next case.
DSelection Release(Nav& s, DPoint at) {
    bool changed = false;
    EXPECT_EQ(s.view.MouseUp(&s.pagination, at, &changed), kResultOk);
    return s.Sel();
}

// Copies the zero-terminated address unit by unit, because uint16_t and char16_t are distinct
// types. A null address gives an empty string. The memory is not freed here; that stays with the
// caller.
std::u16string Url(const pgw_click_info& info) {
    std::u16string out;
    for (const uint16_t* p = info.link.url; p && *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

} // namespace

TEST(Pointer, PressesSelectByUnitCutToTheCell) {
    Nav s;
    s.doc.Text(u"alpha beta gamma\rsecond paragraph\r");
    tablelayout::PlainTable(s.doc, tablelayout::TwipsPerPixel(navigation::Settings()));
    ASSERT_EQ(s.LayOut(), kResultOk);
    // With beta at 6, the double press expects 6 to 11, up to the start of gamma, and the triple
    // press 0 to 17, which takes in the closing return.
    const uint32_t beta = s.Find(u"beta"), b1 = s.Find(u"b1"), c1 = s.Find(u"c1 one");
    // The ranges are half-open. In the cells, b1 + 2 stops right after the two letters, before the
    // mark that ends the cell, while c1 + 7 goes one past the six characters of "c1 one" and so
    // includes the closing mark.
    struct Case {
        const char* name;
        DAppState::AppEditMode mode;
        uint32_t at;
        uint32_t clicks;
        DSelection expected;
    } cases[] = {
        {"single press: a caret", DAppState::kEditing, beta + 2, 1, {beta + 2, beta + 2}},
        {"double press: the word and its space",
         DAppState::kEditing,
         beta + 2,
         2,
         {beta, beta + 5}},
        {"triple press: the paragraph", DAppState::kEditing, beta + 2, 3, {0, beta + 11}},
        {"double press in a cell: the word cut to the cell",
         DAppState::kEditing,
         b1,
         2,
         {b1, b1 + 2}},
        {"triple press in a cell: its paragraph", DAppState::kEditing, c1 + 4, 3, {c1, c1 + 7}},
        {"mode 0 selects by character",
         DAppState::kSelectByCharacter,
         beta + 2,
         2,
         {beta + 2, beta + 2}},
        {"mode 4 selects by character", DAppState::kLocked, beta + 2, 3, {beta + 2, beta + 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all cases and the mode stays set between them, so each case sets its
        // own.
        s.extender.appState.SetAppEditMode(c.mode);
        const DSelection got = Press(s, s.Inside(c.at), c.clicks);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.end, c.expected.end);
        // The document records the source of each selection it is given; SelectAll, tested at the
        // end, must leave a different one.
        EXPECT_EQ(s.doc.sets.back().second, kSelectionByPointer);
        Release(s, s.Inside(c.at));
    }
}

TEST(Pointer, LockedRangesAndRevisionsAreTakenWhole) {
    Nav s;
    s.doc.Text(u"plain [locked] text and an inserted run here\r");
    // These come to 6 and 27, so the locked range is 6 to 14 and the revision 27 to 35, both with
    // the end excluded.
    const uint32_t lock = s.Find(u"[locked]"), ins = s.Find(u"inserted");
    s.doc.locked.push_back({lock, lock + 8});
    s.doc.revisions.push_back({ins, ins + 8, 2});
    ASSERT_EQ(s.LayOut(), kResultOk);
    // The last two cases press the same character and differ only in mode, so the mode alone
    // decides between the whole revision and a caret.
    struct Case {
        const char* name;
        DAppState::AppEditMode mode;
        uint32_t at;
        DSelection expected;
    } cases[] = {
        {"a tap inside a locked range selects it", DAppState::kEditing, lock + 3, {lock, lock + 8}},
        {"reading mode: a tap on a revision selects it",
         DAppState::kReading,
         ins + 3,
         {ins, ins + 8}},
        {"editing mode: a caret in the revision", DAppState::kEditing, ins + 3, {ins + 3, ins + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.extender.appState.SetAppEditMode(c.mode);
        // A single click, so a selected range can only come from the lock or the revision, not
        // from word or paragraph selection.
        const DSelection got = Press(s, s.Inside(c.at), 1);
        EXPECT_EQ(got.start, c.expected.start);
        EXPECT_EQ(got.end, c.expected.end);
        Release(s, s.Inside(c.at));
    }
}

TEST(Pointer, DragsExtendByTheUnitOfThePress) {
    Nav s;
    // Wrapped lines (about 19 characters each at this width).
    s.doc.Text(u"one two three four five six seven eight nine ten\r");
    ASSERT_EQ(s.LayOut(), kResultOk);
    DLineInfo first{};
    ASSERT_EQ(s.pagination.GetLineInfoForChar(kPgwViewMain, 0, &first), kResultOk);
    // Stops the test if everything fits on one line: the first drag below needs a next line whose
    // first word could be taken by mistake.
    ASSERT_LT(first.end, s.doc.Size() - 1) << "the paragraph must wrap";
    const uint32_t two = s.Find(u"two"), three = s.Find(u"three");

    // After a double press, a drag to the trailing side just after the line's last letter
    // takes that line's last word, not the next line's first.
    Press(s, s.Inside(two + 1), 2);
    // The line's end is one past its last character, which is usually a space. If the line ends at
    // 19, after "four ", the loop steps from 18 back to 17, the "r".
    uint32_t lastLetter = first.end - 1;
    while (s.doc.text[lastLetter] == u' ')
        --lastLetter;
    const DPoint trailing = s.PointOf(lastLetter + 1, true);
    DSelection got = Drag(s, {trailing.x + 3, trailing.y});
    EXPECT_EQ(got.start, two);
    // The word brings its trailing space along, so the selection stops exactly at the line's end.
    // With a line end of 19, taking the next line's "five " as well would give 24.
    EXPECT_EQ(got.end, first.end);
    Release(s, trailing);

    // Backward over two words after a double press: from the end of the word pressed to the
    // start of the word reached, reported high to low.
    Press(s, s.Inside(three + 2), 2);
    got = Drag(s, s.Inside(1));
    // The anchor moves to the far end of the pressed word, from 8 to 14, so that "three " stays
    // selected as the drag goes left. A start above the end is how the direction is kept.
    EXPECT_EQ(got.start, three + 6);
    EXPECT_EQ(got.end, 0u);
    Release(s, s.Inside(1));

    // A character drag forward.
    Press(s, s.Inside(two), 1);
    got = Drag(s, s.Inside(three + 2));
    EXPECT_EQ(got.start, two);
    // The drag ends inside "three" at 10 and is not rounded to the word, because the press was a
    // single one.
    EXPECT_EQ(got.end, three + 2);
    Release(s, s.Inside(three + 2));
}

TEST(Pointer, DragsAcrossCellsSelectCellsAndRowsWhole) {
    Nav s;
    tablelayout::PlainTable(s.doc, tablelayout::TwipsPerPixel(navigation::Settings()));
    ASSERT_EQ(s.LayOut(), kResultOk);
    const uint32_t a1 = s.Find(u"a1"), b1 = s.Find(u"b1"), a2 = s.Find(u"a2"), end = s.Find(u"End");
    Press(s, s.Inside(a1 + 1), 1);
    // The press was by character, yet leaving its cell widens both ends to whole cells. The end,
    // b1 + 3, covers two letters and the cell's end mark.
    DSelection got = Drag(s, s.Inside(b1 + 1));
    EXPECT_EQ(got.start, a1) << "the cell pressed, whole";
    EXPECT_EQ(got.end, b1 + 3) << "the cell reached, whole";
    // The same press goes on without a release, so the selection is worked out again from the
    // original cell, now by rows. It ends where the text after the table begins.
    got = Drag(s, s.Inside(a2 + 1));
    EXPECT_EQ(got.start, a1);
    EXPECT_EQ(got.end, end) << "both rows whole";
    Release(s, s.Inside(a2 + 1));
    // Backward from the second row into the first: reported high to low.
    Press(s, s.Inside(a2 + 1), 1);
    got = Drag(s, s.Inside(b1));
    EXPECT_EQ(got.start, end);
    // The pointer is over b1, but the selection reaches back to a1, since a drag between rows
    // takes the reached row from its first cell.
    EXPECT_EQ(got.end, a1);
    Release(s, s.Inside(b1));
}

TEST(Pointer, PressHeldOnATableOfContentsEntry) {
    Nav s;
    // A contents field whose result holds one entry with a page reference, then body text.
    const std::u16string entry = u"Chapter one\t";
    // The page number is in a literal of its own: written together, \x143 would be read as a
    // single escape.
    s.doc.Text(u"\x13TOC \\h\x14" + entry + u"\x13PAGEREF b\x14" + u"3\x15\r\x15" +
               u"Body text here\r");
    // The contents field encloses the page reference, so the first \x14 is the outer separator.
    const uint32_t tocSep = s.Find(u"\x14"), chapter = s.Find(u"Chapter");
    const uint32_t refBegin = s.Find(u"\x13PAGEREF");
    // The inner field closes first, so the first \x15 ends the page reference; the search for the
    // outer end has to start after it.
    const uint32_t refSep = s.Find(u"\x14", refBegin), refEnd = s.Find(u"\x15");
    const uint32_t tocEnd = s.Find(u"\x15", refEnd + 1), para = s.Find(u"\r") + 1;
    s.doc.fields.push_back({0, tocSep, tocEnd, DFieldInfo::kTableOfContents, u"", 0});
    s.doc.fields.push_back({refBegin, refSep, refEnd, DFieldInfo::kPageRef, u"", 0});
    s.doc.bookmarks.push_back({s.Find(u"Body"), s.Find(u"Body") + 4});
    ASSERT_EQ(s.LayOut(), kResultOk);

    const DPoint at = s.Inside(chapter + 3);
    // The limit is measured on each axis: 5 and -5 together are about 7 pixels diagonally, yet the
    // press still holds, while 6 on one axis ends it.
    struct Case {
        const char* name;
        int32_t dx, dy;
        bool release; // else drag
        bool paragraph;
    } cases[] = {
        {"released without moving: a caret at the press point", 0, 0, true, false},
        {"moved 5 pixels: still the entry's paragraph", 5, -5, false, true},
        {"moved 6 pixels: a caret and a drag", 6, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSelection got = Press(s, at, 1);
        EXPECT_EQ(got.start, 0u);
        EXPECT_EQ(got.end, para) << "the pressed entry's paragraph";
        // The press selects the paragraph at once but leaves open whether it becomes a click or a
        // drag; the release or a long enough move settles that and clears the flag.
        EXPECT_TRUE(s.view.GetSelectionState().fieldPressPending);
        const DPoint to{at.x + c.dx, at.y + c.dy};
        got = c.release ? Release(s, to) : Drag(s, to);
        if (c.paragraph) {
            EXPECT_EQ(got.start, 0u);
            EXPECT_EQ(got.end, para);
        } else {
            EXPECT_FALSE(s.view.GetSelectionState().fieldPressPending);
            // The press point lies within a character, so the caret may settle on either side of
            // it.
            EXPECT_LE(got.start, chapter + 4);
            EXPECT_GE(got.start, chapter + 3);
            if (c.release) {
                EXPECT_EQ(got.start, got.end);
            } else {
                EXPECT_NE(got.start, got.end) << "the drag goes on from the caret";
            }
        }
        // The release case has already ended its press, so only the drags need it here.
        if (!c.release)
            Release(s, to);
    }
    // The click region of the entry's page reference is empty; its click information points at
    // the bookmark.
    const DPoint ref = s.Inside(refSep + 1);
    pgw_click_region region{};
    // Set to a nonzero count beforehand, so the zero expected below must have been written by the
    // call.
    region.count = 9;
    EXPECT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewMain, ref.x, ref.y, &region),
              kResultOk);
    EXPECT_EQ(region.kind, kPgwClickNone);
    EXPECT_EQ(region.count, 0u);
    pgw_click_info info{};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, ref.x, ref.y, &info), kResultOk);
    EXPECT_EQ(info.kind, kPgwClickInternalLink);
    EXPECT_EQ(info.target.start, s.doc.bookmarks[0].first);
    EXPECT_EQ(info.target.end, s.doc.bookmarks[0].second);
}

TEST(Pointer, ClickInformationAndRegions) {
    Nav s;
    s.doc.Text(u"See \x13HYPERLINK example.com\x14site\x15 and \x13HYPERLINK \\l mark\x14"
               u"there\x15 note\x02 box\x08 end\rmark\r");
    // The two links stand one after the other, not nested, so each later mark is searched for from
    // the one before it.
    const uint32_t outerSep = s.Find(u"\x14"), outerEnd = s.Find(u"\x15");
    const uint32_t innerBegin = s.Find(u"\x13", outerEnd), innerSep = s.Find(u"\x14", innerBegin);
    const uint32_t innerEnd = s.Find(u"\x15", innerSep), note = s.Find(u"\x02");
    // The return is part of the search because "mark" also occurs earlier, in the second link's
    // field code.
    const uint32_t mark = s.Find(u"mark\r"), box = s.Find(u"\x08");
    // Keyed by the anchor's position in the main text; the values are the start, end and id
    // expected back below, counted in the text-box view.
    s.doc.textBoxes[box] = {20, 31, 7};
    s.doc.fields.push_back(
        {4, outerSep, outerEnd, DFieldInfo::kExternalHyperlink, u"example.com", 0});
    s.doc.fields.push_back(
        {innerBegin, innerSep, innerEnd, DFieldInfo::kInternalHyperlink, u"", 0});
    s.doc.bookmarks.push_back({mark, mark + 4});
    s.doc.footnoteRefs[note] = u"1";
    s.doc.footnotes.push_back({note, 0, 12});
    ASSERT_EQ(s.LayOut(), kResultOk);

    // An outside link: its address with a scheme added, in memory the caller frees.
    DPoint p = s.Inside(outerSep + 2);
    pgw_click_info info{};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, p.x, p.y, &info), kResultOk);
    // Has to stop the test on any other kind, since the lines below read and free the address.
    ASSERT_EQ(info.kind, kPgwClickUrl);
    EXPECT_EQ(Url(info), u"http://example.com");
    // Matches only memory from malloc and its relatives, so GetClickInfo has to keep allocating
    // the address that way.
    std::free(info.link.url);
    pgw_click_region region{};
    ASSERT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewMain, p.x, p.y, &region),
              kResultOk);
    EXPECT_EQ(region.kind, kPgwClickUrl);
    // Guards the read of the first rectangle. More than one is accepted, as a link's text can run
    // over a line break.
    ASSERT_GE(region.count, 1u);
    EXPECT_GT(region.rects[0].width, 0);

    // An inside link: the bookmark's range in the main text.
    p = s.Inside(innerSep + 2);
    // Cleared so that the freed address and the previous answer cannot pass for this one.
    info = {};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, p.x, p.y, &info), kResultOk);
    EXPECT_EQ(info.kind, kPgwClickInternalLink);
    EXPECT_EQ(info.target.view, kPgwViewMain);
    EXPECT_EQ(info.target.start, mark);
    EXPECT_EQ(info.target.end, mark + 4);
    ASSERT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewMain, p.x, p.y, &region),
              kResultOk);
    EXPECT_EQ(region.kind, kPgwClickInternalLink);

    // A footnote reference in the main text: the footnote's text.
    p = s.Inside(note);
    info = {};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, p.x, p.y, &info), kResultOk);
    EXPECT_EQ(info.kind, kPgwClickFootnote);
    EXPECT_EQ(info.target.view, kPgwViewFootnotes);
    EXPECT_EQ(info.target.id, 0);
    EXPECT_EQ(info.target.start, 0u);
    EXPECT_EQ(info.target.end, 12u);
    ASSERT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewMain, p.x, p.y, &region),
              kResultOk);
    EXPECT_EQ(region.kind, kPgwClickFootnote);
    EXPECT_EQ(region.count, 1u);

    // A text box's anchor: the text box's range and id in the text-box view.
    p = s.Inside(box);
    info = {};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, p.x, p.y, &info), kResultOk);
    EXPECT_EQ(info.kind, kPgwClickTextBox);
    EXPECT_EQ(info.target.view, kPgwViewTextBoxes);
    EXPECT_EQ(info.target.id, 7);
    EXPECT_EQ(info.target.start, 20u);
    EXPECT_EQ(info.target.end, 31u);

    // Ordinary text: nothing to act on.
    p = s.Inside(1);
    info = {};
    ASSERT_EQ(s.view.GetClickInfo(&s.pagination, kPgwViewMain, p.x, p.y, &info), kResultOk);
    EXPECT_EQ(info.kind, kPgwClickNone);
    // Over ordinary text the two queries differ: click information succeeds with kPgwClickNone,
    // while the region query returns this code, so a caller must not take it for a broken layout.
    EXPECT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewMain, p.x, p.y, &region),
              0x07370907u);
    // A view that is not laid out: the hit test fails, the region is empty and no failure.
    region.kind = 5;
    region.count = 2;
    EXPECT_EQ(s.view.GetCurrentClickRegion(&s.pagination, kPgwViewEndnotes, 1, 1, &region),
              kResultOk);
    EXPECT_EQ(region.kind, kPgwClickNone);
    EXPECT_EQ(region.count, 0u);
}

TEST(Pointer, CaretLocationAndSelectAll) {
    Nav s;
    s.doc.Text(u"some text\rmore\r");
    ASSERT_EQ(s.LayOut(), kResultOk);
    pgw_view_mode view = kPgwViewNone;
    ost_rect rect{};
    s.Caret(2);
    ASSERT_EQ(s.view.GetCursorLocation(&s.pagination, &view, &rect), kResultOk);
    EXPECT_EQ(view, kPgwViewMain);
    EXPECT_EQ(rect.width, 1);
    // The caret's rectangle starts at the same x as the point of position 2, the place the caret
    // was set.
    EXPECT_EQ(rect.x, s.PointOf(2).x);
    s.Select(2, 5);
    ASSERT_EQ(s.view.GetCursorLocation(&s.pagination, &view, &rect), kResultOk);
    // A range has no caret, but the call still succeeds and marks this with -1 in all four fields,
    // so callers must look at the rectangle and not just the result.
    EXPECT_EQ(rect.x, -1);
    EXPECT_EQ(rect.y, -1);
    EXPECT_EQ(rect.width, -1);
    EXPECT_EQ(rect.height, -1);
    EXPECT_EQ(s.view.GetCursorLocation(&s.pagination, nullptr, &rect), kErrBadArgument);

    ASSERT_EQ(s.view.SelectAll(), kResultOk);
    EXPECT_EQ(s.Sel().start, 0u);
    // The end is the document's size, so the last paragraph's return is selected too.
    EXPECT_EQ(s.Sel().end, s.doc.Size());
    EXPECT_EQ(s.doc.sets.back().second, kSelectionByModel);
}

} // namespace test_pointer
