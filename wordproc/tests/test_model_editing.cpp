// Typing into an opened document through the model: the change grouping that decides what one
// Undo takes back, Backspace and Delete at an insertion point (whole surrogate pairs, combining
// marks), the closing marks an edit keeps, and random edit sequences checked against a plain
// string after every step, undone and redone whole.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-messages.h"

namespace test_model_editing {

namespace {

/// A VString's text as UTF-16, whichever form it holds.
std::u16string Wide(const VString& v) {
    // The wide form is tried first and is read by character count, the narrow form by byte count.
    // Callers can therefore compare text without knowing which form GetText chose.
    if (const uint16_t* w = v.GetWideStringPointer())
        return std::u16string(reinterpret_cast<const char16_t*>(w), v.GetNumChars());
    std::u16string out;
    const char* n = v.GetNarrowStringPointer();
    // Each byte goes through unsigned char, so 0xE9 becomes 0x00E9; where plain char is signed, a
    // direct conversion would give 0xFFE9. A null pointer ends the loop at once and leaves the
    // string empty.
    for (unsigned i = 0; n && i < v.GetNumBytes(); ++i)
        out.push_back(char16_t(static_cast<unsigned char>(n[i])));
    return out;
}

// Passed to SetText along with an empty string, this turns the deletion at an insertion point from
// Backspace into Delete.
constexpr uint32_t kForward = 0x1;

// The range is half-open, since Runs goes on at `end`. Equality covers the range as well as the
// formatting, so a run split in two with the same properties counts as a difference.
struct CharRun {
    uint32_t start, end;
    uint16_t flags, hps, istd;
    bool operator==(const CharRun&) const = default;
};

// Drives one opened document the way a user would: Select places the caret or a range, and Type
// and Key then act on whatever is selected. Positions are UTF-16 units from the start of the main
// text.
class Typist {
public:
    explicit Typist(const char* name = "poi/document/simple.doc")
        : doc(testsupport::CorpusPath(name)) {}

    ResultCode Open() { return doc.Open(); }
    DWordModel& m() { return doc.model; }

    // The domain range only supplies the length; GetText is asked for 0 to that length. The result
    // includes the story's last paragraph mark, so the last caret position is size() - 1. EXPECT
    // is used because gtest's ASSERT macros need a function returning void.
    std::u16string Text() {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m().GetDomainRange(kDomainMain, &s, &e), kResultOk);
        VString v;
        EXPECT_EQ(m().GetText(kDomainMain, 0, e - s, &v), kResultOk);
        return Wide(v);
    }
    // Walks run by run: each query at `cp` reports the run's bounds, and the next query starts at
    // its end.
    std::vector<CharRun> Runs() {
        std::vector<CharRun> out;
        const uint32_t n = uint32_t(Text().size());
        for (uint32_t cp = 0; cp < n;) {
            uint32_t rs = 0, re = 0;
            wdSmallCHP chp;
            // A run that does not end past `cp` would keep the loop in place forever, so it ends
            // the walk just as a failed query does.
            if (m().GetCharacterFormat(kDomainMain, cp, &rs, &re, &chp) != kResultOk || re <= cp)
                break;
            out.push_back({rs, re, chp.flags, chp.hps, chp.istd});
            cp = re;
        }
        return out;
    }
    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    // The length is in UTF-16 units, so an emoji counts as two. Flags stay 0 and the text replaces
    // the current selection, or goes in at the caret when the selection is empty.
    ResultCode Type(const std::u16string& s) {
        VString v;
        OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                             VString::kEncodeUTF16LE));
        return m().SetText(&v, 0);
    }
    // Empty text means deletion. Over a range it removes the range; at an insertion point
    // `forward` chooses the side.
    ResultCode Key(bool forward) {
        VString empty;
        return m().SetText(&empty, forward ? kForward : 0);
    }
    // The start of the first selection, or 0xFFFFFFFF when there is none, a value that matches no
    // position the tests expect.
    uint32_t Caret() {
        uint32_t count = 0;
        DSelection* all = nullptr;
        EXPECT_EQ(m().GetSelection(kDomainMain, &count, &all), kResultOk);
        return count ? all[0].start : 0xFFFFFFFF;
    }
    // Type 0 asks whether an Undo is possible, type 1 whether a Redo is.
    bool Possible(int type) {
        bool p = false;
        EXPECT_EQ(m().IsEditTypePossible(pgw_conditional_edit_type(type), &p), kResultOk);
        return p;
    }
    /// Undoes until nothing is left; the number of steps.
    int UndoAll() {
        int steps = 0;
        // A failing Undo is reported by EXPECT but does not leave the loop, so the bound stops a
        // history that never empties.
        while (Possible(0) && steps < 10000) {
            EXPECT_EQ(m().Undo(), kResultOk);
            ++steps;
        }
        return steps;
    }

    OpenDoc doc;
};

