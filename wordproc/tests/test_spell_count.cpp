// The spell check's walk over the words (with a fake judge: no dictionary here) and the word
// count, on fixtures/search.doc (see search-fixture.h) and on text typed into it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "search-fixture.h"
#include "wordproc/model/find-records.h"
#include "wordproc/model/word-model-search-state.h"

namespace test_spell_count {

namespace {

using searchtest::Doc;
using searchtest::Fixture;
using searchtest::Make;
using searchtest::Wide;

/// Records every word it is given; answers from `verdicts` (2, correct, for the rest) and
/// replaces words listed in `replacements`.
struct FakeJudge : ISpellCheckCallback {
    ResultCode CheckWord(VString* word, uint32_t* verdict) override {
        const std::u16string w = Wide(*word);
        seen.push_back(w);
        EXPECT_EQ(*verdict, 2u); // the model's initial value
        if (auto r = replacements.find(w); r != replacements.end()) {
            *verdict = 1;
            return word->SetString(reinterpret_cast<const uint16_t*>(r->second.data()),
                                   unsigned(r->second.size()), VString::kEncodeUTF16LE);
        }
        if (auto v = verdicts.find(w); v != verdicts.end())
            *verdict = v->second;
        return kResultOk;
    }
    std::vector<std::u16string> seen;
    std::map<std::u16string, uint32_t> verdicts;
    std::map<std::u16string, std::u16string> replacements;
};

using Words = std::vector<std::u16string>;
const Words kMainWords = {u"Hello", u"world", u"spelling", u"and",  u"e.g",  u"don't",
                          u"dash",  u"see",   u"text",     u"here", u"note", u"end"};

Words Join(const Words& a, const Words& b) {
    Words out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct Pass {
    Words words;
    uint32_t status;
};

/// Runs a callback spell check from the current selection through every pass.
std::vector<Pass> RunPasses(Doc& d, FakeJudge& judge) {
    std::vector<Pass> passes;
    SpellCheckResult result{99};
    EXPECT_EQ(d.m().BeginSpellCheck(&judge, &result), kResultOk);
    passes.push_back({judge.seen, result.status});
    for (int guard = 0; result.status != 3 && guard < 10; ++guard) {
        judge.seen.clear();
        EXPECT_EQ(d.m().ContinueSpellCheck(&judge, &result), kResultOk);
        passes.push_back({judge.seen, result.status});
    }
    return passes;
}

// The words arrive in document order by the word rules: a final full stop dropped, hidden
// characters inside a word kept whole (hidden text is not handed over), a joiner never begins a
// word, a field's result ends a word, then the other displayed stories (the header is not one).
TEST(SpellCheck, WordsInOrderFromTheStartAndEveryPass) {
    struct Case {
        const char* name;
        std::u16string select; // empty: caret at CP `caret`
        uint32_t caret;
        std::vector<Pass> passes;
    };
    const Words all = Join(kMainWords, {u"footword"});
    const std::vector<Case> cases = {
        // From the very start there is no pass back to the start.
        {"caret at the start", u"", 0, {{all, 3}}},
        // A caret inside "world" starts at its first letter; the rest comes in the third pass.
        {"caret inside a word", u"", 9, {{Words(all.begin() + 1, all.end()), 2}, {{u"Hello"}, 3}}},
        // A selection widened to whole words: its words, then on to the end, then back to it.
        {"selection",
         u"nd e.g. do",
         0,
         {{{u"and", u"e.g", u"don't"}, 1},
          {Words(all.begin() + 6, all.end()), 2},
          {{u"Hello", u"world", u"spelling"}, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        if (c.select.empty()) {
            ASSERT_EQ(d.Select(c.caret, c.caret), kResultOk);
        } else {
            ASSERT_EQ(d.SelectText(c.select), kResultOk);
        }
        FakeJudge judge;
        const auto passes = RunPasses(d, judge);
        ASSERT_EQ(passes.size(), c.passes.size());
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].words, c.passes[i].words) << "pass " << i;
            EXPECT_EQ(passes[i].status, c.passes[i].status) << "pass " << i;
        }
        SpellCheckResult result{};
        EXPECT_EQ(d.m().ContinueSpellCheck(&judge, &result), kErrSpellCheckFinished);
    }
}

TEST(SpellCheck, MisspelledWordIsSelectedAndTheCheckGoesOnAfterIt) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    FakeJudge judge;
    judge.verdicts[u"spelling"] = 0;
    judge.verdicts[u"footword"] = 0;
    SpellCheckResult result{};
    ASSERT_EQ(d.m().BeginSpellCheck(&judge, &result), kResultOk);
    EXPECT_EQ(result.status, 0u);
    // The word with its hidden letters, as a range of the main text.
    const uint32_t at = uint32_t(d.Text().find(u"speXXlling"));
    EXPECT_EQ(d.SelectionDomain(), kDomainMain);
    EXPECT_EQ(d.Selection().start, at);
    EXPECT_EQ(d.Selection().end, at + 10);
    ASSERT_EQ(d.m().ContinueSpellCheck(&judge, &result), kResultOk);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(d.SelectionDomain(), kDomainFootnotes);
    const uint32_t inNote = uint32_t(d.Text(kDomainFootnotes).find(u"footword"));
    EXPECT_EQ(d.Selection().start, inNote);
    ASSERT_EQ(d.m().ContinueSpellCheck(&judge, &result), kResultOk);
    EXPECT_EQ(result.status, 3u);
    EXPECT_EQ(judge.seen, Join(kMainWords, {u"footword"}));
}

// A replacement of another length moves what follows: the selection's pass still ends after its
// own last word, and no word is handed over twice or left out.
TEST(SpellCheck, CallbackReplacementsMoveLaterPositions) {
    for (const std::u16string replacement : {u"an", u"andandand"}) {
        SCOPED_TRACE(std::string(replacement.begin(), replacement.end()));
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        ASSERT_EQ(d.SelectText(u"and e.g. don't"), kResultOk);
        FakeJudge judge;
        judge.replacements[u"and"] = replacement;
        const auto passes = RunPasses(d, judge);
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_EQ(passes[0].words, (Words{u"and", u"e.g", u"don't"}));
        EXPECT_EQ(passes[0].status, 1u);
        EXPECT_EQ(passes[1].words.front(), u"dash");
        EXPECT_EQ(passes[2].words, (Words{u"Hello", u"world", u"spelling"}));
        EXPECT_NE(d.Text().find(u"speXXlling " + replacement + u" e.g."), std::u16string::npos);
    }
}

// ---- Step by step ----

struct Step {
    pgw_spell_check_result status;
    std::u16string word;
    pgw_find_result where;
};

Step Next(Doc& d) {
    Step s{pgw_spell_check_result(99), u"", {kPgwViewNone, 0, 0}};
    VString* word = nullptr;
    EXPECT_EQ(d.m().SpellCheckGetNextWord(&s.status, &word, &s.where), kResultOk);
    if (word)
        s.word = Wide(*word);
    return s;
}

TEST(SpellCheckSteps, WordsWithTheirPlacesAndTheEndOfEachPass) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.SelectText(u"don't"), kResultOk);
    const DSelection user = d.Selection();
    ASSERT_EQ(d.m().BeginSpellCheck(), kResultOk);
    Step s = Next(d);
    EXPECT_EQ(s.word, u"don't");
    EXPECT_EQ(s.where.view, kPgwViewMain);
    EXPECT_EQ(s.where.start, user.start);
    EXPECT_EQ(s.where.end, user.end);
    EXPECT_EQ(Next(d).status, 1); // the selection's end
    std::vector<std::u16string> words;
    for (s = Next(d); s.status == 0; s = Next(d)) {
        words.push_back(s.word);
        if (s.word == u"footword") {
            EXPECT_EQ(s.where.view, kPgwViewFootnotes);
            EXPECT_EQ(s.where.start, d.Text(kDomainFootnotes).find(u"footword"));
        }
    }
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(words, (Words{u"dash", u"see", u"text", u"here", u"note", u"end", u"footword"}));
    words.clear();
    for (s = Next(d); s.status == 0; s = Next(d))
        words.push_back(s.word);
    EXPECT_EQ(s.status, 3);
    // Back from the start up to the selection, which was checked first.
    EXPECT_EQ(words, Words(kMainWords.begin(), kMainWords.begin() + 5));
    pgw_spell_check_result status{};
    VString* word = nullptr;
    pgw_find_result where{};
    EXPECT_EQ(d.m().SpellCheckGetNextWord(&status, &word, &where), kErrSpellCheckFinished);
    EXPECT_EQ(d.m().SpellCheckSelectWord(), kErrSpellCheckNoWord);
    EXPECT_EQ(d.m().EndSpellCheck(), kResultOk);
}

