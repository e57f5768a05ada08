// Deletions that join paragraphs (fixtures/formats.doc: "plain bold tail", a centred "all
// bold", "indented" one inch): the joined paragraph keeps the first paragraph's properties when
// the deletion starts inside it, the last paragraph's when it starts a paragraph; undo and redo
// bring both back. And the repair before a save of stories whose references all went.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "model-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/references.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-messages.h"

namespace test_model_edit_rules {

namespace {

std::string Fixture(const char* name) {
    return std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/" + name;
}

/// A paragraph as the tests compare it: its range, alignment and left indent.
struct Para {
    uint32_t start, end, jc;
    int32_t left;
    bool operator==(const Para&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Para& p) {
    return os << "{" << p.start << ", " << p.end << ", jc " << p.jc << ", left " << p.left << "}";
}

struct Editor {
    explicit Editor(const std::string& path) : doc(path) {}
    DWordModel& m() { return doc.model; }

    ResultCode Select(uint32_t a, uint32_t b) {
        DSelection s{a, b};
        return m().SetSelection(kDomainMain, 1, &s, 0, true);
    }
    ResultCode Key(bool forward) {
        VString empty;
        return m().SetText(&empty, forward ? 0x1 : 0);
    }
    std::vector<Para> Paras() {
        std::vector<Para> out;
        uint32_t s = 0, e = 0;
        EXPECT_EQ(m().GetDomainRange(kDomainMain, &s, &e), kResultOk);
        for (uint32_t cp = s; cp < e;) {
            uint32_t ps = 0, pe = 0;
            wdSmallPAP pap;
            if (m().GetParagraphFormat(kDomainMain, cp, &ps, &pe, &pap) != kResultOk || pe <= cp)
                break;
            out.push_back({ps, pe, pap.jc, pap.dxaLeft});
            cp = pe;
        }
        return out;
    }
    bool Possible(int type) {
        bool p = false;
        EXPECT_EQ(m().IsEditTypePossible(pgw_conditional_edit_type(type), &p), kResultOk);
        return p;
    }

