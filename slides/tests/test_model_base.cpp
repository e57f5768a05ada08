// The model base's find and replace over slides held in memory: whole words, adjacent
// matches, the passes of a search and where they stop, notes and text boxes, the views'
// flattened offsets, replacing with longer and shorter text, and failures of the slides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slides/binary/model-base.h"
#include "test_model_base_fake.h"

namespace model_base_test {

namespace bos = Brommel_Ostrane_Stagewell;
using slides_fake::FakeBlock;
using slides_fake::FakeModel;
using slides_fake::FakeSlideData;
using slides_fake::Text;

FakeSlideData Slide(std::vector<FakeBlock> blocks, const char16_t* note = nullptr) {
    FakeSlideData s;
    s.blocks = std::move(blocks);
    if (note) {
        s.hasNote = true;
        s.note = note;
    }
    return s;
}

struct Hit {
    int status;
    uint32_t slide;
    uint32_t block;
    uint32_t offset;
    bool operator==(const Hit& o) const {
        return status == o.status && slide == o.slide && block == o.block && offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& os, const Hit& h) {
    return os << "{" << h.status << ", " << h.slide << ", " << h.block << ", " << h.offset << "}";
}

/// Calls FindNext until it reports something other than a match, or `limit` times; each
/// match and the last status are returned.
std::vector<Hit> FindAll(FakeModel& model, int limit = 40) {
    std::vector<Hit> hits;
    for (int i = 0; i < limit; ++i) {
        bos::sgw_find_status status = bos::kSgwFindNotFound;
        bos::sgw_find_result result{};
        EXPECT_EQ(model.FindNext(&status, &result), kResultOk);
        const bos::DPresFindResult* match = model.GetFindResult();
        if (status != bos::kSgwFindFound) {
            hits.push_back({status, 0, 0, 0});
            break;
        }
        hits.push_back({status, match->slide, match->block, match->offset});
    }
    return hits;
}

void Start(FakeModel& model, const char* find, uint32_t findFlags = 0, uint32_t procedure = 0,
           int32_t slide = 0, bos::sgw_view_mode view = bos::kSgwViewSlide,
           const char* replace = "") {
    ASSERT_EQ(model.InitializeFindReplace(view, slide, procedure), kResultOk);
    VString f = Text(find), r = Text(replace);
    ASSERT_EQ(model.SetFindReplaceParameters(&f, &r, findFlags), kResultOk);
}

TEST(PptModelFind, MatchesInOneBlock) {
    struct Case {
        const char16_t* text;
        const char* find;
        uint32_t flags;
        std::vector<uint32_t> offsets;
    } cases[] = {
        // A failed whole-word candidate does not end the look in the block.
        {u"concat cat", "cat", bos::kSgwFindWholeWord, {7}},
        {u"concat cat", "cat", 0, {3, 7}},
        // Adjacent occurrences are all found: the next search starts where a match ends.
        {u"aaaa", "aa", 0, {0, 2}},
        {u"aaa", "aa", 0, {0}},
        {u"Cat cat CAT", "cat", bos::kSgwFindMatchCase, {4}},
        {u"Cat cat CAT", "cat", 0, {0, 4, 8}},
        // Joiners bound a whole word: an apostrophe or a hyphen next to it is no letter.
        {u"the cat's toy", "cat", bos::kSgwFindWholeWord, {4}},
        {u"re-cat", "cat", bos::kSgwFindWholeWord, {3}},
        {u"cats scat cat", "cat", bos::kSgwFindWholeWord, {10}},
        {u"cat", "cat", bos::kSgwFindWholeWord, {0}},
        {u"caT", "cat", bos::kSgwFindWholeWord | bos::kSgwFindMatchCase, {}},
        // Letters beyond ASCII are word characters too.
        {u"\u00e9cat cat\u00e9 cat", "cat", bos::kSgwFindWholeWord, {10}},
        {u"ca", "cat", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.find) + " flags " + std::to_string(c.flags));
        FakeModel model;
        model.slides.push_back(Slide({{bos::kPptTextBody, c.text}}));
        Start(model, c.find, c.flags);
        std::vector<Hit> expected;
        for (uint32_t o : c.offsets)
            expected.push_back({bos::kSgwFindFound, 0, 0, o});
        expected.push_back({bos::kSgwFindFinished, 0, 0, 0});
        EXPECT_EQ(FindAll(model), expected);
    }
}

TEST(PptModelFind, WordCharacters) {
    struct Case {
        uint16_t ch;
        bool word;
        bool joiner;
    } cases[] = {
        {u'\'', true, true},    {u'-', true, true},     {u'.', true, true},
        {u'/', false, false},   {u'0', true, false},    {u'Z', true, false},
        {u'[', false, false},   {u'z', true, false},    {0x00AD, true, true},
        {0x00D7, false, false}, {0x00F7, false, false}, {0x0241, true, false},
        {0x0242, false, false}, {0x2014, true, true},   {0x2015, false, false},
        {0x2019, true, true},   {0x02BC, true, true},   {0x275C, true, true},
        {0x4E00, true, false},  {0x9FC0, false, false}, {0xFAFF, true, false},
        {u' ', false, false},
    };
    for (const Case& c : cases) {
        bool joiner = !c.joiner;
        EXPECT_EQ(bos::DSGWModelBase::IsValidWordCharacter(c.ch, &joiner), c.word) << c.ch;
        EXPECT_EQ(joiner, c.joiner) << c.ch;
    }
}

/// Two slides: a title, a body, a notes block, a type-3 block, a text box and a note.
FakeModel& Deck(FakeModel& model) {
    model.slides.push_back(Slide({{bos::kPptTextTitle, u"x cat"},
                                  {bos::kPptTextNotes, u"cat in notes block"},
                                  {bos::kPptTextUnassigned, u"cat three"}},
                                 u"note cat"));
    model.slides.back().textBoxes = {u"box cat"};
    model.slides.push_back(Slide({{bos::kPptTextBody, u"cat body"}}, u"cat"));
    return model;
}

TEST(PptModelFind, WhatEachViewAndFlagSearches) {
    const uint32_t N = bos::kPptNoteBlock;
    struct Case {
        bos::sgw_view_mode view;
        uint32_t procedure;
        std::vector<Hit> hits;
    } cases[] = {
        {bos::kSgwViewSlide,
         0,
         {{0, 0, 0, 2},
          {0, 0, 1, 0},
          {0, 0, 2, 0},
          {0, 0, 3, 4},
          {0, 0, N, 5},
          {0, 1, 0, 0},
          {0, 1, N, 0},
          {5, 0, 0, 0}}},
        // The outline never searches notes or text boxes.
        {bos::kSgwViewOutline, 0, {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 1, 0, 0}, {5, 0, 0, 0}}},
        {bos::kSgwViewSlide,
         bos::kSgwFindSkipType3 | bos::kSgwFindSkipTextBoxes | bos::kSgwFindSkipNotes,
         {{0, 0, 0, 2}, {0, 1, 0, 0}, {5, 0, 0, 0}}},
        // The first pass ends with the starting slide.
        {bos::kSgwViewSlide,
         bos::kSgwFindStopAtSlideEnd | bos::kSgwFindSkipNotes,
         {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 0, 3, 4}, {1, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " flags " << c.procedure);
        FakeModel model;
        Deck(model);
        model.AddFlatteners();
        Start(model, "cat", bos::kSgwFindWholeWord, c.procedure, 0, c.view);
        EXPECT_EQ(FindAll(model), c.hits);
    }
}

TEST(PptModelFind, AMatchInANoteIsReportedInTheNotesFlattening) {
    FakeModel model;
    Deck(model);
    model.AddFlatteners();
    Start(model, "cat", bos::kSgwFindWholeWord, bos::kSgwFindSkipType3, 1);
    bos::sgw_find_status status;
    bos::sgw_find_result result{99, 99, 99, 99};
    ASSERT_EQ(model.FindNext(&status, &result), kResultOk);
    EXPECT_EQ(result.kind, bos::kSgwFindInSlide);
    EXPECT_EQ(result.slide, 1u);
    EXPECT_EQ(result.start, 99u); // not written for slide text
    // The selection is the match.
    EXPECT_EQ(model.selection.start.slide, 1);
    EXPECT_EQ(model.selection.start.block, 0);
    EXPECT_EQ(model.selection.end.offset, 3u);
    ASSERT_EQ(model.FindNext(&status, &result), kResultOk);
    // Slide 1's note "cat" follows slide 0's "note cat" and its separator.
    EXPECT_EQ(result.kind, bos::kSgwFindInNotes);
    EXPECT_EQ(result.start, 9u);
    EXPECT_EQ(result.end, 12u);
    EXPECT_EQ(model.GetFindResult()->block, bos::kPptNoteBlock);

    // In the outline, offsets are those of the outline flattening.
    Start(model, "body", 0, 0, 1, bos::kSgwViewOutline);
    ASSERT_EQ(model.FindNext(&status, &result), kResultOk);
    EXPECT_EQ(status, bos::kSgwFindFound);
    EXPECT_EQ(result.kind, bos::kSgwFindInOutline);
    // "x cat" + 1, "cat in notes block" + 1, "cat three" + 1, then "cat body" (slide 0 was
    // never visited, so its text box is no block of it yet).
    EXPECT_EQ(result.start, 6u + 19u + 10u + 4u);
    EXPECT_EQ(result.end, result.start + 4);
}

TEST(PptModelFind, FromTheSelectionItWrapsBackToTheOrigin) {
    FakeModel model;
    for (const char16_t* t : {u"cat one", u"two cat", u"cat three cat"})
        model.slides.push_back(Slide({{bos::kPptTextBody, t}}));
    model.selection = {{1, 0, 2}, {1, 0, 2}};
    Start(model, "cat", 0, 0, bos::kPptFindFromSelection);
    EXPECT_EQ(
        FindAll(model),
        (std::vector<Hit>{{0, 1, 0, 4}, {0, 2, 0, 0}, {0, 2, 0, 10}, {0, 0, 0, 0}, {5, 0, 0, 0}}));

    // Asking at the end of the document: the screen hears status 3, and the next call goes
    // on from the start, up to the origin.
    model.selection = {{1, 0, 2}, {1, 0, 2}};
    Start(model, "cat", 0, bos::kSgwFindAskAtDocumentEnd, bos::kPptFindFromSelection);
    EXPECT_EQ(FindAll(model),
              (std::vector<Hit>{{0, 1, 0, 4}, {0, 2, 0, 0}, {0, 2, 0, 10}, {3, 0, 0, 0}}));
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{0, 0, 0, 0}, {5, 0, 0, 0}}));
    // Once finished it stays finished.
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{5, 0, 0, 0}}));

    // From the start of the document nothing found ends in one call.
    Start(model, "dog");
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{5, 0, 0, 0}}));
    // So does a search of a presentation without slides, or without a selection.
    FakeModel empty;
    Start(empty, "cat", 0, 0, bos::kPptFindFromSelection);
    EXPECT_EQ(FindAll(empty), (std::vector<Hit>{{5, 0, 0, 0}}));
}