// A correction is read again, later positions move by the difference in length, it undoes in
// one step, and a check that stayed within the selection gives the selection back at the end.
TEST(SpellCheckSteps, CorrectionsMoveLaterPositionsAndUndoAlone) {
    const struct { std::u16string replacement; } cases[] = {{u"dno'"}, {u"do"}, {u"do not at all"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.replacement.begin(), c.replacement.end()));
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        const std::u16string before = d.Text();
        ASSERT_EQ(d.SelectText(u"e.g. don't -da"), kResultOk);
        ASSERT_EQ(d.m().BeginSpellCheck(), kResultOk);
        EXPECT_EQ(Next(d).word, u"e.g");
        EXPECT_EQ(Next(d).word, u"don't");
        EXPECT_EQ(d.m().SpellCheckSelectWord(), kResultOk);
        EXPECT_EQ(d.Selection().end - d.Selection().start, 5u);
        VString fix = Make(c.replacement);
        ASSERT_EQ(d.m().CorrectWord(&fix), kResultOk);
        EXPECT_EQ(d.m().CorrectWord(&fix), kErrSpellCheckNoWord);
        // The corrected text is read again, then the rest of the selection, and its end moved.
        Words words;
        Step s = Next(d);
        for (; s.status == 0; s = Next(d))
            words.push_back(s.word);
        EXPECT_EQ(s.status, 1);
        Words expected;
        for (size_t p = 0, q; p <= c.replacement.size(); p = q + 1) {
            q = c.replacement.find(u' ', p);
            if (q == std::u16string::npos)
                q = c.replacement.size();
            expected.push_back(c.replacement.substr(p, q - p));
        }
        expected.push_back(u"dash");
        EXPECT_EQ(words, expected);
        ASSERT_EQ(d.m().EndSpellCheck(), kResultOk);
        // The whole selection, widened to its words, comes back over the new text.
        const uint32_t from = uint32_t(d.Text().find(u"e.g."));
        const uint32_t to = uint32_t(d.Text().find(u"dash") + 4);
        EXPECT_EQ(d.Selection().start, from);
        EXPECT_EQ(d.Selection().end, to);
        ASSERT_EQ(d.m().Undo(), kResultOk);
        EXPECT_EQ(d.Text(), before);
    }
}