// ---- Grouping: what one Undo takes back ----

struct GroupingCase {
    const char* name;
    bool predictive;
    // Runs with the caret at 1 and returns the first code that is not OK. It has to leave the text
    // changed, because the test asserts that before it undoes anything.
    std::function<ResultCode(Typist&)> script;
    int steps;
};

TEST(ModelEditingCorpus, GroupingDecidesWhatOneUndoTakesBack) {
    const GroupingCase cases[] = {
        {"three characters and a Return", false,
         [](Typist& t) {
             OSTX_TRY(t.Type(u"a"));
             OSTX_TRY(t.Type(u"b"));
             OSTX_TRY(t.Type(u"c"));
             return t.Type(u"\r");
         },
         1},
        {"text after a Return is a step of its own", false,
         [](Typist& t) {
             OSTX_TRY(t.Type(u"a"));
             OSTX_TRY(t.Type(u"\r"));
             return t.Type(u"b");
         },
         2},
        {"typing, a caret move, typing", false,
         [](Typist& t) {
             OSTX_TRY(t.Type(u"a"));
             OSTX_TRY(t.Type(u"b"));
             OSTX_TRY(t.Select(0, 0));
             return t.Type(u"c");
         },
         2},
        {"the caret move does not split predictive text", true,
         [](Typist& t) {
             OSTX_TRY(t.Type(u"a"));
             OSTX_TRY(t.Type(u"b"));
             OSTX_TRY(t.Select(0, 0));
             return t.Type(u"c");
         },
         1},
        {"typing then Backspace over it", false,
         [](Typist& t) {
             // "b" goes and "a" stays, so the text still differs from the original while the
             // Backspace joins the typing's step.
             OSTX_TRY(t.Type(u"a"));
             OSTX_TRY(t.Type(u"b"));
             return t.Key(false);
         },
         1},
        {"a pasted word is its own step", false,
         [](Typist& t) {
             // Four characters arrive in one call, and that does not join the single character
             // typed just before.
             OSTX_TRY(t.Type(u"a"));
             return t.Type(u"word");
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document per case starts with an empty history, so UndoAll counts the steps of
        // this script alone.
        Typist t;
        ASSERT_EQ(t.Open(), kResultOk);
        ASSERT_EQ(t.m().SetPredictiveTextMode(c.predictive), kResultOk);
        const std::u16string before = t.Text();
        ASSERT_EQ(t.Select(1, 1), kResultOk);
        ASSERT_EQ(c.script(t), kResultOk);
        const std::u16string after = t.Text();
        ASSERT_NE(after, before);
        EXPECT_EQ(t.UndoAll(), c.steps);
        EXPECT_EQ(t.Text(), before);
        // In the case that moves the caret to 0 halfway, the second step began at 0 but the first
        // at 1, so undoing both has to end at 1.
        EXPECT_EQ(t.Caret(), 1u) << "the caret goes back where the first step began";
        while (t.Possible(1))
            ASSERT_EQ(t.m().Redo(), kResultOk);
        EXPECT_EQ(t.Text(), after);
    }
}

TEST(ModelEditingCorpus, NothingToUndoOrRedoIsNoFailure) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    const std::u16string before = t.Text();
    EXPECT_FALSE(t.Possible(0));
    EXPECT_FALSE(t.Possible(1));
    EXPECT_EQ(t.m().Undo(), kResultOk);
    EXPECT_EQ(t.m().Redo(), kResultOk);
    EXPECT_EQ(t.Text(), before);
}

TEST(ModelEditingCorpus, ANewEditAfterAnUndoDropsTheRedoHistory) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    const std::u16string before = t.Text();
    ASSERT_EQ(t.Select(0, 0), kResultOk);
    ASSERT_EQ(t.Type(u"one"), kResultOk);
    EXPECT_TRUE(t.Possible(0));
    EXPECT_FALSE(t.Possible(1));
    ASSERT_EQ(t.m().Undo(), kResultOk);
    EXPECT_TRUE(t.Possible(1));
    ASSERT_EQ(t.Select(0, 0), kResultOk);
    ASSERT_EQ(t.Type(u"two"), kResultOk);
    EXPECT_FALSE(t.Possible(1));
    // The history for "one" is gone, so this Redo returns OK and changes nothing.
    ASSERT_EQ(t.m().Redo(), kResultOk);
    EXPECT_EQ(t.Text(), u"two" + before);
    ASSERT_EQ(t.m().Undo(), kResultOk);
    EXPECT_EQ(t.Text(), before);
    // A single Undo took back "two" and emptied the history, which shows that the undone "one"
    // left no step behind.
    EXPECT_FALSE(t.Possible(0));
}

