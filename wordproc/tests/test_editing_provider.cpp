// The editing test document: its text and CP-keyed records after edits, and the messages it
// sends, which the view's tests rely on being the model's.
#include <gtest/gtest.h>

#include <string>

#include "editing-provider.h"

namespace {

/// Records what it hears.
struct Recorder : IListener {
    struct Heard {
        unsigned channel = 0;
        uint32_t type = 0;
        std::vector<DataChange> changes;
        uint32_t kind = 0;
        std::vector<DSelectionChangeMessage::Range> ranges;
        bool shown = false;
    };
    std::vector<Heard> heard;

    ResultCode HandleMessage(unsigned channel, IMessage* message) override {
        Heard h;
        h.channel = channel;
        h.type = message->GetType();
        if (h.type == WordMessage::kDataChange) {
            auto* m = static_cast<DDataChangeMessage*>(message);
            h.kind = m->GetKind();
            for (unsigned d = 0; d < kDomainCount; ++d)
                for (unsigned i = 0; i < m->GetNumChangesForDomain(DomainType(d)); ++i) {
                    DataChange* c = nullptr;
                    EXPECT_EQ(m->GetDataChangeForDomainAndIndex(DomainType(d), i, &c), 0u);
                    h.changes.push_back(*c);
                }
        } else if (h.type == WordMessage::kSelectionChange) {
            auto* m = static_cast<DSelectionChangeMessage*>(message);
            h.ranges.assign(m->GetRanges(), m->GetRanges() + m->GetNumRanges());
        } else if (h.type == WordMessage::kCursorChange) {
            h.shown = static_cast<DCursorChangeMessage*>(message)->GetShown();
        }
        heard.push_back(h);
        return 0;
    }
};

TEST(EditingProvider, SeveralEditsGiveRecordsInPreAndPostEditCps) {
    EditingProvider doc;
    Recorder r;
    ASSERT_EQ(doc.listeners.RegisterListener(WordChannel::kDataChange, &r), 0u);
    doc.text = u"abcdefghij\r";
    // "cd" becomes "XYZ" (+1), then "hi" is removed (-2): CPs before the message.
    ASSERT_EQ(doc.ApplyEdits(kDomainMain, {{2, 4, u"XYZ"}, {7, 9, u""}}, {}), 0u);
    EXPECT_EQ(doc.text, u"abXYZefgj\r");
    ASSERT_EQ(r.heard.size(), 1u);
    ASSERT_EQ(r.heard[0].changes.size(), 2u);
    const DataChange& a = r.heard[0].changes[0];
    const DataChange& b = r.heard[0].changes[1];
    EXPECT_EQ((std::vector<uint32_t>{a.preStart, a.preEnd, a.postStart, a.postEnd}),
              (std::vector<uint32_t>{2, 4, 2, 5}));
    EXPECT_EQ(a.delta, 1);
    EXPECT_EQ((std::vector<uint32_t>{b.preStart, b.preEnd, b.postStart, b.postEnd}),
              (std::vector<uint32_t>{7, 9, 8, 8}));
    EXPECT_EQ(b.delta, -2);
    ASSERT_EQ(doc.listeners.UnregisterListener(WordChannel::kDataChange, &r), 0u);
}

TEST(EditingProvider, RecordsFollowTheText) {
    EditingProvider doc;
    doc.text = u"one\rtwo\rthree\r";
    wdSmallCHP bold{};
    bold.flags = ChpFlags::kBold;
    doc.formats = {{4, 8, bold}};
    doc.paragraphs[4] = wdSmallPAP{};
    doc.paragraphs[8] = wdSmallPAP{};
    doc.hidden = {{9, 11}};
    doc.pictures[10] = GraphicType{};

    ASSERT_EQ(doc.Insert(5, u"XX"), 0u); // inside the bold run: it grows
    EXPECT_EQ(doc.formats[0].start, 4u);
    EXPECT_EQ(doc.formats[0].end, 10u);
    EXPECT_EQ(doc.paragraphs.count(4), 1u);
    EXPECT_EQ(doc.paragraphs.count(10), 1u);
    EXPECT_EQ(doc.hidden[0], (std::pair<uint32_t, uint32_t>{11, 13}));
    EXPECT_EQ(doc.pictures.count(12), 1u);

    ASSERT_EQ(doc.Delete(3, 11), 0u); // "\rtwXXo\r" and "t": paragraphs 2 and 3 merge into 1
    EXPECT_EQ(doc.text, u"onehree\r");
    EXPECT_TRUE(doc.formats.empty());
    EXPECT_TRUE(doc.paragraphs.empty()); // both started inside the removed text
    EXPECT_EQ(doc.hidden[0], (std::pair<uint32_t, uint32_t>{3, 5}));
    EXPECT_EQ(doc.pictures.count(4), 1u);
}

TEST(EditingProvider, SelectionMessagesCarryTheRangeWhoseHighlightChanges) {
    struct Case {
        DSelection from, to;
        // What goes out on the selection channel: 'c'/'C' caret leaving/arriving, 's' a range.
        std::string kinds;
        uint32_t a = 0, b = 0; // the range of the 's'
    };
    const Case cases[] = {
        {{0, 0}, {1, 3}, "cs", 1, 3}, // a caret becomes a range: the new range
        {{1, 3}, {2, 2}, "sC", 1, 3}, // a range becomes a caret: the old range
        {{1, 3}, {1, 6}, "s", 3, 6},  // same start: between the two ends
        {{1, 3}, {4, 6}, "s", 1, 6},  // otherwise the union
        {{1, 3}, {1, 3}, ""},         // unchanged: nothing
        {{2, 2}, {2, 2}, ""},         // the caret stays: nothing
        {{2, 2}, {5, 5}, "C"},        // a caret moves: it arrives
    };
    for (const Case& c : cases) {
        EditingProvider doc;
        Recorder r;
        ASSERT_EQ(doc.listeners.RegisterListener(WordChannel::kSelection, &r), 0u);
        doc.text = u"abcdefgh\r";
        doc.selection = c.from;
        ASSERT_EQ(doc.Select(c.to.start, c.to.end, kSelectionByPointer), 0u);
        std::string kinds;
        for (const Recorder::Heard& h : r.heard) {
            if (h.type == WordMessage::kSelectionChange) {
                kinds += 's';
                ASSERT_EQ(h.ranges.size(), 1u);
                EXPECT_EQ(h.ranges[0].start, c.a);
                EXPECT_EQ(h.ranges[0].end, c.b);
            } else {
                kinds += h.shown ? 'C' : 'c';
            }
        }
        EXPECT_EQ(kinds, c.kinds) << c.from.start << "-" << c.from.end << " to " << c.to.start;
        EXPECT_EQ(doc.selection.start, c.to.start);
        ASSERT_EQ(doc.listeners.UnregisterListener(WordChannel::kSelection, &r), 0u);
    }
}

} // namespace