TEST(PptModelFind, TheFirstPassEndsAtTheEndOfTheSelection) {
    FakeModel model;
    model.slides.push_back(Slide({{bos::kPptTextBody, u"cat cat cat"}}));
    model.slides.push_back(Slide({{bos::kPptTextBody, u"cat"}}));
    // The range ends after the second match, with nothing more before its end.
    model.selection = {{0, 0, 0}, {0, 0, 8}};
    Start(model, "cat", 0, bos::kSgwFindStopAtSelectionEnd, bos::kPptFindFromSelection);
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{0, 0, 0, 0}, {0, 0, 0, 4}, {2, 0, 0, 0}}));
    // Then the rest of the document; a finished search stays finished.
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{0, 0, 0, 8}, {0, 1, 0, 0}, {5, 0, 0, 0}}));
    EXPECT_EQ(FindAll(model), (std::vector<Hit>{{5, 0, 0, 0}}));

    // A match that begins before the end of the range counts, though it ends after it.
    model.selection = {{0, 0, 0}, {0, 0, 5}};
    Start(model, "cat", 0, bos::kSgwFindStopAtSelectionEnd, bos::kPptFindFromSelection);
    EXPECT_EQ(FindAll(model, 2), (std::vector<Hit>{{0, 0, 0, 0}, {0, 0, 0, 4}}));
}