// ---- Backspace and Delete ----

struct KeyCase {
    const char* name;
    std::u16string typed;
    // Counted in UTF-16 units: in the emoji text x is 0, the pair is 1 and 2, and y is 3, so caret
    // 3 stands just after the pair.
    unsigned caret; // into the typed text
    bool forward;
    std::u16string left;
};

TEST(ModelEditingCorpus, BackspaceAndDeleteTakeWholeCharacters) {
    const std::u16string emoji = u"x\U0001F600y";
    // x is 0, e is 1, the two marks are 2 and 3, and y is 4. Backspace at 4 removes unit 3 alone,
    // while Delete at 1 removes units 1 to 3.
    const std::u16string accent = u"xe\u0301\u0302y";
    const KeyCase cases[] = {
        {"Backspace after an emoji takes both halves", emoji, 3, false, u"xy"},
        {"Delete before an emoji takes both halves", emoji, 1, true, u"xy"},
        {"Backspace inside a letter's marks takes the last mark only", accent, 4, false,
         u"xe\u0301y"},
        {"Delete before a letter takes its combining marks", accent, 1, true, u"xy"},
        {"Backspace after a plain letter", u"abc", 2, false, u"ac"},
        {"Delete before a plain letter", u"abc", 1, true, u"ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Typist t;
        ASSERT_EQ(t.Open(), kResultOk);
        const std::u16string before = t.Text();
        ASSERT_EQ(t.Select(0, 0), kResultOk);
        ASSERT_EQ(t.Type(c.typed), kResultOk);
        ASSERT_EQ(t.Select(c.caret, c.caret), kResultOk);
        ASSERT_EQ(t.Key(c.forward), kResultOk);
        EXPECT_EQ(t.Text(), c.left + before);
        // The typed text is one step and the key press another, since the caret was moved between
        // them.
        EXPECT_EQ(t.UndoAll(), 2);
        EXPECT_EQ(t.Text(), before);
    }
}

TEST(ModelEditingCorpus, AnEditRangeInsideAPairWidensToThePair) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    const std::u16string before = t.Text();
    ASSERT_EQ(t.Select(0, 0), kResultOk);
    ASSERT_EQ(t.Type(u"x\U0001F600y"), kResultOk);
    ASSERT_EQ(t.Select(2, 3), kResultOk); // the low half alone
    // The range 2-3 grows to 1-3 before the replacement. Otherwise the high half at 1 would be
    // left without its partner.
    ASSERT_EQ(t.Type(u"z"), kResultOk);
    EXPECT_EQ(t.Text(), u"xzy" + before);
}

TEST(ModelEditingCorpus, KeysAtTheStoryEdgesDoNothing) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    const std::u16string before = t.Text();
    ASSERT_EQ(t.Select(0, 0), kResultOk);
    ASSERT_EQ(t.Key(false), kResultOk);
    EXPECT_EQ(t.Text(), before) << "Backspace at the story's start";
    // The insertion point just before the final paragraph mark, which Delete must not remove.
    const uint32_t last = uint32_t(before.size()) - 1;
    ASSERT_EQ(t.Select(last, last), kResultOk);
    ASSERT_EQ(t.Key(true), kResultOk);
    EXPECT_EQ(t.Text(), before) << "Delete before the story's last mark";
    EXPECT_FALSE(t.Possible(0)) << "nothing was recorded";
}

