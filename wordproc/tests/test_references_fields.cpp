// Note references queueing their stories' deletion, and field marks added around a new field.
#include <gtest/gtest.h>

#include <vector>

#include "plex-fixture.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/references.h"

namespace test_references_fields {

using storetest::Plc;
using storetest::StoreRig;

namespace {

// Builds field plex bytes: the CPs first, then two bytes (ch, value) for each mark. The last CP
// only closes the plex, so `cps` must hold one entry more than `marks`: CPs 2, 5, 9, 31 go with
// three marks.
std::vector<uint8_t> FldPlc(const std::vector<uint32_t>& cps,
                            const std::vector<std::pair<uint8_t, uint8_t>>& marks) {
    std::vector<uint8_t> out = Plc(cps);
    for (auto [ch, v] : marks) {
        out.push_back(ch);
        out.push_back(v);
    }
    return out;
}

/// The marks as (cp, ch, value).
std::vector<std::tuple<unsigned, int, int>> Marks(DFld& fld) {
    std::vector<std::tuple<unsigned, int, int>> out;
    for (unsigned i = 0; i < fld.GetCount(); ++i) {
        unsigned cp = 0;
        wdFLD f{};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(fld.GetPointByIndex(i, &cp, &f), kResultOk);
        out.emplace_back(cp, f.ch, f.typeOrFlags);
    }
    return out;
}

// Each case adds one field to a fresh plex holding marks at 2, 5 and 9. An end mark lying between
// 2 and 9 is expected to carry 0xC0, one outside 0x80. A field without a separator passes kUnset
// and gains two marks, not three.
TEST(Fields, AddFieldEndsWith0x80Or0xC0InsideAnotherField) {
    using M = std::vector<std::tuple<unsigned, int, int>>;
    struct Case {
        const char* name;
        unsigned begin, sep, end;
        M added; // the new field's marks, in CP order
    } cases[] = {
        {"in another field's result", 6, 7, 8, M{{6, 19, 0x58}, {7, 20, 0}, {8, 21, 0xC0}}},
        {"in another field's instruction", 3, DPlex::kUnset, 4, M{{3, 19, 0x58}, {4, 21, 0xC0}}},
        {"after a field", 12, 14, 16, M{{12, 19, 0x58}, {14, 20, 0}, {16, 21, 0x80}}},
        {"before every field", 0, 1, 1, M{{0, 19, 0x58}, {1, 20, 0}}},
    };
    for (const Case& c : cases) {
        StoreRig rig;
        rig.SetCounts({30});
        // One field: begin at 2, separator at 5, end at 9; then a nested field's end at 20.
        rig.AddStructure(16, FldPlc({2, 5, 9, 31}, {{19, 0x25}, {20, 0}, {21, 0x80}}));
        ASSERT_EQ(rig.Build(), kResultOk);
        DFld fld;
        ASSERT_EQ(fld.Load(&rig.params, 16), kResultOk);
        ASSERT_EQ(fld.AddField(0x58, c.begin, c.sep, c.end), kResultOk) << c.name;
        M all = Marks(fld);
        M mine;
        // Picks out the new marks by CP alone, dropping 2, 5 and 9 as the old ones. A further case
        // must therefore not place a new mark on one of those CPs.
        for (auto& m : all)
            if (std::get<0>(m) >= c.begin && std::get<0>(m) <= c.end &&
                !(std::get<0>(m) == 2 || std::get<0>(m) == 5 || std::get<0>(m) == 9))
                mine.push_back(m);
        // The end mark at the separator's CP of the last case is not doubled.
        EXPECT_EQ(mine, c.added) << c.name;
        // Catches stray marks outside the case's range, which the filter above would miss: 6 in
        // all with a separator and an end, 5 with two new marks.
        EXPECT_EQ(all.size(), 3 + c.added.size()) << c.name;
    }
}

// No structure 16 is added to the rig, yet loading succeeds and the first AddField makes the
// marks.
TEST(Fields, AddFieldCreatesTheFirstPlex) {
    StoreRig rig;
    rig.SetCounts({30});
    ASSERT_EQ(rig.Build(), kResultOk);
    DFld fld;
    ASSERT_EQ(fld.Load(&rig.params, 16), kResultOk);
    ASSERT_EQ(fld.AddField(0x58, 3, 10, 12), kResultOk);
    EXPECT_EQ(Marks(fld), (std::vector<std::tuple<unsigned, int, int>>{
                              {3, 19, 0x58}, {10, 20, 0}, {12, 21, 0x80}}));
    // The separator at 4 lies before the begin at 5.
    EXPECT_EQ(fld.AddField(0x58, 5, 4, 12), kErrBadArgument);
}

TEST(References, DeletingFootnoteReferencesQueuesTheirStories) {
    StoreRig rig;
    rig.SetCounts({40, 12});
    rig.AddStructure(2, Plc({5, 9, 30, 41}, {1, 1, 1}));
    // Reference i owns the story from CP i to CP i + 1 here: 0..4, 4..8 and 8..12.
    rig.AddStructure(3, Plc({0, 4, 8, 12, 15}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DListenerManager listeners;
    DDeleteQueue queue;
    ASSERT_EQ(listeners.RegisterListener(2001, &queue), kResultOk);
    rig.params.listenerManager = &listeners;
    DRangePlex stories;
    ASSERT_EQ(stories.Load(&rig.params, 3), kResultOk);
    DFndRef refs;
    ASSERT_EQ(refs.Load(&rig.params, 2), kResultOk);
    refs.SetStoryPlex(&stories);
    rig.cm.slots[DataSlot::kFootnoteRefs] = &refs;
    // Takes out the references at 5 and 9 and leaves the one at 30. Their stories 0..4 and 4..8
    // touch, so one request for 0..8 is expected.
    ASSERT_EQ(rig.Change([&] { return refs.RemoveText(4, 10); }), kResultOk);
    EXPECT_EQ(refs.GetCount(), 1u);
    ASSERT_EQ(queue.GetCount(), 1u); // the two requests merged
    unsigned channel = 0;
    IMessage* m = nullptr;
    ASSERT_EQ(queue.PopFront(&channel, &m), kResultOk);
    auto* del = static_cast<DDeleteMessage*>(m);
    EXPECT_EQ(del->GetDomain(), kDomainFootnotes);
    EXPECT_EQ(del->GetStartCp(), 0u);
    EXPECT_EQ(del->GetEndCp(), 8u);
    // PopFront leaves the caller a reference to release, so the message is read before this.
    m->Release();
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(refs.GetCount(), 3u);
    unsigned cp = 0;
    // Undo must restore the positions too, not just the count.
    ASSERT_EQ(refs.GetPointByIndex(1, &cp, nullptr), kResultOk);
    EXPECT_EQ(cp, 9u);
    // `refs` is destroyed before `rig`, so the slot would be left dangling.
    rig.cm.slots[DataSlot::kFootnoteRefs] = nullptr;

    // A reference beyond its story plex is refused, not read past the plex.
    DRangePlex shortStories;
    EXPECT_EQ(refs.GetCount(), 3u);
    refs.SetStoryPlex(&shortStories);
    // `shortStories` was never loaded and has no story for index 2; the call must fail before the
    // reference is removed.
    EXPECT_EQ(refs.DeleteAt(2), kErrPlexIndex);
    EXPECT_EQ(refs.GetCount(), 3u);
}

} // namespace

} // namespace test_references_fields
