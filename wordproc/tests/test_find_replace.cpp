// Find, replace, replace-all and multi-find through the model, on text typed into
// fixtures/search.doc (see search-fixture.h) and on its footnote and header.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search-fixture.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/word-model-search-state.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/store-messages.h"

namespace test_find_replace {

namespace {

using searchtest::Doc;
using searchtest::Make;

constexpr uint32_t kScreenProcedure = 3; // stop at the selection's end and the document's end
constexpr uint32_t kMatchCase = 1, kWholeWords = 2, kMainOnly = 16;

/// One FindNext: its status and, when found, the selected range.
struct Hit {
    int status;
    uint32_t start = 0;
    bool operator==(const Hit&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Hit& h) {
    return os << "{" << h.status << ", " << h.start << "}";
}

/// FindNext until the whole document was searched (status 4) or `limit` steps.
std::vector<Hit> FindAll(Doc& d, int limit = 20) {
    std::vector<Hit> out;
    for (int i = 0; i < limit; ++i) {
        pgw_find_status status{};
        EXPECT_EQ(d.m().FindNext(&status), kResultOk);
        out.push_back({int(status), status == 0 ? d.Selection().start : 0});
        if (status == 4)
            break;
    }
    return out;
}

ResultCode PrepareFind(Doc& d, const std::u16string& find, uint32_t flags,
                       const std::u16string* replace = nullptr) {
    OSTX_TRY(d.m().InitializeFindReplace(kScreenProcedure, 0));
    VString f = Make(find);
    if (!replace)
        return d.m().SetFindReplaceParameters(&f, nullptr, flags);
    VString r = Make(*replace);
    return d.m().SetFindReplaceParameters(&f, &r, flags);
}

// The screen's procedure: inside a selected range first (status 1 at its end), then on to the
// document's end (2), then from its start up to where the search began (4).
TEST(Find, StatusesFollowTheSearchedParts) {
    const std::u16string text = u"one cat two cat\rthree cat four";
    const struct {
        const char* name;
        uint32_t selStart, selEnd;
        std::vector<Hit> hits;
    } cases[] = {
        {"a range of two words", 8, 21, {{0, 12}, {1}, {0, 22}, {2}, {0, 4}, {4}}},
        {"a caret", 8, 8, {{0, 12}, {0, 22}, {2}, {0, 4}, {4}}},
        // A single word selected is the default find text, not a range: its own hit is
        // skipped and the search does not stop at its end.
        {"one selected word", 12, 15, {{0, 22}, {2}, {0, 4}, {0, 12}, {4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        ASSERT_EQ(d.SetMainText(text), kResultOk);
        ASSERT_EQ(d.Select(c.selStart, c.selEnd), kResultOk);
        ASSERT_EQ(PrepareFind(d, u"cat", kMainOnly), kResultOk);
        EXPECT_EQ(FindAll(d), c.hits);
        EXPECT_EQ(d.m().EndFindReplace(), kResultOk);
        EXPECT_FALSE(d.m().IsFindReplaceInitialized());
    }
}

TEST(Find, DefaultFindStringIsASelectedWordOrTheFindText) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.SetMainText(u"one  cat\rtwo cat"), kResultOk);
    ASSERT_EQ(PrepareFind(d, u"dog", 0), kResultOk);
    const struct {
        uint32_t start, end;
        std::u16string expected;
    } cases[] = {
        {5, 8, u"cat"},  // a word
        {3, 8, u"cat"},  // spaces around it are stripped
        {5, 12, u"dog"}, // a paragraph mark inside: not a word
        {0, 8, u"dog"},  // a space inside
        {2, 2, u"dog"},  // a caret
    };
    for (const auto& c : cases) {
        ASSERT_EQ(d.Select(c.start, c.end), kResultOk);
        VString text;
        ASSERT_EQ(d.m().GetDefaultFindString(&text), kResultOk);
        EXPECT_EQ(searchtest::Wide(text), c.expected) << c.start << ".." << c.end;
    }
}

TEST(Find, MatchingRules) {
    const struct {
        const char* name;
        std::u16string text, find;
        uint32_t flags;
        std::vector<uint32_t> starts;
    } cases[] = {
        {"case ignored", u"Cat cAT cat", u"cat", 0, {0, 4, 8}},
        {"case matched", u"Cat cAT cat", u"cat", kMatchCase, {8}},
        // Whole words: a letter or digit next to the text rejects it; apostrophe and hyphen
        // are joiners and do not.
        {"whole words", u"cats cat's cat-like bobcat cat2 cat", u"cat", kWholeWords, {5, 11, 32}},
        {"whole words at a paragraph's edges", u"cat\rcat", u"cat", kWholeWords, {0, 4}},
        // Overlapping hits are all found.
        {"overlaps", u"xaaaax", u"aa", 0, {1, 2, 3}},
        {"a text longer than the story", u"ab", u"abcabcabc", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        ASSERT_EQ(d.SetMainText(c.text), kResultOk);
        ASSERT_EQ(d.Select(0, 0), kResultOk);
        ASSERT_EQ(PrepareFind(d, c.find, c.flags | kMainOnly), kResultOk);
        std::vector<uint32_t> starts;
        for (const Hit& h : FindAll(d))
            if (h.status == 0)
                starts.push_back(h.start);
        EXPECT_EQ(starts, c.starts);
    }
}

// With the main text only, the footnote is never searched; without it the footnote is found.
// The header is never shown on its own, so never searched.
TEST(Find, StoriesSearched) {
    const struct {
        std::u16string find;
        uint32_t flags;
        bool found;
    } cases[] = {
        {u"footword", kMainOnly, false},
        {u"footword", 0, true},
        {u"headword", 0, false},
        {u"linktext", 0, false}, // a field's result is not editable text
    };
    for (const auto& c : cases) {
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        ASSERT_EQ(d.Select(0, 0), kResultOk);
        ASSERT_EQ(PrepareFind(d, c.find, c.flags), kResultOk);
        const auto hits = FindAll(d);
        const bool found = !hits.empty() && hits[0].status == 0;
        EXPECT_EQ(found, c.found) << std::string(c.find.begin(), c.find.end()) << " " << c.flags;
        if (found) {
            EXPECT_EQ(d.SelectionDomain(), kDomainFootnotes);
        }
    }
}

// The callback family reports a complete search as 3, and a cancel as 5.
TEST(Find, CallbackFamilyStatusesAndCancel) {
    struct Recorder : IFindCallback {
        ResultCode Progress(float fraction, bool* cancel) override {
            fractions.push_back(fraction);
            *cancel = cancelAt > 0 && int(fractions.size()) >= cancelAt;
            return kResultOk;
        }
        std::vector<float> fractions;
        int cancelAt = 0;
    };
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    std::u16string text;
    for (int i = 0; i < 3000; ++i)
        text += u"word ";
    text += u"needle";
    ASSERT_EQ(d.SetMainText(text), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    VString needle = Make(u"needle");
    Recorder progress;
    pgw_find_status status{};
    ASSERT_EQ(d.m().Find(&needle, kMainOnly, &progress, &status), kResultOk);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.Selection().start, 15000u);
    EXPECT_GE(progress.fractions.size(), 1u);
    ASSERT_EQ(d.m().FindNext(kMainOnly, &progress, &status), kResultOk);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(d.m().FindNext(kMainOnly, &progress, &status), kResultOk);
    EXPECT_EQ(status, 3); // the whole document searched
    Recorder stopper;
    stopper.cancelAt = 1;
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    ASSERT_EQ(d.m().EndFindReplace(), kResultOk);
    ASSERT_EQ(d.m().Find(&needle, kMainOnly, &stopper, &status), kResultOk);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(d.Selection().start, 0u);
}

// ---- Replace ----

TEST(Replace, SelectedHitIsReplacedAndTheNextOneSelected) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.SetMainText(u"a cat, a catalogue, a cat"), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    const std::u16string dog = u"dog";
    ASSERT_EQ(PrepareFind(d, u"cat", kMainOnly, &dog), kResultOk);
    pgw_find_status status{};
    // Nothing is selected yet: the first Replace only finds.
    ASSERT_EQ(d.m().Replace(&status), kResultOk);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.Text().substr(0, 25), u"a cat, a catalogue, a cat");
    ASSERT_EQ(d.m().Replace(&status), kResultOk);
    EXPECT_EQ(d.Text().substr(0, 25), u"a dog, a catalogue, a cat");
    EXPECT_EQ(d.Selection().start, 9u); // "cat" of "catalogue"
    // A selection that only begins with the find text is not replaced whole.
    ASSERT_EQ(d.Select(9, 18), kResultOk);
    ASSERT_EQ(d.m().Replace(&status), kResultOk);
    EXPECT_EQ(d.Text().substr(0, 25), u"a dog, a catalogue, a cat");
    EXPECT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Text().substr(0, 25), u"a cat, a catalogue, a cat");
}

struct ReplaceAllRun {
    std::vector<int> statuses;
    std::vector<uint32_t> counts;
};

ReplaceAllRun ReplaceAllSteps(Doc& d) {
    ReplaceAllRun run;
    for (int i = 0; i < 6; ++i) {
        pgw_find_status status{};
        uint32_t count = 99;
        EXPECT_EQ(d.m().ReplaceAll(&status, &count), kResultOk);
        run.statuses.push_back(int(status));
        run.counts.push_back(count);
        if (status == 4)
            break;
    }
    return run;
}

// Paused at the document's end and finished after the wrap, the counts are 3 and then the total;
// every replacement of both steps undoes in one step.
TEST(Replace, ReplaceAllInStepsCountsAndUndoesAsOne) {
    const struct {
        const char* name;
        std::u16string replace;
    } cases[] = {{"longer", u"mouse"}, {"shorter", u"ox"}, {"empty", u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        ASSERT_EQ(d.doc.Open(), kResultOk);
        const std::u16string text = u"cat one cat\rtwo cat three cat\rcat";
        ASSERT_EQ(d.SetMainText(text), kResultOk);
        const std::u16string before = d.Text();
        // The caret after the second hit: three hits to the end, two after the wrap.
        ASSERT_EQ(d.Select(12, 12), kResultOk);
        ASSERT_EQ(PrepareFind(d, u"cat", kMainOnly, &c.replace), kResultOk);
        const ReplaceAllRun run = ReplaceAllSteps(d);
        EXPECT_EQ(run.statuses, (std::vector<int>{2, 4}));
        EXPECT_EQ(run.counts, (std::vector<uint32_t>{3, 5}));
        std::u16string expected = text;
        for (size_t at = expected.find(u"cat"); at != std::u16string::npos;
             at = expected.find(u"cat", at + c.replace.size()))
            expected.replace(at, 3, c.replace);
        EXPECT_EQ(d.Text(), expected + u"\r");
        // The caret stays on the same characters.
        EXPECT_EQ(d.Selection().start, 12 + 2 * (int(c.replace.size()) - 3));
        ASSERT_EQ(d.m().EndFindReplace(), kResultOk);
        ASSERT_EQ(d.m().Undo(), kResultOk);
        EXPECT_EQ(d.Text(), before);
        ASSERT_EQ(d.m().Redo(), kResultOk);
        EXPECT_EQ(d.Text(), expected + u"\r");
    }
}

// The search's end moves with the text: forty longer replacements push the last occurrences of
// the main text past where the document used to end (its other stories are short).
TEST(Replace, ReplaceAllReachesTheEndAfterManyLongerReplacements) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"cat ";
    ASSERT_EQ(d.SetMainText(text), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    const std::u16string tiger = u"tiger";
    ASSERT_EQ(PrepareFind(d, u"cat", kMainOnly, &tiger), kResultOk);
    const ReplaceAllRun run = ReplaceAllSteps(d);
    EXPECT_EQ(run.counts.back(), 40u);
    EXPECT_EQ(d.Text().find(u"cat"), std::u16string::npos);
}

/// search.doc open in an engine of its own, through the module interface.
struct EngineDoc {
    EngineDoc() {
        const std::string copy = dir / "search.doc";
        std::filesystem::copy_file(searchtest::Fixture("search.doc"), copy);
        const std::string folder = dir / "engine";
        std::filesystem::create_directory(folder);
        const std::vector<uint16_t> folder16 = Terminated(folder);
        const std::vector<uint16_t> path16 = Terminated(copy);
        EXPECT_EQ(pgw_get_file_instance(nullptr, folder16.data(), &engine), kResultOk);
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        EXPECT_EQ(pgw_file_open_file(engine, path16.data(), nullptr, &signature, &format),
                  kResultOk);
    }
    ~EngineDoc() {
        if (pagination)
            (void)pgw_release_pagination(&pagination);
        EXPECT_EQ(pgw_file_close_file(engine), kResultOk);
        pgw_release_file_instance(&engine);
    }
    static std::vector<uint16_t> Terminated(const std::string& s) {
        std::vector<uint16_t> out(s.begin(), s.end());
        out.push_back(0);
        return out;
    }
    std::u16string Text() {
        VString v;
        uint32_t s = 0, e = 0;
        EXPECT_EQ(PgwFileModel(engine)->GetDomainRange(kDomainMain, &s, &e), kResultOk);
        EXPECT_EQ(PgwFileModel(engine)->GetText(kDomainMain, 0, e - s, &v), kResultOk);
        return searchtest::Wide(v);
    }
    /// The main view laid out to its end, as a screen shows it.
    void LayOut() {
        pgw_pagination_settings settings{0, 400, 0x1F, 300, 400, 5, 96, 0};
        ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(engine, &settings, 2000, &pagination),
                  kResultOk);
        uint32_t percent = 0;
        ResultCode rc = kResultOk;
        while ((rc = pgw_pagination_process_chunk(pagination, &percent)) == kResultOk) {
        }
        ASSERT_EQ(rc, kErrPgwPaginationComplete);
    }
    void SetUp(const char16_t* find, const char16_t* replace) {
        ASSERT_EQ(pgw_file_initialize_find_replace(engine, pgw_find_procedure_flags(3), 0),
                  kResultOk);
        ASSERT_EQ(pgw_file_set_find_replace_parameters(
                      engine, reinterpret_cast<const uint16_t*>(find),
                      reinterpret_cast<const uint16_t*>(replace), pgw_find_replace_flags(16)),
                  kResultOk);
    }

    testsupport::ScopedDir dir;
    pgw_file* engine = nullptr;
    pgw_pagination* pagination = nullptr;
};

// The module interface refuses other calls while a replace-all is between its steps, and lets
// them through again once the whole document was searched.
TEST(Replace, EngineHoldsOtherCallsBackUntilTheReplaceAllEnds) {
    EngineDoc d;
    const std::u16string before = d.Text();
    ASSERT_EQ(pgw_file_set_selection(d.engine, kPgwViewMain, 20, 20), kResultOk);
    d.SetUp(u"e", u"EE");
    pgw_find_status status{};
    uint32_t count = 0;
    ASSERT_EQ(pgw_file_do_replace_all(d.engine, &status, &count), kResultOk);
    EXPECT_EQ(status, kPgwFindEndOfDocument);
    EXPECT_EQ(count, 8u);
    const uint16_t x[] = {u'x', 0};
    EXPECT_EQ(pgw_file_enter_text(d.engine, x), kErrPgwReplaceAllRunning);
    EXPECT_EQ(pgw_file_undo(d.engine), kErrPgwReplaceAllRunning);
    ASSERT_EQ(pgw_file_do_replace_all(d.engine, &status, &count), kResultOk);
    EXPECT_EQ(status, kPgwFindAllSearched);
    EXPECT_EQ(count, 10u);
    ASSERT_EQ(pgw_file_end_find_replace(d.engine), kResultOk);
    ASSERT_EQ(pgw_file_undo(d.engine), kResultOk);
    EXPECT_TRUE(d.Text() == before);
}

// With a laid-out view, the undo and redo of a replace-all describe each hit in its own place:
// described as one range, the last hits lay past the end of the shorter text.
TEST(Replace, ReplaceAllUndoesAndRedoesUnderALaidOutView) {
    for (const char16_t* replacement : {u"tiger", u"ox"}) {
        EngineDoc d;
        std::u16string text;
        for (int i = 0; i < 60; ++i)
            text += u"cat ";
        std::vector<uint16_t> typed(text.begin(), text.end());
        typed.push_back(0);
        ASSERT_EQ(pgw_file_set_selection(d.engine, kPgwViewMain, 0, 0), kResultOk);
        ASSERT_EQ(pgw_file_enter_text(d.engine, typed.data()), kResultOk);
        d.LayOut();
        const std::u16string before = d.Text();
        ASSERT_EQ(pgw_file_set_selection(d.engine, kPgwViewMain, 0, 0), kResultOk);
        d.SetUp(u"cat", replacement);
        pgw_find_status status{};
        uint32_t count = 0;
        for (int step = 0; step < 4 && status != kPgwFindAllSearched; ++step)
            ASSERT_EQ(pgw_file_do_replace_all(d.engine, &status, &count), kResultOk);
        EXPECT_EQ(count, 60u);
        const std::u16string replaced = d.Text();
        ASSERT_EQ(pgw_file_end_find_replace(d.engine), kResultOk);
        ASSERT_EQ(pgw_file_undo(d.engine), kResultOk);
        EXPECT_TRUE(d.Text() == before);
        ASSERT_EQ(pgw_file_redo(d.engine), kResultOk);
        EXPECT_TRUE(d.Text() == replaced);
    }
}

// A replacement that contains the find text is not found again.
TEST(Replace, ReplaceAllDoesNotRefindItsOwnText) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.SetMainText(u"a a a"), kResultOk);
    ASSERT_EQ(d.Select(0, 0), kResultOk);
    VString a = Make(u"a"), aa = Make(u"aa");
    pgw_find_status status{};
    uint32_t count = 0;
    ASSERT_EQ(d.m().ReplaceAll(&a, &aa, kMainOnly, nullptr, &status, &count), kResultOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(status, 3); // the callback family reports a complete search as 3
    EXPECT_EQ(d.Text(), u"aa aa aa\r");
    ASSERT_EQ(d.m().Undo(), kResultOk);
    EXPECT_EQ(d.Text(), u"a a a\r");
}

// ---- Multi-find ----

/// Collects the selection messages that multi-find sends.
struct SelectionListener : IListener {
    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        if (channel == WordChannel::kSelection &&
            message->GetType() == WordMessage::kSelectionChange) {
            auto* m = static_cast<DSelectionChangeMessage*>(static_cast<DMessage*>(message));
            if (m->GetSource() == 4) {
                std::vector<uint32_t> starts;
                for (unsigned i = 0; i < m->GetNumRanges(); ++i)
                    starts.push_back(m->GetRanges()[i].start);
                messages.push_back(starts);
            }
        }
        return kResultOk;
    }
    std::vector<std::vector<uint32_t>> messages;
};