TEST(ModelEditingCorpus, AParagraphMarkSurvivesReplacementButNotAWholeParagraphDeletion) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    ASSERT_EQ(t.Select(0, 0), kResultOk);
    ASSERT_EQ(t.Type(u"first\r"), kResultOk);
    // The first call left the caret at 6, after its Return, so this text follows it and "second"
    // starts at 6.
    ASSERT_EQ(t.Type(u"second\r"), kResultOk);
    const std::u16string base = t.Text();
    // "rst" and the mark, replaced by one character: the mark stays.
    ASSERT_EQ(t.Select(2, 6), kResultOk);
    ASSERT_EQ(t.Type(u"Z"), kResultOk);
    // Units 2 to 5 are selected, but only "rst" is replaced: two letters, Z, the kept mark and the
    // six letters of "second" make ten.
    EXPECT_EQ(t.Text().substr(0, 10), u"fiZ\rsecond");
    ASSERT_EQ(t.m().Undo(), kResultOk);
    EXPECT_EQ(t.Text(), base);
    // The same range deleted from mid-paragraph keeps the mark too.
    ASSERT_EQ(t.Select(2, 6), kResultOk);
    ASSERT_EQ(t.Key(false), kResultOk);
    EXPECT_EQ(t.Text().substr(0, 9), u"fi\rsecond");
    ASSERT_EQ(t.m().Undo(), kResultOk);
    // A whole paragraph with its mark goes whole.
    ASSERT_EQ(t.Select(0, 6), kResultOk);
    ASSERT_EQ(t.Key(false), kResultOk);
    // The selection starts at the paragraph's first character and covers its mark, so all six
    // units go and no empty paragraph stays behind.
    EXPECT_EQ(t.Text(), base.substr(6));
}

TEST(ModelEditingCorpus, UndoRestoresCharacterRunsExactly) {
    // Backspacing past what was typed shortens nothing that existed before the change, so
    // undoing gives back the runs as they were.
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    const std::vector<CharRun> runs = t.Runs();
    const std::u16string before = t.Text();
    ASSERT_GE(before.size(), 4u);
    ASSERT_EQ(t.Select(3, 3), kResultOk);
    ASSERT_EQ(t.Type(u"a"), kResultOk);
    ASSERT_EQ(t.Type(u"b"), kResultOk);
    // The caret is at 5. Two Backspaces remove "b" and "a", the next two remove the original
    // characters at 2 and 1, and "c" then goes in at 1.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(t.Key(false), kResultOk);
    ASSERT_EQ(t.Type(u"c"), kResultOk);
    EXPECT_EQ(t.Text(), before.substr(0, 1) + u"c" + before.substr(3));
    t.UndoAll();
    EXPECT_EQ(t.Text(), before);
    EXPECT_EQ(t.Runs(), runs);
}

// ---- Random sequences against a string ----

TEST(ModelEditingCorpus, RandomTypingAgreesWithAStringAndUndoesWhole) {
    // The seeds are fixed and mt19937 yields the same numbers everywhere, so a failing step can be
    // repeated.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Typist t;
        ASSERT_EQ(t.Open(), kResultOk);
        // `model` and `caret` mirror the document. Every operation below changes both sides, and
        // they are compared after each step, so a mismatch points at the operation that caused it.
        std::u16string model = t.Text();
        const std::u16string original = model;
        const std::vector<CharRun> runs = t.Runs();
        std::mt19937 rng(seed);
        uint32_t caret = 0;
        ASSERT_EQ(t.Select(0, 0), kResultOk);
        for (int step = 0; step < 120; ++step) {
            // Out of ten values, five type a character, two press Backspace, one presses Delete
            // and two move the caret.
            const unsigned op = rng() % 10;
            if (op < 5) {
                const char16_t c = u"ab \r"[rng() % 4];
                ASSERT_EQ(t.Type(std::u16string(1, c)), kResultOk);
                model.insert(caret, 1, c);
                ++caret;
            } else if (op < 7) {
                ASSERT_EQ(t.Key(false), kResultOk);
                // At position 0 the key must still return OK, but neither side changes.
                if (caret > 0) {
                    model.erase(caret - 1, 1);
                    --caret;
                }
            } else if (op < 8) {
                ASSERT_EQ(t.Key(true), kResultOk);
                // The last unit is the story's final mark. With ten units, Delete at 8 removes
                // unit 8 and Delete at 9 does nothing.
                if (caret + 1 < model.size())
                    model.erase(caret, 1);
            } else {
                // The remainder is at most size - 1, so the caret never lands behind the final
                // mark. The string cannot become empty, as that mark is never erased.
                caret = uint32_t(rng() % model.size());
                ASSERT_EQ(t.Select(caret, caret), kResultOk);
            }
            ASSERT_EQ(t.Text(), model) << "step " << step << " op " << op;
            ASSERT_EQ(t.Caret(), caret) << "step " << step;
        }
        const std::u16string final = model;
        t.UndoAll();
        EXPECT_EQ(t.Text(), original);
        // Equal text is not enough: a run left split or with other properties by the many inserts
        // and deletions would show here.
        EXPECT_EQ(t.Runs(), runs);
        while (t.Possible(1))
            ASSERT_EQ(t.m().Redo(), kResultOk);
        EXPECT_EQ(t.Text(), final);
    }
}