    OpenDoc doc;
};

TEST(ModelEditRules, AJoinedParagraphKeepsThePropertiesOfTheParagraphTheDeletionStartsIn) {
    const Para plain{0, 16, 0, 0}, centred{16, 25, 1, 0}, indented{25, 34, 0, 1440};
    struct Case {
        const char* name;
        uint32_t start, end;
        bool forward; // Delete over the selection, or Backspace at an insertion point
        std::vector<Para> after;
    };
    const Case cases[] = {
        {"Backspace at the start of the centred paragraph",
         16,
         16,
         false,
         {{0, 24, 0, 0}, {24, 33, 0, 1440}}},
        {"Delete at the end of the first paragraph",
         15,
         15,
         true,
         {{0, 24, 0, 0}, {24, 33, 0, 1440}}},
        {"from inside the first paragraph into the centred one",
         3,
         19,
         true,
         {{0, 9, 0, 0}, {9, 18, 0, 1440}}},
        {"from inside the centred paragraph into the indented one",
         18,
         28,
         true,
         {{0, 16, 0, 0}, {16, 24, 1, 0}}},
        {"from the start of the centred paragraph: the indented one's properties",
         16,
         28,
         true,
         {{0, 16, 0, 0}, {16, 22, 0, 1440}}},
        {"inside one paragraph nothing changes but the text",
         1,
         4,
         true,
         {{0, 13, 0, 0}, {13, 22, 1, 0}, {22, 31, 0, 1440}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(Fixture("formats.doc"));
        ASSERT_EQ(e.doc.Open(), kResultOk);
        const std::vector<Para> original{plain, centred, indented};
        ASSERT_EQ(e.Paras(), original);
        ASSERT_EQ(e.Select(c.start, c.end), kResultOk);
        ASSERT_EQ(e.Key(c.forward), kResultOk);
        EXPECT_EQ(e.Paras(), c.after);
        ASSERT_TRUE(e.Possible(0));
        ASSERT_EQ(e.m().Undo(), kResultOk);
        EXPECT_FALSE(e.Possible(0)) << "the join is one undo step";
        EXPECT_EQ(e.Paras(), original);
        ASSERT_EQ(e.m().Redo(), kResultOk);
        EXPECT_EQ(e.Paras(), c.after);
    }
}

TEST(ModelEditRulesCorpus, SavingRemovesTheStoryOfADeletedFootnote) {
    // footnote.doc: "Test text" with a footnote reference at 10, a comment and an endnote.
    OpenDoc doc(testsupport::CorpusPath("poi/document/footnote.doc"));
    ASSERT_EQ(doc.Open(), kResultOk);
    DWordModel& m = doc.model;
    const uint32_t comments = m.GetFib()->GetCommentTextCount();
    const uint32_t endnotes = m.GetFib()->GetEndnoteTextCount();
    ASSERT_GT(m.GetFib()->GetFootnoteTextCount(), 0u);
    DSelection s{9, 11};
    ASSERT_EQ(m.SetSelection(kDomainMain, 1, &s, 0, true), kResultOk);
    VString empty;
    ASSERT_EQ(m.SetText(&empty, 0x1), kResultOk);
    EXPECT_EQ(m.GetNoteReferences(false)->GetCount(), 0u);
    ASSERT_EQ(m.CleanUpMarkers(), kResultOk);
    EXPECT_EQ(m.GetFib()->GetFootnoteTextCount(), 0u) << "nothing of the footnotes is left";
    EXPECT_EQ(m.GetFib()->GetCommentTextCount(), comments);
    EXPECT_EQ(m.GetFib()->GetEndnoteTextCount(), endnotes);
    unsigned first = 0, last = 0;
    ASSERT_EQ(m.GetPieceTable()->GetPieceTableRange(&first, &last), kResultOk);
    EXPECT_EQ(last, m.GetFib()->GetTotalTextCount() + 1) << "the final mark stays after them";
    // A second pass finds nothing to do.
    const uint32_t total = m.GetFib()->GetTotalTextCount();
    ASSERT_EQ(m.CleanUpMarkers(), kResultOk);
    EXPECT_EQ(m.GetFib()->GetTotalTextCount(), total);
}

/// The data changes of each message broadcast to the views (main text): pre-edit start and
/// end, post-edit start and end, delta.
struct Ear : IListener {
    using Change = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, int32_t>;
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        auto* m = static_cast<DDataChangeMessage*>(static_cast<DMessage*>(message));
        std::vector<Change> changes;
        for (unsigned i = 0; i < m->GetNumChangesForDomain(kDomainMain); ++i) {
            DataChange* c = nullptr;
            if (m->GetDataChangeForDomainAndIndex(kDomainMain, i, &c) == kResultOk)
                changes.emplace_back(c->preStart, c->preEnd, c->postStart, c->postEnd, c->delta);
        }
        heard.push_back(changes);
        return kResultOk;
    }
    std::vector<std::vector<Change>> heard;
};

TEST(ModelEditRules, AnUndoneCellWiseDeletionDescribesEachCellApart) {
    // table.doc: "Before", then cells "a" 7-9, "b" 9-11, the row mark, "c" 12-14, "d" 14-16.
    Editor e(Fixture("table.doc"));
    ASSERT_EQ(e.doc.Open(), kResultOk);
    Ear ear;
    DListenerManager* listeners = e.doc.ext.GetListenerManager();
    ASSERT_EQ(listeners->RegisterListener(WordChannel::kDataChange, &ear), kResultOk);
    ASSERT_EQ(e.Select(7, 15), kResultOk);
    ASSERT_EQ(e.Key(true), kResultOk);
    ear.heard.clear();
    ASSERT_EQ(e.m().Undo(), kResultOk);
    ASSERT_EQ(ear.heard.size(), 1u);
    // Each cell's letter comes back in a change of its own: pre-edit positions in the text as
    // it was before the undo, post-edit positions in the text after it.
    using C = Ear::Change;
    EXPECT_EQ(ear.heard[0], (std::vector<C>{C{7, 7, 7, 8, 1}, C{8, 8, 9, 10, 1},
                                            C{10, 10, 12, 13, 1}, C{11, 11, 14, 15, 1}}));
    ear.heard.clear();
    ASSERT_EQ(e.m().Redo(), kResultOk);
    ASSERT_EQ(ear.heard.size(), 1u);
    EXPECT_EQ(ear.heard[0], (std::vector<C>{C{7, 8, 7, 7, -1}, C{9, 10, 8, 8, -1},
                                            C{12, 13, 10, 10, -1}, C{14, 15, 11, 11, -1}}));
    EXPECT_EQ(listeners->UnregisterListener(WordChannel::kDataChange, &ear), kResultOk);
}

} // namespace

} // namespace test_model_edit_rules