TEST(SpellCheckSteps, TypingRestartsFromTheWordBeforeTheCaret) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    ASSERT_EQ(d.m().BeginSpellCheck(), kResultOk);
    EXPECT_EQ(Next(d).word, u"Hello");
    EXPECT_EQ(Next(d).word, u"world");
    // The user types at the end of "text here": the next word is the one just typed.
    const uint32_t at = uint32_t(d.Text().find(u"here") + 4);
    ASSERT_EQ(d.Select(at, at), kResultOk);
    ASSERT_EQ(d.Type(u" zap"), kResultOk);
    EXPECT_EQ(Next(d).word, u"zap");
    EXPECT_EQ(Next(d).word, u"note");
}

// ---- Word count ----

struct Count {
    uint32_t words, characters, withSpaces, paragraphs;
    bool operator==(const Count&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Count& c) {
    return os << "{" << c.words << ", " << c.characters << ", " << c.withSpaces << ", "
              << c.paragraphs << "}";
}

Count CountOf(Doc& d) {
    WordCountInfo info{99, 99, 99, 99};
    EXPECT_EQ(d.m().GetWordCount(&info), kResultOk);
    return {info.words, info.characters, info.charactersWithSpaces, info.paragraphs};
}

TEST(WordCount, TypedTextCountsByCharacterKind) {
    const struct {
        const char* name;
        std::u16string text;
        Count count;
    } cases[] = {
        {"two words, a comma and a full stop", u"Hello, world.", {2, 12, 13, 1}},
        {"empty paragraphs add none", u"\r\rHello, world.\r\r", {2, 12, 13, 1}},
        {"a lone hyphen is a word", u"a - b", {3, 3, 5, 1}},
        {"a tab and a line break are spaces", u"one\ttwo\vthree", {3, 11, 13, 1}},
        {"a page break after text ends a paragraph",
         u"ab\x0C"
         u"cd",
         {2, 4, 4, 2}},
        {"dashes are characters between words", u"x\u2014y\u2013z", {3, 5, 5, 1}},
        {"a non-breaking space separates words", u"a\u00A0b", {2, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        ASSERT_EQ(d.SetMainText(c.text), kResultOk);
        ASSERT_EQ(d.Select(0, 0), kResultOk); // a caret counts the whole main text
        EXPECT_EQ(CountOf(d), c.count);
    }
}

TEST(WordCount, SelectionHiddenTextFieldsAndOtherStories) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    const struct {
        const char* name;
        std::u16string select;
        Count count;
    } cases[] = {
        // Hidden "XX" is not counted; "-dash" and "e.g." are words.
        {"hidden text", u"speXXlling and e.g. don't -dash\r", {5, 25, 29, 1}},
        {"part of a paragraph", u"world", {1, 5, 5, 0}},
        // The field's result counts, its code does not; the footnote mark is a character.
        {"a field and a footnote mark", u"text here\r", {2, 8, 9, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(d.SelectText(c.select), kResultOk);
        EXPECT_EQ(CountOf(d), c.count);
    }
    // The whole main text; the footnote and the header are counted only when selected in.
    ASSERT_EQ(d.Select(3, 3), kResultOk);
    EXPECT_EQ(CountOf(d), (Count{12, 60, 68, 4}));
    const uint32_t note = uint32_t(d.Text(kDomainFootnotes).find(u"footword"));
    ASSERT_EQ(d.Select(note, note + 8, kDomainFootnotes), kResultOk);
    EXPECT_EQ(CountOf(d), (Count{1, 8, 8, 0}));
}

TEST(WordCount, ListNumberIsAWord) {
    Doc d(Fixture("lists.doc"));
    ASSERT_EQ(d.doc.Open(), kResultOk);
    // "A" numbered "1." with a tab after the number.
    const std::u16string text = d.Text();
    const uint32_t at = uint32_t(text.find(u"\rA\r") + 1);
    ASSERT_EQ(d.Select(at, at + 2), kResultOk);
    EXPECT_EQ(CountOf(d), (Count{2, 3, 4, 1}));
}

} // namespace

} // namespace test_spell_count