// ---- What the views hear ----

/// Keeps each data change broadcast on channel 2005 (domain main) as it arrived.
struct ChangeEar : IListener {
    // One broadcast message: its flags and its changes, each as pre-edit start and end, post-edit
    // start and end, and delta.
    struct Heard {
        uint32_t flags;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t>> changes;
    };
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        // The casts are unchecked, so this listener may be registered only on the data change
        // channel.
        auto* m = static_cast<DDataChangeMessage*>(static_cast<DMessage*>(message));
        Heard h{m->GetFlags(), {}};
        // Changes in other domains are not recorded. The numbers are copied out, so nothing kept
        // here points into the message.
        for (unsigned i = 0; i < m->GetNumChangesForDomain(kDomainMain); ++i) {
            DataChange* c = nullptr;
            if (m->GetDataChangeForDomainAndIndex(kDomainMain, i, &c) == kResultOk)
                h.changes.emplace_back(c->preStart, c->preEnd, c->postStart, c->postEnd, c->delta);
        }
        heard.push_back(h);
        return kResultOk;
    }
    std::vector<Heard> heard;
};

TEST(ModelEditingCorpus, EachEditAndEachUndoReachesTheViewsAsOneDataChange) {
    Typist t;
    ASSERT_EQ(t.Open(), kResultOk);
    ChangeEar ear;
    DListenerManager* listeners = t.doc.ext.GetListenerManager();
    ASSERT_EQ(listeners->RegisterListener(WordChannel::kDataChange, &ear), kResultOk);
    ASSERT_EQ(t.Select(1, 1), kResultOk);
    ASSERT_EQ(t.Type(u"a"), kResultOk);
    ASSERT_EQ(t.Type(u"b"), kResultOk);
    ASSERT_EQ(t.Type(u"c"), kResultOk);
    // One message for each character typed, although the three form a single undo step. The
    // selection before them sent none on this channel.
    ASSERT_EQ(ear.heard.size(), 3u);
    using C = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t>;
    // "a" and "b" took positions 1 and 2, so "c" goes in at 3: an empty range before the edit, 3-4
    // after it.
    EXPECT_EQ(ear.heard[2].changes, (std::vector<C>{C{3, 3, 3, 4, 1}}));
    ASSERT_EQ(t.Select(2, 4), kResultOk);
    ASSERT_EQ(t.Key(false), kResultOk);
    EXPECT_EQ(ear.heard.back().changes, (std::vector<C>{C{2, 4, 2, 2, -2}}));
    ear.heard.clear();
    ASSERT_EQ(t.m().Undo(), kResultOk); // the deletion
    ASSERT_EQ(ear.heard.size(), 1u);
    EXPECT_TRUE(ear.heard[0].flags & DWordModelBase::kMessageUndoRedo);
    // The mirror image of the deletion: the empty range at 2 becomes 2-4 again, with the delta's
    // sign reversed.
    EXPECT_EQ(ear.heard[0].changes, (std::vector<C>{C{2, 2, 2, 4, 2}}));
    ear.heard.clear();
    ASSERT_EQ(t.m().Undo(), kResultOk); // the typing, one step
    ASSERT_EQ(ear.heard.size(), 1u);
    // Three keystrokes come back as one merged change: 1-4 collapses to 1, delta -3.
    EXPECT_EQ(ear.heard[0].changes, (std::vector<C>{C{1, 4, 1, 1, -3}}));
    ear.heard.clear();
    ASSERT_EQ(t.m().Redo(), kResultOk);
    ASSERT_EQ(ear.heard.size(), 1u);
    EXPECT_EQ(ear.heard[0].changes, (std::vector<C>{C{1, 1, 1, 4, 3}}));
    // The ear is a local that is destroyed before the document, so its registration has to end
    // here.
    EXPECT_EQ(listeners->UnregisterListener(WordChannel::kDataChange, &ear), kResultOk);
}

} // namespace

} // namespace test_model_editing
