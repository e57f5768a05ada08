// The paragraph byte-offset cache: cached and merged shifts, the change file's entries, undo and
// redo through the model's change counters, a fresh load that ignores an old file, damaged
// change files, and random edits checked against a plain vector at every step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/messages.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/plex.h"
#include "wordproc/store/word-state.h"
#include "xml-part-fixture.h"

namespace {

/// The model around one cache: table stream and directory, listener manager, change log and
/// saved state, driven as the model drives its data objects.
class CacheModel {
public:
    CacheModel() {
        m_table = files.MakeStream("Table.zuv", "");
        EXPECT_EQ(fib.Load(m_table), 0u);
        EXPECT_EQ(listeners.RegisterListener(WordChannel::kStreamNotify, &fib), 0u);
        DataLoadParams p = Params(0, true);
        EXPECT_EQ(state.Load(p, nullptr, nullptr), 0u);
        log.SetWordState(&state);
    }
    ~CacheModel() { (void)listeners.UnregisterListener(WordChannel::kStreamNotify, &fib); }

    DataLoadParams Params(unsigned change, bool fresh) {
        DataLoadParams p;
        p.fib = &fib;
        p.listenerManager = &listeners;
        p.genericChange = &log;
        p.platformExtender = &files.extender;
        p.tableStream = m_table;
        p.namePrefix = const_cast<char*>(xmltest::PartFiles::kPrefix);
        p.changeNumber = change;
        p.createFiles = fresh;
        return p;
    }
    /// A new cache object at the saved state's change number.
    ResultCode Open(bool fresh) {
        if (cache) {
            EXPECT_EQ(cache->Flush(), 0u);
            EXPECT_EQ(cache->UnLoad(false), 0u);
        }
        cache = std::make_unique<DXmlByteCache>();
        DataLoadParams p = Params(state.GetCurrentChangeNumber(), fresh);
        return cache->Load(&p, DXmlFib::kByteCacheDataType);
    }
    ResultCode Start() { return cache->StartChange(); }
    ResultCode End() {
        OSTX_TRY(cache->EndChange());
        return state.EndChange();
    }
    ResultCode Undo() {
        OSTX_TRY(cache->Undo());
        return state.Undo();
    }
    ResultCode Redo() {
        OSTX_TRY(cache->Redo());
        return state.Redo();
    }
    std::vector<unsigned> Entries() {
        std::vector<unsigned> out;
        for (unsigned i = 0; i < cache->GetCount(); ++i) {
            unsigned v = 0;
            EXPECT_EQ(cache->GetEntry(i, &v), 0u);
            out.push_back(v);
        }
        return out;
    }
    std::string ChangeFile() {
        EXPECT_EQ(cache->FlushChangeFile(), 0u);
        return files.ReadFile(DXmlByteCache::kChangeFileName);
    }

