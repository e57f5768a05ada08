// Tracked edits of a package part and its change file: the file's exact bytes, how typing and
// backspacing merge, undo and redo, dropped redo records, reopening at a change number, damage
// left by a crash, failing writes, and many random edits checked against snapshots.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "testsupport/faulty-io.h"
#include "wordproc/store/generic-change.h"
#include "xml-part-fixture.h"

namespace test_xml_change_tracker {

namespace {

using xmltest::ChangeRecord;
using xmltest::ParseChangeFile;

/// One part over its own working stream, driven as the model drives it.
class PartDriver {
public:
    explicit PartDriver(const std::string& content, unsigned type = DXmlDataObject::kMainDocument)
        : m_type(type) {
        m_stream = files.MakeStream("XMLpart.zuv", content);
    }

    /// Loads a new part object at `change`; the old one (if any) is flushed and unloaded first.
    ResultCode Open(unsigned change, bool fresh) {
        if (part) {
            EXPECT_EQ(part->Flush(), 0u);
            EXPECT_EQ(part->UnLoad(false), 0u);
        }
        part = std::make_unique<xmltest::TestPart>();
        XmlDataLoadParams params = files.Params(m_stream, change, fresh);
        return part->Load(&params, m_type);
    }
    ResultCode At(unsigned position) {
        return part->GetStreamBuffer()->SetPosition(DStreamBuffer::kFromRegionStart, int(position));
    }
    ResultCode Insert(unsigned position, const std::string& bytes) {
        OSTX_TRY(At(position));
        return part->InsertAndTrack(bytes.data(), unsigned(bytes.size()));
    }
    ResultCode Remove(unsigned position, unsigned count) {
        OSTX_TRY(At(position));
        return part->RemoveAndTrack(count);
    }
    std::string Text() {
        EXPECT_EQ(part->Flush(), 0u);
        return xmltest::Contents(m_stream);
    }
    std::string ChangeFileName() const {
        char name[24];
        DXmlChangeTracker::ComputeChangeFileName(m_type, name);
        return name;
    }
    std::string ChangeFile() {
        EXPECT_EQ(part->FlushChangeFile(), 0u);
        return files.ReadFile(ChangeFileName());
    }
    std::vector<ChangeRecord> Records() {
        uint32_t header = 0;
        std::vector<ChangeRecord> records;
        EXPECT_TRUE(ParseChangeFile(ChangeFile(), &header, &records));
        return records;
    }