TEST(MultiFind, CoveredRangeGrowsOnOneSideAtATime) {
    Doc d;
    ASSERT_EQ(d.doc.Open(), kResultOk);
    ASSERT_EQ(d.SetMainText(u"cat cat cat cat cat cat"), kResultOk); // hits at 0, 4, ... 20
    ASSERT_EQ(d.Select(1, 2), kResultOk);
    SelectionListener listener;
    DListenerManager* listeners = d.doc.ext.GetListenerManager();
    ASSERT_EQ(listeners->RegisterListener(WordChannel::kSelection, &listener), kResultOk);
    VString cat = Make(u"cat");
    pgw_find_result* hits = nullptr;
    uint32_t count = 0;
    auto hitStarts = [&] {
        std::vector<uint32_t> s;
        for (uint32_t i = 0; i < count; ++i)
            s.push_back(hits[i].start);
        return s;
    };
    uint32_t start = 8, end = 16;
    ASSERT_EQ(d.m().MultiFind(&cat, kDomainMain, &start, &end, &hits, &count), kResultOk);
    EXPECT_EQ(hitStarts(), (std::vector<uint32_t>{8, 12}));
    EXPECT_EQ(listener.messages.back(), (std::vector<uint32_t>{8, 12}));
    // Neither side: refused, nothing changes.
    start = 0, end = 4;
    EXPECT_EQ(d.m().MultiFind(&cat, kDomainMain, &start, &end, &hits, &count),
              kErrMultiFindNotAdjoining);
    // After it: a hit that straddles the old end is found from there.
    start = 16, end = 24;
    ASSERT_EQ(d.m().MultiFind(&cat, kDomainMain, &start, &end, &hits, &count), kResultOk);
    EXPECT_EQ(hitStarts(), (std::vector<uint32_t>{8, 12, 16, 20}));
    EXPECT_EQ(start, 14u);
    // Before it.
    start = 0, end = 8;
    ASSERT_EQ(d.m().MultiFind(&cat, kDomainMain, &start, &end, &hits, &count), kResultOk);
    EXPECT_EQ(hitStarts(), (std::vector<uint32_t>{0, 4, 8, 12, 16, 20}));
    DVector<pgw_find_result>* list = nullptr;
    ASSERT_EQ(d.m().GetMultiFindResults(&list), kResultOk);
    EXPECT_EQ(list->GetCount(), 6u);
    // The user's selection is untouched.
    EXPECT_EQ(d.Selection().start, 1u);
    EXPECT_EQ(d.Selection().end, 2u);
    // The end tells the view about every hit, so that it redraws them plain.
    listener.messages.clear();
    ASSERT_EQ(d.m().EndMultiFind(), kResultOk);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], (std::vector<uint32_t>{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(list->GetCount(), 0u);
    // A new multi-find starts anywhere.
    start = 0, end = 4;
    EXPECT_EQ(d.m().MultiFind(&cat, kDomainMain, &start, &end, &hits, &count), kResultOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(listeners->UnregisterListener(WordChannel::kSelection, &listener), kResultOk);
}

} // namespace

} // namespace test_find_replace