    xmltest::PartFiles files;
    DXmlFib fib;
    DListenerManager listeners;
    DWordState state;
    DGenericChange log;
    std::unique_ptr<DXmlByteCache> cache;

private:
    DStream* m_table = nullptr;
};

void Append(CacheModel* m, const std::vector<unsigned>& values) {
    for (unsigned v : values)
        ASSERT_EQ(m->cache->AppendEntry(v), 0u);
}

TEST(XmlByteCache, TypingShiftsMergeIntoOneAndReadsCorrectForIt) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    std::vector<unsigned> values(30);
    for (unsigned i = 0; i < 30; ++i)
        values[i] = 100 * i;
    values[7] = 1500;
    Append(&m, values);
    ASSERT_EQ(m.Start(), 0u);
    for (unsigned k = 0; k < 3; ++k)
        ASSERT_EQ(m.cache->ShiftOffsets(5, 20, 1000 + k, 1), 0u);
    ASSERT_EQ(m.cache->GetCachedShiftCount(), 1u);
    const auto& s = m.cache->GetCachedShift(0);
    EXPECT_EQ(s.first, 5u);
    EXPECT_EQ(s.last, 20u);
    EXPECT_EQ(s.position, 1000u);
    EXPECT_EQ(s.delta, 3);
    unsigned v = 0;
    ASSERT_EQ(m.cache->GetEntry(7, &v), 0u);
    EXPECT_EQ(v, 1503u);
    ASSERT_EQ(m.cache->GetEntry(6, &v), 0u); // 600: below the position
    EXPECT_EQ(v, 600u);
    ASSERT_EQ(m.cache->GetEntry(21, &v), 0u); // outside the range
    EXPECT_EQ(v, 2100u);
    ASSERT_EQ(m.End(), 0u);
    EXPECT_EQ(m.cache->GetCachedShiftCount(), 0u);
    // One shift entry in the block: entries 10 to 20 moved (7 among them, 6 .. 9 below 1000
    // except 7).
    const std::string file = m.ChangeFile();
    ASSERT_EQ(file.size(), 8u + 18u + 8u);
    EXPECT_EQ(get_ule32(file.data()), 0u); // the model's change number when it ended
    EXPECT_EQ(get_ule32(file.data() + 4), 1u);
    EXPECT_EQ(uint8_t(file[8]), DXmlByteCache::kShift);
    EXPECT_EQ(get_ule32(file.data() + 9), 7u);  // first changed
    EXPECT_EQ(get_ule32(file.data() + 13), 20u); // last changed
    EXPECT_EQ(get_ule32(file.data() + 17), 1000u);
    EXPECT_EQ(int32_t(get_ule32(file.data() + 21)), 3);
}

TEST(XmlByteCache, RemovalKeepsEntriesInsideTheRemovedBytesAndUndoRestoresThem) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    Append(&m, {100, 1995, 2000, 2500});
    ASSERT_EQ(m.Start(), 0u);
    ASSERT_EQ(m.cache->ShiftOffsets(0, 3, 2000, -10), 0u);
    ASSERT_EQ(m.End(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{100, 1995, 1990, 2490}));
    const std::string file = m.ChangeFile();
    ASSERT_EQ(file.size(), 8u + 14u + 18u + 8u);
    EXPECT_EQ(uint8_t(file[8]), DXmlByteCache::kUpdate); // before the shift entry
    EXPECT_EQ(get_ule32(file.data() + 9), 1u);
    EXPECT_EQ(get_ule32(file.data() + 13), 1995u);
    EXPECT_EQ(get_ule32(file.data() + 17), 1995u);
    EXPECT_EQ(uint8_t(file[22]), DXmlByteCache::kShift);
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{100, 1995, 2000, 2500}));
    ASSERT_EQ(m.Redo(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{100, 1995, 1990, 2490}));
}

TEST(XmlByteCache, IndexChecksAndUndoAtTheStart) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    Append(&m, {10, 20});
    unsigned v = 0;
    EXPECT_EQ(m.cache->InsertEntry(2, 30), kErrPlexIndex);
    EXPECT_EQ(m.cache->GetEntry(2, &v), kErrPlexIndex);
    EXPECT_EQ(m.cache->UpdateEntry(2, 1), kErrPlexIndex);
    EXPECT_EQ(m.cache->DeleteEntry(2), kErrPlexIndex);
    EXPECT_EQ(m.cache->GetCount(), 2u);
    ASSERT_EQ(m.cache->AppendEntry(30), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 20, 30}));
    EXPECT_FALSE(m.cache->IsChangeFileOpen()); // appending records nothing
    ASSERT_EQ(m.cache->Undo(), 0u);           // nothing there
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 20, 30}));
    // The region's length reaches the directory through the size notices once the window is
    // written.
    ASSERT_EQ(m.cache->Flush(), 0u);
    EXPECT_EQ(m.fib.GetDataLength(IFib::FcLcbDefined(DXmlFib::kByteCacheDataType)), 12u);
}