TEST(PptModelFind, AnEmptySearchTextTouchesNothing) {
    FakeModel model;
    model.slides.push_back(Slide({{bos::kPptTextBody, u"cat"}}));
    Start(model, "");
    bos::sgw_find_status status = bos::kSgwFindFound;
    bos::sgw_find_result result{0, 0, 0, 0};
    EXPECT_EQ(model.FindNext(&status, &result), kResultOk);
    EXPECT_EQ(status, bos::kSgwFindNotFound);
    EXPECT_EQ(result.kind, bos::kSgwFindNone);
    bool replaced = true;
    EXPECT_EQ(model.DoReplace(&status, &result, &replaced), kResultOk);
    EXPECT_EQ(status, bos::kSgwFindNotFound);
    EXPECT_EQ(model.getSlideCalls, 0);
    uint32_t count = 77;
    EXPECT_EQ(model.DoReplaceAll(&status, &count), kResultOk);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(model.replaceCalls, 0);
}

TEST(PptModelFind, ReplaceAllWithLongerAndShorterText) {
    struct Case {
        const char* find;
        const char* replace;
        uint32_t flags;
        const char16_t* first;
        const char16_t* second;
        uint32_t count;
    } cases[] = {
        {"cat", "tiger", 0, u"tiger tiger tiger", u"tigertiger notes", 5},
        {"cat", "c", 0, u"c c c", u"cc notes", 5},
        {"cat", "", 0, u"  ", u" notes", 5},
        // A replacement holding the search text is not searched again.
        {"cat", "cats", 0, u"cats cats cats", u"catscats notes", 5},
        {"aa", "a", 0, u"cat cat cat", u"catcat notes", 0},
        {"cat", "dog", bos::kSgwFindWholeWord, u"dog dog dog", u"catcat notes", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.find) + " -> " + c.replace);
        FakeModel model;
        model.slides.push_back(Slide({{bos::kPptTextBody, u"cat cat cat"}}));
        model.slides.push_back(Slide({{bos::kPptTextBody, u"catcat notes"}}));
        // Starting inside the first slide: the second pass comes back to a moved origin.
        model.selection = {{0, 0, 5}, {0, 0, 5}};
        Start(model, c.find, c.flags, 0, bos::kPptFindFromSelection, bos::kSgwViewSlide, c.replace);
        bos::sgw_find_status status = bos::kSgwFindFound;
        uint32_t count = 0;
        ASSERT_EQ(model.DoReplaceAll(&status, &count), kResultOk);
        EXPECT_EQ(status, bos::kSgwFindFinished);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(model.slides[0].blocks[0].text, c.first);
        EXPECT_EQ(model.slides[1].blocks[0].text, c.second);
        EXPECT_EQ(model.replaceAllModeSeen, c.count != 0);
        EXPECT_FALSE(model.GetReplaceAllMode());
    }
}