    xmltest::PartFiles files;
    std::unique_ptr<xmltest::TestPart> part;

private:
    unsigned m_type;
    DStream* m_stream = nullptr;
};

std::string Filler(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char('a' + i % 26));
    return s;
}

// ---------------------------------------------------------------------------------------------
// The change file's bytes.

TEST(XmlChangeTracker, FirstChangeWritesThe35ByteFileAndTheSecondLinksIt) {
    PartDriver d(Filler(200));
    ASSERT_EQ(d.Open(0, true), 0u);
    EXPECT_EQ(d.files.ReadFile("xmlMainDocPart.zuv"), ""); // nothing before the first edit
    ASSERT_EQ(d.part->StartChange(), 0u);
    ASSERT_EQ(d.Insert(100, "ab"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    const std::string first = d.ChangeFile();
    const uint8_t expected[35] = {4,    0,    0,    0,                             // header
                                  0x43, 0x4C, 0x4D, 0x42, 1, 0, 0, 0,              // magic, number
                                  0,    0,    0,    0,    0, 0, 0, 0,              // next, previous
                                  'I',  100,  0,    0,    0, 2, 0, 0, 0, 'a', 'b', // the diff
                                  0x43, 0x44, 0x4E, 0x45};                         // end marker
    EXPECT_EQ(first, std::string(reinterpret_cast<const char*>(expected), 35));

    ASSERT_EQ(d.part->StartChange(), 0u);
    ASSERT_EQ(d.Remove(10, 3), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    const std::string second = d.ChangeFile();
    ASSERT_GE(second.size(), 51u);
    EXPECT_EQ(get_ule32(second.data()), 35u);      // the header names the new record
    EXPECT_EQ(get_ule32(second.data() + 12), 35u); // the first record's next
    EXPECT_EQ(get_ule32(second.data() + 35), DXmlChangeTracker::kChangeMagic);
    EXPECT_EQ(get_ule32(second.data() + 39), 2u);
    EXPECT_EQ(get_ule32(second.data() + 43), 0u); // next
    EXPECT_EQ(get_ule32(second.data() + 47), 4u); // previous
}

// Adjacent edits merge in memory; others start a new diff. Each case is one change.
TEST(XmlChangeTracker, EditsMergeIntoDiffsAsTypingAndBackspacingDo) {
    struct Edit {
        bool insert;
        unsigned position;
        std::string bytes; // inserted bytes, or the count removed as its length
    };
    struct Diff {
        char kind;
        unsigned offset;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::vector<Diff> diffs;
    };
    // The part holds "abcdefghij..." (byte i is 'a' + i % 26).
    const std::vector<Case> cases = {
        {"typing five characters",
         {{true, 50, "H"}, {true, 51, "e"}, {true, 52, "l"}, {true, 53, "l"}, {true, 54, "o"}},
         {{'I', 50, "Hello"}}},
        {"backspacing three characters",
         {{false, 9, "x"}, {false, 8, "x"}, {false, 7, "x"}},
         {{'D', 7, "hij"}}},
        {"forward deletes at one offset",
         {{false, 7, "x"}, {false, 7, "x"}},
         {{'D', 7, "h"}, {'D', 7, "i"}}},
        {"typing elsewhere starts a new diff",
         {{true, 50, "ab"}, {true, 10, "c"}},
         {{'I', 50, "ab"}, {'I', 10, "c"}}},
        {"an insertion then a deletion",
         {{true, 5, "XY"}, {false, 6, "x"}},
         {{'I', 5, "XY"}, {'D', 6, "Y"}}},
        {"a removal longer than a piece merges back to one diff",
         {{false, 0, std::string(1000, 'x')}},
         {{'D', 0, Filler(1000)}}},
        {"an insertion of 2,500 bytes goes in pieces of 1,024",
         {{true, 3, std::string(2500, 'Q')}},
         {{'I', 3, std::string(1024, 'Q')},
          {'I', 1027, std::string(1024, 'Q')},
          {'I', 2051, std::string(452, 'Q')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartDriver d(Filler(3000));
        ASSERT_EQ(d.Open(0, true), 0u);
        const std::string before = d.Text();
        ASSERT_EQ(d.part->StartChange(), 0u);
        for (const Edit& e : c.edits) {
            if (e.insert) {
                ASSERT_EQ(d.Insert(e.position, e.bytes), 0u);
            } else {
                ASSERT_EQ(d.Remove(e.position, unsigned(e.bytes.size())), 0u);
            }
        }
        ASSERT_EQ(d.part->EndChange(), 0u);
        const std::string after = d.Text();
        const auto records = d.Records();
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].diffs.size(), c.diffs.size());
        for (size_t i = 0; i < c.diffs.size(); ++i) {
            EXPECT_EQ(records[0].diffs[i].kind, c.diffs[i].kind) << i;
            EXPECT_EQ(records[0].diffs[i].offset, c.diffs[i].offset) << i;
            EXPECT_EQ(records[0].diffs[i].bytes, c.diffs[i].bytes) << i;
        }
        // Undo replays the diffs backwards and gives the bytes back exactly; redo again.
        bool done = false;
        ASSERT_EQ(d.part->Undo(&done), 0u);
        EXPECT_TRUE(done);
        EXPECT_EQ(d.Text(), before);
        ASSERT_EQ(d.part->Redo(&done), 0u);
        EXPECT_TRUE(done);
        EXPECT_EQ(d.Text(), after);
    }
}

TEST(XmlChangeTracker, UnknownPartTypeWritesUnkChange) {
    PartDriver d(Filler(20), 10);
    ASSERT_EQ(d.Open(0, true), 0u);
    ASSERT_EQ(d.part->StartChange(), 0u);
    ASSERT_EQ(d.Insert(0, "z"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    ASSERT_EQ(d.part->FlushChangeFile(), 0u);
    EXPECT_EQ(d.files.ReadFile("unkChange.zuv").size(), 4u + 16u + 10u + 4u);
}

// ---------------------------------------------------------------------------------------------
// Undo, redo and the redo tail.

TEST(XmlChangeTracker, NewChangeAfterUndoDropsTheRedoRecords) {
    PartDriver d(Filler(100));
    ASSERT_EQ(d.Open(0, true), 0u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(d.part->StartChange(), 0u);
        ASSERT_EQ(d.Insert(unsigned(10 * i), std::string(size_t(i + 1), 'X')), 0u);
        ASSERT_EQ(d.part->EndChange(), 0u);
    }
    ASSERT_EQ(d.part->Undo(), 0u);
    ASSERT_EQ(d.part->Undo(), 0u); // at change 1 now
    const std::string atOne = d.Text();
    ASSERT_EQ(d.part->StartChange(), 0u); // change 2 again
    ASSERT_EQ(d.Insert(0, "new"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);

    const auto records = d.Records();
    ASSERT_EQ(records.size(), 2u); // 1 and the new 2; the old 2 and 3 are gone
    EXPECT_EQ(records[0].number, 1u);
    EXPECT_EQ(records[0].next, records[1].offset);
    EXPECT_EQ(records[1].number, 2u);
    EXPECT_EQ(records[1].next, 0u);
    EXPECT_EQ(records[1].diffs[0].bytes, "new");
    // Nothing is left to redo.
    bool done = true;
    ASSERT_EQ(d.part->Redo(&done), 0u);
    EXPECT_FALSE(done);
    ASSERT_EQ(d.part->Undo(&done), 0u); // the redo above moved the number to 3: nothing there
    ASSERT_EQ(d.part->Undo(&done), 0u);
    EXPECT_TRUE(done);
    EXPECT_EQ(d.Text(), atOne);
}

TEST(XmlChangeTracker, PartUntouchedByAChangeKeepsItsNumberInStep) {
    PartDriver d(Filler(50));
    ASSERT_EQ(d.Open(0, true), 0u);
    ASSERT_EQ(d.part->StartChange(), 0u); // change 1: this part edits
    ASSERT_EQ(d.Insert(0, "A"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    ASSERT_EQ(d.part->StartChange(), 0u); // change 2: another part edits
    ASSERT_EQ(d.part->EndChange(), 0u);
    EXPECT_EQ(d.part->GetChangeTracker()->GetChangeNumber(), 2u);
    EXPECT_EQ(d.Records().size(), 1u);

    bool done = true;
    ASSERT_EQ(d.part->Undo(&done), 0u); // change 2: not ours
    EXPECT_FALSE(done);
    ASSERT_EQ(d.part->Undo(&done), 0u); // change 1
    EXPECT_TRUE(done);
    EXPECT_EQ(d.Text(), Filler(50));
    ASSERT_EQ(d.part->Redo(&done), 0u);
    EXPECT_TRUE(done);
    ASSERT_EQ(d.part->Redo(&done), 0u);
    EXPECT_FALSE(done);
    EXPECT_EQ(d.part->GetChangeTracker()->GetChangeNumber(), 2u);
}

// Reopened with the fresh flag clear, the part sits at the newest record at or below the
// change position; with the flag set an old file is never replayed.
TEST(XmlChangeTracker, ReopeningAtAChangeNumber) {
    struct Case {
        unsigned reopenAt;
        bool fresh;
        unsigned undoable; // how many undos give a record back
    };
    const std::vector<Case> cases = {
        {5, false, 3}, {4, false, 2}, {2, false, 1}, {0, false, 0}, {5, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.reopenAt << (c.fresh ? " fresh" : ""));
        PartDriver d(Filler(60));
        ASSERT_EQ(d.Open(0, true), 0u);
        // Changes 1, 3 and 5 edit this part; 2 and 4 do not.
        std::vector<std::string> states = {d.Text()};
        for (unsigned change = 1; change <= 5; ++change) {
            ASSERT_EQ(d.part->StartChange(), 0u);
            if (change % 2 == 1) {
                ASSERT_EQ(d.Insert(change, std::string(change, char('0' + change))), 0u);
            }
            ASSERT_EQ(d.part->EndChange(), 0u);
            states.push_back(d.Text());
        }
        // Suspended at change reopenAt: the model undid down to it before it stopped.
        for (unsigned n = 5; n > c.reopenAt && !c.fresh; --n) {
            ASSERT_EQ(d.part->Undo(nullptr), 0u);
        }
        ASSERT_EQ(d.Open(c.reopenAt, c.fresh), 0u);
        unsigned replayed = 0;
        for (unsigned n = c.reopenAt; n > 0; --n) {
            bool done = false;
            ASSERT_EQ(d.part->Undo(&done), 0u);
            replayed += done;
        }
        EXPECT_EQ(replayed, c.undoable);
        EXPECT_EQ(d.Text(), c.fresh ? states[5] : states[0]);
        // And forwards again to the newest change.
        for (unsigned n = 0; n < 5 && !c.fresh; ++n) {
            ASSERT_EQ(d.part->Redo(nullptr), 0u);
        }
        EXPECT_EQ(d.Text(), states[5]);
    }
}

TEST(XmlChangeTracker, FreshLoadNeverReadsAnOldChangeFile) {
    PartDriver d(Filler(40));
    // A file of an earlier document under the same name.
    ASSERT_EQ(d.Open(0, true), 0u);
    ASSERT_EQ(d.part->StartChange(), 0u);
    ASSERT_EQ(d.Insert(0, "old"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    ASSERT_EQ(d.Open(0, true), 0u);
    ASSERT_EQ(d.part->StartChange(), 0u);
    ASSERT_EQ(d.Insert(1, "N"), 0u);
    ASSERT_EQ(d.part->EndChange(), 0u);
    const auto records = d.Records();
    ASSERT_EQ(records.size(), 1u); // the old record is gone, not kept as a redo tail
    EXPECT_EQ(records[0].diffs[0].bytes, "N");
}

// ---------------------------------------------------------------------------------------------
// What a crash may leave, read back.

TEST(XmlChangeTracker, DamagedChangeFilesGiveACode) {
    // A good file: one change (number 1) inserting "ab" at 0; the cases corrupt it.
    auto good = [] {
        std::string f(35, '\0');
        put_le32(4, f.data());
        put_le32(DXmlChangeTracker::kChangeMagic, f.data() + 4);
        put_le32(1, f.data() + 8);
        f[20] = 'I';
        put_le32(0, f.data() + 21);
        put_le32(2, f.data() + 25);
        f[29] = 'a';
        f[30] = 'b';
        put_le32(DXmlChangeTracker::kEndMarker, f.data() + 31);
        return f;
    };
    struct Case {
        const char* name;
        std::string file;
        bool failsAtLoad; // else at undo
    };
    std::vector<Case> cases;
    {
        std::string f = good();
        put_le32(5000, f.data() + 25); // length past the file's end
        cases.push_back({"length past the end", f, false});
    }
    {
        std::string f = good() + std::string(2000, 'z');
        put_le32(2000, f.data() + 25); // longer than the diff buffer
        cases.push_back({"longer than the diff buffer", f, false});
    }
    cases.push_back({"no end marker", good().substr(0, 31), false});
    {
        std::string f = good();
        f[20] = 'Z';
        cases.push_back({"unknown diff kind", f, false});
    }
    {
        std::string f = good();
        put_le32(9999, f.data()); // header names a record past the end
        cases.push_back({"header past the end", f, true});
    }
    {
        std::string f = good();
        put_le32(1, f.data() + 8); // fine number, but the previous link points forwards
        put_le32(4, f.data() + 16);
        put_le32(7, f.data() + 8);
        cases.push_back({"previous link not backwards", f, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartDriver d("ab" + Filler(30));
        d.files.WriteFile("xmlMainDocPart.zuv", c.file);
        const ResultCode loaded = d.Open(c.failsAtLoad ? 3 : 1, false);
        if (c.failsAtLoad) {
            EXPECT_EQ(loaded, kErrWordChangeFileDamaged);
            continue;
        }
        ASSERT_EQ(loaded, 0u);
        const std::string before = d.Text();
        EXPECT_EQ(d.part->Undo(nullptr), kErrWordChangeFileDamaged);
        EXPECT_EQ(d.Text(), before); // nothing replayed
    }
}

// ---------------------------------------------------------------------------------------------
// Failing writes: the stream and the change file stay in step.

// Each native call under the change file fails in turn, during a run of edits that needs
// several diff writes. An edit that fails leaves the stream as it was, and every edit that
// succeeded reaches the file: undoing everything gives the original bytes back and redoing
// gives the end state.
TEST(XmlChangeTracker, FailingChangeFileWritesLeaveStreamAndFileInStep) {
    const std::string original = Filler(400);
    for (int failAt = 1; failAt < 200; ++failAt) {
        SCOPED_TRACE(testing::Message() << "failing call " << failAt);
        testsupport::FaultyIo io; // outlives the part, whose file closes through it
        PartDriver d(original);
        ASSERT_EQ(d.Open(0, true), 0u);
        ASSERT_EQ(d.part->GetChangeTracker()->PrepareChangeFile(), 0u);
        io.failAt = failAt;
        d.part->GetChangeTracker()->GetChangeFile()->UseIo(&io);

        std::mt19937 rng{unsigned(failAt)};
        const unsigned kChanges = 4;
        for (unsigned change = 0; change < kChanges; ++change) {
            // A failed start or end is called again, as the model does before it goes on.
            if (d.part->StartChange() != 0) {
                ASSERT_EQ(d.part->StartChange(), 0u);
            }
            for (int e = 0; e < 6; ++e) {
                const std::string text = d.Text();
                const unsigned at = unsigned(rng() % (text.size() - 20));
                const ResultCode rc =
                    e % 3 == 2 ? d.Remove(at, 1 + rng() % 5) : d.Insert(at, std::string(3, 'k'));
                if (rc != 0) {
                    EXPECT_EQ(d.Text(), text) << "a failed edit changed the stream";
                }
            }
            if (d.part->EndChange() != 0) {
                ASSERT_EQ(d.part->EndChange(), 0u);
            }
        }
        const bool injected = io.injected;
        io.failAt = 0;
        const std::string end = d.Text();
        for (unsigned i = 0; i < kChanges; ++i) {
            ASSERT_EQ(d.part->Undo(nullptr), 0u);
        }
        EXPECT_EQ(d.Text(), original);
        for (unsigned i = 0; i < kChanges; ++i) {
            ASSERT_EQ(d.part->Redo(nullptr), 0u);
        }
        EXPECT_EQ(d.Text(), end);
        d.part->GetChangeTracker()->GetChangeFile()->UseIo(nullptr);
        if (!injected)
            break; // the run got past every call: all failures were tried
        ASSERT_LT(failAt, 199) << "the edits never ran without a failure";
    }
}

// ---------------------------------------------------------------------------------------------
// Model-based: random edits on a real main part, undone and redone step by step.

TEST(XmlChangeTrackerCorpus, RandomEditsUndoAndRedoStepByStepAcrossAReload) {
    const std::string xml = xmltest::ReadEntry(testsupport::CorpusPath("poi/document/Headers.docx"),
                                               "word/document.xml");
    ASSERT_GT(xml.size(), 1000u);
    PartDriver d(xml);
    ASSERT_EQ(d.Open(0, true), 0u);
    std::mt19937 rng(45);
    std::vector<std::string> snapshots = {d.Text()};
    const unsigned kChanges = 30;
    for (unsigned change = 1; change <= kChanges; ++change) {
        ASSERT_EQ(d.part->StartChange(), 0u);
        const int edits = int(rng() % 5);
        std::string model = snapshots.back();
        for (int e = 0; e < edits; ++e) {
            const unsigned at = unsigned(rng() % model.size());
            if (rng() % 3 == 0 && model.size() > 2000) {
                const unsigned n = std::min<unsigned>(unsigned(model.size()) - at,
                                                      1 + rng() % (rng() % 4 == 0 ? 3000 : 8));
                ASSERT_EQ(d.Remove(at, n), 0u);
                model.erase(at, n);
            } else {
                // Typing runs: several single characters at consecutive offsets.
                const unsigned run = 1 + rng() % 6;
                for (unsigned k = 0; k < run; ++k) {
                    const std::string ch(1, char('A' + rng() % 26));
                    ASSERT_EQ(d.Insert(at + k, ch), 0u);
                    model.insert(at + k, ch);
                }
            }
        }
        ASSERT_EQ(d.part->EndChange(), 0u);
        ASSERT_EQ(d.Text(), model) << "change " << change;
        snapshots.push_back(model);
    }
    auto undoTo = [&](unsigned from, unsigned to) {
        for (unsigned n = from; n > to; --n) {
            ASSERT_EQ(d.part->Undo(nullptr), 0u);
            ASSERT_EQ(d.Text(), snapshots[n - 1]) << "undo to " << n - 1;
        }
    };
    auto redoTo = [&](unsigned from, unsigned to) {
        for (unsigned n = from; n < to; ++n) {
            ASSERT_EQ(d.part->Redo(nullptr), 0u);
            ASSERT_EQ(d.Text(), snapshots[n + 1]) << "redo to " << n + 1;
        }
    };
    undoTo(kChanges, 0);
    redoTo(0, kChanges);
    undoTo(kChanges, 12);
    // Suspended and resumed at change 12: the reopened part replays the same records.
    ASSERT_EQ(d.Open(12, false), 0u);
    undoTo(12, 0);
    redoTo(0, kChanges);
}

} // namespace

} // namespace test_xml_change_tracker