TEST(XmlByteCache, UndoingTheDeletionOfTheLastEntryPutsItBack) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    Append(&m, {10, 20, 30});
    ASSERT_EQ(m.Start(), 0u);
    ASSERT_EQ(m.cache->DeleteEntry(2), 0u);
    ASSERT_EQ(m.End(), 0u);
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 20, 30}));
    ASSERT_EQ(m.Redo(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 20}));
}

TEST(XmlByteCache, FreshLoadIgnoresAnOldChangeFile) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    Append(&m, {10, 20, 30});
    ASSERT_EQ(m.Start(), 0u);
    ASSERT_EQ(m.cache->UpdateEntry(1, 99), 0u);
    ASSERT_EQ(m.End(), 0u);
    ASSERT_EQ(m.cache->Flush(), 0u);
    // Another document opened fresh under the same prefix, at the same change number.
    ASSERT_EQ(m.Open(true), 0u);
    EXPECT_FALSE(m.cache->IsChangeFileOpen());
    const auto before = m.Entries();
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Entries(), before); // the old block was not replayed
    // A reopening with the flag clear does find it.
    ASSERT_EQ(m.Redo(), 0u);
    ASSERT_EQ(m.Open(false), 0u);
    EXPECT_TRUE(m.cache->IsChangeFileOpen());
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 20, 30}));
}