TEST(PptModelFind, ReplaceOneThenFindTheNext) {
    FakeModel model;
    model.slides.push_back(Slide({{bos::kPptTextBody, u"aaaa"}}));
    Start(model, "aa", 0, 0, 0, bos::kSgwViewSlide, "b");
    bos::sgw_find_status status;
    bos::sgw_find_result result{};
    bool replaced = true;
    // Nothing held yet: the first call only finds.
    ASSERT_EQ(model.DoReplace(&status, &result, &replaced), kResultOk);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(status, bos::kSgwFindFound);
    ASSERT_EQ(model.DoReplace(&status, &result, &replaced), kResultOk);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(model.slides[0].blocks[0].text, u"baa");
    EXPECT_EQ(model.GetFindResult()->offset, 1);
    ASSERT_EQ(model.DoReplace(&status, &result, &replaced), kResultOk);
    EXPECT_EQ(model.slides[0].blocks[0].text, u"bb");
    EXPECT_EQ(status, bos::kSgwFindFinished);
}

TEST(PptModelFind, FailuresEndTheOperationWithTheirCode) {
    {
        FakeModel model;
        model.slides.push_back(Slide({{bos::kPptTextBody, u"x"}}));
        model.slides.push_back(Slide({{bos::kPptTextBody, u"cat"}}));
        Start(model, "cat");
        model.failGetSlideAt = 2;
        bos::sgw_find_status status;
        EXPECT_EQ(model.FindNext(&status, nullptr), 0x07372C97u);
    }
    {
        FakeModel model;
        model.slides.push_back(Slide({{bos::kPptTextBody, u"cat"}}));
        Start(model, "cat");
        model.failBlockCount = true;
        bos::sgw_find_status status;
        EXPECT_EQ(model.FindNext(&status, nullptr), 0x07372C99u);
    }
    {
        FakeModel model;
        model.slides.push_back(Slide({{bos::kPptTextBody, u"cat cat"}}));
        Start(model, "cat", 0, 0, 0, bos::kSgwViewSlide, "dog");
        model.failReplace = 0x07372C1B;
        bos::sgw_find_status status = bos::kSgwFindNotFound;
        uint32_t count = 42;
        EXPECT_EQ(model.DoReplaceAll(&status, &count), 0x07372C1Bu);
        EXPECT_EQ(count, 42u);
        EXPECT_EQ(status, bos::kSgwFindNotFound);
        EXPECT_FALSE(model.GetReplaceAllMode());
    }
    {
        FakeModel model;
        model.failSlideCount = true;
        EXPECT_EQ(model.InitializeFindReplace(bos::kSgwViewSlide, 0, 0), 0x07372C98u);
    }
}

