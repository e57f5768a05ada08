// The editable-range plex of a .docx document: the ranges the first pass builds, the rules for
// text typed or removed at a non-editable border, and undo and redo that put every border back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/word-state.h"
#include "xml-part-fixture.h"

namespace test_xml_editable_plex {

namespace {

/// [start, end) and editable or not, as a test writes a plex.
struct Range {
    unsigned start, end;
    bool editable;
    // Memberwise equality lets whole vectors of ranges be compared in one EXPECT_EQ.
    bool operator==(const Range&) const = default;
};

// Failure messages print a range through this, for example [10, 20)n for a field and [0, 10)e for
// text.
std::ostream& operator<<(std::ostream& os, const Range& r) {
    return os << "[" << r.start << ", " << r.end << ")" << (r.editable ? "e" : "n");
}

class PlexModel {
public:
    // Order matters here: the fib must be loaded before it listens for stream notices, and the
    // state loaded before the log and the plex work with it. The plex comes last because its
    // parameters point at all the others. EXPECT is used because the ASSERT macros return from the
    // function and cannot be used in a constructor.
    PlexModel() {
        m_table = files.MakeStream("Table.zuv", "");
        EXPECT_EQ(fib.Load(m_table), 0u);
        EXPECT_EQ(listeners.RegisterListener(WordChannel::kStreamNotify, &fib), 0u);
        DataLoadParams p = Params(true);
        EXPECT_EQ(state.Load(p, nullptr, nullptr), 0u);
        log.SetWordState(&state);
        EXPECT_EQ(plex.Load(&p, DXmlEditablePlex::kDataType), 0u);
    }
    // The listener manager holds a plain pointer to the fib, so the registration is taken back
    // while both are still alive.
    ~PlexModel() { (void)listeners.UnregisterListener(WordChannel::kStreamNotify, &fib); }

    // The parameters carry pointers into this object and the change number at the time of the
    // call, so they are built when needed and not kept.
    DataLoadParams Params(bool fresh) {
        DataLoadParams p;
        p.fib = &fib;
        p.listenerManager = &listeners;
        p.genericChange = &log;
        p.platformExtender = &files.extender;
        p.tableStream = m_table;
        p.namePrefix = const_cast<char*>(xmltest::PartFiles::kPrefix);
        p.changeNumber = state.GetCurrentChangeNumber();
        p.createFiles = fresh;
        return p;
    }
    /// Appends ranges as the first pass and the model's closing step do.
    void Build(const std::vector<Range>& ranges) {
        // Only the starts are written, plus one closing CP: {0, 10, e} and {10, 20, n} become the
        // CPs 0, 10, 20 with the values 1, 0. Each range must therefore begin where the one before
        // it ends, and the list must not be empty because back() is read.
        std::vector<unsigned> cps;
        std::vector<uint16_t> values;
        for (const Range& r : ranges) {
            cps.push_back(r.start);
            values.push_back(r.editable ? 1 : 0);
        }
        cps.push_back(ranges.back().end);
        // A failing ASSERT returns from Build alone; the calling test goes on and fails at its own
        // comparison.
        ASSERT_EQ(plex.AppendRawData(unsigned(ranges.size()), cps.data(), values.data()), 0u);
    }
    std::vector<Range> Ranges() {
        std::vector<Range> out;
        for (unsigned i = 0; i < plex.GetCount(); ++i) {
            Range r{};
            uint16_t v = 0;
            EXPECT_EQ(plex.GetRangeByIndex(i, &r.start, &r.end, &v), 0u);
            r.editable = v != 0;
            out.push_back(r);
        }
        return out;
    }
    ResultCode Start() { return plex.StartChange(); }
    // The plex closes its change first and the state after it, and Undo and Redo keep the same
    // order. An error from the plex returns at once, before the state has moved, so the two do not
    // get out of step.
    ResultCode End() {
        OSTX_TRY(plex.EndChange());
        return state.EndChange();
    }
    ResultCode Undo() {
        OSTX_TRY(plex.Undo());
        return state.Undo();
    }
    ResultCode Redo() {
        OSTX_TRY(plex.Redo());
        return state.Redo();
    }