TEST(XmlByteCache, DamagedChangeFilesGiveACodeAndReplayNothing) {
    auto block = [](uint32_t number, const std::string& entries, uint32_t count) {
        std::string mark(8, '\0');
        put_le32(number, mark.data());
        put_le32(count, mark.data() + 4);
        return mark + entries + mark;
    };
    auto update = [](uint32_t index, uint32_t oldValue, uint32_t newValue, uint8_t type = 2,
                     uint8_t tail = 2) {
        std::string e(14, '\0');
        e[0] = char(type);
        put_le32(index, e.data() + 1);
        put_le32(oldValue, e.data() + 5);
        put_le32(newValue, e.data() + 9);
        e[13] = char(tail);
        return e;
    };
    struct Case {
        const char* name;
        std::string file;
        bool atLoad;
    };
    const std::string good = block(0, update(1, 20, 99), 1);
    std::string cut = good;
    put_le32(7, cut.data() + 4); // header claims more entries than the file holds
    const std::vector<Case> cases = {
        {"entry type above 3", block(0, update(1, 20, 99, 7, 7), 1), false},
        {"type bytes differ", block(0, update(1, 20, 99, 2, 3), 1), false},
        {"entry count past the end", block(0, update(1, 20, 99), 40), false},
        {"header and trailer differ", cut, false},
        {"index past the entries", block(0, update(9, 20, 99), 1), false},
        {"block cut short before the position", block(0, update(1, 20, 99), 1).substr(0, 20) +
                                                    std::string(8, '\0'),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheModel m;
        ASSERT_EQ(m.Open(true), 0u);
        Append(&m, {10, 99, 30});
        ASSERT_EQ(m.Start(), 0u);
        ASSERT_EQ(m.End(), 0u); // the model is at change 1
        m.files.WriteFile(DXmlByteCache::kChangeFileName, c.file);
        // Blocks before the cursor are checked as the load walks over them; a damaged one is
        // found there or, at the latest, when undo reads it.
        const ResultCode loaded = m.Open(false);
        if (c.atLoad || loaded != 0) {
            EXPECT_EQ(loaded, kErrWordChangeFileDamaged);
            continue;
        }
        // The loaded cursor sits after the block (its change number is below 1); undo reads
        // it backwards.
        EXPECT_EQ(m.cache->Undo(), kErrWordChangeFileDamaged);
        EXPECT_EQ(m.Entries(), (std::vector<unsigned>{10, 99, 30}));
    }
}

// Random entry edits and shifts in random changes agree with a plain vector after every step,
// through undo and redo, and across a reload at a change in the middle.
TEST(XmlByteCache, RandomEditsAgreeWithAPlainVector) {
    CacheModel m;
    ASSERT_EQ(m.Open(true), 0u);
    std::vector<unsigned> model;
    for (unsigned i = 0; i < 40; ++i)
        model.push_back(i * 50);
    Append(&m, model);
    std::mt19937 rng(121);
    std::vector<std::vector<unsigned>> snapshots = {model};
    const unsigned kChanges = 40;
    for (unsigned change = 1; change <= kChanges; ++change) {
        ASSERT_EQ(m.Start(), 0u);
        const int steps = int(rng() % 8);
        for (int s = 0; s < steps; ++s) {
            const unsigned n = unsigned(model.size());
            switch (rng() % 6) {
            case 0:
                if (n > 1) {
                    const unsigned i = rng() % (n - 1);
                    const unsigned v = (model[i] + model[i + 1]) / 2;
                    ASSERT_EQ(m.cache->InsertEntry(i + 1, v), 0u);
                    model.insert(model.begin() + i + 1, v);
                }
                break;
            case 1:
                if (n > 2) {
                    const unsigned i = rng() % n;
                    ASSERT_EQ(m.cache->DeleteEntry(i), 0u);
                    model.erase(model.begin() + i);
                }
                break;
            case 2: {
                const unsigned i = rng() % n;
                const unsigned v = rng() % 5000;
                ASSERT_EQ(m.cache->UpdateEntry(i, v), 0u);
                model[i] = v;
                break;
            }
            default: {
                // Typing runs at one position, or a removal, over a range of paragraphs.
                const unsigned first = rng() % n;
                const unsigned last = first + rng() % (n - first);
                unsigned position = rng() % 2500;
                const unsigned run = rng() % 2 ? 1 + rng() % 5 : 1;
                for (unsigned k = 0; k < run; ++k) {
                    int delta = rng() % 3 ? int(1 + rng() % 3) : -int(rng() % 40);
                    if (int64_t(position) + delta < 0)
                        delta = -int(position);
                    ASSERT_EQ(m.cache->ShiftOffsets(first, last, position, delta), 0u);
                    for (unsigned i = first; i <= last; ++i)
                        if (model[i] >= position)
                            model[i] += unsigned(delta);
                    position += unsigned(std::max(delta, 0));
                }
                break;
            }
            }
            ASSERT_EQ(m.Entries(), model) << "change " << change << " step " << s;
        }
        ASSERT_EQ(m.End(), 0u);
        ASSERT_EQ(m.Entries(), model) << "change " << change;
        snapshots.push_back(model);
    }
    auto undoTo = [&](unsigned from, unsigned to) {
        for (unsigned n = from; n > to; --n) {
            ASSERT_EQ(m.Undo(), 0u);
            ASSERT_EQ(m.Entries(), snapshots[n - 1]) << "undo to " << n - 1;
        }
    };
    auto redoTo = [&](unsigned from, unsigned to) {
        for (unsigned n = from; n < to; ++n) {
            ASSERT_EQ(m.Redo(), 0u);
            ASSERT_EQ(m.Entries(), snapshots[n + 1]) << "redo to " << n + 1;
        }
    };
    undoTo(kChanges, 0);
    redoTo(0, kChanges);
    undoTo(kChanges, 17);
    ASSERT_EQ(m.Open(false), 0u); // resumed at change 17
    undoTo(17, 0);
    redoTo(0, 17);
    // A new change at 17 drops the redo blocks.
    ASSERT_EQ(m.Start(), 0u);
    ASSERT_EQ(m.cache->UpdateEntry(0, 4242), 0u);
    ASSERT_EQ(m.End(), 0u);
    ASSERT_EQ(m.Redo(), 0u);
    EXPECT_EQ(m.Entries()[0], 4242u);
    ASSERT_EQ(m.Undo(), 0u);
    EXPECT_EQ(m.Entries(), snapshots[17]);
}

} // namespace
