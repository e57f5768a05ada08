// The arithmetic of text edits on decoded records: caret steps and word bounds over surrogate
// pairs, range bounds, run insertion, removal and paragraph merges, and the removal of
// extended paragraph styles with the renumbering of the runs that point at them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte-order.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/text-edit-runs.h"

namespace ppt_text_edit_runs_test {

namespace bos = Brommel_Ostrane_Stagewell;

// GoogleTest cases hold UTF-16 text as std::u16string, while the edit functions take uint16_t
// units. The pointer is borrowed, so the string must outlive the call, and the length travels
// separately as size().
const uint16_t* U(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.data());
}

// Offsets count UTF-16 units, and the expected selection is half-open: start 2, end 4 covers units
// 2 and 3. A true forward means Delete, false means Backspace.
struct CaretCase {
    const char* name;
    std::u16string text;
    uint32_t at;
    bool forward;
    uint32_t start, end;
};

TEST(PptTextEditRuns, DeleteAndBackspaceTakeASurrogatePairWhole) {
    const std::u16string emoji = u"ab\U0001F600cd"; // the pair at 2 and 3
    const CaretCase cases[] = {
        {"backspace after the pair", emoji, 4, false, 2, 4},
        {"delete before the pair", emoji, 2, true, 2, 4},
        {"caret inside the pair, backspace", emoji, 3, false, 2, 4},
        {"caret inside the pair, delete", emoji, 3, true, 2, 4},
        {"backspace over a plain character", emoji, 1, false, 0, 1},
        {"delete a plain character", emoji, 4, true, 4, 5},
        {"backspace at the start", emoji, 0, false, 0, 0},
        {"delete at the end", emoji, 6, true, 6, 6},
        {"a lone high surrogate is one unit", u"a\xD83Dz", 2, false, 1, 2},
    };
    for (const CaretCase& c : cases) {
        // Both ends begin collapsed at the caret, so the cases at the text's edges expect the same
        // empty range back: 0 to 0 for backspace at the start, 6 to 6 for delete at the end.
        uint32_t start = c.at, end = c.at;
        bos::CreateBackspaceSelection(U(c.text), uint32_t(c.text.size()), c.forward, &start, &end);
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

// With trailing set, the spaces after the word count as part of it: in "ab  cd" at 2 the bounds
// are 0 to 4, not 0 to 2. The end is exclusive here too.
struct WordCase {
    const char* name;
    std::u16string text;
    uint32_t at;
    bool trailing;
    uint32_t start, end;
};

TEST(PptTextEditRuns, WordBoundsFollowWordEndersAndNeverCutAPair) {
    const WordCase cases[] = {
        {"inside a word", u"ab cd", 1, false, 0, 2},
        {"a space between words, with its spaces", u"ab  cd", 2, true, 0, 4},
        {"second word", u"ab cd", 4, false, 3, 5},
        {"apostrophes and digits belong to words", u"x don't 42", 4, false, 2, 7},
        {"punctuation is a word of its own", u"ab.cd", 2, false, 2, 3},
        {"at the end of the text", u"ab cd", 5, false, 3, 5},
        {"an emoji after a word", u"x\U0001F600y", 1, false, 1, 3},
        {"caret inside the emoji", u"x\U0001F600y", 2, false, 1, 3},
        {"a word right after an emoji", u"\U0001F600ab", 3, false, 2, 4},
    };
    for (const WordCase& c : cases) {
        // 99 lies beyond the end of every text in the table, so a bound the function failed to
        // write cannot match an expected value by chance.
        uint32_t start = 99, end = 99;
        bos::FindVisibleWordBounds(U(c.text), uint32_t(c.text.size()), c.at, c.trailing, &start,
                                   &end);
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
    // A high surrogate ends a word, in line with the table's case where the emoji after "x" forms
    // its own word at 1 to 3.
    EXPECT_TRUE(bos::IsWordEnder(0xD83D));
    // U+2019 is the typographic apostrophe; it must stay inside words just as the ASCII one does
    // in "don't".
    EXPECT_FALSE(bos::IsWordEnder(0x2019));
    EXPECT_FALSE(bos::IsWordEnder(0x00A3));
    EXPECT_TRUE(bos::IsWordEnder(0x00A6));
}

TEST(PptTextEditRuns, RangeBoundsMoveWithInsertionsAndRemovals) {
    // An interactive range [4, 9) cut by a removal of [6, 12) keeps [4, 6).
    EXPECT_EQ(bos::BoundAfterRemove(4, 6, 12), 4u);
    // A bound inside the removed stretch collapses onto the stretch's start, so 9 becomes 6.
    EXPECT_EQ(bos::BoundAfterRemove(9, 6, 12), 6u);
    // A bound past the removal shifts down by the removed length: 20 - (12 - 6) = 14.
    EXPECT_EQ(bos::BoundAfterRemove(20, 6, 12), 14u);
    EXPECT_EQ(bos::BoundAfterRemove(6, 6, 12), 6u);
    // Text typed at a range's start goes inside it; at its end it stays out.
    EXPECT_EQ(bos::BoundAfterInsert(4, 4, 3), 4u);
    // A bound strictly beyond the insertion point shifts by the inserted length, 9 + 3 = 12. A
    // bound equal to that point stays put, which is how typing at a range's start grows the range
    // and typing at its end does not.
    EXPECT_EQ(bos::BoundAfterInsert(9, 4, 3), 12u);
    EXPECT_EQ(bos::BoundAfterInsert(9, 9, 3), 9u);
}

// The default body is six zero bytes, which in the layout Para writes means level 0 and an empty
// mask. Tests that look at run lengths alone can therefore omit it.
bos::PptStyleRun MakeRun(uint32_t count, std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0}) {
    bos::PptStyleRun run;
    run.count = count;
    run.body = std::move(body);
    return run;
}

std::vector<uint32_t> Counts(const std::vector<bos::PptStyleRun>& runs) {
    std::vector<uint32_t> out;
    for (const auto& r : runs)
        out.push_back(r.count);
    return out;
}

/// A paragraph run's body: its level, then an empty mask.
bos::PptStyleRun Para(uint32_t count, uint16_t level) {
    // Six bytes hold a two-byte level followed by a four-byte mask. The mask stays zero, so no
    // property values follow it.
    std::vector<uint8_t> body(6, 0);
    put_le16(level, body.data());
    return MakeRun(count, body);
}

// Two units are typed in each case, so exactly one run grows from 3 to 5 and the total rises from
// 6 to 8. At offset 3 the caret already belongs to the second paragraph, hence 3 and 5. At offset
// 5 the last run still takes the text, because it reaches one unit past the end.
TEST(PptTextEditRuns, TypingJoinsTheRunItEndsOrTheNextParagraph) {
    const std::u16string text = u"ab\rcd"; // paragraph runs 3 and 3 (one past the text)
    struct Case {
        const char* name;
        uint32_t start;
        bool replacing;
        std::vector<uint32_t> counts;
    } cases[] = {
        {"before the paragraph mark", 2, false, {5, 3}},
        {"just after the paragraph mark", 3, false, {3, 5}},
        {"at the very start", 0, false, {5, 3}},
        {"over a selection starting at the mark", 2, true, {5, 3}},
        {"at the end of the text", 5, false, {3, 5}},
    };
    for (const Case& c : cases) {
        // The runs are edited in place, so each case needs a fresh pair.
        std::vector<bos::PptStyleRun> runs = {MakeRun(3), MakeRun(3)};
        bos::AddTextToRuns(
            &runs, bos::InsertionTarget(U(text), uint32_t(text.size()), c.start, c.replacing), 2);
        EXPECT_EQ(Counts(runs), c.counts) << c.name;
    }
}

// A paragraph that loses its mark joins the text that follows, and the earlier paragraph's level
// wins. Removing units 1 to 5 leaves 1 unit of the first run, none of the second and 3 of the
// third, giving one run of 4 at level 0. Removing a paragraph together with its own mark merges
// nothing, as the mark before it survives.
TEST(PptTextEditRuns, RemovingParagraphMarksMergesIntoTheFirstParagraphKept) {
    struct Case {
        const char* name;
        // The second number is a length, not an end offset: from 4, count 4 removes units 4 to 7.
        // The closing unit past the text stays, so the second run ends as 1 + 1 = 2.
        uint32_t from, count;
        std::vector<uint32_t> counts;
        std::vector<uint16_t> levels;
    } cases[] = {
        // "ab\r" "cd\r" "ef" (+1): levels 0, 1, 2.
        {"the mark between two paragraphs", 2, 1, {5, 3}, {0, 2}},
        {"across two marks", 1, 5, {4}, {0}},
        {"a whole paragraph with its mark", 3, 3, {3, 3}, {0, 2}},
        {"inside one paragraph", 0, 1, {2, 3, 3}, {0, 1, 2}},
        {"from inside the second to the end", 4, 4, {3, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<bos::PptStyleRun> runs = {Para(3, 0), Para(3, 1), Para(3, 2)};
        bos::RemoveTextFromParagraphRuns(&runs, c.from, c.count);
        EXPECT_EQ(Counts(runs), c.counts) << c.name;
        std::vector<uint16_t> levels;
        // Counts alone cannot tell which run's properties survived a merge, so the level is read
        // back from the first two bytes of each body.
        for (const auto& r : runs)
            levels.push_back(get_ule16(r.body.data()));
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

TEST(PptTextEditRuns, CharacterRunsLeftEmptyAreDroppedAndNamed) {
    std::vector<bos::PptStyleRun> runs = {MakeRun(2), MakeRun(3), MakeRun(4)};
    std::vector<uint32_t> dropped;
    // The 5 is a count, so units 1 to 5 go: the first run keeps 1, the second loses all 3, and the
    // third drops from 4 to 3. The dropped list names the emptied run by its index before the
    // removal, and unlike paragraph runs the survivors are not merged.
    bos::RemoveTextFromRuns(&runs, 1, 5, &dropped);
    EXPECT_EQ(Counts(runs), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(dropped, (std::vector<uint32_t>{1}));
    // Offset 2 falls one unit into the run of 3, which becomes 1 and 2 while the total stays 4.
    bos::SplitRunsAt(&runs, 2);
    EXPECT_EQ(Counts(runs), (std::vector<uint32_t>{1, 1, 2}));
    bos::SplitRunsAt(&runs, 2); // a boundary already
    bos::SplitRunsAt(&runs, 0);
    EXPECT_EQ(Counts(runs), (std::vector<uint32_t>{1, 1, 2}));
}

/// A character run with a mask and, when the mask announces one, a font style word.
bos::PptStyleRun CharRun(uint32_t count, uint32_t mask, int style = -1) {
    std::vector<uint8_t> body(4);
    put_le32(mask, body.data());
    // A negative style means no word at all, whereas 0 still appends one. The helper does not
    // check the mask against the word, so callers must pass a matching pair.
    if (style >= 0) {
        body.resize(6);
        put_le16(uint16_t(style), body.data() + 4);
    }
    return MakeRun(count, body);
}

// The index sits from bit 10 upward in both the mask and the word. For index 3, 3 << 10 is 0x0C00;
// combined with the bold bit it gives 0x0C01, stored low byte first as 01 0C. Index 0 clears those
// bits, and once the mask is empty the word must go as well, shrinking the body to four bytes.
TEST(PptTextEditRuns, TheStyleIndexLivesInTheMaskAndTheFontStyleWord) {
    struct Case {
        const char* name;
        bos::PptStyleRun run;
        uint32_t index;
        std::vector<uint8_t> body;
    } cases[] = {
        {"bold run keeps its word", CharRun(1, 0x1, 0x1), 3, {0x01, 0x0C, 0, 0, 0x01, 0x0C}},
        {"plain run gains a word", CharRun(1, 0x20000), 2, {0x00, 0x08, 0x02, 0, 0x00, 0x08}},
        {"index 0 takes the word away", CharRun(1, 0x0800, 0x0800), 0, {0, 0, 0, 0}},
    };
    // The reference is not const because the setter rewrites the run's body, possibly changing its
    // size.
    for (Case& c : cases) {
        bos::SetExtendedParaStyleIndexInCharStyle(&c.run, c.index);
        EXPECT_EQ(c.run.body, c.body) << c.name;
        EXPECT_EQ(bos::CharRunExtParaIndex(c.run), c.index) << c.name;
    }
}

std::vector<uint32_t> Indices(const std::vector<bos::PptStyleRun>& runs) {
    std::vector<uint32_t> out;
    for (const auto& r : runs)
        out.push_back(bos::CharRunExtParaIndex(r));
    return out;
}

// Builds one single-unit run per index, in order, so run r can later be compared with element r of
// the list it came from.
std::vector<bos::PptStyleRun> RunsUsing(const std::vector<uint32_t>& indices) {
    std::vector<bos::PptStyleRun> runs;
    for (uint32_t i : indices)
        runs.push_back(CharRun(1, i << 10, int(i << 10)));
    return runs;
}

// An entry goes when an edit took away its last run. In the second case entry 1 is lost and entry
// 2, which no run used, goes with it, so the run at 3 becomes 3 - 2 = 1. In the third case entry 0
// is just as unused but precedes the first lost entry, so it stays.
TEST(PptTextEditRuns, RemovedStylesAreExactlyThoseLeftUnusedAndLaterRunsRenumber) {
    struct Case {
        const char* name;
        std::vector<uint32_t> before, after;
        uint32_t entries;
        std::vector<uint32_t> removed, renumbered;
    } cases[] = {
        {"two styles apart", {0, 1, 2, 3, 2}, {0, 2, 2}, 4, {1, 3}, {0, 1, 1}},
        {"an unused style after a removed one goes too", {0, 1, 3}, {0, 3}, 4, {1, 2}, {0, 1}},
        {"an unused style before stays", {1, 3}, {3}, 4, {1, 2}, {1}},
        {"nothing lost", {0, 1}, {1, 0}, 2, {}, {1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<bos::PptStyleRun> after = RunsUsing(c.after);
        const std::vector<uint32_t> removed =
            bos::ExtParaStylesLeftUnused(RunsUsing(c.before), after, c.entries);
        EXPECT_EQ(removed, c.removed) << c.name;
        // Each entry holds its original number as its single byte, so a survivor can still be
        // recognised after its position changes.
        std::vector<std::vector<uint8_t>> entries;
        for (uint32_t e = 0; e < c.entries; ++e)
            entries.push_back({uint8_t(e)});
        // Entries and runs are passed together because removing an entry shifts the later ones,
        // and an index not lowered by the same amount would point at the wrong style.
        bos::RemoveExtParaStyles(&entries, &after, removed);
        EXPECT_EQ(entries.size(), c.entries - removed.size()) << c.name;
        EXPECT_EQ(Indices(after), c.renumbered) << c.name;
        // Every run still names an entry, and the entry it names is the one it named before.
        for (size_t r = 0; r < after.size(); ++r) {
            // This has to be an ASSERT: the next line indexes entries with the same value and
            // would read out of bounds if the test carried on.
            ASSERT_LT(bos::CharRunExtParaIndex(after[r]), entries.size()) << c.name;
            EXPECT_EQ(entries[bos::CharRunExtParaIndex(after[r])][0], c.after[r]) << c.name;
        }
    }
}

TEST(PptTextEditRuns, StyleTextPropDecodesBothSectionsAndEncodesThemBack) {
    // Paragraph runs 3 + 3 cover "ab\rcd" (5) + 1; character runs 2 + 4; a tail byte pair.
    std::vector<uint8_t> data;
    // Both helpers append the low byte first, whatever the host's byte order.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
    };
    // No marker separates the sections. Paragraph runs end once their counts reach 6, the text
    // length 5 plus one, and character runs start there and cover 6 again; whatever remains is the
    // tail.
    u32(3), u16(0), u32(0);
    u32(3), u16(1), u32(0x800), u16(2); // alignment
    u32(2), u32(0x1), u16(0x1);         // bold
    u32(4), u32(0);
    data.push_back(0xAA);
    data.push_back(0xBB);
    bos::PptRunSections runs;
    ASSERT_EQ(bos::DecodeStyleTextProp(data.data(), uint32_t(data.size()), 5, &runs), 0u);
    EXPECT_EQ(Counts(runs.para), (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(Counts(runs.chars), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(runs.tail, (std::vector<uint8_t>{0xAA, 0xBB}));
    // Encoding must reproduce the record byte for byte, the unparsed tail included.
    EXPECT_EQ(bos::EncodeRuns(runs), data);
    // A run whose mask promises more than the record holds.
    std::vector<uint8_t> cut(data.begin(), data.begin() + 20);
    EXPECT_EQ(bos::DecodeStyleTextProp(cut.data(), uint32_t(cut.size()), 5, &runs),
              bos::kErrPptDamaged);
}

TEST(PptTextEditRuns, SpecInfoRunsSizedByEveryMaskBit) {
    // spelling + language + pp10 word + three smart tags, then a plain run.
    std::vector<uint8_t> data = {4, 0, 0, 0, 0x23, 0x02, 0, 0, 1, 0, 9, 4, 1, 2, 3, 4, 3, 0, 0, 0,
                                 1, 0, 0, 0, 2,    0,    0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    bos::PptRunSections runs;
    ASSERT_EQ(bos::DecodeSpecInfo(data.data(), uint32_t(data.size()), 5, &runs), 0u);
    EXPECT_EQ(Counts(runs.chars), (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(bos::EncodeRuns(runs), data);
    // Offset 16 is the low byte of the smart tag count. At four bytes each, 100 tags need 400
    // bytes, but just 20 follow the count.
    data[16] = 100; // more smart tags than the record holds
    EXPECT_EQ(bos::DecodeSpecInfo(data.data(), uint32_t(data.size()), 5, &runs),
              bos::kErrPptDamaged);
}

} // namespace ppt_text_edit_runs_test