    // Members are destroyed from the bottom up: the plex goes first, and the files that hold the
    // streams go last.
    xmltest::PartFiles files;
    DXmlFib fib;
    DListenerManager listeners;
    DWordState state;
    DGenericChange log;
    DXmlEditablePlex plex;

private:
    DStream* m_table = nullptr;
};

using Ranges = std::vector<Range>;

TEST(XmlEditablePlex, FirstPassBuildsRangesAndNestingCountsOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, unsigned>> marks; // start (true) or end at a CP
        Ranges expected;
    };
    // Only the outermost start and end make a range, so 5, 7, 9, 12 gives one range from 5 to 12.
    // No empty text range is made before a field at CP 0 or between two fields that touch at 4,
    // and those two fields stay separate. A field that starts and ends at 3 leaves nothing, not
    // even the text before it.
    const std::vector<Case> cases = {
        {"one content control", {{true, 10}, {false, 20}}, {{0, 10, true}, {10, 20, false}}},
        {"nested fields",
         {{true, 5}, {true, 7}, {false, 9}, {false, 12}},
         {{0, 5, true}, {5, 12, false}}},
        {"a field at CP 0", {{true, 0}, {false, 4}}, {{0, 4, false}}},
        {"two fields with text between",
         {{true, 2}, {false, 4}, {true, 8}, {false, 9}},
         {{0, 2, true}, {2, 4, false}, {4, 8, true}, {8, 9, false}}},
        {"two fields back to back",
         {{true, 2}, {false, 4}, {true, 4}, {false, 6}},
         {{0, 2, true}, {2, 4, false}, {4, 6, false}}},
        {"an empty field", {{true, 3}, {false, 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlexModel m;
        // No change is opened around these calls: ranges built in the first pass are part of
        // loading and not an edit.
        for (auto [start, cp] : c.marks) {
            if (start)
                m.plex.StartNonEditableRange(cp);
            else {
                ASSERT_EQ(m.plex.EndNonEditableRange(cp), 0u);
            }
        }
        // A depth of 0 means each start was matched by an end; otherwise later text would still
        // count as inside a field.
        EXPECT_EQ(m.plex.GetDepth(), 0u);
        EXPECT_EQ(m.Ranges(), c.expected);
    }
}

TEST(XmlEditablePlex, TextAtANonEditableBorder) {
    struct Case {
        const char* name;
        Ranges before;
        bool add;
        unsigned cp, n; // AddText(cp, n) or RemoveText(cp, cp + n)
        Ranges after;
    };
    // Text typed at either border, CP 10 or CP 20, stays outside the field; only a CP strictly
    // between them makes it grow.
    const Ranges fieldAfterText = {{0, 10, true}, {10, 20, false}, {20, 50, true}};
    // Removing 8 to 12 takes two CPs of text and two of the field, so the field keeps eight and
    // lies at 8 to 16. Removing 5 to 25 swallows the field, and the text on its two sides stays as
    // two ranges, {0, 5} and {5, 30}, without being joined. At CP 0 there is no text range before
    // the field to join, so a new one is made.
    const std::vector<Case> cases = {
        {"typing before a field joins the text before it",
         fieldAfterText,
         true,
         10,
         3,
         {{0, 13, true}, {13, 23, false}, {23, 53, true}}},
        {"typing at CP 0 before a field makes a range of its own",
         {{0, 10, false}, {10, 50, true}},
         true,
         0,
         2,
         {{0, 2, true}, {2, 12, false}, {12, 52, true}}},
        {"typing after a field",
         fieldAfterText,
         true,
         20,
         4,
         {{0, 10, true}, {10, 20, false}, {20, 54, true}}},
        {"typing inside a field",
         fieldAfterText,
         true,
         15,
         1,
         {{0, 10, true}, {10, 21, false}, {21, 51, true}}},
        {"removing into a field makes it begin at the removal",
         fieldAfterText,
         false,
         8,
         4,
         {{0, 8, true}, {8, 16, false}, {16, 46, true}}},
        {"removing a whole field", fieldAfterText, false, 5, 20, {{0, 5, true}, {5, 30, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlexModel m;
        m.Build(c.before);
        ASSERT_EQ(m.Start(), 0u);
        if (c.add) {
            ASSERT_EQ(m.plex.AddText(c.cp, int(c.n)), 0u);
        } else {
            // The end given to RemoveText is exclusive, so n CPs are removed.
            ASSERT_EQ(m.plex.RemoveText(c.cp, c.cp + c.n), 0u);
        }
        ASSERT_EQ(m.End(), 0u);
        EXPECT_EQ(m.Ranges(), c.after);
        // Undo must bring back the exact list of ranges, including a range that the edit had
        // removed, and not just the same total length.
        ASSERT_EQ(m.Undo(), 0u);
        EXPECT_EQ(m.Ranges(), c.before) << "undo";
        ASSERT_EQ(m.Redo(), 0u);
        EXPECT_EQ(m.Ranges(), c.after) << "redo";
    }
}

TEST(XmlEditablePlex, CreateNonEditableRangeMergesWhatItCovers) {
    PlexModel m;
    m.Build({{0, 10, true}, {10, 20, false}, {20, 30, true}, {30, 60, true}});
    const Ranges before = m.Ranges();
    ASSERT_EQ(m.Start(), 0u);
    // The new range cuts the first one at 5, takes in the field at 10 to 20 and moves the start of
    // the third to 25. The range from 30 to 60 is not touched and is not joined with its editable
    // neighbour.
    ASSERT_EQ(m.plex.CreateNonEditableRange(5, 25), 0u);
    ASSERT_EQ(m.End(), 0u);
    EXPECT_EQ(m.Ranges(), (Ranges{{0, 5, true}, {5, 25, false}, {25, 30, true}, {30, 60, true}}));
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Ranges(), before);
}

// Random edits in random changes, each change undone and redone step by step: every border
// comes back exactly.
TEST(XmlEditablePlex, RandomEditsUndoAndRedoExactly) {
    PlexModel m;
    m.Build({{0, 30, true}, {30, 40, false}, {40, 90, true}, {90, 95, false}, {95, 200, true}});
    // A fixed seed makes each run draw the same edits, so a failure can be repeated.
    std::mt19937 rng(146);
    // Entry n holds the ranges after change n and entry 0 those before the first, so there are 41
    // entries at the end.
    std::vector<Ranges> snapshots = {m.Ranges()};
    const unsigned kChanges = 40;
    for (unsigned change = 1; change <= kChanges; ++change) {
        ASSERT_EQ(m.Start(), 0u);
        // Between zero and three edits go into a change. An empty change still takes one undo and
        // one redo step.
        for (int s = int(rng() % 4); s > 0; --s) {
            // The length is read again for each edit because the edit before may have changed it.
            const unsigned total = m.Ranges().back().end;
            const unsigned cp = rng() % total;
            switch (rng() % 4) {
            case 0:
            case 1:
                ASSERT_EQ(m.plex.AddText(cp, int(1 + rng() % 6)), 0u);
                break;
            case 2:
                // Short texts are left alone so that the document cannot run out. The end is held
                // to total - 1, which keeps the last CP; when cp is that last CP the removal is
                // empty and must still succeed.
                if (total > 40) {
                    ASSERT_EQ(m.plex.RemoveText(
                                  cp, std::min<unsigned>(total - 1, cp + 1 + unsigned(rng() % 12))),
                              0u);
                }
                break;
            default:
                // One to three CPs are covered, so the end is at most cp + 3 and stays below the
                // total.
                if (cp + 3 < total) {
                    ASSERT_EQ(m.plex.CreateNonEditableRange(cp, cp + 1 + rng() % 3), 0u);
                }
                break;
            }
            const Ranges now = m.Ranges();
            for (size_t i = 0; i < now.size(); ++i) {
                // Ranges may be empty but must not run backwards, and each has to start exactly
                // where the one before ends, leaving no gap or overlap.
                ASSERT_LE(now[i].start, now[i].end);
                if (i > 0) {
                    ASSERT_EQ(now[i].start, now[i - 1].end);
                }
            }
        }
        ASSERT_EQ(m.End(), 0u);
        snapshots.push_back(m.Ranges());
    }
    // ASSERT stops at the first difference, since every later step would start from a wrong list.
    for (unsigned n = kChanges; n > 0; --n) {
        ASSERT_EQ(m.Undo(), 0u);
        ASSERT_EQ(m.Ranges(), snapshots[n - 1]) << "undo to " << n - 1;
    }
    for (unsigned n = 0; n < kChanges; ++n) {
        ASSERT_EQ(m.Redo(), 0u);
        ASSERT_EQ(m.Ranges(), snapshots[n + 1]) << "redo to " << n + 1;
    }
}

} // namespace

} // namespace test_xml_editable_plex