TEST(PptModelFind, EndFindReplaceForgetsTheSearch) {
    FakeModel model;
    model.slides.push_back(Slide({{bos::kPptTextBody, u"cat"}}));
    EXPECT_EQ(model.GetFindResult(), nullptr);
    Start(model, "cat", 0, 0, 0, bos::kSgwViewOutline, "dog");
    ASSERT_NE(model.GetFindResult(), nullptr);
    EXPECT_EQ(model.GetFindResult()->kind, bos::kSgwFindNone);
    ASSERT_EQ(model.EndFindReplace(), kResultOk);
    EXPECT_EQ(model.GetFindResult(), nullptr);
    EXPECT_TRUE(model.GetSearchString()->IsEmpty());
    bos::sgw_find_status status = bos::kSgwFindFound;
    ASSERT_EQ(model.FindNext(&status, nullptr), kResultOk);
    EXPECT_EQ(status, bos::kSgwFindNotFound);
}

TEST(PptModelFind, CharacterRangesAndCountsComeFromTheFlatteners) {
    FakeModel model;
    model.slides.push_back(Slide({{bos::kPptTextTitle, u"ab"}, {bos::kPptTextBody, u"cde"}}, u"n"));
    uint32_t start = 7, end = 7;
    EXPECT_EQ(model.GetOutlineCharacterCount(&end), kErrBadArgument);
    EXPECT_EQ(model.GetSlideCharacterRange(bos::kSgwViewOutline, 0, &start, &end), kErrBadArgument);
    model.AddFlatteners();
    EXPECT_EQ(model.GetNoteCharacterCount(nullptr), kErrBadArgument);
    EXPECT_EQ(model.GetSlideCharacterRange(bos::kSgwViewSlide, 0, &start, &end), 0x07372B01u);
    EXPECT_EQ(model.GetSlideCharacterRange(static_cast<bos::sgw_view_mode>(7), 0, &start, &end),
              kResultOk);
    EXPECT_EQ(start, 7u);
    ASSERT_EQ(model.GetSlideCharacterRange(bos::kSgwViewOutline, 0, &start, &end), kResultOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 6u);
    uint32_t count = 0;
    ASSERT_EQ(model.GetOutlineCharacterCount(&count), kResultOk);
    EXPECT_EQ(count, 7u);
    ASSERT_EQ(model.GetNoteCharacterCount(&count), kResultOk);
    EXPECT_EQ(count, 2u);
}

TEST(PptModelSelection, OffsetsAndSelections) {
    struct Case {
        bos::PptOffset a, b;
        bool ge;
    } cases[] = {
        {{1, 0, 0}, {0, 9, 9}, true},  {{0, 9, 9}, {1, 0, 0}, false},
        {{1, 2, 0}, {1, 1, 99}, true}, {{1, 2, 5}, {1, 2, 5}, true},
        {{1, 2, 4}, {1, 2, 5}, false}, {{0, 0x8000, 0}, {0, 3, 7}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bos::PptOffsetGreaterThanOrEqual(&c.a, &c.b), c.ge);
    bos::PptSelection s = {{1, 2, 3}, {1, 2, 3}};
    EXPECT_TRUE(bos::IsValidSelection(s));
    EXPECT_TRUE(bos::IsSelectionInsertionPoint(s));
    s.end.offset = 4;
    EXPECT_FALSE(bos::IsSelectionInsertionPoint(s));
    s.end.block = bos::kPptUnset16;
    EXPECT_FALSE(bos::IsValidSelection(s));
    EXPECT_FALSE(bos::IsValidSelection(*bos::InvalidateSelection(&s)));
    EXPECT_EQ(s.start.offset, bos::kPptUnset32);
}

} // namespace model_base_test
